/*
 * Turns path elements into painter calls. Points are projected through the view, truncated to
 * whole pixels and sent as lines cut to the painter's bounds plus a guard band; arcs become
 * polylines whose unseen stretches are skipped. The drawer remembers where the pen logically
 * stands, apart from where the painter's own pen is, so most shape methods draw from the current
 * position and leave the pen at the element's end for the next one. Thumbnails can be drawn in
 * portions and queue their lines in a run, which has to be flushed before any other painter call.
 */
#include "core/draw_elements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/hit_testing.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// Pixels around the painter's bounds inside which drawing is still sent, so
// that a wide pen at the border is not cut.
constexpr double kGuard = 16.0;
// Arc stretches up to this many segments are drawn without further tests.
constexpr int64_t kArcLeaf = 64;
constexpr uint8_t kDeletedSegment = kSegDeleted;
// Pen steps kept before a run goes to the painter.
constexpr size_t kRunSteps = 8192;

// Fills all 256 entries: 0 to 9 basic colours, 10 to 249 hues, 250 to 255 greys.
std::array<Colour, 256> BuildDxfPalette() {
    std::array<Colour, 256> p{};
    const Colour basic[10] = {Rgb(255, 255, 255), Rgb(255, 0, 0),   Rgb(255, 255, 0), Rgb(0, 255, 0),
                              Rgb(0, 255, 255),   Rgb(0, 0, 255),   Rgb(255, 0, 255), Rgb(255, 255, 255),
                              Rgb(128, 128, 128), Rgb(192, 192, 192)};
    for (int i = 0; i < 10; ++i) p[i] = basic[i];
    // 24 hues in steps of 15 degrees, each in five shades, full and half
    // saturated: the standard index table from 10 to 249.
    const int values[5] = {255, 204, 153, 127, 76};
    for (int hue = 0; hue < 24; ++hue) {
        const double h = hue / 4.0;  // sextant position 0..6
        const int sextant = static_cast<int>(h) % 6;
        const double f = h - std::floor(h);
        double rgb[3];
        switch (sextant) {
            case 0: rgb[0] = 1, rgb[1] = f, rgb[2] = 0; break;
            case 1: rgb[0] = 1 - f, rgb[1] = 1, rgb[2] = 0; break;
            case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = f; break;
            case 3: rgb[0] = 0, rgb[1] = 1 - f, rgb[2] = 1; break;
            case 4: rgb[0] = f, rgb[1] = 0, rgb[2] = 1; break;
            default: rgb[0] = 1, rgb[1] = 0, rgb[2] = 1 - f; break;
        }
        for (int shade = 0; shade < 5; ++shade) {
            const int v = values[shade];
            int full[3], half[3];
            for (int c = 0; c < 3; ++c) {
                // The cast cuts the fraction off. Hue 1 has h = 0.25, so at shade 0 the green part
                // is 255 * 0.25 = 63.75, stored as 63, and its half-saturated partner is (255 +
                // 63) / 2 = 159.
                full[c] = static_cast<int>(v * rgb[c]);
                half[c] = (v + full[c]) / 2;
            }
            // Each hue takes ten entries, the even ones fully saturated and the odd ones half. Hue
            // 1 at shade 0 gives 20 and 21; the last pair, hue 23 at shade 4, gives 248 and 249.
            const int index = 10 + hue * 10 + shade * 2;
            p[index] = Rgb(full[0], full[1], full[2]);
            p[index + 1] = Rgb(half[0], half[1], half[2]);
        }
    }
    const int greys[6] = {51, 91, 132, 173, 214, 255};
    for (int i = 0; i < 6; ++i) p[250 + i] = Rgb(greys[i], greys[i], greys[i]);
    return p;
}

// Liang-Barsky: cuts the segment to the rectangle; false when nothing is left.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double l, double t, double r, double b) {
    const double dx = x1 - x0, dy = y1 - y0;
    double u0 = 0.0, u1 = 1.0;
    // Sides in the order left, right, top, bottom. A negative p means the line enters across that
    // side and can raise u0; a positive p means it leaves and can lower u1. From x = -10 to 10
    // with l = 0, p is -20 and q is -10, so u0 becomes 0.5 and the cut starts at x = 0.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - l, r - x0, y0 - t, b - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: the line is either wholly beyond it or not limited by it, and
        // dividing by p is impossible.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double u = q[i] / p[i];
        if (p[i] < 0.0) {
            if (u > u1) return false;
            u0 = std::max(u0, u);
        } else {
            if (u < u0) return false;
            u1 = std::min(u1, u);
        }
    }
    // Both new ends are worked out from the old start, so nothing may be written back before all
    // four values exist.
    const double nx0 = x0 + u0 * dx, ny0 = y0 + u0 * dy;
    const double nx1 = x0 + u1 * dx, ny1 = y0 + u1 * dy;
    x0 = nx0;
    y0 = ny0;
    x1 = nx1;
    y1 = ny1;
    return true;
}

// Rise of the arc along the axis perpendicular to its plane: y for plane 1, x for plane 2, z
// otherwise. It is zero for a flat arc and is added to the radius wherever the reach of an arc is
// estimated.
double ThirdDelta(const PathElement& arc) {
    switch (arc.arcPlane) {
        case 1: return arc.end.y - arc.start.y;
        case 2: return arc.end.x - arc.start.x;
        default: return arc.end.z - arc.start.z;
    }
}

}  // namespace

// The palettes differ only in entry 6. DrawElement takes its colours from paletteB; styled
// elements, thumbnails and list items take theirs from paletteA.
DisplayColours::DisplayColours()
    : paletteA{Rgb(255, 255, 255), Rgb(160, 160, 150), Rgb(160, 160, 150), Rgb(200, 0, 0),    Rgb(0, 150, 255),
               Rgb(255, 0, 125),   Rgb(153, 168, 200), Rgb(160, 160, 150), Rgb(0, 180, 180)},
      paletteB{Rgb(255, 255, 255), Rgb(160, 160, 150), Rgb(160, 160, 150), Rgb(200, 0, 0),    Rgb(0, 150, 255),
               Rgb(255, 0, 125),   Rgb(0, 66, 156),    Rgb(160, 160, 150), Rgb(0, 180, 180)} {}

// One shared instance, built on the first call. The reference is mutable, so a change made through
// it is seen by everyone who draws with these colours.
DisplayColours& ProgramDisplayColours() {
    static DisplayColours colours;
    return colours;
}

Colour DxfColour(uint8_t index) {
    static const std::array<Colour, 256> palette = BuildDxfPalette();
    return palette[index];
}

// Values up to 15 are palette numbers already; above that the upper four bits choose, starting at
// 4. So 16 gives 4, 80 gives 8, and 96 gives 9, which PaletteEntry maps to entry 0.
int PaletteNumberOf(uint8_t moveFlags) { return moveFlags > 15 ? moveFlags / 16 + 3 : moveFlags; }

Colour PaletteEntry(const Colour (&palette)[9], int number) {
    return number >= 0 && number <= 8 ? palette[number] : palette[0];
}

// The painter's bounds are asked for once, here, and all later clipping and culling relies on
// them.
EntityDrawer::EntityDrawer(Painter& painter, CEntityData& view, const DisplayColours& colours,
                           const GeomTolerance& tol)
    : m_painter(painter), m_view(view), m_colours(colours), m_tol(tol), m_bounds(painter.Bounds()) {}

// Going through Direct sends the queued lines first, so they are still drawn with the pen they
// were queued under.
void EntityDrawer::SetColourPen(Colour c, int width, PenStyle style) { Direct().SetPen(c, width, style); }

void EntityDrawer::FlushRun() {
    if (m_run.empty()) return;
    m_painter.Run(m_run.data(), m_run.size());
    m_run.clear();
}

// The way to the painter for everything except lines and moves. Flushing first keeps the drawing
// order: a box or pen change issued now must not overtake lines still waiting in the run.
Painter& EntityDrawer::Direct() {
    FlushRun();
    return m_painter;
}

// Root of the summed squares of the six matrix entries, an upper bound on how far the view
// stretches a distance. With 3 and 4 on the diagonal and zeros elsewhere it gives 5, while the
// true maximum is 4. The result is kept with a byte copy of the matrix and recomputed when the
// matrix differs; a negative m_norm also forces that.
double EntityDrawer::MatrixNorm() const {
    if (m_norm < 0.0 || std::memcmp(m_normOf, m_view.m_matView, sizeof m_normOf) != 0) {
        std::memcpy(m_normOf, m_view.m_matView, sizeof m_normOf);
        double norm = 0.0;
        for (int i = 0; i < 6; ++i) norm += m_view.m_matView[i] * m_view.m_matView[i];
        m_norm = std::sqrt(norm);
    }
    return m_norm;
}

// Truncates toward zero but stays in double, so a point far off the screen keeps its position
// without having to fit an integer.
void EntityDrawer::ScreenOf(const Point3& p, double& x, double& y) const {
    ScreenPoint(m_view, p, x, y);
    x = std::trunc(x);
    y = std::trunc(y);
}

// Only notes the new position. The painter hears of it when a visible line starts there, so moves
// between unseen elements cost no painter call.
void EntityDrawer::MoveToScreen(double x, double y) {
    m_penX = std::trunc(x);
    m_penY = std::trunc(y);
    m_penSynced = false;
}

void EntityDrawer::LineToScreen(double x, double y) {
    const double tx = std::trunc(x), ty = std::trunc(y);
    double x0 = m_penX, y0 = m_penY, x1 = tx, y1 = ty;
    const double l = m_bounds.left - kGuard, t = m_bounds.top - kGuard;
    const double r = m_bounds.right + kGuard, b = m_bounds.bottom + kGuard;
    // Both ends inside (the common case of a fitted picture): the cut would
    // leave the segment as it is, so it is not made.
    const bool inside = l <= x0 && x0 <= r && t <= y0 && y0 <= b && l <= x1 && x1 <= r && t <= y1 && y1 <= b;
    const bool visible = inside || (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) &&
                                    std::isfinite(y1) && ClipSegment(x0, y0, x1, y1, l, t, r, b));
    if (visible) {
        // The painter needs a move when its own pen is elsewhere, or when the cut shifted the
        // start of this line away from the logical pen position.
        const bool move = !m_penSynced || x0 != m_penX || y0 != m_penY;
        if (m_batching) {
            if (move) m_run.push_back({TruncPixel(x0), TruncPixel(y0), false});
            m_run.push_back({TruncPixel(x1), TruncPixel(y1), true});
            if (m_run.size() >= kRunSteps) FlushRun();
        } else {
            // With batching off the run is empty, since Batch flushes before it clears the flag,
            // so these calls cannot overtake queued lines.
            if (move) m_painter.MoveTo(TruncPixel(x0), TruncPixel(y0));
            m_painter.LineTo(TruncPixel(x1), TruncPixel(y1));
        }
        // If the end was cut, the painter's pen stands at the guard border and not at the target,
        // so the next visible line has to begin with a move.
        m_penSynced = x1 == tx && y1 == ty;
    } else {
        m_penSynced = false;
    }
    // The uncut target is remembered. With r = 816, a line to x = 5000 is sent as far as 816, yet
    // the next line starts from 5000 and keeps its true slope.
    m_penX = tx;
    m_penY = ty;
}

void EntityDrawer::MoveToDrawing(const Point3& p) {
    double x, y;
    ScreenOf(p, x, y);
    MoveToScreen(x, y);
}

void EntityDrawer::LineToDrawing(const Point3& p) {
    double x, y;
    ScreenOf(p, x, y);
    LineToScreen(x, y);
}

// Two edges are enough to know the rectangle: edge 0 runs from top left to the bottom, and edge 1
// starts on the right side. Here y grows upward, unlike on the screen, and points on the border
// count as inside. z is ignored.
bool EntityDrawer::InsideClip(const Point3& p) const {
    const PathElement* e = m_view.m_clipEdges;
    const double l = e[0].start.x, t = e[0].start.y, b = e[0].end.y, r = e[1].start.x;
    return l <= p.x && p.x <= r && b <= p.y && p.y <= t;
}

// Lets StepThumbnail skip the crossing search. The rectangle is convex, so a line with both ends
// inside lies inside altogether. With sides at 100 the margin is 0.0100001; a line nearer to a
// side than that merely takes the slower path.
bool EntityDrawer::WellInsideClip(const PathElement& line) const {
    const PathElement* e = m_view.m_clipEdges;
    const double l = e[0].start.x, t = e[0].start.y, b = e[0].end.y, r = e[1].start.x;
    // Far enough from every side that no crossing with one can be found
    // (a joint counts within 0.001, and rounding grows with the numbers).
    const double margin =
        0.01 + 1e-9 * std::max({std::fabs(l), std::fabs(t), std::fabs(b), std::fabs(r)});
    auto inside = [&](const Point3& p) {
        return l + margin < p.x && p.x < r - margin && b + margin < p.y && p.y < t - margin;
    };
    return inside(line.start) && inside(line.end);
}

void EntityDrawer::EndMark(const Point3& p, bool onlyInsideClip) {
    if (onlyInsideClip && !InsideClip(p)) return;
    double x, y;
    ScreenOf(p, x, y);
    EndMarkScreen(x, y);
}

// Expects pixel positions already truncated, as ScreenOf delivers them. The centre alone decides
// whether the dot is dropped.
void EntityDrawer::EndMarkScreen(double x, double y) {
    if (x < m_bounds.left - kGuard || x > m_bounds.right + kGuard || y < m_bounds.top - kGuard ||
        y > m_bounds.bottom + kGuard)
        return;
    const int ix = TruncPixel(x), iy = TruncPixel(y);
    if (m_batching) {
        // Goes with the lines of the run, in its place among them.
        m_run.push_back({ix, iy, false, true});
        if (m_run.size() >= kRunSteps) FlushRun();
        return;
    }
    Direct().Ellipse(EndDotBox(ix, iy));
}

// True only when both ends lie beyond the same side. A line passing outside a corner can still
// yield false; LineToScreen then finds that nothing is left of it.
bool EntityDrawer::LineOffScreen(double x0, double y0, double x1, double y1) const {
    const double l = m_bounds.left - kGuard, t = m_bounds.top - kGuard;
    const double r = m_bounds.right + kGuard, b = m_bounds.bottom + kGuard;
    return (x0 < l && x1 < l) || (x0 > r && x1 > r) || (y0 < t && y1 < t) || (y0 > b && y1 > b);
}

// A quick conservative test: true means nothing can show, while false promises nothing.
bool EntityDrawer::OffScreen(const PathElement& e) const {
    const double l = m_bounds.left - kGuard, t = m_bounds.top - kGuard;
    const double r = m_bounds.right + kGuard, b = m_bounds.bottom + kGuard;
    if (e.kind == kKindLine) {
        double x0, y0, x1, y1;
        ScreenPoint(m_view, e.start, x0, y0);
        ScreenPoint(m_view, e.end, x1, y1);
        return LineOffScreen(x0, y0, x1, y1);
    }
    // An arc lies within its radius (and its rise) of its centre.
    Point3 c = e.centre;
    // The centre's coordinate across the arc plane is replaced by the start's, because the rise is
    // measured from there.
    if (e.arcPlane == 1) c.y = e.start.y;
    else if (e.arcPlane == 2) c.x = e.start.x;
    else c.z = e.start.z;
    double cx, cy;
    ScreenPoint(m_view, c, cx, cy);
    // Largest distance in pixels from the projected centre, with 2 pixels to spare. Radius 10,
    // rise 5 and norm 2 give 32.
    const double reach = (e.radius + std::fabs(ThirdDelta(e))) * MatrixNorm() + 2.0;
    // Written as a negated overlap so that a NaN, which fails each comparison, counts as off
    // screen.
    return !(cx + reach >= l && cx - reach <= r && cy + reach >= t && cy - reach <= b);
}

// Draws a motion element from wherever the pen stands; lines end at their end
// point, arcs and circles through DrawArc. The pen is left at the end.
void EntityDrawer::DrawShape(const PathElement& e) {
    // Wholly off the painter: nothing can be seen, only the pen moves.
    if (OffScreen(e)) {
        // The next element may continue from here without a move of its own, so the pen has to
        // advance even when nothing is drawn.
        MoveToDrawing(e.end);
        return;
    }
    if (e.kind == kKindLine) {
        // LineToDrawing starts at the pen, which the caller must have placed at e.start;
        // DrawLineClipped makes its own moves.
        if (m_view.m_bClipToWindow)
            DrawLineClipped(e);
        else
            LineToDrawing(e.end);
    } else if (e.kind == kKindArc || e.kind == kKindCircle) {
        DrawArc(e);
    }
}

// Palette number 0 means the element's own DXF colour. Circles get no end marks.
void EntityDrawer::DrawElement(const PathElement& e, int paletteNumber, bool endMarks) {
    if (!e.IsMotion()) return;
    SetColourPen(paletteNumber != 0 ? PaletteEntry(m_colours.paletteB, paletteNumber) : DxfColour(e.colour));
    MoveToDrawing(e.start);
    DrawShape(e);
    if (endMarks && e.kind != kKindCircle) {
        EndMark(e.start, false);
        EndMark(e.end, false);
    }
}

// Style 1 uses the element's own colour. From style 2 on, palette number 1 becomes a dashed grey
// line; the rest takes paletteA, one pixel wide for styles 0 and 5 and two otherwise. Styles 2 and
// 4 add a yellow box at the start or the end, and its centre is kept in m_ptLastMarker.
void EntityDrawer::DrawElementStyled(const PathElement& e, int paletteNumber, int style) {
    if (!e.IsMotion()) return;
    if (style == 1)
        SetColourPen(DxfColour(e.colour));
    else if (paletteNumber == 1 && style >= 2)
        SetColourPen(Rgb(70, 70, 70), 1, PenStyle::Dash);  // jump moves shown dashed
    else
        SetColourPen(PaletteEntry(m_colours.paletteA, paletteNumber), style == 0 || style == 5 ? 1 : 2);
    MoveToDrawing(e.start);
    DrawShape(e);
    if ((style == 2 || style == 4) && e.kind != kKindCircle) {
        double x, y;
        ScreenOf(style == 2 ? e.start : e.end, x, y);
        m_ptLastMarker = {TruncPixel(x), TruncPixel(y)};
        const int cx = m_ptLastMarker.x, cy = m_ptLastMarker.y;
        Direct().FillRect({cx - 3, cy - 3, cx + 3, cy + 3}, Rgb(255, 255, 0));
    }
}

// Runs a whole walk in one go, as the budget of SIZE_MAX is never exhausted.
void EntityDrawer::DrawThumbnail(const IntRect& rect, const CEntityData* source, bool inProgrammingView,
                                 bool fillBackground) {
    ThumbnailWalk walk;
    BeginThumbnail(walk, rect, source, inProgrammingView, fillBackground);
    StepThumbnail(walk, SIZE_MAX);
}

namespace {
// Deleted elements are never drawn, the first one included.
bool Drawable(const PathElement& e) { return e.IsMotion() && e.segmentKind != kDeletedSegment; }
}  // namespace

// Prepares a walk and draws its first drawable element at once; StepThumbnail does the rest. For a
// null or empty source, one that is not loaded, or one without a drawable element, it returns
// before a source is stored in the walk, having drawn at most the background and the caption.
void EntityDrawer::BeginThumbnail(ThumbnailWalk& walk, const IntRect& rect, const CEntityData* source,
                                  bool inProgrammingView, bool fillBackground) {
    // The index list and its flag are input from the caller and have to survive the reset of the
    // walk.
    std::vector<int32_t> only = std::move(walk.only);
    const bool useOnly = walk.useOnly;
    walk = ThumbnailWalk{};
    walk.only = std::move(only);
    walk.useOnly = useOnly;
    if (fillBackground) Direct().FillRect(rect, inProgrammingView ? m_colours.trackViewBack : m_colours.monitorBack);
    if (source == nullptr || source->m_arrElements.empty()) return;
    if (!source->IsLoaded()) {
        DrawCaption(rect);
        return;
    }
    Direct().SetBrush(m_colours.paletteA[0]);
    const auto& elements = source->m_arrElements;
    const size_t n = elements.size();
    size_t first = 0;
    while (first < n && !Drawable(elements[first])) ++first;
    if (first == n) return;
    walk.source = source;
    walk.inProgrammingView = inProgrammingView;
    walk.count = n;
    walk.first = first;
    walk.previous = first;
    // With a list, next counts positions in that list, so it starts at 0; without one it is an
    // element index. If element 0 is deleted and 1 is drawable, the walk goes on at 2.
    walk.next = walk.useOnly ? 0 : first + 1;
    walk.done = false;
    const PathElement& e = elements[first];
    const int number = m_view.m_nHighlightIndex == 0 ? 4 : ThumbnailNumber(walk, e);
    // Number 0 selects style 1, the element's own colour; any other number goes through paletteA
    // with style 0.
    DrawElementStyled(e, number, number == 0 ? 1 : 0);
    if (m_view.m_bShowEndPoints && e.kind != kKindCircle) {
        EndMark(e.start, false);
        EndMark(e.end, false);
    } else if (m_view.m_bMarkStart) {
        // The red brush serves this one dot. The earlier brush is put back because StepThumbnail
        // sets none and draws its end dots with whatever is selected.
        Direct().SetBrush(Rgb(255, 0, 0));
        SetColourPen(Rgb(255, 0, 0));
        EndMark(e.start, false);
        Direct().SetBrush(m_colours.paletteA[0]);
    }
}

// Returns 0 for an element to be drawn in its own DXF colour. That happens outside the programming
// view when m_nSourceKind is set, except for elements whose moveFlags is 1, which keep their
// palette colour.
int EntityDrawer::ThumbnailNumber(const ThumbnailWalk& walk, const PathElement& e) const {
    const bool ownColours = !walk.inProgrammingView && m_view.m_nSourceKind != 0;
    if (ownColours && e.moveFlags != 1) return 0;
    return PaletteNumberOf(e.moveFlags);
}

// Draws up to budget further entries and returns true once the walk is finished. Skipped entries
// use up budget too. The pen position and the selected colour live in the drawer and painter, not
// in the walk, so successive steps need the same drawer with nothing else drawn through it in
// between.
bool EntityDrawer::StepThumbnail(ThumbnailWalk& walk, size_t budget) {
    if (walk.done) return true;
    const auto& elements = walk.source->m_arrElements;
    // A set that changed under a walk is not drawn further from it.
    if (elements.size() != walk.count) {
        walk.done = true;
        return true;
    }
    const bool clip = m_view.m_bClipToWindow != 0;
    // The set's lines go to the painter in runs, sent before any other call.
    struct Batch {
        EntityDrawer& d;
        explicit Batch(EntityDrawer& drawer) : d(drawer) { d.m_batching = true; }
        // The destructor runs on every way out of the step. It flushes before clearing the flag,
        // so no queued line is left behind when direct drawing resumes.
        ~Batch() {
            d.FlushRun();
            d.m_batching = false;
        }
    } batch(*this);
    const size_t end = walk.useOnly ? walk.only.size() : elements.size();
    // Comparing the remainder with the budget avoids an overflow of next + budget. With next 10
    // and end 50, a budget of 15 stops at 25, and SIZE_MAX stops at 50.
    const size_t stop = end - walk.next > budget ? walk.next + budget : end;
    const PathElement* previous = &elements[walk.previous];
    for (; walk.next < stop; ++walk.next) {
        const size_t i = walk.useOnly ? static_cast<size_t>(walk.only[walk.next]) : walk.next;
        // A negative list entry turns into a huge size_t and is dropped by the range test. The
        // first element was drawn by BeginThumbnail, so it is passed over if the list names it.
        if (i >= elements.size() || i == walk.first) continue;
        const PathElement& e = elements[i];
        if (!Drawable(e)) continue;
        const int number = static_cast<int>(i) == m_view.m_nHighlightIndex ? 4 : ThumbnailNumber(walk, e);
        // The pen is changed only when the colour does, as each change would flush the run. Number
        // 0 covers many colours, so here the colour itself is compared and not just the number.
        if (number == 0) {
            const Colour c = DxfColour(e.colour);
            if (!walk.ownPen || c != walk.ownColour) SetColourPen(c);
            walk.ownPen = true;
            walk.ownColour = c;
            walk.lastNumber = 0;
        } else if (number != walk.lastNumber) {
            SetColourPen(PaletteEntry(m_colours.paletteA, number));
            walk.ownPen = false;
            walk.lastNumber = number;
        }
        // A move is needed unless this element starts exactly where the last drawn one ended. Next
        // to a circle the pen is always placed anew.
        const bool moves = e.kind == kKindCircle || previous->kind == kKindCircle || e.start.x != previous->end.x ||
                           e.start.y != previous->end.y;
        if (e.kind == kKindLine && (!clip || WellInsideClip(e))) {
            // Most of a big drawing: each end goes through the view once,
            // the start usually not at all (it is the last line's end).
            double sx, sy, ex, ey;
            // z is compared as well, since the projected position depends on all three
            // coordinates.
            if (walk.lastValid && e.start.x == walk.lastEnd.x && e.start.y == walk.lastEnd.y &&
                e.start.z == walk.lastEnd.z) {
                sx = walk.lastX, sy = walk.lastY;
            } else {
                ScreenPoint(m_view, e.start, sx, sy);
            }
            ScreenPoint(m_view, e.end, ex, ey);
            walk.lastValid = true, walk.lastEnd = e.end, walk.lastX = ex, walk.lastY = ey;
            // (Cut to the window, such a line is drawn whole from its start.)
            if (moves || clip) MoveToScreen(sx, sy);
            if (LineOffScreen(sx, sy, ex, ey))
                MoveToScreen(ex, ey);
            else
                LineToScreen(ex, ey);
            // Leaves the pen as DrawLineClipped does, with a fresh move to the line's end.
            if (clip) MoveToScreen(ex, ey);
            if (m_view.m_bShowEndPoints) {
                // WellInsideClip has already placed both ends inside the window when clipping is
                // on, so the dots need no further test. Truncating gives the same pixels as
                // ScreenOf.
                EndMarkScreen(std::trunc(sx), std::trunc(sy));
                EndMarkScreen(std::trunc(ex), std::trunc(ey));
            }
            previous = &e;
            walk.previous = i;
            continue;
        }
        // This path keeps no projected end, so the next line has to project its start itself.
        walk.lastValid = false;
        if (moves) MoveToDrawing(e.start);
        DrawShape(e);
        if (m_view.m_bShowEndPoints && e.kind != kKindCircle) {
            EndMark(e.start, clip);
            EndMark(e.end, clip);
        }
        previous = &e;
        walk.previous = i;
    }
    walk.done = walk.next >= end;
    return walk.done;
}

// Draws the view's own elements as one list entry: background, then either the loading caption or
// a simplified outline of lines and arcs.
void EntityDrawer::DrawListItem(const IntRect& rect, bool selected) {
    if (selected) {
        Direct().FillRect(rect, Rgb(153, 168, 220));
    } else {
        Direct().FillRect(rect, Rgb(144, 192, 130));
        Direct().Frame3D(rect, Rgb(200, 0, 0), Rgb(200, 0, 0));
    }
    if (!m_view.IsLoaded()) {
        DrawCaption(rect);
        return;
    }
    // Works on a copy, so that replacing entry 5 by the track colour does not alter the shared
    // palette.
    Colour pens[9];
    std::copy(std::begin(m_colours.paletteA), std::end(m_colours.paletteA), pens);
    const bool special = m_view.m_nTrackMode >= 2 || (m_view.m_nTrackMode == 1 && m_view.m_bModeB);
    pens[5] = special ? m_colours.trackSpecial : m_colours.track;

    const auto& elements = m_view.m_arrElements;
    auto it = std::find_if(elements.begin(), elements.end(), [](const PathElement& e) { return e.IsMotion(); });
    if (it == elements.end()) return;
    // The pen is placed just once. Each later element is drawn from where the one before it ended;
    // its own start is not looked at.
    MoveToDrawing(it->start);
    // No moveFlags value is negative, so -1 makes the first element select its pen.
    int lastNumber = -1;
    for (; it != elements.end(); ++it) {
        if (it->kind != kKindLine && it->kind != kKindArc) continue;
        const int number = it->moveFlags;
        if (number != lastNumber) {
            SetColourPen(PaletteEntry(pens, number));
            lastNumber = number;
        }
        if (it->kind == kKindLine)
            LineToDrawing(it->end);
        else
            DrawArc(*it);
    }
}

void EntityDrawer::DrawCaption(const IntRect& rect) {
    // Both strings are converted on the first call and kept for later ones.
    static const std::string text = Cp936(u8"加载中");
    static const std::string face = Cp936(u8"宋体");
    Direct().DrawTextCentred(rect, text, face, rect.Height() / 4, 500, Rgb(255, 255, 255));
}

void EntityDrawer::DrawLineClipped(const PathElement& line) {
    const PathElement* sides = m_view.m_clipEdges;
    const double l = sides[0].start.x, t = sides[0].start.y, b = sides[0].end.y, r = sides[1].start.x;
    // Sides in the order left, bottom, right, top; the first two crossings count.
    const PathElement* order[4] = {&sides[0], &sides[3], &sides[1], &sides[2]};
    // Collects up to two crossings with the window sides. In a window from 0 to 100, a line from
    // (-50, 50) to (150, 50) gives (0, 50) and (100, 50), and the part between them is drawn.
    Point3 cross[2]{};
    int found = 0;
    // A line through a corner meets two sides at one point; that point counts
    // once, or the part inside would be lost.
    const double samePoint = 0.5 * m_view.m_dScale;
    for (const PathElement* side : order) {
        Point3 p{};
        if (IntersectLines(line, *side, p, false) != 1) continue;
        if (found == 1 && std::fabs(p.x - cross[0].x) <= samePoint && std::fabs(p.y - cross[0].y) <= samePoint)
            continue;
        cross[found++] = p;
        if (found == 2) break;
    }
    const Point3& s = line.start;
    const bool startInside = l <= s.x && s.x <= r && b <= s.y && s.y <= t;
    // Without a crossing the line lies entirely on one side of the border, so its start decides
    // for all of it.
    if (found == 0) {
        if (startInside) {
            MoveToDrawing(line.start);
            LineToDrawing(line.end);
        }
    } else if (found == 1) {
        // From (50, 50) to (150, 50) the only crossing is (100, 50). The start is inside, so the
        // line is drawn from the crossing back to the start; otherwise it goes on to the end.
        MoveToDrawing(cross[0]);
        LineToDrawing(startInside ? line.start : line.end);
    } else {
        MoveToDrawing(cross[0]);
        LineToDrawing(cross[1]);
    }
    // The next element continues from this line's end, drawn or not.
    MoveToDrawing(line.end);
}

// The first and last samples are the stored points themselves, so rounding in step cannot open a
// gap to the neighbouring elements.
Point3 EntityDrawer::ArcPoint(const PathElement& arc, int64_t n, double step, int64_t k) const {
    if (k >= n) return arc.end;
    if (k <= 0) return arc.start;
    return ArcPointAt(arc, arc.startAngle + static_cast<double>(k) * step);
}

// Segments k0..k1 of an n-segment polyline along the arc, sent only where a
// disc around the stretch reaches into the painter's bounds. bound is the
// pixel length of one segment's worth of arc (upper bound).
void EntityDrawer::ArcRange(const PathElement& arc, int64_t n, double step, int64_t k0, int64_t k1, double bound) {
    const double half = static_cast<double>(k1 - k0) * 0.5;
    const Point3 mid = ArcPointAt(arc, arc.startAngle + (static_cast<double>(k0) + half) * step);
    double mx, my;
    ScreenPoint(m_view, mid, mx, my);
    // No sample of the stretch is more than half its segments away from the middle one. For 256
    // segments of at most 3 pixels the disc has a radius of 128 * 3 + 2 = 386.
    const double reach = half * bound + 2.0;
    const double l = m_bounds.left - kGuard, t = m_bounds.top - kGuard;
    const double r = m_bounds.right + kGuard, b = m_bounds.bottom + kGuard;
    // Negated like the test in OffScreen, so a NaN counts as disjoint.
    const bool disjoint = !(mx + reach >= l && mx - reach <= r && my + reach >= t && my - reach <= b);
    if (disjoint) {
        // Skipping still has to leave the pen at sample k1, where the following stretch begins.
        double x, y;
        ScreenOf(ArcPoint(arc, n, step, k1), x, y);
        MoveToScreen(x, y);
        return;
    }
    const bool within = mx - reach >= l && mx + reach <= r && my - reach >= t && my + reach <= b;
    // A disc wholly inside the bounds needs no more tests, and a short stretch is cheaper to draw
    // than to divide; LineToScreen cuts what sticks out.
    if (within || k1 - k0 <= kArcLeaf) {
        for (int64_t k = k0 + 1; k <= k1; ++k) LineToDrawing(ArcPoint(arc, n, step, k));
        return;
    }
    // Halves until a stretch is decided, 200 segments becoming 100 and then 50. The first half
    // must be drawn before the second, which starts from the pen position it leaves.
    const int64_t km = k0 + (k1 - k0) / 2;
    ArcRange(arc, n, step, k0, km, bound);
    ArcRange(arc, n, step, km, k1, bound);
}

// Draws from the pen position, so the caller has to stand at the arc's start. It chooses a number
// of segments from the visible size, treats arcs smaller than a pixel separately and gives the
// rest to ArcRange.
void EntityDrawer::PolyArc(const PathElement& stored) {
    const PathElement arc = SamplingArc(stored);
    const double bound = ArcScreenLengthBound(m_view, arc);
    if (!ElementWithinLimits(arc) || !std::isfinite(bound) || !std::isfinite(m_view.m_dScale)) {
        // No reader makes such an arc, and NaN defeats every pruning test
        // below: its end points are all that is drawn.
        LineToDrawing(arc.end);
        return;
    }
    // About one segment per 3 pixels of arc, at least 3, and never more
    // than the view can show of it.
    double pixels = arc.length / m_view.m_dScale / 3.0;
    // The negated form also catches NaN, such as a zero length divided by a zero scale; the arc
    // then gets the minimum of 3 segments.
    if (!(pixels >= 0.0)) pixels = 0.0;
    // Also brings an infinite quotient down to a finite one before the integer cast. Length 300 at
    // scale 0.5 is 600 pixels, thus 200 here and 203 segments, unless one of the limits is lower.
    pixels = std::min({pixels, 2.0 * bound / 3.0 + 1.0, kMaxArcSamples});
    const int64_t n = 3 + static_cast<int64_t>(pixels);
    const double step = arc.sweep / static_cast<double>(n);
    if (step == 0.0 || !std::isfinite(step)) return;
    // The view matrix never stretches a distance by more than its norm.
    const double norm = MatrixNorm();
    // Only up to kArcLeaf segments, because ArcRange sends that many without dividing, which keeps
    // the steps the same on both paths.
    if (n <= kArcLeaf) {
        // An arc whose every sample falls in one pixel (most arcs of a long
        // program seen whole): its n steps all go to that pixel, as ArcRange
        // would send them, without working out the samples.
        Point3 c = arc.centre;
        if (arc.arcPlane == 1) c.y = arc.start.y;
        else if (arc.arcPlane == 2) c.x = arc.start.x;
        else c.z = arc.start.z;
        double cx, cy, ex, ey;
        ScreenPoint(m_view, c, cx, cy);
        ScreenPoint(m_view, arc.end, ex, ey);
        // Every sample lies within (radius + rise) of c, stretched by at most
        // the norm; the margin covers the rounding of the projection.
        const double span = std::fabs(arc.radius) + std::fabs(ThirdDelta(arc));
        const double size = std::fabs(m_view.m_dOffsetX) + std::fabs(m_view.m_dOffsetY) +
                            norm * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + span);
        const double reach = span * norm + 1e-6 + size * 1e-12;
        // With huge coordinates the rounding margin is no longer relied on, and an arc reaching a
        // pixel or more from its centre is left to ArcRange.
        if (size < 1e15 && reach < 1.0) {
            // If both corners of the box around the centre truncate to one pixel, everything
            // between them does too. A centre at 100.5 with reach 0.3 stays in pixel 100; one at
            // 100.9 would touch 101 and falls through. The end is tested separately because the
            // last sample is the stored end point.
            const double px = std::trunc(cx - reach), py = std::trunc(cy - reach);
            if (std::trunc(cx + reach) == px && std::trunc(cy + reach) == py && std::trunc(ex) == px &&
                std::trunc(ey) == py) {
                for (int64_t k = 1; k <= n; ++k) LineToScreen(px, py);
                return;
            }
        }
    }
    // Arc length of one step plus its share of the rise, stretched by the norm. Radius 10, step
    // 0.1 and norm 2 without a rise give 2 pixels.
    const double perSegment =
        (arc.radius * std::fabs(step) + std::fabs(ThirdDelta(arc)) / static_cast<double>(n)) * norm;
    ArcRange(arc, n, step, 0, n, perSegment);
}

void EntityDrawer::DrawArc(const PathElement& arc) {
    // Only arcs in plane 0 are cut to the window; those in other planes are drawn whole.
    if (m_view.m_bClipToWindow && arc.arcPlane == 0) {
        std::vector<PathElement> pieces{arc};
        // The working copy counts as an arc even if it came from a circle, as cutting leaves open
        // pieces.
        pieces[0].kind = kKindArc;
        const PathElement* sides = m_view.m_clipEdges;
        for (const PathElement* side : {&sides[0], &sides[3], &sides[1], &sides[2]})
            RemoveOverlap(pieces, arc, *side, m_tol);
        // After cutting at all four sides a piece no longer crosses the border, so its middle
        // point decides for the whole piece.
        auto midInside = [&](const PathElement& p) {
            return InsideClip(ArcPointAt(p, p.startAngle + p.sweep * 0.5));
        };
        // An uncut arc is drawn in its original form from the current pen position. Cut pieces may
        // have gaps between them, so each one starts with its own move.
        if (pieces.size() == 1) {
            if (midInside(pieces[0])) PolyArc(arc);
        } else {
            for (const PathElement& p : pieces) {
                if (!midInside(p)) continue;
                MoveToDrawing(p.start);
                PolyArc(p);
            }
        }
        // The next element continues from this arc's end, drawn or not.
        MoveToDrawing(arc.end);
        return;
    }
    PolyArc(arc);
}

// Advances the simulation by one tick and paints its position marks. Returns 0 as soon as
// SimulationStep reports false, dropping the remaining steps of the tick, and 1 otherwise. The
// wire mark is only recorded in overlay, to be drawn by DrawWireMark.
int EntityDrawer::DrawWithMarks(const CEntityData& source, bool firstTick, bool inProgrammingView,
                                WireMarkOverlay& overlay) {
    CEntityData& v = m_view;
    double whole = std::trunc(v.m_dSimSpeed);
    // The fraction of a step is carried to later ticks. At speed 2.4 the carry goes 0.4, 0.8, 1.2,
    // so the third tick makes 3 steps and keeps 0.2. Exactly 1.0 does not yet add a step.
    v.m_dSimFraction += v.m_dSimSpeed - whole;
    if (v.m_dSimFraction > 1.0) {
        whole += 1.0;
        v.m_dSimFraction -= 1.0;
    }
    // The cap keeps the cast within range, and a negative or NaN speed gives no steps.
    const int64_t steps = whole > 0.0 ? static_cast<int64_t>(std::min(whole, 1e9)) : 0;
    const Colour bg = inProgrammingView ? m_colours.trackViewBack : m_colours.monitorBack;
    const Colour trail = bg ^ (inProgrammingView ? 0x9C4200u : 0xC8A899u);
    for (int64_t i = 0; i < steps; ++i) {
        if (!SimulationStep(v, source)) return 0;
        double x, y;
        // Repaints the previous red box in the trail colour. The very first step of a simulation
        // has no earlier box to cover.
        if (!(firstTick && i == 0)) {
            ScreenOf(v.m_ptSimPrev, x, y);
            const int ix = TruncPixel(x), iy = TruncPixel(y);
            Direct().FillRect({ix - 2, iy - 2, ix + 2, iy + 2}, trail);
        }
        ScreenOf(v.m_ptSimCur, x, y);
        const int ix = TruncPixel(x), iy = TruncPixel(y);
        Direct().FillRect({ix - 2, iy - 2, ix + 2, iy + 2}, Rgb(255, 0, 0));
        overlay.visible = true;
        overlay.point = v.m_ptSimCur;
        overlay.viewPlane = source.m_nViewPlane;
        // DrawWireMark draws in XOR mode, so combining with the background here makes the mark
        // appear as plain Rgb(70, 70, 70) on empty background.
        overlay.colour = bg ^ Rgb(70, 70, 70);
    }
    return 1;
}

// In XOR mode a second call with the same overlay and view takes the mark off again, so neither
// may change between the two calls. The mode is switched off at the end, or later drawing would be
// combined with the picture too.
void EntityDrawer::DrawWireMark(const WireMarkOverlay& overlay) {
    if (!overlay.visible) return;
    Direct().SetXor(true);
    SetColourPen(overlay.colour, 2, PenStyle::Dot);
    // The plane picks the axis the mark runs along: z for 0, x for 2, y for 3. Any other plane
    // gets only the upper half of the z mark.
    switch (overlay.viewPlane) {
        case 0: DrawWireMarkZ(overlay.point); break;
        case 2: DrawWireMarkX(overlay.point); break;
        case 3: DrawWireMarkY(overlay.point); break;
        default: DrawWireMarkZUpper(overlay.point); break;
    }
    Direct().SetXor(false);
}

// Two strokes leave a gap around the point so it stays visible. Since d is drawing units per
// pixel, they run from 5 to 100 pixels away on each side when the axis is seen at full length; at
// scale 0.02 that is 0.1 to 2 units.
void EntityDrawer::DrawWireMarkZ(const Point3& p) {
    const double d = m_view.m_dScale;
    MoveToDrawing({p.x, p.y, p.z + 100 * d});
    LineToDrawing({p.x, p.y, p.z + 5 * d});
    MoveToDrawing({p.x, p.y, p.z - 5 * d});
    LineToDrawing({p.x, p.y, p.z - 100 * d});
}

// Only the stroke on the positive side, as in the x and y marks below.
void EntityDrawer::DrawWireMarkZUpper(const Point3& p) {
    const double d = m_view.m_dScale;
    MoveToDrawing({p.x, p.y, p.z + 100 * d});
    LineToDrawing({p.x, p.y, p.z + 5 * d});
}

void EntityDrawer::DrawWireMarkX(const Point3& p) {
    const double d = m_view.m_dScale;
    MoveToDrawing({p.x + 100 * d, p.y, p.z});
    LineToDrawing({p.x + 5 * d, p.y, p.z});
}

void EntityDrawer::DrawWireMarkY(const Point3& p) {
    const double d = m_view.m_dScale;
    MoveToDrawing({p.x, p.y + 100 * d, p.z});
    LineToDrawing({p.x, p.y + 5 * d, p.z});
}

}  // namespace sparvik
