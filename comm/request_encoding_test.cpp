/*
 * Checks request packets byte for byte, so a field that moves, or a skipped position that loses
 * its filler, fails at once. The packet tests put devices into a TestContext, describe a request
 * in a CMessageItem and let BuildPacket fetch the device's address and settings and fill
 * m_strPacket. The settings layouts are tested through EncodeReceiverSettings directly, with no
 * device involved. The speed scale and the copy and move behaviour of CMessageItem are covered at
 * the end, because the encoder and the queue rely on them.
 */
#include "comm/request_encoding.h"

#include <gtest/gtest.h>

#include "comm/comm_fixture_test.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using testing::Bytes;
using testing::TestContext;
using testing::TestDevice;

// BuildPacket itself reads the tag only in its default rule, so cases for codes with their own
// layout can leave it at 0.
CMessageItem Item(uint8_t code, int layout, int device, uint8_t seq = 9, uint8_t tag = 0, std::string payload = {}) {
    CMessageItem item;
    item.m_nCode = code;
    item.m_nLayout = layout;
    item.m_nDevice = device;
    item.m_nSeq = seq;
    item.m_nTag = tag;
    item.m_strPayload = std::move(payload);
    return item;
}

// Stands for positions a layout leaves alone: Skeleton presets the whole packet to this character
// and the encoders overwrite only their own fields.
std::string Filler(size_t n) { return std::string(n, 'A'); }

// A six-byte packet has length field 6 - 5 = 1. Code 100 is answered before BuildPacket looks up a
// device, which is why layout -1 is acceptable and byte 2 is 255. The poll, code 119, gives 'G'
// only while the device's option bits have none of 0x0E set.
TEST(RequestEncoding, FixedLayoutsCarryTheirHeaderByte) {
    TestContext ctx;
    ctx.Add(0, 7);
    struct Case {
        uint8_t code;
        int layout;
        std::string expected;
    } cases[] = {
        {100, -1, Bytes({100, 9, 255, 0, 1, 0x48})},
        {124, 0, Bytes({124, 9, 7, 0, 1, 'G'})},
        {133, 0, Bytes({133, 9, 7, 0, 1, 'B'})},
        {119, 0, Bytes({119, 9, 7, 0, 1, 'G'})},
    };
    for (const Case& c : cases) {
        CMessageItem item = Item(c.code, c.layout, 0);
        EXPECT_EQ(BuildPacket(item, ctx), 6) << int(c.code);
        EXPECT_EQ(item.m_strPacket, c.expected) << int(c.code);
    }
}

// Bits 0x06 select the pair and 0x08 the member: without them 'G' or 'L', with either one 'N' or
// '4'. Other bits must not matter, hence 0x71, which sets bits 0, 4, 5 and 6 and still gives 'G'.
TEST(RequestEncoding, PollTagFollowsTheClosedLoopBits) {
    // bit 1 step-loss protection, bit 2 full closed loop, bit 3 Z-axis link
    const std::pair<uint8_t, char> cases[] = {
        {0x00, 'G'}, {0x08, 'L'}, {0x02, 'N'}, {0x04, 'N'}, {0x0A, '4'}, {0x0C, '4'}, {0x71, 'G'},
    };
    for (auto [bits, tag] : cases) EXPECT_EQ(PollStatusTag(bits), static_cast<uint8_t>(tag)) << int(bits);
}

TEST(RequestEncoding, DefaultRuleAppendsThePayloadBehindTheTag) {
    TestContext ctx;
    ctx.Add(0, 7);
    CMessageItem item = Item(26, 0, 0, 0x21, 99, Bytes({1, 2, 3}));
    EXPECT_EQ(BuildPacket(item, ctx), 9);
    EXPECT_EQ(item.m_strPacket, Bytes({26, 0x21, 7, 0, 4, 99, 1, 2, 3}));

    // The length bytes count everything past byte 4, whatever byte 5 holds.
    CMessageItem seventy = Item(141, 0, 0, 1, 0xFF, std::string(64, 'x'));
    EXPECT_EQ(BuildPacket(seventy, ctx), 70);
    EXPECT_EQ(static_cast<uint8_t>(seventy.m_strPacket[3]), 0);
    EXPECT_EQ(static_cast<uint8_t>(seventy.m_strPacket[4]), 65);

    // Needs both length bytes: 306 - 5 = 301 = 1 x 256 + 45.
    CMessageItem big = Item(141, 0, 0, 1, 1, std::string(300, 'x'));
    EXPECT_EQ(BuildPacket(big, ctx), 306);
    EXPECT_EQ(static_cast<uint8_t>(big.m_strPacket[3]), 1);
    EXPECT_EQ(static_cast<uint8_t>(big.m_strPacket[4]), 45);
}

// Address 255 means the device has none, and BuildPacket returns 0 before writing a header,
// whatever the code. Programs are left out here because BuildProgram has its own address rule.
TEST(RequestEncoding, NothingIsBuiltWithoutAnAddress) {
    TestContext ctx;
    ctx.Add(0, 255);
    for (uint8_t code : {26, 104, 119, 124, 133}) {
        CMessageItem item = Item(code, 0, 0, 1, 99, "p");
        EXPECT_EQ(BuildPacket(item, ctx), 0) << int(code);
        EXPECT_TRUE(item.m_strPacket.empty());
    }
    // A controller-level item of the default rule is never sent.
    CMessageItem controller = Item(26, -1, -1, 1, 99, "p");
    // BuildPacket fetches the device before it checks the address, so the context has to return
    // one even for -1, -1, and that one must report no address.
    EXPECT_EQ(BuildPacket(controller, ctx), 0);
}

// A filled m_strPacket makes BuildPacket return its size at once, so later changes to payload or
// tag have no effect. Encoding an item afresh requires emptying the packet first.
TEST(RequestEncoding, ABuiltPacketIsLeftAsItIs) {
    TestContext ctx;
    ctx.Add(0, 7);
    CMessageItem item = Item(26, 0, 0, 1, 99, "abc");
    ASSERT_EQ(BuildPacket(item, ctx), 9);
    const std::string first = item.m_strPacket;
    item.m_strPayload = "other";
    item.m_nTag = 1;
    EXPECT_EQ(BuildPacket(item, ctx), 9);
    EXPECT_EQ(item.m_strPacket, first);
}

TEST(RequestEncoding, ParallelSettings) {
    ReceiverSettings s;
    s.transferMode = 0;
    s.activeLevel = 1;
    s.syncPulseWidth250 = 4;      // 1000 us
    s.syncPulseInterval250 = 10;  // 2500 us
    s.dialect = 1;
    s.sendAtActiveClock = true;
    // 23 bytes, so the length is 18. The fields end at byte 11, filler covers 12 to 17, and byte
    // 18 is the zero that EncodeReceiverSettings writes after the mode's own fields.
    std::string expected = Bytes({104, 3, 7, 0, 18, 'A', 0, 1, 4, 10, 1, 1}) + Filler(6) + Bytes({0}) + Filler(4);
    EXPECT_EQ(EncodeReceiverSettings(7, 3, s), expected);

    s.transferMode = 1;
    s.legacyAnswerBack = 0x34;
    s.directSendStartTimeout = 300;
    // Byte 9 is not used in this mode and stays filler. The timeout goes to bytes 16 and 17, 300 =
    // 1 x 256 + 44; values under 30 would be raised to 30.
    expected = Bytes({104, 3, 7, 0, 18, 'A', 1, 1, 0x34, 'A', 1, 1}) + Filler(4) + Bytes({1, 44, 0}) + Filler(4);
    EXPECT_EQ(EncodeReceiverSettings(7, 3, s), expected);

    // FTP and local serial devices get the common form only.
    for (uint8_t mode : {6, 7}) {
        s.transferMode = mode;
        expected = Bytes({104, 3, 7, 0, 18, 'A', mode}) + Filler(11) + Bytes({0}) + Filler(4);
        EXPECT_EQ(EncodeReceiverSettings(7, 3, s), expected) << int(mode);
    }
}

// Covers the 48-byte layout, whose two text fields each take a count byte and ten positions: 26 to
// 36 and 37 to 47. Unused positions keep the filler, so the count alone tells how much is text.
TEST(RequestEncoding, SerialDncSettings) {
    ReceiverSettings s;
    s.transferMode = 2;
    s.baudIndex = 12;
    s.parityIndex = 2;
    s.dataBits = 7;
    s.dialect = 1;
    s.stopBits = 2;
    s.echoChar = '*';
    s.lineEndIndex = 3;
    s.xonChar = 0x11;
    s.xoffChar = 0x13;
    s.flowIndex = 5;
    s.waitXonBeforeSend = true;
    s.waitXonAfterLeader = true;  // no leader text: not sent
    s.sendXonOnReceive = true;
    s.parityErrorChar = '#';
    s.responseTimeout = 300;
    s.handshakeTimeout = 30;
    s.resumeCount = 4;
    s.lineDelay10ms = 2;
    s.receiveTimeout = 5;
    s.suffixText = "M30\\0D$ENDxy";
    s.startText = "%\\0D\\0A";
    const std::string p = EncodeReceiverSettings(9, 1, s);
    ASSERT_EQ(p.size(), 48u);
    EXPECT_EQ(p.substr(0, 26), Bytes({104, 1, 9, 0, 43, 'A', 2, 12, 2, 7, 1, 2, '*', 3, 0x11, 0x13,
                                      5 | 0x08 | 0x10 | 0x40, '#', 0, 1, 44, 0, 30, 4, 2, 5}));
    // Two characters follow "$END"; the first two of the decoded text are sent.
    EXPECT_EQ(p.substr(26, 11), Bytes({2, 'M', '3'}) + Filler(8));
    EXPECT_EQ(p.substr(37, 11), Bytes({3, '%', 0x0D, 0x0A}) + Filler(7));

    // Without "$END" the count is 0 and no suffix character is written. The leader text itself is
    // not in the packet; being non-empty, it only lets flag 0x20 through.
    s.suffixText = "M30";
    s.leaderText = "%";
    const std::string q = EncodeReceiverSettings(9, 1, s);
    EXPECT_EQ(static_cast<uint8_t>(q[16]), 5 | 0x08 | 0x10 | 0x20 | 0x40);
    EXPECT_EQ(q.substr(26, 11), Bytes({0}) + Filler(10));

    // Start text begins at byte 38, so ten characters reach byte 47, the last of the packet; the
    // limit keeps the copy inside it.
    s.startText = "0123456789ABCDEF";  // at most ten characters go
    EXPECT_EQ(EncodeReceiverSettings(9, 1, s).substr(37, 11), Bytes({10}) + "0123456789");
}

// Gives nearly every field its own value so that swapped positions show. Derived bytes: channel 20
// gives (20 - 17) x 4 = 12, acceleration level 4 is sent as index 3, and the 1.5 mm move becomes
// 1500 = 0x05DC. The UV speed is raised by one before conversion, which matters here: 15 would be
// level 0, 16 is level 1.
ReceiverSettings ControllerSystem(uint8_t mode, uint8_t firmware) {
    ReceiverSettings s;
    s.transferMode = mode;
    s.firmwareVersion = firmware;
    s.xyIdleSpeed = 1000;     // level 44
    s.maxCutSpeed = 250;      // 30
    s.maxCentreSpeed = 100;   // 20
    s.accelStartSpeed = 4000; // 1000000 / 4000 = 250, level 59
    s.retreatDelay = 3;
    s.wirelessChannel = 20;
    s.optionBits = 0x11;
    s.idleAccelOverride = true;
    s.accelLevel = 4;
    s.wireTouchPulseWidth = 33;
    s.retreatAlarmDistance = 0x0102;
    s.machineOptionBits = 0x2A;
    s.startCutDelay = 5;
    s.stepLossAlarm = 20;
    s.closedLoopMode = 2;
    s.resolution = 5;
    s.uvIdleSpeed = 15;       // 16 -> level 1
    s.fixedMove = 1.5f;       // 1500
    s.decelRadiusCode = 7;
    s.decelStrength = 50;
    s.trimMaskFirstCut = 2;
    s.wireTouchGroup = 6;
    s.wireTouchPower = 8;
    s.wireTouchInterval = 0x0203;
    s.wireSpeedGear = 2;
    s.maxPulseWidth = 60;
    s.maxIntervalRatio10 = 120;
    s.minPulseWidth = 2;
    s.minIntervalRatio10 = 30;
    return s;
}

// Bytes 7 to 16 are common to modes 3, 4 and 5. Byte 17 then differs: the acceleration index 3 in
// modes 3 and 4, the wire touch pulse width 33 in mode 5, which moves the index to byte 27.
TEST(RequestEncoding, ProgrammingControllerSettings) {
    const std::string common = Bytes({44, 30, 20, 0xA5, 0, 250, 3, 12, 0x80 | 0x11 | 0x02, 59});
    const std::string modes34 = Bytes({0, 0xAA});

    std::string p = EncodeReceiverSettings(4, 2, ControllerSystem(3, 10));
    EXPECT_EQ(p, Bytes({104, 2, 4, 0, 28, 'A', 3}) + common + Bytes({3}) + modes34 +
                     Bytes({'U', 1, 2, 0x2A, 5, 20, 2, 5, 1, 0, 0, 0x05, 0xDC}));

    // Firmware 39 is the first to get 'T' in byte 20, and being at least 24 it also gets 'N' in
    // byte 5. Mode 4 adds four bytes after the move distance.
    p = EncodeReceiverSettings(4, 2, ControllerSystem(4, 39));
    EXPECT_EQ(p, Bytes({104, 2, 4, 0, 32, 'N', 4}) + common + Bytes({3}) + modes34 +
                     Bytes({'T', 1, 2, 0x2A, 5, 20, 2, 5, 1, 0, 0, 0x05, 0xDC, 7, 50, 2, 6}));

    // Firmware 73 is the first for which mode 5 sends the deceleration strength, in byte 41; mode
    // 4 sends its own regardless of version.
    p = EncodeReceiverSettings(4, 2, ControllerSystem(5, 73));
    EXPECT_EQ(p, Bytes({104, 2, 4, 0, 38, 'N', 5}) + common +
                     Bytes({33, 0, 8, 2, 3, 2, 60, 120, 2, 30, 3, 1, 2, 5, 0x2A, 20, 2, 5, 1, 0, 0, 0x05, 0xDC, 7,
                            50, 2}));
    // Older firmware: no deceleration strength, filler 'A' in byte 5.
    p = EncodeReceiverSettings(4, 2, ControllerSystem(5, 23));
    EXPECT_EQ(p[5], 'A');
    EXPECT_EQ(p[41], 0);
}

// Length 48 shows that the device's mode reached the encoder, since only mode 2 has that size.
TEST(RequestEncoding, SettingsGoThroughTheDevicesRecord) {
    TestContext ctx;
    TestDevice& d = ctx.Add(0, 3);
    d.mode = 2;
    CMessageItem item = Item(104, 0, 0, 5);
    EXPECT_EQ(BuildPacket(item, ctx), 48);
    EXPECT_EQ(item.m_strPacket, EncodeReceiverSettings(3, 5, d.Settings()));
}

// The test converter appends "PROGRAM", seven bytes, behind the header. A direct send has a
// 12-byte header, whose bytes 6 to 11 are still filler here, giving 19; a stored program has 6,
// giving 13.
TEST(RequestEncoding, ProgramsAreConvertedFromTheTaskSlots) {
    TestContext ctx;
    ctx.Add(0, 3);
    CMessageItem direct = Item(130, 0, 0, 4);
    direct.m_strPayload = "program text";
    // Marks the payload as attached text, which BuildProgram drops after the conversion while
    // clearing the mark; m_nSent is reset as well.
    direct.m_bNextFrame = 1;
    direct.m_nSent = 77;
    EXPECT_EQ(BuildPacket(direct, ctx), 19);
    EXPECT_EQ(direct.m_strPacket, Bytes({130, 4, 3, 0, 14, 'C'}) + Filler(6) + "PROGRAM");
    EXPECT_TRUE(direct.m_strPayload.empty());  // released before converting
    EXPECT_EQ(direct.m_bNextFrame, 0);
    EXPECT_EQ(direct.m_nSent, 0);

    CMessageItem store = Item(105, 0, 0, 4);
    EXPECT_EQ(BuildPacket(store, ctx), 13);
    EXPECT_EQ(store.m_strPacket, Bytes({105, 4, 3, 0, 8, 'C'}) + "PROGRAM");
}

// Mode 7 is the one exception to the address rule, and its packet then carries 255 in byte 2. The
// device in mode 0 is turned down before conversion, so no message is shown.
TEST(RequestEncoding, LocalSerialDevicesGetProgramsWithoutAnAddress) {
    TestContext ctx;
    TestDevice& serial = ctx.Add(0, 255);
    serial.mode = 7;
    TestDevice& wireless = ctx.Add(0, 255);
    wireless.mode = 0;
    CMessageItem a = Item(130, 0, 0, 1);
    EXPECT_EQ(BuildPacket(a, ctx), 19);
    EXPECT_EQ(static_cast<uint8_t>(a.m_strPacket[2]), 255);
    CMessageItem b = Item(130, 0, 1, 1);
    EXPECT_EQ(BuildPacket(b, ctx), 0);
    EXPECT_TRUE(ctx.messages.empty());
}

TEST(RequestEncoding, ConversionFailureIsReportedAndBuildsNothing) {
    TestContext ctx;
    ctx.Add(0, 3);
    ctx.convert = [](CMessageItem&, ICommDevice&) { return 0; };
    CMessageItem item = Item(105, 0, 0, 1);
    EXPECT_EQ(BuildPacket(item, ctx), 0);
    EXPECT_TRUE(item.m_strPacket.empty());
    ASSERT_EQ(ctx.messages.size(), 1u);
    EXPECT_EQ(ctx.messages[0].first, Cp936(u8"提示"));
    EXPECT_EQ(ctx.messages[0].second, Cp936(u8"代码错误。"));

    // Result 1, a program too large for the receiver, is passed on as the return value and is not
    // a length. Callers have to treat anything below 5 as nothing to send.
    ctx.convert = [](CMessageItem&, ICommDevice&) { return 1; };
    CMessageItem tooLong = Item(105, 0, 0, 1);
    EXPECT_EQ(BuildPacket(tooLong, ctx), 1);
    EXPECT_TRUE(tooLong.m_strPacket.empty());
}

// Results are truncated and capped at 80, so 100000, which computes to about 93, stays at 80.
// Speed 14 computes to about 0.1 and gives level 0, while 12 falls below -1 and takes level 1, as
// 0 and 5 do.
TEST(RequestEncoding, SpeedLevels) {
    const std::pair<uint32_t, int> cases[] = {{16, 1},    {100, 20},   {250, 30}, {1000, 44}, {4000, 59},
                                              {10000, 69}, {100000, 80}, {14, 0},  {0, 1},     {5, 1},   {12, 1}};
    for (auto [speed, level] : cases) EXPECT_EQ(SpeedToLevel(speed), level) << speed;
}

// The tag is among the fields a copy leaves behind, so a fresh copy made before its packet is
// built would be encoded with tag 0 under the default rule. A packet already built is copied and
// stays valid.
TEST(MessageItem, CopyCarriesOnlyTheQueuedFields) {
    CMessageItem a;
    a.m_nCode = 26;
    a.m_nSeq = 4;
    a.m_nLayout = 1;
    a.m_nDevice = 2;
    a.m_strPacket = "pk";
    a.m_strPayload = "pl";
    a.m_strPath = "C:\\x.3b";
    a.m_nSent = 5;
    a.m_bNextFrame = 1;
    a.m_bReady = 1;
    a.m_nFrameLen = 7;
    a.m_nChunkPos = 3;
    a.m_nTag = 99;
    a.m_bChunkAck = 1;
    a.m_bBuilding = 1;
    CMessageItem b;
    b = a;
    EXPECT_EQ(b.m_nCode, 26);
    EXPECT_EQ(b.m_nSeq, 4);
    EXPECT_EQ(b.m_nLayout, 1);
    EXPECT_EQ(b.m_nDevice, 2);
    EXPECT_EQ(b.m_strPacket, "pk");
    EXPECT_EQ(b.m_strPayload, "pl");
    EXPECT_EQ(b.m_strPath, "C:\\x.3b");
    EXPECT_EQ(b.m_nSent, 5);
    EXPECT_EQ(b.m_bNextFrame, 1);
    EXPECT_EQ(b.m_bReady, 1);
    EXPECT_EQ(b.m_nFrameLen, 0);
    EXPECT_EQ(b.m_nChunkPos, 0u);
    EXPECT_EQ(b.m_nTag, 0);
    EXPECT_EQ(b.m_bChunkAck, 0);
    EXPECT_EQ(b.m_bBuilding, 0);

    // Closing up a queue moves items whole, the worker handle with them.
    std::vector<CMessageItem> queue(2);
    queue[1].m_bBuilding = 1;
    // The unique_ptr cannot be copied, so erase has to move the later item forward. Unlike a copy,
    // the move must keep m_bBuilding, or the item would hold a worker without being marked as
    // building.
    queue[1].m_hThread = std::make_unique<std::jthread>([] {});
    queue.erase(queue.begin());
    EXPECT_EQ(queue[0].m_bBuilding, 1);
    EXPECT_NE(queue[0].m_hThread, nullptr);
}

}  // namespace
}  // namespace sparvik
