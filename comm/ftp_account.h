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

#include <cstdint>
#include <ctime>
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
// Backslashes become "/", runs of "/" one, trailing "/" go.
std::string NormaliseFtpPath(std::string_view path);
// ASCII letters to lower case; the second byte of a double-byte CP936
// character is left alone.
std::string FtpLowerName(std::string_view name);
// True when p is root or lies below it (both lexically normal).
bool FtpPathUnder(const std::filesystem::path& p, const std::filesystem::path& root);
// True when p, with every existing link followed, lies under root's real
// folder; a dangling link on the way counts as outside.
bool FtpPathContained(const std::filesystem::path& p, const std::filesystem::path& root);

}  // namespace sparvik
