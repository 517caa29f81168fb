// The track-programming panel driven as a user drives it: buttons, menus,
// keys, with the canvas model behind it and a scripted main window.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "view/tests/track_prog_fake_host.h"
#include "view/track_view.h"
#include "view/ui/track_prog_panel.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"

namespace sparvik {

namespace {

namespace fs = std::filesystem;

// Lays an element along the X axis at y = z = 0. The length is the absolute difference, so Line(5,
// 10) is 5 long and a line drawn backwards keeps a positive length too.
PathElement Line(double x0, double x1, uint8_t seg = kSegContour, uint8_t flags = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, 0, 0};
    e.end = {x1, 0, 0};
    e.length = std::abs(x1 - x0);
    e.segmentKind = seg;
    e.moveFlags = flags;
    e.sourceId = -1;
    return e;
}

// A committed track: the elements, one line each and the text.
void FillTrack(CEntityData& t, const std::vector<PathElement>& elements, const std::string& prefix) {
    // The list is assigned without a clear before it because a caller may pass the track's own
    // elements, as the ISO save test does; clearing first would empty the source. Each element
    // then gets one line such as "N    1: A", and the text is those lines joined with CRLF.
    t.m_arrElements = elements;
    t.m_arrLines.clear();
    t.m_strText.clear();
    for (size_t i = 0; i < elements.size(); ++i) {
        t.m_arrLines.push_back("N" + std::string(4, ' ') + std::to_string(i + 1) + ": " + prefix);
        t.m_strText += t.m_arrLines.back() + "\r\n";
    }
}

// Binary mode keeps the CRLF pairs as they are on disk, which the exact comparisons of the code
// files depend on. A file that cannot be opened reads as an empty string.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A u8 literal is char8_t in C++20 and QString::fromUtf8 takes char, hence the cast. The string
// must end in a null, since no length is passed.
QString U8(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

}  // namespace

// The order of the members matters: the view is built on the host, the system and the device, and
// the panel on the host. Destruction runs backwards, so the panel goes before the view and the
// configuration it was given by pointer.
struct PanelRig {
    CSystemInfo system;
    CDeviceInfo device;
    test::FakeProgHost host;
    CTrackView view{host, &system, &device};
    CTrackProgPanel panel{host};
    PanelRig() {
        // Code type 0 is the plain dialect here; the tests switch to 2, 3 or 4 to get the ISO
        // behaviour. The view holds a pointer to this device, so such a change counts from the
        // next click or menu.
        device.m_nCodeType = 0;
        panel.SetView(&view, &system);
        panel.resize(372, 300);
        panel.show();
        // Three lines end to end: lead-in 0 to 5 with move flag 1, contour 5 to 10, lead-out 10 to
        // 12. The expected values in the tests below, such as the end point 12 and the count 3,
        // come from these numbers.
        FillTrack(view.m_trackA, {Line(0, 5, kSegLeadIn, 1), Line(5, 10), Line(10, 12, kSegLeadOut)}, "A");
        // Set by hand because FillTrack writes straight into the track and leaves the engine's
        // count alone; the two have to agree.
        view.m_engine.m_committedCount = 3;
    }
};

// Qt Test runs each private slot as a test of its own. Each one builds a fresh PanelRig, so no
// answer, track or recorded call carries over and the slots do not depend on their order.
class TrackProgPanelTest : public QObject {
    Q_OBJECT
private slots:
    void controlsCarryCaptionsTooltipsAndMenus() {
        PanelRig r;
        const int menuButtons[] = {1207, 1189, 1194, 1198, 1193, 1192, 1175, 1196, 1176, 1199, 1191, 1195, 1179, 1180, 1178};
        for (int id : menuButtons) {
            CMenuButton* b = r.panel.Button(id);
            QVERIFY2(b, qPrintable(QString::number(id)));
            QVERIFY(!b->TooltipText().isEmpty());
        }
        // 1195 has a tooltip and no menu; 1181 and 1197 are plain buttons.
        QVERIFY(r.panel.Button(1195)->CreateMenu() == nullptr);
        // Control() finds any control by its id, while Button() gives null for one that is not a
        // CMenuButton. That is why these two ids are kept out of the list above.
        for (int id : {1181, 1197}) {
            QVERIFY(r.panel.Control(id));
            QVERIFY(!r.panel.Button(id));
        }
        QCOMPARE(static_cast<QPushButton*>(r.panel.Control(1181))->text(), U8(u8"回 退 轨 迹"));
        QCOMPARE(r.panel.Button(1207)->text(), U8(u8"发送任务-当前轨迹"));
        QVERIFY(r.panel.Control(1326) && r.panel.Control(1135) && r.panel.Control(1136));
        // No caption is clipped in the panel's narrow column.
        for (int id : menuButtons) {
            QPushButton* b = r.panel.Button(id);
            // The caption's advance width plus 8 pixels must fit the button: one 80 pixels wide
            // has room for 72 pixels of text. The result depends on the font in use and on the
            // panel width set in the rig.
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(), qPrintable(b->text()));
        }
    }

    void menusAreGreyedByTheRules() {
        PanelRig r;
        // Builds the menu anew at each call, so the answer reflects the state at that moment, and
        // the unique_ptr frees it afterwards. The index counts entries without separators. Not
        // usable for 1195, whose CreateMenu returns null.
        auto enabled = [&](int button, int index) {
            std::unique_ptr<QMenu> menu(r.panel.Button(button)->CreateMenu());
            QList<QAction*> items;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) items.push_back(a);
            return items.at(index)->isEnabled();
        };
        // 237: the list program needs a name in the file-name box.
        QVERIFY(!enabled(1178, 0));
        r.host.fileName = "a.3b";
        QVERIFY(enabled(1178, 0));
        // 242: the end point is greyed after a lead or jump line.
        QVERIFY(enabled(1179, 0) && enabled(1179, 1));
        // Only the last element decides: the rig's lead-out had no move flag, and giving it one
        // greys the second entry while the first stays available.
        r.view.m_trackA.m_arrElements.back().moveFlags = 1;
        QVERIFY(enabled(1179, 0) && !enabled(1179, 1));
        r.view.m_trackA.m_arrElements.clear();
        r.view.m_pickState = 0;
        QVERIFY(!enabled(1179, 0) && !enabled(1179, 1));
        // 248: no cut simulation for ISO dialects; 262 greys HL then.
        QVERIFY(enabled(1176, 0));
        r.device.m_nCodeType = 3;
        QVERIFY(!enabled(1176, 0));
        QVERIFY(!enabled(1189, 1));
    }

    void commandsAreIgnoredWhileAnImportRuns() {
        PanelRig r;
        std::atomic<bool> release{false};
        // The worker does nothing but sleep in 1 ms steps, so the drawing counts as busy for
        // exactly as long as the test needs. The flag is atomic because it is set on this thread
        // and read on the worker's.
        r.view.m_drawing.StartWorker([&](std::stop_token) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QTest::mouseClick(r.panel.Control(1175), Qt::LeftButton);
        PostCommand(&r.panel, ID_DELETE_SPECIAL);
        // The posted command must be delivered while the worker still runs. Left in the queue, it
        // would arrive after the release and be carried out.
        QCoreApplication::processEvents();
        QTest::mouseClick(r.panel.Control(1207), Qt::LeftButton);
        QVERIFY(r.host.questions.empty());
        QCOMPARE(r.view.m_trackA.m_arrElements.size(), size_t(3));
        QVERIFY(r.host.messages.empty());
        release = true;
        // Setting the flag does not end the worker at once. Without this wait the next click could
        // still fall into the busy time and be dropped; its single question shows that the same
        // button works again.
        r.view.m_drawing.WaitWorker();
        QTest::mouseClick(r.panel.Control(1175), Qt::LeftButton);
        QCOMPARE(int(r.host.questions.size()), 1);
    }

    void escapeNeverClosesAndFunctionKeysReachTheMachinePanel() {
        PanelRig r;
        r.view.m_trackEditMode = 1;
        r.view.m_pickState = 1;
        r.view.m_trackEditCmd = 1;
        QWidget* button = r.panel.Control(1189);
        button->setFocus();
        // Escape is sent once through a focused child button and once to the panel itself, since a
        // key may arrive either way. Neither may hide the panel.
        QTest::keyClick(button, Qt::Key_Escape);
        QTest::keyClick(&r.panel, Qt::Key_Escape);
        QVERIFY(r.panel.isVisible());
        QVERIFY(r.host.cursor == CanvasCursor::Blank);
        // F5 is pressed as well but is missing from the expected list: only four keys are passed
        // on, each translated from the Qt key to its Windows code, F3 to 0x72 for instance.
        for (Qt::Key k : {Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F9, Qt::Key_F11}) QTest::keyClick(button, k);
        QCOMPARE(r.host.hotkeys, (std::vector<int>{VK_F3, VK_F4, VK_F9, VK_F11}));
    }

    void deleteAsksOnlyWithElements() {
        PanelRig r;
        r.host.answer = false;
        QTest::mouseClick(r.panel.Control(1175), Qt::LeftButton);
        QCOMPARE(r.host.questions.at(0).second, Cp936(u8"确认删除全部轨迹吗？"));
        QCOMPARE(r.view.m_trackA.m_arrElements.size(), size_t(3));
        r.host.answer = true;
        // A jump count other than zero makes the reset visible: the confirmed delete must clear it
        // together with the elements.
        r.view.m_trackA.SetJumpCount(4);
        QTest::mouseClick(r.panel.Control(1175), Qt::LeftButton);
        QVERIFY(r.view.m_trackA.m_arrElements.empty());
        QCOMPARE(r.view.m_trackA.JumpCount(), 0);
        QTest::mouseClick(r.panel.Control(1175), Qt::LeftButton);
        // The count stays at 2, one refused and one confirmed question; the third click found an
        // empty track and asked nothing.
        QCOMPARE(int(r.host.questions.size()), 2);
    }

    void sendCodeAsksForTheFaceInTaperProgramming() {
        PanelRig r;
        // Plain: the current text; the unsaved mark stays whether the send
        // was refused or went out (only a file saves the track).
        r.view.m_trackUnsaved = 1;
        r.host.sendAccepted = false;
        QTest::mouseClick(r.panel.Control(1192), Qt::LeftButton);
        // Each recorded send is the text with the direct flag: button 1192 passes 0 and button
        // 1193 passes 1.
        QCOMPARE(r.host.codeSends.at(0), std::make_pair(r.view.m_trackA.m_strText.Get(), 0));
        QCOMPARE(int(r.view.m_trackUnsaved), 1);
        r.host.sendAccepted = true;
        QTest::mouseClick(r.panel.Control(1193), Qt::LeftButton);
        QCOMPARE(r.host.codeSends.at(1).second, 1);
        QCOMPARE(int(r.view.m_trackUnsaved), 1);

        r.device.m_nCutKind = 1;
        // Same elements but another prefix, so the two faces have different texts and the
        // comparisons below can tell which one went out. Answering yes sends track A, answering no
        // sends track B.
        FillTrack(r.view.m_trackB, r.view.m_trackA.m_arrElements, "B");
        r.host.answer = true;
        QTest::mouseClick(r.panel.Control(1192), Qt::LeftButton);
        QCOMPARE(r.host.questions.back().first, Cp936(u8"选择"));
        QCOMPARE(r.host.codeSends.back().first, r.view.m_trackA.m_strText);
        r.host.answer = false;
        QTest::mouseClick(r.panel.Control(1193), Qt::LeftButton);
        QCOMPARE(r.host.codeSends.back().first, r.view.m_trackB.m_strText);
        // Without a bottom face nothing happens.
        const size_t sends = r.host.codeSends.size();
        r.view.m_bottomTrackOk = 0;
        QTest::mouseClick(r.panel.Control(1193), Qt::LeftButton);
        // The number of sends is compared, not the last entry, because a repeated send of the same
        // face would leave that entry looking the same.
        QCOMPARE(r.host.codeSends.size(), sends);
    }

    void generatingSwitchesTheFaceAndContinuesNumbering() {
        PanelRig r;
        r.device.m_nCutKind = 3;
        // The current track and the history pointer belong together and are moved as a pair.
        // Starting on the B side makes the switch to A by cut mode 2 observable.
        r.view.m_engine.m_pCurTrack = &r.view.m_trackB;
        r.view.m_engine.m_pHistory = &r.view.m_engine.m_historyB;
        CTrackHistoryRecord rec;
        // The record stands for the state after the last committed line: its position is the end
        // of the rig's track, and numbering has to go on from its counter, so the writer shows 17
        // further down.
        rec.lineCounter = 17;
        rec.position = {12, 0, 0};
        r.view.m_engine.m_historyA.push_back(rec);
        // Cancel changes nothing.
        r.host.dialogOk = false;
        QTest::mouseClick(r.panel.Control(1179), Qt::LeftButton);
        QVERIFY(r.view.m_engine.m_pCurTrack == &r.view.m_trackB);
        r.host.dialogOk = true;
        r.host.dialogResult.cutMode = 2;
        r.host.dialogResult.thickness = 30.0f;
        r.host.dialogResult.wireDiameter = 0.2f;
        QTest::mouseClick(r.panel.Control(1179), Qt::LeftButton);
        QVERIFY(r.view.m_engine.m_pCurTrack == &r.view.m_trackA);
        QCOMPARE(r.view.m_writer.m_nCodeLine, 17);
        QCOMPARE(r.view.m_engine.m_committedCount, 3);
        QCOMPARE(r.device.m_nCutKind, uint8_t(2));
        QCOMPARE(r.device.m_fThickness, 30.0f);
        QCOMPARE(int(r.view.m_pickState), 1);
        QCOMPARE(r.host.editedClears, 1);
        // Into the bottom face without history: the bottom track is deleted.
        FillTrack(r.view.m_trackB, {Line(0, 1)}, "B");
        r.host.dialogResult.cutMode = 3;
        // Cut mode 3 selects track B. Its history never received a record here, so there is
        // nothing to continue from and its one line goes, whereas A with its record went on with a
        // count of 3.
        QTest::mouseClick(r.panel.Control(1179), Qt::LeftButton);
        QVERIFY(r.view.m_engine.m_pCurTrack == &r.view.m_trackB);
        QVERIFY(r.view.m_trackB.m_arrElements.empty());
    }

    void toolPointsTakeTheTrackEnds() {
        PanelRig r;
        // The end point is taken first so that the 0.0 expected for the start is a real change
        // from 12 and not a value left from the beginning.
        PostCommand(&r.panel, ID_PICK_END_POINT);
        QCoreApplication::processEvents();
        QCOMPARE(r.view.m_engine.m_threadPoint.x, 12.0);
        QCOMPARE(int(r.view.m_pointMode), 2);
        PostCommand(&r.panel, ID_PICK_START_POINT);
        QCoreApplication::processEvents();
        QCOMPARE(r.view.m_engine.m_threadPoint.x, 0.0);
        QCOMPARE(int(r.view.m_pointMode), 1);
    }

    void monitorSwitchFollowsTheLed() {
        PanelRig r;
        // Each click flips the monitor, and the panel's flag, the LED's state and colour and the
        // call to the host must stay in step. The three clicks in this test give on, off, on.
        QTest::mouseClick(r.panel.MonitorLed(), Qt::LeftButton);
        QCOMPARE(r.panel.m_monitorOn, 1);
        QCOMPARE(r.panel.MonitorLed()->State(), 1);
        QCOMPARE(r.panel.MonitorLed()->Color(), COLORREF(0xFF5000));
        QTest::mouseClick(r.panel.MonitorLed(), Qt::LeftButton);
        QCOMPARE(r.host.monitor, (std::vector<bool>{true, false}));
        QCOMPARE(r.panel.MonitorLed()->Color(), COLORREF(0xFFFFFF));
        // The monitor shown: the send-task button sends the listed program.
        QTest::mouseClick(r.panel.MonitorLed(), Qt::LeftButton);
        QTest::mouseClick(r.panel.Control(1207), Qt::LeftButton);
        QCOMPARE(r.host.transfers, (std::vector<int>{1}));
    }

    void trackFileButtonsGoToTheirHook() {
        PanelRig r;
        for (int id : {1191, 1195, 1180}) QTest::mouseClick(r.panel.Control(id), Qt::LeftButton);
        // The clicks act at once while this command waits for the event loop, so 32850 comes last
        // in the expected list.
        PostCommand(&r.panel, ID_SAVE_ALL_TRACKS);
        QCoreApplication::processEvents();
        QCOMPARE(r.host.fileCommands, (std::vector<int>{1191, 1195, 1180, 32850}));
    }

    void codeFilesAreWrittenOrTheFailureSaid() {
        PanelRig r;
        // The process id in the folder name keeps test runs at the same time apart, and the
        // removal that follows clears what an earlier run with the same id may have left.
        const fs::path dir = fs::temp_directory_path() / ("sparvik_panel_" + std::to_string(QCoreApplication::applicationPid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        r.view.m_trackUnsaved = 1;
        // The chosen extension is replaced, not extended: job.txt is written as job.3B.
        r.host.saveAnswer = dir / "job.txt";
        QTest::mouseClick(r.panel.Control(1189), Qt::LeftButton);
        const std::string written = Read(dir / "job.3B");
        QVERIFY(written.ends_with(r.view.m_trackA.m_strText + "DD\r\n"));
        QCOMPARE(int(r.view.m_trackUnsaved), 0);
        // Joining with an empty name gives the folder a trailing separator, the form in which the
        // last save folder is stored.
        QCOMPARE(r.system.m_strLastSaveFolder, PathToCp936(dir / ""));

        // A target that cannot be written: the message, the mark kept, the
        // old file whole.
        r.view.m_trackUnsaved = 1;
        // A directory under the target's name makes the save fail without touching permissions, as
        // a file cannot take its place.
        fs::create_directory(dir / "busy.3B");
        r.host.saveAnswer = dir / "busy";
        QTest::mouseClick(r.panel.Control(1189), Qt::LeftButton);
        QCOMPARE(r.host.messages.back().first, Cp936(u8"出错"));
        QVERIFY(r.host.messages.back().second.starts_with(Cp936(u8"代码文件保存失败\n")));
        QVERIFY(r.host.messages.back().second.find(PathToCp936(dir / "busy.3B")) != std::string::npos);
        QCOMPARE(int(r.view.m_trackUnsaved), 1);

        // ISO, numbered, dialect 4: "%" at the end, the extension defaulted.
        r.device.m_nCodeType = 4;
        FillTrack(r.view.m_trackA, r.view.m_trackA.m_arrElements, "G01");
        for (std::string& l : r.view.m_trackA.m_arrLines) l = "N      G01 X1;";
        // The file is built from this text and not from the lines, which all say X1. The number
        // fills the five places after N, right-aligned, giving "N    1 G01 X1;". The closing line
        // takes the next number, 3, and "%" follows without a line break.
        r.view.m_trackA.m_strText = "N      G01 X1;\r\nN      G01 X2;\r\n";
        r.host.saveAnswer = dir / "iso";
        PostCommand(&r.panel, ID_SAVE_PAUSE_COUNT);
        QCoreApplication::processEvents();
        QCOMPARE(Read(dir / "iso.iso"), std::string("N    1 G01 X1;\r\nN    2 G01 X2;\r\nN    3 T85 T87 M02;\r\n%"));
        QCOMPARE(r.host.panelTimers, 1);
        // The track file's no-code mark refuses the save.
        r.view.m_trackA.m_nHeaderFlag1 = 1;
        QTest::mouseClick(r.panel.Control(1189), Qt::LeftButton);
        QCOMPARE(r.host.messages.back().second, Cp936(u8"该轨迹文件格式不支持代码存盘。"));
        fs::remove_all(dir);
    }

    void sendTaskReachesEligibleDevices() {
        PanelRig r;
        CDeviceInfo& d1 = r.host.AddDevice(0, 0);
        CDeviceInfo& d2 = r.host.AddDevice(0, 1);
        for (CDeviceInfo* d : {&d1, &d2}) {
            d->m_nTransferMode = kTransferControllerA;
            d->m_nAddress = 3;
            d->m_bOffline = 0;
        }
        // Apart from its slot this is the only difference between the two devices, so being
        // offline alone keeps the second one from getting the command.
        d2.m_bOffline = 1;
        r.host.selected = {{0, 0}, {0, 1}};
        QTest::mouseClick(r.panel.Control(1207), Qt::LeftButton);
        QCOMPARE(int(r.host.commands.size()), 1);
        // Devices are compared by address and both references are held across AddDevice calls, so
        // the host must not move a device once it is added.
        QVERIFY(r.host.commands[0].device == &d1);
        QCOMPARE(r.host.commands[0].code, uint8_t(130));
        QCOMPARE(r.host.commands[0].tag, uint8_t(97));
        QVERIFY(r.host.commands[0].now && r.host.commands[0].payload.empty());
        // With several devices selected, one that cannot take the task is skipped without a word;
        // the ready check is made only when it is the sole selection.
        QVERIFY(r.host.readyChecks.empty());
        QVERIFY(d1.m_workTop.m_strText.ends_with("DD\r\n"));
        QCOMPARE(r.host.transferLabel, Cp936(u8"开始传送"));
        // One selected device that cannot take it is told why.
        r.host.selected = {{0, 1}};
        QTest::mouseClick(r.panel.Control(1207), Qt::LeftButton);
        QCOMPARE(r.host.readyChecks, (std::vector<CDeviceInfo*>{&d2}));
        // A refused queuing enables the cancel button.
        r.host.selected = {{0, 0}};
        r.host.sendCommand = [](CDeviceInfo&, uint8_t, const std::string&, uint8_t, bool) { return -1; };
        QTest::mouseClick(r.panel.Control(1207), Qt::LeftButton);
        QCOMPARE(r.host.cancelEnabled, 1);
        // ISO dialect or mismatching faces: string 45.
        r.device.m_nCodeType = 2;
        QTest::mouseClick(r.panel.Control(1207), Qt::LeftButton);
        QCOMPARE(r.host.messages.back().second, Cp936(u8"无轨迹数据或者锥度及异型轨迹不完整。"));
        // The dialect goes back to 0 so that the next refusal can come only from the faces. Its
        // message has the same text, which is why the messages are counted.
        r.device.m_nCodeType = 0;
        r.device.m_nCutKind = 2;
        r.host.compatible = false;
        const size_t before = r.host.messages.size();
        QTest::mouseClick(r.panel.Control(1207), Qt::LeftButton);
        QCOMPARE(r.host.messages.size(), before + 1);
        // The first send and the refused one, which the host records as well. The two clicks
        // answered with string 45 queued nothing.
        QCOMPARE(int(r.host.commands.size()), 2);
    }

    void readBackConfirmationRestoresTheTask() {
        PanelRig r;
        CDeviceInfo& d = r.host.AddDevice(1, 2);
        QVERIFY(r.panel.AssignTask(d, r.view.m_trackA, r.view.m_trackB, -1, -1));
        const std::string taskText = d.m_taskTop.m_strText;
        // Wiping the task after keeping its text proves that the handler restores it: the text can
        // be equal again only if it was brought back from another copy.
        d.m_taskTop.Reset();
        d.m_nRunState = 1;
        CTrackProgPanel::PostReadbackVerified(&r.panel, {1, 2}, 42);
        QCoreApplication::processEvents();
        QCOMPARE(d.m_taskTop.m_strText, taskText);
        QCOMPARE(d.m_lastSegment, uint16_t(42));
        QCOMPARE(d.m_taskVerified, 1);
        QCOMPARE(d.m_bTraceDetached, 1);
        QCOMPARE(d.m_nRunIndex, 0);
        QCOMPARE(r.host.saves, 1);
        QCOMPARE(r.host.commands.back().code, uint8_t(141));
        QCOMPARE(r.host.commands.back().payload, std::string("A"));
        QCOMPARE(r.host.commands.back().tag, uint8_t(117));
        // A device gone meanwhile: nothing happens.
        r.host.devices.clear();
        CTrackProgPanel::PostReadbackVerified(&r.panel, {1, 2}, 43);
        QCoreApplication::processEvents();
        QCOMPARE(r.host.saves, 1);
    }

    // The transform buttons work the committed track through the canvas:
    // the dialog's values rotate or array it, Cancel leaves it alone, the
    // rotate button's menu mirrors it.
    void transformButtonsRotateArrayAndMirror() {
        PanelRig r;
        for (int id : {IDC_SIMULATE, IDC_ROTATE, IDC_ARRAY})
            QVERIFY2(r.panel.Control(id)->isEnabled(), qPrintable(QString::number(id)));
        // Compares with a tolerance because a rotation by 90 degrees goes through sine and cosine
        // and need not give exact zeros.
        auto near = [](const Point3& p, double x, double y) {
            return std::abs(p.x - x) < 1e-9 && std::abs(p.y - y) < 1e-9;
        };
        const std::vector<PathElement> before = r.view.m_trackA.m_arrElements;
        // An empty optional is the dialog's Cancel.
        r.view.m_transformDialogs.rotate = [](const RotateParams&) { return std::optional<RotateParams>{}; };
        QTest::mouseClick(r.panel.Control(IDC_ROTATE), Qt::LeftButton);
        QVERIFY(near(r.view.m_trackA.m_arrElements[1].start, 5, 0));
        RotateParams offered;
        // Keeps what the panel offered before changing it, so the default of 90 degrees can be
        // checked. About the origin (5, 0) turns to (0, 5) and (10, 0) to (0, 10).
        r.view.m_transformDialogs.rotate = [&](const RotateParams& p) {
            offered = p;
            RotateParams q = p;
            q.angleDeg = 90;
            q.base = {0, 0, 0};
            q.allTracks = true;
            return std::optional<RotateParams>(q);
        };
        QTest::mouseClick(r.panel.Control(IDC_ROTATE), Qt::LeftButton);
        QCOMPARE(offered.angleDeg, 90.0);
        QVERIFY(near(r.view.m_trackA.m_arrElements[1].start, 0, 5));
        QVERIFY(near(r.view.m_trackA.m_arrElements[1].end, 0, 10));
        QCOMPARE(r.view.m_trackA.m_arrElements.size(), before.size());

        // Two columns 20 apart: one copy behind a jump.
        r.view.m_transformDialogs.array = [](const ArrayParams&) {
            ArrayParams a;
            a.rows = 1;
            a.columns = 2;
            a.columnOffset = 20;
            return std::optional<ArrayParams>(a);
        };
        QTest::mouseClick(r.panel.Control(IDC_ARRAY), Qt::LeftButton);
        // Three originals, one jump and three copies make 7. The jump sits at index 3, so index 5
        // is the copy of element 1, and its start (0, 5) moved by 20 is (20, 5).
        QCOMPARE(r.view.m_trackA.m_arrElements.size(), 2 * before.size() + 1);
        QVERIFY(near(r.view.m_trackA.m_arrElements[before.size() + 2].start, 20, 5));

        // Mirror about the vertical through the track's first point.
        const Point3 first = r.view.m_trackA.m_arrElements[0].start;
        // Both points are copied before the command is posted because the mirror changes the
        // elements in place. The expected x is 2 * first.x - x, and y stays.
        const Point3 p = r.view.m_trackA.m_arrElements[1].start;
        PostCommand(&r.panel, ID_MIRROR_Y);
        QCoreApplication::processEvents();
        QVERIFY(near(r.view.m_trackA.m_arrElements[1].start, 2 * first.x - p.x, p.y));
    }

    void cutSimulationRunsOnTheVirtualDevice() {
        PanelRig r;
        r.host.current = {0, 3};
        PostCommand(&r.panel, ID_CUT_SIMULATION);
        QCoreApplication::processEvents();
        QCOMPARE(r.host.virtualDevice.m_taskTop.m_arrElements.size(), size_t(3));
        // The state display moves to the reference {-1, -1}, the virtual device, while simReturn
        // keeps the device that was current, {0, 3}.
        QCOMPARE(r.host.shownStates, (std::vector<DeviceRef>{{-1, -1}}));
        QCOMPARE(r.host.modes, (std::vector<int>{1}));
        QCOMPARE(r.host.simStarts, 1);
        QVERIFY(std::get<0>(r.host.simReturn));
        QVERIFY((std::get<1>(r.host.simReturn) == DeviceRef{0, 3}));
        QCOMPARE(std::get<2>(r.host.simReturn), 3);
        // ISO: nothing happens.
        r.device.m_nCodeType = 2;
        // The menu greys this entry for ISO dialects, but a posted command does not pass through
        // the menu, so the handler has to refuse it as well.
        PostCommand(&r.panel, ID_CUT_SIMULATION);
        QCoreApplication::processEvents();
        QCOMPARE(r.host.simStarts, 1);
    }

    // The simulation button runs the wire on the canvas itself, from the
    // element under the mouse, until the track's end.
    void simulateButtonRunsTheWireOnTheCanvas() {
        PanelRig r;
        r.view.m_drawing.m_dScale = 0.05;
        // The highlighted element is where the run starts: element 1 spans 5 to 10, so the first
        // mark lies at 5 or less than 0.5 beyond it.
        r.view.m_drawing.m_nHighlightIndex = 1;
        QTest::mouseClick(r.panel.Control(IDC_SIMULATE), Qt::LeftButton);
        QVERIFY(r.view.m_simRunning);
        QCOMPARE(r.host.timers.count(kCanvasTimerSimulation), size_t(1));
        QCOMPARE(r.view.m_drawing.m_nSimIndex, 1);
        QVERIFY(r.view.m_simMark.visible);
        const Point3 first = r.view.m_simMark.point;
        QVERIFY(first.x >= 5.0 && first.x < 5.5);
        // The fake host only records the timer, so the test delivers the ticks itself and does not
        // depend on real time.
        r.view.OnTimer(kCanvasTimerSimulation);
        r.view.OnTimer(kCanvasTimerSimulation);
        QVERIFY(r.view.m_simMark.point.x > first.x);
        // A second click while the wire runs changes nothing.
        const Point3 at = r.view.m_simMark.point;
        QTest::mouseClick(r.panel.Control(IDC_SIMULATE), Qt::LeftButton);
        QCOMPARE(r.view.m_simMark.point.x, at.x);
        // The limit of 1000 ticks turns a run that never ends into a failed check instead of a
        // hanging test.
        for (int i = 0; i < 1000 && r.view.m_simRunning; ++i) r.view.OnTimer(kCanvasTimerSimulation);
        QVERIFY(!r.view.m_simRunning);
        QCOMPARE(r.host.timers.count(kCanvasTimerSimulation), size_t(0));
        QVERIFY(r.view.m_simMark.point.x > 11.5 && r.view.m_simMark.point.x <= 12.0);  // the last steps before the end
    }
};

}  // namespace sparvik

// Supplies main() with the application object the widgets need. The test class is declared in this
// .cpp, so its moc output has to be included here too, or its meta-object would be missing at link
// time.
QTEST_MAIN(sparvik::TrackProgPanelTest)
#include "track_prog_panel_uitest.moc"
