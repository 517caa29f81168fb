#include "comm/packet_reception.h"

#include <chrono>
#include <limits>
#include <thread>

namespace sparvik {
namespace {

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

BodyPolicy BodyPolicyFor(uint8_t opcode) {
    switch (opcode) {
        // These carry values in the packet itself, or nothing. The answers
        // to machine commands (back-off and its continuation, machine
        // options, HF parameters) are not among them: their handlers look
        // at no body, but a controller that announces one must have it read,
        // or every later reply reads the bytes of the one before.
        case 103:
        case 104:
        case 105:
        case 106:
        case 130:
        case 201:
        case kOpChunkAck: return {BodyPolicy::kNone, 0, 0};
        // Device identification: one read of up to 20 bytes.
        case 101: return {BodyPolicy::kFixed, 20, 20};
        // A piece of a program that a device sends: one read, 30 bytes expected.
        case 134: return {BodyPolicy::kFixed, 5, 62};
        default: return {BodyPolicy::kAnnounced, 0, 0};
    }
}

bool ReadResponseBody(IUsbLink& link, int index, size_t n, std::vector<uint8_t>& body,
                      const std::function<void(uint32_t)>& sleep) {
    body.assign(n, 0);
    if (n > 10) sleep(static_cast<uint32_t>(n / 10));
    size_t got = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        size_t length = n - got;
        if (!link.ReadData(index, body.data() + got, length)) {
            body.resize(got);
            return false;
        }
        got += std::min(length, n - got);
        if (got >= n) return true;
        sleep(1);
    }
    body.resize(got);
    return false;
}

void PacketInbox::SetNotify(Notify notify) {
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}

uint64_t PacketInbox::Push(DevicePacket packet) {
    Notify notify;
    {
        std::lock_guard lock(m_mutex);
        // Nothing is overwritten: a burst that the user-interface thread has
        // not caught up with waits here. Only a runaway flood is cut off.
        if (m_packets.size() >= kCapacity) {
            ++m_dropped;
            return 0;
        }
        packet.serial = m_nextSerial++;
        m_packets.push_back(packet);
        notify = m_notify;
    }
    if (notify) notify(packet);
    return packet.serial;
}

bool PacketInbox::TakeNext(uint64_t limit, DevicePacket& out) {
    std::lock_guard lock(m_mutex);
    if (m_packets.empty() || m_packets.front().serial > limit) return false;
    out = std::move(m_packets.front());
    m_packets.pop_front();
    return true;
}

size_t PacketInbox::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_packets.size();
}

void PacketInbox::Clear() {
    std::lock_guard lock(m_mutex);
    m_packets.clear();
}

PacketReceiver::PacketReceiver(IUsbLink& link, PacketInbox& inbox) : m_link(link), m_inbox(inbox), m_sleep(SleepMs) {}

void PacketReceiver::OnInterrupt(const uint8_t* bytes) {
    DevicePacket packet;
    std::copy(bytes, bytes + 8, packet.bytes.begin());
    const BodyPolicy policy = BodyPolicyFor(packet.opcode());
    const int index = m_index.load();
    if (policy.kind == BodyPolicy::kAnnounced) {
        // All announced bytes are read, so the bulk channel stays in step
        // with the packets even when a handler looks at fewer.
        packet.bodyOk = ReadResponseBody(m_link, index, packet.bytes[2], packet.body, m_sleep);
    } else if (policy.kind == BodyPolicy::kFixed) {
        m_sleep(policy.waitMs);
        packet.body.assign(policy.length, 0);
        size_t length = policy.length;
        packet.bodyOk = m_link.ReadData(index, packet.body.data(), length);
        packet.body.resize(packet.bodyOk ? std::min(length, policy.length) : 0);
    }
    m_inbox.Push(std::move(packet));
}

ReplyDispatcher::ReplyDispatcher(SendEngine& engine, ICommContext& context, PacketInbox& inbox)
    : m_engine(engine), m_ctx(context), m_inbox(inbox) {}

void ReplyDispatcher::OnDevicePacketPosted(uint64_t serial) {
    // One packet at a time, so that a drain run from inside a handler goes
    // on with the next packet and the order holds.
    DevicePacket packet;
    while (m_inbox.TakeNext(serial, packet)) OnDevicePacket(packet);
}

void ReplyDispatcher::DrainPacketRing() { OnDevicePacketPosted(std::numeric_limits<uint64_t>::max()); }

void ReplyDispatcher::OnChunkAck() {
    std::vector<CMessageItem>& wire = m_engine.g_wireQueue;
    if (wire.empty()) {
        m_engine.ServiceSendQueue(-1, true, true);
        return;
    }
    CMessageItem& head = wire.front();
    head.m_bChunkAck = 1;
    m_engine.ArmWatchdog();
    ICommDevice& device = m_ctx.GetDevice(head.m_nLayout, head.m_nDevice);
    const std::vector<CMessageItem>& queue = device.Queue();
    if (!queue.empty() && !queue.front().m_strPacket.empty() && m_progress) {
        const CMessageItem& item = queue.front();
        const long long done = static_cast<long long>(item.m_nSent) + head.m_nSent -
                               static_cast<long long>(head.m_strPacket.size());
        m_progress(head.m_nLayout, head.m_nDevice,
                   static_cast<int>(done * 100 / static_cast<long long>(item.m_strPacket.size())));
    }
    if (m_engine.g_closing.load()) return;
    m_engine.WriteNextChunk();
}

void ReplyDispatcher::OnDevicePacket(const DevicePacket& packet) {
    if (packet.opcode() == kOpChunkAck) {
        // The chunk acknowledgement concerns the head frame, whatever its key.
        auto it = m_handlers.find(kOpChunkAck);
        if (it != m_handlers.end()) {
            ICommDevice& device = m_engine.g_wireQueue.empty()
                                      ? m_ctx.GetDevice(-1, -1)
                                      : m_ctx.GetDevice(m_engine.g_wireQueue.front().m_nLayout,
                                                        m_engine.g_wireQueue.front().m_nDevice);
            Reply reply{packet, 0, device, false};
            it->second(reply);
        } else {
            OnChunkAck();
        }
        return;
    }

    std::vector<CMessageItem>& wire = m_engine.g_wireQueue;
    int t = m_engine.FindWireItemBySeq(packet.key());
    if (t == 0) {
        CMessageItem& head = wire.front();
        if (head.m_nSent >= static_cast<int32_t>(head.m_strPacket.size())) head.m_bNextFrame = 1;
    } else {
        // Answers come in order: an answer that is not for the head means
        // the head's own answer was lost. The head goes (its device item is
        // sent again) unless it is the controller's own frame.
        if (wire.empty() || wire.front().m_nDevice == -1) return;
        wire.erase(wire.begin());
        m_engine.ServiceSendQueue(-1, true, true);
        t = m_engine.FindWireItemBySeq(packet.key());
    }
    if (t < 0) return;

    const CMessageItem& frame = wire[static_cast<size_t>(t)];
    Reply reply{packet, t, m_ctx.GetDevice(frame.m_nLayout, frame.m_nDevice)};
    auto it = m_handlers.find(packet.opcode());
    if (it != m_handlers.end()) it->second(reply);
    if (reply.retire) {
        // Retire the frame by its key: a handler that sent something may
        // have moved it, or the engine may have dropped it already.
        m_engine.ServiceSendQueue(m_engine.FindWireItemBySeq(packet.key()), true, true);
    }
}

}  // namespace sparvik
