// The FTP server against real clients on 127.0.0.1: Python's ftplib (active
// and passive), curl, and raw sockets where a client would hide the bytes.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "comm/ftp_fixture_test.h"
#include "comm/ui/ftp_server_control.h"
#include "comm/ui/ftp_service.h"
#include "config/ftp_password.h"
#include "config/system_info.h"

namespace fs = std::filesystem;
using namespace sparvik;

namespace {

// The tile's side of the notices: its transfer state and what it was told.
struct TileRecorder : IFtpDeviceNotify {
    int state = 255;
    // Starts with the initial state, so the joined history reads from before the login.
    QStringList states{"255"};
    QList<int> results;
    QStringList paths;
    int64_t downloadLength = -1;
    int64_t bytesSent = 0, bytesReceived = 0;
    // Appends even when the state stays the same, so an event told twice shows up twice in the
    // history.
    void Set(int s) {
        state = s;
        states << QString::number(s);
    }
    void OnFtpLinkOpen(int layout, int device) override {
        // The indexes are those Account() sets. A failed QCOMPARE leaves only this function, so
        // the state then stays at 255 and later checks fail as well.
        QCOMPARE(layout, 0);
        QCOMPARE(device, 1);
        Set(4);
    }
    // Stays at (-1, -1) until a close arrives, which lets a test prove that none did.
    std::pair<int, int> closedAt{-1, -1};
    void OnFtpLinkClosed(int layout, int device) override {
        closedAt = {layout, device};
        Set(255);
    }
    void OnFtpDownloadStart(int, int, const std::string& path, int64_t length) override {
        paths << QString::fromStdString(path);
        downloadLength = length;
        Set(5);
    }
    void OnFtpUploadStart(int, int, const std::string& path) override {
        paths << QString::fromStdString(path);
        Set(6);
    }
    void OnFtpTransfer(int, int, int kind, int64_t value) override {
        // Kinds 0 and 1 carry increments and are summed up; kind 2 carries a result code and takes
        // the tile back to 4.
        if (kind == 0) bytesSent += value;
        if (kind == 1) bytesReceived += value;
        if (kind == 2) {
            results << static_cast<int>(value);
            Set(4);
        }
    }
};

// Resident memory of this process (the server runs in it), in bytes.
int64_t ResidentBytes() {
    // The second number in statm counts resident pages. A page is taken as 4096 bytes, so 256
    // pages come out as 1 MB.
    std::ifstream in("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4096;
}

// The names in a folder, sorted.
QStringList Names(const fs::path& folder) {
    // Looks at this folder alone, not below it. The iteration order is unspecified, so sorting is
    // what makes a list from before a test comparable with one from after it.
    QStringList out;
    for (const auto& e : fs::directory_iterator(folder)) out << QString::fromStdString(e.path().filename().string());
    out.sort();
    return out;
}

// A raw control connection: what a client that hides nothing sends and gets.
struct RawClient {
    QTcpSocket s;
    // Collects everything received since the connection opened and is not cleared between steps.
    QByteArray got;
    bool Open(quint16 port, const QString& source = QStringLiteral("127.0.0.1")) {
        s.bind(QHostAddress(source), 0);
        s.connectToHost(QHostAddress("127.0.0.1"), port);
        // The kernel completes the handshake from the listen queue, so this succeeds although the
        // service, on the same thread, has not accepted yet.
        return s.waitForConnected(5000);
    }
    // Searches all bytes so far, so a marker that came with an earlier reply is found at once.
    // Callers therefore wait for texts that have not appeared before.
    bool ReadUntil(const QByteArray& marker, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!got.contains(marker) && t.elapsed() < ms) {
            // qWait runs the event loop. The service accepts connections on this very thread, so a
            // blocking wait would hold up the server under test.
            QTest::qWait(5);
            got += s.readAll();
        }
        return got.contains(marker);
    }
    // Goes on reading while it waits, so a farewell line sent just before the close is in got
    // afterwards.
    bool Closed(int ms) {
        QElapsedTimer t;
        t.start();
        while (s.state() != QAbstractSocket::UnconnectedState && t.elapsed() < ms) {
            QTest::qWait(10);
            got += s.readAll();
        }
        return s.state() == QAbstractSocket::UnconnectedState;
    }
};

// The system picks a free port and the probe gives it back on return. Nothing holds the port after
// that, so it also serves as a port where nobody listens.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

}  // namespace

// Each test runs between init and cleanup with a fresh folder tree. The service lives on the
// thread that runs the tests, so the waits in here have to keep the event loop turning.
class FtpServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::FtpTree> m_tree;
    std::unique_ptr<CFtpService> m_service;
    TileRecorder m_tile;
    QStringList m_status;
    // The macro has to expand to a string literal, since it is joined with the one beside it.
    QString m_script = QStringLiteral(SPARVIK_TEST_DATA "/ftp_client.py");

    CUser Account() {
        CUser u = m_tree->User();
        u.m_strName = "cnc";
        u.m_strAddress = "127.0.0.1";
        u.m_nLayout = 0;
        u.m_nDevice = 1;
        return u;
    }

    void StartService(std::vector<CUser> users) {
        m_service = std::make_unique<CFtpService>();
        m_service->SetPort(FreePort());
        m_service->SetListenAddresses({"127.0.0.1"});
        // Set before Start, which already walks the accounts' folders for leftovers.
        m_service->Accounts().SetUsers(std::move(users));
        m_service->SetDeviceNotify(&m_tile);
        // Connected before Start as well, so the status lines of the start itself are recorded.
        connect(&m_service->Sink(), &CFtpNotifySink::OnStatus, this,
                [this](int, const QString& text) { m_status << text; });
        QVERIFY(m_service->Start());
    }

    // Starts the client and returns at once, so a test can have several running and act while they
    // do. Port, steps as compact JSON and source address travel as arguments.
    QProcess* Launch(const QJsonArray& steps, const QString& source = QStringLiteral("127.0.0.1")) {
        auto* p = new QProcess(this);
        // Errors of the script go straight to the test's own output; standard output stays clean
        // for the lines that are compared.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral("/usr/bin/python3"),
                 {m_script, QString::number(m_service->Port()),
                  QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact)), source});
        return p;
    }

    // Polls with qWait instead of waitForFinished, which would stop the event loop and with it the
    // server the client talks to. After the time limit it returns whatever has been printed.
    static QStringList Finish(QProcess* p, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (p->state() != QProcess::NotRunning && t.elapsed() < ms) QTest::qWait(10);
        const QStringList lines =
            QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Deleting a QProcess that still runs kills it, so a client that hangs does not outlive
        // the test.
        p->deleteLater();
        return lines;
    }

    QStringList Run(const QJsonArray& steps, const QString& source = QStringLiteral("127.0.0.1")) {
        return Finish(Launch(steps, source));
    }

    // The count drops in OnSessionFinished, which is queued behind the session's earlier notices.
    // Once it is reached, the counters and the tile are up to date too.
    void WaitForSessions(int n) { QTRY_COMPARE_WITH_TIMEOUT(m_service->SessionCount(), n, 60000); }

    QString P(const fs::path& p) { return QString::fromStdString(p.string()); }

private slots:
    void init() {
        m_tree = std::make_unique<testing::FtpTree>();
        // Assigned in place, because the service is given the address of this very object.
        m_tile = TileRecorder{};
        m_status.clear();
    }
    void cleanup() {
        // The service goes before the tree: its destructor joins the sessions, which may still
        // have files open there, and delivers their last notices to m_tile and m_status.
        m_service.reset();
        m_tree.reset();
    }

    void repliesOfEveryCommand_data() {
        // Each row repeats the whole test with its own init and cleanup, once per kind of data
        // connection.
        QTest::addColumn<bool>("passive");
        QTest::newRow("passive") << true;
        QTest::newRow("active") << false;
    }
    // Goes through one session with every kind of step and then checks four views of it: the
    // replies, the files, the tile and the counters.
    void repliesOfEveryCommand() {
        QFETCH(bool, passive);
        StartService({Account()});
        const fs::path got = m_tree->root / "got.nc";
        const fs::path up = m_tree->root / "up.nc";
        testing::FtpTree::Write(up, "G90\r\nM30\r\n");
        // The login is written in capitals and the download in lower case, although the account is
        // "cnc" and the file is PART.NC: both are matched without regard to case.
        const QStringList lines = Run(QJsonArray{
            QJsonArray{"pasv", passive},
            QJsonArray{"login", "CNC", ""},
            QJsonArray{"cmd", "PWD"},
            QJsonArray{"cmd", "CWD sub"},
            QJsonArray{"cmd", "CDUP"},
            QJsonArray{"cmd", "SYST"},
            QJsonArray{"cmd", "NOOP"},
            QJsonArray{"cmd", "SIZE PART.NC"},
            QJsonArray{"retr", "part.nc", P(got)},
            QJsonArray{"stor", P(up), "UP.NC"},
            QJsonArray{"list", "sub"},
            QJsonArray{"cmd", "MKD newdir/inner"},
            QJsonArray{"cmd", "RMD newdir/inner"},
            QJsonArray{"cmd", "RNFR UP.NC"},
            QJsonArray{"cmd", "RNTO sub/UP2.NC"},
            QJsonArray{"cmd", "DELE sub/UP2.NC"},
            QJsonArray{"cmd", "SIZE ../outside/secret.nc"},
            QJsonArray{"cmd", "ABOR"},
            QJsonArray{"cmd", "PORT 10,0,0,1,4,0"},
            QJsonArray{"quit"},
        });
        // The pasv step prints nothing and the listing prints two lines, so 20 steps and the
        // greeting make 21 lines. The last refusal is for a PORT that names another host, port 4 *
        // 256 + 0 = 1024.
        const QStringList expected{
            "220 Welcome to Tolvane CNC's FTP Server",
            "230 Logged on",
            "257 \"/\" is current directory.",
            "250 CWD successful. \"/sub\" is current directory.",
            "250 CWD successful. \"/\" is current directory.",
            "215  Tolvane CNC's FTP Server",
            "200 OK",
            "213 1234",
            "226 Transfer complete",
            "226 Transfer complete",
            QString("L -rwx------ 1 user group              1 ") + "*",
            "226 Transfer complete",
            "250 Directory created successfully",
            "250 Directory deleted successfully",
            "350 File exists, ready for destination name.",
            "250 file renamed successfully",
            "250 File deleted successfully",
            "ERR 550 Permission denied",
            "226 ABOR command successful",
            "ERR 500 Illegal PORT command.",
            "220 Bye",
        };
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            // A trailing star marks a pattern: the date in a listing line varies, so only the
            // columns before it and the name after it are compared.
            if (expected[i].endsWith('*'))
                QVERIFY2(lines[i].startsWith(expected[i].chopped(1)) && lines[i].endsWith(" deep.nc"),
                         qPrintable(lines[i]));
            else
                QCOMPARE(lines[i], expected[i]);
        }
        // The same 1234 bytes that SIZE announced.
        QCOMPARE(testing::FtpTree::Read(got), std::string(1234, 'x'));
        QVERIFY(!fs::exists(m_tree->home / "newdir" / "inner"));
        QVERIFY(!fs::exists(m_tree->home / "sub" / "UP2.NC"));
        WaitForSessions(0);
        // The tile: login, a download, an upload, logout; one result each.
        QCOMPARE(m_tile.states.join('>'), QString("255>4>5>4>6>4>255"));
        // One entry per transfer; listing, renaming and deleting must not add a result.
        QCOMPARE(m_tile.results, (QList<int>{2, 3}));
        QCOMPARE(m_tile.downloadLength, 1234);
        QCOMPARE(m_tile.paths.size(), 2);
        // The tile hears the name as it is on disk, not as the client typed it.
        QVERIFY(m_tile.paths[0].endsWith("home/PART.NC"));
        QVERIFY(m_tile.paths[1].endsWith("home/UP.NC"));
        QCOMPARE(m_service->m_nDownloadsCompleted, 1);
        QCOMPARE(m_service->m_nUploadsCompleted, 1);
        QCOMPARE(m_service->m_nCurrentConnections, 0);
        QCOMPARE(m_service->m_nTotalConnections, 1);
        // Session ids start at 1 in each service, and a tree without leftovers gives no earlier
        // status line.
        QVERIFY(m_status.first().startsWith("[1] Client connected from 127.0.0.1."));
        QCOMPARE(m_status.last(), QString("[1] Client disconnected from 127.0.0.1."));
    }

    // A wrong password, an unknown name and a wrong address get the same text, so the reply does
    // not tell which of them was wrong.
    void loginsThatFail() {
        CUser withPw = Account();
        withPw.m_strPassword = ProtectFtpPassword("Pw-7");
        CUser off = Account();  // another device whose login is switched off: not in the list
        off.m_strName = "off";
        StartService({withPw});
        const QString refused = "ERR 530 Login or password or machine'IP incorrect!";
        QCOMPARE(Run(QJsonArray{QJsonArray{"login", "cnc", "wrong"}}).value(1), refused);
        QCOMPARE(Run(QJsonArray{QJsonArray{"login", "off", "Pw-7"}}).value(1), refused);
        QCOMPARE(Run(QJsonArray{QJsonArray{"login", "cnc", "Pw-7"}}, "127.0.0.2").value(1), refused);
        QCOMPARE(Run(QJsonArray{QJsonArray{"login", "CNC", "Pw-7"}}).value(1), QString("230 Logged on"));
        // No login step at all: a command sent first is answered with a request to log in.
        QCOMPARE(Run(QJsonArray{QJsonArray{"cmd", "PWD"}}).value(1), QString("ERR 530 Please log in with USER and PASS first."));
    }

    // Takes the way from the configuration to a running server through FtpServerControl, instead
    // of handing accounts to a service directly.
    void accountsFromTheConfiguration() {
        CSystemInfo sys;
        sys.SetDefaults();
        sys.m_strFtpFolder = m_tree->home.string();
        sys.m_strLogFolder = (m_tree->root / "log").string();
        auto& devs = sys.m_arrLayouts[0]->m_arrDevices;
        auto add = [&](const char* user, const char* pw, const char* ip) {
            auto d = std::make_unique<CDeviceInfo>();
            d->m_nTransferMode = kTransferFtp;
            d->m_strHostIp = "127.0.0.1";
            d->m_strFtpUser = user;
            // An empty text means no password is configured, so the setter is skipped rather than
            // given an empty one.
            if (*pw) d->SetFtpPassword(pw);
            d->m_strDeviceIp = ip;
            devs.push_back(std::move(d));
        };
        add("NoPw", "", "");       // neither a password nor an address: no account
        add("Cap", "pw", "");      // capitals in the configured name
        sys.m_nFtpPort = FreePort();
        FtpServerControl control(sys);
        control.Apply();
        QVERIFY(control.Service().IsRunning());
        // Both devices name the same host address, and the list must hold it once.
        QCOMPARE(control.Service().ListeningAddresses(), std::vector<std::string>{"127.0.0.1"});
        QCOMPARE(sys.m_bFtpRunning, 1);
        m_service.reset();
        // Run and Launch take their port from m_service, which does not exist in this test, so the
        // client is started here with the configured port.
        auto run = [&](const QJsonArray& steps) {
            auto* p = new QProcess(this);
            p->start("/usr/bin/python3", {m_script, QString::number(sys.m_nFtpPort),
                                 QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
            return Finish(p);
        };
        QCOMPARE(run(QJsonArray{QJsonArray{"login", "nopw", ""}}).value(1),
                 QString("ERR 530 Login or password or machine'IP incorrect!"));
        QCOMPARE(run(QJsonArray{QJsonArray{"login", "Cap", "pw"}}).value(1), QString("230 Logged on"));
        // Applying the same settings object again, now switched off, has to stop the server and
        // clear the running flag.
        sys.m_bFtpEnabled = 0;
        control.Apply();
        QVERIFY(!control.Service().IsRunning());
        QCOMPARE(sys.m_bFtpRunning, 0);
        // The status lines went to the daily FTP log.
        const fs::path logDir = m_tree->root / "log" / "FTP";
        QVERIFY(fs::is_directory(logDir));
        std::string log;
        // Reads whatever files the folder holds, so the test does not depend on how they are
        // named.
        for (const auto& e : fs::directory_iterator(logDir)) log += testing::FtpTree::Read(e.path());
        QVERIFY(log.find("Client connected from 127.0.0.1.") != std::string::npos);
    }

    void curlTransfers_data() {
        QTest::addColumn<bool>("passive");
        QTest::newRow("passive") << true;
        QTest::newRow("active") << false;
    }
    void curlTransfers() {
        QFETCH(bool, passive);
        StartService({Account()});
        // The empty part after the colon is an empty password; without it the client could look
        // for one elsewhere.
        const QString base = QString("ftp://cnc:@127.0.0.1:%1/").arg(m_service->Port());
        // Switching the extended commands off makes curl use plain PASV and PORT. Errors are still
        // shown although progress is not.
        QStringList common{"-s", "-S", "--disable-epsv", "--disable-eprt", "--max-time", "60"};
        // With -P curl listens itself and sends PORT, which is the active mode.
        if (!passive) common << "-P" << "127.0.0.1";
        // Returns exit code and standard output. It polls for the same reason as Finish: the
        // server needs this thread's event loop.
        auto curl = [&](QStringList args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start("curl", common + args);
            QElapsedTimer t;
            t.start();
            while (p.state() != QProcess::NotRunning && t.elapsed() < 60000) QTest::qWait(10);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
        };
        const fs::path got = m_tree->root / "c.nc";
        QCOMPARE(curl({base + "sub/deep.nc", "-o", P(got)}).first, 0);
        QCOMPARE(testing::FtpTree::Read(got), std::string("d"));
        // An upload of 3 bytes over a file of 10 leaves exactly the 3.
        testing::FtpTree::Write(m_tree->home / "ten.nc", "0123456789");
        const fs::path three = m_tree->root / "three.nc";
        testing::FtpTree::Write(three, "abc");
        QCOMPARE(curl({"-T", P(three), base + "ten.nc"}).first, 0);
        QCOMPARE(testing::FtpTree::Read(m_tree->home / "ten.nc"), std::string("abc"));
        const auto list = curl({base});
        QCOMPARE(list.first, 0);
        // curl turns the listing's CR LF into LF.
        QVERIFY2(list.second.contains(" PART.NC\n") && list.second.contains(" NC\n"), qPrintable(list.second));
        // An empty file is answered, not left waiting.
        testing::FtpTree::Write(m_tree->home / "empty.nc", "");
        const fs::path empty = m_tree->root / "e.nc";
        QCOMPARE(curl({base + "empty.nc", "-o", P(empty)}).first, 0);
        QVERIFY(fs::exists(empty) && fs::file_size(empty) == 0);
        // Which error curl reports is left open; it just must not succeed.
        QCOMPARE(curl({base + "../outside/secret.nc", "-o", P(m_tree->root / "s")}).first == 0, false);
        WaitForSessions(0);
        // Two downloads around one upload. Neither the listing nor the refused path counts as a
        // transfer.
        QCOMPARE(m_tile.results, (QList<int>{2, 3, 2}));
    }

    void stalledDownloadResumesAtTheExactByte() {
        // 24 MB is far more than the socket buffers take, so the server's sending really stalls
        // while the client pauses.
        std::string big(24 * 1024 * 1024, '\0');
        // The cast keeps bits 13 to 20 of the product, so the pattern repeats only after 2^21
        // bytes. A lost, doubled or shifted piece therefore shows in the comparison.
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
        testing::FtpTree::Write(m_tree->home / "BIG.NC", big);
        StartService({Account()});
        const fs::path got = m_tree->root / "big.out";
        const QStringList lines =
            Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"slowretr", "BIG.NC", P(got), 1 << 20, 1.5},
                 QJsonArray{"quit"}});
        QVERIFY2(lines.contains("paused") && lines.contains("226 Transfer complete"), qPrintable(lines.join('|')));
        QVERIFY(testing::FtpTree::Read(got) == big);
        WaitForSessions(0);
        QCOMPARE(m_tile.results, QList<int>{2});
        // The increments told to the tile must add up to at least the file; a stall may not lose
        // part of the count.
        QCOMPARE(m_tile.bytesSent >= int64_t(big.size()), true);
    }

    // Covers an empty folder, a LIST with no data connection prepared and a second party that
    // connects to the passive port.
    void listingEdges() {
        StartService({Account()});
        fs::create_directory(m_tree->home / "void");
        const QStringList lines = Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"list", "void"},
                                       QJsonArray{"cmd", "LIST"}, QJsonArray{"intruder"}, QJsonArray{"quit"}});
        QCOMPARE(lines.value(2), QString("226 Transfer complete"));  // empty: no lines before it
        // Neither PORT nor PASV came before this LIST, so the order of commands is wrong.
        QCOMPARE(lines.value(3), QString("ERR 503 Bad sequence of commands."));
        // The last two numbers are the port, which changes from run to run, so the comparison
        // stops before them.
        QVERIFY(lines.value(4).startsWith("227 Entering Passive Mode (127,0,0,1,"));
        // The other connection may be refused or accepted and closed, depending on timing. Either
        // way it gets no byte, and the listing still reaches the rightful client.
        QVERIFY2(lines.value(5) == "intruder refused" || lines.value(5) == "intruder got b''", qPrintable(lines.value(5)));
        QCOMPARE(lines.value(6), QString("150 Connection accepted"));
        QVERIFY(lines.value(7).startsWith("listed ") && lines.value(7) != "listed 0");
        QCOMPARE(lines.value(8), QString("226 Transfer complete"));
    }

    void abortAndFailedConnects() {
        // Large enough that the transfer is still under way when the abort arrives.
        testing::FtpTree::Write(m_tree->home / "BIG.NC", std::string(32 * 1024 * 1024, 'z'));
        StartService({Account()});
        const quint16 closed = FreePort();
        // PORT carries the port as high and low byte: 40000 would be sent as 156,64, since 156 *
        // 256 + 64 = 40000.
        const QString port = QString("PORT 127,0,0,1,%1,%2").arg(closed / 256).arg(closed % 256);
        const QStringList lines = Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"abortretr", "BIG.NC"},
                                       QJsonArray{"cmd", port}, QJsonArray{"cmd", "RETR PART.NC"},
                                       QJsonArray{"getline"}, QJsonArray{"quit"}});
        // Greeting and login are cut off. An abort brings two replies, one for the transfer and
        // one for ABOR itself; the failed connect also brings two, 150 first and then 425.
        QCOMPARE(lines.mid(2), (QStringList{"426 Connection closed; transfer aborted.", "226 ABOR command successful",
                                            "200 Port command successful",
                                            "150 Opening data channel for file transfer.",
                                            "425 Can't open data connection.", "220 Bye"}));
        WaitForSessions(0);
        // Both downloads failed, each told once; the tile is back at 4 before logout.
        QCOMPARE(m_tile.results, (QList<int>{4, 4}));
        QCOMPARE(m_tile.states.join('>'), QString("255>4>5>4>5>4>255"));
    }

    void idleTimeout() {
        StartService({Account()});
        // The limits are copied into a session when it is accepted, so setting this before the
        // client connects is early enough.
        m_service->SetTimeoutMs(300);
        const QStringList lines =
            Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"sleep", 1.0}, QJsonArray{"getline"}});
        // Nobody asked for this line: the server sends it on its own after 300 ms, and the client
        // reads it after its sleep of one second.
        QCOMPARE(lines.value(2), QString("426 Connection timed out, aborting transfer"));
        WaitForSessions(0);
        QCOMPARE(m_tile.states.join('>'), QString("255>4>255"));
    }

    void controlBytesThatAreNoCommand() {
        StartService({Account()});
        QTcpSocket s;
        s.connectToHost(QHostAddress("127.0.0.1"), m_service->Port());
        QVERIFY(s.waitForConnected(5000));
        QByteArray got;
        auto readUntil = [&](const QByteArray& marker) {
            QElapsedTimer t;
            t.start();
            while (!got.contains(marker) && t.elapsed() < 5000) {
                QTest::qWait(5);
                got += s.readAll();
            }
            return got.contains(marker);
        };
        QVERIFY(readUntil("220 "));
        // The zero byte is added separately because a C string would end at it, and the literal is
        // split before ABOR because the hex escape would swallow the A and the B. Zero bytes are
        // dropped, and ABOR is found behind the stray bytes.
        s.write(QByteArray("US") + QByteArray(1, '\0') + "ER cnc\r\n NOOP\r\nxy\xff\xf4" "ABOR\r\n");
        QVERIFY(readUntil("226 ABOR command successful\r\n"));
        QVERIFY(got.contains("230 Logged on\r\n"));
        // Checked before the long line is sent, whose answer does start with 500.
        QVERIFY(!got.contains("500"));  // the line with the leading blank got no reply
        // 5000 bytes without a line end: the server answers once and closes instead of collecting
        // more.
        s.write(QByteArray(5000, 'A'));
        QVERIFY(readUntil("500 Line too long.\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::UnconnectedState, 60000);
    }

    void eleventhSessionIsTurnedAway() {
        StartService({Account()});
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 11; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i)), 0);  // one each
            s->connectToHost(QHostAddress("127.0.0.1"), m_service->Port());
            QVERIFY(s->waitForConnected(5000));
            // Waiting for each session in turn makes certain that the last client is the one that
            // finds the places full.
            if (i < 10) WaitForSessions(i + 1);
            sockets.push_back(std::move(s));
        }
        QTRY_VERIFY_WITH_TIMEOUT(sockets[10]->bytesAvailable() > 0, 60000);
        QCOMPARE(sockets[10]->readAll(), QByteArray("421 Too many users, try later.\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(sockets[10]->state(), QAbstractSocket::UnconnectedState, 60000);
        // The refused client was answered without a session, so the count is still ten.
        QCOMPARE(m_service->SessionCount(), 10);
        // A client that leaves frees its place.
        sockets[0]->disconnectFromHost();
        WaitForSessions(9);
    }

    void stopWaitsForBusySessions() {
        testing::FtpTree::Write(m_tree->home / "BIG.NC", std::string(32 * 1024 * 1024, 'z'));
        StartService({Account()});
        QList<QProcess*> clients;
        for (int i = 0; i < 2; ++i)
            clients << Launch({QJsonArray{"login", "cnc", ""},
                               QJsonArray{"slowretr", "BIG.NC", P(m_tree->root / ("b" + std::to_string(i))), 1 << 20, 30},
                               QJsonArray{"quit"}});
        for (auto* c : clients) {
            QElapsedTimer t;
            t.start();
            QByteArray out;
            while (!out.contains("paused") && t.elapsed() < 20000) {
                QTest::qWait(10);
                // peek leaves the text in the process's buffer, so the lines are still there for
                // Finish.
                out += c->peek(4096);
            }
            QVERIFY(out.contains("paused"));
        }
        QCOMPARE(m_service->SessionCount(), 2);
        QElapsedTimer t;
        t.start();
        // Called while both sessions are blocked in the middle of sending.
        m_service->Stop();
        QVERIFY(t.elapsed() < 5000);
        QCOMPARE(m_service->SessionCount(), 0);
        QVERIFY(!m_service->IsRunning());
        // No event loop runs between Stop and this line: the failures are counted because Stop
        // delivers the queued notices itself.
        QCOMPARE(m_service->m_nDownloadsFailed, 2);
        QCOMPARE(m_service->m_nCurrentConnections, 0);
        QCOMPARE(m_tile.states.last(), QString("255"));
        // The clients may still be in their pause, so they are killed rather than waited for.
        for (auto* c : clients) {
            c->kill();
            Finish(c, 5000);
        }
    }

    // An upload that does not end cleanly leaves the program on the PC as
    // it was, answers with the failure code and says why in the log.
    void interruptedUploadKeepsTheOldProgram_data() {
        // Each row is one way to break off and the line the client must report for it. Where the
        // control connection is lost no reply can arrive, so the client prints "dropped".
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reply");
        QTest::newRow("reset") << "reset" << "ERR 426 Connection closed; transfer aborted.";
        QTest::newRow("abort") << "abort" << "226 ABOR command successful";
        QTest::newRow("lost control") << "lost" << "dropped";
        QTest::newRow("lost control, data ended") << "lostnow" << "dropped";
    }
    void interruptedUploadKeepsTheOldProgram() {
        QFETCH(QString, how);
        QFETCH(QString, reply);
        const std::string old = "G90\r\nG01X1.Y1.\r\nM02\r\n";
        testing::FtpTree::Write(m_tree->home / "PROG.NC", old);
        StartService({Account()});
        // Taken after the start, so it shows the folder just before the upload begins.
        const QStringList before = Names(m_tree->home);
        const QStringList lines =
            Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"cut", "PROG.NC", 300000, how}, QJsonArray{"quit"}});
        QVERIFY2(lines.contains(reply), qPrintable(lines.join('|')));
        // An abort is answered twice: for the broken transfer and for the command.
        if (how == "abort") QVERIFY(lines.contains("426 Connection closed; transfer aborted."));
        WaitForSessions(0);
        QCOMPARE(testing::FtpTree::Read(m_tree->home / "PROG.NC"), old);
        QCOMPARE(Names(m_tree->home), before);  // no piece of the upload left behind
        // Exactly one failure, however many of the two connections broke.
        QCOMPARE(m_tile.results, QList<int>{5});
        QCOMPARE(m_service->m_nUploadsFailed, 1);
        // The three filters must meet in one and the same line: what failed, which file and that
        // it was kept.
        QVERIFY2(m_status.filter("Upload of ").filter("PROG.NC").filter("the file was not changed").size() == 1,
                 qPrintable(m_status.join('|')));
    }

    void uploadOnAFullDiskKeepsTheOldProgram() {
        const std::string old = "M02\r\n";
        testing::FtpTree::Write(m_tree->home / "PROG.NC", old);
        StartService({Account()});
        const QStringList before = Names(m_tree->home);
        const fs::path big = m_tree->root / "big.src";
        // Written before the limit is lowered, otherwise this 3 MB file could not be made either.
        testing::FtpTree::Write(big, std::string(3 << 20, 'b'));
        // Files of this process may not grow beyond 1 MB: writes fail as on
        // a full disk.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // leaves the write failing with an error that the server can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit goes down; the hard one stays, so the old value can be set again
        // without privileges.
        small.rlim_cur = 1 << 20;
        setrlimit(RLIMIT_FSIZE, &small);
        const QStringList lines =
            Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"stor", P(big), "PROG.NC"}, QJsonArray{"quit"}});
        // Both settings are restored before the first check, because a failed check returns at
        // once and would leave the limit on for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(lines.value(2).startsWith("ERR 450 can't access file.") || lines.value(2).startsWith("ERR "),
                 qPrintable(lines.join('|')));
        WaitForSessions(0);
        QCOMPARE(testing::FtpTree::Read(m_tree->home / "PROG.NC"), old);
        QCOMPARE(Names(m_tree->home), before);
        QCOMPARE(m_tile.results, QList<int>{5});
        QVERIFY2(!m_status.filter("cannot write the file").isEmpty(), qPrintable(m_status.join('|')));
    }

    // A peer that sends commands and never reads the replies: the server
    // stops taking its commands instead of keeping every reply.
    void unreadRepliesDoNotGrowTheMemory() {
        StartService({Account()});
        // Non-blocking, so neither connect nor a full send buffer can stop this thread, which also
        // has to run the service.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_service->Port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Gives the service time to accept and the session time to start, so that their own memory
        // is already part of the first measurement.
        QTest::qWait(200);
        const int64_t before = ResidentBytes();
        // Unknown 4-byte commands, 41 bytes of reply each, never read.
        const QByteArray burst = QByteArray("XX\r\n").repeated(16 * 1024);
        int64_t sent = 0;
        QElapsedTimer t, stuck;
        t.start();
        stuck.start();
        // The loop ends after 16 MB, after 8 seconds or after 1.5 seconds without progress. The
        // last is what happens when the server stops reading: the buffers on both sides fill and
        // send takes nothing more.
        while (sent < (16 << 20) && t.elapsed() < 8000 && stuck.elapsed() < 1500) {
            // MSG_NOSIGNAL turns a closed connection into an error return; the signal would
            // otherwise end the test program.
            const ssize_t n = ::send(fd, burst.constData(), static_cast<size_t>(burst.size()), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                stuck.restart();
            } else {
                QTest::qWait(5);  // the server thread takes what it wants meanwhile
            }
        }
        QTest::qWait(300);
        // Measured while the connection is still open, since closing it would free what the
        // session holds.
        const int64_t growth = ResidentBytes() - before;
        ::close(fd);
        // Without a bound the replies to 16 MB of commands would hold 160 MB.
        QVERIFY2(growth < 32 * 1024 * 1024,
                 qPrintable(QString("%1 MB more after %2 MB sent").arg(growth >> 20).arg(sent >> 20)));
        WaitForSessions(0);
    }

    // Devices renumbered while a session is logged in: it reports to its
    // device at the new place; a session whose device is deleted ends and
    // reports to no tile.
    void sessionsFollowRenumberedDevices() {
        StartService({Account()});
        RawClient moved;
        QVERIFY(moved.Open(m_service->Port()));
        moved.s.write("USER cnc\r\n");
        QVERIFY(moved.ReadUntil("230 Logged on\r\n"));
        // The reply can reach the client before the login notice is handled here. Until then the
        // session has no device, and RenumberDevices would pass it over.
        QTRY_COMPARE_WITH_TIMEOUT(m_tile.state, 4, 60000);
        // Moves the device from (0, 1) to (0, 0), as if the one before it had been deleted.
        m_service->RenumberDevices([](int& l, int& d) {
            if (l == 0 && d == 1) d = 0;
            return true;
        });
        moved.s.write("QUIT\r\n");
        QVERIFY(moved.Closed(5000));
        QTRY_COMPARE_WITH_TIMEOUT(m_tile.state, 255, 60000);
        // The session itself still reports (0, 1); the service has translated it.
        QCOMPARE(m_tile.closedAt, std::make_pair(0, 0));
        WaitForSessions(0);

        // The account still says (0, 1), so the second session logs in there again and needs a
        // fresh record.
        m_tile = TileRecorder{};
        RawClient gone;
        QVERIFY(gone.Open(m_service->Port()));
        gone.s.write("USER cnc\r\n");
        QVERIFY(gone.ReadUntil("230 Logged on\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(m_tile.state, 4, 60000);
        // False means the device is gone, and the service then ends the session without the client
        // asking for it.
        m_service->RenumberDevices([](int&, int&) { return false; });
        QVERIFY(gone.Closed(5000));
        WaitForSessions(0);
        // Leaves a moment for a notice that should not come, so that its absence means something.
        QTest::qWait(50);
        // Still the state of the login: no close was told, neither at the old place nor at a new
        // one.
        QCOMPARE(m_tile.state, 4);
        QCOMPARE(m_tile.closedAt, std::make_pair(-1, -1));
    }

    void idleClockAndLoginDeadline() {
        StartService({Account()});
        // Both are set before the first client connects, since a session keeps the limits it was
        // accepted with.
        m_service->SetLoginDeadlineMs(400);
        m_service->SetTimeoutMs(600);
        // Connected, never logged in: closed at the login deadline.
        RawClient quiet;
        QVERIFY(quiet.Open(m_service->Port()));
        QVERIFY(quiet.Closed(3000));
        QVERIFY2(quiet.got.contains("421 Login time exceeded"), quiet.got.constData());
        // Logged in, then single bytes that never make a command: they do
        // not keep the session.
        RawClient dribble;
        QVERIFY(dribble.Open(m_service->Port()));
        dribble.s.write("USER cnc\r\n");
        QVERIFY(dribble.ReadUntil("230 Logged on\r\n"));
        QElapsedTimer t;
        t.start();
        // One byte every 100 ms, well inside the 600 ms, and never a line end. If bytes counted as
        // activity the loop would run its full 4 seconds and the check below would fail.
        while (dribble.s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 4000) {
            dribble.s.write("N");
            dribble.s.flush();
            QTest::qWait(100);
            dribble.got += dribble.s.readAll();
        }
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(dribble.got.contains("426 Connection timed out"));
        // Only the first client missed the login deadline; the second ended for idleness and must
        // not be logged this way.
        QVERIFY(m_status.filter("No login from 127.0.0.1 in time").size() == 1);
    }

    void sessionsPerAddressAreLimited() {
        StartService({Account()});
        std::vector<std::unique_ptr<RawClient>> clients;
        // One client more than the limit, each waiting for its first line, so the sessions are
        // taken in order and the last one is refused.
        for (int i = 0; i < CFtpService::kMaxUsersPerAddress + 1; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            QVERIFY(clients.back()->Open(m_service->Port(), "127.0.0.2"));
            QVERIFY(clients.back()->ReadUntil("\r\n"));
        }
        // An exact comparison: the refused client gets this line and no greeting before it.
        QCOMPARE(clients.back()->got, QByteArray("421 Too many connections from your address, try later.\r\n"));
        QCOMPARE(m_service->SessionCount(), CFtpService::kMaxUsersPerAddress);
        // The controller's own address still gets in.
        QCOMPARE(Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"quit"}}).value(1), QString("230 Logged on"));
    }

    // Only NC programs: no name that ends up in the folder escapes the rule.
    void fileTypeRuleOnEveryName() {
        CUser u = Account();
        // The list holds the ending without a dot, and from here on files of other types are
        // refused.
        u.m_arrFileTypes = {"nc"};
        StartService({u});
        const fs::path src = m_tree->root / "evil.src";
        testing::FtpTree::Write(src, "rm -rf /\n");
        // One RNFR is followed by four refused targets and a refused upload, and then RNTO ok.nc
        // still works: a refusal leaves the pending rename in force. The targets cover a wrong
        // ending, none at all and one in a subfolder.
        const QStringList lines = Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"stor", P(src), "evil.nc"},
                                       QJsonArray{"cmd", "RNFR evil.nc"}, QJsonArray{"cmd", "RNTO evil.sh"},
                                       QJsonArray{"cmd", "RNTO autorun.inf"}, QJsonArray{"cmd", "RNTO noext"},
                                       QJsonArray{"cmd", "RNTO sub/evil.sh"}, QJsonArray{"stor", P(src), "evil.sh"},
                                       QJsonArray{"cmd", "RNTO ok.nc"}, QJsonArray{"quit"}});
        // Seven replies from index 2: the upload, the RNFR, four refused renames and the refused
        // upload. The successful rename follows at index 9.
        QCOMPARE(lines.mid(2, 7), (QStringList{"226 Transfer complete", "350 File exists, ready for destination name.",
                                               "ERR 550 Permission denied", "ERR 550 Permission denied",
                                               "ERR 550 Permission denied", "ERR 550 Permission denied",
                                               "ERR 550 Permission denied"}));
        QCOMPARE(lines.value(9), QString("250 file renamed successfully"));
        QVERIFY(fs::exists(m_tree->home / "ok.nc"));
        // evil.nc is missing because it was renamed to ok.nc, the others because they were never
        // made.
        for (const char* name : {"evil.sh", "autorun.inf", "noext", "evil.nc"})
            QVERIFY2(!fs::exists(m_tree->home / name), name);
        QVERIFY(!fs::exists(m_tree->home / "sub" / "evil.sh"));
    }

    void listensOnlyOnAnAddressOfThePc() {
        CFtpService s;
        QStringList status;
        connect(&s.Sink(), &CFtpNotifySink::OnStatus, this, [&](int, const QString& t) { status << t; });
        s.SetPort(FreePort());
        // Both texts are well-formed addresses but stand for every interface, so nothing is left
        // to listen on and Start returns false.
        s.SetListenAddresses({"0.0.0.0", "::"});
        QVERIFY(!s.Start());
        QVERIFY(s.ListeningAddresses().empty());
        QCOMPARE(status.filter("stands for every address").size(), 2);
        // A new list with the same two texts around a usable address; the record of what was
        // reported outlives the old list.
        s.SetListenAddresses({"0.0.0.0", "127.0.0.1", "::"});
        QVERIFY(s.Start());
        QCOMPARE(s.ListeningAddresses(), std::vector<std::string>{"127.0.0.1"});
        QCOMPARE(status.filter("stands for every address").size(), 2);  // told once
        // Nobody reaches the port through another local address.
        QTcpSocket other;
        other.connectToHost(QHostAddress("127.0.0.2"), s.Port());
        QVERIFY(!other.waitForConnected(2000));
    }

    void failedLoginsAreLoggedDelayedAndTimedAlike() {
        CUser withPw = Account();
        withPw.m_strPassword = ProtectFtpPassword("Pw-7");
        // Without a bound address the account can be tried from anywhere, so the test can use a
        // fresh client address wherever earlier failures must not count.
        withPw.m_strAddress.clear();
        StartService({withPw});
        // First failures of two fresh addresses: one known name with a wrong
        // password, one unknown name. Both cost one password check.
        const QString known = Run(QJsonArray{QJsonArray{"timepass", "cnc", "wrong"}}, "127.0.0.3").value(1);
        const QString unknown = Run(QJsonArray{QJsonArray{"timepass", "nobody", "wrong"}}, "127.0.0.4").value(1);
        // Cuts off "took " and keeps the milliseconds.
        const int knownMs = known.mid(5).toInt(), unknownMs = unknown.mid(5).toInt();
        QVERIFY2(known.startsWith("took ") && unknown.startsWith("took "), qPrintable(known + unknown));
        // Neither time may exceed three times the other. The bound is loose because of scheduling,
        // but an unknown name answered without a password check would fall outside it.
        QVERIFY2(unknownMs * 3 >= knownMs && knownMs * 3 >= unknownMs,
                 qPrintable(QString("%1 ms vs %2 ms").arg(knownMs).arg(unknownMs)));
        // One line per failure, naming the user as typed and the address it came from.
        QVERIFY2(m_status.filter("Login failed for user \"cnc\" from 127.0.0.3.").size() == 1,
                 qPrintable(m_status.join('|')));
        QCOMPARE(m_status.filter("Login failed for user \"nobody\" from 127.0.0.4.").size(), 1);
        // The next guess from 127.0.0.3 waits; so does the one after, longer.
        const int second = Run(QJsonArray{QJsonArray{"timepass", "cnc", "wrong"}}, "127.0.0.3").value(1).mid(5).toInt();
        // The third failure from the same address, so the growing wait must show: at least 500 ms
        // for the second, at least 1000 ms for this one.
        const int third = Run(QJsonArray{QJsonArray{"timepass", "cnc", "wrong"}}, "127.0.0.3").value(1).mid(5).toInt();
        QVERIFY2(second >= 500 && third >= 1000 && third > second,
                 qPrintable(QString("%1 then %2 ms").arg(second).arg(third)));
        // Another address is not slowed by them, and a success clears.
        QCOMPARE(Run(QJsonArray{QJsonArray{"login", "cnc", "Pw-7"}}, "127.0.0.5").value(1), QString("230 Logged on"));
    }

    void namesAreDecodedBeforeTheyAreSplit() {
        StartService({Account()});
        const fs::path src = m_tree->root / "src.nc";
        testing::FtpTree::Write(src, "G1X2\r\n");
        const fs::path got = m_tree->root / "got.nc";
        // 乗 is 0x81 0x5C in CP936: its trail byte is the code of '\'.
        const QString joh = QString::fromLatin1("\x81\x5c.nc");
        // The literal is split because the escape would otherwise take the 2 as a further digit.
        // The first backslash separates folder and file; the one inside the character must not.
        const QString sub = QString::fromLatin1("sub\\\x81\x5c" "2.nc");  // "sub\乗2.nc"
        const QStringList lines = Run({QJsonArray{"raw"}, QJsonArray{"login", "cnc", ""},
                                       QJsonArray{"stor", P(src), joh}, QJsonArray{"retr", joh, P(got)},
                                       QJsonArray{"stor", P(src), sub},
                                       QJsonArray{"stor", P(src), QString::fromLatin1("\xff\xfe.nc")},
                                       QJsonArray{"stor", P(src), QString::fromLatin1("\x81\x20.nc")},
                                       QJsonArray{"cmd", QString::fromLatin1("RNFR \x81")}, QJsonArray{"quit"}});
        // Three good names, then three that cannot be decoded: bytes that form no character, a
        // lead byte with a blank as its trail byte and a lead byte with nothing after it.
        QCOMPARE(lines.mid(2, 6), (QStringList{"226 Transfer complete", "226 Transfer complete", "226 Transfer complete",
                                               "ERR 553 Requested action not taken. File name not allowed.",
                                               "ERR 553 Requested action not taken. File name not allowed.",
                                               "ERR 553 Requested action not taken. File name not allowed."}));
        QVERIFY(fs::exists(m_tree->home / u8"乗.nc"));
        QVERIFY(fs::exists(m_tree->home / "sub" / u8"乗2.nc"));
        QCOMPARE(testing::FtpTree::Read(got), std::string("G1X2\r\n"));
        // EF BF BD is the replacement character in UTF-8. Finding it would mean that an
        // undecodable name was repaired and stored instead of refused.
        for (const auto& e : fs::recursive_directory_iterator(m_tree->home))
            QVERIFY2(e.path().filename().string().find("\xef\xbf\xbd") == std::string::npos, e.path().c_str());
    }

    void controlCharactersNeverReachAReply() {
        StartService({Account()});
        RawClient c;
        QVERIFY(c.Open(m_service->Port()));
        // Single CR and LF characters sit inside the commands, where only the pair ends a line.
        // Sent in one piece, so the replies come back in sequence up to the one for NOOP.
        c.s.write("USER c\nnc\r\nUSER cnc\r\nCWD a\nb\rc\r\nTYPE I\n200 forged\r\nNOOP\r\n");
        QVERIFY(c.ReadUntil("200 OK\r\n"));
        const QList<QByteArray> replies = c.got.split('\n');
        // The piece after the last line feed is no complete reply and is left out.
        for (int i = 0; i + 1 < replies.size(); ++i) {
            const QByteArray& r = replies[i];
            // With the line feed split off, the one carriage return left must be the last
            // character; another one would be an echo of the client's.
            QVERIFY2(r.endsWith('\r') && r.indexOf('\r') == r.size() - 1, r.constData());
            // Each line has to open with a three-digit code and a blank, so no fragment passes for
            // a reply of its own.
            QVERIFY2(r.size() > 4 && r[3] == ' ' && r.left(3).toInt() >= 200, r.constData());
        }
        QVERIFY(c.got.contains("331 Password required for cnc\r\n"));
        QVERIFY(c.got.contains("553 Requested action not taken. File name not allowed.\r\n"));
        // The text after the line feed stays inside the reply it belongs to, instead of starting a
        // line that looks like a second reply.
        QVERIFY(c.got.contains("200 Type set to I200 forged\r\n"));
    }

    // Every spelling of the root names the account's root, also after CWD
    // into a folder; files and folders named from the root are found there
    // by every command.
    void pathFormsNameTheRootAfterCwd() {
        using testing::FtpTree;
        // The same names exist in both folders with different contents, so a path taken from the
        // wrong folder shows. "root O1.NC" has 10 bytes and "sub O1.NC" has 9, which is what SIZE
        // is checked against.
        for (const char* f : {"O1.NC", "D.NC", "R.NC"}) {
            FtpTree::Write(m_tree->home / f, std::string("root ") + f);
            FtpTree::Write(m_tree->home / "sub" / f, std::string("sub ") + f);
        }
        const fs::path src = m_tree->root / "src.nc";
        FtpTree::Write(src, "new");
        StartService({Account()});
        const QString inRoot = "250 CWD successful. \"/\" is current directory.";
        const QString inSub = "250 CWD successful. \"/sub\" is current directory.";
        // Keeps a step next to its reply, so the two lists cannot drift apart when a case is
        // added.
        struct Row {
            QJsonArray step;
            QString reply;
        };
        QList<Row> rows{{{"login", "cnc", ""}, "230 Logged on"}};
        for (const char* root : {"/", "\\", "//", "\\\\", "/\\/", "/./", "sub/../..", "/sub/.."}) {
            // The previous case ended in the root, so each one first goes back into the folder.
            // From /sub, "sub/../.." leads to /sub/sub, then /sub, then the root.
            rows.append({{"cmd", "CWD sub"}, inSub});
            rows.append({{"cmd", QString("CWD ") + root}, inRoot});
        }
        // From here on the session stays in /sub, which the PWD at the end confirms.
        rows.append({{"cmd", "CWD sub"}, inSub});
        for (const char* root : {"/", "\\", "//"}) rows.append({{"list", root}, "226 Transfer complete"});
        for (const char* name : {"/O1.NC", "\\O1.NC", "//O1.NC", "\\/O1.NC", "../O1.NC"}) {
            rows.append({{"retr", name, P(m_tree->root / "got")}, "226 Transfer complete"});
            rows.append({{"cmd", QString("SIZE ") + name}, "213 10"});
        }
        rows.append({{"stor", P(src), "\\N1.NC"}, "226 Transfer complete"});
        rows.append({{"stor", P(src), "//N2.NC"}, "226 Transfer complete"});
        rows.append({{"cmd", "DELE //D.NC"}, "250 File deleted successfully"});
        rows.append({{"cmd", "RNFR \\R.NC"}, "350 File exists, ready for destination name."});
        rows.append({{"cmd", "RNTO //R2.NC"}, "250 file renamed successfully"});
        rows.append({{"cmd", "MKD \\\\mk"}, "250 Directory created successfully"});
        rows.append({{"cmd", "MKD //mk2"}, "250 Directory created successfully"});
        rows.append({{"cmd", "RMD \\mk2"}, "250 Directory deleted successfully"});
        rows.append({{"cmd", "MKD /"}, "ERR 550 Directory already exists"});
        rows.append({{"cmd", "PWD"}, "257 \"/sub\" is current directory."});
        QJsonArray steps;
        for (const auto& r : rows) steps.append(r.step);
        const QStringList all = Run(steps);
        const QStringList listed = all.filter(QRegularExpression("^L "));
        QStringList replies = all;
        // Without the listing lines and the greeting there is one line per step, and index i means
        // the same in both lists.
        replies.removeIf([](const QString& l) { return l.startsWith("L "); });
        replies.removeFirst();  // the greeting
        QCOMPARE(replies.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY2(replies[i] == rows[i].reply,
                     qPrintable(QString("%1: %2 instead of %3")
                                    .arg(QString::fromUtf8(QJsonDocument(rows[i].step).toJson(QJsonDocument::Compact)),
                                         replies[i], rows[i].reply)));
        // Each listing was the root's: PART.NC lies only there.
        QCOMPARE(listed.filter(QRegularExpression(" PART\\.NC$")).size(), 3);
        QCOMPARE(FtpTree::Read(m_tree->root / "got"), std::string("root O1.NC"));
        for (const char* f : {"N1.NC", "N2.NC", "R2.NC", "mk"}) {
            // Present in the root and absent from sub: checking both sides also catches a file
            // that landed in the wrong place.
            QVERIFY2(fs::exists(m_tree->home / f), f);
            QVERIFY2(!fs::exists(m_tree->home / "sub" / f), f);
        }
        QVERIFY(!fs::exists(m_tree->home / "D.NC"));
        QVERIFY(!fs::exists(m_tree->home / "mk2"));
        // The files of the same names in sub must have survived the delete and the rename.
        for (const char* f : {"O1.NC", "D.NC", "R.NC"})
            QCOMPARE(FtpTree::Read(m_tree->home / "sub" / f), std::string("sub ") + f);
    }

    // A client killed in the middle of an upload (its system closes both
    // connections in order, the data one possibly first) never leaves its
    // fragment as the program.
    void killedUploadsNeverReplaceTheProgram() {
        // Longer than the 11000 bytes the client sends, so a fragment put in its place would
        // differ in length as well as in content.
        const std::string old(12000, 'o');
        testing::FtpTree::Write(m_tree->home / "PROG.NC", old);
        StartService({Account()});
        const QStringList before = Names(m_tree->home);
        // Which connection is seen to close first depends on timing, so one run proves little. The
        // rounds alternate between the two ways to die.
        for (int round = 0; round < 50; ++round) {
            const QString how = round % 2 ? "datafirst" : "kill";
            Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"die", "PROG.NC", 11000, how}});
            // The decision about the file falls before the session ends; reading earlier could see
            // the old program just because nothing has happened yet.
            WaitForSessions(0);
            QVERIFY2(testing::FtpTree::Read(m_tree->home / "PROG.NC") == old,
                     qPrintable(QString("round %1 (%2) replaced the program").arg(round).arg(how)));
        }
        QCOMPARE(m_service->m_nUploadsCompleted, 0);
        QCOMPARE(Names(m_tree->home), before);
        // At least one line is asked for, not fifty, since a client may die before its upload has
        // begun.
        QVERIFY(m_status.filter("the file was not changed").size() >= 1);
        // A client that lives replaces it as before.
        const fs::path src = m_tree->root / "whole.nc";
        testing::FtpTree::Write(src, std::string(12000, 'n'));
        QCOMPARE(Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"stor", P(src), "PROG.NC"}, QJsonArray{"quit"}})
                     .value(2),
                 QString("226 Transfer complete"));
        QCOMPARE(testing::FtpTree::Read(m_tree->home / "PROG.NC"), std::string(12000, 'n'));
    }

    // A program the station's user could not write (the owner's write bit
    // is the rule, also for root, whom the mode does not bind) is refused
    // and stays as it was; a replaced program keeps its mode and owner.
    void writeProtectedProgramsAreRefused() {
        using testing::FtpTree;
        struct Row {
            const char* name;
            mode_t mode;
            bool replaced;
        } rows[] = {{"RO.NC", 0444, false}, {"RO2.NC", 0440, false}, {"GW.NC", 0464, false},
                    {"RW.NC", 0640, true},  {"X.NC", 0750, true}};
        const fs::path src = m_tree->root / "src.nc";
        FtpTree::Write(src, "new");
        QJsonArray steps{QJsonArray{"login", "cnc", ""}};
        for (const auto& r : rows) {
            FtpTree::Write(m_tree->home / r.name, "old");
            ::chmod((m_tree->home / r.name).c_str(), r.mode);
            steps.append(QJsonArray{"stor", P(src), r.name});
        }
        // Giving a file to another owner takes root, so this case is left out for an ordinary
        // user.
        const bool root = ::geteuid() == 0;
        if (root) {
            FtpTree::Write(m_tree->home / "OWNED.NC", "old");
            QCOMPARE(::chown((m_tree->home / "OWNED.NC").c_str(), 65534, 65534), 0);
            ::chmod((m_tree->home / "OWNED.NC").c_str(), 0644);
            steps.append(QJsonArray{"stor", P(src), "OWNED.NC"});
        }
        StartService({Account()});
        const QStringList lines = Run(steps);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const auto& r = rows[i];
            const fs::path p = m_tree->home / r.name;
            // Index 0 is the greeting and 1 the login, so row i is answered at 2 + i.
            QCOMPARE(lines.value(2 + static_cast<int>(i)),
                     QString(r.replaced ? "226 Transfer complete" : "ERR 550 Permission denied"));
            QCOMPARE(FtpTree::Read(p), std::string(r.replaced ? "new" : "old"));
            struct stat st {};
            QCOMPARE(::stat(p.c_str(), &st), 0);
            // Compares the permission bits without the file type: they must be the old ones
            // whether the file was replaced or not.
            QCOMPARE(st.st_mode & 07777, r.mode);
        }
        if (root) {
            struct stat st {};
            QCOMPARE(lines.value(2 + static_cast<int>(std::size(rows))), QString("226 Transfer complete"));
            QCOMPARE(::stat((m_tree->home / "OWNED.NC").c_str(), &st), 0);
            // An upload made by root must not turn the file into root's.
            QCOMPARE(st.st_uid, uid_t(65534));
            QCOMPARE(st.st_gid, gid_t(65534));
            QCOMPARE(st.st_mode & 07777, mode_t(0644));
        }
        QCOMPARE(m_service->m_nUploadsFailed, 0);  // refused before any transfer
    }

    // Uploads a killed station left behind go when the server starts, in
    // every shared folder; no client may use their names.
    void uploadRemnantsGoAtStartAndTheirNamesAreRefused() {
        using testing::FtpTree;
        const std::string prefix = kFtpUploadPrefix;
        // One leftover directly in a folder, one in a subfolder and one in the second shared
        // folder.
        const fs::path remnants[] = {m_tree->home / (prefix + "0123456789abcdef.part"),
                                     m_tree->home / "sub" / (prefix + "00000000000000aa.part"),
                                     m_tree->shared / "inner" / (prefix + "00000000000000bb.part")};
        for (const auto& r : remnants) FtpTree::Write(r, "half");
        // Has the ending but not the prefix, so it belongs to the user and must stay.
        FtpTree::Write(m_tree->home / "keep.part", "k");
        FtpTree::Write(m_tree->outside / (prefix + "00000000000000cc.part"), "not shared");
        StartService({Account()});
        for (const auto& r : remnants) QVERIFY2(!fs::exists(r), r.c_str());
        QVERIFY(fs::exists(m_tree->home / "keep.part"));
        QVERIFY(fs::exists(m_tree->outside / (prefix + "00000000000000cc.part")));  // behind a link
        // One status line per deleted file; a fourth would mean that something else went too.
        QCOMPARE(m_status.filter("left by an upload").size(), 3);
        const fs::path src = m_tree->root / "src.nc";
        FtpTree::Write(src, "x");
        const QString name = QString::fromStdString(prefix);
        // Tries the reserved name as a new folder, as a parent on the way to one, in capitals, as
        // a rename target for a folder and for a file, and as an upload.
        const QStringList lines = Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"cmd", "MKD " + name + "d"},
                                       QJsonArray{"cmd", "MKD sub/" + name + "a/b"},
                                       QJsonArray{"cmd", "MKD " + name.toUpper() + "E"},
                                       QJsonArray{"cmd", "RNFR sub"}, QJsonArray{"cmd", "RNTO " + name + "s"},
                                       QJsonArray{"cmd", "RNFR PART.NC"}, QJsonArray{"cmd", "RNTO " + name + "p.part"},
                                       QJsonArray{"stor", P(src), name + "z.part"}, QJsonArray{"quit"}});
        QCOMPARE(lines.mid(2, 8), (QStringList{"ERR 550 Can't create directory. Permission denied",
                                               "ERR 550 Can't create directory. Permission denied",
                                               "ERR 550 Can't create directory. Permission denied",
                                               "350 Directory exists, ready for destination name.",
                                               "ERR 550 Permission denied",
                                               "350 File exists, ready for destination name.",
                                               "ERR 550 Permission denied", "ERR 550 Permission denied"}));
        // Searches below the root as well, where a refused MKD could have left its first part
        // behind.
        for (const auto& e : fs::recursive_directory_iterator(m_tree->home))
            QVERIFY2(!IsFtpUploadTemp(e.path().filename().string()), e.path().c_str());
    }

    // Four addresses without an account take every shared place; the
    // configured controller still gets in, as often as it needs.
    void controllerKeepsItsPlacesUnderGreedyAddresses() {
        StartService({Account()});
        std::vector<std::unique_ptr<RawClient>> greedy;
        int refused = 0;
        // Four addresses with three connections each make 12 attempts for 10 shared places.
        for (int a = 0; a < 4; ++a)
            for (int i = 0; i < CFtpService::kMaxUsersPerAddress; ++i) {
                greedy.push_back(std::make_unique<RawClient>());
                QVERIFY(greedy.back()->Open(m_service->Port(), QString("127.0.0.%1").arg(20 + a)));
                QVERIFY(greedy.back()->ReadUntil("\r\n"));
                if (greedy.back()->got.startsWith("421")) ++refused;
            }
        // 4 * 3 - 10 = 2 refused, both for lack of a shared place, as no address goes over its own
        // three.
        QCOMPARE(refused, 4 * CFtpService::kMaxUsersPerAddress - CFtpService::kMaxUsers);
        WaitForSessions(CFtpService::kMaxUsers);
        // The controller's own places: all of them at once, and again.
        std::vector<std::unique_ptr<RawClient>> machine;
        for (int i = 0; i < CFtpService::kMaxUsersPerAddress; ++i) {
            machine.push_back(std::make_unique<RawClient>());
            QVERIFY(machine.back()->Open(m_service->Port()));
            machine.back()->s.write("USER cnc\r\n");
            QVERIFY2(machine.back()->ReadUntil("230 Logged on\r\n"), machine.back()->got.constData());
        }
        // Destroying the clients closes their connections; the count then falls back to the ten
        // strangers.
        machine.clear();
        WaitForSessions(CFtpService::kMaxUsers);
        // The places freed must be usable again, time after time.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"quit"}}).value(1), QString("230 Logged on"));
        // Another unknown address still finds no place.
        RawClient late;
        QVERIFY(late.Open(m_service->Port(), "127.0.0.30"));
        QVERIFY(late.ReadUntil("\r\n"));
        // The controller's visits have not opened a shared place.
        QCOMPARE(late.got, QByteArray("421 Too many users, try later.\r\n"));
    }

    // Failed logins from the controller's own address never delay its
    // right login past the login deadline.
    void loginDelayStaysBelowTheDeadline() {
        CUser u = Account();
        u.m_strPassword = ProtectFtpPassword("Pw-7");
        StartService({u});
        // Short enough that waits growing without a bound would reach it within the five failures
        // below.
        m_service->SetLoginDeadlineMs(3000);
        for (int i = 0; i < 5; ++i) {
            const QString took = Run(QJsonArray{QJsonArray{"timepass", "cnc", "wrong"}}).value(1);
            // Each failure is answered inside the 3000 ms, so the wait before it is capped below
            // the deadline.
            QVERIFY2(took.startsWith("took ") && took.mid(5).toInt() < 3000, qPrintable(took));
        }
        // The next attempt carries the right password and has to get in with the five failures
        // still on record.
        const QStringList lines = Run({QJsonArray{"login", "cnc", "Pw-7"}, QJsonArray{"quit"}});
        QVERIFY2(lines.value(1) == "230 Logged on", qPrintable(lines.join('|')));
    }

    // Guesses rotating over many addresses are slowed once they pass the
    // budget of all addresses; the controller's right login is not.
    void failuresFromEveryAddressCountAgainstOneBudget() {
        CUser u = Account();
        u.m_strPassword = ProtectFtpPassword("Pw-7");
        StartService({u});
        const int guesses = FtpLoginThrottle::kGlobalBudget + 4;  // then a wait of 4 s for everyone
        // Batches of eight fit into the ten shared places, so the guesses are judged as logins and
        // not refused as connections.
        for (int first = 0; first < guesses; first += 8) {
            QList<QProcess*> batch;
            // The last batch may be shorter. Each guess has an address and a user name of its own,
            // so limits kept per address do not come into play.
            for (int i = first; i < std::min(first + 8, guesses); ++i)
                batch << Launch(QJsonArray{QJsonArray{"timepass", QString("guess%1").arg(i), "x"}},
                                QString("127.0.2.%1").arg(1 + i));
            for (auto* p : batch) QVERIFY(Finish(p).value(1).startsWith("took "));
            // The places have to be free before the next batch connects.
            WaitForSessions(0);
        }
        // A first guess from an address not seen before: its delay can come only from the budget
        // shared by all.
        const QString fresh = Run(QJsonArray{QJsonArray{"timepass", "nobody", "x"}}, "127.0.3.1").value(1);
        // Comes from the address the account is bound to, with the right password.
        const QString controller = Run(QJsonArray{QJsonArray{"timepass", "cnc", "Pw-7"}}).value(1);
        const int freshMs = fresh.mid(5).toInt(), controllerMs = controller.mid(5).toInt();
        QVERIFY2(freshMs >= 4000, qPrintable(fresh));
        QVERIFY2(controllerMs * 2 < freshMs, qPrintable(fresh + " / " + controller));
        QCOMPARE(Run({QJsonArray{"login", "cnc", "Pw-7"}, QJsonArray{"quit"}}).value(1), QString("230 Logged on"));
    }

    // A flood of connections, from one address and from many, some reset
    // at once: the status log gets a bounded number of lines, each naming
    // the peer, and a summary of what it left out.
    void connectionFloodKeepsTheLogShort() {
        StartService({Account()});
        // Drops the lines of the start, so that the bound below covers the flood alone.
        m_status.clear();
        QElapsedTimer t;
        t.start();
        int opened = 0;
        for (int i = 0; i < 600; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{}, to{};
            from.sin_family = to.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(i % 2 ? 0x7F000032 : 0x7F010000 + 1 + (i % 200));  // 127.0.0.50 or 127.1.0.x
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(m_service->Port());
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) ++opened;
            if (i % 3 == 0) {
                // Linger switched on with zero seconds makes close send a reset instead of an
                // orderly end, here on every third connection.
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(fd);
            if (i % 20 == 0) QTest::qWait(1);  // the server's thread takes them meanwhile
        }
        // Guards the test itself: with few connections made, a short log would prove nothing.
        QVERIFY(opened > 500);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->SessionCount(), 0, 60000);
        // The summaries come when their window has passed.
        QTRY_VERIFY_WITH_TIMEOUT(!m_status.filter(" more from ").isEmpty(), 60000);
        QTest::qWait(100);
        // The part windows at both ends are covered by adding 2.
        const double windows = double(t.elapsed()) / 1000 / FtpStatusLimiter::kWindow.count() + 2;
        // Five kinds of line can come up: connects, disconnects and the three reasons for a
        // refusal. Each may bring its burst and one summary per window.
        QVERIFY2(m_status.size() <= int(5 * (FtpStatusLimiter::kBurst + 1) * windows),
                 qPrintable(QString("%1 lines in %2 ms").arg(m_status.size()).arg(t.elapsed())));
        const QRegularExpression peer("\\b127\\.\\d+\\.\\d+\\.\\d+\\b");
        // Summaries are held to this too: each has to name at least one address.
        for (const auto& line : m_status) QVERIFY2(peer.match(line).hasMatch(), qPrintable(line));
        // The controller's address still gets in right after the flood.
        QCOMPARE(Run({QJsonArray{"login", "cnc", ""}, QJsonArray{"quit"}}).value(1), QString("230 Logged on"));
    }

    // A program whose name on disk is GBK bytes (copied from Windows media):
    // the name LIST shows is the one RETR, SIZE, DELE and RNFR find.
    void gbkNamesOnDiskAreFoundAsListed() {
        using testing::FtpTree;
        const std::string cheng = "\xb3\xcc\xd0\xf2";  // 程序 in GBK
        // The content repeats the tail, so a later read shows which file was served: "gbk 1.NC", 8
        // bytes.
        for (const char* tail : {"1.NC", "2.NC", "3.NC"})
            FtpTree::Write(m_tree->home / fs::path(cheng + tail), "gbk " + std::string(tail));
        StartService({Account()});
        const QString n1 = QString::fromLatin1(QByteArray::fromStdString(cheng + "1.NC"));
        const QString n2 = QString::fromLatin1(QByteArray::fromStdString(cheng + "2.NC"));
        // The ending is in lower case although the file's is in capitals, so bytes and case-blind
        // matching are tested together.
        const QString n3 = QString::fromLatin1(QByteArray::fromStdString(cheng + "3.nc"));  // case-blind
        const QStringList lines = Run({QJsonArray{"raw"}, QJsonArray{"login", "cnc", ""}, QJsonArray{"list"},
                                       QJsonArray{"retr", n1, P(m_tree->root / "got")}, QJsonArray{"cmd", "SIZE " + n1},
                                       QJsonArray{"cmd", "DELE " + n2}, QJsonArray{"cmd", "RNFR " + n3},
                                       QJsonArray{"cmd", "RNTO moved.nc"}, QJsonArray{"quit"}});
        // The listing must show the bytes as they are on disk, and show them once.
        QVERIFY2(lines.filter(QRegularExpression("^L .* " + QRegularExpression::escape(n1) + "$")).size() == 1,
                 qPrintable(lines.join('|')));
        QStringList replies = lines;
        replies.removeIf([](const QString& l) { return l.startsWith("L "); });
        // Greeting, login and the end of the listing come first, so the replies of interest start
        // at index 3.
        QCOMPARE(replies.mid(3, 5), (QStringList{"226 Transfer complete", "213 8", "250 File deleted successfully",
                                                 "350 File exists, ready for destination name.",
                                                 "250 file renamed successfully"}));
        QCOMPARE(FtpTree::Read(m_tree->root / "got"), std::string("gbk 1.NC"));
        QVERIFY(!fs::exists(m_tree->home / fs::path(cheng + "2.NC")));
        // The content proves that the third file was moved, not one of the others with the same
        // first bytes.
        QCOMPARE(FtpTree::Read(m_tree->home / "moved.nc"), std::string("gbk 3.NC"));
    }

    void startAndStopLogTheirLines() {
        QStringList log;  // outlives the service, whose destructor logs the stop
        CFtpService s;
        s.SetSystemLog([&](const std::string& line) { log << QString::fromStdString(line); });
        // Returns false without logging a start.
        QVERIFY(!s.Start());  // no listen entry
        s.SetPort(FreePort());
        // An address this machine does not have, and no address at all.
        s.SetListenAddresses({"127.0.0.1", "192.0.2.77", ""});
        QVERIFY(s.Start());
        // A repeated Start reports success but writes no second line, as the count below shows.
        QVERIFY(s.Start());
        QCOMPARE(s.ListeningAddresses(), std::vector<std::string>{"127.0.0.1"});
        // Armed because of the address this machine lacks; the empty text alone would not cause a
        // retry.
        QVERIFY(s.RetryArmed());
        QCOMPARE(log.size(), 1);
        s.Stop();
        QVERIFY(s.Start());
        // Start, stop and start again; the stop has to clear the mark that keeps the start line
        // from repeating.
        QCOMPARE(log.size(), 3);
        // 6 lies outside the result codes 2 to 5, so none of the four counters may move.
        s.OnTransferStatistics(2, 6);
        QCOMPARE(s.m_nDownloadsCompleted + s.m_nUploadsCompleted + s.m_nDownloadsFailed + s.m_nUploadsFailed, 0);
    }
};

// Sets up an application object without a GUI, which is enough for the event loop, timers and
// sockets used here and needs no display.
QTEST_GUILESS_MAIN(FtpServiceTest)
#include "ftp_service_uitest.moc"
