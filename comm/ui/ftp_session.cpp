#include "comm/ui/ftp_session.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <ctime>

#include "platform/codepage.h"

namespace sparvik {

namespace {

// Dotted IPv4 text of an address, also when the stack hands it over in its
// IPv6-mapped form.
QString Dotted(const QHostAddress& a) {
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

}  // namespace

CConnectThread::CConnectThread(quint64 id, qintptr handle, QString localAddress, CFtpAccountList& accounts,
                               int64_t timeoutMs, std::string welcome, std::string goodbye)
    : m_nId(id),
      m_handle(handle),
      m_strLocalAddress(std::move(localAddress)),
      m_accounts(accounts),
      m_nTimeoutMs(timeoutMs),
      m_strWelcome(std::move(welcome)),
      m_strGoodbye(std::move(goodbye)) {}

CConnectThread::~CConnectThread() = default;

void CConnectThread::Begin() {
    m_control = new QTcpSocket(this);
    m_lastActivity.start();
    if (!m_control->setSocketDescriptor(m_handle)) {
        End();
        return;
    }
    m_strPeerAddress = Dotted(m_control->peerAddress());
    m_strLocalAddress = Dotted(m_control->localAddress());
    m_control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_control, &QTcpSocket::readyRead, this, &CConnectThread::OnControlReadable);
    connect(m_control, &QTcpSocket::disconnected, this, &CConnectThread::End);
    Post(FtpNotice::Connected, m_strPeerAddress.toStdString());
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(static_cast<int>(std::clamp<int64_t>(m_nTimeoutMs / 4, 20, 1000)));
    connect(m_idleTimer, &QTimer::timeout, this, &CConnectThread::OnIdleTick);
    m_idleTimer->start();
    SendResponse("220 " + m_strWelcome);
}

void CConnectThread::Shutdown() { End(); }

// ---- control connection ------------------------------------------------------

bool CConnectThread::SendResponse(const std::string& text) {
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState) {
        End();
        return false;
    }
    const std::string line = text + "\r\n";
    const qint64 n = m_control->write(line.data(), static_cast<qint64>(line.size()));
    if (n < 0) {
        End();
        return false;
    }
    IncSentBytes(n);
    return true;
}

void CConnectThread::OnControlReadable() {
    const QByteArray bytes = m_control->readAll();
    if (bytes.isEmpty() || m_bEnding) return;
    IncReceivedBytes(bytes.size());
    std::vector<std::string> lines;
    const bool ok = m_cutter.Feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), lines);
    for (const auto& line : lines) {
        if (m_bEnding || m_bEnded) return;
        FtpSessionEnv env;
        env.peerAddress = m_strPeerAddress.toStdString();
        env.accounts = [this] {
            std::vector<CUser> users;
            m_accounts.GetUsers(users);
            return users;
        };
        env.dataStatus = m_nStatus;
        env.now = std::time(nullptr);
        for (const auto& a : FtpInterpret(line, m_state, env)) {
            if (m_bEnded) return;
            Execute(a);
        }
    }
    if (!ok && !m_bEnding && !m_bEnded) {
        // A peer that never ends its line must not fill the memory.
        Post(FtpNotice::Status, "[" + std::to_string(m_nId) + "] Command line too long, session closed.");
        SendResponse("500 Line too long.");
        Execute({FtpAction::Close, {}, {}});
    }
}

void CConnectThread::Execute(const FtpAction& a) {
    switch (a.kind) {
        case FtpAction::Reply:
            SendResponse(a.text);
            break;
        case FtpAction::LoggedIn:
            if (m_nLayout != m_state.account.m_nLayout || m_nDevice != m_state.account.m_nDevice) {
                if (m_nLayout >= 0) Post(FtpNotice::LinkClosed);
                m_nLayout = m_state.account.m_nLayout;
                m_nDevice = m_state.account.m_nDevice;
                if (m_nLayout >= 0) Post(FtpNotice::LinkOpen);
            }
            break;
        case FtpAction::OpenPassive:
            OpenPassive();
            break;
        case FtpAction::AbortData:
            if (m_data || m_passive) {
                if (m_nStatus == kFtpDataSendingFile) PostTransferResult(4);
                if (m_nStatus == kFtpDataReceiving) PostTransferResult(5);
                DestroyDataSocket();
            }
            break;
        case FtpAction::StartList:
            StartTransfer(Mode::List, a.text, {});
            break;
        case FtpAction::StartRetr:
            StartTransfer(Mode::Download, {}, a.path.string());
            break;
        case FtpAction::StartStor:
            StartTransfer(Mode::Upload, {}, a.path.string());
            break;
        case FtpAction::Close:
            m_bEnding = true;
            if (m_control && m_control->state() == QAbstractSocket::ConnectedState)
                m_control->disconnectFromHost();  // after the replies are out; End follows
            else
                End();
            break;
    }
}

void CConnectThread::OnIdleTick() {
    if (m_bEnding || m_lastActivity.elapsed() <= m_nTimeoutMs) return;
    SendResponse("426 Connection timed out, aborting transfer");
    Execute({FtpAction::Close, {}, {}});
}

void CConnectThread::End() {
    if (m_bEnded) return;
    m_bEnded = true;
    m_bEnding = true;
    // A transfer cut off by the end of its session has failed.
    if (m_nStatus == kFtpDataSendingFile) PostTransferResult(4);
    if (m_nStatus == kFtpDataReceiving) PostTransferResult(5);
    DestroyDataSocket();
    if (m_idleTimer) {
        m_idleTimer->stop();
        m_idleTimer->deleteLater();
        m_idleTimer = nullptr;
    }
    if (m_control) {
        // End may run inside one of the control socket's own signals; the
        // thread deletes it when it finishes.
        m_control->disconnect(this);
        m_control->abort();
        m_control->deleteLater();
        m_control = nullptr;
    }
    if (m_nLayout >= 0) Post(FtpNotice::LinkClosed);
    Post(FtpNotice::Disconnected, m_strPeerAddress.toStdString(), 0, m_state.loginName);
    emit Ended(m_nId);
    QThread::currentThread()->quit();
}

// ---- data connection ---------------------------------------------------------

void CConnectThread::OpenPassive() {
    DestroyDataSocket();
    m_passive = new QTcpServer(this);
    if (!m_passive->listen(QHostAddress(m_strLocalAddress), 0)) {
        delete m_passive;
        m_passive = nullptr;
        SendResponse("421 Can't create socket");
        return;
    }
    connect(m_passive, &QTcpServer::newConnection, this, &CConnectThread::OnPassiveConnection);
    m_state.passive = true;
    SendResponse(FtpPassiveReply(m_strLocalAddress.toStdString(), m_passive->serverPort()));
}

void CConnectThread::OnPassiveConnection() {
    while (m_passive && m_passive->hasPendingConnections()) {
        QTcpSocket* s = m_passive->nextPendingConnection();
        // Only the machine that holds the control connection may take the
        // transfer; anyone else is turned away and the port keeps waiting.
        if (m_data || Dotted(s->peerAddress()) != m_strPeerAddress) {
            s->abort();
            s->deleteLater();
            continue;
        }
        m_passive->close();
        AttachData(s);
        m_lastActivity.restart();
        if (m_bStartPending) BeginOnData();
    }
}

void CConnectThread::AttachData(QTcpSocket* socket) {
    m_data = socket;
    m_data->setParent(this);
    connect(m_data, &QTcpSocket::readyRead, this, &CConnectThread::OnDataReadable);
    connect(m_data, &QTcpSocket::bytesWritten, this, &CConnectThread::SendMore);
    connect(m_data, &QTcpSocket::disconnected, this, &CConnectThread::OnDataClosed);
    connect(m_data, &QTcpSocket::errorOccurred, this, &CConnectThread::OnDataError);
}

void CConnectThread::StartTransfer(Mode mode, std::string listing, const std::string& path) {
    const bool passive = m_state.passive;
    const std::string address = m_state.address;
    const int port = m_state.port;
    if (!passive) DestroyDataSocket();  // an active transfer gets a new connection
    m_mode = mode;
    m_listing = std::move(listing);
    m_nPosition = 0;
    m_nLength = m_listing.size();
    m_strPath = PathToCp936(path);
    m_file.setFileName(QString::fromStdString(path));
    if (mode == Mode::Download) {
        if (!m_file.open(QIODevice::ReadOnly)) {
            // The client is told at once instead of waiting for data that
            // never comes.
            SendResponse("550 File not accessible");
            PostTransferResult(4);
            DestroyDataSocket();
            return;
        }
        m_nLength = static_cast<uint64_t>(m_file.size());
        Post(FtpNotice::DownloadStart, m_strPath, static_cast<int64_t>(m_nLength));
    }
    if (passive) {
        if (m_data)
            BeginOnData();
        else
            m_bStartPending = true;
        return;
    }
    m_data = new QTcpSocket(this);
    connect(m_data, &QTcpSocket::connected, this, &CConnectThread::OnDataConnected);
    AttachData(m_data);
    m_data->bind(QHostAddress(m_strLocalAddress), 0);
    m_state.address = address;
    m_state.port = port;
    m_data->connectToHost(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
    SendResponse(mode == Mode::List ? "150 Opening data channel for directory list."
                                    : "150 Opening data channel for file transfer.");
}

void CConnectThread::OnDataConnected() {
    m_lastActivity.restart();
    BeginOnData();
}

void CConnectThread::OnDataError() {
    if (!m_data) return;
    // Errors of an open connection end in its close; only a connect that
    // never succeeded is answered here.
    if (m_data->state() == QAbstractSocket::ConnectedState || m_nStatus != kFtpDataIdle) return;
    if (m_state.passive || m_mode == Mode::None) return;
    const bool download = m_mode == Mode::Download;
    m_nStatus = kFtpDataFailed;
    SendResponse("425 Can't open data connection.");
    if (download) PostTransferResult(4);
    DestroyDataSocket();
}

void CConnectThread::BeginOnData() {
    m_bStartPending = false;
    if (!m_data) return;
    // The preliminary reply of the transfer command: sent when the client
    // connects, a client that connects right after PASV would take it for
    // the reply of the next command it sends.
    if (m_state.passive) SendResponse("150 Connection accepted");
    const bool closed = m_data->state() != QAbstractSocket::ConnectedState;
    switch (m_mode) {
        case Mode::List:
            if (closed) return FinishTransfer("426 Connection closed; transfer aborted.", 0);
            m_nStatus = kFtpDataSendingList;
            break;
        case Mode::Download:
            if (closed && m_nLength > 0) return FinishTransfer("426 Connection closed; transfer aborted.", 4);
            m_nStatus = kFtpDataSendingFile;
            break;
        case Mode::Upload:
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                FinishTransfer("450 can't access file.", 5);
                return;
            }
            m_nStatus = kFtpDataReceiving;
            Post(FtpNotice::UploadStart, m_strPath);
            OnDataReadable();
            if (closed) OnDataClosed();
            return;
        case Mode::None:
            return;
    }
    SendMore();
}

void CConnectThread::SendMore() {
    if (!m_data || (m_nStatus != kFtpDataSendingList && m_nStatus != kFtpDataSendingFile)) return;
    const bool file = m_nStatus == kFtpDataSendingFile;
    while (m_nPosition < m_nLength && m_data->bytesToWrite() < kSendWindow) {
        const qint64 n = static_cast<qint64>(std::min<uint64_t>(kPiece, m_nLength - m_nPosition));
        qint64 w;
        if (file) {
            m_piece.resize(n);
            // Read again from the position reached, so nothing is lost or
            // sent twice whatever the socket took.
            if (!m_file.seek(static_cast<qint64>(m_nPosition)) || m_file.read(m_piece.data(), n) != n)
                return FinishTransfer("426 Connection closed; transfer aborted.", 4);
            w = m_data->write(m_piece.constData(), n);
        } else {
            // The listing is sent from an offset; the text is never copied.
            w = m_data->write(m_listing.data() + m_nPosition, n);
        }
        if (w < 0) return FinishTransfer("426 Connection closed; transfer aborted.", file ? 4 : 0);
        m_nPosition += static_cast<uint64_t>(w);
        IncSentBytes(w);
    }
    if (m_nPosition == m_nLength && m_data->bytesToWrite() == 0)
        FinishTransfer("226 Transfer complete", file ? 2 : 0);
}

void CConnectThread::OnDataReadable() {
    if (!m_data || m_nStatus != kFtpDataReceiving) return;
    const QByteArray bytes = m_data->readAll();
    if (bytes.isEmpty()) return;
    IncReceivedBytes(bytes.size());
    if (m_file.write(bytes) != bytes.size()) FinishTransfer("450 can't access file.", 5);
}

void CConnectThread::OnDataClosed() {
    if (!m_data) return;
    switch (m_nStatus) {
        case kFtpDataReceiving:
            OnDataReadable();
            if (m_nStatus != kFtpDataReceiving) return;
            if (!m_file.flush()) return FinishTransfer("450 can't access file.", 5);
            return FinishTransfer("226 Transfer complete", 3);
        case kFtpDataSendingList:
            return FinishTransfer("426 Connection closed; transfer aborted.", 0);
        case kFtpDataSendingFile:
            if (m_nPosition == m_nLength && m_data->bytesToWrite() == 0)
                return FinishTransfer("226 Transfer complete", 2);
            return FinishTransfer("426 Connection closed; transfer aborted.", 4);
        default:
            // Closed before its command came: the command finds it closed.
            return;
    }
}

void CConnectThread::FinishTransfer(const char* reply, int result) {
    m_file.close();
    if (m_data) {
        QTcpSocket* s = m_data;
        m_data = nullptr;
        s->disconnect(this);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (s->state() == QAbstractSocket::ConnectedState)
            s->disconnectFromHost();  // after what is still buffered
        else
            s->deleteLater();
    }
    m_nStatus = kFtpDataIdle;
    SendResponse(reply);
    if (result) PostTransferResult(result);
    DestroyDataSocket();
}

void CConnectThread::DestroyDataSocket() {
    if (m_data) {
        m_data->disconnect(this);
        m_data->abort();
        m_data->deleteLater();
        m_data = nullptr;
    }
    if (m_passive) {
        m_passive->close();
        m_passive->deleteLater();
        m_passive = nullptr;
    }
    m_file.close();
    m_mode = Mode::None;
    m_nStatus = kFtpDataIdle;
    m_bStartPending = false;
    m_listing.clear();
    m_listing.shrink_to_fit();
    m_nPosition = m_nLength = 0;
    m_state.passive = false;
    m_state.port = -1;
    m_state.address.clear();
}

// ---- notices -----------------------------------------------------------------

void CConnectThread::IncSentBytes(int64_t n) {
    m_lastActivity.restart();
    Post(FtpNotice::BytesSent, {}, n);
}

void CConnectThread::IncReceivedBytes(int64_t n) {
    m_lastActivity.restart();
    Post(FtpNotice::BytesReceived, {}, n);
}

void CConnectThread::PostTransferResult(int code) { Post(FtpNotice::Result, {}, code); }

void CConnectThread::Post(FtpNotice::Kind kind, std::string text, int64_t value, std::string text2) {
    FtpNotice n;
    n.kind = kind;
    n.session = m_nId;
    n.layout = m_nLayout;
    n.device = m_nDevice;
    n.text = std::move(text);
    n.text2 = std::move(text2);
    n.value = value;
    emit Notice(n);
}

}  // namespace sparvik
