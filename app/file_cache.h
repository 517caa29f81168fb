// The file list's rows and its file cache, without any widget: which files
// of the shown folder are programs, their row texts and order, and the
// element sets parsed from them. Names are code page 936.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity_data.h"
#include "core/program_format.h"
#include "core/program_loader.h"
#include "core/program_text.h"

namespace sparvik {

// Type images of the rows.
inline constexpr int kImage3B = 0;
inline constexpr int kImage4B = 1;
inline constexpr int kImageNC = 2;
inline constexpr int kImageQtk = 3;

// File-list view modes as the configuration stores them.
inline constexpr int kViewLargeThumbs = 0;
inline constexpr int kViewDetails = 1;
inline constexpr int kViewSmallThumbs = 2;
inline constexpr int kViewList = 3;

// Cache kinds of FindOrAddFile (a value of 0 or more is a row index).
inline constexpr int kFileTrackPreview = -5;  // a new entry is a track file's
inline constexpr int kFileReadText = -4;      // read the text (a large file: its head)
inline constexpr int kFileReadAndParse = -3;  // read the whole text, parse in the background
inline constexpr int kFileReadWhole = -2;     // read the whole text
inline constexpr int kFileName = -1;          // only the name

// Compares the upper-case forms byte by byte (the trail bytes of double-byte
// characters are left as they are). ascending 0: -1 when a is greater, +1
// when a is smaller; ascending 1 the other way round. Allocates nothing.
int CompareNamesNoCase(std::string_view a, std::string_view b, int ascending);

struct FileRow {
    std::string name;
    int image = 0;
    int64_t modified = 0;  // seconds since 1970 (UTC)
    uint64_t size = 0;
};

// "%Y-%m-%d %H:%M" in local time.
std::string FormatRowTime(int64_t modified);
// Whole kilobytes rounded up: "0 KB", "1 KB", "2 KB" for 0, 1..1024, 1025 bytes.
std::string FormatRowSize(uint64_t size);
// The tooltip of a row, lines joined with '\n' (CP936).
std::string BuildFileTip(const CEntityData& entry, const FileRow& row);
// "%.3f" with trailing zeros stripped, the decimal point kept.
std::string FormatTipNumber(double value);

class FileListCore {
public:
    FileListCore();
    ~FileListCore();
    FileListCore(const FileListCore&) = delete;
    FileListCore& operator=(const FileListCore&) = delete;

    // ---- the cache -------------------------------------------------------
    // The index of the entry, as its complement when the name was present,
    // plain when it was added now. Names differing only in case are
    // different files; they sort next to each other.
    int FindOrAddFile(const std::string& name, int kind, bool force = false);
    int FindOrAddSecondTrack(const std::string& name);
    // The whole text of a program file read elsewhere (on a worker, by
    // CEntityData::ReadViaTempCopy) taken into the file's entry, as
    // kFileReadWhole would have read it; an entry that holds a text by now
    // keeps it, a track file's entry takes none. Returns as FindOrAddFile.
    int TakeWholeText(const std::string& name, CEntityData& read);
    // An entry of the bottom-profile cache, or null.
    CEntityData* SecondTrack(int index) const;
    // The index of name, or -1.
    int FindFile(const std::string& name) const;
    CEntityData* Entry(int index) const;
    CEntityData* EntryByName(const std::string& name) const;
    // On the owner's thread, after a background parse of a cache entry
    // reported: the entry takes the parse over. The set is identified by its
    // address only (it may have left the cache meanwhile). The entry, or
    // null when it is gone or nothing was waiting.
    CEntityData* TakeParsed(const CEntityData* set);
    size_t CacheSize() const { return m_arrFiles.size(); }
    void RemoveEntry(int index);
    // Empties both caches. Entries whose parse still runs are asked to stop
    // and freed once their worker is done; nothing waits for them here.
    void ClearCache();
    // Whether e is a live entry of the cache (a worker's report may come
    // after its entry went).
    bool Holds(const CEntityData* e) const;

    // ---- the rows ----------------------------------------------------------
    // No folder, no rows, an empty cache.
    void Clear();
    // Lists the folder: every file that passes its content test.
    void FillFromFolder(const std::string& folder);
    // Adds (row -1) or rewrites the row of a file of the shown folder; row
    // receives the row index, -1 when the file is not a program.
    bool SetFileRow(const std::string& name, int& row);
    // Sorts by column 0 (name) or 1 (time) and renumbers the cache.
    void SortBy(int column);
    // A click on a column header: the sorted column toggles the order,
    // another sorts ascending; the size column does nothing.
    bool ColumnClick(int column);
    // Deletes a row and renumbers the rows behind it.
    void RemoveRow(int row);
    int RowOf(const std::string& name) const;

    const std::vector<FileRow>& Rows() const { return m_rows; }
    const std::string& Folder() const { return m_strFolder; }
    std::filesystem::path FolderPath() const;

    int m_nViewMode = kViewDetails;
    int m_bAscending = 1;
    int m_nSortColumn = 0;
    NcSuffixLists m_suffixes;
    // Given to every background parse; its onLoaded runs on the worker.
    std::shared_ptr<const LoadContext> m_loadContext;
    // What a track entry's text rebuild needs from the owner (dialect
    // options, header writer, the hand-back on the worker); the cache adds
    // the bottom profile. Without it track entries get no text.
    std::function<RegenerateRequest(const CEntityData& entry)> m_regenerateRequest;

private:
    int Search(const std::vector<std::unique_ptr<CEntityData>>& list, const std::string& name, bool& found) const;
    void Renumber(size_t fromRow);
    void StartRegenerate(CEntityData& e, bool force);

    std::vector<std::unique_ptr<CEntityData>> m_arrFiles;
    std::vector<std::unique_ptr<CEntityData>> m_arrSecondTracks;
    // Entries cleared while their worker ran, freed once it has stopped.
    std::vector<std::unique_ptr<CEntityData>> m_retired;
    // Bottom profiles cleared while a rebuild could still write them.
    std::vector<std::unique_ptr<CEntityData>> m_retiredSeconds;
    std::vector<FileRow> m_rows;
    std::string m_strFolder;  // ends in '/'
};

}  // namespace sparvik
