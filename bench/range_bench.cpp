// The range builder on large work: a contour of 10,000 lines and arcs (a
// finely divided rounded polygon) built for seven cuts in local trim-cut
// mode, the seven cut lists laid out as one multi-cut track, and the
// variable-taper range of a 10,000-element track. Each runs at full and
// half size, so that the growth shows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_shapes.h"
#include "cam/track_engine.h"

namespace {

using namespace sparvik;
using namespace sparvik::bench;

// An engine holding the contour as its drawing and pick list, cut in at the
// joint before element 0, with every element's segment record.
void Load(TrackEngine& engine, const std::vector<PathElement>& contour) {
    engine.m_drawing.m_arrElements = contour;
    const int n = static_cast<int>(contour.size());
    engine.m_pickList.clear();
    for (int i = 0; i < n; ++i) engine.m_pickList.push_back(i);
    engine.m_segRefs.clear();
    for (int i = 0; i < n; ++i) engine.m_segRefs.push_back({i, 0.0});
    engine.m_contourClosed = true;
    engine.m_cutInElement = n - 1;
    engine.m_startElement = 0;
    engine.m_trimSegMode = 1;
    engine.m_params.cutCount = 7;
}

// The seven cuts, each a whole closed piece at its own offset.
bool BuildCuts(TrackEngine& engine) {
    const auto& d = engine.m_drawing.m_arrElements;
    const int n = static_cast<int>(d.size());
    engine.m_roundedCornerPositions.clear();
    for (int k = 0; k < 7; ++k) {
        CEntityData list;
        PieceRequest rq;
        rq.dest = &list;
        rq.first = &d[0];
        rq.end = &d[static_cast<size_t>(n - 1)];
        rq.startPos = 0;
        rq.endPos = n - 1;
        rq.closingStart = true;
        rq.offset = -(0.3 - 0.03 * k);
        rq.keepOnFailure = true;
        engine.m_firstPass = k == 0;
        engine.m_lastPass = k == 6;
        if (engine.BuildTrack(rq) != 1) return false;
        engine.m_cutLists[static_cast<size_t>(k)] = std::move(list.m_arrElements);
    }
    engine.m_passLists[2] = engine.m_cutLists[6];
    return true;
}

void BuildTrackSevenCutsBench(benchmark::State& state) {
    const auto contour = RoundedPolygon(static_cast<int>(state.range(0)) / 2, 1000.0, 20.0);
    TrackEngine engine;
    Load(engine, contour);
    for (auto _ : state) {
        if (!BuildCuts(engine)) state.SkipWithError("a cut failed");
        benchmark::DoNotOptimize(engine.m_cutLists[6].data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 7);
}
BENCHMARK(BuildTrackSevenCutsBench)->Arg(10000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BuildMultiCutTrackBench(benchmark::State& state) {
    const auto contour = RoundedPolygon(static_cast<int>(state.range(0)) / 2, 1000.0, 20.0);
    TrackEngine engine;
    Load(engine, contour);
    if (!BuildCuts(engine)) {
        state.SkipWithError("a cut failed");
        return;
    }
    const std::vector<PathElement> c0 = engine.m_cutLists[0];
    CEntityData track;
    for (auto _ : state) {
        state.PauseTiming();
        track.m_arrElements = c0;
        engine.m_cutLists[0] = c0;
        state.ResumeTiming();
        engine.BuildMultiCutTrack(track, 0, static_cast<int>(track.m_arrElements.size()), false);
        benchmark::DoNotOptimize(track.m_arrElements.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 7);
}
BENCHMARK(BuildMultiCutTrackBench)->Arg(10000)->Arg(5000)->Unit(benchmark::kMillisecond);

void OffsetContourRangeBench(benchmark::State& state) {
    const auto contour = RoundedPolygon(static_cast<int>(state.range(0)) / 2, 1000.0, 20.0);
    TrackEngine engine;
    CEntityData track;
    track.m_arrElements = contour;
    const int n = static_cast<int>(contour.size());
    for (int i = 0; i < n; ++i) {
        PathElement& e = track.m_arrElements[static_cast<size_t>(i)];
        e.sourceId = i;
        e.sideBits = static_cast<uint8_t>(2 | (i == 0 ? 1 << 3 : 0) | (i == n - 1 ? 2 << 3 : 0));
        // Every side tapered alike: a lone tapered side of a polygon this
        // fine would be rejoined far beyond its tiny neighbours, a path that
        // is refused for coming closer to them than its shift.
        engine.m_segRefs.push_back({i, 1.0});
    }
    std::vector<PathElement> out;
    for (auto _ : state) {
        if (engine.OffsetContourRange(track, out, 0, n, 0.0, 40.0, false) != 1) state.SkipWithError("range failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OffsetContourRangeBench)->Arg(10000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
