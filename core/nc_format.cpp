#include "core/nc_format.h"

#include <charconv>
#include <cmath>

namespace sparvik {

namespace {
void AppendPadded(std::string& out, const char* first, const char* last, int width) {
    const auto n = static_cast<int>(last - first);
    if (width > n) out.append(static_cast<size_t>(width - n), ' ');
    out.append(first, last);
}
}  // namespace

void AppendInt(std::string& out, int64_t v, int width) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    AppendPadded(out, buf, res.ptr, width);
}

void AppendFixed(std::string& out, double v, int precision, int width) {
    // Fixed notation of the largest double needs 309 digits plus the
    // decimals; anything that large in a program line is a broken element,
    // written the way printf would still write it.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    if (res.ec != std::errc()) {
        const char* text = std::signbit(v) ? "-inf" : "inf";
        AppendPadded(out, text, text + std::char_traits<char>::length(text), width);
        return;
    }
    AppendPadded(out, buf, res.ptr, width);
}

}  // namespace sparvik
