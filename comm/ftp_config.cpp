/*
 * Turns the device configuration into the settings the FTP server runs with. Devices are taken
 * layout by layout through a chain of checks, and the first one that fails skips the device. One
 * that passes adds an account with a single home folder and, if it is new, its host address to the
 * listeners. Whether the server runs is settled last, since that needs the finished account list.
 */
#include "comm/ftp_config.h"

#include <algorithm>
#include <system_error>

#include "config/system_info.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace sparvik {

namespace {

std::string Note(const CDeviceInfo& d, const char8_t* why) { return d.m_strName + ":" + Cp936(why); }

}  // namespace

FtpServerSettings BuildFtpServerSettings(const CSystemInfo& system, bool createHomes) {
    FtpServerSettings s;
    s.port = system.m_nFtpPort;
    // Zero or a negative timeout falls back to 5 minutes.
    s.timeoutMinutes = system.m_nFtpTimeout > 0 ? system.m_nFtpTimeout : 5;
    std::vector<std::string> types;
    for (const auto* list : {&system.m_arr3BSuffixes, &system.m_arr4BSuffixes, &system.m_arrIsoSuffixes})
        for (const auto& t : *list)
            if (!t.empty()) types.push_back(t);

    for (size_t l = 0; l < system.m_arrLayouts.size(); ++l) {
        const auto& layout = *system.m_arrLayouts[l];
        for (size_t i = 0; i < layout.m_arrDevices.size(); ++i) {
            const CDeviceInfo& d = *layout.m_arrDevices[i];
            // These two cases leave no note, so notes concern only FTP devices whose login is
            // allowed.
            if (d.m_nTransferMode != kTransferFtp || !d.m_bFtpLoginAllowed) continue;
            // An empty password would accept anyone from anywhere.
            if (!d.HasFtpPassword() && d.m_strDeviceIp.empty()) {
                s.notes.push_back(Note(d, u8"FTP账号没有密码也没有设备IP地址,不能登录"));
                continue;
            }
            if (d.m_strHostIp.empty()) {
                s.notes.push_back(Note(d, u8"没有主机IP地址,FTP服务不为该设备监听"));
                continue;
            }
            // These stand for every address of the PC, not for one of them.
            if (d.m_strHostIp == "0.0.0.0" || d.m_strHostIp == "::") {
                s.notes.push_back(Note(d, u8"主机IP地址不能是0.0.0.0,FTP服务不为该设备监听"));
                continue;
            }
            std::string home = d.m_bUseDefaultFolder ? system.m_strFtpFolder : d.m_strFtpHome;
            // A blank folder of the device's own falls back to the common one, so home stays empty
            // only if that is empty too.
            if (home.empty()) home = system.m_strFtpFolder;
            if (home.empty()) {
                s.notes.push_back(Note(d, u8"没有FTP主目录"));
                continue;
            }
            if (d.m_bFolderWithDeviceName) home += "/" + LogNameComponent(d.m_strName);
            if (createHomes) {
                std::error_code ec;
                // Passing an error code keeps a failure from throwing; the account is made either
                // way.
                fs::create_directories(PathFromCp936(home), ec);
            }
            CUser u;
            // Matching is case-sensitive and USER arrives lower-cased, so CNC7 has to be held as
            // cnc7.
            u.m_strName = FtpLowerName(d.m_strFtpUser);
            u.m_strPassword = d.m_strFtpPassword;
            u.m_strAddress = d.m_strDeviceIp;
            u.m_nFlags = d.m_bFtpLoginAllowed;
            u.m_nLayout = static_cast<int>(l);
            // Skipped devices count as well, so this indexes the layout's device list, not the
            // accounts.
            u.m_nDevice = static_cast<int>(i);
            u.m_strDeviceName = d.m_strName;
            CDirectory dir;
            dir.m_strPath = home;
            dir.m_bAllowDownload = d.m_bFtpAllowDownload;
            dir.m_bAllowUpload = d.m_bFtpAllowUpload;
            dir.m_bAllowRename = d.m_bFtpAllowRename;
            dir.m_bAllowDelete = d.m_bFtpAllowDelete;
            dir.m_bAllowCreateDir = d.m_bFtpAllowMkdir;
            // Without this flag the path / would resolve to kFtpNoPermission.
            dir.m_bIsHomeDir = 1;
            u.m_arrDirectories.push_back(std::move(dir));
            if (d.m_bFtpNcOnly) u.m_arrFileTypes = types;
            s.accounts.push_back(std::move(u));
            // Devices that share a host address give one listener.
            if (std::find(s.listenAddresses.begin(), s.listenAddresses.end(), d.m_strHostIp) ==
                s.listenAddresses.end())
                s.listenAddresses.push_back(d.m_strHostIp);
        }
    }
    s.run = system.m_bFtpEnabled && !s.accounts.empty();
    return s;
}

}  // namespace sparvik
