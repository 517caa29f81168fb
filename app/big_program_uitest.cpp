// A program of 1,000,000 lines through the main window: selected in the file
// list (its file read, its text into the code box and the monitor) and taken
// into the canvas by "读取图形列表区程序文件". The long parts run beside the
// event loop: a probe counts the loop's turns while the selected file is
// read, while the drawing is read, while its picture is recorded and while
// the code box takes the text, and the results are whole. No timing is
// asserted.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/file_cache.h"
#include "app/file_list_ctrl.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_menu_model.h"
#include "app/mode_selector.h"
#include "config/system_info.h"
#include "control/ui/monitor_view.h"
#include "platform/messages.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"
#include "widgets/edit_ex.h"

using namespace sparvik;

namespace {

constexpr int kLines = 1000000;

// Lines and arcs that wander over a 200 x 200 mm plate, one arc in eight.
void WriteProgram(const std::filesystem::path& file) {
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

}  // namespace

class BigProgramTest : public QObject {
    Q_OBJECT
private slots:
    void aMillionLineProgramReachesTheCanvasAndTheCodeBoxBesideTheLoop() {
        QTemporaryDir home;
        // A home and a runtime folder of its own: another copy of the
        // station running beside the test keeps its own instance name.
        struct Restore {
            const char* name;
            QByteArray value;
            ~Restore() { qputenv(name, value); }
        } restoreHome{"SPARVIK_HOME", qgetenv("SPARVIK_HOME")}, restoreRuntime{"XDG_RUNTIME_DIR", qgetenv("XDG_RUNTIME_DIR")};
        qputenv("SPARVIK_HOME", home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        const std::filesystem::path folder = std::filesystem::path(home.path().toStdString()) / "programs";
        std::filesystem::create_directories(folder);
        WriteProgram(folder / "BIG.3B");
        std::ofstream(folder / "SMALL.3B", std::ios::binary) << "B2000B0B2000GXL1\r\nDD\r\n";
        // An empty home names 111.3b in itself as the current file, brought
        // up shortly after start-up: it comes first, then the test's folder.
        std::ofstream(std::filesystem::path(home.path().toStdString()) / "111.3b", std::ios::binary)
            << "B1000B0B1000GXL1\r\nDD\r\n";

        CMainApp app;
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        QCOMPARE(app.InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run);
        CSystemInfo system;
        CMainDlg dlg(app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        dlg.resize(1366, 768);
        dlg.show();
        dlg.m_modeSelector->SelectMode({}, 3);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_editFileName->text(), QStringLiteral("111.3b"), 60000);
        // The details view (the list menu's "详细信息") reads only each
        // file's head when listing: the whole text is read when selected.
        PostCommand(&dlg, ID_VIEW_DETAILS);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.System().m_nFileViewMode, kViewDetails, 60000);
        dlg.m_editFolder->setText(QString::fromStdString(folder.string() + "/"));
        dlg.RelistShownFolder();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.m_fileList->Core().RowOf("BIG.3B") >= 0, 60000);
        CTrackView& view = *dlg.m_pTrackView;
        TrackCanvas& canvas = *dlg.m_canvas;
        CEditEx& code = *dlg.m_editCode[0];

        // The big row's file is read on a worker, the box saying so; another
        // row chosen meanwhile is shown, and the dropped read changes nothing.
        FileListCore& files = dlg.m_fileList->Core();
        dlg.m_fileList->SelectRow(files.RowOf("BIG.3B"));
        QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("BIG.3B"));
        QVERIFY(dlg.FileReadPending());
        QVERIFY(code.toPlainText().isEmpty());
        QVERIFY(!code.placeholderText().isEmpty());
        dlg.m_fileList->SelectRow(files.RowOf("SMALL.3B"));
        QVERIFY(!dlg.FileReadPending());
        QTRY_COMPARE_WITH_TIMEOUT(dlg.FileReadsRunning(), 0, 60000);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("SMALL.3B"));
        QCOMPARE(code.toPlainText(), QStringLiteral("B2000B0B2000GXL1\nDD\n"));
        QVERIFY(code.placeholderText().isEmpty());
        QVERIFY(files.EntryByName("BIG.3B")->m_strText.empty());

        // The probe: turns of the event loop seen in each long part.
        int turnsSelecting = 0, turnsReading = 0, turnsRecording = 0, turnsTexting = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            turnsSelecting += dlg.FileReadPending();
            turnsReading += view.ImportBusy();
            turnsRecording += !view.ImportBusy() && !view.m_drawing.m_arrElements.empty() &&
                              !canvas.DrawingPictureCurrent();
            turnsTexting += code.TextPending();
        });
        probe.start(0);
        const int rendersBefore = canvas.m_drawingRenders;
        dlg.m_fileList->SelectRow(files.RowOf("BIG.3B"));
        QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("BIG.3B"));
        QVERIFY(dlg.FileReadPending());
        PostCommand(dlg.m_trackProgPanel, kCmdLoadListFile);
        QTRY_VERIFY_WITH_TIMEOUT(!view.ImportBusy() && view.m_drawing.m_arrElements.size() == size_t{kLines} &&
                                     canvas.m_drawingRenders > rendersBefore && canvas.DrawingPictureCurrent(),
                                 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.FileReadPending() && !code.TextPending(), 120000);
        // The monitor shows the parsed program from the list's cache.
        const CEntityData* big = files.EntryByName("BIG.3B");
        QVERIFY(big);
        QTRY_VERIFY_WITH_TIMEOUT(big->IsLoaded() && dlg.m_monitor->Shown() == big, 120000);
        probe.stop();

        // The worker roads were taken: the loop turned in each part.
        QVERIFY(turnsSelecting > 0);
        QVERIFY(turnsReading > 0);
        QVERIFY(turnsRecording > 0);
        QVERIFY(canvas.m_lastRecordSlices > 1);
        QVERIFY(turnsTexting > 0);
        // And the results are whole: every element, every line, unedited.
        QCOMPARE(view.m_trackA.m_strFileName, folder.string() + "/BIG.3B");
        QCOMPARE(code.document()->blockCount(), kLines + 2);
        QCOMPARE(code.document()->lastBlock().previous().text(), QStringLiteral("DD"));
        QCOMPARE(code.document()->firstBlock().text(), QStringLiteral("B50B50B50GXL1"));
        QVERIFY(!code.document()->isModified());
        QVERIFY(!code.isReadOnly());
        QVERIFY(!code.TextPending());
        QVERIFY(code.placeholderText().isEmpty());
        // The list's entry holds the file as it is stored, parsed whole.
        {
            std::ifstream in(folder / "BIG.3B", std::ios::binary);
            const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            QVERIFY(big->m_strText == stored);
            QCOMPARE(big->m_nFileSize, static_cast<uint32_t>(stored.size()));
        }
        QCOMPARE(big->m_arrElements.size(), size_t{kLines});
        // The picture shows the drawing: not only the background.
        const QImage shot = canvas.grab().toImage();
        const QRgb back = shot.pixel(1, 1);
        int inked = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) inked += shot.pixel(x, y) != back;
        QVERIFY(inked > 100);

        // Zoomed in, the next picture walks only the elements in view.
        const QPointF at(canvas.width() / 2.0, canvas.height() / 2.0);
        for (int i = 0; i < 6; ++i) {
            QWheelEvent in(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(&canvas, &in);
        }
        canvas.repaint();
        QTRY_VERIFY_WITH_TIMEOUT(canvas.DrawingPictureCurrent(), 60000);
        QVERIFY(canvas.m_lastRecordWalked > 0);
        QVERIFY(canvas.m_lastRecordWalked < size_t{kLines} / 4);
        g_closing = 1;
    }
};

QTEST_MAIN(BigProgramTest)
#include "big_program_uitest.moc"
