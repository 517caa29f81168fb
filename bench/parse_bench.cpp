// Parsing large programs: 200,000-line 3B and ISO texts through the
// readers and through the whole load pass the file list runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <cmath>
#include <random>
#include <string>

#include "core/entity_data.h"
#include "core/program_loader.h"

namespace {

using namespace sparvik;

// One turn of each generator's loop writes one program line, so this count is also what the
// benchmarks report as items processed; the header and end lines come on top. Both texts are built
// before any timed loop, and the parser benchmarks and the load pass read the same ones, so their
// figures can be compared.
constexpr int kLines = 200000;

// Fixed notation with three decimals, so 12.3456 becomes "12.346". to_chars writes no terminating
// zero, hence the string is built from the range up to r.ptr.
std::string Num(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

// 60 % lines, 35 % arcs of 0.5 to 500 mm, a pause and a jump every 2,000
// lines, a process-parameter record every 10,000.
const std::string& Program3B() {
    // Built on the first call and kept for the life of the process. The fixed seed makes the
    // generator's sequence repeat from run to run.
    static const std::string text = [] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> count(1, 500000);
        std::uniform_int_distribution<int> pct(0, 99);
        std::uniform_int_distribution<int> digit(1, 4);
        std::string t;
        t.reserve(kLines * 32);
        for (int i = 0; i < kLines; ++i) {
            // This test must come first: 5000 % 2000 is 1000, so the pause test below matches the
            // same lines. At i = 5000 the record therefore takes the place of a "D", and the jump
            // of i = 5001 follows it.
            if (i % 10000 == 5000) {
                t += "(CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)\r\n";
            } else if (i % 2000 == 1000) {
                t += "D\r\n";
            } else if (i % 2000 == 1001) {
                t += "B" + std::to_string(count(rng)) + "B" + std::to_string(count(rng)) + "B" +
                     std::to_string(count(rng)) + "GXL1 JT\r\n";
            } else if (pct(rng) < 62) {
                const int x = count(rng), y = count(rng);
                // The third number is the larger of the two and the G letter names its axis: 300
                // and 200 give B300B200B300GXL. Equal values take GY.
                t += "B" + std::to_string(x) + "B" + std::to_string(y) + "B" + std::to_string(std::max(x, y)) +
                     (x > y ? "GX" : "GY") + "L" + std::to_string(digit(rng)) + "\r\n";
            } else {
                // Halving and adding 300 maps 1 to 300 and 500000 to 250300, so neither coordinate
                // is zero and no arc gets a tiny radius.
                const int x = count(rng) / 2 + 300, y = count(rng) / 2 + 300;
                t += "B" + std::to_string(x) + "B" + std::to_string(y) + "B" + std::to_string(x + y) +
                     (pct(rng) < 50 ? "GXNR" : "GYSR") + std::to_string(digit(rng)) + "\r\n";
            }
        }
        t += "DD\r\n";
        return t;
    }();
    return text;
}

// Moves and arcs by I/J and by R in millimetres; one arc in a hundred does
// not end on its circle.
const std::string& ProgramIso() {
    static const std::string text = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> coord(-200, 200);
        std::uniform_real_distribution<double> radius(0.5, 500);
        std::uniform_real_distribution<double> angle(0, 6.283);
        std::uniform_int_distribution<int> pct(0, 99);
        std::string t = "%\r\nG92X0Y0\r\n";
        t.reserve(kLines * 40);
        double x = 0, y = 0;
        for (int i = 0; i < kLines; ++i) {
            // One draw settles the whole line: below 60 a move, 60 to 79 an arc with I/J, from 80
            // an arc with R; odd values turn G02, even ones G03. The shifted end of 99 is thus
            // written in the R form.
            const int p = pct(rng);
            if (p < 60) {
                x = coord(rng);
                y = coord(rng);
                t += "G01X" + Num(x) + "Y" + Num(y) + "\r\n";
            } else {
                const double r = radius(rng), a0 = angle(rng), a1 = angle(rng);
                // The centre is set back from the current point, which so lies on the circle at
                // angle a0: x = 10, r = 5, a0 = 0 give cx = 5 and I-5.000.
                const double cx = x - r * std::cos(a0), cy = y - r * std::sin(a0);
                double ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
                if (p == 99) ex += 5;  // a bad arc
                if (p < 80)
                    t += std::string(p % 2 ? "G02" : "G03") + "X" + Num(ex) + "Y" + Num(ey) + "I" + Num(cx - x) + "J" +
                         Num(cy - y) + "\r\n";
                else
                    t += std::string(p % 2 ? "G02" : "G03") + "X" + Num(ex) + "Y" + Num(ey) + "R" + Num(r) + "\r\n";
                // The next line starts where this one was written to end, the 5 mm shift included;
                // otherwise the I/J of a following arc would be measured from the wrong point.
                x = ex;
                y = ey;
            }
        }
        t += "M02\r\n";
        return t;
    }();
    return text;
}

void BM_Parse3B(benchmark::State& state) {
    const std::string& text = Program3B();
    for (auto _ : state) {
        CEntityData set;
        set.m_strText = text;
        // Parse state and bounds are set here because the reader is called directly. The set is
        // new in each turn, so no elements pile up; copying the text counts in the time.
        set.m_nParseState = -1;
        set.ResetBounds();
        set.Parse3B();
        benchmark::DoNotOptimize(set.m_arrElements.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Parse3B)->Unit(benchmark::kMillisecond);

void BM_ParseIso(benchmark::State& state) {
    const std::string& text = ProgramIso();
    for (auto _ : state) {
        CEntityData set;
        set.m_strText = text;
        set.m_nParseState = -1;
        set.ResetBounds();
        set.ParseIso(true, false);
        benchmark::DoNotOptimize(set.m_arrElements.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseIso)->Unit(benchmark::kMillisecond);

// CPU time of this thread: the machine may be shared, and wall time then
// measures the neighbours.
double CpuSeconds() {
    timespec ts{};
    // Only the calling thread is counted: work handed to another thread would not show in the
    // figures.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The floor of a load pass: the same text's numbers read with
// std::from_chars and nothing else (a number is what follows a letter).
double NumberFloorSeconds(const std::string& text) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double t0 = CpuSeconds();
        double sum = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char c = *p++;
            if (!((c >= 'A' && c <= 'Z') || c == '-')) continue;
            // The sign is skipped, as from_chars takes no leading '+'; the sum is only there to be
            // used, so its value does not matter.
            if (p < end && (*p == '-' || *p == '+')) ++p;
            double v = 0;
            const auto [next, ec] = std::from_chars(p, end, v);
            // On failure p stays put and the next character is tried as a letter: in "GXL1", G and
            // X fail and L yields 1.
            if (ec == std::errc()) {
                sum += v;
                p = next;
            }
        }
        benchmark::DoNotOptimize(sum);
        best = std::min(best, CpuSeconds() - t0);
    }
    return best;
}

void BM_LoadPass(benchmark::State& state) {
    const bool iso = state.range(0) != 0;
    const std::string& text = iso ? ProgramIso() : Program3B();
    const LoadContext context;
    const double floor = NumberFloorSeconds(text);
    double spent = 0, fastest = 1e9;
    for (auto _ : state) {
        CEntityData set;
        set.m_strFileName = iso ? "big.nc" : "big.3b";
        set.m_strText = text;
        // The clock starts after the text is copied, so the counters below cover the load alone,
        // while the benchmark's own time includes the copy.
        const double t0 = CpuSeconds();
        set.LoadThreadProc(context);
        const double pass = CpuSeconds() - t0;
        spent += pass;
        fastest = std::min(fastest, pass);
        benchmark::DoNotOptimize(set.m_dTotalLength);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    const double perPass = spent / static_cast<double>(state.iterations());
    const double rate = static_cast<double>(text.size()) / perPass / 1e6;
    state.counters["MB_per_s"] = rate;
    state.counters["floor_MB_per_s"] = static_cast<double>(text.size()) / floor / 1e6;
    // Mean pass over the best floor run: 60 ms against 20 ms gives 3.
    state.counters["x_floor"] = perPass / floor;
    if (iso) {
        // The 3B pass in the same run, the fastest of as many passes: the
        // ISO pass aims at its rate (x_3B compares the fastest of each).
        const std::string& other = Program3B();
        double best = 1e9;
        for (int64_t run = 0; run < std::max<int64_t>(5, state.iterations()); ++run) {
            CEntityData set;
            set.m_strFileName = "big.3b";
            set.m_strText = other;
            const double t0 = CpuSeconds();
            set.LoadThreadProc(context);
            best = std::min(best, CpuSeconds() - t0);
        }
        const double rate3B = static_cast<double>(other.size()) / best / 1e6;
        state.counters["3B_MB_per_s"] = rate3B;
        // Rates per byte, since the two texts differ in size: 50 MB/s against 100 MB/s gives 0.5,
        // and above 1 the ISO pass is the faster.
        state.counters["x_3B"] = static_cast<double>(text.size()) / fastest / 1e6 / rate3B;
    }
}
BENCHMARK(BM_LoadPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
