/*
 * Cuts control bytes into lines and turns each line into an ordered list of replies and actions.
 * FtpInterpret splits a line into word and argument, lets a row of checks answer early, then
 * switches on the command's index, while Out gathers the results in the order they must be run.
 * What one line leaves for the next sits in FtpSessionState, so PORT or passive mode must precede
 * LIST, RETR and STOR, and RNFR must precede RNTO. Transfers are only requested through actions;
 * size, delete, folder and rename commands reach the disk at once.
 */
#include "comm/ftp_interpreter.h"

#include <array>
#include <charconv>
#include <system_error>

namespace fs = std::filesystem;

namespace sparvik {

namespace {

struct CommandRow {
    const char* word;
    bool needsArgument;
};

// A row's position is the command's index and is compared with the Command values below, so both
// lists must keep the same order: "PWD" is row 3 and PWD is 3.
constexpr std::array<CommandRow, 23> kCommands{{
    {"USER", true}, {"PASS", true}, {"CWD", true},  {"PWD", false},  {"PORT", true}, {"PASV", false},
    {"TYPE", true}, {"LIST", false}, {"REST", true}, {"CDUP", false}, {"RETR", true}, {"STOR", true},
    {"SIZE", true}, {"DELE", true}, {"RMD", true},  {"MKD", true},   {"RNFR", true}, {"RNTO", true},
    {"ABOR", false}, {"SYST", false}, {"NOOP", false}, {"BYE", false}, {"QUIT", false},
}};

enum Command {
    USER, PASS, CWD, PWD, PORT, PASV, TYPE, LIST, REST, CDUP, RETR, STOR,
    SIZE, DELE, RMD, MKD, RNFR, RNTO, ABOR, SYST, NOOP, BYE, QUIT,
};

// Changes only a to z, so the locale plays no part and bytes of a multi-byte name stay as they
// are.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The longest 64-bit value has 20 digits, so 24 bytes suffice and to_chars cannot fail.
std::string ToText(uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reply filters its text, since it may echo a client's argument; Do passes its text, such as a
// listing, on unchanged.
struct Out {
    std::vector<FtpAction> actions;
    void Reply(const std::string& text) { actions.push_back({FtpAction::Reply, FtpReplyText(text), {}}); }
    void Do(FtpAction::Kind k, std::string text = {}, fs::path p = {}) {
        actions.push_back({k, std::move(text), std::move(p)});
    }
};

// PORT h1,h2,h3,h4,p1,p2 with six decimal fields of 0..255.
bool ParsePort(std::string_view arg, std::string& address, int& port) {
    int fields[6];
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        const size_t end = i < 5 ? arg.find(',', pos) : arg.size();
        // Five fields end at a comma and the last at the end of the text, so a seventh number
        // lands inside the sixth field and fails the digit check below.
        if (end == std::string_view::npos || end == pos || end - pos > 3) return false;
        int v = 0;
        const auto r = std::from_chars(arg.data() + pos, arg.data() + end, v);
        // from_chars accepts no plus sign and stops at the first non-digit, so "+4" and "4x" both
        // fail; "-4" parses and is refused by the range.
        if (r.ec != std::errc() || r.ptr != arg.data() + end || v < 0 || v > 255) return false;
        fields[i] = v;
        pos = end + 1;
    }
    address = ToText(fields[0]) + "." + ToText(fields[1]) + "." + ToText(fields[2]) + "." + ToText(fields[3]);
    // The high byte comes first: 4,0 gives 1024 and 3,255 gives 1023.
    port = fields[4] * 256 + fields[5];
    return true;
}

// A null password asks for the check without one. The accounts are fetched anew on each try, and
// st.account is replaced only on a match, so a running session keeps the account as it was at
// login.
bool CheckLogin(FtpSessionState& st, const FtpSessionEnv& env, std::string_view name, const std::string* password) {
    // Calling an empty std::function would throw; without an account source nobody logs in.
    if (!env.accounts) return false;
    const std::vector<CUser> users = env.accounts();
    CUser matched;
    const bool ok = password ? FtpCheckPassword(users, name, *password, env.peerAddress, matched)
                             : FtpCheckWithoutPassword(users, name, env.peerAddress, matched);
    if (ok) st.account = std::move(matched);
    return ok;
}

// The commands whose argument names a file or a folder.
bool TakesPath(int index) {
    // CDUP is absent because its argument is ignored and ".." is used instead.
    switch (index) {
        case CWD: case LIST: case RETR: case STOR: case SIZE: case DELE: case RMD: case MKD: case RNFR: case RNTO:
            return true;
        default:
            return false;
    }
}

// CheckLogin must have filled st.account before this. LoggedIn goes ahead of the 230 so that the
// session is bound before the client hears of it.
void LogIn(FtpSessionState& st, Out& out) {
    st.currentDir = "/";
    st.loggedIn = true;
    out.Do(FtpAction::LoggedIn);
    out.Reply("230 Logged on");
}

// Passive mode needs no address from the client. Otherwise a PORT must have succeeded; a fresh
// state has port -1 and gets 503.
bool NoDataTarget(const FtpSessionState& st) { return !st.passive && (st.address.empty() || st.port == -1); }

}  // namespace

// The unfinished line stays in m_buffer between calls, so CR and LF may arrive in separate calls.
// On false the remaining bytes are not read, but lines completed earlier in the call are already
// in lines.
bool FtpLineCutter::Feed(std::string_view bytes, std::vector<std::string>& lines) {
    for (char c : bytes) {
        if (c == '\0') continue;
        m_buffer += c;
        const size_t n = m_buffer.size();
        if (n >= 2 && m_buffer[n - 2] == '\r' && m_buffer[n - 1] == '\n') {
            m_buffer.resize(n - 2);
            if (!m_buffer.empty()) lines.push_back(std::move(m_buffer));
            // A moved-from string has an unspecified value, so it is cleared before the next line.
            m_buffer.clear();
        } else if (n > kFtpMaxLine) {
            // The line end is tested before the limit, so a CR LF that finishes on byte 4097 still
            // yields a line of 4095 characters.
            return false;
        }
    }
    return true;
}

std::string FtpReplyText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
        // and vanish from file names.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) out += c;
    }
    return out;
}

// Replaces each control byte with "?" instead of dropping it, so the output is as long as the cut
// input.
std::string FtpLogText(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 128)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u != 0x7F) ? c : '?';
    }
    return out;
}

// Splits at the first blank as FtpInterpret does, so "pass x" and a bare "PASS" both count.
bool FtpIsPassword(std::string_view line) {
    const size_t blank = line.find(' ');
    return Upper(line.substr(0, blank == std::string_view::npos ? line.size() : blank)) == "PASS";
}

// Keeps the word as typed and writes one star for each byte after the first blank, further blanks
// included. A bare "PASS" has nothing to mask and comes back unchanged.
std::string FtpTraceLine(std::string_view line) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || Upper(line.substr(0, blank)) != "PASS") return std::string(line);
    return std::string(line.substr(0, blank + 1)) + std::string(line.size() - blank - 1, '*');
}

// The reverse of the port sum in ParsePort: 40000 becomes 156,64, as 156 * 256 + 64 = 40000.
std::string FtpPassiveReply(std::string_view localAddress, int port) {
    std::string a(localAddress);
    for (char& c : a)
        if (c == '.') c = ',';
    return "227 Entering Passive Mode (" + a + "," + ToText(static_cast<unsigned>(port) / 256) + "," +
           ToText(static_cast<unsigned>(port) % 256) + ")";
}

// The first check that fails gives the only reply: unknown word 500, missing argument 501, no
// login 530, undecodable name 553. So "CWD" alone gets 501 even before login.
std::vector<FtpAction> FtpInterpret(std::string_view line, FtpSessionState& st, const FtpSessionEnv& env) {
    Out out;
    // The command is the text before the first blank, the argument all
    // after it; a line that starts with a blank has no command.
    const size_t blank = line.find(' ');
    const std::string_view word = blank == std::string_view::npos ? line : line.substr(0, blank);
    // Only the first blank separates; later ones belong to the argument, so "PASS a b" carries the
    // password "a b".
    const std::string arg = blank == std::string_view::npos ? std::string() : std::string(line.substr(blank + 1));
    if (word.empty()) return {};
    std::string cmd = Upper(word);
    // Clients send Telnet interrupt bytes before ABOR.
    if (cmd.size() >= 4 && cmd.compare(cmd.size() - 4, 4, "ABOR") == 0) cmd = "ABOR";

    int index = -1;
    for (size_t i = 0; i < kCommands.size(); ++i)
        if (cmd == kCommands[i].word) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0) {
        out.Reply("500 Syntax error, command unrecognized.");
        return out.actions;
    }
    // USER and PASS may come with an empty argument: whether an empty name or password matches is
    // left to CheckLogin.
    if (kCommands[index].needsArgument && arg.empty() && index != USER && index != PASS) {
        out.Reply("501 Syntax error");
        return out.actions;
    }
    if (!st.loggedIn && index != USER && index != PASS) {
        out.Reply("530 Please log in with USER and PASS first.");
        return out.actions;
    }
    // A name that is no CP936 text cannot be told apart from another one
    // once decoded; it is refused before it is split or looked up.
    if (TakesPath(index) && !FtpNameDecodes(arg)) {
        out.Reply("553 Requested action not taken. File name not allowed.");
        return out.actions;
    }

    const CUser& user = st.account;
    fs::path path;
    switch (index) {
        case USER: {
            st.loginName = FtpLowerName(arg);
            // A new USER ends the current login before the name is tried, so other commands get
            // 530 until an account matches again.
            st.loggedIn = false;
            if (CheckLogin(st, env, st.loginName, nullptr))
                LogIn(st, out);
            else
                out.Reply("331 Password required for " + st.loginName);
            break;
        }
        case PASS:
            // USER alone may already have logged the client in; a PASS that follows is then
            // accepted without a check.
            if (st.loggedIn)
                out.Reply("230 Logged on");
            else if (CheckLogin(st, env, st.loginName, &arg))
                LogIn(st, out);
            else
                out.Reply("530 Login or password or machine'IP incorrect!");
            break;
        case CWD:
        case CDUP: {
            // ChangeDirectory may rewrite requested, and the reply shows the result: "CWD link" is
            // answered with "/link".
            std::string requested = index == CDUP ? std::string("..") : arg;
            const int r = user.ChangeDirectory(st.currentDir, requested);
            if (r == kFtpAllowed)
                out.Reply("250 CWD successful. \"" + st.currentDir + "\" is current directory.");
            else if (r == kFtpNoPermission)
                out.Reply("550 CWD failed. \"" + requested + "\": Permission denied.");
            else
                out.Reply("550 CWD failed. \"" + requested + "\": directory not found.");
            break;
        }
        case PWD:
            out.Reply("257 \"" + st.currentDir + "\" is current directory.");
            break;
        case PORT: {
            std::string address;
            int port = -1;
            // Only the control peer, and no privileged port: the server must
            // not be made to connect to other machines or services.
            if (!ParsePort(arg, address, port) || address != env.peerAddress || port < 1024) {
                out.Reply("500 Illegal PORT command.");
                break;
            }
            // The target changes only after all checks, so a refused PORT leaves the earlier one
            // in force.
            st.address = address;
            st.port = port;
            st.passive = false;
            out.Reply("200 Port command successful");
            break;
        }
        case PASV:
            // No reply is made here, because the port number is known only once the session
            // listens.
            out.Do(FtpAction::OpenPassive);
            break;
        case TYPE:
            out.Reply("200 Type set to " + arg);
            break;
        case LIST: {
            if (NoDataTarget(st)) {
                out.Reply("503 Bad sequence of commands.");
                break;
            }
            std::string target = st.currentDir;
            if (!arg.empty()) {
                std::string virt;
                // When the argument does not resolve as a file, for whatever reason, it is turned
                // into a virtual path and GetDirectoryListing decides on the reply.
                if (user.ResolveFilePath(st.currentDir, arg, kFtpList, path, &virt) == kFtpAllowed) {
                    target = virt;
                } else {
                    target = FtpVirtualPath(st.currentDir, arg);
                }
            }
            std::string text;
            // A name that climbs above "/" lists nothing.
            const int r = target.empty() ? kFtpNoPermission : user.GetDirectoryListing(target, text, env.now);
            if (r == kFtpNoPermission)
                out.Reply("550 Permission denied");
            else if (r == kFtpNotFound)
                out.Reply("550 Directory not found");
            else
                out.Do(FtpAction::StartList, std::move(text));
            break;
        }
        case REST:
            out.Reply("502 Command not implemented.");
            break;
        case RETR:
        case STOR: {
            if (NoDataTarget(st)) {
                out.Reply("503 Bad sequence of commands.");
                break;
            }
            const bool down = index == RETR;
            // For STOR a new name in an existing folder counts as allowed; not found means that
            // the folder is missing, hence the different texts below.
            const int r = user.ResolveFilePath(st.currentDir, arg, down ? kFtpDownload : kFtpUpload, path);
            if (r == kFtpNoPermission)
                out.Reply("550 Permission denied");
            else if (r == kFtpNotFound)
                out.Reply(down ? "550 File not found" : "550 Filename invalid");
            else
                out.Do(down ? FtpAction::StartRetr : FtpAction::StartStor, {}, path);
            break;
        }
        case SIZE: {
            const int r = user.ResolveFilePath(st.currentDir, arg, kFtpDownload, path);
            std::error_code ec;
            // The error code form keeps a file that vanished since it was resolved from throwing;
            // it gets a 550.
            const auto size = r == kFtpAllowed ? fs::file_size(path, ec) : 0;
            if (r == kFtpNoPermission)
                out.Reply("550 Permission denied");
            else if (r == kFtpNotFound || ec)
                out.Reply("550 File not found");
            else
                out.Reply("213 " + ToText(size));
            break;
        }
        case DELE: {
            const int r = user.ResolveFilePath(st.currentDir, arg, kFtpDelete, path);
            // remove returns false without an error when the name is already gone, so both its
            // result and ec are tested.
            std::error_code ec;
            if (r == kFtpNoPermission)
                out.Reply("550 Permission denied");
            else if (r == kFtpNotFound)
                out.Reply("550 File not found");
            else if (fs::remove(path, ec) && !ec)
                out.Reply("250 File deleted successfully");
            else
                out.Reply("450 Internal error deleting the file.");
            break;
        }
        case RMD: {
            const int r = user.ResolveDirectoryPath(st.currentDir, arg, kFtpDelete, path);
            // remove deletes a folder only when it is empty, which is why that error has its own
            // reply.
            std::error_code ec;
            if (r == kFtpNoPermission)
                out.Reply("550 Permission denied");
            else if (r == kFtpNotFound)
                out.Reply("550 Directory not found");
            else if (fs::remove(path, ec) && !ec)
                out.Reply("250 Directory deleted successfully");
            else if (ec == std::errc::directory_not_empty)
                out.Reply("550 Directory not empty.");
            else
                out.Reply("450 Internal error deleting the directory.");
            break;
        }
        case MKD: {
            // The results read the other way round here: allowed means the folder already exists,
            // and not found is the case that creates it.
            const int r = user.ResolveDirectoryPath(st.currentDir, arg, kFtpCreateFolder, path);
            if (r == kFtpAllowed) {
                out.Reply("550 Directory already exists");
            } else if (r == kFtpNoPermission) {
                out.Reply("550 Can't create directory. Permission denied");
            } else {
                std::error_code ec;
                // Missing parents are created too, so "MKD /a/b/c" also makes b. The call returns
                // false for an existing folder, so success is judged by ec and is_directory.
                fs::create_directories(path, ec);
                out.Reply(!ec && fs::is_directory(path, ec) ? "250 Directory created successfully"
                                                            : "450 Internal error creating the directory.");
            }
            break;
        }
        case RNFR: {
            // The name is tried as a file first and as a folder only when no file is found; a
            // denied file ends the command.
            const int rf = user.ResolveFilePath(st.currentDir, arg, kFtpRename, path);
            if (rf == kFtpAllowed) {
                st.renameSource = path;
                st.renameIsFile = true;
                out.Reply("350 File exists, ready for destination name.");
                break;
            }
            if (rf == kFtpNoPermission) {
                out.Reply("550 Permission denied");
                break;
            }
            const int rd = user.ResolveDirectoryPath(st.currentDir, arg, kFtpRename, path);
            if (rd == kFtpAllowed) {
                st.renameSource = path;
                st.renameIsFile = false;
                out.Reply("350 Directory exists, ready for destination name.");
            } else if (rd == kFtpNoPermission) {
                out.Reply("550 Permission denied");
            } else {
                out.Reply("550 file/directory not found");
            }
            break;
        }
        case RNTO: {
            if (st.renameSource.empty()) {
                out.Reply("503 Bad sequence of commands!");
                break;
            }
            // As with MKD, allowed means the new name is taken. Not found with a filled path means
            // a free name in a known folder; an empty path means that the folder itself is
            // unknown.
            const int r = st.renameIsFile ? user.ResolveFilePath(st.currentDir, arg, kFtpRename, path)
                                          : user.ResolveDirectoryPath(st.currentDir, arg, kFtpRename, path);
            // symlink_status looks at the link itself, so a link whose target is missing still
            // counts as a taken name.
            std::error_code ec;
            if (r == kFtpAllowed) {
                out.Reply(st.renameIsFile ? "550 file exists" : "550 directory exists");
            } else if (r == kFtpNoPermission) {
                out.Reply("550 Permission denied");
            } else if (path.empty()) {
                // The folder of the new name did not resolve.
                out.Reply("550 file/directory not found");
            } else if (fs::exists(fs::symlink_status(path, ec))) {
                // rename() would replace it silently.
                out.Reply(st.renameIsFile ? "550 file exists" : "550 directory exists");
            } else {
                // rename works only within one file system; a destination on another one ends in
                // the 450 reply.
                fs::rename(st.renameSource, path, ec);
                out.Reply(ec ? "450 Internal error renaming the file" : "250 file renamed successfully");
            }
            break;
        }
        case ABOR:
            // Every status but idle, a failed transfer included, gets the 426 before the 226.
            if (env.dataStatus != kFtpDataIdle) out.Reply("426 Connection closed; transfer aborted.");
            out.Do(FtpAction::AbortData);
            out.Reply("226 ABOR command successful");
            break;
        case SYST:
            out.Reply("215  Tolvane CNC's FTP Server");
            break;
        case NOOP:
            out.Reply("200 OK");
            break;
        case BYE:
        case QUIT:
            out.Reply(std::string("220 ") + kFtpGoodbye);
            // Close follows the goodbye because actions are run in order.
            out.Do(FtpAction::Close);
            break;
        default:
            break;
    }
    return out.actions;
}

}  // namespace sparvik
