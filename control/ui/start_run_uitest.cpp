// Starting a run as the operator does it: the machine panel's execute
// buttons open the start dialog, and what the simulated controller receives
// (or does not receive) is checked frame by frame.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>

#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/usb_link_sim.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "control/trace_control.h"
#include "control/ui/machine_panel.h"
#include "control/ui/start_machining_dlg.h"
#include "control/ui/start_services.h"
#include "control/ui/taper_calc_dlg.h"
#include "control/ui/tests/sim_control_host.h"
#include "platform/alarm_voice.h"
#include "platform/codepage.h"

using namespace sparvik;

namespace {

using test::SaveShot;

// Bytes above 127 and embedded zeros both survive, because the string is built byte by byte and
// carries its own length. Expected frames such as {11, 7, 99, 0, 0, 1, ...} contain zeros that a C
// string literal would end at.
std::string B(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}
QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

// Stands in for the trace view by logging calls and acting on none of them. A test can therefore
// tell how often the start code called the trace and with which arguments.
struct RecordingTrace : TraceControl {
    std::vector<TracePickRequest> picks;
    int simulations = 0;
    std::vector<std::pair<int, bool>> stops;
    void SetPickRequest(const TracePickRequest& r) override { picks.push_back(r); }
    void StartSimulation() override { ++simulations; }
    void StopSimulation(int device, bool completed) override { stops.emplace_back(device, completed); }
};

struct RecordingVoice : AlarmVoice {
    std::vector<QString> said;
    void Say(const QString& t) override { said.push_back(t); }
};

// One object serves as both the panel's host and its start services, so frames, messages, labels
// and trace calls of a run can be checked in one place. The recorded vectors are not cleared here;
// a test that needs a fresh count takes a baseline or clears them itself.
class Host : public test::SimControlHost, public StartServices {
public:
    // The device name is held in code page 936, not UTF-8. The alarm texts checked below contain
    // it after conversion, so a UTF-8 name here would come out garbled in them.
    Host() { Dev().m_strName = Cp936(u8"1号设备"); }
    // Returns what was sent since the previous call, with the sequence information taken out, so
    // that frames compare equal however many were sent earlier. A test with two starts calls it
    // after the first, or the second check would count the old frames too.
    std::vector<std::string> TakeFrames() {
        std::vector<std::string> fresh = NewFrames();
        for (std::string& f : fresh) f = WithoutSequence(f);
        return fresh;
    }

    RecordingTrace trace;
    RecordingVoice voice;
    // Set to false, Voice() returns null, which is how the interface says that there is no speech
    // engine.
    bool withVoice = true;
    std::vector<QString> labels;
    std::vector<std::pair<double, double>> lengths;
    std::vector<bool> rebuilds;
    int programChanges = 0;
    std::vector<int> stopped;
    std::vector<int> lastAlarms;

    // StartServices
    TraceControl* Trace() override { return &trace; }
    AlarmVoice* Voice() override { return withVoice ? &voice : nullptr; }
    const CSystemInfo& System() override { return system; }
    void BuildTaskEntities(DeviceKey, bool bottomFirst) override { rebuilds.push_back(bottomFirst); }
    void ProgramChanged(DeviceKey, bool) override { ++programChanges; }
    void SetRunLengths(DeviceKey, double t, double c) override { lengths.emplace_back(t, c); }
    void ShowStateLabel(DeviceKey, const QString& text) override { labels.push_back(text); }
    void SetLastAlarm(DeviceKey, int code) override { lastAlarms.push_back(code); }
    void RunStopped(DeviceKey, int code) override { stopped.push_back(code); }
};

// Starts from ZeroElement so that the fields not set here have a known value. The length must
// agree with the end points, since the run totals are checked against it: a line from 1000 to 2000
// has length 1000.
PathElement Line(double x0, double y0, double x1, double y1, uint8_t seg = kSegContour) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    e.segmentKind = seg;
    return e;
}

// n segments along x, 1000 um each; line i reads "L<i+1>".
void Load(CDeviceInfo& d, size_t n, uint8_t mode = 0, int converted = 0) {
    // The task and work copies of both profiles get the same content, so top and bottom pair up
    // and a test has to spoil one on purpose to see a mismatch. Clearing first lets one device be
    // loaded repeatedly, as startDialogSegmentsAndEdits does.
    for (CEntityData* p : {&d.m_taskTop, &d.m_taskBottom, &d.m_workTop, &d.m_workBottom}) {
        p->m_arrElements.clear();
        p->m_arrLines.clear();
        for (size_t i = 0; i < n; ++i) {
            // Segments join end to start: for i = 5 the line runs from x = 5000 to 6000 and is
            // segment 6 to the operator, because the dialogs and frames count from 1.
            p->m_arrElements.push_back(Line(1000.0 * i, 0, 1000.0 * (i + 1), 0));
            p->m_arrLines.push_back("L" + std::to_string(i + 1));
        }
        // The tests use cut mode 0 for a plain program, 1 for a taper program and 2 for one with
        // separate top and bottom profiles.
        p->SetCutMode(mode);
        p->SetTaperTwoProfiles(converted);
        // The unit is the micrometre, so the dialogs show this thickness as 40.000.
        p->m_fThickness = 40000.0f;
    }
}

// A taper program that passes the lead checks: lead-in, contour, lead-out.
void LoadTaper(CDeviceInfo& d, size_t n, float angle) {
    // Needs n of at least 1, because front() and back() of an empty vector are undefined. Use 2 or
    // more to get both lead lines: with n = 1 the lead-out overwrites the lead-in on the same
    // element.
    Load(d, n, 1);
    // Only the top entities get lead lines and an angle; the bottom ones stay as Load left them.
    for (CEntityData* p : {&d.m_taskTop, &d.m_workTop}) {
        p->m_arrElements.front().segmentKind = kSegLeadIn;
        p->m_arrElements.back().segmentKind = kSegLeadOut;
        p->SetTaper(angle);
    }
}

// The host is declared before the panel because members are built in that order and the panel
// takes a reference to the host. The constructor then replaces the dialog's modal run with a call
// to the test's answer, so no event loop waits for a user.
struct Fixture {
    Host host;
    CMachinePanel panel{host};
    std::function<void(CStartMachiningDlg&)> answer;
    Fixture() {
        panel.SetStartServices(&host);
        panel.m_runStartDialog = [this](CStartMachiningDlg& dlg) {
            if (answer) answer(dlg);
            // The answer has clicked its buttons by now, so result() holds Accepted or Rejected
            // just as exec() would have returned it.
            return dlg.result();
        };
    }
    // The answer is stored before StartMachining runs, because the panel calls the hook, which
    // reads it, within that call. The return value is the panel's own verdict on whether the run
    // started.
    bool Start(PanelDialog how, std::function<void(CStartMachiningDlg&)> a) {
        answer = std::move(a);
        return panel.StartMachining({0, 0}, 0, how);
    }
};

void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

}  // namespace

// Qt Test runs the private slots as separate test functions in the order declared. They build
// their own Host or Fixture, so device settings changed by one do not leak into the next.
class StartRunTest : public QObject {
    Q_OBJECT
private slots:
    void plainForwardRunGoesOutWithBothSegments() {
        Fixture f;
        // 300 segments make the end number need two bytes, so a swapped or dropped high byte would
        // show.
        Load(f.host.Dev(), 300);
        f.host.Dev().m_nTransferMode = kTransferAnswerBack;
        QVERIFY(f.Start(PanelDialog::StartMachining, [](CStartMachiningDlg& d) { Click(d.Button(1)); }));
        const auto frames = f.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        // Segment numbers are 16-bit with the low byte first: 1, 0 is the start segment 1, and
        // 0x2C, 0x01 is 0x012C = 300, the end segment.
        QCOMPARE(frames[0], B({11, 7, 99, 0, 0, 1, 0, 0x2C, 0x01}));
        QCOMPARE(f.host.Dev().m_nRunStartSegment, 1);
        QCOMPARE(f.host.Dev().m_nRunEndSegment, 300);
        QCOMPARE(f.host.Dev().m_nCurSegmentMark, uint16_t(0xFFFF));
        // Starting on the machine ends a simulation in the trace, and reports it as not completed.
        QCOMPARE(f.host.trace.stops.size(), size_t(1));
        QCOMPARE(f.host.trace.stops[0].second, false);
        // The pick mode is reset when the dialog opens and when it closes with OK.
        QVERIFY(f.host.trace.picks.size() >= 2);
        QCOMPARE(int(f.host.trace.picks.back().mode), 0);
    }

    void backwardTaperWithNegativeAngleAndSimulatedMachining() {
        Fixture f;
        LoadTaper(f.host.Dev(), 40, -1.5f);
        f.host.Dev().m_nTransferMode = kTransferAnswerBack;
        QVERIFY(f.Start(PanelDialog::StartBackward, [](CStartMachiningDlg& d) {
            // Backward presets run from the last segment down to the first, so the start edit
            // holds 40 and the end edit 1.
            QCOMPARE(d.Edit(1042)->text(), QStringLiteral("40"));
            QCOMPARE(d.Edit(1043)->text(), QStringLiteral("1"));
            d.Check(1223)->setChecked(true);
            Click(d.Button(1));
        }));
        const auto frames = f.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        const std::string& p = frames[0];
        QCOMPARE(uint8_t(p[0]), uint8_t(18));
        QCOMPARE(p.size(), size_t(3 + 25));
        // The payload begins after three header bytes. Its first two bytes are 1 here and 0 in the
        // plain forward run. The segments follow in ascending order, 1 and then 40, although the
        // dialog had 40 as the start and 1 as the end.
        QCOMPARE(p.substr(3, 6), B({1, 1, 1, 0, 40, 0}));
        // The angle is a magnitude in millionths of a degree with the sign in the top bit, low
        // byte first. For -1.5 degrees the magnitude is 1500000 = 0x16E360, and 0x80000000 added
        // for the minus gives 0x8016E360.
        QCOMPARE(p.substr(3 + 21), B({0x60, 0xE3, 0x16, 0x80}));
    }

    void twoProfileRunsEachWay() {
        // Four combinations: both directions, with and without a parameter record in front of the
        // contour. A fresh fixture for each keeps the frame counts separate.
        for (bool backward : {false, true})
            for (bool leadingRecord : {false, true}) {
                Fixture f;
                CDeviceInfo& d = f.host.Dev();
                Load(d, 40, 2);
                d.m_nTransferMode = kTransferAnswerBack;
                // Both profiles get the record in the same place, so they stay the same length and
                // still count as a pair.
                if (leadingRecord)
                    for (CEntityData* s : {&d.m_taskTop, &d.m_taskBottom}) {
                        s->m_arrElements[0] = ZeroElement();
                        s->m_arrElements[0].kind = kKindParameters;
                    }
                QVERIFY(f.Start(backward ? PanelDialog::StartBackward : PanelDialog::StartMachining,
                                [](CStartMachiningDlg& dlg) { Click(dlg.Button(1)); }));
                const auto frames = f.host.TakeFrames();
                QCOMPARE(frames.size(), size_t(1));
                const std::string& p = frames[0];
                QCOMPARE(p.size(), size_t(3 + (backward ? 25 : 23)));
                // The bottom profile's segment number takes the first two of the last four bytes.
                // Counting from the end works for both payload sizes, 25 bytes backward and 23
                // forward.
                const size_t at = p.size() - 4;
                const int bottom = uint8_t(p[at]) | (uint8_t(p[at + 1]) << 8);
                // Bottom segments are numbered on after the top ones, so with 40 on top the
                // bottom's first is 41. A backward run passes over a leading parameter record and
                // gives 42; a forward run keeps 41 even when that segment is the record.
                QCOMPARE(bottom, backward ? (leadingRecord ? 42 : 41) : 1 + 40);
            }
    }

    void nearestProcessRecordGoesFirstInModes4And5() {
        Fixture f;
        CDeviceInfo& d = f.host.Dev();
        Load(d, 10);
        PathElement rec = ZeroElement();
        rec.kind = kKindParameters;
        rec.SetParamPulseWidth(33);
        // Index 2 is segment 3, so a start at segment 6 has this record before it, with plain
        // lines between.
        d.m_taskTop.m_arrElements[2] = rec;
        d.m_nTransferMode = kTransferControllerC;
        QVERIFY(f.Start(PanelDialog::StartMachining, [](CStartMachiningDlg& dlg) {
            dlg.Edit(1042)->setText(QStringLiteral("6"));
            Click(dlg.Button(1));
        }));
        auto frames = f.host.TakeFrames();
        // Order matters here: the process values go out as command 144 first, and the start
        // command 11 follows, so the run begins with the values that apply at segment 6.
        QCOMPARE(frames.size(), size_t(2));
        QCOMPARE(uint8_t(frames[0][0]), uint8_t(144));
        QCOMPARE(frames[1], B({11, 7, 99, 0, 0, 6, 0, 10, 0}));
        QVERIFY(f.host.Dev().m_ptStart.x == 5000.0);  // start point of segment 6
        // Starting on the record itself sends no extra process values.
        QVERIFY(f.Start(PanelDialog::StartMachining, [](CStartMachiningDlg& dlg) {
            dlg.Edit(1042)->setText(QStringLiteral("3"));
            Click(dlg.Button(1));
        }));
        frames = f.host.TakeFrames();
        QCOMPARE(frames.size(), size_t(1));
        // Starting at segment 3 the run meets the record itself, so the start command goes out
        // alone.
        QCOMPARE(uint8_t(frames[0][0]), uint8_t(11));
    }

    // A program's parameter record whose values command 144 cannot carry
    // (from a track file or a controller's record: power 16 went out as 0)
    // stops the start before anything is sent, naming the field; at the
    // field's edge it goes out.
    void processRecordOutsideItsFieldsStopsTheStart() {
        // The power has four bits, so 15 is the largest value that fits. The low four bits of 16
        // (0x10) are 0, which is why it has to be refused and not cut down.
        for (const int power : {15, 16}) {
            Fixture f;
            CDeviceInfo& d = f.host.Dev();
            Load(d, 10);
            PathElement rec = ZeroElement();
            rec.kind = kKindParameters;
            // This width is accepted, as the round with power 15 shows, so the refusal at 16 can
            // come only from the power.
            rec.SetParamPulseWidth2(20);
            rec.SetParamPowerAmp(static_cast<uint8_t>(power));
            d.m_taskTop.m_arrElements[2] = rec;
            d.m_nTransferMode = kTransferControllerC;
            const bool started = f.Start(PanelDialog::StartMachining, [](CStartMachiningDlg& dlg) {
                dlg.Edit(1042)->setText(QStringLiteral("6"));
                Click(dlg.Button(1));
            });
            auto frames = f.host.TakeFrames();
            if (power == 15) {
                QVERIFY(started);
                QCOMPARE(frames.size(), size_t(2));
                QCOMPARE(uint8_t(frames[0][0]), uint8_t(144));
                // The index is the three header bytes plus payload byte 6. A power of 15 is 0xF in
                // each half, which makes 0xFF.
                QCOMPARE(uint8_t(frames[0][3 + 6]), uint8_t(0xFF));  // payload byte 6: power in both nibbles
                continue;
            }
            QVERIFY(!started);
            QVERIFY(frames.empty());
            QCOMPARE(f.host.messages.size(), size_t(1));
            QVERIFY2(f.host.messages[0].startsWith(QStringLiteral("功放应为 1 到 15")), qPrintable(f.host.messages[0]));
        }
    }

    void pcSimulationSendsNothingAndFillsTheTotalsOnlyForPartialRuns() {
        Fixture f;
        CDeviceInfo& d = f.host.Dev();
        Load(d, 10);
        d.m_bReferenceTop = 1;
        QVERIFY(f.Start(PanelDialog::StartMachining, [](CStartMachiningDlg& dlg) {
            // setText also writes into a read-only edit, so the test can give a forward run an end
            // segment that the operator could not type there.
            dlg.Edit(1043)->setText(QStringLiteral("5"));
            Click(dlg.Button(3));
        }));
        QVERIFY(f.host.TakeFrames().empty());
        QCOMPARE(f.host.trace.simulations, 1);
        QVERIFY(f.host.lengths.empty());  // from segment 1: totals left alone
        QVERIFY(f.Start(PanelDialog::StartMachining, [](CStartMachiningDlg& dlg) {
            dlg.Edit(1042)->setText(QStringLiteral("2"));
            dlg.Edit(1043)->setText(QStringLiteral("5"));
            Click(dlg.Button(3));
        }));
        QCOMPARE(f.host.trace.simulations, 2);
        QCOMPARE(f.host.lengths.size(), size_t(1));
        // Segments 2 to 5 are four lines of 1000 um each, so the total is 4000.
        QCOMPARE(f.host.lengths[0].first, 4000.0);
        // The run's segment range is stored on the device for a simulation too, although no frame
        // goes out.
        QCOMPARE(d.m_nRunStartSegment, 2);
    }

    void refusalsSendNothingAndLeaveTheDevice() {
        // A row spoils one thing in an otherwise good program. The single message it expects then
        // shows which check refused the start.
        struct Row {
            const char* name;
            std::function<void(CDeviceInfo&)> setUp;
            std::function<void(CStartMachiningDlg&)> answer;
            QString message;
        };
        auto ok = [](CStartMachiningDlg& dlg) { Click(dlg.Button(1)); };
        const QString s37 = U(u8"段号设置错误，请检查后重新设置。");
        const std::vector<Row> rows = {
            {"backward end above start",
             [](CDeviceInfo& d) { Load(d, 10); },
             [](CStartMachiningDlg& dlg) {
                 // The direction is switched before the numbers are typed, because toggling it
                 // refills both segment edits and would overwrite them. With 3 and 7 a backward
                 // run would have to end above its start, which is refused.
                 Click(dlg.Check(1224));
                 dlg.Edit(1042)->setText(QStringLiteral("3"));
                 dlg.Edit(1043)->setText(QStringLiteral("7"));
                 Click(dlg.Button(1));
             },
             s37},
            {"beyond the 16-bit field",
             [](CDeviceInfo& d) { Load(d, 70000); },
             [](CStartMachiningDlg& dlg) {
                 // The program really has a segment 65536, so the refusal comes from the frame's
                 // 16-bit field, whose largest value is 65535, and not from the program's length.
                 dlg.Edit(1042)->setText(QStringLiteral("65536"));
                 Click(dlg.Button(1));
             },
             s37},
            {"unpaired profiles",
             [](CDeviceInfo& d) {
                 Load(d, 10, 2);
                 // Leaves 10 elements on top and 9 below, so the profiles no longer match segment
                 // for segment.
                 d.m_taskBottom.m_arrElements.pop_back();
             },
             ok, U(u8"异型切割顶面和底面程序的轨迹不符合，请检查修正。")},
            {"taper without lead lines",
             [](CDeviceInfo& d) {
                 // Load marks all lines as contour, so with mode 1 the first line is not the
                 // lead-in that a taper run requires.
                 Load(d, 10, 1);
                 d.m_taskTop.SetTaper(1.0f);
             },
             ok, U(u8"首条代码必须是引线。")},
            {"transfer pending",
             [](CDeviceInfo& d) {
                 Load(d, 10);
                 d.m_bTransferPending = 1;
             },
             ok, U(u8"程序传送尚未完成，不能开始加工。")},
            {"store still queued",
             [](CDeviceInfo& d) {
                 Load(d, 10);
                 // The pending flag stays unset here: a command 105 still waiting in the send
                 // queue is enough to block the start with the same message.
                 d.m_queue.emplace_back();
                 d.m_queue.back().m_nCode = 105;
             },
             ok, U(u8"程序传送尚未完成，不能开始加工。")},
        };
        for (const Row& r : rows) {
            Fixture f;
            CDeviceInfo& d = f.host.Dev();
            r.setUp(d);
            // 77 and 88 lie outside the 10-segment programs, so a start that stored its range
            // before checking would be noticed.
            d.m_nRunStartSegment = 77;
            d.m_nRunEndSegment = 88;
            const float distance = d.m_fGuideDistance;
            QVERIFY2(!f.Start(PanelDialog::StartMachining, r.answer), r.name);
            QVERIFY2(f.host.TakeFrames().empty(), r.name);
            QCOMPARE(f.host.messages.size(), size_t(1));
            QCOMPARE(f.host.messages[0], r.message);
            QCOMPARE(d.m_nRunStartSegment, 77);
            QCOMPARE(d.m_nRunEndSegment, 88);
            QCOMPARE(d.m_fGuideDistance, distance);
            QVERIFY(f.host.rebuilds.empty());
        }
    }

    // A typed or stored value that its block field cannot carry is refused
    // with the field's name, the dialog stays open on that field, and nothing
    // is sent or stored.
    void valuesOutsideTheirFieldsNeverReachTheMachine() {
        // A row either types a bad text into one edit or loads the device with a bad value and
        // types nothing. The field name is what the operator must see at the front of the refusal.
        struct Row {
            const char* name;
            std::function<void(CDeviceInfo&)> setUp;
            int edit;       // the field typed into (0: none)
            QString text;   // what is typed
            QString field;  // the field the refusal names
            bool inDialog;  // refused by the dialog (else by the start)
        };
        auto taper = [](CDeviceInfo& d) { LoadTaper(d, 40, 1.5f); };
        auto taperWith = [](float thickness, float angle) {
            // Captures by copy, because the returned function runs long after thickness and angle
            // have gone out of scope. LoadTaper sets the normal thickness, so the row's value has
            // to be written after it.
            return [=](CDeviceInfo& d) {
                LoadTaper(d, 40, angle);
                d.m_taskTop.m_fThickness = thickness;
            };
        };
        // The texts cover different ways to miss a field: a wrong sign, no number, NaN, infinity,
        // and 1e39, which is finite as a double but beyond the largest float, about 3.4e38.
        const std::vector<Row> rows = {
            {"negative centre distance", taper, 1053, "-300", U(u8"两导轮中心距"), true},
            {"empty centre distance", taper, 1053, "", U(u8"两导轮中心距"), true},
            {"NaN diameter", taper, 1054, "nan", U(u8"导轮直径"), true},
            {"infinite height", taper, 1055, "inf", U(u8"下导轮到台面高度"), true},
            {"float overflow radius", taper, 1057, "1e39", U(u8"等圆弧最小半径"), true},
            {"negative thickness", taperWith(-40000.0f, 1.5f), 0, "", U(u8"工件厚度"), true},
            {"20 m thickness", taperWith(20e6f, 1.5f), 0, "", U(u8"工件厚度"), true},
            {"NaN thickness", taperWith(NAN, 1.5f), 0, "", U(u8"工件厚度"), true},
            {"3000 degrees", taperWith(40000.0f, 3000.0f), 0, "", U(u8"工件单边锥度"), true},
            {"two-profile -25 mm",
             [](CDeviceInfo& d) {
                 Load(d, 40, 2);
                 d.m_taskTop.m_bUnitMM = 1;
                 d.m_taskTop.m_fThickness = -25.0f;
             },
             0, "", U(u8"工件厚度"), false},  // the box is greyed for two profiles: the start refuses
            {"grating distance of 0 from the machine",
             [](CDeviceInfo& d) {
                 Load(d, 40, 2);
                 d.m_nControllerVersion = 80;
                 d.m_nOptionBits = 0x08;
                 // With these version and option bits the guide distance is taken from this
                 // reading, as startDialogSegmentsAndEdits shows, and its edit is greyed. The
                 // operator cannot correct a 0 there, so the start itself refuses it.
                 d.m_nGratingPos[2] = 0;
             },
             0, "", U(u8"两导轮中心距"), false},
        };
        for (const Row& r : rows) {
            Fixture f;
            CDeviceInfo& d = f.host.Dev();
            r.setUp(d);
            d.m_nTransferMode = kTransferAnswerBack;
            const float distance = d.m_fGuideDistance;
            const float thickness = d.m_taskTop.m_fThickness;
            QStringList refusals;
            QWidget* focused = nullptr;
            const bool started = f.Start(PanelDialog::StartMachining, [&](CStartMachiningDlg& dlg) {
                // Collects the dialog's refusals. Those of the start go to the host's messages,
                // which is how the two sources are told apart below.
                dlg.m_messageHook = [&](const QString& text) { refusals << text; };
                if (r.edit) dlg.Edit(r.edit)->setText(r.text);
                // The dialog must be shown first, or the check that it stays open after the click
                // would have nothing to test.
                dlg.show();
                Click(dlg.Button(1));
                focused = dlg.focusWidget();
                if (r.inDialog) {
                    // A failed check in this lambda is recorded, but it leaves only the lambda;
                    // the rest of the row still runs.
                    QVERIFY2(dlg.isVisible(), r.name);
                    if (r.edit) QCOMPARE(focused, static_cast<QWidget*>(dlg.Edit(r.edit)));
                    // The refusal kept the dialog open, so it is cancelled here, and the hook then
                    // returns Rejected to the panel.
                    dlg.reject();
                }
            });
            QVERIFY2(!started, r.name);
            QVERIFY2(f.host.TakeFrames().empty(), r.name);
            const QStringList& shown = r.inDialog ? refusals : QStringList(f.host.messages.begin(), f.host.messages.end());
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].startsWith(r.field + U(u8"应为 ")), qPrintable(QString(r.name) + ": " + shown[0]));
            QCOMPARE(d.m_fGuideDistance, distance);
            // Compared byte by byte because one row stores NaN, which is unequal even to itself.
            QVERIFY(std::memcmp(&d.m_taskTop.m_fThickness, &thickness, sizeof thickness) == 0);
            QVERIFY2(f.host.rebuilds.empty(), r.name);
        }
    }

    void alarmsThroughTheVoice() {
        Fixture f;
        CDeviceInfo& d = f.host.Dev();
        f.panel.OnExecutionStopped({0, 0}, 32);
        QCOMPARE(d.m_nRunState, uint8_t(17));
        QCOMPARE(f.host.voice.said.size(), size_t(1));
        // The fault text is spoken once, while the finished and pause texts checked below are
        // repeated three times within a single Say call.
        QCOMPARE(f.host.voice.said[0], U(u8"请注意,1号设备出现故障,无高频超时,请检查是否断丝或者丝桶组件等发生故障,"));
        QCOMPARE(f.host.labels.size(), size_t(1));
        QCOMPARE(f.host.stopped, std::vector<int>{32});
        // A finished run's alert (the trace's completed stop) is no stop, yet
        // the tile keeps it as the last alarm too.
        f.panel.ComposeAlarmText({0, 0}, 1);
        QCOMPARE(f.host.voice.said.back(), U(u8"请注意,1号设备加工完成,请注意,1号设备加工完成,请注意,1号设备加工完成,"));
        QCOMPARE(f.host.lastAlarms, (std::vector<int>{32, 1}));
        QCOMPARE(f.host.stopped, std::vector<int>{32});
        f.panel.OnExecutionStopped({0, 0}, 8);
        // Code 8 leaves a mark on the device as well as announcing the stop.
        QCOMPARE(d.m_bStepLossPending, 1);
        f.panel.OnExecutionStopped({0, 0}, 0);
        QCOMPARE(f.host.voice.said.back(), U(u8"请注意,1号设备进入暂停状态,请注意,1号设备进入暂停状态,请注意,1号设备进入暂停状态,"));
        // Nothing to say: no voice call, the label keeps its text.
        f.host.system.m_nAlarmCount = 0;
        // Baselines for the silent cases that follow: the counts must stay where they are now,
        // whatever was announced above.
        const size_t said = f.host.voice.said.size(), labels = f.host.labels.size();
        f.panel.OnExecutionStopped({0, 0}, 16);
        QCOMPARE(f.host.voice.said.size(), said);
        QCOMPARE(f.host.labels.size(), labels);
        // "允许报警" off, or the device's own switch off: silent.
        f.host.system.m_nAlarmCount = 1;
        // The repeat count is back at 1, so this switch alone causes the silence. It is turned on
        // again before the device's own switch is tried, for the same reason.
        f.host.system.m_bAlarmEnabled = 0;
        f.panel.OnExecutionStopped({0, 0}, 1);
        f.host.system.m_bAlarmEnabled = 1;
        d.m_bVoiceAlarm = 0;
        f.panel.OnExecutionStopped({0, 0}, 1);
        QCOMPARE(f.host.voice.said.size(), said);
        // No speech engine: silence, no message.
        d.m_bVoiceAlarm = 1;
        // Both alarm switches are on again, so the start services returning a null voice is the
        // one thing left that keeps this stop quiet.
        f.host.withVoice = false;
        f.panel.OnExecutionStopped({0, 0}, 1);
        QVERIFY(f.host.messages.empty());
        // A simulated device also loses HF.
        d.m_bSimulating = 1;
        d.m_nMachineBits = 0x0F;
        f.panel.OnExecutionStopped({0, 0}, 0);
        // Clears the bit 0x04 and keeps the others: 0x0F becomes 0x0B.
        QCOMPARE(d.m_nMachineBits, uint8_t(0x0B));
    }

    void startDialogSegmentsAndEdits() {
        Host host;
        CDeviceInfo& d = host.Dev();
        Load(d, 40);
        {
            CStartMachiningDlg dlg(d, &host.trace, 0);
            // Must be set before OnInitDialog, which fills the segment edits according to the
            // direction.
            dlg.m_bBackward = 1;
            dlg.OnInitDialog();
            QCOMPARE(dlg.Edit(1042)->text(), QStringLiteral("40"));
            QCOMPARE(dlg.Edit(1043)->text(), QStringLiteral("1"));
            // The text beside a segment number is that program line. Segment 40 reads "L40", and
            // the line texts follow the number while it is typed.
            QCOMPARE(dlg.Edit(1046)->text(), QStringLiteral("L40"));
            QVERIFY(!dlg.Edit(1043)->isReadOnly());
            Click(dlg.Check(1224));  // backward off
            QVERIFY(dlg.Edit(1043)->isReadOnly());
            QCOMPARE(dlg.Edit(1042)->text(), QStringLiteral("1"));
            QCOMPARE(dlg.Edit(1047)->text(), QStringLiteral("L40"));
            Click(dlg.Check(1224));
            QVERIFY(!dlg.Edit(1043)->isReadOnly());
            dlg.Edit(1042)->setText(QStringLiteral("12"));
            QCOMPARE(dlg.Edit(1046)->text(), QStringLiteral("L12"));
            dlg.Edit(1042)->setText(QStringLiteral("99"));
            // 99 is beyond the 40 segments, so the text of the last valid number stays.
            QCOMPARE(dlg.Edit(1046)->text(), QStringLiteral("L12"));
            dlg.Edit(1042)->setText(QStringLiteral("0"));
            Click(dlg.Button(1));
            // An unusable start of 0 is replaced on OK by the natural start of the direction,
            // which is the last segment when running backward.
            QCOMPARE(dlg.m_nStartSegment, 40u);  // repaired backward
            QCOMPARE(dlg.Check(1230)->isEnabled(), false);
        }
        {
            // The earlier dialog is gone by the end of its block, so the program can be reloaded
            // under no open dialog.
            Load(d, 40, 2);
            d.m_nControllerVersion = 80;
            d.m_nOptionBits = 0x08;
            d.m_nGratingPos[2] = 123456;
            CStartMachiningDlg dlg(d, &host.trace, 9);
            dlg.OnInitDialog();
            // The dialog was opened at index 9, which is segment 10. The bottom profile's numbers
            // lie 40 higher, so start 10 shows as 50 and end 40 as 80.
            QCOMPARE(dlg.Edit(1044)->text(), QStringLiteral("50"));
            QCOMPARE(dlg.Edit(1045)->text(), QStringLiteral("80"));
            QCOMPARE(dlg.Group(1238)->title(), U(u8"顶面程序"));
            // The machine's reading is in micrometres: 123456 shows as 123.456 mm. The edit is
            // disabled because the machine supplies the value.
            QCOMPARE(dlg.Edit(1053)->text(), QStringLiteral("123.456"));
            QVERIFY(!dlg.Edit(1053)->isEnabled());
            QVERIFY(dlg.Check(1225)->isChecked());
            Click(dlg.Check(1230));  // shows the kind only
            QVERIFY(!dlg.Check(1230)->isChecked());
            SaveShot(dlg, "start_dialog_two_profile.png");
            dlg.Edit(1042)->setText(QStringLiteral("12"));
            QCOMPARE(dlg.Edit(1044)->text(), QStringLiteral("52"));
        }
        {
            LoadTaper(d, 40, 1.5f);
            CStartMachiningDlg dlg(d, &host.trace, 4);
            dlg.OnInitDialog();
            // A forward taper run always runs to the program's end.
            QVERIFY(dlg.Edit(1043)->isReadOnly());
            QCOMPARE(dlg.Edit(1043)->text(), QStringLiteral("40"));
            QCOMPARE(dlg.Edit(1051)->text(), QStringLiteral("1.500"));
            QCOMPARE(dlg.Edit(1056)->text(), QStringLiteral("40.000"));
        }
    }

    void pickButtonsHandTheTraceItsModeAndCancel() {
        Host host;
        Load(host.Dev(), 10);
        for (int id : {1331, 1369}) {
            // Opening a dialog records a pick reset of its own, so the last entry is the one to
            // look at after a button is clicked.
            host.trace.picks.clear();
            CStartMachiningDlg dlg(host.Dev(), &host.trace, 0);
            dlg.OnInitDialog();
            dlg.Check(1223)->setChecked(true);
            Click(dlg.Check(1224));
            Click(dlg.Button(id));
            // Picking closes the dialog as rejected, so no run starts. The request carries the
            // simulation and direction choices along, so they are not lost with the dialog.
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QCOMPARE(int(host.trace.picks.back().mode), id == 1331 ? 1 : 4);
            QVERIFY(host.trace.picks.back().simulated);
            QVERIFY(host.trace.picks.back().reverse);
        }
        CStartMachiningDlg dlg(host.Dev(), &host.trace, 0);
        dlg.OnInitDialog();
        Click(dlg.Button(2));
        // Cancel puts the trace back to mode 0, so a closed dialog leaves no pick mode active.
        QCOMPARE(int(host.trace.picks.back().mode), 0);
    }

    void taperCalculationDialog() {
        Host host;
        CDeviceInfo& d = host.Dev();
        LoadTaper(d, 10, 1.5f);
        CTaperCalcDlg dlg(&d);
        std::vector<QString> told;
        dlg.m_onMessage = [&](const QString& t) { told.push_back(t); };
        dlg.OnInitDialog();
        QCOMPARE(dlg.Edit(1043)->text(), QStringLiteral("40.000"));
        QCOMPARE(dlg.Edit(1048)->text(), QStringLiteral("12.095"));
        QVERIFY(!dlg.Button(1340)->isEnabled());
        SaveShot(dlg, "taper_calc_dialog.png");
        // The correction needs two different measured diameters. With equal ones it reports this,
        // leaves the result empty and keeps the save button disabled.
        dlg.Edit(1048)->setText(QStringLiteral("10.000"));  // equal measured diameters
        Click(dlg.Button(1339));
        QCOMPARE(told.back(), U(u8"实测上下圆直径相同，无法矫正计算。"));
        QVERIFY(dlg.Edit(1050)->text().isEmpty());
        QVERIFY(!dlg.Button(1340)->isEnabled());
        dlg.Edit(1048)->setText(QStringLiteral("11.800"));
        Click(dlg.Button(1339));
        QCOMPARE(told.back(), U(u8"计算完成！"));
        QCOMPARE(dlg.Edit(1046)->text(), QStringLiteral("12.095"));
        QVERIFY(dlg.Button(1340)->isEnabled());
        Click(dlg.Button(1340));
        // Saving stores the corrected distance shown in the result edit. Comparing at three
        // decimals avoids the rounding between the stored float and the text.
        QCOMPARE(QString::number(d.m_fGuideDistance, 'f', 3), dlg.Edit(1050)->text());
        // Given-values form: no "保存".
        CTaperCalcDlg given(nullptr);
        // Without a device the dialog works on these values, so they have to be set before
        // OnInitDialog copies them into the edits.
        given.m_dAngle = 2.0;
        given.m_dThickness = 20.0;
        given.OnInitDialog();
        // isHidden() is true only for a widget hidden explicitly. isVisible() would be false here
        // in any case, because the dialog itself was not shown.
        QVERIFY(given.Button(1340)->isHidden());
        QCOMPARE(given.Edit(1045)->text(), QStringLiteral("2.000"));
    }

    // A typed value that is not a finite number of its field is refused by
    // name before anything is calculated, and "保存" says why it stores
    // nothing instead of doing nothing.
    void taperCalculationRefusesNonFiniteValues() {
        const struct {
            int edit;
            const char* text;
            const char8_t* field;
        } rows[] = {
            {1045, "inf", u8"单边锥度"},   {1042, "1e39", u8"标高H1"},  {1043, "nan", u8"工件厚度H2"},
            {1048, "-1", u8"实测下圆Y直径"}, {1044, "", u8"基面H3"},
        };
        for (const auto& r : rows) {
            Host host;
            CDeviceInfo& d = host.Dev();
            LoadTaper(d, 10, 1.5f);
            CTaperCalcDlg dlg(&d);
            std::vector<QString> told;
            dlg.m_onMessage = [&](const QString& t) { told.push_back(t); };
            dlg.OnInitDialog();
            dlg.show();
            // A diameter that calculates correctly is set first, so the row's text is the one bad
            // value. The row for 1048 overwrites it.
            dlg.Edit(1048)->setText(QStringLiteral("11.800"));
            dlg.Edit(r.edit)->setText(QString::fromLatin1(r.text));
            Click(dlg.Button(1339));
            QCOMPARE(told.size(), size_t(1));
            QVERIFY2(told[0].startsWith(U(r.field) + U(u8"应为 ")), qPrintable(told[0]));
            QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(dlg.Edit(r.edit)));
            QVERIFY(dlg.Edit(1050)->text().isEmpty());
            QVERIFY(!dlg.Button(1340)->isEnabled());
        }
        // A corrected base height below 0 is shown, but not stored, and the
        // operator is told.
        Host host;
        CDeviceInfo& d = host.Dev();
        LoadTaper(d, 10, 1.5f);
        CTaperCalcDlg dlg(&d);
        std::vector<QString> told;
        dlg.m_onMessage = [&](const QString& t) { told.push_back(t); };
        dlg.OnInitDialog();
        dlg.Edit(1048)->setText(QStringLiteral("11.800"));
        Click(dlg.Button(1339));
        QCOMPARE(told.back(), U(u8"计算完成！"));
        // The result is changed by hand after a successful calculation, so the save step has to
        // check the range itself.
        dlg.Edit(1051)->setText(QStringLiteral("-4.000"));
        const float height = d.m_fGuideHeight, distance = d.m_fGuideDistance;
        Click(dlg.Button(1340));
        QVERIFY2(told.back().startsWith(U(u8"基面应为 ")), qPrintable(told.back()));
        QCOMPARE(d.m_fGuideHeight, height);
        // The distance stays too, although it was valid: saving stores both values or neither.
        QCOMPARE(d.m_fGuideDistance, distance);
    }

    void taperCalcFromTheStartDialogRefreshesItsEdits() {
        Host host;
        CDeviceInfo& d = host.Dev();
        LoadTaper(d, 10, 1.5f);
        CStartMachiningDlg dlg(d, &host.trace, 0);
        dlg.OnInitDialog();
        // Replaces the taper dialog with a function that writes the device directly. The start
        // dialog's edits can then show the new numbers only by being read again from the device
        // after the call.
        dlg.m_runTaperCalc = [](CDeviceInfo& dev) {
            dev.m_fGuideDistance = 280.5f;
            dev.m_fGuideHeight = 48.25f;
        };
        Click(dlg.Button(1345));
        QCOMPARE(dlg.Edit(1053)->text(), QStringLiteral("280.500"));
        QCOMPARE(dlg.Edit(1055)->text(), QStringLiteral("48.250"));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The class is
// declared in a .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(StartRunTest)
#include "start_run_uitest.moc"
