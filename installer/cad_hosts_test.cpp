/*
 * Checks registry access, the detection of CAD hosts and the binding of table rows to check boxes.
 * Tests that touch the registry build a BrisgateWorld first, because the static seeding helpers
 * and the code under test then both work on folders below that world's root. The large detection
 * test seeds hits next to near misses, asks the Detect functions about single rows, and then lets
 * BrisgateModel::DetectAll go over the same tree, so that both ways have to agree on what is
 * present.
 */
#include "installer/cad_hosts.h"

#include <gtest/gtest.h>

#include <set>

#include "installer/brisgate_model.h"
#include "installer/brisgate_test_fixture.h"

namespace sparvik::brisgate {
namespace {

using testing::BrisgateWorld;
namespace fs = std::filesystem;

// The trailing backslashes let root, vendor key and release be joined directly: kHkcu + kAcad +
// "R18.0" is a full key path.
const std::string kAcad = "SOFTWARE\\Autodesk\\AutoCAD\\";
const std::string kHklm = "HKEY_LOCAL_MACHINE\\";
const std::string kHkcu = "HKEY_CURRENT_USER\\";

// One CRegistryValue is pointed at case after case, so the later reads rely on the value that the
// first write left under HKLM in the default view.
TEST(BrisgateRegistryValue, RootTypeAndCreation) {
    BrisgateWorld world;
    CRegistryValue reg;
    reg.SetKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane");
    reg.SetValueName("EdmCutDir", "CString");
    std::string s = "/opt/sparvik";
    ASSERT_TRUE(reg.AccessString(s, false, true));
    const fs::path key = registry::KeyFolder(registry::Root::LocalMachine, registry::View::Default, "SOFTWARE\\Tolvane");
    EXPECT_TRUE(fs::is_directory(key));  // the write created the key
    // rfind with start 0 can match only at position 0, so this is a prefix test: the key's folder
    // must lie below this world's own HKLM folder.
    EXPECT_EQ(key.string().rfind((world.root / "registry" / "HKLM").string(), 0), 0u);

    // The root is found by the substring anywhere; anything else is HKCU.
    reg.SetKey("XHKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane");
    std::string r;
    // The key is still the text after the first backslash, "SOFTWARE\Tolvane", so the misspelled
    // root reaches the value written above.
    EXPECT_TRUE(reg.AccessString(r, true, true));
    EXPECT_EQ(r, "/opt/sparvik");
    reg.SetKey("HKEY_CURRENT_USER\\SOFTWARE\\Tolvane");
    EXPECT_FALSE(reg.AccessString(r, true, true));
    EXPECT_FALSE(fs::exists(world.root / "registry" / "HKCU"));  // a read creates nothing

    // The other view and the other type fail; an unknown type name fails.
    reg.SetKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane");
    EXPECT_FALSE(reg.AccessString(r, true, false));
    uint32_t d = 0;
    EXPECT_FALSE(reg.AccessDword(d, true, true));
    reg.SetValueName("EdmCutDir", "CSTRING");
    EXPECT_FALSE(reg.AccessString(r, true, true));
    // Now the type name suits AccessDword, so the refusal has to come from the stored value and no
    // longer from the type check.
    reg.SetValueName("EdmCutDir", "DWORD");
    EXPECT_FALSE(reg.AccessDword(d, true, true));  // a string value is not a number

    // 511 bytes fit the 512-byte buffer, 512 do not.
    reg.SetValueName("Long", "CString");
    // AccessString takes its value by non-const reference for both directions, so even texts that
    // are only written need named variables.
    std::string longest(511, 'x'), tooLong(512, 'x');
    EXPECT_TRUE(reg.AccessString(longest, false, true));
    EXPECT_FALSE(reg.AccessString(tooLong, false, true));

    reg.SetValueName("EdmCutDir", "CString");
    // The value was written in the default view, the one DeleteValue works in; the second call
    // finds nothing left to delete.
    EXPECT_TRUE(reg.DeleteValue());
    EXPECT_FALSE(reg.DeleteValue());
    // A failed read must leave the caller's string alone, so a preset default survives a missing
    // value.
    r = "kept";
    EXPECT_FALSE(reg.AccessString(r, true, true));
    EXPECT_EQ(r, "kept");
}

// Seeds one AutoCAD release: CurVer under root, the product key under HKLM.
void SeedAutoCad(const std::string& release, const std::string& curVerRoot, const std::string& location,
                 bool defaultView) {
    // CurVer holds the name of a subkey, so detection has to go from R18.0 to R18.0\ACAD-8001:804
    // before it can read AcadLocation. The two values may lie under different roots but share one
    // view; defaultView false puts both in the 64-bit view.
    BrisgateWorld::SetString(curVerRoot + kAcad + release, "CurVer", "ACAD-8001:804", defaultView);
    BrisgateWorld::SetString(kHklm + kAcad + release + "\\ACAD-8001:804", "AcadLocation", location, defaultView);
}

// Each seed below is either a complete installation or one that misses by a single point: the
// root, the view, the value name or the product key. The table further down says which row must be
// found.
TEST(BrisgateDetection, EachRowByItsRootAndView) {
    BrisgateWorld world;
    SeedAutoCad("R18.0", kHkcu, "C:\\ACAD2010", false);  // 2010 only in the 64-bit view
    SeedAutoCad("R15.0", kHklm, "C:\\ACAD2002", true);   // row 1 reads CurVer under HKLM
    SeedAutoCad("R16.0", kHklm, "C:\\ACAD2004", true);   // row 2 reads it under HKCU: not found
    SeedAutoCad("R25.1", kHkcu, "C:\\ACAD2026", true);
    // CurVer without a product key, and a CurVer that names no key.
    BrisgateWorld::SetString(kHkcu + kAcad + "R19.0", "CurVer", "ACAD-9001:804");
    // The tree is made of folders, where ".." would lead back up to the AutoCAD key itself; row 12
    // must still come out as not found.
    BrisgateWorld::SetString(kHkcu + kAcad + "R19.1", "CurVer", "..");

    const std::string caxa = kHklm + "SOFTWARE\\CAXA\\";
    BrisgateWorld::SetString(caxa + "CAXA CAD\\22.0", "InstallDir", "C:\\CAXA2022");  // 64-bit product in the 32-bit view
    BrisgateWorld::SetString(caxa + "CAXA CAD\\18.0", "InstallDir", "C:\\CAXA2018");
    BrisgateWorld::SetString(caxa + "CAXA CAD\\24.0", "InstallDir", "C:\\CAXA2024", false);
    BrisgateWorld::SetString(caxa + "Wedm\\19.0", "Path", "C:\\WEDM2019", false);
    BrisgateWorld::SetString(caxa + "CAXA CAD\\16.0", "Path", "C:\\WrongValue");  // row 4 reads InstallDir

    BrisgateWorld::SetString(kHklm + "SOFTWARE\\ZWSOFT\\ZWCADM\\2025\\zh-CN", "Location", "C:\\ZW2025");  // 32-bit only
    BrisgateWorld::SetString(kHklm + "SOFTWARE\\ZWSOFT\\ZWCADM\\2026\\zh-CN", "Location", "C:\\ZW2026", false);

    BrisgateWorld::SetString(kHklm + "SOFTWARE\\CAXA\\Wedm\\8.0", "Path", "C:\\WEDM8");
    const std::string app = kHkcu + "SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\";
    // Only two of the three counts are seeded; the missing one must come out as 0 in the checks on
    // p below.
    BrisgateWorld::SetDword(app + "AutoLoadEba", "AutoLoadEbaNum", 3);
    BrisgateWorld::SetDword(app + "Eba", "EbaNum", 2);

    struct Row {
        HostFamily family;
        int row;
        bool found;
        const char* location;
        int in64;
    };
    // AutoCAD is accepted from either view and the entry records which one: row 8 gives 1, row 1
    // gives 0. CAXA row 9 and ZWCAD row 1 are seeded in the default view only and must be missed.
    const Row rows[] = {
        {HostFamily::AutoCad, 8, true, "C:\\ACAD2010", 1},  {HostFamily::AutoCad, 1, true, "C:\\ACAD2002", 0},
        {HostFamily::AutoCad, 2, false, "", 0},             {HostFamily::AutoCad, 20, true, "C:\\ACAD2026", 0},
        {HostFamily::AutoCad, 11, false, "", 0},            {HostFamily::AutoCad, 12, false, "", 0},
        {HostFamily::CaxaModule, 9, false, "", 0},          {HostFamily::CaxaModule, 5, true, "C:\\CAXA2018", 0},
        {HostFamily::CaxaModule, 10, true, "C:\\CAXA2024", 1}, {HostFamily::CaxaModule, 6, true, "C:\\WEDM2019", 1},
        {HostFamily::CaxaModule, 4, false, "", 0},          {HostFamily::Zwcad, 1, false, "", 0},
        {HostFamily::Zwcad, 2, true, "C:\\ZW2026", 1},      {HostFamily::Plugin, 2, true, "C:\\WEDM8", 0},
        {HostFamily::Plugin, 1, false, "", 0},
    };
    for (const Row& r : rows) {
        CadHostEntry e;
        e.index = r.row;
        bool found = false;
        switch (r.family) {
            case HostFamily::AutoCad: found = DetectAutoCad(r.row, e); break;
            case HostFamily::CaxaModule: found = DetectCaxa(r.row, e); break;
            case HostFamily::Plugin: found = DetectPluginHost(r.row, e); break;
            case HostFamily::Zwcad: found = DetectZwcad(r.row, e); break;
        }
        const std::string name = std::to_string(static_cast<int>(r.family)) + "/" + std::to_string(r.row);
        EXPECT_EQ(found, r.found) << name;
        // For a row that is absent only the return value counts; what the entry then holds is left
        // open.
        if (!r.found) continue;
        EXPECT_EQ(e.location, r.location) << name;
        // The view is not compared for plug-in hosts; their table entries carry 0 just to fill the
        // field.
        if (r.family != HostFamily::Plugin) {
            EXPECT_EQ(e.in64BitView, r.in64) << name;
        }
    }

    CadHostEntry a;
    ASSERT_TRUE(DetectAutoCad(8, a));
    EXPECT_EQ(a.startupName, "acad2010");
    CadHostEntry c;
    ASSERT_TRUE(DetectCaxa(5, c));
    EXPECT_EQ(c.startupName, "CxAutorun.cx");
    CadHostEntry z;
    ASSERT_TRUE(DetectZwcad(2, z));
    EXPECT_EQ(z.startupName, "ZWCADM2026");
    CadHostEntry p;
    ASSERT_TRUE(DetectPluginHost(2, p));
    // The key keeps its root and its final backslash, so subkeys such as "Eba" can be appended as
    // they are.
    EXPECT_EQ(p.applicationKey, app);
    EXPECT_EQ(p.autoLoadCount, 3u);
    EXPECT_EQ(p.ebaCount, 2u);
    EXPECT_EQ(p.ebaPathCount, 0u);

    // Detection reads only: the registry tree is as it was.
    const auto before = BrisgateWorld::Snapshot(world.root / "registry");
    BrisgateModel model(world.source);
    model.DetectAll();
    EXPECT_EQ(BrisgateWorld::Snapshot(world.root / "registry"), before);

    // Ticked and found exactly for the rows found, by box id.
    const std::set<int> found = {1007, 1000, 1032, 1023, 1031, 1026, 1036, 1019};
    for (int i = 0; i < kBoxCount; ++i) {
        // m_checks has no ids of its own: place i belongs to the box at place i of kBoxOrder.
        const int box = kBoxOrder[static_cast<size_t>(i)];
        EXPECT_EQ(model.m_checks[static_cast<size_t>(i)], found.count(box) ? 1 : 0) << box;
        EXPECT_EQ(model.BoxFound(box), found.count(box) == 1) << box;
    }
    EXPECT_EQ(model.m_autoCadHosts.size(), 3u);
    // R18.0, row 8, was seeded before R15.0, row 1, so the order of the list cannot come from the
    // order of seeding.
    EXPECT_EQ(model.m_autoCadHosts[0].index, 1);  // table order
    EXPECT_EQ(model.m_caxaHosts.size(), 3u);
    EXPECT_EQ(model.m_pluginHosts.size(), 1u);
    EXPECT_EQ(model.m_zwcadHosts.size(), 1u);
}

TEST(BrisgateDetection, NoHostAtAllTicksNothingAndConfirmingChangesNothing) {
    BrisgateWorld world;
    BrisgateModel model(world.source);
    model.DetectAll();
    for (int i = 0; i < kBoxCount; ++i) {
        EXPECT_EQ(model.m_checks[static_cast<size_t>(i)], 0);
        EXPECT_FALSE(model.BoxFound(kBoxOrder[static_cast<size_t>(i)]));
    }
    model.m_checks.fill(1);  // even ticks forced on touch no host without an entry
    model.ApplyChoice();
    // Nothing was seeded, so there is no registry folder at the start; its absence here shows that
    // neither detecting nor confirming created a key.
    EXPECT_FALSE(fs::exists(world.root / "registry"));
    EXPECT_TRUE(fs::is_empty(world.hosts));
}

// Ties the three numberings together: box ids, places in kBoxOrder and 1-based table rows. Box
// 1017 and plug-in row 3 both lead to place 19, box 1024 and CAXA row 7 both to place 25, and
// ZWCAD row 2 takes the last place, 35.
TEST(BrisgateDetection, BoxesAreBoundById) {
    EXPECT_EQ(TickOfBox(1034), -1);
    EXPECT_EQ(TickOfBox(1017), 19);
    EXPECT_EQ(TickOfBox(1024), 25);
    EXPECT_EQ(TickOfRow(HostFamily::Plugin, 3), 19);
    EXPECT_EQ(TickOfRow(HostFamily::CaxaModule, 7), 25);
    EXPECT_EQ(TickOfRow(HostFamily::Zwcad, 2), 35);
    EXPECT_EQ(BoxOfRow(HostFamily::AutoCad, 21), -1);
    std::set<int> all(kBoxOrder.begin(), kBoxOrder.end());
    // A set drops duplicates, so 36 members mean that no id stands twice in kBoxOrder. The row
    // total below must match it, as a row without a box could not be chosen.
    EXPECT_EQ(all.size(), 36u);
    EXPECT_EQ(AutoCadRows().size() + CaxaRows().size() + PluginRows().size() + ZwcadRows().size(), 36u);
    for (int box : kBoxOrder) EXPECT_STRNE(BoxCaption(box), "") << box;
}

}  // namespace
}  // namespace sparvik::brisgate
