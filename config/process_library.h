// The process library: the machining recipes of the workshop's machines.
// One 14-byte step (ProcessStepRecord) per (material, cutting strategy, cut
// count, thickness grade, step), and ten material names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/process_step_record.h"

namespace sparvik {

inline constexpr size_t kProcessStepSize = ProcessStepRecord::kSize;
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
