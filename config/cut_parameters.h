// The electrical parameters of a cut (pulse width, interval ratio, power
// amplifier level) calculated from its current, and the selection of a
// device's process steps for its current job.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "config/device_info.h"
#include "config/process_library.h"

namespace sparvik {

// Calibration block: u16 revision, u16 count, then 8-byte records, record k
// for material k (bytes 0-1 W, byte 3 K3, byte 4 K4 are used here).
inline constexpr size_t kCalBlockSize = 164;
const std::array<uint8_t, kCalBlockSize>& BuiltInCalibrationBlock();

// What the calculation reads besides its arguments.
struct CutCalculationContext {
    std::span<const uint8_t> calBlock = BuiltInCalibrationBlock();  // the configuration's block in use
    float currentFactor = 43.75f;  // F: m_fCurrentFactor of the device the programming view edits
};

// Cut kinds.
inline constexpr uint8_t kCutFirst = 1;
inline constexpr uint8_t kCutMiddle = 0;
inline constexpr uint8_t kCutLast = 255;

// Fills out so that power x F x width / (width + interval) meets the current
// (0.1 A) for thickness (mm) and wire diameter (mm) on material, and returns
// the current, reduced where the first cut cannot carry it. Inputs the
// calculation is not defined for (an unknown kind, a thickness, diameter or
// factor that is not positive, a material without calibration, zero
// calibration values) leave out unchanged and return the current as given.
uint8_t ProcessLibMakeCutParameters(uint8_t current, CutParamEntry& out, double thickness, float wireDiameter,
                                    int material, uint8_t kind, const CutCalculationContext& ctx = {});

// A device's current job, as the selection reads it.
struct ProcessJob {
    int material = 0;      // m_nMaterial
    int strategy = 0;      // m_nCutStrategy
    int cutCount = 1;      // m_nCutCount
    float thickness = 40;  // m_fThickness
    float wireDiameter = 0.18f;  // m_fWireDiameter
};

// Grade of the thickness in the job's table (the last grade whose lower
// bound is not above it; grade 0 below every bound), then the job's steps of
// that grade into steps[0..n-1] and their electrical parameters into
// params[0..n-1]; later entries keep their contents. Material, strategy and
// cut count out of range are taken as the nearest valid value.
uint8_t SelectProcessSteps(const ProcessLibraryTable& table, const ProcessJob& job, std::span<ProcessStepRecord> steps,
                           std::span<CutParamEntry> params, const CutCalculationContext& ctx = {});

// On a device record: fills m_cutSteps, m_cutParams and m_nThicknessGrade
// from its table. A device without a table keeps everything and returns its
// grade.
uint8_t SelectProcessSteps(CDeviceInfo& device, const CutCalculationContext& ctx = {});

}  // namespace sparvik
