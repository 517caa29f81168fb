// What a generation of one contour's track needs besides the pick state the
// engine keeps, and what it leaves behind for the canvas.
#pragma once

#include <cstdint>

#include "core/path_element.h"

namespace sparvik {

// Filled by the canvas from its picking steps.
struct GenerateRequest {
    // The pick-list entry (signed drawing index) the direction pick chose
    // to start on; a full circle is known by its kind.
    int stepCutInElement = -1;
    // The lead line from the threading point to the cut-in point; every
    // lead line of the track is made from it.
    PathElement leadTemplate = ZeroElement();
    int leadElemIndex = -1;     // drawing element used as lead line, -1 none
    uint8_t pickState = 0;      // 6: an exit point was picked
    Point3 exitPoint{};
    bool wantExitPoint = false;
    bool noExitLine = false;
    bool trackEditMode = false;
    bool ctrlRepeat = false;
    bool sideFromThreadPoint = false;
    int arrowChoice = 0;        // the direction arrow chosen: 0 first, 1 second
    // Shift was held on the click that finished the pick: the last contour
    // element before an exit line gets a pause.
    bool shiftHeld = false;
};

// Per-generation state the engine keeps between its steps and leaves for
// the canvas (tab pieces, the step-record template, the lead cursor).
struct GenerationState {
    PathElement tabPiece = ZeroElement();      // the piece inside the tab
    PathElement tabEndPiece = ZeroElement();   // the piece on the cut side of the tab end
    double tabSplitDistance = 0.0;
    PathElement tabSplitElement = ZeroElement();
    uint8_t holeRadiusCode = 255;
    PathElement paramRecord = ZeroElement();   // template of the step records
    PathElement lead = ZeroElement();          // lead cursor: its start is where the wire is
    float leadTaperAngle = 0.0f;
    int pauseAppended = 0;
    int trackUnsaved = 0;
    Point3 contourStart{};                     // where the lead-out returns to
    int chiplessLoops = 0;                     // loops added to the last contour
    bool ctrlRepeat = false;                   // the request's, for the lead-out's step record
    bool messageShown = false;                 // the user was told something during this build
};

}  // namespace sparvik
