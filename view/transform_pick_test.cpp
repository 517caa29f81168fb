// The "选择" buttons of the rotation and array dialogs: the dialog closes,
// the canvas picks the point, and the dialog comes back with that point.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/codepage.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {

using test::ViewFixture;

PathElement Motion(double x0, double y0, double x1, double y1, uint8_t seg = kSegContour) {
    PathElement e = test::Line(x0, y0, x1, y1);
    e.segmentKind = seg;
    e.sourceId = -1;
    return e;
}

// Track A is a lead-in, one contour line and a lead-out along the x axis; element 1 is the contour
// line whose ends the rotation tests watch.
struct TransformPickTest : ViewFixture, ::testing::Test {
    TransformPickTest() {
        auto& t = view.m_trackA.m_arrElements;
        t = {Motion(0, 0, 5, 0, kSegLeadIn), Motion(5, 0, 10, 0), Motion(10, 0, 12, 0, kSegLeadOut)};
        t[0].moveFlags = 1;
        // The elements are assigned directly, so the engine's count is set by hand to match them.
        view.m_engine.m_committedCount = 3;
    }
    // A click where the world point p is on the screen; the point the canvas
    // takes from it.
    Point3 ClickAt(const Point3& p) {
        // A whole pixel seldom holds p exactly. The pixel is mapped back to world coordinates, and
        // the tests compare against that point rather than p.
        const IntPoint s = view.WorldToScreen(p);
        view.OnPickClick(0, s);
        return view.ScreenToWorld(s);
    }
};

TEST_F(TransformPickTest, RotationBasePickReopensTheDialogWithThePoint) {
    std::vector<RotateParams> offered;
    int round = 0;
    // The stub stands in for the dialog and is called twice: the first round asks for the pick and
    // returns nothing, as a closed dialog does; the second accepts what it is offered.
    view.m_transformDialogs.rotate = [&](const RotateParams& p) -> std::optional<RotateParams> {
        offered.push_back(p);
        if (round++ == 0) {
            // The user typed 90 clockwise, then pressed 选择.
            view.RequestRotateBasePick(90.0, 0);
            return std::nullopt;
        }
        return p;  // OK as shown
    };
    const auto before = view.m_trackA.m_arrElements;
    view.OnRotateTrack();
    EXPECT_EQ(view.m_trackA.m_arrElements[1].start.x, before[1].start.x);  // nothing rotated yet
    EXPECT_EQ(view.m_pickState, 2);
    EXPECT_EQ(view.m_programming, 0);
    EXPECT_EQ(view.m_engine.m_editCmd, 3);
    // rfind with position 0 matches at the start alone, so this checks the beginning of the prompt
    // and leaves the rest open.
    EXPECT_EQ(host.prompt.rfind(Cp936(u8"拾取轨迹旋转的基点: "), 0), 0u);

    const Point3 base = ClickAt({5, 5, 0});
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].base.x, base.x);
    EXPECT_EQ(offered[1].base.y, base.y);
    // The angle and direction typed before the pick must survive it; direction 0 in the request
    // comes back as clockwise.
    EXPECT_EQ(offered[1].angleDeg, 90.0);
    EXPECT_TRUE(offered[1].clockwise);
    // Clockwise by 90 about the base: (5,0) goes to (base.x - (0 - base.y), base.y - (5 - base.x)).
    const Point3 s = view.m_trackA.m_arrElements[1].start;
    // A clockwise quarter turn sends an offset (dx, dy) to (dy, -dx). With the base near (5,5),
    // the start (5,0) has offset (0,-5), which becomes (-5,0), so it lands near (0,5).
    EXPECT_NEAR(s.x, base.x + (0 - base.y), 1e-9);
    EXPECT_NEAR(s.y, base.y - (5 - base.x), 1e-9);
    EXPECT_EQ(view.m_pickState, 0);
}

TEST_F(TransformPickTest, CancelAfterThePickKeepsTheRotateMode) {
    int round = 0;
    view.m_transformDialogs.rotate = [&](const RotateParams&) -> std::optional<RotateParams> {
        if (round++ == 0) view.RequestRotateBasePick(45.0, 1);
        return std::nullopt;
    };
    const auto before = view.m_trackA.m_arrElements;
    view.OnRotateTrack();
    ClickAt({3, 3, 0});
    // Two rounds show that the click did reopen the dialog before it was cancelled; the pick state
    // and command then stay as they were, ready for another point.
    EXPECT_EQ(round, 2);
    EXPECT_EQ(view.m_pickState, 2);
    EXPECT_EQ(view.m_engine.m_editCmd, 3);
    EXPECT_EQ(view.m_trackA.m_arrElements[1].end.x, before[1].end.x);
    EXPECT_EQ(view.m_trackA.m_arrElements[1].end.y, before[1].end.y);
}

TEST_F(TransformPickTest, SelectedTracksAfterThePickAskForContours) {
    int round = 0;
    view.m_transformDialogs.rotate = [&](const RotateParams& p) -> std::optional<RotateParams> {
        if (round++ == 0) {
            view.RequestRotateBasePick(30.0, 1);
            return std::nullopt;
        }
        RotateParams q = p;
        // Turning allTracks off is the sole change to the answer. It leads to contour picking,
        // with edit command 2, instead of an immediate rotation.
        q.allTracks = false;
        return q;
    };
    view.OnRotateTrack();
    ClickAt({1, 1, 0});
    EXPECT_EQ(view.m_pickState, 1);
    EXPECT_EQ(view.m_trackEditMode, 1);
    EXPECT_EQ(view.m_engine.m_editCmd, 2);
    EXPECT_EQ(host.prompt.rfind(Cp936(u8"选择需要旋转的轨迹轮廓: "), 0), 0u);
}

TEST_F(TransformPickTest, ArrayCentrePickReopensTheCircularDialog) {
    std::vector<ArrayParams> offered;
    view.m_transformDialogs.array = [&](const ArrayParams& p) -> std::optional<ArrayParams> {
        offered.push_back(p);
        if (offered.size() == 1) {
            // The request carries the total angle and the number of parts, which the reopened
            // dialog must show again.
            view.RequestArrayCentrePick(360.0, 2);
            return std::nullopt;
        }
        ArrayParams q = p;
        q.circular = true;
        return q;
    };
    const size_t n = view.m_trackA.m_arrElements.size();
    // The call returns while the pick is still open; the copying happens later, inside the click.
    EXPECT_EQ(view.ArrayTrack(0, nullptr), 2);
    EXPECT_EQ(view.m_pickState, 2);
    EXPECT_EQ(view.m_engine.m_editCmd, 4);
    EXPECT_EQ(host.prompt.rfind(Cp936(u8"拾取轨迹阵列的中心点: "), 0), 0u);

    const Point3 centre = ClickAt({20, 0, 0});
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_TRUE(offered[1].circular);
    EXPECT_EQ(offered[1].count, 2);
    EXPECT_EQ(offered[1].totalAngle, 360.0);
    EXPECT_EQ(offered[1].centre.x, centre.x);
    EXPECT_EQ(offered[1].centre.y, centre.y);
    // Two parts over a whole turn: one copy half a turn away: the copy of (5,0) lies mirrored through the centre.
    ASSERT_GT(view.m_trackA.m_arrElements.size(), n);
    // Half a turn sends x to 2 * centre.x - x, so with the centre near (20,0) the start (5,0)
    // lands near (35,0). The whole track is searched, which leaves the copy's position in the
    // array open.
    bool found = false;
    for (const auto& e : view.m_trackA.m_arrElements)
        found |= std::abs(e.start.x - (2 * centre.x - 5)) < 1e-6 && std::abs(e.start.y - (2 * centre.y)) < 1e-6;
    EXPECT_TRUE(found);
    EXPECT_EQ(view.m_pickState, 0);
}

}  // namespace
}  // namespace sparvik
