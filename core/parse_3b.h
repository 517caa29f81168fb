// Helpers of the 3B program reader that other parts use on their own: the
// 4B word conversion and the rounding of an arc's end point.
#pragma once

#include <string>
#include <string_view>

#include "core/path_element.h"

namespace sparvik {

// Turns a word of a 4B program into a 3B word: every D becomes a blank and
// the fourth B field (from its B up to the character before the G) goes.
// A word of a 3B program (is4B false) is returned unchanged.
std::string Strip4BField(std::string_view word, bool is4B);

// The number at the start of s (after blanks) as a taper angle; 0 when
// there is none.
float TaperValue(std::string_view s);

// Sets an arc's end point from its centre, radius, start angle and sweep,
// on whole micrometres relative to the centre (ArcRoundingBias).
void RoundArcEndPoint(PathElement& arc);

}  // namespace sparvik
