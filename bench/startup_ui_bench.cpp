// Start-up of the station with a configuration of about 300 MB: a device
// holding a program of 1,000,000 3B lines (top and bottom profile), as the
// configuration is after such a program was loaded into the device once.
// The configuration writer writes the file; then a fresh process (this
// program, run again) starts the main window on it, as the first start
// after the file was written: the time from the process's start until the
// window is shown, until the device's program is read, and the longest
// event-loop gap in between. The earlier figure in the same run: the same
// start with the whole configuration read before the window (the old
// road; the issue measured about 40 s for it on a user's machine).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "config/system_info.h"
#include "core/entity_data.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1000000;

std::string ProgramText() {
    std::string text;
    text.reserve(static_cast<size_t>(kLines) * 22);
    for (int i = 0; i < kLines; ++i) {
        if (i % 8 == 7) {
            text += "B1000B0B2000GYNR1\r\n";
        } else {
            const int dx = (i * 37) % 900 + 50, dy = (i * 91) % 900 + 50;
            text += "B" + std::to_string(dx) + "B" + std::to_string(dy) + "B" + std::to_string(std::max(dx, dy)) +
                    (dx >= dy ? "GXL" : "GYL") + std::to_string(i % 4 + 1) + "\r\n";
        }
    }
    text += "DD\r\n";
    return text;
}

// The configuration, written by the configuration writer into a fresh home.
std::string WriteConfiguration() {
    std::string tmpl = (fs::temp_directory_path() / "sparvik-startup-bench-XXXXXX").string();
    const std::string home = ::mkdtemp(tmpl.data());
    ::setenv("SPARVIK_HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    CSystemInfo s;
    s.SetDefaults();
    CDeviceInfo& d = *s.GetDevice(0, 0);
    d.m_nTransferMode = kTransferControllerB;
    d.m_nAddress = 1;
    d.m_taskTop.m_strFileName = "BIG.3B";
    d.m_taskTop.m_strText = ProgramText();
    d.m_taskTop.m_nParseState = -1;
    d.m_taskTop.Parse3B();
    d.m_taskBottom = d.m_taskTop;
    if (!s.Save(0)) return {};
    return home;
}

// ---- the fresh process ---------------------------------------------------------

uint64_t MsSinceEpoch() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Prints "shown <ms> read <ms> gap <ms> size <bytes>", each time counted
// from the moment the parent started this process.
int Child(bool whole, uint64_t startedAt) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SPARVIK_USB", "sim", 1);
    int argc = 1;
    char name[] = "startup_ui_bench";
    char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    CMainApp app;
    app.m_bWantVoice = false;  // the splash keeps its usual second
    app.InitInstance({QStringLiteral("Sparvik")});
    CSystemInfo system;
    if (whole) system.m_nDeferBodyBytes = SIZE_MAX;
    double shown = 0, read = 0, gap = 0;
    {
        CMainDlg dlg(app, system);
        dlg.m_messageBoxHook = [](const QString& t, const QString&) { std::fprintf(stderr, "%s\n", qPrintable(t)); };
        if (!dlg.OnInitDialog()) return 2;
        shown = static_cast<double>(MsSinceEpoch() - startedAt);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, (now - last) / 1e6);
            last = now;
        });
        turn.start(0);
        CDeviceInfo& d = *system.GetDevice(0, 0);
        while (CMainDlg::DeviceProgramPending(d) && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        read = static_cast<double>(MsSinceEpoch() - startedAt);
        turn.stop();
        if (d.m_taskTop.m_arrLines.size() != size_t(kLines)) return 3;
        system.WaitForBackgroundSave();
        g_closing = 1;
    }
    std::printf("shown %.0f read %.0f gap %.1f\n", shown, read, gap);
    std::fflush(stdout);
    app.ExitInstance();
    return 0;
}

struct Figures {
    double shown = 0, read = 0, gap = 0;
    bool ok = false;
};

// This program again, as a fresh process on the file just written.
Figures RunChild(const std::string& self, bool whole) {
    Figures f;
    int out[2];
    if (::pipe(out) != 0) return f;
    const std::string started = std::to_string(MsSinceEpoch());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(self.c_str(), self.c_str(), whole ? "--startup-child-whole" : "--startup-child", started.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), "shown %lf read %lf gap %lf", &f.shown, &f.read, &f.gap) == 3;
    return f;
}

std::string g_self;

void Start(benchmark::State& state, bool whole) {
    const std::string home = WriteConfiguration();
    if (home.empty()) {
        state.SkipWithError("the configuration could not be written");
        return;
    }
    const double size = static_cast<double>(fs::file_size(fs::path(home) / kConfigFileName));
    Figures f;
    for (auto _ : state) {
        f = RunChild(g_self, whole);
        state.SetIterationTime(f.shown / 1000.0);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!f.ok) {
        state.SkipWithError("the station did not start");
        return;
    }
    state.counters["config_mb"] = size / 1e6;
    state.counters["window_shown_ms"] = f.shown;
    state.counters["programs_read_ms"] = f.read;
    state.counters["longest_loop_gap_ms"] = f.gap;
    state.counters["issue_figure_ms"] = 40000;
}

// The earlier figure: the whole configuration read before the window.
void BM_StartUp300MB_ReadWholeFirst(benchmark::State& state) { Start(state, true); }
void BM_StartUp300MB(benchmark::State& state) { Start(state, false); }
BENCHMARK(BM_StartUp300MB_ReadWholeFirst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StartUp300MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace sparvik

// The benchmarks, or (run by them) the fresh process of one start.
int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--startup-child") == 0 || std::strcmp(argv[1], "--startup-child-whole") == 0))
        return sparvik::Child(std::strcmp(argv[1], "--startup-child-whole") == 0, std::strtoull(argv[2], nullptr, 10));
    sparvik::g_self = std::filesystem::read_symlink("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
