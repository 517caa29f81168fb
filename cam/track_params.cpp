/*
 * Fills the plain value structs that track building works from, one function per source: the
 * device record gives TrackParams, the system configuration gives EngineSettings. Both functions
 * read their argument and return a fresh struct by value, with no range checks and no unit
 * conversion on the way. A later edit to a source therefore shows up only after the function is
 * called again.
 */
#include "cam/track_params.h"

#include <cstring>

#include "config/device_info.h"
#include "config/system_info.h"

namespace sparvik {

TrackParams TrackParamsFromDevice(const CDeviceInfo& device) {
    TrackParams p;
    p.wireDia = device.m_fWireDiameter;
    p.cutCount = device.m_nCutCount;
    p.noOffset = device.m_bNoOffset;
    p.cornerClearMode = device.m_cornerClearMode;
    p.clearOneCutOnly = device.m_bClearOneCut;
    p.clearCutIndex = device.m_nCornerCutPos;
    p.codeDialect = device.m_nCodeType;
    p.cutMode = device.m_nCutKind;
    // Covers the seven ordinary cuts; the eighth step, at kOneCutStep, reaches the engine only as
    // raw bytes through stepBytes below. The loop runs to the size of the destination, so the
    // device must hold at least that many steps.
    for (size_t i = 0; i < p.cutSteps.size(); ++i)
        p.cutSteps[i] = {device.m_cutSteps[i].allowance, device.m_cutSteps[i].sparkGap};
    p.leaveTab = device.m_bReserveTab;
    p.tabWidth = device.m_fTabLength;
    p.pauseBeforeTab = device.m_bPauseBeforeTab;
    p.pauseAfterTab = device.m_bPauseAfterTab;
    p.pauseAtClose = device.m_bPauseAtClose;
    p.overcut = device.m_fOvercut;
    p.returnPath = device.m_bReturn;
    p.variableTaper = device.m_bVariableTaper;
    p.thickness = device.m_fThickness;
    // Stops at the shorter array; records the device does not have stay zero from the member
    // initialiser.
    for (size_t i = 0; i < p.stepBytes.size() && i < device.m_cutSteps.size(); ++i) {
        const auto bytes = device.m_cutSteps[i].ToBytes();
        std::memcpy(p.stepBytes[i].data(), bytes.data(), p.stepBytes[i].size());
    }
    // The copy below takes a fixed 8 bytes, so the build stops here if the entry's size ever
    // changes.
    static_assert(sizeof(CutParamEntry) == 8);
    for (size_t i = 0; i < p.cutPairBytes.size() && i < device.m_cutParams.size(); ++i)
        std::memcpy(p.cutPairBytes[i].data(), &device.m_cutParams[i], 8);
    p.sizeAdjust = device.m_fSizeAdjust;
    p.material = device.m_nMaterial;
    p.thicknessGrade = device.m_nThicknessGrade;
    p.processMode = device.m_nCutStrategy;
    // The cast keeps the low eight bits only: 300 would arrive as 44.
    p.stepHeader = static_cast<uint8_t>(device.m_nTrackHeaderValue);
    p.taperAngle = device.m_fTaperAngle;
    p.topIsDrawing = device.m_bTopDrawingSize;
    p.inclinedTop = device.m_bSlopedTop;
    p.inclinedVarTaper = device.m_bOneSideSlope;
    p.edgeTaperComposite = device.m_bEdgeCompositeTaper;
    p.taperOneCutStraightMulti = device.m_bTaperOneCutStraightMulti;
    p.taperFirst = device.m_bTaperFirst;
    p.tabOneCut = device.m_bTabOneCut;
    p.pauseBeforeTabBreak = device.m_bPauseBeforeTabBreak;
    p.tabBreakPauseDist = device.m_fTabBreakDistance;
    p.manualFinish = device.m_bManualFinish;
    p.manualFinishAmount = device.m_fManualFinish;
    p.returnLineOn = device.m_bReturnLine;
    p.returnLineLen = device.m_fReturnLine;
    p.pauseBeforeToolChange = device.m_bPauseBeforeCut;
    p.pauseAfterFirstCut = device.m_bPauseAfterFirstCut;
    p.seamLead = device.m_bLeadSeam;
    p.seamLeadLen = device.m_fLeadSeam;
    p.chipless = device.m_bChiplessCut;
    p.chiplessStep = device.m_fTrackValues[kChiplessStep];
    p.chiplessLastFeed = device.m_fTrackValues[kChiplessLastFeed];
    p.chiplessStartHole = device.m_fTrackValues[kChiplessStartHole];
    p.chiplessMaxHole = device.m_fTrackValues[kChiplessMaxHole];
    p.offsetSide = device.m_nOffsetMode;
    p.autoProgMode = device.m_nAutoProgramMode;
    p.ccwCut = device.m_bReverse;
    return p;
}

EngineSettings EngineSettingsFromSystem(const CSystemInfo& system) {
    EngineSettings s;
    s.maxJoinGap = system.m_dJoinGap;
    s.sharpCornerAngle = system.m_dCornerAngle;
    return s;
}

}  // namespace sparvik
