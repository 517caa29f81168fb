/*
 * Holds a request with the desktop's screen saver service, over the session bus, for the lifetime
 * of one object: the constructor asks and keeps the returned cookie, and the destructor hands that
 * cookie back.
 */
#include "platform/power.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace sparvik {
namespace {
const char* kService = "org.freedesktop.ScreenSaver";
const char* kPath = "/org/freedesktop/ScreenSaver";

bool ServiceThere() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QString::fromLatin1(kService));
}
}  // namespace

StayAwake::StayAwake() {
    if (!ServiceThere()) return;
    QDBusInterface saver(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kService));
    QDBusReply<uint32_t> reply =
        saver.call(QStringLiteral("Inhibit"), QStringLiteral("Sparvik"), QStringLiteral("machines are being controlled"));
    // A failed call leaves the cookie at 0, which stands for no request held: Active() is then
    // false and the destructor makes no call.
    if (reply.isValid()) m_cookie = reply.value();
}

StayAwake::~StayAwake() {
    if (!m_cookie || !ServiceThere()) return;
    QDBusInterface saver(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kService));
    saver.call(QStringLiteral("UnInhibit"), m_cookie);
}

}  // namespace sparvik
