// Sending a large generated task: the whole range of a 200,000-element
// single-profile task renumbered into the device text (target: well under a
// second), and the same task with a second profile.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "config/device_program_text.h"

namespace sparvik {
namespace {

CEntityData MakeTask(int n, uint8_t trackMode) {
    CEntityData s;
    s.m_bUnitMM = 1;
    s.m_fThickness = 40.0f;
    s.m_nTrackMode = trackMode;
    s.m_arrElements.reserve(static_cast<size_t>(n));
    s.m_arrLines.reserve(static_cast<size_t>(n));
    double x = 0.0;
    char line[96];
    for (int i = 0; i < n; ++i) {
        PathElement e = ZeroElement();
        e.kind = kKindLine;
        e.start = {x, 0.0, 0.0};
        // The step runs from 0.5 to 1.1 in a cycle of seven. With the end's y alternating between
        // 0 and 1, lengths vary: 0.5 for i = 0, about 1.17 for i = 1.
        x += 0.5 + (i % 7) * 0.1;
        e.end = {x, (i % 2) ? 1.0 : 0.0, 0.0};
        e.length = std::hypot(e.end.x - e.start.x, e.end.y - e.start.y);
        e.segmentKind = (i % 2000 == 1999) ? kSegJump : kSegContour;
        // The modulo keeps the label within its five columns: i = 99,998 gives 99999, i = 99,999
        // gives 0 and i = 100,000 gives 1 again. Labels therefore repeat in a 200,000-line task.
        std::snprintf(line, sizeof line, "N%5d: B %6d B %6d B %6d GX   L1 ; %8.3f ,  %8.3f", (i + 1) % 100000,
                      i % 9999, i % 77, i % 9999, x, e.end.y);
        s.m_arrElements.push_back(e);
        s.m_arrLines.emplace_back(line);
    }
    s.m_dTotalLength = x;
    return s;
}

void BM_RangeSendSingleProfile(benchmark::State& state) {
    CEntityData task = MakeTask(static_cast<int>(state.range(0)), 0);
    CDeviceInfo device;
    for (auto _ : state) {
        // The range runs from 0 to the element count, so the whole task is sent. The null pointer
        // stands where the two-face benchmark passes its bottom face.
        BuildProgramText(device, task, nullptr, 0, 0, static_cast<int>(task.m_arrElements.size()), true, {});
        benchmark::DoNotOptimize(device.m_workTop.m_strText.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RangeSendSingleProfile)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_RangeSendTwoFace(benchmark::State& state) {
    CEntityData top = MakeTask(static_cast<int>(state.range(0)), 2);
    CEntityData bottom = MakeTask(static_cast<int>(state.range(0)), 2);
    CDeviceInfo device;
    for (auto _ : state) {
        // The end of the range comes from the top face alone; both faces are made with the same
        // count.
        BuildProgramText(device, top, &bottom, 0, 0, static_cast<int>(top.m_arrElements.size()), true, {});
        benchmark::DoNotOptimize(device.m_workBottom.m_strText.data());
    }
    // Items are elements per face, so one item here covers a top and a bottom element.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RangeSendTwoFace)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sparvik
