// The programming canvas inside the main window: the window is its host.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_dlg_canvas.h"
#include "config/system_info.h"
#include "core/program_text.h"

using namespace sparvik;

namespace {
PathElement Line(double x0, double y0, double x1, double y1, uint8_t flags = 5) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.moveFlags = flags;
    e.sourceId = -1;
    return UpdateElementLength(e);
}
}  // namespace

class MainDlgCanvasTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;

    // The main window after its start-up, or null when the start failed.
    static std::unique_ptr<CMainDlg> Started(CMainApp& app, CSystemInfo& system) {
        app.m_nSplashMs = 0;
        app.m_bWantVoice = false;
        if (app.InitInstance({QStringLiteral("Sparvik")}) != CMainApp::Start::Run) return nullptr;
        auto dlg = std::make_unique<CMainDlg>(app, system);
        dlg->m_messageBoxHook = [](const QString&, const QString&) {};
        if (!dlg->OnInitDialog()) return nullptr;
        return dlg;
    }

    // Answers the file dialog that the next command opens as a user does:
    // enters the name (Chinese comes through an input method, not key by
    // key) and presses Enter.
    static void AnswerFileDialog(const QString& name, QString* folderSeen = nullptr) {
        QTimer::singleShot(0, [name, folderSeen] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            if (folderSeen) *folderSeen = dlg->directory().absolutePath();
            const QByteArray shot = qgetenv("SPARVIK_DIALOG_SHOT");
            if (!shot.isEmpty() && folderSeen) QVERIFY(dlg->grab().save(QString::fromLocal8Bit(shot)));
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }

    // One contour written into the current track's text and committed.
    static void CommitContour(CTrackView& v, double x) {
        auto& temp = v.m_tempTrack.m_arrElements;
        temp = {Line(x - 5, -5, x, 0, 1), Line(x, 0, x + 10, 0), Line(x + 10, 0, x + 10, 10), Line(x + 10, 10, x, 0)};
        const CodeWriterDevice dev = v.WriterDevice();
        bool pause = false;
        for (size_t j = 0; j < temp.size(); ++j)
            pause = FormatElementCode(*v.m_engine.m_pCurTrack, v.m_engine.m_committedCount + int(j), pause, false,
                                      v.m_writer, dev, &temp);
        v.m_tempTrackValid = 1;
        v.CommitTempTrack();
    }

private slots:
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    // The prompt under the canvas changes from Latin to Chinese text and
    // back during a pick; the canvas keeps its size and so the user's zoom.
    void aPromptNeverResizesTheCanvas() {
        CMainApp app;
        CSystemInfo system;
        auto started = Started(app, system);
        QVERIFY(started);
        CMainDlg& dlg = *started;
        dlg.m_modeSelector->SelectMode({}, 3);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
        CTrackView& v = *dlg.m_pTrackView;
        v.m_drawing.m_arrElements = {Line(0, 0, 60, 0), Line(60, 0, 60, 40), Line(60, 40, 0, 40), Line(0, 40, 0, 0)};
        v.OnDrawingReplaced();
        QCoreApplication::processEvents();
        const QSize size = dlg.m_canvas->size();
        v.OnWheel(-120, {size.width() / 2, size.height() / 2});
        const double zoomed = v.m_drawing.m_dScale;
        for (const char8_t* prompt : {u8"拾取加工方向(按Shift键拾取后会打开手动选择偏移方向):", u8"", u8"x", u8"继续"}) {
            v.m_prompt = Cp936(prompt);
            v.ShowPrompt();
            QCoreApplication::processEvents();
            QCOMPARE(dlg.m_canvas->size(), size);
            QCOMPARE(v.m_drawing.m_dScale, zoomed);
        }
    }

    void canvasTakesThePlaceholderAndTheWindowServesIt() {
        CMainApp app;
        CSystemInfo system;
        auto started = Started(app, system);
        QVERIFY(started);
        CMainDlg& dlg = *started;
        QVERIFY(dlg.m_canvas);
        QCOMPARE(dlg.m_canvas->View(), dlg.m_pTrackView.get());
        QCOMPARE(dlg.m_pTrackView->m_pDevice, dlg.ProgrammingDevice());
        // The canvas shows in the programming mode.
        dlg.m_modeSelector->SelectMode({}, 3);
        QVERIFY(dlg.m_canvas->isVisibleTo(&dlg));
        CTrackView& v = *dlg.m_pTrackView;

        // Commits show the current track's text in its box and the main code
        // window, the later commit appended to what is shown.
        CommitContour(v, 0);
        const std::string first = v.m_trackA.m_strText;
        QVERIFY(!first.empty());
        QString expected = QString::fromLatin1(first.c_str()).remove(QLatin1Char('\r'));
        QCOMPARE(dlg.m_editCode[1]->toPlainText(), expected);
        QCOMPARE(dlg.m_editCode[0]->toPlainText(), expected);
        CommitContour(v, 30);
        expected = QString::fromLatin1(v.m_trackA.m_strText.c_str()).remove(QLatin1Char('\r'));
        QCOMPARE(dlg.m_editCode[1]->toPlainText(), expected);
        QCOMPARE(dlg.m_editCode[1]->textCursor().position(), dlg.m_editCode[1]->document()->characterCount() - 1);
        // The step-back pair shows the shorter text again.
        v.StepBackTrack(true);
        v.StepBackTrack(false);
        QCOMPARE(dlg.m_editCode[1]->toPlainText(), QString::fromLatin1(first.c_str()).remove(QLatin1Char('\r')));

        // Typed input shows in the prompt line.
        v.m_pickState = 6;
        v.m_prompt = Cp936(u8"请输入退出点:");
        v.OnChar('5');
        auto* prompt = dlg.findChild<QLabel*>(QStringLiteral("canvasPrompt"));
        QVERIFY(prompt);
        QCOMPARE(prompt->text(), QStringLiteral("请输入退出点:5"));

        // The import button's dialog opens in the configured import folder;
        // the drawing replaces the job and names it.
        v.m_pickState = 0;
        const QString fixture =
            QDir::cleanPath(QStringLiteral(SPARVIK_TEST_DATA "/../../../programming/tests/data/coloured_part.dxf"));
        const QString part = m_files.filePath(QStringLiteral("零件.dxf"));
        QVERIFY2(QFile::copy(fixture, part), qPrintable(fixture));
        // An import folder that does not exist yet: the dialog opens in its
        // parent with the name box empty, not with the folder's name in it.
        system.m_strImportFolder = ToCp936(m_files.path() + QStringLiteral("/Import"));
        QString nameOffered = QStringLiteral("?"), folderOffered;
        QTimer::singleShot(0, [&] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(fd);
            folderOffered = fd->directory().absolutePath();
            if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) nameOffered = edit->text();
            fd->reject();
        });
        v.OnCommand(kCmdImportDrawing);
        QCOMPARE(nameOffered, QString());
        QCOMPARE(folderOffered, m_files.path());
        system.m_strImportFolder = ToCp936(m_files.path() + QLatin1Char('/'));
        QString folderSeen;
        AnswerFileDialog(QStringLiteral("零件.dxf"), &folderSeen);
        v.OnCommand(kCmdImportDrawing);
        QCOMPARE(folderSeen, m_files.path());
        QTRY_VERIFY_WITH_TIMEOUT(!v.ImportBusy() && !v.m_drawing.m_arrElements.empty(), 60000);
        QCOMPARE(FromCp936(v.m_programName), QStringLiteral("零件"));
        auto* name = dlg.findChild<QLabel*>(QStringLiteral("drawingName"));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("零件"));
        QCOMPARE(FromCp936(dlg.ProgrammingDrawingPath()), part);
        QVERIFY(v.m_trackA.m_arrElements.empty());

        // The export's dialog: a name without the suffix gets ".DXF".
        AnswerFileDialog(m_files.filePath(QStringLiteral("导出")));
        v.OnCommand(kCmdExportDxf);
        QVERIFY(QFile::exists(m_files.filePath(QStringLiteral("导出.DXF"))));

        const QByteArray shot = qgetenv("SPARVIK_MAIN_SHOT");
        if (!shot.isEmpty()) {
            dlg.m_pages[3]->raise();
            dlg.m_trackView->raise();
            QTest::qWait(50);
            QVERIFY(dlg.grab().save(QString::fromLocal8Bit(shot)));
        }
        g_closing = 1;
    }
};

QTEST_MAIN(MainDlgCanvasTest)
#include "main_dlg_canvas_uitest.moc"
