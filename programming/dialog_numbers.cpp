/*
 * Turns numbers into text and typed text back into numbers. Reading goes through Trim and then
 * ParsePrefix, which returns the value and where it stopped. ParseNumber insists that the stop is
 * the end of the text, ParseInteger narrows that result, and LeadingNumber ignores the rest.
 */
#include "programming/dialog_numbers.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "core/nc_format.h"

namespace sparvik {

std::string FormatFixed(double v, int decimals) {
    std::string s;
    AppendFixed(s, v, decimals);
    return s;
}

std::string FormatInt(long long v) {
    std::string s;
    AppendInt(s, v);
    return s;
}

std::string FormatShort(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

namespace {
std::string_view Trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// from_chars refuses a leading '+'; the dialogs accept it as a typed sign.
std::pair<double, const char*> ParsePrefix(std::string_view t) {
    const char* first = t.data();
    const char* last = t.data() + t.size();
    bool plus = false;
    if (first != last && *first == '+') {
        plus = true;
        ++first;
        // Without this, from_chars would take the minus itself and "+-5" would read as -5.
        if (first != last && *first == '-') return {0.0, t.data()};
    }
    double v = 0.0;
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", hence the finite test. Failure returns the start
    // pointer, which cannot equal the end because callers reject empty text first.
    if (r.ec != std::errc() || !std::isfinite(v)) return {0.0, t.data()};
    (void)plus;
    return {v, r.ptr};
}
}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
    const std::string_view t = Trim(text);
    if (t.empty()) return std::nullopt;
    auto [v, end] = ParsePrefix(t);
    if (end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<int> ParseInteger(std::string_view text) {
    const auto v = ParseNumber(text);
    // The range is tested before the cast, since converting an out-of-range double is undefined.
    // "1e3" gives 1000, "2.5" nothing.
    if (!v || *v != std::floor(*v) || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
    return static_cast<int>(*v);
}

double LeadingNumber(std::string_view text) {
    const std::string_view t = Trim(text);
    if (t.empty()) return 0.0;
    return ParsePrefix(t).first;
}

}  // namespace sparvik
