// The 128-byte record in which every drawing, program and track holds one
// element. Its byte image is stored (element-set archive, track files, undo
// records), so the layout is fixed to the byte and checked below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sparvik {

struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Point3&, const Point3&) = default;
};

// Element kinds (PathElement::kind). Kinds below 4 move the wire.
enum ElementKind : uint8_t {
    kKindNone = 0,
    kKindLine = 1,
    kKindArc = 2,
    kKindCircle = 3,
    kKindParameters = 6,  // process-parameter record
    kKindTaper = 7,       // taper-angle record
    kKindDropped = 8,     // zero-length move a 3B writer dropped; writes nothing
};

// Roles of an element inside a track (PathElement::segmentKind).
enum SegmentKind : uint8_t {
    kSegContour = 0,
    kSegLeadIn = 1,
    kSegJump = 2,
    kSegLeadOut = 4,
    kSegPause = 5,
    kSegRapid = 7,
    kSegRapid2 = 8,
    kSegLeaveEdge = 9,
    kSegLeadOut2 = 10,
    kSegJumpJK = 14,
    kSegDeleted = 255,
};

inline constexpr uint8_t kSideReversalLocked = 0x04;

struct PathElement {
    uint8_t kind;            // 0
    uint8_t pad1[7];         // 1
    Point3 start;            // 8
    Point3 end;              // 32
    double radius;           // 56
    Point3 centre;           // 64
    double startAngle;       // 88
    double sweep;            // 96
    double length;           // 104
    uint8_t moveFlags;       // 112: 0 cutting, 1 jump, other values are display states
    uint8_t arcPlane;        // 113: 0 XY, 1 XZ, 2 YZ
    uint8_t pad2[2];         // 114
    int32_t sourceId;        // 116: -1 none
    uint8_t sideBits;        // 120
    uint8_t segmentKind;     // 121
    uint8_t colour;          // 122: DXF colour index
    uint8_t pad3[5];         // 123

    bool IsMotion() const { return kind > 0 && kind < 4; }
    bool IsMotionKind() const { return kind < 4; }

    // Overlays inside the geometry area of the non-motion kinds. Each value
    // is named once here and reached only through memcpy.
    // Kind 6: process parameters.
    uint8_t ParamTw() const { return Get<uint8_t>(60); }
    void SetParamTw(uint8_t v) { Set(60, v); }
    float ParamGapRatio() const { return Get<float>(64); }
    void SetParamGapRatio(float v) { Set(64, v); }
    uint8_t ParamPulseWidth() const { return Get<uint8_t>(68); }
    void SetParamPulseWidth(uint8_t v) { Set(68, v); }
    uint8_t ParamPulseCurrent() const { return Get<uint8_t>(69); }
    void SetParamPulseCurrent(uint8_t v) { Set(69, v); }
    // The 14-byte process step stored at offset 72.
    static constexpr size_t kStepOffset = 72;
    static constexpr size_t kStepSize = 14;
    void GetProcessStep(uint8_t out[kStepSize]) const { std::memcpy(out, Bytes() + kStepOffset, kStepSize); }
    void SetProcessStep(const uint8_t in[kStepSize]) { std::memcpy(Bytes() + kStepOffset, in, kStepSize); }
    uint8_t ParamCurrentX10() const { return Get<uint8_t>(73); }
    void SetParamCurrentX10(uint8_t v) { Set(73, v); }
    int8_t ParamWireSpeed() const { return Get<int8_t>(74); }
    void SetParamWireSpeed(int8_t v) { Set(74, v); }
    uint8_t ParamCustomCode() const { return Get<uint8_t>(76); }
    void SetParamCustomCode(uint8_t v) { Set(76, v); }
    uint8_t ParamPulseWidth2() const { return Get<uint8_t>(77); }
    void SetParamPulseWidth2(uint8_t v) { Set(77, v); }
    uint16_t ParamPulseInterval() const { return Get<uint16_t>(78); }
    void SetParamPulseInterval(uint16_t v) { Set(78, v); }
    uint8_t ParamLs() const { return Get<uint8_t>(80); }
    void SetParamLs(uint8_t v) { Set(80, v); }
    uint8_t ParamPowerAmp() const { return Get<uint8_t>(82); }
    void SetParamPowerAmp(uint8_t v) { Set(82, v); }
    uint8_t ParamFw() const { return Get<uint8_t>(83); }
    void SetParamFw(uint8_t v) { Set(83, v); }
    // Kind 7: taper angle in degrees, as written in 3B programs and signed for ISO.
    float Taper3B() const { return Get<float>(56); }
    void SetTaper3B(float v) { Set(56, v); }
    float TaperIso() const { return Get<float>(60); }
    void SetTaperIso(float v) { Set(60, v); }

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }

private:
    template <typename T>
    T Get(size_t offset) const {
        T v;
        std::memcpy(&v, Bytes() + offset, sizeof v);
        return v;
    }
    template <typename T>
    void Set(size_t offset, T v) {
        std::memcpy(Bytes() + offset, &v, sizeof v);
    }
};

static_assert(std::is_standard_layout_v<PathElement>);
static_assert(std::is_trivially_copyable_v<PathElement>);
static_assert(sizeof(PathElement) == 128);
static_assert(offsetof(PathElement, kind) == 0);
static_assert(offsetof(PathElement, start) == 8);
static_assert(offsetof(PathElement, end) == 32);
static_assert(offsetof(PathElement, radius) == 56);
static_assert(offsetof(PathElement, centre) == 64);
static_assert(offsetof(PathElement, startAngle) == 88);
static_assert(offsetof(PathElement, sweep) == 96);
static_assert(offsetof(PathElement, length) == 104);
static_assert(offsetof(PathElement, moveFlags) == 112);
static_assert(offsetof(PathElement, arcPlane) == 113);
static_assert(offsetof(PathElement, sourceId) == 116);
static_assert(offsetof(PathElement, sideBits) == 120);
static_assert(offsetof(PathElement, segmentKind) == 121);
static_assert(offsetof(PathElement, colour) == 122);

// A zero-filled record: kind 0, every field zero (what a growing list holds
// until its writer fills the new slots).
inline PathElement ZeroElement() {
    PathElement e;
    std::memset(static_cast<void*>(&e), 0, sizeof e);
    return e;
}

// Point of an arc at angle t in the arc's plane; the third coordinate runs
// linearly from start to end over the sweep (a helix when they differ).
Point3 ArcPointAt(const PathElement& arc, double t);

// The arc that drawing and hit testing sample. No reader makes an arc of more
// than a whole turn, nor one whose length is far above its own measure, but a
// damaged configuration or track file can hold either, and the sample count
// follows the length. Turns past the second cover the same circle and are
// left out (the end point stays); a length above twice the arc's own measure
// (radius x sweep plus the change of the third coordinate) is cut to that.
// Any sound arc comes back unchanged.
PathElement SamplingArc(const PathElement& arc);

// The largest coordinate, radius, length or angle (rad) an element may hold,
// in the set's own unit: micrometres for 3B programs and ISO programs without
// decimal points, so 1 km there and 1,000 km in millimetres. It lies far
// beyond any machine, yet keeps every sum, product and screen projection of
// the drawing and cutting code finite. Readers of
// stored or outside data refuse elements beyond it; the program readers
// treat a move that would leave it as a bad line, so that nothing they make
// is refused when it is stored and read back.
inline constexpr double kElementLimit = 1e9;

inline bool WithinElementLimit(double v) { return v >= -kElementLimit && v <= kElementLimit; }

// True when every coordinate, the radius, the angles and the length of a
// motion or dropped element are finite and within kElementLimit (the length
// within eight times it: a whole turn at the largest radius). Other kinds
// hold overlays in those bytes and always pass.
bool ElementWithinLimits(const PathElement& e);

}  // namespace sparvik
