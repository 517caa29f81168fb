/*
 * Turns the texts and numbers of the device parameter pages into the bytes of the record and back,
 * and guards each stored value so that it fits its field. Serial texts pass through
 * NormalizeEscapes before storing and through ParseEscapedString when the real bytes are needed;
 * both share HexPair, so they agree on malformed digits. The preset file is parsed once into a
 * text and marker offsets, and lookups search that text again on demand. ApplyEditedDevice ends an
 * edit by merging the edited record into the live one. Apart from the parsed presets, no state is
 * kept between calls.
 */
#include "config/device_param_edit.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "config/device_info.h"

namespace sparvik {
namespace {

// Returns -1 for a non-digit so that HexPair can tell it from the digit 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two characters read as hexadecimal the way the pages always read them:
// digits up to the first other character, 0 when the first is none.
int HexPair(char a, char b) {
    const int hi = HexValue(a);
    if (hi < 0) return 0;
    const int lo = HexValue(b);
    return lo < 0 ? hi : hi * 16 + lo;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char kMarker[] = "<DEVICEMODEL>:";
// sizeof counts the closing NUL, which is not part of the marker in the text.
constexpr size_t kMarkerLen = sizeof(kMarker) - 1;

// The end of a name or value: the first ";" or CR LF from pos, npos when
// there is neither before limit.
size_t EndOfValue(std::string_view text, size_t pos, size_t limit) {
    const size_t semi = text.find(';', pos);
    const size_t crlf = text.find("\r\n", pos);
    // npos is the largest size_t, so the minimum picks whichever end was found, and stays npos
    // when neither was.
    const size_t end = std::min(semi, crlf);
    return end == std::string_view::npos || end > limit ? std::string_view::npos : end;
}

}  // namespace

std::string FormatEscapedChar(char c) {
    // A plain char may be signed; without this step a byte such as C4 would be negative, fail the
    // range test wrongly and print as FFFFFFC4.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 33 && u <= 126) return std::string(1, c);
    char buf[4];
    std::snprintf(buf, sizeof buf, "\\%02X", u);
    return buf;
}

uint8_t ParseEscapedChar(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ') s.push_back(c);
    // This comes before the escape test, so a lone backslash is its own byte, 5C.
    if (s.size() == 1) return static_cast<uint8_t>(s[0]);
    if (s.size() == 3 && s[0] == '\\') return static_cast<uint8_t>(HexPair(s[1], s[2]));
    return 0;
}

std::string NormalizeEscapes(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // For "AB\4" the backslash is at 2 and the size is 4, so 2 + 2 reaches the size and "AB"
        // is returned.
        if (i + 2 >= text.size()) break;  // an unfinished escape cuts the text
        char buf[4];
        std::snprintf(buf, sizeof buf, "\\%02X", HexPair(text[i + 1], text[i + 2]));
        out += buf;
        // Stepping over the two digits keeps "\5C41" one escape followed by "41".
        i += 2;
    }
    return out;
}

std::string ParseEscapedString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The output is never scanned again, so a backslash produced by "\5C" cannot start a new
        // escape.
        if (text[i] == '\\' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(HexPair(text[i + 1], text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

long AtolSaturated(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    // One sign at most is taken; a second one is no digit and ends the number at 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int d = s[i] - '0';
        // The limit is tested before multiplying, because signed overflow is undefined. With a
        // 32-bit long, 214748364 followed by 7 gives 2147483647, while a following 8 lowers the
        // limit to 214748363 and saturates. Further digits leave a saturated value where it is.
        // Negative numbers are built downwards so that LONG_MIN itself can be reached.
        if (!negative) v = v > (LONG_MAX - d) / 10 ? LONG_MAX : v * 10 + d;
        else v = v < (LONG_MIN + d) / 10 ? LONG_MIN : v * 10 - d;
    }
    return v;
}

bool DeviceModelPresetFile::Parse(std::string_view bytes) {
    // Clearing before the size test means a refused file also drops the presets of an earlier
    // call.
    m_text.clear();
    m_models.clear();
    if (bytes.size() > kMaxBytes) return false;
    m_text.assign(bytes.substr(0, bytes.find('\0')));
    const std::string_view text = m_text;
    // The view stays valid because m_text is not changed in this loop.
    for (size_t r = text.find(kMarker); r != std::string_view::npos; r = text.find(kMarker, r + kMarkerLen)) {
        const size_t start = r + kMarkerLen;
        const size_t end = EndOfValue(text, start, text.size());
        std::string_view name = end == std::string_view::npos ? std::string_view() : text.substr(start, end - start);
        while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
        while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
        // A model without a readable name is still listed, so index i is the i-th marker. The
        // offset refers to m_text and holds until the next Parse.
        m_models.push_back({std::string(name), r});
    }
    return true;
}

std::string DeviceModelPresetFile::Value(int i, std::string_view key) const {
    if (i < 0 || static_cast<size_t>(i) >= m_models.size() || key.empty()) return {};
    const std::string_view text = m_text;
    const size_t start = m_models[static_cast<size_t>(i)].offset + kMarkerLen;
    const size_t sectionEnd = text.find("<END>", start);
    if (sectionEnd == std::string_view::npos) return {};
    const std::string_view section = text.substr(start, sectionEnd - start);
    // A plain substring search that starts in the name line: the first occurrence counts, even one
    // inside a comment.
    const size_t k = section.find(key);
    if (k == std::string_view::npos) return {};
    const size_t from = k + key.size();
    const size_t end = EndOfValue(section, from, section.size());
    if (end == std::string_view::npos) return {};
    std::string_view value = section.substr(from, end - from);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
}

FieldReading ReadComPort(std::string_view text) {
    std::string s(text);
    std::erase(s, ' ');
    // Handled before ReadField, because the field's own range starts at 1 and would not admit 0.
    if (s.empty()) return FieldReading{0.0, {}};
    return ReadField(s, kComPortField);
}

// A missing key gives an empty text and so 0, which cannot be told from a stored 0.
long DeviceModelPresetFile::Number(int i, std::string_view key) const { return AtolSaturated(Value(i, key)); }

int SyncPulseShown(uint8_t stored) { return stored == 0 ? kSyncPulseMin : stored * 250; }
uint8_t SyncPulseStored(int us) {
    // Clamping first keeps the quotient in a byte: 63750 / 250 is 255. Values from 200 to 249 give
    // 0, which is shown as 200 again, and 1100 gives 4, shown as 1000.
    if (us < kSyncPulseMin) us = kSyncPulseMin;
    if (us > kSyncPulseMax) us = kSyncPulseMax;
    return static_cast<uint8_t>(us / 250);
}

float IntervalRatioShown(uint8_t stored) { return static_cast<float>(stored) * 0.1f; }
uint8_t IntervalRatioStored(float ratio) {
    const float v = ratio * 10.0f;
    // Written as a negation so that NaN also ends here; converting NaN or an out-of-range float to
    // an integer is undefined.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}
float TouchRatioShown(uint16_t intervalUs, uint8_t widthUs) {
    // A width of 0 has no ratio; 0 is shown instead of dividing.
    return widthUs == 0 ? 0.0f : static_cast<float>(intervalUs) / static_cast<float>(widthUs);
}
uint16_t TouchIntervalStored(uint8_t widthUs, float ratio) {
    const float v = static_cast<float>(widthUs) * ratio;
    if (!(v > 0.0f)) return 0;
    // Width 10 with ratio 4.5 stores 45; 255 with 1000 would be 255000 and is held at 65535.
    return v >= 65535.0f ? 65535 : static_cast<uint16_t>(v);
}
float ArcRadiusShown(uint8_t stored, uint8_t controllerVersion) {
    return static_cast<float>(stored) * (controllerVersion >= 81 ? 0.1f : 0.01f);
}
uint8_t ArcRadiusStored(float mm, uint8_t controllerVersion) {
    const bool tenths = controllerVersion >= 81;
    const float v = mm * (tenths ? 10.0f : 100.0f);
    uint8_t stored = !(v > 0.0f) ? 0 : v < 256.0f ? static_cast<uint8_t>(v) : 255;
    // In tenths the smallest stored radius is 5: 0.3 mm gives 3 and is raised to 5, shown as 0.5
    // mm, and 0 is raised as well. Before version 81 the same 0.3 mm stores 30.
    if (tenths && stored < 5) stored = 5;
    return stored;
}
uint8_t ArcStrengthStored(int value) { return static_cast<uint8_t>(value > 99 ? 99 : value < 0 ? 0 : value); }
uint8_t TrimMaskCutStored(int value) { return static_cast<uint8_t>(value < 2 ? 2 : value > 255 ? 255 : value); }

int CodeTypeItem(uint8_t stored) { return IsIsoDialect(stored) ? 1 : 0; }
uint8_t CodeTypeStored(int item, uint8_t stored) {
    // Compares items, not dialects, so opening and confirming the dialog does not collapse a
    // dialect into the first one of its item.
    if (item == CodeTypeItem(stored)) return stored;
    return item == 1 ? static_cast<uint8_t>(kDialectIsoG) : static_cast<uint8_t>(kDialect3B);
}

std::vector<DevicePage> PagesStoredForMode(int mode) {
    switch (mode) {
    case kTransferSyncParallel: return {DevicePage::Sync};
    case kTransferAnswerBack: return {DevicePage::Answer};
    case kTransferSerialDnc:
    case kTransferLocalSerial:
        return {DevicePage::SerialPort, DevicePage::Send, DevicePage::Receive, DevicePage::Remote};
    case kTransferControllerA: return {DevicePage::Axis, DevicePage::ClosedLoop};
    case kTransferControllerB:
    case kTransferControllerC: return {DevicePage::Axis, DevicePage::HfLimits, DevicePage::ClosedLoop};
    case kTransferFtp: return {DevicePage::Network};
    default: return {};
    }
}

bool IsValidIpv4(std::string_view text) {
    int parts = 0;
    bool allOnes = true;
    size_t i = 0;
    while (true) {
        size_t digits = 0;
        int v = 0;
        // Up to four digits are consumed so that "0001" is seen as too long; the bound also keeps
        // v at 9999 or less, far from overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            v = v * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        // An empty part fails here, which covers "1..2.3" and a trailing dot.
        if (digits == 0 || digits > 3 || v > 255) return false;
        allOnes = allOnes && v == 255;
        ++parts;
        if (i == text.size()) break;
        // After the fourth part nothing may follow, not even a blank.
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4 && !allOnes;
}

bool IsValidHostAddress(std::string_view text) { return IsValidIpv4(text) && text != "0.0.0.0"; }

std::vector<std::string> HostAddressChoices(const std::vector<HostInterface>& interfaces) {
    std::vector<std::string> out;
    for (const HostInterface& itf : interfaces) {
        if (!itf.ethernet) continue;
        for (const std::string& a : itf.ipv4)
            if (!a.empty() && a != "0.0.0.0") out.push_back(a);
    }
    return out;
}

void ApplyEditedDevice(const CDeviceInfo& edited, CDeviceInfo& live) {
    // The run state must be saved before the whole record is assigned below. A new field of this
    // sort needs both a saved copy here and a restore after the assignment.
    const int32_t offline = live.m_bOffline, sent = live.m_bSettingsSent, direct = live.m_bDirectRunning;
    const int32_t downloadDone = live.m_bDownloadDone, directMark = live.m_bDirectMark, storeDone = live.m_bStoreDone;
    const int32_t addressLost = live.m_bAddressLost;
    const std::string lastDownload = live.m_strLastDownload, lastStored = live.m_strLastStored,
                      lastUpload = live.m_strLastUpload;
    const uint8_t version = live.m_nControllerVersion, kind = live.m_nControllerKind;
    live = edited;
    live.m_bOffline = offline;
    live.m_bSettingsSent = sent;
    live.m_bDirectRunning = direct;
    live.m_bDownloadDone = downloadDone;
    live.m_bDirectMark = directMark;
    live.m_bStoreDone = storeDone;
    live.m_bAddressLost = addressLost;
    live.m_strLastDownload = lastDownload;
    live.m_strLastStored = lastStored;
    live.m_strLastUpload = lastUpload;
    live.m_nControllerVersion = version;
    live.m_nControllerKind = kind;
}

}  // namespace sparvik
