// The folder watcher: files arriving in a watched folder, setting up a
// large tree, and matching names against the default program patterns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/folder_patterns.h"
#include "platform/dir_watch.h"

namespace {

using namespace sparvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path TempDir(const char* tag) {
    // mkdtemp writes the generated name over the six X's, so the template has to be a writable
    // string and not a literal.
    std::string tmpl = std::string("/tmp/sparvik-bench-") + tag + "-XXXXXX";
    return fs::path(::mkdtemp(tmpl.data()));
}

// 10,000 program files created and written into a watched folder as fast as
// the writer can: how long until the last change is reported, how many
// were lost (a lost one shows up as an overflow report instead).
void BM_ArrivalOf10000Files(benchmark::State& state) {
    constexpr int kFiles = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = TempDir("arrive");
        // The waiting loop below never calls into the watch, so notices come in on another thread
        // while this one reads the counts. Declared before the watch, the counters also outlive
        // the callback that refers to them.
        std::atomic<int> changed{0}, overflows{0};
        std::atomic<int64_t> lastNs{0};
        DirWatch watch([&](const DirChange& c) {
            if (c.kind == DirChangeKind::Changed) {
                changed.fetch_add(1);
                // A raw tick count, later divided by 1e6 to give milliseconds, so a tick of this
                // clock has to be a nanosecond.
                lastNs.store(Clock::now().time_since_epoch().count());
            } else if (c.kind == DirChangeKind::ReadError) {
                overflows.fetch_add(1);
            }
        });
        watch.Start();
        watch.Add(1, dir.string(), kNotifyFileName | kNotifyLastWrite, true);
        state.ResumeTiming();
        const auto start = Clock::now();
        for (int i = 0; i < kFiles; ++i) {
            const std::string p = (dir / ("P" + std::to_string(i) + ".3B")).string();
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 17 is the length of the text, its newline included; it has to follow any change to
            // the text.
            [[maybe_unused]] ssize_t n = ::write(fd, "B1000B0B1000GXL1\n", 17);
            ::close(fd);
        }
        const auto written = Clock::now();
        // Ends on the last expected change, on the first overflow report (the count may then never
        // be reached) or 10 s after the writer finished.
        while (changed.load() < kFiles && overflows.load() == 0 && Clock::now() - written < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.PauseTiming();
        const double ms = (lastNs.load() - start.time_since_epoch().count()) / 1e6;
        state.counters["ms_to_last"] = ms;
        // Counts two notices for each changed file: 10,000 files in 500 ms give 2 * 10,000 / 0.5 =
        // 40,000 per second. With no change reported lastNs is still 0, ms is negative and the
        // rate is set to 0.
        state.counters["notices_per_s"] = ms > 0 ? 2.0 * changed.load() / (ms / 1000.0) : 0;
        state.counters["lost"] = kFiles - changed.load();
        state.counters["overflows"] = overflows.load();
        state.counters["writer_ms"] = std::chrono::duration<double, std::milli>(written - start).count();
        // Stopped before the folder is deleted, so that the 10,000 removals do not reach a running
        // watch.
        watch.Stop();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
// Real time, because the waiting loop mostly sleeps and CPU time would hide the delay.
BENCHMARK(BM_ArrivalOf10000Files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Watching a tree of 50,000 folders (50 x 1,000): one inotify watch each.
void BM_SetUpOver50000Folders(benchmark::State& state) {
    // Static and built ahead of the timed loop, so making the folders is not measured.
    static const fs::path tree = [] {
        const fs::path root = TempDir("tree");
        for (int a = 0; a < 50; ++a) {
            const fs::path level = root / ("d" + std::to_string(a));
            fs::create_directory(level);
            // 999 subfolders and their parent make 1,000 per branch, 50,000 in all, with the root
            // on top.
            for (int b = 0; b < 999; ++b) ::mkdir((level / ("e" + std::to_string(b))).c_str(), 0755);
        }
        return root;
    }();
    size_t watches = 0;
    for (auto _ : state) {
        DirWatch watch([](const DirChange&) {});
        watch.Start();
        watch.Add(1, tree.string(), kNotifyFileName | kNotifyLastWrite, true);
        watch.SyncForTest();
        // Read while the watch still runs, after the sync and before Stop.
        watches = watch.WatchCount();
        state.PauseTiming();
        watch.Stop();
        state.ResumeTiming();
    }
    state.counters["watches"] = static_cast<double>(watches);
}
BENCHMARK(BM_SetUpOver50000Folders)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The pattern text the folder tree builds for the default suffix lists.
std::vector<std::string> DefaultPatterns() {
    const char* suffixes[] = {"q3b", "5nc", "3nc", "2nc", "iso", "qnc", "fnc", "3b", "4b", "nc",
                              "txt", "cnc", "tap", "qtk"};
    std::string text;
    for (const char* s : suffixes) {
        std::string up = s;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Both cases of each suffix: "q3b" gives "*.q3b;*.Q3B;". The 14 suffixes make 28 patterns,
        // and the closing semicolon lets the last two follow directly, 30 in all.
        text += std::string("*.") + s + ";*." + up + ";";
    }
    text += "exh.tlexh;*.dxf";
    return SplitPatterns(text);
}

void BM_MatchWildcardDefaultPatterns(benchmark::State& state) {
    const std::vector<std::string> patterns = DefaultPatterns();
    std::vector<std::string> names;
    // A fixed seed gives the same names on every run, so that times can be compared.
    std::mt19937 rng(3);
    // Six of the ten endings are listed suffixes; ".bak", "", ".3B.bak" and ".jpg" are not, so
    // both outcomes are timed.
    const char* ends[] = {".3B", ".3b", ".NC", ".txt", ".dxf", ".bak", ".ISO", "", ".3B.bak", ".jpg"};
    for (int i = 0; i < 100000; ++i) {
        std::string n = "program_" + std::to_string(rng() % 100000) + "_part" + std::to_string(i % 37);
        n += ends[rng() % 10];
        names.push_back(std::move(n));
    }
    const std::vector<std::string> none;
    size_t passed = 0;
    for (auto _ : state) {
        // Reset on each pass, so that the counter tells the names passed in one pass, not in all
        // of them.
        passed = 0;
        for (const std::string& n : names) passed += PassesPatterns(n, patterns, none);
        benchmark::DoNotOptimize(passed);
    }
    state.counters["patterns"] = static_cast<double>(patterns.size());
    // The rate is names times iterations over time, and inverting it gives seconds per name:
    // 100,000 names in 10 ms come to 1e-7 s, shown as 100n.
    state.counters["ns_per_name"] =
        benchmark::Counter(static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
    state.counters["passed"] = static_cast<double>(passed);
}
BENCHMARK(BM_MatchWildcardDefaultPatterns)->Unit(benchmark::kMillisecond);

}  // namespace
