/*
 * Turns DAT text into builder calls in one forward pass: each CR LF line is checked for its kind
 * letter, split at commas into at most seven numbers, and handed on as a line, circle or arc.
 * Numbers go through AtofC, which pins the "C" locale so that a decimal comma in the process
 * locale cannot change them.
 */
#include "programming/dat_reader.h"

#include <clocale>
#include <cstdlib>
#if defined(_WIN32)
#include <locale.h>
#else
#include <locale.h>
#endif

#include "core/geometry.h"

namespace sparvik {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
// An arc uses six values; the seventh place takes the field of a separate N, which reads as 0.
constexpr int kMaxFields = 7;

#if defined(_WIN32)
double StrtodC(const char* s) {
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return _strtod_l(s, nullptr, c);
}
#else
double StrtodC(const char* s) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(s, nullptr, c);
}
#endif

int FieldsNeeded(char kind) {
    switch (kind) {
        case 'L': return 4;
        case 'C': return 3;
        default: return 6;  // 'A'
    }
}

}  // namespace

double AtofC(std::string_view field) {
    // strtod needs a terminating zero, which a view into the text lacks. The buffer is reused per
    // thread to save allocations.
    thread_local std::string buffer;
    buffer.assign(field.data(), field.size());
    return StrtodC(buffer.c_str());
}

void ParseDatText(std::string_view text, DrawingBuilder& builder) {
    const GeomTolerance tol = GeomTolerance::ForMode(0);
    size_t pos = 0;
    unsigned lines = 0;
    for (;;) {
        const size_t crlf = text.find("\r\n", pos);
        if (crlf == std::string_view::npos) break;
        const std::string_view line = text.substr(pos, crlf - pos);
        pos = crlf + 2;
        // Polls once every 4096 lines, skipped ones included. After a stop, records already passed
        // to the builder stay there.
        if ((++lines & 0xFFF) == 0 && builder.PollStop()) return;
        if (line.empty()) continue;
        const char kind = line.front();
        if (kind != 'L' && kind != 'A' && kind != 'C') continue;

        // The fields follow the first '=' or, without one, the kind letter;
        // each ends at a comma, the last at the comma appended to the line.
        std::string_view rest = line;
        const size_t eq = rest.find('=');
        if (eq != std::string_view::npos) rest = rest.substr(eq);
        rest = rest.substr(1);
        double v[kMaxFields] = {};
        int count = 0;
        while (count < kMaxFields) {
            const size_t comma = rest.find(',');
            const std::string_view field = rest.substr(0, comma);
            v[count++] = AtofC(field);
            if (comma == std::string_view::npos) break;  // the appended comma ends this field
            rest = rest.substr(comma + 1);
        }
        // An empty field counts as a value of 0, so "L0,,1,1" has its four values, while "L0,0,10"
        // has three and is skipped.
        if (count < FieldsNeeded(kind)) continue;

        switch (kind) {
            case 'L':
                builder.AddLine({v[0], v[1], 0.0}, {v[2], v[3], 0.0}, 0);
                break;
            case 'C':
                builder.AddCircle({v[0], v[1], 0.0}, v[2], 0);
                break;
            default: {
                const Point3 c{v[0], v[1], 0.0};
                const double r = PointDistance(c, {v[2], v[3], 0.0});
                const double startDeg = VectorAngle(v[3] - v[1], v[2] - v[0], tol) * kRadToDeg;
                const double endDeg = VectorAngle(v[5] - v[1], v[4] - v[0], tol) * kRadToDeg;
                // For "A0,0,10,0,0,10" the angles are 0 and 90 degrees. With a final N the arc
                // runs from 0 to 90; without it the angles swap and it covers the other 270.
                if (line.back() == 'N')
                    builder.AddArc(c, r, startDeg, endDeg, 0);
                else
                    builder.AddArc(c, r, endDeg, startDeg, 0);
                break;
            }
        }
    }
}

}  // namespace sparvik
