// Bytes become a plate of polygon parts and the order they are programmed
// in: each part's cut-in point (on a corner or inside a side) and where its
// lead line starts: on a corner of an earlier part, inside one of its sides,
// near it, or on nothing. Break cutting, cut count, corner clearing and the
// overcut come from the bytes too. Every finished lead pick must leave the
// temporary track continuous (when it was), splice the new part in at one
// index without moving or losing anything of the earlier track, and keep
// every coordinate finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "view/tests/view_fixture.h"
#include "view/track_view.h"

namespace {

using namespace sparvik;

struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t Byte() {
        if (!left) return 0;
        --left;
        return *p++;
    }
};

constexpr double kPiValue = 3.14159265358979323846;
constexpr double kPitch = 30.0;

std::vector<PathElement> Polygon(int sides, double radius, double turn, double cx) {
    std::vector<PathElement> out;
    auto vertex = [&](int i) {
        const double a = turn + 2 * kPiValue * i / sides;
        return Point3{cx + radius * std::cos(a), radius * std::sin(a), 0};
    };
    for (int i = 0; i < sides; ++i) {
        const Point3 a = vertex(i), b = vertex((i + 1) % sides);
        out.push_back(test::Line(a.x, a.y, b.x, b.y));
    }
    return out;
}

std::string Gaps(const std::vector<PathElement>& t) {
    const PathElement* prev = nullptr;
    for (const PathElement& e : t) {
        if (!e.IsMotion()) continue;
        if (prev && std::hypot(prev->end.x - e.start.x, prev->end.y - e.start.y) > 2e-3) return "gap";
        prev = &e;
    }
    return "";
}

bool Finite(const PathElement& e) {
    return std::isfinite(e.start.x) && std::isfinite(e.start.y) && std::isfinite(e.end.x) && std::isfinite(e.end.y) &&
           std::isfinite(e.length);
}

bool SameBytes(const PathElement& a, const PathElement& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An element of the earlier track as the code written after the splice
// leaves it: the 3B writer marks a line that comes to zero whole
// micrometres from its running position as dropped, and that position
// depends on what was cut before the line.
bool SameOrDropped(const PathElement& before, const PathElement& after) {
    if (SameBytes(before, after)) return true;
    if (before.kind != kKindLine || after.kind != kKindDropped) return false;
    PathElement back = after;
    back.kind = kKindLine;
    return SameBytes(before, back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Reader r{data, size};
    const int parts = 2 + r.Byte() % 5;
    const uint8_t f = r.Byte();
    test::FakeHost host;
    CSystemInfo system;
    CDeviceInfo& dev = system.m_virtualDevice;
    dev.m_fWireDiameter = 0.1f + 0.05f * static_cast<float>(f & 3);
    dev.m_nCutCount = static_cast<uint8_t>(1 + (f >> 2) % 3);
    dev.m_cornerClearMode = (f >> 4) & 1;
    dev.m_fOvercut = (f >> 5) & 1 ? 0.2f : 0.0f;
    CTrackView view(host, &system, nullptr);

    std::vector<std::vector<PathElement>> shapes;
    std::vector<PathElement> drawing;
    std::vector<int> firstOf;
    for (int k = 0; k < parts; ++k) {
        const int sides = 3 + r.Byte() % 6;
        const double radius = 3 + r.Byte() % 8;
        const double turn = r.Byte() * kPiValue / 128;
        shapes.push_back(Polygon(sides, radius, turn, k * kPitch));
        firstOf.push_back(static_cast<int>(drawing.size()));
        drawing.insert(drawing.end(), shapes.back().begin(), shapes.back().end());
    }
    for (PathElement& e : drawing) e.sourceId = -2;
    view.m_drawing.m_arrElements = drawing;
    view.OnDrawingReplaced();
    view.m_tempTrackValid = 1;

    for (int k = 0; k < parts && r.left > 0; ++k) {
        const std::vector<PathElement>& shape = shapes[static_cast<size_t>(k)];
        const int sides = static_cast<int>(shape.size());
        const uint8_t how = r.Byte();
        const int at = r.Byte() % sides;
        std::vector<int> list;
        for (int i = 0; i < sides; ++i) list.push_back(firstOf[static_cast<size_t>(k)] + (at + i) % sides);
        const PathElement& first = shape[static_cast<size_t>(at)];
        const bool inside = how & 2;
        const Point3 cutIn = inside ? Point3{(first.start.x + first.end.x) / 2, (first.start.y + first.end.y) / 2, 0}
                                    : first.start;
        // The lead start.
        Point3 start{k * kPitch + 15, 15, 0};
        if (k > 0) {
            const int j = r.Byte() % k;
            const std::vector<PathElement>& host = shapes[static_cast<size_t>(j)];
            const PathElement& e = host[static_cast<size_t>(r.Byte() % host.size())];
            const double t = r.Byte() / 255.0;
            switch ((how >> 2) & 3) {
                case 0: start = e.start; break;
                case 1: start = {e.start.x + t * (e.end.x - e.start.x), e.start.y + t * (e.end.y - e.start.y), 0}; break;
                case 2: start = {e.start.x + (t - 0.5) * 0.01, e.start.y + 0.003, 0}; break;
                default: start = {k * kPitch - 15, -20 + t, 0}; break;
            }
        }
        view.m_pickList = list;
        view.m_engine.m_contourClosed = true;
        view.m_engine.m_travelReversed = (how >> 4) & 1;
        view.m_engine.m_pickPoint = cutIn;
        view.m_engine.m_pickPoint2 = start;
        view.SetCutIn(0, inside ? 2 : 0);
        view.m_reverseOption = (how >> 5) & 1;
        view.m_arrowChoice = (how >> 6) & 1;
        view.m_sideFromThreadPoint = 1;
        view.m_rubberElem = test::Line(start.x, start.y, cutIn.x, cutIn.y);
        view.m_pickState = 4;
        const bool breakCut = k == 0 || (how & 1);
        view.m_breakCut = breakCut ? 1 : 0;

        const std::vector<PathElement> before = view.m_tempTrack.m_arrElements;
        const size_t records = view.m_leadRecords.size();
        view.FinishLeadLinePick();
        const std::vector<PathElement>& after = view.m_tempTrack.m_arrElements;
        CHECK(view.m_breakCut == 0);
        CHECK(view.m_leadRecords.size() == records + 1);
        for (const PathElement& e : after) CHECK(!e.IsMotion() || Finite(e));
        if (breakCut || after.size() == before.size()) continue;

        // A splice: the new part went in at one index, after the element
        // the lead starts on (split there when the start is inside it).
        const CutInRecord& rec = view.m_leadRecords.back();
        CHECK(rec.count > 0);
        const size_t split = rec.split ? 1 : 0;
        CHECK(after.size() == before.size() + static_cast<size_t>(rec.count) + split);
        CHECK(rec.firstIndex >= -1);
        const size_t spliceAt = static_cast<size_t>(rec.firstIndex + 1);
        CHECK(spliceAt <= before.size());
        for (size_t i = 0; i + split < spliceAt; ++i) CHECK(SameOrDropped(before[i], after[i]));
        for (size_t i = spliceAt; i < before.size(); ++i)
            CHECK(SameOrDropped(before[i], after[i + static_cast<size_t>(rec.count) + split]));
        if (Gaps(before).empty()) CHECK(Gaps(after).empty());
    }
    return 0;
}
