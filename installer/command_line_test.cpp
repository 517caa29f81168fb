#include "installer/command_line.h"

#include <gtest/gtest.h>

namespace sparvik::brisgate {
namespace {

TEST(BrisgateCommandLine, QuietOnlyWhenBarOneStandsBeforeTheLastBar) {
    const struct {
        const char* line;
        bool quiet;
    } rows[] = {
        {"|1|/opt/sparvik", true},
        {"  |1|/opt/sparvik  ", true},  // trimmed first
        {"setup |1|", true},            // the folder may be empty
        {"x|1|C:\\Program Files\\Sparvik", true},
        {"|1", false},  // its own bar is the last one
        {"", false},
        {"   ", false},
        {"|2|/opt", false},
        {"1|/opt", false},  // only one character before the bar
        {"|1|/a|b", false},  // the last bar counts
        {"|1|\t", true},
        {"|", false},
    };
    for (const auto& r : rows) EXPECT_EQ(IsQuietStart(r.line), r.quiet) << '"' << r.line << '"';
}

TEST(BrisgateCommandLine, ArgumentsJoinIntoOneLine) {
    EXPECT_EQ(JoinCommandLine({}), "");
    EXPECT_EQ(JoinCommandLine({"|1|/opt/Spar", "vik"}), "|1|/opt/Spar vik");
    EXPECT_TRUE(IsQuietStart(JoinCommandLine({"|1|/opt/Spar", "vik"})));
    EXPECT_FALSE(IsQuietStart(JoinCommandLine({"|1"})));
}

}  // namespace
}  // namespace sparvik::brisgate
