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
#include <memory>
#include <vector>

#include "app/main_dlg.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"

using namespace sparvik;
using namespace sparvik::road;
namespace fs = std::filesystem;

namespace {

// One modal window and its answer: a message box by the text of the button
// pressed, a file dialog ("openFileDialog", "saveFileDialog") by the name
// typed into it.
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
        QTRY_VERIFY(!v.m_trackA.m_strText.empty());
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
        CMainDlg& dlg = s.Dlg();
        CTrackView& v = s.View();
        dlg.m_modeSelector->SelectMode({}, 3);
        QTRY_VERIFY(dlg.m_trackProgPanel->isVisible());
        {
            AnswerQueue q;
            PressImport(s, q, {{QStringLiteral("openFileDialog"), m_files.filePath(QStringLiteral("plate.dxf"))}});
            QTRY_VERIFY(*q.done == 1 && !v.ImportBusy() && v.m_drawing.m_arrElements.size() == 5);
            QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        }
        ProgramOutline(s);
    }

private slots:
    void initTestCase() {
        Station::Environment(m_home, m_runtime);
        WriteDxf(Files() / "plate.dxf", Rectangle(0, 0, 60, 40), {{30, 20, 8}});
        WriteDxf(Files() / "plate2.dxf", Rectangle(0, 0, 60, 40), {{20, 20, 5}, {45, 20, 5}});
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
        QTRY_VERIFY2(*q.done == 3 && !v.ImportBusy() && v.m_drawing.m_arrElements.size() == 6,
                     qPrintable(q.unexpected->join('|')));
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
        QTRY_VERIFY(*q.done == 2 && !v.ImportBusy() && v.m_drawing.m_arrElements.size() == 5);
        QVERIFY2(q.unexpected->isEmpty(), qPrintable(q.unexpected->join('|')));
        QVERIFY(v.m_trackA.m_arrElements.empty());
        QVERIFY(v.m_trackA.m_strText.empty());
        std::error_code ec;
        int files = 0;
        for (const auto& e : fs::directory_iterator(Files(), ec)) files += e.path().extension() == ".3B";
        QCOMPARE(files, 1);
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
        QTRY_COMPARE(int(v.m_trackEditCmd), 6);
        QVERIFY(s.Activate());
        QWidget& canvas = *dlg.m_canvas;
        Mouse(canvas, QEvent::MouseMove, s.At(30, 1));
        Mouse(canvas, QEvent::MouseMove, s.At(30, 0));
        QTRY_VERIFY(QToolTip::isVisible() && !QToolTip::text().isEmpty());
        bool asked = false;
        PressOk([&](QDialog&) { asked = true; });
        Click(canvas, s.At(30, 0));
        QVERIFY(asked);
        QCOMPARE(records(), before + 1);
        QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('|')));
    }
};

QTEST_MAIN(ImportOverUnsavedTest)
#include "main_dlg_import_uitest.moc"
