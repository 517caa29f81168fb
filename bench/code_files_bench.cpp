// Code files and tasks on long programs: the five 3B modes over 200,000
// lines, the dialect-4 merge of two 200,000-line faces, a task built from a
// 200,000-element two-profile track, and the configuration save that a
// confirmed task makes with 20 devices holding 200,000-element programs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/system_info.h"
#include "core/nc_format.h"
#include "programming/code_files.h"
#include "programming/task_build.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

// 200,000 lines: 25,000 CUSTOM parameter lines, 10,000 pause lines, taper
// comments, and " JT"/" JK" markers on every 16th motion line.
std::string ThreeBText() {
    std::string t;
    t.reserve(200000 * 32);
    int n = 1;
    // The order of the tests decides an index that fits more than one: i = 584 satisfies both i %
    // 8 == 0 and i % 97 == 2 and becomes a CUSTOM line.
    for (int i = 0; i < 200000; ++i) {
        if (i % 8 == 0) {
            t += "N     : (CUSTOM=3 PW=10 PG=5 PC=3 WS=2 LS=1 FW=0 TW=0)\r\n";
        } else if (i % 20 == 1) {
            t += "N     : D\r\n";
        } else if (i % 97 == 2) {
            t += "N     : ( DEG = 1.500 )\r\n";
        } else {
            t += 'N';
            // n advances on motion lines only. Indexes 0, 1 and 2 give a CUSTOM, a pause and a
            // taper line, so the motion line at i = 3 is number 1.
            AppendInt(t, n++, 5);
            t += ": B  1000 B     0 B  1000 GX L1";
            // The marker follows i, not n: i = 3 gets " JT" and i = 19 gets " JK". Such an index
            // is never a CUSTOM or pause line, but a taper comment can take its place, as at i =
            // 99.
            if (i % 16 == 3) t += (i % 32 == 3) ? " JT" : " JK";
            t += "\r\n";
        }
    }
    return t;
}

std::string IsoFace(const char* x) {
    std::string t;
    // A line is 27 characters with its CR LF when x has five, as "1.000" does, so 28 per line
    // holds the whole face without a reallocation.
    t.reserve(200000 * 28);
    for (int i = 0; i < 200000; ++i) {
        t += "N      G01 X";
        t += x;
        t += " Y1.000;\r\n";
    }
    return t;
}

void BM_ThreeBModes(benchmark::State& state) {
    const std::string text = ThreeBText();
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The text is built once outside the loop. Each pass makes and destroys its own output, so
        // allocating and freeing it are part of the time.
        std::string out = Filter3BText(text, mode, true, 3);
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts input bytes, which keeps the five modes comparable even where their outputs
    // differ in size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ThreeBModes)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Dialect4Merge(benchmark::State& state) {
    const std::string top = IsoFace("1.000"), bottom = IsoFace("2.000");
    for (auto _ : state) {
        std::string out = AssembleIsoText(4, 2, true, {}, top, bottom);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Dialect4Merge)->Unit(benchmark::kMillisecond);

CEntityData TwoProfileTrack(const char* prefix) {
    CEntityData t;
    t.m_nTrackMode = 2;
    t.m_fThickness = 40.0f;
    t.m_bUnitMM = 1;
    t.m_arrElements.reserve(200000);
    t.m_arrLines.reserve(200000);
    for (int i = 0; i < 200000; ++i) {
        PathElement e = ZeroElement();
        e.kind = kKindLine;
        e.start = {double(i), 0, 0};
        e.end = {double(i + 1), 0, 0};
        e.length = 1.0;
        // Every 50th element is a jump, the first one included, which makes 4,000 jumps among
        // 200,000 elements. Each element starts where the one before it ended.
        e.segmentKind = i % 50 == 0 ? kSegJump : kSegContour;
        t.m_arrElements.push_back(e);
        std::string line = prefix;
        AppendInt(line, i + 1, 5);
        line += ": B  1000 B     0 B  1000 GX L1";
        // Line i belongs to element i and is numbered i + 1, so both arrays must grow together.
        t.m_arrLines.push_back(std::move(line));
    }
    // This is the sum of the unit lengths above and has to follow the element count if that
    // changes.
    t.m_dTotalLength = 200000.0;
    return t;
}

void BM_AssignTaskTwoProfiles(benchmark::State& state) {
    const CEntityData a = TwoProfileTrack("N"), b = TwoProfileTrack("N");
    CDeviceInfo device;
    for (auto _ : state) {
        // The same device is passed on every pass, so passes after the first work on one that has
        // already been through an assignment.
        const TaskBuildResult r = AssignTaskToDevice(device, a, b, -1, -1, {});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AssignTaskTwoProfiles)->Unit(benchmark::kMillisecond);

// The save a confirmed task makes: the whole configuration with every
// device's current program.
void BM_ConfirmedTaskSave(benchmark::State& state) {
    // mkdtemp writes the final name over the six X characters, so it needs a string it may modify.
    std::string tmpl = (fs::temp_directory_path() / "sparvik-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    ::setenv("SPARVIK_HOME", dir.c_str(), 1);
    CSystemInfo system;
    system.SetDefaults();
    // The default layouts are dropped so that the one built below, with its 20 devices, is the
    // only one saved.
    system.m_arrLayouts.clear();
    auto layout = std::make_unique<CDeviceLayout>();
    const CEntityData a = TwoProfileTrack("N"), b = TwoProfileTrack("N");
    for (int d = 0; d < 20; ++d) {
        auto device = std::make_unique<CDeviceInfo>();
        device->m_nTransferMode = kTransferControllerA;
        AssignTaskToDevice(*device, a, b, -1, -1, {});
        layout->m_arrDevices.push_back(std::move(device));
    }
    system.m_arrLayouts.push_back(std::move(layout));
    for (auto _ : state) benchmark::DoNotOptimize(system.Save(0));
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the benchmark.
    fs::remove_all(dir, ec);
}
// The count is fixed at three passes, instead of being left to the library, because the data is 20
// devices with two 200,000-element faces each.
BENCHMARK(BM_ConfirmedTaskSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// The part of that save the user-interface thread keeps: the snapshot the
// writer works from.
void BM_ConfirmedTaskSaveSnapshot(benchmark::State& state) {
    // The set-up repeats that of BM_ConfirmedTaskSave so the two times can be compared. It makes
    // no temporary home, as it never calls Save.
    CSystemInfo system;
    system.SetDefaults();
    system.m_arrLayouts.clear();
    auto layout = std::make_unique<CDeviceLayout>();
    const CEntityData a = TwoProfileTrack("N"), b = TwoProfileTrack("N");
    for (int d = 0; d < 20; ++d) {
        auto device = std::make_unique<CDeviceInfo>();
        device->m_nTransferMode = kTransferControllerA;
        AssignTaskToDevice(*device, a, b, -1, -1, {});
        layout->m_arrDevices.push_back(std::move(device));
    }
    system.m_arrLayouts.push_back(std::move(layout));
    // The snapshot is a temporary that dies at the end of the statement, so its destruction is
    // timed as well.
    for (auto _ : state) benchmark::DoNotOptimize(system.MakeFileSnapshot());
}
BENCHMARK(BM_ConfirmedTaskSaveSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sparvik
