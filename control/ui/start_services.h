// What starting and stopping a run needs beyond the machine panel's host:
// the trace view, the alarm voice and settings, the task rebuild of the
// track-programming panel, the displays that follow the device program and
// the device tile's run bookkeeping. The main window implements it; tests
// record it.
#pragma once

#include <QString>

#include "control/ui/control_host.h"

namespace sparvik {

class AlarmVoice;
class CSystemInfo;
class TraceControl;

class StartServices {
public:
    virtual ~StartServices() = default;
    virtual TraceControl* Trace() = 0;
    // Null: no voice.
    virtual AlarmVoice* Voice() = 0;
    // Alert texts, repeat count and "允许报警".
    virtual const CSystemInfo& System() = 0;
    // The device's task programs rebuilt from its two task slots, the
    // bottom slot first when asked.
    virtual void BuildTaskEntities(DeviceKey key, bool bottomFirst) = 0;
    // The device program changed: thickness label, program side panel,
    // trace back buffer, and for a taper program the tile.
    virtual void ProgramChanged(DeviceKey key, bool repaintTile) = 0;
    // The tile's length totals of the run.
    virtual void SetRunLengths(DeviceKey key, double total, double cutting) = 0;
    // The indicator strip's device-state label.
    virtual void ShowStateLabel(DeviceKey key, const QString& text) = 0;
    // The tile's last alarm code (its low byte), set by every announcement.
    virtual void SetLastAlarm(DeviceKey key, int alarmCode) = 0;
    // The tile after a stop: speed estimate and remaining time, timers 14
    // and 15 with their flags, run display state 0.
    virtual void RunStopped(DeviceKey key, int alarmCode) = 0;
};

}  // namespace sparvik
