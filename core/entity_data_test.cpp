/*
 * Checks how a CEntityData set gathers extents, copies its settings, ends its worker and passes
 * through the archive. Line and Arc build single path elements, and FixtureSet builds one complete
 * set whose stored form lies in entity_set.bin. Writing that set must give exactly those bytes and
 * reading them must give the set back, so the fixture, FixtureSet and the serialiser have to
 * change together. Other archive tests patch, shorten or damage the same data and look at what the
 * reader then accepts.
 */
#include "core/entity_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>
#include <numbers>

#include "core/archive.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

// The length stays as ZeroElement gives it; a caller that needs it, such as FixtureSet, sets it
// afterwards.
PathElement Line(Point3 a, Point3 b) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = a;
    e.end = b;
    e.sourceId = -1;
    return e;
}

// Takes degrees and stores radians; a positive sweep runs counter-clockwise. The end points are
// computed from the angles, so the record agrees with itself: about the origin, radius 10, start
// 10 and sweep -20 give a start near (9.848, 1.736) and an end near (9.848, -1.736).
PathElement Arc(Point3 c, double r, double startDeg, double sweepDeg) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = c;
    e.radius = r;
    e.startAngle = startDeg * kDeg;
    e.sweep = sweepDeg * kDeg;
    const double t = e.startAngle + e.sweep;
    e.start = {c.x + r * std::cos(e.startAngle), c.y + r * std::sin(e.startAngle), 0};
    e.end = {c.x + r * std::cos(t), c.y + r * std::sin(t), 0};
    return e;
}

// A file that cannot be opened gives an empty vector, not an error of its own.
std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream in(std::string(SPARVIK_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EntityBounds, EmptySetKeepsSentinels) {
    CEntityData d;
    // Reset extents are inverted, maxima at -kBoundsHuge and minima at +kBoundsHuge, so that the
    // first real coordinate replaces both.
    d.ResetBounds();
    EXPECT_EQ(d.m_dMaxX, -kBoundsHuge);
    EXPECT_EQ(d.m_dMinY, kBoundsHuge);
    // Kind 0 and the non-motion kinds add nothing.
    for (uint8_t kind : {0, 6, 7, 8}) {
        // The coordinates are real and just the kind is overwritten, so a kind that did count
        // would move the extents to 1 and 2.
        PathElement e = Line({1, 1, 0}, {2, 2, 0});
        e.kind = kind;
        d.ExtendBounds(e);
    }
    EXPECT_EQ(d.m_dMaxX, -kBoundsHuge);
    EXPECT_EQ(d.m_dMinX, kBoundsHuge);
}

TEST(EntityBounds, ArcsCrossOnlyTheAxesInTheirSweep) {
    struct Case {
        double startDeg, sweepDeg;
        double maxX, minX, maxY, minY;
    };
    const double r = 10;
    const double c80 = r * std::cos(80 * kDeg), s80 = r * std::sin(80 * kDeg);
    const double c10 = r * std::cos(10 * kDeg), s10 = r * std::sin(10 * kDeg);
    // Each row is worked out from the end points plus the axis directions inside the sweep. For 80
    // by 20 the end points give x = 1.736 and -1.736 and y = 9.848; 90 degrees lies inside and
    // lifts the top to 10, while 0, 180 and 270 lie outside and add nothing.
    const Case cases[] = {
        // 80..100 degrees counter-clockwise: only the top.
        {80, 20, c80, -c80, r, s80},
        // 10 degrees clockwise by 20: from 350 to 370, crosses 0.
        {10, -20, r, c10, s10, -s10},
        // A whole turn: all four sides from the circle.
        {0, 360, r, -r, r, -r},
        // Starting exactly on 90 degrees does not count the top (the start supplies it).
        {90, 90, 0, -r, r, 0},
    };
    for (const Case& c : cases) {
        CEntityData d;
        // There is no ResetBounds call here: the case relies on a new set starting with extents
        // that the first element replaces.
        d.ExtendBounds(Arc({0, 0, 0}, r, c.startDeg, c.sweepDeg));
        // Near rather than equal, because the cosine of 90 degrees in floating point is a tiny
        // number and not exactly 0.
        EXPECT_NEAR(d.m_dMaxX, c.maxX, 1e-9) << c.startDeg << " " << c.sweepDeg;
        EXPECT_NEAR(d.m_dMinX, c.minX, 1e-9) << c.startDeg << " " << c.sweepDeg;
        EXPECT_NEAR(d.m_dMaxY, c.maxY, 1e-9) << c.startDeg << " " << c.sweepDeg;
        EXPECT_NEAR(d.m_dMinY, c.minY, 1e-9) << c.startDeg << " " << c.sweepDeg;
    }
}

TEST(EntityBounds, CircleAndLine) {
    CEntityData d;
    PathElement c = ZeroElement();
    c.kind = kKindCircle;
    c.centre = {5, 5, 0};
    c.radius = 2;
    // The circle spans 3 to 7 in x and y. The line then lowers the smallest x to -1 and raises the
    // largest y to 8, while 7 and 3 remain from the circle, so both elements leave their mark on
    // the result.
    d.ExtendBounds(c);
    d.ExtendBounds(Line({-1, 4, 9}, {4, 8, -9}));
    EXPECT_EQ(d.m_dMaxX, 7);
    EXPECT_EQ(d.m_dMinX, -1);
    EXPECT_EQ(d.m_dMaxY, 8);
    EXPECT_EQ(d.m_dMinY, 3);
    EXPECT_EQ(d.m_dMaxZ, 0);  // z is not touched
}

TEST(EntitySet, CopyDisplaySettingsTakesOnlyItsFields) {
    CEntityData a, b;
    a.m_strFileName = "a.3B";
    a.m_nCodeKind = 2;
    a.m_bUnitMM = 1;
    a.m_dMaxX = 9;
    a.m_arrElements.push_back(Line({0, 0, 0}, {1, 0, 0}));
    a.m_strText = "text";
    // Differs from the 1.0 expected in b below, so a scale copied by mistake would show.
    a.m_dScale = 3;
    b.CopyDisplaySettings(a);
    EXPECT_EQ(b.m_strFileName, "a.3B");
    EXPECT_EQ(b.m_nCodeKind, 2);
    EXPECT_EQ(b.m_bUnitMM, 1);
    EXPECT_EQ(b.m_dMaxX, 9);
    EXPECT_TRUE(b.m_arrElements.empty());
    EXPECT_TRUE(b.m_strText.empty());
    EXPECT_EQ(b.m_dScale, 1.0);
    // Copying a set onto itself must hand back the same object and keep its strings.
    EXPECT_EQ(&a.CopyDisplaySettings(a), &a);
    EXPECT_EQ(a.m_strFileName, "a.3B");
}

TEST(EntitySet, ReverseFindChar) {
    // A third argument of -1 searches from the last character; another value is the index where
    // the backward search starts. In "a:b:c" the colons stand at 1 and 3, so a start at 2 finds 1
    // and a start at 0 finds nothing.
    EXPECT_EQ(ReverseFindChar("", 'x', -1), -1);
    EXPECT_EQ(ReverseFindChar("a:b:c", ':', -1), 3);
    EXPECT_EQ(ReverseFindChar("a:b:c", ':', 2), 1);
    EXPECT_EQ(ReverseFindChar("a:b:c", ':', 0), -1);
}

TEST(EntitySet, ResetWaitsForItsWorker) {
    CEntityData d;
    d.m_arrElements.push_back(Line({0, 0, 0}, {1, 0, 0}));
    std::atomic<bool> started{false}, finished{false};
    // The worker holds references to the two flags, which are destroyed before d at the end of the
    // test, so it must have ended by the time Reset returns.
    d.StartWorker([&](std::stop_token st) {
        started = true;
        while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The pause after the stop request separates waiting from merely asking: a Reset that did
        // not join the worker would return while finished is still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(d.WorkerRunning());
    d.m_strFileName = "kept";
    d.Reset();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(d.WorkerRunning());
    EXPECT_TRUE(d.m_arrElements.empty());
    EXPECT_EQ(d.m_strFileName, "kept");
}

// The fixture was written by hand, field by field, from the stored form.
CEntityData FixtureSet() {
    // Each stored value here has its counterpart in entity_set.bin; changing one without the other
    // breaks the byte comparison.
    CEntityData d;
    // In code page 936 this name takes 8 bytes, two for each Chinese character and one for each of
    // the other four; the offset in ModeByteTable counts on that.
    d.m_strFileName = Cp936(u8"零件1.3B");
    d.m_nFileTag = 7;
    d.m_dMaxX = 10, d.m_dMaxY = 20, d.m_dMaxZ = 0, d.m_dMinX = -1, d.m_dMinY = -2, d.m_dMinZ = 0;
    d.m_nFirstX = 0, d.m_nFirstY = 1, d.m_nFirstZ = -1, d.m_nCodeKind = 0, d.m_nViewPlane = 0;
    d.m_bHasFeed = 1, d.m_bAbsRapid = 0;
    d.m_bUnitMM = 1;
    d.m_nSourceKind = 0;
    d.m_nHeaderValue2 = 2, d.m_nHeaderValue3 = 3;
    // Deliberately not the sum of the element lengths, 10 + 15.708: ReadsTheFixtureBack can thus
    // tell that the area comes from the stored length.
    d.m_dTotalLength = 25.5, d.m_dLength2 = 20.0;
    d.m_nHeaderValue4 = 4;
    d.m_fThickness = 30.0f;
    d.m_nProfileSign = 1;
    d.m_dHeaderValue2 = 0.25, d.m_dHeaderValue3 = 0.5;
    d.m_nTrackCodeType = 2, d.m_nTrackMode = 1;
    d.m_nJumpCount = 1, d.m_nElementCount = 2;
    d.m_strTaskFileName = "task.3B";
    d.m_bModeA = 0, d.m_bModeB = 1;
    d.m_nHeaderFlag1 = 5, d.m_nHeaderFlag2 = 6, d.m_nHeaderFlag3 = 7;
    d.m_nHeaderValue5 = 9;
    PathElement l = Line({0, 0, 0}, {10, 0, 0});
    l.length = 10;
    l.sideBits = 1;
    l.colour = 7;  // not stored
    // A half circle about (10, 5): the start angle of 270 degrees gives (10, 0), and 180 degrees
    // counter-clockwise lead to (10, 10). It begins where the line ends.
    PathElement a = ZeroElement();
    a.kind = kKindArc;
    a.start = {10, 0, 0};
    a.end = {10, 10, 0};
    a.radius = 5;
    a.centre = {10, 5, 0};
    a.startAngle = 1.5 * kPi;
    a.sweep = kPi;
    a.length = 5 * kPi;
    a.moveFlags = 1;
    a.sourceId = 3;
    a.sideBits = 6;
    a.segmentKind = 2;
    d.m_arrElements = {l, a};
    d.m_arrLines = {"N   1: B10000B0B10000GX L1", "DD"};
    d.m_strText = "N   1: B10000B0B10000GX L1\r\nDD\r\n";
    return d;
}

TEST(EntityArchive, WritesTheStoredFormByteForByte) {
    ArchiveWriter w;
    FixtureSet().SerializeData(w);
    EXPECT_EQ(w.Data(), ReadFixture("entity_set.bin"));
}

TEST(EntityArchive, ReadsTheFixtureBack) {
    const std::vector<uint8_t> bytes = ReadFixture("entity_set.bin");
    ArchiveReader r(bytes);
    CEntityData d;
    // A stale value that reading must replace: thickness 30 times the stored lengths 25.5 and 20
    // gives 765 and 600.
    d.m_dArea = 123;  // recomputed from the stored values
    d.SerializeData(r);
    EXPECT_TRUE(r.AtEnd());
    const CEntityData want = FixtureSet();
    EXPECT_EQ(d.m_strFileName, want.m_strFileName);
    EXPECT_EQ(d.m_nHeaderValue5, 9);
    EXPECT_EQ(d.m_bModeA, 0);
    EXPECT_EQ(d.m_bModeB, 1);
    EXPECT_EQ(d.m_nStoredCount, 2);
    EXPECT_DOUBLE_EQ(d.m_dArea, 30.0 * 25.5);
    EXPECT_DOUBLE_EQ(d.m_dArea2, 30.0 * 20.0);
    ASSERT_EQ(d.m_arrElements.size(), 2u);
    PathElement l = want.m_arrElements[0];
    l.colour = 0;
    // Compares whole records, padding included, so a field or gap that the reader leaves unset
    // fails here even if no single field is checked.
    EXPECT_EQ(std::memcmp(&d.m_arrElements[0], &l, sizeof l), 0);
    EXPECT_EQ(std::memcmp(&d.m_arrElements[1], &want.m_arrElements[1], sizeof l), 0);
    EXPECT_EQ(d.m_arrLines, want.m_arrLines);
    EXPECT_EQ(d.m_strText, want.m_strText);
}

TEST(EntityArchive, ModeByteTable) {
    // Values 0 to 3 act as two bits, the first for m_bModeA and the second for m_bModeB. 4 reads
    // like 2 and 5 like 3; 6 and 255 clear both flags.
    const std::pair<uint8_t, std::pair<int, int>> table[] = {
        {0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {3, {1, 1}}, {4, {0, 1}}, {5, {1, 1}}, {6, {0, 0}}, {255, {0, 0}},
    };
    std::vector<uint8_t> bytes = ReadFixture("entity_set.bin");
    // The mode byte follows the task file name, 'task.3B' with its prefix.
    const size_t at = 1 + 8 + 4 + 48 + 28 + 1 + 4 + 8 + 16 + 4 + 4 + 4 + 16 + 2 + 8 + 8;
    // Stops the test if the layout has shifted, before the loop overwrites some other byte.
    ASSERT_EQ(bytes[at], 2);
    for (const auto& [stored, flags] : table) {
        bytes[at] = stored;
        ArchiveReader r(bytes);
        CEntityData d;
        d.SerializeData(r);
        EXPECT_EQ(d.m_bModeA, flags.first) << int(stored);
        EXPECT_EQ(d.m_bModeB, flags.second) << int(stored);
    }
}

TEST(EntityArchive, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> bytes = ReadFixture("entity_set.bin");
    // The full length is left out, since it must succeed. Each shorter prefix has to end in
    // ArchiveError, also when the cut falls inside a number or a string.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ArchiveReader r(std::span(bytes.data(), n));
        CEntityData d;
        EXPECT_THROW(d.SerializeData(r), ArchiveError) << n;
    }
}

TEST(EntityArchive, EmptySetRoundTrips) {
    CEntityData empty;
    ArchiveWriter w;
    empty.SerializeData(w);
    ArchiveReader r(w.Data());
    CEntityData d;
    d.m_arrElements.push_back(Line({0, 0, 0}, {1, 1, 0}));  // reading appends
    d.SerializeData(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(d.m_arrElements.size(), 1u);
    EXPECT_EQ(d.m_nStoredCount, 0);
    EXPECT_TRUE(d.m_strText.empty());
}

// Values no reader makes, as a damaged or crafted configuration holds them:
// refused at load, so drawing and cutting never see them.
TEST(EntityArchive, RefusesNonFiniteAndExtremeElements) {
    // Being constexpr, these can be used in the lambdas below without a capture.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, std::function<void(CEntityData&)>> cases[] = {
        {"NaN radius", [](CEntityData& d) { d.m_arrElements[1].radius = kNaN; }},
        {"NaN sweep", [](CEntityData& d) { d.m_arrElements[1].sweep = kNaN; }},
        {"NaN third coordinate", [](CEntityData& d) { d.m_arrElements[1].centre.z = kNaN; }},
        {"infinite end", [](CEntityData& d) { d.m_arrElements[0].end.x = -kInf; }},
        {"radius near the largest double", [](CEntityData& d) { d.m_arrElements[1].radius = 1.7e308; }},
        {"start beyond the limit", [](CEntityData& d) { d.m_arrElements[0].start.y = 2 * kElementLimit; }},
        {"huge length", [](CEntityData& d) { d.m_arrElements[1].length = 1e121; }},
        {"sweep of 1e151", [](CEntityData& d) { d.m_arrElements[1].sweep = 1e151; }},
        {"NaN extent", [](CEntityData& d) { d.m_dMaxX = kNaN; }},
        {"infinite extent", [](CEntityData& d) { d.m_dMinY = -kInf; }},
    };
    for (const auto& [name, damage] : cases) {
        CEntityData bad = FixtureSet();
        damage(bad);
        ArchiveWriter w;
        // Writing stands outside EXPECT_THROW: the writer is expected to store the damaged value
        // as it is, and the refusal has to come from the reader. One value is changed per case, so
        // a failure names its cause.
        bad.SerializeData(w);
        ArchiveReader r(w.Data());
        CEntityData d;
        EXPECT_THROW(d.SerializeData(r), ArchiveError) << name;
    }
    // The limit itself, never-set extents and a non-motion record whose
    // overlay bytes read as NaN are sound.
    CEntityData edge = FixtureSet();
    // The limit is inclusive: kElementLimit itself loads, while twice that value is refused above.
    edge.m_arrElements[0].end.x = kElementLimit;
    edge.m_dMaxX = -kBoundsHuge;
    edge.m_dMinX = kBoundsHuge;
    PathElement param = ZeroElement();
    param.kind = kKindParameters;
    param.radius = kNaN;
    edge.m_arrElements.push_back(param);
    ArchiveWriter w;
    edge.SerializeData(w);
    ArchiveReader r(w.Data());
    CEntityData d;
    EXPECT_NO_THROW(d.SerializeData(r));
    // The two fixture elements and the parameter record.
    EXPECT_EQ(d.m_arrElements.size(), 3u);
}

}  // namespace
}  // namespace sparvik
