// Drives the device-state, machine and settings replies with arbitrary
// packets and bodies while frames of every code are in flight: the input is
// a script of device commands (any code, any payload), state changes of the
// records and tiles, packets of the reply opcodes (or any opcode) with the
// bodies the link then reads, and drains. Every index a reply hands to a
// window must lie inside the set it names, and a dialog only ever hears of
// a device that exists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "comm/dialog_reply_port.h"
#include "comm/machine_replies.h"
#include "comm/settings_replies.h"
#include "config/system_info.h"

using namespace sparvik;

namespace {

// The script, shared by the main loop and ScriptLink: a body read by the link takes its bytes from
// the point the loop has reached. Once the bytes run out, Byte gives 0.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Copies what is left, up to want, and returns that count; the rest of out stays untouched, so
    // callers clear or shrink their buffer. The k > 0 test keeps memcpy away from the null pointer
    // an empty input may come with.
    size_t Take(uint8_t* out, size_t want) {
        const size_t k = std::min(want, n);
        if (k > 0) std::memcpy(out, p, k);
        p += k;
        n -= k;
        return k;
    }
};

// Only ReadData has behaviour here; the other calls report plain success. The in pointer must be
// set before the receiver first reads.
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
        // The leading byte is the size of this piece, and 0 makes the read fail, as does a used-up
        // script. Asked for 64 with a piece of 10 and 4 bytes left, the read succeeds with length
        // 4, so short bodies occur too.
        const size_t piece = in->Byte();
        if (piece == 0) return false;
        length = in->Take(buffer, std::min(length, piece));
        return true;
    }
    bool AbortInter(int) override { return true; }
    bool AbortRead(int) override { return true; }
    std::string LastError() const override { return {}; }
};

constexpr int kDevices = 4;

// Aborts in builds with NDEBUG as well, where assert would vanish.
void Check(bool ok) {
    if (!ok) std::abort();
}

// One object serves both hook interfaces. Hooks that name a device mostly do nothing but look it
// up through Device, which aborts when the layout and device pair does not exist. Both system and
// tiles must be set before a reply is dispatched.
struct CheckingHooks : IMachineReplyHooks, ISettingsReplyHooks {
    CSystemInfo* system = nullptr;
    std::map<const CDeviceInfo*, TileModel>* tiles = nullptr;
    CDeviceInfo& Device(int l, int d) {
        CDeviceInfo* dev = system->GetDevice(l, d);
        Check(dev != nullptr);
        return *dev;
    }
    // The first use creates the tile. Map nodes do not move when others are inserted, so the
    // returned pointer stays good, and it is the same tile that ctx.tileOf hands to the sending
    // side.
    TileModel* Tile(int l, int d) override { return &(*tiles)[&Device(l, d)]; }
    bool IsCurrentDevice(int l, int d) override { return l == 0 && d == 1; }
    // A fixed time keeps a run repeatable from its input alone.
    uint32_t Now() override { return 123456; }
    void Sleep(uint32_t) override {}
    void ArmTileTimer(int l, int d, int, uint32_t) override { Device(l, d); }
    void KillTileTimer(int l, int d, int) override { Device(l, d); }
    void RepaintTile(int l, int d) override { Device(l, d); }
    void RepaintTileLampC(int l, int d) override { Device(l, d); }
    void CheckTrack(int l, int d) override { Device(l, d); }
    void ShowRunTime(int l, int d) override { Device(l, d); }
    void ArmLoadedTileTimer1(uint32_t) override {}
    void SetMachineCheck(int id, bool) override { Check(id == 1331 || id == 1336); }
    void SetTrackingDisplay(int v) override { Check(v >= 0 && v < 256); }
    void SetBlockStopLamp(bool) override {}
    void ExecutionStopped(int l, int d, uint8_t cause) override {
        Device(l, d);
        // Only bits 3 to 6 may be set: 0x18 passes, 0x04 and 0x80 abort.
        Check((cause & ~0x78) == 0);
    }
    void UpdateMachinePanel() override {}
    void UpdateModeSwitches() override {}
    void SetMoveCaption(const std::string&) override {}
    void SetMoveActive(bool) override {}
    void SetJogRampLevel(int v) override { Check(v >= 0 && v < 256); }
    double CoordinateDisplay(int id) override {
        Check(id == 1121 || id == 1122 || id == 1124 || id == 1125);
        return 1.0;
    }
    void SetLabel(int id, const std::string&) override {
        Check(id == 1036 || id == 1131 || id == 1141 || id == 1083);
    }
    void FormatStatus() override {}
    void SetLinkIndicator(uint32_t) override {}
    void TraceDeviceUpdate(int l, int d, uint64_t) override { Device(l, d); }
    void ShowCoordinates(int l, int d) override { Device(l, d); }
    void ShowAuxCoordinates(int l, int d) override { Device(l, d); }
    void StopSimulation(int l, int d, bool) override { Device(l, d); }
    void LocateLine(int l, int d) override { Device(l, d); }
    void RepaintTrace(int l, int d) override { Device(l, d); }
    void RepaintStopMark(int l, int d, int element, bool) override {
        // The sign is tested first, since a negative index would turn into a huge size_t. With six
        // elements, 0 to 5 pass and 6 aborts.
        Check(element >= 0 && static_cast<size_t>(element) < Device(l, d).m_taskTop.m_arrElements.size());
    }
    void FindStartSegment(int l, int d) override { Device(l, d); }
    void ShowWarning(const std::string&, const std::string&) override {}
    void Log(CDeviceInfo&, const std::string&) override {}
    CDeviceInfo* LoadedDevice() override { return system->GetDevice(0, 0); }
    void ArmSaveTimer(uint32_t) override {}
    void LinkIdentified() override {}
    void OpenDeviceSettings(int, int) override {}
    void StoreHfValues(CDeviceInfo&, const HfAcknowledged&) override {}
};

// Stands in for the dialogs. Summing the body touches each byte, so a memory checker notices a
// size larger than the buffer; volatile keeps the reads from being optimised away. The parity of
// the sum picks the return value, so both answers occur.
struct CheckingPort : DialogReplyPort {
    CSystemInfo* system = nullptr;
    bool DeliverReply(int layout, int device, uint8_t, const uint8_t* body, size_t size) override {
        Check(system->GetDevice(layout, device) != nullptr);
        Check(size >= 7);
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + body[i]);
        return (sum & 1) != 0;
    }
};

// Used for commands and packets alike, so that a reply can meet a frame of its own code. The
// entries are single bytes, which makes sizeof the element count.
constexpr uint8_t kOpcodes[] = {119, 139, 140, 125, 141, 142, 146, 149, 164, 171, 11,  18,  23,  174, 24,  25,
                                26,  55,  103, 201, 100, 101, 104, 106, 126, 31,  52,  151, 143, 144, 167, 172};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    CSystemInfo system;
    system.SetDefaults();
    for (int i = 0; i < kDevices; ++i) {
        auto d = std::make_unique<CDeviceInfo>();
        d->m_nTransferMode = static_cast<uint8_t>(i + 2);
        d->m_nAddress = static_cast<uint8_t>(10 + i);
        d->m_bOffline = 0;
        // A short program, so that segment numbers land inside and outside it.
        const std::string line = "B1000B0B1000GXL1";
        // The devices get 0, 3, 6 and 9 elements, so one has an empty program. Elements 3 and 7
        // are parameter records, which only the two longer programs contain.
        for (int e = 0; e < i * 3; ++e) {
            PathElement el = ZeroElement();
            el.kind = e % 4 == 3 ? kKindParameters : kKindLine;
            el.segmentKind = static_cast<uint8_t>(e % 9);
            el.length = 1000;
            d->m_taskTop.m_arrElements.push_back(el);
            d->m_taskTop.m_arrLines.push_back(line);
        }
        d->m_taskBottom = d->m_taskTop;
        system.m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
    }
    // Declared before the engine and the reply handlers, so it is destroyed after them; the tileOf
    // lambda and the hooks refer to it.
    std::map<const CDeviceInfo*, TileModel> tiles;
    SystemCommContext ctx(system);
    ctx.tileOf = [&tiles](CDeviceInfo& d) -> TileSendState* { return &tiles[&d]; };
    ctx.convertProgram = [](CMessageItem& item, CDeviceInfo&) {
        item.m_strPacket += "PROGRAM";
        return -1;
    };
    SendEngine engine(ctx);
    engine.SetChunkWriter([](const uint8_t*, size_t&) { return true; });
    PacketInbox inbox;
    ReplyDispatcher dispatcher(engine, ctx, inbox);
    CheckingHooks hooks;
    hooks.system = &system;
    hooks.tiles = &tiles;
    CheckingPort port;
    port.system = &system;
    MachineReplies machine(engine, ctx, hooks);
    // The hooks object is passed twice, once for each interface it implements.
    SettingsReplies settings(engine, ctx, system, hooks, hooks, nullptr);
    machine.Install(dispatcher);
    settings.Install(dispatcher);
    dispatcher.SetDialogPort(&port);
    ScriptLink link;
    link.in = &in;
    PacketReceiver receiver(link, inbox);
    // Waits cost no time, which keeps the runs fast.
    receiver.SetSleep([](uint32_t) {});

    // Each pass takes at least the step byte, so the loop ends; a step cut short by the end of the
    // input works on zeros.
    while (in.n > 0) {
        switch (in.Byte() % 6) {
            case 0: {
                // One more than the devices there are, so index 4 names a device that does not
                // exist.
                const int device = in.Byte() % (kDevices + 1);
                const uint8_t code = in.Byte() & 1 ? kOpcodes[in.Byte() % sizeof kOpcodes] : in.Byte();
                std::string payload(in.Byte() % 48, '\0');
                // Take runs before the resize, which then cuts the payload to the bytes received:
                // 40 wanted with 12 left gives 12.
                payload.resize(in.Take(reinterpret_cast<uint8_t*>(payload.data()), payload.size()));
                engine.SendDeviceCommand(0, device, code, payload, in.Byte(), (code & 1) != 0);
                engine.ServiceSendQueue(-1, false, true);
                break;
            }
            case 1:
            case 2: {
                uint8_t packet[8] = {};
                in.Take(packet, 8);
                // An odd first byte is swapped for a table entry, 5 becoming 142; an even one
                // stays as a raw opcode.
                if (packet[0] & 1) packet[0] = kOpcodes[packet[0] % sizeof kOpcodes];
                // Gives most packets the sequence number of a queued frame, so replies can match a
                // command; the others keep an arbitrary one. The empty test also guards the
                // modulo. With three frames queued, packet[6] = 7 picks frame 1.
                if ((packet[7] & 3) != 0 && !engine.g_wireQueue.empty())
                    packet[1] = engine.g_wireQueue[packet[6] % engine.g_wireQueue.size()].m_nSeq;
                // This may read a body through ScriptLink and so move the script on. The packet
                // goes to the inbox, and state changes can come before a later drain.
                receiver.OnInterrupt(packet);
                break;
            }
            case 3: dispatcher.DrainPacketRing(); break;
            case 4: {
                // The state the records and tiles are in when replies come.
                CDeviceInfo& d = *system.GetDevice(0, in.Byte() % kDevices);
                TileModel& t = tiles[&d];
                d.m_nRunState = in.Byte();
                d.m_nMachineBits = in.Byte();
                d.m_nOptionBits2 = in.Byte();
                d.m_bSimulating = in.Byte() & 1;
                d.m_nModelNumber = in.Byte() * 100;
                // Signed, so the element index can be negative or far beyond a program of at most
                // nine elements.
                t.m_nCurrentElement = static_cast<int8_t>(in.Byte());
                t.m_nMoveSequence = in.Byte() % 5;
                t.secondAxisCount = static_cast<int32_t>(in.Byte() << 24 | in.Byte() << 8 | in.Byte());
                break;
            }
            default:
                engine.QueueLinkHello();
                engine.ServiceSendQueue(-1, false, true);
                break;
        }
    }
    // Packets that came after the last drain step are still in the inbox; without this their
    // replies would go unchecked.
    dispatcher.DrainPacketRing();
    return 0;
}
