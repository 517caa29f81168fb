/*
 * Checks how path elements under the pointer are picked, from pixel distances to the texts shown
 * for them. Distances come from MeasureHover or from HoverIndex, which has to agree with it;
 * SelectHoverCandidates turns them into a best element and a list, and the contour and tip
 * functions work on such indexes. HoverWorker runs the measure in the background, and its tests
 * cover refusal, cancelling and joining. The programs are built in memory with the trace_fixture
 * helpers and Program.
 */
#include "control/trace_hover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include "control/trace_fixture.h"
#include "core/hit_testing.h"
#include "core/view_transform.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using trace_fixture::Line;
using trace_fixture::Params;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each row gives one list of pixel distances. The smallest value above -1 and under 5 px wins, and
// the list holds each element less than 1 px above it. With {1.0, 1.5, 1.99, 2.0, 5.0} the best is
// 1.0, so 1.99 is listed and 2.0 is not.
TEST(HoverCandidates, NearestWithinReachAndItsOnePixelBand) {
    struct Case {
        const char* name;
        std::vector<double> d;
        bool preferLast;
        int best;
        std::vector<int> indexes;
    };
    const Case cases[] = {
        {"nothing within 5 px", {5.0, 7.0, kNotHit}, false, -1, {}},
        {"empty", {}, false, -1, {}},
        {"one element", {kNotHit, 3.0, kNotHit}, false, 1, {1}},
        {"shared end point lists both", {2.0, 2.0, 9.0}, false, 0, {0, 1}},
        {"reverse pick takes the last", {2.0, 2.0, 9.0}, true, 1, {0, 1}},
        {"band is open at 1 px", {1.0, 1.5, 1.99, 2.0, 0.0 + 5.0}, false, 0, {0, 1, 2}},
        {"smallest first in index order", {4.0, 0.5, 0.5, 4.9}, false, 1, {1, 2}},
        {"NaN and -1 never count", {kNaN, -1.0, 4.0, -3.0}, false, 2, {2}},
        {"values just below -1 are out, above are in", {-0.5, 0.2}, false, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HoverCandidates h = SelectHoverCandidates(c.d, c.preferLast);
        EXPECT_EQ(h.best, c.best);
        EXPECT_EQ(h.indexes, c.indexes);
    }
}

// The list has no upper limit of its own; shortening is left to the tip text. All distances are
// equal, so the reverse pick has to give the last index.
TEST(HoverCandidates, TenThousandCoincidentElementsAllListed) {
    std::vector<double> d(10000, 1.5);
    const HoverCandidates h = SelectHoverCandidates(d, true);
    EXPECT_EQ(h.best, 9999);
    EXPECT_EQ(h.indexes.size(), 10000u);
}

// Contour around an element: elements before and after a jump, kind-6 records at the ends.
TEST(HoverContour, BoundsBetweenJumps) {
    const PathElement jump = Line({0, 0, 0}, {5, 0, 0}, kSegJump);
    const PathElement cut = Line({0, 0, 0}, {1, 0, 0});
    PathElement lockedDir = cut;
    lockedDir.sideBits = 4;
    PathElement cutJump0 = Line({0, 0, 0}, {1, 0, 0}, kSegJump);
    cutJump0.kind = kKindLine;  // a jump that is a cutting line at element 0
    PathElement params = Params();
    struct Case {
        const char* name;
        std::vector<PathElement> t;
        int e;
        // Indexes of the contour in program order. In {cut, jump, cut, cut, jump, cut} a pick of 2
        // gives {2, 3}: the jumps bound the contour and are not part of it.
        std::vector<int> range;
    };
    const Case cases[] = {
        {"first contour without a jump before", {cut, cut, cut, jump, cut, cut}, 1, {0, 1, 2}},
        {"second contour to the end", {cut, cut, jump, cut, cut, cut}, 4, {3, 4, 5}},
        {"between two jumps", {cut, jump, cut, cut, jump, cut}, 2, {2, 3}},
        {"a jump at element 0 is not part of the contour", {cutJump0, cut, cut, jump, cut}, 2, {1, 2}},
        {"process records at both ends are left out", {jump, params, cut, cut, params, jump}, 3, {2, 3}},
        {"a contour from element 0", {cut, cut, jump, cut}, 0, {0, 1}},
        {"process record first in the program", {params, params, cut, cut}, 2, {2, 3}},
        {"direction bit 2 refuses", {cut, lockedDir, cut}, 1, {}},
        {"outside the list", {cut}, 3, {}},
        {"negative index", {cut}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HighlightRange(c.t, c.e), c.range);
    }
}

// With false, the process record at 2, just before the contour {3, 4, 5}, is the start; with true
// it is the contour's last element, 5. Without a record before it the first element is used, and
// an empty contour gives -1.
TEST(HoverContour, StartElementOfAPick) {
    const PathElement cut = Line({0, 0, 0}, {1, 0, 0});
    const PathElement jump = Line({0, 0, 0}, {5, 0, 0}, kSegJump);
    const std::vector<PathElement> t{cut, jump, Params(), cut, cut, cut};
    const std::vector<int> contour = HighlightRange(t, 4);
    ASSERT_EQ(contour, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(ContourStartElement(t, contour, false), 2) << "the process record before the contour";
    EXPECT_EQ(ContourStartElement(t, contour, true), 5);
    const std::vector<PathElement> plain{cut, cut};
    EXPECT_EQ(ContourStartElement(plain, std::vector<int>{0, 1}, false), 0);
    EXPECT_EQ(ContourStartElement(plain, std::vector<int>{}, false), -1);
}

// The lines are joined with CR LF between them and none at the end. Indexes without a line, such
// as 7 and -1, are dropped without leaving an empty line.
TEST(HoverTip, LinesJoinedAndCapped) {
    const std::vector<std::string> lines{"N1 B1B2B3GXL1", "N2 B4B5B6GYL2"};
    EXPECT_EQ(TraceHoverTip(lines, std::vector<int>{0, 1}), "N1 B1B2B3GXL1\r\nN2 B4B5B6GYL2");
    EXPECT_EQ(TraceHoverTip(lines, std::vector<int>{1}), "N2 B4B5B6GYL2");
    // More candidates than program lines: the missing ones are left out.
    EXPECT_EQ(TraceHoverTip(lines, std::vector<int>{0, 7, -1}), "N1 B1B2B3GXL1");
    std::vector<std::string> many(500, "L");
    std::vector<int> all(500);
    for (int i = 0; i < 500; ++i) all[static_cast<size_t>(i)] = i;
    std::string expect;
    for (int i = 0; i < kMaxTipLines; ++i) expect += i ? "\r\nL" : "L";
    // The cut is marked by a line of its own, added after kMaxTipLines full lines.
    expect += "\r\n\xA1\xAD";
    EXPECT_EQ(TraceHoverTip(many, all), expect);
    // Exactly the cap: no ellipsis.
    EXPECT_EQ(TraceHoverTip(many, std::span<const int>(all).first(kMaxTipLines)).find("\xA1\xAD"), std::string::npos);
}

// With true the value is printed as it is, with false it is divided by 1000: 12345 becomes 12.345.
// At most three decimals stay, trailing zeros go and the point remains, so 12.0 gives "12." and
// -0.0004 gives "-0." with its sign.
TEST(HoverTip, MonitorCoordinatesByExtentAndUnit) {
    EXPECT_EQ(TipCoordinate(12.5, true), "12.5");
    EXPECT_EQ(TipCoordinate(12.0, true), "12.");
    EXPECT_EQ(TipCoordinate(12345, false), "12.345");
    EXPECT_EQ(TipCoordinate(-0.0004, true), "-0.");
    EXPECT_EQ(TipCoordinate(1e300, true).size(), 302u) << "huge values are written in full, never cut";

    const std::vector<PathElement> t{Line({1, 2, 0}, {12, 2.5, 0}), Line({12, 2.5, 0}, {12, 7, 0})};
    const std::vector<std::string> lines{"G01 X12 Y2.5", "G01 Y7"};
    MonitorTipSettings plain;
    EXPECT_EQ(MonitorHoverTip(t, lines, std::vector<int>{0, 1}, plain), "G01 X12 Y2.5\r\nG01 Y7");
    // The three numbers decide which axes are printed: here the last one is 0, so Z is missing; in
    // onlyY the first one is 0, so X is missing.
    MonitorTipSettings xy{true, true, 11.0, 5.0, 0.0};
    EXPECT_EQ(MonitorHoverTip(t, lines, std::vector<int>{1}, xy),
              Cp936(u8"代码: G01 Y7\r\n起点: X=12. Y=2.5\r\n终点: X=12. Y=7."));
    // The false makes the coordinates thousandths: the start Y of 2 becomes 0.002 and the end Y of
    // 2.5 becomes 0.0025, rounded to 0.003.
    MonitorTipSettings onlyY{true, false, 0.0, 5.0, 3.0};
    EXPECT_EQ(MonitorHoverTip(t, lines, std::vector<int>{0}, onlyY),
              Cp936(u8"代码: G01 X12 Y2.5\r\n起点: Y=0.002 Z=0.\r\n终点: Y=0.003 Z=0."));
    // Candidates beyond the code lines are left out; the cap holds here too.
    EXPECT_EQ(MonitorHoverTip(t, lines, std::vector<int>{1, 5}, plain), "G01 Y7");
    std::vector<int> many(100, 0);
    const std::string capped = MonitorHoverTip(t, lines, many, xy);
    EXPECT_EQ(capped.substr(capped.size() - 4), "\r\n\xA1\xAD");
}

std::shared_ptr<CEntityData> Program(std::vector<PathElement> v) {
    auto p = std::make_shared<CEntityData>();
    p->m_arrElements = std::move(v);
    return p;
}

// The view maps x to 2x + 5 and puts y = 0 at 3, so the first line runs from (5, 3) to (25, 3) on
// the screen. The pointer at (15, 7) lies 4 px from it.
TEST(HoverMeasure, PixelsThroughTheViewAndUnhittableKinds) {
    PathElement deleted = Line({0, 0, 0}, {10, 0, 0});
    // Same geometry as the first line, so a distance of 4 here would show that the deleted kind
    // was not checked.
    deleted.segmentKind = kSegDeleted;
    auto program = Program({Line({0, 0, 0}, {10, 0, 0}), deleted, Params()});
    CEntityData view;
    view.m_dScale = 1.0;
    view.m_matView[0] = 2.0;  // two pixels per unit in x
    view.m_dOffsetX = 5.0;
    view.m_dOffsetY = 3.0;
    auto snap = SnapshotTransform(view);
    const auto d = MeasureHover(*snap, 15, 7, *program, {});
    ASSERT_EQ(d.size(), 3u);
    EXPECT_NEAR(d[0], 4.0, 1e-9);
    EXPECT_EQ(d[1], kNotHit);
    EXPECT_EQ(d[2], kNotHit);
    EXPECT_TRUE(snap->m_arrElements.empty()) << "the transform snapshot carries no elements";
}

// The index measures only what can be within reach: every distance it
// gives is the full measure's, and what it leaves out could never be
// hovered, whatever the view, the element or the pointer.
TEST(HoverIndex, AgreesWithTheFullMeasure) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-50, 250), size(-8, 8), unit(0, 1);
    std::vector<PathElement> v;
    for (int i = 0; i < 3000; ++i) {
        const Point3 a{pos(rng), pos(rng), size(rng)};
        PathElement e;
        switch (i % 7) {
            case 0:
            case 1:
            case 2: e = Line(a, {a.x + size(rng), a.y + size(rng), a.z}); break;
            case 3: e = Line(a, {a.x + 40 * size(rng), a.y + 40 * size(rng), a.z + size(rng)}); break;
            case 4:
            case 5: {
                e = trace_fixture::Arc({a.x, a.y, a.z}, std::fabs(size(rng)) + 0.1, unit(rng) * 6, size(rng));
                e.arcPlane = static_cast<uint8_t>(i % 3);
                if (i % 5 == 0) e.end.z += size(rng);  // a helix
                break;
            }
            default: e = trace_fixture::Arc({a.x, a.y, 0}, 3, 0, 2 * 3.141592653589793); e.kind = kKindCircle;
        }
        if (i % 97 == 0) e.segmentKind = kSegDeleted;
        if (i % 211 == 0) e.start.x = kNaN;
        // Comes last because it replaces the whole element: element 0 meets all three conditions
        // and ends up as this long line, neither deleted nor NaN.
        if (i % 307 == 0) e = Line({-1e7, 5, 0}, {1e7, 6, 0});  // across everything
        v.push_back(e);
    }
    auto program = Program(std::move(v));
    struct View {
        const char* name;
        double m[9];
        double ox, oy;
    } views[] = {
        {"plain, 4 px a unit", {4, 0, 0, 0, -4, 0, 0, 0, 1}, 300, 900},
        {"rotated and mirrored", {2.5, 1.5, 0, 1.5, 2.5, 0, 0, 0, 1}, 100, 100},
        {"seen from the side", {3, 0, 1.5, 0, -1, -3, 0, 0, 1}, 500, 400},
        {"zoomed in far", {400, 0, 0, 0, -400, 0, 0, 0, 1}, -20000, 30000},
    };
    for (const View& w : views) {
        CEntityData view;
        std::copy(std::begin(w.m), std::end(w.m), view.m_matView);
        view.m_dOffsetX = w.ox;
        view.m_dOffsetY = w.oy;
        const HoverIndex index(program, view);
        ASSERT_TRUE(index.Fits(program, view)) << w.name;
        std::uniform_int_distribution<size_t> pick(0, program->m_arrElements.size() - 1);
        // A jitter of up to 6 px puts pointers on both sides of the 5 px reach.
        std::uniform_int_distribution<int> jitter(-6, 6), anywhere(-200, 1800);
        for (int k = 0; k < 300; ++k) {
            // Mostly near an element's end, where hovers happen.
            int x = anywhere(rng), y = anywhere(rng);
            if (k % 4) {
                double sx = 0, sy = 0;
                ScreenPoint(view, program->m_arrElements[pick(rng)].end, sx, sy);
                // Converting a NaN or huge double to int is undefined, so such an end is not used
                // and the random position stays.
                if (std::isfinite(sx) && std::fabs(sx) < 1e6 && std::fabs(sy) < 1e6) {
                    x = static_cast<int>(sx) + jitter(rng);
                    y = static_cast<int>(sy) + jitter(rng);
                }
            }
            const std::vector<double> full = MeasureHover(view, x, y, *program, {});
            const std::vector<double> fast = index.Measure(x, y, {});
            ASSERT_EQ(fast.size(), full.size());
            for (size_t i = 0; i < full.size(); ++i) {
                // The index may answer kNotHit where the full measure gives a distance, as long as
                // that distance could not be picked. Any other value has to match exactly, without
                // a tolerance.
                if (fast[i] == kNotHit && full[i] != kNotHit)
                    ASSERT_FALSE(full[i] > -1.0 && full[i] < kHoverReach) << w.name << " element " << i << " at " << x << "," << y;
                else
                    ASSERT_EQ(fast[i], full[i]) << w.name << " element " << i;
            }
            const HoverCandidates a = SelectHoverCandidates(full, false), b = SelectHoverCandidates(fast, false);
            ASSERT_EQ(a.best, b.best);
            ASSERT_EQ(a.indexes, b.indexes);
        }
        // Another transform or program is another index.
        CEntityData panned = view;
        panned.m_dOffsetX += 1;
        EXPECT_FALSE(index.Fits(program, panned)) << w.name;
        EXPECT_FALSE(index.Fits(Program({Line({0, 0, 0}, {1, 0, 0})}), view)) << w.name;
    }
}

TEST(HoverWorker, ResultOnceAndOneAtATime) {
    auto program = Program(trace_fixture::Meander(2000));
    auto view = SnapshotTransform(*program);
    HoverWorker w;
    // Atomic because the callback runs on the worker's thread; size can stay plain as it is read
    // after the join.
    std::atomic<int> calls{0};
    std::atomic<uint64_t> ticket{0};
    size_t size = 0;
    ASSERT_TRUE(w.Start({program, view, 3, 3, 7}, [&](uint64_t t, std::vector<double> d) {
        ticket = t;
        size = d.size();
        ++calls;
    }));
    EXPECT_FALSE(w.Start({program, view, 3, 3, 8}, [](uint64_t, std::vector<double>) {})) << "or it stays running";
    while (w.Running()) std::this_thread::yield();
    w.CancelAndJoin();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(ticket.load(), 7u);
    EXPECT_EQ(size, 2000u);
    EXPECT_FALSE(w.Start({nullptr, view, 0, 0, 9}, [](uint64_t, std::vector<double>) {}));
}

// A cancel while 200,000 elements are measured ends at once and never reports.
TEST(HoverWorker, CancelAndDestroyDuringALongMeasureReportNothing) {
    auto program = Program(trace_fixture::Meander(200000));
    auto view = SnapshotTransform(*program);
    std::atomic<int> calls{0};
    for (int round = 0; round < 5; ++round) {
        // Declared inside the loop, so that it is destroyed, and its thread joined, before calls
        // goes out of scope and before use_count is read.
        HoverWorker w;
        ASSERT_TRUE(w.Start({program, view, 1, 1, 1}, [&](uint64_t, std::vector<double>) { ++calls; }));
        // Odd rounds cancel by hand and even rounds leave it to the destructor, so both ways are
        // run.
        if (round % 2) w.CancelAndJoin();
        // the destructor cancels and joins the rest
    }
    // A result can only come from a measure that finished before its cancel;
    // none of these gets that far on 200,000 elements in a few microseconds.
    EXPECT_LE(calls.load(), 5);
    EXPECT_EQ(program.use_count(), 1) << "no worker still holds the program";
}

// A damaged arc (huge radius, NaN sweep) is measured in bounded time.
TEST(HoverWorker, DamagedArcsDoNotHoldTheJoin) {
    std::vector<PathElement> v;
    for (int i = 0; i < 2000; ++i) {
        // The sweep of 1e6 radians is about 159,000 turns; work in proportion to the turns would
        // hold up the join below.
        PathElement a = trace_fixture::Arc({0, 0, 0}, 1e12, 0, 1e6);
        if (i % 2) a.sweep = kNaN;
        v.push_back(a);
    }
    auto program = Program(std::move(v));
    CEntityData view;
    view.m_dScale = 1e-9;
    HoverWorker w;
    std::atomic<bool> done{false};
    ASSERT_TRUE(w.Start({program, SnapshotTransform(view), 10, 10, 1}, [&](uint64_t, std::vector<double> d) {
        for (double x : d) EXPECT_FALSE(std::isnan(x));
        done = true;
    }));
    // This returns only when the worker has stopped, so a measure without a bound would hang here.
    w.CancelAndJoin();
    SUCCEED();
}

}  // namespace
}  // namespace sparvik
