/*
 * Holds the values of the track parameter dialog between opening and OK. Load fills them from the
 * device and from the context the opener passed, the setters keep dependent values in step while
 * the user edits, and the const queries work out enabled controls and label texts from the current
 * state. Accept writes the values to the device and returns the rest to the opener. Load has to
 * come first, since Accept stores whatever the values hold, defaults included. Writing through
 * Values() bypasses the rules in the setters.
 */
#include "programming/track_param_model.h"

#include <algorithm>

#include "core/machine_fields.h"
#include "platform/codepage.h"
#include "programming/dialog_numbers.h"
#include "config/process_library_edit.h"

namespace sparvik {

// The model keeps its own copy of the context, so this has to run before the model is constructed.
// taperTwoProfiles is not taken from the device and stays as the opener set it.
void TrackParamContext::FillFromDevice(const CDeviceInfo& d) {
    autoProgMode = d.m_nAutoProgramMode;
    topIsDrawing = d.m_bTopDrawingSize;
    varTaper = d.m_bVariableTaper;
    inclinedVarTaper = d.m_bOneSideSlope;
    inclinedTop = d.m_bSlopedTop;
    rememberAdjust = d.m_bRememberSize;
    returnPath = d.m_bReturn;
    cornerClearMode = d.m_cornerClearMode;
    returnLineOn = d.m_bReturnLine;
    returnLineLen = d.m_fReturnLine;
    pauseAtClose = d.m_bPauseAtClose;
    pauseAfterFirstCut = d.m_bPauseAfterFirstCut;
    localTrim = d.m_bPartialTrim;
    manualFinish = d.m_bManualFinish;
    manualFinishAmount = d.m_fManualFinish;
}

OffsetText MakeOffsetText(int allowance, int sparkGap, float wireDiameter, float sizeAdjust, bool noOffset) {
    // Single precision as the device keeps it: the text must match what the
    // engine offsets by.
    const float e = static_cast<float>(allowance + sparkGap) * 0.001f + wireDiameter / 2.0f;
    // Allowance and spark gap are in thousandths of the wire's unit. With allowance 50, gap 10 and
    // wire 0.18, e is 0.06 + 0.09 = 0.150.
    const float d = sizeAdjust;
    OffsetText t;
    // Without an adjustment one number serves outer and inner contours alike. noOffset also ends
    // up here, whatever the adjustment is, and shows a plain zero.
    if (d == 0.0f || noOffset) {
        t.formula = Cp936(u8"丝半径 + 调整尺寸 + 火花位 + 余量");
        t.value = noOffset ? std::string("= 0.0") : "= " + FormatFixed(static_cast<double>(e + d), 3);
    } else {
        // The adjustment is added for an outer shape and subtracted for a hole: e 0.150 with d 0.1
        // reads 0.250 and 0.050. The value stays unset, so the second label is not shown.
        t.formula = Cp936(u8"鉬丝割外形 = ") + FormatFixed(static_cast<double>(e + d), 3) +
                    Cp936(u8"，鉬丝割内孔 = ") + FormatFixed(static_cast<double>(e - d), 3);
    }
    return t;
}

// Packs the combo and its depth into one number, which Load splits again: 0 and 1 stand for the
// combo entries, other numbers are a depth.
int CornerClearValue(int cornerCombo, int depth) {
    if (cornerCombo != 2) return std::clamp(cornerCombo, 0, 1);
    const int v = std::clamp(depth, -500, 500);
    // A depth of 0 would read back as combo entry 0, so it becomes 1. For combo 2, depth 700 gives
    // 500 and depth -20 stays -20.
    return v == 0 ? 1 : v;
}

// The device is held by reference and must outlive the model.
TrackParamModel::TrackParamModel(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint,
                                 TrackParamContext ctx, CutCalculationContext calc)
    : m_device(device), m_ctx(ctx), m_steps(device, libs, showHint, calc) {}

void TrackParamModel::Load() {
    const CDeviceInfo& d = m_device;
    m_v.thickness = d.m_fThickness;
    m_v.wireDiameter = d.m_fWireDiameter;
    m_v.offsetSide = std::clamp(d.m_nOffsetMode, 0, 3);
    // The steps are loaded with the thickness and wire diameter, so both are set before this call.
    m_steps.LoadAtInit(m_v.thickness, m_v.wireDiameter);

    // Code types from 4 up have no combo entry. The -1 tells Accept to leave the device's code
    // type alone.
    m_v.codeDialect = d.m_nCodeType < 4 ? d.m_nCodeType : -1;
    m_v.autoProgMode = std::clamp(m_ctx.autoProgMode, 0, 2);
    m_v.ccwCut = d.m_bReverse;
    m_v.cutMode = std::clamp<int>(d.m_nCutKind, 0, 3);
    m_v.taperAngle = d.m_fTaperAngle;
    m_v.topIsDrawing = m_ctx.topIsDrawing;
    m_v.taperTwoProfiles = m_ctx.taperTwoProfiles;
    m_v.varTaper = m_ctx.varTaper;
    m_v.inclinedVarTaper = m_ctx.inclinedVarTaper;
    m_v.inclinedTop = m_ctx.inclinedTop;
    m_v.rememberAdjust = m_ctx.rememberAdjust;
    // Without the remember check the adjustment starts at zero, and Accept then stores that zero
    // in the device unless the user enters another value.
    m_v.sizeAdjust = m_ctx.rememberAdjust ? d.m_fSizeAdjust : 0.0f;
    m_v.overcut = d.m_fOvercut;
    m_v.returnPath = m_ctx.returnPath;
    // Reverses CornerClearValue: a stored -30 becomes combo 2 with depth -30.
    if (m_ctx.cornerClearMode == 0 || m_ctx.cornerClearMode == 1) {
        m_v.cornerCombo = m_ctx.cornerClearMode;
        m_v.cornerDepth = 0;
    } else {
        m_v.cornerCombo = 2;
        m_v.cornerDepth = m_ctx.cornerClearMode;
    }
    m_v.clearCutIndex = std::clamp<int>(d.m_nCornerCutPos, 0, 1);
    m_v.clearOneCutOnly = d.m_bClearOneCut;
    m_v.returnLineOn = m_ctx.returnLineOn;
    m_v.returnLineLen = m_ctx.returnLineLen;
    m_v.pauseAtClose = m_ctx.pauseAtClose;
    m_v.leaveTab = d.m_bReserveTab;
    m_v.tabWidth = d.m_fTabLength;
    m_v.seamLead = d.m_bLeadSeam;
    m_v.seamLeadLen = d.m_fLeadSeam;
    m_v.noOffset = d.m_bNoOffset;
    m_v.chipless = d.m_bChiplessCut;
    m_v.pauseAfterFirstCut = m_ctx.pauseAfterFirstCut;
    m_v.pauseBeforeToolChange = d.m_bPauseBeforeCut;
    m_v.localTrim = m_ctx.localTrim;
    m_v.pauseBeforeTab = d.m_bPauseBeforeTab;
    m_v.pauseAfterTab = d.m_bPauseAfterTab;
    m_v.pauseBeforeTabBreak = d.m_bPauseBeforeTabBreak;
    m_v.tabBreakPauseDist = d.m_fTabBreakDistance;
    m_v.tabOneCut = d.m_bTabOneCut;
    m_v.manualFinish = m_ctx.manualFinish;
    m_v.manualFinishAmount = m_ctx.manualFinishAmount;
    m_returnEnabled = m_v.overcut != 0.0f;

    // Editing existing tracks, other than picking programmed contours, forces the no-jump choice
    // and auto mode 0. The fields are set directly, so the flag that disables control 1324 is not
    // raised as SetContinuousNoJump might do.
    if (m_ctx.trackEditMode && !m_ctx.pickProgrammed) {
        m_v.continuousNoJump = 1;
        m_v.cancelJumpPause = 1;
        m_v.autoProgMode = 0;
    } else if (!(m_v.autoProgMode == 0 && m_v.cutMode != 1)) {
        m_v.continuousNoJump = 0;
    }
}

// Built anew from the values, the steps and the context on each call, so the caller has to ask
// again after a change.
std::map<int, bool> TrackParamModel::Enabling() const {
    const TrackParamValues& v = m_v;
    const int n = m_steps.CutCount();
    const bool committed = m_ctx.historyA || m_ctx.historyB;
    const bool editForced = m_ctx.trackEditMode && !m_ctx.pickProgrammed;
    const bool tabOneCutRow = v.leaveTab && v.tabOneCut && n > 1;
    const bool taperTwin = v.cutMode == 1 && v.taperTwoProfiles && v.codeDialect != 3;
    const bool returnLine = v.cutMode == 0 || v.cutMode == 1;
    // Follows the selected step, so the controls that depend on it can change with the selection
    // alone.
    const bool custom = m_steps.Step(m_steps.Selected()).customCode != 0;
    std::map<int, bool> e;
    for (int id : {1194, 1195, 1049}) e[id] = v.leaveTab;
    e[1196] = v.leaveTab && n > 1;
    e[1214] = !v.leaveTab && n == 1;
    e[1215] = e[1223] = tabOneCutRow;
    e[1062] = tabOneCutRow && v.pauseBeforeTabBreak;
    e[1052] = tabOneCutRow && v.manualFinish;
    for (int id : {1051, 1202, 1218}) e[id] = v.cutMode == 1;
    e[1220] = e[1226] = taperTwin;
    e[1201] = returnLine;
    e[1059] = returnLine && v.returnLineOn;
    e[1197] = v.autoProgMode == 0 && v.cutMode != 1 && !editForced;
    e[1206] = !editForced;
    e[1210] = m_returnEnabled;
    e[1213] = v.sizeAdjust != 0.0f;
    for (int id : {1048, 1319, 1053, 1320}) e[id] = !v.noOffset;
    e[1060] = v.seamLead;
    e[1061] = v.cornerCombo == 2;
    e[1228] = v.cornerCombo != 0;
    e[1227] = v.cornerCombo != 0 && v.clearOneCutOnly;
    e[1211] = n > 1;
    e[1212] = !v.pauseBeforeToolChange && n > 1;
    // Local trim needs an odd number of cuts above one, such as 3 or 5. Accept applies the same
    // test to trimSegMode.
    e[1219] = n % 2 == 1 && n > 1;
    e[1353] = v.chipless;
    for (int id : {1055, 1056, 1057, 1297, 1298, 1299, 1300}) e[id] = custom;
    e[1217] = false;
    for (int id : {1203, 1216, 1191}) e[id] = !committed;
    e[1236] = e[1047] = !(committed && v.cutMode >= 1);
    // Unlike the rules using committed, this one looks at the history of track A only.
    e[1198] = e[1230] = !(m_ctx.historyA && (v.cutMode == 0 || v.cutMode == 1)) && !m_ctx.trackEditMode;
    e[1324] = !m_offsetComboDisabled;
    return e;
}

bool TrackParamModel::Enabled(int id) const {
    const auto e = Enabling();
    const auto it = e.find(id);
    // An id that no rule names counts as enabled.
    return it == e.end() || it->second;
}

OffsetText TrackParamModel::Offset() const {
    return MakeOffsetText(m_steps.SelectedAllowance(), m_steps.SelectedSparkGap(), m_v.wireDiameter, m_v.sizeAdjust,
                          m_v.noOffset != 0);
}

std::string TrackParamModel::Caption1220() const {
    return m_v.inclinedTop ? Cp936(u8"单边斜") : Cp936(u8"变锥");
}

// Control 1220 shows one of two separate values, chosen by inclinedTop. SetCheck1220 uses the same
// choice, so caption, state and writes stay on the same value.
int TrackParamModel::Check1220() const { return m_v.inclinedTop ? m_v.inclinedVarTaper : m_v.varTaper; }

std::string TrackParamModel::Caption1206() const {
    return m_v.continuousNoJump && m_ctx.tempTrackValid ? Cp936(u8"保持此前无跳步破割") : Cp936(u8"取消跳步暂停");
}

std::string TrackParamModel::Caption1197() const {
    return m_ctx.trackEditMode && !m_ctx.pickProgrammed ? Cp936(u8"保持此前无跳步破割") : Cp936(u8"连续无跳步破割");
}

std::string TrackParamModel::Title(const std::string& caption) const {
    std::string t;
    // A marked range takes precedence over edit mode. The passed caption is used only when neither
    // applies.
    if (m_ctx.rangeKeep) t = Cp936(u8"设置插入轮廓的轨迹参数");
    else if (m_ctx.trackEditMode) t = Cp936(u8"修改已选择轮廓的轨迹参数");
    else t = caption + "---" + (m_device.m_bOwnProcessLib ? Cp936(u8"设备工艺库") : Cp936(u8"系统工艺库"));
    UpdateLibraryCaption(m_device, t);
    return t;
}

void TrackParamModel::SetCutMode(int mode) {
    if (mode < 0 || mode > 3) return;
    // Once either track has committed history, modes 0 and 1 cannot be chosen. The value goes back
    // to the device's cut kind, not to the previous choice: with 2 in the device, picking 0 gives
    // 2.
    if ((mode == 0 || mode == 1) && (m_ctx.historyA || m_ctx.historyB)) {
        m_v.cutMode = std::clamp<int>(m_device.m_nCutKind, 0, 3);
        return;
    }
    m_v.cutMode = mode;
    if (mode == 1 && !(m_ctx.trackEditMode && !m_ctx.pickProgrammed)) m_v.continuousNoJump = 0;
}

void TrackParamModel::SetAutoProgMode(int mode) {
    m_v.autoProgMode = std::clamp(mode, 0, 2);
    if (m_v.autoProgMode != 0) {
        // Offset side 3 is allowed only with auto mode 0. The reset goes to the device at once
        // instead of waiting for Accept.
        if (m_v.offsetSide == 3) {
            m_v.offsetSide = 0;
            m_device.m_nOffsetMode = 0;
        }
        if (!(m_ctx.trackEditMode && !m_ctx.pickProgrammed)) m_v.continuousNoJump = 0;
    }
}

// Enforces the same pairing as SetAutoProgMode from the other side, so the order in which the user
// changes the two does not matter.
void TrackParamModel::SetOffsetSide(int side) {
    m_v.offsetSide = std::clamp(side, 0, 3);
    if (m_v.offsetSide == 3 && m_v.autoProgMode != 0) {
        m_v.offsetSide = 0;
        m_device.m_nOffsetMode = 0;
    }
}

void TrackParamModel::SetContinuousNoJump(int on) {
    m_v.continuousNoJump = on;
    // No-jump cutting needs auto mode 0, so the mode gives way here. The flag is raised only if
    // the mode really had to change, and control 1324 stays disabled from then on, even when
    // no-jump is switched off.
    if (on && m_v.autoProgMode != 0) {
        m_v.autoProgMode = 0;
        m_offsetComboDisabled = true;
    }
}

void TrackParamModel::SetLeaveTab(int on) {
    m_v.leaveTab = on;
    // Leaving a tab switches the pause before it on. The user can still clear it afterwards, and
    // switching the tab off leaves the pause as it is.
    if (on) m_v.pauseBeforeTab = 1;
}

void TrackParamModel::SetTabOneCut(int on) {
    // Compares with the old tabOneCut, so it must come before the assignment below. Only a change
    // from off to on brings the pause back, and only while a tab is left.
    if (on && m_v.leaveTab && !m_v.tabOneCut && !m_v.pauseBeforeTab) m_v.pauseBeforeTab = 1;
    m_v.tabOneCut = on;
}

void TrackParamModel::SetInclinedTop(int on) { m_v.inclinedTop = on; }

void TrackParamModel::SetCheck1220(int on) {
    if (m_v.inclinedTop) m_v.inclinedVarTaper = on;
    else m_v.varTaper = on;
}

void TrackParamModel::SetOvercut(float v) {
    m_v.overcut = v;
    m_returnEnabled = v > 0.0f;
}

void TrackParamModel::SetCutCount(int n) { m_steps.SetCutCount(n); }

// Direction and offset side go to the device before the steps are stored, the other values after.
// While StoreAtOk is called, thickness and wire diameter in the device are still the earlier ones.
TrackParamResult TrackParamModel::Accept() {
    CDeviceInfo& d = m_device;
    const TrackParamValues& v = m_v;
    TrackParamResult r;
    d.m_bReverse = v.ccwCut;
    d.m_nOffsetMode = v.offsetSide;
    StraightSteps straight;
    m_steps.StoreAtOk(v.cutMode, straight);
    // The straight steps are handed over in taper mode only; otherwise the optional stays empty.
    if (v.cutMode == 1) r.straightSteps = straight;

    d.m_fThickness = v.thickness;
    d.m_fWireDiameter = v.wireDiameter;
    d.m_bReserveTab = v.leaveTab;
    d.m_bPauseBeforeTab = v.pauseBeforeTab;
    d.m_bPauseAfterTab = v.pauseAfterTab;
    d.m_bTabOneCut = v.tabOneCut;
    d.m_bNoOffset = v.noOffset;
    d.m_fOvercut = v.overcut;
    d.m_fTabLength = v.tabWidth;
    d.m_fTaperAngle = v.taperAngle;
    d.m_fSizeAdjust = v.sizeAdjust;
    if (v.codeDialect >= 0) d.m_nCodeType = static_cast<uint8_t>(v.codeDialect);
    d.m_bPauseBeforeCut = v.pauseBeforeToolChange;
    d.m_bPauseAfterFirstCut = v.pauseAfterFirstCut;
    d.m_bReturn = v.returnPath;
    d.m_bPauseAtClose = v.pauseAtClose;
    d.m_bReturnLine = v.returnLineOn;
    d.m_fReturnLine = v.returnLineLen;
    d.m_bManualFinish = v.manualFinish;
    d.m_fManualFinish = v.manualFinishAmount;
    d.m_bRememberSize = v.rememberAdjust;
    d.m_bTopDrawingSize = v.topIsDrawing;
    d.m_bLeadSeam = v.seamLead;
    d.m_fLeadSeam = v.seamLeadLen;
    d.m_bPartialTrim = v.localTrim;

    // The inclined and variable taper flags count only with two profiles. An inclined top stores
    // its own check and clears the variable taper, so both are not set together; without two
    // profiles both flags are cleared.
    if (v.taperTwoProfiles) {
        d.m_bSlopedTop = v.inclinedTop;
        if (v.inclinedTop) {
            d.m_bOneSideSlope = v.inclinedVarTaper;
            d.m_bVariableTaper = 0;
        } else {
            d.m_bVariableTaper = v.varTaper;
        }
    } else {
        d.m_bVariableTaper = 0;
        d.m_bSlopedTop = 0;
    }

    const int n = m_steps.CutCount();
    // The check may still be set from an earlier cut count, so the count decides again: 3 cuts
    // pass localTrim on, while 1, 2 or 4 give 0.
    r.trimSegMode = (n % 2 == 1 && n > 1) ? v.localTrim : 0;
    r.segmentPick = 0;
    r.cornerClearValue = CornerClearValue(v.cornerCombo, v.cornerDepth);
    d.m_nCornerCutPos = static_cast<uint8_t>(v.clearCutIndex);
    d.m_fTabBreakDistance = v.tabBreakPauseDist;
    d.m_bPauseBeforeTabBreak = v.pauseBeforeTabBreak;
    d.m_bChiplessCut = v.chipless;
    d.m_bClearOneCut = v.clearOneCutOnly;

    r.cutMode = v.cutMode;
    r.autoProgMode = v.autoProgMode;
    r.noOffset = v.noOffset;
    r.cancelJumpPause = v.cancelJumpPause;
    r.continuousNoJump = v.continuousNoJump;
    r.taperTwoProfiles = v.taperTwoProfiles;
    r.thickness = d.m_fThickness;
    r.wireDiameter = d.m_fWireDiameter;
    return r;
}

// The limits are applied to a copy, so the caller's values stay as entered. With both wire
// diameters 0.18, the start hole is at least 0.23, the step at most 0.17 and the last feed at
// least -0.08.
void StoreChipless(CDeviceInfo& device, ChiplessValues v, float dialogWireDiameter) {
    const float w = device.m_fWireDiameter;
    v.startHole = std::max(v.startHole, w + 0.05f);
    v.step = std::min(v.step, w - 0.01f);
    v.lastFeed = std::max(v.lastFeed, 0.01f - dialogWireDiameter / 2.0f);
    // Uses the start hole after its own limit, so that line has to come first. A start hole raised
    // to 0.23 with wire 0.18 makes the largest hole at least 0.41.
    v.maxHole = std::max(v.maxHole, v.startHole + w);
    device.m_fTrackValues[kChiplessStep] = v.step;
    device.m_fTrackValues[kChiplessStartHole] = v.startHole;
    device.m_fTrackValues[kChiplessLastFeed] = v.lastFeed;
    device.m_fTrackValues[kChiplessMaxHole] = v.maxHole;
}

NumberField TrackParamField(int editId) {
    // Takes the field by value, so renaming it leaves the shared constant unchanged.
    const auto named = [](NumberField f, const char8_t* name) {
        f.name = name;
        return f;
    };
    switch (editId) {
        case 1048: return kWireDiameterField;
        case 1047: return kThicknessField;
        case 1051: return named(kTaperAngleField, u8"设定锥度");
        case 1053: return {u8"调整切割尺寸", -100, 100};
        case 1050: return {u8"闭合点过切量", 0, 1000};
        case 1059: return {u8"回复线长度", 0, 1000};
        case 1049: return {u8"预留工艺台", 0, 1000};
        case 1060: return {u8"加引线去缝", 0, 1000};
        case 1062: return {u8"留台断前暂停", 0, 1000};
        case 1052: return {u8"手工修光", 0, 100};
        case 1061: return {u8"改深", -1e9, 1e9, true};  // an int; OK limits it to -500..500
        // Ids without an entry still get a usable field, with a general name and a wide range.
        default: return {u8"数值", -1e6, 1e6};
    }
}

}  // namespace sparvik
