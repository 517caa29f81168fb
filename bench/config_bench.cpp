// Saving and loading the configuration on the UI thread, with many devices
// and with a device carrying a large task; and writing device events to the
// logs. These decide whether saving has to move off the UI thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/system_info.h"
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

void BM_ConfigSave(benchmark::State& state) {
    BenchHome home;
    CSystemInfo s;
    Fill(s, static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(s.Save(0));
    const auto bytes = static_cast<int64_t>(fs::file_size(CSystemInfo::MainFilePath()));
    state.counters["bytes"] = static_cast<double>(bytes);
    // MB/s over CPU time, written whole to a temporary file and renamed.
    state.SetBytesProcessed(state.iterations() * bytes);
    // The same save as it was made before: the image put together in an
    // archive that grows as it goes, then written the same way.
    const int runs = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(state.iterations(), 5)));
    const double t0 = CpuSeconds();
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
}
BENCHMARK(BM_ConfigSave)->Arg(0)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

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
