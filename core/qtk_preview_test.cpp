/*
 * Builds track files in memory, hands them to ReadQtkPreview or, through a temporary folder, to
 * LoadQtkPreview, and checks the elements, header fields, extents and results that come out.
 * TrackFile appends records in call order behind a header whose count is taken as given, so a test
 * can make count and records disagree. SecondTracks supplies the set for a second track and
 * creates its entry only when asked, which shows a test whether the reader got that far. The last
 * test reads a stored file from the test data instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <tuple>

#include "core/archive.h"
#include "core/entity_data.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

// Writes track files the way the programming panel lays them out.
class TrackFile {
public:
    // The order and width of these writes are the layout ReadTrackHeader expects, so a field
    // changed here shifts all that follow. The version is also kept in v, because the record
    // writers choose their optional fields by it.
    TrackFile(uint32_t version, int32_t count, uint8_t trackMode = 0, uint8_t modeByte = 0, int32_t value5 = 0,
              uint32_t magic = 0x689170a8)
        : v(version) {
        w.WriteU32(magic);
        w.WriteU32(version);
        w.WriteI32(11);      // task values
        w.WriteI32(12);
        w.WriteF64(100.0);   // total length
        w.WriteF64(40.0);    // second length
        w.WriteI32(13);
        w.WriteF32(2.5f);    // thickness
        w.WriteI32(-1);      // profile sign
        w.WriteF64(0.25);
        w.WriteF64(0.5);
        w.WriteU8(3);        // code type
        w.WriteU8(trackMode);
        w.WriteI32(4);       // jump count
        w.WriteU8(modeByte);
        w.WriteU8(1);
        w.WriteU8(2);
        w.WriteU8(3);
        // A nonzero value5 together with a count of 0 sends the reader to the short form.
        w.WriteI32(value5);
        w.WriteI32(count);
    }
    // segmentAlways is for second-track records, which carry the segment byte whatever the
    // version; it matches the true that ReadQtkPreview passes to ReadTrackRecord for them.
    TrackFile& Line(double sx, double sy, double ex, double ey, double length, uint8_t moveFlags, uint8_t segment,
                    bool segmentAlways = false) {
        w.WriteU8(1);
        for (double d : {sx, sy, ex, ey, length}) w.WriteF64(d);
        w.WriteU8(moveFlags);
        // Comes back as sourceId, so a test can tell an element read from the file from one it
        // changed itself.
        w.WriteI32(7);
        w.WriteU8(0x10);
        if (segmentAlways || v >= 103) w.WriteU8(segment);
        // Radius and then centre x, y, z are written once, however many of the conditions hold. A
        // line with segment 4 has them at version 107 but not at 104; one with moveFlags 1 and
        // segment 0 has them from 106 on.
        if ((v >= 105 && segment == 1) || (v >= 106 && moveFlags == 1) || (v >= 107 && segment != 0))
            for (double d : {3.0, 4.0, 5.0, 6.0}) w.WriteF64(d);
        return *this;
    }
    TrackFile& Arc(double cx, double cy, double r, double start, double sweep, uint8_t segment,
                   bool segmentAlways = false) {
        w.WriteU8(2);
        // Start and end are both the point at angle 0, whatever start and sweep say. Arc(10, 5, 5,
        // 4.7, 3.2) stores (15, 5) twice and a length of 5 * 3.2 = 16.
        for (double d : {cx + r, cy, cx + r, cy, r * sweep}) w.WriteF64(d);
        w.WriteU8(0);
        w.WriteI32(8);
        for (double d : {cx, cy, r, start, sweep}) w.WriteF64(d);
        w.WriteU8(0);
        if (segmentAlways || v >= 103) w.WriteU8(segment);
        return *this;
    }
    TrackFile& Mark(uint8_t kind = 5, bool segmentAlways = false) {
        w.WriteU8(kind);
        // The doubles run from 0 to 10, all within the limits the reader accepts.
        for (int i = 0; i < 11; ++i) w.WriteF64(i);
        w.WriteU8(0);
        w.WriteU8(1);
        w.WriteI32(9);
        w.WriteU8(0);
        if (segmentAlways || v >= 103) w.WriteU8(0);
        return *this;
    }
    TrackFile& I32(int32_t x) {
        w.WriteI32(x);
        return *this;
    }
    // Returns a copy. Passed directly to ReadQtkPreview, the temporary lives until that call has
    // ended, so the span over it stays valid.
    std::vector<uint8_t> Bytes() const { return w.Data(); }

    uint32_t v;
    ArchiveWriter w;
};

struct SecondTracks {
    std::map<std::string, CEntityData> entries;
    CEntityData::SecondTrackFinder Finder() {
        // operator[] creates the entry on the first call, so a count of 0 afterwards proves the
        // finder was not called. Map entries keep their address, so the returned pointer survives
        // later insertions. The lambda holds this, so the SecondTracks object must outlive it.
        return [this](const std::string& name) { return &entries[name]; };
    }
};

TEST(ReadQtkPreview, HeaderAndFirstTrack) {
    TrackFile f(108, 3);
    f.Line(0, 0, 10, 0, 10, 0, 0).Arc(10, 5, 5, 1.5 * 3.14159, 3.14159, 0).Line(10, 10, 0, 10, 10, 0, 1);
    CEntityData set;
    ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "a.qtk"));
    EXPECT_EQ(set.m_nTrackFileVersion, 108);
    EXPECT_EQ(set.m_nHeaderValue2, 11);
    EXPECT_EQ(set.m_nHeaderValue4, 13);
    EXPECT_EQ(set.m_fThickness, 2.5f);
    EXPECT_EQ(set.m_nProfileSign, -1);
    EXPECT_EQ(set.m_nTrackCodeType, 3);
    EXPECT_EQ(set.m_nJumpCount, 4);
    EXPECT_EQ(set.m_nHeaderFlag3, 3);
    EXPECT_EQ(set.m_nStoredCount, 3);
    // Neither area is written to the file: they are the lengths times the thickness, 100.0 * 2.5 =
    // 250 and 40.0 * 2.5 = 100.
    EXPECT_DOUBLE_EQ(set.m_dArea, 250.0);
    EXPECT_DOUBLE_EQ(set.m_dArea2, 100.0);
    EXPECT_EQ(set.m_strTaskFileName, "a.qtk");
    ASSERT_EQ(set.m_arrElements.size(), 3u);
    EXPECT_EQ(set.m_arrElements[0].end, (Point3{10, 0, 0}));
    EXPECT_EQ(set.m_arrElements[0].sourceId, 7);
    EXPECT_EQ(set.m_arrElements[1].kind, kKindArc);
    EXPECT_EQ(set.m_arrElements[1].centre, (Point3{10, 5, 0}));
    EXPECT_EQ(set.m_arrElements[1].radius, 5);
    // A lead-in line of version 105 on carries radius and centre.
    EXPECT_EQ(set.m_arrElements[2].segmentKind, 1);
    EXPECT_EQ(set.m_arrElements[2].radius, 3);
    EXPECT_EQ(set.m_arrElements[2].centre, (Point3{4, 5, 6}));
}

TEST(ReadQtkPreview, JumpsByVersion) {
    {
        // Version 100: a jump first or last, or shorter than 0.001, is dropped;
        // one in the middle becomes segment kind 2.
        TrackFile f(100, 6);
        // Six lines go in and three remain. The first and last are jumps at the ends, and the
        // fourth is a jump of 0.0005. The second, third and fifth stay as elements 0, 1 and 2,
        // with the third, a jump of 0.002, just long enough.
        f.Line(0, 0, 1, 0, 1, 1, 0)
            .Line(1, 0, 2, 0, 1, 0, 0)
            .Line(2, 0, 2.002, 0, 0.002, 1, 0)
            .Line(2.002, 0, 2.0025, 0, 0.0005, 1, 0)
            .Line(2.0025, 0, 3, 0, 1, 0, 0)
            .Line(3, 0, 4, 0, 1, 1, 0);
        CEntityData set;
        ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "a.qtk"));
        ASSERT_EQ(set.m_arrElements.size(), 3u);
        EXPECT_EQ(set.m_arrElements[2].segmentKind, 0);
        EXPECT_EQ(set.m_arrElements[0].moveFlags, 0);
        EXPECT_EQ(set.m_arrElements[1].length, 0.002);
        EXPECT_EQ(set.m_arrElements[1].segmentKind, kSegJump);
    }
    {
        // Version 102: jumps carry no segment kind; first and last become 7 and 8.
        TrackFile f(102, 3);
        f.Line(0, 0, 1, 0, 1, 1, 0).Line(1, 0, 2, 0, 1, 0, 0).Line(2, 0, 3, 0, 1, 1, 0);
        CEntityData set;
        ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "a.qtk"));
        ASSERT_EQ(set.m_arrElements.size(), 3u);
        EXPECT_EQ(set.m_arrElements[0].segmentKind, kSegRapid);
        EXPECT_EQ(set.m_arrElements[1].segmentKind, 0);
        EXPECT_EQ(set.m_arrElements[2].segmentKind, kSegRapid2);
    }
}

TEST(ReadQtkPreview, TransitionMarksChangeTheElementBefore) {
    const struct {
        uint8_t before;
        uint8_t after;
    } cases[] = {{0, 5}, {4, 10}, {10, 10}};
    // The mark is the third record but not a third element: it only changes the segment kind of
    // the line before it. Version 104 writes the segment byte but no radius and centre yet, so the
    // values 4 and 10 add no further fields.
    for (const auto& c : cases) {
        TrackFile f(104, 3);
        f.Line(0, 0, 1, 0, 1, 0, 0).Line(1, 0, 2, 0, 1, 0, c.before).Mark();
        CEntityData set;
        ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "a.qtk"));
        ASSERT_EQ(set.m_arrElements.size(), 2u);
        // The cast makes the message show a number; a uint8_t would be printed as a character.
        EXPECT_EQ(set.m_arrElements[1].segmentKind, c.after) << int(c.before);
        EXPECT_EQ(set.m_arrElements[0].segmentKind, 0);
    }
    // Other non-motion kinds are kept as elements.
    TrackFile f(104, 2);
    f.Line(0, 0, 1, 0, 1, 0, 0).Mark(7);
    CEntityData set;
    ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "a.qtk"));
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    EXPECT_EQ(set.m_arrElements[1].kind, 7);
    // The reader clears the plane in its scratch record only after the element was stored, so the
    // 1 that Mark writes is still there.
    EXPECT_EQ(set.m_arrElements[1].arcPlane, 1);
}

TEST(ReadQtkPreview, SecondTrackOnlyWithAMatchingCount) {
    // The first track has two records, so 2 matches and 1 does not. With 1 the remaining bytes
    // stay unread, and the file still counts as good.
    for (int32_t second : {2, 1}) {
        TrackFile f(108, 2, /*trackMode*/ 2);
        f.Line(0, 0, 1, 0, 1, 0, 0).Line(1, 0, 2, 0, 1, 0, 0).I32(second);
        f.Line(0, 0, 5, 0, 5, 0, 0, true).Arc(5, 5, 5, 0, 1, 0, true);
        SecondTracks cache;
        CEntityData set;
        ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "two.qtk", cache.Finder()));
        EXPECT_EQ(set.m_arrElements.size(), 2u);
        if (second == 2) {
            // Asked before entries is indexed, since indexing would itself create the entry.
            ASSERT_EQ(cache.entries.count("two.qtk"), 1u);
            ASSERT_EQ(cache.entries["two.qtk"].m_arrElements.size(), 2u);
            EXPECT_EQ(cache.entries["two.qtk"].m_arrElements[0].end, (Point3{5, 0, 0}));
        } else {
            EXPECT_EQ(cache.entries.count("two.qtk"), 0u);
        }
    }
    // Track mode 1 reads a second track only with mode byte B.
    TrackFile f(108, 1, 1, /*modeByte*/ 1);
    // The second count matches and a record follows it, so only the mode can keep the second track
    // out.
    f.Line(0, 0, 1, 0, 1, 0, 0).I32(1).Line(0, 0, 5, 0, 5, 0, 0, true);
    SecondTracks cache;
    CEntityData set;
    ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "one.qtk", cache.Finder()));
    EXPECT_EQ(cache.entries.count("one.qtk"), 0u);
}

TEST(ReadQtkPreview, ShortForm) {
    TrackFile f(105, 0, 0, 0, /*value5*/ 1);
    // The first number is read and skipped; the second is the record count.
    f.I32(0).I32(3);
    ArchiveWriter& w = f.w;
    w.WriteU8(1);
    for (double d : {0.0, 0.0, 3.0, 4.0, 5.0}) w.WriteF64(d);
    w.WriteU8(0);
    w.WriteI32(1);
    // This 2 ends the line as its segment kind; the next 2 starts the arc as its kind.
    w.WriteU8(2);
    w.WriteU8(2);
    for (double d : {3.0, 4.0, 3.0, 0.0, 1.0}) w.WriteF64(d);
    w.WriteU8(0);
    w.WriteI32(2);
    for (double d : {0.0, 0.0, 1.0, 0.5, 1.0}) w.WriteF64(d);
    w.WriteU8(0);
    // A record of this kind is its kind byte alone.
    w.WriteU8(9);
    CEntityData set;
    ASSERT_TRUE(set.ReadQtkPreview(w.Data(), "s.qtk"));
    ASSERT_EQ(set.m_arrElements.size(), 3u);
    EXPECT_EQ(set.m_arrElements[0].segmentKind, 2);
    EXPECT_EQ(set.m_arrElements[1].radius, 1.0);
    EXPECT_EQ(set.m_arrElements[2].kind, 9);
}

TEST(ReadQtkPreview, UnknownFilesLeaveNoElements) {
    // Wrong magic in one, a version above the newest known in the other. Both return true with
    // nothing to show; false is kept for files that are broken. The loop takes a copy because Line
    // changes the object.
    for (auto f : {TrackFile(108, 1, 0, 0, 0, 0x12345678), TrackFile(109, 1)}) {
        f.Line(0, 0, 1, 0, 1, 0, 0);
        CEntityData set;
        EXPECT_TRUE(set.ReadQtkPreview(f.Bytes(), "a.qtk"));
        EXPECT_TRUE(set.m_arrElements.empty());
    }
}

TEST(ReadQtkPreview, TruncatedAndImpossibleCountsFailCleanly) {
    TrackFile good(108, 3, 2);
    // The first track keeps all three records. The second is stored without folding, so its
    // transition mark counts as an element too.
    good.Line(0, 0, 1, 0, 1, 0, 0).Arc(1, 1, 1, 0, 1, 0).Line(1, 0, 2, 0, 1, 1, 2).I32(3);
    good.Line(0, 0, 5, 0, 5, 0, 0, true).Arc(5, 5, 5, 0, 1, 0, true).Mark(5, true);
    const std::vector<uint8_t> bytes = good.Bytes();
    {
        SecondTracks cache;
        CEntityData set;
        ASSERT_TRUE(set.ReadQtkPreview(bytes, "t.qtk", cache.Finder()));
        EXPECT_EQ(set.m_arrElements.size(), 3u);
        EXPECT_EQ(cache.entries["t.qtk"].m_arrElements.size(), 3u);
    }
    // Every shorter prefix past the header fails without elements.
    for (size_t n = 8; n < bytes.size(); ++n) {
        SecondTracks cache;
        CEntityData set;
        // An old element is put in first, so that an empty list proves the failure cleared it.
        set.m_arrElements.push_back(ZeroElement());
        EXPECT_FALSE(set.ReadQtkPreview(std::span(bytes.data(), n), "t.qtk", cache.Finder())) << n;
        EXPECT_TRUE(set.m_arrElements.empty()) << n;
        // Indexing creates the entry if the finder did not. It must be empty even when the cut
        // lies late in the second track, because elements are handed over only after the whole
        // file was read.
        EXPECT_TRUE(cache.entries["t.qtk"].m_arrElements.empty()) << n;
    }
    // Counts that cannot be in the file are refused before anything is reserved.
    for (int32_t count : {INT32_MAX, -1, 1 << 24}) {
        // One line record of 48 bytes follows the header, far too little for these counts.
        TrackFile f(108, count);
        f.Line(0, 0, 1, 0, 1, 0, 0);
        CEntityData set;
        EXPECT_FALSE(set.ReadQtkPreview(f.Bytes(), "h.qtk"));
        EXPECT_TRUE(set.m_arrElements.empty());
    }
    TrackFile shortForm(105, 0, 0, 0, 1);
    // No bytes are left after this count, so it is refused before any drawing record is read.
    shortForm.I32(0).I32(INT32_MAX);
    CEntityData set;
    EXPECT_FALSE(set.ReadQtkPreview(shortForm.Bytes(), "h.qtk"));
}

TEST(ReadQtkPreview, BrokenFilesLeaveNoHeaderBehind) {
    TrackFile f(108, 2);
    f.Line(0, 0, 1, 0, 1, 0, 0);  // the second record is missing
    CEntityData set;
    EXPECT_FALSE(set.ReadQtkPreview(f.Bytes(), "broken.qtk"));
    // The file does hold 100.0 here; it reached only the scratch header, which is dropped when the
    // missing record is hit.
    EXPECT_EQ(set.m_dTotalLength, 0.0);
    EXPECT_EQ(set.m_nHeaderValue2, 0);
    EXPECT_EQ(set.m_nStoredCount, 0);
    EXPECT_EQ(set.m_nTrackFileVersion, 0);
    EXPECT_TRUE(set.m_strTaskFileName.empty());
}

TEST(ReadQtkPreview, RefusesNonFiniteAndExtremeValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double cx, cy, r, start, sweep;
    };
    // The radius of 1.7e308 is still finite, and so is the centre of 2e9, so a test for NaN and
    // infinity alone would let both pass.
    const Case cases[] = {
        {"NaN radius", 0, 0, nan, 0, 1},       {"NaN sweep", 0, 0, 1, 0, nan},
        {"radius near the largest double", 0, 0, 1.7e308, 0, 1},
        {"infinite centre", inf, 0, 1, 0, 1},  {"centre beyond the limit", 0, 2e9, 1, 0, 1},
    };
    for (const Case& c : cases) {
        TrackFile f(108, 2);
        // The good line in front shows that records already accepted are dropped along with the
        // bad one.
        f.Line(0, 0, 1, 0, 1, 0, 0).Arc(c.cx, c.cy, c.r, c.start, c.sweep, 0);
        CEntityData set;
        EXPECT_FALSE(set.ReadQtkPreview(f.Bytes(), "x.qtk")) << c.name;
        EXPECT_TRUE(set.m_arrElements.empty()) << c.name;
    }
    TrackFile line(108, 1);
    line.Line(0, 0, nan, 0, 1, 0, 0);
    CEntityData set;
    EXPECT_FALSE(set.ReadQtkPreview(line.Bytes(), "x.qtk"));
}

TEST(ReadQtkPreview, ComputesTheExtentsOfWhatItShows) {
    TrackFile f(108, 2, 2);
    // The arc runs from 4.7 to 7.9 radians. It passes 6.28, where x is 10 + 5 = 15, and 7.85,
    // where y is 5 + 5 = 10. Its stored end points both lie at (15, 5), so the upper extent can
    // come only from the angles.
    f.Line(-5, 1, 10, 0, 15, 0, 0).Arc(10, 5, 5, 4.7, 3.2, 0).I32(2);
    f.Line(0, 0, 40, 0, 40, 0, 0, true).Line(40, 0, 40, 30, 30, 0, 0, true);
    SecondTracks cache;
    CEntityData set;
    ASSERT_TRUE(set.ReadQtkPreview(f.Bytes(), "e.qtk", cache.Finder()));
    EXPECT_DOUBLE_EQ(set.m_dMinX, -5);
    EXPECT_NEAR(set.m_dMaxX, 15, 1e-9);  // the arc's rightmost point
    EXPECT_DOUBLE_EQ(set.m_dMinY, 0);
    EXPECT_NEAR(set.m_dMaxY, 10, 1e-9);
    // The second set has extents of its own; its 40 and 30 must not widen those of the first.
    const CEntityData& second = cache.entries["e.qtk"];
    EXPECT_DOUBLE_EQ(second.m_dMaxX, 40);
    EXPECT_DOUBLE_EQ(second.m_dMaxY, 30);
}

TEST(LoadQtkPreview, ReadsTheFileAndStoresItsSizeAlsoForAForeignFile) {
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("sparvik-qtk-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    TrackFile good(108, 1);
    good.Line(0, 0, 1, 0, 1, 0, 0);
    const std::vector<uint8_t> bytes = good.Bytes();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is loaded.
    std::ofstream(dir / "g.qtk", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "f.qtk", std::ios::binary) << "not a track";
    CEntityData g, f, missing;
    g.LoadQtkPreview("g.qtk", false, dir);
    EXPECT_EQ(g.m_arrElements.size(), 1u);
    EXPECT_EQ(g.m_nFileSize, bytes.size());
    EXPECT_FALSE(g.IsLoaded());  // the text regenerator publishes it
    f.LoadQtkPreview("f.qtk", false, dir);
    EXPECT_TRUE(f.m_arrElements.empty());
    // The text has 11 characters. Size and time are stored whatever ReadQtkPreview returns.
    EXPECT_EQ(f.m_nFileSize, 11u);
    EXPECT_NE(f.m_ftModified, 0);
    missing.LoadQtkPreview("none.qtk", false, dir);
    EXPECT_EQ(missing.m_nFileSize, 0u);
    // Elements already there are kept unless forced.
    g.m_arrElements[0].sourceId = 99;
    // The 99 is a marker: reading the file again would bring back 7, as the forced load below
    // does.
    g.LoadQtkPreview("g.qtk", false, dir);
    EXPECT_EQ(g.m_arrElements[0].sourceId, 99);
    g.LoadQtkPreview("g.qtk", true, dir);
    EXPECT_EQ(g.m_arrElements[0].sourceId, 7);
    fs::remove_all(dir);
}

// A set that held one track file and is then pointed at another that cannot
// be opened stays as it was; one that opens but is damaged keeps nothing of
// the earlier file's header under its own name.
TEST(LoadQtkPreview, AFileThatFailsToOpenLeavesTheSetAsItWas) {
    const fs::path dir = fs::temp_directory_path() / ("sparvik-qtk-fail-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    TrackFile good(108, 1);
    good.Line(0, 0, 1, 0, 1, 0, 0);
    put("good.qtk", good.Bytes());
    TrackFile broken(108, 2);
    broken.Line(0, 0, 1, 0, 1, 0, 0);  // the second record is missing
    put("broken.qtk", broken.Bytes());
    // A folder with a file's name exists but cannot be read as a file.
    fs::create_directories(dir / "folder.qtk");
    CEntityData set;
    set.LoadQtkPreview("good.qtk", true, dir);
    ASSERT_EQ(set.m_arrElements.size(), 1u);
    // Differs from the name the load stored, so a reload or a cleared header would show.
    set.m_strTaskFileName = "task";
    // The tuple holds copies, so before stays a snapshot while the set changes.
    const auto header = [](const CEntityData& e) {
        return std::tuple(e.m_strFileName, e.m_dTotalLength, e.m_fThickness, e.m_strTaskFileName, e.m_nStoredCount,
                          e.m_nTrackMode, e.m_nFileSize, e.m_arrElements.size());
    };
    const auto before = header(set);
    for (const char* name : {"missing.qtk", "folder.qtk"}) {
        // Forced, since the set already has an element and would otherwise return before looking
        // at the path.
        set.LoadQtkPreview(name, true, dir);
        EXPECT_EQ(header(set), before) << name;
    }
    set.LoadQtkPreview("broken.qtk", true, dir);
    // The name is taken over before the data is parsed, so it changes even though the parse fails.
    EXPECT_EQ(set.m_strFileName, "broken.qtk");
    EXPECT_EQ(set.m_dTotalLength, 0.0);
    EXPECT_EQ(set.m_fThickness, 0.0f);
    EXPECT_TRUE(set.m_strTaskFileName.empty());
    EXPECT_TRUE(set.m_arrElements.empty());
    fs::remove_all(dir);
}

TEST(LoadQtkPreview, StoredTwoTrackFile) {
    // Version 108, track mode 2: a line, an arc and a transition mark in
    // each track.
    SecondTracks cache;
    CEntityData set;
    set.LoadQtkPreview("track_v108.qtk", false, SPARVIK_TEST_DATA, cache.Finder());
    // The mark is folded into the arc here, while the second track below keeps it as a third
    // element.
    ASSERT_EQ(set.m_arrElements.size(), 2u);
    EXPECT_EQ(set.m_arrElements[0].kind, kKindLine);
    EXPECT_EQ(set.m_arrElements[1].kind, kKindArc);
    EXPECT_EQ(set.m_arrElements[1].segmentKind, kSegPause);  // marked by the transition
    EXPECT_EQ(set.m_nTrackMode, 2);
    ASSERT_EQ(cache.entries.count("track_v108.qtk"), 1u);
    const auto& second = cache.entries["track_v108.qtk"].m_arrElements;
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].end, (Point3{5, 0, 0}));
    EXPECT_EQ(second[2].kind, 5);
}

}  // namespace
}  // namespace sparvik
