// The machine panels driven as an operator drives them, on a fake main
// window whose send road is the real send engine writing to the simulated
// controller: every click is checked by the frame the controller receives.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/usb_link_sim.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "control/hf_params.h"
#include "control/ui/hf_param_panel.h"
#include "control/ui/machine_panel.h"
#include "control/ui/status_strips.h"
#include "control/ui/tests/sim_control_host.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/analog_display.h"
#include "widgets/instrument_extra.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;

namespace {

using test::SaveShot;

// Drives the machine, HF and status panels with simulated clicks and keys and checks the lamps,
// messages, device record and the bytes that reach the simulated controller. FakeHost passes
// commands through the real send engine, while questions and typed values are answered from its
// fields. Panels wires the two main panels to one host, and tests build their own, so no state
// passes between them. Expected frames are mostly written as code, address, tag and payload with
// the sequence removed. TakeFrames hands out only frames that arrived since its last call, so a
// check must collect them before the next action.
std::string B(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}

// Replaces the main window for the panels. It logs the commands it is given and runs the real
// engine over the simulated link, so a test sees both what was asked and what went out.
class FakeHost : public test::SimControlHost {
public:
    FakeHost() {
        // This version accepts the mixed wave; hfPanelSendsByMode lowers it to 48 to get the
        // refusal.
        Dev().m_nControllerVersion = 80;
        system.m_arrSelected = {0};
    }

    // The frames the controller received since the last call.
    std::vector<std::string> TakeFrames() { return NewFrames(); }
    // Without the sequence part, the expected bytes do not depend on how many frames went before.
    static std::string Strip(const std::string& f) { return WithoutSequence(f); }

    bool graphics = false;

    int SendDeviceCommand(DeviceKey k, const DeviceCommand& c) override {
        commands.push_back(c);
        // The engine's own result is returned, so the panels see its refusals, such as for an
        // offline device.
        const int r = engine.SendDeviceCommand(k.layout, k.device, c.code, c.payload, c.tag, c.sendNow);
        // Only a frame sent now goes out at once.
        if (c.sendNow)
            while (!system.g_wireQueue.empty() && system.g_wireQueue.front().m_nSent > 0) engine.ServiceSendQueue(0, true, true);
        return r;
    }
    // The device pointer is used unchecked here and below, so the key must name an existing
    // device.
    bool HasQueuedDirectSend(DeviceKey k) override { return HasDirectSendItem(Device(k)->m_queue); }
    void CancelQueuedDirectSend(DeviceKey k) override { CancelDirectSend(Device(k)->m_queue); }
    bool GraphicsFlag() const override { return graphics; }
    void SetGraphicsFlag(bool on) override { graphics = on; }
};

// The member order matters: both panels hold references to the host, and hf is also given machine,
// so the host must be built first and destroyed last.
struct Panels {
    FakeHost host;
    CMachinePanel machine{host};
    CHfParamPanel hf{host, machine};
    Panels() {
        // Connected before the dialogs are initialised, so small-hole mode on the machine panel
        // can reach the HF panel's selector.
        machine.SetHfPanel(&hf);
        machine.resize(332, 420);
        hf.resize(332, 500);
        machine.OnInitDialog(host.Dev());
        hf.OnInitDialog(host.Dev());
    }
    // Sends a real mouse click to the middle of the control, so the widget's own event handling is
    // exercised too. A failed check here leaves only this helper; the calling test runs on.
    void Click(int id) {
        QWidget* w = machine.Control(id);
        QVERIFY2(w, qPrintable(QString::number(id)));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }
};

}  // namespace

class MachinePanelsTest : public QObject {
    Q_OBJECT
private slots:
    // The lamps show the device record, not the click. Offline, the command is refused, so lamp
    // 1131 stays dark and 1132 stays lit.
    void aClickNeverChangesALamp() {
        Panels p;
        p.host.Dev().m_bOffline = 1;
        p.machine.UpdateFromDevice();
        QCOMPARE(p.machine.Lamp(1131)->State(), 0);
        QCOMPARE(p.machine.Lamp(1132)->State(), 1);
        p.Click(1131);
        QCOMPARE(p.machine.Lamp(1131)->State(), 0);
        QCOMPARE(p.machine.Lamp(1132)->State(), 1);
        QVERIFY(p.host.TakeFrames().empty());
        QCOMPARE(p.host.sink.texts.size(), size_t(1));  // the road's offline message
    }

    void framesByButtonAndState() {
        struct Row {
            const char* name;
            uint8_t s, t;
            int id;
            std::string frame;  // code, address, tag, payload
        };
        // Each row gives the status bits, the run state, the clicked control and the frame
        // expected. In the bits 0x04 is HF and 0x08 is feed: 0x0B has feed on, so 1133 sends 0,
        // while 0x03 has it off and the same button sends 1. Run state 1 makes 1123 send a pause,
        // 17 a resume.
        const Row rows[] = {
            {"HF on", 0x03, 0, 1131, B({20, 7, 99, 1})},
            {"HF off while cutting", 0x07, 1, 1132, B({20, 7, 99, 0})},
            {"feed off", 0x0B, 1, 1133, B({21, 7, 99, 0})},
            {"feed on", 0x03, 0, 1133, B({21, 7, 99, 1})},
            {"pause", 0x0F, 1, 1123, B({16, 7, 99, 0})},
            {"resume", 0x0F, 17, 1123, B({16, 7, 99, 1})},
            {"execute resumes", 0x0F, 17, 1135, B({16, 7, 99, 1})},
            {"simulate toggled", 0x03, 17, 1137, B({17, 7, 99, 0})},
            {"back off", 0x0F, 1, 1138, B({23, 7, 99, 0})},
            {"leave back-off", 0x0F, 33, 1138, B({24, 7, 99, 6})},
            {"stop", 0x03, 0, 1146, B({12, 7, 99, 0})},
            {"drum on", 0x03, 0, 1188, B({153, 7, 99, 1})},
            {"drum off idle", 0x03, 0, 1190, B({153, 7, 99, 0})},
            {"pump on", 0x03, 0, 1189, B({152, 7, 99, 1})},
            {"exit backing off", 0x0F, 33, 1136, B({24, 7, 99, 6})},
            {"exit locating", 0x03, 2, 1136, B({24, 7, 99, 5})},
            {"exit returning to zero", 0x03, 3, 1136, B({24, 7, 99, 2})},
            {"exit moving", 0x03, 4, 1136, B({24, 7, 99, 3})},
            {"exit other", 0x03, 7, 1136, B({24, 7, 99})},
        };
        for (const Row& r : rows) {
            // A fresh set for each row keeps one row's state and queued frames from reaching the
            // next.
            Panels p;
            p.host.Dev().m_nMachineBits = r.s;
            p.host.Dev().m_nRunState = r.t;
            p.machine.UpdateFromDevice();
            p.Click(r.id);
            const auto frames = p.host.TakeFrames();
            // The count is checked before frames[0] is read, and the row's name is printed on
            // failure to show which case broke.
            QVERIFY2(frames.size() == 1, r.name);
            QVERIFY2(FakeHost::Strip(frames[0]) == r.frame, r.name);
        }
    }

    // The simulated machine behind address 7 takes the panel's commands as a
    // controller would.
    void theSimulatedMachineFollowsThePanel() {
        Panels p;
        // The machine's run state and the record's must agree at the start, because the panel
        // picks its command from the record while the machine acts on its own state.
        p.host.sim.WithMachine(7, [](SimMachine& m) {
            m.status = 0x03;
            m.runState = 1;
        });
        p.host.Dev().m_nRunState = 1;
        p.Click(1131);
        p.Click(1133);
        p.Click(1123);
        // The simulator must have worked off the three frames before its state is read.
        p.host.sim.WaitIdle();
        uint8_t s = 0, t = 0;
        p.host.sim.WithMachine(7, [&](SimMachine& m) {
            s = m.status;
            t = m.runState;
        });
        // HF adds 0x04 and feed 0x08 to the initial 0x03, which gives 0x0F; the pause turns run
        // state 1 into 17.
        QCOMPARE(s, uint8_t(0x0F));
        QCOMPARE(t, uint8_t(17));
        // What the machine now reports, the lamps show once the device record has it.
        p.host.Dev().m_nMachineBits = s;
        p.host.Dev().m_nRunState = t;
        p.machine.UpdateFromDevice();
        QCOMPARE(p.machine.Lamp(1123)->State(), 1);
        QCOMPARE(p.machine.Lamp(1131)->State(), 1);
    }

    void functionKeysThroughTheFilter() {
        Panels p;
        QWidget window;
        auto* inner = new QLineEdit(&window);
        MachineHotkeyFilter filter(&p.machine, &window);
        // Installed on the application, the filter sees a key before the line edit that has the
        // focus, which is how function keys work while the user types in a field.
        qApp->installEventFilter(&filter);
        window.show();
        // F9 on an idle device without program segments does nothing.
        QTest::keyClick(inner, Qt::Key_F9);
        // Lets anything the key press posted run before the frames are counted.
        QApplication::processEvents();
        QVERIFY(p.host.TakeFrames().empty());
        QVERIFY(p.host.dialogs.empty());
        // F9 on a paused device resumes it; F11 while cutting pauses.
        p.host.Dev().m_nRunState = 17;
        QTest::keyClick(inner, Qt::Key_F9);
        QApplication::processEvents();
        auto frames = p.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(FakeHost::Strip(frames[0]), B({16, 7, 99, 1}));
        p.host.Dev().m_nRunState = 1;
        QTest::keyClick(inner, Qt::Key_F11);
        QApplication::processEvents();
        frames = p.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(FakeHost::Strip(frames[0]), B({16, 7, 99, 0}));
        // F3 follows the HF lamps.
        p.host.Dev().m_nMachineBits = 0x03;
        // F3 goes by the lamps, so they must be refreshed from the new bits first. With 0x03 HF is
        // off, and the key sends HF on.
        p.machine.UpdateFromDevice();
        QTest::keyClick(inner, Qt::Key_F3);
        QApplication::processEvents();
        frames = p.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(FakeHost::Strip(frames[0]), B({20, 7, 99, 1}));
        qApp->removeEventFilter(&filter);
    }

    void virtualDeviceChangesStateLocally() {
        Panels p;
        // The key (-1, -1) selects the system's virtual device, which the comparison below
        // confirms before anything is changed.
        p.host.current = {-1, -1};
        CDeviceInfo& v = p.host.Dev();
        QCOMPARE(&v, &p.host.system.m_virtualDevice);
        v.m_nMachineBits = 0x03;
        v.m_nRunState = 0;
        p.machine.UpdateFromDevice();
        p.machine.OnMachineHotkey(kKeyF3);
        // F3 sets the HF bit in the record itself, 0x03 to 0x07, and the feed click below adds
        // 0x08 to make 0x0F.
        QCOMPARE(v.m_nMachineBits, uint8_t(0x07));
        QCOMPARE(p.machine.Lamp(1131)->State(), 1);
        p.Click(1133);
        QCOMPARE(v.m_nMachineBits, uint8_t(0x0F));
        // The changes stay on the PC: no frame may reach the controller.
        QVERIFY(p.host.TakeFrames().empty());
        // A paused simulation resumes with HF and feed on.
        v.m_nMachineBits = 0x03;
        v.m_nRunState = 17;
        // Resuming sets more than the run state: the bits go from 0x03 to 0x0F along with the
        // change from 17 to 1.
        p.Click(1123);
        QCOMPARE(v.m_nRunState, uint8_t(1));
        QCOMPARE(v.m_nMachineBits, uint8_t(0x0F));
        // Pausing it marks it paused.
        p.Click(1123);
        QCOMPARE(v.m_nRunState, uint8_t(17));
        QCOMPARE(p.machine.Lamp(1123)->State(), 1);
        QVERIFY(p.host.TakeFrames().empty());
    }

    void pumpAndDrumOffWhileCuttingAsk() {
        Panels p;
        p.host.Dev().m_nMachineBits = 0x0F;
        p.host.Dev().m_nRunState = 1;
        // No answer has been prepared, and the fake host then counts the question as refused, so
        // the pump command is not sent.
        p.Click(1191);
        QCOMPARE(p.host.questions.size(), size_t(1));
        QCOMPARE(p.host.questions[0], QStringLiteral("该设备在切割运行状态，确认要关闭水泵吗？"));
        QVERIFY(p.host.TakeFrames().empty());
        // The prepared yes lets the drum command through. The idle row in framesByButtonAndState
        // sends the same frame without a question.
        p.host.answers = {true};
        p.Click(1190);
        QCOMPARE(p.host.questions.back(), QStringLiteral("该设备在切割运行状态，确认要关闭丝桶电机吗？"));
        const auto frames = p.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(FakeHost::Strip(frames[0]), B({153, 7, 99, 0}));
    }

    void stepLossQuestionOnResume() {
        // Both answers end in a resume; what differs is whether a position frame goes out before
        // it.
        for (bool yes : {false, true}) {
            Panels p;
            CDeviceInfo& d = p.host.Dev();
            d.m_nRunState = 17;
            // The option bit and the pending flag are set together to bring up the question on
            // resume.
            d.m_nOptionBits2 = 0x02;
            d.m_bStepLossPending = 1;
            d.m_nPosX = 1000;
            d.m_nPosY = 2000;
            p.host.answers = {yes};
            p.Click(1123);
            QCOMPARE(p.host.questions.size(), size_t(1));
            // The flag is cleared by either answer, so the next resume does not ask again.
            QCOMPARE(d.m_bStepLossPending, 0);
            const auto frames = p.host.TakeFrames();
            if (yes) {
                QCOMPARE(frames.size(), size_t(1));
            } else {
                QCOMPARE(frames.size(), size_t(2));
                // After the two leading bytes come X and Y in three bytes each, high byte first:
                // 1000 is 0, 0x03, 0xE8 and 2000 is 0, 0x07, 0xD0.
                QCOMPARE(FakeHost::Strip(frames[0]),
                         B({56, 7, 99, 0x5A, 0xAF, 0, 0x03, 0xE8, 0, 0x07, 0xD0, 0, 0, 0, 0, 0, 0}));
            }
            // The resume has to be the last frame, so that a position frame reaches the controller
            // before motion continues.
            QCOMPARE(FakeHost::Strip(frames.back()), B({16, 7, 99, 1}));
        }
    }

    void exitWithAQueuedDirectSend() {
        Panels p;
        CDeviceInfo& d = p.host.Dev();
        // Builds a direct send whose worker is still running, to check that leaving ends the
        // thread as well as the queue entry.
        CMessageItem item;
        item.m_nCode = CMD_DIRECT_SEND;
        item.m_nLayout = 0;
        item.m_nDevice = 0;
        item.m_bBuilding = 1;
        std::atomic<bool> joined{false};
        // The worker loops until a stop is requested, so joined can only become true if the exit
        // click asks it to stop.
        item.m_hThread = std::make_unique<std::jthread>([&joined](std::stop_token st) {
            while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            joined = true;
        });
        // The item owns its thread through a unique pointer and must be moved into the queue.
        d.m_queue.push_back(std::move(item));
        p.Click(1136);
        // The flag is read straight after the click, so the exit must have waited for the worker
        // and not merely signalled it.
        QVERIFY(joined);
        QVERIFY(d.m_queue.empty());
        const auto frames = p.host.TakeFrames();
        // The cancelled transfer is closed first with code 133, and then the exit goes out with an
        // empty payload.
        QCOMPARE(frames.size(), size_t(2));
        QCOMPARE(static_cast<uint8_t>(frames[0][0]), uint8_t(133));
        QCOMPARE(FakeHost::Strip(frames[1]), B({24, 7, 99}));
        // Without a pending transfer an idle exit does nothing; with Shift it leaves.
        p.Click(1136);
        QVERIFY(p.host.TakeFrames().empty());
        p.host.shift = true;
        p.Click(1136);
        QCOMPARE(FakeHost::Strip(p.host.TakeFrames().at(0)), B({24, 7, 99, 1}));
    }

    void exitWhileExecutingAsksFirst() {
        Panels p;
        // A paused run still counts as executing, so exit asks. Once confirmed, it sends the same
        // payload 1 as an exit with Shift.
        p.host.Dev().m_nRunState = 17;
        p.Click(1136);
        QCOMPARE(p.host.questions.size(), size_t(1));
        QVERIFY(p.host.TakeFrames().empty());
        p.host.answers = {true};
        p.Click(1136);
        QCOMPARE(FakeHost::Strip(p.host.TakeFrames().at(0)), B({24, 7, 99, 1}));
    }

    void optionsAndTheOfflineUndo() {
        Panels p;
        CDeviceInfo& d = p.host.Dev();
        d.m_nOptionBits = 0x11;
        d.m_nTrackingValue = 40;
        p.machine.Check(1336)->click();
        // Check 1336 adds bit 0x02 to the stored options: 0x11 becomes 0x13, and the other bits
        // must survive.
        QCOMPARE(d.m_nOptionBits, uint8_t(0x13));
        // The '0' entries are the character 0x30, not zero bytes. They fill the fields this
        // command does not set, with the option byte last.
        QCOMPARE(FakeHost::Strip(p.host.TakeFrames().at(0)), B({143, 7, 98, 0, '0', '0', '0', '0', '0', 0x13}));
        p.machine.Check(1332)->click();
        // Small-hole mode locks another check box here and a selector on the HF panel, the latter
        // through the link made by SetHfPanel.
        QVERIFY(!p.machine.Check(1331)->isEnabled());
        QVERIFY(!p.hf.Selector(1163)->isEnabled());
        QCOMPARE(d.m_bSmallHoleMode, 1);
        // This time the tracking value goes along: a leading 1, then 0 and 40 where the previous
        // frame had fillers.
        QCOMPARE(FakeHost::Strip(p.host.TakeFrames().at(0)), B({143, 7, 98, 1, 0, 40, '0', '0', '0', 0x13}));
        d.m_bOffline = 1;
        // The state is remembered because Qt flips the box before the handler runs; a refused
        // change has to be flipped back.
        const bool before = p.machine.Check(1332)->isChecked();
        p.machine.Check(1332)->click();
        QCOMPARE(p.machine.Check(1332)->isChecked(), before);
        QCOMPARE(p.host.messages.back(), QStringLiteral("USB通讯离线状态不能完成该操作。"));
        QVERIFY(p.host.TakeFrames().empty());
    }

    void trackingAndLimitSteps() {
        Panels p;
        CDeviceInfo& d = p.host.Dev();
        // 255 is the upper end: the plus step sends nothing, and the minus step sends 254.
        d.m_nTrackingValue = 255;
        p.Click(1192);
        QVERIFY(p.host.TakeFrames().empty());
        p.Click(1193);
        QCOMPARE(FakeHost::Strip(p.host.TakeFrames().at(0)), B({143, 7, 98, 1, 0, 254, '0', '0', '0'}));
        // Limit 0 outside small-hole mode: string 70 and nothing sent.
        HfParamSet s = HfSetOf(d);
        s.speedLimit = 0;
        StoreHfSet(d, s);
        p.Click(1197);
        QVERIFY(p.host.TakeFrames().empty());
        QVERIFY(p.host.messages.back().startsWith(QStringLiteral("选中小孔或薄板模式")));
        d.m_bSmallHoleMode = 1;
        // In small-hole mode the limit wraps round: a step down from 0 gives 255, and further on a
        // step up from 255 gives 0.
        p.Click(1197);
        auto f = p.host.TakeFrames();
        QCOMPARE(f.size(), size_t(1));
        QCOMPARE(static_cast<uint8_t>(f[0][0]), uint8_t(144));
        // These indexes are into the raw frame with its sequence part: the tag is at 5 and the
        // payload starts at 6, so index 8 is payload byte 2.
        QCOMPARE(static_cast<uint8_t>(f[0][5]), uint8_t(97));
        QCOMPARE(static_cast<uint8_t>(f[0][8]), uint8_t(255));  // payload byte 2
        s.speedLimit = 255;
        StoreHfSet(d, s);
        p.Click(1196);
        QCOMPARE(static_cast<uint8_t>(p.host.TakeFrames().at(0)[8]), uint8_t(0));
        // The limit dialog ("切割限速设定") hands back whole numbers within
        // the byte only; anything else never reaches the command, neither
        // cut (0.5 to 0, no limit) nor capped (300 to 255).
        s.speedLimit = 10;
        StoreHfSet(d, s);
        for (const double typed : {300.0, 0.5, -1.0, 255.5}) {
            p.host.inputValue = typed;
            // The signal is emitted directly in place of a mouse double click; inputValue is what
            // the fake dialog then returns.
            emit p.machine.Display(1369)->doubleClicked();
            QCOMPARE(p.host.inputModes.back(), 6);
            QVERIFY2(p.host.TakeFrames().empty(), qPrintable(QString::number(typed)));
        }
        // Both ends of the byte range are accepted and reach the frame unchanged.
        for (const double typed : {255.0, 0.0}) {
            p.host.inputValue = typed;
            emit p.machine.Display(1369)->doubleClicked();
            QCOMPARE(static_cast<uint8_t>(p.host.TakeFrames().at(0)[8]), static_cast<uint8_t>(typed));
            // Puts the limit back to 10 so that the next typed value starts from the same set.
            s.speedLimit = 10;
            StoreHfSet(d, s);
        }
        // A stored set the command cannot carry (power 16 from a damaged
        // library) is named instead of sent as power 0.
        s.customPower = 16;
        StoreHfSet(d, s);
        d.m_nTransferMode = kTransferControllerC;
        // Cleared so that the count below covers this click alone.
        p.host.messages.clear();
        p.Click(1196);
        QVERIFY(p.host.TakeFrames().empty());
        QCOMPARE(p.host.messages.size(), size_t(1));
        QVERIFY2(p.host.messages[0].startsWith(QStringLiteral("功放应为 1 到 15")), qPrintable(p.host.messages[0]));
    }

    void graphicsAnd2d3d() {
        Panels p;
        p.Click(1127);
        QVERIFY(p.host.graphics);
        QCOMPARE(p.machine.Lamp(1127)->State(), 1);
        // The same button goes either way depending on the view angles: with a nonzero angle it
        // sends 32812 and lights the lamp, with all angles zero it sends 32809 and darkens it.
        p.host.angles = {0.1, 0, 0};
        p.Click(1134);
        QCOMPARE(p.host.axisCommands.back(), 32812);
        QCOMPARE(p.machine.Lamp(1134)->State(), 1);
        p.host.angles = {};
        p.Click(1134);
        QCOMPARE(p.host.axisCommands.back(), 32809);
        QCOMPARE(p.machine.Lamp(1134)->State(), 0);
        p.Click(1147);
        QCOMPARE(p.host.transfers, 1);
    }

    void hfPanelSendsByMode() {
        Panels p;
        CDeviceInfo& d = p.host.Dev();
        d.m_nMinIntervalRatio = 20;
        d.m_nMaxIntervalRatio = 150;
        p.hf.SetPanelWave(kWaveRect);
        p.hf.RefreshFromDevice(true);
        auto set = [&](int id, const char* text) { p.hf.Edit(id)->setText(QString::fromLatin1(text)); };
        set(1159, "20");
        set(1160, "5");
        set(1180, "8");
        set(1162, "5");
        set(1164, "3");
        set(1178, "0");
        QTest::mouseClick(p.hf.Control(1154), Qt::LeftButton);
        auto f = p.host.TakeFrames();
        QCOMPARE(f.size(), size_t(1));
        QCOMPARE(FakeHost::Strip(f[0]).substr(0, 3), B({144, 7, 97}));
        // Skips the six leading bytes and the first three of the payload. Width 20 with ratio 5
        // gives an interval of 100, sent in two bytes as 0, 100.
        QCOMPARE(f[0].substr(9), B({20, 0, 100, 0x88, 0x30, 0, 3, 0}));

        // A refused wave sends nothing and keeps the panel's values.
        p.hf.Selector(1171)->SetItemIndex(3);
        // The older version makes the device refuse the mixed wave just selected, and the refusal
        // is a message instead of a frame.
        d.m_nControllerVersion = 48;
        QTest::mouseClick(p.hf.Control(1154), Qt::LeftButton);
        QVERIFY(p.host.TakeFrames().empty());
        QCOMPARE(p.host.messages.back(), QStringLiteral("该设备不支持高频混合波控制，请联系厂家升级"));

        // Mode 4: four bytes and the relaid-out panel.
        d.m_nTransferMode = kTransferControllerB;
        p.hf.RefreshFromDevice(true);
        // The panel is not shown in this test, so visibility is asked relative to it; isVisible
        // would be false for every child.
        QVERIFY(!p.hf.Edit(1159)->isVisibleTo(&p.hf));
        QCOMPARE(p.hf.Edit(1178)->pos(), QPoint(170, 54));
        QCOMPARE(p.hf.Label(1158)->Caption(), QStringLiteral("组号"));
        set(1178, "6");
        set(1177, "12");
        set(1176, "40");
        QTest::mouseClick(p.hf.Control(1154), Qt::LeftButton);
        f = p.host.TakeFrames();
        QCOMPARE(f.size(), size_t(1));
        // The payload order differs from the order of entry: 1178 gives 6, then a 1, then 40 from
        // 1176 and 12 from 1177.
        QCOMPARE(f[0].substr(6), B({6, 1, 40, 12}));

        // Mode 3 sends nothing.
        d.m_nTransferMode = kTransferControllerA;
        p.hf.RefreshFromDevice(true);
        QTest::mouseClick(p.hf.Control(1154), Qt::LeftButton);
        QVERIFY(p.host.TakeFrames().empty());
    }

    // "改动高频" refuses what its byte fields cannot carry, naming the field,
    // instead of sending 300 as 255, -1 as 0 (no limit) or 256 as 255.
    void hfPanelRefusesValuesBeyondTheirBytes() {
        struct Row {
            int edit;
            const char* text;
            const char8_t* field;
        } rows[] = {
            {1176, "300", u8"跟踪"},  {1177, "-1", u8"限速"},  {1178, "256", u8"自定"},  // the group's label in mode 5
            {1159, "1e39", u8"脉宽"}, {1160, "inf", u8"脉间"}, {1162, "nan", u8"负压"},
            {1176, "2.5", u8"跟踪"},  {1177, "", u8"限速"},    {1177, "0.5", u8"限速"},
            {1180, "16", u8"功放"},   {1180, "0", u8"功放"},   {1180, "255", u8"功放"},
            {1164, "9", u8"丝速"},
        };
        // Each row spoils one edit of an otherwise valid panel, so the message can only concern
        // that field.
        for (const Row& r : rows) {
            Panels p;
            CDeviceInfo& d = p.host.Dev();
            d.m_nMinIntervalRatio = 20;
            d.m_nMaxIntervalRatio = 150;
            p.hf.SetPanelWave(kWaveRect);
            p.hf.RefreshFromDevice(true);
            p.hf.show();
            p.hf.Edit(1180)->setText(QStringLiteral("8"));
            p.hf.Edit(1164)->setText(QStringLiteral("3"));
            // Set last, so that it replaces the good 8 or 3 in the rows that test edits 1180 and
            // 1164.
            p.hf.Edit(r.edit)->setText(QString::fromLatin1(r.text));
            p.host.messages.clear();
            QTest::mouseClick(p.hf.Control(1154), Qt::LeftButton);
            QVERIFY2(p.host.TakeFrames().empty(), r.text);
            QCOMPARE(p.host.messages.size(), size_t(1));
            // The message must open with the label of the refused field, followed by the allowed
            // range. The cast is needed because the labels are char8_t text.
            QVERIFY2(p.host.messages[0].startsWith(QString::fromUtf8(reinterpret_cast<const char*>(r.field)) +
                                                    QStringLiteral("应为 ")),
                     qPrintable(p.host.messages[0]));
            // The focus lands on the refused edit, ready for correction.
            QCOMPARE(p.hf.focusWidget(), static_cast<QWidget*>(p.hf.Edit(r.edit)));
        }
        // The largest byte values go out as typed.
        Panels p;
        CDeviceInfo& d = p.host.Dev();
        d.m_nTransferMode = kTransferControllerB;
        p.hf.RefreshFromDevice(true);
        p.hf.Edit(1178)->setText(QStringLiteral("255"));
        p.hf.Edit(1177)->setText(QStringLiteral("255"));
        p.hf.Edit(1176)->setText(QStringLiteral("255"));
        p.hf.Edit(1180)->setText(QStringLiteral("8"));
        p.hf.Edit(1164)->setText(QStringLiteral("3"));
        QTest::mouseClick(p.hf.Control(1154), Qt::LeftButton);
        const auto f = p.host.TakeFrames();
        QCOMPARE(f.size(), size_t(1));
        // The three typed maxima fill their bytes exactly, with nothing cut or wrapped; the second
        // byte stays 1.
        QCOMPARE(f[0].substr(6), B({255, 1, 255, 255}));
    }

    void hfRatioShowsAsStored() {
        Panels p;
        CDeviceInfo& d = p.host.Dev();
        HfParamSet s = HfSetOf(d);
        // Custom code 0 shows the stored standard ratio, while code 2 below has the ratio worked
        // out from width and interval. The float 5.3 must appear without extra digits.
        s.customCode = 0;
        s.standardRatio = 5.3f;
        StoreHfSet(d, s);
        p.hf.SetPanelWave(kWaveRect);
        p.hf.RefreshFromDevice(true);
        QCOMPARE(p.hf.Edit(1160)->text(), QStringLiteral("5.3"));
        s.customCode = 2;
        s.customWidth = 7;
        s.customInterval = 30;  // 3000 / 7 = 428.6 -> 4.29
        StoreHfSet(d, s);
        p.hf.RefreshFromDevice(true);
        QCOMPARE(p.hf.Edit(1160)->text(), QStringLiteral("4.29"));
    }

    void hfGaugeSetsTheTrackingEdit() {
        Panels p;
        // The x position works out to 318, the right end of the scale, which stands for 255.
        QTest::mouseClick(p.hf.Gauge(), Qt::LeftButton, {}, QPoint(318 - 4 + 4, 10));
        QCOMPARE(p.hf.Edit(1176)->text(), QStringLiteral("255"));
        QCOMPARE(p.hf.Gauge()->Position(), 255);
        // The gauge only fills in the edit; nothing is sent until the change button is clicked.
        QVERIFY(p.host.TakeFrames().empty());
    }

    void statusStripsFormatAndLayout() {
        FakeHost host;
        CStatusBarPanel bar(host);
        CLedStripPanel led;
        bar.resize(1400, 19);
        bar.LayoutPanes(1400);
        QCOMPARE(bar.Label(1139)->geometry(), QRect(177, 0, 59, 19));
        CDeviceInfo& d = host.Dev();
        HfParamSet s = HfSetOf(d);
        s.customCode = 12;
        s.customWidth = 1;
        s.cutCount = 2;
        StoreHfSet(d, s);
        bar.FormatStatus(d);
        // With custom code 12 a stored width of 1 is shown as 0.5, not as 1.
        QCOMPARE(bar.Caption(1133), QStringLiteral("0.5"));
        // A typed height below 1 is dropped and the stored 40 stays; 55 is taken and shown with
        // one decimal.
        host.inputValue = 0.5;
        QTest::mouseClick(bar.Label(1148), Qt::LeftButton);
        QCOMPARE(host.inputModes.back(), 0);
        QCOMPARE(d.m_fEfficiencyHeight, 40.0f);  // below 1: ignored
        host.inputValue = 55.0;
        QTest::mouseClick(bar.Label(1148), Qt::LeftButton);
        QCOMPARE(bar.Caption(1148), QStringLiteral("55.0"));
        // Indicator set 1 shows label 1083 and hides 1022; the screenshots use set 0 for the
        // cursor labels.
        led.ShowIndicators(1);
        QVERIFY(led.Label(1083)->isVisibleTo(&led));
        QVERIFY(!led.Label(1022)->isVisibleTo(&led));
    }

    void screenshots() {
        // Runs only on request through the environment variable. QSKIP reports the test as skipped
        // and returns, so ordinary runs write no pictures.
        if (qgetenv("SPARVIK_SCREENSHOTS").isEmpty()) QSKIP("SPARVIK_SCREENSHOTS not set");
        Panels p;
        CDeviceInfo& d = p.host.Dev();
        d.m_nMachineBits = 0x0F;
        d.m_nRunState = 1;
        d.m_nTrackingValue = 48;
        p.machine.UpdateFromDevice();
        SaveShot(p.machine, "panel213_cutting.png");
        // The same panel is reused: each picture needs the record changed first and then a refresh
        // from it.
        d.m_nRunState = 17;
        d.m_nMachineBits = 0x03;
        d.m_nBlockStop = 12;
        p.machine.UpdateFromDevice();
        SaveShot(p.machine, "panel213_paused.png");
        p.hf.SetPanelWave(kWaveMixed);
        p.hf.RefreshFromDevice(true);
        SaveShot(p.hf, "hf_mode5_mixed.png");
        d.m_nTransferMode = kTransferControllerB;
        p.hf.RefreshFromDevice(true);
        SaveShot(p.hf, "hf_mode4.png");
        CStatusBarPanel bar(p.host);
        bar.resize(1600, 19);
        bar.FormatStatus(d);
        bar.SetCaption(1032, QStringLiteral("凸模.3b"));
        bar.SetCaption(1039, QStringLiteral("M1"));
        SaveShot(bar, "status_strip.png");
        CLedStripPanel led;
        led.resize(320, 19);
        led.ShowIndicators(1);
        led.SetCaption(1083, QStringLiteral("正常"));
        SaveShot(led, "led_strip_device.png");
        led.ShowIndicators(0);
        led.SetCaption(1022, QStringLiteral("12.345"));
        led.SetCaption(1023, QStringLiteral("-3.210"));
        SaveShot(led, "led_strip_cursor.png");
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MachinePanelsTest)
#include "machine_panels_uitest.moc"
