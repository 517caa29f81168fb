// The contour pick of state 1 with its automatic cut-in detection, box
// programming, the track-edit clicks, the jump reorder and the taper second
// face, driven as the canvas widget drives them.
#include <gtest/gtest.h>

#include <cmath>

#include "cam/element_attr.h"
#include "cam/track_attribute.h"
#include "platform/codepage.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;


// 0.1 mm a pixel, world (0, 0) at pixel (100, 500).
struct Fixture : ViewFixture {
    int generated = 0;
    Point3 cutIn{}, thread{};
    CDeviceInfo& dev = system.m_virtualDevice;

    explicit Fixture(std::vector<PathElement> drawing = {}, int sourceId = -2) {
        for (PathElement& e : drawing) e.sourceId = sourceId;
        view.m_drawing.m_arrElements = drawing;
        view.OnDrawingReplaced();
        view.m_drawing.m_dScale = view.m_drawing.m_dScaleY = 0.1;
        view.m_drawing.m_dOffsetX = 100;
        view.m_drawing.m_dOffsetY = 500;
        for (int i = 0; i < 9; ++i) view.m_drawing.m_matView[i] = (i % 4 == 0) ? 1.0 : 0.0;
        // Track generation is not here yet: note what it was asked.
        view.m_services.generateTrack = [this] {
            ++generated;
            cutIn = view.m_engine.m_pickPoint;
            thread = view.m_engine.m_pickPoint2;
            return 0;
        };
        view.m_programming = 1;
        view.SetPickStep(1, 0);
    }
    static IntPoint Px(double x, double y) {
        return {static_cast<int>(std::lround(100 + 10 * x)), static_cast<int>(std::lround(500 - 10 * y))};
    }
    void Click(double x, double y, unsigned flags = 0) {
        view.OnMouseMove({1, 1}, flags);
        view.OnMouseMove(Px(x, y), flags);
        view.OnLButtonDown(Px(x, y), flags);
    }
    std::string Prompt() const { return Cp936ToUtf8(host.prompt); }
    std::string LastMessage() const { return host.messages.empty() ? "" : Cp936ToUtf8(host.messages.back()); }
};

std::vector<PathElement> Rect(double x0, double y0, double x1, double y1) {
    return {Line(x0, y0, x1, y0), Line(x1, y0, x1, y1), Line(x1, y1, x0, y1), Line(x0, y1, x0, y0)};
}

std::vector<PathElement> operator+(std::vector<PathElement> a, const std::vector<PathElement>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool Same(const Point3& p, double x, double y) { return std::fabs(p.x - x) < 1e-6 && std::fabs(p.y - y) < 1e-6; }

// ---- contour pick -----------------------------------------------------------------

TEST(ContourPick, ClosedPolylineCircleAndChainEnds) {
    {
        std::vector<PathElement> poly;
        for (int k = 0; k < 20; ++k) {
            const double a = k * 2 * kPi / 20, b = (k + 1) * 2 * kPi / 20;
            poly.push_back(Line(50 * std::cos(a), 50 * std::sin(a), 50 * std::cos(b), 50 * std::sin(b)));
        }
        Fixture f(poly);
        const PathElement& e = poly[3];
        // A quarter of the way along: away from its ends and middle, no snap.
        f.Click(e.start.x + (e.end.x - e.start.x) / 4, e.start.y + (e.end.y - e.start.y) / 4);
        EXPECT_EQ(f.view.m_pickList.size(), 20u);
        EXPECT_EQ(f.view.m_pickState, 2);
        EXPECT_EQ(f.Prompt(), "拾取加工切入点或引导线或穿丝起点: ");
        EXPECT_EQ(f.generated, 0);
    }
    {
        Fixture f({Circle(10, 10, 5)});
        const double a = 30 * kPi / 180;
        f.Click(10 + 5 * std::cos(a), 10 + 5 * std::sin(a));
        ASSERT_EQ(f.view.m_pickList, std::vector<int>{0});
        EXPECT_EQ(f.view.m_pickState, 2);
        // Back in state 1 with the circle still picked: a click on it does nothing.
        f.view.m_pickState = 1;
        f.Click(10 + 5 * std::cos(a), 10 + 5 * std::sin(a));
        EXPECT_EQ(f.view.m_pickList, std::vector<int>{0});
        EXPECT_EQ(f.view.m_pickState, 1);
    }
    {
        // An open chain in cancel-offset mode loses its ends to Shift-clicks.
        Fixture f({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 20, 10)});
        f.dev.m_bNoOffset = 1;
        f.Click(5, 0);
        ASSERT_EQ(f.view.m_pickList.size(), 3u);
        f.Click(15, 10, kFlagShift);
        EXPECT_EQ(f.view.m_pickList.size(), 2u);
        f.Click(5, 0, kFlagShift);
        f.Click(10, 5, kFlagShift);
        EXPECT_TRUE(f.view.m_pickList.empty());
        EXPECT_EQ(f.view.m_markersShown, 0);
    }
}

TEST(ContourPick, AutomaticCutIn) {
    struct Case {
        const char* what;
        std::vector<PathElement> drawing;
        double clickX, clickY;
        unsigned flags;
        int autoMode;
        float holeAngle;
        bool generates;
        Point3 cutIn, thread;
    } cases[] = {
        {"threading hole: lead line to the nearest point", Rect(0, 0, 20, 10) + std::vector{Circle(4, 5, 0.5)}, 7, 0,
         0, 1, 180, true, {0, 5, 0}, {4, 5, 0}},
        {"concentric hole in a circle", {Circle(50, 50, 10), Circle(50, 50, 0.5)}, 60, 50, 0, 1, 180, true,
         {40, 50, 0}, {50, 50, 0}},
        {"crossing lines mark the threading point", Rect(0, 0, 20, 20) + std::vector{Line(8, 1, 12, 5), Line(8, 5, 12, 1)},
         7, 0, 0, 1, 180, true, {10, 0, 0}, {10, 3, 0}},
        {"parallel lines give no cut-in", Rect(0, 0, 20, 20) + std::vector{Line(4, 5, 8, 5), Line(4, 9, 8, 9)}, 7, 0, 0,
         1, 180, false, {}, {}},
        {"a line touching the contour is its lead line", Rect(0, 0, 20, 10) + std::vector{Line(5, 5, 0, 5)}, 7, 0, 0,
         1, 180, true, {0, 5, 0}, {5, 5, 0}},
        {"the lead line itself picked", Rect(0, 0, 20, 10) + std::vector{Line(5, 5, 0, 5)}, 3, 5, 0, 1, 180, true,
         {0, 5, 0}, {5, 5, 0}},
        {"a circle with Shift enters at the hole angle", {Circle(10, 10, 5)}, 14.33, 12.5, kFlagShift, 0, 90, true,
         {10, 15, 0}, {10, 10, 0}},
        {"a hole too big for threading is no candidate", Rect(0, 0, 20, 10) + std::vector{Circle(4, 5, 1)}, 7, 0, 0, 1,
         180, false, {}, {}},
    };
    for (const Case& c : cases) {
        Fixture f(c.drawing);
        f.dev.m_nAutoProgramMode = c.autoMode;
        f.dev.m_fHoleLeadAngle = c.holeAngle;
        f.dev.m_dThreadHoleDiameter = 1.5;
        f.Click(c.clickX, c.clickY, c.flags);
        EXPECT_EQ(f.generated, c.generates ? 1 : 0) << c.what;
        if (c.generates) {
            EXPECT_TRUE(Same(f.cutIn, c.cutIn.x, c.cutIn.y)) << c.what << ": " << f.cutIn.x << "," << f.cutIn.y;
            EXPECT_TRUE(Same(f.thread, c.thread.x, c.thread.y)) << c.what << ": " << f.thread.x << "," << f.thread.y;
        } else {
            EXPECT_EQ(f.view.m_pickState, 2) << c.what << ": the ordinary cut-in pick follows";
        }
    }
}

// ---- box programming -------------------------------------------------------------------

// The box (x0, y0)-(x1, y1) in world units as a drag leaves it.
void Drag(Fixture& f, double x0, double y0, double x1, double y1) {
    f.view.m_selDragging = 1;
    const IntPoint a = Fixture::Px(x0, y1), b = Fixture::Px(x1, y0);
    f.view.m_selRect = {b.x, b.y, a.x, a.y};  // drawn from the other corner
    f.view.OnLButtonUp(b, 0);
}

TEST(ContourPick, SegmentPicksToggleTheSegmentTableNotTheContour) {
    // A closed rectangle, travelled 0 1 2 3, and a loose line apart.
    Fixture f(Rect(0, 0, 40, 20) + std::vector<PathElement>{Line(60, 0, 70, 0)});
    f.view.m_trimSegMode = 1;
    f.Click(20, 0);
    ASSERT_EQ(f.view.m_pickList.size(), 4u);
    ASSERT_EQ(f.view.m_segmentPick, 1);
    EXPECT_EQ(f.view.m_pickState, 1);
    EXPECT_EQ(f.Prompt(), "拾取需要修光的线段(配合Shift键可拾取连贯线段): ");
    const std::vector<int> contour = f.view.m_pickList;
    auto table = [&] {
        std::vector<int> ids;
        for (const SegmentRef& r : f.view.m_engine.m_segRefs) ids.push_back(r.element);
        return ids;
    };
    auto& el = f.view.m_drawing.m_arrElements;
    f.Click(40, 10);
    EXPECT_EQ(table(), std::vector<int>{1});
    EXPECT_EQ(el[1].moveFlags & 0xF0, 0x20);
    f.Click(40, 10);
    EXPECT_TRUE(table().empty()) << "a second click takes the segment out again";
    EXPECT_EQ(el[1].moveFlags & 0xF0, 0);
    EXPECT_EQ(f.view.m_pickList, contour) << "the picked contour keeps all its elements";
    // A segment of no picked contour is no segment of it.
    f.Click(65, 0);
    EXPECT_TRUE(table().empty());
    EXPECT_EQ(f.view.m_pickList, contour);

    // Shift: the connected run from the segment picked before, round the
    // contour the way the run's direction says.
    struct Run {
        int forward;
        std::vector<int> added;
    } runs[] = {{1, {0, 1, 2}}, {0, {0, 2, 3}}};
    for (const Run& r : runs) {
        f.view.m_engine.m_segRefs.clear();
        f.Click(20, 0);  // bottom, element 0
        f.view.m_segRunForward = r.forward;
        // The pick list may start anywhere on the rectangle; the run is
        // counted through it.
        f.Click(20, 20, kFlagShift);  // top, element 2
        EXPECT_EQ(table(), r.added) << r.forward;
        for (int e : r.added) EXPECT_EQ(el[static_cast<size_t>(e)].moveFlags & 0xF0, 0x20) << e;
        // Shift on a segment already in the table takes the run out.
        f.Click(20, 20, kFlagShift);
        EXPECT_TRUE(table().empty()) << r.forward;
        EXPECT_EQ(f.view.m_pickList, contour);
    }
}

TEST(ContourPick, SegmentRunOnAnOpenChainGoesTowardsTheClick) {
    Fixture f({Line(0, 0, 10, 0), Line(10, 0, 20, 0), Line(20, 0, 30, 0), Line(30, 0, 40, 0)});
    f.view.m_pickList = {0, 1, 2, 3};
    f.view.m_engine.m_contourClosed = false;
    f.view.m_segRunForward = 1;
    std::vector<int> run;
    EXPECT_EQ(f.view.PickSegmentRun(run, 3, false), 1);
    f.view.m_engine.FindIdIndex(3, 1);
    run.clear();
    // Backwards from position 3 to 1; segment 3 is already in the table.
    EXPECT_EQ(f.view.PickSegmentRun(run, 1, true), 1);
    EXPECT_EQ(run, (std::vector<int>{2, 1}));
    EXPECT_EQ(f.view.PickSegmentRun(run, 9, false), 0);
}

TEST(BoxProgramming, ElementsTouchingTheBox) {
    Fixture f;
    Drag(f, 0, 0, 10, 10);
    EXPECT_EQ(f.view.m_selDragging, 0);
    struct Case {
        const char* what;
        PathElement e;
        int touches;
    } cases[] = {
        {"a line crossing without an end inside", Line(-5, 5, 15, 5), 1},
        {"a line wholly inside", Line(2, 2, 3, 3), 1},
        {"a line outside", Line(12, 2, 13, 3), 0},
        {"an arc whose middle alone is inside", Arc(5, -10, 14, 80, 20), 1},
        {"an arc crossing a side", Arc(10, 5, 2, 90, 180), 1},
        {"a circle around the box", Circle(5, 5, 20), 0},
        {"a circle inside", Circle(5, 5, 2), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(f.view.ElementTouchesBox(c.e), c.touches) << c.what;
}

TEST(BoxProgramming, HolesAndSingleContours) {
    struct Case {
        double holeDia;
        int programmed;
    } cases[] = {{2.0, 0}, {1.9, 1}};
    for (const Case& c : cases) {
        Fixture f({Circle(5, 5, 1)});
        f.dev.m_nAutoProgramMode = 2;
        f.dev.m_dThreadHoleDiameter = c.holeDia;
        Drag(f, 0, 0, 10, 10);
        EXPECT_EQ(f.generated, c.programmed) << c.holeDia;
        EXPECT_EQ(f.view.m_reorderActive, 0);
    }
    // An empty click in box mode starts the drag.
    Fixture f(Rect(0, 0, 10, 10));
    f.dev.m_nAutoProgramMode = 2;
    f.Click(50, 50);
    EXPECT_EQ(f.view.m_selDragging, 1);
}

// A closed contour of n chords round an ellipse of half axes 50 and 25 mm
// about (60, 30); with apart set, each chord's start lies a hair (well within
// the join window) from the end of the chord before it.
std::vector<PathElement> ChordEllipse(int n, double apart = 0.0) {
    std::vector<PathElement> v;
    auto at = [&](int k) {
        const double a = 2 * kPi * (k % n) / n;
        return Point3{60 + 50 * std::cos(a), 30 + 25 * std::sin(a), 0.0};
    };
    for (int k = 0; k < n; ++k) {
        const Point3 p = at(k), q = at(k + 1);
        v.push_back(Line(p.x + apart, p.y, q.x, q.y));
    }
    return v;
}

TEST(BoxProgramming, AClosedContourIsChainedOncePerBoxNotOncePerElement) {
    // Each element of a closed contour that the box does not program asked
    // for the whole contour again: thousands of chords took seconds to
    // minutes. The chaining work must stay a few walks round each contour.
    constexpr int n = 3000;
    struct Case {
        const char* what;
        std::vector<PathElement> drawing;
        int generated;
    } cases[] = {
        {"chords with nothing to thread them", ChordEllipse(n), 0},
        {"chords whose ends lie a hair apart", ChordEllipse(n, 1e-7), 0},
        {"a circle of radius 2 inside the chords", std::vector<PathElement>{Circle(60, 30, 2)} + ChordEllipse(n), 1},
        {"the chords before the circle", ChordEllipse(n) + std::vector<PathElement>{Circle(60, 30, 2)}, 1},
    };
    for (const Case& c : cases) {
        Fixture f(c.drawing);
        f.dev.m_nAutoProgramMode = 2;
        f.dev.m_dThreadHoleDiameter = 2.0;
        const uint64_t before = f.view.m_chainSteps;
        Drag(f, 0, 0, 120, 60);
        EXPECT_EQ(f.generated, c.generated) << c.what;
        EXPECT_LE(f.view.m_chainSteps - before, uint64_t{4} * n) << c.what;
        EXPECT_EQ(f.view.m_selDragging, 0) << c.what;
    }
}

TEST(CanvasCommands, AutomaticProgrammingSwitch) {
    const int cases[][2] = {{0, 2}, {1, 0}, {2, 0}};
    for (const auto& c : cases) {
        Fixture f;
        f.dev.m_nAutoProgramMode = c[0];
        EXPECT_TRUE(f.view.OnCommand(kCmdAutoProgramming));
        EXPECT_EQ(f.dev.m_nAutoProgramMode, c[1]) << c[0];
        EXPECT_EQ(f.view.m_skipRButtonUp, 1);
    }
}

// ---- a finished track by hand ---------------------------------------------------------------

// A contour of the program: at the start of the track its lead-in from
// (x + 5, 5); later ones behind a jump line (drawing bits 1) from the last
// position. The contour is the drawing's square at x, whose four elements
// start at drawing index first.
void AppendContour(std::vector<PathElement>& v, double x, int first, float offset = 0.1f) {
    if (!v.empty()) {
        PathElement j = Line(v.back().end.x, v.back().end.y, x + 5, 5);
        j.moveFlags = 1;
        j.segmentKind = kSegJump;
        j.sideBits = 4;
        TrackAttributeRecord r;
        r.tag = kTrackAttributeTag;
        r.offset = offset;
        r.cutCount = 1;
        r.closed = 0x81;
        r.ccw = 1;
        r.WriteAt(j, 56);
        v.push_back(j);
    }
    PathElement in = Line(x + 5, 5, x, 0);
    in.moveFlags = 5;
    in.segmentKind = kSegLeadIn;
    in.sideBits = 4;
    in.sourceId = first;
    TrackAttributeRecord r;
    r.tag = kTrackAttributeTag;
    r.offset = offset;
    r.cutCount = 1;
    r.closed = 0x81;
    r.ccw = 1;
    r.WriteAt(in, 72);
    v.push_back(in);
    const double p[5][2] = {{x, 0}, {x + 2, 0}, {x + 2, 2}, {x, 2}, {x, 0}};
    for (int k = 0; k < 4; ++k) {
        PathElement e = Line(p[k][0], p[k][1], p[k + 1][0], p[k + 1][1]);
        e.moveFlags = 5;
        e.sideBits = 1;
        e.sourceId = first + k;
        v.push_back(e);
    }
}

// Three squares of side 2 at x = 0, 10 and 5, programmed in that order.
struct TrackFixture : Fixture {
    int applied = 0;
    std::vector<PathElement> applyScratch;
    TrackFixture() : Fixture(Rect(0, 0, 2, 2) + Rect(10, 0, 12, 2) + Rect(5, 0, 7, 2), -1) {
        auto& t = view.m_trackA.m_arrElements;
        auto& h = view.m_engine.m_historyA;
        for (int k = 0; k < 3; ++k) {
            AppendContour(t, k == 0 ? 0 : k == 1 ? 10 : 5, 4 * k);
            h.push_back({0, static_cast<int32_t>(t.size()), 0, {}});
        }
        for (size_t i = 0; i < t.size(); ++i) view.m_trackA.m_arrLines.push_back("N" + std::to_string(i));
        view.m_engine.m_committedCount = static_cast<int>(t.size());
        view.m_editServices.applySegmentEdit = [this] {
            ++applied;
            applyScratch = view.m_scratch.m_arrElements;
            return 1;
        };
    }
    // The x of the contours in the order the scratch track holds them.
    std::vector<double> ScratchOrder() const {
        std::vector<double> xs;
        for (const PathElement& e : applyScratch)
            if (e.segmentKind == kSegLeadIn) xs.push_back(e.end.x);
        return xs;
    }
};

TEST(TrackEdit, ElementClicks) {
    TrackFixture f;
    auto& t = f.view.m_trackA.m_arrElements;
    auto click = [&](int cmd, int index, unsigned flags = 0) {
        f.view.m_trackEditMode = 1;
        f.view.m_engine.m_editCmd = 1;
        f.view.m_trackEditCmd = static_cast<uint8_t>(cmd);
        f.view.m_pickState = 1;
        f.view.m_trackHover = index;
        f.view.OnLButtonDown({300, 300}, flags);
    };
    // Pause: twice restores the contour; a lead-in cannot pause.
    click(5, 2);
    EXPECT_EQ(t[2].segmentKind, kSegPause);
    click(5, 2);
    EXPECT_EQ(t[2].segmentKind, kSegContour);
    click(5, 0);
    EXPECT_EQ(t[0].segmentKind, kSegLeadIn);
    // A parameter segment at element 0 goes before it; the click after it removes it.
    const size_t n = t.size();
    f.dev.m_stepHeader = 0x5C;
    click(6, 0, kFlagShift);
    ASSERT_EQ(t.size(), n + 1);
    EXPECT_EQ(t[0].kind, kKindParameters);
    EXPECT_EQ(t[0].Bytes()[81], 0xA5);
    EXPECT_EQ(t[0].Bytes()[57], 0x5C) << "the step header is the device's";
    EXPECT_EQ(f.view.m_trackHover, 1);
    click(6, 1, kFlagShift);
    EXPECT_EQ(t.size(), n);
    EXPECT_EQ(t[0].segmentKind, kSegLeadIn);
    // Without Shift the dialog runs first; Cancel changes nothing.
    f.view.m_editServices.runTrackParamDialog = [](int, int) { return 0; };
    click(6, 3);
    EXPECT_EQ(t.size(), n);
    // A corner-clearing line without its partner is only erased on screen.
    t[3].segmentKind = 13;
    click(8, 3);
    EXPECT_EQ(t.size(), n);
    t[4].segmentKind = 13;
    click(8, 4);
    EXPECT_EQ(t.size(), n - 2);
    // Out of range does nothing.
    click(5, 1000);
    EXPECT_EQ(t.size(), n - 2);
}

TEST(TrackEdit, TwinFaces) {
    {
        TrackFixture f;
        f.dev.m_nCutKind = 2;
        f.view.m_trackB = f.view.m_trackA;
        f.view.m_trackEditMode = 1, f.view.m_engine.m_editCmd = 1, f.view.m_trackEditCmd = 7;
        f.view.m_pickState = 1, f.view.m_trackHover = 2;
        f.view.OnLButtonDown({300, 300}, 0);
        EXPECT_EQ(f.view.m_trackA.m_arrElements[2].segmentKind, 14);
        EXPECT_EQ(f.view.m_trackB.m_arrElements[2].segmentKind, 14) << "the idle segment is set on both faces";
    }
    {
        TrackFixture f;
        f.dev.m_nCutKind = 2;
        f.view.m_trackB = f.view.m_trackA;
        f.view.m_trackB.m_arrElements.resize(2);
        const auto a = f.view.m_trackA.m_arrElements;
        f.view.m_trackEditMode = 1, f.view.m_engine.m_editCmd = 1, f.view.m_trackEditCmd = 6;
        f.view.m_pickState = 1, f.view.m_trackHover = 2;
        f.view.OnLButtonDown({300, 300}, kFlagShift);
        EXPECT_EQ(f.LastMessage(), "异型切割顶面和底面程序的轨迹不符合，请检查修正。");
        EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), a.size());
        EXPECT_EQ(f.view.m_trackB.m_arrElements.size(), 2u);
    }
}

TEST(TrackEdit, LocalOffsetFailureLeavesTheTrack) {
    TrackFixture f;
    auto& t = f.view.m_trackA.m_arrElements;
    // The jump line before the middle contour lost its record's tag.
    for (PathElement& e : t)
        if (e.moveFlags == 1 && e.end.x == 15) std::memset(e.Bytes() + 56, 0, 4);
    const auto before = t;
    f.view.m_trackEditMode = 1, f.view.m_pickProgrammed = 1, f.view.m_trackEditCmd = 3;
    f.view.m_engine.m_editCmd = 0;
    f.view.m_localOffset = 0.05;
    f.Click(11, 0);
    EXPECT_EQ(f.LastMessage(), "该局部轨迹偏移量修改失败，请在右键菜单里使用替换修改功能。");
    EXPECT_EQ(f.view.m_trackEditMode, 0);
    EXPECT_EQ(f.applied, 0);
    ASSERT_EQ(t.size(), before.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(std::memcmp(&t[i], &before[i], sizeof(PathElement)), 0) << i;
    // A sound record: the new range goes to the range edit.
    TrackFixture g;
    g.view.m_trackEditMode = 1, g.view.m_pickProgrammed = 1, g.view.m_trackEditCmd = 3;
    g.view.m_engine.m_editCmd = 0;
    g.view.m_localOffset = 0.05;
    g.Click(11, 0);
    EXPECT_TRUE(g.host.messages.empty());
    EXPECT_EQ(g.applied, 1);
    EXPECT_EQ(g.applyScratch.size(), static_cast<size_t>(g.view.m_engine.m_rangeLast - g.view.m_engine.m_rangeFirst + 1));
}

TEST(Reorder, ByPickingAndByShortestPath) {
    {
        // Some contour without its own lead line: refused with the overlap message.
        TrackFixture f;
        f.view.m_engine.m_historyA.push_back(f.view.m_engine.m_historyA.back());
        f.view.OnCommand(kCmdReorderJumps);
        EXPECT_EQ(f.LastMessage(), "有重合跳步点不能重排轨迹。");
        EXPECT_EQ(f.view.m_reorderActive, 0);
    }
    {
        // Picking order: 10, 0, 5.
        TrackFixture f;
        auto& jumps = f.view.m_engine.m_passLists[1];
        jumps = {Line(-7, -7, -8, -8)};
        f.view.OnCommand(kCmdReorderJumps);
        EXPECT_TRUE(jumps.empty()) << "a reorder starts with no jump lines of its own";
        ASSERT_EQ(f.view.m_reorderActive, 1);
        EXPECT_EQ(f.Prompt(), "请按顺序选择各个跳步轮廓，完成后右键退出，ESC键取消操作: ");
        f.Click(11, 0);
        f.Click(1, 0);
        EXPECT_EQ(f.applied, 0);
        f.Click(6, 0);
        ASSERT_EQ(f.applied, 1);
        EXPECT_EQ(f.ScratchOrder(), (std::vector<double>{10, 0, 5}));
        // The engine's jump list holds exactly the connecting lines laid into the new track.
        ASSERT_FALSE(jumps.empty());
        for (const PathElement& j : jumps)
            EXPECT_TRUE(std::any_of(f.applyScratch.begin(), f.applyScratch.end(), [&](const PathElement& x) {
                return x.moveFlags == 1 && Same(x.start, j.start.x, j.start.y) && Same(x.end, j.end.x, j.end.y);
            }));
        EXPECT_EQ(f.applyScratch.front().segmentKind, 254);
        EXPECT_EQ(f.view.m_trackEditMode, 0);
    }
    {
        // Shortest path after the contour at 0: 5, then 10.
        TrackFixture f;
        f.view.OnCommand(32904);
        EXPECT_EQ(f.Prompt(), "请选择框选中第一个切入的轮廓，ESC键取消操作: ");
        f.Click(1, 0);
        ASSERT_EQ(f.applied, 1);
        EXPECT_EQ(f.ScratchOrder(), (std::vector<double>{0, 5, 10}));
        // Every jump line runs from where the wire stood to the next lead-in.
        const auto& s = f.applyScratch;
        for (size_t i = 1; i + 1 < s.size(); ++i)
            if (s[i].moveFlags == 1) {
                EXPECT_TRUE(Same(s[i].start, s[i - 1].end.x, s[i - 1].end.y)) << i;
                EXPECT_TRUE(Same(s[i].end, s[i + 1].start.x, s[i + 1].start.y)) << i;
            }
    }
    {
        // Fewer than two history records: nothing is armed.
        TrackFixture f;
        f.view.m_engine.m_historyA.resize(1);
        f.view.BeginReorder();
        EXPECT_EQ(f.view.m_reorderActive, 0);
    }
}

TEST(Reorder, EscapeTakesBackTheBox) {
    TrackFixture f;
    f.view.m_engine.m_pHistory = &f.view.m_engine.m_historyA;
    f.view.m_batchHistoryStart = 1;
    f.view.m_batchTrackStart = f.view.m_engine.m_historyA[0].elementIndex;
    f.view.m_reorderMode = 2;
    f.view.BeginReorder();
    ASSERT_EQ(f.view.m_reorderActive, 1);
    ASSERT_EQ(f.view.m_reorderHistory.size(), 2u);
    f.view.OnChar(kCharEscape);
    EXPECT_EQ(f.view.m_engine.m_historyA.size(), 1u);
    EXPECT_EQ(static_cast<int>(f.view.m_trackA.m_arrElements.size()), f.view.m_batchTrackStart);
    EXPECT_EQ(f.view.m_trackEditMode, 0);
}

// ---- taper second face -------------------------------------------------------------------------

TEST(TaperFace, BothFacesAfterEachContour) {
    TrackFixture f;
    f.dev.m_nCutKind = 1;
    f.dev.m_fTaperAngle = 1.0f;
    f.dev.m_fThickness = 40.0f;
    f.view.SetDevice(nullptr);
    auto& a = f.view.m_trackA.m_arrElements;
    f.view.m_engine.m_committedCount = 0;
    ASSERT_TRUE(f.view.BuildTaperSecondFace());
    EXPECT_EQ(f.view.m_trackB.m_arrElements.size(), a.size());

    // A contour whose bottom face cannot be built is taken back from both faces.
    TrackFixture g;
    g.dev.m_nCutKind = 1;
    g.dev.m_fTaperAngle = 30.0f;  // 23 mm on a 2 mm square
    g.dev.m_fThickness = 40.0f;
    auto& ga = g.view.m_trackA.m_arrElements;
    const int c = g.view.m_engine.m_historyA[1].elementIndex;
    g.view.m_engine.m_committedCount = c;
    g.view.m_trackB.m_arrElements.assign(ga.begin(), ga.begin() + c);
    EXPECT_FALSE(g.view.BuildTaperSecondFace());
    EXPECT_EQ(ga.size(), static_cast<size_t>(c));
    EXPECT_EQ(g.view.m_trackB.m_arrElements.size(), static_cast<size_t>(c));
    EXPECT_EQ(g.view.m_drawing.m_arrElements[8].sourceId, -2) << "the contour's drawing is free again";

    // Through Refresh: no history record, the failure prompt.
    TrackFixture h;
    h.dev.m_nCutKind = 1;
    h.dev.m_fTaperAngle = 30.0f;
    h.dev.m_fThickness = 40.0f;
    const int ch = h.view.m_engine.m_historyA[1].elementIndex;
    h.view.m_engine.m_committedCount = ch;
    h.view.m_engine.m_historyA.resize(2);
    h.view.m_trackB.m_arrElements.assign(h.view.m_trackA.m_arrElements.begin(),
                                         h.view.m_trackA.m_arrElements.begin() + ch);
    h.view.Refresh({-1, 1, 1, 0, 0});
    EXPECT_EQ(h.view.m_engine.m_historyA.size(), 2u);
    EXPECT_EQ(h.view.m_trackA.m_arrElements.size(), h.view.m_trackB.m_arrElements.size());
    EXPECT_EQ(h.view.m_pickState, 0);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {
using namespace test;

// The last contour of the hand-made track as a newly generated one, with
// the bottom face holding the contours before it.
struct TaperFixture : TrackFixture {
    int c = 0, e = 0;
    explicit TaperFixture(int contour) {
        dev.m_nCutKind = 1;
        dev.m_fThickness = 40.0f;
        auto& a = view.m_trackA.m_arrElements;
        c = contour == 0 ? 0 : view.m_engine.m_historyA[static_cast<size_t>(contour - 1)].elementIndex;
        e = view.m_engine.m_historyA[static_cast<size_t>(contour)].elementIndex;
        a.resize(static_cast<size_t>(e));
        // A taper-angle record at the start of the contour.
        PathElement t = ZeroElement();
        t.kind = kKindTaper;
        t.SetTaper3B(1.5f);
        t.SetTaperIso(1.5f);
        a.insert(a.begin() + c + (contour == 0 ? 0 : 1), t);
        e += 1;
        view.m_engine.m_committedCount = c;
        view.m_trackB.m_arrElements.assign(a.begin(), a.begin() + c);
    }
};

TEST(TaperFace, SecondPass) {
    struct Case {
        const char* what;
        int contour;
        float angle;
        int composite, repeat, taperFirst;
        bool repeated;
        size_t skipped;  // elements of the new range not repeated (k0)
    } cases[] = {
        {"angle 0 with composite on: no second pass", 0, 0.0f, 1, 0, 1, false, 0},
        {"angle 0 with a Ctrl repeat: repeated", 0, 0.0f, 1, 1, 1, true, 0},
        {"taper first, repeated", 0, 1.0f, 0, 1, 1, true, 0},
        {"straight first, positive angle", 0, 1.0f, 0, 1, 0, true, 0},
        {"straight first, negative angle", 0, -1.0f, 0, 1, 0, true, 0},
        {"a range starting with its jump line repeats without it", 2, 1.0f, 0, 1, 1, true, 1},
    };
    for (const Case& k : cases) {
        TaperFixture f(k.contour);
        f.dev.m_fTaperAngle = k.angle;
        f.dev.m_bEdgeCompositeTaper = k.composite;
        f.dev.m_bTaperFirst = k.taperFirst;
        f.dev.m_nCodeType = 3;
        f.view.m_ctrlRepeat = k.repeat;
        const auto& a = f.view.m_trackA.m_arrElements;
        const auto& b = f.view.m_trackB.m_arrElements;
        const std::vector<PathElement> range(a.begin() + f.c, a.begin() + f.e);
        ASSERT_TRUE(f.view.BuildTaperSecondFace()) << k.what;
        EXPECT_EQ(a.size(), b.size()) << k.what;
        const size_t n = static_cast<size_t>(f.e - f.c);
        EXPECT_EQ(a.size(), static_cast<size_t>(f.e) + (k.repeated ? n - k.skipped : 0)) << k.what;
        EXPECT_EQ(f.view.m_ctrlRepeat, 0) << k.what;
        if (!k.repeated) continue;
        // The taper records: the straight pass has angle 0, the taper pass keeps 1.5.
        std::vector<float> angles;
        for (size_t i = static_cast<size_t>(f.c); i < a.size(); ++i)
            if (a[i].kind == kKindTaper) angles.push_back(a[i].Taper3B());
        if (k.skipped == 0) {
            ASSERT_EQ(angles.size(), 2u) << k.what;
            if (k.taperFirst)
                EXPECT_EQ(angles, (std::vector<float>{1.5f, 0.0f})) << k.what;
            else
                EXPECT_EQ(angles, (std::vector<float>{0.0f, 1.5f})) << k.what;
        }
        if (!k.taperFirst && k.angle > 0) {
            // Both faces first hold the contour as drawn.
            for (size_t i = static_cast<size_t>(f.c); i < static_cast<size_t>(f.e); ++i)
                if (a[i].IsMotion()) { EXPECT_TRUE(Same(b[i].start, a[i].start.x, a[i].start.y)) << k.what << " " << i; }
        }
        if (!k.taperFirst && k.angle < 0) {
            // The straight pass follows the offset contour on both faces.
            for (size_t i = static_cast<size_t>(f.c); i < static_cast<size_t>(f.e); ++i)
                if (a[i].IsMotion() && a[i].segmentKind == kSegContour) {
                    EXPECT_FALSE(Same(a[i].start, range[i - static_cast<size_t>(f.c)].start.x,
                                      range[i - static_cast<size_t>(f.c)].start.y))
                        << k.what << " " << i;
                }
        }
    }
}

TEST(TaperFace, StraightMultiCutFirstRunsTheEnginesKeptPass) {
    TaperFixture f(0);
    f.dev.m_fTaperAngle = 1.0f;
    f.dev.m_bTaperFirst = 0;
    f.dev.m_nCutCount = 2;
    f.dev.m_bTaperOneCutStraightMulti = 1;
    f.view.m_ctrlRepeat = 1;
    const auto& a = f.view.m_trackA.m_arrElements;
    const auto& b = f.view.m_trackB.m_arrElements;
    // The pass the engine kept: the contour's own elements, marked.
    auto& kept = f.view.m_engine.m_passLists[2];
    for (int d = f.c; d < f.e; ++d)
        if (a[static_cast<size_t>(d)].IsMotion() && a[static_cast<size_t>(d)].segmentKind == kSegContour) {
            kept.push_back(a[static_cast<size_t>(d)]);
            kept.back().colour = 90;
        }
    ASSERT_GE(kept.size(), 2u);
    const std::vector<PathElement> keptBefore = kept;
    ASSERT_TRUE(f.view.BuildTaperSecondFace());
    EXPECT_EQ(a.size(), b.size());
    // Saved taper record, lead-in, the kept pass, lead-out back to the threading point.
    const size_t L = static_cast<size_t>(f.e);
    ASSERT_EQ(a.size(), L + 2 + kept.size() + 1);
    EXPECT_EQ(a[L].kind, kKindTaper);
    const PathElement& in = a[L + 1];
    EXPECT_EQ(in.segmentKind, kSegLeadIn);
    EXPECT_TRUE(Same(in.end, kept.front().start.x, kept.front().start.y));
    for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(a[L + 2 + k].colour, 90) << k;
    const PathElement& out = a.back();
    EXPECT_EQ(out.segmentKind, 4);
    EXPECT_TRUE(Same(out.start, kept.back().end.x, kept.back().end.y));
    EXPECT_TRUE(Same(out.end, in.start.x, in.start.y));
    EXPECT_EQ(kept.size(), keptBefore.size()) << "the engine's list is read, not spliced";
}

TEST(TaperFace, ChiplessLoopsSplicedAfterTheThirdElement) {
    for (int contour : {0, 2}) {
        TaperFixture f(contour);
        f.dev.m_fTaperAngle = 1.0f;
        f.dev.m_bChiplessCut = 1;
        f.dev.m_bEdgeCompositeTaper = 1;
        f.dev.m_bTaperFirst = 0;
        PathElement loop = Line(0.5, 0.5, 1.5, 0.5);
        loop.colour = 77;
        auto& loops = f.view.m_engine.m_cutLists[6];
        loops = {loop, Line(1.5, 0.5, 0.5, 0.5)};
        loops[1].colour = 78;
        ASSERT_TRUE(f.view.BuildTaperSecondFace());
        const size_t q = contour == 0 ? 2 : static_cast<size_t>(f.c) + 3;
        const auto& a = f.view.m_trackA.m_arrElements;
        const auto& b = f.view.m_trackB.m_arrElements;
        EXPECT_EQ(a[q + 1].colour, 77) << contour;
        EXPECT_EQ(b[q + 1].colour, 77) << contour;
        EXPECT_TRUE(Same(a[q].end, 0.5, 0.5)) << contour;
        EXPECT_EQ(a.size(), b.size());
    }
}

// Variable taper: the segment pick asks for the angle at the first contour
// of a program, and at any later one only when Ctrl is held on the click.
TEST(ContourPick, VariableTaperAngleAskedWithCtrl) {
    struct Case {
        int programStart;
        unsigned flags;
        bool asked;
    } cases[] = {{0, 0, false}, {0, kFlagControl, true}, {1, 0, true}, {1, kFlagControl, true}};
    for (const Case& c : cases) {
        Fixture f(Rect(0, 0, 40, 20));
        f.dev.m_nCutKind = 1;
        f.dev.m_bVariableTaper = 1;
        f.view.m_atProgramStart = c.programStart;
        f.view.m_engine.m_segTaperAngle = 1.0;
        int asked = 0;
        f.view.m_services.valueDialog = [&](float& v, int mode, const std::string& caption) {
            ++asked;
            EXPECT_EQ(mode, 2);
            EXPECT_EQ(Cp936ToUtf8(caption), "输入变锥角度");
            v = 2.5f;
            return true;
        };
        f.Click(20, 0, c.flags);
        ASSERT_EQ(f.view.m_segmentPick, 1) << c.programStart << ' ' << c.flags;
        EXPECT_EQ(f.Prompt(), "拾取变锥的线段(配合Shift键可拾取连贯线段): ");
        EXPECT_EQ(asked, c.asked ? 1 : 0) << c.programStart << ' ' << c.flags;
        EXPECT_EQ(f.view.m_engine.m_segTaperAngle, c.asked ? 2.5 : 1.0);
    }
}

}  // namespace
}  // namespace sparvik
