// The device parameter dialog without its windows: the escaped-character
// form of the serial texts, the device-model preset file, the conversions
// between the pages' fields and the record, which pages each transfer mode
// stores, and the checks of the network page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_number.h"

namespace sparvik {

class CDeviceInfo;

// ---- escaped characters ----------------------------------------------
// Characters that cannot be typed are written as a backslash and two
// hexadecimal digits ("\0D"). All texts here are bytes (CP936).

// The byte itself for '!'..'~', else "\XX" with upper-case digits (a blank
// shows as "\20").
std::string FormatEscapedChar(char c);
// Blanks removed: one character is that byte, "\XX" is its value, anything
// else is 0.
uint8_t ParseEscapedChar(std::string_view text);
// Trimmed; every "\" followed by two characters gets those two rewritten as
// two upper-case hexadecimal digits of their value (reading stops at the
// first non-digit); a "\" with fewer than two characters after it cuts the
// text there. The stored serial texts are kept in this form.
std::string NormalizeEscapes(std::string_view text);
// Every "\XX" becomes the byte XX; a "\" with fewer than two characters
// after it stays as it is.
std::string ParseEscapedString(std::string_view text);

// ---- device-model presets ("devset.ini") -----------------------------
// Sections "<DEVICEMODEL>:name ; comment" ... "<END>" with value lines
// "P100:value ; comment", CR LF line ends. The text ends at its first NUL.
class DeviceModelPresetFile {
public:
    // Files above this size are not presets; the reader refuses them.
    static constexpr size_t kMaxBytes = 1u << 20;
    struct Model {
        std::string name;  // trimmed, CP936
        size_t offset;     // of its marker in the text
    };
    // False (and nothing kept) when the bytes exceed kMaxBytes.
    bool Parse(std::string_view bytes);
    const std::vector<Model>& Models() const { return m_models; }
    // The value of the key ("P100:") in model i: from after the key to the
    // first ";" or CR LF inside the section, trailing blanks removed. Empty
    // when i is not a model, the section has no "<END>", the key is not in
    // it or its value has no end inside the section.
    std::string Value(int i, std::string_view key) const;
    // The value read as atol does, saturated to the range of long.
    long Number(int i, std::string_view key) const;

private:
    std::string m_text;
    std::vector<Model> m_models;
};

// The C library's atol rule (leading blanks, sign, digits up to the first
// other character, 0 when there are none), saturated instead of undefined.
long AtolSaturated(std::string_view text);

// The serial page's port number (blanks inside ignored): empty is no port
// (0), else COM1..COM1023 (what the page shows again); anything else is
// refused with the field's message, never cut to 16 bits.
inline constexpr NumberField kComPortField{u8"端口号", 1, 1023, true};
FieldReading ReadComPort(std::string_view text);

// ---- page conversions --------------------------------------------------
// Sync pulse width and interval: stored in units of 250 us, 0 shown as 200.
int SyncPulseShown(uint8_t stored);
uint8_t SyncPulseStored(int us);  // us within 200..63750
inline constexpr int kSyncPulseMin = 200, kSyncPulseMax = 63750;

// HF limits: interval ratios are tenths, the touch interval is microseconds
// (width x ratio), the arc slow-down radius tenths of a millimetre from
// controller version 81 on, else hundredths. Fractions are cut off.
float IntervalRatioShown(uint8_t stored);
uint8_t IntervalRatioStored(float ratio);
float TouchRatioShown(uint16_t intervalUs, uint8_t widthUs);
uint16_t TouchIntervalStored(uint8_t widthUs, float ratio);
float ArcRadiusShown(uint8_t stored, uint8_t controllerVersion);
uint8_t ArcRadiusStored(float mm, uint8_t controllerVersion);
uint8_t ArcStrengthStored(int value);   // above 99 stored as 99
uint8_t TrimMaskCutStored(int value);   // below 2 stored as 2
inline constexpr float kHfCurrentFactor = 45.625f;

// ---- code type ----------------------------------------------------------
// The dialog offers "3B/4B/R3B" (item 0) and "G代码/ISO" (item 1) for the
// four stored dialects: 3B and HF(3B) show item 0, the G-code dialects item
// 1. A stored dialect stays while its item stays; a changed item stores 3B
// or ISO(G).
int CodeTypeItem(uint8_t stored);
uint8_t CodeTypeStored(int item, uint8_t stored);

// ---- pages per mode ------------------------------------------------------
enum class DevicePage { Sync, Answer, SerialPort, Send, Receive, Remote, Axis, HfLimits, ClosedLoop, Network };
// The pages the dialog's OK stores for a transfer mode, in the order they
// are stored (later pages win where two write one field).
std::vector<DevicePage> PagesStoredForMode(int mode);

// ---- network page --------------------------------------------------------
// A dotted quad of four decimal numbers 0..255, other than 255.255.255.255
// (the broadcast address, which no device or host can have).
bool IsValidIpv4(std::string_view text);
// A host address the FTP server can listen on: a valid address other than
// 0.0.0.0, which stands for every address of the PC.
bool IsValidHostAddress(std::string_view text);
struct HostInterface {
    bool ethernet = false;
    std::vector<std::string> ipv4;
};
// The addresses offered as the host address: IPv4 addresses of Ethernet
// interfaces other than 0.0.0.0, in interface order.
std::vector<std::string> HostAddressChoices(const std::vector<HostInterface>& interfaces);

// The record the configuration keeps after OK: the edited settings, but the
// run state that changes while the dialog is open (online, settings sent,
// direct running, download marks, controller version and kind) from the live
// record.
void ApplyEditedDevice(const CDeviceInfo& edited, CDeviceInfo& live);

}  // namespace sparvik
