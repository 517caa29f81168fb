// A widget that shows one element set through the set's own view: a cached
// picture of the drawing plus overlay state (the hovered element, the
// simulation's wire mark) painted over it in paintEvent. The wheel zooms
// about the pointer, dragging pans, hovering hit-tests, and a simulation
// draws its trail into the picture tick by tick.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "core/draw_elements.h"
#include "core/entity_data.h"
#include "core/view_transform.h"

namespace sparvik {

class ElementSetView : public QWidget {
    Q_OBJECT
public:
    explicit ElementSetView(QWidget* parent = nullptr);
    ~ElementSetView() override;

    // The set is not owned; its view state is changed by this widget.
    void SetElementSet(CEntityData* set);
    CEntityData* ElementSet() const { return m_set; }
    // View mode (1 monitor, 2 trace, 3 programming, 0 the set's own angles)
    // and the configuration's presets.
    void SetViewMode(int mode, const ViewPresets& presets);
    void SetProgrammingView(bool on) { m_inProgrammingView = on; Redraw(); }
    void SetColours(const DisplayColours* colours) { m_colours = colours; Redraw(); }

    // The drawing rectangle: the client rectangle shrunk by 2 pixels.
    IntRect DrawingRect() const;
    void FitToWindow();
    // Zooms about a pixel (factor < 1 magnifies) and repaints.
    void ZoomAt(QPoint pixel, double factor);

    // Runs the simulation pen from the first element: steps per tick and the
    // path length of one step on lines and on arcs.
    void StartSimulation(double stepsPerTick, double lineStep, double arcStep);
    void StopSimulation();
    bool SimulationRunning() const { return m_simTimer.isActive(); }
    // One tick (the timer's work; also for tests).
    void SimulationTick();

    // Marks the picture stale; the next paint redraws it.
    void Redraw();
    int HoverIndex() const { return m_hover; }
    const QImage& Picture() const { return m_picture; }

signals:
    void HoverChanged(int index);
    void SimulationEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RenderPicture();
    void UpdateHover(QPoint pixel);
    const DisplayColours& Colours() const { return m_colours ? *m_colours : ProgramDisplayColours(); }

    CEntityData* m_set = nullptr;
    const DisplayColours* m_colours = nullptr;
    ViewPresets m_presets;
    int m_mode = 1;
    bool m_inProgrammingView = false;
    QImage m_picture;
    bool m_pictureValid = false;
    // Overlay state.
    int m_hover = -1;
    WireMarkOverlay m_wire;
    // Panning.
    bool m_dragging = false;
    QPoint m_dragFrom;
    // Simulation.
    QTimer m_simTimer;
    bool m_simFirstTick = false;
};

}  // namespace sparvik
