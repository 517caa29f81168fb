// DAT drawings: code-page-936 text of L (line), A (arc) and C (circle)
// records, one per CR LF line.
#pragma once

#include <string>
#include <string_view>

#include "programming/drawing_builder.h"
#include "programming/dxf_reader.h"

namespace sparvik {

// The C library's atof as if the locale were "C", whatever the process
// locale is: leading blanks skipped, the longest number taken, 0 when
// there is none.
double AtofC(std::string_view field);

// Calls the builder for every L, A and C line of the text, in file order.
// Text after the last CR LF is not read; a line with fewer values than its
// kind needs is skipped.
void ParseDatText(std::string_view text, DrawingBuilder& builder);

}  // namespace sparvik
