// Hover on long programs: the distance measure of one mouse move over a
// 200,000-element program on its shared snapshot (the bytes a hover copies
// are reported: only the view transform), the candidate scan over 10,000
// coincident elements and, with Qt, the trace view from a mouse move to the
// highlight on the screen and a whole repaint of the monitor view showing a
// 200,000-element ISO program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "control/trace_fixture.h"
#include "control/trace_hover.h"

#ifdef SPARVIK_BENCH_QT
#include <QApplication>
#include <QMouseEvent>

#include "bench/event_loop_probe.h"
#include "config/device_info.h"
#include "control/trace_model.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/monitor_view.h"
#include "core/program_loader.h"
#endif

namespace {

using namespace sparvik;

std::shared_ptr<CEntityData> Big() {
    auto p = std::make_shared<CEntityData>();
    p->m_arrElements = trace_fixture::Meander(200000, 0.01);
    return p;
}

void BM_MeasureHover200k(benchmark::State& state) {
    const std::shared_ptr<const CEntityData> program = Big();
    CEntityData view;
    view.m_dScale = 0.01;
    size_t copied = 0;
    for (auto _ : state) {
        auto snap = SnapshotTransform(view);  // all a hover copies
        copied = sizeof(CEntityData);
        auto d = MeasureHover(*snap, 400, 300, *program, {});
        benchmark::DoNotOptimize(d.data());
    }
    state.counters["bytes_copied_per_hover"] = static_cast<double>(copied);
    state.counters["program_bytes"] = static_cast<double>(program->m_arrElements.size() * sizeof(PathElement));
}
BENCHMARK(BM_MeasureHover200k)->Unit(benchmark::kMillisecond);

// The same moves through the hover worker's index of the program's screen
// boxes: built once per program and view (its time reported), then each
// move measures the elements of its cell; 1,000 moves along the fitted
// meander are timed, the full measure of the same view (full_ms) beside.
void BM_MeasureHover200kIndexed(benchmark::State& state) {
    const std::shared_ptr<const CEntityData> program = Big();
    CEntityData view;
    view.m_dScale = 0.01;
    view.m_matView[0] = 0.8, view.m_matView[4] = -0.8;  // about 2,000 by 700 pixels
    view.m_dOffsetX = 10, view.m_dOffsetY = 700;
    const auto b0 = std::chrono::steady_clock::now();
    const HoverIndex index(program, view);
    const double buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b0).count();
    int k = 0;
    size_t hits = 0;
    for (auto _ : state) {
        const int x = 10 + (k * 37) % 1620, y = 697 + k % 7;  // along the meander
        ++k;
        auto d = index.Measure(x, y, {});
        hits += SelectHoverCandidates(d, false).indexes.size();
        benchmark::DoNotOptimize(d.data());
    }
    // The earlier figure in the same run: the full measure of the same moves.
    const auto f0 = std::chrono::steady_clock::now();
    for (int j = 0; j < 20; ++j) benchmark::DoNotOptimize(MeasureHover(view, 10 + j * 80, 700, *program, {}).data());
    state.counters["full_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count() / 20;
    state.counters["build_ms"] = buildMs;
    state.counters["candidates"] = static_cast<double>(hits);
}
BENCHMARK(BM_MeasureHover200kIndexed)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_CandidatesCoincident10k(benchmark::State& state) {
    std::vector<double> d(10000, 1.25);
    for (auto _ : state) {
        auto c = SelectHoverCandidates(d, true);
        auto tip = TraceHoverTip(std::vector<std::string>(1, "N1 B1000B0B1000GXL1"), c.indexes);
        benchmark::DoNotOptimize(tip.data());
    }
}
BENCHMARK(BM_CandidatesCoincident10k)->Unit(benchmark::kMicrosecond);

#ifdef SPARVIK_BENCH_QT
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "hover_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

class BenchHost : public TraceHost {
public:
    CDeviceInfo dev;
    DeviceKey CurrentKey() const override { return {0, 0}; }
    CDeviceInfo* Device(DeviceKey k) override { return k.device == 0 ? &dev : nullptr; }
    bool IsVirtual(const CDeviceInfo&) const override { return true; }  // the benchmark shows nothing
    ITileHost* TileHost(DeviceKey) override { return nullptr; }  // the benchmark shows nothing
    TilePanel* TileLogic(DeviceKey) override { return nullptr; }  // the benchmark shows nothing
    bool LinkOpen() const override { return false; }  // the benchmark shows nothing
    int SendDeviceCommand(DeviceKey, const DeviceCommand&) override { return 0; }  // the benchmark shows nothing
    bool ReadBackQueued(DeviceKey) override { return false; }  // the benchmark shows nothing
    ViewPresets Presets() const override { return {}; }  // the benchmark shows nothing
    uint8_t OverlayMode() const override { return 0; }  // the benchmark shows nothing
    void RefreshMachinePanel() override {}  // the benchmark shows nothing
    void ExecutionStopped(DeviceKey, int) override {}  // the benchmark shows nothing
    void AnnounceAlarm(DeviceKey, int) override {}  // the benchmark shows nothing
    void SetLabel(TraceLabel, const QString&) override {}  // the benchmark shows nothing
    void ShowCoordinateValues(const TraceCoordinates&) override {}  // the benchmark shows nothing
    std::string CodeWindowText(int) override { return {}; }  // the benchmark shows nothing
    void SelectCode(int, int, int) override {}  // the benchmark shows nothing
    void SelectDevice(int, int, int) override {}  // the benchmark shows nothing
    void MarkAllDevicesForRefit() override {}  // the benchmark shows nothing
    void OpenTaperCalc() override {}  // the benchmark shows nothing
    uint64_t DeviceGeneration() const override { return 1; }
    Colour Background() const override { return 0; }  // the benchmark shows nothing
    bool PanelFrame() const override { return false; }  // the benchmark shows nothing
    void ShowAuxValues(double, double, double) override {}  // the benchmark shows nothing
    void PickedStartElement(DeviceKey, int, bool, bool) override {}  // the benchmark shows nothing
    void PickedStopSegment(DeviceKey, int, int) override {}  // the benchmark shows nothing
    void PickedMoveTarget(DeviceKey, int) override {}  // the benchmark shows nothing
    void ShowMessage(const QString&) override {}  // the benchmark shows nothing
    bool SetClipboardText(const QString&) override { return true; }  // the benchmark shows nothing
};

// From the mouse move to the highlight painted, alternating between two
// elements so that every move changes the highlight.
void BM_TraceMoveToHighlight200k(benchmark::State& state) {
    EnsureApplication();
    BenchHost host;
    trace_fixture::Load(host.dev, trace_fixture::Meander(200000, 0.01));
    CDeviceTraceView view(host);
    view.resize(1200, 800);
    view.ResetBackBuffer();
    view.grab();
    const auto& t = host.dev.m_taskTop;
    const IntPoint a = TraceScreenPoint(t, t.m_arrElements[1000].start);
    const IntPoint b = TraceScreenPoint(t, t.m_arrElements[150000].start);
    bool flip = false;
    for (auto _ : state) {
        const QPoint p = flip ? QPoint(a.x, a.y) : QPoint(b.x, b.y);
        flip = !flip;
        const int before = view.HoverIndex();
        QMouseEvent e(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
        while (view.HoverRunning() || view.HoverIndex() == before) QCoreApplication::processEvents();
        view.grab();
    }
}
BENCHMARK(BM_TraceMoveToHighlight200k)->Unit(benchmark::kMillisecond)->Iterations(20);

// 200,000 moves in millimetres: lines and quarter arcs by I/J along a
// meander, as a CAM system writes them.
std::string IsoProgram200k() {
    std::string t = "%\r\nG92X0Y0\r\n";
    t.reserve(200000 * 32);
    char buf[96];
    double x = 0, y = 0;
    for (int i = 0; i < 200000; ++i) {
        if (i % 4 == 3) {
            // A half circle of radius 0.5 forward along x.
            std::snprintf(buf, sizeof buf, "G02X%.3fY%.3fI0.5J0.\r\n", x + 1.0, y);
            x += 1.0;
        } else {
            const double ny = y + ((i / 400) % 2 ? 0.2 : -0.2);
            std::snprintf(buf, sizeof buf, "G01X%.3fY%.3f\r\n", x + 1.0, ny);
            x += 1.0;
            y = ny;
        }
        t += buf;
    }
    t += "M02\r\n";
    return t;
}

class BenchMonitorHost : public MonitorHost {
public:
    CEntityData program;
    std::string ShownFileName() override { return program.m_strFileName; }
    CEntityData* LookUpProgram(const std::string&, bool) override { return &program; }
    CEntityData* FindProgram(const std::string&) override { return &program; }
    bool HoldsProgram(const CEntityData* e) override { return e == &program; }
    bool ShowSelectedProgram() override { return true; }  // the benchmark shows nothing
    void ReloadProgram(CEntityData&, const std::string&) override {}  // the benchmark shows nothing
    std::string CodeWindowText() override { return {}; }  // the benchmark shows nothing
    void SelectCode(int, int) override {}  // the benchmark shows nothing
    Colour Background() const override { return 0; }  // the benchmark shows nothing
    ViewPresets Presets() const override { return {}; }  // the benchmark shows nothing
};

// The whole picture drawn again (as after a colour change or the axis
// widget's turn) and put on the screen.
void BM_MonitorRepaintIso200k(benchmark::State& state) {
    EnsureApplication();
    BenchMonitorHost host;
    host.program.m_strFileName = "big.nc";
    host.program.m_strText = IsoProgram200k();
    host.program.RunLoadPass(LoadContext{});
    CMonitorView view(host);
    view.resize(1200, 800);
    view.LoadProgram(true);
    view.grab();
    for (auto _ : state) {
        view.Repaint();
        view.grab();
    }
    state.counters["elements"] = static_cast<double>(host.program.m_arrElements.size());
    state.counters["repaints"] = static_cast<double>(view.Repaints());
    // The same repaint asked for as the window asks for it, on the shown
    // view: the longest the event loop waited meanwhile.
    view.show();
    bench::EventLoopGapProbe probe;
    double gap = 0;
    for (int i = 0; i < 5; ++i) gap = std::max(gap, probe.Run([&] { view.Repaint(); }, 50));
    state.counters["longest_gap_ms"] = gap;
}
BENCHMARK(BM_MonitorRepaintIso200k)->Unit(benchmark::kMillisecond)->Iterations(20);
#endif

}  // namespace
