/*
 * Exports small drawings into a scratch folder and judges the files in three ways: by their raw
 * group pairs, by reading them back through ReadDxfText, and by a Python checker run as a child
 * process. The fixture creates the folder before a test and deletes it afterwards, so nothing
 * carries over from one test to the next. Sample() supplies the non-empty drawing, and the
 * geometry test addresses its elements by index, so its order is part of what the tests rely on.
 * Slurp, Groups, Reimport and RunEzdxf turn a written file into something that can be compared.
 */
#include "programming/dxf_export.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "core/tests/nc_test_elements.h"
#include "programming/dxf_reader.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;
using testing::MakeArc;
using testing::MakeLine;
constexpr double kPi = std::numbers::pi;

class DxfExport : public ::testing::Test {
protected:
    // The process id in the folder name keeps two runs at the same time apart. An id can come
    // round again, so remains of a run that died before TearDown are deleted first; otherwise they
    // would upset the file count in the failed-export test.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("sparvik-dxf-export-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

// Binary mode keeps line ends as they are in the file, which the byte comparison under the German
// locale depends on. A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The group pairs of a text with blanks around both lines removed.
std::vector<std::pair<int, std::string>> Groups(const std::string& text) {
    std::vector<std::pair<int, std::string>> g;
    // Lines are taken two at a time, code then value, so a lone last line is dropped. A code line
    // that is not a number makes std::stoi throw, which fails the test.
    std::istringstream in(text);
    std::string code, value;
    // The tail is cut first, so a line of blanks is already empty when the search for its first
    // character returns npos. " 10\r" becomes "10".
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
        size_t i = s.find_first_not_of(' ');
        return i == std::string::npos ? std::string() : s.substr(i);
    };
    while (std::getline(in, code) && std::getline(in, value)) g.emplace_back(std::stoi(trim(code)), trim(value));
    return g;
}

// Reads with default import settings. A missing file arrives from Slurp as an empty text and ends
// as NotDxf with no elements; a caller that passes no status sees that just as an empty drawing.
CEntityData Reimport(const fs::path& p, DrawingReadStatus* status = nullptr) {
    CEntityData set;
    set.ResetBounds();
    DrawingBuilder b(set, {});
    const DrawingReadStatus s = ReadDxfText(Slurp(p), b);
    if (status) *status = s;
    return set;
}

// Returns what the checker printed and puts its exit code in rc. When the pipe cannot be opened,
// or the child ends without a normal exit, rc is -1, which the callers' check against 0 turns into
// a failure. Callers take 3 to mean that ezdxf is not installed.
std::string RunEzdxf(const fs::path& p, int& rc) {
    const std::string command = std::string(SPARVIK_PYTHON3) + " '" + SPARVIK_EZDXF_CHECK + "' '" + p.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    std::array<char, 256> buf{};
    while (pipe && std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    const int status = pipe ? ::pclose(pipe) : -1;
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Indices 0 to 5 follow the list below, 6 is the true circle, and 7 to 9 must not be exported, so
// seven of the ten elements reach the file. Index 4 misses a full turn by 0.00005 at radius 1,
// inside the tolerance of 0.0001 / 1 the tests pass.
CEntityData Sample() {
    CEntityData d;
    d.m_arrElements = {
        MakeLine(0, 0, 10, 5),
        MakeArc(3, 4, 2, 10 * kPi / 180, 30 * kPi / 180),     // counter-clockwise
        MakeArc(-3, 4, 2.5, 10 * kPi / 180, -30 * kPi / 180), // clockwise: 340..10 in the file
        MakeArc(7, 7, 1, 0, 2 * kPi),                          // full circle as an arc
        MakeArc(9, 9, 1, 0.5, 2 * kPi - 0.00005),              // short of a turn by less than the tolerance
        MakeArc(1, 1, 4, 5.5, 1.5),                            // across 360
    };
    PathElement circle = MakeArc(20, 0, 3, 0, 2 * kPi);
    circle.kind = kKindCircle;
    d.m_arrElements.push_back(circle);
    // These elements carry the coordinates of a proper line, so an export that ignored the kind
    // would write three more LINEs and the re-import would count 10 instead of 7.
    for (uint8_t kind : {kKindParameters, kKindTaper, kKindDropped}) {
        PathElement other = MakeLine(0, 0, 1, 1);
        other.kind = kind;
        d.m_arrElements.push_back(other);
    }
    return d;
}

TEST_F(DxfExport, EmptyDrawingGivesACompleteFile) {
    const fs::path file = m_dir / "empty.dxf";
    ASSERT_TRUE(ExportDxf(CEntityData{}, 0.0001, file));
    const std::string text = Slurp(file);
    const auto g = Groups(text);
    std::vector<std::string> sections, blocks, ltypes, tables;
    // Written as i + 1 < size because the body reads g[i + 1]; size - 1 would wrap round for an
    // empty file.
    for (size_t i = 0; i + 1 < g.size(); ++i) {
        if (g[i] == std::pair<int, std::string>{0, "SECTION"}) sections.push_back(g[i + 1].second);
        if (g[i] == std::pair<int, std::string>{0, "TABLE"}) tables.push_back(g[i + 1].second);
        if (g[i] == std::pair<int, std::string>{0, "BLOCK"}) {
            // Unlike SECTION and TABLE, whose name is taken from the very next pair, the name here
            // may follow other groups. The scan ends at the next code 0, where another record
            // begins, so that record's name is not credited to this one.
            for (size_t k = i + 1; k < g.size() && g[k].first != 0; ++k)
                if (g[k].first == 2) blocks.push_back(g[k].second);
        }
        if (g[i] == std::pair<int, std::string>{0, "LTYPE"}) {
            for (size_t k = i + 1; k < g.size() && g[k].first != 0; ++k)
                if (g[k].first == 2) ltypes.push_back(g[k].second);
        }
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"HEADER", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}));
    EXPECT_EQ(blocks, (std::vector<std::string>{"*Model_Space", "*Paper_Space", "*Paper_Space0", "myblock1", "myblock2"}));
    // Stops the test here on a wrong count, since front() and back() of an empty vector are
    // undefined.
    ASSERT_EQ(ltypes.size(), 25u);
    EXPECT_EQ(ltypes.front(), "BYBLOCK");
    EXPECT_EQ(ltypes.back(), "DOTX2");
    EXPECT_EQ(tables, (std::vector<std::string>{"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE",
                                                "BLOCK_RECORD"}));
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g.back(), (std::pair<int, std::string>{0, "EOF"}));
    EXPECT_NE(text.find("$INSUNITS"), std::string::npos);
    DrawingReadStatus status;
    EXPECT_TRUE(Reimport(file, &status).m_arrElements.empty());
    EXPECT_EQ(status, DrawingReadStatus::Ok);
    int rc = 0;
    const std::string out = RunEzdxf(file, rc);
    // The skip leaves the function, so it comes after the checks that need no Python.
    if (rc == 3) GTEST_SKIP() << "python3-ezdxf is not installed (tools/setup installs it)";
    EXPECT_EQ(rc, 0) << out;
}

TEST_F(DxfExport, ReimportGivesTheSameGeometryCounterClockwise) {
    const fs::path file = m_dir / "sample.dxf";
    const CEntityData d = Sample();
    ASSERT_TRUE(ExportDxf(d, 0.0001, file));

    // The clockwise arc's angles as written.
    const auto g = Groups(Slurp(file));
    std::vector<std::pair<double, double>> arcAngles;
    for (size_t i = 0; i < g.size(); ++i) {
        if (g[i] != std::pair<int, std::string>{0, "ARC"}) continue;
        double a1 = 0, a2 = 0;
        for (size_t k = i + 1; k < g.size() && g[k].first != 0; ++k) {
            if (g[k].first == 50) a1 = std::stod(g[k].second);
            if (g[k].first == 51) a2 = std::stod(g[k].second);
            // Fails for a group 8 naming any layer but "0".
            EXPECT_FALSE(g[k].first == 8 && g[k].second != "0");
        }
        arcAngles.emplace_back(a1, a2);
    }
    // Three and not five: the full turn (index 3) and the near turn (index 4) are written as
    // circles.
    ASSERT_EQ(arcAngles.size(), 3u);
    EXPECT_NEAR(arcAngles[0].first, 10, 1e-9);
    EXPECT_NEAR(arcAngles[0].second, 40, 1e-9);
    // The clockwise arc starts at 10 degrees and sweeps -30, ending at -20, which is 340. DXF arcs
    // run counter-clockwise, so the end is written first.
    EXPECT_NEAR(arcAngles[1].first, 340, 1e-9);
    EXPECT_NEAR(arcAngles[1].second, 10, 1e-9);
    // 5.5 + 1.5 = 7 rad is about 401.07 degrees, written as 41.07 once the full turn is taken off.
    EXPECT_NEAR(arcAngles[2].second, (5.5 + 1.5) * 180 / kPi - 360, 1e-9);

    DrawingReadStatus status;
    const CEntityData back = Reimport(file, &status);
    ASSERT_EQ(status, DrawingReadStatus::Ok);
    const auto& E = back.m_arrElements;
    ASSERT_EQ(E.size(), 7u);
    const auto& S = d.m_arrElements;
    EXPECT_EQ(E[0].kind, kKindLine);
    EXPECT_LT(PointDistance(E[0].start, S[0].start) + PointDistance(E[0].end, S[0].end), 1e-9);
    for (int i : {1, 2, 5}) {
        EXPECT_EQ(E[i].kind, kKindArc) << i;
        EXPECT_GT(E[i].sweep, 0) << i;
        EXPECT_NEAR(E[i].radius, S[i].radius, 1e-9) << i;
        // Absolute values, because the source sweep of index 2 is -30 degrees and comes back as
        // +30.
        EXPECT_NEAR(std::fabs(E[i].sweep), std::fabs(S[i].sweep), 1e-9) << i;
        EXPECT_LT(PointDistance(E[i].centre, S[i].centre), 1e-9) << i;
    }
    // The clockwise arc comes back counter-clockwise: its ends swap.
    EXPECT_LT(PointDistance(E[2].start, S[2].end), 1e-9);
    EXPECT_LT(PointDistance(E[2].end, S[2].start), 1e-9);
    // Indices 3 and 4 were arcs in the drawing and 6 a circle; after the round trip the three
    // cannot be told apart by kind.
    for (int i : {3, 4, 6}) {
        EXPECT_EQ(E[i].kind, kKindCircle) << i;
        EXPECT_LT(PointDistance(E[i].centre, S[i].centre), 1e-9) << i;
    }
    int rc = 0;
    const std::string out = RunEzdxf(file, rc);
    if (rc == 3) GTEST_SKIP() << "python3-ezdxf is not installed (tools/setup installs it)";
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "LINE=1 ARC=3 CIRCLE=3\n");
}

TEST_F(DxfExport, AFailedExportKeepsWhatWasThere) {
    // A folder that does not exist.
    EXPECT_FALSE(ExportDxf(Sample(), 0.0001, m_dir / "missing" / "a.dxf"));
    // A target that is a folder with a file in it: the rename fails, the folder stays.
    const fs::path folder = m_dir / "taken.dxf";
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // export tries to take the folder's place.
    std::ofstream(folder / "keep.txt") << "old";
    EXPECT_FALSE(ExportDxf(Sample(), 0.0001, folder));
    EXPECT_EQ(Slurp(folder / "keep.txt"), "old");
    // No temporary file is left behind, and a good export replaces an old file.
    const fs::path file = m_dir / "old.dxf";
    std::ofstream(file) << "old";
    ASSERT_TRUE(ExportDxf(Sample(), 0.0001, file));
    EXPECT_NE(Slurp(file), "old");
    size_t files = 0;
    // The iterator does not descend, so keep.txt is not counted and taken.dxf is no regular file.
    // That leaves old.dxf; a temporary file left by either export into this folder would make it
    // 2.
    for (const auto& entry : fs::directory_iterator(m_dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// A QApplication sets the process locale from the environment; a German
// desktop then makes printf write decimal commas. The file must not change.
TEST_F(DxfExport, SameBytesUnderAGermanLocale) {
    const fs::path reference = m_dir / "c.dxf", german = m_dir / "de.dxf";
    ASSERT_TRUE(ExportDxf(Sample(), 0.0001, reference));
    if (!testing::UseGermanLocale()) GTEST_SKIP() << "no German locale available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool ok = ExportDxf(Sample(), 0.0001, german);
    // The locale goes back before the first ASSERT, which would otherwise leave the function on
    // failure with German number formatting still set for later tests. For that reason the
    // export's result is kept in ok.
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(probe, "1,5") << "the locale took effect";
    ASSERT_TRUE(ok);
    EXPECT_EQ(Slurp(german), Slurp(reference));
    // A number with a decimal point has to be present, or equal bytes would say nothing about the
    // decimal sign.
    EXPECT_NE(Slurp(reference).find("1.25"), std::string::npos);
}

}  // namespace
}  // namespace sparvik
