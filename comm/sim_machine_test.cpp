#include "comm/sim_machine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "comm/status_report.h"
#include "comm/usb_link_sim.h"

namespace sparvik {
namespace {

std::string Frame(std::initializer_list<int> header, std::initializer_list<int> payload = {}) {
    std::string f;
    for (int v : header) f.push_back(static_cast<char>(v));
    for (int v : payload) f.push_back(static_cast<char>(v));
    const size_t n = f.size() - 5;
    f[3] = static_cast<char>(n >> 8);
    f[4] = static_cast<char>(n & 0xFF);
    return f;
}
// A machine command to address 7 with tag 99.
std::string Cmd(int code, std::initializer_list<int> payload = {}) { return Frame({code, 1, 7, 0, 0, 99}, payload); }

TEST(StatusReportLayouts, FieldsAtTheirPlaces) {
    StatusReport r;
    r.eventFlags = 0x30;
    r.status = 0x0F;
    r.status2 = 0x28;
    r.runState = 17;
    r.x = -8388608;
    r.y = 0x010203;
    r.u = -1;
    r.v = 5;
    r.remaining = 0x0A0B0C;
    r.tracking = 44;
    r.gratingX = 0x112233;
    r.gratingY = -2;
    r.gratingZ = 0x445566;

    const auto b119 = EncodeStatusReport(kReplyPollStatus, r);
    ASSERT_EQ(b119.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(b119.begin(), b119.begin() + 4), (std::vector<uint8_t>{0x30, 0x0F, 0x28, 17}));
    EXPECT_EQ(std::vector<uint8_t>(b119.begin() + 7, b119.end()),
              (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0x66, 0x55, 0x44}));
    r.hasXyGrating = false;
    EXPECT_EQ(EncodeStatusReport(kReplyPollStatus, r)[7], 0x66);  // the third value moves to 7..9
    r.hasXyGrating = true;

    const auto b139 = EncodeStatusReport(kReplyStatusB, r);
    ASSERT_EQ(b139.size(), 29u);
    EXPECT_EQ(std::vector<uint8_t>(b139.begin(), b139.begin() + 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0xFF}));
    EXPECT_EQ(b139[8], 0x0C);
    EXPECT_EQ(b139[12], 0x30);
    EXPECT_EQ(b139[15], 17);
    EXPECT_EQ(b139[18], 44);
    EXPECT_EQ(b139[20], 0x33);
    EXPECT_EQ(b139[26], 0x66);

    const auto b140 = EncodeStatusReport(kReplyStatusC, r);
    ASSERT_EQ(b140.size(), 30u);
    // X bytes 0x00 0x00 0x80 read back as -8,388,608.
    EXPECT_EQ(std::vector<uint8_t>(b140.begin(), b140.begin() + 3), (std::vector<uint8_t>{0x00, 0x00, 0x80}));
    EXPECT_EQ(std::vector<uint8_t>(b140.begin() + 8, b140.begin() + 11), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(b140.begin() + 16, b140.begin() + 19), (std::vector<uint8_t>{0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(b140[20], 0x30);
    EXPECT_EQ(b140[21], 0x0F);
    EXPECT_EQ(b140[23], 17);
    EXPECT_EQ(b140[26], 44);
    // Gratings: high, middle and low byte at their three places.
    EXPECT_EQ(b140[3], 0x11);
    EXPECT_EQ(b140[7], 0x22);
    EXPECT_EQ(b140[11], 0x33);
    EXPECT_EQ(b140[15], 0xFF);
    EXPECT_EQ(b140[19], 0xFF);
    EXPECT_EQ(b140[24], 0xFE);
    EXPECT_EQ(b140[25], 0x44);
    EXPECT_EQ(b140[28], 0x55);
    EXPECT_EQ(b140[29], 0x66);
    EXPECT_TRUE(EncodeStatusReport(141, r).empty());
}

TEST(SimMachine, CommandsChangeTheState) {
    SimMachine m;
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    struct Row {
        std::string frame;
        uint8_t s, t;
    };
    m.runState = 1;
    const Row rows[] = {
        {Cmd(20, {1}), 0x07, 1},  {Cmd(21, {1}), 0x0F, 1},  {Cmd(16, {0}), 0x0F, 17}, {Cmd(16, {1}), 0x0F, 1},
        {Cmd(23, {0}), 0x0F, 33}, {Cmd(24, {6}), 0x0F, 17}, {Cmd(17, {0}), 0x0E, 17}, {Cmd(24, {1}), 0x0E, 0},
        {Cmd(20, {0}), 0x0A, 0},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(m.Answer(r.frame, p, body));
        EXPECT_EQ(m.status, r.s) << int(static_cast<uint8_t>(r.frame[0]));
        EXPECT_EQ(m.runState, r.t) << int(static_cast<uint8_t>(r.frame[0]));
    }
    EXPECT_TRUE(m.Answer(Cmd(152, {1}), p, body));
    EXPECT_TRUE(m.pumpOn);
    EXPECT_TRUE(m.Answer(Cmd(56, {0x5A, 0xAF, 0, 3, 0xE8, 0xFF, 0xFF, 0xFE, 0, 0, 1, 0, 0, 0}), p, body));
    EXPECT_EQ(m.gratings, (std::array<int32_t, 3>{1000, -2, 1}));
    EXPECT_TRUE(m.Answer(Frame({144, 1, 7, 0, 0, 97}, {1, 40, 12, 20, 0, 100, 0x88, 0x20, 0, 3, 0}), p, body));
    EXPECT_EQ(m.tracking, 40);
    EXPECT_EQ(m.speedLimit, 12);
    EXPECT_FALSE(m.Answer(Frame({130, 1, 7, 0, 0, 97}, {1}), p, body));  // a transfer: not the machine's
}

TEST(SimMachine, MovesEndAtTheirTarget) {
    SimMachine m;
    m.SetSpeed(1000);  // 1 mm/s
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    // X minus 1,500 um.
    ASSERT_TRUE(m.Answer(Frame({26, 1, 7, 0, 0, 102}, {1, 0, 20, 0xDC, 0x05, 0x00, 1}), p, body));
    EXPECT_EQ(m.runState, 4);
    m.Advance(1000);
    EXPECT_EQ(m.axes[0], -1000);
    EXPECT_EQ(m.runState, 4);
    m.Advance(1000);
    EXPECT_EQ(m.axes[0], -1500);
    EXPECT_EQ(m.runState, 0);
    EXPECT_TRUE(m.Report().eventFlags & kEventRefresh);
    // A count of 0 runs until stopped with 24 [3].
    ASSERT_TRUE(m.Answer(Frame({26, 1, 7, 0, 0, 102}, {2, 1, 20, 0, 0, 0, 0}), p, body));
    m.Advance(60000);
    EXPECT_EQ(m.axes[1], 60000);
    ASSERT_TRUE(m.Answer(Cmd(24, {3}), p, body));
    EXPECT_EQ(m.runState, 0);
    m.Advance(1000);
    EXPECT_EQ(m.axes[1], 60000);
    // Return to zero brings X and Y home.
    ASSERT_TRUE(m.Answer(Cmd(25, {1}), p, body));
    EXPECT_EQ(m.runState, 3);
    m.Advance(100000);
    EXPECT_EQ(m.axes[0], 0);
    EXPECT_EQ(m.axes[1], 0);
    EXPECT_EQ(m.runState, 0);
}

TEST(SimMachine, InjectedPauseAndPollReports) {
    SimMachine m;
    m.runState = 1;
    m.InjectPause(0x38);
    EXPECT_EQ(m.runState, 17);
    EXPECT_EQ(m.status2 & 0x78, 0x38);
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    ASSERT_TRUE(m.Answer(Frame({140, 1, 7, 0, 0, 'A'}, {}), p, body));
    ASSERT_EQ(body.size(), 30u);
    EXPECT_EQ(body[23], 17);
    EXPECT_TRUE(body[20] & kEventRefresh);
    ASSERT_TRUE(m.Answer(Frame({140, 2, 7, 0, 0, 'A'}, {}), p, body));
    EXPECT_EQ(body[20], 0);  // event flags go out once
    m.optionByte1 = 0x02;
    ASSERT_TRUE(m.Answer(Frame({119, 3, 7, 0, 0, 'I'}, {}), p, body));
    EXPECT_EQ(body[6], 0x02);  // the idle-cut variant
}

// The machine behind the simulated controller answers a frame it is written.
TEST(SimMachine, BehindTheSimulatedController) {
    SimulatedController sim;
    sim.AddDevice(7);
    sim.WithMachine(7, [](SimMachine& m) { m.runState = 1; });
    ASSERT_TRUE(sim.OpenDevice(0));
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::array<uint8_t, 8>> packets;
    sim.SetIntRoutine(0, [&](const uint8_t* pk) {
        std::lock_guard lock(mu);
        std::array<uint8_t, 8> a;
        std::copy_n(pk, 8, a.begin());
        packets.push_back(a);
        cv.notify_all();
    });
    const std::string f = Cmd(16, {0});
    size_t n = f.size();
    ASSERT_TRUE(sim.WriteData(0, reinterpret_cast<const uint8_t*>(f.data()), n));
    sim.WaitIdle();
    uint8_t t = 0;
    sim.WithMachine(7, [&](SimMachine& m) { t = m.runState; });
    EXPECT_EQ(t, 17);
    std::lock_guard lock(mu);
    ASSERT_EQ(packets.size(), 2u);  // the chunk's acknowledgement, then the answer
    EXPECT_EQ(packets[1][0], 16);
    EXPECT_EQ(packets[1][2], 8);
}

}  // namespace
}  // namespace sparvik
