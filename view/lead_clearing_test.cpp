// Corner clearing on contours joined by break cutting and by a lead line
// that starts on an earlier contour's track: the builder clears their
// corners already, and the pass over the joined range must not clear them
// a second time.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "cam/track_attribute.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

// An L with its one inside corner at (ox + 4, 4), counter-clockwise from
// (ox, 0).
std::vector<PathElement> LShape(double ox) {
    const double p[][2] = {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    std::vector<PathElement> out;
    for (int i = 0; i < 6; ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % 6];
        out.push_back(Line(ox + a[0], a[1], ox + b[0], b[1]));
    }
    return out;
}

bool IsSpur(const PathElement& e) {
    return e.kind == kKindLine && e.segmentKind == kSegOutAndBack && (e.sideBits & kSideReversalLocked) != 0;
}

struct ClearingFixture : ViewFixture {
    ClearingFixture() {
        std::vector<PathElement> d = LShape(0);
        for (const PathElement& e : LShape(20)) d.push_back(e);
        SetDrawing(d);
        system.m_virtualDevice.m_fWireDiameter = 0.2f;
        system.m_virtualDevice.m_cornerClearMode = 1;
    }
    void Pick(std::vector<int> list, Point3 cutIn, Point3 thread) {
        view.m_pickList = std::move(list);
        view.m_engine.m_contourClosed = true;
        view.m_engine.m_travelReversed = 0;
        view.m_engine.m_pickPoint = cutIn;
        view.m_engine.m_pickPoint2 = thread;
        view.SetCutIn(0, 0);
        view.m_reverseOption = 1;
        view.m_arrowChoice = 0;
        view.m_sideFromThreadPoint = 1;
        view.m_rubberElem = Line(thread.x, thread.y, cutIn.x, cutIn.y);
        view.m_pickState = 4;
    }
    // Spur pairs (out, back) per vertex, the vertex rounded to a micrometre.
    std::map<std::pair<long, long>, int> SpurPairs() const {
        std::map<std::pair<long, long>, int> pairs;
        const auto& t = view.m_tempTrack.m_arrElements;
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (IsSpur(t[i]) && IsSpur(t[i + 1]) && PointsCoincide(t[i].start, t[i + 1].end)) {
                ++pairs[{std::lround(t[i].start.x * 1000), std::lround(t[i].start.y * 1000)}];
                ++i;
            }
        return pairs;
    }
    std::string Doubled() const {
        std::string faults;
        for (const auto& [v, n] : SpurPairs())
            if (n != 1) faults += std::to_string(n) + " pairs at (" + std::to_string(v.first) + ", " +
                                  std::to_string(v.second) + ") um\n";
        return faults;
    }
};

TEST(LeadCornerClearing, OneSpurPairPerSharpCornerOfBreakCutAndSplicedContours) {
    struct Case {
        const char* name;
        std::vector<int> list;
        Point3 cutIn, thread;
    } cases[] = {
        {"cut-in on an outside corner", {0, 1, 2, 3, 4, 5}, {0, 0, 0}, {-5, -5, 0}},
        // The closing corner is the sharp one.
        {"cut-in on the inside corner", {3, 4, 5, 0, 1, 2}, {4, 4, 0}, {7, 7, 0}},
    };
    for (const Case& c : cases) {
        ClearingFixture f;
        f.view.m_tempTrackValid = 1;
        f.view.m_breakCut = 1;
        f.Pick(c.list, c.cutIn, c.thread);
        f.view.FinishLeadLinePick();
        EXPECT_EQ(f.Doubled(), "") << c.name;
        EXPECT_EQ(f.SpurPairs().size(), 1u) << c.name;

        // The second L's lead starts on the first one's right side.
        f.Pick({6, 7, 8, 9, 10, 11}, {20, 0, 0}, {10, 2, 0});
        f.view.FinishLeadLinePick();
        ASSERT_EQ(f.view.m_leadRecords.size(), 2u) << c.name;
        ASSERT_GT(f.view.m_leadRecords[1].count, 6) << c.name;
        EXPECT_EQ(f.Doubled(), "") << c.name;
        EXPECT_EQ(f.SpurPairs().size(), 2u) << c.name;
    }
}

}  // namespace
}  // namespace sparvik
