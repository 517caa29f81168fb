// Track transforms on a nested plate: a 200-element track arrayed 25 x 40
// with its text regenerated, then mirrored and rotated as a whole.
#include <benchmark/benchmark.h>

#include <cmath>

#include "cam/track_engine.h"
#include "core/code_dialect.h"
#include "core/geometry.h"

namespace sparvik {
namespace {

// A closed contour of 100 lines and 100 arcs (a scalloped disc) with a lead-in.
std::vector<PathElement> Track200() {
    std::vector<PathElement> t;
    const int n = 100;
    const double R = 4.0, step = 2 * 3.14159265358979323846 / n;
    // Both leads and every contour point lie on or run to a circle of radius 4 about the origin,
    // so element ends meet when they are built from the same angle.
    auto at = [&](double a) { return Point3{R * std::cos(a), R * std::sin(a), 0}; };
    PathElement lead = ZeroElement();
    lead.kind = kKindLine;
    lead.start = {0, 0, 0};
    lead.end = at(0);
    lead.segmentKind = kSegLeadIn;
    lead.moveFlags = 1;
    lead.sideBits = 4;
    UpdateElementLength(lead);
    t.push_back(lead);
    for (int i = 0; i < n - 1; ++i) {
        // Each pass covers one step of 3.6 degrees: for i = 0 a chord from 0 to 1.8 degrees, then
        // an arc from 1.8 to 3.6. The 99 passes give 198 elements, and the two leads make 200.
        const double a0 = i * step, am = a0 + step / 2, a1 = a0 + step;
        PathElement l = ZeroElement();
        l.kind = kKindLine;
        l.start = at(a0);
        l.end = at(am);
        l.sideBits = 2;
        UpdateElementLength(l);
        t.push_back(l);
        PathElement c = ZeroElement();
        c.kind = kKindArc;
        c.centre = {0, 0, 0};
        c.radius = R;
        c.startAngle = am;
        c.sweep = step / 2;
        c.start = at(am);
        c.end = at(a1);
        c.sideBits = 2;
        UpdateElementLength(c);
        t.push_back(c);
    }
    // The copied length still holds, because this lead is also a radius of 4. It starts at the
    // last arc's end, one step short of at(0).
    PathElement out = lead;
    out.start = t.back().end;
    out.end = {0, 0, 0};
    out.segmentKind = kSegLeadOut;
    t.push_back(out);
    return t;
}

void BM_ArrayMirrorRotate(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The engine is rebuilt on every pass because the transforms change its track in place;
        // building the source track is therefore part of the measured time.
        TrackEngine engine;
        engine.m_trackA.m_arrElements = Track200();
        engine.m_params.codeDialect = kDialectIsoG;
        CodeWriterState writer;
        TrackEngine::RecomputeContext context;
        context.state = &writer;
        context.writer.m_nCodeType = kDialectIsoG;
        ArrayParams p;
        p.rows = rows;
        p.columns = 40;
        // An offset of 10 exceeds the disc's diameter of 8, so neighbouring copies stay apart.
        p.rowOffset = 10;
        p.columnOffset = 10;
        engine.ArrayTrackWith(p, context);
        engine.OnMirrorY(context);
        RotateParams r;
        r.angleDeg = 30;
        engine.RotateTrack(r, context);
        benchmark::DoNotOptimize(engine.m_trackA.m_strText.size());
        state.counters["elements"] = static_cast<double>(engine.m_trackA.m_arrElements.size());
    }
}
// 5 and 25 rows of 40 columns ask for 200 and 1000 copies, which shows how the cost scales.
BENCHMARK(BM_ArrayMirrorRotate)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

// Arrays the track once outside the timed loop, so only mirroring is measured. Each pass mirrors
// what the previous one left.
void BM_MirrorOnly(benchmark::State& state) {
    TrackEngine engine;
    engine.m_trackA.m_arrElements = Track200();
    engine.m_params.codeDialect = kDialectIsoG;
    CodeWriterState writer;
    TrackEngine::RecomputeContext context;
    context.state = &writer;
    ArrayParams p;
    p.rows = 25, p.columns = 40, p.rowOffset = 10, p.columnOffset = 10;
    engine.ArrayTrackWith(p, context);
    // Taken once, so the loop below relies on mirroring leaving the element count unchanged.
    const int n = static_cast<int>(engine.m_trackA.m_arrElements.size());
    for (auto _ : state) {
        engine.SetMirrorX(1.0);
        for (int i = 0; i < n; ++i) engine.MirrorTrackElement(engine.m_trackA, i);
        engine.FixAfterMirror();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MirrorOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sparvik
