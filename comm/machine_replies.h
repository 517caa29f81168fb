// The replies that keep the station's picture of each machine: the status
// reports (119, 139, 140), the code check of the running program (141),
// tracking, offsets and segment stops, and the answers to the machine
// operations. They write the answered device's record and tile, queue the
// follow-ups the device asks for and tell the windows through
// IMachineReplyHooks. Replies a dialog asked for reach it only through the
// dispatcher's DialogReplyPort, after the records are written, keyed by the
// device that answered; the bytes handed on are the packet's bytes after
// its command byte followed by the body read after the packet. The
// tracking report (142), the tracking measurement (146), segment stops
// (149), offsets (164), the automatic measurement (171) and the grating
// operation (55) go there, and so do 119 with grating positions and 140 at
// the end of a move, which feed a grating measurement and the auxiliary
// coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/device_tile.h"
#include "comm/packet_reception.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"

namespace sparvik {

inline constexpr uint8_t kOpStartForward = 11;
inline constexpr uint8_t kOpStartBackward = 18;
inline constexpr uint8_t kOpBackOff = 23;
inline constexpr uint8_t kOpLeaveOperation = 24;
inline constexpr uint8_t kOpReturnZero = 25;
inline constexpr uint8_t kOpMove = 26;
inline constexpr uint8_t kOpGratingOperation = 55;
inline constexpr uint8_t kOpSimulationStop = 125;
inline constexpr uint8_t kOpCurrentSegment = 141;
inline constexpr uint8_t kOpTracking = 142;
inline constexpr uint8_t kOpTrackingMeasure = 146;
inline constexpr uint8_t kOpSegmentStop = 149;
inline constexpr uint8_t kOpToggleSimulate = 17;
inline constexpr uint8_t kOpCoordOffsets = 164;
inline constexpr uint8_t kOpAutoMeasure = 171;
inline constexpr uint8_t kOpGuideGeometry = 172;
inline constexpr uint8_t kOpBackOffMore = 174;
inline constexpr uint8_t kOpStatusQueryB = 201;

inline constexpr uint8_t kStopCauseMark = 0x38;  // pause that marks its element
inline constexpr uint8_t kStopCauseLost = 0x28;
inline constexpr int32_t kPauseMarkId = -10;     // source id of a marked element
inline constexpr uint32_t kRunTimer1Ms = 10;
inline constexpr uint32_t kRunTimer2Ms = 500;
inline constexpr uint32_t kOnlineBlue = 0xDC3232;

// One status report read by the table of its layout. Every field is
// filled; a field the layout lacks stays 0.
struct StatusFields {
    uint8_t eventFlags = 0, status = 0, status2 = 0, runState = 0;
    uint8_t further[2] = {0, 0};
    int32_t x = 0, y = 0, u = 0, v = 0;
    int32_t remaining = 0;
    uint8_t tracking = 0;
    int32_t gratingX = 0, gratingY = 0, gratingZ = 0;
    uint8_t idleCut = 0;  // 119's idle-cut variant: body byte 6
};

// What the body of a 119 carries, from the low five bits of the poll's byte 5.
enum class PollVariant { kStatus, kIdleCut, kGratings };
PollVariant PollVariantOf(uint8_t requestByte5);

// Reads a report of 119, 139 or 140; nullopt when the body is too short for
// its layout (or the code is none of these). hasXyGrating: 119's third
// value sits at 7..9 without an X or Y grating.
std::optional<StatusFields> DecodeStatus(uint8_t reply, const std::vector<uint8_t>& body, PollVariant variant,
                                         bool hasXyGrating);

// The answered frame's request bytes when the frame is one of the reply's
// own code holding at least `need` bytes, else nullptr: replies are matched
// by an 8-bit key alone, so a late answer can find another request's frame.
const std::string* AnsweredRequest(const SendEngine& engine, const ReplyDispatcher::Reply& r, size_t need);
// Hands a reply to the open dialog of (layout, device) through the
// dispatcher's port; false when there is no port or no such dialog took it.
bool DeliverToDialog(const ReplyDispatcher* dispatcher, int layout, int device, const DevicePacket& packet);

// What the handlers do to windows, timers and logs. Check boxes and
// displays change only when the shown value differs (the window checks).
class IMachineReplyHooks {
public:
    virtual ~IMachineReplyHooks() = default;
    // The tile of a device, or nullptr while it has none.
    virtual TileModel* Tile(int layout, int device) = 0;
    // The device of the mode selector.
    virtual bool IsCurrentDevice(int layout, int device) = 0;
    virtual uint32_t Now() = 0;
    virtual void Sleep(uint32_t ms) = 0;

    virtual void ArmTileTimer(int layout, int device, int id, uint32_t ms) = 0;
    virtual void KillTileTimer(int layout, int device, int id) = 0;
    virtual void RepaintTile(int layout, int device) = 0;
    virtual void RepaintTileLampC(int layout, int device) = 0;
    virtual void CheckTrack(int layout, int device) = 0;
    virtual void ShowRunTime(int layout, int device) = 0;
    // Timer 1 of the tile of the main window's loaded device.
    virtual void ArmLoadedTileTimer1(uint32_t ms) = 0;

    // Machine panel: check boxes 1331 and 1336, tracking display 1368, the
    // block-stop lamp, the stop announcement and the refresh.
    virtual void SetMachineCheck(int id, bool checked) = 0;
    virtual void SetTrackingDisplay(int value) = 0;
    virtual void SetBlockStopLamp(bool on) = 0;
    virtual void ExecutionStopped(int layout, int device, uint8_t cause) = 0;
    virtual void UpdateMachinePanel() = 0;
    // Program side panel: mode switches, label 1144 and the jog ramp.
    virtual void UpdateModeSwitches() = 0;
    virtual void SetMoveCaption(const std::string& text) = 0;
    virtual void SetMoveActive(bool on) = 0;
    virtual void SetJogRampLevel(int level) = 0;
    // The main window's coordinate display of a control (1121, 1122, 1124, 1125).
    virtual double CoordinateDisplay(int id) = 0;
    // Status strips: labels 1036, 1131, 1141 and 1083; the strip's refresh.
    virtual void SetLabel(int id, const std::string& text) = 0;
    virtual void FormatStatus() = 0;
    virtual void SetLinkIndicator(uint32_t colour) = 0;

    // Trace view of the device.
    virtual void TraceDeviceUpdate(int layout, int device, uint64_t generation) = 0;
    virtual void ShowCoordinates(int layout, int device) = 0;
    virtual void ShowAuxCoordinates(int layout, int device) = 0;
    virtual void StopSimulation(int layout, int device, bool completed) = 0;
    virtual void LocateLine(int layout, int device) = 0;
    virtual void RepaintTrace(int layout, int device) = 0;
    // The 12 x 12 square round the stop at the start (end) of an element.
    virtual void RepaintStopMark(int layout, int device, int element, bool atEnd) = 0;

    // CDeviceInfo::FindStartSegment of the device.
    virtual void FindStartSegment(int layout, int device) = 0;
    // A warning box, asked for after the answered frame is retired.
    virtual void ShowWarning(const std::string& title, const std::string& text) = 0;
    virtual void Log(CDeviceInfo& device, const std::string& text) = 0;
};

class MachineReplies {
public:
    MachineReplies(SendEngine& engine, SystemCommContext& context, IMachineReplyHooks& hooks);

    // Registers the handlers with the dispatcher, which also lends its
    // dialog port.
    void Install(ReplyDispatcher& dispatcher);

    void OnPollStatus(ReplyDispatcher::Reply& r);        // 119
    void OnStatusReport(ReplyDispatcher::Reply& r);      // 139, 140
    void OnSimulationStop(ReplyDispatcher::Reply& r);    // 125
    void OnCurrentSegment(ReplyDispatcher::Reply& r);    // 141
    void OnTracking(ReplyDispatcher::Reply& r);          // 142
    void OnSegmentStop(ReplyDispatcher::Reply& r);       // 149
    void OnCoordinateOffsets(ReplyDispatcher::Reply& r); // 164
    void OnStart(ReplyDispatcher::Reply& r);             // 11, 18
    void OnBackOff(ReplyDispatcher::Reply& r);           // 23, 174
    void OnLeaveOperation(ReplyDispatcher::Reply& r);    // 24
    void OnMove(ReplyDispatcher::Reply& r);              // 26
    // 146, 171, 55 and the others whose only effect is a dialog's.
    void OnDialogOnly(ReplyDispatcher::Reply& r);

    // Trace updates posted so far (the generation of the next one).
    uint64_t Generation() const { return m_generation; }

private:
    struct Where {
        int layout = -1;
        int device = -1;
    };
    Where FrameOf(const ReplyDispatcher::Reply& r) const;
    // The answered frame's request bytes, when it is a frame of this code
    // that holds at least `need` bytes; else nullptr and a log line.
    const std::string* RequestOf(ReplyDispatcher::Reply& r, size_t need);
    void Retire(ReplyDispatcher::Reply& r);
    void Deliver(Where w, const DevicePacket& packet);
    void Queue(Where w, uint8_t code, const std::string& payload, uint8_t tag, bool sendNow = false);
    // Built and appended to the end of the wire queue, as the device asked.
    void AppendToWire(Where w, uint8_t code, uint8_t tag);
    void AppendToDevice(Where w, uint8_t code, uint8_t tag);
    void RunStart(Where w, CDeviceInfo& d, TileModel* tile, bool simulating);
    void RunEnd(Where w, CDeviceInfo& d, TileModel* tile, uint8_t reply);
    void StopClock(CDeviceInfo& d);
    void MarkElement(Where w, CDeviceInfo& d, int element);
    void PostTraceUpdate(Where w);

    SendEngine& m_engine;
    SystemCommContext& m_ctx;
    IMachineReplyHooks& m_hooks;
    ReplyDispatcher* m_dispatcher = nullptr;
    uint64_t m_generation = 0;
};

}  // namespace sparvik
