/*
 * Keeps the FTP service in step with the configuration. Apply builds new settings, restarts the
 * listener only if its port or addresses changed, and mirrors the outcome in m_bFtpRunning. Status
 * lines arrive by signal and go to a log that is open only while the server is wanted.
 */
#include "comm/ui/ftp_server_control.h"

#include <system_error>

#include "config/system_info.h"
#include "platform/codepage.h"

namespace sparvik {

FtpServerControl::FtpServerControl(CSystemInfo& system) : m_system(system) {
    connect(&m_service.Sink(), &CFtpNotifySink::OnStatus, this, &FtpServerControl::OnStatus);
    m_service.SetSystemLog([this](const std::string& line) {
        if (m_system.m_bSystemLog && m_system.m_sysLog.IsOpen()) m_system.m_sysLog.Log("%s", line);
    });
}

// Writes to the configuration through Shutdown, so the CSystemInfo must outlive this object.
FtpServerControl::~FtpServerControl() { Shutdown(); }

void FtpServerControl::Apply() {
    FtpServerSettings next = BuildFtpServerSettings(m_system, true);
    // Compared before m_settings is replaced. A server that failed to start is not running, so the
    // next Apply tries again even with unchanged settings.
    const bool sameListen = next.run && m_service.IsRunning() && next.port == m_settings.port &&
                            next.listenAddresses == m_settings.listenAddresses;
    if (!sameListen) m_service.Stop();
    m_settings = std::move(next);
    // Running sessions keep the account they logged in with; new logins
    // see the new list.
    m_service.Accounts().SetUsers(m_settings.accounts);
    m_service.SetTimeoutMinutes(m_settings.timeoutMinutes);
    if (!m_settings.run) {
        m_system.m_bFtpRunning = 0;
        if (m_statusLog.IsOpen()) m_statusLog.Close();
        return;
    }
    if (!m_statusLog.IsOpen()) {
        const std::string folder = m_system.LogFolder() + "/FTP";
        std::error_code ec;
        std::filesystem::create_directories(PathFromCp936(folder), ec);
        m_statusLog.Open(folder, 1);
    }
    for (const auto& note : m_settings.notes) m_statusLog.Log("%s", note);
    if (!sameListen) {
        m_service.SetPort(m_settings.port);
        m_service.SetListenAddresses(m_settings.listenAddresses);
        m_service.Start();
    }
    // Read back from the service, so a failed start shows as 0.
    m_system.m_bFtpRunning = m_service.IsRunning() ? 1 : 0;
}

void FtpServerControl::Shutdown() {
    m_service.Stop();
    m_system.m_bFtpRunning = 0;
    if (m_statusLog.IsOpen()) m_statusLog.Close();
}

void FtpServerControl::OnStatus(int, const QString& text) {
    if (m_statusLog.IsOpen()) m_statusLog.Log("%s", ToCp936(text));
}

}  // namespace sparvik
