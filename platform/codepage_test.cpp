#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace sparvik {
namespace {

TEST(Codepage, RoundTripsChineseAndAscii) {
    const std::string gbk = Cp936(u8"虚拟设备");
    // Four double-byte characters, each with a lead byte >= 0x81.
    ASSERT_EQ(gbk.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(gbk[0]), 0xD0);  // 虚 is D0 E9 in GBK
    EXPECT_EQ(static_cast<unsigned char>(gbk[1]), 0xE9);
    EXPECT_EQ(Cp936ToUtf8(gbk), reinterpret_cast<const char*>(u8"虚拟设备"));
    EXPECT_EQ(Cp936(u8"N 1: B1000B0B1000GX L1"), "N 1: B1000B0B1000GX L1");
}

TEST(Codepage, BadInputIsReplacedNotDropped) {
    // A lone lead byte at the end and an invalid pair in the middle.
    EXPECT_EQ(Cp936ToUtf8("A\x81"), "A\xEF\xBF\xBD");
    EXPECT_EQ(Cp936ToUtf8(std::string("\xFF" "B", 2)), "\xEF\xBF\xBD" "B");
    // A character GBK lacks becomes '?', the rest converts.
    EXPECT_EQ(Utf8ToCp936(reinterpret_cast<const char*>(u8"a😀b")), "a?b");
}

TEST(Codepage, PathsCarryChineseNames) {
    const std::string name = Cp936(u8"程序/零件.3B");
    const std::filesystem::path p = PathFromCp936(name);
    EXPECT_TRUE(p.filename().u8string() == u8"零件.3B");
    EXPECT_EQ(PathToCp936(p), name);
}

TEST(Codepage, LongTextConvertsWhole) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += reinterpret_cast<const char*>(u8"切割");
    const std::string gbk = Utf8ToCp936(text);
    EXPECT_EQ(gbk.size(), 20000u);
    EXPECT_EQ(Cp936ToUtf8(gbk), text);
}

}  // namespace
}  // namespace sparvik
