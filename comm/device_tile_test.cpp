/*
 * Runs the tile's window-free functions on fixed numbers and compares the results with values
 * worked out by hand. CheckTrack reaches its surroundings through ITrackFollowHooks, so a fixture
 * supplies the program and position and records what the check sends; ResyncTrack gets its
 * program, device and position as arguments and needs no fixture. Several cases go on changing one
 * device, tile or selection, so a step relies on the state left by the steps before it and cannot
 * be moved freely. Texts are produced in CP936 and decoded before they are compared with the UTF-8
 * literals.
 */
#include "comm/device_tile.h"

#include <gtest/gtest.h>

#include "comm/comm_fixture_test.h"
#include "comm/send_engine.h"
#include "comm/tile_panel.h"
#include "core/draw_elements.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

TEST(TileGeometry, PlacesFromTheSize) {
    // A 40-pixel tile: lamp side 5, the link box forced to 10 high, the text row raised to 10.
    const TileGeometry small = ComputeTileGeometry({0, 0, 100, 40});
    EXPECT_EQ(small.s, 5);
    EXPECT_EQ(small.linkBox.top, 25);
    EXPECT_EQ(small.linkBox.bottom, 35);
    EXPECT_EQ(small.textHeight, 10);
    EXPECT_EQ(small.fontHeight, 10);
    EXPECT_EQ(small.textRow, (TileRect{5, 3, 95, 13}));
    EXPECT_EQ(small.leftLamp, (TileRect{5, 30, 10, 35}));
    EXPECT_EQ(small.rightLamp, (TileRect{90, 30, 95, 35}));

    const TileGeometry big = ComputeTileGeometry({0, 0, 200, 120});
    EXPECT_EQ(big.s, 18);
    EXPECT_EQ(big.m, 51);
    EXPECT_EQ(big.middleBox, (TileRect{70, 97, 120, 115}));
    // With a lamp side of 18 the link box coincides with the middle box; the forced height of 10
    // seen on the small tile plays no part at this size.
    EXPECT_EQ(big.linkBox, big.middleBox);
    EXPECT_EQ(big.topRightBox, (TileRect{144, 5, 195, 23}));
    EXPECT_EQ(big.textRow, (TileRect{5, 10, 195, 34}));
    EXPECT_EQ(big.progress, (TileRect{5, 97, 195, 115}));
    EXPECT_EQ(big.arrowBox, (TileRect{161, 26, 179, 44}));
    EXPECT_EQ(big.lampC, (TileRect{161, 51, 179, 69}));
    EXPECT_EQ(big.trackArea, (TileRect{6, 6, 144, 74}));

    // A narrow tile: the middle box keeps its least width and the link box is widened to 24.
    const TileGeometry narrow = ComputeTileGeometry({0, 0, 30, 40});
    EXPECT_EQ(narrow.m, 20);
    EXPECT_EQ(narrow.linkBox.Width(), 24);
    // Degenerate sizes give no crash and no negative lamp side beyond the arithmetic.
    for (TileRect r : {TileRect{0, 0, 0, 0}, TileRect{0, 0, 1, 1}, TileRect{0, 0, 5000, 3000}}) {
        const TileGeometry g = ComputeTileGeometry(r);
        // The least width of 24 holds even when the tile itself is narrower, so on the first two
        // sizes the link box reaches beyond the client rectangle.
        EXPECT_GE(g.linkBox.Width(), 24);
    }
}

TEST(TileTexts, RunAndRemainingTimes) {
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit, so a wrong divisor or a swapped field
    // shows. The day field has no leading zero, unlike the hour.
    const struct {
        int64_t seconds;
        const char* text;
    } runs[] = {{90061, "1:01:01:01"}, {3661, "01:01:01"}, {61, "01:01"}, {0, "00:00"}, {-5, "00:00"}};
    for (const auto& c : runs) EXPECT_EQ(FormatRunTime(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(FormatRemaining(0), " 0sec");
    EXPECT_EQ(FormatRemaining(60), " 60sec");
    // Sixty seconds is still written in seconds; from 61 on the text is the whole minutes plus
    // one, so 61 / 60 + 1 gives 2 and 3600 / 60 + 1 gives 61.
    EXPECT_EQ(FormatRemaining(61), " 2min");
    EXPECT_EQ(FormatRemaining(3600), " 61min");

    CDeviceInfo d;
    d.m_nJobSeconds = 100;
    d.m_nJobStartTick = static_cast<int32_t>(0xFFFFF000u);  // across the wrap of the tick
    d.m_nRunState = 0;
    // In state 0 the tick is ignored and the accumulated seconds stand alone, whatever the start
    // tick holds.
    EXPECT_EQ(DeviceRunSeconds(d, 5000), 100);
    d.m_nRunState = 1;
    // The tick argument works out to 0xFFFF. Taken as unsigned 32-bit, 0xFFFF - 0xFFFFF000 is
    // 69631 ms; with 200 added and divided by 1000 that is 69, so 169 seconds in all. A signed or
    // wider subtraction would give a negative time here.
    EXPECT_EQ(DeviceRunSeconds(d, 0x0000FFFFu - 0x1000u + 0x1000u), 100 + (0x1000 + 0xFFFF + 200) / 1000);
}

// Cuts before decoding, which is sound because CR and LF never occur as the second byte of a CP936
// character. An empty tip comes back as one empty line, not as no lines, so the cases that expect
// no tip compare the raw string instead.
std::vector<std::string> Lines(const std::string& tip) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t n = tip.find("\r\n", at);
        out.push_back(Cp936ToUtf8(tip.substr(at, n == std::string::npos ? std::string::npos : n - at)));
        if (n == std::string::npos) break;
        at = n + 2;
    }
    return out;
}

TEST(TileTexts, TipByModeAndState) {
    CDeviceInfo d;
    TileModel t;
    d.m_strLastDownload = "A1.3B";
    d.m_nTransferMode = 1;
    d.m_bOffline = 1;
    EXPECT_EQ(Lines(ComposeTipText(d, t)),
              (std::vector<std::string>{"设备中新程序名称: A1.3B", "传送器中程序名称: 未知 ", "设备离线状态"}));
    d.m_bOffline = 0;
    d.m_bDirectRunning = 1;
    t.m_nTransferState = 1;
    t.m_nSignalJob = 2;
    // The send name is still empty at this point, which selects the list-data text; the same state
    // with a name set gives the program text below.
    EXPECT_EQ(Lines(ComposeTipText(d, t)).back(), "正在发送列表数据: ");
    t.m_strSendName = "P.3B";
    EXPECT_EQ(Lines(ComposeTipText(d, t)).back(), "正在直送程序名称: P.3B");

    d.m_nTransferMode = kTransferFtp;
    d.m_strLastUpload = "U.NC";
    t.m_nTransferState = kTileFtpUpload;
    t.m_strReceived = "C:\\ftp\\dir\\B7.NC";
    // The upload line shows the bare file name, so the folders of the backslash path must be cut
    // off.
    EXPECT_EQ(Lines(ComposeTipText(d, t)),
              (std::vector<std::string>{"最新下传程序名称: A1.3B", "最新上传程序名称: U.NC", "正在上传程序",
                                        "名称: B7.NC"}));
    d.m_nTransferMode = kTransferLocalSerial;
    t.m_nTransferState = kTileSerialDownload;
    // P.3B is the send name set in the earlier mode; nothing in between clears it.
    EXPECT_EQ(Lines(ComposeTipText(d, t)).back(), "正在下传程序名称: P.3B");
    t.m_nTransferState = kTilePortOpen;
    EXPECT_EQ(Lines(ComposeTipText(d, t)).size(), 2u);
    d.m_nTransferMode = 4;
    EXPECT_EQ(ComposeTipText(d, t), "");
    d.m_nTransferMode = 1;
    d.m_bTipSuppressed = 1;
    // Mode 1 produced lines above, so the empty result here comes from the suppression flag.
    EXPECT_EQ(ComposeTipText(d, t), "");
}

TEST(TileArrangement, CommandsOnTheSelection) {
    // Selected in any order, spaced by their left edges: gap (340 - 0 - 120) / 2 = 110.
    std::vector<SelectedTile> tiles{{3, {300, 0, 340, 20}}, {1, {0, 5, 40, 25}}, {2, {50, 9, 90, 29}}};
    ArrangeTiles(ID_SPACE_ACROSS, tiles[0].rect, tiles, false);
    EXPECT_EQ(tiles[0].pair, 1);
    EXPECT_EQ(tiles[1].pair, 2);
    // The left edge is the first tile's right edge plus the gap, 40 + 110 = 150. Top and bottom
    // stay, and the outer tiles keep their places.
    EXPECT_EQ(tiles[1].rect, (DeviceRect{150, 9, 190, 29}));
    EXPECT_EQ(tiles[2].rect, (DeviceRect{300, 0, 340, 20}));

    std::vector<SelectedTile> column{{1, {0, 100, 10, 130}}, {2, {0, 0, 10, 10}}, {3, {0, 40, 10, 60}}};
    ArrangeTiles(ID_SPACE_DOWN, column[0].rect, column, false);
    // After sorting by top edge the middle tile is pair 3, which stood at 40 and moves to 45.
    EXPECT_EQ(column[1].rect.top, 10 + 35);  // (130 - 0 - 60) / 2 = 35

    // One tile: nothing to divide by.
    std::vector<SelectedTile> one{{1, {7, 7, 17, 17}}};
    ArrangeTiles(ID_SPACE_ACROSS, one[0].rect, one, false);
    EXPECT_EQ(one[0].rect, (DeviceRect{7, 7, 17, 17}));

    const DeviceRect ref{100, 100, 160, 140};
    std::vector<SelectedTile> sel{{1, {10, 10, 30, 50}}};
    ArrangeTiles(ID_ALIGN_LEFT, ref, sel, false);
    EXPECT_EQ(sel[0].rect, (DeviceRect{100, 10, 120, 50}));  // moved, same size
    sel = {{1, {10, 10, 30, 50}}};
    ArrangeTiles(ID_ALIGN_LEFT, ref, sel, true);
    EXPECT_EQ(sel[0].rect, (DeviceRect{100, 10, 30, 50}));  // only the left edge
    sel = {{1, {10, 10, 30, 50}}};
    ArrangeTiles(ID_ALIGN_BOTTOM, ref, sel, false);
    // Without shift the height of 40 is kept, so a bottom edge of 140 puts the top at 100.
    EXPECT_EQ(sel[0].rect, (DeviceRect{10, 100, 30, 140}));
    ArrangeTiles(ID_SAME_WIDTH, ref, sel, false);
    // The selection is not reset from here on; each command works on the previous result. The left
    // edge holds and the right becomes 10 + 60.
    EXPECT_EQ(sel[0].rect, (DeviceRect{10, 100, 70, 140}));
    ArrangeTiles(ID_SAME_HEIGHT, {0, 0, 5, 5}, sel, false);
    EXPECT_EQ(sel[0].rect, (DeviceRect{10, 100, 70, 105}));
    EXPECT_EQ(Cp936ToUtf8(ArrangeCommandText(ID_SPACE_ACROSS)), "水平等间隔");
    // The count includes separators, which are entries of 0; there are eight commands.
    EXPECT_EQ(ArrangeMenuCommands().size(), 10u);
}

TEST(TrackPoint, OffsetsAndTaper) {
    TrackPointInput in;
    in.top = {1, 2, 0};
    in.bottom = {3, 4, 0};
    in.baseOffset = {1000, 2000, 0};
    in.upperGuideOffset = {10, 20, 0};
    in.millimetres = true;
    Point3 t{}, b{};
    ComputeTrackPoint(in, t, b);
    EXPECT_DOUBLE_EQ(t.x, 1.01);
    // Scaled by 0.001 the base offset of 2000 becomes 2, so the bottom y is 4 + 2.
    EXPECT_DOUBLE_EQ(b.y, 6.0);
    in.taper = true;
    in.h0 = 0.0;  // no ratio: taken as without taper
    ComputeTrackPoint(in, t, b);
    EXPECT_DOUBLE_EQ(t.x, 1.01);
    in.h0 = 100;
    in.h1 = 50;
    in.h2 = 50;
    in.wireCorrection = 0.5;
    ComputeTrackPoint(in, t, b);
    // With these heights the upper guide's 0.01 counts in full on the top (factor 1.0) and by half
    // on the bottom (factor 0.5). Both also take the base offset of 1 and the correction of 0.5,
    // giving 2.51 and 4.505.
    EXPECT_DOUBLE_EQ(t.x, 1 + 1 + 1.0 * 0.01 + 0.5);
    EXPECT_DOUBLE_EQ(b.x, 3 + 1 + 0.5 * 0.01 + 0.5);
}

struct TrackFixture : ITrackFollowHooks {
    CEntityData set;
    Point3 pos{};
    bool deviation = false;
    int warnings = 0;
    std::vector<std::tuple<uint8_t, std::string, uint8_t>> sent;
    // Starts at -1, which no length inside an element can be, so a call that never came is
    // visible.
    double inElement = -1;
    TrackFixture() {
        // Three lines along x: 0..10, 10..20, 20..30, then one further line.
        for (int i = 0; i < 4; ++i) {
            PathElement e{};
            e.kind = 1;
            e.start = {i * 10.0, 0, 0};
            e.end = {(i + 1) * 10.0, 0, 0};
            e.length = 10;
            set.m_arrElements.push_back(e);
        }
    }
    const CEntityData& TopProfile() override { return set; }
    const CEntityData& BottomProfile() override { return set; }
    void TrackPoint(Point3& t, Point3& b) override { t = b = pos; }
    bool Backward() override { return false; }
    bool ControllerCondition() override { return false; }
    bool IsCurrentDevice() override { return false; }
    bool DeviationFlag() override { return deviation; }
    void SetDeviationFlag() override { deviation = true; }
    void SetInElementLength(double l) override { inElement = l; }
    void ClearSpeeds() override {}
    void SendCommand(uint8_t code, const std::string& payload, uint8_t tag) override {
        sent.emplace_back(code, payload, tag);
    }
    void ShowDeviationWarning() override { ++warnings; }
    void InvalidateMain() override {}
    void RepaintTile() override {}
    bool Resync() override { return true; }
    void RefreshTraceAfterResync() override {}  // the check's counting is what these cases look at
};

TEST(TrackFollowing, FifthFailureStopsOnceAndAMatchResets) {
    TrackFixture f;
    TileModel t;
    // A new tile starts with the resync request set; it is cleared so that the counting is tested
    // rather than the search.
    t.m_bResync = 0;
    t.m_nCurrentElement = 0;
    f.pos = {4, 0, 0};
    CheckTrack(t, f);
    EXPECT_DOUBLE_EQ(f.inElement, 4.0);
    f.pos = {25, 0, 0};  // two elements on: found as the element after next, no change
    CheckTrack(t, f);
    EXPECT_EQ(t.m_nDeviationCount, 0);
    f.pos = {5, 50, 0};  // off the program
    // Four failures stay one below kDeviationLimit.
    for (int i = 0; i < 4; ++i) CheckTrack(t, f);
    EXPECT_EQ(t.m_nDeviationCount, 4);
    f.pos = {5, 0, 0};  // a match between failures resets the count
    CheckTrack(t, f);
    EXPECT_EQ(t.m_nDeviationCount, 0);
    f.pos = {5, 50, 0};
    for (int i = 0; i < 4; ++i) CheckTrack(t, f);
    // Eight failures have happened by now, but the match in between split them into two runs of
    // four, so nothing may be sent yet.
    EXPECT_TRUE(f.sent.empty());
    CheckTrack(t, f);
    ASSERT_EQ(f.sent.size(), 1u);
    // The payload is one zero byte. It is built by count because a string made from the literal
    // "\0" would be empty.
    EXPECT_EQ(f.sent[0], std::make_tuple(uint8_t{12}, std::string(1, '\0'), uint8_t{99}));
    EXPECT_EQ(f.warnings, 1);
    for (int i = 0; i < 3; ++i) CheckTrack(t, f);  // the flag blocks further checks
    EXPECT_EQ(f.warnings, 1);
    EXPECT_EQ(f.sent.size(), 1u);
    // An element index from the controller outside the program counts as a failure.
    TrackFixture g;
    TileModel u;
    u.m_bResync = 0;
    u.m_nCurrentElement = 99;
    CheckTrack(u, g);
    EXPECT_EQ(u.m_nDeviationCount, 1);
}

// The search after a lost track, on five 10 mm lines along x (the third a
// jump, the fourth a full circle that is no motion to search).
TEST(TrackFollowing, ResyncFindsTheMachineAndKeepsTheRunsRange) {
    CEntityData set;
    for (int i = 0; i < 5; ++i) {
        PathElement e{};
        e.kind = i == 3 ? kKindCircle : kKindLine;
        e.start = {i * 10.0, 0, 0};
        e.end = {(i + 1) * 10.0, 0, 0};
        e.length = 10;
        // The jump stays searchable: the rows with x 25 expect element 2 to be found, whereas the
        // circle at index 3 is passed over.
        e.segmentKind = i == 2 ? kSegJump : 0;
        set.m_arrElements.push_back(e);
    }
    set.m_bUnitMM = 1;
    struct Case {
        const char* what;
        int reported;           // the tile's element before the search
        double x;               // the machine on the program (y 0), or off it (y 5)
        bool offProgram;
        bool backward;
        int start, end;         // the run range before
        bool found;
        int element;            // the tile's element after
        int startAfter, endAfter;
        bool walked;            // the walk moved the tile's element
    };
    // Elements count from 0 and the run range from 1, so 1 to 5 covers the whole program. A range
    // changes in one row alone, where 5 to 1 given for a forward run is turned round; the walk
    // moves the tile's element, not the range. The backward row goes from element 2 to element 0,
    // where x 5 lies, while the same position is not found when the run goes forward.
    const Case cases[] = {
        {"on the reported element: nothing moves", 1, 15, false, false, 1, 5, true, 1, 1, 5, false},
        {"forward two elements on", 0, 25, false, false, 1, 5, true, 2, 1, 5, true},
        {"forward past the circle", 0, 45, false, false, 1, 5, true, 4, 1, 5, true},
        {"a range given end first is put in order", 0, 25, false, false, 5, 1, true, 2, 1, 5, true},
        {"the run keeps its range: it ends where it was started to", 0, 15, false, false, 4, 5, true, 1, 4, 5, true},
        {"backward one element back", 2, 5, false, true, 5, 1, true, 0, 5, 1, true},
        {"behind a forward run is not searched", 2, 5, false, false, 1, 5, false, 2, 1, 5, false},
        {"off the program", 0, 15, true, false, 1, 5, false, 0, 1, 5, false},
        {"element outside the program", 7, 15, false, false, 1, 5, false, 7, 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDeviceInfo d;
        d.m_bReferenceTop = 1;
        d.m_nRunStartSegment = c.start;
        d.m_nRunEndSegment = c.end;
        TileModel t;
        t.m_bResync = 1;
        t.m_nCurrentElement = c.reported;
        const Point3 p{c.x, c.offProgram ? 5.0 : 0.0, 0};
        EXPECT_EQ(ResyncTrack(t, d, set, set, p, p, c.backward), c.found);
        // The request is cleared on failure too, so a search that finds nothing does not leave it
        // standing.
        EXPECT_EQ(t.m_bResync, 0);
        // A failed search leaves the reported element as it was, even the 7 that lies outside the
        // program.
        EXPECT_EQ(t.m_nCurrentElement, c.element);
        EXPECT_EQ(d.m_nRunStartSegment, c.startAfter);
        EXPECT_EQ(d.m_nRunEndSegment, c.endAfter);
        EXPECT_FALSE(t.runLengthsSet) << "the run's totals stay those of its whole range";
        // The direction is checked just where the walk moved the element; a machine found on the
        // reported element needs no new direction.
        if (c.walked) {
            EXPECT_EQ(d.m_bRunReverse, c.backward ? 1 : 0);
        }
    }
    CDeviceInfo d;
    TileModel t;
    t.m_nCurrentElement = 0;
    // Index 0 is already outside an empty program, so the search must refuse before it reads an
    // element.
    EXPECT_FALSE(ResyncTrack(t, d, CEntityData{}, CEntityData{}, {}, {}, false));  // no program
}

}  // namespace
}  // namespace sparvik
