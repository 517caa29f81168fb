// The main window's side of the link to the USB wireless network
// controller: the driver layer, the send engine, packet reception and the
// controller link, wired to the configuration and the main window.
#pragma once

#include <memory>

class QEvent;

namespace sparvik {

class CMainDlg;
class CSystemInfo;
class IUsbLink;
class ICommContext;
class ControllerLink;
class ReplyDispatcher;
class SendEngine;
class ProgramConversion;
class SystemCommContext;

class MainLink {
public:
    MainLink(CMainDlg& dlg, CSystemInfo& system);
    ~MainLink();

    // The driver layer could be set up (libusb, or the simulated controller).
    bool Available() const;
    bool Open();
    bool IsOpen() const;
    // The closer at exit, on its own thread: stops the send engine, aborts
    // the controller's pending transfers and asks the window to close.
    void CloseForExit();
    // Resets and closes the controller when it is open; empties the wire
    // and controller queues.
    void ResetAndClose();
    // Main timer 2.
    void OnWatchdogTick();
    // WM_COMMAND 1028 and 1029 (controller plugged in, pulled out).
    bool OnCommand(int id);
    // WM_DEVICE_PACKET.
    bool OnMessage(const QEvent* e);

    SendEngine& Engine();
    // The send engine's program conversion (a program load offers it codes).
    ProgramConversion& Conversion();
    ReplyDispatcher& Dispatcher();
    SystemCommContext& Context();
    ControllerLink& Controller();
    IUsbLink& Usb();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sparvik
