// What the FTP server does with the workshop's configuration: whether it
// runs, where it listens and which accounts it offers. Built on the UI
// thread from the configuration; the server takes a copy.
#pragma once

#include <string>
#include <vector>

#include "comm/ftp_account.h"

namespace sparvik {

class CSystemInfo;

struct FtpServerSettings {
    // "开启FTP服务" is on and at least one device yields an account.
    bool run = false;
    int port = 21;
    int timeoutMinutes = 5;
    // The distinct "主机IP地址" of the devices with an account; never empty
    // text (which would mean every address).
    std::vector<std::string> listenAddresses;
    std::vector<CUser> accounts;
    // Why a device in FTP mode got no account (CP936), for the status log.
    std::vector<std::string> notes;
};

// One account per device in transfer mode 6 whose login is allowed: login
// name lower-cased, the protected password, "设备IP地址" as the address,
// the home folder by the page's choice (created when missing when
// createHomes is set), the five rights, and the configuration's program
// suffixes as the file types when "仅限数控程序" is on. A device with
// neither a password nor an address, or without a home folder or a host
// address, gets no account and a note.
FtpServerSettings BuildFtpServerSettings(const CSystemInfo& system, bool createHomes);

}  // namespace sparvik
