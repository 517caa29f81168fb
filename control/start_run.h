// Starting a run on a device: the start block the controller takes, the
// checks made before anything is sent, the start point of a resumed run, the
// run's length totals, the alarm text of a stopped run and the start
// dialog's segment rules. No Qt: the panels and dialogs of control/ui call
// these and show what they return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/entity_data.h"
#include "core/field_number.h"
#include "core/machine_fields.h"

namespace sparvik {

class CDeviceInfo;
class CSystemInfo;

inline constexpr uint8_t CMD_START_FORWARD = 11;
inline constexpr uint8_t CMD_START_BACKWARD = 18;
inline constexpr uint8_t CMD_START_HAND = 155;

// The largest segment number the start block's 16-bit fields carry.
inline constexpr uint32_t kMaxStartSegment = 65535;

// How a device program is run: plain, an ordinary taper the controller
// computes from the angle, or a pair of top and bottom profiles.
enum class ProgramKind { Plain = 0, Taper = 1, SpecialShape = 2 };
ProgramKind ProgramKindOf(const CEntityData& program);

// How the run was asked for: the dialog's "执 行", its "模拟加工" box, or
// "手操执行".
enum class RunKind : uint8_t { Real = 0, Simulated = 1, Hand = 2 };

// The values a start carries into the controller.
struct StartValues {
    RunKind run = RunKind::Real;
    bool backward = false;
    uint32_t startSegment = 1;  // 1-based
    uint32_t endSegment = 1;
    // Geometry for taper and special-shape runs, in mm.
    float wheelDistance = 0.0f;
    float wheelDiameter = 0.0f;
    float lowerWheelHeight = 0.0f;
    float minArcRadius = 0.0f;
    float thickness = 0.0f;  // in the program's unit (micrometres unless unitMM)
    float taperAngle = 0.0f; // degrees, negative: top larger than bottom
};

// The start dialog's fields (kWheelDiameterField ... kTaperAngleField) are
// machine fields: core/machine_fields.h.

// Empty when every value the block carries for this program fits its field,
// else the refusal (UTF-8) naming the first field that does not.
std::string StartValuesProblem(const CEntityData& program, const StartValues& v);

// The start block (payload of 11, 18 and 155): 6 bytes for a plain run, 23
// forward and 25 backward with geometry. program is the device's top set
// (its kind, unit flag, element count and first element). Nothing when a
// value does not fit its field (StartValuesProblem says which): the block is
// never sent with a value wrapped, capped or zeroed.
std::optional<std::string> BuildStartBlock(const CEntityData& program, const StartValues& v);

// The command code the start goes out with.
uint8_t StartCommandCode(bool backward, bool hand);

// Segment numbers a start may carry: both within 1..N and the 16-bit
// field, backward from a start not below its end. False means string 37.
bool StartRangeValid(bool backward, uint32_t start, uint32_t end, size_t segmentCount);
// StartRangeValid on the device's top set, and for a two-profile run the
// bottom start the block carries fits its 16-bit field too.
bool StartSegmentsFit(const CEntityData& program, bool backward, uint32_t start, uint32_t end);

// The element whose start point (backward: end point) is where a run from
// 1-based segment `start` begins: from element start - 1, moving in the
// run's direction over records that are no motion. None when there is none.
std::optional<size_t> FindStartElement(const CEntityData& set, uint32_t start, bool backward);

// SumSegmentRangeLengths (the length totals of a run) is in core/entity_data.h.

// ---- alarms ----------------------------------------------------------------

// The alarm table's text for a status alarm code (CP936), empty for a code
// the table does not name.
const std::string& AlarmTableText(int code);

struct AlarmText {
    std::string spoken;                    // what the voice says (CP936); may be empty
    std::optional<std::string> stateLabel; // new text of the device-state label
    bool stepLoss = false;                 // code 8: the step-loss pending flag is set
};
// The text of an alarm: 0 paused, 1 finished, 2 fault, else a status code
// masked with 0x78. repeat is the alert repeat count. Each "|" of the text
// becomes "," and the device name; double-byte characters whose second byte
// is '|' stay whole.
AlarmText ComposeAlarmText(int code, int repeat, const std::string& pauseAlert, const std::string& finishAlert,
                           const std::string& faultAlert, const std::string& deviceName);

// Replaces each "|" that is a character of its own by "," + name.
std::string ReplaceBarsWithName(const std::string& text, const std::string& name);

// ---- the start dialog's segment rules ---------------------------------------

struct StartSegments {
    uint32_t start = 1, end = 1;
    uint32_t bottomStart = 0, bottomEnd = 0;  // special shape only
};

// The dialog's opening segments: initial is the 0-based segment picked (0 =
// program start), n the segment count.
StartSegments InitialSegments(uint32_t initial, bool backward, uint32_t n, ProgramKind kind);
// The segments after "逆向加工" was switched.
StartSegments SwappedSegments(bool backward, uint32_t n, ProgramKind kind);
// The segments OK hands back: out-of-range values repaired, a backward end
// on a process-parameter record moved past it.
void RepairSegments(StartSegments& s, bool backward, const CEntityData& program);

// ---- ordinary taper, two-profile pairs and readiness -------------------------

// Whether two points of a program are one: within 10 micrometre counts, or
// 0.01 mm for a program in millimetres.
bool PointsNear(const Point3& a, const Point3& b, bool unitMM);

// The element closing the contour that starts at element s: s itself for an
// arc that ends where it starts, else the first later element ending near
// element s's start point; -1 when none does.
int FindContourEnd(const CEntityData& program, int s);

// Marks the lead lines of an ordinary-taper 3B program (lead-in, closed
// contour, lead-out, optionally repeated after jump lines) and stores the
// angle and thickness. False when the program does not have that shape; the
// caller then clears the taper. thickness is in mm.
bool RecognizeOrdinaryTaper(CEntityData& program, float angle, float thicknessMm, const std::string& fileName);

// Undoes a taper mark: mode 0, lead-ins back to contour elements. Returns
// the indexes changed, for redrawing.
std::vector<size_t> ClearTaper(CEntityData& program);

// Checks a taper program's lead structure and writes the first contour's
// signed angle. Returns an empty string when it passes, else the message
// (and the program's taper mode is cleared). With fromPanel the panel's
// angle and thickness (mm) are used and stored.
std::string ValidateTaperProgram(CEntityData& program, bool fromPanel, float panelAngle, float panelThicknessMm);

// Top and bottom profiles pair element for element. String 36 on failure.
bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom);
const std::string& IncompatibleTracksText();

// Empty when a program may be sent to the device, else the message.
std::string CheckDeviceReady(const CDeviceInfo& device);

// A transfer to the device is under way: the pending flag, or a store (105)
// or direct send (130) still queued.
bool TransferUnderWay(const CDeviceInfo& device);

// The element range whose program lines occur in a selected block of the
// code window: first and one past the last line found; {-1, -1} when none.
struct LineRange {
    int first = -1;
    int last = -1;
};
LineRange SelectionToRange(const std::vector<std::string>& lines, const std::string& selection);

}  // namespace sparvik
