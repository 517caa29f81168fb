// One FTP session: the control connection, the data connection of the
// current transfer and the session's clocks, all on the session's own thread.
//
// The data connection is a plain non-blocking socket watched by notifiers:
// downloads go out with sendfile(), uploads are read straight into the file,
// and an upload can tell the client's orderly end (FIN) from a reset.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/ftp_interpreter.h"
#include "comm/ui/ftp_service.h"

class QSocketNotifier;
class QTcpSocket;

namespace sparvik {

// A passive data port: hands over the handle of each accepted connection
// without wrapping it in a socket object.
class FtpPassivePort : public QTcpServer {
    Q_OBJECT
public:
    explicit FtpPassivePort(std::function<void(qintptr)> onHandle, QObject* parent)
        : QTcpServer(parent), m_onHandle(std::move(onHandle)) {}

protected:
    void incomingConnection(qintptr handle) override { m_onHandle(handle); }

private:
    std::function<void(qintptr)> m_onHandle;
};

// What a session needs of its server besides the accounts.
struct FtpSessionLimits {
    int64_t idleMs = 5 * 60000;   // without a complete command or data moving
    int64_t loginMs = 30000;      // from connect to a successful login
    FtpLoginThrottle* throttle = nullptr;
};

class CConnectThread : public QObject {
    Q_OBJECT
public:
    // Replies that wait unsent for a client beyond this stop the reading of
    // its commands until they drain.
    static constexpr qint64 kMaxUnsent = 64 * 1024;
    // The most one data event moves before the session looks at its
    // control connection again.
    static constexpr int64_t kSlice = 32 * 1024 * 1024;
    // After the data of an upload ended in order: how long the control
    // connection must stay up before the file takes the program's place. A
    // client that died has both closed by its system in one pass over its
    // descriptors (the control one, opened first, usually first), and an
    // end already there is seen at once; the wait covers a dying client
    // that ended its data itself and lost its processor before its end,
    // for a few scheduler slices of a loaded machine. Every upload waits
    // this long, so it is short.
    static constexpr int kUploadGraceMs = 50;

    // peer: the client's address as the listener saw it.
    CConnectThread(quint64 id, qintptr handle, QString localAddress, QString peer, CFtpAccountList& accounts,
                   FtpSessionLimits limits, std::string welcome, std::string goodbye);
    ~CConnectThread() override;

    quint64 Id() const { return m_nId; }

public slots:
    // On the session thread when it starts.
    void Begin();
    // From Stop: drop both connections and end.
    void Shutdown();

signals:
    void Notice(const sparvik::FtpNotice& notice);
    void Ended(quint64 id);

private:
    enum class Mode { None = -1, List = 0, Download = 1, Upload = 2 };

    void PumpControl();
    void RunLine(const std::string& line);
    void Execute(const FtpAction& a);
    bool SendResponse(const std::string& text);
    void End();
    void OnClockTick();
    void CloseSession();

    // Data connection.
    void OpenPassive();
    void OnPassiveHandle(qintptr handle);
    void StartTransfer(Mode mode, std::string listing, const std::filesystem::path& path);
    void OnActiveConnected();
    void AttachData(int fd);
    void BeginOnData();
    void SendMore();
    void ReceiveMore();
    void FinishTransfer(const char* reply, int result);
    void FailUpload(const char* reply, const std::string& why);
    bool ControlAlive() const;
    bool ControlOutlivesData() const;
    int ControlFd() const;
    void DestroyDataSocket();
    void CloseDataFd(bool graceful);
    void DropUploadFile();

    void IncSentBytes(int64_t n);
    void IncReceivedBytes(int64_t n);
    void PostTransferResult(int code);
    void Post(FtpNotice::Kind kind, std::string text = {}, int64_t value = 0, std::string text2 = {});
    void Status(const std::string& text);

    quint64 m_nId;
    qintptr m_handle;
    QString m_strLocalAddress;
    QString m_strPeerAddress;
    CFtpAccountList& m_accounts;
    FtpSessionLimits m_limits;
    std::string m_strWelcome, m_strGoodbye;

    QTcpSocket* m_control = nullptr;
    FtpLineCutter m_cutter;
    std::deque<std::string> m_lines;  // cut, not yet run
    bool m_bHeld = false;             // a delayed login holds the commands after it
    bool m_bDelayServed = false;      // the first queued line already waited its delay
    FtpSessionState m_state;
    int m_nLayout = -1, m_nDevice = -1;  // the tile, after login
    QTimer* m_clock = nullptr;
    QElapsedTimer m_lastActivity;  // complete commands and moving data
    QElapsedTimer m_sinceConnect;
    bool m_bEnding = false;
    bool m_bEnded = false;

    // The data connection.
    FtpPassivePort* m_passive = nullptr;
    int m_dataFd = -1;
    bool m_bConnecting = false;  // an active connect in progress
    QSocketNotifier* m_readNote = nullptr;
    QSocketNotifier* m_writeNote = nullptr;
    Mode m_mode = Mode::None;
    bool m_bStartPending = false;  // a passive command came before the client connected
    int m_nStatus = kFtpDataIdle;
    std::string m_listing;
    int m_fileFd = -1;
    std::filesystem::path m_target;      // the file of RETR or STOR
    std::filesystem::path m_uploadTemp;  // where STOR writes until the clean end
    std::vector<char> m_buffer;
    uint64_t m_nPosition = 0;
    uint64_t m_nLength = 0;
    std::string m_strPath;  // CP936, for the tile
};

}  // namespace sparvik
