/*
 * Checks rotation, mirror and array from the bare matrix up to the full commands. Single-element
 * tests apply a transform and its inverse and compare with the start, while the command tests run
 * through a fixture whose host and sink record what the engine asks for and displays. SampleTrack
 * supplies the usual input, and many checks address its elements by fixed index, so its order and
 * length must not change without them. Expected positions come from hand-written formulas or
 * literal tables rather than from the engine's matrix.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_attribute.h"
#include "cam/track_engine.h"
#include "core/code_dialect.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using namespace test;

// Keeps the last text sent to each box, so a test can compare it with the track's own text; an
// empty map shows that nothing was displayed.
class RecordingSink : public CodeBoxSink {
public:
    void ClearFileListSelection() override { ++cleared; }
    void SetCodeText(Box box, const std::string& text, bool) override { boxes[box] = text; }
    int cleared = 0;
    std::map<int, std::string> boxes;
};

// Stands in for the user. A dialog returns the prepared answer, which is empty unless a test sets
// it and then means cancel, and the initial values it was offered are kept for checking.
class RecordingHost : public TrackEngineHost {
public:
    void ShowMessage(const std::string& title, const std::string& text, Icon) override {
        // Title and text are joined with a bar, so one comparison covers both.
        messages.push_back(title + "|" + text);
    }
    std::optional<RotateParams> RunRotateDialog(const RotateParams& initial) override {
        rotateInitial = initial;
        return rotateAnswer;
    }
    std::optional<ArrayParams> RunArrayDialog(const ArrayParams& initial) override {
        arrayInitial = initial;
        ++arrayDialogs;
        return arrayAnswer;
    }
    void EnterTrackContourPick(const std::string& prompt) override { pickPrompt = prompt; }
    std::vector<std::string> messages;
    int arrayDialogs = 0;
    std::optional<RotateParams> rotateAnswer;
    std::optional<ArrayParams> arrayAnswer;
    RotateParams rotateInitial;
    ArrayParams arrayInitial;
    std::string pickPrompt;
};

// A line dressed as a connecting move: its locked side bits must come through a mirror unchanged,
// unlike those of a contour.
PathElement Jumpish(Point3 a, Point3 b, uint8_t segment) {
    PathElement e = Line(a.x, a.y, b.x, b.y);
    e.sideBits = kSideReversalLocked;
    e.segmentKind = segment;
    e.moveFlags = 1;
    e.sourceId = -1;
    return e;
}

// A generated-looking track: step record, lead-in with its attribute
// record, a taper record, a rounded rectangle cut on the right (side 2), a
// full circle, a lead-out.
std::vector<PathElement> SampleTrack(double x0 = 0, float offset = 0.1f) {
    // Thirteen elements at fixed places: 0 step record, 1 taper record, 2 lead-in, 3 to 10 the
    // rounded rectangle, 11 the circle, 12 the lead-out. Index 2 is therefore the first move,
    // which the mirror and rotate commands take as their base.
    std::vector<PathElement> t;
    TrackAttributeRecord rec;
    rec.tag = kTrackAttributeTag;
    rec.offset = offset;
    rec.closed = 1;
    rec.ccw = 1;
    rec.cutCount = 1;
    PathElement step = ZeroElement();
    step.kind = kKindParameters;
    // The attribute record sits at byte 88 of a step record and at byte 72 of the lead-in, so both
    // places are exercised.
    rec.WriteAt(step, 88);
    t.push_back(step);
    PathElement taper = ZeroElement();
    taper.kind = kKindTaper;
    // Opposite signs, so that a swap of the two values cannot pass for a change of sign.
    taper.SetTaper3B(1.5f);
    taper.SetTaperIso(-1.5f);
    t.push_back(taper);
    Contour c = RoundedRect(20, 10, 3);
    for (auto& e : c) {
        e.start.x += x0, e.end.x += x0, e.centre.x += x0;
    }
    PathElement lead = Jumpish({x0 + 10, 5, 0}, c.front().start, kSegLeadIn);
    rec.WriteAt(lead, 72);
    t.push_back(lead);
    for (PathElement e : c) {
        e.sideBits = 2;
        e.segmentKind = kSegContour;
        e.sourceId = 1;
        t.push_back(e);
    }
    PathElement circle = Circle(x0 + 5, 5, 1.5);
    // Side 1 against the contour's side 2, so that the swap is tested in both directions.
    circle.sideBits = 1;
    t.push_back(circle);
    t.push_back(Jumpish(c.back().end, {x0 + 10, 5, 0}, kSegLeadOut));
    return t;
}

// Compares raw bytes, which also catches changes in fields that the geometry checks do not look
// at. Sizes are compared first, so the byte count fits both vectors.
bool SameBytes(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PathElement)) == 0;
}

// Shortest distance between two directions, in radians. For 6.2 and 0.1 the plain difference is
// 6.1, and the result is 2 * pi - 6.1, about 0.18.
double AngleGap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

// Geometry within tol and every non-geometry byte equal.
std::string GeometryFaults(const std::vector<PathElement>& a, const std::vector<PathElement>& b, double tol) {
    // Returns the names of the differences, or an empty string when there are none, so a failed
    // expectation prints what went wrong.
    if (a.size() != b.size()) return "size";
    std::string f;
    auto near = [&](const Point3& p, const Point3& q) { return std::fabs(p.x - q.x) < tol && std::fabs(p.y - q.y) < tol; };
    for (size_t i = 0; i < a.size(); ++i) {
        const PathElement &p = a[i], &q = b[i];
        if (p.kind != q.kind || p.sideBits != q.sideBits || p.segmentKind != q.segmentKind) f += "kind/bits ";
        if (!p.IsMotion()) {
            // Records hold no points and have to match byte for byte.
            if (std::memcmp(&p, &q, sizeof p) != 0) f += "record " + std::to_string(i) + " ";
            continue;
        }
        if (!near(p.start, q.start) || !near(p.end, q.end)) f += "ends " + std::to_string(i) + " ";
        if (p.kind != kKindLine) {
            if (!near(p.centre, q.centre)) f += "centre ";
            // The sweep is compared with its sign, since a reversed arc is a fault, while the
            // start angle may differ by whole turns.
            if (std::fabs(p.sweep - q.sweep) > tol || AngleGap(p.startAngle, q.startAngle) > tol) f += "angles ";
            // Exact, because the transforms carry the radius over without recomputing it.
            if (p.radius != q.radius) f += "radius ";
        }
        if (std::fabs(p.length - q.length) > tol) f += "length ";
        if (std::memcmp(p.Bytes() + 112, q.Bytes() + 112, 16) != 0) f += "tail ";
    }
    return f;
}

// Uses centres and axes away from the origin, so that an error in the translation row shows up as
// well as one in the rotation part.
TEST(TransformMatrix, RotationAndMirrorsMapPointsAsTheirTable) {
    TrackEngine e;
    double out[2];
    const double p[2] = {20, 0};
    e.SetRotation({10, 0, 0}, kPi / 2);
    e.ApplyTransform(p, out);
    EXPECT_NEAR(out[0], 10, 1e-12);
    EXPECT_NEAR(out[1], 10, 1e-12);
    const double q[2] = {3, 7};
    e.SetMirrorX(2);
    e.ApplyTransform(q, out);
    EXPECT_DOUBLE_EQ(out[0], 3);
    EXPECT_DOUBLE_EQ(out[1], -3);
    e.SetMirrorY(-1);
    e.ApplyTransform(q, out);
    EXPECT_DOUBLE_EQ(out[0], -5);
    EXPECT_DOUBLE_EQ(out[1], 7);
    // The third column has to stay 0, 0, 1, as ApplyTransform does not read it.
    EXPECT_EQ(e.m_transform[0][2], 0);
    EXPECT_EQ(e.m_transform[2][2], 1);
}

TEST(TransformElement, MirroredArcKeepsItsStartAndTurnsTheOtherWay) {
    TrackEngine e;
    CEntityData set;
    // A unit arc from (1, 0) to (0, 1). Mirrored about y = 0 it has to end at (0, -1) with a sweep
    // of -90 degrees, while its start point and start angle stay.
    set.m_arrElements = {Arc(0, 0, 1, 0, 90)};
    e.SetMirrorX(0);
    e.MirrorTrackElement(set, 0);
    const PathElement& a = set.m_arrElements[0];
    EXPECT_NEAR(a.start.x, 1, 1e-12);
    EXPECT_NEAR(a.start.y, 0, 1e-12);
    EXPECT_NEAR(a.end.x, 0, 1e-12);
    EXPECT_NEAR(a.end.y, -1, 1e-12);
    EXPECT_NEAR(a.sweep, -kPi / 2, 1e-12);
    EXPECT_NEAR(a.startAngle, 0, 1e-12);
    // Out-of-range indices are ignored.
    e.MirrorTrackElement(set, 1);
    // Negative indices are tried as well as too large ones; the call has to return without
    // touching the set.
    e.TransformTrackElement(set, -1);
}

TEST(TransformElement, RotatingThereAndBackRestoresTheTrack) {
    // The angles run from a barely visible turn to nearly a full one, including a negative one,
    // and the centres include points far from the track, where rounding weighs more.
    for (double deg : {1e-7, 0.5, 30.0, 90.0, 137.0, 180.0, 270.0, 359.9, -45.0}) {
        for (Point3 c : {Point3{0, 0, 0}, Point3{-123.4, 56.7, 0}, Point3{1000, 1000, 0}}) {
            TrackEngine e;
            CEntityData set;
            set.m_arrElements = SampleTrack(7);
            const auto before = set.m_arrElements;
            const int n = static_cast<int>(before.size());
            e.SetRotation(c, Rad(deg));
            for (int i = 0; i < n; ++i) e.TransformTrackElement(set, i);
            // Moved as a rigid body: lengths, radii and sweeps kept.
            for (int i = 0; i < n; ++i) {
                const PathElement &p = before[static_cast<size_t>(i)], &q = set.m_arrElements[static_cast<size_t>(i)];
                if (!p.IsMotion()) continue;
                // Exact equality is intended: length, sweep and radius are not recalculated by a
                // rotation.
                EXPECT_EQ(q.length, p.length);
                EXPECT_NEAR(PointDistance(q.start, q.end), PointDistance(p.start, p.end), 1e-9);
                if (p.kind != kKindLine) {
                    EXPECT_EQ(q.sweep, p.sweep);
                    EXPECT_EQ(q.radius, p.radius);
                    EXPECT_NEAR(PointDistance(q.start, q.centre), q.radius, 1e-9);
                    // Ties the stored start angle to the moved points; an angle left at its old
                    // value would fail here even though the distances agree.
                    EXPECT_NEAR(q.start.x, q.centre.x + q.radius * std::cos(q.startAngle), 1e-9);
                    EXPECT_NEAR(q.start.y, q.centre.y + q.radius * std::sin(q.startAngle), 1e-9);
                }
            }
            // Shows that the track really moved. The tiny angle is left out, since its shift about
            // a near centre is below the 1e-6 tolerance.
            if (deg != 1e-7) { EXPECT_NE(GeometryFaults(before, set.m_arrElements, 1e-6), ""); }
            e.SetRotation(c, -Rad(deg));
            for (int i = 0; i < n; ++i) e.TransformTrackElement(set, i);
            EXPECT_EQ(GeometryFaults(before, set.m_arrElements, 1e-9), "") << deg << " about " << c.x;
        }
    }
}

// A mirror is its own inverse, so two rounds have to restore geometry, side bits, attribute
// records and taper values together.
TEST(TransformElement, MirroringTwiceRestoresTheTrackAndItsRecords) {
    for (bool aboutX : {true, false}) {
        TrackEngine e;
        e.m_trackA.m_arrElements = SampleTrack(-3.3);
        const auto before = e.m_trackA.m_arrElements;
        const int n = static_cast<int>(before.size());
        for (int round = 0; round < 2; ++round) {
            if (aboutX) e.SetMirrorX(4.25); else e.SetMirrorY(-17.5);
            for (int i = 0; i < n; ++i) e.MirrorTrackElement(e.m_trackA, i);
            // Runs once per round and acts on the current track, which is track A in a new engine.
            e.FixAfterMirror();
            // Only the first round can show the reversed sweep; after the second it has its old
            // sign again.
            if (round == 0) {
                for (int i = 0; i < n; ++i) {
                    const PathElement &p = before[static_cast<size_t>(i)], &q = e.m_trackA.m_arrElements[static_cast<size_t>(i)];
                    if (p.kind == kKindArc || p.kind == kKindCircle) {
                        EXPECT_EQ(q.sweep, -p.sweep);
                        EXPECT_EQ(q.length, p.length);
                        EXPECT_EQ(q.radius, p.radius);
                    }
                }
            }
        }
        EXPECT_EQ(GeometryFaults(before, e.m_trackA.m_arrElements, 1e-9), "");
    }
}

// Runs the fix without moving any geometry, so the changes to the records and bits are seen on
// their own.
TEST(FixAfterMirror, ReversesSidesOffsetsTurningAndTaper) {
    TrackEngine e;
    auto t = SampleTrack();
    // A record that records no cutting direction stays as it is.
    TrackAttributeRecord open;
    // closed keeps its default here, which makes the fix pass over the record. The offset and ccw
    // are non-zero so that an unwanted change would show.
    open.tag = kTrackAttributeTag;
    open.offset = 0.3f;
    open.ccw = 1;
    PathElement tab = Jumpish({0, 0, 0}, {1, 0, 0}, kSegLeaveEdge);
    open.WriteAt(tab, 72);
    t.push_back(tab);
    e.m_trackA.m_arrElements = t;
    e.FixAfterMirror();
    const auto& m = e.m_trackA.m_arrElements;
    const auto step = FindTrackAttribute(m[0]);
    ASSERT_TRUE(step);
    EXPECT_FLOAT_EQ(step->offset, -0.1f);
    EXPECT_EQ(step->ccw, 0);
    EXPECT_FLOAT_EQ(m[1].Taper3B(), -1.5f);
    EXPECT_FLOAT_EQ(m[1].TaperIso(), 1.5f);
    const auto lead = FindTrackAttribute(m[2]);
    ASSERT_TRUE(lead);
    EXPECT_FLOAT_EQ(lead->offset, -0.1f);
    EXPECT_EQ(lead->ccw, 0);
    EXPECT_EQ(m[2].sideBits, kSideReversalLocked);  // the lead keeps its locked bits
    // The rectangle goes from side 2 to side 1.
    for (size_t i = 3; i < 11; ++i) EXPECT_EQ(m[i].sideBits, 1) << i;
    EXPECT_EQ(m[11].sideBits, 2);  // the circle turns the other way too
    // The appended tab is the last element, so this reads back the record that had to be left
    // alone.
    const auto kept = FindTrackAttribute(m.back());
    ASSERT_TRUE(kept);
    EXPECT_FLOAT_EQ(kept->offset, 0.3f);
    EXPECT_EQ(kept->ccw, 1);
}

// Gives each test a new engine with the sample on track A, a host that cancels by default and a
// context that feeds the recording sink and counts repaints.
class TransformCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.SetHost(&host);
        engine.m_trackA.m_arrElements = SampleTrack();
        engine.m_params.codeDialect = kDialectIsoG;
        context.sink = &sink;
        context.state = &state;
        context.writer.m_nCodeType = kDialectIsoG;
        context.repaint = [this] { ++repaints; };
    }
    // A two-profile pair whose bottom face is longer than the top.
    void MakePair() {
        engine.m_params.cutMode = 2;
        // The setting above makes the engine treat the tracks as a pair; this one is the track's
        // own mode, which has to be above 0 for the compatibility check.
        engine.m_trackA.SetCutMode(2);
        auto b = SampleTrack(0, 0.1f);
        // Doubles up the first contour element twice, so B has 15 elements against A's 13. A loop
        // that used A's count for both faces would leave the last two of B unmoved.
        b.insert(b.begin() + 3, 2, b[3]);
        engine.m_trackB.m_arrElements = b;
    }
    TrackEngine engine;
    RecordingHost host;
    RecordingSink sink;
    CodeWriterState state;
    TrackEngine::RecomputeContext context;
    int repaints = 0;
};

TEST_F(TransformCommandTest, MirrorXIsAboutTheFirstMoveAndRegeneratesTheText) {
    const auto before = engine.m_trackA.m_arrElements;
    // Element 2 is the first move, so the axis is y = 5, the height at which the lead-in starts.
    const double y0 = before[2].start.y;
    ASSERT_EQ(engine.OnMirrorX(context), 1);
    const auto& m = engine.m_trackA.m_arrElements;
    // Starts at 2 because the two leading records hold no geometry.
    for (size_t i = 2; i < m.size(); ++i) {
        EXPECT_NEAR(m[i].start.x, before[i].start.x, 1e-12);
        EXPECT_NEAR(m[i].start.y, 2 * y0 - before[i].start.y, 1e-12);
    }
    // The contour was cut on side 2, so this shows that the command runs the side fix too.
    EXPECT_EQ(m[3].sideBits, 1);
    EXPECT_FALSE(engine.m_trackA.m_strText.empty());
    EXPECT_EQ(sink.boxes[CodeBoxSink::kEditCode], engine.m_trackA.m_strText);
    EXPECT_EQ(engine.m_committedCount, static_cast<int>(m.size()));
    EXPECT_EQ(repaints, 1);
    // A single track is mirrored alone; nothing may appear on the other face.
    EXPECT_TRUE(engine.m_trackB.m_arrElements.empty());
}

TEST_F(TransformCommandTest, MirrorYOfATwoProfilePairMirrorsBothFacesAboutOneLine) {
    MakePair();
    const auto a = engine.m_trackA.m_arrElements;
    const auto b = engine.m_trackB.m_arrElements;
    // Taken from face A and then used for B as well: both have to share the axis.
    const double x0 = a[2].start.x;
    ASSERT_EQ(engine.OnMirrorY(context), 1);
    for (size_t i = 2; i < b.size(); ++i)
        EXPECT_NEAR(engine.m_trackB.m_arrElements[i].end.x, 2 * x0 - b[i].end.x, 1e-12);
    // The faces are written in modes 2 and 3, so this checks that the setting comes back
    // afterwards.
    EXPECT_EQ(engine.m_params.cutMode, 2);
    EXPECT_FALSE(engine.m_trackB.m_strText.empty());
    EXPECT_EQ(sink.boxes[CodeBoxSink::kEditCode3], engine.m_trackB.m_strText);
    EXPECT_EQ(sink.boxes[CodeBoxSink::kEditCode2], engine.m_trackA.m_strText);
    // Compared with itself, because the two faces differ in length here and would be refused.
    EXPECT_TRUE(TrackEngine::AreTracksCompatible(engine.m_trackA, engine.m_trackA, nullptr));
}

TEST_F(TransformCommandTest, MirrorOfATrackWithoutMovesDoesNothing) {
    engine.m_trackA.m_arrElements.resize(2);  // records only
    const auto before = engine.m_trackA.m_arrElements;
    // 0 tells the caller that nothing happened; text, boxes and elements have to stay as they
    // were.
    EXPECT_EQ(engine.OnMirrorX(context), 0);
    EXPECT_TRUE(SameBytes(before, engine.m_trackA.m_arrElements));
    EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(TransformCommandTest, CancelOrZeroAngleChangesNothing) {
    engine.m_trackA.m_strText = "old";
    const auto before = engine.m_trackA.m_arrElements;
    EXPECT_EQ(engine.OnRotateTrack(context), 0);  // the host cancels
    // The dialog is offered 90 degrees about the start of the first move, even though the answer
    // is a cancel.
    EXPECT_DOUBLE_EQ(host.rotateInitial.angleDeg, 90);
    EXPECT_EQ(host.rotateInitial.base, before[2].start);
    RotateParams zero;
    zero.angleDeg = 0;
    EXPECT_EQ(engine.RotateTrack(zero, context), 0);
    RotateParams nan;
    // NaN does not equal zero, so it needs the separate finite check to be refused.
    nan.angleDeg = std::nan("");
    EXPECT_EQ(engine.RotateTrack(nan, context), 0);
    EXPECT_TRUE(SameBytes(before, engine.m_trackA.m_arrElements));
    EXPECT_EQ(engine.m_trackA.m_strText, "old");
    EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(TransformCommandTest, AllTracksRotatesEveryElementOfBothFacesInTheirModes) {
    MakePair();
    // With the shorter face current, the last two elements of B are turned only if each face is
    // walked over its own count.
    engine.m_pCurTrack = &engine.m_trackA;  // the shorter face is current
    const auto a = engine.m_trackA.m_arrElements;
    const auto b = engine.m_trackB.m_arrElements;
    RotateParams p;
    p.angleDeg = 90;
    p.clockwise = true;
    p.base = {1, 2, 0};
    ASSERT_EQ(engine.RotateTrack(p, context), 1);
    // Clockwise by 90 about (1, 2): (x, y) -> (1 + (y - 2), 2 - (x - 1)).
    auto check = [](const std::vector<PathElement>& from, const std::vector<PathElement>& to) {
        ASSERT_EQ(from.size(), to.size());
        for (size_t i = 0; i < from.size(); ++i) {
            // Records are skipped, as they have no end point. As a worked value, an end at (10, 5)
            // goes to (1 + 3, 2 - 9) = (4, -7).
            if (!from[i].IsMotion()) continue;
            EXPECT_NEAR(to[i].end.x, 1 + (from[i].end.y - 2), 1e-12) << i;
            EXPECT_NEAR(to[i].end.y, 2 - (from[i].end.x - 1), 1e-12) << i;
        }
    };
    check(a, engine.m_trackA.m_arrElements);
    check(b, engine.m_trackB.m_arrElements);
    EXPECT_EQ(engine.m_params.cutMode, 2);
    EXPECT_FALSE(engine.m_trackA.m_strText.empty());
    EXPECT_FALSE(engine.m_trackB.m_strText.empty());
    EXPECT_EQ(sink.boxes[CodeBoxSink::kEditCode3], engine.m_trackB.m_strText);
    // For a pair the committed count follows the top face, 13 here, not the longer bottom one.
    EXPECT_EQ(engine.m_committedCount, static_cast<int>(a.size()));
}

// The angle is left at its default, which has to be finite and non-zero for the call to get as far
// as the pick.
TEST_F(TransformCommandTest, SelectedTrackOnlyStartsThePick) {
    const auto before = engine.m_trackA.m_arrElements;
    RotateParams p;
    p.allTracks = false;
    ASSERT_EQ(engine.RotateTrack(p, context), 1);
    EXPECT_EQ(host.pickPrompt, Cp936(u8"选择需要旋转的轨迹轮廓: "));
    EXPECT_EQ(engine.m_editCmd, 2);
    // The return value is 1 although no element has moved yet; it reports the started pick.
    EXPECT_TRUE(SameBytes(before, engine.m_trackA.m_arrElements));
}

// The copies' displacements in order, read back from the arrayed track.
std::vector<std::pair<double, double>> CopyShifts(const std::vector<PathElement>& t, size_t n) {
    std::vector<std::pair<double, double>> out;
    // Each copy takes n + 1 places, the connecting move at k and the copy from k + 1 on. The
    // lead-in, element 2 of the sample, is therefore at k + 3.
    for (size_t k = n; k + n + 1 <= t.size(); k += n + 1) {
        const PathElement& copyLead = t[k + 1 + 2];
        out.emplace_back(copyLead.start.x - t[2].start.x, copyLead.start.y - t[2].start.y);
    }
    return out;
}

TEST_F(TransformCommandTest, RectangularArraysRunSerpentineBehindJumps) {
    struct Case {
        int rows, columns;
        bool xFirst;
        std::vector<std::pair<double, double>> shifts;
    };
    // Shifts are (x, y) with 30 between columns and 20 between rows. For 2 by 3 along x, the
    // second row is visited from its far end, so (60, 0) is followed by (60, 20). Along y, the
    // second column starts at the top, which gives (30, 20) right after (0, 20).
    const std::vector<Case> cases = {
        {2, 3, true, {{30, 0}, {60, 0}, {60, 20}, {30, 20}, {0, 20}}},
        {2, 3, false, {{0, 20}, {30, 20}, {30, 0}, {60, 0}, {60, 20}}},
        {1, 3, true, {{30, 0}, {60, 0}}},
        {3, 1, false, {{0, 20}, {0, 40}}},
    };
    for (const Case& c : cases) {
        // A new engine per case, since an array extends the track and the next case would
        // otherwise start from the result.
        TrackEngine e;
        e.SetHost(&host);
        e.m_trackA.m_arrElements = SampleTrack();
        e.m_params.codeDialect = kDialectIsoG;
        const auto orig = e.m_trackA.m_arrElements;
        const size_t n = orig.size();
        ArrayParams p;
        p.rows = c.rows;
        p.columns = c.columns;
        p.rowOffset = 20;
        p.columnOffset = 30;
        p.xFirst = c.xFirst;
        ASSERT_EQ(e.ArrayTrackWith(p, context), 1);
        const auto& t = e.m_trackA.m_arrElements;
        // For five copies of the 13 elements this is 13 + 5 * 14 = 83.
        ASSERT_EQ(t.size(), n + c.shifts.size() * (n + 1));
        auto got = CopyShifts(t, n);
        ASSERT_EQ(got.size(), c.shifts.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k].first, c.shifts[k].first, 1e-12) << k;
            EXPECT_NEAR(got[k].second, c.shifts[k].second, 1e-12) << k;
            // Connecting moves are at 13, 27, 41 and so on.
            const PathElement& jump = t[n + k * (n + 1)];
            EXPECT_EQ(jump.segmentKind, kSegJump);
            EXPECT_EQ(jump.moveFlags, 1);
            EXPECT_EQ(jump.sideBits, 4);
            // From where the previous copy ends to the copy's first move.
            EXPECT_EQ(jump.start, t[n + k * (n + 1) - 1].end);
            // One place for the jump and two for the copied records lead to the copy's first move.
            EXPECT_EQ(jump.end, t[n + k * (n + 1) + 3].start);
            EXPECT_NEAR(jump.length, PointDistance(jump.start, jump.end), 1e-12);
            // The step record's attribute record rides in the jump.
            EXPECT_EQ(std::memcmp(jump.Bytes() + 56, orig[0].Bytes() + 88, 20), 0);
            // The full circle moves with its copy.
            EXPECT_NEAR(t[n + k * (n + 1) + 12].centre.x, orig[11].centre.x + c.shifts[k].first, 1e-12);
        }
        // The copies count as committed, so a later temporary track is written after them.
        EXPECT_EQ(e.m_committedCount, static_cast<int>(t.size()));
        EXPECT_FALSE(e.m_trackA.m_strText.empty());
    }
}

TEST_F(TransformCommandTest, CircularArrayCopiesAtEqualAnglesAndNoJumpsCuts) {
    ArrayParams p;
    p.circular = true;
    // The original is one of the six, which leaves five copies 60 degrees apart.
    p.count = 6;
    p.totalAngle = 360;
    p.centre = {-40, 5, 0};
    p.noJumps = true;
    const auto orig = engine.m_trackA.m_arrElements;
    const size_t n = orig.size();
    ASSERT_EQ(engine.ArrayTrackWith(p, context), 1);
    const auto& t = engine.m_trackA.m_arrElements;
    ASSERT_EQ(t.size(), n + 5 * (n + 1));
    for (int k = 0; k < 5; ++k) {
        const double a = Rad(60.0 * (k + 1));
        const Point3 s = orig[2].start;
        // The rotation about (-40, 5) is written out here instead of taken from the engine, so an
        // error in its matrix cannot hide itself.
        const double x = -40 + (s.x + 40) * std::cos(a) - (s.y - 5) * std::sin(a);
        const double y = 5 + (s.x + 40) * std::sin(a) + (s.y - 5) * std::cos(a);
        const PathElement& copyLead = t[n + static_cast<size_t>(k) * (n + 1) + 3];
        EXPECT_NEAR(copyLead.start.x, x, 1e-9);
        EXPECT_NEAR(copyLead.start.y, y, 1e-9);
        // With noJumps the connecting move counts as contour, so it is cut instead of jumped.
        EXPECT_EQ(t[n + static_cast<size_t>(k) * (n + 1)].segmentKind, kSegContour);
    }
}

// Copies of a zero move rotated about its own point, each with a dropped
// record, write no 3B line at all; the regeneration after the array must
// still be linear in the elements (it once started the program again at
// each of them, rebuilding every line entry before it).
TEST_F(TransformCommandTest, LargeArrayOfMovesThatWriteNothingRegeneratesPromptly) {
    PathElement still = ZeroElement();
    still.kind = kKindLine;
    // Start and end coincide with the array centre below, so the move keeps zero length at each
    // angle.
    still.start = still.end = {10, 10, 0};
    PathElement dropped = ZeroElement();
    dropped.kind = kKindDropped;
    // The last element is a record, so the copies also cover a track that does not end with a
    // move.
    engine.m_trackA.m_arrElements = {still, dropped};
    engine.m_params.codeDialect = kDialect3B;
    context.writer.m_nCodeType = kDialect3B;
    ArrayParams p;
    p.circular = true;
    // Gives 599999 elements, which has to stay within the cap, otherwise the array would be
    // refused and nothing measured.
    p.count = 200000;
    p.totalAngle = 360;
    p.centre = {10, 10, 0};
    p.noJumps = true;  // a jump would write its pause
    const auto began = std::chrono::steady_clock::now();
    // The measured time covers both building the copies and regenerating the text.
    ASSERT_EQ(engine.ArrayTrackWith(p, context), 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(engine.m_trackA.m_arrElements.size(), 2u + 3u * 199999u);
    EXPECT_TRUE(engine.m_trackA.m_strText.empty());
    // About a second alone; the quadratic path took hours. The bound holds
    // under the sanitizers on a loaded two-core machine.
    EXPECT_LT(seconds, 120.0);
}

TEST_F(TransformCommandTest, InvalidOrOversizedArraysLeaveTrackAndText) {
    engine.m_trackA.m_strText = "old";
    const auto before = engine.m_trackA.m_arrElements;
    auto rect = [](int r, int c, double ro, double co) {
        ArrayParams p;
        p.rows = r, p.columns = c, p.rowOffset = ro, p.columnOffset = co;
        return p;
    };
    auto circ = [](int n, double a) {
        ArrayParams p;
        p.circular = true, p.count = n, p.totalAngle = a;
        return p;
    };
    // Covers single-item arrays, zero and negative counts, zero spacing where there is more than
    // one row or column, and angles or offsets that are not finite. The last two are too large:
    // one overflows an int product, the other would need 13 + 999999 * 14 elements.
    const std::vector<ArrayParams> bad = {
        rect(1, 1, 5, 5), rect(0, 3, 5, 5), rect(3, -1, 5, 5), rect(2, 2, 0, 5), rect(2, 2, 5, 0),
        rect(2, 2, std::nan(""), 5), circ(1, 360), circ(6, 0), circ(0, 90), circ(6, INFINITY),
        rect(2000000000, 2000000000, 1, 1), rect(1000, 1000, 1, 1)};
    for (const ArrayParams& p : bad) EXPECT_EQ(engine.ArrayTrackWith(p, context), 2);
    EXPECT_EQ(engine.ArrayTrackWith(std::nullopt, context), 2);
    EXPECT_TRUE(SameBytes(before, engine.m_trackA.m_arrElements));
    EXPECT_EQ(engine.m_trackA.m_strText, "old");
    // Only the two oversized arrays produce a message; the other refusals are silent.
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0], Cp936(u8"提示") + "|" + Cp936(u8"阵列后的轨迹过大，请减少阵列数量。"));
    // Right at the cap an array is still built.
    const int64_t n = static_cast<int64_t>(before.size());
    // The largest number of copies for which n + copies * (n + 1) stays within the cap. As the
    // original fills one column, the call asks for one column more.
    const int64_t copies = (kMaxArrayElements - n) / (n + 1);
    EXPECT_EQ(engine.ArrayTrackWith(rect(1, static_cast<int>(copies + 1), 1, 1), context), 1);
    EXPECT_LE(static_cast<int64_t>(engine.m_trackA.m_arrElements.size()), kMaxArrayElements);
}

TEST_F(TransformCommandTest, IncompatiblePairIsRefusedOnceBeforeTheDialog) {
    MakePair();  // faces of different length
    const auto a = engine.m_trackA.m_arrElements;
    // A valid answer is ready, so if the dialog were opened the counter below would show it.
    host.arrayAnswer = ArrayParams{};
    const double centre[3] = {1, 2, 0};
    EXPECT_EQ(engine.ArrayTrack(1, centre, context), 2);
    EXPECT_EQ(host.arrayDialogs, 0);
    // One message, not two: ArrayTrack returns before ArrayTrackWith would repeat the check.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              Cp936(u8"提示") + "|" + Cp936(u8"异型切割顶面和底面程序的轨迹不符合，请检查修正。"));
    EXPECT_TRUE(SameBytes(a, engine.m_trackA.m_arrElements));

    // A compatible pair is arrayed face by face; the dialog starts from the pick.
    engine.m_trackB.m_arrElements = SampleTrack(0, 0.1f);
    // These two values are what the dialog should be offered after a pick.
    engine.m_rotateAngle = 180;
    engine.m_arrayCount = 3;
    ArrayParams p;
    p.circular = true, p.count = 3, p.totalAngle = 180, p.centre = {1, 2, 0};
    host.arrayAnswer = p;
    EXPECT_EQ(engine.ArrayTrack(1, centre, context), 1);
    EXPECT_EQ(host.arrayInitial.count, 3);
    EXPECT_EQ(host.arrayInitial.centre, (Point3{1, 2, 0}));
    EXPECT_EQ(engine.m_trackA.m_arrElements.size(), engine.m_trackB.m_arrElements.size());
    // Three instances of the face and the two moves that connect them: 13 * 3 + 2 = 41.
    EXPECT_EQ(engine.m_trackA.m_arrElements.size(), a.size() * 3 + 2);
    EXPECT_FALSE(engine.m_trackB.m_strText.empty());
    EXPECT_EQ(engine.m_params.cutMode, 2);
}

}  // namespace
}  // namespace sparvik
