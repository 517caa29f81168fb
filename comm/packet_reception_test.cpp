/*
 * Checks how controller packets travel from the link to the opcode handlers: the body read, the
 * inbox hand-over and the choice of the frame an answer retires. The first two tests script the
 * bulk channel and compare the bytes that come out. The rest share a fixture with a real engine
 * and dispatcher, where frames are put in flight, marked as written by hand and answered with
 * packets carrying their sequence numbers. The engine assigns those numbers, so a test reads a key
 * from g_wireQueue before it posts the answer.
 */
#include "comm/packet_reception.h"

#include <gtest/gtest.h>

#include <deque>

#include "comm/comm_fixture_test.h"
#include "comm/request_encoding.h"

namespace sparvik {
namespace {

using testing::Bytes;
using testing::TestContext;
using testing::TestDevice;

// A bulk channel that hands out scripted pieces, one per read call.
struct ScriptedBulk : IUsbLink {
    // An exhausted script is not a failure: further reads succeed with zero bytes, which drives
    // the reader to its limit of 50 in the {5, {}} row.
    std::deque<std::string> pieces;  // "!" = the read fails
    int reads = 0;
    uint32_t GetUsbId(int) override { return 0; }
    bool OpenDevice(int) override { return false; }
    void CloseDevice(int) override {}
    bool ResetDevice(int) override { return true; }
    bool SetDeviceNotify(int, DeviceEventRoutine) override { return true; }
    bool SetTimeoutEx(int, uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool SetExclusive(int, bool) override { return true; }
    bool SetIntRoutine(int, InterruptRoutine) override { return true; }
    bool WriteData(int, const uint8_t*, size_t&) override { return false; }
    // length is the room in the buffer on entry and the bytes delivered on return. A longer piece
    // is cut and its rest lost, so a request for 4 of "abcdEXTRA" yields "abcd".
    bool ReadData(int, uint8_t* buffer, size_t& length) override {
        ++reads;
        std::string piece;
        if (!pieces.empty()) {
            piece = pieces.front();
            pieces.pop_front();
        }
        if (piece == "!") return false;
        length = std::min(length, piece.size());
        std::copy_n(piece.begin(), length, buffer);
        return true;
    }
    bool AbortInter(int) override { return true; }
    bool AbortRead(int) override { return true; }
    std::string LastError() const override { return {}; }
};

TEST(ReadResponseBody, WaitsReadsAndGivesUp) {
    // The rows sit around the 10-byte threshold: n = 10 reads at once, n = 11 first waits 11 / 10
    // = 1 ms, n = 200 waits 20 ms. A request for 0 bytes still costs one read. The empty piece in
    // the third row is a read that brought nothing yet and has to be retried.
    struct Case {
        size_t n;
        std::vector<std::string> pieces;
        bool ok;
        int reads;
        uint32_t firstWait;  // 0 = none before the first read
    } cases[] = {
        {0, {}, true, 1, 0},
        {10, {"0123456789"}, true, 1, 0},
        {11, {"01234", "", "567890"}, true, 3, 1},
        {200, {std::string(200, 'x')}, true, 1, 20},
        {5, {"ab", "!"}, false, 2, 0},
        {5, {}, false, 50, 0},
    };
    for (const Case& c : cases) {
        ScriptedBulk bulk;
        bulk.pieces.assign(c.pieces.begin(), c.pieces.end());
        std::vector<uint32_t> waits;
        std::vector<uint8_t> body;
        // The waits are recorded instead of slept, so the row with 50 reads finishes at once.
        const bool ok = ReadResponseBody(bulk, 0, c.n, body, [&](uint32_t ms) { waits.push_back(ms); });
        EXPECT_EQ(ok, c.ok) << c.n;
        EXPECT_EQ(bulk.reads, c.reads) << c.n;
        if (c.firstWait) {
            ASSERT_FALSE(waits.empty());
            EXPECT_EQ(waits.front(), c.firstWait) << c.n;
        } else if (c.ok) {
            EXPECT_TRUE(waits.empty()) << c.n;
        }
        if (c.ok) {
            std::string all;
            for (const std::string& p : c.pieces) all += p;
            EXPECT_EQ(std::string(body.begin(), body.end()), all);
        }
    }
}

TEST(PacketReceiver, ReadsTheBodyItsOpcodeCarries) {
    struct Case {
        std::array<uint8_t, 8> packet;
        std::string bulk;
        std::string body;
        bool ok;
    } cases[] = {
        {{119, 1, 4}, "abcdEXTRA", "abcd", true},          // the announced length
        {{130, 1, 200, 0}, "abcd", "", true},              // bytes 2..3 are a value, no body
        {{202, 0, 9}, "abcd", "", true},                   // chunk acknowledgement
        {{101, 1, 0}, std::string(13, 'i'), std::string(13, 'i'), true},  // one read of what is there
        {{141, 1, 255}, std::string(255, 'z'), std::string(255, 'z'), true},  // more than 64 bytes
    };
    for (const Case& c : cases) {
        ScriptedBulk bulk;
        bulk.pieces.push_back(c.bulk);
        PacketInbox inbox;
        PacketReceiver receiver(bulk, inbox);
        // The receiver's waits are replaced with nothing; the 255-byte row would otherwise ask for
        // 255 / 10 = 25 ms.
        receiver.SetSleep([](uint32_t) {});
        receiver.OnInterrupt(c.packet.data());
        DevicePacket p;
        ASSERT_TRUE(inbox.TakeNext(UINT64_MAX, p));
        EXPECT_EQ(p.bytes, c.packet);
        EXPECT_EQ(std::string(p.body.begin(), p.body.end()), c.body) << int(c.packet[0]);
        EXPECT_EQ(p.bodyOk, c.ok);
    }
}

// The dispatcher over an engine whose frames in flight the tests arrange.
struct Dispatch : ::testing::Test {
    // Declaration order matters: the engine takes the context, and the dispatcher takes the
    // engine, the context and the inbox, so these must be built before it.
    TestContext ctx;
    SendEngine engine{ctx};
    PacketInbox inbox;
    ReplyDispatcher dispatcher{engine, ctx, inbox};
    std::vector<std::string> chunks;
    std::vector<std::pair<uint8_t, std::string>> handled;  // (opcode, device name)

    // A is reached later as Dev(0, 0) and B as Dev(0, 1). The chunk writer accepts whatever it
    // gets, so chunks counts the pieces the engine wrote. The three handlers just record who was
    // answered and leave retire at its default, true.
    Dispatch() {
        ctx.Add(0, 1, "A");
        ctx.Add(0, 2, "B");
        engine.SetChunkWriter([this](const uint8_t* d, size_t& n) {
            chunks.emplace_back(reinterpret_cast<const char*>(d), n);
            return true;
        });
        for (uint8_t op : {26, 100, 119})
            dispatcher.SetHandler(op, [this](ReplyDispatcher::Reply& r) {
                handled.emplace_back(r.packet.opcode(), r.device.Name());
            });
    }
    void Post(std::array<uint8_t, 8> bytes) {
        DevicePacket p;
        p.bytes = bytes;
        inbox.Push(p);
        dispatcher.DrainPacketRing();
    }
    // Device commands whose frames are cut and written whole, in order.
    std::vector<uint8_t> InFlight(std::vector<int> devices, size_t length = 8) {
        // A frame has 6 bytes in front of its payload, so length - 6 characters make a frame of
        // length bytes. A length below 6 would wrap the subtraction.
        for (int d : devices) {
            EXPECT_EQ(engine.SendDeviceCommand(0, d, 26, std::string(length - 6, 'p'), 99, false), 0);
            engine.ServiceSendQueue(-1, false, true);
        }
        std::vector<uint8_t> keys;
        // The keys are taken from the whole wire queue, in order, so it must be empty beforehand
        // for the size check to hold. Setting m_nSent to the frame's size makes the dispatcher see
        // the frame as written whole.
        for (CMessageItem& f : engine.g_wireQueue) {
            f.m_nSent = static_cast<int32_t>(f.m_strPacket.size());
            keys.push_back(f.m_nSeq);
        }
        EXPECT_EQ(keys.size(), devices.size());
        return keys;
    }
    uint8_t InFlight(int device) { return InFlight(std::vector<int>{device}).back(); }
};

TEST_F(Dispatch, AnAnswerRetiresItsOwnFrame) {
    const uint8_t a = InFlight(0);
    Post({26, a});
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].second, "A");
    EXPECT_TRUE(engine.g_wireQueue.empty());
    EXPECT_TRUE(ctx.Dev(0, 0).queue.empty());
}

// A's key left the wire queue with the first answer, so its repeat matches no frame while B's is
// at the head. The dispatcher must run no handler and must not take the packet for B's answer.
TEST_F(Dispatch, ALateOrRepeatedAnswerRetiresNothing) {
    const uint8_t a = InFlight(0);
    Post({26, a});
    const uint8_t b = InFlight(1);
    const std::string bFrame = engine.g_wireQueue.front().m_strPacket;
    handled.clear();
    Post({26, a});  // A's answer again
    EXPECT_TRUE(handled.empty());
    // B's item was not advanced: it is asked about again, not finished.
    TestDevice& devB = ctx.Dev(0, 1);
    ASSERT_EQ(devB.queue.size(), 1u);
    ASSERT_EQ(engine.g_wireQueue.size(), 1u);
    const CMessageItem& next = engine.g_wireQueue.front();
    EXPECT_EQ(next.m_strPacket, Bytes({103, next.m_nSeq, 2, 0, 1, 2}));
    EXPECT_NE(next.m_nSeq, b);
    // The old key now belongs to nothing.
    Post({26, b});
    EXPECT_TRUE(handled.empty());
}

// The answer to the second frame passes over the first: B completes, while A loses its frame but
// keeps the item in its device queue.
TEST_F(Dispatch, AnAnswerForALaterFrameCostsTheHead) {
    const uint8_t b = InFlight({0, 1})[1];
    Post({26, b});
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].second, "B");
    EXPECT_TRUE(ctx.Dev(0, 1).queue.empty());
    ASSERT_EQ(ctx.Dev(0, 0).queue.size(), 1u) << "A is sent again";
}

// 77 stands for a key that no frame carries, first with an empty wire queue, then with the
// controller's hello in it. Neither time may the packet run a handler or cost the frame in flight.
TEST_F(Dispatch, UnknownKeysAreDroppedWhileTheControllerOrNothingIsInFlight) {
    Post({26, 77});
    EXPECT_TRUE(handled.empty());
    engine.QueueLinkHello();
    ASSERT_EQ(engine.g_wireQueue.size(), 1u);
    const uint8_t hello = engine.g_wireQueue.front().m_nSeq;
    Post({26, 77});
    EXPECT_EQ(engine.g_wireQueue.size(), 1u);
    Post({100, hello});
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].second, "virtual") << "a controller answer goes to the virtual device";
    EXPECT_TRUE(engine.g_wireQueue.empty());
}

// The same 6-byte frame is answered twice, first with m_nSent short of 6, then at 6. Clearing
// retire keeps it in flight between the two, so the handler can read the mark at position t.
TEST_F(Dispatch, TheHeadIsMarkedAnsweredOnlyWhenWrittenWhole) {
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 119, "", 0, false), 0);
    engine.ServiceSendQueue(-1, false, true);
    const uint8_t key = engine.g_wireQueue.front().m_nSeq;
    int marked = -1;
    dispatcher.SetHandler(119, [&](ReplyDispatcher::Reply& r) {
        marked = engine.g_wireQueue[static_cast<size_t>(r.t)].m_bNextFrame;
        r.retire = false;
    });
    Post({119, key});
    EXPECT_EQ(marked, 0);
    ASSERT_EQ(engine.g_wireQueue.size(), 1u);
    engine.g_wireQueue.front().m_nSent = 6;
    Post({119, key});
    EXPECT_EQ(marked, 1);
    // Answered and written whole: the engine's next pass lets it go, and the
    // device item with it.
    engine.ServiceSendQueue(-1, false, true);
    EXPECT_TRUE(engine.g_wireQueue.empty());
    EXPECT_TRUE(ctx.Dev(0, 0).queue.empty());
}

TEST_F(Dispatch, AFrameMovedByAHandlerIsRetiredByItsKey) {
    const uint8_t a = InFlight(0);
    // The handler sends at once: the engine drops the answered head before
    // the dispatcher retires, which must not retire another frame.
    dispatcher.SetHandler(26, [&](ReplyDispatcher::Reply&) {
        engine.SendDeviceCommand(0, 1, 24, "x", 99, true);
    });
    Post({26, a});
    EXPECT_TRUE(ctx.Dev(0, 0).queue.empty());
    ASSERT_EQ(ctx.Dev(0, 1).queue.size(), 1u);
    ASSERT_EQ(engine.g_wireQueue.size(), 1u);
    EXPECT_EQ(engine.g_wireQueue.front().m_nCode, 24);
}

TEST_F(Dispatch, ChunkAcknowledgementsWriteTheRestOfTheHead) {
    InFlight(0);  // a frame that is already written, then a long one behind it
    engine.g_wireQueue.clear();
    ctx.Dev(0, 0).queue.clear();
    // The frame has 6 + 150 = 156 bytes and goes out in three chunks: the first from this call,
    // the other two on one acknowledgement each.
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, 26, std::string(150, 'p'), 99, true), 0);
    const uint8_t key = engine.g_wireQueue.front().m_nSeq;
    ASSERT_EQ(chunks.size(), 1u);
    // Byte 1 of 202 means nothing, even when it equals a frame's key.
    Post({202, key});
    Post({202, 0});
    EXPECT_EQ(chunks.size(), 3u);
    EXPECT_EQ(engine.g_wireQueue.front().m_nSent, 156);
    EXPECT_EQ(engine.g_wireQueue.front().m_bChunkAck, 1);
    Post({202, 0});  // all written: nothing more to write, nothing retired
    EXPECT_EQ(chunks.size(), 3u);
    EXPECT_EQ(engine.g_wireQueue.size(), 1u);
}

TEST_F(Dispatch, EachPacketIsHandledOnceInOrder) {
    const std::vector<uint8_t> keys = InFlight({0, 1});
    const uint8_t a = keys[0], b = keys[1];
    std::vector<uint64_t> serials;
    // The packets are pushed without a drain, so both are waiting in the inbox when the first
    // notice is processed.
    for (uint8_t key : {a, b}) {
        DevicePacket p;
        p.bytes = {26, key};
        serials.push_back(inbox.Push(p));
    }
    // The message for the second packet handles both...
    dispatcher.OnDevicePacketPosted(serials[1]);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].second, "A");
    EXPECT_EQ(handled[1].second, "B");
    // ...and the messages that follow find nothing left to do.
    dispatcher.OnDevicePacketPosted(serials[0]);
    dispatcher.OnDevicePacketPosted(serials[1]);
    dispatcher.DrainPacketRing();
    EXPECT_EQ(handled.size(), 2u);
}

}  // namespace
}  // namespace sparvik
