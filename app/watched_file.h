// What a reported file is for the program: the CAD plug-in's exchange file,
// an NC program of the configured suffixes, a track file, or nothing. The
// test reads at most the first 1,024 bytes; a file that cannot be opened is
// tried again on a worker, never on the user-interface thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/program_format.h"
#include "core/track_records.h"

namespace sparvik {

inline constexpr int kWatchedNone = 0;
inline constexpr int kWatchedProgram = 1;
inline constexpr int kWatchedExchange = 2;
inline constexpr int kWatchedTrack = 3;

// The first line of the attributed form of the CAD exchange file.
inline constexpr int64_t kExchangeFirstLine = 53559987;

// The decision over the bytes read: head is at most the first 1,024 bytes,
// fileSize the file's size, suffix what follows the path's last '.'.
// exchangeAllowed: the file is the private exchange file ("exh.tlexh" in
// this user's private folder, a regular file of this user, not a link).
int ClassifyHead(std::string_view head, uint64_t fileSize, std::string_view suffix, const NcSuffixLists& lists,
                 bool exchangeAllowed);

// One attempt on the file (path in CP936). Empty when it cannot be opened
// now. exchangeFolder is the private folder (CP936, ending in '/').
std::optional<int> ClassifyWatchedFileOnce(const std::string& path, const NcSuffixLists& lists,
                                           const std::string& exchangeFolder);

// Up to six attempts 200 ms apart; blocks, so only for workers and tests.
int ClassifyWatchedFile(const std::string& path, const NcSuffixLists& lists, const std::string& exchangeFolder);

// Classifies reported files on its own thread. A path reported again while
// it waits is classified once; a file that cannot be opened is tried again
// 200 ms later, six times in all, while other files go on.
class WatchedFileClassifier {
public:
    using Result = std::function<void(const std::string& path, int kind)>;  // on the worker

    // One attempt on a path (the real file system by default; tests give
    // files that stay locked).
    using Attempt = std::function<std::optional<int>(const std::string& path, const NcSuffixLists& lists)>;

    WatchedFileClassifier(NcSuffixLists lists, std::string exchangeFolder, Result result, Attempt attempt = {});
    ~WatchedFileClassifier();
    WatchedFileClassifier(const WatchedFileClassifier&) = delete;
    WatchedFileClassifier& operator=(const WatchedFileClassifier&) = delete;

    void Enqueue(const std::string& path);
    void SetLists(NcSuffixLists lists);
    size_t Pending() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Item {
        std::string path;
        int attempt = 0;
    };
    void Run(std::stop_token stop);

    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::multimap<Clock::time_point, Item> m_due;
    std::set<std::string> m_queued;
    NcSuffixLists m_lists;
    std::string m_exchangeFolder;
    Result m_result;
    Attempt m_attempt;
    std::jthread m_worker;
};

}  // namespace sparvik
