// Where the program keeps its files.
#pragma once

#include <filesystem>

namespace sparvik {

// The program folder: configuration, libraries and logs. SPARVIK_HOME when
// set, else the executable's folder when writable, else
// ~/.local/share/Sparvik. Created when missing.
std::filesystem::path ProgramFolder();

// A folder only this user can enter, for the CAD exchange file, copies made
// to read locked files and other scratch files. Created (mode 0700) when
// missing.
std::filesystem::path PrivateTempFolder();

// Writes data to a temporary name beside target and renames it over the
// target, so a crash never leaves half a file. False when anything failed;
// the old file is then unchanged.
bool WriteFileAtomic(const std::filesystem::path& target, const void* data, size_t size);

}  // namespace sparvik
