#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_engine.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using namespace test;

class Host : public TrackEngineHost {
public:
    void ShowMessage(const std::string& title, const std::string& text, Icon icon) override {
        messages.push_back(title + "|" + text);
        icons.push_back(icon);
    }
    std::vector<std::string> messages;
    std::vector<Icon> icons;
};

// One picked closed contour with its cut-in point on the joint before
// element 0, the threading point off it.
struct Gen {
    TrackEngine engine;
    Host host;
    CEntityData target;
    GenerateRequest rq;

    Gen(const Contour& c, bool closed, Point3 thread, Point3 cutIn) {
        engine.SetHost(&host);
        engine.m_drawing.m_arrElements = c;
        for (auto& e : engine.m_drawing.m_arrElements) e.sourceId = -2;
        for (int i = 0; i < static_cast<int>(c.size()); ++i) engine.m_pickList.push_back(i);
        engine.m_contourClosed = closed;
        engine.m_cutInElement = closed ? static_cast<int>(c.size()) - 1 : 0;
        engine.m_startElement = 0;
        engine.m_cutInChainPos = engine.m_cutInPos = 0;
        engine.m_pickPoint = cutIn;
        engine.m_pickPoint2 = thread;
        engine.m_reverseOption = closed ? engine.SelectionIsCounterClockwise(engine.m_pickList) : 0;
        engine.m_params.wireDia = 0.2f;
        engine.m_params.cutCount = 1;
        rq.stepCutInElement = 0;
        rq.leadTemplate = Line(thread.x, thread.y, cutIn.x, cutIn.y);
        rq.sideFromThreadPoint = true;
    }
    bool Run() { return engine.GenerateTrack(target, rq); }
    const std::vector<PathElement>& Out() const { return target.m_arrElements; }
    // Kinds in order: "R" step record, "T" taper record, then segment kinds.
    std::string Layout() const {
        std::string s;
        for (const PathElement& e : Out()) {
            if (!s.empty()) s += ' ';
            if (e.kind == kKindParameters)
                s += "R" + std::to_string(e.Bytes()[60]);
            else if (e.kind == kKindTaper)
                s += "T";
            else
                s += std::to_string(e.segmentKind);
        }
        return s;
    }
};

Contour Square() { return Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}); }

std::string Gaps(const std::vector<PathElement>& out) {
    std::string faults;
    const PathElement* prev = nullptr;
    for (size_t i = 0; i < out.size(); ++i) {
        const PathElement& e = out[i];
        if (!e.IsMotion()) continue;
        if (!std::isfinite(e.start.x) || !std::isfinite(e.end.y)) faults += "NaN at " + std::to_string(i) + "\n";
        if (prev && e.kind != kKindCircle && std::hypot(prev->end.x - e.start.x, prev->end.y - e.start.y) > 2e-3)
            faults += "gap before " + std::to_string(i) + "\n";
        prev = &e;
    }
    return faults;
}

TEST(CutOffset, WireAllowanceGapAndAdjustment) {
    TrackEngine e;
    e.m_params.wireDia = 0.18f;
    e.m_params.sizeAdjust = 0.01f;
    e.m_params.stepBytes[0][0] = 20;
    e.m_params.stepBytes[0][3] = 15;
    e.m_reverseOption = 1;
    e.m_contourClosed = true;
    EXPECT_NEAR(e.CutOffset(0, 0, false), 0.135, 1e-6);  // outside
    EXPECT_NEAR(e.CutOffset(0, 1, false), 0.115, 1e-6);  // inside cut of a closed contour
    EXPECT_NEAR(e.CutOffset(0, 0, true), 0.115, 1e-6);
    EXPECT_NEAR(e.CutOffset(0, 1, true), 0.095, 1e-6);
    e.m_contourClosed = false;
    EXPECT_NEAR(e.CutOffset(0, 1, false), 0.135, 1e-6);
    // A negative allowance and the one-cut step past the seven cuts.
    e.m_params.stepBytes[7][0] = static_cast<uint8_t>(-10);
    EXPECT_NEAR(e.CutOffset(7, 0, false), 0.09 - 0.01 + 0.01, 1e-6);
    EXPECT_NEAR(e.CutOffset(99, 0, false), e.CutOffset(7, 0, false), 0.0);
}

TEST(GenerateTrack, NoOffsetBuildsOneCutWithItsStepRecord) {
    Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
    g.engine.m_params.cutCount = 3;
    g.engine.m_params.noOffset = 1;
    g.engine.m_trackA.SetOffset(1.0f);
    ASSERT_TRUE(g.Run());
    EXPECT_EQ(g.Layout(), "R0 1 0 0 0 0 12 R0 4");
    EXPECT_EQ(g.engine.m_trackA.Offset(), 0.0f);
    for (const PathElement& e : g.Out())
        if (e.segmentKind == kSegContour && e.IsMotion()) {
            const double d = std::min({std::fabs(e.start.y), std::fabs(e.start.x), std::fabs(e.start.y - 10),
                                       std::fabs(e.start.x - 10)});
            EXPECT_LT(d, 1e-9);
        }
    EXPECT_EQ(Gaps(g.Out()), "");
}

TEST(GenerateTrack, ThreeCutsOutsideEachWithRecordAndLead) {
    Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
    g.engine.m_params.cutCount = 3;
    for (int c = 0; c < 3; ++c) g.engine.m_params.stepBytes[static_cast<size_t>(c)][3] = static_cast<uint8_t>(10 * (c + 1));
    ASSERT_TRUE(g.Run());
    EXPECT_FALSE(g.engine.m_offsetSideLeft);  // right of a counter-clockwise travel: outside
    EXPECT_EQ(g.Layout(), "R0 1 0 0 0 0 R1 9 0 0 0 0 R2 9 0 0 0 0 12 R0 4");
    // Every cut's lead carries its cut index and signed offset; the step
    // record its process step marked at byte 81.
    int cut = 0;
    for (const PathElement& e : g.Out()) {
        if (e.kind == kKindParameters && e.Bytes()[60] == cut) {
            EXPECT_EQ(e.Bytes()[81], 0xA5);
            EXPECT_EQ(e.Bytes()[59], 3);
        }
        if (e.kind == kKindLine && (e.segmentKind == kSegLeadIn || e.segmentKind == kSegLeaveEdge)) {
            auto a = FindTrackAttribute(e);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->cutIndex, cut);
            EXPECT_NEAR(a->offset, -(0.1 + 0.01 * (cut + 1)), 1e-6);
            EXPECT_EQ(a->closed, 0x01);
            ++cut;
        }
    }
    EXPECT_EQ(cut, 3);
    EXPECT_NEAR(g.engine.m_trackA.Offset(), 0.11f, 1e-6);
    EXPECT_EQ(g.engine.m_trackA.MultiCut(), 1);
    // The lead-in starts at the threading point and ends at the first
    // contour element's start, |o| off the cut-in corner's lines.
    const PathElement& lead = g.Out()[1];
    EXPECT_NEAR(lead.start.x, -5, 1e-9);
    EXPECT_NEAR(lead.end.x, -0.11, 1e-6);
    EXPECT_NEAR(lead.end.y, -0.11, 1e-6);
    EXPECT_EQ(Gaps(g.Out()), "");
}

struct TabCase {
    const char* name;
    int cuts;
    int tabOneCut;
    const char* layout;
};

TEST(GenerateTrack, TabPhaseLayouts) {
    const TabCase cases[] = {
        // Cut 0 to the tab end, cut 1 back; then the tab cuts, each with
        // its record and a lead; the lead-out's head before the record.
        {"two cuts, tab cut twice", 2, 0, "R0 1 0 0 0 0 R1 9 0 0 0 0 R0 9 0 R1 9 0 12 R0 4"},
        // One tab cut, run back over the tab; no head split on an outside
        // cut with the tab in one cut.
        {"two cuts, tab in one cut: back over it", 2, 1, "R0 1 0 0 0 0 R1 9 0 0 0 0 R0 0 0 R0 4"},
        {"three cuts, tab cut three times", 3, 0,
         "R0 1 0 0 0 0 R1 9 0 0 0 0 R2 9 0 0 0 0 R0 9 0 R1 9 0 R2 9 0 12 R0 4"},
    };
    for (const TabCase& c : cases) {
        Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
        g.engine.m_params.cutCount = static_cast<uint8_t>(c.cuts);
        g.engine.m_params.leaveTab = 1;
        g.engine.m_params.tabWidth = 3.0f;
        g.engine.m_params.tabOneCut = c.tabOneCut;
        g.engine.m_params.stepBytes[kOneCutStep][5] = 77;
        ASSERT_TRUE(g.Run()) << c.name;
        EXPECT_EQ(g.Layout(), c.layout) << c.name;
        EXPECT_EQ(g.engine.m_tabEndChainPos, 3) << c.name;
        EXPECT_NEAR(g.engine.m_gen.tabPiece.length, 3.0, 1e-9) << c.name;
        EXPECT_EQ(Gaps(g.Out()), "") << c.name;
        // The tab cut's record: the one-cut step and a cut count of 1 when
        // the tab is cut in one cut.
        const auto& out = g.Out();
        size_t tabRecord = 0;
        for (size_t i = 0, records = 0; i < out.size(); ++i)
            if (out[i].kind == kKindParameters && ++records == static_cast<size_t>(c.cuts) + 1) tabRecord = i;
        ASSERT_GT(tabRecord, 0u) << c.name;
        const auto attr = TrackAttributeRecord::ReadAt(out[tabRecord], 88);
        EXPECT_EQ(attr.tag, kTrackAttributeTag);
        EXPECT_EQ(attr.cutCount, c.tabOneCut ? 1 : c.cuts) << c.name;
        EXPECT_EQ(out[tabRecord].Bytes()[72 + 5] == 77, c.tabOneCut != 0) << c.name;
        // Cut 1 runs back with the side flag inverted.
        EXPECT_EQ(out[8].sideBits & 3, 2) << c.name;
    }
}

// The tab cut in one cut sits at the first cut's offset without allowance,
// a little off the last cut: a 0.065 mm stub heads out along the tab cut's
// line before its step record, and the lead closes the rest.
TEST(GenerateTrack, StubBeforeTheOneCutTabLead) {
    for (int pauseBeforeTab : {0, 1}) {
        Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
        auto& P = g.engine.m_params;
        P.cutCount = 3;
        P.leaveTab = 1;
        P.tabWidth = 3.0f;
        P.tabOneCut = 1;
        P.pauseBeforeTab = pauseBeforeTab;
        for (int c = 0; c < kStepRecords; ++c) P.stepBytes[static_cast<size_t>(c)][3] = static_cast<uint8_t>(40 - 10 * (c % 4));
        ASSERT_TRUE(g.Run());
        const std::string layout = g.Layout();
        ASSERT_GE(layout.size(), 13u);
        EXPECT_EQ(layout.substr(layout.size() - 13), "9 R0 9 0 R0 4");
        const auto& out = g.Out();
        const PathElement& stub = out[out.size() - 6];
        const PathElement& lead = out[out.size() - 4];
        const PathElement& tab = out[out.size() - 3];
        EXPECT_EQ(stub.sideBits, pauseBeforeTab ? 4 : 5);
        EXPECT_LE(stub.length, 0.065 + 1e-12);
        EXPECT_NEAR(stub.start.x, -0.12, 1e-6);   // where the last cut ended
        EXPECT_NEAR(stub.end.x, tab.start.x, 1e-9);  // on the tab cut's line
        EXPECT_NEAR(lead.start.y, stub.end.y, 1e-12);
        EXPECT_NEAR(lead.end.y, tab.start.y, 1e-12);
        EXPECT_NEAR(tab.start.x, -0.14, 1e-6);    // the first cut's offset without allowance
        EXPECT_EQ(Gaps(out), "");
    }
}

// Two cuts and the tab in one cut: the tab cut runs from the cut-in
// point back to the tab's far end, where it closes the contour. The
// overcut runs on from there along the last main cut, and the run back
// over the tab takes the overcut back with it to the cut-in point.
TEST(GenerateTrack, OvercutAfterABackwardsTabCutStartsWhereTheTabCutEnds) {
    Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
    auto& P = g.engine.m_params;
    P.cutCount = 2;
    P.leaveTab = 1;
    P.tabWidth = 3.0f;
    P.tabOneCut = 1;
    P.overcut = 0.2f;
    ASSERT_TRUE(g.Run());
    const auto& out = g.Out();
    EXPECT_EQ(Gaps(out), "");
    const std::string layout = g.Layout();
    ASSERT_GE(layout.size(), 15u);
    EXPECT_EQ(layout.substr(layout.size() - 15), "R0 0 0 0 0 R0 4") << layout;
    // tab cut, overcut, back over the overcut, back over the tab, record,
    // lead-out.
    const size_t n = out.size();
    ASSERT_GE(n, 6u);
    const PathElement& tab = out[n - 6];
    const PathElement& over = out[n - 5];
    const PathElement& overBack = out[n - 4];
    const PathElement& tabBack = out[n - 3];
    EXPECT_EQ((over.sideBits >> 3) & 7, 5);
    EXPECT_NEAR(over.length, 0.2, 1e-6);
    EXPECT_EQ(over.start, tab.end);
    // Along the last main cut, which left the tab end the same way.
    const PathElement* lastCutFirst = nullptr;
    for (size_t i = 0; i + 6 < n; ++i)
        if (out[i].IsMotion() && out[i].start == tab.end && out[i].segmentKind == kSegContour) lastCutFirst = &out[i];
    ASSERT_NE(lastCutFirst, nullptr);
    const double cross = (over.end.x - over.start.x) * (lastCutFirst->end.y - lastCutFirst->start.y) -
                         (over.end.y - over.start.y) * (lastCutFirst->end.x - lastCutFirst->start.x);
    EXPECT_NEAR(cross, 0.0, 1e-9);
    EXPECT_EQ(overBack.end, tab.end);
    EXPECT_EQ(tabBack.end, tab.start);
    EXPECT_EQ(out.back().start, tab.start);
}

TEST(GenerateTrack, InsideCutWithTabCutsTheTabInTheFirstCut) {
    // Threading point inside: an inside cut; the tab is two pieces of cut 0.
    Gen g(Square(), true, {5, 5, 0}, {0, 0, 0});
    g.engine.m_params.cutCount = 2;
    g.engine.m_params.leaveTab = 1;
    g.engine.m_params.tabWidth = 3.0f;
    ASSERT_TRUE(g.Run());
    EXPECT_TRUE(g.engine.m_offsetSideLeft);
    EXPECT_EQ(g.engine.m_tabRemainderMode, 0);
    // Cut 0 in two pieces (the tab piece marked as part), cut 1 whole.
    int leads9 = 0;
    for (const PathElement& e : g.Out()) leads9 += e.kind == kKindLine && e.segmentKind == kSegLeaveEdge;
    EXPECT_EQ(leads9, 1);
    EXPECT_EQ(Gaps(g.Out()), "");
}

TEST(GenerateTrack, HoleRadiusCodes) {
    struct Case {
        Contour c;
        int code;
    } cases[] = {
        {{Circle(0, 0, 10)}, 100},
        {Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), 12},
        {Square(), 63},
        {Polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}}), 255},
    };
    for (const Case& k : cases) {
        Point3 cutIn = k.c.front().start;
        Gen g(k.c, true, {cutIn.x - 3, cutIn.y - 3, 0}, cutIn);
        if (k.c.size() == 1) g.engine.m_cutInElement = g.engine.m_startElement = 0;
        ASSERT_TRUE(g.Run());
        EXPECT_EQ(g.engine.m_gen.holeRadiusCode, k.code);
    }
}

TEST(PlaceBridge, TabEndingOnAnElementEndIsRefusedWithStringFiftySeven) {
    const struct {
        float width;
        bool refused;
        double split;
    } cases[] = {{10.0f, true, 0}, {9.996f, true, 0}, {9.99f, false, 0.01}};
    for (const auto& c : cases) {
        Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
        g.engine.m_params.leaveTab = 1;
        g.engine.m_params.tabWidth = c.width;
        int p, q, a, b;
        const int r = g.engine.PlaceBridge(g.rq, p, q, a, b);
        if (c.refused) {
            EXPECT_EQ(r, 0);
            ASSERT_EQ(g.host.messages.size(), 1u);
            EXPECT_EQ(g.host.messages[0],
                      Cp936(u8"提示") + "|" +
                          Cp936(u8"预留台边（留边）的宽度值不允许和线段长度重合，请修改预留台边宽度值。"));
            EXPECT_EQ(g.host.icons[0], TrackEngineHost::Icon::Information);
            EXPECT_FALSE(g.Run());
            EXPECT_TRUE(g.Out().empty());
        } else {
            EXPECT_NE(r, 0);
            EXPECT_NEAR(g.engine.m_gen.tabSplitDistance, c.split, 1e-5);
            EXPECT_TRUE(g.host.messages.empty());
        }
    }
}

TEST(PlaceBridge, CircleSplitAndSilentRefusals) {
    const double R = 20 / (2 * kPi);
    {
        Gen g({Circle(0, 0, R)}, true, {0, 0, 0}, {R, 0, 0});
        g.engine.m_cutInElement = g.engine.m_startElement = 0;
        g.engine.m_params.leaveTab = 1;
        g.engine.m_params.tabWidth = 2.0f;
        int p, q, a, b;
        ASSERT_NE(g.engine.PlaceBridge(g.rq, p, q, a, b), 0);
        EXPECT_NEAR(g.engine.m_gen.tabEndPiece.length, 18, 1e-6);
        EXPECT_NEAR(g.engine.m_gen.tabPiece.length, 2, 1e-6);
        EXPECT_GT(g.engine.m_gen.tabEndPiece.sweep, 0);
        EXPECT_GT(g.engine.m_gen.tabPiece.sweep, 0);
    }
    for (float w : {20.0f, 19.9995f}) {
        Gen g({Circle(0, 0, R)}, true, {0, 0, 0}, {R, 0, 0});
        g.engine.m_cutInElement = g.engine.m_startElement = 0;
        g.engine.m_params.leaveTab = 1;
        g.engine.m_params.tabWidth = w;
        EXPECT_FALSE(g.Run());
        EXPECT_TRUE(g.Out().empty());
        EXPECT_TRUE(g.host.messages.empty());
    }
    // An open contour with an even cut count and the tab in one cut.
    Gen g(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), false, {-5, 0, 0}, {0, 0, 0});
    g.engine.m_pickList.pop_back();
    g.engine.m_params.leaveTab = 1;
    g.engine.m_params.tabWidth = 2.0f;
    g.engine.m_params.cutCount = 2;
    g.engine.m_params.tabOneCut = 1;
    EXPECT_FALSE(g.Run());
    EXPECT_TRUE(g.Out().empty());
    EXPECT_TRUE(g.host.messages.empty());
}

TEST(PlaceBridge, ForcedAndThreadingPointSides) {
    struct Case {
        int offsetSide;
        bool sideFromThread;
        int reverseOption;
        Point3 thread;
        int expected;
    } cases[] = {
        {1, false, 0, {-5, -5, 0}, 1},   // arrows: first arrow keeps the test offset
        {1, true, 0, {-5, -5, 0}, -1},   // forced inner on a clockwise cut: right
        {2, true, 0, {-5, -5, 0}, 1},    // forced outer on a clockwise cut: left
        {1, true, 1, {-5, -5, 0}, 1},    // forced inner, counter-clockwise: left
        {2, true, 1, {-5, -5, 0}, -1},
        {0, true, 1, {-5, -5, 0}, -1},   // automatic: outside of a ccw square is right
        {0, true, 1, {5, 5, 0}, 1},      // automatic: inside
    };
    for (const Case& c : cases) {
        Gen g(Square(), true, c.thread, {0, 0, 0});
        g.engine.m_params.offsetSide = c.offsetSide;
        g.engine.m_reverseOption = c.reverseOption;
        g.rq.sideFromThreadPoint = c.sideFromThread;
        int p, q, a, b;
        EXPECT_EQ(g.engine.PlaceBridge(g.rq, p, q, a, b), c.expected)
            << c.offsetSide << " " << c.sideFromThread << " " << c.reverseOption;
    }
}

TEST(GenerateTrack, ReturnLineTooShortForTheTaperIsRefused) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
        g.engine.m_params.cutMode = 1;
        g.engine.m_params.taperAngle = 5.0f;
        g.engine.m_params.thickness = 40.0f;
        g.engine.m_params.topIsDrawing = 0;
        g.engine.m_params.returnLineOn = 1;
        g.engine.m_params.returnLineLen = 1.0f;
        g.engine.m_reverseOption = 0;
        EXPECT_FALSE(g.Run());
        EXPECT_TRUE(g.Out().empty());
        ASSERT_EQ(g.host.messages.size(), 1u);
        EXPECT_EQ(g.host.messages[0],
                  Cp936(u8"提示") + "|" + Cp936(u8"参数设置错误，当前锥度参数下回复线的长度设置不能小于3.50。"));
        EXPECT_EQ(g.host.icons[0], TrackEngineHost::Icon::Error);
    }
    std::setlocale(LC_ALL, "C");
}

// A chamfer at the cut-in joint that the inward offset swallows: the
// builder reports a tiny element there; nothing more is built and the user
// is told to pick another cut-in point.
TEST(GenerateTrack, TinyElementAtTheCutInGivesStringSixtyTwo) {
    Gen g(Polygon({{0.05, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.05}}), true, {5, 5, 0}, {0.05, 0, 0});
    g.engine.m_params.wireDia = 0.4f;
    EXPECT_FALSE(g.Run());
    ASSERT_EQ(g.host.messages.size(), 1u);
    EXPECT_EQ(g.host.messages.back(),
              Cp936(u8"提示") + "|" +
                  Cp936(u8"切入点或者终点位置有极微小线段或圆弧不能生成轨迹，请选择其它切入点或者处理图纸。"));
    for (const PathElement& e : g.Out()) EXPECT_NE(e.segmentKind, kSegLeadOut);
}

// A contour generated behind earlier ones gets the same corner clearing
// as on its own: the builder indexes its pieces from their own start.
TEST(GenerateTrack, CornerClearingDoesNotDependOnWhatTheTrackHoldsBefore) {
    auto spurs = [](bool behindAnother) {
        Gen g(Star(5, 10, 4), true, {13, 0, 0}, {10, 0, 0});
        g.engine.m_params.cornerClearMode = 1;
        g.engine.m_params.cutCount = 2;
        if (behindAnother)
            for (int i = 0; i < 40; ++i) g.target.m_arrElements.push_back(Line(-30 - i, 0, -31 - i, 0));
        EXPECT_TRUE(g.Run());
        int count = 0;
        for (const PathElement& e : g.Out()) count += e.segmentKind == kSegOutAndBack;
        EXPECT_EQ(Gaps(g.Out()), "");
        return count;
    };
    const int alone = spurs(false);
    EXPECT_GT(alone, 0);
    EXPECT_EQ(spurs(true), alone);
}

TEST(GenerateTrack, JumpOrPauseBetweenContours) {
    struct Case {
        const char* name;
        Point3 previousEnd;
        int jumpAsCut;
        bool jump;
    } cases[] = {
        {"starts where the last ended", {-5, -5, 0}, 0, false},
        {"elsewhere", {-20, 0, 0}, 0, true},
        {"elsewhere, jumps cut", {-20, 0, 0}, 1, true},
    };
    for (const Case& c : cases) {
        Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
        g.engine.m_jumpAsCut = c.jumpAsCut;
        PathElement before = Line(-30, 0, c.previousEnd.x, c.previousEnd.y);
        g.target.m_arrElements.push_back(before);
        g.engine.m_trackA.SetJumpCount(4);
        ASSERT_TRUE(g.Run()) << c.name;
        const auto& out = g.Out();
        if (c.jump) {
            EXPECT_EQ(out[1].kind, kKindLine) << c.name;
            EXPECT_EQ(out[1].segmentKind, c.jumpAsCut ? kSegContour : kSegJump) << c.name;
            EXPECT_EQ(out[1].moveFlags, 1);
            EXPECT_EQ(g.engine.m_trackA.JumpCount(), 5);
            EXPECT_EQ(out[0].segmentKind, kSegContour);
            EXPECT_EQ(g.engine.m_gen.pauseAppended, 0);
            ASSERT_TRUE(FindTrackAttribute(out[1]));
        } else {
            EXPECT_EQ(out[1].kind, kKindParameters) << c.name;
            EXPECT_EQ(out[0].segmentKind, kSegPause) << c.name;
            EXPECT_EQ(g.engine.m_gen.pauseAppended, 1);
            EXPECT_FALSE(g.engine.m_pCurTrack->m_strText.empty());
        }
        EXPECT_EQ(Gaps(out), "") << c.name;
    }
}

TEST(GenerateTrack, LeadOutLengthsAndTheReturnLine) {
    struct Case {
        const char* name;
        int returnOn;
        float returnLen;
        bool leadOut;
        double length;
    } cases[] = {
        {"back to the threading point", 0, 0, true, std::hypot(4.9, 4.9)},
        {"return line under 0.5 mm: none", 1, 0.4f, false, 0},
        {"shortened to the return line", 1, 2.0f, true, 2.0},
    };
    for (const Case& c : cases) {
        Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
        g.engine.m_params.returnLineOn = c.returnOn;
        g.engine.m_params.returnLineLen = c.returnLen;
        ASSERT_TRUE(g.Run()) << c.name;
        const PathElement& last = g.Out().back();
        if (c.leadOut) {
            EXPECT_EQ(last.segmentKind, kSegLeadOut) << c.name;
            EXPECT_NEAR(last.length, c.length, 0.02) << c.name;
        } else {
            EXPECT_NE(last.segmentKind, kSegLeadOut) << c.name;
        }
    }
    // No lead line: the lead-out would be tiny and is dropped.
    Gen g(Square(), true, {0, 0, 0}, {0, 0, 0});
    g.engine.m_params.offsetSide = 2;
    g.engine.m_noLeadLine = 1;
    g.engine.m_params.cutCount = 2;
    ASSERT_TRUE(g.Run());
    for (const PathElement& e : g.Out()) EXPECT_NE(e.segmentKind, kSegLeadIn);
}

TEST(GenerateTrack, ExitPointWithShiftMarksTheLastContourElement) {
    for (bool shift : {false, true}) {
        Gen g(Square(), true, {-5, -5, 0}, {0, 0, 0});
        g.rq.pickState = 6;
        g.rq.exitPoint = {-3, 4, 0};
        g.rq.shiftHeld = shift;
        ASSERT_TRUE(g.Run());
        const auto& out = g.Out();
        EXPECT_NEAR(out.back().end.x, -3, 1e-9);
        EXPECT_EQ(out[out.size() - 2].segmentKind, shift ? kSegPause : kSegContour);
    }
}

TEST(GenerateTrack, TaperReturnLineWithBreakMarksWhenTheLeadIsTooShort) {
    Gen g(Square(), true, {-1, -1, 0}, {0, 0, 0});
    g.engine.m_params.cutMode = 1;
    g.engine.m_params.taperAngle = 3.0f;
    g.engine.m_params.thickness = 40.0f;
    g.engine.m_params.topIsDrawing = 0;
    g.engine.m_trackA.SetTaperTwoProfiles(0);
    g.engine.m_reverseOption = 0;
    ASSERT_TRUE(g.Run());
    EXPECT_EQ(g.engine.m_breakMarks.size(), 2u);
    EXPECT_EQ(g.Out().back().segmentKind, kSegLeadOut);
    EXPECT_NEAR(g.Out().back().length, std::tan(3 * kPi / 180) * 40 + 0.002, 1e-4);
    bool taperRecord = false;
    for (const PathElement& e : g.Out()) taperRecord |= e.kind == kKindTaper;
    EXPECT_TRUE(taperRecord);
}

TEST(AppendStepRecord, SplitsOnlyLeadOutsLongerThanTheHead) {
    struct Case {
        int cuts;
        double length;
        size_t added;
    } cases[] = {{1, 5, 0}, {2, 0.15, 1}, {2, 0.151, 2}};
    for (const Case& c : cases) {
        TrackEngine e;
        e.m_params.cutCount = static_cast<uint8_t>(c.cuts);
        CEntityData t;
        PathElement E = Line(0, 0, c.length, 0);
        E.segmentKind = kSegLeadOut;
        e.AppendStepRecord(E, t);
        ASSERT_EQ(t.m_arrElements.size(), c.added);
        if (c.added == 2) {
            EXPECT_EQ(t.m_arrElements[0].segmentKind, kSegLeadOutHead);
            EXPECT_NEAR(t.m_arrElements[0].length, 0.05, 1e-12);
            EXPECT_EQ(t.m_arrElements[1].kind, kKindParameters);
            EXPECT_NEAR(E.start.x, 0.05, 1e-12);
        }
    }
}

// Random convex and star contours, both senses, random settings: every
// motion element starts where the one before it ends, the lead-in starts
// at the threading point, and every cut's step record carries its index.
TEST(GenerateTrackProperties, ContinuousTracksOverRandomContoursAndSettings) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    int built = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const int sides = 3 + static_cast<int>(u(rng) * 6);
        Contour c = trial % 3 == 0 ? Star(5, 10, 5) : RegularPolygon(sides, 5 + 10 * u(rng), 360 * u(rng));
        if (trial % 2) c = ReverseContour(c);
        const Point3 cutIn = c.front().start;
        const bool outside = u(rng) < 0.6;
        const double ang = std::atan2(cutIn.y, cutIn.x);
        const Point3 thread = outside ? Point3{cutIn.x + 3 * std::cos(ang), cutIn.y + 3 * std::sin(ang), 0}
                                      : Point3{cutIn.x * 0.7, cutIn.y * 0.7, 0};
        Gen g(c, true, thread, cutIn);
        auto& P = g.engine.m_params;
        P.cutCount = static_cast<uint8_t>(1 + static_cast<int>(u(rng) * 7));
        P.leaveTab = u(rng) < 0.4;
        P.tabWidth = static_cast<float>(0.5 + u(rng) * 2);
        P.tabOneCut = u(rng) < 0.5;
        P.pauseBeforeTab = u(rng) < 0.3;
        P.cornerClearMode = u(rng) < 0.3;
        P.overcut = u(rng) < 0.3 ? 0.2f : 0.0f;
        if (!g.Run()) continue;
        ++built;
        const auto& out = g.Out();
        EXPECT_EQ(Gaps(out), "") << trial;
        if (!Gaps(out).empty() && getenv("DUMP")) {
            printf("trial %d cuts %d tab %d w %.3f one %d clear %d over %.2f outside %d\n", trial, P.cutCount, P.leaveTab, P.tabWidth, P.tabOneCut, P.cornerClearMode, P.overcut, outside);
            for (const auto& e : out)
                printf("k%d seg%d side%d (%.3f,%.3f)->(%.3f,%.3f)\n", e.kind, e.segmentKind, e.sideBits, e.start.x, e.start.y, e.end.x, e.end.y);
        }
        int cut = 0;
        for (const PathElement& e : out) {
            if (e.kind == kKindParameters && cut < P.cutCount && e.Bytes()[60] == cut) ++cut;
        }
        EXPECT_GE(cut, 1) << trial;
        for (const PathElement& e : out)
            if (e.IsMotion()) {
                EXPECT_NEAR(e.start.x, thread.x, 1e-9) << trial;
                EXPECT_NEAR(e.start.y, thread.y, 1e-9) << trial;
                break;
            }
    }
    EXPECT_GT(built, 60);
}

TEST(GenerateTrack, ChiplessLoopsShrinkOneInsideTheOther) {
    Contour c = {Circle(0, 0, 3)};
    Gen g(c, true, {0, 0, 0}, {3, 0, 0});
    g.engine.m_cutInElement = g.engine.m_startElement = 0;
    g.engine.m_reverseOption = 1;
    auto& P = g.engine.m_params;
    P.chipless = 1;
    P.chiplessStep = 0.05f;
    P.chiplessLastFeed = 0.05f;
    P.chiplessStartHole = 0.5f;
    P.chiplessMaxHole = 10.0f;
    ASSERT_TRUE(g.Run());
    EXPECT_GT(g.engine.m_gen.chiplessLoops, 5);
    EXPECT_LT(g.engine.m_gen.chiplessLoops, 2000);
    double prev = 0.0;
    for (const PathElement& e : g.Out())
        if (e.IsMotion() && e.kind != kKindLine) {
            EXPECT_GT(e.radius, prev);
            prev = e.radius;
        }
    EXPECT_EQ(Gaps(g.Out()), "");
    // A step of almost nothing adds no loops instead of thousands.
    Gen tiny(c, true, {0, 0, 0}, {3, 0, 0});
    tiny.engine.m_cutInElement = tiny.engine.m_startElement = 0;
    tiny.engine.m_reverseOption = 1;
    tiny.engine.m_params = P;
    tiny.engine.m_params.chiplessStep = 0.199f;
    ASSERT_TRUE(tiny.Run());
    EXPECT_EQ(tiny.engine.m_gen.chiplessLoops, 0);
}

// A damaged drawing (coordinates that are not numbers) whose first cut
// builds no element of its own, cut four times: the jump target and the
// start of the next cut were read one element past the track. They fall
// back to where the wire is, and every element the track got stays finite
// where the drawing gave it finite points.
TEST(GenerateTrack, AFirstCutWithoutElementsOfItsOwnReadsNothingPastTheTrack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto element = [](uint8_t kind, Point3 s, Point3 e, Point3 c, double r, double a, double sweep, double len) {
        PathElement x = ZeroElement();
        x.kind = kind;
        x.start = s;
        x.end = e;
        x.centre = c;
        x.radius = r;
        x.startAngle = a;
        x.sweep = sweep;
        x.length = len;
        return x;
    };
    const std::vector<PathElement> contour = {
        element(kKindLine, {0, 0, 0}, {0, -0.01, 0}, {}, 0, 0, 0, 0.01),
        element(kKindArc, {-10.24, nan, 0}, {0, -0.01, 0}, {5.3494187643013381e-312, -0.01, 0}, 5.3494187643013381e-312,
                3.1415926535897931, 0, 0),
        element(kKindArc, {nan, 6.8461106980081202e-304, 0}, {nan, nan, 0}, {nan, nan, 0}, nan, nan,
                -0.049087385212340517, nan),
        element(kKindLine, {nan, nan, 0}, {nan, nan, 0}, {}, 0, 0, 0, nan),
        element(kKindLine, {nan, nan, 0}, {0, 0, 0}, {}, 0, 0, 0, nan),
    };
    TrackEngine engine;
    engine.m_drawing.m_arrElements = contour;
    for (auto& e : engine.m_drawing.m_arrElements) e.sourceId = -2;
    engine.m_pickList = {0, 1, 2, 3, 4};
    engine.m_contourClosed = true;
    engine.m_reverseOption = 1;
    engine.m_cutInChainPos = engine.m_cutInPos = -85;
    engine.m_cutInElement = 2;
    engine.m_startElement = 1;
    engine.m_pickPoint = {0, 0, 0};
    engine.m_pickPoint2 = {-215.89, 1.71, 0};
    PathElement a = ZeroElement(), b = ZeroElement();
    SplitElementAtPoint(contour[0], 0, engine.m_pickPoint, a, b, true, true, GeomTolerance{});
    engine.m_cutInPieceA = a;
    engine.m_cutInPieceB = b;

    TrackParams& P = engine.m_params;
    P.cutCount = 4;
    P.cornerClearMode = 2;
    P.wireDia = -5.0f;
    P.taperAngle = 15.38f;
    P.thickness = 2.56f;
    P.returnLineLen = 0.2f;
    P.chiplessLastFeed = 0.4f;
    P.chiplessMaxHole = -211.48f;
    P.chiplessStartHole = -210.75f;
    P.tabWidth = 0.01f;
    for (auto& step : P.stepBytes) step.fill(173);

    GenerateRequest rq;
    rq.stepCutInElement = 0;
    rq.leadTemplate = Line(-215.89, 1.71, 0, 0);
    rq.leadElemIndex = -83;
    rq.sideFromThreadPoint = true;
    rq.wantExitPoint = true;
    rq.noExitLine = true;
    rq.shiftHeld = true;
    rq.pickState = 6;
    rq.exitPoint = {-210.75, -210.75, 0};
    CEntityData target;
    target.m_arrElements.push_back(rq.leadTemplate);
    // Exactly as many elements as the track holds before the first cut:
    // a read past them leaves the allocation.
    target.m_arrElements.shrink_to_fit();

    ASSERT_TRUE(engine.GenerateTrack(target, rq));
    // The jump after the first cut goes back to the threading point, and
    // the lead into the next cut starts there.
    const auto& t = target.m_arrElements;
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[1].segmentKind, kSegJump);
    EXPECT_EQ(t[1].end, engine.m_pickPoint2);
    EXPECT_EQ(t[3].segmentKind, kSegLeadIn);
    EXPECT_EQ(t[3].start, engine.m_pickPoint2);
    for (size_t i = 0; i < t.size(); ++i) {
        const PathElement& e = t[i];
        if (!e.IsMotion()) continue;
        EXPECT_TRUE(std::isfinite(e.start.x) && std::isfinite(e.start.y) && std::isfinite(e.end.x) &&
                    std::isfinite(e.end.y))
            << "element " << i;
    }
}

}  // namespace
}  // namespace sparvik
