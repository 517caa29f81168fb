// The pure side of the library editor, the library caption and the
// system settings dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "config/device_info.h"
#include "config/process_library_edit.h"
#include "config/system_info.h"
#include "config/system_settings_edit.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

// Sets just the three pulse fields; the others keep the record's defaults.
ProcessStepRecord Step(uint8_t custom, uint8_t width, uint16_t interval) {
    ProcessStepRecord r;
    r.customCode = custom;
    r.pulseWidth = width;
    r.pulseInterval = interval;
    return r;
}

// With width 1 the custom code chooses the decimal shown: 5 gives 1.5, 12 gives 0.5, and 16 or 20
// give plain 1. The ratio ignores that decimal and divides the interval by the stored width, so 9
// / 2 is 4.50. Width 0 counts as 0.5 in the division, which turns 60 into 120.00.
TEST(ProcessLibraryEdit, WidthAndRatioTexts) {
    struct Case {
        uint8_t custom, width;
        uint16_t interval;
        const char *widthText, *ratioText;
    } cases[] = {
        {5, 1, 6, "1.5", "6.00"},    {12, 1, 3, "0.5", "3.00"},  {20, 1, 0, "1", "0.00"},
        {1, 1, 0, "1.1", "0.00"},    {9, 1, 0, "1.9", "0.00"},   {10, 1, 0, "0.3", "0.00"},
        {15, 1, 0, "0.8", "0.00"},   {5, 2, 9, "2", "4.50"},     {3, 0, 60, "0", "120.00"},
        {16, 1, 65535, "1", "65535.00"},
    };
    for (const Case& c : cases) {
        const ProcessStepRecord r = Step(c.custom, c.width, c.interval);
        EXPECT_EQ(ProcessPulseWidthText(r), c.widthText) << int(c.custom) << "/" << int(c.width);
        EXPECT_EQ(ProcessIntervalRatioText(r), c.ratioText) << int(c.custom) << "/" << int(c.width);
    }
}

// Width 7 and interval 70 are set on purpose: with custom code 0 they must stay hidden although
// they hold values. The row index counts from 0 and the first cell from 1, so index 2 shows "3".
TEST(ProcessLibraryEdit, RowLeavesPulseCellsEmptyWithoutCustomCode) {
    ProcessStepRecord r = Step(0, 7, 70);
    r.allowance = -5;
    r.current = 37;
    r.wireSpeed = -3;
    const auto row = ProcessStepRowTexts(r, 2);
    EXPECT_EQ(row[0], "3");
    EXPECT_EQ(row[1], "-5");
    EXPECT_EQ(row[3], "3.7");
    EXPECT_EQ(row[4], "");
    EXPECT_EQ(row[5], "");
    EXPECT_EQ(row[6], "");
    EXPECT_EQ(row[7], "-3");
}

// Numbers just outside a field's range, plus a non-number and an empty text, must each be refused
// with the name of the field. Current is typed in tenths of a unit, so 25.6 would need 256 in one
// byte.
TEST(ProcessLibraryEdit, StepEditChecksEveryWidthBeforeWriting) {
    ProcessStepRecord base = Step(0, 9, 90);
    base.negPressure = 1;
    ProcessStepEdit ok = ProcessStepEditOf(base);
    struct Case {
        const char* field;
        std::string ProcessStepEdit::* member;
        const char* text;
    } bad[] = {
        {"wireSpeed", &ProcessStepEdit::wireSpeed, "9"},     {"wireSpeed", &ProcessStepEdit::wireSpeed, "-9"},
        {"allowance", &ProcessStepEdit::allowance, "128"},   {"allowance", &ProcessStepEdit::allowance, "x"},
        {"sparkGap", &ProcessStepEdit::sparkGap, "256"},     {"current", &ProcessStepEdit::current, "25.6"},
        {"current", &ProcessStepEdit::current, "-0.1"},      {"customCode", &ProcessStepEdit::customCode, "300"},
        {"negPressure", &ProcessStepEdit::negPressure, "-1"}, {"tracking", &ProcessStepEdit::tracking, ""},
    };
    for (const Case& c : bad) {
        // Each case starts from a valid edit and an untouched record, so the one bad text is the
        // only possible cause of the error.
        ProcessStepEdit e = ok;
        e.*c.member = c.text;
        ProcessStepRecord r = base;
        const auto err = ApplyProcessStepEdit(e, r);
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(err->field, c.field);
        EXPECT_EQ(r, base) << "written after a bad " << c.field;
    }
    // The pulse fields count only with a custom code.
    ProcessStepEdit e = ok;
    // Width 0 multiplies the ratio by one half, so the interval lands exactly one above the 65535
    // that 16 bits can hold.
    e.customCode = "4";
    e.pulseWidth = "0";
    e.intervalRatio = "131072";  // x 0.5 = 65536 us does not fit
    ProcessStepRecord r = base;
    ASSERT_TRUE(ApplyProcessStepEdit(e, r));
    EXPECT_EQ(r, base);
}

// ApplyProcessStepEdit returns an error or nothing, so ASSERT_FALSE means the edit was stored. The
// same record and edit are carried through three rounds, each building on the values of the one
// before.
TEST(ProcessLibraryEdit, StepEditStoresTheTypedValues) {
    ProcessStepRecord r = Step(0, 9, 90);
    ProcessStepEdit e = ProcessStepEditOf(r);
    // Seven is accepted but held as 3, so a large entry here is not an error as it is in the other
    // fields.
    e.negPressure = "7";
    e.current = "1.3";
    e.allowance = "-128";
    e.wireSpeed = "-8";
    ASSERT_FALSE(ApplyProcessStepEdit(e, r));
    EXPECT_EQ(r.negPressure, 3);
    EXPECT_EQ(r.current, 13);
    EXPECT_EQ(r.allowance, -128);
    EXPECT_EQ(r.pulseWidth, 9) << "no custom code: the pulse bytes stay";
    EXPECT_EQ(r.pulseInterval, 90);

    e.customCode = "5";
    e.pulseWidth = "0";
    // Width 0 stands for 0.5, so 120 x 0.5 gives the interval 60.
    e.intervalRatio = "120";
    e.power = "4";
    ASSERT_FALSE(ApplyProcessStepEdit(e, r));
    EXPECT_EQ(r.pulseWidth, 0);
    EXPECT_EQ(r.pulseInterval, 60);
    EXPECT_EQ(r.powerAmp, 4);
    e.pulseWidth = "3";
    // 3 x 2.5 is 7.5, and the interval keeps whole units only.
    e.intervalRatio = "2.5";
    ASSERT_FALSE(ApplyProcessStepEdit(e, r));
    EXPECT_EQ(r.pulseInterval, 7) << "fraction cut off";
    // power 4 x factor 43.75 x 0.1 x 3 / (3 + 7) = 5.25
    EXPECT_EQ(ProcessAverageCurrentText(r, 43.75f), "5.2");
}

// Bounds are stored in steps of 5 mm with the remainder dropped: 12 becomes 2 and reads back as
// 10, 90 becomes 18. Untouched cells read 0 in the new table, which is how the test sees what a
// reset left alone.
TEST(ProcessLibraryEdit, ResetBoundsTouchesOnlyTheCutCountsAsked) {
    auto table = std::make_unique<ProcessLibraryTable>();
    std::array<std::string, kProcessGrades> bounds;
    for (int g = 0; g < kProcessGrades; ++g) bounds[static_cast<size_t>(g)] = std::to_string(g * 10);
    // A value that is no multiple of 5 makes the rounding visible; the others convert exactly.
    bounds[1] = "12";
    const auto at = [&](int m, int t, int c, int g, int s) {
        return table->steps[static_cast<size_t>(ProcessStepIndex(m, t, c, g, s))].thicknessBound;
    };
    // Selector 0 writes the tables at cut index 0 only, for material 2.
    ASSERT_FALSE(ResetThicknessBounds(*table, 2, 0, bounds));
    EXPECT_EQ(at(2, 4, 0, 1, 0), 2) << "12 mm is stored as 2";
    EXPECT_EQ(ProcessGradeBound(*table, 2, 4, 0, 1, 0), 10);
    EXPECT_EQ(at(2, 0, 0, 9, 0), 18);
    EXPECT_EQ(at(2, 0, 1, 9, 1), 0) << "cut count 1 leaves the other tables";
    EXPECT_EQ(at(1, 0, 0, 9, 0), 0) << "other material";

    auto one = std::make_unique<ProcessLibraryTable>(*table);
    // Selector 2 reaches the tables at cut indexes 1 and 6, which the first reset left at 0.
    ASSERT_FALSE(ResetThicknessBounds(*table, 2, 2, bounds));
    EXPECT_EQ(at(2, 3, 6, 9, 6), 18);
    EXPECT_EQ(at(2, 3, 1, 1, 0), 2);
    EXPECT_EQ(at(2, 0, 0, 9, 0), 18);
    for (int g = 0; g < kProcessGrades; ++g)
        EXPECT_EQ(at(2, 1, 0, g, 0), one->steps[static_cast<size_t>(ProcessStepIndex(2, 1, 0, g, 0))].thicknessBound);

    const auto before = std::make_unique<ProcessLibraryTable>(*table);
    // The largest byte, 255, stands for 1275 mm, so 1276 is the first value too big.
    for (const char* bad : {"1276", "-5", "abc", ""}) {
        bounds[7] = bad;
        const auto err = ResetThicknessBounds(*table, 2, 2, bounds);
        ASSERT_TRUE(err) << bad;
        EXPECT_EQ(err->field, "bound7");
        // Bounds 0 to 6 are valid and come before the bad one, so comparing the whole table proves
        // that every text is checked before the first write.
        EXPECT_EQ(std::memcmp(table.get(), before.get(), sizeof(ProcessLibraryTable)), 0);
    }
}

// An own library puts its file name in the caption's last bracket pair, or appends a pair if the
// caption does not end in one. Without an own library the pair is removed and the path is ignored.
// Backslashes separate folders as well as slashes, so "C:\lib\win.lib" yields win.lib.
TEST(ProcessLibraryEdit, LibraryCaption) {
    struct Case {
        bool own;
        const char* path;
        const char *caption, *expected;
    } cases[] = {
        {true, "/opt/sparvik/mylib.LIB", "工艺库编辑---设备工艺库", "工艺库编辑---设备工艺库[mylib.LIB]"},
        {true, "/opt/sparvik/new.LIB", "工艺库编辑---设备工艺库[old.LIB]", "工艺库编辑---设备工艺库[new.LIB]"},
        {false, "", "工艺库编辑---系统工艺库[old.LIB]", "工艺库编辑---系统工艺库"},
        {false, "/x/a.lib", "工艺库编辑---系统工艺库", "工艺库编辑---系统工艺库"},
        {true, "C:\\lib\\win.lib", "参数[a][b]", "参数[a][win.lib]"},
        {true, "/x/带中文.lib", "设置", "设置[带中文.lib]"},
        {false, "", "", ""},
    };
    for (const Case& c : cases) {
        // The function works on code page 936 bytes, so the UTF-8 texts of the table are converted
        // on the way in and back again for comparison.
        std::string caption = Utf8ToCp936(c.caption);
        UpdateLibraryCaption(c.own, Utf8ToCp936(c.path), caption);
        EXPECT_EQ(Cp936ToUtf8(caption), c.expected) << c.caption;
    }
    // A GBK name whose character 0x815B holds '[' as its trail byte: the
    // caption's bracket is the real one, never the half of a character.
    const struct {
        bool own;
        std::string caption, expected;
    } gbk[] = {
        {false, "T[a\x81\x5B.LIB]", "T"},
        {true, "T[a\x81\x5B.LIB]", "T[n.LIB]"},
        {true, "T[\x81\x5B]\x81\x5D", "T[\x81\x5B]\x81\x5D[n.LIB]"},  // ends in a character, not ']'
    };
    // A plain byte search for the last '[' would cut the first caption inside the character and
    // leave "T[a" with a stray lead byte. In the third caption the final 0x5D is a trail byte, so
    // the name is appended instead of replacing a pair.
    for (const auto& c : gbk) {
        std::string caption = c.caption;
        UpdateLibraryCaption(c.own, "/x/n.LIB", caption);
        EXPECT_EQ(caption, c.expected) << c.caption;
    }
    // The device overload takes the ownership flag and the path from the device itself.
    CDeviceInfo d;
    d.m_bOwnProcessLib = 1;
    d.m_strProcessLibPath = "/p/dev.LIB";
    std::string caption = "X";
    UpdateLibraryCaption(d, caption);
    EXPECT_EQ(caption, "X[dev.LIB]");
}

// Surrounding blanks are dropped and ".LIB" is added unless the name already ends in it in any
// letter case. Another extension is kept and extended, so abs.txt becomes abs.txt.LIB, and "lib"
// without a dot counts as a bare name. Relative names go under the program folder; a blank entry
// gives an empty path.
TEST(ProcessLibraryEdit, NewLibraryPath) {
    const fs::path prog = "/opt/sparvik";
    struct Case {
        const char *typed, *expected;
    } cases[] = {
        {"mylib", "/opt/sparvik/mylib.LIB"},     {"  mylib.lib ", "/opt/sparvik/mylib.lib"},
        {"a.LiB", "/opt/sparvik/a.LiB"},         {"sub/x", "/opt/sparvik/sub/x.LIB"},
        {"/tmp/abs.lib", "/tmp/abs.lib"},         {"/tmp/abs.txt", "/tmp/abs.txt.LIB"},
        {"lib", "/opt/sparvik/lib.LIB"},          {"工艺", "/opt/sparvik/工艺.LIB"},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CompleteLibraryPath(c.typed, prog), fs::path(c.expected)) << c.typed;
}

TEST(SystemSettingsEdit, SuffixListsGapAndAngle) {
    // Any run of blanks or tabs separates suffixes, letters become upper case, and the default
    // applies only when no suffix is left.
    EXPECT_EQ(NormaliseSuffixList("  3b   3bn\tr3b  ", "3B"), (std::vector<std::string>{"3B", "3BN", "R3B"}));
    EXPECT_EQ(NormaliseSuffixList("", "NC"), std::vector<std::string>{"NC"});
    EXPECT_EQ(NormaliseSuffixList("    ", "4B"), std::vector<std::string>{"4B"});
    EXPECT_EQ(NormaliseSuffixList("nc 程序", "NC"), (std::vector<std::string>{"NC", Cp936(u8"程序")}));
    // Each suffix is followed by a blank, the last one included.
    EXPECT_EQ(SuffixListText({"Q3B", "3B"}), "Q3B 3B ");

    struct Gap {
        // The gap is held between 0.0005 and 1; both limits are themselves valid.
        double in, out;
    } gaps[] = {{0, 0.0005}, {2.5, 1}, {-1, 0.0005}, {0.03, 0.03}, {1, 1}, {0.0005, 0.0005}};
    for (const Gap& g : gaps) EXPECT_DOUBLE_EQ(ClampJoinGap(g.in), g.out) << g.in;

    // The stored angle is pi minus the typed one, in radians, with entries above 180 degrees cut
    // to 180. So 135 is stored as pi / 4, 180 as 0 and 0 as pi.
    EXPECT_DOUBLE_EQ(CornerAngleStored(200), CornerAngleStored(180));
    EXPECT_DOUBLE_EQ(CornerAngleShown(CornerAngleStored(200)), 180);
    EXPECT_NEAR(CornerAngleShown(CornerAngleStored(135)), 135, 1e-12);
    EXPECT_NEAR(CornerAngleShown(0.78539816339744830962), 135, 1e-12);
    EXPECT_DOUBLE_EQ(CornerAngleStored(0), 3.14159265358979323846);
}

class SystemSettingsApply : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep the folders of parallel runs apart; the removal below
        // clears what an aborted run with the same id left behind.
        dir = fs::temp_directory_path() / ("sysset-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        s.SetDefaults();
        // Set after the defaults, so that logs opened by a test land in the temporary folder.
        s.m_strLogFolder = PathToCp936(dir / "LOG");
    }
    void TearDown() override {
        // The log is closed first, so no open file is left in the folder being removed.
        s.m_sysLog.CloseFile();
        fs::remove_all(dir);
    }
    fs::path dir;
    CSystemInfo s;
};

// Ports 0 and 65536 lie just outside the valid range, and "0,5" shows that a decimal comma is
// refused.
TEST_F(SystemSettingsApply, BadFieldStoresNothing) {
    const SystemSettingsForm good = SystemSettingsFormOf(s);
    struct Case {
        std::string SystemSettingsForm::* member;
        const char* text;
        const char* field;
    } bad[] = {
        {&SystemSettingsForm::ftpPort, "0", "ftpPort"},        {&SystemSettingsForm::ftpPort, "65536", "ftpPort"},
        {&SystemSettingsForm::ftpTimeout, "0", "ftpTimeout"},  {&SystemSettingsForm::alarmCount, "256", "alarmCount"},
        {&SystemSettingsForm::arcRadius, "-1", "arcRadius"},   {&SystemSettingsForm::joinGap, "0,5", "joinGap"},
        {&SystemSettingsForm::cornerAngle, "-1", "cornerAngle"},
    };
    for (const Case& c : bad) {
        SystemSettingsForm f = good;
        // Two valid changes accompany each bad text; if either reached the settings, the form
        // would have been stored in part.
        f.suffix3B = "zzz";
        f.importFolder = "/changed";
        f.*c.member = c.text;
        const auto err = ApplySystemSettingsForm(s, f);
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(err->field, c.field);
        // The form holds the suffixes as one text, so it is split again before comparing with the
        // stored list.
        EXPECT_EQ(s.m_arr3BSuffixes, NormaliseSuffixList(good.suffix3B, "3B"));
        EXPECT_NE(s.m_strImportFolder, "/changed");
    }
}

// Opened and confirmed unchanged under a desktop locale with a decimal
// comma, the dialog shows the numbers it reads back.
TEST_F(SystemSettingsApply, UnchangedFormAppliesUnderAnyLocale) {
    // Copied because the text setlocale returns may be overwritten by the next call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    s.m_dJoinGap = 0.25;
    s.m_dCornerAngle = CornerAngleStored(112.5);
    const SystemSettingsForm f = SystemSettingsFormOf(s);
    const auto err = ApplySystemSettingsForm(s, f);
    // Restored before the first expectation, so a failure below cannot leave the other tests with
    // a decimal comma.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(f.joinGap, "0.25");
    EXPECT_EQ(f.cornerAngle, "112.5");
    // The message is evaluated only when the expectation fails, so err is read only when it holds
    // an error.
    EXPECT_FALSE(err) << err->field;
    EXPECT_DOUBLE_EQ(s.m_dJoinGap, 0.25);
}

// Runs several applies on one settings object, since opening, closing and moving logs depend on
// the state before each apply.
TEST_F(SystemSettingsApply, StoresFieldsAndMovesTheLogs) {
    SystemSettingsForm f = SystemSettingsFormOf(s);
    f.suffixIso = "";
    f.joinGap = "0";
    f.cornerAngle = "200";
    f.ftpPort = "2121";
    f.alarmCount = "255";
    f.systemLog = true;
    ASSERT_FALSE(ApplySystemSettingsForm(s, f));
    EXPECT_EQ(s.m_arrIsoSuffixes, std::vector<std::string>{"NC"});
    EXPECT_DOUBLE_EQ(s.m_dJoinGap, 0.0005);
    // 200 is cut to 180 degrees, which is stored as exactly 0.
    EXPECT_DOUBLE_EQ(s.m_dCornerAngle, 0.0);
    EXPECT_EQ(s.m_nFtpPort, 2121);
    EXPECT_EQ(s.m_nAlarmCount, 255);
    EXPECT_TRUE(s.m_sysLog.IsOpen()) << "system log on opens today's file";
    EXPECT_FALSE(fs::is_empty(dir / "LOG"));

    f = SystemSettingsFormOf(s);
    f.systemLog = false;
    ASSERT_FALSE(ApplySystemSettingsForm(s, f));
    EXPECT_FALSE(s.m_sysLog.IsOpen());

    // Only the sub-folder check changes: the device logs move.
    CDeviceInfo& d = *s.GetDevice(0, 0);
    d.m_bLogEnabled = 1;
    d.m_strName = "M1";
    f = SystemSettingsFormOf(s);
    f.deviceLogSubfolder = true;
    // Forces the old state to off, so that applying the form is a real change from off to on.
    s.m_bDeviceLogSubfolder = 0;
    ASSERT_FALSE(ApplySystemSettingsForm(s, f));
    EXPECT_TRUE(fs::is_directory(dir / "LOG" / "M1"));
    // The same form is applied again with only this check flipped, so the move back has no other
    // cause.
    f.deviceLogSubfolder = false;
    ASSERT_FALSE(ApplySystemSettingsForm(s, f));
    bool beside = false;
    for (const auto& e : fs::directory_iterator(dir / "LOG"))
        if (e.path().filename().string().rfind("M1_", 0) == 0) beside = true;
    EXPECT_TRUE(beside) << "device log beside the folder when the check is off";
}

}  // namespace
}  // namespace sparvik
