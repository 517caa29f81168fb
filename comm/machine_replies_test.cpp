// The device-state, machine and settings replies: their decoding tables,
// and their effects through the real send engine, the simulated controller
// and machines, and the reply dispatcher.
#include "comm/machine_replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <map>

#include "comm/controller_link.h"
#include "comm/dialog_reply_port.h"
#include "comm/request_encoding.h"
#include "comm/settings_replies.h"
#include "comm/status_report.h"
#include "comm/tests/sim_station.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "core/record_3b.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// ---- decoding tables -------------------------------------------------------

std::string Bytes(std::initializer_list<int> values) {
    // The cast keeps the low eight bits of each int, so 0xDC becomes one byte with that bit
    // pattern even where char is signed. A zero is kept as an ordinary byte, which a string
    // literal built from a plain char pointer would lose.
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Same narrowing as in Bytes, but into the vector type the decoders take as a reply body. Request
// payloads in these tests are strings, reply bodies are vectors.
std::vector<uint8_t> Body(std::initializer_list<int> values) {
    std::vector<uint8_t> b;
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

// The variant depends on the tag modulo 32, so tags that look unrelated can share one. 'I' is 0x49
// and leaves 0x09, and 0xE9 leaves 0x09 too, hence both ask for the idle-cut answer. 'G' leaves
// 0x07 and 0x2A leaves 0x0A, which are plain status polls, while the neighbouring 0x0B already
// asks for gratings.
TEST(StatusDecoding, PollVariantsFollowTheLowFiveBitsOfTheRequestTag) {
    struct Case {
        uint8_t tag;
        PollVariant variant;
    } cases[] = {{'G', PollVariant::kStatus}, {'I', PollVariant::kIdleCut}, {'N', PollVariant::kGratings},
                 {'L', PollVariant::kGratings}, {'4', PollVariant::kGratings}, {0x2A, PollVariant::kStatus},
                 {0x0B, PollVariant::kGratings}, {0xE9, PollVariant::kIdleCut}};
    for (const Case& c : cases) EXPECT_EQ(PollVariantOf(c.tag), c.variant) << int(c.tag);
}

// A round trip: EncodeStatusReport writes the body as the simulated machine does and DecodeStatus
// reads it back. The values differ from field to field, so two swapped places show up, and U and V
// sit on the two ends of the signed 24-bit range.
TEST(StatusDecoding, EveryLayoutReadsBackWhatTheMachineWrote) {
    StatusReport r;
    r.eventFlags = 0xA5;
    r.status = 0x47;
    r.status2 = 0xB8;
    r.runState = 0x11;
    r.x = -123456;
    r.y = 7654321;
    r.u = -8388608;
    r.v = 8388607;
    r.remaining = 0x123456;
    r.tracking = 77;
    r.gratingX = -5;
    r.gratingY = 4000000;
    r.gratingZ = -4000000;
    // Both full reports carry the same leading fields at different places, so one set of
    // expectations serves for both; the trace names the reply that failed.
    for (uint8_t reply : {uint8_t(139), uint8_t(140)}) {
        SCOPED_TRACE(int(reply));
        const auto f = DecodeStatus(reply, EncodeStatusReport(reply, r), PollVariant::kStatus, true);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->eventFlags, r.eventFlags);
        EXPECT_EQ(f->status, r.status);
        EXPECT_EQ(f->status2, r.status2);
        EXPECT_EQ(f->runState, r.runState);
        EXPECT_EQ(f->x, r.x);
        EXPECT_EQ(f->y, r.y);
        EXPECT_EQ(f->remaining, 0x123456);
        EXPECT_EQ(f->tracking, 77);
        EXPECT_EQ(f->gratingX, r.gratingX);
        EXPECT_EQ(f->gratingY, r.gratingY);
        EXPECT_EQ(f->gratingZ, r.gratingZ);
        // With 4000000 = 0x3D0900 the first further byte reads 0x00, the low byte of grating Y.
        // With -4000000, whose low 24 bits are 0xC2F700, the second reads 0xC2, the high byte of
        // grating Z. A reader of these two bytes must therefore know which meaning the device
        // gives them.
        if (reply == 140) {
            EXPECT_EQ(f->u, r.u);
            EXPECT_EQ(f->v, r.v);
            // The further status bytes share their places with grating bytes.
            EXPECT_EQ(f->further[0], static_cast<uint8_t>(r.gratingY));
            // The shift is done on the unsigned value, so the sign of grating Z plays no part in
            // picking out bits 16 to 23.
            EXPECT_EQ(f->further[1], static_cast<uint8_t>(static_cast<uint32_t>(r.gratingZ) >> 16));
        } else {
            // The 139 layout has no U axis, and a field its layout lacks must stay 0 even though
            // the report was filled with a U value.
            EXPECT_EQ(f->u, 0);
        }
    }
    // The flag has to agree on both sides: the encoder takes it from the report and the decoder
    // from its last argument. If they differed, the third value would be looked for at the wrong
    // place in the body.
    r.hasXyGrating = true;
    auto f = DecodeStatus(119, EncodeStatusReport(119, r), PollVariant::kGratings, true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->runState, 0x11);
    EXPECT_EQ(f->gratingX, -5);
    EXPECT_EQ(f->gratingY, 4000000);
    EXPECT_EQ(f->gratingZ, -4000000);
    // Without an X or Y grating the shorter body still yields Z, while X stays 0 although the
    // report holds -5.
    r.hasXyGrating = false;
    f = DecodeStatus(119, EncodeStatusReport(119, r), PollVariant::kGratings, false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->gratingZ, -4000000);
    EXPECT_EQ(f->gratingX, 0);
}

// These bodies are written by hand instead of through the encoder, so an error made the same way
// in both directions cannot cancel out.
TEST(StatusDecoding, TwentyFourBitFieldsCarryTheirSign) {
    std::vector<uint8_t> b(30, 0);
    b[0] = 0x00, b[1] = 0x00, b[2] = 0x80;  // X
    b[4] = 0xFF, b[5] = 0xFF, b[6] = 0x7F;  // Y
    b[8] = 0xFF, b[9] = 0xFF, b[10] = 0xFF;  // U
    b[16] = 0xFF, b[17] = 0xFF, b[18] = 0xFF;  // remaining is unsigned
    // In a 140 grating X is scattered over three bytes, each behind a 24-bit axis value. High
    // 0x80, middle 0x00 and low 0x01 make 0x800001, which is -8388607 once bit 23 is taken as the
    // sign.
    b[3] = 0x80, b[7] = 0x00, b[11] = 0x01;  // grating X: high, middle, low
    const auto f = DecodeStatus(140, b, PollVariant::kStatus, true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->x, -8388608);
    EXPECT_EQ(f->y, 8388607);
    EXPECT_EQ(f->u, -1);
    // The same three 0xFF bytes that read as -1 in U read as 16777215 here, because a remaining
    // amount has no sign.
    EXPECT_EQ(f->remaining, 0xFFFFFF);
    EXPECT_EQ(f->gratingX, -8388607);
    std::vector<uint8_t> c(29, 0);
    c[0] = 0xFE, c[1] = 0xFF, c[2] = 0xFF, c[3] = 0xFF;
    // In a 139 grating X lies in one piece at bytes 20 to 22, low byte first: 00 00 80 is
    // 0x800000, hence -8388608.
    c[20] = 0x00, c[21] = 0x00, c[22] = 0x80;
    const auto g = DecodeStatus(139, c, PollVariant::kStatus, true);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, -2);
    EXPECT_EQ(g->gratingX, -8388608);
}

// Each row is tried one byte short and at exactly its length, which pins the limit from both
// sides. The 119 has four different lengths, so the variant and the grating flag must be known
// before its body can be judged.
TEST(StatusDecoding, ShortBodiesAreRefusedByTheirLayout) {
    struct Case {
        uint8_t reply;
        PollVariant variant;
        bool xy;
        size_t needed;
    } cases[] = {{119, PollVariant::kStatus, true, 4},   {119, PollVariant::kIdleCut, true, 7},
                 {119, PollVariant::kGratings, true, 16}, {119, PollVariant::kGratings, false, 10},
                 {139, PollVariant::kStatus, true, 29},   {140, PollVariant::kStatus, true, 30}};
    for (const Case& c : cases) {
        EXPECT_FALSE(DecodeStatus(c.reply, std::vector<uint8_t>(c.needed - 1, 0xFF), c.variant, c.xy)) << int(c.reply);
        EXPECT_TRUE(DecodeStatus(c.reply, std::vector<uint8_t>(c.needed, 0xFF), c.variant, c.xy)) << int(c.reply);
    }
    // A code that is no status report is refused even with more than enough bytes.
    EXPECT_FALSE(DecodeStatus(141, std::vector<uint8_t>(64, 0), PollVariant::kStatus, true));
}

// The block mixes byte orders: bytes 3 and 4 hold 0x03E8 = 1000 with the high byte first, while
// bytes 22 to 24 hold 0x00C350 = 50000 with the low byte first and are stored as 50.0 after
// division by 1000.
TEST(SettingsDecoding, MachineParameterBlock) {
    std::vector<uint8_t> b(28, 0);
    b[0] = 40, b[1] = 30, b[2] = 20;
    b[3] = 0x03, b[4] = 0xE8;
    b[5] = 75;
    b[6] = 0x00;
    b[7] = 0xFF;
    b[17] = 0x0E;
    b[21] = 50;
    b[22] = 0x50, b[23] = 0xC3, b[24] = 0x00;  // 50,000 um
    CDeviceInfo d;
    ASSERT_TRUE(StoreMachineParams(d, b));
    EXPECT_EQ(d.m_nIdleSpeedXY, static_cast<int32_t>(LevelToSpeed(40)));
    EXPECT_EQ(d.m_nMaxCutSpeed, static_cast<int32_t>(LevelToSpeed(30)));
    EXPECT_EQ(d.m_nMaxCentreSpeed, static_cast<int32_t>(LevelToSpeed(20)));
    EXPECT_EQ(d.m_nAccelStartSpeed, 1000);
    EXPECT_EQ(d.m_nRetreatDelay, 75);
    EXPECT_EQ(d.m_nWirelessChannel, 17);
    // Byte 7 was 0xFF but is stored as 0x7F, so the top bit must not reach the option bits.
    EXPECT_EQ(d.m_nOptionBits, 0x7F);
    EXPECT_EQ(d.m_nOptionBits2, 0x0E);
    EXPECT_EQ(d.m_nIdleSpeedUV, static_cast<int32_t>(LevelToSpeed(50)));
    EXPECT_EQ(d.m_fFixedMove, 50.0f);
    // The raw block is kept next to the decoded fields, at the same index as in the reply.
    EXPECT_EQ(d.m_machineParamBlock[17], 0x0E);
    // A zero divisor keeps the speed held.
    b[3] = b[4] = 0;
    ASSERT_TRUE(StoreMachineParams(d, b));
    EXPECT_EQ(d.m_nAccelStartSpeed, 1000);
    // A short block changes nothing.
    b[0] = 1;
    // Byte 0 was changed just before and the block cut to 27 bytes. The XY idle speed must still
    // be that of level 40, which shows that the length is checked before the first field is
    // written.
    EXPECT_FALSE(StoreMachineParams(d, std::vector<uint8_t>(b.begin(), b.begin() + 27)));
    EXPECT_EQ(d.m_nIdleSpeedXY, static_cast<int32_t>(LevelToSpeed(40)));

    // All rows fit (byte >> 2) + 17 taken modulo 64. For example 0x04 gives 1 + 17 = 18, 0xFC
    // gives 63 + 17 = 80 and so 16, and 0xBF gives 47 + 17 = 64 and so 0. The low two bits have no
    // influence.
    struct Channel {
        int byte6;
        int channel;
    } channels[] = {{0x00, 17}, {0x04, 18}, {0xFC, 16}, {0x80, 49}, {0x7F, 48}, {0xBF, 0}};
    for (const Channel& c : channels) EXPECT_EQ(WirelessChannelOf(static_cast<uint8_t>(c.byte6)), c.channel) << c.byte6;
}

TEST(SettingsDecoding, GuideGeometryAndIdentification) {
    CDeviceInfo d;
    // Three 24-bit values in thousandths, low byte first. The first is 0x0493E0 = 300000, so
    // 300.0. The third is 0x002710 = 10000, so 10.0, and is doubled to 20.0 for the diameter.
    ASSERT_TRUE(StoreGuideGeometry(d, Body({0xE0, 0x93, 0x04, 0x50, 0xC3, 0x00, 0x10, 0x27, 0x00})));
    EXPECT_FLOAT_EQ(d.m_fGuideDistance, 300.0f);
    EXPECT_FLOAT_EQ(d.m_fGuideHeight, 50.0f);
    EXPECT_FLOAT_EQ(d.m_fGuideDiameter, 20.0f);
    // One byte less than the three values need is refused.
    EXPECT_FALSE(StoreGuideGeometry(d, Body({1, 2, 3, 4, 5, 6, 7, 8})));

    // The version is taken from body byte 14 and the kind from byte 15. A fresh device record
    // starts at 40 and 1, so rows showing those numbers are the ones where a short body left them
    // alone. A kind of 21 is not accepted and the pair becomes 0 and 1, whereas 0xF0 is stored
    // together with its version.
    struct Case {
        std::vector<uint8_t> body;
        std::string text;
        int version, kind;
    } cases[] = {
        // Exactly 13 bytes: the text is cut there and the versions stay.
        {Body({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'}), "ABCDEFGHIJKLM", 40, 1},
        {Body({'W', 'X', '-', '3', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 3, 0}), "WX-3", 7, 3},
        {Body({'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 21, 0}), "W", 0, 1},
        {Body({'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0xF0, 0}), "W", 9, 0xF0},
        // A text with no zero ends at the last byte that arrived.
        {Body({'P', 'Q', 'R'}), "PQR", 40, 1},
    };
    for (const Case& c : cases) {
        // A new record for each row, so that nothing stored by the row before can pass for a
        // result.
        CDeviceInfo e;
        StoreDeviceIdentification(e, c.body);
        EXPECT_EQ(e.m_strHardwareId, c.text);
        EXPECT_EQ(e.m_nControllerVersion, c.version) << c.text;
        EXPECT_EQ(e.m_nControllerKind, c.kind) << c.text;
    }
}

// ---- through the simulated controller ----------------------------------

struct Hooks : IMachineReplyHooks, ISettingsReplyHooks {
    // Borrowed from the fixture, which sets both pointers before the link is opened. Handlers,
    // send engine and test body then look at the same tile and the same device.
    std::map<const CDeviceInfo*, TileModel>* tiles = nullptr;
    CSystemInfo* system = nullptr;
    // One list for all windows, in the order the handlers called them. The labels, checks,
    // warnings and logs beside it keep values that tests read directly; clearing this list does
    // not clear those.
    std::vector<std::string> calls;
    std::map<int, std::string> labels;
    std::map<int, bool> checks;
    std::vector<std::string> warnings, logs;
    int current = 0;  // device index of the mode selector, layout 0
    uint32_t now = 1000000;

    void Add(std::string s) { calls.push_back(std::move(s)); }
    // Counts calls that begin with the prefix. "ArmTile1" covers every device and delay, and
    // "TraceUpdate 0/0 1" would also match generation 10, so a prefix must be long enough for what
    // the test wants to tell apart.
    int Count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    static std::string At(int l, int d) { return " " + std::to_string(l) + "/" + std::to_string(d); }

    // A tile comes into being at the first request for it, so nullptr is returned just for a
    // device the system does not hold. The map does not move its elements, so the pointer stays
    // good while others are added.
    TileModel* Tile(int l, int d) override {
        CDeviceInfo* dev = system->GetDevice(l, d);
        return dev ? &(*tiles)[dev] : nullptr;
    }
    bool IsCurrentDevice(int l, int d) override { return l == 0 && d == current; }
    // The clock stands still unless a test moves it, which makes job seconds and start ticks exact
    // numbers.
    uint32_t Now() override { return now; }
    // Waits in the handlers take no time here, and they do not advance the clock either.
    void Sleep(uint32_t) override {}
    void ArmTileTimer(int l, int d, int id, uint32_t ms) override {
        Add("ArmTile" + std::to_string(id) + At(l, d) + " " + std::to_string(ms));
    }
    void KillTileTimer(int l, int d, int id) override { Add("KillTile" + std::to_string(id) + At(l, d)); }
    void RepaintTile(int l, int d) override { Add("RepaintTile" + At(l, d)); }
    void RepaintTileLampC(int l, int d) override { Add("LampC" + At(l, d)); }
    void CheckTrack(int l, int d) override {
        Add("CheckTrack" + At(l, d));
        // The tile's track check measures how far the machine is into the
        // element it runs: here lines along X from the origin.
        CDeviceInfo& dev = *system->GetDevice(l, d);
        dev.m_dElementDistance = dev.m_nPosX;
    }
    void ShowRunTime(int l, int d) override { Add("ShowRunTime" + At(l, d)); }
    void ArmLoadedTileTimer1(uint32_t ms) override { Add("ArmLoadedTile1 " + std::to_string(ms)); }
    void SetMachineCheck(int id, bool on) override {
        checks[id] = on;
        Add("Check" + std::to_string(id) + (on ? " on" : " off"));
    }
    void SetTrackingDisplay(int v) override { Add("Display1368 " + std::to_string(v)); }
    void SetBlockStopLamp(bool on) override { Add(std::string("BlockStopLamp ") + (on ? "on" : "off")); }
    void ExecutionStopped(int l, int d, uint8_t cause) override {
        Add("ExecutionStopped" + At(l, d) + " " + std::to_string(cause));
    }
    void UpdateMachinePanel() override { Add("UpdateMachinePanel"); }
    void UpdateModeSwitches() override { Add("UpdateModeSwitches"); }
    void SetMoveCaption(const std::string& t) override { Add("MoveCaption " + t); }
    void SetMoveActive(bool on) override { Add(std::string("MoveActive ") + (on ? "on" : "off")); }
    void SetJogRampLevel(int level) override { Add("JogRamp " + std::to_string(level)); }
    // Each display gets a value of its own, so a caption tells which display it was read from:
    // 1121 gives 560.5 and 1122 gives 561.0.
    double CoordinateDisplay(int id) override { return id * 0.5; }
    // Label text arrives in code page 936 and is converted, so that expectations can be written as
    // the UTF-8 text of this source. The map keeps the last text for each label, the call list
    // keeps them all.
    void SetLabel(int id, const std::string& text) override {
        labels[id] = Cp936ToUtf8(text);
        Add("Label" + std::to_string(id) + " " + Cp936ToUtf8(text));
    }
    void FormatStatus() override { Add("FormatStatus"); }
    void SetLinkIndicator(uint32_t c) override { Add("LinkIndicator " + std::to_string(c)); }
    void TraceDeviceUpdate(int l, int d, uint64_t g) override { Add("TraceUpdate" + At(l, d) + " " + std::to_string(g)); }
    void ShowCoordinates(int l, int d) override { Add("ShowCoordinates" + At(l, d)); }
    void ShowAuxCoordinates(int l, int d) override { Add("ShowAux" + At(l, d)); }
    void StopSimulation(int l, int d, bool completed) override {
        Add("StopSimulation" + At(l, d) + (completed ? " completed" : " not completed"));
    }
    void LocateLine(int l, int d) override { Add("LocateLine" + At(l, d)); }
    void RepaintTrace(int l, int d) override { Add("RepaintTrace" + At(l, d)); }
    void RepaintStopMark(int l, int d, int element, bool atEnd) override {
        Add("StopMark" + At(l, d) + " " + std::to_string(element) + (atEnd ? " end" : " start"));
    }
    void FindStartSegment(int l, int d) override { Add("FindStartSegment" + At(l, d)); }
    void ShowWarning(const std::string& title, const std::string& text) override {
        warnings.push_back(Cp936ToUtf8(title) + "|" + Cp936ToUtf8(text));
    }
    void Log(CDeviceInfo& d, const std::string& text) override { logs.push_back(d.m_strName + ":" + text); }

    // The loaded device is device 0 of layout 0 whatever the mode selector is set to.
    CDeviceInfo* LoadedDevice() override { return system->GetDevice(0, 0); }
    void ArmSaveTimer(uint32_t ms) override { Add("ArmMain1 " + std::to_string(ms)); }
    void LinkIdentified() override { Add("LinkIdentified"); }
    void OpenDeviceSettings(int l, int d) override { Add("OpenDeviceSettings" + At(l, d)); }
    // A tracking value or speed limit that the handler left out is written as 0, and a missing
    // group as "-". "StoreHf M1 12 30 -" is thus an answer without a group.
    void StoreHfValues(CDeviceInfo& d, const HfAcknowledged& v) override {
        Add("StoreHf " + d.m_strName + " " + std::to_string(v.tracking.value_or(0)) + " " +
            std::to_string(v.speedLimit.value_or(0)) + " " + (v.group ? std::to_string(*v.group) : "-"));
    }
};

// Stands in for the open dialogs. It notes every delivery, whether or not it claims to take it, so
// a test can check both what was offered and how the handler reacts to the result.
struct RecordingPort : DialogReplyPort {
    struct Delivery {
        int layout, device;
        uint8_t command;
        std::vector<uint8_t> bytes;
    };
    std::vector<Delivery> deliveries;
    // Set to false to play the case that no dialog is open for the device.
    bool takes = true;
    bool DeliverReply(int layout, int device, uint8_t command, const uint8_t* body, size_t size) override {
        // The bytes are copied because the pointer is lent for the call, while the tests look at
        // them after the exchange has settled.
        deliveries.push_back({layout, device, command, std::vector<uint8_t>(body, body + size)});
        return takes;
    }
};

// Builds a record for a line along X. The end goes into the first four bytes in the byte order of
// the host, and J into bytes 8 to 10 with the low byte first.
C3BRecord LineRecord(int32_t x, uint32_t j) {
    C3BRecord r;
    std::memcpy(r.bytes, &x, 4);
    r.bytes[8] = static_cast<uint8_t>(j);
    r.bytes[9] = static_cast<uint8_t>(j >> 8);
    r.bytes[10] = static_cast<uint8_t>(j >> 16);
    r.bytes[11] = 0;  // counted along X
    r.bytes[12] = 8;  // L1
    return r;
}

// Joins the simulated station, the dispatcher and both groups of reply handlers. The members are
// built in the order they are declared: the hooks must stand before the two handler objects, which
// are given references to them, and the station comes first as a base class.
struct StateReplies : ::testing::Test, test::SimStation {
    std::map<const CDeviceInfo*, TileModel> tiles;
    Hooks hooks;
    RecordingPort port;
    MachineReplies machine{engine, ctx, hooks};
    SettingsReplies settings{engine, ctx, system, hooks, hooks, &link};

    StateReplies() {
        AddDevices(2, kTransferControllerA);
        for (int i = 0; i < 2; ++i) {
            CDeviceInfo* d = system.GetDevice(0, i);
            d->m_nRunState = 0;
            d->m_nMachineBits = 0x03;
            // Machines are addressed from 1 and devices indexed from 0. Device 0 therefore answers
            // as address 1, which is the number the tests pass to FramesOf.
            sim.WithMachine(static_cast<uint8_t>(i + 1), [](SimMachine&) {});
        }
        hooks.tiles = &tiles;
        hooks.system = &system;
        // Gives the send side the same tile that the hooks hand to the handlers. With two separate
        // tiles, state set while sending would be missing when the reply is handled.
        ctx.tileOf = [this](CDeviceInfo& d) -> TileSendState* { return &tiles[&d]; };
        machine.Install(dispatcher);
        settings.Install(dispatcher);
        dispatcher.SetDialogPort(&port);
        // The link is opened after the handlers and the port are in place, so that the replies to
        // the opening find them. What those replies did to the windows is then dropped, and each
        // test counts calls from zero.
        EXPECT_TRUE(link.OpenUsbDevice());
        Pump();
        hooks.calls.clear();
    }
    CDeviceInfo& Dev(int i) { return *system.GetDevice(0, i); }
    TileModel& Tile(int i) { return tiles[&Dev(i)]; }
    // A failed ASSERT leaves just this function. The test body goes on, so cleanup that follows a
    // call of Pump or Ask is still carried out.
    void Pump() { ASSERT_TRUE(Settle()) << "the exchange did not settle"; }
    void Machine(int device, const std::function<void(SimMachine&)>& f) {
        sim.WithMachine(static_cast<uint8_t>(device + 1), f);
    }
    // Sends one request at once and returns after the whole exchange has settled, including
    // follow-ups that the handlers queued. Tests that need to step in between the answer and its
    // handling call the engine directly.
    void Ask(int device, uint8_t code, const std::string& payload = "", uint8_t tag = 0) {
        ASSERT_EQ(engine.SendDeviceCommand(0, device, code, payload, tag, true), 0);
        Pump();
    }
    // A program of n lines along X, each `length` um long.
    void LoadProgram(int device, int n, int32_t length) {
        // Every line gets its own X and J, length + i, so the records of two segments differ. In a
        // program of length 2000 segment 3 is element 2 and carries 2002, which is what the code
        // check has to find.
        CEntityData& top = Dev(device).m_taskTop;
        top.Reset();
        for (int i = 0; i < n; ++i) {
            PathElement e = ZeroElement();
            e.kind = kKindLine;
            e.segmentKind = kSegContour;
            e.length = length;
            e.end.x = length;
            top.m_arrElements.push_back(e);
            std::string line;
            Format3BRecord(1, LineRecord(length + i, static_cast<uint32_t>(length + i)), line, 1);
            top.m_arrLines.push_back(line);
        }
        // Upper and lower profile start out as equal copies; a test that needs them to differ
        // changes the lower one afterwards.
        Dev(device).m_taskBottom = top;
        Dev(device).m_nRunEndSegment = n;
    }
    // The number is the segment as the device counts it, from 1, so segment 7 belongs to element
    // 6. It is not checked here, which lets tests report 0 or negative numbers.
    void ReportSegment(int device, int number, const C3BRecord& record) {
        Machine(device, [&](SimMachine& m) {
            m.currentSegment = number;
            std::copy(record.bytes, record.bytes + 14, m.segmentRecord.begin());
        });
    }
};

// A run counts as completed if it stopped on the last element no more than 50 um before its end.
// With elements of 5000 um, a stop at 4960 is 40 short and completes, 4900 is 100 short and does
// not, and a stop at 5000 on element 1 of 0..2 fails because of the element.
TEST_F(StateReplies, RunStartArmsTheRunTimersOnceAndRunEndsCompletedOnlyAtTheLastSegmentsEnd) {
    Dev(0).m_nTransferMode = kTransferAnswerBack;
    LoadProgram(0, 3, 5000);
    struct Case {
        int32_t endX;       // where the machine stops on the last element
        int lastElement;    // the element the device reports last
        bool completed;
    } cases[] = {{5000, 2, true}, {4960, 2, true}, {4900, 2, false}, {5000, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.endX) + " at " + std::to_string(c.lastElement));
        hooks.calls.clear();
        Dev(0).m_nRunEndSegment = 3;
        // The device record still says idle when the machine reports state 1. This change, not the
        // state itself, is what starts the run.
        Machine(0, [](SimMachine& m) {
            m.runState = 1;
            m.status = 0x01;  // backwards: bit 1 set -> reverse 0; clear -> 1
            m.eventFlags = kEventRefresh;
        });
        Ask(0, CMD_POLL_STATUS);
        EXPECT_EQ(hooks.Count("ArmTile1 0/0 10"), 1);
        EXPECT_EQ(hooks.Count("ArmTile2 0/0 500"), 1);
        EXPECT_EQ(hooks.labels[1083], "正常");
        EXPECT_EQ(Dev(0).m_nJobStartTick, static_cast<int32_t>(hooks.now));
        EXPECT_EQ(Dev(0).m_bRunReverse, 1);
        EXPECT_EQ(Tile(0).displayMode, 5);
        EXPECT_EQ(Tile(0).codeCheckResync, 1);
        // A second report while it runs starts nothing again.
        Ask(0, CMD_POLL_STATUS);
        Machine(0, [](SimMachine& m) { m.eventFlags = kEventRefresh; });
        Ask(0, CMD_POLL_STATUS);
        EXPECT_EQ(hooks.Count("ArmTile1"), 1);
        EXPECT_EQ(hooks.Count("ArmTile2"), 1);

        // Tile and position are set by hand to where the machine is supposed to have stopped,
        // because the end of the run is judged from these held values.
        Tile(0).m_nCurrentElement = c.lastElement;
        Dev(0).m_nPosX = c.endX;
        Dev(0).m_dElementDistance = c.endX;
        Machine(0, [](SimMachine& m) { m.runState = 0; });
        Ask(0, CMD_POLL_STATUS);
        EXPECT_EQ(hooks.Count(std::string("StopSimulation 0/0 ") + (c.completed ? "completed" : "not completed")), 1);
        // The run range is back to the whole program and no element is current, so the next pass
        // of the loop starts like a first run.
        EXPECT_EQ(Dev(0).m_nRunEndSegment, 3);
        EXPECT_EQ(Dev(0).m_nRunStartSegment, 1);
        EXPECT_EQ(Dev(0).m_nCurrentElement, -1);
        EXPECT_EQ(Dev(0).m_bRunReverse, 0);
    }
    // Micrometre programs allow 50 um.
    EXPECT_EQ(Dev(0).m_taskTop.m_bUnitMM, 0);
}

// The clock has run for 7500 ms on top of 10 seconds. The pause adds the 7 full seconds and gets
// 17; the other half second is not carried over.
TEST_F(StateReplies, PauseWithCauseMarksItsElementOnceAndResumeRestartsTheClock) {
    LoadProgram(0, 8, 3000);
    Dev(0).m_nRunState = 1;
    Dev(0).m_nJobStartTick = static_cast<int32_t>(hooks.now - 7500);
    Dev(0).m_nJobSeconds = 10;
    Tile(0).m_nCurrentElement = 4;
    Machine(0, [](SimMachine& m) {
        m.runState = 1;
        m.InjectPause(kStopCauseMark);
    });
    Ask(0, 140);
    // The cause is shown in decimal: 0x38 is 56.
    EXPECT_EQ(hooks.Count("ExecutionStopped 0/0 56"), 1);
    EXPECT_EQ(Dev(0).m_taskTop.m_arrElements[4].sourceId, kPauseMarkId);
    EXPECT_EQ(hooks.Count("RepaintTrace 0/0"), 1);
    EXPECT_EQ(FramesOf(kOpSimulationStop, 1).size(), 1u);
    EXPECT_EQ(Dev(0).m_nJobSeconds, 17);
    EXPECT_EQ(Dev(0).m_nRunState, 17);
    // Still paused: nothing again.
    Machine(0, [](SimMachine& m) { m.eventFlags = kEventRefresh | kEventPositions; });
    Ask(0, 140);
    EXPECT_EQ(FramesOf(kOpSimulationStop, 1).size(), 1u);
    EXPECT_EQ(hooks.Count("ExecutionStopped"), 1);

    // Resumed.
    hooks.calls.clear();
    // The start tick must become the time of the resumption. If the old one stayed, the 4 seconds
    // of the pause would be counted as cutting time.
    hooks.now += 4000;
    Dev(0).m_bStepLossPending = 1;
    // Removed so that the check further down sees a newly written text and not one from earlier.
    hooks.labels.erase(1083);
    Machine(0, [](SimMachine& m) { m.runState = 1; });
    Ask(0, 140);
    EXPECT_EQ(Dev(0).m_bStepLossPending, 0);
    EXPECT_EQ(hooks.labels[1083], "正常");
    EXPECT_EQ(Dev(0).m_nJobStartTick, static_cast<int32_t>(hooks.now));
    EXPECT_EQ(hooks.Count("UpdateMachinePanel"), 1);

    // A pause whose element index lies outside the program marks nothing.
    Tile(0).m_nCurrentElement = 8;
    Tile(0).m_bResync = 0;
    Machine(0, [](SimMachine& m) { m.InjectPause(kStopCauseMark); });
    Ask(0, 140);
    EXPECT_EQ(Tile(0).m_bResync, 1);
    EXPECT_EQ(FramesOf(kOpSimulationStop, 1).size(), 2u);
    // Element 4 was marked by the first pause and is left out; no other element may carry the
    // mark.
    for (const PathElement& e : Dev(0).m_taskTop.m_arrElements)
        if (&e != &Dev(0).m_taskTop.m_arrElements[4]) {
            EXPECT_NE(e.sourceId, kPauseMarkId);
        }
}

// A move over two axes is sent as two requests. The tile holds the step and the count of the
// second axis, and the report that ends the first move sends the rest. The count travels as a
// direction byte and a magnitude: -1500 becomes 0 with DC 05 00, and 70000 becomes 1 with 70 11
// 01.
TEST_F(StateReplies, TheEndOfTheFirstAxisOfAMoveQueuesTheSecond) {
    struct Case {
        uint8_t sequence;
        int32_t count;
        std::string payload;
        uint8_t next;
    } cases[] = {{1, -1500, Bytes({2, 0, 20, 0xDC, 0x05, 0x00, 1}), 2},
                 {3, 70000, Bytes({4, 1, 20, 0x70, 0x11, 0x01, 1}), 4}};
    for (const Case& c : cases) {
        const size_t before = FramesOf(kOpMove, 1).size();
        Tile(0).m_nMoveSequence = c.sequence;
        Tile(0).secondAxisCount = c.count;
        Machine(0, [](SimMachine& m) {
            // The speed is set high enough that the 10000 counts of the request are covered by the
            // later Advance of 1000.
            m.SetSpeed(1000000);
            m.runState = 0;
        });
        Ask(0, kOpMove, Bytes({1, 1, 20, 0x10, 0x27, 0x00, 1}), 102);
        // This report shows the move under way. Without it the record would not have held state 4,
        // and the next report would show no end of a move.
        Ask(0, 140);
        EXPECT_EQ(Dev(0).m_nRunState, 4);
        Machine(0, [](SimMachine& m) { m.Advance(1000); });
        port.deliveries.clear();
        Ask(0, 140);
        Pump();
        const auto moves = FramesOf(kOpMove, 1);
        // One frame is the request made above, the other is the one queued by the handler.
        ASSERT_EQ(moves.size(), before + 2);
        // The first six bytes of a frame come before its payload, with the tag as the last of them
        // at index 5.
        EXPECT_EQ(moves.back().substr(6), c.payload);
        EXPECT_EQ(Tile(0).m_nMoveSequence, c.next);
        // The end of the move reaches the device's open dialogs.
        ASSERT_FALSE(port.deliveries.empty());
        EXPECT_EQ(port.deliveries[0].command, 140);
        EXPECT_EQ(port.deliveries[0].device, 0);
        // Lets the second move finish too, so that the next case starts from an idle machine.
        Machine(0, [](SimMachine& m) { m.Advance(1000); });
        Ask(0, 140);
    }
    // A plain move ends by switching the side panel's move display off.
    Tile(0).m_nMoveSequence = 0;
    hooks.calls.clear();
    Ask(0, kOpMove, Bytes({1, 1, 20, 0x10, 0x27, 0x00, 1}), 102);
    EXPECT_EQ(hooks.Count("MoveActive on"), 1);
    // Added to the flags already set, so whatever the move itself has to report is not lost.
    Machine(0, [](SimMachine& m) { m.eventFlags |= kEventPositions; });
    Ask(0, 140);
    EXPECT_EQ(hooks.Count("MoveCaption 560.500"), 1);  // X display 1121
    Machine(0, [](SimMachine& m) { m.Advance(1000); });
    Ask(0, 140);
    EXPECT_EQ(hooks.Count("MoveActive off"), 1);
}

// The side panel's move caption is a coordinate the operator reads: it keeps
// its decimal point under a desktop locale that writes a comma.
TEST_F(StateReplies, TheMoveCaptionIgnoresTheProcessLocale) {
    // Copied into a string because the buffer behind the returned pointer may be overwritten by
    // the next call of setlocale.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    Tile(0).m_nMoveSequence = 0;
    Ask(0, kOpMove, Bytes({1, 1, 20, 0x10, 0x27, 0x00, 1}), 102);
    Machine(0, [](SimMachine& m) { m.eventFlags |= kEventPositions; });
    Ask(0, 140);
    // The locale belongs to the whole process, so it is put back before the checks and does not
    // reach into other tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(hooks.Count("MoveCaption 560.500"), 1);
    EXPECT_EQ(hooks.Count("MoveCaption 560,500"), 0);
}

// Two different programs run side by side. Each report has to be compared with the program of the
// device it came from; a check against the other one would find a mismatch on a machine that runs
// correctly.
TEST_F(StateReplies, CodeCheckStopsAfterTwoMismatchesAtOneSegmentAndLeavesOtherMachinesAlone) {
    LoadProgram(0, 10, 2000);
    LoadProgram(1, 10, 4000);  // another program on the second machine
    for (int i = 0; i < 2; ++i) {
        Dev(i).m_nRunState = 1;
        Machine(i, [](SimMachine& m) { m.runState = 1; });
        Tile(i).codeCheckResync = 1;
    }
    // The second machine runs its own program: its segments match it.
    ReportSegment(1, 7, LineRecord(4000 + 6, 4000 + 6));
    Ask(1, kOpCurrentSegment, "A", 117);
    EXPECT_EQ(Tile(1).mismatchCount, 0);
    EXPECT_EQ(Tile(1).codeCheckResync, 0);
    EXPECT_EQ(hooks.Count("LocateLine 0/1"), 1);

    // The first machine reports segment 7 with a record that is not ours.
    const size_t before = FramesOf(kOpCurrentSegment, 1).size();
    ReportSegment(0, 7, LineRecord(999, 999));
    Ask(0, kOpCurrentSegment, "A", 117);
    EXPECT_EQ(Tile(0).m_nCurrentElement, 6);
    EXPECT_EQ(Tile(0).mismatchCount, 2);
    // Asked once more by the handler, then stopped.
    EXPECT_EQ(FramesOf(kOpCurrentSegment, 1).size(), before + 2);
    // The stop goes to address 1 alone; the second machine must run on.
    EXPECT_EQ(FramesOf(CMD_MACHINE_STOP, 1).size(), 1u);
    EXPECT_TRUE(FramesOf(CMD_MACHINE_STOP, 2).empty());
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(hooks.warnings[0], "出错|检测到代码错误，建议退出执行并重新传送程序！");
    EXPECT_EQ(Dev(0).m_lastSegment, 6);
    // Later mismatches at segment 7 are ignored.
    Ask(0, kOpCurrentSegment, "A", 117);
    EXPECT_EQ(FramesOf(CMD_MACHINE_STOP, 1).size(), 1u);
    EXPECT_EQ(hooks.warnings.size(), 1u);

    // A match clears the count; a segment outside the program resyncs.
    ReportSegment(0, 3, LineRecord(2002, 2002));
    Ask(0, kOpCurrentSegment, "A", 117);
    EXPECT_EQ(Tile(0).mismatchCount, 0);
    // Valid numbers are 1 to 10 here. Each of these lies outside, so no element can be looked up
    // and the current one becomes -1.
    for (int number : {0, 11, -5}) {
        Tile(0).m_bResync = 0;
        ReportSegment(0, number, LineRecord(2002, 2002));
        Ask(0, kOpCurrentSegment, "A", 117);
        EXPECT_EQ(Tile(0).m_bResync, 1) << number;
        EXPECT_EQ(Tile(0).m_nCurrentElement, -1) << number;
    }
}

// A lower-profile segment the loaded bottom set does not hold is a picture
// out of step, not a code error: the machine runs on and the position is
// searched again.
TEST_F(StateReplies, CodeCheckOfABottomSegmentBeyondTheBottomSetResyncs) {
    // The upper profile still holds ten elements and segment 8 matches it with 2007. Checking
    // against the upper set would thus hide that the lower one ends at 5.
    LoadProgram(0, 10, 2000);
    Dev(0).m_taskBottom.m_arrElements.resize(5);
    Dev(0).m_nRunState = 1;
    Machine(0, [](SimMachine& m) { m.runState = 1; });
    // Three rounds, because two mismatches at one segment are enough for a stop. Had these reports
    // been counted as mismatches, the second would have sent it.
    for (int i = 0; i < 3; ++i) {
        Dev(0).m_nMachineBits = 0x43;  // reporting the lower profile
        Tile(0).m_bResync = 0;
        ReportSegment(0, 8, LineRecord(2007, 2007));
        Ask(0, kOpCurrentSegment, "A", 117);
        EXPECT_EQ(Tile(0).m_bResync, 1) << i;
    }
    EXPECT_TRUE(FramesOf(CMD_MACHINE_STOP, 1).empty());
    EXPECT_TRUE(hooks.warnings.empty());
}

// Each event flag stands for one thing the device wants to be asked for. Four flags in one report
// have to bring four different requests, one of each.
TEST_F(StateReplies, StatusReportsAskForTheFollowUpsTheDeviceWants) {
    Dev(0).m_nModelNumber = 3200;
    Dev(0).m_nRunState = 1;
    Machine(0, [](SimMachine& m) {
        m.runState = 1;
        m.eventFlags = kEventCodeCheck | kEventOffsets | kEventTracking | kEventWheels;
    });
    Ask(0, 140);
    Pump();
    EXPECT_EQ(FramesOf(kOpCurrentSegment, 1).size(), 1u);
    EXPECT_EQ(FramesOf(kOpCoordOffsets, 1).size(), 1u);
    EXPECT_EQ(FramesOf(kOpTracking, 1).size(), 1u);
    EXPECT_EQ(FramesOf(kOpGuideGeometry, 1).size(), 1u);
    // Read-back first: nothing more of the code check.
    Machine(0, [](SimMachine& m) { m.eventFlags = kEventReadBack | kEventCodeCheck; });
    Ask(0, 139);
    Pump();
    EXPECT_EQ(FramesOf(166, 1).size(), 1u);
    EXPECT_EQ(FramesOf(kOpCurrentSegment, 1).size(), 1u);
    // 119 with positions while not executing asks for the full status.
    Dev(0).m_nTransferMode = kTransferAnswerBack;
    Dev(0).m_nRunState = 0;
    Machine(0, [](SimMachine& m) {
        m.runState = 0;
        m.eventFlags = kEventPositions | kEventTracking;
    });
    const size_t full = FramesOf(140, 1).size();
    Ask(0, CMD_POLL_STATUS);
    Pump();
    EXPECT_EQ(FramesOf(140, 1).size(), full + 1);
    EXPECT_EQ(FramesOf(kOpTracking, 1).size(), 3u);
}

// An executing device whose position has changed gets one track check per report, and the trace is
// told with a rising number by which it can tell newer updates from older ones.
TEST_F(StateReplies, ExecutingPositionsFollowTheTrackAndNotifyTheTraceWithGenerations) {
    Dev(0).m_nRunState = 1;
    Tile(0).m_bResync = 0;
    Machine(0, [](SimMachine& m) {
        m.runState = 1;
        m.axes = {1500, -2500, 30, 40};
        m.remaining = 321;
        m.tracking = 9;
        m.eventFlags = kEventPositions;
    });
    Ask(0, 140);
    EXPECT_EQ(Dev(0).m_nPosX, 1500);
    EXPECT_EQ(Dev(0).m_nPosV, 40);
    EXPECT_EQ(hooks.labels[1131], "321");
    EXPECT_EQ(hooks.labels[1141], "9");
    EXPECT_EQ(hooks.Count("CheckTrack 0/0"), 1);
    EXPECT_EQ(hooks.Count("TraceUpdate 0/0 1"), 1);
    // Unchanged positions: no track check.
    Machine(0, [](SimMachine& m) { m.eventFlags = kEventPositions; });
    Ask(0, 140);
    EXPECT_EQ(hooks.Count("CheckTrack"), 1);
    Machine(0, [](SimMachine& m) {
        m.axes[0] = 1600;
        m.eventFlags = kEventPositions;
    });
    Ask(0, 140);
    EXPECT_EQ(hooks.Count("TraceUpdate 0/0 2"), 1);
}

TEST_F(StateReplies, SimulationStopBringsTheDeviceBackAndPollsItsIdleCutBit) {
    Dev(0).m_bOffline = 1;
    Dev(0).m_nRunState = 1;
    Machine(0, [](SimMachine& m) {
        m.runState = 1;
        m.status = 0x01;
        m.optionByte1 = 0x02;
    });
    // The request is sent with the device marked online and the mark is set again afterwards. This
    // imitates a device given up while its answer was already coming in.
    Dev(0).m_bOffline = 0;
    // Ask would handle the answer at once. Here the answer has to wait until the offline mark is
    // set, so sending, WaitIdle and Pump are separate steps.
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, kOpSimulationStop, "", 5, true), 0);
    sim.WaitIdle();
    Dev(0).m_bOffline = 1;  // marked offline while the answer was on its way
    Pump();
    EXPECT_EQ(Dev(0).m_bOffline, 0);
    EXPECT_EQ(hooks.Count("LinkIndicator 14430770"), 1);
    const auto polls = FramesOf(CMD_POLL_STATUS, 1);
    ASSERT_EQ(polls.size(), 1u);
    // Byte 5 of the poll is the tag, and 'I' selects the idle-cut variant, the one that brings the
    // option bit for check box 1336.
    EXPECT_EQ(polls[0][5], 'I');
    EXPECT_EQ(hooks.checks[1336], true);  // the idle-cut answer reached the check box
    EXPECT_EQ(FramesOf(kOpCurrentSegment, 1).size(), 1u);
    EXPECT_EQ(hooks.Count("ArmTile1 0/0 10"), 1);
    EXPECT_EQ(Dev(0).m_bRunReverse, 1);
    // Small-hole mode leaves the check box alone.
    hooks.checks.clear();
    Dev(0).m_bSmallHoleMode = 1;
    Ask(0, CMD_POLL_STATUS, "", 0);
    EXPECT_TRUE(hooks.checks.empty());
}

// The stored stop keeps place and kind in one number. Segment 5 in mode 0 is stored as -5. In mode
// 1 it is the segment before in the direction of the run: 4 forwards, 6 backwards. 0xFFFF means no
// stop and is stored as -1 with the lamp off.
TEST_F(StateReplies, SegmentStopLampAndValues) {
    LoadProgram(0, 10, 1000);
    struct Case {
        int number, mode, reverse;
        int16_t value;
        std::string lamp;
    } cases[] = {{5, 0, 0, -5, "on"}, {5, 1, 0, 4, ""}, {5, 1, 1, 6, ""}, {0xFFFF, 0, 0, -1, "off"}};
    for (const Case& c : cases) {
        hooks.calls.clear();
        Dev(0).m_bRunReverse = c.reverse;
        // Number and mode come from the bytes of the answered request, the number with its low
        // byte first, so the test controls them through the payload it sends.
        Ask(0, kOpSegmentStop, Bytes({c.number & 0xFF, c.number >> 8, c.mode}), 99);
        EXPECT_EQ(Dev(0).m_nCurSegmentMark, c.number);
        EXPECT_EQ(Dev(0).m_nBlockStop, c.value) << c.number << " " << c.mode << " " << c.reverse;
        if (!c.lamp.empty()) {
            EXPECT_EQ(hooks.Count("BlockStopLamp " + c.lamp), 1);
        }
    }
    // 0xFFFF cleared the mark of the old stop.
    EXPECT_EQ(hooks.Count("StopMark 0/0 4 start"), 1);
}

// Programs run past 32,767 segments: a stop there keeps its segment and its
// kind (pause or stop), and the one past the last 16-bit number is no "none".
TEST_F(StateReplies, SegmentStopsBeyondThe16BitSignedRangeKeepTheirSegment) {
    // In a signed 16-bit field 40000 would turn into -25536 and change its kind, and 0xFFFE + 1 =
    // 65535 would turn into -1, which means no stop.
    LoadProgram(0, 10, 1000);
    struct Case {
        int number, mode, reverse;
        int32_t value;
    } cases[] = {{40000, 1, 0, 39999}, {40000, 0, 0, -40000}, {0xFFFE, 1, 1, 0xFFFF}, {32769, 1, 0, 32768}};
    for (const Case& c : cases) {
        Dev(0).m_bRunReverse = c.reverse;
        Ask(0, kOpSegmentStop, Bytes({c.number & 0xFF, c.number >> 8, c.mode}), 99);
        EXPECT_EQ(Dev(0).m_nBlockStop, c.value) << c.number << " " << c.mode << " " << c.reverse;
    }
}

// The key has eight bits, so it comes round again. Each handler here reads the bytes of the
// answered request and must first see that the frame has its own code.
TEST_F(StateReplies, RequestBytesOfAnotherCodesFrameChangeNothing) {
    // A late answer whose key finds a frame of another request.
    Dev(0).m_bAddressLost = 0;
    Dev(0).m_nCurSegmentMark = 0xFFFF;
    Tile(0).m_nMoveSequence = 5;
    for (uint8_t op : {kOpRelease, kOpSegmentStop, kOpMachineOptions, kOpHfParams, kOpLeaveOperation}) {
        sim.SetAnswering(false);
        // Twenty payload bytes make the frame long enough for what these handlers read, so the
        // wrong code is what has to give it away. The simulated controller is kept silent to leave
        // the frame waiting with its key.
        ASSERT_EQ(engine.SendDeviceCommand(0, 0, 21, std::string(20, '\x03'), 99, true), 0);
        sim.WaitIdle();
        ASSERT_FALSE(system.g_wireQueue.empty());
        const uint8_t key = system.g_wireQueue.front().m_nSeq;
        hooks.calls.clear();
        hooks.logs.clear();
        sim.InjectPacket({op, key, 1, 1, 0, 0, 0, 0}, {0});
        sim.WaitIdle();
        dispatcher.DrainPacketRing();
        EXPECT_EQ(Dev(0).m_bAddressLost, 0);
        EXPECT_EQ(Dev(0).m_nAddress, 1);
        EXPECT_EQ(Dev(0).m_nCurSegmentMark, 0xFFFF);
        EXPECT_EQ(Tile(0).m_nMoveSequence, 5);
        EXPECT_TRUE(hooks.calls.empty()) << int(op);
        // The one visible trace of the refused reply is a single log line.
        EXPECT_EQ(hooks.logs.size(), 1u) << int(op);
        sim.SetAnswering(true);
        // Both queues are emptied, so that the next round finds its own frame at the front when it
        // reads the key.
        system.g_wireQueue.clear();
        Dev(0).m_queue.clear();
    }
}

// Payload index 13 is request byte 19, since six bytes come before the payload. Its value decides
// whether the answer merely clears the flag or drops the address.
TEST_F(StateReplies, ReleaseWithRequestByte19ZeroOnlyClearsTheReleasedFlag) {
    Dev(0).m_bAddressLost = 1;
    Dev(0).m_strHardwareId = "ID";
    std::string payload(14, 'A');
    payload[13] = 0;
    sim.SetAnswering(false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, kOpRelease, payload, 0, true), 0);
    sim.WaitIdle();
    const uint8_t key = system.g_wireQueue.front().m_nSeq;
    sim.InjectPacket({kOpRelease, key, 1, 1, 0, 0, 0, 0}, {0});
    sim.WaitIdle();
    dispatcher.DrainPacketRing();
    EXPECT_EQ(Dev(0).m_bAddressLost, 0);
    EXPECT_EQ(Dev(0).m_nAddress, 1);
    EXPECT_EQ(Dev(0).m_strHardwareId, "ID");
    EXPECT_EQ(hooks.Count("KillTile1"), 0);

    payload[13] = 1;
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, kOpRelease, payload, 0, true), 0);
    // A second request is left waiting on purpose. A released device has no address to send to, so
    // the release has to empty its queue.
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_POLL_STATUS, "", 0, false), 0);
    sim.WaitIdle();
    const uint8_t key2 = system.g_wireQueue.front().m_nSeq;
    sim.InjectPacket({kOpRelease, key2, 1, 1, 0, 0, 0, 0}, {0});
    sim.WaitIdle();
    dispatcher.DrainPacketRing();
    EXPECT_EQ(Dev(0).m_bAddressLost, 1);
    EXPECT_EQ(Dev(0).m_nAddress, kNoAddress);
    EXPECT_TRUE(Dev(0).m_strHardwareId.empty());
    EXPECT_EQ(Tile(0).m_nTransferState, 255);
    EXPECT_EQ(hooks.Count("KillTile1 0/0"), 1);
    EXPECT_TRUE(Dev(0).m_queue.empty());
    sim.SetAnswering(true);
}

// The requests alternate between the devices, so a handler that delivered under the current device
// instead of the answering one would be caught at the first entry.
TEST_F(StateReplies, DialogBoundRepliesReachOnlyTheAnsweringDevicesDialog) {
    // Both machines answer the same kinds of requests; the port sees each
    // reply under the device it came from.
    Machine(0, [](SimMachine& m) { m.offsets = {1, 2, 3, 4}; });
    Machine(1, [](SimMachine& m) { m.offsets = {-1, -2, -3, -4}; });
    Ask(1, kOpCoordOffsets, "", 113);
    Ask(0, kOpCoordOffsets, "", 113);
    Ask(1, kOpTracking, "", 102);
    Ask(1, kOpSegmentStop, Bytes({3, 0, 1}), 99);
    ASSERT_EQ(port.deliveries.size(), 4u);
    const std::pair<int, uint8_t> expected[] = {{1, 164}, {0, 164}, {1, 142}, {1, 149}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(port.deliveries[i].layout, 0);
        EXPECT_EQ(port.deliveries[i].device, expected[i].first) << i;
        EXPECT_EQ(port.deliveries[i].command, expected[i].second) << i;
    }
    // The bytes after the command byte: key, the packet's values, then the body.
    const auto& b = port.deliveries[0].bytes;
    // The packet has eight bytes, seven after the command, and is followed by four offsets of four
    // bytes each.
    ASSERT_EQ(b.size(), 7u + 16u);
    EXPECT_EQ(b[1], 16);
    EXPECT_EQ(b[7], 0xFF);  // offset X of device B is -1
    EXPECT_EQ(Dev(1).m_nAuxOffsets[0], -1);
    EXPECT_EQ(Dev(0).m_nAuxOffsets[3], 4);
    // Without a port the records still change.
    dispatcher.SetDialogPort(nullptr);
    Machine(1, [](SimMachine& m) { m.offsets = {9, 9, 9, 9}; });
    Ask(1, kOpCoordOffsets, "", 113);
    EXPECT_EQ(Dev(1).m_nAuxOffsets[0], 9);
    EXPECT_EQ(port.deliveries.size(), 4u);
}

// The option bits shape the poll the engine builds, and its tag decides how the answer is read.
// The test therefore sets the device record and lets the whole chain run instead of injecting a
// body.
TEST_F(StateReplies, AGratingMeasurementHearsItsOperationsAndPositionReports) {
    Dev(0).m_nTransferMode = kTransferAnswerBack;
    Dev(0).m_nOptionBits2 = 0x06;  // X and Y gratings: the poll asks for them
    Machine(0, [](SimMachine& m) { m.gratings = {1234, -5678, 9}; });
    Ask(0, CMD_POLL_STATUS);
    EXPECT_EQ(Dev(0).m_nGratingPos[0], 1234);
    EXPECT_EQ(Dev(0).m_nGratingPos[1], -5678);
    EXPECT_EQ(hooks.Count("ShowAux 0/0"), 1);
    Ask(0, kOpGratingOperation, Bytes({0x55}), 99);
    ASSERT_EQ(port.deliveries.size(), 2u);
    EXPECT_EQ(port.deliveries[0].command, CMD_POLL_STATUS);
    EXPECT_EQ(port.deliveries[1].command, kOpGratingOperation);
    for (const auto& d : port.deliveries) EXPECT_EQ(d.device, 0);
}

// The record holds 0x07 and the report 0x02, which differ in bits 0 and 2. Both have to go off
// during a pause before the handler sends the switch; 0x03 against 0x02 differs in bit 0 alone and
// sends nothing.
TEST_F(StateReplies, ARealCutResumedFromAPauseTurnsTheSimulationSwitchBack) {
    // Paused with real cutting and HF on; the report shows both off.
    Dev(0).m_nRunState = 17;
    Dev(0).m_nMachineBits = 0x07;
    Machine(0, [](SimMachine& m) {
        m.runState = 17;
        m.status = 0x02;
    });
    Ask(0, 139);
    Pump();
    const auto toggles = FramesOf(kOpToggleSimulate, 1);
    ASSERT_EQ(toggles.size(), 1u);
    // Starts at index 5, so the comparison covers the tag 99 and the single payload byte 1.
    EXPECT_EQ(toggles[0].substr(5), Bytes({99, 1}));
    // Only one of the two bits changed: nothing.
    Dev(0).m_nMachineBits = 0x03;
    Ask(0, 139);
    Pump();
    EXPECT_EQ(FramesOf(kOpToggleSimulate, 1).size(), 1u);
}

TEST_F(StateReplies, SettingsRepliesThroughTheMachines) {
    // 167 and 172.
    Machine(1, [](SimMachine& m) {
        m.machineParams[3] = 0x03;
        m.machineParams[4] = 0xE8;
        m.machineParams[6] = 0x04;
        m.guideGeometry = {0, 0, 0, 0, 0, 0, 0x10, 0x27, 0x00};
    });
    Ask(1, kOpMachineParams, "A", 0);
    EXPECT_EQ(Dev(1).m_nAccelStartSpeed, 1000);
    EXPECT_EQ(Dev(1).m_nWirelessChannel, 18);
    EXPECT_EQ(hooks.Count("OpenDeviceSettings 0/1"), 1);
    Ask(1, kOpGuideGeometry, "A", 107);
    EXPECT_FLOAT_EQ(Dev(1).m_fGuideDiameter, 20.0f);
    // The other device must keep the diameter it had, which shows that the reply was stored by its
    // sender.
    EXPECT_EQ(Dev(0).m_fGuideDiameter, 31.0f);

    // 101: the identification and version bytes, also to the settings dialog.
    Machine(1, [](SimMachine& m) { m.identification = Body({'S', 'V', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 2, 0}); });
    Ask(1, kOpDeviceIdent, "", 0);
    EXPECT_EQ(Dev(1).m_strHardwareId, "SV1");
    EXPECT_EQ(Dev(1).m_nControllerVersion, 6);
    EXPECT_EQ(Dev(1).m_nControllerKind, 2);
    ASSERT_FALSE(port.deliveries.empty());
    EXPECT_EQ(port.deliveries.back().command, 101);
    EXPECT_EQ(port.deliveries.back().device, 1);

    // 104 sets the written flag and the idle-cut box from request byte 15.
    Dev(0).m_bSettingsSent = 0;
    Dev(0).m_nOptionBits = 0x02;
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_RECEIVER_SETTINGS, "", 0, true), 0);
    Pump();
    EXPECT_EQ(Dev(0).m_bSettingsSent, 1);
    EXPECT_EQ(hooks.checks[1336], true);

    // 143: the tracking option with p1 = 1 leaves the tracking value.
    Dev(0).m_nTrackingValue = 4;
    // The second payload byte decides whether the third is a tracking value. With 1 the 9 is
    // ignored and the held 4 stays, with 2 it is stored and shown.
    Ask(0, kOpMachineOptions, Bytes({1, 1, 9}), 0);
    EXPECT_EQ(Dev(0).m_nTrackingValue, 4);
    EXPECT_EQ(hooks.checks[1331], true);
    Ask(0, kOpMachineOptions, Bytes({1, 2, 9}), 0);
    EXPECT_EQ(Dev(0).m_nTrackingValue, 9);
    EXPECT_EQ(hooks.labels[1141], "9");

    // 144 in mode 5: stepped, mixed, grouped and plain waves.
    Dev(0).m_nTransferMode = kTransferControllerC;
    struct Hf {
        int p6, p7, p8;
        int wave;
    } hf[] = {{0x35, 0x04, 0x20, 2}, {0x35, 0x04, 0x23, 3}, {0x00, 0x06, 0x07, 1}, {0x00, 0x10, 0x00, 0}};
    for (const Hf& c : hf) {
        hooks.calls.clear();
        Ask(0, kOpHfParams, Bytes({1, 12, 30, 5, 0, 40, c.p6, c.p7, c.p8, 3, 2}), 0);
        EXPECT_EQ(Dev(0).m_nHfWaveform, c.wave);
        EXPECT_EQ(hooks.Count("StoreHf M1 12 30 -"), 1);
    }
    // The group width and interval come from the third row, 0x06 and 0x07. The plain row after it
    // must not overwrite them, so each kind of wave stores just its own parameters.
    EXPECT_EQ(Dev(0).m_nGroupWaveWidth, 6);
    EXPECT_EQ(Dev(0).m_nGroupWaveInterval, 7);
    EXPECT_EQ(Dev(0).m_nWaveParamA, 5);
    EXPECT_EQ(Dev(0).m_nWaveParamB, 2);
    EXPECT_EQ(Dev(0).m_nWaveParamC, 3);
    EXPECT_EQ(Dev(0).m_nWaveParamD, 4);
    Dev(0).m_nTransferMode = kTransferControllerB;
    hooks.calls.clear();
    // In this mode the first payload byte is the group and the last two are the tracking value and
    // the limit, so the group is present and shown as 7.
    Ask(0, kOpHfParams, Bytes({7, 1, 11, 22}), 0);
    EXPECT_EQ(hooks.Count("StoreHf M1 11 22 7"), 1);
}

// The answer is offered to the dialog first, and the device comes back online only if a dialog
// took it. The two bytes are changed if a scramble is set and the version is 6: with 0xA55A, 0x12
// ^ 0x5A gives 0x48 and 0x34 ^ 0xA5 gives 0x91. Version 5 gets them as they arrived.
TEST_F(StateReplies, AddressAssignmentReachesOnlyAnOpenSettingsDialog) {
    struct Case {
        bool dialogOpen;
        std::optional<uint16_t> scramble;
        int version;
        int b3, b4;  // as the dialog gets them
        int offline;
    } cases[] = {{false, std::nullopt, 5, 0x12, 0x34, 1},
                 {true, std::nullopt, 6, 0x12, 0x34, 0},
                 {true, uint16_t(0xA55A), 5, 0x12, 0x34, 0},
                 {true, uint16_t(0xA55A), 6, 0x12 ^ 0x5A, 0x34 ^ 0xA5, 0}};
    for (const Case& c : cases) {
        port.deliveries.clear();
        port.takes = c.dialogOpen;
        settings.addressScramble = c.scramble;
        Dev(0).m_nControllerVersion = static_cast<uint8_t>(c.version);
        Dev(0).m_nControllerKind = 1;
        sim.SetAnswering(false);
        ASSERT_EQ(engine.SendDeviceCommand(0, 0, kOpAssignAddress, "A", 0, true), 0);
        sim.WaitIdle();
        const uint8_t key = system.g_wireQueue.front().m_nSeq;
        sim.InjectPacket({kOpAssignAddress, key, 0, 0x12, 0x34, 0, 0, 0});
        sim.WaitIdle();
        // Marked offline after the answer has come in and before it is handled, so the flag seen
        // at the end is the work of this handler.
        Dev(0).m_bOffline = 1;
        dispatcher.DrainPacketRing();
        ASSERT_EQ(port.deliveries.size(), 1u);
        // The delivered bytes start after the command byte, so index 2 here is index 3 of the
        // packet.
        EXPECT_EQ(port.deliveries[0].bytes[2], c.b3);
        EXPECT_EQ(port.deliveries[0].bytes[3], c.b4);
        EXPECT_EQ(Dev(0).m_bOffline, c.offline);
        sim.SetAnswering(true);
        Dev(0).m_bOffline = 0;
        system.g_wireQueue.clear();
        Dev(0).m_queue.clear();
    }
}

// A controller that answers with an accepted model is stored in the system and in the device; any
// other answer makes the link try the next index.
TEST_F(StateReplies, ControllerIdentificationStoresVersionsOrMovesToTheNextController) {
    sim.SetVersion(6, 7);
    hooks.calls.clear();
    engine.QueueLinkHello();
    Pump();
    EXPECT_EQ(system.m_nLinkVersion, 6);
    EXPECT_EQ(system.m_nLinkModel, 7);
    EXPECT_EQ(Dev(0).m_nControllerVersion, 6);
    EXPECT_EQ(Dev(0).m_nControllerKind, 7);
    EXPECT_EQ(hooks.Count("ArmMain1 600000"), 1);
    EXPECT_EQ(hooks.Count("LinkIdentified"), 1);

    // A wrong byte 31: the next accepted controller is opened and asked.
    sim.SetUsbId(1, kControllerUsbId);
    sim.SetVersion(6, 9);
    const int opens = sim.OpenCount();
    engine.QueueLinkHello();
    Pump();
    EXPECT_EQ(sim.OpenCount(), opens + 1);
    EXPECT_EQ(link.Index(), 1);
    // Index 1 answered wrongly as well and there is no index 2: closed.
    EXPECT_FALSE(link.IsOpen());
    // One identification from opening the link in the fixture, one from the first hello, and one
    // each for index 0 and index 1 in the search.
    EXPECT_EQ(FramesOf(CMD_IDENTIFY).size(), 4u);
    // The refused answers must not overwrite the model of the controller that was accepted before.
    EXPECT_EQ(system.m_nLinkModel, 7);
    EXPECT_EQ(hooks.Count("LinkIdentified"), 1);
}

// The version the device's identification reports is the one the receiver
// settings are built by: the filler and the back-off byte follow it.
TEST_F(StateReplies, TheReportedVersionShapesTheReceiverSettings) {
    // The rows lie around two separate limits: the filler changes between 23 and 24, the back-off
    // byte between 24 and 39. Deriving both from one comparison would fail the middle row.
    const struct {
        int version;
        char filler, backOff;
    } cases[] = {{23, 'A', 'U'}, {24, 'N', 'U'}, {39, 'N', 'T'}};
    for (const auto& c : cases) {
        Machine(1, [&](SimMachine& m) {
            m.identification = Body({'S', 'V', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.version, 2, 0});
        });
        Ask(1, kOpDeviceIdent, "", 0);
        ASSERT_EQ(Dev(1).m_nControllerVersion, c.version);
        CMessageItem item;
        item.m_nCode = CMD_RECEIVER_SETTINGS;
        item.m_nLayout = 0;
        item.m_nDevice = 1;
        // The length is checked first because byte 20 is read below, and a shorter packet would be
        // read past its end.
        ASSERT_GT(BuildPacket(item, ctx), 20);
        EXPECT_EQ(item.m_strPacket[5], c.filler) << c.version;
        EXPECT_EQ(item.m_strPacket[20], c.backOff) << c.version;
    }
}

}  // namespace
}  // namespace sparvik
