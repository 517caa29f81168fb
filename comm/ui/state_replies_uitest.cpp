// A running machine behind the simulated controller, seen on its tile: the
// tile's own poll timer asks for the status, the state replies start the
// run (timers 1 and 2), follow the code check to the segment under way and
// the tile shows the arrow, the miniature's cut part and the run clock.
// With SPARVIK_SHOT_DIR set the tile is saved there as running_tile.png.
#include <QTest>
#include <cmath>
#include <cstring>

#include "comm/controller_link.h"
#include "comm/machine_replies.h"
#include "comm/status_report.h"
#include "comm/ui/tile_services_test.h"
#include "comm/ui/device_panel.h"
#include "comm/tests/sim_station.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "core/record_3b.h"
#include "platform/clock.h"
#include "platform/codepage.h"

using namespace sparvik;

namespace {

struct Services : test::TileServices {
    SendEngine* engine = nullptr;
    ICommContext* context = nullptr;
    bool LinkOpen() override { return true; }
    bool IsCurrentDevice(int, int) override { return true; }
    void ServiceSendQueue() override { engine->ServiceSendQueue(-1, true, true); }
    SendEngine* Engine() override { return engine; }
    ICommContext* Context() override { return context; }
};

// The windows' side of the replies for one tile.
struct TileHooks : IMachineReplyHooks {
    CDevicePanel* tile = nullptr;
    int trackChecks = 0;
    TileModel* Tile(int, int) override { return &tile->Model(); }
    bool IsCurrentDevice(int, int) override { return true; }
    uint32_t Now() override { return TickCount(); }
    void Sleep(uint32_t) override {}
    void ArmTileTimer(int, int, int id, uint32_t ms) override { tile->ArmTimer(id, ms); }
    void KillTileTimer(int, int, int id) override { tile->KillTimer(id); }
    void RepaintTile(int, int) override { tile->RepaintNow(); }
    void RepaintTileLampC(int, int) override { tile->update(); }
    // The tile tracker's search, as far as this picture needs it: the
    // element the code check found is where the machine is.
    void CheckTrack(int, int) override {
        ++trackChecks;
        tile->Model().m_bResync = 0;
        tile->OnPositionReport();
    }
    void ShowRunTime(int, int) override { tile->Logic().ShowRunTime(); }
    void ArmLoadedTileTimer1(uint32_t ms) override { tile->ArmTimer(1, ms); }
    void SetMachineCheck(int, bool) override {}
    void SetTrackingDisplay(int) override {}
    void SetBlockStopLamp(bool) override {}
    void ExecutionStopped(int, int, uint8_t) override {}
    void UpdateMachinePanel() override {}
    void UpdateModeSwitches() override {}
    void SetMoveCaption(const std::string&) override {}
    void SetMoveActive(bool) override {}
    void SetJogRampLevel(int) override {}
    double CoordinateDisplay(int) override { return 0.0; }
    void SetLabel(int, const std::string&) override {}
    void FormatStatus() override {}
    void SetLinkIndicator(uint32_t) override {}
    void TraceDeviceUpdate(int, int, uint64_t) override { tile->OnPositionReport(); }
    void ShowCoordinates(int, int) override { tile->OnPositionReport(); }
    void ShowAuxCoordinates(int, int) override {}
    void StopSimulation(int, int, bool) override {}
    void LocateLine(int, int) override { tile->OnPositionReport(); }
    void RepaintTrace(int, int) override {}
    void RepaintStopMark(int, int, int, bool) override {}
    void FindStartSegment(int, int) override {}
    void ShowWarning(const std::string&, const std::string&) override {}
    void Log(CDeviceInfo&, const std::string&) override {}
};

C3BRecord Record(int32_t x, int32_t y, uint32_t j, uint8_t g, uint8_t z) {
    C3BRecord r;
    std::memcpy(r.bytes, &x, 4);
    std::memcpy(r.bytes + 4, &y, 4);
    r.bytes[8] = static_cast<uint8_t>(j);
    r.bytes[9] = static_cast<uint8_t>(j >> 8);
    r.bytes[10] = static_cast<uint8_t>(j >> 16);
    r.bytes[11] = g;
    r.bytes[12] = z;
    return r;
}

}  // namespace

class StateRepliesTest : public QObject {
    Q_OBJECT
private slots:
    void runningMachineShowsOnItsTile() {
        test::SimStation station;
        CSystemInfo& system = station.system;
        CDeviceInfo& d = *system.GetDevice(0, 0);
        d.m_strName = Cp936(u8"1号机床");
        d.m_nAddress = 1;
        d.m_bOffline = 0;
        d.m_nTransferMode = kTransferControllerA;
        d.m_nRunState = 0;
        d.m_nMachineBits = 0x03;
        // A 40 x 20 mm frame of four lines, in micrometres.
        const struct {
            double x0, y0, x1, y1;
            C3BRecord record;
        } lines[] = {
            {0, 0, 40000, 0, Record(40000, 0, 40000, 0, 8)},
            {40000, 0, 40000, 20000, Record(0, 20000, 20000, 1, 9)},
            {40000, 20000, 0, 20000, Record(40000, 0, 40000, 0, 10)},
            {0, 20000, 0, 0, Record(0, 20000, 20000, 1, 11)},
        };
        for (const auto& l : lines) {
            PathElement e = ZeroElement();
            e.kind = kKindLine;
            e.start = {l.x0, l.y0, 0};
            e.end = {l.x1, l.y1, 0};
            e.length = std::hypot(l.x1 - l.x0, l.y1 - l.y0);
            d.m_taskTop.m_arrElements.push_back(e);
            std::string text;
            Format3BRecord(1, l.record, text, 1);
            d.m_taskTop.m_arrLines.push_back(text);
        }
        d.m_taskBottom = d.m_taskTop;
        d.m_nRunEndSegment = 4;

        SimulatedController& sim = station.sim;
        sim.AddDevice(1);
        SystemCommContext& ctx = station.ctx;
        SendEngine& engine = station.engine;
        ReplyDispatcher& dispatcher = station.dispatcher;
        Services services;
        services.engine = &engine;
        services.context = &ctx;
        CDevicePanel tile(nullptr, system, 0, 0, kFirstTileControlId, &services);
        tile.resize(360, 210);
        tile.show();
        ctx.tileOf = [&tile](CDeviceInfo&) -> TileSendState* { return &tile.Model(); };
        TileHooks hooks;
        hooks.tile = &tile;
        MachineReplies replies(engine, ctx, hooks);
        replies.Install(dispatcher);
        QVERIFY(station.link.OpenUsbDevice());
        tile.RepaintNow();

        // The machine starts on the third line, half-way along it.
        sim.WithMachine(1, [&](SimMachine& m) {
            m.runState = 1;
            m.status = 0x07;  // cutting, forward, HF on
            m.axes = {20000, 20000, 0, 0};
            m.currentSegment = 3;
            std::copy(lines[2].record.bytes, lines[2].record.bytes + 14, m.segmentRecord.begin());
            m.eventFlags = kEventRefresh;
        });
        // The tile's own poll (idle: 119) finds the run.
        tile.ArmTimer(1, 200);
        QElapsedTimer clock;
        clock.start();
        // At least 2.6 s of running, then until the tile has followed the run:
        // on a loaded machine fewer polls fit into the same time.
        auto followed = [&] {
            return hooks.trackChecks > 0 && tile.Model().m_strRunTime != "00:00" && tile.TimerArmed(2) &&
                   tile.Model().m_nCurrentElement == 2;
        };
        // The running machine reports where it is, and every fourth report
        // asks for the code check instead. A new event is raised only once
        // the previous one has been reported: events that pile up between two
        // polls would arrive together, and a report asking for the code check
        // takes the positions without following the track.
        int raised = 0;
        while (clock.elapsed() < 30000 && (clock.elapsed() < 2600 || !followed())) {
            QTest::qWait(20);
            sim.WaitIdle();
            dispatcher.DrainPacketRing();
            sim.WithMachine(1, [&raised](SimMachine& m) {
                if (m.eventFlags != 0) return;
                m.eventFlags = raised++ % 4 == 3 ? kEventCodeCheck : kEventPositions;
            });
        }
        sim.WithMachine(1, [](SimMachine& m) { m.eventFlags = 0; });
        QTest::qWait(50);
        sim.WaitIdle();
        dispatcher.DrainPacketRing();

        QCOMPARE(int(d.m_nRunState), 1);
        QVERIFY(tile.TimerArmed(2));
        QCOMPARE(tile.Model().m_nCurrentElement, 2);
        QCOMPARE(int(tile.Model().mismatchCount), 0);
        QCOMPARE(d.m_nPosX, 20000);
        QCOMPARE(d.m_bRunReverse, 0);
        QVERIFY(hooks.trackChecks > 0);
        QVERIFY(tile.Model().m_strRunTime != "00:00");
        QVERIFY(sim.Frames().size() > 3);
        const QImage img = tile.Render();
        if (const char* dir = std::getenv("SPARVIK_SHOT_DIR")) img.save(QString::fromUtf8(dir) + "/running_tile.png");
        for (int i = 0; i < kUsbIndexCount; ++i) sim.CloseDevice(i);
        sim.WaitIdle();
    }
};

QTEST_MAIN(StateRepliesTest)
#include "state_replies_uitest.moc"
