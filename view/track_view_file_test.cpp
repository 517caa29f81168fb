// Track files on the canvas model: save and open through real files in a
// temporary folder, with scripted dialogs and boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/codepage.h"
#include "programming/track_file.h"
#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;
namespace fs = std::filesystem;

// Climbs three levels up from the test data path and then down to the sample track files of the
// programming module. A trailing slash in SPARVIK_TEST_DATA would use up one of the three levels.
const fs::path kFixtures =
    fs::path(SPARVIK_TEST_DATA).parent_path().parent_path().parent_path() / "programming/tests/data";

// One box or question, converted from code page 936 to UTF-8 so that it compares directly with the
// literals in this source.
struct Shown {
    std::string text, title;
};

// Answers the view without any window: a test sets the answers before it calls the view and reads
// the counters and recorded texts afterwards. The host resets nothing between calls, so a test
// that repeats an action has to clear `shown` itself.
class FileHost : public FakeHost {
public:
    void MessageBox(const std::string& text, const std::string& title, Icon) override {
        shown.push_back({Cp936ToUtf8(text), Cp936ToUtf8(title)});
    }
    // An empty `typed` plays a cancelled dialog and gives an empty path. Any other answer is
    // joined to typedFolder, not to the folder passed in, and keeps its suffix as typed, so
    // putting ".QTK" on it is left to the view.
    fs::path SaveFileDialog(std::string_view filter, const fs::path& folder, const std::string& offered) override {
        ++saveDialogs;
        lastFilter = std::string(filter);
        lastFolder = folder;
        offeredName = offered;
        if (typed.empty()) return {};
        // "<offered>" takes the name the dialog offers.
        return typedFolder / (typed == "<offered>" ? PathFromCp936(offered) : fs::path(typed));
    }
    fs::path OpenFileDialog(std::string_view filter, const fs::path&) override {
        ++openDialogs;
        lastFilter = std::string(filter);
        return openAnswer;
    }
    // The same answer serves each question until the test changes `yes`, so it must be set before
    // the save that asks.
    bool AskYesNo(const std::string& text, const std::string& title) override {
        questions.push_back({Cp936ToUtf8(text), Cp936ToUtf8(title)});
        return yes;
    }
    std::string FileNameBoxText() const override { return fileBox; }
    std::string FolderBoxText() const override { return folderBox; }
    void DeviceSettingsChanged() override { ++deviceUpdates; }
    int PanelArrangementMode() const override { return arrangement; }
    bool SecondCodeWindowShown() const override { return secondShown; }
    void ArrangeCodeWindows() override { ++arranged; }
    void ShowDrawingName(const std::string& name) override { drawingName = name; }
    std::string DrawingNameCaption() const override { return drawingName; }

    std::vector<Shown> shown, questions;
    int saveDialogs = 0, openDialogs = 0, deviceUpdates = 0, arranged = 0;
    std::string lastFilter, offeredName, typed = "<offered>", fileBox, folderBox, drawingName;
    fs::path lastFolder, typedFolder, openAnswer;
    bool yes = false;
    int arrangement = 0;
    bool secondShown = false;
};

// Marks an element as belonging to a drawing element: sourceId is the index into the drawing's
// element list. The element comes in by value, so the caller's own stays as it was.
PathElement Ref(PathElement e, int32_t id) {
    e.moveFlags = 5;
    e.sourceId = id;
    return e;
}

class TrackFileFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes that run side by side out of each other's
        // folder. The remove_all that follows clears what an aborted run with the same id may have
        // left.
        folder = fs::temp_directory_path() / ("sparvik_qtk_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        host.typedFolder = folder;
        // Appending "" gives the path a trailing separator. The tests compare the dialog folder
        // and the last save folder with the same form.
        system.m_strSaveFolder = PathToCp936(folder / "");
        // The view is given a pointer, so later changes a test makes to `device` need no second
        // SetDevice.
        view.SetDevice(&device);
        device.m_nCodeType = 2;
        device.m_nCutKind = 0;
        device.m_fThickness = 20.0f;
    }
    void TearDown() override { fs::remove_all(folder); }

    // A drawn square with a one-element program on it and a lead line.
    void MakeJob() {
        // The first four lines close the square. The fifth is referenced by no track element,
        // which makes it the one that gets lost when a track is saved without its drawing.
        view.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10), Line(0, 10, 0, 0),
                                        Line(50, 50, 60, 60)};
        view.OnDrawingReplaced();
        PathElement lead = Line(-5, 0, 0, 0);
        lead.moveFlags = 1;
        lead.segmentKind = kSegLeadIn;
        // Ids 0 to 3 are the indices of the square's sides in the drawing above. The lead line is
        // drawn nowhere, so it does not go through Ref.
        view.m_trackA.m_arrElements = {lead, Ref(Line(0, 0, 10, 0), 0), Ref(Line(10, 0, 10, 10), 1),
                                       Ref(Line(10, 10, 0, 10), 2), Ref(Line(0, 10, 0, 0), 3)};
        view.m_trackA.SetWireDiameter(0.18f);
        view.m_trackA.SetCodeDialect(2);
        view.m_trackA.m_fThickness = 20.0f;
        // Set by hand so that the tests can tell a save that clears the mark from a failed one
        // that leaves it.
        view.m_trackUnsaved = 1;
        view.SetCadDrawingName("/drawings/part.dxf");
    }
    // A file that cannot be opened gives an empty vector rather than an error.
    std::vector<uint8_t> FileBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    FileHost host;
    CSystemInfo system;
    CDeviceInfo device;
    // Declared after host, system and device because it is handed their addresses: members are
    // built in this order and destroyed in reverse, so the view goes first.
    CTrackView view{host, &system, nullptr};
    fs::path folder;
};

TEST_F(TrackFileFlow, SaveThenOpenReproducesTheJob) {
    MakeJob();
    // With 0 the track is saved without the drawing, with 1 the drawing goes along.
    view.SaveTrackFile(0);
    const fs::path saved = folder / "part-1.QTK";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(host.offeredName, "part-1.QTK");
    EXPECT_EQ(host.lastFolder, folder / "");
    EXPECT_EQ(view.m_trackUnsaved, 0);
    EXPECT_EQ(view.m_programName, "part-1");
    EXPECT_EQ(system.m_strLastSaveFolder, PathToCp936(folder / ""));
    const auto trackA = view.m_trackA.m_arrElements;

    // Clearing the view and spoiling both device values makes sure that the values checked below
    // come from the file and not from what MakeJob left.
    view.ClearAll();
    device.m_fThickness = 99.0f;
    device.m_nCodeType = 0;
    ASSERT_TRUE(view.OpenTrackFile(saved));
    EXPECT_TRUE(host.shown.empty());
    // Without the drawing only the four referenced sides come back.
    ASSERT_EQ(view.m_drawing.m_arrElements.size(), 4u);
    ASSERT_EQ(view.m_trackA.m_arrElements.size(), trackA.size());
    for (size_t i = 0; i < trackA.size(); ++i) {
        // The compare is byte by byte, so both sides first go through the same StoredTrackFields;
        // a difference in something that a saved track does not carry would otherwise fail the
        // test.
        const PathElement g = StoredTrackFields(view.m_trackA.m_arrElements[i]);
        const PathElement w = StoredTrackFields(trackA[i]);
        EXPECT_EQ(std::memcmp(&g, &w, sizeof g), 0) << i;
    }
    EXPECT_FLOAT_EQ(view.m_trackA.WireDiameter(), 0.18f);
    // The device takes the job's thickness and dialect.
    EXPECT_EQ(device.m_fThickness, 20.0f);
    EXPECT_EQ(device.m_nCodeType, 2);
    EXPECT_GE(host.deviceUpdates, 1);
    EXPECT_EQ(view.m_trackA.m_strFileName, PathToCp936(saved));
    EXPECT_EQ(view.m_programName, "part-1");
    EXPECT_EQ(host.drawingName, "part-1");
    EXPECT_FALSE(view.m_trackA.m_strText.empty());
    EXPECT_EQ(host.boxes[CodeBoxSink::kEditCode], view.m_trackA.m_strText);
    EXPECT_TRUE(host.atEnd[CodeBoxSink::kEditCode]);
    // The save of part-1 had moved the number on to 2; after the clear and the open it stands at
    // 1.
    EXPECT_EQ(view.m_trackFileNo, 1);
    EXPECT_EQ(view.m_engine.m_pCurTrack, &view.m_trackA);
}

TEST_F(TrackFileFlow, NamingRules) {
    MakeJob();
    view.SaveTrackFile(0);
    view.SaveTrackFile(0);
    EXPECT_TRUE(fs::exists(folder / "part-1.QTK"));
    EXPECT_TRUE(fs::exists(folder / "part-2.QTK"));
    // Each save moves the number past the one just used: part-1 leaves 2, part-2 leaves 3.
    EXPECT_EQ(view.m_trackFileNo, 3);

    // An existing file: Yes saves under the next free number after the
    // current one and names it.
    host.typed = "part-1.QTK";
    host.yes = true;
    view.SaveTrackFile(0);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "提示");
    EXPECT_EQ(host.questions[0].text,
              "文件名已经存在，按“是”将保存为新文件名《part-4.QTK》，按“否”将覆盖原文件《part-1.QTK》");
    // The number stood at 3 and the search starts after it, so the copy becomes part-4 and the
    // number moves on to 5.
    EXPECT_TRUE(fs::exists(folder / "part-4.QTK"));
    EXPECT_EQ(view.m_trackFileNo, 5);

    // No overwrites the chosen file; the numbering follows its name.
    const auto before = FileBytes(folder / "part-1.QTK");
    // One element fewer makes the new content differ from the old, so that the byte compare below
    // can prove the overwrite.
    view.m_trackA.m_arrElements.pop_back();
    host.yes = false;
    view.SaveTrackFile(0);
    EXPECT_NE(FileBytes(folder / "part-1.QTK"), before);
    // The number was 5, so a Yes would have written part-6; its absence shows that No writes only
    // the chosen file.
    EXPECT_FALSE(fs::exists(folder / "part-6.QTK"));
    EXPECT_EQ(view.m_trackFileNo, 2);  // "part-1": the number after the last "-" plus 1

    // The suffix is always ".QTK".
    struct Typed {
        const char* typed;
        const char* file;
        const char* programName;
    } typed[] = {{"job.txt", "job.QTK", "job"}, {"plain", "plain.QTK", "plain"}, {"a.b.qtk", "a.b.QTK", "a.b"}};
    // Only the last extension is replaced: "a.b.qtk" keeps "a.b" as its program name, and a name
    // without an extension gets the suffix added.
    for (const Typed& t : typed) {
        host.typed = t.typed;
        view.SaveTrackFile(0);
        EXPECT_TRUE(fs::exists(folder / t.file)) << t.typed;
        EXPECT_EQ(view.m_programName, t.programName);
    }
    EXPECT_FALSE(fs::exists(folder / "job.txt"));

    // "." and an extension only: nothing is written.
    const auto count = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    host.typed = ".QTK";
    view.SaveTrackFile(0);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), count);
}

TEST_F(TrackFileFlow, NumberingReadsTheChosenName) {
    MakeJob();
    const struct {
        const char* typed;
        // The number before and after the save. "-" plus the number before is looked for first:
        // with 1, "x-17" contains "-1" and gives 2, not 18, while "a-b-12" with 3 contains no "-3"
        // and gives 12 + 1 = 13.
        int before, after;
    } cases[] = {
        {"x-7.QTK", 1, 8},      // the number after the last "-"
        {"x-17.QTK", 1, 2},     // contains "-1": the substring test comes first
        {"x-0.QTK", 3, 3},      // not positive
        {"x-abc.QTK", 3, 3},    // no number
        {"x.QTK", 3, 3},        // no "-"
        {"a-b-12", 3, 13},      // no extension
    };
    for (const auto& c : cases) {
        // Set anew for each row, so that no row depends on the one before it. The names differ
        // too, so the question about an existing file does not come up.
        view.m_trackFileNo = c.before;
        host.typed = c.typed;
        view.SaveTrackFile(0);
        EXPECT_EQ(view.m_trackFileNo, c.after) << c.typed;
    }
}

TEST_F(TrackFileFlow, NothingToSaveMessages) {
    // MakeJob was not called, so drawing and track are both empty. Each argument has its own
    // message, and the check comes before the dialog: saveDialogs stays 0.
    view.SaveTrackFile(1);
    view.SaveTrackFile(0);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0].text, "无图形数据。");
    EXPECT_EQ(host.shown[0].title, "提示");
    EXPECT_EQ(host.shown[1].text, "无轨迹数据，若保存图形请在右键菜单中选择。");
    EXPECT_EQ(host.saveDialogs, 0);
}

TEST_F(TrackFileFlow, MismatchedProfilesAreNotSaved) {
    MakeJob();
    device.m_nCutKind = 2;  // special-shape: the faces must match
    // MakeJob fills track A only, so the two faces cannot match and the save stops with one
    // message before the dialog opens.
    view.SaveTrackFile(0);
    EXPECT_EQ(host.saveDialogs, 0);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].title, "提示");
}

TEST_F(TrackFileFlow, AFailedWriteKeepsTheOldFileAndTheUnsavedMark) {
    MakeJob();
    view.m_drawing.m_arrElements.clear();
    // The target is taken by something that cannot be replaced (a folder
    // with content stands in for a read-only folder, which root can write).
    fs::create_directories(folder / "part-1.QTK" / "keep");
    host.yes = false;  // overwrite
    view.SaveTrackFile(0);
    ASSERT_EQ(host.shown.size(), 1u);
    // The message names the file.
    EXPECT_TRUE(host.shown[0].text.starts_with("轨迹文件保存失败\n")) << host.shown[0].text;
    EXPECT_NE(host.shown[0].text.find((folder / "part-1.QTK").string()), std::string::npos) << host.shown[0].text;
    EXPECT_EQ(host.shown[0].title, "错误提示");
    EXPECT_TRUE(fs::exists(folder / "part-1.QTK" / "keep"));
    EXPECT_EQ(view.m_trackUnsaved, 1);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(TrackFileFlow, DamagedFilesChangeNothing) {
    MakeJob();
    const fs::path good = folder / "good.QTK";
    host.typed = "good.QTK";
    view.SaveTrackFile(1);
    const auto bytes = FileBytes(good);
    // Marker values that no generation would produce: if a failed open rebuilt the code or
    // refilled the box, they would be gone.
    view.m_trackA.m_strText = "N1 G01\r\n";
    host.boxes[CodeBoxSink::kEditCode] = "before";
    const auto drawing = view.m_drawing.m_arrElements.size();
    const auto trackA = view.m_trackA.m_arrElements.size();
    // The element count alone would miss a drawing replaced by one of the same size; the
    // generation number catches that.
    const auto generation = view.DrawingGeneration();

    auto write = [&](const char* name, std::vector<uint8_t> b) {
        // The stream is a temporary, flushed and closed at the end of this statement, so the file
        // is complete on disk before its path is returned.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        return folder / name;
    };
    std::vector<uint8_t> v109 = bytes, magic = bytes, truncated = bytes, negative = bytes, nan = bytes;
    v109[4] = 109;
    magic[3] = 0;
    truncated.resize(bytes.size() - 3);
    // Four 0xff bytes read as -1 in a signed 32-bit field. The offsets in these edits follow the
    // layout of the file just saved, so a change of that layout would make them hit something
    // else.
    std::memset(negative.data() + 74, 0xff, 4);
    const double nanValue = std::nan("");
    std::memcpy(nan.data() + 16, &nanValue, 8);
    for (auto [name, b] : {std::pair{"v109.QTK", v109}, {"magic.QTK", magic}, {"truncated.QTK", truncated},
                           {"negative.QTK", negative}, {"nan.QTK", nan}}) {
        host.shown.clear();
        device.m_nCutKind = 0;
        // Differs from the 20 stored in the file, so a thickness taken over before the damage was
        // noticed would show.
        device.m_fThickness = 33.0f;
        EXPECT_FALSE(view.OpenTrackFile(write(name, b))) << name;
        ASSERT_EQ(host.shown.size(), 1u) << name;
        EXPECT_EQ(host.shown[0].text, "轨迹文件打开失败");
        EXPECT_EQ(host.shown[0].title, "错误提示");
        EXPECT_EQ(view.m_drawing.m_arrElements.size(), drawing);
        EXPECT_EQ(view.m_trackA.m_arrElements.size(), trackA);
        EXPECT_EQ(view.m_trackA.m_strText, "N1 G01\r\n");
        EXPECT_EQ(view.DrawingGeneration(), generation);
        EXPECT_EQ(device.m_fThickness, 33.0f);
        EXPECT_EQ(host.boxes[CodeBoxSink::kEditCode], "before");
    }
    // A file that cannot be read: nothing at all, no message.
    host.shown.clear();
    EXPECT_FALSE(view.OpenTrackFile(folder / "missing.QTK"));
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(TrackFileFlow, SpecialShapeFileRegeneratesBothFaces) {
    // These two answers together are the case in which the view has to ask for the code windows to
    // be arranged.
    host.arrangement = 1;
    host.secondShown = false;
    ASSERT_TRUE(view.OpenTrackFile(kFixtures / "track_v107.qtk"));
    EXPECT_EQ(device.m_nCutKind, 2);
    EXPECT_EQ(view.m_trackA.m_nTrackMode, 2);
    EXPECT_EQ(device.m_nCodeType, 3);
    EXPECT_FALSE(view.m_trackB.m_strText.empty());
    EXPECT_FALSE(view.m_trackA.m_strText.empty());
    EXPECT_EQ(host.boxes[CodeBoxSink::kEditCode], view.m_trackA.m_strText);
    // The first two boxes both show the text of track A; only the third shows that of track B.
    EXPECT_EQ(host.boxes[CodeBoxSink::kEditCode2], view.m_trackA.m_strText);
    EXPECT_EQ(host.boxes[CodeBoxSink::kEditCode3], view.m_trackB.m_strText);
    EXPECT_EQ(host.arranged, 1);  // the second code window is wanted now
    EXPECT_EQ(view.m_programName, "track_v107");
}

TEST_F(TrackFileFlow, TaperFileRebuildsItsBottomFace) {
    MakeJob();
    view.m_trackA.SetCutMode(1);
    device.m_nCutKind = 1;
    device.m_fTaperAngle = 1.5f;
    // Without two profiles of its own, the bottom face is derived from track A on opening, which
    // is why B must end with as many elements as A instead of the single stale line.
    view.m_trackA.SetTaperTwoProfiles(0);
    view.m_trackB.m_arrElements = {Line(0, 0, 1, 1)};  // stale: replaced on open
    host.typed = "taper.QTK";
    view.SaveTrackFile(1);
    ASSERT_TRUE(fs::exists(folder / "taper.QTK"));
    ASSERT_TRUE(view.OpenTrackFile(folder / "taper.QTK"));
    EXPECT_EQ(view.m_trackB.m_arrElements.size(), view.m_trackA.m_arrElements.size());
    EXPECT_EQ(device.m_nCutKind, 1);
}

TEST_F(TrackFileFlow, TheFileNameBoxNamesTheFileToOpen) {
    // A name with the track suffix is opened straight from the folder box and no dialog appears.
    // "part.3B" further down is not such a name and leads to the dialog, whose empty answer counts
    // as cancelled.
    host.fileBox = "track_v108.qtk";
    host.folderBox = PathToCp936(kFixtures / "");
    view.OnOpenTrackFile();
    EXPECT_EQ(host.openDialogs, 0);
    EXPECT_EQ(view.m_trackA.m_arrElements.size(), 3u);

    host.fileBox = "part.3B";
    host.openAnswer.clear();
    view.OnOpenTrackFile();
    EXPECT_EQ(host.openDialogs, 1);
    EXPECT_EQ(host.lastFilter, "QTK文件 (*.qtk *.QTK)");
    EXPECT_EQ(view.m_trackA.m_arrElements.size(), 3u);  // cancelled: unchanged
}

}  // namespace
}  // namespace sparvik
