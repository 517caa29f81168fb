/*
 * Checks ParseCadExchange together with a real DrawingBuilder: texts go in, and the returned name
 * and the path elements left in the CEntityData are compared. A table covers heads, line ends and
 * skipped records, and the other tests cover colours across polylines, arcs, splines and a fixture
 * file. Parse does the set-up, so a case is little more than its text.
 */
#include "programming/cad_exchange.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace sparvik {
namespace {

struct Parsed {
    std::string name;
    std::vector<PathElement> elements;
};

// Uses a fresh set for each call, so cases can't affect one another, and copies the elements out
// because the set ends with the function.
Parsed Parse(const std::string& text, bool noColours = false) {
    CEntityData set;
    set.ResetBounds();
    DrawingImportSettings settings;
    settings.noDrawingColours = noColours;
    DrawingBuilder b(set, settings);
    Parsed p;
    p.name = ParseCadExchange(text, b);
    p.elements = set.m_arrElements;
    return p;
}

TEST(CadExchangeReader, HeadsAndRecords) {
    // Expected values for the first element; with a count of 0 they are not looked at. A circle
    // starts and ends at angle 0, so centre (1, 2) with radius 3 gives (4, 2). The NUL row passes
    // its length of 28, since a plain literal would end at the NUL and lose the record behind it.
    struct Row {
        const char* what;
        std::string text;
        std::string name;
        size_t count;
        uint8_t kind;
        Point3 start, end;
        int colour;
    } rows[] = {
        {"plain line", "\"part.dwg\"\r\n1,0,0,10,0\r\n", "part.dwg", 1, kKindLine, {0, 0, 0}, {10, 0, 0}, 0},
        {"no document", "\"\xCE\xB4\xD6\xAA\xCE\xC4\xB5\xB5.exb\"\r\n3,1,2,3\r\n", "\xCE\xB4\xD6\xAA\xCE\xC4\xB5\xB5.exb",
         1, kKindCircle, {4, 2, 0}, {4, 2, 0}, 0},
        {"attributed colour", "53559987\r\n\"a\"\r\n1,300,0,0,10,0\r\n", "a", 1, kKindLine, {0, 0, 0}, {10, 0, 0}, 44},
        {"attributed magic with blanks", "  53559987xyz\r\n\"a\"\r\n3,7,1,2,3\r\n", "a", 1, kKindCircle, {4, 2, 0},
         {4, 2, 0}, 7},
        {"plain: the 7 is the centre x", "\"a\"\r\n3,7,1,2,3\r\n", "a", 1, kKindCircle, {9, 1, 0}, {9, 1, 0}, 0},
        {"last record without CR LF lost", "\"a\"\r\n1,0,0,1,0\r\n1,0,0,2,0", "a", 1, kKindLine, {0, 0, 0}, {1, 0, 0}, 0},
        {"header only", "\"a\"\r\n", "a", 0, 0, {}, {}, 0},
        {"no CR LF at all", "\"a\"1,0,0,1,0", "", 0, 0, {}, {}, 0},
        {"short name line", "\"\r\n1,0,0,1,0\r\n", "", 1, kKindLine, {0, 0, 0}, {1, 0, 0}, 0},
        {"ignored kinds", "\"a\"\r\n7,0,0,1,0\r\n8\r\n9,1\r\n99,0,0,1,1\r\n0,0,0,1,1\r\n-1,0,0,1,1\r\n\r\n", "a", 0, 0, {}, {},
         0},
        {"too few values skipped", "\"a\"\r\n1,0,0,10\r\n3,1,1\r\n2,0,0,5,0\r\n", "a", 0, 0, {}, {}, 0},
        {"extra fields ignored", "\"a\"\r\n1,0,0,3,4,5,6,7,8,9,10\r\n", "a", 1, kKindLine, {0, 0, 0}, {3, 4, 0}, 0},
        {"stops at NUL", std::string("\"a\"\r\n1,0,0,1,0\r\n\0" "1,0,0,2,0\r\n", 28), "a", 1, kKindLine, {0, 0, 0},
         {1, 0, 0}, 0},
    };
    for (const Row& r : rows) {
        const Parsed p = Parse(r.text);
        EXPECT_EQ(p.name, r.name) << r.what;
        // Has to be an ASSERT: elements[0] is read below, and a wrong count would make that index
        // invalid.
        ASSERT_EQ(p.elements.size(), r.count) << r.what;
        if (r.count == 0) continue;
        EXPECT_EQ(p.elements[0].kind, r.kind) << r.what;
        EXPECT_EQ(p.elements[0].start, r.start) << r.what;
        EXPECT_EQ(p.elements[0].end, r.end) << r.what;
        EXPECT_EQ(p.elements[0].colour, r.colour) << r.what;
    }
}

TEST(CadExchangeReader, ColoursFollowTheStartRecordAndCanBeIgnored) {
    // An open polyline in colour 5 and a closed one in colour 9, three vertices each. The vertex
    // records carry no colour field, so the colour must come from the start records.
    const std::string text =
        "53559987\r\n\"p\"\r\n11,5\r\n4,0,0,0\r\n4,10,0,0\r\n4,10,10,0\r\n100\r\n"
        "10,9\r\n4,20,0,0\r\n4,30,0,0\r\n4,30,10,0\r\n100\r\n";
    const Parsed p = Parse(text);
    ASSERT_EQ(p.elements.size(), 5u);  // open: 2 segments, closed: 3 with the closing one
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(p.elements[i].colour, 5);
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(p.elements[i].colour, 9);
    // The added closing segment has to return to the first vertex of the second polyline.
    EXPECT_EQ(p.elements[4].end, (Point3{20, 0, 0}));

    // With drawing colours turned off the same text must give the same five segments, now in
    // colour 0.
    const Parsed q = Parse(text, true);
    ASSERT_EQ(q.elements.size(), 5u);
    for (const auto& e : q.elements) EXPECT_EQ(e.colour, 0);

    // An end of entity without a start adds nothing.
    EXPECT_TRUE(Parse("\"p\"\r\n100\r\n4,0,0,0\r\n100\r\n").elements.empty());
}

TEST(CadExchangeReader, ArcsSplinesAndTheFixture) {
    // An arc from 300 to 420 degrees crosses 0 degrees.
    const Parsed arc = Parse("\"p\"\r\n2,0,0,10,300,420\r\n");
    ASSERT_EQ(arc.elements.size(), 1u);
    // 300 degrees on radius 10 is (5, -8.66), and 420 degrees is 60 degrees, (5, 8.66).
    EXPECT_NEAR(arc.elements[0].start.x, 5.0, 1e-9);
    EXPECT_NEAR(arc.elements[0].start.y, -10 * std::sqrt(3.0) / 2, 1e-9);
    EXPECT_NEAR(arc.elements[0].end.x, 5.0, 1e-9);
    EXPECT_NEAR(arc.elements[0].end.y, 10 * std::sqrt(3.0) / 2, 1e-9);

    // A degree-1 spline through three control points is the two segments.
    const Parsed spline = Parse("\"p\"\r\n12\r\n5,0,0\r\n5,10,0\r\n5,10,10\r\n6,0\r\n6,0\r\n6,1\r\n6,2\r\n6,2\r\n100\r\n");
    // front() and back() need at least one element. The text gives five knots, which is three
    // control points plus degree 1 plus 1.
    ASSERT_FALSE(spline.elements.empty());
    EXPECT_EQ(spline.elements.front().start, (Point3{0, 0, 0}));
    EXPECT_NEAR(spline.elements.back().end.x, 10, 1e-6);
    EXPECT_NEAR(spline.elements.back().end.y, 10, 1e-6);

    std::ifstream in(std::filesystem::path(SPARVIK_TEST_DATA) / "plain.tlexh", std::ios::binary);
    // If the file can't be opened the text is empty, the name check fails, and the ASSERT on the
    // count ends the test before an element is read.
    const std::string fixture((std::istreambuf_iterator<char>(in)), {});
    const Parsed f = Parse(fixture);
    EXPECT_EQ(f.name, "part.dwg");
    ASSERT_GE(f.elements.size(), 4u);
    EXPECT_EQ(f.elements[0].kind, kKindLine);
    EXPECT_EQ(f.elements[2].kind, kKindCircle);
}

}  // namespace
}  // namespace sparvik
