// Sixteen device tiles showing a program of 200,000 elements: the cost of
// one position report per tile (the miniature is redrawn only where the
// report changed it, then the tile is painted), against rebuilding the
// whole miniature.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "comm/ui/device_panel.h"
#include "config/system_info.h"

using namespace sparvik;

namespace {

constexpr int kTiles = 16;
constexpr int kElements = 200000;

struct Floor {
    Floor() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "device_tiles_ui_bench";
        static char* argv[] = {name, nullptr};
        qapp = std::make_unique<QApplication>(argc, argv);
        system.SetDefaults();
        CDeviceInfo& d = *system.GetDevice(0, 0);
        d.m_nAddress = 1;
        d.m_bOffline = 0;
        d.m_nRunState = 1;
        // A spiral of short lines and arcs, as a dense cutting program is.
        auto& els = d.m_taskTop.m_arrElements;
        els.reserve(kElements);
        double x = 0, y = 0;
        for (int i = 0; i < kElements; ++i) {
            PathElement e{};
            const double a = i * 0.013, r = 1000.0 + i * 0.5;
            const double nx = r * std::cos(a), ny = r * std::sin(a);
            e.kind = i % 5 == 0 ? 2 : 1;
            e.start = {x, y, 0};
            e.end = {nx, ny, 0};
            if (e.kind == 2) {
                e.centre = {0, 0, 0};
                e.radius = r;
                e.startAngle = a - 0.013;
                e.sweep = 0.013;
            }
            e.length = std::hypot(nx - x, ny - y);
            els.push_back(e);
            x = nx;
            y = ny;
        }
        // Every tile shows the one program: the work per report is the
        // same as for sixteen programs, without sixteen copies in memory.
        for (int i = 0; i < kTiles; ++i) {
            auto t = std::make_unique<CDevicePanel>(nullptr, system, 0, 0, kFirstTileControlId + i, nullptr);
            t->resize(180, 110);
            t->Model().m_nCurrentElement = 0;
            t->Model().m_bResync = 0;
            t->RepaintNow();
            tiles.push_back(std::move(t));
        }
        canvas = QImage(180, 110, QImage::Format_RGB32);
    }
    std::unique_ptr<QApplication> qapp;
    CSystemInfo system;
    std::vector<std::unique_ptr<CDevicePanel>> tiles;
    QImage canvas;
};

Floor& TheFloor() {
    static Floor f;
    return f;
}

// One position report per tile, each a few elements on, and the tile painted.
void BM_PositionReportPerTile(benchmark::State& state) {
    Floor& f = TheFloor();
    int element = 0;
    for (auto _ : state) {
        element = (element + 3) % kElements;
        for (auto& t : f.tiles) {
            t->Model().m_nCurrentElement = element;
            t->OnPositionReport();
            QPainter p(&f.canvas);
            t->PaintTile(p);
        }
        benchmark::DoNotOptimize(f.canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kTiles);
}
BENCHMARK(BM_PositionReportPerTile)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// What each report would cost if the miniature were drawn again.
void BM_FullMiniatureRebuild(benchmark::State& state) {
    Floor& f = TheFloor();
    for (auto _ : state) {
        f.tiles[0]->RepaintNow();
        QPainter p(&f.canvas);
        f.tiles[0]->PaintTile(p);
    }
}
BENCHMARK(BM_FullMiniatureRebuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
