// The 20-byte attribute record a generated track keeps inside its lead lines,
// jump lines and process-parameter records. It tells later passes over the
// track which cut a run belongs to, its offset and whether it is closed.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "core/path_element.h"

namespace sparvik {

inline constexpr uint32_t kTrackAttributeTag = 0x8ce277b6u;

struct TrackAttributeRecord {
    uint32_t tag = 0;
    float offset = 0.0f;       // signed compensation offset of the cut, positive = left
    uint8_t cutCount = 0;
    uint8_t closed = 0;        // 0 open; 0x81 or 0x01 closed
    uint8_t ccw = 0;
    uint8_t tab = 0;
    uint8_t overcut = 0;
    uint8_t breakCut = 0;
    uint8_t cutIndex = 0;
    uint8_t runFlag = 0;       // 90 marks a last-cut run
    float sizeAdjust = 0.0f;

    static constexpr size_t kSize = 20;

    static TrackAttributeRecord ReadAt(const PathElement& e, size_t at) {
        const uint8_t* b = e.Bytes() + at;
        TrackAttributeRecord r;
        std::memcpy(&r.tag, b + 0, 4);
        std::memcpy(&r.offset, b + 4, 4);
        r.cutCount = b[8];
        r.closed = b[9];
        r.ccw = b[10];
        r.tab = b[11];
        r.overcut = b[12];
        r.breakCut = b[13];
        r.cutIndex = b[14];
        r.runFlag = b[15];
        std::memcpy(&r.sizeAdjust, b + 16, 4);
        return r;
    }
    void WriteAt(PathElement& e, size_t at) const {
        uint8_t* b = e.Bytes() + at;
        std::memcpy(b + 0, &tag, 4);
        std::memcpy(b + 4, &offset, 4);
        b[8] = cutCount;
        b[9] = closed;
        b[10] = ccw;
        b[11] = tab;
        b[12] = overcut;
        b[13] = breakCut;
        b[14] = cutIndex;
        b[15] = runFlag;
        std::memcpy(b + 16, &sizeAdjust, 4);
    }
};

// Where an element keeps its attribute record, if it is a carrier at all:
// process-parameter records at 88, lead lines (segment kinds 1, 4, 9) at 72,
// other lines drawn as lead or jump lines at 56.
inline std::optional<size_t> AttributeOffset(const PathElement& e) {
    if (e.kind == kKindParameters) return 88;
    if (e.kind == kKindLine) {
        if (e.segmentKind == kSegLeadIn || e.segmentKind == kSegLeadOut || e.segmentKind == kSegLeaveEdge) return 72;
        if ((e.moveFlags & 0x0F) == 1) return 56;
    }
    return std::nullopt;
}

// The element's attribute record when it carries one with the tag.
inline std::optional<TrackAttributeRecord> FindTrackAttribute(const PathElement& e) {
    auto at = AttributeOffset(e);
    if (!at) return std::nullopt;
    TrackAttributeRecord r = TrackAttributeRecord::ReadAt(e, *at);
    if (r.tag != kTrackAttributeTag) return std::nullopt;
    return r;
}

}  // namespace sparvik
