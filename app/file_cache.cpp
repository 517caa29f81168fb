/*
 * Lists the program files of one folder and keeps a cache entry for each listed name.
 * FillFromFolder reads the directory and gives each name to SetFileRow, which checks suffix and
 * content, adds a row and fills the entry through FindOrAddFile; SortBy then orders the rows. The
 * cache is sorted by name and the rows by the chosen column, so the two indexes differ, and
 * m_nListItem in an entry leads back to its row. Whatever moves rows must therefore call Renumber.
 * Entries whose worker still runs are not freed on removal but parked in m_retired.
 */
#include "app/file_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "core/path_element.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// These are the lead bytes of two-byte characters in code page 936, the encoding of the names kept
// here.
inline bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
inline unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// <0, 0, >0 as a is before, equal to, after b in upper-case byte order.
int CompareUpper(std::string_view a, std::string_view b) {
    // Bytes are compared unsigned, so two-byte characters sort after ASCII, and a text that is the
    // beginning of the other comes first.
    const size_t n = std::min(a.size(), b.size());
    bool trail = false;  // the byte at i follows a lead byte in both texts
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        // The second byte of a two-byte character can lie in the range a to z and must not be
        // folded, or two different characters would compare equal. One flag serves both texts,
        // since all bytes before i matched and folding leaves lead bytes as they are.
        const unsigned char ua = trail ? ca : Upper(ca), ub = trail ? cb : Upper(cb);
        if (ua != ub) return ua < ub ? -1 : 1;
        trail = !trail && IsLeadByte(ca);
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Cache order: upper-case order, then exact bytes, so that "a.3b" and
// "A.3B" (two files on this system) stay two entries side by side.
int CompareKey(std::string_view a, std::string_view b) {
    // 0 means byte for byte the same name. "A.3B" comes before "a.3b", as 0x41 is less than 0x61.
    const int c = CompareUpper(a, b);
    if (c != 0) return c;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

struct FileStat {
    bool ok = false;
    bool regular = false;
    uint64_t size = 0;
    int64_t modified = 0;
};

// stat follows symbolic links, so a link to a regular file counts as regular. On failure ok stays
// false and the other fields stay zero.
FileStat StatFile(const std::filesystem::path& p) {
    FileStat f;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return f;
    f.ok = true;
    f.regular = S_ISREG(st.st_mode);
    f.size = static_cast<uint64_t>(st.st_size);
    f.modified = static_cast<int64_t>(st.st_mtime);
    return f;
}

// The first bytes of a file; one attempt, the list never waits for a file.
bool ReadHead(const std::filesystem::path& p, std::string& out) {
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    out.resize(kHeadBytes);
    size_t got = 0;
    while (got < kHeadBytes) {
        const ssize_t n = ::read(fd, out.data() + got, kHeadBytes - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop, and what was read so far is still
        // returned. A short file gives a short result, an empty one an empty string with true.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

using Finder = int (*)(std::string_view);

}  // namespace

// Equal names answer 0 in both directions, so a stable sort leaves them in their order. For "b"
// against "a" the answer is 1 ascending and -1 descending.
int CompareNamesNoCase(std::string_view a, std::string_view b, int ascending) {
    const int c = CompareUpper(a, b);
    if (c == 0) return 0;
    // Ascending 0 answers -1 for the greater text (the cache's convention).
    const int descendingSign = c > 0 ? -1 : 1;
    return ascending ? -descendingSign : descendingSign;
}

std::string FormatRowTime(int64_t modified) {
    const time_t t = static_cast<time_t>(modified);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

std::string FormatRowSize(uint64_t size) {
    // Rounds up to whole KB without adding to size first, which could overflow: 0 gives 0, 1 gives
    // 1, 1024 gives 1 and 1025 gives 2.
    const uint64_t kb = size / 1024 + (size % 1024 != 0);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, kb);
    return std::string(buf, r.ptr) + " KB";
}

std::string FormatTipNumber(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    std::string s(buf, r.ptr);
    // A tiny negative such as -0.0001 rounds to "-0.000"; the sign is dropped before the zeros go.
    if (s == "-0.000") s = "0.000";
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The decimal point stays and stops the loop before it reaches the whole part: 12.5 gives
    // "12.5" and 100 gives "100.".
    return s;
}

std::string BuildFileTip(const CEntityData& e, const FileRow& row) {
    std::string tip = Cp936(u8"文件名称: ") + row.name;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(row.size) / 1024.0, std::chars_format::fixed, 1);
    tip += "\n" + Cp936(u8"文件大小: ") + std::string(buf, r.ptr) + "K";
    {
        const time_t t = static_cast<time_t>(row.modified);
        struct tm tm {};
        localtime_r(&t, &tm);
        std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min);
        tip += "\n" + Cp936(u8"修改日期: ") + buf;
    }
    const bool track = e.m_nSourceKind == 1;
    // Without a loaded path the tip ends after name, size and date, since the figures below are
    // computed from the elements or the extents.
    if (!e.IsLoaded() || e.m_arrElements.empty() || (track && e.m_nStoredCount == 0)) return tip;
    const std::string count = std::to_string(e.m_nLineCount);
    if (e.m_nCodeKind >= kCodeIso) tip += "\n" + Cp936(u8"指令行数: ") + count + Cp936(u8"行");
    else tip += "\n" + Cp936(u8"指令段数: ") + count + Cp936(u8"段");
    // Lengths not held in millimetres are scaled by 0.001, so 12500 is shown as 12.5.
    const double unit = e.m_bUnitMM ? 1.0 : 0.001;
    const bool hasZ = e.m_dMaxZ - e.m_dMinZ != 0.0;
    if (!e.m_bHasFeed && !hasZ) {
        double wire = 0.0, cut = 0.0;
        for (const PathElement& p : e.m_arrElements) {
            if (p.kind != kKindLine && p.kind != kKindArc) continue;
            wire += p.length;
            // Elements with moveFlags 1 count towards the wire length but not towards the cut
            // length, so the second line appears only when there are such moves.
            if (p.moveFlags != 1) cut += p.length;
        }
        // A track entry brings its own totals, which replace the sums over its elements.
        if (track) {
            wire = e.m_dTotalLength;
            cut = e.m_dLength2;
        }
        tip += "\n" + Cp936(u8"走丝长度: ") + FormatTipNumber(wire * unit);
        if (cut != wire) tip += "\n" + Cp936(u8"切割长度: ") + FormatTipNumber(cut * unit);
        // From the start of the first line or arc to the end of the last
        // move; without a line or arc there is nothing to measure.
        const PathElement* first = nullptr;
        for (const PathElement& p : e.m_arrElements)
            if (p.kind == kKindLine || p.kind == kKindArc) {
                first = &p;
                break;
            }
        const PathElement* last = &e.m_arrElements.back();
        // One trailing element that is not a move is stepped over. If the one before it is not a
        // move either, the offset line is left out.
        if (!last->IsMotionKind() && e.m_arrElements.size() >= 2) last = &e.m_arrElements[e.m_arrElements.size() - 2];
        if (first && last->IsMotionKind()) {
            tip += "\n" + Cp936(u8"首末偏移: ") + Cp936(u8"ΔX= ") +
                   FormatTipNumber(std::fabs(last->end.x - first->start.x) * unit) + Cp936(u8" ΔY= ") +
                   FormatTipNumber(std::fabs(last->end.y - first->start.y) * unit);
        }
    }
    tip += "\n" + Cp936(u8"+X-X尺寸: ") + FormatTipNumber((e.m_dMaxX - e.m_dMinX) * unit);
    tip += "\n" + Cp936(u8"+Y-Y尺寸: ") + FormatTipNumber((e.m_dMaxY - e.m_dMinY) * unit);
    if (hasZ) tip += "\n" + Cp936(u8"+Z-Z尺寸: ") + FormatTipNumber((e.m_dMaxZ - e.m_dMinZ) * unit);
    return tip;
}

// ---- the cache ------------------------------------------------------------------

FileListCore::FileListCore() : m_loadContext(std::make_shared<LoadContext>()) {}

FileListCore::~FileListCore() {
    // Workers hold their entry: every one is stopped before its entry goes.
    for (auto& e : m_arrFiles) e->RequestStopWorker();
    for (auto& e : m_retired) e->RequestStopWorker();
    for (auto& e : m_arrFiles) e->StopWorker();
    for (auto& e : m_retired) e->StopWorker();
}

std::filesystem::path FileListCore::FolderPath() const { return PathFromCp936(m_strFolder); }

// The list must be sorted by CompareKey. When the name is missing, the result is the position
// where inserting it keeps that order, which may be the list's size.
int FileListCore::Search(const std::vector<std::unique_ptr<CEntityData>>& list, const std::string& name,
                         bool& found) const {
    auto it = std::lower_bound(list.begin(), list.end(), name, [](const std::unique_ptr<CEntityData>& e,
                                                                  const std::string& key) {
        return CompareKey(e->m_strFileName, key) < 0;
    });
    found = it != list.end() && (*it)->m_strFileName == name;
    return static_cast<int>(it - list.begin());
}

int FileListCore::FindFile(const std::string& name) const {
    bool found = false;
    const int i = Search(m_arrFiles, name, found);
    return found ? i : -1;
}

// An index out of range gives null, so the -1 of FindFile can be passed straight in, as
// EntryByName does.
CEntityData* FileListCore::Entry(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_arrFiles.size() ? m_arrFiles[index].get() : nullptr;
}

CEntityData* FileListCore::EntryByName(const std::string& name) const { return Entry(FindFile(name)); }

bool FileListCore::Holds(const CEntityData* e) const {
    if (!e) return false;
    // The name of e is read for the lookup, so e must still exist. The pointer comparison then
    // tells it from a newer entry of the same name.
    const int i = FindFile(e->m_strFileName);
    return i >= 0 && m_arrFiles[i].get() == e;
}

// The result is the index of a new entry, or ~index when the name was already there: found at 3
// answers -4, and ~(-4) is 3 again. Plain negation could not mark index 0. kind names an action;
// any other value from 0 up is taken as a row number and stored.
int FileListCore::FindOrAddFile(const std::string& name, int kind, bool force) {
    bool found = false;
    const int index = Search(m_arrFiles, name, found);
    if (!found) {
        auto entry = std::make_unique<CEntityData>();
        entry->m_strFileName = name;
        if (kind == kFileTrackPreview) entry->m_nSourceKind = 1;
        // Inserting shifts the indexes behind this one, so indexes kept from earlier calls no
        // longer hold. Pointers to entries stay valid, because the list holds them through
        // unique_ptr.
        m_arrFiles.insert(m_arrFiles.begin() + index, std::move(entry));
    }
    CEntityData& e = *m_arrFiles[index];
    const bool track = e.m_nSourceKind == 1;
    const std::filesystem::path folder = FolderPath();
    auto second = [this](const std::string& n) {
        const int i = FindOrAddSecondTrack(n);
        return m_arrSecondTracks[i < 0 ? ~i : i].get();
    };
    switch (kind) {
        case kFileTrackPreview:
            // A new entry is read even without force.
            if (track) e.LoadQtkPreview(name, force || !found, folder, second);
            break;
        case kFileReadText:
            if (track) e.LoadQtkPreview(name, force, folder, second);
            else e.ReadProgramText(name, force, folder);
            break;
        case kFileReadAndParse:
            if (track) {
                e.LoadQtkPreview(name, force, folder, second);
                // A rebuild needs both the callback that prepares the request and a preview that
                // found stored data.
                if (m_regenerateRequest && e.m_nStoredCount != 0) StartRegenerate(e, force);
            } else {
                e.ReadViaTempCopy(name, force, folder);
                // Without text there is nothing to parse, so no worker is started.
                if (!e.m_strText.empty()) e.StartLoadThread(force, m_loadContext);
            }
            break;
        case kFileReadWhole:
            if (track) e.m_strFileName = name;
            else e.ReadViaTempCopy(name, force, folder);
            break;
        case kFileName:
            e.m_strFileName = name;
            break;
        default:
            if (kind >= 0) e.m_nListItem = kind;
            break;
    }
    return found ? ~index : index;
}

// Moves a text read elsewhere into the cache, unless the entry is a track, already has a text, or
// read is empty. The return value follows FindOrAddFile even when nothing was taken.
int FileListCore::TakeWholeText(const std::string& name, CEntityData& read) {
    const int r = FindOrAddFile(name, kFileName);
    CEntityData& e = *m_arrFiles[static_cast<size_t>(r < 0 ? ~r : r)];
    if (e.m_nSourceKind == 1 || !e.m_strText.empty() || read.m_strText.empty()) return r;
    e.m_strText = std::move(read.m_strText);
    // Size, time and cut length belong to the text and go with it.
    e.m_nFileSize = read.m_nFileSize;
    e.m_ftModified = read.m_ftModified;
    e.m_nCutLength = read.m_nCutLength;
    return r;
}

// m_regenerateRequest must be set, as it is called without a check here; FindOrAddFile tests it
// first. The second profile is passed as a shared_ptr without an owner, so the request dropping it
// frees nothing.
void FileListCore::StartRegenerate(CEntityData& e, bool force) {
    if (!force && e.IsLoaded()) return;
    RegenerateRequest request = m_regenerateRequest(e);
    const int i = FindOrAddSecondTrack(e.m_strTaskFileName);
    // A negative result means the second track was in the cache before this call.
    request.secondExisted = i < 0;
    // The cache owns the entry; it outlives the worker (a cleared cache
    // keeps its bottom profiles until every worker has ended).
    request.secondProfile = std::shared_ptr<CEntityData>(std::shared_ptr<void>(), SecondTrack(i < 0 ? ~i : i));
    StartRegenerateThread(e, force, std::move(request));
}

int FileListCore::FindOrAddSecondTrack(const std::string& name) {
    bool found = false;
    const int index = Search(m_arrSecondTracks, name, found);
    // Same convention as FindOrAddFile: ~index for an existing entry, the plain index for a new
    // one.
    if (found) return ~index;
    auto entry = std::make_unique<CEntityData>();
    entry->m_strFileName = name;
    entry->m_nSourceKind = 1;
    m_arrSecondTracks.insert(m_arrSecondTracks.begin() + index, std::move(entry));
    return index;
}

CEntityData* FileListCore::SecondTrack(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_arrSecondTracks.size()) return nullptr;
    return m_arrSecondTracks[static_cast<size_t>(index)].get();
}

void FileListCore::RemoveEntry(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_arrFiles.size()) return;
    // The entry is taken out of the list first, so later lookups miss it at once. With no worker
    // running it is freed on return; otherwise it is asked to stop and parked, without waiting.
    std::unique_ptr<CEntityData> e = std::move(m_arrFiles[index]);
    m_arrFiles.erase(m_arrFiles.begin() + index);
    if (e->WorkerRunning()) {
        e->RequestStopWorker();
        m_retired.push_back(std::move(e));
    }
}

void FileListCore::ClearCache() {
    for (auto& e : m_arrFiles) {
        if (e->WorkerRunning()) {
            e->RequestStopWorker();
            // Leaves a null pointer in m_arrFiles, which the clear below removes.
            m_retired.push_back(std::move(e));
        }
    }
    m_arrFiles.clear();
    // Entries whose worker has ended by now are freed; their join is
    // immediate.
    std::erase_if(m_retired, [](const std::unique_ptr<CEntityData>& e) { return !e->WorkerRunning(); });
    // A rebuild still running may write the bottom profile it was given.
    for (auto& e : m_arrSecondTracks) m_retiredSeconds.push_back(std::move(e));
    m_arrSecondTracks.clear();
    // It is not recorded which worker uses which second track, so they are all kept until no
    // retired entry is left.
    if (m_retired.empty()) m_retiredSeconds.clear();
}

// ---- the rows ---------------------------------------------------------------------

bool FileListCore::SetFileRow(const std::string& name, int& row) {
    // On entry row is the row to overwrite, or -1 to append; on return it is the row written, or
    // -1 with false. A name without a dot has no suffix to judge by and gets no row.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        row = -1;
        return false;
    }
    const std::string suffix = FileSuffixUpper(name);
    const std::filesystem::path path = PathInFolder(FolderPath(), name);
    const FileStat st = StatFile(path);
    if (!st.ok || !st.regular) {
        row = -1;
        return false;
    }
    auto write = [&](int image) {
        FileRow r{name, image, st.modified, st.size};
        if (row >= 0 && static_cast<size_t>(row) < m_rows.size()) {
            m_rows[row] = std::move(r);
        } else {
            row = static_cast<int>(m_rows.size());
            m_rows.push_back(std::move(r));
        }
        // A row number passed as kind is stored in the entry as m_nListItem, creating the entry if
        // needed.
        FindOrAddFile(name, row);
        return true;
    };
    if (suffix == "QTK") {
        // A row that exists already is refreshed without checking the content again.
        if (row >= 0) return write(kImageQtk);
        const int added = FindOrAddFile(name, kFileTrackPreview, true);
        CEntityData* e = Entry(added < 0 ? ~added : added);
        if (e && (e->m_nHeaderValue5 != 0 || e->m_nStoredCount != 0)) return write(kImageQtk);
        // A track whose preview yields neither value is not listed, and its entry must not stay
        // behind in the cache.
        RemoveEntry(added < 0 ? ~added : added);
        row = -1;
        return false;
    }
    const std::vector<std::string>* lists[3] = {&m_suffixes.m_arr3BSuffixes, &m_suffixes.m_arr4BSuffixes,
                                                &m_suffixes.m_arrIsoSuffixes};
    // The three arrays run in parallel: index l picks the suffix list, the finder and the image of
    // one format. A suffix found in several lists is tried with each, and the first finder that
    // answers 0 or more decides.
    const Finder finders[3] = {&Find3BStart, &FindLabelled3BStart, &FindIsoStart};
    const int images[3] = {kImage3B, kImage4B, kImageNC};
    const bool thumbs = m_nViewMode == kViewLargeThumbs || m_nViewMode == kViewSmallThumbs;
    std::string head;
    bool headRead = false;
    for (int l = 0; l < 3; ++l) {
        for (const std::string& entrySuffix : *lists[l]) {
            if (entrySuffix != suffix) continue;
            if (row >= 0) return write(images[l]);
            // Thumbnail views read the whole text here; the other views only need the entry.
            const int added = FindOrAddFile(name, thumbs ? kFileReadWhole : kFileName);
            const int index = added < 0 ? ~added : added;
            CEntityData* e = Entry(index);
            std::string_view text;
            if (thumbs) {
                text = e->m_strText;
            } else {
                // The start finders look at the first 1,024 bytes only; the
                // whole text is read when the file is shown.
                if (!headRead) {
                    // The head is read once at most, even when several lists are tried, and a
                    // failed read counts as empty.
                    headRead = true;
                    if (!ReadHead(path, head)) head.clear();
                    // Text after a zero byte is not searched.
                    const size_t zero = head.find('\0');
                    if (zero != std::string::npos) head.resize(zero);
                }
                if (e->m_strText.empty()) e->m_strHeadText = head;
                text = e->m_strText.empty() ? std::string_view(head) : std::string_view(e->m_strText);
            }
            if (!text.empty() && finders[l](text) >= 0) return write(images[l]);
            // The entry goes after each failed try, so a file that matches no format leaves none
            // behind.
            RemoveEntry(index);
        }
    }
    row = -1;
    return false;
}

void FileListCore::Clear() {
    ClearCache();
    m_rows.clear();
    m_strFolder.clear();
}

// set is compared by address only. An entry parked in m_retired is not searched, so a result that
// arrives late for it answers null.
CEntityData* FileListCore::TakeParsed(const CEntityData* set) {
    for (const auto& e : m_arrFiles)
        if (e.get() == set) return e->TakeLoadResult() ? e.get() : nullptr;
    return nullptr;
}

void FileListCore::FillFromFolder(const std::string& folder) {
    if (folder.empty()) return;
    m_strFolder = folder;
    if (m_strFolder.back() != '/') m_strFolder += '/';
    ClearCache();
    // A new context is built instead of changing the old one, so a worker started earlier does not
    // see folder and suffixes change under it. Only the callback is carried over.
    auto context = std::make_shared<LoadContext>();
    context->suffixes = m_suffixes;
    context->folder = FolderPath();
    context->onLoaded = m_loadContext ? m_loadContext->onLoaded : nullptr;
    m_loadContext = std::move(context);
    m_rows.clear();
    const std::filesystem::path dir = FolderPath();
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (dirent* ent = ::readdir(d)) {
            // Some file systems do not report a type here, and links are reported as links;
            // directories that pass this test are dropped by the regular-file check in SetFileRow.
            if (ent->d_type == DT_DIR) continue;
            const char* n = ent->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            names.push_back(PathToCp936(std::filesystem::path(n)));
        }
        ::closedir(d);
        // The names are collected and the directory is closed before any file is opened.
        m_rows.reserve(names.size());
        for (const std::string& n : names) {
            int row = -1;
            SetFileRow(n, row);
        }
    }
    // Also needed for the numbering, since the rows were numbered in reading order so far.
    SortBy(m_nSortColumn);
}

void FileListCore::Renumber(size_t fromRow) {
    for (size_t i = fromRow; i < m_rows.size(); ++i)
        if (CEntityData* e = EntryByName(m_rows[i].name)) e->m_nListItem = static_cast<int32_t>(i);
}

void FileListCore::SortBy(int column) {
    m_nSortColumn = column == 1 ? 1 : 0;
    const int asc = m_bAscending;
    if (m_nSortColumn == 0) {
        std::stable_sort(m_rows.begin(), m_rows.end(), [asc](const FileRow& a, const FileRow& b) {
            return CompareNamesNoCase(a.name, b.name, asc) < 0;
        });
    } else {
        // The time column shows minutes; rows of one minute keep their order.
        std::stable_sort(m_rows.begin(), m_rows.end(), [asc](const FileRow& a, const FileRow& b) {
            // Times 61 and 119 both fall into minute 1 and count as equal; 120 is minute 2.
            const int64_t ma = a.modified / 60, mb = b.modified / 60;
            return asc ? ma < mb : ma > mb;
        });
    }
    Renumber(0);
}

bool FileListCore::ColumnClick(int column) {
    if (column != 0 && column != 1) return false;
    // Must come before SortBy, which overwrites m_nSortColumn and reads m_bAscending. A second
    // click on the same column reverses the order, another column starts ascending.
    if (column == m_nSortColumn) m_bAscending = !m_bAscending;
    else m_bAscending = 1;
    SortBy(column);
    return true;
}

void FileListCore::RemoveRow(int row) {
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return;
    // The entry stays in the cache and only loses its row. Its name has to be used before the row
    // is erased.
    if (CEntityData* e = EntryByName(m_rows[row].name)) e->m_nListItem = -1;
    m_rows.erase(m_rows.begin() + row);
    Renumber(static_cast<size_t>(row));
}

int FileListCore::RowOf(const std::string& name) const {
    // The stored row number is trusted only if that row carries this name; otherwise the rows are
    // searched one by one.
    if (const CEntityData* e = EntryByName(name))
        if (e->m_nListItem >= 0 && static_cast<size_t>(e->m_nListItem) < m_rows.size() &&
            m_rows[e->m_nListItem].name == name)
            return e->m_nListItem;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace sparvik
