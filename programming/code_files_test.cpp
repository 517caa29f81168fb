/*
 * Compares the 3B and ISO filters, the header block, the output names and the file writes with
 * hand-built texts, byte for byte. The shared track kText is joined from one-line constants, so an
 * expected result is the same constants with some left out or a stop line put in. The cases go
 * from single filters up to whole files from Build3BFiles and AssembleIsoText. Writing to disk is
 * left to the CodeFileWrite fixture, which works in a directory of its own.
 */
#include "programming/code_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codepage.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

// A small 3B track text with every line form the filters touch.
const std::string L1 = "N    1: B1000B0B1000GXL1 JT\r\n";
const std::string C1 = "N     : (CUSTOM=1 PW=10 PG=5 PC=3 WS=2 LS=1 FW=0 TW=0)\r\n";
const std::string L2 = "N    2: B0B500B500GYL2 JK\r\n";
// A pause line has no '(' two places after its ':', so it survives comment removal and takes a
// number of its own in k3BPauseCount.
const std::string P = "N     : D\r\n";
const std::string C2 = "N     : (CUSTOM=2 PW=8 PG=5 PC=3 WS=2 LS=1 FW=0 TW=0)\r\n";
const std::string L3 = "N    3: B500B0B500GXL3\r\n";
const std::string G = "N     : ( DEG = 1.500 )\r\n";
const std::string C3 = "N     : (CUSTOM=3 PW=6 PG=5 PC=3 WS=2 LS=1 FW=0 TW=0)\r\n";
const std::string L4 = "N    4: B1B1B1GXL1\r\n";
const std::string C4 = "N     : (CUSTOM=4 PW=10 PG=5 PC=3 WS=2 LS=1 FW=0 TW=0)\r\n";
const std::string L5 = "N    5: B2B2B2GYL2\r\n";
// The order matters: P stands right before C2 and right after C4, and C3 touches no pause, so the
// HL stops meet each of these cases.
const std::string kText = L1 + C1 + L2 + P + C2 + L3 + G + C3 + L4 + C4 + P + L5;

// Computes the expected text without the filter under test. Each marker goes with its leading
// blank, which makes 3 characters, and all JT go before the first JK.
std::string Strip(std::string s) {
    for (const char* m : {" JT", " JK"})
        for (size_t at; (at = s.find(m)) != std::string::npos;) s.erase(at, 3);
    return s;
}

TEST(CodeFiles, ThreeBModesOnOneText) {
    struct Row {
        const char* name;
        int mode;
        bool top;
        int group;
        std::string expected;
    };
    const std::string plainTop = Strip(L1) + Strip(L2) + P + L3 + L4 + P + L5;
    const std::string plainBottom = L1 + L2 + P + L3 + L4 + P + L5;
    // The comment lines are gone before the numbering, so P takes 3 and L3 moves on to 4. The JT
    // and JK markers stay, even on the top face.
    const std::string numbered = "N    1: B1000B0B1000GXL1 JT\r\nN    2: B0B500B500GYL2 JK\r\nN    3: D\r\n"
                                 "N    4: B500B0B500GXL3\r\nN    5: B1B1B1GXL1\r\nN    6: D\r\nN    7: B2B2B2GYL2\r\n";
    // The HL rows count CUSTOM lines from 0 and expect a stop where the count is not a multiple of
    // the group. With group 2, C2 (count 1) takes the pause before it, C3 (count 2) gets nothing
    // and C4 (count 3) takes the pause after it. With group 1 every count is a multiple, so no
    // stop appears.
    const Row rows[] = {
        {"plain top drops comments and markers", k3BPlain, true, 3, plainTop},
        {"plain bottom keeps markers", k3BPlain, false, 3, plainBottom},
        {"no comments is plain", k3BNoComments, true, 3, plainTop},
        {"pause count numbers every code line", k3BPauseCount, true, 3, numbered},
        {"pause count bottom the same", k3BPauseCount, false, 3, numbered},
        // Group of three: C2 (second) takes the pause before it into R D F,
        // C3 (third) gets R D, C4 starts the next group.
        {"HL stops, three cuts", k3BHlStops, true, 3, L1 + L2 + "        R D F\r\n" + L3 + "        R D\r\n" + L4 + P + L5},
        {"HL stops, one cut", k3BHlStops, true, 1, L1 + L2 + P + L3 + L4 + P + L5},
        {"HL stops, group 0 counts as 3", k3BHlStops, false, 0,
         L1 + L2 + "        R D F\r\n" + L3 + "        R D\r\n" + L4 + P + L5},
        {"HL stops, two cuts", k3BHlStops, true, 2,
         L1 + L2 + "        R D F\r\n" + L3 + L4 + "        R D F\r\n" + L5},
        {"with parameters keeps CUSTOM lines", k3BWithParams, true, 3, L1 + C1 + L2 + P + C2 + L3 + C3 + L4 + C4 + P + L5},
        {"with parameters bottom unfiltered", k3BWithParams, false, 3, kText},
    };
    for (const Row& r : rows) EXPECT_EQ(Filter3BText(kText, r.mode, r.top, r.group), r.expected) << r.name;
}

TEST(CodeFiles, HlStopTakesAPauseRightAfterTheParameterLine) {
    std::string s = L1 + C1 + L2 + C2 + P + L3;
    InsertHlStops(s, 7);
    EXPECT_EQ(s, L1 + L2 + "        R D F\r\n" + L3);
}

TEST(CodeFiles, HlGroupSizeFromTheFirstParameterRecord) {
    CEntityData a;
    EXPECT_EQ(HlGroupSize(a), 3);
    PathElement p = ZeroElement();
    p.kind = kKindParameters;
    for (auto [cuts, expected] : {std::pair{5, 5}, {1, 1}, {7, 7}, {0, 3}, {8, 3}, {255, 3}}) {
        a.m_arrElements.assign(1, p);
        a.m_arrElements[0].Bytes()[59] = static_cast<uint8_t>(cuts);
        // The later record's 2 is a valid size, so a result of 2 would show that the search went
        // past the first record.
        PathElement later = p;
        later.Bytes()[59] = 2;
        a.m_arrElements.push_back(later);
        EXPECT_EQ(HlGroupSize(a), expected) << cuts;
    }
}

TEST(CodeFiles, RenumberEdgeCases) {
    struct Row {
        const char* name;
        std::string in;
        int first, form;
        std::string out;
        int next;
    };
    // With two colons, the second one at index 9 overwrites indexes 3 to 8, including the label
    // just written, which leaves "N  N    2:B". %5d is a minimum width, so 123456 makes a label of
    // seven characters and the line grows by one. In ISO form the first line is relabelled
    // whatever it holds: "%" becomes "N    0", while M30 stays and uses up no number.
    const Row rows[] = {
        {"colon before position 6 is passed over", "N1: B\r\nN    7: B\r\n", 1, kRenumber3B, "N1: B\r\nN    1: B\r\n", 2},
        {"comment at the end without CR LF", "N    9: B\r\nN     : (CUSTOM", 1, kRenumber3B, "N    1: B\r\n", 2},
        {"two colons close together reach back", "N    1: B:B\r\n", 1, kRenumber3B, "N  N    2:B\r\n", 3},
        {"wide numbers grow the line", "N     : B\r\n", 123456, kRenumber3B, "N123456: B\r\n", 123457},
        {"empty text", "", 4, kRenumber3B, "", 4},
        {"ISO first line and N lines", "%\r\nN      G01;\r\nM30\r\nN      G00;", 0, kRenumberIso,
         "N    0\r\nN    1 G01;\r\nM30\r\nN    2 G00;", 3},
        {"ISO short N line keeps its line end", "N1\r\nN      X\r\n", 5, kRenumberIso, "N    5\r\nN    6 X\r\n", 7},
    };
    for (const Row& r : rows) {
        std::string s = r.in;
        EXPECT_EQ(RenumberLines(s, r.first, r.form), r.next) << r.name;
        EXPECT_EQ(s, r.out) << r.name;
    }
}

TEST(CodeFiles, HeaderBlock) {
    CodeHeaderValues v;
    v.cornerRadius = 0.5f;
    v.offset = 0.1f;
    v.totalLength = 123.45;
    v.pricedLength = 123.45;
    v.wireDiameter = 0.18f;
    v.thickness = 40.0f;
    v.totalArea = 4938.0;
    v.codeDialect = 0;
    const std::string h = Build3BHeader("/home/u/job.3B", v);
    const std::string expected =
        "*******************************************\r\n"
        "Tolvane_EDM---Version 3.2 , FileName : /home/u/job.3B\r\n"
        "Conner  R=    0.500 , Offset F=    0.100 , AllLength=    123.5\r\n"
        "SilkDia D=    0.180 , Thick  T=   40.000 , AllArea  =   4938.0\r\n" +
        Cp936(u8"精度优化方式: 常规优化") + "\r\n" +
        "*******************************************\r\n"
        "Start Point  =    0.0  ,  0.0               ;     X    ,       Y\r\n";
    EXPECT_EQ(h, expected);
    v.pricedLength = 100.0;
    v.pricedArea = 4000.0;
    v.codeDialect = 1;
    const std::string h8 = Build3BHeader("/x", v);
    EXPECT_NE(h8.find("CutLength=    100.0 , CutArea =   4000.0\r\n"), std::string::npos);
    EXPECT_NE(h8.find(Cp936(u8"HF类优化")), std::string::npos);
    EXPECT_EQ(std::count(h8.begin(), h8.end(), '\n'), 8);
}

TEST(CodeFiles, ThreeBNamesAndBodies) {
    CodeHeaderValues v;
    v.totalLength = v.pricedLength = 10.0;
    auto one = Build3BFiles("/tmp/out/job.txt", k3BPlain, false, kText, "", v, 3);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].path, fs::path("/tmp/out/job.3B"));
    EXPECT_TRUE(one[0].content.ends_with(Strip(L5) + "DD\r\n"));
    EXPECT_NE(one[0].content.find("FileName : /tmp/out/job.3B\r\n"), std::string::npos);
    EXPECT_EQ(std::count(one[0].content.begin(), one[0].content.begin() + static_cast<long>(one[0].content.find(Strip(L1))),
                         '\n'),
              7);

    v.cornerRadius = 2.0f;
    auto two = Build3BFiles("/tmp/out/job", k3BPlain, true, kText, L1 + C1 + L2, v, 3);
    ASSERT_EQ(two.size(), 2u);
    // The cast turns the UTF-8 literal, char8_t in C++20, into a narrow path string. The name on
    // disk is UTF-8, while the header holds it in CP936.
    EXPECT_EQ(two[0].path, fs::path("/tmp/out") / reinterpret_cast<const char*>(u8"job-顶面.3B"));
    EXPECT_EQ(two[1].path, fs::path("/tmp/out") / reinterpret_cast<const char*>(u8"job-底面.3B"));
    // Both faces carry track A's values; the header path is CP936.
    for (const CodeFile& f : two) EXPECT_NE(f.content.find("Conner  R=    2.000"), std::string::npos);
    EXPECT_NE(two[1].content.find(Cp936(u8"job-底面.3B")), std::string::npos);
    EXPECT_EQ(two[1].content.substr(two[1].content.find(L1)), L1 + L2 + "DD\r\n");

    auto bare = Build3BFiles("/tmp/out/x.Q3B", k3BNoComments, false, kText, "", v, 3);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].path, fs::path("/tmp/out/x.3B"));
    EXPECT_EQ(bare[0].content, std::string(k3BStartPointLine) + Filter3BText(kText, k3BPlain, true, 3) + "DD\r\n");

    EXPECT_TRUE(Build3BFiles("/tmp/out/.3B", k3BPlain, false, kText, "", v, 3).empty());
}

TEST(CodeFiles, IsoExtensionsAndPaths) {
    struct Row {
        int dialect, cutMode;
        const char* typed;
        const char* path;
    };
    // A typed extension wins over the default of the dialect and cutting mode. Only the part after
    // the last dot counts, so a.b.c comes back whole, and a trailing dot counts as nothing typed.
    const Row rows[] = {
        {2, 0, "/d/job", "/d/job.iso"}, {4, 2, "/d/job", "/d/job.iso"},  {3, 0, "/d/job", "/d/job.2nc"},
        {3, 1, "/d/job", "/d/job.3nc"}, {3, 3, "/d/job", "/d/job.5nc"},  {3, 2, "/d/job.cnc", "/d/job.cnc"},
        {2, 0, "/d/a.b.c", "/d/a.b.c"}, {3, 0, "/d/job.", "/d/job.2nc"}, {2, 0, "/d/.iso", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(IsoOutputPath(r.typed, r.dialect, r.cutMode), fs::path(r.path)) << r.typed;
    EXPECT_EQ(IsoDialogFilter(3, 1), reinterpret_cast<const char*>(u8"3NC文件 (*.3nc *.3NC)"));
}

TEST(CodeFiles, IsoAssemblyByDialectAndCutMode) {
    const std::string single = "N      G92 X0 Y0;\r\nN      G01 X1.000 Y0.000;\r\n";
    // The first line of either face is 18 bytes: a label of seven, nine of code and the CR LF. The
    // substr(18) calls below depend on that length.
    const std::string top = "N      G92 X0 Y0\r\n;;;;;; DEG = 1.000\r\nN      G01 X1.000 Y0.000\r\nN      M00\r\n";
    const std::string bottom = "N      G92 X0 Y0\r\n;;;;;; DEG = 1.000\r\nN      G01 X2.000 Y0.000\r\nN      M00\r\n";
    const std::string down = "M02                        { ENDDOWN }\r\n";
    const std::string up = "M02                        { ENDUP }\r\n";
    const std::string noDegTop = "N      G92 X0 Y0\r\nN      G01 X1.000 Y0.000\r\nN      M00\r\n";
    const std::string noDegBottom = "N      G92 X0 Y0\r\nN      G01 X2.000 Y0.000\r\nN      M00\r\n";
    struct Row {
        const char* name;
        int dialect, cutMode;
        bool numbered;
        std::string expected;
    };
    // Single texts number from 1, two-profile texts from 0. In a joined text the top face keeps
    // the numbers it had with its first line, so it goes on with N    1. In a merge the DEG and
    // M00 lines have D and M as eighth character and stand alone. The merge drops the bottom
    // line's last character whatever it is, so Y0.000 without a semicolon ends as Y0.00.
    const Row rows[] = {
        {"d2 plain", 2, 0, false, single + "N      M02;\r\n"},
        {"d2 taper is single", 2, 1, false, single + "N      M02;\r\n"},
        {"d2 special is single", 2, 3, false, single + "N      M02;\r\n"},
        {"d2 numbered", 2, 0, true, "N    1 G92 X0 Y0;\r\nN    2 G01 X1.000 Y0.000;\r\nN    3 M02;\r\n"},
        {"d3 vertical", 3, 0, false, single + "N      M02\r\n"},
        {"d4 vertical", 4, 0, false, single + "N      T85 T87 M02;\r\n%"},
        {"d4 vertical numbered", 4, 0, true,
         "N    1 G92 X0 Y0;\r\nN    2 G01 X1.000 Y0.000;\r\nN    3 T85 T87 M02;\r\n%"},
        {"d3 taper joins without DEG", 3, 1, false,
         noDegBottom + "N      " + down + noDegTop.substr(18) + "N      " + up},
        {"d3 special keeps DEG", 3, 2, false, bottom + "N      " + down + top.substr(18) + "N      " + up},
        {"d3 special numbered from 0", 3, 3, true,
         "N    0 G92 X0 Y0\r\n;;;;;; DEG = 1.000\r\nN    1 G01 X2.000 Y0.000\r\nN    2 M00\r\nN    3 " + down +
             ";;;;;; DEG = 1.000\r\nN    1 G01 X1.000 Y0.000\r\nN    2 M00\r\nN    3 " + up},
        {"d4 taper merges", 4, 1, false,
         "N      G92 X0 Y : G92 X0 Y0\r\nN      G01 X2.000 Y0.00 : G01 X1.000 Y0.000\r\nN      M00\r\n"
         "N      T85 T87 M02 : T85 T87 M02;\r\n%"},
        {"d4 bottom face merges with DEG", 4, 3, false,
         "N      G92 X0 Y : G92 X0 Y0\r\n;;;;;; DEG = 1.000\r\nN      G01 X2.000 Y0.00 : G01 X1.000 Y0.000\r\n"
         "N      M00\r\nN      T85 T87 M02 : T85 T87 M02;\r\n%"},
        {"d4 special numbered merges", 4, 2, true,
         "N    0 G92 X0 Y : G92 X0 Y0\r\n;;;;;; DEG = 1.000\r\nN    1 G01 X2.000 Y0.00 : G01 X1.000 Y0.000\r\n"
         "N    2 M00\r\nN    3 T85 T87 M02 : T85 T87 M02;\r\n%"},
    };
    for (const Row& r : rows) {
        // With two profiles the single text is passed empty. With one, top and bottom are still
        // passed but must leave no trace in the result.
        const bool two = IsoTwoProfiles(r.dialect, r.cutMode);
        EXPECT_EQ(AssembleIsoText(r.dialect, r.cutMode, r.numbered, two ? "" : single, top, bottom), r.expected)
            << r.name;
    }
}

TEST(CodeFiles, MergeAndJoinOnUnevenTexts) {
    // A top text shorter than the bottom gives empty top parts.
    EXPECT_EQ(MergeFaceLines("N      G01 X1;\r\nN      G01 X2;\r\n", "N      G01 X9;\r\n"),
              "N      G01 X1 : G01 X9;\r\nN      G01 X2 : \r\n");
    EXPECT_EQ(MergeFaceLines("N      G01 X1;", ""), "N      G01 X1 : \r\n");
    // "short" has fewer than eight characters and M00 has M in eighth place, so neither takes its
    // top line.
    EXPECT_EQ(MergeFaceLines("short\r\nN      M00\r\n", "a\r\nb\r\n"), "short\r\nN      M00\r\n");
    EXPECT_EQ(MergeFaceLines("", "N      G01\r\n"), "");
    EXPECT_EQ(JoinFaceTexts("A\r\n", "first line only"), "A\r\n");
    EXPECT_EQ(JoinFaceTexts("A\r\n", "1\r\n2\r\n"), "A\r\n2\r\n");
    // The second record starts in mid-line and has no CR LF, so it goes up to the end of the text
    // and the X before it stays.
    std::string deg = ";;;;;; DEG = 1\r\nX;;;;;; DEG = 2";
    RemoveDegLines(deg);
    EXPECT_EQ(deg, "X");
}

// A GBK character whose trail byte is 'J' or 'N' is never mistaken for a
// marker or a line label.
TEST(CodeFiles, DoubleByteTextStaysIntact) {
    // JT follows a double-byte character here, not the blank that belongs to the marker, so the
    // line must come back unchanged.
    const std::string chinese = Cp936(u8"N    1: B1B1B1GX L1 ; 钼丝JT\r\n");
    EXPECT_EQ(RemoveCommentLines(chinese, false, true), chinese);
}

// The process id in the directory name keeps test processes that run side by side apart.
class CodeFileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("sparvik_codefiles_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // A directory without owner write permission could not be emptied, so the permissions come
        // back first.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    static std::string Read(const fs::path& p) {
        // Binary mode keeps the CR LF bytes. A file that cannot be opened reads as empty and fails
        // the comparison.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir;
};

TEST_F(CodeFileWrite, AFaceThatCannotBeWrittenLeavesTheOtherFaceWritten) {
    CodeHeaderValues v;
    auto files = Build3BFiles(dir / "job", k3BPlain, true, kText, kText, v, 3);
    EXPECT_EQ(WriteCodeFiles(files), 0);
    EXPECT_EQ(Read(files[0].path), files[0].content);
    EXPECT_EQ(Read(files[1].path), files[1].content);

    // The top face's name is taken by a folder (no file can go there, not
    // even for root): it fails, the bottom face is still written, and no
    // temporary file is left behind.
    fs::remove(files[0].path);
    fs::create_directory(files[0].path);
    // The texts differ from the first save, so the bottom comparison passes only if that file was
    // written again.
    auto changed = Build3BFiles(dir / "job", k3BPauseCount, true, L1, L2, v, 3);
    EXPECT_EQ(WriteCodeFiles(changed), 1);
    EXPECT_TRUE(fs::is_directory(changed[0].path));
    EXPECT_EQ(Read(changed[1].path), changed[1].content);
    int entries = 0;
    // Expects the folder and the bottom file; a leftover temporary file would make three.
    for (auto& e : fs::directory_iterator(dir)) (void)e, ++entries;
    EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace sparvik
