// A programmed job handed to a device with its geometry: the device's
// current program pair (m_taskTop, m_taskBottom: what its tile, trace view
// and code windows show) built from the two tracks of the programming
// canvas, and the task copy (m_workTop, m_workBottom) kept until the
// controller confirms the task.
//
// Free functions over the device record, device first, like
// config/device_task.h; the taper rebuild of the canvas is passed in.
#pragma once

#include <functional>

#include "config/device_info.h"
#include "core/entity_data.h"

namespace sparvik {

// Builds the bottom profile of a plain taper track (output) from its top.
using TaperRebuildFn = std::function<void(const CEntityData& source, CEntityData& output)>;

enum class TaskBuildResult {
    kDone,
    // The second profile is shorter than the range of track A, or a program
    // line the range needs is missing: nothing was changed.
    kProfilesDoNotPair,
};

// Builds the device's current program from lines [first, end) of track A
// (first < 0: all of it), clamped to the track; track B is the bottom face
// of two-profile tracks. The device text gets a pause line before a jump or
// closing rapid move unless one was written right after the element before,
// and one after a jump, pause mark, leading rapid move and paused lead-out;
// "DD" ends each text. The top copies lie at the workpiece thickness.
TaskBuildResult BuildTaskEntities(CDeviceInfo& device, const CEntityData& trackA, const CEntityData& trackB,
                                  int first, int end, const TaperRebuildFn& rebuildTaper);

// BuildTaskEntities, then the current program becomes the task copy as
// well. The displays are the caller's.
TaskBuildResult AssignTaskToDevice(CDeviceInfo& device, const CEntityData& trackA, const CEntityData& trackB,
                                   int first, int end, const TaperRebuildFn& rebuildTaper);

// The task copy becomes the current program again (the controller
// confirmed it).
void RestoreProgramFromTask(CDeviceInfo& device);

// The thickness a program shows, in mm: ×0.001 for a program in µm.
float ProgramThicknessMm(const CEntityData& program);

}  // namespace sparvik
