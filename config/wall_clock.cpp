/*
 * Hands out the current time from the system clock or an installed source, and converts it to
 * local fields, back again and to 100-nanosecond units.
 */
#include "config/wall_clock.h"

#include <ctime>
#include <mutex>

namespace sparvik {
namespace {
std::mutex g_mutex;
std::function<WallTime()> g_source;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta1601 = 11644473600LL;
}  // namespace

WallTime WallClockNow() {
    {
        std::lock_guard lock(g_mutex);
        // The source runs with the mutex held, so it must not call WallClockNow or
        // SetWallClockSource itself: std::mutex is not recursive.
        if (g_source) return g_source();
    }
    return std::chrono::system_clock::now();
}

void SetWallClockSource(std::function<WallTime()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

LocalDateTime ToLocal(WallTime t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

WallTime FromLocal(const LocalDateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

int64_t ToFileTime(WallTime t) {
    const auto units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
        t.time_since_epoch());
    return units.count() + kEpochDelta1601 * 10000000LL;
}

// The extra second puts the result past midnight: 23:59:59 gives 2000 ms, and 00:00:00 gives
// 86401000.
uint32_t MsUntilDailyRollOver(const LocalDateTime& now) {
    return 86401000u - static_cast<uint32_t>(now.hour) * 3600000u - static_cast<uint32_t>(now.minute) * 60000u -
           static_cast<uint32_t>(now.second) * 1000u;
}

}  // namespace sparvik
