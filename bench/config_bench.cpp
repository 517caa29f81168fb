// Saving and loading the configuration on the UI thread, with many devices
// and with a device carrying a large task; and writing device events to the
// logs. These decide whether saving has to move off the UI thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_shapes.h"
#include "config/system_info.h"
#include "core/program_text.h"
#include "core/archive.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

struct BenchHome {
    BenchHome() {
        std::string tmpl = (fs::temp_directory_path() / "sparvik-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        ::setenv("SPARVIK_HOME", dir.c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// 8 layouts of 25 devices; every fifth device is a controller (mode 3 to
// 5) with an empty task. taskElements > 0 gives one mode-4 device a task of
// that many elements per face and as many program lines.
void Fill(CSystemInfo& s, size_t taskElements) {
    s.SetDefaults();
    s.m_arrLayouts.clear();
    for (int l = 0; l < 8; ++l) {
        auto layout = std::make_unique<CDeviceLayout>();
        layout->m_strName = Cp936(u8"布局") + std::to_string(l + 1);
        for (int d = 0; d < 25; ++d) {
            auto dev = std::make_unique<CDeviceInfo>();
            dev->m_strName = std::to_string(l * 25 + d + 1) + Cp936(u8"号设备");
            dev->m_nAddress = static_cast<uint8_t>(d + 1);
            dev->m_nTransferMode = static_cast<uint8_t>(d % 5 == 0 ? 3 + d % 3 : 1);
            layout->m_arrDevices.push_back(std::move(dev));
        }
        s.m_arrLayouts.push_back(std::move(layout));
    }
    if (taskElements) {
        CDeviceInfo& big = *s.m_arrLayouts[0]->m_arrDevices[1];
        big.m_nTransferMode = 4;
        for (CEntityData* set : {&big.m_taskTop, &big.m_taskBottom}) {
            set->m_arrElements.resize(taskElements);
            set->m_arrLines.assign(taskElements, "B1000B2000B3000GXL1");
        }
    }
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ConfigSave(benchmark::State& state) {
    BenchHome home;
    CSystemInfo s;
    Fill(s, static_cast<size_t>(state.range(0)));
    const double wall0 = WallSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(s.Save(0));
    const double wall = WallSeconds() - wall0;
    const auto bytes = static_cast<int64_t>(fs::file_size(CSystemInfo::MainFilePath()));
    // MB/s over the time on the clock, the disk's flush included.
    state.counters["wall_MB_per_s"] = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / wall / 1e6;
    state.counters["bytes"] = static_cast<double>(bytes);
    // MB/s over CPU time, written whole to a temporary file and renamed.
    state.SetBytesProcessed(state.iterations() * bytes);
    // The same save as it was made before: the image put together in an
    // archive that grows as it goes, then written the same way.
    const int runs = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(state.iterations(), 5)));
    const double t0 = CpuSeconds(), earlierWall0 = WallSeconds();
    for (int run = 0; run < runs; ++run) {
        ArchiveWriter ar;
        ar.WriteU32(kConfigMagic);
        ar.WriteU32(kConfigVersion);
        ar.WriteU32(0);
        s.SerializeBody(ar);
        std::vector<uint8_t> image = ar.Take();
        const uint32_t sum = ConfigByteSum(image);
        for (int i = 0; i < 4; ++i) image[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
        benchmark::DoNotOptimize(WriteFileAtomicKeeping(CSystemInfo::MainFilePath(), image.data(), image.size(), 0600));
    }
    state.counters["earlier_MB_per_s"] = static_cast<double>(bytes) * runs / (CpuSeconds() - t0) / 1e6;
    state.counters["earlier_wall_MB_per_s"] = static_cast<double>(bytes) * runs / (WallSeconds() - earlierWall0) / 1e6;
}
BENCHMARK(BM_ConfigSave)->Arg(0)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Resets the process's peak resident size to its present one; false where
// the kernel does not offer that.
bool ResetPeakMemory() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The peak resident size, in bytes.
double PeakMemory() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
}

// A background save of 20 controller devices that each hold a program of
// 200,000 elements and lines: the time the UI thread spends on the
// snapshot, and the memory the save takes beyond the records while it
// runs. The earlier snapshot copied every program (the elements as they
// are, the lines and text stored into a buffer); its figures come from the
// same records in the same run.
void BM_ConfigSaveSnapshotPause(benchmark::State& state) {
    BenchHome home;
    CSystemInfo s;
    Fill(s, 0);
    const size_t elements = static_cast<size_t>(state.range(0));
    std::vector<CEntityData*> programs;
    for (int i = 0; i < 20; ++i) {
        CDeviceInfo& d = *s.m_arrLayouts[0]->m_arrDevices[static_cast<size_t>(i)];
        d.m_nTransferMode = 4;
        d.m_taskTop.m_arrElements.resize(elements);
        d.m_taskTop.m_arrLines.assign(elements, "B1000B2000B3000GXL1");
        d.m_taskTop.m_strText.assign(elements * 21, 'B');
        programs.push_back(&d.m_taskTop);
    }
    double longest = 0, total = 0, memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool peak = ResetPeakMemory();
        const double before = PeakMemory();
        state.ResumeTiming();
        const double t0 = WallSeconds();
        s.SaveInBackground([](bool) {});
        const double pause = WallSeconds() - t0;
        state.PauseTiming();
        s.WaitForBackgroundSave();
        if (peak) memory = std::max(memory, PeakMemory() - before);
        state.ResumeTiming();
        longest = std::max(longest, pause);
        total += pause;
    }
    state.counters["ui_pause_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ui_pause_longest_ms"] = longest * 1e3;
    state.counters["save_extra_memory_MB"] = memory / 1e6;

    // The earlier snapshot: the settings as today, the programs copied.
    double earlierLongest = 0, earlierMemory = 0;
    for (int run = 0; run < 2; ++run) {
        const bool peak = ResetPeakMemory();
        const double before = PeakMemory();
        const double t0 = WallSeconds();
        CSystemInfo::FileSnapshot snapshot = s.MakeFileSnapshot();
        std::vector<std::vector<PathElement>> copies;
        std::vector<std::vector<uint8_t>> tails;
        for (const CEntityData* p : programs) {
            copies.push_back(p->m_arrElements.Get());
            ArchiveWriter tail;
            tail.Reserve(16 + p->m_strText.size() + p->m_arrLines.size() * 40);
            p->SerializeTail(tail);
            tails.push_back(tail.Take());
        }
        earlierLongest = std::max(earlierLongest, WallSeconds() - t0);
        if (peak) earlierMemory = std::max(earlierMemory, PeakMemory() - before);
        benchmark::DoNotOptimize(copies.data());
    }
    state.counters["earlier_ui_pause_ms"] = earlierLongest * 1e3;
    state.counters["earlier_save_extra_memory_MB"] = earlierMemory / 1e6;
}
BENCHMARK(BM_ConfigSaveSnapshotPause)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A device program as the programming view leaves it: n elements of mixed
// lines and arcs with their 3B lines and text.
struct Program {
    std::vector<PathElement> elements;
    std::vector<std::string> lines;
    std::string text;
};
Program MakeProgram(int n) {
    Program p;
    p.elements = bench::MixedTrack(n);
    CodeWriterDevice device;
    device.m_nCutKind = 1;
    WriteProgramCode(p.elements, p.lines, p.text, kDialect3B, device);
    return p;
}

// Changes made on the UI thread right after a background save started, to
// `programs` controller devices whose programs hold n elements each: in
// each program one element, one line and one character of the text. The UI
// thread's time for them now (the pieces touched are kept for the save,
// nothing more) and as it was (each changed part copied whole first, which
// is what the earlier copy-on-write did), both while a save runs, on the
// same programs in the same run. The first change of each is reported
// apart: its memory is fresh.
void BM_ChangeDuringBackgroundSave(benchmark::State& state) {
    BenchHome home;
    CSystemInfo s;
    Fill(s, 0);
    const int programs = static_cast<int>(state.range(0));
    const Program program = MakeProgram(static_cast<int>(state.range(1)));
    std::vector<CEntityData*> sets;
    for (int i = 0; i < programs; ++i) {
        CDeviceInfo& d = *s.m_arrLayouts[0]->m_arrDevices[static_cast<size_t>(i)];
        d.m_nTransferMode = 4;
        d.m_taskTop.m_arrElements = program.elements;
        d.m_taskTop.m_arrLines = program.lines;
        d.m_taskTop.m_strText = program.text;
        sets.push_back(&d.m_taskTop);
    }
    // Runs f while a background save holds the programs: a second snapshot
    // held here stands for a save still writing when the last program is
    // changed, however fast the disk.
    auto duringSave = [&](auto&& f) {
        s.SaveInBackground([](bool) {});
        CSystemInfo::FileSnapshot held = s.MakeFileSnapshot();
        const double t0 = WallSeconds();
        f();
        const double t = WallSeconds() - t0;
        held = {};
        s.WaitForBackgroundSave();
        return t;
    };
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(duringSave([&] {
            for (CEntityData* set : sets) {
                set->m_arrElements[set->m_arrElements.size() / 2].sourceId ^= 1;
                set->m_arrLines[set->m_arrLines.size() / 2] += "X";
                set->m_strText[set->m_strText.size() / 3] ^= 1;
            }
        }));
        state.PauseTiming();
        for (CEntityData* set : sets) set->m_arrLines[set->m_arrLines.size() / 2].pop_back();
        state.ResumeTiming();
    }

    // As it was: each part copied whole before its change.
    std::vector<double> earlier;
    for (int run = 0; run < 3; ++run)
        earlier.push_back(duringSave([&] {
            for (CEntityData* set : sets) {
                auto elements = std::make_shared<std::vector<PathElement>>(set->m_arrElements.Get());
                auto lines = std::make_shared<std::vector<std::string>>(set->m_arrLines.Get());
                auto text = std::make_shared<std::string>(set->m_strText.Get());
                (*elements)[elements->size() / 2].sourceId ^= 1;
                (*lines)[lines->size() / 2] += "X";
                (*text)[text->size() / 3] ^= 1;
                benchmark::DoNotOptimize(elements->data());
                benchmark::DoNotOptimize(lines->data());
                benchmark::DoNotOptimize(text->data());
            }
        }));
    auto warm = [](const std::vector<double>& t) {
        double longest = 0;
        for (size_t i = 1; i < t.size(); ++i) longest = std::max(longest, t[i]);
        return longest * 1e3;
    };
    state.counters["ui_first_ms"] = times.front() * 1e3;
    state.counters["ui_longest_warm_ms"] = warm(times);
    state.counters["earlier_first_ms"] = earlier.front() * 1e3;
    state.counters["earlier_longest_warm_ms"] = warm(earlier);
    state.counters["program_MB"] = static_cast<double>(program.elements.size() * sizeof(PathElement) +
                                                       program.text.size() + program.lines.size() * 32) *
                                   programs / 1e6;
}
BENCHMARK(BM_ChangeDuringBackgroundSave)
    ->ArgNames({"programs", "elements"})
    ->Args({1, 20000})
    ->Args({1, 200000})
    ->Args({1, 2000000})
    ->Args({20, 200000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ConfigLoad(benchmark::State& state) {
    BenchHome home;
    {
        CSystemInfo s;
        Fill(s, static_cast<size_t>(state.range(0)));
        s.Save(0);
    }
    for (auto _ : state) {
        CSystemInfo s;
        benchmark::DoNotOptimize(s.Load());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(CSystemInfo::MainFilePath())));
}
BENCHMARK(BM_ConfigLoad)->Arg(0)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// 200 devices with 100 events each, written to the system log and to the
// device's own log.
void BM_DeviceEventsLogged(benchmark::State& state) {
    BenchHome home;
    CLogFile system, device;
    system.Open(PathToCp936(home.dir / "sys.txt"), 0);
    device.Open(PathToCp936(home.dir / "dev.txt"), 0);
    const std::string name = Cp936(u8"1号设备");
    for (auto _ : state)
        for (int i = 0; i < 20000; ++i) {
            system.Log("%s: %s %d", name, "status", i);
            device.Log("%s %d", "status", i);
        }
    state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_DeviceEventsLogged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sparvik
