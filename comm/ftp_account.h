// FTP accounts of the Ethernet controllers and their virtual file trees.
//
// An account binds a login to a controller's address and device and gives it
// a small tree: a home folder on the PC shown as "/", further PC folders shown
// in the home folder under alias names, and per folder the rights to download,
// upload, rename, delete and create folders. Virtual paths use "/", arrive in
// CP936 and are looked up exactly, else without regard to ASCII case.
//
// Every PC path a look-up returns lies inside the folder entry that governs
// it, after symbolic links are followed: "..", links, "//", "\" and absolute
// PC names cannot lead out of the shared folders.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <ctime>
#include <map>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sparvik {

class ArchiveReader;
class ArchiveWriter;

// Access modes of the path checks.
enum FtpAccessMode : int {
    kFtpDownload = 1,
    kFtpUpload = 2,
    kFtpRename = 3,
    kFtpDelete = 4,
    kFtpCreateFolder = 5,
    kFtpList = 6,
};

// Results of the path checks.
enum FtpPathResult : int {
    kFtpAllowed = 0,
    kFtpNoPermission = 1,
    kFtpNotFound = 2,
};

class CDirectory {
public:
    std::string m_strPath;   // PC folder, CP936
    std::string m_strAlias;  // name in the home folder of a non-home entry
    int32_t m_bAllowDownload = 0;  // RETR, SIZE, LIST; entering the folder
    int32_t m_bAllowUpload = 0;    // STOR
    int32_t m_bAllowRename = 0;    // RNFR, RNTO
    int32_t m_bAllowDelete = 0;    // DELE, RMD; STOR over an existing file
    int32_t m_bAllowCreateDir = 0; // MKD
    int32_t m_bIsHomeDir = 0;      // this folder is "/"
    int32_t m_nSpare = 0;

    void Serialize(ArchiveWriter& ar) const;
    void Serialize(ArchiveReader& ar);
    friend bool operator==(const CDirectory&, const CDirectory&) = default;
};

class CUser {
public:
    // Empty: any login name from the account's address.
    std::string m_strName;
    // Empty, or the protected form of config/ftp_password.h; never clear.
    std::string m_strPassword;
    // Dotted controller address; empty: any address (only with a password).
    std::string m_strAddress;
    std::vector<CDirectory> m_arrDirectories;
    // Extensions without the point; when not empty only such files are
    // listed and served.
    std::vector<std::string> m_arrFileTypes;
    int32_t m_nFlags = 0;
    // The device the account belongs to (not stored): a session that logs
    // in reports to this device's tile. -1, -1: none.
    int m_nLayout = -1;
    int m_nDevice = -1;
    std::string m_strDeviceName;  // for status lines, CP936

    // The stored form: login name, password, flags, folder count and folders.
    void Serialize(ArchiveWriter& ar) const;
    void Serialize(ArchiveReader& ar);

    // The login check. name is already lower-cased by USER. An account with
    // neither a name nor an address never matches, nor does one with
    // neither a password nor an address. The password is checked last (it
    // is slow), at most two checks at a time in the whole process.
    bool Matches(std::string_view name, std::string_view password, std::string_view address) const;

    // Maps a virtual path to its PC path and the folder entry that governs
    // it (a copy whose path is the PC path; its home flag is cleared unless
    // the path is the entry's own folder).
    int ResolvePath(std::string_view virtualPath, CDirectory& entry, std::filesystem::path& pcPath) const;
    // CWD: requested is normalised in place (relative to current, ".."
    // taken, never above "/"); current changes only on success.
    int ChangeDirectory(std::string& current, std::string& requested) const;
    // A file named relative to current. pcPath is empty unless the folder
    // that holds the file resolved. In list mode virtualPath receives the
    // file's virtual path.
    int ResolveFilePath(std::string_view current, std::string_view name, int mode, std::filesystem::path& pcPath,
                        std::string* virtualPath = nullptr) const;
    // A folder named relative to current, for RMD (delete), RNFR/RNTO
    // (rename) and MKD (create: the deepest existing ancestor governs; 2
    // then means "to be created", and pcPath is the folder to create).
    int ResolveDirectoryPath(std::string_view current, std::string_view name, int mode,
                             std::filesystem::path& pcPath) const;
    // The LIST text of a folder (or of one file) in CP936; needs the
    // download right of the governing entry.
    int GetDirectoryListing(std::string_view virtualPath, std::string& text, std::time_t now) const;

    static bool PathExists(const std::filesystem::path& path, bool folder);
    // The time column of a listing line, English month names whatever the
    // locale: " Mon DD HH:MM " up to 356 days old, else " Mon DD YYYY ".
    static std::string FormatListTime(std::time_t written, std::time_t now);

    bool AllowsFileType(const std::filesystem::path& file) const;
};

// The login of a PASS: the first account that name, password and address
// open, into matched. Whatever the name and the address, exactly one
// password hash is computed (against a stand-in when no account with a
// password is in question), so the time of the answer tells nothing about
// which names exist. Accounts without a password bound to the address open
// without a hash, as they do at USER.
bool FtpCheckPassword(const std::vector<CUser>& users, std::string_view name, std::string_view password,
                      std::string_view address, CUser& matched);
// The login of a USER: an account without a password that the name and
// the address open.
bool FtpCheckWithoutPassword(const std::vector<CUser>& users, std::string_view name, std::string_view address,
                             CUser& matched);

// Failed logins, shared by all sessions. Per client address: each further
// guess from an address waits longer before its password is checked
// (0.5 s after the first failure, doubling up to 10 s, a third of the
// login deadline). A success, or 15 minutes without failure, clears the
// address. Over all addresses: beyond kGlobalBudget failures in 15
// minutes every login waits as well (0.5 s, doubling with each further
// failure, up to 10 s), whatever address it comes from, except the login
// of a configured controller: an account bound to the address it comes
// from, with a name it accepts.
class FtpLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int64_t kFirstDelayMs = 500;
    static constexpr int64_t kLongestDelayMs = 10000;
    static constexpr int kGlobalBudget = 20;
    static constexpr std::chrono::minutes kForget{15};

    // The wait of a login from address (per address only).
    int64_t DelayMs(const std::string& address, Clock::time_point now = Clock::now());
    // The wait of a login, the global budget included unless controller.
    int64_t DelayMs(const std::string& address, bool controller, Clock::time_point now = Clock::now());
    // The wait the global budget alone gives.
    int64_t GlobalDelayMs(Clock::time_point now = Clock::now());
    void Failed(const std::string& address, Clock::time_point now = Clock::now());
    void Succeeded(const std::string& address);
    int Failures(const std::string& address, Clock::time_point now = Clock::now());

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last;
    };
    std::mutex m_lock;
    std::map<std::string, Entry> m_byAddress;
    std::deque<Clock::time_point> m_recent;  // failures of the last kForget, all addresses
};

// True when the login of name from address is a configured controller's:
// an account bound to that address that accepts the name.
bool FtpIsControllerLogin(const std::vector<CUser>& users, std::string_view name, std::string_view address);
// True when some account is bound to address.
bool FtpIsControllerAddress(const std::vector<CUser>& users, std::string_view address);

// Uploads are written under a name with this prefix in the target's folder
// and renamed when complete; no client command can name such a file.
inline constexpr const char* kFtpUploadPrefix = ".~ftp-upload-";
bool IsFtpUploadTemp(std::string_view fileName);

// The accounts the sessions log in against. Sessions only copy them.
class CFtpAccountList {
public:
    void GetUsers(std::vector<CUser>& out) const;
    void SetUsers(std::vector<CUser> users);
    size_t Size() const;

private:
    mutable std::mutex m_lock;
    std::vector<CUser> m_arrUsers;
    std::string m_strReserved;
};

// Helpers shared with the command interpreter.
// Backslashes become "/", runs of "/" one, trailing "/" go, except the one
// that is all there is: every spelling of the root ("/", "\\", "//")
// becomes "/", and nothing else begins with "/" unless the name did. The
// text is CP936: a trail byte of a double-byte character that equals '\'
// is part of its character, not a separator. Normalising twice changes
// nothing.
std::string NormaliseFtpPath(std::string_view path);
// The absolute virtual path (components joined by "/", "/" for the root)
// of name seen from current, "." and ".." taken; empty when it would climb
// above "/".
std::string FtpVirtualPath(std::string_view current, std::string_view name);
// True when an upload may put a new file in this file's place: the owner's
// write bit is set (also for root, whom the mode does not bind), the
// station's user may write it, and its owner can be kept.
bool FtpStationMayReplace(const std::filesystem::path& file);
// True when the bytes are CP936 text without control characters, the only
// names a path may hold.
bool FtpNameDecodes(std::string_view name);
// ASCII letters to lower case; the second byte of a double-byte CP936
// character is left alone.
std::string FtpLowerName(std::string_view name);
// True when p is root or lies below it (both lexically normal).
bool FtpPathUnder(const std::filesystem::path& p, const std::filesystem::path& root);
// True when p, with every existing link followed, lies under root's real
// folder; a dangling link on the way counts as outside.
bool FtpPathContained(const std::filesystem::path& p, const std::filesystem::path& root);

}  // namespace sparvik
