// Drawing files on the canvas model: imports through the real worker and
// real files on disk, the file list's program as a drawing, the export.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

#include "core/recording_painter.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "programming/dxf_export.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;
namespace fs = std::filesystem;

// The coloured drawing of the programming folder's fixtures.
const fs::path kColouredPart =
    fs::path(SPARVIK_TEST_DATA).parent_path().parent_path().parent_path() / "programming/tests/data/coloured_part.dxf";

// The fake host with what an import needs of a window: scripted file
// dialogs, message boxes with their titles, and a command queue that the
// worker fills from its own thread. Closing the gate holds the worker in
// its post, the last thing it does while it owns the drawing's slot.
class ImportHost : public FakeHost {
public:
    void PostCommand(int id) override {
        std::unique_lock lock(m_mutex);
        m_inPost = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_gateOpen; });
        m_queue.push_back(id);
        m_cv.notify_all();
    }
    void MessageBox(const std::string& text, const std::string& title, Icon icon) override {
        boxes.push_back({text, title, icon});
    }
    void ShowDrawingName(const std::string& name) override { shownName = name; }
    fs::path OpenFileDialog(std::string_view filter, const fs::path& folder) override {
        ++openDialogs;
        lastFilter = std::string(filter);
        lastFolder = folder;
        return answer;
    }
    fs::path SaveFileDialog(std::string_view filter, const fs::path&) override {
        ++saveDialogs;
        lastFilter = std::string(filter);
        return answer;
    }

    void CloseGate() {
        std::lock_guard lock(m_mutex);
        m_gateOpen = false;
        m_inPost = false;
    }
    void OpenGate() {
        std::lock_guard lock(m_mutex);
        m_gateOpen = true;
        m_cv.notify_all();
    }
    // Waits until the worker stands in its post.
    bool WaitInPost() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_inPost; });
    }
    // The next posted command, as the event loop would deliver it.
    int NextCommand() {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return !m_queue.empty(); })) return -1;
        const int id = m_queue.front();
        m_queue.erase(m_queue.begin());
        return id;
    }
    size_t Queued() {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

    struct Box {
        std::string text, title;
        Icon icon;
    };
    std::vector<Box> boxes;
    std::string shownName;
    int openDialogs = 0, saveDialogs = 0;
    std::string lastFilter;
    fs::path lastFolder;
    fs::path answer;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_gateOpen = true;
    bool m_inPost = false;
    std::vector<int> m_queue;
};

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("sparvik-view-import-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_view = std::make_unique<CTrackView>(m_host, &m_system, nullptr);
        // A job on the canvas: a drawing, a committed track, a name.
        m_view->m_drawing.m_arrElements = Square(10);
        for (auto& e : m_view->m_drawing.m_arrElements) e.sourceId = -2;
        m_view->OnDrawingReplaced();
        PathElement cut = Line(-2, 0, 0, 0);
        cut.moveFlags = 5;
        m_view->m_trackA.m_arrElements = {cut};
        m_view->m_trackA.m_strFileName = "/jobs/old.dxf";
        m_view->SetCadDrawingName("/jobs/old.dxf");
        m_system.m_strImportFolder = PathToCp936(m_dir / "");
    }
    void TearDown() override {
        m_host.OpenGate();
        m_view.reset();
        fs::remove_all(m_dir);
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Starts the import of file as the user does and hands 1127 to the canvas.
    void Import(const fs::path& file) {
        m_host.answer = file;
        m_view->OnImportDrawing();
        if (m_view->ImportBusy()) {
            ASSERT_EQ(m_host.NextCommand(), kImportDoneCommand);
            m_view->OnCommand(kImportDoneCommand);
        }
    }
    struct Job {
        std::vector<PathElement> drawing, trackA;
        std::string name, source;
        uint8_t toleranceMode;
    };
    Job Snapshot() const {
        return {m_view->m_drawing.m_arrElements, m_view->m_trackA.m_arrElements, m_view->m_programName,
                m_view->m_trackA.m_strFileName, m_view->m_toleranceMode};
    }
    static bool Same(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PathElement)) == 0;
    }
    void ExpectUnchanged(const Job& before, const std::string& what) {
        EXPECT_TRUE(Same(m_view->m_drawing.m_arrElements, before.drawing)) << what;
        EXPECT_TRUE(Same(m_view->m_trackA.m_arrElements, before.trackA)) << what;
        EXPECT_EQ(m_view->m_programName, before.name) << what;
        EXPECT_EQ(m_view->m_trackA.m_strFileName, before.source) << what;
        EXPECT_EQ(m_view->m_toleranceMode, before.toleranceMode) << what;
    }

    fs::path m_dir;
    ImportHost m_host;
    CSystemInfo m_system;
    std::unique_ptr<CTrackView> m_view;
};

TEST_F(ImportTest, ADxfFileReplacesTheJobAndNamesTheProgram) {
    m_view->SetToleranceMode(1);
    m_view->PushUndoRecord({CEditUndoRecord::kAdded, 3, 1, 0, Line(0, 0, 1, 1)});
    const fs::path file = m_dir / "图纸 A.dxf";
    fs::copy_file(kColouredPart, file);
    Import(file);

    EXPECT_EQ(m_host.openDialogs, 1);
    EXPECT_EQ(m_host.lastFilter, kImportDialogFilter);
    EXPECT_EQ(m_host.lastFolder, m_dir / "");
    EXPECT_TRUE(m_host.boxes.empty());
    const auto& els = m_view->m_drawing.m_arrElements;
    ASSERT_GT(els.size(), 20u);
    // Colours as the file gives them: by layer (green outline, cyan holes,
    // magenta spline, colour 0 as 7) and by entity (red bore, yellow
    // ellipse, blue triangle).
    std::set<int> colours;
    for (const PathElement& e : els) colours.insert(e.colour);
    EXPECT_EQ(colours, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_DOUBLE_EQ(m_view->m_drawing.m_dMinX, 0);
    EXPECT_DOUBLE_EQ(m_view->m_drawing.m_dMaxX, 160);
    EXPECT_DOUBLE_EQ(m_view->m_drawing.m_dMaxY, 100);
    EXPECT_TRUE(SameIndex(m_view->m_engine.m_endpointIndex, RebuiltIndex(els)));
    // The old job is gone with its undo records; the new one is named after the file.
    EXPECT_TRUE(m_view->m_trackA.m_arrElements.empty());
    EXPECT_TRUE(m_view->m_undoStack.empty());
    EXPECT_EQ(m_view->m_toleranceMode, 0);
    EXPECT_EQ(m_view->m_trackA.m_strFileName, PathToCp936(file));
    EXPECT_EQ(Cp936ToUtf8(m_view->m_programName), "图纸 A");
    EXPECT_EQ(m_host.shownName, m_view->m_programName);
    EXPECT_FALSE(m_view->ImportBusy());
    // The dialog opens next in the folder of the last file.
    EXPECT_EQ(m_system.m_strLastImportFolder, PathToCp936(m_dir / ""));
    const size_t count = els.size();
    m_system.m_strImportFolder = "/elsewhere/";
    m_host.answer.clear();
    m_view->OnImportDrawing();
    EXPECT_EQ(m_host.lastFolder, m_dir / "");
    EXPECT_EQ(m_view->m_drawing.m_arrElements.size(), count) << "Cancel changes nothing";
    // The window is asked first; work the user keeps opens no dialog.
    EXPECT_EQ(m_host.importQuestions, 2);
    m_host.importAllowed = false;
    m_host.answer = file;
    m_view->OnImportDrawing();
    EXPECT_EQ(m_host.importQuestions, 3);
    EXPECT_EQ(m_host.openDialogs, 2);
    EXPECT_FALSE(m_view->ImportBusy());
    EXPECT_EQ(m_view->m_drawing.m_arrElements.size(), count);
}

TEST_F(ImportTest, ADatFileArrivesInMillimetres) {
    Import(Write("plate.DAT", "L0,0,40,0\r\nL=40,0,40,20\r\nC20,10,5\r\nA20,10,30,10,20,20N\r\nL0,0,9"));
    const auto& els = m_view->m_drawing.m_arrElements;
    ASSERT_EQ(els.size(), 4u);
    EXPECT_EQ(els[2].kind, kKindCircle);
    EXPECT_EQ(els[3].kind, kKindArc);
    EXPECT_EQ(m_view->m_programName, "plate");
    EXPECT_DOUBLE_EQ(m_view->m_drawing.m_dMaxX, 40);
}

TEST_F(ImportTest, AFileThatGivesNoDrawingIsReportedAndChangesNothing) {
    m_view->SetToleranceMode(1);
    // The coloured part (four entities) with its end from `tail` on cut off.
    auto CutOff = [](const std::string& tail) {
        std::ifstream in(kColouredPart, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string plain;
        for (char c : text)
            if (c != '\r') plain += c;
        const size_t at = plain.rfind(tail);
        EXPECT_NE(at, std::string::npos);
        return plain.substr(0, at);
    };
    struct Row {
        const char* what;
        fs::path file;
    } rows[] = {
        {"missing", m_dir / "missing.dxf"},
        {"a folder", [this] {
             fs::create_directories(m_dir / "folder.dxf");
             return m_dir / "folder.dxf";
         }()},
        {"not a DXF", Write("text.dxf", "hello\nworld\n")},
        {"binary DXF", Write("bin.DXF", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22))},
        {"a line dxflib cannot take", Write("long.dxf", "0\nSECTION\n999\n" + std::string(5000, 'x') + "\n")},
        {"DAT of 5 bytes", Write("five.dat", "L0,0\n")},
        // A drawing cut off in the middle would read as a smaller one.
        {"DXF cut off before ENDSEC", Write("cut1.dxf", CutOff("0\nENDSEC\n0\nEOF"))},
        {"DXF cut off before EOF", Write("cut2.dxf", CutOff("0\nEOF"))},
    };
    for (const Row& r : rows) {
        m_host.boxes.clear();
        const Job before = Snapshot();
        Import(r.file);
        ASSERT_EQ(m_host.boxes.size(), 1u) << r.what;
        EXPECT_EQ(m_host.boxes[0].text, ImportFailureMessage(r.file)) << r.what;
        EXPECT_EQ(Cp936ToUtf8(m_host.boxes[0].text), "图形文件读取失败\n" + r.file.filename().string()) << r.what;
        EXPECT_EQ(Cp936ToUtf8(m_host.boxes[0].title), "错误提示") << r.what;
        EXPECT_EQ(m_host.boxes[0].icon, TrackViewHost::Icon::Error) << r.what;
        ExpectUnchanged(before, r.what);
        EXPECT_FALSE(m_view->ImportBusy()) << r.what;
    }
    // The canvas takes the next good file.
    Import(kColouredPart);
    EXPECT_EQ(m_view->m_programName, "coloured_part");
}

TEST_F(ImportTest, ProgramFilesAndOtherKindsClearTheCanvasAndLoadNothing) {
    for (const char* name : {"part.3B", "part.tlc", "part.iso"}) {
        SetUp();
        const fs::path file = Write(name, "B1000B0B1000GXL1\r\n");
        Import(file);
        EXPECT_TRUE(m_view->m_drawing.m_arrElements.empty()) << name;
        EXPECT_TRUE(m_view->m_trackA.m_arrElements.empty()) << name;
        EXPECT_EQ(m_view->m_programName, "old") << name;
        EXPECT_TRUE(m_host.boxes.empty()) << name;
        EXPECT_EQ(m_host.Queued(), 0u) << name;
        EXPECT_FALSE(m_view->ImportBusy()) << name;
    }
}

TEST_F(ImportTest, WhileTheWorkerOwnsTheSlotTheCanvasShowsItsCaptionAndIgnoresCommands) {
    const Job before = Snapshot();
    const double scale = m_view->m_drawing.m_dScale;
    m_host.CloseGate();
    m_host.answer = kColouredPart;
    m_view->OnImportDrawing();
    ASSERT_TRUE(m_host.WaitInPost());
    ASSERT_TRUE(m_view->DrawingLoading());
    ASSERT_TRUE(m_view->ImportBusy());

    // Only the caption is painted; input leaves the view alone.
    RecordingPainter p(m_host.client);
    EXPECT_FALSE(m_view->Paint(p));
    EXPECT_TRUE(p.segments.empty());
    m_view->OnWheel(120, {100, 100});
    m_view->OnLButtonDblClk({100, 100});
    EXPECT_EQ(m_view->m_drawing.m_dScale, scale);

    // A second import, the file list and the export do nothing; not even a dialog opens.
    m_host.answer = Write("second.dat", "L0,0,1,1\r\n");
    m_view->OnImportDrawing();
    m_view->ImportDrawingFile(m_host.answer);
    m_view->OnCommand(kCmdExportDxf);
    CEntityData program;
    program.m_arrElements = {Line(0, 0, 5, 5)};
    m_view->OnLoadListFile(program, "/list/p.3B");
    EXPECT_EQ(m_host.openDialogs, 1);
    EXPECT_EQ(m_host.saveDialogs, 0);
    ExpectUnchanged(before, "while the worker runs");

    // The worker has posted and left its slot, but 1127 is still queued:
    // an import started now would take the first one's place unseen.
    m_host.OpenGate();
    const int id = m_host.NextCommand();
    m_view->m_drawing.WaitWorker();
    EXPECT_FALSE(m_view->DrawingLoading());
    EXPECT_TRUE(m_view->ImportBusy());
    m_view->ImportDrawingFile(m_host.answer);
    EXPECT_FALSE(m_view->DrawingLoading());

    ASSERT_EQ(id, kImportDoneCommand);
    m_view->OnCommand(id);
    EXPECT_EQ(m_view->m_programName, "coloured_part");
    EXPECT_EQ(m_host.Queued(), 0u);
    // A stray 1127 finds nothing to take.
    m_view->OnCommand(kImportDoneCommand);
    EXPECT_EQ(m_view->m_programName, "coloured_part");
    EXPECT_TRUE(m_view->Paint(p));
}

TEST_F(ImportTest, ClosingTheCanvasCancelsAndJoinsTheWorker) {
    // A DAT that takes the worker far longer to read than closing takes.
    std::string big;
    big.reserve(24u << 20);
    for (int i = 0; i < 1000000; ++i) big += "L" + std::to_string(i % 1000) + ",0,0," + std::to_string(i) + "\r\n";
    const fs::path file = Write("big.dat", big);
    big.clear();
    m_view->ImportDrawingFile(file);
    ASSERT_TRUE(m_view->DrawingLoading());
    m_view.reset();
    // Joined: nothing runs and nothing was posted once the canvas was gone.
    EXPECT_EQ(m_host.Queued(), 0u);
    EXPECT_TRUE(m_host.boxes.empty());
}

TEST_F(ImportTest, AProgramOfTheFileListBecomesTheDrawingInMillimetres) {
    CEntityData program;
    program.m_bUnitMM = 0;  // micrometres
    PathElement lead = Line(-1000, 0, 0, 0);
    lead.moveFlags = 5;
    PathElement closed = ZeroElement();
    closed.kind = kKindArc;
    closed.centre = {5000, 5000, 0};
    closed.radius = 2000;
    closed.sweep = 2 * M_PI;
    closed.start = closed.end = {7000, 5000, 0};
    closed = UpdateElementLength(closed);
    program.m_arrElements = {lead, Line(0, 0, 10000, 0), closed};
    program.m_dMinX = -1000, program.m_dMaxX = 10000, program.m_dMinY = 0, program.m_dMaxY = 7000;

    // With an F word or depth it is no drawing: nothing changes.
    for (int variant = 0; variant < 2; ++variant) {
        CEntityData unusable = program;
        if (variant == 0) unusable.m_bHasFeed = 1;
        if (variant == 1) unusable.m_dMaxZ = 3;
        const Job before = Snapshot();
        m_view->OnLoadListFile(unusable, "/list/P1.3B");
        ExpectUnchanged(before, variant == 0 ? "F word" : "depth");
    }

    m_view->OnLoadListFile(program, "/list/P1.3B");
    const auto& els = m_view->m_drawing.m_arrElements;
    ASSERT_EQ(els.size(), 2u) << "the lead line stays behind";
    EXPECT_DOUBLE_EQ(els[0].end.x, 10);
    EXPECT_EQ(els[1].kind, kKindCircle);
    EXPECT_DOUBLE_EQ(els[1].radius, 2);
    EXPECT_EQ(m_view->m_drawing.m_bUnitMM, 1);
    EXPECT_DOUBLE_EQ(m_view->m_drawing.m_dMaxX, 10);
    EXPECT_DOUBLE_EQ(m_view->m_drawing.m_dMinX, -1);
    EXPECT_EQ(m_view->m_toleranceMode, 1);
    EXPECT_TRUE(m_view->m_trackA.m_arrElements.empty());
    EXPECT_EQ(m_view->m_trackA.m_strFileName, "/list/P1.3B");
    EXPECT_EQ(m_view->m_programName, "P1");
    EXPECT_TRUE(SameIndex(m_view->m_engine.m_endpointIndex, RebuiltIndex(els)));
}

TEST_F(ImportTest, ExportWritesTheDrawingOrSaysWhyNot) {
    Import(kColouredPart);
    const size_t count = m_view->m_drawing.m_arrElements.size();

    // A name without the suffix gets it; the file reads back.
    m_host.answer = m_dir / "out";
    m_view->OnCommand(kCmdExportDxf);
    EXPECT_EQ(m_host.lastFilter, kExportDialogFilter);
    EXPECT_TRUE(m_host.boxes.empty());
    ASSERT_TRUE(fs::exists(m_dir / "out.DXF"));
    m_host.answer = m_dir / "again.dxf";
    m_view->OnExportDxf();
    ASSERT_TRUE(fs::exists(m_dir / "again.dxf"));
    EXPECT_FALSE(fs::exists(m_dir / "again.dxf.DXF"));
    Import(m_dir / "out.DXF");
    EXPECT_TRUE(m_host.boxes.empty());
    EXPECT_EQ(m_view->m_programName, "out");
    EXPECT_EQ(m_view->m_drawing.m_arrElements.size(), count);

    // A folder that does not exist, or a folder in the file's place.
    fs::create_directories(m_dir / "taken.DXF");
    for (const fs::path& target : {m_dir / "no-such-folder" / "x.dxf", m_dir / "taken.DXF"}) {
        m_host.boxes.clear();
        m_host.answer = target;
        m_view->OnExportDxf();
        ASSERT_EQ(m_host.boxes.size(), 1u) << target;
        EXPECT_STREQ(m_host.boxes[0].text.c_str(), kDxfExportFailedText);
        EXPECT_EQ(Cp936ToUtf8(m_host.boxes[0].title), "出错");
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "taken.DXF"));
    // Cancel writes nothing.
    m_host.boxes.clear();
    m_host.answer.clear();
    m_view->OnExportDxf();
    EXPECT_TRUE(m_host.boxes.empty());
}

}  // namespace
}  // namespace sparvik

namespace sparvik {
namespace {

TEST_F(ImportTest, TheCadExchangeFileBecomesTheDrawingAndNamesTheProgram) {
    // Its own private folder, so no other test's exchange file is taken.
    const fs::path run = m_dir / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const fs::path exchange = PrivateTempFolder() / "exh.tlexh";
    auto importNow = [&] {
        m_view->ImportCadExchange();
        if (m_view->ImportBusy()) {
            ASSERT_EQ(m_host.NextCommand(), kImportDoneCommand);
            m_view->OnCommand(kImportDoneCommand);
        }
    };

    // Missing, a symbolic link, or 5 bytes or less: nothing changes.
    const Job before = Snapshot();
    importNow();
    fs::create_directories(m_dir / "elsewhere");
    const fs::path target = Write("elsewhere/exh.tlexh", "\"planted.dwg\"\r\n1,0,0,50,0\r\n");
    fs::create_symlink(target, exchange);
    importNow();
    fs::remove(exchange);
    std::ofstream(exchange, std::ios::binary) << "\"a\"\r\n";
    importNow();
    Job expect = before;
    expect.toleranceMode = 0;
    ExpectUnchanged(expect, "nothing to take");

    std::ofstream(exchange, std::ios::binary | std::ios::trunc)
        << "\"part.dwg\"\r\n1,0.0000000000,0.0000000000,40.0000000000,0.0000000000\r\n3,5,5,2\r\n";
    importNow();
    ASSERT_EQ(m_view->m_drawing.m_arrElements.size(), 2u);
    EXPECT_EQ(m_view->m_drawing.m_arrElements[0].end, (Point3{40, 0, 0}));
    EXPECT_TRUE(m_view->m_trackA.m_arrElements.empty());
    EXPECT_EQ(m_view->m_trackA.m_strFileName, "CAD\\part.dwg");
    EXPECT_EQ(m_view->m_programName, "part");

    if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

// Command 32849 for the program's file: read and parsed on the drawing's
// worker, the canvas shows its caption and the load's progress meanwhile,
// and the drawing arrives in millimetres on 1127. A file that gives no
// drawing (an F word, depth, nothing to read) leaves the job without a word.
TEST_F(ImportTest, AListedProgramFileLoadsOnTheWorkerWithProgress) {
    NcSuffixLists suffixes;
    suffixes.m_arr3BSuffixes = {"3B"};
    suffixes.m_arrIsoSuffixes = {"ISO"};
    const struct {
        const char* what;
        fs::path file;
    } refused[] = {
        {"F word", Write("feed.ISO", "G92X0Y0\r\nG01X10Y0F100\r\nM02\r\n")},
        {"depth", Write("deep.ISO", "G92X0Y0Z0\r\nG01X10Y0Z5\r\nM02\r\n")},
        {"no file", m_dir / "gone.3B"},
    };
    for (const auto& r : refused) {
        const Job before = Snapshot();
        ASSERT_TRUE(m_view->LoadListFile(r.file, suffixes)) << r.what;
        ASSERT_EQ(m_host.NextCommand(), kImportDoneCommand) << r.what;
        m_view->OnCommand(kImportDoneCommand);
        ExpectUnchanged(before, r.what);
        EXPECT_TRUE(m_host.boxes.empty()) << r.what;
    }

    // A line of 10 mm and a closed circle of radius 2 mm, in micrometres.
    const fs::path file = Write("P1.3B", "B10000B0B10000GXL1\r\nB2000B0B8000GYNR1\r\nDD\r\n");
    m_host.CloseGate();
    ASSERT_TRUE(m_view->LoadListFile(file, suffixes));
    ASSERT_TRUE(m_host.WaitInPost());
    EXPECT_TRUE(m_view->ImportBusy());
    EXPECT_FALSE(m_view->LoadListFile(file, suffixes)) << "one import at a time";
    EXPECT_EQ(m_view->ImportProgress(), 100);
    m_host.OpenGate();
    ASSERT_EQ(m_host.NextCommand(), kImportDoneCommand);
    m_view->OnCommand(kImportDoneCommand);
    const auto& els = m_view->m_drawing.m_arrElements;
    ASSERT_EQ(els.size(), 2u);
    EXPECT_EQ(els[0].kind, kKindLine);
    EXPECT_DOUBLE_EQ(els[0].end.x, 10);
    EXPECT_EQ(els[1].kind, kKindCircle);
    EXPECT_NEAR(els[1].radius, 2, 1e-9);
    EXPECT_EQ(m_view->m_drawing.m_bUnitMM, 1);
    EXPECT_EQ(m_view->m_toleranceMode, 1);
    EXPECT_TRUE(m_view->m_trackA.m_arrElements.empty());
    EXPECT_EQ(m_view->m_trackA.m_strFileName, PathToCp936(file));
    EXPECT_EQ(m_view->m_programName, "P1");
    EXPECT_TRUE(SameIndex(m_view->m_engine.m_endpointIndex, RebuiltIndex(els)));
    RecordingPainter p(m_host.client);
    EXPECT_TRUE(m_view->Paint(p));
    EXPECT_TRUE(m_host.boxes.empty());
}

// While the worker runs the canvas paints the caption and a bar as long
// as the share of the load that is done.
TEST_F(ImportTest, TheLoadingCaptionShowsHowFarTheLoadHasCome) {
    NcSuffixLists suffixes;
    suffixes.m_arr3BSuffixes = {"3B"};
    const fs::path file = Write("P2.3B", "B10000B0B10000GXL1\r\nDD\r\n");
    m_host.CloseGate();
    ASSERT_TRUE(m_view->LoadListFile(file, suffixes));
    ASSERT_TRUE(m_host.WaitInPost());
    // The worker stands in its post: its slot is still taken.
    ASSERT_TRUE(m_view->DrawingLoading());
    RecordingPainter p(m_host.client);
    EXPECT_FALSE(m_view->Paint(p));
    EXPECT_FALSE(p.Of(RecordingPainter::Op::Text).empty());
    const auto fills = p.Of(RecordingPainter::Op::Fill);
    ASSERT_FALSE(fills.empty());
    const IntRect& draw = m_view->m_rcDraw;
    const int barWidth = draw.Width() / 3 - 4;
    EXPECT_EQ(fills.back().rect.Width(), barWidth) << "all of it done";
    m_host.OpenGate();
    ASSERT_EQ(m_host.NextCommand(), kImportDoneCommand);
    m_view->OnCommand(kImportDoneCommand);
}

}  // namespace
}  // namespace sparvik
