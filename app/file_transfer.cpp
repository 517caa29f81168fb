/*
 * Copies or moves one file so that the target's name shows either its old state or the whole new
 * file. A move first tries a plain rename; a copy, or a move across file systems, writes a
 * temporary file in the target's folder and renames it into place. CopyNameInFolder finds a free
 * name beforehand but reserves nothing, so the refusal in TransferFile still counts.
 */
#include "app/file_transfer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace sparvik {
namespace fs = std::filesystem;

namespace {

// rename that refuses an existing target unless replace is set.
int RenameTo(const fs::path& from, const fs::path& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str());
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

// Same folder as dst, so the closing rename stays within one file system. Process id and counter
// keep simultaneous transfers on different names.
fs::path TempBeside(const fs::path& dst) {
    static std::atomic<unsigned> counter{0};
    return dst.parent_path() /
           ("." + dst.filename().string() + ".part" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

}  // namespace

std::string CopyNameInFolder(const fs::path& folder, const std::string& name) {
    const size_t dot = name.find_last_of('.');
    // A dot at position 0 belongs to the stem: ".hidden" has no extension.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    const std::string mark = reinterpret_cast<const char*>(u8" - 副本");
    for (int n = 1;; ++n) {
        std::string candidate = stem + mark + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ext;
        // symlink_status does not follow links, so a dangling link also counts as a taken name.
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(folder / candidate, ec))) return candidate;
    }
}

bool TransferFile(const fs::path& src, const fs::path& dst, bool move, bool replace, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(src, ec)) {
        error = std::strerror(ENOENT);
        return false;
    }
    if (move) {
        if (RenameTo(src, dst, replace) == 0) return true;
        // EXDEV means the target is on another file system; that case goes on to the copy below.
        if (errno != EXDEV) {
            error = std::strerror(errno);
            return false;
        }
    }
    const fs::path tmp = TempBeside(dst);
    if (!fs::copy_file(src, tmp, fs::copy_options::none, ec)) {
        // The message is saved first because remove overwrites ec.
        error = ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    if (RenameTo(tmp, dst, replace) != 0) {
        error = std::strerror(errno);
        fs::remove(tmp, ec);
        return false;
    }
    if (move && !fs::remove(src, ec)) {
        // The copy is in place; the source stays where it was.
        error = ec.message();
        return false;
    }
    return true;
}

}  // namespace sparvik
