// A program of 1,000,000 3B lines taken from the file list into the
// programming canvas (command 32849 of the import button's menu), in the
// main window as the user has it: the time until the canvas shows the
// drawing's first picture, and the longest time the user-interface thread's
// event loop did not turn meanwhile (the load runs on the drawing's worker,
// the canvas shows its progress).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "config/system_info.h"
#include "platform/messages.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1000000;

// Short lines and arcs that wander over a 200 x 200 mm plate.
void WriteProgram(const fs::path& file) {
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
    std::ofstream(file, std::ios::binary) << text;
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
        static char name[] = "list_program_canvas_ui_bench";
        static char* argv[] = {name, nullptr};
        qapp = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<CMainApp>();
        app->m_nSplashMs = 0;
        app->m_bWantVoice = false;
        app->InitInstance({QStringLiteral("Sparvik")});
        dlg = std::make_unique<CMainDlg>(*app, system);
        dlg->m_messageBoxHook = [](const QString&, const QString&) {};
        dlg->OnInitDialog();
        dlg->resize(1600, 1000);
        dlg->show();
        dlg->m_modeSelector->SelectMode({}, 3);
        folder = fs::path(home) / "programs";
        fs::create_directories(folder);
        WriteProgram(folder / "BIG.3B");
        // The folder is chosen in the folder tree, as the user does: the
        // file the configuration names, still to come up shortly after
        // start-up, then no longer takes the folder box and the list away.
        system.m_arrFolderLinks = {{"bench", folder.string(), 0}};
        dlg->m_folderTree->InitTree();
        dlg->m_folderTree->setCurrentItem(dlg->m_folderTree->LinkItem(0));
    }
    ~Station() {
        dlg.reset();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    fs::path home, folder;
    std::unique_ptr<QApplication> qapp;
    std::unique_ptr<CMainApp> app;
    CSystemInfo system;
    std::unique_ptr<CMainDlg> dlg;
};

Station& TheStation() {
    static Station* s = new Station;
    return *s;
}

void BM_ListProgramIntoCanvas(benchmark::State& state) {
    Station& s = TheStation();
    CMainDlg& dlg = *s.dlg;
    CTrackView& view = *dlg.m_pTrackView;
    TrackCanvas& canvas = *dlg.m_canvas;
    double worstGapMs = 0, firstPictureMs = 0, selectMs = 0, installMs = 0;
    size_t elements = 0;
    for (auto _ : state) {
        view.ClearAll();
        QCoreApplication::processEvents();
        // The user selects the program in the list, then the command.
        const int row = dlg.m_fileList->Core().RowOf("BIG.3B");
        if (row < 0) {
            state.SkipWithError("the program is not listed");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        dlg.m_fileList->SelectRow(row);
        // The first selection also lays the program's text into the code box.
        selectMs = std::max(selectMs, clock.nsecsElapsed() / 1e6);
        PostCommand(dlg.m_trackProgPanel, kCmdLoadListFile);
        // A timer of period 0 fires once per turn of the event loop.
        qint64 last = clock.nsecsElapsed();
        double gap = 0;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, (now - last) / 1e6);
            last = now;
        });
        turn.start(0);
        const int rendersBefore = canvas.m_drawingRenders;
        bool shown = false;
        bool busy = true;
        while (!shown && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (busy && !view.ImportBusy()) {
                busy = false;
                installMs = clock.nsecsElapsed() / 1e6;
            }
            shown = !view.ImportBusy() && view.m_drawing.m_arrElements.size() > kLines / 2 &&
                    canvas.m_drawingRenders > rendersBefore;
        }
        const double picture = clock.nsecsElapsed() / 1e6;
        turn.stop();
        if (!shown) {
            state.SkipWithError("the drawing never showed");
            return;
        }
        firstPictureMs = picture;
        worstGapMs = std::max(worstGapMs, gap);
        elements = view.m_drawing.m_arrElements.size();
        state.SetIterationTime(picture / 1000.0);
    }
    state.counters["first_picture_ms"] = firstPictureMs;
    state.counters["longest_loop_gap_ms"] = worstGapMs;
    state.counters["select_ms"] = selectMs;
    state.counters["loaded_ms"] = installMs;
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_ListProgramIntoCanvas)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sparvik
