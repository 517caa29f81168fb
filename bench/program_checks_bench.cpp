// The side panel's program checks on big programs: a selected block of the
// code window mapped to its element range, and the ordinary-taper marking
// and validation of a plate with many holes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "control/start_run.h"
#include "core/entity_data.h"

using namespace sparvik;

namespace {

// Builds large synthetic inputs once per benchmark and times a single library call on them. Line
// makes the straight elements from which Plate lays out a grid of square holes. The recognition
// benchmark marks a fresh copy of that plate in each pass, while the validation benchmark marks
// the plate once beforehand and then checks copies of it. The copies are made with the timer
// paused, so only the checks themselves are measured.
PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    return e;
}

void SelectionRange(benchmark::State& state) {
    std::vector<std::string> lines;
    lines.reserve(200000);
    for (int i = 0; i < 200000; ++i) lines.push_back("N" + std::to_string(i) + " B" + std::to_string(i * 7) + "B0B" + std::to_string(i * 7) + "GX L1");
    std::string selection;
    // The block starts 100,000 lines into the program, and the N number makes each line different,
    // so it can match in one place only. The last selected line ends in a line break too.
    for (int i = 100000; i < 150000; ++i) selection += lines[size_t(i)] + "\r\n";
    for (auto _ : state) {
        const LineRange r = SelectionToRange(lines, selection);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(SelectionRange)->Unit(benchmark::kMillisecond);

// 20,000 square holes in micrometres: lead-in, four sides, lead-out, jump.
CEntityData Plate(int holes) {
    CEntityData p;
    // Seven per hole is an upper bound, as the first hole has no jump: 20,000 holes give 139,999
    // elements.
    p.m_arrElements.reserve(size_t(holes) * 7);
    for (int h = 0; h < holes; ++h) {
        // Rows hold 200 holes, by integer division: hole 201 lies at x = 20,000, y = 20,000.
        const double x = (h % 200) * 20000.0, y = (h / 200) * 20000.0;
        if (h > 0) p.m_arrElements.push_back(Line(x - 25000, y, x - 5000, y));  // jump from the last hole
        p.m_arrElements.push_back(Line(x - 5000, y, x, y));
        p.m_arrElements.push_back(Line(x, y, x + 10000, y));
        p.m_arrElements.push_back(Line(x + 10000, y, x + 10000, y + 10000));
        p.m_arrElements.push_back(Line(x + 10000, y + 10000, x, y + 10000));
        p.m_arrElements.push_back(Line(x, y + 10000, x, y));
        p.m_arrElements.push_back(Line(x, y, x - 5000, y));
    }
    return p;
}

void TaperRecognition(benchmark::State& state) {
    const CEntityData plate = Plate(20000);
    for (auto _ : state) {
        state.PauseTiming();
        CEntityData p = plate;
        state.ResumeTiming();
        const bool ok = RecognizeOrdinaryTaper(p, 1.5f, 40.0f, "plate.3b");
        if (!ok) state.SkipWithError("not recognised");
        benchmark::DoNotOptimize(p.m_arrElements.data());
    }
}
BENCHMARK(TaperRecognition)->Unit(benchmark::kMillisecond);

void TaperValidation(benchmark::State& state) {
    CEntityData plate = Plate(20000);
    RecognizeOrdinaryTaper(plate, 1.5f, 40.0f, "plate.3b");
    for (auto _ : state) {
        state.PauseTiming();
        CEntityData p = plate;
        state.ResumeTiming();
        const std::string why = ValidateTaperProgram(p, false, 0, 0);
        if (!why.empty()) state.SkipWithError("refused");
    }
}
BENCHMARK(TaperValidation)->Unit(benchmark::kMillisecond);

}  // namespace
