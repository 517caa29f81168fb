/*
 * Turns controller replies about settings and parameters into values in the device records and
 * calls on the main window. Install binds a handler to each opcode; the dispatcher then passes it
 * a reply whose index t points at the answered frame in the engine's wire queue. Replies to reads
 * are decoded from their body by the free functions ahead of the class, while handlers of
 * acknowledgements take the accepted values from the request that was sent. Dialogs are reached
 * through the dispatcher pointer that Install keeps, so Install has to run first.
 */
#include "comm/settings_replies.h"

#include <algorithm>

#include "comm/controller_link.h"
#include "comm/request_encoding.h"
#include "config/system_info.h"

namespace sparvik {
namespace {

constexpr int kCheckAutoTracking = 1331;
constexpr int kCheckIdleCut = 1336;
constexpr int kLabelTracking = 1141;

// Low byte first: 10 27 00 (hex) gives 10000. There is no bounds check, so the caller must have
// made sure that at + 2 lies inside the block.
uint32_t U24(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16;
}
// High byte first, the opposite of U24: 01 F4 (hex) gives 500.
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
int32_t Speed(uint8_t level) { return static_cast<int32_t>(LevelToSpeed(level)); }

}  // namespace

std::optional<int32_t> AccelStartSpeedOf(uint16_t divisor) {
    if (divisor == 0) return std::nullopt;
    // The quotient drops its fraction: a divisor of 300 gives 3333. The largest result, for
    // divisor 1, is 1000000 and fits the signed type.
    return static_cast<int32_t>(1000000u / divisor);
}

uint8_t WirelessChannelOf(uint8_t byte6) {
    // C division: the quotient truncates towards zero.
    const int v = static_cast<int8_t>(byte6);
    // The sum runs from 4 to 259, so the quotient is 1 to 64 and the difference -15 to 48; the
    // mask wraps the negative ones to 49 to 63. Byte 0 gives 33 - 16 = 17, and byte 0x80 (-128)
    // gives 1 - 16 = -15, which becomes 49.
    return static_cast<uint8_t>(((v + 132) / 4 - 16) & 63);
}

bool StoreMachineParams(CDeviceInfo& d, const std::vector<uint8_t>& b) {
    if (b.size() < 28) return false;
    // The raw block is kept beside the decoded fields, so the bytes that are not decoded below are
    // still held.
    std::copy(b.begin(), b.begin() + 28, d.m_machineParamBlock.begin());
    d.m_nIdleSpeedXY = Speed(b[0]);
    d.m_nMaxCutSpeed = Speed(b[1]);
    d.m_nMaxCentreSpeed = Speed(b[2]);
    // A zero divisor has no speed: the one held stays.
    if (const auto accel = AccelStartSpeedOf(Be16(b, 3))) d.m_nAccelStartSpeed = *accel;
    d.m_nRetreatDelay = b[5];
    d.m_nWirelessChannel = WirelessChannelOf(b[6]);
    d.m_nOptionBits = static_cast<uint8_t>(b[7] & 0x7F);
    d.m_nOptionBits2 = b[17];
    d.m_nIdleSpeedUV = Speed(b[21]);
    // The division is done in integers before the conversion: 2999 is stored as 2.0.
    d.m_fFixedMove = static_cast<float>(U24(b, 22) / 1000);
    return true;
}

bool StoreGuideGeometry(CDeviceInfo& d, const std::vector<uint8_t>& b) {
    if (b.size() < 9) return false;
    d.m_fGuideDistance = static_cast<float>(U24(b, 0) * 0.001);
    d.m_fGuideHeight = static_cast<float>(U24(b, 3) * 0.001);
    // The factor is twice that of the other two fields: a raw 5000 becomes 10.0 here but 5.0 for
    // distance or height.
    d.m_fGuideDiameter = static_cast<float>(U24(b, 6) * 0.002);
    return true;
}

// A body of 13 bytes holds text alone; the version pair is read from 16 bytes up. With other
// lengths the text is still stored and the record keeps its version and kind.
void StoreDeviceIdentification(CDeviceInfo& d, const std::vector<uint8_t>& b) {
    size_t textEnd = b.size();
    if (b.size() == 13) {
        textEnd = 13;
    } else if (b.size() >= 16) {
        // The comparison is signed: 20 is taken as sent, 21 to 127 become version 0 and kind 1,
        // and 0x80 upwards count as negative and are taken as sent too.
        if (static_cast<int8_t>(b[15]) > 20) {
            d.m_nControllerVersion = 0;
            d.m_nControllerKind = 1;
        } else {
            d.m_nControllerVersion = b[14];
            d.m_nControllerKind = b[15];
        }
    }
    // The text ends at its zero or at the last byte that arrived.
    const auto zero = std::find(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(textEnd), 0);
    d.m_strHardwareId.assign(b.begin(), zero);
}

SettingsReplies::SettingsReplies(SendEngine& engine, SystemCommContext& context, CSystemInfo& system,
                                 IMachineReplyHooks& hooks, ISettingsReplyHooks& settings, ControllerLink* link)
    : m_engine(engine), m_ctx(context), m_system(system), m_hooks(hooks), m_settings(settings), m_link(link) {}

void SettingsReplies::Install(ReplyDispatcher& dispatcher) {
    m_dispatcher = &dispatcher;
    auto bind = [this, &dispatcher](uint8_t op, void (SettingsReplies::*f)(ReplyDispatcher::Reply&)) {
        // The handler captures this object's address, so the object must stay in place for as long
        // as the dispatcher can call it.
        dispatcher.SetHandler(op, [this, f](ReplyDispatcher::Reply& r) { (this->*f)(r); });
    };
    bind(CMD_IDENTIFY, &SettingsReplies::OnControllerIdent);
    bind(kOpDeviceIdent, &SettingsReplies::OnDeviceIdent);
    bind(CMD_RECEIVER_SETTINGS, &SettingsReplies::OnSettingsWritten);
    bind(kOpAssignAddress, &SettingsReplies::OnAddressAssigned);
    bind(kOpRelease, &SettingsReplies::OnRelease);
    bind(kOpReadAxisParams, &SettingsReplies::OnParameterBlock);
    bind(kOpReadLoopComp, &SettingsReplies::OnParameterBlock);
    bind(kOpSamplingParams, &SettingsReplies::OnParameterBlock);
    bind(kOpMachineOptions, &SettingsReplies::OnMachineOptions);
    bind(kOpHfParams, &SettingsReplies::OnHfParams);
    bind(kOpMachineParams, &SettingsReplies::OnMachineParams);
    bind(kOpGuideGeometry, &SettingsReplies::OnGuideGeometry);
}

// Returns copies, so the position stays usable whatever happens to the wire queue later in the
// handler. The index r.t is not checked here.
SettingsReplies::Where SettingsReplies::FrameOf(const ReplyDispatcher::Reply& r) const {
    const CMessageItem& frame = m_engine.g_wireQueue[static_cast<size_t>(r.t)];
    return {frame.m_nLayout, frame.m_nDevice};
}

// Callers pass the highest frame index they read unconditionally plus one, and on null they leave
// the record as it is.
const std::string* SettingsReplies::RequestOf(ReplyDispatcher::Reply& r, size_t need) {
    if (const std::string* request = AnsweredRequest(m_engine, r, need)) return request;
    if (!r.device.IsVirtual()) {
        const CMessageItem& frame = m_engine.g_wireQueue[static_cast<size_t>(r.t)];
        m_hooks.Log(m_ctx.RecordOf(r.device), "reply " + std::to_string(r.packet.opcode()) +
                                                   " answers a frame of code " + std::to_string(frame.m_nCode) +
                                                   "; dropped");
    }
    return nullptr;
}

bool SettingsReplies::Deliver(Where w, const DevicePacket& packet) {
    return DeliverToDialog(m_dispatcher, w.layout, w.device, packet);
}

void SettingsReplies::OnControllerIdent(ReplyDispatcher::Reply& r) {
    const std::vector<uint8_t>& body = r.packet.body;
    // Bytes 30 and 31 are read below, hence 32. A shorter or damaged body changes no version field
    // and only arms the save timer.
    if (r.packet.bodyOk && body.size() >= 32) {
        if (body[31] < 5 || body[31] > 7) {
            // Not the wireless network controller: the next accepted one, or none.
            r.retire = false;
            const int t = m_engine.FindWireItemBySeq(r.packet.key());
            // A null link is handled like a link with no further controller to try.
            if (m_link && m_link->MoveToNextController()) {
                m_engine.ServiceSendQueue(t, false, true);
                m_engine.QueueLinkHello();
            } else {
                m_engine.ServiceSendQueue(t, true, true);
            }
            // Leaving here keeps the refused controller's version out of the configuration and
            // does not announce the link or arm the timer.
            return;
        }
        m_system.m_nLinkVersion = body[30];
        m_system.m_nLinkModel = body[31];
        if (CDeviceInfo* loaded = m_settings.LoadedDevice()) {
            loaded->m_nControllerVersion = body[30];
            loaded->m_nControllerKind = body[31];
        }
        m_settings.LinkIdentified();
    }
    m_settings.ArmSaveTimer(kSaveConfigPeriodMs);
}

void SettingsReplies::OnDeviceIdent(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    // Stored before delivery, so a dialog that looks at the record while handling the packet finds
    // the new text.
    StoreDeviceIdentification(d, r.packet.body);
    Deliver(FrameOf(r), r.packet);
}

void SettingsReplies::OnSettingsWritten(ReplyDispatcher::Reply& r) {
    if (r.device.IsVirtual()) return;
    const std::string* request = RequestOf(r, 16);
    if (!request) return;
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    d.m_bSettingsSent = 1;
    // Bit 1 of frame byte 15 is the idle-cut state that was sent. In small-hole mode the check box
    // is left alone.
    if (!d.m_bSmallHoleMode) m_hooks.SetMachineCheck(kCheckIdleCut, (static_cast<uint8_t>((*request)[15]) & 0x02) != 0);
}

void SettingsReplies::OnAddressAssigned(ReplyDispatcher::Reply& r) {
    if (r.device.IsVirtual()) return;
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    // A copy, so that unscrambling changes only what the dialog receives and not the dispatcher's
    // packet.
    DevicePacket packet = r.packet;
    // Without a scramble value the packet passes as it arrived. A value of 0x1234 would XOR byte 3
    // with 0x34 and byte 4 with 0x12.
    if (addressScramble && (d.m_nControllerVersion >= 6 || d.m_nControllerKind > 1)) {
        packet.bytes[3] ^= static_cast<uint8_t>(*addressScramble & 0xFF);
        packet.bytes[4] ^= static_cast<uint8_t>(*addressScramble >> 8);
    }
    // Only the open device settings dialog completes an assignment.
    if (Deliver(FrameOf(r), packet)) d.m_bOffline = 0;
}

void SettingsReplies::OnRelease(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual() || r.packet.bytes[3] != 1) return;
    const Where w = FrameOf(r);
    if (w.layout < 0) return;
    const std::string* request = RequestOf(r, 20);
    if (!request) return;
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    // A zero in the request's byte 19 only clears the lost mark; any other value goes on to reset
    // the device's identity, transfer state and queue.
    if ((*request)[19] == 0) {
        d.m_bAddressLost = 0;
        return;
    }
    d.m_bAddressLost = 1;
    m_hooks.KillTileTimer(w.layout, w.device, 1);
    d.m_bDirectRunning = 0;
    if (TileSendState* tile = r.device.Tile()) tile->m_nTransferState = 255;
    d.m_strHardwareId.clear();
    d.m_nAddress = kNoAddress;
    // The answered item stays until its frame retires.
    std::vector<CMessageItem>& queue = d.m_queue;
    const int row = m_engine.FindDeviceRowByKey(w.layout, w.device, kOpRelease);
    if (row >= 0) {
        // Taken out before clear() destroys it: if row 3 of five is the answered item, it ends up
        // alone at row 0.
        CMessageItem keep = queue[static_cast<size_t>(row)];
        queue.clear();
        queue.push_back(std::move(keep));
    } else {
        queue.clear();
    }
    // Comes last so that the tile is drawn from the reset record.
    m_hooks.RepaintTile(w.layout, w.device);
}

// Nothing is stored: if no dialog takes the block, it is dropped.
void SettingsReplies::OnParameterBlock(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    Deliver(FrameOf(r), r.packet);
}

void SettingsReplies::OnMachineOptions(ReplyDispatcher::Reply& r) {
    if (r.device.IsVirtual()) return;
    const std::string* request = RequestOf(r, 7);
    if (!request) return;
    const Where w = FrameOf(r);
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    const std::string& q = *request;
    // Counts from the first payload byte, after the six-byte frame header. Only p(0) is covered by
    // the length asked for above; higher indexes need the payload checks below.
    const auto p = [&](size_t i) { return static_cast<uint8_t>(q[6 + i]); };
    const size_t payload = q.size() - 6;
    const bool tracking = (p(0) & 0x01) != 0;
    // Only mode 2 carries a tracking value. A payload of 1, 2, 40 stores 40, and further down the
    // same 2 also sets the auto-tracking check.
    if (tracking && payload >= 3 && p(1) == 2) {
        d.m_nTrackingValue = p(2);
        if (m_hooks.IsCurrentDevice(w.layout, w.device)) {
            m_hooks.SetLabel(kLabelTracking, std::to_string(p(2)));
            m_hooks.SetTrackingDisplay(p(2));
        }
    }
    // Small-hole mode still takes the tracking value above, but not the two check boxes.
    if (d.m_bSmallHoleMode) return;
    if (tracking && payload >= 2) m_hooks.SetMachineCheck(kCheckAutoTracking, p(1) != 0);
    if (payload >= 7) m_hooks.SetMachineCheck(kCheckIdleCut, (p(6) & 0x02) != 0);
}

void SettingsReplies::OnHfParams(ReplyDispatcher::Reply& r) {
    if (r.device.IsVirtual()) return;
    CDeviceInfo& d = m_ctx.RecordOf(r.device);
    const bool modeC = d.m_nTransferMode == kTransferControllerC;
    // The two request layouts differ in length: the last byte read is p(8), frame index 14, in
    // mode C and p(3), index 9, otherwise. The device's present transfer mode decides which layout
    // is assumed.
    const std::string* request = RequestOf(r, modeC ? 15 : 10);
    if (!request) return;
    const std::string& q = *request;
    const auto p = [&](size_t i) { return static_cast<uint8_t>(q[6 + i]); };
    HfAcknowledged ack;
    if (modeC) {
        ack.tracking = p(1);
        ack.speedLimit = p(2);
        // The waveform is derived from the nibbles. With p(6) = 3 and p(7) = 5, p(8) = 0x42 gives
        // waveform 3 with A 3, B 4, C 2, D 5; 0x40 gives waveform 2 and leaves the old C; 0x02
        // gives waveform 1 with width 5 and interval 2. A zero low nibble in p(7) gives waveform 0
        // and keeps the other wave values.
        if ((p(7) & 0x0F) == 0) {
            d.m_nHfWaveform = 0;
        } else if (p(8) >> 4) {
            d.m_nWaveParamA = p(6) & 0x0F;
            d.m_nWaveParamB = p(8) >> 4;
            d.m_nWaveParamD = p(7) & 0x0F;
            if ((p(8) & 0x0F) == 0) {
                d.m_nHfWaveform = 2;
            } else {
                d.m_nHfWaveform = 3;
                d.m_nWaveParamC = p(8) & 0x0F;
            }
        } else {
            d.m_nHfWaveform = 1;
            d.m_nGroupWaveWidth = p(7) & 0x0F;
            d.m_nGroupWaveInterval = p(8) & 0x0F;
        }
    } else {
        // Set in this layout only; in mode C the group stays empty, which StoreHfValues can tell
        // from a group of 0.
        ack.group = p(0);
        ack.tracking = p(2);
        ack.speedLimit = p(3);
    }
    m_settings.StoreHfValues(d, ack);
}

void SettingsReplies::OnMachineParams(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    // The dialog opens only once the whole block is in the record; a short block opens nothing.
    if (StoreMachineParams(m_ctx.RecordOf(r.device), r.packet.body)) {
        const Where w = FrameOf(r);
        m_settings.OpenDeviceSettings(w.layout, w.device);
    }
}

void SettingsReplies::OnGuideGeometry(ReplyDispatcher::Reply& r) {
    if (!r.packet.bodyOk || r.device.IsVirtual()) return;
    // The result is not needed: a short body leaves the old geometry, and no dialog waits for this
    // reply here.
    StoreGuideGeometry(m_ctx.RecordOf(r.device), r.packet.body);
}

}  // namespace sparvik
