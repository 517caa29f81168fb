// What the canvas asks of the main window, driven through the running
// station as the operator drives it: "导入图形" over a generated track that
// is not saved yet (the main window asks first, and each answer does what
// it says), and the track edits that ask for process parameters.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"

using namespace sparvik;
using namespace sparvik::road;
namespace fs = std::filesystem;

namespace {

// One modal window and its answer: a message box by the text of the button
// pressed, a file dialog ("openFileDialog", "saveFileDialog") by the name
// typed into it, or left without a name when the reply is empty.
struct Answer {
    QString window;
    QString reply;
};

// Answers the modal windows the next command opens, in turn, as the user
// does; the texts of the message boxes are kept. done counts the answers;
// a window that comes out of turn, or after the last answer, is closed and
// named in unexpected. The answering stops with the last copy of the queue.
struct AnswerQueue {
    std::shared_ptr<int> done = std::make_shared<int>(0);
    std::shared_ptr<QStringList> boxTexts = std::make_shared<QStringList>();
    std::shared_ptr<QStringList> boxTitles = std::make_shared<QStringList>();
    std::shared_ptr<QStringList> unexpected = std::make_shared<QStringList>();
    // The names the file dialogs offered before the user typed.
    std::shared_ptr<QStringList> offered = std::make_shared<QStringList>();
    std::shared_ptr<QTimer> poll = std::make_shared<QTimer>();
};

AnswerQueue AnswerInTurn(std::vector<Answer> answers) {
    AnswerQueue q;
    QObject::connect(q.poll.get(), &QTimer::timeout,
                     [done = q.done, texts = q.boxTexts, titles = q.boxTitles, unexpected = q.unexpected,
                      offered = q.offered, answers] {
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        auto* box = qobject_cast<QMessageBox*>(w);
        auto* file = qobject_cast<QFileDialog*>(w);
        const Answer* a = *done < static_cast<int>(answers.size()) ? &answers[static_cast<size_t>(*done)] : nullptr;
        if (a && box && a->window == QStringLiteral("box")) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == a->reply) {
                    *texts << box->text();
                    *titles << box->windowTitle();
                    ++*done;
                    b->click();
                    return;
                }
        }
        if (a && file && file->objectName() == a->window && a->reply.isEmpty()) {
            ++*done;
            file->reject();
            return;
        }
        QLineEdit* edit = file ? file->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (a && edit && file->objectName() == a->window) {
            *offered << edit->text();
            edit->setText(a->reply);
            ++*done;
            QTest::keyClick(edit, Qt::Key_Return);
            return;
        }
        *unexpected << (box ? box->text() : w->objectName());
        w->reject();
    });
    q.poll->start(20);
    return q;
}

}  // namespace

class ImportOverUnsavedTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;

    fs::path Files() const { return fs::path(m_files.path().toStdString()); }

    // The plate's outline programmed by clicks: the parameters confirmed,
    // the outline, a cut-in corner, a threading point below it, the
    // direction along the side; the right button ends it.
    static void ProgramOutline(Station& s) {
        CMainDlg& dlg = s.Dlg();
        CTrackView& v = s.View();
        PressOk();
        QTest::mouseClick(dlg.m_trackProgPanel->Control(IDC_GENERATE), Qt::LeftButton);
        QCOMPARE(int(v.m_pickState), 1);
        QVERIFY(s.Activate());
        QWidget& canvas = *dlg.m_canvas;
        const QPointF centre(canvas.width() / 2.0, canvas.height() / 2.0);
        QWheelEvent wheel(centre, canvas.mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas, &wheel);
        Click(canvas, s.At(20, 0));
        QVERIFY2(v.m_pickState == 2, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, s.At(60, 0));
        QVERIFY2(v.m_pickState == 3, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, s.At(65, -5));
        QVERIFY2(v.m_pickState == 4, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, s.At(60, 3));
        QVERIFY2(v.m_pickState == 1, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, s.At(30, 60), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.m_trackA.m_strText.empty(), 60000);
        QCOMPARE(int(v.m_trackUnsaved), 1);
    }

    // The import button pressed; answers given to what it opens. The
    // queue's earlier answering ends first.
    static void PressImport(Station& s, AnswerQueue& q, std::vector<Answer> answers) {
        q = AnswerQueue();
        q = AnswerInTurn(std::move(answers));
        QTest::mouseClick(s.Dlg().m_trackProgPanel->Control(IDC_IMPORT), Qt::LeftButton);
    }

    // The station started, the plate imported with nothing unsaved (the
    // file dialog comes at once) and its outline programmed.
    void ProgramPlate(Station& s) {
        QVERIFY(s.Start());
        ImportAndProgramPlate(s);
    }

    void ImportAndProgramPlate(Station& s) {
        CMainDlg& dlg = s.Dlg();
        CTrackView& v = s.View();
        dlg.m_modeSelector->SelectMode({}, 3);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.m_trackProgPanel->isVisible(), 60000);
        {
            AnswerQueue q;
            PressImport(s, q, {{QStringLiteral("openFileDialog"), m_files.filePath(QStringLiteral("plate.dxf"))}});
            QTRY_VERIFY_WITH_TIMEOUT(*q.done == 1 && !v.ImportBusy() && v.m_drawing.m_arrElements.size() == 5, 60000);
            QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        }
        ProgramOutline(s);
    }

    // The three other ways a new job comes onto the canvas.
    // kListTrack: "载入轨迹" with a track file chosen in the file list, which
    // it opens without a dialog.
    enum Way { kOpenTrack, kListProgram, kCadExchange, kListTrack };

    // What the way needs before it is taken (a program chosen in the file
    // list) and the track A's file name it leaves when it has replaced the job.
    void Prepare(Station& s, int way, std::string& replaced) {
        CMainDlg& dlg = s.Dlg();
        if (way == kListProgram || way == kListTrack) {
            const std::string name = way == kListProgram ? "square.3B" : "plate.QTK";
            dlg.m_folderTree->ShowFolder((way == kListProgram ? Files() / "list" : Files()).string());
            CFileListCtrl& list = *dlg.m_fileList;
            list.SetViewMode(kViewDetails);
            QTRY_VERIFY_WITH_TIMEOUT(list.Core().RowOf(name) >= 0, 60000);
            QTreeView* view = list.DetailsView();
            const QRect r = view->visualRect(view->model()->index(list.Core().RowOf(name), 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            QCOMPARE(dlg.m_editFileName->text(), QString::fromStdString(name));
            replaced = dlg.ShownFolder() + name;
            return;
        }
        if (way == kCadExchange) {
            replaced = "CAD\\part.dwg";
            return;
        }
        replaced = PathToCp936(Files() / "plate.QTK");
    }

    // The button or menu item of the way pressed, its windows answered.
    void Take(Station& s, int way, AnswerQueue& q, std::vector<Answer> answers) {
        CTrackProgPanel& panel = *s.Dlg().m_trackProgPanel;
        q = AnswerQueue();
        if (way == kOpenTrack)
            answers.push_back({QStringLiteral("openFileDialog"), m_files.filePath(QStringLiteral("plate.QTK"))});
        q = AnswerInTurn(std::move(answers));
        if (way == kOpenTrack || way == kListTrack) {
            QTest::mouseClick(panel.Control(IDC_OPEN_TRACK), Qt::LeftButton);
        } else if (way == kCadExchange) {
            QTest::mouseClick(panel.Control(IDC_CAD), Qt::LeftButton);
        } else {
            // The import button's own menu, on the right click as the
            // window system delivers it on Linux.
            ChooseMenuItem(QStringLiteral("读取图形列表区程序文件"));
            QWidget* import = panel.Control(IDC_IMPORT);
            QContextMenuEvent request(QContextMenuEvent::Mouse, import->rect().center(),
                                      import->mapToGlobal(import->rect().center()));
            QTest::mousePress(import, Qt::RightButton, {}, import->rect().center());
            QApplication::sendEvent(import, &request);
        }
    }

private slots:
    void initTestCase() {
        Station::Environment(m_home, m_runtime);
        WriteDxf(Files() / "plate.dxf", Rectangle(0, 0, 60, 40), {{30, 20, 8}});
        WriteDxf(Files() / "plate2.dxf", Rectangle(0, 0, 60, 40), {{20, 20, 5}, {45, 20, 5}});
        fs::create_directory(Files() / "list");
        std::ofstream(Files() / "list" / "square.3B", std::ios::binary)
            << "B10000B0B10000GXL1\r\nB0B10000B10000GYL2\r\nB10000B0B10000GXL3\r\nB0B10000B10000GYL4\r\nDD\r\n";
        // A track file of the plate, saved as the user saves one.
        Station s;
        ProgramPlate(s);
        if (QTest::currentTestFailed()) return;
        AnswerQueue q = AnswerInTurn({{QStringLiteral("saveFileDialog"), m_files.filePath(QStringLiteral("plate.QTK"))}});
        QTest::mouseClick(s.Dlg().m_trackProgPanel->Control(IDC_SAVE_TRACK), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(*q.done, 1, 60000);
        QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        QVERIFY(fs::exists(Files() / "plate.QTK"));
    }

    void importAsksBeforeAnUnsavedTrackGoes() {
        Station s;
        ProgramPlate(s);
        if (QTest::currentTestFailed()) return;
        CTrackView& v = s.View();
        const std::string code = v.m_trackA.m_strText;
        const size_t trackElements = v.m_trackA.m_arrElements.size();

        // Cancel: no file dialog, the drawing and its track stay unsaved.
        AnswerQueue q;
        PressImport(s, q, {{QStringLiteral("box"), QStringLiteral("取消")}});
        QCOMPARE(*q.done, 1);
        QTest::qWait(100);
        QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        QCOMPARE(q.boxTitles->front(), QStringLiteral("注意"));
        QVERIFY2(q.boxTexts->front().contains(QStringLiteral("没有存盘")) &&
                     q.boxTexts->front().contains(QStringLiteral("导入图形")),
                 qPrintable(q.boxTexts->front()));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!v.ImportBusy());
        QCOMPARE(v.m_drawing.m_arrElements.size(), size_t{5});
        QVERIFY(v.m_trackA.m_strText == code);
        QCOMPARE(v.m_trackA.m_arrElements.size(), trackElements);
        QCOMPARE(int(v.m_trackUnsaved), 1);

        // Save: the code goes to the file the user names, then the new
        // drawing comes in its place.
        const QString programName = FromCp936(v.m_programName);
        PressImport(s, q, {{QStringLiteral("box"), QStringLiteral("保存")},
                              {QStringLiteral("saveFileDialog"), m_files.filePath(QStringLiteral("part1"))},
                              {QStringLiteral("openFileDialog"), m_files.filePath(QStringLiteral("plate2.dxf"))}});
        QTRY_VERIFY2_WITH_TIMEOUT(*q.done == 3 && !v.ImportBusy() && v.m_drawing.m_arrElements.size() == 6,
                     qPrintable(q.unexpected->join('|')), 60000);
        QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        // The save dialog offers the drawing's name for the program.
        QCOMPARE(q.offered->size(), 2);
        QCOMPARE(q.offered->front(), programName);
        QVERIFY(fs::exists(Files() / "part1.3B"));
        QVERIFY(ReadAll(Files() / "part1.3B").ends_with("DD\r\n"));
        QVERIFY(v.m_trackA.m_arrElements.empty());
        QCOMPARE(int(v.m_trackUnsaved), 0);

        // Don't save: the new track goes unsaved, the drawing is replaced.
        q = AnswerQueue();
        ProgramOutline(s);
        if (QTest::currentTestFailed()) return;
        PressImport(s, q, {{QStringLiteral("box"), QStringLiteral("不保存")},
                              {QStringLiteral("openFileDialog"), m_files.filePath(QStringLiteral("plate.dxf"))}});
        QTRY_VERIFY_WITH_TIMEOUT(*q.done == 2 && !v.ImportBusy() && v.m_drawing.m_arrElements.size() == 5, 60000);
        QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        QVERIFY(v.m_trackA.m_arrElements.empty());
        QVERIFY(v.m_trackA.m_strText.empty());
        std::error_code ec;
        int files = 0;
        for (const auto& e : fs::directory_iterator(Files(), ec)) files += e.path().extension() == ".3B";
        QCOMPARE(files, 1);
        QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('|')));
    }

    // "载入轨迹", "读取图形列表区程序文件" and "CAD 交 互" over a generated
    // track that is not saved: the same question names each. 取消 keeps
    // the job; 保存 writes the code first, and a save left without a name
    // keeps the job too; 不保存 lets it go.
    void otherWaysInAskBeforeAnUnsavedTrackGoes_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("saveNamed");
        const struct {
            int way;
            const char* name;
        } ways[] = {{kOpenTrack, "载入轨迹"},
                    {kListProgram, "读取图形列表区程序文件"},
                    {kCadExchange, "CAD"},
                    {kListTrack, "载入轨迹 from the list"}};
        for (const auto& w : ways) {
            const QByteArray name(w.name);
            QTest::newRow(name + " 取消") << w.way << QStringLiteral("取消") << false;
            QTest::newRow(name + " 保存") << w.way << QStringLiteral("保存") << true;
            QTest::newRow(name + " 保存, no name") << w.way << QStringLiteral("保存") << false;
            QTest::newRow(name + " 不保存") << w.way << QStringLiteral("不保存") << false;
        }
    }

    void otherWaysInAskBeforeAnUnsavedTrackGoes() {
        QFETCH(int, way);
        QFETCH(QString, reply);
        QFETCH(bool, saveNamed);
        static int run = 0;
        const QString saveAs = QStringLiteral("saved%1").arg(++run);
        Station s;
        QVERIFY(s.Start());
        CTrackView& v = s.View();
        if (way == kCadExchange) {
            // The plug-in leaves a drawing (after the start, which clears the
            // private folder's file); with nothing unsaved the station takes
            // it at once. The exchange file stays for "CAD 交 互".
            std::ofstream(PrivateTempFolder() / "exh.tlexh", std::ios::binary)
                << "\"part.dwg\"\r\n1,0,0,40,0\r\n1,40,0,40,30\r\n";
            QTRY_COMPARE_WITH_TIMEOUT(v.m_trackA.m_strFileName, std::string("CAD\\part.dwg"), 60000);
        }
        ImportAndProgramPlate(s);
        if (QTest::currentTestFailed()) return;
        const std::string code = v.m_trackA.m_strText;
        const std::string plate = v.m_trackA.m_strFileName;
        std::string replaced;
        Prepare(s, way, replaced);
        if (QTest::currentTestFailed()) return;

        const bool save = reply == QStringLiteral("保存");
        std::vector<Answer> answers{{QStringLiteral("box"), reply}};
        if (save) answers.push_back({QStringLiteral("saveFileDialog"), saveNamed ? m_files.filePath(saveAs) : QString()});
        const bool goes = reply == QStringLiteral("不保存") || saveNamed;
        // The way's own window (the open dialog) comes only when the job may go.
        const int windows = static_cast<int>(answers.size()) + (goes && way == kOpenTrack ? 1 : 0);
        AnswerQueue q;
        Take(s, way, q, answers);
        if (goes) {
            QTRY_VERIFY2_WITH_TIMEOUT(*q.done == windows && !v.ImportBusy() && v.m_trackA.m_strFileName == replaced,
                                      qPrintable(q.unexpected->join('|') + QLatin1Char('|') + FromCp936(v.m_trackA.m_strFileName)), 60000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(*q.done, windows, 60000);
            QTest::qWait(200);
        }
        QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        QCOMPARE(q.boxTitles->size(), 1);
        QCOMPARE(q.boxTitles->front(), QStringLiteral("注意"));
        const QString name = way == kOpenTrack || way == kListTrack ? QStringLiteral("载入轨迹")
                             : way == kListProgram ? QStringLiteral("读取图形列表区程序文件")
                                                   : QStringLiteral("读取CAD交互数据");
        QCOMPARE(q.boxTexts->front(), QStringLiteral("生成的轨迹代码还没有存盘，") + name + QStringLiteral("前要保存吗？"));
        QCOMPARE(fs::exists(Files() / (saveAs.toStdString() + ".3B")), saveNamed);
        if (saveNamed) QVERIFY(ReadAll(Files() / (saveAs.toStdString() + ".3B")).ends_with("DD\r\n"));
        if (goes) {
            QCOMPARE(int(v.m_trackUnsaved), 0);
        } else {
            // Nothing of the job changed, and it is still unsaved.
            QVERIFY(!v.ImportBusy());
            QCOMPARE(v.m_trackA.m_strFileName, plate);
            QCOMPARE(v.m_drawing.m_arrElements.size(), size_t{5});
            QVERIFY(v.m_trackA.m_strText == code);
            QCOMPARE(int(v.m_trackUnsaved), 1);
        }
        fs::remove(PrivateTempFolder() / "exh.tlexh");
        QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('|')));
    }

    // "插入或取消参数段" of the modify button's menu: the track element under
    // the pointer shows its tooltip, and a click asks for the parameters in
    // the track-parameter dialog before the segment goes in.
    void parameterSegmentAsksForItsParameters() {
        Station s;
        ProgramPlate(s);
        if (QTest::currentTestFailed()) return;
        CMainDlg& dlg = s.Dlg();
        CTrackView& v = s.View();
        const auto records = [&] {
            return std::count_if(v.m_trackA.m_arrElements.begin(), v.m_trackA.m_arrElements.end(),
                                 [](const PathElement& e) { return e.kind == kKindParameters; });
        };
        const auto before = records();

        // The right click as the window system delivers it on Linux.
        ChooseMenuItem(QStringLiteral("插入或取消参数段"));
        QWidget* modify = dlg.m_trackProgPanel->Control(IDC_MODIFY);
        QContextMenuEvent request(QContextMenuEvent::Mouse, modify->rect().center(),
                                  modify->mapToGlobal(modify->rect().center()));
        QTest::mousePress(modify, Qt::RightButton, {}, modify->rect().center());
        QApplication::sendEvent(modify, &request);
        QTRY_COMPARE_WITH_TIMEOUT(int(v.m_trackEditCmd), 6, 60000);
        QVERIFY(s.Activate());
        QWidget& canvas = *dlg.m_canvas;
        Mouse(canvas, QEvent::MouseMove, s.At(30, 1));
        Mouse(canvas, QEvent::MouseMove, s.At(30, 0));
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible() && !QToolTip::text().isEmpty(), 60000);
        bool asked = false;
        PressOk([&](QDialog&) { asked = true; });
        Click(canvas, s.At(30, 0));
        QVERIFY(asked);
        QCOMPARE(records(), before + 1);
        QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('|')));
    }

    // "保存轨迹" and "代码存盘" over files that are there: a file the group
    // may read keeps its mode, a write-protected one is refused with a
    // message that names it and stays as it was. (The tests run as root,
    // whom access() lets write anything: the owner's write bit decides.)
    void trackAndCodeSavesKeepTheModeAndRefuseAReadOnlyFile() {
        Station s;
        ProgramPlate(s);
        if (QTest::currentTestFailed()) return;
        CTrackProgPanel& panel = *s.Dlg().m_trackProgPanel;
        QStringList questions;
        // "文件名已经存在…按“否”将覆盖原文件": the old file is to be replaced.
        s.Dlg().m_questionHook = [&](const QString& t, const QString&) {
            questions << t;
            return false;
        };
        const fs::path folder = Files() / "modes";
        fs::create_directories(folder);
        struct Case {
            int button;
            const char* name;
            mode_t mode;
            const char* failure;
        } cases[] = {
            {IDC_SAVE_TRACK, "group.QTK", 0640, nullptr},
            {IDC_SAVE_TRACK, "locked.QTK", 0444, "轨迹文件保存失败"},
            {IDC_SAVE_CODE, "group.3B", 0640, nullptr},
            {IDC_SAVE_CODE, "locked.3B", 0444, "代码文件保存失败"},
        };
        for (const Case& c : cases) {
            const fs::path file = folder / c.name;
            std::ofstream(file, std::ios::binary) << "old";
            QCOMPARE(::chmod(file.c_str(), c.mode), 0);
            s.messages.clear();
            AnswerQueue q = AnswerInTurn({{QStringLiteral("saveFileDialog"), QString::fromStdString(file.string())}});
            QTest::mouseClick(panel.Control(c.button), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(*q.done, 1, 60000);
            QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
            struct stat st {};
            if (!c.failure) {
                QTRY_VERIFY_WITH_TIMEOUT(ReadAll(file) != "old", 60000);
                QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('|')));
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(s.messages.size(), 1, 60000);
                QVERIFY2(s.messages[0].startsWith(QString::fromUtf8(c.failure)), qPrintable(s.messages[0]));
                QVERIFY2(s.messages[0].contains(QString::fromStdString(file.string())), qPrintable(s.messages[0]));
                QVERIFY2(s.messages[0].contains(QStringLiteral("只读")), qPrintable(s.messages[0]));
                QCOMPARE(ReadAll(file), std::string("old"));
            }
            QCOMPARE(::stat(file.c_str(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), int(c.mode));
            // Nothing but the files is left behind.
            for (const auto& e : fs::directory_iterator(folder))
                QVERIFY2(e.path().filename().string().find(".tmp") == std::string::npos, e.path().c_str());
            QVERIFY(s.Activate());
        }
    }
};

QTEST_MAIN(ImportOverUnsavedTest)
#include "main_dlg_import_uitest.moc"
