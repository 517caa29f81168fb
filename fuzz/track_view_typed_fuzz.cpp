// Characters and Enter typed on the canvas in each step that takes typed
// input: the line and circle commands, a threading point and an exit point
// of a programmed square. Whatever is typed, no element of the drawing gets
// a value that is not finite, nothing crashes, and a typed line "a,b" ends
// exactly where the C library's strtod puts it in the "C" locale.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "view/track_view.h"
#include "view/tests/view_fixture.h"

namespace {

using namespace sparvik;

PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.sourceId = -2;
    return UpdateElementLength(e);
}

void CheckFinite(const CTrackView& v) {
    for (const auto* set : {&v.m_drawing, &v.m_trackA}) {
        for (const PathElement& e : set->m_arrElements) {
            const double values[] = {e.start.x, e.start.y, e.end.x, e.end.y, e.centre.x, e.centre.y, e.radius, e.length};
            for (double d : values) CHECK(std::isfinite(d));
        }
    }
    CHECK(std::isfinite(v.m_circleRadius));
    CHECK(std::isfinite(v.m_engine.m_pickPoint.x) && std::isfinite(v.m_engine.m_pickPoint.y));
}

// The keys: digits and the characters typed input knows, a few it does
// not, and Enter.
constexpr char kKeys[] = "0123456789-.,/Dde+ x\r\r";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    test::FakeHost host;
    CTrackView v(host, nullptr, nullptr);
    v.m_drawing.m_arrElements = {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10), Line(0, 10, 0, 0)};
    v.OnDrawingReplaced();
    v.m_services.generateTrack = [&v] {
        v.m_engine.m_pCurTrack->m_arrElements.push_back(Line(0, 0, 1, 0));
        return 1;
    };
    const int mode = data[0] % 4;
    if (mode == 0 || mode == 1) {
        v.EnterEditMode(mode == 0 ? 2 : 5);
        v.OnMouseMove({200, 200}, 0);
        v.OnLButtonDown({200, 200}, 0);
    } else {
        // A programmed square with its cut-in point: typed threading point
        // (mode 2) or exit point (mode 3).
        v.SetPickStep(1, 0);
        std::vector<int> list;
        v.ChainContour(0, list, false, false, true);
        v.m_pickList = list;
        v.m_engine.m_pickPoint = {10, 5, 0};
        v.SetCutIn(1, -1);
        v.SetPickStep(mode == 2 ? 3 : 6, 0);
    }
    v.OnMouseMove({260 + data[0] % 40, 180 + data[0] % 70}, 0);
    for (size_t i = 1; i < size; ++i) {
        const char c = kKeys[data[i] % (sizeof kKeys - 1)];
        const std::string typed = v.m_typedText;
        const bool lineStep = mode == 0 && v.m_pickState == 3;
        const Point3 start = v.m_engine.m_pickPoint;
        const size_t before = v.m_drawing.m_arrElements.size();
        v.OnChar(static_cast<unsigned char>(c));
        CheckFinite(v);
        if (c != '\r') continue;
        CHECK(v.m_typedText.empty() || v.m_pickState == 0 || v.m_pickState == 1 || v.m_pickState == 4 ||
              v.m_pickState == 5);
        // "a,b" with relative parts in the line's end step.
        const size_t comma = typed.find(',');
        if (!lineStep || comma == std::string::npos || typed.empty() || typed[0] == '/' ||
            (comma + 1 < typed.size() && typed[comma + 1] == '/'))
            continue;
        const double a = std::strtod(typed.substr(0, comma).c_str(), nullptr);
        const double b = std::strtod(typed.substr(comma + 1).c_str(), nullptr);
        if (!std::isfinite(a) || !std::isfinite(b)) {
            CHECK(v.m_drawing.m_arrElements.size() == before);
            continue;
        }
        const Point3 end{start.x + a, start.y + b, 0};
        if (!std::isfinite(end.x) || !std::isfinite(end.y)) {
            CHECK(v.m_drawing.m_arrElements.size() == before);
            continue;
        }
        // A point on the start adds nothing (far out, a small step is lost
        // in the start's own precision).
        if (PointsCoincide(end, start)) {
            CHECK(v.m_drawing.m_arrElements.size() == before);
            continue;
        }
        CHECK(v.m_drawing.m_arrElements.size() == before + 1);
        const PathElement& e = v.m_drawing.m_arrElements.back();
        CHECK(e.end.x == end.x && e.end.y == end.y);
    }
    return 0;
}
