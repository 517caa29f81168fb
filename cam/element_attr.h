// The settings a generated contour was cut with, as the track keeps them in
// its lead-in, lead-out and tab-piece lines, and the hover text built from
// them. The record comes in two layouts, told apart by the tag at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/entity_data.h"

namespace sparvik {

inline constexpr uint32_t kElementAttrTagA = 0x8ce277b6u;  // the layout of TrackAttributeRecord
inline constexpr uint32_t kElementAttrTagB = 0x6a957ba3u;  // the older, shifted layout

// Where a governing record lies: element index and byte offset inside it.
struct ElementAttrRef {
    int element = 0;
    size_t offset = 0;
};

// The fields of either layout, read without regard to the tag; the caller
// checks tag before it uses them.
struct ElementAttr {
    uint32_t tag = 0;
    float offset = 0.0f;
    uint8_t cutCount = 0;
    uint8_t directionRecorded = 0;
    uint8_t ccw = 0;
    uint8_t leaveEdge = 0;
    uint8_t overcut = 0;
    uint8_t noJumpBreakCut = 0;  // layout A only
    uint8_t passIndex = 0;       // 0-based
};

// The record governing element index of track: walking down from index, the
// first tagged record of a lead-in or tab piece, or of a lead-out that says
// "no jump break-cut"; a lead line met on the way ends the walk and gives its
// own area (offset 56). A negative index gives element 0's area at 88. An
// index at or past the end, or an empty track, gives none.
std::optional<ElementAttrRef> FindElementAttr(const CEntityData& track, int index);

ElementAttr ReadElementAttr(const PathElement& element, size_t offset);
// The record at ref, if it lies inside the track.
std::optional<ElementAttr> ReadElementAttr(const CEntityData& track, const ElementAttrRef& ref);

// "%.3f" without its trailing zeros: 0.100 gives "0.1", 2.000 gives "2.".
std::string TrimmedFixed3(double v);

// Longer hover texts are cut to this many code lines and "…".
inline constexpr size_t kToolTipCodeLines = 20;

// The hover text of the track (CP936, "\r\n" between lines): the code lines
// of the hovered elements (nearest first), then the settings of the first
// one's contour and its pause and parameter marks. Empty when the first
// entry lies outside the track.
std::string TrackToolTipText(const CEntityData& track, const std::vector<int>& hoverList, bool taperMode);

}  // namespace sparvik
