// Marks where a track stops between two runs: the last motion before a
// given place gets the pause or jump role that a transition record asks for.
#pragma once

#include <vector>

#include "core/path_element.h"

namespace sparvik {

// From index - 1 backwards, the first line or arc (kind below 3; circles
// and records are passed over) takes the transition: a jump line (drawing
// bits 1) becomes a jump (segment kind 2, or 7 as the first element), a
// lead-out becomes the second lead-out (10 stays), anything else a pause.
// Nothing when there is no such element. The index is clamped to the list.
void MarkPreviousTransition(std::vector<PathElement>& elements, int index);

}  // namespace sparvik
