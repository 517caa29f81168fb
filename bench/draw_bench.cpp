// Drawing a 200,000-element set, whole and zoomed in, into a painter that
// only counts; and a hit test over the same set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "core/draw_elements.h"
#include "core/geometry.h"
#include "core/hit_testing.h"
#include "core/recording_painter.h"
#include "core/view_transform.h"
#ifdef SPARVIK_BENCH_QT
#include <QImage>
#include <QPainter>

#include "widgets/qt_painter.h"
#endif

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;
const IntRect kWindow{0, 0, 1600, 1000};

// 100 x 100 cells of 10 mm, each a rounded square of 20 elements: lines and
// quarter arcs alternating, joined end to start.
CEntityData& BigSet() {
    // Built once and handed out by non-const reference. The view is kept in the set too, so each
    // benchmark has to call FitToRect first, or it would start from the zoom the one before it
    // left.
    static CEntityData set = [] {
        CEntityData s;
        s.ResetBounds();
        s.m_arrElements.reserve(200000);
        for (int row = 0; row < 100; ++row) {
            for (int col = 0; col < 100; ++col) {
                // The cell's centre: column 50 of row 50 lies at (505, 505). With radius 4 in a 10
                // mm cell, neighbouring outlines stay 2 mm apart.
                const double cx = col * 10.0 + 5, cy = row * 10.0 + 5;
                for (int k = 0; k < 10; ++k) {
                    // Each k covers 36 degrees, the first 18 as an arc and the rest as a chord:
                    // for k = 0 the arc runs from 0 to 18 degrees and the line on to 36.
                    const double a0 = k * 2 * kPi / 10, a1 = (k + 0.5) * 2 * kPi / 10, a2 = (k + 1) * 2 * kPi / 10;
                    PathElement arc = ZeroElement();
                    arc.kind = kKindArc;
                    arc.centre = {cx, cy, 0};
                    arc.radius = 4;
                    arc.startAngle = a0;
                    arc.sweep = a1 - a0;
                    arc.start = {cx + 4 * std::cos(a0), cy + 4 * std::sin(a0), 0};
                    arc.end = {cx + 4 * std::cos(a1), cy + 4 * std::sin(a1), 0};
                    UpdateElementLength(arc);
                    PathElement line = ZeroElement();
                    line.kind = kKindLine;
                    // Copied, not computed again, so the joint is exact. The line's end uses the
                    // same formula as the start of the next arc.
                    line.start = arc.end;
                    line.end = {cx + 4 * std::cos(a2), cy + 4 * std::sin(a2), 0};
                    UpdateElementLength(line);
                    s.m_arrElements.push_back(arc);
                    s.m_arrElements.push_back(line);
                }
            }
        }
        // Extends the bounds that ResetBounds cleared above; the views are fitted to this set
        // afterwards.
        for (const PathElement& e : s.m_arrElements) s.ExtendBounds(e);
        s.m_bLoaded = 1;
        return s;
    }();
    return set;
}

void Draw(benchmark::State& state, double zoom) {
    CEntityData& set = BigSet();
    FitToRect(set, kWindow, 1, false, ViewPresets{});
    // Zoom in step by step about a point on an arc (cell 50, 50), which
    // stays under the same pixel.
    double px, py;
    // Centre (505, 505) plus the radius along x. The pixel has to be taken after the fit and
    // before the first zoom step, as it is the fixed point of them all.
    ScreenPoint(set, {509, 505, 0}, px, py);
    // Halves the view until it reaches the fraction asked for: 1/16 takes 4 steps, 1/65536 takes
    // 16 and 1.0 none. Powers of two are exact in a double, so the comparison cannot miss by a
    // step.
    for (double done = 1.0; done > zoom; done *= 0.5) ZoomAtPoint(set, px, py, kWindow, 0.5, 1, ViewPresets{});
    long segments = 0;
    for (auto _ : state) {
        // A new painter for each pass, so that its line count covers one drawing only.
        RecordingPainter painter(kWindow, false);
        EntityDrawer drawer(painter, set);
        drawer.DrawThumbnail(kWindow, &set, false, true);
        segments = painter.lines;
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["clipping"] = set.m_bClipToWindow;
}

void BM_DrawWhole(benchmark::State& state) { Draw(state, 1.0); }
void BM_DrawZoomed16(benchmark::State& state) { Draw(state, 1.0 / 16); }
void BM_DrawZoomed65536(benchmark::State& state) { Draw(state, 1.0 / 65536); }

void BM_HitTest(benchmark::State& state) {
    CEntityData& set = BigSet();
    FitToRect(set, kWindow, 1, false, ViewPresets{});
    double px, py;
    ScreenPoint(set, {509, 505, 0}, px, py);
    // Ten halvings show 1/1024 of the fitted view.
    for (int i = 0; i < 10; ++i) ZoomAtPoint(set, px, py, kWindow, 0.5, 1, ViewPresets{});
    for (auto _ : state) {
        // Three pixels to the right of the arc's point, so the test point is close to an element
        // but not on it.
        auto d = ComputeHitDistances(set, static_cast<int>(px) + 3, static_cast<int>(py), set);
        benchmark::DoNotOptimize(d.data());
    }
}

#ifdef SPARVIK_BENCH_QT
// The same set through the Qt painter into a 1920 x 1080 image, as a view
// paints its cached picture.
void DrawImage(benchmark::State& state, double zoom) {
    // Has to match the size of the image below.
    const IntRect window{0, 0, 1920, 1080};
    CEntityData& set = BigSet();
    FitToRect(set, window, 1, false, ViewPresets{});
    double px, py;
    ScreenPoint(set, {509, 505, 0}, px, py);
    for (double done = 1.0; done > zoom; done *= 0.5) ZoomAtPoint(set, px, py, window, 0.5, 1, ViewPresets{});
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        // Declared before the QtPainter that refers to it, so it is destroyed after it. Setting up
        // and ending the painter are part of each timed pass.
        QPainter qp(&image);
        QtPainter painter(qp, window);
        EntityDrawer drawer(painter, set);
        drawer.DrawThumbnail(window, &set, false, true);
    }
}
void BM_DrawWholeQImage(benchmark::State& state) { DrawImage(state, 1.0); }
void BM_DrawZoomed65536QImage(benchmark::State& state) { DrawImage(state, 1.0 / 65536); }
BENCHMARK(BM_DrawWholeQImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawZoomed65536QImage)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_DrawWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawZoomed16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawZoomed65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sparvik
