// What the canvas does with a finished track: the simulation's ticks, the
// sends, the pricing text, the cutting templates, the tab-run track files
// and the uncut width of automatic threading.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "cam/track_attribute.h"
#include "core/recording_painter.h"
#include "core/tests/german_locale.h"
#include "platform/codepage.h"
#include "programming/track_file.h"
#include "view/cut_templates.h"
#include "view/price_table.h"
#include "view/tab_outputs.h"
#include "view/tests/view_fixture.h"
#include "view/uncut_width.h"

namespace sparvik {
namespace {
using namespace test;
namespace fs = std::filesystem;

// A line with the two fields that decide its role in a track. Flag 4 is the one used below to mark
// a tab piece.
PathElement Seg(double x1, double y1, double x2, double y2, uint8_t seg, uint8_t flags = 0) {
    PathElement e = Line(x1, y1, x2, y2);
    e.segmentKind = seg;
    e.moveFlags = flags;
    return e;
}

// A line whose stored length is given (the pricing reads the field).
PathElement OfLength(double length, uint8_t seg) {
    // Such elements all start at the origin and do not join up, so they suit code that reads kinds
    // and lengths but not code that follows the geometry.
    PathElement e = Seg(0, 0, length, 0, seg);
    e.length = length;
    return e;
}

// A parameter element carrying an attribute record. The tag is what lets FindTrackAttribute tell
// it from a plain parameter element, such as the one used in the multi-pass tab track.
PathElement Attribute(uint8_t closed, uint8_t cutCount, uint8_t tab) {
    PathElement e = ZeroElement();
    e.kind = kKindParameters;
    TrackAttributeRecord r;
    r.tag = kTrackAttributeTag;
    r.closed = closed;
    r.cutCount = cutCount;
    r.tab = tab;
    // Copies the record into the element, so the fields have to be set before this call.
    r.WriteAt(e, 88);
    return e;
}

// Stands in for the window: it notes messages and questions and gives prepared answers. Text
// arrives in code page 936 and is kept as UTF-8, so it can be compared with the literals here.
class OutputHost : public FakeHost {
public:
    void MessageBox(const std::string& text, const std::string& title, Icon) override {
        shown.push_back(Cp936ToUtf8(title) + "|" + Cp936ToUtf8(text));
    }
    bool AskYesNo(const std::string& text, const std::string&) override {
        questions.push_back(Cp936ToUtf8(text));
        return yes;
    }
    fs::path SaveFileDialog(std::string_view, const fs::path&, const std::string& offered) override {
        ++saveDialogs;
        offeredName = offered;
        // An empty path, the default, plays the part of a cancelled dialog.
        return answer;
    }
    std::string DrawingNameCaption() const override { return "part"; }
    bool AreTracksCompatible(const CEntityData& a, const CEntityData& b) override {
        // Equal element counts are enough here, so removing one element from a face makes the pair
        // incompatible.
        return a.m_arrElements.size() == b.m_arrElements.size();
    }
    std::vector<std::string> shown, questions;
    bool yes = false;
    int saveDialogs = 0;
    std::string offeredName;
    fs::path answer;
};

// A canvas with a folder of its own for the files it writes. The host, system and device are
// declared before the view that refers to them, so they also outlive it.
struct OutputFixture : ::testing::Test {
    OutputHost host;
    CSystemInfo system;
    CDeviceInfo device;
    CTrackView view{host, &system, &device};
    fs::path folder;

    void SetUp() override {
        // Process id and test name together keep tests that run side by side out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("sparvik_out_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder of the same name; old files would upset the
        // checks on which files exist.
        fs::remove_all(folder);
        fs::create_directories(folder);
        view.m_outputs.programFolder = [this] { return folder; };
    }
    void TearDown() override { fs::remove_all(folder); }
    static std::string Read(const fs::path& p) {
        // Binary mode keeps the line ends as they were written, since the expected texts contain
        // them.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// ---- simulation ------------------------------------------------------------------

int RedMarks(const RecordingPainter& p) {
    // Counts the fills in pure red, which is how many simulation steps one paint call has drawn.
    int n = 0;
    for (const auto& c : p.Of(RecordingPainter::Op::Fill))
        if (c.colour == Rgb(255, 0, 0)) ++n;
    return n;
}

// Neither the running flag nor the timer may be set, as a timer without a track would tick with
// nothing to end it.
TEST(Simulation, EmptyTrackDoesNothing) {
    ViewFixture f;
    f.view.StartSimulation();
    EXPECT_EQ(f.view.m_simRunning, 0);
    EXPECT_EQ(f.host.timers.count(kCanvasTimerSimulation), 0u);
}

// The step is fixed in pixels, so the distance in track units grows with the scale, while the
// number of steps per tick does not depend on it.
TEST(Simulation, TicksMoveOneThenTwoStepsOfThreePixelsAtAnyZoom) {
    for (double scale : {0.01, 0.5, 7.0}) {
        ViewFixture f;
        // Long enough never to end here: at scale 7 the seven steps cover 147 of 100000 units.
        f.view.m_trackA.m_arrElements = {Line(0, 0, 100000, 0)};
        f.view.m_drawing.m_dScale = scale;
        std::vector<int> steps;
        // Each paint call goes to a fresh painter, so one entry in steps belongs to one start or
        // tick.
        f.view.m_outputs.paintOnTracks = [&](const std::function<void(Painter&)>& paint) {
            RecordingPainter p;
            paint(p);
            steps.push_back(RedMarks(p));
        };
        f.view.StartSimulation();
        ASSERT_EQ(f.view.m_simRunning, 1);
        EXPECT_EQ(f.host.timers[kCanvasTimerSimulation], 10);
        for (int i = 0; i < 4; ++i) f.view.OnTimer(kCanvasTimerSimulation);
        // The start itself draws the first step, and the four ticks draw 1, 2, 1 and 2, which
        // makes seven steps in five entries.
        EXPECT_EQ(steps, (std::vector<int>{1, 1, 2, 1, 2})) << scale;
        // Seven steps of 3 pixels of track length, whatever the zoom.
        EXPECT_NEAR(f.view.m_drawing.m_ptSimCur.x, 7 * 3 * scale, 1e-9) << scale;

        // A second start while running changes nothing.
        f.view.StartSimulation();
        EXPECT_NEAR(f.view.m_drawing.m_ptSimCur.x, 7 * 3 * scale, 1e-9);
        // Still five entries: the second start has not painted either.
        EXPECT_EQ(steps.size(), 5u);

        // A reset ends a running simulation completely: flag, timer and mark all go.
        f.view.ResetView();
        EXPECT_EQ(f.view.m_simRunning, 0);
        EXPECT_EQ(f.host.timers.count(kCanvasTimerSimulation), 0u);
        EXPECT_FALSE(f.view.m_simMark.visible);
    }
}

// The end comes in two stages. The last tick stops the running timer and starts another one, and
// that one removes the mark and repaints the canvas.
TEST(Simulation, EndRepaintsOnceAfterASingleShotTimer) {
    ViewFixture f;
    // 15 units of track in all, so at scale 1 with 3 units a step the end is five steps away.
    f.view.m_trackA.m_arrElements = {Line(0, 0, 10, 0), Line(10, 0, 10, 5)};
    f.view.m_drawing.m_dScale = 1.0;
    f.view.StartSimulation();
    int ticks = 0;
    // The fake timers do not fire by themselves, so ticks are called by hand. The bound of 100
    // keeps a simulation that never ends from hanging the run.
    while (f.view.m_simRunning && ticks < 100) {
        f.view.OnTimer(kCanvasTimerSimulation);
        ++ticks;
    }
    EXPECT_EQ(f.view.m_simRunning, 0);
    EXPECT_EQ(f.host.timers.count(kCanvasTimerSimulation), 0u);
    ASSERT_EQ(f.host.timers.count(kCanvasTimerSimEnd), 1u);
    EXPECT_EQ(f.host.timers[kCanvasTimerSimEnd], 100);
    EXPECT_TRUE(f.view.m_simMark.visible);  // the last position stays in sight until then
    // Taken after the ticks, so that only what the end timer causes is measured.
    const int whole = f.host.wholeInvalidations;
    const uint64_t gen = f.view.TracksGeneration();
    f.view.OnTimer(kCanvasTimerSimEnd);
    EXPECT_EQ(f.host.wholeInvalidations, whole + 1);
    EXPECT_GT(f.view.TracksGeneration(), gen);  // the trail leaves the picture
    EXPECT_EQ(f.host.timers.count(kCanvasTimerSimEnd), 0u);
    EXPECT_FALSE(f.view.m_simMark.visible);
}

// ---- sends -----------------------------------------------------------------------

struct SendFixture : OutputFixture {
    // One entry per send: the text and the direct flag, which is 1 or 0 depending on the command.
    std::vector<std::pair<std::string, int>> sent;
    bool accept = true;
    int layout = 0;
    bool fileSelected = false;
    void SetUp() override {
        // The base version has to be called by hand because this override replaces it, and it
        // makes the folder.
        OutputFixture::SetUp();
        view.m_outputs.sendCode = [this](const std::string& t, int direct) {
            sent.emplace_back(t, direct);
            // The recording happens before the answer, so a refused send is counted as well.
            return accept;
        };
        // Returns the name of the window asked for instead of code, so the text that was sent
        // tells which window was read.
        view.m_outputs.codeSelection = [](CTrackView::OutputServices::CodeWindow w) {
            using W = CTrackView::OutputServices::CodeWindow;
            return std::string(w == W::Top ? "top" : w == W::Bottom ? "bottom" : "single");
        };
        view.m_outputs.codeLayout = [this] { return layout; };
        view.m_outputs.fileSelected = [this] { return fileSelected; };
    }
};

// Covers the two sends of the whole track text, 32844 with the direct flag and 32845 without it.
TEST_F(SendFixture, PauseLinesGoFromThreeBCodeOnlyAndASendKeepsTheUnsavedMark) {
    view.m_trackA.m_strText = "N   1: B1000B0B1000GXL1\r\nN     : D\r\nN   2: B0B1000B1000GYL2\r\nN     : D\r\n";
    view.m_trackUnsaved = 1;
    // The first send is refused, yet its text has already been recorded and can be examined.
    accept = false;
    view.OnCommand(32844);
    ASSERT_EQ(sent.size(), 1u);
    // The two pause lines are gone and the others keep their numbers 1 and 2; nothing is
    // renumbered.
    EXPECT_EQ(sent[0].first, "N   1: B1000B0B1000GXL1\r\nN   2: B0B1000B1000GYL2\r\n");
    EXPECT_EQ(sent[0].second, 1);
    EXPECT_EQ(view.m_trackUnsaved, 1);

    accept = true;
    view.m_trackA.m_strText = "N0010 G01 X1. Y0.\r\nN0020 M00\r\n";  // ISO pauses are not 3B pause lines
    view.OnCommand(32845);
    ASSERT_EQ(sent.size(), 2u);
    // The M00 line is still there, as the text goes out unchanged when it is not 3B code.
    EXPECT_EQ(sent[1].first, view.m_trackA.m_strText);
    EXPECT_EQ(sent[1].second, 0);
    EXPECT_EQ(view.m_trackUnsaved, 1);  // sent is not saved

    view.m_trackUnsaved = 1;
    // With its pause lines removed this text is empty, and an empty text is not sent even though
    // the receiver would accept it now.
    view.m_trackA.m_strText = "N     : D\r\n";
    view.OnCommand(32844);
    EXPECT_EQ(sent.size(), 2u);  // only pauses: nothing to send
    EXPECT_EQ(view.m_trackUnsaved, 1);
}

TEST_F(SendFixture, SelectionFollowsTheFaceTheLayoutAndTheFileList) {
    // In the rows with layout 1 the window of the current face is read. With layout 0 the single
    // window is read and a selected file stops the send. The exception is 32846 on the second
    // face, which takes the bottom window with layout 0 as well.
    struct Case {
        bool trackA;
        int layout;
        bool file;
        int command;
        const char* expected;  // nullptr: nothing sent
    } cases[] = {
        {true, 1, false, 32846, "top"},     {true, 0, false, 32846, "single"},
        {true, 0, true, 32847, nullptr},    {false, 0, false, 32846, "bottom"},
        {false, 0, false, 32847, "single"}, {false, 0, true, 32847, nullptr},
        {false, 1, true, 32847, "bottom"},
    };
    for (const Case& c : cases) {
        // Cleared for each row so that the counts below concern one command.
        sent.clear();
        view.m_engine.m_pCurTrack = c.trackA ? &view.m_trackA : &view.m_trackB;
        layout = c.layout;
        fileSelected = c.file;
        view.OnCommand(c.command);
        if (c.expected) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].first, c.expected);
            // The direct flag depends on the command alone: 1 for 32846 and 0 for 32847.
            EXPECT_EQ(sent[0].second, c.command == 32846 ? 1 : 0);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
}

// These commands take a face's stored text, not a selection in a code window. The fixture's
// selection names would show up in sent if a window were read.
TEST_F(SendFixture, SpecialShapeFacesSendTheirWholeText) {
    view.m_trackA.m_strText = "top\r\n";
    view.OnCommand(32887);  // bottom face, empty: nothing
    EXPECT_TRUE(sent.empty());
    view.m_trackB.m_strText = "bottom\r\n";
    // This one sends the second face with flag 0, and the next sends the first face with flag 1,
    // so the order in sent follows the commands and not the faces.
    view.OnCommand(32885);
    view.OnCommand(32886);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::pair<std::string, int>{"bottom\r\n", 0}));
    EXPECT_EQ(sent[1], (std::pair<std::string, int>{"top\r\n", 1}));
}

// ---- pricing ----------------------------------------------------------------------

// One closed single-cut contour of perimeter p, after a lead-in of 0.
std::vector<PathElement> Contour(double p, bool multi = false) {
    // The leave-edge element of length 0 is what makes a contour count as multi-cut. It adds
    // nothing to the perimeter, so both variants have the same area.
    std::vector<PathElement> t{OfLength(0, kSegLeadIn), OfLength(p, kSegContour)};
    if (multi) t.push_back(OfLength(0, kSegLeaveEdge));
    return t;
}

TEST(PriceWalk, AreaClassesAndLineCounts) {
    {  // area 1000 is not below 1000, but below 1500; 999 is below both
        // Area is perimeter times thickness: 100 x 10 = 1000, which misses the strict limit of the
        // small class and falls in the medium one.
        auto p = WalkPriceTotals(Contour(100), {}, {}, 0, 10);
        EXPECT_EQ(p.smallCountSingle, 0);
        EXPECT_EQ(p.mediumCountSingle, 1);
        // 100 x 9.99 = 999 counts in both classes, because the medium class includes the small
        // one.
        p = WalkPriceTotals(Contour(100), {}, {}, 0, 9.99);
        EXPECT_EQ(p.smallCountSingle, 1);
        EXPECT_EQ(p.mediumCountSingle, 1);
        EXPECT_DOUBLE_EQ(p.smallSumSingle, 100);
    }
    {  // line 11 takes areas above 10000 only
        // 1000 x 10 is exactly 10000 and so not above the limit; a thickness of 10.0001 takes it
        // over.
        EXPECT_EQ(WalkPriceTotals(Contour(1000), {}, {}, 0, 10).largeSumSingle, 0);
        EXPECT_DOUBLE_EQ(WalkPriceTotals(Contour(1000), {}, {}, 0, 10.0001).largeSumSingle, 1000);
    }
    {  // a multi-cut contour of area 20000 adds to the multi total only
        const auto p = WalkPriceTotals(Contour(2000, true), {}, {}, 0, 10);
        EXPECT_DOUBLE_EQ(p.totalMulti, 2000);
        EXPECT_EQ(p.totalSingle, 0);
        EXPECT_EQ(p.smallCountMulti + p.mediumCountMulti, 0);
        // 20000 is above the large limit, but that sum takes single-cut contours only.
        EXPECT_EQ(p.largeSumSingle, 0);
    }
    {  // three contours, two jumps, a trailing rapid of any kind
        std::vector<PathElement> t = Contour(10);
        t.push_back(OfLength(5, kSegJump));
        for (const auto& e : Contour(10)) t.push_back(e);
        t.push_back(OfLength(6, kSegJump));
        for (const auto& e : Contour(10)) t.push_back(e);
        PathElement rapid = OfLength(7, kSegRapid2);
        // Turned into an arc to show that the segment kind decides about the jump length, not the
        // shape of the element.
        rapid.kind = kKindArc;
        t.push_back(rapid);
        const auto p = WalkPriceTotals(t, {}, {}, 0, 1);
        // Each contour needs one threading. The jump length is 5 + 6 + 7 = 18, with the trailing
        // rapid included.
        EXPECT_EQ(p.threadingCount, 3);
        EXPECT_DOUBLE_EQ(p.jumpLength, 18);
        EXPECT_EQ(p.smallCountSingle, 3);
    }
    {  // thickness 0: everything is small
        // The area is 1000000 x 0 = 0, which lies below every limit.
        const auto p = WalkPriceTotals(Contour(1e6), {}, {}, 0, 0);
        EXPECT_EQ(p.smallCountSingle, 1);
    }
    {  // passes after the first over a tab add length but not perimeter
        std::vector<PathElement> t = Contour(900, true);
        t.back().Bytes();
        PathElement further = OfLength(0, kSegLeaveEdge);
        // Bytes gives a read-only view, so the cast is needed to write into the local element. The
        // 900 that follows is then expected in the length but not in the perimeter.
        const_cast<uint8_t*>(further.Bytes())[86] = 1;
        t.push_back(further);
        t.push_back(OfLength(900, kSegContour));
        const auto p = WalkPriceTotals(t, {}, {}, 0, 1);
        EXPECT_EQ(p.smallCountMulti, 1);  // area 900, not 1800
        // Both runs of 900 are cut, so the length sum has 1800, while the class was chosen by 900
        // x 1.
        EXPECT_DOUBLE_EQ(p.smallSumMulti, 1800);
    }
}

// A taper job whose bottom face is longer: lead-in 2, four sides, lead-out 2.
void TwoFaceTrack(CTrackView& v) {
    // Seven elements in each face, with one side left open so that the faces differ in length but
    // not in count.
    auto face = [](double side) {
        return std::vector<PathElement>{Attribute(1, 1, 0),        OfLength(2, kSegLeadIn),   OfLength(10, kSegContour),
                                        OfLength(10, kSegContour), OfLength(side, kSegContour), OfLength(10, kSegContour),
                                        OfLength(2, kSegLeadOut)};
    };
    v.m_trackA.m_arrElements = face(10);
    // This face is the longer one: 30 + 10.25 = 40.25, and 42.25 with a lead of 2.
    v.m_trackB.m_arrElements = face(10.25);
    // 42.25 x 20 = 845 lies below both area limits, so the contour is expected in the 1000 and the
    // 1500 class.
    v.m_trackA.m_fThickness = 20;
    // Committed, as a generated track is.
    v.m_engine.m_committedCount = 7;
    // Seven is the element count of a face. It has to follow if the faces above get more elements.
    v.m_writer.m_nCodeElements = 7;
}

// The longer face gives 42.25, shown as 42.2: the value is exactly halfway and rounds to the even
// digit. The 2.0 is the lead-out, and the taper rows repeat the single-cut figures because the job
// is a taper job. Each row ends in a carriage return and a line feed.
const char8_t kExpectedPrice[] =
    u8"\"名称\",\"part7\",\r\n\"厚度\",20.0,\r\n\"单次小于1000方个数\",1,\r\n\"多次小于1000方个数\",0,\r\n"
    u8"\"单次小于1000方周长和\",42.2,\r\n\"多次小于1000方周长和\",0.0,\r\n\"单次小于1500方个数\",1,\r\n"
    u8"\"多次小于1500方个数\",0,\r\n\"单次小于1500方周长和\",42.2,\r\n\"多次小于1500方周长和\",0.0,\r\n"
    u8"\"单次大于1万方周长和\",0.0,\r\n\"单次切割总长度\",42.2,\r\n\"多次切割总长度\",0.0,\r\n\"穿丝次数\",1,\r\n"
    u8"\"跳步线总长度\",0.0,\r\n\"回复线总长度\",2.0,\r\n\"单次锥度小于1000方个数\",1,\r\n"
    u8"\"多次锥度小于1000方个数\",0,\r\n\"单次锥度小于1000方周长和\",42.2,\r\n\"多次锥度小于1000方周长和\",0.0,\r\n"
    u8"\"单次锥度小于1500方个数\",1,\r\n\"多次锥度小于1500方个数\",0,\r\n\"单次锥度小于1500方周长和\",42.2,\r\n"
    u8"\"多次锥度小于1500方周长和\",0.0,\r\n\"锥度切割总长度\",42.2,\r\n\"设备名\",M1,\r\n\"参数27\",0,\r\n"
    u8"\"参数28\",0,\r\n";

TEST_F(OutputFixture, PricingWritesTheWorkbookTextAndOpensTheWorkbook) {
    // A German locale writes 20,0 for 20.0, and the extra comma would split a field. Where that
    // locale is not installed the comparison still runs, and the failure text says so.
    const bool german = sparvik::testing::UseGermanLocale();
    device.m_nCutKind = 1;
    device.m_strName = "M1";
    view.m_programName = "part\r\n7";  // a line break would split the line
    TwoFaceTrack(view);
    std::vector<fs::path> opened;
    view.m_outputs.openDocument = [&](const fs::path& p) {
        opened.push_back(p);
        return true;
    };
    view.OnCommand(kCmdPriceTable);
    // The locale belongs to the whole process, so it is put back before anything else is done.
    std::setlocale(LC_ALL, "C");
    const std::string bytes = Read(folder / "tledm.txt");
    EXPECT_EQ(bytes, Cp936(kExpectedPrice)) << "German locale: " << german;
    // The text file is written but the workbook beside it is opened. The hook only notes the path,
    // so no such workbook has to exist.
    EXPECT_EQ(opened, (std::vector<fs::path>{folder / "tledm.xlsx"}));
    EXPECT_TRUE(host.shown.empty());
}

// Goes through the ways the price command can stop, with running counts of messages and opens.
// Each stage builds on the counts before it.
TEST_F(OutputFixture, PricingFailuresAndRefusals) {
    TwoFaceTrack(view);
    int opens = 0;
    bool opener = false;
    view.m_outputs.openDocument = [&](const fs::path&) {
        ++opens;
        return opener;
    };
    // The opener fails: the second message, the text stays written.
    view.OnCommand(kCmdPriceTable);
    // The text is written before the opener is tried, so its failure costs a message but not the
    // file.
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_NE(host.shown[0].find("没有安装EXCEL软件"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "tledm.txt"));

    // A folder that cannot take the file: the first message, nothing opened.
    std::ofstream(folder / "plain") << "x";
    // A regular file is used as the folder, so creating a file below it must fail even for a user
    // with all rights.
    view.m_outputs.programFolder = [this] { return folder / "plain"; };
    view.OnCommand(kCmdPriceTable);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[1], "提示|不能建立数据连接，没有管理员权限或者磁盘受保护状态");
    // Still the one open from the first stage: after a failed write the opener is not called.
    EXPECT_EQ(opens, 1);

    // Faces of a taper job that differ in count, or no track: nothing at all.
    device.m_nCutKind = 1;
    // One face now has six elements and the other seven, which the host's comparison rejects.
    view.m_trackB.m_arrElements.pop_back();
    view.OnCommand(kCmdPriceTable);
    view.m_trackA.m_arrElements.clear();
    view.OnCommand(kCmdPriceTable);
    // No third message: these two cases end the command silently.
    EXPECT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(opens, 1);
}

TEST_F(OutputFixture, PricingWithShiftAsksForTheThickness) {
    TwoFaceTrack(view);
    view.m_outputs.openDocument = [](const fs::path&) { return true; };
    // A held Shift key is what brings up the thickness question; without it the track's own 20
    // would be used.
    view.m_outputs.shiftHeld = [] { return true; };
    std::string caption;
    view.m_services.valueDialog = [&](float& v, int mode, const std::string& c) {
        EXPECT_EQ(mode, 1);
        caption = Cp936ToUtf8(c);
        // Zero is accepted as an answer and replaces the stored 20. The area becomes 0, which puts
        // the contour in the smallest class.
        v = 0;  // confirmed empty
        return true;
    };
    view.OnCommand(kCmdPriceTable);
    EXPECT_EQ(caption, "输入价格计算工件高度");
    const std::string text = Cp936ToUtf8(Read(folder / "tledm.txt"));
    EXPECT_NE(text.find("\"厚度\",0.0,"), std::string::npos);
    EXPECT_NE(text.find("\"单次小于1000方个数\",1,"), std::string::npos);
}

// ---- cutting templates --------------------------------------------------------------

void ExpectLine(const PathElement& e, double x1, double y1, double x2, double y2, uint8_t seg) {
    // The tolerance matches expected values written with four decimals, such as 7.0711.
    EXPECT_EQ(e.kind, kKindLine);
    EXPECT_NEAR(e.start.x, x1, 1e-4);
    EXPECT_NEAR(e.start.y, y1, 1e-4);
    EXPECT_NEAR(e.end.x, x2, 1e-4);
    EXPECT_NEAR(e.end.y, y2, 1e-4);
    EXPECT_EQ(e.segmentKind, seg);
}

// Each entry continues from the end of the one before. A blank between the numbers means length
// and angle, a comma means an offset in x and y.
TEST(Templates, LineList) {
    auto t = BuildLineList({"10 45", "-10,20"});
    ASSERT_EQ(t.size(), 2u);
    // Length 10 at 45 degrees gives 10 x 0.70711 = 7.0711 in both directions.
    ExpectLine(t[0], 0, 0, 7.0711, 7.0711, kSegTemplate);
    EXPECT_DOUBLE_EQ(t[0].length, 10);
    // The offset counts from the end of the first line and not from the origin.
    ExpectLine(t[1], 7.0711, 7.0711, 7.0711 - 10, 7.0711 + 20, kSegTemplate);
    EXPECT_EQ(t[0].moveFlags, 5);
    // Zero lengths are skipped; a comma with spaces, or a full-width one, is dx, dy.
    t = BuildLineList({"0 30", "0,0", "10, 20", Cp936(u8"5，-5"), "junk"});
    // Two of five entries remain: the zero length, the zero offset and the unreadable text are
    // dropped without breaking the chain.
    ASSERT_EQ(t.size(), 2u);
    ExpectLine(t[0], 0, 0, 10, 20, kSegTemplate);
    // It starts at 10,20 although a skipped entry stood before the first line: 10 + 5 = 15 and 20
    // - 5 = 15.
    ExpectLine(t[1], 10, 20, 15, 15, kSegTemplate);
}

TEST(Templates, CircleRectanglePolygonSerpentine) {
    // Diameter 8.21 gives radius 4.105. At 180 degrees the cut starts at x = -4.105, and an outer
    // lead of 2 begins at -6.105.
    auto c = BuildCircleTemplate(8.21, 2, 180, true);
    ASSERT_EQ(c.size(), 3u);
    ExpectLine(c[0], -6.105, 0, -4.105, 0, kSegLeadIn);
    EXPECT_EQ(c[1].kind, kKindArc);
    EXPECT_EQ(c[1].segmentKind, kSegPause);
    // The full circle is one arc element, so its length is pi times the diameter.
    EXPECT_NEAR(c[1].length, 3.14159265358979 * 8.21, 1e-9);
    ExpectLine(c[2], -4.105, 0, -6.105, 0, kSegLeadOut);
    // Limits that give an empty result: a diameter of 0.1, an angle of 360 and a negative lead.
    EXPECT_TRUE(BuildCircleTemplate(0.1, 2, 0, true).empty());
    EXPECT_TRUE(BuildCircleTemplate(5, 2, 360, true).empty());
    EXPECT_TRUE(BuildCircleTemplate(5, -1, 0, true).empty());

    // Four sides make 4 elements. Leads add 2, and a start in the middle of a side adds 1 because
    // that side is split, which gives 4, 6 or 7.
    struct Rect {
        int p;
        bool outer;
        size_t count;
        double leadX, leadY;  // lead start, when there is one
    } rects[] = {{0, false, 4, 0, 0},  {0, true, 6, 0, -2},  {1, true, 7, 5, -2}, {1, false, 7, 5, 2},
                 {4, false, 7, 8, 3},  {11, true, 6, -2, 0}, {6, true, 6, 10, 8}, {7, false, 7, 5, 4}};
    for (const Rect& r : rects) {
        auto t = BuildRectTemplate(10, 6, 2, r.p, r.outer);
        ASSERT_EQ(t.size(), r.count) << r.p;
        // Skips the lead-in when there is one. The lead-out comes and goes with it, so the last
        // side sits at size - 1 - first in both cases.
        const size_t first = t.front().segmentKind == kSegLeadIn ? 1 : 0;
        EXPECT_EQ(t[t.size() - 1 - first].segmentKind, kSegPause) << r.p;
        // The outline has to close on its starting point, also where it starts in the middle of a
        // side.
        EXPECT_TRUE(PointsCoincide(t[first].start, t[t.size() - 1 - first].end)) << r.p;
        if (first) {
            EXPECT_NEAR(t[0].start.x, r.leadX, 1e-9) << r.p;
            EXPECT_NEAR(t[0].start.y, r.leadY, 1e-9) << r.p;
            EXPECT_EQ(t.back().segmentKind, kSegLeadOut);
        }
    }
    EXPECT_TRUE(BuildRectTemplate(0.1, 5, 2, 0, true).empty());

    auto hex = BuildPolygonTemplate(6, 8.21, 0, 0, 0, true);
    ASSERT_EQ(hex.size(), 6u);
    // The size is the distance across the flats, so a side is 8.21 x tan 30 degrees, about 4.74.
    EXPECT_NEAR(hex[0].length, 8.21 * std::tan(3.14159265358979 / 6), 1e-9);
    EXPECT_NEAR(hex[0].length, 4.74, 0.001);
    EXPECT_EQ(hex.back().segmentKind, kSegPause);
    auto mid = BuildPolygonTemplate(4, 10, 2, 1, 1, false);  // a square from the middle of a side, turned 90 degrees
    // Four sides, one of them split by the start in its middle, and two leads: 4 + 1 + 2 = 7.
    ASSERT_EQ(mid.size(), 7u);
    ExpectLine(mid[0], -2, 5, 0, 5, kSegLeadIn);
    EXPECT_EQ(mid[5].segmentKind, kSegPause);
    EXPECT_TRUE(BuildPolygonTemplate(6, 0.05, 0, 0, 0, true).empty());

    auto s = BuildSerpentine(5, 2, 1, false);
    // One repeat is a stroke, a step and a stroke back, so the last line lies one step of 2
    // higher.
    ASSERT_EQ(s.size(), 3u);
    ExpectLine(s[2], 5, 2, 0, 2, kSegTemplate);
    s = BuildSerpentine(5, -2, 3, true);
    // A repeat has two strokes and two steps and the final step is left off: 4 x 3 - 1 = 11.
    ASSERT_EQ(s.size(), 11u);
    // With the last argument true the strokes run along y instead of x, here downwards.
    ExpectLine(s[0], 0, 0, 0, -5, kSegTemplate);
    // A stroke of length 0 and a repeat count of 10000 both give an empty result.
    EXPECT_TRUE(BuildSerpentine(0, 2, 1, false).empty());
    EXPECT_TRUE(BuildSerpentine(5, 2, 10000, false).empty());
}

// Follows the command through a refusal, a track, a drawing and bad values. The stages share one
// canvas, so each starts from what the last one left.
TEST_F(OutputFixture, TemplateCommandAsksDeletesAndBuilds) {
    int dialogs = 0;
    TemplateValues values;
    values.tab = 1;
    view.m_outputs.templateDialog = [&](TemplateValues& v) {
        ++dialogs;
        v = values;
        return true;
    };
    // An existing track together with a cut kind other than 0 is what leads to the question.
    view.m_trackA.m_arrElements = {Line(0, 0, 1, 0)};
    device.m_nCutKind = 1;
    host.yes = false;
    view.OnCommand(kCmdTemplates);
    // A No ends the command before the dialog is shown, and the track is kept.
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "当前轨迹将被删除，并切换到垂直切割编程？");
    EXPECT_EQ(view.m_trackA.m_arrElements.size(), 1u);

    host.yes = true;
    view.OnCommand(kCmdTemplates);
    EXPECT_EQ(dialogs, 1);
    // The promised switch to vertical cutting is stored in the device, not just used for this
    // track.
    EXPECT_EQ(device.m_nCutKind, 0);
    ASSERT_EQ(view.m_trackA.m_arrElements.size(), 3u);
    EXPECT_FALSE(view.m_trackA.m_strText.empty());
    // The generated code must reach the edit box as well as the track, so both show the same text.
    EXPECT_EQ(host.boxes[CodeBoxSink::kEditCode], view.m_trackA.m_strText);

    // As a drawing: no track, the circle a full circle, the lead-out gone.
    values.generateTrack = 0;
    // A record put in by hand, so that the emptying of the undo list can be seen afterwards.
    view.m_undoStack.push_back(CEditUndoRecord{});
    view.OnCommand(kCmdTemplates);
    EXPECT_TRUE(view.m_trackA.m_arrElements.empty());
    ASSERT_EQ(view.m_drawing.m_arrElements.size(), 2u);
    const PathElement& circle = view.m_drawing.m_arrElements[1];
    EXPECT_EQ(circle.kind, kKindCircle);
    // Half of 8.21: as a full circle it starts at angle 0 on the x axis, whatever the lead
    // position was.
    EXPECT_NEAR(circle.start.x, 4.105, 1e-12);
    EXPECT_EQ(circle.start.y, 0);
    EXPECT_EQ(circle.sourceId, -2);
    EXPECT_TRUE(view.m_undoStack.empty());
    // The endpoint index has to match one built from scratch; an old index would point at elements
    // that are gone.
    EXPECT_TRUE(SameIndex(view.m_engine.m_endpointIndex, RebuiltIndex(view.m_drawing.m_arrElements)));

    // Values that fail the check build nothing.
    values.circleDia = 0;
    // Emptied first, so that anything the command built in spite of the bad value would show up.
    view.m_drawing.m_arrElements.clear();
    view.OnCommand(kCmdTemplates);
    EXPECT_TRUE(view.m_trackA.m_arrElements.empty());
    EXPECT_TRUE(view.m_drawing.m_arrElements.empty());
}

// ---- tab outputs ------------------------------------------------------------------

// Two closed contours; the first keeps a tab on its left side, with the
// pause before it.
std::vector<PathElement> TabbedTrack(uint8_t closed = 1, double pauseLength = 5) {
    // Equals 10 - pauseLength, but written like tabTop further down so that both come out as the
    // same double. A pause of 5 gives 5, and 0.15 gives 9.85.
    const double y = 5 + (5 - pauseLength);
    PathElement pause = Seg(0, 10, 0, y, kSegPause);
    pause.length = pauseLength;  // as stored, not as 10 - 9.85 comes out
    // Other tests address these elements by index: 5 is the pause, 6 the tab, 7 the lead-out, 8
    // the jump and 9 the second record. Inserting here shifts them.
    return {Attribute(closed, 1, 1),
            Seg(0, -2, 0, 0, kSegLeadIn),
            Seg(0, 0, 10, 0, kSegContour),
            Seg(10, 0, 10, 10, kSegContour),
            Seg(10, 10, 0, 10, kSegContour),
            pause,
            Seg(0, y, 0, 0, kSegContour, 4),
            Seg(0, 0, 0, -2, kSegLeadOut),
            Seg(0, -2, 20, -2, kSegJump),
            Attribute(closed, 1, 1),
            Seg(20, -2, 20, 0, kSegLeadIn),
            Seg(20, 0, 30, 0, kSegContour),
            Seg(30, 0, 20, 0, kSegContour),
            Seg(20, 0, 20, -2, kSegLeadOut)};
}

TEST(TabOutputs, JumpAtPauseLeavesTheContourAtItsTab) {
    const GeomTolerance tol;
    const auto a = TabbedTrack();
    auto out = JumpAtBridgePause(a, {}, 0, false, tol);
    ASSERT_EQ(out.status, TabOutput::Status::Ok);
    // 14 elements less the tab and the lead-out of the first contour. The second contour has no
    // tab pause and stays whole.
    ASSERT_EQ(out.a.size(), 12u);
    EXPECT_EQ(out.a[5].segmentKind, kSegContour);  // no pause any more
    // The jump keeps its target but now starts where the pause ended, at 0,5 instead of 0,-2.
    ExpectLine(out.a[6], 0, 5, 20, -2, kSegJump);
    EXPECT_NEAR(out.a[6].length, std::hypot(20, 7), 1e-12);
    EXPECT_EQ(out.a[7].kind, kKindParameters);
    EXPECT_TRUE(out.b.empty());

    // Without a tab pause the output is the track (pauses of other kinds stay).
    auto plain = a;
    // Without flag 4 the piece after the pause is an ordinary side, so the pause does not belong
    // to a tab.
    plain[6].moveFlags = 0;
    out = JumpAtBridgePause(plain, {}, 0, false, tol);
    ASSERT_EQ(out.a.size(), plain.size());
    EXPECT_EQ(out.a[5].segmentKind, kSegPause);
}

TEST(TabOutputs, TabPauseLooksOneOrFourAhead) {
    // The flagged element lies at index 4, four after the pause, with a record and two other
    // elements between them.
    std::vector<PathElement> t{Seg(0, 0, 1, 0, kSegPause), Attribute(1, 1, 1), Seg(1, 0, 2, 0, 0), Seg(2, 0, 3, 0, 0),
                               Seg(3, 0, 4, 0, 0, 4)};
    EXPECT_TRUE(IsTabPause(t, 0));
    t.pop_back();
    // Index 4 no longer exists, so looking four ahead has to stop at the size.
    EXPECT_FALSE(IsTabPause(t, 0));  // and no read past the end
    EXPECT_FALSE(IsTabPause(t, 3));
}

TEST(TabOutputs, CornerClearingIsRepeatedAtTheTabExitFromATenthOfAMillimetre) {
    const GeomTolerance tol;
    for (double len : {0.09, 0.1}) {
        auto a = TabbedTrack();
        // A short piece of kind 13 behind the lead-in. Inserting it makes 15 elements, and
        // dropping the tab and the lead-out leaves 13.
        a.insert(a.begin() + 2, Seg(0, 0, len, 0, 13));
        const auto out = JumpAtBridgePause(a, {}, 0, false, tol);
        const bool repeated = out.a.size() == 14;
        // 14 elements mean the piece was added once more at the exit. 0.1 is long enough, 0.09 is
        // not.
        EXPECT_EQ(repeated, len >= 0.1) << len;
        if (repeated) {
            // The copy is moved to the exit point 0,5 and keeps its direction; the jump then
            // starts at its end.
            ExpectLine(out.a[7], 0, 5, len, 5, 13);
            ExpectLine(out.a[8], len, 5, 20, -2, kSegJump);
        }
    }
}

TEST(TabOutputs, OpenContours) {
    const GeomTolerance tol;
    auto a = TabbedTrack(0);
    // A tab pause without a retract line longer than 1 mm: refused.
    a[7] = Seg(0, 0, 0, -1, kSegLeadOut);
    // The retract line here is exactly 1 long, which is not longer than 1, so both outputs refuse
    // the track.
    EXPECT_EQ(JumpAtBridgePause(a, {}, 0, false, tol).status, TabOutput::Status::NoRetractLine);
    EXPECT_EQ(CutBridgeRemainder(a, {}, 0, false, tol).status, TabOutput::Status::NoRetractLine);
    // No pause at all: said once, the contour is cut whole.
    a = TabbedTrack(0);
    for (auto& e : a)
        if (e.segmentKind == kSegPause) e.segmentKind = kSegContour;
    const auto out = JumpAtBridgePause(a, {}, 0, false, tol);
    EXPECT_EQ(out.status, TabOutput::Status::Ok);
    // A note for the caller and not a failure: the status stays Ok and the elements are all there.
    // One flag stands for both open contours.
    EXPECT_TRUE(out.openWithoutTab);
    EXPECT_EQ(out.a.size(), a.size());
}

// Cuts only what the first run left standing, with a short overlap taken from the end of the pause
// element where that is long enough.
TEST(TabOutputs, RemainderCutsTheTabFromFifteenHundredthsBeforeIt) {
    const GeomTolerance tol;
    for (double pause : {5.0, 0.15}) {
        const auto a = TabbedTrack(0x81, pause);
        const auto out = CutBridgeRemainder(a, {}, 0, false, tol);
        ASSERT_EQ(out.status, TabOutput::Status::Ok);
        const double tabTop = 5 + (5 - pause);
        // record, lead-in, [overlap], tab, lead-out; the untabbed contour gives nothing
        ASSERT_EQ(out.a.size(), pause > 0.15 ? 5u : 4u) << pause;
        EXPECT_EQ(out.a[0].kind, kKindParameters);
        if (pause > 0.15) {
            // For a pause of 5 the lead ends at 5 + 0.15 = 5.15, and the overlap brings the cut
            // down to the tab at 5.
            ExpectLine(out.a[1], 0, -2, 0, tabTop + 0.15, kSegLeadIn);
            ExpectLine(out.a[2], 0, tabTop + 0.15, 0, tabTop, kSegContour);
        } else {
            ExpectLine(out.a[1], 0, -2, 0, 10, kSegLeadIn);  // the pause element's start
        }
        // The tab keeps its flag and stands just before the lead-out in both cases.
        EXPECT_EQ(out.a[out.a.size() - 2].moveFlags, 4);
        EXPECT_EQ(out.a.back().segmentKind, kSegLeadOut);
    }
}

TEST(TabOutputs, RemainderOfAMultiPassTabRunsItsPasses) {
    const GeomTolerance tol;
    // A parameter element without the attribute tag, so it can be told from the attribute records
    // in the same track.
    PathElement params = ZeroElement();
    params.kind = kKindParameters;
    // The pass count goes into the first record only; the second one, in front of the pause, says
    // 2 both times.
    auto track = [&](uint8_t passByte) {
        return std::vector<PathElement>{Attribute(1, passByte, 1),
                                        Seg(0, -2, 0, 0, kSegLeadIn),
                                        Seg(0, 0, 10, 0, kSegContour),
                                        Attribute(1, 2, 1),
                                        Seg(10, 0, 10, 5, kSegPause),
                                        Seg(10, 5, 10, 6, kSegContour, 4),
                                        Seg(10, 6, 12, 6, kSegLeaveEdge),
                                        params,
                                        Seg(10, 6, 10, 5, kSegContour, 4),
                                        Seg(10, 5, 0, -2, kSegLeadOut)};
    };
    // Two passes: the record before the tab, the lead to the tab, pass 0,
    // the record and tab-piece line between the passes, pass 1.
    auto out = CutBridgeRemainder(track(2), {}, 0, false, tol);
    // The first record and the sides already cut are dropped; what is left is a lead, two passes
    // over the tab and what joins them.
    ASSERT_EQ(out.a.size(), 6u);
    EXPECT_EQ(out.a[0].kind, kKindParameters);
    // One straight lead from the original start to the end of the pause replaces the path along
    // the contour.
    ExpectLine(out.a[1], 0, -2, 10, 5, kSegLeadIn);
    ExpectLine(out.a[2], 10, 5, 10, 6, kSegContour);
    EXPECT_EQ(out.a[3].kind, kKindParameters);
    EXPECT_FALSE(FindTrackAttribute(out.a[3]).has_value());  // the record next to the tab-piece line
    ExpectLine(out.a[4], 10, 6, 12, 6, kSegLeaveEdge);
    // The second pass runs back from 10,6 to 10,5, so the two passes go in opposite directions.
    ExpectLine(out.a[5], 10, 6, 10, 5, kSegContour);
    // One pass over the tab: the lead to its far end, the piece run backwards.
    out = CutBridgeRemainder(track(1), {}, 0, false, tol);
    ASSERT_EQ(out.a.size(), 2u);
    // As the piece is run backwards, the lead has to end at its far end, 10,6.
    ExpectLine(out.a[0], 0, -2, 10, 6, kSegLeadIn);
    ExpectLine(out.a[1], 10, 6, 10, 5, kSegContour);
}

// Writes a file through the command and decodes it again, then tries a refusal, a cancel and a
// failing write. The bytes of the first file are the measure for the later steps.
TEST_F(OutputFixture, TabOutputFileReadsBackAndAFailedWriteKeepsTheOldFile) {
    view.m_trackA.m_arrElements = TabbedTrack();
    view.m_trackA.m_fThickness = 30;
    host.answer = folder / "first";  // typed without an extension
    view.OnCommand(32915);
    // The offered name is built from the caption the host gives, with an ending for this output.
    EXPECT_EQ(host.offeredName, "part-1.QTK");
    const fs::path file = folder / "first.QTK";
    ASSERT_TRUE(fs::exists(file));
    // The program name follows the name that was saved, without its extension.
    EXPECT_EQ(view.m_programName, "first");
    const std::string bytes = Read(file);
    TrackFileContent content;
    ASSERT_EQ(DecodeTrackFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, content),
              TrackFileStatus::Ok);
    EXPECT_EQ(content.version, 108u);
    // Computed directly from the same track, so the file is compared with the function's own
    // result and not with a copy of numbers.
    const auto expected = JumpAtBridgePause(view.m_trackA.m_arrElements, {}, 0, false, GeomTolerance{});
    ASSERT_EQ(content.trackA.size(), expected.a.size());
    for (size_t i = 0; i < expected.a.size(); ++i) {
        // No drawing goes with the file: references to it are not kept.
        PathElement got = StoredTrackFields(content.trackA[i]), want = StoredTrackFields(expected.a[i]);
        // Set equal on both sides because the comparison below covers the whole element.
        got.sourceId = want.sourceId = 0;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof(PathElement)), 0) << i;
    }
    EXPECT_FLOAT_EQ(content.header.m_fThickness, 30);
    EXPECT_EQ(content.header.m_nHeaderFlag1, 1);
    // 14 elements while the file has 12: the output was made from a copy.
    EXPECT_EQ(view.m_trackA.m_arrElements.size(), 14u);  // the current track is not touched

    // An existing file is replaced only after a Yes; Cancel writes nothing.
    host.yes = false;
    // The extension is replaced by QTK, so this name means the existing file and brings up the
    // question, which is answered with No.
    host.answer = folder / "first.txt";
    view.OnCommand(32916);
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(Read(file), bytes);
    host.answer.clear();
    const int dialogs = host.saveDialogs;
    view.OnCommand(32915);
    // The dialog was shown and cancelled, so the command got that far and stopped there.
    EXPECT_EQ(host.saveDialogs, dialogs + 1);
    // One entry in the folder: neither the refusal nor the cancel left a second or temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A write that cannot happen says so and leaves the old file.
    host.yes = true;
    // A regular file in the place of a folder makes every write below it fail.
    fs::path blocked = folder / "blocked";
    std::ofstream(blocked) << "x";
    host.answer = blocked / "x.QTK";
    view.OnCommand(32915);
    ASSERT_FALSE(host.shown.empty());
    // The start is compared and not the whole message, as more text follows the line break.
    EXPECT_TRUE(host.shown.back().starts_with("错误提示|轨迹文件保存失败\n")) << host.shown.back();
    EXPECT_EQ(Read(file), bytes);
}

TEST_F(OutputFixture, TabOutputMessagesAndShortTracks) {
    auto open = TabbedTrack(0);
    // A retract line of 0.5 is too short for an open contour with a tab pause, so the export is
    // refused.
    open[7] = Seg(0, 0, 0, -0.5, kSegLeadOut);
    view.m_trackA.m_arrElements = open;
    host.answer = folder / "x.QTK";
    view.OnCommand(32915);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].rfind("出错|不封闭图形", 0), 0u);
    // The refusal comes before the file dialog, so no name is asked for a file that cannot be
    // made.
    EXPECT_EQ(host.saveDialogs, 0);

    for (auto& e : open)
        if (e.segmentKind == kSegPause) e.segmentKind = kSegContour;
    view.m_trackA.m_arrElements = open;
    view.OnCommand(32915);
    ASSERT_EQ(host.shown.size(), 2u);  // once, however many contours
    EXPECT_EQ(host.shown[1], "提示|不封闭图自动穿丝没有留台的轨迹将一次全部加工完成，注意是否会有掉废料风险。");
    // This message is only a warning: the command goes on to the file dialog.
    EXPECT_EQ(host.saveDialogs, 1);

    // With just a record and a lead-in left, the command stops before the dialog.
    view.m_trackA.m_arrElements.resize(2);
    view.OnCommand(32915);
    EXPECT_EQ(host.saveDialogs, 1);
}

// ---- uncut width -----------------------------------------------------------------

TEST(UncutWidth, JointMovesAlongLinesAndArcs) {
    const GeomTolerance tol;
    {  // d = 0.4 is not below the pause element's 0.4: nothing changes
        std::vector<PathElement> t{Seg(0, 0, 0.4, 0, kSegPause), Seg(0.4, 0, 0.5, 0, 0, 4)};
        // The piece is 0.1 long and should become 0.5, so the joint would have to go back 0.4, the
        // whole pause element. The move must be strictly shorter.
        EXPECT_FALSE(SetPairWidth(t, 0, 0.5f, tol));
        EXPECT_EQ(t[0].end.x, 0.4);
    }
    {  // 0.2 to 0.03: the joint moves 0.17 forward
        std::vector<PathElement> t{Seg(0, 0, 5, 0, kSegPause), Seg(5, 0, 5.2, 0, 0, 4)};
        EXPECT_TRUE(SetPairWidth(t, 0, 0.03f, tol));
        EXPECT_NEAR(t[0].length, 5.17, 1e-6);
        EXPECT_NEAR(t[1].length, 0.03, 1e-6);
        // Compared exactly: both elements must get the same point, or a gap would open between
        // them.
        EXPECT_EQ(t[0].end.x, t[1].start.x);
    }
    {  // a corner between them: silent, unchanged
        std::vector<PathElement> t{Seg(0, 0, 5, 0, kSegPause), Seg(5, 0, 5, 0.2, 0, 4)};
        EXPECT_FALSE(SetPairWidth(t, 0, 0.1f, tol));
    }
    {  // an arc piece that continues its pause arc keeps centre and radius
        // 0.2 / 10 is the angle in radians for an arc length of 0.2 at radius 10, turned into
        // degrees, about 1.15.
        PathElement pauseArc = Arc(0, 0, 10, 0, 30), piece = Arc(0, 0, 10, 30, 0.2 / 10 * 180 / kPi);
        pauseArc.segmentKind = kSegPause;
        piece.moveFlags = 4;
        std::vector<PathElement> t{pauseArc, piece};
        EXPECT_TRUE(SetPairWidth(t, 0, 0.5f, tol));
        // Growing from 0.2 to 0.5 moves the joint back 0.3 along the arc, while the outer ends
        // stay where they are.
        EXPECT_NEAR(t[1].length, 0.5, 1e-6);
        EXPECT_NEAR(t[1].radius, 10, 1e-9);
        EXPECT_EQ(t[1].centre.x, 0);
        EXPECT_GT(t[1].sweep, 0);
        EXPECT_NEAR(t[0].startAngle, 0, 1e-12);
    }
}

TEST_F(OutputFixture, ThreadingWidthCommand) {
    float typed = 0.02f;
    bool ok = true;
    view.m_services.valueDialog = [&](float& v, int mode, const std::string& caption) {
        EXPECT_EQ(mode, 8);
        EXPECT_EQ(Cp936ToUtf8(caption), "自动穿丝不切断宽度");
        v = typed;
        return ok;
    };
    // A pause of 5, a tab of 0.2 and one more line, so the tab has a neighbour on both sides.
    const std::vector<PathElement> face{Seg(0, 0, 5, 0, kSegPause), Seg(5, 0, 5.2, 0, 0, 4), Seg(5.2, 0, 6, 0, 0)};
    view.m_trackA.m_arrElements = face;
    // Just outside the allowed range at either end; each value gets the message and changes
    // nothing.
    for (float w : {0.02f, 0.51f}) {
        typed = w;
        view.OnCommand(32920);
    }
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0], "提示|自动穿丝不切断宽度值必须在0.03-0.5mm之间");
    EXPECT_EQ(view.m_trackA.m_arrElements[1].start.x, 5);
    // The value 0.1 would be allowed, so it is the cancel alone that keeps the track unchanged.
    ok = false;
    typed = 0.1f;
    view.OnCommand(32920);
    EXPECT_EQ(view.m_trackA.m_arrElements[1].start.x, 5);

    // A special-shape job keeps the same width on both faces.
    ok = true;
    device.m_nCutKind = 2;
    view.m_trackB.m_arrElements = face;
    // Doubling makes the second face's tab 0.4 long. To reach 0.5 its joint has to go back 0.1 and
    // that of the first face 0.3, so each face needs its own move.
    for (auto& e : view.m_trackB.m_arrElements) {
        e.start.x *= 2;
        e.end.x *= 2;
        // The length is a stored field and does not follow the end points by itself.
        UpdateElementLength(e);
    }
    typed = 0.5f;
    view.OnCommand(32920);
    EXPECT_NEAR(view.m_trackA.m_arrElements[1].length, 0.5, 1e-6);
    EXPECT_NEAR(view.m_trackB.m_arrElements[1].length, 0.5, 1e-6);
    // The code text was empty until now, so its presence shows that it was made again after the
    // change.
    EXPECT_FALSE(view.m_trackA.m_strText.empty());

    // No pairs: nothing regenerated.
    view.m_trackA.m_arrElements = {Seg(0, 0, 5, 0, 0)};
    // Emptied so that a regeneration would be visible. The typed width is still 0.5, so only the
    // lack of a pause and tab pair stops the command.
    view.m_trackA.m_strText.clear();
    view.OnCommand(32920);
    EXPECT_TRUE(view.m_trackA.m_strText.empty());
}

}  // namespace
}  // namespace sparvik
