/*
 * Turns replies from the machine into changes of the device record, the tile and the display, and
 * into follow-up requests. Install binds the handlers to reply codes; a handler takes layout and
 * device from the request frame that was answered. Status replies pass through one table-driven
 * decoder, after which the old run state in the record is compared with the new one to find a
 * start, pause, resume or end. The handlers share the record, the tile and the send queues, so an
 * old state has to be read before it is overwritten. Drawing, labels and timers go through the
 * hooks.
 */
#include "comm/machine_replies.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "comm/dialog_reply_port.h"
#include "comm/request_encoding.h"
#include "comm/transfer_replies.h"
#include "core/nc_format.h"
#include "core/record_3b.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

constexpr int kTileTimer1 = 1;
constexpr int kTileTimer2 = 2;
constexpr int kCheckAutoTracking = 1331;
constexpr int kCheckIdleCut = 1336;
constexpr int kLabelRemainingTime = 1036;
constexpr int kLabelRemainingCount = 1131;
constexpr int kLabelTracking = 1141;
constexpr int kLabelIndicator = 1083;
constexpr uint8_t kTagFollowUp = 102;
constexpr uint8_t kTagCodeCheck = 117;
constexpr uint8_t kTagOffsets = 113;
constexpr uint8_t kTagWheels = 107;
constexpr uint8_t kTagReadBack = 105;
// The tag does not itself make a request go out at once: that is the sendNow argument of Queue,
// which OnStatusReport sets with this tag and OnCurrentSegment leaves out.
constexpr uint8_t kTagAtOnce = 99;
constexpr uint8_t kTagFullStatus = 127;
constexpr uint8_t kTagPauseAck = 5;

// A position in a body: -1 none, else the first byte.
struct Field {
    // A negative position makes Read return 0, so a field that a layout lacks decodes as zero and
    // cannot be told from a real zero.
    int at = -1;
    enum Kind : uint8_t { kU8, kI32, kS24, kU24, kSpread } kind = kU8;
    // Read uses these without a check, so a kSpread field must name all three bytes.
    int mid = -1, low = -1;  // kSpread: high byte at `at`
};

// length is the shortest body accepted. Read does not check bounds, so the last byte of every
// field must lie below it: S24(26) in kStatusB ends at byte 28, hence 29.
struct Layout {
    size_t length;
    Field flags, s, s2, t, f0, f1, x, y, u, v, remaining, tracking, gx, gy, gz;
};

constexpr Field U8(int at) { return {at, Field::kU8}; }
constexpr Field I32(int at) { return {at, Field::kI32}; }
constexpr Field S24(int at) { return {at, Field::kS24}; }
constexpr Field U24(int at) { return {at, Field::kU24}; }
constexpr Field Spread(int hi, int mid, int lo) { return {hi, Field::kSpread, mid, lo}; }
constexpr Field None() { return {}; }

// Where each field of a report lies, by layout. The full status (140)
// shares bytes 24 and 25 between its further status bytes and the grating
// values; both read them.
constexpr Layout kPollStatus{4, U8(0), U8(1), U8(2), U8(3), None(), None(), None(), None(), None(), None(),
                             None(), None(), None(), None(), None()};
// Three values of three bytes from byte 7 on end at byte 15, hence the length of 16.
constexpr Layout kPollGratings{16, U8(0), U8(1), U8(2), U8(3), None(), None(), None(), None(), None(), None(),
                               None(), None(), S24(7), S24(10), S24(13)};
// Without X and Y the Z value moves up to byte 7, where kPollGratings has X.
constexpr Layout kPollGratingZOnly{10, U8(0), U8(1), U8(2), U8(3), None(), None(), None(), None(), None(), None(),
                                   None(), None(), None(), None(), S24(7)};
// This report has no u and v; they decode as 0, and OnStatusReport must not take them for
// positions.
constexpr Layout kStatusB{29, U8(12), U8(13), U8(14), U8(15), None(), None(), I32(0), I32(4), None(), None(),
                          I32(8), U8(18), S24(20), S24(23), S24(26)};
// The positions take three bytes of each group of four, and the bytes left over (3, 7, 11 and so
// on) carry the grating values, high byte first.
constexpr Layout kStatusC{30, U8(20), U8(21), U8(22), U8(23), U8(24), U8(25), S24(0), S24(4), S24(8), S24(12),
                          U24(16), U8(26), Spread(3, 7, 11), Spread(15, 19, 24), Spread(25, 28, 29)};

// Copies bit 23 into the top byte: 0xFFFFFF becomes -1 and 0x800000 becomes -8388608, while
// 0x7FFFFF stays 8388607.
int32_t Extend24(uint32_t u) { return static_cast<int32_t>(u & 0x800000 ? u | 0xFF000000u : u); }

// Reads one field without looking at the size of the body; DecodeStatus has compared it with the
// layout's length before.
int32_t Read(const std::vector<uint8_t>& b, const Field& f) {
    if (f.at < 0) return 0;
    const auto at = static_cast<size_t>(f.at);
    switch (f.kind) {
        case Field::kU8: return b[at];
        case Field::kI32:
            // The bytes are widened to unsigned first, because a byte of 0x80 or more shifted by
            // 24 would not fit a signed int.
            return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                                        static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
        case Field::kS24:
        case Field::kU24: {
            const uint32_t u = b[at] | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16;
            return f.kind == Field::kS24 ? Extend24(u) : static_cast<int32_t>(u);
        }
        case Field::kSpread:
            return Extend24(static_cast<uint32_t>(b[at]) << 16 | static_cast<uint32_t>(b[static_cast<size_t>(f.mid)]) << 8 |
                            b[static_cast<size_t>(f.low)]);
    }
    return 0;
}

int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                                static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

std::string Decimal(int64_t v) { return std::to_string(v); }

// The low four bits of a run state tell its basic kind, so 17 (0x11) and 1 both give 1 and a
// change between them is neither a start nor an end of a run.
int Low(uint8_t t) { return t & 0x0F; }

// Null for an index outside the program, including the -1 that stands for no current element.
const PathElement* ElementAt(const CEntityData& set, int index) {
    if (index < 0 || static_cast<size_t>(index) >= set.m_arrElements.size()) return nullptr;
    return &set.m_arrElements[static_cast<size_t>(index)];
}

}  // namespace

// The reply does not say which form it has; the request does, in the low five bits of its byte 5.
// The 'I' that OnSimulationStop puts there is 0x49, which leaves 9 and so selects kIdleCut.
PollVariant PollVariantOf(uint8_t requestByte5) {
    const int select = requestByte5 & 0x1F;
    if (select > 10) return PollVariant::kGratings;
    if (select == 9) return PollVariant::kIdleCut;
    return PollVariant::kStatus;
}

// Picks the layout by reply code and, for 119, by the variant asked for. A body shorter than the
// layout or an unknown code gives nullopt; extra bytes are ignored. For 139 and 140 the variant
// and hasXyGrating play no part.
std::optional<StatusFields> DecodeStatus(uint8_t reply, const std::vector<uint8_t>& body, PollVariant variant,
                                         bool hasXyGrating) {
    const Layout* layout = nullptr;
    switch (reply) {
        case 119:
            // Only idleCut is filled in here, so the caller must branch off before it stores any
            // status from the result.
            if (variant == PollVariant::kIdleCut) {
                if (body.size() < 7) return std::nullopt;
                StatusFields f;
                f.idleCut = body[6];
                return f;
            }
            layout = variant == PollVariant::kStatus ? &kPollStatus : hasXyGrating ? &kPollGratings : &kPollGratingZOnly;
            break;
        case 139: layout = &kStatusB; break;
        case 140: layout = &kStatusC; break;
        default: return std::nullopt;
    }
    if (body.size() < layout->length) return std::nullopt;
    const Layout& l = *layout;
    StatusFields f;
    f.eventFlags = static_cast<uint8_t>(Read(body, l.flags));
    f.status = static_cast<uint8_t>(Read(body, l.s));
    f.status2 = static_cast<uint8_t>(Read(body, l.s2));
    f.runState = static_cast<uint8_t>(Read(body, l.t));
    f.further[0] = static_cast<uint8_t>(Read(body, l.f0));
    f.further[1] = static_cast<uint8_t>(Read(body, l.f1));
    f.x = Read(body, l.x);
    f.y = Read(body, l.y);
    f.u = Read(body, l.u);
    f.v = Read(body, l.v);
    f.remaining = Read(body, l.remaining);
    f.tracking = static_cast<uint8_t>(Read(body, l.tracking));
    f.gratingX = Read(body, l.gx);
    f.gratingY = Read(body, l.gy);
    f.gratingZ = Read(body, l.gz);
    return f;
}

MachineReplies::MachineReplies(SendEngine& engine, SystemCommContext& context, IMachineReplyHooks& hooks)
    : m_engine(engine), m_ctx(context), m_hooks(hooks) {}

// The handlers capture this, and the dispatcher is kept by pointer for Deliver, so this object and
// the dispatcher must both live as long as replies are dispatched.
void MachineReplies::Install(ReplyDispatcher& dispatcher) {
    m_dispatcher = &dispatcher;
    auto bind = [this, &dispatcher](uint8_t op, void (MachineReplies::*f)(ReplyDispatcher::Reply&)) {
        dispatcher.SetHandler(op, [this, f](ReplyDispatcher::Reply& r) { (this->*f)(r); });
    };
    bind(CMD_POLL_STATUS, &MachineReplies::OnPollStatus);
    bind(139, &MachineReplies::OnStatusReport);
    bind(140, &MachineReplies::OnStatusReport);
    bind(kOpSimulationStop, &MachineReplies::OnSimulationStop);
    bind(kOpCurrentSegment, &MachineReplies::OnCurrentSegment);
    bind(kOpTracking, &MachineReplies::OnTracking);
    bind(kOpSegmentStop, &MachineReplies::OnSegmentStop);
    bind(kOpCoordOffsets, &MachineReplies::OnCoordinateOffsets);
    bind(kOpStartForward, &MachineReplies::OnStart);
    bind(kOpStartBackward, &MachineReplies::OnStart);
    bind(kOpBackOff, &MachineReplies::OnBackOff);
    bind(kOpBackOffMore, &MachineReplies::OnBackOff);
    bind(kOpLeaveOperation, &MachineReplies::OnLeaveOperation);
    bind(kOpMove, &MachineReplies::OnMove);
    for (uint8_t op : {kOpTrackingMeasure, kOpAutoMeasure, kOpGratingOperation, kOpReturnZero,
                       CMD_STATUS_QUERY, kOpStatusQueryB})
        bind(op, &MachineReplies::OnDialogOnly);
}

// Uses r.t as an index without a check, so it must name a frame still in the wire queue. The
// numbers are returned by value and stay good when a handler queues more frames.
MachineReplies::Where MachineReplies::FrameOf(const ReplyDispatcher::Reply& r) const {
    const CMessageItem& frame = m_engine.g_wireQueue[static_cast<size_t>(r.t)];
    return {frame.m_nLayout, frame.m_nDevice};
}

// Finds the request a reply answers, or null. The reply's code must equal both the frame's code
// and the first byte of its packet, and need is a byte count: a caller that reads index 5 asks for
// 6. The pointer leads into the queued frame, so read from it before queueing or retiring
// anything.
const std::string* AnsweredRequest(const SendEngine& engine, const ReplyDispatcher::Reply& r, size_t need) {
    if (r.t < 0 || static_cast<size_t>(r.t) >= engine.g_wireQueue.size()) return nullptr;
    const CMessageItem& frame = engine.g_wireQueue[static_cast<size_t>(r.t)];
    if (frame.m_nCode == r.packet.opcode() && frame.m_strPacket.size() >= need &&
        static_cast<uint8_t>(frame.m_strPacket[0]) == r.packet.opcode())
        return &frame.m_strPacket;
    return nullptr;
}

// Joins the packet's bytes after the first with its body into one run, since the port takes the
// opcode as an argument of its own. Returns false when no port is set or the layout or device is
// negative.
bool DeliverToDialog(const ReplyDispatcher* dispatcher, int layout, int device, const DevicePacket& packet) {
    DialogReplyPort* port = dispatcher ? dispatcher->DialogPort() : nullptr;
    if (!port || layout < 0 || device < 0) return false;
    std::vector<uint8_t> bytes(packet.bytes.begin() + 1, packet.bytes.end());
    bytes.insert(bytes.end(), packet.body.begin(), packet.body.end());
    return port->DeliverReply(layout, device, packet.opcode(), bytes.data(), bytes.size());
}

const std::string* MachineReplies::RequestOf(ReplyDispatcher::Reply& r, size_t need) {
    if (const std::string* request = AnsweredRequest(m_engine, r, need)) return request;
    const CMessageItem& frame = m_engine.g_wireQueue[static_cast<size_t>(r.t)];
    if (!r.device.IsVirtual())
        m_hooks.Log(m_ctx.RecordOf(r.device), "reply " + Decimal(r.packet.opcode()) + " answers a frame of code " +
                                                   Decimal(frame.m_nCode) + "; dropped");
    return nullptr;
}

// Clears the reply's own retire flag because the step is done here, and looks the frame up by the
// packet's key, which does not depend on its place in the queue.
void MachineReplies::Retire(ReplyDispatcher::Reply& r) {
    r.retire = false;
    m_engine.ServiceSendQueue(m_engine.FindWireItemBySeq(r.packet.key()), true, true);
}

void MachineReplies::Deliver(Where w, const DevicePacket& packet) {
    DeliverToDialog(m_dispatcher, w.layout, w.device, packet);
}

void MachineReplies::Queue(Where w, uint8_t code, const std::string& payload, uint8_t tag, bool sendNow) {
    m_engine.SendDeviceCommand(w.layout, w.device, code, payload, tag, sendNow);
}

// Builds the packet here and puts it at the end of the wire queue, without going through
// SendDeviceCommand as Queue does. A packet of fewer than 5 bytes is dropped, though its sequence
// number has been taken by then.
void MachineReplies::AppendToWire(Where w, uint8_t code, uint8_t tag) {
    CMessageItem item;
    item.m_nCode = code;
    item.m_nLayout = w.layout;
    item.m_nDevice = w.device;
    item.m_nSeq = m_engine.TakeSeq();
    item.m_nTag = tag;
    if (BuildPacket(item, m_ctx) >= 5) m_engine.g_wireQueue.push_back(std::move(item));
}

void MachineReplies::AppendToDevice(Where w, uint8_t code, uint8_t tag) { Queue(w, code, "", tag, false); }

// The number is raised before it is passed on, so each update carries a higher one than the update
// before it.
void MachineReplies::PostTraceUpdate(Where w) { m_hooks.TraceDeviceUpdate(w.layout, w.device, ++m_generation); }

// Adds the time since the start tick and moves the tick to now, so a second call does not add the
// same span again. Part seconds are dropped: 2900 ms adds 2. The unsigned difference holds across
// a wrap of the counter: from 4294966296 to 1000 is 2000 ms.
void MachineReplies::StopClock(CDeviceInfo& d) {
    const uint32_t now = m_hooks.Now();
    d.m_nJobSeconds += static_cast<int32_t>((now - static_cast<uint32_t>(d.m_nJobStartTick)) / 1000);
    d.m_nJobStartTick = static_cast<int32_t>(now);
}

// Overwrites the element's sourceId with the pause mark, which OnStatusReport later looks at to
// avoid marking it twice. An index outside the program only asks for a resync of the tile.
void MachineReplies::MarkElement(Where w, CDeviceInfo& d, int element) {
    if (element < 0 || static_cast<size_t>(element) >= d.m_taskTop.m_arrElements.size()) {
        if (TileModel* tile = m_hooks.Tile(w.layout, w.device)) tile->m_bResync = 1;
        return;
    }
    d.m_taskTop.m_arrElements[static_cast<size_t>(element)].sourceId = kPauseMarkId;
    m_hooks.RepaintTrace(w.layout, w.device);
}

// Resets the record and the tile for a new run. m_nMachineBits must already hold the new status,
// because the direction is taken from it; OnPollStatus stores it before the call.
void MachineReplies::RunStart(Where w, CDeviceInfo& d, TileModel* tile, bool simulating) {
    if (simulating) m_hooks.StopSimulation(w.layout, w.device, false);
    d.m_nJobStartTick = static_cast<int32_t>(m_hooks.Now());
    d.m_nJobSeconds = 0;
    d.m_bTraceDetached = 0;
    d.m_nCurrentElement = 0;
    // Bit 0x02 set means forward.
    d.m_bRunReverse = (d.m_nMachineBits & 0x02) ? 0 : 1;
    d.m_dCutDone = d.m_dJumpDone = 0.0;
    d.m_nCodeSearchPos1 = d.m_nCodeSearchPos2 = 0;
    if (tile) {
        const bool current = m_hooks.IsCurrentDevice(w.layout, w.device);
        tile->m_bResync = 1;
        tile->m_nDeviationCount = 0;
        tile->m_nCurrentElement = 0;
        tile->m_strRemaining.clear();
        tile->displayMode = current ? 5 : 2;
        if (current) m_hooks.SetLabel(kLabelRemainingTime, "");
        m_hooks.ArmTileTimer(w.layout, w.device, kTileTimer1, kRunTimer1Ms);
        m_hooks.ArmTileTimer(w.layout, w.device, kTileTimer2, kRunTimer2Ms);
        tile->blinkArmed = 1;
        // Lets the first segment that matches in OnCurrentSegment bring the picture back into
        // step.
        tile->codeCheckResync = 1;
        if (tile->repaintPending) {
            tile->repaintPending = 0;
            m_hooks.RepaintTile(w.layout, w.device);
        }
        tile->cutLength = tile->lastLinkLength = tile->lastTransferLength = tile->lastSpeedLength = 0.0;
        tile->lastLinkTick = tile->lastTransferTick = tile->lastSpeedTick = 0;
        tile->linkSpeed = tile->transferSpeed = 0.0;
    }
    m_hooks.SetLabel(kLabelIndicator, Cp936(u8"正常"));
    // The run's clock shows from its start, not from the first tick of the
    // tile's run clock a second later.
    m_hooks.ShowRunTime(w.layout, w.device);
}

// Closes a run and decides whether it was completed. That takes a tile whose current element is
// the last of the run's range and a distance that agrees with the element's length: with
// m_nRunEndSegment 12 and m_bUnitMM set, the index must be 11, and for a length of 20.00 a
// distance of 19.97 passes while 19.90 does not.
void MachineReplies::RunEnd(Where w, CDeviceInfo& d, TileModel* tile, uint8_t reply) {
    const CEntityData& top = d.m_taskTop;
    const int n = static_cast<int>(top.m_arrElements.size());
    const int i = tile ? tile->m_nCurrentElement : -1;
    // Only the length comes from the bottom program here; the element count and the unit are still
    // those of the top one.
    const CEntityData& measured = (reply == 140 && d.m_nTaskValue == 0) ? d.m_taskBottom : top;
    const PathElement* e = ElementAt(measured, i);
    const double tolerance = top.m_bUnitMM ? 0.05 : 50.0;
    const bool completed =
        i >= 0 && i < n && i == d.m_nRunEndSegment - 1 && e && std::fabs(d.m_dElementDistance - e->length) < tolerance;
    m_hooks.StopSimulation(w.layout, w.device, completed);
    d.m_bRunReverse = 0;
    // The range goes back to the whole program, 1 to n. This has to follow the test above, which
    // needs the range of the run that just ended.
    d.m_nRunEndSegment = n;
    d.m_nRunStartSegment = 1;
    d.m_nCurrentElement = -1;
    // For a poll reply the seconds are not added to the job time; for 139 and 140 they are.
    if (reply != 119) StopClock(d);
}

// Handles the reply to a poll. Its layout depends on the request, so without a matching request
// nothing is decoded. An idle-cut reply sets one check and ends there; a grating reply stores its
// values and then goes on as a status reply.
void MachineReplies::OnPollStatus(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    const std::string* request = RequestOf(r, 6);
    if (!request) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    const PollVariant variant = PollVariantOf(static_cast<uint8_t>((*request)[5]));
    const uint8_t config = d.m_nOptionBits2;
    const auto f = DecodeStatus(119, r.packet.body, variant, (config & 0x06) != 0);
    if (!f) return;
    if (variant == PollVariant::kIdleCut) {
        if (!d.m_bSmallHoleMode) m_hooks.SetMachineCheck(kCheckIdleCut, (f->idleCut & 0x02) != 0);
        return;
    }
    if (variant == PollVariant::kGratings) {
        bool any = false;
        // In m_nOptionBits2 the bits 0x06 stand for X and Y gratings and 0x08 for Z. Values of
        // axes the device lacks are not stored, as they may be zeros from a field the layout does
        // not have.
        if (config & 0x06) {
            d.m_nGratingPos[0] = f->gratingX;
            d.m_nGratingPos[1] = f->gratingY;
            any = true;
        }
        if (config & 0x08) {
            d.m_nGratingPos[2] = f->gratingZ;
            any = true;
        }
        if (any) m_hooks.ShowAuxCoordinates(w.layout, w.device);
        // A grating measurement counts these reports.
        Deliver(w, r.packet);
    }
    TileModel* tile = m_hooks.Tile(w.layout, w.device);
    if (tile) tile->eventFlags = f->eventFlags;
    // The old state and bits are kept first, since the comparisons below need them after the
    // record has been overwritten.
    const uint8_t oldT = d.m_nRunState, newT = f->runState;
    const uint8_t oldS = d.m_nMachineBits;
    d.m_nStatusByte2 = f->status2;
    d.m_nRunState = newT;
    d.m_nMachineBits = f->status;
    const uint8_t ev = f->eventFlags;
    // The integer division picks model numbers 3000 to 3999.
    if ((ev & 0x04) && d.m_nModelNumber / 1000 == 3) Queue(w, kOpCoordOffsets, "", kTagOffsets);
    if (ev & 0x02) Queue(w, kOpTracking, "", kTagFollowUp);
    if (ev & 0x40) Queue(w, kOpGuideGeometry, "A", kTagWheels);
    if (ev & 0x01) Queue(w, CMD_READ_BACK_START, "A", kTagReadBack);

    if ((ev & 0x10) || oldT != newT) {
        const bool simulating = d.m_bSimulating != 0;
        // A run starts when the low bits become 1, or when they are 1 while a simulation is on. A
        // resume from 17 to 1 is no start, as 17 has the low bits 1 too, so the run's clock and
        // marks are kept.
        if (Low(newT) == 1 && (Low(oldT) != 1 || simulating))
            RunStart(w, d, tile, simulating);
        else if (!simulating && Low(oldT) == 1 && Low(newT) == 0)
            RunEnd(w, d, tile, 119);
        if (m_hooks.IsCurrentDevice(w.layout, w.device)) {
            m_hooks.UpdateMachinePanel();
            m_hooks.UpdateModeSwitches();
            if (ev & 0x02) Queue(w, kOpTracking, "", kTagFollowUp);
        } else if ((oldS ^ f->status) & 0x04) {
            m_hooks.RepaintTileLampC(w.layout, w.device);
        }
    }
    // While no run is on, the full status is asked for as well; its reply, 140, ends up in
    // OnStatusReport.
    if ((ev & 0x20) && Low(newT) != 1) {
        AppendToDevice(w, 140, kTagFullStatus);
        if (ev & 0x02) AppendToDevice(w, kOpTracking, kTagFollowUp);
    }
}

// Handles the reports 139 and 140: stores gratings and flags, queues what the flags ask for,
// updates positions in one branch of a chain, and then acts on the change of run state. It never
// calls RunStart; a start is acted on in OnPollStatus.
void MachineReplies::OnStatusReport(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    const uint8_t reply = r.packet.opcode();
    const auto f = DecodeStatus(reply, r.packet.body, PollVariant::kStatus, true);
    if (!f) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    TileModel* tile = m_hooks.Tile(w.layout, w.device);
    const bool full = reply == 140;
    const bool current = m_hooks.IsCurrentDevice(w.layout, w.device);

    const uint8_t config = d.m_nOptionBits2;
    if (config & 0x0E) {
        if (config & 0x06) {
            d.m_nGratingPos[0] = f->gratingX;
            d.m_nGratingPos[1] = f->gratingY;
        }
        if (config & 0x08) d.m_nGratingPos[2] = f->gratingZ;
        m_hooks.ShowAuxCoordinates(w.layout, w.device);
    }

    const uint8_t oldS = d.m_nMachineBits, newS = f->status;
    const uint8_t oldT = d.m_nRunState, newT = f->runState;
    // Both bits must have changed, as from 0x01 to 0x04, and the state before this report must be
    // 17. oldT was read above for this, since the record gets the new state further down.
    if (((oldS ^ newS) & 0x05) == 0x05 && oldT == 17)
        Queue(w, kOpToggleSimulate, std::string(1, '\x01'), kTagAtOnce, true);

    const uint8_t ev = f->eventFlags;
    if (tile) tile->eventFlags = ev;
    d.m_nStatusByte2 = f->status2;
    d.m_nRunState = newT;
    if (full) d.m_nFurtherStatus = {f->further[0], f->further[1]};
    // OnBackOff sets this flag; it lasts until a report shows a state other than 33.
    if (tile && tile->backOffAcked && newT != 33) tile->backOffAcked = 0;

    if ((ev & 0x04) && d.m_nModelNumber / 1000 == 3) Queue(w, kOpCoordOffsets, "", kTagOffsets);
    if (ev & 0x02) Queue(w, kOpTracking, "", kTagFollowUp);
    // Bit 6 asks for the guide-wheel geometry once, whatever else the
    // report asks for.
    if (ev & 0x40) Queue(w, kOpGuideGeometry, "A", kTagWheels);

    // Report 139 has no u and v, so x and y are stored for them too.
    auto storePositions = [&] {
        d.m_nPosX = f->x;
        d.m_nPosY = f->y;
        d.m_nPosU = full ? f->u : f->x;
        d.m_nPosV = full ? f->v : f->y;
    };
    // One branch at most is taken, in order of urgency: a read-back request comes before a code
    // check, and both before plain positions. A report with 0x01 and 0x20 therefore stores no
    // positions.
    if (ev & 0x01) {
        Queue(w, CMD_READ_BACK_START, "A", kTagReadBack);
    } else if ((ev & 0x80) && (!full || Low(newT) == 1)) {
        // The answer to this request is compared with the program in OnCurrentSegment.
        AppendToWire(w, kOpCurrentSegment, kTagCodeCheck);
        if (tile && tile->repaintPending) {
            tile->repaintPending = 0;
            m_hooks.RepaintTile(w.layout, w.device);
        }
        if (ev & 0x20) {
            storePositions();
            m_hooks.ShowCoordinates(w.layout, w.device);
        }
    } else if (ev & 0x40) {
        // Asked for above.
    } else if ((ev & 0x20) && Low(newT) == 1) {
        // The count is stored for the displayed device only, together with its label, so the
        // stored value stays the one last shown.
        if (current && f->remaining != d.m_nRemainingCount) {
            d.m_nRemainingCount = f->remaining;
            m_hooks.SetLabel(kLabelRemainingCount, Decimal(f->remaining));
        }
        // u and v are compared for 140 only; in 139 they decode as 0 and would look like a
        // movement.
        const bool moved = d.m_nPosX != f->x || d.m_nPosY != f->y ||
                           (full && (d.m_nPosU != f->u || d.m_nPosV != f->v));
        // A pending resync forces the check even when the machine stands still.
        if ((tile && tile->m_bResync) || moved) {
            storePositions();
            m_hooks.CheckTrack(w.layout, w.device);
            PostTraceUpdate(w);
        }
        if (current && f->tracking != d.m_nTrackingValue) {
            d.m_nTrackingValue = f->tracking;
            m_hooks.SetLabel(kLabelTracking, Decimal(f->tracking));
            m_hooks.SetTrackingDisplay(f->tracking);
        }
    } else if (ev & 0x20) {
        storePositions();
        if (!full) {
            if (current) {
                // Report 139 carries no u and v, so the display gets zeros in place of the copies
                // storePositions just made.
                d.m_nPosU = d.m_nPosV = 0;
                m_hooks.ShowCoordinates(w.layout, w.device);
            }
        } else {
            m_hooks.ShowCoordinates(w.layout, w.device);
            if (Low(newT) == 4 && tile && tile->m_nMoveSequence == 0) {
                int id = 0;
                // These are the states whose low bits are 4: 20 is 0x14, 36 is 0x24, 52 is 0x34.
                // Any other such state, 68 for one, leaves the id at 0 and clears the caption.
                switch (newT) {
                    case 4: id = 1121; break;
                    case 20: id = 1122; break;
                    case 36: id = 1124; break;
                    case 52: id = 1125; break;
                    default: break;
                }
                std::string text;
                if (id) AppendFixed(text, m_hooks.CoordinateDisplay(id), 3);
                m_hooks.SetMoveCaption(text);
            }
        }
    }

    bool changed = false;
    // Bits 3 to 6 of the second status byte hold the cause of a stop. Bit 7 stays out, as
    // OnTracking uses it for automatic tracking.
    const uint8_t cause = f->status2 & 0x78;
    // The run has just paused: the stop is reported and acknowledged, the element is marked if the
    // cause is kStopCauseMark, and the time so far goes into the job seconds.
    if (oldT != 17 && newT == 17) {
        m_hooks.ExecutionStopped(w.layout, w.device, cause);
        Queue(w, kOpSimulationStop, "", kTagPauseAck);
        if (cause == kStopCauseMark) MarkElement(w, d, tile ? tile->m_nCurrentElement : -1);
        StopClock(d);
    } else if (oldT == 17 && newT == 17) {
        const PathElement* e = ElementAt(d.m_taskTop, tile ? tile->m_nCurrentElement : -1);
        // While paused, bit 0x01 going out with the cause kStopCauseLost marks the element. The
        // test of sourceId keeps a marked one from being reported again, and a non-null e implies
        // a tile, which is why tile is used below without a test.
        if ((oldS & 0x01) && !(newS & 0x01) && cause == kStopCauseLost && e && e->sourceId != kPauseMarkId) {
            m_hooks.ExecutionStopped(w.layout, w.device, kStopCauseLost);
            MarkElement(w, d, tile->m_nCurrentElement);
        }
    } else if (oldT == 17 && newT == 1) {
        d.m_bStepLossPending = 0;
        m_hooks.SetLabel(kLabelIndicator, Cp936(u8"正常"));
        // The clock starts afresh at the resume. A run from second 10 to a pause at 40, resumed at
        // 100, has 30 seconds on it and counts on from there.
        d.m_nJobStartTick = static_cast<int32_t>(m_hooks.Now());
        changed = true;
    } else if (Low(oldT) == 1 && Low(newT) == 0) {
        RunEnd(w, d, tile, reply);
        changed = true;
    } else if (full && Low(oldT) == 4 && Low(newT) == 0) {
        if (tile && (tile->m_nMoveSequence == 1 || tile->m_nMoveSequence == 3) && tile->secondAxisCount != 0) {
            const int32_t count = tile->secondAxisCount;
            // Widened to 64 bits first, because the smallest 32-bit value has no positive
            // counterpart in 32 bits.
            const uint32_t magnitude = static_cast<uint32_t>(std::abs(static_cast<int64_t>(count)));
            // Axis, direction, a fixed 20, the distance in three bytes with the low one first, and
            // a fixed 1. A count of -1000 in sequence 1 gives 2, 0, 20, 0xE8, 0x03, 0x00, 1.
            const std::string payload{static_cast<char>(tile->m_nMoveSequence == 1 ? 2 : 4),
                                      static_cast<char>(count > 0 ? 1 : 0),
                                      20,
                                      static_cast<char>(magnitude & 0xFF),
                                      static_cast<char>((magnitude >> 8) & 0xFF),
                                      static_cast<char>((magnitude >> 16) & 0xFF),
                                      1};
            Queue(w, kOpMove, payload, kTagFollowUp);
            tile->m_nMoveSequence = tile->m_nMoveSequence == 1 ? 2 : 4;
        } else if (tile && tile->m_nMoveSequence == 0) {
            m_hooks.SetMoveActive(false);
        }
        // A grating measurement and the auxiliary coordinates go on from
        // the end of the move.
        Deliver(w, r.packet);
        changed = true;
    } else if (ev & 0x10) {
        changed = true;
        if (oldT == 17 && tile && tile->repaintPending) {
            tile->repaintPending = 0;
            m_hooks.RepaintTile(w.layout, w.device);
        }
    }

    d.m_nMachineBits = newS;
    if (changed) {
        if (current) {
            m_hooks.UpdateMachinePanel();
            m_hooks.UpdateModeSwitches();
        } else if ((oldS ^ newS) & 0x04) {
            m_hooks.RepaintTileLampC(w.layout, w.device);
        }
    }
}

// Here the run state comes first in the body, then the two status bytes, unlike in the status
// layouts. The handler marks the device online, ends a direct transfer that is still on, and
// brings the record in line with what the machine is doing.
void MachineReplies::OnSimulationStop(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    if (!r.packet.bodyOk || body.size() < 3 || r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    TileModel* tile = m_hooks.Tile(w.layout, w.device);
    const uint8_t t = body[0], s = body[1], s2 = body[2];
    d.m_bOffline = 0;
    m_hooks.ArmTileTimer(w.layout, w.device, kTileTimer1, 500);
    m_hooks.SetLinkIndicator(kOnlineBlue);
    // State 255 is set and the cancel put on the wire before the repaint, so the tile is drawn
    // with the transfer already ended.
    if (tile && tile->m_nTransferState == 1 && d.m_bDirectRunning) {
        tile->m_nTransferState = 255;
        AppendToWire(w, CMD_TRANSFER_CANCEL, 0);
        d.m_bDirectRunning = 0;
        tile->remainingStarted = false;
        m_hooks.RepaintTile(w.layout, w.device);
    }
    // Above mode 5 the handler stops here: the link is shown as up, but no poll or tracking
    // request is queued and the run state stays as it was.
    if (d.m_nTransferMode > 5) return;
    CMessageItem poll;
    poll.m_nCode = CMD_POLL_STATUS;
    poll.m_nLayout = w.layout;
    poll.m_nDevice = w.device;
    poll.m_nSeq = m_engine.TakeSeq();
    // At least 6 bytes are needed because byte 5 is overwritten next. OnPollStatus reads that byte
    // from the queued frame to tell that the reply carries the idle-cut byte.
    if (BuildPacket(poll, m_ctx) >= 6) {
        poll.m_strPacket[5] = 'I';
        m_engine.g_wireQueue.push_back(std::move(poll));
    }
    Queue(w, kOpTracking, "", kTagFollowUp);
    // This looks at the state the record held before the reply; t is stored only at the end of the
    // branch.
    if (Low(d.m_nRunState) == 1 && !d.m_bTraceDetached) {
        m_hooks.ShowRunTime(w.layout, w.device);
        if (Low(t) == 1) {
            d.m_bRunReverse = (s & 0x02) ? 0 : 1;
            m_hooks.ArmTileTimer(w.layout, w.device, kTileTimer1, kRunTimer1Ms);
            m_hooks.ArmTileTimer(w.layout, w.device, kTileTimer2, kRunTimer2Ms);
            if (tile) tile->blinkArmed = 1;
            // Sent at once to learn which segment the machine is in; the answer sets the tile's
            // current element.
            Queue(w, kOpCurrentSegment, "A", kTagCodeCheck, true);
        } else {
            m_hooks.StopSimulation(w.layout, w.device, false);
        }
        d.m_nRunState = t;
        d.m_nMachineBits = s;
        d.m_nStatusByte2 = s2;
        m_hooks.UpdateMachinePanel();
    } else {
        // With 0 in the record, a poll that next finds the low bits 1 counts as the start of a
        // run.
        d.m_nRunState = 0;
    }
}

// Compares the segment the machine reports with the loaded program. The body holds the segment
// number, counted from 1, in four bytes and then the 14 bytes of its record. One mismatch leads to
// a second request, a second in a row stops the machine.
void MachineReplies::OnCurrentSegment(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    if (!r.packet.bodyOk || body.size() < 18 || r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    TileModel* tile = m_hooks.Tile(w.layout, w.device);
    if (!tile) return;
    // Everything is checked against the program of the device that answered.
    const int64_t number = Le32(body, 0);
    C3BRecord record;
    std::copy(body.begin() + 4, body.begin() + 18, record.bytes);
    d.m_curSegment = DeviceSegment::FromBytes(record.bytes);
    const CEntityData& top = d.m_taskTop;
    if (number < 1 || number > static_cast<int64_t>(top.m_arrElements.size())) {
        // Never an index outside the program: the next position report
        // searches the whole program instead.
        tile->m_nCurrentElement = -1;
        tile->m_bResync = 1;
        return;
    }
    const int index = static_cast<int>(number - 1);
    tile->m_nCurrentElement = index;
    const PathElement& e = top.m_arrElements[static_cast<size_t>(index)];
    if (e.segmentKind == kSegRapid2 && (d.m_nMachineBits & 0x01))
        Queue(w, kOpToggleSimulate, std::string(1, '\0'), kTagAtOnce);
    // A parameter record is not compared with the program; it can only update the parameters
    // shown, and leaves the mismatch count alone.
    if (record.IsParameter()) {
        if (!d.m_bTraceDetached && record.bytes[12] == 1 && e.kind == kKindParameters) {
            d.m_curProcessParams = e;
            if (m_hooks.IsCurrentDevice(w.layout, w.device)) m_hooks.FormatStatus();
        }
        return;
    }
    // Bit 0x40 of the machine status says that the bottom program is the one to compare with.
    const CEntityData& checked = (d.m_nMachineBits & 0x40) ? d.m_taskBottom : top;
    if (static_cast<size_t>(index) >= checked.m_arrElements.size()) {
        // The loaded lower profile is shorter than the segment reported:
        // the picture is out of step, which is no reason to stop a machine.
        tile->m_bResync = 1;
        return;
    }
    const bool match = VerifyReadBackSegment(record, checked, static_cast<size_t>(index), top.m_bUnitMM != 0) == 1;
    // The first match after RunStart shows where the run really is, so the picture is located anew
    // and joined to the run again.
    if (tile->codeCheckResync && match) {
        tile->codeCheckResync = 0;
        tile->m_bResync = 1;
        tile->mismatchCount = 0;
        d.m_bTraceDetached = 0;
        m_hooks.LocateLine(w.layout, w.device);
    }
    if (match) {
        tile->mismatchCount = 0;
        return;
    }
    // This segment has already caused a stop and a warning; repeating them for each further report
    // of it would serve nothing.
    if (index == d.m_lastSegment) return;
    // The count goes from 0 to 1 and the segment is asked for again; if that answer fails as well
    // it reaches 2 and the stop follows. A match in between sets it back to 0.
    if (++tile->mismatchCount < 2) {
        Queue(w, kOpCurrentSegment, "A", kTagCodeCheck);
        return;
    }
    d.m_lastSegment = static_cast<uint16_t>(index);
    Queue(w, CMD_MACHINE_STOP, std::string(1, '\0'), kTagAtOnce);
    // The answered frame is dealt with before the warning is shown, so it does not wait on the
    // hook.
    Retire(r);
    m_hooks.ShowWarning(Cp936(u8"出错"), Cp936(u8"检测到代码错误，建议退出执行并重新传送程序！"));
}

// Stores the tracking values for any device but writes the labels for the displayed one only.
void MachineReplies::OnTracking(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    if (!r.packet.bodyOk || body.size() < 2 || r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    d.m_nAutoTrackingByte = body[0];
    d.m_nTrackingValue = body[1];
    if (m_hooks.IsCurrentDevice(w.layout, w.device)) {
        m_hooks.SetLabel(kLabelTracking, Decimal(body[1]));
        m_hooks.SetTrackingDisplay(body[1]);
    }
    if (!d.m_bSmallHoleMode) {
        // The bit is the reverse of the byte: 0 sets 0x80, so 0x12 becomes 0x92, and any other
        // value clears it again.
        d.m_nStatusByte2 = static_cast<uint8_t>(body[0] == 0 ? d.m_nStatusByte2 | 0x80 : d.m_nStatusByte2 & 0x7F);
        m_hooks.SetMachineCheck(kCheckAutoTracking, body[0] != 0);
    }
    Deliver(w, r.packet);
}

// Takes the stop from the request, since the values are read from its bytes 6 to 8; nine bytes are
// therefore required. The old number is kept so that both the old and the new mark can be redrawn.
void MachineReplies::OnSegmentStop(ReplyDispatcher::Reply& r) {
    if (r.device.IsVirtual()) return;
    const std::string* request = RequestOf(r, 9);
    if (!request) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    const auto byte = [&](size_t i) { return static_cast<uint8_t>((*request)[i]); };
    const uint16_t old = d.m_nCurSegmentMark;
    const uint16_t number = static_cast<uint16_t>(byte(6) | byte(7) << 8);
    d.m_nCurSegmentMark = number;
    int32_t value = -1;
    // 0xFFFF means no stop and leaves -1. For number 12 a forward run gives 11 and a reverse run
    // 13; if byte 8 is 0 these turn into -12 and -14, which keeps the number while telling the two
    // cases apart.
    if (number != 0xFFFF) {
        value = d.m_bRunReverse ? number + 1 : number - 1;
        if (byte(8) == 0) value = -1 - value;
    }
    d.m_nBlockStop = value;
    Deliver(w, r.packet);
    // An unchanged number needs no redrawing, and a device not on display has its record updated
    // without it.
    if (number == old || !m_hooks.IsCurrentDevice(w.layout, w.device)) return;
    m_hooks.SetBlockStopLamp(value != -1);
    // Redraws the mark of one stop, given as a number from 1. If the program has no such element,
    // the tile is asked to resync instead.
    const auto mark = [&](uint16_t stop) {
        const int element = static_cast<int>(stop) - 1;
        if (!ElementAt(d.m_taskTop, element)) {
            if (TileModel* tile = m_hooks.Tile(w.layout, w.device)) tile->m_bResync = 1;
            return;
        }
        m_hooks.RepaintStopMark(w.layout, w.device, element, d.m_bRunReverse != 0);
    };
    if (old != 0xFFFF) mark(old);
    if (number != 0xFFFF) mark(number);
}

// Reads four values of four bytes each, low byte first, at 0, 4, 8 and 12, hence the 16 bytes
// required.
void MachineReplies::OnCoordinateOffsets(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    if (!r.packet.bodyOk || body.size() < 16 || r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    for (size_t i = 0; i < 4; ++i) d.m_nAuxOffsets[i] = Le32(body, i * 4);
    if (m_hooks.IsCurrentDevice(w.layout, w.device)) m_hooks.ShowCoordinates(w.layout, w.device);
    Deliver(w, r.packet);
}

// The machine has accepted a start. The counters are not reset here; RunStart does that once a
// poll shows the new run state.
void MachineReplies::OnStart(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    m_hooks.FindStartSegment(w.layout, w.device);
    m_hooks.ArmLoadedTileTimer1(50);
}

// Remembers the acknowledgement on the tile; OnStatusReport clears it.
void MachineReplies::OnBackOff(ReplyDispatcher::Reply& r) {
    if (r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    if (TileModel* tile = m_hooks.Tile(w.layout, w.device)) tile->backOffAcked = 1;
}

void MachineReplies::OnLeaveOperation(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    const std::string* request = RequestOf(r, 7);
    if (!request) return;
    const Where w = FrameOf(r);
    TileModel* tile = m_hooks.Tile(w.layout, w.device);
    // Byte 6 of the request tells which operation was left; for 3 the move sequence ends, so later
    // moves are handled as single ones.
    if (tile && static_cast<uint8_t>((*request)[6]) == 3) tile->m_nMoveSequence = 0;
}

// Opens the display of a single move. Moves within a sequence, such as the second one queued by
// OnStatusReport, are passed over because m_nMoveSequence is not 0.
void MachineReplies::OnMove(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    TileModel* tile = m_hooks.Tile(w.layout, w.device);
    if (!tile || tile->m_nMoveSequence != 0) return;
    m_hooks.SetMoveCaption("");
    m_hooks.SetMoveActive(true);
    // The ramp level is optional: a shorter body still counts as an accepted move.
    if (r.packet.body.size() > 4) m_hooks.SetJogRampLevel(r.packet.body[4]);
}

// Passes a reply on to the dialog and changes neither record nor tile. Three of the codes bound to
// it end at the first test and are not passed on.
void MachineReplies::OnDialogOnly(ReplyDispatcher::Reply& r) {
    const uint8_t op = r.packet.opcode();
    if (op == CMD_STATUS_QUERY || op == kOpStatusQueryB || op == kOpReturnZero) return;
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    Deliver(FrameOf(r), r.packet);
}

}  // namespace sparvik
