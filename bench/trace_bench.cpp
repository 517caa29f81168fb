// The device trace following a long two-profile program: the cost of one
// position report (every 200 ms from the controller, advancing 1 or 100
// elements) as the program grows, a catch-up over 100,000 elements, a whole
// repaint at 1920 x 1080 fitted and zoomed in, and one timer tick of 64
// simulating background devices.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "config/device_info.h"
#include "control/trace_fixture.h"
#include "control/trace_model.h"
#include "control/trace_picture.h"
#include "core/recording_painter.h"
#include "core/view_transform.h"
#ifdef SPARVIK_BENCH_QT
#include <QImage>
#include <QPainter>

#include "widgets/qt_painter.h"
#endif

namespace sparvik {
namespace {

namespace tf = trace_fixture;
const IntRect kScreen{0, 0, 1920, 1080};

struct NullClock : TraceTileClock {
    uint32_t now = 0;
    uint32_t Now() override { return now += 200; }
    void ArmTimer(int, uint32_t) override {}
    void KillTimer(int) override {}
    void CloseJumpPeriod() override {}
};

// One device with an n-element two-profile program, fitted to the screen.
CDeviceInfo& Device(int n) {
    static std::map<int, std::unique_ptr<CDeviceInfo>> devices;
    auto& d = devices[n];
    if (!d) {
        d = std::make_unique<CDeviceInfo>();
        const auto top = tf::Meander(n, 1.0);
        const auto bottom = tf::Meander(n, 1.0, 0.5);
        tf::Load(*d, top, &bottom);
        d->m_taskTop.SetCutMode(2);
        FitToRect(d->m_taskTop, {17, 17, 1903, 1063}, 2, true, ViewPresets{});
    }
    return *d;
}

void Restart(CDeviceInfo& d, TraceRunState& run) {
    d.m_nCurrentElement = 0;
    d.m_dElementDistance = 0.5;
    d.m_dCutDone = d.m_dJumpDone = 0.0;
    d.m_nRunState = 1;
    d.m_bSimulating = 0;
    run = TraceRunState{};
}

// One report of a running machine: the step, the cut elements and the piece
// drawn (into a painter that only counts), and the code line analysed.
void BM_FollowReport(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int advance = static_cast<int>(state.range(1));
    CDeviceInfo& d = Device(n);
    TraceRunState run;
    NullClock clock;
    RecordingPainter painter(kScreen, false);
    Restart(d, run);
    int reported = 0;
    for (auto _ : state) {
        reported += advance;
        if (reported >= n - 1) {
            state.PauseTiming();
            Restart(d, run);
            reported = advance;
            state.ResumeTiming();
        }
        const TraceStepResult r = StepTrace(d, reported, run, clock, true);
        DrawTraceStep(painter, d, r);
        if (r.locate)
            benchmark::DoNotOptimize(AnalyzeCodeLine(d.m_taskTop.m_arrLines[static_cast<size_t>(d.m_nCurrentElement)]));
    }
    state.counters["elements"] = n;
}
BENCHMARK(BM_FollowReport)->ArgsProduct({{10000, 50000, 200000}, {1, 100}})->Unit(benchmark::kMicrosecond);

void BM_CatchUp100k(benchmark::State& state) {
    CDeviceInfo& d = Device(200000);
    TraceRunState run;
    NullClock clock;
    RecordingPainter painter(kScreen, false);
    for (auto _ : state) {
        state.PauseTiming();
        Restart(d, run);
        state.ResumeTiming();
        const TraceStepResult r = StepTrace(d, 100000, run, clock, true);
        DrawTraceStep(painter, d, r);
    }
}
BENCHMARK(BM_CatchUp100k)->Unit(benchmark::kMillisecond);

// The whole picture, fitted (0) and after ten zoom-ins about a point of the path (10).
void BM_FullRepaint(benchmark::State& state) {
    CDeviceInfo& d = Device(200000);
    CEntityData saved;
    saved.CopyDisplaySettings(d.m_taskTop);
    const double ox = d.m_taskTop.m_dOffsetX, oy = d.m_taskTop.m_dOffsetY, scale = d.m_taskTop.m_dScale;
    double m[9];
    std::copy(d.m_taskTop.m_matView, d.m_taskTop.m_matView + 9, m);
    const IntPoint at = TraceScreenPoint(d.m_taskTop, d.m_taskTop.m_arrElements[100000].start);
    for (int i = 0; i < state.range(0); ++i)
        ZoomAtPoint(d.m_taskTop, at.x, at.y, {12, 12, 1908, 1068}, 2.0 / 3.0, 2, ViewPresets{});
    d.m_nRunState = 1;
    d.m_nCurrentElement = 100000;
#ifdef SPARVIK_BENCH_QT
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter qp(&image);
        QtPainter p(qp, kScreen);
        DrawTracePicture(p, d, kScreen, 0);
    }
#else
    RecordingPainter p(kScreen, false);
    for (auto _ : state) DrawTracePicture(p, d, kScreen, 0);
#endif
    d.m_taskTop.m_dOffsetX = ox, d.m_taskTop.m_dOffsetY = oy, d.m_taskTop.m_dScale = scale;
    std::copy(m, m + 9, d.m_taskTop.m_matView);
    d.m_taskTop.m_bClipToWindow = 0;
}
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

// One 200 ms tick of 64 simulating devices that are not shown, at a step
// the wheel made 1.5^10 times larger. A tick touches only the elements it
// passes, so 50,000-element programs (one set each) keep the memory at
// 400 MB without changing what is measured.
void BM_BackgroundTick64(benchmark::State& state) {
    static std::vector<std::unique_ptr<CDeviceInfo>> devices;
    if (devices.empty()) {
        const auto top = tf::Meander(50000, 1.0);
        for (int i = 0; i < 64; ++i) {
            devices.push_back(std::make_unique<CDeviceInfo>());
            devices.back()->m_taskTop.m_arrElements = top;
            devices.back()->m_nRunStartSegment = 1;
            devices.back()->m_nRunEndSegment = 50000;
        }
    }
    std::vector<TraceRunState> runs(64);
    NullClock clock;
    for (auto& d : devices) {
        d->m_bSimulating = 1;
        d->m_nRunState = 1;
        d->m_nCurrentElement = 0;
        d->m_dElementStep = 0.15 * 57.665;
        d->m_dElementDistance = 0.0;
    }
    for (size_t i = 0; i < devices.size(); ++i) UpdateRunTotals(*devices[i], runs[i]);
    for (auto _ : state) {
        for (size_t i = 0; i < devices.size(); ++i) {
            CDeviceInfo& d = *devices[i];
            d.m_dElementDistance += d.m_dElementStep;
            const TraceStepResult r = StepTrace(d, -1, runs[i], clock, false);
            if (r.finished) d.m_nCurrentElement = 0;
        }
    }
}
BENCHMARK(BM_BackgroundTick64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sparvik
