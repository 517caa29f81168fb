/*
 * Drives a TilePanel by hand through panel messages and timer ticks and checks the tile state,
 * byte counters, armed timers and log lines that result. PanelFixture is both the device's owner
 * and the panel's host: what the panel asks of windows, timers, logs and the message queue ends up
 * in plain containers and counters the tests read back. Nothing runs by itself, so a test has to
 * call OnTimer for a timer to fire, move the clock through now, and dispatch a message to have it
 * handled. The configuration, communication context and send engine are real objects, so the queue
 * checks see genuine entries.
 */
#include "comm/tile_panel.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>

#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "config/system_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// Accepts each job and keeps it. The port counts as open until a test clears the flag, and aborts
// and idles are counted separately so a test can tell the two calls apart.
struct FakeSerial : ISerialJobs {
    bool open = true;
    std::vector<CMessageItem> jobs;
    int aborts = 0, idles = 0;
    bool IsOpen(int, int) const override { return open; }
    bool Queue(int, int, CMessageItem job) override {
        jobs.push_back(std::move(job));
        return true;
    }
    uint8_t PortState(int, int) const override { return 255; }  // every queued job counts as sent at once
    void Abort(int, int) override { ++aborts; }
    void SetIdle(int, int) override { ++idles; }
    int starts = 0;
    bool Open(int, int) override { return open; }
    void StartJob(int, int) override { ++starts; }
    void Wake(int, int) override {}
    std::string TakeReceived(int, int) override { return {}; }
};

// One device of a real configuration, its tile, and a host that records.
struct PanelFixture : ITileHost {
    // Declaration order matters here: ctx refers to system, and engine refers to ctx and to queues
    // inside system, so each must be constructed before its users and destroyed after them.
    CSystemInfo system;
    SystemCommContext ctx{system};
    SendEngine engine{ctx, system.g_wireQueue, system.g_systemQueue, system.g_pendingDevices, system.g_nextSeq};
    TileModel model;
    // The panel receives the host while the fixture is still under construction. That works
    // because its constructor only stores the two references and calls nothing on the host.
    TilePanel panel{model, *this};
    FakeSerial serial;
    // Timer id to the last interval armed; arming again overwrites it and killing removes the
    // entry. Reading with timers[id] inserts 0 for a missing timer, so tests for absence use
    // contains or count instead.
    std::map<int, uint32_t> timers;
    std::vector<std::string> logs;
    std::vector<PanelMessage> posted;
    uint32_t now = 1000;
    bool link = true, current = true, busy = false;
    int buttonEnabled = 0, serviced = 0, linkBoxDraws = 0;

    PanelFixture() {
        system.SetDefaults();
        // Whatever device the context asks about, it gets this one tile's model, so the context
        // and the panel share the same send state.
        ctx.tileOf = [this](CDeviceInfo&) -> TileSendState* { return &model; };
        Dev().m_strName = "M1";
        Dev().m_nAddress = 3;
        Dev().m_bOffline = 0;
    }
    CDeviceInfo& Dev() { return *system.GetDevice(0, 0); }
    CDeviceInfo& Device() override { return Dev(); }
    void ArmTimer(int id, uint32_t ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    void RedrawLinkBox() override { ++linkBoxDraws; }
    void RedrawProgress() override {}
    void RedrawIndicators() override {}
    void UpdateTip() override {}
    // The panel logs in CP936 while the expected strings in the tests are UTF-8, so the text is
    // converted before it is stored.
    void Log(const std::string& text) override { logs.push_back(Cp936ToUtf8(text)); }
    uint32_t Now() override { return now; }
    bool LinkOpen() override { return link; }
    bool IsCurrentDevice() override { return current; }
    bool IsSelectionBusy() override { return busy; }
    void EnableTransferButton() override { ++buttonEnabled; }
    void ServiceSendQueue() override { ++serviced; }
    SendEngine* Engine() override { return &engine; }
    ICommContext* Context() override { return &ctx; }
    ISerialJobs* Serial() override { return &serial; }
    // A posted message is recorded and not handled, so the tile's state does not change because of
    // it until a test dispatches it.
    void Post(const PanelMessage& m) override { posted.push_back(m); }
    std::string speedLabel;
    void SetSpeedLabel(const std::string& t) override { speedLabel = t; }
    std::string SignalJobText(int) override { return {}; }
    bool PrepareSignalProgram(const std::string&, const std::string&) override { return false; }
    int received = 0, finished = 0, stops = 0, traceUpdates = 0, remainingShown = 0;
    void ProcessReceivedData() override { ++received; }
    void FinishReceivedText() override { ++finished; }
    std::string runTimeLabel;
    void SetRunTimeLabel(const std::string& t) override { runTimeLabel = t; }
    void StopSimulation() override { ++stops; }
    void TraceDeviceUpdate() override { ++traceUpdates; }
    void ShowRemainingTime() override { ++remainingShown; }
    // Goes through Dispatch rather than calling a handler, so the routing by message number is
    // tested too. The kind keeps its default, kPanel.
    void Send(unsigned message, int64_t w, int64_t l, std::string path = {}) {
        PanelMessage m;
        m.message = message;
        m.wParam = w;
        m.lParam = l;
        m.path = std::move(path);
        panel.Dispatch(m);
    }
};

TEST(TilePanelStates, FtpLoginDownloadUploadLogout) {
    PanelFixture f;
    f.Dev().m_nTransferMode = kTransferFtp;
    f.Send(WM_PANEL_LINK_OPEN, 0, 0);
    EXPECT_EQ(f.model.m_nTransferState, 4);
    f.Send(WM_PANEL_DOWNLOAD_START, 0, 1000, "D:\\nc\\P1.NC");
    EXPECT_EQ(f.model.m_nTransferState, 5);
    EXPECT_EQ(f.model.m_nBytesTotal, 1000);
    EXPECT_EQ(f.timers[4], 200u);
    // FTP sessions report increments: they add up in state 5.
    f.Send(WM_PANEL_TRANSFER, 0, 300);
    // 300 + 700 = 1000, which is also the total announced at the start.
    f.Send(WM_PANEL_TRANSFER, 0, 700);
    EXPECT_EQ(f.model.m_nBytesSent, 1000);
    // wParam 2 marks a result, with the code in lParam; with wParam 0 or 1, lParam is a byte count
    // for a download or an upload.
    f.Send(WM_PANEL_TRANSFER, 2, kResultDownloadDone);
    EXPECT_EQ(f.model.m_nTransferState, 4);
    EXPECT_EQ(f.model.percent, 100);
    EXPECT_EQ(f.timers[5], 1000u);
    EXPECT_FALSE(f.timers.contains(4));
    // Only the part after the last backslash is kept as the last download.
    EXPECT_EQ(f.Dev().m_strLastDownload, "P1.NC");
    // The name holds the control character 0x01, which the failure line must show as \01 while the
    // path's own backslashes stay as they are. The dot ends the hex escape; a hex digit in its
    // place would become part of it.
    f.Send(WM_PANEL_UPLOAD_START, 0, 0, "D:\\nc\\U\x01.NC");
    EXPECT_EQ(f.model.m_nTransferState, 6);
    // No size is known for an upload, so the bar is cleared from the 100 the download left.
    EXPECT_EQ(f.model.percent, -1);
    f.Send(WM_PANEL_TRANSFER, 1, 10);
    f.Send(WM_PANEL_TRANSFER, 1, 5);
    f.Send(WM_PANEL_TRANSFER, 2, kResultUploadFailed);
    EXPECT_EQ(f.model.m_nTransferState, 4);
    f.Send(WM_PANEL_LINK_CLOSED, 0, 0);
    EXPECT_EQ(f.model.m_nTransferState, 255);
    // Comparing the whole list also proves that neither start message writes a line of its own
    // here.
    EXPECT_EQ(f.logs, (std::vector<std::string>{"登录FTP服务器", "FTP下传程序完成,数据长度1000字节,路径D:\\nc\\P1.NC",
                                                "FTP上传程序失败,路径D:\\nc\\U\\01.NC", "退出FTP登录"}));
}

TEST(TilePanelStates, SerialOpenSendReceiveClose) {
    PanelFixture f;
    f.Dev().m_nTransferMode = kTransferLocalSerial;
    f.Dev().m_nComPort = 3;
    f.Send(WM_PANEL_LINK_OPEN, 0, 0);
    EXPECT_EQ(f.model.m_nTransferState, 7);
    f.busy = true;
    f.Send(WM_PANEL_DOWNLOAD_START, 0, 0);
    EXPECT_EQ(f.model.m_nTransferState, 8);
    EXPECT_EQ(f.buttonEnabled, 1);
    // The serial port reports absolute counts: the last one wins.
    f.Send(WM_PANEL_TRANSFER, 0, 300);
    f.Send(WM_PANEL_TRANSFER, 0, 200);
    EXPECT_EQ(f.model.m_nBytesSent, 200);
    // A serial start message brings neither path nor length, so the test fills in the name and
    // total that the failure line reports as 200/1000.
    f.model.m_strSendName = "P2.NC";
    f.model.m_nBytesTotal = 1000;
    f.Send(WM_PANEL_TRANSFER, 2, kResultDownloadFailed);
    // A failed transfer falls back to 7, the open port, and not to idle; only the closing message
    // leads to 255.
    EXPECT_EQ(f.model.m_nTransferState, 7);
    EXPECT_EQ(Cp936ToUtf8(ComposeTipText(f.Dev(), f.model)).find("正在下传"), std::string::npos);
    f.Send(WM_PANEL_UPLOAD_START, 0, 12);
    EXPECT_EQ(f.model.m_nTransferState, 9);
    EXPECT_EQ(f.model.m_nBytesReceived, 12);
    f.Send(WM_PANEL_TRANSFER, 2, kResultUploadDone);
    EXPECT_EQ(f.model.m_nTransferState, 7);
    f.Send(WM_PANEL_LINK_CLOSED, 0, 0);
    EXPECT_EQ(f.model.m_nTransferState, 255);
    // A failed download says how far it got.
    EXPECT_EQ(f.logs, (std::vector<std::string>{"COM3串口打开", "COM3串口下传程序失败,路径P2.NC,已发送200/1000字节",
                                                "串口关闭"}));
    // An ordinary close must not arm the reopening timer.
    EXPECT_EQ(f.timers.count(7), 0u);
    // A device that went away: said so, and its port is tried every minute.
    f.logs.clear();
    f.Send(WM_PANEL_LINK_OPEN, 0, 0);
    f.Send(WM_PANEL_LINK_CLOSED, 2, 0);
    EXPECT_EQ(f.model.m_nTransferState, 255);
    EXPECT_EQ(f.logs, (std::vector<std::string>{"COM3串口打开", "COM3串口设备断开", "串口关闭"}));
    EXPECT_EQ(f.timers[7], 60000u);
}

TEST(TilePanelStates, JobDoneEndsIdleAndTimerRequestsKeepTheirOrder) {
    PanelFixture f;
    f.Dev().m_nTransferMode = kTransferSerialDnc;
    f.model.m_nTransferState = 1;
    f.Send(WM_PANEL_JOB_DONE, 2, 0);
    EXPECT_EQ(f.model.m_nTransferState, 255);
    // Ending the job puts the tile back to idle and restarts the status poll after 500 ms.
    EXPECT_EQ(f.timers[1], 500u);
    f.Send(WM_PANEL_JOB_DONE, 1, 0);
    EXPECT_EQ(f.serviced, 1);
    PanelMessage arm;
    arm.kind = PanelMessage::kArmTimer;
    arm.timerId = 11;
    arm.timerMs = 5000;
    // Timer requests pass through the same Dispatch as panel messages. Handled in the reverse
    // order, the kill would find nothing and the timer would stay armed.
    f.panel.Dispatch(arm);
    PanelMessage kill;
    kill.kind = PanelMessage::kKillTimer;
    kill.timerId = 11;
    f.panel.Dispatch(kill);
    EXPECT_FALSE(f.timers.contains(11));
}

TEST(TilePanelProgress, EstimateAfterHundredBytesEverySixthTick) {
    PanelFixture f;
    f.Dev().m_nTransferMode = kTransferLocalSerial;
    f.model.m_nTransferState = 7;
    f.Send(WM_PANEL_DOWNLOAD_START, 0, 0);
    // Set after the start, because a serial start carries no length and the percentage needs a
    // total.
    f.model.m_nBytesTotal = 1000;
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Each tick advances the clock by 200 ms, the interval timer 4 is armed with, since
            // the estimate is computed from elapsed time.
            f.now += 200;
            f.panel.OnTimer(4);
        }
    };
    ticks(5);
    EXPECT_EQ(f.model.percent, -1);  // nothing drawn before the sixth tick
    ticks(1);
    EXPECT_EQ(f.model.percent, 0);
    f.Send(WM_PANEL_TRANSFER, 0, 100);  // not more than 100: no start yet
    ticks(6);
    EXPECT_FALSE(f.model.remainingStarted);
    // 100 of 1000 bytes is 10 percent; the bar moves even though the estimate has not begun.
    EXPECT_EQ(f.model.percent, 10);
    f.Send(WM_PANEL_TRANSFER, 0, 200);
    ticks(6);
    EXPECT_TRUE(f.model.remainingStarted);
    // The estimate takes its starting point at 200 bytes on this tick, so there is no progress
    // since then to calculate a rate from.
    EXPECT_EQ(f.model.m_strRemaining, "");
    f.Send(WM_PANEL_TRANSFER, 0, 400);
    ticks(5);
    EXPECT_EQ(f.model.m_strRemaining, "");  // refreshed only on the sixth tick
    ticks(1);
    // 1,200 ms for 200 bytes, 600 left: 3.6 s.
    EXPECT_EQ(f.model.m_strRemaining, " 3sec");
    EXPECT_EQ(f.model.percent, 40);
    // A download of unknown size shows no percent.
    f.model.m_nBytesTotal = 0;
    ticks(6);
    EXPECT_EQ(f.model.percent, -1);
    // Outside the transfer states the timer stops.
    f.model.m_nTransferState = 7;
    ticks(1);
    EXPECT_FALSE(f.timers.contains(4));
}

TEST(TilePanelPoll, ByRunStateAndNeverTwice) {
    PanelFixture f;
    f.Dev().m_nTransferMode = 3;
    // Packs each queued item as code * 1000 + tag, so code 140 with tag 127 reads 140127, and
    // empties the queue so the next poll starts clean.
    auto codes = [&] {
        std::vector<int> out;
        for (const auto& it : f.Dev().m_queue) out.push_back(it.m_nCode * 1000 + it.m_nTag);
        f.Dev().m_queue.clear();
        return out;
    };
    const struct {
        uint8_t state;
        uint8_t status;
        // The first two rows derive their tag from the device's option bits instead of fixing it.
        // Rows two and three share run state 1 and differ only in status bit 0x20, which turns the
        // 139 poll into a 140.
        int expected;
    } table[] = {{0, 0, 119 * 1000 + PollStatusTag(f.Dev().m_nOptionBits2)},
                 {1, 0, 139 * 1000 + ((f.Dev().m_nOptionBits2 & 8) ? 126 : 123)},
                 {1, 0x20, 140127},
                 {2, 0, 139126},
                 {3, 0, 139126},
                 {0x13, 0, 140127},
                 {4, 0, 140127}};
    // Keeps the additional 146 of a current running device out of the table, where exactly one
    // entry per poll is expected.
    f.current = false;
    for (const auto& row : table) {
        f.Dev().m_nRunState = row.state;
        f.Dev().m_nMachineBits = row.status;
        f.panel.OnTimer(1);
        EXPECT_EQ(codes(), std::vector<int>{row.expected}) << int(row.state);
        EXPECT_EQ(f.timers[1], 200u);
    }
    // Every sixth poll of the current running device adds a 146.
    f.current = true;
    // Gives the gate a known starting count; twelve polls then contain two multiples of six
    // wherever the cycle begins.
    f.model.pollGate = 1;
    f.Dev().m_nRunState = 1;
    f.Dev().m_nMachineBits = 0;
    int tracking = 0;
    for (int i = 0; i < 12; ++i) {
        f.panel.OnTimer(1);
        for (int c : codes()) tracking += c / 1000 == 146;
    }
    EXPECT_EQ(tracking, 2);
    // Offline: 2,000 ms and nothing queued.
    f.Dev().m_bOffline = 1;
    f.panel.OnTimer(1);
    EXPECT_EQ(f.timers[1], 2000u);
    EXPECT_TRUE(codes().empty());
    // A poll in flight: no second one.
    f.Dev().m_bOffline = 0;
    f.Dev().m_nRunState = 0;
    CMessageItem inFlight;
    inFlight.m_nCode = CMD_POLL_STATUS;
    // Layout and device must name the fixture's own device, 0/0, for this entry to count as its
    // outstanding poll. It sits in the wire queue, so an empty device queue alone does not permit
    // another poll.
    inFlight.m_nLayout = 0;
    inFlight.m_nDevice = 0;
    f.system.g_wireQueue.push_back(inFlight);
    f.panel.OnTimer(1);
    EXPECT_TRUE(codes().empty());
    // No link: the timer stops.
    f.link = false;
    f.panel.OnTimer(1);
    EXPECT_FALSE(f.timers.contains(1));
}

TEST(TilePanelTimers, SerialTimeoutsPostAFailure) {
    PanelFixture f;
    f.Dev().m_nTransferMode = kTransferLocalSerial;
    f.panel.OnTimer(10);
    f.panel.OnTimer(9);
    EXPECT_EQ(f.serial.aborts, 1);
    EXPECT_EQ(f.serial.idles, 1);
    // Fatal on purpose: with an empty list the loop below would check nothing and still pass.
    ASSERT_EQ(f.posted.size(), 2u);
    for (const auto& m : f.posted) {
        EXPECT_EQ(m.message, WM_PANEL_TRANSFER);
        EXPECT_EQ(m.wParam, 2);
        EXPECT_EQ(m.lParam, kResultDownloadFailed);
    }
    // Timer 5 clears the bar once.
    f.model.percent = 100;
    f.timers[5] = 300;
    f.panel.OnTimer(5);
    EXPECT_EQ(f.model.percent, -1);
    EXPECT_FALSE(f.timers.contains(5));
}

// The cutting speed reads the same whatever number locale the desktop
// gives the process.
TEST(TilePanelTimers, SpeedLabelIgnoresTheLocale) {
    // Copied into a string because the returned pointer refers to storage that a later setlocale
    // call may overwrite.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // German formatting writes a decimal comma, so a locale-dependent conversion would give 12,5.
    // A failed call leaves the locale unchanged, so skipping needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    PanelFixture f;
    f.Dev().m_taskTop.m_bUnitMM = 0;
    // Starts the sample at the current time; without it the elapsed time would not be the 2000 ms
    // that makes 25 / 2 = 12.5.
    f.model.lastSpeedTick = f.now;
    f.model.cutLength = 25.0;  // 25 um in 2 s
    f.now += 2000;
    f.panel.OnTimer(18);
    // The locale belongs to the whole process, so it is put back before the check and before other
    // tests run.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(f.speedLabel, "12.5");
}

TEST(LogTransfer, ControlCharactersEscaped) {
    // The length 5 counts a, CR, LF, b and DEL. Each control character becomes a backslash and two
    // uppercase hex digits, DEL included although it lies above the printable range.
    EXPECT_EQ(EscapeControlChars(std::string("a\r\nb\x7f", 5)), "a\\0D\\0Ab\\7F");
}

}  // namespace
}  // namespace sparvik
