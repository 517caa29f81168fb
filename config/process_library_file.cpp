/*
 * Converts process library files to and from tables and decides which table a device works on.
 * Reading passes a size check, then a check of version and size as a pair, before anything is
 * decoded; writing goes through one serializer that produces version 103. ProcessLibraryStore maps
 * normalised paths to tables and keeps the system table outside that map. The loaders read a
 * device's own file into a scratch table and copy it into the store's table only on success.
 * Saving relies on this: it compares the device's table pointer with the table the store holds for
 * its path.
 */
#include "config/process_library_file.h"

#include <cstring>
#include <fstream>

#include "config/device_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {
namespace fs = std::filesystem;

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void DecodeSteps(const uint8_t* body, ProcessLibraryTable& table) {
    for (int i = 0; i < kProcessStepCount; ++i)
        table.steps[static_cast<size_t>(i)] = ProcessStepRecord::FromBytes(body + static_cast<size_t>(i) * kProcessStepSize);
}

// A version-101 file has no cutting strategies: each of its records serves
// all five strategy blocks of its material.
void DecodeSingleStrategySteps(const uint8_t* body, ProcessLibraryTable& table) {
    // The file orders records by material, cut count, grade and step, so the tables with fewer
    // cuts put (n - 1) * n / 2 * 10 records ahead of the n-cut ones. Material 1, 2 cuts, grade 7,
    // step 0 is 280 + 10 + 14 + 0 = record 304.
    for (int m = 0; m < kProcessMaterials; ++m)
        for (int g = 0; g < kProcessGrades; ++g)
            for (int n = 1; n <= kProcessMaxCuts; ++n)
                for (int s = 0; s < n; ++s) {
                    const int from = m * kProcessStrategyBlock + (n - 1) * n / 2 * 10 + n * g + s;
                    const ProcessStepRecord r = ProcessStepRecord::FromBytes(body + static_cast<size_t>(from) * kProcessStepSize);
                    for (int t = 0; t < kProcessStrategies; ++t)
                        table.steps[static_cast<size_t>(ProcessStepIndex(m, t, n - 1, g, s))] = r;
                }
}

// Checks the size alone, so a version-102 body headed 103 passes here and is turned down later by
// ParseProcessLibrary.
bool AcceptedSize(size_t size) {
    return size == kProcessLibraryFileSize || size == kProcessLibraryV102Size || size == kProcessLibraryV101Size;
}
}  // namespace

// Each branch tests version and size together before its first write, which is what leaves table
// untouched when an image is rejected.
bool ParseProcessLibrary(std::span<const uint8_t> image, ProcessLibraryTable& table) {
    if (image.size() < 4) return false;
    const uint32_t version = ReadU32(image.data());
    const uint8_t* body = image.data() + 4;
    if (version == 103 && image.size() == kProcessLibraryFileSize) {
        DecodeSteps(body, table);
        const uint8_t* names = body + kProcessStepCount * kProcessStepSize;
        for (int m = 0; m < kProcessMaterials; ++m)
            std::memcpy(table.materialNames[static_cast<size_t>(m)].data(), names + m * kMaterialNameSize,
                        kMaterialNameSize);
        return true;
    }
    if (version == 102 && image.size() == kProcessLibraryV102Size) {
        DecodeSteps(body, table);
        FillDefaultMaterialNames(table);
        return true;
    }
    if (version == 101 && image.size() == kProcessLibraryV101Size) {
        DecodeSingleStrategySteps(body, table);
        FillDefaultMaterialNames(table);
        return true;
    }
    return false;
}

std::vector<uint8_t> SerializeProcessLibrary(const ProcessLibraryTable& table) {
    std::vector<uint8_t> out(kProcessLibraryFileSize);
    // Lowest byte first, the order ReadU32 expects on any machine: 103 becomes 103, 0, 0, 0.
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(kProcessLibraryVersion >> (8 * i));
    uint8_t* p = out.data() + 4;
    for (const ProcessStepRecord& r : table.steps) {
        const ProcessStepRecord::Bytes b = r.ToBytes();
        std::memcpy(p, b.data(), b.size());
        p += kProcessStepSize;
    }
    for (const auto& name : table.materialNames) {
        std::memcpy(p, name.data(), kMaterialNameSize);
        p += kMaterialNameSize;
    }
    return out;
}

bool ReadProcessLibraryFile(const fs::path& path, ProcessLibraryTable& table) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // Checked before the buffer is allocated, so a large file of the wrong kind costs no memory.
    // tellg gives -1 on failure.
    if (end < 0 || !AcceptedSize(static_cast<size_t>(end))) return false;
    std::vector<uint8_t> image(static_cast<size_t>(end));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()))) return false;
    return ParseProcessLibrary(image, table);
}

bool WriteProcessLibraryFile(const fs::path& path, const ProcessLibraryTable& table) {
    const std::vector<uint8_t> image = SerializeProcessLibrary(table);
    return WriteFileAtomicKeeping(path, image.data(), image.size(), kModeFromUmask);
}

ProcessLibraryStore::ProcessLibraryStore(ProcessLibraryTable& system, fs::path programFolder)
    : m_system(system), m_folder(std::move(programFolder)) {}

fs::path ProcessLibraryStore::SystemPath() const {
    return (m_folder.empty() ? ProgramFolder() : m_folder) / kSystemProcessLibraryName;
}

// Works on the text of the path: "sub/../x.lib" and "x.lib" give one key, but symbolic links are
// not resolved. If no absolute path can be formed, the path is normalised as given.
std::string ProcessLibraryStore::Key(const std::string& path) const {
    std::error_code ec;
    fs::path p = fs::absolute(PathFromCp936(path), ec);
    if (ec) p = PathFromCp936(path);
    return p.lexically_normal().string();
}

ProcessLibraryTable* ProcessLibraryStore::Find(const std::string& path) const {
    const std::string key = Key(path);
    // Compared ahead of the map, so "art.lib" never gets a second table in m_files.
    if (key == Key(PathToCp936(SystemPath()))) return &m_system;
    const auto it = m_files.find(key);
    return it == m_files.end() ? nullptr : it->second.get();
}

ProcessLibraryTable& ProcessLibraryStore::Obtain(const std::string& path) {
    if (ProcessLibraryTable* t = Find(path)) return *t;
    // Adds an entry, after which Find reports the path as known. The loaders therefore call Obtain
    // only once the file has been read.
    auto& slot = m_files[Key(path)];
    slot = std::make_unique<ProcessLibraryTable>();
    return *slot;
}

bool LoadSystemProcessLibrary(ProcessLibraryBinding& device, ProcessLibraryStore& libs) {
    // Cleared first so that each early return leaves the device marked as not loaded.
    device.loaded = 0;
    if (device.own) {
        auto scratch = std::make_unique<ProcessLibraryTable>();
        if (!ReadProcessLibraryFile(PathFromCp936(device.path), *scratch)) return false;
        ProcessLibraryTable& table = libs.Obtain(device.path);
        // Copies the contents and keeps the address, so other devices pointing at this table see
        // the reloaded data too.
        table = *scratch;
        device.table = &table;
    } else {
        device.table = &libs.System();
        // Needs no scratch table, because a failed read leaves its target unchanged. The device is
        // bound to the system table even then.
        if (!ReadProcessLibraryFile(libs.SystemPath(), libs.System())) return false;
    }
    device.loaded = 1;
    return true;
}

bool LoadDeviceProcessLibrary(ProcessLibraryBinding& device, ProcessLibraryStore& libs, bool force) {
    // Returns the flag as it stands: 0 after a failed read, but possibly still 1 for a device that
    // has no path or lost its table.
    const auto fallback = [&] {
        device.table = &libs.System();
        device.own = 0;
        return device.loaded != 0;
    };
    if (device.path.empty()) return fallback();
    if (device.loaded && !force) return device.table ? true : fallback();
    device.loaded = 0;
    auto scratch = std::make_unique<ProcessLibraryTable>();
    if (!ReadProcessLibraryFile(PathFromCp936(device.path), *scratch)) return fallback();
    ProcessLibraryTable& table = libs.Obtain(device.path);
    table = *scratch;
    device.table = &table;
    device.loaded = 1;
    device.own = 1;
    return true;
}

bool SaveSystemProcessLibrary(const ProcessLibraryBinding& device, const ProcessLibraryStore& libs) {
    if (!device.table) return false;
    if (device.own) {
        // Find gives null for a path that was never loaded, so that case is refused as well.
        if (device.path.empty() || device.table != libs.Find(device.path)) return false;
        return WriteProcessLibraryFile(PathFromCp936(device.path), *device.table);
    }
    if (device.table != &libs.System()) return false;
    return WriteProcessLibraryFile(libs.SystemPath(), libs.System());
}

ProcessLibraryBinding ProcessLibraryBindingOf(const CDeviceInfo& device) {
    return {device.m_pProcessLib, device.m_bOwnProcessLib, device.m_bProcessLibLoaded, device.m_strProcessLibPath};
}

void StoreProcessLibraryBinding(const ProcessLibraryBinding& b, CDeviceInfo& device) {
    device.m_pProcessLib = b.table;
    device.m_bOwnProcessLib = b.own;
    device.m_bProcessLibLoaded = b.loaded;
    device.m_strProcessLibPath = b.path;
}

// The fields are stored back after a failure too, since a failed load also changes the flags.
bool LoadSystemProcessLibrary(CDeviceInfo& device, ProcessLibraryStore& libs) {
    ProcessLibraryBinding b = ProcessLibraryBindingOf(device);
    const bool loaded = LoadSystemProcessLibrary(b, libs);
    StoreProcessLibraryBinding(b, device);
    return loaded;
}

bool LoadDeviceProcessLibrary(CDeviceInfo& device, ProcessLibraryStore& libs, bool force) {
    ProcessLibraryBinding b = ProcessLibraryBindingOf(device);
    const bool loaded = LoadDeviceProcessLibrary(b, libs, force);
    StoreProcessLibraryBinding(b, device);
    return loaded;
}

bool SaveSystemProcessLibrary(const CDeviceInfo& device, const ProcessLibraryStore& libs) {
    return SaveSystemProcessLibrary(ProcessLibraryBindingOf(device), libs);
}

void FillDefaultMaterialNames(CDeviceInfo& device) {
    if (device.m_pProcessLib) FillDefaultMaterialNames(*device.m_pProcessLib);
}

}  // namespace sparvik
