// Positions of the HF parameter set inside a device's 128-byte HF block
// (the process-parameter layout of a track record): the HF panel reads and
// writes them, the configuration reader checks them.
#pragma once

#include <cstddef>

namespace sparvik {

enum HfBlockPos : size_t {
    kPosMaterial = 56,
    kPosThicknessGrade = 58,
    kPosCutCount = 59,
    kPosStep = 60,
    kPosStandardRatio = 64,  // f32
    kPosStandardWidth = 68,
    kPosStandardPower = 69,
    kPosWireSpeed = 74,      // signed
    kPosCustomCode = 76,
    kPosCustomWidth = 77,
    kPosCustomInterval = 78,  // u16, low byte first
    kPosSpeedLimit = 80,
    kPosCustomPower = 82,
    kPosTracking = 83,
    kPosNegPressure = 84,
};

}  // namespace sparvik
