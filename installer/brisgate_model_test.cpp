/*
 * Runs installs and removals in the four host families against throw-away folders and a registry
 * kept in files, then compares file bytes, registry lists or whole-tree snapshots. Each test gets
 * a new world, and the model takes its shipped files from there. Where only a row and a registry
 * view matter, the host entry is filled by hand; the tests on registry lists and on the user's
 * confirmation detect first. Where a plug-in test repeats an install, it detects again, because
 * the entry carries the list counts read at detection.
 */
#include "installer/brisgate_model.h"

#include <gtest/gtest.h>

#include <chrono>

#include "installer/brisgate_test_fixture.h"
#include "installer/host_text.h"

namespace sparvik::brisgate {
namespace {

using testing::BrisgateWorld;
using testing::Marked;
using testing::ReadFile;
using testing::WriteFile;
namespace fs = std::filesystem;

const std::string kCmd(kCommandLine);
const std::string kLoad(kLoadLine);
const std::string kBlock(kZwcadBlock);
const std::string kCaxa(kCaxaModuleLine);

// A host entry without detection. The index is the table row counted from 1; together with in64 (1
// for the 64-bit registry view, 0 for the default one) it decides which module file is copied.
CadHostEntry Entry(int index, const std::string& location, const std::string& startupName, int in64) {
    CadHostEntry e;
    e.index = index;
    e.location = location;
    e.startupName = startupName;
    e.in64BitView = in64;
    return e;
}

class BrisgateInstall : public ::testing::Test {
protected:
    // The world has to stand before the model, which takes world.source when it is built; on
    // destruction the model goes first.
    BrisgateWorld world;
    BrisgateModel model{world.source};
};

// The load line stands in the middle of the file: an install puts the command line in its place
// and keeps the text around it. A row of at least 12 and the 64-bit view are both needed for
// tlqr14.db.
TEST_F(BrisgateInstall, AutoCadStartupFileAndModules) {
    CadHostEntry e = Entry(8, world.Install("acad2010", {"support"}), "acad2010", 1);
    const fs::path support = world.hosts / "acad2010" / "support";
    WriteFile(support / "acad2010.lsp", "(defun s::startup ())\r\n" + kLoad + "\r\n(if (not x) (y))\r\n");

    model.InstallAutoCad(e);
    EXPECT_EQ(ReadFile(support / "tltool.vlx"), Marked("tltool.vlx"));
    EXPECT_EQ(ReadFile(support / "acad.dvb"), Marked("tlqr.db"));  // row 8 < 12
    const std::string installed = "(defun s::startup ())\r\n" + kCmd + "\r\n(if (not x) (y))\r\n";
    EXPECT_EQ(ReadFile(support / "acad2010.lsp"), installed);
    model.InstallAutoCad(e);
    EXPECT_EQ(ReadFile(support / "acad2010.lsp"), installed);

    model.RemoveAutoCad(e);
    EXPECT_FALSE(fs::exists(support / "acad.dvb"));
    EXPECT_TRUE(fs::exists(support / "tltool.vlx"));  // stays, and the load line is not put back
    // The command line brings its own line end, so cutting it out leaves the two line ends around
    // it, which make an empty line.
    EXPECT_EQ(ReadFile(support / "acad2010.lsp"), "(defun s::startup ())\r\n\r\n(if (not x) (y))\r\n");

    // 2014 and later in the 64-bit view take the 64-bit project.
    CadHostEntry e14 = Entry(12, world.Install("acad2014", {"support"}), "acad2014", 1);
    model.InstallAutoCad(e14);
    EXPECT_EQ(ReadFile(world.hosts / "acad2014/support/acad.dvb"), Marked("tlqr14.db"));
    CadHostEntry e14x32 = Entry(12, world.Install("acad2014b", {"support"}), "acad2014", 0);
    model.InstallAutoCad(e14x32);
    EXPECT_EQ(ReadFile(world.hosts / "acad2014b/support/acad.dvb"), Marked("tlqr.db"));
}

// Removal must not create the file it would clean. Once an install has created it, a later removal
// empties it but does not delete it.
TEST_F(BrisgateInstall, MissingStartupFileIsCreatedByInstallOnly) {
    CadHostEntry e = Entry(20, world.Install("acad2026", {"support"}), "acad2026", 0);
    const fs::path lsp = world.hosts / "acad2026/support/acad2026.lsp";
    model.RemoveAutoCad(e);
    EXPECT_FALSE(fs::exists(lsp));
    model.InstallAutoCad(e);
    EXPECT_EQ(ReadFile(lsp), kCmd);  // only the command line, beginning with its line end
    model.RemoveAutoCad(e);
    EXPECT_EQ(ReadFile(lsp), "");

    // An empty CAXA list is created too and stays empty (no list end).
    CadHostEntry c = Entry(7, world.Install("caxa2020", {"Modules", "bin32"}), "CxAutorun.cx", 0);
    model.InstallCaxaModule(c);
    EXPECT_TRUE(fs::exists(world.hosts / "caxa2020/Modules/CxAutorun.cx"));
    EXPECT_EQ(ReadFile(world.hosts / "caxa2020/Modules/CxAutorun.cx"), "");
}

// A host must not be told to load a module that did not arrive, so the start-up file may change
// only after the deciding copy succeeded. The load line in the text is what an AutoCAD install
// would otherwise replace.
TEST_F(BrisgateInstall, FailedModuleCopyLeavesTheStartupFileUntouched) {
    const std::string original = "(if (not a))\r\n" + kLoad;
    CadHostEntry a = Entry(3, world.Install("acad2005", {"support"}), "acad2005", 0);
    WriteFile(world.hosts / "acad2005/support/acad2005.lsp", original);
    CadHostEntry z = Entry(1, world.Install("zw", {"support"}), "ZWCADM2025", 1);
    WriteFile(world.hosts / "zw/support/ZWCADM2025.lsp", original);
    // Row 3 takes tlqr.db and the ZWCAD host tlzw.db, so the deciding copy fails for both, while
    // the AutoCAD host still gets its tltool.vlx.
    fs::remove(world.source / "tlqr.db");
    fs::remove(world.source / "tlzw.db");
    model.InstallAutoCad(a);
    model.InstallZwcad(z);
    EXPECT_EQ(ReadFile(world.hosts / "acad2005/support/acad2005.lsp"), original);
    EXPECT_EQ(ReadFile(world.hosts / "zw/support/ZWCADM2025.lsp"), original);
    EXPECT_EQ(ReadFile(world.hosts / "acad2005/support/tltool.vlx"), Marked("tltool.vlx"));  // that copy does not matter
    EXPECT_FALSE(fs::exists(world.hosts / "acad2005/support/acad.dvb"));

    // A CAXA host whose module folder is missing: the copy fails, the list stays.
    CadHostEntry c = Entry(1, world.Install("caxa2011", {"Modules"}), "CxAutorun.cx", 0);
    const std::string list = "<Modules>\r\n</Modules>";
    WriteFile(world.hosts / "caxa2011/Modules/CxAutorun.cx", list);
    model.InstallCaxaModule(c);
    EXPECT_EQ(ReadFile(world.hosts / "caxa2011/Modules/CxAutorun.cx"), list);
}

// The block goes in between existing lines, and removal has to give back the former bytes exactly.
// Unlike the AutoCAD removal, this one deletes tltool.vlx too, which here came from tlzwtool.vlx.
TEST_F(BrisgateInstall, ZwcadBlockAndFiles) {
    CadHostEntry e = Entry(2, world.Install("zw2026", {"support"}), "ZWCADM2026", 1);
    const fs::path support = world.hosts / "zw2026/support";
    const std::string head = "(load \"doc.lsp\")\r\n";
    WriteFile(support / "ZWCADM2026.lsp", head + "(princ)\r\n");
    model.InstallZwcad(e);
    model.InstallZwcad(e);
    EXPECT_EQ(ReadFile(support / "ZWCADM2026.lsp"), head + kBlock + "(princ)\r\n");
    EXPECT_EQ(ReadFile(support / "tltool.vlx"), Marked("tlzwtool.vlx"));
    EXPECT_EQ(ReadFile(support / "zwtl.zvb"), Marked("tlzw.db"));
    model.RemoveZwcad(e);
    EXPECT_EQ(ReadFile(support / "ZWCADM2026.lsp"), head + "(princ)\r\n");
    EXPECT_FALSE(fs::exists(support / "tltool.vlx"));
    EXPECT_FALSE(fs::exists(support / "zwtl.zvb"));
}

TEST_F(BrisgateInstall, CaxaModuleByRowAndView) {
    const struct {
        int row;
        int in64;
        const char* source;
        const char* folder;
    } rows[] = {
        {1, 0, "ovrk.bk", "bin32"},       {1, 1, "ovrk16-64.bk", "bin64"}, {3, 1, "ovrk15.bk", "bin64"},
        {5, 0, "ovrk18-32.bk", "bin32"},  {6, 0, "ovrk18-32.bk", "bin"},   {6, 1, "ovrk16-64.bk", "bin"},
        {8, 1, "ovrk21-64.bk", "bin"},    {9, 1, "ovrk21-64.bk", "bin64"}, {10, 1, "ovrk21-64.bk", "bin"},
        {11, 1, "ovrk21-64.bk", "bin"},
    };
    const std::string list = "<?xml?>\r\n<Modules>\r\n<File Template =\"A\">a.crx</File>\r\n</Modules>\r\n";
    const std::string withLine =
        "<?xml?>\r\n<Modules>\r\n<File Template =\"A\">a.crx</File>" + kCaxa + "\r\n</Modules>\r\n";
    for (const auto& r : rows) {
        const std::string name = "caxa" + std::to_string(r.row) + "_" + std::to_string(r.in64);
        const std::string modules = r.row == 8 ? "bin/CAXADraft/Modules" : "Modules";
        // The three candidate folders exist for each row, so a wrong choice would still copy
        // without an error and is caught by the check on r.folder.
        CadHostEntry e = Entry(r.row, world.Install(name, {"bin", "bin32", "bin64", modules.c_str()}), "CxAutorun.cx",
                               r.in64);
        const fs::path folder = world.hosts / name;
        WriteFile(folder / modules / "CxAutorun.cx", list);
        model.InstallCaxaModule(e);
        model.InstallCaxaModule(e);
        EXPECT_EQ(ReadFile(folder / r.folder / "Virelan.crx"), Marked(r.source)) << name;
        EXPECT_EQ(ReadFile(folder / modules / "CxAutorun.cx"), withLine) << name;
        model.RemoveCaxaModule(e);
        EXPECT_FALSE(fs::exists(folder / r.folder / "Virelan.crx")) << name;
        EXPECT_EQ(ReadFile(folder / modules / "CxAutorun.cx"), list) << name;
    }

    // Without the list's end the list stays, the module is copied all the same.
    CadHostEntry e = Entry(4, world.Install("caxa16", {"Modules", "bin32"}), "CxAutorun.cx", 0);
    // The closing tag is there, but after a bare line feed. The list's end counts as such only
    // with carriage return and line feed before it, so no place for the line is found.
    WriteFile(world.hosts / "caxa16/Modules/CxAutorun.cx", "<Modules>\n</Modules>\n");
    model.InstallCaxaModule(e);
    EXPECT_EQ(ReadFile(world.hosts / "caxa16/Modules/CxAutorun.cx"), "<Modules>\n</Modules>\n");
    EXPECT_EQ(ReadFile(world.hosts / "caxa16/bin32/Virelan.crx"), Marked("ovrk16-32.bk"));
}

// The plug-in host's three lists as one comparable text.
class PluginHost {
public:
    explicit PluginHost(std::string key) : m_key(std::move(key)) {}
    // Prints the counts and the first slots as they are in the registry now. Missing values get a
    // text of their own, so one comparison also proves that a slot stayed empty.
    std::string Lists(int entries) const {
        std::string s = "AutoLoadEbaNum=" + BrisgateWorld::GetDword(m_key + "AutoLoadEba", "AutoLoadEbaNum") +
                        " EbaNum=" + BrisgateWorld::GetDword(m_key + "Eba", "EbaNum") +
                        " EbaPathNum=" + BrisgateWorld::GetDword(m_key + "EbaPath", "EbaPathNum") + "\n";
        for (int i = 0; i < entries; ++i) {
            const std::string n = std::to_string(i);
            s += n + ": " + BrisgateWorld::GetString(m_key + "AutoLoadEba", "AutoLoadEba" + n) + " | " +
                 BrisgateWorld::GetString(m_key + "Eba\\Eba" + n, "Name") + " | " +
                 BrisgateWorld::GetString(m_key + "Eba\\Eba" + n, "Path") + " | " +
                 BrisgateWorld::GetString(m_key + "EbaPath", "EbaPath" + n) + "\n";
        }
        return s;
    }
    void Seed(int n, const std::string& autoLoad, const std::string& name, const std::string& path,
              const std::string& folder) const {
        BrisgateWorld::SetString(m_key + "AutoLoadEba", "AutoLoadEba" + std::to_string(n), autoLoad);
        BrisgateWorld::SetString(m_key + "Eba\\Eba" + std::to_string(n), "Name", name);
        BrisgateWorld::SetString(m_key + "Eba\\Eba" + std::to_string(n), "Path", path);
        BrisgateWorld::SetString(m_key + "EbaPath", "EbaPath" + std::to_string(n), folder);
    }
    void Counts(uint32_t autoLoad, uint32_t eba, uint32_t ebaPath) const {
        BrisgateWorld::SetDword(m_key + "AutoLoadEba", "AutoLoadEbaNum", autoLoad);
        BrisgateWorld::SetDword(m_key + "Eba", "EbaNum", eba);
        BrisgateWorld::SetDword(m_key + "EbaPath", "EbaPathNum", ebaPath);
    }

private:
    std::string m_key;
};

class BrisgatePlugin : public BrisgateInstall {
protected:
    void SetUp() override {
        P = world.Install("wedm", {"bin"});
        E = P + "\\bin\\tledm.eba";
        BrisgateWorld::SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\CAXA\\Wedm\\8.0", "Path", P);
    }
    // Detection reads the counts afresh each run, as a new start of the program does.
    CadHostEntry Detect() {
        CadHostEntry e;
        // Detection does not set the index, yet the install chooses the shipped file by it, so it
        // has to match the row passed below.
        e.index = 2;
        EXPECT_TRUE(DetectPluginHost(2, e));
        return e;
    }
    const PluginHost host{"HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\"};
    std::string P, E;
};

// The counts start at 0. The first install writes slot 0 and raises them to 1, the second finds
// itself and changes nothing, the removal empties slot 0 but keeps 1, so the next install writes
// slot 1 and raises them to 2. Lowering a count could cut off another module's later slot.
TEST_F(BrisgatePlugin, AppendInstallTwiceRemoveAndAppendAfterTheGaps) {
    CadHostEntry e = Detect();
    model.InstallPlugin(e);
    EXPECT_EQ(ReadFile(world.hosts / "wedm/bin/tledm.eba"), Marked("tlebaxp.db"));
    // Name holds the full path of the module file, while Path and the folder list hold the host
    // folder without its bin part.
    const std::string once = "AutoLoadEbaNum=1 EbaNum=1 EbaPathNum=1\n0: " + E + " | " + E + " | " + P + " | " + P + "\n";
    EXPECT_EQ(host.Lists(1), once);

    e = Detect();
    model.InstallPlugin(e);
    EXPECT_EQ(host.Lists(2), once + "1: <absent> | <absent> | <absent> | <absent>\n");  // nothing grows

    e = Detect();
    model.RemovePlugin(e);
    EXPECT_FALSE(fs::exists(world.hosts / "wedm/bin/tledm.eba"));
    // Counts kept, our entries gone, our own folder entry found again.
    EXPECT_EQ(host.Lists(1), "AutoLoadEbaNum=1 EbaNum=1 EbaPathNum=1\n0: <absent> | <absent> | <absent> | <absent>\n");

    e = Detect();
    model.InstallPlugin(e);
    EXPECT_EQ(host.Lists(2), "AutoLoadEbaNum=2 EbaNum=2 EbaPathNum=2\n0: <absent> | <absent> | <absent> | <absent>\n"
                             "1: " + E + " | " + E + " | " + P + " | " + P + "\n");
}

// The old registration is recognized by its module name, whatever folder it gives, and rewritten
// in its own slot 1; appending would leave the host with the old path as well. Slot 0 belongs to
// another module and must stay.
TEST_F(BrisgatePlugin, AnotherFolderIsRepointedWithoutGrowing) {
    host.Counts(2, 2, 2);
    host.Seed(0, "C:\\Other\\x.eba", "C:\\Other\\x.eba", "C:\\Other", "C:\\Other");
    // The folder list has the bin part here, while Path lacks it. Both forms must be matched; the
    // bare folder is tried further down.
    host.Seed(1, "D:\\Old\\bin\\tledm.eba", "D:\\Old\\bin\\tledm.eba", "D:\\Old", "D:\\Old\\bin");
    CadHostEntry e = Detect();
    model.InstallPlugin(e);
    EXPECT_EQ(host.Lists(2), "AutoLoadEbaNum=2 EbaNum=2 EbaPathNum=2\n"
                             "0: C:\\Other\\x.eba | C:\\Other\\x.eba | C:\\Other | C:\\Other\n"
                             "1: " + E + " | " + E + " | " + P + " | " + P + "\n");

    // The folder entry as this installer writes it (the folder without "\bin").
    host.Seed(1, "D:\\Old\\bin\\tledm.eba", "D:\\Old\\bin\\tledm.eba", "D:\\Old", "D:\\Old");
    e = Detect();
    model.InstallPlugin(e);
    EXPECT_EQ(BrisgateWorld::GetString("HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\EbaPath", "EbaPath1"), P);
    EXPECT_EQ(BrisgateWorld::GetDword("HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\EbaPath", "EbaPathNum"), "2");
}

// Without its file name this path leaves no folder. An empty text is contained in any other, so a
// loose comparison would take C:\Other for the module's own folder and delete a foreign entry.
// Only the registration itself may go.
TEST_F(BrisgatePlugin, EmptyOldFolderMatchesNoFolderEntry) {
    host.Counts(1, 1, 1);
    host.Seed(0, "\\tledm.eba", "\\tledm.eba", "", "C:\\Other");
    CadHostEntry e = Detect();
    model.RemovePlugin(e);
    EXPECT_EQ(host.Lists(1), "AutoLoadEbaNum=1 EbaNum=1 EbaPathNum=1\n0: <absent> | <absent> | <absent> | C:\\Other\n");
}

// The search stops at 1,000, so whether the module is registered further on stays unknown.
// Appending would also add 1 to 0xFFFFFFFF, which gives 0 in 32 bits and would hide the whole
// list. The registry is therefore left as it is.
TEST_F(BrisgatePlugin, DamagedCountsAreWalkedOnlyToTheCap) {
    host.Counts(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    const auto before = BrisgateWorld::Snapshot(world.root / "registry");
    CadHostEntry e = Detect();
    EXPECT_EQ(e.autoLoadCount, 0xFFFFFFFFu);
    model.InstallPlugin(e);  // no registration found in the first 1,000: nothing appended, no wrap to 0
    model.RemovePlugin(e);
    EXPECT_EQ(BrisgateWorld::Snapshot(world.root / "registry"), before);

    // A registration inside the walked range is still re-pointed.
    host.Seed(7, "D:\\Old\\bin\\tledm.eba", "D:\\Old\\bin\\tledm.eba", "D:\\Old", "D:\\Old\\bin");
    e = Detect();
    model.InstallPlugin(e);
    EXPECT_EQ(BrisgateWorld::GetString("HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\AutoLoadEba",
                                       "AutoLoadEba7"),
              E);
    EXPECT_EQ(BrisgateWorld::GetDword("HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\Eba", "EbaNum"),
              "4294967295");
}

TEST_F(BrisgatePlugin, Row3ShipsTheOtherBuild) {
    const std::string p3 = world.Install("caxa3d", {"bin"});
    CadHostEntry e;
    e.index = 3;
    e.location = p3;
    e.applicationKey = "HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\CAXA3D\\9.0\\APPLICATION\\";
    model.InstallPlugin(e);
    EXPECT_EQ(ReadFile(world.hosts / "caxa3d/bin/tledm.eba"), Marked("tleba07.db"));
}

// A refusal has to come before the first write. The last location resolves to the acad folder,
// which has support and a matching acad2010.lsp, so for the AutoCAD and ZWCAD calls nothing but
// the ".." stands against it.
TEST_F(BrisgateInstall, UnusableLocationsTouchNothing) {
    world.Install("acad", {"support"});
    world.Install("nosupport", {});
    WriteFile(world.hosts / "acad/support/acad2010.lsp", "(a)");
    const std::string base = testing::HostForm(world.hosts);
    const std::string bad[] = {
        "",
        "hosts\\acad",                          // relative
        "C:\\ACAD",                              // a drive letter is relative here
        base + "\\missing",                      // no such folder
        base + "\\nosupport",                    // without the family's sub-folder
        base + "\\nosupport\\..\\acad",          // ".." leads elsewhere
    };
    const auto before = BrisgateWorld::Snapshot(world.root);
    for (const std::string& location : bad) {
        for (int in64 : {0, 1}) {
            CadHostEntry a = Entry(8, location, "acad2010", in64);
            model.InstallAutoCad(a);
            model.RemoveAutoCad(a);
            CadHostEntry z = Entry(1, location, "acad2010", in64);
            model.InstallZwcad(z);
            model.RemoveZwcad(z);
            CadHostEntry c = Entry(6, location, "acad2010", in64);
            model.InstallCaxaModule(c);
            model.RemoveCaxaModule(c);
            CadHostEntry p = Entry(2, location, "", in64);
            p.applicationKey = "HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\";
            model.InstallPlugin(p);
            model.RemovePlugin(p);
        }
    }
    EXPECT_EQ(BrisgateWorld::Snapshot(world.root), before);
}

TEST_F(BrisgateInstall, OddStartupFilesKeepEveryOtherByte) {
    CadHostEntry e = Entry(5, world.Install("acad2007", {"support"}), "acad2007", 0);
    const fs::path lsp = world.hosts / "acad2007/support/acad2007.lsp";
    // The length is given because the text begins with a zero byte; 15 is 14 written bytes and the
    // literal's closing zero. In CP936, 0x81 and the backslash after it form one character, which
    // must not be torn apart.
    const std::string binary("\0\x81\\\r(if (not\xff\n", 15);
    WriteFile(lsp, binary);
    fs::permissions(lsp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    model.InstallAutoCad(e);
    EXPECT_EQ(ReadFile(lsp), binary + kCmd);
    // The mode is still 0640: a file replaced by a newly written one would otherwise get default
    // rights.
    EXPECT_EQ(fs::status(lsp).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary name is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(lsp.parent_path())) ++files;
    EXPECT_EQ(files, 3);  // the start-up file, tltool.vlx, acad.dvb

    // A start-up file that is a folder is skipped.
    CadHostEntry d = Entry(6, world.Install("acad2008", {"support/acad2008.lsp"}), "acad2008", 0);
    model.InstallAutoCad(d);
    EXPECT_TRUE(fs::is_directory(world.hosts / "acad2008/support/acad2008.lsp"));
}

TEST_F(BrisgateInstall, ConfirmingInstallsTickedAndRemovesUnticked) {
    const std::string acad = world.Install("acad", {"support"});
    const std::string zw = world.Install("zw", {"support"});
    // This release reads CurVer from the current user, and its text then becomes the last part of
    // the local-machine key below. Both values have to be in the same view.
    BrisgateWorld::SetString("HKEY_CURRENT_USER\\SOFTWARE\\Autodesk\\AutoCAD\\R24.3", "CurVer", "ACAD-7101:804");
    BrisgateWorld::SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Autodesk\\AutoCAD\\R24.3\\ACAD-7101:804", "AcadLocation",
                             acad);
    // The last argument selects the 64-bit view, the only one that ZWCAD detection reads.
    BrisgateWorld::SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\ZWSOFT\\ZWCADM\\2025\\zh-CN", "Location", zw, false);
    WriteFile(world.hosts / "zw/support/ZWCADM2025.lsp", "(a)\r\n" + kBlock);
    model.DetectAll();
    // m_checks goes by position, not by box number: box 1035 is position 34. This must follow
    // DetectAll, which sets the ticks itself.
    model.m_checks[static_cast<size_t>(TickOfBox(1035))] = 0;  // the user unticks ZWCAD
    model.ApplyChoice();
    // This host is row 19 of its table yet first in its list, because the list holds just the
    // installations found.
    EXPECT_EQ(model.m_autoCadHosts[0].install, 1);
    EXPECT_EQ(model.m_zwcadHosts[0].install, 0);
    EXPECT_EQ(ReadFile(world.hosts / "acad/support/acad2024.lsp"), kCmd);
    EXPECT_EQ(ReadFile(world.hosts / "zw/support/ZWCADM2025.lsp"), "(a)\r\n");
}

}  // namespace
}  // namespace sparvik::brisgate
