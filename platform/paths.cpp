#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sparvik {
namespace fs = std::filesystem;

namespace {
fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

bool Writable(const fs::path& dir) { return !dir.empty() && ::access(dir.c_str(), W_OK) == 0; }

fs::path EnsureFolder(const fs::path& dir, fs::perms perms) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::permissions(dir, perms, fs::perm_options::replace, ec);
    return dir;
}

// Creates a missing folder with the given mode. An existing one is the
// user's: a read-only folder stays read-only and a shop folder keeps its
// group write.
fs::path CreateFolderIfMissing(const fs::path& dir, fs::perms perms) {
    std::error_code ec;
    if (fs::exists(dir, ec)) return dir;
    if (fs::create_directories(dir, ec)) fs::permissions(dir, perms, fs::perm_options::replace, ec);
    return dir;
}
}  // namespace

fs::path ProgramFolder() {
    if (const char* home = std::getenv("SPARVIK_HOME"); home && *home)
        return CreateFolderIfMissing(home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    if (fs::path exe = ExecutableFolder(); Writable(exe)) return exe;
    const char* home = std::getenv("HOME");
    return CreateFolderIfMissing(fs::path(home ? home : "/tmp") / ".local/share/Sparvik",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

fs::path PrivateTempFolder() {
    fs::path base;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && Writable(run)) {
        base = fs::path(run) / "sparvik";
    } else {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        base = (cache && *cache ? fs::path(cache) : fs::path(home ? home : "/tmp") / ".cache") / "sparvik-tmp";
    }
    return EnsureFolder(base, fs::perms::owner_all);
}

bool WriteFileAtomic(const fs::path& target, const void* data, size_t size) {
    fs::path tmp = target;
    tmp += ".tmp~" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
    }
    return ok;
}

}  // namespace sparvik
