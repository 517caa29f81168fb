// Received texts on real folders: how a received program is cleaned, named
// and saved (never outside its folder, never over a file), how signal
// programs are recognised and answered, and the folder listing.
#include "comm/received_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "comm/tile_panel.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "core/code_dialect.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder tree: recv/inner takes the received programs and progs is searched
// for requested ones. Tests change device or system first and then call Run or RunWhole, which
// resolve the settings anew on each call, so a change takes effect at the next call.
class ReceivedText : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run in parallel out of each other's
        // files. The tree is removed before use as well, because a run that was killed never
        // reaches TearDown.
        root = fs::temp_directory_path() /
               ("sparvik_recv_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // The receive folder lies one level deeper than needed, so a name such as "../x" that got
        // out would land in recv, still inside the test's tree, where it can be looked for.
        fs::create_directories(root / "recv" / "inner");
        fs::create_directories(root / "progs");
        system.m_strImportFolder = (root / "recv" / "inner").string();
        system.m_strSaveFolder = (root / "progs").string();
        // Upper and lower case are mixed on purpose: the listing test expects both a.nc and c.ISO
        // to match these suffixes.
        system.m_arrIsoSuffixes = {"NC", "iso"};
        system.m_arr3BSuffixes = {"3B"};
        system.m_arr4BSuffixes = {"4B"};
        // This name is also the fallback file name: a text that yields no usable program name is
        // saved as M1.av$.
        device.m_strName = "M1";
        device.m_nCodeType = kDialectIsoG;
        device.m_nTransferMode = kTransferLocalSerial;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path Recv() const { return root / "recv" / "inner"; }
    // The naming and cleaning cases look at names and bytes only; the end
    // mark has its own tests (RunWhole).
    ReceivedResult Run(const std::string& text) {
        // The switch is turned off on the resolved copy, not on the device. Without it, short
        // texts such as "O7\r\nX\r\n" would be saved with the incomplete suffix and miss the names
        // in the tables.
        ReceiveSettings settings = ReceiveSettings::From(device, system);
        settings.keepIncompleteApart = false;
        return ProcessReceivedText(text, settings);
    }
    ReceivedResult RunWhole(const std::string& text) {
        return ProcessReceivedText(text, ReceiveSettings::From(device, system));
    }
    static std::string Read(const fs::path& p) {
        // Binary mode keeps CR LF pairs as they are on disk, since the tests compare line ends
        // byte for byte. A file that cannot be opened reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The stream is a temporary, so the file is flushed and closed before the next statement runs.
    // The parent folder must exist already, as an open error is not reported.
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // Sorted because a directory iterator gives no fixed order. Subfolders are listed by name too,
    // but not entered.
    std::vector<std::string> Files(const fs::path& dir) const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root;
    CSystemInfo system;
    CDeviceInfo device;
};

TEST_F(ReceivedText, CleaningAndNamingTable) {
    // A null set leaves the fixture's device as it is; name and saved are the expected file name
    // and exact bytes. An O counts as the name only near the start: in "(12345678901234567)\r\nO5"
    // the bracketed part takes 19 characters and the line end 2, so O stands at index 21 and the
    // text falls back to M1.av$. A name found by a leading or trailing template is used without a
    // suffix, and the template text is cut from the program.
    struct Case {
        const char* what;
        std::string text;
        std::function<void(CDeviceInfo&)> set;
        std::string name, saved;
    } cases[] = {
        {"ISO name after the percent line", "%\r\nO1234\r\nG01X1.\r\nM30\r\n%", nullptr, "O1234.nc",
         "%\r\nO1234\r\nG01X1.\r\nM30\r\n%"},
        {"LF line ends become CR LF", "%\nO12\nX1\n%", nullptr, "O12.nc", "%\r\nO12\r\nX1\r\n%"},
        {"CR line ends", "%\rO12\rX1\r", nullptr, "O12.nc", "%\r\nO12\r\nX1\r\n"},
        {"LF CR line ends", "%\n\rO12\n\rX1\n\r", nullptr, "O12.nc", "%\r\nO12\r\nX1\r\n"},
        {"a doubled LF is one LF", "%\n\nO12\nX1\n", nullptr, "O12.nc", "%\r\n\r\nO12\r\nX1\r\n"},
        {"CR LF CR keeps CR LF", "%\r\n\rO12\r\nX1\r\n", nullptr, "O12.nc", "%\r\n\rO12\r\nX1\r\n"},
        {"other bytes stripped", "O7\x01\x80\xFF\r\nX\tY\r\n", nullptr, "O7.nc", "O7\r\nXY\r\n"},
        {"strip off keeps them", "O7\r\nX\tY\x90\r\n", [](CDeviceInfo& d) { d.m_bRecvDeleteNonPrintable = 0; }, "O7.nc",
         "O7\r\nX\tY\x90\r\n"},
        {"suffix of the device", "O7\r\nX\r\n", [](CDeviceInfo& d) { d.m_strProgramSuffix = ".iso"; }, "O7.iso",
         "O7\r\nX\r\n"},
        {"O at 20 or later gives no name", "(12345678901234567)\r\nO5\r\nX\r\n", nullptr, "M1.av$",
         "(12345678901234567)\r\nO5\r\nX\r\n"},
        {"P when there is no O", "%\r\nP77\r\nX\r\n", nullptr, "P77.nc", "%\r\nP77\r\nX\r\n"},
        {"name with a blank falls back", "O1 A\r\nX\r\n", nullptr, "M1.av$", "O1 A\r\nX\r\n"},
        {"no line end: no name", "O1", nullptr, "M1.av$", "O1"},
        {"3B device: no name from content", "O1\r\nB1B2B3GXL1\r\n", [](CDeviceInfo& d) { d.m_nCodeType = kDialect3B; },
         "M1.av$", "O1\r\nB1B2B3GXL1\r\n"},
        {"empty lines deleted", "O1\r\n  \r\n\r\nX\r\n \r\nY",
         [](CDeviceInfo& d) { d.m_bRecvDeleteEmptyLines = 1; }, "O1.nc", "O1\r\nX\r\nY"},
        {"start and end triggers", "junk\r\nSTART here\r\nO3\r\nX\r\nEND\r\ntail\r\n",
         [](CDeviceInfo& d) { d.m_strRecvStartTrigger = "START", d.m_strRecvEndTrigger = "END"; }, "O3.nc",
         "O3\r\nX\r\nEND\r\n"},
        {"escaped triggers", "a\r\n%\r\nO3\r\n%\r\nb\r\n",
         [](CDeviceInfo& d) { d.m_strRecvStartTrigger = "\\25", d.m_strRecvEndTrigger = "\\25"; }, "O3.nc",
         "O3\r\n%\r\n"},
        {"characters and lines deleted", "O3\r\nN1 X1\r\nN2 (C)\r\nN3 Y1\r\n",
         [](CDeviceInfo& d) { d.m_strRecvDeleteChars = "N1 N3", d.m_strRecvDeleteLinesWith = "(C)"; }, "O3.nc",
         "O3\r\n X1\r\n Y1\r\n"},
        {"leading template", "(PART7)\r\nG1\r\n", [](CDeviceInfo& d) { d.m_strProgramLeader = "($FILENAME)"; },
         "PART7", "\r\nG1\r\n"},
        {"leading template too far in", std::string(120, 'x') + "(PART7)\r\nG1\r\n",
         [](CDeviceInfo& d) { d.m_strProgramLeader = "($FILENAME)"; }, "M1.av$",
         std::string(120, 'x') + "(PART7)\r\nG1\r\n"},
        {"trailing template", "G1\r\nM30\r\nEND<ABC>\r\n",
         [](CDeviceInfo& d) { d.m_strProgramTrailer = "END<$FILENAME>"; }, "ABC", "G1\r\nM30\r\n"},
        {"receive folder and device subfolder", "O9\r\nX\r\n",
         [](CDeviceInfo& d) { d.m_bRecvDefaultFolder = 0, d.m_bRecvDeviceSubfolder = 1; }, "O9.nc", "O9\r\nX\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same device: its changes are undone at the end of the loop
        // body. A failed ASSERT leaves the whole test, so no later case sees a changed device.
        CDeviceInfo saved;
        saved = device;
        if (c.set) c.set(device);
        // The folder "own" is not created here, so the case that uses it also checks that saving
        // creates missing folders, down to the device's subfolder.
        if (!device.m_bRecvDefaultFolder) device.m_strRecvFolder = (root / "own").string();
        const fs::path folder =
            device.m_bRecvDefaultFolder ? Recv() : root / "own" / (device.m_bRecvDeviceSubfolder ? "M1" : "");
        const ReceivedResult r = Run(c.text);
        // -1 means the text was not taken for a signal program; a signal would be answered instead
        // of saved.
        EXPECT_EQ(r.kind, -1);
        ASSERT_TRUE(r.saved);
        EXPECT_EQ(r.savedName, c.name);
        EXPECT_EQ(Read(folder / c.name), c.saved);
        // The count is of the cleaned text, not the received one: "%\nO12\nX1\n%" arrives as 10
        // bytes and is saved as 13, one CR added for each of three line ends.
        EXPECT_EQ(r.savedBytes, static_cast<int64_t>(c.saved.size()));
        ASSERT_FALSE(r.logs.empty());
        EXPECT_NE(r.logs.back().find(r.savedPath), std::string::npos);
        // Several cases produce the same name, O12.nc for one. If the file stayed, the next such
        // case would find its name taken and be saved under the fallback name instead.
        fs::remove(folder / c.name);
        device = saved;
    }
}

TEST(ReceivedTextEnd, EndMarksOfBothDialects) {
    using namespace std::literals;
    // The cases come close to each other on purpose. "M2\r\n" ends a program but "M2" as the very
    // last characters does not, and "%" closes "O1\r\nG01\r\n%" but not a text that holds nothing
    // else. M30 means nothing to the 3B dialect, which needs DD. The case with a NUL needs the sv
    // literal, because a view built from a plain string would stop before that byte.
    struct Case {
        std::string_view text;
        bool iso, whole;
    } cases[] = {
        {"%\r\nO1\r\nG01X1.\r\nM30\r\n%", true, true},
        {"%\r\nO1\r\nG01X1.\r\nM30\r\n", true, true},
        {"O1\r\nG01X1.\r\nG01X5M02\r\n\r\n  ", true, true},
        {"O1\r\nM2\r\n", true, true},
        {"O1\r\nG01\r\n%", true, true},
        {"%\r\nO1\r\nG01X1.\r\n", true, false},      // a cable pulled
        {"%\r\nO1\r\nG01X1.\r\nM3", true, false},      // cut inside M30
        {"%\r\nO1\r\nM30\r\nG01X1.\r\n", true, false},  // M30 not at the end
        {"%\r\n", true, false},                          // only the opening "%"
        {"O1\r\nM300\r\n", true, false},
        {"O1\r\nCOMM30\r\n", true, false},
        {"", true, false},
        {"B1000B0B1000GXL1\r\nDD\r\n", false, true},
        {"B1000B0B1000GXL1\r\nB0B1000B1000GYL2\r\n", false, false},
        {"B1000B0B1000GXL1\r\nM30\r\n", false, false},
        // Cut after the "M2" of "M21": nothing shows the word ended.
        {"%\r\nO1\r\nG01X1.\r\nM2", true, false},
        {"%\r\nO1\r\nN20M2", true, false},
        {"%\r\nO1\r\nN20M21\r\n", true, false},
        {"%\r\nO1\r\nM02.5\r\n", true, false},
        // End marks inside comments, closed or cut off.
        {"%\r\nO1\r\nG01X1.\r\n(END WITH M30)\r\n", true, false},
        {"%\r\nO1\r\nG01X1.\r\n(PROGRAM ENDS AT M30", true, false},
        {"%\r\nO1\r\nG01X1. {M02}\r\n", true, false},
        // A comment beside the end mark, the block end, the word followed at once.
        {"%\r\nO1\r\nM30 (END)\r\n", true, true},
        {"%\r\nO1\r\nN10 T85 T87 M02;\r\n", true, true},
        {"%\r\nO1\r\n(HEAD)M30\r\n", true, true},
        {"%\r\nO1\r\nm30\r\n", true, true},
        // What a controller sends after the end.
        {"%\r\nO1\r\nG01X1.\r\nM30\r\n%\x04", true, true},
        {"%\r\nO1\r\nG01X1.\r\nM30\r\n%\x1A", true, true},
        {"%\r\nO1\r\nG01X1.\r\nM30\r\n%\x13", true, true},
        {"%\r\nO1\r\nG01X1.\r\nM30\r\n%\0"sv, true, true},
        {"%\r\nO1\r\nM30\x04", true, true},
        {"B1000B0B1000GXL1\r\nDD\r\n\x1A", false, true},
        // No program between the "%" marks.
        {"%\r\n%", true, false},
        {"%%", true, false},
        {"%\r\n\r\n%\r\n\x04", true, false},
    };
    // The cases have no names, so a failure prints the text itself.
    for (const Case& c : cases) EXPECT_EQ(HasProgramEnd(c.text, c.iso), c.whole) << c.text;
}

// Half a program (a cable pulled, a transfer cut short) and noise are kept
// apart under a name that says so, logged as a failed reception and never
// made the device's last received program; a whole one is saved as before.
TEST_F(ReceivedText, ATextWithoutItsEndIsKeptApartAsIncomplete) {
    const ReceivedResult whole = RunWhole("%\r\nO77\r\nG01X1.\r\nM30\r\n%");
    EXPECT_FALSE(whole.incomplete);
    EXPECT_EQ(whole.savedName, "O77.nc");

    // The text breaks off inside a block, with neither an end word nor a closing "%". It must be
    // saved exactly as it came, with no line end added.
    const std::string half = "%\r\nO78\r\nG01X1.\r\nG01Y";
    ReceivedResult r = RunWhole(half);
    EXPECT_TRUE(r.saved);
    EXPECT_TRUE(r.incomplete);
    // The marker comes after the program suffix, so the file no longer ends in .nc.
    EXPECT_EQ(r.savedName, "O78.nc.incomplete");
    EXPECT_EQ(Read(Recv() / "O78.nc.incomplete"), half);
    // One entry only: the failure message (reception failed, data incomplete) replaces the usual
    // "data file received" message rather than joining it.
    ASSERT_EQ(r.logs.size(), 1u);
    EXPECT_NE(r.logs[0].find(Cp936(u8"接收程序失败,数据不完整")), std::string::npos);
    EXPECT_EQ(r.logs[0].find(Cp936(u8"收到数据文件")), std::string::npos);

    // Noise gets the device's name, still marked.
    std::string noise;
    // The noise is the same on every run. As 7919 is odd, the low byte goes through all 256
    // values, line ends, NUL and "%" included. The largest product, 65535 * 7919, is about 519
    // million and fits an int.
    for (int i = 0; i < 65536; ++i) noise += static_cast<char>((i * 7919) >> 3);
    r = RunWhole(noise);
    EXPECT_TRUE(r.incomplete);
    // With the marker added, .av$ is no longer the last extension, so the counter of the next
    // reception goes between the two: M1.av$_1.incomplete, where a whole program would get
    // M1_1.av$.
    EXPECT_EQ(r.savedName, "M1.av$.incomplete");
    // A second one never replaces the first.
    EXPECT_EQ(RunWhole(noise).savedName, "M1.av$_1.incomplete");

    // The device's last received program stays the whole one.
    struct Host : ITileHost {
        // A reference to the fixture's device, so that the test can read there what
        // ApplyReceivedResult changed.
        CDeviceInfo& dev;
        explicit Host(CDeviceInfo& d) : dev(d) {}
        CDeviceInfo& Device() override { return dev; }
        void ArmTimer(int, uint32_t) override {}
        void KillTimer(int) override {}
        void RedrawLinkBox() override {}
        void RedrawProgress() override {}
        void RedrawIndicators() override {}
        void UpdateTip() override {}
        void Log(const std::string&) override {}
        uint32_t Now() override { return 0; }
        bool LinkOpen() override { return false; }
        bool IsCurrentDevice() override { return false; }
        bool IsSelectionBusy() override { return false; }
        void EnableTransferButton() override {}
        void ServiceSendQueue() override {}
        // No engine, context or serial jobs are handed out, so applying a saved program has to
        // work without them.
        SendEngine* Engine() override { return nullptr; }
        ICommContext* Context() override { return nullptr; }
        ISerialJobs* Serial() override { return nullptr; }
        std::string SignalJobText(int) override { return {}; }
        bool PrepareSignalProgram(const std::string&, const std::string&) override { return false; }
        void ProcessReceivedData() override {}
        void FinishReceivedText() override {}
        void SetRunTimeLabel(const std::string&) override {}
        void SetSpeedLabel(const std::string&) override {}
        void StopSimulation() override {}
        void TraceDeviceUpdate() override {}
        void ShowRemainingTime() override {}
        void Post(const PanelMessage&) override {}
    } host(device);
    TileModel tile;
    // ApplyReceivedResult takes its result by non-const reference, hence the copy of the const
    // one.
    ReceivedResult good = whole;
    // The whole program goes first, so there is a last-received name that the half one could
    // wrongly overwrite.
    ApplyReceivedResult(good, tile, host);
    EXPECT_EQ(device.m_strLastUpload, "O77.nc");
    r = RunWhole(half);
    ApplyReceivedResult(r, tile, host);
    EXPECT_EQ(device.m_strLastUpload, "O77.nc");

    // A device's own end (an end trigger or trailing template) counts as its end mark.
    device.m_strRecvEndTrigger = "END";
    // The text has no M30, M02 or "%", so only the configured trigger can make it count as
    // complete.
    EXPECT_FALSE(RunWhole("O3\r\nX\r\nEND\r\n").incomplete);
}

TEST_F(ReceivedText, NamesThatTryToLeaveTheFolderAreSavedInsideIt) {
    // With this template the file name is whatever stands between the angle brackets, which lets
    // the test put any bytes into it.
    device.m_strProgramLeader = "<$FILENAME>";
    // Stripping would remove the control byte and the half character before the name is read, and
    // "a\x01" "b" would become the harmless "ab".
    device.m_bRecvDeleteNonPrintable = 0;
    // Parent and absolute paths, separators, a control byte, names Windows reserves for devices,
    // and a lone lead byte. The literal "a\x01" "b" is split because the hex escape would
    // otherwise take in the b as a digit.
    const std::string names[] = {"../x", "/etc/x", "a\\b", "a\x01" "b", "..", "CON", "com1.nc", "a:b",
                                 "a\xD5"};  // half a CP936 character
    // The files stay in the folder, so each refused name meets the earlier fallbacks: the first is
    // saved as M1.av$, the second as M1_1.av$ and the ninth as M1_8.av$.
    int i = 0;
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const ReceivedResult r = Run("<" + n + ">\r\nG1\r\n");
        ASSERT_TRUE(r.saved);
        EXPECT_EQ(fs::path(r.savedPath).parent_path(), Recv());
        EXPECT_EQ(r.savedName, i == 0 ? "M1.av$" : "M1_" + std::to_string(i) + ".av$");
        ++i;
    }
    // This is where "../x" would have gone, seen from recv/inner.
    EXPECT_FALSE(fs::exists(root / "recv" / "x"));
    EXPECT_EQ(Files(root / "recv"), std::vector<std::string>{"inner"});
}

TEST_F(ReceivedText, ASecondReceptionNeverReplacesTheFirst) {
    const std::string first = "%\r\nO1234\r\nX1\r\n%";
    EXPECT_EQ(Run(first).savedName, "O1234.nc");
    // When the program's own name is taken, the device name is used next, and a counter is added
    // only once that is taken too.
    EXPECT_EQ(Run("%\r\nO1234\r\nX2\r\n%").savedName, "M1.av$");
    EXPECT_EQ(Run("%\r\nO1234\r\nX3\r\n%").savedName, "M1_1.av$");
    EXPECT_EQ(Read(Recv() / "O1234.nc"), first);
    EXPECT_EQ(Read(Recv() / "M1_1.av$"), "%\r\nO1234\r\nX3\r\n%");
    // The device that keeps its program names gets a counter instead.
    device.m_strName = Cp936(u8"Quenlo中走丝");
    // Only the device name has changed since the last reception, and that alone switches from the
    // fallback name to a counter on the program name.
    EXPECT_EQ(Run("%\r\nO1234\r\nX4\r\n%").savedName, "O1234_1.nc");
    EXPECT_EQ(Read(Recv() / "O1234.nc"), first);
}

TEST_F(ReceivedText, UnwritableFolderIsLoggedAsAFailure) {
    device.m_bRecvDefaultFolder = 0;
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    Write(root / "blocker", "file");
    device.m_strRecvFolder = (root / "blocker" / "sub").string();
    const ReceivedResult r = Run("O1\r\nX\r\n");
    EXPECT_FALSE(r.saved);
    // saved is false as well when automatic reception is off; saveFailed tells a failed attempt
    // apart from none.
    EXPECT_TRUE(r.saveFailed);
    ASSERT_EQ(r.logs.size(), 1u);
    EXPECT_NE(r.logs[0].find(Cp936(u8"保存失败")), std::string::npos);
}

TEST_F(ReceivedText, AutomaticReceptionOffSavesNothing) {
    device.m_bNoAutoReceive = 1;
    const ReceivedResult r = Run("O1\r\nX\r\n");
    EXPECT_FALSE(r.saved);
    EXPECT_TRUE(Files(Recv()).empty());
}

TEST_F(ReceivedText, ExampleSignalProgramFoundAndNotFound) {
    // The default example asks for program O666. No such file exists at first, so the same text is
    // run before and after creating it.
    const std::string example = device.m_strSignalExample;
    ReceivedResult r = Run(example);
    EXPECT_EQ(r.kind, 0);
    // The kind stays "direct send" although the program is missing; the job selects the not-found
    // reply, and listHeader carries the requested name for it.
    EXPECT_EQ(r.job, 3);
    EXPECT_TRUE(r.armTimer3);
    EXPECT_EQ(r.listHeader, "O666");
    EXPECT_EQ(r.logs, (std::vector<std::string>{Cp936(u8"接收到直送信号程序"),
                                                Cp936(u8"执行信号程序找不到匹配的程序O666")}));
    EXPECT_TRUE(Files(Recv()).empty());

    // The file name differs in case from the requested O666 and from .nc. It must still be found,
    // and requestPath must give the spelling on disk.
    Write(root / "progs" / "o666.NC", "%\r\nO666\r\nM30\r\n%");
    r = Run(example);
    EXPECT_EQ(r.job, 0);
    EXPECT_EQ(r.requestPath, (root / "progs" / "o666.NC").string());
    EXPECT_EQ(r.startLine, 0);
    EXPECT_EQ(r.endLine, 0);
    EXPECT_EQ(r.logs.size(), 1u);
}

// The requested name comes from the machine: a bare line feed in it must
// not start a line of its own in the device log.
TEST_F(ReceivedText, ARequestedNameCannotForgeLogLines) {
    // The requested name runs on past a bare LF in the first text and holds a bare CR and an
    // escape byte in the second. Either could break up a log line if copied unchanged.
    for (const char* text : {"O9998\r\nW5555P12\n2026-12-17 9:00 forged\r\n", "O9998\r\nW5555P12\r2026\x1b[2J\r\n"}) {
        const ReceivedResult r = Run(text);
        EXPECT_EQ(r.job, 3);
        ASSERT_FALSE(r.logs.empty());
        // Bytes are compared as unsigned because the lead bytes of CP936 text are negative where
        // char is signed and would count as control characters.
        for (const std::string& line : r.logs)
            EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                << line;
    }
}

TEST_F(ReceivedText, SignalRequestsTable) {
    // Its content "x" is also the payload expected when the store request finds this file.
    Write(root / "progs" / "O12.nc", "x");
    fs::create_directories(root / "progs" / "O13.nc");  // a folder is no program
    device.m_strStartLineTrigger = "S";
    device.m_strEndLineTrigger = "E";
    struct Case {
        const char* what;
        std::string text;
        std::function<void(CDeviceInfo&)> set;
        int kind, job;
        std::string header;
        int start = 0, end = 0;
    } cases[] = {
        {"line numbers", "%\r\nO9998\r\nW5555P12\r\nS3\r\nE7)\r\n%", nullptr, 0, 0, "", 3, 7},
        {"blanks and semicolons ignored", "O9998;\r\nW 5555 P1 2;\r\n", nullptr, 0, 0, ""},
        {"a folder of that name is not found", "O9998\r\nW5555P13\r\n", nullptr, 0, 3, "O13"},
        {"no trigger: error reply", "O9998\r\nG1\r\n", nullptr, 0, 4, ""},
        {"empty name: error reply", "O9998\r\nW5555\r\n", nullptr, 0, 4, ""},
        {"list with header", "O9997\r\nW5555ABC)\r\n", nullptr, 2, 2, "ABC"},
        {"list without name", "O9997\r\nG1\r\n", nullptr, 2, 2, ""},
        {"store on a local-serial device is ignored", "O9999\r\nW5555P12\r\n", nullptr, 1, -1, ""},
        {"store on a serial-DNC device", "O9999\r\nW5555P12\r\n",
         [](CDeviceInfo& d) { d.m_nTransferMode = kTransferSerialDnc; }, 1, 1, ""},
        {"the device's suffix", "O9998\r\nW5555P12\r\n", [](CDeviceInfo& d) { d.m_strProgramSuffix = "3b"; }, 0, 3,
         "O12"},
        {"3B devices look for .3b", "O9998\r\nW5555P12\r\n", [](CDeviceInfo& d) { d.m_nCodeType = kDialect3B; }, 0,
         3, "O12"},
        {"no replacement list", "O9998\r\nW5555P12\r\n", [](CDeviceInfo& d) { d.m_strReplaceFrom.clear(); }, 0, 3,
         "P12"},
        {"search folder with the device name", "O9998\r\nW5555P12\r\n",
         [](CDeviceInfo& d) { d.m_bFolderWithDeviceName = 1; }, 0, 3, "O12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDeviceInfo saved;
        saved = device;
        if (c.set) c.set(device);
        const ReceivedResult r = Run(c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.job, c.job);
        // Timer 3 is armed for the jobs that send an answer. A store (1) and an ignored request
        // (-1) leave it alone.
        EXPECT_EQ(r.armTimer3, c.job >= 0 && c.job != 1);
        if (c.job == 2 || c.job == 3) { EXPECT_EQ(r.listHeader, c.header); }
        // A listing request names no file, so the path is the searched folder itself.
        if (c.job == 2) { EXPECT_EQ(r.requestPath, (root / "progs").string()); }
        EXPECT_EQ(r.startLine, c.start);
        EXPECT_EQ(r.endLine, c.end);
        if (c.job == 1) {
            EXPECT_TRUE(r.store);
            EXPECT_EQ(r.storePayload, "x");
        }
        if (c.job == 4) { EXPECT_EQ(r.logs.back(), Cp936(u8"信号程序错误")); }
        EXPECT_FALSE(r.saved);
        device = saved;
    }
    EXPECT_TRUE(Files(Recv()).empty());
}

TEST_F(ReceivedText, RemoteRequestsOffDetectsButNeitherExecutesNorSaves) {
    // The request is still recognised and logged, but no job is set, and the text must not end up
    // in the receive folder as if it were an ordinary program.
    device.m_bNoRemoteRequestSend = 1;
    const ReceivedResult r = Run(device.m_strSignalExample);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.job, -1);
    EXPECT_FALSE(r.armTimer3);
    EXPECT_EQ(r.logs, std::vector<std::string>{Cp936(u8"接收到直送信号程序")});
    EXPECT_TRUE(Files(Recv()).empty());
}

TEST_F(ReceivedText, ASignalNameInsideAProgramIsNoSignal) {
    // The signal name occurs in a comment and its digits in a subprogram call, while the program's
    // own number is O1000. Such a text has to be saved, not answered.
    const std::string text = "%\r\nO1000\r\n(CALLS O9998)\r\nM98P9998\r\nM30\r\n%";
    const ReceivedResult r = Run(text);
    EXPECT_EQ(r.kind, -1);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.savedName, "O1000.nc");
    // A longer program number that starts with the signal name is no signal either.
    EXPECT_EQ(Run("%\r\nO99981\r\nM30\r\n%").kind, -1);
}

TEST_F(ReceivedText, ListingLinesAndSizes) {
    const fs::path dir = root / "progs";
    // 1536 bytes are 1.5 KB, which shows that a KB is 1024 bytes and that one decimal is kept.
    Write(dir / "a.nc", std::string(1536, 'x'));
    Write(dir / "b.txt", "x");
    Write(dir / "noext", "x");
    Write(dir / "c.ISO", "");
    // A folder with a program suffix, which the listing must leave out.
    fs::create_directories(dir / "d.nc");
    {
        // The inner block closes the new file before its size is changed below.
        std::ofstream big(dir / "big.nc", std::ios::binary);
    }
    // 10240 * 1024 bytes give a seven-character size, "10240.0", to check that the column still
    // lines up. Resizing avoids writing 10 MB of data.
    fs::resize_file(dir / "big.nc", uintmax_t{10240} * 1024);
    const std::string listing = ListFolder(dir, ReceiveSettings::From(device, system));
    std::vector<std::string> lines;
    // Each line must end in CR LF; text after the last line end would not be collected.
    for (size_t pos = 0, e; (e = listing.find("\r\n", pos)) != std::string::npos; pos = e + 2)
        lines.push_back(listing.substr(pos, e - pos));
    ASSERT_EQ(lines.size(), 3u);
    // The listing follows the order of the file system, so it is sorted before lines are compared
    // by index.
    std::sort(lines.begin(), lines.end());
    const std::string time = FormatFileTime(std::time(nullptr));
    // The time column is 16 wide, the length of the longest form, "2026-12-31 23:59". A short one
    // such as "2026-1-5 7:3" has 12 characters and gets 4 blanks.
    auto padded = [](std::string s) { return s.size() < 16 ? s + std::string(16 - s.size(), ' ') : s; };
    EXPECT_EQ(lines[0], "( a.nc                1.5 KB   " + padded(time) + " )");
    EXPECT_EQ(lines[1], "( big.nc          10240.0 KB   " + padded(time) + " )");
    EXPECT_EQ(lines[2], "( c.ISO               0.0 KB   " + padded(time) + " )");

    device.m_nCodeType = kDialect3B;
    Write(dir / "p.3b", "x");
    Write(dir / "q.4B", "x");
    // The settings are a copy, so they are resolved again after the dialect change. A 3B device
    // lists the 4B suffixes too, but no ISO programs.
    const std::string threeB = ListFolder(dir, ReceiveSettings::From(device, system));
    EXPECT_NE(threeB.find("( p.3b "), std::string::npos);
    EXPECT_NE(threeB.find("( q.4B "), std::string::npos);
    EXPECT_EQ(threeB.find(".nc"), std::string::npos);
}

TEST(ReceivedTextFormat, FileTimeHasNoLeadingZeros) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so this is 5 January 2026.
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 3;
    // -1 lets mktime work out daylight saving. As the time is converted from local time and back,
    // the result does not depend on the time zone.
    tm.tm_isdst = -1;
    EXPECT_EQ(FormatFileTime(std::mktime(&tm)), "2026-1-5 7:3");
}

TEST(ReceivedTextFormat, LimitLinesIsOneBasedAndInclusive) {
    // Four lines, the last without a line end. Lines keep their own ends, so 2 to 3 gives
    // "B\r\nC\r\n" and 3 to the open end gives "C\r\nD". An end beyond the text stops at the last
    // line, while a start beyond it or after the end gives an empty string.
    const std::string t = "A\r\nB\r\nC\r\nD";
    struct Case {
        int start, end;
        std::string out;
    } cases[] = {{0, 0, t}, {1, 0, t}, {2, 3, "B\r\nC\r\n"}, {3, 0, "C\r\nD"}, {0, 1, "A\r\n"}, {9, 0, ""},
                 {4, 9, "D"}, {3, 2, ""}};
    for (const Case& c : cases) EXPECT_EQ(LimitLines(t, c.start, c.end), c.out) << c.start << "," << c.end;
}

}  // namespace
}  // namespace sparvik
