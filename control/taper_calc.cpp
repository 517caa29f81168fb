/*
 * Corrects the heights h1 and h3 for a taper whose measured diameters differ from the drawing.
 * CalculateTaper first completes the drawing side, deriving whichever of angle, upper or lower
 * diameter was not given, then takes the measured angle from the two measured diameters and
 * rescales. Checks run in order and the first that fails decides the message, which is converted
 * to code page 936.
 */
#include "control/taper_calc.h"

#include <cmath>

#include "platform/codepage.h"

namespace sparvik {

namespace {
constexpr double kToRadians = 0.017453292519943295;
constexpr double kToDegrees = 57.29577951308232;

// Works on a copy of the result, so a dimension derived before the failure is still returned
// beside ok = false.
TaperCalcResult Fail(TaperCalcResult r, const char8_t* text) {
    r.ok = false;
    r.message = Cp936(text);
    return r;
}
}  // namespace

// Assumes an upper diameter of 10: thickness 50 at 45 degrees gives 110.
double ProposedLowerDiameter(double thickness, double angle) {
    return 10.0 + 2.0 * thickness * std::tan(angle * kToRadians);
}

bool StorableDistance(double v) { return std::isfinite(v) && v > 0.0; }

TaperCalcResult CalculateTaper(const TaperCalcInput& in) {
    TaperCalcResult r;
    const char8_t* notANumber = u8"计算结果不是有效的数值，请检查输入的参数。";
    // Fields whose use flag is off must be finite too.
    for (double v : {in.h1, in.thickness, in.h3, in.angle, in.lower, in.upper, in.measuredLower, in.measuredUpper})
        if (!std::isfinite(v)) return Fail(r, notANumber);
    const double t = in.thickness;
    if (!(t > 0)) return Fail(r, u8"厚度必须设定大于0的数值。");
    double a = in.angle;
    if (a == 0 || std::isnan(a)) return Fail(r, u8"角度为0值时，无法正确矫正计算。");
    double du = 0, dl = 0;
    const char8_t* needTwo = u8"锥度、上圆图纸尺寸、下圆图纸尺寸，必须有2个参数才能计算。";
    if (in.useAngle) {
        if (in.useUpper) {
            du = in.upper;
            if (!(du > 0)) return Fail(r, u8"上圆图纸尺寸必须设定大于0的数值。");
            dl = du + 2 * t * std::tan(a * kToRadians);
            r.lower = dl;
        } else if (in.useLower) {
            dl = in.lower;
            if (!(dl > 0)) return Fail(r, u8"下圆图纸尺寸必须设定大于0的数值。");
            du = dl - 2 * t * std::tan(a * kToRadians);
            r.upper = du;
        } else {
            return Fail(r, needTwo);
        }
    } else if (in.useUpper && in.useLower) {
        du = in.upper;
        dl = in.lower;
        a = std::atan((dl - du) / (2 * t)) * kToDegrees;
        r.angle = a;
        if (!(du > 0) || !(dl > 0) || du == dl) return Fail(r, u8"上、下圆图纸尺寸必须设定大于0且不相同的数值。");
    } else {
        return Fail(r, needTwo);
    }
    const double h1 = in.h1;
    if (!(h1 > 0)) return Fail(r, u8"标高必须设定大于0的数值。");
    const double h3 = in.h3;
    if (!(h3 > 0) || h3 > h1) return Fail(r, u8"基面必须设定大于0、小于标高的数值。");
    const double mu = in.measuredUpper, ml = in.measuredLower;
    if (!(mu > 0) || !(ml > 0)) return Fail(r, u8"实测上下圆直径必须是大于0的数值。");
    // The measured taper must lean the same way as the drawing's.
    if (a > 0 && mu > ml)
        return Fail(r, u8"正锥的实测尺寸，应该是上圆直径小于下圆直径，请检查XYUV电机方向的设定。");
    if (a < 0 && mu < ml)
        return Fail(r, u8"倒锥的实测尺寸，应该是上圆直径大于下圆直径，请检查XYUV电机方向的设定。");
    // Equal measured diameters give a measured angle of 0, and both
    // corrections divide by it.
    if (mu == ml) return Fail(r, u8"实测上下圆直径相同，无法矫正计算。");
    const double am = std::atan((ml - mu) / (2 * t)) * kToDegrees;
    double h1c = h1, muc = mu;
    if (am != a) {
        // With t = 50, h1 = 100, h3 = 50, drawing diameters 10 and 20, measured 10 and 22, h1
        // becomes 10 * 100 / 12 = 83.3 and muc 10 + 200 * (0.12 - 0.1) = 14.
        h1c = (dl - du) * h1 / (ml - mu);
        muc = mu + 2 * (h3 + t) * (std::tan(am * kToRadians) - std::tan(a * kToRadians));
    }
    // Continuing those numbers: 50 - (14 - 10) / 0.24 = 33.3.
    const double h3c = h3 - (muc - du) / (2 * std::tan(am * kToRadians));
    auto finite = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
    // Finite inputs can still overflow, so derived dimensions are cleared here as well.
    if (!std::isfinite(h1c) || !std::isfinite(h3c) || !finite(r.angle) || !finite(r.lower) || !finite(r.upper)) {
        r.angle.reset();
        r.lower.reset();
        r.upper.reset();
        return Fail(r, notANumber);
    }
    r.h1 = h1c;
    r.h3 = h3c;
    r.ok = true;
    r.message = Cp936(u8"计算完成！");
    return r;
}

}  // namespace sparvik
