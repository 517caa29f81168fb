#include "control/trace_model.h"

#include <gtest/gtest.h>

#include <clocale>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "control/axis_triad_model.h"
#include "config/device_task.h"
#include "control/trace_fixture.h"
#include "control/trace_picture.h"
#include "core/recording_painter.h"

namespace sparvik {
namespace {

namespace tf = trace_fixture;
constexpr double kPi = std::numbers::pi;

// A view of scale 0.1 mm a pixel, y down, offset (100, 500).
void SetView(CEntityData& s) {
    const double m[9] = {10, 0, 0, 0, -10, 0, 0, 0, 10};
    std::copy(m, m + 9, s.m_matView);
    s.m_dScale = 0.1;
    s.m_dOffsetX = 100;
    s.m_dOffsetY = 500;
}

struct Clock : TraceTileClock {
    uint32_t now = 1000;
    std::vector<std::pair<int, uint32_t>> armed;
    std::vector<int> killed;
    int jumpClosed = 0;
    uint32_t Now() override { return now; }
    void ArmTimer(int id, uint32_t ms) override { armed.push_back({id, ms}); }
    void KillTimer(int id) override { killed.push_back(id); }
    void CloseJumpPeriod() override { ++jumpClosed; }
};

// ---- picture geometry ----------------------------------------------------------------------

TEST(TraceGeometry, PlainProgramHasZeroLengthRulingsAndProcessRecordsLeaveNoGap) {
    CDeviceInfo d;
    std::vector<PathElement> v = {tf::Line({0, 0, 0}, {10, 0, 0}), tf::Params(), tf::Line({10, 0, 0}, {10, 5, 0})};
    tf::Load(d, v);
    SetView(d.m_taskTop);
    TraceVertexLists L;
    BuildVertexLists(d.m_taskTop, d.m_taskBottom, true, {0, 0, 1000, 1000}, L);
    // end of element 2, start of 2, a copy for the record, start of 0.
    ASSERT_EQ(L.top.size(), 4u);
    EXPECT_EQ(L.top, L.bottom);
    EXPECT_EQ(L.top[0], (IntPoint{200, 450}));
    EXPECT_EQ(L.top[1], (IntPoint{200, 500}));
    EXPECT_EQ(L.top[2], L.top[1]);
    EXPECT_EQ(L.top[3], (IntPoint{100, 500}));
    // 10 mm at R = 1 mm: m = 11, ten points per element; 5 mm: m = 6.
    EXPECT_EQ(L.rulingTop.size(), 10u + 5u);
    EXPECT_EQ(L.rulingTop, L.rulingBottom);
}

TEST(TraceGeometry, RulingPointsOnlyWhereSeenAndBounded) {
    CDeviceInfo d;
    std::vector<PathElement> v = {tf::Line({0, 0, 0}, {100000, 0, 0}), tf::Line({100000, 0, 0}, {100000, 10, 0})};
    tf::Load(d, v);
    SetView(d.m_taskTop);
    TraceVertexLists L;
    BuildVertexLists(d.m_taskTop, d.m_taskBottom, true, {0, 0, 1000, 1000}, L);
    // The long line is seen and bounded; the short one lies far off the window.
    EXPECT_EQ(L.rulingTop.size(), static_cast<size_t>(kMaxRulingPoints));
    // A damaged element gives no NaN point and no endless list.
    v[0].length = std::nan("");
    v[1].end.x = std::numeric_limits<double>::infinity();
    tf::Load(d, v);
    SetView(d.m_taskTop);
    BuildVertexLists(d.m_taskTop, d.m_taskBottom, true, {0, 0, 1000, 1000}, L);
    EXPECT_LE(L.rulingTop.size(), 2u * kMaxRulingPoints);
}

TEST(TraceGeometry, WirePointsOfTaperProgramAndUnsoundGuides) {
    CDeviceInfo d;
    tf::Load(d, tf::TwoSquares());
    d.m_taskTop.SetCutMode(1);
    d.m_taskTop.m_fThickness = 40.0f;
    d.m_fGuideDistance = 100.0f;
    d.m_fGuideHeight = 20.0f;
    d.m_nControllerVersion = 0;
    d.m_nPosX = 1000, d.m_nPosY = 2000, d.m_nPosU = 500, d.m_nPosV = -500;
    const double q = TaperLengthCorrection(d, 1);
    WirePoints w = ComputeWirePoints(d, 0, false);
    EXPECT_NEAR(w.bottom.x, (1000 + 500 * 0.2) * 0.001 + q, 1e-12);
    EXPECT_NEAR(w.bottom.y, (2000 - 500 * 0.2) * 0.001, 1e-12);
    EXPECT_NEAR(w.top.x, (1000 + 500 * 0.6) * 0.001 + q, 1e-12);
    EXPECT_NEAR(w.top.y, (2000 - 500 * 0.6) * 0.001, 1e-12);
    // Simulating: X, Y are the bottom point and U, V the top point.
    w = ComputeWirePoints(d, 0, true);
    EXPECT_DOUBLE_EQ(w.bottom.x, 1.0);
    EXPECT_DOUBLE_EQ(w.top.y, -0.5);
    for (float H : {0.0f, -5.0f}) {
        d.m_fGuideDistance = H;
        w = ComputeWirePoints(d, 0, false);
        EXPECT_TRUE(std::isfinite(w.top.x) && std::isfinite(w.bottom.y));
        EXPECT_DOUBLE_EQ(w.top.x, 0.5);
    }
}

TEST(TraceGeometry, ArrowheadPointsBackAlongThePath) {
    const PathElement line = tf::Line({0, 0, 0}, {10, 0, 0});
    // Forward the tail points back (angle pi); reverse it points ahead.
    EXPECT_DOUBLE_EQ(TravelDirectionAngle(line, {5, 0, 0}, false), kPi);
    EXPECT_DOUBLE_EQ(TravelDirectionAngle(line, {5, 0, 0}, true), 0.0);
    const auto p = ArrowPolygon(line, {5, 0, 2}, false, 1.0);
    EXPECT_EQ(p[0].x, 5.0);
    EXPECT_NEAR(p[2].x, 4.0, 1e-12);
    EXPECT_NEAR(p[1].x, 5 - 2.7 * std::cos(kPi / 6), 1e-12);
    EXPECT_NEAR(p[1].y, 2.7 * 0.5, 1e-12);
    EXPECT_NEAR(p[3].y, -2.7 * 0.5, 1e-12);
    EXPECT_EQ(p[3].z, 2.0);
    // Counter-clockwise arc at angle 0: travel goes up, the tail points down.
    const PathElement arc = tf::Arc({0, 0, 0}, 5, -1, 2);
    EXPECT_DOUBLE_EQ(TravelDirectionAngle(arc, {5, 0, 0}, false), -kPi / 2);
    EXPECT_DOUBLE_EQ(TravelDirectionAngle(arc, {5, 0, 0}, true), kPi / 2);
}

TEST(TraceTexts, OverlayPrefixes) {
    EXPECT_EQ(OverlayLine(12500, 'X', false), "X    12.500");
    EXPECT_EQ(OverlayLine(12500, 'Y', true), "Y'   12.500");
    EXPECT_EQ(OverlayLine(-1234567, 'X', false), "-1234.567");
    EXPECT_EQ(OverlayAuxLine(0, 'Y'), "Y\"    0.000");
    EXPECT_EQ(ToggleOverlayMode(0, 1), 1);
    EXPECT_EQ(ToggleOverlayMode(1, 1), 0);
    EXPECT_EQ(ToggleOverlayMode(1, 2), 2);
}

// The coordinate overlay is read by the operator at the machine: a comma
// from the desktop's locale would turn 12.500 into a different number.
TEST(TraceTexts, OverlayIgnoresTheProcessLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const std::string line = OverlayLine(12500, 'X', false);
    const std::string aux = OverlayAuxLine(-250, 'Y');
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(line, "X    12.500");
    EXPECT_EQ(aux, "Y\"   -0.250");
}

TEST(TraceTexts, RemainingTime) {
    struct Row {
        double s;
        const char* text;
        bool seconds;
    } rows[] = {{3725, "01:02", false}, {125, "02:05s", true},  {90000, "1:01:00", false},
                {-40, "00:00s", true},  {599.9, "09:59s", true}, {600, "00:10", false}};
    for (const Row& r : rows) {
        bool sec = !r.seconds;
        EXPECT_EQ(FormatRemainingTime(r.s, sec).value_or("?"), r.text) << r.s;
        EXPECT_EQ(sec, r.seconds) << r.s;
    }
    bool sec = false;
    EXPECT_FALSE(FormatRemainingTime(std::nan(""), sec));
    RemainingTimeInput in;
    in.simulating = true;
    in.total = 100;
    in.cutDone = 20;
    in.distance = 5;
    EXPECT_FALSE(RemainingSeconds(in)) << "no speed measured";
    in.cutSpeed = 0.0;
    in.cutSpeedValid = true;
    EXPECT_FALSE(RemainingSeconds(in)) << "zero speed";
    in.cutSpeed = 0.5;
    EXPECT_DOUBLE_EQ(*RemainingSeconds(in), 150.0);
    in.cutDone = 200;
    EXPECT_DOUBLE_EQ(*RemainingSeconds(in), 0.0) << "past the estimate";
    EXPECT_EQ(EfficiencyValue(40.0f, 0.01, true), 1440);
    EXPECT_EQ(EfficiencyValue(40.0f, 10.0, false), 1440);
}

TEST(TraceTexts, CodeLineAnalysis) {
    struct Row {
        const char* line;
        const char* shown;
        const char* remaining;  // null: none
        int j;
    } rows[] = {
        {"N1 B1000B0B1000GXL1", "N1B1000B0B1000GXL1", "1000", 1000},
        {"B500 B500 B700 GY SR2 ; comment L", "B500B500B700GYSR2", "700", 700},
        {"B1B2B300GXL3//note", "B1B2B300GXL3", "300", 300},
        {"GXL1 B1000B0B1000", "GXL1B1000B0B1000", nullptr, 0},  // G before the last B
        {"B1000B0B1000", "B1000B0B1000", nullptr, 0},           // no G
        {"BBBG", "BBBG", "", 0},
        {"G01 X10 Y20", "G01 X10 Y20", nullptr, 0},             // ISO line: whole
        // GBK text whose trail bytes are 'B', 'L' and 'G': letters are
        // found as characters only.
        {"N1 B1000B0B1000GXL1 \xC1\x4C", "N1B1000B0B1000GXL1", "1000", 1000},
        {"B5B5B700GY \xB0\x42\xB0\x47SR2", "B5B5B700GY\xB0\x42\xB0\x47SR2", "700", 700},
        {"\xD6\x42", "\xD6\x42", nullptr, 0},  // a trail 'B' makes no 3B line
    };
    for (const Row& r : rows) {
        const CodeLineAnalysis a = AnalyzeCodeLine(r.line);
        EXPECT_EQ(a.shown, r.shown) << r.line;
        if (r.remaining)
            EXPECT_EQ(a.remaining.value_or("<none>"), r.remaining) << r.line;
        else
            EXPECT_FALSE(a.remaining) << r.line;
        EXPECT_EQ(a.jCount, r.j) << r.line;
    }
    EXPECT_FALSE(AnalyzeCodeLine("G01 X1").isThreeB);
    EXPECT_FALSE(AnalyzeCodeLine("\xD6\x42").isThreeB);
}

TEST(TraceTexts, FindLineBackward) {
    const std::string t = "AA\r\nBB\r\nAA\r\nCC";
    EXPECT_EQ(FindLineBackward(t, "CC", 0), 12);
    EXPECT_EQ(FindLineBackward(t, "AA", 0), 8);
    EXPECT_EQ(FindLineBackward(t, "AA", 8), 0);
    EXPECT_EQ(FindLineBackward(t, "BB", 8), 4);
    EXPECT_EQ(FindLineBackward(t, "CC", 8), -1);
    EXPECT_EQ(FindLineBackward(t, "A", 0), -1) << "whole lines only";
    EXPECT_EQ(FindLineBackward("", "X", 0), -1);
    EXPECT_EQ(FindLineBackward("X", "X", 0), 0);
    EXPECT_EQ(FindLineBackward(t, "AA", 999), 8);
}

TEST(TraceCommands, CopyTextAndMenuAndMarks) {
    EXPECT_EQ(ComposeCopyText(false, "T", "B"), "T");
    EXPECT_EQ(ComposeCopyText(true, "T", "B"), "//顶面程序\r\n\r\nT\r\n//底面面程序\r\n\r\nB");

    CDeviceInfo d;
    tf::Load(d, tf::TwoSquares());
    struct Row {
        const char* name;
        bool view;
        int sim;
        uint8_t state;
        int detached;
        bool readBack;
        TraceMenuState expect;
    } rows[] = {
        {"idle with program", false, 0, 0, 0, false, {true, false, false}},
        {"view simulates", true, 1, 1, 0, false, {false, true, false}},
        {"device simulates", false, 1, 1, 0, false, {false, true, false}},
        {"running, detached", false, 0, 1, 1, false, {false, false, true}},
        {"running, detached, read-back queued", false, 0, 1, 1, true, {false, false, false}},
        {"running, attached", false, 0, 1, 0, false, {false, false, false}},
    };
    for (const Row& r : rows) {
        d.m_bSimulating = r.sim;
        d.m_nRunState = r.state;
        d.m_bTraceDetached = r.detached;
        const TraceMenuState m = TraceMenuEnables(r.view, d, r.readBack);
        EXPECT_EQ(m.start, r.expect.start) << r.name;
        EXPECT_EQ(m.cancel, r.expect.cancel) << r.name;
        EXPECT_EQ(m.refresh, r.expect.refresh) << r.name;
    }
    EXPECT_FALSE(ClearThreadingMarks(d.m_taskTop));
    d.m_taskTop.m_arrElements[3].sourceId = -10;
    EXPECT_TRUE(ClearThreadingMarks(d.m_taskTop));
    EXPECT_EQ(d.m_taskTop.m_arrElements[3].sourceId, 0);
}

// ---- stepping --------------------------------------------------------------------------------

struct Sim {
    CDeviceInfo d;
    TraceRunState run;
    Clock clock;
    explicit Sim(const std::vector<PathElement>& v, int start = 1) {
        tf::Load(d, v);
        d.m_nRunStartSegment = start;
        d.m_bSimulating = 1;
        d.m_nRunState = 1;
        d.m_nCurrentElement = SimulationStartElement(d);
        d.m_dElementStep = 3.0;
        d.m_dElementDistance = 0.0;
    }
    TraceStepResult Tick(bool draw = true) {
        if (d.m_nRunState != 17) d.m_dElementDistance += d.m_dElementStep;
        return StepTrace(d, -1, run, clock, draw);
    }
};

TEST(TraceStepping, ForwardSimulationPausesBeforeTheJumpAndFinishes) {
    Sim s(tf::TwoSquares());
    // 4 x 10 mm to the jump: pause at the end of element 3 on the 14th tick.
    int ticks = 0;
    TraceStepResult r;
    do {
        r = s.Tick();
        ++ticks;
    } while (!r.paused && !r.finished && ticks < 100);
    EXPECT_TRUE(r.paused);
    EXPECT_EQ(ticks, 14);
    EXPECT_EQ(s.d.m_nCurrentElement, 4);
    EXPECT_EQ(s.d.m_nPosX, 0);
    EXPECT_EQ(s.d.m_nPosY, 0);
    EXPECT_DOUBLE_EQ(s.d.m_dCutDone, 40.0);
    EXPECT_EQ(r.markerElement, 3);
    // Paused: the tile adds no distance; the trace stands still.
    s.d.m_nRunState = 17;
    r = s.Tick();
    EXPECT_FALSE(r.piece);
    EXPECT_EQ(s.d.m_nCurrentElement, 4);
    // Resumed: on through the jump to the end.
    s.d.m_nRunState = 1;
    ticks = 0;
    do {
        r = s.Tick();
        ++ticks;
    } while (!r.finished && ticks < 100);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.remainingCount.value_or(-1), 0);
    EXPECT_EQ(s.d.m_nPosX, 20000);  // the end of the last element
    EXPECT_NEAR(s.d.m_dCutDone, 100.0, 1e-9);
    EXPECT_EQ(s.clock.armed.front(), (std::pair<int, uint32_t>{14, 30000}));
}

TEST(TraceStepping, PieceInProgressAndPercent) {
    Sim s(tf::TwoSquares());
    TraceStepResult r = s.Tick();
    ASSERT_TRUE(r.piece);
    EXPECT_EQ(r.doneFrom, -1);
    EXPECT_NEAR(r.topPiece.end.x, 3.0, 1e-12);
    EXPECT_EQ(r.topPiece.start, (Point3{0, 0, 0}));
    EXPECT_EQ(s.d.m_nPosX, 3000);
    // 100 mm all told, 80 mm of it cutting: 3 mm is 3 %, 6 mm 7 %.
    EXPECT_DOUBLE_EQ(s.run.totalLength, 100.0);
    EXPECT_DOUBLE_EQ(s.run.cuttingLength, 80.0);
    EXPECT_EQ(r.percent, 3);
    EXPECT_TRUE(r.percentChanged);
    r = s.Tick();
    EXPECT_EQ(r.percent, 7);
    // A new run range gives new totals.
    s.d.m_nRunStartSegment = 6;
    r = s.Tick();
    EXPECT_DOUBLE_EQ(s.run.cuttingLength, 40.0);
    // A program whose reference profile has no cutting length shows no percent.
    Sim z({tf::Line({0, 0, 0}, {10, 0, 0}, kSegJump), tf::Line({10, 0, 0}, {20, 0, 0}, kSegJump)});
    z.d.m_taskTop.m_arrElements[0].segmentKind = kSegContour;
    z.d.m_taskTop.m_arrElements[0].length = 0.0;
    z.d.m_taskBottom = z.d.m_taskTop;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(z.Tick().percent, -1);
}

TEST(TraceStepping, ReverseRunsWithoutPausesDownToTheEndSegment) {
    Sim s(tf::TwoSquares());
    s.d.m_bRunReverse = 1;
    s.d.m_nRunStartSegment = 9;
    s.d.m_nRunEndSegment = 2;
    s.d.m_nCurrentElement = 8;
    TraceStepResult r;
    int ticks = 0;
    do {
        r = s.Tick();
        EXPECT_FALSE(r.paused);
        ++ticks;
    } while (!r.finished && ticks < 100);
    EXPECT_TRUE(r.finished);
    // Elements 8 down to 1 with the jump: 90 mm at 3 mm a tick.
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(s.d.m_nPosX, 10000);  // start of element 1
    EXPECT_EQ(s.d.m_nPosY, 0);
}

// The trace drawn step by step keeps a jump a jump, as the whole picture
// draws it: the piece the wire has run of a jump (the HF off) is thin and
// dashed in the cut colour, never a solid cut line; the cut before it stays
// solid.
TEST(TraceStepping, WireOnAJumpDrawsItDashed) {
    Sim s(tf::TwoSquares());
    SetView(s.d.m_taskTop);
    SetView(s.d.m_taskBottom);
    TraceStepResult r;
    int ticks = 0;
    do {
        r = s.Tick();
    } while (!r.paused && ++ticks < 100);
    ASSERT_TRUE(r.paused);
    ASSERT_EQ(s.d.m_nCurrentElement, 4);
    s.d.m_nRunState = 1;
    struct Drawn {
        bool dashedCut = false, solidCut = false;
    };
    auto draw = [&](const TraceStepResult& step) {
        RecordingPainter rec({0, 0, 2000, 1000});
        DrawTraceStep(rec, s.d, step);
        Drawn d;
        for (const auto& seg : rec.segments) {
            if (seg.colour != trace_pens::kTopCut && seg.colour != trace_pens::kBottomCut) continue;
            if (seg.style == PenStyle::Dash && seg.width == 1) d.dashedCut = true;
            if (seg.style == PenStyle::Solid) d.solidCut = true;
        }
        return d;
    };
    r = s.Tick();
    ASSERT_TRUE(r.piece);
    ASSERT_EQ(s.d.m_nCurrentElement, 4);
    const Drawn onJump = draw(r);
    EXPECT_TRUE(onJump.dashedCut);
    EXPECT_FALSE(onJump.solidCut);
    // Past the jump the next square's cut is solid again.
    do {
        r = s.Tick();
    } while (s.d.m_nCurrentElement < 6 && ++ticks < 200);
    r = s.Tick();
    ASSERT_TRUE(r.piece);
    const Drawn onCut = draw(r);
    EXPECT_TRUE(onCut.solidCut);
}

TEST(TraceStepping, ShownAndBackgroundDevicesCompleteAlike) {
    // Element lengths that the step reaches exactly: 3, 3, 6.
    std::vector<PathElement> v = {tf::Line({0, 0, 0}, {3, 0, 0}), tf::Line({3, 0, 0}, {6, 0, 0}),
                                  tf::Line({6, 0, 0}, {12, 0, 0}), tf::Line({12, 0, 0}, {20, 0, 0})};
    Sim a(v), b(v);
    for (int i = 0; i < 3; ++i) {
        a.Tick(true);
        b.Tick(false);
        EXPECT_EQ(a.d.m_nCurrentElement, b.d.m_nCurrentElement) << i;
        EXPECT_DOUBLE_EQ(a.d.m_dCutDone, b.d.m_dCutDone) << i;
    }
    EXPECT_EQ(a.d.m_nCurrentElement, 2);
}

TEST(TraceStepping, RunningMachineFollowsReportsAndIgnoresOutsideOnes) {
    CDeviceInfo d;
    tf::Load(d, tf::TwoSquares());
    d.m_nRunState = 1;
    d.m_nCurrentElement = 0;
    d.m_dElementDistance = 0.0;
    TraceRunState run;
    Clock clock;
    TraceStepResult r = StepTrace(d, 2, run, clock, true);
    EXPECT_EQ(r.doneFrom, 0);
    EXPECT_EQ(r.doneTo, 1);
    EXPECT_TRUE(r.locate);
    EXPECT_EQ(d.m_nCurrentElement, 2);
    EXPECT_DOUBLE_EQ(d.m_dCutDone, 20.0);
    for (int bad : {-5, 10, 1 << 30}) {
        r = StepTrace(d, bad, run, clock, true);
        EXPECT_EQ(r.doneFrom, -1) << bad;
        EXPECT_EQ(d.m_nCurrentElement, 2) << bad;
        EXPECT_DOUBLE_EQ(d.m_dCutDone, 20.0) << bad;
    }
    // Over the jump: its length counts as jump length.
    r = StepTrace(d, 6, run, clock, true);
    EXPECT_DOUBLE_EQ(d.m_dJumpDone, 20.0);
    EXPECT_DOUBLE_EQ(d.m_dCutDone, 50.0);
}

// A running machine that passes a process-parameter record now cuts with its
// values: a mode-4 controller keeps the whole record, the others the six
// bytes they report. Records not yet passed change nothing.
TEST(TraceStepping, RunningMachineTakesTheProcessRecordsItPasses) {
    auto Record = [](uint8_t seed) {
        PathElement p = tf::Params();
        for (size_t at = 56; at < 90; ++at) p.Bytes()[at] = static_cast<uint8_t>(seed + at);
        return p;
    };
    const PathElement first = Record(1), second = Record(101);
    const std::vector<PathElement> v = {first, tf::Line({0, 0, 0}, {10, 0, 0}), tf::Line({10, 0, 0}, {20, 0, 0}),
                                        second, tf::Line({20, 0, 0}, {30, 0, 0})};
    const size_t six[] = {58, 59, 60, 61, 73, 76};
    struct Case {
        uint8_t mode;
        bool reverse, draw;
    };
    for (const Case k : {Case{kTransferControllerB, false, true}, Case{kTransferControllerB, false, false},
                         Case{kTransferAnswerBack, false, true}, Case{kTransferSerialDnc, false, false},
                         Case{kTransferControllerB, true, true}, Case{kTransferControllerA, true, false}}) {
        SCOPED_TRACE(testing::Message() << int(k.mode) << (k.reverse ? " reverse" : " forward")
                                        << (k.draw ? " shown" : " background"));
        CDeviceInfo d;
        tf::Load(d, v);
        d.m_nRunState = 1;
        d.m_nTransferMode = k.mode;
        d.m_bRunReverse = k.reverse ? 1 : 0;
        d.m_nRunEndSegment = 1;
        d.m_nCurrentElement = k.reverse ? 4 : 0;
        const PathElement before = d.m_curProcessParams;
        TraceRunState run;
        Clock clock;
        // Forward the first record is passed on the way to element 2 and the
        // second is still ahead; backward only the second is passed.
        StepTrace(d, 2, run, clock, k.draw);
        const PathElement& passed = k.reverse ? second : first;
        const bool whole = k.mode == kTransferControllerB;
        for (size_t at = 0; at < sizeof(PathElement); ++at) {
            const bool taken = whole || std::find(std::begin(six), std::end(six), at) != std::end(six);
            EXPECT_EQ(d.m_curProcessParams.Bytes()[at], taken ? passed.Bytes()[at] : before.Bytes()[at]) << at;
        }
        if (k.reverse) continue;
        // Reports that go nowhere leave the parameters alone; passing the
        // second record replaces the first.
        StepTrace(d, 2, run, clock, k.draw);
        EXPECT_EQ(d.m_curProcessParams.Bytes()[58], first.Bytes()[58]);
        StepTrace(d, 5, run, clock, k.draw);
        for (const size_t at : six) EXPECT_EQ(d.m_curProcessParams.Bytes()[at], second.Bytes()[at]) << at;
        EXPECT_EQ(d.m_curProcessParams.Bytes()[68], whole ? second.Bytes()[68] : before.Bytes()[68]);
    }
}

TEST(TraceStepping, StartSegmentAndZeroLengthElements) {
    std::vector<PathElement> v = tf::TwoSquares();
    Sim s(v, 5);
    EXPECT_EQ(s.d.m_nCurrentElement, 4);
    // Zero-length elements are completed at once, without dividing by zero.
    v[1].length = 0.0;
    v[1].end = v[1].start;
    Sim z(v);
    z.d.m_dElementStep = 10.0;
    TraceStepResult r = z.Tick();
    EXPECT_EQ(z.d.m_nCurrentElement, 2);
    EXPECT_TRUE(std::isfinite(r.topPiece.end.x));
}

// ---- axis widget -----------------------------------------------------------------------------

TEST(AxisTriad, MatrixEndsAndViews) {
    const ViewAngles front{};
    const auto ends = TriadAxisEnds(TriadMatrix(front));
    EXPECT_EQ(ends[0], (Vec3{24, 0, 0}));
    EXPECT_EQ(ends[2], (Vec3{0, 0, 24}));
    ViewAngles a;
    ASSERT_TRUE(TriadViewAngles(32809, a));
    EXPECT_EQ(a.x, -1.0471975511965976);
    EXPECT_EQ(a.x, -std::numbers::pi / 3);
    EXPECT_EQ(a.z, -std::numbers::pi / 4);
    ASSERT_TRUE(TriadViewAngles(32832, a));
    EXPECT_EQ(a.x, 4.71238898038469);
    EXPECT_FALSE(TriadViewAngles(1, a));
    EXPECT_EQ(TriadCheckedRow({-std::numbers::pi / 3, 0, -std::numbers::pi / 4}), 0);
    EXPECT_EQ(TriadCheckedRow({0.1, 0, 0}), -1);
    EXPECT_EQ(TriadCheckedRow({}), 1);
    int separators = 0;
    for (const TriadView& v : TriadViews()) separators += v.separatorAfter;
    EXPECT_EQ(separators, 8);
    EXPECT_EQ(TriadDoubleClickCommand({0.2, 0, 0}), kTriadIsometricView);
    EXPECT_EQ(TriadDoubleClickCommand({-std::numbers::pi / 3, 0, -std::numbers::pi / 4}), kTriadFrontView);
}

TEST(AxisTriad, DragDecisionAndTurn) {
    const auto front = TriadAxisEnds(TriadMatrix({}));
    TriadDrag drag;
    // Horizontal drag from the front view turns about Y, vertical about X;
    // Z shows as a point and is never chosen.
    DecideTriadDrag(front, 10, 0, drag);
    EXPECT_EQ(drag.axis, 1);
    EXPECT_EQ(drag.dragAngle[2], 0.0);
    DecideTriadDrag(front, 0, -8, drag);
    EXPECT_EQ(drag.axis, 0);
    // 20 pixels along the drag turn by exactly 1 radian.
    ViewAngles a{};
    DecideTriadDrag(front, 10, 0, drag);
    ApplyTriadMove(drag, 20, 0, a);
    EXPECT_DOUBLE_EQ(std::abs(a.y), 1.0);
    // Wrapping once past a full turn.
    ViewAngles w{0, 2 * kPi - 0.04, 0};
    drag.dragAngle[1] = 1.0;
    ApplyTriadMove(drag, 1, 0, w);
    EXPECT_NEAR(w.y, 0.01, 1e-12);
    ViewAngles n{0, -2 * kPi + 0.04, 0};
    ApplyTriadMove(drag, -1, 0, n);
    EXPECT_NEAR(n.y, -0.01, 1e-12);
    // A diagonal drag exactly between two axes decides for none.
    DecideTriadDrag(front, 10, 10, drag);
    EXPECT_EQ(drag.axis, -1);
}

}  // namespace
}  // namespace sparvik
