/*
 * Turns a job's current, thickness and wire diameter into pulse width, interval ratio and power
 * level, and picks the table steps these are worked out for. The device overload of
 * SelectProcessSteps builds a job and passes it to the table overload, which finds the grade,
 * copies its steps and runs the calculation for those without custom settings. Calibration and
 * current factor come in through the context, so the calculation keeps no state between calls.
 */
#include "config/cut_parameters.h"

#include <algorithm>
#include <cmath>

namespace sparvik {

namespace {
std::array<uint8_t, kCalBlockSize> MakeBuiltInBlock() {
    std::array<uint8_t, kCalBlockSize> b{};
    b[0] = 0;  // revision 0
    b[1] = 0;
    b[2] = 20;  // count
    b[3] = 0;
    const uint8_t record[8] = {0x70, 0x17, 0x32, 0x87, 0x14, 0xC4, 0x09, 0x00};
    // Twenty equal records fill the block exactly: 4 + 8 * 20 = 164.
    for (size_t k = 0; k < 20; ++k) std::copy(record, record + 8, b.begin() + 4 + 8 * k);
    return b;
}

// The byte a value lands in when stored: its integer part, low 8 bits.
uint8_t LowByte(double v) {
    // The bound lies just below 2^63, so the cast to int64_t stays defined. Larger values wrap:
    // 300 gives 44.
    if (!std::isfinite(v) || std::fabs(v) >= 9.0e18) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(std::trunc(v)) & 0xFF);
}
}  // namespace

const std::array<uint8_t, kCalBlockSize>& BuiltInCalibrationBlock() {
    // Static because the context's default span points into it and must not outlive it.
    static const std::array<uint8_t, kCalBlockSize> block = MakeBuiltInBlock();
    return block;
}

uint8_t ProcessLibMakeCutParameters(uint8_t current, CutParamEntry& out, double thickness, float wireDiameter,
                                    int material, uint8_t kind, const CutCalculationContext& ctx) {
    const double o = thickness;
    const double c = wireDiameter;
    const double F = ctx.currentFactor;
    if (kind != kCutFirst && kind != kCutMiddle && kind != kCutLast) return current;
    // Written as !(x > 0) so that NaN is refused too.
    if (!(o > 0.0) || !std::isfinite(o) || !(c > 0.0) || !std::isfinite(c) || !(F > 0.0) || !std::isfinite(F))
        return current;
    const size_t at = 4 + 8 * static_cast<size_t>(material);
    if (material < 0 || at + 8 > ctx.calBlock.size()) return current;
    const double W = ctx.calBlock[at] | ctx.calBlock[at + 1] << 8;
    const double K3 = ctx.calBlock[at + 3];
    const double K4 = ctx.calBlock[at + 4];
    if (W == 0.0 || K3 == 0.0 || K4 == 0.0) return current;

    int a = current;
    const double v = c * c * 69.44444444444444;  // wire section relative to a 0.12 mm wire
    // The thin-work limit comes before the floor of 10: 0.5 mm first gives 5, then 10.
    if (o < 10 && a > 10 * o) a = static_cast<int>(std::trunc(10 * o));
    if (a < 10) a = 10;

    double m;
    if (kind == kCutFirst) {
        const double A = v * 0.18 * o / (o + 200) * 350;
        if (A < 15) {
            m = 15;
        } else {
            const double E = W * c * c * 30.8641975308642;
            // The smaller of A and E / a: with A = 23.6, E = 600 and a = 30 the width is 20.
            m = E >= a * A ? A : E / a;
        }
    } else if (kind == kCutMiddle) {
        m = std::min(v * 0.15 * o / (o + 200) * 80, 12.0);
    } else {
        m = std::clamp(v * 0.05 * o / (o + 200) * 80, 1.0, 5.0);
    }

    // m cancels out, so the level needed depends on current, thickness, wire and calibration, not
    // on the width chosen above.
    const double w = a * (m + a * m * o * 120 / ((K4 * o + 1000) * K3 * c)) / (F * m);

    uint8_t p;
    if (kind == kCutFirst) {
        // The margin shrinks from 3 to 1 as w grows, so the level never drops between bands: 4.9
        // and 5 both give 7.
        if (w < 5) {
            p = LowByte(w + 3);
        } else if (w < 10) {
            p = LowByte(w + 2);
        } else if (w < 15) {
            p = LowByte(w + 1);
        } else {
            p = 15;
            const double limit = std::sqrt(1.5 * (K4 * o + 1000) * K3 * c / (0.18 * o)) * std::sqrt(F) * 0.1181 + 1.5;
            a = std::min(a, static_cast<int>(LowByte(limit)));
            // The limit is kept to a byte; one that lands on 0 would leave no current to divide by.
            if (a == 0) a = 1;
        }
    } else {
        // Rounds to nearest, except that 0.3 gives 1 instead of 0, because p is a divisor below.
        p = w < 0.5 ? LowByte(w + 1) : LowByte(w + 0.5);
    }
    out.powerAmp = p;

    // Uses the level before the loop below raises it; the width is not worked out again
    // afterwards.
    m = std::min({m, 10 * W * v / (p * F), 120.0});
    const uint8_t C = LowByte(m + 0.05);
    out.pulseWidth = C;

    const double tMin = kind == kCutLast ? 3.0 * C : 3.5 * C;
    double L = p * F * C / a - C;
    // The level is a byte: at its top the interval is as long as it can get.
    while (L < tMin && p < 255) {
        // With F = 20, a = 20 and C = 1 the interval is p - 1, so a last cut stops at level 4.
        ++p;
        out.powerAmp = p;
        L = p * F * C / a - C;
    }

    // Without a pulse width there is no interval to relate to it.
    out.intervalRatio = C == 0 ? 0.0f : static_cast<float>(std::trunc((L / C + 0.005) * 100) * 0.01);
    return static_cast<uint8_t>(a);
}

uint8_t SelectProcessSteps(const ProcessLibraryTable& table, const ProcessJob& job, std::span<ProcessStepRecord> steps,
                           std::span<CutParamEntry> params, const CutCalculationContext& ctx) {
    const int m = std::clamp(job.material, 0, kProcessMaterials - 1);
    const int t = std::clamp(job.strategy, 0, kProcessStrategies - 1);
    const int n = std::clamp(job.cutCount, 1, kProcessMaxCuts);
    const int c = n - 1;

    // Stops at the first bound above the thickness, so bounds must ascend: with 0, 10, ... 90,
    // 39.9 gives grade 3. NaN passes them all and gets the last grade.
    int i = 0;
    while (i < kProcessGrades && !(static_cast<float>(ProcessGradeBound(table, m, t, c, i, 0)) > job.thickness)) ++i;
    // A thickness below every bound belongs to the first grade.
    const int grade = std::max(i - 1, 0);

    const size_t count = std::min({static_cast<size_t>(n), steps.size(), params.size()});
    for (size_t j = 0; j < count; ++j) {
        const ProcessStepRecord& r = table.steps[static_cast<size_t>(ProcessStepIndex(m, t, c, grade, static_cast<int>(j)))];
        steps[j] = r;
        CutParamEntry& e = params[j];
        if (r.customCode != 0) {
            e.powerAmp = r.powerAmp;
            e.pulseWidth = r.pulseWidth;
            // A zero width counts as 0.5 to keep the division defined: interval 3 gives ratio 6.
            const float width = r.pulseWidth == 0 ? 0.5f : static_cast<float>(r.pulseWidth);
            e.intervalRatio = static_cast<float>(r.pulseInterval) / width;
        } else {
            // Tests n, not count, so short spans don't change a cut's kind. The second of two cuts
            // is a middle cut.
            const uint8_t kind = j == 0 ? kCutFirst : (n > 2 && static_cast<int>(j) == n - 1) ? kCutLast : kCutMiddle;
            // The returned current is not stored: steps[j] keeps the table's value even where the
            // calculation lowered it.
            ProcessLibMakeCutParameters(r.current, e, job.thickness, job.wireDiameter, m, kind, ctx);
        }
    }
    return static_cast<uint8_t>(grade);
}

uint8_t SelectProcessSteps(CDeviceInfo& device, const CutCalculationContext& ctx) {
    if (!device.m_pProcessLib) return device.m_nThicknessGrade;
    const ProcessJob job{device.m_nMaterial, device.m_nCutStrategy, device.m_nCutCount, device.m_fThickness,
                         device.m_fWireDiameter};
    device.m_nThicknessGrade = SelectProcessSteps(*device.m_pProcessLib, job, device.m_cutSteps, device.m_cutParams, ctx);
    return device.m_nThicknessGrade;
}

}  // namespace sparvik
