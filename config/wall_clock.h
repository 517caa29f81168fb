// The calendar clock: local date and time for log stamps and the daily
// roll-over, and the system time that the configuration file records at
// each save. Tests install their own source so they can cross midnight or
// let hours pass between a save and a load.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace sparvik {

using WallTime = std::chrono::system_clock::time_point;

struct LocalDateTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
};

WallTime WallClockNow();
// Replaces the source (nullptr restores the system clock).
void SetWallClockSource(std::function<WallTime()> source);

LocalDateTime ToLocal(WallTime t);
inline LocalDateTime LocalNow() { return ToLocal(WallClockNow()); }
// The instant of a local date and time (the inverse of ToLocal).
WallTime FromLocal(const LocalDateTime& local);

// System time in 100-nanosecond units since 1 January 1601 (UTC), the
// form the configuration file stores.
int64_t ToFileTime(WallTime t);

// Milliseconds from this local time to one second after the next midnight
// (milliseconds of the current second are ignored).
uint32_t MsUntilDailyRollOver(const LocalDateTime& now);

}  // namespace sparvik
