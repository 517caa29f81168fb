// The cutting simulation of the canvas: the wire runs along the current
// track on timer 0, the trail drawn into the canvas's track picture tick by
// tick and the wire mark kept as an overlay, so that a tick costs a few
// pixels and the full repaint happens once, at the end.
#include "core/recording_painter.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

constexpr int kSimTickMs = 10;
constexpr int kSimEndRepaintMs = 100;
constexpr double kSimStepPixels = 3.0;
constexpr double kSimStepsPerTick = 1.5;
// The wire mark reaches 100 pixels from the wire; a tick moves at most a
// few steps, so this box holds the old mark, the trail and the new mark.
constexpr int kMarkReach = 108;

}  // namespace

void CTrackView::StartSimulation() {
    const CEntityData& track = *m_engine.m_pCurTrack;
    if (m_simRunning || track.m_arrElements.empty()) return;
    CEntityData& d = m_drawing;
    d.m_dSimLineStep = kSimStepPixels * d.m_dScale;  // 3 pixels at the zoom of the moment
    d.m_dSimArcStep = 0.96 * d.m_dSimLineStep;
    // The panel's button refreshes the canvas first, which takes the hover
    // away: the element hovered before that refresh counts then.
    const int hovered = d.m_nHighlightIndex >= 0 ? d.m_nHighlightIndex : m_prevHighlight;
    d.m_nSimIndex = hovered >= 0 && hovered < static_cast<int>(track.m_arrElements.size()) ? hovered : 0;
    d.m_dSimDistance = d.m_dSimAngle = 0.0;
    d.m_dSimFraction = 0.0;
    d.m_dSimSpeed = kSimStepsPerTick;
    d.m_ptSimCur = d.m_ptSimPrev = track.m_arrElements[static_cast<size_t>(d.m_nSimIndex)].start;
    m_simMark = WireMarkOverlay{};
    m_simRunning = 1;
    SimulationTick();
    if (m_simRunning) m_host.SetTimer(kCanvasTimerSimulation, kSimTickMs);
}

void CTrackView::SimulationTick() {
    const bool first = !m_simMark.visible;
    const IntPoint before = WorldToScreen(m_simMark.visible ? m_simMark.point : m_drawing.m_ptSimCur);
    int more = 1;
    auto tick = [&](Painter& painter) {
        EntityDrawer drawer(painter, m_drawing, m_colours, GeomTolerance::ForMode(m_toleranceMode));
        more = drawer.DrawWithMarks(*m_engine.m_pCurTrack, first, true, m_simMark);
    };
    if (m_outputs.paintOnTracks) {
        m_outputs.paintOnTracks(tick);
    } else {
        RecordingPainter dropped(m_rcClient, false);
        tick(dropped);
    }
    const IntPoint after = WorldToScreen(m_simMark.point);
    const IntRect dirty{std::min(before.x, after.x) - kMarkReach, std::min(before.y, after.y) - kMarkReach,
                        std::max(before.x, after.x) + kMarkReach, std::max(before.y, after.y) + kMarkReach};
    m_host.Invalidate(&dirty);
    if (more) return;
    // The end: the trail and the mark go with one repaint a moment later,
    // so that the last position can be seen.
    m_host.KillTimer(kCanvasTimerSimulation);
    m_simRunning = 0;
    m_host.SetTimer(kCanvasTimerSimEnd, kSimEndRepaintMs);
}

void CTrackView::PaintSimulationMark(Painter& painter) {
    if (!m_simMark.visible) return;
    EntityDrawer(painter, m_drawing, m_colours, GeomTolerance::ForMode(m_toleranceMode)).DrawWireMark(m_simMark);
}

}  // namespace sparvik
