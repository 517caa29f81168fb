// One FTP session: the control connection, the data connection of the
// current transfer and the idle timer, all on the session's own thread.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>

#include "comm/ftp_interpreter.h"
#include "comm/ui/ftp_service.h"

class QTcpServer;
class QTcpSocket;

namespace sparvik {

class CConnectThread : public QObject {
    Q_OBJECT
public:
    // Files and listings go out in pieces of this size; the socket is
    // refilled while less than kSendWindow bytes wait in it.
    static constexpr qint64 kPiece = 256 * 1024;
    static constexpr qint64 kSendWindow = 2 * 1024 * 1024;

    CConnectThread(quint64 id, qintptr handle, QString localAddress, CFtpAccountList& accounts,
                   int64_t timeoutMs, std::string welcome, std::string goodbye);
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

    void OnControlReadable();
    void Execute(const FtpAction& a);
    bool SendResponse(const std::string& text);
    void End();
    void OnIdleTick();

    // Data connection.
    void OpenPassive();
    void OnPassiveConnection();
    void StartTransfer(Mode mode, std::string listing, const std::string& path);
    void ConnectActive();
    void OnDataConnected();
    void OnDataError();
    void BeginOnData();
    void SendMore();
    void OnDataReadable();
    void OnDataClosed();
    void FinishTransfer(const char* reply, int result);
    void DestroyDataSocket();
    void AttachData(QTcpSocket* socket);

    void IncSentBytes(int64_t n);
    void IncReceivedBytes(int64_t n);
    void PostTransferResult(int code);
    void Post(FtpNotice::Kind kind, std::string text = {}, int64_t value = 0, std::string text2 = {});

    quint64 m_nId;
    qintptr m_handle;
    QString m_strLocalAddress;
    QString m_strPeerAddress;
    CFtpAccountList& m_accounts;
    int64_t m_nTimeoutMs;
    std::string m_strWelcome, m_strGoodbye;

    QTcpSocket* m_control = nullptr;
    FtpLineCutter m_cutter;
    FtpSessionState m_state;
    int m_nLayout = -1, m_nDevice = -1;  // the tile, after login
    QTimer* m_idleTimer = nullptr;
    QElapsedTimer m_lastActivity;
    bool m_bEnding = false;
    bool m_bEnded = false;

    // The data connection.
    QTcpServer* m_passive = nullptr;
    QTcpSocket* m_data = nullptr;
    Mode m_mode = Mode::None;
    bool m_bStartPending = false;  // a passive command came before the client connected
    int m_nStatus = kFtpDataIdle;
    std::string m_listing;
    QFile m_file;
    QByteArray m_piece;
    uint64_t m_nPosition = 0;
    uint64_t m_nLength = 0;
    std::string m_strPath;  // CP936, for the tile
};

}  // namespace sparvik
