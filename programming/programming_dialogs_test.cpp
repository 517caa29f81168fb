// The models behind the programming dialogs: offset text, corner clearing,
// the step list and its library edits, the process settings' fetch, spins,
// save and cancel, and the small dialogs' values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "config/process_library_file.h"
#include "config/process_thickness.h"
#include "platform/codepage.h"
#include "programming/dialog_numbers.h"
#include "config/process_library_edit.h"
#include "programming/process_param_model.h"
#include "programming/template_model.h"
#include "programming/tests/process_fixture.h"
#include "programming/track_edit_models.h"
#include "programming/track_param_model.h"

namespace sparvik {
namespace {

using testing::ProcessFixture;

// A file that cannot be opened reads as an empty vector, not as an error. Binary mode keeps the
// bytes exact for the comparisons with SerializeProcessLibrary.
std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

StepEdit EditOf(const StepEditTexts& t) {
    // bad is passed in unset, so ReadStepEdit has to write it on success too. The check below is
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    StepField bad;
    StepEdit e = ReadStepEdit(t, bad);
    EXPECT_EQ(bad, StepField::None);
    return e;
}

TEST(OffsetText, LabelsFollowAdjustmentAndCancelledOffset) {
    struct Row {
        const char* name;
        float adjust;
        bool noOffset;
        const char8_t* formula;
        const char* value;  // nullptr: label 1204 hidden
    } rows[] = {
        {"no adjustment", 0.0f, false, u8"丝半径 + 调整尺寸 + 火花位 + 余量", "= 0.115"},
        {"adjusted", 0.025f, false, u8"鉬丝割外形 = 0.140，鉬丝割内孔 = 0.090", nullptr},
        {"offset cancelled", 0.025f, true, u8"丝半径 + 调整尺寸 + 火花位 + 余量", "= 0.0"},
    };
    for (const Row& r : rows) {
        // Allowance and spark gap count in thousandths: 0.18 / 2 + 0.010 + 0.015 = 0.115. An
        // adjustment of 0.025 is added for the outside (0.140) and subtracted for the inside
        // (0.090), so there is no single value to show. A cancelled offset wins over the
        // adjustment.
        const OffsetText t = MakeOffsetText(10, 15, 0.18f, r.adjust, r.noOffset);
        EXPECT_EQ(t.formula, Cp936(r.formula)) << r.name;
        EXPECT_EQ(t.value.has_value(), r.value != nullptr) << r.name;
        if (r.value) {
            EXPECT_EQ(*t.value, r.value) << r.name;
        }
    }
}

TEST(CornerClearing, DepthIsClampedAndZeroBecomesOne) {
    struct Row { int combo, depth, stored; } rows[] = {
        {2, 0, 1}, {2, 800, 500}, {2, -900, -500}, {2, -30, -30}, {0, 77, 0}, {1, 77, 1},
    };
    // Combo 2 takes the typed depth, limited to -500..500. A depth of 0 becomes 1, since a stored
    // 0 is what combo 0 gives. Combos 0 and 1 store their own number and ignore the depth, here
    // 77.
    for (const Row& r : rows) EXPECT_EQ(CornerClearValue(r.combo, r.depth), r.stored) << r.combo << " " << r.depth;
}

TEST(ProcessSteps, GradeIsTheLastBoundNotAboveTheThickness) {
    ProcessFixture f;
    struct Row { double thickness; int grade; } rows[] = {{40, 3}, {39.9, 2}, {5, 0}, {1000, 9}, {250, 9}};
    // The bound itself belongs to the grade: 40 mm gives grade 3 and 39.9 mm still grade 2.
    // Nothing limits the last grade from above, so 250 and 1000 both end in 9.
    for (const Row& r : rows) EXPECT_EQ(LookupGrade(*f.system, 0, 0, 3, r.thickness), r.grade) << r.thickness;
    // Below the first bound: grade 0, not an index before the table.
    for (int g = 0; g < kProcessGrades; ++g)
        f.system->steps[static_cast<size_t>(ProcessStepIndex(1, 0, 2, g, 0))].thicknessBound =
            static_cast<uint8_t>(2 + g);
    // The bounds set above are 2 to 11, that is 10 to 55 mm, so 5 mm lies below all of them.
    // LookupGrade takes the cut count 3, while ProcessStepIndex takes the count less one, 2.
    EXPECT_EQ(LookupGrade(*f.system, 1, 0, 3, 5.0), 0);
    // A selection outside the table never indexes it.
    EXPECT_EQ(LookupGrade(*f.system, 10, 0, 3, 40), 0);
    // Strategy 5 is one past kStepStrategyZ2. The result 0 is also a real grade, so a caller
    // cannot tell a refused selection from the thinnest grade.
    EXPECT_EQ(LookupGrade(*f.system, 0, 5, 3, 40), 0);
    EXPECT_EQ(LookupGrade(*f.system, 0, 0, 8, 40), 0);
}

TEST(ProcessSteps, CutKindsAndWidthColumn) {
    // Step 0 of a single cut is first and last at once; first takes precedence.
    EXPECT_EQ(StepCutKind(0, 1), kCutFirst);
    EXPECT_EQ(StepCutKind(1, 2), kCutMiddle);  // two cuts: no last-cut calculation
    EXPECT_EQ(StepCutKind(2, 3), kCutLast);
    EXPECT_EQ(StepCutKind(0, 4), kCutFirst);
    EXPECT_EQ(StepCutKind(1, 4), kCutMiddle);
    EXPECT_EQ(StepCutKind(2, 4), kCutMiddle);
    EXPECT_EQ(StepCutKind(3, 4), kCutLast);
    struct Row { uint8_t width, custom; const char* text; } rows[] = {
        {1, 12, "0.5"}, {1, 5, "1.5"}, {1, 15, "0.8"}, {1, 9, "1.9"}, {1, 16, "1"}, {4, 12, "4"}, {1, 0, "1"},
    };
    // The shown width differs from the code only for width code 1 together with certain custom
    // codes: 12 shows 0.5, 5 shows 1.5. Custom code 16 or 0, or a width code of 4, leaves the
    // plain width code.
    for (const Row& r : rows) EXPECT_EQ(CustomWidthText(r.width, r.custom), r.text) << int(r.custom);
    // A width code of 0 counts as 0.5, which avoids the division by zero: 100 / 0.5 = 200.
    EXPECT_FLOAT_EQ(IntervalRatioOf(100, 0), 200.0f);
}

TEST(ProcessSteps, ListRowsComeFromTheActiveTable) {
    ProcessFixture f;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    // The rows read below belong to a three-cut selection, so the test stops here if the fixture's
    // device gives another count.
    ASSERT_EQ(m.CutCount(), 3);
    EXPECT_EQ(m.Grade(), 3);
    // The code starts with the cut count and ends with the grade; the four-cut test further down
    // gets 4-0-3 for the same thickness.
    EXPECT_EQ(m.ProcessCode(), "3-0-3");
    EXPECT_EQ(m.ThicknessRange(), Cp936(u8"40—60"));
    const auto row = m.Row(0);
    EXPECT_EQ(row[0], "1");
    EXPECT_EQ(row[1], "10");
    EXPECT_EQ(row[2], "15");
    // Column 9 is the tracking value worked out for the 40 mm thickness, not the raw byte of the
    // table.
    EXPECT_EQ(row[9], FormatInt(ProcessLibGetStepValue(*f.system, 0, 0, 2, 3, 0, 40.0f, 0)));
    // The device's steps get the thickness values at load.
    EXPECT_EQ(f.device.m_cutSteps[0].tracking, m.Step(0).tracking);
    // A custom step shows its own width, ratio and power.
    f.system->steps[static_cast<size_t>(ProcessStepIndex(0, 0, 2, 3, 1))].customCode = 12;
    f.system->steps[static_cast<size_t>(ProcessStepIndex(0, 0, 2, 3, 1))].pulseWidth = 1;
    // The model works on copies of the steps, so a change made directly in the table shows only
    // after a reload.
    m.Reload();
    const auto custom = m.Row(1);
    EXPECT_EQ(custom[5], "0.5");
    // The ratio divides by the width code 1, not by the 0.5 shown in column 5, which would double
    // it to 240.
    EXPECT_EQ(custom[6], "120.00");
    EXPECT_EQ(custom[7], "5");
    EXPECT_EQ(custom[11], "12");
}

TEST(ProcessSteps, ThicknessTypingReloadsOnlyBeyondOneMillimetre) {
    ProcessFixture f;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    EXPECT_FALSE(m.ThicknessTyped(40.5f));
    EXPECT_FLOAT_EQ(m.Thickness(), 40.0f);
    // The refused 40.5 was not kept, so the distance is measured from 40: 42 - 40 = 2 mm, which is
    // more than 1.
    EXPECT_TRUE(m.ThicknessTyped(42.0f));
    // This moves by almost 42 mm but is refused for lying below 0.1, as an edit may pass through
    // such values while a number is being typed.
    EXPECT_FALSE(m.ThicknessTyped(0.05f));
    EXPECT_TRUE(m.ThicknessTyped(5.0f));
    EXPECT_EQ(m.Grade(), 0);
}

TEST(ProcessSteps, ModifyRoundsTheCurrentAndWarnsOncePerRun) {
    ProcessFixture f;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    StepEditTexts t = m.Fields(0);
    t.current = "2.94";
    t.negPressure = "7";
    t.tracking = "77";
    // True needs both a changed tracking value and the flag still set. The flag belongs to the
    // configuration and is held by reference, so clearing it lasts beyond this model.
    EXPECT_TRUE(m.ModifyStep(EditOf(t)));
    EXPECT_EQ(f.showHint, 0);
    const int i = ProcessStepIndex(0, 0, 2, 3, 0);
    EXPECT_EQ(f.system->steps[static_cast<size_t>(i)].negPressure, 3);
    // 2.94 A is 29 before the calculation; the stored current is what it returns.
    CutParamEntry expect;
    CutCalculationContext ctx;
    // The calculation depends on the current factor, so the expected entry has to be computed with
    // the device's own.
    ctx.currentFactor = f.device.m_fCurrentFactor;
    const uint8_t c = ProcessLibMakeCutParameters(29, expect, 40.0, 0.18f, 0, kCutFirst, ctx);
    EXPECT_EQ(m.Step(0).current, c);
    // The derived values reach the device at the modify itself, without SaveLibrary or StoreAtOk.
    EXPECT_EQ(f.device.m_cutParams[0], expect);
    // The typed 77 is meant for the dialog's thickness, so reading the table back at 40 mm has to
    // give 77 again.
    EXPECT_EQ(ProcessLibGetStepValue(*f.system, 0, 0, 2, 3, 0, 40.0f, 0), 77);
    // Second change of the tracking value in this run: no message.
    t = m.Fields(0);
    t.tracking = "80";
    // The value did change, from 77 to 80, but the cleared flag keeps the message away.
    EXPECT_FALSE(m.ModifyStep(EditOf(t)));
    // 0.1 A (1) is below 2: no calculation, the current is stored as typed.
    t = m.Fields(1);
    t.current = "0.1";
    const CutParamEntry before = m.Derived(1);
    // ModifyStep writes to the selected step, while Fields(1) just reads step 1 without selecting
    // it. Without this line the texts of step 1 would go into step 0.
    m.Select(1);
    m.ModifyStep(EditOf(t));
    EXPECT_EQ(m.Step(1).current, 1);
    EXPECT_EQ(m.Derived(1), before);
}

TEST(ProcessSteps, FieldThatIsNotANumberIsNamed) {
    // The texts follow the member order of StepEditTexts, so the third is the current. Its decimal
    // comma makes it no number.
    StepEditTexts t{"10", "15", "3,5", "5", "8", "100", "60", "0", "20", "6.00", "1"};
    StepField bad;
    ReadStepEdit(t, bad);
    EXPECT_EQ(bad, StepField::Current);
    t.current = "3.5";
    // An empty edit is refused as well, not read as 0.
    t.customCode = "";
    ReadStepEdit(t, bad);
    EXPECT_EQ(bad, StepField::CustomCode);
}

TEST(ProcessSteps, ParameterSegmentLeavesTheLibrary) {
    ProcessFixture f;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    // auto makes a full copy of the table here; a reference would compare the table with itself
    // below.
    const auto table = *f.system;
    StepEditTexts t = m.Fields(0);
    t.customCode = "5";
    t.pulseWidth = "4";
    t.intervalRatio = "6";
    t.power = "3";
    t.tracking = "90";
    t.negPressure = "9";
    const ParamSegmentValues v = m.ParamSegment(EditOf(t));
    EXPECT_EQ(v.customCode, 5);
    EXPECT_EQ(v.pulseWidth, 4);
    // The interval is ratio times width code, 6 x 4 = 24.
    EXPECT_EQ(v.pulseInterval, 24);
    EXPECT_FLOAT_EQ(v.intervalRatio, 6.0f);
    EXPECT_EQ(v.powerAmp, 3);
    EXPECT_EQ(v.tracking, 90);
    // 9 is limited to 3. It is a limit and not a mask of the low two bits, which would give 1.
    EXPECT_EQ(v.negPressure, 3);
    EXPECT_TRUE(std::equal(table.steps.begin(), table.steps.end(), f.system->steps.begin()));
    EXPECT_EQ(m.Step(0).customCode, 0);
    // A segment does not use up the once-per-run tracking warning, even though the typed tracking
    // of 90 is new.
    EXPECT_EQ(f.showHint, 1);
}

// The typed ratio is kept as a float and multiplied as one: 4.1 x 10 is an
// interval of 41, not the 40 of the float widened to double first.
TEST(ProcessSteps, IntervalOfTheTypedRatio) {
    ProcessFixture f;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    StepEditTexts t = m.Fields(0);
    t.customCode = "5";
    const struct {
        const char* ratio;
        const char* width;
        int interval;
    } cases[] = {{"4.1", "10", 41}, {"6.1", "20", 122}, {"3.3", "30", 99}, {"6", "4", 24}};
    // As floats 4.1, 6.1 and 3.3 lie just below their decimal values, so a product widened to
    // double and cut to an integer would give 40, 121 and 98. 6 x 4 is exact in either type and
    // serves as the control.
    for (const auto& c : cases) {
        t.intervalRatio = c.ratio;
        t.pulseWidth = c.width;
        EXPECT_EQ(m.ParamSegment(EditOf(t)).pulseInterval, c.interval) << c.ratio << " x " << c.width;
    }
}

TEST(ProcessSteps, SaveWritesTheActiveTableOrSaysItFailed) {
    ProcessFixture f;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    StepEditTexts t = m.Fields(0);
    t.allowance = "-5";
    m.ModifyStep(EditOf(t));
    ASSERT_TRUE(m.SaveLibrary());
    EXPECT_EQ(FileBytes(f.ArtLib()), SerializeProcessLibrary(*f.system));
    EXPECT_EQ(f.device.m_cutSteps[0].allowance, -5);

    // A device's own file is written, not art.lib.
    const auto own = f.dir / "own.lib";
    // The file has to exist as a valid library before it can be chosen. It starts as a copy of the
    // system table.
    ASSERT_TRUE(WriteProcessLibraryFile(own, *f.system));
    m.ChooseLibrary(PathToCp936(own));
    ASSERT_TRUE(f.device.m_bOwnProcessLib);
    // Taken after the first save, so any later write to art.lib with the edits of own.lib would
    // show as a difference.
    const auto art = FileBytes(f.ArtLib());
    t = m.Fields(1);
    m.Select(1);
    t.allowance = "3";
    m.ModifyStep(EditOf(t));
    ASSERT_TRUE(m.SaveLibrary());
    EXPECT_EQ(FileBytes(own), SerializeProcessLibrary(*f.device.m_pProcessLib));
    EXPECT_EQ(FileBytes(f.ArtLib()), art);

    // A folder that cannot be written: the save says so and the file stays.
    const auto before = FileBytes(own);
    t = m.Fields(1);
    t.allowance = "4";
    // The edit is in memory now, so the table differs from the file and a write that got through
    // would change the bytes compared below.
    m.ModifyStep(EditOf(t));
    // Root is not bound by permission bits, so the read-only folder would not make the save fail.
    if (geteuid() != 0) {
        // This stops creating and replacing entries in the folder but not writing into the
        // existing file. The expected failure therefore rests on the save going through a new
        // entry in the folder.
        std::filesystem::permissions(f.dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(m.SaveLibrary());
        EXPECT_EQ(FileBytes(own), before);
    }
    // Root writes any folder; a directory in the file's place fails alike.
    std::filesystem::permissions(f.dir, std::filesystem::perms::owner_all);
    std::filesystem::remove(f.ArtLib());
    // The child x keeps the directory from being empty, so it can neither be removed by a plain
    // delete nor replaced by a renamed file.
    std::filesystem::create_directories(f.ArtLib() / "x");
    m.ChooseLibrary(PathToCp936(f.ArtLib()));
    EXPECT_FALSE(m.SaveLibrary());
    EXPECT_TRUE(std::filesystem::is_directory(f.ArtLib() / "x"));
}

TEST(ProcessSteps, ChoosingTheProgramsArtLibInAnyCaseReturnsToTheSystemTable) {
    ProcessFixture f;
    const auto own = f.dir / "own.lib";
    ASSERT_TRUE(WriteProcessLibraryFile(own, *f.system));
    f.device.m_strProcessLibPath = PathToCp936(own);
    // Path and flag are set before LoadAtInit, which loads the device's own library from them.
    f.device.m_bOwnProcessLib = 1;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    // The two tables must be distinct objects here, or the return to the system table below would
    // prove nothing.
    ASSERT_NE(f.device.m_pProcessLib, f.system.get());

    // The path is recognised by its name without regard to case. On a case-sensitive file system
    // no file of this spelling exists, so opening it could not be the test.
    m.ChooseLibrary(PathToCp936(f.dir / "ART.LIB"));
    EXPECT_EQ(f.device.m_pProcessLib, f.system.get());
    EXPECT_EQ(f.device.m_bOwnProcessLib, 0);
    EXPECT_EQ(f.device.m_bProcessLibLoaded, 0);
    EXPECT_TRUE(f.device.m_strProcessLibPath.empty());

    // A file that is not a library leaves the device on the system table.
    std::ofstream(f.dir / "broken.lib") << "not a library";
    m.ChooseLibrary(PathToCp936(f.dir / "broken.lib"));
    EXPECT_EQ(f.device.m_pProcessLib, f.system.get());
    EXPECT_EQ(f.device.m_bOwnProcessLib, 0);
    EXPECT_TRUE(f.device.m_strProcessLibPath.empty());
}

TEST(ProcessSteps, MaterialNameIsCutOnACharacterBoundary) {
    ProcessFixture f;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    EXPECT_FALSE(m.RenameMaterial(""));
    // 19 ASCII bytes and a double-byte character: byte 20 would split it.
    ASSERT_TRUE(m.RenameMaterial(std::string(19, 'a') + Cp936(u8"钢")));
    // The name is 19 + 2 = 21 bytes long. A cut at 20 would keep half of the last character, so
    // the whole character goes and 19 bytes remain.
    EXPECT_EQ(m.MaterialNames()[0], std::string(19, 'a'));
}

TEST(ProcessSteps, StoringAtOkFillsOneCutAndStraightSteps) {
    ProcessFixture f;
    // Both table steps are changed before LoadAtInit, so the model sees them from the start. The
    // Z1 step sits at grade 3, that of 40 mm, and the Z2 step at grade 0, that of the fixed 5 mm.
    auto& z1 = f.system->steps[static_cast<size_t>(ProcessStepIndex(0, kStepStrategyZ1, 2, 3, 0))];
    z1.allowance = 33;
    auto& z2 = f.system->steps[static_cast<size_t>(ProcessStepIndex(0, kStepStrategyZ2, 2, 0, 2))];
    z2.customCode = 4;
    z2.pulseWidth = 8;
    z2.pulseInterval = 40;
    ProcessStepModel m(f.device, *f.libs, f.showHint);
    m.LoadAtInit(40.0f, 0.18f);
    StraightSteps straight;
    // Cut mode 1 is the taper mode; it is what makes StoreAtOk fill the straight steps.
    m.StoreAtOk(1, straight);
    EXPECT_EQ(f.device.m_nThicknessGrade, 3);
    EXPECT_EQ(f.device.m_cutSteps[kSpecialPassStep].allowance, 33);
    EXPECT_EQ(f.device.m_cutSteps[kSpecialPassStep].tracking,
              ProcessLibGetStepValue(*f.system, 0, kStepStrategyZ1, 2, 3, 0, 40.0f, 0));
    EXPECT_EQ(straight.steps[2].tracking, ProcessLibGetStepValue(*f.system, 0, kStepStrategyZ2, 2, 0, 2, 5.0f, 0));
    // Interval over width code: 40 / 8 = 5.
    EXPECT_FLOAT_EQ(straight.derived[2].intervalRatio, 5.0f);
    EXPECT_EQ(straight.derived[2].pulseWidth, 8);
}

// Opens the track parameter model on the fixture's device. Opening is a separate step so that a
// test can set the device and ctx first, because Load takes its starting values from them. The
// model is destroyed before the device and libraries of the base it works on, and a second Open
// replaces it.
struct TrackParamFixture : ProcessFixture {
    TrackParamContext ctx;
    std::unique_ptr<TrackParamModel> model;
    TrackParamModel& Open() {
        model = std::make_unique<TrackParamModel>(device, *libs, showHint, ctx);
        model->Load();
        return *model;
    }
};

TEST(TrackParams, LocalTrimFollowsOddCutCounts) {
    struct Row { int n; int check; int trim; bool enabled; } rows[] = {
        {4, 1, 0, false}, {3, 1, 1, true}, {3, 0, 0, true}, {1, 1, 0, false}, {7, 1, 1, true},
    };
    // Local trim needs an odd cut count above 1. With 4 cuts or 1 the remembered check is dropped
    // at Accept, so the result is 0 although the context held 1. Each row gets a fresh fixture,
    // since Accept writes to the device.
    for (const Row& r : rows) {
        TrackParamFixture f;
        f.device.m_nCutCount = static_cast<uint8_t>(r.n);
        f.ctx.localTrim = r.check;
        TrackParamModel& m = f.Open();
        EXPECT_EQ(m.Enabled(1219), r.enabled) << r.n;
        EXPECT_EQ(m.Accept().trimSegMode, r.trim) << r.n;
    }
}

TEST(TrackParams, CutModeIsRefusedWithACommittedTrack) {
    TrackParamFixture f;
    f.device.m_nCutKind = 2;
    f.ctx.historyA = true;
    TrackParamModel& m = f.Open();
    m.SetCutMode(0);
    EXPECT_EQ(m.Values().cutMode, 2);
    EXPECT_EQ(m.Accept().cutMode, 2);
    EXPECT_FALSE(m.Enabled(1203));
    EXPECT_FALSE(m.Enabled(1047));
    // The refusal depends on the wanted mode: with the same committed track, the change from 2 to
    // 0 is ignored but the one to 3 goes through.
    m.SetCutMode(3);
    EXPECT_EQ(m.Values().cutMode, 3);
}

TEST(TrackParams, CancelledOffsetDisablesDiameterAndAdjustment) {
    TrackParamFixture f;
    f.device.m_bNoOffset = 1;
    // A real adjustment is present and remembered, so it is the cancelled offset that disables the
    // controls and makes the value 0.0.
    f.device.m_fSizeAdjust = 0.02f;
    f.ctx.rememberAdjust = 1;
    TrackParamModel& m = f.Open();
    for (int id : {1048, 1319, 1053, 1320}) EXPECT_FALSE(m.Enabled(id)) << id;
    EXPECT_EQ(m.Offset().value, std::optional<std::string>("= 0.0"));
    EXPECT_TRUE(m.Enabled(1213));
}

TEST(TrackParams, TabAndPauseRules) {
    TrackParamFixture f;
    f.device.m_nCutCount = 2;
    TrackParamModel& m = f.Open();
    EXPECT_FALSE(m.Enabled(1196));
    m.SetLeaveTab(1);
    EXPECT_EQ(m.Values().pauseBeforeTab, 1);
    EXPECT_TRUE(m.Enabled(1196));
    EXPECT_FALSE(m.Enabled(1215));
    // Written directly, past the setters, so that the next check shows SetTabOneCut turning the
    // pause on by itself and not finding it left on by SetLeaveTab.
    m.Values().pauseBeforeTab = 0;
    m.SetTabOneCut(1);
    EXPECT_EQ(m.Values().pauseBeforeTab, 1);
    EXPECT_TRUE(m.Enabled(1215));
    EXPECT_TRUE(m.Enabled(1223));
    EXPECT_FALSE(m.Enabled(1062));
    m.Values().pauseBeforeTabBreak = 1;
    // The state is worked out when asked, so a value written through Values() counts at once.
    EXPECT_TRUE(m.Enabled(1062));
    // A single cut disables 1215, but the tab setting stays on, which is why 1214 remains disabled
    // too.
    m.SetCutCount(1);
    EXPECT_FALSE(m.Enabled(1215));
    EXPECT_FALSE(m.Enabled(1214));  // 闭合点暂停 needs the tab off
}

TEST(TrackParams, AutomaticProgrammingAndManualOffsetSide) {
    TrackParamFixture f;
    f.device.m_nOffsetMode = 3;
    TrackParamModel& m = f.Open();
    m.SetAutoProgMode(1);
    EXPECT_EQ(m.Values().offsetSide, 0);
    // Turning automatic programming on resets the device's offset mode immediately, not at Accept.
    EXPECT_EQ(f.device.m_nOffsetMode, 0);
    m.SetOffsetSide(3);
    // While automatic programming is on, a manual side is ignored.
    EXPECT_EQ(m.Values().offsetSide, 0);
    EXPECT_FALSE(m.Enabled(1197));
}

TEST(TrackParams, TrackEditModeForcesContinuousCutting) {
    TrackParamFixture f;
    f.ctx.trackEditMode = true;
    f.ctx.autoProgMode = 2;
    f.ctx.tempTrackValid = true;
    TrackParamModel& m = f.Open();
    EXPECT_EQ(m.Values().continuousNoJump, 1);
    EXPECT_EQ(m.Values().cancelJumpPause, 1);
    // The mode 2 handed in by the context is overridden, because track editing turns automatic
    // programming off.
    EXPECT_EQ(m.Values().autoProgMode, 0);
    EXPECT_FALSE(m.Enabled(1197));
    EXPECT_FALSE(m.Enabled(1198));
    EXPECT_EQ(m.Caption1197(), Cp936(u8"保持此前无跳步破割"));
    EXPECT_EQ(m.Caption1206(), Cp936(u8"保持此前无跳步破割"));
    // The caption passed in is replaced, not extended.
    EXPECT_EQ(m.Title("x"), Cp936(u8"修改已选择轮廓的轨迹参数"));
}

TEST(TrackParams, OkStoresTaperChecksAndKeepsDialectFour) {
    TrackParamFixture f;
    f.device.m_nCodeType = 4;
    f.device.m_nCutKind = 1;
    f.ctx.taperTwoProfiles = 1;
    f.ctx.inclinedTop = 1;
    TrackParamModel& m = f.Open();
    // Dialect 4 has no choice in the dialog and shows as -1. Accept must not write that -1 back,
    // so the device keeps its 4.
    EXPECT_EQ(m.Values().codeDialect, -1);
    EXPECT_EQ(m.Caption1220(), Cp936(u8"单边斜"));
    m.SetCheck1220(1);
    const TrackParamResult r = m.Accept();
    EXPECT_EQ(f.device.m_nCodeType, 4);
    EXPECT_EQ(f.device.m_bSlopedTop, 1);
    EXPECT_EQ(f.device.m_bOneSideSlope, 1);
    EXPECT_EQ(f.device.m_bVariableTaper, 0);
    // Cut kind 1 is taper, so the result carries the straight-edge steps as well.
    ASSERT_TRUE(r.straightSteps.has_value());

    TrackParamFixture g;
    g.device.m_bVariableTaper = 1;
    g.device.m_bSlopedTop = 1;
    // The context takes over both set flags, so the zeros checked below come from Accept and not
    // from an empty context.
    g.ctx.FillFromDevice(g.device);
    TrackParamModel& m2 = g.Open();
    EXPECT_FALSE(m2.Enabled(1220));
    m2.Accept();
    EXPECT_EQ(g.device.m_bVariableTaper, 0);
    EXPECT_EQ(g.device.m_bSlopedTop, 0);
}

TEST(TrackParams, ChiplessValuesAreLimitedByTheWire) {
    CDeviceInfo d;
    d.m_fWireDiameter = 0.18f;
    StoreChipless(d, {0.5f, -1.0f, 0.1f, 0.1f}, 0.18f);
    // The start hole is at least wire + 0.05 = 0.23, and the largest hole one wire more than that
    // limited value, 0.41. The step stops at 0.17, which leaves 0.01 of the wire, and the last
    // feed at -0.08, which with the radius 0.09 also leaves 0.01.
    EXPECT_FLOAT_EQ(d.m_fTrackValues[kChiplessStartHole], 0.18f + 0.05f);
    EXPECT_FLOAT_EQ(d.m_fTrackValues[kChiplessStep], 0.18f - 0.01f);
    EXPECT_FLOAT_EQ(d.m_fTrackValues[kChiplessLastFeed], 0.01f - 0.09f);
    EXPECT_FLOAT_EQ(d.m_fTrackValues[kChiplessMaxHole], 0.18f + 0.05f + 0.18f);
}

TEST(ProcessSettings, FetchIsEnabledOnlyForSensibleInputs) {
    ProcessFixture f;
    ProcessParamModel m(f.device, *f.libs, f.showHint);
    m.Init();
    EXPECT_FALSE(m.FetchEnabled());  // cut count and mode unselected
    // The combo holds an index, so 3 means four cuts.
    m.comboCut = 3;
    EXPECT_FALSE(m.FetchEnabled());
    m.comboMode = 0;
    EXPECT_TRUE(m.FetchEnabled());
    struct Row { double t; float w; bool on; } rows[] = {
        {0.05, 0.18f, false}, {0.1, 0.18f, true}, {4999.9, 0.18f, true}, {5000, 0.18f, false},
        {40, 1.0f, false}, {40, 0.02f, true}, {40, 0.019f, false},
    };
    // The lower limits are included and the upper ones are not. 0.02 as a float is slightly less
    // than 0.02 as a double, so the wire limit has to be compared as a float for 0.02 to pass.
    for (const Row& r : rows) {
        m.m_thickness = r.t;
        m.m_wire = r.w;
        EXPECT_EQ(m.FetchEnabled(), r.on) << r.t << " " << r.w;
    }
}

TEST(ProcessSettings, FourCutsGetFirstMiddleAndLastCalculations) {
    ProcessFixture f;
    ProcessParamModel m(f.device, *f.libs, f.showHint);
    m.Init();
    m.comboCut = 3;
    m.comboMode = 0;
    m.Fetch();
    ASSERT_EQ(m.StepCount(), 4);
    EXPECT_EQ(m.ProcessCode(), "4-0-3");
    CutCalculationContext ctx;
    ctx.currentFactor = f.device.m_fCurrentFactor;
    const uint8_t kinds[4] = {kCutFirst, kCutMiddle, kCutMiddle, kCutLast};
    for (int s = 0; s < 4; ++s) {
        CutParamEntry d;
        // The fixture's currents fall by 5 per step, 40, 35, 30, 25, in tenths of an ampere. The
        // row shows the current returned by the calculation, not the one put in.
        const uint8_t c = ProcessLibMakeCutParameters(static_cast<uint8_t>(40 - 5 * s), d, 40.0, 0.18f, 0, kinds[s], ctx);
        EXPECT_EQ(m.Row(s)[3], FormatFixed(c * 0.1, 1)) << s;
        EXPECT_EQ(m.Row(s)[5], FormatInt(d.pulseWidth)) << s;
    }
}

TEST(ProcessSettings, SpinsStopAtTheirLimits) {
    ProcessFixture f;
    f.device.m_fWireFactor = 1.9f;
    f.device.m_nTrackingCorrection = 19;
    ProcessParamModel m(f.device, *f.libs, f.showHint);
    m.Init();
    for (int i = 0; i < 5; ++i) m.CoolantSpin(true);
    EXPECT_EQ(m.CoolantText(), "2.0");
    for (int i = 0; i < 30; ++i) m.CoolantSpin(false);
    EXPECT_EQ(m.CoolantText(), "0.5");
    // The coolant spins do not count as a change; the correction spins below do.
    EXPECT_FALSE(m.Changed());
    for (int i = 0; i < 5; ++i) m.CorrectionSpin(true);
    EXPECT_EQ(m.Correction(), 20);
    for (int i = 0; i < 50; ++i) m.CorrectionSpin(false);
    EXPECT_EQ(m.Correction(), -20);
    EXPECT_TRUE(m.Changed());
}

TEST(ProcessSettings, CancelRereadsTheFileAndOkKeepsTheEditInMemory) {
    ProcessFixture f;
    const auto file = FileBytes(f.ArtLib());
    const int i = ProcessStepIndex(0, 0, 2, 3, 0);
    {
        ProcessParamModel m(f.device, *f.libs, f.showHint);
        m.Init();
        m.comboCut = 2;
        m.comboMode = 0;
        m.Fetch();
        StepEditTexts t = m.Fields(0);
        t.allowance = "-7";
        m.ModifyStep(EditOf(t));
        EXPECT_EQ(f.system->steps[static_cast<size_t>(i)].allowance, -7);
        m.Cancel();
        // ModifyStep had already written to the shared table, so Cancel has to bring the file's
        // contents back into memory.
        EXPECT_EQ(SerializeProcessLibrary(*f.system), file);
    }
    {
        ProcessParamModel m(f.device, *f.libs, f.showHint);
        m.Init();
        m.comboCut = 2;
        m.comboMode = 0;
        m.m_stepPick = true;
        m.Fetch();
        StepEditTexts t = m.Fields(0);
        t.allowance = "-7";
        m.ModifyStep(EditOf(t));
        m.Accept();
        EXPECT_EQ(f.system->steps[static_cast<size_t>(i)].allowance, -7);
        // Accept keeps the edit in the table for this run but leaves the file as it was; writing
        // it is a separate save.
        EXPECT_EQ(FileBytes(f.ArtLib()), file);
        // With m_stepPick set, Accept also hands the picked step to the device.
        EXPECT_EQ(f.device.m_hfStep.allowance, -7);
    }
}

TEST(SmallDialogs, LiveLabelsAndDefaults) {
    EXPECT_EQ(ChiplessStepActual(0.18f, 0.05f), "0.130");
    EXPECT_EQ(ChiplessLastActual(0.18f, 0.01f), "0.100");
    // The change counts per side: (0.20 - 0.18) / 2 = 0.010.
    EXPECT_EQ(WireChangeText(0.18f, 0.20f), "0.010");
    ArrayDialogValues a;
    a.rows = 9;
    // Without continueFlag, Open discards what was set before, so the 9 rows become the default 4.
    a.Open();
    EXPECT_EQ(a.rectangular, 1);
    EXPECT_EQ(a.rows, 4);
    EXPECT_EQ(a.columns, 4);
    EXPECT_EQ(a.count, 4);
    EXPECT_DOUBLE_EQ(a.totalAngle, 360.0);
    EXPECT_DOUBLE_EQ(a.rowOffset, 10.0);
    a.continueFlag = true;
    a.count = 7;
    a.centreX = 3;
    a.Open();
    // Continuing keeps count and centre but switches from the rectangular to the other kind of
    // array.
    EXPECT_EQ(a.rectangular, 0);
    EXPECT_EQ(a.count, 7);
    EXPECT_DOUBLE_EQ(a.centreX, 3.0);
    struct Row { int rect, rows, cols, count; bool ok; } rows[] = {
        {1, 100, 100, 0, true}, {1, 101, 100, 0, false}, {1, 0, 4, 0, false},
        {0, 1, 1, 10000, true}, {0, 1, 1, 10001, false}, {0, 1, 1, 0, false},
    };
    // An empty text means accepted. A rectangular array is judged by rows and columns (100 x 100
    // passes) and ignores count; the other kind is judged by count alone, 1 to 10000.
    for (const Row& r : rows) {
        ArrayDialogValues p;
        p.rectangular = r.rect;
        p.rows = r.rows;
        p.columns = r.cols;
        p.count = r.count;
        EXPECT_EQ(CheckArrayCounts(p).empty(), r.ok) << r.rows << "x" << r.cols << " " << r.count;
    }
}

TEST(Templates, PolygonClampAndLineListEditing) {
    EXPECT_EQ(ClampPolygonSides(2), 3);
    EXPECT_EQ(ClampPolygonSides(25), 20);
    EXPECT_EQ(ClampPolygonSides(6), 6);
    EXPECT_STREQ(kLineAngleButtons[5], "235");

    LineListEditor ed;
    // With no line remembered and no text, the new line is the whole result. An empty angle, as in
    // the next check, leaves the text unchanged.
    EXPECT_EQ(ed.Rewrite("", "10", "45"), "10 45");
    EXPECT_EQ(ed.Rewrite("abc", "10", ""), "abc");
    ed.RememberLine(1);
    // Lines count from 0, so 1 replaces the second. The untouched first line loses its outer
    // spaces, and the final line break stays.
    EXPECT_EQ(ed.Rewrite(" 5 0 \r\n-10,20\r\n", "10", "235"), "5 0\r\n10 235\r\n");
    ed.RememberLine(3);
    EXPECT_EQ(ed.Rewrite("5 0", "1", "90", "\n"), "5 0\n\n\n1 90");
    const auto lines = LineListEditor::FinalLines(" 10 45 \r\n" + std::string(600, '1') + "\r\n\r\n");
    // The empty line is dropped, and the 600 characters are cut to the limit without being
    // refused.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "10 45");
    EXPECT_EQ(lines[1].size(), kLineListMaxChars);

    TemplateValues v;
    v.tab = 4;
    v.serpN = 10001;
    EXPECT_FALSE(CheckTemplateCounts(v).empty());
    v.serpN = 10000;
    EXPECT_TRUE(CheckTemplateCounts(v).empty());
}

TEST(LibraryCaption, BracketsFollowTheDevicesOwnLibrary) {
    CDeviceInfo d;
    d.m_strProcessLibPath = "/lib/a/own.lib";
    d.m_bOwnProcessLib = 1;
    std::string c = "T";
    UpdateLibraryCaption(d, c);
    EXPECT_EQ(c, "T[own.lib]");
    d.m_strProcessLibPath = "C:\\x\\new.lib";
    UpdateLibraryCaption(d, c);
    // The old brackets are replaced, so repeated calls do not pile them up. Both slash and
    // backslash end the folder part of the path.
    EXPECT_EQ(c, "T[new.lib]");
    // The path is still set; the flag alone decides whether brackets appear.
    d.m_bOwnProcessLib = 0;
    UpdateLibraryCaption(d, c);
    EXPECT_EQ(c, "T");
}

TEST(DialogNumbers, OnlyWholeNumbersParse) {
    EXPECT_EQ(ParseNumber(" 1.5 "), 1.5);
    EXPECT_EQ(ParseNumber("+2"), 2.0);
    EXPECT_FALSE(ParseNumber("1,5"));
    EXPECT_FALSE(ParseNumber(""));
    // One leading plus is accepted, but not a second sign after it.
    EXPECT_FALSE(ParseNumber("+-1"));
    EXPECT_FALSE(ParseInteger("2.5"));
    EXPECT_EQ(ParseInteger("-3"), -3);
    // Unlike ParseNumber, this reads as far as the digits go and gives 0 when there are none, so a
    // text without a number looks the same as a typed 0.
    EXPECT_DOUBLE_EQ(LeadingNumber("12abc"), 12.0);
    EXPECT_DOUBLE_EQ(LeadingNumber("abc"), 0.0);
}

}  // namespace
}  // namespace sparvik
