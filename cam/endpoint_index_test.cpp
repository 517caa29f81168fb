/*
 * Tests the sorted table of element ends from the bare search up to the lookups TrackEngine builds
 * on it. The fast build is compared with two slower ways to get the same index, and the point
 * lookup with plain scans, on random drawings with fixed seeds so that a failure repeats. In the
 * engine tests the drawing is filled first and RebuildEndpointIndex runs before a point is looked
 * up, since the lookup answers with positions in that index. The last tests cover the segment
 * table and the comparison of elements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "cam/endpoint_index.h"
#include "cam/track_engine.h"
#include "cam/tests/shapes.h"

namespace sparvik {
namespace {

using test::Arc;
using test::Circle;
using test::Line;

TEST(SearchSorted, SettlesBetweenNeighboursAndReportsEnds) {
    // For key 45 the probes hit 30 and then 40, which leaves lo at 3 and hi at 4. The key is above
    // 40 and below 50, so it belongs at position 4.
    const std::vector<int> table = {10, 20, 30, 40, 50};
    struct Case {
        int key;
        int position;
        bool found;
    };
    const Case cases[] = {{5, 0, false},  {10, 0, true}, {15, 1, false}, {30, 2, true},
                          {45, 4, false}, {50, 4, true}, {60, 5, false}};
    for (const Case& c : cases) {
        // The sign tells how the key compares with the record, not the reverse; swapped, the
        // search would walk away from the key.
        SearchResult r = SearchSorted(5, [&](int i) { return c.key < table[i] ? -1 : (c.key > table[i] ? 1 : 0); });
        EXPECT_EQ(r.position, c.position) << c.key;
        EXPECT_EQ(r.found, c.found) << c.key;
    }
    // An empty table returns before the comparator is called, so its answer of equal does no harm.
    EXPECT_EQ(SearchSorted(0, [](int) { return 0; }).position, 0);
    // With one record lo and hi are both 0. The key is greater in both final comparisons, so the
    // position is one past the end.
    SearchResult one = SearchSorted(1, [](int) { return 1; });
    EXPECT_EQ(one.position, 1);
    EXPECT_FALSE(one.found);
}

TEST(EndpointIndex, OrderIsXThenYThenHigherElementFirst) {
    std::vector<PathElement> drawing = {Line(1, 1, 0, 5), Line(1, 1, 2, 0), Line(0, 5, 1, 0)};
    std::vector<EndpointRecord> idx = BuildEndpointRecords(drawing);
    ASSERT_EQ(idx.size(), 6u);
    struct Want {
        double x, y;
        int element;
        int endFlag;
    };
    // The point (1, 1) starts both element 0 and element 1, and element 1 comes first. At (0, 5)
    // the end flag plays no part: element 2 precedes element 0 because its index is higher.
    const Want want[] = {{0, 5, 2, 0}, {0, 5, 0, 1}, {1, 0, 2, 1}, {1, 1, 1, 0}, {1, 1, 0, 0}, {2, 0, 1, 1}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(idx[i].x, want[i].x) << i;
        EXPECT_EQ(idx[i].y, want[i].y) << i;
        EXPECT_EQ(idx[i].element, want[i].element) << i;
        EXPECT_EQ(idx[i].endFlag, want[i].endFlag) << i;
    }
}

TEST(EndpointIndex, SortedBuildEqualsInsertingEachEndInTurn) {
    // A drawing with many shared, nearly shared and repeated ends, lines of
    // no length and circles; the one-pass build must give the same index as
    // inserting start and end of every element in index order.
    std::mt19937 rng(7);
    // Seven values per axis give only 49 grid points for 400 elements, so many ends share a point.
    std::uniform_int_distribution<int> coord(0, 6);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<PathElement> drawing;
    for (int i = 0; i < 400; ++i) {
        double x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        // Kind 1 puts both ends of a line on one point and so produces the same key twice. Kind 2
        // moves a start by 0.0004, which the exact order has to keep apart from the grid point.
        int k = kind(rng);
        if (k == 0)
            drawing.push_back(Circle(x1, y1, 2));
        else if (k == 1)
            drawing.push_back(Line(x1, y1, x1, y1));
        else if (k == 2)
            drawing.push_back(Line(x1 + 0.0004, y1, x2, y2));
        else if (k == 3)
            drawing.push_back(Arc(x1, y1, 1, 90 * coord(rng), 90));
        else
            drawing.push_back(Line(x1, y1, x2, y2));
    }
    std::vector<EndpointRecord> inserted;
    for (size_t i = 0; i < drawing.size(); ++i) {
        const PathElement& e = drawing[i];
        if (e.kind == kKindCircle) continue;
        // The start goes in before the end, because InsertEndpoint keeps the record that is
        // already there. For a line of no length this leaves the start record, the one the build
        // has to keep too.
        InsertEndpoint(inserted, e.start.x, e.start.y, e.start.z, static_cast<int>(i), 0);
        InsertEndpoint(inserted, e.end.x, e.end.y, e.end.z, static_cast<int>(i), 1);
    }
    std::vector<EndpointRecord> built = BuildEndpointRecords(drawing);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(built.size(), inserted.size());
    for (size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built[i].x, inserted[i].x) << i;
        EXPECT_EQ(built[i].y, inserted[i].y) << i;
        EXPECT_EQ(built[i].element, inserted[i].element) << i;
        EXPECT_EQ(built[i].endFlag, inserted[i].endFlag) << i;
    }
}

// The bucketed build gives record for record the index of one stable sort:
// on clustered and spread drawings, shared and repeated ends, ends on both
// zeros, damaged coordinates and drawings of one x.
TEST(EndpointIndex, BucketedBuildEqualsTheStableSort) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> wide(-1e6, 1e6), narrow(0, 1e-9);
    std::uniform_int_distribution<int> grid(-3, 3), pick(0, 19);
    // Mode 0 spreads values widely, mode 1 crowds them within 1e-9, mode 2 uses whole numbers from
    // -3 to 3, and the default mixes in NaN, infinities and both zeros.
    auto coordinate = [&](int mode) {
        switch (mode) {
        case 0: return wide(rng);
        case 1: return narrow(rng);
        case 2: return static_cast<double>(grid(rng));
        default: {
            const int p = pick(rng);
            return p == 0 ? nan : p == 1 ? inf : p == 2 ? -inf : p == 3 ? -0.0 : p == 4 ? 0.0 : grid(rng) * 0.5;
        }
        }
    };
    for (int mode = 0; mode < 5; ++mode) {
        std::vector<PathElement> drawing;
        for (int i = 0; i < 3000; ++i) {
            // Mode 4 takes the four sources in turn. The wide values stretch the extent to about
            // two million over fewer than 6000 buckets, so a bucket is over 300 units wide and the
            // small values crowd into one or two of them. Such a bucket holds far more than 16
            // records and goes through std::stable_sort instead of the insertion loop.
            const int m = mode == 4 ? i % 4 : mode;
            const double x1 = coordinate(m), y1 = coordinate(m), x2 = coordinate(m), y2 = coordinate(m);
            // Each pass adds exactly one element, so the drawing holds i elements here and i / 2
            // is a valid index as soon as it is not empty.
            const int k = pick(rng);
            if (k == 0)
                drawing.push_back(Circle(x1, y1, 2));
            else if (k == 1)
                drawing.push_back(Line(x1, y1, x1, y1));
            else if (k == 2 && !drawing.empty())
                drawing.push_back(drawing[static_cast<size_t>(i) / 2]);  // drawn twice
            else if (k == 3 && !drawing.empty())
                drawing.push_back(Line(drawing.back().end.x, drawing.back().end.y, x2, y2));  // chained
            else
                drawing.push_back(Line(x1, y1, x2, y2));
        }
        const std::vector<EndpointRecord> built = BuildEndpointRecords(drawing);
        const std::vector<EndpointRecord> sorted = BuildEndpointRecordsBySort(drawing);
        ASSERT_EQ(built.size(), sorted.size()) << mode;
        for (size_t i = 0; i < built.size(); ++i) {
            // Compares the bytes because == would reject two equal NaN values and would accept
            // -0.0 for 0.0. The two zeros are equal keys, so the bytes show whether the same
            // record was kept.
            ASSERT_EQ(std::memcmp(&built[i].x, &sorted[i].x, sizeof(double)), 0) << mode << " " << i;
            ASSERT_EQ(std::memcmp(&built[i].y, &sorted[i].y, sizeof(double)), 0) << mode << " " << i;
            ASSERT_EQ(built[i].element, sorted[i].element) << mode << " " << i;
            ASSERT_EQ(built[i].endFlag, sorted[i].endFlag) << mode << " " << i;
        }
    }
    // Both calls end up with no records to place and must return before a bucket is computed,
    // since there is no extent to scale by.
    EXPECT_TRUE(BuildEndpointRecords({}).empty());
    EXPECT_TRUE(BuildEndpointRecords({Circle(0, 0, 1)}).empty());
}

TEST(EndpointIndex, LineWithoutLengthHasOneRecordAndCirclesNone) {
    std::vector<PathElement> drawing = {Line(3, 3, 3, 3), Circle(0, 0, 5), Line(0, 0, 1, 0)};
    std::vector<EndpointRecord> idx = BuildEndpointRecords(drawing);
    ASSERT_EQ(idx.size(), 3u);
    EXPECT_EQ(std::count_if(idx.begin(), idx.end(), [](const EndpointRecord& r) { return r.element == 0; }), 1);
    EXPECT_EQ(std::count_if(idx.begin(), idx.end(), [](const EndpointRecord& r) { return r.element == 1; }), 0);
    // Inserting the same key again changes nothing and finds the record.
    int before = static_cast<int>(idx.size());
    // The end flag and z are not part of the key, so this finds the start record at (3, 3) and
    // leaves its flag at 0.
    int pos = InsertEndpoint(idx, 3, 3, 0, 0, 1);
    EXPECT_EQ(static_cast<int>(idx.size()), before);
    EXPECT_EQ(idx[static_cast<size_t>(pos)].element, 0);
    EXPECT_EQ(idx[static_cast<size_t>(pos)].endFlag, 0);
}

TEST(EndpointIndex, DamagedCoordinatesKeepTheOrderTotal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<PathElement> drawing;
    for (int i = 0; i < 50; ++i) {
        // Every third x, every fifth y and every seventh end x is damaged, and each line ends at a
        // y of -inf.
        drawing.push_back(Line(i % 3 == 0 ? nan : i, i % 5 == 0 ? nan : -i, i % 7 == 0 ? inf : 1, -inf));
    }
    std::vector<EndpointRecord> idx = BuildEndpointRecords(drawing);
    // No start has a y of -inf, so the two ends of a line never share a key and all 100 records
    // stay.
    EXPECT_EQ(idx.size(), 100u);
    // A plain < on NaN would make it equal to every number and the order inconsistent, which a
    // sort must not be given. The check asks that no record sorts before the one ahead of it.
    EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end(), [](const EndpointRecord& a, const EndpointRecord& b) {
        return CompareEndpointKey(a, b) < 0;
    }));
}

TEST(DuplicateCircles, LaterOfTwoEqualCirclesIsDeleted) {
    struct Case {
        double r2;
        double dx;
        bool secondDeleted;
    };
    // Both limits are 0.001. A radius off by 0.0005 still counts as equal and one off by 0.002
    // does not, and the same pair of distances is tried on the centre.
    const Case cases[] = {{10.0, 0, true}, {10.0005, 0, true}, {10.002, 0, false}, {10.0, 0.0005, true},
                          {10.0, 0.002, false}};
    for (const Case& c : cases) {
        TrackEngine engine;
        engine.m_drawing.m_arrElements = {Circle(5, 5, 10.0), Line(0, 0, 1, 1), Circle(5 + c.dx, 5, c.r2)};
        // The rebuild also marks the duplicate circles. Its result matches the number of elements,
        // not the number of index records, which is 2.
        EXPECT_EQ(engine.RebuildEndpointIndex(), 3);
        const auto& els = engine.m_drawing.m_arrElements;
        EXPECT_EQ(els[0].segmentKind, kSegContour) << c.r2 << " " << c.dx;
        EXPECT_EQ(els[2].segmentKind == kSegDeleted, c.secondDeleted) << c.r2 << " " << c.dx;
        EXPECT_EQ(engine.m_endpointIndex.size(), 2u);
    }
    // A third copy is caught too, whichever neighbour it lands beside.
    TrackEngine engine;
    // Circle 1 lands behind circle 0 and finds it as its predecessor. Circle 2 lands in front of
    // circle 0 and finds it as its successor. Both directions of the neighbour check are needed to
    // catch the pair.
    engine.m_drawing.m_arrElements = {Circle(0, 0, 3), Circle(0.0002, 0, 3), Circle(-0.0002, 0, 3), Circle(9, 9, 3)};
    engine.RebuildEndpointIndex();
    const auto& els = engine.m_drawing.m_arrElements;
    EXPECT_EQ(els[0].segmentKind, kSegContour);
    EXPECT_EQ(els[1].segmentKind, kSegDeleted);
    EXPECT_EQ(els[2].segmentKind, kSegDeleted);
    EXPECT_EQ(els[3].segmentKind, kSegContour);
}

class FindAtPoint : public ::testing::Test {
protected:
    // The lookup yields positions in the index; this turns them into element numbers and sorts
    // them, so a test need not know the index order. An element with both ends near the point
    // appears twice. The lookup's own result goes to first and is -1 when nothing is found.
    std::vector<int> Elements(const Point3& p, int* first = nullptr) {
        std::vector<int> out;
        int f = engine.FindElementsAtPoint(p, out);
        if (first) *first = f;
        std::vector<int> ids;
        for (int pos : out) ids.push_back(engine.m_endpointIndex[static_cast<size_t>(pos)].element);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // GoogleTest creates a new fixture for each test, so no drawing or index carries over.
    TrackEngine engine;
};

TEST_F(FindAtPoint, NeedsAnExactEndBeforeGatheringNearOnes) {
    engine.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Line(0.0004, -0.0003, 0, 10), Line(5, 5, 0.0009, 0),
                                      Line(0.002, 0, 7, 7)};
    engine.RebuildEndpointIndex();
    int first = 0;
    // Several ends lie within 0.001 of this point, but none is exactly on it, so the search has no
    // record to gather from.
    EXPECT_TRUE(Elements({0.0001, 0, 0}, &first).empty());
    EXPECT_EQ(first, -1);
    EXPECT_EQ(Elements({0, 0, 0}, &first), (std::vector<int>{0, 1, 2}));
    EXPECT_GE(first, 0);
    EXPECT_EQ(Elements({10, 0, 0}), (std::vector<int>{0}));
}

TEST_F(FindAtPoint, SkipsElementsThatAreNotLiveContour) {
    engine.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Line(0, 0, 0, 10), Line(0, 0, -10, 0), Line(0, 0, 0, -10)};
    // A deleted line and a lead-in share the origin with two contour lines. Neither may be
    // reported.
    engine.m_drawing.m_arrElements[1].segmentKind = kSegDeleted;
    engine.m_drawing.m_arrElements[3].segmentKind = kSegLeadIn;
    engine.RebuildEndpointIndex();
    EXPECT_EQ(Elements({0, 0, 0}), (std::vector<int>{0, 2}));
    // A point only deleted elements end at finds nothing.
    engine.m_drawing.m_arrElements[0].segmentKind = kSegDeleted;
    // The index is not rebuilt after this change, so the lookup has to read the segment kind from
    // the drawing each time.
    engine.m_drawing.m_arrElements[2].segmentKind = kSegDeleted;
    int first = 0;
    EXPECT_TRUE(Elements({0, 0, 0}, &first).empty());
    EXPECT_EQ(first, -1);
}

TEST_F(FindAtPoint, DropsDuplicatesOnceMoreThanTwoMeet) {
    // Elements 1 and 3 are the same line (3 drawn backwards); element 4 is
    // an arc drawn twice (4 and 5) from the same point.
    engine.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Line(0, 0, 0, 10), Line(-10, 0, 0, 0), Line(0, 10, 0, 0),
                                      Arc(5, 5, 5, 180, -90),  Arc(5, 5, 5, 180, -90)};
    // Arc 4 starts at (0, 5): move the pair so that they start at (0, 0).
    for (int i : {4, 5}) engine.m_drawing.m_arrElements[static_cast<size_t>(i)] = Arc(0, 5, 5, 270, 90);
    engine.RebuildEndpointIndex();
    // Six ends meet at the origin. Of each equal pair the lower index stays, so 3 and 5 drop out.
    EXPECT_EQ(Elements({0, 0, 0}), (std::vector<int>{0, 1, 2, 4}));
    const auto& els = engine.m_drawing.m_arrElements;
    EXPECT_EQ(els[1].segmentKind, kSegContour);
    // The lookup itself writes this mark into the drawing; a caller must expect elements to change
    // their kind during a search.
    EXPECT_EQ(els[3].segmentKind, kSegDeleted);
    EXPECT_EQ(els[4].segmentKind, kSegContour);
    EXPECT_EQ(els[5].segmentKind, kSegDeleted);
    // Only two ends at a point: nothing is compared, nothing deleted.
    TrackEngine two;
    two.m_drawing.m_arrElements = {Line(0, 0, 1, 1), Line(1, 1, 0, 0)};
    two.RebuildEndpointIndex();
    std::vector<int> out;
    two.FindElementsAtPoint({0, 0, 0}, out);
    // Both lines are the same one drawn in opposite directions, yet they stay because two ends are
    // too few to start the comparison.
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(two.m_drawing.m_arrElements[1].segmentKind, kSegContour);
}

TEST_F(FindAtPoint, IgnoresRecordsOfElementsNoLongerInTheDrawing) {
    engine.m_drawing.m_arrElements = {Line(0, 0, 1, 0), Line(0, 0, 0, 1), Line(0, 0, -1, 0)};
    engine.RebuildEndpointIndex();
    // The index still holds records for elements 1 and 2. The lookup has to compare the element
    // number with the size of the drawing before it reads the element.
    engine.m_drawing.m_arrElements.resize(1);
    EXPECT_EQ(Elements({0, 0, 0}), (std::vector<int>{0}));
}

TEST_F(FindAtPoint, AgreesWithAScanOfAllEnds) {
    // Ends on a coarse grid with small jitter, some elements deleted: at
    // every exact end, the elements found are the live ones with an end
    // within 0.001, all of them where no more than two meet.
    std::mt19937 rng(3);
    // The jitter reaches 0.0012 either way, so two ends on one grid point can differ by up to
    // 0.0024 on an axis and fall on either side of the 0.001 limit.
    std::uniform_int_distribution<int> grid(0, 30), jitter(-12, 12), coin(0, 9);
    std::vector<PathElement>& els = engine.m_drawing.m_arrElements;
    for (int i = 0; i < 3000; ++i) {
        PathElement e = Line(grid(rng) + jitter(rng) * 1e-4, grid(rng) + jitter(rng) * 1e-4,
                             grid(rng) + jitter(rng) * 1e-4, grid(rng) + jitter(rng) * 1e-4);
        if (coin(rng) == 0) e.segmentKind = kSegDeleted;
        els.push_back(e);
    }
    engine.RebuildEndpointIndex();
    // The lookup may mark duplicates as deleted, so the scan and the reset at the end of each
    // round use this copy.
    const std::vector<PathElement> before = els;
    for (size_t i = 0; i < before.size(); i += 7) {
        const Point3 p = before[i].end;
        std::vector<int> expected;
        for (size_t k = 0; k < before.size(); ++k) {
            if (before[k].segmentKind != kSegContour) continue;
            for (const Point3& q : {before[k].start, before[k].end})
                if (std::fabs(q.x - p.x) < 0.001 && std::fabs(q.y - p.y) < 0.001) {
                    expected.push_back(static_cast<int>(k));
                    // Stops at the first end that matches, so an element with both ends near the
                    // point is expected once.
                    break;
                }
        }
        std::vector<int> found = Elements(p);
        // Elements returns sorted numbers, which lets std::unique remove the repeats.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        if (expected.size() <= 2) {
            EXPECT_EQ(found, expected) << i;
        } else {
            // Where more than two meet, duplicates may be dropped, so the result only has to be
            // part of the expected set. std::includes needs both ranges sorted, and expected is
            // filled in ascending order.
            EXPECT_TRUE(std::includes(expected.begin(), expected.end(), found.begin(), found.end())) << i;
        }
        // Undoes the marks of this round. The index can stay, because neither coordinates nor
        // element numbers have changed.
        els = before;
    }
}

TEST_F(FindAtPoint, StepsOverVerticalRunsInThePlainWalksOrder) {
    // Ends crowded on three verticals (two inside the window of each other,
    // one just outside) on a y grid finer than the window, some deleted;
    // far ends all apart. What is found, in order, is what a walk over
    // every record from the exact match outwards finds.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> column(0, 2), row(0, 4000), coin(0, 6);
    // Seen from 3.0 the column at 3.0004 is within 0.001 and the one at 3.0011 is not. In y the
    // window reaches three rows of 0.0003 each way.
    const double xs[] = {3.0, 3.0004, 3.0011};
    std::vector<PathElement>& els = engine.m_drawing.m_arrElements;
    for (int i = 0; i < 4000; ++i) {
        // The far ends differ from element to element, so no two lines are equal and the lookup
        // has no duplicate to delete. That is why this test needs no reset between the points.
        PathElement e = Line(xs[column(rng)], row(rng) * 0.0003, 100 + i, -50 - i);
        if (coin(rng) == 0) e.segmentKind = kSegDeleted;
        els.push_back(e);
    }
    engine.RebuildEndpointIndex();
    const auto& index = engine.m_endpointIndex;
    const int n = static_cast<int>(index.size());
    auto plainWalk = [&](const Point3& p) {
        std::vector<int> out;
        const SearchResult hit = SearchSorted(n, [&](int i) { return ComparePointKey(p.x, p.y, index[static_cast<size_t>(i)]); });
        if (!hit.found) return out;
        auto live = [&](int i) { return els[static_cast<size_t>(index[static_cast<size_t>(i)].element)].segmentKind == kSegContour; };
        auto gather = [&](int i) {
            // An element that is not live is stepped over before its distance is looked at, so it
            // can never end the walk.
            if (!live(i)) return true;
            const EndpointRecord& r = index[static_cast<size_t>(i)];
            // The index is sorted by x, so the first live record outside the window in x ends the
            // walk in that direction. A record too far off in y is merely skipped, since others at
            // a nearby x may still fit.
            if (!(std::fabs(r.x - p.x) < 0.001)) return false;
            if (std::fabs(r.y - p.y) < 0.001) out.push_back(i);
            return true;
        };
        // The exact match comes first, then the records below it going down, then those above it
        // going up. The results are compared unsorted, so the engine has to keep this order.
        if (live(hit.position)) out.push_back(hit.position);
        for (int i = hit.position - 1; i >= 0 && gather(i); --i) {
        }
        for (int i = hit.position + 1; i < n && gather(i); ++i) {
        }
        return out;
    };
    int compared = 0;
    for (size_t i = 0; i < els.size(); i += 3) {
        const Point3 p = els[i].start;
        const std::vector<int> expected = plainWalk(p);
        std::vector<int> found;
        engine.FindElementsAtPoint(p, found);
        EXPECT_EQ(found, expected) << i;
        compared += expected.size() > 1;
    }
    // Guards against a run that proves nothing because hardly any point had more than one end to
    // gather.
    EXPECT_GT(compared, 100);
}

TEST(SegmentRefs, FindIdIndexInsertsOnlyWhenAsked) {
    TrackEngine engine;
    engine.m_segTaperAngle = 2.5;
    // Element 7 belongs at position 0, and ~0 is -1. The complement keeps a miss at position 0
    // apart from a find there.
    EXPECT_EQ(engine.FindIdIndex(7, 0), -1);
    EXPECT_TRUE(engine.m_segRefs.empty());
    EXPECT_EQ(engine.FindIdIndex(7, 1), -1);
    ASSERT_EQ(engine.m_segRefs.size(), 1u);
    EXPECT_EQ(engine.m_segRefs[0].element, 7);
    // A new record takes the taper angle set in the engine at that moment.
    EXPECT_EQ(engine.m_segRefs[0].taperAngle, 2.5);
    EXPECT_EQ(engine.FindIdIndex(7, 1), 0);
    EXPECT_EQ(engine.FindIdIndex(3, 1), -1);
    // The table holds 3 and 7, so 9 belongs at position 2, and ~2 is -3. The record is inserted,
    // but the result still reports a miss.
    EXPECT_EQ(engine.FindIdIndex(9, 1), -3);
    // Element 8 would also go to position 2, in front of 9. Without the insert flag the table
    // keeps its three records.
    EXPECT_EQ(engine.FindIdIndex(8, 0), -3);
    ASSERT_EQ(engine.m_segRefs.size(), 3u);
    EXPECT_EQ(engine.m_segRefs[0].element, 3);
    EXPECT_EQ(engine.m_segRefs[1].element, 7);
    EXPECT_EQ(engine.m_segRefs[2].element, 9);
}

TEST(ElementComparison, SameElementAndCanJoin) {
    TrackEngine engine;
    const PathElement ccw = Arc(0, 0, 5, 0, 90);
    const PathElement cw = test::Reversed(ccw);
    // A sweep of -270 degrees ends at 90 degrees like the first arc, so both ends agree while the
    // path between them differs.
    PathElement otherWay = Arc(0, 0, 5, 0, -270);  // same ends, clockwise the long way
    PathElement partner = Arc(0, 0, 5, 180, 45);   // same circle, not touching
    struct Case {
        const char* name;
        PathElement a, b;
        // The two answers are independent. A line shifted by less than 0.001 is the same element
        // but cannot be joined, and two separate pieces of one straight line can be joined but are
        // not the same.
        int same, join;
    };
    const Case cases[] = {
        {"line and itself", Line(0, 0, 3, 4), Line(0, 0, 3, 4), 1, 1},
        {"line reversed", Line(0, 0, 3, 4), Line(3, 4, 0, 0), 1, 1},
        {"line within 0.001", Line(0, 0, 3, 4), Line(0.0005, 0, 3, 4.0009), 1, 0},
        {"collinear apart", Line(0, 0, 1, 1), Line(2, 2, 5, 5), 0, 1},
        {"collinear opposite", Line(0, 0, 1, 1), Line(5, 5, 2, 2), 0, 1},
        {"parallel offset", Line(0, 0, 1, 0), Line(2, 1, 5, 1), 0, 0},
        {"arc and itself backwards", ccw, cw, 1, 1},
        {"arc the long way round", ccw, otherWay, 0, 1},
        {"arcs of one circle apart", ccw, partner, 0, 1},
        {"arc other radius", ccw, Arc(0, 0, 5.01, 0, 90), 0, 0},
        {"circles", Circle(1, 1, 2), Circle(1.0005, 1, 2.00005), 1, 0},
        {"kinds differ", Line(5, 0, 0, 5), ccw, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.SameElement(c.a, c.b), c.same) << c.name;
        EXPECT_EQ(engine.CanJoin(c.a, c.b), c.join) << c.name;
    }
}

}  // namespace
}  // namespace sparvik
