// Reading ISO (G-code) programs: modal motion, absolute and incremental
// coordinates, work and local offsets, arcs in the three main planes.
#include "core/parse_iso.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "core/angles.h"
#include "core/parse_3b.h"
#include "core/program_format.h"

namespace sparvik {

namespace {

// Coordinates beyond this are no drawing anyone cuts; such a word is taken
// as absent so that no infinite value reaches an element.
constexpr double kMaxValue = 1e12;
// G and M numbers must stay below this before they are cast to int: 1e9 fits a 32-bit int, and
// casting a double that int cannot hold is undefined.
constexpr double kMaxCode = 1e9;

// Lets the loops below address a coordinate by index. An index other than 0 or 1 gives z, so
// callers must keep to 0 to 2.
double& Axis(Point3& p, int a) { return a == 0 ? p.x : (a == 1 ? p.y : p.z); }
double Axis(const Point3& p, int a) { return a == 0 ? p.x : (a == 1 ? p.y : p.z); }

// First and second axis of each arc plane: XY, ZX, YZ.
constexpr int kPlaneAxes[3][2] = {{0, 1}, {2, 0}, {1, 2}};

// G91 moves and G92 offsets accumulate without bound though each word is
// capped: a move, or an offset, that leaves the element limit makes the line
// bad and leaves the position where it was.
bool WithinLimit(const Point3& p) {
    return WithinElementLimit(p.x) && WithinElementLimit(p.y) && WithinElementLimit(p.z);
}

// Signs and exponents are left out: the word loop takes a sign only right after the letter, and an
// "E" ends the number and starts a word of its own.
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The first byte of a double-byte (code page 936) character.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The line as the words are read from it, in one pass: each double-byte
// character masked to two 0x80 bytes, blanks dropped, and cut at the first
// "(", "/", ":", ";" or "{" (which a masked character never is).
void WordPart(std::string_view raw, std::string& out) {
    // The result is never longer than the input, since a pair of bytes becomes a pair, so
    // raw.size() is room enough. The final resize trims it to what was kept.
    if (out.size() < raw.size()) out.resize(raw.size());
    char* o = out.data();
    size_t kept = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Both bytes go together because the second can equal an ASCII letter or "{", which would
        // otherwise be read as a word or cut the line. A lead byte at the very end has no partner
        // and is kept as it is.
        if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < raw.size()) {
            o[kept++] = '\x80';
            o[kept++] = '\x80';
            ++i;
            continue;
        }
        if (c == '(' || c == '/' || c == ':' || c == ';' || c == '{') break;
        if (c != ' ') o[kept++] = c;
    }
    out.resize(kept);
}

// What std::from_chars reads from an optional "-", digits and at most one
// point, for the numbers programs are made of (up to 19 digits, 22 of them
// after the point, and a value below 2^53 without the point): the digits
// and the power of ten are both exact doubles, so their quotient is the
// correctly rounded value from_chars gives too. False for anything else,
// which from_chars then reads.
bool ReadShortDecimal(std::string_view num, double& v) {
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    const bool negative = !num.empty() && num[0] == '-';
    if (negative) ++i;
    uint64_t digits = 0;
    int count = 0, after = 0;
    bool point = false;
    for (; i < num.size(); ++i) {
        const char c = num[i];
        if (c == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits; a
        // twentieth could overflow. Leading zeros count towards the 19 as well.
        if (c < '0' || c > '9' || count == 19) return false;
        digits = digits * 10 + static_cast<uint64_t>(c - '0');
        ++count;
        if (point) ++after;
    }
    // A count of zero means "-", "." or nothing at all. For "-12.50" the loop leaves digits 1250
    // and after 2, so the result is 1250 / 100 = 12.5, negated. On false, v is untouched.
    if (count == 0 || digits > (uint64_t{1} << 53) || after > 22) return false;
    const double d = after ? static_cast<double>(digits) / kPow10[after] : static_cast<double>(digits);
    v = negative ? -d : d;
    return true;
}

}  // namespace

// Adds one straight element from the current position and returns 1, or returns 0 with position,
// extents and elements unchanged. X, Y, Z are read before U, V, W, so where both name an axis the
// later letter decides.
int CEntityData::AddIsoLine(const IsoWords& w) {
    using L = IsoWords::Letter;
    const Point3 start = m_ptCurrent;
    Point3 end = start;
    bool any = false;
    const L letters[6] = {L::X, L::Y, L::Z, L::U, L::V, L::W};
    for (int n = 0; n < 6; ++n) {
        if (!w.Has(letters[n])) continue;
        const int a = n % 3;
        Axis(end, a) = m_bAbsolute ? w.Get(letters[n]) : Axis(start, a) + w.Get(letters[n]);
        any = true;
    }
    if (!any || !WithinLimit(end)) return 0;
    if (end.x > m_dMaxX) m_dMaxX = end.x;
    if (end.x < m_dMinX) m_dMinX = end.x;
    if (end.y > m_dMaxY) m_dMaxY = end.y;
    if (end.y < m_dMinY) m_dMinY = end.y;
    if (end.z > m_dMaxZ) m_dMaxZ = end.z;
    if (end.z < m_dMinZ) m_dMinZ = end.z;

    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = start;
    e.end = end;
    // While an axis still has -1 its start is not known, so the element starts at its own end on
    // that axis instead of drawing a travel from nowhere. From position 0,0,0 a first "G0X10Y5"
    // gives start and end 10,5,0 and length 0; the X and Y markers become 0, the index of this
    // element, and Z stays -1.
    if (m_bAbsolute) {
        int32_t* first[3] = {&m_nFirstX, &m_nFirstY, &m_nFirstZ};
        for (int a = 0; a < 3; ++a) {
            if (*first[a] != -1) continue;
            Axis(e.start, a) = Axis(end, a);
            if (w.Has(letters[a])) *first[a] = static_cast<int32_t>(m_arrElements.size());
        }
    }
    // Measured from e.start, which the step above may have moved, and not from the position before
    // the line.
    const double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, dz = e.end.z - e.start.z;
    e.length = std::sqrt(dx * dx + dy * dy + dz * dz);
    e.moveFlags = 1;
    e.segmentKind = kSegContour;
    m_arrElements.push_back(e);
    m_ptCurrent = end;
    return 1;
}

// Builds the same element as AddIsoLine and then changes its marks. back() is that new element
// because AddIsoLine returns nonzero only after a push.
int CEntityData::AddIsoFeedLine(const IsoWords& w) {
    if (!AddIsoLine(w)) return 0;
    m_arrElements.back().moveFlags = 0;
    m_arrElements.back().segmentKind = kSegJump;
    return 1;
}

int CEntityData::AddIsoArcCW(const IsoWords& w, bool absoluteCentre) { return AddIsoArc(w, absoluteCentre, false); }
int CEntityData::AddIsoArcCCW(const IsoWords& w, bool absoluteCentre) { return AddIsoArc(w, absoluteCentre, true); }

// Works in the two axes of the arc plane: finds the centre from R or from I, J, K, turns start and
// end into angles, derives a signed sweep and checks that it meets the programmed end. Returns 1
// only if an element was added. Some refusals leave the position alone, while a circle without
// size or a missed end still moves it.
int CEntityData::AddIsoArc(const IsoWords& w, bool absoluteCentre, bool ccw) {
    using L = IsoWords::Letter;
    // Without G17 to G19 the first arc that names two end axes, with R or the two matching
    // offsets, decides the plane. The choice is stored, so it holds for later arcs. XY is tried
    // first, so X, Y and Z with R give XY.
    if (m_nArcPlane < 0) {
        const bool r = w.Has(L::R);
        if (((w.Has(L::X) && w.Has(L::Y)) || (w.Has(L::U) && w.Has(L::V))) && (r || (w.Has(L::I) && w.Has(L::J))))
            m_nArcPlane = 0;
        else if (((w.Has(L::X) && w.Has(L::Z)) || (w.Has(L::U) && w.Has(L::W))) && (r || (w.Has(L::I) && w.Has(L::K))))
            m_nArcPlane = 1;
        else if (((w.Has(L::Y) && w.Has(L::Z)) || (w.Has(L::V) && w.Has(L::W))) && (r || (w.Has(L::J) && w.Has(L::K))))
            m_nArcPlane = 2;
        else
            return 0;
    }
    // The order in the pair matters, as angles run from the first axis towards the second: in ZX
    // from Z to X. The indices 0, 1 and 2 add up to 3, so the remaining axis there is 3 - 2 - 0 =
    // 1, Y.
    const int a1 = kPlaneAxes[m_nArcPlane][0], a2 = kPlaneAxes[m_nArcPlane][1];
    const int third = 3 - a1 - a2;

    double ci = w.Has(L::I) ? w.Get(L::I) : 0, cj = w.Has(L::J) ? w.Get(L::J) : 0;
    const double ck = w.Has(L::K) ? w.Get(L::K) : 0;
    if (absoluteCentre) {
        if (w.Has(L::I)) ci -= m_ptCurrent.x;
        if (w.Has(L::J)) cj -= m_ptCurrent.y;
    }

    const Point3 start = m_ptCurrent;
    Point3 end = start;
    const L xyz[3] = {L::X, L::Y, L::Z}, uvw[3] = {L::U, L::V, L::W};
    for (int a = 0; a < 3; ++a) {
        if (w.Has(xyz[a])) Axis(end, a) = m_bAbsolute ? w.Get(xyz[a]) : Axis(start, a) + w.Get(xyz[a]);
        // U, V, W are increments in both modes here, and replace X, Y, Z where both are given.
        if (w.Has(uvw[a])) Axis(end, a) = Axis(start, a) + w.Get(uvw[a]);
    }

    if (!WithinLimit(end)) return 0;
    const double d1 = Axis(end, a1) - Axis(start, a1), d2 = Axis(end, a2) - Axis(start, a2);
    Point3 centre = start;
    // R takes precedence over I, J and K when a line has both.
    if (w.Has(L::R)) {
        const double rr = w.Get(L::R);
        const double c = std::sqrt(d1 * d1 + d2 * d2);
        // Squared distance of the centre from the middle of the chord. R5 over a chord of 6 gives
        // 25 - 9 = 16, so h is 4. A negative value means the circle cannot reach both points.
        const double h2 = rr * rr - (c / 2) * (c / 2);
        if (h2 < 0) return 0;
        double phi;
        // acos covers only 0 to pi, so a chord pointing down is mirrored to the other half. Chords
        // along an axis are set directly, which also keeps a chord of length zero out of the
        // division.
        if (d1 != 0 && d2 != 0)
            phi = d2 > 0 ? std::acos(d1 / c) : kTwoPi - std::acos(d1 / c);
        else if (d2 == 0)
            phi = d1 > 0 ? 0 : kPi;
        else
            phi = d2 > 0 ? kPi / 2 : 3 * kPi / 2;
        // The centre lies left of the chord for a counterclockwise arc and right of it for a
        // clockwise one, which gives the shorter arc. A negative R turns it to the other side for
        // the longer one. Counterclockwise from 0,0 to 6,0, R5 puts the centre at 3,4 and R-5 at
        // 3,-4.
        double dir = ccw ? phi + kPi / 2 : phi - kPi / 2;
        if (rr <= 0) dir += kPi;
        const double h = std::sqrt(h2);
        Axis(centre, a1) = Axis(start, a1) + d1 / 2 + h * std::cos(dir);
        Axis(centre, a2) = Axis(start, a2) + d2 / 2 + h * std::sin(dir);
        Axis(centre, third) = Axis(start, third);
    } else {
        if (w.Has(L::I)) centre.x += ci;
        if (w.Has(L::J)) centre.y += cj;
        if (w.Has(L::K)) centre.z += ck;
        const double e1 = Axis(end, a1) - Axis(centre, a1), e2 = Axis(end, a2) - Axis(centre, a2);
        const double e = e1 * e1 + e2 * e2;
        // Both e and n are squares, so the 5 % below applies to squared distances. From 10,0 to
        // 0,10, I-10 J0 gives n = e = 100 and stays an offset; I0 J0 gives n = 0 against e = 200
        // and is taken as the centre 0,0.
        const double n = ci * ci + cj * cj + ck * ck;
        // Offsets that miss the end's distance by more than 5 % were meant
        // as the centre itself. An end on the centre compares as a miss
        // unless the offsets are zero too.
        const bool absolute = e > 0 ? std::fabs(n - e) / e > 0.05 : n > 0;
        if (absolute) {
            if (w.Has(L::I)) centre.x = ci;
            if (w.Has(L::J)) centre.y = cj;
            if (w.Has(L::K)) centre.z = ck;
        }
    }

    const double s1 = Axis(start, a1) - Axis(centre, a1), s2 = Axis(start, a2) - Axis(centre, a2);
    const double e1 = Axis(end, a1) - Axis(centre, a1), e2 = Axis(end, a2) - Axis(centre, a2);
    // The two radii may differ slightly through rounded coordinates; the larger one is kept, and
    // the end check below limits the difference.
    const double radius = std::max(std::sqrt(s1 * s1 + s2 * s2), std::sqrt(e1 * e1 + e2 * e2));
    if (!WithinLimit(centre) || !WithinElementLimit(radius)) return 0;
    if (!(radius > 0) || !std::isfinite(radius)) {
        // A circle without size: nothing to cut, the position still moves.
        m_ptCurrent = end;
        return 0;
    }
    // The angles of the actual start and end points: with the two radii
    // apart, a cosine over the larger one would move the start off its point.
    auto angle = [](double o1, double o2) {
        // atan2 gives -pi to pi; negative angles are moved up by a full turn, which the sweep and
        // the quarter-point range below count on.
        const double a = std::atan2(o2, o1);
        return a < 0 ? a + kTwoPi : a;
    };
    const double ts = angle(s1, s2), te = angle(e1, e2);
    const bool startUpper = s2 >= 0, endUpper = e2 >= 0;
    double sweep = te - ts;
    // With both points in the same half, the first-axis offsets tell whether the end lies ahead.
    // In the upper half a counterclockwise angle grows as that offset falls, so an end at or
    // beyond the start needs a full turn: from 90 to 0 degrees, -90 becomes 270. Equal points also
    // land here and give a whole circle.
    if (startUpper == endUpper) {
        bool longWay;
        if (ccw)
            longWay = startUpper ? e1 >= s1 : e1 <= s1;
        else
            longWay = startUpper ? e1 <= s1 : e1 >= s1;
        if (longWay) sweep += ccw ? kTwoPi : -kTwoPi;
    } else {
        // In different halves the angles cannot be equal, so the sign alone decides:
        // counterclockwise from 270 to 90 degrees, -180 becomes 180.
        if (ccw && sweep < 0) sweep += kTwoPi;
        if (!ccw && sweep > 0) sweep -= kTwoPi;
    }

    const double ta = ts + sweep;
    // Recomputes the end with the larger radius. With radius 10 and a programmed end 9.5 from the
    // centre along an axis the gap is 0.5, above 0.2, so no arc is added; the position still goes
    // to the end so that the next move starts there.
    const double p1 = Axis(centre, a1) + radius * std::cos(ta), p2 = Axis(centre, a2) + radius * std::sin(ta);
    if (std::fabs(p1 - Axis(end, a1)) > 0.2 || std::fabs(p2 - Axis(end, a2)) > 0.2) {
        m_ptCurrent = end;
        return 0;
    }

    auto widen = [this](const Point3& p) {
        if (p.x > m_dMaxX) m_dMaxX = p.x;
        if (p.x < m_dMinX) m_dMinX = p.x;
        if (p.y > m_dMaxY) m_dMaxY = p.y;
        if (p.y < m_dMinY) m_dMinY = p.y;
    };
    widen(end);
    widen(start);
    // A clockwise sweep is negative, so the bounds are put in rising order before the comparison.
    const double lo = sweep >= 0 ? ts : ts + sweep, hi = sweep >= 0 ? ts + sweep : ts;
    // An arc can reach beyond its end points only where it crosses a multiple of 90 degrees. The
    // start lies in 0 to 2 pi and the sweep within a turn either way, so q from -4 to 8 covers -2
    // pi to 4 pi. From 45 to 135 degrees only q = 1 falls inside and adds the top of the circle.
    for (int q = -4; q <= 8; ++q) {
        const double d = q * kPi / 2;
        if (d < lo || d > hi) continue;
        Point3 p = centre;
        Axis(p, a1) += radius * std::cos(d);
        Axis(p, a2) += radius * std::sin(d);
        widen(p);
    }

    PathElement el = ZeroElement();
    el.kind = kKindArc;
    el.start = start;
    el.end = end;
    el.centre = centre;
    el.radius = radius;
    el.startAngle = ts;
    // The sign carries the direction, negative for clockwise, which is why the length takes the
    // absolute value.
    el.sweep = sweep;
    el.length = radius * std::fabs(sweep);
    el.arcPlane = static_cast<uint8_t>(m_nArcPlane);
    m_arrElements.push_back(el);
    m_ptCurrent = end;
    return 1;
}

// Reads all words of a line into w first and then carries out its G codes in written order, so
// "G91G1X5" is incremental while "G1X5G91" is still absolute. Elements are cleared and absolute
// mode is set, but position, offsets, extents, arc plane and modal motion carry on from what they
// held, and kept lines are appended. Whatever ends the reading, the elements found so far remain.
void CEntityData::ParseIso(bool keepLines, bool absoluteCentre, std::stop_token stop) {
    using L = IsoWords::Letter;
    m_arrElements.clear();
    m_bAbsolute = 1;
    // A start that is already set is used as it is; the search runs only for a negative one, and
    // finding none leaves the element list empty.
    if (m_nParseState < 0) {
        m_nParseState = FindIsoStart(m_strText);
        if (m_nParseState < 0) return;
    }
    m_nLineCount = 0;
    const std::string& text = m_strText;
    size_t pos = static_cast<size_t>(m_nParseState);
    // Every line may be a move: room for all of them at once.
    const size_t lines = static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(std::min(pos, text.size())), text.end(), '\n'));
    m_arrElements.reserve(lines);
    if (keepLines) m_arrLines.reserve(m_arrLines.size() + lines);
    std::string line;
    IsoWords w;
    while (!stop.stop_requested() && pos < text.size()) {
        const size_t cr = text.find("\r\n", pos);
        // Only lines closed by CR LF are read; text after the last pair is left out.
        if (cr == std::string::npos) break;
        const std::string_view raw = std::string_view(text).substr(pos, cr - pos);
        // Moved on before any "continue" below, so that each pass makes progress.
        pos = cr + 2;
        ++m_nLineCount;

        // The taper comment of the HF dialects: the angle, nothing else.
        // (Its first twelve bytes are plain ASCII, masked or not.)
        if (raw.starts_with(";;;;;; DEG =")) {
            MaskDoubleBytes(raw, line);
            AddTaperElement(TaperValue(std::string_view(line).substr(12)));
            if (keepLines) m_arrLines.emplace_back(raw);
            continue;
        }
        // Comments, block skip and labels: what follows the first of
        // "(", "/", ":", ";" or "{" takes no part; blanks are dropped.
        WordPart(raw, line);

        w.Clear();
        size_t i = 0;
        while (i < line.size()) {
            // Each word is one character, an optional sign and a number: "G01X-10.5" gives G 1 and
            // X -10.5. A second point ends the number and is then taken as an unknown letter, so
            // "X1.2.3" sets X to 1.2 and drops the rest.
            const char letter = line[i++];
            const size_t numBegin = i;
            if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
            bool point = false;
            while (i < line.size() && IsNumberChar(line[i]) && !(line[i] == '.' && point)) point |= line[i++] == '.';
            std::string_view num = std::string_view(line).substr(numBegin, i - numBegin);
            // Neither number reader accepts a leading plus.
            if (!num.empty() && num.front() == '+') num.remove_prefix(1);
            // A letter without a number counts as 0.
            double v = 0;
            bool valid = true;
            if (!num.empty() && ReadShortDecimal(num, v)) {
                valid = std::fabs(v) <= kMaxValue;
            } else if (!num.empty()) {
                // Takes what the short reader refused. A value out of range makes the word
                // invalid, while a lone "-" or "." reads as 0.
                const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
                if (ec == std::errc::result_out_of_range || !(std::fabs(v) <= kMaxValue)) valid = false;
                else if (ec != std::errc()) v = 0;
                (void)end;
            }
            switch (letter) {
                case 'G':
                    // One G word too many ends the whole reading, and none of this line's codes
                    // are carried out.
                    if (w.gCount == IsoWords::kMaxCodes) return;
                    if (valid && std::fabs(v) < kMaxCode) w.g[w.gCount++] = static_cast<int>(v);
                    break;
                case 'M':
                    if (w.mCount == IsoWords::kMaxCodes) return;
                    if (valid && std::fabs(v) < kMaxCode) {
                        // M2 ends the program at once. Codes run only after the whole line is
                        // read, so a move on the same line is not added.
                        if (static_cast<int>(v) == 2) return;
                        w.m[w.mCount++] = static_cast<int>(v);
                    }
                    break;
                case 'X': case 'Y': case 'Z': {
                    if (point) m_bUnitMM = 1;
                    const int a = letter - 'X';
                    // The offset is added as the word is read, before any code of the line runs:
                    // with an X offset of 100, X5 is stored as 105. A new offset set on this line
                    // therefore reaches coordinates from the next line on.
                    if (valid) w.Set(static_cast<L>(L::X + a), v + Axis(m_ptOffset, a));
                    break;
                }
                case 'U': case 'V': case 'W':
                    if (point) m_bUnitMM = 1;
                    if (valid) w.Set(static_cast<L>(L::U + (letter - 'U')), v);
                    break;
                case 'I': case 'J': case 'K':
                    if (valid) w.Set(static_cast<L>(L::I + (letter - 'I')), v);
                    break;
                case 'R':
                    if (valid) w.Set(L::R, v);
                    break;
                case 'A':
                    if (valid) w.Set(L::A, v);
                    break;
                case 'F':
                    m_bHasFeed = 1;
                    w.Set(L::F, v);
                    break;
                default:
                    break;
            }
        }

        // A line without a G code repeats the last motion: after "G1X10", "X20" is another feed
        // line. Without an axis word, or before any motion code, it does nothing.
        if (w.gCount == 0) {
            if (!w.HasAxisWord() || m_nModalMotion < 0) continue;
            w.g[w.gCount++] = m_nModalMotion;
        }
        // The modal motion is set even when nothing is added, so a bare "G1" still governs the
        // lines after it. The source line is kept only if an element came of it.
        auto motion = [&](int code) {
            int added = 0;
            switch (code) {
                case 0:
                    m_nModalMotion = 0;
                    added = AddIsoLine(w);
                    if (m_bAbsolute) m_bAbsRapid = 1;
                    break;
                case 1:
                    m_nModalMotion = 1;
                    added = AddIsoFeedLine(w);
                    break;
                case 2:
                    m_nModalMotion = 2;
                    added = AddIsoArcCW(w, absoluteCentre);
                    break;
                default:
                    m_nModalMotion = 3;
                    added = AddIsoArcCCW(w, absoluteCentre);
                    break;
            }
            if (added && keepLines) m_arrLines.emplace_back(raw);
        };
        int32_t* first[3] = {&m_nFirstX, &m_nFirstY, &m_nFirstZ};
        for (int n = 0; n < w.gCount; ++n) {
            const int code = w.g[n];
            if (code >= 0 && code <= 3) {
                motion(code);
            } else if (code >= 17 && code <= 19) {
                // G17, G18 and G19 become 0, 1 and 2, the rows of kPlaneAxes, and spare AddIsoArc
                // its guess.
                m_nArcPlane = code - 17;
            } else if (code >= 20 && code <= 44) {
                // These codes do not replace the motion: "G41X10" after G1 still moves to X10 as a
                // feed line.
                if (w.HasAxisWord() && m_nModalMotion >= 0 && m_nModalMotion <= 3) motion(m_nModalMotion);
            } else if ((code == 51 || code == 52) && w.Has(L::A) && !w.Has(L::X) && !w.Has(L::Y) && !w.Has(L::Z)) {
                // The taper line of the ISO writer: G51 A for a positive
                // angle, G52 A with the magnitude of any other.
                AddTaperElement(static_cast<float>(code == 51 ? w.Get(L::A) : -w.Get(L::A)));
                if (keepLines) m_arrLines.emplace_back(raw);
            } else if (code == 52) {
                // Slot 0 stands in while no valid work offset is selected.
                const int workOffset = m_nWorkOffset >= 0 && m_nWorkOffset < 6 ? m_nWorkOffset : 0;
                // Changed as a copy, so that a result beyond the limit leaves all three axes as
                // they were.
                Point3 offset = m_ptOffset;
                for (int a = 0; a < 3; ++a)
                    if (w.Has(static_cast<L>(L::X + a)))
                        Axis(offset, a) = w.Get(static_cast<L>(L::X + a)) + Axis(m_ptWorkOffsets[workOffset], a);
                if (WithinLimit(offset)) m_ptOffset = offset;
            } else if (code >= 54 && code <= 59) {
                const int slot = code - 54;
                // With an axis word the code only fills its slot; the offset in force stays until
                // the code appears without one.
                if (w.Has(L::X) || w.Has(L::Y) || w.Has(L::Z)) {
                    Point3 offset = m_ptWorkOffsets[slot];
                    for (int a = 0; a < 3; ++a)
                        if (w.Has(static_cast<L>(L::X + a))) Axis(offset, a) = w.Get(static_cast<L>(L::X + a));
                    if (WithinLimit(offset)) m_ptWorkOffsets[slot] = offset;
                } else {
                    m_nWorkOffset = slot;
                    // Replaces the offset in force as a whole, including one set by G52 or G92.
                    m_ptOffset = m_ptWorkOffsets[slot];
                }
            } else if (code == 90) {
                m_bAbsolute = 1;
            } else if (code == 91) {
                m_bAbsolute = 0;
                // Incremental moves build on the current position, so it counts as known from here
                // on: a later absolute line then keeps its real start instead of collapsing it
                // onto its end.
                for (int32_t* f : first)
                    if (*f == -1) *f = static_cast<int32_t>(m_arrElements.size());
            } else if (code == 92) {
                // A G92 with an F word sets no coordinates.
                if (w.Has(L::F)) continue;
                Point3 set = m_ptCurrent, offset = m_ptOffset;
                for (int a = 0; a < 3; ++a) {
                    if (!w.Has(static_cast<L>(L::X + a))) continue;
                    Axis(set, a) = w.Get(static_cast<L>(L::X + a));
                    // The position keeps its place and only the offset changes. At X30 with no
                    // offset, "G92X10" gives 30 - 10 = 20, so a later X10 comes out at 30 again.
                    Axis(offset, a) = Axis(m_ptCurrent, a) - Axis(set, a);
                }
                // Both results are checked before anything is stored, so a refused G92 has no
                // effect.
                if (!WithinLimit(set) || !WithinLimit(offset)) continue;
                // Before the first element nothing drawn has to stay in place, so the position
                // itself takes the values, the offset is cleared and the extents restart at this
                // point. Marking the axis as known lets a following "G1X10" after "G92X0" run from
                // 0 to 10.
                if (m_arrElements.empty()) {
                    double* mins[3] = {&m_dMinX, &m_dMinY, &m_dMinZ};
                    double* maxs[3] = {&m_dMaxX, &m_dMaxY, &m_dMaxZ};
                    for (int a = 0; a < 3; ++a) {
                        if (!w.Has(static_cast<L>(L::X + a))) continue;
                        const double v = w.Get(static_cast<L>(L::X + a));
                        Axis(m_ptCurrent, a) = v;
                        *mins[a] = v;
                        *maxs[a] = v;
                        *first[a] = 0;
                    }
                    m_ptOffset = {};
                } else {
                    m_ptOffset = offset;
                }
            }
        }
    }
}

}  // namespace sparvik
