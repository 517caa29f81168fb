/*
 * Chooses the folders for the program's own and private files, and replaces files whole by filling
 * a temporary file beside the target and renaming it over. A user's save goes through
 * WriteUserFileAtomic, which notes the target's folder in a list in the program folder before
 * WriteFileAtomicKeeping does the writing. A save that dies before its rename leaves a temporary
 * file, which the sweeps recognise by the mark and pid in its name. The list and the record of
 * folders noted in this run share g_saveFolderMutex, which is not recursive.
 */
#include "platform/paths.h"

#include "platform/codepage.h"

#include <fcntl.h>
#include <chrono>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sparvik {
namespace fs = std::filesystem;

namespace {
fs::path ExecutableFolder() {
    std::error_code ec;
    // On Linux this link leads to the running binary, so the result depends on neither argv[0] nor
    // the working folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

bool Writable(const fs::path& dir) { return !dir.empty() && ::access(dir.c_str(), W_OK) == 0; }

// Creates a missing folder with the given mode. An existing one is the
// user's: a read-only folder stays read-only and a shop folder keeps its
// group write.
fs::path CreateFolderIfMissing(const fs::path& dir, fs::perms perms) {
    std::error_code ec;
    if (fs::exists(dir, ec)) return dir;
    // create_directories returns true only when it made something, so a folder another process
    // creates in the meantime keeps its mode. Only the last folder gets perms; parents made on the
    // way keep their default mode. Errors are not reported: the path is returned even when the
    // folder could not be made.
    if (fs::create_directories(dir, ec)) fs::permissions(dir, perms, fs::perm_options::replace, ec);
    return dir;
}
}  // namespace

fs::path ProgramFolder() {
    // An empty SPARVIK_HOME counts as unset. A set one wins without a check that it is writable.
    if (const char* home = std::getenv("SPARVIK_HOME"); home && *home)
        return CreateFolderIfMissing(home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    // When the link cannot be read, ExecutableFolder gives an empty path, which Writable turns
    // down, and the search goes on to the home folder.
    if (fs::path exe = ExecutableFolder(); Writable(exe)) return exe;
    const char* home = std::getenv("HOME");
    return CreateFolderIfMissing(fs::path(home ? home : "/tmp") / ".local/share/Sparvik",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

namespace {

// A refusal is said once per folder and reason, not at every call.
void SayRefused(const fs::path& folder, const std::string& why) {
    static std::mutex lock;
    static std::set<std::string> said;
    const std::string line = "sparvik: private folder " + folder.string() + " refused: " + why;
    std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(line).second) return;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// A folder of this user, not a link, with mode 0700; why not in why.
bool OwnPrivateFolder(const fs::path& folder, std::string* why) {
    struct stat st {};
    // lstat describes a link itself; stat would describe the folder behind it and the link test
    // below could never match.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (why) *why = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why) *why = S_ISLNK(st.st_mode) ? "a link, not a folder" : "not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        if (why) *why = "owned by user " + std::to_string(st.st_uid) + ", not by this user";
        return false;
    }
    // The mode must match exactly: 0750 is refused and reported as "mode 750, not 0700". The mask
    // leaves set-id and sticky bits out of the comparison.
    if ((st.st_mode & 0777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        if (why) *why = std::string("mode ") + mode + ", not 0700";
        return false;
    }
    return true;
}

// Creates folder with mode 0700 when missing (the umask must not widen or
// narrow it), then checks what is there.
bool UsePrivateFolder(const fs::path& folder) {
    // mkdir makes one level only, so a missing parent ends in a refusal. EEXIST is no failure
    // here: whatever already stands at the path goes through the same check as a new folder.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        SayRefused(folder, std::string("cannot be created (") + std::strerror(errno) + ")");
        return false;
    }
    std::string why;
    if (OwnPrivateFolder(folder, &why)) return true;
    SayRefused(folder, why);
    return false;
}

fs::path PasswordHome() {
    // sysconf gives -1 when there is no fixed limit, and the buffer then starts at 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw {};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach 1048576, where the
    // loop gives up with found still null, so the result is empty. The strings in pw point into
    // buffer, so the path is copied out before buffer goes.
    while (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir && found->pw_dir[0] == '/' ? fs::path(found->pw_dir) : fs::path();
}

}  // namespace

PrivateFolderPlaces SystemPrivateFolderPlaces() {
    PrivateFolderPlaces places;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) places.runtimeDir = run;
    places.userRunDir = fs::path("/run/user") / std::to_string(::getuid());
    places.home = PasswordHome();
    return places;
}

fs::path PrivateTempFolder(const PrivateFolderPlaces& places) {
    // The first place that applies is final: if UsePrivateFolder then refuses the folder there,
    // the result is empty and no later place is tried.
    fs::path folder;
    // A relative value is no runtime folder (and would change with the
    // working folder), so it counts as unset.
    if (!places.runtimeDir.empty() && places.runtimeDir.front() == '/') {
        folder = fs::path(places.runtimeDir) / "sparvik";
    } else if (!places.userRunDir.empty() && OwnPrivateFolder(places.userRunDir, nullptr)) {
        folder = places.userRunDir / "sparvik";
    } else if (!places.home.empty()) {
        const fs::path cache = places.home / ".cache";
        // UsePrivateFolder makes a single level, so .cache must exist first. One that is already
        // there keeps its mode; the check for owner and 0700 falls on sparvik-tmp inside it.
        if (::mkdir(cache.c_str(), 0700) == 0) {
            ::chmod(cache.c_str(), 0700);
        } else if (errno != EEXIST) {
            SayRefused(cache / "sparvik-tmp", std::string("no cache folder (") + std::strerror(errno) + ")");
            return {};
        }
        folder = cache / "sparvik-tmp";
    } else {
        SayRefused("~/.cache/sparvik-tmp", "this user has no home folder in the password database");
        return {};
    }
    return UsePrivateFolder(folder) ? folder : fs::path();
}

fs::path PrivateTempFolder() { return PrivateTempFolder(SystemPrivateFolderPlaces()); }

namespace {

// Writes everything to fd at its position, or at offset when given.
bool WriteAll(int fd, const void* data, size_t size, const off_t* offset = nullptr) {
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    off_t at = offset ? *offset : 0;
    while (left > 0) {
        // A call may take only part of the data: if 4 of 10 bytes go out, p and at move on by 4
        // and the loop writes the other 6. EINTR means nothing was written, so the same piece is
        // tried again.
        const ssize_t n = offset ? ::pwrite(fd, p, left, at) : ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Fills fd, fsyncs and closes it; false when any step failed.
bool FillAndClose(int fd, const std::function<bool(FileOut&)>& fill) {
    FileOut out(fd);
    bool ok = fill(out);
    // Callers rename after this returns; without the fsync a system crash could leave the target's
    // name on data that never reached the disk. The close below runs even after a failure, so fd
    // is used up either way.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool WriteAllAndClose(int fd, const void* data, size_t size) {
    return FillAndClose(fd, [&](FileOut& out) { return out.Write(data, size); });
}

fs::path TempNameFor(const fs::path& target) {
    // Staying in the target's folder keeps the rename within one file system. For a.txt and pid
    // 4321 the name is a.txt.tmp~4321; RemoveStaleTempFiles parses this form, so the two must
    // change together.
    fs::path tmp = target;
    tmp += ".tmp~" + std::to_string(::getpid());
    return tmp;
}

}  // namespace

bool FileOut::Write(const void* data, size_t size) { return WriteAll(m_fd, data, size); }

bool FileOut::WriteAt(uint64_t offset, const void* data, size_t size) {
    const auto at = static_cast<off_t>(offset);
    // pwrite leaves the descriptor's position alone, so a later Write still appends after the
    // previous one.
    return WriteAll(m_fd, data, size, &at);
}

bool UserMayWrite(const fs::path& path, bool folder) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (::geteuid() == 0) return (st.st_mode & S_IWUSR) != 0;
    // Making or renaming an entry in a folder takes search permission as well as write permission,
    // hence X_OK for folders.
    return ::access(path.c_str(), folder ? (W_OK | X_OK) : W_OK) == 0;
}

bool WriteFileAtomicKeeping(const fs::path& target, const void* data, size_t size, unsigned newMode,
                            SaveRefusal* refusal) {
    return WriteFileAtomicKeeping(
        target, [&](FileOut& out) { return out.Write(data, size); }, newMode, refusal);
}

bool WriteFileAtomicKeeping(const fs::path& target, const std::function<bool(FileOut&)>& fill, unsigned newMode,
                            SaveRefusal* refusal) {
    auto refuse = [&](SaveRefusal why) {
        if (refusal) *refusal = why;
        return false;
    };
    if (refusal) *refusal = SaveRefusal::None;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // Only ENOENT means a new file. After any other error it is unknown whether there is an old
    // file whose mode and owner must be kept.
    if (!exists && errno != ENOENT) return refuse(SaveRefusal::Failed);
    if (exists) {
        // The rename would put a regular file in place of a device or pipe.
        if (!S_ISREG(st.st_mode)) return refuse(SaveRefusal::Failed);
        if (!UserMayWrite(target, false)) return refuse(SaveRefusal::WriteProtected);
    }
    // The new file is made in the folder and renamed there: a folder that
    // takes no new files refuses the save even when the file itself is writable.
    fs::path folder = target.parent_path();
    // A bare file name has an empty parent path, which stat would not accept.
    if (folder.empty()) folder = ".";
    struct stat fst {};
    if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) return refuse(SaveRefusal::Failed);
    if (!UserMayWrite(folder, true)) return refuse(SaveRefusal::FolderProtected);
    const bool fromUmask = newMode == kModeFromUmask;
    const fs::path tmp = TempNameFor(target);
    // For a new file with kModeFromUmask the kernel applies the umask to 0666, so 022 gives 0644.
    // Otherwise the file stays at 0600 until fchmod below sets the final mode, so others cannot
    // open it half-made. O_TRUNC takes over a leftover with the same name, and O_NOFOLLOW fails on
    // a link.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          fromUmask && !exists ? 0666 : 0600);
    if (fd < 0) return refuse(errno == EACCES || errno == EROFS ? SaveRefusal::FolderProtected : SaveRefusal::Failed);
    // Does not close fd: the steps before FillAndClose close it themselves, and after that call it
    // is closed already.
    auto drop = [&](SaveRefusal why) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return refuse(why);
    };
    // A failed fchown stops the save only when the owner is someone else. If the file is ours but
    // has a group we may not assign, the save goes on and the new file keeps the group it was
    // created with.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0 && st.st_uid != ::geteuid()) {
        // Another user's file would become ours: left as it is.
        ::close(fd);
        return drop(SaveRefusal::WriteProtected);
    }
    // After the owner: a change of owner may clear set-id bits.
    if ((exists || !fromUmask) &&
        ::fchmod(fd, exists ? (st.st_mode & 07777) : static_cast<mode_t>(newMode & 07777)) != 0) {
        ::close(fd);
        return drop(SaveRefusal::Failed);
    }
    // The order matters: the rename is reached only when filling, fsync and close have all
    // succeeded, so until then the target is untouched.
    if (!FillAndClose(fd, fill) || std::rename(tmp.c_str(), target.c_str()) != 0)
        return drop(SaveRefusal::Failed);
    return true;
}

int RemoveStaleTempFiles(const fs::path& folder, int minAgeSeconds) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return 0;
    const auto now = std::chrono::system_clock::now();
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // The last mark counts, since the target's own name may contain one. A mark at the very
        // start has no target name before it and is skipped.
        const size_t mark = name.rfind(".tmp~");
        if (mark == std::string::npos || mark == 0) continue;
        const std::string digits = name.substr(mark + 5);
        // Nine digits reach at most 999999999, which fits a 32-bit pid, so neither stol nor the
        // cast below can overflow.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
        // A modification time in the future gives a negative age, so such a file stays.
        if (now - modified < std::chrono::seconds(minAgeSeconds)) continue;
        // A save of a process still running (another station, or one whose
        // pid came back) is not ours to touch.
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 only asks whether the process exists; EPERM means it does but belongs to
        // another user. Our own pid passes, because an earlier process may have had it, so only
        // the age test spares this process's current saves. Pid 0 is not asked about, as kill
        // would take it for our own process group.
        if (pid != ::getpid() && pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool WriteFileAtomic(const fs::path& target, const void* data, size_t size) {
    const fs::path tmp = TempNameFor(target);
    // The target ends up with this file's mode, 0644 less the umask, and its owner; unlike
    // WriteFileAtomicKeeping, nothing is carried over from the old file.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = WriteAllAndClose(fd, data, size) && std::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
    }
    return ok;
}

// ---- folders of the user's saves ---------------------------------------------

namespace {

// At most this many folders are remembered; the oldest goes first.
constexpr size_t kMaxSaveFolders = 64;

// Guards g_notedThisRun and the reading, changing and rewriting of the list file as one step.
std::mutex g_saveFolderMutex;
// Folders noted (and swept) in this run, with the list they went to: a
// test or a second home in one process has a list of its own.
std::set<std::pair<fs::path, fs::path>> g_notedThisRun;

std::vector<fs::path> ReadFolderList(const fs::path& list) {
    std::vector<fs::path> out;
    std::ifstream in(list, std::ios::binary);
    std::string line;
    // A missing list reads as empty, and lines that are not absolute paths are dropped.
    while (std::getline(in, line))
        if (!line.empty() && line.front() == '/') out.emplace_back(line);
    return out;
}

bool WriteFolderList(const fs::path& list, const std::vector<fs::path>& folders) {
    std::string text;
    for (const fs::path& f : folders) text += f.string() + "\n";
    return WriteFileAtomic(list, text.data(), text.size());
}

// Notes folder in the list (once a run) and removes the stale temporaries
// there; the caller holds g_saveFolderMutex.
void NoteSaveFolder(const fs::path& folder) {
    const fs::path list = SaveFolderListPath();
    // insert reports false for a pair already known, so later saves into the same folder skip both
    // the list and the sweep.
    if (!g_notedThisRun.insert({list, folder}).second) return;
    // A name the one-line-a-folder list cannot hold is swept, not noted.
    const std::string name = folder.string();
    if (name.empty() || name.front() != '/' || name.find('\n') != std::string::npos) {
        RemoveStaleTempFiles(folder);
        return;
    }
    std::vector<fs::path> folders = ReadFolderList(list);
    // A folder already listed keeps its place, so the order is that of first noting, not of last
    // use.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
        // A 65th folder makes 65 - 64 = 1 entry go from the front, where the oldest stands.
        if (folders.size() > kMaxSaveFolders)
            folders.erase(folders.begin(), folders.begin() + static_cast<long>(folders.size() - kMaxSaveFolders));
        WriteFolderList(list, folders);
    }
    RemoveStaleTempFiles(folder);
}

}  // namespace

// Takes no lock, so it can be called with g_saveFolderMutex held, as NoteSaveFolder does.
fs::path SaveFolderListPath() { return ProgramFolder() / "savefolders.txt"; }

std::vector<fs::path> NotedSaveFolders() {
    std::lock_guard lock(g_saveFolderMutex);
    return ReadFolderList(SaveFolderListPath());
}

bool WriteUserFileAtomic(const fs::path& target, const void* data, size_t size, SaveRefusal* refusal) {
    {
        // The lock ends with this block, before the file is written, so a slow save does not hold
        // up others.
        std::lock_guard lock(g_saveFolderMutex);
        std::error_code ec;
        // An absolute path keeps the list independent of the working folder. lexically_normal then
        // turns /a/./b into /a/b, so one folder is not noted under both spellings; it works on the
        // text alone and resolves no links. If the path cannot be made absolute, the folder goes
        // unnoted but the save still runs.
        fs::path folder = fs::absolute(target, ec).parent_path();
        if (!ec) NoteSaveFolder(folder.lexically_normal());
    }
    return WriteFileAtomicKeeping(target, data, size, kModeFromUmask, refusal);
}

std::string SaveFailureText(const std::string& what, const fs::path& file, SaveRefusal why) {
    // The pieces are joined as bytes, so what must already be in code page 936 like the rest.
    std::string text = what + "\n" + Cp936(u8"“") + PathToCp936(file) + Cp936(u8"”");
    switch (why) {
        case SaveRefusal::WriteProtected:
            return text + Cp936(u8"是只读的或没有写权限，原文件没有改动。");
        case SaveRefusal::FolderProtected:
            return text + Cp936(u8"所在的文件夹“") + PathToCp936(file.parent_path()) +
                   Cp936(u8"”没有写权限，文件没有保存。");
        // None shares the general text, so a caller that has no reason to give still gets a
        // complete message.
        case SaveRefusal::None:
        case SaveRefusal::Failed:
            break;
    }
    return text + Cp936(u8"没有保存（磁盘已满、路径不存在或读写出错），原文件没有改动。");
}

int RemoveStaleTempFilesInSaveFolders(int minAgeSeconds) {
    std::lock_guard lock(g_saveFolderMutex);
    const fs::path list = SaveFolderListPath();
    const std::vector<fs::path> folders = ReadFolderList(list);
    std::vector<fs::path> kept;
    int removed = 0;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        kept.push_back(folder);
        removed += RemoveStaleTempFiles(folder, minAgeSeconds);
    }
    // kept is folders with some entries left out, so equal sizes mean nothing was dropped and the
    // list need not be rewritten.
    if (kept.size() != folders.size()) WriteFolderList(list, kept);
    return removed;
}

}  // namespace sparvik
