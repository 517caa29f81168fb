#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

#include <fstream>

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


// ASCII searches in GBK text skip the trail bytes of double-byte characters.
TEST(Codepage, SearchesMatchWholeCharactersOnly) {
    const std::string t = "A\x81\x5B[B\xB0\x42" "B\xD6\x44" "DD";  // trail bytes '[', 'B', 'D'
    EXPECT_EQ(Cp936Find(t, '['), 3u);
    EXPECT_EQ(Cp936RFind(t, '['), 3u);
    EXPECT_EQ(Cp936Find(t, 'B'), 4u);
    EXPECT_EQ(Cp936Find(t, 'B', 5), 7u);
    EXPECT_EQ(Cp936RFind(t, 'B'), 7u);
    EXPECT_EQ(Cp936RFind(t, 'B', 6), 4u);
    EXPECT_EQ(Cp936Find(t, "DD"), 10u);
    EXPECT_EQ(Cp936Find(t, 'D'), 10u);
    EXPECT_EQ(Cp936Find(t, 'Z'), std::string::npos);
    EXPECT_EQ(Cp936RFind("\x81\x5B", '['), std::string::npos);
    EXPECT_EQ(Cp936Find("x\x81", 'x'), 0u);  // a lead byte at the end stands alone
}


// A file whose on-disk name is GBK bytes: listed as those CP936 bytes,
// shown decoded, and opened by its raw name again; UTF-8 names as before.
TEST(Codepage, GbkNamesOnDiskRoundTrip) {
    char tmpl[] = "/tmp/sparvik-gbk-XXXXXX";
    const std::filesystem::path dir = std::filesystem::path(::mkdtemp(tmpl)) / reinterpret_cast<const char*>(u8"程序");
    std::filesystem::create_directory(dir);
    const std::string gbk = "\xB3\xCC\xD0\xF2.3B";  // "程序.3B" in GBK
    { std::ofstream(dir / gbk) << "B1B2B2GXL1\r\n"; }
    const std::string name = PathToCp936(std::filesystem::path(gbk));
    EXPECT_EQ(name, gbk);
    EXPECT_EQ(Cp936ToUtf8(name), reinterpret_cast<const char*>(u8"程序.3B"));
    const std::string full = PathToCp936(dir) + "/" + name;
    EXPECT_EQ(full, PathToCp936(dir / gbk));
    const std::filesystem::path back = PathFromCp936(full);
    EXPECT_TRUE(std::filesystem::exists(back)) << back;
    EXPECT_EQ(back.filename().string(), gbk);
    // A UTF-8 name of the same text wins when both are there.
    { std::ofstream(dir / reinterpret_cast<const char*>(u8"程序.3B")) << "x"; }
    EXPECT_EQ(PathFromCp936(full), dir / reinterpret_cast<const char*>(u8"程序.3B"));
    std::filesystem::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace sparvik
