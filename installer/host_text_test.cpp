/*
 * Runs the start-up file edits over small texts and compares the result byte for byte. The install
 * tests are tables of before and after texts that go through RunRows, which applies each edit
 * twice; removal has its own test, since a second removal may rightly find another occurrence.
 */
#include "installer/host_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sparvik::brisgate {
namespace {

// Copies as std::string, so that the expected texts can be put together with +.
const std::string kCmd(kCommandLine);
const std::string kLoad(kLoadLine);
const std::string kBlock(kZwcadBlock);
const std::string kCaxa(kCaxaModuleLine);

struct Row {
    const char* name;
    std::string before;
    std::string after;  // equal to before: unchanged
};

void RunRows(const std::vector<Row>& rows, bool (*edit)(std::string&)) {
    for (const Row& r : rows) {
        std::string text = r.before;
        // The expected return value follows from the row itself: true exactly when the two texts
        // differ.
        EXPECT_EQ(edit(text), r.after != r.before) << r.name;
        EXPECT_EQ(text, r.after) << r.name;
        // A second run changes nothing more.
        EXPECT_FALSE(edit(text)) << r.name;
        EXPECT_EQ(text, r.after) << r.name;
    }
}

// kCmd.substr(2) is the command without its leading line end. In the nested row, dropping the
// inner load line joins "(arxload"Dun" and "mere.arx")" into another one, which must go too. The
// binary row gives its length, 3, because a plain literal would end at the zero byte.
TEST(BrisgateHostText, AutoCadInstall) {
    RunRows({
            {"empty file gets only the command line", "", kCmd},
            {"before the first (if (not", "(setq a 1)\r\n(if (not b))\r\n(if (not c))",
             "(setq a 1)" + kCmd + "\r\n(if (not b))\r\n(if (not c))"},
            {"load line out, command already there", "(a)" + kLoad + "\r\n" + kCmd.substr(2) + kCmd,
             "(a)\r\n" + kCmd.substr(2) + kCmd},
            {"load line out, no anchor: at the end", "x\r\n" + kLoad + "\r\ny", "x\r\n\r\ny" + kCmd},
            {"every load line, also one formed by taking one out",
             "(arxload\"Dun" + kLoad + "mere.arx\")" + kLoad + "\r\n(if (not", kCmd + "\r\n(if (not"},
            {"case-sensitive anchor", "\r\n(IF (NOT", "\r\n(IF (NOT" + kCmd},
            {"no line end, binary bytes kept", std::string("\0\xff\r", 3), std::string("\0\xff\r", 3) + kCmd},
            {"LF-only file: appended, line ends kept", "a\n(if (not x)\n", "a\n(if (not x)\n" + kCmd},
        },
        &InstallAutoCadText);
}

// Presence is judged by the command line alone, so a file with just that line gets no block. The
// block has no line end of its own, so the text after the insertion point follows it directly.
TEST(BrisgateHostText, ZwcadInstall) {
    const std::string head = "(load \"doc.lsp\")";
    RunRows({
            {"after the marker's line end", head + "\r\n(x)\r\n", head + "\r\n" + kBlock + "(x)\r\n"},
            {"marker on the last line without line end", "(a)\r\n" + head, "(a)\r\n" + head + kBlock},
            {"no marker: at the end", "(a)\r\n", "(a)\r\n" + kBlock},
            {"first line end after the first marker", head + " ; " + head + "\r\n\r\n",
             head + " ; " + head + "\r\n" + kBlock + "\r\n"},
            {"command line present: unchanged", "(a)" + kCmd, "(a)" + kCmd},
            {"a lone LF is no line end", head + "\n(x)", head + "\n(x)" + kBlock},
            {"empty file", "", kBlock},
        },
        &InstallZwcadText);
}

// The end of the list counts only with "\r\n" before it, so the list with bare LF line ends stays
// as it is.
TEST(BrisgateHostText, CaxaInstall) {
    RunRows({
            {"before the list's end", "<Modules>\r\n<File>a</File>\r\n</Modules>\r\n",
             "<Modules>\r\n<File>a</File>" + kCaxa + "\r\n</Modules>\r\n"},
            {"no end of list: unchanged", "<Modules>\n</Modules>\n", "<Modules>\n</Modules>\n"},
            {"line present: unchanged", "<Modules>" + kCaxa + "\r\n</Modules>", "<Modules>" + kCaxa + "\r\n</Modules>"},
            {"empty", "", ""},
        },
        &InstallCaxaText);
}

TEST(BrisgateHostText, RemovalTakesTheFirstOccurrenceOut) {
    // Without an occurrence the edit reports false.
    std::string absent = "abc";
    EXPECT_FALSE(RemoveAutoCadText(absent));
    std::string two = "a" + kCmd + "b" + kCmd;
    EXPECT_TRUE(RemoveAutoCadText(two));
    EXPECT_EQ(two, "ab" + kCmd);

    std::string z = "(a)\r\n" + kBlock + "(b)";
    EXPECT_TRUE(RemoveZwcadText(z));
    EXPECT_EQ(z, "(a)\r\n(b)");
    // The command line is the last line of the block; on its own it must not be taken for one.
    std::string lastLineOnly = "(a)" + kCmd;  // not the whole block
    EXPECT_FALSE(RemoveZwcadText(lastLineOnly));

    std::string c = "<Modules>" + kCaxa + "\r\n</Modules>";
    EXPECT_TRUE(RemoveCaxaText(c));
    EXPECT_EQ(c, "<Modules>\r\n</Modules>");
}

}  // namespace
}  // namespace sparvik::brisgate
