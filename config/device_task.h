// Device-level operations on a device's task pair (m_taskTop, m_taskBottom)
// and working pair (m_workTop, m_workBottom) that produce no program text:
// the wireless capability test, the length totals, the alignment of a bottom
// profile to its top, the start offset of a resumed task and the wire-length
// correction of an inclined wire.
//
// The two profiles of a pair are parallel lists: element k of the bottom
// belongs to element k of the top. Walks over both stop at the end of the
// shorter list, and an index that one of them does not have is never used.
//
// These are free functions over CDeviceInfo because they need services that
// live above the configuration layer (the command queue of the device link);
// the caller supplies those as callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/device_info.h"
#include "core/entity_data.h"

namespace sparvik {

// Inside a task, motion elements are the lines and arcs (and the zero
// records a growing list leaves): kind below 3. Full circles and marker
// records do not move the wire along the task.
inline bool IsTaskMotion(const PathElement& e) { return e.kind < 3; }

// Index of the first task motion element of the set, -1 when there is none.
int FirstMotionIndex(const CEntityData& set);

// The end mark of a finished working set: its last element gets segment
// kind 6 unless it is 8. An empty set is left alone.
inline constexpr uint8_t kSegEndMark = 6;
void SetEndMark(CEntityData& set);

// True when the device can be served over the wireless link: not for FTP or
// local serial devices, not for controllers of kind 1 before version 6, of
// kind 2 before version 2, nor of kind 85.
bool IsWireCodeCapable(const CDeviceInfo& device);

// Copies the task block (every value of it, the task file name and the
// origin included) from one set to another.
void CopyTaskHeader(CEntityData& destination, const CEntityData& source);

// Sums total length, cut length, jump count and element count of the task
// pair (working false) or the working pair (working true): which 0 the top,
// 1 the bottom, 2 or more both (top first, so both end with the bottom's
// totals). Each summed profile's task block is then copied to the other one.
void SumTrackLengths(CDeviceInfo& device, bool working, int which);

// Appends to out a copy of the bottom profile moved so that it starts where
// the top starts: elements before the top's first motion element unchanged,
// from there on motion elements moved by (top start - bottom start).
void PairProfiles(const CEntityData& top, const CEntityData& bottom, CEntityData& out);

// Queues a command for the device: (device, code, payload, tag, send now) ->
// 0 queued, 1 nothing to send, -1 refused. The device link supplies it.
using SendDeviceCommandFn =
    std::function<int(CDeviceInfo& device, uint8_t code, const std::string& payload, uint8_t tag, bool sendNow)>;

// The command that tells a controller where a resumed task starts.
inline constexpr uint8_t kCmdStartOffset = 165;
inline constexpr uint8_t kStartOffsetTag = 99;

enum class StartSegmentResult {
    kNoMotion,    // the task has no motion element
    kNotFound,    // no motion element at or after (before) the current segment
    kRefused,     // the current segment lies beyond one of the profiles
    kUnchanged,   // the controller already holds this offset
    kQueued,      // the offset command was handed to sendCommand
};

// Called when the controller asks where the task starts (its replies 11 and
// 18). Finds the motion element of the current segment (m_nTaskSegment,
// counted from 1; forwards or, with m_bRunReverse, backwards), makes its
// start (end) the origin of the task pair and queues the offset of that
// origin from the task's first start, in micrometres, as command 165 with
// tag 99, not sent at once: dx and dy as 32-bit values, most significant
// byte first. Nothing is queued when the controller already holds that
// offset (the first two m_nControllerValues). A segment number the device
// reports beyond either profile changes nothing.
StartSegmentResult FindStartSegment(CDeviceInfo& device, const SendDeviceCommandFn& sendCommand);

// The payload of the start-offset command.
std::string StartOffsetPayload(int32_t dx, int32_t dy);

// The device's status tile as far as the task lengths go; the UI layer
// implements it over the tile the record's m_pPanel names.
class DevicePanelView {
public:
    virtual ~DevicePanelView() = default;
    // Takes the task's total and cut length and invalidates the tile.
    virtual void SetLengths(double total, double cut) = 0;
    // Repaints the tile at once.
    virtual void RepaintNow() = 0;
};

// Shows the task's lengths on the tile and, while a job runs, adds the
// lengths of the motion elements already done (before the current segment,
// or after it in a reverse run) of the reference profile: jumps to
// m_dJumpDone, the rest to the travelled distance of the top set's
// simulation state. Clears the run progress values. panel may be null.
void PushViewExtents(CDeviceInfo& device, DevicePanelView* panel);

// Extra wire length of an inclined wire, from the U offset, the guide
// distance and the guide diameter; with half set the half of it. Controller
// versions from 77 take the V offset into the inclination. 0 when the
// machine constants give no inclination to work with.
double TaperLengthCorrection(const CDeviceInfo& device, uint8_t half);

}  // namespace sparvik
