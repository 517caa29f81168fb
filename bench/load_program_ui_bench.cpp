// "辅控面板 -> 加载程序" of a program of 20,000, 200,000 or 1,000,000 3B lines
// (lines and arcs) chosen in the file list, in the main window as the user has it, for a programming
// controller behind the simulated USB controller: the longest time the
// user-interface thread's event loop did not turn from the click until the
// program was read, checked and handed to the send engine, and how long
// that took. The earlier figure in the same run: the same program read and
// parsed on the user-interface thread, as the command once did it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QAbstractItemView>
#include <QListView>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/file_list_ctrl.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "app/mode_selector.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "control/ui/machine_panel.h"
#include "core/entity_data.h"
#include "platform/messages.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

std::string NameOf(int lines) { return "BIG" + std::to_string(lines) + ".3B"; }

// Short lines and arcs that wander over a 200 x 200 mm plate.
void WriteProgram(const fs::path& file, int lines) {
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 22);
    for (int i = 0; i < lines; ++i) {
        if (i % 8 == 7) {
            text += "B1000B0B2000GYNR1\r\n";
        } else {
            const int dx = (i * 37) % 900 + 50, dy = (i * 91) % 900 + 50;
            text += "B" + std::to_string(dx) + "B" + std::to_string(dy) + "B" + std::to_string(std::max(dx, dy)) +
                    (dx >= dy ? "GXL" : "GYL") + std::to_string(i % 4 + 1) + "\r\n";
        }
    }
    text += "DD\r\n";
    std::ofstream(file, std::ios::binary) << text;
}

void Click(QWidget* w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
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
        static char name[] = "load_program_ui_bench";
        static char* argv[] = {name, nullptr};
        qapp = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<CMainApp>();
        app->m_nSplashMs = 0;
        app->m_bWantVoice = false;
        app->InitInstance({QStringLiteral("Sparvik")});
        dlg = std::make_unique<CMainDlg>(*app, system);
        dlg->m_messageBoxHook = [this](const QString& t, const QString&) { messages << t; };
        dlg->m_questionHook = [](const QString&, const QString&) { return true; };
        dlg->OnInitDialog();
        dlg->resize(1600, 1000);
        dlg->show();
        QElapsedTimer up;
        up.start();
        while (!dlg->LinkUp() && up.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The start-up's own timers (the file brought up at start) have run.
        while (up.elapsed() < 3000) {
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        // A programming controller at address 1 that answers: the bench
        // measures the station, not the device set-up the road test walks.
        if (auto* sim = dynamic_cast<SimulatedController*>(&dlg->Link()->Usb())) sim->AddDevice(1);
        CDeviceInfo& d = *system.GetDevice(0, 0);
        d.m_nTransferMode = kTransferControllerB;
        d.m_nAddress = 1;
        d.m_bOffline = 0;
        dlg->m_modeSelector->SelectMode({}, 3);
        folder = fs::path(home) / "programs";
        fs::create_directories(folder);
        for (int lines : {20000, 200000, 1000000}) WriteProgram(folder / NameOf(lines), lines);
        dlg->m_editFolder->setText(QString::fromStdString(folder.string() + "/"));
        dlg->RelistShownFolder();
    }
    ~Station() {
        g_closing = 1;
        dlg.reset();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // The program chosen in the list, its text laid into the code box and
    // its background parse done, as when the user has looked at it.
    bool Choose(const std::string& name) {
        QElapsedTimer listed;
        listed.start();
        while (dlg->m_fileList->Core().RowOf(name) < 0 && listed.elapsed() < 30000) {
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        const int row = dlg->m_fileList->Core().RowOf(name);
        if (row < 0) return false;
        // Chosen as the user chooses it: a click on its row.
        QAbstractItemView* view = dlg->m_fileList->ViewMode() == kViewDetails
                                      ? static_cast<QAbstractItemView*>(dlg->m_fileList->DetailsView())
                                      : static_cast<QAbstractItemView*>(dlg->m_fileList->IconView());
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        Click(view->viewport(), at);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            QThread::msleep(10);
            QCoreApplication::processEvents();
            const CEntityData* e = dlg->m_fileList->Core().EntryByName(name);
            if (e && e->IsLoaded() && !dlg->m_editCode[0]->TextPending()) {
                dlg->m_modeSelector->SelectMode({}, kModeMachinePanel);
                QCoreApplication::processEvents();
                return dlg->m_editFileName->text() == QString::fromStdString(name);
            }
        }
        return false;
    }
    fs::path home, folder;
    std::unique_ptr<QApplication> qapp;
    std::unique_ptr<CMainApp> app;
    CSystemInfo system;
    std::unique_ptr<CMainDlg> dlg;
    QStringList messages;
};

Station& TheStation() {
    static Station* s = new Station;
    return *s;
}

// The click on "加载程序" until the program's task is queued for the device.
void LoadProgram(benchmark::State& state, bool onWorker) {
    Station& s = TheStation();
    const int lines = static_cast<int>(state.range(0));
    s.dlg->Tiles()->m_nBackgroundLoadBytes = onWorker ? uintmax_t{1} << 20 : UINTMAX_MAX;
    if (!s.Choose(NameOf(lines))) {
        state.SkipWithError("the program did not load into the list");
        return;
    }
    CDeviceInfo& d = *s.system.GetDevice(0, 0);
    double gap = 0, doneMs = 0;
    for (auto _ : state) {
        d.m_queue.clear();
        d.m_workTop.m_arrElements.clear();
        QElapsedTimer clock;
        clock.start();
        // A timer of period 0 fires once per turn of the event loop.
        qint64 last = clock.nsecsElapsed();
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, (now - last) / 1e6);
            last = now;
        });
        turn.start(0);
        QTimer::singleShot(0, [&] {
            QWidget* load = s.dlg->m_machinePanel->Control(1147);
            Click(load, load->rect().center());
        });
        // Until the device's working pair holds the program.
        while (d.m_workTop.m_arrElements.size() < static_cast<size_t>(lines / 2) && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        doneMs = clock.nsecsElapsed() / 1e6;
        turn.stop();
        state.SetIterationTime(doneMs / 1000.0);
    }
    state.counters["longest_loop_gap_ms"] = gap;
    state.counters["queued_ms"] = doneMs;
    state.counters["queued_items"] = static_cast<double>(
        std::ranges::count_if(d.m_queue, [](const CMessageItem& i) { return i.m_nCode == 130 && i.m_strPacket.size() > 1000; }));
    state.counters["messages"] = s.messages.size();
    for (const QString& m : s.messages) state.SetLabel(m.toStdString());
}
// The earlier figure: the same command done on the user-interface thread.
void BM_LoadProgram_OnUiThread(benchmark::State& state) { LoadProgram(state, false); }
void BM_LoadProgram_OnWorker(benchmark::State& state) { LoadProgram(state, true); }
BENCHMARK(BM_LoadProgram_OnUiThread)
    ->Arg(20000)->Arg(200000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadProgram_OnWorker)
    ->Arg(20000)->Arg(200000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace sparvik
