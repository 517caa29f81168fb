#include "comm/controller_link.h"

#include <algorithm>

#include "comm/request_encoding.h"

namespace sparvik {

ControllerLink::ControllerLink(IUsbLink& usb, SendEngine& engine, ICommContext& context, PacketReceiver& receiver,
                               ILinkHost& host)
    : m_usb(usb), m_engine(engine), m_ctx(context), m_receiver(receiver), m_host(host) {
    m_engine.SetChunkWriter([this](const uint8_t* data, size_t& length) {
        return m_open && m_usb.WriteData(m_index.load(), data, length);
    });
    m_engine.SetLinkFailedHandler([this] { OnWatchdogExpired(); });
}

void ControllerLink::Ch375DeviceEventCallback(int event) {
    if (event == kUsbDeviceArrived)
        m_host.PostCommand(ID_USB_DEVICE_ARRIVED);
    else if (event == kUsbDeviceRemoved)
        m_host.PostCommand(ID_USB_DEVICE_REMOVED);
}

bool ControllerLink::OpenUsbDevice() {
    auto notify = [this](int event) { Ch375DeviceEventCallback(event); };
    bool opened = false;
    // The last accepted controller that opens is the one in use. Only that
    // one is opened: another one left open would stay claimed, unused.
    for (int i = kUsbIndexCount - 1; i >= 0 && !opened; --i) {
        if (!IsAcceptedUsbId(m_usb.GetUsbId(i))) continue;
        if (!m_usb.OpenDevice(i)) {
            const std::string why = m_usb.LastError();
            if (!why.empty()) m_host.ReportLinkError(why);
            continue;
        }
        m_index = i;
        m_receiver.SetIndex(i);
        m_usb.SetDeviceNotify(i, notify);
        m_usb.SetTimeoutEx(i, 1000, 1000, 1000, 1000);
        m_usb.SetExclusive(i, false);
        m_usb.SetIntRoutine(i, m_receiver.Routine());
        m_host.Sleep(100);
        m_usb.SetExclusive(i, true);
        m_open = true;
        m_engine.QueueLinkHello();
        opened = true;
    }
    // Without a controller, a later plug-in is still reported.
    if (!opened) m_usb.SetDeviceNotify(0, notify);
    return opened;
}

void ControllerLink::ResetAndClose() {
    // A pulled-out controller may be reported again after it was closed;
    // closing it twice would hand the driver a handle it has let go.
    if (!m_open) return;
    m_usb.ResetDevice(m_index);
    m_usb.CloseDevice(m_index);
    m_open = false;
}

bool ControllerLink::MoveToNextController() {
    const int current = m_index.load();
    const int next = current + 1;
    bool moved = false;
    if (m_open && next < kUsbIndexCount && IsAcceptedUsbId(m_usb.GetUsbId(next)) && m_usb.OpenDevice(next)) {
        m_receiver.SetIndex(next);
        m_usb.SetDeviceNotify(next, [this](int event) { Ch375DeviceEventCallback(event); });
        m_usb.SetIntRoutine(next, m_receiver.Routine());
        m_usb.SetTimeoutEx(next, 1000, 1000, 1000, 1000);
        m_usb.SetExclusive(next, false);
        m_host.Sleep(100);
        m_usb.SetExclusive(next, true);
        moved = true;
    }
    if (m_open) {
        m_usb.ResetDevice(current);
        m_usb.CloseDevice(current);
    }
    if (moved) m_index = next;
    m_open = moved;
    return moved;
}

void ControllerLink::EmptyQueues(bool loadedDevice) {
    m_engine.ClearWireAndSystemQueues();
    // Packets still waiting answer frames that are gone; their keys would
    // match the sequence numbers of new frames once these wrap.
    m_receiver.DiscardPending();
    if (!loadedDevice) return;
    int layout = -1, device = -1;
    m_host.LoadedDevice(layout, device);
    m_ctx.GetDevice(layout, device).Queue().clear();
}

void ControllerLink::OnUsbDeviceArrived() {
    // A controller plugged in while the program closes is left alone: the
    // closer is aborting the link on its own thread.
    if (m_engine.g_closing.load()) return;
    m_host.StopMainTimer(kTimerSaveConfig);
    m_engine.StopWatchdog();
    EmptyQueues();
    if (m_open) ResetAndClose();
    m_open = false;
    m_host.ClearHelloAnswered();
    OpenUsbDevice();
}

void ControllerLink::OnUsbDeviceRemoved() {
    MarkWirelessDevicesOffline();
    ResetAndClose();
    m_host.SetLinkIndicator(kLinkIndicatorOffline);
}

void ControllerLink::MarkWirelessDevicesOffline() {
    if (m_engine.g_closing.load()) return;
    m_host.StopMainTimer(kTimerSaveConfig);
    m_engine.StopWatchdog();
    m_engine.ClearWireAndSystemQueues();
    for (int layout = 0; layout < m_ctx.LayoutCount(); ++layout) {
        for (int d = 0; d < m_ctx.DeviceCount(layout); ++d) {
            ICommDevice& dev = m_ctx.GetDevice(layout, d);
            // FTP and local serial devices do not go through the controller.
            if (dev.IsOffline() || dev.Address() == kNoAddress || dev.TransferMode() >= 6) continue;
            dev.SetOffline(true);
            dev.Queue().clear();
            dev.OnMarkedOffline();
        }
    }
}

void ControllerLink::OnWatchdogExpired() {
    // The frame nobody answered names the device; a program on its way
    // there is given up, not left to hold the device as busy.
    int layout = -1, device = -1;
    // A hello nobody answered blames the controller, not a device: what the
    // devices have queued stays and goes out once the new hello is answered
    // (an operator's send made while the controller was silent waits at
    // most one watchdog period, not for ever).
    const bool deviceFrame = !m_engine.g_wireQueue.empty() && m_engine.g_wireQueue.front().m_nLayout >= 0;
    if (deviceFrame) {
        const CMessageItem& head = m_engine.g_wireQueue.front();
        ICommDevice& dev = m_ctx.GetDevice(head.m_nLayout, head.m_nDevice);
        const auto transfer = [](const CMessageItem& i) {
            return i.m_nCode == CMD_STORE_PROGRAM || i.m_nCode == CMD_DIRECT_SEND;
        };
        if (transfer(head) || std::any_of(dev.Queue().begin(), dev.Queue().end(), transfer)) {
            layout = head.m_nLayout;
            device = head.m_nDevice;
        }
    }
    m_host.StopLoadedTileTimer1();
    m_host.SetLinkIndicator(kLinkIndicatorOffline);
    m_usb.AbortInter(m_index);
    m_usb.AbortRead(m_index);
    m_host.Sleep(100);
    m_host.StopMainTimer(kTimerSaveConfig);
    m_engine.StopWatchdog();
    ResetAndClose();
    m_host.Sleep(100);
    EmptyQueues(deviceFrame);
    if (layout >= 0) {
        m_ctx.GetDevice(layout, device).Queue().clear();
        m_host.TransferUnanswered(layout, device);
    }
    OpenUsbDevice();
}

void ControllerLink::CloseForExit() {
    m_engine.g_closing = 1;
    m_host.Sleep(100);
    m_usb.AbortInter(m_index);
    m_usb.AbortRead(m_index);
    m_host.PostClose();
}

}  // namespace sparvik
