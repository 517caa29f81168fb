/*
 * Checks posted and sent messages against a QObject that records what reaches its event() and on
 * which thread.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <vector>

using namespace sparvik;

namespace {
class Receiver : public QObject {
public:
    struct Got {
        unsigned message;
        uintptr_t wParam;
        intptr_t lParam;
        QThread* thread;
        int value;
    };
    std::vector<Got> got;

protected:
    bool event(QEvent* e) override {
        if (const AppMessageEvent* m = AsAppMessage(e)) {
            // -1 marks a message without a payload. Payloads sent to this class must hold an int,
            // since any_cast throws on any other type.
            int value = m->payload.has_value() ? std::any_cast<int>(m->payload) : -1;
            got.push_back({m->message, m->wParam, m->lParam, QThread::currentThread(), value});
            return true;
        }
        return QObject::event(e);
    }
};
}  // namespace

class MessagesTest : public QObject {
    Q_OBJECT
private slots:
    void postedFromWorkerArrivesOnOwnerThreadInOrder() {
        Receiver r;
        QThread* worker = QThread::create([&r] {
            PostAppMessage(&r, WM_USER + 6, 0x00120034, 7, 42);
            PostCommand(&r, 1128);
        });
        worker->start();
        // After wait() both messages are queued but not yet delivered: r lives on this thread, and
        // its events run only once QTRY_COMPARE below turns the event loop.
        worker->wait();
        delete worker;
        QTRY_COMPARE_WITH_TIMEOUT(r.got.size(), size_t{2}, 60000);
        QCOMPARE(r.got[0].message, WM_USER + 6);
        QCOMPARE(r.got[0].wParam, uintptr_t{0x00120034});
        QCOMPARE(r.got[0].lParam, intptr_t{7});
        QCOMPARE(r.got[0].value, 42);
        QCOMPARE(r.got[0].thread, QThread::currentThread());
        QCOMPARE(r.got[1].message, WM_COMMAND);
        QCOMPARE(r.got[1].wParam, uintptr_t{1128});
    }

    void sentMessageIsHandledAtOnce() {
        Receiver r;
        // sendEvent hands back what event() returned, which is true for an app message.
        QVERIFY(SendAppMessage(&r, WM_CLOSE));
        QCOMPARE(r.got.size(), size_t{1});
        QVERIFY(!SendAppMessage(nullptr, WM_CLOSE));
    }

    void messagesOfADestroyedTargetAreDropped() {
        auto* r = new Receiver;
        // No event loop runs between the post and the delete, so the message is still queued when
        // the QObject destructor discards it.
        PostCommand(r, 1);
        delete r;
        QCoreApplication::processEvents();  // must not touch the deleted object
    }
};

QTEST_GUILESS_MAIN(MessagesTest)
#include "messages_uitest.moc"
