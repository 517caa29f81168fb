/*
 * Shows one cached program as a picture, with hover, selection, pan, zoom and cut replay on top.
 * LoadProgram ties the view to a cache entry that the host owns, and Shown() checks that entry
 * again at each use. RenderPicture draws into the back image only when Repaint has marked it dirty
 * or the size has changed, and paintEvent copies that image and adds the overlays. Mouse moves
 * send a copy of the elements to a worker, whose distances come back through the event loop with a
 * ticket that tells current results from stale ones. The replay draws its trail straight into the
 * back image, so no full redraw may happen while it runs.
 */
#include "control/ui/monitor_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include "control/trace_hover.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/qt_painter.h"

namespace sparvik {

namespace {

constexpr int kMonitorViewKind = 1;
// WM_COMMAND from the axis widget after it turned this view.
constexpr int kAxisViewChanged = 1125;
constexpr int kReplayTickMs = 10;
constexpr int kReplayEndRepaintMs = 100;
constexpr double kReplaySpeed = 1.5;

// Elements may be read only once the entry is loaded, since the host parses new entries in the
// background.
bool Usable(const CEntityData* e) { return e && e->IsLoaded() && !e->m_arrElements.empty(); }

}  // namespace

CMonitorView::CMonitorView(MonitorHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_worker(std::make_unique<HoverWorker>()) {
    // Qt does not erase the widget first, so paintEvent has to cover all of it, which the back
    // image does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held and there would be no
    // hover.
    setMouseTracking(true);
    m_data.m_bMarkStart = 1;
    m_replayTimer.setInterval(kReplayTickMs);
    connect(&m_replayTimer, &QTimer::timeout, this, &CMonitorView::OnReplayTick);
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &CMonitorView::Repaint);
    m_tipTimer.setSingleShot(true);
    connect(&m_tipTimer, &QTimer::timeout, this, [this] {
        // The hover can end during the delay, so the element and text are checked again when the
        // timer fires.
        if (m_nHovered >= 0 && !m_tip.isEmpty())
            QToolTip::showText(mapToGlobal(m_ptHover), m_tip, this,
                               QRect(m_ptHover - QPoint(8, 8), m_ptHover + QPoint(8, 8)), 30000);
    });
}

// The worker's callback holds a bare pointer to this view, so the thread must be finished before
// any member goes.
CMonitorView::~CMonitorView() { m_worker->CancelAndJoin(); }

bool CMonitorView::HoverRunning() const { return m_worker->Running(); }

// The cache may have freed the entry since it was shown: it is asked every
// time, and a new entry at the old address is no longer the shown file.
const CEntityData* CMonitorView::Shown() const {
    // The order matters: HoldsProgram compares the pointer without reading through it, and only
    // then may the file name be read.
    return m_pShown && m_host.HoldsProgram(m_pShown) && m_pShown->m_strFileName == m_strShown ? m_pShown : nullptr;
}

DisplayColours CMonitorView::Colours() const {
    DisplayColours c = ProgramDisplayColours();
    c.monitorBack = m_host.Background();
    return c;
}

bool CMonitorView::event(QEvent* e) {
    if (const AppMessageEvent* m = AsAppMessage(e)) {
        if (m->message == WM_COMMAND && m->wParam == kAxisViewChanged) {
            OnAxisViewChanged();
            return true;
        }
    }
    return QWidget::event(e);
}

void CMonitorView::CancelHover() {
    m_worker->CancelAndJoin();
    // A result may already be queued when the worker is joined; the new ticket makes OnViewRedraw
    // drop it.
    ++m_ticket;
    m_snapshot.reset();
    m_snapshotOf = nullptr;
    m_snapshotSize = 0;
}

void CMonitorView::StopReplay() {
    m_bReplay = false;
    m_bReplayPaused = false;
    m_replayTimer.stop();
    m_wire.visible = false;
}

// Asks for the picture itself to be redrawn, which also wipes a replay trail; a plain update()
// only renews the overlays.
void CMonitorView::Repaint() {
    m_dirty = true;
    update();
}

void CMonitorView::LoadProgram(bool force) {
    StopReplay();
    const std::string name = m_host.ShownFileName();
    // The same name without force keeps transform and selection, but the replay has already been
    // stopped, so the picture is redrawn to remove its trail.
    if (!force && name == m_strShown) {
        Repaint();
        return;
    }
    m_strShown = name;
    CancelHover();  // the worker never reads a program that is being replaced
    CEntityData* entry = name.empty() ? nullptr : m_host.LookUpProgram(name, force);
    m_pShown = entry;
    if (!entry) {
        Refresh();
        return;
    }
    // With the option off the entry is still switched, while the transform, hover and selection
    // stay as they were.
    if (m_host.ShowSelectedProgram()) {
        if (entry->IsLoaded()) {
            // The settings and bounds must be in m_data before the fit, which works on m_data
            // alone.
            m_data.CopyDisplaySettings(*entry);
            m_data.AdjustEndpoints(*entry);
            FitToRect(m_data, Clip(), kMonitorViewKind, true, m_host.Presets());
        }
        m_nHovered = m_nSelected = -1;
        m_hovered.clear();
    }
    Repaint();
}

void CMonitorView::Refresh() {
    StopReplay();
    CancelHover();
    m_data.m_arrElements.clear();
    m_data.m_arrLines.clear();
    m_data.m_strText.clear();
    // Clearing the name makes a later LoadProgram of the same file look it up again instead of
    // taking the unchanged-name path.
    m_strShown.clear();
    m_pShown = nullptr;
    m_nHovered = m_nSelected = -1;
    m_hovered.clear();
    m_tip.clear();
    Repaint();
}

void CMonitorView::resizeEvent(QResizeEvent*) { Repaint(); }

// The picture without the hover, selection and wire overlays.
void CMonitorView::RenderPicture() {
    // An image with a zero side is null and cannot be painted on, hence at least 1 by 1.
    const QSize want(std::max(1, width()), std::max(1, height()));
    if (m_back.size() != want) {
        m_back = QImage(want, QImage::Format_RGB32);
        m_dirty = true;
    }
    if (!m_dirty) return;
    m_dirty = false;
    ++m_repaints;
    QPainter bp(&m_back);
    QtPainter p(bp, Clip());
    const DisplayColours colours = Colours();
    EntityDrawer drawer(p, m_data, colours);
    drawer.DrawThumbnail(Clip(), Shown(), false, true);
}

void CMonitorView::paintEvent(QPaintEvent*) {
    RenderPicture();
    QPainter qp(this);
    qp.drawImage(0, 0, m_back);
    const CEntityData* shown = Shown();
    if (!Usable(shown)) return;
    QtPainter p(qp, Clip());
    EntityDrawer drawer(p, m_data);
    const auto& t = shown->m_arrElements;
    // The index is checked against the current elements because a selection can outlast a reload
    // that leaves fewer of them.
    if (m_nSelected >= 0 && size_t(m_nSelected) < t.size()) drawer.DrawElementStyled(t[size_t(m_nSelected)], 3, 4);
    if (m_nHovered >= 0 && m_nHovered != m_nSelected && size_t(m_nHovered) < t.size())
        drawer.DrawElementStyled(t[size_t(m_nHovered)], 3, 3);
    if (m_wire.visible) drawer.DrawWireMark(m_wire);
}

void CMonitorView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const CEntityData* shown = Shown();
    if (!Usable(shown) || m_bReplay) return;
    if (m_bPanning) {
        // Panning passes the movement since the last event with factor 1.0: from (100, 100) to
        // (160, 130) it passes 60 and 30.
        ZoomAtPoint(m_data, pos.x() - m_ptPanLast.x(), pos.y() - m_ptPanLast.y(), Clip(), 1.0, 0, m_host.Presets());
        m_ptPanLast = pos;
        Repaint();
        return;
    }
    // Moves during a running search are dropped, not queued; the next move after it ends starts a
    // new one.
    if (m_worker->Running()) return;
    // The program is copied once per shown program and shared by the hovers on it.
    if (!m_snapshot || m_snapshotOf != shown || m_snapshotSize != shown->m_arrElements.size()) {
        auto copy = std::make_shared<CEntityData>();
        // Only the elements are copied, so the worker never touches the cache entry, which the
        // host may free or rewrite.
        copy->m_arrElements = shown->m_arrElements;
        m_snapshot = std::move(copy);
        m_snapshotOf = shown;
        m_snapshotSize = shown->m_arrElements.size();
    }
    m_ptHover = pos;
    const uint64_t ticket = ++m_ticket;
    m_worker->Start({m_snapshot, SnapshotTransform(m_data), pos.x(), pos.y(), ticket},
                    [this](uint64_t t, std::vector<double> d) {
                        // The queued call makes OnViewRedraw run on the view's own thread, where
                        // widget state may be changed.
                        QMetaObject::invokeMethod(
                            this, [this, t, d = std::move(d)]() mutable { OnViewRedraw(t, std::move(d)); },
                            Qt::QueuedConnection);
                    });
}

void CMonitorView::OnViewRedraw(uint64_t ticket, std::vector<double> distances) {
    if (ticket != m_ticket) return;
    const CEntityData* shown = Shown();
    // There must be one distance per element, because the chosen positions are used as element
    // indexes.
    if (!Usable(shown) || shown != m_snapshotOf || distances.size() != shown->m_arrElements.size()) return;
    m_hovered.clear();
    const HoverCandidates c = SelectHoverCandidates(distances, false);
    if (c.best < 0) {
        if (m_nHovered >= 0) {
            m_nHovered = -1;
            m_tip.clear();
            QToolTip::hideText();
            update();
        }
        return;
    }
    m_hovered = c.indexes;
    // While the same element stays nearest, the tip and its delay are left alone, so small moves
    // do not restart them.
    if (c.best == m_nHovered) return;
    m_nHovered = c.best;
    MonitorTipSettings s;
    // The coordinate flag travels with the program's display settings: a
    // program that programs feeds gets its points in the tip.
    s.coordinates = m_data.m_bHasFeed != 0;
    s.unitMM = m_data.m_bUnitMM != 0;
    s.extentX = m_data.m_dMaxX - m_data.m_dMinX;
    s.extentY = m_data.m_dMaxY - m_data.m_dMinY;
    s.extentZ = m_data.m_dMaxZ - m_data.m_dMinZ;
    m_tip = FromCp936(MonitorHoverTip(shown->m_arrElements, shown->m_arrLines, m_hovered, s));
    QToolTip::hideText();
    // Each newly hovered element restarts the 300 ms wait, so sweeping over the track shows no
    // tips on the way.
    m_tipTimer.start(300);
    update();
}

void CMonitorView::ReloadEditedProgram() {
    CancelHover();  // the load thread may rewrite the elements the worker would read
    const std::string name = m_host.ShownFileName();
    CEntityData* entry = name.empty() ? nullptr : m_host.FindProgram(name);
    // Only entries of source kind 0 take the code window's text; for others the edit flag is just
    // cleared.
    if (entry && entry->m_nSourceKind == 0) {
        m_pShown = entry;
        m_strShown = name;
        m_host.ReloadProgram(*entry, m_host.CodeWindowText());
    }
    m_bCodeEdited = false;
}

void CMonitorView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        m_bPanning = true;
        m_ptPanLast = e->position().toPoint();
        setCursor(Qt::OpenHandCursor);
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // During a replay a left click only toggles the pause; selection and a pending code edit wait
    // for a click after it.
    if (m_bReplay) {
        if (m_bReplayPaused) {
            m_replayTimer.start();
            m_bReplayPaused = false;
        } else {
            m_replayTimer.stop();
            m_bReplayPaused = true;
        }
        return;
    }
    // This comes before Shown() because the reload can change which entry is shown and whether it
    // is loaded.
    if (m_bCodeEdited) ReloadEditedProgram();
    const CEntityData* shown = Shown();
    if (Usable(shown) && m_nHovered >= 0 && m_nHovered != m_nSelected) {
        m_nSelected = m_nHovered;
        update();
        if (size_t(m_nSelected) < shown->m_arrLines.size()) {
            const std::string& line = shown->m_arrLines[size_t(m_nSelected)];
            const std::string text = m_host.CodeWindowText();
            // Searching for an empty string would succeed at position 0, so an empty line is
            // treated as not found.
            const size_t at = line.empty() ? std::string::npos : text.find(line);
            if (at != std::string::npos) m_host.SelectCode(static_cast<int>(at), static_cast<int>(line.size()));
        }
    }
    setFocus();
}

void CMonitorView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        m_bPanning = false;
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(e);
}

void CMonitorView::mouseDoubleClickEvent(QMouseEvent*) {
    // The view matrix is rebuilt first, so that the fit measures the drawing in its reset
    // orientation.
    BuildViewMatrix(m_data, kMonitorViewKind, m_host.Presets());
    FitToRect(m_data, Clip(), kMonitorViewKind, true, m_host.Presets());
    m_nHovered = m_nSelected = -1;
    StopReplay();
    Repaint();
}

void CMonitorView::OnAxisViewChanged() {
    CentreViewOnRect(m_data, Clip(), kMonitorViewKind, m_host.Presets());
    Repaint();
}

void CMonitorView::WheelTurn(int delta, QPoint pos) {
    if (m_bReplay || !Usable(Shown()) || delta == 0) return;
    // A step away from the user (positive delta) zooms in.
    ZoomAtPoint(m_data, pos.x(), pos.y(), Clip(), delta > 0 ? 2.0 / 3.0 : 1.5, kMonitorViewKind, m_host.Presets());
    Repaint();
}

void CMonitorView::wheelEvent(QWheelEvent* e) {
    WheelTurn(e->angleDelta().y(), e->position().toPoint());
    e->accept();
}

void CMonitorView::StartSimulation() {
    const CEntityData* shown = Shown();
    if (m_bReplay || !Usable(shown)) return;
    // This also clears the dirty flag, so later paints leave the trail in place.
    RenderPicture();  // the trail goes onto the current picture
    // The steps follow the zoom: at a scale of 0.5 a line step is 1.5 and an arc step 1.44.
    m_data.m_dSimLineStep = 3.0 * m_data.m_dScale;
    m_data.m_dSimArcStep = 0.96 * m_data.m_dSimLineStep;
    // The replay starts at the selected element, or at the first one when nothing is selected.
    m_data.m_nSimIndex = m_nSelected >= 0 ? m_nSelected : 0;
    m_data.m_dSimDistance = 0.0;
    m_data.m_dSimAngle = 0.0;
    m_data.m_dSimFraction = 0.0;
    m_data.m_dSimSpeed = kReplaySpeed;
    if (m_data.m_nSimIndex < static_cast<int>(shown->m_arrElements.size()))
        m_data.m_ptSimCur = shown->m_arrElements[size_t(m_data.m_nSimIndex)].start;
    m_bReplay = true;
    m_bReplayPaused = false;
    QPainter bp(&m_back);
    QtPainter p(bp, Clip());
    const DisplayColours colours = Colours();
    EntityDrawer drawer(p, m_data, colours);
    drawer.DrawWithMarks(*shown, true, false, m_wire);
    m_replayTimer.start();
    update();
}

void CMonitorView::OnReplayTick() {
    const CEntityData* shown = Shown();
    // Stays 0 when the program has left the cache or is not loaded, so the replay then ends by
    // itself.
    int going = 0;
    if (Usable(shown) && !m_back.isNull()) {
        QPainter bp(&m_back);
        QtPainter p(bp, Clip());
        const DisplayColours colours = Colours();
        EntityDrawer drawer(p, m_data, colours);
        going = drawer.DrawWithMarks(*shown, false, false, m_wire);
    }
    if (!going) {
        m_replayTimer.stop();
        m_bReplay = false;
        m_wire.visible = false;
        // The finished trail stays visible for this short time before Repaint replaces it with the
        // plain picture.
        m_endTimer.start(kReplayEndRepaintMs);
    }
    update();
}

}  // namespace sparvik
