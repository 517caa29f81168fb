#include "comm/request_encoding.h"

#include <algorithm>
#include <cmath>

#include "config/device_param_edit.h"
#include "core/machine_fields.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// A byte field: the value is one already (the record's own byte or a value
// read against its field); nothing is masked off.
void PutByte(std::string& p, size_t pos, unsigned value) {
    MachineExpectField(value, kFieldByte);
    p[pos] = static_cast<char>(value);
}

// Multi-byte fields, high byte first: the bytes of a value of the width.
void PutU16(std::string& p, size_t pos, uint16_t value) {
    PutByte(p, pos, value >> 8u);
    PutByte(p, pos + 1, value & 0xFFu);
}

void PutU32(std::string& p, size_t pos, uint32_t value) {
    PutByte(p, pos, value >> 24u);
    PutByte(p, pos + 1, (value >> 16u) & 0xFFu);
    PutByte(p, pos + 2, (value >> 8u) & 0xFFu);
    PutByte(p, pos + 3, value & 0xFFu);
}

// Byte 14 of the controller block: (channel - 17) x 4 as a signed byte,
// written out as its two's complement; a channel of the band's field
// (0..64) always fits.
uint8_t ChannelByte(uint8_t channel) {
    MachineExpectField(channel, kFieldWirelessBand);
    const int v = (static_cast<int>(channel) - 17) * 4;
    return v < 0 ? static_cast<uint8_t>(256 + v) : static_cast<uint8_t>(v);
}

std::string Skeleton(size_t n, uint8_t code, uint8_t seq, uint8_t address, uint8_t byte5) {
    std::string p(n, kPacketFiller);
    PutByte(p, 0, code);
    PutByte(p, 1, seq);
    PutByte(p, 2, address);
    PutByte(p, 5, byte5);
    return p;
}

// The fixed-distance move in mm x 1000, truncated, as a 32-bit field. The
// page, reply 167 and the configuration reader keep it within its field,
// so the count always fits.
uint32_t MilliToMicro(float mm) {
    MachineExpectField(mm, kFieldFixedMove);
    return static_cast<uint32_t>(std::trunc(static_cast<double>(mm) * 1000.0));
}

void EncodeSerialDnc(std::string& p, const ReceiverSettings& s) {
    PutByte(p, 7, s.baudIndex);
    PutByte(p, 8, s.parityIndex);
    PutByte(p, 9, s.dataBits);
    PutByte(p, 10, s.dialect);
    PutByte(p, 11, s.stopBits);
    PutByte(p, 12, s.echoChar);
    PutByte(p, 13, s.lineEndIndex);
    PutByte(p, 14, s.xonChar);
    PutByte(p, 15, s.xoffChar);
    unsigned flags = s.flowIndex & 0x07;
    if (s.echoChar != 0) flags |= 0x08;
    if (s.waitXonBeforeSend) flags |= 0x10;
    if (s.waitXonAfterLeader && !s.leaderText.empty()) flags |= 0x20;
    if (s.sendXonOnReceive) flags |= 0x40;
    PutByte(p, 16, flags);
    PutByte(p, 17, s.parityErrorChar);
    PutU16(p, 19, s.responseTimeout);
    PutU16(p, 21, s.handshakeTimeout);
    PutByte(p, 23, s.resumeCount);
    PutByte(p, 24, s.lineDelay10ms);
    PutByte(p, 25, s.receiveTimeout);
    // The count is what follows the first "$END"; the characters sent are the
    // first ones of the suffix text.
    const std::string suffix = ParseEscapedString(s.suffixText);
    const size_t end = suffix.find("$END");
    const size_t count = end == std::string::npos ? 0 : std::min<size_t>(10, suffix.size() - end - 4);
    PutByte(p, 26, static_cast<unsigned>(count));
    for (size_t i = 0; i < count && i < suffix.size(); ++i) p[27 + i] = suffix[i];
    const std::string start = ParseEscapedString(s.startText);
    const size_t startCount = std::min<size_t>(10, start.size());
    PutByte(p, 37, static_cast<unsigned>(startCount));
    for (size_t i = 0; i < startCount; ++i) p[38 + i] = start[i];
}

void EncodeProgrammingController(std::string& p, const ReceiverSettings& s) {
    const unsigned accelIndex = s.accelLevel > 0 ? s.accelLevel - 1u : 0u;
    PutByte(p, 7, SpeedToLevel(s.xyIdleSpeed));
    PutByte(p, 8, SpeedToLevel(s.maxCutSpeed));
    PutByte(p, 9, SpeedToLevel(s.maxCentreSpeed));
    PutByte(p, 10, 0xA5);
    // At most 1000000 / 250 = 4000.
    PutU16(p, 11, static_cast<uint16_t>(1000000u / std::max<uint32_t>(250u, s.accelStartSpeed)));
    PutByte(p, 13, s.retreatDelay);
    PutByte(p, 14, ChannelByte(s.wirelessChannel));
    PutByte(p, 15, 0x80u | s.optionBits | (s.idleAccelOverride ? 0x02u : 0u));
    PutByte(p, 16, SpeedToLevel(s.accelStartSpeed));
    PutByte(p, 17, s.transferMode == 5 ? s.wireTouchPulseWidth : accelIndex);
    PutByte(p, 18, 0);
    if (s.transferMode == 5) {
        PutByte(p, 19, s.wireTouchPower);
        PutU16(p, 20, s.wireTouchInterval);
        PutByte(p, 22, s.wireSpeedGear);
        PutByte(p, 23, s.maxPulseWidth);
        PutByte(p, 24, s.maxIntervalRatio10);
        PutByte(p, 25, s.minPulseWidth);
        PutByte(p, 26, s.minIntervalRatio10);
        PutByte(p, 27, accelIndex);
        PutU16(p, 28, s.retreatAlarmDistance);
        PutByte(p, 30, s.startCutDelay);
        PutByte(p, 31, s.machineOptionBits);
        PutByte(p, 32, s.stepLossAlarm);
        PutByte(p, 33, s.closedLoopMode);
        PutByte(p, 34, s.resolution);
        PutByte(p, 35, SpeedToLevel(s.uvIdleSpeed + 1));
        PutU32(p, 36, MilliToMicro(s.fixedMove));
        PutByte(p, 40, s.decelRadiusCode);
        PutByte(p, 41, s.firmwareVersion >= 73 ? s.decelStrength : 0);
        PutByte(p, 42, s.trimMaskFirstCut);
        return;
    }
    PutByte(p, 19, 0xAA);
    PutByte(p, 20, s.firmwareVersion >= 39 ? 'T' : 'U');
    PutU16(p, 21, s.retreatAlarmDistance);
    PutByte(p, 23, s.machineOptionBits);
    PutByte(p, 24, s.startCutDelay);
    PutByte(p, 25, s.stepLossAlarm);
    PutByte(p, 26, s.closedLoopMode);
    PutByte(p, 27, s.resolution);
    PutByte(p, 28, SpeedToLevel(s.uvIdleSpeed + 1));
    PutU32(p, 29, MilliToMicro(s.fixedMove));
    if (s.transferMode == 4) {
        PutByte(p, 33, s.decelRadiusCode);
        PutByte(p, 34, s.decelStrength);
        PutByte(p, 35, s.trimMaskFirstCut);
        PutByte(p, 36, s.wireTouchGroup);
    }
}

int Finish(CMessageItem& item) {
    if (item.m_strPacket.size() < 5) {
        item.m_strPacket.clear();
        return 0;
    }
    SetPacketLength(item.m_strPacket);
    return static_cast<int>(item.m_strPacket.size());
}

int BuildProgram(CMessageItem& item, ICommContext& context, ICommDevice& device) {
    // The attached text is released once the program is converted: its
    // length still decides whether a worker converts it.
    const bool attached = item.m_bNextFrame != 0;
    item.m_bNextFrame = 0;
    auto release = [&] {
        if (!attached) return;
        item.m_strPayload.clear();
        item.m_strPayload.shrink_to_fit();
    };
    item.m_nSent = 0;
    const uint8_t address = device.Address();
    if (address == kNoAddress && device.TransferMode() != 7) {
        release();
        return 0;
    }
    item.m_strPacket = item.m_nCode == CMD_DIRECT_SEND ? Skeleton(12, item.m_nCode, item.m_nSeq, address, 'C')
                                                        : Skeleton(6, item.m_nCode, item.m_nSeq, address, 'C');
    const int converted = context.ConvertProgram(item, device);
    release();
    if (converted == 1) {  // the program does not fit the receiver
        item.m_strPacket.clear();
        return 1;
    }
    if (converted == 2) {  // a worker converts it; the header waits for the codes
        item.m_nSent = 0;
        return Finish(item);
    }
    if (converted == 0) {
        context.ShowInfo(Cp936(u8"提示"), Cp936(u8"代码错误。"));
        item.m_strPacket.clear();
        item.m_nSent = 0;
        return 0;
    }
    item.m_nSent = 0;
    return Finish(item);
}

}  // namespace

uint8_t SpeedToLevel(uint32_t speed) {
    const double x = std::log(static_cast<double>(speed) * 0.065535) / std::log(1.1) + 1.0;
    // Speeds under 13 um/s (and 0) give a level below zero, which as an
    // unsigned value once became 80, the fastest: a mistyped small limit
    // must not turn into full speed, so they take the slowest level.
    if (!(x > -1.0)) return 1;
    const int level = static_cast<int>(std::min(x, 1000.0));
    return static_cast<uint8_t>(std::min(level, 80));
}

uint32_t LevelToSpeed(uint32_t level) {
    const int l = static_cast<int>(level & 0xFF);
    const double x = 15.259021896696423 * std::pow(1.1, l - 1);
    return 10u * static_cast<uint32_t>((x + 10.0) * 0.1);
}

void SetPacketLength(std::string& packet) {
    if (packet.size() < 5) return;
    const size_t n = packet.size() - 5;
    // A direct send longer than 16 bits carries its real length as the
    // 32-bit count of bytes 6..9; this field then holds the low 16 bits,
    // as the controller reads it.
    PutU16(packet, 3, static_cast<uint16_t>(n & 0xFFFFu));
}

uint8_t PollStatusTag(uint8_t bits) {
    const bool zLink = bits & 0x08;
    if (bits & 0x06) return zLink ? '4' : 'N';
    return zLink ? 'L' : 'G';
}

std::string EncodeReceiverSettings(uint8_t address, uint8_t seq, const ReceiverSettings& s) {
    size_t n = 23;
    switch (s.transferMode) {
        case 2: n = 48; break;
        case 3: n = 33; break;
        case 4: n = 37; break;
        case 5: n = 43; break;
        default: break;
    }
    const bool controllerSystem = s.transferMode >= 3 && s.transferMode <= 5;
    std::string p = Skeleton(n, CMD_RECEIVER_SETTINGS, seq, address,
                             controllerSystem && s.firmwareVersion >= 24 ? 'N' : 'A');
    PutByte(p, 6, s.transferMode);
    switch (s.transferMode) {
        case 0:
            PutByte(p, 7, s.activeLevel);
            PutByte(p, 8, s.syncPulseWidth250);
            PutByte(p, 9, s.syncPulseInterval250);
            PutByte(p, 10, s.dialect);
            PutByte(p, 11, s.sendAtActiveClock ? 1 : 0);
            break;
        case 1:
            PutByte(p, 7, s.activeLevel);
            PutByte(p, 8, s.legacyAnswerBack);
            PutByte(p, 10, s.dialect);
            PutByte(p, 11, s.sendAtActiveClock ? 1 : 0);
            // The receiver needs at least 30 s to answer (the page refuses less).
            PutU16(p, 16, std::max<uint16_t>(30, s.directSendStartTimeout));
            break;
        case 2: EncodeSerialDnc(p, s); break;
        case 3:
        case 4:
        case 5: EncodeProgrammingController(p, s); break;
        default: break;
    }
    PutByte(p, 18, 0);
    SetPacketLength(p);
    return p;
}

std::string EncodeAddressAssignment(uint8_t seq, uint8_t address, uint8_t network) {
    std::string p = Skeleton(6, CMD_ASSIGN_ADDRESS, seq, kNoAddress, 'A');
    p.push_back(static_cast<char>(address));
    p.push_back(static_cast<char>(network));
    SetPacketLength(p);
    return p;
}

int BuildPacket(CMessageItem& item, ICommContext& context) {
    if (!item.m_strPacket.empty()) return static_cast<int>(item.m_strPacket.size());
    const uint8_t code = item.m_nCode;
    if (code == CMD_IDENTIFY) {
        item.m_strPacket = Skeleton(6, code, item.m_nSeq, kNoAddress, 0x48);
        return Finish(item);
    }
    ICommDevice& device = context.GetDevice(item.m_nLayout, item.m_nDevice);
    if (code == CMD_STORE_PROGRAM || code == CMD_DIRECT_SEND) return BuildProgram(item, context, device);
    const uint8_t address = device.Address();
    if (address == kNoAddress) return 0;
    switch (code) {
        case CMD_RECEIVER_SETTINGS:
            item.m_strPacket = EncodeReceiverSettings(address, item.m_nSeq, device.Settings());
            break;
        case CMD_POLL_STATUS:
            item.m_strPacket = Skeleton(6, code, item.m_nSeq, address, PollStatusTag(device.MachineOptionBits()));
            break;
        case CMD_RUN_REPORT: item.m_strPacket = Skeleton(6, code, item.m_nSeq, address, 'G'); break;
        case CMD_TRANSFER_CANCEL: item.m_strPacket = Skeleton(6, code, item.m_nSeq, address, 'B'); break;
        default:
            item.m_strPacket = Skeleton(6, code, item.m_nSeq, address, item.m_nTag);
            item.m_strPacket += item.m_strPayload;
            break;
    }
    return Finish(item);
}

}  // namespace sparvik
