// Number texts of the start and taper dialogs: written "%.3f" and read as
// the leading decimal number of the text (0 when there is none), both
// without the locale.
#pragma once

#include <QString>
#include <charconv>
#include <string>

#include "core/nc_format.h"

namespace sparvik {

inline QString Fixed3(double v) {
    std::string s;
    AppendFixed(s, v, 3);
    return QString::fromStdString(s);
}

inline double DecimalOf(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    const char* b = s.data();
    if (!s.empty() && *b == '+') ++b;
    double v = 0.0;
    const auto r = std::from_chars(b, s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0.0;
}

inline QString U8(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

}  // namespace sparvik
