// Thickness arithmetic over the process library: the range label of a
// grade, the tracking strength and the speed limit at a given workpiece
// thickness, and storing values edited at that thickness back into the table.
//
// Arguments are (material m, strategy t, cut count c = n - 1, grade g,
// step s); any of them out of range makes a getter return 0 (an empty label)
// and a setter change nothing.
#pragma once

#include <cstdint>
#include <string>

#include "config/process_library.h"

namespace sparvik {

class CDeviceInfo;

// "%d—%d" of this grade's and the next grade's lower bound in mm, "%d以上"
// for grade 9 (CP936).
std::string ProcessLibThicknessRangeLabel(const ProcessLibraryTable& table, int m, int t, int c, int g);

// Tracking stored at the grade's reference bound, moved by one for every 3 %
// of thickness away from it, plus the signed correction; 0 stays 0.
uint8_t ProcessLibGetStepValue(const ProcessLibraryTable& table, int m, int t, int c, int g, int s, float thickness,
                               int8_t correction);
// Stores v so that ProcessLibGetStepValue at the same thickness and
// correction gives v back (unless clamped to 0..255).
void ProcessLibSetStepValue(ProcessLibraryTable& table, int m, int t, int c, int g, int s, uint8_t value,
                            float thickness, int8_t correction);

// Speed limit on the straight line through (bound of g, limit of g) and
// (bound of g + 1, limit of g + 1); grade 9 scales by bound / thickness.
// Callers keep the low 8 bits.
int ProcessLibInterpolate(const ProcessLibraryTable& table, int m, int t, int c, int g, int s, float thickness);
// Moves one end of that line so that it passes through (thickness, v).
// Grade 9 has no line and is left as it is.
void ProcessLibStoreEditedValue(ProcessLibraryTable& table, int m, int t, int c, int g, int s, uint8_t value,
                                float thickness);

// The same on the table a device record uses (m_pProcessLib); a device
// without a table reads 0 (an empty label) and stores nothing.
std::string ProcessLibThicknessRangeLabel(const CDeviceInfo& device, int m, int t, int c, int g);
uint8_t ProcessLibGetStepValue(const CDeviceInfo& device, int m, int t, int c, int g, int s, float thickness,
                               int8_t correction);
void ProcessLibSetStepValue(CDeviceInfo& device, int m, int t, int c, int g, int s, uint8_t value, float thickness,
                            int8_t correction);
int ProcessLibInterpolate(const CDeviceInfo& device, int m, int t, int c, int g, int s, float thickness);
void ProcessLibStoreEditedValue(CDeviceInfo& device, int m, int t, int c, int g, int s, uint8_t value,
                                float thickness);

}  // namespace sparvik
