// The status strip's layout for a window width and the texts it shows of a
// device's process and HF values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sparvik {

class CDeviceInfo;

// One label on the strip's line (y 0 to 18), x from left to right.
struct PaneSpan {
    int id = 0;
    int left = 0;
    int right = 0;
    friend bool operator==(const PaneSpan&, const PaneSpan&) = default;
};

// Nothing below 1384 pixels (the designed layout stays); else the labels
// that move: the drawing name, the titles and values and the code line
// share the extra width, the code line also the remainder.
std::vector<PaneSpan> LayoutPanes(int width);
// The designed layout that narrower windows keep (the walk at width 1383);
// a strip narrower than that takes the walk with every value label and
// the drawing name narrower by the same amount.
std::vector<PaneSpan> DesignedPanes(int width = 1383);

// The texts of the process, HF and limit labels; a field left empty (not
// set) is not written.
struct StatusTexts {
    std::optional<std::string> process;    // 1139
    std::optional<std::string> width;      // 1133
    std::optional<std::string> interval;   // 1135
    std::optional<std::string> power;      // 1137
    std::optional<std::string> wireSpeed;  // 1143
    std::optional<std::string> limit;      // 1150
};
StatusTexts FormatStatus(const CDeviceInfo& d);

// The efficiency thickness typed: values below 1 (and not numbers) are ignored.
std::optional<float> AcceptThickness(double value);

}  // namespace sparvik
