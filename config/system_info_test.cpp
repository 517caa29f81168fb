#include "config/system_info.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>

#include "config/cut_parameters.h"
#include "config/tests/programs_fill.h"
#include "config/tests/test_support.h"
#include "core/archive.h"
#include "platform/clock.h"
#include "platform/codepage.h"

extern std::atomic<size_t> g_largestAllocation;

namespace sparvik {
namespace {

namespace fs = std::filesystem;
using test::FakeWallClock;
using test::ReadAll;
using test::ReadBytes;
using test::TempHome;
using test::WriteBytes;

struct Message {
    std::string text, title;
};

class RecordingSink : public IMessageSink {
public:
    void Show(const std::string& text, const std::string& title) override { shown.push_back({text, title}); }
    std::vector<Message> shown;
};

const std::string kMainFailed = Cp936(u8"配置文件读取失败，将从备份配置文件恢复。");
const std::string kBackupFailed = Cp936(u8"备份配置文件读取失败，系统配置将被初始化。");
const std::string kTitle = Cp936(u8"提示");

// A program folder of its own, a fixed calendar clock and tick count.
class ConfigTest : public ::testing::Test {
protected:
    ConfigTest() { SetTickSource([this] { return tick; }); }
    ~ConfigTest() override { SetTickSource(nullptr); }

    std::string Folder() const { return PathToCp936(home.path()); }

    // A configuration that differs from the defaults in every kind of item.
    static void Populate(CSystemInfo& s) {
        s.SetDefaults();
        auto second = std::make_unique<CDeviceLayout>();
        second->m_strName = Cp936(u8"二车间");
        for (int i = 0; i < 3; ++i) {
            auto d = std::make_unique<CDeviceInfo>();
            d->m_strName = Cp936(u8"线切割") + std::to_string(i);
            d->m_nAddress = i == 0 ? 255 : static_cast<uint8_t>(10 + i);
            d->m_nTransferMode = static_cast<uint8_t>(i == 2 ? 4 : 2);
            d->m_rcPanel.left = 10 * i;
            d->m_rcPanel.top = 20;
            d->m_rcPanel.right = 10 * i + 80;
            d->m_rcPanel.bottom = 64;
            second->m_arrDevices.push_back(std::move(d));
        }
        s.m_arrLayouts.push_back(std::move(second));
        s.m_arrControllerIds = {{1, 2}, {-3, 0x7FFFFFFF}};
        s.m_arrFolderLinks.push_back({Cp936(u8"共享"), "/srv/share", 0});
        s.m_arrIsoSuffixes.push_back("TAP");
        s.m_rcWindows[2] = {1, 2, 3, 4};
        s.m_nSplitterX = 333;
        s.m_nSplitBottom1 = 456;
        s.m_nNetworkNo = 7;
        s.m_dViewAnglesA = {0.1, 0.2, 0.3};
        s.m_dViewAnglesB = {-1.5, 0.0, 3.25};
        s.m_strPauseAlarm = Cp936(u8"暂停了");
        s.m_nAlarmCount = 5;
        s.m_clrProgramView = 0x00123456;
        s.m_dJoinGap = 0.0005;
        s.m_dCornerAngle = 1.0;
        s.m_bNoDrawingColours = 1;
        s.m_bSystemLog = 1;
        s.m_strVoice = "voice";
        s.m_strReserved2 = "phone";
        s.m_strReserved3 = "owner";
        s.m_nFtpPort = 2121;
        s.m_strImportFolder = "/data/in";
        s.m_strSaveFolder = Cp936(u8"/data/导出");
        s.m_strLogFolder = "/data/log";
    }

    TempHome home;
    FakeWallClock clock{{2026, 12, 15, 8, 0, 0}};
    uint32_t tick = 1000;
};

// ---- defaults and lookups -------------------------------------------------

TEST_F(ConfigTest, ConstructorDefaults) {
    CSystemInfo s;
    EXPECT_EQ(s.m_virtualDevice.m_strName, Cp936(u8"虚拟设备"));
    EXPECT_EQ(s.m_strPauseAlarm, Cp936(u8"请注意|进入暂停状态"));
    EXPECT_EQ(s.m_strFinishAlarm, Cp936(u8"请注意|加工完成"));
    EXPECT_EQ(s.m_strFaultAlarm, Cp936(u8"请注意|出现故障"));
    EXPECT_EQ(s.m_nAlarmCount, 3);
    EXPECT_EQ(s.m_nNetworkNo, 255);
    EXPECT_EQ(s.m_nSplitBottom2, 10000);
    EXPECT_EQ(s.m_clrDeviceArea, 12698049u);
    EXPECT_EQ(s.m_clrTrackLine, 8192255u);
    EXPECT_EQ(s.m_clrTrackLineAlt, 65535u);
    EXPECT_DOUBLE_EQ(s.m_dJoinGap, 0.03);
    EXPECT_DOUBLE_EQ(s.m_dCornerAngle, 3.14159265358979323846 / 4);
    EXPECT_EQ(s.m_nFtpPort, 21);
    EXPECT_TRUE(s.m_arrLayouts.empty());
}

TEST_F(ConfigTest, SetDefaultsMakesOneLayoutOneDeviceAndTheStandardLists) {
    CSystemInfo s;
    s.m_arrSelected = {1, 2};
    s.m_arr3BSuffixes = {"OLD"};
    s.SetDefaults();
    ASSERT_EQ(s.m_arrLayouts.size(), 1u);
    EXPECT_EQ(s.m_arrLayouts[0]->m_strName, Cp936(u8"布局1"));
    ASSERT_EQ(s.m_arrLayouts[0]->m_arrDevices.size(), 1u);
    const CDeviceInfo& d = *s.GetDevice(0, 0);
    EXPECT_EQ(d.m_strName, Cp936(u8"1号设备"));
    EXPECT_EQ(d.m_nAddress, 168);
    EXPECT_EQ(d.m_nTransferMode, 5);
    EXPECT_EQ(d.m_rcPanel.left, 120);
    EXPECT_EQ(d.m_rcPanel.top, 68);
    EXPECT_EQ(d.m_rcPanel.right, 255);
    EXPECT_EQ(d.m_rcPanel.bottom, 178);
    EXPECT_TRUE(s.m_arrSelected.empty());
    EXPECT_EQ(s.m_arr3BSuffixes, (std::vector<std::string>{"Q3B", "3B", "DOC"}));
    EXPECT_EQ(s.m_arr4BSuffixes, (std::vector<std::string>{"4B"}));
    EXPECT_EQ(s.m_arrIsoSuffixes,
              (std::vector<std::string>{"NC", "CNC", "QNC", "ISO", "2NC", "3NC", "5NC", "FNC"}));
    ASSERT_EQ(s.m_arrFolderLinks.size(), 1u);
    EXPECT_EQ(s.m_arrFolderLinks[0].m_strName, Cp936(u8"我的程序"));
    EXPECT_EQ(s.m_arrFolderLinks[0].m_strPath, Folder());
    EXPECT_EQ(s.m_strCurrentFile, Folder() + "/111.3b");
    EXPECT_EQ(s.m_nReserved4, 125);
    EXPECT_EQ(s.m_bShowGraphics, 1);
    EXPECT_EQ(s.m_nFileViewMode, 2);
    EXPECT_EQ(s.m_bSortByName, 1);
    EXPECT_EQ(s.m_nViewOption, 1);
}

TEST_F(ConfigTest, GetDeviceOutOfRangeGivesTheVirtualDevice) {
    CSystemInfo s;
    Populate(s);
    const int layouts = static_cast<int>(s.m_arrLayouts.size());
    const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {-1, -1}, {layouts, 0}, {0, 1},
                                           {1, 3},  {INT_MAX, 0}, {0, INT_MAX}, {INT_MIN, INT_MIN}};
    for (auto [l, d] : outside) {
        EXPECT_EQ(s.GetDevice(l, d), &s.m_virtualDevice) << l << "," << d;
        EXPECT_EQ(s.GetDevicePanel(l, d), nullptr) << l << "," << d;
    }
    EXPECT_EQ(s.GetDevice(1, 2), s.m_arrLayouts[1]->m_arrDevices[2].get());
    // With no layouts at all, even (0, 0) is the virtual device.
    CSystemInfo empty;
    EXPECT_EQ(empty.GetDevice(0, 0), &empty.m_virtualDevice);
}

TEST_F(ConfigTest, RecordsKeepTheirAddressWhenLayoutsGrow) {
    CSystemInfo s;
    s.SetDefaults();
    CDeviceInfo* first = s.GetDevice(0, 0);
    for (int i = 0; i < 50; ++i) s.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
    for (int i = 0; i < 50; ++i) s.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
    EXPECT_EQ(s.GetDevice(0, 0), first);
}

TEST_F(ConfigTest, SelectedPanelEdges) {
    CSystemInfo s;
    Populate(s);
    EXPECT_EQ(s.SelectedPanelsTop(), -1);
    EXPECT_EQ(s.SelectedPanelsLeft(), -1);
    EXPECT_EQ(s.SelectedPanelsRight(), -1);
    EXPECT_EQ(s.SelectedPanelsBottom(), -1);

    auto& d = *s.GetDevice(0, 0);
    d.m_rcPanel.left = 265;
    d.m_rcPanel.top = 160;
    d.m_rcPanel.right = 350;
    d.m_rcPanel.bottom = 204;
    s.m_arrSelected = {CSystemInfo::SelectedPair(0, 0)};
    EXPECT_EQ(s.SelectedPanelsTop(), 160);
    EXPECT_EQ(s.SelectedPanelsLeft(), 265);
    EXPECT_EQ(s.SelectedPanelsRight(), 350);
    EXPECT_EQ(s.SelectedPanelsBottom(), 204);

    // Two devices: the box round both; a pair that names no device is passed over.
    s.m_arrSelected.push_back(CSystemInfo::SelectedPair(1, 0));  // (0, 20, 80, 64)
    s.m_arrSelected.push_back(CSystemInfo::SelectedPair(1, 9));
    EXPECT_EQ(s.SelectedPanelsTop(), 20);
    EXPECT_EQ(s.SelectedPanelsLeft(), 0);
    EXPECT_EQ(s.SelectedPanelsRight(), 350);
    EXPECT_EQ(s.SelectedPanelsBottom(), 204);

    s.m_arrSelected = {CSystemInfo::SelectedPair(5, 5)};
    EXPECT_EQ(s.SelectedPanelsTop(), -1);
}

TEST_F(ConfigTest, IsExtendedLink) {
    struct Case {
        uint8_t version, model;
        int expected;
    } cases[] = {{5, 1, 0}, {0, 1, 0}, {6, 1, 1}, {5, 2, 1}, {5, 0, 1}, {255, 1, 1}};
    CSystemInfo s;
    for (const auto& c : cases) {
        s.m_nLinkVersion = c.version;
        s.m_nLinkModel = c.model;
        EXPECT_EQ(s.IsExtendedLink(), c.expected) << int(c.version) << "/" << int(c.model);
    }
}

TEST_F(ConfigTest, LayoutCopyHoldsFreshRecords) {
    CSystemInfo s;
    Populate(s);
    const CDeviceLayout& src = *s.m_arrLayouts[1];
    CDeviceLayout copy;
    copy.m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
    copy = src;
    EXPECT_EQ(copy.m_strName, src.m_strName);
    ASSERT_EQ(copy.m_arrDevices.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(copy.m_arrDevices[i].get(), src.m_arrDevices[i].get());
        EXPECT_EQ(copy.m_arrDevices[i]->m_strName, src.m_arrDevices[i]->m_strName);
        EXPECT_EQ(copy.m_arrDevices[i]->m_nAddress, src.m_arrDevices[i]->m_nAddress);
    }
    const auto& same = copy;
    copy = same;  // self-assignment keeps the records
    EXPECT_EQ(copy.m_arrDevices.size(), 3u);
}

// ---- file ----------------------------------------------------------------

TEST_F(ConfigTest, SavedAndLoadedConfigurationIsEqualAndReSavesIdentically) {
    CSystemInfo a;
    Populate(a);
    ASSERT_TRUE(a.Save(0));
    const std::vector<uint8_t> file = ReadBytes(CSystemInfo::MainFilePath());
    ASSERT_GT(file.size(), 12u);
    // Header: magic, version, byte sum of the rest.
    ArchiveReader head(file);
    EXPECT_EQ(head.ReadU32(), kConfigMagic);
    EXPECT_EQ(head.ReadU32(), 244u);
    EXPECT_EQ(head.ReadU32(), ConfigByteSum(file));
    EXPECT_TRUE(CheckConfigSum(CSystemInfo::MainFilePath()));

    RecordingSink sink;
    CSystemInfo b;
    b.SetMessageSink(&sink);
    EXPECT_EQ(b.Load(), 1);
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(b.m_bMainFileFailed, 0);
    EXPECT_EQ(b.m_nVersion, 244u);
    EXPECT_TRUE(static_cast<const SystemFileSettings&>(b) == static_cast<const SystemFileSettings&>(a));
    ASSERT_EQ(b.m_arrLayouts.size(), 2u);
    EXPECT_EQ(b.m_arrLayouts[1]->m_strName, Cp936(u8"二车间"));
    EXPECT_EQ(b.GetDevice(1, 2)->m_strName, Cp936(u8"线切割2"));
    EXPECT_EQ(b.GetDevice(1, 2)->m_nTransferMode, 4);
    EXPECT_EQ(b.GetDevice(1, 1)->m_rcPanel, (DeviceRect{10, 20, 90, 64}));
    // After reading, unaddressed devices lose their transfer marks and
    // addressed ones start offline.
    EXPECT_EQ(b.GetDevice(1, 0)->m_bDirectMark, 0);
    EXPECT_EQ(b.GetDevice(1, 1)->m_bOffline, 1);

    // A loaded configuration saves to the file it is loaded from, byte for
    // byte. (A fresh record can change on its first load: the device reader
    // recomputes derived values.)
    clock.Advance(std::chrono::seconds(5));
    tick += 5000;
    ASSERT_TRUE(b.Save(0));
    const std::vector<uint8_t> second = ReadBytes(CSystemInfo::MainFilePath());
    CSystemInfo c;
    ASSERT_EQ(c.Load(), 1);
    EXPECT_EQ(c.MakeFileImage(), second);

    // Saving again without changes differs only in the save time, the tick
    // and the checksum, all near the start.
    clock.Advance(std::chrono::seconds(5));
    tick += 5000;
    ASSERT_TRUE(c.Save(0));
    const std::vector<uint8_t> third = ReadBytes(CSystemInfo::MainFilePath());
    ASSERT_EQ(third.size(), second.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < second.size(); ++i)
        if (second[i] != third[i]) differing.push_back(i);
    EXPECT_FALSE(differing.empty());
    for (size_t i : differing) EXPECT_LT(i, 200u) << i;
}

TEST_F(ConfigTest, UnaddressedDevicesLoseTheirTransferMarksOnLoad) {
    CSystemInfo a;
    a.SetDefaults();
    a.GetDevice(0, 0)->m_nAddress = 255;
    a.GetDevice(0, 0)->m_bDirectMark = 1;
    a.GetDevice(0, 0)->m_bStoreDone = 1;
    ASSERT_TRUE(a.Save(0));
    CSystemInfo b;
    ASSERT_EQ(b.Load(), 1);
    EXPECT_EQ(b.GetDevice(0, 0)->m_bDirectMark, 0);
    EXPECT_EQ(b.GetDevice(0, 0)->m_bStoreDone, 0);
}

// Damages a good file in one way.
struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>&);
};

const Damage kDamages[] = {
    {"bad magic", [](std::vector<uint8_t>& f) { f[0] ^= 0x01; }},
    {"body byte changed", [](std::vector<uint8_t>& f) { f[f.size() / 2] ^= 0x40; }},
    {"checksum changed", [](std::vector<uint8_t>& f) { f[8] ^= 0x01; }},
    {"truncated, sum fixed",
     [](std::vector<uint8_t>& f) {
         f.resize(f.size() - 40);
         const uint32_t sum = ConfigByteSum(f);
         for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
     }},
    {"only the header left", [](std::vector<uint8_t>& f) { f.resize(6); }},
    {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }},
};

TEST_F(ConfigTest, DamagedMainFileFallsBackToTheBackup) {
    CSystemInfo good;
    good.SetDefaults();
    good.m_nFtpPort = 4021;
    ASSERT_TRUE(good.Save(0));
    ASSERT_TRUE(good.Save(1));
    const std::vector<uint8_t> file = ReadBytes(CSystemInfo::MainFilePath());
    EXPECT_EQ(ReadBytes(CSystemInfo::BackupFilePath()), file);

    for (const auto& damage : kDamages) {
        std::vector<uint8_t> bad = file;
        damage.apply(bad);
        WriteBytes(CSystemInfo::MainFilePath(), bad);
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        EXPECT_EQ(s.Load(), 1) << damage.name;
        ASSERT_EQ(sink.shown.size(), 1u) << damage.name;
        EXPECT_TRUE(sink.shown[0].text.starts_with(kMainFailed)) << sink.shown[0].text;
        EXPECT_EQ(sink.shown[0].title, kTitle);
        EXPECT_EQ(s.m_bMainFileFailed, 1) << damage.name;
        EXPECT_EQ(s.m_nFtpPort, 4021) << damage.name;
        // Nothing of the damaged file is left over: the lists are the backup's.
        EXPECT_EQ(s.m_arrIsoSuffixes.size(), 8u) << damage.name;
        EXPECT_EQ(s.m_arrLayouts.size(), 1u) << damage.name;
    }
}

TEST_F(ConfigTest, DamagedMainAndBackupMakeTheDefaults) {
    CSystemInfo good;
    Populate(good);
    ASSERT_TRUE(good.Save(0));
    std::vector<uint8_t> file = ReadBytes(CSystemInfo::MainFilePath());
    for (const auto& damage : kDamages) {
        std::vector<uint8_t> bad = file;
        damage.apply(bad);
        WriteBytes(CSystemInfo::MainFilePath(), bad);
        WriteBytes(CSystemInfo::BackupFilePath(), bad);
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        EXPECT_EQ(s.Load(), 0) << damage.name;
        ASSERT_EQ(sink.shown.size(), 2u) << damage.name;
        EXPECT_TRUE(sink.shown[0].text.starts_with(kMainFailed)) << sink.shown[0].text;
        EXPECT_TRUE(sink.shown[1].text.starts_with(kBackupFailed)) << sink.shown[1].text;
        EXPECT_EQ(sink.shown[1].title, kTitle);
        EXPECT_EQ(s.m_nSplitBottom1, 100000) << damage.name;
        ASSERT_EQ(s.m_arrLayouts.size(), 1u) << damage.name;
        EXPECT_EQ(s.GetDevice(0, 0)->m_strName, Cp936(u8"1号设备"));
        EXPECT_EQ(s.m_nFtpPort, 21) << damage.name;  // the damaged files left nothing behind
    }
}

TEST_F(ConfigTest, MissingFilesAreQuiet) {
    {
        // No files at all: silent defaults; the folders are filled in.
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        EXPECT_EQ(s.Load(), 0);
        EXPECT_TRUE(sink.shown.empty());
        EXPECT_EQ(s.m_bMainFileFailed, 1);
        EXPECT_EQ(s.m_arrLayouts.size(), 1u);
        EXPECT_EQ(s.m_strLogFolder, Folder() + "/LOG");
        EXPECT_EQ(s.m_strFtpFolder, Folder() + "/FTP");
        EXPECT_EQ(s.m_strImportFolder, Folder() + "/Import");
        EXPECT_EQ(s.m_strSaveFolder, Folder() + "/Export");
        // The next save creates the file.
        EXPECT_TRUE(s.Save(0));
        EXPECT_TRUE(fs::exists(CSystemInfo::MainFilePath()));
    }
    {
        // Main file gone, backup there: the backup is read without a message.
        CSystemInfo good;
        good.SetDefaults();
        good.m_nFtpTimeout = 17;
        ASSERT_TRUE(good.Save(0));
        ASSERT_TRUE(good.Save(1));
        fs::remove(CSystemInfo::MainFilePath());
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        EXPECT_EQ(s.Load(), 1);
        EXPECT_TRUE(sink.shown.empty());
        EXPECT_EQ(s.m_nFtpTimeout, 17);
        EXPECT_EQ(s.m_bMainFileFailed, 1);
    }
}

TEST_F(ConfigTest, BackupIsAByteCopyAndNeedsTheMainFile) {
    CSystemInfo s;
    s.SetDefaults();
    EXPECT_FALSE(s.Save(1));
    EXPECT_FALSE(fs::exists(CSystemInfo::BackupFilePath()));
    ASSERT_TRUE(s.Save(0));
    ASSERT_TRUE(s.Save(1));
    EXPECT_EQ(ReadBytes(CSystemInfo::BackupFilePath()), ReadBytes(CSystemInfo::MainFilePath()));
}

TEST_F(ConfigTest, FailedSaveReportsAndKeepsTheOldFile) {
    CSystemInfo s;
    Populate(s);
    ASSERT_TRUE(s.Save(0));
    const std::vector<uint8_t> before = ReadBytes(CSystemInfo::MainFilePath());
    s.m_nFtpPort = 9999;

    {
        // A full disk: every write past a few bytes fails.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = s.Save(0);
        const bool backedUp = s.Save(1);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(backedUp);
        EXPECT_EQ(ReadBytes(CSystemInfo::MainFilePath()), before);
        EXPECT_FALSE(fs::exists(CSystemInfo::BackupFilePath()));
    }
    {
        // A folder that cannot be written (skipped where permissions do not bind).
        fs::permissions(home.path(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        const bool probe = std::ofstream(home.path() / "probe").is_open();
        if (!probe) {
            EXPECT_FALSE(s.Save(0));
            EXPECT_EQ(ReadBytes(CSystemInfo::MainFilePath()), before);
        }
        fs::permissions(home.path(), fs::perms::owner_all, fs::perm_options::replace);
        fs::remove(home.path() / "probe");
    }
    // Only the file itself is in the folder: no temporary copies are left.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(home.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    // The previous file still loads.
    CSystemInfo b;
    ASSERT_EQ(b.Load(), 1);
    EXPECT_EQ(b.m_nFtpPort, 2121);
}

// ---- older files ------------------------------------------------------------

// Writes a body the way a file of an older version held it, with no
// layouts, so the configuration items alone are exercised.
std::vector<uint8_t> OldFile(uint32_t v, int32_t layoutCount = 0, int32_t linkCount = 1) {
    ArchiveWriter w;
    w.WriteU32(kConfigMagic);
    w.WriteU32(v);
    if (v > 235) w.WriteU32(0);
    w.WriteI32(125);          // 1
    w.WriteString("r1");      // 2
    if (v <= 103) w.WriteI32(99);  // 3
    w.WriteI32(1);            // 4
    w.WriteI32(2);            // 5
    w.WriteI32(1);            // 6
    w.WriteI32(1);
    w.WriteI32(0);
    for (int i = 0; i < 24; ++i) w.WriteI32(i);  // 7
    w.WriteString("/p/cur.3b");                   // 8
    w.WriteI32(0);                                // 9
    w.WriteI32(0);
    w.WriteU8(9);  // 10
    w.WriteU8(255);
    if (v >= 212) {  // 11
        w.WriteU32(0);
        w.WriteU32(0);
        w.WriteU32(0);
    }
    if ((v >= 109 && v <= 199) || v >= 202) {  // 12
        w.WriteI32(1);
        w.WriteI32(11);
        w.WriteI32(22);
    }
    w.WriteI32(layoutCount);  // 13: no layouts unless the test damages the count
    w.WriteI32(linkCount);    // 14
    w.WriteString("/p/link");
    w.WriteString("link");
    if (v <= 103) {  // 15
        w.WriteI32(1);
        w.WriteString("OLD");
    } else {  // 16
        for (const char* s : {"Q3B", "4B", "NC"}) {
            w.WriteI32(1);
            w.WriteString(s);
        }
    }
    if (v >= 104 && v <= 106)  // 17
        for (int i = 0; i < 3; ++i) {
            w.WriteI32(1);
            w.WriteString("GONE");
        }
    w.WriteF64(0.0);  // 18
    w.WriteI32(0);    // 19
    if (v >= 102) w.WriteU16(0);
    if (v >= 103) w.WriteI32(321);
    if (v >= 105) w.WriteI32(654);
    if (v >= 107) w.WriteString("rt");
    if ((v >= 108 && v <= 199) || v >= 201)
        for (int i = 0; i < 3; ++i) w.WriteF64(0.5);
    if (v >= 206) {
        w.WriteString("/i");
        w.WriteString("");
        w.WriteString("/logs");
        for (int i = 0; i < 3; ++i) w.WriteI32(0);
        w.WriteString("/ftp");
        w.WriteI32(2100);
        w.WriteI32(9);
        w.WriteI32(0);
    }
    if (v >= 209) {
        w.WriteString("");
        w.WriteString("");
    }
    if (v >= 210) {
        w.WriteI32(20);
        w.WriteI32(30);
    }
    if (v >= 211) w.WriteI32(400);
    if (v >= 212) {
        w.WriteI32(1);
        w.WriteI32(0);
        for (int i = 0; i < 3; ++i) w.WriteF64(0.25);
        w.WriteI32(0);
        w.WriteString("");
    }
    if (v >= 214) w.WriteU8(4);
    if (v >= 219)
        for (int i = 0; i < 3; ++i) w.WriteString("alarm");
    if (v >= 220) w.WriteI32(1);
    if (v >= 221)
        for (int i = 0; i < 10; ++i) w.WriteU32(static_cast<uint32_t>(i));
    if (v >= 223) w.WriteF64(0.5);
    if (v >= 231) w.WriteF64(0.5);
    if (v >= 234) w.WriteI32(1);
    std::vector<uint8_t> f = w.Take();
    if (v > 235) {
        const uint32_t sum = ConfigByteSum(f);
        for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    return f;
}

// A save handed to the worker writes the state of the moment it was asked
// for, whatever the records do meanwhile, byte for byte what Save writes;
// saves land in the order asked; a failure reaches the caller.
TEST_F(ConfigTest, BackgroundSaveWritesTheSnapshotOfItsMoment) {
    CSystemInfo s;
    Populate(s);
    CDeviceInfo& d = *s.GetDevice(0, 0);
    for (int i = 0; i < 50; ++i) {
        PathElement e{};
        e.kind = 1;
        e.start = {double(i), 0, 0};
        e.end = {double(i + 1), 0, 0};
        d.m_taskTop.m_arrElements.push_back(e);
        d.m_taskTop.m_arrLines.push_back("N" + std::to_string(i));
        d.m_workBottom.m_arrElements.push_back(e);
    }
    d.m_taskTop.m_strText = "N0\r\nDD\r\n";
    std::atomic<int> reported{0}, failed{0};
    auto done = [&](bool ok) {
        ++reported;
        if (!ok) ++failed;
    };
    s.SaveInBackground(done);
    // The records change at once; the file keeps the moment of the save.
    const std::vector<std::string> lines = d.m_taskTop.m_arrLines;
    d.m_taskTop.m_arrElements.clear();
    d.m_taskTop.m_arrLines.clear();
    d.m_taskTop.m_strText.clear();
    s.m_nFtpPort = 1;
    s.WaitForBackgroundSave();
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(failed, 0);
    s.FinishBackgroundSave(true);
    const std::vector<uint8_t> background = ReadBytes(CSystemInfo::MainFilePath());
    {
        CSystemInfo b;
        ASSERT_EQ(b.Load(), 1);
        EXPECT_EQ(b.m_nFtpPort, 2121);
        EXPECT_EQ(b.GetDevice(0, 0)->m_taskTop.m_arrElements.size(), 50u);
        EXPECT_EQ(b.GetDevice(0, 0)->m_taskTop.m_strText, "N0\r\nDD\r\n");
        EXPECT_EQ(b.GetDevice(0, 0)->m_taskTop.m_arrLines, lines);
    }
    // Put back, the synchronous save writes the same bytes.
    s.m_nFtpPort = 2121;
    d.m_taskTop.m_arrElements = d.m_workBottom.m_arrElements;
    d.m_taskTop.m_arrLines = lines;
    d.m_taskTop.m_strText = "N0\r\nDD\r\n";
    ASSERT_TRUE(s.Save(0));
    EXPECT_EQ(ReadBytes(CSystemInfo::MainFilePath()), background);

    // Several in a row: the last one asked for is what stays.
    for (int port = 3000; port < 3010; ++port) {
        s.m_nFtpPort = port;
        s.SaveInBackground(done);
    }
    s.WaitForBackgroundSave();
    EXPECT_EQ(reported, 11);
    {
        CSystemInfo b;
        ASSERT_EQ(b.Load(), 1);
        EXPECT_EQ(b.m_nFtpPort, 3009);
    }

    // A full disk: the failure is reported and the old file stays.
    const std::vector<uint8_t> before = ReadBytes(CSystemInfo::MainFilePath());
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    s.m_nFtpPort = 4000;
    s.SaveInBackground(done);
    s.WaitForBackgroundSave();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ReadBytes(CSystemInfo::MainFilePath()), before);
}

// The snapshot stores the lines and text of each set at once and copies
// only the elements; put together it is the file image byte for byte, with
// strings of every length prefix and sets empty and full.
TEST_F(ConfigTest, SnapshotAssemblesTheFileImage) {
    CSystemInfo s;
    Populate(s);
    s.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
    CDeviceInfo& a = *s.GetDevice(0, 0);
    CDeviceInfo& b = *s.GetDevice(0, 1);
    for (CDeviceInfo* d : {&a, &b}) d->m_nTransferMode = 4;
    for (int i = 0; i < 20; ++i) {
        PathElement e{};
        e.kind = static_cast<uint8_t>(1 + i % 2);
        e.start = {double(i), -0.5, 0};
        e.end = {double(i + 1), 0.25, 0};
        e.sourceId = -i;
        e.segmentKind = static_cast<uint8_t>(i);
        a.m_taskTop.m_arrElements.push_back(e);
        b.m_taskBottom.m_arrElements.push_back(e);
    }
    a.m_taskTop.m_arrLines = {"", "N1", std::string(254, 'a'), std::string(255, 'b'), std::string(0xFFFD, 'c'),
                              std::string(0xFFFE, 'd')};
    a.m_taskTop.m_strText = std::string(70000, 'T');
    b.m_taskBottom.m_arrLines = {"B1000B0B1000GXL1"};
    b.m_taskTop.m_strFileName = "top.3b";
    const CSystemInfo::FileSnapshot snapshot = s.MakeFileSnapshot();
    EXPECT_GE(snapshot.sets.sets.size(), 4u);
    EXPECT_EQ(snapshot.Assemble(), s.MakeFileImage());
}

// Device programs of every element kind and string length prefix are
// stored as the writer stored them before it wrote the records a block at a
// time (tests/data holds its file), by the synchronous save, by the
// snapshot the background save assembles, and by the background save
// itself, whose only other bytes are its time stamps.
TEST_F(ConfigTest, ProgramsAreStoredAsBefore) {
    const std::vector<uint8_t> before = ReadBytes(fs::path(SPARVIK_TEST_DATA) / "config_with_programs.bin");
    ASSERT_FALSE(before.empty());
    CSystemInfo s;
    test::FillWithPrograms(s);
    EXPECT_TRUE(s.MakeFileImage() == before);
    EXPECT_TRUE(s.MakeFileSnapshot().Assemble() == before);

    std::atomic<int> failed{0};
    s.SaveInBackground([&](bool ok) { failed += ok ? 0 : 1; });
    const std::vector<uint8_t> asked = s.MakeFileImage();  // with the save's time stamps
    s.WaitForBackgroundSave();
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(ReadBytes(CSystemInfo::MainFilePath()) == asked);
    ASSERT_EQ(asked.size(), before.size());
    size_t differing = 0;
    for (size_t i = 12; i < asked.size(); ++i) differing += asked[i] != before[i];
    EXPECT_LE(differing, 12u);
}

// The snapshot shares the device programs with the records instead of
// copying them: reading through a record never copies, a change copies
// first, whichever way it reaches the data. A program changed while a
// background save runs reaches neither the snapshot nor the file, which
// holds the programs of the moment the save was asked for and loads as
// them; the record keeps the change. The synchronous save, the snapshot
// and the background save write the same bytes, in many pieces for a large
// program, and a write that fails half-way leaves the old file.
TEST_F(ConfigTest, SavesShareTheProgramsAndWriteTheirMoment) {
    CSystemInfo s;
    test::FillWithPrograms(s);
    CDeviceInfo& big = *s.GetDevice(1, 0);  // the snapshot's sets 2 and 3
    for (int i = 0; i < 30000; ++i) {
        PathElement e{};
        e.kind = static_cast<uint8_t>(1 + i % 2);
        e.start = {i * 0.5, 1.0 / (i + 1), 0};
        e.end = {i * 0.5 + 0.5, -1.0 / (i + 1), 0};
        e.sourceId = i;
        big.m_taskTop.m_arrElements.push_back(e);
        big.m_taskTop.m_arrLines.push_back("N" + std::to_string(i) + "G01X" + std::to_string(i));
    }
    big.m_taskTop.m_strText = std::string(200000, 'T');  // passed on as it is, not through the buffer

    // The synchronous save and the snapshot written to a file of its own.
    ASSERT_TRUE(s.Save(0));
    const std::vector<uint8_t> image = s.MakeFileImage();
    ASSERT_GT(image.size(), 3'500'000u);
    EXPECT_TRUE(ReadBytes(CSystemInfo::MainFilePath()) == image);
    {
        // The same bytes as the whole image put together in one archive.
        ArchiveWriter ar;
        ar.WriteU32(kConfigMagic);
        ar.WriteU32(kConfigVersion);
        ar.WriteU32(0);
        s.SerializeBody(ar);
        std::vector<uint8_t> whole = ar.Take();
        const uint32_t sum = ConfigByteSum(whole);
        for (int i = 0; i < 4; ++i) whole[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
        EXPECT_TRUE(whole == image);
    }
    {
        const CSystemInfo::FileSnapshot snapshot = s.MakeFileSnapshot();
        ASSERT_TRUE(snapshot.WriteFile(home.path() / "snapshot.dat"));
        EXPECT_TRUE(ReadBytes(home.path() / "snapshot.dat") == image);
        const CDeviceInfo& reader = big;
        const SharedElementSets::Set& top = snapshot.sets.sets[2];
        EXPECT_TRUE(top.elements->ReadsInPlace(reader.m_taskTop.m_arrElements.Get()));
        EXPECT_TRUE(top.lines->ReadsInPlace(reader.m_taskTop.m_arrLines.Get()));
        EXPECT_TRUE(top.text->ReadsInPlace(reader.m_taskTop.m_strText.Get()));
        EXPECT_TRUE(big.m_taskTop.m_arrElements.Shared());
        const size_t last = reader.m_taskTop.m_arrElements.size() - 1, lines = reader.m_taskTop.m_arrLines.size();
        EXPECT_EQ(reader.m_taskTop.m_arrElements[last].sourceId, 29999);
        EXPECT_TRUE(top.elements->ReadsInPlace(reader.m_taskTop.m_arrElements.Get()));
        // An element changed through a reference, a line added, the text
        // changed through the string it converts to.
        big.m_taskTop.m_arrElements[last].sourceId = -5;
        big.m_taskTop.m_arrLines.push_back("M02");
        std::string& text = big.m_taskTop.m_strText;
        text += "M02";
        // The element's piece was kept for the snapshot, nothing more.
        EXPECT_TRUE(top.elements->ReadsInPlace(reader.m_taskTop.m_arrElements.Get()));
        EXPECT_GT(top.elements->KeptCount(), 0u);
        EXPECT_LT(top.elements->KeptCount(), reader.m_taskTop.m_arrElements.size());
        EXPECT_EQ(top.elements->Copy()[last].sourceId, 29999);
        EXPECT_EQ(top.lines->size(), lines);
        EXPECT_EQ(top.text->size(), 200000u);
        EXPECT_TRUE(snapshot.Assemble() == image);
        big.m_taskTop.m_arrElements[last].sourceId = 29999;
        big.m_taskTop.m_arrLines.pop_back();
        text.resize(200000);
    }
    EXPECT_TRUE(s.MakeFileImage() == image);

    // The background save, with the programs changed at once.
    const CEntityData top = big.m_taskTop, bottom = big.m_taskBottom;
    std::atomic<int> failed{0};
    s.SaveInBackground([&](bool ok) { failed += ok ? 0 : 1; });
    const std::vector<uint8_t> asked = s.MakeFileImage();  // with the save's time stamps
    // Changes of single elements, lines and characters all over the
    // programs, an erasure in the middle, then the programs replaced.
    for (size_t i = 0; i < big.m_taskTop.m_arrElements.size(); i += 997) big.m_taskTop.m_arrElements[i].sourceId = -3;
    for (size_t i = 0; i < big.m_taskTop.m_arrLines.size(); i += 1009) big.m_taskTop.m_arrLines[i] = "CHANGED";
    for (size_t i = 0; i < big.m_taskTop.m_strText.size(); i += 4099) big.m_taskTop.m_strText[i] = 'c';
    big.m_taskTop.m_arrElements.erase(big.m_taskTop.m_arrElements.cbegin() + 15000);
    big.m_taskTop.m_arrLines.erase(big.m_taskTop.m_arrLines.cbegin() + 15000, big.m_taskTop.m_arrLines.cbegin() + 15100);
    big.m_taskTop.m_arrElements[0].sourceId = 77;
    big.m_taskTop.m_arrElements.resize(10);
    big.m_taskTop.m_arrLines.assign(2, "X");
    big.m_taskTop.m_strText = std::string("G01X1\r\n");
    big.m_taskBottom.m_arrElements.clear();
    big.m_taskBottom.m_arrLines.clear();
    big.m_taskBottom.m_strText.clear();
    s.WaitForBackgroundSave();
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(ReadBytes(CSystemInfo::MainFilePath()) == asked);
    EXPECT_EQ(big.m_taskTop.m_arrElements.size(), 10u);
    EXPECT_EQ(big.m_taskTop.m_arrElements[0].sourceId, 77);
    EXPECT_EQ(big.m_taskTop.m_strText, "G01X1\r\n");
    EXPECT_TRUE(big.m_taskBottom.m_arrElements.empty());
    {
        CSystemInfo loaded;
        loaded.m_nDeferBodyBytes = SIZE_MAX;  // every program read at once, to compare
        ASSERT_EQ(loaded.Load(), 1);
        const CDeviceInfo& d = *loaded.GetDevice(1, 0);
        for (const auto& [was, now] : {std::pair{&top, &d.m_taskTop}, std::pair{&bottom, &d.m_taskBottom}}) {
            ASSERT_EQ(now->m_arrElements.size(), was->m_arrElements.size());
            for (size_t i = 0; i < was->m_arrElements.size(); ++i) {
                EXPECT_EQ(now->m_arrElements[i].sourceId, was->m_arrElements[i].sourceId);
                EXPECT_EQ(now->m_arrElements[i].start, was->m_arrElements[i].start);
                EXPECT_EQ(now->m_arrElements[i].end, was->m_arrElements[i].end);
            }
            EXPECT_TRUE(now->m_arrLines == was->m_arrLines.Get());
            EXPECT_TRUE(now->m_strText == was->m_strText);
        }
    }

    // A disk that fills half-way through the programs: each save fails, the
    // file stays as it was and no temporary file is left.
    const std::vector<uint8_t> saved = ReadBytes(CSystemInfo::MainFilePath());
    big.m_taskTop = top;
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 2'000'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool savedNow = s.Save(0);
    s.SaveInBackground([&](bool ok) { failed += ok ? 0 : 1; });
    s.WaitForBackgroundSave();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(savedNow);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(ReadBytes(CSystemInfo::MainFilePath()) == saved);
    for (const auto& e : fs::directory_iterator(CSystemInfo::MainFilePath().parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp~"), std::string::npos) << e.path();
}

TEST_F(ConfigTest, OlderVersionsReadTheirItems) {
    struct Case {
        uint32_t version;
        size_t controllerIds;
        std::vector<std::string> suffix3B, suffix4B;
        int32_t splitBottom1, splitBottom2;
        double angleA;
        bool hasFolders;
        int32_t ftpPort;
        uint8_t alarmCount;
        int32_t uiOption;
        double cornerAngle;
    };
    const double quarterPi = 3.14159265358979323846 / 4;
    const Case cases[] = {
        {101, 0, {"3B"}, {"4B"}, 0, 10000, 0.0, false, 21, 3, 0, quarterPi},
        {103, 0, {"3B"}, {"4B"}, 321, 10000, 0.0, false, 21, 3, 0, quarterPi},
        {105, 0, {"Q3B"}, {"4B"}, 321, 654, 0.0, false, 21, 3, 0, quarterPi},
        {109, 1, {"Q3B"}, {"4B"}, 321, 654, 0.5, false, 21, 3, 0, quarterPi},
        {200, 0, {"Q3B"}, {"4B"}, 321, 654, 0.0, false, 21, 3, 0, quarterPi},
        {201, 0, {"Q3B"}, {"4B"}, 321, 654, 0.5, false, 21, 3, 0, quarterPi},
        {205, 1, {"Q3B"}, {"4B"}, 321, 654, 0.5, false, 21, 3, 0, quarterPi},
        {206, 1, {"Q3B"}, {"4B"}, 321, 654, 0.5, true, 2100, 3, 0, quarterPi},
        {220, 1, {"Q3B"}, {"4B"}, 321, 654, 0.5, true, 2100, 4, 1, quarterPi},
        {235, 1, {"Q3B"}, {"4B"}, 321, 654, 0.5, true, 2100, 4, 1, 0.5},
        {236, 1, {"Q3B"}, {"4B"}, 321, 654, 0.5, true, 2100, 4, 1, 0.5},
        {244, 1, {"Q3B"}, {"4B"}, 321, 654, 0.5, true, 2100, 4, 1, 0.5},
    };
    for (const auto& c : cases) {
        WriteBytes(CSystemInfo::MainFilePath(), OldFile(c.version));
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        ASSERT_EQ(s.Load(), 1) << c.version;
        EXPECT_TRUE(sink.shown.empty()) << c.version;
        EXPECT_EQ(s.m_nVersion, c.version);
        EXPECT_EQ(s.m_arrControllerIds.size(), c.controllerIds) << c.version;
        EXPECT_EQ(s.m_arr3BSuffixes, c.suffix3B) << c.version;
        EXPECT_EQ(s.m_arr4BSuffixes, c.suffix4B) << c.version;
        EXPECT_EQ(s.m_nSplitBottom1, c.splitBottom1) << c.version;
        EXPECT_EQ(s.m_nSplitBottom2, c.splitBottom2) << c.version;
        EXPECT_EQ(s.m_dViewAnglesA[0], c.angleA) << c.version;
        EXPECT_EQ(s.m_nFtpPort, c.ftpPort) << c.version;
        EXPECT_EQ(s.m_nAlarmCount, c.alarmCount) << c.version;
        EXPECT_EQ(s.m_nUiOption, c.uiOption) << c.version;
        EXPECT_EQ(s.m_dCornerAngle, c.cornerAngle) << c.version;
        EXPECT_EQ(s.m_rcWindows[5], (StoredRect{20, 21, 22, 23})) << c.version;
        ASSERT_EQ(s.m_arrFolderLinks.size(), 1u);
        EXPECT_EQ(s.m_arrFolderLinks[0].m_strPath, "/p/link");
        EXPECT_EQ(s.m_arrFolderLinks[0].m_strName, "link");
        // A file that names no folders leaves the program's own; an empty
        // save folder becomes the program's "Export".
        EXPECT_EQ(s.m_strLogFolder, c.hasFolders ? "/logs" : Folder() + "/LOG") << c.version;
        EXPECT_EQ(s.m_strImportFolder, c.hasFolders ? "/i" : Folder() + "/Import") << c.version;
        EXPECT_EQ(s.m_strSaveFolder, Folder() + "/Export") << c.version;
    }
}

TEST_F(ConfigTest, Version235HasNoChecksumWord) {
    std::vector<uint8_t> f = OldFile(235);
    f[f.size() - 1] ^= 0x01;  // a changed byte is not noticed without a sum
    WriteBytes(CSystemInfo::MainFilePath(), f);
    CSystemInfo s;
    EXPECT_EQ(s.Load(), 1);
}

TEST_F(ConfigTest, ImpossibleCountsFailTheFileCleanly) {
    CSystemInfo good;
    good.SetDefaults();
    ASSERT_TRUE(good.Save(0));
    ASSERT_TRUE(good.Save(1));
    const std::pair<int32_t, int32_t> counts[] = {{0x7FFFFFFF, 1}, {-1, 1}, {0, 0x10000000}, {0, -5}};
    for (auto [layouts, links] : counts) {
        WriteBytes(CSystemInfo::MainFilePath(), OldFile(244, layouts, links));
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        g_largestAllocation = 0;
        EXPECT_EQ(s.Load(), 1) << layouts << "/" << links;
        // Refused before anything was allocated for the impossible count.
        EXPECT_LT(g_largestAllocation.load(), 1u << 20) << layouts << "/" << links;
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_TRUE(sink.shown[0].text.starts_with(kMainFailed)) << sink.shown[0].text;
        EXPECT_EQ(s.m_arrLayouts.size(), 1u);
        EXPECT_EQ(s.m_arrFolderLinks.size(), 1u);
    }
}

// Each record takes some 9 KB in memory: a file of many small records (here
// 5,000, 1 MB) would take gigabytes at its size; counts beyond what the
// program can hold fail the file before anything is allocated for them.
TEST_F(ConfigTest, VersionBelow101IsRefusedLikeOneAbove244) {
    CSystemInfo good;
    good.SetDefaults();
    good.m_nFtpPort = 4021;
    ASSERT_TRUE(good.Save(0));
    ASSERT_TRUE(good.Save(1));
    std::vector<uint8_t> f = OldFile(101);
    WriteBytes(CSystemInfo::MainFilePath(), f);
    {
        CSystemInfo s;
        ASSERT_EQ(s.Load(), 1);
        EXPECT_EQ(s.m_nVersion, 101u);
    }
    f[4] = 100;  // the same body, stored by an unknown older version
    WriteBytes(CSystemInfo::MainFilePath(), f);
    RecordingSink sink;
    CSystemInfo s;
    s.SetMessageSink(&sink);
    EXPECT_EQ(s.Load(), 1);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(sink.shown[0].text.starts_with(kMainFailed)) << sink.shown[0].text;
    EXPECT_EQ(s.m_nFtpPort, 4021) << "the backup was read";
}

TEST_F(ConfigTest, LoadingTwiceIntoOneObjectKeepsItsLists) {
    for (uint32_t version : {101u, 244u}) {
        WriteBytes(CSystemInfo::MainFilePath(), OldFile(version));
        CSystemInfo once;
        ASSERT_EQ(once.Load(), 1);
        CSystemInfo twice;
        ASSERT_EQ(twice.Load(), 1);
        ASSERT_EQ(twice.Load(), 1);
        EXPECT_EQ(twice.m_arr3BSuffixes, once.m_arr3BSuffixes) << version;
        EXPECT_EQ(twice.m_arr4BSuffixes, once.m_arr4BSuffixes) << version;
        EXPECT_EQ(twice.m_arrIsoSuffixes, once.m_arrIsoSuffixes) << version;
        EXPECT_EQ(twice.m_arrFolderLinks.size(), once.m_arrFolderLinks.size()) << version;
        EXPECT_EQ(twice.m_arrControllerIds.size(), once.m_arrControllerIds.size()) << version;
    }
}

TEST_F(ConfigTest, DeviceCountsAreBoundedBeforeAllocating) {
    CSystemInfo good;
    good.SetDefaults();
    ASSERT_TRUE(good.Save(0));
    ASSERT_TRUE(good.Save(1));
    struct Case {
        const char* name;
        size_t layouts, devicesEach;
        bool loads;
    } cases[] = {
        {"256 devices in a layout", 1, 256, true},
        {"257 devices in a layout", 1, 257, false},
        {"4096 devices in all", 16, 256, true},
        {"5000 devices in all", 20, 250, false},
    };
    for (const Case& c : cases) {
        CSystemInfo many;
        many.SetDefaults();
        many.m_arrLayouts.clear();
        for (size_t l = 0; l < c.layouts; ++l) {
            auto layout = std::make_unique<CDeviceLayout>();
            for (size_t d = 0; d < c.devicesEach; ++d) layout->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
            many.m_arrLayouts.push_back(std::move(layout));
        }
        ASSERT_TRUE(many.Save(0));
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        EXPECT_EQ(s.Load(), 1) << c.name;
        EXPECT_EQ(s.m_arrLayouts.size(), c.loads ? c.layouts : 1u) << c.name;
        EXPECT_EQ(sink.shown.empty(), c.loads) << c.name;
    }
}

TEST_F(ConfigTest, StoredFixtureLoadsAndSavesBackUnchanged) {
    const std::vector<uint8_t> fixture = ReadBytes(fs::path(SPARVIK_TEST_DATA) / "sysset_v244.dat");
    ASSERT_FALSE(fixture.empty());
    WriteBytes(CSystemInfo::MainFilePath(), fixture);
    // Started again at the very moment of the save: no time passed.
    clock.SetTime(std::chrono::system_clock::from_time_t(1797321600));
    tick = 123456;
    RecordingSink sink;
    CSystemInfo s;
    s.SetMessageSink(&sink);
    ASSERT_EQ(s.Load(), 1);
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(s.m_nTickShift, 0);
    EXPECT_EQ(s.m_nSavedTick, 123456u);

    EXPECT_EQ(s.m_nReserved4, 125);
    EXPECT_EQ(s.m_strReserved1, "r1");
    EXPECT_EQ(s.m_nFileViewMode, 3);
    EXPECT_EQ(s.m_nViewOption, 2);
    EXPECT_EQ(s.m_bMainLayoutFlag, 0);
    EXPECT_EQ(s.m_rcWindows[1], (StoredRect{40, 50, 60, 70}));
    EXPECT_EQ(s.m_strCurrentFile, Cp936(u8"/home/cnc/程序/111.3b"));
    EXPECT_EQ(s.m_nNetworkNo, 12);
    EXPECT_EQ(s.m_arrControllerIds, (std::vector<ControllerId>{{1, 2}, {-3, 4}}));
    ASSERT_EQ(s.m_arrLayouts.size(), 2u);
    EXPECT_EQ(s.m_arrLayouts[1]->m_strName, Cp936(u8"二车间"));
    EXPECT_EQ(s.GetDevice(0, 0)->m_strName, Cp936(u8"3号机床"));
    EXPECT_EQ(s.GetDevice(0, 0)->m_nTransferMode, 4);
    EXPECT_EQ(s.GetDevice(1, 0)->m_nTransferMode, 2);
    EXPECT_EQ(s.GetDevice(1, 0)->m_bOffline, 1);
    ASSERT_EQ(s.m_arrFolderLinks.size(), 2u);
    EXPECT_EQ(s.m_arrFolderLinks[1].m_strName, Cp936(u8"共享"));
    EXPECT_EQ(s.m_arrFolderLinks[1].m_strPath, Cp936(u8"/srv/共享"));
    EXPECT_EQ(s.m_arrIsoSuffixes, (std::vector<std::string>{"NC", "ISO", "TAP"}));
    EXPECT_EQ(s.m_dReserved, 2.5);
    EXPECT_EQ(s.m_nReserved1, -1);
    EXPECT_EQ(s.m_nReserved5, 0xBEEF);
    EXPECT_EQ(s.m_nSplitBottom1, 456);
    EXPECT_EQ(s.m_nSplitBottom2, 298);
    EXPECT_EQ(s.m_dViewAnglesA[2], 0.3);
    EXPECT_EQ(s.m_strSaveFolder, Cp936(u8"/data/导出"));
    EXPECT_EQ(s.m_strLogFolder, Cp936(u8"/data/日志"));
    EXPECT_EQ(s.m_bDeviceLogSubfolder, 0);
    EXPECT_EQ(s.m_bAutoCapture, 1);
    EXPECT_EQ(s.m_nFtpTimeout, 15);
    EXPECT_EQ(s.m_bFtpEnabled, 0);
    EXPECT_EQ(s.m_strReserved3, "owner");
    EXPECT_EQ(s.m_strReserved2, "phone");
    EXPECT_EQ(s.m_nArcConvertRadius, 20);
    EXPECT_EQ(s.m_nSegmentLength, 5);
    EXPECT_EQ(s.m_nSplitterX, 402);
    EXPECT_EQ(s.m_nExitTick, 99999);
    EXPECT_EQ(s.m_dViewAnglesB[0], -1.5);
    EXPECT_EQ(s.m_nReserved2, 77);
    EXPECT_EQ(s.m_strVoice, "Tian");
    EXPECT_EQ(s.m_nAlarmCount, 5);
    EXPECT_EQ(s.m_strFaultAlarm, Cp936(u8"故障|一号"));
    EXPECT_EQ(s.m_nUiOption, 1);
    EXPECT_EQ(s.m_clrDeviceArea, 0x00010101u);
    EXPECT_EQ(s.m_clrTrackView, 0x00020202u);
    EXPECT_EQ(s.m_clrProgramView, 0x000A0A0Au);
    EXPECT_EQ(s.m_dJoinGap, 0.05);
    EXPECT_EQ(s.m_dCornerAngle, 0.5);
    EXPECT_EQ(s.m_bNoDrawingColours, 1);

    const std::vector<uint8_t> again = s.MakeFileImage();
    EXPECT_TRUE(again == fixture) << again.size() << " bytes against " << fixture.size();
}

// ---- tick shift ---------------------------------------------------------------

TEST_F(ConfigTest, JobRunningTimeIncludesTheTimeTheProgramWasClosed) {
    CSystemInfo a;
    a.SetDefaults();
    CDeviceInfo& d = *a.GetDevice(0, 0);  // transfer mode 5 carries the job state
    tick = 50000;
    d.m_nJobStartTick = 20000;  // the job has run 30 s
    ASSERT_TRUE(a.Save(0));

    // Ten minutes later the program starts again; its tick count restarted.
    clock.Advance(std::chrono::minutes(10));
    tick = 700;
    CSystemInfo b;
    ASSERT_EQ(b.Load(), 1);
    EXPECT_EQ(b.m_nTickShift, static_cast<int32_t>(50000u + 600000u - 700u));
    const uint32_t running = TicksSince(static_cast<uint32_t>(b.GetDevice(0, 0)->m_nJobStartTick), tick);
    EXPECT_EQ(running, 30000u + 600000u);

    // A clock set back while the program was closed counts as no time.
    ASSERT_TRUE(b.Save(0));
    clock.Advance(-std::chrono::hours(5));
    tick = 100;
    CSystemInfo c;
    ASSERT_EQ(c.Load(), 1);
    EXPECT_EQ(c.m_nTickShift, static_cast<int32_t>(700u - 100u));
}

TEST_F(ConfigTest, SaveTimeFromTheFutureCountsAsNoClosedTime) {
    // The save time is a file value: one at or beyond the current time,
    // however far, adds nothing to the jobs' running time.
    const uint64_t now = static_cast<uint64_t>(ToFileTime(WallClockNow()));
    for (uint64_t saved : {now, now + 1, uint64_t{1} << 63, ~uint64_t{0}}) {
        CSystemInfo a;
        a.SetDefaults();
        a.m_ftSaved = saved;
        a.m_nSavedTick = 50000;
        WriteBytes(CSystemInfo::MainFilePath(), a.MakeFileImage());
        tick = 700;
        CSystemInfo b;
        ASSERT_EQ(b.Load(), 1) << saved;
        EXPECT_EQ(b.m_nTickShift, 50000 - 700) << saved;
    }
}

// ---- tiles -----------------------------------------------------------------

TEST_F(ConfigTest, FirstArrangementPreparesHiddenTilesAndKeepsThemTallEnough) {
    CSystemInfo s;
    s.SetDefaults();
    auto add = [&](uint8_t address, int32_t small) {
        auto d = std::make_unique<CDeviceInfo>();
        d->m_nAddress = address;
        d->m_bSmallPanel = small;
        d->m_rcPanel.top = 100;
        d->m_rcPanel.bottom = 130;
        s.m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
    };
    add(3, 0);    // addressed: made 44 high
    add(3, 1);    // small tile: keeps 30
    add(255, 0);  // no address: keeps 30
    s.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
    s.m_arrLayouts[1]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());

    const PanelArrangement first = s.ArrangeDevicePanels(-1, {});
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(s.GetDevice(0, 1)->m_rcPanel.bottom, 144);
    EXPECT_EQ(s.GetDevice(0, 2)->m_rcPanel.bottom, 130);
    EXPECT_EQ(s.GetDevice(0, 3)->m_rcPanel.bottom, 130);
    ASSERT_EQ(first.actions.size(), 5u);
    for (size_t i = 0; i < first.actions.size(); ++i) {
        EXPECT_TRUE(first.actions[i].create);
        EXPECT_FALSE(first.actions[i].visible);
        EXPECT_EQ(first.actions[i].controlId, 100001 + static_cast<int>(i));
    }
    EXPECT_EQ(first.actions[4].layout, 1);
    EXPECT_EQ(first.actions[1].rect, (StoredRect{265, 100, 350, 144}));
    EXPECT_EQ(s.m_virtualDevice.m_pProcessLib, &s.m_processLib);
    // Beyond the last layout nothing happens.
    EXPECT_EQ(s.ArrangeDevicePanels(2, {}).actions.size(), 0u);
}

TEST_F(ConfigTest, TileRectanglesAtTheEdgesOfTheirRangeStayDefined) {
    // Rectangles are file values; making a tile tall enough and moving it
    // by the layout offset never wraps around.
    struct Case {
        StoredRect stored;
        int32_t bottomAfter;
    };
    const Case cases[] = {
        {{0, INT32_MIN, 10, INT32_MAX}, INT32_MAX},      // tall enough, whatever the sum
        {{0, INT32_MAX - 10, 10, 0}, INT32_MAX},         // made taller, up to the last value
        {{0, INT32_MAX - 10, 10, INT32_MAX}, INT32_MAX},
        {{0, INT32_MIN, 10, INT32_MIN + 1}, INT32_MIN + 44},
    };
    for (const Case& c : cases) {
        CSystemInfo s;
        s.SetDefaults();
        CDeviceInfo& d = *s.GetDevice(0, 0);
        d.m_rcPanel = {c.stored.left, c.stored.top, c.stored.right, c.stored.bottom};
        s.ArrangeDevicePanels(-1, {});
        EXPECT_EQ(d.m_rcPanel.top, c.stored.top);
        EXPECT_EQ(d.m_rcPanel.bottom, c.bottomAfter) << c.stored.top << " " << c.stored.bottom;

        d.m_pPanel = reinterpret_cast<CDevicePanel*>(0x1000);
        s.m_nUiOption = 1;
        DeviceAreaInfo area;
        area.area = {0, 0, 300, 200};
        area.shiftX = INT32_MAX;
        area.shiftY = INT32_MIN;
        const PanelArrangement r = s.ArrangeDevicePanels(0, area);
        ASSERT_EQ(r.actions.size(), 1u);
        const auto shifted = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        EXPECT_EQ(r.actions[0].rect.left, INT32_MAX);
        EXPECT_EQ(r.actions[0].rect.right, INT32_MAX);
        EXPECT_EQ(r.actions[0].rect.top, shifted(int64_t{c.stored.top} + INT32_MIN));
        EXPECT_EQ(r.actions[0].rect.bottom, shifted(int64_t{c.bottomAfter} + INT32_MIN));
        EXPECT_EQ(r.result, 0);  // far outside the area
    }
}

TEST_F(ConfigTest, ShowingALayoutPlacesItsTilesAndHidesTheOthers) {
    CSystemInfo s;
    Populate(s);  // layout 0: one tile (120,68,255,178); layout 1: three tiles
    auto* fakePanel = reinterpret_cast<CDevicePanel*>(0x1000);
    for (auto& l : s.m_arrLayouts)
        for (auto& d : l->m_arrDevices) d->m_pPanel = fakePanel;

    DeviceAreaInfo area;
    area.area = {0, 0, 300, 200};
    PanelArrangement r = s.ArrangeDevicePanels(0, area);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.shownLayout, 0);
    ASSERT_EQ(r.actions.size(), 1u);
    EXPECT_TRUE(r.actions[0].visible);
    EXPECT_FALSE(r.actions[0].create);
    EXPECT_TRUE(r.hidePanels.empty());

    // Switching to layout 1 hides layout 0's tile; a tile whose lower right
    // corner falls outside the area stays hidden and the result is 0.
    area.shownLayout = 0;
    area.area = {0, 0, 95, 200};  // the third tile (20..100) ends outside
    r = s.ArrangeDevicePanels(1, area);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.shownLayout, 1);
    ASSERT_EQ(r.hidePanels.size(), 1u);
    EXPECT_EQ(r.hidePanels[0], std::make_pair(0, 0));
    ASSERT_EQ(r.actions.size(), 3u);
    EXPECT_TRUE(r.actions[0].visible);
    EXPECT_TRUE(r.actions[1].visible);
    EXPECT_FALSE(r.actions[2].visible);

    // With the shifted arrangement the tiles move by the layout area's offset.
    s.m_nUiOption = 1;
    area.shownLayout = 1;
    area.area = {0, 0, 400, 400};
    area.shiftX = 7;
    area.shiftY = -5;
    r = s.ArrangeDevicePanels(1, area);
    EXPECT_TRUE(r.hidePanels.empty());
    EXPECT_EQ(r.actions[1].rect, (StoredRect{17, 15, 97, 59}));

    // A device that has no tile yet gets one, shown at its own rectangle.
    s.GetDevice(1, 1)->m_pPanel = nullptr;
    const int counter = s.m_nPanelIdCounter;
    r = s.ArrangeDevicePanels(1, area);
    EXPECT_TRUE(r.actions[1].create);
    EXPECT_TRUE(r.actions[1].visible);
    EXPECT_EQ(r.actions[1].controlId, 100001 + counter);
    EXPECT_EQ(r.actions[1].rect, (StoredRect{10, 20, 90, 64}));
    for (auto& l : s.m_arrLayouts)
        for (auto& d : l->m_arrDevices) d->m_pPanel = nullptr;
}

bool LogOpen(CDeviceInfo& d) { return d.m_log && d.m_log->IsOpen(); }

// ---- logs -------------------------------------------------------------------

TEST_F(ConfigTest, DeviceLogsInSubfoldersOrBesideEachOther) {
    CSystemInfo s;
    s.SetDefaults();
    s.m_strLogFolder = Folder() + "/LOG";
    auto add = [&](const std::string& name, uint8_t address, uint8_t mode, uint8_t logging) {
        auto d = std::make_unique<CDeviceInfo>();
        d->m_strName = name;
        d->m_nAddress = address;
        d->m_nTransferMode = mode;
        d->m_bLogEnabled = logging;
        s.m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
    };
    add(Cp936(u8"甲"), 5, 1, 1);       // addressed
    add("ftp", 255, 6, 1);             // network device
    add("serial", 255, 2, 1);          // no address, mode 2: no log
    add("quiet", 5, 1, 0);             // logging off
    add("../../escape", 6, 1, 1);      // a name that would leave the folder
    const fs::path logs = home.path() / "LOG";

    s.m_bDeviceLogSubfolder = 1;
    s.RefreshDevices();
    EXPECT_TRUE(LogOpen(*s.GetDevice(0, 1)));
    EXPECT_TRUE(fs::exists(logs / reinterpret_cast<const char*>(u8"甲") / "20261215.txt"));
    EXPECT_TRUE(fs::exists(logs / "ftp" / "20261215.txt"));
    EXPECT_FALSE(LogOpen(*s.GetDevice(0, 3)));
    EXPECT_FALSE(LogOpen(*s.GetDevice(0, 4)));
    EXPECT_TRUE(LogOpen(*s.GetDevice(0, 5)));
    EXPECT_EQ(DeviceLog(*s.GetDevice(0, 5)).Path().parent_path().parent_path(), logs);

    s.m_bDeviceLogSubfolder = 0;
    s.RefreshDevices();
    EXPECT_EQ(DeviceLog(*s.GetDevice(0, 2)).Path(), logs / "ftp_20261215.txt");
    EXPECT_TRUE(fs::exists(logs / "ftp_20261215.txt"));
    EXPECT_EQ(DeviceLog(*s.GetDevice(0, 5)).Path().parent_path(), logs);
    // Reopening closed the subfolder files without a stop line.
    const std::string sub = ReadAll(logs / "ftp" / "20261215.txt");
    EXPECT_EQ(sub.find(Cp936(u8"停止记录")), std::string::npos);
    EXPECT_NE(sub.find(Cp936(u8"开始记录")), std::string::npos);
}

TEST_F(ConfigTest, MidnightRollOverStartsTheNewDay) {
    CSystemInfo s;
    s.SetDefaults();
    s.m_strLogFolder = Folder() + "/LOG";
    s.m_bSystemLog = 1;
    s.GetDevice(0, 0)->m_bLogEnabled = 1;
    clock.Set({2026, 12, 31, 23, 59, 59});
    s.OpenSystemLog();
    s.RefreshDevices();
    s.m_sysLog.Log("before");
    s.m_arrKnownFiles.push_back({"x", "y"});

    clock.Set({2027, 1, 1, 0, 0, 1});
    EXPECT_EQ(s.DailyRollOver(), 86400000u);
    s.m_sysLog.Log("after");
    EXPECT_TRUE(s.m_arrKnownFiles.empty());
    const fs::path logs = home.path() / "LOG";
    const std::string old = ReadAll(logs / "20261231.txt");
    const std::string fresh = ReadAll(logs / "20270101.txt");
    EXPECT_NE(old.find("before"), std::string::npos);
    EXPECT_EQ(old.find("after"), std::string::npos);
    EXPECT_EQ(old.find(Cp936(u8"停止记录")), std::string::npos);
    EXPECT_EQ(fresh, "01/01/2027 00:00:01 " + Cp936(u8"*** 开始记录 ***") + "\r\n01/01/2027 00:00:01 after\r\n");
    EXPECT_TRUE(fs::exists(logs / reinterpret_cast<const char*>(u8"1号设备") / "20270101.txt"));

    // With the system log off the roll-over leaves it as it is.
    s.m_bSystemLog = 0;
    s.m_sysLog.CloseFile();
    clock.Set({2027, 1, 2, 0, 0, 1});
    s.DailyRollOver();
    EXPECT_FALSE(s.m_sysLog.IsOpen());
}

// A device record whose stored current factor reading replaced says so in
// the system log once the log opens (the configuration is read before it).
TEST_F(ConfigTest, ReplacedCurrentFactorIsLoggedWhenTheLogOpens) {
    CSystemInfo s;
    s.SetDefaults();
    s.m_strLogFolder = Folder() + "/LOG";
    s.m_bSystemLog = 1;
    CDeviceInfo& d = *s.GetDevice(0, 0);
    d.m_bCurrentFactorReplaced = true;
    d.m_fReplacedCurrentFactor = std::numeric_limits<float>::infinity();
    d.m_arrReplacedValues = {Cp936(u8"：配置文件中的负压（第3刀） 200 无效")};
    clock.Set({2026, 12, 15, 8, 0, 0});
    s.TakeReadNotes();
    EXPECT_FALSE(d.m_bCurrentFactorReplaced);
    EXPECT_TRUE(d.m_arrReplacedValues.empty());
    s.OpenSystemLog();
    s.m_sysLog.CloseFile();
    const std::string log = ReadAll(home.path() / "LOG" / "20261215.txt");
    EXPECT_NE(log.find(d.m_strName + Cp936(u8"：配置文件中的电流系数 inf 无效，已改为默认值 45.625")), std::string::npos)
        << log;
    EXPECT_NE(log.find(d.m_strName + Cp936(u8"：配置文件中的负压（第3刀） 200 无效")), std::string::npos) << log;
    // Written once: the next opening (the daily roll-over) has nothing more.
    s.OpenSystemLog();
    s.m_sysLog.CloseFile();
    const std::string again = ReadAll(home.path() / "LOG" / "20261215.txt");
    EXPECT_EQ(again.find(Cp936(u8"电流系数"), log.find(Cp936(u8"电流系数")) + 1), std::string::npos);
}

TEST_F(ConfigTest, EmptyLogFolderMeansTheProgramsOwn) {
    // A file (or a cleared setting) may leave the log folder empty; the logs
    // must not then land in the working folder or the root of the disk.
    CSystemInfo s;
    s.SetDefaults();
    s.m_strLogFolder.clear();
    s.m_bSystemLog = 1;
    s.OpenSystemLog();
    const fs::path logs = home.path() / "LOG";
    ASSERT_TRUE(s.m_sysLog.IsOpen());
    ASSERT_EQ(s.m_sysLog.Path(), logs / "20261215.txt");
    CDeviceInfo& d = *s.GetDevice(0, 0);
    d.m_bLogEnabled = 1;
    for (int32_t sub : {1, 0}) {
        s.m_bDeviceLogSubfolder = sub;
        s.RefreshDevices();
        ASSERT_TRUE(LogOpen(d)) << sub;
        const fs::path expected = sub ? logs / reinterpret_cast<const char*>(u8"1号设备") / "20261215.txt"
                                      : logs / reinterpret_cast<const char*>(u8"1号设备_20261215.txt");
        EXPECT_EQ(DeviceLog(d).Path(), expected) << sub;
        EXPECT_TRUE(fs::exists(expected)) << sub;
    }
    EXPECT_TRUE(s.m_strLogFolder.empty());  // the setting itself stays as it was
}

TEST(LogNameComponent, KeepsTheNameInsideTheLogFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"Line1", "Line1"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"a/b", "a_b"},
        {"..\\..\\x", ".._.._x"},
        {"c:x", "c_x"},
        {"tab\there", "tab_here"},
        // "\" is a trail byte of some double-byte characters: they stay whole.
        {"\xD5\x5C" "1", "\xD5\x5C" "1"},
        // A lead byte with no proper second byte does not shelter a "/":
        // "x/.." would otherwise lead back into the log folder itself.
        {"\x81/..", "\x81_.."},
        {"\xFE/x", "\xFE_x"},
        {"\xD5\x7F/", "\xD5__"},
        {"\xD5", "\xD5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(LogNameComponent(in), out) << in;
}

// ---- file cache -----------------------------------------------------------

TEST_F(ConfigTest, FileCacheKeepsSortedEntriesAndReadsOnce) {
    CSystemInfo s;
    const fs::path b = home.path() / "b.3b";
    const fs::path a = home.path() / "A.3B";
    const fs::path a2 = home.path() / "a.3b";
    test::WriteBytes(b, {'B'});
    test::WriteBytes(a, {'A'});
    test::WriteBytes(a2, {'a'});
    const std::string pb = PathToCp936(b), pa = PathToCp936(a), pa2 = PathToCp936(a2);

    EXPECT_EQ(s.FindName(pb, 0), -1);
    EXPECT_TRUE(s.m_arrKnownFiles.empty());
    EXPECT_EQ(s.FindName(pb, 1), 0);
    EXPECT_EQ(s.FindName(pa, 1), 0);  // "A.3B" sorts before "B.3B"
    EXPECT_EQ(s.m_arrKnownFiles[0].text, "A");
    EXPECT_EQ(s.m_arrKnownFiles[1].text, "B");
    // A name that differs only in case is another file, kept beside it.
    const int i2 = s.FindName(pa2, 1);
    EXPECT_EQ(i2, 1);
    EXPECT_EQ(s.m_arrKnownFiles[1].text, "a");
    EXPECT_EQ(s.m_arrKnownFiles.size(), 3u);

    // A second get does not read the file again; a refresh does.
    test::WriteBytes(b, {'N', 'E', 'W'});
    EXPECT_EQ(s.FindName(pb, 1), 2);
    EXPECT_EQ(s.m_arrKnownFiles[2].text, "B");
    EXPECT_EQ(s.FindName(pb, 0), 2);
    EXPECT_EQ(s.m_arrKnownFiles[2].text, "NEW");

    // A file that cannot be read leaves an empty text; forgetting removes it.
    const std::string missing = Folder() + "/gone.3b";
    const int im = s.FindName(missing, 1);
    EXPECT_GE(im, 0);
    EXPECT_TRUE(s.m_arrKnownFiles[static_cast<size_t>(im)].text.empty());
    EXPECT_EQ(s.FindName(missing, 2), 0);
    EXPECT_EQ(s.FindName(missing, 2), -1);
    EXPECT_EQ(s.m_arrKnownFiles.size(), 3u);
}

TEST_F(ConfigTest, FileCacheStaysWithinItsByteBoundDroppingTheLeastRecentlyUsed) {
    CSystemInfo s;
    s.m_nKnownFilesByteLimit = 10;
    std::string p[3];
    for (int i = 0; i < 3; ++i) {
        const fs::path f = home.path() / ("f" + std::to_string(i) + ".3b");
        test::WriteBytes(f, std::vector<uint8_t>(4, static_cast<uint8_t>('0' + i)));
        p[i] = PathToCp936(f);
    }
    s.FindName(p[0], 1);
    s.FindName(p[1], 1);
    s.FindName(p[0], 1);  // f0 used again: f1 is now the oldest
    const int i2 = s.FindName(p[2], 1);  // 12 bytes: one text must go
    ASSERT_EQ(s.m_arrKnownFiles.size(), 2u);
    EXPECT_EQ(s.m_arrKnownFiles[static_cast<size_t>(i2)].path, p[2]);
    EXPECT_EQ(s.FindName(p[1], 0), -1);  // f1 went
    EXPECT_GE(s.FindName(p[0], 0), 0);
}

// ---- calibration ----------------------------------------------------------

TEST_F(ConfigTest, CalibrationFileReplacesTheBuiltInBlockOnlyWhenNewerAndUsable) {
    const auto& builtIn = CSystemInfo::BuiltInCalBlock();
    EXPECT_EQ(builtIn[2], 20);
    for (size_t k = 0; k < 20; ++k) {
        const uint8_t* r = builtIn.data() + 4 + 8 * k;
        EXPECT_EQ(r[0] | (r[1] << 8), 6000);  // W
        EXPECT_EQ(r[3], 135);                 // K3
        EXPECT_EQ(r[4], 20);                  // K4
    }
    // The cut calculation starts from the same block.
    EXPECT_TRUE(std::ranges::equal(builtIn, BuiltInCalibrationBlock()));
    auto fileWith = [&](uint16_t revision, size_t size, bool zeroFactor) {
        std::vector<uint8_t> f(builtIn.begin(), builtIn.end());
        f.resize(size, 0xAB);
        f[0] = static_cast<uint8_t>(revision);
        f[1] = static_cast<uint8_t>(revision >> 8);
        f[4 + 8 * 3 + 3] = zeroFactor ? 0 : 140;
        return f;
    };
    struct Case {
        const char* name;
        bool present;
        uint16_t revision;
        size_t size;
        bool zeroFactor;
        bool usesFile;
    } cases[] = {
        {"missing", false, 0, 0, false, false},
        {"same revision", true, 0, 164, false, false},
        {"short", true, 5, 163, false, false},
        {"newer", true, 1, 164, false, true},
        {"newer and longer", true, 0x8000, 300, false, true},
        {"newer with a zero factor", true, 2, 164, true, false},
    };
    for (const auto& c : cases) {
        fs::remove(home.path() / "calpara.pra");
        if (c.present) WriteBytes(home.path() / "calpara.pra", fileWith(c.revision, c.size, c.zeroFactor));
        CSystemInfo s;
        s.LoadCalPara();
        if (c.usesFile) {
            EXPECT_EQ(s.m_pCalBlock, s.m_calFile.data()) << c.name;
            EXPECT_EQ(s.m_pCalBlock[4 + 8 * 3 + 3], 140) << c.name;
        } else {
            EXPECT_EQ(s.m_pCalBlock, builtIn.data()) << c.name;
        }
    }
}

// A configuration read with its long program bodies left for later: the
// records know their counts at once and hold no half of a program; every
// save meanwhile writes the bodies as stored, so the file saved is the file
// read; once read on another thread they are what a whole read gives. A
// body whose set was replaced meanwhile is not taken, and short bodies are
// read at once. The backup written from the bytes read is the file.
TEST_F(ConfigTest, LongProgramBodiesAreReadLaterAndSavedWhole) {
    {
        CSystemInfo s;
        test::FillWithPrograms(s);
        ASSERT_TRUE(s.Save(0));
    }
    const std::vector<uint8_t> file = ReadBytes(CSystemInfo::MainFilePath());
    CSystemInfo whole;
    whole.m_nDeferBodyBytes = SIZE_MAX;
    ASSERT_EQ(whole.Load(), 1);
    {
        CSystemInfo usual;  // the programs of the fixture are short
        ASSERT_EQ(usual.Load(), 1);
        EXPECT_TRUE(usual.PendingSets(-1, -1).empty());
    }

    CSystemInfo later;
    later.m_nDeferBodyBytes = 1;
    ASSERT_EQ(later.Load(), 1);
    const std::vector<CSystemInfo::PendingSet> pending = later.PendingSets(1, 2);
    size_t sets = 0;
    for (size_t l = 0; l < whole.m_arrLayouts.size(); ++l)
        for (size_t i = 0; i < whole.m_arrLayouts[l]->m_arrDevices.size(); ++i) {
            const CDeviceInfo& w = *whole.m_arrLayouts[l]->m_arrDevices[i];
            const CDeviceInfo& d = *later.m_arrLayouts[l]->m_arrDevices[i];
            const std::pair<const CEntityData*, const CEntityData*> pairs[] = {{&w.m_taskTop, &d.m_taskTop},
                                                                               {&w.m_taskBottom, &d.m_taskBottom}};
            for (const auto& [ws, ds] : pairs) {
                if (!ds->BodyPending()) continue;
                ++sets;
                EXPECT_TRUE(ds->m_arrElements.empty() && ds->m_arrLines.empty() && ds->m_strText.empty());
                EXPECT_EQ(ds->m_pStoredBody->elements, ws->m_arrElements.size());
                EXPECT_EQ(ds->m_nLineCount, ws->m_nLineCount);
                EXPECT_EQ(ds->m_nLineCount, static_cast<int32_t>(ws->m_arrLines.size()));
            }
        }
    ASSERT_EQ(pending.size(), sets);
    ASSERT_GE(sets, 12u);
    EXPECT_EQ(pending.front().layout, 1);
    EXPECT_EQ(pending.front().device, 2);

    // Saved before anything was read: the file read, byte for byte.
    EXPECT_TRUE(later.MakeFileImage() == whole.MakeFileImage());
    std::atomic<int> failed{0};
    later.SaveInBackground([&](bool ok) { failed += ok ? 0 : 1; });
    const std::vector<uint8_t> asked = later.MakeFileImage();
    later.WaitForBackgroundSave();
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(ReadBytes(CSystemInfo::MainFilePath()) == asked);
    {
        CSystemInfo again;
        again.m_nDeferBodyBytes = SIZE_MAX;
        ASSERT_EQ(again.Load(), 1);
        EXPECT_TRUE(again.MakeFileImage() == asked);
    }

    // A set given a new program meanwhile keeps it.
    CDeviceInfo& replaced = *later.GetDevice(pending.back().layout, pending.back().device);
    CEntityData& set = replaced.m_taskBottom.m_pStoredBody == pending.back().body ? replaced.m_taskBottom
                                                                                  : replaced.m_taskTop;
    ASSERT_EQ(set.m_pStoredBody, pending.back().body);
    set.Reset();
    set.m_arrLines.push_back("NEW");
    int layout = -1, device = -1;
    for (const CSystemInfo::PendingSet& p : pending) {
        const bool taken = later.TakeStoredBody(p.body, CEntityData::ReadStoredBody(*p.body), layout, device);
        EXPECT_EQ(taken, &p != &pending.back());
        if (taken) {
            EXPECT_EQ(std::pair(layout, device), std::pair(p.layout, p.device));
        }
    }
    EXPECT_TRUE(later.PendingSets(-1, -1).empty());
    EXPECT_EQ(set.m_arrLines.Get(), std::vector<std::string>{"NEW"});
    // Everything else is what the whole read gave.
    const CDeviceInfo& w = *whole.GetDevice(pending.back().layout, pending.back().device);
    set = &set == &replaced.m_taskTop ? w.m_taskTop : w.m_taskBottom;
    whole.m_ftSaved = later.m_ftSaved;  // the background save's time stamps
    whole.m_nSavedTick = later.m_nSavedTick;
    EXPECT_TRUE(later.MakeFileImage() == whole.MakeFileImage());
    EXPECT_TRUE(later.GetDevice(pending.front().layout, pending.front().device)->m_taskTop.m_strText.Get() ==
                whole.GetDevice(pending.front().layout, pending.front().device)->m_taskTop.m_strText.Get());
}

// The backup made at start-up is the file as it was read, written by the
// save worker.
TEST_F(ConfigTest, TheBackupIsTheFileAsRead) {
    {
        CSystemInfo s;
        test::FillWithPrograms(s);
        ASSERT_TRUE(s.Save(0));
    }
    const std::vector<uint8_t> file = ReadBytes(CSystemInfo::MainFilePath());
    CSystemInfo s;
    s.m_nDeferBodyBytes = 1;
    ASSERT_EQ(s.Load(), 1);
    std::atomic<int> outcome{-1};
    ASSERT_TRUE(s.SaveBackupInBackground([&](bool ok) { outcome = ok ? 1 : 0; }));
    s.WaitForBackgroundSave();
    EXPECT_EQ(outcome, 1);
    EXPECT_TRUE(ReadBytes(CSystemInfo::BackupFilePath()) == file);
    EXPECT_TRUE(CheckConfigSum(CSystemInfo::BackupFilePath()));
    // Once: the bytes are not kept for it any longer.
    EXPECT_FALSE(s.SaveBackupInBackground([](bool) {}));
}

}  // namespace
}  // namespace sparvik
