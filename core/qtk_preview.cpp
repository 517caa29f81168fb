// The file list's preview of a track file: its task header and element
// records, read by the track version that wrote them.
#include <cstring>

#include "core/archive.h"
#include "core/entity_data.h"
#include "core/file_read.h"
#include "core/transition_mark.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

constexpr uint32_t kTrackMagic = 0x689170a8;
constexpr uint32_t kNewestTrackVersion = 108;

// Smallest records, to check a stored count against the bytes left before
// anything is reserved: a first-track line, a second-track line and a
// record of the short form.
constexpr size_t kMinTrackRecord = 1 + 5 * 8 + 1 + 4 + 1;
constexpr size_t kMinShortRecord = 1;

size_t CheckedCount(ArchiveReader& ar, size_t minRecord) {
    const int32_t n = ar.ReadI32();
    if (n < 0 || static_cast<size_t>(n) > ar.Remaining() / minRecord) throw ArchiveError("record count runs past the end");
    return static_cast<size_t>(n);
}

// One element record of a track. rec carries the fields a record does not
// hold over from the record before, as the writer relies on.
void ReadRecord(ArchiveReader& ar, PathElement& rec, uint32_t version, bool segmentAlways) {
    rec.kind = ar.ReadU8();
    rec.segmentKind = 0;
    const bool hasSegment = segmentAlways || version >= 103;
    if (rec.kind == kKindLine) {
        rec.start.x = ar.ReadF64();
        rec.start.y = ar.ReadF64();
        rec.end.x = ar.ReadF64();
        rec.end.y = ar.ReadF64();
        rec.length = ar.ReadF64();
        rec.moveFlags = ar.ReadU8();
        rec.sourceId = ar.ReadI32();
        rec.sideBits = ar.ReadU8();
        if (hasSegment) rec.segmentKind = ar.ReadU8();
        if ((version >= 105 && rec.segmentKind == 1) || (version >= 106 && rec.moveFlags == 1) ||
            (version >= 107 && rec.segmentKind != 0)) {
            rec.radius = ar.ReadF64();
            rec.centre.x = ar.ReadF64();
            rec.centre.y = ar.ReadF64();
            rec.centre.z = ar.ReadF64();
        }
    } else if (rec.kind == kKindArc || rec.kind == kKindCircle) {
        rec.start.x = ar.ReadF64();
        rec.start.y = ar.ReadF64();
        rec.end.x = ar.ReadF64();
        rec.end.y = ar.ReadF64();
        rec.length = ar.ReadF64();
        rec.moveFlags = ar.ReadU8();
        rec.sourceId = ar.ReadI32();
        rec.centre.x = ar.ReadF64();
        rec.centre.y = ar.ReadF64();
        rec.radius = ar.ReadF64();
        rec.startAngle = ar.ReadF64();
        rec.sweep = ar.ReadF64();
        rec.sideBits = ar.ReadU8();
        if (hasSegment) rec.segmentKind = ar.ReadU8();
    } else {
        rec.start.x = ar.ReadF64();
        rec.start.y = ar.ReadF64();
        rec.end.x = ar.ReadF64();
        rec.end.y = ar.ReadF64();
        rec.radius = ar.ReadF64();
        rec.centre.x = ar.ReadF64();
        rec.centre.y = ar.ReadF64();
        rec.centre.z = ar.ReadF64();
        rec.startAngle = ar.ReadF64();
        rec.sweep = ar.ReadF64();
        rec.length = ar.ReadF64();
        rec.moveFlags = ar.ReadU8();
        rec.arcPlane = ar.ReadU8();
        rec.sourceId = ar.ReadI32();
        rec.sideBits = ar.ReadU8();
        if (hasSegment) rec.segmentKind = ar.ReadU8();
    }
}

void ReadShortRecord(ArchiveReader& ar, PathElement& rec, uint32_t version) {
    rec.kind = ar.ReadU8();
    rec.segmentKind = 0;
    if (rec.kind != kKindLine && rec.kind != kKindArc && rec.kind != kKindCircle) return;
    rec.start.x = ar.ReadF64();
    rec.start.y = ar.ReadF64();
    rec.end.x = ar.ReadF64();
    rec.end.y = ar.ReadF64();
    rec.length = ar.ReadF64();
    rec.moveFlags = ar.ReadU8();
    rec.sourceId = ar.ReadI32();
    if (rec.kind != kKindLine) {
        rec.centre.x = ar.ReadF64();
        rec.centre.y = ar.ReadF64();
        rec.radius = ar.ReadF64();
        rec.startAngle = ar.ReadF64();
        rec.sweep = ar.ReadF64();
    }
    if (version >= 105) rec.segmentKind = ar.ReadU8();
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
        if (magic != kTrackMagic || version > kNewestTrackVersion) return true;
        h.m_nHeaderValue2 = ar.ReadI32();
        h.m_nHeaderValue3 = ar.ReadI32();
        h.m_dTotalLength = ar.ReadF64();
        h.m_dLength2 = ar.ReadF64();
        h.m_nHeaderValue4 = ar.ReadI32();
        h.m_fThickness = ar.ReadF32();
        h.m_nProfileSign = ar.ReadI32();
        h.m_dHeaderValue2 = ar.ReadF64();
        h.m_dHeaderValue3 = ar.ReadF64();
        h.m_nTrackCodeType = ar.ReadU8();
        h.m_nTrackMode = ar.ReadU8();
        h.m_nJumpCount = ar.ReadI32();
        h.SetModeFlags(ar.ReadU8());
        h.m_nHeaderFlag1 = ar.ReadU8();
        h.m_nHeaderFlag2 = ar.ReadU8();
        h.m_nHeaderFlag3 = ar.ReadU8();
        h.m_nHeaderValue5 = ar.ReadI32();
        const int32_t storedCount = ar.ReadI32();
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
            ReadRecord(ar, rec, version, false);
            checked();
            if (rec.kind == 5) {
                MarkPreviousTransition(first, static_cast<int>(first.size()));
            } else {
                bool keep = true;
                if (rec.moveFlags == 1 && rec.kind < 3) {
                    if (version == 100) {
                        if (i == 0 || i == n - 1 || rec.length < 0.001)
                            keep = false;
                        else
                            rec.segmentKind = kSegJump;
                    } else if (version < 103) {
                        rec.segmentKind = kSegContour;
                    }
                }
                if (keep) first.push_back(rec);
            }
            if (rec.kind > 3) {
                rec.centre.z = 0;
                rec.arcPlane = 0;
            }
        }
        if (version < 103 && !first.empty()) {
            if (first.front().moveFlags == 1) first.front().segmentKind = kSegRapid;
            if (first.size() >= 2 && first.back().moveFlags == 1) first.back().segmentKind = kSegRapid2;
        }

        if (h.m_nTrackMode > 1 || (h.m_nTrackMode == 1 && h.m_bModeB)) {
            const int32_t count = ar.ReadI32();
            if (count == storedCount && findSecondTrack) {
                second.reserve(n);
                for (size_t i = 0; i < n; ++i) {
                    ReadRecord(ar, rec, version, true);
                    second.push_back(checked());
                }
                readSecond = true;
            }
        }

        if (n == 0 && h.m_nHeaderValue5 != 0) {
            ar.ReadI32();
            const size_t m = CheckedCount(ar, kMinShortRecord);
            first.reserve(m);
            for (size_t i = 0; i < m; ++i) {
                ReadShortRecord(ar, rec, version);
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
    m_nHeaderValue2 = h.m_nHeaderValue2;
    m_nHeaderValue3 = h.m_nHeaderValue3;
    m_dTotalLength = h.m_dTotalLength;
    m_dLength2 = h.m_dLength2;
    m_nHeaderValue4 = h.m_nHeaderValue4;
    m_fThickness = h.m_fThickness;
    m_nProfileSign = h.m_nProfileSign;
    m_dHeaderValue2 = h.m_dHeaderValue2;
    m_dHeaderValue3 = h.m_dHeaderValue3;
    m_nTrackCodeType = h.m_nTrackCodeType;
    m_nTrackMode = h.m_nTrackMode;
    m_nJumpCount = h.m_nJumpCount;
    m_bModeA = h.m_bModeA;
    m_bModeB = h.m_bModeB;
    m_nHeaderFlag1 = h.m_nHeaderFlag1;
    m_nHeaderFlag2 = h.m_nHeaderFlag2;
    m_nHeaderFlag3 = h.m_nHeaderFlag3;
    m_nHeaderValue5 = h.m_nHeaderValue5;
    m_dArea = m_fThickness * m_dTotalLength;
    m_dArea2 = m_fThickness * m_dLength2;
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
    SetLoaded(false);
    m_strFileName = name;
    m_nHeaderValue5 = 0;
    m_nStoredCount = 0;
    m_nTrackMode = 0;
    m_bModeB = 0;
    const std::filesystem::path path = folder / PathFromCp936(name);
    uint32_t size = 0;
    int64_t modified = 0;
    if (!FileSizeAndTime(path, size, modified) || size > kMaxProgramBytes) return;
    std::string data;
    if (!DefaultFileAccess().Read(path, data, kMaxProgramBytes)) return;
    ReadQtkPreview(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), name, findSecondTrack);
    m_nFileSize = size;
    m_ftModified = modified;
}

}  // namespace sparvik
