// The canvas outputs on a track of 200,000 elements with 1,000 tabbed
// contours (1,000 uncut pairs): the pricing walk and text, each tab run,
// the uncut width, and one tick of the simulation.
#include <benchmark/benchmark.h>

#include "cam/track_attribute.h"
#include "view/price_table.h"
#include "view/tab_outputs.h"
#include "view/tests/view_fixture.h"
#include "view/uncut_width.h"

namespace {

using namespace sparvik;

constexpr int kContours = 1000;
// One record, one lead-in, 97 x 2 = 194 staircase lines, then pause, tab, lead-out and jump make
// 200, so the reserve in Tabbed is exact. Change this count together with the loop there.
constexpr int kPerContour = 200;

PathElement L(double x0, double y0, double x1, double y1, uint8_t seg, uint8_t flags = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.segmentKind = seg;
    e.moveFlags = flags;
    e.sourceId = -1;
    return UpdateElementLength(e);
}

PathElement Attribute() {
    PathElement e = ZeroElement();
    e.kind = kKindParameters;
    TrackAttributeRecord r;
    r.tag = kTrackAttributeTag;
    r.closed = 0x81;
    r.cutCount = 1;
    r.tab = 1;
    r.WriteAt(e, 88);
    return e;
}

// Each contour: record, lead-in, a staircase of 194 lines up the left
// side, the pause, the tab, the lead-out and the jump to the next one.
const std::vector<PathElement>& Tabbed() {
    // Built once, on the first call, and shared by the benchmarks in this group. They call Tabbed
    // before their timed loops, so the build stays out of the measured time.
    static const std::vector<PathElement> track = [] {
        std::vector<PathElement> t;
        t.reserve(static_cast<size_t>(kContours * kPerContour));
        for (int c = 0; c < kContours; ++c) {
            // Rows of 40 at a pitch of 30: contour 41 starts at x = 30, y = 30. A contour rises
            // 19.4 + 5 + 0.2 = 24.6 above its y, which stays below the next row's lead-in at y +
            // 28.
            const double x = (c % 40) * 30.0, y = (c / 40) * 30.0;
            t.push_back(Attribute());
            t.push_back(L(x, y - 2, x, y, kSegLeadIn));
            double px = x, py = y;
            for (int k = 0; k < 97; ++k) {
                t.push_back(L(px, py, px + 0.1, py, kSegContour));
                t.push_back(L(px + 0.1, py, px + 0.1, py + 0.2, kSegContour));
                px += 0.1;
                py += 0.2;
            }
            t.push_back(L(px, py, px, py + 5, kSegPause));
            t.push_back(L(px, py + 5, px, py + 5.2, kSegContour, 4));
            t.push_back(L(px, py + 5.2, x, y - 2, kSegLeadOut));
            // The same grid rule for c + 1, so contour 39 jumps to (0, 28) in the next row. The
            // last contour jumps to (0, 748), where no contour follows.
            const double nx = ((c + 1) % 40) * 30.0, ny = ((c + 1) / 40) * 30.0;
            t.push_back(L(x, y - 2, nx, ny - 2, kSegJump));
        }
        return t;
    }();
    return track;
}

void BM_Pricing(benchmark::State& state) {
    const auto& a = Tabbed();
    for (auto _ : state) {
        const PriceTotals p = WalkPriceTotals(PricedFace(a, a, 1), a, a, 1, 40);
        benchmark::DoNotOptimize(PriceTableText(p, 40, "part", "M1"));
    }
    state.counters["elements"] = static_cast<double>(a.size());
}
BENCHMARK(BM_Pricing)->Unit(benchmark::kMillisecond);

void BM_JumpAtBridgePause(benchmark::State& state) {
    const auto& a = Tabbed();
    for (auto _ : state) benchmark::DoNotOptimize(JumpAtBridgePause(a, a, 1, true, GeomTolerance{}));
}
BENCHMARK(BM_JumpAtBridgePause)->Unit(benchmark::kMillisecond);

void BM_CutBridgeRemainder(benchmark::State& state) {
    const auto& a = Tabbed();
    for (auto _ : state) benchmark::DoNotOptimize(CutBridgeRemainder(a, a, 1, true, GeomTolerance{}));
}
BENCHMARK(BM_CutBridgeRemainder)->Unit(benchmark::kMillisecond);

void BM_UncutWidth(benchmark::State& state) {
    // A copy, because the loop changes the elements and the shared track must stay as built for
    // the other benchmarks.
    std::vector<PathElement> t = Tabbed();
    float w = 0.03f;
    for (auto _ : state) {
        // The pair search runs once per pass, before the first width is set, and its cost is part
        // of the measured time.
        for (size_t i : UncutPairs(t)) SetPairWidth(t, i, w, GeomTolerance{});
        // The float comparison is exact, since w only ever holds one of these two literals.
        w = w == 0.03f ? 0.5f : 0.03f;  // every pass moves every joint
    }
}
BENCHMARK(BM_UncutWidth)->Unit(benchmark::kMillisecond);

void BM_SimulationTick(benchmark::State& state) {
    test::ViewFixture f;
    f.view.m_trackA.m_arrElements = Tabbed();
    f.view.m_drawing.m_dScale = 0.01;
    f.view.StartSimulation();
    for (auto _ : state) {
        // A run can end while the benchmark is still iterating. Starting it again keeps the ticks
        // on a running simulation, and that restart counts in the iteration's time.
        if (!f.view.m_simRunning) f.view.StartSimulation();
        f.view.OnTimer(kCanvasTimerSimulation);
    }
}
BENCHMARK(BM_SimulationTick)->Unit(benchmark::kMicrosecond);

}  // namespace
