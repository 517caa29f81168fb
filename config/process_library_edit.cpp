#include "config/process_library_edit.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

std::string Format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}
std::string Int(long v) { return std::to_string(v); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<long> ParseInt(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> ParseReal(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string RangeMessage(long lo, long hi) {
    return "请输入一个介于 " + Int(lo) + " 和 " + Int(hi) + " 之间的整数。";
}

double Width(const ProcessStepRecord& r) { return r.pulseWidth == 0 ? 0.5 : r.pulseWidth; }

}  // namespace

std::string ProcessPulseWidthText(const ProcessStepRecord& r) {
    if (r.pulseWidth == 1 && r.customCode >= 1 && r.customCode <= 9) return Format("%.1f", r.customCode * 0.1 + 1);
    if (r.pulseWidth == 1 && r.customCode >= 10 && r.customCode <= 15) return Format("%.1f", (r.customCode - 7) * 0.1);
    return Int(r.pulseWidth);
}

std::string ProcessIntervalRatioText(const ProcessStepRecord& r) {
    return Format("%.2f", r.pulseInterval / Width(r));
}

std::string ProcessAverageCurrentText(const ProcessStepRecord& r, float currentFactor) {
    const double w = Width(r);
    return Format("%.1f", r.powerAmp * static_cast<double>(currentFactor) * 0.1 * w / (w + r.pulseInterval));
}

std::array<std::string, 12> ProcessStepRowTexts(const ProcessStepRecord& r, int step) {
    std::array<std::string, 12> t;
    t[0] = Int(step + 1);
    t[1] = Int(r.allowance);
    t[2] = Int(r.sparkGap);
    t[3] = Format("%.1f", r.current * 0.1);
    if (r.customCode != 0) {
        t[4] = ProcessPulseWidthText(r);
        t[5] = ProcessIntervalRatioText(r);
        t[6] = Int(r.powerAmp);
    }
    t[7] = Int(r.wireSpeed);
    t[8] = Int(r.speedLimit);
    t[9] = Int(r.tracking);
    t[10] = Int(r.negPressure);
    t[11] = Int(r.customCode);
    return t;
}

ProcessStepEdit ProcessStepEditOf(const ProcessStepRecord& r) {
    ProcessStepEdit e;
    e.allowance = Int(r.allowance);
    e.current = Format("%.1f", r.current * 0.1);
    e.wireSpeed = Int(r.wireSpeed);
    e.sparkGap = Int(r.sparkGap);
    e.speedLimit = Int(r.speedLimit);
    e.customCode = Int(r.customCode);
    e.negPressure = Int(r.negPressure);
    e.tracking = Int(r.tracking);
    e.pulseWidth = Int(r.pulseWidth);
    e.intervalRatio = ProcessIntervalRatioText(r);
    e.power = Int(r.powerAmp);
    return e;
}

std::optional<ProcessEditError> ApplyProcessStepEdit(const ProcessStepEdit& e, ProcessStepRecord& r) {
    struct IntField {
        const char* name;
        const std::string& text;
        long lo, hi;
        long value = 0;
    };
    std::array<IntField, 7> ints{{{"allowance", e.allowance, -128, 127},
                                  {"wireSpeed", e.wireSpeed, -8, 8},
                                  {"sparkGap", e.sparkGap, 0, 255},
                                  {"speedLimit", e.speedLimit, 0, 255},
                                  {"customCode", e.customCode, 0, 255},
                                  {"negPressure", e.negPressure, 0, 255},
                                  {"tracking", e.tracking, 0, 255}}};
    for (IntField& f : ints) {
        const auto v = ParseInt(f.text);
        if (!v || *v < f.lo || *v > f.hi) return ProcessEditError{f.name, RangeMessage(f.lo, f.hi)};
        f.value = *v;
    }
    const auto current = ParseReal(e.current);
    if (!current || *current < 0 || *current > 25.5)
        return ProcessEditError{"current", "请输入一个介于 0 和 25.5 之间的数。"};
    const bool custom = ints[4].value != 0;
    long width = 0, power = 0, interval = 0;
    if (custom) {
        const auto w = ParseInt(e.pulseWidth);
        if (!w || *w < 0 || *w > 255) return ProcessEditError{"pulseWidth", RangeMessage(0, 255)};
        const auto p = ParseInt(e.power);
        if (!p || *p < 0 || *p > 255) return ProcessEditError{"power", RangeMessage(0, 255)};
        const auto ratio = ParseReal(e.intervalRatio);
        const double iv = ratio ? *ratio * (*w == 0 ? 0.5 : static_cast<double>(*w)) : -1;
        if (!ratio || *ratio < 0 || iv >= 65536)
            return ProcessEditError{"intervalRatio", "脉间（脉宽的倍数）须在 0 和 65535 微秒之间。"};
        width = *w;
        power = *p;
        interval = static_cast<long>(iv);
    }
    r.allowance = static_cast<int8_t>(ints[0].value);
    // A tenth typed as 1.3 is 12.999... in binary; the small lift keeps it 13.
    r.current = static_cast<uint8_t>(std::floor(*current * 10 + 1e-9));
    r.wireSpeed = static_cast<int8_t>(ints[1].value);
    r.sparkGap = static_cast<uint8_t>(ints[2].value);
    r.speedLimit = static_cast<uint8_t>(ints[3].value);
    r.customCode = static_cast<uint8_t>(ints[4].value);
    r.negPressure = static_cast<uint8_t>(std::min<long>(ints[5].value, 3));
    r.tracking = static_cast<uint8_t>(ints[6].value);
    if (custom) {
        r.pulseWidth = static_cast<uint8_t>(width);
        r.pulseInterval = static_cast<uint16_t>(interval);
        r.powerAmp = static_cast<uint8_t>(power);
    }
    return std::nullopt;
}

std::optional<ProcessEditError> ResetThicknessBounds(ProcessLibraryTable& table, int m, int cutsIndex,
                                                     const std::array<std::string, kProcessGrades>& boundsMm) {
    if (m < 0 || m >= kProcessMaterials) return std::nullopt;
    std::array<uint8_t, kProcessGrades> b{};
    for (int g = 0; g < kProcessGrades; ++g) {
        const auto v = ParseInt(boundsMm[static_cast<size_t>(g)]);
        if (!v || *v < 0 || *v > 1275) return ProcessEditError{"bound" + Int(g), RangeMessage(0, 1275)};
        b[static_cast<size_t>(g)] = static_cast<uint8_t>(*v / 5);
    }
    const int cFirst = cutsIndex == 0 ? 0 : 1;
    const int cLast = cutsIndex == 0 ? 0 : kProcessMaxCuts - 1;
    for (int t = 0; t < kProcessStrategies; ++t)
        for (int g = 0; g < kProcessGrades; ++g)
            for (int c = cFirst; c <= cLast; ++c)
                for (int s = 0; s <= c; ++s)
                    table.steps[static_cast<size_t>(ProcessStepIndex(m, t, c, g, s))].thicknessBound =
                        b[static_cast<size_t>(g)];
    return std::nullopt;
}

void UpdateLibraryCaption(bool ownLibrary, const std::string& libraryPathCp936, std::string& caption) {
    const std::string name(Cp936FileName(libraryPathCp936));
    // The brackets are searched as characters: a GBK name may hold '[' or
    // ']' as the second byte of a character.
    const size_t close = Cp936RFind(caption, ']');
    if (caption.empty() || close != caption.size() - 1) {
        if (ownLibrary) caption += "[" + name + "]";
        return;
    }
    const auto open = Cp936RFind(caption, '[');
    if (ownLibrary) {
        if (open == std::string::npos)
            caption += "[" + name + "]";
        else
            caption = caption.substr(0, open + 1) + name + "]";
    } else if (open != std::string::npos) {
        caption.erase(open);
    }
}

void UpdateLibraryCaption(const CDeviceInfo& device, std::string& caption) {
    UpdateLibraryCaption(device.m_bOwnProcessLib != 0, device.m_strProcessLibPath, caption);
}

std::filesystem::path CompleteLibraryPath(const std::string& typed, const std::filesystem::path& programFolder) {
    std::string s(Trim(typed));
    if (s.empty()) return {};
    std::string tail = s.size() >= 4 ? s.substr(s.size() - 4) : s;
    for (char& ch : tail)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (tail != ".LIB") s += ".LIB";
    std::filesystem::path p(s);
    if (!p.is_absolute()) p = programFolder / p;
    return p;
}

}  // namespace sparvik
