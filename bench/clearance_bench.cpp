// The clearance check beside the generation it guards: a star of 100,000
// points (200,000 lines, sharp corners on both sides) cut outside at the
// wire's offset, one cut; the generation (which now runs the check on every
// piece) and the check alone over the finished track. The check must stay
// well under the generation's time; "check_share" is its part of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/bench_shapes.h"
#include "cam/clearance.h"
#include "cam/track_engine.h"

namespace {

using namespace sparvik;
using namespace sparvik::bench;

// Measures track generation and the clearance check on one star, whose corners alternate between
// the outer and inner radius and whose last line returns to the first corner. Pick selects that
// whole contour in an engine and makes the request for GenerateTrack, so the engine needs its
// drawing first. One benchmark repeats the generation on new engines; the other checks a track
// that is generated once and kept, and sets its mean time against that single generation.
std::vector<PathElement> Star(int points, double outer, double inner) {
    std::vector<PathElement> out;
    std::vector<Point3> p;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = i * kPi / points;
        const double r = i % 2 ? inner : outer;
        p.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    for (size_t i = 0; i < p.size(); ++i) {
        out.push_back(LineOf(p[i], p[(i + 1) % p.size()]));
        out.back().sourceId = -2;
    }
    return out;
}

// n must be the number of elements in the drawing and at least 1, since element 0 is read for the
// start point. The list takes them in drawing order, with n - 1 and 0 meeting at the closing
// corner.
GenerateRequest Pick(TrackEngine& e, int n, Point3 thread) {
    e.m_pickList.clear();
    for (int i = 0; i < n; ++i) e.m_pickList.push_back(i);
    e.m_contourClosed = true;
    e.m_cutInElement = n - 1;
    e.m_startElement = 0;
    e.m_cutInChainPos = e.m_cutInPos = 0;
    e.m_travelReversed = 0;
    e.m_reverseOption = 1;
    const PathElement& d = e.m_drawing.m_arrElements[0];
    e.m_pickPoint = d.start;
    e.m_pickPoint2 = thread;
    GenerateRequest rq;
    rq.stepCutInElement = 0;
    rq.leadTemplate = LineOf(thread, d.start);
    // The side follows from where the thread point lies: both callers put it at (1010, 0), 10
    // beyond the tip at (1000, 0), which asks for a cut outside.
    rq.sideFromThreadPoint = true;
    return rq;
}

struct Built {
    std::vector<PathElement> star;
    CEntityData track;
    double generateMs = 0;
};

// The static is built on the first call only, so the long generation runs once and outside the
// timed loop, however often the check is run.
const Built& Track200k() {
    static Built b = [] {
        Built out;
        out.star = Star(100000, 1000, 990);
        TrackEngine e;
        e.m_drawing.m_arrElements = out.star;
        e.m_params.cutCount = 1;
        e.m_params.wireDia = 0.18f;
        GenerateRequest rq = Pick(e, static_cast<int>(out.star.size()), {out.star[0].start.x + 10, 0, 0});
        const auto t0 = std::chrono::steady_clock::now();
        // An empty track marks failure; the size test in BM_Check200k then catches it.
        if (!e.GenerateTrack(out.track, rq)) out.track.m_arrElements.clear();
        out.generateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        return out;
    }();
    return b;
}

void BM_Generate200kWithCheck(benchmark::State& state) {
    const std::vector<PathElement> star = Star(100000, 1000, 990);
    for (auto _ : state) {
        // Engine, drawing copy, request and target are made with the clock stopped, leaving only
        // GenerateTrack to be timed.
        state.PauseTiming();
        TrackEngine e;
        e.m_drawing.m_arrElements = star;
        e.m_params.cutCount = 1;
        e.m_params.wireDia = 0.18f;
        GenerateRequest rq = Pick(e, static_cast<int>(star.size()), {star[0].start.x + 10, 0, 0});
        CEntityData target;
        state.ResumeTiming();
        if (!e.GenerateTrack(target, rq)) state.SkipWithError("generation failed");
        state.counters["elements"] = static_cast<double>(target.m_arrElements.size());
    }
}
BENCHMARK(BM_Generate200kWithCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Check200k(benchmark::State& state) {
    const Built& b = Track200k();
    if (b.track.m_arrElements.size() < 200000) {
        state.SkipWithError("generation failed");
        return;
    }
    // Points into the static star, which outlives the benchmark, so nothing is copied.
    std::vector<const PathElement*> source;
    for (const auto& e : b.star) source.push_back(&e);
    double ms = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // 0.09 is half the wire diameter of 0.18 set in Track200k. The slack lowers the limit a
        // little, so that a track lying right at the offset doesn't count as a breach through
        // rounding.
        const auto breaches = FindClearanceBreaches(b.track.m_arrElements, 0, b.track.m_arrElements.size(), source,
                                                    0.09 - kClearanceSlack);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        if (!breaches.empty()) state.SkipWithError("a sound track breached");
        benchmark::DoNotOptimize(breaches.data());
    }
    state.counters["elements"] = static_cast<double>(b.track.m_arrElements.size());
    state.counters["generate_ms"] = b.generateMs;
    // Mean time of one check over the time of the one generation: 50 ms against 1,000 ms would
    // give 0.05. With no runs it is 0 instead of a division by zero.
    state.counters["check_share"] = runs ? (ms / runs) / b.generateMs : 0;
}
BENCHMARK(BM_Check200k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
