// The main window's commands as the user gives them: device settings over
// the link, adding a device, file commands through the clipboard, saving
// the code box, the coordinate readouts and drives that come and go.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QContextMenuEvent>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFile>
#include <sys/stat.h>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "app/coordinate_readouts.h"
#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/device_commands.h"
#include "app/main_dlg.h"
#include "control/ui/hf_param_panel.h"
#include "control/ui/machine_panel.h"
#include "app/main_link.h"
#include "comm/ui/device_panel.h"
#include "app/main_menu_model.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/volume_monitor.h"
#include "config/system_info.h"
#include "config/ui/device_param_dlg.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "view/track_view.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {
// The line ends are CR LF. Write and Read open files in binary mode, so these bytes reach the disk
// unchanged and the tests can compare a copied or refused file with this text byte for byte.
const char* const k3B = "B1000B0B1000GXL1\r\nB0B1000B1000GYL2\r\n";
// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is on disk before the next line of a test looks at it.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected text fails instead of throwing.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tells whether a message with this code waits in the given queue. Tests that run with the link up
// ask it for both the device's own queue and g_wireQueue, since a message may have left the first
// for the second by the time they look.
bool Queued(const std::vector<CMessageItem>& q, uint8_t code) {
    for (const CMessageItem& it : q)
        if (it.m_nCode == code) return true;
    return false;
}

// The machine panel's side as the tests see it.
struct FakeMachinePort : IMachinePanelPort {
    // Stands in for the real port. The next indicator comes from NextIndicator, the current value
    // and the clicked group, so the production rule is what gets tested; the dialog is only
    // counted, because a real one would block the test.
    uint8_t indicator = 0;
    int dialogs = 0;
    void SetIndicator(int k) override { indicator = NextIndicator(indicator, k); }
    void RunGratingOpsDialog() override { ++dialogs; }
};
}  // namespace

// Drives a real main window by messages and simulated input, then checks files, settings and
// widgets. Qt Test runs init before and cleanup after every test slot, so each test gets its own
// application object, settings and window over two freshly filled folders. Message boxes and
// questions go to hooks that record their text, which lets a test read what the user would have
// seen. Modal dialogs and menus are answered by zero timers armed beforehand, because the call
// that opens them does not return until they close.
class MainCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;
    // The window is built with references to the application object and the settings, so it is
    // declared after them and is destroyed first.
    std::unique_ptr<CMainApp> m_app;
    std::unique_ptr<CSystemInfo> m_system;
    std::unique_ptr<CMainDlg> m_dlg;
    QStringList m_messages;
    QStringList m_questions;
    // The reply given to the next question. The hook reads it when the question comes, so a test
    // can change it between two commands; init sets it back to yes.
    bool m_answer = true;

    fs::path Progs() const { return fs::path(m_files.path().toStdString()) / "progs"; }
    fs::path Other() const { return fs::path(m_files.path().toStdString()) / "other"; }
    // Delivers a menu command to the window by its number. Tests check files and settings on the
    // line after the call, so they rely on the handler having run when this returns.
    void Command(int id) { SendAppMessage(m_dlg.get(), WM_COMMAND, static_cast<uintptr_t>(id)); }

private slots:
    // Runs once, before the first CMainApp exists. The home and runtime folders point to temporary
    // ones, so settings and the single-instance name do not meet those of a copy the user runs.
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    void init() {
        // The temporary folder lasts for the whole run, so what the previous test left in it is
        // removed here. Every test then begins with just a.3B and iso.NC in progs and an empty
        // other.
        for (const auto& e : fs::directory_iterator(m_files.path().toStdString())) fs::remove_all(e.path());
        fs::create_directories(Progs());
        fs::create_directories(Other());
        Write(Progs() / "a.3B", k3B);
        Write(Progs() / "iso.NC", "G01 X1\r\n");
        // cleanup leaves this at 1, so it has to go back to 0 before another window is built.
        g_closing = 0;
        m_messages.clear();
        m_questions.clear();
        m_answer = true;
        m_app = std::make_unique<CMainApp>();
        // With 0 the wait loop in InitInstance ends on its first check and HideSplash does not
        // sleep, so no test pays for the splash time.
        m_app->m_nSplashMs = 0;
        m_app->m_bWantVoice = false;
        // The single argument does not end in " 1", so this is a normal start: m_bQuietStart stays
        // 0, the splash is made and an old exchange file is removed.
        QVERIFY(m_app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
        m_system = std::make_unique<CSystemInfo>();
        m_dlg = std::make_unique<CMainDlg>(*m_app, *m_system);
        // Both hooks are set before OnInitDialog, so a message raised during start-up is recorded
        // as well. Title and text are joined by a colon, which is why expected messages begin with
        // a title such as "出错:".
        m_dlg->m_messageBoxHook = [this](const QString& t, const QString& title) { m_messages << title + ":" + t; };
        m_dlg->m_questionHook = [this](const QString& t, const QString&) {
            m_questions << t;
            return m_answer;
        };
        QVERIFY(m_dlg->OnInitDialog());
        // The links are put in after OnInitDialog, and InitTree then builds the tree from them.
        // From here on LinkItem(0) is progs and LinkItem(1) is other; the tests select folders by
        // these indexes.
        m_system->m_arrFolderLinks = {{"progs", Progs().string(), 0}, {"other", Other().string(), 0}};
        m_system->m_nFileViewMode = kViewDetails;
        m_dlg->m_fileList->SetViewMode(kViewDetails);
        m_dlg->m_folderTree->InitTree();
        m_dlg->m_folderTree->setCurrentItem(m_dlg->m_folderTree->LinkItem(0));
        // Selecting the link must already have changed the shown folder, since paste commands
        // write there. ShownFolder ends in a slash while the stored link does not.
        QCOMPARE(m_dlg->ShownFolder(), Progs().string() + "/");
    }

    // Qt Test calls this after a failed test too. The window goes before the settings and the
    // application object it refers to, and the clipboard is emptied because it belongs to the
    // whole process and would carry files into the next test.
    void cleanup() {
        g_closing = 1;
        m_dlg.reset();
        m_system.reset();
        m_app.reset();
        QGuiApplication::clipboard()->clear();
    }

    // The device dialog opens for the current device on its stored settings
    // whatever its link. A device the controller reaches is asked for its
    // machine parameters (167); the dialog says it waits and shows them when
    // they come. OK sends the settings (158 now, 104 queued) to it.
    void deviceSettingsOpenForEveryDevice() {
        CSystemInfo& sys = *m_system;
        CDeviceInfo& d = *sys.m_arrLayouts[0]->m_arrDevices[0];
        d.m_nTransferMode = kTransferControllerB;
        m_dlg->m_modeSelector->m_nLayout = 0;
        m_dlg->m_modeSelector->m_nDevice = 0;
        int opened = 0;
        QString note;
        auto answer = [&](const char* button, std::function<void(CDeviceParamDlg&)> look = {}) {
            // The command that opens the dialog returns only when the dialog closes, so the click
            // is armed first and fires inside the dialog's own event loop. The button name and the
            // extra check are captured by value because the call to answer has ended by then.
            QTimer::singleShot(0, [&, button, look] {
                auto* s = qobject_cast<CDeviceParamDlg*>(QApplication::activeModalWidget());
                QVERIFY(s);
                ++opened;
                auto* label = s->findChild<QLabel*>(QStringLiteral("machineParamNote"));
                // Read before the extra check runs, so it keeps the waiting text even when that
                // check makes the parameters arrive and the label disappear. A hidden label counts
                // as no note.
                note = label && label->isVisible() ? label->text() : QString();
                if (look) look(*s);
                QTest::mouseClick(s->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
            });
        };
        // Link down, device offline: the dialog still opens; nothing is asked.
        m_dlg->m_bLinkUp = 0;
        answer("IDCANCEL");
        SendAppMessage(m_dlg.get(), WM_CONTROL_CLICK, ID_BTN_DEVICE_PARAMS);
        QCOMPARE(opened, 1);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
        QVERIFY(note.isEmpty());
        // Without a link a request could not be answered, so none may be left in either queue to
        // go out later.
        QVERIFY(d.m_queue.empty() && !Queued(sys.g_wireQueue, 167));

        // A second device that answers, the current one: 167 goes out and
        // the dialog waits; the parameters arrive (1053) and show.
        sys.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
        // The layout holds its devices by pointer, so this reference and d above stay valid when
        // the vector grows.
        CDeviceInfo& other = *sys.m_arrLayouts[0]->m_arrDevices[1];
        other.m_strName = "EDM2";
        other.m_nAddress = 7;
        other.m_bOffline = 0;
        other.m_nTransferMode = kTransferControllerB;
        m_dlg->m_modeSelector->m_nDevice = 1;
        // The link comes up over the simulated device while events are processed. The wait ends as
        // soon as it is up; the minute is only the upper limit for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->LinkUp(), 60000);
        // Drops what was queued before the dialog opens, so that a 167, 158 or 104 found later
        // comes from the dialog.
        other.m_queue.clear();
        bool shown = false;
        answer("IDOK", [&](CDeviceParamDlg& s) {
            QCOMPARE(s.m_device.m_strName, std::string("EDM2"));
            QVERIFY(Queued(other.m_queue, 167) || Queued(sys.g_wireQueue, 167));
            // Plays the controller's answer by hand: the value goes into the device, then message
            // 1053 with the pair (0, 1), layout 0 and device 1, tells the window whose parameters
            // came.
            other.m_nIdleSpeedXY = 1234;
            // A poll that has not been sent is placed in the queue on purpose. OK has to drop it,
            // which the check for 119 further down confirms.
            CMessageItem poll;
            poll.m_nCode = 119;
            poll.m_nLayout = 0;
            poll.m_nDevice = 1;
            other.m_queue.push_back(poll);
            AppMessageEvent reply(WM_COMMAND, 1053, 0, std::pair<int, int>(0, 1));
            QCoreApplication::sendEvent(m_dlg.get(), &reply);
            // Taken while the dialog is open, because the click that follows closes it. The dialog
            // works on its own m_device, so the new speed showing there proves that the message
            // was passed on to it.
            shown = s.m_device.m_nIdleSpeedXY == 1234 &&
                    !s.findChild<QLabel*>(QStringLiteral("machineParamNote"))->isVisible();
        });
        // The first opening came from the button, this one from the menu command; both have to
        // lead to the same dialog.
        Command(ID_DEVICE_SETTINGS);
        QCOMPARE(opened, 2);
        QVERIFY(note.contains(QStringLiteral("正在读取")));
        QVERIFY(shown);
        QCOMPARE(other.m_nIdleSpeedXY, 1234);
        // The unsent poll is gone; 158 goes now, 104 waits.
        QVERIFY(!Queued(other.m_queue, 119));
        QVERIFY(Queued(other.m_queue, 158) || Queued(sys.g_wireQueue, 158));
        QVERIFY(Queued(other.m_queue, 104));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
        // A 1053 with no dialog open opens none.
        AppMessageEvent late(WM_COMMAND, 1053, 0, std::pair<int, int>(0, 1));
        QCoreApplication::sendEvent(m_dlg.get(), &late);
        QCOMPARE(opened, 2);
        m_dlg->m_modeSelector->m_nDevice = 0;
    }

    // The button and the menu command add a tile of the template's size in
    // free space of the layout area, over no other tile.
    void addDeviceStepsPastTakenTiles() {
        auto& devs = m_system->m_arrLayouts[0]->m_arrDevices;
        devs[0]->m_rcPanel = {60, 70, 140, 110};
        const DeviceRect t = devs[0]->m_rcPanel;
        // Makes device 0 of layout 0 the selected one, whose tile the new tiles take their size
        // from.
        m_system->m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
        SendAppMessage(m_dlg.get(), WM_CONTROL_CLICK, ID_BTN_ADD_DEVICE);
        Command(ID_ADD_DEVICE);
        QCOMPARE(devs.size(), size_t(3));
        const Rect area = TileArea(m_dlg->Layout().layoutArea, m_dlg->Layout().layoutBar);
        // Two tiles are apart when one ends at or before the start of the other in either
        // direction. Touching edges count as apart: a right edge of 140 beside a left edge of 140
        // passes.
        const auto apart = [](const DeviceRect& a, const DeviceRect& b) {
            return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        };
        // Starts at 1 because tile 0 is the template placed by the test. The added tiles must keep
        // 4 pixels from each side of the area.
        for (size_t i = 1; i < 3; ++i) {
            const DeviceRect& r = devs[i]->m_rcPanel;
            QCOMPARE(r.right - r.left, t.right - t.left);
            QCOMPARE(r.bottom - r.top, t.bottom - t.top);
            QVERIFY(r.left >= area.left + 4 && r.top >= area.top + 4 && r.right <= area.right - 4 &&
                    r.bottom <= area.bottom - 4);
            // Looking only at lower indexes covers each pair once: 1 with 0, then 2 with 0 and 2
            // with 1.
            for (size_t j = 0; j < i; ++j) QVERIFY(apart(r, devs[j]->m_rcPanel));
        }
        // Device names are kept as code page 936 bytes, so the expected text is converted before
        // the comparison.
        QCOMPARE(devs[2]->m_strName, Cp936(u8"新设备"));
    }

    // The context menu's "模式切换" leads into the edit mode of the tiles:
    // the tiles and the layout bar come up over the views, a click makes a
    // tile current, devices and layouts are added and removed, and back in
    // work mode the tiles go and the configuration file holds the edit.
    void editModeThroughTheMenuAddsRemovesAndKeeps() {
        // Opens the context menu and picks the entry at the end of the path. For {"模式切换", "编辑模式"}
        // the first text finds an entry with a submenu and the search moves into it; the second
        // finds the action to trigger. A missing or disabled entry fails with its text.
        const auto choose = [this](const QStringList& path) {
            QTimer::singleShot(0, [path] {
                QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                QAction* found = nullptr;
                for (const QString& text : path) {
                    found = nullptr;
                    for (QAction* a : menu->actions())
                        if (a->text() == text) found = a;
                    QVERIFY2(found && found->isEnabled(), qPrintable(text));
                    if (found->menu()) menu = found->menu();
                }
                QApplication::activePopupWidget()->close();
                found->trigger();
            });
            const QPoint at(m_dlg->width() / 2, 12);
            QContextMenuEvent e(QContextMenuEvent::Mouse, at, m_dlg->mapToGlobal(at));
            QApplication::sendEvent(m_dlg.get(), &e);
            // The chosen command is posted to the window.
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 60000);
            // The popup is gone once the action has been triggered, but the posted command still
            // needs a turn of the event loop. Without this wait the caller would check too early.
            QTest::qWait(100);
        };
        m_dlg->resize(1600, 1000);
        QTest::qWait(50);
        auto& layouts = m_system->m_arrLayouts;
        // Refers to the device list inside the first layout. Layouts are held by pointer, so it
        // stays valid when a second one is added below.
        auto& devs = layouts[0]->m_arrDevices;
        QCOMPARE(devs.size(), size_t(1));
        QVERIFY(!devs[0]->m_pPanel->isVisible());
        choose({QStringLiteral("模式切换"), QStringLiteral("编辑模式")});
        QCOMPARE(int(m_system->m_bLayoutEditMode), 1);
        QVERIFY(devs[0]->m_pPanel->isVisible());
        QVERIFY(m_dlg->m_layoutBar->isVisible());
        choose({QStringLiteral("添加设备")});
        choose({QStringLiteral("添加设备")});
        QCOMPARE(devs.size(), size_t(3));
        QVERIFY(devs[2]->m_pPanel && devs[2]->m_pPanel->isVisible());
        // A click on a tile makes its device the current one.
        QTest::mouseClick(devs[1]->m_pPanel, Qt::LeftButton, {}, QPoint(10, 10));
        // The click replaces the selection instead of adding to it: the only pair left is layout
        // 0, device 1, and the mode selector follows.
        QCOMPARE(m_system->m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        QCOMPARE(m_dlg->m_modeSelector->m_nDevice, 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->findChild<QWidget*>(QStringLiteral("tileTracker")), 60000);
        choose({QStringLiteral("删除设备")});
        QCOMPARE(devs.size(), size_t(2));
        // The tracker belongs to the selected tile and has to go when that device is deleted.
        QVERIFY(!m_dlg->findChild<QWidget*>(QStringLiteral("tileTracker")));
        choose({QStringLiteral("增加布局")});
        QCOMPARE(layouts.size(), size_t(2));
        choose({QStringLiteral("模式切换"), QStringLiteral("工作模式")});
        QCOMPARE(int(m_system->m_bLayoutEditMode), 0);
        QVERIFY(!m_dlg->m_layoutBar->isVisible());
        // A device may have no tile widget at all, which counts as hidden.
        for (auto& layout : layouts)
            for (auto& d : layout->m_arrDevices) QVERIFY(!d->m_pPanel || !d->m_pPanel->isVisible());
        // A second settings object reads the file back from disk, so the counts and the rectangle
        // prove what was saved and not merely what is in memory.
        CSystemInfo saved;
        QCOMPARE(saved.Load(), 1);
        QCOMPARE(saved.m_arrLayouts.size(), size_t(2));
        QCOMPARE(saved.m_arrLayouts[0]->m_arrDevices.size(), size_t(2));
        QCOMPARE(saved.m_arrLayouts[0]->m_arrDevices[1]->m_rcPanel, devs[1]->m_rcPanel);
    }

    void folderLinksAreNotDuplicated() {
        // The typed path ends in a slash and the stored link does not; the folder must still be
        // recognised as the same one. New links are stored without the slash, as the third one
        // shows.
        m_dlg->m_editFolder->setText(QString::fromStdString(Other().string() + "/"));
        Command(ID_ADD_TO_MY_PROGRAMS);
        QCOMPARE(m_messages, QStringList{QStringLiteral("出错:在我的程序中已经包含该文件夹")});
        fs::create_directories(Other() / "more");
        m_dlg->m_editFolder->setText(QString::fromStdString((Other() / "more").string() + "/"));
        Command(ID_ADD_TO_MY_PROGRAMS);
        QCOMPARE(m_system->m_arrFolderLinks.size(), size_t(3));
        QCOMPARE(m_system->m_arrFolderLinks[2].m_strPath, (Other() / "more").string());
        QTreeWidgetItem* item = m_dlg->m_folderTree->LinkItem(2);
        QVERIFY(item);
        // Links stand at the top level of the tree in the order of the settings, so the third link
        // is found at index 2.
        QCOMPARE(m_dlg->m_folderTree->indexOfTopLevelItem(item), 2);
        QCOMPARE(item->text(0), QStringLiteral("我的程序"));
    }

    void copyAndPasteInOneFolderMakesASelectedCopy() {
        m_system->m_strCurrentFile = (Progs() / "a.3B").string();
        Command(ID_COPY_FILE);
        Command(ID_PASTE_FILE);
        const fs::path copy = Progs() / "a - 副本.3B";
        QVERIFY(fs::exists(copy));
        QCOMPARE(Read(copy), std::string(k3B));
        // The new file is selected by a later event, so the name field is polled instead of being
        // read at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->m_editFileName->text(), QStringLiteral("a - 副本.3B"), 60000);
        // The clipboard still holds a.3B, so a second paste needs no second copy. The plain copy
        // name is now taken and the numbering goes on with 2.
        Command(ID_PASTE_FILE);
        QVERIFY(fs::exists(Progs() / "a - 副本 (2).3B"));
    }

    void cutAndPasteElsewhereMoves() {
        m_system->m_strCurrentFile = (Progs() / "a.3B").string();
        Command(ID_CUT_FILE);
        // The target is the folder shown when the paste runs, so the folder is changed between cut
        // and paste.
        m_dlg->m_folderTree->setCurrentItem(m_dlg->m_folderTree->LinkItem(1));
        QCOMPARE(m_dlg->ShownFolder(), Other().string() + "/");
        Command(ID_PASTE_FILE);
        QVERIFY(fs::exists(Other() / "a.3B"));
        QVERIFY(!fs::exists(Progs() / "a.3B"));
        // The clipboard still names the moved file: nothing left to paste.
        std::vector<std::string> paths;
        QCOMPARE(m_dlg->ReadClipboardFiles(paths), 0);
    }

    void pasteStateAndOtherProgramsClipboards() {
        // Offers a plain URI list with no mark for cut or copy, as another program may leave it.
        // The clipboard takes ownership of the data object.
        auto put = [](const QByteArray& uris) {
            auto* data = new QMimeData;
            data->setData(QStringLiteral("text/uri-list"), uris);
            QGuiApplication::clipboard()->setMimeData(data);
        };
        const QByteArray iso = QByteArray("file://") + QByteArray::fromStdString((Progs() / "iso.NC").string());
        put(iso + "\r\n");
        // The file exists, but its kind is not one the paste accepts, so the menu entry stays off.
        // In the mixed list below, one accepted file is enough to turn it on, and the paste then
        // skips iso.NC.
        QVERIFY(!m_dlg->MenuStateAt(QPoint(1, 1)).clipboardPasteable);
        const QByteArray a = QByteArray("file://") + QByteArray::fromStdString((Progs() / "a.3B").string());
        put(iso + "\r\n" + a + "\r\n");
        QVERIFY(m_dlg->MenuStateAt(QPoint(1, 1)).clipboardPasteable);
        // No drop effect: a copy.
        m_dlg->m_folderTree->setCurrentItem(m_dlg->m_folderTree->LinkItem(1));
        Command(ID_PASTE_FILE);
        QVERIFY(fs::exists(Other() / "a.3B"));
        QVERIFY(fs::exists(Progs() / "a.3B"));
        QVERIFY(!fs::exists(Other() / "iso.NC"));
        // Again: the existing file is replaced only when the user agrees.
        Write(Other() / "a.3B", "mine");
        m_answer = false;
        Command(ID_PASTE_FILE);
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(m_questions[0], QStringLiteral("“a.3B”已存在，要替换它吗？"));
        QCOMPARE(Read(Other() / "a.3B"), std::string("mine"));
    }

    void deleteAsksAndRemovesTheFile() {
        m_system->m_strCurrentFile = (Progs() / "a.3B").string();
        m_answer = false;
        Command(ID_DELETE_FILE);
        QVERIFY(fs::exists(Progs() / "a.3B"));
        QCOMPARE(m_questions, QStringList{QStringLiteral("确实要删除“a.3B”吗？")});
        m_answer = true;
        Command(ID_DELETE_FILE);
        QVERIFY(!fs::exists(Progs() / "a.3B"));
        Command(ID_DELETE_FILE);  // gone already: said so
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].startsWith(QStringLiteral("出错:文件删除失败")));
    }

    void saveTakesTheFilterSuffixAndReportsFailure() {
        // The editor separates lines with a bare LF. Saving writes CR LF between them and adds
        // nothing after the last line, hence "G01 X1\r\nM02".
        m_dlg->m_editCode[0]->setPlainText(QStringLiteral("G01 X1\nM02"));
        QString target = QString::fromStdString((Progs() / "a").string());
        int chosenFilter = 1;
        // Takes the place of the save dialog. It captures by reference, so later changes to target
        // and chosenFilter alter its next answer. Filter 1 turns the bare name "a" into a.NC,
        // while filter 0 stands for .3B.
        m_dlg->m_saveFileHook = [&](const QString&, const QString&, int& filter) {
            filter = chosenFilter;
            return target;
        };
        // The command number serves both saving and the demo; with 0 here it saves.
        m_dlg->m_bMenuOnMonitor = 0;
        Command(ID_SAVE_OR_DEMO);
        QCOMPARE(Read(Progs() / "a.NC"), std::string("G01 X1\r\nM02"));
        // A name with a suffix keeps it; an existing file is replaced after the question.
        target = QString::fromStdString((Progs() / "a.3B").string());
        chosenFilter = 0;
        m_answer = false;
        Command(ID_SAVE_OR_DEMO);
        QCOMPARE(Read(Progs() / "a.3B"), std::string(k3B));
        m_answer = true;
        Command(ID_SAVE_OR_DEMO);
        QCOMPARE(Read(Progs() / "a.3B"), std::string("G01 X1\r\nM02"));
        // An unwritable folder: the message naming the folder, and no file
        // (for root too: the owner's write bit decides).
        fs::create_directories(Other() / "locked");
        fs::permissions(Other() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        target = QString::fromStdString((Other() / "locked" / "b").string());
        Command(ID_SAVE_OR_DEMO);
        // Write permission comes back before the first check, because a failed check leaves the
        // function at once and the folder would stay locked.
        fs::permissions(Other() / "locked", fs::perms::owner_all);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].startsWith(QStringLiteral("出错:文件保存失败\n")), qPrintable(m_messages[0]));
        QVERIFY2(m_messages[0].contains(QString::fromStdString((Other() / "locked").string()) +
                                        QStringLiteral("”没有写权限")),
                 qPrintable(m_messages[0]));
        QVERIFY(!fs::exists(Other() / "locked" / "b.3B"));
        // A file that cannot be replaced by a directory of its name: the message.
        fs::create_directories(Other() / "dir.3B");
        target = QString::fromStdString((Other() / "dir.3B").string());
        m_messages.clear();
        Command(ID_SAVE_OR_DEMO);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].startsWith(QStringLiteral("出错:文件保存失败\n")), qPrintable(m_messages[0]));
        QVERIFY2(m_messages[0].contains(QString::fromStdString((Other() / "dir.3B").string())), qPrintable(m_messages[0]));
        // A file the group may read keeps its mode; a write-protected one is
        // refused with its name and stays as it was.
        for (const auto& [name, mode] : {std::pair{"group.3B", 0640}, std::pair{"ro.3B", 0444}}) {
            const fs::path file = Other() / name;
            std::ofstream(file, std::ios::binary) << "old";
            // The mode is set after the old text is written, since a file with mode 0444 could not
            // be opened for writing by an ordinary user.
            QCOMPARE(::chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
            target = QString::fromStdString(file.string());
            m_messages.clear();
            m_answer = true;
            Command(ID_SAVE_OR_DEMO);
            struct stat st {};
            QCOMPARE(::stat(file.c_str(), &st), 0);
            // The mask removes the file type and keeps the permission bits: a regular file reports
            // 0100640, which leaves 0640.
            QCOMPARE(int(st.st_mode & 07777), mode);
            if (mode == 0640) {
                QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
                QCOMPARE(Read(file), std::string("G01 X1\r\nM02"));
            } else {
                QCOMPARE(m_messages.size(), 1);
                QVERIFY2(m_messages[0].contains(QString::fromStdString(file.string()) + QStringLiteral("”是只读的")),
                         qPrintable(m_messages[0]));
                QCOMPARE(Read(file), std::string("old"));
            }
        }
    }

    void viewAndSortCommands() {
        Command(ID_VIEW_SMALL_ICONS);
        QCOMPARE(m_system->m_nFileViewMode, kViewSmallThumbs);
        QCOMPARE(m_dlg->m_fileList->ViewMode(), kViewSmallThumbs);
        // The same command again must leave the view as it is: it chooses a view and does not
        // toggle.
        Command(ID_VIEW_SMALL_ICONS);
        QCOMPARE(m_dlg->m_fileList->ViewMode(), kViewSmallThumbs);
        // Both values start opposite to what the commands set, so a command that did nothing would
        // be noticed. Column 1 sorts by time, column 0 by name.
        m_system->m_bSortByName = 0;
        m_dlg->m_fileList->Core().m_bAscending = 1;
        Command(ID_SORT_TIME_DOWN);
        QCOMPARE(m_dlg->m_fileList->Core().m_bAscending, 0);
        QCOMPARE(m_dlg->m_fileList->Core().m_nSortColumn, 1);
        Command(ID_SORT_NAME_UP);
        QCOMPARE(m_system->m_bSortByName, 1);
        QCOMPARE(m_dlg->m_fileList->Core().m_nSortColumn, 0);
    }

    void readoutClicksChooseTheCoordinateGroup() {
        FakeMachinePort port;
        // The window keeps just a pointer to this local port, so the last line takes it away
        // before the port goes out of scope.
        m_dlg->m_machinePanelPort = &port;
        auto click = [this](int captionId) {
            QTest::mouseClick(m_dlg->m_readouts->Caption(captionId), Qt::LeftButton);
        };
        // A click on the active group switches it off, a click on another switches over. The
        // indicator goes 0 to 1 for X, back to 0, to 1 again, to 2 for X' and to 1 for the Y
        // display.
        click(1019);  // "X"
        QCOMPARE(int(port.indicator), 1);
        click(1019);
        QCOMPARE(int(port.indicator), 0);
        click(1019);
        click(1023);  // "X'"
        QCOMPARE(int(port.indicator), 2);
        QTest::mouseClick(m_dlg->m_readouts->Display(1122), Qt::LeftButton);  // the Y display
        QCOMPARE(int(port.indicator), 1);
        for (int id : {1027, 1029, 1028}) click(id);  // X'', Y'', Z
        QTest::mouseClick(m_dlg->m_readouts->Display(1127), Qt::LeftButton);
        // Three captions and one display open the dialog, which makes four, and the indicator
        // keeps the value from the Y click.
        QCOMPARE(port.dialogs, 4);
        QCOMPARE(int(port.indicator), 1);
        m_dlg->m_machinePanelPort = nullptr;
    }

    // With the main window's own port, X'' opens the grating operations of
    // the current device, as the machine panel's button does.
    void gratingReadoutOpensTheDialog() {
        m_dlg->m_machinePanelPort = m_dlg->m_ownMachinePort.get();
        QString title;
        QTimer::singleShot(0, [&] {
            // If no dialog opened, the title stays empty and the comparison below fails; closing
            // the dialog lets the click return.
            if (QWidget* w = QApplication::activeModalWidget()) {
                title = w->windowTitle();
                w->close();
            }
        });
        QTest::mouseClick(m_dlg->m_readouts->Display(1129), Qt::LeftButton);
        QCOMPARE(title, QString::fromUtf8("光栅操作应用"));
        m_dlg->m_machinePanelPort = nullptr;
    }

    void helpAndJustSaved() {
        QString opened;
        m_dlg->m_openHelpHook = [&](const QString& p) {
            opened = p;
            // Reports that the file could not be opened, so the second half can check the failure
            // message although the file exists.
            return false;
        };
        // No help file ships: "帮助" says so and opens nothing.
        const QString chm = QCoreApplication::applicationDirPath() + QStringLiteral("/Sparvik.chm");
        QVERIFY(!QFileInfo::exists(chm));
        SendAppMessage(m_dlg.get(), WM_CONTROL_CLICK, ID_BTN_HELP);
        QCOMPARE(m_messages, QStringList{QStringLiteral("提示:本系统没有附带帮助文件。")});
        QVERIFY(opened.isEmpty());
        // One put beside the program is opened; a failure is told too.
        m_messages.clear();
        {
            // The inner block closes the file before the button is pressed. An empty file will do,
            // since only its presence matters.
            QFile f(chm);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SendAppMessage(m_dlg.get(), WM_CONTROL_CLICK, ID_BTN_HELP);
        // Removed before the comparisons, so a failed one cannot leave the file behind and upset
        // the check at the start of the next run.
        QFile::remove(chm);
        QCOMPARE(opened, chm);
        QCOMPARE(m_messages, QStringList{QStringLiteral("提示:帮助文件无法打开：") + chm});
        m_messages.clear();
        m_dlg->MarkFileJustSaved();
        QCOMPARE(m_system->m_bJustSaved, 1);
        QCOMPARE(m_dlg->TimerPeriod(kTimerJustSaved), 3000);
        // The timer's handler is called directly, which spares the test the three seconds.
        m_dlg->OnTimer(kTimerJustSaved);
        QCOMPARE(m_system->m_bJustSaved, 0);
    }

    void mountPointsBecomeDriveItems() {
        QVERIFY(m_dlg->m_volumeMonitor);
        std::vector<MountedVolume> mounts = {{QStringLiteral("/"), "ext4", "/dev/sda1", QStringLiteral("root"), true}};
        // Reads the mount list through a reference, so a change to mounts shows at the next
        // Rescan. The callbacks are taken from the window's own monitor, and so the changes reach
        // the real folder tree.
        VolumeMonitor monitor(nullptr, [&mounts] { return mounts; }, QString());
        monitor.onAdded = m_dlg->m_volumeMonitor->onAdded;
        monitor.onRemoved = m_dlg->m_volumeMonitor->onRemoved;
        QTreeWidgetItem* computer = m_dlg->m_folderTree->m_itemComputer;
        auto hasItem = [computer](const QString& root) {
            for (int i = 0; i < computer->childCount(); ++i)
                if (computer->child(i)->text(0) == root) return true;
            return false;
        };
        const QString stick = QString::fromStdString(Other().string());
        mounts.push_back({stick, "vfat", "/dev/sdz1", QStringLiteral("STICK"), true});
        mounts.push_back({QStringLiteral("/proc/x"), "proc", "proc", QString(), true});
        monitor.Rescan();
        QVERIFY(hasItem(stick));
        QVERIFY(!hasItem(QStringLiteral("/proc/x")));
        // Index 1 is the stick, between the root and the proc entry.
        mounts.erase(mounts.begin() + 1);
        monitor.Rescan();
        QVERIFY(!hasItem(stick));
        // /b is in both lists and so is neither added nor removed; only /c is new and only /a is
        // gone.
        const MountDiff d = DiffMounts({{QStringLiteral("/a")}, {QStringLiteral("/b")}}, {{QStringLiteral("/b")}, {QStringLiteral("/c")}});
        QCOMPARE(d.added.size(), size_t(1));
        QCOMPARE(d.added[0].root, QStringLiteral("/c"));
        QCOMPARE(d.removed, std::vector<QString>{QStringLiteral("/a")});
    }

    void functionKeysReachTheMachinePanelOnceAndTheView() {
        struct Catch : QObject {
            std::vector<uintptr_t> keys;
            bool eventFilter(QObject*, QEvent* e) override {
                // Records the key code and lets the event through, because returning false leaves
                // it to the panel.
                if (const AppMessageEvent* m = AsAppMessage(e); m && m->message == WM_USER + 107) keys.push_back(m->wParam);
                return false;
            }
        } caught;
        QWidget* aux = m_dlg->m_machinePanel;
        aux->installEventFilter(&caught);
        m_dlg->activateWindow();
        // The keys are typed into the file name field and still have to arrive at the panel, in
        // order. The code is 111 plus the key's number: F3 gives 114 and F11 gives 122.
        for (Qt::Key k : {Qt::Key_F3, Qt::Key_F4, Qt::Key_F9, Qt::Key_F11}) QTest::keyClick(m_dlg->m_editFileName, k);
        QTRY_COMPARE_WITH_TIMEOUT(caught.keys, (std::vector<uintptr_t>{114, 115, 120, 122}), 60000);
        QTest::qWait(50);  // nothing arrives twice
        QCOMPARE(caught.keys.size(), size_t(4));
        // F8 flips the snap of the track view, so the expected value is taken from the state found
        // here.
        const int snap = m_dlg->m_pTrackView->m_nearestSnap;
        QTest::keyClick(m_dlg->m_editFileName, Qt::Key_F8);
        QCOMPARE(m_dlg->m_pTrackView->m_nearestSnap, snap ? 0 : 1);
        aux->removeEventFilter(&caught);
        QVERIFY(m_dlg->m_volumeMonitor->Watching());  // the mount table's notice
    }

    void wheelBringsEveryRowOfTheMachinePanelIntoView() {
        m_dlg->resize(1600, 1000);
        m_dlg->show();
        m_dlg->LayoutMainWindow();
        // A window too low for all the panel's rows: the page keeps its
        // least height and the wheel brings the rest into view.
        m_dlg->resize(1600, 620);
        CMachinePanel* panel = m_dlg->m_machinePanel;
        QCOMPARE(m_dlg->PageOfMode(m_dlg->m_modeSelector->m_nMode), static_cast<QWidget*>(panel));
        QVERIFY(panel->isVisible());
        // True when the whole control lies within the visible page. Scrolling moves the controls
        // themselves, so their geometry changes with the offset.
        auto inside = [panel](int id) { return panel->rect().contains(panel->Control(id)->geometry()); };
        // The pointer over the middle of the page, whatever lies there.
        auto wheelOver = [](QWidget* page, int delta) {
            const QPoint mid(page->width() / 2, page->height() / 2);
            QWidget* target = page->childAt(mid) ? page->childAt(mid) : page;
            // The wheel goes to the child under the middle of the page if there is one, so the
            // event has to find its way up to the page. The point is converted to that child's
            // coordinates.
            const QPoint local = target->mapFrom(page, mid);
            QWheelEvent e(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &e);
        };
        auto wheel = [&](int delta) { wheelOver(panel, delta); };
        const int ids[] = {1336, 1331, 1332, 1368, 1369};
        // The side page is lower than the panel's rows: the option check
        // boxes show whole with their captions, only the tracking row starts
        // hidden.
        for (int id : {1336, 1331, 1332, 1031, 1032, 1033}) QVERIFY2(inside(id), qPrintable(QString::number(id)));
        for (int label : {1031, 1032, 1033}) {
            auto* l = qobject_cast<CiLabelX*>(panel->Control(label));
            QVERIFY(l);
            // The caption has to fit with 4 pixels to spare, or it would be cut off.
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->Caption()) <= l->width() - 4, qPrintable(l->Caption()));
        }
        QVERIFY(!inside(1368));
        // Ten notches are more than the page needs, so this also tests that scrolling stops at the
        // end. The offset is negative while the page is scrolled down.
        for (int i = 0; i < 10; ++i) wheel(-120);
        for (int id : ids) QVERIFY2(inside(id), qPrintable(QString::number(id)));
        QVERIFY(panel->m_nScrollPos < 0);
        QCOMPARE(panel->property("scrollOffset").toInt(), panel->m_nScrollPos);
        // No further than the last row: its bottom margin stays in the page.
        QCOMPARE(panel->Control(1368)->geometry().bottom() + 1 + 6, panel->height());
        // Pictures are written only when this variable names a folder; no check depends on them.
        const QByteArray out = qgetenv("SPARVIK_SHOT_DIR");
        if (!out.isEmpty()) m_dlg->grab().save(QString::fromUtf8(out) + QStringLiteral("/machine_panel_scrolled.png"));
        // The first row went up with the rows and comes back at the top.
        QCOMPARE(panel->Lamp(1131)->geometry().top(), 30 + panel->m_nScrollPos);
        for (int i = 0; i < 10; ++i) wheel(120);
        QCOMPARE(panel->m_nScrollPos, 0);
        QCOMPARE(panel->Lamp(1131)->geometry().top(), 30);
        // Sizing the window again starts the page at its top.
        wheel(-120);
        QVERIFY(panel->m_nScrollPos < 0);
        m_dlg->resize(1500, 950);
        m_dlg->LayoutMainWindow();
        QCOMPARE(panel->m_nScrollPos, 0);
        QCOMPARE(panel->Lamp(1131)->geometry().top(), 30);

        // The HF page: its buttons come into view and stay there when the
        // device's values lay the page out again.
        m_dlg->m_modeSelector->SelectMode({}, kModeHfPanel);
        CHfParamPanel* hf = m_dlg->m_hfPanel;
        QVERIFY(hf->isVisible());
        auto hfInside = [hf](int id) { return hf->rect().contains(hf->Control(id)->geometry()); };
        QVERIFY(!hfInside(1154) && !hfInside(1155));
        for (int i = 0; i < 10; ++i) wheelOver(hf, -120);
        QVERIFY(hfInside(1154) && hfInside(1155) && hfInside(1210));
        // Remembers where the button stands after scrolling. The refresh lays the page out again
        // and must not throw the offset away.
        const QRect apply = hf->Control(1154)->geometry();
        hf->RefreshFromDevice(true);
        QCOMPARE(hf->Control(1154)->geometry(), apply);
        if (!out.isEmpty()) m_dlg->grab().save(QString::fromUtf8(out) + QStringLiteral("/hf_panel_scrolled.png"));
        for (int i = 0; i < 10; ++i) wheelOver(hf, 120);
        QCOMPARE(hf->property("scrollOffset").toInt(), 0);
        QCOMPARE(hf->Control(1154)->geometry().top(), 462);
    }

    void titleBandWithReadouts() {
        m_dlg->resize(1600, 1000);
        m_dlg->LayoutMainWindow();
        m_dlg->m_readouts->Display(1121)->SetValue(12.345, kReadoutDecimals);
        m_dlg->m_readouts->Display(1127)->SetValue(-0.5, kReadoutDecimals);
        const QImage band = m_dlg->grab(QRect(0, 0, m_dlg->width(), 80)).toImage();
        QVERIFY(!band.isNull());
        const QByteArray out = qgetenv("SPARVIK_SHOT_DIR");
        if (!out.isEmpty()) {
            band.save(QString::fromUtf8(out) + QStringLiteral("/title_band.png"));
            m_dlg->grab().save(QString::fromUtf8(out) + QStringLiteral("/main_window.png"));
        }
        // Captions and displays do not overlap one another or the title buttons.
        QRect previous;
        for (const ReadoutDef& r : ReadoutTable()) {
            const QRect c = m_dlg->m_readouts->Caption(r.captionId)->geometry();
            const QRect v = m_dlg->m_readouts->Display(r.displayId)->geometry();
            QVERIFY(!c.intersects(v));
            // The first readout has nothing before it; a default rectangle is null and passes.
            QVERIFY(previous.isNull() || !previous.intersects(c));
            QVERIFY(!v.intersects(m_dlg->m_btnMinimise->geometry()));
            QVERIFY(m_dlg->m_readouts->Display(r.displayId)->isVisible());
            previous = v;
        }
    }

    // The band of the fixed-size window is too short for nine readouts of
    // full width: each still shows its whole reading, inside the window and
    // apart from the others.
    void readoutsShowWholeReadingsInNarrowBands() {
        for (const int windowWidth : {kFixedWindowWidth, 1024, 1600}) {
            QWidget parent;
            parent.resize(windowWidth, 120);
            // Placed on a bare widget without a main window, so the band can be given any width.
            // The click handler is empty because only the layout matters.
            CoordinateReadouts readouts(&parent, [](int) {});
            // The right limit is 140 pixels short of the window but at least 590: a width of 1024
            // gives 884 and 1600 gives 1460.
            readouts.Place(50, 38, std::max(50 + 540, windowWidth - 50 - 90));
            std::vector<QRect> taken;
            for (const ReadoutDef& r : ReadoutTable()) {
                ReadoutDisplay* d = readouts.Display(r.displayId);
                // A sign and four digits before the point make a long reading, which must fit with
                // 6 pixels to spare.
                d->SetValue(-1234.567, kReadoutDecimals);
                const QRect v = d->geometry(), c = readouts.Caption(r.captionId)->geometry();
                const QString what = QStringLiteral("%1 @%2").arg(QLatin1String(r.caption)).arg(windowWidth);
                QVERIFY2(d->fontMetrics().horizontalAdvance(d->Text()) <= v.width() - 6, qPrintable(what));
                QVERIFY2(parent.rect().contains(v) && parent.rect().contains(c), qPrintable(what));
                QVERIFY2(v.bottom() < 87, qPrintable(what));  // above the status strip
                for (const QRect& t : taken) QVERIFY2(!t.intersects(v) && !t.intersects(c), qPrintable(what));
                // Added after the check, so a readout is compared with the earlier ones and not
                // with itself.
                taken.push_back(v);
                taken.push_back(c);
            }
            const QByteArray out = qgetenv("SPARVIK_SHOT_DIR");
            if (!out.isEmpty()) parent.grab().save(QString::fromUtf8(out) + QStringLiteral("/readouts_%1.png").arg(windowWidth));
        }
    }
};

// Supplies main, which makes the QApplication and runs the private slots in the order they are
// declared.
QTEST_MAIN(MainCommandsTest)
#include "main_commands_uitest.moc"
