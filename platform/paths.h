// Where the program keeps its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sparvik {

// The program folder: configuration, libraries and logs. SPARVIK_HOME when
// set, else the executable's folder when writable, else
// ~/.local/share/Sparvik. Created when missing.
std::filesystem::path ProgramFolder();

// A folder only this user can enter, for the CAD exchange file, the
// single-instance socket, copies made to read locked files and other
// scratch files. The station and the CAD plug-in (inside a CAD host whose
// environment may lack what the station's has) must find the same one:
// $XDG_RUNTIME_DIR/sparvik when that variable holds an absolute path, else
// /run/user/<uid>/sparvik when /run/user/<uid> is this user's own 0700
// folder, else .cache/sparvik-tmp in the home folder of the password
// database. Created with mode 0700 when missing. An existing folder that
// is not a folder of this user with mode 0700 (or a link) is refused: the
// result is then empty, one line on stderr says why, and the caller writes
// nothing there and starts nothing that relies on it.
std::filesystem::path PrivateTempFolder();

// Where PrivateTempFolder looks; tests give their own.
struct PrivateFolderPlaces {
    std::string runtimeDir;             // $XDG_RUNTIME_DIR, "" when unset
    std::filesystem::path userRunDir;   // /run/user/<uid>
    std::filesystem::path home;         // from the password database
};
PrivateFolderPlaces SystemPrivateFolderPlaces();
std::filesystem::path PrivateTempFolder(const PrivateFolderPlaces& places);

// Writes data to a temporary name beside target and renames it over the
// target, so a crash never leaves half a file. False when anything failed;
// the old file is then unchanged.
bool WriteFileAtomic(const std::filesystem::path& target, const void* data, size_t size);

// Why a save that keeps its target's mode and owner did not happen.
enum class SaveRefusal {
    None,
    WriteProtected,   // no write permission, or an owner this user cannot keep
    FolderProtected,  // the folder takes no new files from this user
    Failed,           // anything else (no room, no folder, an I/O error)
};
// newMode of a file that did not exist: 0666 less the process's umask, as
// any program creating a file gives it.
constexpr unsigned kModeFromUmask = ~0u;
// Whether this user may replace the file or write into the folder st
// describes. For most users that is what access() says; root passes
// access() whatever the mode bits say, so for root the owner's write bit
// decides: a file or folder someone made read-only is not written behind
// their back.
bool UserMayWrite(const std::filesystem::path& path, bool folder);
// Every save of a user's file goes here: written to a temporary name beside
// target and renamed over it, so a crash never leaves half a file. The new
// file gets the old one's mode and owner, or newMode when there was none. A
// target that is write-protected, whose owner cannot be kept, or whose
// folder is write-protected, is refused and left as it is; refusal (when
// given) says which.
bool WriteFileAtomicKeeping(const std::filesystem::path& target, const void* data, size_t size, unsigned newMode,
                            SaveRefusal* refusal = nullptr);

// The temporary file of a save handed over in pieces: Write appends, WriteAt
// overwrites bytes already written (a header whose checksum comes last).
class FileOut {
public:
    explicit FileOut(int fd) : m_fd(fd) {}
    bool Write(const void* data, size_t size);
    bool WriteAt(uint64_t offset, const void* data, size_t size);

private:
    int m_fd;
};
// WriteFileAtomicKeeping for a file written by fill in pieces, straight from
// where they are kept; a false from fill drops the temporary file and
// leaves the target as it was.
bool WriteFileAtomicKeeping(const std::filesystem::path& target, const std::function<bool(FileOut&)>& fill,
                            unsigned newMode, SaveRefusal* refusal = nullptr);

// The temporary names of our own saves: target + ".tmp~" + the writer's pid.
// Removes those in folder (not below it) that a save left behind when its
// process died: regular files of this user, older than minAgeSeconds, whose
// pid is no running process. Returns how many went.
int RemoveStaleTempFiles(const std::filesystem::path& folder, int minAgeSeconds = 60);

// WriteFileAtomic for files saved into folders the user chose (track files,
// code files). The folder is first noted in the program folder's list of
// save folders, so that the start after a save killed half-way finds the
// temporary file it left; the first save into a folder in a run removes
// the stale temporaries there at once.
// Keeps mode and owner as WriteFileAtomicKeeping does.
bool WriteUserFileAtomic(const std::filesystem::path& target, const void* data, size_t size,
                         SaveRefusal* refusal = nullptr);
// The operator's message for a save that did not happen (in the code page of
// the user texts): what failed, then the file, and why when it is known.
std::string SaveFailureText(const std::string& what, const std::filesystem::path& file, SaveRefusal why);
// At start-up: RemoveStaleTempFiles in every noted save folder; folders
// that are gone leave the list. Returns how many files went.
int RemoveStaleTempFilesInSaveFolders(int minAgeSeconds = 60);
// The list of noted save folders, oldest first.
std::filesystem::path SaveFolderListPath();
std::vector<std::filesystem::path> NotedSaveFolders();

}  // namespace sparvik
