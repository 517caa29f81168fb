// The taper calculation of dialog 298: from two of taper angle, upper and
// lower drawing diameter the third, and from a measured test cut the
// corrected guide distance H1 and base height H3.
#pragma once

#include <optional>
#include <string>

#include "core/field_number.h"

namespace sparvik {

struct TaperCalcInput {
    bool useAngle = true, useUpper = true, useLower = false;
    double h1 = 0, thickness = 0, h3 = 0;  // mm
    double angle = 0;                      // degrees, the edit's value even when not ticked
    double lower = 0, upper = 0;           // drawing diameters, mm
    double measuredLower = 0, measuredUpper = 0;
};

struct TaperCalcResult {
    std::string message;  // CP936; "计算完成！" on success
    bool ok = false;
    // Values the dialog shows again (only those computed).
    std::optional<double> angle, lower, upper;
    double h1 = 0, h3 = 0;  // corrected values, when ok
};

// The dialog's typed fields: finite lengths within what the start block
// carries, the angle as the start dialog takes it. Zero passes here; the
// calculation's own messages say which values must be above 0.
inline constexpr NumberField kTaperH1Field{u8"标高H1", 0, 8000};
inline constexpr NumberField kTaperThicknessField{u8"工件厚度H2", 0, 8000};
inline constexpr NumberField kTaperH3Field{u8"基面H3", 0, 8000};
inline constexpr NumberField kTaperAngleCalcField{u8"单边锥度", -89, 89};
inline constexpr NumberField kTaperLowerField{u8"下圆图纸直径", 0, 8000};
inline constexpr NumberField kTaperUpperField{u8"上圆图纸直径", 0, 8000};
inline constexpr NumberField kTaperMeasuredLowerField{u8"实测下圆Y直径", 0, 8000};
inline constexpr NumberField kTaperMeasuredUpperField{u8"实测上圆Y直径", 0, 8000};
// What "保存" stores: the corrected H1 as the centre distance, H3 as the
// lower-wheel height, each above 0 and within the start block's field.
inline constexpr NumberField kSavedH1Field{u8"标高", 0.001, 8000};
inline constexpr NumberField kSavedH3Field{u8"基面", 0.001, 8000};

// A result that is not finite (an angle near 90 degrees, diameters that
// make no cone) is a failure with its message, never "计算完成！".
TaperCalcResult CalculateTaper(const TaperCalcInput& in);

// The measured lower diameter the dialog proposes: 10 + 2 T tan A.
double ProposedLowerDiameter(double thickness, double angle);

// A corrected value "保存" may store: finite and above 0.
bool StorableDistance(double v);

}  // namespace sparvik
