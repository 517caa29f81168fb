// Recursive directory change notification on one inotify descriptor.
//
// One worker thread serves every watched tree: it polls the inotify
// descriptor together with an eventfd through which the owner adds and
// removes trees and stops the worker. Each folder of a tree has its own
// inotify watch; a folder created or moved into a tree is watched and
// scanned at once, so files written into it before its watch existed are
// still reported. Events leave the worker through a callback that runs on
// the worker thread and must not block for long.
//
// Names are the file system's bytes (UTF-8 on Linux); nothing here converts
// them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sparvik {

// The notify filter bits of a watched tree (the values of the change-filter
// flags of the Windows interface this layer stands for).
inline constexpr uint32_t kNotifyFileName = 0x01;   // files created, deleted, renamed
inline constexpr uint32_t kNotifyDirName = 0x02;    // folders created, deleted, renamed
inline constexpr uint32_t kNotifySize = 0x08;       // a file's contents were written
inline constexpr uint32_t kNotifyLastWrite = 0x10;  // a file's contents were written

// The error reported when changes were lost (the kernel queue overflowed or
// the watch limit was reached): the owner should list the folder again.
inline constexpr int kDirWatchEnumerateDir = 1022;

enum class DirChangeKind : uint8_t { Added = 1, Removed = 2, Changed = 3, Renamed = 4, ReadError = 5 };

// One change under a watched tree. Paths are the tree's folder name as given
// joined with the names below it.
struct DirChange {
    int watchId = 0;
    DirChangeKind kind = DirChangeKind::Changed;
    std::string path;
    std::string newPath;  // Renamed only
    int error = 0;        // ReadError only
    bool watchEnded = false;  // ReadError only: the tree is no longer watched
};

// ---- the pure part: kernel records to events ---------------------------------

// One inotify record, checked against the bytes read.
struct InotifyRecord {
    int wd = -1;
    uint32_t mask = 0;
    uint32_t cookie = 0;
    std::string name;
};

// What a read means once renames are paired.
struct WalkedEvent {
    enum Kind : uint8_t {
        Created,    // IN_CREATE
        Written,    // IN_CLOSE_WRITE
        Deleted,    // IN_DELETE
        Moved,      // IN_MOVED_FROM + IN_MOVED_TO with one cookie
        MovedOut,   // IN_MOVED_FROM that found no partner by the end of the next read
        MovedIn,    // IN_MOVED_TO without a partner
        WatchGone,  // IN_IGNORED: the kernel dropped the watch
        Overflow,   // IN_Q_OVERFLOW: events were lost
    };
    Kind kind = Created;
    bool isDir = false;
    int wd = -1;
    std::string name;
    int newWd = -1;        // Moved only
    std::string newName;   // Moved only
};

// Splits a read buffer into records. A record whose header or name would
// leave the bytes read ends the walk (the rest is counted as malformed);
// names stop at their first NUL. Returns false when bytes were malformed.
bool SplitInotifyRecords(const char* data, size_t size, std::vector<InotifyRecord>& out);

// Pairs IN_MOVED_FROM and IN_MOVED_TO by cookie across reads. A move-from
// without its partner is kept through the next read and then becomes
// MovedOut; Flush() gives them up at once (used when no further read comes).
class InotifyEventWalker {
public:
    void Walk(const char* data, size_t size, std::vector<WalkedEvent>& out);
    void Walk(const std::vector<InotifyRecord>& records, std::vector<WalkedEvent>& out);
    void Flush(std::vector<WalkedEvent>& out);
    bool HasPending() const { return !m_pending.empty(); }
    size_t MalformedReads() const { return m_malformed; }

private:
    struct Pending {
        InotifyRecord record;
        bool fromEarlierRead = false;
    };
    std::vector<Pending> m_pending;  // few: renames are paired within a read nearly always
    std::vector<InotifyRecord> m_scratch;
    size_t m_malformed = 0;
};

// ---- the engine -------------------------------------------------------------

class DirWatch {
public:
    using Callback = std::function<void(const DirChange&)>;

    // The callback runs on the worker thread.
    explicit DirWatch(Callback callback);
    // Stops the worker and joins it.
    ~DirWatch();
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;

    // Called on the worker before and after its loop; set before Start().
    void SetThreadHooks(std::function<void()> onStart, std::function<void()> onEnd) {
        m_onStart = std::move(onStart);
        m_onEnd = std::move(onEnd);
    }

    // Creates the inotify descriptor and starts the worker; 0 or an errno.
    int Start();
    bool Running() const { return m_worker.joinable(); }

    // Watches dir (and its subtree when asked) under watchId (> 0, unique).
    // Waits until the worker has watched dir and every folder already below
    // it: 0, or the errno of the watch of dir itself. From then on every
    // change in the tree is reported; files already present are not, as at
    // any start of watching.
    int Add(int watchId, const std::string& dir, uint32_t notifyFilter, bool subtree);
    // Stops reporting for watchId; does not wait for the worker.
    void Remove(int watchId);
    // Stops the worker and joins it; the watches end with it.
    void Stop();

    // Number of inotify watches held (for tests and benchmarks).
    size_t WatchCount() const { return m_watchCount.load(); }
    // Test hook: while held the worker reads nothing, so the kernel queue
    // fills up; requests are still taken.
    void HoldForTest(bool hold);
    // Test hook: completes once every request sent before has been served
    // and every read available at that time has been reported.
    void SyncForTest();

private:
    void Run();
    void Wake();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Callback m_callback;
    std::function<void()> m_onStart, m_onEnd;
    std::jthread m_worker;
    std::atomic<size_t> m_watchCount{0};
};

}  // namespace sparvik
