// A device tile's transfer state machine, its panel messages and its timers
// 1 to 18, without the window. The serial port, the FTP sessions and the
// workers report through the seven panel messages; the tile keeps the
// transfer state, the byte counters, the progress and remaining time, and
// writes the start, end and failure lines to both logs. Everything runs on
// the user-interface thread; the window (comm/ui/device_panel) delivers the
// messages in the order they were posted and keeps the timers by id.
#pragma once

#include <cstdint>
#include <string>

#include "comm/device_tile.h"
#include "config/message_item.h"

namespace sparvik {

class SendEngine;
class ICommContext;

inline constexpr unsigned WM_PANEL_LINK_OPEN = 0x0400 + 200;
inline constexpr unsigned WM_PANEL_LINK_CLOSED = 0x0400 + 201;
inline constexpr unsigned WM_PANEL_TRANSFER = 0x0400 + 202;
inline constexpr unsigned WM_PANEL_DOWNLOAD_START = 0x0400 + 204;
inline constexpr unsigned WM_PANEL_UPLOAD_START = 0x0400 + 205;
inline constexpr unsigned WM_PANEL_JOB_DONE = 0x0400 + 206;

// Transfer states of a tile.
inline constexpr uint8_t kTileIdle = 255;
inline constexpr uint8_t kTileDirectSend = 1;
inline constexpr uint8_t kTileStore = 2;
inline constexpr uint8_t kTileFtpLoggedIn = 4;
inline constexpr uint8_t kTileFtpDownload = 5;
inline constexpr uint8_t kTileFtpUpload = 6;
inline constexpr uint8_t kTilePortOpen = 7;
inline constexpr uint8_t kTileSerialDownload = 8;
inline constexpr uint8_t kTileSerialUpload = 9;

// Results of WM_PANEL_TRANSFER (2, result).
inline constexpr int kResultDownloadDone = 2;
inline constexpr int kResultUploadDone = 3;
inline constexpr int kResultDownloadFailed = 4;
inline constexpr int kResultUploadFailed = 5;

// One panel message as it travels from a worker to the tile: plain values,
// a path as a string, never a pointer into the sender's memory. A timer
// request of the serial thread travels the same road, so both keep their
// posting order.
struct PanelMessage {
    enum Kind : uint8_t { kPanel, kArmTimer, kKillTimer } kind = kPanel;
    unsigned message = 0;  // WM_PANEL_*
    int64_t wParam = 0;
    int64_t lParam = 0;
    std::string path;      // the FTP file of a download or upload start
    int timerId = 0;
    uint32_t timerMs = 0;
};

// The serial port of a local-serial device, as the tile and the transfer
// commands use it. The serial port itself is built elsewhere; tests fake it.
class ISerialJobs {
public:
    virtual ~ISerialJobs() = default;
    virtual bool IsOpen(int layout, int device) const = 0;
    // Takes the job (code 130, the program text as payload) and starts the
    // serial send (CComPort::Send); false when the port refused it.
    virtual bool Queue(int layout, int device, CMessageItem job) = 0;
    // The port's own transfer state (255 idle, 8 download, 9 reception),
    // which the tile learns of only when the port's message arrives.
    virtual uint8_t PortState(int layout, int device) const = 0;
    // Stops a running transfer (CComPort::Abort).
    virtual void Abort(int layout, int device) = 0;
    // The port's state becomes idle (timer 9).
    virtual void SetIdle(int layout, int device) = 0;
    // Opens the port with the device's settings (timer 7); true when open.
    virtual bool Open(int layout, int device) = 0;
    // Starts the job the port already holds, once its worker built it.
    virtual void StartJob(int layout, int device) = 0;
    // Wakes the port's event thread (timer 12).
    virtual void Wake(int layout, int device) = 0;
    // The port goes idle and hands over the bytes it collected (timer 11).
    virtual std::string TakeReceived(int layout, int device) = 0;
};

// What the state machine does to windows, timers and the rest of the program.
class ITileHost {
public:
    virtual ~ITileHost() = default;
    virtual CDeviceInfo& Device() = 0;
    virtual void ArmTimer(int id, uint32_t ms) = 0;
    virtual void KillTimer(int id) = 0;
    // Repaints the link box, the progress bar, the lamps and arrow box.
    virtual void RedrawLinkBox() = 0;
    virtual void RedrawProgress() = 0;
    virtual void RedrawIndicators() = 0;
    virtual void UpdateTip() = 0;
    // Both logs of one transfer event; the text is CP936.
    virtual void Log(const std::string& text) = 0;
    virtual uint32_t Now() = 0;
    // The main window.
    virtual bool LinkOpen() = 0;
    virtual bool IsCurrentDevice() = 0;
    virtual bool IsSelectionBusy() = 0;
    virtual void EnableTransferButton() = 0;
    virtual void ServiceSendQueue() = 0;
    virtual SendEngine* Engine() = 0;
    virtual ICommContext* Context() = 0;
    virtual ISerialJobs* Serial() = 0;
    // Posts a panel message to this tile (after everything posted before).
    virtual void Post(const PanelMessage& msg) = 0;
    // The text a signal-program job answers with: 0 the found program, 2 the
    // listing, 3 the not-found reply, 4 the error reply.
    virtual std::string SignalJobText(int job) = 0;
    // Fills the device's working pair with text, the requested lines of the
    // found program at path (a wireless device converts what it holds).
    virtual bool PrepareSignalProgram(const std::string& path, const std::string& text) = 0;
    // The received text of a local-serial device is handled (timer 11).
    virtual void ProcessReceivedData() = 0;
    // The received text's user-interface part (job 2 of the received-text worker).
    virtual void FinishReceivedText() = 0;
    // Subsystem 8: the status strips and the trace view.
    virtual void SetRunTimeLabel(const std::string& text) = 0;
    virtual void SetSpeedLabel(const std::string& text) = 0;
    virtual void StopSimulation() = 0;
    virtual void TraceDeviceUpdate() = 0;
    virtual void ShowRemainingTime() = 0;
};

// Writes one event to the system log (name and ":" in front, when system
// logging is on) and the device's own log (when it logs); control
// characters of device texts are written as "\XX".
class CSystemInfo;
void LogTransferEvent(CSystemInfo& system, CDeviceInfo& device, const std::string& text);
std::string EscapeControlChars(const std::string& text);

class TilePanel {
public:
    TilePanel(TileModel& model, ITileHost& host) : m(model), m_host(host) {}

    // Handlers; each returns 1.
    int OnPanelLinkOpen();
    // lost (wParam 1 of a serial port): the device went away; the port is
    // tried again every minute until it is back.
    int OnPanelLinkClosed(bool lost = false);
    int OnPanelTransfer(int wParam, int64_t lParam);
    // An FTP download carries the file's path and length; a serial one none.
    int OnPanelDownloadStart(const std::string& path, int64_t length);
    // An FTP upload carries the stored file's path; a serial one the first count.
    int OnPanelUploadStart(const std::string& path, int64_t count);
    int OnPanelJobDone(int wParam);
    void Dispatch(const PanelMessage& msg);
    void OnTimer(int id);

    // The progress bar: percent 0..100 shown, anything else clears it.
    void SetProgress(int percent);
    void ShowRunTime();
    void TickLink();
    // The cut (re)starts: the speed sample of timer 14 starts now, at the
    // length cut so far, not at the tick count's zero.
    void StartLinkSample();
    void TickTransfer();

    TileModel& Model() { return m; }

private:
    bool IsFtp();
    void TimerPoll();
    void TimerRunClock();
    void TimerProgress();
    void Result(int code);

    TileModel& m;
    ITileHost& m_host;
};

}  // namespace sparvik
