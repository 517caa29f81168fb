// Feeds sequences of controller packets and bodies for the transfer, store
// and read-back opcodes into the reply dispatcher while frames are in
// flight, interleaved with queued commands, tile states and timer ticks.
// Each input byte stream is a little program of such steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "comm/program_conversion.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/transfer_replies.h"
#include "config/system_info.h"

namespace {

using namespace sparvik;

// Every hook discards its call except ReadBackProgress, which aborts on a percentage outside 0 to
// 100 so that the fuzzer reports it. The timer hooks arm nothing, so ticks come only from the step
// loop.
struct NoHooks : ITransferHooks {
    void SetIndicatorLabel(const std::string&) override {}
    void UpdateTaskTime(int, int, int) override {}
    void ShowAuxiliaryPanel() override {}
    void TransferProgress(int, int, int, bool) override {}
    void ReadBackProgress(int, int, int percent) override {
        if (percent < 0 || percent > 100) std::abort();
    }
    void ReadBackVerified(int, int, int) override {}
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

// Reading past the end yields 0 and leaves i in place, so a step begun on the last byte still
// completes.
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t i = 0;
    bool More() const { return i < n; }
    uint8_t Byte() { return i < n ? p[i++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
};

// Elements and text lines are added in pairs to keep both lists the same length. There are five
// elements but four lines, so the last reuses the first line. A nonzero variant turns element 2
// into a parameter entry, giving the two devices different programs.
void SmallProgram(CEntityData& set, int variant) {
    set.Reset();
    const char* lines[] = {"B1000 B2000 B2000 GY L1", "B0 B500 B500 GY L2", "B300 B0 B300 GX SR1", "D"};
    for (int i = 0; i < 5; ++i) {
        PathElement e = ZeroElement();
        e.kind = i == 2 && variant ? kKindParameters : (i == 3 ? kKindArc : kKindLine);
        e.segmentKind = static_cast<uint8_t>(i == 1 ? kSegJump : 0);
        e.length = 1000;
        set.m_arrElements.push_back(e);
        set.m_arrLines.push_back(lines[i % 4]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CSystemInfo system;
    system.SetDefaults();
    // The layout grows before the loop because the loop takes device 1 as well as device 0.
    system.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
    for (int i = 0; i < 2; ++i) {
        CDeviceInfo* d = system.GetDevice(0, i);
        d->m_nAddress = static_cast<uint8_t>(i + 1);
        d->m_bOffline = 0;
        d->m_nTransferMode = static_cast<uint8_t>(i == 0 ? kTransferControllerA : kTransferSyncParallel);
        SmallProgram(d->m_workTop, i);
        SmallProgram(d->m_workBottom, i);
    }
    // Map nodes do not move when others are added, so the pointers tileOf hands out stay valid.
    // The map is declared ahead of ctx because both lambdas hold it by reference. A device's state
    // is created on first use.
    std::map<const CDeviceInfo*, TileSendState> tiles;
    SystemCommContext ctx(system);
    ctx.tileOf = [&tiles](CDeviceInfo& d) { return &tiles[&d]; };
    ctx.convertProgram = [&tiles](CMessageItem& item, CDeviceInfo& d) {
        return ConvertDeviceProgram(item, d, tiles[&d].sizeFigure);
    };
    SendEngine engine(ctx, system.g_wireQueue, system.g_systemQueue, system.g_pendingDevices, system.g_nextSeq);
    PacketInbox inbox;
    ReplyDispatcher dispatcher(engine, ctx, inbox);
    NoHooks hooks;
    TransferReplies replies(engine, ctx, hooks);
    replies.uploadCap = 200;
    // The handlers have to be installed before the first packet is dispatched in the loop below.
    replies.Install(dispatcher);

    // The tables for commands and packets match except in the last entry, where command 26 stands
    // opposite opcode 202.
    static const uint8_t kCodes[] = {130, 105, 124, 168, 166, 10, 134, 26};
    static const uint8_t kOps[] = {130, 105, 124, 168, 166, 10, 134, 202};
    Reader in{data, size};
    int steps = 0;
    // Each step eats at least one byte, so the loop ends with the input, or after 399 steps at the
    // latest.
    while (in.More() && ++steps < 400) {
        const uint8_t op = in.Byte() % 6;
        switch (op) {
            case 0: {
                const uint8_t code = kCodes[in.Byte() % 8];
                const size_t length = in.Byte() % 8;
                std::string payload;
                for (size_t k = 0; k < length; ++k) payload.push_back(static_cast<char>(in.Byte()));
                // Index 2 lies beyond the two devices set up above, so commands for another index
                // are tried too.
                const int device = in.Byte() % 3;
                engine.SendDeviceCommand(0, device, code, payload, in.Byte(), in.Byte() & 1);
                break;
            }
            case 1: {
                DevicePacket p;
                const uint8_t pick = in.Byte();
                // Values below 224 pick a listed opcode, each equally often: 15 gives kOps[7],
                // which is 202. The remaining 32 values let a raw byte through.
                p.bytes[0] = pick < 224 ? kOps[pick % 8] : in.Byte();
                const uint8_t keyPick = in.Byte();
                // An odd pick borrows the sequence number of a command in the wire queue, so the
                // packet can match it; with three queued, 7 selects index 1. The empty test also
                // prevents a remainder by zero.
                if ((keyPick & 1) && !system.g_wireQueue.empty())
                    p.bytes[1] = system.g_wireQueue[keyPick % system.g_wireQueue.size()].m_nSeq;
                else
                    p.bytes[1] = in.Byte();
                for (int k = 2; k < 8; ++k) p.bytes[static_cast<size_t>(k)] = in.Byte();
                const uint8_t lengthPick = in.Byte();
                // The length byte also carries two flags. 0xC5 gives opcode 134 a body of 30 bytes
                // and other opcodes 197 % 40 = 37; its 0x40 bit marks the body as bad in both
                // cases.
                const size_t length = p.bytes[0] == 134 && (lengthPick & 0x80) ? 30 : lengthPick % 40;
                for (size_t k = 0; k < length; ++k) p.body.push_back(in.Byte());
                p.bodyOk = (lengthPick & 0x40) == 0;
                dispatcher.OnDevicePacket(p);
                break;
            }
            case 2: {
                // The state is overwritten whatever is in flight, so replies meet counters that
                // need not fit the program or each other. The total goes through int16_t and can
                // be negative: 0xFFFF becomes -1.
                TileSendState& t = tiles[system.GetDevice(0, in.Byte() & 1)];
                t.m_nTransferState = in.Byte();
                t.m_nBytesTotal = static_cast<int16_t>(in.U16());
                t.m_nBytesSent = in.U16();
                t.m_nReadBackTotal = in.U16();
                t.m_nReadBackCurrent = in.U16();
                t.readBackVerify = in.Byte() & 1;
                t.remainingStarted = in.Byte() & 1;
                t.m_nBytesReceived = in.U16();
                break;
            }
            // The tick comes whether or not a read-back timer was asked for.
            case 3: replies.OnReadBackTimer(); break;
            case 4: engine.ServiceSendQueue(static_cast<int>(in.Byte() % 4) - 1, true, true); break;
            default: {
                CDeviceInfo* d = system.GetDevice(0, in.Byte() & 1);
                d->m_workTop.m_nTrackMode = in.Byte() % 4;
                d->m_workTop.m_bModeB = in.Byte() & 1;
                // No step fills the lower program again by itself, so later commands can meet an
                // empty one.
                if (in.Byte() & 1) d->m_workBottom.Reset();
                break;
            }
        }
        // Checked after every step, so whatever mix of commands, replies and ticks came before,
        // the wire queue may not grow past 64 entries.
        if (system.g_wireQueue.size() > 64) std::abort();
    }
    return 0;
}
