// One running copy of the station per user. The first start owns a local
// server under the instance name; a later start finds it, asks it to come
// to the front and ends. A name left behind by a crashed copy (nobody
// answers) is taken over.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace sparvik {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Result { Owner, OwnerAfterStale, OtherRunning, Failed };

    // The server lives in the user's private temporary folder, so only this
    // user's starts can reach it.
    explicit SingleInstance(const QString& name = QStringLiteral("TLSPARVIKEEXE"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Owner: this process now holds the name. OtherRunning: a running copy
    // was asked to come to the front; this process should end.
    Result Acquire();
    // Gives the name up (the running copy's exit).
    void Release();
    bool Owns() const;
    QString ServerName() const { return m_serverName; }

    // True when a copy holds the name (what the CAD plug-in asks).
    static bool IsRunning(const QString& name = QStringLiteral("TLSPARVIKEEXE"));

signals:
    // A second start asked this copy to come to the front.
    void activateRequested();

private:
    static QString FullName(const QString& name);
    bool Listen();
    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

}  // namespace sparvik
