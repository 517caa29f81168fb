// The circle constants of the geometry, drawing and cutting code, defined
// once. Every value is the double nearest the exact one.
#pragma once

#include <numbers>

namespace sparvik {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = kPi / 2;
inline constexpr double kTwoPi = 2 * kPi;

}  // namespace sparvik
