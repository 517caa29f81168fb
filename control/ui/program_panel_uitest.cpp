// The program side panel driven with the mouse, on a fake main window whose
// send road is the real send engine writing to the simulated controller.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>

#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/usb_link_sim.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "control/trace_control.h"
#include "control/ui/program_panel.h"
#include "control/ui/tests/sim_control_host.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_extra.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"

using namespace sparvik;

namespace {

using test::SaveShot;

// Each int is narrowed to one byte and appended with push_back, so zeros inside a frame are kept:
// B({26, 7, 102, 4, 1, 20, 0, 0, 0, 0}) has ten bytes, where a C string literal would be cut at
// the first zero.
std::string B(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}
// A char8_t pointer does not convert to const char* by itself, so the UTF-8 bytes are
// reinterpreted before Qt decodes them.
QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

// The simulated tick that Fixture hands to SetTickSource. Only Hold advances it, and no test
// resets it, so a test must rely on differences and not on its absolute value.
uint32_t g_tick = 1000;

// Counts simulation starts and ignores the rest, so a test can tell whether a check really reached
// the trace.
struct Trace : TraceControl {
    int simulations = 0;
    void SetPickRequest(const TracePickRequest&) override {}
    void StartSimulation() override { ++simulations; }
    void StopSimulation(int, bool) override {}
};

// The length is worked out from the XY end points, for example 5000 for (-5000, 0) to (0, 0). Both
// z values stay 0, which lets a test see when heights are written later.
PathElement Line(double x0, double y0, double x1, double y1, uint8_t seg = kSegContour) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    e.segmentKind = seg;
    return e;
}

// Lead-in, square contour, lead-out: an ordinary-taper 3B program.
CEntityData TaperProgram() {
    CEntityData p;
    // The elements join end to start, and the last one runs back along the first. All six begin as
    // kSegContour, including the lead-in and lead-out, so a lead-in mark seen later must have been
    // set by the panel's taper action.
    p.m_arrElements = {Line(-5000, 0, 0, 0),         Line(0, 0, 10000, 0),      Line(10000, 0, 10000, 10000),
                       Line(10000, 10000, 0, 10000), Line(0, 10000, 0, 0),      Line(0, 0, -5000, 0)};
    // One text line per element, "B0" to "B5", keeps the two arrays the same length.
    for (size_t i = 0; i < p.m_arrElements.size(); ++i) p.m_arrLines.push_back("B" + std::to_string(i));
    return p;
}

// One object plays both host roles of the panel. Its overrides either give fixed answers or record
// the call, so the tests check what the panel asked for without a real main window behind it.
class Host : public test::SimControlHost, public ProgramPanelHost {
public:
    // The sequence part is removed from each frame, so the expected bytes do not depend on how
    // many frames went out before. The tests also count on a second call returning only what was
    // sent since the first.
    std::vector<std::string> TakeFrames() {
        std::vector<std::string> fresh = NewFrames();
        for (std::string& f : fresh) f = WithoutSequence(f);
        return fresh;
    }

    std::string fileName;
    // FindProgram gives out a pointer to this member, so changes made by the panel can be read
    // back here directly.
    CEntityData program = TaperProgram();
    std::vector<int> buildModes;
    std::vector<int> mainCommands;
    int moveResets = 0;
    std::vector<std::pair<int, size_t>> assigned;  // device, top element count
    std::vector<int> restores;

    std::string FileNameBox() override { return fileName; }
    // Only "a.3b" resolves. An empty file name therefore gives null, which is how the tests act
    // out an operator who has chosen nothing.
    CEntityData* FindProgram(const std::string& name) override { return name == "a.3b" ? &program : nullptr; }
    bool CurrentIsTrackFile() override { return false; }
    int ProgramAreaMode() override { return 0; }
    bool ResolveEditedCode(CEntityData&) override { return true; }
    std::string CodeSelection() override { return {}; }
    void BuildProgramText(DeviceKey, CEntityData*, int mode, int, int) override { buildModes.push_back(mode); }
    // Only the device number and the element count are kept, which is enough to show where a
    // program went and that it arrived whole.
    void AssignTaskToDevice(DeviceKey k, const CEntityData& top, const CEntityData&) override {
        assigned.emplace_back(k.device, top.m_arrElements.size());
    }
    void PrepareCheckSimulation(DeviceKey k) override { restores.push_back(k.device); }
    void RedrawElements(CEntityData&, const std::vector<size_t>&) override {}
    void ResetMoveSequence(DeviceKey) override { ++moveResets; }
    void PostMainCommand(int id) override { mainCommands.push_back(id); }
};

struct Fixture {
    // The host and trace are declared before the panel because the panel holds on to them. Members
    // are destroyed in reverse order, so the panel goes first.
    Host host;
    Trace trace;
    CProgramPanel panel{host, host};
    Fixture() {
        SetTickSource([] { return g_tick; });
        panel.SetTraceControl(&trace);
        panel.OnInitDialog();
        panel.show();
        // Delivers the pending show events, so that mouse events and visibility checks meet a
        // panel that is really on screen.
        QApplication::processEvents();
    }
    ~Fixture() { SetTickSource(nullptr); }
    void Press(int id) { QTest::mousePress(panel.Arrow(id), Qt::LeftButton); }
    void Release(int id) { QTest::mouseRelease(panel.Arrow(id), Qt::LeftButton); }
    // Two clocks have to move. Code that reads the tick source sees 600 pass at once, while qWait
    // runs the event loop for 560 real milliseconds so that Qt timers can fire. The button stays
    // down until Release.
    void Hold(int id) {
        Press(id);
        g_tick += 600;
        QTest::qWait(560);
    }
    void ClickLamp(int id) { QTest::mouseClick(panel.Lamp(id), Qt::LeftButton); }
};

}  // namespace

// Each slot builds its own Fixture, so device state, recorded calls and panel modes do not carry
// over from one test to the next.
class ProgramPanelTest : public QObject {
    Q_OBJECT
private slots:
    void clickMovesOneStepHoldMovesUntilRelease() {
        Fixture f;
        f.panel.Edit(1151)->setPlainText(QStringLiteral("0.0125"));
        QCOMPARE(f.host.Dev().m_fJogDistance, 0.0125f);
        f.Press(1132);
        f.Release(1132);
        auto frames = f.host.TakeFrames();
        // Press and release together give a single frame: a short click needs no stop frame.
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0], B({26, 7, 102, 1, 1, 20, 13, 0, 0, 1}));
        QCOMPARE(f.host.moveResets, 1);
        // UV and held: a continuous move, stopped on release.
        QTest::mouseClick(f.panel.Slider(), Qt::LeftButton);
        f.Hold(1130);
        frames = f.host.TakeFrames();
        // Holding gives one start frame, not a stream of them. The stop appears only after the
        // release below.
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0], B({26, 7, 102, 4, 1, 20, 0, 0, 0, 0}));
        f.Release(1130);
        frames = f.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0], B({24, 7, 99, 3}));
    }

    void aLostPressStopsTheAxisOnce() {
        Fixture f;
        f.Hold(1131);
        QCOMPARE(f.host.TakeFrames().size(), size_t(1));
        f.panel.hide();  // the panel went away with the button still down
        auto frames = f.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0], B({24, 7, 99, 3}));
        // The release arrives after the stop has already gone out. It must not send a second one.
        f.panel.show();
        f.Release(1131);
        QVERIFY(f.host.TakeFrames().empty());
        // Another device becomes current while an arrow is held.
        f.Hold(1131);
        f.host.TakeFrames();
        f.host.Dev().m_nRunState = 0;
        f.panel.LoadFromDevice();  // same device: nothing
        QVERIFY(f.host.TakeFrames().empty());
        // Called directly, in place of a real change of device. The press is given up and exactly
        // one stop frame follows.
        f.panel.LoseJogPress();
        QCOMPARE(f.host.TakeFrames().size(), size_t(1));
        // A modal box opens over the panel while an arrow is held.
        f.Hold(1133);
        QCOMPARE(f.host.TakeFrames().size(), size_t(1));
        QWidget box;
        // Qt needs the modality set before show(). The events processed afterwards tell the panel
        // that it is blocked, and that must end the held move as hiding did.
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QApplication::processEvents();
        const auto stop = f.host.TakeFrames();
        QCOMPARE(stop.size(), size_t(1));
        QCOMPARE(stop[0], B({24, 7, 99, 3}));
    }

    void findCentreTakesTheNextArrow() {
        Fixture f;
        f.ClickLamp(1146);
        QCOMPARE(f.panel.Jog().FindMode(), 2);
        QVERIFY(!f.panel.Label(1136)->isVisible());
        QCOMPARE(f.panel.Lamp(1146)->State(), 0);  // the lamp follows the device, not the click
        // The arrow click is what sends. The single frame counted below covers both clicks, so the
        // lamp click alone sent nothing.
        QTest::mouseClick(f.panel.Arrow(1131), Qt::LeftButton);
        const auto frames = f.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0], B({28, 7, 99, 2, 2, 0}));
        // The label is back, so the find mode was used up by one arrow and the next click would be
        // an ordinary move.
        QVERIFY(f.panel.Label(1136)->isVisible());
        f.ClickLamp(1162);
        QCOMPARE(f.host.TakeFrames().back(), B({28, 7, 99, 3, 1, 1}));
        // The lamp lights only once the device reports run state 18 and the switches are
        // refreshed.
        f.host.Dev().m_nRunState = 18;
        f.panel.UpdateModeSwitches();
        QCOMPARE(f.panel.Lamp(1146)->State(), 1);
    }

    void initialiseOnlyWhenNotExecuting() {
        Fixture f;
        // With run state 17 the click is refused with a message and no frame. With 0 the same
        // click sends one.
        f.host.Dev().m_nRunState = 17;
        f.ClickLamp(1324);
        QVERIFY(f.host.TakeFrames().empty());
        QCOMPARE(f.host.messages.back(), U(u8"不能初始化操作，只能在非执行状态才能完成该操作。"));
        f.host.Dev().m_nRunState = 0;
        f.ClickLamp(1324);
        QCOMPARE(f.host.TakeFrames().back(), B({24, 7, 99, 1}));
        // These two lamps send no frame of their own but pass a command to the main window. The
        // vector comparison also checks their order.
        f.ClickLamp(1152);
        f.ClickLamp(1155);
        QCOMPARE(f.host.mainCommands, (std::vector<int>{32771, 32774}));
    }

    void modeSwitchesAndButtons() {
        Fixture f;
        QVERIFY(!f.panel.Button(1188)->isEnabled());
        QVERIFY(!f.panel.Button(1180)->isEnabled());
        // isHidden() reports the button's own hidden flag, while isVisible() would also depend on
        // its parents being shown.
        QVERIFY(f.panel.Button(1189)->isHidden());
        f.ClickLamp(1121);
        QCOMPARE(f.panel.Button(1188)->text(), U(u8"设定锥度"));
        QCOMPARE(f.panel.Button(1180)->text(), U(u8"清除锥度"));
        SaveShot(f.panel, "program_panel_taper.png");
        // The two modes exclude each other: switching on 789 puts out 1121 and changes the caption
        // of button 1188. A second click on 789 leaves no mode on, and 1188 is disabled again.
        f.ClickLamp(789);
        QCOMPARE(f.panel.Lamp(1121)->State(), 0);
        QCOMPARE(f.panel.Lamp(789)->State(), 1);
        QVERIFY(!f.panel.Button(1189)->isHidden());
        QVERIFY(!f.panel.Button(1181)->isHidden());
        QVERIFY(f.panel.Edit(1150)->isHidden());
        QCOMPARE(f.panel.Button(1188)->text(), U(u8"顶面程序"));
        SaveShot(f.panel, "program_panel_special.png");
        f.ClickLamp(789);
        QVERIFY(!f.panel.Button(1188)->isEnabled());
    }

    void ordinaryTaperMarkingAndMenu() {
        Fixture f;
        f.ClickLamp(1121);
        f.panel.Edit(1150)->setPlainText(QStringLiteral("1.5"));
        f.panel.Edit(1156)->setPlainText(QStringLiteral("30"));
        QTest::mouseClick(f.panel.Button(1188), Qt::LeftButton);  // no program chosen
        QCOMPARE(f.host.messages.back(), U(u8"锥度设定失败，该3B代码不符合普通锥度切割的条件，请使用Tolvane锥度转异型功能编程。"));
        f.host.fileName = "a.3b";
        // The message count is taken first because the earlier refusal is still in the list. An
        // unchanged count means that this click was accepted.
        const size_t before = f.host.messages.size();
        QTest::mouseClick(f.panel.Button(1188), Qt::LeftButton);
        QCOMPARE(f.host.messages.size(), before);
        QCOMPARE(f.host.program.CutMode(), 1);
        // The typed 30 is stored as 30000, a factor of 1000 between the box and this program.
        QCOMPARE(f.host.program.m_fThickness, 30000.0f);
        QCOMPARE(f.host.program.m_arrElements[0].segmentKind, uint8_t(kSegLeadIn));
        // Menu 249 only on the taper switch.
        QMenu* menu = f.panel.TaperMenu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 3);
        // The test owns the returned menu and deletes it before going on.
        delete menu;
        f.panel.OnSendTaperToOthers();
        QCOMPARE(f.host.transfers, 1);
        f.panel.OnSendTaperToCurrent();
        QCOMPARE(f.host.buildModes.back(), 3);
        QCOMPARE(f.host.commands.back().code, uint8_t(130));
        QCOMPARE(f.host.commands.back().tag, uint8_t(97));
        f.panel.OnTaperCheckSimulate();
        QCOMPARE(f.host.restores.size(), size_t(1));
        // Device -1 receives the program for the simulation, with all six elements.
        QCOMPARE(f.host.assigned.back(), (std::pair<int, size_t>{-1, 6}));
        QCOMPARE(f.trace.simulations, 1);
        f.host.fileName.clear();
        f.panel.OnTaperCheckSimulate();
        QCOMPARE(f.host.messages.back(), U(u8"请在程序列表区选择一个需要操作的程序文件。"));
        // Clearing takes the lead-ins back.
        f.host.fileName = "a.3b";
        QTest::mouseClick(f.panel.Button(1180), Qt::LeftButton);
        QCOMPARE(f.host.program.CutMode(), 0);
        QCOMPARE(f.host.program.m_arrElements[0].segmentKind, uint8_t(kSegContour));
        // This click switches the taper mode off again, so no menu is offered.
        f.ClickLamp(1121);
        QVERIFY(!f.panel.TaperMenu());
    }

    void specialShapeCheckAndSend() {
        Fixture f;
        f.ClickLamp(789);
        CDeviceInfo& d = f.host.Dev();
        QTest::mouseClick(f.panel.Button(1181), Qt::LeftButton);  // empty top slot
        QCOMPARE(f.host.messages.back(), U(u8"异型切割顶面和底面程序的轨迹不符合，请检查修正。"));
        d.m_workTop = TaperProgram();
        d.m_workTop.SetCutMode(2);
        d.m_workBottom = TaperProgram();
        // The bottom now has five elements against six in the top. The text is still built in mode
        // 2, but the empty restores list shows that no simulation was prepared.
        d.m_workBottom.m_arrElements.pop_back();
        QTest::mouseClick(f.panel.Button(1189), Qt::LeftButton);
        QCOMPARE(f.host.buildModes.back(), 2);
        QVERIFY(f.host.restores.empty());
        d.m_workBottom = TaperProgram();
        QTest::mouseClick(f.panel.Button(1189), Qt::LeftButton);
        QCOMPARE(f.host.restores, std::vector<int>{0});
        QCOMPARE(f.host.assigned.back().first, -1);
        QCOMPARE(f.trace.simulations, 1);
        d.m_nRunState = 17;
        QTest::mouseClick(f.panel.Button(1181), Qt::LeftButton);
        QCOMPARE(f.host.messages.back(), U(u8"操作失败，设备当前正在运行程序。"));
        d.m_nRunState = 0;
        // Emptied so that the count below covers this click alone.
        f.host.commands.clear();
        QTest::mouseClick(f.panel.Button(1181), Qt::LeftButton);
        QCOMPARE(f.host.commands.size(), size_t(1));
        QCOMPARE(f.host.commands[0].code, uint8_t(130));
        QCOMPARE(f.host.commands[0].tag, uint8_t(97));
        // The panel's thickness went into the slots and the top's heights.
        QCOMPARE(d.m_workTop.m_fThickness, 40000.0f);
        // Line() made this z as 0, so 40000 can only have been written by the send, from the same
        // thickness as the slot's.
        QCOMPARE(d.m_workTop.m_arrElements[1].end.z, 40000.0);
    }
};

// QTEST_MAIN supplies main() with a QApplication, which widgets need. The moc include below is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ProgramPanelTest)
#include "program_panel_uitest.moc"
