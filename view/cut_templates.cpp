/*
 * Turns the values of the template tabs into chained path elements in the template's own frame.
 * BuildTemplateShape picks a builder by tab, and a builder that refuses its values answers with an
 * empty list, so callers test for emptiness instead of an error code. The closed shapes (circle,
 * rectangle, polygon) end their contour on an element of kind kSegPause. Leads are wrapped around
 * a finished contour, and a quarter turn comes after everything else so that it carries the leads
 * along. TemplateToDrawing is a separate step that reduces one built element to plain drawing
 * geometry.
 */
#include "view/cut_templates.h"

#include <cmath>
#include <numbers>

#include "core/geometry.h"
#include "programming/dialog_numbers.h"
#include "programming/track_edit_models.h"

namespace sparvik {

namespace {

constexpr double kPi = std::numbers::pi;

// Starts from a zeroed element, so the arc fields stay zero. The length is worked out after both
// ends are set; a caller that knows the exact length overwrites it afterwards.
PathElement TemplateLine(const Point3& from, const Point3& to, uint8_t segmentKind) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = from;
    e.end = to;
    e.moveFlags = 5;
    e.pad2[0] = 0;
    e.segmentKind = segmentKind;
    UpdateElementLength(e);
    return e;
}

Point3 Add(const Point3& p, double dx, double dy) { return {p.x + dx, p.y + dy, 0}; }

// A length, diameter or angle the templates take: finite and within the
// dialog's limits, whoever passes it (a damaged settings file too).
bool Within(double v) { return std::isfinite(v) && std::fabs(v) <= kTemplateLimit; }

// Quarter turns about the origin, exact: no 1e-17 dust on the axes.
Point3 Quarter(const Point3& p, int turns) {
    // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
    // again: -1 becomes 3, a clockwise quarter turn.
    switch (((turns % 4) + 4) % 4) {
        case 1: return {-p.y, p.x, p.z};
        case 2: return {-p.x, -p.y, p.z};
        case 3: return {p.y, -p.x, p.z};
        default: return p;
    }
}

// Turns only the end points. An arc's centre and start angle would stay behind, so the list must
// hold straight lines only.
void RotateLines(std::vector<PathElement>& list, int turns) {
    for (PathElement& e : list) {
        e.start = Quarter(e.start, turns);
        e.end = Quarter(e.end, turns);
    }
}

// Lead-in first, then the contour, then the lead-out back along the lead.
void AddLeads(std::vector<PathElement>& contour, const Point3& leadStart) {
    // The contour must not be empty and must be closed: the lead-out leaves from this same point,
    // where the last element has to end.
    const Point3 s = contour.front().start;
    PathElement in = TemplateLine(leadStart, s, kSegLeadIn);
    PathElement out = TemplateLine(s, leadStart, kSegLeadOut);
    contour.insert(contour.begin(), in);
    contour.push_back(out);
}

// The byte offset of the first "，" (CP936 A3 AC) that starts a character.
size_t FullWidthComma(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x81) continue;
        if (c == 0xA3 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xAC) return i;
        // Without this skip a trail byte A3 followed by a lead byte AC would be taken for a comma
        // in the middle of two other characters.
        ++i;  // trail byte of a double-byte character
    }
    return std::string::npos;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<PathElement> BuildLineList(const std::vector<std::string>& lines) {
    // An overlong list is refused before any line is read.
    if (lines.size() > static_cast<size_t>(kMaxTemplateCount)) return {};
    std::vector<PathElement> out;
    Point3 at{0, 0, 0};
    for (std::string entry : lines) {
        entry = Trim(entry);
        size_t comma = entry.find(',');
        size_t commaWidth = 1;
        const size_t wide = FullWidthComma(entry);
        // Whichever comma comes first separates the two numbers. The full-width one takes two
        // bytes, and commaWidth keeps its second byte out of the dy text.
        if (wide != std::string::npos && (comma == std::string::npos || wide < comma)) {
            comma = wide;
            commaWidth = 2;
        }
        // A space counts only when the entry has no comma, so "10, 5" is a move by (10, 5) and not
        // a length with an angle.
        const size_t space = entry.find(' ');
        if (comma != std::string::npos) {
            if (comma < 1) continue;
            const double dx = LeadingNumber(Trim(entry.substr(0, comma)));
            const double dy = LeadingNumber(Trim(entry.substr(comma + commaWidth)));
            // An out-of-range number drops the whole list, including lines already built, while an
            // entry that is merely too short or has no separator is skipped.
            if (!Within(dx) || !Within(dy)) return {};
            if (!(std::fabs(dx) > 0.001 || std::fabs(dy) > 0.001)) continue;
            out.push_back(TemplateLine(at, Add(at, dx, dy), kSegTemplate));
        } else if (space != std::string::npos && space >= 1) {
            const double l = LeadingNumber(entry.substr(0, space));
            const double deg = LeadingNumber(Trim(entry.substr(space + 1)));
            if (!Within(l) || !Within(deg)) return {};
            // Length and angle, measured counter-clockwise from +x: "10 90" from the origin ends
            // at (0, 10), apart from rounding in the cosine.
            const double a = deg * kPi / 180.0;
            if (!(l > 0.001)) continue;
            PathElement e = TemplateLine(at, Add(at, l * std::cos(a), l * std::sin(a)), kSegTemplate);
            // Keeps the length as typed instead of the one recomputed from rounded end points.
            e.length = l;
            out.push_back(e);
        } else {
            continue;
        }
        // Reached only after an element was added, since the other paths continue or return, so
        // back() is valid and a skipped entry leaves the position alone.
        at = out.back().end;
    }
    return out;
}

std::vector<PathElement> BuildCircleTemplate(double d, double lead, double angleDeg, bool outer) {
    // The angle does not go through Within; the negated condition refuses it when it is NaN, and
    // the upper bound refuses infinity.
    if (!Within(d) || !Within(lead) || !(d > 0.1 && lead >= 0 && angleDeg >= 0 && angleDeg < 360)) return {};
    const double r = d / 2;
    const double a = angleDeg * kPi / 180.0;
    PathElement c = ZeroElement();
    c.kind = kKindArc;
    c.centre = {0, 0, 0};
    c.radius = r;
    c.startAngle = a;
    // TemplateToDrawing recognises a full circle by comparing with exactly this value, so both
    // must use the same expression.
    c.sweep = 2 * kPi;
    c.start = c.end = {r * std::cos(a), r * std::sin(a), 0};
    c.length = kPi * d;
    c.moveFlags = 5;
    c.segmentKind = kSegPause;
    std::vector<PathElement> out{c};
    if (lead > 0) {
        // The lead runs along the radius at the start angle: with d = 10, lead = 2 and angle 0 it
        // starts at (7, 0) outside or (3, 0) inside and meets the circle at (5, 0).
        const double q = outer ? r + lead : r - lead;
        AddLeads(out, {q * std::cos(a), q * std::sin(a), 0});
        out.front().length = lead;
    }
    return out;
}

std::vector<PathElement> BuildRectTemplate(double b, double h, double lead, int p, bool outer) {
    if (!Within(b) || !Within(h) || !Within(lead) || !(b > 0.1 && h > 0.1) || p < 0 || p > 11) return {};
    const Point3 corners[4] = {{0, 0, 0}, {b, 0, 0}, {b, h, 0}, {0, h, 0}};
    // Where the contour starts: a corner, or the middle of the side that
    // leaves that corner; and where an outer lead comes from.
    struct Start {
        int corner;
        bool mid;
        int from;  // 0 below, 1 right, 2 above, 3 left
    };
    // Indexed by p, counter-clockwise from the lower left corner. A corner appears twice because
    // an outer lead can reach it from either adjoining side: p = 2 and p = 3 both start at (b, 0),
    // from below and from the right.
    static constexpr Start kStarts[12] = {{0, false, 0}, {0, true, 0},  {1, false, 0}, {1, false, 1},
                                          {1, true, 1},  {2, false, 1}, {2, false, 2}, {2, true, 2},
                                          {3, false, 2}, {3, false, 3}, {3, true, 3},  {0, false, 3}};
    const Start st = kStarts[p];
    std::vector<Point3> path;
    const Point3& c0 = corners[st.corner];
    const Point3& c1 = corners[(st.corner + 1) % 4];
    const Point3 s = st.mid ? Point3{(c0.x + c1.x) / 2, (c0.y + c1.y) / 2, 0} : c0;
    path.push_back(s);
    // A corner start gives five points and four sides. A middle start adds s again at the end,
    // which splits its side in two and gives five elements.
    for (int k = 1; k <= 4; ++k) path.push_back(corners[(st.corner + k) % 4]);
    if (st.mid) path.push_back(s);
    std::vector<PathElement> out;
    for (size_t i = 0; i + 1 < path.size(); ++i)
        out.push_back(TemplateLine(path[i], path[i + 1], i + 2 == path.size() ? uint8_t{kSegPause} : kSegTemplate));
    if (lead > 0) {
        bool has = true;
        Point3 from = s;
        if (outer) {
            static constexpr double kDir[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
            from = Add(s, kDir[st.from][0] * lead, kDir[st.from][1] * lead);
        } else if (p == 1) {
            from = Add(s, 0, lead);
        } else if (p == 4) {
            from = Add(s, -lead, 0);
        } else if (p == 7) {
            from = Add(s, 0, -lead);
        } else if (p == 10) {
            from = Add(s, lead, 0);
        } else {
            // An inner lead exists only for the four side middles; from a corner the bare contour
            // is returned.
            has = false;
        }
        if (has) AddLeads(out, from);
    }
    return out;
}

std::vector<PathElement> BuildPolygonTemplate(int n, double d, double lead, int q, int r, bool outer) {
    if (!Within(d) || !Within(lead) || !(d > 0.1) || n < 3 || n > 20 || q < 0 || q > 2 || r < 0 || r > 3) return {};
    // d is the diameter of the inscribed circle, so a square with d = 10 has sides of 10 and a
    // hexagon sides of about 5.77.
    const double s = d * std::tan(kPi / n);
    std::vector<Point3> corners{{0, 0, 0}};
    for (int k = 0; k < n; ++k) {
        const double a = k * 2 * kPi / n;
        corners.push_back(Add(corners.back(), s * std::cos(a), s * std::sin(a)));
    }
    corners.back() = corners.front();  // closes exactly
    std::vector<PathElement> sides;
    for (int k = 0; k < n; ++k) sides.push_back(TemplateLine(corners[k], corners[k + 1], kSegTemplate));
    std::vector<PathElement> out;
    if (q == 0) {
        out = sides;
        out.back().segmentKind = kSegPause;
    } else if (q == 1) {
        const Point3 mid{s / 2, 0, 0};
        out = sides;
        // The first side is cut at its middle: its second half opens the contour and its first
        // half closes it, so there are n + 1 elements.
        out.front() = TemplateLine(mid, corners[1], kSegTemplate);
        out.push_back(TemplateLine(corners[0], mid, kSegPause));
    } else {
        // Starts at the second corner by moving the first side to the end.
        out.assign(sides.begin() + 1, sides.end());
        out.push_back(sides.front());
        out.back().segmentKind = kSegPause;
    }
    if (lead > 0) {
        // Before the turn the first side lies along +x with the polygon above it, so minus y
        // points outward.
        const Point3 p = out.front().start;
        AddLeads(out, Add(p, 0, outer ? -lead : lead));
    }
    RotateLines(out, r);
    return out;
}

std::vector<PathElement> BuildSerpentine(double a, double b, int n, bool alongY) {
    if (!Within(a) || !Within(b) || a == 0 || b == 0 || n <= 0 || n >= 10000) return {};
    std::vector<PathElement> out;
    out.reserve(static_cast<size_t>(n) * 4);
    for (int j = 0; j < n; ++j) {
        // One period climbs 2 * b: out along a, up b, back, up b, ending where the next period
        // starts.
        const double y = 2 * j * b;
        const Point3 p[5] = {{0, y, 0}, {a, y, 0}, {a, y + b, 0}, {0, y + b, 0}, {0, y + 2 * b, 0}};
        for (int k = 0; k < 4; ++k) out.push_back(TemplateLine(p[k], p[k + 1], kSegTemplate));
    }
    // Drops the last riser, which leads nowhere. What remains is 4n - 1 elements ending at (0, (2n
    // - 1) * b); n >= 1 guarantees there is one to drop.
    out.pop_back();
    // A clockwise quarter turn sends (x, y) to (y, -x), so for positive a and b the strokes run
    // towards -y and the pattern advances along +x.
    if (alongY) RotateLines(out, -1);
    return out;
}

std::vector<PathElement> BuildTemplateShape(const TemplateValues& v) {
    switch (v.tab) {
        case 0: return BuildLineList(v.lineList);
        case 1: return BuildCircleTemplate(v.circleDia, v.circleLead, v.circleAngle, v.circleOuter != 0);
        case 2: return BuildRectTemplate(v.rectWidth, v.rectHeight, v.rectLead, v.rectLeadPos, v.rectOuter != 0);
        case 3:
            return BuildPolygonTemplate(v.polySides, v.polyDia, v.polyLead, v.polyLeadPoint, v.polyRotation,
                                        v.polyOuter != 0);
        case 4: return BuildSerpentine(v.serpA, v.serpB, v.serpN, v.serpAlongY != 0);
        default: return {};
    }
}

PathElement TemplateToDrawing(const PathElement& e) {
    PathElement d = ZeroElement();
    d.kind = e.kind;
    d.start = e.start;
    d.end = e.end;
    d.length = e.length;
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        d.radius = e.radius;
        d.centre = e.centre;
        d.startAngle = e.startAngle;
        d.sweep = e.sweep;
        // The start point moves to angle 0, so a template circle begun at 90 degrees loses that
        // start in the drawing.
        if (e.sweep == 2 * kPi) {
            d.kind = kKindCircle;
            d.startAngle = 0;
            d.start = d.end = {e.centre.x + e.radius, e.centre.y, 0};
        }
    }
    d.moveFlags = 0;
    d.pad2[0] = 0;
    d.sideBits = 0;
    d.sourceId = -2;
    // Lead and pause kinds are not carried over; each element becomes an ordinary contour element.
    d.segmentKind = kSegContour;
    return d;
}

}  // namespace sparvik
