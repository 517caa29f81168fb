// A program of 20,000, 200,000 or 1,000,000 3B lines (lines and arcs)
// taken from the file list into the programming canvas: the user selects
// its row (its text goes into the code box), then command 32849 of the
// import button's menu, in the main window as the user has it. Reported:
// the time until the canvas shows the drawing's first picture, until the
// code box holds the whole text, and the longest time the user-interface
// thread's event loop did not turn from the selection until both (the load
// runs on the drawing's worker, the canvas shows its progress). Arg 1 = 0:
// the picture's calls kept in one step on the UI thread and the selected
// row's file read there, as the window first did; 1: the picture kept in
// parts, the row's file still read on the UI thread (the earlier figure,
// in the same run); 2: the row's file read on a worker too.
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

std::string NameOf(int lines) { return "BIG" + std::to_string(lines) + ".3B"; }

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
        for (int lines : {20000, 200000, 1000000}) WriteProgram(folder / NameOf(lines), lines);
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
    const int lines = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    canvas.m_recordSliceMs = mode != 0 ? 8 : 1 << 30;
    dlg.m_bReadSelectedOnWorker = mode == 2;
    const std::string name = NameOf(lines);
    double worstGapMs = 0, firstPictureMs = 0, textMs = 0, installMs = 0;
    size_t elements = 0;
    for (auto _ : state) {
        view.ClearAll();
        // The row's file is read afresh each time, as on its first selection.
        if (CEntityData* e = dlg.m_fileList->Core().EntryByName(name)) e->m_strText.clear();
        // Another row first, so that the selection below is a change.
        dlg.m_fileList->ForgetSelectedRow();
        dlg.m_editCode[0]->SetCodeText(std::string());
        QCoreApplication::processEvents();
        const int row = dlg.m_fileList->Core().RowOf(name);
        if (row < 0) {
            state.SkipWithError("the program is not listed");
            return;
        }
        QElapsedTimer clock;
        clock.start();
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
        // The user selects the program in the list, then the command.
        QTimer::singleShot(0, [&] {
            dlg.m_fileList->SelectRow(row);
            PostCommand(dlg.m_trackProgPanel, kCmdLoadListFile);
        });
        const int rendersBefore = canvas.m_drawingRenders;
        bool shown = false, texted = false;
        bool busy = true;
        double picture = 0;
        while ((!shown || !texted) && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (busy && !view.ImportBusy() && clock.elapsed() > 0 && view.m_drawing.m_arrElements.size() > 0) {
                busy = false;
                installMs = clock.nsecsElapsed() / 1e6;
            }
            if (!shown && !view.ImportBusy() && view.m_drawing.m_arrElements.size() > static_cast<size_t>(lines / 2) &&
                canvas.m_drawingRenders > rendersBefore && canvas.DrawingPictureCurrent()) {
                shown = true;
                picture = clock.nsecsElapsed() / 1e6;
            }
            if (!texted && !dlg.m_editCode[0]->TextPending() &&
                dlg.m_editCode[0]->document()->blockCount() >= lines) {
                texted = true;
                textMs = clock.nsecsElapsed() / 1e6;
            }
        }
        turn.stop();
        if (!shown || !texted) {
            state.SkipWithError(!shown ? "the drawing never showed" : "the text never came");
            return;
        }
        firstPictureMs = picture;
        worstGapMs = std::max(worstGapMs, gap);
        elements = view.m_drawing.m_arrElements.size();
        state.SetIterationTime(picture / 1000.0);
    }
    state.counters["first_picture_ms"] = firstPictureMs;
    state.counters["whole_text_ms"] = textMs;
    state.counters["longest_loop_gap_ms"] = worstGapMs;
    state.counters["loaded_ms"] = installMs;
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["record_slices"] = canvas.m_lastRecordSlices;
    static const char* const kLabels[] = {"picture in one step, row read on the UI thread (first)",
                                          "picture in parts, row read on the UI thread (earlier)",
                                          "picture in parts, row read on a worker"};
    state.SetLabel(kLabels[mode]);
}
BENCHMARK(BM_ListProgramIntoCanvas)
    ->ArgsProduct({{20000, 200000, 1000000}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace sparvik
