// Reading whole text files, also ones that another program holds open,
// through a small file-system interface that tests replace.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace sparvik {

// What the program-file readers need of the file system. The default one
// is the real file system; tests replace it to play a file that another
// program keeps locked.
class FileAccess {
public:
    virtual ~FileAccess() = default;
    // Reads at most maxBytes of the file into out (replacing it); false when
    // the file cannot be opened.
    virtual bool Read(const std::filesystem::path& path, std::string& out, size_t maxBytes);
    virtual bool Copy(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual void Sleep(std::chrono::milliseconds duration);
};

FileAccess& DefaultFileAccess();

// The largest program text the readers take in; a larger file is left
// unread rather than exhausting memory.
inline constexpr size_t kMaxProgramBytes = 256u << 20;

// Reads a whole text file into text; the text ends at the first zero byte.
// A file that cannot be opened is copied into the private temporary
// folder, read from there and the copy deleted. When neither works the
// text is left as it was; the result then is false.
bool ReadFileViaCopy(std::string& text, const std::filesystem::path& path, FileAccess* files = nullptr);

// Size (saturated to 32 bits) and last-write time of a file, the time in
// seconds since 1970 counted in local time; false when the file is absent.
bool FileSizeAndTime(const std::filesystem::path& path, uint32_t& size, int64_t& localTime);

// A fresh name in the private temporary folder for a copy of file; empty
// when that folder is refused.
std::filesystem::path PrivateCopyName(const std::filesystem::path& file);

}  // namespace sparvik
