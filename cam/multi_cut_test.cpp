#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_attribute.h"
#include "cam/track_engine.h"

namespace sparvik {
namespace {

using namespace test;

// Every motion element starts where the motion before it ends.
std::string Gaps(const std::vector<PathElement>& v) {
    std::string gaps;
    const PathElement* prev = nullptr;
    for (size_t i = 0; i < v.size(); ++i) {
        const PathElement& e = v[i];
        if (e.kind < kKindLine || (e.kind > kKindCircle && e.kind != kKindDropped)) continue;
        if (prev && PointDistance(prev->end, e.start) > 1e-6) gaps += "gap before " + std::to_string(i) + "\n";
        prev = &e;
    }
    return gaps;
}

TrackAttributeRecord Attr(const PathElement& e, size_t at) { return TrackAttributeRecord::ReadAt(e, at); }

PathElement LeadLine(const Point3& from, const Point3& to, uint8_t segment) {
    PathElement l = Line(from.x, from.y, to.x, to.y);
    l.segmentKind = segment;
    l.sideBits = kSideReversalLocked;
    l.moveFlags = 5;
    l.sourceId = -1;
    return l;
}

// Cut lists of a square, the offset of cut k shrinking; optionally a
// chamfer (an inserted element without a segment record) at its first
// corner in every cut.
struct MultiCut {
    TrackEngine engine;
    CEntityData track;
    explicit MultiCut(int cuts, bool chamfer = false) {
        const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        engine.m_drawing.m_arrElements = square;
        for (int i = 0; i < 4; ++i) {
            engine.m_pickList.push_back(i);
            engine.FindIdIndex(i, 1);
        }
        engine.m_contourClosed = true;
        engine.m_params.cutCount = static_cast<uint8_t>(cuts);
        for (int k = 0; k < 9; ++k) {
            engine.m_cutAttributes[static_cast<size_t>(k)].tag = kTrackAttributeTag;
            engine.m_cutAttributes[static_cast<size_t>(k)].cutCount = static_cast<uint8_t>(40 + k);  // names the slot
        }
        for (int k = 0; k < cuts; ++k) {
            const double o = 1.0 - 0.2 * k, h = 10 - o;
            std::vector<PathElement> cut;
            auto add = [&](PathElement e, int id) {
                e.sourceId = id;
                e.sideBits = 1;
                e.moveFlags = 5;
                cut.push_back(e);
            };
            if (chamfer) {
                add(Line(o, o, h - 1, o), 0);
                add(Line(h - 1, o, h, o + 1), -1);
                add(Line(h, o + 1, h, h), 1);
            } else {
                add(Line(o, o, h, o), 0);
                add(Line(h, o, h, h), 1);
            }
            add(Line(h, h, o, h), 2);
            add(Line(o, h, o, o), 3);
            engine.m_cutLists[static_cast<size_t>(k)] = cut;
            if (k == cuts - 1) engine.m_passLists[2] = cut;
        }
        // The generated track: lead-in, cut 0, lead-out.
        auto& c0 = engine.m_cutLists[0];
        track.m_arrElements.push_back(LeadLine({-3, -3, 0}, c0.front().start, kSegLeadIn));
        for (const PathElement& e : c0) track.m_arrElements.push_back(e);
        track.m_arrElements.push_back(LeadLine(c0.back().end, {-3, -3, 0}, kSegLeadOut));
    }
    const std::vector<PathElement>& Out() const { return track.m_arrElements; }
};

// Equal lists, no tabs, no inserted elements: cut 0, then every further
// cut behind its process-parameter record and stamped connecting line, odd
// cuts reversed; the lead-out follows the last cut.
TEST(BuildMultiCutTrack, CutsFollowEachOtherBehindTheirRecords) {
    MultiCut m(3);
    const std::vector<PathElement> c1 = m.engine.m_cutLists[1], c2 = m.engine.m_cutLists[2];
    m.engine.BuildMultiCutTrack(m.track, 0, static_cast<int>(m.track.m_arrElements.size()), false);
    const auto& v = m.Out();
    EXPECT_EQ(Gaps(v), "");
    ASSERT_EQ(v.size(), 1u + 4 + 2 + 4 + 2 + 4 + 1);
    EXPECT_EQ(v[0].segmentKind, kSegLeadIn);
    // The lead-in carries cut 0's record.
    EXPECT_EQ(Attr(v[0], 72).cutCount, 40);
    EXPECT_EQ(Attr(v[0], 72).runFlag, 165);
    for (int k = 1; k <= 2; ++k) {
        const size_t at = 5 + static_cast<size_t>(k - 1) * 6;
        EXPECT_EQ(v[at].kind, kKindParameters);
        EXPECT_EQ(v[at].Bytes()[81], 165);
        const PathElement& link = v[at + 1];
        EXPECT_EQ(link.kind, kKindLine);
        EXPECT_EQ(link.segmentKind, kSegLeaveEdge);
        EXPECT_EQ(link.sideBits, kSideReversalLocked);
        EXPECT_EQ(Attr(link, 72).tag, kTrackAttributeTag);
        EXPECT_EQ(Attr(link, 72).cutCount, 40 + k);
        EXPECT_EQ(Attr(link, 72).cutIndex, k);
        EXPECT_EQ(Attr(link, 72).runFlag, 165);
    }
    // Cut 1 runs the other way, cut 2 as listed.
    EXPECT_TRUE(PointsCoincide(v[7].start, c1[3].end));
    EXPECT_TRUE(PointsCoincide(v[10].end, c1[0].start));
    EXPECT_TRUE(PointsCoincide(v[13].start, c2[0].start));
    EXPECT_EQ(v.back().segmentKind, kSegLeadOut);
    EXPECT_TRUE(PointsCoincide(v.back().start, c2[3].end));
}

// An inserted element: the run before it gets its further cuts, the last
// cut runs through it and leaves by an exit line, and cut 0 goes on behind
// a record of its own.
TEST(BuildMultiCutTrack, ExitPathAroundAnInsertedElementKeepsContinuity) {
    MultiCut m(3, true);
    m.engine.BuildMultiCutTrack(m.track, 0, static_cast<int>(m.track.m_arrElements.size()), false);
    const auto& v = m.Out();
    EXPECT_EQ(Gaps(v), "");
    int exits = 0, returns = 0, records = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const PathElement& e = v[i];
        if (e.kind == kKindParameters) {
            ++records;
            EXPECT_EQ(e.Bytes()[81], 165);
        }
        if (e.kind == kKindLine && e.segmentKind == kSegLeaveEdge && e.sideBits == 5) {
            ++exits;
            EXPECT_EQ(Attr(e, 72).runFlag, 90);
            EXPECT_EQ(Attr(e, 72).cutCount, 40 + 7);  // the closing record of the last cut
            ASSERT_LT(i + 2, v.size());
            EXPECT_EQ(v[i + 1].kind, kKindParameters);
            EXPECT_EQ(v[i + 2].segmentKind, 11);
        }
        if (e.segmentKind == 11) ++returns;
    }
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(returns, 1);
    // Two runs of further cuts (two cuts each) and the exit's record.
    EXPECT_EQ(records, 5);
}

// The tab remainder merged into the first cut: the tab element is cut at
// the remembered ratio with its pauses; the second-list mode appends the
// second pass list. Both keep continuity.
TEST(BuildMultiCutTrack, TabRemainderInBothModes) {
    for (int mode = 0; mode < 2; ++mode) {
        MultiCut m(3);
        TrackEngine& e = m.engine;
        e.m_params.leaveTab = 1;
        e.m_params.tabWidth = 2.0f;
        e.m_params.pauseBeforeTab = 1;
        e.m_params.pauseAfterTab = 1;
        e.m_tabEndChainPos = 3;
        if (mode == 0) {
            // Cut 0 ends with the tab piece of element 3, split off its end.
            auto& c0 = e.m_cutLists[0];
            PathElement whole = c0.back(), a, b;
            ASSERT_TRUE(CutElementAtDistance(2.0, whole, a, b, false, e.m_geomTol));
            c0.back() = a;
            c0.push_back(b);
            m.track.m_arrElements.back().start = b.end;
            m.track.m_arrElements.insert(m.track.m_arrElements.end() - 1, b);
        } else {
            e.m_tabRemainderMode = 1;
            const auto& c0 = e.m_cutLists[0];
            e.m_passLists[1] = {LeadLine(c0.back().end, {-1, -1, 0}, kSegLeaveEdge)};
        }
        e.BuildMultiCutTrack(m.track, 0, static_cast<int>(m.track.m_arrElements.size()), false);
        const auto& v = m.Out();
        EXPECT_EQ(Gaps(v), "") << mode;
        int pauses = 0, tabBits = 0;
        for (const PathElement& x : v) {
            if (x.segmentKind == kSegPause) ++pauses;
            if (x.moveFlags == 4) ++tabBits;
        }
        if (mode == 0) {
            EXPECT_EQ(pauses, 2);
            EXPECT_EQ(tabBits, 2);
            EXPECT_EQ(e.m_cutLists[0].size(), 4u);
        } else {
            EXPECT_EQ(pauses, 1);
        }
    }
}

TEST(PassListsEqual, FirstCutMayCarryTheTabElement) {
    MultiCut m(3);
    TrackEngine& e = m.engine;
    EXPECT_EQ(e.PassListsEqual(), 1);
    e.m_cutLists[0].push_back(e.m_cutLists[0].back());
    EXPECT_EQ(e.PassListsEqual(), 0);
    e.m_params.leaveTab = 1;
    e.m_params.tabWidth = 1.0f;
    e.m_offsetSideLeft = true;
    e.m_reverseOption = 1;
    EXPECT_EQ(e.PassListsEqual(), 1);
    e.m_reverseOption = 0;
    EXPECT_EQ(e.PassListsEqual(), 0);
}

TEST(StampCutAttribute, CarriersSlotsAndIndicesOutsideTheArrays) {
    TrackEngine e;
    e.m_params.cutCount = 3;
    for (int k = 0; k < 9; ++k) e.m_cutAttributes[static_cast<size_t>(k)].cutCount = static_cast<uint8_t>(40 + k);
    PathElement jump = LeadLine({0, 0, 0}, {1, 0, 0}, kSegJump);
    PathElement record = ZeroElement();
    record.kind = kKindParameters;
    const PathElement cut = Line(0, 0, 1, 0);
    struct Case {
        std::vector<PathElement> list;
        int n, p;
        uint8_t b;
        int carrier;  // -1: nothing changes
        size_t at;
        int slot;
    };
    const Case cases[] = {
        {{jump, cut, cut}, 2, 1, 1, 0, 56, 1},
        {{record, cut}, 1, 2, 2, 0, 88, 2},
        {{LeadLine({}, {1, 0, 0}, kSegLeadIn), cut}, 1, 1, 0, 0, 72, 7},  // b 0 and the last cut but one
        {{cut, cut}, 1, 1, 1, -1, 0, 0},                                  // no carrier
        {{record, cut}, 5, 1, 1, -1, 0, 0},                               // index beyond the list
        {{record, cut}, 1, -1, 0, -1, 0, 0},                              // one cut: p = -1
        {{record, cut}, 1, 9, 9, -1, 0, 0},                               // a slot the arrays lack
    };
    for (const Case& c : cases) {
        std::vector<PathElement> v = c.list;
        e.StampCutAttribute(v, c.n, c.p, c.b, 77);
        if (c.carrier < 0) {
            for (size_t i = 0; i < v.size(); ++i)
                EXPECT_EQ(std::memcmp(&v[i], &c.list[i], sizeof(PathElement)), 0);
            continue;
        }
        const TrackAttributeRecord r = Attr(v[static_cast<size_t>(c.carrier)], c.at);
        EXPECT_EQ(r.cutCount, 40 + c.slot);
        EXPECT_EQ(r.cutIndex, c.b);
        EXPECT_EQ(r.runFlag, 77);
    }
}

TEST(InsertFurtherCuts, OneCutAddsNothingAndIndicesBeyondTheListsAreLeftOut) {
    MultiCut m(1);
    std::vector<PathElement> v = {Line(0, 0, 1, 0)};
    m.engine.InsertFurtherCuts(v, 0, 3);
    EXPECT_EQ(v.size(), 1u);
    MultiCut three(3);
    std::vector<PathElement> w = three.engine.m_cutLists[0];
    three.engine.InsertFurtherCuts(w, 0, 40);
    EXPECT_EQ(w.size(), 4u + 2 * (2 + 4));
    EXPECT_EQ(Gaps(w), "");
}

}  // namespace
}  // namespace sparvik
