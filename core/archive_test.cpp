/*
 * Round-trip tests for the archive reader and writer: each value is written, its exact bytes
 * compared, then read back. The last test feeds the reader truncated or exaggerated input and
 * expects ArchiveError.
 */
#include "core/archive.h"

#include <gtest/gtest.h>

namespace sparvik {
namespace {

TEST(Archive, StringPrefixes) {
    // The expected length prefix widens with the string: one byte, then two after FF, then four
    // after FF FF FF. 70000 is 0x11170, hence 70 11 01 00.
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        ArchiveWriter w;
        const std::string s(c.length, 'x');
        w.WriteString(s);
        // ASSERT ends the test on a wrong size, so the comparison below cannot read past the
        // written data.
        ASSERT_EQ(w.Size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), w.Data().begin())) << c.length;
        ArchiveReader r(w.Data());
        EXPECT_EQ(r.ReadString(), s);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(Archive, NumbersAreLittleEndian) {
    ArchiveWriter w;
    w.WriteI32(-2);
    w.WriteU16(0x1234);
    w.WriteF64(1.0);
    w.WriteF32(-0.5f);
    const std::vector<uint8_t> expect = {0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                         0x00, 0x00, 0x00, 0xBF};
    EXPECT_EQ(w.Data(), expect);
    ArchiveReader r(w.Data());
    EXPECT_EQ(r.ReadI32(), -2);
    EXPECT_EQ(r.ReadU16(), 0x1234);
    EXPECT_EQ(r.ReadF64(), 1.0);
    EXPECT_EQ(r.ReadF32(), -0.5f);
}

TEST(Archive, ShortOrLyingArchivesThrowWithoutAllocating) {
    // A string announcing 4 GiB in a 7-byte archive.
    const std::vector<uint8_t> hugeString = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ArchiveReader r1(hugeString);
    EXPECT_THROW(r1.ReadString(), ArchiveError);
    // A count of two billion records of 113 bytes.
    const std::vector<uint8_t> hugeCount = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    ArchiveReader r2(hugeCount);
    // 0x7FFFFFFF times 113 does not fit in 32 bits, so a wrapped product must not pass for a small
    // size.
    EXPECT_THROW(r2.ReadCount(113), ArchiveError);
    const std::vector<uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF};
    ArchiveReader r3(negative);
    // Read as signed, four FF bytes are -1.
    EXPECT_THROW(r3.ReadCount(1), ArchiveError);
    const std::vector<uint8_t> three = {1, 2, 3};
    ArchiveReader r4(three);
    EXPECT_THROW(r4.ReadI32(), ArchiveError);
    // A failed read must leave the position where it was.
    EXPECT_EQ(r4.Position(), 0u);
}

}  // namespace
}  // namespace sparvik
