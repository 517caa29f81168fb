// The device status tile without its window: the tile's data, the places of
// its lamps and boxes for a size, its tip text, the run-time and
// remaining-time texts, the arrangement commands over the selected tiles,
// and the track-following check of a machine position against the program.
// The window (comm/ui/device_panel) paints from these and keeps the timers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_context.h"
#include "config/device_info.h"
#include "core/entity_data.h"

namespace sparvik {

// Left, top, right, bottom in the tile's client coordinates.
struct TileRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const TileRect&, const TileRect&) = default;
};

struct TileGeometry {
    TileRect client, leftLamp, rightLamp, middleBox, linkBox, textRow;
    TileRect progress, lampC, arrowBox, topRightBox, trackArea;
    int s = 0;               // lamp side
    int m = 0;               // middle box width
    int nameHeight = 16;     // name-area height
    int textHeight = 10;     // text-row height
    int fontHeight = 10;     // progress font height
    int trackMargin = 14;
};

// The places of everything on a tile of this client rectangle.
TileGeometry ComputeTileGeometry(const TileRect& client);

// The tile's own data beside what the send engine keeps (TileSendState).
struct TileModel : TileSendState {
    TileModel() { percent = -1; }
    int32_t m_nLayout = 0;
    int32_t m_nDevice = 0;
    int32_t progressTick = 5;
    int32_t blinkCounter = 0;
    std::string m_strRequestPath;
    int32_t m_nStartLine = 0, m_nEndLine = 0;
    uint8_t displayMode = 0;
    std::string m_strRunTime = "00:00";
    int32_t m_nCurrentElement = -1;
    int32_t m_bResync = 1;
    uint8_t m_nPollCount = 0;
    int32_t pollGate = 0;
    int32_t blinkArmed = 0;
    uint16_t m_nDeviationCount = 0;
    // Speed bookkeeping of timers 14, 15 and 18.
    double cutLength = 0.0;
    double lastLinkLength = 0.0, lastTransferLength = 0.0, lastSpeedLength = 0.0;
    uint32_t lastLinkTick = 0, lastTransferTick = 0, lastSpeedTick = 0;
    double linkSpeed = 0.0, transferSpeed = 0.0;
    bool linkSpeedValid = false, transferSpeedValid = false;
    // The size figure of the program last sent to the device (view road:
    // saturated track length; file road: the file's 16-bit figure).
    uint16_t shownSizeFigure = 0;
    uint8_t m_nMoveSequence = 0;
    // Reply bookkeeping: the count of the second axis of a move to a point,
    // the last event flags, the back-off acknowledgement, the code check's
    // resync flag and mismatch count, and a repaint held back.
    int32_t secondAxisCount = 0;
    uint8_t eventFlags = 0;
    int32_t backOffAcked = 0;
    int32_t codeCheckResync = 0;
    uint16_t mismatchCount = 0;
    uint8_t repaintPending = 0;
    // The run's length totals (total, and cutting without jumps) that the
    // remaining-time estimate reads once set, and the low byte of the alarm
    // code of the last stop.
    double runTotalLength = 0.0, runCuttingLength = 0.0;
    bool runLengthsSet = false;
    uint8_t lastAlarmCode = 0;
};

// "%d:%02d:%02d:%02d" from a day on, "%02d:%02d:%02d" from an hour on,
// otherwise "%02d:%02d". Negative seconds count as 0.
std::string FormatRunTime(int64_t seconds);
// The device's run seconds: its accumulated seconds, plus the time since its
// start tick (rounded by 200 ms) while it runs (state 1 or 33).
int64_t DeviceRunSeconds(const CDeviceInfo& device, uint32_t now);
// " <n>sec" up to 60 seconds, otherwise " <minutes + 1>min".
std::string FormatRemaining(int64_t seconds);
// The text after the last "\" (or "/") of a path.
std::string FileNamePart(const std::string& path);

// The tip of a device's tile; lines joined with "\r\n", CP936.
std::string ComposeTipText(const CDeviceInfo& device, const TileModel& tile);

// ---- arrangement of the selected tiles ---------------------------------
inline constexpr int ID_ALIGN_LEFT = 32799;
inline constexpr int ID_ALIGN_RIGHT = 32800;
inline constexpr int ID_ALIGN_TOP = 32801;
inline constexpr int ID_ALIGN_BOTTOM = 32802;
inline constexpr int ID_SAME_WIDTH = 32803;
inline constexpr int ID_SAME_HEIGHT = 32804;
inline constexpr int ID_SPACE_ACROSS = 32805;
inline constexpr int ID_SPACE_DOWN = 32806;

struct SelectedTile {
    uint16_t pair = 0;  // CSystemInfo::SelectedPair
    DeviceRect rect;
};
// Applies an arrangement command to the selection with the reference rectangle;
// the spacing commands also sort the selection (by left or top edge). With
// shift the alignment commands move only the named edge.
void ArrangeTiles(int command, const DeviceRect& reference, std::vector<SelectedTile>& tiles, bool shift);
// The menu 159 entries in order; 0 stands for a separator.
const std::vector<int>& ArrangeMenuCommands();
std::string ArrangeCommandText(int command);

// ---- track following -----------------------------------------------------
// Offsets and heights that put a device's profile positions on its program.
struct TrackPointInput {
    Point3 top, bottom;           // the device's two profile positions
    Point3 baseOffset, upperGuideOffset;
    bool taper = false;           // the device's track type is above 0
    double h0 = 0.0, h1 = 0.0, h2 = 0.0;
    double wireCorrection = 0.0;  // TaperLengthCorrection
    bool millimetres = false;     // offsets count micrometres and are scaled by 0.001
};
// The machine position on the top and bottom profile. A zero H0 gives no
// taper ratio, so the position is then taken as without taper.
void ComputeTrackPoint(const TrackPointInput& in, Point3& outTop, Point3& outBottom);

inline constexpr uint8_t CMD_MACHINE_STOP = 12;
inline constexpr uint8_t CMD_TRACK_ALARM = 9;
inline constexpr int kDeviationLimit = 5;

// What the check needs of the device, its program and the windows.
class ITrackFollowHooks {
public:
    virtual ~ITrackFollowHooks() = default;
    virtual const CEntityData& TopProfile() = 0;
    virtual const CEntityData& BottomProfile() = 0;  // the top again for one profile
    // The machine position for the current reports (ComputeTrackPoint).
    virtual void TrackPoint(Point3& top, Point3& bottom) = 0;
    virtual bool Backward() = 0;
    virtual bool ControllerCondition() = 0;
    virtual bool IsCurrentDevice() = 0;
    virtual bool DeviationFlag() = 0;
    virtual void SetDeviationFlag() = 0;
    virtual void SetInElementLength(double length) = 0;
    virtual void ClearSpeeds() = 0;
    virtual void SendCommand(uint8_t code, const std::string& payload, uint8_t tag) = 0;
    virtual void ShowDeviationWarning() = 0;
    virtual void InvalidateMain() = 0;
    virtual void RepaintTile() = 0;
    // Searches the program from the current element (ResyncTrack); true on
    // a match.
    virtual bool Resync() = 0;
    // After a resync found the machine: the trace of the current device is
    // drawn again while the run has not passed its end.
    virtual void RefreshTraceAfterResync() = 0;
};

// The search after a lost track (tile.m_bResync, cleared here): from the
// element the controller reports (tile.m_nCurrentElement), in the run's
// direction, for the first motion element that holds the machine position
// (pt on top, pb on bottom). Found by the walk, that element becomes the
// tile's current one, the device's run range and direction are set to it
// (forward: end = element + 1, a start not below it becomes 1; backward:
// end = element + 1, start = the element count) and the tile's run length
// totals are measured again over that range. A forward range given end
// first is put in order. False for an empty program, an element outside
// it, or no element that holds the position.
bool ResyncTrack(TileModel& tile, CDeviceInfo& device, const CEntityData& top, const CEntityData& bottom,
                 const Point3& pt, const Point3& pb, bool backward);

// The check after a position report. tile.m_nCurrentElement is the
// controller's element.
void CheckTrack(TileModel& tile, ITrackFollowHooks& hooks);
void ReportTrackDeviation(TileModel& tile, ITrackFollowHooks& hooks);

}  // namespace sparvik
