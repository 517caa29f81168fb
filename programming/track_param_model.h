// The track-generation parameter dialog without its window: the values of
// its controls, which controls are enabled, the texts that follow the values
// (offset, check captions) and what OK stores into the device and hands back
// to the opener. The canvas is never reached: the opener passes a context
// and takes the result.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/field_number.h"
#include "programming/process_step_model.h"

namespace sparvik {

// What the opener knows of the canvas.
struct TrackParamContext {
    bool trackEditMode = false;  // the canvas is in track-edit mode
    int trackEditCmd = 0;        // its sub-command; 6 inserts a parameter segment
    bool historyA = false;       // track A has committed history
    bool historyB = false;
    bool tempTrackValid = false;  // the last OK chose 连续无跳步破割
    bool rangeKeep = false;       // an inserted range is marked
    bool pickProgrammed = false;  // the edit command picks programmed contours
    // The values the opener owns, copied in before the dialog shows.
    int autoProgMode = 0;
    int topIsDrawing = 0;
    int taperTwoProfiles = 0;  // of track A
    int varTaper = 0, inclinedVarTaper = 0, inclinedTop = 0;
    int rememberAdjust = 0;
    int returnPath = 0;
    int cornerClearMode = 0;  // 0 delay, 1 halve, else the depth change
    int returnLineOn = 0;
    float returnLineLen = 1.0f;
    int pauseAtClose = 0;
    int pauseAfterFirstCut = 0;
    int localTrim = 0;
    int manualFinish = 0;
    float manualFinishAmount = 0.1f;

    bool ParamSegmentMode() const { return trackEditMode && trackEditCmd == 6; }
    // The opener fields from the device; the canvas facts stay as given.
    void FillFromDevice(const CDeviceInfo& d);
};

// What the opener reads back after OK.
struct TrackParamResult {
    int cutMode = 0;
    int autoProgMode = 0;
    int cornerClearValue = 0;
    int noOffset = 0;
    int cancelJumpPause = 0;
    int continuousNoJump = 0;
    int taperTwoProfiles = 0;
    float thickness = 0.0f;
    float wireDiameter = 0.0f;
    int trimSegMode = 0;
    int segmentPick = 0;
    std::optional<ParamSegmentValues> paramSegment;  // parameter-segment mode only
    std::optional<StraightSteps> straightSteps;      // taper mode only
};

// The control values (indices of combos, 0/1 of checks).
struct TrackParamValues {
    int codeDialect = 0;  // combo 1203 index; -1 no item (dialect 4)
    int autoProgMode = 0;
    int ccwCut = 0;
    int offsetSide = 0;
    float wireDiameter = 0.18f;
    int cutMode = 0;
    float taperAngle = 0.0f;
    int topIsDrawing = 0;
    int taperTwoProfiles = 0;
    int varTaper = 0, inclinedVarTaper = 0, inclinedTop = 0;
    float sizeAdjust = 0.0f;
    int rememberAdjust = 0;
    float overcut = 0.0f;
    int returnPath = 0;
    float thickness = 40.0f;
    int cornerCombo = 0;  // 0 延时清角, 1 对分清角, 2 对分改深
    int cornerDepth = 0;  // edit 1061
    int clearCutIndex = 0;
    int clearOneCutOnly = 0;
    int cancelJumpPause = 0;
    int continuousNoJump = 0;
    int returnLineOn = 0;
    float returnLineLen = 1.0f;
    int pauseAtClose = 0;
    int leaveTab = 0;
    float tabWidth = 0.0f;
    int seamLead = 0;
    float seamLeadLen = 0.05f;
    int noOffset = 0;
    int chipless = 0;
    int pauseAfterFirstCut = 0;
    int pauseBeforeToolChange = 0;
    int localTrim = 0;
    int pauseBeforeTab = 0, pauseAfterTab = 0;
    int pauseBeforeTabBreak = 0;
    float tabBreakPauseDist = 0.2f;
    int tabOneCut = 0;
    int manualFinish = 0;
    float manualFinishAmount = 0.1f;
};

// The offset labels: 1003 always shown, 1204 only with a value.
struct OffsetText {
    std::string formula;                // label 1003 (CP936)
    std::optional<std::string> value;   // label 1204 (CP936) when shown
};
OffsetText MakeOffsetText(int allowance, int sparkGap, float wireDiameter, float sizeAdjust, bool noOffset);

// Corner clearing at OK: 对分改深's depth clamped to -500..500 with 0 as 1,
// else the combo index.
int CornerClearValue(int cornerCombo, int depth);

// The field of a number edit of the dialog (by control id), named as its
// label: the wire, the thickness and the taper as the start block carries
// them, lengths within what a track can be built with, 改深 a whole number
// (CornerClearValue limits it).
NumberField TrackParamField(int editId);

class TrackParamModel {
public:
    TrackParamModel(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint, TrackParamContext ctx,
                    CutCalculationContext calc = {});

    // Initialisation: values from the device and the context, steps loaded.
    void Load();

    TrackParamValues& Values() { return m_v; }
    const TrackParamValues& Values() const { return m_v; }
    ProcessStepModel& Steps() { return m_steps; }
    const ProcessStepModel& Steps() const { return m_steps; }
    const TrackParamContext& Context() const { return m_ctx; }

    // Control id -> enabled, for every control an enabling rule names.
    std::map<int, bool> Enabling() const;
    bool Enabled(int id) const;

    OffsetText Offset() const;
    std::string Caption1220() const;  // "单边斜" or "变锥"
    int Check1220() const;
    std::string Caption1206() const;
    std::string Caption1197() const;
    std::string Title(const std::string& caption) const;  // CP936, before the library name
    bool OffsetComboDisabled() const { return m_offsetComboDisabled; }

    // Changes the further rules act on. Each returns nothing; read Values().
    void SetCutMode(int mode);
    void SetAutoProgMode(int mode);
    void SetOffsetSide(int side);
    void SetContinuousNoJump(int on);
    void SetLeaveTab(int on);
    void SetTabOneCut(int on);
    void SetInclinedTop(int on);
    void SetCheck1220(int on);
    void SetOvercut(float v);
    void SetCutCount(int n);

    // Stores into the device; the result for the opener.
    TrackParamResult Accept();

private:
    CDeviceInfo& m_device;
    TrackParamContext m_ctx;
    ProcessStepModel m_steps;
    TrackParamValues m_v;
    bool m_returnEnabled = false;
    bool m_offsetComboDisabled = false;
};

// The chipless settings coming back from their dialog, with the limits the
// track dialog puts on them (w = the device's wire diameter).
struct ChiplessValues {
    float step = 0.0f, lastFeed = 0.0f, startHole = 0.0f, maxHole = 0.0f;
};
void StoreChipless(CDeviceInfo& device, ChiplessValues v, float dialogWireDiameter);

}  // namespace sparvik
