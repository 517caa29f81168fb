// Whole-track generation on large work: a 10,000-element closed contour
// with seven cuts, a tab, an overcut of 0.5 and corner clearing; 1,000
// contours of 100 elements generated one after another into one track,
// each behind a jump, with the time per contour of the first and the last
// hundred (which must not grow); a chipless hole of 20 mm at a 0.03 mm
// loop step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/bench_shapes.h"
#include "cam/track_engine.h"

namespace {

using namespace sparvik;
using namespace sparvik::bench;

// A star of `points` points: 2 * points lines with sharp corners.
std::vector<PathElement> StarContour(int points, double outer, double inner, Point3 at = {}) {
    // The outer points have even indexes and the inner ones odd, so the contour starts at angle 0
    // on an outer tip: points = 2500 gives 5000 corners, pi / 2500 apart, one full turn.
    std::vector<PathElement> out;
    std::vector<Point3> p;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = i * kPi / points;
        const double r = i % 2 ? inner : outer;
        p.push_back({at.x + r * std::cos(a), at.y + r * std::sin(a), 0});
    }
    // The modulo joins the last corner back to p[0], which makes the contour closed; Pick relies
    // on this when it declares m_contourClosed.
    for (size_t i = 0; i < p.size(); ++i) out.push_back(LineOf(p[i], p[(i + 1) % p.size()]));
    return out;
}

// Picks elements [first, first + n) of the engine's drawing as a closed
// contour, cut in at the joint before `first`, threaded from outside.
GenerateRequest Pick(TrackEngine& e, int first, int n, Point3 thread) {
    // One engine may serve many calls, as in the thousand-contour run, so the previous contour's
    // indexes must go before the new ones are added.
    e.m_pickList.clear();
    for (int i = 0; i < n; ++i) e.m_pickList.push_back(first + i);
    e.m_contourClosed = true;
    // The cut-in joint lies between the last and the first picked element: first = 200 and n = 100
    // give cut-in element 299 and start element 200.
    e.m_cutInElement = first + n - 1;
    e.m_startElement = first;
    e.m_cutInChainPos = e.m_cutInPos = 0;
    e.m_travelReversed = 0;
    e.m_reverseOption = 1;
    // This refers into the engine's own drawing, so m_arrElements must be filled before Pick is
    // called and must hold index first.
    const PathElement& d = e.m_drawing.m_arrElements[static_cast<size_t>(first)];
    e.m_pickPoint = d.start;
    e.m_pickPoint2 = thread;
    GenerateRequest rq;
    rq.stepCutInElement = first;
    rq.leadTemplate = LineOf(thread, d.start);
    rq.sideFromThreadPoint = true;
    return rq;
}

// The first argument counts elements, not star points. It is halved here because StarContour
// returns two lines per point, so 10000 becomes 5000 points and 10000 lines again.
void BM_GenerateSevenCutsTabOvercutClearing(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0)) / 2;
    const std::vector<PathElement> star = StarContour(points, 1000, 990);
    for (auto _ : state) {
        // Each iteration needs a fresh engine and an empty target; setting them up, including the
        // copy of the whole star, is kept out of the measured time.
        state.PauseTiming();
        TrackEngine e;
        e.m_drawing.m_arrElements = star;
        e.m_params.cutCount = 7;
        e.m_params.leaveTab = 1;
        e.m_params.tabWidth = 5.0f;
        e.m_params.overcut = 0.5f;
        e.m_params.cornerClearMode = static_cast<int32_t>(state.range(1));
        e.m_params.wireDia = 0.18f;
        const Point3 s = star[0].start;
        // The star starts at (1000, 0), so the thread point is (1010, 0), 10 beyond the tip and
        // outside the contour.
        GenerateRequest rq = Pick(e, 0, static_cast<int>(star.size()), {s.x + 10, s.y, 0});
        CEntityData target;
        state.ResumeTiming();
        if (!e.GenerateTrack(target, rq)) state.SkipWithError("generation failed");
        benchmark::DoNotOptimize(target.m_arrElements.data());
        state.counters["elements"] = static_cast<double>(target.m_arrElements.size());
    }
}
// Second argument: corner clearing off (0) or on (1).
BENCHMARK(BM_GenerateSevenCutsTabOvercutClearing)
    ->ArgNames({"elements", "clearing"})
    ->Args({5000, 1})
    ->Args({10000, 1})
    ->Args({5000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ThousandContoursIntoOneTrack(benchmark::State& state) {
    // Contour k is later found at index k * each, so RoundedPolygon must return exactly 100
    // elements here, or the picks would straddle two contours.
    const int contours = 1000, each = 100;
    std::vector<PathElement> drawing;
    for (int k = 0; k < contours; ++k) {
        auto c = RoundedPolygon(each / 2, 10, 2);
        for (auto& el : c) {
            // The contours stand in a grid of 40 columns with a pitch of 30. The integer division
            // gives the row: k = 85 is column 5, row 2, a shift of (150, 60). Start, end and
            // centre move together so that arcs keep their shape.
            el.start.x += (k % 40) * 30, el.end.x += (k % 40) * 30, el.centre.x += (k % 40) * 30;
            el.start.y += (k / 40) * 30, el.end.y += (k / 40) * 30, el.centre.y += (k / 40) * 30;
            el.sourceId = -2;
        }
        drawing.insert(drawing.end(), c.begin(), c.end());
    }
    for (auto _ : state) {
        // Engine and target are created outside the contour loop, so every contour is generated
        // into the track that already holds the ones before it.
        TrackEngine e;
        e.m_drawing.m_arrElements = drawing;
        e.m_params.cutCount = 2;
        e.m_params.wireDia = 0.18f;
        CEntityData target;
        std::vector<double> perContour;
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < contours; ++k) {
            const PathElement& d = drawing[static_cast<size_t>(k * each)];
            GenerateRequest rq = Pick(e, k * each, each, {d.start.x + 3, d.start.y + 3, 0});
            // The clock starts after Pick, so the time per contour covers GenerateTrack alone,
            // while total_ms also includes the picking.
            const auto a = std::chrono::steady_clock::now();
            if (!e.GenerateTrack(target, rq)) {
                state.SkipWithError("generation failed");
                break;
            }
            perContour.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
        }
        const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The break after a failure leaves only the inner loop, so this check keeps the averages
        // from being taken over an incomplete list.
        if (perContour.size() == static_cast<size_t>(contours)) {
            double first = 0, last = 0;
            // One index walks from both ends: i = 0 reads contours 0 and 999, i = 99 reads 99 and
            // 900.
            for (int i = 0; i < 100; ++i) first += perContour[static_cast<size_t>(i)], last += perContour[perContour.size() - 1 - static_cast<size_t>(i)];
            state.counters["first100_us_each"] = first / 100;
            state.counters["last100_us_each"] = last / 100;
            state.counters["total_ms"] = total;
            state.counters["jumps"] = e.m_trackA.JumpCount();
        }
        benchmark::DoNotOptimize(target.m_arrElements.data());
    }
}
// One iteration already generates all 1,000 contours, and the counters describe that single pass.
BENCHMARK(BM_ThousandContoursIntoOneTrack)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChiplessHole20mm(benchmark::State& state) {
    PathElement circle = ArcOf({0, 0, 0}, 10, 0, 2 * kPi);
    circle.kind = kKindCircle;
    // Start and end become exactly equal, with no rounding difference left between angle 0 and a
    // full turn.
    circle.end = circle.start;
    for (auto _ : state) {
        TrackEngine e;
        e.m_drawing.m_arrElements = {circle};
        e.m_params.wireDia = 0.18f;
        e.m_params.chipless = 1;
        e.m_params.chiplessStep = 0.15f;  // a loop step of 0.03 mm
        e.m_params.chiplessLastFeed = 0.05f;
        e.m_params.chiplessStartHole = 0.5f;
        e.m_params.chiplessMaxHole = 21.0f;
        // The thread point is the centre of the circle, so here the lead runs from inside, 10
        // long, to the circle's start.
        GenerateRequest rq = Pick(e, 0, 1, {0, 0, 0});
        e.m_cutInElement = e.m_startElement = 0;
        CEntityData target;
        if (!e.GenerateTrack(target, rq)) state.SkipWithError("generation failed");
        state.counters["loops"] = e.m_gen.chiplessLoops;
        benchmark::DoNotOptimize(target.m_arrElements.data());
    }
}
BENCHMARK(BM_ChiplessHole20mm)->Unit(benchmark::kMillisecond);

}  // namespace
