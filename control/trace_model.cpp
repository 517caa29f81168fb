/*
 * Computes what a trace view shows of a wire path with two profiles: screen vertices, the wire's
 * position, texts, and one step of a simulated or real run. TraceSets pairs the top and bottom
 * profiles of a device, and the stepping code reads elements through it. StepTrace picks a
 * direction; the step brings the totals up to date, consumes the elements passed, splits the
 * current one and returns the pieces and marks in a TraceStepResult. Progress lives in
 * CDeviceInfo, totals and timer state in TraceRunState, so both must be kept from step to step.
 */
#include "control/trace_model.h"

#include "platform/codepage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "config/device_info.h"
#include "config/device_task.h"
#include "core/geometry.h"
#include "core/nc_format.h"

namespace sparvik {

namespace {

constexpr double kPi = std::numbers::pi;

bool Finite(double v) { return std::isfinite(v); }

// 0 when the length is not a number, so that a damaged element is consumed.
double LengthOf(const PathElement& e) { return Finite(e.length) && e.length > 0.0 ? e.length : 0.0; }

bool JumpSegment(const PathElement& e) { return e.segmentKind == kSegJump; }

// The step ends at a pause: a jump, pause or rapid element, or one that a
// jump or second rapid follows.
bool PausesAfter(const TraceSets& s, bool refTop, int m) {
    // Only the reference profile is looked at. A plain element followed by kSegRapid does not
    // pause, but one followed by kSegRapid2 does. The last element is judged by its own kind
    // alone.
    const PathElement& e = refTop ? s.Top(m) : s.Bottom(m);
    if (e.segmentKind == kSegJump || e.segmentKind == kSegPause || e.segmentKind == kSegRapid) return true;
    if (m + 1 < s.Count()) {
        const PathElement& n = refTop ? s.Top(m + 1) : s.Bottom(m + 1);
        return n.segmentKind == kSegJump || n.segmentKind == kSegRapid2;
    }
    return false;
}

}  // namespace

// ---- sets ----------------------------------------------------------------------------------

TraceSets TraceSets::Of(const CDeviceInfo& d) {
    // The set holds pointers into d, not copies, so it is valid as long as d is, and changes to
    // the elements show through at once.
    TraceSets s;
    s.top = &d.m_taskTop;
    // A bottom set that does not pair with the top one element by element
    // cannot be drawn beside it: the program is shown with one profile.
    s.bottom = d.m_taskBottom.m_arrElements.size() == d.m_taskTop.m_arrElements.size() ? &d.m_taskBottom : &d.m_taskTop;
    return s;
}

int TraceSets::Count() const {
    return top ? static_cast<int>(std::min<size_t>(top->m_arrElements.size(), 0x7FFFFFFF)) : 0;
}

bool IsTwoProfileProgram(const CEntityData& top) {
    const uint8_t t = top.CutMode();
    return t == 2 || t == 3 || (t == 1 && top.TaperTwoProfiles() != 0);
}

bool IsTraceJump(const PathElement& e) {
    return (e.segmentKind == kSegJump || e.segmentKind == kSegRapid) && (e.moveFlags == 7 || (e.moveFlags & 0x0F) == 1);
}

int LastDrawnIndex(const CEntityData& top) {
    for (int i = static_cast<int>(top.m_arrElements.size()) - 1; i >= 0; --i)
        if (top.m_arrElements[static_cast<size_t>(i)].kind <= 3) return i;
    return -1;
}

IntPoint TraceScreenPoint(const CEntityData& top, const Point3& p) {
    double x, y;
    ScreenPoint(top, p, x, y);
    return {TruncPixel(x), TruncPixel(y)};
}

namespace {

// Whether the element's picture can meet the rectangle (a generous box:
// an arc is taken as its whole circle).
bool MeetsRect(const CEntityData& top, const PathElement& e, const IntRect& r) {
    double x0, y0, x1, y1;
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        const double* m = top.m_matView;
        // The lengths of the first two matrix rows, added, bound how far one unit can reach on the
        // screen. With an identity matrix stretch is 2, so a radius of 5 gives a half width of 10:
        // too large, but not too small.
        const double stretch = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) +
                               std::sqrt(m[3] * m[3] + m[4] * m[4] + m[5] * m[5]);
        const double rad = std::abs(e.radius) * stretch + std::abs(e.end.z - e.start.z) * stretch;
        double cx, cy;
        ScreenPoint(top, e.centre, cx, cy);
        x0 = cx - rad, x1 = cx + rad, y0 = cy - rad, y1 = cy + rad;
    } else {
        double ax, ay, bx, by;
        ScreenPoint(top, e.start, ax, ay);
        ScreenPoint(top, e.end, bx, by);
        x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
    }
    if (!(Finite(x0) && Finite(x1) && Finite(y0) && Finite(y1))) return false;
    return x1 >= r.left && x0 <= r.right && y1 >= r.top && y0 <= r.bottom;
}

}  // namespace

// Fills the vertex lists from the end of the program to its start: entry 0 is the end of element
// n, the last drawn one, and the start of element i is entry n - i + 1, so a list has n + 2
// entries. The ruling lists hold points inside long elements and arcs; they are not aligned with
// the vertices, but entry k of one pairs with entry k of the other.
void BuildVertexLists(const CEntityData& top, const CEntityData& bottom, bool referenceTop, const IntRect& visible,
                      TraceVertexLists& out) {
    out.top.clear();
    out.bottom.clear();
    out.rulingTop.clear();
    out.rulingBottom.clear();
    const int n = LastDrawnIndex(top);
    if (n < 0 || bottom.m_arrElements.size() < top.m_arrElements.size()) return;
    // Limits the spacing along an element: a line of length 25 with R = 10 gives m = 3 and so two
    // points inside, at two thirds and one third.
    const double R = 10.0 * top.m_dScale;
    out.top.reserve(static_cast<size_t>(n) + 2);
    out.bottom.reserve(static_cast<size_t>(n) + 2);
    const auto& T = top.m_arrElements;
    const auto& B = bottom.m_arrElements;
    out.top.push_back(TraceScreenPoint(top, T[static_cast<size_t>(n)].end));
    out.bottom.push_back(TraceScreenPoint(top, B[static_cast<size_t>(n)].end));
    for (int i = n; i >= 0; --i) {
        const PathElement& t = T[static_cast<size_t>(i)];
        const PathElement& b = B[static_cast<size_t>(i)];
        // Such a record gets no vertex of its own, but repeats the last one so that the index rule
        // of the lists holds.
        if (t.kind >= 3) {
            out.top.push_back(out.top.back());
            out.bottom.push_back(out.bottom.back());
            continue;
        }
        out.top.push_back(TraceScreenPoint(top, t.start));
        out.bottom.push_back(TraceScreenPoint(top, b.start));
        if ((t.moveFlags & 0x0F) == 1) continue;
        const PathElement& e = referenceTop ? t : b;
        if (!(R > 0.0) || !Finite(R)) continue;
        const double len = LengthOf(e);
        double m = 0.0;
        // An arc gets at least one part per quarter turn even when it is short: a sweep of pi
        // gives 3. A straight element no longer than R keeps m = 0 and gets no points.
        if (e.kind == kKindArc)
            m = std::max(std::trunc(std::abs(Finite(e.sweep) ? e.sweep : 0.0) * 2.0 / kPi + 1.0), std::trunc(len / R + 1.0));
        else if (len > R)
            m = std::trunc(len / R + 1.0);
        if (!(m >= 2.0)) continue;
        if (!MeetsRect(top, t, visible) && !MeetsRect(top, b, visible)) continue;
        // Limited while still a double, as m may be too large for an int; k0 parts give k0 - 1
        // points, at most kMaxRulingPoints.
        const int k0 = static_cast<int>(std::min<double>(m, kMaxRulingPoints + 1.0));
        // Both profiles are divided into the same number of parts, whatever their lengths, so the
        // points stay paired.
        const double tStep = LengthOf(t) / k0, bStep = LengthOf(b) / k0;
        for (int k = k0 - 1; k >= 1; --k) {
            Point3 p{};
            // A point is pushed even when none can be computed, or the two ruling lists would
            // shift against each other.
            if (!PointAlongElement(k * tStep, t, p, true)) p = t.start;
            out.rulingTop.push_back(TraceScreenPoint(top, p));
        }
        for (int k = k0 - 1; k >= 1; --k) {
            Point3 p{};
            if (!PointAlongElement(k * bStep, b, p, true)) p = b.start;
            out.rulingBottom.push_back(TraceScreenPoint(top, p));
        }
    }
}

// ---- wire ------------------------------------------------------------------------------------

WirePoints ComputeWirePoints(const CDeviceInfo& d, int c, bool simulating) {
    // Gives the wire's bottom and top points in program units. When plain, X, Y and U, V are the
    // two positions themselves; when inclined, U and V are offsets over the guide distance H,
    // added to X and Y in proportion to height.
    const TraceSets s = TraceSets::Of(d);
    const CEntityData& T = *s.top;
    const CEntityData& B = *s.bottom;
    const bool mm = T.m_bUnitMM != 0;
    const double w = mm ? 0.001 : 1.0;
    const double X = d.m_nPosX, Y = d.m_nPosY, U = d.m_nPosU, V = d.m_nPosV;
    WirePoints wp;
    const double H = d.m_fGuideDistance, h = d.m_fGuideHeight;
    const double t = mm ? T.m_fThickness : T.m_fThickness * 0.001;
    // Without a guide distance or a thickness above 0 the wire cannot be
    // inclined: it is drawn as for a plain program.
    const bool plain = simulating || T.CutMode() == 0 || !(H > 0.0) || !(t > 0.0) || !Finite(h);
    if (plain) {
        wp.bottom = {X * w + B.m_ptOrigin.x, Y * w + B.m_ptOrigin.y, 0.0};
        wp.top = {U * w + T.m_ptOrigin.x, V * w + T.m_ptOrigin.y, 0.0};
    } else {
        double q = TaperLengthCorrection(d, mm ? 1 : 0);
        if (!Finite(q)) q = 0.0;
        // Similar triangles: with U = 10000, H = 200, h = 50 and t = 40 the bottom moves by 10000
        // * 50 / 200 = 2500 and the top by 10000 * 90 / 200 = 4500 counts, which is 2.5 and 4.5 in
        // a millimetre program.
        wp.bottom = {(X + U * h / H) * w + B.m_ptOrigin.x + q, (Y + V * h / H) * w + B.m_ptOrigin.y, 0.0};
        wp.top = {(X + U * (h + t) / H) * w + T.m_ptOrigin.x + q, (Y + V * (h + t) / H) * w + T.m_ptOrigin.y, 0.0};
    }
    // The height comes from the start of element c; with c outside the program both points stay at
    // z = 0.
    if (c >= 0 && c < s.Count()) {
        wp.bottom.z = s.Bottom(c).start.z;
        wp.top.z = s.Top(c).start.z;
    }
    return wp;
}

// The angle points back against the travel, so that ArrowPolygon can lay its tail behind the tip.
// On an arc, right of the centre and with a positive sweep, the forward travel is towards +y and
// the result is -pi/2.
double TravelDirectionAngle(const PathElement& e, const Point3& p, bool reverse) {
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        const double r = std::atan2(p.y - e.centre.y, p.x - e.centre.x);
        const bool plus = (!reverse && e.sweep <= 0.0) || (reverse && e.sweep > 0.0);
        return plus ? r + kPi / 2 : r - kPi / 2;
    }
    const double a = VectorAngle(e.end.y - e.start.y, e.end.x - e.start.x, GeomTolerance{});
    return reverse ? a : a + kPi;
}

// The tip is p itself; the barbs lie 30 degrees to each side and the notch straight behind. With L
// = 10 the barbs are 27 and the notch 10 away from the tip.
std::array<Point3, 4> ArrowPolygon(const PathElement& e, const Point3& p, bool reverse, double L) {
    const double a = TravelDirectionAngle(e, p, reverse);
    auto at = [&](double ang, double len) { return Point3{p.x + len * std::cos(ang), p.y + len * std::sin(ang), p.z}; };
    return {p, at(a - kPi / 6, 2.7 * L), at(a, L), at(a + kPi / 6, 2.7 * L)};
}

// X and Y come from the bottom profile, U and V from the top one, each relative to its own origin.
// In a millimetre program x = 12.5 with an origin of 2 gives 10500. An index outside the program
// leaves the coordinates as they are.
void SetCoordinatesFromElement(CDeviceInfo& d, int i, bool atStart) {
    const TraceSets s = TraceSets::Of(d);
    if (i < 0 || i >= s.Count()) return;
    const PathElement& b = s.Bottom(i);
    const PathElement& t = s.Top(i);
    const Point3& pb = atStart ? b.start : b.end;
    const Point3& pt = atStart ? t.start : t.end;
    const double k = s.top->m_bUnitMM ? 1000.0 : 1.0;
    auto toInt = [](double v) {
        if (!Finite(v)) return 0;
        return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
    };
    d.m_nPosX = toInt((pb.x - s.bottom->m_ptOrigin.x) * k);
    d.m_nPosY = toInt((pb.y - s.bottom->m_ptOrigin.y) * k);
    d.m_nPosU = toInt((pt.x - s.top->m_ptOrigin.x) * k);
    d.m_nPosV = toInt((pt.y - s.top->m_ptOrigin.y) * k);
}

// ---- texts -----------------------------------------------------------------------------------

namespace {
std::string Fixed3(int64_t micrometres) {
    std::string out;
    AppendFixed(out, static_cast<double>(micrometres) * 0.001, 3);
    return out;
}
}  // namespace

// Pads to 11 characters in both forms. From 9 characters on the value stands alone without its
// axis, which also keeps the unsigned subtraction from wrapping.
std::string OverlayLine(int64_t micrometres, char axis, bool offset) {
    const std::string v = Fixed3(micrometres);
    if (v.size() >= 9) return v;
    std::string prefix(1, axis);
    if (offset) {
        prefix += "' ";
        prefix.append(8 - v.size(), ' ');
    } else {
        prefix += ' ';
        prefix.append(9 - v.size(), ' ');
    }
    return prefix + v;
}

std::string OverlayAuxLine(int64_t micrometres, char axis) {
    const std::string v = Fixed3(micrometres);
    if (v.size() >= 9) return v;
    std::string prefix(1, axis);
    prefix += '"';
    prefix.append(9 - v.size(), ' ');
    return prefix + v;
}

// Has three forms: 90061 s gives 1:01:01 as days, hours and minutes, 4000 s gives 01:06 as hours
// and minutes, and 125 s gives 02:05s. showSeconds tells whether seconds are in the text and is
// left alone when there is no text.
std::optional<std::string> FormatRemainingTime(double seconds, bool& showSeconds) {
    if (!(seconds == seconds)) return std::nullopt;
    // A run that goes on past its estimate shows no time left, not 49,710 days.
    const double clamped = std::clamp(seconds, 0.0, 4294967295.0);
    const uint32_t s = static_cast<uint32_t>(clamped);
    const uint32_t days = s / 86400, hours = (s % 86400) / 3600, minutes = (s % 3600) / 60, secs = s % 60;
    char buf[48];
    if (days > 0) {
        std::snprintf(buf, sizeof buf, "%u:%02u:%02u", days, hours, minutes);
        showSeconds = false;
    } else if (hours == 0 && minutes < 10) {
        std::snprintf(buf, sizeof buf, "%02u:%02us", minutes, secs);
        showSeconds = true;
    } else {
        std::snprintf(buf, sizeof buf, "%02u:%02u", hours, minutes);
        showSeconds = false;
    }
    return std::string(buf);
}

int EfficiencyValue(float workpieceHeight, double speed, bool millimetres) {
    const double v = static_cast<double>(workpieceHeight) * speed * (millimetres ? 3600.0 : 3.6);
    if (!Finite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

std::optional<double> RemainingSeconds(const RemainingTimeInput& in) {
    if (!in.cutSpeedValid || !(in.cutSpeed > 0.0)) return std::nullopt;
    const double v = in.cutSpeed;
    const double vj = in.jumpSpeedValid && in.jumpSpeed > 0.0 ? in.jumpSpeed : v;
    const double x = in.distance, g = in.cutDone, h = in.jumpDone;
    double s;
    // A simulation takes one speed for the whole path. While cutting, the distance in the current
    // element belongs to the cutting length: total 1000, cutting 800, distance 20, cutDone 180 and
    // jumpDone 50 at speeds 2 and 10 give 300 + 15 = 315 s. While jumping, it is taken off the
    // jump length instead. With neither timer there is no estimate.
    if (in.simulating)
        s = (in.total - (x + g)) / v;
    else if (in.cutTimer)
        s = std::trunc((in.cutting - (x + g)) / v) + (in.total - in.cutting - h) / vj;
    else if (in.jumpTimer && in.jumpSpeedValid && in.jumpSpeed > 0.0)
        s = std::trunc((in.cutting - g) / v) + (in.total - in.cutting - h - x) / in.jumpSpeed;
    else
        return std::nullopt;
    if (!Finite(s)) return std::nullopt;
    return std::max(0.0, s);
}

// ---- code lines ----------------------------------------------------------------------------

CodeLineAnalysis AnalyzeCodeLine(std::string_view line) {
    // A line with a letter B is taken as a 3B line, cut after its closing L or R code and stripped
    // of blanks; other lines are shown unchanged. "N1 B1B2B3GXL1" gives shown "N1B1B2B3GXL1",
    // remaining "3" and jCount 3.
    CodeLineAnalysis a;
    if (Cp936Find(line, 'B') == std::string_view::npos) {
        a.shown = std::string(line);
        return a;
    }
    a.isThreeB = true;
    size_t limit = line.find(';');
    if (limit == std::string_view::npos) limit = line.find("//");
    if (limit == std::string_view::npos) limit = line.size();
    auto lastAtOrBefore = [&](char ch) -> size_t {
        const size_t p = Cp936RFind(line, ch, limit);
        return p != std::string_view::npos && p <= limit ? p : std::string_view::npos;
    };
    const size_t l = lastAtOrBefore('L');
    const size_t firstB = Cp936Find(line, 'B');
    std::string_view cut = line;
    // An L counts only after the first B; otherwise the last R is tried. Both cuts keep one
    // character after the letter, such as the 1 of L1. With neither letter the line stays whole.
    if (l == std::string_view::npos || firstB >= l) {
        const size_t r = lastAtOrBefore('R');
        if (r != std::string_view::npos) cut = line.substr(0, std::min(line.size(), r + 2));
    } else {
        cut = line.substr(0, std::min(line.size(), l + 2));
    }
    for (char ch : cut)
        if (ch != ' ' && ch != '\t') a.shown.push_back(ch);
    // Letters are searched as characters: a comment's GBK text holds them as trail bytes.
    const size_t b = Cp936RFind(a.shown, 'B'), g = Cp936RFind(a.shown, 'G');
    // A line whose count is not followed by its "G" has no count to show.
    if (b != std::string::npos && g != std::string::npos && g > b) {
        const std::string j = a.shown.substr(b + 1, g - b - 1);
        a.remaining = j;
        int v = 0;
        const auto res = std::from_chars(j.data(), j.data() + j.size(), v);
        // Text without leading digits, or a number too large for int, counts as 0, while remaining
        // keeps the text.
        a.jCount = res.ec == std::errc{} ? v : 0;
    }
    return a;
}

// Returns the offset where the matching line starts, or -1. With three lines a, b, a separated by
// CR LF, a search for a from 0 finds the last line at 6; from 6 it skips that line and finds the
// first at 0.
int FindLineBackward(std::string_view text, std::string_view line, int from) {
    if (text.empty()) return line.empty() ? 0 : -1;
    size_t end = from <= 0 || static_cast<size_t>(from) > text.size() ? text.size() : static_cast<size_t>(from);
    // The line that holds the start position is not a candidate unless the
    // search starts at the end.
    if (from <= 0) {
        const size_t cr = text.rfind('\r');
        const size_t start = cr == std::string_view::npos ? 0 : cr + 2;
        if (start <= text.size()) {
            std::string_view last = text.substr(std::min(start, text.size()));
            if (last == line) return static_cast<int>(std::min(start, text.size()));
        }
        if (cr == std::string_view::npos) return -1;
        // One past this CR, so that the loop finds the same CR first and tests the line before it.
        end = cr + 1;
    }
    while (end > 0) {
        const size_t cr = text.rfind('\r', end - 1);
        if (cr == std::string_view::npos) break;
        const size_t prev = cr == 0 ? std::string_view::npos : text.rfind('\r', cr - 1);
        const size_t start = prev == std::string_view::npos ? 0 : prev + 2;
        // Two CRs in a row put start behind cr; the test keeps the length from wrapping.
        if (start <= cr && text.substr(start, cr - start) == line) return static_cast<int>(start);
        end = cr;
    }
    return -1;
}

// ---- copy, menu and marks --------------------------------------------------------------------

std::string ComposeCopyText(bool twoProfiles, std::string_view firstWindow, std::string_view secondWindow) {
    if (!twoProfiles) return std::string(firstWindow);
    std::string s = "//顶面程序\r\n\r\n";
    s += firstWindow;
    s += "\r\n//底面面程序\r\n\r\n";
    s += secondWindow;
    return s;
}

// viewSimulating is kept apart from the device's own flag; either one blocks a start. Refresh also
// needs the low four bits of the run state to be 1, a detached trace and no read-back waiting.
TraceMenuState TraceMenuEnables(bool viewSimulating, const CDeviceInfo& d, bool readBackQueued) {
    TraceMenuState m;
    m.start = !(viewSimulating || d.m_bSimulating || d.m_nRunState != 0 || d.m_taskTop.m_arrElements.empty());
    if (viewSimulating) {
        m.refresh = false;
        m.cancel = true;
    } else {
        m.cancel = d.m_bSimulating != 0;
        m.refresh = !d.m_bSimulating && (d.m_nRunState & 0x0F) == 1 && d.m_bTraceDetached == 1 && !readBackQueued;
    }
    return m;
}

bool ClearThreadingMarks(CEntityData& top) {
    bool changed = false;
    for (PathElement& e : top.m_arrElements)
        if (e.sourceId == -10) {
            e.sourceId = 0;
            changed = true;
        }
    return changed;
}

// Gives the rest of an element from a point on it. On a half circle from angle 0 with sweep pi, a
// point at pi/2 gives a tail with start angle pi/2 and sweep pi/2. The tail's length is held to
// that of the element.
PathElement TailFrom(const PathElement& e, const Point3& point) {
    PathElement tail = e;
    tail.start = point;
    const double len = LengthOf(e);
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        double a = std::atan2(point.y - e.centre.y, point.x - e.centre.x);
        double covered = a - e.startAngle;
        // The part of the sweep before the point, in the sweep's direction.
        // fmod, not a loop: a damaged record's start angle may be 1e12.
        covered = std::fmod(covered, 2 * kPi);
        if (e.sweep >= 0.0) {
            // atan2 jumps at pi: from a start angle of 3 to a point at -3 the difference is -6,
            // and adding a turn gives 0.283. A negative sweep is handled the same way with the
            // signs turned.
            if (covered < 0.0) covered += 2 * kPi;
            covered = std::min(covered, e.sweep);
        } else {
            if (covered > 0.0) covered -= 2 * kPi;
            covered = std::max(covered, e.sweep);
        }
        if (!Finite(covered)) covered = 0.0;
        tail.startAngle = e.startAngle + covered;
        tail.sweep = e.sweep - covered;
        tail.length = std::abs(tail.sweep) * std::abs(e.radius);
    } else {
        tail.length = std::hypot(e.end.x - point.x, e.end.y - point.y);
    }
    if (!Finite(tail.length) || tail.length > len) tail.length = len;
    return tail;
}

// Computed from TailFrom, so that the sweeps of head and tail add up to the element's.
PathElement HeadTo(const PathElement& e, const Point3& point) {
    const PathElement tail = TailFrom(e, point);
    PathElement head = e;
    head.end = point;
    if (e.kind == kKindArc || e.kind == kKindCircle) head.sweep = e.sweep - tail.sweep;
    head.length = std::max(0.0, LengthOf(e) - LengthOf(tail));
    return head;
}

// ---- stepping --------------------------------------------------------------------------------

int SimulationStartElement(const CDeviceInfo& d) {
    // The device counts segments from 1, the elements from 0; -1 means an empty program.
    const int n = TraceSets::Of(d).Count();
    if (n == 0) return -1;
    return std::clamp(d.m_nRunStartSegment - 1, 0, n - 1);
}

// The sums are kept while start segment, end segment and element count stay the same, so calling
// this in each step is cheap. Elements that do not cut are skipped, and jumps add to the total
// only.
void UpdateRunTotals(const CDeviceInfo& d, TraceRunState& run) {
    const TraceSets s = TraceSets::Of(d);
    const int n = s.Count();
    if (run.totalsFor[0] == d.m_nRunStartSegment && run.totalsFor[1] == d.m_nRunEndSegment && run.totalsFor[2] == n) return;
    run.totalsFor[0] = d.m_nRunStartSegment;
    run.totalsFor[1] = d.m_nRunEndSegment;
    run.totalsFor[2] = n;
    run.totalLength = run.cuttingLength = 0.0;
    if (n == 0) return;
    // A forward run goes from its start segment to the end of the program. A reverse run covers
    // start down to end: segments 8 and 3 give elements 2 to 7.
    int a = std::clamp(d.m_nRunStartSegment - 1, 0, n - 1), b = n - 1;
    if (d.m_bRunReverse) {
        b = a;
        a = std::clamp(d.m_nRunEndSegment - 1, 0, n - 1);
        if (a > b) std::swap(a, b);
    }
    const bool refTop = d.m_bReferenceTop != 0;
    for (int i = a; i <= b; ++i) {
        const PathElement& e = refTop ? s.Top(i) : s.Bottom(i);
        if (!IsCuttingElement(e)) continue;
        run.totalLength += LengthOf(e);
        if (!JumpSegment(e)) run.cuttingLength += LengthOf(e);
    }
}

namespace {

// Cuts the element at a distance from its start; the piece from the start
// and the point.
void CutAt(const PathElement& e, double distance, PathElement& piece, Point3& point) {
    // The distance is clamped to the element first, so the piece is at most the whole of it. An
    // arc's sweep shrinks in proportion: sweep 2 and length 10 cut at 4 give 0.8.
    piece = e;
    point = e.start;
    const double len = LengthOf(e);
    distance = std::clamp(Finite(distance) ? distance : 0.0, 0.0, len);
    if (len <= 0.0) {
        piece.end = e.start;
        piece.sweep = 0.0;
        piece.length = 0.0;
        return;
    }
    if (distance >= len) {
        point = e.end;
        return;
    }
    if (!PointAlongElement(distance, e, point, true)) point = e.start;
    piece.end = point;
    piece.length = distance;
    if (e.kind == kKindArc || e.kind == kKindCircle) piece.sweep = e.sweep * (distance / len);
}

// Keeps one of two timers running: cutting, which includes every element of a simulation, or
// jumping. Nothing happens while the kind stays the same; on a change the old timer is killed, and
// the start tick and the length done so far are noted for the new period.
void Accounting(CDeviceInfo& d, TraceRunState& run, TraceTileClock& clock, const PathElement& e, bool sim, bool draw,
                double distance) {
    if (!JumpSegment(e) || sim) {
        if (!run.cutTimer) {
            clock.ArmTimer(14, 30000);
            if (draw) clock.ArmTimer(18, 5000);
            run.cutTimer = true;
            run.cutStartTick = clock.Now();
            run.cutMark = d.m_dCutDone + distance;
        }
        if (run.jumpTimer) {
            clock.KillTimer(15);
            run.jumpTimer = false;
            clock.CloseJumpPeriod();
        }
    } else {
        if (run.cutTimer) {
            clock.KillTimer(14);
            run.cutTimer = false;
        }
        if (!run.jumpTimer) {
            clock.ArmTimer(15, 30000);
            run.jumpTimer = true;
            run.jumpStartTick = clock.Now();
            run.jumpMark = d.m_dJumpDone + distance;
        }
    }
}

// Gives whole percents of the cutting length: 300 done plus 50 in the element, of 800, gives 43. A
// change is flagged when the number differs from the last one shown, or when the time text was
// changed.
void Percent(const CDeviceInfo& d, TraceRunState& run, TraceStepResult& r, double distance) {
    if (!run.cutTimer) return;
    // No percent from a program without cutting length.
    if (!(run.cuttingLength > 0.0)) return;
    double p = std::trunc((d.m_dCutDone + distance) * 100.0 / run.cuttingLength);
    p = std::clamp(Finite(p) ? p : 0.0, 0.0, 100.0);
    r.percent = static_cast<int>(p);
    if (r.percent != run.shownPercent || run.timeTextChanged) {
        run.shownPercent = r.percent;
        r.percentChanged = true;
        run.timeTextChanged = false;
    }
}

// Asks for the remaining time on each fifth step, provided that seconds are shown.
void Countdown(TraceRunState& run, TraceStepResult& r) {
    if (--run.countdown <= 0) {
        run.countdown = 5;
        if (run.showSeconds) r.showRemainingTime = true;
    }
}

// In a reverse step doneFrom is the higher index, as elements are added in the order they are
// passed.
void AddDone(TraceStepResult& r, int i) {
    if (r.doneFrom < 0) r.doneFrom = i;
    r.doneTo = i;
}

// A running machine passed a process-parameter record: it now cuts with
// those values. A controller of mode 4 takes the whole record; the others
// carry only the six bytes their status strip shows, at the same offsets.
void PassProcessRecord(CDeviceInfo& d, const PathElement& e) {
    if (e.kind != kKindParameters) return;
    if (d.m_nTransferMode == kTransferControllerB) {
        d.m_curProcessParams = e;
        return;
    }
    for (const size_t at : {58u, 59u, 60u, 61u, 73u, 76u}) d.m_curProcessParams.Bytes()[at] = e.Bytes()[at];
}

// A simulated wire inside an element: the device's X, Y, U, V follow the
// marker and the remaining count shrinks with the distance left.
void SimulatedWirePosition(CDeviceInfo& d, const TraceSets& s, const TraceRunState& run, TraceStepResult& r,
                           double rl, double dist) {
    // Writes the marker back as counts, the inverse of the scaling in ComputeWirePoints. With
    // length 10, distance 4 and jCount 5000 the remaining count is 6 * 5000 / 10 = 3000. In
    // reverse the distance is measured from the element's end, so the same formula fits.
    const double k = s.top->m_bUnitMM ? 1000.0 : 1.0;
    auto toInt = [](double v) { return Finite(v) ? static_cast<int32_t>(std::clamp(std::trunc(v), -2e9, 2e9)) : 0; };
    d.m_nPosX = toInt((r.markerPoints.bottom.x - s.bottom->m_ptOrigin.x) * k);
    d.m_nPosY = toInt((r.markerPoints.bottom.y - s.bottom->m_ptOrigin.y) * k);
    d.m_nPosU = toInt((r.markerPoints.top.x - s.top->m_ptOrigin.x) * k);
    d.m_nPosV = toInt((r.markerPoints.top.y - s.top->m_ptOrigin.y) * k);
    if (rl > 0.0) {
        const double left = std::trunc((rl - dist) * run.jCount / rl);
        r.remainingCount = Finite(left) ? static_cast<int>(std::clamp(left, -2e9, 2e9)) : 0;
    }
}

// The end of the last cutting element, as the coordinates after a finished run.
void EndCoordinates(CDeviceInfo& d, const TraceSets& s) {
    for (int i = s.Count() - 1; i >= 0; --i)
        if (IsCuttingElement(s.Top(i))) {
            SetCoordinatesFromElement(d, i, false);
            return;
        }
}

}  // namespace

// Makes one forward step. A simulation passes each element that fits into m_dElementDistance; a
// machine gives its element index in reported, and the elements before that are passed. The
// current element is then split at the wire. Accounting has to come before Percent, as it sets the
// cutTimer that Percent asks for.
TraceStepResult StepTraceForward(CDeviceInfo& d, int reported, TraceRunState& run, TraceTileClock& clock, bool draw) {
    TraceStepResult r;
    const TraceSets s = TraceSets::Of(d);
    const int n = s.Count();
    const bool refTop = d.m_bReferenceTop != 0;
    auto Ref = [&](int i) -> const PathElement& { return refTop ? s.Top(i) : s.Bottom(i); };
    auto Oth = [&](int i) -> const PathElement& { return refTop ? s.Bottom(i) : s.Top(i); };
    const bool sim = d.m_bSimulating != 0;
    if (n == 0) return r;
    // A position outside the program is a damaged report: nothing moves.
    if (!sim && (reported < 0 || reported > n)) return r;
    UpdateRunTotals(d, run);
    int c = d.m_nCurrentElement;
    double dist = Finite(d.m_dElementDistance) ? d.m_dElementDistance : 0.0;
    int M = std::max(c, 0);
    if (M > n) M = n;
    if (sim) {
        while (M < n && !IsCuttingElement(Ref(M))) ++M;
        // Lengths 4, 3 and 5 with a distance of 8: the first two are used up and 1 remains in the
        // third. With <=, an element reached exactly, or one of length 0, is passed too.
        while (M < n && LengthOf(Ref(M)) <= dist) {
            const PathElement& e = Ref(M);
            const double len = LengthOf(e);
            // A drawn simulation stops at a pause: the distance left over is dropped, the next
            // step starts with element M + 1, and the marker stands at the ends of element M.
            if (IsCuttingElement(e) && draw && PausesAfter(s, refTop, M)) {
                d.m_dCutDone += len;
                d.m_dElementDistance = 0.0;
                SetCoordinatesFromElement(d, M, false);
                d.m_nCurrentElement = M + 1;
                AddDone(r, M);
                r.locate = true;
                r.marker = true;
                r.markerElement = M;
                r.markerPoints = {s.Top(M).end, s.Bottom(M).end};
                r.paused = true;
                return r;
            }
            if (IsCuttingElement(e)) {
                AddDone(r, M);
                dist -= len;
                d.m_dCutDone += len;
            }
            ++M;
        }
        if (M != c && M < n) {
            c = M;
            r.locate = true;
        }
    } else {
        for (; M < reported && M < n; ++M) {
            const PathElement& e = Ref(M);
            if (IsCuttingElement(e)) {
                AddDone(r, M);
                (JumpSegment(e) ? d.m_dJumpDone : d.m_dCutDone) += LengthOf(e);
            } else {
                PassProcessRecord(d, e);
            }
        }
        if (reported != c && M < n) {
            c = reported;
            r.locate = true;
        }
    }
    d.m_nCurrentElement = c;
    d.m_dElementDistance = dist;
    if (sim && M >= n) {
        EndCoordinates(d, s);
        d.m_nRemainingCount = 0;
        r.remainingCount = 0;
    }
    // A machine on a record that does not cut, or past the end, has no piece to show; only a
    // simulation reports itself finished here.
    if (M >= n || (!sim && !IsCuttingElement(Ref(M)))) {
        if (sim) {
            r.finished = true;
            d.m_nCurrentElement = n;
        }
        return r;
    }
    const PathElement& e = Ref(M);
    if (dist > 0.0) {
        if (sim) {
            const double rl = LengthOf(e);
            // The other profile is travelled in proportion, so both ends of the wire finish the
            // element together: lengths 10 and 12 with a distance of 5 give 6 on the other one.
            const double ratio = rl > 0.0 ? LengthOf(Oth(M)) / rl : 0.0;
            PathElement refPiece{}, othPiece{};
            Point3 refPt{}, othPt{};
            CutAt(e, dist, refPiece, refPt);
            CutAt(Oth(M), dist * ratio, othPiece, othPt);
            d.m_dElementDistance = dist = std::min(dist, rl);
            r.topPiece = refTop ? refPiece : othPiece;
            r.bottomPiece = refTop ? othPiece : refPiece;
            r.markerPoints = {r.topPiece.end, r.bottomPiece.end};
            SimulatedWirePosition(d, s, run, r, rl, dist);
        } else {
            // On a machine the split point comes from the device's coordinates, not from the
            // distance.
            r.markerPoints = ComputeWirePoints(d, M, false);
            r.topPiece = HeadTo(s.Top(M), r.markerPoints.top);
            r.bottomPiece = HeadTo(s.Bottom(M), r.markerPoints.bottom);
        }
        r.piece = true;
        Accounting(d, run, clock, e, sim, draw, dist);
        r.marker = true;
        r.markerElement = M;
        r.markerReverse = false;
        Percent(d, run, r, dist);
    } else if (sim) {
        SetCoordinatesFromElement(d, M, true);
    }
    Countdown(run, r);
    return r;
}

// Mirrors StepTraceForward: elements are passed with falling index, and the distance is measured
// from an element's end towards its start. There is no stop at pauses.
TraceStepResult StepTraceReverse(CDeviceInfo& d, int reported, TraceRunState& run, TraceTileClock& clock, bool draw) {
    TraceStepResult r;
    const TraceSets s = TraceSets::Of(d);
    const int n = s.Count();
    const bool refTop = d.m_bReferenceTop != 0;
    auto Ref = [&](int i) -> const PathElement& { return refTop ? s.Top(i) : s.Bottom(i); };
    auto Oth = [&](int i) -> const PathElement& { return refTop ? s.Bottom(i) : s.Top(i); };
    const bool sim = d.m_bSimulating != 0;
    if (n == 0) return r;
    // Here -1 means that element 0 has been passed, and n is not a valid position.
    if (!sim && (reported < -1 || reported >= n)) return r;
    UpdateRunTotals(d, run);
    const int last = std::clamp(d.m_nRunEndSegment - 1, 0, n - 1);
    int c = d.m_nCurrentElement;
    double dist = Finite(d.m_dElementDistance) ? d.m_dElementDistance : 0.0;
    // A position outside the program, such as the -1 left by a finished run, starts again at the
    // last element.
    int M = c < 0 || c >= n ? n - 1 : c;
    if (sim) {
        while (M >= last && !IsCuttingElement(Ref(M))) --M;
        while (M >= last && LengthOf(Ref(M)) <= dist) {
            const PathElement& e = Ref(M);
            if (IsCuttingElement(e)) {
                AddDone(r, M);
                dist -= LengthOf(e);
                d.m_dCutDone += LengthOf(e);
            }
            --M;
        }
        if (M != c && M >= last) {
            c = M;
            r.locate = true;
        }
    } else {
        for (; M > reported && M >= 0; --M) {
            const PathElement& e = Ref(M);
            if (IsCuttingElement(e)) {
                AddDone(r, M);
                (JumpSegment(e) ? d.m_dJumpDone : d.m_dCutDone) += LengthOf(e);
            } else {
                PassProcessRecord(d, e);
            }
        }
        if (reported != c && M >= 0) {
            c = reported;
            r.locate = true;
        }
    }
    d.m_nCurrentElement = c;
    d.m_dElementDistance = dist;
    if (M < last || M < 0) {
        if (sim) {
            // The run ends at the start of its lowest element; records of kind above 3 are passed
            // over on the way to it.
            int k = last;
            while (k + 1 < n && s.Top(k).kind > 3) ++k;
            SetCoordinatesFromElement(d, k, true);
            d.m_nRemainingCount = 0;
            r.remainingCount = 0;
            r.finished = true;
            d.m_nCurrentElement = -1;
        }
        return r;
    }
    if (!sim && !IsCuttingElement(Ref(M))) return r;
    const PathElement& e = Ref(M);
    if (dist > 0.0) {
        const double rl = LengthOf(e);
        if (sim) {
            const double ratio = rl > 0.0 ? LengthOf(Oth(M)) / rl : 0.0;
            dist = std::min(dist, rl);
            d.m_dElementDistance = dist;
            PathElement refHead{}, othHead{};
            Point3 refPt{}, othPt{};
            // Length 10 and distance 3: the cut lies 7 from the start, and TailFrom keeps the 3
            // units already travelled.
            CutAt(e, rl - dist, refHead, refPt);
            CutAt(Oth(M), ratio * (rl - dist), othHead, othPt);
            const PathElement refTail = TailFrom(e, refPt), othTail = TailFrom(Oth(M), othPt);
            r.topPiece = refTop ? refTail : othTail;
            r.bottomPiece = refTop ? othTail : refTail;
            r.markerPoints = {r.topPiece.start, r.bottomPiece.start};
            SimulatedWirePosition(d, s, run, r, rl, dist);
        } else {
            r.markerPoints = ComputeWirePoints(d, M, false);
            r.topPiece = TailFrom(s.Top(M), r.markerPoints.top);
            r.bottomPiece = TailFrom(s.Bottom(M), r.markerPoints.bottom);
        }
        r.piece = true;
        Accounting(d, run, clock, e, sim, draw, dist);
        r.marker = true;
        r.markerElement = M;
        r.markerReverse = true;
        Percent(d, run, r, dist);
    } else if (sim) {
        SetCoordinatesFromElement(d, M, true);
    }
    Countdown(run, r);
    return r;
}

TraceStepResult StepTrace(CDeviceInfo& d, int reported, TraceRunState& run, TraceTileClock& clock, bool draw) {
    return d.m_bRunReverse ? StepTraceReverse(d, reported, run, clock, draw)
                           : StepTraceForward(d, reported, run, clock, draw);
}

}  // namespace sparvik
