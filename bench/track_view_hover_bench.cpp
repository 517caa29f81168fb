// Hover and snaps of the programming canvas on big drawings: mouse moves
// across a 200,000-element nest (4,000 parts of 50 chords) fitted and then
// zoomed 100 times, the grid build, and a hover change on one closed
// contour of 50,000 chords including the repaint of the canvas.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/event_loop_probe.h"
#include "config/system_info.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/tests/without_main_window.h"

namespace {

using namespace sparvik;
using Clock = std::chrono::steady_clock;

PathElement Chord(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

// A closed polygon of n chords on a circle.
void Polygon(std::vector<PathElement>& v, double cx, double cy, double r, int n) {
    constexpr double kTwoPi = 6.283185307179586;
    for (int i = 0; i < n; ++i) {
        const double a0 = kTwoPi * i / n, a1 = kTwoPi * (i + 1) / n;
        v.push_back(Chord(cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1), cy + r * std::sin(a1)));
    }
}

std::vector<PathElement> Nest() {
    std::vector<PathElement> v;
    v.reserve(200000);
    for (int k = 0; k < 4000; ++k) Polygon(v, (k % 64) * 10.0, (k / 64) * 10.0, 4.0, 50);
    return v;
}

class Host : public test::WithoutMainWindow<CanvasWindowHost>, public CodeBoxSink {
public:
    void SetPrompt(const std::string&) override {}
    void SetCoordinates(const std::string&, const std::string&) override {}
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string&, const std::string&, Icon) override {}
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box, const std::string&, bool) override {}
    IntRect ClientRect() const override { return m_canvas ? CanvasWindowHost::ClientRect() : IntRect{0, 0, 1920, 1080}; }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

// 1,000 moves along a diagonal of the window, in the line command's end
// step (nearest element and snap search), at the fitted view and zoomed
// 100 times about the centre.
void BM_HoverMoves(benchmark::State& state) {
    Host host;
    CTrackView view(host, nullptr, nullptr);
    view.m_drawing.m_arrElements = Nest();
    view.OnDrawingReplaced();
    if (state.range(0) > 1) {
        // Zoom in to 100 times the fitted scale about the centre.
        const Point3 c = view.ScreenToWorld({960, 540});
        view.m_drawing.m_dScale = view.m_drawing.m_dScale / 100.0;
        view.m_drawing.m_dOffsetX = 960 - c.x / view.m_drawing.m_dScale;
        view.m_drawing.m_dOffsetY = 540 + c.y / view.m_drawing.m_dScale;
    }
    view.EnterEditMode(2);
    view.m_pickState = 3;
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 1000; ++i) {
            const IntPoint p{100 + i * 17 % 1700, 100 + i * 7 % 880};
            const auto t0 = Clock::now();
            view.OnMouseMove(p, 0);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    state.counters["p50_ms"] = Percentile(ms, 0.5);
    state.counters["p95_ms"] = Percentile(ms, 0.95);
    state.counters["max_ms"] = Percentile(ms, 1.0);
    state.SetLabel(state.range(0) > 1 ? "zoomed 100x" : "fitted");
}
BENCHMARK(BM_HoverMoves)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GridBuild(benchmark::State& state) {
    const std::vector<PathElement> nest = Nest();
    PickGrid grid;
    for (auto _ : state) {
        grid.Build(nest);
        benchmark::DoNotOptimize(&grid);
    }
    state.counters["MB"] = static_cast<double>(grid.Bytes()) / (1024.0 * 1024.0);
    state.counters["cells"] = static_cast<double>(grid.CellCount());
}
BENCHMARK(BM_GridBuild)->Unit(benchmark::kMillisecond);

// The pointer moves on and off a closed contour of 50,000 chords in the
// contour pick: each change chains the contour (or drops it) and repaints.
void BM_HoverChange50k(benchmark::State& state) {
    Host host;
    CTrackView view(host, nullptr, nullptr);
    Polygon(view.m_drawing.m_arrElements, 0, 0, 100, 50000);
    TrackCanvas canvas;
    host.m_canvas = &canvas;
    canvas.resize(1920, 1080);
    canvas.SetView(&view);
    canvas.show();
    QApplication::processEvents();
    view.OnDrawingReplaced();
    view.SetPickStep(1, 0);
    canvas.repaint();
    const IntPoint on = view.WorldToScreen({100, 0, 0});
    const IntPoint off{on.x - 60, on.y};
    bool onIt = false;
    int chained = 0;
    for (auto _ : state) {
        onIt = !onIt;
        const QPointF p(onIt ? on.x : off.x, onIt ? on.y + 1 : off.y);
        QMouseEvent move(QEvent::MouseMove, p, canvas.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
        canvas.repaint();
        if (onIt && view.m_hoverChain.size() == 50000) ++chained;
    }
    state.counters["chained_whole"] = chained;
}
BENCHMARK(BM_HoverChange50k)->Unit(benchmark::kMillisecond)->Iterations(40);

// Box programming through the canvas: a selection box dragged with the
// mouse over an open polyline of 10,000 vertices (every element in the box
// asks for its contour on the release), with the event loop's longest gap
// over the press, the drag and the release. The floor is the same drag over
// empty canvas.
void BoxDrag(benchmark::State& state, bool withDrawing) {
    Host host;
    CSystemInfo system;
    system.m_virtualDevice.m_nAutoProgramMode = 2;  // a press beside the drawing starts a box
    CTrackView view(host, &system, nullptr);
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        const double y0 = withDrawing ? (i % 2) * n : 0.0, y1 = withDrawing ? ((i + 1) % 2) * n : 0.0;
        view.m_drawing.m_arrElements.push_back(Chord(i, y0, i + 1, y1));
    }
    if (!withDrawing) view.m_drawing.m_arrElements.resize(1);
    TrackCanvas canvas;
    host.m_canvas = &canvas;
    canvas.resize(1600, 1000);
    canvas.SetView(&view);
    canvas.show();
    QApplication::processEvents();
    view.OnDrawingReplaced();
    view.m_services.generateTrack = [] { return 0; };
    view.SetPickStep(1, 0);
    canvas.repaint();
    sparvik::bench::EventLoopGapProbe probe;
    double gap = 0;
    for (auto _ : state) {
        gap = probe.Run([&] {
            auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs) {
                QMouseEvent ev(type, p, canvas.mapToGlobal(p), b, bs, Qt::NoModifier);
                QApplication::sendEvent(&canvas, &ev);
            };
            send(QEvent::MouseMove, {3, 3}, Qt::NoButton, Qt::NoButton);
            send(QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, {800, 500}, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseMove, {1597, 997}, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, {1597, 997}, Qt::LeftButton, Qt::NoButton);
        });
    }
    state.counters["longest_gap_ms"] = gap;
    state.counters["elements"] = static_cast<double>(view.m_drawing.m_arrElements.size());
    state.SetLabel(withDrawing ? "10,000-vertex open polyline" : "floor: empty canvas");
}
void BM_BoxDragCanvas(benchmark::State& state) { BoxDrag(state, true); }
BENCHMARK(BM_BoxDragCanvas)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_BoxDragCanvasFloor(benchmark::State& state) { BoxDrag(state, false); }
BENCHMARK(BM_BoxDragCanvasFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
