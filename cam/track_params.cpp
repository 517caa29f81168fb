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
    for (size_t i = 0; i < p.stepBytes.size() && i < device.m_cutSteps.size(); ++i) {
        const auto bytes = device.m_cutSteps[i].ToBytes();
        std::memcpy(p.stepBytes[i].data(), bytes.data(), p.stepBytes[i].size());
    }
    static_assert(sizeof(CutParamEntry) == 8);
    for (size_t i = 0; i < p.cutPairBytes.size() && i < device.m_cutParams.size(); ++i)
        std::memcpy(p.cutPairBytes[i].data(), &device.m_cutParams[i], 8);
    return p;
}

EngineSettings EngineSettingsFromSystem(const CSystemInfo& system) {
    EngineSettings s;
    s.maxJoinGap = system.m_dJoinGap;
    s.sharpCornerAngle = system.m_dCornerAngle;
    return s;
}

}  // namespace sparvik
