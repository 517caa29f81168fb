// What a right click or a click in the file list leads to in the main
// window: the track-edit menu's uncut width of automatic threading, the
// program side panel's buttons (which carry no menu), and the question
// before another file replaces unsaved edits in the code box. Each station
// starts from an empty program folder with the simulated controller.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "config/system_info.h"
#include "control/ui/program_panel.h"
#include "core/tests/nc_test_elements.h"
#include "platform/codepage.h"
#include "view/track_view.h"
#include "view/ui/track_prog_panel.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"
#include "widgets/value_input_dlg.h"

using namespace sparvik;
using namespace sparvik::road;
namespace fs = std::filesystem;

namespace {

// Runs act on the modal window the next command opens once it is there
// (polled, so that it may open inside a posted command).
void WhenModalOpens(std::function<void(QWidget&)> act) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        poll->stop();
        poll->deleteLater();
        act(*w);
    });
    poll->start();
}

// Answers the code box's question with the button of that text.
void AnswerUnsavedQuestion(const QString& button, QString* asked) {
    WhenModalOpens([button, asked](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        QVERIFY(box);
        if (asked) *asked = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no button ") + button));
    });
}

// The texts of the popup menu open now (none when no menu is open).
QStringList OpenMenuItems() {
    QStringList items;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* a : menu->actions()) items << a->text();
    return items;
}

void CloseOpenMenu() {
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
}

}  // namespace

class MenuPathsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home, m_runtime, m_files;
    std::unique_ptr<Station> m_station;

    Station& S() { return *m_station; }
    fs::path Files() const { return fs::path(m_files.path().toStdString()); }

    // The folder of the test's files, linked and shown in details.
    void ShowFiles() {
        CSystemInfo& system = S().System();
        system.m_arrFolderLinks = {{"jobs", Files().string(), 0}};
        system.m_nFileViewMode = kViewDetails;
        S().Dlg().m_fileList->SetViewMode(kViewDetails);
        S().Dlg().m_folderTree->InitTree();
        S().Dlg().m_folderTree->setCurrentItem(S().Dlg().m_folderTree->LinkItem(0));
        QCOMPARE(S().Dlg().ShownFolder(), Files().string() + "/");
    }

    QRect RowRect(const QString& name) {
        CFileListCtrl& list = *S().Dlg().m_fileList;
        QTreeView* view = list.DetailsView();
        return view->visualRect(view->model()->index(list.Core().RowOf(ToCp936(name)), 0));
    }

    void ClickFile(const QString& name) {
        CFileListCtrl& list = *S().Dlg().m_fileList;
        QTRY_VERIFY_WITH_TIMEOUT(list.Core().RowOf(ToCp936(name)) >= 0, 60000);
        QTest::mouseClick(list.DetailsView()->viewport(), Qt::LeftButton, {}, RowRect(name).center());
    }

private slots:
    void initTestCase() { Station::Environment(m_home, m_runtime); }

    void init() {
        fs::remove(CSystemInfo::MainFilePath());
        fs::remove(CSystemInfo::BackupFilePath());
        m_station = std::make_unique<Station>();
        QVERIFY(S().Start());
    }
    void cleanup() { m_station.reset(); }

    // "修改自动穿丝不切断宽度", the last item of the track-edit button's menu:
    // the width typed moves the joint of each uncut piece.
    void uncutWidthFromTheTrackEditMenu() {
        S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
        CTrackProgPanel* panel = S().Dlg().m_trackProgPanel;
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 60000);
        CTrackView& v = S().View();
        // A cut with a pause, its 0.2 mm uncut piece and the rest.
        v.m_trackA.m_arrElements = {testing::MakeLine(0, 0, 5, 0, kSegPause), testing::MakeLine(5, 0, 5.2, 0, 0, 4),
                                    testing::MakeLine(5.2, 0, 6, 0)};
        QWidget* button = panel->Control(IDC_MODIFY);
        QVERIFY(button && button->isVisible());

        QString caption;
        WhenModalOpens([&caption](QWidget& w) {
            auto* d = qobject_cast<CValueInputDlg*>(&w);
            QVERIFY(d);
            caption = d->windowTitle();
            d->Edit()->setText(QStringLiteral("0.03"));
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text().remove(QLatin1Char(' ')) == QStringLiteral("确定")) QTest::mouseClick(b, Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::RightButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())), 60000);
        QAction* last = menu->actions().back();
        QCOMPARE(last->text(), QStringLiteral("修改自动穿丝不切断宽度"));
        QVERIFY(last->isEnabled());
        menu->setActiveAction(last);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(v.m_trackA.m_arrElements[1].length - 0.03) < 1e-6, 60000);
        QCOMPARE(caption, QStringLiteral("自动穿丝不切断宽度"));
        QVERIFY(std::fabs(v.m_trackA.m_arrElements[0].end.x - 5.17) < 1e-6);
        QVERIFY(S().messages.isEmpty());
    }

    // The program side panel's buttons share ids with the track panel's
    // save and export buttons; a right click on them offers none of those
    // menus, whose commands the program panel would not carry out.
    void programPanelButtonsOfferNoForeignMenu() {
        S().Dlg().m_modeSelector->SelectMode({}, kModeProgramPanel);
        CProgramPanel* panel = S().Dlg().m_programPanel;
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 60000);
        // "割异型" shows and enables all four program buttons.
        QTest::mouseClick(panel->Lamp(789), Qt::LeftButton);
        const QStringList dead = {QStringLiteral("导出为DXF文件"), QStringLiteral("保存暂停计数代码"),
                                  QStringLiteral("保存HL中丝代码"), QStringLiteral("保存去除注解代码"),
                                  QStringLiteral("保存3B带参数代码")};
        for (int id : {1188, 1180, 1189, 1181}) {
            CMenuButton* button = panel->Button(id);
            QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(QString::number(id)));
            QVERIFY(!button->CreateMenu());
            QTest::mouseClick(button, Qt::RightButton);
            const QPoint c = button->rect().center();
            QContextMenuEvent context(QContextMenuEvent::Mouse, c, button->mapToGlobal(c));
            QApplication::sendEvent(button, &context);
            QTest::qWait(50);
            for (const QString& item : OpenMenuItems())
                QVERIFY2(!dead.contains(item), qPrintable(QStringLiteral("%1 offers %2").arg(id).arg(item)));
            CloseOpenMenu();
        }
    }

    // A click or a key move to another file while the code box holds
    // unsaved edits asks first: 取消 keeps the file, its row and the edits,
    // 不保存 shows the other file, 保存 saves the edits first.
    void unsavedEditsAreAskedForBeforeAnotherFile() {
        std::ofstream(Files() / "a.3B", std::ios::binary) << "B1000B0B1000GXL1\r\nDD\r\n";
        std::ofstream(Files() / "b.3B", std::ios::binary) << "B0B2000B2000GYL2\r\nDD\r\n";
        ShowFiles();
        CMainDlg& dlg = S().Dlg();
        CFileListCtrl& list = *dlg.m_fileList;
        ClickFile(QStringLiteral("a.3B"));
        QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("a.3B"));
        const int rowA = list.Core().RowOf("a.3B");
        CEditEx* code = dlg.m_editCode[0];
        code->moveCursor(QTextCursor::End);
        QTest::keyClicks(code, QStringLiteral("N9"));
        QVERIFY(code->document()->isModified());
        const QString edited = code->toPlainText();

        // 取消 on a click, then on a key move: nothing changes.
        for (bool key : {false, true}) {
            QString asked;
            AnswerUnsavedQuestion(QStringLiteral("取消"), &asked);
            if (key)
                QTest::keyClick(list.DetailsView(), Qt::Key_Down);
            else
                ClickFile(QStringLiteral("b.3B"));
            QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 60000);
            QCOMPARE(asked, QStringLiteral("代码窗口中修改的程序还没有存盘，打开其它程序前要保存吗？"));
            QTest::qWait(50);
            QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("a.3B"));
            QCOMPARE(code->toPlainText(), edited);
            QVERIFY(code->document()->isModified());
            QCOMPARE(list.SelectedRow(), rowA);
            QCOMPARE(list.DetailsView()->currentIndex().row(), rowA);
            QVERIFY(list.DetailsView()->selectionModel()->isRowSelected(rowA, QModelIndex()));
        }

        // 保存: the edits go to the file the user names, then b is shown.
        dlg.m_saveFileHook = [this](const QString&, const QString&, int& filter) {
            filter = 0;
            return QString::fromStdString((Files() / "a2.3B").string());
        };
        AnswerUnsavedQuestion(QStringLiteral("保存"), nullptr);
        ClickFile(QStringLiteral("b.3B"));
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_editFileName->text(), QStringLiteral("b.3B"), 60000);
        QVERIFY(ReadAll(Files() / "a2.3B").find("N9") != std::string::npos);
        QVERIFY(code->toPlainText().startsWith(QStringLiteral("B0B2000")));

        // 不保存: the edits go, a is shown as it is on disk.
        QTest::keyClicks(code, QStringLiteral("Z"));
        QVERIFY(code->document()->isModified());
        AnswerUnsavedQuestion(QStringLiteral("不保存"), nullptr);
        ClickFile(QStringLiteral("a.3B"));
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_editFileName->text(), QStringLiteral("a.3B"), 60000);
        QVERIFY(!code->toPlainText().contains(QStringLiteral("Z")));
        QVERIFY(!code->document()->isModified());

        // Without edits a click asks nothing.
        ClickFile(QStringLiteral("b.3B"));
        QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("b.3B"));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }
};

QTEST_MAIN(MenuPathsTest)
#include "menu_paths_uitest.moc"
