// Building the endpoint index of a large imported drawing: lines chained
// into contours (every end shared by two elements), a share of exact
// duplicates and a few circles. The size is the benchmark's argument.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "cam/endpoint_index.h"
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

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The engine's rebuild (duplicate circles marked, the index built); the
// first build of the run is reported apart, its memory fresh. The earlier
// build (one stable sort of every record) is timed on the same drawing in
// the same run, first and warm as well.
void BM_RebuildEndpointIndex(benchmark::State& state) {
    const std::vector<PathElement> drawing = Drawing(static_cast<int>(state.range(0)));
    sparvik::TrackEngine engine;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        engine.m_drawing.m_arrElements = drawing;
        state.ResumeTiming();
        const double t0 = Seconds();
        benchmark::DoNotOptimize(engine.RebuildEndpointIndex());
        benchmark::DoNotOptimize(engine.m_endpointIndex.data());
        times.push_back(Seconds() - t0);
    }
    std::vector<double> earlier;
    for (int run = 0; run < 3; ++run) {
        const double t0 = Seconds();
        std::vector<sparvik::EndpointRecord> index = sparvik::BuildEndpointRecordsBySort(drawing);
        benchmark::DoNotOptimize(index.data());
        earlier.push_back(Seconds() - t0);
    }
    auto best = [](const std::vector<double>& t) {
        return t.size() > 1 ? *std::min_element(t.begin() + 1, t.end()) * 1e3 : t.front() * 1e3;
    };
    state.counters["first_ms"] = times.front() * 1e3;
    state.counters["warm_ms"] = best(times);
    state.counters["earlier_first_ms"] = earlier.front() * 1e3;
    state.counters["earlier_warm_ms"] = best(earlier);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildEndpointIndex)
    ->ArgName("elements")
    ->Arg(20000)
    ->Arg(200000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond);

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
