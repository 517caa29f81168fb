#include "comm/ui/ftp_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <sys/socket.h>

#include <algorithm>

#include "comm/ftp_interpreter.h"
#include "comm/ui/ftp_session.h"
#include "platform/codepage.h"

namespace sparvik {

void CFtpListener::incomingConnection(qintptr handle) {
    // The socket is made on the session's own thread; here only its handle
    // changes hands.
    m_owner.Accept(handle, serverAddress().toString());
}

CFtpService::CFtpService() : m_strWelcome(kFtpWelcome), m_strGoodbye(kFtpGoodbye) {
    qRegisterMetaType<FtpNotice>("sparvik::FtpNotice");
    m_retryTimer.setInterval(kRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { Start(); });
    m_counterTimer.setInterval(kCounterMs);
    connect(&m_counterTimer, &QTimer::timeout, this, &CFtpService::PublishCounters);
}

CFtpService::~CFtpService() { Stop(); }

void CFtpService::SetListenAddresses(std::vector<std::string> addresses) {
    m_listen.clear();
    for (auto& a : addresses) m_listen.push_back({std::move(a), nullptr});
}

std::vector<std::string> CFtpService::ListeningAddresses() const {
    std::vector<std::string> out;
    for (const auto& e : m_listen)
        if (e.listener && e.listener->isListening()) out.push_back(e.address);
    return out;
}

bool CFtpService::Start() {
    if (m_listen.empty()) return false;
    bool retry = false;
    for (auto it = m_listen.rbegin(); it != m_listen.rend(); ++it) {
        if (it->listener) continue;
        // An empty address would mean every address: never. Text that is
        // no address at all will not become one by waiting.
        const QHostAddress address(QString::fromStdString(it->address));
        if (address.isNull()) continue;
        if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any) {
            if (std::find(m_reportedAddresses.begin(), m_reportedAddresses.end(), it->address) ==
                m_reportedAddresses.end()) {
                m_reportedAddresses.push_back(it->address);
                ReportStatus(0, "Host address " + it->address +
                                    " stands for every address of the PC; the server does not listen on it.");
            }
            continue;
        }
        if (!QNetworkInterface::allAddresses().contains(address)) {
            retry = true;
            continue;
        }
        auto listener = std::make_unique<CFtpListener>(*this);
        listener->setMaxPendingConnections(5);
        if (!listener->listen(address, static_cast<quint16>(m_nPort))) {
            if (listener->serverError() == QAbstractSocket::SocketAccessError && !m_bPrivilegeReported) {
                m_bPrivilegeReported = true;
                ReportStatus(0, "Port " + std::to_string(m_nPort) +
                                    " needs privileges: choose a port of 1024 or above in the system settings, "
                                    "or allow the program to use low ports (setcap cap_net_bind_service=+ep).");
            }
            retry = true;
            continue;
        }
        it->listener = std::move(listener);
        m_bRunning = true;
    }
    if (retry && m_bRunning)
        m_retryTimer.start();
    else
        m_retryTimer.stop();
    if (!m_bRunning) return false;
    m_counterTimer.start();
    if (!m_bStartLogged) {
        if (m_systemLog) m_systemLog(Cp936(u8"TolvaneFTP服务器开始运行"));
        m_bStartLogged = true;
    }
    return true;
}

void CFtpService::Stop() {
    const bool wasRunning = m_bRunning;
    m_counterTimer.stop();
    m_retryTimer.stop();
    m_bRunning = false;
    for (auto& e : m_listen) e.listener.reset();
    // Every session is told to end and joined; its notices are queued, so
    // it never waits for this thread.
    for (auto& s : m_sessions) QMetaObject::invokeMethod(s.worker, "Shutdown", Qt::QueuedConnection);
    for (auto& s : m_sessions) {
        s.thread->wait();
        delete s.worker;
        delete s.thread;
    }
    m_sessions.clear();
    // Counters and status lines of the sessions that just ended.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (wasRunning) {
        if (m_systemLog) m_systemLog(Cp936(u8"TolvaneFTP服务器停止运行"));
        m_bStartLogged = false;
    }
}

void CFtpService::Accept(qintptr handle, const QString& localAddress) {
    QString peer;
    {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        if (::getpeername(static_cast<int>(handle), reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
            const QHostAddress a(reinterpret_cast<const sockaddr*>(&sa));
            bool v4 = false;
            const quint32 ip = a.toIPv4Address(&v4);
            peer = v4 ? QHostAddress(ip).toString() : a.toString();
        }
    }
    const auto fromPeer =
        std::count_if(m_sessions.begin(), m_sessions.end(), [&](const Session& s) { return s.peer == peer; });
    const bool full = static_cast<int>(m_sessions.size()) >= kMaxUsers;
    if (full || fromPeer >= kMaxUsersPerAddress) {
        auto* s = new QTcpSocket(this);
        if (s->setSocketDescriptor(handle)) {
            s->write(full ? "421 Too many users, try later.\r\n"
                          : "421 Too many connections from your address, try later.\r\n");
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromHost();
            ReportStatus(0, std::string(full ? "Too many users" : "Too many connections from one address") +
                                ", connection from " + peer.toStdString() + " refused.");
        } else {
            delete s;
        }
        return;
    }
    const quint64 id = m_nNextSession++;
    FtpSessionLimits limits;
    limits.idleMs = m_nTimeoutMs;
    limits.loginMs = m_nLoginDeadlineMs;
    limits.throttle = &m_throttle;
    auto* worker = new CConnectThread(id, handle, localAddress, m_accounts, limits, m_strWelcome, m_strGoodbye);
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("ftp-session-%1").arg(id));
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &CConnectThread::Begin);
    connect(worker, &CConnectThread::Notice, this, &CFtpService::OnNotice, Qt::QueuedConnection);
    connect(worker, &CConnectThread::Ended, this, &CFtpService::OnSessionFinished, Qt::QueuedConnection);
    m_sessions.push_back({worker, thread, peer});
    thread->start();
}

void CFtpService::OnSessionFinished(quint64 id) {
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session& s) { return s.worker->Id() == id; });
    if (it == m_sessions.end()) return;
    it->thread->wait();
    delete it->worker;
    delete it->thread;
    m_sessions.erase(it);
}

void CFtpService::RenumberDevices(const std::function<bool(int& layout, int& device)>& renumber) {
    for (Session& s : m_sessions) {
        if (s.layout < 0 || s.deviceGone) continue;
        if (!renumber(s.layout, s.device)) {
            s.deviceGone = true;
            QMetaObject::invokeMethod(s.worker, "Shutdown", Qt::QueuedConnection);
        }
    }
}

void CFtpService::OnNotice(const FtpNotice& notice) {
    FtpNotice n = notice;
    // A session reports the indexes its account had at login; the device
    // may have moved since, or gone.
    auto session =
        std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session& s) { return s.worker->Id() == n.session; });
    if (session != m_sessions.end() && n.layout >= 0) {
        if (n.kind == FtpNotice::LinkOpen) {
            session->reportedLayout = session->layout = n.layout;
            session->reportedDevice = session->device = n.device;
            session->deviceGone = false;
        } else if (n.layout == session->reportedLayout && n.device == session->reportedDevice) {
            n.layout = session->deviceGone ? -1 : session->layout;
            n.device = session->deviceGone ? -1 : session->device;
        }
    }
    const bool device = m_pDeviceNotify && n.layout >= 0;
    switch (n.kind) {
        case FtpNotice::Connected:
            ++m_nCurrentConnections;
            ++m_nTotalConnections;
            ReportStatus(0, "[" + std::to_string(n.session) + "] Client connected from " + n.text + ".");
            break;
        case FtpNotice::Disconnected:
            --m_nCurrentConnections;
            ReportStatus(0, "[" + std::to_string(n.session) + "] Client disconnected from " + n.text + ".");
            emit m_sink.OnUserDisconnected(n.session, FromCp936(n.text2));
            break;
        case FtpNotice::BytesSent:
            OnTransferStatistics(0, n.value);
            if (device) m_pDeviceNotify->OnFtpTransfer(n.layout, n.device, 0, n.value);
            break;
        case FtpNotice::BytesReceived:
            OnTransferStatistics(1, n.value);
            if (device) m_pDeviceNotify->OnFtpTransfer(n.layout, n.device, 1, n.value);
            break;
        case FtpNotice::Result:
            OnTransferStatistics(2, n.value);
            if (device) m_pDeviceNotify->OnFtpTransfer(n.layout, n.device, 2, n.value);
            break;
        case FtpNotice::LinkOpen:
            if (device) m_pDeviceNotify->OnFtpLinkOpen(n.layout, n.device);
            break;
        case FtpNotice::LinkClosed:
            if (device) m_pDeviceNotify->OnFtpLinkClosed(n.layout, n.device);
            break;
        case FtpNotice::DownloadStart:
            if (device) m_pDeviceNotify->OnFtpDownloadStart(n.layout, n.device, n.text, n.value);
            break;
        case FtpNotice::UploadStart:
            if (device) m_pDeviceNotify->OnFtpUploadStart(n.layout, n.device, n.text);
            break;
        case FtpNotice::Status:
            ReportStatus(0, n.text);
            break;
    }
}

void CFtpService::OnTransferStatistics(int kind, int64_t value) {
    switch (kind) {
        case 0: m_nBytesSent += value; break;
        case 1: m_nBytesReceived += value; break;
        case 2:
            if (value == 2) ++m_nDownloadsCompleted;
            if (value == 3) ++m_nUploadsCompleted;
            if (value == 4) ++m_nDownloadsFailed;
            if (value == 5) ++m_nUploadsFailed;
            break;
        default: break;
    }
}

void CFtpService::ReportStatus(int type, const std::string& text) { emit m_sink.OnStatus(type, FromCp936(text)); }

void CFtpService::PublishCounters() {
    emit m_sink.OnBytesSent(m_nBytesSent);
    emit m_sink.OnBytesReceived(m_nBytesReceived);
    const int64_t values[6] = {m_nTotalConnections,  m_nCurrentConnections, m_nDownloadsCompleted,
                               m_nUploadsCompleted, m_nDownloadsFailed,    m_nUploadsFailed};
    for (int i = 0; i < 6; ++i) emit m_sink.OnStatistic(i, values[i]);
}

}  // namespace sparvik
