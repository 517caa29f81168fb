// The file list's preview of a track file: its task header and element
// records, read by the track version that wrote them.
#include <cstring>

#include "core/archive.h"
#include "core/entity_data.h"
#include "core/file_read.h"
#include "core/track_records.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

size_t CheckedCount(ArchiveReader& ar, size_t minRecord) {
    const int32_t n = ar.ReadI32();
    if (n < 0 || static_cast<size_t>(n) > ar.Remaining() / minRecord) throw ArchiveError("record count runs past the end");
    return static_cast<size_t>(n);
}

}  // namespace

bool CEntityData::ReadQtkPreview(std::span<const uint8_t> data, const std::string& name,
                                 const SecondTrackFinder& findSecondTrack) {
    ArchiveReader ar(data);
    std::vector<PathElement> first;
    std::vector<PathElement> second;
    bool readSecond = false;
    bool replace = false;  // the header announced elements: the old ones go
    // The header is read into a scratch set and taken over only when the
    // whole file was good: a broken file leaves nothing of itself behind.
    CEntityData h;
    try {
        const uint32_t magic = ar.ReadU32();
        const uint32_t version = ar.ReadU32();
        if (magic != kTrackFileMagic || version > kTrackFileVersion) return true;
        const int32_t storedCount = ReadTrackHeader(ar, h);
        if (storedCount < 0 || static_cast<size_t>(storedCount) > ar.Remaining() / kMinTrackRecord)
            throw ArchiveError("element count runs past the end");
        const size_t n = static_cast<size_t>(storedCount);
        replace = h.m_nHeaderValue5 != 0 || n != 0;

        PathElement rec = ZeroElement();
        auto checked = [&rec]() -> const PathElement& {
            if (!ElementWithinLimits(rec)) throw ArchiveError("element holds a value beyond the stored limits");
            return rec;
        };
        first.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            ReadTrackRecord(ar, rec, version, false);
            checked();
            if (rec.kind == 5)
                FoldPauseMark(first);
            else if (ConvertLeadLine(rec, version, i, n))
                first.push_back(rec);
            if (rec.kind > 3) {
                rec.centre.z = 0;
                rec.arcPlane = 0;
            }
        }
        MarkOldRapidMoves(first, version);

        if (h.m_nTrackMode > 1 || (h.m_nTrackMode == 1 && h.m_bModeB)) {
            const int32_t count = ar.ReadI32();
            if (count == storedCount && findSecondTrack) {
                second.reserve(n);
                for (size_t i = 0; i < n; ++i) {
                    ReadTrackRecord(ar, rec, version, true);
                    second.push_back(checked());
                }
                readSecond = true;
            }
        }

        if (n == 0 && h.m_nHeaderValue5 != 0) {
            ar.ReadI32();
            const size_t m = CheckedCount(ar, kMinDrawingRecord);
            first.reserve(m);
            for (size_t i = 0; i < m; ++i) {
                ReadDrawingRecord(ar, rec, version);
                first.push_back(checked());
            }
        }

        m_nTrackFileVersion = static_cast<int32_t>(version);
        m_nStoredCount = storedCount;
    } catch (const ArchiveError&) {
        // Data that ends early, counts that cannot be there or values no
        // writer makes: the preview shows nothing rather than half a track.
        m_arrElements.clear();
        ResetBounds();
        return false;
    }
    CopyTrackHeader(h, *this);
    m_strTaskFileName = name;
    if (replace) {
        m_arrElements = std::move(first);
        // The preview is fitted to its own extents, which no loader pass
        // computes for a track file.
        ResetBounds();
        for (const PathElement& e : m_arrElements) ExtendBounds(e);
    }
    if (readSecond) {
        if (CEntityData* entry = findSecondTrack(name)) {
            entry->m_arrElements = std::move(second);
            entry->ResetBounds();
            for (const PathElement& e : entry->m_arrElements) entry->ExtendBounds(e);
        }
    }
    return true;
}

void CEntityData::LoadQtkPreview(const std::string& name, bool force, const std::filesystem::path& folder,
                                 const SecondTrackFinder& findSecondTrack) {
    if ((!force && !m_arrElements.empty()) || WorkerRunning()) return;
    const std::filesystem::path path = PathInFolder(folder, name);
    uint32_t size = 0;
    int64_t modified = 0;
    // A file that cannot be opened or read leaves the set as it was.
    if (!FileSizeAndTime(path, size, modified) || size > kMaxProgramBytes) return;
    std::string data;
    if (!DefaultFileAccess().Read(path, data, kMaxProgramBytes)) return;
    SetLoaded(false);
    m_strFileName = name;
    m_nHeaderValue5 = 0;
    m_nStoredCount = 0;
    m_nTrackMode = 0;
    m_bModeB = 0;
    if (!ReadQtkPreview(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), name,
                        findSecondTrack)) {
        // A damaged file: nothing of an earlier file's header (length,
        // thickness, task name) stays under this file's name.
        CopyTrackHeader(CEntityData{}, *this);
        m_strTaskFileName.clear();
        m_nTrackFileVersion = 0;
    }
    m_nFileSize = size;
    m_ftModified = modified;
}

}  // namespace sparvik
