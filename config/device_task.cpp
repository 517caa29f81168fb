/*
 * Totals, aligns and resumes tasks that a device record keeps as parallel top and bottom element
 * lists. IsTaskMotion decides what counts: markers and full circles hold their place in the index
 * but add no length and give no starting point. Totals run from SumTrackLengths through SumProfile
 * into one profile, and CopyTaskHeader carries them to the other. PushViewExtents shows the stored
 * totals as it finds them, so they have to be summed first. FindStartSegment takes the run state
 * from the record, moves the origins and passes its command to the caller's callback.
 */
#include "config/device_task.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sparvik {

namespace {

// Truncates toward zero into 32 bits. A value outside the range (or NaN)
// cannot come from a sane task; it is clamped so the conversion stays
// defined.
int32_t TruncateToInt32(double v) {
    // NaN compares false with both limits, so without this test it would reach the cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Starts from zero, so repeated calls do not accumulate. Jumps and kSegLeadOut elements enter the
// total but not the cut length; every other motion element, kSegLeadOut2 included, enters both.
void SumProfile(CEntityData& profile, CEntityData& other) {
    profile.m_dTotalLength = 0.0;
    profile.m_dLength2 = 0.0;
    profile.m_nJumpCount = 0;
    profile.m_nElementCount = static_cast<int32_t>(profile.m_arrElements.size());
    for (const PathElement& e : profile.m_arrElements) {
        if (!IsTaskMotion(e)) continue;
        profile.m_dTotalLength += e.length;
        if (e.segmentKind == kSegJump)
            ++profile.m_nJumpCount;
        else if (e.segmentKind != kSegLeadOut)
            profile.m_dLength2 += e.length;
    }
    // Has to come last, since it carries the new totals across. It also replaces the other
    // profile's origin, thickness and file name, while that profile's elements stay.
    CopyTaskHeader(other, profile);
}

void MovePoint(Point3& p, double dx, double dy) {
    p.x += dx;
    p.y += dy;
}

}  // namespace

int FirstMotionIndex(const CEntityData& set) {
    const auto& list = set.m_arrElements;
    for (size_t i = 0; i < list.size(); ++i)
        if (IsTaskMotion(list[i])) return static_cast<int>(i);
    return -1;
}

// Looks at the segment kind alone, so a marker at the end of the list takes the mark too.
void SetEndMark(CEntityData& set) {
    if (set.m_arrElements.empty()) return;
    PathElement& last = set.m_arrElements.back();
    if (last.segmentKind != kSegRapid2) last.segmentKind = kSegEndMark;
}

// A list of exclusions: a controller kind not named here passes whatever its version, for example
// kind 3 with version 0 in transfer mode 3.
bool IsWireCodeCapable(const CDeviceInfo& device) {
    if (device.m_nTransferMode > 5) return false;
    if (device.m_nControllerKind == 1 && device.m_nControllerVersion < 6) return false;
    if (device.m_nControllerKind == 2 && device.m_nControllerVersion < 2) return false;
    if (device.m_nControllerKind == 85) return false;
    return true;
}

// Copied value by value because the elements, m_bUnitMM and m_dSimDistance stay with the
// destination. A value added to the task block has to be added here too, or the two profiles drift
// apart.
void CopyTaskHeader(CEntityData& d, const CEntityData& s) {
    if (&d == &s) return;
    d.m_nHeaderValue1 = s.m_nHeaderValue1;
    d.m_nHeaderValue2 = s.m_nHeaderValue2;
    d.m_nHeaderValue3 = s.m_nHeaderValue3;
    d.m_dTotalLength = s.m_dTotalLength;
    d.m_dLength2 = s.m_dLength2;
    d.m_nHeaderValue4 = s.m_nHeaderValue4;
    d.m_fThickness = s.m_fThickness;
    d.m_nProfileSign = s.m_nProfileSign;
    d.m_dArea = s.m_dArea;
    d.m_dArea2 = s.m_dArea2;
    d.m_nTrackCodeType = s.m_nTrackCodeType;
    d.m_nTrackMode = s.m_nTrackMode;
    d.m_nJumpCount = s.m_nJumpCount;
    d.m_bModeA = s.m_bModeA;
    d.m_nHeaderFlag1 = s.m_nHeaderFlag1;
    d.m_nHeaderFlag2 = s.m_nHeaderFlag2;
    d.m_nHeaderFlag3 = s.m_nHeaderFlag3;
    d.m_nHeaderValue5 = s.m_nHeaderValue5;
    d.m_nStoredCount = s.m_nStoredCount;
    d.m_nElementCount = s.m_nElementCount;
    d.m_nTrackFileVersion = s.m_nTrackFileVersion;
    d.m_bModeB = s.m_bModeB;
    d.m_ptOrigin = s.m_ptOrigin;
    d.m_nHeaderValue6 = s.m_nHeaderValue6;
    d.m_strTaskFileName = s.m_strTaskFileName;
    d.m_dHeaderValue1 = s.m_dHeaderValue1;
    d.m_dHeaderValue2 = s.m_dHeaderValue2;
    d.m_dHeaderValue3 = s.m_dHeaderValue3;
}

// Every value of which other than 0 and 1 runs both passes. With a top of 13 and a bottom of 25,
// the first pass leaves 13 in both and the second 25 in both.
void SumTrackLengths(CDeviceInfo& device, bool working, int which) {
    CEntityData& top = working ? device.m_workTop : device.m_taskTop;
    CEntityData& bottom = working ? device.m_workBottom : device.m_taskBottom;
    if (which != 1) SumProfile(top, bottom);
    if (which != 0) SumProfile(bottom, top);
}

void PairProfiles(const CEntityData& top, const CEntityData& bottom, CEntityData& out) {
    const auto& t = top.m_arrElements;
    const auto& b = bottom.m_arrElements;
    const size_t n = std::min(t.size(), b.size());
    out.m_arrElements.reserve(out.m_arrElements.size() + n);
    size_t k = 0;
    for (; k < n && !IsTaskMotion(t[k]); ++k) out.m_arrElements.push_back(b[k]);
    // The top has no motion within the shared range; the elements are already copied, and t[k] may
    // lie past the end of the list.
    if (k == n) return;
    // Both starts are read at the same index, which relies on the lists being parallel. A top
    // starting at (0, 0) and a bottom at (0.5, 1) give a shift of (-0.5, -1).
    const double dx = t[k].start.x - b[k].start.x;
    const double dy = t[k].start.y - b[k].start.y;
    for (; k < n; ++k) {
        PathElement e = b[k];
        if (IsTaskMotion(e)) {
            MovePoint(e.start, dx, dy);
            MovePoint(e.end, dx, dy);
            // A shift leaves radius and length as they are, so the centre is the one further value
            // an arc needs moved.
            if (e.kind == kKindArc) MovePoint(e.centre, dx, dy);
        }
        out.m_arrElements.push_back(e);
    }
}

std::string StartOffsetPayload(int32_t dx, int32_t dy) {
    std::string p(8, '\0');
    // Unsigned values give the two's complement bits to shift: -2500 becomes 0xFFFFF63C and goes
    // out as FF FF F6 3C.
    const uint32_t v[2] = {static_cast<uint32_t>(dx), static_cast<uint32_t>(dy)};
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            p[static_cast<size_t>(i * 4 + b)] = static_cast<char>((v[i] >> (24 - 8 * b)) & 0xFF);
    return p;
}

// The failing results return before an origin is written, so they leave the record as it was. Once
// a segment is found the origins move, even if the result is then kUnchanged.
StartSegmentResult FindStartSegment(CDeviceInfo& device, const SendDeviceCommandFn& sendCommand) {
    CEntityData& top = device.m_taskTop;
    CEntityData& bottom = device.m_taskBottom;
    const auto& elements = top.m_arrElements;
    const int first = FirstMotionIndex(top);
    if (first < 0) return StartSegmentResult::kNoMotion;

    // The segment number comes from the controller: it must name an element
    // of the top and, for a two-profile task, of the bottom as well.
    const int64_t count = static_cast<int64_t>(elements.size());
    const int64_t bottomCount = static_cast<int64_t>(bottom.m_arrElements.size());
    const bool forward = device.m_bRunReverse == 0;
    // Widened before the subtraction, so that the smallest segment number cannot overflow.
    int64_t j = static_cast<int64_t>(device.m_nTaskSegment) - 1;
    // A forward run at segment 0 or below skips the search and reports the stored origin; a
    // reverse run there has nothing to go back to and ends in kNotFound.
    if (forward ? device.m_nTaskSegment > 0 : j >= 0) {
        if (j >= count) return StartSegmentResult::kRefused;
        if (forward)
            while (j < count && !IsTaskMotion(elements[static_cast<size_t>(j)])) ++j;
        else
            while (j >= 0 && !IsTaskMotion(elements[static_cast<size_t>(j)])) --j;
        if (j < 0 || j >= count) return StartSegmentResult::kNotFound;
        // Tested after the search because j may have moved: segment 4 on a marker goes from index
        // 3 to 4, which a bottom of four elements lacks.
        if (bottomCount > 0 && j >= bottomCount) return StartSegmentResult::kRefused;
        const PathElement& e = elements[static_cast<size_t>(j)];
        top.m_ptOrigin = forward ? e.start : e.end;
        if (bottomCount > 0) {
            const PathElement& be = bottom.m_arrElements[static_cast<size_t>(j)];
            bottom.m_ptOrigin = forward ? be.start : be.end;
        }
    } else if (!forward) {
        return StartSegmentResult::kNotFound;
    }

    const double scale = top.m_bUnitMM ? 1000.0 : 1.0;
    const Point3& f = elements[static_cast<size_t>(first)].start;
    const int32_t dx = TruncateToInt32((top.m_ptOrigin.x - f.x) * scale);
    const int32_t dy = TruncateToInt32((top.m_ptOrigin.y - f.y) * scale);
    if (dx == device.m_nControllerValues[0] && dy == device.m_nControllerValues[1])
        return StartSegmentResult::kUnchanged;
    if (sendCommand) sendCommand(device, kCmdStartOffset, StartOffsetPayload(dx, dy), kStartOffsetTag, false);
    return StartSegmentResult::kQueued;
}

void PushViewExtents(CDeviceInfo& device, DevicePanelView* panel) {
    if (panel) panel->SetLengths(device.m_taskTop.m_dTotalLength, device.m_taskTop.m_dLength2);
    // The low four bits alone decide: 0x11 counts as running, 0x10 does not.
    if ((device.m_nRunState & 0x0F) == 1) {
        const CEntityData& reference = device.m_nTaskValue ? device.m_taskTop : device.m_taskBottom;
        const auto& list = reference.m_arrElements;
        const int64_t n = static_cast<int64_t>(list.size());
        const int64_t current = static_cast<int64_t>(device.m_nTaskSegment) - 1;
        // Done: [0, current) forwards, (current, n) backwards; the segment
        // number comes from the device and is bounded by the list.
        int64_t from, to;
        if (device.m_bRunReverse) {
            // The lower bound keeps a segment number below 1 from giving a negative index; a
            // number past the end leaves the range empty.
            from = std::max<int64_t>(current + 1, 0);
            to = n;
        } else {
            from = 0;
            to = std::clamp<int64_t>(current, 0, n);
        }
        for (int64_t k = from; k < to; ++k) {
            const PathElement& e = list[static_cast<size_t>(k)];
            if (!IsTaskMotion(e)) continue;
            if (e.segmentKind == kSegJump)
                device.m_dJumpDone += e.length;
            else
                device.m_taskTop.m_dSimDistance += e.length;
        }
    }
    device.m_nRunProgress1 = 0;
    device.m_nRunProgress2 = 0;
    if (panel) panel->RepaintNow();
}

double TaperLengthCorrection(const CDeviceInfo& device, uint8_t half) {
    const double U = device.m_nPosU;
    const double V = device.m_nPosV;
    const double L = device.m_fGuideDistance;
    const double D = device.m_fGuideDiameter;
    double t;
    double secant;
    if (device.m_nControllerVersion >= 77) {
        const double denominator = std::sqrt((1000.0 * L) * (1000.0 * L) + V * V);
        // Written as a negated comparison so that NaN returns 0 as well. Here the V offset alone
        // can keep the denominator above zero.
        if (!(denominator > 0.0)) return 0.0;
        t = U / denominator;
        secant = std::sqrt(1.0 + t * t);
    } else {
        if (!(std::fabs(L) > 0.0)) return 0.0;
        t = U / (1000.0 * L);
        // Mathematically the same as sqrt(1 + t * t), so the two branches differ in how they form
        // t. The sign of t drops out.
        secant = 1.0 / std::cos(std::atan(t));
    }
    return D * (secant - 1.0) * (half ? 0.5 : 500.0);
}

}  // namespace sparvik
