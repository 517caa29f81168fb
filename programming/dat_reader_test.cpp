/*
 * Feeds short DAT texts through ParseDatText into a real DrawingBuilder and checks the elements
 * that reach the entity set. The tables cover line splitting, number reading and skipped records,
 * then the direction of arcs. The last test repeats number reading under a German locale.
 */
#include "programming/dat_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <numbers>
#include <string>

#include "core/tests/german_locale.h"

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<PathElement> Parse(const std::string& text) {
    CEntityData set;
    set.ResetBounds();
    DrawingBuilder b(set, {});
    ParseDatText(text, b);
    return set.m_arrElements;
}

TEST(DatGrammar, RecordsToElements) {
    // With LF alone, both records form one line whose fourth field is "1\nL0"; it reads as 1, and
    // the fields beyond the fourth are ignored. In "L=0,0,10,5=7" the second '=' stays in the last
    // field, which reads as 5. The row with infinity expects no element from its first line, so
    // element 0 comes from the second and starts at 0x10, which is 16.
    struct Row {
        const char* name;
        std::string text;
        size_t count;
        uint8_t kind;
        Point3 start, end;
    } rows[] = {
        {"line", "L0,0,10,5\r\n", 1, kKindLine, {0, 0, 0}, {10, 5, 0}},
        {"line after an equals sign", "L any text=0,0,10,5\r\n", 1, kKindLine, {0, 0, 0}, {10, 5, 0}},
        {"only the first equals sign counts", "L=0,0,10,5=7\r\n", 1, kKindLine, {0, 0, 0}, {10, 5, 0}},
        {"blanks and trailing text as atof reads them", "L  1.5e1x, -2 ,+3,4.25abc\r\n", 1, kKindLine,
         {15, -2, 0}, {3, 4.25, 0}},
        {"last line without CR LF", "L0,0,1,1\r\nL0,0,2,2", 1, kKindLine, {0, 0, 0}, {1, 1, 0}},
        {"no CR LF at all", "L0,0,1,1", 0, 0, {}, {}},
        {"LF alone does not end a line", "L0,0,1,1\nL0,0,2,2\r\n", 1, kKindLine, {0, 0, 0}, {1, 1, 0}},
        {"lower-case kinds are skipped", "l0,0,1,1\r\na0,0,1,0,0,1N\r\nc0,0,1\r\n", 0, 0, {}, {}},
        {"empty lines and other kinds are skipped", "\r\nX1,2\r\nC5,5,2\r\n", 1, kKindCircle, {7, 5, 0}, {7, 5, 0}},
        {"too few values: skipped", "L0,0,10\r\nC1,1\r\nA0,0,10,0,0\r\n", 0, 0, {}, {}},
        {"more than seven values: the rest ignored", "L0,0,3,4,5,6,7,8,9\r\n", 1, kKindLine, {0, 0, 0}, {3, 4, 0}},
        {"hex and infinity as atof reads them", "L0x10,0,inf,0\r\nL0x10,0,0,0\r\n", 1, kKindLine, {16, 0, 0}, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        const auto E = Parse(r.text);
        // Has to be an ASSERT: with a wrong count, E[0] below might not exist.
        ASSERT_EQ(E.size(), r.count) << r.name;
        if (r.count == 0) continue;
        EXPECT_EQ(E[0].kind, r.kind) << r.name;
        EXPECT_EQ(E[0].start, r.start) << r.name;
        EXPECT_EQ(E[0].end, r.end) << r.name;
        EXPECT_EQ(E[0].colour, 0) << r.name;
    }
}

// The radius comes from the second point alone. In the row with (0, 3) as third point, that point
// gives only the 90 degree direction, so the arc ends at (0, 10).
TEST(DatGrammar, ArcDirectionComesFromTheLastCharacter) {
    struct Row {
        const char* name;
        std::string text;
        double sweep;
        Point3 start, end;
    } rows[] = {
        {"N: counter-clockwise quarter", "A0,0,10,0,0,10,N\r\n", kPi / 2, {10, 0, 0}, {0, 10, 0}},
        {"N attached to the last value", "A0,0,10,0,0,10N\r\n", kPi / 2, {10, 0, 0}, {0, 10, 0}},
        {"no N: the other three quarters", "A0,0,10,0,0,10\r\n", 3 * kPi / 2, {0, 10, 0}, {10, 0, 0}},
        {"end point off the circle gives only a direction", "A0,0,10,0,0,3,N\r\n", kPi / 2, {10, 0, 0},
         {0, 10, 0}},
        {"after an equals sign", "A12=5,5,15,5,5,15,N\r\n", kPi / 2, {15, 5, 0}, {5, 15, 0}},
    };
    for (const Row& r : rows) {
        const auto E = Parse(r.text);
        ASSERT_EQ(E.size(), 1u) << r.name;
        EXPECT_EQ(E[0].kind, kKindArc) << r.name;
        EXPECT_NEAR(E[0].sweep, r.sweep, 1e-12) << r.name;
        EXPECT_NEAR(E[0].radius, 10, 1e-12) << r.name;
        EXPECT_NEAR(PointDistance(E[0].start, r.start), 0, 1e-9) << r.name;
        EXPECT_NEAR(PointDistance(E[0].end, r.end), 0, 1e-9) << r.name;
    }
}

TEST(DatGrammar, NumbersIgnoreTheProcessLocale) {
    if (!testing::UseGermanLocale()) GTEST_SKIP() << "no German locale available";
    EXPECT_EQ(AtofC("1.5"), 1.5);
    // A German strtod would take the comma as the decimal point and return 1.5.
    EXPECT_EQ(AtofC("1,5"), 1.0);
    const auto E = Parse("L0.5,0,2.25,0\r\n");
    // The locale goes back before the ASSERT, which leaves the test on failure and would otherwise
    // pass the German locale on to later tests.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(E.size(), 1u);
    EXPECT_EQ(E[0].start.x, 0.5);
    EXPECT_EQ(E[0].end.x, 2.25);
}

}  // namespace
}  // namespace sparvik
