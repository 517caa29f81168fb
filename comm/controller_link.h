// The link to the USB wireless network controller: opening it, plug events,
// marking the wireless devices offline when it goes, resetting it when the
// watchdog sees no progress, and closing it when the program ends. Runs on
// the user-interface thread, except for the plug-event routine (which only
// posts) and CloseForExit (which runs on the closer's own thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "comm/comm_context.h"
#include "comm/packet_reception.h"
#include "comm/send_engine.h"
#include "comm/usb_link.h"

namespace sparvik {

inline constexpr int ID_USB_DEVICE_ARRIVED = 1028;
inline constexpr int ID_USB_DEVICE_REMOVED = 1029;
inline constexpr uint32_t kLinkIndicatorOffline = 0x969696;
inline constexpr int kTimerSaveConfig = 1;
inline constexpr int kTimerLinkWatchdog = 2;

// What the main window does for the link.
class ILinkHost {
public:
    virtual ~ILinkHost() = default;
    // Queues WM_COMMAND with the id to the main window; any thread.
    virtual void PostCommand(int id) = 0;
    // Queues WM_CLOSE to the main window; any thread.
    virtual void PostClose() = 0;
    virtual void SetLinkIndicator(uint32_t colour) = 0;
    virtual void StopMainTimer(int id) = 0;
    // The device whose programming environment is loaded, and its tile's timer 1.
    virtual void LoadedDevice(int& layout, int& device) const = 0;
    virtual void StopLoadedTileTimer1() = 0;
    // Clears the mark that the controller answered the hello.
    virtual void ClearHelloAnswered() = 0;
    // A controller was found but could not be used (for example no access
    // to its device node); the text says why.
    virtual void ReportLinkError(const std::string& text) = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // The device did not answer its program transfer (the link was reset
    // over it); its queue is empty, its tile and the user are to be told.
    virtual void TransferUnanswered(int layout, int device) = 0;
};

class ControllerLink {
public:
    ControllerLink(IUsbLink& usb, SendEngine& engine, ICommContext& context, PacketReceiver& receiver,
                   ILinkHost& host);

    bool OpenUsbDevice();
    void OnUsbDeviceArrived();
    void OnUsbDeviceRemoved();
    void MarkWirelessDevicesOffline();
    // The watchdog found the head frame unchanged for 10 s.
    void OnWatchdogExpired();
    // The link closer at exit (its own thread): stops the engine, aborts the
    // controller's transfers and asks the main window to close.
    void CloseForExit();
    // Called on the link's thread for plug events.
    void Ch375DeviceEventCallback(int event);

    int Index() const { return m_index.load(); }
    bool IsOpen() const { return m_open; }
    // Resets and closes the controller in use (the shut-down's last step).
    void ResetAndClose();
    // The controller in use answered as something else: the next USB index
    // becomes the one in use when it holds an accepted controller that
    // opens; the one in use is reset and closed either way. True when the
    // link moved on.
    bool MoveToNextController();

private:
    // The wire and system queues, and the loaded device's queue unless
    // loadedDevice is false.
    void EmptyQueues(bool loadedDevice = true);

    IUsbLink& m_usb;
    SendEngine& m_engine;
    ICommContext& m_ctx;
    PacketReceiver& m_receiver;
    ILinkHost& m_host;
    std::atomic<int> m_index{0};
    bool m_open = false;
};

}  // namespace sparvik
