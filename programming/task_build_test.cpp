/*
 * Runs small tracks with known lengths, lines and segment kinds through the build, assign and
 * restore calls, and compares the device's sets with results worked out by hand. The tracks come
 * from one helper whose elements are one unit long, which makes ranges, start points and length
 * sums easy to follow. No device is shared between tests, but where one serves several builds in a
 * row, the later checks depend on the earlier calls.
 */
#include "programming/task_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sparvik {
namespace {

// A track of unit lines along x with the given segment kinds and the lines
// "<prefix><i>"; kind 7 entries are taper records.
CEntityData Track(const std::vector<int>& segs, const std::string& prefix = "A", uint8_t cutMode = 0,
                  const std::vector<uint8_t>& kinds = {}) {
    CEntityData t;
    t.m_nTrackMode = cutMode;
    t.m_fThickness = 40.0f;
    t.m_bUnitMM = 1;
    for (size_t i = 0; i < segs.size(); ++i) {
        PathElement e = ZeroElement();
        // A kinds list must be at least as long as segs; when it is left out, each element is a
        // plain line.
        e.kind = kinds.empty() ? uint8_t{kKindLine} : kinds[i];
        e.start = {double(i), 0, 0};
        e.end = {double(i + 1), 0, 0};
        e.length = 1.0;
        e.segmentKind = static_cast<uint8_t>(segs[i]);
        t.m_arrElements.push_back(e);
        t.m_arrLines.push_back(prefix + std::to_string(i));
    }
    t.m_dTotalLength = double(segs.size());
    return t;
}

// Spelled out here rather than taken from the build code, so a changed pause line shows up as a
// failed comparison.
const std::string D = "N     : D\r\n";

TEST(TaskBuild, PauseLinesAroundJumpsAndMarks) {
    struct Row {
        const char* name;
        std::vector<int> segs;
        std::string text;
    };
    // In the row with two jumps, the first writes a pause before and after itself; the second
    // skips its leading pause and writes only the trailing one, which makes three.
    const Row rows[] = {
        {"plain", {0, 0}, "A0\r\nA1\r\nDD\r\n"},
        {"a jump is paused before and after", {0, 2, 0}, "A0\r\n" + D + "A1\r\n" + D + "A2\r\nDD\r\n"},
        {"two jumps give three pauses", {0, 2, 2, 0}, "A0\r\n" + D + "A1\r\n" + D + "A2\r\n" + D + "A3\r\nDD\r\n"},
        {"pause mark only after", {5, 0}, "A0\r\n" + D + "A1\r\nDD\r\n"},
        {"closing rapid only before", {0, 8}, "A0\r\n" + D + "A1\r\nDD\r\n"},
        {"rapid then closing rapid", {7, 8}, "A0\r\n" + D + "A1\r\nDD\r\n"},
        {"paused lead-out", {10, 0}, "A0\r\n" + D + "A1\r\nDD\r\n"},
    };
    for (const Row& r : rows) {
        CDeviceInfo d;
        const CEntityData a = Track(r.segs);
        // Mode 0 pairs track A with itself, so an empty track B and an empty callback are enough.
        ASSERT_EQ(BuildTaskEntities(d, a, CEntityData{}, -1, -1, {}), TaskBuildResult::kDone);
        EXPECT_EQ(d.m_taskTop.m_strText, r.text) << r.name;
        EXPECT_EQ(d.m_taskTop.m_arrLines, a.m_arrLines) << r.name;
        EXPECT_EQ(d.m_taskTop.m_nLineCount, static_cast<int32_t>(a.m_arrLines.size())) << r.name;
        // The bottom of a vertical track holds the same elements, no text.
        EXPECT_EQ(d.m_taskBottom.m_arrElements.size(), a.m_arrElements.size()) << r.name;
        EXPECT_TRUE(d.m_taskBottom.m_strText.empty()) << r.name;
        EXPECT_EQ(d.m_nTaskValue, 1);
    }
}

TEST(TaskBuild, RangeThicknessAndStart) {
    CDeviceInfo d;
    CEntityData a = Track({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PathElement arc = ZeroElement();
    arc.kind = kKindArc;
    arc.start = {3, 0, 0};
    arc.end = {4, 0, 0};
    arc.centre = {3.5, 0, 0};
    arc.radius = 0.5;
    // Placed at index 3 so that it comes first in the range 3 to 7 below, where its centre height
    // is checked as element 0.
    a.m_arrElements[3] = arc;
    ASSERT_EQ(BuildTaskEntities(d, a, a, 3, 7, {}), TaskBuildResult::kDone);
    EXPECT_EQ(d.m_taskTop.m_arrLines, (std::vector<std::string>{"A3", "A4", "A5", "A6"}));
    ASSERT_EQ(d.m_taskTop.m_arrElements.size(), 4u);
    EXPECT_EQ(d.m_taskTop.m_arrElements[0].centre.z, 40.0);
    for (const PathElement& e : d.m_taskTop.m_arrElements) {
        EXPECT_EQ(e.start.z, 40.0);
        EXPECT_EQ(e.end.z, 40.0);
    }
    EXPECT_EQ(d.m_taskBottom.m_arrElements[0].start.z, 0.0);
    // The origin is the start of the first copied motion, x = 3, not the start of the track at 0.
    EXPECT_EQ(d.m_taskTop.m_ptOrigin.x, 3.0);
    EXPECT_EQ(d.m_taskBottom.m_ptOrigin.x, 3.0);
    EXPECT_EQ(d.m_taskTop.m_dMaxZ, 40.0);
    EXPECT_EQ(d.m_nRunIndex, -1);

    // Ranges beyond the track are clamped.
    ASSERT_EQ(BuildTaskEntities(d, a, a, 8, 50, {}), TaskBuildResult::kDone);
    EXPECT_EQ(d.m_taskTop.m_arrLines.size(), 2u);
    // A range wholly past the end becomes 10 to 10: the build succeeds with nothing in it.
    ASSERT_EQ(BuildTaskEntities(d, a, a, 50, 60, {}), TaskBuildResult::kDone);
    EXPECT_TRUE(d.m_taskTop.m_arrElements.empty());
}

TEST(TaskBuild, TwoProfilesAndTaperRecords) {
    CDeviceInfo d;
    // The parameter record at index 2 takes its line with it, which is why A2 and B2 are absent
    // from the expected texts.
    const std::vector<uint8_t> kinds = {kKindLine, kKindTaper, kKindParameters, kKindLine};
    CEntityData a = Track({0, 0, 0, 2}, "A", 2, kinds);
    CEntityData b = Track({0, 0, 0, 2}, "B", 2, kinds);
    ASSERT_EQ(BuildTaskEntities(d, a, b, -1, -1, {}), TaskBuildResult::kDone);
    EXPECT_EQ(d.m_taskTop.m_strText, "A0\r\nA1\r\n" + D + "A3\r\n" + D + "DD\r\n");
    EXPECT_EQ(d.m_taskBottom.m_strText, "B0\r\nB1\r\n" + D + "B3\r\n" + D + "DD\r\n");
    // The parameter record stays out; the taper record swaps profiles.
    ASSERT_EQ(d.m_taskTop.m_arrElements.size(), 3u);
    EXPECT_EQ(d.m_taskTop.m_arrElements[1].kind, kKindTaper);
    EXPECT_EQ(d.m_taskBottom.m_arrElements[1].kind, kKindTaper);
}

TEST(TaskBuild, ProfilesThatDoNotPairChangeNothing) {
    CDeviceInfo d;
    // A first build puts recognisable lines on the device, so that a refused build which still
    // replaced them would be noticed.
    const CEntityData before = Track({0, 0}, "OLD");
    ASSERT_EQ(BuildTaskEntities(d, before, before, -1, -1, {}), TaskBuildResult::kDone);
    struct Row {
        const char* name;
        CEntityData a, b;
        TaperRebuildFn rebuild;
    };
    CEntityData shortLines = Track({0, 0, 0}, "A", 2);
    shortLines.m_arrLines.pop_back();
    // The row without a rebuild fails at its first element because its derived profile is empty;
    // the last row fails at its second, after the first has passed.
    Row rows[] = {
        {"special shape, B shorter", Track({0, 0, 0}, "A", 2), Track({0, 0}, "B", 2), {}},
        {"two-profile taper, B lines missing", Track({0, 0, 0}, "A", 1), Track({0, 0}, "B", 1), {}},
        {"track A lines missing", shortLines, Track({0, 0, 0}, "B", 2), {}},
        {"taper without a rebuild", Track({0, 0}, "A", 1), CEntityData{}, {}},
        {"taper rebuild too short", Track({0, 0}, "A", 1), CEntityData{},
         [](const CEntityData& s, CEntityData& out) { out.m_arrElements.push_back(s.m_arrElements[0]); }},
    };
    // Makes this row use track B as the partner instead of needing a rebuild, which it does not
    // supply.
    rows[1].a.m_bModeB = 1;
    rows[1].b.m_bModeB = 1;
    for (Row& r : rows) {
        EXPECT_EQ(BuildTaskEntities(d, r.a, r.b, -1, -1, r.rebuild), TaskBuildResult::kProfilesDoNotPair) << r.name;
        EXPECT_EQ(d.m_taskTop.m_arrLines, before.m_arrLines) << r.name;
    }
}

TEST(TaskBuild, PrimaryProfileByLength) {
    CDeviceInfo d;
    CEntityData a = Track({0, 0}, "A", 1);
    a.m_bModeB = 1;
    CEntityData b = Track({0, 0}, "B", 1);
    b.m_bModeB = 1;
    // A totals 2.0 and B now sums to 4.0; A is not longer, so the value is 0.
    for (PathElement& e : b.m_arrElements) e.length = 2.0;  // the bottom is longer
    ASSERT_EQ(BuildTaskEntities(d, a, b, -1, -1, {}), TaskBuildResult::kDone);
    EXPECT_EQ(d.m_nTaskValue, 0);
    // A plain taper compares with its rebuilt bottom.
    CEntityData t = Track({0, 0}, "A", 1);
    // Two elements of 0.5 sum to 1.0 against A's 2.0, so the top becomes primary.
    auto shrink = [](const CEntityData& s, CEntityData& out) {
        out.m_arrElements = s.m_arrElements;
        for (PathElement& e : out.m_arrElements) e.length = 0.5;
    };
    ASSERT_EQ(BuildTaskEntities(d, t, CEntityData{}, -1, -1, shrink), TaskBuildResult::kDone);
    EXPECT_EQ(d.m_nTaskValue, 1);
    EXPECT_TRUE(d.m_taskBottom.m_strText.empty());
}

TEST(TaskBuild, AssignKeepsATaskCopyThatRestores) {
    CDeviceInfo d;
    CEntityData a = Track({0, 2, 0});
    a.m_bUnitMM = 0;
    // With the unit flag at 0 this is in µm: 25000 × 0.001 gives the 25 mm expected after the
    // restore.
    a.m_fThickness = 25000.0f;
    d.m_bSimulating = 1;
    ASSERT_EQ(AssignTaskToDevice(d, a, a, -1, -1, {}), TaskBuildResult::kDone);
    EXPECT_EQ(d.m_bSimulating, 0);
    EXPECT_EQ(d.m_workTop.m_strText, d.m_taskTop.m_strText);
    EXPECT_EQ(d.m_workTop.m_arrElements.size(), 3u);
    const std::string text = d.m_taskTop.m_strText;
    // Another program is shown meanwhile; the confirmation restores the task.
    ASSERT_EQ(BuildTaskEntities(d, Track({0}), CEntityData{}, -1, -1, {}), TaskBuildResult::kDone);
    RestoreProgramFromTask(d);
    EXPECT_EQ(d.m_taskTop.m_strText, text);
    EXPECT_EQ(d.m_taskTop.m_nLineCount, 3);
    EXPECT_FLOAT_EQ(d.m_thicknessMm, 25.0f);
    // The device's own sets can be the source.
    ASSERT_EQ(BuildTaskEntities(d, d.m_taskTop, d.m_taskBottom, -1, -1, {}), TaskBuildResult::kDone);
    EXPECT_EQ(d.m_taskTop.m_arrElements.size(), 3u);
}

}  // namespace
}  // namespace sparvik
