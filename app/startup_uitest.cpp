// Start-up with a long program kept in the configuration: a program loaded
// into a device once is stored with the device, so the configuration grows
// by hundreds of megabytes. The window comes up before that program is
// read, shows that it is being read, refuses to start it meanwhile, saves
// it whole, and then shows it as it was.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QListView>
#include <QTreeView>
#include <QTreeWidget>

#include <fstream>
#include <string>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "comm/tile_panel.h"
#include "config/stored_body_reader.h"
#include "config/system_info.h"
#include "control/ui/machine_panel.h"
#include "control/ui/status_strips.h"
#include "platform/paths.h"
#include "widgets/edit_ex.h"

using namespace sparvik;
using namespace sparvik::road;

namespace fs = std::filesystem;

namespace {

constexpr int kLines = 60000;

// Lines and arcs wandering over a plate, as a long CAM program has them.
std::string LongProgram() {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        if (i % 8 == 7) {
            text += "B1000B0B2000GYNR1\r\n";
            continue;
        }
        const int dx = (i * 37) % 900 + 50, dy = (i * 91) % 900 + 50;
        text += "B" + std::to_string(dx) + "B" + std::to_string(dy) + "B" + std::to_string(std::max(dx, dy)) +
                (dx >= dy ? "GXL" : "GYL") + std::to_string(i % 4 + 1) + "\r\n";
    }
    text += "DD\r\n";
    return text;
}

// What a device's program is, for comparing across a restart.
struct Kept {
    std::string text;
    size_t elements = 0, lines = 0;
    int32_t lineCount = -1;
    static Kept Of(const CEntityData& set) {
        return {set.m_strText.Get(), set.m_arrElements.size(), set.m_arrLines.size(), set.m_nLineCount};
    }
};

}  // namespace

class StartupUiTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime;

private slots:
    void initTestCase() { Station::Environment(m_home, m_runtime); }

    // 加载程序 of a long program into a programming controller, exit (the
    // station saves it with the device), start again: the window is up and
    // answers before the program is read; the tile, the code boxes and the
    // strip's counter say so; 执行 is refused with the reason; a save
    // meanwhile writes the program whole; then the program arrives as it was.
    void aLongDeviceProgramIsReadAfterTheWindowIsUp() {
        Kept top, bottom;
        {
            Station s;
            QVERIFY(s.Start());
            CMainDlg& dlg = s.Dlg();
            CDeviceInfo& device = *s.System().GetDevice(0, 0);
            // A programming controller at address 1 behind the simulated one.
            bool seen = false;
            ChooseMenuItem(QStringLiteral("设置设备参数..."));
            AnswerDeviceDialog(kTransferControllerB, true, [&](QDialog&) { seen = true; });
            RightClickWindow(dlg, QPoint(dlg.width() / 2, 12));
            QTRY_VERIFY_WITH_TIMEOUT(seen && !QApplication::activeModalWidget() && device.m_nAddress == 1 &&
                                         device.m_nTransferMode == kTransferControllerB, 60000);
            // The program in the station's own folder ("我的程序"), chosen in the list.
            std::ofstream(ProgramFolder() / "long.3B", std::ios::binary) << LongProgram();
            CFolderTree& tree = *dlg.m_folderTree;
            QTreeWidgetItem* link = tree.LinkItem(0);
            QVERIFY(link);
            tree.scrollToItem(link);
            QApplication::processEvents();
            QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(link).center());
            CFileListCtrl& list = *dlg.m_fileList;
            QTRY_VERIFY_WITH_TIMEOUT(list.Core().RowOf("long.3B") >= 0, 60000);
            // A click on its row, in the view the list shows.
            QAbstractItemView* view = list.ViewMode() == kViewDetails
                                          ? static_cast<QAbstractItemView*>(list.DetailsView())
                                          : static_cast<QAbstractItemView*>(list.IconView());
            const QRect r = view->visualRect(view->model()->index(list.Core().RowOf("long.3B"), 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            QCOMPARE(dlg.m_editFileName->text(), QStringLiteral("long.3B"));
            dlg.m_modeSelector->SelectMode({}, kModeMachinePanel);
            CMachinePanel& machine = *dlg.m_machinePanel;
            QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
            ClickPanel(machine, 1147);  // 加载程序
            // The device confirmed: the program is its current one.
            QTRY_VERIFY_WITH_TIMEOUT(device.m_taskTop.m_arrElements.size() >= size_t(kLines), 120000);
            QTRY_VERIFY_WITH_TIMEOUT(dlg.Tiles()->Tile(0, 0)->m_nTransferState == 255, 60000);
            QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('|')));
            top = Kept::Of(device.m_taskTop);
            bottom = Kept::Of(device.m_taskBottom);
            QVERIFY(top.text.find("B1000B0B2000GYNR1") != std::string::npos);
            QCOMPARE(top.lineCount, int32_t(top.lines));
            // "退出": the station saves the configuration with the program in it.
            dlg.OnExit();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
        }
        const auto size = fs::file_size(CSystemInfo::MainFilePath());
        QVERIFY2(size > 2 * CSystemInfo::kDeferBodyBytes, qPrintable(QString::number(size)));

        Station s;
        // The program stays unread until the window has been looked at.
        s.beforeInit = [](CMainDlg& dlg) { dlg.ProgramReader().Hold(); };
        QVERIFY(s.Start());
        CMainDlg& dlg = s.Dlg();
        CDeviceInfo& device = *s.System().GetDevice(0, 0);
        QVERIFY(dlg.isVisible());
        QVERIFY(device.m_taskTop.BodyPending());
        QVERIFY(device.m_taskTop.m_arrElements.empty());
        // The window answers: the loop turns and the pages change.
        dlg.m_modeSelector->SelectMode({}, kModeMachinePanel);
        CMachinePanel& machine = *dlg.m_machinePanel;
        QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        // The boxes of the device's program say why they are empty; the
        // strip's counter already knows how many lines there are.
        QCOMPARE(dlg.m_editCode[3]->placeholderText(), QStringLiteral("正在读取程序…"));
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_statusBar->Caption(1130).section(QLatin1Char('/'), 1),
                                  QString::number(top.lineCount), 60000);
        // Starting is refused with the reason, not run on an empty program.
        ClickPanel(machine, 1135);  // 执行
        QTRY_COMPARE_WITH_TIMEOUT(s.messages, QStringList{QStringLiteral("设备程序正在读取，请稍候再执行。")}, 60000);
        s.messages.clear();
        QVERIFY(device.m_taskTop.BodyPending());

        // A save meanwhile (timer 1's) writes the program whole.
        dlg.SaveConfigurationInBackground();
        s.System().WaitForBackgroundSave();
        QCoreApplication::processEvents();
        {
            CSystemInfo saved;
            saved.m_nDeferBodyBytes = SIZE_MAX;
            QCOMPARE(saved.Load(), 1);
            const CDeviceInfo& d = *saved.GetDevice(0, 0);
            QCOMPARE(d.m_taskTop.m_strText.Get(), top.text);
            QCOMPARE(d.m_taskTop.m_arrElements.size(), top.elements);
            QCOMPARE(d.m_taskBottom.m_arrElements.size(), bottom.elements);
            QCOMPARE(d.m_taskTop.m_arrLines.size(), top.lines);
        }
        // The backup is the file as it was read.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(CSystemInfo::BackupFilePath()) &&
                                     fs::file_size(CSystemInfo::BackupFilePath()) == size, 60000);
        QVERIFY(CheckConfigSum(CSystemInfo::BackupFilePath()));

        // Let it be read: the program arrives as it was kept.
        dlg.ProgramReader().Release();
        QTRY_VERIFY_WITH_TIMEOUT(!CMainDlg::DeviceProgramPending(device), 60000);
        QCOMPARE(device.m_taskTop.m_strText.Get(), top.text);
        QCOMPARE(device.m_taskTop.m_arrElements.size(), top.elements);
        QCOMPARE(device.m_taskTop.m_arrLines.size(), top.lines);
        QCOMPARE(device.m_taskTop.m_nLineCount, top.lineCount);
        QCOMPARE(device.m_taskBottom.m_strText.Get(), bottom.text);
        QCOMPARE(device.m_taskBottom.m_arrElements.size(), bottom.elements);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.m_editCode[3]->TextPending() && dlg.m_editCode[3]->toPlainText().size() > 1000, 60000);
        QVERIFY(dlg.m_editCode[3]->placeholderText().isEmpty());
        QCOMPARE(dlg.m_statusBar->Caption(1130).section(QLatin1Char('/'), 1), QString::number(top.lineCount));
        QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('|')));
    }
};

QTEST_MAIN(StartupUiTest)
#include "startup_uitest.moc"
