// Switching the current device between two devices whose programs have
// 200,000 lines on both faces: every switch puts both programs into the code
// boxes of the current device. This decides whether the boxes need a kept
// document per device.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabBar>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "config/device_info.h"
#include "config/system_info.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

std::string Program(int lines, int seed) {
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 24);
    for (int i = 0; i < lines; ++i) {
        text += "B";
        text += std::to_string((i * 37 + seed) % 100000);
        text += "B";
        text += std::to_string((i * 91 + seed) % 100000);
        text += "B100000GXL";
        text += std::to_string(i % 4 + 1);
        text += "\r\n";
    }
    return text;
}

struct Station {
    Station() {
        std::string tmpl = (fs::temp_directory_path() / "sparvik-bench-XXXXXX").string();
        home = ::mkdtemp(tmpl.data());
        ::setenv("SPARVIK_HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("SPARVIK_USB", "sim", 1);
        static int argc = 1;
        static char name[] = "current_device_ui_bench";
        static char* argv[] = {name, nullptr};
        qapp = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<CMainApp>();
        app->m_nSplashMs = 0;
        app->m_bWantVoice = false;
        app->InitInstance({QStringLiteral("Sparvik")});
        dlg = std::make_unique<CMainDlg>(*app, system);
        dlg->m_messageBoxHook = [](const QString&, const QString&) {};
        dlg->OnInitDialog();
        system.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
        for (int d = 0; d < 2; ++d) {
            CDeviceInfo& dev = *system.GetDevice(0, d);
            dev.m_taskTop.m_strText = Program(200000, 11 * d);
            dev.m_taskBottom.m_strText = Program(200000, 11 * d + 5);
            dev.m_taskTop.m_nTrackMode = 2;  // both faces shown
        }
        dlg->m_tabCode->setCurrentIndex(1);
        // Nothing is written after the start-up.
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    fs::path home;
    std::unique_ptr<QApplication> qapp;
    std::unique_ptr<CMainApp> app;
    CSystemInfo system;
    std::unique_ptr<CMainDlg> dlg;
};

// Lives to the end of the process: the application object must not be
// destroyed by the static destructors after the windows' libraries.
Station& TheStation() {
    static Station& station = *new Station;
    return station;
}

void BM_SwitchCurrentDevice(benchmark::State& state) {
    Station& station = TheStation();
    int device = 0;
    for (auto _ : state) {
        device ^= 1;
        station.dlg->m_modeSelector->ShowDeviceState(0, device);
        // The boxes lay out and paint what they show.
        QCoreApplication::processEvents();
    }
    state.counters["lines"] = 800000;
}
BENCHMARK(BM_SwitchCurrentDevice)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same switch when the device's programs changed since it was last
// shown (or it was never shown): both documents are laid out anew.
void BM_SwitchToChangedPrograms(benchmark::State& state) {
    Station& station = TheStation();
    int device = 0;
    for (auto _ : state) {
        device ^= 1;
        CDeviceInfo& d = *station.system.GetDevice(0, device);
        d.m_taskTop.m_strText.back() ^= 1;
        d.m_taskBottom.m_strText.back() ^= 1;
        station.dlg->m_modeSelector->ShowDeviceState(0, device);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SwitchToChangedPrograms)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
}  // namespace sparvik
