// Bytes become a drawing on a coarse grid (so that ends meet, cross and
// nearly meet); from each element a contour is chained, its ends are hit
// tested, the element is deleted, and the delete is undone and redone. Every
// walk must end, and undo followed by redo must give the bytes back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "view/track_view.h"
#include "view/tests/view_fixture.h"

namespace {

using namespace sparvik;

constexpr size_t kRecord = 7;
constexpr double kPi = 3.14159265358979323846;

// Coordinates on a 1 mm grid with a few near misses.
double Coord(uint8_t b) { return (b & 0x1F) + ((b & 0x20) ? 0.0004 : 0.0) + ((b & 0x40) ? 0.02 : 0.0); }

PathElement ElementOf(const uint8_t* r) {
    PathElement e = ZeroElement();
    e.sourceId = -2;
    const Point3 a{Coord(r[1]), Coord(r[2]), 0}, b{Coord(r[3]), Coord(r[4]), 0};
    switch (r[0] % 4) {
        case 0:
        case 1:
            e.kind = kKindLine;
            e.start = a;
            e.end = b;
            break;
        case 2: {
            e.kind = kKindArc;
            e.centre = a;
            e.radius = 1 + (r[5] & 7);
            e.startAngle = (r[5] >> 3) * (kPi / 16);
            e.sweep = (static_cast<int8_t>(r[6]) % 32) * (kPi / 16);
            if (e.sweep == 0) e.sweep = kPi / 2;
            e.start = {a.x + e.radius * std::cos(e.startAngle), a.y + e.radius * std::sin(e.startAngle), 0};
            e.end = {a.x + e.radius * std::cos(e.startAngle + e.sweep), a.y + e.radius * std::sin(e.startAngle + e.sweep), 0};
            break;
        }
        default:
            e.kind = kKindCircle;
            e.centre = a;
            e.radius = 1 + (r[5] & 7);
            e.sweep = 2 * kPi;
            e.start = e.end = {a.x + e.radius, a.y, 0};
            break;
    }
    e.moveFlags = (r[6] & 0x80) ? 1 : 0;
    return UpdateElementLength(e);
}

bool SameBytes(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PathElement)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    test::FakeHost host;
    CTrackView view(host, nullptr, nullptr);
    view.m_engine.m_settings.maxJoinGap = (data[0] & 3) == 0 ? 0.03 : (data[0] & 3) * 0.2;
    view.m_engine.m_params.cutCount = 1 + (data[0] >> 5);
    const bool withTrack = (data[0] & 4) != 0;
    size_t n = (size - 1) / kRecord;
    if (n > 64) n = 64;
    std::vector<PathElement> drawing;
    for (size_t i = 0; i < n; ++i) drawing.push_back(ElementOf(data + 1 + i * kRecord));
    view.m_drawing.m_arrElements = drawing;
    view.OnDrawingReplaced();
    if (withTrack) view.m_trackA.m_arrElements.push_back(drawing.empty() ? ZeroElement() : drawing[0]);

    for (size_t i = 0; i < view.m_drawing.m_arrElements.size(); ++i) {
        const int s = static_cast<int>(i);
        std::vector<int> list;
        const uint8_t r = view.ChainContour(s, list, (i & 1) != 0, false, true);
        CHECK(r <= 3);
        CHECK(list.size() <= view.m_drawing.m_arrElements.size());
        // Every entry names a distinct element of the drawing.
        std::vector<char> seen(view.m_drawing.m_arrElements.size(), 0);
        for (int entry : list) {
            const int e = entry >= 0 ? entry : ~entry;
            CHECK(e >= 0 && static_cast<size_t>(e) < seen.size() && !seen[static_cast<size_t>(e)]);
            seen[static_cast<size_t>(e)] = 1;
        }
        const PathElement& el = view.m_drawing.m_arrElements[i];
        int element = 0, where = 0;
        view.m_engine.HitTestList(list, el.start, element, where, false, true);
        view.m_engine.HitTestList(list, el.end, element, where, true, false);
        view.m_engine.MatchPickListEnd(list, el.end, true);
        for (PathElement& d : view.m_drawing.m_arrElements) d.moveFlags &= 0x0F;

        // Delete the element as the drawing commands do (marking it while a
        // track names drawing elements), then undo and redo.
        auto& elements = view.m_drawing.m_arrElements;
        if (elements[i].segmentKind == kSegDeleted) continue;
        const std::vector<PathElement> before = elements;
        const PathElement old = elements[i];
        if (old.kind != kKindCircle) {
            view.m_engine.RemoveSegmentRef(old.start, s);
            view.m_engine.RemoveSegmentRef(old.end, s);
        }
        if (withTrack) {
            elements[i].segmentKind = kSegDeleted;
            view.PushUndoRecord({CEditUndoRecord::kDeleted, s, 1, 1, old});
        } else {
            elements.erase(elements.begin() + s);
            view.m_engine.RenumberEndpoints(s, true);
            view.PushUndoRecord({CEditUndoRecord::kDeleted, s, 1, 0, old});
        }
        const std::vector<PathElement> after = elements;
        view.Undo();
        CHECK(SameBytes(elements, before));
        view.Redo();
        CHECK(SameBytes(elements, after));
        view.Undo();
        CHECK(SameBytes(elements, before));
    }
    return 0;
}
