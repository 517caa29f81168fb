/*
 * Checks the rule of one running copy with real local sockets and lock files in a temporary
 * runtime folder. Several SingleInstance objects in this one process play the separate copies, on
 * two threads where starts have to collide. Each object works out its server name when it is
 * constructed, so XDG_RUNTIME_DIR must be set before that.
 */
#include "platform/single_instance.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sparvik;

class SingleInstanceTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;

private slots:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void secondStartWakesTheFirstAndEnds() {
        SingleInstance first(QStringLiteral("inst-a"));
        QCOMPARE(first.Acquire(), SingleInstance::Result::Owner);
        QVERIFY(SingleInstance::IsRunning(QStringLiteral("inst-a")));
        // The spy has to be connected before the second start, or the signal could be missed.
        QSignalSpy woken(&first, &SingleInstance::activateRequested);
        SingleInstance second(QStringLiteral("inst-a"));
        // This works although the first copy's event loop is not running: the system completes the
        // connection and holds the message until the server gets to it.
        QCOMPARE(second.Acquire(), SingleInstance::Result::OtherRunning);
        QVERIFY(!second.Owns());
        // Waiting here runs the event loop, which lets the first copy accept the connection, read
        // the message and emit the signal.
        QTRY_COMPARE_WITH_TIMEOUT(woken.count(), 1, 60000);
        // The first keeps the name.
        QVERIFY(first.Owns());
        first.Release();
        QVERIFY(!SingleInstance::IsRunning(QStringLiteral("inst-a")));
    }

    void nameLeftByACrashIsTakenOver() {
        SingleInstance probe(QStringLiteral("inst-b"));
        // Constructing the object only works out the name; nothing is claimed until Acquire.
        const QByteArray path = probe.ServerName().toUtf8();
        // A socket file that nobody listens on, as a killed copy leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and the last byte is left out of the copy, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(!SingleInstance::IsRunning(QStringLiteral("inst-b")));
        const SingleInstance::Result r = probe.Acquire();
        // Either result is right: Owner if listening succeeds despite the leftover file,
        // OwnerAfterStale if the file had to be removed first.
        QVERIFY(r == SingleInstance::Result::Owner || r == SingleInstance::Result::OwnerAfterStale);
        QVERIFY(SingleInstance::IsRunning(QStringLiteral("inst-b")));
    }

    void startsAtTheSameMomentLeaveOneOwner() {
        for (int round = 0; round < 20; ++round) {
            const QString name = QStringLiteral("inst-c%1").arg(round);
            // Counts two meeting points: at 2 both objects exist and the claims start together, at
            // 4 both claims have their result.
            std::atomic<int> ready{0};
            SingleInstance::Result results[2]{};
            QThread* threads[2];
            for (int i = 0; i < 2; ++i) {
                threads[i] = QThread::create([&, i] {
                    SingleInstance instance(name);
                    ++ready;
                    while (ready.load() < 2) {
                    }
                    results[i] = instance.Acquire();
                    // Both hold on until both have tried.
                    ++ready;
                    // Without this wait the owner's destructor could give the name up before the
                    // other thread tried, and both would report ownership.
                    while (ready.load() < 4) {
                    }
                });
                threads[i]->start();
            }
            for (QThread* t : threads) {
                // Longer than the 10 seconds Acquire may wait for the claim lock plus its
                // one-second socket waits.
                QVERIFY(t->wait(20000));
                delete t;
            }
            int owners = 0, handedOver = 0;
            for (SingleInstance::Result r : results) {
                if (r == SingleInstance::Result::Owner || r == SingleInstance::Result::OwnerAfterStale) ++owners;
                if (r == SingleInstance::Result::OtherRunning) ++handedOver;
            }
            QCOMPARE(owners, 1);
            QCOMPARE(handedOver, 1);
        }
    }

    void refusedPrivateFolderClaimsNothing() {
        // Another user's folder (or one others may enter) in the place of
        // the private folder: no name is claimed anywhere, none is found.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray folder = (runtime.path() + QStringLiteral("/sparvik")).toUtf8();
        // The same folder name the private folder would have, but with a mode that gets it
        // refused.
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        ::chmod(folder.constData(), 0755);
        const QByteArray keep = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance instance(QStringLiteral("inst-d"));
        QVERIFY(instance.ServerName().isEmpty());
        QCOMPARE(instance.Acquire(), SingleInstance::Result::Failed);
        QVERIFY(!instance.Owns());
        QVERIFY(!SingleInstance::IsRunning(QStringLiteral("inst-d")));
        // Hidden and system entries are listed too, so a leftover socket would also be seen.
        QVERIFY(QDir(QString::fromUtf8(folder)).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
        qputenv("XDG_RUNTIME_DIR", keep);
    }
};

// The sockets need an application object for their events but no display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_uitest.moc"
