// Feeds arbitrary bytes to the configuration load with its fallback chain,
// in a program folder of its own: the input is split at its first 0xFF 0xFE
// pair into the main file and the backup (no pair: the main file only).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/message_sink.h"
#include "config/system_info.h"
#include "core/archive.h"
#include "core/entity_data.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

struct QuietSink : IMessageSink {
    void Show(const std::string&, const std::string&) override {}
};

const fs::path& Folder() {
    static const fs::path folder = [] {
        char tmpl[] = "/tmp/sparvik-config-fuzz-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (!made) std::abort();
        ::setenv("SPARVIK_HOME", made, 1);
        return fs::path(made);
    }();
    return folder;
}

void Write(const fs::path& path, const uint8_t* data, size_t size, bool present) {
    std::error_code ec;
    fs::remove(path, ec);
    if (present) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& folder = Folder();
    size_t split = size;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xFE) {
            split = i;
            break;
        }
    Write(folder / "sysset.dat", data, split, true);
    Write(folder / "sysset.bak", data + std::min(size, split + 2), size - std::min(size, split + 2), split < size);
    QuietSink sink;
    CSystemInfo system;
    system.SetMessageSink(&sink);
    if (system.Load() == 0 && system.m_arrLayouts.empty()) std::abort();  // defaults always hold a layout
    for (const auto& layout : system.m_arrLayouts)
        if (layout->m_arrDevices.size() > CDeviceLayout::kMaxLayoutDevices) std::abort();
    // Loading the same object again changes nothing that was read.
    const size_t links = system.m_arrFolderLinks.size();
    system.Load();
    if (system.m_arrFolderLinks.size() != links) std::abort();

    // Every program body left for later: what was accepted then reads
    // without fault, and the image saved before and after the reading is
    // the same.
    CSystemInfo later;
    later.SetMessageSink(&sink);
    later.m_nDeferBodyBytes = 1;
    if (later.Load() == 1) {
        const std::vector<uint8_t> before = later.MakeFileImage();
        for (const CSystemInfo::PendingSet& p : later.PendingSets(0, 0)) {
            int l = -1, d = -1;
            StoredSetContent content;
            try {
                content = CEntityData::ReadStoredBody(*p.body);
            } catch (const ArchiveError&) {
                std::abort();  // the load checked it
            }
            if (!later.TakeStoredBody(p.body, std::move(content), l, d)) std::abort();
        }
        if (later.MakeFileImage() != before) std::abort();
    }
    return 0;
}
