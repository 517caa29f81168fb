// A local COM port of a local-serial device. The port lives on a thread of
// its own: it writes the blocks of a download, notices when the output has
// drained, and collects what the device sends; the transfer logic
// (SerialTransfer) decides what happens and reports to the tile by panel
// messages and timer requests. The user-interface thread starts, wakes and
// aborts transfers and never waits on a write.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "comm/serial_transfer.h"

class QSerialPort;
class QTimer;

namespace sparvik {

class CComPort : public ISerialSink {
public:
    // A port whose device went away closes itself and posts
    // WM_PANEL_LINK_CLOSED with wParam 1 (2 when a transfer was running).
    // post receives every panel message and timer request, on the port's
    // thread or the caller's, in the order they arose; it must be thread-safe.
    explicit CComPort(std::function<void(const PanelMessage&)> post);
    ~CComPort() override;
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Opens the port of the settings (reopening it when the number changed)
    // and sets its line; false when the port is missing, busy or refuses
    // the line settings (it is then closed). Port 0 closes it.
    bool Open(const SerialSettings& s);
    void Close();
    bool IsOpen() const { return m_open; }
    // Takes the device's new settings: a closed port with a number in
    // 1 ... 1,023 is opened (the result), an open one reconfigured only when
    // its line changed. Returns whether the port is open afterwards.
    bool ApplySettings(const SerialSettings& s);
    SerialSettings Settings() const;
    // Whether the last open failed because the port refused the line
    // settings (not because the port was missing or busy), and which
    // setting it refused, as the operator reads it (CP936).
    bool LineRefused() const;
    std::string RefusedSetting() const;
    // The settings the port last took; false before it ever did.
    bool LastGood(SerialSettings& out) const;

    // Starts a download of the program bytes; false when there are none or
    // a transfer (a download, a reception) is running.
    bool Send(std::string program);
    // Asks the machine for its program: the bytes (its receive start
    // characters, its XON) go out as they are; what it then sends is an
    // upload as any other. False while the port is closed or transferring,
    // or when there is nothing to send.
    bool RequestUpload(std::string ask);
    void Abort();
    void Wake();
    void SetIdle();
    std::string TakeReceived();
    uint8_t State() const;
    // Whether the open port has modem lines (a pty has none).
    bool HasModemLines() const { return m_modemLines; }
    void SetReceiveCap(size_t bytes);

    // ISerialSink: on the port's thread, under the lock.
    size_t Write(const char* data, size_t n) override;
    void Post(const PanelMessage& msg) override { m_post(msg); }

private:
    bool OpenOnThread(const SerialSettings& s);
    // Closes the port once, whatever state its device is in: errors that
    // the close itself raises are not acted on. lost: the device went away.
    void CloseOnThread(bool lost = false);
    void OnPortError(int error);
    // Sets the line; false when the port refuses it, with what it refused.
    bool ConfigureLine(const SerialSettings& s, std::string& refused);
    void OnReadyRead();
    void PollDrain();
    void WakeOnThread();
    bool DsrReady();

    std::function<void(const PanelMessage&)> m_post;
    QThread m_thread;
    QObject* m_ctx = nullptr;       // lives on m_thread
    QSerialPort* m_port = nullptr;  // lives on m_thread
    QTimer* m_drain = nullptr;      // lives on m_thread
    std::string m_path;
    int m_number = 0;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_modemLines{false};
    mutable std::mutex m_lock;
    SerialSettings m_settings;
    bool m_lineRefused = false;    // under m_lock
    std::string m_refusedSetting;  // under m_lock
    bool m_hasLastGood = false;    // under m_lock
    SerialSettings m_lastGood;     // under m_lock
    SerialTransfer m_transfer{*this};
    ParityMarkDecoder m_decoder;
    bool m_marking = false;
    bool m_closing = false;    // inside CloseOnThread
    bool m_lostQueued = false; // a close for a lost device is on its way
    std::string m_pending;  // a block that waits for DSR
};

}  // namespace sparvik
