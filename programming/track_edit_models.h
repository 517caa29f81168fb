// The values of the small track-editing dialogs and the rules between them:
// local offset change, automatic-programming options, chipless hole
// cutting, rotation, arrays and the whole-track change. Qt-free; the
// dialogs exchange these with their fields.
#pragma once

#include <string>

#include "config/device_info.h"

namespace sparvik {

// Counts above this are refused: an array or template that large would make
// the engine build millions of copies.
inline constexpr int kMaxTemplateCount = 10000;

// Dialog 288.
struct AutoProgParams {
    int ccw = 0;                // the 逆 check of the track dialog
    double threadHoleDia = 1.5;
    float leadAngle = 180.0f;
    int composite = 0;          // 刀口直边锥度复合编程
    int taperFirst = 1;         // 先锥后直
    int oneCutStraightMulti = 0;
    int straightZ2Thick5 = 0;
    static AutoProgParams FromDevice(const CDeviceInfo& d, int ccw);
};
// What the dialog's OK stores (the opener stores the rest).
void StoreAutoProgParams(CDeviceInfo& d, const AutoProgParams& p);

// Dialog 320's live labels (CP936 "%.3f").
std::string ChiplessStepActual(float wireDiameter, float stepFeed);   // label 1354
std::string ChiplessLastActual(float wireDiameter, float lastFeed);   // label 1355

// Dialog 259.
struct RotateDialogValues {
    double angle = 0.0;
    double baseX = 0.0, baseY = 0.0;  // the stored base point, in and out
    int rememberDir = 0;
    int ccw = 1;
    int allTracks = 1;
};
// How a track-edit dialog ended for the canvas.
enum class TrackEditOutcome { Accepted, Cancelled, PickRequested };

// Dialog 263.
struct ArrayDialogValues {
    int rectangular = 1;
    int rows = 4, columns = 4;
    double rowOffset = 10.0, columnOffset = 10.0;
    int xFirst = 1;
    int count = 4;
    double totalAngle = 360.0;
    double centreX = 0.0, centreY = 0.0;
    int cancelJump = 0;
    bool continueFlag = false;  // shown again after a centre pick
    // Values at opening: the defaults unless the dialog continues.
    void Open();
};
// Refusal text (CP936) for counts out of range, empty when they are fine.
std::string CheckArrayCounts(const ArrayDialogValues& p);

// Dialog 238.
std::string WireChangeText(float before, float after);  // label 1215
inline bool IsDialect3B(int dialect) { return dialect == 0 || dialect == 1; }

}  // namespace sparvik
