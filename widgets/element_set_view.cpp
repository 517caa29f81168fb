/*
 * Painting happens in two stages: a change to the set, its view or the colours marks the cached
 * picture stale, and the next paint or simulation tick renders it again before using it. Zooming,
 * panning and fitting write to the set's own view fields, so they go through Redraw, while a hover
 * change only repaints the overlay. A simulation instead draws straight into the cached picture
 * from a 10 ms timer, so a re-render during a run begins again from a plain fill.
 */
#include "widgets/element_set_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include "core/hit_testing.h"
#include "widgets/qt_painter.h"

namespace sparvik {

namespace {
// How near (pixels) the pointer must come to an element to hover it.
constexpr double kHoverPixels = 5.0;

IntRect ImageRect(const QImage& image) { return {0, 0, image.width(), image.height()}; }
}  // namespace

ElementSetView::ElementSetView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is down, and hovering would never be
    // noticed.
    setMouseTracking(true);
    // Qt may skip erasing the background because paintEvent covers the whole widget with the
    // frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_simTimer.setInterval(10);
    connect(&m_simTimer, &QTimer::timeout, this, &ElementSetView::SimulationTick);
}

ElementSetView::~ElementSetView() = default;

// The timer stops first so that no tick runs on the new set with the old run's state; the hover
// index and wire mark belonged to the old set too.
void ElementSetView::SetElementSet(CEntityData* set) {
    StopSimulation();
    m_set = set;
    m_hover = -1;
    m_wire = {};
    Redraw();
}

// The mode and presets are only stored here; they reach the set's view at the next fit, zoom or
// pan.
void ElementSetView::SetViewMode(int mode, const ViewPresets& presets) {
    m_mode = mode;
    m_presets = presets;
    Redraw();
}

IntRect ElementSetView::DrawingRect() const { return {2, 2, width() - 2, height() - 2}; }

void ElementSetView::FitToWindow() {
    if (m_set && m_set->IsLoaded() && !m_set->m_arrElements.empty())
        FitToRect(*m_set, DrawingRect(), m_mode, false, m_presets);
    Redraw();
}

void ElementSetView::ZoomAt(QPoint pixel, double factor) {
    if (!m_set) return;
    ZoomAtPoint(*m_set, pixel.x(), pixel.y(), DrawingRect(), factor, m_mode, m_presets);
    Redraw();
}

void ElementSetView::Redraw() {
    m_pictureValid = false;
    update();
}

void ElementSetView::RenderPicture() {
    // A null image cannot be painted on, so a widget of size 0 x 0 still gets a picture of 1 x 1.
    if (m_picture.size() != size() || m_picture.isNull())
        m_picture = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter qp(&m_picture);
    QtPainter painter(qp, ImageRect(m_picture));
    const IntRect all = ImageRect(m_picture);
    painter.FillRect(all, m_inProgrammingView ? Colours().trackViewBack : Colours().monitorBack);
    if (m_set) {
        EntityDrawer drawer(painter, *m_set, Colours());
        drawer.DrawThumbnail(all, m_set, m_inProgrammingView, false);
    }
    m_pictureValid = true;
}

void ElementSetView::paintEvent(QPaintEvent*) {
    if (!m_pictureValid) RenderPicture();
    // Overlays go onto a copy so the picture itself stays clean.
    QImage frame = m_picture;
    if (m_set && (m_hover >= 0 || m_wire.visible)) {
        QPainter qp(&frame);
        QtPainter painter(qp, ImageRect(frame));
        EntityDrawer drawer(painter, *m_set, Colours());
        // The elements may have changed since the hover was found, so the index is checked again
        // before use.
        if (m_hover >= 0 && m_hover < static_cast<int>(m_set->m_arrElements.size()))
            drawer.DrawElementStyled(m_set->m_arrElements[static_cast<size_t>(m_hover)], 4, 0);
        drawer.DrawWireMark(m_wire);
    }
    QPainter widget(this);
    widget.drawImage(0, 0, frame);
}

void ElementSetView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Redraw();
}

void ElementSetView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 || !m_set) return;
    // Only the sign of the delta counts. The two factors are reciprocal, so one step in and one
    // step out restore the scale: 2/3 * 1.5 = 1.
    ZoomAt(event->position().toPoint(), delta > 0 ? 2.0 / 3.0 : 1.5);
    event->accept();
}

void ElementSetView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position().toPoint();
    }
}

void ElementSetView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_dragging && m_set) {
        const QPoint d = at - m_dragFrom;
        // The origin moves along with the pointer, so each event pans by its own step: x going 10,
        // 13, 17 pans 3 and then 4.
        m_dragFrom = at;
        if (!d.isNull()) {
            PanView(*m_set, d.x(), d.y(), DrawingRect(), m_mode, m_presets);
            Redraw();
        }
        return;
    }
    UpdateHover(at);
}

void ElementSetView::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

void ElementSetView::UpdateHover(QPoint pixel) {
    int best = -1;
    if (m_set && m_set->IsLoaded()) {
        const std::vector<double> d = ComputeHitDistances(*m_set, pixel.x(), pixel.y(), *m_set);
        double nearest = kHoverPixels;
        for (size_t i = 0; i < d.size(); ++i) {
            const double a = d[i] < 0 ? -d[i] : d[i];
            // Distances can be negative, so their size is compared. Equal distances go to the
            // later element, which lies on top if drawn in order: 3, -3, 4 picks index 1.
            if (d[i] != kNotHit && a <= nearest) {
                nearest = a;
                best = static_cast<int>(i);
            }
        }
        m_set->m_arrHitDistances = d;
    }
    if (best != m_hover) {
        m_hover = best;
        emit HoverChanged(best);
        update();
    }
}

void ElementSetView::StartSimulation(double stepsPerTick, double lineStep, double arcStep) {
    // A running simulation is left alone rather than restarted, and the empty check protects the
    // front() call below.
    if (!m_set || !m_set->IsLoaded() || m_set->m_arrElements.empty() || m_simTimer.isActive()) return;
    m_set->m_nSimIndex = 0;
    m_set->m_dSimSpeed = stepsPerTick;
    m_set->m_dSimFraction = 0;
    m_set->m_dSimLineStep = lineStep;
    m_set->m_dSimArcStep = arcStep;
    m_set->m_dSimDistance = m_set->m_dSimAngle = 0;
    m_set->m_ptSimCur = m_set->m_arrElements.front().start;
    m_simFirstTick = true;
    m_wire = {};
    m_simTimer.start();
}

void ElementSetView::StopSimulation() { m_simTimer.stop(); }

void ElementSetView::SimulationTick() {
    if (!m_set) {
        StopSimulation();
        return;
    }
    // A stale picture must be rendered before the tick draws, or the next paint would render it
    // afresh and wipe this step.
    if (!m_pictureValid) RenderPicture();
    int running;
    {
        QPainter qp(&m_picture);
        QtPainter painter(qp, ImageRect(m_picture));
        EntityDrawer drawer(painter, *m_set, Colours());
        running = drawer.DrawWithMarks(*m_set, m_simFirstTick, m_inProgrammingView, m_wire);
    }
    m_simFirstTick = false;
    update();
    if (!running) {
        // The timer is stopped before the signal, so a directly connected slot can call
        // StartSimulation at once. Stopping by hand sends no SimulationEnded.
        StopSimulation();
        emit SimulationEnded();
    }
}

}  // namespace sparvik
