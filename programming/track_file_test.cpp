#include "programming/track_file.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/archive.h"
#include "core/entity_data.h"

namespace sparvik {
namespace {

PathElement Line(double sx, double sy, double ex, double ey, uint8_t bits = 0, int32_t src = -1, uint8_t seg = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {sx, sy, 0};
    e.end = {ex, ey, 0};
    e.length = std::hypot(ex - sx, ey - sy);
    e.moveFlags = bits;
    e.sourceId = src;
    e.segmentKind = seg;
    e.sideBits = 3;
    return e;
}

PathElement Arc(double cx, double cy, double r, uint8_t kind = kKindArc, uint8_t bits = 0, int32_t src = -1) {
    PathElement e = ZeroElement();
    e.kind = kind;
    e.centre = {cx, cy, 0};
    e.radius = r;
    e.startAngle = 0.25;
    e.sweep = kind == kKindCircle ? 2 * M_PI : -1.5;
    e.start = {cx + r, cy, 0};
    e.end = {cx + r * std::cos(-1.25), cy + r * std::sin(-1.25), 0};
    e.length = r * std::fabs(e.sweep);
    e.moveFlags = bits;
    e.sourceId = src;
    e.sideBits = 1;
    e.segmentKind = 0;
    return e;
}

// A lead line that carries its track attribute bytes, not doubles.
PathElement LeadLine(double sx, double sy, double ex, double ey) {
    PathElement e = Line(sx, sy, ex, ey, 1, -1, kSegLeadIn);
    for (size_t i = 0; i < 32; ++i) e.Bytes()[56 + i] = static_cast<uint8_t>(0xf0 + i);  // includes NaN images
    return e;
}

PathElement Other(uint8_t kind) {
    PathElement e = ZeroElement();
    e.kind = kind;
    double values[11];
    for (int i = 0; i < 11; ++i) values[i] = 0.5 * i;
    e.start = {values[0], values[1], 0};
    e.end = {values[2], values[3], 0};
    e.radius = values[4];
    e.centre = {values[5], values[6], values[7]};
    e.startAngle = values[8];
    e.sweep = values[9];
    e.length = values[10];
    e.arcPlane = 2;
    e.sourceId = -1;
    e.segmentKind = 3;
    return e;
}

void FillHeader(CEntityData& a) {
    a.SetCornerRadius(0.25f);
    a.SetOffset(0.095f);
    a.m_dTotalLength = 321.5;
    a.m_dLength2 = 300.25;
    a.SetWireDiameter(0.18f);
    a.m_fThickness = 35.5f;
    a.SetTaper(-1.0f);
    a.m_dHeaderValue2 = 1.0e-7;
    a.m_dHeaderValue3 = -42.0;
    a.SetCodeDialect(3);
    a.SetCutMode(2);
    a.SetJumpCount(4);
    a.SetMultiCut(1);
    a.SetTaperTwoProfiles(1);
    a.m_nHeaderFlag1 = 1;
    a.m_nHeaderFlag2 = 0xab;
    a.m_nHeaderFlag3 = 0xcd;
}

struct Job {
    CEntityData a, b, drawing;
    Job() {
        FillHeader(a);
        drawing.m_arrElements = {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Arc(5, 5, 2, kKindCircle), Arc(0, 0, 3),
                                 Line(1, 1, 2, 2)};
        drawing.m_arrElements[1].colour = 9;
        drawing.m_arrElements[4].segmentKind = kSegDeleted;
        a.m_arrElements = {LeadLine(-5, 0, 0, 0), Line(0, 0, 10, 0, 5, 0), Other(kKindParameters),
                           Arc(5, 5, 2, kKindArc, 5, 2), Line(10, 0, 10, 10, 5, 1), Other(kKindTaper)};
        b.m_arrElements = {Line(0, 0, 9, 0, 5, 3), Line(9, 0, 9, 9, 5, 1), Arc(0, 0, 3, kKindArc, 0, -2)};
    }
};

void ExpectHeaderEqual(const CEntityData& got, const CEntityData& want) {
    EXPECT_EQ(got.m_nHeaderValue2, want.m_nHeaderValue2);
    EXPECT_EQ(got.m_nHeaderValue3, want.m_nHeaderValue3);
    EXPECT_EQ(got.m_dTotalLength, want.m_dTotalLength);
    EXPECT_EQ(got.m_dLength2, want.m_dLength2);
    EXPECT_EQ(got.m_nHeaderValue4, want.m_nHeaderValue4);
    EXPECT_EQ(got.m_fThickness, want.m_fThickness);
    EXPECT_EQ(got.m_nProfileSign, want.m_nProfileSign);
    EXPECT_EQ(got.m_dHeaderValue2, want.m_dHeaderValue2);
    EXPECT_EQ(got.m_dHeaderValue3, want.m_dHeaderValue3);
    EXPECT_EQ(got.m_nTrackCodeType, want.m_nTrackCodeType);
    EXPECT_EQ(got.m_nTrackMode, want.m_nTrackMode);
    EXPECT_EQ(got.m_nJumpCount, want.m_nJumpCount);
    EXPECT_EQ(got.m_bModeA, want.m_bModeA);
    EXPECT_EQ(got.m_bModeB, want.m_bModeB);
    EXPECT_EQ(got.m_nHeaderFlag1, want.m_nHeaderFlag1);
    EXPECT_EQ(got.m_nHeaderFlag2, want.m_nHeaderFlag2);
    EXPECT_EQ(got.m_nHeaderFlag3, want.m_nHeaderFlag3);
}

void ExpectStoredEqual(const std::vector<PathElement>& got, const std::vector<PathElement>& want, bool drawing) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const PathElement g = drawing ? StoredDrawingFields(got[i]) : StoredTrackFields(got[i]);
        const PathElement w = drawing ? StoredDrawingFields(want[i]) : StoredTrackFields(want[i]);
        EXPECT_EQ(std::memcmp(&g, &w, sizeof g), 0) << (drawing ? "drawing " : "track ") << i;
        // Fields a record does not store read as zero.
        EXPECT_EQ(std::memcmp(&g, &got[i], sizeof g), 0) << "unstored field not zero at " << i;
    }
}

TEST(TrackFile, RoundTripWithTheWholeDrawing) {
    Job job;
    const std::vector<uint8_t> bytes = EncodeTrackFile(job.a, job.b, job.drawing, true);
    // Lead line 48 + 32 attribute bytes, lines 48, arcs and circles 88, other kinds 97.
    const size_t records = (80 + 48 + 97 + 88 + 48 + 97) + (48 + 48 + 88) + (48 + 48 + 88 + 88 + 48);
    EXPECT_EQ(bytes.size(), 8 + 70 + records + 4 + 4);

    TrackFileContent c;
    ASSERT_EQ(DecodeTrackFile(bytes, c), TrackFileStatus::Ok);
    EXPECT_EQ(c.version, 108u);
    ExpectHeaderEqual(c.header, job.a);
    EXPECT_EQ(c.header.m_nHeaderValue5, 5);  // the drawing's element count
    EXPECT_EQ(c.header.m_nElementCount, 6);
    EXPECT_DOUBLE_EQ(c.header.m_dArea, 35.5 * 321.5);
    EXPECT_DOUBLE_EQ(c.header.m_dArea2, 35.5 * 300.25);
    ExpectStoredEqual(c.trackA, job.a.m_arrElements, false);
    ExpectStoredEqual(c.trackB, job.b.m_arrElements, false);
    ExpectStoredEqual(c.drawing, job.drawing.m_arrElements, true);
}

TEST(TrackFile, CompactDrawingListWritesSharedReferencesOnceInOrderOfFirstUse) {
    Job job;
    const std::vector<uint8_t> bytes = EncodeTrackFile(job.a, job.b, job.drawing, false);
    TrackFileContent c;
    ASSERT_EQ(DecodeTrackFile(bytes, c), TrackFileStatus::Ok);
    // Track A refers to drawing 0, 2 and 1; track B to 3 (new) and 1 (shared).
    ASSERT_EQ(c.drawing.size(), 4u);
    const auto& all = job.drawing.m_arrElements;
    ExpectStoredEqual(c.drawing, {all[0], all[2], all[1], all[3]}, true);
    EXPECT_EQ(c.header.m_nHeaderValue5, 3);  // what track A's references produced
    EXPECT_EQ(c.trackA[1].sourceId, 0);
    EXPECT_EQ(c.trackA[3].sourceId, 1);
    EXPECT_EQ(c.trackA[4].sourceId, 2);
    EXPECT_EQ(c.trackB[0].sourceId, 3);
    EXPECT_EQ(c.trackB[1].sourceId, 2);
    EXPECT_EQ(c.trackB[2].sourceId, -2);  // not a drawing reference: kept
    // Full circles are not rewritten: the list counts kinds below 3 only.
    job.b.m_arrElements[2] = Arc(5, 5, 2, kKindCircle, 5, 4);
    ASSERT_EQ(DecodeTrackFile(EncodeTrackFile(job.a, job.b, job.drawing, false), c), TrackFileStatus::Ok);
    EXPECT_EQ(c.drawing.size(), 4u);
    EXPECT_EQ(c.trackB[2].sourceId, -1);  // id 4 does not name an element of the list
    // The view's sets are not touched by the writer.
    EXPECT_EQ(job.a.m_arrElements[3].sourceId, 2);

    // Tracks without references write an empty list.
    Job none;
    for (auto* t : {&none.a, &none.b})
        for (PathElement& e : t->m_arrElements) e.moveFlags = e.moveFlags == 5 ? 0 : e.moveFlags;
    TrackFileContent empty;
    ASSERT_EQ(DecodeTrackFile(EncodeTrackFile(none.a, none.b, none.drawing, false), empty), TrackFileStatus::Ok);
    EXPECT_TRUE(empty.drawing.empty());
    EXPECT_EQ(empty.header.m_nHeaderValue5, 0);
}

TEST(TrackFile, ModeByteReading) {
    const struct {
        uint8_t byte, multiCut, twoProfiles;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0, 1}, {5, 1, 1}, {6, 0, 0}, {255, 0, 0}};
    Job job;
    std::vector<uint8_t> bytes = EncodeTrackFile(job.a, job.b, job.drawing, true);
    for (const auto& k : cases) {
        bytes[8 + 58] = k.byte;
        TrackFileContent c;
        ASSERT_EQ(DecodeTrackFile(bytes, c), TrackFileStatus::Ok);
        EXPECT_EQ(c.header.m_bModeA, k.multiCut) << int(k.byte);
        EXPECT_EQ(c.header.m_bModeB != 0, k.twoProfiles != 0) << int(k.byte);
    }
}

std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(SPARVIK_TEST_DATA) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixtures come from tests/data/make_track_files.py, an encoder written
// from the layout tables alone.
TEST(TrackFile, OlderVersionsLoadWithTheirConversions) {
    struct Want {
        const char* file;
        uint32_t version;
        std::vector<std::pair<uint8_t, uint8_t>> trackA;  // kind, segment kind
        std::vector<std::pair<uint8_t, uint8_t>> trackB;
        std::vector<uint8_t> drawingSegments, drawingColours;
        uint8_t multiCut, twoProfiles;
    };
    const Want wants[] = {
        // Version 100: the first and last lead lines and the short one go, the
        // inner one becomes a jump; the pause marks the arc before it.
        {"track_v100.qtk", 100, {{1, 0}, {1, 2}, {2, 5}}, {{1, 4}, {5, 0}}, {0, 0, 0}, {0, 0, 0}, 0, 0},
        // 101/102: inner lead lines become contour lines, the first and last
        // become the rapid moves; track B keeps its segment kinds.
        {"track_v102.qtk", 102, {{1, 7}, {1, 5}, {1, 0}, {2, 0}, {1, 8}}, {{1, 4}, {1, 7}}, {0, 0, 0}, {0, 0, 0}, 0, 1},
        // 104: lead lines as read; a pause after a lead-out gives 10; no
        // segment kind or colour in the drawing yet.
        {"track_v104.qtk", 104, {{1, 7}, {1, 1}, {6, 0}, {1, 10}}, {}, {0, 0, 0}, {0, 0, 0}, 1, 1},
        // 107: attribute bytes on every non-contour line; drawing segment
        // kinds but no colours.
        {"track_v107.qtk", 107, {{1, 7}, {1, 0}, {1, 4}, {3, 0}}, {{1, 9}}, {255, 0, 0}, {0, 0, 0}, 1, 1},
        {"track_v108.qtk", 108, {{1, 7}, {1, 0}, {2, 0}}, {{1, 0}}, {255, 0, 0}, {3, 5, 7}, 1, 0},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.file);
        const std::vector<uint8_t> bytes = Fixture(w.file);
        ASSERT_FALSE(bytes.empty());
        TrackFileContent c;
        ASSERT_EQ(DecodeTrackFile(bytes, c), TrackFileStatus::Ok);
        EXPECT_EQ(c.version, w.version);
        EXPECT_EQ(c.header.m_nTrackFileVersion, static_cast<int32_t>(w.version));
        EXPECT_FLOAT_EQ(c.header.CornerRadius(), 0.5f);
        EXPECT_FLOAT_EQ(c.header.Offset(), 0.125f);
        EXPECT_FLOAT_EQ(c.header.WireDiameter(), 0.18f);
        EXPECT_EQ(c.header.m_fThickness, 40.0f);
        EXPECT_EQ(c.header.m_dTotalLength, 123.25);
        EXPECT_EQ(c.header.m_dHeaderValue3, 8.5);
        EXPECT_EQ(c.header.m_nHeaderFlag2, 0x34);
        EXPECT_EQ(c.header.m_bModeA, w.multiCut);
        EXPECT_EQ(c.header.m_bModeB != 0, w.twoProfiles != 0);
        auto kinds = [](const std::vector<PathElement>& t) {
            std::vector<std::pair<uint8_t, uint8_t>> out;
            for (const PathElement& e : t) out.emplace_back(e.kind, e.segmentKind);
            return out;
        };
        EXPECT_EQ(kinds(c.trackA), w.trackA);
        EXPECT_EQ(kinds(c.trackB), w.trackB);
        ASSERT_EQ(c.drawing.size(), w.drawingSegments.size());
        for (size_t i = 0; i < c.drawing.size(); ++i) {
            EXPECT_EQ(c.drawing[i].segmentKind, w.drawingSegments[i]) << i;
            EXPECT_EQ(c.drawing[i].colour, w.drawingColours[i]) << i;
        }
        EXPECT_EQ(c.drawing[2].radius, 2.0);

        // The preview reads track A of the same bytes alike.
        CEntityData preview;
        ASSERT_TRUE(preview.ReadQtkPreview(bytes, w.file));
        EXPECT_EQ(kinds(preview.m_arrElements), w.trackA);
    }
}

TEST(TrackFile, PreviewReadsADrawingOnlyFileRecordByRecord) {
    // Saved with the whole drawing and no tracks: the preview's short form.
    // Its records carry the colour byte; reading them without it would
    // shift every record after the first.
    Job job;
    job.a.m_arrElements.clear();
    job.b.m_arrElements.clear();
    job.a.SetCutMode(0);
    job.a.SetTaperTwoProfiles(0);
    const std::vector<uint8_t> bytes = EncodeTrackFile(job.a, job.b, job.drawing, true);
    CEntityData preview;
    ASSERT_TRUE(preview.ReadQtkPreview(bytes, "drawing.qtk"));
    // The preview carries unstored fields over from the record before, so
    // only the stored ones are compared.
    ASSERT_EQ(preview.m_arrElements.size(), job.drawing.m_arrElements.size());
    for (size_t i = 0; i < preview.m_arrElements.size(); ++i) {
        const PathElement g = StoredDrawingFields(preview.m_arrElements[i]);
        const PathElement w = StoredDrawingFields(job.drawing.m_arrElements[i]);
        EXPECT_EQ(std::memcmp(&g, &w, sizeof g), 0) << i;
    }
}

TEST(TrackFile, OlderVersionDetails) {
    TrackFileContent c;
    ASSERT_EQ(DecodeTrackFile(Fixture("track_v102.qtk"), c), TrackFileStatus::Ok);
    EXPECT_EQ(c.trackA[3].sourceId, -1);  // id 9 with three drawing elements
    ASSERT_EQ(DecodeTrackFile(Fixture("track_v107.qtk"), c), TrackFileStatus::Ok);
    // The lead line's 32 attribute bytes arrive as written.
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(c.trackA[0].Bytes()[56 + i], 0xa0 + i) << i;
    EXPECT_EQ(c.trackA[1].radius, 0.0);  // a contour line has none
    EXPECT_FLOAT_EQ(c.header.Taper(), 1.0f);
    EXPECT_EQ(c.header.CutMode(), 2);
    ASSERT_EQ(DecodeTrackFile(Fixture("track_v104.qtk"), c), TrackFileStatus::Ok);
    EXPECT_EQ(c.trackA[2].centre.x, 1.0);  // a process record keeps its values
}

// A header written by hand around a body, to damage one value at a time.
std::vector<uint8_t> Damaged(const std::function<void(std::vector<uint8_t>&)>& damage) {
    Job job;
    std::vector<uint8_t> bytes = EncodeTrackFile(job.a, job.b, job.drawing, true);
    damage(bytes);
    return bytes;
}

void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void PutF64(std::vector<uint8_t>& b, size_t at, double v) { std::memcpy(b.data() + at, &v, 8); }

TEST(TrackFile, DamagedFilesAreRefusedWhole) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Offsets: header at 8; n at 74; track A's first record (the lead line) at 78;
    // its second (a line) at 158.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        TrackFileStatus status;
    } cases[] = {
        {"another magic", [](auto& b) { b[0] ^= 1; }, TrackFileStatus::NotATrackFile},
        {"version 109", [](auto& b) { PutI32(b, 4, 109); }, TrackFileStatus::NewerVersion},
        {"negative count", [](auto& b) { PutI32(b, 74, -1); }, TrackFileStatus::Damaged},
        {"huge count", [](auto& b) { PutI32(b, 74, 0x7fffffff); }, TrackFileStatus::Damaged},
        {"count past the end", [](auto& b) { PutI32(b, 74, 1000); }, TrackFileStatus::Damaged},
        {"NaN total length", [nan](auto& b) { PutF64(b, 16, nan); }, TrackFileStatus::Damaged},
        {"infinite spare value", [](auto& b) { PutF64(b, 36, HUGE_VAL); }, TrackFileStatus::Damaged},
        {"NaN coordinate", [nan](auto& b) { PutF64(b, 158 + 1, nan); }, TrackFileStatus::Damaged},
        {"coordinate beyond 1e9 mm", [](auto& b) { PutF64(b, 158 + 9, 2e9); }, TrackFileStatus::Damaged},
        {"truncated body", [](auto& b) { b.resize(b.size() - 1); }, TrackFileStatus::Damaged},
    };
    for (const auto& k : cases) {
        TrackFileContent c;
        c.version = 7;
        EXPECT_EQ(DecodeTrackFile(Damaged(k.damage), c), k.status) << k.what;
        EXPECT_EQ(c.version, 7u) << k.what << ": the output must stay untouched";
    }
    // Every prefix of a good file fails cleanly.
    const std::vector<uint8_t> good = Damaged([](auto&) {});
    for (size_t len = 0; len < good.size(); ++len) {
        TrackFileContent c;
        EXPECT_NE(DecodeTrackFile(std::span(good.data(), len), c), TrackFileStatus::Ok) << len;
    }
}

// The code writers print a taper record's angle and a process record's
// ratio as they are: a file whose records hold NaN or infinity is refused
// whole (it once opened silently and regenerated "G52 A-nan;").
TEST(TrackFile, NonMotionRecordsWithNonFiniteValuesAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void(PathElement&)> set;
        uint8_t kind;
    } cases[] = {
        {"NaN 3B taper angle", [nan](PathElement& e) { e.SetTaper3B(nan); }, kKindTaper},
        {"infinite ISO taper angle", [](PathElement& e) { e.SetTaperIso(-HUGE_VALF); }, kKindTaper},
        {"NaN interval ratio", [nan](PathElement& e) { e.SetParamGapRatio(nan); }, kKindParameters},
    };
    for (const auto& k : cases) {
        for (bool inB : {false, true}) {
            Job job;
            PathElement rec = Other(k.kind);
            k.set(rec);
            (inB ? job.b : job.a).m_arrElements.push_back(rec);
            TrackFileContent c;
            c.version = 7;
            EXPECT_EQ(DecodeTrackFile(EncodeTrackFile(job.a, job.b, job.drawing, true), c), TrackFileStatus::Damaged)
                << k.what << (inB ? " in track B" : " in track A");
            EXPECT_EQ(c.version, 7u);
        }
    }
    // The same records with finite values load.
    Job job;
    PathElement taper = Other(kKindTaper);
    taper.SetTaper3B(1.5f);
    taper.SetTaperIso(-1.5f);
    job.a.m_arrElements.push_back(taper);
    TrackFileContent c;
    EXPECT_EQ(DecodeTrackFile(EncodeTrackFile(job.a, job.b, job.drawing, true), c), TrackFileStatus::Ok);
}

TEST(TrackFile, SourceIdsOutsideTheDrawingNameNone) {
    Job job;
    job.a.m_arrElements[1].sourceId = 5;    // one past the drawing
    job.a.m_arrElements[3].sourceId = -3;
    job.b.m_arrElements[0].sourceId = -2;   // kept: "no drawing element" of imports
    job.b.m_arrElements[1].sourceId = 4;    // last valid
    TrackFileContent c;
    ASSERT_EQ(DecodeTrackFile(EncodeTrackFile(job.a, job.b, job.drawing, true), c), TrackFileStatus::Ok);
    EXPECT_EQ(c.trackA[1].sourceId, -1);
    EXPECT_EQ(c.trackA[3].sourceId, -1);
    EXPECT_EQ(c.trackB[0].sourceId, -2);
    EXPECT_EQ(c.trackB[1].sourceId, 4);
}

}  // namespace
}  // namespace sparvik
