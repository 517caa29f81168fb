/*
 * Finds recipe steps in one flat array and reads and writes the fixed-size CP936 name slots.
 * ProcessStepIndex holds the layout, and the thickness lookup goes through it; bad indexes give
 * -1, 0, an empty name or no change.
 */
#include "config/process_library.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace sparvik {

int ProcessStepIndex(int m, int t, int c, int g, int s) {
    if (m < 0 || m >= kProcessMaterials || t < 0 || t >= kProcessStrategies || c < 0 || c >= kProcessMaxCuts ||
        g < 0 || g >= kProcessGrades || s < 0 || s > c)
        return -1;
    const int n = c + 1;
    // Cut counts below n fill (n - 1) * n / 2 * 10 records, then each grade takes n. For m=1, t=2,
    // c=2, g=3, s=1 that is 1400 + 560 + 30 + 9 + 1 = 2000; the highest indexes give 13999.
    return m * kProcessMaterialBlock + t * kProcessStrategyBlock + (n - 1) * n / 2 * 10 + n * g + s;
}

int ProcessGradeBound(const ProcessLibraryTable& table, int m, int t, int c, int g, int s) {
    const int i = ProcessStepIndex(m, t, c, g, s);
    return i < 0 ? 0 : table.steps[static_cast<size_t>(i)].thicknessBound * 5;
}

namespace {
using NameBlock = std::array<std::array<char, kMaterialNameSize>, kProcessMaterials>;

NameBlock MakeBuiltInNames() {
    const char8_t* names[kProcessMaterials] = {u8"0-钢材", u8"1-铸铁", u8"2-硬质合金", u8"3-铜材",
                                               u8"4-石墨", u8"5-铝材", u8"6-稀土材料", u8"7-钛合金",
                                               u8"8-超硬材料", u8"9-自定义"};
    NameBlock block{};
    for (int i = 0; i < kProcessMaterials; ++i) {
        const std::string s = Cp936(names[i]);
        // Copying at most 20 bytes into a zeroed slot keeps the terminator.
        std::memcpy(block[i].data(), s.data(), std::min(s.size(), kMaterialNameSize - 1));
    }
    return block;
}

// Length of the longest prefix of s, at most limit bytes, that does not end
// inside a double-byte character (lead byte 0x81..0xFE, then a trail byte).
size_t Cp936Prefix(std::string_view s, size_t limit) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        const size_t len = (b >= 0x81 && b <= 0xFE && i + 1 < s.size()) ? 2 : 1;
        // With limit 20 and a double-byte character starting at offset 19, 19 + 2 exceeds 20 and
        // the result is 19.
        if (i + len > limit) break;
        i += len;
    }
    return i;
}
}  // namespace

const NameBlock& BuiltInMaterialNames() {
    static const NameBlock block = MakeBuiltInNames();
    return block;
}

void FillDefaultMaterialNames(ProcessLibraryTable& table) { table.materialNames = BuiltInMaterialNames(); }

std::string MaterialName(const ProcessLibraryTable& table, int m) {
    if (m < 0 || m >= kProcessMaterials) return {};
    const auto& slot = table.materialNames[static_cast<size_t>(m)];
    // A slot without a zero yields all its 21 bytes; the search does not leave it.
    const auto end = std::find(slot.begin(), slot.end(), '\0');
    return std::string(slot.begin(), end);
}

void SetMaterialName(ProcessLibraryTable& table, int m, std::string_view cp936) {
    if (m < 0 || m >= kProcessMaterials) return;
    auto& slot = table.materialNames[static_cast<size_t>(m)];
    // Clears the rest of a longer old name. The new text must not be a view into this same slot,
    // since it is copied afterwards.
    slot.fill('\0');
    const std::string_view text = cp936.substr(0, cp936.find('\0'));
    const size_t n = Cp936Prefix(text, kMaterialNameSize - 1);
    std::memcpy(slot.data(), text.data(), n);
}

}  // namespace sparvik
