/*
 * Checks the log's file naming, stamps and formatting against literal results, then opens real
 * logs in a temporary home and compares the whole file contents byte for byte. The on-disk tests
 * run under a fake clock that moves when a test moves it, which is what makes exact stamps
 * possible. A log is closed before its file is read, with Close where the stop line is expected
 * and CloseFile where it is not. Two further tests cover the wall-clock arithmetic.
 */
#include "config/log_file.h"

#include <gtest/gtest.h>

#include "config/tests/test_support.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using test::FakeWallClock;
using test::ReadAll;
using test::TempHome;

// The marker texts are repeated here, not shared with the log, so a change of wording there must
// be made here too.
const std::string kStart = Cp936(u8"*** 开始记录 ***");
const std::string kStop = Cp936(u8"*** 停止记录 ***");

TEST(LogFilePath, DailyFileNamesByMode) {
    const LocalDateTime d{2027, 3, 5, 23, 59, 59};
    EXPECT_EQ(CLogFile::MakePath("/var/logs", 1, d), std::filesystem::path("/var/logs/20270305.txt"));
    EXPECT_EQ(CLogFile::MakePath("/var/logs/Line1", 2, d), std::filesystem::path("/var/logs/Line1_20270305.txt"));
    EXPECT_EQ(CLogFile::MakePath("/var/logs/ftp.log", 0, d), std::filesystem::path("/var/logs/ftp.log"));
    // A number other than 1 and 2 takes the same way as 0: the base is the file, without a date.
    EXPECT_EQ(CLogFile::MakePath("/var/logs/ftp.log", 7, d), std::filesystem::path("/var/logs/ftp.log"));
    // A CP936 device name becomes a UTF-8 file name.
    EXPECT_EQ(CLogFile::MakePath("/l/" + Cp936(u8"1号设备"), 2, d),
              std::filesystem::path(reinterpret_cast<const char*>(u8"/l/1号设备_20270305.txt")));
}

TEST(LogFileStamp, DateAndTimeParts) {
    // Day 15 and month 12 differ so that swapped fields would show, and the one-digit hour, minute
    // and second prove the zero padding.
    const LocalDateTime t{2026, 12, 15, 8, 5, 9};
    EXPECT_EQ(CLogFile::DateStamp(t), "15/12/2026 ");
    EXPECT_EQ(CLogFile::TimeStamp(t), "08:05:09 ");
    EXPECT_EQ(CLogFile::TimeStamp({2026, 1, 1, 23, 59, 0}), "23:59:00 ");
}

struct FormatCase {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture. Each makes its call inside one
    // expression, which keeps the temporary strings alive that LogArg merely views.
    std::string (*run)();
    std::string expected;
};

TEST(LogFileFormat, Conversions) {
    // In "%%d" the first '%' is written alone because another '%' follows; the second then starts
    // a real %d and takes the 5. Text put in by %s is not scanned again, so a "%d" inside it takes
    // no argument.
    const FormatCase cases[] = {
        {"int between texts", [] { return CLogFile::FormatMessage("A%dB", {7}); }, "A7B"},
        {"unknown conversion", [] { return CLogFile::FormatMessage("%x", {1}); }, "%x"},
        {"double percent", [] { return CLogFile::FormatMessage("%%d", {5}); }, "%5"},
        {"l and other letter", [] { return CLogFile::FormatMessage("%lx", {5}); }, "x"},
        {"width is not a conversion", [] { return CLogFile::FormatMessage("%5d", {5}); }, "%5d"},
        {"null text takes its argument", [] { return CLogFile::FormatMessage("[%s]%d", {(const char*)nullptr, 3}); },
         "[]3"},
        {"real short", [] { return CLogFile::FormatMessage("%f", {0.1}); }, "0.1"},
        {"real exponent", [] { return CLogFile::FormatMessage("%f", {1234567.0}); }, "1.23457e+06"},
        {"real rounding", [] { return CLogFile::FormatMessage("%f", {2.5}); }, "2.5"},
        {"long forms", [] { return CLogFile::FormatMessage("%ld/%lu", {-4L, 4000000000UL}); }, "-4/4000000000"},
        {"negative unsigned", [] { return CLogFile::FormatMessage("%u", {-1}); }, "4294967295"},
        {"missing argument writes nothing", [] { return CLogFile::FormatMessage("a%db%sc", {}); }, "abc"},
        {"percent at end", [] { return CLogFile::FormatMessage("50%", {}); }, "50%"},
        {"l at end", [] { return CLogFile::FormatMessage("x%l", {}); }, "x"},
        {"text with line breaks", [] { return CLogFile::FormatMessage("%s!", {std::string("a\r\nb")}); }, "a  b!"},
        {"percent in a text argument is not a format",
         [] { return CLogFile::FormatMessage("%s%d", {std::string("%s%d"), 9}); }, "%s%d9"},
        {"device event", [] { return CLogFile::FormatMessage("%s: %s %d", {"dev", "code", 12}); }, "dev: code 12"},
        {"byte and enum values are numbers",
         [] {
             // The enum reaches LogArg through its underlying type, and uint8_t and int8_t count
             // as integers, so 200 prints as a number and not as a character.
             enum Mode : uint8_t { kFive = 5 };
             return CLogFile::FormatMessage("%d/%u/%d", {uint8_t{200}, kFive, int8_t{-3}});
         },
         "200/5/-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

// GoogleTest builds a new fixture object for each test, so home and clock start afresh. base()
// returns CP936 because that is what Open takes.
class LogFileOnDisk : public ::testing::Test {
protected:
    TempHome home;
    FakeWallClock clock{{2026, 12, 15, 8, 5, 9}};
    std::string base() const { return PathToCp936(home.path()); }
};

TEST_F(LogFileOnDisk, LinesStampedAndFramedByStartAndStop) {
    CLogFile log;
    log.Open(base(), 1);
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(log.OpenDay(), 15);
    // 61 seconds take 08:05:09 to 08:06:10, changing minute and second, which shows that a line is
    // stamped when written and not at Open.
    clock.Advance(std::chrono::seconds(61));
    log.Log("%s: %d", Cp936(u8"设备"), 42);
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(ReadAll(home.path() / "20261215.txt"),
              "15/12/2026 08:05:09 " + kStart + "\r\n" +
              "15/12/2026 08:06:10 " + Cp936(u8"设备") + ": 42\r\n" +
              "15/12/2026 08:06:10 " + kStop + "\r\n");
}

TEST_F(LogFileOnDisk, StreamFormGivesTheSameLineAsLog) {
    CLogFile log;
    log.Open(base() + "/ftp.txt", 0);
    // This is eleven separate writes, yet it must equal the single Log line below; the date and
    // time manipulators read the clock separately and agree because it stands still.
    log << logdate << logtime << "status " << 3 << ' ' << 1.5 << ' ' << -7L << ' ' << 8u << logendl;
    log.Log("status %d %f %ld %u", 3, 1.5, -7L, 8u);
    log.CloseFile();
    const std::string text = ReadAll(home.path() / "ftp.txt");
    const std::string line = "15/12/2026 08:05:09 status 3 1.5 -7 8\r\n";
    EXPECT_EQ(text, "15/12/2026 08:05:09 " + kStart + "\r\n" + line + line);
}

TEST_F(LogFileOnDisk, ReopeningTheSameDayAppends) {
    {
        // The inner scope ends this log before the second one opens the same file, so the stop
        // line lands between the two sessions.
        CLogFile log;
        log.Open(base(), 2);
        log.Log("one");
    }  // the destructor writes the stop line
    CLogFile log;
    log.Open(base(), 2);
    log.Log("two");
    log.CloseFile();
    std::filesystem::path file = home.path();
    // Unlike operator/, += adds no separator: the mode 2 file is a neighbour of the home folder,
    // not inside it.
    file += "_20261215.txt";
    const std::string text = ReadAll(file);
    EXPECT_EQ(text, "15/12/2026 08:05:09 " + kStart + "\r\n15/12/2026 08:05:09 one\r\n15/12/2026 08:05:09 " + kStop +
                        "\r\n15/12/2026 08:05:09 " + kStart + "\r\n15/12/2026 08:05:09 two\r\n");
}

TEST_F(LogFileOnDisk, ReopenAfterMidnightStartsTheNewDaysFile) {
    CLogFile log;
    clock.Set({2026, 12, 31, 23, 59, 58});
    log.Open(base(), 1);
    log.Log("late");
    // Three seconds later the day, month and year have all changed, so a stale part in the name or
    // stamp would show.
    clock.Set({2027, 1, 1, 0, 0, 1});
    log.CloseFile();
    log.Open(base(), 1);
    log.Log("early");
    EXPECT_EQ(log.OpenDay(), 1);
    EXPECT_EQ(log.Path(), home.path() / "20270101.txt");
    log.CloseFile();
    // The old day's file ends without a stop line.
    EXPECT_EQ(ReadAll(home.path() / "20261231.txt"),
              "31/12/2026 23:59:58 " + kStart + "\r\n31/12/2026 23:59:58 late\r\n");
    EXPECT_EQ(ReadAll(home.path() / "20270101.txt"),
              "01/01/2027 00:00:01 " + kStart + "\r\n01/01/2027 00:00:01 early\r\n");
}

TEST_F(LogFileOnDisk, ClosedLogWritesNothing) {
    CLogFile log;
    // With no file behind the log, all of these calls must pass quietly.
    log.Log("x%d", 1);
    log.Write("raw");
    log.WriteDate();
    log << "text" << 1 << logendl;
    log.Close();
    log.CloseFile();
    EXPECT_FALSE(log.IsOpen());
    // A folder that does not exist leaves the log closed.
    log.Open(base() + "/missing/sub", 1);
    EXPECT_FALSE(log.IsOpen());
    log.Log("dropped");
    // The home must still be empty, so the failed Open made neither "missing" nor a file.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST_F(LogFileOnDisk, OpenOnAnOpenLogSwitchesFilesWithoutStopLine) {
    CLogFile log;
    log.Open(base() + "/a.txt", 0);
    // Opening b.txt closes a.txt without a stop line, so a.txt keeps just its start line.
    log.Open(base() + "/b.txt", 0);
    log.Close();
    EXPECT_EQ(ReadAll(home.path() / "a.txt"), "15/12/2026 08:05:09 " + kStart + "\r\n");
    EXPECT_EQ(ReadAll(home.path() / "b.txt"),
              "15/12/2026 08:05:09 " + kStart + "\r\n15/12/2026 08:05:09 " + kStop + "\r\n");
}

TEST_F(LogFileOnDisk, FullDeviceDropsLinesWithoutFailing) {
    // On Linux this device opens normally but refuses writes for lack of space; where it does not
    // exist the test is skipped.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
    CLogFile log;
    log.Open("/dev/full", 0);
    // The start line is already lost here, but the retry could reopen the device, so the log still
    // counts as open.
    ASSERT_TRUE(log.IsOpen());
    for (int i = 0; i < 3; ++i) log.Log("line %d", i);
    log.Close();
    EXPECT_FALSE(log.IsOpen());
}

TEST(WallClock, RollOverDelayIsOneSecondPastMidnight) {
    // At midnight itself the wait is the whole day plus one second: 86400 s + 1 s. At 23:59:59 it
    // is 1 s + 1 s.
    EXPECT_EQ(MsUntilDailyRollOver({2026, 1, 1, 0, 0, 0}), 86401000u);
    EXPECT_EQ(MsUntilDailyRollOver({2026, 1, 1, 23, 59, 59}), 2000u);
    EXPECT_EQ(MsUntilDailyRollOver({2026, 1, 1, 12, 30, 15}), 86401000u - 12 * 3600000u - 30 * 60000u - 15000u);
}

TEST(WallClock, FileTimeCountsFrom1601) {
    // File time counts units of 100 ns, so the Unix epoch is 11644473600 s times 10000000, and one
    // second more adds 10000000.
    EXPECT_EQ(ToFileTime(std::chrono::system_clock::from_time_t(0)), 116444736000000000LL);
    EXPECT_EQ(ToFileTime(std::chrono::system_clock::from_time_t(1)), 116444736010000000LL);
}

}  // namespace
}  // namespace sparvik
