// Chaining on long contours: box programming over an open polyline of
// thousands of vertices (every element in the box asks for its contour),
// one hover chain along a contour of 26,562 collinear elements, the hover
// chain over what an 88-byte DXF ellipse of axis ratio 0 imports as, and
// box programming over the chords of one DAT arc of 20 m radius, box
// programming over a closed contour of n chords that nothing threads and over
// what a 65-byte CAD exchange file of a circle and a 40 x 20 m ellipse
// imports as (the circle is programmed, the ellipse is not). The floor of
// each is a plain walk over the same number of elements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "programming/cad_exchange.h"
#include "programming/dat_reader.h"
#include "programming/drawing_builder.h"
#include "programming/dxf_reader.h"
#include "view/tests/view_fixture.h"

namespace {

using namespace sparvik;
using Clock = std::chrono::steady_clock;

// An open zigzag of n segments, 1 mm apart along x, as tall as it is long.
std::vector<PathElement> Zigzag(int n) {
    std::vector<PathElement> v;
    v.reserve(static_cast<size_t>(n));
    const double h = n;
    for (int i = 0; i < n; ++i) v.push_back(test::Line(i, (i % 2) * h, i + 1, ((i + 1) % 2) * h));
    return v;
}

// The canvas model at 0.1 mm a pixel over a drawing, in the contour pick;
// boxMode puts the device in the box programming the user drags with.
struct View : test::ViewFixture {
    explicit View(std::vector<PathElement> drawing, bool boxMode = false) {
        if (boxMode) system.m_virtualDevice.m_nAutoProgramMode = 2;
        SetDrawing(drawing);
        host.client = {0, 0, 1920, 1080};
        view.m_programming = 1;
        view.m_services.generateTrack = [] { return 0; };
        view.SetPickStep(1, 0);
    }
    // A selection box over the whole drawing, released.
    void BoxAll() {
        const CEntityData& d = view.m_drawing;
        IntPoint a = view.WorldToScreen({d.m_dMinX - 1, d.m_dMaxY + 1, 0});
        IntPoint b = view.WorldToScreen({d.m_dMaxX + 1, d.m_dMinY - 1, 0});
        view.m_selDragging = 1;
        view.m_selRect = {a.x, a.y, b.x, b.y};
        view.OnLButtonUp(b, 0);
    }
};

// The floor: one pass that touches each element's ends once.
double Floor(const std::vector<PathElement>& v) {
    double s = 0;
    for (const PathElement& e : v) s += e.start.x + e.end.y;
    return s;
}

void BM_BoxProgramOpenPolyline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        View v(Zigzag(n));
        state.ResumeTiming();
        const auto t0 = Clock::now();
        v.BoxAll();
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    const std::vector<PathElement> z = Zigzag(n);
    const auto f0 = Clock::now();
    benchmark::DoNotOptimize(Floor(z));
    state.counters["ms"] = ms;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - f0).count();
    state.counters["aim_ms"] = 50;
}
BENCHMARK(BM_BoxProgramOpenPolyline)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One hover chain from the middle of n collinear elements end to end, on
// one vertical line (every end has the same x).
void BM_HoverChainCollinear(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<PathElement> line;
    for (int i = 0; i < n; ++i) line.push_back(test::Line(0, i * 0.01, 0, (i + 1) * 0.01));
    View v(line);
    size_t chained = 0;
    for (auto _ : state) {
        std::vector<int> list;
        v.view.ChainContour(n / 2, list, true, false, true);
        chained = list.size();
    }
    state.counters["chained"] = static_cast<double>(chained);
    state.counters["aim_ms"] = 50;
}
BENCHMARK(BM_HoverChainCollinear)->Arg(26562)->Unit(benchmark::kMillisecond)->Iterations(1);

// An ELLIPSE of axis ratio 0 (a flat one, upright): imported, then one hover chain
// from its middle element.
void BM_HoverChainFlatEllipse(benchmark::State& state) {
    const std::string dxf =
        "0\nSECTION\n2\nENTITIES\n0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n0\n21\n100\n40\n0\n41\n0\n42\n6.283185\n0\nENDSEC\n0\nEOF\n";
    CEntityData drawing;
    DrawingBuilder builder(drawing, DrawingImportSettings{});
    ReadDxfText(dxf, builder);
    for (PathElement& e : drawing.m_arrElements) e.sourceId = -2;
    View v(drawing.m_arrElements);
    const int n = static_cast<int>(drawing.m_arrElements.size());
    size_t chained = 0;
    for (auto _ : state) {
        std::vector<int> list;
        if (n > 0) v.view.ChainContour(n / 2, list, true, false, true);
        chained = list.size();
    }
    state.counters["dxf_bytes"] = static_cast<double>(dxf.size());
    state.counters["elements"] = n;
    state.counters["chained"] = static_cast<double>(chained);
    state.counters["aim_ms"] = 50;
}
BENCHMARK(BM_HoverChainFlatEllipse)->Unit(benchmark::kMillisecond)->Iterations(1);

// One DAT arc of 20 m radius, split into chords on import, box programmed.
void BM_BoxProgramDatArcChords(benchmark::State& state) {
    CEntityData drawing;
    DrawingImportSettings settings;
    settings.arcConvertRadius = 10;  // metres
    settings.segmentLength = 10;     // mm
    DrawingBuilder builder(drawing, settings);
    ParseDatText("A0,0,20000,0,0,-20000N\r\n", builder);
    const std::vector<PathElement> chords = drawing.m_arrElements;
    double ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        View v(chords);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        v.BoxAll();
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    state.counters["elements"] = static_cast<double>(chords.size());
    state.counters["ms"] = ms;
    state.counters["aim_ms"] = 50;
}
BENCHMARK(BM_BoxProgramDatArcChords)->Unit(benchmark::kMillisecond)->Iterations(1);

// A closed contour of n chords round an ellipse of half axes 200 and 100 mm.
std::vector<PathElement> ClosedChords(int n) {
    std::vector<PathElement> v;
    v.reserve(static_cast<size_t>(n));
    auto at = [&](int k) {
        const double a = 2 * 3.14159265358979323846 * (k % n) / n;
        return std::pair<double, double>{200 * std::cos(a), 100 * std::sin(a)};
    };
    for (int k = 0; k < n; ++k) {
        const auto [x0, y0] = at(k);
        const auto [x1, y1] = at(k + 1);
        v.push_back(test::Line(x0, y0, x1, y1));
    }
    return v;
}

// Box programming in the user's box mode over a drawing; the time, the
// elements ChainContour stepped to and the floor over the same elements.
void BoxProgramBoxMode(benchmark::State& state, const std::vector<PathElement>& drawing) {
    double ms = 0;
    uint64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        View v(drawing, true);
        int generated = 0;
        v.view.m_services.generateTrack = [&generated] { return ++generated, 0; };
        state.ResumeTiming();
        const uint64_t s0 = v.view.m_chainSteps;
        const auto t0 = Clock::now();
        v.BoxAll();
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        steps = v.view.m_chainSteps - s0;
        state.counters["programmed"] = generated;
    }
    const auto f0 = Clock::now();
    benchmark::DoNotOptimize(Floor(drawing));
    state.counters["elements"] = static_cast<double>(drawing.size());
    state.counters["chain_steps"] = static_cast<double>(steps);
    state.counters["ms"] = ms;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - f0).count();
    state.counters["aim_ms"] = 50;
}

void BM_BoxProgramClosedContour(benchmark::State& state) {
    BoxProgramBoxMode(state, ClosedChords(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BoxProgramClosedContour)->Arg(15000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The circle of radius 2 and an ellipse of the given half major axis (mm)
// and half that minor one, from a CAD exchange file: 20,000 is 40 x 20 m.
void BM_BoxProgramCadEllipse(benchmark::State& state) {
    const std::string text = "\"e\"\r\n3,0,0,2\r\n13,0,0," + std::to_string(state.range(0)) +
                             ",0,0.5,0,6.283185307179586\r\n";
    CEntityData drawing;
    DrawingBuilder builder(drawing, DrawingImportSettings{});
    ParseCadExchange(text, builder);
    std::vector<PathElement> elements = drawing.m_arrElements;
    for (PathElement& e : elements) e.sourceId = -2;
    state.counters["file_bytes"] = static_cast<double>(text.size());
    BoxProgramBoxMode(state, elements);
}
BENCHMARK(BM_BoxProgramCadEllipse)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
