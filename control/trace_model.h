// The device trace without its window: the picture's geometry (vertex and
// ruling lists, wire points, arrowheads, overlay texts), the stepping of the
// trace along a device's program while it is simulated or machined, the
// code-line analysis, the time and rate texts, the copied program text and
// the context menu's enabling. The view (control/ui/device_trace_view) draws
// what these yield and keeps the timers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity_data.h"
#include "core/view_transform.h"

namespace sparvik {

class CDeviceInfo;

// ---- the program of a device as the trace sees it ---------------------------------------

// Element i of the top and of the bottom set are one program step; a
// one-profile program has the same elements in both sets.
struct TraceSets {
    const CEntityData* top = nullptr;
    const CEntityData* bottom = nullptr;
    static TraceSets Of(const CDeviceInfo& d);
    int Count() const;
    bool Empty() const { return Count() == 0; }
    const PathElement& Top(int i) const { return top->m_arrElements[static_cast<size_t>(i)]; }
    const PathElement& Bottom(int i) const { return bottom->m_arrElements[static_cast<size_t>(i)]; }
};

// Track type 2 or 3, or a taper program that carries two profiles.
bool IsTwoProfileProgram(const CEntityData& top);
// Dashed in the picture: a jump or rapid whose drawing bits say "jump".
bool IsTraceJump(const PathElement& e);
// Moves the wire: kinds 1 and 2 (and the circle kind 3 in the picture).
inline bool IsCuttingElement(const PathElement& e) { return e.kind < 3; }
// Index of the last element of kind 3 or lower; -1 when there is none.
int LastDrawnIndex(const CEntityData& top);

// The screen point of a drawing point through the top set's view.
IntPoint TraceScreenPoint(const CEntityData& top, const Point3& p);

// The most ruling points one element gives: a long element seen closely
// would otherwise ask for millions of points on every repaint.
inline constexpr int kMaxRulingPoints = 2000;

// Two lists of vertices (index j of each is the same vertex of the program)
// and two of ruling points, built from the last drawn element down to 0.
struct TraceVertexLists {
    std::vector<IntPoint> top, bottom;
    std::vector<IntPoint> rulingTop, rulingBottom;
};
// visible: the drawing area; elements that do not meet it get no ruling points.
void BuildVertexLists(const CEntityData& top, const CEntityData& bottom, bool referenceTop, const IntRect& visible,
                      TraceVertexLists& out);

// ---- the wire --------------------------------------------------------------------------

struct WirePoints {
    Point3 top, bottom;
};
// The wire on element c (its z from the elements' starts) from the device's
// X, Y, U, V. A guide distance or thickness that is not above 0 gives the
// points of a plain program rather than NaN.
WirePoints ComputeWirePoints(const CDeviceInfo& d, int c, bool simulating);
// Direction the notched arrowhead's tail points to, in radians.
double TravelDirectionAngle(const PathElement& e, const Point3& p, bool reverse);
// The four corners P0..P3 of the arrowhead at p; L = 10 pixels in program units.
std::array<Point3, 4> ArrowPolygon(const PathElement& e, const Point3& p, bool reverse, double L);
// The part of an element before a point on it and the part after it.
PathElement HeadTo(const PathElement& e, const Point3& point);
PathElement TailFrom(const PathElement& e, const Point3& point);
// Device coordinates from element i's start or end (both sets, relative to their origins).
void SetCoordinatesFromElement(CDeviceInfo& d, int i, bool atStart);

// ---- overlay and read-out texts ---------------------------------------------------------

// Line 1 or 2 of the coordinate overlay: value in micrometres, axis 'X' or
// 'Y', offset true for mode 2 (X', Y').
std::string OverlayLine(int64_t micrometres, char axis, bool offset);
// Lines 3 and 4: X'' and Y''.
std::string OverlayAuxLine(int64_t micrometres, char axis);
// The overlay mode after a click that asks for mode k.
inline uint8_t ToggleOverlayMode(uint8_t current, uint8_t k) { return current == k ? 0 : k; }

// The remaining-time text of a number of seconds; nothing for a value that
// is not a number. Negative seconds count as 0. showSeconds tells whether
// the text carries seconds (the tile then refreshes it every fifth step).
std::optional<std::string> FormatRemainingTime(double seconds, bool& showSeconds);
// Efficiency in square millimetres per hour.
int EfficiencyValue(float workpieceHeight, double speed, bool millimetres);

// ---- code lines --------------------------------------------------------------------------

// A program line analysed for the code-line and remaining-count labels.
struct CodeLineAnalysis {
    bool isThreeB = false;          // the line holds a "B"
    std::string shown;              // the line as the code-line label shows it
    std::optional<std::string> remaining;  // the J count text, when the line has one
    int jCount = 0;
};
CodeLineAnalysis AnalyzeCodeLine(std::string_view line);
// Searches the text backwards, line by line, for a whole line equal to
// line, from position from (0: from the end). Position of its first
// character, 0 for the first line, -1 when none is equal.
int FindLineBackward(std::string_view text, std::string_view line, int from);

// ---- copy and menu -----------------------------------------------------------------------

// UTF-8 text for the clipboard from the two code windows' texts (UTF-8).
std::string ComposeCopyText(bool twoProfiles, std::string_view firstWindow, std::string_view secondWindow);

struct TraceMenuState {
    bool start = true, cancel = true, refresh = true;
};
TraceMenuState TraceMenuEnables(bool viewSimulating, const CDeviceInfo& d, bool readBackQueued);

// Sets the source id of every -10 element of the set to 0; true when one changed.
bool ClearThreadingMarks(CEntityData& top);

// ---- stepping ----------------------------------------------------------------------------

// What the trace keeps of a device's run beside the device record and its
// tile: the cutting-time and jump-time accounting, the cut pieces of the
// element in progress and the totals of the run range.
struct TraceRunState {
    bool cutTimer = false, jumpTimer = false;
    uint32_t cutStartTick = 0, jumpStartTick = 0;
    double cutMark = 0.0, jumpMark = 0.0;
    bool showSeconds = false;
    bool timeTextChanged = false;
    int countdown = 5;  // auto-follow countdown
    int shownPercent = -1;
    std::string remainingText;
    // Totals of the run range: all elements and the cutting ones alone.
    double totalLength = 0.0, cuttingLength = 0.0;
    int totalsFor[3] = {-2, -2, -2};  // run start, run end, element count they were computed for
    int jCount = 0;
    // The program whose run completed (its elements), drawn all cut until
    // the device runs again or holds another program.
    const void* finishedProgram = nullptr;
    size_t finishedCount = 0;
};

// The tile's timers and clock as the stepping uses them.
class TraceTileClock {
public:
    virtual ~TraceTileClock() = default;
    virtual uint32_t Now() = 0;
    virtual void ArmTimer(int id, uint32_t ms) = 0;
    virtual void KillTimer(int id) = 0;
    // The tile closes the jump period (its transfer-speed sample).
    virtual void CloseJumpPeriod() = 0;
};

// What one step yields to draw and to do.
struct TraceStepResult {
    // Completed cutting elements from..to inclusive, in walk order (to < from in reverse); none when from < 0.
    int doneFrom = -1, doneTo = -1;
    bool piece = false;  // the element in progress, cut at the wire
    PathElement topPiece{}, bottomPiece{};
    bool marker = false;
    int markerElement = -1;
    WirePoints markerPoints{};
    bool markerReverse = false;
    bool paused = false;      // stopped at the element before a jump
    bool finished = false;    // the simulation reached the end
    bool locate = false;      // the current line changed
    bool percentChanged = false;
    int percent = -1;
    std::optional<int> remainingCount;
    bool showRemainingTime = false;
};

// Totals of the reference profile over the run range, recomputed whenever
// the program or the range changed.
void UpdateRunTotals(const CDeviceInfo& d, TraceRunState& run);

// One step of the trace for a device. reported: the segment index the
// device reports (tile). draw false: the device is not shown, only its
// bookkeeping moves on.
// A reported index outside the program changes nothing.
TraceStepResult StepTraceForward(CDeviceInfo& d, int reported, TraceRunState& run, TraceTileClock& clock, bool draw);
TraceStepResult StepTraceReverse(CDeviceInfo& d, int reported, TraceRunState& run, TraceTileClock& clock, bool draw);
// By the device's reverse flag.
TraceStepResult StepTrace(CDeviceInfo& d, int reported, TraceRunState& run, TraceTileClock& clock, bool draw);
// The simulation's first element: the start segment's, clamped to the program.
int SimulationStartElement(const CDeviceInfo& d);

// Seconds left of the run, from the measured speeds; nothing without a
// positive cutting speed.
struct RemainingTimeInput {
    double cutSpeed = 0.0, jumpSpeed = 0.0;
    bool cutSpeedValid = false, jumpSpeedValid = false;
    double total = 0.0, cutting = 0.0;  // L, Lc
    double distance = 0.0, cutDone = 0.0, jumpDone = 0.0;  // x, g, h
    bool simulating = false, cutTimer = false, jumpTimer = false;
};
std::optional<double> RemainingSeconds(const RemainingTimeInput& in);

}  // namespace sparvik
