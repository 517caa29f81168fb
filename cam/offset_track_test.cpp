/*
 * Checks sideways shifting of a cutting track by running TrackEngine on small hand-built tracks
 * and comparing the result with points worked out beforehand. TrackMaker appends leads, contour
 * elements, jumps and records to one vector in travel order, so the order of its calls sets both
 * the path and the source ids. SetOf wraps that vector for the engine, and TrackFaults then
 * compares input and output index by index. The offset tests work on separate output vectors,
 * while the recompute tests change the engine's own tracks and watch the side effects through a
 * sink and callbacks.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_attribute.h"
#include "cam/track_engine.h"
#include "core/code_dialect.h"

namespace sparvik {
namespace {

using namespace test;

// The bit that divides elements into two groups: those without it must end up exactly the offset
// away from their source, those with it follow rules set by their segment kind.
constexpr uint8_t kLocked = kSideReversalLocked;

// Builds on Line, so the geometric fields come from there and just the track codes are
// overwritten. The source id of -1 keeps these moves apart from contour elements, which are
// numbered from 0. Callers change single fields afterwards where a move needs other flags or side
// bits.
PathElement Move(Point3 a, Point3 b, uint8_t segment) {
    PathElement e = Line(a.x, a.y, b.x, b.y);
    e.sideBits = kLocked;
    e.segmentKind = segment;
    e.moveFlags = 1;
    e.sourceId = -1;
    return e;
}

// Builds tracks as generation leaves them: leads, contours with their side
// and position codes, jumps, open pieces ending in tab pieces, spurs.
struct TrackMaker {
    std::vector<PathElement> els;
    uint8_t side = 2;
    // Runs on across all contours of one maker: two squares in a row get ids 0 to 3 and 4 to 7,
    // which the pick list test relies on.
    int nextId = 0;

    // Packs the side into the low bits and the position code from bit 3 upwards: side 2 with code
    // 1 gives 2 | 8 = 10. The side is read at the moment of the call, so it has to be set before
    // the contour is added.
    PathElement Contourish(PathElement e, int code) {
        e.sideBits = static_cast<uint8_t>(side | (code << 3));
        e.segmentKind = kSegContour;
        e.moveFlags = 0;
        e.sourceId = nextId++;
        return e;
    }
    // A closed contour entered from and left to the threading point t;
    // spurs at the corners listed.
    void Closed(const Contour& c, Point3 t, std::vector<size_t> spurs = {}, float recordOffset = 0.1f) {
        // The contour must not be empty, since its first and last elements supply the ends of the
        // leads.
        PathElement lead = Move(t, c.front().start, kSegLeadIn);
        TrackAttributeRecord rec;
        rec.tag = kTrackAttributeTag;
        rec.offset = recordOffset;
        rec.closed = 1;
        // The record goes into the lead's own bytes, so it has to be written before push_back
        // copies the lead into the track.
        rec.WriteAt(lead, 72);
        els.push_back(lead);
        for (size_t i = 0; i < c.size(); ++i) {
            // Code 1 marks the first element, 2 the last and 0 those between, so a square gets 1,
            // 0, 0, 2. The first test wins, so a contour of one element would get 1.
            els.push_back(Contourish(c[i], i == 0 ? 1 : i + 1 == c.size() ? 2 : 0));
            // A spur asked for at the last element is skipped, which leaves the lead-out directly
            // behind the contour's end.
            if (std::find(spurs.begin(), spurs.end(), i) != spurs.end() && i + 1 < c.size()) {
                const Point3 v = c[i].end;
                // The tip lies 0.2 across and 0.15 up from the corner, so the spur is 0.25 long.
                // It runs out and back over the same line, so the next contour element still
                // starts at the corner.
                const Point3 x{v.x + 0.2, v.y + 0.15, 0};
                PathElement in = Move(v, x, 13), back = Move(x, v, 13);
                in.moveFlags = back.moveFlags = 5;
                els.push_back(in);
                els.push_back(back);
            }
        }
        els.push_back(Move(c.back().end, t, kSegLeadOut));
    }
    // An open run of a contour cut up to a tab, then the tab piece.
    void Open(const Contour& c, size_t count, Point3 t, Point3 tabEnd) {
        // The count must lie between 1 and the contour's size, because the element at count - 1
        // supplies the start of the tab piece. Codes 4 and 5 mark the ends of the open run where a
        // closed contour has 1 and 2.
        els.push_back(Move(t, c.front().start, kSegLeadIn));
        for (size_t i = 0; i < count; ++i) els.push_back(Contourish(c[i], i == 0 ? 4 : i + 1 == count ? 5 : 0));
        els.push_back(Move(c[count - 1].end, tabEnd, kSegLeaveEdge));
    }
    // Starts where the last entry ends, so the track must not be empty and should end in a motion
    // rather than a record.
    void Jump(Point3 to) { els.push_back(Move(els.back().end, to, kSegJump)); }
    // Puts an entry without motion between the moves; the engine has to pass it through byte for
    // byte and join the path across it.
    void Record() {
        PathElement p = ZeroElement();
        p.kind = kKindParameters;
        els.push_back(p);
    }
};

// Copies the elements, so the maker's vector stays as the untouched reference for the comparison
// afterwards.
CEntityData SetOf(const std::vector<PathElement>& v) {
    CEntityData s;
    s.m_arrElements = v;
    return s;
}

// Compares x and y and leaves z out. The comparison is strict, so a coordinate that is not a
// number counts as not near.
bool Near(const Point3& a, const Point3& b, double tol = 1e-9) {
    return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol;
}

// Returns an empty string when the output obeys the rules, otherwise one line per fault, so a
// failed comparison prints what went wrong. It expects all contour elements to have moved by the
// size of d, which makes it unfit for a track changed in part.
std::string TrackFaults(const std::vector<PathElement>& src, const std::vector<PathElement>& out, double d) {
    std::string f;
    auto add = [&](const std::string& s) {
        // The length is tested before appending, so the text can run past 2000 by one message but
        // a badly broken track cannot flood the log.
        if (f.size() < 2000) f += s + "\n";
    };
    // The checks below pair elements by index, so they mean nothing once the counts differ.
    if (out.size() != src.size()) return "count " + std::to_string(out.size()) + " of " + std::to_string(src.size());
    // Holds the last motion rather than the last entry, so the joint is checked across a record
    // lying between two moves.
    const PathElement* prev = nullptr;
    for (size_t i = 0; i < out.size(); ++i) {
        const PathElement &o = out[i], &s = src[i];
        if (!o.IsMotion()) {
            if (std::memcmp(&o, &s, sizeof o) != 0) add("record " + std::to_string(i) + " changed");
            continue;
        }
        if (prev && !Near(prev->end, o.start, 1e-6)) add("element " + std::to_string(i) + " does not start at the previous end");
        prev = &o;
        if (o.kind != s.kind) add("element " + std::to_string(i) + " changed kind");
        // Leads keep the end away from the contour, jumps keep both ends, and spurs keep their
        // length but may travel with their corner. Other locked kinds are held just to the joint
        // and kind checks above.
        if (s.sideBits & kLocked) {
            if (s.segmentKind == kSegLeadIn && !Near(o.start, s.start)) add("lead-in " + std::to_string(i) + " moved its start");
            if ((s.segmentKind == kSegLeadOut || s.segmentKind == kSegLeaveEdge) && !Near(o.end, s.end))
                add("lead-out " + std::to_string(i) + " moved its end");
            if (s.segmentKind == kSegJump && !(Near(o.start, s.start) && Near(o.end, s.end)))
                add("jump " + std::to_string(i) + " moved");
            if (s.segmentKind == 13 && std::fabs(o.length - s.length) > 1e-9) add("spur " + std::to_string(i) + " changed length");
            continue;
        }
        // Samples nine points from start to end, both included, so an arc with a wrong centre or
        // radius shows up even if its ends fit. The distance has no sign: a shift to the wrong
        // side passes here and is caught by the tests with exact points.
        for (int k = 0; k <= 8; ++k) {
            Point3 p = PointAt(o, k / 8.0);
            double dist = DistanceToCarrier(s, p);
            if (std::fabs(dist - std::fabs(d)) > 1e-6)
                add("contour " + std::to_string(i) + " lies " + std::to_string(dist) + " from its source");
        }
    }
    return f;
}

class OffsetTrackTest : public ::testing::Test {
protected:
    TrackEngine engine;
    // Goes with a last argument of 0 in the tests that shift the whole range; the pick list test
    // passes a filled list and 1.
    std::vector<int> noPicks;
};

TEST_F(OffsetTrackTest, ZeroOffsetGivesTheRangeBack) {
    TrackMaker t;
    t.Closed(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {5, 5, 0});
    std::vector<PathElement> out;
    // The range is given by its first and last index, both included, hence size() - 1.
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.0, 0, static_cast<int>(t.els.size()) - 1, noPicks, 0), 1);
    ASSERT_EQ(out.size(), t.els.size());
    // Comparing bytes also covers the attribute record inside the lead, which a comparison of
    // points would miss.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(std::memcmp(&out[i], &t.els[i], sizeof out[i]), 0) << i;
}

TEST_F(OffsetTrackTest, ClosedSquareWithLeadsKeepsCountAndOuterEnds) {
    TrackMaker t;
    t.Closed(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {5, 5, 0});
    std::vector<PathElement> out;
    // Side bits 2: a positive change moves the square inwards.
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, static_cast<int>(t.els.size()) - 1, noPicks, 0), 1);
    EXPECT_EQ(TrackFaults(t.els, out, 0.5), "");
    // The lead keeps its outer end at (5, 5) and is stretched at the contour end, where both sides
    // of the corner moved in by 0.5.
    EXPECT_TRUE(Near(out[0].start, {5, 5, 0}));
    EXPECT_TRUE(Near(out[0].end, {0.5, 0.5, 0}));
    EXPECT_TRUE(Near(out.back().start, {0.5, 0.5, 0}));
    // The recorded compensation grows with the change.
    auto rec = FindTrackAttribute(out[0]);
    ASSERT_TRUE(rec);
    // The maker records 0.1 by default, and 0.1 + 0.5 = 0.6.
    EXPECT_FLOAT_EQ(rec->offset, 0.6f);
}

TEST_F(OffsetTrackTest, InteriorElementWithoutAFollowerFails) {
    TrackMaker t;
    Contour c = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    c[2].end = {3, 10, 0};  // the third side stops short of the fourth
    // Length is a stored field, so cutting the side from 10 to 7 needs it set by hand. The fourth
    // side then starts at x = 2 while the third ends at x = 3, a gap of 1 inside the contour.
    c[2].length = 7;
    c[3] = Line(2, 10, 0, 0);
    t.Closed(c, {5, 5, 0});
    std::vector<PathElement> out;
    EXPECT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, static_cast<int>(t.els.size()) - 1, noPicks, 0), 0);
}

// Generated tracks with several contours, jumps, spurs and a tab.
TEST_F(OffsetTrackTest, GeneratedTracksKeepTheirShape) {
    struct Case {
        const char* name;
        std::function<void(TrackMaker&)> build;
    };
    const Case cases[] = {
        {"two contours with a jump",
         [](TrackMaker& t) {
             t.Record();
             t.Closed(RoundedRect(20, 10, 3), {10, 5, 0});
             t.Jump({5, 0, 0});
             t.Closed(Slot(10, 3), {5, 0, 0});
         }},
        {"star with spurs",
         [](TrackMaker& t) { t.Closed(Star(5, 10, 5), {0, 0, 0}, {1, 3, 5, 7}); }},
        {"notched part on the right side",
         [](TrackMaker& t) {
             // Must come before Closed, which stamps the side on each element as it adds it.
             t.side = 1;
             t.Closed(NotchedRect(40, 20, 4), {20, 5, 0});
         }},
        {"open piece to a tab, then the rest",
         [](TrackMaker& t) {
             const Contour c = RoundedRect(30, 12, 2);
             t.Open(c, 5, {15, 6, 0}, {1, 6, 0});
             t.Jump({40, 40, 0});
             t.Closed(RegularPolygon(7, 6, 10), {40, 40, 0});
         }},
    };
    for (const Case& c : cases) {
        TrackMaker t;
        c.build(t);
        // Both signs are tried, so each shape is once shrunk and once grown by each amount, and
        // the way back runs in the opposite direction.
        for (double d : {0.05, -0.05, 0.4, -0.4}) {
            // A new engine for each change keeps state from one round out of the next.
            TrackEngine e;
            std::vector<PathElement> out, back;
            // Serves both passes, because a shifted track has as many elements as its source.
            const int last = static_cast<int>(t.els.size()) - 1;
            ASSERT_EQ(e.OffsetTrack(SetOf(t.els), out, d, 0, last, noPicks, 0), 1) << c.name << " d=" << d;
            EXPECT_EQ(TrackFaults(t.els, out, d), "") << c.name << " d=" << d;
            // Offsetting back gives the track again (tangent corners are
            // solved to a fraction of a micrometre).
            ASSERT_EQ(e.OffsetTrack(SetOf(out), back, -d, 0, last, noPicks, 0), 1) << c.name << " d=" << d;
            for (size_t i = 0; i < back.size(); ++i)
                EXPECT_TRUE(Near(back[i].start, t.els[i].start, 1e-6) && Near(back[i].end, t.els[i].end, 1e-6))
                    << c.name << " d=" << d << " element " << i << " " << back[i].start.x << "," << back[i].start.y
                    << " -> " << back[i].end.x << "," << back[i].end.y << " want " << t.els[i].start.x << ","
                    << t.els[i].start.y << " -> " << t.els[i].end.x << "," << t.els[i].end.y;
        }
    }
}

TEST_F(OffsetTrackTest, AnElementThatWouldTurnOverFailsTheWholeTrack) {
    // The 0.28 mm chamfer loses about 0.2 mm at each end when the square
    // moves 0.5 inwards: it would run backwards.
    TrackMaker t;
    t.Closed(Polygon({{0, 0}, {10, 0}, {10, 9.8}, {9.8, 10}, {0, 10}}), {5, 5, 0});
    std::vector<PathElement> out;
    const int last = static_cast<int>(t.els.size()) - 1;
    // Each end of the chamfer turns by 45 degrees and loses 0.5 × tan 22.5° = 0.207, together
    // 0.414 of a length of 0.283. One such element is enough for the engine to return 0 for the
    // whole range.
    EXPECT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, last, noPicks, 0), 0);
    // Here each end loses 0.2 × tan 22.5° = 0.083, so about 0.117 of the chamfer is left and it
    // still runs forwards.
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.2, 0, last, noPicks, 0), 1);
    EXPECT_EQ(TrackFaults(t.els, out, 0.2), "");
    // Outwards the chamfer only grows.
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, -0.5, 0, last, noPicks, 0), 1);
    EXPECT_EQ(TrackFaults(t.els, out, -0.5), "");
}

TEST_F(OffsetTrackTest, AFullCircleChangesItsRadius) {
    TrackMaker t;
    PathElement circle = Circle(0, 0, 5);
    t.els.push_back(Move({0, 0, 0}, circle.start, kSegLeadIn));
    // The circle is a whole contour in one element and carries code 3. Closed would give it 1, so
    // this track is put together by hand.
    t.els.push_back(t.Contourish(circle, 3));
    t.els.push_back(Move(circle.end, {0, 0, 0}, kSegLeadOut));
    std::vector<PathElement> out;
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, 2, noPicks, 0), 1);
    EXPECT_EQ(out[1].kind, kKindCircle);
    EXPECT_NEAR(out[1].radius, 4.5, 1e-12);  // side bits 2, counter-clockwise: inwards
    EXPECT_NEAR(out[1].length, 9 * kPi, 1e-9);
    EXPECT_TRUE(Near(out[1].start, {4.5, 0, 0}));
    EXPECT_TRUE(Near(out[0].end, {4.5, 0, 0}) && Near(out[2].start, {4.5, 0, 0}));
    // A change of 5 would bring the radius down to 5 - 5 = 0, which has to be refused just like an
    // element that turns over.
    EXPECT_EQ(engine.OffsetTrack(SetOf(t.els), out, 5, 0, 2, noPicks, 0), 0);
}

TEST_F(OffsetTrackTest, OvercutAndItsRunBackFollowTheContour) {
    TrackMaker t;
    const Contour sq = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    t.els.push_back(Move({5, 5, 0}, {0, 0, 0}, kSegLeadIn));
    for (size_t i = 0; i < 4; ++i) t.els.push_back(t.Contourish(sq[i], i == 0 ? 1 : i == 3 ? 2 : 0));
    t.els.push_back(t.Contourish(Line(0, 0, 2, 0), 5));  // the overcut past the closing point
    PathElement back = Move({2, 0, 0}, {0, 0, 0}, kSegPause);
    // Replaces the side bits set by Move; they have to come through the shift unchanged, as
    // checked below.
    back.sideBits = 7;  // the run back over the overcut
    t.els.push_back(back);
    t.els.push_back(Move({0, 0, 0}, {5, 5, 0}, kSegLeadOut));
    std::vector<PathElement> out;
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, static_cast<int>(t.els.size()) - 1, noPicks, 0), 1);
    EXPECT_EQ(TrackFaults(t.els, out, 0.5), "");
    // Index 0 is the lead-in, 1 to 4 the square, 5 the overcut, 6 its run back and 7 the lead-out.
    EXPECT_TRUE(Near(out[5].start, {0.5, 0.5, 0}));
    // The overcut's far end has no neighbour to meet on the contour, so it moves square to the
    // line: y goes from 0 to 0.5 and x stays 2. Its start moves to the corner, so its length drops
    // from 2 to 1.5.
    EXPECT_TRUE(Near(out[5].end, {2, 0.5, 0}));
    EXPECT_TRUE(Near(out[6].start, out[5].end) && Near(out[6].end, out[5].start));
    EXPECT_EQ(out[6].sideBits, 7);
    EXPECT_TRUE(Near(out[7].start, {0.5, 0.5, 0}));
}

// A lead split in two parts stays one straight line divided in the ratio
// of its parts; a corner-clearing move right after the lead-in (at the
// entry corner) goes with that corner.
TEST_F(OffsetTrackTest, SplitLeadsStayStraightAndTheEntrySpurFollowsItsCorner) {
    TrackMaker t;
    const Contour sq = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    t.els.push_back(Move({-5, -5, 0}, {-0.2, -0.2, 0}, kSegLeadIn));
    // The outer part alone carries kSegLeadIn, whose start is held fixed. This inner part has to
    // start wherever the new division point falls.
    t.els.push_back(Move({-0.2, -0.2, 0}, {0, 0, 0}, 11));
    PathElement in = Move({0, 0, 0}, {-0.1, 0.1, 0}, 13), back = Move({-0.1, 0.1, 0}, {0, 0, 0}, 13);
    in.moveFlags = back.moveFlags = 5;
    t.els.push_back(in);
    t.els.push_back(back);
    for (size_t i = 0; i < 4; ++i) t.els.push_back(t.Contourish(sq[i], i == 0 ? 1 : i == 3 ? 2 : 0));
    t.els.push_back(Move({0, 0, 0}, {-0.3, -0.3, 0}, 12));
    t.els.push_back(Move({-0.3, -0.3, 0}, {-5, -5, 0}, kSegLeadOut));
    std::vector<PathElement> out;
    // Indices 0 and 1 are the lead-in, 2 and 3 the spur, 4 to 7 the square, 8 and 9 the lead-out.
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, static_cast<int>(t.els.size()) - 1, noPicks, 0), 1);
    EXPECT_EQ(TrackFaults(t.els, out, 0.5), "");
    // Lead-in: (-5,-5) to the new corner (0.5,0.5), divided 4.8 : 0.2.
    EXPECT_TRUE(Near(out[0].start, {-5, -5, 0}));
    // The lead spanned 5 along each axis and now spans 5.5. Its outer part keeps the share 4.8 / 5
    // = 0.96, so it ends at -5 + 5.28 = 0.28.
    EXPECT_TRUE(Near(out[0].end, {-5 + 0.96 * 5.5, -5 + 0.96 * 5.5, 0}, 1e-9));
    EXPECT_TRUE(Near(out[1].end, {0.5, 0.5, 0}));
    // The spur: into the corner and back, its direction kept.
    EXPECT_TRUE(Near(out[2].start, {0.5, 0.5, 0}));
    // The spur's step of (-0.1, 0.1) is added to the moved corner without scaling: 0.5 - 0.1 and
    // 0.5 + 0.1.
    EXPECT_TRUE(Near(out[2].end, {0.4, 0.6, 0}));
    EXPECT_TRUE(Near(out[3].end, {0.5, 0.5, 0}));
    // Lead-out: from the new corner to (-5,-5), divided 0.3 : 4.7.
    EXPECT_TRUE(Near(out[8].start, {0.5, 0.5, 0}));
    // The share is 0.3 / 5 = 0.06, and 0.06 × 5.5 = 0.33, so the division point lies at 0.17.
    EXPECT_TRUE(Near(out[8].end, {0.5 - 0.06 * 5.5, 0.5 - 0.06 * 5.5, 0}, 1e-9));
    EXPECT_TRUE(Near(out[9].end, {-5, -5, 0}));
}

// Tab pieces and corner-clearing moves with exact points: a move that a
// record and a tab piece follow is carried along with its start (its end
// moves as far), and the tab piece starts at its new end; a lead-in before
// a corner-clearing move ends at the new corner, and the move goes out
// from there in its own direction and length and back.
TEST_F(OffsetTrackTest, TabPieceAfterARecordAndClearingAfterALeadFollowTheirCorner) {
    TrackMaker t;
    const Contour sq = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    t.els.push_back(Move({-5, -5, 0}, {0, 0, 0}, kSegLeadIn));
    PathElement in = Move({0, 0, 0}, {-0.1, 0.1, 0}, 13), back = Move({-0.1, 0.1, 0}, {0, 0, 0}, 13);
    in.moveFlags = back.moveFlags = 5;
    t.els.push_back(in);
    t.els.push_back(back);
    for (size_t i = 0; i < 4; ++i) t.els.push_back(t.Contourish(sq[i], i == 0 ? 1 : i == 3 ? 2 : 0));
    t.els.push_back(Move({0, 0, 0}, {-0.03, -0.04, 0}, 12));  // 0.05 of the way out
    t.Record();                                               // the next cut's step record
    t.els.push_back(Move({-0.03, -0.04, 0}, {-3, -4, 0}, kSegLeaveEdge));
    std::vector<PathElement> out;
    // Indices 1 and 2 are the clearing move, 3 to 6 the square, 7 the short move, 8 the record and
    // 9 the tab piece.
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, static_cast<int>(t.els.size()) - 1, noPicks, 0), 1);
    ASSERT_EQ(out.size(), t.els.size());
    // Lead-in to the new corner; the clearing move from it and back.
    EXPECT_TRUE(Near(out[0].start, {-5, -5, 0}));
    EXPECT_TRUE(Near(out[0].end, {0.5, 0.5, 0}));
    EXPECT_TRUE(Near(out[1].start, {0.5, 0.5, 0}));
    EXPECT_TRUE(Near(out[1].end, {0.4, 0.6, 0}));
    EXPECT_TRUE(Near(out[2].start, {0.4, 0.6, 0}));
    EXPECT_TRUE(Near(out[2].end, {0.5, 0.5, 0}));
    EXPECT_TRUE(Near(out[3].start, {0.5, 0.5, 0}));
    EXPECT_TRUE(Near(out[6].end, {0.5, 0.5, 0}));
    // The 0.05 move keeps its direction and length from the new corner.
    EXPECT_TRUE(Near(out[7].start, {0.5, 0.5, 0}));
    // The same kind 12 is divided by ratio when a lead-out follows it. Here that would give
    // (0.465, 0.455), 0.01 of the longer way, so these points prove that the step of (-0.03,
    // -0.04) was carried over as it is.
    EXPECT_TRUE(Near(out[7].end, {0.47, 0.46, 0}, 1e-12));
    EXPECT_NEAR(out[7].length, 0.05, 1e-12);
    EXPECT_EQ(std::memcmp(&out[8], &t.els[8], sizeof out[8]), 0);
    // The tab piece leaves from there to its own end.
    EXPECT_TRUE(Near(out[9].start, {0.47, 0.46, 0}, 1e-12));
    EXPECT_TRUE(Near(out[9].end, {-3, -4, 0}));
}

TEST_F(OffsetTrackTest, PickListLimitsTheChange) {
    TrackMaker t;
    t.Closed(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {5, 5, 0});
    t.Jump({30, 5, 0});
    t.Closed(Polygon({{25, 0}, {35, 0}, {35, 10}, {25, 10}}), {30, 5, 0});
    std::vector<PathElement> out;
    // Only the second square's elements (source ids 4 to 7) move.
    std::vector<int> picks{4, 5, 6, ~7};
    ASSERT_EQ(engine.OffsetTrack(SetOf(t.els), out, 0.5, 0, static_cast<int>(t.els.size()) - 1, picks, 1), 1);
    for (size_t i = 0; i < out.size(); ++i) {
        // Leads and jumps are left out by the lock bit. TrackFaults would not do here, as it would
        // report the first square for staying where it is.
        if (!(t.els[i].sideBits & kLocked) && t.els[i].sourceId < 4) {
            EXPECT_TRUE(Near(out[i].start, t.els[i].start)) << i;
        }
        if (!(t.els[i].sideBits & kLocked) && t.els[i].sourceId >= 4) {
            EXPECT_FALSE(Near(out[i].start, t.els[i].start)) << i;
        }
    }
}

TEST(CollectOffsetRange, AlongTheLeadMovesTheContourByTheLeadsGrowth) {
    TrackMaker t;
    t.Closed(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {-5, 0, 0});
    TrackEngine engine;
    std::vector<PathElement> out;
    // The final 1 asks for the move along the lead. The lead runs along +x from -5 to 0 and grows
    // from 5 to 6, so the contour is carried by (1, 0) without changing size.
    ASSERT_EQ(engine.CollectOffsetRange(SetOf(t.els), out, 1.0, 0, static_cast<int>(t.els.size()) - 1, 1), 1);
    ASSERT_EQ(out.size(), t.els.size());
    EXPECT_TRUE(Near(out[0].start, {-5, 0, 0}));
    EXPECT_TRUE(Near(out[0].end, {1, 0, 0}));
    // Runs over the contour elements alone; the look back to i - 1 also checks the joint between
    // the lead-in and the first side.
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        EXPECT_TRUE(Near(out[i].start, {t.els[i].start.x + 1, t.els[i].start.y, 0})) << i;
        EXPECT_TRUE(Near(out[i - 1].end, out[i].start)) << i;
    }
    EXPECT_TRUE(Near(out.back().end, {-5, 0, 0}));
}

TEST(CollectOffsetRange, WithoutTheLeadShiftsThePartBetweenTheParallelLines) {
    // A lead along +x into a rectangle entered on its left side: the two long
    // sides are parallel to it, the far side between them moves back by d.
    TrackMaker t;
    t.Closed(Polygon({{0, 5}, {0, 0}, {20, 0}, {20, 10}, {0, 10}}), {-5, 5, 0});
    TrackEngine engine;
    std::vector<PathElement> out;
    ASSERT_EQ(engine.CollectOffsetRange(SetOf(t.els), out, 2.0, 0, static_cast<int>(t.els.size()) - 1, 0), 1);
    // Index 1 is the half side below the entry, 2 and 4 are the long sides along the lead, and 3
    // is the far side. The far side goes from x = 20 to 18, which shortens both long sides by 2 at
    // that end.
    EXPECT_TRUE(Near(out[2].start, {0, 0, 0}));
    EXPECT_TRUE(Near(out[2].end, {18, 0, 0}));
    EXPECT_TRUE(Near(out[3].start, {18, 0, 0}));
    EXPECT_TRUE(Near(out[3].end, {18, 10, 0}));
    EXPECT_TRUE(Near(out[4].start, {18, 10, 0}));
    EXPECT_TRUE(Near(out[4].end, {0, 10, 0}));
    EXPECT_NEAR(out[2].length, 18, 1e-12);
    EXPECT_TRUE(Near(out[0].start, t.els[0].start) && Near(out[0].end, t.els[0].end));

    // A contour without two lines parallel to its lead has no bounds.
    TrackMaker round;
    // Three arcs of 120 degrees close the circle at (-5, 0), where the lead arrives, without a
    // single line among them.
    round.Closed(Numbered({Arc(0, 0, 5, 180, 120), Arc(0, 0, 5, 300, 120), Arc(0, 0, 5, 60, 120)}), {-8, 0, 0});
    EXPECT_EQ(engine.CollectOffsetRange(SetOf(round.els), out, 2.0, 0, static_cast<int>(round.els.size()) - 1, 0), 0);
}

// Stands in for the program's text boxes and keeps the last text written to each, so a test can
// tell which boxes were written and with what.
class RecordingSink : public CodeBoxSink {
public:
    void ClearFileListSelection() override { ++cleared; }
    void SetCodeText(Box box, const std::string& text, bool) override { boxes[box] = text; }
    int cleared = 0;
    // Looking up a missing box with [] adds it, so a check that nothing was written has to come
    // before such a lookup.
    std::map<int, std::string> boxes;
};

// Prepares an engine holding two contours joined by a jump, along with a context whose pointers
// and callbacks lead back into the fixture. Nothing is owned by the context; its targets live
// exactly as long as the test.
class RecomputeTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrackMaker t;
        t.Closed(RoundedRect(20, 10, 3), {10, 5, 0});
        t.Jump({50, 5, 0});
        t.Closed(Star(6, 8, 5), {50, 5, 0}, {1, 5});
        engine.m_trackA.m_arrElements = t.els;
        engine.m_trackA.SetWireDiameter(0.18f);
        engine.m_trackA.SetOffset(0.1f);
        engine.m_params.codeDialect = kDialectIsoG;
        context.sink = &sink;
        context.state = &state;
        context.writer.m_nCodeType = kDialectIsoG;
        context.computeTrackTotals = [this] { ++totals; };
        context.setDeviceWireDiameter = [this](float w) { deviceWire = w; };
        // Taken before any recompute, as the engine changes its track in place and this is the
        // sole copy left to compare with.
        before = engine.m_trackA.m_arrElements;
    }
    TrackEngine engine;
    RecordingSink sink;
    CodeWriterState state;
    TrackEngine::RecomputeContext context;
    std::vector<PathElement> before;
    int totals = 0;
    float deviceWire = 0;
};

TEST_F(RecomputeTest, WireChangeMovesEveryContourElementAndRewritesTheText) {
    // The argument is the change of the offset, and the wire diameter changes by twice that: 0.1 +
    // 0.01 = 0.11 for the offset, 0.18 + 2 × 0.01 = 0.20 for the wire.
    ASSERT_EQ(engine.RecomputeAllTracks(0.01, context), 1);
    const auto& after = engine.m_trackA.m_arrElements;
    EXPECT_EQ(TrackFaults(before, after, 0.01), "");
    EXPECT_FLOAT_EQ(engine.m_trackA.WireDiameter(), 0.2f);
    // The header field holds the bit pattern of the float, not its value; converting 0.2 to an
    // integer would give 0.
    EXPECT_EQ(engine.m_trackA.m_nHeaderValue4, std::bit_cast<int32_t>(engine.m_trackA.WireDiameter()));
    EXPECT_FLOAT_EQ(deviceWire, 0.2f);
    EXPECT_FLOAT_EQ(engine.m_trackA.Offset(), 0.11f);
    EXPECT_FALSE(engine.m_trackA.m_strText.empty());
    EXPECT_EQ(sink.boxes[CodeBoxSink::kEditCode], engine.m_trackA.m_strText);
    EXPECT_EQ(totals, 1);
    EXPECT_FALSE(engine.m_historyA.empty());
}

TEST_F(RecomputeTest, FailingBottomFaceChangesNothing) {
    // Brings the bottom face into the recompute, so the result of rebuildTaperContour decides
    // whether anything is taken over.
    engine.m_params.cutMode = 1;
    engine.m_trackA.m_strText = "old text";
    engine.m_trackB.m_arrElements = before;
    context.rebuildTaperContour = [](const CEntityData& top, CEntityData& bottom) {
        // Drops the closing lead-out, so the bottom face comes out one element shorter than the
        // top.
        bottom.m_arrElements.assign(top.m_arrElements.begin(), top.m_arrElements.end() - 1);
    };
    EXPECT_EQ(engine.RecomputeAllTracks(0.01, context), 0);
    // The change is all or nothing: after a failure the text, elements and wire diameter are the
    // old ones, and neither the totals callback nor the sink has been called.
    EXPECT_EQ(engine.m_trackA.m_strText, "old text");
    EXPECT_EQ(std::memcmp(engine.m_trackA.m_arrElements.data(), before.data(), before.size() * sizeof(PathElement)), 0);
    EXPECT_FLOAT_EQ(engine.m_trackA.WireDiameter(), 0.18f);
    EXPECT_EQ(totals, 0);
    EXPECT_TRUE(sink.boxes.empty());

    // With a sound bottom face both faces change.
    context.rebuildTaperContour = [](const CEntityData& top, CEntityData& bottom) { bottom.m_arrElements = top.m_arrElements; };
    context.taperProgramming = true;
    // Reuses the same engine, which works because the failed run left the top track and its wire
    // diameter as they were.
    ASSERT_EQ(engine.RecomputeAllTracks(0.01, context), 1);
    EXPECT_EQ(engine.m_trackB.m_arrElements.size(), before.size());
    EXPECT_FALSE(engine.m_trackB.m_strText.empty());
    EXPECT_EQ(sink.boxes[CodeBoxSink::kEditCode3], engine.m_trackB.m_strText);
}

}  // namespace
}  // namespace sparvik
