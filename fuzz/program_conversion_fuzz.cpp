// Feeds line texts and device texts derived from arbitrary bytes to the
// program conversion: both packet forms, the store packing and the decoding
// on the machine's side, and the received-text filters.
//
// Layout of an input: byte 0 the profile mode, byte 1 the device's transfer
// mode and level, byte 2 the stop code; then records separated by '\n':
// the first is the pause-code text, the second the filter list, every
// further one an element (its first byte the kind, the second the segment
// kind and side bits, the rest its line text). Odd elements also go to the
// bottom profile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/program_conversion.h"
#include "comm/sim_program_store.h"

namespace {

using namespace sparvik;

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        const size_t nl = s.find('\n', pos);
        out.push_back(s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 20000) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::vector<std::string> records = Split(input);

    CEntityData top, bottom;
    top.m_nTrackMode = data[0] & 3;
    top.m_bModeB = (data[0] >> 2) & 1;
    top.m_bUnitMM = (data[0] >> 3) & 1;
    CodeDevice device;
    device.transferMode = data[1] & 7;
    device.highLevelActive = (data[1] & 8) != 0;
    device.stopCode = data[2];
    device.pauseCode = records.empty() ? std::string() : records[0];
    const std::string filters = records.size() > 1 ? records[1] : std::string();

    for (size_t i = 2; i < records.size(); ++i) {
        const std::string& r = records[i];
        PathElement e = ZeroElement();
        e.kind = r.size() > 0 ? static_cast<uint8_t>(r[0]) % 9 : 1;
        e.segmentKind = r.size() > 1 ? static_cast<uint8_t>(r[1]) % 16 : 0;
        e.sideBits = r.size() > 1 ? static_cast<uint8_t>(r[1]) >> 4 : 0;
        e.end.x = static_cast<double>(r.size() % 7) * (top.m_bUnitMM ? 0.01 : 10.0);
        e.end.y = static_cast<double>(i % 5) * (top.m_bUnitMM ? 0.01 : 10.0);
        e.length = static_cast<double>(r.size()) * (top.m_bUnitMM ? 0.01 : 10.0);
        if (e.kind == kKindParameters) {
            for (size_t k = 2; k < r.size() && k < 30; ++k) e.Bytes()[56 + k] = static_cast<uint8_t>(r[k]);
        }
        const std::string line = r.size() > 2 ? r.substr(2) : std::string();
        top.m_arrElements.push_back(e);
        top.m_arrLines.push_back(line);
        if (i % 2 == 1 || top.m_nTrackMode >= 2) {
            bottom.m_arrElements.push_back(e);
            bottom.m_arrLines.push_back(line);
        }
    }

    ConversionInput in;
    in.top = &top;
    in.bottom = &bottom;
    in.device = device;
    in.sizeFigure = static_cast<uint16_t>(size);
    in.processValue = static_cast<float>(data[0]) * 0.37f;

    std::string direct(12, 'A');
    std::string store(6, 'A');
    const int d = ConvertProgram(130, in, direct);
    const int s = ConvertProgram(105, in, store);
    if (d == kConvertOk) {
        const size_t n = direct.size() - 12;
        const size_t announced = static_cast<uint8_t>(direct[6]) << 24 | static_cast<uint8_t>(direct[7]) << 16 |
                                 static_cast<uint8_t>(direct[8]) << 8 | static_cast<uint8_t>(direct[9]);
        if (announced != n + 7) std::abort();
        if (s == kConvertOk && store.size() != 6 + 2 + (n * 5 + 7) / 8 + 4) std::abort();
        if (s == kConvertTooLong && n <= kMaxStoreCodes) std::abort();
        // What the machine makes of the codes must not fail on any stream.
        const bool decodable = DecodeProgramCodes(direct.substr(12), device).has_value();
        // A store block of a stream the machine can read back packs into
        // the same bytes (short ones: the search may be exhaustive).
        if (s == kConvertOk && decodable && n <= 64) {
            const std::string block = store.substr(6);
            const auto codes = UnpackStoreBlock(block, device);
            if (codes && PackStoreBlock(*codes, in.sizeFigure) != block) std::abort();
        }
    } else if (s == kConvertOk) {
        std::abort();  // one form converts exactly when the other does
    }

    CEntityData preparedTop = top, preparedBottom = bottom;
    PrepareProgramForSending(preparedTop, preparedBottom);
    std::string again(12, 'A');
    (void)ConvertProgram(130, ConversionInput{&preparedTop, &preparedBottom, device, 0, 0.0f}, again);

    std::string text = input;
    DeleteListedTexts(text, filters);
    if (text.size() > input.size()) std::abort();
    std::string lines = input;
    DeleteLinesContaining(lines, filters);
    if (lines.size() > input.size()) std::abort();
    return 0;
}
