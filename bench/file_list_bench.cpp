// The file list on a folder of 10,000 programs: 9,000 3B programs of 20 KB,
// 900 ISO programs of 200 KB and 100 programs of 5 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/file_cache.h"

namespace {

using namespace sparvik;
namespace fs = std::filesystem;

// Appends whole lines until the size is reached, so the result can exceed it by less than one
// line: 18-byte lines for 20,480 bytes give 1,138 lines, 20,484 bytes. The line must not be empty,
// or the loop would not end.
std::string Repeat(const std::string& line, size_t bytes) {
    std::string s;
    s.reserve(bytes + line.size());
    while (s.size() < bytes) s += line;
    return s;
}

const fs::path& Folder() {
    // Made once by whichever benchmark asks first and shared by both; the files take about 0.9 GB
    // under /tmp.
    static const fs::path dir = [] {
        std::string tmpl = "/tmp/sparvik-bench-list-XXXXXX";
        const fs::path d = ::mkdtemp(tmpl.data());
        const std::string p3b = Repeat("B1000B0B1000GXL1\r\n", 20 * 1024);
        const std::string iso = "G92X0Y0\r\n" + Repeat("G01X10.Y0.\r\n", 200 * 1024);
        const std::string big = Repeat("B1000B0B1000GXL1\r\n", 5 * 1024 * 1024);
        for (int i = 0; i < 9000; ++i) std::ofstream(d / ("P" + std::to_string(i) + ".3B"), std::ios::binary) << p3b;
        for (int i = 0; i < 900; ++i) std::ofstream(d / ("I" + std::to_string(i) + ".NC"), std::ios::binary) << iso;
        for (int i = 0; i < 100; ++i) std::ofstream(d / ("L" + std::to_string(i) + ".3B"), std::ios::binary) << big;
        return d;
    }();
    return dir;
}

// Drops the folder's files from the page cache (what a cold start reads).
void EvictFolder() {
    for (const auto& e : fs::directory_iterator(Folder())) {
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        // A file that cannot be opened is passed over and stays cached.
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Highest resident size of the process so far, in kB, or 0 when it cannot be read. It does not
// fall again, so a later benchmark's figure includes the peaks of earlier ones.
long PeakRssKb() {
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
        std::fclose(f);
    }
    return kb;
}

void BM_FillFromFolderDetails(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    // Creates the files now, so that the first timed pass does not include it.
    Folder();
    // One core serves all passes. The cold case empties the page cache between them but leaves
    // whatever the core itself holds.
    FileListCore core;
    core.m_nViewMode = kViewDetails;
    size_t rows = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictFolder();
            state.ResumeTiming();
        }
        core.FillFromFolder(Folder().string());
        rows = core.Rows().size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_rss_MB"] = PeakRssKb() / 1024.0;
}
BENCHMARK(BM_FillFromFolderDetails)->Arg(0)->Arg(1)->ArgNames({"cold"})->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortBy(benchmark::State& state) {
    FileListCore core;
    core.m_nViewMode = kViewDetails;
    // Filled once, untimed; the loop then only reorders these rows.
    core.FillFromFolder(Folder().string());
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        core.m_bAscending = !core.m_bAscending;  // a real reorder every time
        core.SortBy(column);
    }
    state.counters["rows"] = static_cast<double>(core.Rows().size());
}
BENCHMARK(BM_SortBy)->Arg(0)->Arg(1)->ArgNames({"column"})->Unit(benchmark::kMillisecond);

}  // namespace
