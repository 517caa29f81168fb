// Process library files ("art.lib" beside the program and a device's own
// "*.lib") and which table each device works on.
//
// A file is a u32 version and a body recognised by its exact total size:
// 103 the whole table, 102 the records without material names, 101 the
// records of a single cutting strategy. Anything else is not a library.
//
// Every library file has a table of its own: the configuration's system
// table for "art.lib", and one table per device library file, shared by the
// devices that use that file. A table is only ever written back to its own
// file, so one device's library can never end up in "art.lib" or in another
// device's file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/process_library.h"

namespace sparvik {

class CDeviceInfo;

inline constexpr uint32_t kProcessLibraryVersion = 103;
inline constexpr size_t kProcessLibraryFileSize = 4 + sizeof(ProcessLibraryTable);   // 196,214
inline constexpr size_t kProcessLibraryV102Size = 4 + kProcessStepCount * kProcessStepSize;  // 196,004
inline constexpr size_t kProcessLibraryV101Size = 4 + 2800 * kProcessStepSize;  // 39,204
inline constexpr char kSystemProcessLibraryName[] = "art.lib";

// Reads a whole file image into table. False, with table unchanged, for any
// version or size other than the three accepted pairs.
bool ParseProcessLibrary(std::span<const uint8_t> image, ProcessLibraryTable& table);
// The version-103 image of a table.
std::vector<uint8_t> SerializeProcessLibrary(const ProcessLibraryTable& table);

// False (table unchanged) when the file cannot be opened or is not a
// library; the body is read only after its size matched.
bool ReadProcessLibraryFile(const std::filesystem::path& path, ProcessLibraryTable& table);
// Writes version 103 to a temporary name and renames it over path; false when
// anything failed, the old file then stays as it was.
bool WriteProcessLibraryFile(const std::filesystem::path& path, const ProcessLibraryTable& table);

// The tables of the library files in use. The configuration owns one, built
// over its system table.
class ProcessLibraryStore {
public:
    // programFolder: where "art.lib" lives; empty means ProgramFolder().
    explicit ProcessLibraryStore(ProcessLibraryTable& system, std::filesystem::path programFolder = {});
    ProcessLibraryStore(const ProcessLibraryStore&) = delete;
    ProcessLibraryStore& operator=(const ProcessLibraryStore&) = delete;

    ProcessLibraryTable& System() const { return m_system; }
    std::filesystem::path SystemPath() const;

    // The table of a device library file (path in CP936), or null when that
    // file was never loaded. A path naming "art.lib" of the program folder
    // gives the system table.
    ProcessLibraryTable* Find(const std::string& path) const;
    // As Find, creating a zeroed table the first time. Tables keep their
    // address for the life of the store.
    ProcessLibraryTable& Obtain(const std::string& path);

private:
    std::string Key(const std::string& path) const;

    ProcessLibraryTable& m_system;
    std::filesystem::path m_folder;
    std::map<std::string, std::unique_ptr<ProcessLibraryTable>> m_files;
};

// The library fields of a device record, by value: m_pProcessLib,
// m_bOwnProcessLib, m_bProcessLibLoaded, m_strProcessLibPath (CP936).
struct ProcessLibraryBinding {
    ProcessLibraryTable* table = nullptr;
    int32_t own = 0;
    int32_t loaded = 0;
    std::string path;
};

// Loads the library the device uses into its table: its own file when it
// has one, else "art.lib" into the system table. Returns the loaded flag.
bool LoadSystemProcessLibrary(ProcessLibraryBinding& device, ProcessLibraryStore& libs);
// Makes the device's own library available (reading it again when force is
// set or it was not read yet); a device without a path or whose file cannot
// be read falls back to the system table. Returns the loaded flag.
bool LoadDeviceProcessLibrary(ProcessLibraryBinding& device, ProcessLibraryStore& libs, bool force);
// Writes the device's table to its library file: its own file when it has
// one, else "art.lib". Writes nothing, and returns false, when the device's
// table is not the table of that file or the write failed.
bool SaveSystemProcessLibrary(const ProcessLibraryBinding& device, const ProcessLibraryStore& libs);

// The same operations on a device record.
ProcessLibraryBinding ProcessLibraryBindingOf(const CDeviceInfo& device);
void StoreProcessLibraryBinding(const ProcessLibraryBinding& b, CDeviceInfo& device);
bool LoadSystemProcessLibrary(CDeviceInfo& device, ProcessLibraryStore& libs);
bool LoadDeviceProcessLibrary(CDeviceInfo& device, ProcessLibraryStore& libs, bool force);
bool SaveSystemProcessLibrary(const CDeviceInfo& device, const ProcessLibraryStore& libs);
// Built-in names into the device's table; nothing when it has none yet.
void FillDefaultMaterialNames(CDeviceInfo& device);

}  // namespace sparvik
