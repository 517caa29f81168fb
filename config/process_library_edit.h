// Editing the process library by hand: the texts the editor shows for a
// step, a typed step checked against the widths it is stored in, the reset
// of the thickness bounds, the caption that names a device's library file
// and the name a new library file gets.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "config/process_library.h"

namespace sparvik {

class CDeviceInfo;

// Pulse width as shown: custom code 1..9 with width byte 1 is 1.1..1.9,
// custom code 10..15 with width 1 is 0.3..0.8, otherwise the width itself.
std::string ProcessPulseWidthText(const ProcessStepRecord& r);
// Interval / width "%.2f"; a width of 0 counts as 0.5.
std::string ProcessIntervalRatioText(const ProcessStepRecord& r);
// Average current of a step with a typed width, ratio and power, for the
// devices that drive the generator themselves: power x factor x 0.1 x
// w / (w + interval), w = width or 0.5; "%.1f".
std::string ProcessAverageCurrentText(const ProcessStepRecord& r, float currentFactor);

// The twelve cells of a step's row: step, allowance, spark gap, current,
// width, ratio, power, wire speed, speed limit, tracking, negative
// pressure, custom code. The pulse cells stay empty when the custom code is 0.
std::array<std::string, 12> ProcessStepRowTexts(const ProcessStepRecord& r, int step);

// The edit boxes of one step as typed (ASCII digits).
struct ProcessStepEdit {
    std::string allowance, current, wireSpeed, sparkGap, speedLimit, customCode, negPressure, tracking;
    std::string pulseWidth, intervalRatio, power;  // read only when the custom code is nonzero
};
// The boxes of a record, as the editor fills them when a step is selected.
ProcessStepEdit ProcessStepEditOf(const ProcessStepRecord& r);

// A typed field that does not fit: the message and which box it is
// (the member's name).
struct ProcessEditError {
    std::string field;
    std::string message;  // UTF-8
};

// Checks every field against its stored width, then writes the record:
// negative pressure above 3 becomes 3, the current is cut to tenths, the
// interval is ratio x width (0.5 for width 0) cut to whole microseconds.
// With a custom code of 0 the pulse bytes stay. Nothing is written when a
// field fails.
std::optional<ProcessEditError> ApplyProcessStepEdit(const ProcessStepEdit& e, ProcessStepRecord& r);

// Ten lower bounds in millimetres (grades 0..9) stored as units of 5 mm in
// every step of material m, every strategy and grade, for the one-cut
// tables (cutsIndex 0) or the tables of 2..7 cuts (otherwise). Nothing is
// written when a bound is not a whole number within 0..1275.
std::optional<ProcessEditError> ResetThicknessBounds(ProcessLibraryTable& table, int m, int cutsIndex,
                                                     const std::array<std::string, kProcessGrades>& boundsMm);

// Keeps the device's library file name in a window caption (CP936): a
// device with its own library gets "[name]" appended or the bracket part
// replaced; otherwise the bracket part goes.
void UpdateLibraryCaption(const CDeviceInfo& device, std::string& caption);
void UpdateLibraryCaption(bool ownLibrary, const std::string& libraryPathCp936, std::string& caption);

// The file a typed new library name means (UTF-8 text): trimmed; ".LIB"
// appended unless it ends in ".lib" in any case; a relative name is taken
// in the program folder. Empty for an empty text.
std::filesystem::path CompleteLibraryPath(const std::string& typed, const std::filesystem::path& programFolder);

}  // namespace sparvik
