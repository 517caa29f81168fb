/*
 * Drives hand-built inotify records through InotifyEventWalker, and real file operations through a
 * running DirWatch, and compares what comes out as short texts or counts. The walker half needs no
 * file system: each byte buffer stands for one read, so a test decides where the read boundaries
 * fall. In the engine half the worker thread delivers each DirChange to a mutex-guarded recorder,
 * while the test thread changes files in a temporary folder. Those tests add a tree first, then
 * act on it, and let the worker catch up before they look at the recorder.
 */
#include "platform/dir_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/paths.h"

namespace sparvik {
namespace fs = std::filesystem;
namespace {

// ---- the walker -----------------------------------------------------------------

void Append(std::string& buf, int wd, uint32_t mask, uint32_t cookie, const std::string& name, size_t len = 0) {
    // Without an explicit len, the name and one NUL are rounded up to a multiple of four: "ok"
    // takes (2 + 1 + 3) / 4 * 4 = 4 bytes, "x.3B" takes 8. An empty name keeps len 0, so the
    // record is a bare header.
    if (len == 0 && !name.empty()) len = (name.size() + 1 + 3) / 4 * 4;
    inotify_event ev{};
    ev.wd = wd;
    ev.mask = mask;
    ev.cookie = cookie;
    ev.len = static_cast<uint32_t>(len);
    buf.append(reinterpret_cast<const char*>(&ev), sizeof ev);
    std::string padded = name;
    // Fills the field with NULs up to len. An explicit len equal to the name's size leaves no
    // terminator at all, which the test below relies on.
    padded.resize(len, '\0');
    buf += padded;
}

// Turns events into one line, such as "moved:1/a.tmp->2/a.3B" or "created:1/sub(d)" for a folder,
// so that order, descriptors and names are all checked by a single comparison.
std::string Describe(const std::vector<WalkedEvent>& events) {
    // Indexed by WalkedEvent::Kind, so the order here must follow the enumerators.
    static const char* kNames[] = {"created", "written", "deleted", "moved", "out", "in", "gone", "overflow"};
    std::string s;
    for (const WalkedEvent& e : events) {
        if (!s.empty()) s += ' ';
        s += kNames[e.kind];
        s += ':' + std::to_string(e.wd) + '/' + e.name;
        if (e.kind == WalkedEvent::Moved) s += "->" + std::to_string(e.newWd) + '/' + e.newName;
        if (e.isDir) s += "(d)";
    }
    return s;
}

TEST(InotifyWalker, MapsRecordsAndPairsRenamesWithinAndAcrossReads) {
    struct Row {
        const char* what;
        // The outer vector holds the reads, the inner one the records of a read; a tuple is
        // descriptor, mask, cookie and name.
        std::vector<std::vector<std::tuple<int, uint32_t, uint32_t, std::string>>> reads;
        bool flush;
        const char* expected;
    };
    // Order matters in the expected texts. A move-out has to precede the creation of the same
    // name, or an owner would drop the new file. Cookies 5 and 6 do not pair, so "b" comes in at
    // once and "a" goes out only at the flush.
    const Row rows[] = {
        {"create then close-write", {{{1, IN_CREATE, 0, "x.3B"}, {1, IN_CLOSE_WRITE, 0, "x.3B"}}}, false,
         "created:1/x.3B written:1/x.3B"},
        {"modify and open are not used", {{{1, IN_MODIFY, 0, "x"}, {1, IN_OPEN, 0, "x"}, {1, IN_DELETE, 0, "x"}}},
         false, "deleted:1/x"},
        {"folder flag kept", {{{1, IN_CREATE | IN_ISDIR, 0, "sub"}}}, false, "created:1/sub(d)"},
        {"rename in one read", {{{1, IN_MOVED_FROM, 7, "a.tmp"}, {2, IN_MOVED_TO, 7, "a.3B"}}}, false,
         "moved:1/a.tmp->2/a.3B"},
        {"rename across reads", {{{1, IN_MOVED_FROM, 9, "old"}}, {{1, IN_MOVED_TO, 9, "new"}}}, false,
         "moved:1/old->1/new"},
        {"move-from unpaired after the next read",
         {{{1, IN_MOVED_FROM, 9, "gone"}}, {{1, IN_CREATE, 0, "other"}}}, false, "out:1/gone created:1/other"},
        {"move-from unpaired, name made anew in the same read",
         {{{1, IN_MOVED_FROM, 3, "a"}, {1, IN_CREATE, 0, "a"}}}, false, "out:1/a created:1/a"},
        {"move-from held until flushed", {{{1, IN_MOVED_FROM, 4, "a"}}}, true, "out:1/a"},
        {"move-to without partner", {{{1, IN_MOVED_TO, 5, "in"}}}, false, "in:1/in"},
        {"other cookie does not pair", {{{1, IN_MOVED_FROM, 5, "a"}, {1, IN_MOVED_TO, 6, "b"}}}, true,
         "in:1/b out:1/a"},
        {"overflow and ignored", {{{-1, IN_Q_OVERFLOW, 0, ""}, {3, IN_IGNORED, 0, ""}}}, false,
         "overflow:-1/ gone:3/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh walker for each row, because a move-from kept from one row could pair with a
        // record of the next.
        InotifyEventWalker walker;
        std::vector<WalkedEvent> out;
        for (const auto& read : row.reads) {
            // One buffer and one Walk call per read; the walker ages its pending move-froms by
            // calls, so merging the buffers would turn the cross-read rows into same-read ones.
            std::string buf;
            for (const auto& [wd, mask, cookie, name] : read) Append(buf, wd, mask, cookie, name);
            walker.Walk(buf.data(), buf.size(), out);
        }
        if (row.flush) walker.Flush(out);
        EXPECT_EQ(Describe(out), row.expected);
        // Whether by pairing, by giving up or by the flush, no row may leave a move-from behind.
        EXPECT_FALSE(walker.HasPending());
        EXPECT_EQ(walker.MalformedReads(), 0u);
    }
}

TEST(InotifyWalker, LengthsBeyondTheBytesReadStopTheWalk) {
    std::string buf;
    Append(buf, 1, IN_CREATE, 0, "ok");
    Append(buf, 1, IN_CREATE, 0, "cut", 16);
    // The header still promises 16 name bytes but only 12 remain. The complete record before it
    // must still be delivered.
    buf.resize(buf.size() - 4);  // the second name runs past the read
    InotifyEventWalker walker;
    std::vector<WalkedEvent> out;
    walker.Walk(buf.data(), buf.size(), out);
    EXPECT_EQ(Describe(out), "created:1/ok");
    EXPECT_EQ(walker.MalformedReads(), 1u);

    // A huge len must not be added to the offset and wrap around.
    std::string huge;
    Append(huge, 1, IN_CREATE, 0, "");
    inotify_event ev;
    // Copied out and back because a string's bytes are not guaranteed to be aligned for an
    // inotify_event.
    std::memcpy(&ev, huge.data(), sizeof ev);
    // With the 16-byte header added, this length is exactly 2^32, which is 0 in 32-bit arithmetic
    // and would pass a bounds check done on the sum.
    ev.len = 0xFFFFFFF0u;
    std::memcpy(huge.data(), &ev, sizeof ev);
    out.clear();
    walker.Walk(huge.data(), huge.size(), out);
    EXPECT_TRUE(out.empty());
    // A name without NUL inside its len is cut at len.
    std::vector<InotifyRecord> recs;
    std::string nonul;
    Append(nonul, 1, IN_CREATE, 0, "abcd", 4);
    EXPECT_TRUE(SplitInotifyRecords(nonul.data(), nonul.size(), recs));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].name, "abcd");
}

// ---- the engine on real folders ----------------------------------------------------

class Recorder {
public:
    // Runs on the watcher's worker thread, while the other methods are called from the test
    // thread; the mutex covers both sides.
    void Add(const DirChange& c) {
        std::lock_guard lock(m_mutex);
        m_changes.push_back(c);
        m_cv.notify_all();
    }
    // Waits until pred holds over the changes seen, at most a few seconds.
    template <class Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return pred(m_changes); });
    }
    // Returns a copy and keeps the list, so each call yields everything since the test began, not
    // just what is new.
    std::vector<DirChange> Take() {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }
    // Writes each change as its kind number and the path below root: "1:/x" is Added, "3:/x"
    // Changed, "4:/a->/z" Renamed. The paths start with a slash only when root is given without a
    // trailing one.
    std::string Text(const std::string& root) {
        std::string s;
        for (const DirChange& c : Take()) {
            if (!s.empty()) s += ' ';
            s += std::to_string(static_cast<int>(c.kind)) + ':' + Rel(c.path, root);
            if (c.kind == DirChangeKind::Renamed) s += "->" + Rel(c.newPath, root);
            if (c.kind == DirChangeKind::ReadError) s += "#" + std::to_string(c.error);
        }
        return s;
    }

private:
    // A path that does not start with root is kept whole behind a "!", so a test can search for
    // that mark to find paths outside the tree.
    static std::string Rel(const std::string& p, const std::string& root) {
        return p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : "!" + p;
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<DirChange> m_changes;
};

class DirWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/sparvik-watch-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the template is a local array
        // and not a literal.
        m_root = ::mkdtemp(tmpl);
        ASSERT_EQ(m_watch.Start(), 0);
    }
    void TearDown() override {
        // Stopped before the folder is deleted, so the clean-up itself causes no more callbacks.
        m_watch.Stop();
        fs::remove_all(m_root);
    }
    // The stream closes when the function returns, and that close is what gives the close-write
    // record. A new file therefore gives Added and then Changed, even when text is empty.
    static void Write(const fs::path& p, const std::string& text) {
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    // Lets the worker read what the kernel has queued so far.
    void Settle() {
        // Two rounds, because a sync answers only for the reads available when it was asked; what
        // arrives after the first is picked up by the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        m_watch.SyncForTest();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        m_watch.SyncForTest();
    }

    fs::path m_root;
    Recorder m_rec;
    // Declared after m_rec so that it is destroyed first: its destructor joins the worker, and no
    // callback can then reach a dead recorder.
    DirWatch m_watch{[this](const DirChange& c) { m_rec.Add(c); }};
};

// Leaves out kNotifyDirName, so folders are followed but their own creation or removal is not
// reported.
constexpr uint32_t kFiles = kNotifyFileName | kNotifyLastWrite;

TEST_F(DirWatchTest, CreateAndWriteBelowTheRootGiveAddedThenChangedWithFullPath) {
    fs::create_directory(m_root / "sub");
    const std::string root = m_root.string() + "/";  // trailing separator: no doubled one below
    ASSERT_EQ(m_watch.Add(1, root, kFiles, true), 0);
    m_watch.SyncForTest();
    Write(m_root / "sub" / "x.3B", "B1000B0B1000GXL1");
    Settle();
    EXPECT_EQ(m_rec.Text(root), "1:sub/x.3B 3:sub/x.3B");
    // The root was given with a trailing slash; the joined path must still hold just one
    // separator.
    for (const DirChange& c : m_rec.Take()) EXPECT_EQ(c.path, m_root.string() + "/sub/x.3B");
}

// A caller writes into the tree as soon as Add returns: every folder already
// there must be watched by then, however deep, or the write is never told.
TEST_F(DirWatchTest, FoldersPresentAtTheStartAreWatchedWhenAddReturns) {
    fs::path deep = m_root;
    for (int i = 0; i < 40; ++i) {
        deep /= "d" + std::to_string(i);
        fs::create_directory(deep);
        fs::create_directory(m_root / ("side" + std::to_string(i)));
    }
    ASSERT_EQ(m_watch.Add(1, m_root.string(), kFiles, true), 0);
    // The root, 40 folders nested in one another and 40 beside them: 1 + 40 + 40 = 81.
    EXPECT_EQ(m_watch.WatchCount(), size_t(81));
    // Deliberately no sync or wait before this write, since a pause would hide a folder that was
    // still unwatched when Add returned.
    Write(deep / "x.3B", "B1000B0B1000GXL1");
    Write(m_root / "side39" / "y.3B", "B1000B0B1000GXL1");
    Settle();
    const std::string rel = deep.string().substr(m_root.string().size());
    EXPECT_EQ(m_rec.Text(m_root.string()), "1:" + rel + "/x.3B 3:" + rel + "/x.3B 1:/side39/y.3B 3:/side39/y.3B");
}

TEST_F(DirWatchTest, FoldersMadeOrCopiedInLaterAreWatchedAndTheirFilesReported) {
    const std::string root = m_root.string();
    ASSERT_EQ(m_watch.Add(1, root, kFiles, true), 0);
    fs::create_directories(m_root / "later" / "deeper");
    // Gives the worker time to watch both new folders, so the file below is seen by a live watch
    // and not by a scan.
    Settle();
    Write(m_root / "later" / "deeper" / "a.3B", "x");
    // A folder filled elsewhere and moved in: its files arrived before any watch.
    char other[] = "/tmp/sparvik-watch-out-XXXXXX";
    const fs::path outside = ::mkdtemp(other);
    fs::create_directories(outside / "pack" / "inner");
    Write(outside / "pack" / "p1.3B", "1");
    Write(outside / "pack" / "inner" / "p2.3B", "2");
    // Moves the whole folder in one step, so the kernel tells of "pack" alone; p1.3B and p2.3B can
    // only be found by scanning it.
    fs::rename(outside / "pack", m_root / "pack");
    Settle();
    Write(m_root / "pack" / "inner" / "p3.3B", "3");
    Settle();
    fs::remove_all(outside);
    const std::string text = m_rec.Text(root);
    // Searched for one by one, so the order of scanned and live reports does not matter.
    for (const char* expected : {"1:/later/deeper/a.3B", "3:/later/deeper/a.3B", "1:/pack/p1.3B", "3:/pack/p1.3B",
                                 "3:/pack/inner/p2.3B", "1:/pack/inner/p3.3B", "3:/pack/inner/p3.3B"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    // Folders themselves are not reported without the folder-name filter.
    EXPECT_EQ(text.find("1:/later "), std::string::npos) << text;
}

TEST_F(DirWatchTest, RenamesPairAndFoldersMovedInsideKeepTheirWatch) {
    const std::string root = m_root.string();
    fs::create_directories(m_root / "a" / "b");
    ASSERT_EQ(m_watch.Add(1, root, kFiles | kNotifyDirName, true), 0);
    m_watch.SyncForTest();
    // The way the station itself saves: a temporary name renamed into place.
    ASSERT_TRUE(WriteFileAtomic(m_root / "a" / "prog.3B", "B1B1B1GXL1", 10));
    Settle();
    std::string text = m_rec.Text(root);
    // Only the new name is checked, as the temporary one is chosen inside WriteFileAtomic.
    EXPECT_NE(text.find("->/a/prog.3B"), std::string::npos) << text;
    // The folder moves; files written in it afterwards carry the new path.
    fs::rename(m_root / "a", m_root / "z");
    Settle();
    Write(m_root / "z" / "b" / "after.3B", "1");
    Settle();
    text = m_rec.Text(root);
    EXPECT_NE(text.find("4:/a->/z"), std::string::npos) << text;
    // "b" was never renamed itself; its path has to follow from the new name of its parent.
    EXPECT_NE(text.find("3:/z/b/after.3B"), std::string::npos) << text;
    EXPECT_EQ(text.find("!"), std::string::npos) << text;
}

TEST_F(DirWatchTest, FilesAndFoldersMovedOutAreRemovedAndNoLongerWatched) {
    const std::string root = m_root.string();
    fs::create_directories(m_root / "w" / "in");
    Write(m_root / "w" / "f.3B", "1");
    ASSERT_EQ(m_watch.Add(1, root, kFiles | kNotifyDirName, true), 0);
    m_watch.SyncForTest();
    const size_t before = m_watch.WatchCount();
    EXPECT_EQ(before, 3u);
    char other[] = "/tmp/sparvik-watch-out-XXXXXX";
    const fs::path outside = ::mkdtemp(other);
    fs::rename(m_root / "w" / "f.3B", outside / "f.3B");
    fs::rename(m_root / "w" / "in", outside / "in");
    Settle();
    // An inotify watch follows the folder and not its path, so this write would still be reported
    // if the watch on "in" had not been dropped.
    Write(outside / "in" / "later.3B", "x");
    Settle();
    fs::remove_all(outside);
    EXPECT_EQ(m_rec.Text(root), "2:/w/f.3B 2:/w/in");
    // Three watches for the root, "w" and "w/in", less the one that moved out.
    EXPECT_EQ(m_watch.WatchCount(), 2u);
}

TEST_F(DirWatchTest, NestedTreesEachReportAndRemovingOneKeepsTheOther) {
    fs::create_directories(m_root / "inner");
    ASSERT_EQ(m_watch.Add(1, m_root.string(), kFiles, true), 0);
    // The kernel gives one descriptor per folder within an inotify instance, so both trees share
    // the watch on "inner" and each event must be handed to both.
    ASSERT_EQ(m_watch.Add(2, (m_root / "inner").string(), kFiles, false), 0);
    m_watch.SyncForTest();
    Write(m_root / "inner" / "n.3B", "1");
    Settle();
    int seen1 = 0, seen2 = 0;
    for (const DirChange& c : m_rec.Take()) (c.watchId == 1 ? seen1 : seen2)++;
    EXPECT_EQ(seen1, 2);
    EXPECT_EQ(seen2, 2);
    // Remove does not wait for the worker, yet the write that follows at once must not be reported
    // under id 2.
    m_watch.Remove(2);
    Write(m_root / "inner" / "m.3B", "1");
    Settle();
    int after2 = 0;
    for (const DirChange& c : m_rec.Take()) after2 += c.watchId == 2;
    // The recorder still holds the two changes of n.3B; m.3B would raise the count to 4.
    EXPECT_EQ(after2, 2);
}

TEST_F(DirWatchTest, ErrorsOfTheRootAndItsRemoval) {
    EXPECT_EQ(m_watch.Add(1, (m_root / "missing").string(), kFiles, true), ENOENT);
    Write(m_root / "file", "x");
    EXPECT_EQ(m_watch.Add(2, (m_root / "file").string(), kFiles, true), ENOTDIR);
    fs::create_directory(m_root / "doomed");
    ASSERT_EQ(m_watch.Add(3, (m_root / "doomed").string(), kFiles, true), 0);
    fs::remove(m_root / "doomed");
    Settle();
    const std::vector<DirChange> got = m_rec.Take();
    // The two failed calls and the file written beside the tree add nothing; the loss of the
    // watched root itself gives one change, with watchEnded set.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, DirChangeKind::ReadError);
    EXPECT_TRUE(got[0].watchEnded);
    EXPECT_EQ(m_watch.WatchCount(), 0u);
}

TEST_F(DirWatchTest, AFullKernelQueueIsReportedAsEnumerateAndWatchingGoesOn) {
    long limit = 16384;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(f, "%ld", &limit) != 1) limit = 16384;
        std::fclose(f);
    }
    if (limit > 70000) GTEST_SKIP() << "kernel queue too large for a quick test";
    ASSERT_EQ(m_watch.Add(1, m_root.string(), kNotifyFileName, false), 0);
    m_watch.SyncForTest();
    // Nothing is read from here on, so the records pile up in the kernel.
    m_watch.HoldForTest(true);
    // With a limit of 16384 this makes 8392 files and 16784 records, 400 more than the queue
    // holds.
    for (long i = 0; i < limit / 2 + 200; ++i) {
        const fs::path p = m_root / ("f" + std::to_string(i));
        Write(p, "");  // create + close-write: two records each
    }
    m_watch.HoldForTest(false);
    // Drains the queue before the next write, whose own record could otherwise be dropped as well.
    Settle();
    Write(m_root / "after", "");
    // Draining the full queue takes a while on a busy machine with sanitizers:
    // wait for the later write rather than for a fixed time.
    bool overflow = false, after = false;
    for (int round = 0; round < 200 && !(overflow && after); ++round) {
        Settle();
        for (const DirChange& c : m_rec.Take()) {
            // The loss is reported on the root with watchEnded false: the owner lists the folder
            // again but need not add the tree anew.
            overflow = overflow || (c.kind == DirChangeKind::ReadError && c.error == kDirWatchEnumerateDir &&
                                    c.path == m_root.string() && !c.watchEnded);
            after = after || c.path == (m_root / "after").string();
        }
    }
    EXPECT_TRUE(overflow);
    EXPECT_TRUE(after);
}

TEST_F(DirWatchTest, StopJoinsAndAStartAfterwardsWorksAgain) {
    ASSERT_EQ(m_watch.Add(1, m_root.string(), kFiles, true), 0);
    m_watch.Stop();
    EXPECT_FALSE(m_watch.Running());
    // With no worker to answer, Add has to fail at once instead of waiting.
    EXPECT_EQ(m_watch.Add(1, m_root.string(), kFiles, true), EBADF);
    ASSERT_EQ(m_watch.Start(), 0);
    ASSERT_EQ(m_watch.Add(2, m_root.string(), kFiles, true), 0);
    m_watch.SyncForTest();
    Write(m_root / "again", "1");
    Settle();
    // Tree 1 ended with the stop. Had it survived the restart, the same file would be listed
    // twice, once for each id.
    EXPECT_EQ(m_rec.Text(m_root.string()), "1:/again 3:/again");
}

}  // namespace
}  // namespace sparvik
