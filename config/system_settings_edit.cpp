/*
 * Turns the stored settings into text the dialog can edit and writes the edited text back.
 * SystemSettingsFormOf() fills the form from the configuration, and ApplySystemSettingsForm() goes
 * the other way in two phases: first it parses and range-checks the numbers, then it assigns.
 * Nothing in the configuration changes until the last check has passed. The helpers for suffix
 * lists and corner angles come in pairs, one per direction, so what one shows the other can read.
 * Logs and devices are reopened only when a setting they depend on differs from the stored one.
 */
#include "config/system_settings_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "config/system_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<long long> ParseInt(std::string_view s) {
    s = Trim(s);
    // from_chars() accepts a minus sign but not a plus, so a typed "+21" would be refused without
    // this step.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up: "21x" stops at the x and gives nothing. A number too large
    // for long long is reported through ec.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> ParseReal(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars() also reads "inf" and "nan", which would get through the later range checks or
    // spoil the clamping.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "%g" in the C locale: the form reads its numbers back with from_chars,
// and printf under a desktop locale would write a decimal comma.
std::string Text(double v) {
    char buf[64];
    // Six significant digits, trailing zeros dropped: 0.0005 gives "0.0005" and 150.0 gives "150".
    // Digits beyond the sixth are rounded away in the form.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

}  // namespace

std::vector<std::string> NormaliseSuffixList(std::string_view text, const char* fallback) {
    std::vector<std::string> out;
    std::string word;
    // Conversion waits for a complete word because a UTF-8 character may span several bytes. Empty
    // words are dropped, so " 3b  nc" gives "3B" and "NC" with nothing between them.
    auto flush = [&] {
        if (!word.empty()) out.push_back(Utf8ToCp936(word));
        word.clear();
    };
    for (char ch : text) {
        if (ch == ' ' || ch == '\t') {
            flush();
            continue;
        }
        // Upper-casing the ASCII bytes of UTF-8 never touches a wider character.
        word += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    // The last word usually has no blank after it to end it.
    flush();
    if (out.empty()) out.emplace_back(fallback);
    return out;
}

std::string SuffixListText(const std::vector<std::string>& list) {
    std::string s;
    for (const std::string& e : list) s += Cp936ToUtf8(e) + " ";
    return s;
}

double ClampJoinGap(double mm) { return std::clamp(mm, 0.0005, 1.0); }

// A stored 0.5236 rad (30 degrees) is shown as 150, and a stored 0 as 180.
double CornerAngleShown(double radians) { return 180.0 - radians * 57.29577951308232; }

// Only the upper end is limited, so the result is never negative: 200 counts as 180 and stores 0.
// Negative input is the caller's to refuse.
double CornerAngleStored(double shown) { return (180.0 - std::min(shown, 180.0)) * 0.017453292519943295; }

SystemSettingsForm SystemSettingsFormOf(const CSystemInfo& s) {
    SystemSettingsForm f;
    f.suffix3B = SuffixListText(s.m_arr3BSuffixes);
    f.suffix4B = SuffixListText(s.m_arr4BSuffixes);
    f.suffixIso = SuffixListText(s.m_arrIsoSuffixes);
    f.importFolder = s.m_strImportFolder;
    f.saveFolder = s.m_strSaveFolder;
    f.logFolder = s.m_strLogFolder;
    f.deviceLogSubfolder = s.m_bDeviceLogSubfolder != 0;
    f.autoCapture = s.m_bAutoCapture != 0;
    f.systemLog = s.m_bSystemLog != 0;
    f.ftpEnabled = s.m_bFtpEnabled != 0;
    f.ftpPort = std::to_string(s.m_nFtpPort);
    f.ftpTimeout = std::to_string(s.m_nFtpTimeout);
    f.arcRadius = std::to_string(s.m_nArcConvertRadius);
    f.segmentLength = std::to_string(s.m_nSegmentLength);
    f.joinGap = Text(s.m_dJoinGap);
    f.cornerAngle = Text(CornerAngleShown(s.m_dCornerAngle));
    f.noDrawingColours = s.m_bNoDrawingColours != 0;
    f.alarmEnabled = s.m_bAlarmEnabled != 0;
    f.alarmCount = std::to_string(s.m_nAlarmCount);
    f.pauseAlarm = s.m_strPauseAlarm;
    f.finishAlarm = s.m_strFinishAlarm;
    f.faultAlarm = s.m_strFaultAlarm;
    f.voice = s.m_strVoice;
    return f;
}

std::optional<ProcessEditError> ApplySystemSettingsForm(CSystemInfo& s, const SystemSettingsForm& f) {
    auto range = [](long long lo, long long hi) {
        return "请输入一个介于 " + std::to_string(lo) + " 和 " + std::to_string(hi) + " 之间的整数。";
    };
    // The text member refers into the form, so an entry must not outlive the call.
    struct IntField {
        const char* name;
        const std::string& text;
        long long lo, hi;
        long long value = 0;
    };
    // The order matters twice: the first bad entry is the one reported, and the assignments below
    // pick the values by index 0 to 4. The upper limits match the int32_t and uint8_t they are
    // later cast to, so no cast can cut a value.
    std::array<IntField, 5> ints{{{"ftpPort", f.ftpPort, 1, 65535},
                                  {"ftpTimeout", f.ftpTimeout, 1, 2147483647},
                                  {"arcRadius", f.arcRadius, 0, 2147483647},
                                  {"segmentLength", f.segmentLength, 0, 2147483647},
                                  {"alarmCount", f.alarmCount, 0, 255}}};
    for (IntField& i : ints) {
        const auto v = ParseInt(i.text);
        if (!v || *v < i.lo || *v > i.hi) return ProcessEditError{i.name, range(i.lo, i.hi)};
        i.value = *v;
    }
    const auto gap = ParseReal(f.joinGap);
    if (!gap) return ProcessEditError{"joinGap", "请输入一个数字。"};
    const auto angle = ParseReal(f.cornerAngle);
    if (!angle) return ProcessEditError{"cornerAngle", "请输入一个数字。"};
    // An angle above 180 is not an error here, as CornerAngleStored() limits it. A join gap
    // outside its range is likewise clamped on storing, so a typed 0 becomes 0.0005.
    if (*angle < 0) return ProcessEditError{"cornerAngle", "请输入一个介于 0 和 180 之间的数。"};

    s.m_arr3BSuffixes = NormaliseSuffixList(f.suffix3B, "3B");
    s.m_arr4BSuffixes = NormaliseSuffixList(f.suffix4B, "4B");
    s.m_arrIsoSuffixes = NormaliseSuffixList(f.suffixIso, "NC");
    s.m_strImportFolder = f.importFolder;
    s.m_strSaveFolder = f.saveFolder;

    // Kept in a variable because the block below overwrites m_strLogFolder, after which the
    // comparison for RefreshDevices() would find no difference.
    const bool folderChanged = f.logFolder != s.m_strLogFolder;
    if (folderChanged || f.systemLog != (s.m_bSystemLog != 0)) {
        // The old file is closed while the old settings still hold. OpenSystemLog() comes last
        // since it works from the new flag and folder.
        s.m_sysLog.CloseFile();
        s.m_bSystemLog = f.systemLog ? 1 : 0;
        s.m_strLogFolder = f.logFolder;
        s.OpenSystemLog();  // creates the folder with its parents
    }
    s.m_bAutoCapture = f.autoCapture ? 1 : 0;
    // Compared before the flag is overwritten. RefreshDevices() follows once both the flag and the
    // folder are stored, so the devices see the new values.
    const bool subChanged = f.deviceLogSubfolder != (s.m_bDeviceLogSubfolder != 0);
    s.m_bDeviceLogSubfolder = f.deviceLogSubfolder ? 1 : 0;
    s.m_strLogFolder = f.logFolder;
    if (subChanged || folderChanged) s.RefreshDevices();

    s.m_bFtpEnabled = f.ftpEnabled ? 1 : 0;
    s.m_nFtpPort = static_cast<int32_t>(ints[0].value);
    s.m_nFtpTimeout = static_cast<int32_t>(ints[1].value);
    s.m_nArcConvertRadius = static_cast<int32_t>(ints[2].value);
    s.m_nSegmentLength = static_cast<int32_t>(ints[3].value);
    s.m_bAlarmEnabled = f.alarmEnabled ? 1 : 0;
    s.m_nAlarmCount = static_cast<uint8_t>(ints[4].value);
    s.m_strPauseAlarm = f.pauseAlarm;
    s.m_strFinishAlarm = f.finishAlarm;
    s.m_strFaultAlarm = f.faultAlarm;
    s.m_dJoinGap = ClampJoinGap(*gap);
    // A form without a voice leaves the stored choice alone instead of clearing it.
    if (f.voice) s.m_strVoice = *f.voice;
    s.m_dCornerAngle = CornerAngleStored(*angle);
    s.m_bNoDrawingColours = f.noDrawingColours ? 1 : 0;
    return std::nullopt;
}

}  // namespace sparvik
