// Painting through a recording painter, and the pure overlay geometry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/recording_painter.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// The view paints into a recorder, and the tests look through the recorded segments by colour, XOR
// mode and screen row to tell which layer drew them. Other tests call the overlay geometry
// directly and compare it with pixel values worked out by hand. Both groups set the view's members
// themselves to reach a state without the clicks that would lead there. The loading tests keep a
// worker running until a flag releases it, so the drawing counts as loading for as long as the
// checks need.
constexpr Colour kTrackA = Rgb(255, 0, 125);
constexpr Colour kTrackB = Rgb(0, 200, 0);

// The background is black, so an XOR pen has the same value as the colour it is to show. The two
// track colours differ, which lets a segment be traced to its track.
struct PaintFixture : ViewFixture {
    PaintFixture() {
        SetDrawing(Square(100));
        view.SetColours(Rgb(0, 0, 0), kTrackA, kTrackB, false);
    }
    // Each call starts a new recording, so a check sees the segments of one paint and not those of
    // earlier ones.
    RecordingPainter Paint() {
        RecordingPainter p(host.client);
        view.Paint(p);
        return p;
    }
    // The mode has to match as well as the colour; without the last argument only segments drawn
    // without XOR count.
    static bool HasColour(const RecordingPainter& p, Colour c, bool xorMode = false) {
        for (const auto& s : p.segments)
            if (s.colour == c && s.xorMode == xorMode) return true;
        return false;
    }
    static PathElement TrackLine(double x0, double y0, double x1, double y1) {
        PathElement e = Line(x0, y0, x1, y1);
        // The low four bits are 5 and not 1, so the line counts as a contour line and a reorder
        // does not hide it.
        e.moveFlags = 5;
        return e;
    }
};

// The crosshair is brought up first so that the paint has one to take off. With the worker
// running, the paint returns before EndPaint, which leaves the crosshair pending and no segments
// recorded.
TEST(TrackViewPaint, WhileTheDrawingLoadsOnlyItsCaptionIsShown) {
    PaintFixture f;
    f.view.OnMouseMove({100, 100}, 0);
    ASSERT_EQ(f.view.m_crosshairShown, 1);
    std::atomic<bool> release{false};
    // The worker also ends on a stop request, so it does not depend on the release flag alone.
    f.view.m_drawing.StartWorker([&](std::stop_token stop) {
        while (!release && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    RecordingPainter p = f.Paint();
    EXPECT_FALSE(p.Of(RecordingPainter::Op::Text).empty());
    EXPECT_TRUE(p.segments.empty());
    EXPECT_EQ(f.view.m_crosshairPending, 1);
    EXPECT_EQ(f.view.m_crosshairShown, 0);
    // The next move only takes the crosshair away.
    f.view.OnMouseMove({110, 100}, 0);
    EXPECT_EQ(f.view.m_crosshairShown, 0);
    EXPECT_EQ(f.view.m_crosshairPending, 0);
    release = true;
    // The worker reads the release flag by reference, so it has to be finished before the flag
    // goes out of scope.
    f.view.m_drawing.WaitWorker();
}

TEST(TrackViewPaint, RepaintPutsTheCrosshairBack) {
    PaintFixture f;
    f.view.OnMouseMove({100, 100}, 0);
    RecordingPainter p = f.Paint();
    EXPECT_EQ(f.view.m_crosshairShown, 1);
    EXPECT_TRUE(f.HasColour(p, Rgb(0, 255, 0) ^ Rgb(0, 0, 0), true));
}

// A step that ends with the crosshair put back (the end of a pick, an edit
// command) puts it back only under a pointer that is on the canvas: once
// the pointer has left, no crosshair stays behind at its last place, and a
// repaint that was to restore one does not either.
TEST(TrackViewPaint, NoCrosshairIsPutBackAfterThePointerLeft) {
    // No other XOR figure is switched on in this test, so a count above zero means that the
    // crosshair was painted.
    const auto xorSegments = [](const RecordingPainter& p) {
        size_t n = 0;
        for (const auto& s : p.segments) n += s.xorMode ? 1 : 0;
        return n;
    };
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "pointer on the canvas" : "pointer gone");
        PaintFixture f;
        f.view.OnMouseMove({100, 100}, 0);
        ASSERT_EQ(f.view.m_crosshairShown, 1);
        // A repaint is due to put the crosshair back (a step took it off).
        f.view.m_crosshairShown = 0;
        f.view.m_crosshairPending = 1;
        // This is how the pointer leaves the canvas here. The paint that follows must then neither
        // draw the crosshair nor set its shown flag, although one was pending.
        if (!inside) f.view.OnCaptureChanged();
        const RecordingPainter p = f.Paint();
        EXPECT_EQ(f.view.m_crosshairShown, inside ? 1 : 0);
        EXPECT_EQ(xorSegments(p) > 0, inside);
        // Steps that end with the crosshair put back.
        f.view.Refresh({-1, 0, 0, 0, 1});
        EXPECT_EQ(f.view.m_crosshairShown, inside ? 1 : 0);
        f.view.EnterEditMode(2);  // draw lines
        EXPECT_EQ(f.view.m_crosshairShown, inside ? 1 : 0);
        if (inside) { EXPECT_EQ(f.view.m_cursorPt, (IntPoint{100, 100})); }
    }
}

// Track B appears from cut kind 1 on, and the temporary track changes to B's colour at kind 3
// only. The table has kinds 1 and 2 as well to pin down both limits.
TEST(TrackViewPaint, TracksByCuttingModeAndRecordsNeverDrawn) {
    struct Case {
        uint8_t cutKind;
        bool trackB;
        Colour tempColour;
    } cases[] = {{0, false, kTrackA}, {1, true, kTrackA}, {2, true, kTrackA}, {3, true, kTrackB}};
    for (const Case& c : cases) {
        PaintFixture f;
        f.system.m_virtualDevice.m_nCutKind = c.cutKind;
        f.view.m_trackA.m_arrElements = {f.TrackLine(0, 0, 50, 0)};
        f.view.m_trackB.m_arrElements = {f.TrackLine(0, 10, 50, 10)};
        // The record has the move flags of a contour line and far-off coordinates, so only its
        // kind keeps it from being drawn, and a stroke from it would reach well outside the
        // window.
        PathElement record = ZeroElement();
        record.kind = kKindParameters;
        record.start = {-500, -500, 0};
        record.end = {500, 500, 0};
        record.moveFlags = 5;
        f.view.m_trackA.m_arrElements.push_back(record);
        f.view.m_trackB.m_arrElements.push_back(record);
        f.view.m_tempTrack.m_arrElements = {f.TrackLine(0, 20, 50, 20), record};
        f.view.m_tempTrackValid = 1;
        RecordingPainter p = f.Paint();
        int aLines = 0, bLines = 0, tempLines = 0;
        // Each track has its own row, but the row at y = 0 is also the lower edge of the square,
        // so the colour is compared too.
        const int yA = f.view.WorldToScreen({0, 0, 0}).y, yB = f.view.WorldToScreen({0, 10, 0}).y,
                  yT = f.view.WorldToScreen({0, 20, 0}).y;
        for (const auto& s : p.segments) {
            if (s.xorMode || s.from.y != s.to.y) continue;
            if (s.from.y == yA && s.colour == kTrackA) ++aLines;
            if (s.from.y == yB && s.colour == kTrackB) ++bLines;
            if (s.from.y == yT && s.colour == c.tempColour) ++tempLines;
            // A record's bytes are never taken for a line.
            EXPECT_FALSE(s.from.x < -100 || s.to.x > f.host.client.right + 100);
        }
        EXPECT_GT(aLines, 0) << int(c.cutKind);
        EXPECT_EQ(bLines > 0, c.trackB) << int(c.cutKind);
        EXPECT_GT(tempLines, 0) << int(c.cutKind);
    }
}

// The cursor lies to the right of the anchor and angle 0 points right, so the first arrow is
// chosen and red while the second stays yellow.
TEST(TrackViewPaint, PickFeedbackInTheDirectionStates) {
    PaintFixture f;
    f.view.m_pickState = 4;
    f.view.m_cutInScreen = {200, 200};
    f.view.m_arrowAngle1 = 0;
    f.view.m_arrowAngle2 = 3.14159265358979323846;
    f.view.m_cursorPt = {300, 205};
    f.view.m_rubberElem = Line(0, 0, 50, 50);
    f.view.m_rubberElem.moveFlags = 5;
    RecordingPainter p = f.Paint();
    EXPECT_EQ(f.view.m_arrowChoice, 0);
    EXPECT_TRUE(f.HasColour(p, Rgb(255, 0, 0)));
    EXPECT_TRUE(f.HasColour(p, Rgb(255, 255, 0)));
    // Behind both arrows: neither is chosen and both are yellow.
    f.view.m_arrowAngle2 = 3.14159265358979323846 / 2;
    // 50 pixels left of the anchor and 50 below it, while the arrows now point right and up: this
    // is behind both.
    f.view.m_cursorPt = {150, 250};
    p = f.Paint();
    EXPECT_EQ(f.view.m_arrowChoice, 255);
    EXPECT_FALSE(f.HasColour(p, Rgb(255, 0, 0)));
    // No rubber line once a drawing element is the lead line.
    f.view.m_leadElemIndex = 0;
    f.view.m_pickState = 6;
    p = f.Paint();
    EXPECT_FALSE(f.HasColour(p, kTrackA));
}

// The angles run counter-clockwise from the right, so pi / 2 points to smaller y. The mouse at
// {140, 20} is 40 right and 80 up of the anchor, about 63 degrees from the first ray and 27 from
// the second, which gives 1.
TEST(Overlays, ArrowChoice) {
    const double pi = 3.14159265358979323846;
    struct Case {
        double a1, a2;
        IntPoint mouse;
        uint8_t choice;
    } cases[] = {
        {0, pi / 2, {300, 110}, 0},  // along the first ray
        {0, pi / 2, {110, 20}, 1},   // along the second (screen y down)
        {0, pi / 2, {50, 150}, 255}, // behind both
        {0, pi, {150, 105}, 0},
        {0, pi, {50, 95}, 1},
        {0, pi / 2, {140, 20}, 1},   // nearer the second ray
        {0, pi / 2, {160, 90}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseArrow({100, 100}, c.a1, c.a2, c.mouse), c.choice) << c.mouse.x << "," << c.mouse.y;
}

// The arrow is 40 pixels long and its head starts 20 before the tip, 4 to either side. The area
// reaches 6 pixels past the anchor and both tips: left 100 - 6 = 94, top 60 - 6 = 54, right 140 +
// 6 = 146.
TEST(Overlays, ArrowShapeAndArea) {
    const ArrowShape a = ArrowAt({100, 100}, 0);
    EXPECT_EQ(a.tip, (IntPoint{140, 100}));
    EXPECT_EQ(a.head1, (IntPoint{120, 104}));
    EXPECT_EQ(a.head2, (IntPoint{120, 96}));
    const IntRect r = ArrowsArea({100, 100}, 0, 3.14159265358979323846 / 2);
    EXPECT_EQ(r, (IntRect{94, 54, 146, 106}));
}

// Kind 3 gives the same segments as kind 1. Kinds 7 and 255 give an empty list, so nothing would
// be drawn for them.
TEST(Overlays, MarkerShapes) {
    EXPECT_EQ(MarkerSegments(0, {50, 50}).size(), 2u);
    EXPECT_EQ(MarkerSegments(3, {50, 50}), MarkerSegments(1, {50, 50}));
    const auto tri = MarkerSegments(4, {50, 50});
    ASSERT_EQ(tri.size(), 3u);
    EXPECT_EQ(tri[0], (ScreenSegment{{50, 43}, {57, 57}}));
    EXPECT_EQ(MarkerSegments(5, {0, 0}).size(), 2u);
    EXPECT_EQ(MarkerSegments(6, {0, 0}).size(), 4u);
    EXPECT_TRUE(MarkerSegments(7, {0, 0}).empty());
    EXPECT_TRUE(MarkerSegments(255, {0, 0}).empty());
}

// The figure has four segments at the least. The full lines add two, in the states other than 1
// and 7, and the rubber line adds one in states 3 and 6: 4 + 2 + 1 = 7.
TEST(Overlays, CrosshairFigureByPickState) {
    struct Case {
        uint8_t state;
        size_t segments;
    } cases[] = {{0, 6}, {1, 4}, {7, 4}, {3, 7}, {6, 7}, {4, 6}};
    for (const Case& c : cases) {
        PaintFixture f;
        f.view.m_pickState = c.state;
        f.view.m_cursorPt = {40, 40};
        EXPECT_EQ(CrosshairSegments(f.view.CurrentCrosshair(), f.view.m_rcDraw).size(), c.segments) << int(c.state);
    }
}

// Elements 0 and 1 picked forwards run from (0,0) over (100,0) to (100,100). The entry ~1 is
// element 1 backwards, so its start marker sits at that element's end.
TEST(Overlays, ContourMarkersFollowThePickList) {
    PaintFixture f;
    f.view.m_pickList = {0, 1};
    f.view.UpdateContourMarkers(false);
    EXPECT_EQ(f.view.m_markersShown, 1);
    EXPECT_EQ(f.view.m_contourStart, (Point3{0, 0, 0}));
    EXPECT_EQ(f.view.m_contourEnd, (Point3{100, 100, 0}));
    f.view.m_pickList = {~1};
    f.view.UpdateContourMarkers(false);
    EXPECT_EQ(f.view.m_contourStart, (Point3{100, 100, 0}));
    EXPECT_EQ(f.view.m_contourEnd, (Point3{100, 0, 0}));
    f.view.UpdateContourMarkers(true);
    EXPECT_EQ(f.view.m_markersShown, 0);
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {
using namespace test;

// The track, its history and an undo record are filled in first, so that the calls have something
// to act on. While the worker runs they must not change the view's scale or a byte of the
// drawing's elements, though the track itself may still be stepped back.
TEST(TrackViewLoading, InputLeavesADrawingBeingImportedAlone) {
    PaintFixture f;
    f.view.m_trackA.m_arrElements = {f.TrackLine(0, 0, 1, 0)};
    f.view.m_trackA.m_arrElements[0].sourceId = 1;
    f.view.m_drawing.m_arrElements[1].sourceId = -1;
    f.view.m_engine.m_historyA.push_back({0, 0, 0, {}});
    f.view.PushUndoRecord({CEditUndoRecord::kAdded, 3, 1, 0, Line(0, 0, 1, 1)});
    std::atomic<bool> release{false};
    f.view.m_drawing.StartWorker([&](std::stop_token stop) {
        while (!release && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Copying while the worker runs does not race with it, because this worker only waits and does
    // not write to the elements.
    const std::vector<PathElement> before = f.view.m_drawing.m_arrElements;
    const double scale = f.view.m_drawing.m_dScale, ox = f.view.m_drawing.m_dOffsetX;
    f.view.OnWheel(120, {100, 100});
    f.view.OnLButtonDblClk({100, 100});
    f.view.OnChar(kCharUndo);
    std::vector<int> list;
    // 2 is what chaining a contour returns while the drawing is loading.
    EXPECT_EQ(f.view.ChainContour(0, list, false, false, true), 2);
    f.view.StepBackTrack(false);  // the track goes, the drawing stays as the importer has it
    f.view.ResetView();
    EXPECT_EQ(f.view.m_drawing.m_dScale, scale);
    EXPECT_EQ(f.view.m_drawing.m_dOffsetX, ox);
    EXPECT_EQ(f.view.m_undoCursor, 0);
    // The size is asserted first because the comparison below reads before.size() elements from
    // both arrays.
    ASSERT_EQ(f.view.m_drawing.m_arrElements.size(), before.size());
    EXPECT_EQ(std::memcmp(f.view.m_drawing.m_arrElements.data(), before.data(), before.size() * sizeof(PathElement)), 0);
    EXPECT_TRUE(f.view.m_trackA.m_arrElements.empty());
    release = true;
    f.view.m_drawing.WaitWorker();
}

// The cases vary which track is being reordered, the reorder mode and the cut kind, and check the
// lead lines row by row. The contour lines are expected in all of them.
TEST(TrackViewPaint, ReorderHidesTheLeadLinesOfTheContoursBeingPlaced) {
    // Track A: a lead line, its contour line, a second lead line and its
    // contour line, each on its own row.
    struct Case {
        const char* what;
        // batchStart is an index into track A's elements: at 2, the lead line at index 0 comes
        // before the batch and the one at index 2 belongs to it.
        int reorder, mode, batchStart;
        bool curIsB;
        uint8_t cutKind;
        bool lead0, lead2;   // the two lead lines of track A
        bool leadB;          // track B's lead line
    } cases[] = {
        {"no reorder: every lead line", 0, 0, 0, false, 1, true, true, true},
        {"reorder on track A: none on A, none on B", 1, 0, 0, false, 1, false, false, false},
        {"box batch: the contours before the batch keep theirs", 1, 2, 2, false, 1, true, false, true},
        {"reorder of track B: track A keeps its lead lines", 1, 0, 0, true, 3, true, true, false},
        {"special shape above 1, reorder on A: B keeps its lead lines", 1, 0, 0, false, 2, false, false, true},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        f.system.m_virtualDevice.m_nCutKind = c.cutKind;
        auto lead = [&](double y) {
            PathElement e = f.TrackLine(10, y, 60, y);
            // Low bits of 1 are what makes the paint treat the line as a lead line.
            e.moveFlags = 1;
            return e;
        };
        f.view.m_trackA.m_arrElements = {lead(20), f.TrackLine(10, 30, 60, 30), lead(40), f.TrackLine(10, 50, 60, 50)};
        f.view.m_trackB.m_arrElements = {lead(60), f.TrackLine(10, 70, 60, 70)};
        f.view.m_reorderActive = c.reorder;
        f.view.m_reorderMode = c.mode;
        f.view.m_batchTrackStart = c.batchStart;
        // The engine's current track decides which side the paint takes as being reordered.
        f.view.m_engine.m_pCurTrack = c.curIsB ? &f.view.m_trackB : &f.view.m_trackA;
        RecordingPainter p = f.Paint();
        // Colour is not compared. The rows from 20 to 70 lie between the square's level edges at 0
        // and 100, so a level segment there can only come from a track.
        auto drawnAt = [&](double y) {
            const int sy = f.view.WorldToScreen({0, y, 0}).y;
            for (const auto& s : p.segments)
                if (!s.xorMode && s.from.y == sy && s.to.y == sy && s.from.x != s.to.x) return true;
            return false;
        };
        EXPECT_EQ(drawnAt(20), c.lead0) << c.what;
        EXPECT_EQ(drawnAt(40), c.lead2) << c.what;
        EXPECT_EQ(drawnAt(60), c.leadB) << c.what;
        // Contour lines are always drawn.
        EXPECT_TRUE(drawnAt(30) && drawnAt(50)) << c.what;
        EXPECT_TRUE(drawnAt(70)) << c.what;
    }
}

}  // namespace
}  // namespace sparvik
