// Feeds arbitrary bytes to the device-record archive reader: the first two
// bytes pick the configuration version the record claims to be stored by.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/device_info.h"
#include "core/archive.h"

using namespace sparvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t version = kDeviceArchiveOldest + (data[0] | data[1] << 8) % (kDeviceArchiveNewest - kDeviceArchiveOldest + 2);
    ArchiveReader ar(std::span(data + 2, size - 2));
    CDeviceInfo d;
    try {
        d.Serialize(ar, version, static_cast<int32_t>(data[0]) << 20);
    } catch (const ArchiveError&) {
        return 0;
    }
    // What was read is written again in the newest form and read back.
    ArchiveWriter w;
    d.Serialize(w);
    ArchiveReader again(w.Data());
    CDeviceInfo back;
    back.Serialize(again, kDeviceArchiveNewest, 0);
    return 0;
}
