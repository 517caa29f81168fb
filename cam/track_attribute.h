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

// Segment kinds that only generation writes.
inline constexpr uint8_t kSegSplitLeadIn = 11;   // last piece of a lead-in split for the other face
inline constexpr uint8_t kSegLeadOutHead = 12;   // first 0.05 mm of a lead-out split before a step record
inline constexpr uint8_t kSegOutAndBack = 13;    // out-and-back spur (seam lead, corner clearing)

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

// The process-parameter record (kind 6) as generation fills it: where each
// value lies in the element's bytes.
struct StepRecordBytes {
    static constexpr size_t kHoleRadiusCode = 56;
    static constexpr size_t kStepHeader = 57;
    static constexpr size_t kMaterial = 58;
    static constexpr size_t kCutCount = 59;
    static constexpr size_t kCutIndex = 60;
    static constexpr size_t kThicknessGrade = 61;
    static constexpr size_t kExtra = 64;          // 8 bytes: the step's derived values
    static constexpr size_t kStep = 72;           // 14 bytes: the process step
    static constexpr size_t kCutMark = 81;        // byte 9 of the step, replaced by the mark
    static constexpr size_t kProcessMode = 86;
    static constexpr size_t kAttribute = 88;
    static constexpr uint8_t kCutMarkValue = 0xA5;
};

// The taper record (kind 7) and the taper values a lead line carries.
struct TaperRecordBytes {
    static constexpr size_t kAngle = 56;          // f32, the device's angle
    static constexpr size_t kSignedAngle = 60;    // f32, signed by the rotation
    static constexpr size_t kTaperFlag = 64;      // i32 1 on the lead lines of a taper track
    static constexpr size_t kNoTaper = 96;        // 8 bytes cleared on the lead lines of other tracks
    static constexpr size_t kInclinedTop = 87;    // bits 0-1 of the first lead-in
};

inline void PutByte(PathElement& e, size_t at, uint8_t v) { e.Bytes()[at] = v; }
inline uint8_t ByteAt(const PathElement& e, size_t at) { return e.Bytes()[at]; }
inline void PutF32(PathElement& e, size_t at, float v) { std::memcpy(e.Bytes() + at, &v, 4); }
inline float F32At(const PathElement& e, size_t at) {
    float v;
    std::memcpy(&v, e.Bytes() + at, 4);
    return v;
}
inline void PutI32(PathElement& e, size_t at, int32_t v) { std::memcpy(e.Bytes() + at, &v, 4); }

}  // namespace sparvik
