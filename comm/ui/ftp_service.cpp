/*
 * Runs an FTP server on the thread that owns the service and gives each admitted connection a
 * worker on a thread of its own. A listener passes the raw handle to Accept, which either turns
 * the peer away with a 421 line or creates the worker. From then on the worker's queued notices
 * come back through OnNotice, which updates the counters, the status sink and the tile of the
 * device. The session list and the counters are touched on the service's thread alone and so carry
 * no lock. Start may be called repeatedly, as the retry timer does; Stop joins the sessions before
 * it returns.
 */
#include "comm/ui/ftp_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <sys/socket.h>
#include <unistd.h>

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
    // A queued signal can carry an FtpNotice only once the type is registered, so this comes
    // before a session can exist.
    qRegisterMetaType<FtpNotice>("sparvik::FtpNotice");
    m_retryTimer.setInterval(kRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { Start(); });
    m_counterTimer.setInterval(kCounterMs);
    connect(&m_counterTimer, &QTimer::timeout, this, &CFtpService::PublishCounters);
}

// Runs while the members still exist: running sessions hold a pointer to m_throttle, and the last
// notices still go out through m_sink.
CFtpService::~CFtpService() { Stop(); }

// Dropping the old entries destroys their listeners, so even an address that stays in the list is
// silent until the next Start. Sessions already accepted go on.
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

// Walks the folders of all accounts and deletes regular files whose name IsFtpUploadTemp accepts.
// The names alone do not tell a live upload from a dead one, which is why Start calls this only
// while nothing runs.
int CFtpService::RemoveUploadRemnants() {
    std::vector<CUser> users;
    m_accounts.GetUsers(users);
    std::vector<std::filesystem::path> done;
    int removed = 0;
    for (const auto& u : users)
        for (const auto& d : u.m_arrDirectories) {
            const std::filesystem::path folder = PathFromCp936(d.m_strPath);
            // Accounts may share a folder; the same path is walked once. A folder nested in
            // another is walked again and finds nothing left to delete.
            if (folder.empty() || std::find(done.begin(), done.end(), folder) != done.end()) continue;
            done.push_back(folder);
            std::error_code ec;
            // Links are not followed: what lies behind them is no shared folder.
            for (std::filesystem::recursive_directory_iterator
                     it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end;
                 it.increment(ec)) {
                const std::string name = it->path().filename().native();
                std::error_code e2;
                // is_regular_file follows a link and would accept one that points to a file, hence
                // the separate link test. The separate e2 keeps trouble with one file from ending
                // the walk, which stops on ec.
                if (!IsFtpUploadTemp(name) || !it->is_regular_file(e2) || it->is_symlink(e2)) continue;
                if (std::filesystem::remove(it->path(), e2)) {
                    ++removed;
                    ReportStatus(0, "Removed " + PathToCp936(it->path()) +
                                        ", left by an upload that the station did not finish.");
                }
            }
        }
    return removed;
}

// Tries the entries that have no listener yet and leaves the others alone, so a repeated call only
// fills gaps.
bool CFtpService::Start() {
    if (m_listen.empty()) return false;
    // Uploads of sessions that ran when the station was killed: nothing
    // will ever finish them. (Not while sessions run: theirs are live.)
    if (!m_bRunning && m_sessions.empty()) RemoveUploadRemnants();
    // Set for failures that time can cure: an address the PC lacks at the moment or a listen call
    // that failed. Unusable text and wildcard addresses do not set it.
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
        // Owned locally until it listens; a failed attempt destroys it, and the next pass starts
        // with a fresh socket.
        auto listener = std::make_unique<CFtpListener>(*this);
        listener->setMaxPendingConnections(5);
        if (!listener->listen(address, static_cast<quint16>(m_nPort))) {
            // The flag keeps the ten-second retries from repeating this advice.
            if (listener->serverError() == QAbstractSocket::SocketAccessError && !m_bPrivilegeReported) {
                m_bPrivilegeReported = true;
                ReportStatus(0, "Port " + std::to_string(m_nPort) +
                                    " needs privileges: choose a port of 1024 or above in the system settings, "
                                    "or allow the program to use low ports (setcap cap_net_bind_service=+ep).");
            }
            retry = true;
            continue;
        }
        // Stored only after listen succeeded, so the null test at the top of the loop tells the
        // open entries from the done ones.
        it->listener = std::move(listener);
        m_bRunning = true;
    }
    if (retry && m_bRunning)
        m_retryTimer.start();
    else
        m_retryTimer.stop();
    if (!m_bRunning) return false;
    m_counterTimer.start();
    // One start line per run: later calls from the retry timer find the flag set, and Stop clears
    // it.
    if (!m_bStartLogged) {
        if (m_systemLog) m_systemLog(Cp936(u8"TolvaneFTP服务器开始运行"));
        m_bStartLogged = true;
    }
    return true;
}

// The order matters: timers and listeners go first so that no new session appears, then the
// sessions are told, joined and deleted, and at last their remaining notices are delivered here.
void CFtpService::Stop() {
    const bool wasRunning = m_bRunning;
    m_counterTimer.stop();
    m_retryTimer.stop();
    m_bRunning = false;
    for (auto& e : m_listen) e.listener.reset();
    // Every session is told to end and joined; its notices are queued, so
    // it never waits for this thread.
    for (auto& s : m_sessions) QMetaObject::invokeMethod(s.worker, "Shutdown", Qt::QueuedConnection);
    // Joining starts after all were told, so they wind down side by side. The worker may be
    // deleted only when its thread no longer runs.
    for (auto& s : m_sessions) {
        s.thread->wait();
        delete s.worker;
        delete s.thread;
    }
    // Emptied before the queued events are delivered, because OnNotice and OnSessionFinished look
    // sessions up through s.worker, which is deleted by now.
    m_sessions.clear();
    // Counters and status lines of the sessions that just ended.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Comes after the last notices, which may themselves have been held back; the timer that
    // normally flushes is already stopped.
    FlushLimitedStatus(true);
    // A second Stop, such as the destructor's after an explicit one, writes no second stop line.
    if (wasRunning) {
        if (m_systemLog) m_systemLog(Cp936(u8"TolvaneFTP服务器停止运行"));
        m_bStartLogged = false;
    }
}

// Answers on the service's own thread without making a session, so a refused peer appears in
// neither connection counter.
void CFtpService::Refuse(qintptr handle, const QString& peer, const char* reply, const std::string& why) {
    auto* s = new QTcpSocket(this);
    // On failure the socket has not taken the handle over, so it is closed by hand.
    if (!s->setSocketDescriptor(handle)) {
        delete s;
        ::close(static_cast<int>(handle));
        return;
    }
    s->write(reply);
    // Connected before the disconnect is asked for, which may finish at once. disconnectFromHost
    // sends the pending reply first.
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromHost();
    ReportLimited(why, peer.toStdString(), why + ", connection from " + peer.toStdString() + " refused.");
}

// Checks in order the places per address, the shared places and the rate of new connections; a
// controller's address skips the last two.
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
    // A peer that went before it was accepted: nobody to serve or to name.
    if (peer.isEmpty()) {
        ::close(static_cast<int>(handle));
        return;
    }
    // Fetched for each connection, so a changed account list counts from the next one on.
    std::vector<CUser> users;
    m_accounts.GetUsers(users);
    const bool controller = FtpIsControllerAddress(users, peer.toStdString());
    const auto fromPeer =
        std::count_if(m_sessions.begin(), m_sessions.end(), [&](const Session& s) { return s.peer == peer; });
    if (fromPeer >= kMaxUsersPerAddress)
        return Refuse(handle, peer, "421 Too many connections from your address, try later.\r\n",
                      "Too many connections from one address");
    if (!controller) {
        const auto shared =
            std::count_if(m_sessions.begin(), m_sessions.end(), [](const Session& s) { return !s.controller; });
        if (shared >= kMaxUsers) return Refuse(handle, peer, "421 Too many users, try later.\r\n", "Too many users");
        // Asked last, so peers already refused for lack of a place do not reach the rate limiter.
        if (!m_rate.Admit(peer.toStdString()))
            return Refuse(handle, peer, "421 Too many new connections, try later.\r\n", "Too many new connections");
    }
    // Ids are not reused, so a late notice cannot be taken for one of a newer session.
    const quint64 id = m_nNextSession++;
    FtpSessionLimits limits;
    limits.idleMs = m_nTimeoutMs;
    limits.loginMs = m_nLoginDeadlineMs;
    limits.throttle = &m_throttle;
    // Made without a parent, since an object with one cannot move to another thread; Stop or
    // OnSessionFinished deletes it.
    auto* worker =
        new CConnectThread(id, handle, localAddress, peer, m_accounts, limits, m_strWelcome, m_strGoodbye);
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("ftp-session-%1").arg(id));
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &CConnectThread::Begin);
    // Queued, so the slots run on the service's thread and the session does not wait for them.
    // Events of one session arrive in the order it emitted them.
    connect(worker, &CConnectThread::Notice, this, &CFtpService::OnNotice, Qt::QueuedConnection);
    connect(worker, &CConnectThread::Ended, this, &CFtpService::OnSessionFinished, Qt::QueuedConnection);
    Session session{worker, thread, peer};
    session.controller = controller;
    // Listed at once, so the limits above count it for the next connection even if its thread has
    // not run yet.
    m_sessions.push_back(session);
    thread->start();
}

void CFtpService::OnSessionFinished(quint64 id) {
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const Session& s) { return s.worker->Id() == id; });
    if (it == m_sessions.end()) return;
    // The thread may still be winding down when Ended arrives; both objects must outlive it.
    it->thread->wait();
    delete it->worker;
    delete it->thread;
    m_sessions.erase(it);
}

// The callback rewrites the session's current indexes in place, while the reported pair stays as
// it was at login because OnNotice compares against it.
void CFtpService::RenumberDevices(const std::function<bool(int& layout, int& device)>& renumber) {
    for (Session& s : m_sessions) {
        if (s.layout < 0 || s.deviceGone) continue;
        if (!renumber(s.layout, s.device)) {
            // Marked before the shutdown, so notices still on their way reach no tile.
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
            // Example: a login at (0, 1) whose device moved to (0, 0) goes on reporting (0, 1),
            // and the tile at (0, 0) is told. For a deleted device both become -1.
            n.layout = session->deviceGone ? -1 : session->layout;
            n.device = session->deviceGone ? -1 : session->device;
        }
    }
    // False for layout -1, which silences the tile while counters and status lines go on.
    const bool device = m_pDeviceNotify && n.layout >= 0;
    switch (n.kind) {
        case FtpNotice::Connected:
            ++m_nCurrentConnections;
            ++m_nTotalConnections;
            // Lines about a controller are reported in full; those of other addresses pass the
            // limiter under one key per kind of event.
            if (session != m_sessions.end() && session->controller)
                ReportStatus(0, "[" + std::to_string(n.session) + "] Client connected from " + n.text + ".");
            else
                ReportLimited("Client connections", n.text,
                              "[" + std::to_string(n.session) + "] Client connected from " + n.text + ".");
            break;
        case FtpNotice::Disconnected:
            --m_nCurrentConnections;
            if (session != m_sessions.end() && session->controller)
                ReportStatus(0, "[" + std::to_string(n.session) + "] Client disconnected from " + n.text + ".");
            else
                ReportLimited("Client disconnections", n.text,
                              "[" + std::to_string(n.session) + "] Client disconnected from " + n.text + ".");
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

void CFtpService::ReportLimited(const std::string& key, const std::string& peer, const std::string& text) {
    // A line the limiter holds back is not sent here; FlushLimitedStatus later reports whatever
    // Flush returns.
    if (m_statusLimit.Allow(key, peer)) ReportStatus(0, text);
}

void CFtpService::FlushLimitedStatus(bool all) {
    for (const auto& line : m_statusLimit.Flush(FtpStatusLimiter::Clock::now(), all)) ReportStatus(0, line);
}

void CFtpService::PublishCounters() {
    FlushLimitedStatus(false);
    // Totals, not increments: a receiver that misses one emission is right again after the next.
    emit m_sink.OnBytesSent(m_nBytesSent);
    emit m_sink.OnBytesReceived(m_nBytesReceived);
    // The position is the index that OnStatistic documents, so the order here is part of the
    // interface.
    const int64_t values[6] = {m_nTotalConnections,  m_nCurrentConnections, m_nDownloadsCompleted,
                               m_nUploadsCompleted, m_nDownloadsFailed,    m_nUploadsFailed};
    for (int i = 0; i < 6; ++i) emit m_sink.OnStatistic(i, values[i]);
}

}  // namespace sparvik
