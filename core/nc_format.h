// The printf number forms of NC program text ("%5d", "%7.3f", "%8.4f",
// "%.3f" ...) written without the process locale: the decimal point is
// always '.', whatever LC_NUMERIC the user or Qt has set. Rounding is that
// of the C library's printf (the exact binary value, ties to even), so
// "-0.000" comes out as printf writes it.
#pragma once

#include <cstdint>
#include <string>

namespace sparvik {

// Appends v as "%*d": right-aligned in width columns, never truncated.
void AppendInt(std::string& out, int64_t v, int width = 0);

// Appends v as "%*.*f": precision decimals, right-aligned in width columns.
void AppendFixed(std::string& out, double v, int precision, int width = 0);

}  // namespace sparvik
