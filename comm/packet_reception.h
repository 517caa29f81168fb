// Replies from the USB wireless network controller. Its 8-byte packets
// arrive on the link's own thread, which also reads the body that the
// opcode carries; each packet travels by value, in arrival order, to the
// user-interface thread (WM_DEVICE_PACKET), where the reply dispatcher
// handles it exactly once: from its own message or from a drain run by a
// long operation on that thread, whichever comes first.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "comm/comm_context.h"
#include "comm/send_engine.h"
#include "comm/usb_link.h"

namespace sparvik {

class DialogReplyPort;

inline constexpr unsigned WM_DEVICE_PACKET = 0x0400 + 13;  // WM_USER + 13
inline constexpr uint8_t kOpChunkAck = 202;

// One controller packet (byte 0 opcode, 1 key = the answered frame's
// sequence number, 2.. opcode values) and the body read after it.
struct DevicePacket {
    uint64_t serial = 0;  // arrival order, from 1
    std::array<uint8_t, 8> bytes{};
    std::vector<uint8_t> body;
    bool bodyOk = true;  // false when the body read failed or came short

    uint8_t opcode() const { return bytes[0]; }
    uint8_t key() const { return bytes[1]; }
};

// How the body of an opcode is read: not at all, the number of bytes that
// packet byte 2 announces, or one read of a fixed size after a wait.
struct BodyPolicy {
    enum Kind { kNone, kAnnounced, kFixed } kind = kAnnounced;
    uint32_t waitMs = 0;
    size_t length = 0;
};
BodyPolicy BodyPolicyFor(uint8_t opcode);

// Reads n body bytes: first waits n / 10 ms when n is above 10, then reads
// up to 50 times, 1 ms apart, until n bytes arrived. False on a failed read
// or when 50 reads did not bring them.
bool ReadResponseBody(IUsbLink& link, int index, size_t n, std::vector<uint8_t>& body,
                      const std::function<void(uint32_t ms)>& sleep);

// The hand-over between the link's thread and the user-interface thread.
class PacketInbox {
public:
    // Called on the link's thread after each push; the application posts
    // WM_DEVICE_PACKET with the packet to the main window.
    using Notify = std::function<void(const DevicePacket&)>;

    void SetNotify(Notify notify);
    // Link thread: stores the packet, gives it the next serial and notifies.
    uint64_t Push(DevicePacket packet);
    // User-interface thread: the oldest unhandled packet, when its serial is
    // not above limit.
    bool TakeNext(uint64_t limit, DevicePacket& out);
    size_t Pending() const;
    // Forgets every packet not handled yet; serials go on growing, so a
    // notice posted for a forgotten packet finds none of the later ones.
    void Clear();
    uint64_t Dropped() const { return m_dropped.load(); }

    static constexpr size_t kCapacity = 65536;

private:
    mutable std::mutex m_mutex;
    std::deque<DevicePacket> m_packets;
    uint64_t m_nextSerial = 1;
    Notify m_notify;
    std::atomic<uint64_t> m_dropped{0};
};

// The interrupt routine: registered with the link for the controller in
// use; reads the body of each packet on the link's thread and hands both on.
class PacketReceiver {
public:
    PacketReceiver(IUsbLink& link, PacketInbox& inbox);
    void SetIndex(int index) { m_index.store(index); }
    void SetSleep(std::function<void(uint32_t)> sleep) { m_sleep = std::move(sleep); }
    void OnInterrupt(const uint8_t* packet);
    // Drops the packets that arrived but were not handled (the link was reset).
    void DiscardPending() { m_inbox.Clear(); }
    IUsbLink::InterruptRoutine Routine() {
        return [this](const uint8_t* p) { OnInterrupt(p); };
    }

private:
    IUsbLink& m_link;
    PacketInbox& m_inbox;
    std::atomic<int> m_index{0};
    std::function<void(uint32_t)> m_sleep;
};

// The reply dispatcher's frame: finds the frame that a packet answers, runs
// the handler of its opcode and retires the frame. Handlers of the opcodes
// are registered by the parts of the program that own their effects.
class ReplyDispatcher {
public:
    struct Reply {
        const DevicePacket& packet;
        int t;                   // position of the answered frame in g_wireQueue
        ICommDevice& device;     // the answered frame's device (the virtual one for the controller)
        bool retire = true;      // cleared by a handler that keeps the frame in flight
    };
    using Handler = std::function<void(Reply&)>;

    ReplyDispatcher(SendEngine& engine, ICommContext& context, PacketInbox& inbox);

    void SetHandler(uint8_t opcode, Handler handler) { m_handlers[opcode] = std::move(handler); }
    // Told of the share of a device item written, on each chunk acknowledgement.
    void SetProgressSink(std::function<void(int layout, int device, int percent)> sink) {
        m_progress = std::move(sink);
    }

    // The open dialogs' road for the replies they asked for; null while the
    // windows have none (such replies then change only the device records).
    void SetDialogPort(DialogReplyPort* port) { m_dialogPort = port; }
    DialogReplyPort* DialogPort() const { return m_dialogPort; }

    // WM_DEVICE_PACKET: handles the posted packet and any earlier one still
    // waiting, unless a drain handled it already.
    void OnDevicePacketPosted(uint64_t serial);
    // Handles every packet that has arrived, in order.
    void DrainPacketRing();
    // The dispatcher frame for one packet.
    void OnDevicePacket(const DevicePacket& packet);

private:
    void OnChunkAck();

    SendEngine& m_engine;
    ICommContext& m_ctx;
    PacketInbox& m_inbox;
    std::unordered_map<uint8_t, Handler> m_handlers;
    std::function<void(int, int, int)> m_progress;
    DialogReplyPort* m_dialogPort = nullptr;
};

}  // namespace sparvik
