#include "platform/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include "platform/paths.h"

namespace sparvik {
namespace {
constexpr int kConnectTimeoutMs = 1000;
const QByteArray kActivate = QByteArrayLiteral("activate\n");
}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_serverName(FullName(name)) {}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::FullName(const QString& name) {
    // Without the private folder there is no place for the name: nothing
    // listens and nothing is found running.
    const std::filesystem::path privateFolder = PrivateTempFolder();
    if (privateFolder.empty()) return QString();
    const std::u8string folder = privateFolder.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(folder.data()), static_cast<qsizetype>(folder.size())) +
           QLatin1Char('/') + name;
}

bool SingleInstance::IsRunning(const QString& name) {
    const QString full = FullName(name);
    if (full.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(full);
    const bool up = socket.waitForConnected(kConnectTimeoutMs);
    socket.abort();
    return up;
}

bool SingleInstance::Owns() const { return m_server && m_server->isListening(); }

bool SingleInstance::Listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(kActivate.trimmed())) emit activateRequested();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

SingleInstance::Result SingleInstance::Acquire() {
    if (Owns()) return Result::Owner;
    if (m_serverName.isEmpty()) return Result::Failed;
    // Two starts at the same moment would both find nobody answering, and
    // the later one would then take the name over from the earlier one:
    // the check and the claim are made one start at a time.
    QLockFile claim(m_serverName + QStringLiteral(".lock"));
    claim.setStaleLockTime(30000);
    if (!claim.tryLock(10000)) return Result::Failed;
    {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(kConnectTimeoutMs);
            socket.disconnectFromServer();
            return Result::OtherRunning;
        }
    }
    if (Listen()) return Result::Owner;
    // Nobody answered but the name is taken: a copy ended without giving
    // it up. Take it over.
    QLocalServer::removeServer(m_serverName);
    return Listen() ? Result::OwnerAfterStale : Result::Failed;
}

void SingleInstance::Release() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

}  // namespace sparvik
