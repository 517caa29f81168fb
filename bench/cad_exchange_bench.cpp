// The CAD exchange file: the plug-in's records for a large drawing, and the
// station's parse of a large file into the drawing builder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "plugin/exchange_writer.h"
#include "programming/cad_exchange.h"

namespace {

using namespace sparvik;

// 100,000 entities (lines, arcs, circles) and one polyline of 100,000 vertices.
void BM_ExportRecords(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = tledm::ExchangeHeader("C:\\drawings\\plate.exb");
        for (int i = 0; i < 100000; ++i) {
            const double x = i * 0.5;
            switch (i % 3) {
                case 0: tledm::AppendLineRecord(text, x, 0, x + 0.25, 10); break;
                case 1: tledm::AppendArcRecord(text, x, 5, 2, 30, 120); break;
                default: tledm::AppendCircleRecord(text, x, -5, 1.5); break;
            }
        }
        double px = 0, py = 0;
        for (int i = 1; i < 100000; ++i) {
            const double x = i * 0.01, y = std::sin(i * 0.001) * 20;
            tledm::AppendLineRecord(text, px, py, x, y);
            px = x, py = y;
        }
        benchmark::DoNotOptimize(text.data());
        state.counters["bytes"] = static_cast<double>(text.size());
    }
    state.SetLabel("100,000 entities + 100,000-vertex polyline");
}
BENCHMARK(BM_ExportRecords)->Unit(benchmark::kMillisecond);

// 150,000 records: lines and polylines.
void BM_ParseRecords(benchmark::State& state) {
    std::string text = "\"plate.exb\"\r\n";
    int records = 0;
    for (int i = 0; records < 150000; ++i) {
        const double x = i * 0.5;
        if (i % 4 == 3) {
            text += "11\r\n";
            for (int k = 0; k < 4; ++k) text += "4," + std::to_string(x + k) + "," + std::to_string(k * 2) + ",0\r\n";
            text += "100\r\n";
            records += 6;
        } else {
            tledm::AppendLineRecord(text, x, 0, x + 0.25, 10);
            ++records;
        }
    }
    for (auto _ : state) {
        CEntityData set;
        set.ResetBounds();
        DrawingBuilder builder(set, {});
        benchmark::DoNotOptimize(ParseCadExchange(text, builder));
        state.counters["elements"] = static_cast<double>(set.m_arrElements.size());
    }
    state.SetLabel("150,000 records");
}
BENCHMARK(BM_ParseRecords)->Unit(benchmark::kMillisecond);

}  // namespace
