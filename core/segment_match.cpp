/*
 * Decides whether a segment reported by a device is a given program element, first by geometry and
 * then by text. MatchDeviceSegment picks the element set, rebuilds the segment as an element
 * through the same 3B builders and compares the two within small tolerances. When the numbers do
 * not agree, MatchSegmentText has the last word: it cuts the 3B word out of the program line and
 * compares it exactly, as a whole and then by fields. Buffers that are reused between calls are
 * kept per thread, so calls on different threads do not disturb each other.
 */
#include "core/segment_match.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/angles.h"
#include "core/entity_data.h"
#include "core/geometry.h"
#include "core/nc_rounding.h"
#include "core/program_format.h"

namespace sparvik {

// Reads 14 bytes, low byte first. The count has only three bytes, because byte 11 is the axis.
// Each byte is widened to unsigned before the shift, so a high byte of 0x80 or more does not
// overflow a signed int.
DeviceSegment DeviceSegment::FromBytes(const uint8_t* b) {
    auto i32 = [&](int at) {
        return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                                    static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
    };
    DeviceSegment s;
    s.x = i32(0);
    s.y = i32(4);
    s.j = static_cast<uint32_t>(b[8]) | static_cast<uint32_t>(b[9]) << 8 | static_cast<uint32_t>(b[10]) << 16;
    s.g = b[11];
    s.z = b[12];
    s.tag = b[13];
    return s;
}

namespace {

// The tags affect only how the segment is rebuilt; the text comparison does not look at them.
constexpr uint8_t kTagCut = 0xA5;
constexpr uint8_t kTagAfterPause = 0xD5;

// The device numbers L3 and L4 the other way round than the 3B line
// builder's direction codes (8 L1, 9 L2, 10 L3, 11 L4): swap 10 and 11.
int ExchangeLineCode(int z) { return z == 10 ? 11 : (z == 11 ? 10 : z); }

// The digit of "L%d" for a device line code 8-11.
constexpr int kLineDigit[4] = {1, 2, 4, 3};

// trunc(v) as an integer, or false when it is no finite value that fits.
bool TruncToInt(double v, int64_t& out) {
    // Written as a negated range so that NaN fails too. The limit lies below 2^63 (about 9.22e18),
    // which keeps the cast defined.
    if (!(v > -9.0e18 && v < 9.0e18)) return false;
    out = static_cast<int64_t>(v);
    return true;
}

// An integer field of a 3B word: an optional sign and digits, all of the
// field; no digits at all read 0 as the 3B reader reads them.
bool FieldValue(std::string_view s, int64_t& out) {
    out = 0;
    if (s.empty()) return true;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        // The sign is taken off by hand, since from_chars accepts no plus sign, nor a minus for an
        // unsigned value.
        s.remove_prefix(1);
        if (s.empty()) return true;
    }
    uint64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping before the end means a stray character, as in "12a". The limit on v keeps the
    // negation below within range.
    if (ec != std::errc() || ptr != s.data() + s.size() || v > static_cast<uint64_t>(INT64_MAX)) return false;
    out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// The segment as the 3B word a program line would hold.
std::string_view ExpectedWord(const DeviceSegment& s, char (&buf)[64]) {
    // The longest word has 40 characters, so buf has room to spare. The returned view points into
    // buf and is valid only as long as it.
    char* p = buf;
    char* const end = buf + sizeof buf;
    auto num = [&](int64_t v) {
        *p++ = 'B';
        p = std::to_chars(p, end, v).ptr;
    };
    num(s.x);
    num(s.y);
    num(static_cast<int64_t>(s.j));
    *p++ = 'G';
    *p++ = s.g != 0 ? 'Y' : 'X';
    // The code must be at most 11, or kLineDigit is read past its end; both callers of this check
    // rely on MatchSegmentText's test. Code 5 gives NR3 (8 - 5), code 10 gives L4.
    if (s.z <= 3) {
        *p++ = 'S';
        *p++ = 'R';
        *p++ = static_cast<char>('0' + s.z + 1);
    } else if (s.z <= 7) {
        *p++ = 'N';
        *p++ = 'R';
        *p++ = static_cast<char>('0' + 8 - s.z);
    } else {
        *p++ = 'L';
        *p++ = static_cast<char>('0' + kLineDigit[s.z - 8]);
    }
    return std::string_view(buf, static_cast<size_t>(p - buf));
}

// The field-by-field comparison of a word without blanks that starts with "B".
bool FieldsMatch(const DeviceSegment& s, std::string_view w) {
    // In "B3000B4000B4000GYL1" the marks are at 0, 5, 10 and 15, and the numbers are what lies
    // between them.
    const size_t second = w.find('B', 1);
    if (second == std::string_view::npos) return false;
    const size_t third = w.find('B', second + 1);
    if (third == std::string_view::npos) return false;
    const size_t g = w.find('G', third + 1);
    if (g == std::string_view::npos) return false;
    int64_t x = 0, y = 0, j = 0;
    if (!FieldValue(w.substr(1, second - 1), x) || !FieldValue(w.substr(second + 1, third - second - 1), y) ||
        !FieldValue(w.substr(third + 1, g - third - 1), j))
        return false;
    if (x != s.x || y != s.y || j != static_cast<int64_t>(s.j)) return false;
    // Past the end this yields a zero character, so a word cut short is a mismatch instead of a
    // read out of range.
    auto at = [&w](size_t i) { return i < w.size() ? w[i] : '\0'; };
    const char axis = at(g + 1);
    if (axis != (s.g != 0 ? 'Y' : 'X')) return false;
    if (s.z >= 8) return at(g + 2) == 'L' && at(g + 3) == '0' + kLineDigit[s.z - 8];
    const bool clockwise = s.z <= 3;
    if (at(g + 2) != (clockwise ? 'S' : 'N') || at(g + 3) != 'R') return false;
    return at(g + 4) == '0' + (clockwise ? s.z + 1 : 8 - s.z);
}

}  // namespace

int MatchSegmentText(const DeviceSegment& segment, std::string_view line) {
    if (segment.z > 11) return 0;
    // The second byte of a CP936 character may be any letter; the 3B
    // reader masks them before it looks for the word, and so does this.
    thread_local std::string m;
    MaskDoubleBytes(line, m);
    size_t c = m.find(';');
    if (c == std::string::npos) c = m.find("//");
    if (c == std::string::npos) c = m.size();
    const size_t b = m.find('B');
    if (b == std::string::npos || b >= c) return 0;
    const std::string_view before(m.data(), c);
    // The word ends one character after its last L, or its last R when no L follows the B.
    // Searching from the back skips text after the word only if that text has no such letter:
    // "GYL1 JT" still ends at the 1.
    size_t last = before.rfind('L');
    if (last == std::string_view::npos || last < b) last = before.rfind('R');
    if (last == std::string_view::npos || last < b) return 0;
    const size_t wordEnd = std::min(last + 2, m.size());
    thread_local std::string w;
    w.clear();
    for (size_t i = b; i < wordEnd; ++i)
        if (m[i] != ' ') w.push_back(m[i]);
    char buf[64];
    // The printed form settles the usual case; the fields are parsed only for variants such as
    // "+3000" or "04000".
    if (w == ExpectedWord(segment, buf)) return 1;
    return FieldsMatch(segment, w) ? 1 : 0;
}

int MatchDeviceSegment(const CEntityData& top, const CEntityData& bottom, uint8_t machineBits,
                       const DeviceSegment& segment, int index, int face) {
    const bool useBottom = face == 0 ? (machineBits & 0x40) != 0 : face != 1;
    const CEntityData& set = useBottom ? bottom : top;
    // The sign is tested before the casts, which would turn a negative index into a huge one.
    if (index < 0 || static_cast<size_t>(index) >= set.m_arrElements.size() ||
        static_cast<size_t>(index) >= set.m_arrLines.size())
        return 0;
    const PathElement& e = set.m_arrElements[static_cast<size_t>(index)];
    const std::string& text = set.m_arrLines[static_cast<size_t>(index)];
    const bool mm = top.m_bUnitMM != 0;
    const double scale = mm ? 1000.0 : 1.0;

    int64_t X = 0, Y = 0, R = 0;
    double L = 0;
    if (e.kind == kKindLine) {
        if (!TruncToInt(std::fabs(e.end.x - e.start.x) * scale, X) ||
            !TruncToInt(std::fabs(e.end.y - e.start.y) * scale, Y))
            return MatchSegmentText(segment, text);
    } else if (e.kind == kKindArc) {
        // Offsets of the arc's start from its centre, which is what the x and y of a 3B arc hold.
        const double u = std::cos(e.startAngle) * e.radius;
        const double v = std::sin(e.startAngle) * e.radius;
        bool ok = true;
        if (mm) {
            X = ToMicrons(u);
            Y = ToMicrons(v);
            L = e.length * 1000.0;
            ok = TruncToInt(e.radius * 1000.0, R);
        } else {
            ok = TruncToInt(std::fabs(u), X) && TruncToInt(std::fabs(v), Y) && TruncToInt(e.radius, R);
            L = e.length;
        }
        if (!ok) return MatchSegmentText(segment, text);
    } else {
        return 2;
    }

    if (segment.z > 11) return 0;
    const bool isLineCode = segment.z >= 8;
    int attribute = 0;
    if (segment.tag == kTagCut) attribute = 5;
    if (segment.tag == kTagAfterPause && isLineCode) attribute = 2;

    // The rebuilt element starts at the origin of an empty set; the set is
    // kept per thread, since a read-back verifies one segment per call.
    thread_local CEntityData scratch;
    // Without this reset the new element would start where the previous call's element ended.
    scratch.m_arrElements.clear();
    scratch.m_ptCurrent = Point3{};
    const double x = segment.x, y = segment.y, j = segment.j;
    const bool alongY = segment.g != 0;
    const int built = isLineCode ? scratch.Add3BLine(x, y, j, alongY, ExchangeLineCode(segment.z), attribute,
                                                     segment.tag == kTagAfterPause, 0)
                                 : scratch.Add3BArc(x, y, j, alongY, segment.z >= 4, segment.z, attribute);
    // A segment that builds nothing, or another kind of element, is rejected outright without
    // trying the text.
    if (built == 0 || scratch.m_arrElements.empty()) return 0;
    const PathElement& r = scratch.m_arrElements.back();
    if (r.kind != e.kind) return 0;

    // Differences up to 2 units pass. The subtraction is done in 64 bits, so extreme device values
    // cannot overflow it.
    const bool xyClose = std::llabs(static_cast<int64_t>(segment.x) - X) < 3 &&
                         std::llabs(static_cast<int64_t>(segment.y) - Y) < 3;
    if (e.kind == kKindLine) {
        // q is the L digit the direction calls for. An exact axis direction lies on the border of
        // two quadrants and goes to the next one: straight up has X = 0 and gives 2, straight left
        // has Y = 0 and gives 3. For the latter, device code 11 is exchanged to 10 = 3 + 7 and
        // matches.
        const double a = VectorAngle(e.end.y - e.start.y, e.end.x - e.start.x, GeomTolerance{});
        int q = 0;
        if (a <= kHalfPi) q = X == 0 ? 2 : 1;
        else if (a <= kPi) q = Y == 0 ? 3 : 2;
        else if (a <= kPi + kHalfPi) q = X == 0 ? 4 : 3;
        else q = Y == 0 ? 1 : 4;
        if (xyClose && alongY == (X < Y) && ExchangeLineCode(segment.z) == q + 7) return 1;
    } else {
        // The length tells arcs of equal start and radius apart: at radius 1000 a half circle is
        // about 3142 long, a quarter about 1571.
        if (xyClose && std::fabs(r.length - L) < 10 && std::fabs(r.radius - static_cast<double>(R)) < 10) return 1;
    }
    // Rounding, or a word whose axis or digit differs from the one derived above, can still match
    // as written.
    return MatchSegmentText(segment, text);
}

}  // namespace sparvik
