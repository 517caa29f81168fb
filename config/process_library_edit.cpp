/*
 * Turns recipe steps into table and edit-box texts and puts edited texts back into the record. It
 * also sets thickness bounds for a whole material, keeps the library name in brackets at the end
 * of a caption, and completes a typed library path. Both functions that write recipe data read and
 * check all the input they use first, so an error leaves the data as it was. An error carries the
 * name of the box and a message; an empty optional means there is none.
 */
#include "config/process_library_edit.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "config/device_info.h"
#include "core/field_number.h"
#include "core/machine_fields.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// fmt must hold exactly one floating-point conversion. Output beyond 63 characters is cut, and the
// decimal sign follows the C locale.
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
    // from_chars does not accept a leading plus sign, so it is taken off here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up: "12x" and "1.5" are refused, as is a number too large for
    // long.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string RangeMessage(long lo, long hi) {
    return "请输入一个介于 " + Int(lo) + " 和 " + Int(hi) + " 之间的整数。";
}

// A stored 0 is reckoned as 0.5, which also keeps the divisions below from dividing by zero.
double Width(const ProcessStepRecord& r) { return r.pulseWidth == 0 ? 0.5 : r.pulseWidth; }

}  // namespace

std::string ProcessPulseWidthText(const ProcessStepRecord& r) {
    // With width 1 the custom code picks a fractional width: codes 1 to 9 give 1.1 to 1.9, codes
    // 10 to 15 give 0.3 to 0.8. Code 12 shows (12 - 7) * 0.1 = 0.5.
    if (r.pulseWidth == 1 && r.customCode >= 1 && r.customCode <= 9) return Format("%.1f", r.customCode * 0.1 + 1);
    if (r.pulseWidth == 1 && r.customCode >= 10 && r.customCode <= 15) return Format("%.1f", (r.customCode - 7) * 0.1);
    return Int(r.pulseWidth);
}

std::string ProcessIntervalRatioText(const ProcessStepRecord& r) {
    // An interval of 25 at width 10 shows "2.50"; at width 0 an interval of 4 shows "8.00".
    return Format("%.2f", r.pulseInterval / Width(r));
}

std::string ProcessAverageCurrentText(const ProcessStepRecord& r, float currentFactor) {
    const double w = Width(r);
    // The peak value is scaled by the share of the period the pulse is on. powerAmp 10, factor 5,
    // width 10 and interval 40 give 5 * 10 / 50 = "1.0".
    return Format("%.1f", r.powerAmp * static_cast<double>(currentFactor) * 0.1 * w / (w + r.pulseInterval));
}

std::array<std::string, 12> ProcessStepRowTexts(const ProcessStepRecord& r, int step) {
    std::array<std::string, 12> t;
    t[0] = Int(step + 1);
    t[1] = Int(r.allowance);
    t[2] = Int(r.sparkGap);
    t[3] = Format("%.1f", r.current * 0.1);
    // Without a custom code, cells 4 to 6 stay empty.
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
    // The plain stored number, not the fractional display text, because this box is read back into
    // the same whole-number field.
    e.pulseWidth = Int(r.pulseWidth);
    e.intervalRatio = ProcessIntervalRatioText(r);
    e.power = Int(r.powerAmp);
    return e;
}

std::optional<ProcessEditError> ApplyProcessStepEdit(const ProcessStepEdit& e, ProcessStepRecord& r) {
    // The machine's fields as the HF panel reads them; the others are the
    // widths the record stores them in. Every one is read by the one number
    // rule, so "0.5" in a whole-number box is refused, not cut to 0.
    struct Box {
        const char* name;
        const std::string& text;
        NumberField field;
        double value = 0;
    };
    // A copy, so that the new label does not touch the shared field description.
    NumberField customCode = kFieldCustomCode;
    customCode.name = u8"自定义";
    // The code below picks values by position, so a box moved or inserted here needs its index
    // changed there. The order also decides which error is reported first.
    std::array<Box, 8> boxes{{{"allowance", e.allowance, {u8"余量", -128, 127, true}},
                              {"current", e.current, {u8"电流", 0, 25.5}},
                              {"wireSpeed", e.wireSpeed, kFieldWireSpeed},
                              {"sparkGap", e.sparkGap, {u8"火花位", 0, 255, true}},
                              {"speedLimit", e.speedLimit, kFieldSpeedLimit},
                              {"customCode", e.customCode, customCode},
                              {"negPressure", e.negPressure, {u8"负压", 0, 255, true}},  // above 3 is stored as 3
                              {"tracking", e.tracking, kFieldTracking}}};
    for (Box& b : boxes) {
        const FieldReading v = ReadField(b.text, b.field);
        if (!v) return ProcessEditError{b.name, v.message};
        b.value = *v.value;
    }
    // With code 0 the pulse boxes are neither read nor checked, and the record keeps its old pulse
    // values.
    const bool custom = boxes[5].value != 0;
    double width = 0, power = 0, interval = 0;
    if (custom) {
        const FieldReading w = ReadField(e.pulseWidth, kFieldPulseWidth);
        if (!w) return ProcessEditError{"pulseWidth", w.message};
        const FieldReading p = ReadField(e.power, kFieldPower);
        if (!p) return ProcessEditError{"power", p.message};
        // The ratio times the width is the interval, a 16-bit field.
        const FieldReading ratio = ReadField(e.intervalRatio, {u8"脉间", 0, 131070});
        // Width 0 counts as 0.5, as in Width, so ratio 131070 reaches exactly 65535. Ratio 2.5 at
        // width 10 gives 25; fractions are cut off, and -1 stands for a ratio that could not be
        // read.
        const double iv = ratio ? std::trunc(*ratio.value * (*w.value == 0 ? 0.5 : *w.value)) : -1;
        if (!ratio || !FitsField(iv, kFieldPulseInterval))
            return ProcessEditError{"intervalRatio", "脉间（脉宽的倍数）须在 0 和 65535 微秒之间。"};
        width = *w.value;
        power = *p.value;
        interval = iv;
    }
    // Each value below lies within its field: the casts only narrow the type.
    r.allowance = static_cast<int8_t>(boxes[0].value);
    // A tenth typed as 1.3 is 12.999... in binary; the small lift keeps it 13.
    r.current = static_cast<uint8_t>(std::floor(boxes[1].value * 10 + 1e-9));
    r.wireSpeed = static_cast<int8_t>(boxes[2].value);
    r.sparkGap = static_cast<uint8_t>(boxes[3].value);
    r.speedLimit = static_cast<uint8_t>(boxes[4].value);
    r.customCode = static_cast<uint8_t>(boxes[5].value);
    // The limit is applied before the cast, so 200 is stored as 3.
    r.negPressure = static_cast<uint8_t>(std::min(boxes[6].value, 3.0));
    r.tracking = static_cast<uint8_t>(boxes[7].value);
    if (custom) {
        r.pulseWidth = static_cast<uint8_t>(width);
        r.pulseInterval = static_cast<uint16_t>(interval);
        r.powerAmp = static_cast<uint8_t>(power);
    }
    return std::nullopt;
}

std::optional<ProcessEditError> ResetThicknessBounds(ProcessLibraryTable& table, int m, int cutsIndex,
                                                     const std::array<std::string, kProcessGrades>& boundsMm) {
    // An unknown material changes nothing and reports no error.
    if (m < 0 || m >= kProcessMaterials) return std::nullopt;
    std::array<uint8_t, kProcessGrades> b{};
    for (int g = 0; g < kProcessGrades; ++g) {
        const auto v = ParseInt(boundsMm[static_cast<size_t>(g)]);
        // 1275 is 255 * 5, the largest bound one byte can hold in steps of 5 mm.
        if (!v || *v < 0 || *v > 1275) return ProcessEditError{"bound" + Int(g), RangeMessage(0, 1275)};
        // Whole-number division rounds down: 12 mm is stored as 2 and reads back as 10 mm.
        b[static_cast<size_t>(g)] = static_cast<uint8_t>(*v / 5);
    }
    // Index 0 sets the single-cut records, 50 per material; any other index sets those for two to
    // seven cuts, the remaining 1350.
    const int cFirst = cutsIndex == 0 ? 0 : 1;
    const int cLast = cutsIndex == 0 ? 0 : kProcessMaxCuts - 1;
    // The material was checked and the loops stay within the table's ranges, so ProcessStepIndex
    // cannot return -1 here.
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
    // The empty test must come first: size() - 1 would wrap to the same value as npos and pass for
    // a closing bracket at the end.
    if (caption.empty() || close != caption.size() - 1) {
        if (ownLibrary) caption += "[" + name + "]";
        return;
    }
    const auto open = Cp936RFind(caption, '[');
    if (ownLibrary) {
        // With library b.LIB, "Line1[a.LIB]" becomes "Line1[b.LIB]"; without an own library it
        // goes back to "Line1".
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
    // Changes ASCII letters in a copy of the ending, so "x.lib" is accepted and keeps its spelling
    // while "x" becomes "x.LIB".
    for (char& ch : tail)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (tail != ".LIB") s += ".LIB";
    std::filesystem::path p(s);
    // A relative name is taken from the program folder, not from the current directory.
    if (!p.is_absolute()) p = programFolder / p;
    return p;
}

}  // namespace sparvik
