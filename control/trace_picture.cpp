/*
 * Draws the device trace through a Painter: the full picture, the increments of a running cut, and
 * the marker and read-out on top. DrawTracePicture queues straight lines in a LineRun while
 * PenCache flushes that queue before each pen change, so queued lines come out in the pen they
 * were meant for. DrawProfile picks pens and splits the current element, and DrawPiece projects,
 * culls and emits each piece. Both profiles are projected through the top set's view, bottom first
 * so that the top lies over it. DrawTraceStep uses DrawPiece without a queue and sets its pens
 * directly.
 */
#include "control/trace_picture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "config/device_info.h"
#include "core/draw_elements.h"
#include "platform/codepage.h"

namespace sparvik {

using namespace trace_pens;

namespace {

// Sets the pen only when it changes: a picture of 200,000 elements would
// otherwise build a pen for each.
// The lines of a whole picture sent to the painter in runs: the same moves
// and lines in the same order, which a surface may draw at once.
class LineRun {
public:
    explicit LineRun(Painter& p) : m_p(p) {}
    // Whatever is still queued goes out on destruction, so the painter must outlive the run.
    ~LineRun() { Flush(); }
    void Line(IntPoint a, IntPoint z) {
        m_steps.push_back({a.x, a.y, false});
        m_steps.push_back({z.x, z.y, true});
        // The size is tested after both steps are in, so a batch never ends between a move and its
        // line; 8192 steps are 4096 lines.
        if (m_steps.size() >= 8192) Flush();
    }
    void Flush() {
        if (m_steps.empty()) return;
        m_p.Run(m_steps.data(), m_steps.size());
        m_steps.clear();
    }

private:
    Painter& m_p;
    std::vector<PenStep> m_steps;
};

// Remembers the last pen set through it and skips repeats. A pen set on the painter directly is
// unknown to it, so while a cache is in use pen changes should go through it.
class PenCache {
public:
    explicit PenCache(Painter& p, LineRun* run = nullptr) : m_p(p), m_run(run) {}
    void Set(Colour c, int width, PenStyle style) {
        if (m_valid && c == m_c && width == m_w && style == m_s) return;
        // Queued lines were meant for the old pen, so they must reach the painter before the new
        // one is set.
        if (m_run) m_run->Flush();
        m_p.SetPen(c, width, style);
        m_valid = true, m_c = c, m_w = width, m_s = style;
    }
    void Forget() { m_valid = false; }

private:
    Painter& m_p;
    LineRun* m_run;
    // False until the first Set, so the initial field values never count as a pen the painter
    // already has.
    bool m_valid = false;
    Colour m_c = 0;
    int m_w = 0;
    PenStyle m_s = PenStyle::Solid;
};

bool IsArc(const PathElement& e) { return e.kind == kKindArc || e.kind == kKindCircle; }

// One element through the top set's view; arcs through the element drawer.
// What cannot be seen is left out: a fitted 200,000-element program puts
// most elements inside one pixel, and a zoomed one puts most off the window.
// With a run, the piece's line goes into it; an arc sends the run first.
void DrawPiece(Painter& p, EntityDrawer& drawer, const CEntityData& top, const PathElement& e,
               LineRun* run = nullptr) {
    if (e.kind >= 3 && e.kind != kKindCircle) return;
    const IntRect b = p.Bounds();
    const IntPoint a = TraceScreenPoint(top, e.start), z = TraceScreenPoint(top, e.end);
    // Arcs are culled by a bounding circle about the centre, because both ends may lie outside the
    // window while the arc bulges into it.
    if (IsArc(e)) {
        double cx, cy;
        ScreenPoint(top, e.centre, cx, cy);
        const double* m = top.m_matView;
        // The larger absolute row sum of the view's first two rows bounds how far a unit offset
        // can move a point on screen. With rows (0.5, 0.5, 0) and (0, 0, 1) it is 1, so radius 10
        // and a height change of 2 give r = 10 + 2 + 2 = 14.
        const double stretch = std::max(std::abs(m[0]) + std::abs(m[1]) + std::abs(m[2]),
                                        std::abs(m[3]) + std::abs(m[4]) + std::abs(m[5]));
        const double r = std::abs(e.radius) * stretch + std::abs(e.end.z - e.start.z) * stretch + 2.0;
        // Written as a negated conjunction so that a NaN centre or radius fails the test and the
        // arc is skipped.
        if (!(cx + r >= b.left && cx - r <= b.right && cy + r >= b.top && cy - r <= b.bottom)) return;
        // r includes the 2 pixel margin, so a real arc is drawn when its estimated extent exceeds
        // one pixel. Smaller ones fall through to the straight line code below.
        if (r > 3.0) {
            // The drawer paints at once, so the queued lines go first to keep the painting order.
            if (run) run->Flush();
            drawer.MoveToPoint(e.start);
            drawer.DrawArc(e);
            return;
        }
        // An arc of a pixel or two is its chord.
    }
    // Elements with a stored length of zero and arcs are not dropped here; they are still sent as
    // a line from a point to itself.
    if (a == z && !IsArc(e) && e.length > 0.0) {
        // A line inside one pixel: the neighbours' ends cover it.
        return;
    }
    // Dropped when both ends lie beyond the same side. A line with its ends beyond different sides
    // may cross the window and is kept.
    if ((a.x < b.left && z.x < b.left) || (a.x > b.right && z.x > b.right) || (a.y < b.top && z.y < b.top) ||
        (a.y > b.bottom && z.y > b.bottom))
        return;
    if (run) {
        run->Line(a, z);
        return;
    }
    p.MoveTo(a.x, a.y);
    p.LineTo(z.x, z.y);
}

// The screen box of a dot of radius r about a point.
IntRect Dot(IntPoint c, int r) { return {c.x - r, c.y - r, c.x + r + 1, c.y + r + 1}; }

// Tells whether element i lies behind the current one in the direction of travel. With current
// element 5, a forward run has 0 to 4 cut and a reverse run has 6 and up. The current element
// itself is not counted, as DrawProfile splits it. A detached trace shows nothing cut, even when
// finished.
bool Cut(const CDeviceInfo& d, int i, bool finished) {
    if (d.m_bTraceDetached) return false;
    if (finished) return true;
    return d.m_bRunReverse ? i > d.m_nCurrentElement : i < d.m_nCurrentElement;
}

struct ProfilePens {
    Colour uncut, cut;
    int width;
};

// One profile: each element with its pen; the current element split at the
// wire while the device runs. Collects the jump dots when asked.
void DrawProfile(Painter& p, PenCache& pens, LineRun& run, EntityDrawer& drawer, CDeviceInfo& d,
                 const CEntityData& set, int n, ProfilePens pp, bool isTop, std::vector<IntPoint>* jumpDots,
                 bool finished) {
    const CEntityData& top = d.m_taskTop;
    const bool running = (d.m_nRunState & 0x0F) == 1 || d.m_bSimulating;
    const int c = d.m_nCurrentElement;
    // The set may hold fewer elements than the top set's last drawn index suggests, so the count
    // is capped by its own size.
    const int count = std::min(n + 1, static_cast<int>(set.m_arrElements.size()));
    const bool reverse = d.m_bRunReverse != 0;
    for (int k = 0; k < count; ++k) {
        // Elements are walked against the direction of travel, so the cut ones are painted last
        // and cover uncut ones where they overlap. With four elements a forward run paints 3, 2,
        // 1, 0 and a reverse run 0, 1, 2, 3.
        const int i = reverse ? k : count - 1 - k;
        const PathElement& e = set.m_arrElements[static_cast<size_t>(i)];
        if (e.kind >= 3 && e.kind != kKindCircle) continue;
        const bool jump = IsTraceJump(e);
        const Colour uncut = jump ? kJump : pp.uncut;
        const PenStyle uncutStyle = jump ? PenStyle::Dash : PenStyle::Solid;
        const int uncutWidth = jump ? 1 : pp.width;
        // A jump the wire went over stays a jump: thin and dashed.
        const int cutWidth = jump ? 1 : pp.width;
        const PenStyle cutStyle = jump ? PenStyle::Dash : PenStyle::Solid;
        if (i == c && !d.m_bTraceDetached && running) {
            const WirePoints w = ComputeWirePoints(d, c, d.m_bSimulating != 0);
            const Point3 at = isTop ? w.top : w.bottom;
            // The part behind the wire in the direction of travel is cut.
            const PathElement head = HeadTo(e, at), tail = TailFrom(e, at);
            // Head and tail follow program order, not travel. In a reverse run the wire comes from
            // the element's end, so the tail is the part already cut.
            const PathElement& done = reverse ? tail : head;
            const PathElement& rest = reverse ? head : tail;
            pens.Set(uncut, uncutWidth, uncutStyle);
            // The rest is painted before the done part, so the cut colour wins where they meet at
            // the wire.
            DrawPiece(p, drawer, top, rest, &run);
            pens.Set(pp.cut, cutWidth, cutStyle);
            DrawPiece(p, drawer, top, done, &run);
        } else if (Cut(d, i, finished && !running)) {
            pens.Set(pp.cut, cutWidth, cutStyle);
            DrawPiece(p, drawer, top, e, &run);
        } else {
            pens.Set(uncut, uncutWidth, uncutStyle);
            DrawPiece(p, drawer, top, e, &run);
        }
        if (jumpDots) {
            // A kSegJump element gets a dot at both ends, kSegPause and kSegRapid at the end, and
            // kSegRapid2 at the start.
            if (e.segmentKind == kSegJump || e.segmentKind == kSegPause || e.segmentKind == kSegRapid)
                jumpDots->push_back(TraceScreenPoint(top, e.end));
            if (e.segmentKind == kSegJump || e.segmentKind == kSegRapid2)
                jumpDots->push_back(TraceScreenPoint(top, e.start));
        }
    }
}

}  // namespace

// Finds the points where the machining range begins and ends in the direction of travel. Returns
// false, with both outputs untouched, when the top set has nothing drawn.
bool RangeEndPoints(const CDeviceInfo& d, Point3& start, Point3& end) {
    const auto& T = d.m_taskTop.m_arrElements;
    const int n = LastDrawnIndex(d.m_taskTop);
    if (n < 0) return false;
    auto el = [&](int i) -> const PathElement& { return T[static_cast<size_t>(std::clamp(i, 0, n))]; };
    // Segment numbers count from 1 and indices from 0. Clamping turns segment 0 into index 0 and a
    // segment past the last drawn one into n.
    int s = std::clamp(d.m_nRunStartSegment - 1, 0, n), e = std::clamp(d.m_nRunEndSegment - 1, 0, n);
    if (!d.m_bRunReverse) {
        while (s < n && el(s).kind > 3) ++s;
        while (e > 0 && el(e).kind > 3) --e;
        start = el(s).start;
        end = el(e).end;
    } else {
        while (s > 0 && el(s).kind > 3) --s;
        // The walk down found no usable element, not even at index 0, so the start is taken from
        // element 1.
        if (s == 0 && el(0).kind > 3 && n >= 1) s = 1;
        while (e < n && el(e).kind > 3) ++e;
        // A reverse run enters an element at its end and leaves it at its start, so the two points
        // swap roles.
        start = el(s).end;
        end = el(e).start;
    }
    return true;
}

void DrawTracePicture(Painter& p, CDeviceInfo& d, const IntRect& client, Colour background, bool finished) {
    p.FillRect(client, background);
    CEntityData& top = d.m_taskTop;
    const TraceSets sets = TraceSets::Of(d);
    if (sets.Empty()) return;
    const int n = LastDrawnIndex(top);
    if (n < 0) return;
    LineRun run(p);
    PenCache pens(p, &run);
    EntityDrawer drawer(p, top);

    TraceVertexLists v;
    BuildVertexLists(top, *sets.bottom, d.m_bReferenceTop != 0, client, v);
    pens.Set(kRuling, 1, PenStyle::Solid);
    for (size_t j = 0; j < v.top.size() && j < v.bottom.size(); ++j) {
        // A pair that projects to one pixel, as when looking straight along the ruling, has
        // nothing to draw.
        if (v.top[j] == v.bottom[j]) continue;
        run.Line(v.bottom[j], v.top[j]);
    }
    for (size_t j = 0; j < v.rulingTop.size() && j < v.rulingBottom.size(); ++j) {
        if (v.rulingTop[j] == v.rulingBottom[j]) continue;
        run.Line(v.rulingBottom[j], v.rulingTop[j]);
    }

    DrawProfile(p, pens, run, drawer, d, *sets.bottom, n, {kBottomUncut, kBottomCut, 1}, false, nullptr, finished);
    std::vector<IntPoint> jumpDots;
    DrawProfile(p, pens, run, drawer, d, top, n, {kTopUncut, kTopCut, 2}, true, &jumpDots, finished);
    // Text and dots go straight to the painter, so the queued lines must be out before them or
    // they would be painted over.
    run.Flush();

    // Holes that automatic threading left uncut, numbered in program order.
    int hole = 0;
    const std::string face = Cp936(u8"黑体");
    for (int i = 0; i <= n; ++i) {
        const PathElement& e = top.m_arrElements[static_cast<size_t>(i)];
        if (e.sourceId != -10) continue;
        const IntPoint at = TraceScreenPoint(top, e.start);
        p.DrawTextAt(at.x, at.y, std::to_string(++hole), face, 20, 0, 900, kHoleText);
    }

    pens.Set(kJumpDot, 1, PenStyle::Solid);
    p.SetBrush(kJumpDot);
    for (const IntPoint& j : jumpDots) p.Ellipse(Dot(j, 2));
    if (d.m_nBlockStop != -1) {
        // -1 means no block stop; other negative values carry the segment as its bitwise
        // complement. Both 3 and -4 give segment 3, which is index 2, while 0 gives index -1 and
        // no mark.
        const int seg = d.m_nBlockStop >= 0 ? d.m_nBlockStop : ~d.m_nBlockStop;
        const int i = seg - 1;
        if (i >= 0 && i < static_cast<int>(top.m_arrElements.size())) {
            const PathElement& e = top.m_arrElements[static_cast<size_t>(i)];
            pens.Set(kStopPen, 2, PenStyle::Solid);
            p.SetBrush(kStopBrush);
            p.Ellipse(Dot(TraceScreenPoint(top, d.m_bRunReverse ? e.end : e.start), 4));
        }
    }
    Point3 s{}, e{};
    if (RangeEndPoints(d, s, e)) {
        const IntPoint ps = TraceScreenPoint(top, s), pe = TraceScreenPoint(top, e);
        pens.Set(kStart, 1, PenStyle::Solid);
        p.SetBrush(kStart);
        p.Ellipse(Dot(ps, 2));
        // When both points share a pixel the end dot is left out, as it would hide the start dot.
        if (!(pe == ps)) {
            pens.Set(kEnd, 1, PenStyle::Solid);
            p.SetBrush(kEnd);
            p.Ellipse(Dot(pe, 2));
        }
    }
}

void DrawTraceStep(Painter& p, CDeviceInfo& d, const TraceStepResult& step) {
    const TraceSets sets = TraceSets::Of(d);
    const int n = sets.Count();
    CEntityData& top = d.m_taskTop;
    EntityDrawer drawer(p, top);
    // Jumps keep their dashes, as the whole picture draws them.
    auto pen = [&](Colour c, int width, const PathElement& e) {
        const bool jump = IsTraceJump(e);
        p.SetPen(c, jump ? 1 : width, jump ? PenStyle::Dash : PenStyle::Solid);
    };
    if (step.doneFrom >= 0) {
        // The range may be given in either order: 7 to 4 becomes 4 to 7. The inner max keeps the
        // clamp bounds ordered when the sets are empty, and the i < n tests then keep both loops
        // from running.
        const int a = std::clamp(std::min(step.doneFrom, step.doneTo), 0, std::max(n - 1, 0));
        const int b = std::clamp(std::max(step.doneFrom, step.doneTo), 0, std::max(n - 1, 0));
        // A long catch-up draws everything cut: bottom first, then the top over it.
        for (int i = a; i <= b && i < n; ++i)
            if (IsCuttingElement(sets.Bottom(i))) {
                pen(kBottomCut, 1, sets.Bottom(i));
                DrawPiece(p, drawer, top, sets.Bottom(i));
            }
        for (int i = a; i <= b && i < n; ++i)
            if (IsCuttingElement(sets.Top(i))) {
                pen(kTopCut, 2, sets.Top(i));
                DrawPiece(p, drawer, top, sets.Top(i));
            }
    }
    if (step.piece) {
        // The piece the wire ran of the element under way: a jump (run with
        // the HF off) is drawn as a jump.
        pen(kBottomCut, 1, step.bottomPiece);
        DrawPiece(p, drawer, top, step.bottomPiece);
        pen(kTopCut, 2, step.topPiece);
        DrawPiece(p, drawer, top, step.topPiece);
    }
}

namespace {

// Paints one arrowhead at a wire point and returns the box of its corners. The first corner of the
// polygon is handed back as the tip, where the wire line is attached.
IntRect ArrowHead(Painter& p, const CEntityData& top, const PathElement& e, const Point3& at, bool reverse,
                  IntPoint& tip) {
    const auto poly = ArrowPolygon(e, at, reverse, 10.0 * top.m_dScale);
    IntPoint pts[4];
    // Starts inside out, so the first corner sets all four sides.
    IntRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int k = 0; k < 4; ++k) {
        pts[k] = TraceScreenPoint(top, poly[static_cast<size_t>(k)]);
        box.left = std::min(box.left, pts[k].x);
        box.top = std::min(box.top, pts[k].y);
        box.right = std::max(box.right, pts[k].x);
        box.bottom = std::max(box.bottom, pts[k].y);
    }
    p.SetPen(kArrow, 2, PenStyle::Solid);
    p.SetBrush(kArrow);
    p.Polygon(pts, 4);
    tip = pts[0];
    return box;
}

IntRect Union(const IntRect& a, const IntRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

IntRect DrawWireMarker(Painter& p, CDeviceInfo& d, int element, const WirePoints& w, bool reverse, IntPoint* topTip) {
    const TraceSets sets = TraceSets::Of(d);
    // An element outside the sets paints nothing, returns an empty area and leaves topTip as it
    // was.
    if (element < 0 || element >= sets.Count()) return {};
    const CEntityData& top = d.m_taskTop;
    IntPoint tipTop{}, tipBottom{};
    const IntRect r1 = ArrowHead(p, top, sets.Top(element), w.top, reverse, tipTop);
    IntRect r2;
    // With a cut mode below 1 no second arrowhead is painted. The bottom tip is the projected wire
    // point, and the top box shifted by the tips' vertical distance stands for the lower one: tips
    // at y 100 and 140 shift it by 40.
    if (top.CutMode() >= 1) {
        r2 = ArrowHead(p, top, sets.Bottom(element), w.bottom, reverse, tipBottom);
    } else {
        tipBottom = TraceScreenPoint(top, w.bottom);
        const int dy = tipBottom.y - tipTop.y;
        r2 = {r1.left, r1.top + dy, r1.right, r1.bottom + dy};
    }
    p.SetPen(kWire, 1, PenStyle::Solid);
    p.MoveTo(tipBottom.x, tipBottom.y);
    p.LineTo(tipTop.x, tipTop.y);
    if (topTip) *topTip = tipTop;
    IntRect u = Union(r1, r2);
    // The wire line may run outside both arrow boxes, so the box of its two ends is added.
    u = Union(u, {std::min(tipTop.x, tipBottom.x), std::min(tipTop.y, tipBottom.y), std::max(tipTop.x, tipBottom.x),
                  std::max(tipTop.y, tipBottom.y)});
    // The boxes hold corner coordinates without the pen's thickness; the margin takes that in.
    return {u.left - 5, u.top - 5, u.right + 5, u.bottom + 5};
}

// Must match the layout in DrawCoordinateOverlay, which repeats the formulas for x and y. For a
// drawing area of 800 by 480 the result is {200, 80, 650, 420}.
IntRect CoordinateOverlayArea(const IntRect& draw) {
    const int w = draw.Width(), h = draw.Height();
    const int x = w / 2 - 10 * h / 24, y = h / 6;
    return {x, y, x + 11 * h / 12 + 10, y + 4 * h / 6 + 20};
}

void DrawCoordinateOverlay(Painter& p, const CDeviceInfo& d, uint8_t mode, const IntRect& draw) {
    if (mode == 0) return;
    const int w = draw.Width(), h = draw.Height();
    const int x = w / 2 - 10 * h / 24, y = h / 6;
    const std::string face = Cp936(u8"黑体");
    const bool offset = mode != 1;
    // Widened to 64 bits before the offset is added, so two large 32-bit values cannot wrap. Mode
    // 1 shows the plain position; other nonzero modes add the offsets.
    const int64_t X = offset ? int64_t{d.m_nPosX} + d.m_nAuxOffsets[0] : d.m_nPosX;
    const int64_t Y = offset ? int64_t{d.m_nPosY} + d.m_nAuxOffsets[1] : d.m_nPosY;
    const Colour cyan = Rgb(0, 255, 255), yellow = Rgb(255, 255, 0);
    p.DrawTextAt(x, y, OverlayLine(X, 'X', offset), face, h / 6, h / 12, 900, cyan);
    p.DrawTextAt(x, 2 * y, OverlayLine(Y, 'Y', offset), face, h / 6, h / 12, 900, cyan);
    // The lower pair sits 20 pixels further down. At height 480 the four rows start at 80, 160,
    // 260 and 340, and the last ends at 420, the bottom of CoordinateOverlayArea.
    p.DrawTextAt(x, 3 * y + 20, OverlayAuxLine(d.m_nGratingPos[0], 'X'), face, h / 6, h / 12, 900, yellow);
    p.DrawTextAt(x, 4 * y + 20, OverlayAuxLine(d.m_nGratingPos[1], 'Y'), face, h / 6, h / 12, 900, yellow);
}

}  // namespace sparvik
