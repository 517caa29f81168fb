// Hover highlight, tooltip and the pick click of the device trace view. The
// distances are measured on a worker from a snapshot of the program; the
// highlight is overlay state painted over the back buffer, so removing it is
// a repaint of the view and the back buffer never holds it.
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "config/device_info.h"
#include "control/trace_model.h"
#include "control/ui/device_trace_hover.h"
#include "core/draw_elements.h"
#include "platform/codepage.h"
#include "widgets/qt_painter.h"

namespace sparvik {

namespace {

// OnViewRedraw restarts this delay whenever the highlighted element changes, so sweeping across
// the program shows no tips and resting on one element for 300 ms does.
constexpr int kTipDelayMs = 300;
constexpr int kTipShownMs = 30000;

// Tests the low four bits of the flags only, so 0x21 counts like 0x01. An element that passes is
// highlighted in style 5 and gets no mark point.
bool DrawsAsJump(const PathElement& e) {
    return (e.moveFlags & 0x0F) == 1 && (e.segmentKind == kSegJump || e.segmentKind == kSegRapid);
}

}  // namespace

bool CDeviceTraceView::HoverRunning() const { return m_hover && m_hover->worker.Running(); }

// The order matters. After the join the worker can post nothing more, but one result may already
// wait in the event queue; raising the ticket makes OnViewRedraw refuse it. Clearing the snapshot
// forces the next StartHover to copy the program again.
void CDeviceTraceView::StopHover() {
    if (!m_hover) return;
    m_hover->worker.CancelAndJoin();
    ++m_hover->ticket;  // a result already queued is stale now
    m_hover->program.reset();
    m_hover->programData = nullptr;
    m_hover->programSize = 0;
    ClearHover();
}

void CDeviceTraceView::StartHover(QPoint p) {
    if (!m_hover) {
        m_hover = std::make_unique<HoverState>();
        m_hover->tipTimer.setSingleShot(true);
        QObject::connect(&m_hover->tipTimer, &QTimer::timeout, this, [this] {
            if (m_nHoverIndex >= 0 && !m_hoverTip.isEmpty())
                QToolTip::showText(mapToGlobal(m_ptHover), m_hoverTip, this,
                                   QRect(m_ptHover - QPoint(8, 8), m_ptHover + QPoint(8, 8)), kTipShownMs);
        });
    }
    HoverState& h = *m_hover;
    if (h.worker.Running()) return;  // moves during a measurement are dropped
    CDeviceInfo* d = Current();
    if (!d || !m_viewReady) return;
    const CEntityData& top = d->m_taskTop;
    if (top.m_arrElements.empty()) return;
    const DeviceKey key = m_host.CurrentKey();
    const uint64_t generation = m_host.DeviceGeneration();
    // The copy is renewed when the element array has moved or changed length, or when another
    // device or generation is current. Otherwise all hovers share it, so a mouse move costs no
    // copy of the program.
    if (!h.program || h.programData != top.m_arrElements.data() || h.programSize != top.m_arrElements.size() ||
        !(h.programKey == key) || h.programGeneration != generation) {
        auto copy = std::make_shared<CEntityData>();
        // Only the elements are copied. The transform is passed separately for each measurement,
        // so panning or zooming does not make the snapshot stale.
        copy->m_arrElements = top.m_arrElements;
        h.program = std::move(copy);
        h.programData = top.m_arrElements.data();
        h.programSize = top.m_arrElements.size();
        h.programKey = key;
        h.programGeneration = generation;
    }
    // Set only when a measurement really starts, so the tooltip appears at the point that was
    // measured and not at a later, dropped move.
    m_ptHover = p;
    const uint64_t ticket = ++h.ticket;
    h.worker.Start({h.program, SnapshotTransform(top), p.x(), p.y(), ticket},
                   [this](uint64_t t, std::vector<double> distances) {
                       // Queued to the view: a view destroyed first has joined
                       // this worker, and Qt drops events of a deleted receiver.
                       QMetaObject::invokeMethod(
                           this, [this, t, distances = std::move(distances)]() mutable {
                               OnViewRedraw(t, std::move(distances));
                           },
                           Qt::QueuedConnection);
                   });
}

// Runs on the view's thread with one distance per element. The program may have been replaced
// while the worker measured, so ticket, length and array address must all still match before an
// index is used on the current elements.
void CDeviceTraceView::OnViewRedraw(uint64_t ticket, std::vector<double> distances) {
    if (!m_hover || ticket != m_hover->ticket) return;
    CDeviceInfo* d = Current();
    // Measured for another program than the one shown now: dropped.
    if (!d || distances.size() != d->m_taskTop.m_arrElements.size() ||
        m_hover->programData != d->m_taskTop.m_arrElements.data())
        return;
    m_hoverCandidates.clear();
    const auto& elements = d->m_taskTop.m_arrElements;
    // The reverse flag counts only while a pick is active; a plain hover selects as for a forward
    // run.
    const HoverCandidates c = SelectHoverCandidates(distances, m_nPickMode != 0 && m_bPickReverse == 1);
    if (c.best < 0) {
        ClearHover();
        return;
    }
    m_hoverCandidates = c.indexes;
    // Still the same element: the highlight stays and the tip timer is not restarted, so small
    // movements do not postpone the tip.
    if (c.best == m_nHoverIndex) return;
    if (m_nPickMode == static_cast<int>(TracePickMode::StartHole))
        m_rangeHighlight = HighlightRange(elements, c.best);
    m_nHoverIndex = c.best;
    m_hoverTip = FromCp936(TraceHoverTip(d->m_taskTop.m_arrLines, m_hoverCandidates));
    QToolTip::hideText();
    m_hover->tipTimer.start(kTipDelayMs);
    update();
}

void CDeviceTraceView::ClearHover() {
    // Nothing is highlighted, so the repaint is saved; this path is taken for each result that
    // finds no element near the mouse.
    if (m_nHoverIndex < 0 && m_rangeHighlight.empty()) return;
    m_nHoverIndex = -1;
    m_rangeHighlight.clear();
    m_hoverTip.clear();
    if (m_hover) m_hover->tipTimer.stop();
    QToolTip::hideText();
    update();
}

// Gives the screen point where a run from the highlight would begin. For a hole that is the start
// of the range's first element, or the end of its last one in reverse. For other modes it is the
// start of the hovered element, with no point for jumps and circles.
std::optional<QPoint> CDeviceTraceView::HoverMarkPoint() {
    CDeviceInfo* d = Current();
    if (!d || m_nHoverIndex < 0) return std::nullopt;
    const auto& t = d->m_taskTop.m_arrElements;
    const int n = static_cast<int>(t.size());
    auto at = [&](IntPoint p) { return QPoint(p.x, p.y); };
    if (m_nPickMode == static_cast<int>(TracePickMode::StartHole)) {
        if (m_rangeHighlight.empty() || m_rangeHighlight.back() >= n) return std::nullopt;
        if (m_bPickReverse == 1) return at(TraceScreenPoint(d->m_taskTop, t[size_t(m_rangeHighlight.back())].end));
        return at(TraceScreenPoint(d->m_taskTop, t[size_t(m_rangeHighlight.front())].start));
    }
    if (m_nHoverIndex >= n) return std::nullopt;
    const PathElement& e = t[size_t(m_nHoverIndex)];
    if (DrawsAsJump(e) || e.kind == kKindCircle) return std::nullopt;
    return at(TraceScreenPoint(d->m_taskTop, e.start));
}

// Expects the caller to have set the clip. Indexes are checked against the element count because
// the highlight may be older than the program being painted.
void CDeviceTraceView::PaintHover(Painter& p, CDeviceInfo& d) {
    if (m_nHoverIndex < 0) return;
    const auto& t = d.m_taskTop.m_arrElements;
    const int n = static_cast<int>(t.size());
    EntityDrawer drawer(p, d.m_taskTop);
    if (m_nPickMode == static_cast<int>(TracePickMode::StartHole)) {
        if (m_rangeHighlight.empty()) return;
        const int first = m_rangeHighlight.front(), last = m_rangeHighlight.back();
        for (int j : m_rangeHighlight) {
            if (j < 0 || j >= n) continue;
            // The element the run would enter first stands out. For a range 5, 6, 7 a forward pick
            // draws 5 in style 2 and a reverse pick draws 7 in style 4; the others get style 3.
            const int style = (j == last && m_bPickReverse == 1) ? 4 : (j == first && m_bPickReverse == 0) ? 2 : 3;
            drawer.DrawElementStyled(t[size_t(j)], 3, style);
        }
        return;
    }
    if (m_nHoverIndex >= n) return;
    const PathElement& e = t[size_t(m_nHoverIndex)];
    drawer.DrawElementStyled(e, 3, DrawsAsJump(e) ? 5 : 2);
}

// Returns true only when a pick was handed to the host. Without a pick mode, a highlighted element
// or a device the click changes nothing.
bool CDeviceTraceView::PickClick() {
    if (m_nPickMode == 0 || m_nHoverIndex < 0) return false;
    CDeviceInfo* d = Current();
    if (!d) return false;
    const DeviceKey key = m_host.CurrentKey();
    const int e = m_nHoverIndex;
    const bool simulated = m_bPickSimulated != 0, reverse = m_bPickReverse != 0;
    switch (static_cast<TracePickMode>(m_nPickMode)) {
        case TracePickMode::StartSegment:
            m_host.PickedStartElement(key, e, simulated, reverse);
            break;
        case TracePickMode::StopSegment:
            // The stop segment is passed as index plus one: hovering element 4 reports 5. The
            // start and move picks pass a zero-based index.
            m_host.PickedStopSegment(key, e + 1, m_nPickStopOption);
            break;
        case TracePickMode::StartHole: {
            if (m_rangeHighlight.empty()) return false;
            // The run starts at an element derived from the whole highlighted contour and the
            // direction, not at the one under the mouse.
            const int start = ContourStartElement(d->m_taskTop.m_arrElements, m_rangeHighlight, reverse);
            m_host.PickedStartElement(key, start, simulated, reverse);
            break;
        }
        default:
            m_host.PickedMoveTarget(key, e);
            break;
    }
    // The dialog has closed: its pick is no longer shown.
    ClearHover();
    return true;
}

}  // namespace sparvik
