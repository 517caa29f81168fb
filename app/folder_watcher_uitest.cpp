/*
 * Runs the folder change watcher against a real temporary directory, and runs the relay's filter
 * alone on notices built by hand. A RecordingHandler turns each call it gets into an entry of a
 * shared Log, which the tests compare as short text. Changes travel from the kernel through the
 * worker to a posted notice, so a test must call Settle, or run the event loop, before it reads
 * the log. Tests that want notices to stay queued sleep without running the loop. The test object
 * keeps one directory throughout and empties it before every test.
 */
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "app/folder_watcher.h"
#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/paths.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

struct Seen {
    int kind;
    std::string path;
    std::string newPath;
    int error;
    bool onMainThread;
};

// What reached a handler; kept apart from the handler so a test can look
// after the handler is gone.
struct Log {
    // Appended to without a lock, on whatever thread delivers the notice.
    std::vector<Seen> items;
    // Writes entries as "kind:path" with a blank between them, "->new" after a rename and "#error"
    // after a read error. Begin and end notices are left out, so tests that care about them look
    // at items directly.
    std::string Text(const std::string& root) const {
        std::string s;
        for (const Seen& i : items) {
            if (i.kind == kNoticeWatchBegun || i.kind == kNoticeWatchEnded) continue;
            if (!s.empty()) s += ' ';
            s += std::to_string(i.kind) + ':' + Rel(i.path, root);
            if (i.kind == kNoticeRenamed) s += "->" + Rel(i.newPath, root);
            if (i.kind == kNoticeReadError) s += '#' + std::to_string(i.error);
        }
        return s;
    }
    // Cuts the root off the front. With root "/w", "/w/a" becomes "/a"; with root "/w/" it becomes
    // "a"; the root itself becomes empty. A path outside the root keeps its full text behind a
    // "!", so it shows up in a failed comparison.
    static std::string Rel(const std::string& p, const std::string& root) {
        return p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : "!" + p;
    }
};

class RecordingHandler : public CFolderChangeHandler {
public:
    explicit RecordingHandler(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void OnAdded(const std::string& p) override { Add(kNoticeAdded, p); }
    void OnRemoved(const std::string& p) override { Add(kNoticeRemoved, p); }
    void OnChanged(const std::string& p) override { Add(kNoticeChanged, p); }
    void OnRenamed(const std::string& o, const std::string& n) override { Add(kNoticeRenamed, o, n); }
    void OnReadError(int e, const std::string& d) override { Add(kNoticeReadError, d, {}, e); }
    void OnWatchBegin(int e, const std::string& d) override { Add(kNoticeWatchBegun, d, {}, e); }
    void OnWatchEnd(const std::string& d) override { Add(kNoticeWatchEnded, d); }

private:
    // The thread is compared at the moment of the call, because a test that reads the entry later
    // could no longer tell where it was delivered.
    void Add(int kind, const std::string& p, const std::string& n = {}, int e = 0) {
        m_log->items.push_back(
            Seen{kind, p, n, e, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    // Shared with the test, so the entries outlive the handler.
    std::shared_ptr<Log> m_log;
};

// The stream closes on return, so creation, writing and closing are all behind the caller by then.
// Empty text still creates the file.
void Write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Lets the worker read the kernel's queue and the posted notices arrive.
void Settle(CFolderChangeWatcher& w) {
    // qWait runs the event loop, so notices that have been posted are delivered during the waits;
    // a plain sleep would leave them queued.
    QTest::qWait(60);
    // Engine() is null while no worker runs, so it is asked for again after each wait instead of
    // being kept.
    if (w.Engine()) w.Engine()->SyncForTest();
    QTest::qWait(40);
    if (w.Engine()) w.Engine()->SyncForTest();
    QCoreApplication::processEvents();
    QTest::qWait(10);
}

// The relay stays empty and the generation 0: these notices go straight to AcceptNotice and are
// never posted or delivered.
FolderChangeNotice Notice(int kind, const std::string& path, const std::string& newPath = {}) {
    FolderChangeNotice n;
    n.kind = kind;
    n.path = path;
    n.newPath = newPath;
    // "/w/" is 3 characters long, so "/w/sub/a.3B" leaves "sub/a.3B" for the patterns.
    n.prefixLen = 3;  // what a relay for "/w" with flag 0x04 gives its notices
    return n;
}

}  // namespace

class FolderWatcherTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

    // Notices carry code page 936 names, so expected paths are built from this one, while the
    // tests' own file operations use the directory's path unconverted.
    std::string Root() const { return ToCp936(m_tmp.path()); }

private slots:
    // Qt Test calls this before each test function and each data row. It empties the directory but
    // keeps it, as its path must stay valid for all tests.
    void init() {
        for (const auto& e : fs::directory_iterator(m_tmp.path().toStdString())) fs::remove_all(e.path());
    }

    void createAndWriteArriveOnTheUiThreadWithFullPaths() {
        fs::create_directories(m_tmp.path().toStdString() + "/sub");
        auto log = std::make_shared<Log>();
        auto handler = std::make_shared<RecordingHandler>(log);
        CFolderChangeWatcher watcher(true, 8);
        const std::string root = Root() + "/";  // trailing separator: never doubled
        QCOMPARE(watcher.WatchDirectory(root, kNotifyFileName | kNotifyLastWrite, handler, true, "*.3b;*.3B", nullptr),
                 0u);
        QCOMPARE(handler->Watcher(), &watcher);
        // "sub" already has its watch: the write below must not race its walk.
        QCOMPARE(watcher.Engine()->WatchCount(), size_t(2));
        Write(m_tmp.path().toStdString() + "/sub/x.3B", "B1000B0B1000GXL1");
        Write(m_tmp.path().toStdString() + "/sub/x.txt", "ignored by the patterns");
        Settle(watcher);
        // A new file with content gives an added notice (1), then a changed one (3); x.txt gives
        // none. The check polls for up to 60 seconds, so a slow machine does not fail it.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(log->Text(root)), QStringLiteral("1:sub/x.3B 3:sub/x.3B"), 60000);
        for (const Seen& s : log->items) QVERIFY(s.onMainThread);
        QCOMPARE(log->items.front().kind, kNoticeWatchBegun);
        // Compared with a path built from the root without its trailing separator, so a doubled
        // '/' would fail here.
        QCOMPARE(log->items.back().path, Root() + "/sub/x.3B");
        QVERIFY(watcher.UnwatchAll());
        // The end notice is posted like the others and reaches the log only once the event loop
        // runs.
        QCoreApplication::processEvents();
        QCOMPARE(log->items.back().kind, kNoticeWatchEnded);
        QCOMPARE(handler->Watcher(), nullptr);
        QCOMPARE(handler->WatchCount(), 0);
    }

    // Patterns are case-sensitive, which is why "*.3b;*.3B" names both spellings and "*.3B" alone
    // refuses "a.3b".
    void patternsWithNameFlag_data() {
        QTest::addColumn<QString>("include");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passes");
        const QString both = QStringLiteral("*.3b;*.3B");
        QTest::newRow("lower suffix") << both << "a.3b" << true;
        QTest::newRow("upper name") << both << "A.3B" << true;
        QTest::newRow("mixed, second pattern") << both << "a.3B" << true;
        QTest::newRow("longer suffix") << both << "a.3bx" << false;
        QTest::newRow("backup") << both << "b.3b.bak" << false;
        QTest::newRow("upper only") << QStringLiteral("*.3B") << "a.3b" << false;
        // A null QString, which the test passes on as a null pointer: without include patterns
        // every name passes.
        QTest::newRow("no include text") << QString() << "whatever.txt" << true;
        // The file name is "file"; the "x.3B" before it is a folder and must not count.
        QTest::newRow("folder part not matched") << QStringLiteral("*.3B") << "x.3B/file" << false;
    }
    void patternsWithNameFlag() {
        QFETCH(QString, include);
        QFETCH(QString, name);
        QFETCH(bool, passes);
        // The relay holds its handler weakly, so the test has to keep this reference for as long
        // as it uses the relay.
        auto handler = std::make_shared<CFolderChangeHandler>();
        const QByteArray inc = include.toLatin1();
        CFolderChangeRelay relay(handler, 8, true, "/w", include.isNull() ? nullptr : inc.constData(), nullptr, 1);
        QCOMPARE(relay.AcceptNotice(Notice(kNoticeChanged, "/w/d/" + name.toStdString())), passes);
        // A rename passes when either name does.
        QCOMPARE(relay.AcceptNotice(Notice(kNoticeRenamed, "/w/d/" + name.toStdString(), "/w/d/t.tmp")), passes);
        QCOMPARE(relay.AcceptNotice(Notice(kNoticeRenamed, "/w/d/t.tmp", "/w/d/" + name.toStdString())), passes);
        // Errors and watch notices are never filtered.
        QVERIFY(relay.AcceptNotice(Notice(kNoticeReadError, "/w")));
    }

    void flagsDecideWhoIsAsked() {
        // Gives a fixed answer and counts the questions, which shows whether the handler was
        // consulted as well as what came out.
        struct Asking : CFolderChangeHandler {
            bool answer = false;
            int asked = 0;
            bool AcceptChange(int, const std::string&, const std::string&) override {
                ++asked;
                return answer;
            }
        };
        struct Row {
            uint32_t flags;
            const char* path;
            bool answer;
            bool accepted;
            int asked;
        };
        // Read together, the rows show the flags: 0x08 matches the file name, 0x04 the path below
        // the folder, 0x01 uses no patterns, 0x10 asks the handler before the patterns and 0x20
        // does not ask it at all.
        const Row rows[] = {
            {0x08, "/w/a.3B", false, false, 1},         // patterns pass, the handler refuses
            {0x08, "/w/a.txt", true, false, 0},         // patterns refuse first
            {0x18, "/w/a.txt", true, false, 1},         // asked before the patterns
            {0x28, "/w/a.3B", false, true, 0},          // never asked
            {0x21, "/w/a.txt", false, true, 0},         // no test at all
            {0x01, "/w/a.txt", true, true, 1},          // no patterns, only the handler
            {0x04, "/w/sub/a.3B", true, false, 0},      // "sub/a.3B" against "*.3B" and "a*"
            {0x04, "/w/a.3B", true, true, 1},
        };
        for (const Row& r : rows) {
            auto handler = std::make_shared<Asking>();
            handler->answer = r.answer;
            // The exclude pattern "sub*" concerns the 0x04 row with "sub/a.3B"; no other row has a
            // path below the folder that starts with "sub".
            CFolderChangeRelay relay(handler, r.flags, true, "/w", "*.3B", "sub*", 1);
            QCOMPARE(relay.AcceptNotice(Notice(kNoticeAdded, r.path)), r.accepted);
            QCOMPARE(handler->asked, r.asked);
        }
    }

    void renameIntoPlaceIsOneNoticeWithBothPaths() {
        auto log = std::make_shared<Log>();
        auto handler = std::make_shared<RecordingHandler>(log);
        CFolderChangeWatcher watcher(true, 8);
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, true, "*.3B", nullptr), 0u);
        const fs::path dir = m_tmp.path().toStdString();
        QVERIFY(WriteFileAtomic(dir / "prog.3B", "B1B1B1GXL1", 10));
        Write(dir / "old.3B", "1");
        Settle(watcher);
        // Drops the notices from setting up the files, so that the log holds the rename alone.
        log->items.clear();
        fs::rename(dir / "old.3B", dir / "new.txt");  // only the old name passes
        Settle(watcher);
        // The root has no trailing separator here, so the shortened paths keep their leading '/'.
        QCOMPARE(log->Text(Root()), std::string("4:/old.3B->/new.txt"));
        log->items.clear();
        fs::rename(dir / "new.txt", dir / "old.3B");
        Settle(watcher);
        QCOMPARE(log->Text(Root()), std::string("4:/new.txt->/old.3B"));
    }

    void watchDirectoryErrorsAndWorkerLifetime() {
        auto handler = std::make_shared<CFolderChangeHandler>();
        // Flags 0 are turned into 8 by the constructor.
        CFolderChangeWatcher watcher(true, 0);
        QVERIFY(!watcher.UnwatchAll());  // no worker yet
        QCOMPARE(watcher.WatchDirectory("", 0x11, handler, true, nullptr, nullptr), kWatchInvalidParameter);
        QCOMPARE(watcher.WatchDirectory(Root(), 0, handler, true, nullptr, nullptr), kWatchInvalidParameter);
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, nullptr, true, nullptr, nullptr), kWatchInvalidParameter);
        Write(m_tmp.path().toStdString() + "/file", "x");
        // A path that exists but is a plain file is refused with the same code as a missing one.
        QCOMPARE(watcher.WatchDirectory(Root() + "/file", 0x11, handler, true, nullptr, nullptr), kWatchBadPathName);
        QCOMPARE(watcher.WatchDirectory(Root() + "/missing", 0x11, handler, true, nullptr, nullptr),
                 kWatchBadPathName);
        // None of the refused calls may leave a worker behind.
        QVERIFY(!watcher.WorkerRunning());

        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, true, nullptr, nullptr), 0u);
        // Repeating a watch for the same folder and handler succeeds without adding a second one,
        // and the handler's count stays at 1 too.
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, true, nullptr, nullptr), 0u);
        QCOMPARE(watcher.WatchCount(), size_t(1));
        QCOMPARE(handler->WatchCount(), 1);
        QVERIFY(watcher.IsWatching(Root()));
        QVERIFY(!watcher.IsWatching(Root() + "/"));  // names compare exactly
        QVERIFY(watcher.UnwatchAll());
        QVERIFY(!watcher.WorkerRunning());
        // A watcher whose worker has ended can be used again; the next watch starts a new worker.
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, true, nullptr, nullptr), 0u);
        QVERIFY(watcher.WorkerRunning());
        QVERIFY(watcher.UnwatchDirectory(Root()));
        QVERIFY(!watcher.UnwatchDirectory(Root()));
    }

    void aHandlerMovesToAnotherWatcher() {
        auto handler = std::make_shared<CFolderChangeHandler>();
        CFolderChangeWatcher a(true, 8), b(true, 8);
        QCOMPARE(a.WatchDirectory(Root(), 0x11, handler, false, nullptr, nullptr), 0u);
        // A handler belongs to one watcher at a time: registering with b takes it away from a,
        // along with its watch there.
        QCOMPARE(b.WatchDirectory(Root(), 0x11, handler, false, nullptr, nullptr), 0u);
        QCOMPARE(a.WatchCount(), size_t(0));
        QCOMPARE(handler->Watcher(), &b);
        QCOMPARE(handler->WatchCount(), 1);
    }

    void aDestroyedHandlerStopsItsWatchesAndItsQueuedNoticesAreFreed() {
        auto log = std::make_shared<Log>();
        auto handler = std::make_shared<RecordingHandler>(log);
        std::weak_ptr<CFolderChangeHandler> weak = handler;
        CFolderChangeWatcher watcher(true, 8);
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, true, nullptr, nullptr), 0u);
        // Lets the begin notice arrive now, so that clearing the log removes it and the later
        // check for an empty log holds.
        QCoreApplication::processEvents();
        log->items.clear();
        for (int i = 0; i < 20; ++i) Write(m_tmp.path().toStdString() + "/f" + std::to_string(i), "x");
        // A sleep, not qWait: the event loop must not run, or the notices would be delivered
        // before the handler goes.
        QTest::qSleep(60);
        watcher.Engine()->SyncForTest();  // the notices are posted, none delivered yet
        // This is the last strong reference; the queued notices reach the handler only through a
        // relay's weak one.
        handler.reset();
        QVERIFY(weak.expired());
        QCOMPARE(watcher.WatchCount(), size_t(0));
        QCoreApplication::processEvents();
        QTest::qWait(20);
        // Not even an end notice arrives, as there is no handler left to take it.
        QVERIFY(log->items.empty());
        // The watcher goes on serving others.
        auto other = std::make_shared<RecordingHandler>(log);
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, other, true, nullptr, nullptr), 0u);
        Write(m_tmp.path().toStdString() + "/later", "x");
        Settle(watcher);
        // The twenty files already in the folder are not reported; only changes made after the
        // watch began are.
        QCOMPARE(log->Text(Root()), std::string("1:/later 3:/later"));
    }

    void aStoppedWatchDeliversNothingQueued() {
        auto log = std::make_shared<Log>();
        auto handler = std::make_shared<RecordingHandler>(log);
        CFolderChangeWatcher watcher(true, 8);
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, true, nullptr, nullptr), 0u);
        QCoreApplication::processEvents();
        log->items.clear();
        Write(m_tmp.path().toStdString() + "/queued", "x");
        QTest::qSleep(60);
        watcher.Engine()->SyncForTest();
        QVERIFY(watcher.UnwatchDirectory(Root()));
        QCoreApplication::processEvents();
        QCOMPARE(log->Text(Root()), std::string());
        // The queued file notices are dropped, but the handler still lives and gets the end
        // notice.
        QCOMPARE(log->items.size(), size_t(1));
        QCOMPARE(log->items[0].kind, kNoticeWatchEnded);
    }

    void aFullKernelQueueAsksForAListing() {
        // Stays in force when the limit cannot be read.
        long limit = 16384;
        if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
            if (std::fscanf(f, "%ld", &limit) != 1) limit = 16384;
            std::fclose(f);
        }
        if (limit > 70000) QSKIP("kernel queue too large for a quick test");
        auto log = std::make_shared<Log>();
        auto handler = std::make_shared<RecordingHandler>(log);
        CFolderChangeWatcher watcher(true, 8);
        // No file made here matches "*.none", so the read error, which patterns do not filter, is
        // all that shows in the log.
        QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, false, "*.none", nullptr), 0u);
        watcher.Engine()->HoldForTest(true);
        // With a limit of 16384 this makes 8392 files; at two events a file that is 16784, more
        // than the queue holds.
        for (long i = 0; i < limit / 2 + 200; ++i) Write(m_tmp.path().toStdString() + "/f" + std::to_string(i), "");
        watcher.Engine()->HoldForTest(false);
        Settle(watcher);
        // Nothing stands before the '#' because the path is the watched folder itself. The watch
        // outlives this error, unlike the one for a deleted root.
        QCOMPARE(log->Text(Root()), std::string("5:#1022"));
        QCOMPARE(log->items.back().path, Root());
        QCOMPARE(watcher.WatchCount(), size_t(1));
    }

    void aDeletedRootEndsItsWatch() {
        const std::string sub = Root() + "/gone";
        fs::create_directory(m_tmp.path().toStdString() + "/gone");
        auto log = std::make_shared<Log>();
        auto handler = std::make_shared<RecordingHandler>(log);
        CFolderChangeWatcher watcher(true, 8);
        QCOMPARE(watcher.WatchDirectory(sub, 0x11, handler, true, nullptr, nullptr), 0u);
        fs::remove(m_tmp.path().toStdString() + "/gone");
        Settle(watcher);
        // The read error arrives with code 2 and the watch is taken off both the watcher and the
        // handler without a call to UnwatchDirectory.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(log->Text(sub)), QStringLiteral("5:#2"), 60000);
        QCOMPARE(watcher.WatchCount(), size_t(0));
        QCOMPARE(handler->WatchCount(), 0);
    }

    void theThreadPosterDeliversOnItsOwnThread() {
        auto log = std::make_shared<Log>();
        auto handler = std::make_shared<RecordingHandler>(log);
        {
            // The inner block destroys the watcher before the log is read, since the delivery
            // thread appends to the same list.
            CFolderChangeWatcher watcher(false, 8);
            QCOMPARE(watcher.WatchDirectory(Root(), 0x11, handler, false, nullptr, nullptr), 0u);
            Write(m_tmp.path().toStdString() + "/t", "x");
            QTest::qWait(100);
            watcher.Engine()->SyncForTest();
            QTest::qWait(100);
        }
        QTest::qWait(50);
        // Without this check an empty log would pass the thread test in the loop below.
        QVERIFY(!log->items.empty());
        bool sawFile = false;
        for (const Seen& s : log->items) {
            // Holds for begin and end notices too, not just for the file's.
            QVERIFY(!s.onMainThread);
            sawFile = sawFile || s.path == Root() + "/t";
        }
        QVERIFY(sawFile);
    }
};

// Supplies the application object whose thread the handlers compare with, then runs the slots. The
// .moc file has to be included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(FolderWatcherTest)
#include "folder_watcher_uitest.moc"
