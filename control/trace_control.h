#pragma once

// What the machine-operation dialogs and the machine panel ask of the device
// trace view. The view of the current device implements it; dialogs hold
// only this interface, so they build and test without the view.

namespace sparvik {

// The element pick a dialog hands to the trace view: the view waits for a
// click on an element and then reopens the dialog that asked.
enum class TracePickMode : int {
    None = 0,
    StartSegment = 1,  // start machining dialog, "捕捉起始段"
    StopSegment = 2,   // segment-stop dialog, "捕捉段停位置"
    MoveTarget = 3,    // move-to-point dialog, "捕捉目标段"
    StartHole = 4,     // start machining dialog, "选择起割孔"
};

struct TracePickRequest {
    TracePickMode mode = TracePickMode::None;
    bool simulated = false;  // the start dialog's "模拟加工", kept for its reopening
    bool reverse = false;    // the start dialog's "逆向加工"
    int stopOption = 0;      // the segment-stop dialog's kept stop option
};

class TraceControl {
public:
    virtual ~TraceControl() = default;
    virtual void SetPickRequest(const TracePickRequest& request) = 0;
    // The PC simulation of the current device's program, from its run fields.
    virtual void StartSimulation() = 0;
    virtual void StopSimulation(int device, bool completed) = 0;
};

}  // namespace sparvik
