// The built-in FTP server for controllers on Ethernet.
//
// CFtpService lives on the UI thread with one listening socket per listen
// address; each accepted connection gets its own session thread
// (CConnectThread) that owns the control connection and the data connection
// of the current transfer. Sessions tell the UI thread what happens only by
// queued notices (never "send and wait"), so Stop can join them without a
// time limit while the UI thread waits.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ftp_account.h"
#include "comm/ftp_limits.h"

class QThread;

namespace sparvik {

class CConnectThread;
class CFtpService;

// What a device tile hears of the FTP session of its device, on the UI
// thread, in the order the session did it. The tile runs its transfer state
// from these: 255 -> 4 at the link, 5 at a download start, 6 at an upload
// start, 4 at any result, 255 when the link closes.
class IFtpDeviceNotify {
public:
    virtual ~IFtpDeviceNotify() = default;
    // WM_PANEL_LINK_OPEN: a login bound to the device.
    virtual void OnFtpLinkOpen(int layout, int device) = 0;
    // WM_PANEL_LINK_CLOSED: the session ended.
    virtual void OnFtpLinkClosed(int layout, int device) = 0;
    // WM_PANEL_DOWNLOAD_START: the device fetches this file (CP936 path).
    virtual void OnFtpDownloadStart(int layout, int device, const std::string& path, int64_t length) = 0;
    // WM_PANEL_UPLOAD_START: the device stores this file.
    virtual void OnFtpUploadStart(int layout, int device, const std::string& path) = 0;
    // WM_PANEL_TRANSFER: kind 0 bytes sent, 1 bytes received (increments),
    // 2 a result (2 download done, 3 upload done, 4 download failed, 5
    // upload failed).
    virtual void OnFtpTransfer(int layout, int device, int kind, int64_t value) = 0;
};

// The server's event interface, as signals.
class CFtpNotifySink : public QObject {
    Q_OBJECT
signals:
    void OnUserDisconnected(quint64 sessionId, const QString& user);
    // Every status text of the server, type 0.
    void OnStatus(int type, const QString& text);
    void OnBytesReceived(qint64 total);
    void OnBytesSent(qint64 total);
    // 0 total connections, 1 current, 2 downloads completed, 3 uploads
    // completed, 4 downloads failed, 5 uploads failed.
    void OnStatistic(int index, qint64 value);
};

// One event of a session, carried by value to the UI thread.
struct FtpNotice {
    enum Kind {
        Connected,      // text: peer address
        Disconnected,   // text: peer address, text2: login name
        BytesSent,      // value
        BytesReceived,  // value
        Result,         // value: 2..5
        LinkOpen,
        LinkClosed,
        DownloadStart,  // text: path (CP936), value: length
        UploadStart,    // text: path
        Status,         // text
    };
    Kind kind = Status;
    quint64 session = 0;
    int layout = -1, device = -1;
    std::string text, text2;
    int64_t value = 0;
};

class CFtpListener : public QTcpServer {
    Q_OBJECT
public:
    explicit CFtpListener(CFtpService& owner) : m_owner(owner) {}

protected:
    void incomingConnection(qintptr handle) override;

private:
    CFtpService& m_owner;
};

class CFtpService : public QObject {
    Q_OBJECT
public:
    // Places shared by the addresses that no account is bound to. The
    // address of a configured controller has places of its own
    // (kMaxUsersPerAddress each), which no other address can take.
    static constexpr int kMaxUsers = 10;
    // Sessions from one client address at a time: a machine needs one, so
    // one address cannot take every place.
    static constexpr int kMaxUsersPerAddress = 3;
    // From connecting to a successful login.
    static constexpr int64_t kLoginDeadlineMs = 30000;
    static constexpr int kRetryMs = 10000;
    static constexpr int kCounterMs = 1000;

    CFtpService();
    ~CFtpService() override;  // Stop

    // Listens at every listen address that does not listen yet; TRUE when
    // at least one does. Only addresses of this PC's interfaces are used,
    // never an address that stands for all of them (0.0.0.0, ::); an
    // address the PC does not have (yet) or that fails is retried every
    // 10 s.
    bool Start();
    // Stops listening, ends every session and waits for each, however long
    // a session takes to notice.
    void Stop();

    // Settings; they take effect at the next Start (the addresses) or for
    // new sessions (the timeout).
    void SetListenAddresses(std::vector<std::string> addresses);
    void SetPort(int port) { m_nPort = port; }
    int Port() const { return m_nPort; }
    void SetTimeoutMinutes(int minutes) { m_nTimeoutMs = int64_t(minutes) * 60000; }
    // Idle time and login deadline in milliseconds, for tests.
    void SetTimeoutMs(int64_t ms) { m_nTimeoutMs = ms; }
    void SetLoginDeadlineMs(int64_t ms) { m_nLoginDeadlineMs = ms; }
    int64_t TimeoutMs() const { return m_nTimeoutMs; }
    CFtpAccountList& Accounts() { return m_accounts; }
    void SetDeviceNotify(IFtpDeviceNotify* notify) { m_pDeviceNotify = notify; }
    // Where the start and stop lines of the system log go (CP936).
    void SetSystemLog(std::function<void(const std::string&)> log) { m_systemLog = std::move(log); }

    CFtpNotifySink& Sink() { return m_sink; }
    bool IsRunning() const { return m_bRunning; }
    int SessionCount() const { return static_cast<int>(m_sessions.size()); }
    bool RetryArmed() const { return m_retryTimer.isActive(); }
    // The addresses that listen now.
    std::vector<std::string> ListeningAddresses() const;

    std::string GetWelcomeMessage() const { return m_strWelcome; }
    std::string GetGoodbyeMessage() const { return m_strGoodbye; }

    // Counters (UI thread).
    int64_t m_nBytesReceived = 0;
    int64_t m_nBytesSent = 0;
    int m_nCurrentConnections = 0;
    int m_nTotalConnections = 0;
    int m_nDownloadsCompleted = 0, m_nUploadsCompleted = 0, m_nDownloadsFailed = 0, m_nUploadsFailed = 0;

    // Devices were deleted and the rest renumbered: what a logged-in session
    // reports reaches its device at its new (layout, device); renumber
    // returns false for a device that is gone, whose sessions are ended.
    void RenumberDevices(const std::function<bool(int& layout, int& device)>& renumber);

    // Removes the files of uploads that a station killed during them left
    // in the accounts' folders (and below them); how many went.
    int RemoveUploadRemnants();

    // A transfer result as the server counts it; any other value is ignored.
    void OnTransferStatistics(int kind, int64_t value);
    void ReportStatus(int type, const std::string& text);

private:
    friend class CFtpListener;
    struct ListenEntry {
        std::string address;
        std::unique_ptr<CFtpListener> listener;
    };
    struct Session {
        CConnectThread* worker = nullptr;
        QThread* thread = nullptr;
        QString peer;
        // The device the session reports for (as it logged in) and where
        // that device is now; gone when it was deleted.
        int reportedLayout = -1, reportedDevice = -1;
        int layout = -1, device = -1;
        bool deviceGone = false;
        bool controller = false;  // from a configured controller's address
    };

    void Accept(qintptr handle, const QString& localAddress);
    void OnNotice(const FtpNotice& n);
    void OnSessionFinished(quint64 id);
    void PublishCounters();
    void Refuse(qintptr handle, const QString& peer, const char* reply, const std::string& why);
    // A line about a connection of an address without an account: limited
    // by kind (key).
    void ReportLimited(const std::string& key, const std::string& peer, const std::string& text);
    void FlushLimitedStatus(bool all);

    CFtpNotifySink m_sink;
    std::vector<ListenEntry> m_listen;
    std::vector<Session> m_sessions;  // UI thread only
    CFtpAccountList m_accounts;
    int m_nPort = 21;
    int64_t m_nTimeoutMs = 5 * 60000;
    int64_t m_nLoginDeadlineMs = kLoginDeadlineMs;
    FtpLoginThrottle m_throttle;
    FtpConnectionRate m_rate;
    FtpStatusLimiter m_statusLimit;
    std::vector<std::string> m_reportedAddresses;  // refused listen addresses, told once
    std::string m_strWelcome;
    std::string m_strGoodbye;
    bool m_bRunning = false;
    bool m_bStartLogged = false;
    bool m_bPrivilegeReported = false;
    quint64 m_nNextSession = 1;
    QTimer m_retryTimer;    // timer 2
    QTimer m_counterTimer;  // timer 1
    IFtpDeviceNotify* m_pDeviceNotify = nullptr;
    std::function<void(const std::string&)> m_systemLog;
};

}  // namespace sparvik

Q_DECLARE_METATYPE(sparvik::FtpNotice)
