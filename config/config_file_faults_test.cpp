// The configuration file under faults, on real folders: a file that exists
// but cannot be read is told from one that is not there and never saved
// over; saves keep the file's mode and owner and refuse a write-protected
// one; a failed background save is shown at once; saves killed half-way
// leave a whole file, and their temporary files go at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <fstream>
#include <random>

#include "config/system_info.h"
#include "config/tests/test_support.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempHome;

class RecordingSink : public IMessageSink {
public:
    void Show(const std::string& text, const std::string& title) override { shown.push_back(text + "|" + title); }
    std::vector<std::string> shown;
};

bool Has(const std::string& hay, const char8_t* needle) { return hay.find(Cp936(needle)) != std::string::npos; }

unsigned ModeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

std::vector<std::string> TempFiles(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp~") != std::string::npos) out.push_back(e.path().filename());
    return out;
}

// A pid that no process has any more.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void MakeOld(const fs::path& p) {
    struct utimbuf t {};
    t.actime = t.modtime = ::time(nullptr) - 3600;
    ::utime(p.c_str(), &t);
}

class ConfigFaults : public ::testing::Test {
protected:
    TempHome home;
    fs::path Main() const { return CSystemInfo::MainFilePath(); }
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

// Something in the place of the configuration that cannot be read as a file
// (works for root too, whom modes do not stop).
TEST_F(ConfigFaults, AFileThatCannotBeReadIsToldAndNeverSavedOver) {
    fs::create_directories(Main());
    fs::create_directories(Main() / "keep");
    RecordingSink sink;
    CSystemInfo s;
    s.SetMessageSink(&sink);
    s.Load();
    EXPECT_TRUE(s.MainFileUnreadable());
    ASSERT_FALSE(sink.shown.empty());
    EXPECT_TRUE(Has(sink.shown[0], u8"配置文件无法读取")) << sink.shown[0];
    // Not saved over, in any of the ways the station saves.
    EXPECT_FALSE(s.Save(0));
    EXPECT_TRUE(Has(s.LastSaveProblem(), u8"配置文件无法读取"));
    bool called = false;
    s.SaveInBackground([&](bool) { called = true; });
    s.WaitForBackgroundSave();
    EXPECT_FALSE(called);
    EXPECT_TRUE(fs::is_directory(Main() / "keep"));
    // Saving elsewhere works, as the user's own file.
    const fs::path elsewhere = home.path() / "elsewhere.dat";
    EXPECT_TRUE(s.SaveTo(elsewhere));
    EXPECT_EQ(ModeOf(elsewhere), 0600u);

    // A missing file is still quiet and gets created.
    fs::remove_all(Main());
    RecordingSink quiet;
    CSystemInfo fresh;
    fresh.SetMessageSink(&quiet);
    fresh.Load();
    EXPECT_FALSE(fresh.MainFileUnreadable());
    EXPECT_TRUE(quiet.shown.empty());
    EXPECT_TRUE(fresh.Save(0));
}

// After an unreadable file the run's saves can go to another file, chosen
// once: never the unreadable one, never a write-protected one; from then on
// every save of the run (at once and in the background) lands there.
TEST_F(ConfigFaults, TheRunOfAnUnreadableFileSavesToTheFileChosenInstead) {
    fs::create_directories(Main() / "keep");
    CSystemInfo s;
    s.Load();
    ASSERT_TRUE(s.MainFileUnreadable());
    const fs::path locked = home.path() / "locked.dat";
    Write(locked, "mine");
    ::chmod(locked.c_str(), 0444);
    const fs::path chosen = home.path() / "run.dat";
    for (const fs::path& refused : {Main(), home.path() / "." / Main().filename(), locked, fs::path()})
        EXPECT_FALSE(s.SaveRunTo(refused)) << refused;
    EXPECT_EQ(ReadBytes(locked), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(s.Save(0));
    ASSERT_TRUE(s.SaveRunTo(chosen));
    EXPECT_EQ(s.SavePath(), chosen);
    EXPECT_EQ(ModeOf(chosen), 0600u);
    s.m_nFtpPort = 2122;
    EXPECT_TRUE(s.Save(0));
    s.m_nFtpPort = 2123;
    bool saved = false;
    s.SaveInBackground([&](bool ok) { saved = ok; });
    s.WaitForBackgroundSave();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(fs::is_directory(Main() / "keep"));
    fs::remove_all(Main());
    fs::copy_file(chosen, Main());
    CSystemInfo back;
    ASSERT_EQ(back.Load(), 1);
    EXPECT_EQ(back.m_nFtpPort, 2123);
}

// The case as it happens: a configuration owned by root with mode 0600 in
// the user's folder. The station runs as an ordinary user in a child
// process (the tests run as root, whom modes do not stop); as an ordinary
// user already, the file is made unreadable by its mode.
TEST_F(ConfigFaults, AForeignFileWithoutReadPermissionKeepsEverySetting) {
    {
        CSystemInfo good;
        good.SetDefaults();
        good.m_nFtpPort = 2121;
        ASSERT_TRUE(good.Save(0));
    }
    const std::vector<uint8_t> before = ReadBytes(Main());
    const bool root = ::geteuid() == 0;
    if (root) {
        ::chmod(home.path().c_str(), 0777);
        ::chmod(Main().c_str(), 0600);
    } else {
        ::chmod(Main().c_str(), 0);
        if (std::ifstream(Main()).is_open()) GTEST_SKIP() << "permissions do not bind this user";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        RecordingSink sink;
        CSystemInfo s;
        s.SetMessageSink(&sink);
        s.Load();
        int code = 0;
        if (!s.MainFileUnreadable()) code |= 1;
        if (sink.shown.empty() || !Has(sink.shown[0], u8"配置文件无法读取")) code |= 2;
        if (s.Save(0)) code |= 4;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod(Main().c_str(), 0600);
    EXPECT_EQ(ReadBytes(Main()), before);
    EXPECT_TRUE(TempFiles(home.path()).empty());
}

TEST_F(ConfigFaults, SavesKeepModeAndOwnerAndRefuseAWriteProtectedFile) {
    CSystemInfo s;
    s.SetDefaults();
    // A new configuration holds password hashes: the user's alone.
    ASSERT_TRUE(s.Save(0));
    EXPECT_EQ(ModeOf(Main()), 0600u);
    ASSERT_TRUE(s.Save(1));
    EXPECT_EQ(ModeOf(CSystemInfo::BackupFilePath()), 0600u);
    // A mode the user chose stays.
    ::chmod(Main().c_str(), 0640);
    ASSERT_TRUE(s.Save(0));
    EXPECT_EQ(ModeOf(Main()), 0640u);
    if (::geteuid() == 0) {
        // So does an owner (only root can give a file away).
        ASSERT_EQ(::chown(Main().c_str(), 1234, 2345), 0);
        ASSERT_TRUE(s.Save(0));
        struct stat st {};
        ASSERT_EQ(::stat(Main().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        ASSERT_EQ(::chown(Main().c_str(), 0, 0), 0);
    }
    // Write-protected: refused with a reason, the file as it was.
    ::chmod(Main().c_str(), 0444);
    const std::vector<uint8_t> before = ReadBytes(Main());
    s.m_nFtpPort = 4321;
    EXPECT_FALSE(s.Save(0));
    EXPECT_TRUE(Has(s.LastSaveProblem(), u8"写保护")) << s.LastSaveProblem();
    EXPECT_EQ(ReadBytes(Main()), before);
    EXPECT_EQ(ModeOf(Main()), 0444u);
    ::chmod(Main().c_str(), 0644);
    EXPECT_TRUE(s.Save(0));
    EXPECT_TRUE(s.LastSaveProblem().empty());
    EXPECT_TRUE(TempFiles(home.path()).empty());
}

// One byte of the configuration damaged: before anything is written over
// it, a copy is kept beside it as <name>.damaged-<date> with its mode, and
// the operator is told which file was kept and that the backup was loaded;
// the run then saves over the damaged file as usual. A damaged backup is
// kept the same way, and the operator told that the defaults were loaded.
TEST_F(ConfigFaults, ADamagedFileIsKeptBeforeItIsSavedOver) {
    test::FakeWallClock clock({2026, 12, 18, 7, 45, 9});
    CSystemInfo good;
    good.SetDefaults();
    good.m_nFtpPort = 4021;
    ASSERT_TRUE(good.Save(0));
    ASSERT_TRUE(good.Save(1));
    std::vector<uint8_t> bytes = ReadBytes(Main());
    bytes[bytes.size() / 2] ^= 0x10;
    {
        std::ofstream out(Main(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ::chmod(Main().c_str(), 0640);
    const fs::path kept = Main().string() + ".damaged-20261218-074509";
    RecordingSink sink;
    CSystemInfo s;
    s.SetMessageSink(&sink);
    EXPECT_EQ(s.Load(), 1);
    EXPECT_EQ(s.m_nFtpPort, 4021);  // the backup's
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(Has(sink.shown[0], u8"从备份配置文件恢复")) << sink.shown[0];
    EXPECT_TRUE(Has(sink.shown[0], u8"损坏的配置文件已保留为")) << sink.shown[0];
    EXPECT_NE(sink.shown[0].find(kept.string()), std::string::npos) << sink.shown[0];
    EXPECT_EQ(ReadBytes(kept), bytes);
    EXPECT_EQ(ModeOf(kept), 0640u);
    // The run saves over the damaged file, which keeps its mode; the copy stays.
    EXPECT_FALSE(s.MainFileUnreadable());
    EXPECT_TRUE(s.Save(0));
    EXPECT_EQ(ModeOf(Main()), 0640u);
    EXPECT_EQ(ReadBytes(kept), bytes);

    // Both damaged: both kept, and the defaults said.
    std::vector<uint8_t> backup = ReadBytes(CSystemInfo::BackupFilePath());
    backup[backup.size() / 3] ^= 0x01;
    {
        std::ofstream out(CSystemInfo::BackupFilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(backup.data()), static_cast<std::streamsize>(backup.size()));
    }
    {
        std::ofstream out(Main(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    RecordingSink both;
    CSystemInfo d;
    d.SetMessageSink(&both);
    EXPECT_EQ(d.Load(), 0);
    ASSERT_EQ(both.shown.size(), 2u);
    const fs::path keptAgain = Main().string() + ".damaged-20261218-074509-2";
    EXPECT_NE(both.shown[0].find(keptAgain.string()), std::string::npos) << both.shown[0];
    EXPECT_TRUE(Has(both.shown[1], u8"系统配置将被初始化")) << both.shown[1];
    const fs::path keptBackup = CSystemInfo::BackupFilePath().string() + ".damaged-20261218-074509";
    EXPECT_NE(both.shown[1].find(keptBackup.string()), std::string::npos) << both.shown[1];
    EXPECT_EQ(ReadBytes(keptBackup), backup);
    EXPECT_EQ(ReadBytes(keptAgain), bytes);
}

// A file written by a newer version of the program is neither read nor
// saved over: the operator is told, the backup is loaded, and the saves of
// the run are refused with words (they can go to another file).
TEST_F(ConfigFaults, ANewerVersionsFileIsNeverSavedOver) {
    CSystemInfo good;
    good.SetDefaults();
    good.m_nFtpPort = 4021;
    ASSERT_TRUE(good.Save(0));
    ASSERT_TRUE(good.Save(1));
    std::vector<uint8_t> bytes = ReadBytes(Main());
    // Version 245, its sum made good: a whole file of a later version.
    bytes[4] = static_cast<uint8_t>(kConfigVersion + 1);
    const uint32_t sum = ConfigByteSum(bytes);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    {
        std::ofstream out(Main(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    RecordingSink sink;
    CSystemInfo s;
    s.SetMessageSink(&sink);
    EXPECT_EQ(s.Load(), 1);
    EXPECT_EQ(s.m_nFtpPort, 4021);
    EXPECT_TRUE(s.MainFileNewer());
    EXPECT_TRUE(s.MainFileUnreadable());
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(Has(sink.shown[0], u8"较新版本")) << sink.shown[0];
    EXPECT_NE(sink.shown[0].find(Main().string()), std::string::npos) << sink.shown[0];
    s.m_nFtpPort = 4022;
    EXPECT_FALSE(s.Save(0));
    EXPECT_TRUE(Has(s.LastSaveProblem(), u8"较新版本")) << s.LastSaveProblem();
    bool called = false;
    s.SaveInBackground([&](bool) { called = true; });
    s.WaitForBackgroundSave();
    EXPECT_FALSE(called);
    EXPECT_EQ(ReadBytes(Main()), bytes);
    // Nothing was copied aside: the file is whole, only newer.
    for (const auto& e : fs::directory_iterator(home.path()))
        EXPECT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos) << e.path();
    // The run's settings can go to another file.
    const fs::path elsewhere = home.path() / "elsewhere.dat";
    EXPECT_TRUE(s.SaveTo(elsewhere));
    EXPECT_EQ(ReadBytes(Main()), bytes);
}

// A background save that fails is shown at once, once, and the next change
// saves again.
TEST_F(ConfigFaults, AFailedBackgroundSaveIsShownAndRetried) {
    RecordingSink sink;
    CSystemInfo s;
    s.SetMessageSink(&sink);
    s.SetDefaults();
    ASSERT_TRUE(s.Save(0));
    ::chmod(Main().c_str(), 0444);
    std::vector<bool> results;
    auto save = [&] {
        bool ok = true;
        s.SaveInBackground([&](bool r) { ok = r; });
        s.WaitForBackgroundSave();
        results.push_back(ok);
        s.FinishBackgroundSave(ok);
    };
    s.m_nFtpPort = 1001;
    save();
    save();
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(Has(sink.shown[0], u8"配置文件保存失败")) << sink.shown[0];
    ::chmod(Main().c_str(), 0600);
    save();
    EXPECT_TRUE(results.back());
    CSystemInfo back;
    ASSERT_EQ(back.Load(), 1);
    EXPECT_EQ(back.m_nFtpPort, 1001);
    // After a good one, the next failure is shown again.
    ::chmod(Main().c_str(), 0444);
    save();
    EXPECT_EQ(sink.shown.size(), 2u);
    ::chmod(Main().c_str(), 0600);
}

TEST_F(ConfigFaults, StaleTemporaryFilesOfDeadSavesGoAtStartUp) {
    const fs::path dir = home.path();
    const pid_t dead = DeadPid();
    struct Case {
        std::string name;
        bool old, gone;
    } cases[] = {
        {"sysset.dat.tmp~" + std::to_string(dead), true, true},
        {"part.trk.tmp~" + std::to_string(dead), true, true},
        {"young.dat.tmp~" + std::to_string(dead), false, false},         // perhaps still being written
        {"running.dat.tmp~" + std::to_string(::getppid()), true, false},  // a process that runs
        {"user.dat.tmp~notapid", true, false},                              // not our pattern
        {"user.tmp", true, false},
        {".tmp~" + std::to_string(dead), true, false},
    };
    for (const Case& c : cases) {
        Write(dir / c.name, "x");
        if (c.old) MakeOld(dir / c.name);
    }
    fs::create_directories(dir / ("folder.tmp~" + std::to_string(dead)));
    EXPECT_EQ(RemoveStaleTempFiles(dir), 2);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.gone) << c.name;
    EXPECT_TRUE(fs::exists(dir / ("folder.tmp~" + std::to_string(dead))));

    // The station's start-up looks in its own folder and the folders it saves to.
    CSystemInfo s;
    s.m_strSaveFolder = PathToCp936(dir / "out");
    fs::create_directories(dir / "out");
    Write(dir / "out" / ("p.nc.tmp~" + std::to_string(dead)), "x");
    MakeOld(dir / "out" / ("p.nc.tmp~" + std::to_string(dead)));
    Write(dir / ("again.dat.tmp~" + std::to_string(dead)), "x");
    MakeOld(dir / ("again.dat.tmp~" + std::to_string(dead)));
    s.RemoveStaleSaves();
    EXPECT_TRUE(TempFiles(dir / "out").empty());
    EXPECT_FALSE(fs::exists(dir / ("again.dat.tmp~" + std::to_string(dead))));
}

// Fifty saves killed at random moments: the file is always one whole save,
// and what the killed ones left behind goes at the next start.
TEST_F(ConfigFaults, KilledSavesLeaveAWholeFileAndTheirLitterGoes) {
    CSystemInfo s;
    s.SetDefaults();
    for (int i = 0; i < 200; ++i) {
        auto d = std::make_unique<CDeviceInfo>();
        d->m_strName = "M" + std::to_string(i);
        s.m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
    }
    ASSERT_TRUE(s.Save(0));
    std::mt19937 random(56);
    for (int round = 0; round < 50; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int port = 1;; ++port) {
                s.m_nFtpPort = port;
                s.Save(0);
            }
        }
        ::usleep(1000 + random() % 20000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        CSystemInfo back;
        ASSERT_EQ(back.Load(), 1) << "round " << round;
        EXPECT_EQ(back.m_bMainFileFailed, 0) << "round " << round;
        EXPECT_EQ(back.m_arrLayouts[0]->m_arrDevices.size(), 201u);
        // Young temporaries stay (their writer may still run); old ones go.
        for (const std::string& name : TempFiles(home.path())) MakeOld(home.path() / name);
        back.RemoveStaleSaves();
        EXPECT_TRUE(TempFiles(home.path()).empty()) << "round " << round;
    }
}

}  // namespace
}  // namespace sparvik
