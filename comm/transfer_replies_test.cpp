// The transfer, store and read-back replies, through the real send engine,
// the simulated controller and the reply dispatcher.
#include "comm/transfer_replies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <mutex>

#include "comm/controller_link.h"
#include "comm/program_conversion.h"
#include "comm/program_conversion_worker.h"
#include "comm/request_encoding.h"
#include "comm/tests/sim_station.h"
#include "comm/usb_link_sim.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// One recorded hook call. Layout and device are -1 for hooks that belong to no tile, and value
// holds the hook's single number, or 0 when it has none.
struct Call {
    std::string what;
    int layout = -1, device = -1;
    int64_t value = 0;
    std::string text;
};

// Stands in for windows, timers and logs by recording the calls in order. Tests start a new round
// by assigning a fresh RecordingHooks to the fixture's member: the replies object holds a
// reference to that member, so it goes on recording into the emptied one. The assignment also
// drops onWarning.
struct RecordingHooks : ITransferHooks {
    std::vector<Call> calls;
    std::vector<std::string> labels, warnings, logs;
    // Runs inside ShowWarning, after the text is recorded, so a test can look at the engine's
    // state at the very moment the box is asked for.
    std::function<void()> onWarning;

    void Add(const char* what, int l, int d, int64_t v = 0) { calls.push_back({what, l, d, v, {}}); }
    int Count(const std::string& what) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; }));
    }
    // Keeps the order of the calls, so front and back are the first and the latest value of that
    // hook. An unknown name gives an empty vector, on which back() must not be called.
    std::vector<int64_t> Values(const std::string& what) const {
        std::vector<int64_t> v;
        for (const Call& c : calls)
            if (c.what == what) v.push_back(c.value);
        return v;
    }

    // Texts arrive in code page 936 and are stored as UTF-8, so they compare directly with the
    // literals in the tests.
    void SetIndicatorLabel(const std::string& text) override { labels.push_back(Cp936ToUtf8(text)); }
    void UpdateTaskTime(int l, int d, int start) override { Add("UpdateTaskTime", l, d, start); }
    void ShowAuxiliaryPanel() override { Add("ShowAuxiliaryPanel", -1, -1); }
    // Posted and sent progress are recorded under different names, because a finished store has to
    // be sent while percentages are posted.
    void TransferProgress(int l, int d, int percent, bool sent) override {
        Add(sent ? "TransferProgressSent" : "TransferProgress", l, d, percent);
    }
    void ReadBackProgress(int l, int d, int percent) override { Add("ReadBackProgress", l, d, percent); }
    void ReadBackVerified(int l, int d, int start) override { Add("ReadBackVerified", l, d, start); }
    // The timer id becomes part of the recorded name and the period its value: arming timer 5 for
    // 300 ms is found as "ArmTile5" with 300.
    void ArmTileTimer(int l, int d, int id, uint32_t ms) override { Add(("ArmTile" + std::to_string(id)).c_str(), l, d, ms); }
    void KillTileTimer(int l, int d, int id) override { Add(("KillTile" + std::to_string(id)).c_str(), l, d); }
    void ArmReadBackTimer(uint32_t ms) override { Add("ArmMain10", -1, -1, ms); }
    void KillReadBackTimer() override { Add("KillMain10", -1, -1); }
    void DrawTileProgress(int l, int d, int percent) override { Add("DrawTileProgress", l, d, percent); }
    void FormatRemaining(int l, int d, int64_t s) override { Add("FormatRemaining", l, d, s); }
    void UpdateTip(int l, int d) override { Add("UpdateTip", l, d); }
    void RepaintTile(int l, int d) override { Add("RepaintTile", l, d); }
    void ProcessReceivedData(int l, int d) override { Add("ProcessReceivedData", l, d); }
    void StartReceivedDataWorker(int l, int d) override { Add("StartReceivedDataWorker", l, d); }
    // Packs both message parameters into one number: (2, 3) becomes 203. This stays unambiguous
    // while the second one is between 0 and 99.
    void PanelTransfer(int l, int d, int w, int lp) override { Add("PanelTransfer", l, d, w * 100 + lp); }
    void Log(CDeviceInfo& device, const std::string& text) override {
        logs.push_back(device.m_strName + ":" + Cp936ToUtf8(text));
    }
    void ShowWarning(const std::string& title, const std::string& text) override {
        warnings.push_back(Cp936ToUtf8(title) + "|" + Cp936ToUtf8(text));
        if (onWarning) onWarning();
    }
};

// Builds a motion record byte by byte: X and Y as four bytes each, then J in three bytes, low byte
// first, so 123456 (0x01E240) is stored as 40 E2 01. A J above 0xFFFFFF would lose its top byte.
// Byte 13 keeps the default of C3BRecord, without the parameter flag set by Steps().
C3BRecord Rec(int32_t x, int32_t y, uint32_t j, uint8_t axis, uint8_t kind) {
    C3BRecord r;
    std::memcpy(r.bytes, &x, 4);
    std::memcpy(r.bytes + 4, &y, 4);
    r.bytes[8] = static_cast<uint8_t>(j);
    r.bytes[9] = static_cast<uint8_t>(j >> 8);
    r.bytes[10] = static_cast<uint8_t>(j >> 16);
    r.bytes[11] = axis;
    r.bytes[12] = kind;
    return r;
}

// One program step: the record the machine should hold and the element
// that is sent for it.
struct Step {
    C3BRecord record;
    // Goes into the sent element's kind, and is expected again in the element loaded back from the
    // machine.
    uint8_t elementKind;
    uint8_t segmentKind;
};

// Lines in all four quadrants, arcs both ways, a jump, a pause and a
// parameter record.
std::vector<Step> Steps() {
    // Byte 13 carries the flag that marks this as a parameter record, not a motion. FillProfile
    // takes the element's settings from these same bytes, so the two descriptions of the step
    // cannot drift apart.
    C3BRecord param;
    const uint8_t p[13] = {2, 12, 0, 24, 0, 3, 0, 2, 4, 5, 0, 0, 1};
    std::memcpy(param.bytes, p, 13);
    param.bytes[13] = C3BRecord::kParameterFlag;
    return {
        {param, kKindParameters, 0},
        {Rec(1000, 2000, 2000, 1, 8), kKindLine, kSegContour},
        {Rec(3000, 10, 3000, 0, 9), kKindLine, kSegJump},
        {Rec(40, 400, 400, 1, 11), kKindLine, kSegContour},
        {Rec(56, 78, 78, 1, 10), kKindLine, kSegPause},
        {Rec(1000, 0, 2000, 1, 0), kKindArc, kSegContour},
        {Rec(0, 1000, 1000, 0, 5), kKindArc, kSegContour},
        {Rec(5, 5, 123456, 0, 3), kKindArc, kSegContour},
    };
}

// The number is the one printed in the line. Profiles to be sent use 1 throughout, while lines
// loaded back are expected to be numbered by position, starting from 1.
std::string LineOf(const C3BRecord& r, uint32_t number) {
    std::string line;
    Format3BRecord(1, r, line, number);
    return line;
}

// Turns the steps into a profile as it stands before sending. Elements and lines are parallel
// arrays, so each step must add one entry to both; the replies find a segment's counterpart by
// that shared index.
void FillProfile(CEntityData& set, const std::vector<Step>& steps) {
    set.Reset();
    for (size_t i = 0; i < steps.size(); ++i) {
        PathElement e = ZeroElement();
        e.kind = steps[i].elementKind;
        e.segmentKind = steps[i].segmentKind;
        e.length = 5000;
        if (e.kind == kKindParameters) {
            const C3BRecord& r = steps[i].record;
            // The record holds this value one higher than the element does: byte 0 is 2, so 1 is
            // written at offset 60 of the element.
            const int32_t cut = r.bytes[0] - 1;
            std::memcpy(e.Bytes() + 60, &cut, 4);
            e.SetParamPulseWidth(r.bytes[1]);
            // The element keeps the gap as a multiple of the pulse width, so the record's gap is
            // divided by byte 1, which is 12 here and must not be zero.
            e.SetParamGapRatio(static_cast<float>(r.pulseGap()) / r.bytes[1]);
            e.SetParamPulseCurrent(r.bytes[5]);
            e.SetParamWireSpeed(static_cast<int8_t>(r.bytes[7]));
            e.SetParamLs(r.bytes[8]);
            e.SetParamFw(r.bytes[9]);
        }
        set.m_arrElements.push_back(e);
        // A parameter element has no motion line, so a placeholder takes its slot and keeps the
        // line index equal to the element index.
        set.m_arrLines.push_back(e.kind == kKindParameters ? "N     : (CUSTOM=0)" : LineOf(steps[i].record, 1));
    }
}

// Couples the real engine, dispatcher and simulated controller of SimStation with the replies
// under test. The replies keep references to the engine, the context and the hooks, so hooks has
// to be declared before replies.
struct Transfer : ::testing::Test, test::SimStation {
    std::map<const CDeviceInfo*, TileSendState> tiles;
    RecordingHooks hooks;
    TransferReplies replies{engine, ctx, hooks};

    Transfer() {
        // Devices are indexed from 0 in the program, but the simulated controller is addressed
        // from 1: Dev(0) is WithProgramDevice(1).
        AddDevices(2, kTransferControllerA);
        // Tile state is created on first use. Nodes of std::map do not move when others are
        // inserted, so the pointer handed out stays valid as further devices are added.
        ctx.tileOf = [this](CDeviceInfo& d) { return &tiles[&d]; };
        ctx.convertProgram = [this](CMessageItem& item, CDeviceInfo& d) {
            return ConvertDeviceProgram(item, d, tiles[&d].sizeFigure);
        };
        // The handlers must be registered before the link opens and the first exchange is pumped,
        // or those replies would find none of them.
        replies.Install(dispatcher);
        EXPECT_TRUE(link.OpenUsbDevice());
        Pump();
    }
    CDeviceInfo& Dev(int i) { return *system.GetDevice(0, i); }
    TileSendState& Tile(int i) { return tiles[&Dev(i)]; }
    // ASSERT cannot be used in a constructor, so it sits in this void helper. When it fails it
    // leaves only Pump: the calling test carries on with the failure recorded.
    void Pump() { ASSERT_TRUE(Settle()) << "the exchange did not settle"; }
    // Both profiles get the same steps. For a single profile the bottom set is emptied again and
    // the track mode is 0 instead of 2.
    void Load(int device, bool twoProfiles) {
        CDeviceInfo& d = Dev(device);
        FillProfile(d.m_workTop, Steps());
        FillProfile(d.m_workBottom, Steps());
        d.m_workTop.m_nTrackMode = twoProfiles ? 2 : 0;
        if (!twoProfiles) d.m_workBottom.Reset();
    }
    // The device's tile polls for the end of the direct send.
    void PollRunReport(int device) {
        // Completion of a direct send is learnt only from the answer to this request. The
        // following Pump also lets everything the completion starts run out: the program report
        // and the whole verifying read-back.
        ASSERT_EQ(engine.SendDeviceCommand(0, device, CMD_RUN_REPORT, "", 0, true), 0);
        Pump();
    }
    // Compares a loaded set with Steps(), the parameter record included, which is expected as a
    // formatted line and not as the placeholder. Lines are numbered from 1, so index 0 must show
    // 1. Callers leave segment kinds out after a store.
    void ExpectLoaded(const CEntityData& set, bool checkSegmentKinds) {
        const std::vector<Step> steps = Steps();
        ASSERT_EQ(set.m_arrElements.size(), steps.size());
        ASSERT_EQ(set.m_arrLines.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(set.m_arrLines[i], LineOf(steps[i].record, static_cast<uint32_t>(i + 1))) << i;
            EXPECT_EQ(set.m_arrElements[i].kind, steps[i].elementKind) << i;
            if (checkSegmentKinds) { EXPECT_EQ(set.m_arrElements[i].segmentKind, steps[i].segmentKind) << i; }
        }
    }
};

// Follows a direct send through its whole chain: chunks, run report, program report, then a
// read-back of the segments against the sent profile, once with one profile and once with two.
TEST_F(Transfer, DirectSendIsVerifiedByReadingItBack) {
    for (bool two : {false, true}) {
        hooks = RecordingHooks{};
        // Recorded frames pile up over both rounds, so the requests of this round are counted as a
        // difference.
        const size_t requestsBefore = FramesOf(CMD_READ_BACK).size();
        Load(0, two);
        Tile(0).sizeFigure = 321;
        ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, "text", 'a', false), 0);
        // The item was queued without being sent at once, which leaves time to give it a path
        // before ServiceSendQueue starts on it. The completion takes the file name "part.3b" from
        // that path.
        Dev(0).m_queue.back().m_strPath = "D:\\nc\\part.3b";
        engine.ServiceSendQueue(-1, true, true);
        Pump();
        EXPECT_EQ(Tile(0).m_nTransferState, 1);
        // Each written chunk reported its share, never more than all.
        const auto shares = hooks.Values("TransferProgress");
        ASSERT_FALSE(shares.empty());
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        EXPECT_LE(shares.back(), 100);
        PollRunReport(0);
        ASSERT_EQ(hooks.logs.size(), 1u);
        EXPECT_EQ(hooks.logs[0], "M1:传送程序到设备完成");
        EXPECT_EQ(Dev(0).m_strLastDownload, "part.3b");

        EXPECT_EQ(Tile(0).m_nTransferState, 255);
        EXPECT_EQ(Dev(0).m_bDirectMark, 1);
        EXPECT_EQ(hooks.Count("UpdateTaskTime"), 1);
        EXPECT_EQ(hooks.Count("ShowAuxiliaryPanel"), 1);
        EXPECT_EQ(hooks.Values("ArmTile5"), std::vector<int64_t>{300});
        // Frames of the earlier round are still in the list, so this round's pair is taken from
        // its end: the description of the program first, then a second report with the single
        // payload byte 0x0A.
        const auto reports = FramesOf(CMD_PROGRAM_REPORT);
        ASSERT_GE(reports.size(), 2u);
        const std::string& report = reports[reports.size() - 2];
        // Six head bytes and the seven bytes of the description. The description therefore starts
        // at index 6 with the two-profile flag, and the count fills indexes 7 and 8.
        ASSERT_EQ(report.size(), 13u);
        EXPECT_EQ(static_cast<uint8_t>(report[6]), two ? 2 : 0);
        EXPECT_EQ(static_cast<uint8_t>(report[8]), 8);  // element count, high byte first
        // The sequence number in byte 1 is copied from the frame itself, as it depends on how many
        // frames went out before.
        EXPECT_EQ(reports.back(), std::string({static_cast<char>(CMD_PROGRAM_REPORT), reports.back()[1], 1, 0, 2, 100,
                                               0x0A}));

        // Every segment but the parameter record's was asked for and matched.
        // Segment 1 is the parameter record: asked for, not compared; in
        // two profiles the top's one is skipped.
        EXPECT_EQ(FramesOf(CMD_READ_BACK).size() - requestsBefore, two ? 15u : 8u);
        ASSERT_EQ(hooks.Count("ReadBackVerified"), 1);
        EXPECT_EQ(hooks.Values("ReadBackVerified"), std::vector<int64_t>{0});
        ASSERT_FALSE(hooks.labels.empty());
        EXPECT_EQ(hooks.labels.back(), "回读校验完成,校验正确");
        EXPECT_EQ(hooks.Values("ReadBackProgress").back(), 100);
        EXPECT_TRUE(hooks.warnings.empty());
        sim.WithProgramDevice(1, [&](SimProgramDevice& p) {
            // Two profiles of eight steps each are sixteen segments. Only fifteen were requested,
            // since the parameter record of the top profile is passed over.
            EXPECT_EQ(p.Program().segments.size(), two ? 16u : 8u);
            EXPECT_EQ(p.Program().twoProfiles, two);
        });
    }
}

// Sends a program by each route, empties the sets, then rebuilds them from the machine's answers.
// All four combinations of route and profile count must give the same lines and elements.
TEST_F(Transfer, StoredAndSentProgramsLoadBackAsTheSameSegments) {
    for (bool store : {false, true}) {
        for (bool two : {false, true}) {
            hooks = RecordingHooks{};
            Load(0, two);
            if (store) {
                ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_STORE_PROGRAM, "text", 'a', false), 0);
                // The path mixes both kinds of slash; the stored name must be what follows the
                // last one, "part7.3b".
                Dev(0).m_queue.back().m_strPath = "C:\\progs/sub\\part7.3b";
                engine.ServiceSendQueue(-1, true, true);
                Pump();
                EXPECT_EQ(hooks.Values("TransferProgressSent"), std::vector<int64_t>{kStoreCompleted});
                EXPECT_EQ(Dev(0).m_bStoreDone, 1);
                EXPECT_EQ(Dev(0).m_strLastStored, "part7.3b");
                EXPECT_EQ(Tile(0).m_nTransferState, 255);
                ASSERT_EQ(hooks.logs.size(), 1u);
                EXPECT_EQ(hooks.logs[0], "M1:送存程序完成");
            } else {
                ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, "text", 'a', true), 0);
                Pump();
                // This round does not poll the run report, so the state is set to finished by
                // hand. No verifying read-back runs, and the one started below is the only one.
                Tile(0).m_nTransferState = 255;
            }
            // The machine is asked for what it holds (a status reply does
            // this); the pair is refilled from its answers.
            Dev(0).m_workTop.Reset();
            // With both sets empty, whatever is found in them later can only come from the
            // read-back.
            Dev(0).m_workBottom.Reset();
            sim.WithProgramDevice(1, [](SimProgramDevice& p) { p.SetWorkpieceHeight(40000); });
            // The request byte "A" asks for a load into the sets, in contrast to "B", which
            // compares with them. The reply handler finds it in the answered frame.
            ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_READ_BACK_START, "A", 105, true), 0);
            Pump();
            SCOPED_TRACE(std::string(store ? "store" : "direct") + (two ? " two profiles" : " one profile"));
            EXPECT_EQ(hooks.labels.back(), "回读代码完成");
            EXPECT_EQ(hooks.Count("ReadBackVerified"), 1);
            const CEntityData& top = Dev(0).m_workTop;
            const CEntityData& bottom = Dev(0).m_workBottom;
            ExpectLoaded(top, !store);
            if (two) {
                ExpectLoaded(bottom, !store);
            } else {
                // The machine holds one profile only, yet the bottom set is filled too and ends
                // with as many elements as the top.
                EXPECT_EQ(bottom.m_arrElements.size(), top.m_arrElements.size());
            }
            // The top at the workpiece height, a one-profile bottom at the decoder's.
            EXPECT_EQ(top.m_arrElements[1].end.z, 40000.0);
            if (!two) { EXPECT_EQ(bottom.m_arrElements[1].end.z, 0.0); }
            // The heading counts the segments of one profile, so it ends at 8 even when the
            // machine holds sixteen in two profiles.
            EXPECT_NE(top.m_strText.find(Cp936(u8"回读程序：起始段 = 1  终止段 = 8")), std::string::npos);
            EXPECT_NE(top.m_strText.find("DD\r\n"), std::string::npos);
        }
    }
}

// A mismatch must stop the read-back at once, with one warning and no further requests.
TEST_F(Transfer, AnAlteredSegmentFailsTheVerificationOnce) {
    Load(0, false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, "text", 'a', true), 0);
    Pump();
    // The segment index counts from 0 here, so 3 is the fourth segment. Segments 1 to 3 still
    // match and the fourth request is the last.
    sim.WithProgramDevice(1, [](SimProgramDevice& p) { p.AlterSegment(3, 1); });
    // The warning comes after the answered frame has left the wire queue.
    size_t inFlightAtWarning = 99;
    // A negative result means that no read-back request is on the wire any more. The starting
    // value 99 lets the check fail if the hook never ran.
    hooks.onWarning = [&] { inFlightAtWarning = engine.FindWireItemByKey(0, 0, CMD_READ_BACK) < 0 ? 0 : 1; };
    PollRunReport(0);
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(hooks.warnings[0], "出错|代码校验错误，重新传送程序！");
    EXPECT_EQ(inFlightAtWarning, 0u);
    EXPECT_EQ(hooks.Count("ReadBackVerified"), 0);
    EXPECT_EQ(FramesOf(CMD_READ_BACK).size(), 4u);  // segments 1 to 3 and the altered 4
}

TEST_F(Transfer, VerifyingOneDeviceWhileAnotherIsShownUsesTheAnsweredOne) {
    // Device 1 holds another program; device 2's send is checked against
    // device 2's own pair.
    Load(0, false);
    // One differing line in the first device's profile: a comparison with the wrong device's set
    // would fail on it and raise a warning.
    Dev(0).m_workTop.m_arrLines[2] = LineOf(Rec(9, 9, 9, 0, 8), 1);
    Load(1, true);
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, CMD_DIRECT_SEND, "text", 'a', true), 0);
    Pump();
    PollRunReport(1);
    EXPECT_TRUE(hooks.warnings.empty());
    ASSERT_EQ(hooks.Count("ReadBackVerified"), 1);
    for (const Call& c : hooks.calls)
        if (c.what == "ReadBackVerified") { EXPECT_EQ(c.device, 1); }
    EXPECT_EQ(hooks.labels.back(), "回读校验完成,校验正确");
}

// Empty answers are retried, but not without end: the first request and ten repeats make eleven,
// then the read-back gives up, stops its timer and clears its total without a warning.
TEST_F(Transfer, TheEleventhEmptySegmentReplyEndsSilently) {
    Load(0, false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, "text", 'a', true), 0);
    Pump();
    sim.WithProgramDevice(1, [](SimProgramDevice& p) { p.SetNoSegments(true); });
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_READ_BACK_START, "A", 105, true), 0);
    Pump();
    EXPECT_EQ(FramesOf(CMD_READ_BACK).size(), 11u);
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(hooks.Count("ReadBackVerified"), 0);
    EXPECT_EQ(hooks.Count("KillMain10"), 1);
    EXPECT_EQ(Tile(0).m_nReadBackTotal, 0u);
}

TEST_F(Transfer, TheReadBackTimerAsksTheArmingDeviceAgain) {
    Load(1, false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, CMD_DIRECT_SEND, "text", 'a', true), 0);
    Pump();
    // The controller stays mute, so the number of segments never becomes known and no segment is
    // requested. The timer belongs to segment requests and must therefore not be armed.
    sim.SetAnswering(false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, CMD_READ_BACK_START, "A", 105, true), 0);
    Pump();
    // The start's answer was lost: nothing to time yet.
    EXPECT_EQ(hooks.Count("ArmMain10"), 0);
    sim.SetAnswering(true);
    // The unanswered request is still on the wire and in the device's queue. Both are emptied so
    // that the next start is not held up behind it.
    system.g_wireQueue.clear();
    Dev(1).m_queue.clear();
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, CMD_READ_BACK_START, "A", 105, true), 0);
    Pump();
    ASSERT_EQ(FramesOf(CMD_READ_BACK).size(), 8u);
    // A late tick asks device 2 (address 2) for its current segment, never the loaded device 1.
    Tile(1).m_nReadBackTotal = 8;
    // The read-back above has run to its end, so total and current segment are put back by hand to
    // look like one that stopped at segment 5 of 8.
    Tile(1).m_nReadBackCurrent = 5;
    replies.OnReadBackTimer();
    Pump();
    // The answer to it goes on loading from there: 5, then 6 to 8.
    const auto requests = FramesOf(CMD_READ_BACK);
    // The eight requests of the full read-back plus those for segments 5, 6, 7 and 8.
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(static_cast<uint8_t>(requests[8][2]), 2);
    // The payload follows the six head bytes and holds the segment number in 16 bits, low byte
    // first.
    EXPECT_EQ(requests[8].substr(6), std::string({5, 0}));
}

// Polls piece by piece until the tile reaches state 255. The text has 10 lines of 7 bytes and 90
// of 8, 790 bytes in all; at no more than 29 data bytes a piece that takes at least 28 polls.
TEST_F(Transfer, UploadPiecesCollectTheMachinesProgram) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "N" + std::to_string(i) + " X1\r\n";
    sim.WithProgramDevice(1, [&](SimProgramDevice& p) { p.SetUpload(text); });
    Tile(0).m_nTransferState = 9;
    // The bound keeps the test from looping for ever if the end is never recognised; the checks
    // below would then fail.
    for (int i = 0; i < 200 && Tile(0).m_nTransferState != 255; ++i) {
        ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_PROGRAM_PIECE, "", 0, true), 0);
        Pump();
    }
    EXPECT_EQ(Tile(0).m_strReceived, text);
    EXPECT_EQ(Tile(0).m_nBytesReceived, static_cast<int64_t>(text.size()));
    EXPECT_EQ(hooks.Count("ProcessReceivedData"), 1);
    EXPECT_EQ(hooks.Values("PanelTransfer"), std::vector<int64_t>{2 * 100 + kUploadDone});
    // The end of the upload is confirmed to the machine.
    EXPECT_EQ(FramesOf(CMD_TRANSFER_CANCEL).size(), 1u);
    EXPECT_TRUE(Dev(0).m_queue.empty());
}

// With pieces of at most 29 bytes the cap of 100 is passed on the fourth at the earliest. What was
// collected until then is thrown away, not processed as a shortened program.
TEST_F(Transfer, AnUploadPastTheCapEndsWithResultFive) {
    replies.uploadCap = 100;
    sim.WithProgramDevice(1, [&](SimProgramDevice& p) { p.SetUpload(std::string(500, 'x')); });
    Tile(0).m_nTransferState = 9;
    for (int i = 0; i < 50 && Tile(0).m_nTransferState != 255; ++i) {
        ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_PROGRAM_PIECE, "", 0, true), 0);
        Pump();
    }
    EXPECT_EQ(hooks.Values("PanelTransfer"), std::vector<int64_t>{2 * 100 + kUploadTooLarge});
    EXPECT_TRUE(Tile(0).m_strReceived.empty());
    ASSERT_EQ(hooks.logs.size(), 1u);
    EXPECT_EQ(hooks.logs[0], "M1:接收程序超出容量上限,停止接收");
    EXPECT_EQ(hooks.Count("ProcessReceivedData"), 0);
}

TEST_F(Transfer, ALargeProgramIsConvertedByAWorkerAndFramedOnlyWhenDone) {
    // postResult is called on the worker's thread while the test reads the list on its own, so
    // every access to results takes this lock.
    std::mutex mutex;
    std::vector<ConversionResult> results;
    ProgramConversion conversion(engine, ctx);
    conversion.postResult = [&](ConversionResult r) {
        std::lock_guard lock(mutex);
        results.push_back(std::move(r));
    };
    conversion.Install();
    // Waits at least 20 seconds before giving up. The lock is released before each sleep,
    // otherwise the worker could not post its result.
    auto waitResult = [&] {
        for (int i = 0; i < 20000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!results.empty()) {
                    ConversionResult r = std::move(results.back());
                    results.clear();
                    return r;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no result";
        return ConversionResult{};
    };
    // The length of the text sends the conversion to a worker: the sets hold the same eight steps
    // that other tests convert directly with a short text.
    const std::string bigText(70000, 'x');
    Load(0, false);
    std::string expected(12, 'A');
    {
        // The same conversion done directly gives the reference. Its size figure must equal the
        // tile's, because that is what the worker's conversion is given.
        ConversionInput in;
        in.top = &Dev(0).m_workTop;
        Tile(0).sizeFigure = 7;
        in.sizeFigure = 7;
        ASSERT_EQ(ConvertProgram(CMD_DIRECT_SEND, in, expected), kConvertOk);
    }
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, bigText, 'a', true), 0);
    ASSERT_EQ(Dev(0).m_queue.size(), 1u);
    // While this flag is set the queue must not cut frames from the item. Pumping therefore sends
    // nothing until OnJobDone has taken over the result on this thread.
    EXPECT_TRUE(Dev(0).m_queue[0].m_bBuilding);
    Pump();
    EXPECT_TRUE(FramesOf(CMD_DIRECT_SEND).empty());
    conversion.OnJobDone(waitResult());
    Pump();
    const auto frames = FramesOf(CMD_DIRECT_SEND);
    ASSERT_EQ(frames.size(), 1u);
    // The six head bytes are left out, since they contain the sequence number the engine chose.
    EXPECT_EQ(frames[0].substr(6), expected.substr(6));

    // A failing conversion drops its item with the code error.
    Dev(0).m_workTop.m_arrLines[1] = "B1 X2 B3 GX L1";
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_STORE_PROGRAM, bigText, 'a', true), 0);
    conversion.OnJobDone(waitResult());
    EXPECT_TRUE(Dev(0).m_queue.empty());
    Pump();
    EXPECT_TRUE(FramesOf(CMD_STORE_PROGRAM).empty());

    // Cancelling joins the worker: nothing comes back, nothing is framed.
    CEntityData& top = Dev(0).m_workTop;
    for (int i = 0; i < 300000; ++i) {
        top.m_arrElements.push_back(top.m_arrElements[1]);
        top.m_arrLines.push_back(top.m_arrLines[2]);
    }
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, bigText, 'a', true), 0);
    Dev(0).m_queue.clear();
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(results.empty());
    }
    Pump();
    // The one frame is that of the first send; the cancelled item added none.
    EXPECT_EQ(FramesOf(CMD_DIRECT_SEND).size(), 1u);
}

// Replies handed to the dispatcher directly, against a frame in flight.
struct Replies : Transfer {
    // Puts a frame on the wire queue as if it had been sent completely and returns its sequence
    // number, by which the reply finds it. The payload starts at index 6, so with an empty payload
    // there is no request byte to read.
    uint8_t InFlight(uint8_t code, const std::string& payload = {}, int device = 0) {
        CMessageItem f;
        f.m_nCode = code;
        f.m_nLayout = 0;
        f.m_nDevice = device;
        f.m_nSeq = engine.TakeSeq();
        f.m_strPacket = std::string({static_cast<char>(code), static_cast<char>(f.m_nSeq), 1, 0, 0, 'x'}) + payload;
        f.m_nSent = static_cast<int32_t>(f.m_strPacket.size());
        system.g_wireQueue.push_back(f);
        return f.m_nSeq;
    }
    // Hands a reply straight to the dispatcher, without the link. The handler has run when this
    // returns, so effects can be checked on the next line. Bytes 2 and 3 carry the small arguments
    // of replies without a body.
    void Reply(uint8_t code, uint8_t key, std::vector<uint8_t> body, uint8_t b2 = 0, uint8_t b3 = 0) {
        DevicePacket p;
        p.bytes = {code, key, b2, b3, 0, 0, 0, 0};
        p.body = std::move(body);
        dispatcher.OnDevicePacket(p);
    }
};

// Feeds five free-space figures into a running send. The clock is simulated, so the gaps of 100
// and 900 seconds cost no time.
TEST_F(Replies, DirectSendProgressPacesTimerOneAtMost30Seconds) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    CMessageItem item;
    item.m_nCode = CMD_DIRECT_SEND;
    item.m_strPacket = std::string(100000, 'c');
    item.m_nSent = 5000;
    Dev(0).m_queue.push_back(item);
    TileSendState& t = Tile(0);
    t.hold = true;  // no frames are cut from the item meanwhile
    t.m_nTransferState = 1;
    t.m_nBytesTotal = 100000 - 11;
    const struct {
        uint32_t free;
        uint32_t advanceMs;
        int sentAdvance;
    } steps[] = {{100, 0, 0}, {10, 100000, 200}, {0, 900000, 0}, {250, 0, 0}, {300, 0, 0}};
    for (const auto& s : steps) {
        now += s.advanceMs;
        Dev(0).m_queue.front().m_nSent += s.sentAdvance;
        // The free space is split low byte first: 300 travels as 44 and 1.
        Reply(CMD_DIRECT_SEND, InFlight(CMD_DIRECT_SEND), {}, static_cast<uint8_t>(s.free),
              static_cast<uint8_t>(s.free >> 8));
        EXPECT_TRUE(system.g_wireQueue.empty());
    }
    // The tick source refers to the local variable now, so it has to be removed before the test
    // ends. Only EXPECT is used up to here, because an ASSERT could leave the function with the
    // source still set.
    SetTickSource(nullptr);
    const auto arms = hooks.Values("ArmTile1");
    ASSERT_FALSE(arms.empty());
    for (int64_t ms : arms) EXPECT_LE(ms, 30000);
    // The last arming belongs to the step with 0 free, where nothing was sent for 900 seconds; the
    // wait worked out from that is cut to the limit.
    EXPECT_EQ(arms.back(), 30000);
    EXPECT_FALSE(t.pacing);  // 250 free: no pacing; 300 changed nothing
    EXPECT_EQ(t.m_nBytesSent, 5000 + 200 + 250 - 268);
    // Five replies but four progress calls, since the one with 300 free changes nothing.
    EXPECT_EQ(hooks.Count("ReadBackProgress"), 4);
}

TEST_F(Replies, RunReportCompletesOnReceivedPlusFourEvenWhenBusy) {
    const struct {
        uint32_t received;
        uint8_t busy;
        int64_t total;
        bool complete;
    } cases[] = {{96, 1, 100, true}, {95, 1, 100, false}, {10, 0, 100, true}, {0, 1, 0, true}, {5, 1, 3, true}};
    // A send is complete when the machine is not busy, or when received plus 4 reaches the total:
    // 96 + 4 meets 100 although busy, 95 + 4 = 99 does not.
    for (const auto& c : cases) {
        hooks = RecordingHooks{};
        Tile(0).m_nTransferState = 1;
        Tile(0).m_nBytesTotal = c.total;
        Tile(0).m_strSendName = "a.3b";
        std::vector<uint8_t> body(7, 0);
        // The received count lies in body bytes 1 to 4 and the busy flag in byte 6, so a usable
        // body needs seven bytes.
        std::memcpy(body.data() + 1, &c.received, 4);
        body[6] = c.busy;
        Reply(CMD_RUN_REPORT, InFlight(CMD_RUN_REPORT), body);
        EXPECT_EQ(Tile(0).m_nTransferState, c.complete ? 255 : 1) << c.received;
        EXPECT_EQ(hooks.logs.size(), c.complete ? 1u : 0u);
        // A completion queues further commands for the device, so an empty queue shows that none
        // took place.
        EXPECT_EQ(Dev(0).m_queue.empty(), !c.complete);
        Dev(0).m_queue.clear();
        system.g_wireQueue.clear();
    }
    // A short body is a failed read: the frame only retires.
    Tile(0).m_nTransferState = 1;
    // Four bytes cannot hold the count. If the 200 were used all the same, it would exceed the
    // total of 3 left by the last case and complete the send.
    Reply(CMD_RUN_REPORT, InFlight(CMD_RUN_REPORT), {0, 200, 0, 0});
    EXPECT_EQ(Tile(0).m_nTransferState, 1);
    EXPECT_TRUE(system.g_wireQueue.empty());
}

// A store's answer counts only if the item at the head of the queue is a store and has been sent
// to its last byte. First the code is wrong with 7 of 7 bytes sent, then the code is right with
// only 3 sent; both times the frame just retires.
TEST_F(Replies, StoreDoneOnlyForAWholeStoreAtTheHead) {
    CMessageItem item;
    item.m_nCode = CMD_DIRECT_SEND;
    item.m_strPacket = "abcdefg";
    item.m_nSent = 7;
    Dev(0).m_queue.push_back(item);
    Tile(0).hold = true;
    Tile(0).m_nTransferState = 2;
    Reply(CMD_STORE_PROGRAM, InFlight(CMD_STORE_PROGRAM), {});
    EXPECT_EQ(Dev(0).m_bStoreDone, 0);
    Dev(0).m_queue[0].m_nCode = CMD_STORE_PROGRAM;
    Dev(0).m_queue[0].m_nSent = 3;
    Reply(CMD_STORE_PROGRAM, InFlight(CMD_STORE_PROGRAM), {});
    EXPECT_EQ(Dev(0).m_bStoreDone, 0);
    EXPECT_EQ(hooks.calls.size(), 0u);
    EXPECT_TRUE(system.g_wireQueue.empty());
}

TEST_F(Replies, DeviceValuesNeverIndexPastASet) {
    Load(0, true);
    TileSendState& t = Tile(0);
    // A two-profile total above 32,767 doubles in 32 bits.
    Reply(CMD_READ_BACK_START, InFlight(CMD_READ_BACK_START, "B"), {1, 0xFF, 0xFF, 0, 0, 0, 0});
    // The first body byte marks two profiles and doubles the count: 65535 becomes 131070, which no
    // longer fits 16 bits.
    EXPECT_EQ(t.m_nReadBackTotal, 2u * 65535u);
    // Segments far beyond the sets are mismatches, not reads past the end.
    t.m_nReadBackCurrent = 70000;
    std::vector<uint8_t> seg(17, 0);
    seg[0] = 1;
    Reply(CMD_READ_BACK, InFlight(CMD_READ_BACK), seg);
    EXPECT_EQ(hooks.warnings.size(), 1u);
    // Loading with a huge total and a short body, then with a total of 0.
    hooks = RecordingHooks{};
    // A total of 0 leaves no read-back running, so the segment that follows must find nothing to
    // do.
    Reply(CMD_READ_BACK_START, InFlight(CMD_READ_BACK_START, "A"), {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(t.m_nReadBackTotal, 0u);
    Reply(CMD_READ_BACK, InFlight(CMD_READ_BACK), seg);
    // The body breaks off inside the count. The 3 that did arrive must not be taken as a total.
    Reply(CMD_READ_BACK_START, InFlight(CMD_READ_BACK_START, "A"), {0, 3, 0});
    EXPECT_EQ(t.m_nReadBackTotal, 0u);
    // Segment records of every kind and marker load or are skipped.
    Reply(CMD_READ_BACK_START, InFlight(CMD_READ_BACK_START, "A"), {0, 0, 1, 0, 0, 0, 0});
    ASSERT_EQ(t.m_nReadBackTotal, 256u);
    for (int kind = 0; kind < 256; ++kind) {
        std::vector<uint8_t> r(17, 0xFF);
        r[0] = 1;
        // The record starts at body byte 1, so this is its byte 12, the kind, and the next one its
        // byte 13, the marker. Multiplying by 7 and keeping eight bits runs the marker through all
        // 256 values in another order than the kind: kind 37 gets 259 - 256 = 3.
        r[13] = static_cast<uint8_t>(kind);
        r[14] = static_cast<uint8_t>(kind * 7);
        Reply(CMD_READ_BACK, InFlight(CMD_READ_BACK), r);
    }
    EXPECT_EQ(hooks.Count("ReadBackVerified"), 1);
    // One reply per segment of the total of 256, so the last one ends the load. Each record must
    // leave a line, even one of an unknown kind, or the later indexes would shift.
    EXPECT_EQ(Dev(0).m_workTop.m_arrLines.size(), 256u);
    // A start answered for a frame of another code reads no request byte.
    Reply(CMD_READ_BACK_START, InFlight(26, ""), {0, 5, 0, 0, 0, 0, 0});
    EXPECT_EQ(t.m_nReadBackTotal, 0u);
    // 134 pieces: lengths above 29 and blocks not of 30 bytes are ignored.
    t.m_nTransferState = 9;
    std::vector<uint8_t> piece(30, 'a');
    // The low five bits are the data length: these flags give 30 or 31, one or two more than the
    // block has room for after its flag byte.
    for (uint8_t flags : {0x9E, 0x9F, 0x5E, 0x7F}) {
        piece[0] = flags;
        Reply(CMD_PROGRAM_PIECE, InFlight(CMD_PROGRAM_PIECE), piece);
    }
    // The length of 5 is acceptable here, but the block is one byte short of 30 and must be
    // ignored for that alone.
    piece[0] = 0x85;
    piece.resize(29);
    Reply(CMD_PROGRAM_PIECE, InFlight(CMD_PROGRAM_PIECE), piece);
    EXPECT_EQ(t.m_nBytesReceived, 0);
    EXPECT_EQ(t.m_nTransferState, 9);
    EXPECT_TRUE(system.g_wireQueue.empty());
}

TEST_F(Replies, AnEmptyUploadPieceArmsThePollByTheBaudIndex) {
    // Slower line settings wait longer before the next poll. Index 200 lies outside the range and
    // gives the same 78 ms as index 9, so a bad setting cannot read past the periods.
    const std::pair<uint8_t, int64_t> cases[] = {{0, 27300}, {5, 625}, {9, 78}, {200, 78}};
    for (auto [index, ms] : cases) {
        hooks = RecordingHooks{};
        Dev(0).m_nBaudIndex = index;
        std::vector<uint8_t> piece(30, 0);
        // Length 0 in the low five bits: the machine has nothing to hand over yet, so the tile has
        // to ask again later.
        piece[0] = 0x80;
        Reply(CMD_PROGRAM_PIECE, InFlight(CMD_PROGRAM_PIECE), piece);
        EXPECT_EQ(hooks.Values("ArmTile1"), std::vector<int64_t>{ms}) << int(index);
        EXPECT_TRUE(Tile(0).pacing);
    }
}

TEST_F(Replies, ALargeUploadIsFinishedByTheWorker) {
    // Both sides of the limit: with the five bytes of this piece the count becomes 65535, which
    // goes to the worker, or 65534, which is processed in place.
    for (int64_t before : {65535 - 5, 65534 - 5}) {
        hooks = RecordingHooks{};
        Tile(0).m_nBytesReceived = before;
        std::vector<uint8_t> piece(30, 'z');
        // Five data bytes, and the bit 0x40 marks the piece as the last one, which sets off the
        // processing.
        piece[0] = 0x45;
        Reply(CMD_PROGRAM_PIECE, InFlight(CMD_PROGRAM_PIECE), piece);
        const bool worker = before + 5 >= 65535;
        EXPECT_EQ(hooks.Count("StartReceivedDataWorker"), worker ? 1 : 0);
        EXPECT_EQ(hooks.Count("ProcessReceivedData"), worker ? 0 : 1);
        system.g_wireQueue.clear();
    }
}

// The program description's count field holds 16 bits: a longer program
// tells the machine 65535 and says so in the device log, never the low
// bits of its count.
TEST(ProgramReportTest, ALongProgramsCountIsTheFieldsLargestAndTold) {
    struct Row {
        size_t elements;
        uint16_t sent;
        // Cutting to the low 16 bits would report 65536 elements as 0 and 70000 as 4464. Exactly
        // 65535 still fits, so it gets no note.
        bool told;
    } rows[] = {{0, 0, false}, {8, 8, false}, {65535, 65535, false}, {65536, 65535, true}, {70000, 65535, true}};
    for (const Row& r : rows) {
        CEntityData top;
        top.m_arrElements.resize(r.elements);
        // The program's own thickness of 40 mm must win over the device's 10 passed below, giving
        // 40000 micrometres.
        top.m_fThickness = 40.0f;
        std::string note;
        const std::string report = ProgramReport(top, 10.0f, &note);
        ASSERT_EQ(report.size(), 7u);
        EXPECT_EQ(static_cast<uint8_t>(report[1]) * 256 + static_cast<uint8_t>(report[2]), r.sent) << r.elements;
        EXPECT_EQ(static_cast<uint8_t>(report[5]) * 256 + static_cast<uint8_t>(report[6]), 40000 % 65536);
        EXPECT_EQ(!note.empty(), r.told) << r.elements;
        if (r.told) {
            // The note has to name the real count, because the report itself can no longer show
            // it.
            EXPECT_NE(Cp936ToUtf8(note).find(std::to_string(r.elements)), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace sparvik
