// Every decoder of what a controller answers the machine dialogs and pages,
// fed with any bytes: none may read past the body or divide by zero.
#include <cstddef>
#include <cstdint>

#include "control/device_pages.h"
#include "control/machine_dialogs.h"

using namespace sparvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)DecodeAxisBlock(data, size);
    (void)DecodeLoopReply(data, size);
    (void)DecodeSampling(data, size);
    if (const auto v = DecodeTrackDebug(data, size))
        if (v->interval && !(*v->interval >= 0.0)) __builtin_trap();
    (void)DecodeTrackingReport(data, size);
    (void)DecodeAuxOffsets(data, size);
    for (uint8_t code : {uint8_t(119), uint8_t(139), uint8_t(140)}) (void)DecodeReport(code, data, size);
    if (size >= 2) {
        TrackSpeedValues v;
        v.strength = data[0];
        v.idleCut = data[1];
        v.maxIdleCut = size > 2 ? data[2] : 0;
        const DeviceCommand c = TrackSpeedCommand(v, 70);
        if (c.payload.size() != 7 || static_cast<uint8_t>(c.payload[3]) == 0) __builtin_trap();
    }
    return 0;
}
