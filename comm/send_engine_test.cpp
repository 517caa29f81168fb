/*
 * Drives the send engine against a fake context and devices, with a chunk writer that records
 * bytes in place of a controller. Most tests queue commands, run ServiceSendQueue by hand and play
 * the answer by marking the head frame as written and retiring it. A lost answer is played by
 * clearing the wire queue, which leaves the device item as it was. Time comes from a replaceable
 * tick source, so the watchdog tests run without waiting.
 */
#include "comm/send_engine.h"

#include <gtest/gtest.h>

#include <set>

#include "comm/comm_fixture_test.h"
#include "comm/request_encoding.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using testing::Bytes;
using testing::TestContext;
using testing::TestDevice;

// The context is declared before the engine, which keeps a reference to it.
struct Engine : ::testing::Test {
    TestContext ctx;
    SendEngine engine{ctx};
    std::vector<std::string> chunks;
    bool writeOk = true;

    Engine() {
        engine.SetChunkWriter([this](const uint8_t* data, size_t& length) {
            if (!writeOk) return false;
            chunks.emplace_back(reinterpret_cast<const char*>(data), length);
            return true;
        });
    }
    // The head frame is written whole and answered: it is retired.
    std::string AnswerHead() {
        // The frame is copied before the call, because retiring erases it. The same call may also
        // cut the next frame, so the wire queue need not be shorter afterwards.
        CMessageItem& head = engine.g_wireQueue.front();
        head.m_nSent = static_cast<int32_t>(head.m_strPacket.size());
        std::string frame = head.m_strPacket;
        engine.ServiceSendQueue(0, false, true);
        return frame;
    }
    // Sends a default-rule command whose packet has the given length.
    void SendOfLength(int layout, int device, size_t length, bool now = false) {
        // Packets with this code have six bytes besides the payload, so length must be at least 6
        // or the subtraction wraps.
        ASSERT_EQ(engine.SendDeviceCommand(layout, device, 26, std::string(length - 6, 'd'), 99, now), 0);
    }
};

// The cases sit on the limits: 250 bytes fit one frame, and one more byte needs a second of 6 + 1
// = 7. With 746 bytes, exactly 248 remain for the third frame, which must still be the last.
TEST_F(Engine, LongPacketsAreCutIntoFrames) {
    struct Case {
        size_t length;
        std::vector<std::pair<uint8_t, size_t>> frames;  // (byte 3, frame length)
    } cases[] = {
        {250, {{0, 250}}},
        {251, {{0, 250}, {0xFE, 7}}},
        {250 + 248 + 1, {{0, 250}, {0xFF, 254}, {0xFE, 7}}},
        {250 + 248 + 248, {{0, 250}, {0xFF, 254}, {0xFE, 254}}},
    };
    for (const Case& c : cases) {
        TestContext local;
        local.Add(0, 7);
        SendEngine e(local);
        ASSERT_EQ(e.SendDeviceCommand(0, 0, 26, std::string(c.length - 6, 'd'), 99, false), 0);
        const std::string packet = local.Dev(0, 0).queue.front().m_strPacket;
        std::string data;  // packet bytes 6.. as they arrive
        size_t n = 0;
        e.ServiceSendQueue(-1, false, true);
        while (!e.g_wireQueue.empty()) {
            // Stops the loop, and the read past the expected frames, if the engine cuts too many.
            ASSERT_LT(n, c.frames.size()) << c.length;
            CMessageItem& head = e.g_wireQueue.front();
            const std::string f = head.m_strPacket;
            EXPECT_EQ(static_cast<uint8_t>(f[3]), c.frames[n].first) << c.length << " frame " << n;
            EXPECT_EQ(f.size(), c.frames[n].second) << c.length << " frame " << n;
            EXPECT_EQ(static_cast<uint8_t>(f[4]), f.size() - 5);
            EXPECT_EQ(static_cast<uint8_t>(f[1]), head.m_nSeq);
            EXPECT_EQ(f[0], packet[0]);
            EXPECT_EQ(f[2], packet[2]);
            EXPECT_EQ(f[5], packet[5]);
            // The six header bytes are repeated in every frame, so only what follows them is
            // joined and compared with the packet.
            data += f.substr(6);
            head.m_nSent = static_cast<int32_t>(f.size());
            // Retires the frame and cuts the next one in the same pass; after the last frame the
            // wire stays empty and the loop ends.
            e.ServiceSendQueue(0, false, true);
            ++n;
        }
        EXPECT_EQ(n, c.frames.size());
        EXPECT_EQ(data, packet.substr(6));
        EXPECT_TRUE(local.Dev(0, 0).queue.empty()) << "the last frame finishes the item";
    }
}

TEST_F(Engine, TheHeadFrameIsWrittenInChunksOfSixtyFour) {
    ctx.Add(0, 7);
    SendOfLength(0, 0, 200, true);
    ASSERT_EQ(chunks.size(), 1u);
    // Sending at once wrote the first chunk only. Three more calls write 64, 64 and 8 bytes, and
    // the next returns false because 200 of 200 are written.
    while (engine.WriteNextChunk()) {
    }
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].size(), 64u);
    EXPECT_EQ(chunks[1].size(), 64u);
    EXPECT_EQ(chunks[2].size(), 64u);
    EXPECT_EQ(chunks[3].size(), 8u);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2] + chunks[3], engine.g_wireQueue.front().m_strPacket);
    // Writing a frame whole does not remove it; only its answer does.
    EXPECT_EQ(engine.g_wireQueue.front().m_nSent, 200);

    // A failed write leaves the count where it was.
    TestContext c2;
    c2.Add(0, 7);
    SendEngine e2(c2);
    e2.SetChunkWriter([](const uint8_t*, size_t&) { return false; });
    // The command still counts as queued, since the result tells nothing about the write.
    ASSERT_EQ(e2.SendDeviceCommand(0, 0, 26, "x", 99, true), 0);
    EXPECT_EQ(e2.g_wireQueue.front().m_nSent, 0);
}

TEST_F(Engine, AtMostThreeFramesAreInFlight) {
    for (int i = 0; i < 5; ++i) ctx.Add(0, static_cast<uint8_t>(i + 1));
    for (int i = 0; i < 5; ++i) SendOfLength(0, i, 10);
    // Each pass cuts one device frame at most, so three passes fill the wire and the other three
    // must add nothing.
    for (int pass = 0; pass < 6; ++pass) engine.ServiceSendQueue(-1, false, true);
    EXPECT_EQ(engine.g_wireQueue.size(), 3u);

    // A new command waits until a frame is retired.
    SendOfLength(0, 0, 12);
    engine.ServiceSendQueue(-1, false, true);
    EXPECT_EQ(engine.g_wireQueue.size(), 3u);
    // The retirement frees a place and the same pass fills it again, so the count is back at
    // three.
    AnswerHead();
    EXPECT_EQ(engine.g_wireQueue.size(), 3u);
}

// Each of three devices gets three commands. Every group of three answered frames must hold each
// address once, whatever the order within the group.
TEST_F(Engine, DevicesTakeTurns) {
    for (int i = 0; i < 3; ++i) ctx.Add(0, static_cast<uint8_t>(i + 1));
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 3; ++i) SendOfLength(0, i, 8 + static_cast<size_t>(round));
    std::vector<int> order;  // device addresses in the order their frames went out
    for (int step = 0; step < 40 && (order.size() < 9); ++step) {
        engine.ServiceSendQueue(-1, false, true);
        std::set<uint8_t> inFlight;
        for (const CMessageItem& f : engine.g_wireQueue)
            EXPECT_TRUE(inFlight.insert(static_cast<uint8_t>(f.m_strPacket[2])).second)
                << "one frame per device at a time";
        // Answers when the wire is full, and at every odd step as well, so that the last frames
        // are drained when fewer than three remain.
        if (engine.g_wireQueue.size() == 3 || step % 2) {
            order.push_back(static_cast<uint8_t>(AnswerHead()[2]));
        }
    }
    ASSERT_EQ(order.size(), 9u);
    for (int i = 0; i < 3; ++i) {
        std::set<int> window(order.begin() + 3 * i, order.begin() + 3 * i + 3);
        EXPECT_EQ(window, (std::set<int>{1, 2, 3})) << "round " << i;
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ctx.Dev(0, i).queue.empty());
}

// Checks the rotating scan alone: the pending list stays empty because the items do not come
// through SendDeviceCommand.
TEST_F(Engine, TheScanFindsItemsThatNoPendingEntryNames) {
    ctx.Add(0, 1);
    ctx.Add(1, 2);
    ctx.Add(1, 3);
    // Items put straight into the queues, as the reply handling may do.
    for (int d : {0, 1}) {
        CMessageItem item;
        item.m_nCode = 26;
        item.m_nLayout = 1;
        item.m_nDevice = d;
        item.m_nTag = 99;
        item.m_nSeq = engine.TakeSeq();
        ASSERT_GE(BuildPacket(item, ctx), 6);
        item.m_bReady = 1;
        ctx.Dev(1, d).queue.push_back(item);
    }
    // The scan starts at layout 1, device 1, so address 3 is cut first. The start then moves past
    // the end of the layout and wraps to layout 0, whose device has nothing, before layout 1,
    // device 0 gives address 2.
    engine.g_lastLayout = 1;
    engine.g_lastDevice = 1;
    engine.ServiceSendQueue(-1, false, true);
    engine.ServiceSendQueue(-1, false, true);
    ASSERT_EQ(engine.g_wireQueue.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(engine.g_wireQueue[0].m_strPacket[2]), 3);
    EXPECT_EQ(static_cast<uint8_t>(engine.g_wireQueue[1].m_strPacket[2]), 2);
}

TEST_F(Engine, ANewCommandReplacesAnUnsentStatePoll) {
    TestDevice& d = ctx.Add(0, 4);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 26, "a", 99, false), 0);
    // This poll is the last item and has not been cut when the next command arrives, so it is
    // taken out; the command ahead of it stays.
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 119, "", 0, false), 0);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 24, "b", 99, false), 0);
    ASSERT_EQ(d.queue.size(), 2u);
    EXPECT_EQ(d.queue[0].m_nCode, 26);
    EXPECT_EQ(d.queue[1].m_nCode, 24);

    // A poll that has gone out stays.
    d.queue.clear();
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 119, "", 0, false), 0);
    // Cutting the poll's frame makes its m_nSent nonzero, which is what protects it from the next
    // command.
    engine.ServiceSendQueue(-1, false, true);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 24, "b", 99, false), 0);
    ASSERT_EQ(d.queue.size(), 2u);
    EXPECT_EQ(d.queue[0].m_nCode, 119);
}

TEST_F(Engine, AnUnansweredFrameIsAskedAboutOrRepeated) {
    ctx.Add(0, 6);
    SendOfLength(0, 0, 9);
    engine.ServiceSendQueue(-1, false, true);
    const uint8_t firstSeq = engine.g_wireQueue.front().m_nSeq;
    engine.g_wireQueue.clear();  // its answer never came
    engine.ServiceSendQueue(-1, false, true);
    ASSERT_EQ(engine.g_wireQueue.size(), 1u);
    const CMessageItem& query = engine.g_wireQueue.front();
    // Only the first frame of the item was cut, so the engine asks with a six-byte query to
    // address 6 instead of repeating the nine bytes.
    EXPECT_EQ(query.m_strPacket, Bytes({103, query.m_nSeq, 6, 0, 1, 2}));
    EXPECT_NE(query.m_nSeq, firstSeq);
    EXPECT_EQ(query.m_nCode, 26) << "the query answers for the item";
    EXPECT_EQ(ctx.Dev(0, 0).tile.resendCounter, 1);

    // A lost continuation frame is sent again with byte 3 = 1 (more follows) or 0 (last).
    TestContext c2;
    c2.Add(0, 6);
    SendEngine e2(c2);
    // A packet of 508 bytes: 250 in the first frame, 248 in the second and 10 left for the third,
    // so both kinds of continuation can be lost.
    ASSERT_EQ(e2.SendDeviceCommand(0, 0, 26, std::string(250 + 248 + 10 - 6, 'q'), 99, false), 0);
    auto answer = [&] {
        e2.g_wireQueue.front().m_nSent = static_cast<int32_t>(e2.g_wireQueue.front().m_strPacket.size());
        e2.ServiceSendQueue(0, false, true);
    };
    e2.ServiceSendQueue(-1, false, true);
    answer();  // first frame answered, second cut
    const std::string second = e2.g_wireQueue.front().m_strPacket;
    e2.g_wireQueue.clear();
    e2.ServiceSendQueue(-1, false, true);
    std::string again = e2.g_wireQueue.front().m_strPacket;
    EXPECT_EQ(static_cast<uint8_t>(again[3]), 1);
    // Compared from byte 4 on, because a repeat has a new sequence number in byte 1 and another
    // mark in byte 3.
    EXPECT_EQ(again.substr(4), second.substr(4));
    answer();
    const std::string third = e2.g_wireQueue.front().m_strPacket;
    EXPECT_EQ(static_cast<uint8_t>(third[3]), 0xFE);
    e2.g_wireQueue.clear();
    e2.ServiceSendQueue(-1, false, true);
    again = e2.g_wireQueue.front().m_strPacket;
    // The repeated frame ends at byte 508, the end of the packet, so no more follows.
    EXPECT_EQ(static_cast<uint8_t>(again[3]), 0);
    EXPECT_EQ(again.substr(4), third.substr(4));
}

TEST_F(Engine, RefusedCommands) {
    TestDevice& offline = ctx.Add(0, 1);
    offline.offline = true;
    TestDevice& simulating = ctx.Add(0, 2);
    simulating.simulating = true;
    TestDevice& noAddress = ctx.Add(0, 255);
    const std::string offlineText = Cp936(u8"USB通讯离线状态不能完成该操作。");
    // The offline rows show the rule for messages: code 130 is silent with two devices selected
    // and reports with one, while code 26 reports even with two. Address 255 yields no packet,
    // which gives 1 and no message.
    struct Case {
        int device;
        uint8_t code;
        int selected;
        int result;
        std::string message;
    } cases[] = {
        {-1, 26, 1, -1, ""},  // the virtual device
        {0, 26, 2, -1, offlineText},
        {0, 130, 2, -1, ""},
        {0, 130, 1, -1, offlineText},
        {1, 26, 1, -1, Cp936(u8"请先退出仿真运行状态")},
        {2, 26, 1, 1, ""},  // nothing to send
    };
    for (const Case& c : cases) {
        ctx.messages.clear();
        ctx.selected = c.selected;
        EXPECT_EQ(engine.SendDeviceCommand(0, c.device, c.code, "p", 99, true), c.result) << c.device << " " << int(c.code);
        if (c.message.empty()) {
            EXPECT_TRUE(ctx.messages.empty()) << c.device << " " << int(c.code);
        } else {
            ASSERT_EQ(ctx.messages.size(), 1u);
            EXPECT_EQ(ctx.messages[0].second, c.message);
        }
    }
    // All commands asked to be sent at once, yet neither the device queues nor the wire may hold
    // anything.
    EXPECT_TRUE(offline.queue.empty() && simulating.queue.empty() && noAddress.queue.empty());
    EXPECT_TRUE(engine.g_wireQueue.empty());
    EXPECT_TRUE(chunks.empty());
}

TEST_F(Engine, AProgramTooLongForTheReceiverIsDropped) {
    TestDevice& d = ctx.Add(0, 3, "Cutter");
    // Conversion result 1 says that the program does not fit; it comes back through NextFrame to
    // TryCut, which drops the item. The item is queued by hand because SendDeviceCommand would
    // build the packet first and never queue it.
    ctx.convert = [](CMessageItem&, ICommDevice&) { return 1; };
    CMessageItem store;
    store.m_nCode = 105;
    store.m_nLayout = 0;
    store.m_nDevice = 0;
    store.m_bReady = 1;
    d.queue.push_back(store);
    engine.g_pendingDevices.push_back(0);
    engine.ServiceSendQueue(-1, true, true);
    EXPECT_TRUE(d.queue.empty());
    EXPECT_TRUE(engine.g_wireQueue.empty());
    ASSERT_EQ(ctx.messages.size(), 1u);
    EXPECT_EQ(ctx.messages[0].first, "Cutter-" + Cp936(u8"提示"));
    EXPECT_EQ(ctx.messages[0].second, Cp936(u8"程序长度超出了接收端容量，请使用直送方式传送。"));
}

TEST_F(Engine, ADirectSendStartsTheTilesTransfer) {
    TestDevice& d = ctx.Add(0, 3);
    d.tile.hold = true;
    CMessageItem send;
    send.m_nCode = 130;
    send.m_nLayout = 0;
    send.m_nDevice = 0;
    send.m_bReady = 1;
    send.m_strPath = "D:\\jobs\\gear.3b";
    d.queue.push_back(send);
    SetTickSource([] { return 4242u; });
    // Called directly, since the tile's hold would make TryCut pass the device over. The cut
    // itself clears the hold.
    engine.NextFrame(d.queue.front());
    SetTickSource(nullptr);
    EXPECT_EQ(d.tile.m_nTransferState, 1);
    EXPECT_FALSE(d.tile.hold);
    // The packet has 19 bytes, of which 11 are not counted as program bytes.
    EXPECT_EQ(d.tile.m_nBytesTotal, 19 - 11);
    EXPECT_EQ(d.tile.m_strSendName, "gear.3b");
    EXPECT_EQ(d.tile.sendStartTick, 4242u);
    EXPECT_TRUE(d.directSendRunning);
    EXPECT_EQ(d.directSendStarts, 1);
}

TEST_F(Engine, RetirementAdvancesOrFinishesTheDeviceItem) {
    TestDevice& d = ctx.Add(0, 3);
    SendOfLength(0, 0, 600);
    engine.ServiceSendQueue(-1, false, true);
    ASSERT_EQ(engine.g_wireQueue.size(), 1u);
    AnswerHead();  // more to come: the item waits for its next frame
    ASSERT_EQ(d.queue.size(), 1u);
    // The retirement set the item going again and the same pass cut its second frame, so 498 of
    // 600 bytes are cut.
    EXPECT_EQ(d.queue[0].m_nSent, 250 + 248);
    ASSERT_EQ(engine.g_wireQueue.size(), 1u);
    // The device went offline: the item goes at the next retirement.
    d.offline = true;
    // With 102 bytes still uncut an online device would keep the item; being offline is enough to
    // remove it.
    AnswerHead();
    EXPECT_TRUE(d.queue.empty());
}

TEST_F(Engine, HellosGoInFrontBehindTheHead) {
    ctx.Add(0, 3);
    SendOfLength(0, 0, 8);
    engine.ServiceSendQueue(-1, false, true);
    CMessageItem other;
    other.m_nCode = 125;
    engine.g_systemQueue.push_back(other);
    CMessageItem hello;
    hello.m_nCode = CMD_IDENTIFY;
    hello.m_nSeq = 200;
    engine.g_systemQueue.push_back(hello);
    hello.m_nSeq = 201;
    engine.g_systemQueue.push_back(hello);
    // The items are moved in the order 125, 200, 201. The first goes to the end and each hello
    // behind the one before, which gives 26, 200, 201, 125: four frames, as the limit of three
    // does not hold these back.
    engine.ServiceSendQueue(-1, false, true);
    ASSERT_GE(engine.g_wireQueue.size(), 3u);
    EXPECT_EQ(engine.g_wireQueue[0].m_nCode, 26);
    EXPECT_EQ(engine.g_wireQueue[1].m_nSeq, 200);
    EXPECT_EQ(engine.g_wireQueue[2].m_nSeq, 201);
    EXPECT_TRUE(engine.g_systemQueue.empty());
    AnswerHead();
    // The hello was queued without packet bytes and has them now that it is the head.
    EXPECT_EQ(engine.g_wireQueue[0].m_strPacket, Bytes({100, 200, 255, 0, 1, 0x48}));
}

// The command is still accepted into the device queue; it is the servicing pass that returns at
// once.
TEST_F(Engine, NothingMovesWhileTheLinkCloses) {
    ctx.Add(0, 3);
    engine.g_closing = 1;
    SendOfLength(0, 0, 8, true);
    EXPECT_TRUE(engine.g_wireQueue.empty());
    EXPECT_TRUE(chunks.empty());
}

struct Watchdog : Engine {
    // The tick count passes zero after 4096 ms, so each ten-second period here runs across the
    // wrap.
    uint32_t now = 0xFFFFF000u;  // wraps during the test
    int resets = 0;
    void SetUp() override {
        SetTickSource([this] { return now; });
        engine.SetLinkFailedHandler([this] { ++resets; });
        ctx.Add(0, 3);
    }
    // The source refers to this fixture, so it must be taken away before the fixture is gone.
    void TearDown() override { SetTickSource(nullptr); }
    void Advance(uint32_t ms) {
        // Polls every 500 ms, as a host without a timer would, with a shorter last step if needed.
        for (uint32_t i = 0; i < ms; i += 500) {
            now += std::min<uint32_t>(500, ms - i);
            engine.PollWatchdog();
        }
    }
};

TEST_F(Watchdog, ResetsAfterTenSecondsWithoutProgress) {
    SendOfLength(0, 0, 8, true);
    ASSERT_TRUE(engine.WatchdogArmed());
    Advance(9500);
    EXPECT_EQ(resets, 0);
    Advance(500);
    EXPECT_EQ(resets, 1);
}

TEST_F(Watchdog, ANewHeadRestartsTheTenSeconds) {
    SendOfLength(0, 0, 8, true);
    SendOfLength(0, 0, 9, false);
    Advance(6000);
    // Cuts the second command's frame but does not write it, so the watchdog still runs for the
    // old head.
    AnswerHead();
    // The new head has another sequence number, so the period starts again at 6000 ms. At 12000 ms
    // only six seconds have passed for it, and the failure comes at 16000 ms.
    engine.ServiceSendQueue(-1, true, true);  // the next head starts
    Advance(6000);
    EXPECT_EQ(resets, 0);
    Advance(4000);
    EXPECT_EQ(resets, 1);
}

TEST_F(Watchdog, AnEmptyQueueIsNotAFailure) {
    SendOfLength(0, 0, 8, true);
    Advance(3000);
    AnswerHead();
    // The watchdog stays armed after the answer, so its tick does come; it finds the wire empty
    // and resets the watched number instead of reporting a failure.
    Advance(20000);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(engine.g_watchedSeq, -1);
}

}  // namespace
}  // namespace sparvik
