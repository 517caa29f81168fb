#include "comm/ui/ftp_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace sparvik {

namespace {

// Dotted IPv4 text of an address, also when the stack hands it over in its
// IPv6-mapped form.
QString Dotted(const QHostAddress& a) {
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}

QString PeerOf(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
    return Dotted(QHostAddress(reinterpret_cast<const sockaddr*>(&sa)));
}

std::string ErrorText(int err) { return std::strerror(err); }

// A name in the target's folder that no client can name (see
// kFtpUploadPrefix) and no other upload uses.
int CreateUploadTemp(const fs::path& target, fs::path& temp) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tail[24];
        std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(random()));
        temp = target.parent_path() / (std::string(kFtpUploadPrefix) + tail + ".part");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The new program keeps the owner and the permissions of the
            // one it replaces (the owner first: a change of owner may clear
            // set-id bits).
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
                    ::fchown(fd, st.st_uid, st.st_gid) != 0 && st.st_uid != ::geteuid()) {
                    ::close(fd);
                    ::unlink(temp.c_str());
                    errno = EPERM;
                    break;
                }
                ::fchmod(fd, st.st_mode & 07777);
            }
            return fd;
        }
        if (errno != EEXIST) break;
    }
    temp.clear();
    return -1;
}

// Waits up to a short time until the data connection can go on (events of
// data) while nothing waits on the control connection, instead of a round
// through the event loop for every buffer the peer takes.
bool DataReadySoon(int dataFd, short events, int controlFd) {
    pollfd fds[2] = {{dataFd, events, 0}, {controlFd, POLLIN, 0}};
    const int n = ::poll(fds, controlFd >= 0 ? 2 : 1, 20);
    return n > 0 && (fds[0].revents & (events | POLLERR | POLLHUP)) && !(fds[1].revents & POLLIN);
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

CConnectThread::CConnectThread(quint64 id, qintptr handle, QString localAddress, QString peer,
                               CFtpAccountList& accounts, FtpSessionLimits limits, std::string welcome,
                               std::string goodbye)
    : m_nId(id),
      m_handle(handle),
      m_strLocalAddress(std::move(localAddress)),
      m_strPeerAddress(std::move(peer)),
      m_accounts(accounts),
      m_limits(limits),
      m_strWelcome(std::move(welcome)),
      m_strGoodbye(std::move(goodbye)) {}

CConnectThread::~CConnectThread() {
    // Stop may delete a session that never ran its End.
    DropUploadFile();
    if (m_dataFd >= 0) ::close(m_dataFd);
    if (m_fileFd >= 0) ::close(m_fileFd);
}

void CConnectThread::Begin() {
    // A peer that closes a data connection in the middle of a download must
    // not end the process: the write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    m_control = new QTcpSocket(this);
    m_lastActivity.start();
    m_sinceConnect.start();
    if (!m_control->setSocketDescriptor(m_handle)) {
        End();
        return;
    }
    // A peer that is gone already keeps the address the listener saw.
    if (const QString now = Dotted(m_control->peerAddress()); !now.isEmpty()) m_strPeerAddress = now;
    m_strLocalAddress = Dotted(m_control->localAddress());
    m_control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Commands are taken from the socket only while the replies keep
    // draining; what the peer sends meanwhile waits in the network.
    m_control->setReadBufferSize(4096);
    connect(m_control, &QTcpSocket::readyRead, this, &CConnectThread::PumpControl);
    connect(m_control, &QTcpSocket::bytesWritten, this, &CConnectThread::PumpControl);
    connect(m_control, &QTcpSocket::disconnected, this, &CConnectThread::End);
    Post(FtpNotice::Connected, m_strPeerAddress.toStdString());
    m_clock = new QTimer(this);
    const int64_t shortest = std::min(m_limits.idleMs, m_limits.loginMs);
    m_clock->setInterval(static_cast<int>(std::clamp<int64_t>(shortest / 4, 20, 1000)));
    connect(m_clock, &QTimer::timeout, this, &CConnectThread::OnClockTick);
    m_clock->start();
    SendResponse("220 " + m_strWelcome);
}

void CConnectThread::Shutdown() { End(); }

// ---- control connection ------------------------------------------------------

bool CConnectThread::SendResponse(const std::string& text) {
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState) {
        End();
        return false;
    }
    const std::string line = FtpReplyText(text) + "\r\n";
    const qint64 n = m_control->write(line.data(), static_cast<qint64>(line.size()));
    if (n < 0) {
        End();
        return false;
    }
    // Out at once: a transfer that follows may keep the thread from the
    // event loop for a while, and the client waits for this reply first.
    m_control->flush();
    Post(FtpNotice::BytesSent, {}, n);
    return true;
}

void CConnectThread::PumpControl() {
    if (!m_control) return;
    int64_t received = 0;
    while (!m_bEnding && !m_bEnded && !m_bHeld && m_control->bytesToWrite() < kMaxUnsent) {
        if (m_lines.empty()) {
            char chunk[512];
            const qint64 n = m_control->read(chunk, sizeof chunk);
            if (n <= 0) break;
            received += n;
            std::vector<std::string> lines;
            const bool ok = m_cutter.Feed(std::string_view(chunk, static_cast<size_t>(n)), lines);
            for (auto& l : lines) m_lines.push_back(std::move(l));
            if (!ok) {
                // A peer that never ends its line must not fill the memory;
                // the complete lines before it still run.
                m_lines.push_back({});
            }
            continue;
        }
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        if (line.empty()) {
            Status("[" + std::to_string(m_nId) + "] Command line too long, session closed.");
            SendResponse("500 Line too long.");
            CloseSession();
            break;
        }
        // Guesses from an address that failed before wait before their
        // password is even checked.
        if (!m_bDelayServed && m_limits.throttle && FtpIsPassword(line)) {
            std::vector<CUser> users;
            m_accounts.GetUsers(users);
            const std::string peer = m_strPeerAddress.toStdString();
            // Never as long as the login deadline: a guess that waited
            // still gets its answer, and so does the right password.
            const int64_t delay =
                std::min(m_limits.throttle->DelayMs(peer, FtpIsControllerLogin(users, m_state.loginName, peer)),
                         m_limits.loginMs / 3);
            if (delay > 0) {
                m_lines.push_front(std::move(line));
                m_bHeld = true;
                QTimer::singleShot(static_cast<int>(delay), this, [this] {
                    m_bHeld = false;
                    m_bDelayServed = true;
                    PumpControl();
                });
                break;
            }
        }
        m_bDelayServed = false;
        RunLine(line);
    }
    if (received > 0) Post(FtpNotice::BytesReceived, {}, received);
}

void CConnectThread::RunLine(const std::string& line) {
    // Only a complete command shows that the client is still there.
    m_lastActivity.restart();
    FtpSessionEnv env;
    env.peerAddress = m_strPeerAddress.toStdString();
    env.accounts = [this] {
        std::vector<CUser> users;
        m_accounts.GetUsers(users);
        return users;
    };
    env.dataStatus = m_nStatus;
    env.now = std::time(nullptr);
    const bool wasLoggedIn = m_state.loggedIn;
    const auto actions = FtpInterpret(line, m_state, env);
    if (!wasLoggedIn && m_limits.throttle && FtpIsPassword(line)) {
        const std::string address = m_strPeerAddress.toStdString();
        if (m_state.loggedIn) {
            m_limits.throttle->Succeeded(address);
        } else {
            m_limits.throttle->Failed(address);
            Status("[" + std::to_string(m_nId) + "] Login failed for user \"" + FtpLogText(m_state.loginName) +
                   "\" from " + address + ".");
        }
    }
    for (const auto& a : actions) {
        if (m_bEnded) return;
        Execute(a);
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
            if (m_dataFd >= 0 || m_passive) {
                if (m_nStatus == kFtpDataSendingFile) PostTransferResult(4);
                if (m_nStatus == kFtpDataReceiving) {
                    Status("[" + std::to_string(m_nId) + "] Upload of " + FtpLogText(m_strPath) +
                           " aborted by the client; the file was not changed.");
                    PostTransferResult(5);
                }
                DestroyDataSocket();
            }
            break;
        case FtpAction::StartList:
            StartTransfer(Mode::List, a.text, {});
            break;
        case FtpAction::StartRetr:
            StartTransfer(Mode::Download, {}, a.path);
            break;
        case FtpAction::StartStor:
            StartTransfer(Mode::Upload, {}, a.path);
            break;
        case FtpAction::Close:
            CloseSession();
            break;
    }
}

void CConnectThread::CloseSession() {
    m_bEnding = true;
    if (m_control && m_control->state() == QAbstractSocket::ConnectedState)
        m_control->disconnectFromHost();  // after the replies are out; End follows
    else
        End();
}

void CConnectThread::OnClockTick() {
    if (m_bEnding) return;
    if (!m_state.loggedIn && m_sinceConnect.elapsed() > m_limits.loginMs) {
        Status("[" + std::to_string(m_nId) + "] No login from " + m_strPeerAddress.toStdString() +
               " in time, session closed.");
        SendResponse("421 Login time exceeded, closing control connection.");
        CloseSession();
        return;
    }
    if (m_lastActivity.elapsed() <= m_limits.idleMs) return;
    SendResponse("426 Connection timed out, aborting transfer");
    CloseSession();
}

void CConnectThread::End() {
    if (m_bEnded) return;
    m_bEnded = true;
    m_bEnding = true;
    // A transfer cut off by the end of its session has failed.
    if (m_nStatus == kFtpDataSendingFile) PostTransferResult(4);
    if (m_nStatus == kFtpDataReceiving) {
        Status("[" + std::to_string(m_nId) + "] Upload of " + FtpLogText(m_strPath) +
               " failed: the control connection was lost; the file was not changed.");
        PostTransferResult(5);
    }
    DestroyDataSocket();
    if (m_clock) {
        m_clock->stop();
        m_clock->deleteLater();
        m_clock = nullptr;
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
    m_passive = new FtpPassivePort([this](qintptr h) { OnPassiveHandle(h); }, this);
    if (!m_passive->listen(QHostAddress(m_strLocalAddress), 0)) {
        delete m_passive;
        m_passive = nullptr;
        SendResponse("421 Can't create socket");
        return;
    }
    m_state.passive = true;
    SendResponse(FtpPassiveReply(m_strLocalAddress.toStdString(), m_passive->serverPort()));
}

void CConnectThread::OnPassiveHandle(qintptr handle) {
    const int fd = static_cast<int>(handle);
    // Only the machine that holds the control connection may take the
    // transfer; anyone else is turned away and the port keeps waiting.
    if (m_dataFd >= 0 || !m_passive || PeerOf(fd) != m_strPeerAddress) {
        ::close(fd);
        return;
    }
    m_passive->close();
    m_passive->deleteLater();
    m_passive = nullptr;
    AttachData(fd);
    if (m_bStartPending) BeginOnData();
}

void CConnectThread::AttachData(int fd) {
    m_dataFd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_readNote = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_readNote->setEnabled(false);
    connect(m_readNote, &QSocketNotifier::activated, this, &CConnectThread::ReceiveMore);
    m_writeNote = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNote->setEnabled(false);
    connect(m_writeNote, &QSocketNotifier::activated, this, [this] {
        if (m_bConnecting)
            OnActiveConnected();
        else
            SendMore();
    });
}

void CConnectThread::StartTransfer(Mode mode, std::string listing, const fs::path& path) {
    const bool passive = m_state.passive;
    const std::string address = m_state.address;
    const int port = m_state.port;
    if (!passive) DestroyDataSocket();  // an active transfer gets a new connection
    m_mode = mode;
    m_listing = std::move(listing);
    m_nPosition = 0;
    m_nLength = m_listing.size();
    m_target = path;
    m_strPath = PathToCp936(path);
    if (mode == Mode::Download) {
        m_fileFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (m_fileFd < 0 || ::fstat(m_fileFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // The client is told at once instead of waiting for data that
            // never comes.
            SendResponse("550 File not accessible");
            PostTransferResult(4);
            DestroyDataSocket();
            return;
        }
        m_nLength = static_cast<uint64_t>(st.st_size);
        Post(FtpNotice::DownloadStart, m_strPath, static_cast<int64_t>(m_nLength));
    }
    if (passive) {
        if (m_dataFd >= 0)
            BeginOnData();
        else
            m_bStartPending = true;
        return;
    }
    m_state.address = address;
    m_state.port = port;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    const bool addressed = ::inet_pton(AF_INET, m_strLocalAddress.toLatin1().constData(), &local.sin_addr) == 1 &&
                           ::inet_pton(AF_INET, address.c_str(), &remote.sin_addr) == 1;
    SendResponse(mode == Mode::List ? "150 Opening data channel for directory list."
                                    : "150 Opening data channel for file transfer.");
    int rc = -1;
    if (fd >= 0 && addressed && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    if (fd < 0 || (rc != 0 && errno != EINPROGRESS)) {
        if (fd >= 0) ::close(fd);
        m_nStatus = kFtpDataFailed;
        SendResponse("425 Can't open data connection.");
        if (mode == Mode::Download) PostTransferResult(4);
        DestroyDataSocket();
        return;
    }
    AttachData(fd);
    m_bConnecting = true;
    m_writeNote->setEnabled(true);
}

void CConnectThread::OnActiveConnected() {
    m_bConnecting = false;
    m_writeNote->setEnabled(false);
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(m_dataFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
        const bool download = m_mode == Mode::Download;
        m_nStatus = kFtpDataFailed;
        SendResponse("425 Can't open data connection.");
        if (download) PostTransferResult(4);
        DestroyDataSocket();
        return;
    }
    BeginOnData();
}

void CConnectThread::BeginOnData() {
    m_bStartPending = false;
    if (m_dataFd < 0) return;
    // The preliminary reply of the transfer command: sent when the client
    // connects, a client that connects right after PASV would take it for
    // the reply of the next command it sends.
    if (m_state.passive) SendResponse("150 Connection accepted");
    m_lastActivity.restart();
    switch (m_mode) {
        case Mode::List:
            m_nStatus = kFtpDataSendingList;
            break;
        case Mode::Download:
            m_nStatus = kFtpDataSendingFile;
            break;
        case Mode::Upload: {
            // The data goes to a new file beside the old one, which stays
            // untouched until the whole upload has arrived.
            m_fileFd = CreateUploadTemp(m_target, m_uploadTemp);
            if (m_fileFd < 0) {
                Status("[" + std::to_string(m_nId) + "] Upload of " + FtpLogText(m_strPath) +
                       " failed: cannot create a file in its folder (" + ErrorText(errno) + ").");
                FinishTransfer("450 can't access file.", 5);
                return;
            }
            m_nStatus = kFtpDataReceiving;
            m_buffer.resize(1 << 20);
            Post(FtpNotice::UploadStart, m_strPath);
            m_readNote->setEnabled(true);
            ReceiveMore();
            return;
        }
        case Mode::None:
            return;
    }
    m_writeNote->setEnabled(true);
    SendMore();
}

void CConnectThread::SendMore() {
    if (m_dataFd < 0 || (m_nStatus != kFtpDataSendingList && m_nStatus != kFtpDataSendingFile)) return;
    const bool file = m_nStatus == kFtpDataSendingFile;
    int64_t moved = 0;
    while (m_nPosition < m_nLength && moved < kSlice) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(4u << 20, m_nLength - m_nPosition));
        ssize_t n;
        if (file) {
            off_t offset = static_cast<off_t>(m_nPosition);
            n = ::sendfile(m_dataFd, m_fileFd, &offset, want);
            if (n == 0) {
                // The file became shorter while it was sent.
                IncSentBytes(moved);
                return FinishTransfer("426 Connection closed; transfer aborted.", 4);
            }
        } else {
            n = ::send(m_dataFd, m_listing.data() + m_nPosition, want, MSG_NOSIGNAL);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (DataReadySoon(m_dataFd, POLLOUT, ControlFd())) continue;
                break;
            }
            IncSentBytes(moved);
            return FinishTransfer("426 Connection closed; transfer aborted.", file ? 4 : 0);
        }
        m_nPosition += static_cast<uint64_t>(n);
        moved += n;
    }
    IncSentBytes(moved);
    if (m_nPosition == m_nLength) {
        CloseDataFd(true);
        FinishTransfer("226 Transfer complete", file ? 2 : 0);
    }
}

void CConnectThread::ReceiveMore() {
    if (m_dataFd < 0 || m_nStatus != kFtpDataReceiving) return;
    int64_t moved = 0;
    bool ended = false;
    int failure = 0;
    while (moved < kSlice) {
        const ssize_t n = ::recv(m_dataFd, m_buffer.data(), m_buffer.size(), 0);
        if (n > 0) {
            if (!WriteAll(m_fileFd, m_buffer.data(), static_cast<size_t>(n))) {
                const int err = errno;
                IncReceivedBytes(moved + n);
                m_nPosition += static_cast<uint64_t>(n);
                return FailUpload("450 can't access file.", "cannot write the file (" + ErrorText(err) + ")");
            }
            m_nPosition += static_cast<uint64_t>(n);
            moved += n;
            continue;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
            break;
        }
        break;
    }
    IncReceivedBytes(moved);
    if (failure)
        return FailUpload("426 Connection closed; transfer aborted.",
                          "the data connection broke (" + ErrorText(failure) + ")");
    if (!ended) return;
    // The client ended its data in order; but a client whose control
    // connection is gone may have ended it only because it went away, and
    // will never learn whether the file arrived.
    if (!ControlOutlivesData())
        return FailUpload("426 Connection closed; transfer aborted.",
                          "the control connection was lost when the data ended");
    // Someone may have made the program read-only meanwhile.
    if (::access(m_target.c_str(), F_OK) == 0 && !FtpStationMayReplace(m_target))
        return FailUpload("550 Permission denied", "the file became write-protected");
    // The file takes the place of the old one once it holds every byte
    // that came. (It is not forced to the disk first: that would take
    // longer than the transfer itself; the rename alone already means that
    // the name holds the old program or the whole new one.)
    struct stat st {};
    if (::fstat(m_fileFd, &st) != 0 || static_cast<uint64_t>(st.st_size) != m_nPosition)
        return FailUpload("450 can't access file.", "the file did not receive every byte");
    const int closed = ::close(m_fileFd);
    m_fileFd = -1;
    if (closed != 0)
        return FailUpload("450 can't access file.", "cannot write the file (" + ErrorText(errno) + ")");
    if (::rename(m_uploadTemp.c_str(), m_target.c_str()) != 0)
        return FailUpload("450 can't access file.", "cannot replace the file (" + ErrorText(errno) + ")");
    m_uploadTemp.clear();
    CloseDataFd(true);
    FinishTransfer("226 Transfer complete", 3);
}

int CConnectThread::ControlFd() const {
    return m_control ? static_cast<int>(m_control->socketDescriptor()) : -1;
}

bool CConnectThread::ControlOutlivesData() const {
    const int fd = ControlFd();
    if (fd < 0 || !ControlAlive()) return false;
    // A client killed in the middle of an upload has its connections closed
    // by its system, the data one possibly first: an end of the control
    // connection that follows within the grace means the data end was no
    // completed upload. A client that is alive sends nothing now: it waits
    // for the reply. Only the end is watched for, not the bytes of a
    // command (ABOR).
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int left = kUploadGraceMs - static_cast<int>(t.elapsed());
        if (left <= 0) break;
        pollfd p{fd, POLLRDHUP, 0};
        const int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return false;
    }
    return ControlAlive();
}

bool CConnectThread::ControlAlive() const {
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState) return false;
    // Qt may not have looked at the socket since the peer closed or reset
    // it: ask the socket itself, without taking anything from it.
    char c;
    const ssize_t n =
        ::recv(ControlFd(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

void CConnectThread::FailUpload(const char* reply, const std::string& why) {
    DropUploadFile();
    Status("[" + std::to_string(m_nId) + "] Upload of " + FtpLogText(m_strPath) + " failed: " + why +
           "; the file was not changed.");
    CloseDataFd(false);
    FinishTransfer(reply, 5);
}

void CConnectThread::DropUploadFile() {
    if (m_fileFd >= 0 && !m_uploadTemp.empty()) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    if (!m_uploadTemp.empty()) {
        ::unlink(m_uploadTemp.c_str());
        m_uploadTemp.clear();
    }
}

void CConnectThread::CloseDataFd(bool graceful) {
    delete m_readNote;
    m_readNote = nullptr;
    delete m_writeNote;
    m_writeNote = nullptr;
    if (m_dataFd >= 0) {
        // After a complete transfer the peer gets an orderly end of the
        // stream; after a failure the connection is reset.
        if (graceful) {
            ::shutdown(m_dataFd, SHUT_WR);
        } else {
            const linger hard{1, 0};
            ::setsockopt(m_dataFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(m_dataFd);
        m_dataFd = -1;
    }
    m_bConnecting = false;
}

void CConnectThread::FinishTransfer(const char* reply, int result) {
    DropUploadFile();
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    CloseDataFd(true);
    m_nStatus = kFtpDataIdle;
    SendResponse(reply);
    if (result) PostTransferResult(result);
    DestroyDataSocket();
}

void CConnectThread::DestroyDataSocket() {
    CloseDataFd(false);
    if (m_passive) {
        m_passive->close();
        m_passive->deleteLater();
        m_passive = nullptr;
    }
    DropUploadFile();
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    m_buffer.clear();
    m_buffer.shrink_to_fit();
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
    if (n <= 0) return;
    m_lastActivity.restart();
    Post(FtpNotice::BytesSent, {}, n);
}

void CConnectThread::IncReceivedBytes(int64_t n) {
    if (n <= 0) return;
    m_lastActivity.restart();
    Post(FtpNotice::BytesReceived, {}, n);
}

void CConnectThread::PostTransferResult(int code) { Post(FtpNotice::Result, {}, code); }

void CConnectThread::Status(const std::string& text) {
    // Every line names the client it is about.
    const std::string peer = m_strPeerAddress.toStdString();
    Post(FtpNotice::Status, text.find(peer) == std::string::npos ? text + " (client " + peer + ")" : text);
}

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
