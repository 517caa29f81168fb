/*
 * Reads program files whole, with a detour for files that cannot be opened directly.
 * ReadFileViaCopy first checks the size, then reads through FileAccess, and on failure reads a
 * copy placed in the private temporary folder. The calls for reading and copying go through
 * FileAccess so that tests can replace them; the size check and the removal of the copy use the
 * real file system.
 */
#include "core/file_read.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/paths.h"

namespace sparvik {

namespace fs = std::filesystem;

bool FileAccess::Read(const fs::path& path, std::string& out, size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Cleared after the file has opened, so a failed open leaves out as it was.
    out.clear();
    char buffer[65536];
    while (out.size() < maxBytes && in) {
        const size_t want = std::min(sizeof buffer, maxBytes - out.size());
        in.read(buffer, static_cast<std::streamsize>(want));
        // The last read usually falls short and ends the loop through the stream state; gcount
        // says how many bytes it still delivered.
        out.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return true;
}

bool FileAccess::Copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

void FileAccess::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

FileAccess& DefaultFileAccess() {
    static FileAccess access;
    return access;
}

fs::path PrivateCopyName(const fs::path& file) {
    static std::atomic<unsigned> counter{0};
    // The process id separates running programs and the counter separates calls within one:
    // process 1234 gets "1234-0-part.3B", then "1234-1-part.3B".
    const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
    const fs::path folder = PrivateTempFolder();
    if (folder.empty()) return {};
    return folder / (unique + file.filename().string());
}

bool ReadFileViaCopy(std::string& text, const fs::path& path, FileAccess* files) {
    FileAccess& fa = files ? *files : DefaultFileAccess();
    uint32_t size = 0;
    int64_t time = 0;
    // A size that cannot be read does not end the attempt; the read below decides then.
    if (FileSizeAndTime(path, size, time) && size > kMaxProgramBytes) return false;
    std::string data;
    bool ok = fa.Read(path, data, kMaxProgramBytes);
    if (!ok) {
        // Never beside the user's file: a folder that others can write may
        // hold a planted name that the copy would write through.
        if (const fs::path copy = PrivateCopyName(path); !copy.empty()) {
            if (fa.Copy(path, copy)) ok = fa.Read(copy, data, kMaxProgramBytes);
            // Removed also when the copy or its reading failed, as part of a file may be left
            // behind.
            std::error_code ec;
            fs::remove(copy, ec);
        }
    }
    if (!ok) return false;
    if (const size_t nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
    text = std::move(data);
    return true;
}

bool FileSizeAndTime(const fs::path& path, uint32_t& size, int64_t& localTime) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(path, ec);
    if (ec) return false;
    size = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    // A missing time is no failure: the size is already set and localTime keeps the caller's
    // value.
    const auto written = fs::last_write_time(path, ec);
    if (ec) return true;
    const auto sys = std::chrono::file_clock::to_sys(written);
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Adds the zone's offset at that moment, daylight saving included: one hour east of UTC adds
    // 3600.
    localTime = static_cast<int64_t>(t) + tm.tm_gmtoff;
    return true;
}

}  // namespace sparvik
