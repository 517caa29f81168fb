#include "cam/track_params.h"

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
    return p;
}

EngineSettings EngineSettingsFromSystem(const CSystemInfo& system) {
    EngineSettings s;
    s.maxJoinGap = system.m_dJoinGap;
    s.sharpCornerAngle = system.m_dCornerAngle;
    return s;
}

}  // namespace sparvik
