// Writing a large program: 200,000 elements (lines, arcs of 0.5 to 500 mm,
// a jump every 2,000 elements, a parameter record every 10,000), as the
// programming view and the file list's worker do it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/program_text.h"

namespace {

using namespace sparvik;

constexpr int kElements = 200000;

std::vector<PathElement> BigTrack(int zeroJumps) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<PathElement> list;
    list.reserve(kElements + zeroJumps);
    Point3 p{0, 0, 0};
    const int zeroEvery = zeroJumps > 0 ? kElements / zeroJumps : 0;
    for (int i = 0; i < kElements; ++i) {
        PathElement e = ZeroElement();
        e.sourceId = -1;
        if (i % 10000 == 5000) {
            e.kind = kKindParameters;
            e.SetParamPulseWidth(12);
            e.SetParamGapRatio(5.0f);
            e.SetParamCustomCode(2);
            list.push_back(e);
            continue;
        }
        const double pick = unit(rng);
        if (i % 2000 == 1999) {
            e.kind = kKindLine;
            e.moveFlags = 1;
            e.segmentKind = kSegJump;
            e.start = p;
            e.end = {p.x + 50 * (unit(rng) - 0.5), p.y + 50 * (unit(rng) - 0.5), 0};
        } else if (pick < 0.62) {
            e.kind = kKindLine;
            e.start = p;
            e.end = {p.x + 20 * (unit(rng) - 0.5), p.y + 20 * (unit(rng) - 0.5), 0};
        } else {
            const double r = 0.5 + 499.5 * unit(rng) * unit(rng);
            const double a0 = 2 * std::numbers::pi * unit(rng);
            const double sweep = (unit(rng) < 0.5 ? -1 : 1) * (0.05 + 3.0 * unit(rng));
            e.kind = kKindArc;
            e.radius = r;
            e.startAngle = a0;
            e.sweep = sweep;
            e.centre = {p.x - r * std::cos(a0), p.y - r * std::sin(a0), 0};
            e.start = p;
            e.end = {e.centre.x + r * std::cos(a0 + sweep), e.centre.y + r * std::sin(a0 + sweep), 0};
        }
        e.length = e.kind == kKindArc ? std::fabs(e.sweep) * e.radius
                                      : std::hypot(e.end.x - e.start.x, e.end.y - e.start.y);
        list.push_back(e);
        p = e.end;
        if (zeroEvery > 0 && i % zeroEvery == 0) {
            PathElement z = ZeroElement();
            z.kind = kKindLine;
            z.moveFlags = 1;
            z.segmentKind = kSegJump;
            z.start = p;
            z.end = p;
            list.push_back(z);
        }
    }
    return list;
}

void BM_WriteProgramCode(benchmark::State& state) {
    const int dialect = static_cast<int>(state.range(0));
    const std::vector<PathElement> source = BigTrack(static_cast<int>(state.range(1)));
    CodeWriterDevice device;
    device.m_nCodeType = dialect;
    device.m_nCutKind = 1;
    device.m_fThickness = 40.0f;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PathElement> list = source;
        std::vector<std::string> lines;
        std::string text;
        state.ResumeTiming();
        WriteProgramCode(list, lines, text, dialect, device);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteProgramCode)
    ->ArgNames({"dialect", "zero_jumps"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({0, 5000})
    ->Unit(benchmark::kMillisecond);

void BM_RegenerateTrackCode(benchmark::State& state) {
    CEntityData set;
    set.m_arrElements = BigTrack(0);
    CodeWriterDevice device;
    device.m_nCodeType = static_cast<int>(state.range(0));
    CodeWriterState writer;
    std::vector<CTrackHistoryRecord> history;
    for (auto _ : state) {
        RegenerateTrackCode(set, history, false, writer, device);
        benchmark::DoNotOptimize(set.m_strText.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.m_arrElements.size()));
}
BENCHMARK(BM_RegenerateTrackCode)->ArgName("dialect")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
