// The compensation offsets on large work: one contour of many lines and
// arcs (a finely divided rounded polygon), and a whole program of many
// small rounded-rectangle contours with leads and jumps re-offset for a new
// wire, text included. Each runs at full and half size, so that the growth
// shows. A closed contour generated as one track, and the same track
// re-offset for a new wire toward the part (built again from the drawing)
// and away from it, run side by side: the re-offset is measured against the
// generation of the same track.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "cam/track_attribute.h"
#include "bench/bench_shapes.h"
#include "cam/track_engine.h"
#include "cam/track_generate.h"
#include "core/code_dialect.h"

namespace {

using namespace sparvik;
using namespace sparvik::bench;

void OffsetContourBench(benchmark::State& state) {
    const auto contour = RoundedPolygon(static_cast<int>(state.range(0)) / 2, 1000.0, 0.2);
    TrackEngine engine;
    CEntityData dest;
    for (auto _ : state) {
        dest.m_arrElements.clear();
        int r = engine.OffsetContour(dest, contour, 0, static_cast<int>(contour.size()) - 1, 0.5, 0);
        if (r != 1) state.SkipWithError("offset failed");
        benchmark::DoNotOptimize(dest.m_arrElements.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OffsetContourBench)->Arg(10000)->Arg(5000)->Unit(benchmark::kMillisecond);

PathElement Move(Point3 a, Point3 b, uint8_t segment) {
    PathElement e = LineOf(a, b);
    e.sideBits = kSideReversalLocked;
    e.segmentKind = segment;
    e.moveFlags = 1;
    e.sourceId = -1;
    return e;
}

// Rounded 6 x 4 rectangles in rows, each cut from its middle: lead-in, eight
// contour elements, lead-out, jump to the next one.
std::vector<PathElement> Program(int elements) {
    std::vector<PathElement> out;
    const double rc = 1.0;
    int k = 0;
    while (static_cast<int>(out.size()) + 11 <= elements) {
        const double x = (k % 100) * 10.0, y = (k / 100) * 8.0;
        const Point3 t{x + 3, y + 2, 0};
        std::vector<PathElement> c = {
            LineOf({x + rc, y, 0}, {x + 6 - rc, y, 0}),       ArcOf({x + 6 - rc, y + rc, 0}, rc, -kPi / 2, kPi / 2),
            LineOf({x + 6, y + rc, 0}, {x + 6, y + 4 - rc, 0}), ArcOf({x + 6 - rc, y + 4 - rc, 0}, rc, 0, kPi / 2),
            LineOf({x + 6 - rc, y + 4, 0}, {x + rc, y + 4, 0}), ArcOf({x + rc, y + 4 - rc, 0}, rc, kPi / 2, kPi / 2),
            LineOf({x, y + 4 - rc, 0}, {x, y + rc, 0}),       ArcOf({x + rc, y + rc, 0}, rc, kPi, kPi / 2)};
        PathElement lead = Move(t, c.front().start, kSegLeadIn);
        TrackAttributeRecord rec;
        rec.tag = kTrackAttributeTag;
        rec.offset = 0.1f;
        rec.WriteAt(lead, 72);
        out.push_back(lead);
        for (size_t i = 0; i < c.size(); ++i) {
            c[i].sideBits = static_cast<uint8_t>(2 | ((i == 0 ? 1 : i + 1 == c.size() ? 2 : 0) << 3));
            c[i].sourceId = k * 8 + static_cast<int>(i);
            out.push_back(c[i]);
        }
        out.push_back(Move(c.back().end, t, kSegLeadOut));
        const double nx = ((k + 1) % 100) * 10.0 + 3, ny = ((k + 1) / 100) * 8.0 + 2;
        out.push_back(Move(t, {nx, ny, 0}, kSegJump));
        ++k;
    }
    return out;
}

void RecomputeAllTracksBench(benchmark::State& state) {
    const auto program = Program(static_cast<int>(state.range(0)));
    CodeWriterState writerState;
    TrackEngine::RecomputeContext context;
    context.state = &writerState;
    context.writer.m_nCodeType = kDialectIsoG;
    double d = 0.01;
    TrackEngine engine;
    engine.m_params.codeDialect = kDialectIsoG;
    for (auto _ : state) {
        state.PauseTiming();
        engine.m_trackA.m_arrElements = program;
        state.ResumeTiming();
        if (engine.RecomputeAllTracks(d, context) != 1) state.SkipWithError("recompute failed");
        benchmark::DoNotOptimize(engine.m_trackA.m_strText.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(program.size()));
}
BENCHMARK(RecomputeAllTracksBench)->Arg(200000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A finely divided rounded polygon of `elements` elements (radius 1000, 0.2
// fillets) cut inside at 0.1, threaded at its centre and cut in at the
// start of its first side.
struct GeneratedContour {
    TrackEngine engine;
    GenerateRequest rq;
    explicit GeneratedContour(int elements) {
        const auto contour = RoundedPolygon(elements / 2, 1000.0, 0.2);
        engine.m_drawing.m_arrElements = contour;
        for (PathElement& e : engine.m_drawing.m_arrElements) e.sourceId = -2;
        for (int i = 0; i < static_cast<int>(contour.size()); ++i) engine.m_pickList.push_back(i);
        engine.m_contourClosed = true;
        engine.m_cutInElement = static_cast<int>(contour.size()) - 1;
        engine.m_startElement = 0;
        engine.m_cutInChainPos = engine.m_cutInPos = 0;
        engine.m_pickPoint = contour[0].start;
        engine.m_pickPoint2 = {0, 0, 0};
        engine.m_reverseOption = engine.SelectionIsCounterClockwise(engine.m_pickList);
        engine.m_params.wireDia = 0.2f;
        engine.m_params.cutCount = 1;
        engine.m_params.codeDialect = kDialectIsoG;
        rq.stepCutInElement = 0;
        rq.leadTemplate = LineOf({0, 0, 0}, contour[0].start);
        rq.sideFromThreadPoint = true;
    }
    bool Generate(CEntityData& target) {
        target.m_arrElements.clear();
        return engine.GenerateTrack(target, rq);
    }
};

void GenerateTrackBench(benchmark::State& state) {
    GeneratedContour g(static_cast<int>(state.range(0)));
    CEntityData target;
    for (auto _ : state) {
        if (!g.Generate(target)) state.SkipWithError("generation failed");
        benchmark::DoNotOptimize(target.m_arrElements.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(GenerateTrackBench)->Arg(200000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The generated track re-offset for a wire change of `change` (in um of
// offset, negative toward the part), code text included.
void ReoffsetGeneratedTrackBench(benchmark::State& state) {
    GeneratedContour g(static_cast<int>(state.range(0)));
    CEntityData generated;
    if (!g.Generate(generated)) {
        state.SkipWithError("generation failed");
        return;
    }
    CodeWriterState writerState;
    TrackEngine::RecomputeContext context;
    context.state = &writerState;
    context.writer.m_nCodeType = kDialectIsoG;
    const double d = static_cast<double>(state.range(1)) * 0.001;
    for (auto _ : state) {
        state.PauseTiming();
        g.engine.m_trackA.m_arrElements = generated.m_arrElements;
        state.ResumeTiming();
        if (g.engine.RecomputeAllTracks(d, context) != 1 || g.engine.m_offsetRebuilt != 1)
            state.SkipWithError("re-offset failed or not rebuilt");
        benchmark::DoNotOptimize(g.engine.m_trackA.m_strText.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReoffsetGeneratedTrackBench)
    ->Args({200000, -50})
    ->Args({200000, 50})
    ->Args({100000, -50})
    ->Unit(benchmark::kMillisecond);

}  // namespace
