// Verifying a read-back of a 200,000-segment program: one match per
// reported segment, by geometry and, where that fails, by the program text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/entity_data.h"
#include "core/segment_match.h"

namespace {

using namespace sparvik;

constexpr int kSegments = 200000;

struct ReadBack {
    CEntityData program;
    std::vector<DeviceSegment> reported;
};

// 60 % lines in the four directions, 40 % arcs of both turns; each report
// is the segment of its line as the device would send it.
const ReadBack& Fixture() {
    static const ReadBack rb = [] {
        ReadBack r;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> count(1, 500000);
        std::uniform_int_distribution<int> pct(0, 99);
        std::uniform_int_distribution<int> code(0, 3);
        static constexpr uint8_t kLineCode[4] = {8, 9, 11, 10};  // L1 L2 L3 L4 as the device numbers them
        std::string& t = r.program.m_strText;
        for (int i = 0; i < kSegments; ++i) {
            const int x = count(rng), y = count(rng), c = code(rng);
            if (pct(rng) < 60) {
                const bool gy = y > x;
                t += "B" + std::to_string(x) + "B" + std::to_string(y) + "B" + std::to_string(gy ? y : x) +
                     (gy ? "GY" : "GX") + "L" + std::to_string(c + 1) + "\r\n";
                r.reported.push_back({x, y, static_cast<uint32_t>(gy ? y : x), gy, kLineCode[c], 0});
            } else {
                const bool ccw = pct(rng) < 50;
                const int j = std::min(x, 400000);
                t += "B" + std::to_string(x) + "B0B" + std::to_string(j) + "GY" + (ccw ? "NR" : "SR") +
                     std::to_string(c + 1) + "\r\n";
                r.reported.push_back({x, 0, static_cast<uint32_t>(j), 1,
                                      static_cast<uint8_t>(ccw ? 7 - c : c), 0});
            }
        }
        r.program.m_nParseState = -1;
        r.program.ResetBounds();
        r.program.Parse3B();
        return r;
    }();
    return rb;
}

void BM_MatchReadBack(benchmark::State& state) {
    const ReadBack& rb = Fixture();
    const CEntityData bottom;
    const int n = static_cast<int>(rb.program.m_arrElements.size());
    int matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (int i = 0; i < n; ++i) matched += MatchDeviceSegment(rb.program, bottom, 0, rb.reported[static_cast<size_t>(i)], i, 1) == 1;
        benchmark::DoNotOptimize(matched);
    }
    state.counters["ns_per_match"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["matched"] = matched;
    state.counters["segments"] = n;
}
BENCHMARK(BM_MatchReadBack)->Unit(benchmark::kMillisecond);

// Every report 5 counts off in x: geometry fails and every call runs the
// text comparison, which finds a mismatch.
void BM_MatchReadBackTextPath(benchmark::State& state) {
    const ReadBack& rb = Fixture();
    const CEntityData bottom;
    const int n = static_cast<int>(rb.program.m_arrElements.size());
    std::vector<DeviceSegment> off = rb.reported;
    for (auto& s : off) s.x += 5;
    int matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (int i = 0; i < n; ++i) matched += MatchDeviceSegment(rb.program, bottom, 0, off[static_cast<size_t>(i)], i, 1) == 1;
        benchmark::DoNotOptimize(matched);
    }
    state.counters["ns_per_match"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["matched"] = matched;
}
BENCHMARK(BM_MatchReadBackTextPath)->Unit(benchmark::kMillisecond);

}  // namespace
