/*
 * Splits the top track into ranges at its lead-ins and offsets each range sideways by tan(angle)
 * times the thickness to get the bottom face. The taper angle carries over from range to range
 * until a taper record replaces it, while each lead-in supplies the side and form for its own
 * range. Results are appended in track order, and the first offset that fails ends the rebuild.
 */
#include "cam/taper_contour.h"

#include <algorithm>
#include <cmath>

#include "cam/track_attribute.h"

namespace sparvik {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kLeadInRecordAt = 72;

bool IsLeadIn(const PathElement& e) { return e.segmentKind == kSegLeadIn; }

// The cutting sense and the offset form the contour was generated with, as
// its lead-in keeps them: the counter-clockwise byte and the run-flag byte
// of its attribute record.
void LeadInFlags(const PathElement& e, int& side, int& form) {
    const TrackAttributeRecord r = TrackAttributeRecord::ReadAt(e, kLeadInRecordAt);
    side = r.ccw ? 1 : 0;
    form = r.runFlag;
}

}  // namespace

TaperRebuildStatus RebuildTaperContour(TrackEngine& engine, const CEntityData& top, CEntityData& bottom,
                                       double defaultTaper, double thickness) {
    // v refers into top, so bottom must be a different object: the clears below would empty v
    // while n keeps the old count.
    const auto& v = top.m_arrElements;
    const int n = static_cast<int>(v.size());
    if (n <= 2) return {TaperRebuildStatus::kTooShort, -1};
    bottom.m_strText.clear();
    bottom.m_arrLines.clear();
    bottom.m_arrElements.clear();

    double a = defaultTaper;
    int leadIn = -1;
    for (int i = 0; i < n; ++i) {
        const PathElement& e = v[static_cast<size_t>(i)];
        if (IsLeadIn(e)) {
            leadIn = i;
            break;
        }
        if (e.kind == kKindTaper) {
            a = e.Taper3B();
        }
    }
    int side = 0, form = 0;
    if (leadIn >= 0) LeadInFlags(v[static_cast<size_t>(leadIn)], side, form);
    int start = 0;
    double d = 0.0;
    std::vector<PathElement> out;
    for (int contour = 0;; ++contour) {
        // 1. The offset from the first contour element's sense.
        for (int i = leadIn + 1; i < n; ++i) {
            const PathElement& e = v[static_cast<size_t>(i)];
            if (e.IsMotion() && e.segmentKind == kSegContour) {
                // For 1 degree and 40 mm, d is about 0.698. It stays positive when side bits 1 and
                // a counter-clockwise lead-in occur together or are both absent, and turns
                // negative when only one of them holds.
                d = std::tan(a * kPi / 180.0) * thickness;
                if (((e.sideBits & 3) == 1 ? 1 : 0) != side) d = -d;
                break;
            }
        }
        // 2, 3. The next lead-in ends the range; taper records on the way
        // set the angle.
        int next = -1;
        for (int i = std::max(leadIn + 1, start); i < n; ++i) {
            const PathElement& e = v[static_cast<size_t>(i)];
            if (IsLeadIn(e)) {
                next = i;
                break;
            }
            if (e.kind == kKindTaper) a = e.Taper3B();
        }
        // The next lead-in opens the following range, so lead-ins at 0 and 7 in a track of 13
        // elements give 0 to 6 and 7 to 12.
        const int last = next >= 0 ? next - 1 : n - 1;
        // 4. The offset.
        out.clear();
        // Bit 0 of form picks the call. The collecting one takes its sign straight from the angle,
        // without the side comparison behind d.
        const bool collect = (form & 1) != 0;
        const int ok = collect ? engine.CollectOffsetRange(top, out, -std::tan(a * kPi / 180.0) * thickness, start,
                                                           last, (form & 2) ? 1 : 0)
                               : engine.OffsetTrack(top, out, d, start, last, engine.m_pickList, 0);
        if (!ok) {
            // Only a failed OffsetTrack on the last range discards the contours already appended.
            if (next < 0 && !collect) bottom.Reset();
            return {TaperRebuildStatus::kFailed, contour};
        }
        // 5.
        bottom.m_arrElements.insert(bottom.m_arrElements.end(), out.begin(), out.end());
        // 6, 7.
        if (next < 0) break;
        start = next;
        leadIn = next;
        LeadInFlags(v[static_cast<size_t>(next)], side, form);
    }
    return {};
}

}  // namespace sparvik
