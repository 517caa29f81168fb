// Drawing of element sets through their view: single elements in several
// styles, whole sets coloured by move kind, file-list thumbnails, the loading
// caption and the pen of the machining simulation. Everything goes to a
// Painter; the wire mark of the simulation, which is drawn exclusive-or over
// the picture, is kept as overlay state that the view paints last.
#pragma once

#include <cstdint>
#include <vector>

#include "core/entity_data.h"
#include "core/geometry.h"
#include "core/painter.h"
#include "core/view_transform.h"

namespace sparvik {

// The display colour tables and the colour settings the drawing reads.
struct DisplayColours {
    // Palette A (thumbnails, styled elements, list items) and palette B
    // (single elements); B differs in entry 6, the programming view's background.
    Colour paletteA[9];
    Colour paletteB[9];
    Colour trackViewBack = 0;       // g_clrTrackViewBack
    Colour monitorBack = 0;         // g_clrMonitorBack
    Colour track = 8192255;         // g_clrTrack
    Colour trackSpecial = 65535;    // g_clrTrackSpecial
    DisplayColours();
};

// The program-wide tables: the programming view rewrites entry 5 before it
// draws and the settings set the background colours. UI thread only.
DisplayColours& ProgramDisplayColours();

// Entry of the 256-colour DXF index palette.
Colour DxfColour(uint8_t index);
// Palette number of a moveFlags value: 0 cutting, 1 jump, and above 15 the
// view's state bits select (value / 16) + 3.
int PaletteNumberOf(uint8_t moveFlags);
// A number outside 0..8 uses entry 0.
Colour PaletteEntry(const Colour (&palette)[9], int number);

// The exclusive-or wire mark of the simulation pen at its current point.
struct WireMarkOverlay {
    bool visible = false;
    Point3 point{};
    int viewPlane = 0;  // of the source set: 0 Z, 2 X, 3 Y, else upper Z
    Colour colour = 0;  // pen colour; the mark is drawn exclusive-or
};

// A set drawn in parts by EntityDrawer::BeginThumbnail and StepThumbnail,
// so that a caller on the UI thread can let the event loop turn between
// parts. The walk keeps the pen's state from one part to the next.
struct ThumbnailWalk {
    // With useOnly, only these elements are looked at: ascending indices
    // that hold every element that can show (from a spatial index).
    std::vector<int32_t> only;
    bool useOnly = false;
    bool done = true;
    const CEntityData* source = nullptr;
    bool inProgrammingView = false;
    size_t next = 0;      // the next position in `only` or in the elements
    size_t count = 0;     // the set's element count when the walk began
    size_t first = 0;     // the set's first drawable element, drawn by Begin
    size_t previous = 0;  // the element drawn last
    bool lastValid = false;
    Point3 lastEnd{};
    double lastX = 0.0, lastY = 0.0;
    bool ownPen = false;
    Colour ownColour = 0;
    int lastNumber = -1;
};

// Draws through one set's view (`view`); the elements may come from another
// set. The pen position is kept in screen space here so that only what can be
// seen reaches the painter: lines are cut to the painter's bounds and long
// arcs are segmented only where they are visible.
class EntityDrawer {
public:
    EntityDrawer(Painter& painter, CEntityData& view, const DisplayColours& colours = ProgramDisplayColours(),
                 const GeomTolerance& tol = GeomTolerance{});

    void DrawElement(const PathElement& e, int paletteNumber, bool endMarks);
    void DrawElementStyled(const PathElement& e, int paletteNumber, int style);
    void DrawThumbnail(const IntRect& rect, const CEntityData* source, bool inProgrammingView, bool fillBackground);
    // DrawThumbnail in parts: Begin fills the background and draws the set's
    // first element (keeping walk.only and walk.useOnly); each Step draws up
    // to `budget` more positions and returns true once the walk is done. A
    // set whose element count changed ends the walk. The set and the view
    // must not change between parts otherwise.
    void BeginThumbnail(ThumbnailWalk& walk, const IntRect& rect, const CEntityData* source, bool inProgrammingView,
                        bool fillBackground);
    bool StepThumbnail(ThumbnailWalk& walk, size_t budget);
    void DrawListItem(const IntRect& rect, bool selected);
    void DrawCaption(const IntRect& rect);
    void DrawLineClipped(const PathElement& line);
    void DrawArc(const PathElement& arc);
    // Puts the drawer's pen at a drawing point (before DrawArc of an element
    // that does not continue the last one drawn).
    void MoveToPoint(const Point3& p) { MoveToDrawing(p); }
    // One timer tick of the simulation: 0 once it has ended, else 1. The
    // trail goes to the painter; the wire mark's new place goes to overlay.
    int DrawWithMarks(const CEntityData& source, bool firstTick, bool inProgrammingView, WireMarkOverlay& overlay);
    // Paints the overlay's wire mark exclusive-or (the view does this last).
    void DrawWireMark(const WireMarkOverlay& overlay);
    void DrawWireMarkZ(const Point3& p);
    void DrawWireMarkZUpper(const Point3& p);
    void DrawWireMarkX(const Point3& p);
    void DrawWireMarkY(const Point3& p);

    // Centre of the last square marker drawn by DrawElementStyled.
    IntPoint m_ptLastMarker{};

private:
    int ThumbnailNumber(const ThumbnailWalk& walk, const PathElement& e) const;
    void MoveToDrawing(const Point3& p);
    void LineToDrawing(const Point3& p);
    void MoveToScreen(double x, double y);
    void LineToScreen(double x, double y);
    void ScreenOf(const Point3& p, double& x, double& y) const;
    void EndMark(const Point3& p, bool onlyInsideClip);
    // An end dot at a truncated screen point.
    void EndMarkScreen(double x, double y);
    bool LineOffScreen(double x0, double y0, double x1, double y1) const;
    // Both ends of the line inside the window's cut, well away from its sides.
    bool WellInsideClip(const PathElement& line) const;
    void DrawShape(const PathElement& e);
    bool OffScreen(const PathElement& e) const;
    void PolyArc(const PathElement& arc);
    void ArcRange(const PathElement& arc, int64_t n, double step, int64_t k0, int64_t k1, double bound);
    Point3 ArcPoint(const PathElement& arc, int64_t n, double step, int64_t k) const;
    bool InsideClip(const Point3& p) const;
    // The most the view matrix stretches a distance, kept while the matrix
    // stays as it is (every arc of a paint asks for it).
    double MatrixNorm() const;
    void SetColourPen(Colour c, int width = 1, PenStyle style = PenStyle::Solid);
    // The painter for anything but the pen steps of a run: the steps kept so
    // far go out first, so that the painter sees every call in order.
    Painter& Direct();
    void FlushRun();

    Painter& m_painter;
    CEntityData& m_view;
    const DisplayColours& m_colours;
    GeomTolerance m_tol;
    IntRect m_bounds;
    // Pen position in truncated screen coordinates; whether the painter's
    // own position is there too (it is not after a cut-away stretch).
    double m_penX = 0.0, m_penY = 0.0;
    bool m_penSynced = false;
    // While a whole set is drawn its pen steps are kept and sent as runs.
    bool m_batching = false;
    std::vector<PenStep> m_run;
    mutable double m_normOf[6] = {};
    mutable double m_norm = -1.0;
};

}  // namespace sparvik
