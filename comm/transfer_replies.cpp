/*
 * Turns device replies into the next step of a direct send, a store, a read-back or an upload,
 * keeping progress in the tile's TileSendState. A finished direct send queues a ProgramReport; an
 * answer starting with 'Z' starts a verifying read-back. Its segments are requested one at a time,
 * each answer prompting the next request, and go to VerifySegment for comparison with the work
 * sets or to LoadSegment, which rebuilds those sets. A zero m_nReadBackTotal means no read-back is
 * running. Uploads gather blocks in m_strReceived until a closing block or the size cap ends them.
 */
#include "comm/transfer_replies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "comm/program_conversion.h"
#include "comm/request_encoding.h"
#include "comm/sim_program_store.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// Timer ids within a tile. The poll id serves direct-send pacing, upload polling and the 500 ms
// follow-up after a transfer ends, so code that finishes an upload kills it before arming it
// again.
constexpr int kTileTimerPoll = 1;
constexpr int kTileTimerProgress = 5;

// Reads four bytes, lowest first, without a bounds check: the caller must make sure that at + 3 is
// inside b. The callers here demand a body of at least 7 bytes, which covers offsets 1 and 3.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// States below 128 count as under way. The finishing paths store 255, which makes later progress
// and store replies for the same tile fall through without effect.
bool Transferring(const TileSendState& tile) { return tile.m_nTransferState < 128; }

// The poll period of an upload piece by the device's baud-rate index; the
// settings offer 0..9, a larger index takes the fastest.
uint32_t PiecePeriod(uint8_t baudIndex) {
    static constexpr uint32_t kMs[10] = {27300, 10000, 5000, 2500, 1250, 625, 310, 208, 156, 78};
    return kMs[std::min<uint8_t>(baudIndex, 9)];
}

// The part of a path after its last '/' or '\'.
std::string BaseName(const std::string& path) {
    // Either separator counts, whichever comes last. A path that ends in a separator gives an
    // empty name.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Moves an element to one height as a whole. Arcs and circles carry a centre point as well, which
// would otherwise stay at the old height.
void SetZ(PathElement& e, double z) {
    e.start.z = z;
    e.end.z = z;
    if (e.kind == kKindArc || e.kind == kKindCircle) e.centre.z = z;
}

// Prepares a work set before a read-back fills it. LoadSegment appends elements and adds to the
// lengths, so leftovers would be mixed into the new program; the scales go to 1, not 0.
void ClearForLoading(CEntityData& set) {
    set.Reset();
    set.m_dTotalLength = 0.0;
    set.m_dLength2 = 0.0;
    set.m_ptCurrent = {};
    set.m_ptOrigin = {};
    set.m_dOffsetX = set.m_dOffsetY = 0.0;
    set.m_dScale = set.m_dScaleY = 1.0;
    set.m_nElementCount = 0;
    set.m_bUnitMM = 0;
}

}  // namespace

// Returns 1 when the record matches element index of the set, and 0 for a mismatch, an index past
// the end or a word that can't be mapped and decoded to exactly one segment. Non-motion elements
// have no code word to compare and pass at once. The expected record is made by encoding the
// element's own word and decoding it again, so both sides of the comparison are in record form.
int VerifyReadBackSegment(const C3BRecord& record, const CEntityData& set, size_t index, bool unitMM) {
    if (index >= set.m_arrElements.size()) return 0;
    const PathElement& e = set.m_arrElements[index];
    if (!e.IsMotion()) return 1;
    std::string word;
    if (IsShortArc(e, unitMM))
        word = CodeWordOf(ShortArcLineText(e, unitMM));
    else if (index < set.m_arrLines.size())
        word = CodeWordOf(set.m_arrLines[index]);
    // What the machine should hold: the word as it was sent, decoded the
    // way the machine decodes it.
    CodeDevice plain;
    // The same device settings go into the mapping and the decoding; with different ones the round
    // trip would not give back a comparable record.
    plain.transferMode = 3;
    const auto codes = MapCodeText(word + "E", plain);
    if (!codes) return 0;
    const auto expected = DecodeProgramCodes(*codes, plain);
    if (!expected || expected->segments.size() != 1) return 0;
    const C3BRecord& x = expected->segments[0];
    return std::memcmp(x.bytes, record.bytes, 13) == 0 ? 1 : 0;
}

TransferReplies::TransferReplies(SendEngine& engine, SystemCommContext& context, ITransferHooks& hooks)
    : m_engine(engine), m_ctx(context), m_hooks(hooks) {}

// The handlers capture this, so the object must outlive every dispatch made through the
// dispatcher.
void TransferReplies::Install(ReplyDispatcher& dispatcher) {
    dispatcher.SetProgressSink(
        [this](int layout, int device, int percent) { m_hooks.TransferProgress(layout, device, percent, false); });
    dispatcher.SetHandler(CMD_DIRECT_SEND, [this](ReplyDispatcher::Reply& r) { OnDirectSendProgress(r); });
    dispatcher.SetHandler(CMD_RUN_REPORT, [this](ReplyDispatcher::Reply& r) { OnDirectSendDone(r); });
    dispatcher.SetHandler(CMD_STORE_PROGRAM, [this](ReplyDispatcher::Reply& r) { OnStoreDone(r); });
    dispatcher.SetHandler(CMD_PROGRAM_REPORT, [this](ReplyDispatcher::Reply& r) { OnProgramReport(r); });
    dispatcher.SetHandler(CMD_READ_BACK_START, [this](ReplyDispatcher::Reply& r) { OnReadBackStart(r); });
    dispatcher.SetHandler(CMD_READ_BACK, [this](ReplyDispatcher::Reply& r) { OnReadBackSegment(r); });
    dispatcher.SetHandler(CMD_PROGRAM_PIECE, [this](ReplyDispatcher::Reply& r) { OnProgramPiece(r); });
}

// r.t is the index of the answered frame in the wire queue. The position is returned by value, so
// callers can go on using it after they have added or removed frames.
TransferReplies::Where TransferReplies::FrameOf(const ReplyDispatcher::Reply& r) const {
    const CMessageItem& frame = m_engine.g_wireQueue[static_cast<size_t>(r.t)];
    return {frame.m_nLayout, frame.m_nDevice};
}

// Takes the answered frame off the wire queue at once, for a handler that can't wait until it
// returns. The flag is cleared because the frame has then already been dealt with. The frame is
// looked up by the reply's key.
void TransferReplies::Retire(ReplyDispatcher::Reply& r) {
    r.retire = false;
    m_engine.ServiceSendQueue(m_engine.FindWireItemBySeq(r.packet.key()), true, true);
}

// Segment numbers start at 1 and travel as two bytes, low byte first: segment 300 becomes 0x2C,
// 0x01.
void TransferReplies::RequestSegment(Where w, uint32_t segment, bool sendNow) {
    const std::string payload{static_cast<char>(segment & 0xFF), static_cast<char>((segment >> 8) & 0xFF)};
    m_engine.SendDeviceCommand(w.layout, w.device, CMD_READ_BACK, payload, 112, sendNow);
}

// Asks again for the segment that has not been answered. The timer itself names no device, so each
// arming records its owner beforehand. A tick that arrives after the read-back ended finds a total
// of 0 and does nothing.
void TransferReplies::OnReadBackTimer() {
    const Where w = m_readBackTimerOwner;
    ICommDevice& device = m_ctx.GetDevice(w.layout, w.device);
    TileSendState* tile = device.Tile();
    if (device.IsVirtual() || !tile || tile->m_nReadBackTotal == 0) return;
    // Nothing else may be moving the link while the read-back waits.
    RequestSegment(w, tile->m_nReadBackCurrent, true);
}

// Follows a running direct send from the free room the device reports. It estimates how much the
// device has consumed, derives the remaining time from that, and slows the sending down when the
// room shrinks. Replies are ignored unless a direct-send frame heads the device's queue.
void TransferReplies::OnDirectSendProgress(ReplyDispatcher::Reply& r) {
    TileSendState* tile = r.device.Tile();
    std::vector<CMessageItem>& queue = r.device.Queue();
    if (!tile || !Transferring(*tile) || queue.empty() || queue.front().m_nCode != CMD_DIRECT_SEND) return;
    const Where w = FrameOf(r);
    const CMessageItem& head = queue.front();
    // With the whole packet handed over there is nothing left to pace, so the poll timer is just
    // restarted at 500 ms.
    if (head.m_nSent == static_cast<int32_t>(head.m_strPacket.size())) {
        m_hooks.KillTileTimer(w.layout, w.device, kTileTimerPoll);
        m_hooks.ArmTileTimer(w.layout, w.device, kTileTimerPoll, 500);
        return;
    }
    // The free room sits in the packet's header bytes, low byte first. Values above 256 are
    // rejected before they can distort the estimates below.
    const uint32_t freeRoom = r.packet.bytes[2] | static_cast<uint32_t>(r.packet.bytes[3]) << 8;
    if (freeRoom > 256) return;
    // Bytes handed over but still held by the device are not counted as done. With 1000 bytes sent
    // and 200 free, consumed is 1000 + 200 - 268 = 932.
    const int64_t consumed = static_cast<int64_t>(head.m_nSent) + freeRoom - 268;
    const uint32_t now = TickCount();
    const int64_t elapsed = TicksSince(tile->remainingStartTick, now);
    const int64_t done = consumed - tile->remainingStartBytes;
    // Remaining time is extrapolated from the rate since the baseline, and only after more than 50
    // bytes, as a shorter stretch gives a poor rate. If 500 bytes took 2000 ms and 5000 are left,
    // the result is 2000 * 5000 / 500 * 0.001 = 20 seconds.
    if (tile->remainingStarted && done > 50) {
        const double seconds = static_cast<double>(elapsed) * static_cast<double>(tile->m_nBytesTotal - consumed) /
                               static_cast<double>(done) * 0.001;
        m_hooks.FormatRemaining(w.layout, w.device, static_cast<int64_t>(seconds));
    }
    // First progress of this send. The baseline for rate and pacing is set once consumption is
    // above zero, so time spent before the device took any data does not count.
    if (tile->m_nBytesSent == 0) {
        if (consumed > 0) {
            tile->remainingStarted = true;
            tile->remainingStartTick = now;
            tile->remainingStartBytes = consumed;
            tile->m_strRemaining.clear();
        }
        // In controller mode the program now being sent takes the place of the task sets, so their
        // elements are dropped and the tile is redrawn without them.
        if (IsControllerMode(r.device.TransferMode())) {
            CDeviceInfo& d = m_ctx.RecordOf(r.device);
            d.m_taskTop.m_arrElements.clear();
            d.m_taskBottom.m_arrElements.clear();
            // A program still being read from the configuration is replaced.
            d.m_taskTop.DropStoredBody();
            d.m_taskBottom.DropStoredBody();
            m_hooks.RepaintTile(w.layout, w.device);
        }
    }
    tile->m_nBytesSent = consumed;
    // Plenty of room ends the pacing. Below 248, and once more than 100 bytes have passed since
    // the baseline, the wait is the time the device needs to consume 298 - freeRoom bytes at its
    // measured rate. With 2000 ms for 500 bytes and 200 free, that is 2000 * 98 / 500 = 392 ms,
    // before clamping to kMaxPacingMs.
    if (freeRoom >= 248) {
        tile->pacing = false;
    } else if (tile->remainingStarted && consumed - tile->remainingStartBytes > 100) {
        tile->pacing = true;
        const int64_t span = consumed - tile->remainingStartBytes;
        const int64_t ms = elapsed * (298 - static_cast<int64_t>(freeRoom)) / span;
        m_hooks.ArmTileTimer(w.layout, w.device, kTileTimerPoll,
                             static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, kMaxPacingMs)));
    }
    // A total of zero would divide by zero, so no percentage is reported for it.
    if (tile->m_nBytesTotal > 0)
        m_hooks.ReadBackProgress(w.layout, w.device, static_cast<int>(consumed * 100 / tile->m_nBytesTotal));
}

// Ends a direct send once the device reports that it has the data, then queues the program report
// whose answer leads to the verifying read-back. A report that does not yet show completion is
// dropped without changing any state.
void TransferReplies::OnDirectSendDone(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    TileSendState* tile = r.device.Tile();
    if (!r.packet.bodyOk || body.size() < 7 || !tile || r.device.IsVirtual()) return;
    const int64_t received = Le32(body, 1);
    const int64_t length = tile->m_nBytesTotal;
    // Up to 4 missing bytes still count as complete: for a length of 1000, 996 received is enough.
    // A zero in byte 6 ends the send whatever the count says.
    const bool complete = received + 4 >= length || body[6] == 0 || (length > 0 && received * 100 / length >= 100);
    if (!complete) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    tile->m_strRemaining.clear();
    tile->percent = 100;
    m_hooks.DrawTileProgress(w.layout, w.device, 100);
    m_hooks.ArmTileTimer(w.layout, w.device, kTileTimerProgress, 300);
    d.m_bDirectMark = 1;
    // A named program is remembered as the last download. Without a name, signal job 2 means that
    // list data was sent, which gets its own log entry.
    if (!tile->m_strSendName.empty()) {
        d.m_strLastDownload = tile->m_strSendName;
        m_hooks.Log(d, Cp936(u8"传送程序到设备完成"));
    } else if (tile->m_nSignalJob == 2) {
        m_hooks.Log(d, Cp936(u8"列表数据发送完成"));
    }
    m_hooks.SetIndicatorLabel(Cp936(u8"传送完成"));
    m_hooks.UpdateTaskTime(w.layout, w.device, 0);

    // The description of what was sent, for the machine's read-back.
    std::string note;
    const std::string report = ProgramReport(d.m_workTop, d.m_fThickness, &note);
    if (!note.empty()) m_hooks.Log(d, note);
    m_engine.SendDeviceCommand(w.layout, w.device, CMD_PROGRAM_REPORT, report, 100, false);
    m_hooks.ShowAuxiliaryPanel();
    d.m_bDirectRunning = 0;
    tile->m_nTransferState = 255;
}

// Builds the 7-byte description: track mode, segment count in two bytes and height in four, high
// bytes first, unlike the read-back reply. 300 segments give 0x01, 0x2C; a thickness of 40 gives
// 40000, or 0x00, 0x00, 0x9C, 0x40. A count above 65535 is capped and explained in note, which may
// be null. The device's thickness stands in when the set has none above zero.
std::string ProgramReport(const CEntityData& top, float deviceThickness, std::string* note) {
    const size_t elements = top.m_arrElements.size();
    const size_t count = std::min<size_t>(elements, 0xFFFF);
    if (elements > count && note) {
        char text[160];
        std::snprintf(text, sizeof text,
                      Cp936(u8"程序段数 %zu 超出程序说明的段数范围（0 到 65535），设备收到的段数为 65535。").c_str(),
                      elements);
        *note = text;
    }
    // The thickness fields hold at most 8000 mm, so the height always fits.
    const double height = (top.m_fThickness > 0.0f ? top.m_fThickness : deviceThickness) * 1000.0;
    // Converting a double that is out of range or not finite to uint32_t is undefined behaviour,
    // so such a height is sent as 0.
    const uint32_t h = std::isfinite(height) && height > 0.0 && height < 4294967296.0 ? static_cast<uint32_t>(height) : 0;
    return std::string{static_cast<char>(top.m_nTrackMode), static_cast<char>(count >> 8),
                       static_cast<char>(count & 0xFF),     static_cast<char>(h >> 24),
                       static_cast<char>(h >> 16),          static_cast<char>(h >> 8),
                       static_cast<char>(h & 0xFF)};
}

// Accepts the completion only while a store frame heads the queue and all its bytes have gone out.
// The path is copied from that frame, is still complete during the log call, and is cut to the
// bare file name afterwards.
void TransferReplies::OnStoreDone(ReplyDispatcher::Reply& r) {
    TileSendState* tile = r.device.Tile();
    std::vector<CMessageItem>& queue = r.device.Queue();
    if (!tile || !Transferring(*tile) || queue.empty() || queue.front().m_nCode != CMD_STORE_PROGRAM ||
        queue.front().m_nSent != static_cast<int32_t>(queue.front().m_strPacket.size()))
        return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    m_hooks.TransferProgress(w.layout, w.device, kStoreCompleted, true);
    d.m_bStoreDone = 1;
    d.m_bDownloadDone = 0;
    d.m_bDirectRunning = 0;
    d.m_strLastStored = queue.front().m_strPath;
    m_hooks.Log(d, Cp936(u8"送存程序完成"));
    d.m_strLastStored = BaseName(d.m_strLastStored);
    m_hooks.UpdateTip(w.layout, w.device);
    m_hooks.RepaintTile(w.layout, w.device);
    tile->m_nTransferState = 255;
}

// Only an answer starting with 'Z' goes on to the read-back. The "B" sent here is the byte
// OnReadBackStart later finds in its own request, and it selects verifying.
void TransferReplies::OnProgramReport(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.packet.body.empty() || r.packet.body[0] != 'Z') return;
    const Where w = FrameOf(r);
    m_engine.SendDeviceCommand(w.layout, w.device, CMD_READ_BACK_START, "B", 105, false);
}

// Sets up a read-back from the device's description: byte 0 is the track mode, bytes 1 and 2 the
// segment count, bytes 3 to 6 the thickness, low bytes first. Loading clears both work sets here,
// before any segment arrives; verifying must leave them untouched because they are what the
// segments are compared with.
void TransferReplies::OnReadBackStart(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    TileSendState* tile = r.device.Tile();
    if (!r.packet.bodyOk || body.size() < 7 || !tile || r.device.IsVirtual()) return;
    const Where w = FrameOf(r);
    const CMessageItem& frame = m_engine.g_wireQueue[static_cast<size_t>(r.t)];
    // The request's own byte tells verifying from loading; only a frame of
    // this code carries it.
    if (frame.m_nCode != CMD_READ_BACK_START || frame.m_strPacket.size() < 7) return;
    const bool verify = frame.m_strPacket[6] == 'B';
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    tile->m_nReadBackFirst = 1;
    tile->m_nReadBackCurrent = 1;
    const uint32_t count = body[1] | static_cast<uint32_t>(body[2]) << 8;
    // A nonzero mode means two profiles, each with count segments, so a count of 10 gives 20
    // requests: 1 to 10 for the bottom and 11 to 20 for the top.
    tile->m_nReadBackTotal = body[0] != 0 ? 2 * count : count;
    tile->m_nReadBackRetries = 0;
    tile->readBackVerify = verify;
    tile->readBackTwoProfiles = body[0] != 0;
    if (verify) {
        m_hooks.SetIndicatorLabel(Cp936(u8"回读校验代码"));
    } else {
        CEntityData& top = d.m_workTop;
        CEntityData& bottom = d.m_workBottom;
        ClearForLoading(top);
        ClearForLoading(bottom);
        top.m_fThickness = static_cast<float>(Le32(body, 3));
        top.m_nTrackMode = body[0];
        top.m_bModeB = body[0] == 1 ? 1 : 0;
        // The header names the last segment of one profile, as the numbering of the listing starts
        // again for the second one.
        const uint32_t last = body[0] != 0 ? tile->m_nReadBackTotal / 2 : tile->m_nReadBackTotal;
        std::string header = "****************************************\r\n";
        header += Cp936(u8"回读程序：起始段 = ");
        header += std::to_string(tile->m_nReadBackFirst);
        header += Cp936(u8"  终止段 = ");
        header += std::to_string(last);
        header += "\r\n****************************************\r\n";
        top.m_strText = header;
        if (body[0] != 0) bottom.m_strText = header;
        m_hooks.SetIndicatorLabel(Cp936(u8"正在回读代码"));
    }
    // An empty program gets no request and no timer, and a total of 0 already marks the read-back
    // as not running.
    if (tile->m_nReadBackTotal == 0) return;
    RequestSegment(w, tile->m_nReadBackFirst);
    // The first request is timed like every later one, so that a lost
    // answer does not stall the read-back.
    m_readBackTimerOwner = w;
    m_hooks.ArmReadBackTimer(kReadBackTimeoutMs);
}

// Receives one segment answer, a status byte followed by the record, and passes the record on
// according to the mode chosen at the start. The check for a running read-back also drops late
// answers, which would otherwise be taken for the current segment.
void TransferReplies::OnReadBackSegment(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    TileSendState* tile = r.device.Tile();
    if (!r.packet.bodyOk || body.size() < 1 + C3BRecord::kSize || !tile || r.device.IsVirtual()) return;
    if (tile->m_nReadBackTotal == 0 || tile->m_nReadBackCurrent == 0) return;  // no read-back under way
    const Where w = FrameOf(r);
    if (body[0] != 1) {
        // The counter is compared before it is increased, so a segment is requested again ten
        // times and the eleventh refusal in a row gives up. A good answer resets it.
        if (tile->m_nReadBackRetries++ >= 10) {
            m_hooks.KillReadBackTimer();
            tile->m_nReadBackTotal = 0;
            return;
        }
        RequestSegment(w, tile->m_nReadBackCurrent);
        return;
    }
    tile->m_nReadBackRetries = 0;
    const C3BRecord record = C3BRecord::FromBytes(body.data() + 1);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    if (tile->readBackVerify)
        VerifySegment(r, w, d, *tile, record);
    else
        LoadSegment(r, w, d, *tile, record);
}

// Compares the answered segment with what was sent, then requests the next one or finishes. A
// first mismatch ends the whole read-back.
void TransferReplies::VerifySegment(ReplyDispatcher::Reply& r, Where w, CDeviceInfo& d, TileSendState& tile,
                                    const C3BRecord& record) {
    // The answered device's sent pair, whichever device is on screen.
    const CEntityData& top = d.m_workTop;
    const CEntityData& bottom = d.m_workBottom;
    const bool two = tile.readBackTwoProfiles;
    const uint32_t half = tile.m_nReadBackTotal / 2;
    const uint32_t current = tile.m_nReadBackCurrent;
    // The bottom profile is read first. With a total of 20, segment 3 is bottom element 2 and
    // segment 13 is top element 2.
    const CEntityData& set = two && current <= half ? bottom : top;
    const size_t index = two && current > half ? current - half - 1 : current - 1;
    if (!VerifyReadBackSegment(record, set, index, top.m_bUnitMM != 0)) {
        // The timer is stopped, the total zeroed and the frame retired before the warning appears,
        // so nothing of this read-back is still active while it is shown.
        m_hooks.KillReadBackTimer();
        tile.m_nReadBackTotal = 0;
        Retire(r);
        m_hooks.ShowWarning(Cp936(u8"出错"), Cp936(u8"代码校验错误，重新传送程序！"));
        return;
    }
    auto topIndex = [&](uint32_t c) -> size_t { return two && c > half ? c - half - 1 : c - 1; };
    if (tile.m_nReadBackCurrent < tile.m_nReadBackTotal) {
        ++tile.m_nReadBackCurrent;
        const size_t i = topIndex(tile.m_nReadBackCurrent);
        // A top element of kind above 3 is stepped over without being requested. The top set is
        // consulted for the bottom half as well, which relies on both sets having the same kinds
        // at the same index. If the last segment is stepped over, current passes the total and
        // control falls through to the finish.
        if (i < top.m_arrElements.size() && top.m_arrElements[i].kind > 3) ++tile.m_nReadBackCurrent;
        if (tile.m_nReadBackCurrent <= tile.m_nReadBackTotal) {
            RequestSegment(w, tile.m_nReadBackCurrent);
            m_readBackTimerOwner = w;
            m_hooks.ArmReadBackTimer(kReadBackTimeoutMs);
            if (tile.m_nReadBackCurrent % 4 == 0)
                m_hooks.ReadBackProgress(
                    w.layout, w.device,
                    static_cast<int>(uint64_t{tile.m_nReadBackCurrent} * 100 / tile.m_nReadBackTotal));
            return;
        }
    }
    m_hooks.KillReadBackTimer();
    tile.m_nReadBackTotal = 0;
    m_hooks.ReadBackVerified(w.layout, w.device, static_cast<int>(tile.m_nReadBackFirst) - 1);
    m_hooks.SetIndicatorLabel(Cp936(u8"回读校验完成,校验正确"));
    m_hooks.ReadBackProgress(w.layout, w.device, 100);
    m_engine.SendDeviceCommand(w.layout, w.device, CMD_PROGRAM_REPORT, std::string(1, '\x0A'), 100, false);
}

// Appends one record to the set it belongs to, as an element, a code line and listing text, then
// requests the next. After the last one it derives the totals, bounds and start points that need
// the complete program.
void TransferReplies::LoadSegment(ReplyDispatcher::Reply&, Where w, CDeviceInfo& d, TileSendState& tile,
                                  const C3BRecord& record) {
    CEntityData& top = d.m_workTop;
    CEntityData& bottom = d.m_workBottom;
    const bool two = tile.readBackTwoProfiles;
    const uint32_t half = tile.m_nReadBackTotal / 2;
    const uint32_t current = tile.m_nReadBackCurrent;
    const bool toBottom = two && current <= half;
    CEntityData& target = toBottom ? bottom : top;
    const uint8_t marker = record.recordFlag();
    const uint8_t kind = record.direction();
    const size_t before = target.m_arrElements.size();
    // A parameter record is recognised by its flag before the direction is looked at. Directions 0
    // to 7 are arcs and 8 to 11 are lines; anything higher adds no element, though its text line
    // is still stored.
    if (marker == C3BRecord::kParameterFlag) {
        target.AddParamElement(std::span<const uint8_t>(record.bytes, C3BRecord::kSize), d.m_nControllerKind);
    } else if (kind <= 7) {
        target.Add3BArc(record.x(), record.y(), record.count(), record.countAxis() != 0, kind >= 4, kind,
                        marker == C3BRecord::kPauseFlag ? kSegPause : kSegContour);
    } else if (kind <= 11) {
        // Directions 10 and 11 are swapped for Add3BLine, while 8 and 9 pass unchanged.
        const int code = kind == 10 ? 11 : kind == 11 ? 10 : kind;
        const int seg = marker == C3BRecord::kJumpFlag    ? kSegJump
                        : marker == C3BRecord::kPauseFlag ? kSegPause
                                                          : kSegContour;
        target.Add3BLine(record.x(), record.y(), record.count(), record.countAxis() != 0, code, seg, false, 0);
    }
    // Comparing sizes shows whether this record really added an element; without that, back()
    // could be an older element or be called on an empty set.
    const bool added = target.m_arrElements.size() > before;
    // With one profile the bottom gets a copy of each top element, which keeps the indices of both
    // sets parallel. The copy must come before SetZ, so that only the top one is raised to the
    // thickness.
    if (added && !two) bottom.m_arrElements.push_back(top.m_arrElements.back());
    if (added && !toBottom) SetZ(top.m_arrElements.back(), top.m_fThickness);

    // A jump is enclosed by D lines, the leading one being left out at the very first segment. A
    // pause has only the trailing one.
    if (marker == C3BRecord::kJumpFlag && current != tile.m_nReadBackFirst) target.m_strText += "N     : D\r\n";
    std::string line;
    // Numbering restarts for the top profile: with 10 segments in each, segment 13 is listed as 3.
    Format3BRecord(d.m_nControllerKind, record, line, two && !toBottom ? current - half : current);
    target.m_strText += line;
    target.m_strText += "\r\n";
    target.m_arrLines.push_back(std::move(line));
    // Jumps count towards the total length but not towards m_dLength2.
    if (added && target.m_arrElements.back().kind < 3) {
        target.m_dTotalLength += target.m_arrElements.back().length;
        if (marker != C3BRecord::kJumpFlag) target.m_dLength2 += target.m_arrElements.back().length;
    }
    if (marker == 0x55) target.m_strText += "DD\r\n";
    else if (marker == C3BRecord::kPauseFlag || marker == C3BRecord::kJumpFlag) target.m_strText += "N     : D\r\n";

    if (tile.m_nReadBackCurrent < tile.m_nReadBackTotal) {
        ++tile.m_nReadBackCurrent;
        RequestSegment(w, tile.m_nReadBackCurrent);
        m_readBackTimerOwner = w;
        m_hooks.ArmReadBackTimer(kReadBackTimeoutMs);
        if (tile.m_nReadBackCurrent % 4 == 0)
            m_hooks.ReadBackProgress(
                w.layout, w.device, static_cast<int>(uint64_t{tile.m_nReadBackCurrent} * 100 / tile.m_nReadBackTotal));
        return;
    }

    m_hooks.KillReadBackTimer();
    tile.m_nReadBackTotal = 0;
    top.m_nElementCount = static_cast<int32_t>(top.m_arrElements.size());
    top.m_dMaxZ = top.m_fThickness;
    // The longer profile decides the lengths and the extent, and the top wins a tie. With 120 for
    // the top and 150 for the bottom, the task value is 0, the top takes over the length 150, and
    // its bounds grow from the bottom's elements.
    const bool topLonger = !two || top.m_dTotalLength >= bottom.m_dTotalLength;
    d.m_nWorkTaskValue = topLonger ? 1 : 0;
    if (!topLonger) {
        top.m_dTotalLength = bottom.m_dTotalLength;
        top.m_dLength2 = bottom.m_dLength2;
    }
    const CEntityData& extentSource = topLonger ? top : bottom;
    for (size_t i = 0; i < top.m_arrElements.size() && i < extentSource.m_arrElements.size(); ++i)
        if (extentSource.m_arrElements[i].kind < 3) top.ExtendBounds(extentSource.m_arrElements[i]);
    // The start points come from the first top element of kind below 3 and the bottom element at
    // the same index, so leading elements of other kinds are passed over.
    for (size_t i = 0; i < top.m_arrElements.size(); ++i) {
        if (top.m_arrElements[i].kind >= 3) continue;
        d.m_ptStart = top.m_arrElements[i].start;
        if (i < bottom.m_arrElements.size()) d.m_ptStartBottom = bottom.m_arrElements[i].start;
        break;
    }
    bottom.CopyDisplaySettings(top);
    m_hooks.ReadBackVerified(w.layout, w.device, static_cast<int>(tile.m_nReadBackFirst) - 1);
    m_hooks.SetIndicatorLabel(Cp936(u8"回读代码完成"));
    m_hooks.ReadBackProgress(w.layout, w.device, 100);
}

// Stops an upload early: the poll leaves the device's queue and a cancel frame goes straight to
// the wire queue, provided BuildPacket gives at least 5. When the size cap was the cause, the
// partial data is dropped too.
void TransferReplies::EndUpload(Where w, CDeviceInfo& d, TileSendState& tile, int result) {
    m_hooks.KillTileTimer(w.layout, w.device, kTileTimerPoll);
    std::vector<CMessageItem>& queue = d.m_queue;
    if (!queue.empty()) queue.erase(queue.begin());
    CMessageItem cancel;
    cancel.m_nCode = CMD_TRANSFER_CANCEL;
    cancel.m_nLayout = w.layout;
    cancel.m_nDevice = w.device;
    cancel.m_nSeq = m_engine.TakeSeq();
    if (BuildPacket(cancel, m_ctx) >= 5) m_engine.g_wireQueue.push_back(std::move(cancel));
    tile.remainingStarted = false;
    if (result == kUploadTooLarge) {
        tile.m_strReceived.clear();
        tile.m_strReceived.shrink_to_fit();
    }
    m_hooks.PanelTransfer(w.layout, w.device, 2, result);
    m_hooks.ArmTileTimer(w.layout, w.device, kTileTimerPoll, 500);
    tile.m_nTransferState = 255;
    m_hooks.UpdateTip(w.layout, w.device);
}

// Takes one 30-byte upload block. In its first byte the low five bits give the data length, 0x80
// says that more follows and 0x40 marks the last data. So 0x9D is 29 bytes with more to come, and
// 0x4A is the final 10 bytes. 0x80 is tested first and wins if both are set.
void TransferReplies::OnProgramPiece(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& block = r.packet.body;
    TileSendState* tile = r.device.Tile();
    if (!r.packet.bodyOk || block.size() != 30 || !tile || r.device.IsVirtual()) return;
    const uint8_t flags = block[0];
    const size_t n = flags & 0x1F;
    // Five bits can say 30 or 31, which would read past the end of the block.
    if (n > 29) return;  // the block holds 29 data bytes
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    // Adds the whole piece or nothing: a piece that would pass uploadCap leaves the buffer and the
    // counter as they were, and the caller ends the upload.
    auto append = [&]() {
        if (static_cast<size_t>(tile->m_nBytesReceived) + n > uploadCap) return false;
        tile->m_strReceived.append(reinterpret_cast<const char*>(block.data() + 1), n);
        tile->m_nBytesReceived += static_cast<int64_t>(n);
        return true;
    };
    if (flags & 0x80) {
        if (n > 0) {
            if (!append()) {
                m_hooks.Log(d, Cp936(u8"接收程序超出容量上限,停止接收"));
                EndUpload(w, d, *tile, kUploadTooLarge);
                return;
            }
        } else {
            // More is announced but nothing is ready yet, so the next poll waits for a time that
            // depends on the baud rate.
            tile->pacing = true;
            m_hooks.ArmTileTimer(w.layout, w.device, kTileTimerPoll, PiecePeriod(d.m_nBaudIndex));
        }
        // The poll leaves with its frame.
        std::vector<CMessageItem>& queue = r.device.Queue();
        // Setting the sent count back to 0 makes the same poll frame due again from its first
        // byte.
        if (!queue.empty()) queue.front().m_nSent = 0;
        return;
    }
    if ((flags & 0x40) && !append()) {
        m_hooks.Log(d, Cp936(u8"接收程序超出容量上限,停止接收"));
        EndUpload(w, d, *tile, kUploadTooLarge);
        return;
    }
    m_hooks.KillTileTimer(w.layout, w.device, kTileTimerPoll);
    std::vector<CMessageItem>& queue = r.device.Queue();
    if (!queue.empty()) queue.erase(queue.begin());
    CMessageItem cancel;
    cancel.m_nCode = CMD_TRANSFER_CANCEL;
    cancel.m_nLayout = w.layout;
    cancel.m_nDevice = w.device;
    cancel.m_nSeq = m_engine.TakeSeq();
    if (BuildPacket(cancel, m_ctx) >= 5) m_engine.g_wireQueue.push_back(std::move(cancel));
    tile->remainingStarted = false;
    // The data is processed only when the closing block has 0x40. With neither flag set, the
    // upload is closed without processing.
    if (flags & 0x40) {
        tile->percent = 100;
        m_hooks.DrawTileProgress(w.layout, w.device, 100);
        // From 65535 bytes on, a worker takes over the data. This path returns early, so the
        // panel, the timer and the transfer state are not touched here.
        if (tile->m_nBytesReceived >= 65535) {
            m_hooks.StartReceivedDataWorker(w.layout, w.device);
            return;
        }
        m_hooks.ProcessReceivedData(w.layout, w.device);
    }
    m_hooks.PanelTransfer(w.layout, w.device, 2, kUploadDone);
    m_hooks.ArmTileTimer(w.layout, w.device, kTileTimerPoll, 500);
    tile->m_nTransferState = 255;
    m_hooks.UpdateTip(w.layout, w.device);
}

}  // namespace sparvik
