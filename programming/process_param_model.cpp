/*
 * Looks up the steps of one selection in the device's active process library, works out the values
 * to show for them, and writes edits straight into that library in memory. Init takes over the
 * device's settings; Fetch then fixes material, cut index, mode and grade from the combos, and the
 * rows, fields and edits go by these until the next Fetch. Shown currents, limits and trackings
 * sit in arrays indexed by step. Accept hands the results to the device, while Cancel reloads the
 * library after changes.
 */
#include "programming/process_param_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/process_thickness.h"
#include "programming/dialog_numbers.h"

namespace sparvik {

ProcessParamModel::ProcessParamModel(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint,
                                     CutCalculationContext ctx)
    : m_device(device), m_libs(libs), m_showHint(showHint), m_ctx(ctx) {
    m_ctx.currentFactor = device.m_fCurrentFactor;
}

void ProcessParamModel::Init() {
    m_thickness = m_device.m_fThickness;
    m_wire = m_device.m_fWireDiameter;
    // The spin works in tenths so that 0.5 + 15 x 0.1 ends at 2.0 and not
    // one step beyond.
    m_coolantTenths = std::clamp(static_cast<int>(std::lround(m_device.m_fWireFactor * 10.0f)), 5, 20);
    m_correction = m_device.m_nTrackingCorrection;
    // Fetch dereferences this pointer without a test, so Init has to run before it.
    if (!m_device.m_pProcessLib) m_device.m_pProcessLib = &m_libs.System();
    // Material starts on the first entry, but cut count and mode start unselected, so FetchEnabled
    // is false until both are chosen.
    comboMaterial = 0;
    comboCut = comboMode = -1;
    m_fetched = false;
}

// Keeps a combo value of -1 out of the table lookup. Thickness runs from 0.1 to just under 5000,
// the wire from 0.02 to just under 1.
bool ProcessParamModel::FetchEnabled() const {
    return comboMaterial >= 0 && comboCut >= 0 && comboMode >= 0 && m_thickness >= 0.1 && m_thickness < 5000.0 &&
           m_wire >= 0.02f && m_wire < 1.0f;
}

// Null when the selection has no index in the table or no library is set. It uses the values fixed
// by Fetch, so moving a combo afterwards does not redirect it.
const ProcessStepRecord* ProcessParamModel::TableStep(int s) const {
    const int i = ProcessStepIndex(m_material, m_mode, m_cutIndex, m_grade, s);
    if (i < 0 || !m_device.m_pProcessLib) return nullptr;
    return &m_device.m_pProcessLib->steps[static_cast<size_t>(i)];
}

ProcessStepRecord* ProcessParamModel::TableStep(int s) {
    return const_cast<ProcessStepRecord*>(std::as_const(*this).TableStep(s));
}

void ProcessParamModel::Fetch() {
    if (!FetchEnabled()) return;
    m_material = comboMaterial;
    m_cutIndex = comboCut;
    m_mode = comboMode;
    // LookupGrade wants a cut count, whereas m_cutIndex starts from 0: index 2 is passed as 3
    // cuts. The grade must be set before ComputeRow, whose TableStep call uses it.
    m_grade = LookupGrade(*m_device.m_pProcessLib, m_material, m_mode, m_cutIndex + 1, m_thickness);
    m_fetched = true;
    for (int s = 0; s <= m_cutIndex; ++s) ComputeRow(s);
    m_selected = 0;
}

// The calculation runs for a custom step too, because the shown current is the value it returns;
// the pulse values then come from the record instead of calc.
void ProcessParamModel::ComputeRow(int s) {
    const ProcessStepRecord* r = TableStep(s);
    if (!r) return;
    const auto i = static_cast<size_t>(s);
    const int n = m_cutIndex + 1;
    CutParamEntry calc;
    const uint8_t c = ProcessLibMakeCutParameters(r->current, calc, m_thickness, m_wire * Coolant(), m_material,
                                                  StepCutKind(s, n), m_ctx);
    if (r->customCode != 0) {
        m_derived[i] = {IntervalRatioOf(r->pulseInterval, r->pulseWidth), r->pulseWidth, r->powerAmp, {0, 0}};
    } else {
        m_derived[i] = calc;
    }
    m_shownCurrent[i] = c;
    m_shownAmps[i] = static_cast<float>(c * 0.1);
    const auto& table = *m_device.m_pProcessLib;
    m_limit[i] = ProcessLibInterpolate(table, m_material, m_mode, m_cutIndex, m_grade, s, static_cast<float>(m_thickness));
    m_tracking[i] = ProcessLibGetStepValue(table, m_material, m_mode, m_cutIndex, m_grade, s,
                                           static_cast<float>(m_thickness), static_cast<int8_t>(m_correction));
}

void ProcessParamModel::Select(int s) {
    if (s >= 0 && s < StepCount()) m_selected = s;
}

// The positions match the column numbers in the header: current at 3, speed limit at 8, tracking
// at 9. A missing record gives empty texts.
std::array<std::string, kStepColumns> ProcessParamModel::Row(int s) const {
    const ProcessStepRecord* r = TableStep(s);
    if (!r) return {};
    const auto i = static_cast<size_t>(s);
    const auto& d = m_derived[i];
    const bool custom = r->customCode != 0;
    return {FormatInt(s + 1),
            FormatInt(r->allowance),
            FormatInt(r->sparkGap),
            FormatFixed(m_shownAmps[i], 1),
            FormatInt(r->wireSpeed),
            custom ? CustomWidthText(r->pulseWidth, r->customCode) : FormatInt(d.pulseWidth),
            FormatFixed(d.intervalRatio, 2),
            FormatInt(custom ? r->powerAmp : d.powerAmp),
            FormatInt(m_limit[i] & 0xFF),
            FormatInt(m_tracking[i]),
            FormatInt(r->negPressure),
            FormatInt(r->customCode)};
}

StepEditTexts ProcessParamModel::Fields(int s) const {
    const ProcessStepRecord* r = TableStep(s);
    if (!r) return {};
    // The electrical values as the step's row shows them (see Row).
    const auto i = static_cast<size_t>(s);
    const auto& d = m_derived[i];
    const bool custom = r->customCode != 0;
    StepEditTexts t;
    t.allowance = FormatInt(r->allowance);
    t.current = FormatFixed(m_shownAmps[i], 1);
    t.wireSpeed = FormatInt(r->wireSpeed);
    t.sparkGap = FormatInt(r->sparkGap);
    t.speedLimit = FormatInt(r->speedLimit);
    t.customCode = FormatInt(r->customCode);
    t.negPressure = FormatInt(r->negPressure);
    t.pulseWidth = FormatInt(custom ? r->pulseWidth : d.pulseWidth);
    t.intervalRatio = FormatFixed(custom ? IntervalRatioOf(r->pulseInterval, r->pulseWidth) : d.intervalRatio, 2);
    t.power = FormatInt(custom ? r->powerAmp : d.powerAmp);
    t.tracking = FormatInt(m_tracking[static_cast<size_t>(s)]);
    return t;
}

std::string ProcessParamModel::ProcessCode() const {
    return FormatInt(m_cutIndex + 1) + "-" + FormatInt(m_material) + "-" + FormatInt(m_grade);
}

std::string ProcessParamModel::ThicknessRange() const {
    return m_device.m_pProcessLib
               ? ProcessLibThicknessRangeLabel(*m_device.m_pProcessLib, m_material, m_mode, m_cutIndex, m_grade)
               : std::string();
}

std::array<std::string, kProcessMaterials> ProcessParamModel::MaterialNames() const {
    std::array<std::string, kProcessMaterials> names;
    if (m_device.m_pProcessLib)
        for (int m = 0; m < kProcessMaterials; ++m)
            names[static_cast<size_t>(m)] = MaterialName(*m_device.m_pProcessLib, m);
    return names;
}

bool ProcessParamModel::CustomSelected() const {
    const ProcessStepRecord* r = m_fetched ? TableStep(m_selected) : nullptr;
    return r && r->customCode != 0;
}

// Writes the edit into the library record at once; the file changes only with Save. Values are
// clamped before the narrowing casts, which would otherwise wrap, and negPressure is held to 0 to
// 3. Returns false without writing when nothing was fetched or the step has no record.
bool ProcessParamModel::ModifyStep(const StepEdit& e) {
    ProcessStepRecord* r = m_fetched ? TableStep(m_selected) : nullptr;
    if (!r) return false;
    const auto i = static_cast<size_t>(m_selected);
    const int n = m_cutIndex + 1;
    r->allowance = static_cast<int8_t>(std::clamp(e.allowance, -128, 127));
    // Amperes to tenths, rounded half up: 3.25 gives 32.5 + 0.5 = 33.
    int c = std::clamp(static_cast<int>(std::floor(e.current * 10.0 + 0.5)), 0, 255);
    if (e.customCode != 0) {
        const auto width = static_cast<uint8_t>(std::clamp(e.pulseWidth, 0, 255));
        // Width code 0 counts as 0.5, as in IntervalRatioOf. Storing cuts off the fraction and the
        // shown ratio is derived from what was stored: 4.15 x 10 = 41.5 is kept as 41 and shown as
        // 4.10.
        const double interval = e.intervalRatio * (width ? width : 0.5);
        r->pulseWidth = width;
        r->pulseInterval = static_cast<uint16_t>(std::clamp(interval, 0.0, 65535.0));
        r->powerAmp = static_cast<uint8_t>(std::clamp(e.power, 0, 255));
        m_derived[i] = {IntervalRatioOf(r->pulseInterval, width), width, r->powerAmp, {0, 0}};
        m_shownAmps[i] = m_device.m_nTransferMode == kTransferControllerC
                             ? MeanCurrent(width, r->powerAmp, r->pulseInterval, m_device.m_fCurrentFactor)
                             : static_cast<float>(e.current);
    } else {
        // Outside 2 to 149 tenths the calculation is skipped, so the entered current is kept and
        // m_derived stays as it was. Inside, the current it returns replaces the entered one.
        if (c >= 2 && c < 150)
            c = ProcessLibMakeCutParameters(static_cast<uint8_t>(c), m_derived[i], m_thickness, m_wire * Coolant(),
                                            m_material, StepCutKind(m_selected, n), m_ctx);
        m_shownAmps[i] = static_cast<float>(c * 0.1);
    }
    m_shownCurrent[i] = static_cast<uint8_t>(c);
    r->current = static_cast<uint8_t>(c);
    r->wireSpeed = static_cast<int8_t>(std::clamp(e.wireSpeed, -128, 127));
    r->sparkGap = static_cast<uint8_t>(std::clamp(e.sparkGap, 0, 255));
    r->customCode = static_cast<uint8_t>(std::clamp(e.customCode, 0, 255));
    r->negPressure = static_cast<uint8_t>(std::clamp(e.negPressure, 0, 3));

    const auto tracking = static_cast<uint8_t>(std::clamp(e.tracking, 0, 255));
    bool warn = false;
    // Compares with the tracking shown so far, so it must come before m_tracking is refreshed
    // below. Clearing m_showHint, which belongs to the caller, stops further warnings until the
    // caller sets it again.
    if (tracking != 0 && tracking != m_tracking[i] && m_showHint) {
        warn = true;
        m_showHint = 0;
    }
    auto& table = *m_device.m_pProcessLib;
    const auto t = static_cast<float>(m_thickness);
    ProcessLibSetStepValue(table, m_material, m_mode, m_cutIndex, m_grade, m_selected, tracking, t,
                           static_cast<int8_t>(m_correction));
    ProcessLibStoreEditedValue(table, m_material, m_mode, m_cutIndex, m_grade, m_selected,
                               static_cast<uint8_t>(std::clamp(e.speedLimit, 0, 255)), t);
    // Read back rather than copied from the edit, so the row shows what the library now gives for
    // this thickness.
    m_limit[i] = ProcessLibInterpolate(table, m_material, m_mode, m_cutIndex, m_grade, m_selected, t);
    m_tracking[i] = ProcessLibGetStepValue(table, m_material, m_mode, m_cutIndex, m_grade, m_selected, t,
                                           static_cast<int8_t>(m_correction));
    m_changed = true;
    return warn;
}

void ProcessParamModel::CoolantSpin(bool up) {
    if (up && m_coolantTenths < 20) ++m_coolantTenths;
    if (!up && m_coolantTenths > 5) --m_coolantTenths;
}

// The limits are -20 and 20: at -19 a step down is still taken, at -20 it is not.
void ProcessParamModel::CorrectionSpin(bool up) {
    if (up && m_correction < 20) ++m_correction;
    if (!up && m_correction >= -19) --m_correction;
    m_changed = true;
}

std::string ProcessParamModel::CoolantText() const { return FormatFixed(Coolant(), 1); }
std::string ProcessParamModel::CorrectionText() const { return FormatInt(m_correction); }

bool ProcessParamModel::Save() {
    m_device.m_nTrackingCorrection = static_cast<int8_t>(m_correction);
    return SaveSystemProcessLibrary(m_device, m_libs);
}

// Goes by the combo, not by the fetched material, so a rename needs no Fetch.
bool ProcessParamModel::RenameMaterial(const std::string& cp936) {
    if (cp936.empty() || !m_device.m_pProcessLib || comboMaterial < 0) return false;
    SetMaterialName(*m_device.m_pProcessLib, comboMaterial, cp936);
    return true;
}

// The corrections go to the device in any case, a step only if the opener asked for one and Fetch
// has run.
void ProcessParamModel::Accept() {
    m_device.m_nTrackingCorrection = static_cast<int8_t>(m_correction);
    m_device.m_fWireFactor = Coolant();
    if (!m_stepPick || !m_fetched) return;
    const ProcessStepRecord* r = TableStep(m_selected);
    if (!r) return;
    const auto i = static_cast<size_t>(m_selected);
    ProcessStepRecord pick = *r;
    // The picked copy carries the tracking and limit shown for this thickness and the shown
    // current in tenths, 3.2 A becoming 32; the library record itself is unchanged.
    pick.tracking = static_cast<uint8_t>(m_tracking[i]);
    pick.speedLimit = static_cast<uint8_t>(m_limit[i] & 0xFF);
    pick.current = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(m_shownAmps[i] * 10.0f)), 0, 255));
    m_device.m_hfStep = pick;
    m_device.m_hfStepDerived = m_derived[i];
}

void ProcessParamModel::Cancel() {
    // Edits went directly into the library in memory, so undoing them means loading it again.
    if (m_changed) LoadSystemProcessLibrary(m_device, m_libs);
}

}  // namespace sparvik
