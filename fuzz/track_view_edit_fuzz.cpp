// Bytes become a program as a track file holds it: the element records of
// the two faces (their overlays included), the history records of the
// current face and a small drawing of squares whose ids the tracks name.
// Then the attribute lookup, the hover text, the local range, the track-edit
// clicks, the jump reorder, the bottom face and the taper second face run on
// it. Nothing may crash or read outside a set, and a source id outside the
// drawing must leave the drawing alone.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cam/element_attr.h"
#include "cam/taper_contour.h"
#include "fuzz/fuzz_check.h"
#include "view/tests/view_fixture.h"
#include "view/track_view.h"

namespace {

using namespace sparvik;

constexpr size_t kElementBytes = sizeof(PathElement);

struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t Byte() {
        if (!left) return 0;
        --left;
        return *p++;
    }
    bool Take(void* out, size_t n) {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

// The element records a reader of stored tracks accepts.
void ReadElements(Reader& r, std::vector<PathElement>& out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        PathElement e;
        if (!r.Take(&e, kElementBytes)) return;
        if (ElementWithinLimits(e)) out.push_back(e);
    }
}

// The geometry of a drawing element: everything but its display bits and
// its programmed mark.
bool SameGeometry(const PathElement& a, const PathElement& b) {
    PathElement x = a, y = b;
    x.moveFlags = y.moveFlags = 0;
    x.sourceId = y.sourceId = 0;
    x.segmentKind = y.segmentKind = 0;
    return std::memcmp(&x, &y, kElementBytes) == 0;
}

void CheckRange(const CTrackView& view) {
    const int f = view.m_engine.m_rangeFirst, l = view.m_engine.m_rangeLast;
    if (f < 0) return;
    const CEntityData& t = view.m_engine.m_rangeInA ? view.m_engine.m_trackA : view.m_engine.m_trackB;
    CHECK(f <= l);
    CHECK(static_cast<size_t>(l) < t.m_arrElements.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    Reader r{data, size};
    const uint8_t mode = r.Byte();
    test::FakeHost host;
    CSystemInfo system;
    CDeviceInfo& dev = system.m_virtualDevice;
    dev.m_nCutKind = mode & 3;
    dev.m_fTaperAngle = static_cast<float>((mode >> 2) & 7) - 3.0f;
    dev.m_fThickness = 40.0f;
    CTrackView view(host, &system, nullptr);
    // The drawing: squares of 2 mm on a 5 mm pitch.
    const int squares = 1 + r.Byte() % 6;
    std::vector<PathElement> drawing;
    for (int k = 0; k < squares; ++k) {
        const double x = 5.0 * k;
        const double p[5][2] = {{x, 0}, {x + 2, 0}, {x + 2, 2}, {x, 2}, {x, 0}};
        for (int s = 0; s < 4; ++s) {
            PathElement e = ZeroElement();
            e.kind = kKindLine;
            e.start = {p[s][0], p[s][1], 0};
            e.end = {p[s + 1][0], p[s + 1][1], 0};
            e.sourceId = -1;
            drawing.push_back(UpdateElementLength(e));
        }
    }
    view.m_drawing.m_arrElements = drawing;
    view.OnDrawingReplaced();
    const size_t countA = r.Byte() % 24, countB = r.Byte() % 24, records = r.Byte() % 8;
    ReadElements(r, view.m_trackA.m_arrElements, countA);
    ReadElements(r, view.m_trackB.m_arrElements, countB);
    for (size_t i = 0; i < records; ++i) {
        CTrackHistoryRecord h;
        int32_t v[2];
        if (!r.Take(v, sizeof v)) break;
        h.textLength = v[0];
        h.elementIndex = v[1];
        view.m_engine.m_historyA.push_back(h);
    }
    for (size_t i = 0; i < view.m_trackA.m_arrElements.size(); ++i) view.m_trackA.m_arrLines.push_back("N");
    view.m_engine.m_committedCount = static_cast<int>(view.m_trackA.m_arrElements.size());
    int applied = 0;
    view.m_editServices.applySegmentEdit = [&] { return ++applied, 1; };
    const std::vector<PathElement> drawingBefore = view.m_drawing.m_arrElements;

    // The actions: a code and an index each.
    for (int step = 0; step < 24 && r.left >= 2; ++step) {
        const uint8_t code = r.Byte();
        const int index = static_cast<int>(static_cast<int8_t>(r.Byte()));
        CEntityData& cur = *view.m_engine.m_pCurTrack;
        const int n = static_cast<int>(cur.m_arrElements.size());
        switch (code % 9) {
            case 0: {
                const auto ref = FindElementAttr(cur, index);
                if (ref) {
                    CHECK(ref->element >= 0 && ref->element < n);
                    CHECK(ref->offset + 20 <= kElementBytes);
                    (void)ReadElementAttr(cur, *ref);
                } else {
                    CHECK(n == 0 || index >= n);
                }
                break;
            }
            case 1:
                (void)TrackToolTipText(cur, {index, index + 1, index - 1}, (code & 0x10) != 0);
                break;
            case 2:
                view.m_engine.SelectLocalRange(index, true, true);
                CheckRange(view);
                break;
            case 3:
                view.m_trackEditMode = 1;
                view.m_engine.m_editCmd = 1;
                view.m_trackEditCmd = static_cast<uint8_t>(5 + (code >> 4) % 4);
                view.m_pickState = 1;
                view.m_trackHover = index;
                view.TrackElementClick((code & 0x80) ? static_cast<unsigned>(kFlagShift) : 0u);
                // A click on an element keeps the hover on it or on the element
                // that took its place.
                if (index >= 0 && index < n)
                    CHECK(view.m_trackHover <= static_cast<int>(view.m_engine.m_pCurTrack->m_arrElements.size()));
                break;
            case 4:
                view.OnReorderCommand((code >> 4) & 1);
                if (view.m_reorderActive && !drawing.empty()) {
                    view.m_pickList.assign(1, (index & 0x7F) % static_cast<int>(drawing.size()));
                    view.TrackEditContourPicked(0);
                }
                break;
            case 5: {
                CEntityData bottom;
                const auto status = RebuildTaperContour(view.m_engine, view.m_trackA, bottom, dev.m_fTaperAngle, 40.0);
                CHECK(status.code != TaperRebuildStatus::kFailed || status.failedContour >= 0);
                break;
            }
            case 6:
                view.m_trackEditMode = 1;
                view.m_pickProgrammed = 1;
                view.m_trackEditCmd = 3;
                view.m_engine.m_editCmd = 0;
                view.m_localOffset = index * 0.01;
                if (!drawing.empty()) {
                    view.m_pickList.assign(1, (index & 0x7F) % static_cast<int>(drawing.size()));
                    view.TrackEditContourPicked(0);
                }
                CheckRange(view);
                break;
            case 7: {
                dev.m_nCutKind = 1;
                view.m_engine.m_committedCount = n > 0 ? (index & 0x7F) % (n + 1) : 0;
                const int c = view.m_engine.m_committedCount;
                const bool ok = view.BuildTaperSecondFace();
                if (!ok) CHECK(static_cast<int>(view.m_trackA.m_arrElements.size()) <= c || &cur != &view.m_trackA);
                dev.m_nCutKind = mode & 3;
                break;
            }
            default:
                view.m_trackEditMode = 1;
                view.m_pickProgrammed = 1;
                view.m_trackEditCmd = 0;
                view.m_engine.m_editCmd = (code & 0x10) ? 2 : 0;
                if (!drawing.empty()) {
                    view.m_pickList.assign(1, (index & 0x7F) % static_cast<int>(drawing.size()));
                    view.TrackEditContourPicked(0);
                }
                break;
        }
        // The drawing keeps its elements and their geometry.
        CHECK(view.m_drawing.m_arrElements.size() == drawingBefore.size());
        for (size_t i = 0; i < drawingBefore.size(); ++i)
            CHECK(SameGeometry(view.m_drawing.m_arrElements[i], drawingBefore[i]));
    }
    return 0;
}
