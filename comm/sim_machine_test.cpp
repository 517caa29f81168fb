#include "comm/sim_machine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "comm/device_tile.h"
#include "comm/status_report.h"
#include "comm/usb_link_sim.h"
#include "config/device_task.h"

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

// ---- running a program ----------------------------------------------------

// A 3B segment record: counts x, y, j on axis g (0 GX), direction code z.
C3BRecord Seg(uint8_t z, uint32_t x, uint32_t y, uint32_t j, uint8_t g = 0) {
    C3BRecord r;
    for (int i = 0; i < 4; ++i) {
        r.bytes[i] = static_cast<uint8_t>(x >> (8 * i));
        r.bytes[4 + i] = static_cast<uint8_t>(y >> (8 * i));
    }
    for (int i = 0; i < 3; ++i) r.bytes[8 + i] = static_cast<uint8_t>(j >> (8 * i));
    r.bytes[11] = g;
    r.bytes[12] = z;
    return r;
}
constexpr uint8_t L1 = 8, L2 = 9, L4 = 10, L3 = 11, SR1 = 0, NR1 = 7;

// A 10 mm square walked counter-clockwise from (0, 0), with a parameter
// switch (no motion) between its second and third side.
std::vector<C3BRecord> Square() {
    C3BRecord param;
    param.bytes[13] = C3BRecord::kParameterFlag;
    return {Seg(L1, 10000, 0, 10000), Seg(L2, 0, 10000, 10000, 1), param, Seg(L3, 10000, 0, 10000),
            Seg(L4, 0, 10000, 10000, 1)};
}

TEST(SimMachinePath, LinesAndArcsFromTheirRecords) {
    // Half a circle of radius 5 mm counter-clockwise from its +X point
    // (NR1, J counted on Y), then a quarter clockwise from +Y (SR1, J on X).
    const auto path = BuildSimPath({Seg(L2, 3000, 4000, 4000, 1), Seg(NR1, 5000, 0, 10000, 1), Seg(SR1, 0, 5000, 5000)});
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].kind, SimPiece::kLine);
    EXPECT_DOUBLE_EQ(path[0].end.x, -3000);
    EXPECT_DOUBLE_EQ(path[0].end.y, 4000);
    EXPECT_DOUBLE_EQ(path[0].length, 5000);
    EXPECT_EQ(path[1].kind, SimPiece::kArc);
    EXPECT_DOUBLE_EQ(path[1].centre.x, -8000);
    EXPECT_NEAR(path[1].sweep, 3.14159265, 1e-6);
    EXPECT_DOUBLE_EQ(path[1].end.x, -13000);
    EXPECT_DOUBLE_EQ(path[1].end.y, 4000);
    EXPECT_NEAR(path[1].length, 15707.96, 0.01);
    const SimPoint top = path[1].At(path[1].length / 2);
    EXPECT_NEAR(top.x, -8000, 1e-6);
    EXPECT_NEAR(top.y, 9000, 1e-6);
    // Clockwise from the top of a circle round (-13000, -1000): a quarter to its +X point.
    EXPECT_NEAR(path[2].sweep, -1.57079633, 1e-6);
    EXPECT_DOUBLE_EQ(path[2].end.x, -8000);
    EXPECT_DOUBLE_EQ(path[2].end.y, -1000);
}

// The start block of the station's formats: [run kind, program kind,
// segment numbers low byte first], with the geometry block for k != 0.
std::string Block(int run, int kind, int a, int b, size_t size = 6) {
    std::string s{static_cast<char>(run), static_cast<char>(kind), static_cast<char>(a & 0xFF),
                  static_cast<char>(a >> 8),  static_cast<char>(b & 0xFF), static_cast<char>(b >> 8)};
    s.resize(size, '\0');
    return s;
}
std::string StartFrame(int code, const std::string& block) {
    std::string f = Frame({code, 1, 7, 0, 0, 99});
    f += block;
    f[4] = static_cast<char>(f.size() - 5);
    return f;
}

struct RunRow {
    const char* name;
    int code;
    std::string block;
    bool starts;
    int32_t firstSegment;               // reported at the start
    std::array<int32_t, 2> firstPlace;  // the wire at the start
    int32_t lastSegment;                // reported at the end
    std::array<int32_t, 2> lastPlace;   // the wire at the end
    uint8_t status;                     // S while running
};

TEST(SimMachineRun, StartBlocksRunTheirRange) {
    const RunRow rows[] = {
        {"whole program forward", 11, Block(0, 0, 1, 5), true, 1, {0, 0}, 5, {0, 0}, 0x0F},
        {"from the third segment", 11, Block(0, 0, 3, 5), true, 3, {10000, 10000}, 5, {0, 0}, 0x0F},
        {"forward up to the second", 11, Block(0, 0, 1, 2), true, 1, {0, 0}, 2, {10000, 10000}, 0x0F},
        {"simulated machining", 11, Block(1, 0, 2, 5), true, 2, {10000, 0}, 5, {0, 0}, 0x0A},
        {"backward from the last", 18, Block(0, 0, 1, 5), true, 5, {0, 0}, 1, {0, 0}, 0x0D},
        {"backward from the fourth to the second", 18, Block(0, 0, 2, 4), true, 4, {0, 10000}, 2, {10000, 0}, 0x0D},
        {"taper block forward runs to the end", 11, Block(0, 1, 4, 0, 23), true, 4, {10000, 10000}, 5, {0, 0}, 0x0F},
        {"taper block backward", 18, Block(0, 1, 1, 3, 25), true, 3, {10000, 10000}, 1, {0, 0}, 0x0D},
        {"hand start backward", 155, Block(3, 0, 1, 2), true, 2, {10000, 10000}, 1, {0, 0}, 0x0D},
        {"start 0", 11, Block(0, 0, 0, 5), false, 0, {}, 0, {}, 0},
        {"start beyond the program", 11, Block(0, 0, 6, 6), false, 0, {}, 0, {}, 0},
        {"forward end before start", 11, Block(0, 0, 4, 2), false, 0, {}, 0, {}, 0},
        {"backward start before end", 18, Block(0, 0, 4, 2), false, 0, {}, 0, {}, 0},
        {"a block of the wrong size", 11, Block(0, 0, 1, 5, 7), false, 0, {}, 0, {}, 0},
        {"geometry block too short", 11, Block(0, 1, 1, 0, 6), false, 0, {}, 0, {}, 0},
    };
    for (const RunRow& row : rows) {
        SCOPED_TRACE(row.name);
        SimMachine m;
        m.SetSpeed(1000);
        m.status = 0x02;
        m.LoadProgram(Square(), 5);
        std::array<uint8_t, 8> p{};
        std::vector<uint8_t> body;
        ASSERT_TRUE(m.Answer(StartFrame(row.code, row.block), p, body));
        if (!row.starts) {
            EXPECT_EQ(m.runState, 0);
            EXPECT_FALSE(m.Running());
            continue;
        }
        EXPECT_EQ(m.runState, 1);
        EXPECT_EQ(m.status, row.status);
        EXPECT_EQ(m.currentSegment, row.firstSegment);
        EXPECT_EQ((std::array<int32_t, 2>{m.axes[0], m.axes[1]}), row.firstPlace);
        EXPECT_TRUE(m.Report().eventFlags & kEventCodeCheck);
        for (int s = 0; s < 100 && m.Running(); ++s) {
            m.Advance(500);
            // The station asks for the segment whenever a report says so.
            ASSERT_TRUE(m.Answer(Frame({139, 2, 7, 0, 0, 123}), p, body));
            if (body[12] & kEventCodeCheck) { ASSERT_TRUE(m.Answer(Frame({141, 3, 7, 0, 0, 0}), p, body)); }
        }
        EXPECT_FALSE(m.Running());
        EXPECT_EQ(m.runState, 0);
        EXPECT_EQ(m.currentSegment, row.lastSegment);
        EXPECT_EQ((std::array<int32_t, 2>{m.axes[0], m.axes[1]}), row.lastPlace);
        EXPECT_EQ(m.status & 0x0C, 0);  // HF and feed off
        EXPECT_EQ(m.remaining, 0);
        EXPECT_TRUE(m.Report().eventFlags & kEventRefresh);
    }
}

// A special-shape program (bottom profile first, then the top) started with
// its guide geometry: the machine reports the code check against the bottom
// profile (status bit 6) and places both guides so that the station's own
// reading of X, Y, U and V puts the wire on the top profile at the top and
// on the bottom profile at the bottom, all along the run; with no centre
// distance, U and V are the top profile's point itself.
TEST(SimMachineRun, SpecialShapeGuidesTheWireAlongBothProfiles) {
    // Bottom: a 10 mm square; top: a 9 mm square, each from its own start.
    const auto square = [](uint32_t a) {
        return std::vector<C3BRecord>{Seg(L1, a, 0, a), Seg(L2, 0, a, a, 1), Seg(L3, a, 0, a), Seg(L4, 0, a, a, 1)};
    };
    std::vector<C3BRecord> program = square(10000);
    for (const C3BRecord& r : square(9000)) program.push_back(r);
    struct Row {
        const char* name;
        uint32_t centre, thickness, lower, wheel500;
    };
    for (const Row& row : {Row{"guides 300 mm apart", 300000, 20000, 50000, 31 * 500}, Row{"no centre distance", 0, 20000, 0, 0}}) {
        SCOPED_TRACE(row.name);
        SimMachine m;
        m.SetSpeed(1000);
        m.LoadProgram(program, 4);
        std::string block = Block(0, 2, 1, 0, 23);
        const auto put24 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 3; ++i) block[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        };
        put24(4, row.centre);
        put24(7, row.thickness);
        put24(10, row.lower);
        put24(13, row.wheel500);
        std::array<uint8_t, 8> p{};
        std::vector<uint8_t> body;
        ASSERT_TRUE(m.Answer(StartFrame(11, block), p, body));
        ASSERT_EQ(m.runState, 1);
        EXPECT_EQ(m.status & 0x40, 0x40);
        int checked = 0;
        for (int s = 0; s < 200 && m.Running(); ++s) {
            m.Advance(700);
            const int i = m.currentSegment - 1;
            ASSERT_TRUE(i >= 0 && i < 4);
            EXPECT_EQ(std::vector<uint8_t>(m.segmentRecord.begin(), m.segmentRecord.end()),
                      std::vector<uint8_t>(program[static_cast<size_t>(i)].bytes, program[static_cast<size_t>(i)].bytes + 14));
            // The station's reading of the guides.
            TrackPointInput in;
            in.baseOffset = {double(m.axes[0]), double(m.axes[1]), 0};
            in.upperGuideOffset = {double(m.axes[2]), double(m.axes[3]), 0};
            in.taper = true;
            in.h0 = row.centre / 1000.0;
            in.h1 = row.lower / 1000.0;
            in.h2 = row.thickness;
            CDeviceInfo d;
            d.m_nPosU = m.axes[2];
            d.m_nPosV = m.axes[3];
            d.m_fGuideDistance = static_cast<float>(in.h0);
            d.m_fGuideDiameter = static_cast<float>(row.wheel500 / 500.0);
            d.m_nControllerVersion = 80;
            in.wireCorrection = TaperLengthCorrection(d, 0);
            Point3 top{}, bottom{};
            ComputeTrackPoint(in, top, bottom);
            // On side i of each square (the segment under way).
            const auto onSide = [&](const Point3& q, double a) {
                const double x = q.x, y = q.y;
                switch (i) {
                    case 0: return std::abs(y) <= 2 && x >= -2 && x <= a + 2;
                    case 1: return std::abs(x - a) <= 2 && y >= -2 && y <= a + 2;
                    case 2: return std::abs(y - a) <= 2 && x >= -2 && x <= a + 2;
                    default: return std::abs(x) <= 2 && y >= -2 && y <= a + 2;
                }
            };
            EXPECT_TRUE(onSide(bottom, 10000)) << "segment " << i + 1 << ": bottom " << bottom.x << "," << bottom.y;
            EXPECT_TRUE(onSide(top, 9000)) << "segment " << i + 1 << ": top " << top.x << "," << top.y;
            ++checked;
            ASSERT_TRUE(m.Answer(Frame({140, 2, 7, 0, 0, 127}), p, body));
            if (body[20] & kEventCodeCheck) { ASSERT_TRUE(m.Answer(Frame({141, 3, 7, 0, 0, 0}), p, body)); }
        }
        EXPECT_GT(checked, 20);
        EXPECT_FALSE(m.Running());
        EXPECT_EQ(m.status & 0x40, 0);
    }
}

// The last position goes out while the machine still executes; the report
// after it shows the run ended. A report that asks for the code check is
// not taken for that last position.
TEST(SimMachineRun, TheEndIsReportedBeforeTheMachineGoesIdle) {
    SimMachine m;
    m.SetSpeed(1000);
    m.LoadProgram(Square(), 5);
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    ASSERT_TRUE(m.Answer(StartFrame(11, Block(0, 0, 4, 5)), p, body));
    m.Advance(30000);  // onto the last side and to its end, at once
    EXPECT_TRUE(m.Running());
    EXPECT_EQ(m.runState, 1);
    // The last segment's code check goes out alone; the last position
    // waits for a report that the station follows.
    ASSERT_TRUE(m.Answer(Frame({139, 2, 7, 0, 0, 123}), p, body));
    EXPECT_EQ(body[12] & (kEventCodeCheck | kEventPositions), kEventCodeCheck);
    EXPECT_EQ(body[15], 1);
    // The tile's own poll carries no position the station follows: a
    // loaded station may send it first, and the run must not end unseen.
    ASSERT_TRUE(m.Answer(Frame({119, 4, 7, 0, 0, 0x0A}), p, body));
    EXPECT_TRUE(m.Running());
    // Nor does a report before the station has asked for the last segment:
    // it would measure the cut on the segment it knew before.
    ASSERT_TRUE(m.Answer(Frame({139, 5, 7, 0, 0, 123}), p, body));
    EXPECT_EQ(body[12], kEventPositions);
    EXPECT_TRUE(m.Running());
    ASSERT_TRUE(m.Answer(Frame({141, 6, 7, 0, 0, 0}), p, body));
    ASSERT_TRUE(m.Answer(Frame({139, 3, 7, 0, 0, 123}), p, body));
    EXPECT_EQ(body[12], kEventPositions);
    EXPECT_EQ(body[15], 1);
    EXPECT_EQ(body[4] | body[5] << 8, 0);  // Y at the end of the program
    EXPECT_FALSE(m.Running());
    ASSERT_TRUE(m.Answer(Frame({139, 4, 7, 0, 0, 123}), p, body));
    EXPECT_EQ(body[15], 0);
    EXPECT_TRUE(body[12] & kEventRefresh);
}

TEST(SimMachineRun, StepsOnTheClockAndReportsWhereItIs) {
    SimMachine m;
    m.SetSpeed(2000);  // 2 mm/s
    m.LoadProgram(Square(), 5);
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    ASSERT_TRUE(m.Answer(StartFrame(11, Block(0, 0, 1, 5)), p, body));
    ASSERT_TRUE(m.Answer(Frame({139, 2, 7, 0, 0, 123}), p, body));  // the poll takes the events
    m.Advance(2500);  // 5 mm along the first side
    EXPECT_EQ(m.axes[0], 5000);
    EXPECT_EQ(m.remaining, 5000);
    StatusReport r = m.Report();
    EXPECT_EQ(r.eventFlags, kEventPositions);
    ASSERT_TRUE(m.Answer(Frame({139, 3, 7, 0, 0, 123}), p, body));
    ASSERT_EQ(body.size(), 29u);
    EXPECT_EQ(body[0] | body[1] << 8, 5000);  // X
    EXPECT_EQ(body[8] | body[9] << 8, 5000);  // the count left
    EXPECT_EQ(body[12], kEventPositions);
    EXPECT_EQ(body[15], 1);
    // Into the second side: a new segment asks for the code check, and the
    // segment request answers with its number and record.
    m.Advance(5000);
    EXPECT_EQ(m.axes[0], 10000);
    EXPECT_EQ(m.axes[1], 5000);
    EXPECT_EQ(m.currentSegment, 2);
    EXPECT_TRUE(m.Report().eventFlags & kEventCodeCheck);
    ASSERT_TRUE(m.Answer(Frame({141, 4, 7, 0, 0, 117}, {'A'}), p, body));
    ASSERT_EQ(body.size(), 18u);
    EXPECT_EQ(body[0], 2);
    EXPECT_EQ(body[4 + 4] | body[4 + 5] << 8, 10000);  // the record's y count
    EXPECT_EQ(body[4 + 12], L2);

    // A pause holds the wire; the resume goes on from there.
    ASSERT_TRUE(m.Answer(Cmd(16, {0}), p, body));
    EXPECT_EQ(m.runState, 17);
    m.Advance(5000);
    EXPECT_EQ(m.axes[1], 5000);
    ASSERT_TRUE(m.Answer(Cmd(16, {1}), p, body));
    m.Advance(2500);  // past the parameter switch, 0 long, onto the third side
    EXPECT_EQ(m.currentSegment, 4);
    EXPECT_EQ(m.axes[0], 10000);
    EXPECT_EQ(m.axes[1], 10000);

    // Stop pauses the run; leaving it ends the run where the wire stands,
    // and a new start at a chosen segment runs from there.
    ASSERT_TRUE(m.Answer(Cmd(12, {0}), p, body));
    EXPECT_EQ(m.runState, 17);
    EXPECT_TRUE(m.Running());
    ASSERT_TRUE(m.Answer(Cmd(24, {1}), p, body));
    EXPECT_EQ(m.runState, 0);
    EXPECT_FALSE(m.Running());
    m.Advance(5000);
    EXPECT_EQ(m.axes[0], 10000);
    ASSERT_TRUE(m.Answer(StartFrame(11, Block(0, 0, 5, 5)), p, body));
    EXPECT_EQ(m.currentSegment, 5);
    EXPECT_EQ(m.axes[1], 10000);
    // A start while a run is under way is refused.
    ASSERT_TRUE(m.Answer(StartFrame(11, Block(0, 0, 1, 5)), p, body));
    EXPECT_EQ(m.currentSegment, 5);
    m.Advance(2500);
    EXPECT_EQ(m.axes[0], 0);
    EXPECT_EQ(m.axes[1], 5000);
}

// A segment ended by the pause code holds the machine at its end; the
// resume (16 with 1) walks on into the next segment.
TEST(SimMachineRun, APauseCodeHoldsTheMachineUntilResumed) {
    SimMachine m;
    m.SetSpeed(1000);
    std::vector<C3BRecord> square = Square();
    square[0].bytes[13] = C3BRecord::kPauseFlag;
    m.LoadProgram(square, 5);
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    ASSERT_TRUE(m.Answer(StartFrame(11, Block(0, 0, 1, 5)), p, body));
    m.Advance(15000);  // further than the first side
    EXPECT_EQ(m.runState, 17);
    EXPECT_EQ((std::array<int32_t, 2>{m.axes[0], m.axes[1]}), (std::array<int32_t, 2>{10000, 0}));
    m.Advance(5000);
    EXPECT_EQ((std::array<int32_t, 2>{m.axes[0], m.axes[1]}), (std::array<int32_t, 2>{10000, 0})) << "it holds";
    ASSERT_TRUE(m.Answer(Frame({16, 5, 7, 0, 0, 'A'}, {1}), p, body));
    EXPECT_EQ(m.runState, 1);
    m.Advance(5000);
    EXPECT_EQ((std::array<int32_t, 2>{m.axes[0], m.axes[1]}), (std::array<int32_t, 2>{10000, 5000}));
}

// The answers the station reads no body behind (back-off, options, HF
// settings) carry none: a body left on the bulk channel would be read as the
// start of the next reply's, and every status report after it would be
// read eight bytes out of step.
TEST(SimMachine, AnswersWithoutBodyLeaveTheBulkChannelInStep) {
    SimMachine m;
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    struct Row {
        std::string frame;
        bool body;
    };
    const Row rows[] = {{Cmd(144, {0, 1, 2, 3}), false}, {Cmd(143, {1, 1, 9, 0, 0, 0, 0}), false},
                        {Cmd(23, {0}), false},
                        {Cmd(16, {0}), true},           {Cmd(24, {0}), true}};
    for (const Row& row : rows) {
        body.clear();
        ASSERT_TRUE(m.Answer(row.frame, p, body)) << int(row.frame[0]);
        EXPECT_EQ(!body.empty(), row.body) << int(row.frame[0]);
    }
}

// Two contours joined by a jump, as the station converts them: the lead-out
// before the jump and the jump itself end in a D, so the machine stops at
// both ends of the jump; along the jump the HF is off (a jump, not a cut),
// and the segment it reports carries the jump's marker.
TEST(SimMachineRun, AJumpStopsTheMachineAtBothEndsAndRunsWithoutHf) {
    SimMachine m;
    m.SetSpeed(1000);
    C3BRecord jump = Seg(L1, 10000, 0, 10000);
    jump.bytes[13] = C3BRecord::kJumpFlag;
    C3BRecord param;
    param.bytes[13] = C3BRecord::kParameterFlag;
    m.LoadProgram({Seg(L1, 10000, 0, 10000), jump, param, Seg(L2, 0, 10000, 10000, 1)}, 4);
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    const auto resume = [&] { ASSERT_TRUE(m.Answer(Frame({16, 5, 7, 0, 0, 'A'}, {1}), p, body)); };
    ASSERT_TRUE(m.Answer(StartFrame(11, Block(0, 0, 1, 4)), p, body));
    EXPECT_TRUE(m.status & 0x04);
    m.Advance(15000);  // past the end of the first cut
    EXPECT_EQ(m.runState, 17) << "it stops before the jump";
    EXPECT_EQ(m.axes[0], 10000);
    resume();
    m.Advance(5000);
    EXPECT_EQ(m.currentSegment, 2);
    EXPECT_EQ(m.segmentRecord[13], C3BRecord::kJumpFlag);
    EXPECT_FALSE(m.status & 0x04) << "no HF along the jump";
    EXPECT_EQ(m.axes[0], 15000);
    m.Advance(10000);
    EXPECT_EQ(m.runState, 17) << "it stops at the jump's end";
    EXPECT_EQ(m.axes[0], 20000);
    resume();
    m.Advance(5000);
    EXPECT_EQ(m.currentSegment, 4);
    EXPECT_TRUE(m.status & 0x04) << "the HF is on again for the cut";
    EXPECT_EQ(m.axes[1], 5000);
}

TEST(SimMachineRun, NoProgramNoRun) {
    SimMachine m;
    std::array<uint8_t, 8> p{};
    std::vector<uint8_t> body;
    ASSERT_TRUE(m.Answer(StartFrame(11, Block(0, 0, 1, 1)), p, body));
    EXPECT_EQ(m.runState, 0);
    EXPECT_FALSE(m.Running());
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
