/*
 * Pins down how watched names are matched: the wildcard comparison, the splitting of a pattern
 * text, the choice of the part of a path to compare, and the combined include and exclude
 * decision. The last test joins these steps as a watch would use them: it builds the pattern text
 * from suffix lists, splits it and passes names through the result.
 */
#include "app/folder_patterns.h"

#include <gtest/gtest.h>

namespace sparvik {
namespace {

// Patterns such as "*.3B" and "*" take the plain comparison of the end; rows with a second
// wildcard, or without a leading star, go through the retry loop. Both ways must agree on the same
// rules.
TEST(MatchWildcard, Table) {
    struct Row {
        const char* text;
        const char* pattern;
        bool match;
    };
    const Row rows[] = {
        {"a.3B", "*.3B", true},
        {"a.3b", "*.3B", false},  // letters compare exactly
        {"a.3Bx", "*.3B", false},
        {"b.3B.bak", "*.3B", false},
        {".3B", "*.3B", true},  // '*' takes an empty run
        {"a.3B.3B", "*.3B", true},  // the star must retry after a partial match
        {"aXbXc", "a*b*c", true},
        {"aXbXcX", "a*b*c", false},
        {"abc", "a**c", true},  // runs of stars act as one
        {"ac", "a***c", true},
        {"abc", "abc***", true},  // trailing stars match the end
        {"abc", "?b?", true},
        {"ab", "?b?", false},
        {"a", "?", true},
        {"", "?", false},
        {"", "", true},
        {"", "*", true},
        {"", "**", true},
        {"a", "", false},
        {"exh.tlexh", "exh.tlexh", true},
        {"xexh.tlexh", "exh.tlexh", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*pi*x", false},
    };
    for (const Row& r : rows) EXPECT_EQ(MatchWildcard(r.text, r.pattern), r.match) << r.text << " ~ " << r.pattern;
}

TEST(PatternText, SplitAndSubject) {
    EXPECT_EQ(SplitPatterns("*.3b;*.3B"), (std::vector<std::string>{"*.3b", "*.3B"}));
    EXPECT_EQ(SplitPatterns("*.3B"), (std::vector<std::string>{"*.3B"}));
    // Leading, doubled and trailing separators leave empty pieces, and these are dropped.
    EXPECT_EQ(SplitPatterns(";*.a;;*.b;"), (std::vector<std::string>{"*.a", "*.b"}));
    EXPECT_TRUE(SplitPatterns("").empty());

    EXPECT_EQ(PatternSubject("/p/sub/x.3B", kFilterNameOnly, 0), "x.3B");
    EXPECT_EQ(PatternSubject("x.3B", kFilterNameOnly, 0), "x.3B");
    // With both flags set the name alone is taken and the prefix length plays no part.
    EXPECT_EQ(PatternSubject("/p/sub/x.3B", kFilterNameOnly | kFilterBelowDir, 3), "x.3B");
    // The 3 bytes skipped are "/p/", so the prefix length counts the slash.
    EXPECT_EQ(PatternSubject("/p/sub/x.3B", kFilterBelowDir, 3), "sub/x.3B");
    // A prefix longer than the path gives an empty subject instead of reading past the end.
    EXPECT_EQ(PatternSubject("/p", kFilterBelowDir, 30), "");
    EXPECT_EQ(PatternSubject("/p/sub/x.3B", 0, 3), "/p/sub/x.3B");
}

TEST(PatternText, IncludeAndExcludeLists) {
    const std::vector<std::string> inc = SplitPatterns("*.3b;*.3B"), none;
    const std::vector<std::string> exc = SplitPatterns("~*");
    EXPECT_TRUE(PassesPatterns("a.3b", inc, none));
    EXPECT_TRUE(PassesPatterns("anything", none, none));
    EXPECT_FALSE(PassesPatterns("~a.3b", inc, exc));
    // An empty include list lets everything in, but the exclude list is still applied.
    EXPECT_FALSE(PassesPatterns("~other", none, exc));
}

TEST(WatchPatterns, ExactTextAndDefaultsReinserted) {
    std::vector<std::string> b3{"3B"}, b4{"4B"}, iso{"NC", "ISO", "QNC"};
    const std::string text = BuildWatchPatterns(b3, b4, iso);
    // Each missing default goes in front of the text built so far, so the last one added, FNC,
    // stands first. ISO and QNC are already in the text and stay where the list has them.
    EXPECT_EQ(text,
              "*.fnc;*.FNC;*.2nc;*.2NC;*.3nc;*.3NC;*.5nc;*.5NC;*.q3b;*.Q3B;"
              "*.3b;*.3B;*.4b;*.4B;*.nc;*.NC;*.iso;*.ISO;*.qnc;*.QNC;*.qtk;*.QTK;exh.tlexh");
    EXPECT_EQ(b3, (std::vector<std::string>{"Q3B", "3B"}));
    EXPECT_EQ(iso, (std::vector<std::string>{"FNC", "2NC", "3NC", "5NC", "NC", "ISO", "QNC"}));
    // Every suffix is watched in both cases: an ISO file saved as
    // "part.iso" is a program as much as "PART.ISO"; mixed case is not.
    const std::vector<std::string> inc = SplitPatterns(text);
    EXPECT_TRUE(PassesPatterns("x.3b", inc, {}));
    EXPECT_TRUE(PassesPatterns("x.3B", inc, {}));
    EXPECT_TRUE(PassesPatterns("plate.iso", inc, {}));
    EXPECT_TRUE(PassesPatterns("x.nc", inc, {}));
    EXPECT_FALSE(PassesPatterns("x.Iso", inc, {}));
    EXPECT_TRUE(PassesPatterns("x.5nc", inc, {}));
    EXPECT_TRUE(PassesPatterns("exh.tlexh", inc, {}));
    // A second build finds everything present and changes nothing.
    const auto b3Before = b3, isoBefore = iso;
    const std::string again = BuildWatchPatterns(b3, b4, iso);
    EXPECT_EQ(b3, b3Before);
    EXPECT_EQ(iso, isoBefore);
    // rfind with position 0 tests just the start of the text. It now starts with "*.q3b", the
    // first entry of the 3B list.
    EXPECT_EQ(again.rfind("*.FNC;", 0), std::string::npos);  // FNC now comes from the list itself
}

}  // namespace
}  // namespace sparvik
