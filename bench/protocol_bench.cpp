// A 1 MB program through SendDeviceCommand, the send engine, the controller
// link and the simulated controller, and its answers back through packet
// reception and the reply dispatcher. Reports the protocol bytes written per
// payload byte and the CPU time per MB on the PC side (the thread that runs
// the engine and the dispatcher; the simulated controller's own thread is
// the controller and not counted there).
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

#include "comm/controller_link.h"
#include "comm/packet_reception.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/tests/sim_station.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"

namespace sparvik {
namespace {

using QuietHost = test::QuietLinkHost;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_Protocol1MB(benchmark::State& state) {
    CSystemInfo system;
    system.SetDefaults();
    CDeviceInfo& device = *system.m_arrLayouts[0]->m_arrDevices[0];
    device.m_bOffline = 0;  // the controller has answered for it
    SystemCommContext ctx(system);
    SimulatedController sim;
    sim.AddDevice(device.m_nAddress);
    SendEngine engine(ctx);
    PacketInbox inbox;
    PacketReceiver receiver(sim, inbox);
    receiver.SetSleep([](uint32_t) {});
    ReplyDispatcher dispatcher(engine, ctx, inbox);
    long answers = 0;
    for (int op = 0; op < 256; ++op)
        if (op != kOpChunkAck) dispatcher.SetHandler(static_cast<uint8_t>(op), [&](ReplyDispatcher::Reply&) { ++answers; });
    QuietHost host;
    ControllerLink link(sim, engine, ctx, receiver, host);
    if (!link.OpenUsbDevice()) {
        state.SkipWithError("the simulated controller did not open");
        return;
    }
    auto pump = [&] {
        for (;;) {
            sim.WaitIdle();
            if (inbox.Pending() == 0 && engine.g_wireQueue.empty()) return;
            dispatcher.DrainPacketRing();
        }
    };
    pump();

    std::string program(1 << 20, '\0');
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>('0' + i % 10);
    const size_t chunkBytesBefore = [&] {
        size_t n = 0;
        for (const std::string& c : sim.Chunks()) n += c.size();
        return n;
    }();
    double cpu = 0;
    long runs = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        if (engine.SendDeviceCommand(0, 0, 26, program, 99, true) != 0) {
            state.SkipWithError("the program was refused");
            break;
        }
        pump();
        cpu += ThreadCpuSeconds() - t0;
        ++runs;
    }
    size_t chunkBytes = 0;
    for (const std::string& c : sim.Chunks()) chunkBytes += c.size();
    chunkBytes -= chunkBytesBefore;
    if (runs > 0) {
        const double payload = static_cast<double>(program.size()) * static_cast<double>(runs);
        state.counters["protocol_bytes_per_payload_byte"] = static_cast<double>(chunkBytes) / payload;
        state.counters["pc_cpu_ms_per_MB"] = cpu * 1000.0 / (payload / (1 << 20));
        state.counters["answers_per_MB"] = static_cast<double>(answers) / static_cast<double>(runs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(program.size()) * runs);
    for (int i = 0; i < kUsbIndexCount; ++i) sim.CloseDevice(i);
    sim.WaitIdle();
}

BENCHMARK(BM_Protocol1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sparvik
