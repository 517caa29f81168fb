/*
 * Checks the line cutter, the interpreter and its text helpers without a socket. Session joins a
 * real folder tree, an account list, the session state and the environment; Run feeds one line to
 * FtpInterpret and turns its actions into strings, which One joins for a single comparison. File
 * commands really change the tree, so lines run on one Session build on each other, while each
 * Session starts with a tree of its own. What a live session would set, such as passive mode or
 * the data status, the tests set by hand.
 */
#include "comm/ftp_interpreter.h"

#include <gtest/gtest.h>

#include "comm/ftp_fixture_test.h"

namespace fs = std::filesystem;

namespace sparvik {
namespace {

using testing::FtpTree;

// A session against the tree's account, from 127.0.0.1.
struct Session {
    // The tree must stay declared before accounts, whose initializer calls tree.User(); members
    // are built in this order.
    FtpTree tree;
    std::vector<CUser> accounts{tree.User()};
    FtpSessionState state;
    FtpSessionEnv env;

    Session() {
        env.peerAddress = "127.0.0.1";
        // The lambda holds this, so a Session must not be copied or moved. It reads accounts at
        // each login, which lets a test change them after construction.
        env.accounts = [this] { return accounts; };
        env.now = 1781000000;
    }
    // The replies of one line; other actions appear as "<kind>".
    std::vector<std::string> Run(std::string_view line) {
        std::vector<std::string> out;
        for (const auto& a : FtpInterpret(line, state, env)) {
            switch (a.kind) {
                case FtpAction::Reply: out.push_back(a.text); break;
                case FtpAction::LoggedIn: out.push_back("<login>"); break;
                case FtpAction::OpenPassive: out.push_back("<pasv>"); break;
                case FtpAction::AbortData: out.push_back("<abort>"); break;
                case FtpAction::StartList: out.push_back("<list>"); break;
                // Only the last part of the path is shown, because the tree's root has a random
                // name.
                case FtpAction::StartRetr: out.push_back("<retr " + a.path.filename().string() + ">"); break;
                case FtpAction::StartStor: out.push_back("<stor " + a.path.filename().string() + ">"); break;
                case FtpAction::Close: out.push_back("<close>"); break;
            }
        }
        return out;
    }
    // Joins the results with " | " in their order; a line without any action gives an empty
    // string.
    std::string One(std::string_view line) {
        auto r = Run(line);
        std::string s;
        for (const auto& x : r) s += (s.empty() ? "" : " | ") + x;
        return s;
    }
    // A failed ASSERT_EQ leaves only this function, so the calling test goes on.
    void Login() { ASSERT_EQ(One("USER cnc"), "<login> | 230 Logged on"); }
};

using namespace std::string_view_literals;

// The first command arrives in three pieces, with CR and LF in different calls. The sv suffix
// keeps the NUL inside the literal, where a plain one would end at it.
TEST(FtpLineCutter, CutsAtCrLfAndBoundsALine) {
    FtpLineCutter c;
    std::vector<std::string> lines;
    EXPECT_TRUE(c.Feed("NO", lines));
    EXPECT_TRUE(c.Feed("OP\r", lines));
    EXPECT_TRUE(lines.empty());
    // A bare LF does not end a line, an empty line is no line, NUL is dropped.
    EXPECT_TRUE(c.Feed("\nPWD\nX\r\n\r\nSY\0ST\r\nPA"sv, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"NOOP", "PWD\nX", "SYST"}));
    // The unfinished "PA" waits for more bytes.
    EXPECT_EQ(c.Pending(), 2u);
    FtpLineCutter big;
    lines.clear();
    // Exactly 4096 bytes without a line end are still accepted; one more is refused.
    EXPECT_TRUE(big.Feed(std::string(kFtpMaxLine, 'A'), lines));
    EXPECT_FALSE(big.Feed("A", lines));
    FtpLineCutter exact;
    // 4097 bytes in all: the CR is byte 4096 and the LF byte 4097, so the line is complete before
    // the limit is tested and 4095 characters remain.
    std::string longest(kFtpMaxLine + 1, 'A');
    longest[kFtpMaxLine - 1] = '\r';
    longest[kFtpMaxLine] = '\n';
    EXPECT_TRUE(exact.Feed(longest, lines));
    EXPECT_EQ(lines.back().size(), kFtpMaxLine - 1);
}

// The first three lines fix the order of the checks: a known word needs a login, an unknown one
// gets 500 and a missing argument 501 even without one.
TEST(FtpInterpreter, BeforeLogin) {
    Session s;
    EXPECT_EQ(s.One("PWD"), "530 Please log in with USER and PASS first.");
    EXPECT_EQ(s.One("XYZ"), "500 Syntax error, command unrecognized.");
    EXPECT_EQ(s.One("CWD"), "501 Syntax error");
    EXPECT_EQ(s.One(" USER cnc"), "");  // a line that starts with a blank
    EXPECT_EQ(s.One("USER other"), "331 Password required for other");
    EXPECT_EQ(s.One("PASS x"), "530 Login or password or machine'IP incorrect!");
    EXPECT_EQ(s.One("user CNC"), "<login> | 230 Logged on");  // capitals lower-cased
    EXPECT_EQ(s.state.loginName, "cnc");
    EXPECT_EQ(s.One("PASS anything"), "230 Logged on");
}

TEST(FtpInterpreter, PassBeforeUserMatchesOnlyAddressBoundAccounts) {
    Session s;
    s.accounts[0].m_strName.clear();
    EXPECT_EQ(s.One("PASS"), "<login> | 230 Logged on");
    Session other;
    other.env.peerAddress = "127.0.0.2";
    other.accounts[0].m_strName.clear();
    EXPECT_EQ(other.One("PASS"), "530 Login or password or machine'IP incorrect!");
}

// The rows share one session and one tree, so their order matters: LIST gets 503 until a PORT row
// succeeds, "MKD /a/b/c" is what makes "RMD a" fail, and each successful RNTO uses the RNFR before
// it. A new row can change the replies of later ones.
TEST(FtpInterpreter, ReplyTable) {
    Session s;
    s.Login();
    const struct {
        const char* line;
        const char* reply;
    } rows[] = {
        {"PWD", "257 \"/\" is current directory."},
        {"CWD ..", "250 CWD successful. \"/\" is current directory."},
        {"CWD sub", "250 CWD successful. \"/sub\" is current directory."},
        {"CDUP", "250 CWD successful. \"/\" is current directory."},
        {"CWD link", "550 CWD failed. \"/link\": Permission denied."},
        {"CWD nowhere//", "550 CWD failed. \"/nowhere\": directory not found."},
        {"SYST", "215  Tolvane CNC's FTP Server"},
        {"NOOP", "200 OK"},
        {"TYPE A", "200 Type set to A"},
        {"REST 100", "502 Command not implemented."},
        {"REST", "501 Syntax error"},
        {"LIST", "503 Bad sequence of commands."},
        {"RETR PART.NC", "503 Bad sequence of commands."},
        {"SIZE PART.NC", "213 1234"},
        {"SIZE ../outside/secret.nc", "550 Permission denied"},
        {"SIZE none.nc", "550 File not found"},
        {"PORT 127,0,0,1,4,0", "200 Port command successful"},
        {"PORT 127,0,0,1,3,255", "500 Illegal PORT command."},   // below 1024
        {"PORT 10,0,0,9,40,0", "500 Illegal PORT command."},     // not the control peer
        {"PORT 127,0,0,1,4", "500 Illegal PORT command."},
        {"PORT 127,0,0,1,4,256", "500 Illegal PORT command."},
        {"PORT 127,0,0,1,+4,0", "500 Illegal PORT command."},
        {"LIST", "<list>"},
        {"LIST missing", "550 Directory not found"},
        {"RETR PART.NC", "<retr PART.NC>"},
        {"RETR ../outside/secret.nc", "550 Permission denied"},
        {"RETR none.nc", "550 File not found"},
        {"STOR up.nc", "<stor up.nc>"},
        {"STOR nofolder/up.nc", "550 Filename invalid"},
        {"MKD a", "550 Directory already exists"},
        {"MKD /a/b/c", "250 Directory created successfully"},
        {"MKD NC/x", "550 Can't create directory. Permission denied"},
        {"MKD /a/../../x", "550 Can't create directory. Permission denied"},
        {"RMD a", "550 Directory not empty."},
        {"RMD a/b/c", "250 Directory deleted successfully"},
        {"RMD nothere", "550 Directory not found"},
        {"DELE notes.txt", "250 File deleted successfully"},
        {"DELE notes.txt", "550 File not found"},
        {"DELE flink.nc", "550 Permission denied"},
        {"RNTO x", "503 Bad sequence of commands!"},
        {"RNFR /sub/..", "550 file/directory not found"},
        {"RNFR /NC/..", "550 file/directory not found"},
        {"RNFR NC", "550 file/directory not found"},
        {"RNFR PART.NC", "350 File exists, ready for destination name."},
        {"RNTO README", "550 file exists"},
        {"RNTO nofolder/P.NC", "550 file/directory not found"},
        {"RNTO NC/P.NC", "550 Permission denied"},
        {"RNTO sub/P.NC", "250 file renamed successfully"},
        {"RNTO sub/Q.NC", "450 Internal error renaming the file"},  // the source is gone
        {"RNFR sub", "350 Directory exists, ready for destination name."},
        {"RNTO progs", "550 directory exists"},
        {"RNTO sub2", "250 file renamed successfully"},
        {"xx\xff\xf4" "ABOR", "<abort> | 226 ABOR command successful"},
        {"QUIT", "220 Bye | <close>"},
    };
    for (const auto& r : rows) EXPECT_EQ(s.One(r.line), r.reply) << r.line;
    // "RMD a/b/c" removed only c, so b must still be there.
    EXPECT_TRUE(fs::is_directory(s.tree.home / "a" / "b"));
    // "MKD /a/../../x" would have landed beside the home folder.
    EXPECT_FALSE(fs::exists(s.tree.root / "x"));
    // P.NC was moved into sub, which was then renamed to sub2.
    EXPECT_TRUE(fs::exists(s.tree.home / "sub2" / "P.NC"));
    // The rows that name this file through ".." or a link must have left it untouched.
    EXPECT_EQ(FtpTree::Read(s.tree.outside / "secret.nc"), "secret");
    EXPECT_TRUE(fs::exists(s.tree.outside / "secret.nc"));
}

TEST(FtpInterpreter, AbortReportsARunningTransfer) {
    Session s;
    s.Login();
    s.env.dataStatus = kFtpDataSendingFile;
    EXPECT_EQ(s.One("ABOR"), "426 Connection closed; transfer aborted. | <abort> | 226 ABOR command successful");
}

// User(false) takes away rename and delete but leaves upload, so a new name is accepted while an
// existing file is not replaced.
TEST(FtpInterpreter, StorOverAFileNeedsTheDeleteRight) {
    Session s;
    s.accounts = {s.tree.User(false)};
    s.Login();
    // Without a data target both STOR lines would get 503 instead.
    s.One("PORT 127,0,0,1,4,0");
    EXPECT_EQ(s.One("STOR PART.NC"), "550 Permission denied");
    EXPECT_EQ(s.One("STOR new.nc"), "<stor new.nc>");
}

TEST(FtpInterpreter, ListNeedsTheDownloadRight) {
    Session s;
    // The right must go before Login, which copies the account into the state. Entry 0 is the home
    // folder.
    s.accounts[0].m_arrDirectories[0].m_bAllowDownload = 0;
    s.Login();
    EXPECT_EQ(s.One("PASV"), "<pasv>");
    // PASV only asks for the port to be opened; passive is set here in the session's place.
    s.state.passive = true;
    EXPECT_EQ(s.One("LIST"), "550 Permission denied");
}

TEST(FtpInterpreter, PassIsMaskedInTraces) {
    EXPECT_EQ(FtpTraceLine("PASS secret"), "PASS ******");
    // The blank inside the password is masked too, so "a b" gives three stars.
    EXPECT_EQ(FtpTraceLine("pass a b"), "pass ***");
    EXPECT_EQ(FtpTraceLine("USER x"), "USER x");
    EXPECT_EQ(FtpPassiveReply("127.0.0.1", 40000), "227 Entering Passive Mode (127,0,0,1,156,64)");
}

}  // namespace
}  // namespace sparvik
