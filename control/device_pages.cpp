/*
 * Translates between the texts of the device pages, the device record and the byte blocks of the
 * controller. Decoders turn a reply into values or nullopt, and builders return a DeviceCommand
 * for the caller to send, or a refusal; nothing is sent from here. ApplyMachinePage writes a page
 * into the device record field by field, and ApplyPageLibrary switches a device between the shared
 * process library and one of its own.
 */
#include "control/device_pages.h"

#include <algorithm>
#include <cmath>

#include "config/device_info.h"
#include "config/process_library_file.h"
#include "control/machine_dialogs.h"
#include "core/machine_fields.h"

namespace sparvik {

DeviceCommand ReadAxisCommand() { return {CMD_READ_AXIS_PARAMS, "A", kTagReadAxis, true}; }
DeviceCommand ReadLoopCommand() { return {CMD_READ_LOOP_COMP, "4B", kTagReadLoop, true}; }

std::optional<AxisDriveView> DecodeAxisBlock(const uint8_t* body, size_t size) {
    // The first byte is skipped and b[0] to b[12] are read, hence 14.
    if (size < 14) return std::nullopt;
    const uint8_t* b = body + 1;
    AxisDriveView v;
    // A signed count of tenths: 25 reads as 2.5 and 0xFF as -0.1.
    v.cornerDelay = static_cast<int8_t>(b[0]) * 0.1;
    v.xyDrive = b[2];
    v.uvDrive = b[3];
    for (size_t i = 0; i < 4; ++i) {
        // On the wire 1 means not reversed, and another value reads as reversed; AxisBlockCommand
        // writes the flag the same way round.
        v.reversed[i] = b[4 + i] != 1;
        v.backlash[i] = b[8 + i];
    }
    v.backOffSpeed = b[12];
    return v;
}

AxisBlock AxisBlockCommand(const AxisDriveTexts& t) {
    AxisBlock out;
    // Tenths are cut, not rounded, and kept in 1..99: 2.57 is sent as 25, and an empty field as 1.
    // Clamping while still a double keeps a huge entry from overflowing the int.
    const double corner = std::trunc(ParseTyped(t.cornerDelay).value_or(0.0) * 10.0);
    const int c = static_cast<int>(std::clamp(corner, 1.0, 99.0));
    // Each byte field is read whole: a typed 300 is refused, never sent as
    // its low byte (44).
    std::array<int, 4> backlash{};
    for (size_t i = 0; i < 4; ++i) {
        const FieldReading r = ReadField(t.backlash[i], kFieldBacklash[i]);
        if (!r) {
            out.refusal = r.message;
            return out;
        }
        backlash[i] = static_cast<int>(*r.value);
    }
    const FieldReading back = ReadField(t.backOffSpeed, kFieldBackOffSpeed);
    if (!back) {
        out.refusal = back.message;
        return out;
    }
    // The bytes follow the layout that DecodeAxisBlock reads. A drive without a selection is
    // negative and falls back to 1 for XY and 0 for UV; a back-off speed below 16 is raised to 16.
    std::string p = Bytes({c, 1, t.xyDrive >= 0 ? t.xyDrive : 1, t.uvDrive >= 0 ? t.uvDrive : 0});
    for (bool r : t.reversed) p.push_back(r ? 0 : 1);
    p += Bytes({backlash[0], backlash[1], backlash[2], backlash[3], std::max(16, static_cast<int>(*back.value))});
    out.command = DeviceCommand{CMD_WRITE_AXIS_PARAMS, p, kTagMachineAction, true};
    return out;
}

double BackOffDelayShown(uint8_t stored, uint8_t firmware) { return stored * (firmware > 38 ? 0.4 : 0.05); }

// Inverse of BackOffDelayShown, with fractions of a unit cut and long delays held at 255. With
// firmware above 38, 3.0 s gives 7.5, is stored as 7 and shows as 2.8; with older firmware it is
// stored as 60. The negated test also sends NaN to 0.
uint8_t BackOffDelayStored(double seconds, uint8_t firmware) {
    if (!(seconds > 0.0)) return 0;
    if (firmware > 38) return seconds > 102.0 ? 255 : static_cast<uint8_t>(std::trunc(seconds * 2.5));
    return seconds > 12.7 ? 255 : static_cast<uint8_t>(std::trunc(seconds * 20.0));
}

void ApplyMachinePage(const MachinePageTexts& t, CDeviceInfo& d) {
    // The page owns bits 1 to 6 here and bits 0, 4, 5 and 6 of the second byte; the others keep
    // their stored value. Stored 0x81 with page value 0x02 gives 0x83.
    d.m_nOptionBits = static_cast<uint8_t>((d.m_nOptionBits & ~0x7Eu) | (t.option1 & 0x7Eu));
    d.m_nOptionBits2 = static_cast<uint8_t>((d.m_nOptionBits2 & ~0x71u) | (t.option2 & 0x71u));
    // Unreadable, negative or too large input leaves the field as it was.
    const auto i32 = [](const std::string& s, int32_t& field) {
        if (const auto v = ParseTypedInt(s); v && *v >= 0 && *v <= 0x7FFFFFFF) field = static_cast<int32_t>(*v);
    };
    i32(t.maxCutSpeed, d.m_nMaxCutSpeed);
    i32(t.idleXY, d.m_nIdleSpeedXY);
    i32(t.idleUV, d.m_nIdleSpeedUV);
    i32(t.maxCentre, d.m_nMaxCentreSpeed);
    i32(t.accelStart, d.m_nAccelStartSpeed);
    // Applies even when the typed text was not accepted, so a stored value below 250 is raised as
    // well.
    if (d.m_nAccelStartSpeed < 250) d.m_nAccelStartSpeed = 250;
    if (const auto s = ParseTyped(t.backOffDelay)) d.m_nRetreatDelay = BackOffDelayStored(*s, d.m_nControllerVersion);
    if (const FieldReading r = ReadField(t.band, kFieldWirelessBand)) d.m_nWirelessChannel = static_cast<uint8_t>(*r.value);
    d.m_bVoiceAlarm = t.voiceAlarm ? 1 : 0;
    // Clamped before narrowing: 70000 becomes 10000 instead of wrapping to 4464.
    if (const auto v = ParseTypedInt(t.alarmDistance))
        d.m_nRetreatAlarmDistance = static_cast<uint16_t>(std::clamp<long long>(*v, 16, 10000));
    if (t.accelLevel >= 0) d.m_nAccelLevel = static_cast<uint8_t>(t.accelLevel);
    if (const auto v = ParseTypedInt(t.startDelay))
        d.m_nStartDelay = static_cast<uint8_t>(std::clamp<long long>(*v, 1, 20));
    if (const auto v = ParseTyped(t.fixedMove); v && *v > 0.001 && *v < 1000.0) d.m_fFixedMove = static_cast<float>(*v);
}

const char* ProtectionCaption(int modeFlag, uint8_t firmware) {
    if (modeFlag == 0) return "开启高频击穿保护";
    return firmware < 64 ? "开启短路限流保护" : "低丝损高效率T模式";
}

// Afterwards the device uses either the system table, with own 0 and an empty path, or the library
// named by pagePath. Going back to the system table also empties pagePath.
void ApplyPageLibrary(ProcessLibraryBinding& dev, ProcessLibraryStore& libs, bool ticked, std::string& pagePath,
                      bool forceReload) {
    const auto toSystem = [&] {
        dev.table = &libs.System();
        dev.own = 0;
        dev.path.clear();
        pagePath.clear();
        dev.loaded = 0;
    };
    // Nothing has to be loaded in this branch. A tick on the path already bound just sets own
    // again, while a tick without a path ends at the system table.
    if (dev.table && !forceReload && (!ticked || pagePath.empty() || pagePath == dev.path)) {
        if (ticked == (dev.own != 0)) return;
        if (ticked && !pagePath.empty()) {
            dev.own = 1;
            return;
        }
        toSystem();
        return;
    }
    if (ticked) {
        // Path and own are set before loading because the loader is handed the binding, not the
        // page's path. They are reset if it fails or clears own.
        dev.path = pagePath;
        dev.own = 1;
        if (!LoadDeviceProcessLibrary(dev, libs, true) || !dev.own) {
            dev.path.clear();
            dev.own = 0;
        }
        return;
    }
    dev.table = &libs.System();
    dev.path.clear();
    pagePath.clear();
    dev.own = 0;
    dev.loaded = 0;
}

// The two directions of the compensation values use opposite byte orders:
// the controller answers the read with the values as it keeps them, low byte
// first, but takes the write as a byte sequence high byte first. A value read
// and written back unchanged therefore travels reversed; do not "fix" either
// side to match the other.
std::optional<LoopCompensation> DecodeLoopReply(const uint8_t* body, size_t size) {
    if (size < 3) return std::nullopt;
    const uint8_t* b = body + 1;
    const size_t n = size - 1;
    LoopCompensation c;
    // The mark 0xA5 in b[8] tells 16-bit values from single signed bytes. Wide, 2C 01 reads as
    // 300; narrow, FF reads as -1.
    if (n >= 9 && b[8] == 0xA5) {
        c.wide = true;
        c.x = static_cast<int16_t>(b[0] | b[1] << 8);
        c.y = static_cast<int16_t>(b[2] | b[3] << 8);
    } else {
        c.x = static_cast<int8_t>(b[0]);
        c.y = static_cast<int8_t>(b[1]);
    }
    return c;
}

std::optional<DeviceCommand> LoopWriteCommand(bool wide, long long x, long long y) {
    const long long lo = wide ? -32768 : -128, hi = wide ? 32767 : 127;
    // Out-of-range values are refused, not clamped: 300 needs the wide form, where it travels as
    // 01 2C. Negative values go out in two's complement, so -2 is FF FE wide and FE narrow.
    if (x < lo || x > hi || y < lo || y > hi) return std::nullopt;
    const auto ux = static_cast<uint16_t>(x), uy = static_cast<uint16_t>(y);
    const std::string p = wide ? Bytes({ux >> 8, ux & 0xFF, uy >> 8, uy & 0xFF, 0, 0, 0, 0})
                               : Bytes({static_cast<int>(x) & 0xFF, static_cast<int>(y) & 0xFF, 0, 0});
    return DeviceCommand{CMD_WRITE_LOOP_COMP, p, kTagMachineAction, true};
}

}  // namespace sparvik
