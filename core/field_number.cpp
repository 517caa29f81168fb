/*
 * Turns text into a number and checks it against the range of a NumberField. ReadField runs the
 * whole path: ParseDecimal reads the text, FitsField checks the value, and a failure of either
 * gives the same FieldRangeMessage. The functions share no state, and FitsField can be used alone
 * for values that did not come from text.
 */
#include "core/field_number.h"

#include <charconv>
#include <cmath>

namespace sparvik {

std::optional<double> ParseDecimal(std::string_view text) {
    size_t b = 0, e = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    // from_chars accepts a minus sign but no leading plus, so the plus is skipped by hand.
    if (b < e && text[b] == '+') ++b;
    if (b == e) return std::nullopt;
    // from_chars would also take "inf", "nan" and "infinity": only digits,
    // a point, signs and an exponent mark may form the number here.
    for (size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, v);
    // Reading must reach the end of the text: "1-2" passes the character check, but from_chars
    // stops after the 1. A value too large for a double, such as 1e400, comes back through ec.
    if (ec != std::errc() || end != text.data() + e || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string ShortNumber(double v) {
    char buf[400];  // any double in fixed notation
    // Fixed notation, shortest digits: 100000, not 1e+05.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string FieldRangeMessage(const NumberField& field) {
    std::string s = reinterpret_cast<const char*>(field.name);
    s += reinterpret_cast<const char*>(u8"应为 ");
    s += ShortNumber(field.min);
    s += reinterpret_cast<const char*>(u8" 到 ");
    s += ShortNumber(field.max);
    s += reinterpret_cast<const char*>(field.whole ? u8" 之间的整数。" : u8" 之间的数值。");
    return s;
}

bool FitsField(double value, const NumberField& field) {
    // NaN compares false with both limits and would pass them, hence the separate finite test.
    if (!std::isfinite(value) || value < field.min || value > field.max) return false;
    return !field.whole || std::trunc(value) == value;
}

FieldReading ReadField(std::string_view text, const NumberField& field) {
    FieldReading r;
    const std::optional<double> v = ParseDecimal(text);
    if (v && FitsField(*v, field)) {
        r.value = *v == 0.0 ? 0.0 : *v;  // "-0" is 0
        return r;
    }
    r.message = FieldRangeMessage(field);
    return r;
}

}  // namespace sparvik
