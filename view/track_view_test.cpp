// The canvas object: defaults, tolerances, reset and clear; the view
// transform under fit, zoom and pan; keys and buttons.
#include <gtest/gtest.h>

#include <cmath>

#include "core/nc_format.h"
#include "platform/clock.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// Drives the canvas through its own handlers and then reads back two things: the view's public
// fields and what the fixture's host recorded, such as the cursor, prompt, timers, posted commands
// and invalidated areas. Each test builds a new ViewFixture, or a Canvas, which adds a closed
// rectangle to it, so no view state passes from one test to the next. The tick source is the
// exception, because it is set globally; the Clock helper installs it and takes it out again. Many
// tests loop over a table of cases and build a new canvas for each row.
TEST(TrackViewObject, ConstructionGivesTheDefaultsOnTheVirtualDevice) {
    ViewFixture f;
    CTrackView& v = f.view;
    EXPECT_EQ(v.m_pDevice, &f.system.m_virtualDevice);
    // The engine works through pointers into the view and into itself, so later tests can fill
    // m_trackA and m_historyA directly and know that the engine sees them.
    EXPECT_EQ(v.m_engine.m_pCurTrack, &v.m_trackA);
    EXPECT_EQ(v.m_engine.m_pHistory, &v.m_engine.m_historyA);
    EXPECT_EQ(v.m_undoCursor, -1);
    EXPECT_EQ(v.m_leadElemIndex, -1);
    EXPECT_EQ(v.m_bottomTrackOk, 1);
    EXPECT_EQ(v.m_crosshairColour, Rgb(0, 255, 0));
    EXPECT_EQ(v.m_drawing.m_bShowEndPoints, 1);
    EXPECT_EQ(v.m_trackA.m_bModeB, 1);
    EXPECT_EQ(v.m_writer.m_bCodeFirst, 1);
    // Device values reach the engine before anything is built.
    EXPECT_FLOAT_EQ(v.m_engine.m_params.wireDia, f.system.m_virtualDevice.m_fWireDiameter);
}

TEST(TrackViewObject, ToleranceModes) {
    struct Case {
        uint8_t mode;
        double dist, angle;
    } cases[] = {{0, 0.0001, 1e-8}, {1, 0.001, 1e-6}, {2, 2.0, 2e-5}, {7, 0.0001, 1e-8}};
    ViewFixture f;
    for (const Case& c : cases) {
        f.view.SetToleranceMode(c.mode);
        EXPECT_EQ(f.view.m_toleranceMode, c.mode);
        EXPECT_EQ(f.view.m_distTol, c.dist) << int(c.mode);
        EXPECT_EQ(f.view.m_angleTol, c.angle) << int(c.mode);
        // The engine holds its own distance tolerance, so a mode change has to reach both copies
        // or the picks and the track geometry would disagree.
        EXPECT_EQ(f.view.m_engine.m_distTol, c.dist) << int(c.mode);
    }
}

TEST(TrackViewObject, ClearAllStartsANewDrawingAndKeepsTheScratchSet) {
    ViewFixture f;
    f.SetDrawing(Square());
    // This line is the one that has to survive: ClearAll empties the drawing, track, history and
    // undo stack but leaves m_scratch alone.
    f.view.m_scratch.m_arrElements.push_back(Line(0, 0, 1, 1));
    f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
    f.view.m_trackA.m_strText = "B1000B0B1000GXL1\r\n";
    f.view.m_engine.m_historyA.push_back({18, 1, 1, {}});
    f.view.PushUndoRecord({CEditUndoRecord::kAdded, 0, 1, 0, Line(0, 0, 10, 0)});
    f.view.m_tempTrackValid = 1;
    // A new view starts with 1 here, so the 0 shows that ClearAll really restores the flag.
    f.view.m_writer.m_bCodeFirst = 0;
    f.view.ClearAll();
    EXPECT_TRUE(f.view.m_drawing.m_arrElements.empty());
    EXPECT_TRUE(f.view.m_trackA.m_arrElements.empty());
    EXPECT_TRUE(f.view.m_trackA.m_strText.empty());
    EXPECT_TRUE(f.view.m_engine.m_historyA.empty());
    EXPECT_TRUE(f.view.m_engine.m_endpointIndex.empty());
    EXPECT_TRUE(f.view.m_undoStack.empty());
    EXPECT_EQ(f.view.m_undoCursor, -1);
    EXPECT_EQ(f.view.m_tempTrackValid, 0);
    EXPECT_EQ(f.view.m_writer.m_bCodeFirst, 1);
    EXPECT_EQ(f.view.m_scratch.m_arrElements.size(), 1u);
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode2], "");
}

TEST(TrackViewObject, ResetProgrammingKeepsOrSetsTheTaperFlag) {
    ViewFixture f;
    f.SetDrawing(Square());
    f.view.m_pickState = 3;
    f.view.m_trackUnsaved = 1;
    // The flag starts at 1 in a new view. With 0 set first, the two calls can be told apart:
    // argument 1 leaves the 0 in place, argument 0 puts the flag back to 1.
    f.view.m_trackA.m_bModeB = 0;
    f.view.ResetProgramming(1);
    EXPECT_EQ(f.view.m_pickState, 0);
    EXPECT_EQ(f.view.m_trackUnsaved, 0);
    EXPECT_EQ(f.view.m_trackA.m_bModeB, 0);
    EXPECT_EQ(f.view.m_trackA.m_nStoredCount, 4);
    f.view.ResetProgramming(0);
    EXPECT_EQ(f.view.m_trackA.m_bModeB, 1);
}

TEST(TrackViewObject, NarrowCanvasKeepsAFiniteTransform) {
    // Client areas with little or no room, down to zero by zero, where a fit that divides by the
    // free width or height could give infinity or NaN.
    for (const IntRect client : {IntRect{0, 0, 13, 13}, IntRect{0, 0, 3, 200}, IntRect{0, 0, 0, 0}}) {
        for (bool withDrawing : {false, true}) {
            ViewFixture f;
            f.host.client = client;
            if (withDrawing) f.SetDrawing(Square(50));
            f.view.ResetView();
            const CEntityData& d = f.view.m_drawing;
            // Being finite is not enough: the scale is world units per pixel, and at 0 every pixel
            // would map to the same world point.
            EXPECT_TRUE(std::isfinite(d.m_dScale) && d.m_dScale > 0) << client.right << withDrawing;
            EXPECT_TRUE(std::isfinite(d.m_dOffsetX) && std::isfinite(d.m_dOffsetY));
            const Point3 w = f.view.ScreenToWorld({1, 1});
            EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y));
        }
    }
}

// ---- view transform -------------------------------------------------------

struct Canvas : ViewFixture {
    Canvas() {
        SetDrawing({Line(0, 0, 100, 0), Line(100, 0, 100, 50), Line(100, 50, 0, 50), Line(0, 50, 0, 0)});
    }
    // World point back to the screen and again to the world: pixels apart.
    double PixelsOff(IntPoint p, const Point3& world) const {
        const Point3 w = view.ScreenToWorld(p);
        // Dividing by the scale turns a world distance into pixels: at a scale of 0.25, an error
        // of 0.5 units counts as 2 pixels.
        return std::hypot(w.x - world.x, w.y - world.y) / view.m_drawing.m_dScale;
    }
};

TEST(TrackViewTransform, DoubleClickFitsTheDrawingAndMapsPointsBack) {
    Canvas c;
    ZoomAtPoint(c.view.m_drawing, 5, 5, c.view.m_rcDraw, 0.01, 3, {});  // far off first
    c.view.OnLButtonDblClk({10, 10});
    const IntRect inner = Inflate(c.view.m_rcDraw, -5);
    // Two opposite corners bound the whole rectangle, so if both lie inside the margin the drawing
    // does too. The third point checks the mapping away from the corners.
    for (const Point3& corner : {Point3{0, 0, 0}, Point3{100, 50, 0}, Point3{37.5, 12.25, 0}}) {
        const IntPoint s = c.view.WorldToScreen(corner);
        EXPECT_GE(s.x, inner.left);
        EXPECT_LE(s.x, inner.right);
        EXPECT_GE(s.y, inner.top);
        EXPECT_LE(s.y, inner.bottom);
        // Screen points are whole pixels, so the way back cannot be exact; up to one pixel is
        // allowed.
        EXPECT_LE(c.PixelsOff(s, corner), 1.0);
    }
    EXPECT_EQ(c.view.m_crosshairPending, 1);
}

TEST(TrackViewTransform, WheelNotchZoomsAboutTheMouse) {
    struct Case {
        std::vector<int> deltas;
        double factor;
    } cases[] = {
        {{120}, 2.0 / 3.0},
        {{-120}, 1.5},
        {{30, 30, 30, 30}, 2.0 / 3.0},  // a touchpad adds up to one notch
        {{60}, 1.0},                    // half a notch does nothing yet
        {{0}, 1.0},
        {{240}, 4.0 / 9.0},
        {{-50, -50, -50}, 1.5},
    };
    // Deltas add up until they reach 120, and each full notch multiplies the scale by 2/3 or 1.5.
    // Four times 30 makes one notch, 240 makes two and gives 4/9, and three times -50 makes -150,
    // which is one notch out and not yet a second.
    for (const Case& k : cases) {
        Canvas c;
        const IntPoint mouse{300, 200};
        // The world point under the mouse is taken before the zoom; it has to stay under the same
        // pixel afterwards, which a zoom about the canvas centre would not achieve.
        const Point3 under = c.view.ScreenToWorld(mouse);
        const double scale = c.view.m_drawing.m_dScale;
        for (int d : k.deltas) c.view.OnWheel(d, mouse);
        EXPECT_NEAR(c.view.m_drawing.m_dScale / scale, k.factor, 1e-9) << k.deltas.size();
        EXPECT_LE(c.PixelsOff(mouse, under), 1.0);
    }
}

TEST(TrackViewTransform, WheelDuringSimulationZoomsTheSimulationOnly) {
    Canvas c;
    c.view.m_simRunning = 1;
    const double scale = c.view.m_drawing.m_dScale;
    c.view.OnWheel(120, {10, 10});
    c.view.OnWheel(-120, {10, 10});
    c.view.OnWheel(-120, {10, 10});
    EXPECT_EQ(c.view.m_drawing.m_dScale, scale);
    // One notch forward and two back leave one net step of 1.1 outwards, while the drawing's scale
    // stays exactly as it was.
    EXPECT_NEAR(c.view.m_simZoom, 1 / 1.1, 1e-12);
}

TEST(TrackViewTransform, PanningKeepsTheRubberBandOnItsStart) {
    struct Case {
        uint8_t state;
        // The member pointers pair each stored screen point with the engine's world point it
        // stands for, so one loop body serves all the rows. In state 3 the alt flag selects the
        // second pair.
        IntPoint CTrackView::*reference;
        Point3 TrackEngine::*world;
        int alt;
    } cases[] = {
        {3, &CTrackView::m_lineStartScreen, &TrackEngine::m_pickPoint, 0},
        {3, &CTrackView::m_altStartScreen, &TrackEngine::m_pickPoint2, 1},
        {4, &CTrackView::m_cutInScreen, &TrackEngine::m_pickPoint, 0},
        {6, &CTrackView::m_threadScreen, &TrackEngine::m_threadPoint, 0},
    };
    for (const Case& k : cases) {
        Canvas c;
        c.view.m_pickState = k.state;
        c.view.m_useAltStart = k.alt;
        c.view.m_engine.*k.world = {20, 30, 0};
        // The screen point is a stored copy, not worked out at each use, so it starts out in step
        // with the world point and panning has to carry it along.
        c.view.*k.reference = c.view.WorldToScreen({20, 30, 0});
        c.view.OnMButtonDown({100, 100});
        c.view.OnMouseMove({160, 130}, kFlagMiddle);
        // A second move in another direction checks that the steps add up: from 100,100 by way of
        // 160,130 to 90,170 is a net pan of -10,70.
        c.view.OnMouseMove({90, 170}, kFlagMiddle);
        c.view.OnMButtonUp({90, 170});
        EXPECT_EQ(c.view.*k.reference, c.view.WorldToScreen({20, 30, 0})) << int(k.state);
        // Compares with an unpanned canvas, since the check above would also pass if the pan had
        // done nothing.
        EXPECT_NE(c.view.WorldToScreen({20, 30, 0}), (Canvas().view.WorldToScreen({20, 30, 0})));
        if (k.state == 3) {
            const CrosshairFigure fig = c.view.CurrentCrosshair();
            EXPECT_TRUE(fig.rubber);
            EXPECT_EQ(fig.rubberFrom, c.view.WorldToScreen({20, 30, 0}));
        }
    }
}

TEST(TrackViewTransform, CoordinatesShowWithThreeDecimals) {
    Canvas c;
    const IntPoint p = c.view.WorldToScreen({12.5, 7.25, 0});
    c.view.OnMouseMove(p, 0);
    // The expected text comes from the pixel mapped back to the world, not from 12.5 and 7.25,
    // because rounding to a pixel shifts the point a little.
    const Point3 w = c.view.ScreenToWorld(p);
    std::string x, y;
    AppendFixed(x, w.x, 3);
    AppendFixed(y, w.y, 3);
    EXPECT_EQ(c.host.coordX, x);
    EXPECT_EQ(c.host.coordY, y);
    EXPECT_NE(c.host.coordX.find('.'), std::string::npos);
    // The point and three digits make 4 characters: in "12.500" the length is 6 and the point is
    // at index 2.
    EXPECT_EQ(c.host.coordX.size() - c.host.coordX.find('.'), 4u);
    // The snap point wins while a marker is shown.
    c.view.m_snapShown = 1;
    c.view.m_snapPoint = {-1.5, 2, 0};
    // The mouse is 3 pixels further on, yet the boxes show the snap point's own coordinates.
    c.view.OnMouseMove({p.x + 3, p.y}, 0);
    EXPECT_EQ(c.host.coordX, "-1.500");
    EXPECT_EQ(c.host.coordY, "2.000");
}

// ---- mouse --------------------------------------------------------------------

TEST(TrackViewMouse, CrosshairFollowsTheMouseAndAPendingOneOnlyErases) {
    Canvas c;
    c.view.OnMouseMove({100, 100}, 0);
    EXPECT_EQ(c.view.m_crosshairShown, 1);
    EXPECT_EQ(c.view.m_mouseInside, 1);
    EXPECT_TRUE(c.host.captured);
    EXPECT_EQ(c.host.cursor, CanvasCursor::Blank);
    // The same point again: nothing is redrawn.
    const size_t before = c.host.invalidated.size();
    c.view.OnMouseMove({100, 100}, 0);
    // The host notes every invalidated area, so an unchanged count shows that the repeated move
    // asked for no redraw.
    EXPECT_EQ(c.host.invalidated.size(), before);
    // A repaint took the crosshair off and will put it back; a move before that only erases.
    c.view.m_crosshairPending = 1;
    c.view.OnMouseMove({120, 100}, 0);
    EXPECT_EQ(c.view.m_crosshairShown, 0);
    // The erasing move uses up the flag, so the next move draws the crosshair again.
    EXPECT_EQ(c.view.m_crosshairPending, 0);
    c.view.OnMouseMove({130, 100}, 0);
    EXPECT_EQ(c.view.m_crosshairShown, 1);
    EXPECT_EQ(c.view.m_cursorPt, (IntPoint{130, 100}));
    // Leaving the canvas releases the mouse.
    c.view.OnMouseMove({900, 100}, 0);
    EXPECT_EQ(c.view.m_crosshairShown, 0);
    EXPECT_FALSE(c.host.captured);
    EXPECT_EQ(c.view.m_mouseInside, 0);
}

TEST(TrackViewMouse, MovesCountOnlyWhileTheMainWindowIsActive) {
    Canvas c;
    c.view.OnMouseMove({100, 100}, 0);
    // The first move captured the mouse. A move in the background must release it and leave the
    // stored cursor point where it was.
    c.host.foreground = false;
    c.view.OnMouseMove({150, 150}, 0);
    EXPECT_FALSE(c.host.captured);
    EXPECT_EQ(c.view.m_cursorPt, (IntPoint{100, 100}));
}

TEST(TrackViewMouse, MiddleButtonShowsTheClosedHand) {
    Canvas c;
    c.view.OnMouseMove({100, 100}, 0);
    c.view.OnMButtonDown({100, 100});
    EXPECT_EQ(c.host.cursor, CanvasCursor::ClosedHand);
    // The crosshair is off while the hand is shown and comes back on release, without waiting for
    // another move.
    EXPECT_EQ(c.view.m_crosshairShown, 0);
    c.view.OnMButtonUp({120, 110});
    EXPECT_EQ(c.host.cursor, CanvasCursor::Blank);
    EXPECT_EQ(c.view.m_crosshairShown, 1);
}

// ---- right button and keys --------------------------------------------------------

struct Clock {
    uint32_t now = 1000;
    Clock() {
        // The lambda holds this object's address, so a Clock must stay in place while it is
        // installed. Tests advance time by changing now.
        SetTickSource([this] { return now; });
    }
    // Without this the global tick source would keep pointing at a destroyed Clock when the next
    // test runs.
    ~Clock() { SetTickSource(nullptr); }
};

TEST(TrackViewKeys, LetterRThenRightClickRunsTheReorderWithinFiveSeconds) {
    struct Case {
        int key;
        uint32_t wait;
        unsigned flags;
        bool timerFired;
        bool posts;
    } cases[] = {
        {'R', 0, 0, false, true},      {'r', 4999, 0, false, true}, {'R', 5000, 0, false, false},
        {'R', 6000, 0, true, false},   {'x', 10, 0, false, false},  {'R', 10, kFlagShift, false, false},
    };
    // The limit is exclusive: 4999 ms still posts the command, 5000 does not, even though the
    // timer has not fired in that row. Either case of the letter works, while another letter or
    // Shift on the click posts nothing.
    for (const Case& k : cases) {
        // Declared before the canvas so that it is destroyed after it, and the view never outlives
        // its tick source.
        Clock clock;
        Canvas c;
        c.view.OnChar(k.key);
        EXPECT_EQ(c.host.timers[kCanvasTimerShortcut], 5000);
        clock.now += k.wait;
        if (k.timerFired) c.view.OnTimer(kCanvasTimerShortcut);
        c.view.OnRButtonUp({50, 50}, k.flags);
        EXPECT_EQ(c.host.posted.size(), k.posts ? 1u : 0u) << char(k.key) << k.wait;
        if (k.posts) {
            EXPECT_EQ(c.host.posted.front(), kCmdReorderJumps);
        }
    }
}

TEST(TrackViewKeys, ShiftRightClickDoesNothingAtAll) {
    Canvas c;
    c.view.m_pickState = 2;
    c.view.m_tempTrack.m_arrElements.push_back(Line(0, 0, 1, 0));
    c.view.m_tempTrackValid = 1;
    // With the skip flag at 0, Shift is the only difference between the two clicks.
    c.view.m_skipRButtonUp = 0;
    c.view.OnRButtonUp({50, 50}, kFlagShift);
    EXPECT_EQ(c.view.m_tempTrackValid, 1);
    EXPECT_TRUE(c.view.m_trackA.m_arrElements.empty());
    // Without Shift the pending contour is committed.
    c.view.OnRButtonUp({50, 50}, 0);
    EXPECT_EQ(c.view.m_tempTrackValid, 0);
    EXPECT_EQ(c.view.m_trackA.m_arrElements.size(), 1u);
}

TEST(TrackViewKeys, TypedNumbersGoToThePromptInTheStatesThatTakeThem) {
    struct Case {
        uint8_t state;
        // State 2 takes text only while not programming. State 3 refuses it only when programming
        // and the alternative start are both on. State 6 takes it even with both on, and state 0
        // does not.
        int programming, alt;
        bool takes;
    } cases[] = {{2, 0, 0, true}, {2, 1, 0, false}, {3, 1, 0, true}, {3, 1, 1, false},
                 {3, 0, 1, true}, {6, 1, 1, true},  {0, 1, 0, false}};
    for (const Case& k : cases) {
        Canvas c;
        c.view.m_pickState = k.state;
        c.view.m_programming = k.programming;
        c.view.m_useAltStart = k.alt;
        c.view.m_prompt = "P:";
        // The backspace removes the 3 and the slash is then appended, so "12.5,-3" becomes
        // "12.5,-/". Characters are collected as typed; the text need not form a valid number.
        for (int ch : std::vector<int>{'1', '2', '.', '5', ',', '-', '3', kCharBackspace, '/'}) c.view.OnChar(ch);
        EXPECT_EQ(c.view.m_typedText, k.takes ? "12.5,-/" : "") << int(k.state);
        if (k.takes) {
            EXPECT_EQ(c.host.prompt, "P:12.5,-/");
        }
    }
}

TEST(TrackViewKeys, EscapeCommitsAPendingContour) {
    Canvas c;
    c.view.m_pickState = 4;
    c.view.m_tempTrack.m_arrElements.push_back(Line(0, 0, 1, 0));
    c.view.m_tempTrackValid = 1;
    c.view.OnChar(kCharEscape);
    EXPECT_EQ(c.view.m_trackA.m_arrElements.size(), 1u);
    EXPECT_EQ(c.view.m_tempTrackValid, 0);
    // Escape goes through OnChar like the shortcut letters but must not be remembered as one, or
    // it would count for the next right click.
    EXPECT_EQ(c.view.m_shortcutKey, 0);
}

TEST(TrackViewCommands, OnlyRegisteredCommandsRun) {
    Canvas c;
    int runs = 0;
    // An unknown id has to return false so that the caller can tell it was not handled; the same
    // id returns true once a callback is registered.
    EXPECT_FALSE(c.view.OnCommand(32918));
    c.view.RegisterCommand(32918, [&] { ++runs; });
    EXPECT_TRUE(c.view.OnCommand(32918));
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace sparvik
