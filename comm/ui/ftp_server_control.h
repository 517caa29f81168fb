// Runs the FTP server from the configuration: while "开启FTP服务" is on and
// at least one device in FTP mode yields an account. The main window applies
// it after the configuration loads and again whenever the system or device
// settings change, and shuts it down at exit. While the server runs its
// status lines go to a daily "FTP" log in the log folder.
#pragma once

#include <QObject>
#include <memory>

#include "comm/ftp_config.h"
#include "comm/ui/ftp_service.h"
#include "config/log_file.h"

namespace sparvik {

class CSystemInfo;

class FtpServerControl : public QObject {
    Q_OBJECT
public:
    explicit FtpServerControl(CSystemInfo& system);
    ~FtpServerControl() override;

    // Rebuilds the accounts and (re)starts or stops the server.
    void Apply();
    void Shutdown();

    CFtpService& Service() { return m_service; }
    const FtpServerSettings& Settings() const { return m_settings; }
    const CLogFile& StatusLog() const { return m_statusLog; }

private:
    void OnStatus(int type, const QString& text);

    CSystemInfo& m_system;
    CFtpService m_service;
    FtpServerSettings m_settings;
    CLogFile m_statusLog;
};

}  // namespace sparvik
