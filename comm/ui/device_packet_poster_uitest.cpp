// Packets from the simulated controller reach a window through its event
// queue, and the reply dispatcher handles each of them once, in order.
#include <QCoreApplication>
#include <QTest>

#include "comm/comm_fixture_test.h"
#include "comm/ui/device_packet_poster.h"
#include "comm/usb_link_sim.h"

using namespace sparvik;

namespace {

class Window : public QObject {
public:
    explicit Window(ReplyDispatcher& d) : m_dispatcher(d) {}
    // Counts only packets that came through the event queue, so it tells them apart from those
    // handled by draining the ring directly.
    int messages = 0;
    bool event(QEvent* e) override {
        if (HandleDevicePacketMessage(e, m_dispatcher)) {
            ++messages;
            return true;
        }
        return QObject::event(e);
    }

private:
    ReplyDispatcher& m_dispatcher;
};

}  // namespace

class DevicePacketPosterTest : public QObject {
    Q_OBJECT
private slots:
    void programIsAnsweredThroughTheWindowsQueue() {
        testing::TestContext ctx;
        ctx.Add(0, 1);
        SimulatedController sim;
        sim.AddDevice(1);
        SendEngine engine(ctx);
        PacketInbox inbox;
        PacketReceiver receiver(sim, inbox);
        ReplyDispatcher dispatcher(engine, ctx, inbox);
        std::vector<uint8_t> keys;
        // Records the key of each reply in the order of dispatch, for comparison with the frames
        // sent.
        dispatcher.SetHandler(26, [&](ReplyDispatcher::Reply& r) { keys.push_back(r.packet.key()); });
        Window window(dispatcher);
        // Locals are destroyed in reverse order, so the poster declared after the window clears
        // the notify callback while the window still exists.
        DevicePacketPoster poster(inbox, &window);

        QVERIFY(sim.OpenDevice(0));
        sim.SetIntRoutine(0, receiver.Routine());
        engine.SetChunkWriter([&](const uint8_t* d, size_t& n) { return sim.WriteData(0, d, n); });

        QCOMPARE(engine.SendDeviceCommand(0, 0, 26, std::string(900, 'p'), 99, true), 0);
        // A long operation drains the packets itself now and then; the
        // messages that follow find them handled.
        for (int i = 0; i < 3; ++i) {
            sim.WaitIdle();
            dispatcher.DrainPacketRing();
        }
        QTRY_VERIFY_WITH_TIMEOUT(ctx.Dev(0, 0).queue.empty() && engine.g_wireQueue.empty(), 60000);
        sim.WaitIdle();
        // The wait above may succeed at its first check without running the event loop. Messages
        // still posted are delivered here, before window.messages is tested.
        QCoreApplication::processEvents();

        const std::vector<std::string> frames = sim.Frames();
        QCOMPARE(frames.size(), size_t(4));  // 906 bytes: 250 + 248 + 248 + 160
        QCOMPARE(keys.size(), frames.size());
        // Byte 1 of each frame must equal the key of the reply at the same index. With the equal
        // counts checked above, a lost, repeated or reordered reply shows up as a mismatch.
        for (size_t i = 0; i < frames.size(); ++i) QCOMPARE(keys[i], static_cast<uint8_t>(frames[i][1]));
        QVERIFY(window.messages > 0);
        QCOMPARE(inbox.Pending(), size_t(0));
        sim.CloseDevice(0);
    }
};

QTEST_GUILESS_MAIN(DevicePacketPosterTest)
#include "device_packet_poster_uitest.moc"
