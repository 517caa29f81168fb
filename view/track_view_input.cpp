// Mouse, keyboard and wheel input of the canvas.
#include <algorithm>
#include <cstdlib>

#include "config/device_info.h"
#include "core/nc_format.h"
#include "platform/clock.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

// Canvas events arrive here and become pans, zooms, hover passes, picks and typed values. Which of
// these an event becomes depends on shared state: the pick step, the track edit mode and its
// command, and whether a pan, a selection drag or a simulation is running. A move normally runs a
// hover pass, and a left click goes on to the pick code after making sure that pass has seen its
// point. Pans and zooms change the drawing's transform, so the screen anchor of the current pick
// step is shifted or recomputed with it before the view is repainted.
bool Inside(const IntRect& r, IntPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// High-resolution devices report fractions of this, the delta of one full wheel notch on Windows.
constexpr int kWheelNotch = 120;
// A scale factor below one zooms in, because the scale is world units per pixel. The two factors
// are reciprocal (2/3 times 1.5 is 1), so a step in and a step out cancel.
constexpr double kZoomIn = 2.0 / 3.0;
constexpr double kZoomOut = 1.5;
constexpr double kSimZoomStep = 1.1;

}  // namespace

// The offset is the pixel where the world origin lies, and y is flipped because screen rows grow
// downwards. With offset (100, 400) and scale 0.5, pixel (140, 380) gives (20, 10). The result
// lies in the plane z = 0.
Point3 CTrackView::ScreenToWorld(IntPoint p) const {
    return {(p.x - m_drawing.m_dOffsetX) * m_drawing.m_dScale, (m_drawing.m_dOffsetY - p.y) * m_drawing.m_dScale, 0.0};
}

// The fraction of a pixel is lost here. Screen anchors are therefore derived again from their
// world points after a zoom, not from earlier pixels, so errors do not add up.
IntPoint CTrackView::WorldToScreen(const Point3& p) const {
    double x = 0.0, y = 0.0;
    ScreenPoint(m_drawing, p, x, y);
    return {TruncPixel(x), TruncPixel(y)};
}

std::string CTrackView::FormatCoordinate(double v) const {
    std::string s;
    AppendFixed(s, v, 3);
    return s;
}

// A pan moves the picture by whole pixels, so the anchor of the current step can simply be shifted
// by the same amount. In other steps nothing moves. The choice of anchor by step must match
// RecomputeReferencePoint.
void CTrackView::MoveReferencePoint(int dx, int dy) {
    IntPoint* p = nullptr;
    if (m_pickState == 3)
        p = m_useAltStart ? &m_altStartScreen : &m_lineStartScreen;
    else if (m_pickState == 4 || m_pickState == 5)
        p = &m_cutInScreen;
    else if (m_pickState == 6)
        p = &m_threadScreen;
    if (p) {
        p->x += dx;
        p->y += dy;
    }
}

// A zoom moves different points by different amounts, so a shift would not do: the anchor is
// projected again from the world point kept in the engine.
void CTrackView::RecomputeReferencePoint() {
    if (m_pickState == 3) {
        if (m_useAltStart)
            m_altStartScreen = WorldToScreen(m_engine.m_pickPoint2);
        else
            m_lineStartScreen = WorldToScreen(m_engine.m_pickPoint);
    } else if (m_pickState == 4 || m_pickState == 5) {
        m_cutInScreen = WorldToScreen(m_engine.m_pickPoint);
    } else if (m_pickState == 6) {
        m_threadScreen = WorldToScreen(m_engine.m_threadPoint);
    }
}

void CTrackView::OnMouseMove(IntPoint point, unsigned flags) {
    if (!m_host.IsForeground()) {
        // Behind another window the canvas gives up the mouse once and skips hovering. Clearing
        // the flag lets the next move in the foreground count as a fresh entry.
        if (m_mouseInside) {
            m_host.CaptureMouse(false);
            m_mouseInside = 0;
        }
        return;
    }
    const bool middle = (flags & kFlagMiddle) != 0;
    if (m_selDragging) {
        IntRect moved = m_selRect;
        // Only the right and bottom edges follow the pointer; the left and top edges stay as the
        // anchor. Dragging backwards can therefore leave right smaller than left.
        moved.right += point.x - m_panLast.x;
        moved.bottom += point.y - m_panLast.y;
        DrawSelectionRect(&moved);
        // The next step is measured from here, so this must advance with each move.
        m_panLast = point;
    } else {
        // Windows can repeat a move at an unchanged position. Such a message skips the crosshair,
        // key state and capture work but still reaches the hover pass below.
        if (!(point == m_cursorPt)) {
            m_shiftDown = (flags & kFlagShift) ? 1 : 0;
            m_ctrlDown = (flags & kFlagControl) ? 1 : 0;
            const bool inside = Inside(m_rcClient, point);
            if (!middle && (!m_trackEditMode || m_engine.m_editCmd == 0 || m_engine.m_editCmd == 2)) {
                if (m_crosshairPending) {
                    // The repaint that set the flag has not put the
                    // crosshair back yet: this move only takes it away.
                    DrawCrosshair(nullptr, false, true);
                    m_crosshairPending = 0;
                } else {
                    // The old crosshair is taken away before the new one is drawn, and outside the
                    // canvas none is put back.
                    if (m_crosshairShown || m_mouseInside) DrawCrosshair(nullptr, false, true);
                    if (inside) DrawCrosshair(&point, true, false);
                }
            }
            // Focus brings keystrokes to OnChar. Capture keeps moves coming after the pointer
            // leaves, and without it the leaving branch below would not be reached.
            if (inside && !m_mouseInside) {
                m_host.SetFocus();
                m_host.CaptureMouse(true);
                m_host.SetCursor(CanvasCursor::Blank);
                m_mouseInside = 1;
            } else if (!inside && m_mouseInside) {
                m_host.CaptureMouse(false);
                m_host.SetCursor(CanvasCursor::Arrow);
                DrawCrosshair(nullptr, false, true);
                m_crosshairPending = 0;
                m_mouseInside = 0;
            }
        }
        // While an import or a simulation runs, nothing may be hovered or panned, but the
        // coordinate display below still follows the pointer.
        if (!DrawingLoading() && !m_simRunning) {
            if (middle) m_host.SetCursor(CanvasCursor::ClosedHand);
            if (!m_panning) {
                // OnLButtonDown compares its point with this one to see whether a hover pass has
                // already looked there.
                m_hoverPt = point;
                if (m_trackEditMode && m_engine.m_editCmd == 1)
                    OnTrackHover();
                else if (m_pickState != 0)
                    OnDrawingHover(flags);
            } else {
                const int dx = point.x - m_panLast.x, dy = point.y - m_panLast.y;
                // In mode 0 with factor 1.0 the first two arguments are a pixel displacement and
                // the scale stays as it is. ZoomStep uses mode 3, where they are the pointer
                // position.
                ZoomAtPoint(m_drawing, dx, dy, m_rcDraw, 1.0, 0, Presets());
                if (m_snapShown) DrawPointMarker(nullptr, false, true);
                m_snapShown = 0;
                MoveReferencePoint(dx, dy);
                m_panLast = point;
                // The highlight and the hover chain belong to what lay under the pointer before
                // the pan, so they go before the repaint.
                m_drawing.m_nHighlightIndex = -1;
                m_hoverChain.clear();
                InvalidateView();
            }
        }
        // While a snap marker is shown, the display gives the exact snap point, not the pixel
        // under the pointer.
        const Point3 w = m_snapShown ? m_snapPoint : ScreenToWorld(point);
        m_host.SetCoordinates(FormatCoordinate(w.x), FormatCoordinate(w.y));
    }
    if (m_pickState == 4 || m_pickState == 5) UpdateDirectionArrows(point, false);
}

void CTrackView::OnLButtonDown(IntPoint point, unsigned flags) {
    if (DrawingLoading() || m_simRunning) return;
    // A click that no move brought to its place (the first one after a
    // dialog closed over the canvas) looks at what lies under it first.
    if (m_pickState != 0 && !m_panning && !(point == m_hoverPt) && !(m_trackEditMode && m_engine.m_editCmd == 1)) {
        m_hoverPt = point;
        OnDrawingHover(flags);
    }
    OnPickClick(flags, point);
}

void CTrackView::OnMButtonDown(IntPoint point) {
    // OnMouseMove leaves the crosshair alone while the middle button is held, so it must be
    // removed before the pan starts or it would stay on the picture.
    if (m_crosshairShown && (!m_trackEditMode || m_engine.m_editCmd == 0)) DrawCrosshair(nullptr, false, true);
    m_panning = 1;
    m_host.SetCursor(CanvasCursor::ClosedHand);
    // The first pan step is measured from the press: down at (200, 150) and a move to (212, 145)
    // shift the view by (12, -5).
    m_panLast = point;
}

void CTrackView::OnMButtonUp(IntPoint point) {
    m_panning = 0;
    if (!(m_trackEditMode && m_pickState == 1 && m_engine.m_editCmd == 1)) m_host.SetCursor(CanvasCursor::Blank);
    // Released outside, the canvas gives up the mouse as if the pointer had left. Released inside,
    // it gets back the crosshair that OnMButtonDown removed.
    if (!Inside(m_rcClient, point)) {
        m_host.CaptureMouse(false);
        m_host.SetCursor(CanvasCursor::Arrow);
        m_mouseInside = 0;
    } else if (!m_trackEditMode || m_engine.m_editCmd == 0) {
        DrawCrosshair(&point, true, true);
    }
}

// A double click fits the whole picture into the view. It also stops a running simulation and
// drops the highlight and the break and first-pass marks.
void CTrackView::OnLButtonDblClk(IntPoint) {
    if (DrawingLoading()) return;  // the importer owns the drawing and its view
    const ViewPresets presets = Presets();
    BuildViewMatrix(m_drawing, 3, presets);
    // This runs before the extents are saved below, so the rubber element stays part of the
    // drawing's own extents after they are restored.
    if ((m_pickState == 4 || m_pickState == 5) && m_leadElemIndex < 0) m_drawing.ExtendBounds(m_rubberElem);
    // The fit covers what is drawn and the tracks: a lead-in may start far
    // off the drawing, and extents that only ever grew (those of an empty
    // view that lines were then drawn into) would frame the empty view, not
    // the drawing. The drawing keeps its own extents.
    const double box[6] = {m_drawing.m_dMinX, m_drawing.m_dMinY, m_drawing.m_dMinZ,
                           m_drawing.m_dMaxX, m_drawing.m_dMaxY, m_drawing.m_dMaxZ};
    bool first = true;
    auto cover = [&](const PathElement& e) {
        if (!e.IsMotion() || e.segmentKind == kSegDeleted) return;
        // The old extents are dropped only when the first usable element turns up. If there is
        // none, they survive and the fit is told so through !first.
        if (first) m_drawing.ResetBounds();
        first = false;
        m_drawing.ExtendBounds(e);
    };
    for (const PathElement& e : m_drawing.m_arrElements) cover(e);
    if ((m_pickState == 4 || m_pickState == 5) && m_leadElemIndex < 0) cover(m_rubberElem);
    for (const CEntityData* set : {&m_trackA, &m_trackB, &m_tempTrack})
        for (const PathElement& e : set->m_arrElements) cover(e);
    FitToRect(m_drawing, Inflate(m_rcDraw, -5), 3, !first, presets);
    // The fit has used the widened box by now, so the saved extents can come back without changing
    // the view.
    m_drawing.m_dMinX = box[0], m_drawing.m_dMinY = box[1], m_drawing.m_dMinZ = box[2];
    m_drawing.m_dMaxX = box[3], m_drawing.m_dMaxY = box[4], m_drawing.m_dMaxZ = box[5];
    m_drawing.m_nHighlightIndex = -1;
    m_hoverChain.clear();
    m_host.KillTimer(kCanvasTimerSimulation);
    m_simRunning = 0;
    m_lineStartScreen = m_cutInScreen = WorldToScreen(m_engine.m_pickPoint);
    InvalidateView();
    // The repaint requested above will put the crosshair back, except during a pan, where
    // OnMButtonUp does it.
    if (!m_panning) m_crosshairPending = 1;
    m_trackRolledBack = 0;
    m_engine.m_breakMarks.clear();
    m_engine.m_firstPassMarks.clear();
}

void CTrackView::OnCaptureChanged() {
    // Losing capture counts as leaving the canvas, so the next move inside takes focus and capture
    // again.
    m_mouseInside = 0;
    m_host.SetCursor(CanvasCursor::Arrow);
    DrawCrosshair(nullptr, false, true);
    // A crosshair that a repaint was to put back goes with the pointer.
    m_crosshairPending = 0;
}

void CTrackView::OnWheel(int delta, IntPoint point) {
    if (delta == 0) return;
    // High-resolution wheels and touchpads send parts of a notch: they add
    // up to one step per notch.
    m_wheelRest += delta;
    // Three deltas of 50 add up to 150: one step is made and 30 stays for the next event. A large
    // delta makes several steps at once.
    while (m_wheelRest >= kWheelNotch) {
        m_wheelRest -= kWheelNotch;
        ZoomStep(1, point);
    }
    // The rest keeps its sign, so turning the wheel back first uses up what was left of the other
    // direction.
    while (m_wheelRest <= -kWheelNotch) {
        m_wheelRest += kWheelNotch;
        ZoomStep(-1, point);
    }
}

void CTrackView::ZoomStep(int direction, IntPoint point) {
    // A simulation has its own zoom factor, and the drawing's transform stays untouched. Three
    // steps in multiply it by 1.331.
    if (m_simRunning) {
        m_simZoom = direction > 0 ? m_simZoom * kSimZoomStep : m_simZoom / kSimZoomStep;
        return;
    }
    if (!m_host.ShowsProgrammingView() || DrawingLoading()) return;
    // Gap marks are hidden before their list is emptied, and both happen while the old scale still
    // applies.
    ToggleGapMarks(false);
    m_gapMarks.clear();
    ZoomAtPoint(m_drawing, point.x, point.y, m_rcDraw, direction > 0 ? kZoomIn : kZoomOut, 3, Presets());
    if (m_snapShown) DrawPointMarker(nullptr, false, true);
    m_snapShown = 0;
    if (m_pickState >= 3 && m_pickState <= 6) {
        // The crosshair is removed while the old anchor is still in place and drawn again only
        // after the anchor has been recomputed.
        const bool shown = m_crosshairShown != 0;
        if (shown) DrawCrosshair(nullptr, false, true);
        RecomputeReferencePoint();
        if (shown) DrawCrosshair(&m_cursorPt, true, false);
    }
    m_centreHover = -1;
    m_lastCircle = -1;
    InvalidateView();
    if (!m_panning) m_crosshairPending = 1;
}

void CTrackView::OnRButtonUp(IntPoint point, unsigned flags) {
    // A right click with Shift, or one marked to be skipped, does nothing more. The mark covers a
    // single release.
    if ((flags & kFlagShift) || m_skipRButtonUp) {
        m_skipRButtonUp = 0;
        return;
    }
    const bool manualTrim = m_pDevice && m_pDevice->m_bPartialTrim;
    if (m_segmentPick && (m_trimSegMode || manualTrim)) {
        SetPickStep(static_cast<uint8_t>(m_segmentEndStep), 0);
    } else if (Inside(m_rcClient, point) && m_programming) {
        // The right button means "go on" here: it finishes the contour pick, accepts the default
        // of a step that takes typed input, or commits the track and ends the pass.
        switch (m_pickState) {
            case 1:
                FinishContourPick();
                break;
            case 3:
                if (!m_useAltStart) {
                    // Nothing typed: the threading point is the cut-in point.
                    ApplyTypedInput();
                    break;
                }
                // With the alternative start in use there is no default to accept, so the right
                // button ends the pass as in the steps below.
                [[fallthrough]];
            case 2:
            case 4:
            case 5:
                CommitTempTrack();
                Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 1});
                break;
            case 6:
                // Nothing typed: no exit line.
                ApplyTypedInput();
                break;
            default:
                break;
        }
    }
    if (m_shortcutKey == 'r' || m_shortcutKey == 'R') {
        // The timer also clears the key, but a timer message can come late, so the tick count
        // decides whether R and the right click belong together. The key is used up either way.
        const bool fresh = TicksSince(m_shortcutTick, TickCount()) < static_cast<uint32_t>(kShortcutWindowMs);
        m_shortcutKey = 0;
        m_host.KillTimer(kCanvasTimerShortcut);
        if (fresh) m_host.PostCommand(kCmdReorderJumps);
    }
}

void CTrackView::FinishContourPick() {
    if (m_pickList.empty()) {
        // Nothing picked: the programming pass ends.
        const int hovered = m_drawing.m_nHighlightIndex >= 0 ? m_drawing.m_nHighlightIndex : m_centreHover;
        Refresh({hovered, 0, 1, 0, 1});
        return;
    }
    if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
    // Step 2 asks for the cut-in. It is skipped when the contour pick already fixed that point.
    uint8_t next = 2;
    int pos = -1, where = -1;
    // The hit test must come first because it fills pos and where for SetCutIn. On an open contour
    // the point must also match an end of the pick list; on a closed one a hit is enough.
    if (m_cutInWithContour && m_engine.HitTestList(m_pickList, m_engine.m_pickPoint, pos, where, false, false) &&
        (m_engine.m_contourClosed || m_engine.MatchPickListEnd(m_pickList, m_engine.m_pickPoint, true) != 0)) {
        SetCutIn(pos, where);
        m_lineStartScreen = WorldToScreen(m_engine.m_pickPoint);
        next = 3;
    }
    SetPickStep(next, 0);
    // An open contour does not return to its start, so an exit point is wanted as well.
    if (!m_engine.m_contourClosed) m_wantExitPoint = 1;
    DrawCrosshair(CrosshairHome(), true, false);
}

void CTrackView::OnChar(int c) {
    if (c == kCharEscape) {
        if (!m_programming) {
            // A drawing command ends; a fillet's first pick goes with it.
            Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
            InvalidateView();
        } else if (m_trackEditMode && m_engine.m_editCmd == 0 && m_trackEditCmd == 4) {
            // Cancelling a window-selection reorder takes back every contour
            // it placed.
            const auto& history = *m_engine.m_pHistory;
            if (m_reorderMode == 2 && static_cast<int>(history.size()) > m_batchHistoryStart + 1) {
                while (static_cast<int>(m_engine.m_pHistory->size()) > m_batchHistoryStart) {
                    const size_t before = m_engine.m_pHistory->size();
                    StepBackTrack(true);
                    StepBackTrack(false);
                    // A round that removes nothing ends the loop, which would otherwise run
                    // forever.
                    if (m_engine.m_pHistory->size() >= before) break;
                }
            } else {
                InvalidateView();
            }
            m_trackEditMode = 0;
            m_reorderActive = 0;
        } else if (m_pickState != 0) {
            // The pass ends with nothing half made: a contour already
            // generated is kept, the picks of the one under way go, and the
            // next contour can be picked (a bare contour pick ends the pass).
            const uint8_t next = m_pickState == 1 && m_pickList.empty() ? 0 : 1;
            CommitTempTrack();
            m_wantExitPoint = 0;
            m_segmentPick = 0;
            Refresh({m_drawing.m_nHighlightIndex, next, 1, 0, 1});
        }
        return;
    }
    // In these steps keys build up a number. Undo, redo and shortcuts are not reached until the
    // step is over.
    const bool numeric = (m_pickState == 2 && !m_programming) ||
                         (m_pickState == 3 && !(m_useAltStart && m_programming)) || m_pickState == 6;
    // "D" of a diameter is typed input in the circle's radius step, not a shortcut.
    const bool diameter = (c == 'D' || c == 'd') && m_pickState == 3 && !m_programming && m_engine.m_editCmd == 5;
    if (numeric) {
        if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ',' || c == '/' || diameter) {
            m_typedText.push_back(static_cast<char>(c));
        } else if (c == kCharBackspace) {
            if (!m_typedText.empty()) m_typedText.pop_back();
        } else if (c == kCharEnter) {
            ApplyTypedInput();
            // Returning here keeps the prompt line below from overwriting a prompt set while the
            // input was applied.
            return;
        }
        // Keys that are not accepted also end up here, so a stray letter changes nothing and
        // cannot arm a shortcut.
        m_host.SetPrompt(m_prompt + m_typedText);
        return;
    }
    if (m_pickState == 0 || m_pickState == 1 || !m_programming) {
        // The cursor runs from -1 (all undone) to last. With three entries last is 2: at cursor 2
        // only undo is possible, at -1 only redo. The cast makes an empty stack give -1 instead of
        // a huge unsigned value.
        const int last = static_cast<int>(m_undoStack.size()) - 1;
        if (c == kCharRedo) {
            if (!m_undoStack.empty() && m_undoCursor < last) Redo();
        } else if (c == kCharUndo) {
            if (!m_undoStack.empty() && m_undoCursor >= 0) Undo();
        } else if (c > 0 && c < 256) {
            // The key waits for a following right click. The range check above keeps it within one
            // byte.
            m_shortcutKey = static_cast<uint8_t>(c);
            m_shortcutTick = TickCount();
            m_host.SetTimer(kCanvasTimerShortcut, kShortcutWindowMs);
        }
    }
}

void CTrackView::OnTimer(int id) {
    if (id == kCanvasTimerSimulation) {
        // A tick that arrives after the simulation has stopped only removes its timer.
        if (m_simRunning) SimulationTick();
        else m_host.KillTimer(kCanvasTimerSimulation);
    } else if (id == kCanvasTimerSimEnd) {
        m_host.KillTimer(kCanvasTimerSimEnd);
        m_simMark.visible = false;
        TracksChanged();  // the picture is drawn again without the trail
        InvalidateView();
    }
    // The shortcut window is over: the waiting key is forgotten, and the timer fires once per key.
    if (id == kCanvasTimerShortcut) {
        m_shortcutKey = 0;
        m_host.KillTimer(kCanvasTimerShortcut);
    }
}

}  // namespace sparvik
