// The process library: the machining recipes of the workshop's machines.
// One 14-byte step per (material, cutting strategy, cut count, thickness
// grade, step). The same 14-byte image is stored in library files, in device
// records and inside process-parameter elements, so the layout is fixed to
// the byte and checked below; it is still read and written field by field
// (EncodeProcessStep / DecodeProcessStep), never as struct memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sparvik {

class ArchiveReader;
class ArchiveWriter;

struct ProcessStepRecord {
    int8_t allowance = 0;        // 0: machining allowance, micrometres
    uint8_t current = 0;         // 1: current, 0.1 A
    int8_t wireSpeed = 0;        // 2: wire speed level, -8 to 8
    uint8_t sparkGap = 0;        // 3: spark gap, micrometres
    uint8_t customCode = 0;      // 4: 0 = electrical parameters calculated, else the record's own
    uint8_t pulseWidth = 0;      // 5: microseconds
    uint16_t pulseInterval = 0;  // 6: microseconds, little-endian when stored
    uint8_t speedLimit = 0;      // 8: hertz
    uint8_t thicknessBound = 0;  // 9: lower thickness bound of the grade, units of 5 mm
    uint8_t powerAmp = 0;        // 10: power amplifier level
    uint8_t tracking = 0;        // 11: tracking strength at the grade's lower bound
    uint8_t negPressure = 0;     // 12: 0 to 3
    uint8_t reserved = 0;        // 13: copied with the record

    friend bool operator==(const ProcessStepRecord&, const ProcessStepRecord&) = default;
};
static_assert(sizeof(ProcessStepRecord) == 14);
static_assert(offsetof(ProcessStepRecord, pulseInterval) == 6);
static_assert(offsetof(ProcessStepRecord, speedLimit) == 8);
static_assert(offsetof(ProcessStepRecord, reserved) == 13);

inline constexpr size_t kProcessStepSize = 14;
inline constexpr int kProcessMaterials = 10;
inline constexpr int kProcessStrategies = 5;
inline constexpr int kProcessMaxCuts = 7;
inline constexpr int kProcessGrades = 10;
inline constexpr int kProcessStepCount = 14000;
inline constexpr int kProcessStrategyBlock = 280;   // records per (material, strategy)
inline constexpr int kProcessMaterialBlock = 1400;  // records per material
inline constexpr size_t kMaterialNameSize = 21;     // zero-terminated, at most 20 bytes of text
inline constexpr size_t kMaterialNamesSize = kProcessMaterials * kMaterialNameSize;  // 210

struct ProcessLibraryTable {
    std::array<ProcessStepRecord, kProcessStepCount> steps{};
    std::array<std::array<char, kMaterialNameSize>, kProcessMaterials> materialNames{};
};
static_assert(sizeof(ProcessLibraryTable) == 196210);
static_assert(offsetof(ProcessLibraryTable, materialNames) == 196000);

// Electrical parameters of one cut: interval = intervalRatio x pulseWidth.
struct CutParamEntry {
    float intervalRatio = 0.0f;  // 0
    uint8_t pulseWidth = 0;      // 4: microseconds
    uint8_t powerAmp = 0;        // 5
    uint8_t reserved[2] = {0, 0};

    friend bool operator==(const CutParamEntry&, const CutParamEntry&) = default;
};
static_assert(sizeof(CutParamEntry) == 8);
static_assert(offsetof(CutParamEntry, pulseWidth) == 4);

// Stored forms (little-endian).
void EncodeProcessStep(const ProcessStepRecord& r, uint8_t out[kProcessStepSize]);
ProcessStepRecord DecodeProcessStep(const uint8_t in[kProcessStepSize]);
void WriteProcessStep(ArchiveWriter& w, const ProcessStepRecord& r);
ProcessStepRecord ReadProcessStep(ArchiveReader& r);
void WriteCutParamEntry(ArchiveWriter& w, const CutParamEntry& e);
CutParamEntry ReadCutParamEntry(ArchiveReader& r);

// Index of record (material m 0..9, strategy t 0..4, cut count c = n - 1
// 0..6, grade g 0..9, step s 0..c); -1 when any of them is out of range, so
// bytes from a file or a device can never reach outside the table.
int ProcessStepIndex(int m, int t, int c, int g, int s);

// Lower thickness bound of grade g in millimetres (the record's bound x 5);
// 0 for an index out of range.
int ProcessGradeBound(const ProcessLibraryTable& table, int m, int t, int c, int g, int s);

// The ten built-in material names, CP936, 21 bytes each, zero-padded:
// what a table holds when its file carried none.
const std::array<std::array<char, kMaterialNameSize>, kProcessMaterials>& BuiltInMaterialNames();
void FillDefaultMaterialNames(ProcessLibraryTable& table);

// Name of material m as CP936 text (up to its terminator, at most 21 bytes);
// empty when m is out of range.
std::string MaterialName(const ProcessLibraryTable& table, int m);
// Stores a name, cut to 20 bytes without splitting a double-byte character,
// zero-padded. Out-of-range m changes nothing.
void SetMaterialName(ProcessLibraryTable& table, int m, std::string_view cp936);

}  // namespace sparvik
