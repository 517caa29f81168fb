// The transfer commands through the real send engine and the simulated
// controller: what each selected device gets, what is checked first, the
// start lines, and the cancel.
#include "comm/transfer_planner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <thread>
#include <map>

#include "comm/controller_link.h"
#include "comm/packet_reception.h"
#include "comm/program_conversion.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/tests/sim_station.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

struct FakePort : ISerialJobs {
    std::map<int, bool> open;
    std::vector<CMessageItem> jobs;
    int aborts = 0;
    // A port that is receiving refuses what is queued.
    std::map<int, uint8_t> state;
    bool IsOpen(int, int d) const override { return open.contains(d) && open.at(d); }
    bool Queue(int, int d, CMessageItem job) override {
        if (PortState(0, d) != 255) return false;
        jobs.push_back(std::move(job));
        return true;
    }
    uint8_t PortState(int, int d) const override { return state.contains(d) ? state.at(d) : uint8_t{255}; }
    void Abort(int, int) override { ++aborts; }
    void SetIdle(int, int) override {}
    bool Open(int, int d) override { return IsOpen(0, d); }
    void StartJob(int, int) override {}
    void Wake(int, int) override {}
    std::string TakeReceived(int, int) override { return {}; }
};

// A 3B program of three lines as the file list holds it after loading.
CEntityData Program() {
    CEntityData s;
    s.m_strFileName = "D:\\nc\\P1.3B";
    s.m_nCodeKind = 0;
    s.m_nCutLength = 3000;
    s.m_strText =
        "N    1: B   1000 B      0 B   1000 GX   L1\r\n"
        "N    2: B      0 B   1000 B   1000 GY   L2\r\n"
        "N    3: B   1000 B      0 B   1000 GX   L1\r\n"
        "DD\r\n";
    const double pts[4][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}};
    for (int i = 0; i < 3; ++i) {
        PathElement e{};
        e.kind = 1;
        e.start = {pts[i][0], pts[i][1], 0};
        e.end = {pts[i + 1][0], pts[i + 1][1], 0};
        e.length = 1000;
        s.m_arrElements.push_back(e);
    }
    s.m_arrLines = {"N    1: B   1000 B      0 B   1000 GX   L1", "N    2: B      0 B   1000 B   1000 GY   L2",
                    "N    3: B   1000 B      0 B   1000 GX   L1"};
    return s;
}

struct Planner : ::testing::Test, test::SimStation, ITransferEnvironment {
    std::map<const CDeviceInfo*, TileModel> tiles;
    FakePort port;
    CEntityData program = Program();
    TransferPlanner planner{*this};
    std::vector<std::string> infos, questions, logs;
    std::vector<std::pair<int, PanelMessage>> panelPosts;
    bool answer = true;
    int simulated = 0, assigned = 0;

    Planner() {
        AddDevices(4, kTransferAnswerBack);
        for (int i = 0; i < 4; ++i) system.GetDevice(0, i)->m_bSettingsSent = 1;
        ctx.tileOf = [this](CDeviceInfo& d) -> TileSendState* { return &tiles[&d]; };
        ctx.convertProgram = [this](CMessageItem& item, CDeviceInfo& d) {
            return ConvertDeviceProgram(item, d, tiles[&d].sizeFigure);
        };
        EXPECT_TRUE(link.OpenUsbDevice());
        Pump();
    }
    void Pump() { ASSERT_TRUE(Settle()) << "the exchange did not settle"; }
    CDeviceInfo& Dev(int i) { return *system.GetDevice(0, i); }
    void Select(std::initializer_list<int> devices) {
        system.m_arrSelected.clear();
        for (int d : devices) system.m_arrSelected.push_back(CSystemInfo::SelectedPair(0, d));
    }
    std::vector<int> Codes(int device) {
        std::vector<int> out;
        for (const auto& it : Dev(device).m_queue) out.push_back(it.m_nCode);
        return out;
    }
    std::vector<int> FramedCodes() {
        std::vector<int> out;
        for (const std::string& f : sim.Frames()) out.push_back(static_cast<uint8_t>(f[0]));
        return out;
    }

    // ITransferEnvironment
    CDeviceInfo& Device(int l, int d) override { return *system.GetDevice(l, d); }
    bool IsRealDevice(int l, int d) override { return system.IsRealDevice(l, d); }
    std::vector<uint16_t> Selection() override { return system.m_arrSelected; }
    TileModel* Tile(int l, int d) override { return &tiles[system.GetDevice(l, d)]; }
    ISerialJobs* Serial() override { return &port; }
    SendEngine& Sender() override { return engine; }
    ICommContext& Comm() override { return ctx; }
    bool LinkOpen() override { return true; }
    uint8_t ControllerVersion() override { return 2; }
    void ShowInfo(const std::string& text) override { infos.push_back(Cp936ToUtf8(text)); }
    bool Ask(const std::string& text) override {
        questions.push_back(Cp936ToUtf8(text));
        return answer;
    }
    CEntityData* FindOrAddFile(const std::string& name, bool& wasListed) override {
        wasListed = true;
        return name == "P1.3B" ? &program : nullptr;
    }
    bool PairPrepared(int, int) override { return false; }  // no load fills pairs here
    bool CurrentIsVirtual() override { return true; }
    void SimulateOnVirtual(CEntityData&, CEntityData*) override { ++simulated; }
    CEntityData* assignedBottom = nullptr;
    void AssignTask(int, int, CEntityData&, CEntityData* bottom, int, int) override {
        ++assigned;
        assignedBottom = bottom;
    }
    void Log(CDeviceInfo& d, const std::string& text) override { logs.push_back(d.m_strName + ":" + Cp936ToUtf8(text)); }
    void PostPanel(int, int d, const PanelMessage& m) override { panelPosts.emplace_back(d, m); }
    // What these cases leave alone: no bottom profiles listed, no taper
    // checks, no windows to repaint, no workers to stop.
    CEntityData* FindBottomProfile(CEntityData&) override { return nullptr; }
    int DetectCodeType(CEntityData& p) override { return p.m_nCodeKind < 0 ? 0 : p.m_nCodeKind; }
    void ReparseProgram(CEntityData&) override {}
    bool ValidateTaperProgram(CEntityData&) override { return true; }
    void CheckDeviceReady(int, int) override {}
    void SendTaskToDevice(int, int, int, int) override {}
    void FillTextContext(ProgramTextContext&) override {}
    void StopWatchdog() override {}
    void EnableCancelButton(bool) override {}
    bool IsSelectionBusy() override { return false; }
    void DrainPacketRing() override {}
    void RepaintTile(int, int) override {}
    void ArmTileTimer(int, int, int, uint32_t) override {}
    void UpdateTip(int, int) override {}
    // As the window does it: the builder is stopped and joined.
    void CancelBuilding(CMessageItem& item) override {
        cancelledBuilds.push_back(item.m_nCode);
        item.m_hThread.reset();
    }
    std::vector<uint8_t> cancelledBuilds;

    TransferChoice Choice(bool direct) {
        TransferChoice c;
        c.direct = direct;
        c.fileName = "P1.3B";
        c.codeText = program.m_strText;
        c.thicknessText = "1.5";
        return c;
    }
};

TEST_F(Planner, StoreToTwoDevicesFillsTheirWorkingPairsAndSendsBoth) {
    Select({2, 0});
    engine.g_pendingDevices = {CSystemInfo::SelectedPair(0, 3)};
    engine.g_pendingCursor = 0;
    // Hold the queue so the items can be looked at before they go out.
    Dev(1).m_queue.clear();
    TransferChoice c = Choice(false);
    planner.StartFileTransfer(c);
    EXPECT_TRUE(infos.empty());
    // Both got the program as their working pair, and a start line each.
    for (int d : {0, 2}) EXPECT_EQ(Dev(d).m_workTop.m_arrElements.size(), 3u) << d;
    EXPECT_EQ(logs, (std::vector<std::string>{"M3:送存程序开始,数据长度" + std::to_string(c.codeText.size()) +
                                                  "字节,路径D:\\nc\\P1.3B",
                                              "M1:送存程序开始,数据长度" + std::to_string(c.codeText.size()) +
                                                  "字节,路径D:\\nc\\P1.3B"}));
    // The first selected device starts the rotating scan.
    EXPECT_EQ(engine.g_lastDevice, 2);
    EXPECT_EQ(tiles[&Dev(2)].sizeFigure, 3000);
    EXPECT_EQ(program.m_fThickness, 1500.0f);  // micrometre program: the box's millimetres times 1000
    Pump();
    int stores = 0;
    for (int code : FramedCodes()) stores += code == CMD_STORE_PROGRAM;
    EXPECT_EQ(stores, 2);
}

TEST_F(Planner, SettingsFirstAndPartialStore) {
    Dev(1).m_bSettingsSent = 0;
    Select({1});
    TransferChoice c = Choice(false);
    c.partial = true;
    c.selectedText = "N    2: B      0 B   1000 B   1000 GY   L2";
    c.selFirstLine = 1;
    c.selLastLine = 1;
    engine.g_closing = 1;  // nothing leaves, the queue stays to be looked at
    planner.StartFileTransfer(c);
    EXPECT_EQ(Codes(1), (std::vector<int>{CMD_RECEIVER_SETTINGS, CMD_STORE_PROGRAM}));
    // The partial payload of a 3B device ends in "\r\nDD".
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("数据长度" + std::to_string(c.selectedText.size() + 4) + "字节"), std::string::npos);
}

TEST_F(Planner, EditedCodeQuestion) {
    Select({0});
    TransferChoice c = Choice(true);
    c.codeEdited = true;
    c.codeText = "edited";
    answer = false;
    engine.g_closing = 1;
    planner.StartFileTransfer(c);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "程序已修改，发送修改后的程序请按\"是\"，发送未修改程序请按\"否\"");
    EXPECT_NE(logs.at(0).find("直送程序开始,数据长度0字节"), std::string::npos);
    EXPECT_NE(program.m_strText, "edited");
    // A partial send asks nothing.
    questions.clear();
    Dev(0).m_queue.clear();
    c.partial = true;
    c.selectedText = "x";
    planner.StartFileTransfer(c);
    EXPECT_TRUE(questions.empty());
}

TEST_F(Planner, ChecksStopBeforeAnythingIsQueued) {
    const struct {
        std::function<void(Planner&)> setup;
        std::string message;
    } cases[] = {
        {[](Planner& p) { p.system.m_arrSelected.clear(); p.answer = false; }, ""},
        {[](Planner& p) { p.Dev(3).m_nTransferMode = kTransferLocalSerial; }, "所选设备串口未能正确打开。"},
        {[](Planner& p) { p.Dev(3).m_nCodeType = kDialectIsoG; }, "设备代码类型不符。"},
        {[](Planner& p) {
             CMessageItem busy;
             busy.m_nCode = CMD_DIRECT_SEND;
             p.Dev(3).m_queue.push_back(busy);
         },
         "设备正在传送程序。"},
        {[](Planner& p) {
             p.Dev(3).m_nTransferMode = kTransferLocalSerial;
             p.port.open[3] = true;
             p.tiles[&p.Dev(3)].m_nTransferState = kTileSerialUpload;
         },
         "设备正在传送程序。"},
    };
    for (const auto& row : cases) {
        Planner& p = *this;
        Select({0, 3});
        for (int d = 0; d < 4; ++d) {
            Dev(d).m_queue.clear();
            Dev(d).m_nTransferMode = kTransferAnswerBack;
            Dev(d).m_nCodeType = 0;
        }
        port.open.clear();
        infos.clear();
        logs.clear();
        row.setup(p);
        planner.StartFileTransfer(Choice(true));
        if (!row.message.empty()) {
            EXPECT_EQ(infos, std::vector<std::string>{row.message});
            EXPECT_TRUE(Codes(0).empty());
            EXPECT_TRUE(logs.empty());
        }
    }
    // No selection with the virtual device current: the question, and No ends it.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(simulated, 0);
}

TEST_F(Planner, LocalSerialDeviceGetsTheProgramTextAsItsJob) {
    Dev(0).m_nTransferMode = kTransferLocalSerial;
    port.open[0] = true;
    tiles[&Dev(0)].m_nTransferState = kTilePortOpen;
    Dev(1).m_nTransferMode = kTransferFtp;
    Select({0, 1});
    planner.StartFileTransfer(Choice(false));  // a store: nothing for the port
    EXPECT_TRUE(port.jobs.empty());
    planner.StartFileTransfer(Choice(true));
    ASSERT_EQ(port.jobs.size(), 1u);
    EXPECT_EQ(port.jobs[0].m_nCode, CMD_DIRECT_SEND);
    EXPECT_EQ(port.jobs[0].m_strPayload, Dev(0).m_workTop.m_strText);
    EXPECT_FALSE(port.jobs[0].m_strPayload.empty());
    EXPECT_TRUE(Dev(1).m_queue.empty());  // the FTP device fetches for itself
}

// The tile still shows the port idle, but the port has begun to receive a
// program from the machine: the send is refused with words, and the tile
// keeps what it shows of the reception.
TEST_F(Planner, ASendThePortRefusesDuringAReceptionIsTold) {
    Dev(0).m_nTransferMode = kTransferLocalSerial;
    port.open[0] = true;
    port.state[0] = kTileSerialUpload;
    TileModel& tile = tiles[&Dev(0)];
    tile.m_nTransferState = kTilePortOpen;
    tile.m_strSendName = "before";
    Select({0});
    planner.StartFileTransfer(Choice(true));
    EXPECT_TRUE(port.jobs.empty());
    EXPECT_EQ(infos, std::vector<std::string>{"设备正在接收程序。"});
    EXPECT_EQ(tile.m_strSendName, "before");
    // Idle again: the same send goes out.
    port.state[0] = 255;
    infos.clear();
    planner.StartFileTransfer(Choice(true));
    EXPECT_EQ(port.jobs.size(), 1u);
    EXPECT_TRUE(infos.empty());
}

TEST_F(Planner, CancelPutsTheCancelRequestInFlightAndIdlesTheTiles) {
    Select({0});
    engine.g_closing = 1;
    planner.StartFileTransfer(Choice(true));
    tiles[&Dev(0)].m_nTransferState = kTileDirectSend;
    tiles[&Dev(0)].percent = 40;
    engine.g_closing = 0;
    // A program item whose builder works until it is told to stop, behind
    // a poll: the builder is stopped and joined before its item goes.
    std::atomic<bool> stopped{false};
    CMessageItem building;
    building.m_nCode = CMD_STORE_PROGRAM;
    building.m_bBuilding = 1;
    building.m_hThread = std::make_unique<std::jthread>([&stopped](std::stop_token st) {
        while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = true;
    });
    CMessageItem poll;
    poll.m_nCode = 119;
    Dev(0).m_queue.insert(Dev(0).m_queue.begin(), std::move(poll));
    Dev(0).m_queue.push_back(std::move(building));
    planner.CancelSelected();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(cancelledBuilds, std::vector<uint8_t>{CMD_STORE_PROGRAM});
    EXPECT_TRUE(Dev(0).m_queue.empty());
    EXPECT_EQ(tiles[&Dev(0)].m_nTransferState, kTileIdle);
    EXPECT_EQ(tiles[&Dev(0)].percent, -1);
    Pump();
    EXPECT_NE(std::find(FramedCodes().begin(), FramedCodes().end(), int{CMD_TRANSFER_CANCEL}), FramedCodes().end());
    // A local-serial device in a transfer is stopped at its port.
    Dev(1).m_nTransferMode = kTransferLocalSerial;
    tiles[&Dev(1)].m_nTransferState = kTileSerialDownload;
    Select({1});
    planner.CancelSelected();
    EXPECT_EQ(port.aborts, 1);
    ASSERT_EQ(panelPosts.size(), 1u);
    EXPECT_EQ(panelPosts[0].second.lParam, kResultDownloadFailed);
}

TEST_F(Planner, ViewRoadSizeFigureAndUnservedDevices) {
    EXPECT_EQ(TransferPlanner::SizeFigureOf(70000.7), 65535);
    EXPECT_EQ(TransferPlanner::SizeFigureOf(1234.9), 1234);
    EXPECT_EQ(TransferPlanner::SizeFigureOf(-3), 0);
    Dev(1).m_nTransferMode = kTransferFtp;
    Dev(2).m_nAddress = kNoAddress;
    Select({0, 1, 2});
    ViewProgram v;
    v.codeText = program.m_strText;
    v.drawingPath = "D:\\cad\\part.dxf";
    v.trackLength = 99999;
    v.task = &program;
    engine.g_closing = 1;
    EXPECT_TRUE(planner.SendCodeToDevice(v, true));
    EXPECT_EQ(Codes(0), std::vector<int>{CMD_DIRECT_SEND});
    EXPECT_TRUE(Codes(1).empty());
    EXPECT_TRUE(Codes(2).empty());
    EXPECT_EQ(assigned, 2);  // loaded, no item
    EXPECT_EQ(tiles[&Dev(0)].sizeFigure, 65535);
    // The figure's 16 bits hold less than the track: the log says so.
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                        Dev(0).m_strName + ":轨迹长度 99999 超出设备显示的程序长度范围（0 到 65535），设备显示 65535。"),
              logs.end());
    EXPECT_EQ(Dev(0).m_queue[0].m_strPath, "D:\\cad\\part");
    // Only devices that take no item: loaded, yet nothing was queued, and
    // the caller must not take the program for sent.
    Select({1, 2});
    EXPECT_FALSE(planner.SendCodeToDevice(v, true));
    EXPECT_EQ(assigned, 4);
}

TEST_F(Planner, ViewRoadCarriesBothProfilesOfATwoProfileTask) {
    // A special-shape task: the bottom face has lines of its own.
    CEntityData top = program, bottom = program;
    top.m_nTrackMode = bottom.m_nTrackMode = 2;
    top.m_arrLines = {"N    1: B   1000 B      0 B   1000 GX   L1", "N    2: B      0 B   1000 B   1000 GY   L2",
                      "N    3: B   1000 B      0 B   1000 GX   L1"};
    bottom.m_arrLines = {"N    1: B   1100 B      0 B   1100 GX   L1", "N    2: B      0 B   1100 B   1100 GY   L2",
                         "N    3: B   1100 B      0 B   1100 GX   L1"};
    Dev(1).m_nAddress = kNoAddress;
    Select({0, 1});
    ViewProgram v;
    v.codeText = program.m_strText;
    v.drawingPath = "part.dxf";
    v.task = &top;
    v.taskBottom = &bottom;
    engine.g_closing = 1;
    EXPECT_TRUE(planner.SendCodeToDevice(v, true));
    // The device sent to holds the bottom face's own lines.
    EXPECT_NE(Dev(0).m_workBottom.m_strText.find("B   1100 GX"), std::string::npos)
        << Dev(0).m_workBottom.m_strText;
    EXPECT_EQ(Dev(0).m_workBottom.m_arrElements.size(), 3u);
    // The device that is only loaded gets the bottom face too.
    EXPECT_EQ(assigned, 1);
    EXPECT_EQ(assignedBottom, &bottom);
}

TEST(PlannerThickness, ReadWithoutTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string keep = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a decimal-comma locale where installed
    double mm = 0;
    EXPECT_TRUE(TransferPlanner::ParseThickness(" 1.5", mm));
    EXPECT_DOUBLE_EQ(mm, 1.5);
    EXPECT_FALSE(TransferPlanner::ParseThickness("abc", mm));
    EXPECT_FALSE(TransferPlanner::ParseThickness("", mm));
    std::setlocale(LC_ALL, keep.c_str());
}

// The box once stored "1e36" as +inf and "-1e300" as -inf (a float cast out
// of range): now such a send stops with the field's message and the program
// keeps its thickness.
TEST_F(Planner, ThicknessBoxOutsideItsFieldStopsTheSend) {
    for (const char* text : {"1e36", "-1e300", "inf", "nan", "-2", "9000", "1.5mm"}) {
        Select({0});
        infos.clear();
        program.m_fThickness = 40000.0f;
        TransferChoice c = Choice(false);
        c.thicknessText = text;
        planner.StartFileTransfer(c);
        ASSERT_EQ(infos.size(), 1u) << text;
        EXPECT_EQ(infos[0], reinterpret_cast<const char*>(u8"工件厚度应为 0 到 8000 之间的数值。")) << text;
        EXPECT_EQ(program.m_fThickness, 40000.0f) << text;
        EXPECT_TRUE(Dev(0).m_workTop.m_arrElements.empty()) << text;
    }
}

}  // namespace
}  // namespace sparvik
