// Name patterns and filter flags of the folder change notices. Qt-free, so
// the fuzzer and the benchmarks reach them without a window system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sparvik {

// Kinds of a folder change notice.
inline constexpr int kNoticeAdded = 1;
inline constexpr int kNoticeRemoved = 2;
inline constexpr int kNoticeChanged = 3;
inline constexpr int kNoticeRenamed = 4;
inline constexpr int kNoticeReadError = 5;
inline constexpr int kNoticeWatchBegun = 6;
inline constexpr int kNoticeWatchEnded = 7;

// Filter flags of a relay.
inline constexpr uint32_t kFilterNoPatterns = 0x01;    // include and exclude patterns are not applied
inline constexpr uint32_t kFilterBelowDir = 0x04;      // match the path after the watched folder
inline constexpr uint32_t kFilterNameOnly = 0x08;      // match the file name alone (wins over 0x04)
inline constexpr uint32_t kFilterAskFirst = 0x10;      // ask the handler before the patterns
inline constexpr uint32_t kFilterNeverAsk = 0x20;      // never ask the handler
inline constexpr uint32_t kFilterNoBeginNotice = 0x40;
inline constexpr uint32_t kFilterNoEndNotice = 0x80;

// '*' matches any run of bytes (also none), '?' any one byte; every other
// byte must be equal, letters too: a pattern list names each suffix in
// every case that is to match.
bool MatchWildcard(std::string_view text, std::string_view pattern);

// A pattern text split at ';'. Empty pieces are left out; an empty text
// gives no list.
std::vector<std::string> SplitPatterns(std::string_view text);

// What the patterns are matched against: the name after the last '/' (flag
// 0x08; the whole path without one), else the path after prefixLen bytes
// (flag 0x04), else the whole path.
std::string_view PatternSubject(std::string_view path, uint32_t flags, int prefixLen);

// True when the subject matches an include pattern (or there are none) and
// no exclude pattern.
bool PassesPatterns(std::string_view subject, const std::vector<std::string>& include,
                    const std::vector<std::string>& exclude);

// The include pattern text of the program's watches, built from the three
// suffix lists (upper-case entries without the dot): each 3B entry as
// "*.s;*.S", then each entry of the other two lists; the default suffixes
// Q3B (3B list) and 5NC, 3NC, 2NC, ISO, QNC, FNC (ISO list) are put in front
// of the text and of their list when the text lacks them; then track files
// and the exchange file. The lists keep the inserted entries.
std::string BuildWatchPatterns(std::vector<std::string>& list3B, const std::vector<std::string>& listLabelled,
                               std::vector<std::string>& listIso);

}  // namespace sparvik
