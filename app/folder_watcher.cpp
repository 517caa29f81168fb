/*
 * Watches folders and delivers their changes to handlers on a chosen thread. A worker reports a
 * change with the number of its watch; the routing table turns the number into a relay, which
 * converts the paths to CP936 and posts a notice to a receiver object on the delivering thread.
 * There the relay drops stale or filtered notices and calls the handler. A notice holds its relay
 * and the relay its poster, so both outlive a watch while notices are queued. The watcher's slots
 * have no lock, so watches must be started and stopped on the thread that made the watcher.
 */
#include "app/folder_watcher.h"

#include <sys/stat.h>

#include <QApplication>
#include <QThread>
#include <new>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/messages.h"

namespace sparvik {

// ---- receivers and posters --------------------------------------------------------

namespace {

// Stands for the hidden window of the receiving thread: delivers every
// folder notice posted to it.
class NoticeReceiver : public QObject {
public:
    explicit NoticeReceiver(const char* name) { setObjectName(QString::fromLatin1(name)); }

protected:
    bool event(QEvent* e) override {
        if (const AppMessageEvent* m = AsAppMessage(e)) {
            // The pointer form of any_cast gives null for a payload of another type, so such a
            // message is swallowed without a delivery.
            if (m->message == WM_FOLDER_NOTICE && m->lParam != 0) {
                if (const auto* n = std::any_cast<FolderChangeNotice>(&m->payload))
                    CFolderChangeRelay::Deliver(*n);
            }
            return true;
        }
        return QObject::event(e);
    }
};

std::mutex g_windowLock;
NoticeReceiver* g_window = nullptr;
// Counts the living window posters, which share g_window; guarded by g_windowLock like the pointer
// itself.
int g_windowPosters = 0;
// Receivers whose last poster went. A poster may go anywhere (on the worker,
// or while Qt frees the queued notices at exit), where neither delete nor
// deleteLater is safe; the receiver's own thread frees them later.
std::vector<NoticeReceiver*> g_idleWindows;

void FreeIdleWindows() {
    std::vector<NoticeReceiver*> mine;
    {
        std::lock_guard lock(g_windowLock);
        for (auto it = g_idleWindows.begin(); it != g_idleWindows.end();) {
            // A QObject may be deleted only from the thread it lives in, so receivers of other
            // threads stay listed until a call comes from theirs.
            if ((*it)->thread() == QThread::currentThread()) {
                mine.push_back(*it);
                it = g_idleWindows.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: freeing queued notices may end more posters.
    for (NoticeReceiver* r : mine) delete r;
}

std::mutex g_threadLock;
QThread* g_noticeThread = nullptr;
NoticeReceiver* g_threadReceiver = nullptr;
int g_threadPosters = 0;

// The 1 is the lParam that the receiver's event() requires to be nonzero; the notice itself
// travels in the payload.
void PostNotice(QObject* receiver, FolderChangeNotice&& notice) {
    PostAppMessage(receiver, WM_FOLDER_NOTICE, 0, 1, std::any(std::move(notice)));
}

}  // namespace

CWindowNoticePoster::CWindowNoticePoster() {
    // Must come before the lock is taken, because FreeIdleWindows locks the same mutex.
    FreeIdleWindows();
    std::lock_guard lock(g_windowLock);
    // The first poster decides the delivery thread: the receiver lives in the thread that creates
    // it, and later posters share it whatever thread they are made on.
    if (g_windowPosters++ == 0 || !g_window) g_window = new NoticeReceiver("DelayedWnd");
    m_receiver = g_window;
}

CWindowNoticePoster::~CWindowNoticePoster() {
    std::lock_guard lock(g_windowLock);
    if (--g_windowPosters == 0 && g_window) {
        g_idleWindows.push_back(g_window);
        g_window = nullptr;
    }
}

void CWindowNoticePoster::FreeIdleReceivers() { FreeIdleWindows(); }

void CWindowNoticePoster::Post(FolderChangeNotice notice) { PostNotice(m_receiver, std::move(notice)); }

// Null while no window poster exists.
QObject* CWindowNoticePoster::Receiver() {
    std::lock_guard lock(g_windowLock);
    return g_window;
}

CThreadNoticePoster::CThreadNoticePoster() {
    std::lock_guard lock(g_threadLock);
    // The first poster starts the shared delivery thread and later ones only raise the count. The
    // receiver is moved before the start, so its notices are handled in the new thread's event
    // loop.
    if (g_threadPosters++ == 0 || !g_noticeThread) {
        g_noticeThread = new QThread();
        g_noticeThread->setObjectName(QStringLiteral("NoticeThreadProc"));
        g_threadReceiver = new NoticeReceiver("NoticeThread");
        g_threadReceiver->moveToThread(g_noticeThread);
        g_noticeThread->start();
    }
    m_receiver = g_threadReceiver;
}

CThreadNoticePoster::~CThreadNoticePoster() {
    QThread* thread = nullptr;
    NoticeReceiver* receiver = nullptr;
    {
        std::lock_guard lock(g_threadLock);
        if (--g_threadPosters != 0) return;
        thread = g_noticeThread;
        receiver = g_threadReceiver;
        // The globals are cleared under the lock but the thread is ended outside it, so a poster
        // made meanwhile starts a fresh thread instead of waiting for this one or sharing it.
        g_noticeThread = nullptr;
        g_threadReceiver = nullptr;
    }
    thread->quit();
    if (QThread::currentThread() == thread) {
        // The last notice freed on the delivery thread itself: it cannot
        // wait for its own end.
        QObject::connect(thread, &QThread::finished, thread, [thread, receiver] {
            delete receiver;
            thread->deleteLater();
        });
        return;
    }
    thread->wait();
    delete receiver;  // its thread has ended
    delete thread;
}

void CThreadNoticePoster::Post(FolderChangeNotice notice) { PostNotice(m_receiver, std::move(notice)); }

// ---- handler ------------------------------------------------------------------------

CFolderChangeHandler::~CFolderChangeHandler() {
    // The pointer is copied and the lock released first, because UnwatchHandler ends in GiveBack,
    // which takes m_lock again. The watcher keeps raw handler pointers, and this call is what
    // removes them. The end notices it posts find the weak pointer expired and are dropped.
    CFolderChangeWatcher* watcher;
    {
        std::lock_guard lock(m_lock);
        watcher = m_pWatcher;
    }
    if (watcher) watcher->UnwatchHandler(this);
}

void CFolderChangeHandler::OnAdded(const std::string&) {}
void CFolderChangeHandler::OnRemoved(const std::string&) {}
void CFolderChangeHandler::OnRenamed(const std::string&, const std::string&) {}
void CFolderChangeHandler::OnChanged(const std::string&) {}
void CFolderChangeHandler::OnReadError(int, const std::string&) {}
void CFolderChangeHandler::OnWatchBegin(int, const std::string&) {}
void CFolderChangeHandler::OnWatchEnd(const std::string&) {}
// Accepts everything by default, which leaves the choice to the patterns alone.
bool CFolderChangeHandler::AcceptChange(int, const std::string&, const std::string&) { return true; }

CFolderChangeWatcher* CFolderChangeHandler::Watcher() const {
    std::lock_guard lock(m_lock);
    return m_pWatcher;
}

int CFolderChangeHandler::WatchCount() const {
    std::lock_guard lock(m_lock);
    return m_nWatchCount;
}

// ---- relay ----------------------------------------------------------------------------

CFolderChangeRelay::CFolderChangeRelay(const std::shared_ptr<CFolderChangeHandler>& handler, uint32_t filterFlags,
                                       bool deliverOnUiThread, const std::string& dir, const char* include,
                                       const char* exclude, uint64_t generation)
    : m_handler(handler),
      m_pHandlerKey(handler.get()),
      m_nFlags(filterFlags),
      m_strDir(dir),
      m_strNativeDir(PathFromCp936(dir).string()),
      m_generation(generation),
      m_liveGeneration(generation) {
    if (include) m_include = SplitPatterns(include);
    if (exclude) m_exclude = SplitPatterns(exclude);
    // Length in bytes of the folder and its separator, used to cut the path down to the part below
    // the folder: "/a/b" gives 4 + 1 = 5, while "/" already ends in the separator and gives 1 + 0
    // = 1.
    if (m_nFlags & kFilterBelowDir)
        m_nPrefixLen = static_cast<int>(dir.size()) + (!dir.empty() && dir.back() == '/' ? 0 : 1);
    if (deliverOnUiThread) m_poster = std::make_unique<CWindowNoticePoster>();
    else m_poster = std::make_unique<CThreadNoticePoster>();
}

std::string CFolderChangeRelay::NoticePath(const std::string& nativePath) const {
    // The folder's own name is kept exactly as given; only the part below
    // it is converted.
    if (nativePath.compare(0, m_strNativeDir.size(), m_strNativeDir) == 0)
        return m_strDir + Utf8ToCp936(std::string_view(nativePath).substr(m_strNativeDir.size()));
    return Utf8ToCp936(nativePath);
}

void CFolderChangeRelay::Send(int kind, const std::string& path, const std::string& newPath, int error) {
    // m_self is set by WatchDirectory right after construction. The strong reference put into the
    // notice keeps the relay alive until the notice is handled or freed, even if the watch has
    // gone by then.
    std::shared_ptr<CFolderChangeRelay> self = m_self.lock();
    if (!self) return;
    FolderChangeNotice n;
    n.relay = std::move(self);
    n.generation = m_generation;
    n.kind = kind;
    n.path = path;
    n.newPath = newPath;
    n.error = error;
    n.prefixLen = m_nPrefixLen;
    m_poster->Post(std::move(n));
}

void CFolderChangeRelay::OnAdded(const std::string& path) { Send(kNoticeAdded, path); }
void CFolderChangeRelay::OnRemoved(const std::string& path) { Send(kNoticeRemoved, path); }
void CFolderChangeRelay::OnRenamed(const std::string& o, const std::string& n) { Send(kNoticeRenamed, o, n); }
void CFolderChangeRelay::OnChanged(const std::string& path) { Send(kNoticeChanged, path); }
void CFolderChangeRelay::OnReadError(int error, const std::string& dir) { Send(kNoticeReadError, dir, {}, error); }

void CFolderChangeRelay::OnWatchBegin(int error, const std::string& dir) {
    if (!(m_nFlags & kFilterNoBeginNotice)) Send(kNoticeWatchBegun, dir, {}, error);
}

void CFolderChangeRelay::OnWatchEnd(const std::string& dir) {
    if (!(m_nFlags & kFilterNoEndNotice)) Send(kNoticeWatchEnded, dir);
}

// Runs on the delivering thread. The handler is asked at most once: before the patterns with
// kFilterAskFirst, after them by default, and not at all with kFilterNeverAsk, which wins when
// both are set. Begin, end and error notices skip both tests.
bool CFolderChangeRelay::AcceptNotice(const FolderChangeNotice& n) const {
    const uint32_t f = m_nFlags;
    if ((f & kFilterNoPatterns) && (f & kFilterNeverAsk)) return true;
    if (n.kind == kNoticeReadError || n.kind == kNoticeWatchBegun || n.kind == kNoticeWatchEnded) return true;
    std::shared_ptr<CFolderChangeHandler> handler = m_handler.lock();
    if (!handler) return false;
    if ((f & kFilterAskFirst) && !(f & kFilterNeverAsk) && !handler->AcceptChange(n.kind, n.path, n.newPath))
        return false;
    if (!(f & kFilterNoPatterns)) {
        bool pass = PassesPatterns(PatternSubject(n.path, f, n.prefixLen), m_include, m_exclude);
        // A rename passes when either name matches. With an include pattern for "*.txt", both
        // "a.tmp" to "a.txt" and the reverse get through.
        if (!pass && n.kind == kNoticeRenamed)
            pass = PassesPatterns(PatternSubject(n.newPath, f, n.prefixLen), m_include, m_exclude);
        if (!pass) return false;
    }
    if (f & (kFilterAskFirst | kFilterNeverAsk)) return true;
    return handler->AcceptChange(n.kind, n.path, n.newPath);
}

void CFolderChangeRelay::Deliver(FolderChangeNotice n) {
    // The strong references to relay and handler last for the whole call, so neither can be
    // destroyed while the handler is running. If the owner lets go meanwhile, the handler's
    // destructor runs here on return.
    const std::shared_ptr<CFolderChangeRelay> relay = n.relay;
    if (!relay) return;
    std::shared_ptr<CFolderChangeHandler> handler = relay->m_handler.lock();
    if (!handler) return;
    // The end notice is made by the stop itself; everything else of a
    // stopped watch is stale.
    if (n.kind != kNoticeWatchEnded && relay->m_liveGeneration.load() != n.generation) return;
    if (!relay->AcceptNotice(n)) return;
    switch (n.kind) {
        case kNoticeAdded: handler->OnAdded(n.path); break;
        case kNoticeRemoved: handler->OnRemoved(n.path); break;
        case kNoticeChanged: handler->OnChanged(n.path); break;
        case kNoticeRenamed: handler->OnRenamed(n.path, n.newPath); break;
        case kNoticeReadError: handler->OnReadError(n.error, n.path); break;
        case kNoticeWatchBegun: handler->OnWatchBegin(n.error, n.path); break;
        case kNoticeWatchEnded:
            // An exception from the end notice stops here and becomes two beeps; those from the
            // other handler calls leave this function.
            try {
                handler->OnWatchEnd(n.path);
            } catch (...) {
                QApplication::beep();
                QApplication::beep();
            }
            break;
        default: break;
    }
}

// ---- watcher ----------------------------------------------------------------------------

namespace {
constexpr unsigned WM_WATCH_FAILED = WM_USER + 0x140;

// Numbers are shared by all watchers and count up from 1, so a late report cannot be taken for a
// newer watch: when a folder watched as 7 is watched again as 8, a report for 7 finds no route.
std::atomic<uint64_t> g_nextGeneration{1};

// Takes the removal of a watch whose tree went away to the watcher's thread.
class WatcherProxy : public QObject {
public:
    explicit WatcherProxy(std::function<void(uint64_t)> onFailed) : m_onFailed(std::move(onFailed)) {}

protected:
    bool event(QEvent* e) override {
        if (const AppMessageEvent* m = AsAppMessage(e)) {
            if (m->message == WM_WATCH_FAILED) m_onFailed(static_cast<uint64_t>(m->wParam));
            return true;
        }
        return QObject::event(e);
    }

private:
    std::function<void(uint64_t)> m_onFailed;
};
}  // namespace

// Which relay a report of the worker belongs to; shared with the worker's
// callback, which may outlive a watch by one report.
struct CFolderChangeWatcher::Routing {
    std::mutex lock;
    std::unordered_map<uint64_t, std::shared_ptr<CFolderChangeRelay>> relays;
    QObject* proxy = nullptr;

    // Runs on the worker. The lock covers only the lookup; the relay is copied out, so conversion
    // and posting hold up nobody and the relay survives a removal in between.
    void Report(const DirChange& c) {
        std::shared_ptr<CFolderChangeRelay> relay;
        {
            std::lock_guard guard(lock);
            auto it = relays.find(static_cast<uint64_t>(c.watchId));
            if (it == relays.end()) return;
            relay = it->second;
            if (c.watchEnded) relays.erase(it);
        }
        switch (c.kind) {
            case DirChangeKind::Added: relay->OnAdded(relay->NoticePath(c.path)); break;
            case DirChangeKind::Removed: relay->OnRemoved(relay->NoticePath(c.path)); break;
            case DirChangeKind::Changed: relay->OnChanged(relay->NoticePath(c.path)); break;
            case DirChangeKind::Renamed:
                relay->OnRenamed(relay->NoticePath(c.path), relay->NoticePath(c.newPath));
                break;
            case DirChangeKind::ReadError:
                relay->OnReadError(c.error, relay->NoticePath(c.path));
                // The slot belongs to the watcher's thread, so the worker only posts the number.
                // The error notice was sent just before and holds the relay by itself.
                if (c.watchEnded) PostAppMessage(proxy, WM_WATCH_FAILED, static_cast<uintptr_t>(c.watchId));
                break;
        }
    }
};

// Zero flags are replaced by 8. The proxy is created here so that failed watches are removed on
// the constructing thread.
CFolderChangeWatcher::CFolderChangeWatcher(bool deliverOnUiThread, uint32_t filterFlags)
    : m_routing(std::make_shared<Routing>()), m_bUiThread(deliverOnUiThread), m_nFlags(filterFlags ? filterFlags : 8) {
    m_pUiProxy = new WatcherProxy([this](uint64_t generation) { OnWatchFailed(generation); });
    m_routing->proxy = m_pUiProxy;
}

CFolderChangeWatcher::~CFolderChangeWatcher() {
    // Comes first because the worker posts to the proxy and must be stopped before the proxy is
    // deleted. Ending the relays may also leave idle receivers for the last call to free.
    UnwatchAll();
    delete m_pUiProxy;
    CWindowNoticePoster::FreeIdleReceivers();
}

bool CFolderChangeWatcher::WorkerRunning() const { return m_engine && m_engine->Running(); }

// Ended watches leave null slots behind, so the size of the array is not the count.
size_t CFolderChangeWatcher::WatchCount() const {
    size_t n = 0;
    for (const auto& d : m_arrDirs) n += d != nullptr;
    return n;
}

bool CFolderChangeWatcher::IsWatching(const std::string& dir) const {
    // Names are compared as text: "/a" and "/a/" count as different folders.
    for (const auto& d : m_arrDirs)
        if (d && d->dir == dir) return true;
    return false;
}

// Returns 0 on success and otherwise an error code. A folder has one watch per watcher, so an
// existing one is stopped first, with its end notice, and stays stopped if the new start fails.
uint32_t CFolderChangeWatcher::WatchDirectory(const std::string& dir, uint32_t notifyFilter,
                                              const std::shared_ptr<CFolderChangeHandler>& handler,
                                              bool watchSubtree, const char* include, const char* exclude) {
    if (dir.empty() || notifyFilter == 0 || !handler) return kWatchInvalidParameter;
    const std::string native = PathFromCp936(dir).string();
    struct stat st;
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kWatchBadPathName;
    if (IsWatching(dir)) UnwatchDirectory(dir);

    const uint64_t generation = g_nextGeneration.fetch_add(1);
    std::unique_ptr<CWatchedDir> watched;
    try {
        auto relay = std::make_shared<CFolderChangeRelay>(handler, m_nFlags, m_bUiThread, dir, include, exclude,
                                                          generation);
        relay->m_self = relay;
        watched = std::make_unique<CWatchedDir>();
        watched->relay = std::move(relay);
        watched->handler = handler.get();
        watched->notifyFilter = notifyFilter;
        watched->subtree = watchSubtree;
        watched->dir = dir;
        watched->generation = generation;
    } catch (const std::bad_alloc&) {
        return kWatchOutOfMemory;
    }

    if (!WorkerRunning()) {
        // The callback holds the routing table rather than the watcher, so a late report still has
        // a valid table to look in.
        std::shared_ptr<Routing> routing = m_routing;
        m_engine = std::make_unique<DirWatch>([routing](const DirChange& c) { routing->Report(c); });
        m_engine->SetThreadHooks([this] { OnThreadStart(); }, [this] { OnThreadEnd(); });
        if (const int err = m_engine->Start()) {
            m_engine.reset();
            return err > 0 ? static_cast<uint32_t>(err) : kWatchNoMoreThreads;
        }
    }

    {
        std::lock_guard guard(m_routing->lock);
        // The route must exist before Add, since the worker may report at once and a report
        // without a route is dropped.
        m_routing->relays[generation] = watched->relay;
    }
    if (const int err = m_engine->Add(static_cast<int>(generation), native, notifyFilter, watchSubtree)) {
        {
            std::lock_guard guard(m_routing->lock);
            m_routing->relays.erase(generation);
        }
        // The handler hears of the failed start as of a successful one.
        watched->relay->OnWatchBegin(err, dir);
        return static_cast<uint32_t>(err);
    }
    watched->relay->OnWatchBegin(0, dir);

    // A handler reports to one watcher at a time.
    CFolderChangeWatcher* previous = handler->Watcher();
    // Done without holding the handler's lock, which GiveBack takes. A handler may have many
    // folders in one watcher; m_nWatchCount counts them, and failed starts do not reach it.
    if (previous && previous != this) previous->UnwatchHandler(handler.get());
    {
        std::lock_guard guard(handler->m_lock);
        handler->m_pWatcher = this;
        ++handler->m_nWatchCount;
    }
    // The first empty slot is reused: with A, null, C the new watch goes into slot 1.
    for (auto& slot : m_arrDirs) {
        if (!slot) {
            slot = std::move(watched);
            return 0;
        }
    }
    m_arrDirs.push_back(std::move(watched));
    return 0;
}

void CFolderChangeWatcher::GiveBack(CFolderChangeHandler* handler) {
    std::lock_guard guard(handler->m_lock);
    if (--handler->m_nWatchCount <= 0) {
        handler->m_nWatchCount = 0;
        handler->m_pWatcher = nullptr;
    }
}

// The order matters. Without the route no new reports arrive, Stop() makes queued notices stale,
// and the end notice, exempt from that test, goes out last. The slot is left null rather than
// erased, so callers can go on looping by index.
void CFolderChangeWatcher::StopWatch(size_t slot, bool endNotice) {
    std::unique_ptr<CWatchedDir> watched = std::move(m_arrDirs[slot]);
    {
        std::lock_guard guard(m_routing->lock);
        m_routing->relays.erase(watched->generation);
    }
    watched->relay->Stop();
    if (m_engine) m_engine->Remove(static_cast<int>(watched->generation));
    if (endNotice) watched->relay->OnWatchEnd(watched->dir);
    GiveBack(watched->handler);
}

// The worker has already dropped the route, so only the slot and the handler's count remain.
// Stop() is not called, which lets the queued error notice still reach the handler. A watch
// stopped in the meantime is not found and nothing happens.
void CFolderChangeWatcher::OnWatchFailed(uint64_t generation) {
    for (auto& slot : m_arrDirs) {
        if (slot && slot->generation == generation) {
            GiveBack(slot->handler);
            slot.reset();
            return;
        }
    }
}

bool CFolderChangeWatcher::UnwatchDirectory(const std::string& dir) {
    for (size_t i = 0; i < m_arrDirs.size(); ++i) {
        if (m_arrDirs[i] && m_arrDirs[i]->dir == dir) {
            StopWatch(i, true);
            return true;
        }
    }
    return false;
}

bool CFolderChangeWatcher::UnwatchHandler(const CFolderChangeHandler* handler) {
    bool any = false;
    for (size_t i = 0; i < m_arrDirs.size(); ++i) {
        if (m_arrDirs[i] && m_arrDirs[i]->handler == handler) {
            StopWatch(i, true);
            any = true;
        }
    }
    return any;
}

bool CFolderChangeWatcher::UnwatchAll() {
    if (!WorkerRunning()) return false;
    for (size_t i = 0; i < m_arrDirs.size(); ++i)
        if (m_arrDirs[i]) StopWatch(i, true);
    m_arrDirs.clear();
    // The worker is stopped before the routing lock is taken, because its callback takes the same
    // lock.
    m_engine->Stop();
    m_engine.reset();
    std::lock_guard guard(m_routing->lock);
    m_routing->relays.clear();
    return true;
}

}  // namespace sparvik
