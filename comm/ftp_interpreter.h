// The FTP command interpreter of one session: cuts the control bytes into
// lines and turns each line and the session's state into replies and
// actions. It never touches a socket; the session runs the actions in order
// (replies, opening a passive port, starting or aborting a transfer,
// closing). File commands that need no data connection (SIZE, DELE, RMD,
// MKD, RNFR, RNTO) act on the file system here.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/ftp_account.h"

namespace sparvik {

// A command line longer than this ends the session: a peer that sends no
// line end must not fill the memory.
inline constexpr size_t kFtpMaxLine = 4096;

inline constexpr const char* kFtpWelcome = "Welcome to Tolvane CNC's FTP Server";
inline constexpr const char* kFtpGoodbye = "Bye";

// Cuts received bytes into command lines at CR LF. NUL bytes are dropped.
class FtpLineCutter {
public:
    // Appends the bytes; complete non-empty lines go to lines. False when
    // the unfinished line has grown past kFtpMaxLine.
    bool Feed(std::string_view bytes, std::vector<std::string>& lines);
    size_t Pending() const { return m_buffer.size(); }

private:
    std::string m_buffer;
};

// Status of a data connection.
enum FtpDataStatus : int {
    kFtpDataIdle = 0,
    kFtpDataSendingList = 1,
    kFtpDataSendingFile = 2,
    kFtpDataReceiving = 3,
    kFtpDataFailed = 4,
};

struct FtpSessionState {
    bool loggedIn = false;
    std::string loginName;   // lower case
    CUser account;           // the account that matched
    std::string currentDir;  // virtual; "/" after login
    // PORT / PASV of the next transfer.
    bool passive = false;
    int port = -1;
    std::string address;
    // RNFR
    bool renameIsFile = false;
    std::filesystem::path renameSource;
};

// What the session knows that the interpreter needs.
struct FtpSessionEnv {
    std::string peerAddress;
    // A copy of the accounts, taken under the list's lock.
    std::function<std::vector<CUser>()> accounts;
    int dataStatus = kFtpDataIdle;
    std::time_t now = 0;
};

struct FtpAction {
    enum Kind {
        Reply,        // text (without CR LF)
        LoggedIn,     // the session is now bound to state.account
        OpenPassive,  // drop any data connection, listen, reply 227 or 421
        AbortData,    // drop the data connection; a running transfer fails
        StartList,    // text: the listing
        StartRetr,    // path
        StartStor,    // path
        Close,        // after the replies before it
    };
    Kind kind;
    std::string text;
    std::filesystem::path path;
};

// A reply as it goes on the wire: control characters that came with a
// command's argument (a bare LF, a CR, NUL) are left out, so a reply is
// always exactly one line.
std::string FtpReplyText(std::string_view text);
// Text of a client (a login name, a path) for a status line: printable
// bytes only, at most 128 of them.
std::string FtpLogText(std::string_view text);
// True when the line is a PASS command.
bool FtpIsPassword(std::string_view line);

// The line with the PASS argument masked, for a trace.
std::string FtpTraceLine(std::string_view line);

// Runs one command line.
std::vector<FtpAction> FtpInterpret(std::string_view line, FtpSessionState& state, const FtpSessionEnv& env);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
std::string FtpPassiveReply(std::string_view localAddress, int port);

}  // namespace sparvik
