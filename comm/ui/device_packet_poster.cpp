/*
 * Turns the inbox's notify callback into a message posted to a window, and unpacks that message
 * again on the window's side for the reply dispatcher.
 */
#include "comm/ui/device_packet_poster.h"

#include "platform/messages.h"

namespace sparvik {

DevicePacketPoster::DevicePacketPoster(PacketInbox& inbox, QObject* window) : m_inbox(inbox) {
    m_inbox.SetNotify([window](const DevicePacket& packet) {
        PostAppMessage(window, WM_DEVICE_PACKET, static_cast<uintptr_t>(packet.serial), 0, packet);
    });
}

DevicePacketPoster::~DevicePacketPoster() { m_inbox.SetNotify(nullptr); }

bool HandleDevicePacketMessage(const QEvent* event, ReplyDispatcher& dispatcher) {
    const AppMessageEvent* message = AsAppMessage(event);
    if (!message || message->message != WM_DEVICE_PACKET) return false;
    const auto* packet = std::any_cast<DevicePacket>(&message->payload);
    // A payload without a DevicePacket still yields the serial, since the poster puts the same
    // number in wParam.
    dispatcher.OnDevicePacketPosted(packet ? packet->serial : message->wParam);
    return true;
}

}  // namespace sparvik
