// Numbers as the programming dialogs show and read them: always with a
// decimal point, whatever locale the user runs, and a typed text taken as a
// number only when the whole of it is one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sparvik {

std::string FormatFixed(double v, int decimals);  // "%.Nf"
std::string FormatInt(long long v);               // "%d"
// "%g" as the dialogs use it for a preset value: up to 6 significant digits,
// trailing zeros dropped.
std::string FormatShort(double v);

// Blanks around are allowed; empty text or anything besides one decimal
// number gives nothing.
std::optional<double> ParseNumber(std::string_view text);
// As ParseNumber, and the value must be a whole number that fits an int.
std::optional<int> ParseInteger(std::string_view text);

// The template pages' reading: empty or non-numeric text is 0, a number
// followed by other characters keeps its leading number.
double LeadingNumber(std::string_view text);

}  // namespace sparvik
