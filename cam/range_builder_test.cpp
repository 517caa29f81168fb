#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_engine.h"
#include "core/transition_mark.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using namespace test;

class RecordingHost : public TrackEngineHost {
public:
    void ShowMessage(const std::string& title, const std::string& text, Icon) override {
        messages.push_back(title + "|" + text);
    }
    void ShowTrackText(bool top, const std::string& text) override { shown.push_back({top, text}); }
    void RegenerateCodeAndShow(bool trackA) override { regenerated.push_back(trackA); }
    void ComputeTrackTotals() override { ++totals; }
    void TrackMerged() override { ++merged; }
    void InvalidateView() override { ++repaints; }
    std::vector<std::string> messages;
    std::vector<std::pair<bool, std::string>> shown;
    std::vector<bool> regenerated;
    int totals = 0, merged = 0, repaints = 0;
};

int Code(const PathElement& e) { return (e.sideBits >> 3) & 7; }
bool Bit7(const PathElement& e) { return (e.sideBits & 0x80) != 0; }

// An engine holding one picked contour (pick list 0..n-1, all forwards).
struct Picked {
    TrackEngine engine;
    RecordingHost host;
    CEntityData dest;
    Contour source;

    explicit Picked(const Contour& c, bool closed = true) : source(c) {
        engine.SetHost(&host);
        engine.m_drawing.m_arrElements = c;
        for (auto& e : engine.m_drawing.m_arrElements) e.sourceId = -2;
        for (int i = 0; i < static_cast<int>(c.size()); ++i) engine.m_pickList.push_back(i);
        engine.m_contourClosed = closed;
        // Cut-in point on the joint before element 0.
        engine.m_cutInElement = static_cast<int>(c.size()) - 1;
        engine.m_startElement = 0;
        engine.m_params.cutCount = 1;
    }
    const PathElement& D(int i) const { return engine.m_drawing.m_arrElements[static_cast<size_t>(i)]; }
    // The whole closed contour from the joint before element 0, in pick
    // order or against it.
    int Whole(double d, bool against = false, bool side = false) {
        const int n = static_cast<int>(source.size());
        engine.m_travelReversed = against ? 1 : 0;
        PieceRequest rq;
        rq.dest = &dest;
        rq.first = &D(0);
        rq.startPos = 0;
        rq.endPos = against ? 1 % n : n - 1;
        rq.end = &D(rq.endPos);
        rq.closingStart = true;
        rq.offset = d;
        rq.sideFlag = side;
        return engine.BuildTrack(rq);
    }
    int Open(double d, bool side = false) {
        PieceRequest rq;
        rq.dest = &dest;
        rq.first = &D(0);
        rq.startPos = 0;
        rq.endPos = static_cast<int>(source.size()) - 1;
        rq.end = &D(rq.endPos);
        rq.offset = d;
        rq.sideFlag = side;
        return engine.BuildTrack(rq);
    }
    const std::vector<PathElement>& Out() const { return dest.m_arrElements; }
};

// Faults of an open piece: gaps, sampled distance to its source element.
std::string OpenFaults(const Contour& source, const std::vector<PathElement>& out, double d) {
    std::string faults;
    for (size_t i = 0; i < out.size(); ++i) {
        const PathElement& e = out[i];
        if (i + 1 < out.size() && std::hypot(e.end.x - out[i + 1].start.x, e.end.y - out[i + 1].start.y) > 1e-6)
            faults += "gap after " + std::to_string(i) + "\n";
        if (e.sourceId < 0 || e.sourceId >= static_cast<int>(source.size())) continue;
        for (int s = 0; s <= 8; ++s) {
            const double own = DistanceToCarrier(source[static_cast<size_t>(e.sourceId)], PointAt(e, s / 8.0));
            if (std::fabs(own - std::fabs(d)) > 1e-6) faults += "element " + std::to_string(i) + " off\n";
        }
    }
    return faults;
}

struct Shape {
    const char* name;
    Contour contour;
    double inward, outward;  // offsets that must build
};

std::vector<Shape> Shapes() {
    return {
        {"square", Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), 4, 5},
        {"hexagon", RegularPolygon(6, 10, 15), 6, 5},
        {"star", Star(5, 10, 4), 1.2, 3},
        // The cut-in joint lies next to a corner arc: an offset past its
        // radius leaves no start corner.
        {"rounded rectangle", RoundedRect(20, 12, 3), 2.9, 4},
        {"slot", Slot(20, 4), 3.5, 5},
        {"notched rectangle", NotchedRect(20, 10, 3), 2, 2},
        {"flower", Flower(8, 10, 90, 60), 1.5, 4},
    };
}

// Closed pieces of the offset shapes, both offsets, both travel senses:
// closed, continuous, at the offset from their sources, crossing nowhere,
// and never more than two outputs per element.
TEST(BuildTrackProperties, WholeClosedPiecesOfTheShapes) {
    int checked = 0;
    for (const Shape& shape : Shapes()) {
        for (bool against : {false, true}) {
            // Positive offsets lie left of travel: inwards when the
            // counter-clockwise contour runs forwards.
            const double inwardSign = against ? -1 : 1;
            for (double f : {0.05, 0.5, 0.9}) {
                for (double d : {inwardSign * f * shape.inward, -inwardSign * f * shape.outward}) {
                    Picked p(shape.contour);
                    ASSERT_EQ(p.Whole(d, against), 1) << shape.name << " d=" << d << " against=" << against;
                    EXPECT_EQ(OffsetFaults(shape.contour, p.Out(), d), "") << shape.name << " d=" << d;
                    EXPECT_LE(p.Out().size(), 2 * shape.contour.size());
                    EXPECT_TRUE(p.host.messages.empty());
                    for (const PathElement& e : p.engine.m_drawing.m_arrElements) EXPECT_EQ(e.sourceId, -1);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 70);
}

TEST(BuildTrackProperties, OpenPiecesFollowTheirSourcesBothSides) {
    const Contour open = Numbered({Line(0, 0, 10, 0), Arc(10, 5, 5, -90, 180), Line(10, 10, 0, 10),
                                   Line(0, 10, 0, 20)});
    for (double d : {0.5, -0.5, 2.0, -2.0}) {
        Picked p(open, false);
        ASSERT_EQ(p.Open(d), 1) << d;
        EXPECT_EQ(OpenFaults(open, p.Out(), d), "") << d;
        EXPECT_EQ(Code(p.Out().front()), 4);
        EXPECT_EQ(Code(p.Out().back()), 5);
        // The open ends lie beside the source's ends.
        EXPECT_NEAR(std::hypot(p.Out().front().start.x, p.Out().front().start.y), std::fabs(d), 1e-9);
    }
}

// A tab piece: from the cut-in joint to the end of element 1, the start
// open and the end corner solved against the next element.
TEST(BuildTrackProperties, TabbedPiecesEndAtTheNextCorner) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Picked p(square);
    PieceRequest rq;
    rq.dest = &p.dest;
    rq.first = &p.D(0);
    rq.end = &p.D(1);
    rq.startPos = 0;
    rq.endPos = 1;
    rq.offset = 1;
    rq.partFlag = true;
    ASSERT_EQ(p.engine.BuildTrack(rq), 1);
    ASSERT_EQ(p.Out().size(), 2u);
    EXPECT_EQ(OpenFaults(square, p.Out(), 1), "");
    EXPECT_NEAR(p.Out()[0].start.x, 0, 1e-9);  // open start beside the joint
    EXPECT_NEAR(p.Out()[0].start.y, 1, 1e-9);
    EXPECT_NEAR(p.Out()[1].end.x, 9, 1e-9);  // the corner with element 2
    EXPECT_NEAR(p.Out()[1].end.y, 9, 1e-9);
    EXPECT_EQ(p.Out()[0].moveFlags, 4);  // the part flag's drawing bits
    EXPECT_EQ(Code(p.Out()[0]), 4);
}

// One row per row of the position-code table.
TEST(BuildTrackCodes, TableOfPositionCodes) {
    enum Kind { kCircle, kClosingStart, kSolvedEnd, kOpenEnd, kOpenContour };
    struct Row {
        const char* name;
        Kind kind;
        bool part, tabs, leaveTabOnly, overcut, lastPass, tempValid, sideDiffers;
        int cuts;
        int firstCode;  // -1: not checked
        int lastCode;
        bool bit7;
    };
    const Row rows[] = {
        {"circle, tabs off, overcut", kCircle, false, false, false, true, false, false, false, 1, -1, 3, false},
        {"circle, part, tabs, overcut, last pass", kCircle, true, true, false, true, true, false, false, 2, -1, 4,
         false},
        {"circle, part", kCircle, true, false, false, false, false, false, false, 1, -1, 6, true},
        {"circle", kCircle, false, true, false, false, false, false, false, 1, -1, 6, false},
        {"closing start, overcut condition", kClosingStart, false, false, false, true, true, false, false, 3, 1, 0,
         false},
        {"closing start, overcut but temp valid", kClosingStart, false, false, false, true, true, true, false, 3, 1,
         2, false},
        {"closing start, tabs on reversed side", kClosingStart, false, false, true, false, false, false, true, 1, 4,
         2, false},
        {"open contour", kOpenContour, false, false, false, false, false, false, false, 1, 4, 5, false},
        {"solved end, cond, part, even", kSolvedEnd, true, false, false, true, true, false, false, 2, 4, 2, true},
        {"solved end, cond, part, odd", kSolvedEnd, true, false, false, true, true, false, false, 3, 4, 0, false},
        {"solved end, cond, tabs, even", kSolvedEnd, false, true, false, true, true, false, false, 2, 4, 2, false},
        {"solved end, cond, tabs, odd", kSolvedEnd, false, true, false, true, true, false, false, 3, 4, 0, false},
        {"solved end, cond, no tabs", kSolvedEnd, false, false, false, true, true, false, false, 3, 1, 4, false},
        {"solved end, tab side differs", kSolvedEnd, false, false, true, false, false, false, true, 1, 4, 5, false},
        {"solved end, otherwise", kSolvedEnd, false, false, false, false, false, false, false, 1, 1, 2, false},
        {"open end, closed, cond, tabs, even", kOpenEnd, false, true, false, true, true, false, false, 2, 1, 2,
         false},
        {"open end, closed, cond, tabs, odd", kOpenEnd, false, true, false, true, true, false, false, 3, 1, 0,
         false},
        {"open end, closed, cond, no tabs", kOpenEnd, false, false, false, true, true, false, false, 1, 1, 4, false},
        {"open end, otherwise", kOpenEnd, false, false, false, false, false, false, false, 1, 1, 5, false},
    };
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    for (const Row& r : rows) {
        const bool circle = r.kind == kCircle;
        Picked p(circle ? Numbered({Circle(0, 0, 5)}) : square, r.kind != kOpenContour);
        TrackEngine& e = p.engine;
        e.m_params.cutCount = static_cast<uint8_t>(r.cuts);
        e.m_params.leaveTab = r.tabs || r.leaveTabOnly ? 1 : 0;
        e.m_params.tabWidth = r.tabs ? 2.0f : (r.leaveTabOnly ? 0.00005f : 0.0f);
        e.m_params.overcut = r.overcut ? 1.0f : 0.0f;
        e.m_lastPass = r.lastPass;
        e.m_tempTrackValid = r.tempValid ? 1 : 0;
        e.m_offsetSideLeft = r.sideDiffers;
        // Keep the tab count rule from taking the contour as one element.
        e.m_tabEndChainPos = 1;
        e.m_cutInChainPos = 0;
        PieceRequest rq;
        rq.dest = &p.dest;
        rq.offset = 0.5;
        rq.partFlag = r.part;
        rq.keepOnFailure = true;
        rq.first = &p.D(0);
        switch (r.kind) {
        case kCircle:
            rq.end = &p.D(0);
            break;
        case kClosingStart:
            rq.end = &p.D(3);
            rq.endPos = 3;
            rq.closingStart = true;
            rq.reverse = r.part;  // the start corner is solved
            break;
        case kSolvedEnd:
            rq.end = &p.D(2);
            rq.endPos = 2;
            rq.reverse = !r.part;  // the end corner is solved
            break;
        case kOpenEnd:
            rq.end = &p.D(2);
            rq.endPos = 2;
            rq.reverse = r.part;
            break;
        case kOpenContour:
            rq.end = &p.D(3);
            rq.endPos = 3;
            break;
        }
        // The walk direction stays forward: the reverse input is undone.
        e.m_travelReversed = rq.reverse ? 1 : 0;
        const int result = e.BuildTrack(rq);
        ASSERT_GE(result, 1) << r.name;
        const auto& out = p.Out();
        // The last element of the piece: before any overcut copies.
        size_t lastIndex = out.size() - 1;
        while (lastIndex > 0 && out[lastIndex].sourceId < 0) --lastIndex;
        EXPECT_EQ(Code(out[lastIndex]), r.lastCode) << r.name;
        EXPECT_EQ(Bit7(out[lastIndex]), r.bit7) << r.name;
        EXPECT_EQ(out[lastIndex].sideBits & 3, 1) << r.name;
        if (r.firstCode >= 0) {
            EXPECT_EQ(Code(out.front()), r.firstCode) << r.name;
        }
        for (size_t k = 1; k < lastIndex; ++k) EXPECT_EQ(Code(out[k]), 0) << r.name << " element " << k;
    }
}

TEST(BuildTrackCodes, SideFlagGivesTwoAndPausesMarkTheClosingElement) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Picked p(square);
    p.engine.m_params.pauseAtClose = 1;
    ASSERT_EQ(p.Whole(-1, false, true), 1);
    for (const PathElement& e : p.Out()) EXPECT_EQ(e.sideBits & 3, 2);
    EXPECT_EQ(p.Out().back().segmentKind, kSegPause);
    EXPECT_EQ(p.Out().front().segmentKind, kSegContour);
}

// A start corner the solver cannot build: string 62 once, the current
// track cut back to its last history record, its drawing elements freed
// and the code boxes shown again.
struct RollbackFixture : ::testing::Test {
    Contour c = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    void Prepare(Picked& p, int recordText = 20, int recordCount = 2) {
        TrackEngine& e = p.engine;
        // The current track: one old contour (elements 0 and 1, 20
        // characters), then elements 2 and 3 of the contour being programmed.
        auto& track = e.m_pCurTrack->m_arrElements;
        for (int i = 0; i < 4; ++i) track.push_back(c[static_cast<size_t>(i)]);
        e.m_pCurTrack->m_strText = std::string(20, 'a') + std::string(15, 'b');
        e.m_pHistory->push_back({recordText, recordCount, 0, {}});
        for (int i = 0; i < 4; ++i) e.m_drawing.m_arrElements[static_cast<size_t>(i)].sourceId = -1;
    }
    // A piece whose start corner comes after a counter-clockwise arc of
    // radius 0.2, which an inward offset of 1 makes vanish.
    int FailingPiece(Picked& p, bool keep) {
        p.engine.m_cutInElement = 0;
        p.engine.m_startElement = 0;
        p.engine.m_cutInPos = 0;
        p.engine.m_cutInPieceB = Arc(10, 0.2, 0.2, 180, 90);
        PieceRequest rq;
        rq.dest = &p.dest;
        rq.first = &p.D(1);
        rq.end = &p.D(3);
        rq.startPos = 1;
        rq.endPos = 3;
        rq.offset = 1.0;
        rq.keepOnFailure = keep;
        return p.engine.BuildTrack(rq);
    }
};

TEST_F(RollbackFixture, StringSixtyTwoOnceAndTheTrackCutBack) {
    Picked p(c);
    Prepare(p);
    ASSERT_EQ(FailingPiece(p, false), 0);
    ASSERT_EQ(p.host.messages.size(), 1u);
    EXPECT_EQ(p.host.messages[0],
              Cp936(u8"提示") + "|" +
                  Cp936(u8"切入点或者终点位置有极微小线段或圆弧不能生成轨迹，请选择其它切入点或者处理图纸。"));
    TrackEngine& e = p.engine;
    EXPECT_EQ(e.m_pCurTrack->m_arrElements.size(), 2u);
    EXPECT_EQ(e.m_pCurTrack->m_strText, std::string(20, 'a'));
    EXPECT_EQ(p.D(0).sourceId, -1);
    EXPECT_EQ(p.D(1).sourceId, -1);
    EXPECT_EQ(p.D(2).sourceId, -2);
    EXPECT_EQ(p.D(3).sourceId, -2);
    ASSERT_EQ(p.host.shown.size(), 1u);
    EXPECT_TRUE(p.host.shown[0].first);
    EXPECT_EQ(p.host.shown[0].second, std::string(20, 'a'));
    EXPECT_EQ(e.m_trackRolledBack, 1);
}

TEST_F(RollbackFixture, KeepOnFailureChangesNothing) {
    Picked p(c);
    Prepare(p);
    ASSERT_EQ(FailingPiece(p, true), 0);
    EXPECT_EQ(p.host.messages.size(), 1u);
    EXPECT_EQ(p.engine.m_pCurTrack->m_arrElements.size(), 4u);
    EXPECT_EQ(p.engine.m_pCurTrack->m_strText.size(), 35u);
    EXPECT_TRUE(p.host.shown.empty());
    EXPECT_EQ(p.engine.m_trackRolledBack, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.D(i).sourceId, -1);
}

TEST_F(RollbackFixture, AStaleRecordIsClampedToTheTrack) {
    Picked p(c);
    Prepare(p, 500, 9);
    ASSERT_EQ(FailingPiece(p, false), 0);
    EXPECT_EQ(p.engine.m_pCurTrack->m_arrElements.size(), 4u);
    EXPECT_EQ(p.engine.m_pCurTrack->m_strText.size(), 35u);
    // An empty history cuts everything.
    Picked q(c);
    Prepare(q);
    q.engine.m_pHistory->clear();
    ASSERT_EQ(FailingPiece(q, false), 0);
    EXPECT_TRUE(q.engine.m_pCurTrack->m_arrElements.empty());
    EXPECT_TRUE(q.engine.m_pCurTrack->m_strText.empty());
}

// Overcut on the last pass: past the closing point by exactly the overcut,
// the last part with code 5; with one cut and return on, the same way back.
TEST(BuildTrackOvercut, RunsPastTheClosingPointByTheOvercut) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    for (float overcut : {1.5f, 10.0f}) {
        for (bool back : {false, true}) {
            Picked p(square);
            p.engine.m_params.overcut = overcut;
            p.engine.m_params.returnPath = back ? 1 : 0;
            p.engine.m_lastPass = true;
            ASSERT_EQ(p.Whole(1.0), 1);
            const auto& out = p.Out();
            const Point3 closing = out.front().start;
            EXPECT_EQ(p.engine.m_closingPoint, closing);
            size_t k = 4;  // the four sides, then the overcut
            double run = 0.0;
            for (; k < out.size() && (out[k].sideBits & 0x7F) != (5 << 3 | 1); ++k) {
                EXPECT_EQ(out[k].sideBits, 1);
                run += out[k].length;
            }
            ASSERT_LT(k, out.size());
            const PathElement& part = out[k];
            run += part.length;
            EXPECT_NEAR(run, overcut, 1e-9);
            EXPECT_EQ(Code(part), 5);
            EXPECT_EQ(part.moveFlags, 5);
            EXPECT_EQ(part.sourceId, -1);
            // Continuous from the closing point on.
            EXPECT_NEAR(PointDistance(out[3].end, out[4].start), 0, 1e-9);
            for (size_t i = 4; i + 1 < out.size(); ++i) EXPECT_NEAR(PointDistance(out[i].end, out[i + 1].start), 0, 1e-9);
            if (!back) {
                EXPECT_EQ(k, out.size() - 1);
                continue;
            }
            ASSERT_EQ(out.size(), 2 * k - 2);
            EXPECT_EQ(out[k + 1].sideBits, 7);
            for (size_t i = k + 2; i < out.size(); ++i) EXPECT_EQ(out[i].sideBits, 5);
            EXPECT_NEAR(PointDistance(out.back().end, closing), 0, 1e-9);
        }
    }
}

TEST(BuildTrackOvercut, NoneOutsideTheLastPassOrInTrimCutMode) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    for (int variant = 0; variant < 3; ++variant) {
        Picked p(square);
        p.engine.m_params.overcut = 1.0f;
        p.engine.m_lastPass = variant != 0;
        p.engine.m_trimSegMode = variant == 1 ? 1 : 0;
        p.engine.m_tempTrackValid = variant == 2 ? 1 : 0;  // without break-cut
        ASSERT_EQ(p.Whole(1.0), 1);
        EXPECT_EQ(p.Out().size(), 4u) << variant;
    }
}

// Local trim-cut mode: every cut of a contour has the same count; skipped
// elements stand as placeholders and rounded corners of the first cut are
// rounded in every later one.
TEST(BuildTrackTrimCut, EveryCutHasTheFirstCutsCount) {
    // A square with one small rounded corner: an offset of 2 inwards loses
    // the arc, one of 0.5 keeps it.
    const Contour c = Numbered({Line(0, 0, 10, 0), Line(10, 0, 10, 9), Arc(9, 9, 1, 0, 90), Line(9, 10, 0, 10),
                                Line(0, 10, 0, 0)});
    for (double first : {2.0, 0.5}) {
        Picked p(c);
        TrackEngine& e = p.engine;
        e.m_trimSegMode = 1;
        std::vector<size_t> counts;
        for (double d : {first, 1.2, 2.5 - first}) {
            e.m_firstPass = d == first;
            p.dest.m_arrElements.clear();
            ASSERT_EQ(p.Whole(d), 1) << d;
            counts.push_back(p.Out().size());
            if (d == 2.0) {
                ASSERT_EQ(p.Out().size(), 5u);
                EXPECT_EQ(p.Out()[2].kind, kKindDropped);
                EXPECT_EQ(p.Out()[2].sourceId, -1);
                // Continuity over the placeholder.
                EXPECT_NEAR(PointDistance(p.Out()[1].end, p.Out()[3].start), 0, 1e-9);
            }
        }
        EXPECT_EQ(counts[0], 5u);
        EXPECT_EQ(counts[1], counts[0]);
        EXPECT_EQ(counts[2], counts[0]);
    }
}

TEST(BuildTrackTrimCut, RoundedCornersOfTheFirstCutAreReplayed) {
    const Contour c = NotchedRect(40, 20, 4);
    Picked p(c);
    TrackEngine& e = p.engine;
    e.m_trimSegMode = 1;
    for (int i = 0; i < 6; ++i) e.FindIdIndex(i, 1);
    e.m_firstPass = true;
    ASSERT_EQ(p.Whole(-3), 1);
    const size_t firstCount = p.Out().size();
    ASSERT_FALSE(e.m_roundedCornerPositions.empty());
    for (const PathElement& out : p.Out())
        if (out.sourceId < 0) {
            EXPECT_EQ(out.kind, kKindArc);
            // The rounding arc is named by its corner's position and has a
            // segment record of its own.
            EXPECT_GE(e.FindIdIndex(out.sourceId, 0), 0);
        }
    e.m_firstPass = false;
    p.dest.m_arrElements.clear();
    ASSERT_EQ(p.Whole(-0.5), 1);
    EXPECT_EQ(p.Out().size(), firstCount);
    EXPECT_EQ(OffsetFaults(c, p.Out(), -0.5), "");
}

// Corner clearing hands every corner the walk built to the spur insertion;
// the spurs run out and back, so the piece stays continuous.
TEST(BuildTrackCorners, SharpCornersOfThePieceAreCleared) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    std::vector<int> spurs;
    for (bool side : {false, true}) {
        Picked p(square);
        p.engine.m_params.cornerClearMode = 1;
        p.engine.m_params.wireDia = 0.2f;
        p.engine.m_clearCornersThisPass = 1;
        ASSERT_EQ(p.Whole(0.1, false, side), 1);
        int count = 0;
        for (const PathElement& e : p.Out()) count += e.segmentKind == 13 ? 1 : 0;
        spurs.push_back(count);
        for (size_t i = 0; i + 1 < p.Out().size(); ++i)
            EXPECT_NEAR(PointDistance(p.Out()[i].end, p.Out()[i + 1].start), 0, 1e-9);
        // Not in trim-cut mode, nor outside the cuts that clear.
        Picked q(square);
        q.engine.m_params.cornerClearMode = 1;
        q.engine.m_trimSegMode = 1;
        q.engine.m_clearCornersThisPass = 1;
        ASSERT_EQ(q.Whole(0.1, false, side), 1);
        EXPECT_EQ(q.Out().size(), 4u);
    }
    // The three corners the walk solved, on the side that turns inwards.
    EXPECT_EQ(std::max(spurs[0], spurs[1]), 6);
    EXPECT_EQ(std::min(spurs[0], spurs[1]), 0);

    // A part-flag piece clearing the corner at the cut-in element, the
    // offset side differing from the reverse option: the mark counter
    // rises by 2.
    const bool side = spurs[1] > spurs[0];
    for (bool differs : {false, true}) {
        Picked p(square);
        p.engine.m_params.cornerClearMode = 1;
        p.engine.m_params.wireDia = 0.2f;
        p.engine.m_clearCornersThisPass = 1;
        p.engine.m_cutInElement = 1;
        p.engine.m_offsetSideLeft = differs;
        int marks = 0;
        PieceRequest rq;
        rq.dest = &p.dest;
        rq.first = &p.D(0);
        rq.end = &p.D(2);
        rq.startPos = 0;
        rq.endPos = 2;
        rq.offset = 0.1;
        rq.partFlag = true;
        rq.sideFlag = side;
        rq.markCounter = &marks;
        ASSERT_EQ(p.engine.BuildTrack(rq), 1);
        EXPECT_EQ(marks, differs ? 4 : 0);  // both corners touch element 1
    }
}

// A part-flag piece ending on the element at a cut-in joint: the corner
// between its last element and the other joint element's output, already
// in the current track, is cleared there too, and only then.
TEST(BuildTrackCorners, TheJointCornerAgainstTheCurrentTrackIsCleared) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Case {
        const char* name;
        bool partFlag;
        bool onJoint;
        int endPos;
        int trackSpurs;  // summed over both side flags
    };
    const Case cases[] = {
        {"part flag, ends on the cut-in element", true, true, 3, 2},
        {"part flag clear", false, true, 3, 0},
        {"cut-in point inside an element", true, false, 3, 0},
        {"ends before the joint", true, true, 2, 0},
    };
    for (const Case& c : cases) {
        int spurs = 0;
        for (bool side : {false, true}) {
            Picked p(square);
            p.engine.m_params.cornerClearMode = 1;
            p.engine.m_params.wireDia = 0.2f;
            p.engine.m_clearCornersThisPass = 1;
            p.engine.m_offsetSideLeft = true;
            if (!c.onJoint) {
                p.engine.m_cutInElement = p.engine.m_startElement = 0;
                p.engine.m_cutInPieceA = p.engine.m_cutInPieceB = p.D(0);
            }
            // The other piece already holds element 0's output.
            PathElement other = Line(0.1, 0.1, 9.9, 0.1);
            other.sourceId = 0;
            other.sideBits = side ? 2 : 1;
            other.moveFlags = 5;
            p.engine.m_trackA.m_arrElements = {other};
            int marks = 0;
            PieceRequest rq;
            rq.dest = &p.dest;
            rq.first = &p.D(1);
            rq.end = &p.D(c.endPos);
            rq.startPos = 1;
            rq.endPos = c.endPos;
            rq.offset = 0.1;
            rq.partFlag = c.partFlag;
            rq.sideFlag = side;
            rq.markCounter = &marks;
            ASSERT_GE(p.engine.BuildTrack(rq), 1) << c.name;
            const auto& track = p.engine.m_trackA.m_arrElements;
            const int added = static_cast<int>(track.size()) - 1;
            spurs += added;
            if (added == 0) continue;
            // Out from the corner and back, before the element it belongs to.
            ASSERT_EQ(added, 2) << c.name;
            EXPECT_TRUE(PointsCoincide(track[0].start, {0.1, 0.1, 0})) << c.name;
            EXPECT_TRUE(PointsCoincide(track[1].end, {0.1, 0.1, 0})) << c.name;
            EXPECT_EQ(track[2].sourceId, 0) << c.name;
            EXPECT_TRUE(PointsCoincide(p.Out().back().end, {0.1, 0.1, 0})) << c.name;
            // The offset side differs from the reverse option: the corner
            // before the cut-in element and the joint corner both count.
            EXPECT_EQ(marks, 4) << c.name;
        }
        EXPECT_EQ(spurs, c.trackSpurs) << c.name;
    }
}

// A corner the offset made sharp only because an element between vanished
// is cleared only where the drawing turns sharply next to that element.
TEST(BuildTrackCorners, CornersBesideAVanishedElementFollowTheDrawing) {
    const Contour rounded = RoundedRect(20, 12, 3);
    const double s60 = 0.5 * std::sqrt(3.0) / 2;
    struct Case {
        const char* name;
        Contour contour;  // run as an open piece, first to last element
        double inward;
        int spurs;  // summed over both side flags
    };
    const Case cases[] = {
        {"square corners", Numbered({Line(0, 0, 20, 0), Line(20, 0, 20, 12), Line(20, 12, 0, 12), Line(0, 12, 0, 0)}),
         3.5, 6},
        // The corner arcs vanish under the offset: the lines meet sharply,
        // but the drawing has no sharp corner there.
        {"rounded corners gone", Contour(rounded.begin(), rounded.end() - 1), 3.5, 0},
        // A short side turning 60 then 30 degrees vanishes; the drawing
        // turns sharply beside it, so that corner is cleared.
        {"short side at a sharp turn",
         Numbered({Line(0, 0, 20, 0), Line(20, 0, 20.25, s60), Line(20.25, s60, 20.25, 12), Line(20.25, 12, 0, 12)}),
         2.0, 4},
    };
    for (const Case& c : cases) {
        int spurs = 0;
        for (bool side : {false, true}) {
            Picked p(c.contour, false);
            p.engine.m_params.cornerClearMode = 1;
            p.engine.m_params.wireDia = 0.2f;
            p.engine.m_clearCornersThisPass = 1;
            ASSERT_EQ(p.Open(c.inward, side), 1) << c.name;
            for (const PathElement& e : p.Out()) spurs += e.segmentKind == 13 ? 1 : 0;
            for (size_t i = 0; i + 1 < p.Out().size(); ++i)
                EXPECT_NEAR(PointDistance(p.Out()[i].end, p.Out()[i + 1].start), 0, 1e-9) << c.name;
        }
        EXPECT_EQ(spurs, c.spurs) << c.name;
    }
}

// The element at the end position vanishing while the cut-in point lies
// on a joint: result 2 and a break mark at its end.
TEST(BuildTrackCorners, AStepWhoseEndsTouchBeforeTheCutInIsAJoint) {
    // A square whose last side is followed by a 0.0005 step into the cut-in
    // point: its ends touch, so it is a joint, not an end element that
    // collapsed (imported drawings carry such steps, and whether their ends
    // touch must not decide between a track and a refusal).
    const Contour c = Numbered({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10), Line(0, 10, 0, 0.0005),
                                Line(0, 0.0005, 0, 0)});
    Picked p(c);
    ASSERT_EQ(p.Whole(0.0), 1);
    EXPECT_TRUE(p.engine.m_breakMarks.empty());
    // With the cut-in point inside an element it is no failure.
    Picked q(c);
    q.engine.m_cutInElement = q.engine.m_startElement = 0;
    q.engine.m_cutInPieceB = c.back();
    q.engine.m_cutInPos = 4;
    PieceRequest rq;
    rq.dest = &q.dest;
    rq.first = &q.D(0);
    rq.end = &q.D(4);
    rq.endPos = 4;
    rq.closingStart = true;
    EXPECT_EQ(q.engine.BuildTrack(rq), 1);
}

TEST(MarkPreviousTransition, MarksTheLastLineOrArcBeforeTheIndex) {
    auto jump = [] {
        PathElement e = Line(0, 0, 1, 0);
        e.moveFlags = 1;
        return e;
    };
    PathElement record = ZeroElement();
    record.kind = kKindParameters;
    struct Case {
        std::vector<PathElement> list;
        int index;
        size_t changed;
        uint8_t expected;
    };
    PathElement leadOut = Line(0, 0, 1, 0);
    leadOut.segmentKind = kSegLeadOut;
    PathElement cut = Line(0, 0, 1, 0);
    const Case cases[] = {
        {{jump(), cut}, 1, 0, kSegRapid},           // a jump as element 0
        {{cut, jump(), record}, 3, 1, kSegJump},     // records passed over
        {{cut, leadOut, cut}, 2, 1, kSegLeadOut2},
        {{cut, Circle(0, 0, 1), record}, 3, 0, kSegPause},
        {{cut, cut}, 99, 1, kSegPause},              // clamped to the list
    };
    for (const Case& c : cases) {
        std::vector<PathElement> v = c.list;
        MarkPreviousTransition(v, c.index);
        EXPECT_EQ(v[c.changed].segmentKind, c.expected);
    }
    std::vector<PathElement> none = {record, cut};
    MarkPreviousTransition(none, 1);
    MarkPreviousTransition(none, 0);
    EXPECT_EQ(none[1].segmentKind, kSegContour);
}


// An open piece starting on an arc lies in the drawing plane from its start
// up to the first output of the next element, whatever the walk inserted
// after the arc; later arcs keep their own plane.
TEST(BuildTrackOpenStart, EveryElementBuiltFromTheFirstArcTakesPlaneZero) {
    struct Case {
        const char* name;
        Contour contour;
        double offset;
        size_t minFromFirst;  // outputs of the first arc and what follows it
    };
    const std::vector<Case> cases = {
        // The shrunken arc no longer reaches the line: a rounding arc.
        {"arc then line, apart", Numbered({Arc(0, 0, 5, 90, -90), Line(5, 0, 10, 0), Arc(10, 5, 5, 270, 90)}),
         -3.0, 2},
        {"arc then line, meeting", Numbered({Arc(0, 0, 5, 90, -90), Line(5, 0, 10, 0), Arc(10, 5, 5, 270, 90)}),
         -1.0, 1},
        {"arc then line, inner side", Numbered({Arc(0, 0, 5, 90, -90), Line(5, 0, 10, 0), Arc(10, 5, 5, 270, 90)}),
         1.0, 1},
        {"arc then arc", Numbered({Arc(0, 0, 5, 90, -90), Arc(10, 0, 5, 180, 90), Line(10, 5, 20, 5)}), -0.5, 1},
    };
    for (const Case& c : cases) {
        Contour drawing = c.contour;
        for (PathElement& e : drawing)
            if (e.kind == kKindArc) e.arcPlane = 3;
        Picked p(drawing, false);
        ASSERT_EQ(p.Open(c.offset), 1) << c.name;
        size_t k = 0;
        for (; k < p.Out().size() && p.Out()[k].sourceId != 1; ++k) {
            EXPECT_EQ(p.Out()[k].arcPlane, 0) << c.name << " element " << k;
        }
        EXPECT_GE(k, c.minFromFirst) << c.name;
        for (; k < p.Out().size(); ++k)
            if (p.Out()[k].kind == kKindArc && p.Out()[k].sourceId >= 1) { EXPECT_EQ(p.Out()[k].arcPlane, 3) << c.name; }
    }
}

}  // namespace
}  // namespace sparvik
