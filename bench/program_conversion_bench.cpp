// Converting a long 3B program into controller codes (time and the peak of
// memory the conversion allocates), and reading a long program back from a
// machine of the simulated controller (PC time per segment).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "comm/controller_link.h"
#include "comm/program_conversion.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/tests/sim_station.h"
#include "comm/transfer_replies.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "core/nc_format.h"

// Allocation accounting for the peak-memory figure.
namespace {
// Measures program conversion and read-back, with the global operator new and delete replaced so
// that heap use can be followed. Each block carries its size in front, which lets the delete side
// subtract what the new side added. The conversion benchmark sets the peak back to the live count
// before each run and keeps the largest rise. The read-back benchmark joins the send engine, link,
// receiver and dispatcher to a simulated controller, sends one program, then asks for it back
// repeatedly, pumping replies until nothing is pending.
std::atomic<int64_t> g_live{0};
// Only rises in operator new and is never lowered on delete, so a measurement has to reset it to
// the current live count first.
std::atomic<int64_t> g_peak{0};
}  // namespace

// Stores the requested size at the start of the block and returns the address 16 bytes further on,
// an offset that keeps 16-byte alignment. A request for 100 bytes takes 116 from malloc but counts
// as 100. The default array form calls this one and is counted too; the forms for over-aligned
// types are not.
void* operator new(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    // fetch_add returns the value before the addition, so n is added again to get the total
    // including this block.
    const int64_t live = g_live.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has recorded one at least as high. With live 500 and peak 400, a concurrent store of 600
    // makes the exchange fail and ends the loop.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(p) + 16;
}
// The block handed out by operator new above came from malloc: free is its
// match, which GCC cannot see through the offset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Accepts only pointers from the operator new above, since it steps back 16 bytes to find the size
// and the address malloc gave. Null must return before that step.
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    g_live.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(base)));
    std::free(base);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
// The size argument is ignored because the header already holds it; both forms therefore keep the
// same count.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace sparvik {
namespace {

// A 3B program of n elements: lines in the four quadrants, arcs, a jump
// now and then and a parameter record every 1,000 elements.
void MakeProgram(CEntityData& set, size_t n) {
    set.Reset();
    set.m_arrElements.reserve(n);
    set.m_arrLines.reserve(n);
    static const char* const kDirs[] = {" L1", " L2", " L3", " L4", "SR1", "NR3"};
    for (size_t i = 0; i < n; ++i) {
        PathElement e = ZeroElement();
        const bool param = i % 1000 == 999;
        // The parameter test comes first, so element 999 is a parameter record although 999 % 6 =
        // 3 would make it a line. Remainders 4 and 5 are arcs, matching the SR1 and NR3 entries of
        // kDirs.
        e.kind = param ? kKindParameters : (i % 6 >= 4 ? kKindArc : kKindLine);
        e.segmentKind = i % 97 == 0 ? kSegJump : kSegContour;
        e.length = 5000;
        if (param) e.SetParamPulseWidth(30);
        set.m_arrElements.push_back(e);
        std::string line = "N";
        AppendInt(line, static_cast<int64_t>(i + 1), 5);
        line += ": B";
        AppendInt(line, static_cast<int64_t>(i * 37 % 100000), 7);
        line += " B";
        AppendInt(line, static_cast<int64_t>(i * 91 % 100000), 7);
        line += " B";
        // The added 1 keeps this count between 1 and 100,000, never zero.
        AppendInt(line, static_cast<int64_t>(i * 53 % 100000 + 1), 7);
        line += i % 2 ? " GY  " : " GX  ";
        line += kDirs[i % 6];
        set.m_arrLines.push_back(param ? std::string("N     : (CUSTOM=0 PW=30)") : line);
    }
}

void BM_Convert200k(benchmark::State& state) {
    CEntityData top, bottom;
    MakeProgram(top, 200000);
    ConversionInput in;
    in.top = &top;
    in.bottom = &bottom;
    in.device.transferMode = static_cast<uint8_t>(state.range(0));
    const uint8_t code = static_cast<uint8_t>(state.range(1));
    int64_t peak = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // Taken after the program is built, so its elements and text are not charged to the
        // conversion. The packet is created after this point, so any heap it grows into is.
        const int64_t before = g_live.load();
        g_peak.store(before);
        std::string packet(code == 130 ? 12 : 6, 'A');
        const int r = ConvertProgram(code, in, packet);
        benchmark::DoNotOptimize(r);
        peak = std::max<int64_t>(peak, g_peak.load() - before);
        bytes = packet.size();
    }
    state.counters["packet_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_alloc_MB"] = static_cast<double>(peak) / 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200000);
}
// Direct send in a controller mode and an inverting parallel mode; the store
// of this program does not fit (over 65,535 codes) and is measured refusing.
BENCHMARK(BM_Convert200k)->Args({3, 130})->Args({0, 130})->Args({3, 105})->Unit(benchmark::kMillisecond);

// Ignores the notifications except for the count of finished read-backs, which the benchmark
// resets before each pass and then expects to be exactly 1.
struct NoHooks : ITransferHooks {
    int verified = 0;
    void SetIndicatorLabel(const std::string&) override {}
    void UpdateTaskTime(int, int, int) override {}
    void ShowAuxiliaryPanel() override {}
    void TransferProgress(int, int, int, bool) override {}
    void ReadBackProgress(int, int, int) override {}
    void ReadBackVerified(int, int, int) override { ++verified; }
    void ArmTileTimer(int, int, int, uint32_t) override {}
    void KillTileTimer(int, int, int) override {}
    void ArmReadBackTimer(uint32_t) override {}
    void KillReadBackTimer() override {}
    void DrawTileProgress(int, int, int) override {}
    void FormatRemaining(int, int, int64_t) override {}
    void UpdateTip(int, int) override {}
    void RepaintTile(int, int) override {}
    void ProcessReceivedData(int, int) override {}
    void StartReceivedDataWorker(int, int) override {}
    void PanelTransfer(int, int, int, int) override {}
    void Log(CDeviceInfo&, const std::string&) override {}
    void ShowWarning(const std::string&, const std::string&) override {}
};

using QuietHost = test::QuietLinkHost;

void BM_ReadBack20k(benchmark::State& state) {
    const bool verify = state.range(0) != 0;
    CSystemInfo system;
    system.SetDefaults();
    CDeviceInfo& d = *system.GetDevice(0, 0);
    d.m_nAddress = 1;
    d.m_bOffline = 0;
    d.m_nTransferMode = kTransferControllerA;
    // Map nodes do not move, so the pointers handed out by tileOf stay valid when other entries
    // are added; a device's entry is created on first request.
    std::map<const CDeviceInfo*, TileSendState> tiles;
    SystemCommContext ctx(system);
    ctx.tileOf = [&tiles](CDeviceInfo& r) { return &tiles[&r]; };
    ctx.convertProgram = [](CMessageItem& item, CDeviceInfo& r) { return ConvertDeviceProgram(item, r, 0); };
    SendEngine engine(ctx, system.g_wireQueue, system.g_systemQueue, system.g_pendingDevices, system.g_nextSeq);
    SimulatedController sim;
    sim.AddDevice(1);
    PacketInbox inbox;
    PacketReceiver receiver(sim, inbox);
    // The receiver's sleeps do nothing here, so they add no waiting to the measured time.
    receiver.SetSleep([](uint32_t) {});
    ReplyDispatcher dispatcher(engine, ctx, inbox);
    QuietHost host;
    ControllerLink link(sim, engine, ctx, receiver, host);
    NoHooks hooks;
    TransferReplies replies(engine, ctx, hooks);
    replies.Install(dispatcher);
    // Handling a reply can cause another request, so the loop waits for the controller again after
    // each drain and stops only when it is idle and the inbox is empty.
    auto pump = [&] {
        for (;;) {
            sim.WaitIdle();
            if (inbox.Pending() == 0) return;
            dispatcher.DrainPacketRing();
        }
    };
    link.OpenUsbDevice();
    pump();
    constexpr size_t kSegments = 20000;
    MakeProgram(d.m_workTop, kSegments);
    const CEntityData sent = d.m_workTop;
    engine.SendDeviceCommand(0, 0, CMD_DIRECT_SEND, "program", 'a', true);
    pump();
    tiles[&d].m_nTransferState = 255;

    for (auto _ : state) {
        state.PauseTiming();
        // Loading writes into the device's program, so each pass starts again from the copy that
        // was sent.
        d.m_workTop = sent;
        hooks.verified = 0;
        state.ResumeTiming();
        engine.SendDeviceCommand(0, 0, CMD_READ_BACK_START, verify ? "B" : "A", 105, true);
        pump();
        if (hooks.verified != 1) state.SkipWithError("the read-back did not finish");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSegments));
    // Closing and waiting here settles the controller while the link, receiver and inbox still
    // exist; they are destroyed before sim, in reverse order of declaration.
    for (int i = 0; i < kUsbIndexCount; ++i) sim.CloseDevice(i);
    sim.WaitIdle();
}
// 0 loads the program into the pair, 1 verifies it against the pair.
BENCHMARK(BM_ReadBack20k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sparvik
