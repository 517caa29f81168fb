#include "control/status_strip_model.h"

#include <algorithm>
#include <cmath>

#include "config/device_info.h"
#include "control/hf_params.h"
#include "core/nc_format.h"

namespace sparvik {

namespace {

// What the process label ("1-0-0-[1]") can give up and still show its text.
constexpr int kProcessSpare = 3;

// The walk along the line: the drawing name, then each title 30 pixels and
// each value label b + W - 2 pixels (the process label giving up at most
// its spare), each after a gap of 2, then the code line with the remainder a.
std::vector<PaneSpan> Walk(int a, int b, int width) {
    std::vector<PaneSpan> out;
    int r = b + 142;
    out.push_back({1032, 32, r});
    struct Item {
        int id;
        int w;  // 0: a title
    };
    static constexpr Item kItems[] = {
        {1138, 0}, {1139, 60}, {1027, 0}, {1033, 64}, {1036, 52}, {1031, 0},  {1035, 66}, {1144, 0},
        {1037, 46}, {1147, 0}, {1148, 44}, {1132, 0}, {1133, 34}, {1134, 0},  {1135, 34}, {1136, 0},
        {1137, 28}, {1142, 0}, {1143, 28}, {1140, 0}, {1141, 34}, {1149, 0},  {1150, 34}, {1128, 0},
        {1130, 66}, {1131, 66},
    };
    for (const Item& it : kItems) {
        const int give = it.id == 1139 ? std::max(b, -kProcessSpare) : b;
        const int right = it.w == 0 ? r + 32 : r + give + it.w;
        out.push_back({it.id, r + 2, right});
        r = right;
    }
    a -= 15 * b;
    // The formula gives the code line b pixels more than the extra width
    // holds; from b = 11 on that runs past the strip's edge, where its
    // centred text would be cut, so it ends at the edge.
    out.push_back({1129, r + 2, std::min(r + b + a + 190, width)});
    return out;
}

}  // namespace

std::vector<PaneSpan> LayoutPanes(int width) {
    if (width < 1384) return {};
    const int a = width - 1383, b = a / 16;
    std::vector<PaneSpan> out = Walk(a, b, width);
    if (b == 0) out.erase(out.begin(), out.end() - 1);  // only the code line moves
    return out;
}

std::vector<PaneSpan> DesignedPanes(int width) {
    if (width >= 1383) return Walk(0, 0, 1383);
    // The drawing name and the 14 value labels give up the same whole
    // number of pixels, together what the strip lacks and 15 more: the code
    // line, cut short by the device pair at the strip's end, keeps room
    // for its longest word ("读取程序 100%"). Beyond its spare the process
    // label gives no more; the other 14 take its share.
    const int take = 1383 - width + 15;
    int give = (take + 14) / 15;
    if (give > kProcessSpare) give = (take - kProcessSpare + 13) / 14;
    return Walk(0, -give, width);
}

namespace {
std::string Int(int64_t v) {
    std::string s;
    AppendInt(s, v);
    return s;
}
std::string Fixed1(double v) {
    std::string s;
    AppendFixed(s, v, 1);
    return s;
}
// An interval ratio in hundredths as the panel gives it: one decimal at
// least, the second when it is not 0 ("6.0", "12.69").
std::string Ratio(double v) {
    std::string s;
    AppendFixed(s, v, 2);
    if (s.size() > 1 && s.back() == '0' && s[s.size() - 3] == '.') s.pop_back();
    return s;
}
}  // namespace

StatusTexts FormatStatus(const CDeviceInfo& d) {
    StatusTexts t;
    if (d.m_nDeviceModel == 5) {
        t.process = t.width = t.interval = t.power = t.wireSpeed = std::string();
        return t;
    }
    const HfParamSet s = HfSetOf(d);
    if (s.cutCount != 0)
        t.process = Int(s.cutCount) + "-" + Int(s.material) + "-" + Int(s.thicknessGrade) + "-[" + Int(s.step + 1) + "]";
    else
        t.process = "[" + Int(s.step + 1) + "]";
    // Width, interval and power are those the HF panel shows for the set:
    // the custom values under a group number, the process step's without.
    const HfShown shown = HfShownOf(d, kWaveRect, false);
    t.width = Int(shown.pulseWidth);
    t.interval = Ratio(shown.ratio);
    t.power = Int(shown.power);
    if (d.m_nTransferMode == kTransferControllerC) {
        t.wireSpeed = Int(s.wireSpeed);
        if (s.customWidth == 1 && s.customCode >= 1 && s.customCode <= 15)
            t.width = Fixed1(s.customCode <= 9 ? s.customCode * 0.1 + 1 : (s.customCode - 7) * 0.1);
    } else {
        t.wireSpeed = Int(s.customCode);
    }
    t.limit = Int(s.speedLimit);
    return t;
}

std::optional<float> AcceptThickness(double value) {
    if (!std::isfinite(value) || value < 1.0) return std::nullopt;
    return static_cast<float>(value);
}

}  // namespace sparvik
