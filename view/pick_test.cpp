// Hover, snaps, the picking state machine, typed input, the edit commands,
// Refresh and the right button of the canvas model, driven as the widget
// drives it: mouse points in pixels, characters, right clicks.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>
#include <tuple>

#include "cam/clearance.h"
#include "cam/tests/contours.h"
#include "cam/track_attribute.h"
#include "core/hit_testing.h"
#include "core/recording_painter.h"
#include "platform/codepage.h"
#include "view/tests/view_fixture.h"
#include "view/typed_number.h"

namespace sparvik {
namespace {
using namespace test;

// A canvas with a known transform: 0.1 mm a pixel, world (0, 0) at pixel
// (100, 500), so world (x, y) is pixel (100 + 10x, 500 - 10y).
struct PickFixture : ViewFixture {
    // The transform is set after the drawing, so the numbers in Place hold whatever SetDrawing did
    // to the view. Without an argument the canvas starts blank.
    explicit PickFixture(const std::vector<PathElement>& drawing = {}) {
        SetDrawing(drawing);
        Place();
    }
    // Place and Px state the same transform twice, once for the view and once for the tests.
    // Change one and the other must follow, or each mouse point lands beside its target.
    void Place() {
        view.m_drawing.m_dScale = 0.1;
        view.m_drawing.m_dScaleY = 0.1;
        view.m_drawing.m_dOffsetX = 100;
        view.m_drawing.m_dOffsetY = 500;
        // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix, so this writes the identity.
        for (int i = 0; i < 9; ++i) view.m_drawing.m_matView[i] = (i % 4 == 0) ? 1.0 : 0.0;
    }
    // Rounds to whole pixels, so a test can only aim in steps of 0.1 mm: (9.8, 0.2) becomes pixel
    // (198, 498), and a y of 0.04 falls on the same pixel row as 0.
    static IntPoint Px(double x, double y) {
        return {static_cast<int>(std::lround(100 + 10 * x)), static_cast<int>(std::lround(500 - 10 * y))};
    }
    // The first move parks the pointer at pixel (1, 1), which is world (-9.9, 49.9). Keep test
    // geometry away from there, or it is hovered on the way.
    void Move(double x, double y, unsigned flags = 0) {
        // Two moves, so that the pointer counts as moved even at the same pixel.
        view.OnMouseMove({1, 1}, flags);
        view.OnMouseMove(Px(x, y), flags);
    }
    // The move comes first because a click takes the snap point that the last hover found. Tests
    // that need a click without a fresh hover call OnLButtonDown themselves.
    void Click(double x, double y, unsigned flags = 0) {
        Move(x, y, flags);
        view.OnLButtonDown(Px(x, y), flags);
    }
    // The cast keeps bytes above 127 from arriving as negative numbers where char is signed. Enter
    // is not sent; the caller adds kCharEnter when the text is to be applied.
    void Type(const std::string& text) {
        for (char c : text) view.OnChar(static_cast<unsigned char>(c));
    }
    // This is the live list, so a test can change an element without an edit command and therefore
    // without an undo record.
    std::vector<PathElement>& Elements() { return view.m_drawing.m_arrElements; }
    // The host receives its texts in code page 936, while the literals in these tests are UTF-8;
    // comparing them unconverted would fail on each Chinese character.
    std::string Prompt() const { return Cp936ToUtf8(host.prompt); }
};

// ---- grid ------------------------------------------------------------------

// The grid must never lose an element that the full measure finds near.
void ExpectSameAsFullMeasure(PickFixture& f, IntPoint p, const char* what) {
    // Pairs of element index and distance, as the grid search reports them.
    std::vector<std::pair<int, double>> near;
    f.view.NearElements(p, 15.0, near);
    // The reference measures the distance to each element without the grid, for the same pixel.
    const std::vector<double> all = ComputeNearestDistances(f.view.m_drawing, p.x, p.y, f.view.m_drawing, GeomTolerance{});
    std::vector<int> expected, got;
    for (size_t i = 0; i < all.size(); ++i)
        if (std::fabs(all[i]) < 15.0) expected.push_back(static_cast<int>(i));
    // The grid may also hand back candidates beyond the radius, so both sides go through the same
    // strict test. A NaN distance fails it and drops out of both lists.
    for (auto [i, d] : near)
        if (std::fabs(d) < 15.0) got.push_back(i);
    // Comparing the vectors compares order too: the expected indices ascend, so NearElements must
    // report ascending indices without duplicates.
    EXPECT_EQ(got, expected) << what << " at " << p.x << "," << p.y;
}

// Edits change the grid piecemeal while the reference starts from the elements each time, so an
// entry left over from an earlier state shows up as a difference at the next step.
TEST(PickGrid, MovesBetweenAppendsDeletesAndUndosReadNothingStale) {
    // The fixed seed makes a failing sequence repeat from run to run with the same standard
    // library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 60);
    std::vector<PathElement> drawing;
    for (int i = 0; i < 300; ++i) {
        const double x = u(rng), y = u(rng);
        // Each third element is an arc with a radius from 0.5 to 3.5 mm; the others are lines
        // reaching up to 6 mm further in x and y. x and y are drawn beforehand because both ends
        // of a line need them.
        drawing.push_back(i % 3 == 0 ? Arc(x, y, 0.5 + u(rng) / 20, u(rng) * 6, 120) : Line(x, y, x + u(rng) / 10, y + u(rng) / 10));
    }
    PickFixture f(drawing);
    // These three values put the view where EnterEditMode(2) does, waiting for the start of a
    // line, so that mouse moves look for elements.
    f.view.m_pickState = 2;
    f.view.m_programming = 0;
    f.view.m_engine.m_editCmd = 2;
    std::uniform_int_distribution<int> op(0, 4);
    for (int step = 0; step < 400; ++step) {
        switch (op(rng)) {
            case 0: f.view.AddDrawingLine({u(rng), u(rng), 0}, {u(rng), u(rng), 0}); break;
            case 1: f.view.AddDrawingCircle({u(rng), u(rng), 0}, 1 + u(rng) / 10); break;
            // The modulo needs at least one element. About one step in five deletes, some 80 of
            // the 400, against 300 elements at the start.
            case 2: f.view.DeleteDrawingElement(static_cast<int>(u(rng) * 4) % static_cast<int>(f.Elements().size())); break;
            case 3: f.view.Undo(); break;
            default: f.view.Redo(); break;
        }
        const IntPoint p = PickFixture::Px(u(rng), u(rng));
        // The hover runs its own search first, so whatever that search keeps for later is in place
        // when the comparison asks about the same pixel.
        f.view.OnMouseMove(p, 0);
        ExpectSameAsFullMeasure(f, p, "after an edit");
        // The later steps build on the same drawing, so going on would bury the first failure
        // under its consequences.
        if (HasFailure()) return;
    }
    // A track makes deletes mark instead of remove.
    f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
    // Marked elements keep their places, so k names twenty different elements; with removal the
    // list would shift under the loop.
    for (int k = 0; k < 20; ++k) f.view.DeleteDrawingElement(k);
    // Ten more undos than there were marks, so the undoing goes on into what the random steps left
    // on the stack.
    for (int k = 0; k < 30; ++k) f.view.Undo();
    ExpectSameAsFullMeasure(f, PickFixture::Px(30, 30), "after marking and undoing");
}

TEST(PickGrid, ADamagedElementIsNeverNearAndDoesNotStopTheSearch) {
    // Two kinds of damage in one arc: a radius that is not a number, and a centre that overflows
    // to infinity once it is multiplied by the 10 pixels a millimetre.
    PathElement broken = Arc(5, 5, 2, 0, 90);
    broken.radius = std::numeric_limits<double>::quiet_NaN();
    broken.centre.x = 1e308;
    // Finite but enormous: a grid that visited each cell under this arc would not come to an end.
    PathElement huge = Arc(0, 0, 1e300, 0, 1);
    PickFixture f({broken, huge, Line(0, 0, 10, 0)});
    std::vector<std::pair<int, double>> near;
    // The point is pixel (150, 499), one pixel above the line on y = 0, so the line must be found.
    f.view.NearElements(PickFixture::Px(5, 0.1), 15.0, near);
    ASSERT_FALSE(near.empty());
    for (auto [i, d] : near) {
        EXPECT_TRUE(std::isfinite(d)) << i;
        if (i == 0) ADD_FAILURE() << "the damaged arc was reported near";
    }
    // The line comes last in the drawing, so finding it shows that the two elements before it did
    // not end the search. The huge arc may be reported as well, as long as its distance is finite.
    EXPECT_EQ(near.back().first, 2);
}

// ---- the zoomed-in picture ---------------------------------------------------

// What a picture shows: its lines with their pens, and its dots.
struct Shown {
    // From and to in pixels, then colour and width, in the order painted.
    std::vector<std::tuple<int, int, int, int, Colour, int>> lines;
    std::vector<std::tuple<int, int, int, int>> dots;
    // The defaulted comparison goes through both vectors in order, so two pictures with the same
    // strokes in another painting order count as different.
    bool operator==(const Shown&) const = default;
};
// Paints one layer into a recorder and returns what came out. With indexed the view uses its
// index, otherwise it goes through each element; parts is handed to each Step, and walked, if
// given, receives the count of elements visited.
Shown Picture(CTrackView& view, bool indexed, size_t* walked = nullptr, size_t parts = SIZE_MAX) {
    view.m_indexedPaint = indexed;
    RecordingPainter painter({0, 0, 800, 600});
    auto walk = view.BeginDrawingLayer(painter);
    // Step returns true once the layer is finished, so the loop needs no body. The count is read
    // only afterwards, when it covers all the parts.
    while (!walk->Step(parts)) {
    }
    if (walked) *walked = walk->Walked();
    Shown s;
    for (const auto& g : painter.segments) s.lines.emplace_back(g.from.x, g.from.y, g.to.x, g.to.y, g.colour, g.width);
    for (const auto& c : painter.Of(RecordingPainter::Op::Ellipse))
        s.dots.emplace_back(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
    return s;
}

// A zoomed-in view walks only the elements the index finds in view, in
// parts or at once, and shows exactly what walking every element shows,
// while the drawing is edited, undone and redone between pictures.
TEST(ZoomedPicture, WalksOnlyWhatIsInViewAndShowsTheSame) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 600);
    std::vector<PathElement> drawing;
    // 20000 elements on 600 x 600 mm are about one per 18 square millimetres, so the window of 80
    // x 60 mm holds some 270 of them. That leaves wide room below the limit of a tenth checked
    // further down.
    for (int i = 0; i < 20000; ++i) {
        const double x = u(rng), y = u(rng);
        drawing.push_back(i % 3 == 0 ? Arc(x, y, 0.5 + u(rng) / 100, u(rng), 120)
                                     : Line(x, y, x + u(rng) / 60 - 5, y + u(rng) / 60 - 5));
    }
    PickFixture f(drawing);
    f.view.m_pickState = 2;
    f.view.m_programming = 0;
    f.view.m_engine.m_editCmd = 2;
    // 10 pixels a millimetre, y up: the window shows about 80 x 60 mm of
    // the 600 x 600 mm drawing, around (100, 100).
    auto place = [&] {
        // With this transform (100, 100) goes to x = 10 * 100 - 600 = 400 and y = 1300 - 10 * 100
        // = 300, the middle of the 800 x 600 picture. The window thus spans x 60 to 140 and y 70
        // to 130.
        CEntityData& d = f.view.m_drawing;
        const double m[6] = {10, 0, 0, 0, -10, 0};
        std::copy(m, m + 6, d.m_matView);
        d.m_dOffsetX = -600;
        d.m_dOffsetY = 1300;
        d.m_bClipToWindow = 0;
    };
    std::uniform_int_distribution<int> op(0, 4);
    // New elements start within or just outside the window, so that edits change the picture
    // instead of happening out of sight.
    std::uniform_real_distribution<double> near(60, 140);
    for (int step = 0; step < 60; ++step) {
        switch (op(rng)) {
            case 0: f.view.AddDrawingLine({near(rng), near(rng), 0}, {near(rng), near(rng), 0}); break;
            case 1: f.view.AddDrawingCircle({near(rng), near(rng), 0}, 1 + u(rng) / 100); break;
            // Deletions spread over the whole drawing, so nearly all of them are out of view, but
            // they still shift the indices of the elements behind them, which the index has to
            // follow.
            case 2: f.view.DeleteDrawingElement(static_cast<int>(u(rng) * 33) % static_cast<int>(f.Elements().size())); break;
            case 3: f.view.Undo(); break;
            default: f.view.Redo(); break;
        }
        // Set again before each pair of pictures, so both are painted with the same transform
        // whatever the edit did to it.
        place();
        size_t walked = 0;
        const Shown all = Picture(f.view, false);
        // Odd steps paint in parts of 7 and even steps in one go; both must give the picture of
        // the full walk.
        const Shown indexed = Picture(f.view, true, &walked, step % 2 ? 7 : SIZE_MAX);
        // Two empty pictures would be equal too, so the comparison means something only if lines
        // were painted.
        ASSERT_FALSE(all.lines.empty());
        ASSERT_EQ(indexed, all) << "step " << step;
        EXPECT_LT(walked, f.Elements().size() / 10) << "step " << step;
    }
    // Zoomed out over the whole drawing, every element is walked.
    FitToRect(f.view.m_drawing, {0, 0, 800, 600}, 1, true, ViewPresets{});
    size_t walked = 0;
    EXPECT_EQ(Picture(f.view, true, &walked, 1000), Picture(f.view, false));
    // With everything in view the index may leave nothing out, and painting in parts of 1000 may
    // neither skip nor repeat an element at the seams.
    EXPECT_EQ(walked, f.Elements().size());
}

// ---- hover and snaps -------------------------------------------------------

TEST(Hover, EverySnapKind) {
    // One row is one drawing, one mouse position and the snap expected there. code is compared
    // with m_snapKind and marker with m_markKind; for marker 7 only the absence of a snap is
    // checked, so the code of such a row has no effect.
    struct Case {
        const char* what;
        std::vector<PathElement> drawing;
        uint8_t state;
        double x, y;       // mouse, world mm
        int code, marker;  // expected snap; marker 7: none
        double sx, sy;
        int nearest = 0;   // m_nearestSnap
        Point3 ref{};      // reference point of states 3 and 6
    };
    // Arc takes centre, radius, start angle and sweep in degrees: Arc(0, 0, 10, 10, 70) runs from
    // 10 to 80, so its midpoint lies at 45. The crossing lines solve y = 0.2 + 0.01x and x = 0.2 +
    // 0.01y, which gives 0.202 for both, within the tolerance of the 0.2 in the table.
    const Case cases[] = {
        {"line end", {Line(0, 0, 20, 0)}, 2, 19.5, 0.2, 1, 0, 20, 0},
        {"line start", {Line(0, 0, 20, 0)}, 2, 0.6, -0.2, 0, 0, 0, 0},
        {"line midpoint", {Line(0, 0, 20, 0)}, 2, 9.3, 0.2, 2, 4, 10, 0},
        {"line without a point near gives nothing", {Line(0, 0, 40, 0)}, 2, 5, 0.2, -1, 7, 0, 0},
        {"perpendicular foot from the line start", {Line(0, 0, 40, 0)}, 3, 5.5, 0.2, 8, 5, 5, 0, 0, {5, 8, 0}},
        {"nearest point on a line", {Line(0, 0, 40, 0)}, 2, 5, 0.2, 9, 6, 5, 0, 1},
        {"quadrant +x", {Circle(0, 0, 10)}, 2, 9.8, 0.6, 2, 3, 10, 0},
        {"quadrant +y", {Circle(0, 0, 10)}, 2, 0.6, 10.1, 3, 3, 0, 10},
        {"quadrant -x", {Circle(0, 0, 10)}, 2, -10.1, 0.6, 4, 3, -10, 0},
        {"quadrant -y", {Circle(0, 0, 10)}, 2, 0.5, -9.9, 5, 3, 0, -10},
        {"arc midpoint", {Arc(0, 0, 10, 10, 70)}, 2, 10 * std::cos(Rad(45)), 10 * std::sin(Rad(45)) + 0.1, 7, 4,
         10 * std::cos(Rad(45)), 10 * std::sin(Rad(45))},
        {"tangent point towards the reference", {Circle(0, 0, 10)}, 3, 10 * std::cos(Rad(30)), 10 * std::sin(Rad(30)), 8, 5,
         10 * std::cos(Rad(30)), 10 * std::sin(Rad(30)), 0, {20 * std::cos(Rad(30)), 20 * std::sin(Rad(30)), 0}},
        {"nearest point on a circle from outside", {Circle(0, 0, 10)}, 2, 10 * std::cos(Rad(20)) * 1.02,
         10 * std::sin(Rad(20)) * 1.02, 9, 6, 10 * std::cos(Rad(20)), 10 * std::sin(Rad(20)), 1},
        {"an arc without a point near gives its centre", {Circle(0, 0, 10)}, 2, 10 * std::cos(Rad(20)),
         10 * std::sin(Rad(20)), 6, 2, 0, 0},
        {"but not in the contour pick", {Circle(0, 0, 10)}, 1, 10 * std::cos(Rad(20)), 10 * std::sin(Rad(20)), -1, 7, 0, 0},
        {"two crossing lines snap to their intersection", {Line(-20, 0, 20, 0.4), Line(0, -20, 0.4, 20)}, 2, 0.3, 0.3, -1, 1,
         0.2, 0.2},
        {"two collinear pieces of one line do not", {Line(-20, 0, 0, 0), Line(0, 0, 20, 0)}, 2, 1.0, 0.1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh view for each row, so no hover or snap is carried over from the row before.
        PickFixture f(c.drawing);
        f.view.m_pickState = c.state;
        // State 1 is the contour pick and belongs to programming; the other states are tested as
        // drawing commands.
        f.view.m_programming = c.state == 1 ? 1 : 0;
        f.view.m_nearestSnap = c.nearest;
        // The reference goes into both points, so a row works whichever of the two its state
        // reads.
        f.view.m_engine.m_pickPoint = c.ref;
        f.view.m_engine.m_threadPoint = c.ref;
        f.Move(c.x, c.y);
        if (c.marker == 7) {
            EXPECT_EQ(f.view.m_snapShown, 0) << c.what;
            continue;
        }
        ASSERT_EQ(f.view.m_snapShown, 1) << c.what;
        EXPECT_EQ(f.view.m_markKind, c.marker) << c.what;
        EXPECT_EQ(f.view.m_snapKind, c.code) << c.what;
        // 0.02 mm is a fifth of a pixel. A snap that merely handed back the mouse position would
        // miss by more than that in these rows.
        EXPECT_NEAR(f.view.m_snapPoint.x, c.sx, 0.02) << c.what;
        EXPECT_NEAR(f.view.m_snapPoint.y, c.sy, 0.02) << c.what;
        EXPECT_EQ(f.view.m_snapPoint.z, 0.0) << c.what;
    }
}

TEST(Hover, ContourPickOffersOnlyWhatItMay) {
    // Elements 0 to 2 close a triangle, 3 is a full circle and 4 a line that touches nothing.
    PickFixture f({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 0), Circle(40, 0, 5), Line(60, 0, 70, 0)});
    f.view.m_pickState = 1;
    f.view.m_programming = 1;
    // A free contour lights up as a whole.
    f.Move(5, 0.2);
    // The highlight names the one element under the pointer, while the hover chain holds the whole
    // contour that a click would take.
    EXPECT_EQ(f.view.m_drawing.m_nHighlightIndex, 0);
    EXPECT_EQ(f.view.m_hoverChain.size(), 3u);
    // Farther than 5 px (0.5 mm) from everything: nothing.
    f.Move(5, 0.8);
    EXPECT_EQ(f.view.m_drawing.m_nHighlightIndex, -1);
    EXPECT_TRUE(f.view.m_hoverChain.empty());
    // A full circle alone.
    f.Move(45.1, 0.5);
    // The pointer is about 0.12 mm outside the circle, a little over one pixel. A full circle is
    // closed by itself, so its chain is that single element.
    EXPECT_EQ(f.view.m_hoverChain, std::vector<int>{3});
    EXPECT_EQ(f.view.m_hoverChainResult, 0);
    // Its centre, away from the line, highlights it while it is free.
    f.Move(20, 20);
    f.Move(40.3, 0.3);
    // (40.3, 0.3) is about 4 pixels from the centre and more than 4 mm from the circle's line, so
    // only the centre can answer here.
    EXPECT_EQ(f.view.m_centreHover, 3);
    // The next line changes the element directly. Moving away first and back afterwards makes the
    // view work out the hover anew.
    f.Move(20, 20);
    f.Elements()[3].sourceId = 1;  // programmed
    f.Move(40.3, 0.3);
    EXPECT_EQ(f.view.m_centreHover, -1);
    // A programmed element only with Ctrl held.
    f.Elements()[4].sourceId = 7;
    f.Move(65, 0.1);
    EXPECT_EQ(f.view.m_drawing.m_nHighlightIndex, -1);
    // Same spot and same element as before; only the Ctrl flag differs.
    f.Move(65, 0.1, kFlagControl);
    EXPECT_EQ(f.view.m_drawing.m_nHighlightIndex, 4);
}

TEST(Hover, AClickTakesTheSnapPoint) {
    PickFixture f({Line(0, 0, 20, 0)});
    f.view.EnterEditMode(2);
    f.Click(19.6, 0.3);  // snaps to the end (20, 0)
    // Exactly 20, not the 19.6 that was clicked: the value comes from the line's end and not from
    // the pixel.
    EXPECT_EQ(f.view.m_engine.m_pickPoint.x, 20.0);
    EXPECT_EQ(f.view.m_engine.m_pickPoint.y, 0.0);
    EXPECT_EQ(f.view.m_pickState, 3);
    EXPECT_EQ(f.view.m_snapShown, 0);  // the marker went with the click
}

// ---- drawing edits -------------------------------------------------------------

TEST(DrawingEdits, LineChainWithItsPrompts) {
    // The first click sets the start and each later one adds a line from the last point, so three
    // clicks make two lines and the second starts where the first ended.
    PickFixture f;
    f.view.EnterEditMode(2);
    EXPECT_EQ(f.Prompt(), "拾取或输入线条的起点: ");
    EXPECT_EQ(f.view.m_pickState, 2);
    f.Click(0, 0);
    EXPECT_EQ(f.Prompt(), "继续拾取或输入线条终点: ");
    f.Click(10, 0);
    f.Click(10, 10);
    ASSERT_EQ(f.Elements().size(), 2u);
    EXPECT_EQ(f.Elements()[1].start.x, 10.0);
    EXPECT_EQ(f.Elements()[1].end.y, 10.0);
    EXPECT_EQ(f.Elements()[1].sourceId, -2);
    EXPECT_EQ(f.view.m_pickState, 3);
    // To its own start: nothing.
    f.Click(10, 10);
    // A line of length zero is dropped, and the command keeps waiting for another end point.
    EXPECT_EQ(f.Elements().size(), 2u);
    EXPECT_EQ(f.view.m_pickState, 3);
    // Both ends of each line are in the endpoint index; undo takes them back.
    EXPECT_TRUE(SameIndex(f.view.m_engine.m_endpointIndex, RebuiltIndex(f.Elements())));
    f.view.Undo();
    EXPECT_EQ(f.Elements().size(), 1u);
    // The view keeps its endpoint index up to date edit by edit; RebuiltIndex makes one afresh
    // from the elements. If they differ, an edit or its undo forgot an end.
    EXPECT_TRUE(SameIndex(f.view.m_engine.m_endpointIndex, RebuiltIndex(f.Elements())));
    // The right button ends the command.
    f.view.OnRButtonDown(PickFixture::Px(3, 3), 0);
    EXPECT_EQ(f.view.m_pickState, 0);
}

// State 2 waits for the centre and state 3 for the radius; a finished circle returns to state 2,
// so circles can be drawn one after another.
TEST(DrawingEdits, CircleGoesFromRadiusBackToCentre) {
    PickFixture f;
    f.view.EnterEditMode(5);
    EXPECT_EQ(f.Prompt(), "拾取圆的中心点: ");
    f.Click(5, 5);
    EXPECT_EQ(f.view.m_pickState, 3);
    EXPECT_EQ(f.Prompt(), "输入圆的半径或者直径(D数值)(默认半径:5):");
    f.Click(5, 5);  // on the centre: nothing
    EXPECT_TRUE(f.Elements().empty());
    // (8, 9) is 3 and 4 away from the centre (5, 5), so the radius is 5. The circle starts at its
    // +x point, 5 + 5 = 10, and sweeps 2 pi.
    f.Click(8, 9);
    ASSERT_EQ(f.Elements().size(), 1u);
    const PathElement& c = f.Elements()[0];
    EXPECT_EQ(c.kind, kKindCircle);
    EXPECT_DOUBLE_EQ(c.radius, 5.0);
    EXPECT_DOUBLE_EQ(c.start.x, 10.0);
    EXPECT_DOUBLE_EQ(c.sweep, 6.283185307179586);
    EXPECT_EQ(f.view.m_pickState, 2);
    EXPECT_EQ(f.Prompt(), "继续拾取圆的中心点: ");
}

TEST(DrawingEdits, DeleteMarksWhileATrackExistsAndRemovesOtherwise) {
    // An existing track decides how a delete works: with one the element stays in the list and is
    // marked, without one it is taken out.
    for (bool track : {false, true}) {
        PickFixture f(Square());
        if (track) f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
        f.view.EnterEditMode(1);
        EXPECT_EQ(f.view.m_pickState, 7);
        // Half-way along the bottom side, which is element 0 of the square.
        f.Click(5, 0.1);
        if (track) {
            ASSERT_EQ(f.Elements().size(), 4u);
            EXPECT_EQ(f.Elements()[0].segmentKind, kSegDeleted);
        } else {
            ASSERT_EQ(f.Elements().size(), 3u);
        }
        // The ends of the deleted side must be gone from the index in both modes, though only one
        // of them shortens the list.
        EXPECT_TRUE(SameIndex(f.view.m_engine.m_endpointIndex, RebuiltIndex(f.Elements()))) << track;
        // Nothing is hovered over a deleted element any more.
        f.Move(5, 0.1);
        // Holds in both modes: a marked element may not be hovered, and after a removal index 0 is
        // the former element 1, which is not near this point.
        EXPECT_NE(f.view.m_drawing.m_nHighlightIndex, 0);
        f.view.Undo();
        ASSERT_EQ(f.Elements().size(), 4u);
        // Undo has to bring the side back at index 0 and as a contour segment, either by inserting
        // it or by clearing the mark.
        EXPECT_EQ(f.Elements()[0].segmentKind, kSegContour);
        EXPECT_TRUE(SameIndex(f.view.m_engine.m_endpointIndex, RebuiltIndex(f.Elements()))) << track;
        f.Move(5, 0.1);
        EXPECT_EQ(f.view.m_drawing.m_nHighlightIndex, 0) << track;
    }
}

TEST(DrawingEdits, FilletPicksAndItsPrompt) {
    PickFixture f(Square());
    // Two radii are tried because the prompt must show 2.5 with its decimal and 5 without a
    // trailing point or zeros.
    f.view.m_filletRadius = 2.5;
    f.view.EnterEditMode(0);
    EXPECT_EQ(f.Prompt(), "拾取倒圆角的第一边,按shift点击后可以输入圆半径(当前圆角半径:2.5):");
    f.view.m_filletRadius = 5;
    f.view.EnterEditMode(0);
    EXPECT_EQ(f.Prompt(), "拾取倒圆角的第一边,按shift点击后可以输入圆半径(当前圆角半径:5):");
    float offered = 0;
    // The dialog service gets the current radius by reference, changes it in place and returns
    // true for accepted. offered keeps the value it was opened with.
    f.view.m_services.valueDialog = [&](float& r, int mode, const std::string&) {
        offered = r;
        EXPECT_EQ(mode, 4);
        r = 1.5f;
        return true;
    };
    // With Shift, one click picks the first side and also opens the radius dialog.
    f.Click(5, 0.1, kFlagShift);
    EXPECT_EQ(offered, 5.0f);
    EXPECT_EQ(f.view.m_filletRadius, 1.5);
    EXPECT_EQ(f.Prompt(), "拾取需要倒圆角的第二边: ");
    f.Click(10.1, 5);
    // The second side joins the first with an arc of the radius given.
    EXPECT_TRUE(f.view.m_pickList.empty());
    // The four sides stay and the arc is added at the end, which makes five.
    ASSERT_EQ(f.Elements().size(), 5u);
    EXPECT_EQ(f.Elements().back().kind, kKindArc);
    EXPECT_NEAR(f.Elements().back().radius, 1.5, 1e-12);
    // At a right angle the arc touches each side one radius away from the corner, so the bottom
    // side ends at 10 - 1.5 = 8.5.
    EXPECT_NEAR(f.Elements()[0].end.x, 8.5, 1e-9);
    // The command is ready for another pair of sides, and its prompt now shows the radius from the
    // dialog.
    EXPECT_EQ(f.view.m_pickState, 7);
    EXPECT_EQ(f.Prompt(), "拾取倒圆角的第一边,按shift点击后可以输入圆半径(当前圆角半径:1.5):");
}

// ---- typed input -------------------------------------------------------------

TEST(TypedNumber, ReadsAsAtofInTheCLocale) {
    // Includes text with no number in it, which reads as 0, text with a tail, of which the leading
    // number counts, and 1e-400, which is too small for a double but still finite.
    const char* texts[] = {"10", "-2.5", "  3e2", ".5", "-.25e-1", "7.", "abc", "", "-", "1.2.3", "5,", "1e-400", "12x"};
    for (const char* t : texts) {
        const TypedNumber n = ParseTypedNumber(t);
        EXPECT_TRUE(n.finite) << t;
        // strtod follows the global locale, so it is a valid reference only while the program runs
        // in the C locale. A test that changes the locale has to restore it.
        EXPECT_EQ(n.value, std::strtod(t, nullptr)) << t;
    }
    // strtod would accept all of these, as infinity or NaN. They are flagged instead, so that they
    // cannot get into the geometry.
    for (const char* t : {"1e400", "-1e400", "nan", "inf"}) EXPECT_FALSE(ParseTypedNumber(t).finite) << t;
}

// One row: a first click at (2, 3), a mouse position that gives the direction, then the typed text
// and Enter.
struct TypedCase {
    const char* what;
    int cmd;             // 2 line, 5 circle
    double mouseX, mouseY;
    const char* text;
    std::vector<double> expect;  // line end (x, y) or circle radius; empty: nothing added
    // Expected m_circleRadius afterwards, compared for circles only. It can differ from the radius
    // drawn and may be negative.
    double storedRadius = 0;
};

// Kept out of the test body so that the same table can run under two locales.
void RunTypedCases() {
    // Offsets count from (2, 3): "10,5" ends at (12, 8), while a slash makes that coordinate
    // absolute, so "/10,5" ends at (10, 8). A single number follows the axis on which the mouse is
    // further away: at (-5, 2) that is 7 to the left against 1 down, hence 2 - 15 = -13. For a
    // circle such a number stores the x offset, so 15 upwards stores 0 and 15 to the left stores
    // -15.
    const TypedCase cases[] = {
        {"10,5 is relative", 2, 0, 0, "10,5", {12, 8}},
        {"/10,/5 is absolute", 2, 0, 0, "/10,/5", {10, 5}},
        {"/10,5 mixes", 2, 0, 0, "/10,5", {10, 8}},
        {"15 to the left", 2, -5, 2, "15", {-13, 3}},
        {"15 straight down", 2, 2, -8, "15", {2, -12}},
        {"/7 along x is absolute", 2, 9, 3.5, "/7", {7, 3}},
        {"text that is no number is the start", 2, 9, 3, ",", {}},
        {"D20 is a radius of 10", 5, 0, 0, "D20", {10}, 10},
        {"d20 as well", 5, 0, 0, "d20", {10}, 10},
        {"15 above stores 0", 5, 2, 20, "15", {15}, 0},
        {"15 to the left stores -15", 5, -5, 3, "15", {15}, -15},
        {"a point on the centre adds nothing", 5, 0, 0, "0,0", {}, 5},
    };
    for (const TypedCase& c : cases) {
        PickFixture f;
        f.view.EnterEditMode(c.cmd);
        f.Click(2, 3);
        // A single number has no direction of its own, so the mouse has to be in place before the
        // typing starts.
        f.Move(c.mouseX, c.mouseY);
        f.Type(c.text);
        f.view.OnChar(kCharEnter);
        if (c.expect.empty()) {
            EXPECT_TRUE(f.Elements().empty()) << c.what;
        } else if (c.cmd == 2) {
            ASSERT_EQ(f.Elements().size(), 1u) << c.what;
            EXPECT_NEAR(f.Elements()[0].end.x, c.expect[0], 1e-9) << c.what;
            EXPECT_NEAR(f.Elements()[0].end.y, c.expect[1], 1e-9) << c.what;
        } else {
            ASSERT_EQ(f.Elements().size(), 1u) << c.what;
            EXPECT_NEAR(f.Elements()[0].radius, c.expect[0], 1e-9) << c.what;
        }
        if (c.cmd == 5) {
            EXPECT_EQ(f.view.m_circleRadius, c.storedRadius) << c.what;
        }
        // The text is used up whether or not it led to an element; a remainder would be put in
        // front of the next input.
        EXPECT_TRUE(f.view.m_typedText.empty()) << c.what;
    }
}

TEST(TypedInput, EdgeCases) { RunTypedCases(); }

TEST(TypedInput, IdenticalUnderAGermanLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string that the first one returned, so the name is
    // copied before the locale changes.
    const std::string saved = old ? old : "C";
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    RunTypedCases();
    PickFixture f;
    // A radius with a decimal, because German number formatting would put "2,5" into the prompt.
    f.view.m_circleRadius = 2.5;
    f.view.EnterEditMode(5);
    f.Click(0, 0);
    EXPECT_EQ(f.Prompt(), "输入圆的半径或者直径(D数值)(默认半径:2.5):");
    // The locale belongs to the whole process, so the tests after this one depend on the restore.
    // A fatal failure inside RunTypedCases leaves only that function, so this line is still
    // reached.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TypedInput, DefaultRadiusAndRefusals) {
    PickFixture f;
    f.view.EnterEditMode(5);
    f.Click(0, 0);
    // D20 is a diameter; the radius of 10 it gives becomes the default for the next circles.
    f.Type("D20");
    f.view.OnChar(kCharEnter);
    ASSERT_EQ(f.Elements().size(), 1u);
    // An empty Enter at the next centre draws the default radius again,
    // as does a right click.
    f.Click(30, 0);
    f.view.OnChar(kCharEnter);
    ASSERT_EQ(f.Elements().size(), 2u);
    EXPECT_DOUBLE_EQ(f.Elements()[1].radius, 10.0);
    f.Click(60, 0);
    // The click is 10 across and 5 up from the centre, a distance of 11.2. The radius of 10 below
    // shows that the default was used and not the mouse position.
    f.view.OnRButtonDown(PickFixture::Px(70, 5), 0);
    ASSERT_EQ(f.Elements().size(), 3u);
    EXPECT_DOUBLE_EQ(f.Elements()[2].radius, 10.0);
    // A value that is not finite is refused with the step's text and
    // leaves the state as it was.
    f.Click(90, 0);
    // The text is put in place directly, so the check does not depend on which characters OnChar
    // accepts.
    f.view.m_typedText = "1e400";
    f.view.ApplyTypedInput();
    EXPECT_EQ(f.Elements().size(), 3u);
    EXPECT_EQ(f.view.m_pickState, 3);
    EXPECT_NE(f.Prompt().find("拾取点无效请继续"), std::string::npos);
    // One coordinate that is not finite is enough to refuse the pair, even though the other is a
    // proper number.
    f.view.m_typedText = "nan,1";
    f.view.ApplyTypedInput();
    EXPECT_EQ(f.Elements().size(), 3u);
    for (const PathElement& e : f.Elements()) EXPECT_TRUE(std::isfinite(e.radius));
}

// ---- programming states ------------------------------------------------------

struct ProgrammingFixture : PickFixture {
    // How often the track was generated; the tests expect exactly one per finished contour.
    int generated = 0;
    // What the generation returns. Zero means failure, and then no track element is added.
    int result = 1;
    explicit ProgrammingFixture(const std::vector<PathElement>& d = Square()) : PickFixture(d) {
        // The lambda holds this, so the fixture must stay where it was built; a copy would report
        // to the original. On success it adds one element to the current track, which gives the
        // commit afterwards something to count.
        view.m_services.generateTrack = [this] {
            ++generated;
            if (result) view.m_engine.m_pCurTrack->m_arrElements.push_back(Line(0, 0, 1, 0));
            return result;
        };
        // The contour the state-1 pick would give.
        view.m_programming = 1;
        // The contour is chained from element 0 in step 1 and stored as the pick list before step
        // 2 is set, since from step 2 on the view works with the contour already picked.
        view.SetPickStep(1, 0);
        std::vector<int> list;
        view.ChainContour(0, list, false, false, true);
        view.m_pickList = list;
        view.SetPickStep(2, 0);
    }
};

// Walks the steps of a closed contour: 2 takes the cut-in point, 3 the threading point, 4 the
// direction and, where needed, 5 the side or 6 the exit point. After the generation the view is
// back at 1 for the next contour.
TEST(Programming, TransitionsOfAClosedContour) {
    struct Case {
        const char* what;
        int autoMode, offsetMode, returnLine;
        float returnLength;
        unsigned directionFlags;
        int expectAfterDirection;  // state after the direction click
    };
    // The side is asked for when the offset mode is manual or Shift is held at the direction
    // click. A return line with a negative length leads to the exit point instead.
    const Case cases[] = {
        {"automatic side: generation, then the next contour", 0, 0, 0, 1, 0, 1},
        {"Shift asks for the side", 0, 0, 0, 1, kFlagShift, 5},
        {"manual side asks for the side", 0, 3, 0, 1, 0, 5},
        {"negative return line goes to the exit point", 0, 0, 1, -2, 0, 6},
    };
    for (const Case& c : cases) {
        ProgrammingFixture f;
        f.system.m_virtualDevice.m_nOffsetMode = c.offsetMode;
        f.system.m_virtualDevice.m_bReturnLine = c.returnLine;
        f.system.m_virtualDevice.m_fReturnLine = c.returnLength;
        // A snap on the contour: the cut-in point.
        f.Click(9.8, 0.2);
        ASSERT_EQ(f.view.m_pickState, 3) << c.what;
        EXPECT_EQ(f.view.m_engine.m_pickPoint.x, 10.0) << c.what;
        EXPECT_EQ(f.Prompt(), "拾取穿丝起点或引导线(右键与切入点相同,可键盘输入距离或座标): ") << c.what;
        // The threading point inside.
        f.Click(5, 5);
        ASSERT_EQ(f.view.m_pickState, 4) << c.what;
        // Sent without a move before it: the direction comes from the clicked point and needs no
        // snap.
        f.view.OnLButtonDown(PickFixture::Px(12, 3), c.directionFlags);
        EXPECT_EQ(f.view.m_pickState, c.expectAfterDirection) << c.what;
        if (c.expectAfterDirection == 5) {
            f.view.OnLButtonDown(PickFixture::Px(12, 3), 0);
            EXPECT_EQ(f.view.m_pickState, 1) << c.what;
        }
        if (c.expectAfterDirection == 6) {
            EXPECT_EQ(f.view.m_wantExitPoint, 1);
            EXPECT_FALSE(f.view.m_pickList.empty()) << "the contour stays for the exit point";
            // Far from the square, since an exit point need not lie on the contour.
            f.Click(20, 20);
            EXPECT_EQ(f.view.m_pickState, 1) << c.what;
        }
        // Whichever way the steps went, the track is generated once, after the last answer, and
        // not again by the side or exit click.
        EXPECT_EQ(f.generated, 1) << c.what;
        EXPECT_TRUE(f.view.m_pickList.empty()) << c.what;
        EXPECT_EQ(f.view.m_engine.m_committedCount, 1) << c.what;
        EXPECT_FALSE(f.view.m_trackA.m_strText.empty()) << c.what;
    }
}

TEST(Programming, RefusalsKeepTheStateAndAFailureEndsIdle) {
    ProgrammingFixture f;
    // On the contour, no snap point: refused.
    f.Click(3, 0.04);
    // Clearing the flag and clicking without a move makes sure that the refusal concerns the bare
    // point and not a snap.
    f.view.m_snapShown = 0;
    f.view.OnLButtonDown(PickFixture::Px(3, 0.04), 0);
    EXPECT_EQ(f.view.m_pickState, 2);
    EXPECT_EQ(f.Prompt(), "拾取加工切入点或引导线或穿丝起点: 拾取点无效请继续");
    // Threading point first, then a click without a snap: refused.
    f.Click(5, 5);
    ASSERT_EQ(f.view.m_pickState, 3);
    EXPECT_EQ(f.Prompt(), "拾取加工切入点");
    f.view.m_snapShown = 0;
    f.view.OnLButtonDown(PickFixture::Px(20, 20), 0);
    EXPECT_EQ(f.view.m_pickState, 3);
    EXPECT_EQ(f.Prompt(), "拾取加工切入点拾取点无效请继续");
    // A snap on the contour is the cut-in point; the generation fails.
    f.result = 0;
    f.Click(9.8, 0.2);
    ASSERT_EQ(f.view.m_pickState, 4);
    f.view.OnLButtonDown(PickFixture::Px(12, 3), 0);
    EXPECT_EQ(f.view.m_pickState, 0);
    // The view's own prompt is cleared on failure, while the host goes on showing the error text.
    EXPECT_EQ(f.view.m_prompt, "");
    EXPECT_EQ(f.Prompt(), "轨迹生成失败,请检查图形和参数设置，修正后继续");
}

TEST(Programming, AutomaticModeGeneratesAfterTheThreadingPoint) {
    ProgrammingFixture f;
    // In this mode neither a direction nor a side is asked for; the second point starts the
    // generation.
    f.system.m_virtualDevice.m_nAutoProgramMode = 1;
    f.Click(9.8, 0.2);
    f.Click(5, 5);
    EXPECT_EQ(f.generated, 1);
    EXPECT_EQ(f.view.m_sideFromThreadPoint, 0);  // the next contour starts afresh
    EXPECT_EQ(f.view.m_pickState, 1);
}

TEST(Programming, TypedThreadingPointOnTheContourIsRefused) {
    ProgrammingFixture f;
    f.Click(9.8, 0.2);
    ASSERT_EQ(f.view.m_pickState, 3);
    // Typed offsets count from the cut-in point (10, 0), so this is (0, 0), and "-5,5" below is
    // (5, 5) inside the square. After the refusal the step is still 3, so the second text can be
    // typed straight away.
    f.Type("-10,0");  // (0, 0): a corner of the contour
    f.view.OnChar(kCharEnter);
    EXPECT_EQ(f.view.m_pickState, 3);
    EXPECT_NE(f.Prompt().find("起始点无效请继续"), std::string::npos);
    f.Type("-5,5");
    f.view.OnChar(kCharEnter);
    EXPECT_EQ(f.view.m_pickState, 4);
    EXPECT_EQ(f.view.m_engine.m_pickPoint2.x, 5.0);
}

// ---- Refresh -----------------------------------------------------------------

TEST(Refresh, AfterAGenerationAndWithAnExitPointPending) {
    ProgrammingFixture f;
    // An element added to the track but not yet counted as committed, which is how a generation
    // leaves it.
    f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 5, 0));
    // The second value is the pick step to go to: 1 here and 6 further down.
    f.view.Refresh({-1, 1, 1, 0, 1});
    EXPECT_TRUE(f.view.m_pickList.empty());
    EXPECT_EQ(f.view.m_pickState, 1);
    EXPECT_EQ(f.view.m_engine.m_committedCount, 1);
    // One history record for the new element; the committed count is what tells a later call that
    // it has been dealt with.
    EXPECT_EQ(f.view.m_engine.m_historyA.size(), 1u);
    EXPECT_TRUE(f.host.atEnd[CodeBoxSink::kEditCode2]);
    // rfind with position 0 tests for the beginning of the text, so the rest of the prompt may
    // change.
    EXPECT_EQ(f.Prompt().rfind("拾取轮廓", 0), 0u);
    // A second call without new elements changes only the step.
    f.view.Refresh({-1, 1, 1, 0, 1});
    EXPECT_EQ(f.view.m_engine.m_historyA.size(), 1u);

    ProgrammingFixture g;
    // With an exit point still wanted the contour must survive the refresh: all four sides stay in
    // the pick list, where the first half of the test saw it emptied.
    g.view.m_wantExitPoint = 1;
    g.view.Refresh({-1, 6, 0, 0, 1});
    EXPECT_EQ(g.view.m_pickState, 6);
    EXPECT_EQ(g.view.m_pickList.size(), 4u);
}

TEST(Refresh, EndsATrackEditAndKeepsThePromptOfPointMode2) {
    PickFixture f;
    f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
    f.view.OnQueryTrack();
    ASSERT_EQ(f.view.m_trackEditMode, 1);
    // The right button alone ends the mode through Refresh.
    f.view.OnRButtonDown({50, 50}, 0);
    EXPECT_EQ(f.view.m_trackEditMode, 0);
    EXPECT_EQ(f.view.m_pickState, 0);

    // Leaves a known prompt on the host, so that it can be seen whether the next step replaces it.
    f.view.SetPickStep(4, 0);
    const std::string before = f.host.prompt;
    // In point mode 2 the step changes but the prompt stays; in mode 1 the same call writes the
    // one for step 6.
    f.view.m_pointMode = 2;
    f.view.SetPickStep(6, 0);
    EXPECT_EQ(f.host.prompt, before);
    f.view.m_pointMode = 1;
    f.view.SetPickStep(6, 0);
    EXPECT_EQ(f.Prompt(), "拾取起始对刀点: ");
}

// ---- commands ----------------------------------------------------------------

TEST(Commands, EditTableAndMenuIds) {
    // Two of the ids lead to the same delete command and must behave alike.
    struct Case {
        int id;
        uint8_t state;
        const char* prompt;
    } cases[] = {{32870, 7, "拾取需要删除的线段: "},
                 {32876, 7, "拾取需要删除的线段: "},
                 {32877, 2, "拾取或输入线条的起点: "},
                 {32878, 7, "拾取倒圆角的第一边,按shift点击后可以输入圆半径(当前圆角半径:0):"}};
    for (const Case& c : cases) {
        PickFixture f(Square());
        // A valid temporary track with one element. Entering an edit has to move it to track A
        // first, or it would be lost.
        f.view.m_tempTrackValid = 1;
        f.view.m_tempTrack.m_arrElements.push_back(Line(0, 0, 3, 0));
        ASSERT_TRUE(f.view.OnCommand(c.id));
        EXPECT_EQ(f.view.m_pickState, c.state) << c.id;
        EXPECT_EQ(f.view.m_programming, 0) << c.id;
        EXPECT_EQ(f.Prompt(), c.prompt) << c.id;
        EXPECT_EQ(f.view.m_tempTrackValid, 0) << "the temporary track was committed first";
        EXPECT_EQ(f.view.m_trackA.m_arrElements.size(), 1u);
    }
    PickFixture f;
    f.view.EnterEditMode(3);
    EXPECT_EQ(f.Prompt(), "拾取轨迹旋转的基点: ");
    f.view.EnterEditMode(4);
    EXPECT_EQ(f.Prompt(), "拾取轨迹阵列的中心点: ");
}

TEST(Commands, QueryAndLocalOffsetEntry) {
    // With cut kind 3 the query is refused and the track edit mode stays 0.
    for (int mode : {0, 3}) {
        PickFixture f;
        f.system.m_virtualDevice.m_nCutKind = static_cast<uint8_t>(mode);
        f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
        f.view.OnQueryTrack();
        EXPECT_EQ(f.view.m_trackEditMode, mode == 3 ? 0 : 1) << mode;
        if (mode == 0) {
            EXPECT_EQ(f.view.m_trackEditCmd, 255);
            EXPECT_EQ(f.view.m_engine.m_editCmd, 1);
            EXPECT_EQ(f.Prompt(), "鼠标移动到需要查询的轨迹轮廓,右键退出查询:");
        }
    }
    struct Case {
        bool ok;
        double value;
        int mode;
    } cases[] = {{true, 0.02, 1}, {true, 0.0009, 0}, {true, -0.001, 1}, {false, 0.5, 0}};
    // The size counts and not the sign: 0.0009 is too small to start the mode, while -0.001 is
    // just enough. A cancelled dialog is ignored even though it wrote a value.
    for (const Case& c : cases) {
        PickFixture f;
        f.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
        f.view.m_services.localOffsetDialog = [&](double& v) {
            v = c.value;
            return c.ok;
        };
        f.view.OnModifyLocalOffsets();
        EXPECT_EQ(f.view.m_trackEditMode, c.mode) << c.value;
        if (c.mode) {
            EXPECT_EQ(f.view.m_trackEditCmd, 3);
        }
    }
}

TEST(Commands, WholeTrackChange) {
    struct Case {
        const char* what;
        uint8_t cutMode, dialect;
        double newDiameter, thickness;
        int hf;
        bool recomputes;
        bool engineOk;
    };
    // The change is recomputed for a new diameter or thickness with cut kind 0, and for a new
    // precision with code type 0. A new diameter alone with cut kind 1 is not.
    const Case cases[] = {
        {"nothing changed", 0, 0, 0.18, 40, 0, false, true},
        {"diameter in vertical mode", 0, 0, 0.2, 40, 0, true, true},
        {"diameter alone in taper mode", 1, 0, 0.2, 40, 0, false, true},
        {"thickness in vertical mode", 0, 2, 0.18, 50, 0, true, true},
        {"precision of a 3B dialect", 1, 0, 0.18, 40, 1, true, true},
        {"the engine fails: the device keeps its values", 0, 0, 0.25, 60, 1, true, false},
    };
    for (const Case& c : cases) {
        PickFixture f;
        CDeviceInfo& dev = f.system.m_virtualDevice;
        dev.m_nCutKind = c.cutMode;
        dev.m_nCodeType = c.dialect;
        dev.m_fThickness = 40;
        dev.m_fWireDiameter = 0.18f;
        // Has to follow the device values, since it takes them over as the settings the track was
        // made with.
        f.view.CopyTrackSettings();
        // The history record is what makes the view see a committed track; the end of this test
        // shows that without one the command does nothing.
        f.view.m_engine.m_historyA.push_back({});
        f.view.m_trackA.m_dTotalLength = 100;
        // No expected offset comes near 99, so the check fails if the engine should have been
        // called and was not.
        double offset = 99;
        f.view.m_services.wholeTrackDialog = [&](CTrackView::PickServices::WholeTrackValues& v) {
            v.newDiameter = c.newDiameter;
            v.thickness = c.thickness;
            v.hfPrecision = c.hf;
            return true;
        };
        f.view.m_services.recomputeAllTracks = [&](double d) {
            offset = d;
            return c.engineOk;
        };
        ASSERT_TRUE(f.view.OnCommand(32872));
        ASSERT_EQ(f.host.messages.size(), 1u) << c.what;
        const bool ok = c.recomputes && c.engineOk;
        // Any other outcome gives the failure text, including the case where nothing was changed
        // and the engine was not asked.
        EXPECT_EQ(Cp936ToUtf8(f.host.messages[0]), ok ? "轨迹重新计算成功！重新生成代码成功！" : "轨迹重新计算失败！") << c.what;
        if (c.recomputes) {
            // The path moves by half the change in diameter: from 0.18 to 0.2 that is 0.01. The
            // device holds a float, hence 0.18f and the tolerance.
            EXPECT_NEAR(offset, (c.newDiameter - 0.18f) * 0.5, 1e-7) << c.what;
        }
        if (ok) {
            EXPECT_EQ(dev.m_fThickness, static_cast<float>(c.thickness));
            EXPECT_EQ(f.view.m_trackA.m_fThickness, static_cast<float>(c.thickness));
            // Area is thickness times total length, so 50 x 100 gives 5000 in the thickness case.
            EXPECT_DOUBLE_EQ(f.view.m_trackA.m_dArea, static_cast<float>(c.thickness) * 100.0);
        } else {
            EXPECT_EQ(dev.m_fThickness, 40.0f) << c.what;
            EXPECT_EQ(dev.m_fWireDiameter, 0.18f) << c.what;
            EXPECT_EQ(dev.m_nCodeType, c.dialect) << c.what;
        }
    }
    // Without a committed track nothing happens.
    PickFixture f;
    f.view.m_services.wholeTrackDialog = [](auto&) { return true; };
    f.view.OnCommand(32872);
    EXPECT_TRUE(f.host.messages.empty());
}

// A committed closed contour as generation leaves it: lead-in carrying the
// track record, the contour on side 2, lead-out back to the threading point.
std::vector<PathElement> CommittedContour(const Contour& c, Point3 t) {
    // Builds the straight moves before and after the contour. They carry source -1, while each
    // contour element below carries its own index.
    auto move = [](Point3 a, Point3 b, uint8_t segment) {
        PathElement e = Line(a.x, a.y, b.x, b.y);
        e.sideBits = kSideReversalLocked;
        e.segmentKind = segment;
        e.moveFlags = 1;
        e.sourceId = -1;
        return e;
    };
    std::vector<PathElement> els;
    PathElement lead = move(t, c.front().start, kSegLeadIn);
    TrackAttributeRecord rec;
    rec.tag = kTrackAttributeTag;
    rec.offset = 0.09f;
    rec.closed = 1;
    // The record is stored in the element itself, so it has to be written before push_back copies
    // the element.
    rec.WriteAt(lead, 72);
    els.push_back(lead);
    for (size_t i = 0; i < c.size(); ++i) {
        PathElement e = c[i];
        // Side 2 in the low bits, and from bit 3 up the place in the contour: 1 for the first
        // element, 2 for the last, 0 between. That gives 10, 18 and 2. A contour of one element
        // counts as the first.
        e.sideBits = static_cast<uint8_t>(2 | ((i == 0 ? 1 : i + 1 == c.size() ? 2 : 0) << 3));
        e.segmentKind = kSegContour;
        e.moveFlags = 0;
        e.sourceId = static_cast<int>(i);
        els.push_back(e);
    }
    els.push_back(move(c.back().end, t, kSegLeadOut));
    return els;
}

// The whole-track change reaches the engine: the contour moves by half the
// change of the wire and the text in the code boxes is written again.
TEST(Commands, WholeTrackChangeReoffsetsTheCommittedTrack) {
    PickFixture f;
    CDeviceInfo& dev = f.system.m_virtualDevice;
    dev.m_nCutKind = 0;
    dev.m_nCodeType = 2;
    dev.m_fThickness = 40;
    dev.m_fWireDiameter = 0.18f;
    f.view.CopyTrackSettings();
    f.view.m_trackA.m_arrElements = CommittedContour(RoundedRect(20, 10, 3), {10, 5, 0});
    f.view.m_trackA.SetWireDiameter(0.18f);
    f.view.m_trackA.SetOffset(0.09f);
    f.view.m_trackA.m_strText = "old text";
    f.view.m_engine.m_historyA.push_back({});
    const std::vector<PathElement> before = f.view.m_trackA.m_arrElements;
    // Only the diameter is set; thickness and precision keep what the view filled in. From 0.18 to
    // 0.22 the path moves by 0.02.
    f.view.m_services.wholeTrackDialog = [](CTrackView::PickServices::WholeTrackValues& v) {
        v.newDiameter = 0.22;
        return true;
    };
    ASSERT_TRUE(f.view.OnCommand(32872));
    // The track was made without a drawing on the canvas: it is measured
    // against what it was, and the user is told so.
    ASSERT_EQ(f.host.messages.size(), 2u);
    EXPECT_EQ(f.host.messages[0], Cp936(kUntracedCheckNote));
    EXPECT_EQ(Cp936ToUtf8(f.host.messages[1]), "轨迹重新计算成功！重新生成代码成功！");
    const auto& after = f.view.m_trackA.m_arrElements;
    ASSERT_EQ(after.size(), before.size());
    // The straight sides of the rectangle lie 0.02 further out.
    double moved = 0;
    int sides = 0;
    // Leaves out the first and last elements, which are the lead-in and lead-out.
    for (size_t i = 1; i + 1 < after.size(); ++i) {
        const PathElement& a = before[i];
        const PathElement& b = after[i];
        // The corner arcs are skipped, because the measure below needs two parallel lines.
        if (a.kind != kKindLine) continue;
        const double dx = a.end.x - a.start.x, dy = a.end.y - a.start.y;
        const double len = std::hypot(dx, dy);
        // Distance between the parallel lines.
        moved += std::fabs(((b.start.x - a.start.x) * -dy + (b.start.y - a.start.y) * dx) / len);
        ++sides;
    }
    // Guards the division that follows against a track without straight sides.
    ASSERT_GT(sides, 0);
    EXPECT_NEAR(moved / sides, 0.02, 1e-6);
    EXPECT_NE(f.view.m_trackA.m_strText, "old text");
    EXPECT_FALSE(f.view.m_trackA.m_strText.empty());
    // The box must hold the same text as the track, or the user would see code that belongs to the
    // old path.
    EXPECT_EQ(f.host.boxes[CodeBoxSink::kEditCode], f.view.m_trackA.m_strText);
    EXPECT_FLOAT_EQ(dev.m_fWireDiameter, 0.22f);
    EXPECT_FLOAT_EQ(f.view.m_trackA.WireDiameter(), 0.22f);

    // A chamfer that would run backwards fails the engine: the device
    // keeps its values and the track its text.
    PickFixture g;
    CDeviceInfo& dev2 = g.system.m_virtualDevice;
    dev2.m_nCutKind = 0;
    dev2.m_nCodeType = 2;
    dev2.m_fWireDiameter = 0.18f;
    dev2.m_fThickness = 40;
    g.view.CopyTrackSettings();
    // The wire grows by 1, so the offset by 0.5. The chamfer is 0.2 times the root of 2, or 0.283,
    // long, and a shift of 0.5 into the shape takes 2 * 0.5 * tan(22.5 degrees) = 0.414 from it,
    // more than it has.
    g.view.m_trackA.m_arrElements =
        CommittedContour(Polygon({{0, 0}, {10, 0}, {10, 9.8}, {9.8, 10}, {0, 10}}), {5, 5, 0});
    g.view.m_trackA.SetWireDiameter(0.18f);
    g.view.m_trackA.m_strText = "old text";
    g.view.m_engine.m_historyA.push_back({});
    g.view.m_services.wholeTrackDialog = [](CTrackView::PickServices::WholeTrackValues& v) {
        v.newDiameter = 1.18;
        v.thickness = 60;
        return true;
    };
    g.view.OnCommand(32872);
    ASSERT_EQ(g.host.messages.size(), 1u);
    EXPECT_EQ(Cp936ToUtf8(g.host.messages[0]), "轨迹重新计算失败！");
    EXPECT_FLOAT_EQ(dev2.m_fWireDiameter, 0.18f);
    EXPECT_FLOAT_EQ(dev2.m_fThickness, 40.0f);
    EXPECT_EQ(g.view.m_trackA.m_strText, "old text");
}

// A wire so much larger that the path would cross a dog-bone's 0.2 mm
// neck is refused with the marks at the neck; track, text and device stay.
TEST(Commands, WholeTrackChangeAcrossANeckIsRefusedWithMarks) {
    PickFixture f;
    CDeviceInfo& dev = f.system.m_virtualDevice;
    dev.m_nCutKind = 0;
    dev.m_nCodeType = 2;
    dev.m_fThickness = 40;
    dev.m_fWireDiameter = 0.18f;
    f.view.CopyTrackSettings();
    // Two lobes joined by a neck from x = 2 to 3 that is open only between y = 0.9 and 1.1.
    const Contour bone =
        Polygon({{0, 0}, {2, 0}, {2, 0.9}, {3, 0.9}, {3, 0}, {5, 0}, {5, 2}, {3, 2}, {3, 1.1}, {2, 1.1}, {2, 2}, {0, 2}});
    f.view.m_trackA.m_arrElements = CommittedContour(bone, {1, 1, 0});
    f.view.m_trackA.SetWireDiameter(0.18f);
    f.view.m_trackA.m_strText = "old text";
    f.view.m_engine.m_historyA.push_back({});
    const std::vector<PathElement> before = f.view.m_trackA.m_arrElements;
    // Captured by reference, so the second attempt below changes this value and not the dialog.
    double wire = 0.5;  // 0.16 further in: across the neck
    f.view.m_services.wholeTrackDialog = [&](CTrackView::PickServices::WholeTrackValues& v) {
        v.newDiameter = wire;
        return true;
    };
    ASSERT_TRUE(f.view.OnCommand(32872));
    ASSERT_EQ(f.host.messages.size(), 1u);
    // The message names the smallest clearance found.
    EXPECT_EQ(f.host.messages[0], ClearanceRefusalText(f.view.m_engine.m_offsetSmallest));
    EXPECT_NE(f.host.messages[0].find(Cp936(u8"小于补偿量")), std::string::npos);
    ASSERT_FALSE(f.view.m_engine.m_breakMarks.empty());
    for (const Point3& p : f.view.m_engine.m_breakMarks) {
        // The neck spans x 2 to 3, and a margin of 0.2 allows for marks on the corners beside it.
        EXPECT_GT(p.x, 1.8);
        EXPECT_LT(p.x, 3.2);
    }
    ASSERT_EQ(f.view.m_trackA.m_arrElements.size(), before.size());
    // Compares raw bytes, so a change in any field or in the attribute record inside the lead-in
    // would show. The sizes must have been found equal first, as they are above.
    EXPECT_EQ(std::memcmp(f.view.m_trackA.m_arrElements.data(), before.data(), before.size() * sizeof(PathElement)), 0);
    EXPECT_EQ(f.view.m_trackA.m_strText, "old text");
    EXPECT_FLOAT_EQ(dev.m_fWireDiameter, 0.18f);

    // A wire that keeps clear of the neck is taken.
    f.host.messages.clear();
    // Now each wall moves in by 0.06, which takes 0.12 of the 0.2 mm neck and leaves 0.08. At 0.16
    // a side the paths would have crossed.
    wire = 0.3;
    ASSERT_TRUE(f.view.OnCommand(32872));
    ASSERT_EQ(f.host.messages.size(), 2u);
    EXPECT_EQ(f.host.messages[0], Cp936(kUntracedCheckNote));  // no drawing on the canvas
    EXPECT_EQ(Cp936ToUtf8(f.host.messages[1]), "轨迹重新计算成功！重新生成代码成功！");
}

// ---- right button, totals, information -------------------------------------------

struct MenuHost : FakeHost {
    // The items of the last menu opened, kept for the checks.
    std::vector<ContextMenuItem> shown;
    // The id returned as the user's choice; 0 chooses nothing.
    int choose = 0;
    int TrackPopupMenu(const std::vector<ContextMenuItem>& items, IntPoint) override {
        shown = items;
        return choose;
    }
};

// The pointer leads into the list passed in and is valid only as long as that list; an id that is
// not there gives null.
const ContextMenuItem* Item(const std::vector<ContextMenuItem>& items, int id) {
    for (const ContextMenuItem& it : items)
        if (it.id == id) return &it;
    return nullptr;
}

TEST(RightButton, ContextMenuGreyAndCheckRules) {
    MenuHost host;
    CSystemInfo system;
    CTrackView view(host, &system, nullptr);
    // The menu opens only from the idle state without a pending letter. Otherwise the right click
    // would end the running command or start the letter's, so both are reset first.
    auto open = [&] {
        view.m_pickState = 0;
        view.m_shortcutKey = 0;
        view.OnRButtonDown({10, 10}, 0);
        return host.shown;
    };
    auto items = open();
    ASSERT_NE(Item(items, 32875), nullptr);
    EXPECT_TRUE(Item(items, 32875)->grayed);
    EXPECT_TRUE(Item(items, 32873)->grayed);
    EXPECT_EQ(Cp936ToUtf8(Item(items, 32875)->text), "撤消操作  (Ctrl+Z)");
    // The record and the element go in together: the record says that an element was added at
    // index 0, and Undo needs that element to be there.
    view.PushUndoRecord({CEditUndoRecord::kAdded, 0, 1, 0, Line(0, 0, 1, 0)});
    view.m_drawing.m_arrElements.push_back(Line(0, 0, 1, 0));
    items = open();
    EXPECT_FALSE(Item(items, 32875)->grayed);
    EXPECT_TRUE(Item(items, 32873)->grayed);
    view.Undo();
    items = open();
    EXPECT_TRUE(Item(items, 32875)->grayed);
    EXPECT_FALSE(Item(items, 32873)->grayed);
    for (int mode : {1, 2}) {
        system.m_virtualDevice.m_nAutoProgramMode = mode;
        // The list returned by open lives until the end of the whole expression, so the pointer
        // from Item is still valid when checked is read.
        EXPECT_EQ(Item(open(), 32897)->checked, mode == 1) << mode;
    }
    view.m_nearestSnap = 1;
    EXPECT_TRUE(Item(open(), 32910)->checked);
    // A command whose dialog is not there is greyed (the templates here).
    EXPECT_TRUE(Item(open(), 32912)->grayed);
    // Choosing an item runs its command.
    host.choose = 32877;
    open();
    EXPECT_EQ(view.m_pickState, 2);
    EXPECT_EQ(view.m_engine.m_editCmd, 2);
}

TEST(RightButton, ShortcutLetters) {
    struct Case {
        char letter;
        uint8_t state;
        int editCmd;
    } cases[] = {{'C', 2, 5}, {'e', 7, 1}, {'F', 7, 0}, {'l', 2, 2}};
    for (const Case& c : cases) {
        PickFixture f;
        // The letter only waits in m_shortcutKey, in either case; the right click runs it and
        // clears it.
        f.view.OnChar(c.letter);
        f.view.OnRButtonDown({50, 50}, 0);
        EXPECT_EQ(f.view.m_pickState, c.state) << c.letter;
        EXPECT_EQ(f.view.m_engine.m_editCmd, c.editCmd) << c.letter;
        EXPECT_EQ(f.view.m_shortcutKey, 0) << c.letter;
    }
    PickFixture f;
    f.view.OnChar('g');
    f.view.OnRButtonDown({50, 50}, 0);
    EXPECT_EQ(f.view.m_pickState, 1);
    EXPECT_EQ(f.view.m_programming, 1);
    // The press has already started the command, so the release that belongs to it must be ignored
    // once. The flag is cleared by that release.
    EXPECT_EQ(f.view.m_skipRButtonUp, 1);
    f.view.OnRButtonUp({50, 50}, 0);
    EXPECT_EQ(f.view.m_skipRButtonUp, 0);
    // A segment pick that forbids letters only gets the default processing.
    PickFixture g;
    g.view.m_pickState = 1;
    g.view.m_trimSegMode = 1;
    g.view.m_segmentPick = 1;
    g.view.m_shortcutKey = 'L';
    g.view.OnRButtonDown({50, 50}, 0);
    EXPECT_EQ(g.view.m_pickState, 1);
}

TEST(Totals, CachedAndTheLongerFaceGoesToA) {
    struct Case {
        uint8_t cutMode;
        double lengthB;
        double expectTotal;
        float expectTaper;
    } cases[] = {{2, 10, 10, -1.0f}, {2, 12, 12, 1.0f}, {0, 12, 12, 0.0f}};
    for (const Case& c : cases) {
        PickFixture f;
        f.system.m_virtualDevice.m_nCutKind = c.cutMode;
        f.system.m_virtualDevice.m_fThickness = 20;
        f.view.CopyTrackSettings();
        // Starts at 0 so that a value set by the totals can be told from one left alone, as
        // expected with cut kind 0.
        f.view.m_settingsA.taper = 0;
        auto seg = [](double len, uint8_t kind) {
            PathElement e = Line(0, 0, len, 0);
            e.segmentKind = kind;
            return e;
        };
        // Face A adds up to 6 + 3 + 1 = 10; the full circle is not counted. Face B has the length
        // given in the row, of which 2 are a jump.
        f.view.m_trackA.m_arrElements = {seg(6, kSegLeadIn), seg(3, kSegContour), seg(1, kSegLeadOut), Circle(0, 0, 1)};
        f.view.m_trackB.m_arrElements = {seg(c.lengthB - 2, kSegContour), seg(2, kSegJump)};
        f.view.ComputeTrackTotals();
        EXPECT_DOUBLE_EQ(f.view.m_trackA.m_dTotalLength, c.expectTotal);
        // The second length leaves out the lead-out and the jump: 6 + 3 = 9 on face A, the length
        // less 2 on face B. The longer face supplies both figures, and they go into track A.
        EXPECT_DOUBLE_EQ(f.view.m_trackA.m_dLength2, c.lengthB > 10 ? c.lengthB - 2 : 9);
        EXPECT_DOUBLE_EQ(f.view.m_trackA.m_dArea, 20 * c.expectTotal);
        EXPECT_EQ(f.view.m_settingsA.taper, c.expectTaper);
        // Cached until the settings are copied again.
        f.view.m_trackA.m_arrElements.push_back(seg(100, kSegContour));
        f.view.ComputeTrackTotals();
        EXPECT_DOUBLE_EQ(f.view.m_trackA.m_dTotalLength, c.expectTotal);
        f.view.CopyTrackSettings();
        f.view.ComputeTrackTotals();
        EXPECT_GT(f.view.m_trackA.m_dTotalLength, 100.0);
    }
}

TEST(TrackInfo, LinesAndNoData) {
    PickFixture f;
    EXPECT_EQ(Cp936ToUtf8(f.view.TrackInfoText()), "无数据");
    f.system.m_virtualDevice.m_fThickness = 10;
    f.system.m_virtualDevice.m_fWireDiameter = 0.2f;
    f.view.CopyTrackSettings();
    // A jump 2.83 long. It counts in the total length but not in the length that is priced.
    PathElement jump = Line(-2, -2, 0, 0);
    jump.segmentKind = kSegJump;
    // A parameter element has no geometry and must not affect any figure, although it is the last
    // one in the track.
    PathElement param = ZeroElement();
    param.kind = kKindParameters;
    f.view.m_trackA.m_arrElements = {jump, Line(0, 0, 10, 0), Line(10, 0, 10, 5), param};
    f.view.m_trackA.m_nJumpCount = 1;
    // The 42 comes back as the number of code lines in the text.
    f.view.m_engine.m_historyA.push_back({0, 3, 42, {}});
    f.view.m_engine.m_committedCount = 4;
    f.view.OnCommand(32880);
    ASSERT_EQ(f.host.messages.size(), 1u);
    // Total length is 2.83 + 10 + 5 = 17.8 and, times the thickness of 10, the area is 178.3;
    // without the jump they are 15 and 150. The differences between first and last point run from
    // (-2, -2) to (10, 5), so 12 and 7, with the parameter element passed over.
    EXPECT_EQ(Cp936ToUtf8(f.host.messages[0]),
              "补   偿：   0.000\r\n丝   径：   0.200\r\n厚   度：   10.000\r\n总长度：   17.8\r\n总面积：   178.3\r\n"
              "计价长度：15.0\r\n计价面积：150.0\r\nX 首末差： 12.000\r\nY 首末差： 7.000\r\n代码行数： 42\r\n"
              "总跳步数： 1\r\n单次切割");
}

}  // namespace
}  // namespace sparvik
