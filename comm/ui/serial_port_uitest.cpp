// A local-serial device over a real pseudo-terminal: the test plays the
// machine on the master side while the tile, its timers and its COM port
// run as in the station. Downloads, start answers, stalls, uploads, signal
// answers, garbage and floods, and when the port is opened or reconfigured.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>
#include <QTest>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

#include "comm/controller_link.h"
#include "comm/program_conversion_worker.h"
#include "comm/received_text.h"
#include "comm/request_encoding.h"
#include "comm/ui/tile_services_test.h"
#include "comm/ui/device_panel.h"
#include "comm/tests/sim_station.h"
#include "comm/usb_link_sim.h"
#include "config/device_program_text.h"
#include "comm/ui/serial_port.h"
#include "comm/ui/serial_ports.h"
#include "comm/ui/pty_peer_test.h"
#include "config/system_info.h"
#include "platform/codepage.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

struct Services : test::TileServices {
    ISerialJobs* serial = nullptr;
    std::vector<std::string>* shown = nullptr;
    ISerialJobs* Serial() override { return serial; }
    void ShowInfo(const std::string& text) override {
        if (shown) shown->push_back(text);
    }
};

using Peer = test::PtyPeer;

struct Station {
    fs::path home;
    CSystemInfo system;
    Services services;
    std::unique_ptr<CDevicePanel> tile;
    std::unique_ptr<SerialPorts> ports;
    Peer peer;
    // Where the station keeps the device's tile.
    std::pair<int, int> tileAt{0, 0};

    explicit Station(const char* name) {
        home = fs::temp_directory_path() / (std::string("sparvik_serial_") + name + "_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "recv");
        fs::create_directories(home / "progs");
        qputenv("SPARVIK_HOME", QByteArray::fromStdString(home.string()));
        std::ofstream(home / "serial_ports.txt") << "COM5=" << peer.path << "\nCOM7=" << (home / "missing").string()
                                                 << "\n";
        system.SetDefaults();
        system.m_strImportFolder = (home / "recv").string();
        system.m_strSaveFolder = (home / "progs").string();
        system.m_strLogFolder = (home / "log").string();
        system.m_bSystemLog = 1;
        system.OpenSystemLog();
        CDeviceInfo& d = Dev();
        d.m_strName = "M1";
        d.m_nTransferMode = kTransferLocalSerial;
        d.m_nComPort = 5;
        d.m_nCodeType = kDialectIsoG;
        d.m_nHandshakeTimeout = 2;
        d.m_nRecvTimeout = 1;
        d.m_nDirectSendDelay = 0;
        tile = std::make_unique<CDevicePanel>(nullptr, system, 0, 0, kFirstTileControlId, &services);
        ports = std::make_unique<SerialPorts>(system, [this](int l, int dv) {
            return std::make_pair(l, dv) == tileAt ? tile.get() : nullptr;
        });
        services.serial = ports.get();
    }
    ~Station() {
        // The tile asks the ports on its way out; they go after it.
        tile.reset();
        services.serial = nullptr;
        ports.reset();
        fs::remove_all(home);
    }
    CDeviceInfo& Dev() { return *system.GetDevice(0, 0); }
    TileModel& Tile() { return tile->Model(); }
    bool Open() {
        ports->ApplySerialSettings(0, 0);
        return QTest::qWaitFor([&] { return Tile().m_nTransferState == kTilePortOpen; }, 60000);
    }
    bool Queue(const std::string& program, const std::string& path = "/p/P1.nc") {
        CMessageItem job;
        job.m_nCode = 130;
        job.m_strPath = path;
        job.m_strPayload = program;
        return ports->Queue(0, 0, std::move(job));
    }
    std::string Log() {
        std::string all;
        for (auto& e : fs::recursive_directory_iterator(home / "log")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }
    bool LogHas(const char8_t* text) {
        return QTest::qWaitFor([&] { return Log().find(Cp936(text)) != std::string::npos; }, 60000);
    }
    // The peer takes everything until it ends in end and the download is over.
    std::string Drain(const std::string& end, int ms = 60000) {
        std::string got;
        (void)QTest::qWaitFor([&] {
            got += peer.ReadAvailable();
            return got.ends_with(end) && Tile().m_nTransferState == kTilePortOpen;
        }, ms);
        got += peer.ReadAvailable();
        return got;
    }
    bool Idle() {
        return QTest::qWaitFor([&] { return Tile().m_nTransferState == kTilePortOpen; }, 60000);
    }
};

// A serial-DNC machine behind the wireless receiver: what it sends reaches
// the tile through the controller, and the tile answers through the
// simulated controller speaking the real packet format.
struct DncServices : test::TileServices {
    CSystemInfo* system = nullptr;
    SendEngine* engine = nullptr;
    ICommContext* context = nullptr;
    bool LinkOpen() override { return true; }
    void ServiceSendQueue() override { engine->ServiceSendQueue(-1, true, true); }
    SendEngine* Engine() override { return engine; }
    ICommContext* Context() override { return context; }
    bool LoadWorkingPair(int layout, int device, const std::string& path, const std::string& text) override {
        return LoadSignalProgram(*system->GetDevice(layout, device), *system, path, text, ProgramTextContext{});
    }
};

struct DncStation : test::SimStation {
    fs::path home;
    ProgramConversion conversion{engine, ctx};
    DncServices services;
    std::unique_ptr<CDevicePanel> tile;

    explicit DncStation(const char* name) {
        home = fs::temp_directory_path() / (std::string("sparvik_dnc_") + name + "_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "recv");
        fs::create_directories(home / "progs");
        system.m_strImportFolder = (home / "recv").string();
        system.m_strSaveFolder = (home / "progs").string();
        system.m_strLogFolder = (home / "log").string();
        system.m_bSystemLog = 1;
        system.OpenSystemLog();
        CDeviceInfo& d = Dev();
        d.m_strName = "D2";
        d.m_nTransferMode = kTransferSerialDnc;
        d.m_nAddress = 1;
        d.m_bOffline = 0;
        d.m_nCodeType = kDialectIsoG;
        d.m_nDirectSendDelay = 0;
        d.m_strStartLineTrigger = "W6666";
        d.m_strEndLineTrigger = "W7777";
        sim.AddDevice(1);
        services.system = &system;
        services.engine = &engine;
        services.context = &ctx;
        tile = std::make_unique<CDevicePanel>(nullptr, system, 0, 0, kFirstTileControlId, &services);
        ctx.tileOf = [this](CDeviceInfo&) -> TileSendState* { return &tile->Model(); };
        conversion.postResult = [this](ConversionResult r) {
            QMetaObject::invokeMethod(tile.get(), [this, r = std::move(r)]() mutable { conversion.OnJobDone(std::move(r)); },
                                      Qt::QueuedConnection);
        };
        conversion.Install();
    }
    ~DncStation() {
        for (int i = 0; i < kUsbIndexCount; ++i) sim.CloseDevice(i);
        sim.WaitIdle();
        tile.reset();
        fs::remove_all(home);
    }
    CDeviceInfo& Dev() { return *system.GetDevice(0, 0); }
    // What the machine types at its keyboard, as the controller hands it on.
    void Receive(const std::string& text) {
        tile->Model().m_strReceived = text;
        tile->ProcessReceivedData();
    }
    // Frames of one command code that reached the controller.
    size_t FramesOf(uint8_t code) {
        sim.WaitIdle();
        dispatcher.DrainPacketRing();
        size_t n = 0;
        for (const std::string& f : sim.Frames())
            if (!f.empty() && static_cast<uint8_t>(f[0]) == code) ++n;
        return n;
    }
    std::string Log() {
        std::string all;
        for (auto& e : fs::recursive_directory_iterator(home / "log")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }
};

std::string Program(size_t lines) {
    std::string p = "%\r\nO100\r\n";
    for (size_t i = 0; p.size() < lines * 16; ++i) p += "N" + std::to_string(i) + " G01 X1.0 Y2.0\r\n";
    return p + "M30\r\n%";
}

}  // namespace

class SerialPortTest : public QObject {
    Q_OBJECT
private slots:
    void downloadReachesTheMachineWhole() {
        Station s("download");
        QVERIFY(s.Open());
        const std::string program = Program(4000);
        QVERIFY(s.Queue(program));
        QCOMPARE(s.Tile().m_nBytesTotal, static_cast<int64_t>(program.size()));
        const std::string got = s.Drain("M30\r\n%");
        QCOMPARE(got.size(), program.size());
        QVERIFY(got == program);
        // The port thread can write the whole program before the tile has
        // handled the first of its messages, which arrive in order: wait
        // for the last of them.
        QTRY_VERIFY_WITH_TIMEOUT(s.LogHas(u8"下传程序完成"), 60000);
        QCOMPARE(s.Tile().m_nTransferState, kTilePortOpen);
        // The last count is where the last block began.
        QCOMPARE(s.Tile().m_nBytesSent, static_cast<int64_t>((program.size() - 1) / 256 * 256));
        QCOMPARE(s.Dev().m_strLastDownload, std::string("P1.nc"));
        // An empty program starts nothing.
        QVERIFY(!s.Queue(""));
        QCOMPARE(s.Tile().m_nTransferState, kTilePortOpen);
    }

    void echoAndLinePacingAndStartByte() {
        {
            Station s("echo");
            s.Dev().m_chEcho = '*';
            QVERIFY(s.Open());
            QVERIFY(s.Queue("G01X1\r\nM30\r\n"));
            std::string got;
            QVERIFY(QTest::qWaitFor([&] {
                const std::string in = s.peer.ReadAvailable();
                got += in;
                if (!in.empty()) s.peer.Send(std::string(in.size(), '*'));
                return got.size() >= 12 && s.Tile().m_nTransferState == kTilePortOpen;
            }, 60000));
            QCOMPARE(got, std::string("G01X1\r\nM30\r\n"));
        }
        {
            Station s("paced");
            s.Dev().m_nLineDelay = 2;
            s.Dev().m_nLineEnding = 1;
            QVERIFY(s.Open());
            const std::string program = "N1\nN2\nN3\n" + std::string(600, 'x') + "\nN5";
            QVERIFY(s.Queue(program));
            QCOMPARE(s.Drain("N5"), program);
            QVERIFY(s.LogHas(u8"下传程序完成"));
        }
        {
            // DSR/DTR pacing on a line without modem lines: ready, said once.
            Station s("dsr");
            s.Dev().m_nFlowControl = 4;
            QVERIFY(s.Open());
            QVERIFY(s.LogHas(u8"串口没有DSR信号线"));
            QVERIFY(s.Queue("O1\r\nM30\r\n"));
            QCOMPARE(s.Drain("M30\r\n"), std::string("O1\r\nM30\r\n"));
        }
        {
            Station s("xon");
            s.Dev().m_bWaitXonBeforeSend = 1;
            QVERIFY(s.Open());
            QVERIFY(s.Queue("O1\r\nM30\r\n"));
            QTest::qWait(300);
            QVERIFY(s.peer.ReadAvailable().empty());
            QVERIFY(s.tile->TimerArmed(9));
            QCOMPARE(s.tile->TimerPeriod(9), 120000);
            s.peer.Send("\x11");
            QCOMPARE(s.Drain("M30\r\n"), std::string("O1\r\nM30\r\n"));
            QVERIFY(!s.tile->TimerArmed(9));
        }
    }

    void silentAndStalledMachinesFail() {
        {
            Station s("silent");
            s.Dev().m_bWaitXonBeforeSend = 1;
            s.Dev().m_nStartResponseTimeout = 1;
            QVERIFY(s.Open());
            QVERIFY(s.Queue("O1\r\nM30\r\n"));
            QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTilePortOpen; }, 60000));
            QVERIFY(s.LogHas(u8"COM5串口下传程序失败"));
            QVERIFY(s.peer.ReadAvailable().empty());
        }
        {
            Station s("stall");
            s.Dev().m_nHandshakeTimeout = 1;
            QVERIFY(s.Open());
            // Far more than the line buffers hold: the machine reads nothing.
            QVERIFY(s.Queue(Program(40000)));
            QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTilePortOpen; }, 60000));
            QVERIFY(s.LogHas(u8"COM5串口下传程序失败"));
            // The port is usable afterwards.
            s.peer.ReadAvailable();
            QTest::qWait(100);
            s.peer.ReadAvailable();
            QVERIFY(s.Queue("O2\r\n"));
            QVERIFY(s.Drain("O2\r\n").ends_with("O2\r\n"));
        }
    }

    void uploadIsSavedAndSignalProgramsAreAnswered() {
        Station s("upload");
        QVERIFY(s.Open());
        s.peer.Send("%\r\nO4321\r\nG01 X1.\r\n");
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTileSerialUpload; }, 60000));
        s.peer.Send("M30\r\n%");
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(s.home / "recv" / "O4321.nc"); }, 60000));
        QVERIFY(s.Idle());
        QCOMPARE(s.Dev().m_strLastUpload, std::string("O4321.nc"));
        QVERIFY(s.LogHas(u8"收到数据文件"));

        // The operator asks for O666 from the machine's keyboard.
        std::ofstream(s.home / "progs" / "o666.nc", std::ios::binary) << "%\r\nO666\r\nG01X5.\r\nM30\r\n%";
        s.peer.Send(s.Dev().m_strSignalExample);
        QCOMPARE(s.Drain("M30\r\n%"), std::string("%\r\nO666\r\nG01X5.\r\nM30\r\n%"));
        QVERIFY(s.LogHas(u8"执行信号程序,开始直送程序"));

        // A listing, wrapped in "%" for an ISO machine.
        s.peer.Send("%\r\nO9997\r\nM30\r\n%");
        const std::string listing = s.Drain(" )\r\n%");
        QVERIFY2(listing.starts_with("%\r\n( o666.nc "), listing.c_str());
        QVERIFY(listing.ends_with(" )\r\n%"));

        // Not found, with a configured reply.
        s.Dev().m_strNotFoundReply = "NOT\\20FOUND";
        s.peer.Send("%\r\nO9998\r\nW5555 P7\r\n%");
        QCOMPARE(s.Drain("FOUND\r\n%"), std::string("%\r\nNOT FOUND\r\n%"));
    }

    // A serial-DNC machine asks for a program from its keyboard: the found
    // program is converted and sent, limited to the requested lines; a
    // listing cannot travel as controller codes and is only logged; a long
    // store request is converted on a worker while its item waits.
    void serialDncSignalProgramsGoOutConverted() {
        DncStation s("signal");
        QVERIFY(s.link.OpenUsbDevice());
        std::ofstream(s.home / "progs" / "o666.nc", std::ios::binary)
            << "%\r\nO666\r\nG92X0Y0\r\nG01X5.\r\nG01Y5.\r\nG01X0.\r\nG01Y0.\r\nM30\r\n%";

        // Lines 3 to 5: the origin and two of the four moves.
        s.Receive("%\r\nO9998\r\nW5555 P666\r\nW6666 3\r\nW7777 5\r\nM30\r\n%");
        QCOMPARE(s.tile->Model().m_nSignalJob, 0);
        QCOMPARE(s.tile->Model().m_nStartLine, 3);
        QCOMPARE(s.tile->Model().m_nEndLine, 5);
        QVERIFY(QTest::qWaitFor([&] { return s.FramesOf(CMD_DIRECT_SEND) > 0; }, 60000));
        const auto motions = [&] {
            std::vector<Point3> ends;
            for (const PathElement& e : s.Dev().m_workTop.m_arrElements)
                if (e.IsMotion()) ends.push_back(e.end);
            return ends;
        };
        auto ends = motions();
        QCOMPARE(ends.size(), size_t{2});
        QCOMPARE(ends.back().x, 5.0);
        QCOMPARE(ends.back().y, 5.0);
        QVERIFY(s.Log().find(Cp936(u8"执行信号程序,开始直送程序")) != std::string::npos);

        // Without line numbers the whole program goes.
        s.Receive("%\r\nO9998\r\nW5555 P666\r\nM30\r\n%");
        QVERIFY(QTest::qWaitFor([&] { return s.FramesOf(CMD_DIRECT_SEND) > 1; }, 60000));
        QCOMPARE(motions().size(), size_t{4});

        // A listing is logged, never sent.
        const size_t direct = s.FramesOf(CMD_DIRECT_SEND);
        s.Receive("%\r\nO9997\r\nM30\r\n%");
        QVERIFY(QTest::qWaitFor([&] { return s.Log().find(Cp936(u8"发送程序列表数据")) != std::string::npos; }, 60000));
        QTest::qWait(100);
        QCOMPARE(s.FramesOf(CMD_DIRECT_SEND), direct);
        QVERIFY(s.Dev().m_queue.empty());

        // A store request for a program longer than 65,535 bytes: building
        // at once, framed once the worker's codes are in.
        {
            std::ofstream big(s.home / "progs" / "o777.nc", std::ios::binary);
            big << "%\r\nO777\r\nG92X0Y0\r\nG01X5.\r\nG01Y5.\r\n";
            for (int i = 0; i < 500; ++i) big << "(" << std::string(150, 'C') << ")\r\n";
            big << "G01X0.\r\nM30\r\n%";
        }
        QVERIFY(fs::file_size(s.home / "progs" / "o777.nc") > 65535);
        s.Receive("%\r\nO9999\r\nW5555 P777\r\nM30\r\n%");
        QCOMPARE(s.tile->Model().m_nSignalJob, 1);
        QCOMPARE(s.Dev().m_queue.size(), size_t{1});
        QCOMPARE(int(s.Dev().m_queue[0].m_nCode), int(CMD_STORE_PROGRAM));
        QVERIFY(s.Dev().m_queue[0].m_bBuilding);
        QVERIFY(s.Dev().m_queue[0].m_strPayload.empty());
        QVERIFY(QTest::qWaitFor([&] { return s.FramesOf(CMD_STORE_PROGRAM) > 0; }, 60000));
        QCOMPARE(motions().size(), size_t{3});
        QVERIFY(s.Log().find(Cp936(u8"执行信号程序,开始送存程序")) != std::string::npos);
    }

    void talkingDuringADownloadBecomesAnUpload() {
        Station s("turn");
        s.Dev().m_bWaitXonBeforeSend = 1;
        QVERIFY(s.Open());
        QVERIFY(s.Queue(Program(100)));
        s.peer.Send("%\r\nO55\r\nM30\r\n%");
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(s.home / "recv" / "O55.nc"); }, 60000));
        QVERIFY(s.peer.ReadAvailable().empty());
        QVERIFY(s.Idle());
    }

    void garbageAndFloodsCostNothing() {
        Station s("garbage");
        QVERIFY(s.Open());
        s.ports->Port(0, 0)->SetReceiveCap(64 * 1024);
        std::string garbage;
        for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(i * 37);
        garbage += std::string("\xFF\x00\x41\xFF\xFF\x00\x00", 7);
        s.peer.Send(garbage);
        // Noise is no program: kept apart as incomplete, logged as a failure.
        QVERIFY(s.LogHas(u8"接收程序失败,数据不完整"));
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTilePortOpen; }, 60000));
        QVERIFY(fs::exists(s.home / "recv" / "M1.av$.incomplete"));
        QVERIFY(s.Log().find(Cp936(u8"收到数据文件")) == std::string::npos);
        QVERIFY(s.Dev().m_strLastUpload.empty());
        // A flood past the cap ends the upload without holding it, and the
        // rest of it, arriving mid-line, is dropped until the line is quiet.
        std::string flood;
        for (int i = 0; flood.size() < 300 * 1024; ++i) flood += "N" + std::to_string(i) + " G01 X1.0 Y2.0\r\n";
        std::vector<std::string> shown;
        s.services.shown = &shown;
        s.peer.Send(flood);
        QVERIFY(s.LogHas(u8"COM5串口上传程序失败"));
        // The operator is told, as of a reception that could not be kept.
        QVERIFY(QTest::qWaitFor([&] { return !shown.empty(); }, 60000));
        QCOMPARE(shown.size(), size_t{1});
        QVERIFY2(shown[0].starts_with(Cp936(u8"COM5串口接收程序失败：数据超过接收上限")), shown[0].c_str());
        s.services.shown = nullptr;
        s.peer.Send(flood.substr(0, 20 * 1024) + "M30\r\n%");
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTilePortOpen; }, 60000));
        QTest::qWait(1500);  // longer than the receive time-out
        QVERIFY(s.ports->Port(0, 0)->State() == SerialTransfer::kIdle);
        std::vector<std::string> files;
        for (auto& e : fs::directory_iterator(s.home / "recv")) files.push_back(e.path().filename().string());
        QCOMPARE(files, std::vector<std::string>{"M1.av$.incomplete"});
        // A normal program after the quiet is received.
        s.peer.Send("%\r\nO88\r\nM30\r\n%");
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(s.home / "recv" / "O88.nc"); }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return s.Dev().m_strLastUpload == "O88.nc"; }, 60000));
    }

    // A send queued while the machine sends a program, before the tile has
    // heard of the reception: the port refuses it, nothing goes out on the
    // line, and the machine's program is received whole.
    void aSendDuringAReceptionIsRefused() {
        Station s("busy");
        QVERIFY(s.Open());
        CComPort* port = s.ports->Port(0, 0);
        const std::string first = "%\r\nO321\r\n" + Program(2000).substr(9);
        const std::string body = first.substr(0, first.size() - 6);  // without "M30\r\n%"
        s.peer.Send(body.substr(0, 1000));
        // The port's thread takes the reception; the tile still shows the
        // port idle (its message waits in the event queue).
        QElapsedTimer clock;
        clock.start();
        while (port->State() != SerialTransfer::kUpload && clock.elapsed() < 30000) QThread::msleep(1);
        QCOMPARE(int(port->State()), int(SerialTransfer::kUpload));
        QCOMPARE(int(s.Tile().m_nTransferState), int(kTilePortOpen));
        QVERIFY(!s.Queue("%\r\nO1\r\nG01X1.\r\nM30\r\n%", "/p/O1.nc"));
        QCOMPARE(int(s.ports->PortState(0, 0)), int(SerialTransfer::kUpload));
        s.peer.Send(body.substr(1000) + "M30\r\n%");
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(s.home / "recv" / "O321.nc"); }, 60000));
        QVERIFY(s.Idle());
        std::ifstream in(s.home / "recv" / "O321.nc", std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        // Whole: across the moment of the refused send, and to its end.
        QVERIFY(kept.str().starts_with("%\r\nO321\r\n"));
        QVERIFY(kept.str().find(body.substr(980, 40)) != std::string::npos);
        QVERIFY(kept.str().find(body.substr(body.size() - 40) + "M30") != std::string::npos);
        QCOMPARE(s.Dev().m_strLastUpload, std::string("O321.nc"));
        QVERIFY(s.peer.ReadAvailable().empty());
        QVERIFY(s.Log().find(Cp936(u8"串口下传")) == std::string::npos);
        // Once idle, the same send goes out.
        QVERIFY(s.Queue("%\r\nO1\r\nG01X1.\r\nM30\r\n%", "/p/O1.nc"));
        QCOMPARE(s.Drain("M30\r\n%"), std::string("%\r\nO1\r\nG01X1.\r\nM30\r\n%"));
    }

    // A line setting the port refuses: the operator is told the port and the
    // setting, and timer 7 opens the port again a minute later with the line
    // it last took. (A pty takes every rate; the data bits stand in for the
    // rate a real port refuses.)
    void aRefusedLineSettingIsToldAndTheLastGoodLineComesBack() {
        Station s("refused");
        std::vector<std::string> shown;
        s.services.shown = &shown;
        s.Dev().m_nParity = 1;  // odd: a pty keeps PARODD (it forces 8 bits and clears PARENB)
        QVERIFY(s.Open());
        QVERIFY(shown.empty());
        s.Dev().m_nDataBits = 9;
        s.ports->ApplySerialSettings(0, 0);
        QVERIFY(!s.ports->IsOpen(0, 0));
        QCOMPARE(shown.size(), size_t{1});
        QVERIFY2(shown[0].starts_with(Cp936(u8"COM5串口不接受设置：数据位9。")), shown[0].c_str());
        QVERIFY2(shown[0].find(Cp936(u8"波特率14400,数据位7,奇校验,停止位2")) != std::string::npos, shown[0].c_str());
        QVERIFY(s.LogHas(u8"COM5串口不接受设置:数据位9"));
        QVERIFY(s.tile->TimerArmed(7));
        QCOMPARE(s.tile->TimerPeriod(7), 60000);
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTileIdle; }, 60000));
        // Timer 7: open with the line it last took.
        termios t{};
        ::tcgetattr(s.peer.slave, &t);
        t.c_cflag &= ~static_cast<tcflag_t>(PARODD);
        ::tcsetattr(s.peer.slave, TCSANOW, &t);
        s.tile->Logic().OnTimer(7);
        QVERIFY(s.ports->IsOpen(0, 0));
        QVERIFY(!s.tile->TimerArmed(7));
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTilePortOpen; }, 60000));
        ::tcgetattr(s.peer.slave, &t);
        QVERIFY(t.c_cflag & PARODD);
        QCOMPARE(int(s.ports->Port(0, 0)->Settings().dataBits), 7);
        QCOMPARE(int(s.Dev().m_nDataBits), 9);  // the device's record is the operator's to change
        QVERIFY(s.Queue("O2\r\nM30\r\n"));
        QCOMPARE(s.Drain("M30\r\n"), std::string("O2\r\nM30\r\n"));
        QCOMPARE(shown.size(), size_t{1});

        // A port that refuses the line at its first open has no line to go
        // back to: the operator is told to change it, and it is tried each minute.
        Station first("refusedfirst");
        first.services.shown = &shown;
        shown.clear();
        first.Dev().m_nParity = 7;
        first.ports->ApplySerialSettings(0, 0);
        QVERIFY(!first.ports->IsOpen(0, 0));
        QCOMPARE(shown.size(), size_t{1});
        QVERIFY2(shown[0].starts_with(Cp936(u8"COM5串口不接受设置：校验方式7。请在设备参数中")), shown[0].c_str());
        QVERIFY(first.tile->TimerArmed(7));
    }

    // Stray bytes on the line while a program goes out: the machine gets all
    // of it, and nothing is taken for a reception.
    void noiseDuringADownloadIsNoReception() {
        Station s("noise");
        QVERIFY(s.Open());
        const std::string program = Program(8000);
        QVERIFY(s.Queue(program));
        std::string got;
        QVERIFY(QTest::qWaitFor([&] {
            got += s.peer.ReadAvailable();
            return got.size() > 4096;
        }, 60000));
        s.peer.Send(std::string(100, '\x55'));
        got += s.Drain("M30\r\n%");
        QVERIFY(got == program);
        QVERIFY(s.LogHas(u8"下传程序完成"));
        QTest::qWait(1500);
        QVERIFY(fs::is_empty(s.home / "recv"));
        QVERIFY(s.Log().find(Cp936(u8"串口下传程序失败")) == std::string::npos);
    }

    // The device goes away in the middle of a download: the station notices,
    // reports the download failed with how far it got, tells the operator,
    // closes the port once, and opens it again when the device is back.
    void deviceThatGoesAwayIsNoticedAndComesBack() {
        Station s("unplug");
        std::vector<std::string> shown;
        QVERIFY(s.Open());
        s.services.shown = &shown;
        const std::string program = Program(40000);
        QVERIFY(s.Queue(program));
        std::string got;
        QVERIFY(QTest::qWaitFor([&] {
            got += s.peer.ReadAvailable();
            return got.size() > 20000;
        }, 60000));
        s.peer.Unplug();
        QVERIFY(s.LogHas(u8"COM5串口设备断开"));
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTileIdle; }, 60000));
        const std::string log = s.Log();
        const size_t failed = log.find(Cp936(u8"COM5串口下传程序失败"));
        QVERIFY(failed != std::string::npos);
        const std::string total = "/" + std::to_string(program.size()) + Cp936(u8"字节");
        QVERIFY2(log.find(total, failed) != std::string::npos, log.c_str());
        QVERIFY(failed < log.find(Cp936(u8"COM5串口设备断开")));
        QVERIFY(!s.ports->IsOpen(0, 0));
        QCOMPARE(shown.size(), size_t{1});
        QVERIFY(s.tile->TimerArmed(7));
        QCOMPARE(s.tile->TimerPeriod(7), 60000);
        // Closing again, changing the line and reapplying do nothing more.
        s.ports->Port(0, 0)->Close();
        s.Dev().m_nBaudIndex = 9;
        s.ports->ApplySerialSettings(0, 0);
        s.ports->Port(0, 0)->Close();
        QTest::qWait(100);
        auto count = [](const std::string& hay, const std::string& needle) {
            size_t n = 0;
            for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
            return n;
        };
        QCOMPARE(count(s.Log(), Cp936(u8"串口关闭")), size_t{1});

        // The device is back (under a new pty): timer 7 opens it, and a
        // download goes through.
        Peer back;
        std::ofstream(s.home / "serial_ports.txt") << "COM5=" << back.path << "\n";
        s.tile->Logic().OnTimer(7);
        QVERIFY(s.ports->IsOpen(0, 0));
        QVERIFY(!s.tile->TimerArmed(7));
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTilePortOpen; }, 60000));
        QVERIFY(s.Queue("O2\r\nM30\r\n"));
        std::string again;
        QVERIFY(QTest::qWaitFor([&] {
            again += back.ReadAvailable();
            return again == "O2\r\nM30\r\n";
        }, 60000));
    }

    // Devices before this one were deleted: its port follows it to its new
    // index and what the machine sends reaches its tile there; the port of
    // a device deleted itself is closed.
    void portFollowsItsRenumberedDevice() {
        Station s("renumber");
        QVERIFY(s.Open());
        CComPort* port = s.ports->Port(0, 0);
        s.tileAt = {0, 1};
        s.ports->Renumber([](int& l, int& d) {
            if (l == 0) ++d;
            return true;
        });
        QCOMPARE(s.ports->Port(0, 1), port);
        QVERIFY(!s.ports->Port(0, 0));
        QVERIFY(s.ports->IsOpen(0, 1));
        s.peer.Send("%\r\nO4321\r\nG01 X1.\r\n");
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTileSerialUpload; }, 60000));

        // The line's descriptors in this process: the peer's own and the port's.
        auto opened = [&] {
            int n = 0;
            for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                if (fs::read_symlink(e.path(), ec) == fs::path(s.peer.path)) ++n;
            }
            return n;
        };
        QCOMPARE(opened(), 2);
        s.ports->Renumber([](int&, int&) { return false; });
        QVERIFY(!s.ports->Port(0, 1));
        QVERIFY(!s.ports->IsOpen(0, 1));
        QVERIFY(QTest::qWaitFor([&] { return opened() == 1; }, 60000));
    }

    // The device goes away while it sends: the part that came is kept apart
    // as incomplete, never as a program; and a device that hangs up while
    // idle is noticed as well, then closed once at exit.
    void cablePulledDuringAnUpload() {
        Station s("pulled");
        QVERIFY(s.Open());
        s.peer.Send("%\r\nO4321\r\nG01 X1.\r\nG01 Y");
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTileSerialUpload; }, 60000));
        s.peer.Unplug();
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(s.home / "recv" / "O4321.nc.incomplete"); }, 60000));
        QVERIFY(s.LogHas(u8"接收程序失败,数据不完整"));
        QVERIFY(!fs::exists(s.home / "recv" / "O4321.nc"));
        QVERIFY(s.Dev().m_strLastUpload.empty());
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTileIdle; }, 60000));
        QVERIFY(!s.ports->IsOpen(0, 0));
    }

    void openingRetryingAndReconfiguring() {
        Station s("open");
        // A port that cannot be opened is retried every minute.
        s.Dev().m_nComPort = 7;
        s.ports->ApplySerialSettings(0, 0);
        QVERIFY(!s.ports->IsOpen(0, 0));
        QVERIFY(s.tile->TimerArmed(7));
        QCOMPARE(s.tile->TimerPeriod(7), 60000);
        // Numbers 0 and from 1,024 on are not tried.
        s.tile->KillTimer(7);
        for (int n : {0, 1024, 2000}) {
            s.Dev().m_nComPort = static_cast<uint16_t>(n);
            s.ports->ApplySerialSettings(0, 0);
            QVERIFY(!s.tile->TimerArmed(7));
            QVERIFY(!s.ports->IsOpen(0, 0));
        }
        // Timer 7 opens it once the device is there.
        s.Dev().m_nComPort = 5;
        s.tile->Logic().OnTimer(7);
        QVERIFY(s.ports->IsOpen(0, 0));
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTilePortOpen; }, 60000));

        // A mark in the line settings shows whether the port was set again.
        auto mark = [&] {
            termios t{};
            ::tcgetattr(s.peer.slave, &t);
            t.c_cc[VSTART] = 0x55;
            ::tcsetattr(s.peer.slave, TCSANOW, &t);
        };
        auto marked = [&] {
            termios t{};
            ::tcgetattr(s.peer.slave, &t);
            return t.c_cc[VSTART] == 0x55;
        };
        mark();
        s.Dev().m_chEcho = '*';
        s.Dev().m_nLineEnding = 0;
        s.Dev().m_chXon = 0x21;  // XON/XOFF is off
        s.ports->ApplySerialSettings(0, 0);
        QVERIFY(marked());
        s.Dev().m_nFlowControl = 1;
        s.ports->ApplySerialSettings(0, 0);
        QVERIFY(!marked());
        termios t{};
        ::tcgetattr(s.peer.slave, &t);
        QCOMPARE(int{t.c_cc[VSTART]}, 0x21);
        QVERIFY(t.c_iflag & IXON);
        // Mark and space parity and rates outside the standard list.
        s.Dev().m_nFlowControl = 0;
        s.Dev().m_nParity = 3;
        s.Dev().m_nBaudIndex = 13;
        s.ports->ApplySerialSettings(0, 0);
        ::tcgetattr(s.peer.slave, &t);
        QVERIFY(t.c_cflag & CMSPAR);
        QVERIFY(t.c_cflag & PARODD);
        QVERIFY(t.c_iflag & PARMRK);
        QVERIFY(!(t.c_iflag & IXON));
        QVERIFY(s.ports->IsOpen(0, 0));
        // Port 0 closes it.
        s.Dev().m_nComPort = 0;
        s.ports->Open(0, 0);
        QVERIFY(!s.ports->IsOpen(0, 0));
        QVERIFY(QTest::qWaitFor([&] { return s.Tile().m_nTransferState == kTileIdle; }, 60000));
    }

    // A machine scripted in Python behind a socat pty pair: it takes the
    // download up to its closing "%", then sends a program of its own.
    void scriptedMachineBehindSocat() {
        const QString socat = QStandardPaths::findExecutable("socat");
        // The system's interpreter, which tools/setup installs for; not whatever
        // python3 comes first on PATH.
        const QString python = QStringLiteral("/usr/bin/python3");
        if (socat.isEmpty() || !QFileInfo::exists(python)) QSKIP("socat or python3 missing (tools/setup installs them)");
        Station s("socat");
        const fs::path a = s.home / "ttyA", b = s.home / "ttyB", got = s.home / "machine_got";
        std::ofstream(s.home / "serial_ports.txt") << "COM5=" << a.string() << "\n";
        QProcess pair;
        pair.start(socat, {"-d", QString::fromStdString("pty,raw,echo=0,link=" + a.string()),
                           QString::fromStdString("pty,raw,echo=0,link=" + b.string())});
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(a) && fs::exists(b); }, 60000));
        const std::string script =
            "import os,sys,time\n"
            "fd=os.open(sys.argv[1],os.O_RDWR|os.O_NOCTTY)\n"
            "print('ready',flush=True)\n"
            "got=b''\n"
            "while not (got.endswith(b'%') and got.count(b'%')>=2):\n"
            "    got+=os.read(fd,4096)\n"
            "open(sys.argv[2],'wb').write(got)\n"
            "time.sleep(0.2)\n"
            "os.write(fd,b'%\\r\\nO321\\r\\nG01 X1.\\r\\nM30\\r\\n%')\n"
            "time.sleep(0.5)\n";
        QProcess machine;
        machine.start(python, {"-c", QString::fromStdString(script), QString::fromStdString(b.string()),
                               QString::fromStdString(got.string())});
        QVERIFY(machine.waitForStarted(60000));
        // The machine listens before the station talks to it.
        QVERIFY(QTest::qWaitFor([&] { return machine.canReadLine() || machine.state() != QProcess::Running; }, 60000));
        QCOMPARE(machine.readLine().trimmed(), QByteArray("ready"));
        QVERIFY(s.Open());
        const std::string program = Program(3000);
        QVERIFY(s.Queue(program));
        if (!QTest::qWaitFor([&] { return fs::exists(s.home / "recv" / "O321.nc"); }, 60000)) {
            for (auto& e : fs::directory_iterator(s.home / "recv")) qDebug() << e.path().c_str();
            qDebug() << Cp936ToUtf8(s.Log()).c_str();
            QFAIL("no O321.nc");
        }
        std::ifstream in(got, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        QVERIFY(ss.str() == program);
        QVERIFY(s.LogHas(u8"下传程序完成"));
        QVERIFY(s.LogHas(u8"收到数据文件"));
        machine.waitForFinished(60000);
        s.ports->Port(0, 0)->Close();
        pair.terminate();
        pair.waitForFinished(3000);
    }

    void bigReceptionRunsOnTheWorker() {
        Station s("big");
        QVERIFY(s.Open());
        std::string text = "%\r\nO5000\r\n";
        while (text.size() < 5 * 1024 * 1024) text += "N1 G01 X1.000 Y2.000\r\n";
        text += "M30\r\n%";
        s.Tile().m_strReceived = text;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        s.tile->ProcessReceivedData();
        // The call returned before the work was done; the window kept running.
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(s.home / "recv" / "O5000.nc"); }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return s.Dev().m_strLastUpload == "O5000.nc"; }, 60000));
        QVERIFY(ticks > 0);
        QCOMPARE(static_cast<size_t>(fs::file_size(s.home / "recv" / "O5000.nc")), text.size());
        QVERIFY(s.LogHas(u8"收到数据文件,数据长"));
    }
};

QTEST_MAIN(SerialPortTest)
#include "serial_port_uitest.moc"
