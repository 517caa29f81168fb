/*
 * Turns the kernel's inotify stream into change reports for watched folder trees. One worker
 * thread reads the descriptor, lets the walker join the two halves of a move, and looks up which
 * trees see the folder before it calls the owner's callback. Other threads do not touch the
 * watches: they queue a request and wake the worker through an eventfd. Add and SyncForTest wait
 * for the worker's answer and Stop waits for its end, so none of them may be called from the
 * callback, which runs on that worker. Start has to succeed before a tree can be added.
 */
#include "platform/dir_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <unordered_map>

namespace sparvik {

// ---- records and pairing ------------------------------------------------------

bool SplitInotifyRecords(const char* data, size_t size, std::vector<InotifyRecord>& out) {
    // Records lie back to back: a 16-byte header, then ev.len bytes of name. A name "a.txt" padded
    // to 16 bytes therefore advances off by 32. Since off never passes size, the subtraction in
    // the loop cannot wrap.
    constexpr size_t kHeader = sizeof(inotify_event);
    size_t off = 0;
    while (size - off >= kHeader) {
        inotify_event ev;
        // Copied out because data need not be aligned for the structure.
        std::memcpy(&ev, data + off, kHeader);
        const size_t room = size - off - kHeader;
        // The name would run past the buffer. Records split off before this one stay in out.
        if (ev.len > room) return false;
        InotifyRecord r;
        r.wd = ev.wd;
        r.mask = ev.mask;
        r.cookie = ev.cookie;
        const char* name = data + off + kHeader;
        // The name is padded with zero bytes, so it ends at the first of them. With a length of 0,
        // as for events on the watched folder itself, it is empty.
        r.name.assign(name, strnlen(name, ev.len));
        out.push_back(std::move(r));
        off += kHeader + ev.len;
    }
    return off == size;
}

namespace {
WalkedEvent Make(WalkedEvent::Kind kind, const InotifyRecord& r) {
    WalkedEvent e;
    e.kind = kind;
    e.isDir = (r.mask & IN_ISDIR) != 0;
    e.wd = r.wd;
    e.name = r.name;
    return e;
}
}  // namespace

void InotifyEventWalker::Walk(const char* data, size_t size, std::vector<WalkedEvent>& out) {
    m_scratch.clear();
    // A damaged tail is only counted; the whole records before it are still walked.
    if (!SplitInotifyRecords(data, size, m_scratch)) ++m_malformed;
    Walk(m_scratch, out);
}

void InotifyEventWalker::Walk(const std::vector<InotifyRecord>& records, std::vector<WalkedEvent>& out) {
    // A move-from left over from an earlier read, or one whose name the
    // stream touches again, has lost its partner: it is given up before the
    // record that follows it, so "moved away, made anew" keeps its order.
    auto giveUp = [&](const InotifyRecord* touching) {
        // Without a touching record only the leftovers of an earlier read go. The index stays put
        // after an erase, as the next entry has moved into its place.
        for (size_t i = 0; i < m_pending.size();) {
            const Pending& p = m_pending[i];
            if (p.fromEarlierRead ||
                (touching && p.record.wd == touching->wd && p.record.name == touching->name)) {
                out.push_back(Make(WalkedEvent::MovedOut, p.record));
                m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    };
    for (const InotifyRecord& r : records) {
        if (r.mask & IN_MOVED_TO) {
            // The partner is sought before anything is given up, so a move split over two reads
            // still pairs when its second half comes first in the new read. Cookie 0 marks no move
            // and never matches.
            auto it = m_pending.begin();
            while (it != m_pending.end() && (r.cookie == 0 || it->record.cookie != r.cookie)) ++it;
            if (it != m_pending.end()) {
                WalkedEvent e = Make(WalkedEvent::Moved, it->record);
                e.newWd = r.wd;
                e.newName = r.name;
                out.push_back(std::move(e));
                m_pending.erase(it);
                continue;
            }
            giveUp(&r);
            out.push_back(Make(WalkedEvent::MovedIn, r));
            continue;
        }
        if (r.mask & IN_Q_OVERFLOW) {
            giveUp(nullptr);
            out.push_back(Make(WalkedEvent::Overflow, r));
            continue;
        }
        if (r.mask & IN_MOVED_FROM) {
            giveUp(&r);
            m_pending.push_back(Pending{r, false});
            continue;
        }
        giveUp(&r);
        // One record gives at most one event. IN_DELETE_SELF matches none of these: the loss of a
        // folder is told by the IN_IGNORED that the kernel sends after it.
        if (r.mask & IN_IGNORED) out.push_back(Make(WalkedEvent::WatchGone, r));
        else if (r.mask & IN_CREATE) out.push_back(Make(WalkedEvent::Created, r));
        else if (r.mask & IN_CLOSE_WRITE) out.push_back(Make(WalkedEvent::Written, r));
        else if (r.mask & IN_DELETE) out.push_back(Make(WalkedEvent::Deleted, r));
    }
    // What was already old when this read began has had its chance and goes out as MovedOut. The
    // move-froms of this read are marked instead and may still pair in the next one.
    giveUp(nullptr);
    for (Pending& p : m_pending) p.fromEarlierRead = true;
}

void InotifyEventWalker::Flush(std::vector<WalkedEvent>& out) {
    for (const Pending& p : m_pending) out.push_back(Make(WalkedEvent::MovedOut, p.record));
    m_pending.clear();
}

// ---- the engine ---------------------------------------------------------------

namespace {

// IN_CLOSE_WRITE reports a file once its writer closes it, not at each write. Both places that add
// a watch share this event mask, because adding a folder again replaces the mask for every tree
// that sees it.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
// How long a move-from may wait for its partner when no further read comes.
constexpr int kPairWaitMs = 20;

std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + '/' + name;
}

// The character after the prefix decides: "/a/b/c" is below "/a/b", "/a/bc" is not.
bool IsBelowOrAt(const std::string& path, const std::string& dir) {
    if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
    return path.size() == dir.size() || path[dir.size()] == '/' || (!dir.empty() && dir.back() == '/');
}

}  // namespace

struct DirWatch::Impl {
    struct Request {
        enum Kind { AddTree, RemoveTree, Sync, Quit } kind = AddTree;
        int watchId = 0;
        std::string dir;
        uint32_t filter = 0;
        bool subtree = false;
        // Set for AddTree and Sync, whose callers wait; RemoveTree and Quit carry no promise.
        std::shared_ptr<std::promise<int>> done;
    };
    // A folder as one tree sees it. The kernel gives a folder a single descriptor, so overlapping
    // trees share an entry in watches and each adds its own Sub. root is the tree's watch id.
    struct Sub {
        int root;
        std::string path;
    };
    struct Root {
        std::string dir;
        uint32_t filter = 0;
        bool subtree = false;
        bool limitReported = false;
        // Descriptor of the tree's top folder, which tells the loss of the whole tree from the
        // loss of a folder inside it.
        int wd = -1;
    };

    int inotifyFd = -1;
    int wakeFd = -1;
    std::mutex mutex;  // guards requests and hold
    std::deque<Request> requests;
    bool hold = false;

    // Worker-owned from here on.
    std::unordered_map<int, std::vector<Sub>> watches;  // wd -> the trees that see this folder
    std::unordered_map<int, Root> roots;
    InotifyEventWalker walker;
    std::vector<WalkedEvent> events;
    DirWatch* owner = nullptr;

    ~Impl() {
        if (inotifyFd >= 0) close(inotifyFd);
        if (wakeFd >= 0) close(wakeFd);
    }

    void Emit(int root, DirChangeKind kind, std::string path, std::string newPath = {}, int error = 0,
              bool ended = false) {
        DirChange c;
        c.watchId = root;
        c.kind = kind;
        c.path = std::move(path);
        c.newPath = std::move(newPath);
        c.error = error;
        c.watchEnded = ended;
        owner->m_callback(c);
    }
    // Published for other threads. A folder seen by two trees counts once.
    void Count() { owner->m_watchCount.store(watches.size()); }

    // Adds a folder below a tree's root. False when it is not watched; the
    // first time the watch limit is met the owner hears of it.
    bool AddSubWatch(int rootId, const std::string& path, bool& limit) {
        // Links are not followed, so a link back up the tree cannot make a walk endless. The top
        // folder is added without this flag and may itself be a link.
        const int wd = inotify_add_watch(inotifyFd, path.c_str(), kWatchMask | IN_DONT_FOLLOW);
        if (wd < 0) {
            if (errno == ENOSPC) {
                limit = true;
                Root& root = roots[rootId];
                if (!root.limitReported) {
                    root.limitReported = true;
                    Emit(rootId, DirChangeKind::ReadError, root.dir, {}, kDirWatchEnumerateDir);
                }
            }
            return false;
        }
        std::vector<Sub>& subs = watches[wd];
        // A folder already watched returns its old descriptor, so a walk that meets it twice must
        // not add a second entry, which would double every report.
        for (const Sub& s : subs)
            if (s.root == rootId && s.path == path) return true;
        subs.push_back(Sub{rootId, path});
        return true;
    }

    // Watches every folder below dir. With report, files found are told as
    // created and written: they arrived before the folder's watch existed.
    void WalkTree(int rootId, const std::string& dir, bool report) {
        const uint32_t filter = roots[rootId].filter;
        std::vector<std::string> stack{dir};
        bool limit = false;
        while (!stack.empty() && !limit) {
            const std::string folder = std::move(stack.back());
            stack.pop_back();
            DIR* d = opendir(folder.c_str());
            if (!d) continue;  // unreadable folders are skipped
            while (dirent* ent = readdir(d)) {
                const char* n = ent->d_name;
                // Skips "." and ".." only; a hidden name such as ".a" goes on.
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
                std::string path = Join(folder, n);
                bool isDir = ent->d_type == DT_DIR;
                // Some file systems do not give the type with the listing. lstat looks at the link
                // itself, so a link to a folder counts as a file here too.
                if (ent->d_type == DT_UNKNOWN) {
                    struct stat st;
                    isDir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                if (isDir) {
                    if (report && (filter & kNotifyDirName)) Emit(rootId, DirChangeKind::Added, path);
                    // With the limit met, the rest of this listing is still reported, but no more
                    // watches are tried and the outer loop ends.
                    if (limit) continue;
                    // A folder is listed only after its watch exists. A file arriving in between
                    // is seen by the listing or by its event, possibly by both, but is not lost.
                    if (AddSubWatch(rootId, path, limit)) stack.push_back(std::move(path));
                } else if (report) {
                    if (filter & kNotifyFileName) Emit(rootId, DirChangeKind::Added, path);
                    if (filter & (kNotifySize | kNotifyLastWrite)) Emit(rootId, DirChangeKind::Changed, path);
                }
            }
            closedir(d);
        }
        Count();
    }

    // Takes a tree off all its folders, or off those at or below a path when one is given.
    void DropWatchesOf(int rootId, const std::string* below) {
        for (auto it = watches.begin(); it != watches.end();) {
            auto& subs = it->second;
            std::erase_if(subs, [&](const Sub& s) {
                return s.root == rootId && (!below || IsBelowOrAt(s.path, *below));
            });
            if (subs.empty()) {
                // Only the last tree to leave ends the kernel's watch. The IN_IGNORED this causes
                // arrives later and finds no entry.
                inotify_rm_watch(inotifyFd, it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
        Count();
    }

    void RenameBelow(int rootId, const std::string& from, const std::string& to) {
        for (auto& [wd, subs] : watches)
            for (Sub& s : subs)
                if (s.root == rootId && IsBelowOrAt(s.path, from)) s.path = to + s.path.substr(from.size());
    }

    void ArriveIn(int rootId, const std::string& path, bool isDir) {
        const Root& root = roots[rootId];
        if (isDir) {
            if (root.filter & kNotifyDirName) Emit(rootId, DirChangeKind::Added, path);
            bool limit = false;
            // What a folder brings along raises no events of its own, so the walk has to report
            // it.
            if (root.subtree && AddSubWatch(rootId, path, limit)) WalkTree(rootId, path, true);
        } else {
            if (root.filter & kNotifyFileName) Emit(rootId, DirChangeKind::Added, path);
            // A file moved in is not written here, so no close event will follow; the change is
            // told right away.
            if (root.filter & (kNotifySize | kNotifyLastWrite)) Emit(rootId, DirChangeKind::Changed, path);
        }
    }

    void LeaveOut(int rootId, const std::string& path, bool isDir) {
        const Root& root = roots[rootId];
        if (root.filter & (isDir ? kNotifyDirName : kNotifyFileName)) Emit(rootId, DirChangeKind::Removed, path);
        // A watch follows the folder, not its name: left in place, it would keep reporting under
        // the old path. Only the folder itself is reported as removed, not its contents.
        if (isDir) DropWatchesOf(rootId, &path);
    }

    // Returns a copy, because handling an event can add or drop watches while the caller loops. A
    // descriptor already dropped gives an empty list, so its late events reach no tree.
    std::vector<Sub> SubsOf(int wd) const {
        auto it = watches.find(wd);
        return it == watches.end() ? std::vector<Sub>{} : it->second;
    }

    void Dispatch(const WalkedEvent& e) {
        switch (e.kind) {
            case WalkedEvent::Overflow: {
                // Lost events may belong to any tree, so each one is told to enumerate its folder
                // again. The watches remain in force.
                std::vector<int> ids;
                for (const auto& [id, root] : roots) ids.push_back(id);
                for (int id : ids) Emit(id, DirChangeKind::ReadError, roots[id].dir, {}, kDirWatchEnumerateDir);
                return;
            }
            case WalkedEvent::WatchGone: {
                const std::vector<Sub> subs = SubsOf(e.wd);
                // The kernel has already released this descriptor. Erasing it first keeps
                // DropWatchesOf from removing it a second time.
                watches.erase(e.wd);
                Count();
                for (const Sub& s : subs) {
                    auto r = roots.find(s.root);
                    if (r == roots.end() || r->second.wd != e.wd) continue;
                    // The tree's own folder is gone: the tree is no longer watched.
                    const int id = r->first;
                    const std::string dir = r->second.dir;
                    DropWatchesOf(id, nullptr);
                    roots.erase(id);
                    Emit(id, DirChangeKind::ReadError, dir, {}, ENOENT, true);
                }
                return;
            }
            case WalkedEvent::Created:
                for (const Sub& s : SubsOf(e.wd)) {
                    const std::string path = Join(s.path, e.name);
                    const Root& root = roots[s.root];
                    if (root.filter & (e.isDir ? kNotifyDirName : kNotifyFileName))
                        Emit(s.root, DirChangeKind::Added, path);
                    bool limit = false;
                    // Files can be made in the new folder before its watch exists, as when a
                    // program creates a folder and fills it at once. The reporting walk picks them
                    // up.
                    if (e.isDir && root.subtree && AddSubWatch(s.root, path, limit)) WalkTree(s.root, path, true);
                }
                return;
            case WalkedEvent::Written:
                for (const Sub& s : SubsOf(e.wd))
                    if (roots[s.root].filter & (kNotifySize | kNotifyLastWrite))
                        Emit(s.root, DirChangeKind::Changed, Join(s.path, e.name));
                return;
            // No watches are dropped here: each deleted folder's own IN_IGNORED clears its entry.
            case WalkedEvent::Deleted:
                for (const Sub& s : SubsOf(e.wd))
                    if (roots[s.root].filter & (e.isDir ? kNotifyDirName : kNotifyFileName))
                        Emit(s.root, DirChangeKind::Removed, Join(s.path, e.name));
                return;
            case WalkedEvent::MovedOut:
                for (const Sub& s : SubsOf(e.wd)) LeaveOut(s.root, Join(s.path, e.name), e.isDir);
                return;
            case WalkedEvent::MovedIn:
                for (const Sub& s : SubsOf(e.wd)) ArriveIn(s.root, Join(s.path, e.name), e.isDir);
                return;
            case WalkedEvent::Moved: {
                // A tree that sees both folders gets one Renamed. A tree that sees only the source
                // gets a removal, and one that sees only the target gets an arrival, handled in
                // the second loop.
                const std::vector<Sub> from = SubsOf(e.wd), to = SubsOf(e.newWd);
                for (const Sub& f : from) {
                    const Sub* t = nullptr;
                    for (const Sub& c : to)
                        if (c.root == f.root) t = &c;
                    const std::string oldPath = Join(f.path, e.name);
                    if (!t) {
                        LeaveOut(f.root, oldPath, e.isDir);
                        continue;
                    }
                    const std::string newPath = Join(t->path, e.newName);
                    if (roots[f.root].filter & (e.isDir ? kNotifyDirName : kNotifyFileName))
                        Emit(f.root, DirChangeKind::Renamed, oldPath, newPath);
                    // The folder keeps its watches; only their paths change.
                    if (e.isDir) RenameBelow(f.root, oldPath, newPath);
                }
                for (const Sub& t : to) {
                    bool seen = false;
                    for (const Sub& f : from) seen = seen || f.root == t.root;
                    if (!seen) ArriveIn(t.root, Join(t.path, e.newName), e.isDir);
                }
                return;
            }
        }
    }

    // Reads everything available; false when the descriptor failed.
    void ReadAll() {
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            const ssize_t n = read(inotifyFd, buf, sizeof buf);
            // The descriptor does not block, so an empty queue returns -1 and ends the loop.
            if (n <= 0) return;
            events.clear();
            walker.Walk(buf, static_cast<size_t>(n), events);
            for (const WalkedEvent& e : events) Dispatch(e);
        }
    }

    void Serve(Request& r) {
        switch (r.kind) {
            case Request::AddTree: {
                const int wd = inotify_add_watch(inotifyFd, r.dir.c_str(), kWatchMask);
                if (wd < 0) {
                    r.done->set_value(errno);
                    return;
                }
                Root root;
                root.dir = r.dir;
                root.filter = r.filter;
                root.subtree = r.subtree;
                root.wd = wd;
                // Must be stored before the walk, which looks up the filter and the limit flag by
                // watch id.
                roots[r.watchId] = root;
                watches[wd].push_back(Sub{r.watchId, r.dir});
                Count();
                // The caller is answered only once every folder already in the
                // tree has its watch: a file it writes into one of them right
                // after Add returns would otherwise fall into a folder not yet
                // watched, and that walk reports nothing it finds.
                if (r.subtree) WalkTree(r.watchId, r.dir, false);
                // Reaching the watch limit during the walk does not fail the Add. It goes to the
                // callback as a ReadError, and the tree keeps the watches it got.
                r.done->set_value(0);
                return;
            }
            case Request::RemoveTree:
                DropWatchesOf(r.watchId, nullptr);
                roots.erase(r.watchId);
                return;
            case Request::Sync: {
                bool held;
                {
                    std::lock_guard lock(mutex);
                    held = hold;
                }
                if (!held) ReadAll();
                r.done->set_value(0);
                return;
            }
            case Request::Quit:
                return;
        }
    }
};

DirWatch::DirWatch(Callback callback) : m_impl(std::make_unique<Impl>()), m_callback(std::move(callback)) {
    m_impl->owner = this;
}

DirWatch::~DirWatch() { Stop(); }

int DirWatch::Start() {
    if (Running()) return 0;
    m_impl->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_impl->inotifyFd < 0) return errno;
    m_impl->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_impl->wakeFd < 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        close(m_impl->inotifyFd);
        m_impl->inotifyFd = -1;
        return err;
    }
    try {
        m_worker = std::jthread([this] {
            if (m_onStart) m_onStart();
            Run();
            if (m_onEnd) m_onEnd();
        });
    } catch (const std::system_error& e) {
        close(m_impl->inotifyFd);
        close(m_impl->wakeFd);
        m_impl->inotifyFd = m_impl->wakeFd = -1;
        // A failed start must not return 0, which means running; a code of 0 becomes EAGAIN.
        return e.code().value() ? e.code().value() : EAGAIN;
    }
    return 0;
}

void DirWatch::Wake() {
    const uint64_t one = 1;
    // Wakes add up in the eventfd's counter, so several may end in a single pass of the worker.
    // That is enough, because a pass empties the whole queue.
    [[maybe_unused]] const ssize_t n = write(m_impl->wakeFd, &one, sizeof one);
}

int DirWatch::Add(int watchId, const std::string& dir, uint32_t notifyFilter, bool subtree) {
    if (!Running()) return EBADF;
    Impl::Request r;
    r.kind = Impl::Request::AddTree;
    r.watchId = watchId;
    r.dir = dir;
    r.filter = notifyFilter;
    r.subtree = subtree;
    r.done = std::make_shared<std::promise<int>>();
    // Taken before the request is moved into the queue, after which r no longer holds the promise.
    std::future<int> result = r.done->get_future();
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->requests.push_back(std::move(r));
    }
    Wake();
    return result.get();
}

// Does not wait: until the worker reaches the request, the callback may still be called for this
// id.
void DirWatch::Remove(int watchId) {
    if (!Running()) return;
    Impl::Request r;
    r.kind = Impl::Request::RemoveTree;
    r.watchId = watchId;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->requests.push_back(std::move(r));
    }
    Wake();
}

void DirWatch::SyncForTest() {
    if (!Running()) return;
    Impl::Request r;
    r.kind = Impl::Request::Sync;
    r.done = std::make_shared<std::promise<int>>();
    std::future<int> result = r.done->get_future();
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->requests.push_back(std::move(r));
    }
    Wake();
    result.get();
}

void DirWatch::HoldForTest(bool hold) {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->hold = hold;
    }
    Wake();
    // A hold is in force once the thread has seen it: until then a thread
    // woken late on a busy machine would still read what the caller writes.
    if (hold) SyncForTest();
}

void DirWatch::Stop() {
    if (!Running()) return;
    {
        std::lock_guard lock(m_impl->mutex);
        Impl::Request r;
        r.kind = Impl::Request::Quit;
        m_impl->requests.push_back(std::move(r));
    }
    Wake();
    // Requests queued before the Quit are served first. The descriptors and tables below may be
    // touched only after the join, as the worker uses them until it ends.
    m_worker.join();
    m_worker = std::jthread();
    close(m_impl->inotifyFd);
    close(m_impl->wakeFd);
    m_impl->inotifyFd = m_impl->wakeFd = -1;
    m_impl->watches.clear();
    m_impl->roots.clear();
    m_impl->walker = InotifyEventWalker();
    m_impl->requests.clear();
    m_watchCount.store(0);
}

void DirWatch::Run() {
    Impl& s = *m_impl;
    for (;;) {
        bool hold;
        {
            std::lock_guard lock(s.mutex);
            hold = s.hold;
        }
        pollfd fds[2] = {{s.wakeFd, POLLIN, 0}, {s.inotifyFd, POLLIN, 0}};
        // A time limit is needed only while a move-from waits for its partner; otherwise the
        // worker sleeps until something happens.
        const int timeout = s.walker.HasPending() && !hold ? kPairWaitMs : -1;
        // Under a hold only the first entry is polled, so the wake descriptor has to stay in
        // front.
        const int n = poll(fds, hold ? 1 : 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (n == 0) {
            // A move-from found no partner in time: the name left the trees.
            s.events.clear();
            s.walker.Flush(s.events);
            for (const WalkedEvent& e : s.events) s.Dispatch(e);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // The counter is reset before the queue is emptied. A request pushed after this makes
            // the descriptor readable again and is not overlooked.
            [[maybe_unused]] const ssize_t r = read(s.wakeFd, &count, sizeof count);
            for (;;) {
                Impl::Request req;
                {
                    std::lock_guard lock(s.mutex);
                    if (s.requests.empty()) break;
                    // Taken out under the lock but served without it, because serving a Sync locks
                    // the same mutex.
                    req = std::move(s.requests.front());
                    s.requests.pop_front();
                }
                if (req.kind == Impl::Request::Quit) return;
                s.Serve(req);
            }
        }
        // Requests first: a tree removed before a change was made must not
        // report it. A hold set while this thread slept counts as well.
        {
            std::lock_guard lock(s.mutex);
            hold = hold || s.hold;
        }
        if (!hold && (fds[1].revents & POLLIN)) s.ReadAll();
    }
}

}  // namespace sparvik
