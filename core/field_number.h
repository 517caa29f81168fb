// The one rule for a number that a user types or a file gives: it is
// finite and within its field's range, or it is refused with a text that
// names the field and the range. Read without the locale: blanks around, an
// optional sign, decimal digits with an optional point and exponent; "inf",
// "nan", hexadecimal forms and trailing characters are not numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sparvik {

struct NumberField {
    const char8_t* name;  // the field's caption as the window shows it
    double min;           // both ends included
    double max;
    bool whole = false;   // a whole number (a count, an index, a byte)
};

struct FieldReading {
    std::optional<double> value;  // set when the text is a number of the field
    std::string message;          // else the refusal (UTF-8), naming the field
    explicit operator bool() const { return value.has_value(); }
};

// The typed text read for the field.
FieldReading ReadField(std::string_view text, const NumberField& field);

// Whether a value (from a record or a computation) belongs to the field.
bool FitsField(double value, const NumberField& field);

// The refusal of a value outside the field: "<name>应为 <min> 到 <max> 之间的数值。"
// (UTF-8; "整数" for a whole-number field).
std::string FieldRangeMessage(const NumberField& field);

// The number as the range messages write it: shortest form, no locale.
std::string ShortNumber(double v);

// A whole text as one decimal number (the reading rule above), finite.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace sparvik
