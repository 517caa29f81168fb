#include "config/device_param_edit.h"

#include <gtest/gtest.h>

#include <climits>

#include "config/device_info.h"

namespace sparvik {
namespace {

TEST(EscapedText, CharFormsBothWays) {
    EXPECT_EQ(FormatEscapedChar(' '), "\\20");
    EXPECT_EQ(FormatEscapedChar('\0'), "\\00");
    EXPECT_EQ(FormatEscapedChar('!'), "!");
    EXPECT_EQ(FormatEscapedChar('~'), "~");
    EXPECT_EQ(FormatEscapedChar('\x7F'), "\\7F");
    EXPECT_EQ(FormatEscapedChar('\xC4'), "\\C4");
    struct Case { const char* typed; uint8_t byte; } cases[] = {
        {"\\41", 'A'}, {"A", 'A'}, {"AB", 0}, {" ", 0}, {" \\ 0d ", 0x0D}, {"\\G1", 0},
        {"\\1G", 1}, {"", 0}, {"\\4", 0}, {"\\411", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseEscapedChar(c.typed), c.byte) << c.typed;
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(ParseEscapedChar(FormatEscapedChar(static_cast<char>(b))), b) << b;
}

TEST(EscapedText, NormalizeAndParseStrings) {
    struct Case { const char* typed; const char* normalized; } cases[] = {
        {"AB\\4", "AB"},              // an unfinished escape cuts the text
        {"AB\\", "AB"},
        {"  \\0a  ", "\\0A"},
        {"\\ZZ", "\\00"},
        {"x\\1Gy", "x\\01y"},
        {"%\\0d\\0A", "%\\0D\\0A"},
        {"\\5C\\41", "\\5C\\41"},     // an escaped backslash stays one escape
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeEscapes(c.typed), c.normalized) << c.typed;

    EXPECT_EQ(ParseEscapedString("\\0D\\0A"), "\r\n");
    EXPECT_EQ(ParseEscapedString("%\\5C41"), "%\\41");  // the new byte is not read again
    EXPECT_EQ(ParseEscapedString("AB\\4"), "AB\\4");    // too short: copied as it stands
    EXPECT_EQ(ParseEscapedString("AB\\"), "AB\\");
    EXPECT_EQ(ParseEscapedString(std::string("\\00", 3)), std::string(1, '\0'));
    // What the pages store reads back to the byte; a backslash in a text is
    // the start of an escape and is written "\5C" there.
    EXPECT_EQ(NormalizeEscapes("\\"), "");
    for (int b = 0; b < 256; ++b) {
        if (b == '\\') continue;
        const std::string one = FormatEscapedChar(static_cast<char>(b));
        EXPECT_EQ(ParseEscapedString(NormalizeEscapes(one)), std::string(1, static_cast<char>(b))) << b;
    }
}

std::string Crlf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\r\n";
        else out.push_back(c);
    }
    return out;
}

TEST(DeviceModelPresets, SectionsKeysAndEnds) {
    DeviceModelPresetFile f;
    ASSERT_TRUE(f.Parse(Crlf("head\n"
                             "<DEVICEMODEL>: Fanuc 0i ;comment P100:9\n"
                             "P100:3 ; serial\n"
                             "P108:300\n"
                             "P201:15   \n"
                             "P104:  \\0D ;pause\n"
                             "<END>\n"
                             "<DEVICEMODEL>:Fanuc 0i\n"
                             "P100:1\n"
                             "P999:abc")));
    ASSERT_EQ(f.Models().size(), 2u);
    EXPECT_EQ(f.Models()[0].name, "Fanuc 0i");
    EXPECT_EQ(f.Models()[1].name, "Fanuc 0i");  // duplicates both listed
    EXPECT_NE(f.Models()[0].offset, f.Models()[1].offset);
    EXPECT_EQ(f.Value(0, "P100:"), "9");         // the key in the name line comes first
    EXPECT_EQ(f.Number(0, "P108:") & 0xFF, 44);  // one-byte fields keep the low byte
    EXPECT_EQ(f.Value(0, "P201:"), "15");
    EXPECT_EQ(f.Value(0, "P104:"), "  \\0D");    // leading blanks stay part of a text
    EXPECT_EQ(f.Value(0, "P105:"), "");
    EXPECT_EQ(f.Value(1, "P100:"), "");          // no <END>: nothing
    EXPECT_EQ(f.Value(2, "P100:"), "");
    EXPECT_EQ(f.Value(-1, "P100:"), "");
}

TEST(DeviceModelPresets, OddFiles) {
    DeviceModelPresetFile f;
    // A marker at the very end without CR LF still lists a model, unnamed.
    ASSERT_TRUE(f.Parse("<DEVICEMODEL>:A\r\nP100:2\r\n<END>\r\n<DEVICEMODEL>:tail"));
    ASSERT_EQ(f.Models().size(), 2u);
    EXPECT_EQ(f.Models()[1].name, "");
    EXPECT_EQ(f.Number(0, "P100:"), 2);
    // A value without an end inside its section is empty.
    ASSERT_TRUE(f.Parse("<DEVICEMODEL>:A\r\nP100:2<END>\r\n"));
    EXPECT_EQ(f.Value(0, "P100:"), "");
    // The text ends at the first NUL.
    ASSERT_TRUE(f.Parse(std::string("<DEVICEMODEL>:A\r\n\0<DEVICEMODEL>:B\r\n", 34)));
    EXPECT_EQ(f.Models().size(), 1u);
    // Files too big to be presets are refused whole.
    EXPECT_FALSE(f.Parse(std::string(DeviceModelPresetFile::kMaxBytes + 1, 'x')));
    EXPECT_TRUE(f.Models().empty());
}

TEST(DeviceModelPresets, AtolRule) {
    struct Case { const char* text; long value; } cases[] = {
        {"  42abc", 42}, {"-7", -7}, {"+5", 5}, {"x1", 0}, {"", 0},
        {"99999999999999999999999", LONG_MAX}, {"-99999999999999999999999", LONG_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(AtolSaturated(c.text), c.value) << c.text;
}

TEST(DevicePageConversions, SyncPulse) {
    EXPECT_EQ(SyncPulseStored(200), 0);
    EXPECT_EQ(SyncPulseShown(0), 200);
    EXPECT_EQ(SyncPulseStored(63750), 255);
    EXPECT_EQ(SyncPulseStored(1000), 4);
    EXPECT_EQ(SyncPulseStored(1100), 4);
    EXPECT_EQ(SyncPulseShown(4), 1000);
}

TEST(DevicePageConversions, HfLimits) {
    EXPECT_EQ(IntervalRatioStored(2.55f), 25);
    EXPECT_FLOAT_EQ(IntervalRatioShown(25), 2.5f);
    EXPECT_EQ(TouchIntervalStored(10, 4.5f), 45);
    EXPECT_FLOAT_EQ(TouchRatioShown(45, 10), 4.5f);
    EXPECT_FLOAT_EQ(TouchRatioShown(300, 0), 0.0f);
    EXPECT_EQ(TouchIntervalStored(255, 1000.0f), 65535);
    EXPECT_EQ(ArcRadiusStored(0.3f, 81), 5);
    EXPECT_FLOAT_EQ(ArcRadiusShown(5, 81), 0.5f);
    EXPECT_EQ(ArcRadiusStored(0.3f, 80), 30);
    EXPECT_EQ(ArcRadiusStored(30.0f, 81), 255);
    EXPECT_EQ(ArcRadiusStored(3.0f, 80), 255);
    EXPECT_EQ(ArcStrengthStored(150), 99);
    EXPECT_EQ(TrimMaskCutStored(0), 2);
    EXPECT_EQ(TrimMaskCutStored(1), 2);
    EXPECT_EQ(TrimMaskCutStored(3), 3);
}

TEST(DevicePages, StoredPerMode) {
    using P = DevicePage;
    EXPECT_EQ(PagesStoredForMode(2), (std::vector<P>{P::SerialPort, P::Send, P::Receive, P::Remote}));
    EXPECT_EQ(PagesStoredForMode(7), PagesStoredForMode(2));
    EXPECT_EQ(PagesStoredForMode(4), (std::vector<P>{P::Axis, P::HfLimits, P::ClosedLoop}));
    EXPECT_EQ(PagesStoredForMode(3), (std::vector<P>{P::Axis, P::ClosedLoop}));
    EXPECT_EQ(PagesStoredForMode(6), (std::vector<P>{P::Network}));
    EXPECT_TRUE(PagesStoredForMode(8).empty());
}

TEST(DevicePages, CodeTypeItems) {
    EXPECT_EQ(CodeTypeItem(0), 0);
    EXPECT_EQ(CodeTypeItem(1), 0);  // HF(3B) is a 3B dialect
    EXPECT_EQ(CodeTypeItem(2), 1);
    EXPECT_EQ(CodeTypeItem(4), 1);
    EXPECT_EQ(CodeTypeStored(1, 0), 2);  // "G代码/ISO" stores ISO(G)
    EXPECT_EQ(CodeTypeStored(1, 3), 3);  // an unchanged item keeps its dialect
    EXPECT_EQ(CodeTypeStored(0, 4), 0);
    EXPECT_EQ(CodeTypeStored(0, 1), 1);
}

TEST(NetworkPage, Ipv4AndHostChoices) {
    struct Case { const char* text; bool ok; } cases[] = {
        {"192.168.1.10", true}, {"0.0.0.0", true}, {"255.255.255.254", true},
        {"255.255.255.255", false}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"256.1.1.1", false},
        {"1..2.3", false}, {" 1.2.3.4", false}, {"1.2.3.4 ", false}, {"0001.2.3.4", false}, {"", false},
        {"a.b.c.d", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidIpv4(c.text), c.ok) << c.text;
    // The host address: one address of the PC, never "every address".
    EXPECT_FALSE(IsValidHostAddress("0.0.0.0"));
    EXPECT_FALSE(IsValidHostAddress("::"));
    EXPECT_TRUE(IsValidHostAddress("192.168.1.10"));
    EXPECT_FALSE(IsValidHostAddress("255.255.255.255"));
    const std::vector<HostInterface> itfs = {
        {true, {"192.168.0.5", "0.0.0.0"}}, {false, {"10.0.0.1"}}, {true, {"172.16.1.1"}}};
    EXPECT_EQ(HostAddressChoices(itfs), (std::vector<std::string>{"192.168.0.5", "172.16.1.1"}));
}

TEST(DeviceCopyBack, RunStateFromTheLiveRecord) {
    CDeviceInfo live, edited;
    live.m_bOffline = 1;
    edited = live;
    edited.m_strName = "EDM-2";
    edited.m_nStopCode = 9;
    live.m_bOffline = 0;  // came online while the dialog was open
    live.m_bSettingsSent = 1;
    live.m_nControllerKind = 6;
    live.m_nControllerVersion = 82;
    live.m_bDirectMark = 1;
    ApplyEditedDevice(edited, live);
    EXPECT_EQ(live.m_strName, "EDM-2");
    EXPECT_EQ(live.m_nStopCode, 9);
    EXPECT_EQ(live.m_bOffline, 0);
    EXPECT_EQ(live.m_bSettingsSent, 1);
    EXPECT_EQ(live.m_nControllerKind, 6);
    EXPECT_EQ(live.m_nControllerVersion, 82);
    EXPECT_EQ(live.m_bDirectMark, 1);
}

}  // namespace
}  // namespace sparvik
