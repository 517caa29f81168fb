// The machine-operation dialogs and parameter pages driven as an operator
// drives them, on a fake main window whose send road is the real send
// engine writing to the simulated controller; the controller's answers come
// back through the packet receiver and reach the dialogs only through the
// dialog hub, as the reply dispatcher hands them on.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "comm/packet_reception.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/usb_link_sim.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "config/ui/device_param_dlg.h"
#include "control/ui/device_param_pages.h"
#include "control/ui/dialog_hub.h"
#include "control/ui/machine_dialogs.h"
#include "control/ui/tests/sim_control_host.h"
#include "platform/messages.h"

using namespace sparvik;

namespace {

using test::SaveShot;

// Takes ints so that bytes above 127, such as 0xB8, can be listed without casts; the result
// compares directly with what TakeFrames returns.
std::string B(std::initializer_list<int> v) { return Bytes(v); }

// Keeps the pick requests in order, so a test can press a dialog's pick button and read the mode
// and stop option from picks.back(). The simulation calls do nothing.
struct RecordingTrace : TraceControl {
    std::vector<TracePickRequest> picks;
    void SetPickRequest(const TracePickRequest& r) override { picks.push_back(r); }
    void StartSimulation() override {}
    void StopSimulation(int, bool) override {}
};

// One device at key {0, 0}, backed by simulated machine 7. A dialog's frames are read with
// TakeFrames, while controller answers reach the dialogs when a test calls Pump or Ask, so a test
// decides when a reply lands.
class FakeHost : public test::SimControlHost {
public:
    FakeHost() {
        // The default firmware number; tests of older firmware lower it, and several expectations
        // depend on it.
        Dev().m_nControllerVersion = 80;
        sim.WithMachine(7, [](SimMachine&) {});
        sim.SetIntRoutine(0, receiver.Routine());
        system.m_arrSelected = {0};
    }
    // Returns what was sent since the last call, so it also serves to throw away frames a test
    // does not care about. Bytes 1 to 4 of a frame are cut: the zero-return frame is compared as
    // 25, 99, 2. A frame must have at least five bytes, or substr throws.
    std::vector<std::string> TakeFrames() {
        const std::vector<std::string> fresh = NewFrames();
        std::vector<std::string> out;
        for (const std::string& f : fresh) out.push_back(f.substr(0, 1) + f.substr(5));  // code, tag, payload
        return out;
    }
    // The answers that arrived go to the hub as the dispatcher hands them on:
    // the packet's bytes after the code, then the body.
    void Pump() {
        // The simulator must have finished answering before the inbox is drained; otherwise a late
        // answer would be left for a later Pump.
        sim.WaitIdle();
        DevicePacket p;
        while (inbox.TakeNext(~0ull, p)) {
            // Chunk acknowledgements belong to the transport and are not handed to the dialogs.
            if (p.opcode() == kOpChunkAck) continue;
            // This layout is why replies built by hand in the tests start with seven bytes of
            // filler: they take the place of the packet bytes after the code, and the body follows
            // them.
            std::vector<uint8_t> bytes(p.bytes.begin() + 1, p.bytes.end());
            bytes.insert(bytes.end(), p.body.begin(), p.body.end());
            TheDialogHub().DeliverReply(0, 0, p.opcode(), bytes.data(), bytes.size());
        }
    }
    // A request the reply dispatcher would make, answered and pumped.
    void Ask(uint8_t code, uint8_t tag) {
        // The order matters: the request's own frame is dropped before Pump, so whatever a dialog
        // sends in reaction to the answer is still there for the test's next TakeFrames.
        SendDeviceCommand({0, 0}, {code, {}, tag, true});
        TakeFrames();
        Pump();
    }
    // Moves the simulated machine's clock, not real time; a dialog's own QTimer needs QTest::qWait
    // instead.
    void Advance(uint32_t ms) {
        sim.WithMachine(7, [ms](SimMachine& m) { m.Advance(ms); });
    }

    // The Y count of a two-axis move, held back until the X move has ended.
    int32_t dY = 0;
    int receiverSettings = 0;

    // Records what SecondMove needs later: the sequence number and the Y count. The X count is
    // ignored because the dialog sends that move itself.
    void SetMoveToPoint(DeviceKey, uint8_t s, int32_t, int32_t y) override {
        moveSequence = s;
        dY = y;
    }
    // Counts the requests and reports success, so a test can see that the settings were asked for
    // without building them.
    bool QueueReceiverSettings(DeviceKey) override {
        ++receiverSettings;
        return true;
    }
};

// Shows the window first and lets events run, so the widget has its laid-out size before its
// centre is computed. A disabled button does not react to the click. A null widget fails the
// QVERIFY, which leaves this helper but not the calling test.
void Click(QWidget* w) {
    QVERIFY(w);
    if (!w->window()->isVisible()) {
        w->window()->show();
        QApplication::processEvents();
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// Coordinates are in counts, a thousand to the displayed unit: 10000 appears in the dialogs as
// 10.000. The remaining fields stay zero.
PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e{};
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    return e;
}

}  // namespace

class MachineDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // With U at 1500 the dialog opens with 1278 already checked, and OK without touching anything
    // sends choice 2.
    void returnZeroPreselectsAndSends() {
        FakeHost h;
        h.Dev().m_nPosU = 1500;
        CReturnZeroDlg dlg(h, {0, 0});
        QVERIFY(dlg.Get<QRadioButton>(1278)->isChecked());
        dlg.accept();
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({25, 99, 2})});
    }

    void moveToPointRunsBothMovesOnTheMachine() {
        FakeHost h;
        CDeviceInfo& d = h.Dev();
        // Two connected lines: along X to 10000, then up Y to 5000. Target index 1 counts from 0
        // and so means the second line, while the run start segment counts from 1.
        d.m_taskTop.m_arrElements = {Line(0, 0, 10000, 0), Line(10000, 0, 10000, 5000)};
        d.m_taskTop.m_arrLines = {"B10000B0B10000GXL1", "B0B5000B5000GYL2"};
        d.m_nRunStartSegment = 1;
        RecordingTrace trace;
        CMoveToPointDlg dlg(h, {0, 0}, 1, &trace);
        SaveShot(dlg, "dlg272.png");
        // Plain program: the radio buttons are disabled; segment 2's end.
        QVERIFY(!dlg.Get(1280)->isEnabled());
        Click(dlg.Get(1284));
        QCOMPARE(dlg.Get<QLineEdit>(1044)->text(), QStringLiteral("10.000"));
        QCOMPARE(dlg.Get<QLineEdit>(1045)->text(), QStringLiteral("5.000"));
        // Half a count too much on purpose: 10.0005 is 10000.5 counts, and the fraction is dropped
        // rather than refused.
        dlg.Get<QLineEdit>(1044)->setText(QStringLiteral("10.0005"));
        dlg.accept();
        // Only the X move goes out now. After code and tag come axis 1 and direction 1 (plus), and
        // after the 20 the count in three bytes, low byte first: 0x10, 0x27, 0 is 0x2710, or
        // 10000.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({26, 102, 1, 1, 20, 0x10, 0x27, 0, 1})});
        QCOMPARE(int(h.moveSequence), 1);
        // The end of the first move queues the second with the stored count.
        h.Advance(2000);
        // The test plays the panel's part here: it builds the Y move from the sequence and count
        // that SetMoveToPoint stored. 0x88, 0x13 in the frame below is 0x1388, or 5000, on axis 2.
        const auto second = SecondMove(h.moveSequence, h.dY);
        QVERIFY(second);
        h.SendDeviceCommand({0, 0}, *second);
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({26, 102, 2, 1, 20, 0x88, 0x13, 0, 1})});
        h.Advance(2000);
        std::array<int32_t, 4> axes{};
        h.sim.WithMachine(7, [&](SimMachine& m) { axes = m.axes; });
        QCOMPARE(axes[0], 10000);
        QCOMPARE(axes[1], 5000);
        // Nothing to move: the message and nothing sent.
        d.m_nPosX = 10000;
        // The device stands at X 10000 when this dialog opens, so a target of 10 and 0 gives a
        // count of zero on both axes. The controller would take a zero count as a move without
        // end, hence the refusal.
        CMoveToPointDlg same(h, {0, 0}, -1, &trace);
        same.Get<QLineEdit>(1044)->setText(QStringLiteral("10"));
        same.Get<QLineEdit>(1045)->setText(QStringLiteral("0"));
        same.accept();
        QVERIFY(h.TakeFrames().empty());
        QCOMPARE(h.messages.back(), QStringLiteral("请输入正确的目标点位座标。"));
        // The refused OK leaves the dialog usable, and its pick button still passes a request to
        // the trace view.
        Click(same.Get(1337));
        QCOMPARE(trace.picks.back().mode, TracePickMode::MoveTarget);
        // A start segment out of range disables the segment controls.
        d.m_nRunStartSegment = 0;
        // Start segments count from 1, so 0 lies before the first of the two lines.
        CMoveToPointDlg off(h, {0, 0}, -1, &trace);
        QVERIFY(!off.Get(1047)->isEnabled() && !off.Get(1283)->isEnabled() && !off.Get(1337)->isEnabled());
    }

    // An axis move carries its count in 24 bits: move-to-point and the
    // auxiliary centring send a count at the edge whole and refuse one past
    // it with words, sending nothing (2^24 once went out as 0: "until
    // stopped").
    void axisMovesPastTheCountAreRefused() {
        FakeHost h;
        RecordingTrace trace;
        // The limit is 2^24 - 1 = 16777215 counts. 16777.2155 is 16777215.5, cut to 16777215,
        // which fills all three bytes; 16777.2165 is cut to 16777216, one too many. The negative
        // cases show that the cut is toward zero and that the sign goes into the direction byte,
        // not the count.
        const struct {
            const char* targetX;
            std::string sent;  // the frame, or empty when refused
        } moves[] = {
            {"16777.2155", B({26, 102, 1, 1, 20, 0xFF, 0xFF, 0xFF, 1})},
            {"-16777.2155", B({26, 102, 1, 0, 20, 0xFF, 0xFF, 0xFF, 1})},
            {"16777.2165", {}},
            {"-16777.2165", {}},
            {"100000", {}},
        };
        for (const auto& m : moves) {
            CMoveToPointDlg dlg(h, {0, 0}, -1, &trace);
            // A start of zero makes the count equal to the target, so the table's numbers can be
            // read directly as counts.
            dlg.Get<QLineEdit>(1042)->setText(QStringLiteral("0"));
            dlg.Get<QLineEdit>(1043)->setText(QStringLiteral("0"));
            dlg.Get<QLineEdit>(1044)->setText(QString::fromUtf8(m.targetX));
            dlg.Get<QLineEdit>(1045)->setText(QStringLiteral("0"));
            // Taken before OK, so the check below proves that a refusal adds exactly one message
            // and not just that an old one is still last.
            const size_t shown = h.messages.size();
            dlg.accept();
            const std::vector<std::string> frames = h.TakeFrames();
            if (m.sent.empty()) {
                QVERIFY2(frames.empty(), m.targetX);
                QCOMPARE(h.messages.size(), shown + 1);
                QCOMPARE(h.messages.back(), QString::fromUtf8("移轴距离超出范围，不能移轴。"));
            } else {
                QCOMPARE(frames, std::vector<std::string>{m.sent});
            }
        }
        // Centring moves by half the coordinate, so the limit is about twice as far out: 33554431
        // halves to 16777215 and fits, 33554433 halves to 16777216 and does not. -1e9 is 10^12
        // counts, beyond even a 32-bit integer, and must still be refused rather than wrap.
        const struct {
            const char* x;
            std::string sent;
        } centres[] = {
            {"33554.431", B({26, 102, 1, 0, 20, 0xFF, 0xFF, 0xFF, 1})},  // toward the half: minus
            {"33554.433", {}},
            {"-1e9", {}},
        };
        for (const auto& c : centres) {
            CAuxCoordDlg dlg(h, {0, 0});
            dlg.Get<QLineEdit>(1289)->setText(QString::fromUtf8(c.x));
            const size_t shown = h.messages.size();
            Click(dlg.Get(1362));
            const std::vector<std::string> frames = h.TakeFrames();
            if (c.sent.empty()) {
                QVERIFY2(frames.empty(), c.x);
                QCOMPARE(h.messages.size(), shown + 1);
                QCOMPARE(h.messages.back(), QString::fromUtf8("移轴距离超出范围，不能移轴。"));
            } else {
                QCOMPARE(frames, std::vector<std::string>{c.sent});
            }
        }
    }

    // Follows the whole sequence: a short move, a request 55 after a pause, the measuring move,
    // then repeated position reports until the result is shown. A step starts only when the answer
    // to the one before it has been pumped.
    void gratingMeasurementEndToEnd() {
        FakeHost h;
        h.Dev().m_nControllerVersion = 58;
        h.Dev().m_nOptionBits2 = 0x02;  // an X grating: the poll asks for positions
        CGratingCompDlg dlg(h, {0, 0});
        SaveShot(dlg, "dlg293.png");
        dlg.Get<QLineEdit>(1042)->setText(QStringLiteral("-3"));
        Click(dlg.Get(1335));
        QCOMPARE(h.messages.back(), QStringLiteral("当前控制器终端版本不支持自动补偿测量。"));
        QVERIFY(h.TakeFrames().empty());
        // 59 is the first firmware number accepted; with 58 the same click gave a message and sent
        // nothing.
        h.Dev().m_nControllerVersion = 59;
        Click(dlg.Get(1335));
        // The short move is 250 counts in the same minus direction as the measurement, so the
        // measuring move that follows does not reverse the axis.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({26, 102, 1, 0, 20, 250, 0, 0, 1})});
        QCOMPARE(dlg.Get<QLineEdit>(1043)->text(), QStringLiteral("-3"));
        h.Advance(1000);
        h.Ask(140, 127);  // the end of the short move
        // The dialog waits in real time before it sends 55, so the event loop has to run;
        // advancing the machine's clock would not do it.
        QTest::qWait(120);
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({55, 99, 0x55})});
        h.Pump();  // the answer to 55 starts the measuring move
        // 0xB8, 0x0B is 0x0BB8, or 3000 counts, the full distance of 3; the minus sign is in the
        // direction byte 0.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({26, 102, 1, 0, 20, 0xB8, 0x0B, 0, 1})});
        h.Advance(1000);
        h.Ask(140, 127);
        // Both moves are done; from here the dialog waits for position reports.
        QCOMPARE(int(dlg.m_measure.m_nPhase), 2);
        // The scale reads one count more than the 3000 that were moved. One part in 3000 is 333
        // per million, the compensation expected in 1045.
        h.sim.WithMachine(7, [](SimMachine& m) { m.gratings[0] = -3001; });
        // Three reports are not enough: the result field must still say that the measurement is
        // running.
        for (int i = 0; i < 3; ++i) h.Ask(119, 20);
        QCOMPARE(dlg.Get<QLineEdit>(1044)->text(), QString::fromUtf8("测量中"));
        h.Ask(119, 20);  // the fourth report ends it
        QCOMPARE(dlg.Get<QLineEdit>(1044)->text(), QStringLiteral("-3.001"));
        QCOMPARE(dlg.Get<QLineEdit>(1045)->text(), QStringLiteral("333"));
        QVERIFY(!dlg.m_measure.m_bMeasuring);
    }

    // Closing the dialog while the axis moves must send a stop, or the machine would go on with no
    // dialog watching it.
    void gratingCancelDuringTheMoveStopsIt() {
        FakeHost h;
        CGratingCompDlg dlg(h, {0, 0});
        dlg.Get<QLineEdit>(1042)->setText(QStringLiteral("300"));
        Click(dlg.Get(1335));
        // Drops the frame of the short move, so the stop is the only one left to compare.
        h.TakeFrames();
        // Set by hand because no state report is pumped here; reject decides from the device's run
        // state.
        h.Dev().m_nRunState = 4;
        dlg.reject();
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({24, 99, 3})});
    }

    void gratingOperations() {
        FakeHost h;
        CDeviceInfo& d = h.Dev();
        d.m_nOptionBits2 = 0x02;
        d.m_nGratingPos = {-7, 100, 50};
        CGratingOpsDlg dlg(h, {0, 0});
        SaveShot(dlg, "dlg294.png");
        QVERIFY(!dlg.Get(1332)->isEnabled());
        // Halves the X position: -7 becomes -3, cut toward zero, while 100 and 50 go back
        // unchanged. The second click then sends an X move of 3 counts in the plus direction.
        Click(dlg.Get(1335));
        Click(dlg.Get(1330));
        // Code and tag are put in front of the payload to give it the form TakeFrames returns.
        QCOMPARE(h.TakeFrames(), (std::vector<std::string>{GratingBlock(-3, 100, 50).payload.insert(0, B({56, 99})),
                                                           B({26, 102, 1, 1, 20, 3, 0, 0, 1})}));
        // While a program runs, the operation must be refused with a message and nothing sent.
        d.m_nRunState = 1;
        Click(dlg.Get(1329));
        QVERIFY(h.TakeFrames().empty());
        QCOMPARE(h.messages.back(), QString::fromUtf8("该功能不能在程序执行状态下操作。"));
    }

    void repliesOfAnotherDeviceChangeNothing() {
        FakeHost h;
        // Both dialogs are registered under the same key and told apart by the command: 146 is
        // taken by the debug window, 142 by the speed dialog.
        CTrackDebugDlg dbg(h, {0, 0});
        CTrackSpeedDlg speed(h, {0, 0});
        // The speed dialog asks for the current values as soon as it is built; the debug window
        // sends nothing of its own.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({142, 102})});
        std::vector<uint8_t> rec(7, 0);
        const uint8_t record[] = {0x10, 0x01, 100, 0, 52, 0, 7, 0, 8, 0, 128, 255, 9, 10, 11};
        rec.insert(rec.end(), std::begin(record), std::end(record));
        // Only the second part of the key differs. DeliverReply returns false because no dialog is
        // open for that device.
        QVERIFY(!TheDialogHub().DeliverReply(0, 1, 146, rec.data(), rec.size()));
        QVERIFY(dbg.Get<QLineEdit>(1042)->text().isEmpty());
        QVERIFY(TheDialogHub().DeliverReply(0, 0, 146, rec.data(), rec.size()));
        QCOMPARE(dbg.Get<QLineEdit>(1042)->text(), QStringLiteral("1.3"));
        QCOMPARE(dbg.Get<QLineEdit>(1047)->text(), QStringLiteral("50.0"));
        // Past the seven filler bytes, index 9 is the record's third byte, 100 until now. With the
        // two values equal no figure can be given, so 1043 shows a dash.
        rec[9] = 74;  // b = c
        TheDialogHub().DeliverReply(0, 0, 146, rec.data(), rec.size());
        QCOMPARE(dbg.Get<QLineEdit>(1043)->text(), QStringLiteral("—"));
        TheDialogHub().DeliverReply(0, 0, 146, rec.data(), rec.size() - 1);  // short: ignored
        QCOMPARE(dbg.Get<QLineEdit>(1043)->text(), QStringLiteral("—"));
        const std::vector<uint8_t> track{0, 0, 0, 0, 0, 0, 0, 1, 42, 90, 12, 13};
        // Here the first part of the key differs; together with the 0, 1 case above, both parts
        // are shown to count.
        TheDialogHub().DeliverReply(1, 0, 142, track.data(), track.size());
        QVERIFY(speed.Get<QLineEdit>(1050)->text().isEmpty());
        TheDialogHub().DeliverReply(0, 0, 142, track.data(), track.size());
        QCOMPARE(speed.Get<QLineEdit>(1049)->text(), QStringLiteral("42"));
        QVERIFY(speed.Get<QRadioButton>(1273)->isChecked());
        SaveShot(speed, "dlg269.png");
        SaveShot(dbg, "dlg267.png");
    }

    void trackSpeedOldFirmwareQueuesSettings() {
        FakeHost h;
        h.Dev().m_nControllerVersion = 60;
        h.Dev().m_nIdleSpeedXY = 850;
        CTrackSpeedDlg dlg(h, {0, 0});
        // Drops the query that the constructor sends.
        h.TakeFrames();
        // Both values are outside the allowed levels: 0 is raised to 1, and 200 is lowered to the
        // level that belongs to the idle speed of 850.
        dlg.Get<QLineEdit>(1049)->setText(QStringLiteral("0"));
        dlg.Get<QLineEdit>(1050)->setText(QStringLiteral("200"));
        dlg.accept();
        QCOMPARE(h.receiverSettings, 1);
        // Command 143 is looked for in the device's queue, not among the sent frames; it must be
        // the last entry.
        const auto& q = h.Dev().m_queue;
        QVERIFY(!q.empty());
        QCOMPARE(int(q.back().m_nCode), 143);
        QCOMPARE(static_cast<uint8_t>(q.back().m_strPayload[2]), uint8_t(1));
        QCOMPARE(static_cast<uint8_t>(q.back().m_strPayload[3]), SpeedToLevel(850));
    }

    // Button 3 stays disabled until the controller has confirmed a stop, so there is nothing to
    // take off before one is set.
    void blockStopSegmentsAndPick() {
        FakeHost h;
        CDeviceInfo& d = h.Dev();
        d.m_taskTop.m_arrElements.assign(20, Line(0, 0, 1, 1));
        d.m_taskTop.m_arrLines.assign(20, "B1B1B1GXL1");
        RecordingTrace trace;
        CBlockStopDlg dlg(h, {0, 0}, -1, 1, &trace);
        QVERIFY(!dlg.Get(3)->isEnabled());
        dlg.Get<QLineEdit>(1042)->setText(QStringLiteral("10"));
        QVERIFY(dlg.Get(5)->isEnabled());
        Click(dlg.Get(1288));
        Click(dlg.Get(5));
        // With 1288 chosen, segment 10 goes out as 11, in two bytes with the low one first,
        // followed by the stop option 1.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({149, 99, 11, 0, 1})});
        h.Pump();
        QVERIFY(dlg.Get(3)->isEnabled());
        Click(dlg.Get(3));
        // 0xFFFF takes the place of a segment number and the option is 0.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({149, 99, 0xFF, 0xFF, 0})});
        Click(dlg.Get(1357));
        QCOMPARE(trace.picks.back().mode, TracePickMode::StopSegment);
        // The pick request carries the stop option along, so the choice is not lost while the
        // operator picks on the trace.
        QCOMPARE(trace.picks.back().stopOption, 1);
    }

    void auxCoordinates() {
        FakeHost h;
        h.Dev().m_nPosX = 12000;
        h.Dev().m_nAuxOffsets = {345, -500, 0, 0};
        CAuxCoordDlg dlg(h, {0, 0});
        // The shown coordinate is position plus auxiliary offset: 12000 + 345 = 12345.
        QCOMPARE(dlg.Get<QLineEdit>(1289)->text(), QStringLiteral("12.345"));
        Click(dlg.Get(1361));
        // Half of 12345 is 6172, cut to a whole count. Y goes along unchanged at -500, since the
        // command carries both coordinates.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{AuxCoordinates(0, 6172, -500).payload.insert(0, B({163, 99}))});
        Click(dlg.Get(1366));  // nothing changed: nothing sent
        QVERIFY(h.TakeFrames().empty());
        std::vector<uint8_t> offsets(7, 0);
        // Four offsets of 32 bits, low byte first. The new 1000 replaces the old offset, so X
        // becomes 12000 + 1000.
        for (int32_t v : {1000, 0, 0, 0})
            for (int i = 0; i < 4; ++i) offsets.push_back(static_cast<uint8_t>(v >> (8 * i)));
        TheDialogHub().DeliverReply(0, 0, 164, offsets.data(), offsets.size());
        QCOMPARE(dlg.Get<QLineEdit>(1289)->text(), QStringLiteral("13.000"));
    }

    void samplingReadWrite() {
        FakeHost h;
        h.Dev().m_nControllerVersion = 72;
        CSamplingParamDlg dlg(h, {0, 0});
        Click(dlg.Get(1287));
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({151, 106, 'A'})});
        // Seven filler bytes, then the eight bytes of the sampling block, whose first is the type.
        std::vector<uint8_t> r(7, 0);
        for (int v : {1, 0, 5, 0, 6, 0, 7, 25}) r.push_back(static_cast<uint8_t>(v));
        TheDialogHub().DeliverReply(0, 0, 151, r.data(), r.size());
        QVERIFY(!dlg.Get(1057)->isEnabled());  // type 1
        QCOMPARE(dlg.Get<QPushButton>(1289)->text(), QString::fromUtf8("该控制器不支持自动测量"));
        Click(dlg.Get(1288));
        // The block read comes back unchanged, with a ninth byte, 100, that the answer did not
        // hold.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({150, 97, 1, 0, 5, 0, 6, 0, 7, 25, 100})});
    }

    void samplingAutomaticMeasurement() {
        FakeHost h;
        // The first firmware number here with the automatic measurement; at 72 the button only
        // says that it is not supported.
        h.Dev().m_nControllerVersion = 73;
        CSamplingParamDlg dlg(h, {0, 0});
        QVERIFY(!dlg.Get(1289)->isEnabled());
        // Called directly in place of a reply; the measurement is enabled for type 0.
        dlg.EnableForType(0);
        Click(dlg.Get(1289));
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{});  // queued without the send-at-once flag
        QCOMPARE(int(h.Dev().m_queue.back().m_nCode), 171);
        QVERIFY(dlg.m_timer->isActive());
        // The tick is called by hand to avoid waiting for the timer. No answer has come yet, so it
        // reports failure.
        dlg.OnMeasureTimer();
        QCOMPARE(dlg.Get<QPushButton>(1289)->text(), QString::fromUtf8("测量失败"));
        // This answer has no body: the result, 1, is the second of the seven leading bytes. The
        // reply only stores it, and the next tick shows it.
        const std::vector<uint8_t> answer{0, 1, 0, 0, 0, 0, 0};
        TheDialogHub().DeliverReply(0, 0, 171, answer.data(), answer.size());
        dlg.OnMeasureTimer();
        QCOMPARE(dlg.Get<QPushButton>(1289)->text(), QString::fromUtf8("已经测量完成-再次测量"));
    }

    void wheelValuesAreChecked() {
        CWheelParamDlg dlg;
        QStringList said;
        dlg.m_messageHook = [&](const QString& t) { said << t; };
        dlg.m_dCentreDistance = 300;
        dlg.m_dLowerHeight = 50;
        // DoModal blocks in its own event loop, so the typing has to be queued beforehand and runs
        // once the dialog is up. 2000.5 is refused with one message and the dialog stays open;
        // 1500 closes it.
        QTimer::singleShot(0, &dlg, [&] {
            dlg.findChild<QLineEdit*>(QStringLiteral("id1053"))->setText(QStringLiteral("2000.5"));
            dlg.accept();
            QVERIFY(dlg.isVisible());
            dlg.findChild<QLineEdit*>(QStringLiteral("id1053"))->setText(QStringLiteral("1500"));
            dlg.accept();
        });
        QCOMPARE(dlg.DoModal(), int(QDialog::Accepted));
        QCOMPARE(said.size(), 1);
        QCOMPARE(dlg.m_dCentreDistance, 1500.0);
        // The field that was not edited must come back as it went in.
        QCOMPARE(dlg.m_dLowerHeight, 50.0);
    }

    void aClosedDialogLeavesTheHub() {
        FakeHost h;
        // The hub is shared by the whole test program, so the count is compared with its value
        // before rather than with zero.
        const size_t before = TheDialogHub().OpenCount();
        {
            CTrackDebugDlg dbg(h, {0, 0});
            QCOMPARE(TheDialogHub().OpenCount(), before + 1);
        }
        QCOMPARE(TheDialogHub().OpenCount(), before);
        // 22 bytes are the seven filler bytes plus a full 15-byte record, so the refusal comes
        // from the closed dialog and not from a short reply.
        const std::vector<uint8_t> rec(22, 1);
        QVERIFY(!TheDialogHub().DeliverReply(0, 0, 146, rec.data(), rec.size()));
    }

    // "写参数" reads each backlash and the back-off speed as a whole byte:
    // at and past each edge through the page, a value past it is refused
    // naming the field and nothing is sent (300 once went out as 44).
    void axisBlockFieldsAreReadWhole() {
        FakeHost h;
        // Must be set before the device dialog builds its pages, or the two findChild-style page
        // lookups in these tests would come back null.
        SetDeviceExtraPageFactory(MachinePageFactory(h, h.system));
        h.Dev().m_nControllerVersion = 50;
        CDeviceParamDlg dlg(h.system);
        dlg.SelectDevice(0, 0);
        dlg.OnInitDialog();
        auto* axis = dlg.findChild<CAxisParamPage*>(QStringLiteral("245b"));
        QVERIFY(axis);
        std::vector<uint8_t> block(7, 0);
        // The body repeats the code 31 before the 13 bytes of the block. Counted from 0 after it,
        // backlashes X to V are bytes 8 to 11 (3, 4, 5, 6) and the back-off speed is byte 12 (20).
        for (int v : {31, 10, 1, 2, 1, 1, 0, 1, 1, 3, 4, 5, 6, 20}) block.push_back(static_cast<uint8_t>(v));
        TheDialogHub().DeliverReply(0, 0, 31, block.data(), block.size());
        // Writing is possible only after a read, so fields never filled from the device cannot be
        // sent to it.
        QVERIFY(axis->Get(1182)->isEnabled());
        // The refused values are chosen to look harmless once cut to a byte: 256 would become 0,
        // and 65552 is 65536 + 16 and would pass as 16.
        const struct {
            int edit;  // 1049..1052 backlash X..V, 1044 back-off speed
            const char* text;
            int sent;  // the block's byte, or -1 refused
            const char* refusal;
        } cases[] = {
            {1049, "0", 0, nullptr},
            {1049, "255", 255, nullptr},
            {1049, "256", -1, "X轴齿隙应为 0 到 255 之间的整数。"},
            {1050, "300", -1, "Y轴齿隙应为 0 到 255 之间的整数。"},
            {1051, "-1", -1, "U轴齿隙应为 0 到 255 之间的整数。"},
            {1052, "2.5", -1, "V轴齿隙应为 0 到 255 之间的整数。"},
            {1052, "", -1, "V轴齿隙应为 0 到 255 之间的整数。"},
            {1044, "255", 255, nullptr},
            {1044, "16", 16, nullptr},
            {1044, "256", -1, "回退速度应为 0 到 255 之间的整数。"},
            {1044, "65552", -1, "回退速度应为 0 到 255 之间的整数。"},
        };
        for (const auto& c : cases) {
            auto* edit = axis->Get<QLineEdit>(c.edit);
            // Restored at the end of the round, so a refused value does not block the cases that
            // follow.
            const QString before = edit->text();
            // Typed past the validator as a pasted or programmatic text is.
            edit->setText(QString::fromUtf8(c.text));
            const size_t shown = h.messages.size();
            Click(axis->Get(1182));
            const std::vector<std::string> frames = h.TakeFrames();
            if (c.sent < 0) {
                QVERIFY2(frames.empty(), c.text);
                QCOMPARE(h.messages.size(), shown + 1);
                QCOMPARE(h.messages.back(), QString::fromUtf8(c.refusal));
            } else {
                QCOMPARE(frames.size(), size_t(1));
                // Edit 1052, for example, is at 2 + 8 + 3 = 13, and the back-off speed at 2 + 12 =
                // 14.
                const size_t at = 2 + (c.edit == 1044 ? 12 : 8 + (c.edit - 1049));  // code, tag, block
                QCOMPARE(int(static_cast<uint8_t>(frames[0][at])), c.sent);
            }
            edit->setText(before);
        }
    }

    void pagesInTheDeviceDialog() {
        FakeHost h;
        SetDeviceExtraPageFactory(MachinePageFactory(h, h.system));
        CDeviceInfo& d = h.Dev();
        d.m_nOptionBits2 = 0;
        d.m_nControllerVersion = 50;
        CDeviceParamDlg dlg(h.system);
        dlg.SelectDevice(0, 0);
        dlg.OnInitDialog();
        auto* axis = dlg.findChild<CAxisParamPage*>(QStringLiteral("245b"));
        auto* loop = dlg.findChild<CClosedLoopPage*>(QStringLiteral("223b"));
        QVERIFY(axis && loop);
        QCOMPARE(axis->Get<QCheckBox>(1241)->text(), QString::fromUtf8("开启短路限流保护"));
        d.m_nRunState = 1;
        Click(axis->Get(1181));
        QCOMPARE(h.messages.back(), QString::fromUtf8("读、写轴驱动参数只能在待命状态下执行，请退出设备运行状态再操作。"));
        d.m_nRunState = 0;
        Click(axis->Get(1181));
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({31, 111, 'A'})});
        std::vector<uint8_t> block(7, 0);
        for (int v : {31, 0, 1, 2, 1, 1, 0, 1, 1, 3, 4, 5, 6, 5}) block.push_back(static_cast<uint8_t>(v));
        // The read has been sent but its answer not delivered, so writing is still locked.
        QVERIFY(!axis->Get(1182)->isEnabled());
        TheDialogHub().DeliverReply(0, 0, 31, block.data(), block.size());
        QVERIFY(axis->Get(1182)->isEnabled());
        QCOMPARE(axis->Get<QLineEdit>(1046)->text(), QStringLiteral("0.0"));
        Click(axis->Get(1182));
        // Two values are raised to their minimum on the way out: the first byte from 0 to 1 and
        // the back-off speed from 5 to 16.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({30, 99, 1, 1, 2, 1, 1, 0, 1, 1, 3, 4, 5, 6, 16})});

        Click(loop->Get(1181));
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({52, 107, '4', 'B'})});
        std::vector<uint8_t> comp(7, 0);
        // After the repeated code come four signed 16-bit values, low byte first: 0xF6, 0xFF is
        // -10 and 0x2C, 0x01 is 300. The closing 0xA5 marks a controller that takes two-byte
        // values.
        for (int v : {52, 0xF6, 0xFF, 0x2C, 0x01, 0, 0, 0, 0, 0xA5}) comp.push_back(static_cast<uint8_t>(v));
        TheDialogHub().DeliverReply(0, 0, 52, comp.data(), comp.size());
        QCOMPARE(loop->Get<QLineEdit>(1054)->text(), QStringLiteral("-10"));
        QVERIFY(!loop->Get(1183)->isEnabled());  // both protections off, firmware 50
        loop->Get<QLineEdit>(1054)->setText(QStringLiteral("300"));
        loop->Get<QLineEdit>(1056)->setText(QStringLiteral("-2"));
        Click(loop->Get(1182));
        // Writing uses the opposite byte order, high byte first: 300 is 0x01, 0x2C and -2 is 0xFF,
        // 0xFE.
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({51, 99, 0x01, 0x2C, 0xFF, 0xFE, 0, 0, 0, 0})});
        // "辅组测量" reads first and opens the measurement with the values read.
        dlg.m_device.m_nControllerVersion = 63;
        // The same answer again makes the page decide anew about the measurement button, now with
        // firmware 63 in the dialog's copy of the device.
        TheDialogHub().DeliverReply(0, 0, 52, comp.data(), comp.size());
        QVERIFY(loop->Get(1183)->isEnabled());
        int oldX = 0;
        // Takes the place of the modal run. The old value is copied out here because the
        // measurement dialog exists only during the call.
        loop->m_runMeasure = [&](CGratingCompDlg& m) {
            oldX = m.m_measure.m_nOldCompX;
            QVERIFY(TheDialogHub().Find<CGratingCompDlg>({0, 0}) == &m);
        };
        Click(loop->Get(1183));
        QCOMPARE(h.TakeFrames(), std::vector<std::string>{B({52, 107, '4', 'B'})});
        // No answer is pumped after the click, so -10 comes from the reply delivered before it.
        QCOMPARE(oldX, -10);
        // Narrow values beyond one byte are refused.
        comp[7 + 9] = 0;
        TheDialogHub().DeliverReply(0, 0, 52, comp.data(), comp.size());
        // With the 0xA5 mark gone, a value has a single byte, and 300 does not fit.
        loop->Get<QLineEdit>(1054)->setText(QStringLiteral("300"));
        Click(loop->Get(1182));
        QVERIFY(h.TakeFrames().empty());

        dlg.resize(900, 640);
        dlg.show();
        auto* tabs = dlg.findChild<QTabWidget*>(QStringLiteral("id1089"));
        tabs->setCurrentIndex(0);
        SaveShot(dlg, "page245.png");
        tabs->setCurrentIndex(2);
        SaveShot(dlg, "page223.png");
        // OK stores the page values into the copy.
        axis->Get<QLineEdit>(1054)->setText(QStringLiteral("5"));
        Click(loop->Get(1313));
        dlg.accept();
        // The 5 typed above is raised to the minimum of 16 when stored; the click on 1313 is what
        // sets bit 0x02.
        QCOMPARE(int(dlg.m_device.m_nRetreatAlarmDistance), 16);
        QVERIFY(dlg.m_device.m_nOptionBits2 & 0x02);
        // The factory was made with this test's host, which ends here, so it is removed before
        // another dialog could call it.
        SetDeviceExtraPageFactory({});
    }
};

QTEST_MAIN(MachineDialogsTest)
#include "machine_dialogs_uitest.moc"
