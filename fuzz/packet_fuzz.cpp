// Drives the controller link's reception and the reply dispatcher with
// arbitrary bytes, through the real send engine and device records: the
// input is a script of device commands, packets (with the bodies the link
// then reads) and drains, in any order and length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "comm/packet_reception.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "config/system_info.h"

using namespace sparvik;

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    size_t Take(uint8_t* out, size_t want) {
        const size_t k = std::min(want, n);
        if (k > 0) std::memcpy(out, p, k);
        p += k;
        n -= k;
        return k;
    }
};

// The bulk channel hands out the script's bytes; a zero-length piece is a
// failed read.
struct ScriptLink : IUsbLink {
    Input* in = nullptr;
    uint32_t GetUsbId(int) override { return 0; }
    bool OpenDevice(int) override { return true; }
    void CloseDevice(int) override {}
    bool ResetDevice(int) override { return true; }
    bool SetDeviceNotify(int, DeviceEventRoutine) override { return true; }
    bool SetTimeoutEx(int, uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool SetExclusive(int, bool) override { return true; }
    bool SetIntRoutine(int, InterruptRoutine) override { return true; }
    bool WriteData(int, const uint8_t*, size_t&) override { return true; }
    bool ReadData(int, uint8_t* buffer, size_t& length) override {
        const size_t piece = in->Byte();
        if (piece == 0) return false;
        length = in->Take(buffer, std::min(length, piece));
        return true;
    }
    bool AbortInter(int) override { return true; }
    bool AbortRead(int) override { return true; }
    std::string LastError() const override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    CSystemInfo system;
    system.SetDefaults();
    for (uint8_t mode : {3, 4, 6}) {
        auto d = std::make_unique<CDeviceInfo>();
        d->m_nTransferMode = mode;
        d->m_nAddress = static_cast<uint8_t>(10 + mode);
        system.m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
    }
    SystemCommContext ctx(system);
    ctx.convertProgram = [](CMessageItem& item, CDeviceInfo&) {
        item.m_strPacket += "PROGRAM";
        return -1;
    };
    SendEngine engine(ctx);
    engine.SetChunkWriter([](const uint8_t*, size_t&) { return true; });
    PacketInbox inbox;
    ReplyDispatcher dispatcher(engine, ctx, inbox);
    for (int op = 0; op < 256; ++op) dispatcher.SetHandler(static_cast<uint8_t>(op), [](ReplyDispatcher::Reply&) {});
    ScriptLink link;
    link.in = &in;
    PacketReceiver receiver(link, inbox);
    receiver.SetSleep([](uint32_t) {});

    while (in.n > 0) {
        switch (in.Byte() % 5) {
            case 0: {
                const int device = in.Byte() % 5;
                const uint8_t code = in.Byte();
                std::string payload(in.Byte() % 96, '\0');
                payload.resize(in.Take(reinterpret_cast<uint8_t*>(payload.data()), payload.size()));
                engine.SendDeviceCommand(0, device, code, payload, in.Byte(), (code & 1) != 0);
                engine.ServiceSendQueue(-1, false, true);
                break;
            }
            case 1:
            case 2: {
                uint8_t packet[8] = {};
                in.Take(packet, 8);
                // Often the key of a frame really in flight, so the handlers
                // and the retiring are reached, not only the unknown-key path.
                if ((packet[7] & 3) != 0 && !engine.g_wireQueue.empty())
                    packet[1] = engine.g_wireQueue[packet[6] % engine.g_wireQueue.size()].m_nSeq;
                receiver.OnInterrupt(packet);
                break;
            }
            case 3:
                dispatcher.DrainPacketRing();
                break;
            default:
                engine.QueueLinkHello();
                engine.ServiceSendQueue(-1, false, true);
                break;
        }
    }
    dispatcher.DrainPacketRing();
    return 0;
}
