/*
 * Exercises the FTP accounts from login through path resolution and listings to throttling, and
 * the settings built from the device configuration. Many cases are tables whose rows give the
 * input, the expected result code and, for paths, the PC path that must come back with it. Path
 * resolution runs against an FtpTree built inside the test, with a home folder, folders shared by
 * alias and links leading outside. The throttle tests pass the time in, so they jump minutes ahead
 * without waiting.
 */
#include "comm/ftp_account.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <tuple>
#include <fstream>
#include <iterator>

#include "comm/ftp_config.h"
#include "comm/ftp_fixture_test.h"
#include "config/ftp_password.h"
#include "config/system_info.h"
#include "core/archive.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace sparvik {
namespace {

using testing::FtpTree;

// Whatever the account holds of name, password and address must agree with the login. A name alone
// is not enough: an account with neither password nor address matches nobody.
TEST(FtpAccount, LoginMatchTable) {
    CUser withPw;
    withPw.m_strName = "cnc";
    withPw.m_strPassword = ProtectFtpPassword("Pw-1");
    CUser bound;  // no name, no password: identified by its address alone
    bound.m_strAddress = "10.0.0.7";
    CUser nothing;  // neither a name nor an address
    CUser openPw;   // a name, but neither a password nor an address
    openPw.m_strName = "open";
    // The address is a further condition here, not an alternative to the password.
    CUser both = withPw;
    both.m_strAddress = "10.0.0.7";
    struct Row {
        const CUser* user;
        const char *name, *password, *peer;
        bool match;
    } rows[] = {
        {&withPw, "cnc", "Pw-1", "1.2.3.4", true},
        {&withPw, "cnc", "pw-1", "1.2.3.4", false},
        {&withPw, "cnc", "", "1.2.3.4", false},
        {&withPw, "CNC", "Pw-1", "1.2.3.4", false},  // USER lower-cases before the check
        {&bound, "anyone", "", "10.0.0.7", true},
        {&bound, "anyone", "x", "10.0.0.8", false},
        {&nothing, "", "", "10.0.0.7", false},
        {&openPw, "open", "", "10.0.0.7", false},
        {&both, "cnc", "Pw-1", "10.0.0.8", false},  // the right password from another machine
        {&both, "cnc", "Pw-1", "10.0.0.7", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.user->Matches(r.name, r.password, r.peer), r.match) << r.name << "/" << r.password << "@" << r.peer;
}

// The literal is split into "\x81" "A" because a hex escape takes every hex digit that follows it,
// and A is one.
TEST(FtpAccount, NamesLowerCaseOnlyAsciiLetters) {
    EXPECT_EQ(FtpLowerName("CNC7"), "cnc7");
    // The second byte of a double-byte character ("机" is 0xBB 0xFA, "A"
    // can be a second byte too) is not a letter of its own.
    const std::string name = Cp936(u8"机A") + "\x81" "A";
    // The A after 机 stands alone and is lowered; the A after 0x81 is the second half of a
    // character and must stay.
    EXPECT_EQ(FtpLowerName(name), Cp936(u8"机a") + "\x81" "A");
    EXPECT_EQ(NormaliseFtpPath("\\\\a//b\\c//"), "/a/b/c");
}

// An account list written by an earlier version: a password in the clear,
// a home folder and an aliased folder.
TEST(FtpAccount, ReadsTheStoredFixture) {
    std::ifstream in(std::string(SPARVIK_TEST_DATA) + "/ftp_user.bin", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ArchiveReader r(bytes);
    CUser u;
    u.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(u.m_strName, "cnc7");
    EXPECT_EQ(u.m_nFlags, 1);
    EXPECT_TRUE(IsProtectedFtpPassword(u.m_strPassword));
    ASSERT_EQ(u.m_arrDirectories.size(), 2u);
    const CDirectory& h = u.m_arrDirectories[0];
    EXPECT_EQ(h.m_strPath, "/srv/ftp/m1");
    EXPECT_EQ(std::vector<int>({h.m_bAllowDownload, h.m_bAllowUpload, h.m_bAllowRename, h.m_bAllowDelete,
                                h.m_bAllowCreateDir, h.m_bIsHomeDir, h.m_nSpare}),
              std::vector<int>({1, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(u.m_arrDirectories[1].m_strAlias, "NC");
    EXPECT_EQ(u.m_arrDirectories[1].m_nSpare, 7);
}

// Compares every byte and then reads them back, so a change in field order or width shows up here
// and not as stored lists that no longer load.
TEST(FtpAccount, StoredFormIsByteExact) {
    CUser u;
    u.m_strName = "cnc";
    u.m_nFlags = 1;
    u.m_strAddress = "10.0.0.7";  // not stored
    u.m_arrFileTypes = {"NC"};    // not stored
    CDirectory d;
    d.m_strPath = "/p";
    d.m_bAllowDownload = 1;
    d.m_bIsHomeDir = 1;
    u.m_arrDirectories = {d};
    ArchiveWriter w;
    u.Serialize(w);
    // A string is a length byte and its text: 3 cnc, then 0 for the empty password. Flags 1 and
    // folder count 1 follow as 32-bit little-endian numbers, then 2 /p and one more empty string.
    // The last 28 bytes are seven 32-bit numbers: 1 for download, four zeros for the other rights,
    // 1 for the home flag and 0 for the spare.
    const std::vector<uint8_t> expected = {3, 'c', 'n', 'c', 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, '/', 'p', 0,
                                           1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(w.Data(), expected);
    ArchiveReader r(w.Data());
    CUser back;
    back.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(back.m_strName, "cnc");
    EXPECT_EQ(back.m_nFlags, 1);
    EXPECT_EQ(back.m_arrDirectories, u.m_arrDirectories);
    EXPECT_TRUE(back.m_strAddress.empty());

    // A folder count that cannot be there fails the load before allocating.
    std::vector<uint8_t> bad = expected;
    // Offsets 9 to 12 hold the folder count, after 4 bytes of name, 1 of password and 4 of flags.
    // The new bytes read as 0x7FFFFFFF, over two billion folders in a buffer of 45 bytes.
    bad[9] = 0xFF, bad[10] = 0xFF, bad[11] = 0xFF, bad[12] = 0x7F;
    ArchiveReader rb(bad);
    CUser b;
    EXPECT_THROW(b.Serialize(rb), ArchiveError);

    // An older list held the password in the clear; it is protected on load.
    ArchiveWriter old;
    old.WriteString("cnc");
    old.WriteString("clear");
    old.WriteI32(0);
    old.WriteI32(0);
    ArchiveReader ro(old.Data());
    CUser o;
    o.Serialize(ro);
    EXPECT_TRUE(IsProtectedFtpPassword(o.m_strPassword));
    EXPECT_TRUE(o.Matches("cnc", "clear", ""));
}

// CWD, the aliases and every way out of the shared folders.
TEST(FtpAccount, ChangeDirectoryTable) {
    FtpTree t;
    const CUser u = t.User();
    // The requested path comes back normalised even when the change is refused, while the current
    // folder moves only on kFtpAllowed. From /sub, ../../outside stops climbing at the root and
    // becomes /outside; that is not found, so the current folder stays /sub.
    struct Row {
        const char* from;
        const char* requested;
        int result;
        const char* normalised;
        const char* current;  // afterwards
    } rows[] = {
        {"/", "..", kFtpAllowed, "/", "/"},
        {"/", "sub", kFtpAllowed, "/sub", "/sub"},
        {"/sub", "..", kFtpAllowed, "/", "/"},
        {"/", "/sub/..", kFtpAllowed, "/", "/"},
        {"/", "//sub//", kFtpAllowed, "/sub", "/sub"},
        {"/", "\\sub", kFtpAllowed, "/sub", "/sub"},
        {"/", "SUB", kFtpAllowed, "/SUB", "/SUB"},  // without regard to case
        {"/", "NC", kFtpAllowed, "/NC", "/NC"},     // alias
        {"/", "nc/inner", kFtpAllowed, "/nc/inner", "/nc/inner"},
        {"/", "/../../..", kFtpAllowed, "/", "/"},  // never above "/"
        {"/sub", "../../outside", kFtpNotFound, "/outside", "/sub"},
        {"/", "link", kFtpNoPermission, "/link", "/"},  // a link to a folder outside
        {"/", "missing", kFtpNotFound, "/missing", "/"},
        {"/", "PART.NC", kFtpNotFound, "/PART.NC", "/"},
        // Every spelling of the root, and nothing at all, is the root.
        {"/sub", "/", kFtpAllowed, "/", "/"},
        {"/sub", "\\", kFtpAllowed, "/", "/"},
        {"/sub", "//", kFtpAllowed, "/", "/"},
        {"/sub", "\\\\//", kFtpAllowed, "/", "/"},
        {"/sub", "", kFtpAllowed, "/", "/"},
        {"/sub", "/.", kFtpAllowed, "/", "/"},
    };
    for (const auto& r : rows) {
        std::string current = r.from, requested = r.requested;
        EXPECT_EQ(u.ChangeDirectory(current, requested), r.result) << r.requested;
        EXPECT_EQ(requested, r.normalised) << r.requested;
        EXPECT_EQ(current, r.current) << r.requested;
    }
    // An absolute PC name is a virtual path like any other.
    std::string current = "/", requested = t.outside.string();
    EXPECT_EQ(u.ChangeDirectory(current, requested), kFtpNotFound);
}

// A real folder in the home wins over an alias of the same name; /NC has no such folder and leads
// to the shared one. The entry handed back tells which rights govern the path.
TEST(FtpAccount, PcFolderHidesAliasOfSameName) {
    FtpTree t;
    CDirectory entry;
    fs::path pc;
    ASSERT_EQ(t.User().ResolvePath("/progs", entry, pc), kFtpAllowed);
    EXPECT_EQ(pc, t.home / "progs");
    ASSERT_EQ(t.User().ResolvePath("/NC", entry, pc), kFtpAllowed);
    EXPECT_EQ(pc, t.shared);
    EXPECT_EQ(entry.m_bAllowUpload, 0);  // the alias entry's rights
    EXPECT_EQ(entry.m_bIsHomeDir, 0);
    ASSERT_EQ(t.User().ResolvePath("/", entry, pc), kFtpAllowed);
    EXPECT_EQ(entry.m_bIsHomeDir, 1);
    ASSERT_EQ(t.User().ResolvePath("/sub", entry, pc), kFtpAllowed);
    // The flag is set only for the home root itself, not for a folder below that takes its rights
    // from there.
    EXPECT_EQ(entry.m_bIsHomeDir, 0);  // governed from above
    CUser noHome = t.User();
    // With no entry marked as home, nothing stands behind / and it is refused; the first folder is
    // not used in its place.
    noHome.m_arrDirectories[0].m_bIsHomeDir = 0;
    EXPECT_EQ(noHome.ResolvePath("/", entry, pc), kFtpNoPermission);
}

// Checks the result code and the PC path together. The path is filled in for refusals inside the
// tree as well, such as notes.txt, so a non-empty path does not mean permission; for names that
// lead outside it stays empty.
TEST(FtpAccount, FileCommandTable) {
    FtpTree t;
    CUser typed = t.User();
    // The type check ignores case, as PART.NC shows, and a name without an extension, such as
    // README, fails it.
    typed.m_arrFileTypes = {"nc", "3b"};
    const CUser limited = t.User(false);
    struct Row {
        const CUser* user;
        const char* current;
        const char* name;
        int mode;
        int result;
        const char* pc;  // relative to the tree's root; "" = no path
    } rows[] = {
        {&typed, "/", "PART.NC", kFtpDownload, kFtpAllowed, "home/PART.NC"},
        {&typed, "/", "part.nc", kFtpDownload, kFtpAllowed, "home/PART.NC"},
        {&typed, "/sub", "deep.nc", kFtpDownload, kFtpAllowed, "home/sub/deep.nc"},
        {&typed, "/sub", "../PART.NC", kFtpDownload, kFtpAllowed, "home/PART.NC"},
        {&typed, "/", "NC/S1.NC", kFtpDownload, kFtpAllowed, "shared/S1.NC"},
        {&typed, "/", "NC/S1.NC", kFtpDelete, kFtpNoPermission, "shared/S1.NC"},
        {&typed, "/", "notes.txt", kFtpDownload, kFtpNoPermission, "home/notes.txt"},  // file types
        {&typed, "/", "README", kFtpDownload, kFtpNoPermission, "home/README"},
        {&typed, "/", "new.exe", kFtpUpload, kFtpNoPermission, "home/new.exe"},
        {&typed, "/", "new.nc", kFtpUpload, kFtpAllowed, "home/new.nc"},
        {&typed, "/", "missing.nc", kFtpDownload, kFtpNotFound, "home/missing.nc"},
        {&typed, "/", "nofolder/x.nc", kFtpUpload, kFtpNotFound, ""},
        {&limited, "/", "PART.NC", kFtpUpload, kFtpNoPermission, "home/PART.NC"},  // needs delete too
        {&limited, "/", "PART.NC", kFtpRename, kFtpNoPermission, "home/PART.NC"},
        // The ways out: "..", links, absolute PC names, "\".
        {&typed, "/", "../outside/secret.nc", kFtpDownload, kFtpNoPermission, ""},
        {&typed, "/sub", "..\\..\\outside\\secret.nc", kFtpDownload, kFtpNoPermission, ""},
        {&typed, "/", "link/secret.nc", kFtpDownload, kFtpNoPermission, ""},
        {&typed, "/", "flink.nc", kFtpDownload, kFtpNoPermission, ""},
        {&typed, "/", "flink.nc", kFtpUpload, kFtpNoPermission, ""},
        {&typed, "/", "dangle", kFtpUpload, kFtpNoPermission, ""},  // a link that leads nowhere
        {&typed, "/", "/NC/../../outside/secret.nc", kFtpDownload, kFtpNoPermission, ""},
        {&typed, "/", "", kFtpDownload, kFtpNotFound, ""},
        {&typed, "/", "/", kFtpDownload, kFtpNotFound, ""},
    };
    for (const auto& r : rows) {
        fs::path pc;
        EXPECT_EQ(r.user->ResolveFilePath(r.current, r.name, r.mode, pc), r.result) << r.name << " mode " << r.mode;
        // An empty string has to map to an empty path, because t.root / "" would give the root
        // with a trailing separator.
        EXPECT_EQ(pc, *r.pc ? t.root / r.pc : fs::path()) << r.name;
    }
    // A secret outside is never named by any path into the tree.
    const std::string absolute = (t.outside / "secret.nc").string();
    fs::path pc;
    EXPECT_EQ(typed.ResolveFilePath("/", absolute, kFtpDownload, pc), kFtpNotFound);
}

// Code and path have to be read together. On create, kFtpAllowed means the folder is already
// there, and kFtpNotFound with a path means it may be made at that path. On rename, kFtpNotFound
// with a path is a usable new name and without one a dead end: newname gives home/newname,
// nofolder/newname gives nothing.
TEST(FtpAccount, DirectoryCommandTable) {
    FtpTree t;
    const CUser u = t.User();
    CUser noCreate = t.User();
    noCreate.m_arrDirectories[0].m_bAllowCreateDir = 0;
    struct Row {
        const CUser* user;
        const char* name;
        int mode;
        int result;
        const char* pc;
    } rows[] = {
        {&u, "/a/b/c", kFtpCreateFolder, kFtpNotFound, "home/a/b/c"},  // to be created below /a
        {&noCreate, "/a/b/c", kFtpCreateFolder, kFtpNoPermission, ""},
        {&u, "/a", kFtpCreateFolder, kFtpAllowed, "home/a"},
        {&u, "/", kFtpCreateFolder, kFtpAllowed, ""},
        {&u, "/NC/new", kFtpCreateFolder, kFtpNoPermission, ""},  // the alias entry has no create right
        {&u, "/a/../../x", kFtpCreateFolder, kFtpNoPermission, ""},
        {&u, "link/new", kFtpCreateFolder, kFtpNoPermission, ""},
        {&u, "dangle/new", kFtpCreateFolder, kFtpNoPermission, ""},
        {&u, "sub", kFtpDelete, kFtpAllowed, "home/sub"},
        {&u, "/sub/..", kFtpRename, kFtpNotFound, ""},  // the home folder itself
        {&u, "/", kFtpDelete, kFtpNotFound, ""},
        {&u, "NC", kFtpRename, kFtpNotFound, "home/NC"},  // never the alias itself
        {&u, "/NC/..", kFtpRename, kFtpNotFound, ""},
        {&u, "NC/inner", kFtpRename, kFtpNoPermission, ""},
        {&u, "newname", kFtpRename, kFtpNotFound, "home/newname"},
        {&u, "nofolder/newname", kFtpRename, kFtpNotFound, ""},
    };
    for (const auto& r : rows) {
        fs::path pc;
        EXPECT_EQ(r.user->ResolveDirectoryPath("/", r.name, r.mode, pc), r.result) << r.name << " mode " << r.mode;
        EXPECT_EQ(pc, *r.pc ? t.root / r.pc : fs::path()) << r.name;
    }
}

// Fixes the time zone to UTC, because the expected listings contain clock times that would
// otherwise shift with the machine's zone.
class FtpListing : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv runs, as that may invalidate the pointer getenv
        // returned.
        const char* tz = std::getenv("TZ");
        m_oldTz = tz ? tz : "";
        m_hadTz = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            ::setenv("TZ", m_oldTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string m_oldTz;
    // Tells an unset TZ from an empty one, which m_oldTz alone cannot, so TearDown knows whether
    // to restore or remove it.
    bool m_hadTz = false;
};

TEST_F(FtpListing, LinesTimesAndFilters) {
    FtpTree t;
    const std::time_t now = 1781000000;  // 2026-06-09 10:13:20 UTC
    // Everything is first set one day back; the two exceptions must come after, or this loop would
    // overwrite them. Counted from now, one day gives Jun 08, 10 days May 30 and 400 days May 05
    // 2025.
    for (const auto& p : fs::recursive_directory_iterator(t.root)) FtpTree::SetWriteTime(p.path(), now - 86400);
    FtpTree::SetWriteTime(t.home / "PART.NC", now - 10 * 86400);
    FtpTree::SetWriteTime(t.home / "sub", now - 400 * 86400);
    CUser u = t.User();
    u.m_arrFileTypes = {"nc", "3b"};
    std::string text;
    ASSERT_EQ(u.GetDirectoryListing("/", text, now), kFtpAllowed);
    // Home entries are sorted without regard to case, so a and PART.NC come before progs. Files
    // such as notes.txt fail the type filter, folders are not filtered, and links leading outside
    // are dropped. The alias lines follow, so progs appears twice: as the PC folder and as the
    // alias it hides.
    EXPECT_EQ(text,
              "drwx------ 1 user group              0 Jun 08 10:13 a\r\n"
              "-rwx------ 1 user group           1234 May 30 10:13 PART.NC\r\n"
              "drwx------ 1 user group              0 Jun 08 10:13 progs\r\n"
              "drwx------ 1 user group              0 May 05 2025 sub\r\n"
              "drwx------ 1 user group              0 Jun 08 10:13 progs\r\n"
              "drwx------ 1 user group              0 Jun 08 10:13 NC\r\n");
    // Not the home root: no alias lines; the links that lead out are left out.
    ASSERT_EQ(u.GetDirectoryListing("/sub", text, now), kFtpAllowed);
    EXPECT_EQ(text, "-rwx------ 1 user group              1 Jun 08 10:13 deep.nc\r\n");
    ASSERT_EQ(u.GetDirectoryListing("/PART.NC", text, now), kFtpAllowed);
    EXPECT_NE(text.find("1234 May 30 10:13 PART.NC\r\n"), std::string::npos);
    EXPECT_EQ(u.GetDirectoryListing("/link", text, now), kFtpNoPermission);
    EXPECT_EQ(u.GetDirectoryListing("/missing", text, now), kFtpNotFound);
    // Listing depends on the download right, so taking it away refuses the whole folder.
    u.m_arrDirectories[0].m_bAllowDownload = 0;
    EXPECT_EQ(u.GetDirectoryListing("/", text, now), kFtpNoPermission);
}

// The age is cut to whole days: 356 days and 86399 seconds still count as 356 and show the clock
// time, while one second more makes 357 and shows the year.
TEST_F(FtpListing, TimeColumnSwitchesAfter356Days) {
    const std::time_t now = 1781000000;
    EXPECT_EQ(CUser::FormatListTime(now - 356 * 86400, now), " Jun 18 10:13 ");
    EXPECT_EQ(CUser::FormatListTime(now - 357 * 86400, now), " Jun 17 2025 ");
    EXPECT_EQ(CUser::FormatListTime(now - 356 * 86400 - 86399, now), " Jun 17 10:13 ");  // whole days
    EXPECT_EQ(CUser::FormatListTime(0, now), " Jan 01 1970 ");
}

// M1 gets its account by password and M4 by address. M3 has its login switched off and M5 uses
// another transfer mode; both are skipped without a note, so the three notes come from M2 and the
// two M6 devices alone.
TEST(FtpConfig, OneAccountPerFtpDevice) {
    FtpTree t;
    CSystemInfo sys;
    sys.SetDefaults();
    sys.m_strFtpFolder = (t.root / "ftproot").string();
    auto& devs = sys.m_arrLayouts[0]->m_arrDevices;
    auto add = [&](const char* name, auto setup) {
        auto d = std::make_unique<CDeviceInfo>();
        d->m_strName = name;
        d->m_nTransferMode = kTransferFtp;
        d->m_strHostIp = "127.0.0.1";
        // Runs after the common values so that a device can override them, as M4 does with the
        // host address and M5 with the mode.
        setup(*d);
        devs.push_back(std::move(d));
    };
    add("M1", [&](CDeviceInfo& d) {
        d.m_strFtpUser = "CNC7";
        d.SetFtpPassword("pw");
        d.m_bFolderWithDeviceName = 1;
    });
    add("M2", [&](CDeviceInfo& d) { d.m_strFtpUser = "nopw"; });  // no password, no address
    add("M3", [&](CDeviceInfo& d) {
        d.m_strDeviceIp = "10.0.0.3";
        d.m_bFtpLoginAllowed = 0;
    });
    add("M4", [&](CDeviceInfo& d) {
        d.m_strDeviceIp = "10.0.0.4";
        d.m_strHostIp = "10.0.0.1";
        d.m_bUseDefaultFolder = 0;
        d.m_strFtpHome = (t.root / "own").string();
        d.m_bFtpNcOnly = 0;
    });
    add("M5", [&](CDeviceInfo& d) {
        d.m_strDeviceIp = "10.0.0.5";
        d.m_nTransferMode = kTransferLocalSerial;
    });
    for (const char* every : {"0.0.0.0", "::"})  // would listen on every address of the PC
        add("M6", [&](CDeviceInfo& d) {
            d.m_strDeviceIp = "10.0.0.6";
            d.m_strHostIp = every;
        });
    const FtpServerSettings s = BuildFtpServerSettings(sys, true);
    ASSERT_EQ(s.accounts.size(), 2u);
    EXPECT_TRUE(s.run);
    EXPECT_EQ(s.listenAddresses, (std::vector<std::string>{"127.0.0.1", "10.0.0.1"}));
    EXPECT_EQ(s.notes.size(), 3u);  // M2, M6 twice
    const CUser& a = s.accounts[0];
    EXPECT_EQ(a.m_strName, "cnc7");
    EXPECT_TRUE(a.Matches("cnc7", "pw", "1.2.3.4"));
    EXPECT_EQ(a.m_arrDirectories[0].m_strPath, sys.m_strFtpFolder + "/M1");
    EXPECT_TRUE(fs::is_directory(t.root / "ftproot" / "M1"));
    EXPECT_FALSE(a.m_arrFileTypes.empty());
    // M1 has index 1 because SetDefaults already put a device into the layout; that one yields
    // neither an account nor a note.
    EXPECT_EQ(a.m_nDevice, 1);
    const CUser& b = s.accounts[1];
    EXPECT_EQ(b.m_arrDirectories[0].m_strPath, (t.root / "own").string());
    EXPECT_TRUE(b.m_arrFileTypes.empty());
    EXPECT_EQ(b.m_arrDirectories[0].m_bAllowDelete, 0);

    sys.m_bFtpEnabled = 0;
    EXPECT_FALSE(BuildFtpServerSettings(sys, false).run);
}

// A refused login must take about as long for an unknown name, a wrong address or an empty
// password as for a wrong password, so that its duration does not tell which names exist.
TEST(FtpAccount, PasswordLoginsCostOneHashWhateverTheName) {
    CUser withPw;
    withPw.m_strName = "cnc";
    withPw.m_strPassword = ProtectFtpPassword("Pw-1");
    withPw.m_strAddress = "10.0.0.7";
    CUser bound;  // no password: its address opens it
    bound.m_strName = "open";
    bound.m_strAddress = "10.0.0.8";
    const std::vector<CUser> users{withPw, bound};
    CUser got;
    EXPECT_TRUE(FtpCheckPassword(users, "cnc", "Pw-1", "10.0.0.7", got));
    EXPECT_EQ(got.m_strName, "cnc");
    EXPECT_TRUE(FtpCheckPassword(users, "open", "anything", "10.0.0.8", got));
    EXPECT_TRUE(FtpCheckWithoutPassword(users, "open", "10.0.0.8", got));
    // The address fits, but an account that has a password is not opened without it.
    EXPECT_FALSE(FtpCheckWithoutPassword(users, "cnc", "10.0.0.7", got));
    // The least of five tries: on a loaded machine one try can lose its core
    // for longer than the hash takes.
    auto time = [&](const char* name, const char* password, const char* address) {
        double least = 1e9;
        for (int i = 0; i < 5; ++i) {
            CUser m;
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_FALSE(FtpCheckPassword(users, name, password, address, m));
            least = std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return least;
    };
    // The result is dropped; without this call the first measurement would include the making of
    // that hash.
    time("warm", "x", "1.1.1.1");  // the stand-in hash is made once
    // Name and address both fit here, so only the password is wrong; this is the yardstick for the
    // other refusals.
    const double known = time("cnc", "wrong", "10.0.0.7");
    for (const auto& [name, pw, address] : {std::tuple{"nobody", "wrong", "10.0.0.7"},
                                            std::tuple{"cnc", "Pw-1", "10.0.0.9"}, std::tuple{"cnc", "", "10.0.0.7"}}) {
        const double other = time(name, pw, address);
        // The band is wide to absorb load: with known at 30 ms, anything between 10 and 90 ms
        // passes. A path that skipped the hash would fall below it.
        EXPECT_GT(other, known / 3) << name << "@" << address;
        EXPECT_LT(other, known * 3) << name << "@" << address;
    }
}

// Each failure doubles the delay from 500 ms up to a cap: the fifth gives 8000, and the sixth
// would give 16000 but is held at 10000.
TEST(FtpAccount, LoginDelayGrowsPerAddress) {
    FtpLoginThrottle t;
    const auto t0 = FtpLoginThrottle::Clock::now();
    EXPECT_EQ(t.DelayMs("10.0.0.1", t0), 0);
    const int64_t expected[] = {500, 1000, 2000, 4000, 8000, 10000, 10000, 10000};
    for (int64_t e : expected) {
        t.Failed("10.0.0.1", t0);
        EXPECT_EQ(t.DelayMs("10.0.0.1", t0), e);
    }
    EXPECT_EQ(t.DelayMs("10.0.0.2", t0), 0);
    EXPECT_EQ(t.DelayMs("10.0.0.1", t0 + std::chrono::minutes(16)), 0);  // forgotten
    t.Failed("10.0.0.3", t0);
    t.Succeeded("10.0.0.3");
    EXPECT_EQ(t.DelayMs("10.0.0.3", t0), 0);
}

// Failures from all addresses also fill one shared count. Up to kGlobalBudget it adds no delay;
// beyond that, the same doubling hits even an address that never failed. The flag passed to
// DelayMs marks a controller, which the shared count does not slow.
TEST(FtpAccount, FailuresOfAllAddressesShareOneBudget) {
    FtpLoginThrottle t;
    const auto t0 = FtpLoginThrottle::Clock::now();
    for (int i = 0; i < FtpLoginThrottle::kGlobalBudget; ++i) t.Failed("10.1.0." + std::to_string(i), t0);
    EXPECT_EQ(t.DelayMs("10.9.9.9", false, t0), 0);
    const int64_t expected[] = {500, 1000, 2000, 4000, 8000, 10000, 10000};
    for (int64_t e : expected) {
        t.Failed("10.2.0.1", t0 + std::chrono::seconds(1));
        EXPECT_EQ(t.DelayMs("10.9.9.9", false, t0 + std::chrono::seconds(1)), e);
    }
    // A controller's login is slowed only by the failures of its address.
    EXPECT_EQ(t.DelayMs("10.9.9.9", true, t0), 0);
    // This address has seven failures of its own: 500 doubled six times is 32000, held at 10000.
    EXPECT_EQ(t.DelayMs("10.2.0.1", true, t0 + std::chrono::seconds(1)), 10000);
    // Forgotten after 15 minutes.
    EXPECT_EQ(t.DelayMs("10.9.9.9", false, t0 + std::chrono::minutes(17)), 0);

    CUser bound;
    bound.m_strName = "cnc";
    bound.m_strAddress = "10.0.0.5";
    CUser anyName;
    anyName.m_strAddress = "10.0.0.6";
    CUser anywhere;
    anywhere.m_strName = "remote";
    anywhere.m_strPassword = "x";
    const std::vector<CUser> users{bound, anyName, anywhere};
    EXPECT_TRUE(FtpIsControllerLogin(users, "cnc", "10.0.0.5"));
    EXPECT_FALSE(FtpIsControllerLogin(users, "other", "10.0.0.5"));
    EXPECT_TRUE(FtpIsControllerLogin(users, "other", "10.0.0.6"));
    EXPECT_FALSE(FtpIsControllerLogin(users, "remote", "10.0.0.7"));  // no address of its own
    EXPECT_TRUE(FtpIsControllerAddress(users, "10.0.0.6"));
    EXPECT_FALSE(FtpIsControllerAddress(users, "10.0.0.7"));
    // The last account has an empty address, which must not count as equal to an empty peer.
    EXPECT_FALSE(FtpIsControllerAddress(users, ""));
}

// Normalising twice must change nothing, so a caller need not know whether a path has been through
// it already.
TEST(FtpAccount, RootSpellingsNormaliseToTheRootOnce) {
    for (const char* root : {"/", "\\", "//", "\\\\", "/\\/"}) EXPECT_EQ(NormaliseFtpPath(root), "/") << root;
    // Empty stays empty because the commands differ on it: ChangeDirectory takes it as the root,
    // ResolveFilePath finds nothing.
    EXPECT_EQ(NormaliseFtpPath(""), "");
    for (const char* path : {"/", "a\\b//", "\\x\\", "//a/./../b", "a", ""})
        EXPECT_EQ(NormaliseFtpPath(NormaliseFtpPath(path)), NormaliseFtpPath(path)) << path;
    EXPECT_EQ(FtpVirtualPath("/sub", "\\"), "/");
    EXPECT_EQ(FtpVirtualPath("/sub", "x"), "/sub/x");
    EXPECT_EQ(FtpVirtualPath("/sub", "..\\a"), "/a");
    // Climbing past the root gives an empty string, unlike ChangeDirectory, which stops at /. The
    // file table above shows such names refused with kFtpNoPermission.
    EXPECT_EQ(FtpVirtualPath("/", "../.."), "");
}

TEST(FtpAccount, OnlyWhatTheStationMayWriteIsReplaced) {
    FtpTree t;
    const CUser u = t.User();
    // The owner's write bit is the rule, also for root, whom the mode does
    // not bind.
    for (const auto& [mode, allowed] : {std::pair<mode_t, bool>{0644, true}, {0600, true}, {0444, false},
                                        {0464, false}, {0400, false}}) {
        ::chmod((t.home / "PART.NC").c_str(), mode);
        fs::path pc;
        // Only the owner's bit decides: 0464 lets the group write and is still refused. The upload
        // check and FtpStationMayReplace go through the same modes because their answers must
        // agree.
        EXPECT_EQ(u.ResolveFilePath("/", "PART.NC", kFtpUpload, pc), allowed ? kFtpAllowed : kFtpNoPermission)
            << std::oct << mode;
        EXPECT_EQ(FtpStationMayReplace(t.home / "PART.NC"), allowed) << std::oct << mode;
    }
}

TEST(FtpAccount, GbkNamesOnDiskAreFoundAsListed) {
    FtpTree t;
    const CUser u = t.User();
    const std::string gbk = "\xb3\xcc\xd0\xf2.NC";  // 程序.NC as GBK bytes, no UTF-8
    FtpTree::Write(t.home / "sub" / fs::path(gbk), "g");
    std::string text;
    ASSERT_EQ(u.GetDirectoryListing("/sub", text, std::time(nullptr)), kFtpAllowed);
    // The space before and the line end after pin the whole name, so its bytes must be listed
    // unconverted.
    EXPECT_NE(text.find(" " + gbk + "\r\n"), std::string::npos);
    for (const std::string& name : {"/sub/" + gbk, std::string("sub/\xb3\xcc\xd0\xf2.nc")}) {
        fs::path pc;
        for (int mode : {kFtpDownload, kFtpDelete, kFtpRename}) {
            EXPECT_EQ(u.ResolveFilePath("/", name, mode, pc), kFtpAllowed) << name;
            // The path carries the spelling found on disk: a request for .nc yields .NC, and
            // delete or rename then acts on the real file.
            EXPECT_EQ(pc, t.home / "sub" / fs::path(gbk));
        }
    }
}

TEST(FtpAccount, PathsSplitAfterDecoding) {
    // 乗 (0x81 0x5C) and 表 (0xB1 0xED)... with a trail byte of '\\'.
    const std::string joh = Cp936(u8"乗");
    // 0x5C is also the backslash, so splitting by bytes would cut this character in two.
    ASSERT_EQ(joh, "\x81\x5c");
    // Two 0x5C bytes follow 0x81 here: the first completes the character, the second is a
    // separator.
    EXPECT_EQ(NormaliseFtpPath("a\\" + joh + "\\b\\"), "a/" + joh + "/b");
    EXPECT_EQ(NormaliseFtpPath(joh + "//x"), joh + "/x");
    // Refused are bytes that form no character, such as 0x81 alone or before a space, and also
    // control characters, although those do decode.
    for (const auto& [name, ok] : {std::pair<std::string, bool>{joh + ".nc", true}, {Cp936(u8"程序.NC"), true},
                                   {"plain.nc", true}, {"\xff\xfe.nc", false}, {"\x81\x20.nc", false},
                                   {"\x81", false}, {"a\nb", false}, {"a\x7f", false}, {"tab\t", false}})
        EXPECT_EQ(FtpNameDecodes(name), ok) << name;
}

TEST(FtpAccount, UploadTempNamesAreNoClientName) {
    FtpTree t;
    CUser u = t.User();
    // The file really exists, so each refusal below comes from its name and not from a failed
    // lookup.
    FtpTree::Write(t.home / (std::string(kFtpUploadPrefix) + "1234.part"), "half");
    fs::path pc;
    for (int mode : {kFtpDownload, kFtpUpload, kFtpRename, kFtpDelete})
        EXPECT_EQ(u.ResolveFilePath("/", std::string(kFtpUploadPrefix) + "1234.part", mode, pc), kFtpNoPermission);
    std::string text;
    ASSERT_EQ(u.GetDirectoryListing("/", text, std::time(nullptr)), kFtpAllowed);
    EXPECT_EQ(text.find("upload"), std::string::npos);
    // Nor a folder: not made, not a rename's new name, not passed through.
    fs::create_directory(t.home / (std::string(kFtpUploadPrefix) + "dir"));
    // The prefix counts in the middle of a path too, and without regard to case.
    for (const std::string& name : {std::string(kFtpUploadPrefix) + "x", "sub/" + std::string(kFtpUploadPrefix) + "x/y",
                                    std::string(".~FTP-UPLOAD-") + "x"}) {
        EXPECT_EQ(u.ResolveDirectoryPath("/", name, kFtpCreateFolder, pc), kFtpNoPermission) << name;
        // A rename's new name inside such a folder is not found at all.
        const int renamed = u.ResolveDirectoryPath("/", name, kFtpRename, pc);
        // kFtpNotFound with a path would mean a usable new name, so that code passes only when pc
        // is empty.
        EXPECT_TRUE(renamed == kFtpNoPermission || (renamed == kFtpNotFound && pc.empty())) << name;
    }
    std::string current = "/", requested = std::string(kFtpUploadPrefix) + "dir";
    EXPECT_NE(u.ChangeDirectory(current, requested), kFtpAllowed);
}

}  // namespace
}  // namespace sparvik
