// Reordering the jumps of a plate of 5,000 holes by shortest path (the tour
// alone and the whole reorder through the canvas), and the automatic cut-in
// detection of one contour picked on a drawing of 200,000 elements. Peak
// bytes count every allocation made while the measured work runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <new>

#include "cam/reorder_path.h"
#include "cam/track_attribute.h"
#include "config/system_info.h"
#include "view/track_view.h"
#include "view/tests/without_main_window.h"

namespace {
std::atomic<int64_t> g_live{0}, g_peak{0};
}  // namespace

void* operator new(std::size_t n) {
    const int64_t now = g_live.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    if (void* p = std::malloc(n + 16)) {
        *static_cast<std::size_t*>(p) = n;
        return static_cast<char*>(p) + 16;
    }
    throw std::bad_alloc();
}
// The block handed out by operator new above came from malloc: free is its
// match, which GCC cannot see through the offset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    g_live.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(base)));
    std::free(base);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace sparvik;

struct NullHost : test::WithoutMainWindow<TrackViewHost>, CodeBoxSink {
    void Invalidate(const IntRect*) override {}
    IntRect ClientRect() const override { return {0, 0, 1920, 1080}; }
    void SetTimer(int, int) override {}
    void KillTimer(int) override {}
    void SetCursor(CanvasCursor) override {}
    void CaptureMouse(bool) override {}
    void SetFocus() override {}
    void PostCommand(int) override {}
    int TrackPopupMenu(const std::vector<ContextMenuItem>&, IntPoint) override { return 0; }  // no menu opens
    void ShowToolTip(const std::string&, const IntRect&, int) override {}  // nothing on screen to show it over
    void SetPrompt(const std::string&) override {}
    void SetCoordinates(const std::string&, const std::string&) override {}
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string&, const std::string&, Icon) override {}
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box, const std::string&, bool) override {}
};

PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

PathElement Circle(double cx, double cy, double r) {
    PathElement e = ZeroElement();
    e.kind = kKindCircle;
    e.centre = {cx, cy, 0};
    e.radius = r;
    e.sweep = 6.283185307179586;
    e.start = e.end = {cx + r, cy, 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

constexpr int kHoles = 5000;

// Hole k of a 100 x 50 plate pattern, shuffled so that the programmed order
// is far from the shortest one.
Point3 HoleCentre(int k) {
    const int m = static_cast<int>((static_cast<int64_t>(k) * 2654435761LL) % kHoles);
    return {(m % 100) * 6.0, (m / 100) * 6.0, 0.0};
}

void BM_GreedyJumpTour5000(benchmark::State& state) {
    std::vector<Point3> points;
    for (int k = 0; k < kHoles; ++k) points.push_back(HoleCentre(k));
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t base = g_live.load();
        g_peak = base;
        auto tour = GreedyJumpTour(points);
        benchmark::DoNotOptimize(tour.data());
        peak = std::max(peak, g_peak.load() - base);
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_GreedyJumpTour5000)->Unit(benchmark::kMillisecond);

// The whole reorder through the canvas: a track of 5,000 hole contours
// (jump line, lead-in, circle), the first pick, the shortest-path placing.
void BM_ReorderShortestPath5000Holes(benchmark::State& state) {
    NullHost host;
    CSystemInfo system;
    CTrackView view{host, &system, nullptr};
    auto& drawing = view.m_drawing.m_arrElements;
    for (int k = 0; k < kHoles; ++k) {
        const Point3 c = HoleCentre(k);
        PathElement e = Circle(c.x, c.y, 2.0);
        e.sourceId = -1;
        drawing.push_back(e);
    }
    view.OnDrawingReplaced();
    auto& track = view.m_trackA.m_arrElements;
    auto& history = view.m_engine.m_historyA;
    for (int k = 0; k < kHoles; ++k) {
        const Point3 c = HoleCentre(k);
        if (k > 0) {
            PathElement j = Line(track.back().end.x, track.back().end.y, c.x, c.y);
            j.moveFlags = 1;
            j.segmentKind = kSegJump;
            j.sideBits = 4;
            track.push_back(j);
        }
        PathElement in = Line(c.x, c.y, c.x + 2, c.y);
        in.moveFlags = 5;
        in.segmentKind = kSegLeadIn;
        in.sideBits = 4;
        track.push_back(in);
        PathElement hole = drawing[static_cast<size_t>(k)];
        hole.kind = kKindArc;  // a generated track holds circles as whole-turn arcs
        hole.moveFlags = 5;
        hole.sideBits = 1;
        hole.sourceId = k;
        track.push_back(hole);
        history.push_back({0, static_cast<int32_t>(track.size()), 0, {}});
    }
    view.m_engine.m_committedCount = static_cast<int>(track.size());
    size_t placed = 0;
    view.m_editServices.applySegmentEdit = [&] {
        placed = view.m_scratch.m_arrElements.size();
        return 1;
    };
    int64_t peak = 0;
    for (auto _ : state) {
        view.m_reorderMode = 1;
        view.BeginReorder();
        const int64_t base = g_live.load();
        g_peak = base;
        view.m_pickList.assign(1, 0);
        view.TrackEditContourPicked(0);
        peak = std::max(peak, g_peak.load() - base);
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["placed_elements"] = static_cast<double>(placed);
    state.counters["track_elements"] = static_cast<double>(track.size());
}
BENCHMARK(BM_ReorderShortestPath5000Holes)->Unit(benchmark::kMillisecond)->Iterations(3);

// One automatic pick on a drawing of 200,000 elements: squares of 4 mm on a
// 5 mm grid, each with a threading hole at its centre. The pick chains the
// square and scans the drawing for its lead line or hole.
void BM_AutomaticCutInOn200k(benchmark::State& state) {
    NullHost host;
    CSystemInfo system;
    system.m_virtualDevice.m_nAutoProgramMode = 1;
    system.m_virtualDevice.m_dThreadHoleDiameter = 1.5;
    CTrackView view{host, &system, nullptr};
    auto& drawing = view.m_drawing.m_arrElements;
    for (int k = 0; drawing.size() < 200000; ++k) {
        const double x = (k % 200) * 5.0, y = (k / 200) * 5.0;
        drawing.push_back(Line(x, y, x + 4, y));
        drawing.push_back(Line(x + 4, y, x + 4, y + 4));
        drawing.push_back(Line(x + 4, y + 4, x, y + 4));
        drawing.push_back(Line(x, y + 4, x, y));
        drawing.push_back(Circle(x + 2, y + 2, 0.5));
    }
    view.OnDrawingReplaced();
    view.m_drawing.m_dScale = view.m_drawing.m_dScaleY = 0.1;
    Point3 thread{};
    int found = 0;
    view.m_services.generateTrack = [&] {
        thread = view.m_engine.m_pickPoint2;
        ++found;
        return 0;
    };
    int k = 0;
    for (auto _ : state) {
        view.m_programming = 1;
        view.SetPickStep(1, 0);
        const int square = (k++ * 7919) % 40000;
        view.m_drawing.m_nHighlightIndex = square * 5;
        view.OnPickClick(0, {0, 0});
    }
    state.counters["found"] = static_cast<double>(found);
    state.counters["last_thread_x"] = thread.x;
}
BENCHMARK(BM_AutomaticCutInOn200k)->Unit(benchmark::kMillisecond);

// A dragged box over a nest of 2,000 parts (10 x 6 mm plates on a 14 x 10 mm
// grid, each with a threading hole): every part is picked, its cut-in found
// and its track generated, then the jump reorder starts. The time of each
// part runs from one generated track to the next.
void BM_BoxProgramming2000Parts(benchmark::State& state) {
    constexpr int kParts = 2000, kColumns = 50;
    NullHost host;
    CSystemInfo system;
    CDeviceInfo& device = system.m_virtualDevice;
    device.m_nAutoProgramMode = 2;
    device.m_dThreadHoleDiameter = 1.5;
    device.m_fWireDiameter = 0.2f;
    device.m_nCutCount = 1;
    std::vector<PathElement> nest;
    for (int k = 0; k < kParts; ++k) {
        const double x = (k % kColumns) * 14.0, y = (k / kColumns) * 10.0;
        nest.push_back(Line(x, y, x + 10, y));
        nest.push_back(Line(x + 10, y, x + 10, y + 6));
        nest.push_back(Line(x + 10, y + 6, x, y + 6));
        nest.push_back(Line(x, y + 6, x, y));
        nest.push_back(Circle(x + 3, y + 3, 0.5));
    }
    using Clock = std::chrono::steady_clock;
    double firstMs = 0, lastMs = 0, totalMs = 0;
    size_t parts = 0, trackElements = 0;
    int generated = 0;
    size_t historyRecords = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<CTrackView>(host, &system, nullptr);
        view->m_drawing.m_arrElements = nest;
        view->OnDrawingReplaced();
        view->m_drawing.m_dScale = view->m_drawing.m_dScaleY = 1.0;
        view->m_drawing.m_dOffsetX = 10;
        view->m_drawing.m_dOffsetY = 1000;
        for (int i = 0; i < 9; ++i) view->m_drawing.m_matView[i] = (i % 4 == 0) ? 1.0 : 0.0;
        view->m_programming = 1;
        view->SetPickStep(1, 0);
        generated = 0;
        std::vector<Clock::time_point> done;
        done.reserve(kParts + 1);
        auto generate = view->m_services.generateTrack;
        view->m_services.generateTrack = [&] {
            const int r = generate();
            done.push_back(Clock::now());
            generated += r;
            return r;
        };
        view->m_selDragging = 1;
        view->m_selRect = {0, 0, 2000, 2000};
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        view->OnLButtonUp({2000, 2000}, 0);
        view->CommitTempTrack();
        const Clock::time_point end = Clock::now();
        state.PauseTiming();
        auto ms = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        parts = done.size();
        totalMs = ms(start, end);
        if (parts >= 200) {
            firstMs = ms(start, done[99]) / 100.0;
            lastMs = ms(done[parts - 101], done[parts - 1]) / 100.0;
        }
        trackElements = view->m_engine.m_pCurTrack->m_arrElements.size();
        historyRecords = view->m_engine.m_pHistory->size();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.counters["generated"] = generated;
    state.counters["history_records"] = static_cast<double>(historyRecords);
    state.counters["track_elements"] = static_cast<double>(trackElements);
    state.counters["total_ms"] = totalMs;
    state.counters["first100_ms_per_part"] = firstMs;
    state.counters["last100_ms_per_part"] = lastMs;
}
BENCHMARK(BM_BoxProgramming2000Parts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
