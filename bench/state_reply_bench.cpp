// 64 running machines polled for their full status through the send engine,
// the simulated controller, packet reception, the reply dispatcher and the
// state replies (positions change on every poll, so each report stores
// positions, checks the track and notifies the trace). Reports the CPU time
// of the user-interface thread per reply (the simulated controller's own
// thread is the controller and not counted), the replies a polling round
// takes, and the poll period each device reaches when the radio carries one
// reply every 5 ms (replies per round x 5 ms; the air time is the model's).
#include <benchmark/benchmark.h>

#include <time.h>

#include <map>
#include <string>

#include "comm/controller_link.h"
#include "comm/machine_replies.h"
#include "comm/status_report.h"
#include "comm/tests/sim_station.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"

namespace sparvik {
namespace {

constexpr int kDevices = 64;
constexpr double kAirMsPerReply = 5.0;

using QuietHost = test::QuietLinkHost;

struct Hooks : IMachineReplyHooks {
    std::map<const CDeviceInfo*, TileModel>* tiles = nullptr;
    CSystemInfo* system = nullptr;
    long traceUpdates = 0;
    TileModel* Tile(int l, int d) override { return &(*tiles)[system->GetDevice(l, d)]; }
    bool IsCurrentDevice(int l, int d) override { return l == 0 && d == 0; }
    uint32_t Now() override { return 0; }
    void Sleep(uint32_t) override {}
    void ArmTileTimer(int, int, int, uint32_t) override {}
    void KillTileTimer(int, int, int) override {}
    void RepaintTile(int, int) override {}
    void RepaintTileLampC(int, int) override {}
    void CheckTrack(int, int) override {}
    void ShowRunTime(int, int) override {}
    void ArmLoadedTileTimer1(uint32_t) override {}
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
    void TraceDeviceUpdate(int, int, uint64_t) override { ++traceUpdates; }
    void ShowCoordinates(int, int) override {}
    void ShowAuxCoordinates(int, int) override {}
    void StopSimulation(int, int, bool) override {}
    void LocateLine(int, int) override {}
    void RepaintTrace(int, int) override {}
    void RepaintStopMark(int, int, int, bool) override {}
    void FindStartSegment(int, int) override {}
    void ShowWarning(const std::string&, const std::string&) override {}
    void Log(CDeviceInfo&, const std::string&) override {}
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_Poll64Devices(benchmark::State& state) {
    CSystemInfo system;
    system.SetDefaults();
    std::vector<CDeviceInfo*> devices;
    auto& layout = system.m_arrLayouts[0]->m_arrDevices;
    while (layout.size() < static_cast<size_t>(kDevices)) layout.push_back(std::make_unique<CDeviceInfo>());
    SimulatedController sim;
    for (int i = 0; i < kDevices; ++i) {
        CDeviceInfo& d = *layout[static_cast<size_t>(i)];
        d.m_nAddress = static_cast<uint8_t>(i + 1);
        d.m_nTransferMode = kTransferControllerC;
        d.m_bOffline = 0;
        d.m_nRunState = 1;
        sim.AddDevice(d.m_nAddress);
        sim.WithMachine(d.m_nAddress, [](SimMachine& m) { m.runState = 1; });
        devices.push_back(&d);
    }
    std::map<const CDeviceInfo*, TileModel> tiles;
    SystemCommContext ctx(system);
    ctx.tileOf = [&tiles](CDeviceInfo& d) -> TileSendState* { return &tiles[&d]; };
    SendEngine engine(ctx);
    PacketInbox inbox;
    PacketReceiver receiver(sim, inbox);
    receiver.SetSleep([](uint32_t) {});
    ReplyDispatcher dispatcher(engine, ctx, inbox);
    Hooks hooks;
    hooks.tiles = &tiles;
    hooks.system = &system;
    MachineReplies replies(engine, ctx, hooks);
    replies.Install(dispatcher);
    QuietHost host;
    ControllerLink link(sim, engine, ctx, receiver, host);
    if (!link.OpenUsbDevice()) {
        state.SkipWithError("the simulated controller did not open");
        return;
    }
    auto pump = [&] {
        for (;;) {
            sim.WaitIdle();
            if (inbox.Pending() == 0) return;
            dispatcher.DrainPacketRing();
        }
    };
    pump();
    // Every frame the controller takes whole goes over the radio and is
    // answered once: the radio's load.
    const size_t framesBefore = sim.Frames().size();
    double cpu = 0.0;
    long rounds = 0;
    int32_t step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < kDevices; ++i)
            sim.WithMachine(static_cast<uint8_t>(i + 1), [step](SimMachine& m) {
                m.axes = {step * 10, -step * 10, step, -step};
                m.eventFlags = kEventPositions;
            });
        const double before = ThreadCpuSeconds();
        for (int i = 0; i < kDevices; ++i) engine.SendDeviceCommand(0, i, 140, "", 0, true);
        pump();
        cpu += ThreadCpuSeconds() - before;
        ++rounds;
    }
    const auto answered = static_cast<double>(sim.Frames().size() - framesBefore);
    const double repliesPerRound = answered / static_cast<double>(rounds);
    state.counters["replies_per_round"] = repliesPerRound;
    state.counters["ui_us_per_reply"] = cpu * 1e6 / answered;
    state.counters["poll_period_ms"] = repliesPerRound * kAirMsPerReply;
    state.counters["trace_updates_per_round"] = static_cast<double>(hooks.traceUpdates) / static_cast<double>(rounds);
}
BENCHMARK(BM_Poll64Devices)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace sparvik
