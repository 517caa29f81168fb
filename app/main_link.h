// The main window's side of the link to the USB wireless network
// controller: the driver layer, the send engine, packet reception and the
// controller link, wired to the configuration and the main window.
#pragma once

#include <memory>

namespace sparvik {

class AppMessageEvent;
class CMainDlg;
class CSystemInfo;

class MainLink {
public:
    MainLink(CMainDlg& dlg, CSystemInfo& system);
    ~MainLink();

    // The driver layer could be set up (libusb, or the simulated controller).
    bool Available() const;
    bool Open();
    // The closer at exit, on its own thread: aborts pending transfers.
    void CloseForExit();
    void ResetAndClose();
    void OnWatchdogTick();
    bool OnCommand(int id);
    bool OnMessage(const AppMessageEvent& m);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sparvik
