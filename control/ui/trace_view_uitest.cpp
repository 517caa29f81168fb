// The device trace view and the axis widget driven as the operator and the
// tiles drive them: a fake main window, a tile made of the real tile logic
// with its timers fired by hand and an injected clock, and pictures checked
// at the pixels the program's points fall on.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <map>

#include "comm/tile_panel.h"
#include "config/device_info.h"
#include "control/machine_panel_model.h"
#include "control/trace_fixture.h"
#include "control/trace_picture.h"
#include "control/ui/axis_triad.h"
#include "control/ui/device_trace_view.h"
#include "core/recording_painter.h"

using namespace sparvik;
namespace tf = trace_fixture;

namespace {

// Joins the real tile logic to a clock the test owns. Timers that the panel arms only land in a
// map, and Advance is what fires them, so no real time has to pass. The stop, the per-tick update
// and the remaining time are passed on to the view once a Rig has set it; the other notifications
// are counted or dropped.
class FakeTile : public ITileHost {
public:
    FakeTile(CDeviceInfo& d, DeviceKey key) : m_dev(d), m_key(key) {
        model.m_nLayout = key.layout;
        model.m_nDevice = key.device;
    }
    CDeviceInfo& Device() override { return m_dev; }
    // Arming an id that is already armed replaces its period, so an id has one entry at most.
    void ArmTimer(int id, uint32_t ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    void RedrawLinkBox() override {}
    void RedrawProgress() override { ++progressRedraws; }
    void RedrawIndicators() override {}
    void UpdateTip() override {}
    void Log(const std::string&) override {}
    uint32_t Now() override { return now; }
    bool LinkOpen() override { return false; }
    bool IsCurrentDevice() override { return true; }
    bool IsSelectionBusy() override { return false; }
    void EnableTransferButton() override {}
    void ServiceSendQueue() override {}
    SendEngine* Engine() override { return nullptr; }
    ICommContext* Context() override { return nullptr; }
    ISerialJobs* Serial() override { return nullptr; }
    void Post(const PanelMessage&) override {}
    std::string SignalJobText(int) override { return {}; }
    bool PrepareSignalProgram(const std::string&, const std::string&) override { return false; }
    void ProcessReceivedData() override {}
    void FinishReceivedText() override {}
    void SetRunTimeLabel(const std::string&) override {}
    void SetSpeedLabel(const std::string&) override {}
    void StopSimulation() override {
        if (view) view->StopSimulationFor(m_key, false);
    }
    void TraceDeviceUpdate() override {
        if (view) view->OnSimulationTick(m_key);
    }
    void ShowRemainingTime() override {
        if (view) view->ShowRemainingTime(m_key);
    }
    // 200 ms pass: every armed timer that is due fires, then posted updates run.
    void Advance(uint32_t ms = 200) {
        // Time moves in steps of 100 ms and a timer fires when the clock is a multiple of its
        // period. From 100000, a 200 ms timer skips 100100 and fires at 100200, once per default
        // call. Periods should be multiples of 100 for this to match their real rate.
        for (uint32_t t = 0; t < ms; t += 100) {
            now += 100;
            // OnTimer may arm or kill timers, which would upset a loop over the live map. The loop
            // therefore runs over a copy, and the count check skips a timer that an earlier one in
            // the same step has killed.
            const auto copy = timers;
            for (auto [id, period] : copy)
                if (period > 0 && timers.count(id) && now % period == 0) panel.OnTimer(id);
        }
        // Updates the view posted while the timers fired are delivered here, so a caller sees
        // their effect as soon as Advance returns.
        QCoreApplication::sendPostedEvents();
    }

    TileModel model;
    // Built after model, which it takes by reference, but before timers and now. Its constructor
    // may keep the host reference but must not arm a timer through it.
    TilePanel panel{model, *this};
    std::map<int, uint32_t> timers;
    // A multiple of the usual periods, so a 200 ms timer first fires a full 200 ms after the
    // start.
    uint32_t now = 100000;
    int progressRedraws = 0;
    CDeviceTraceView* view = nullptr;

private:
    CDeviceInfo& m_dev;
    DeviceKey m_key;
};

// Stands in for the main window with two devices on layout 0. It answers the view's questions from
// plain public fields that a test sets beforehand, and appends what the view reports to lists that
// the test compares afterwards.
class FakeHost : public TraceHost {
public:
    FakeHost() {
        // The tile keeps a reference to its device, so the device is created first. The arrays are
        // declared in the same order, so the tiles are also destroyed before the devices.
        for (int i = 0; i < 2; ++i) {
            devices[i] = std::make_unique<CDeviceInfo>();
            tiles[i] = std::make_unique<FakeTile>(*devices[i], DeviceKey{0, i});
        }
    }
    CDeviceInfo& Dev(int i = 0) { return *devices[i]; }
    FakeTile& Tile(int i = 0) { return *tiles[i]; }

    DeviceKey CurrentKey() const override { return current; }
    // Also the bounds check for TileHost and TileLogic: a key on another layout or outside 0 and 1
    // gives null, and they then never index the tiles.
    CDeviceInfo* Device(DeviceKey k) override {
        return k.layout == 0 && k.device >= 0 && k.device < 2 ? devices[k.device].get() : nullptr;
    }
    uint64_t DeviceGeneration() const override { return generation; }
    // Device 0 is the virtual one and device 1 counts as real, which is why the test of sent
    // commands works on device 1.
    bool IsVirtual(const CDeviceInfo& d) const override { return &d == devices[0].get(); }
    ITileHost* TileHost(DeviceKey k) override { return Device(k) && !noTiles ? tiles[k.device].get() : nullptr; }
    TilePanel* TileLogic(DeviceKey k) override { return Device(k) && !noTiles ? &tiles[k.device]->panel : nullptr; }
    bool LinkOpen() const override { return linkOpen; }
    int SendDeviceCommand(DeviceKey k, const DeviceCommand& c) override {
        sent.push_back({k.device, c.code});
        return 0;
    }
    bool ReadBackQueued(DeviceKey) override { return false; }
    // Read afresh from angles on each call. The axis widget writes into that same array, so a drag
    // reaches the view without any copying.
    ViewPresets Presets() const override { return ViewPresets::From({}, angles, {}); }
    uint8_t OverlayMode() const override { return overlay; }
    void RefreshMachinePanel() override { ++panelRefreshes; }
    // Pauses the device as well as noting the code. The simulation then stands still until the
    // test puts the run state back itself.
    void ExecutionStopped(DeviceKey k, int code) override {
        stops.push_back(code);
        Device(k)->m_nRunState = kRunPaused;
    }
    void AnnounceAlarm(DeviceKey, int code) override { alarms.push_back(code); }
    void SetLabel(TraceLabel l, const QString& t) override { labels[static_cast<int>(l)] = t; }
    void ShowCoordinateValues(const TraceCoordinates& c) override { coords = c; }
    std::string CodeWindowText(int w) override { return w == 0 ? "TOP" : "BOTTOM"; }
    void SelectCode(int w, int pos, int len) override { selections.push_back({w, pos, len}); }
    void SelectDevice(int, int d, int) override { current = {0, d}; }
    // Sets the flag on both devices, the current one too; a view that refits the current device at
    // once has to clear it there.
    void MarkAllDevicesForRefit() override {
        for (auto& d : devices) d->m_bViewFitPending = 1;
    }
    void OpenTaperCalc() override {}
    Colour Background() const override { return 0; }
    bool PanelFrame() const override { return false; }
    void ShowAuxValues(double, double, double) override {}
    void PickedStartElement(DeviceKey, int, bool, bool) override {}
    void PickedStopSegment(DeviceKey, int, int) override {}
    void PickedMoveTarget(DeviceKey, int) override {}
    void ShowMessage(const QString& t) override { messages << t; }
    bool SetClipboardText(const QString& t) override {
        clipboard = t;
        return true;
    }

    std::unique_ptr<CDeviceInfo> devices[2];
    std::unique_ptr<FakeTile> tiles[2];
    DeviceKey current{0, 0};
    // Raised by a test to imitate devices being created anew, which makes updates posted earlier
    // stale.
    uint64_t generation = 1;
    bool noTiles = false;
    bool linkOpen = false;
    std::array<double, 3> angles{};
    uint8_t overlay = 0;
    int panelRefreshes = 0;
    std::vector<int> stops, alarms;
    std::vector<std::pair<int, int>> sent;
    std::map<int, QString> labels;
    TraceCoordinates coords;
    std::vector<std::array<int, 3>> selections;
    QStringList messages;
    QString clipboard;
};

// Takes the point straight from the view's projection; it has to lie inside the image.
QColor Px(const QImage& img, IntPoint p) { return img.pixelColor(p.x, p.y); }
QColor C(Colour c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
// The middle of the chord at z 0, projected with the top task's view for either profile. A line
// from (0,10) to (0,0) gives (0,5). On an arc this point lies off the curve, so it suits straight
// elements.
IntPoint Mid(const CDeviceInfo& d, const PathElement& e) {
    return TraceScreenPoint(d.m_taskTop, {(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0});
}

// The shifted bottom profile of a two-profile program.
std::vector<PathElement> Shifted(const std::vector<PathElement>& v, double dx, double dy) {
    // Works on a copy, so the caller can still compare against the unshifted profile.
    std::vector<PathElement> b = v;
    for (PathElement& e : b) {
        // The centre moves along with both ends, otherwise an arc would lose its radius. Shifting
        // by (3,2) turns a line (0,0)-(10,0) into (3,2)-(13,2).
        e.start.x += dx, e.end.x += dx, e.centre.x += dx;
        e.start.y += dy, e.end.y += dy, e.centre.y += dy;
    }
    return b;
}

}  // namespace

// Every test builds its own Rig, so run states, timers and recorded calls do not leak from one
// test to the next.
class TraceViewTest : public QObject {
    Q_OBJECT

    struct Rig {
        // Declared before view, which holds a reference to it; the view is thus destroyed while
        // its host still exists.
        FakeHost host;
        CDeviceTraceView view{host};
        Rig() {
            // Closes the loop: the view starts a simulation through the tile's logic, and the
            // tile's timers call back into the view through this pointer. Left null, the ticks
            // would go nowhere.
            host.Tile(0).view = &view;
            host.Tile(1).view = &view;
            view.resize(600, 400);
        }
        void Load(const std::vector<PathElement>& v, const std::vector<PathElement>* b = nullptr, int dev = 0) {
            // The order matters: the program goes into the device, the old picture is dropped, and
            // grab then paints the hidden widget so that the projection and the back buffer fit
            // the new program.
            tf::Load(host.Dev(dev), v, b);
            view.ResetBackBuffer();
            view.grab();
        }
        // Gives the number of the tick after which the condition first held, counted from 1, or -1
        // if it never did, so callers check for more than 0. A condition that is always false just
        // runs the given number of ticks.
        int Ticks(int maxTicks, const std::function<bool()>& until, int dev = 0) {
            for (int i = 1; i <= maxTicks; ++i) {
                host.Tile(dev).Advance();
                if (until()) return i;
            }
            return -1;
        }
    };

private slots:
    void pictureAtComputedPixels() {
        Rig r;
        const auto top = tf::TwoSquares(10.0);
        const auto bottom = Shifted(top, 3.0, 2.0);
        r.host.Dev().m_taskTop.SetCutMode(2);
        tf::Load(r.host.Dev(), top, &bottom);
        r.host.Dev().m_taskTop.SetCutMode(2);
        // The value -10 is a mark that the clear-marks command sets back to 0, as menuCopyAndMarks
        // checks. It sits on element 6, beside which the hole number is looked for below.
        r.host.Dev().m_taskTop.m_arrElements[6].sourceId = -10;
        // Segments count from 1 and elements from 0. Stop segment 3 is therefore element 2,
        // checked at top[2].start, and end segment 8 is element 7, checked at top[7].end.
        r.host.Dev().m_nBlockStop = 3;
        r.host.Dev().m_nRunEndSegment = 8;
        r.view.ResetBackBuffer();
        r.view.grab();
        const CDeviceInfo& d = r.host.Dev();
        const QImage& img = r.view.BackBuffer();
        if (!qgetenv("SPARVIK_SHOT_DIR").isEmpty()) img.save(qgetenv("SPARVIK_SHOT_DIR") + "/trace_pixels.png");
        // Middles of lines are sampled because the start, end and stop marks sit on element ends
        // and would cover the line colour there.
        QCOMPARE(Px(img, Mid(d, top[1])), C(trace_pens::kTopUncut));
        QCOMPARE(Px(img, Mid(d, bottom[1])), C(trace_pens::kBottomUncut));
        QCOMPARE(Px(img, TraceScreenPoint(d.m_taskTop, top[0].start)), C(trace_pens::kStart));
        QCOMPARE(Px(img, TraceScreenPoint(d.m_taskTop, top[7].end)), C(trace_pens::kEnd));
        // The segment stop (segment 3) at the start of element 2: red inside, green ring.
        QCOMPARE(Px(img, TraceScreenPoint(d.m_taskTop, top[2].start)), C(trace_pens::kStopBrush));
        // The hole number beside element 6's start.
        const IntPoint hole = TraceScreenPoint(d.m_taskTop, top[6].start);
        // Which pixels a glyph fills depends on the font, so one pixel of the exact text colour
        // anywhere in a box 14 wide and 20 high, right of and below the point, is enough.
        bool red = false;
        for (int y = hole.y; y < hole.y + 20 && !red; ++y)
            for (int x = hole.x; x < hole.x + 14 && !red; ++x) red = img.pixelColor(x, y) == C(trace_pens::kHoleText);
        QVERIFY(red);

        // Running at element 2 with the wire half way: elements 0, 1 cut in both profiles.
        CDeviceInfo& dv = r.host.Dev();
        // The run is imitated by writing the device fields directly; no simulation or timer takes
        // part.
        dv.m_nRunState = 1;
        dv.m_nCurrentElement = 2;
        dv.m_taskTop.SetCutMode(0);  // the wire from X, Y (bottom) and U, V (top) as given
        // The view keeps its last picture and cannot notice fields written behind its back.
        // Without this call the grab would show the uncut picture again.
        r.view.InvalidatePicture();
        r.view.grab();
        QCOMPARE(Px(img, Mid(d, top[1])), C(trace_pens::kTopCut));
        QCOMPARE(Px(img, Mid(d, bottom[1])), C(trace_pens::kBottomCut));
        QCOMPARE(Px(img, Mid(d, top[3])), C(trace_pens::kTopUncut));

        // The pens as drawn: the jump dashed grey, the rulings olive, the dots blue.
        RecordingPainter rec({0, 0, 600, 400});
        // Drawing into a recorder keeps each stroke with its pen, so dash style and colour can be
        // checked even where a later stroke would cover the pixels.
        DrawTracePicture(rec, dv, {0, 0, 600, 400}, 0);
        bool dashed = false, olive = false;
        for (const auto& s : rec.segments) {
            dashed |= s.colour == trace_pens::kJump && s.style == PenStyle::Dash;
            olive |= s.colour == trace_pens::kRuling;
        }
        QVERIFY(dashed);
        QVERIFY(olive);
        int blue = 0;
        // Each comparison adds 0 or 1, so blue ends up as the number of ellipses in the jump dot
        // colour.
        for (const auto& c : rec.Of(RecordingPainter::Op::Ellipse)) blue += c.colour == trace_pens::kJumpDot;
        QCOMPARE(blue, 2);  // the jump's end and start
        // Exactly one text in the whole picture, so the hole is numbered once although two
        // profiles are drawn.
        QCOMPARE(rec.Of(RecordingPainter::Op::TextAt).size(), size_t{1});
        QCOMPARE(rec.Of(RecordingPainter::Op::TextAt)[0].text, std::string("1"));

        // Past the jump, it is drawn done but still as a jump: dashed and
        // thin in the cut colour, never as a cut line.
        dv.m_nCurrentElement = 7;
        RecordingPainter past({0, 0, 600, 400});
        DrawTracePicture(past, dv, {0, 0, 600, 400}, 0);
        bool doneJump = false;
        for (const auto& s : past.segments) doneJump |= s.colour == trace_pens::kTopCut && s.style == PenStyle::Dash;
        QVERIFY(doneJump);
    }

    void simulationPausesResumesAndCompletes() {
        Rig r;
        // This small program pauses twice on its way forward, so the test expects two stops with a
        // resume after each before it completes.
        r.Load(tf::TwoSquares(1.0));
        CDeviceInfo& d = r.host.Dev();
        FakeTile& tile = r.host.Tile();
        r.view.StartSimulation();
        QCOMPARE(d.m_nRunState, uint8_t{1});
        QVERIFY(tile.timers.count(13) && tile.timers.count(2));
        // A 200 ms period equals one default Advance, so each tick counted by Ticks is one firing
        // of timer 13.
        QCOMPARE(tile.timers[13], 200u);
        // The limit only keeps a run that never pauses from looping for ever: 500 ticks are 100 s
        // on the fake clock.
        QVERIFY(r.Ticks(500, [&] { return !r.host.stops.empty(); }) > 0);
        QCOMPARE(r.host.stops, std::vector<int>{0});
        QCOMPARE(d.m_nRunState, uint8_t{kRunPaused});
        QCOMPARE(d.m_nCurrentElement, 4);
        // Stopped: the ticks add nothing.
        const double at = d.m_dElementDistance;
        // The result is ignored on purpose: the condition never holds, so this simply lets three
        // ticks go by on the paused device.
        r.Ticks(3, [] { return false; });
        QCOMPARE(d.m_dElementDistance, at);
        // "执行 F9": the machine panel's resume of a PC run. The jump itself
        // ends in a pause too; the second resume runs to the end.
        auto resume = [&] {
            // The plan must hold a local run state, meaning that the resume is a change of state
            // in the program itself. A failed check leaves only this lambda, and the device then
            // stays paused, so the wait that follows fails too.
            const PausePlan plan = PlanPauseOrResume(MachineStateOf(d, true), false, 0, false);
            QVERIFY(plan.localRunState);
            d.m_nRunState = *plan.localRunState;
        };
        resume();
        QVERIFY(r.Ticks(1000, [&] { return r.host.stops.size() == 2; }) > 0);
        QCOMPARE(d.m_nCurrentElement, 5);
        resume();
        // The simulating flag marks the real end. The run state alone would not do, since it also
        // changes at each pause.
        QVERIFY(r.Ticks(1000, [&] { return !d.m_bSimulating; }) > 0);
        // A finished run leaves 100 percent and a zero time on the tile, whereas a cancelled one
        // leaves -1 and an empty text.
        QCOMPARE(tile.model.percent, 100);
        QCOMPARE(tile.model.m_strRemaining, std::string("00:00s"));
        // One alarm for the whole run: neither of the two pauses raised one.
        QCOMPARE(r.host.alarms, std::vector<int>{1});
        QCOMPARE(d.m_nRunState, uint8_t{0});
        QVERIFY(!tile.timers.count(13));
        QVERIFY(r.host.sent.empty());  // the virtual device, link closed
        QCOMPARE(r.view.m_bSimulating, 0);
    }

    void reverseSimulationNeverPauses() {
        Rig r;
        r.Load(tf::TwoSquares(1.0));
        CDeviceInfo& d = r.host.Dev();
        // Going backwards, the start segment is the higher one: the run goes from segment 9 down
        // to segment 1 and ends where element 0 begins, at X 0. The same program pauses twice when
        // run forwards.
        d.m_bRunReverse = 1;
        d.m_nRunStartSegment = 9;
        d.m_nRunEndSegment = 1;
        r.view.StartSimulation();
        QVERIFY(r.Ticks(1000, [&] { return !d.m_bSimulating; }) > 0);
        QVERIFY(r.host.stops.empty());
        QCOMPARE(r.host.alarms, std::vector<int>{1});
        QCOMPARE(d.m_nPosX, 0);
    }

    void cancelAndDoubleClickLeaveTheDeviceIdle() {
        // Pass 0 cancels by the menu command and pass 1 by a double click. Both must leave the
        // same state, and a new Rig each time keeps the count of sent commands at one per pass.
        for (int how = 0; how < 2; ++how) {
            Rig r;
            // Device 1 is not virtual. Together with the open link, the cleared offline flag and
            // an address, this makes it a device that commands can go to.
            r.host.current = {0, 1};
            r.Load(tf::TwoSquares(), nullptr, 1);
            CDeviceInfo& d = r.host.Dev(1);
            d.m_bOffline = 0;
            d.m_nAddress = 5;
            r.host.linkOpen = true;
            // Nothing starts on a device that runs.
            d.m_nRunState = 1;
            r.view.StartSimulation();
            QCOMPARE(d.m_bSimulating, 0);
            d.m_nRunState = 0;
            r.view.StartSimulation();
            QCOMPARE(d.m_bSimulating, 1);
            // A few ticks give the tile a chance to show progress and a remaining time, so that
            // the checks for -1 and an empty text have something to undo.
            r.Ticks(3, [] { return false; }, 1);
            if (how == 0)
                r.view.OnCancelSimulation();
            else
                QTest::mouseDClick(&r.view, Qt::LeftButton, {}, QPoint(100, 100));
            QCOMPARE(d.m_bSimulating, 0);
            QCOMPARE(d.m_nRunState, uint8_t{0});
            QCOMPARE(r.host.Tile(1).model.percent, -1);
            QVERIFY(r.host.Tile(1).model.m_strRemaining.empty());
            // One command in the whole pass, from the refused start to the cancel, addressed to
            // device 1.
            QCOMPARE(r.host.sent.size(), size_t{1});
            QCOMPARE(r.host.sent[0], (std::pair<int, int>{1, 125}));
            QVERIFY(r.host.alarms.empty());
        }
    }

    // The virtual device has no tile window: the view runs the tile's
    // logic on timers of its own.
    void simulationWithoutTileWindow() {
        Rig r;
        // Makes TileHost and TileLogic return null. It has to be set before the simulation starts,
        // as the view asks for the tile then.
        r.host.noTiles = true;
        r.Load(tf::TwoSquares(1.0));
        CDeviceInfo& d = r.host.Dev();
        r.view.StartSimulation();
        d.m_dElementStep = 0.5;
        // FakeTile::Advance has no part in this test. The macro keeps the event loop running so
        // that real timers can fire, and gives up after 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(d.m_nCurrentElement >= 1, 60000);
        r.view.OnCancelSimulation();
        QCOMPARE(d.m_nRunState, uint8_t{0});
    }

    void wheelChangesSpeedWhileSimulating() {
        Rig r;
        r.Load(tf::TwoSquares());
        CDeviceInfo& d = r.host.Dev();
        r.view.StartSimulation();
        const double step = d.m_dElementStep;
        r.view.WheelTurn(-120, {10, 10}, false);
        r.view.WheelTurn(-120, {10, 10}, false);
        // Each turn of -120 scales the step by 2/3, so two turns leave 4/9 of it.
        QCOMPARE(d.m_dElementStep, step * 4 / 9);
        // A step this small is already under the lower limit. Another turn must leave it at 0.0009
        // rather than bring it down to 0.0006.
        d.m_dElementStep = 0.0009;
        r.view.WheelTurn(-120, {10, 10}, false);
        QCOMPARE(d.m_dElementStep, 0.0009);
    }

    void liveFollowingOfARunningMachine() {
        Rig r;
        const auto top = tf::TwoSquares(10.0);
        const auto bottom = Shifted(top, 3.0, 2.0);
        tf::Load(r.host.Dev(), top, &bottom);
        r.host.Dev().m_taskTop.SetCutMode(2);
        r.view.ResetBackBuffer();
        r.view.grab();
        CDeviceInfo& d = r.host.Dev();
        d.m_nRunState = 1;
        d.m_nCurrentElement = 0;
        d.m_fGuideDistance = 0;  // no guide geometry: the wire where X, Y and U, V put it
        // The controller is on element 3, 4 mm into it (from (0,10) down).
        r.host.Tile().model.m_nCurrentElement = 3;
        // Positions are in thousandths of a millimetre. U, V put the top wire at (0,6), 4 mm below
        // (0,10). X, Y put the bottom one at (3,8), likewise 4 mm below the shifted start (3,12).
        d.m_nPosX = 3000, d.m_nPosY = 8000, d.m_nPosU = 0, d.m_nPosV = 6000;
        d.m_dElementDistance = 4.0;
        // Only queues the update. The device takes over the element from the tile's model when the
        // posted events are delivered on the next line.
        r.view.PostTraceUpdate({0, 0});
        QCoreApplication::sendPostedEvents();
        r.view.grab();
        const QImage& img = r.view.BackBuffer();
        QCOMPARE(Px(img, Mid(d, top[1])), C(trace_pens::kTopCut));
        QCOMPARE(Px(img, Mid(d, bottom[2])), C(trace_pens::kBottomCut));
        // Element 3 split at the wire: cut from its start to (0, 6), uncut beyond.
        QCOMPARE(Px(img, TraceScreenPoint(d.m_taskTop, {0, 8, 0})), C(trace_pens::kTopCut));
        QCOMPARE(Px(img, TraceScreenPoint(d.m_taskTop, {0, 3, 0})), C(trace_pens::kTopUncut));
        QVERIFY(r.view.HasMarker());
        // Both code windows show the line of element 3.
        bool first = false, second = false;
        for (auto s : r.host.selections) {
            const int expect = static_cast<int>(d.m_taskTop.m_strText.find(d.m_taskTop.m_arrLines[3]));
            first |= s[0] == 0 && s[1] == expect;
            second |= s[0] == 1 && s[1] >= 0;
        }
        QVERIFY(first);
        QVERIFY(second);
        // A report outside the program changes nothing.
        r.host.Tile().model.m_nCurrentElement = 4000;
        r.view.PostTraceUpdate({0, 0});
        QCoreApplication::sendPostedEvents();
        QCOMPARE(d.m_nCurrentElement, 3);
        // An update posted before the devices were re-created is dropped.
        r.host.Tile().model.m_nCurrentElement = 6;
        r.view.PostTraceUpdate({0, 0});
        // Raised between posting and delivery, the one order that makes the waiting update stale.
        ++r.host.generation;
        QCoreApplication::sendPostedEvents();
        QCOMPARE(d.m_nCurrentElement, 3);
        // Detached: nothing is cut any more, the marker goes where the device says.
        d.m_bTraceDetached = 1;
        r.view.InvalidatePicture();
        r.view.PostTraceUpdate({0, 0});
        QCoreApplication::sendPostedEvents();
        r.view.grab();
        QCOMPARE(Px(img, Mid(d, top[1])), C(trace_pens::kTopUncut));
        QVERIFY(r.view.HasMarker());
        // The model still says 6 and this update is of the current generation, so it is the
        // detached flag that keeps the element at 3.
        QCOMPARE(d.m_nCurrentElement, 3);
    }

    void recentringAtMostEveryFifthUpdate() {
        Rig r;
        // One long line along X makes the wire travel in a single direction, so watching the X
        // offset is enough to see each recentring.
        std::vector<PathElement> v = {tf::Line({0, 0, 0}, {1000, 0, 0})};
        tf::Load(r.host.Dev(), v);
        r.view.ResetBackBuffer();
        r.view.grab();
        CDeviceInfo& d = r.host.Dev();
        // Zoomed in far: the wire soon leaves the window.
        for (int i = 0; i < 8; ++i) r.view.WheelTurn(120, {40, 200}, false);
        r.view.StartSimulation();
        d.m_dElementStep = 5.0;
        std::vector<double> offsets;
        for (int i = 0; i < 20; ++i) {
            r.host.Tile().Advance();
            offsets.push_back(d.m_taskTop.m_dOffsetX);
        }
        // The start value of -10 lets the first move come at any index. After that, moves at 6 and
        // 11 pass while moves at 6 and 10 fail.
        int moves = 0, lastMove = -10;
        for (size_t i = 1; i < offsets.size(); ++i)
            if (offsets[i] != offsets[i - 1]) {
                QVERIFY(static_cast<int>(i) - lastMove >= 5);
                lastMove = static_cast<int>(i);
                ++moves;
            }
        // Without this check a view that never recentred would pass as well.
        QVERIFY(moves >= 1);
    }

    void menuCopyAndMarks() {
        Rig r;
        r.Load(tf::TwoSquares());
        auto enabled = [&](int id) {
            // The menu is built anew for each question, because its entries get their enabled
            // state when it is built. A command that is not in the menu counts as disabled.
            std::unique_ptr<QMenu> m(r.view.BuildContextMenu());
            for (QAction* a : m->actions())
                if (a->data().toInt() == id) return a->isEnabled();
            return false;
        };
        QVERIFY(enabled(ID_TRACE_SIMULATE));
        QVERIFY(!enabled(ID_TRACE_CANCEL_SIMULATION));
        QVERIFY(!enabled(ID_TRACE_REFRESH));
        r.view.StartSimulation();
        QVERIFY(!enabled(ID_TRACE_SIMULATE));
        QVERIFY(enabled(ID_TRACE_CANCEL_SIMULATION));
        QVERIFY(!enabled(ID_TRACE_REFRESH));
        r.view.OnCancelSimulation();

        r.view.RunCommand(ID_TRACE_COPY);
        QCOMPARE(r.host.clipboard, QStringLiteral("TOP"));
        QCOMPARE(r.host.messages.value(0), QStringLiteral("已将代码存入剪贴板"));
        // In this mode the copy holds both code windows, each under a heading of its own, instead
        // of the top window alone.
        r.host.Dev().m_taskTop.SetCutMode(3);
        r.view.RunCommand(ID_TRACE_COPY);
        QCOMPARE(r.host.clipboard, QStringLiteral("//顶面程序\r\n\r\nTOP\r\n//底面面程序\r\n\r\nBOTTOM"));

        // Brings the picture up to date first, so that a later rise in the redraw count can only
        // come from the clear command.
        r.view.grab();
        const int before = r.view.PictureRedraws();
        r.view.RunCommand(ID_TRACE_CLEAR_MARKS);
        r.view.grab();
        // With no marks to clear, the command must not cost a redraw; with one mark set below it
        // costs exactly one.
        QCOMPARE(r.view.PictureRedraws(), before);
        r.host.Dev().m_taskTop.m_arrElements[2].sourceId = -10;
        r.view.RunCommand(ID_TRACE_CLEAR_MARKS);
        r.view.grab();
        QCOMPARE(r.view.PictureRedraws(), before + 1);
        QCOMPARE(r.host.Dev().m_taskTop.m_arrElements[2].sourceId, 0);
    }

    void axisWidget() {
        Rig r;
        r.Load(tf::TwoSquares());
        // The widget works directly on the host's angles through this pointer, the same array that
        // Presets hands to the view.
        CAxisTriad triad(&r.host.angles, 100257);
        int notified = 0;
        triad.m_notify = [&] {
            ++notified;
            r.view.RunCommand(ID_AXIS_VIEW_CHANGED);
        };
        // A press and release without moving changes nothing.
        QTest::mousePress(&triad, Qt::LeftButton, {}, QPoint(30, 25));
        // Called by hand in place of the real timer. With no movement since the press, no axis may
        // be chosen.
        triad.OnDecisionTimer();
        QTest::mouseRelease(&triad, Qt::LeftButton, {}, QPoint(30, 25));
        QCOMPARE(notified, 0);
        QCOMPARE(triad.SelectedAxis(), -1);
        // A horizontal drag from the front view turns about Y, 1 rad per 20 px.
        QTest::mousePress(&triad, Qt::LeftButton, {}, QPoint(25, 25));
        QTest::mouseMove(&triad, QPoint(35, 25));
        triad.OnDecisionTimer();
        QCOMPARE(triad.SelectedAxis(), 1);
        QTest::mouseMove(&triad, QPoint(55, 25));
        // The angle counts from where the axis was decided, not from the press: 35 to 55 is 20 px,
        // hence 1 rad. The sign is left open.
        QCOMPARE(std::abs(r.host.angles[1]), 1.0);
        QTest::mouseRelease(&triad, Qt::LeftButton, {}, QPoint(55, 25));
        QVERIFY(notified > 0);
        // The view refits the current device at once and clears its flag, while device 1 stays
        // flagged until its turn comes.
        QCOMPARE(r.host.Dev(1).m_bViewFitPending, 1);
        QCOMPARE(r.host.Dev(0).m_bViewFitPending, 0);
        {
            std::unique_ptr<QMenu> m(triad.BuildMenu());
            // The dragged angles match no preset, so no menu entry may be ticked.
            for (QAction* a : m->actions()) QVERIFY(!a->isChecked());
        }
        // Double clicks: isometric, then front.
        QTest::mouseDClick(&triad, Qt::LeftButton, {}, QPoint(25, 25));
        // Minus 60 degrees in radians.
        QCOMPARE(triad.Angles().x, -1.0471975511965976);
        {
            std::unique_ptr<QMenu> m(triad.BuildMenu());
            QCOMPARE(m->actions().value(0)->text(), QStringLiteral("等轴测三维视图"));
            QVERIFY(m->actions().value(0)->isChecked());
        }
        QTest::mouseDClick(&triad, Qt::LeftButton, {}, QPoint(25, 25));
        QCOMPARE(triad.Angles().x, 0.0);
        // The programming widget ignores the mouse but follows posted commands.
        std::array<double, 3> prog{0.5, 0.5, 0.5};
        CAxisTriad programming(&prog, 100257);
        programming.m_bCommandsOnly = true;
        QTest::mouseDClick(&programming, Qt::LeftButton, {}, QPoint(25, 25));
        QCOMPARE(prog[0], 0.5);
        programming.OnViewCommand(kTriadFrontView);
        QCOMPARE(prog, (std::array<double, 3>{0, 0, 0}));
    }

    // A taper program half way through its simulation, overlay mode 1, with
    // the axis widget: saved when SPARVIK_SHOT_DIR names a folder.
    void screenshot() {
        const QByteArray dir = qgetenv("SPARVIK_SHOT_DIR");
        if (dir.isEmpty()) QSKIP("no screenshot folder");
        Rig r;
        r.host.angles = {-1.0471975511965976, 0, -0.7853981633974483};
        std::vector<PathElement> top = {tf::Line({0, -30, 0}, {0, -20, 0}, kSegLeadIn)};
        std::vector<PathElement> bottom = {tf::Line({0, -30, -25}, {0, -24, -25}, kSegLeadIn)};
        for (const PathElement& e : tf::RoundedRect(0, 0, 60, 40, 10)) top.push_back(e);
        for (PathElement e : tf::RoundedRect(0, 0, 48, 28, 4)) {
            // Taken by value in the loop because it is changed here. The centre goes down to -25
            // with the ends, so that the arcs stay in the plane of the bottom profile.
            e.start.z = e.end.z = e.centre.z = -25;
            bottom.push_back(e);
        }
        r.view.resize(900, 600);
        tf::Load(r.host.Dev(), top, &bottom);
        r.host.Dev().m_taskTop.SetCutMode(1);
        r.host.Dev().m_taskTop.SetTaperTwoProfiles(1);
        r.view.ResetBackBuffer();
        r.view.WheelTurn(-120, {450, 250}, false);  // out, so that the bottom profile shows too
        r.view.grab();
        // A child of the view, so that the view's grab includes it. It is declared after r and
        // therefore destroyed first, which takes it out of the view before the view deletes its
        // children.
        CAxisTriad triad(&r.host.angles, 100257, &r.view);
        triad.move(r.view.width() - 60, 10);
        triad.show();
        r.view.StartSimulation();
        r.host.Dev().m_dElementStep = 1.5;
        for (int i = 0; i < 60; ++i) r.host.Tile().Advance();
        r.host.overlay = 1;
        r.view.show();
        // A failed save, for example into a folder that does not exist, fails the test.
        QVERIFY(r.view.grab().save(QString::fromLocal8Bit(dir) + "/trace_view.png"));
    }
};

QTEST_MAIN(TraceViewTest)
#include "trace_view_uitest.moc"
