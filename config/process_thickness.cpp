/*
 * Converts tracking and speed limits between the values kept per thickness grade and those that
 * hold at an actual thickness. Tracking moves on a logarithmic scale around one reference bound.
 * The speed limit follows a straight line between two neighbouring grades, so editing it may
 * change the next grade's record instead of the grade's own. The overloads taking a device check
 * that it has a table and forward to the table versions.
 */
#include "config/process_thickness.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {
constexpr double kStepsPerLog = 33.83087013568218;  // 1 / ln 1.03: one step per 3 % of thickness

// Null stands for arguments outside the table; the value getters and setters below rely on it for
// their range checks.
const ProcessStepRecord* Record(const ProcessLibraryTable& table, int m, int t, int c, int g, int s) {
    const int i = ProcessStepIndex(m, t, c, g, s);
    return i < 0 ? nullptr : &table.steps[static_cast<size_t>(i)];
}
ProcessStepRecord* Record(ProcessLibraryTable& table, int m, int t, int c, int g, int s) {
    const int i = ProcessStepIndex(m, t, c, g, s);
    return i < 0 ? nullptr : &table.steps[static_cast<size_t>(i)];
}

// Converting an out-of-range double to a byte is undefined, so the limit comes first; infinities
// end at 0 or 255. NaN passes through std::clamp, so callers must keep it out.
uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

int ClampInt(double v) {
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Tracking steps between the reference bound and the thickness, with the
// correction: trunc(ln(B / x) / ln 1.03 + k + 0.5). A thickness or bound
// that is not positive has no ratio; the correction then acts alone.
double TrackingSteps(const ProcessLibraryTable& table, int m, int t, int c, int g, int s, float x, int8_t k) {
    // Grade 0 may start at 0 mm, which gives no ratio, so it borrows the bound of grade 1.
    const int bound = ProcessGradeBound(table, m, t, c, g == 0 ? 1 : g, s);
    double logTerm = 0.0;
    if (bound > 0 && x > 0.0f && std::isfinite(x))
        logTerm = std::log(static_cast<double>(static_cast<float>(bound) / x)) * kStepsPerLog;
    // At 60 mm against a bound of 50, ln(50 / 60) x 33.83 is -6.17; adding 0.5 gives -5.67, cut to
    // -5. Cutting goes toward zero, so a correction of -3 at the bound itself moves the value by
    // only -2.
    return std::trunc(logTerm + k + 0.5);
}
}  // namespace

std::string ProcessLibThicknessRangeLabel(const ProcessLibraryTable& table, int m, int t, int c, int g) {
    if (ProcessStepIndex(m, t, c, g, 0) < 0) return {};
    const std::string low = std::to_string(ProcessGradeBound(table, m, t, c, g, 0));
    if (g == kProcessGrades - 1) return low + Cp936(u8"以上");
    return low + Cp936(u8"—") + std::to_string(ProcessGradeBound(table, m, t, c, g + 1, 0));
}

uint8_t ProcessLibGetStepValue(const ProcessLibraryTable& table, int m, int t, int c, int g, int s, float thickness,
                               int8_t correction) {
    const ProcessStepRecord* r = Record(table, m, t, c, g, s);
    if (!r || r->tracking == 0) return 0;
    return ClampByte(r->tracking + TrackingSteps(table, m, t, c, g, s, thickness, correction));
}

void ProcessLibSetStepValue(ProcessLibraryTable& table, int m, int t, int c, int g, int s, uint8_t value,
                            float thickness, int8_t correction) {
    ProcessStepRecord* r = Record(table, m, t, c, g, s);
    if (!r) return;
    // With a bound of 50, 15 at 60 mm is stored as 15 + 5 = 20. Zero skips the shift because it
    // means no tracking at any thickness; a value clamped to 0 ends in that same state.
    r->tracking = value == 0 ? 0 : ClampByte(value - TrackingSteps(table, m, t, c, g, s, thickness, correction));
}

int ProcessLibInterpolate(const ProcessLibraryTable& table, int m, int t, int c, int g, int s, float thickness) {
    const ProcessStepRecord* r0 = Record(table, m, t, c, g, s);
    if (!r0) return 0;
    const int s0 = r0->speedLimit;
    const float o = static_cast<float>(r0->thicknessBound * 5);
    const float x = thickness;
    float v;
    if (g == kProcessGrades - 1) {
        v = static_cast<float>(s0) / (x / o);
    } else {
        // Not null here: the other arguments already passed for r0, and g + 1 is at most 9.
        const ProcessStepRecord* r1 = Record(table, m, t, c, g + 1, s);
        const int s1 = r1->speedLimit;
        const float r = static_cast<float>(r1->thicknessBound * 5);
        // Equal bounds leave no line to follow: the grade keeps its own limit.
        if (r == o) return s0;
        // With 10 at 50 mm and 5 at 60 mm, 52 mm gives 5 x 8 / 10 + 5 = 9. The line runs on past
        // both bounds, so 80 mm gives -5.
        v = static_cast<float>(s0 - s1) * (r - x) / (r - o) + static_cast<float>(s1);
    }
    // A thickness of zero (or none at all) has no place on the line either.
    if (!std::isfinite(v)) return s0;
    return ClampInt(std::trunc(v));
}

void ProcessLibStoreEditedValue(ProcessLibraryTable& table, int m, int t, int c, int g, int s, uint8_t value,
                                float thickness) {
    if (g >= kProcessGrades - 1) return;
    ProcessStepRecord* r0 = Record(table, m, t, c, g, s);
    ProcessStepRecord* r1 = Record(table, m, t, c, g + 1, s);
    if (!r0 || !r1) return;
    const float o = static_cast<float>(r0->thicknessBound * 5);
    const float r = static_cast<float>(r1->thicknessBound * 5);
    const float x = thickness;
    const float v = value;
    // The end nearer the thickness moves, with the distance to the other end as divisor. A NaN
    // thickness fails both tests below and stores nothing.
    const float dl = x - o;
    const float du = r - x;
    // Values beyond a byte are clamped rather than wrapped, so an edit near
    // the far end of a grade never turns a high limit into a low one.
    if (dl < du && du > 0.0f) {
        // Solves the line for the grade's own end with the next limit fixed. For 8 at 52 mm on the
        // line from 10 to 5, (8 - 5) x 10 / 8 + 5 = 8.75 is stored as 8.
        const float s1 = r1->speedLimit;
        const float next = (v - s1) * (r - o) / du + s1;
        if (std::isfinite(next)) r0->speedLimit = ClampByte(std::trunc(next));
    } else if (dl > 0.0f) {
        // Half-way lands here too. For 8 at 58 mm the next limit becomes (10 x 8 - 2 x 10) / 8 =
        // 7.5, stored as 7.
        const float s0 = r0->speedLimit;
        const float next = ((r - o) * v - du * s0) / dl;
        if (std::isfinite(next)) r1->speedLimit = ClampByte(std::trunc(next));
    }
}

// Dereferencing the pointer selects the overload for a table, so this does not call itself.
std::string ProcessLibThicknessRangeLabel(const CDeviceInfo& device, int m, int t, int c, int g) {
    return device.m_pProcessLib ? ProcessLibThicknessRangeLabel(*device.m_pProcessLib, m, t, c, g) : std::string();
}

uint8_t ProcessLibGetStepValue(const CDeviceInfo& device, int m, int t, int c, int g, int s, float thickness,
                               int8_t correction) {
    return device.m_pProcessLib ? ProcessLibGetStepValue(*device.m_pProcessLib, m, t, c, g, s, thickness, correction)
                                : 0;
}

void ProcessLibSetStepValue(CDeviceInfo& device, int m, int t, int c, int g, int s, uint8_t value, float thickness,
                            int8_t correction) {
    if (device.m_pProcessLib)
        ProcessLibSetStepValue(*device.m_pProcessLib, m, t, c, g, s, value, thickness, correction);
}

int ProcessLibInterpolate(const CDeviceInfo& device, int m, int t, int c, int g, int s, float thickness) {
    return device.m_pProcessLib ? ProcessLibInterpolate(*device.m_pProcessLib, m, t, c, g, s, thickness) : 0;
}

void ProcessLibStoreEditedValue(CDeviceInfo& device, int m, int t, int c, int g, int s, uint8_t value,
                                float thickness) {
    if (device.m_pProcessLib) ProcessLibStoreEditedValue(*device.m_pProcessLib, m, t, c, g, s, value, thickness);
}

}  // namespace sparvik
