/*
 * Keeps a working copy of the steps for one material, strategy, cut count and thickness, and moves
 * it between texts, library and device. LoadAtInit comes first: it loads the library and brings
 * the selection into range. Reload finds the grade and copies the records, from which the derived
 * pulse values and shown currents follow. ReadStepEdit turns texts into a StepEdit, which
 * ModifyStep puts into copy and library, while ParamSegment merely converts it. SaveLibrary writes
 * the file, and StoreAtOk hands the finished steps to the device.
 */
#include "programming/process_step_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include "config/process_thickness.h"
#include "core/field_number.h"
#include "core/machine_fields.h"
#include "platform/codepage.h"
#include "programming/dialog_numbers.h"

namespace sparvik {

namespace {
// Limits before narrowing, because a bare cast would wrap: for uint8_t 300 gives 255 and not 44.
template <typename T>
T ClampTo(long long v) {
    return static_cast<T>(std::clamp<long long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which bytes above 127
        // would be where char is signed.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb)) return false;
    }
    return true;
}
}  // namespace

StepEdit ReadStepEdit(const StepEditTexts& t, StepField& bad, std::string* message) {
    StepEdit e;
    bad = StepField::None;
    // The machine's fields as the HF panel and the library editor read them.
    const auto read = [&](const std::string& text, const NumberField& field, StepField f) -> double {
        // After the first bad field the others are skipped and read as 0, so the order of the
        // calls below decides which field and message are reported.
        if (bad != StepField::None) return 0;
        const FieldReading v = ReadField(text, field);
        if (v) return *v.value;
        bad = f;
        if (message) *message = v.message;
        return 0;
    };
    NumberField customCode = kFieldCustomCode;
    customCode.name = u8"自定义";
    e.allowance = static_cast<int>(read(t.allowance, {u8"余量", -128, 127, true}, StepField::Allowance));
    e.sparkGap = static_cast<int>(read(t.sparkGap, {u8"火花位", 0, 255, true}, StepField::SparkGap));
    e.current = read(t.current, {u8"电流", 0, 25.5}, StepField::Current);
    // A step without pulse values holds power 0; one with them needs 1..15.
    e.power = static_cast<int>(read(t.power, {u8"功放", 0, kFieldPower.max, true}, StepField::Power));
    e.wireSpeed = static_cast<int>(read(t.wireSpeed, kFieldWireSpeed, StepField::WireSpeed));
    e.speedLimit = static_cast<int>(read(t.speedLimit, kFieldSpeedLimit, StepField::SpeedLimit));
    e.tracking = static_cast<int>(read(t.tracking, kFieldTracking, StepField::Tracking));
    e.customCode = static_cast<int>(read(t.customCode, customCode, StepField::CustomCode));
    e.pulseWidth = static_cast<int>(read(t.pulseWidth, kFieldPulseWidth, StepField::PulseWidth));
    // 131070 x 0.5 = 65535, the largest interval a uint16_t holds, reached at width code 0. For
    // larger widths the product check below sets the limit.
    e.intervalRatio = read(t.intervalRatio, {u8"脉间", 0, 131070}, StepField::IntervalRatio);
    e.negPressure = static_cast<int>(read(t.negPressure, {u8"负压", 0, 255, true}, StepField::NegPressure));
    // The checks across fields need real readings, not the zeros left after a failure.
    if (bad != StepField::None) return e;
    // The interval is checked with or without a custom code. Its fraction is dropped first, as
    // storing does, and width code 0 counts as 0.5: ratio 9 there gives 4.5 and is checked as 4.
    if (e.customCode != 0 && !FitsField(e.power, kFieldPower)) {
        bad = StepField::Power;
        if (message) *message = FieldRangeMessage(kFieldPower);
    } else if (!FitsField(std::trunc(e.intervalRatio * (e.pulseWidth == 0 ? 0.5 : e.pulseWidth)),
                          kFieldPulseInterval)) {
        bad = StepField::IntervalRatio;
        if (message) *message = FieldRangeMessage(kFieldPulseInterval);
    }
    return e;
}

// The last cut is a kind of its own only from three cuts on: with n = 2, step 1 is kCutMiddle;
// with n = 3, step 2 is kCutLast. A single cut is kCutFirst.
uint8_t StepCutKind(int s, int n) {
    if (s == 0) return kCutFirst;
    if (n > 2 && s == n - 1) return kCutLast;
    return kCutMiddle;
}

// Custom codes refine width code 1 only: 1 to 9 read as 1.1 to 1.9 and 10 to 15 as 0.3 to 0.8, for
// example (10 - 7) x 0.1. Other combinations print the plain width code.
std::string CustomWidthText(uint8_t widthCode, uint8_t customCode) {
    if (widthCode == 1 && customCode >= 1 && customCode <= 15) {
        const double w = customCode > 9 ? (customCode - 7) * 0.1 : customCode * 0.1 + 1;
        return FormatFixed(w, 1);
    }
    return FormatInt(widthCode);
}

// Width code 0 stands for 0.5, which also avoids a division by zero: interval 4 gives ratio 8.
float IntervalRatioOf(uint16_t interval, uint8_t widthCode) {
    return static_cast<float>(interval) / (widthCode ? static_cast<float>(widthCode) : 0.5f);
}

// n is a count, while the table functions take n - 1. The last grade whose bound does not exceed
// the thickness wins: with bounds 0, 20 and 40, thickness 30 gives grade 1. Grade 0 also results
// when no bound fits or the selection has no index.
int LookupGrade(const ProcessLibraryTable& table, int material, int mode, int n, double thickness) {
    if (ProcessStepIndex(material, mode, n - 1, 0, 0) < 0) return 0;
    int grade = 0;
    for (int g = 0; g < kProcessGrades; ++g)
        if (ProcessGradeBound(table, material, mode, n - 1, g, 0) <= thickness) grade = g;
    return grade;
}

// Scales power x factor x 0.1 by the pulse's share of the period: width 10, interval 40, power 5
// and factor 1 give 0.5 x 10 / 50 = 0.1. Width code 0 as 0.5 keeps the divisor above 0 even with
// interval 0.
float MeanCurrent(uint8_t widthCode, uint8_t power, uint16_t interval, float currentFactor) {
    const float w = widthCode ? static_cast<float>(widthCode) : 0.5f;
    return w * (static_cast<float>(power) * currentFactor) * 0.1f / (w + static_cast<float>(interval));
}

ProcessStepModel::ProcessStepModel(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint,
                                   CutCalculationContext ctx)
    : m_device(device), m_libs(libs), m_showHint(showHint), m_ctx(ctx) {
    m_ctx.currentFactor = device.m_fCurrentFactor;
}

// Strategy and grade are arguments because StoreAtOk also reads strategies other than the selected
// one; material and cut count are the model's. Null when there is no such index or no library.
const ProcessStepRecord* ProcessStepModel::TableStep(int t, int g, int s) const {
    const int i = ProcessStepIndex(m_material, t, m_n - 1, g, s);
    if (i < 0 || !Table()) return nullptr;
    return &Table()->steps[static_cast<size_t>(i)];
}

ProcessStepRecord* ProcessStepModel::TableStep(int t, int g, int s) {
    return const_cast<ProcessStepRecord*>(std::as_const(*this).TableStep(t, g, s));
}

void ProcessStepModel::LoadAtInit(float thickness, float wireDiameter) {
    m_thickness = thickness;
    m_wire = wireDiameter;
    LoadDeviceProcessLibrary(m_device, m_libs, false);
    if (!m_device.m_pProcessLib) m_device.m_pProcessLib = &m_libs.System();
    // Brought into range before Reload, because m_n bounds the loops over the step arrays.
    m_material = std::clamp<int>(m_device.m_nMaterial, 0, kProcessMaterials - 1);
    m_mode = std::clamp<int>(m_device.m_nCutStrategy, 0, kProcessStrategies - 1);
    m_n = std::clamp<int>(m_device.m_nCutCount, 1, kProcessMaxCuts);
    Reload();
    // Only the two values worked out for this thickness go to the device now; the other fields of
    // its steps wait for SaveLibrary or StoreAtOk.
    for (int s = 0; s < m_n; ++s) {
        m_device.m_cutSteps[static_cast<size_t>(s)].tracking = m_steps[static_cast<size_t>(s)].tracking;
        m_device.m_cutSteps[static_cast<size_t>(s)].speedLimit = m_steps[static_cast<size_t>(s)].speedLimit;
    }
}

// Refills every entry from the table, blanking those past the cut count so that none keeps an
// earlier selection's values. Tracking and speed limit are replaced by the library's values for
// the thickness. Earlier edits are not lost, as ModifyStep writes them to the table too.
void ProcessStepModel::CopySteps(int grade, float trackingThickness) {
    m_grade = grade;
    for (int s = 0; s < kProcessMaxCuts; ++s) {
        auto& r = m_steps[static_cast<size_t>(s)];
        const ProcessStepRecord* t = s < m_n ? TableStep(m_mode, grade, s) : nullptr;
        r = t ? *t : ProcessStepRecord{};
        if (!t) continue;
        r.tracking = ProcessLibGetStepValue(*Table(), m_material, m_mode, m_n - 1, grade, s, trackingThickness,
                                            m_device.m_nTrackingCorrection);
        r.speedLimit = static_cast<uint8_t>(
            ProcessLibInterpolate(*Table(), m_material, m_mode, m_n - 1, grade, s, m_thickness) & 0xFF);
    }
    for (int s = 0; s < m_n; ++s) ComputeDerived(s);
    m_selected = 0;
}

void ProcessStepModel::Reload() {
    const int grade = Table() ? LookupGrade(*Table(), m_material, m_mode, m_n, m_thickness) : 0;
    CopySteps(grade, m_thickness);
}

// A custom step shows its record's pulse values; any other gets them from the calculation. The
// current returned there changes only the shown amperes, while the record keeps its own.
void ProcessStepModel::ComputeDerived(int s) {
    auto& r = m_steps[static_cast<size_t>(s)];
    auto& d = m_derived[static_cast<size_t>(s)];
    if (r.customCode != 0) {
        d.intervalRatio = IntervalRatioOf(r.pulseInterval, r.pulseWidth);
        d.pulseWidth = r.pulseWidth;
        d.powerAmp = r.powerAmp;
        m_shownAmps[static_cast<size_t>(s)] = static_cast<float>(r.current * 0.1);
        return;
    }
    const uint8_t c = ProcessLibMakeCutParameters(r.current, d, m_thickness, m_device.m_fWireFactor * m_wire,
                                                  m_material, StepCutKind(s, m_n), m_ctx);
    m_shownAmps[static_cast<size_t>(s)] = static_cast<float>(c * 0.1);
}

// Out of range is ignored. As in SetMode and SetCutCount, a reload follows because grade, records
// and derived values all depend on the selection.
void ProcessStepModel::SetMaterial(int m) {
    if (m < 0 || m >= kProcessMaterials) return;
    m_material = m;
    Reload();
}

void ProcessStepModel::SetMode(int t) {
    if (t < 0 || t >= kProcessStrategies) return;
    m_mode = t;
    Reload();
}

void ProcessStepModel::SetCutCount(int n) {
    if (n < 1 || n > kProcessMaxCuts) return;
    m_n = n;
    Reload();
}

// Ignores changes of up to 1, measured from the last accepted thickness: from 40, typing 40.8 does
// nothing, but 41.5 after it reloads. The negated test also turns away NaN, for which both
// comparisons are false.
bool ProcessStepModel::ThicknessTyped(float thickness) {
    if (!(std::fabs(thickness - m_thickness) > 1.0f && thickness > 0.1f)) return false;
    m_thickness = thickness;
    Reload();
    return true;
}

// Recalculates in place, without Reload, so records and selection stay. Custom steps are left out
// since their pulse values do not depend on the wire.
void ProcessStepModel::SetWireDiameter(float w) {
    m_wire = w;
    if (!(w > 0.0f)) return;
    for (int s = 0; s < m_n; ++s)
        if (m_steps[static_cast<size_t>(s)].customCode == 0) ComputeDerived(s);
}

// The argument only picks the grade; tracking, limit and pulse values are still worked out for
// m_thickness. The next Reload returns to the grade of m_thickness.
void ProcessStepModel::CustomGrade(double thickness) {
    const int grade = Table() ? LookupGrade(*Table(), m_material, m_mode, m_n, thickness) : 0;
    CopySteps(grade, m_thickness);
}

void ProcessStepModel::Select(int s) {
    if (s >= 0 && s < m_n) m_selected = s;
}

std::array<std::string, kStepColumns> ProcessStepModel::Row(int s) const {
    const auto& r = m_steps[static_cast<size_t>(s)];
    const auto& d = m_derived[static_cast<size_t>(s)];
    const bool custom = r.customCode != 0;
    return {FormatInt(s + 1),
            FormatInt(r.allowance),
            FormatInt(r.sparkGap),
            FormatFixed(m_shownAmps[static_cast<size_t>(s)], 1),
            FormatInt(r.wireSpeed),
            custom ? CustomWidthText(r.pulseWidth, r.customCode) : FormatInt(d.pulseWidth),
            FormatFixed(d.intervalRatio, 2),
            FormatInt(custom ? r.powerAmp : d.powerAmp),
            FormatInt(r.speedLimit),
            FormatInt(r.tracking),
            FormatInt(r.negPressure),
            FormatInt(r.customCode)};
}

StepEditTexts ProcessStepModel::Fields(int s) const {
    const auto& r = m_steps[static_cast<size_t>(s)];
    const auto& d = m_derived[static_cast<size_t>(s)];
    // The electrical values are the step's row: the current the calculation
    // gives and, without a custom code, the derived width and power (a
    // record may keep 0 there, which the machine never gets).
    const bool custom = r.customCode != 0;
    StepEditTexts t;
    t.allowance = FormatInt(r.allowance);
    t.sparkGap = FormatInt(r.sparkGap);
    t.current = FormatFixed(m_shownAmps[static_cast<size_t>(s)], 1);
    t.power = FormatInt(custom ? r.powerAmp : d.powerAmp);
    t.wireSpeed = FormatInt(r.wireSpeed);
    t.speedLimit = FormatInt(r.speedLimit);
    t.tracking = FormatInt(r.tracking);
    t.customCode = FormatInt(r.customCode);
    // The plain width code, as this text is read back as a number, not the text of
    // CustomWidthText: with width code 1 and custom code 10 the row reads 0.3 and this field 1.
    t.pulseWidth = FormatInt(custom ? r.pulseWidth : d.pulseWidth);
    t.intervalRatio = FormatFixed(d.intervalRatio, 2);
    t.negPressure = FormatInt(r.negPressure);
    return t;
}

std::string ProcessStepModel::ProcessCode() const {
    return FormatInt(m_n) + "-" + FormatInt(m_material) + "-" + FormatInt(m_grade);
}

std::string ProcessStepModel::ThicknessRange() const {
    return Table() ? ProcessLibThicknessRangeLabel(*Table(), m_material, m_mode, m_n - 1, m_grade) : std::string();
}

std::array<std::string, kProcessMaterials> ProcessStepModel::MaterialNames() const {
    std::array<std::string, kProcessMaterials> names;
    if (Table())
        for (int m = 0; m < kProcessMaterials; ++m) names[static_cast<size_t>(m)] = MaterialName(*Table(), m);
    return names;
}

int ProcessStepModel::SelectedAllowance() const { return m_steps[static_cast<size_t>(m_selected)].allowance; }
int ProcessStepModel::SelectedSparkGap() const { return m_steps[static_cast<size_t>(m_selected)].sparkGap; }

// Leaves r.current and r.customCode to the caller: the test near the end compares the edit with
// their old values, so they must not be written earlier. c returns the current in tenths of an
// ampere.
void ProcessStepModel::ApplyElectrical(const StepEdit& e, int& c) {
    const int s = m_selected;
    auto& r = m_steps[static_cast<size_t>(s)];
    auto& d = m_derived[static_cast<size_t>(s)];
    c = static_cast<int>(std::floor(e.current * 10.0 + 0.5));
    c = std::clamp(c, 0, 255);
    if (e.customCode != 0) {
        const auto width = ClampTo<uint8_t>(e.pulseWidth);
        const float ratio = static_cast<float>(e.intervalRatio);
        // Multiplied as the float it is kept as: widened to double first,
        // 4.1f x 10 is 40.99999905 and would store 40.
        const float interval = ratio * (width ? static_cast<float>(width) : 0.5f);
        // The fraction is dropped on storing, but the derived ratio keeps the entered value: 4.15
        // x 10 stores 41, and after a reload ComputeDerived shows 4.10.
        r.pulseInterval = static_cast<uint16_t>(std::clamp(static_cast<double>(interval), 0.0, 65535.0));
        r.pulseWidth = width;
        r.powerAmp = ClampTo<uint8_t>(e.power);
        d.intervalRatio = ratio;
        d.pulseWidth = width;
        d.powerAmp = r.powerAmp;
        // In this transfer mode the row shows the mean worked out from the pulse values; the
        // record still gets the entered current.
        m_shownAmps[static_cast<size_t>(s)] =
            m_device.m_nTransferMode == kTransferControllerC
                ? MeanCurrent(width, r.powerAmp, r.pulseInterval, m_device.m_fCurrentFactor)
                : static_cast<float>(e.current);
        return;
    }
    // An unchanged current on a step without custom code keeps its derived values; leaving a
    // custom code forces the calculation, as they held custom pulse data. The returned current
    // replaces c and thereby what ModifyStep stores.
    if (c >= 2 && c < 150 && (c != r.current || r.customCode != 0))
        c = ProcessLibMakeCutParameters(static_cast<uint8_t>(c), d, m_thickness, m_device.m_fWireFactor * m_wire,
                                        m_material, StepCutKind(s, m_n), m_ctx);
    m_shownAmps[static_cast<size_t>(s)] = static_cast<float>(c * 0.1);
}

bool ProcessStepModel::ModifyStep(const StepEdit& e) {
    const int s = m_selected;
    auto& r = m_steps[static_cast<size_t>(s)];
    const uint8_t shownTracking = r.tracking;
    int c = 0;
    ApplyElectrical(e, c);
    r.current = static_cast<uint8_t>(c);
    r.allowance = ClampTo<int8_t>(e.allowance);
    r.wireSpeed = ClampTo<int8_t>(e.wireSpeed);
    r.sparkGap = ClampTo<uint8_t>(e.sparkGap);
    r.speedLimit = ClampTo<uint8_t>(e.speedLimit);
    r.negPressure = static_cast<uint8_t>(std::clamp(e.negPressure, 0, 3));
    r.tracking = ClampTo<uint8_t>(e.tracking);
    r.customCode = ClampTo<uint8_t>(e.customCode);

    if (ProcessStepRecord* t = TableStep(m_mode, m_grade, s)) {
        // The plain copy would put the limit for this thickness into the record;
        // ProcessLibStoreEditedValue below takes that value instead, so the old one goes back.
        const uint8_t keepLimit = t->speedLimit;
        *t = r;
        t->speedLimit = keepLimit;
    }
    m_device.m_cutParams[static_cast<size_t>(s)] = m_derived[static_cast<size_t>(s)];

    bool warn = false;
    if (r.tracking != 0 && r.tracking != shownTracking && m_showHint) {
        warn = true;
        m_showHint = 0;
    }
    // Has to follow the copy into the table, which would overwrite whatever these calls put into
    // that record.
    if (Table()) {
        ProcessLibSetStepValue(*Table(), m_material, m_mode, m_n - 1, m_grade, s, r.tracking, m_thickness,
                               m_device.m_nTrackingCorrection);
        ProcessLibStoreEditedValue(*Table(), m_material, m_mode, m_n - 1, m_grade, s, r.speedLimit, m_thickness);
    }
    return warn;
}

// Uses the selected entry as working space for ApplyElectrical, which needs the old record for its
// comparison, and then puts the three saved parts back.
ParamSegmentValues ProcessStepModel::ParamSegment(const StepEdit& e) {
    // The segment takes the edited values; the library and the list stay.
    const auto keepStep = m_steps[static_cast<size_t>(m_selected)];
    const auto keepDerived = m_derived[static_cast<size_t>(m_selected)];
    const auto keepAmps = m_shownAmps[static_cast<size_t>(m_selected)];
    int c = 0;
    ApplyElectrical(e, c);
    const auto& r = m_steps[static_cast<size_t>(m_selected)];
    const auto& d = m_derived[static_cast<size_t>(m_selected)];
    ParamSegmentValues v;
    v.customCode = ClampTo<uint8_t>(e.customCode);
    if (v.customCode == 0) {
        v.pulseWidth = d.pulseWidth;
        v.intervalRatio = d.intervalRatio;
        v.powerAmp = d.powerAmp;
    } else {
        v.powerAmp = r.powerAmp;
        v.pulseWidth = r.pulseWidth;
        v.pulseInterval = r.pulseInterval;
        v.intervalRatio = d.intervalRatio;
    }
    v.tracking = ClampTo<uint8_t>(e.tracking);
    v.wireSpeed = ClampTo<int8_t>(e.wireSpeed);
    v.speedLimit = ClampTo<uint8_t>(e.speedLimit);
    v.negPressure = static_cast<uint8_t>(std::clamp(e.negPressure, 0, 3));
    // Only now, since r and d refer to the very entries being restored.
    m_steps[static_cast<size_t>(m_selected)] = keepStep;
    m_derived[static_cast<size_t>(m_selected)] = keepDerived;
    m_shownAmps[static_cast<size_t>(m_selected)] = keepAmps;
    return v;
}

// The copy's tracking was worked out for one thickness and correction, so the library record keeps
// its own. The device's steps are updated even if writing the file fails.
bool ProcessStepModel::SaveLibrary() {
    for (int s = 0; s < m_n; ++s) {
        const auto& r = m_steps[static_cast<size_t>(s)];
        m_device.m_cutSteps[static_cast<size_t>(s)] = r;
        if (ProcessStepRecord* t = TableStep(m_mode, m_grade, s)) {
            const uint8_t keepTracking = t->tracking;
            *t = r;
            t->tracking = keepTracking;
        }
    }
    return SaveSystemProcessLibrary(m_device, m_libs);
}

// Choosing the system file by its path goes back to the shared table instead of loading it as an
// own library. A load that fails clears path and flag, so UpdateLibraryCaption then drops the
// bracketed name.
void ProcessStepModel::ChooseLibrary(const std::string& path) {
    if (SamePathIgnoringCase(path, PathToCp936(m_libs.SystemPath()))) {
        m_device.m_pProcessLib = &m_libs.System();
        m_device.m_strProcessLibPath.clear();
        m_device.m_bOwnProcessLib = 0;
        m_device.m_bProcessLibLoaded = 0;
    } else {
        m_device.m_strProcessLibPath = path;
        LoadDeviceProcessLibrary(m_device, m_libs, true);
        if (!m_device.m_bProcessLibLoaded) {
            m_device.m_strProcessLibPath.clear();
            m_device.m_bOwnProcessLib = 0;
        }
    }
    Reload();
}

bool ProcessStepModel::RenameMaterial(const std::string& cp936) {
    if (cp936.empty() || !Table()) return false;
    SetMaterialName(*Table(), m_material, cp936);
    return true;
}

// Hands the selection and its steps to the device, then adds steps from other strategies: the
// first of kStepStrategyZ1 and, for cutMode 1, those of kStepStrategyZ2 into straight. Without a
// library only the first part happens.
void ProcessStepModel::StoreAtOk(int cutMode, StraightSteps& straight) {
    m_device.m_nThicknessGrade = static_cast<uint8_t>(m_grade);
    m_device.m_nMaterial = static_cast<uint8_t>(m_material);
    m_device.m_nCutCount = static_cast<uint8_t>(m_n);
    m_device.m_nCutStrategy = static_cast<uint8_t>(m_mode);
    for (int s = 0; s < m_n; ++s) {
        const auto& r = m_steps[static_cast<size_t>(s)];
        m_device.m_cutSteps[static_cast<size_t>(s)] = r;
        if (ProcessStepRecord* t = TableStep(m_mode, m_grade, s)) {
            // Both values in the copy belong to this thickness; the record keeps its own, as edits
            // already went in through ModifyStep.
            const uint8_t keepLimit = t->speedLimit, keepTracking = t->tracking;
            *t = r;
            t->speedLimit = keepLimit;
            t->tracking = keepTracking;
        }
        m_device.m_cutParams[static_cast<size_t>(s)] = m_derived[static_cast<size_t>(s)];
    }
    if (!Table()) return;

    const auto fromRecord = [](const ProcessStepRecord& r) {
        CutParamEntry d;
        d.intervalRatio = IntervalRatioOf(r.pulseInterval, r.pulseWidth);
        d.pulseWidth = r.pulseWidth;
        d.powerAmp = r.powerAmp;
        return d;
    };

    if (const ProcessStepRecord* z1 = TableStep(kStepStrategyZ1, m_grade, 0)) {
        ProcessStepRecord r = *z1;
        r.tracking = ProcessLibGetStepValue(*Table(), m_material, kStepStrategyZ1, m_n - 1, m_grade, 0, m_thickness,
                                            m_device.m_nTrackingCorrection);
        CutParamEntry d;
        if (r.customCode != 0) d = fromRecord(r);
        else ProcessLibMakeCutParameters(r.current, d, m_thickness, m_wire, m_material, kCutFirst, m_ctx);
        m_device.m_cutSteps[kSpecialPassStep] = r;
        m_device.m_cutParams[kSpecialPassStep] = d;
    }

    if (cutMode != 1) return;
    // These steps are worked out with grade 0 and this thickness, whatever m_grade and m_thickness
    // are.
    constexpr float kStraightThickness = 5.0f;
    for (int s = 0; s < m_n; ++s) {
        const ProcessStepRecord* z2 = TableStep(kStepStrategyZ2, 0, s);
        // The caller's entry stays as it was when the table has no such step.
        if (!z2) continue;
        ProcessStepRecord r = *z2;
        r.tracking = ProcessLibGetStepValue(*Table(), m_material, kStepStrategyZ2, m_n - 1, 0, s, kStraightThickness,
                                            m_device.m_nTrackingCorrection);
        r.speedLimit = static_cast<uint8_t>(
            ProcessLibInterpolate(*Table(), m_material, kStepStrategyZ2, m_n - 1, 0, s, kStraightThickness) & 0xFF);
        CutParamEntry d;
        if (r.customCode != 0) d = fromRecord(r);
        else ProcessLibMakeCutParameters(r.current, d, kStraightThickness, m_wire, m_material, StepCutKind(s, m_n),
                                         m_ctx);
        straight.steps[static_cast<size_t>(s)] = r;
        straight.derived[static_cast<size_t>(s)] = d;
    }
}

}  // namespace sparvik
