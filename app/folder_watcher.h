// The folder change watcher: tells the program, on its user-interface
// thread, about files written, created, removed or renamed under watched
// folders. One worker (platform/dir_watch) serves every folder; for each
// watch a relay turns the worker's reports into notices, posts them to the
// receiving thread, filters them there and hands them to the program's
// handler. It knows nothing of program files.
//
// Lifetime: handlers and relays are shared. A notice carries its relay and
// the generation of its watch; notices of a watch that has stopped are freed
// on arrival without being delivered, so stopping never waits for the
// receiving thread. A relay holds its handler weakly: a handler that goes
// away stops its watches first, and its queued notices are dropped.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/folder_patterns.h"

namespace sparvik {

class DirWatch;
class CFolderChangeWatcher;
class CFolderChangeRelay;

// The message that carries a notice to its receiver.
inline constexpr unsigned WM_FOLDER_NOTICE = 0x8400;

// Error codes of WatchDirectory beside the system's errno values.
inline constexpr uint32_t kWatchInvalidParameter = 87;
inline constexpr uint32_t kWatchBadPathName = 161;
inline constexpr uint32_t kWatchOutOfMemory = 14;
inline constexpr uint32_t kWatchNoMoreThreads = 164;

// Paths in notices and handler calls are code page 936, like every name in
// the program: the watched folder as given, joined with '/' and the names
// below it.
struct FolderChangeNotice {
    std::shared_ptr<CFolderChangeRelay> relay;
    uint64_t generation = 0;
    int kind = 0;
    std::string path;     // kinds 5, 6 and 7: the watched folder
    std::string newPath;  // kind 4 only
    int error = 0;        // kinds 5 and 6
    int prefixLen = 0;
};

class CFolderChangeHandler {
public:
    CFolderChangeHandler() = default;
    // Detaches from its watcher, which stops every watch reporting here.
    virtual ~CFolderChangeHandler();
    CFolderChangeHandler(const CFolderChangeHandler&) = delete;
    CFolderChangeHandler& operator=(const CFolderChangeHandler&) = delete;

    virtual void OnAdded(const std::string& path);
    virtual void OnRemoved(const std::string& path);
    virtual void OnRenamed(const std::string& oldPath, const std::string& newPath);
    virtual void OnChanged(const std::string& path);
    virtual void OnReadError(int error, const std::string& dir);
    virtual void OnWatchBegin(int error, const std::string& dir);
    virtual void OnWatchEnd(const std::string& dir);
    virtual bool AcceptChange(int kind, const std::string& path, const std::string& newPath);

    CFolderChangeWatcher* Watcher() const;
    int WatchCount() const;

private:
    friend class CFolderChangeWatcher;
    mutable std::mutex m_lock;
    CFolderChangeWatcher* m_pWatcher = nullptr;
    int m_nWatchCount = 0;
};

// Posts a notice to the thread that delivers it.
class CNoticePoster {
public:
    virtual ~CNoticePoster() = default;
    virtual void Post(FolderChangeNotice notice) = 0;
};

// Posts to the receiver object "DelayedWnd" of the thread that made the
// first such poster (the user-interface thread). All window posters share
// one receiver; the last one to go deletes it.
class CWindowNoticePoster : public CNoticePoster {
public:
    CWindowNoticePoster();
    ~CWindowNoticePoster() override;
    void Post(FolderChangeNotice notice) override;
    // The shared receiver while any window poster exists, else null.
    static QObject* Receiver();
    // Frees the receivers of the calling thread that no poster uses any
    // more (with the notices still queued for them).
    static void FreeIdleReceivers();

private:
    QObject* m_receiver = nullptr;
};

// Posts to one delivery thread of the process, started by the first such
// poster and ended by the last.
class CThreadNoticePoster : public CNoticePoster {
public:
    CThreadNoticePoster();
    ~CThreadNoticePoster() override;
    void Post(FolderChangeNotice notice) override;

private:
    QObject* m_receiver = nullptr;
};

class CFolderChangeRelay : public CFolderChangeHandler {
public:
    CFolderChangeRelay(const std::shared_ptr<CFolderChangeHandler>& handler, uint32_t filterFlags,
                       bool deliverOnUiThread, const std::string& dir, const char* include, const char* exclude,
                       uint64_t generation);

    // Called on the worker (and on the watcher's thread for watch begin
    // and end): each posts one notice.
    void OnAdded(const std::string& path) override;
    void OnRemoved(const std::string& path) override;
    void OnRenamed(const std::string& oldPath, const std::string& newPath) override;
    void OnChanged(const std::string& path) override;
    void OnReadError(int error, const std::string& dir) override;
    void OnWatchBegin(int error, const std::string& dir) override;
    void OnWatchEnd(const std::string& dir) override;

    // On the receiving thread: whether the notice reaches the handler.
    bool AcceptNotice(const FolderChangeNotice& notice) const;
    // On the receiving thread: filters and delivers, then frees the notice.
    static void Deliver(FolderChangeNotice notice);

    // From now on notices of this watch are dropped on arrival.
    void Stop() { m_liveGeneration.store(0); }
    bool HandlerAlive() const { return !m_handler.expired(); }
    const CFolderChangeHandler* HandlerKey() const { return m_pHandlerKey; }
    // A path of the platform layer (below the folder's file-system name) as
    // a notice path.
    std::string NoticePath(const std::string& nativePath) const;
    const std::string& NativeDir() const { return m_strNativeDir; }

    std::weak_ptr<CFolderChangeRelay> m_self;

private:
    void Send(int kind, const std::string& path, const std::string& newPath = {}, int error = 0);

    std::unique_ptr<CNoticePoster> m_poster;
    std::weak_ptr<CFolderChangeHandler> m_handler;
    const CFolderChangeHandler* m_pHandlerKey;
    uint32_t m_nFlags;
    int m_nPrefixLen = 0;
    std::vector<std::string> m_include;
    std::vector<std::string> m_exclude;
    std::string m_strDir;
    std::string m_strNativeDir;
    uint64_t m_generation;
    std::atomic<uint64_t> m_liveGeneration;
};

class CFolderChangeWatcher {
public:
    // Filter flags 0 become 8 (patterns against the file name).
    CFolderChangeWatcher(bool deliverOnUiThread, uint32_t filterFlags);
    virtual ~CFolderChangeWatcher();
    CFolderChangeWatcher(const CFolderChangeWatcher&) = delete;
    CFolderChangeWatcher& operator=(const CFolderChangeWatcher&) = delete;

    // 0 on success, else kWatch... or the system's errno.
    uint32_t WatchDirectory(const std::string& dir, uint32_t notifyFilter,
                            const std::shared_ptr<CFolderChangeHandler>& handler, bool watchSubtree,
                            const char* include, const char* exclude);
    bool UnwatchDirectory(const std::string& dir);
    // False when no worker runs.
    bool UnwatchAll();
    bool UnwatchHandler(const CFolderChangeHandler* handler);
    // Folder names compare exactly.
    bool IsWatching(const std::string& dir) const;

    bool WorkerRunning() const;
    size_t WatchCount() const;
    // The platform layer while a worker runs (tests and benchmarks).
    DirWatch* Engine() const { return m_engine.get(); }

protected:
    // On the worker thread, before and after its loop.
    virtual void OnThreadStart() {}  // the plain watcher sets up nothing per thread
    virtual void OnThreadEnd() {}  // the plain watcher has nothing per thread to release

private:
    struct CWatchedDir {
        std::shared_ptr<CFolderChangeRelay> relay;
        CFolderChangeHandler* handler = nullptr;
        uint32_t notifyFilter = 0;
        bool subtree = false;
        std::string dir;
        uint64_t generation = 0;
    };
    struct Routing;

    void StopWatch(size_t slot, bool endNotice);
    void GiveBack(CFolderChangeHandler* handler);
    void OnWatchFailed(uint64_t generation);

    std::vector<std::unique_ptr<CWatchedDir>> m_arrDirs;  // a stopped watch leaves a null slot
    std::shared_ptr<Routing> m_routing;
    std::unique_ptr<DirWatch> m_engine;
    QObject* m_pUiProxy = nullptr;
    bool m_bUiThread;
    uint32_t m_nFlags;
};

}  // namespace sparvik
