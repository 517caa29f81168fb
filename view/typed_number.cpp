#include "view/typed_number.h"

#include <charconv>
#include <cmath>

namespace sparvik {

TypedNumber ParseTypedNumber(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own beyond '-': the sign is applied here.
    std::string_view rest = t.substr(i);
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) return {0.0, true};
    double v = 0.0;
    const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return {0.0, true};
    if (r.ec == std::errc::result_out_of_range) {
        // Too small reads as zero, as strtod gives it; too large is refused.
        const std::string_view used(rest.data(), static_cast<size_t>(r.ptr - rest.data()));
        const size_t e = used.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < used.size() && used[e + 1] == '-';
        if (tiny) return {negative ? -0.0 : 0.0, true};
        return {negative ? -HUGE_VAL : HUGE_VAL, false};
    }
    if (negative) v = -v;
    return {v, std::isfinite(v)};
}

}  // namespace sparvik
