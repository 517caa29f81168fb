// The taper calculation of dialog 298: from two of taper angle, upper and
// lower drawing diameter the third, and from a measured test cut the
// corrected guide distance H1 and base height H3.
#pragma once

#include <optional>
#include <string>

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

TaperCalcResult CalculateTaper(const TaperCalcInput& in);

// The measured lower diameter the dialog proposes: 10 + 2 T tan A.
double ProposedLowerDiameter(double thickness, double angle);

// A corrected value "保存" may store: finite and above 0.
bool StorableDistance(double v);

}  // namespace sparvik
