// The send engine, the controller link and the reply dispatcher together,
// talking to the simulated controller through the link interface.
#include "comm/controller_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "comm/comm_fixture_test.h"
#include "comm/request_encoding.h"
#include "comm/usb_link_sim.h"
#include "platform/clock.h"

namespace sparvik {
namespace {

using testing::TestContext;
using testing::TestDevice;

struct RecordingHost : ILinkHost {
    std::vector<int> commands;
    std::mutex mutex;
    int closes = 0;
    uint32_t indicator = 0;
    std::vector<int> stoppedTimers;
    int tileTimerStops = 0;
    int helloCleared = 0;
    std::vector<std::string> errors;
    int loadedLayout = 0, loadedDevice = 0;

    void PostCommand(int id) override {
        std::lock_guard lock(mutex);
        commands.push_back(id);
    }
    void PostClose() override { ++closes; }
    void SetLinkIndicator(uint32_t colour) override { indicator = colour; }
    void StopMainTimer(int id) override { stoppedTimers.push_back(id); }
    void LoadedDevice(int& layout, int& device) const override {
        layout = loadedLayout;
        device = loadedDevice;
    }
    void StopLoadedTileTimer1() override { ++tileTimerStops; }
    void ClearHelloAnswered() override { ++helloCleared; }
    void ReportLinkError(const std::string& text) override { errors.push_back(text); }
    std::vector<std::pair<int, int>> unanswered;
    void TransferUnanswered(int layout, int device) override { unanswered.emplace_back(layout, device); }
    void Sleep(uint32_t) override {}
    std::vector<int> Commands() {
        std::lock_guard lock(mutex);
        return commands;
    }
};

struct Link : ::testing::Test {
    TestContext ctx;
    SimulatedController sim;
    SendEngine engine{ctx};
    PacketInbox inbox;
    PacketReceiver receiver{sim, inbox};
    ReplyDispatcher dispatcher{engine, ctx, inbox};
    RecordingHost host;
    ControllerLink link{sim, engine, ctx, receiver, host};
    std::vector<DevicePacket> answers;  // every packet but chunk acknowledgements, in handling order

    Link() {
        receiver.SetSleep([](uint32_t) {});
        ctx.Add(0, 1, "A");
        ctx.Add(0, 2, "B");
        sim.AddDevice(1);
        sim.AddDevice(2);
        for (int op = 0; op < 256; ++op) {
            if (op == kOpChunkAck) continue;
            dispatcher.SetHandler(static_cast<uint8_t>(op),
                                  [this](ReplyDispatcher::Reply& r) { answers.push_back(r.packet); });
        }
    }
    ~Link() override {
        // The controller lets go of the receiver before it goes.
        for (int i = 0; i < kUsbIndexCount; ++i) sim.CloseDevice(i);
        sim.WaitIdle();
    }
    // Runs the user-interface side until the controller and the queues are quiet.
    void Pump() {
        for (int i = 0; i < 1000; ++i) {
            sim.WaitIdle();
            if (inbox.Pending() == 0) return;
            dispatcher.DrainPacketRing();
        }
        FAIL() << "the exchange did not settle";
    }
};

TEST_F(Link, OpeningSendsTheHelloAndTheControllerAnswers) {
    ASSERT_TRUE(link.OpenUsbDevice());
    EXPECT_TRUE(link.IsOpen());
    Pump();
    ASSERT_EQ(sim.Frames().size(), 1u);
    EXPECT_EQ(sim.Frames()[0], std::string({100, sim.Frames()[0][1], '\xFF', 0, 1, 0x48}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].opcode(), 100);
    ASSERT_EQ(answers[0].body.size(), 32u);
    EXPECT_EQ(answers[0].body[31], 5);
    EXPECT_TRUE(engine.g_wireQueue.empty());
}

TEST_F(Link, AMultiFrameProgramIsAnsweredFrameByFrame) {
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    answers.clear();
    std::string program;
    for (int i = 0; i < 1200; ++i) program.push_back(static_cast<char>('0' + i % 10));
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 26, program, 99, true), 0);
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, 24, "\x03", 99, true), 0);
    Pump();

    const std::vector<std::string> frames = sim.Frames();
    // The hello, five frames of A's program (1206 bytes) and B's command.
    ASSERT_EQ(frames.size(), 7u);
    std::string aData;
    std::vector<uint8_t> aKinds;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (static_cast<uint8_t>(frames[i][2]) != 1) continue;
        aKinds.push_back(static_cast<uint8_t>(frames[i][3]));
        aData += frames[i].substr(6);
        EXPECT_LE(frames[i].size(), 254u);
    }
    EXPECT_EQ(aKinds, (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(aData, program);
    for (const std::string& chunk : sim.Chunks()) EXPECT_LE(chunk.size(), 64u);

    // Every frame was answered, in the order the frames went out.
    ASSERT_EQ(answers.size(), 6u);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].key(), static_cast<uint8_t>(frames[i + 1][1])) << i;
        EXPECT_EQ(answers[i].opcode(), static_cast<uint8_t>(frames[i + 1][0])) << i;
    }
    EXPECT_TRUE(engine.g_wireQueue.empty());
    EXPECT_TRUE(ctx.Dev(0, 0).queue.empty());
    EXPECT_TRUE(ctx.Dev(0, 1).queue.empty());
}

TEST_F(Link, ALostAnswerIsRecoveredByAStatusQueryAfterTheReset) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    answers.clear();
    sim.DropAnswers(1);
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, 26, "abc", 99, true), 0);
    Pump();
    EXPECT_TRUE(answers.empty()) << "nothing came back";
    ASSERT_EQ(ctx.Dev(0, 1).queue.size(), 1u);
    now += 10000;
    engine.PollWatchdog();
    Pump();
    // After the new hello, B (not the loaded device) keeps its item and is
    // asked for its state instead of getting the command twice.
    const std::vector<std::string> frames = sim.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(static_cast<uint8_t>(frames[1][0]), 26);
    EXPECT_EQ(static_cast<uint8_t>(frames[2][0]), 100);
    EXPECT_EQ(frames[3], std::string({103, frames[3][1], 2, 0, 1, 2}));
    EXPECT_TRUE(ctx.Dev(0, 1).queue.empty());
    EXPECT_TRUE(engine.g_wireQueue.empty());
    SetTickSource(nullptr);
}

TEST_F(Link, TheWatchdogResetsAStalledLinkOnce) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    sim.SetAnswering(false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 26, "abc", 99, true), 0);
    Pump();
    const size_t framesBefore = sim.Frames().size();
    now += 9999;
    engine.PollWatchdog();
    EXPECT_EQ(host.tileTimerStops, 0);
    now += 1;
    engine.PollWatchdog();
    EXPECT_EQ(host.tileTimerStops, 1);
    EXPECT_EQ(host.indicator, kLinkIndicatorOffline);
    EXPECT_TRUE(ctx.Dev(0, 0).queue.empty()) << "the loaded device's queue is emptied";
    EXPECT_TRUE(host.unanswered.empty()) << "no program was on its way";
    EXPECT_TRUE(link.IsOpen()) << "and the link opened again";
    sim.SetAnswering(true);
    Pump();
    const std::vector<std::string> frames = sim.Frames();
    ASSERT_EQ(frames.size(), framesBefore + 1);
    EXPECT_EQ(static_cast<uint8_t>(frames.back()[0]), 100) << "a new hello";
    SetTickSource(nullptr);
}

// A hello the silent controller never answered holds the wire; a command
// the loaded device queues behind it (the watchdog stopped meanwhile, as a
// transfer does) is kept when the watchdog resets the link, and goes out
// right after the new hello is answered.
TEST_F(Link, ACommandQueuedBehindAnUnansweredHelloGoesOutAfterTheReset) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    sim.SetAnswering(false);
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    // A transfer stops the watchdog while it queues its program.
    now += 5000;
    engine.StopWatchdog();
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 26, "abc", 99, true), 0);
    Pump();
    const size_t framesBefore = sim.Frames().size();
    sim.SetAnswering(true);
    now += 10000;
    engine.PollWatchdog();
    Pump();
    const std::vector<std::string> frames = sim.Frames();
    ASSERT_EQ(frames.size(), framesBefore + 2);
    EXPECT_EQ(static_cast<uint8_t>(frames[framesBefore][0]), 100) << "a new hello";
    EXPECT_EQ(static_cast<uint8_t>(frames[framesBefore + 1][0]), 26) << "then the command";
    EXPECT_TRUE(ctx.Dev(0, 0).queue.empty());
    EXPECT_TRUE(host.unanswered.empty());
    SetTickSource(nullptr);
}

// A program to a machine that never answers is given up when the watchdog
// resets the link: its queue is emptied and the window is told which device
// it was. A stalled command that is no transfer is not reported.
TEST_F(Link, AProgramNobodyAnswersIsGivenUpAndReported) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    TestDevice& silent = ctx.Add(0, 9, "C");  // no machine answers at 9
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    CMessageItem program;
    program.m_nCode = CMD_DIRECT_SEND;
    program.m_nLayout = 0;
    program.m_nDevice = 2;
    program.m_nSeq = engine.TakeSeq();
    program.m_strPacket = {static_cast<char>(CMD_DIRECT_SEND), static_cast<char>(program.m_nSeq), 9, 0, 0, 'C'};
    program.m_strPacket.append("B0B0B1000GXL1\r\nDD\r\n");
    SetPacketLength(program.m_strPacket);
    program.m_bReady = 1;
    silent.queue.push_back(program);
    engine.g_pendingDevices.push_back(static_cast<uint16_t>(2 << 8));
    engine.ServiceSendQueue(-1, true, true);
    Pump();
    ASSERT_FALSE(silent.queue.empty());
    now += 10000;
    engine.PollWatchdog();
    EXPECT_EQ(host.unanswered, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_TRUE(silent.queue.empty());
    EXPECT_TRUE(link.IsOpen());
    SetTickSource(nullptr);
}

TEST_F(Link, PullingTheControllerOutTakesTheWirelessDevicesOffline) {
    TestDevice& ftp = ctx.Add(0, 3, "F");
    ftp.mode = 6;
    TestDevice& serial = ctx.Add(0, 4, "S");
    serial.mode = 7;
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    sim.SetAnswering(false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 1, 26, "abc", 99, true), 0);
    Pump();
    sim.Unplug();
    sim.WaitIdle();
    ASSERT_EQ(host.Commands(), std::vector<int>{ID_USB_DEVICE_REMOVED});
    link.OnUsbDeviceRemoved();
    EXPECT_TRUE(ctx.Dev(0, 0).offline);
    EXPECT_TRUE(ctx.Dev(0, 1).offline);
    EXPECT_TRUE(ctx.Dev(0, 1).queue.empty());
    EXPECT_EQ(ctx.Dev(0, 1).markedOffline, 1);
    EXPECT_FALSE(ftp.offline);
    EXPECT_FALSE(serial.offline);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(host.indicator, kLinkIndicatorOffline);
    EXPECT_TRUE(engine.g_wireQueue.empty());
    EXPECT_EQ(engine.SendDeviceCommand(0, 0, 26, "x", 99, true), -1);

    // Plugged in again: the queues start empty and a new hello goes out.
    sim.SetAnswering(true);
    sim.Plug();
    sim.WaitIdle();
    ASSERT_EQ(host.Commands().back(), ID_USB_DEVICE_ARRIVED);
    const size_t before = sim.Frames().size();
    link.OnUsbDeviceArrived();
    Pump();
    ASSERT_EQ(sim.Frames().size(), before + 1);
    EXPECT_EQ(static_cast<uint8_t>(sim.Frames().back()[0]), 100);
    EXPECT_EQ(host.helloCleared, 1);
}

TEST_F(Link, WithoutAControllerAPlugInIsStillReported) {
    sim.Unplug();
    sim.WaitIdle();
    host.commands.clear();
    EXPECT_FALSE(link.OpenUsbDevice());
    EXPECT_FALSE(link.IsOpen());
    sim.Plug();
    sim.WaitIdle();
    EXPECT_EQ(host.Commands(), std::vector<int>{ID_USB_DEVICE_ARRIVED});
}

TEST_F(Link, OnlyAcceptedControllersAreOpenedAndTheLastOneIsUsed) {
    sim.SetUsbId(0, 0x12345678);
    sim.SetUsbId(2, kControllerUsbIdAlt);
    sim.SetUsbId(5, kControllerUsbId);
    ASSERT_TRUE(link.OpenUsbDevice());
    EXPECT_EQ(link.Index(), 5);
}

TEST_F(Link, OnlyTheControllerInUseIsOpenedAndItIsClosedOnce) {
    sim.SetUsbId(2, kControllerUsbIdAlt);
    sim.SetUsbId(5, kControllerUsbId);
    ASSERT_TRUE(link.OpenUsbDevice());
    EXPECT_EQ(sim.OpenCount(), 1) << "a controller left open stays claimed";
    Pump();
    // The removal can be reported twice (plug events, the exit path).
    link.OnUsbDeviceRemoved();
    link.OnUsbDeviceRemoved();
    EXPECT_EQ(sim.CloseCount(), 1);
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(Link, AnAnswerLeftFromBeforeAResetIsNotTakenForANewFrame) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    sim.SetAnswering(false);
    ASSERT_EQ(engine.SendDeviceCommand(0, 0, 26, "abc", 99, true), 0);
    Pump();
    answers.clear();
    // An answer arrives but is not handled before the watchdog resets the
    // link; its key is the sequence number that the new hello gets.
    const uint8_t nextSeq = static_cast<uint8_t>(engine.g_nextSeq);
    sim.InjectPacket({26, nextSeq, 0, 0, 0, 0, 0, 0});
    sim.WaitIdle();
    ASSERT_EQ(inbox.Pending(), 1u);
    sim.SetAnswering(true);
    now += 10000;
    engine.PollWatchdog();
    Pump();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].opcode(), 100) << "the hello is answered by its own reply";
    EXPECT_EQ(answers[0].key(), nextSeq);
    EXPECT_TRUE(engine.g_wireQueue.empty());
    SetTickSource(nullptr);
}

TEST_F(Link, AControllerThatCannotBeOpenedIsReported) {
    sim.SetOpenError("no access to /dev/bus/usb/001/004");
    EXPECT_FALSE(link.OpenUsbDevice());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "no access to /dev/bus/usb/001/004");
}

TEST_F(Link, ClosingForExitStopsTheEngine) {
    ASSERT_TRUE(link.OpenUsbDevice());
    Pump();
    std::thread closer([this] { link.CloseForExit(); });
    closer.join();
    EXPECT_EQ(host.closes, 1);
    const size_t before = sim.Frames().size();
    EXPECT_EQ(engine.SendDeviceCommand(0, 0, 26, "x", 99, true), 0);
    Pump();
    EXPECT_EQ(sim.Frames().size(), before);
    // A controller plugged in meanwhile is not opened again.
    link.OnUsbDeviceArrived();
    EXPECT_EQ(sim.OpenCount(), 1);
    // The window's destruction takes the controller down without marking
    // the devices offline.
    link.OnUsbDeviceRemoved();
    EXPECT_FALSE(ctx.Dev(0, 0).offline);
    EXPECT_FALSE(link.IsOpen());
}

}  // namespace
}  // namespace sparvik
