// Building the endpoint index of a large imported drawing: lines chained
// into contours (every end shared by two elements), a share of exact
// duplicates and a few circles.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cam/track_engine.h"

namespace {

using sparvik::PathElement;

std::vector<PathElement> Drawing(int count) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> step(-3.0, 3.0);
    std::vector<PathElement> out;
    out.reserve(static_cast<size_t>(count));
    double x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        PathElement e = sparvik::ZeroElement();
        if (i % 997 == 0) {
            e.kind = sparvik::kKindCircle;
            e.centre = {x, y, 0};
            e.radius = 2.0;
        } else if (i % 50 == 0 && !out.empty()) {
            e = out.back();  // drawn twice
        } else {
            e.kind = sparvik::kKindLine;
            e.start = {x, y, 0};
            x += step(rng);
            y += step(rng);
            e.end = {x, y, 0};
        }
        out.push_back(e);
    }
    return out;
}

void BM_RebuildEndpointIndex(benchmark::State& state) {
    const std::vector<PathElement> drawing = Drawing(static_cast<int>(state.range(0)));
    sparvik::TrackEngine engine;
    for (auto _ : state) {
        state.PauseTiming();
        engine.m_drawing.m_arrElements = drawing;
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.RebuildEndpointIndex());
        benchmark::DoNotOptimize(engine.m_endpointIndex.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildEndpointIndex)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_FindElementsAtPoint(benchmark::State& state) {
    sparvik::TrackEngine engine;
    engine.m_drawing.m_arrElements = Drawing(200000);
    engine.RebuildEndpointIndex();
    std::vector<sparvik::Point3> probes;
    for (size_t i = 1; i < engine.m_drawing.m_arrElements.size(); i += 101)
        probes.push_back(engine.m_drawing.m_arrElements[i].start);
    std::vector<int> out;
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.FindElementsAtPoint(probes[k], out));
        k = (k + 1) % probes.size();
    }
}
BENCHMARK(BM_FindElementsAtPoint);

}  // namespace
