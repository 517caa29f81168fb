// Painting the canvas from its layers, and the overlay figures that follow
// the mouse. A figure is state: switching it on or off repaints the pixels
// it covers, and the paint draws what is on over the cached pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "config/device_info.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

// Painting runs from the bottom layer up: background and drawing, pick feedback, tracks, then the
// overlay figures, with the crosshair taken off at the start and flagged on again just before the
// overlays. Outside the paint, the figure methods do not draw: they change flags and positions and
// invalidate the pixels concerned, and a later paint reads the same members. A figure that moves
// therefore needs its old area invalidated before its position is overwritten, and its new area
// afterwards. While a worker still fills the drawing, the paint stops after a caption and a
// progress bar.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

// The + 1 makes right and bottom exclusive, so a level or upright segment still covers a row or
// column of pixels: (10,5) to (20,5) gives {10, 5, 21, 6}. The callers pass 2 for grow to take in
// the width of the pen.
IntRect SegmentsArea(const std::vector<ScreenSegment>& segments, int grow) {
    IntRect r{};
    for (const ScreenSegment& s : segments) {
        const IntRect one{std::min(s.from.x, s.to.x), std::min(s.from.y, s.to.y), std::max(s.from.x, s.to.x) + 1,
                          std::max(s.from.y, s.to.y) + 1};
        r = Unite(r, one);
    }
    return Inflate(r, grow);
}

}  // namespace

bool CTrackView::DrawingLoading() const { return m_drawing.WorkerRunning(); }

// A pending flag left by an earlier paint is not cleared here, so a crosshair taken off by a paint
// that stopped early can still be restored by the next one that reaches EndPaint.
void CTrackView::BeginPaint() {
    // The crosshair is taken off before the pictures are put back and
    // returns once they are.
    if (m_crosshairShown) {
        m_crosshairShown = 0;
        m_crosshairPending = 1;
    }
}

// Has to run before the overlays are painted, because PaintOverlays draws the crosshair only when
// the shown flag is set.
void CTrackView::EndPaint() {
    if (m_crosshairPending) {
        m_crosshairShown = 1;
        m_crosshairPending = 0;
    }
}

// The fill is inset by 2 pixels inside a frame 8 pixels high. With a draw area 900 wide, w is 300
// and 50 percent fills 296 * 50 / 100 = 148 pixels. Clamping the percentage keeps the fill within
// the frame, and at 0 not even the frame is drawn.
void CTrackView::PaintLoadProgress(Painter& painter) const {
    const int percent = std::clamp(ImportProgress(), 0, 100);
    if (percent == 0) return;
    const int w = m_rcDraw.Width() / 3, h = 8;
    const int left = m_rcDraw.left + (m_rcDraw.Width() - w) / 2;
    const int top = m_rcDraw.top + m_rcDraw.Height() * 5 / 8;
    const Colour ink = Rgb(255, 255, 255);
    painter.SetXor(false);
    painter.Frame3D({left, top, left + w, top + h}, ink, ink);
    painter.FillRect({left + 2, top + 2, left + 2 + (w - 4) * percent / 100, top + h - 2}, ink);
}

// Null means that the pointer is off the canvas. DrawCrosshair ignores a null point, so a caller
// can pass this result on and get a crosshair only under a pointer that is there.
const IntPoint* CTrackView::CrosshairHome() const { return m_mouseInside ? &m_cursorPt : nullptr; }

// Returns true when all layers were painted and false when the drawing was still loading.
bool CTrackView::Paint(Painter& painter) {
    BeginPaint();
    if (DrawingLoading()) {
        // The importer owns the drawing: only its caption is shown, with a
        // bar for how far a long load has come.
        EntityDrawer(painter, m_drawing, m_colours).DrawCaption(m_rcDraw);
        PaintLoadProgress(painter);
        // EndPaint is skipped on this path, so a crosshair taken off above stays pending rather
        // than shown.
        return false;
    }
    PaintLayer(painter, Layer::Drawing);
    PaintLayer(painter, Layer::Feedback);
    PaintLayer(painter, Layer::Tracks);
    EndPaint();
    PaintLayer(painter, Layer::Overlays);
    return true;
}

// The Drawing layer fills the whole client area, so it wipes whatever was painted before it and
// has to come first.
void CTrackView::PaintLayer(Painter& painter, Layer layer) {
    switch (layer) {
        case Layer::Drawing: PaintDrawing(painter); break;
        case Layer::Feedback: PaintFeedback(painter); break;
        case Layer::Tracks: PaintTracks(painter); break;
        case Layer::Overlays: PaintOverlays(painter); break;
    }
}

// The walk is a temporary that lives to the end of this statement, long enough for one Step whose
// count is too large to be the limit.
void CTrackView::PaintDrawing(Painter& painter) { BeginDrawingLayer(painter)->Step(SIZE_MAX); }

// The background and the frame are painted during this call, before any Step. XOR is switched off
// first because the fill must replace the old pixels, not combine with them.
std::unique_ptr<CTrackView::DrawingLayerWalk> CTrackView::BeginDrawingLayer(Painter& painter) {
    painter.SetXor(false);
    painter.FillRect(m_rcClient, m_colours.trackViewBack);
    if (m_frame) painter.Frame3D(m_rcClient, Rgb(192, 192, 192), Rgb(192, 192, 192));
    auto walk = std::make_unique<DrawingLayerWalk>(painter, m_drawing, m_colours, GeomTolerance::ForMode(m_toleranceMode));
    // False means that the list must not be used as a filter and the whole drawing is walked; it
    // does not mean that nothing is in view.
    walk->m_walk.useOnly = ElementsInView(painter.Bounds(), walk->m_walk.only);
    walk->m_drawer.BeginThumbnail(walk->m_walk, m_rcDraw, &m_drawing, true, true);
    return walk;
}

// Turns the window's pixel box back into drawing coordinates and asks the pick grid which elements
// touch it. Each case that cannot be computed, or is not worth it, returns false, so the fallback
// is a full walk and not a missing element.
bool CTrackView::ElementsInView(const IntRect& bounds, std::vector<int32_t>& only) {
    only.clear();
    const auto& elements = m_drawing.m_arrElements;
    if (!m_indexedPaint || elements.size() < kIndexedPaintFrom || !m_drawing.IsLoaded()) return false;
    // A pixel is offset + A (x, y) + c z: the elements' z range widens the
    // window's box by c times it, and A is inverted for the box's corners.
    const double* m = m_drawing.m_matView;
    // The determinant of the x and y part of the view matrix. Near zero the drawing plane is seen
    // edge on, and a pixel no longer leads back to one x and y.
    const double det = m[0] * m[4] - m[1] * m[3];
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    const double x0e = m_drawing.m_dMinX, x1e = m_drawing.m_dMaxX, y0e = m_drawing.m_dMinY, y1e = m_drawing.m_dMaxY;
    // Written as a negated comparison so that NaN limits fail it too, along with the reversed
    // limits of a box that holds nothing.
    if (!(x0e <= x1e && y0e <= y1e) || !std::isfinite(x1e - x0e) || !std::isfinite(y1e - y0e)) return false;
    // The z limits read next come from the grid, so it has to be built for the present elements
    // first.
    if (!m_pickGrid.Valid(elements.size())) m_pickGrid.Build(elements);
    const double minZ = m_pickGrid.MinZ(), maxZ = m_pickGrid.MaxZ();
    if (!std::isfinite(maxZ - minZ)) return false;
    // End dots, pen widths and the drawer's guard reach a few pixels past
    // the window: elements that near count as in view.
    constexpr double kMarginPixels = 16.0;
    const double zMid = 0.5 * (minZ + maxZ), zHalf = 0.5 * (maxZ - minZ);
    // Half the z range widens the box and the middle of it shifts the box. With z from 0 to 10 and
    // m[2] = 0.5, gx is 16 + 2.5 = 18.5 and the shift is 2.5, so the left edge moves by -21 and
    // the right edge by +16.
    const double gx = kMarginPixels + std::fabs(m[2]) * zHalf, gy = kMarginPixels + std::fabs(m[5]) * zHalf;
    if (!std::isfinite(gx) || !std::isfinite(gy)) return false;
    const double sx0 = bounds.left - gx - m_drawing.m_dOffsetX - m[2] * zMid;
    const double sx1 = bounds.right + gx - m_drawing.m_dOffsetX - m[2] * zMid;
    const double sy0 = bounds.top - gy - m_drawing.m_dOffsetY - m[5] * zMid;
    const double sy1 = bounds.bottom + gy - m_drawing.m_dOffsetY - m[5] * zMid;
    double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
    bool any = false;
    // A turned view can put any corner at an extreme, so all four are converted. For a quarter
    // turn with x = sy and y = -sx, pixels 0..10 by 0..20 become x 0..20 and y -10..0.
    for (const double sx : {sx0, sx1})
        for (const double sy : {sy0, sy1}) {
            const double x = (m[4] * sx - m[1] * sy) / det, y = (m[0] * sy - m[3] * sx) / det;
            if (!any) {
                wx0 = wx1 = x, wy0 = wy1 = y;
                any = true;
            } else {
                wx0 = std::min(wx0, x), wx1 = std::max(wx1, x), wy0 = std::min(wy0, y), wy1 = std::max(wy1, y);
            }
        }
    if (!std::isfinite(wx0) || !std::isfinite(wx1) || !std::isfinite(wy0) || !std::isfinite(wy1)) return false;
    // A view that shows most of the drawing walks all of it: the index
    // would hand back nearly every element, sorted.
    const double shownW = std::max(0.0, std::min(wx1, x1e) - std::max(wx0, x0e));
    const double shownH = std::max(0.0, std::min(wy1, y1e) - std::max(wy0, y0e));
    // The floor of 1e-12 keeps the area above zero for a drawing that is a single level or upright
    // line.
    const double area = std::max(x1e - x0e, 1e-12) * std::max(y1e - y0e, 1e-12);
    // For a drawing of 100 by 100, a view showing 60 by 50 of it covers 3000, more than 2500, and
    // walks everything; one showing 50 by 50 still uses the grid.
    if (shownW * shownH > 0.25 * area) return false;
    return m_pickGrid.QueryBox(elements, wx0, wy0, wx1, wy1, only);
}

// Works in pick states 4 to 6 only. The rubber element is left out when a drawing element serves
// as the lead line or lead lines are switched off.
void CTrackView::PaintFeedback(Painter& painter) {
    if (m_pickState < 4 || m_pickState > 6) return;
    painter.SetXor(false);
    EntityDrawer drawer(painter, m_drawing, m_colours, GeomTolerance::ForMode(m_toleranceMode));
    if (m_leadElemIndex < 0 && !m_noLeadLine) drawer.DrawElement(m_rubberElem, 5, false);
    const auto& elements = m_drawing.m_arrElements;
    // -1 means no element here and has to be tested before ElementOf, which would turn it into
    // element 0.
    if (m_pickState == 5 && m_stepCutInElement != -1) {
        const int e = ElementOf(m_stepCutInElement);
        if (e >= 0 && static_cast<size_t>(e) < elements.size() && elements[static_cast<size_t>(e)].kind != kKindCircle) {
            const PathElement& shown =
                m_cutInPosCode == 0 || m_cutInPosCode == 1 ? elements[static_cast<size_t>(e)] : m_cutInPieceA;
            drawer.DrawElement(shown, 4, m_drawing.m_bShowEndPoints != 0);
        }
    }
    if (m_pickState != 6) {
        // The choice is worked out again from the cursor and stored, so UpdateDirectionArrows
        // later compares with what is on the screen. A choice of 255 matches neither index and
        // leaves both arrows yellow.
        m_arrowChoice = ChooseArrow(m_cutInScreen, m_arrowAngle1, m_arrowAngle2, m_cursorPt);
        const double angles[2] = {m_arrowAngle1, m_arrowAngle2};
        for (int i = 0; i < 2; ++i) {
            const ArrowShape a = ArrowAt(m_cutInScreen, angles[i]);
            painter.SetPen(m_arrowChoice == i ? Rgb(255, 0, 0) : Rgb(255, 255, 0), 2, PenStyle::Solid);
            DrawSegments(painter, {{m_cutInScreen, a.tip}, {a.tip, a.head1}, {a.head1, a.head2}, {a.head2, a.tip}});
        }
    }
}

// All tracks go through one drawer, and their colours differ only because palette entries are
// rewritten between them. A setTrackColour call therefore has to stand before the track it is
// meant for.
void CTrackView::PaintTracks(Painter& painter) {
    painter.SetXor(false);
    EntityDrawer drawer(painter, m_drawing, m_colours, GeomTolerance::ForMode(m_toleranceMode));
    // Writes to the view's own palettes, so the colour set last stays there after the paint.
    auto setTrackColour = [&](Colour c) {
        m_colours.paletteB[5] = c;
        m_colours.paletteA[3] = c;
    };
    // Without a device the cut kind counts as 0, and track B is not drawn.
    const int cutKind = m_pDevice ? m_pDevice->m_nCutKind : 0;
    // While jumps are reordered the lead lines of the contours being placed
    // are hidden: only those of a box batch's earlier contours stay, and on
    // the face not being reordered.
    const bool curIsA = m_engine.IsTrackA();
    // Tells the tracks apart by address, so it must be given the member itself and not a copy; the
    // temporary track falls through to true. With reorder mode 2 on track A and a batch start of
    // 2, the lead line at index 0 stays and the one at index 2 is hidden.
    auto leadShown = [&](const CEntityData& track, int i) {
        if (!m_reorderActive) return true;
        const bool beforeBatch = m_reorderMode == 2 && i < m_batchTrackStart;
        if (&track == &m_trackA) return !curIsA || beforeBatch;
        if (&track == &m_trackB) return beforeBatch || (cutKind > 1 && curIsA);
        return true;
    };
    auto drawTrack = [&](const CEntityData& track) {
        const auto& el = track.m_arrElements;
        for (size_t i = 0; i < el.size(); ++i) {
            const PathElement& e = el[i];
            // Entries that are not motion hold data other than a line in the same fields and would
            // show up as stray strokes.
            if (!e.IsMotion()) continue;
            // A lead line is told by the low four bits alone, so 0x11 counts as one just as 0x01
            // does.
            if ((e.moveFlags & 0x0F) == 1 && !leadShown(track, static_cast<int>(i))) continue;
            drawer.DrawElement(e, PaletteNumberOf(e.moveFlags), false);
        }
    };
    setTrackColour(m_trackAColour);
    drawTrack(m_trackA);
    // The jump lines a reorder has laid so far are not part of any track yet.
    if (m_reorderActive)
        for (const PathElement& e : m_engine.m_passLists[kReorderJumpList])
            drawer.DrawElement(e, PaletteNumberOf(e.moveFlags), false);
    if (cutKind >= 1) {
        setTrackColour(m_trackBColour);
        drawTrack(m_trackB);
    }
    // The temporary track takes track B's colour for cut kind 3 and track A's for the others.
    setTrackColour(cutKind == 3 ? m_trackBColour : m_trackAColour);
    if (m_tempTrackValid) drawTrack(m_tempTrack);
}

// Figures in fixed colours come first, then those combined by XOR with what is already painted.
// XOR is switched off again before the simulation mark.
void CTrackView::PaintOverlays(Painter& painter) {
    const Colour back = m_colours.trackViewBack;
    PaintHover(painter);
    if (m_markersShown) {
        painter.SetXor(false);
        painter.SetPen(Rgb(255, 0, 0), 1, PenStyle::Solid);
        // The ends are kept in drawing coordinates and converted at each paint, so the markers
        // follow a zoom or pan without being set again.
        const IntPoint s = WorldToScreen(m_contourStart), e = WorldToScreen(m_contourEnd);
        DrawSegments(painter, {{{s.x - 6, s.y - 6}, {s.x + 6, s.y - 6}},
                               {{s.x + 6, s.y - 6}, {s.x + 6, s.y + 6}},
                               {{s.x + 6, s.y + 6}, {s.x - 6, s.y + 6}},
                               {{s.x - 6, s.y + 6}, {s.x - 6, s.y - 6}}});
        DrawSegments(painter, CircleSegments(e, 6));
    }
    painter.SetXor(true);
    if (m_gapMarksShown) {
        // The pen holds the wanted colour XORed with the background, so the background cancels
        // out: (back ^ 0xFF) ^ back leaves 0xFF. The crosshair pen below is made the same way.
        painter.SetPen(back ^ 0xFF, 2, PenStyle::Solid);
        for (const IntPoint& p : m_gapMarks) DrawSegments(painter, BoxSegments(p));
    }
    if (m_selShown) {
        painter.SetPen(Rgb(200, 200, 200), 1, PenStyle::Dot);
        const IntRect& r = m_selRect;
        DrawSegments(painter, {{{r.left, r.top}, {r.right, r.top}},
                               {{r.right, r.top}, {r.right, r.bottom}},
                               {{r.right, r.bottom}, {r.left, r.bottom}},
                               {{r.left, r.bottom}, {r.left, r.top}}});
    }
    if (m_crosshairShown) {
        painter.SetPen(m_crosshairColour ^ back, 1, PenStyle::Solid);
        DrawSegments(painter, CrosshairSegments(CurrentCrosshair(), m_rcDraw));
    }
    painter.SetPen(back ^ 0xFF, 2, PenStyle::Solid);
    if (m_snapShown) {
        DrawSegments(painter, MarkerSegments(m_markKind, m_snapMarkPt));
    } else if (!m_engine.m_breakMarks.empty()) {
        // Where building the last cut failed.
        m_markKind = 1;
        for (const Point3& p : m_engine.m_breakMarks) DrawSegments(painter, MarkerSegments(1, WorldToScreen(p)));
    }
    painter.SetXor(false);
    PaintSimulationMark(painter);
}

// Used for painting and for invalidating alike, so both cover the same lines. The figure depends
// on the present pick state: code that changes the state under a shown crosshair has to erase it
// first, or the old rubber line's area is not repainted.
CrosshairFigure CTrackView::CurrentCrosshair() const {
    CrosshairFigure f;
    f.at = m_cursorPt;
    f.lines = m_pickState != 1 && m_pickState != 7;
    if (m_pickState == 3) {
        f.rubber = true;
        f.rubberFrom = m_useAltStart ? m_altStartScreen : m_lineStartScreen;
    } else if (m_pickState == 6) {
        f.rubber = true;
        f.rubberFrom = m_threadScreen;
    }
    return f;
}

// Erasing comes first because the area is computed from m_cursorPt, which drawing then overwrites.
// Nothing is erased if no crosshair is shown, and a null point with draw set adds none.
void CTrackView::DrawCrosshair(const IntPoint* point, bool draw, bool erase) {
    auto invalidate = [&] {
        for (const IntRect& r : CrosshairArea(CurrentCrosshair(), m_rcDraw)) {
            const IntRect c = Intersect(r, m_rcClient);
            if (!IsEmpty(c)) m_host.Invalidate(&c);
        }
    };
    if (erase && m_crosshairShown) {
        invalidate();
        m_crosshairShown = 0;
    }
    if (draw && point) {
        m_cursorPt = *point;
        m_crosshairShown = 1;
        invalidate();
    }
}

// The old mark is invalidated with its old kind and place; m_newMarkKind takes effect only when a
// new one is drawn.
void CTrackView::DrawPointMarker(const IntPoint* point, bool draw, bool erase) {
    if (erase) {
        const IntRect r = SegmentsArea(MarkerSegments(m_markKind, m_snapMarkPt), 2);
        if (!IsEmpty(r)) m_host.Invalidate(&r);
        m_snapShown = 0;
    }
    if (draw && point) {
        m_markKind = m_newMarkKind;
        m_snapMarkPt = *point;
        m_snapShown = 1;
        const IntRect r = SegmentsArea(MarkerSegments(m_markKind, m_snapMarkPt), 2);
        if (!IsEmpty(r)) m_host.Invalidate(&r);
    }
}

// Hiding hidden marks does nothing, but showing shown ones repaints them again. The areas come
// from the present list, so shown marks have to be hidden before the list is replaced.
void CTrackView::ToggleGapMarks(bool show) {
    if (!show && !m_gapMarksShown) return;
    m_gapMarksShown = show ? 1 : 0;
    for (const IntPoint& p : m_gapMarks) {
        const IntRect r = SegmentsArea(BoxSegments(p), 2);
        m_host.Invalidate(&r);
    }
}

// Null hides the rectangle. The corners may come in any order, as when dragging up and left: {50,
// 40, 10, 20} invalidates {10, 20, 51, 41} grown by 2.
void CTrackView::DrawSelectionRect(const IntRect* newRect) {
    auto invalidate = [&](const IntRect& r) {
        const IntRect a = Inflate({std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right) + 1,
                                   std::max(r.top, r.bottom) + 1},
                                  2);
        m_host.Invalidate(&a);
    };
    if (m_selShown) invalidate(m_selRect);
    m_selShown = newRect ? 1 : 0;
    if (newRect) {
        m_selRect = *newRect;
        invalidate(m_selRect);
    }
}

// Most mouse moves keep the same arrow chosen, and returning early spares them a repaint. Force is
// for arrows whose place or angles changed while the choice may not have.
void CTrackView::UpdateDirectionArrows(IntPoint mouse, bool force) {
    const uint8_t choice = ChooseArrow(m_cutInScreen, m_arrowAngle1, m_arrowAngle2, mouse);
    if (!force && choice == m_arrowChoice) return;
    m_arrowChoice = choice;
    const IntRect r = ArrowsArea(m_cutInScreen, m_arrowAngle1, m_arrowAngle2);
    m_host.Invalidate(&r);
}

void CTrackView::ShowSideArrows(IntPoint at) {
    m_cutInScreen = at;
    // Runs after the anchor is set and before the area is computed, so angles changed by the call
    // are taken into account.
    if (m_services.computeCutInDirection) m_services.computeCutInDirection();
    UpdateDirectionArrows(m_cursorPt, true);
}

// Repaints only the marker whose end has moved. An empty pick list or pick states 4 to 6 leave the
// markers as they are; hiding them takes a call with hide set.
void CTrackView::UpdateContourMarkers(bool hide) {
    auto area = [&](const Point3& p) {
        const IntPoint s = WorldToScreen(p);
        const IntRect r = Inflate({s.x - 6, s.y - 6, s.x + 7, s.y + 7}, 2);
        m_host.Invalidate(&r);
    };
    if (hide) {
        if (m_markersShown) {
            area(m_contourStart);
            area(m_contourEnd);
        }
        m_markersShown = 0;
        return;
    }
    if ((m_pickState >= 4 && m_pickState <= 6) || m_pickList.empty()) return;
    const auto& elements = m_drawing.m_arrElements;
    const int f = m_pickList.front(), b = m_pickList.back();
    // An entry below zero is the complement of an index and means that the element is run
    // backwards: -2 is element 1, from its end to its start. The start and end chosen below are
    // swapped for such an entry.
    const int ef = ElementOf(f), eb = ElementOf(b);
    if (ef < 0 || eb < 0 || static_cast<size_t>(ef) >= elements.size() || static_cast<size_t>(eb) >= elements.size())
        return;
    const Point3 start = f >= 0 ? elements[static_cast<size_t>(ef)].start : elements[static_cast<size_t>(ef)].end;
    const Point3 end = b >= 0 ? elements[static_cast<size_t>(eb)].end : elements[static_cast<size_t>(eb)].start;
    const bool wasShown = m_markersShown != 0;
    if (!wasShown || !PointsCoincide(start, m_contourStart)) {
        // The old place has to be invalidated before m_contourStart is overwritten, or the old
        // square would stay on the screen.
        if (wasShown) area(m_contourStart);
        m_contourStart = start;
        area(m_contourStart);
    }
    if (!wasShown || !PointsCoincide(end, m_contourEnd)) {
        if (wasShown) area(m_contourEnd);
        m_contourEnd = end;
        area(m_contourEnd);
    }
    m_markersShown = 1;
}

// The tracks are reported as changed even when the box is empty or NaN and no pixels are
// invalidated. The corners are sorted after conversion because y runs the other way on the screen.
void CTrackView::InvalidateWorldBox(double minX, double minY, double maxX, double maxY) {
    TracksChanged();
    if (!(minX <= maxX && minY <= maxY)) return;
    const IntPoint a = WorldToScreen({minX - 2, minY - 2, 0}), b = WorldToScreen({maxX + 2, maxY + 2, 0});
    const IntRect r = Inflate({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1},
                              2);
    const IntRect c = Intersect(r, m_rcClient);
    if (!IsEmpty(c)) m_host.Invalidate(&c);
}

// Invalidates 5 by 5 pixels around each end, enough when only the dots change and not the line
// between them.
void CTrackView::InvalidateEndDots(const PathElement& element) {
    DrawingChanged();
    for (const Point3& p : {element.end, element.start}) {
        const IntPoint s = WorldToScreen(p);
        const IntRect r{s.x - 2, s.y - 2, s.x + 3, s.y + 3};
        m_host.Invalidate(&r);
    }
}

}  // namespace sparvik
