// Carries controller packets from the link's thread to the main window:
// each packet is posted by value as WM_DEVICE_PACKET (wParam = its serial),
// and the window's event() hands the message to the reply dispatcher.
#pragma once

#include <QEvent>
#include <QObject>

#include "comm/packet_reception.h"

namespace sparvik {

class DevicePacketPoster {
public:
    // Posts to window for as long as this object lives; it must go before
    // the window does.
    DevicePacketPoster(PacketInbox& inbox, QObject* window);
    ~DevicePacketPoster();
    DevicePacketPoster(const DevicePacketPoster&) = delete;
    DevicePacketPoster& operator=(const DevicePacketPoster&) = delete;

private:
    PacketInbox& m_inbox;
};

// For the window's event(): true when the event was WM_DEVICE_PACKET (it
// has then been handled).
bool HandleDevicePacketMessage(const QEvent* event, ReplyDispatcher& dispatcher);

}  // namespace sparvik
