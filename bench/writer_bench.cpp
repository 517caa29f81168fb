// Writing a large program: 200,000 elements (lines, arcs of 0.5 to 500 mm,
// a jump every 2,000 elements, a parameter record every 10,000), as the
// programming view and the file list's worker do it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "bench/bench_shapes.h"
#include "core/program_text.h"

namespace {

using namespace sparvik;

constexpr int kElements = 200000;

std::vector<PathElement> BigTrack(int zeroJumps) { return sparvik::bench::MixedTrack(kElements, zeroJumps); }

// MB/s of program text (bytes_per_second) for the track of the size given.
void BM_WriteProgramCode(benchmark::State& state) {
    const int dialect = static_cast<int>(state.range(0));
    const std::vector<PathElement> source =
        sparvik::bench::MixedTrack(static_cast<int>(state.range(2)), static_cast<int>(state.range(1)));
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
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
// At least two seconds each: a 3B case no longer settles on one iteration.
BENCHMARK(BM_WriteProgramCode)
    ->ArgNames({"dialect", "zero_jumps", "elements"})
    ->Args({0, 0, 20000})
    ->Args({0, 0, 200000})
    ->Args({1, 0, 200000})
    ->Args({2, 0, 200000})
    ->Args({3, 0, 200000})
    ->Args({0, 5000, 200000})
    ->Args({0, 0, 2000000})
    ->MinTime(2.0)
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
