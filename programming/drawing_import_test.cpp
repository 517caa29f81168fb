/*
 * Tests the import from file to canvas and the small rules around it. The fixture writes files
 * into a temporary folder, and Canvas plays the panel: it starts an import, waits for the posted
 * command and takes the result. The other tests call the naming functions and the program copy
 * directly, without files or threads. The posted count is shared with the worker thread, so it is
 * guarded by a mutex or is atomic.
 */
#include "programming/drawing_import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>

#include "core/tests/nc_test_elements.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;
using testing::MakeArc;
using testing::MakeLine;
constexpr double kPi = std::numbers::pi;

// Gives each test an empty folder of its own and removes it afterwards.
class DrawingImportFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        m_dir = fs::temp_directory_path() / ("sparvik-import-" + std::to_string(::getpid()));
        // A run that was broken off may have left files under the same process id.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the bytes are handed to
        // the system before an import opens the file. Binary mode keeps "\r\n" and zero bytes as
        // given.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path m_dir;
};

// A line from (0,0) to (10,0) in colour 1 and two circles about (5,5) with radii 2 and 2.0002,
// near enough to count as duplicates.
const std::string kDxf =
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n8\n0\n62\n1\n10\n0\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0\n"
    "0\nCIRCLE\n8\n0\n62\n3\n10\n5\n20\n5\n30\n0\n40\n2\n"
    "0\nCIRCLE\n8\n0\n62\n4\n10\n5\n20\n5\n30\n0\n40\n2.0002\n"
    "0\nENDSEC\n0\nEOF\n";

// Runs one import as the canvas does: start, wait for 1127, take.
struct Canvas {
    CEntityData drawing;
    DrawingImport import;
    std::mutex m;
    std::condition_variable cv;
    // Written on the worker and read by Finish, both under m.
    int posted = 0;
    bool Start(const fs::path& file) {
        return import.Start(drawing, file, KindOfDrawingFile(file), {}, [this](int id) {
            std::lock_guard lock(m);
            EXPECT_EQ(id, kImportDoneCommand);
            ++posted;
            cv.notify_all();
        });
    }
    ImportedDrawing Finish() {
        std::unique_lock lock(m);
        // The predicate is tested before waiting, so a command posted before Finish was called is
        // not missed. The time limit turns a lost command into an end of the wait instead of a
        // test that hangs here.
        cv.wait_for(lock, std::chrono::seconds(30), [this] { return posted > 0; });
        // Take joins the worker, and the worker's post needs this mutex. Holding it across the
        // join could block both when the wait ran out of time.
        lock.unlock();
        auto r = import.Take(drawing);
        EXPECT_TRUE(r.has_value());
        return r ? std::move(*r) : ImportedDrawing{};
    }
};

TEST_F(DrawingImportFlow, KindsByExtension) {
    struct Row {
        const char* name;
        DrawingFileKind kind;
    } rows[] = {{"a.dxf", DrawingFileKind::Dxf}, {"B.DXF", DrawingFileKind::Dxf}, {"c.Dat", DrawingFileKind::Dat},
                {"d.3b", DrawingFileKind::Program}, {"e.TLC", DrawingFileKind::Program},
                {"f.iso", DrawingFileKind::Other}, {"noext", DrawingFileKind::Other}};
    // KindOfDrawingFile looks at the name alone, so none of these files has to exist.
    for (const Row& r : rows) EXPECT_EQ(KindOfDrawingFile(r.name), r.kind) << r.name;
}

TEST_F(DrawingImportFlow, AWorkerFillsAPrivateSetAndHandsItOver) {
    Canvas canvas;
    // A marker element: its survival shows that the import fills a drawing of its own.
    canvas.drawing.m_arrElements = {MakeLine(0, 0, 1, 1)};  // the job on the canvas until the swap
    ASSERT_TRUE(canvas.Start(Write("part.dxf", kDxf)));
    EXPECT_TRUE(canvas.drawing.WorkerRunning() || canvas.posted == 1);
    ImportedDrawing r = canvas.Finish();
    EXPECT_FALSE(canvas.drawing.WorkerRunning());
    ASSERT_EQ(r.status, DrawingReadStatus::Ok);
    EXPECT_EQ(canvas.drawing.m_arrElements.size(), 1u) << "the worker never touched the canvas's drawing";
    ASSERT_EQ(r.drawing->m_arrElements.size(), 3u);
    // The second circle repeats the first within 0.001: marked deleted.
    EXPECT_EQ(r.drawing->m_arrElements[2].segmentKind, kSegDeleted);
    EXPECT_EQ(r.endpointIndex.size(), 2u);
    EXPECT_EQ(r.file.filename(), "part.dxf");

    // InstallImportedDrawing expects a cleared drawing, so the canvas's old job goes first.
    canvas.drawing.Reset();
    const auto index = InstallImportedDrawing(std::move(r), canvas.drawing);
    EXPECT_EQ(index.size(), 2u);
    ASSERT_EQ(canvas.drawing.m_arrElements.size(), 3u);
    EXPECT_EQ(canvas.drawing.m_arrElements[0].colour, 1);
    EXPECT_DOUBLE_EQ(canvas.drawing.m_dMaxX, 10);
    // 5 + 2.0002: the extents still include the second circle although it is marked deleted.
    EXPECT_DOUBLE_EQ(canvas.drawing.m_dMaxY, 7.0002);
    // The first Take emptied the pending slot, so the same result cannot be taken twice.
    EXPECT_FALSE(canvas.import.Take(canvas.drawing).has_value());
}

// Twenty ARC entities of 100 km radius over 359 degrees: 816 bytes of DXF.
std::string TwentyLargeArcs() {
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    // i % 10 keeps each centre to one digit, so each entity has 39 bytes: 21 for the head, 20 x 39
    // = 780 and 15 for the tail make 816.
    for (int i = 0; i < 20; ++i)
        s += "0\nARC\n8\n0\n10\n" + std::to_string(i % 10) + "\n20\n0\n40\n1e8\n50\n0\n51\n359\n";
    return s + "0\nENDSEC\n0\nEOF\n";
}

TEST_F(DrawingImportFlow, BadFilesGiveAStatusAndNoDrawing) {
    ASSERT_EQ(TwentyLargeArcs().size(), 816u);
    // Each row is a file and the status it must end with. The binary row gives its length of 22
    // because the text ends in a zero byte that a plain string literal would lose. The two DAT
    // rows lie on either side of the 6 byte minimum, and the longer one is read without giving an
    // element. The arcs show that a tiny file can overflow the drawing, since large arcs are
    // turned into line segments.
    struct Row {
        const char* name;
        fs::path file;
        DrawingReadStatus status;
    } rows[] = {
        {"missing", m_dir / "missing.dxf", DrawingReadStatus::Unreadable},
        {"a folder", m_dir, DrawingReadStatus::Unreadable},
        {"not a DXF", Write("text.dxf", "hello\nworld\n"), DrawingReadStatus::NotDxf},
        {"binary DXF", Write("bin.dxf", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22)), DrawingReadStatus::Binary},
        {"refused", Write("long.dxf", "0\nSECTION\n999\n" + std::string(5000, 'x') + "\n"), DrawingReadStatus::Refused},
        {"DAT of 5 bytes", Write("five.dat", "L0,0\n"), DrawingReadStatus::TooShort},
        {"DAT of 6 bytes reads", Write("six.DAT", "L0,0\r\n"), DrawingReadStatus::Ok},
        {"20 arcs of 100 km in 816 bytes", Write("arcs.dxf", TwentyLargeArcs()), DrawingReadStatus::TooLarge},
    };
    for (const Row& r : rows) {
        // A new canvas for each row starts with posted at 0, so Finish cannot be satisfied by the
        // command of the row before.
        Canvas canvas;
        // The kind is passed by hand: the folder has no extension, and Start would turn down the
        // kind Other before trying to read it.
        ASSERT_TRUE(canvas.import.Start(canvas.drawing, r.file,
                                        r.file.extension() == ".dxf" || r.file == m_dir ? DrawingFileKind::Dxf
                                                                                        : DrawingFileKind::Dat,
                                        {}, [&canvas](int) {
                                            std::lock_guard lock(canvas.m);
                                            ++canvas.posted;
                                            canvas.cv.notify_all();
                                        }))
            << r.name;
        const ImportedDrawing result = canvas.Finish();
        EXPECT_EQ(result.status, r.status) << r.name;
        // Holds for the Ok row too, whose one record yields nothing to draw.
        EXPECT_TRUE(result.drawing->m_arrElements.empty()) << r.name;
        EXPECT_TRUE(result.endpointIndex.empty()) << r.name;
    }
    const std::string text = ImportFailureMessage(m_dir / "图纸.dxf");
    EXPECT_EQ(Cp936ToUtf8(text), "图形文件读取失败\n图纸.dxf");
    // A status other than TooLarge adds nothing to the message.
    EXPECT_EQ(ImportFailureMessage(m_dir / "图纸.dxf", DrawingReadStatus::NotDxf), text);
    EXPECT_EQ(Cp936ToUtf8(ImportFailureMessage(m_dir / "图纸.dxf", DrawingReadStatus::TooLarge)),
              "图形文件读取失败\n图纸.dxf\n图形过大：最多2000000个元素，大圆弧最多转换为200000条线段");
    EXPECT_EQ(Cp936ToUtf8(ImportFailureTitle()), "错误提示");
    EXPECT_EQ(Cp936ToUtf8(ExportFailureTitle()), "出错");
}

TEST_F(DrawingImportFlow, OneImportAtATimeAndClosingCancels) {
    // A DAT large enough to still be reading when the canvas closes.
    std::string big;
    // 400000 upright lines from (i,0) to (i,5), about 7.8 MB of text.
    for (int i = 0; i < 400000; ++i) big += "L" + std::to_string(i) + ",0," + std::to_string(i) + ",5\r\n";
    const fs::path file = Write("big.dat", big);
    // Declared outside the block so that it outlives the worker, which counts into it from its own
    // thread.
    std::atomic<int> posted{0};
    {
        CEntityData drawing;
        DrawingImport import;
        ASSERT_TRUE(import.Start(drawing, file, DrawingFileKind::Dat, {}, [&](int) { ++posted; }));
        // A second import while one runs does nothing.
        EXPECT_FALSE(import.Start(drawing, file, DrawingFileKind::Dat, {}, [&](int) { ++posted; }) &&
                     drawing.WorkerRunning());
        const auto begin = std::chrono::steady_clock::now();
        drawing.Reset();  // what closing the canvas does: cancel and join
        EXPECT_FALSE(drawing.WorkerRunning());
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));  // milliseconds alone
    }
    // One post is allowed: the worker may have passed its last stop check just before Reset asked
    // it to stop.
    EXPECT_LE(posted.load(), 1);
    // Other kinds start no worker.
    CEntityData drawing;
    DrawingImport import;
    // The file does not exist, which does not matter: the kind is refused before the path is used.
    EXPECT_FALSE(import.Start(drawing, m_dir / "a.3B", DrawingFileKind::Program, {}, [](int) {}));
    EXPECT_FALSE(drawing.WorkerRunning());
}

TEST(DrawingName, FileNameWithoutFolderAndExtension) {
    // Both separators count, also mixed in one path, and only the last dot of the file name cuts.
    // A dot in a folder name is left alone, as in "/dir.with.dot/file".
    struct Row {
        std::string path, name;
    } rows[] = {
        {"/home/u/parts/flange.dxf", "flange"},
        {"C:\\parts\\flange.v2.DXF", "flange.v2"},
        {"CAD\\bracket", "bracket"},
        {"CAD\\a/../../x", "x"},
        {"noext", "noext"},
        {"/dir.with.dot/file", "file"},
        {"", ""},
        {Cp936(u8"D:\\图纸\\法兰盘.dat"), Cp936(u8"法兰盘")},
        // 0x5C as the trail byte of a double-byte character is no separator.
        {std::string("\x95\x5c", 2) + ".dxf", std::string("\x95\x5c", 2)},
    };
    for (const Row& r : rows) EXPECT_EQ(DrawingNameFromPath(r.path), r.name) << r.path;
}

TEST(DrawingName, ExportSuffix) {
    EXPECT_EQ(WithDxfSuffix("part"), "part.DXF");
    EXPECT_EQ(WithDxfSuffix("part.dxf"), "part.dxf");
    EXPECT_EQ(WithDxfSuffix("part.Dxf"), "part.Dxf");
    // The last four characters are "t.dx", which is not the suffix, so the whole ".DXF" is added.
    EXPECT_EQ(WithDxfSuffix("part.dx"), "part.dx.DXF");
}

TEST(ProgramAsDrawing, CopyRules) {
    CEntityData program;
    program.m_bUnitMM = 0;  // micrometres
    program.m_dMaxX = 10000, program.m_dMinX = -2000, program.m_dMaxY = 5000, program.m_dMinY = 0;
    PathElement line = MakeLine(0, 0, 10000, 0);
    // Values unlike those the copy writes, so the checks below can tell overwritten fields from
    // kept ones such as colour.
    line.sourceId = 7;
    line.sideBits = 2;
    line.colour = 9;
    // A full turn with a negative sweep: its gap is 0, so it must come out as a circle.
    PathElement closed = MakeArc(1000, 1000, 500, 0, -2 * kPi);
    PathElement arc = MakeArc(1000, 1000, 500, 0, kPi / 2);
    PathElement lead = MakeLine(0, 0, 100, 100);
    lead.moveFlags = 1;
    PathElement param = MakeLine(0, 0, 1, 1);
    param.kind = kKindParameters;
    PathElement circle = MakeArc(0, 0, 100, 0, 2 * kPi);
    circle.kind = kKindCircle;
    PathElement damaged = MakeLine(0, 0, std::nan(""), 0);
    program.m_arrElements = {line, closed, arc, lead, param, circle, damaged};

    EXPECT_TRUE(ProgramUsableAsDrawing(program));
    CEntityData drawing;
    CopyProgramAsDrawing(program, drawing);
    const auto& E = drawing.m_arrElements;
    // Seven elements go in and four are dropped: lead for its moveFlags, param and circle for
    // their kind, and damaged for its NaN coordinate.
    ASSERT_EQ(E.size(), 3u);
    EXPECT_EQ(E[0].kind, kKindLine);
    EXPECT_NEAR(E[0].end.x, 10, 1e-12);
    EXPECT_NEAR(E[0].length, 10, 1e-12);
    EXPECT_EQ(E[0].sourceId, -2);
    EXPECT_EQ(E[0].sideBits, 0);
    EXPECT_EQ(E[0].colour, 9);
    EXPECT_EQ(E[1].kind, kKindCircle);  // a closed arc of the program
    EXPECT_NEAR(E[1].radius, 0.5, 1e-12);
    EXPECT_NEAR(E[1].centre.x, 1, 1e-12);
    EXPECT_EQ(E[2].kind, kKindArc);
    // Radius 500 over a quarter turn is 250 pi micrometres, which is 0.25 pi millimetres.
    EXPECT_NEAR(E[2].length, 0.25 * kPi, 1e-12);
    EXPECT_DOUBLE_EQ(drawing.m_dMaxX, 10);
    EXPECT_DOUBLE_EQ(drawing.m_dMinX, -2);

    // With millimetres the divisor is 1, so the same numbers come through unscaled.
    program.m_bUnitMM = 1;
    CEntityData mm;
    CopyProgramAsDrawing(program, mm);
    EXPECT_NEAR(mm.m_arrElements[0].end.x, 10000, 1e-9);

    CEntityData feed = program;
    feed.m_bHasFeed = 1;
    EXPECT_FALSE(ProgramUsableAsDrawing(feed));
    CEntityData depth = program;
    // Z extents of 0 and 5 differ, so the program has depth and is refused.
    depth.m_dMaxZ = 5, depth.m_dMinZ = 0;
    EXPECT_FALSE(ProgramUsableAsDrawing(depth));
}

}  // namespace
}  // namespace sparvik
