/*
 * Turns the exchange text into calls on a DrawingBuilder in one forward pass. The head settles the
 * dialect and the name; after it the first field of a line picks the kind, and the values are
 * gathered before the builder hears of the record. One colour is carried from record to record, so
 * vertices and the end of an entity get the colour of the record that started it.
 */
#include "programming/cad_exchange.h"

#include <cstdint>

#include "programming/dat_reader.h"

namespace sparvik {

namespace {

// Must not fall below the largest result of ValuesNeeded, 7 for the ellipse, because v is filled
// with no other bound.
constexpr size_t kMaxValues = 8;

// The C library's atoi without its undefined overflow: blanks, a sign,
// digits; the value saturates at the int range.
int AtoiC(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Holding v at 2147483648 inside the loop keeps the next v * 10 within 64 bits however
        // many digits follow. One above INT32_MAX is allowed so that the negative limit can be
        // reached; the positive side is lowered after the loop.
        if (v > INT32_MAX + int64_t{1}) v = INT32_MAX + int64_t{1};
    }
    v = negative ? -v : v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int>(v);
}

bool HasAttribute(int kind) { return (kind >= 1 && kind <= 3) || (kind >= 10 && kind <= 13); }

size_t ValuesNeeded(int kind) {
    switch (kind) {
        case 1: return 4;
        case 2: return 5;
        case 3: return 3;
        case 4: return 3;
        case 5: return 2;
        case 6: return 1;
        case 13: return 7;
        default: return 0;
    }
}

bool KnownKind(int kind) { return (kind >= 1 && kind <= 6) || (kind >= 10 && kind <= 13) || kind == 100; }

// Drops the first and last character without checking that they are quotes.
std::string NameOf(std::string_view line) {
    if (line.size() < 2) return {};
    return std::string(line.substr(1, line.size() - 2));
}

}  // namespace

std::string ParseCadExchange(std::string_view text, DrawingBuilder& builder) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    size_t pos = text.find("\r\n");
    if (pos == std::string_view::npos) return {};
    const std::string_view first = text.substr(0, pos);
    pos += 2;
    const bool attributed = AtoiC(first) == kCadExchangeMagic;
    std::string name;
    if (!attributed) {
        name = NameOf(first);
    } else {
        const size_t end = text.find("\r\n", pos);
        name = NameOf(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // An attributed text that ends within its name line still gives a name, but has no
        // records.
        if (end == std::string_view::npos) return name;
        pos = end + 2;
    }

    int colour = 0;
    unsigned lines = 0;
    double v[kMaxValues];
    for (;;) {
        const size_t crlf = text.find("\r\n", pos);
        if (crlf == std::string_view::npos) break;
        std::string_view rest = text.substr(pos, crlf - pos);
        pos = crlf + 2;
        // Asks the builder about a stop once per 4096 lines. Ignored lines count too, and records
        // already handed over stay in the builder.
        if ((++lines & 0xFFF) == 0 && builder.PollStop()) break;

        // Fields end at a comma, the last one at the end of the line (the
        // comma the format appends).
        auto nextField = [&rest]() {
            const size_t comma = rest.find(',');
            const std::string_view f = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            return f;
        };
        bool more = true;
        auto takeField = [&]() {
            // Looks for the comma before the field is taken, so more tells whether another field,
            // perhaps an empty one, follows.
            more = rest.find(',') != std::string_view::npos;
            return nextField();
        };
        const int kind = AtoiC(takeField());
        if (!KnownKind(kind)) continue;
        int recordColour = colour;
        // The low eight bits are kept, so 300 becomes 44.
        if (HasAttribute(kind)) recordColour = attributed && more ? (AtoiC(takeField()) & 0xFF) : 0;
        if (HasAttribute(kind) && !attributed) recordColour = 0;
        const size_t needed = ValuesNeeded(kind);
        size_t count = 0;
        // A comma with nothing after it still yields an empty field: "1,0,0,10," reaches the four
        // values of a line, "1,0,0,10" stops at three and is skipped.
        while (count < needed && (more || !rest.empty())) {
            v[count++] = AtofC(takeField());
            if (!more && rest.empty()) break;
        }
        if (count < needed) continue;
        // Taken over only now, so a record skipped for missing values can't change the colour of
        // those after it.
        if (HasAttribute(kind)) colour = recordColour;

        switch (kind) {
            case 1: builder.AddLine({v[0], v[1], 0.0}, {v[2], v[3], 0.0}, colour); break;
            case 2: builder.AddArc({v[0], v[1], 0.0}, v[2], v[3], v[4], colour); break;
            case 3: builder.AddCircle({v[0], v[1], 0.0}, v[2], colour); break;
            case 4: builder.AddVertex({v[0], v[1], 0.0}, v[2], colour); break;
            case 5: builder.AddControlPoint({v[0], v[1], 0.0}); break;
            case 6: builder.AddKnot(v[0]); break;
            case 10: builder.AddPolyline(1); break;
            case 11: builder.AddPolyline(0); break;
            case 12: builder.AddSpline(); break;
            case 13:
                builder.AddEllipse({v[0], v[1], 0.0}, {v[2], v[3], 0.0}, v[4], v[5], v[6], colour);
                break;
            case 100: builder.EndEntity(colour); break;
            default: break;
        }
    }
    return name;
}

}  // namespace sparvik
