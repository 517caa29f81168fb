// The CAD exchange file as the station reads it: code-page-936 text, CR LF
// lines, a head of one of two dialects, then one record per line.
//
//   plain:       "name"            attributed: 53559987
//                record...                     "name"
//                                              record...
//
// Kinds 1 line, 2 arc, 3 circle, 13 ellipse, 10/11 closed/open polyline
// start, 4 vertex, 12 spline start, 5 control point, 6 knot, 100 end of
// entity; every other kind is ignored. In the attributed dialect the kinds
// 1..3 and 10..13 carry the colour number as their second field.
#pragma once

#include <string>
#include <string_view>

#include "programming/drawing_builder.h"

namespace sparvik {

inline constexpr int kCadExchangeMagic = 53559987;
inline constexpr const char* kCadExchangeFileName = "exh.tlexh";

// Feeds the builder with every record of the text in file order and
// returns the drawing name (the name line without its first and last
// character; "" when the line is shorter than two characters or the text
// has no CR LF). The text ends at its first NUL; text after the last CR LF
// is not read; a record with fewer values than its kind needs is skipped.
std::string ParseCadExchange(std::string_view text, DrawingBuilder& builder);

}  // namespace sparvik
