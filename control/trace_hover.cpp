/*
 * Finds which drawn elements lie near the pointer and turns them into a pick, a contour or tooltip
 * text. HoverWorker measures pixel distances on its own thread through a HoverIndex, which it
 * keeps while program and transform stay the same, and hands one distance per element to its
 * callback. SelectHoverCandidates narrows such a list to element indexes for the tooltip
 * functions, and ContourStartElement works on a contour such as HighlightRange returns. The
 * element index is the key throughout, so distances, elements and program lines must stay in the
 * same order.
 */
#include "control/trace_hover.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/geometry.h"
#include "core/hit_testing.h"
#include "core/path_element.h"
#include "core/view_transform.h"
#include "platform/codepage.h"

namespace sparvik {

// Works in two passes, because the 1 pixel band can only be drawn once the nearest distance is
// known. Distances {3.0, 3.4, 4.5, 2.5} have their minimum at index 3; indexes 0, 1 and 3 lie
// within 1 pixel of it, so best ends as 0, or as 3 with preferLast.
HoverCandidates SelectHoverCandidates(std::span<const double> d, bool preferLast) {
    HoverCandidates out;
    double bestDistance = 0.0;
    for (size_t i = 0; i < d.size(); ++i) {
        const double v = d[i];
        if (!(v > -1.0 && v < kHoverReach)) continue;  // NaN fails both
        if (out.best < 0 || v < bestDistance) {
            out.best = static_cast<int>(i);
            bestDistance = v;
        }
    }
    if (out.best < 0) return out;
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i] - 1.0 < bestDistance && d[i] + 1.0 > bestDistance) out.indexes.push_back(static_cast<int>(i));
    // With several candidates, best follows program order and need not be the nearest one.
    if (out.indexes.size() > 1) out.best = preferLast ? out.indexes.back() : out.indexes.front();
    return out;
}

// Scans outwards from e to the nearest jump on each side. In two four-line squares joined by a
// jump at index 4, e = 6 gives 5 to 8 and e = 2 gives 0 to 3. The scans start beside e, so an e
// that is itself a jump does not bound the range.
std::vector<int> HighlightRange(std::span<const PathElement> t, int e) {
    std::vector<int> out;
    const int n = static_cast<int>(t.size());
    if (e < 0 || e >= n || (t[static_cast<size_t>(e)].sideBits & 4) != 0) return out;
    auto at = [&](int i) -> const PathElement& { return t[static_cast<size_t>(i)]; };
    int jump = -1;
    for (int i = e - 1; i >= 0; --i)
        if (at(i).segmentKind == kSegJump) {
            jump = i;
            break;
        }
    // A jump at element 0 is the move to the hole, not part of its contour.
    int first = jump + 1;  // 0 when there is no jump before
    while (first < n && at(first).kind > 3) ++first;
    int next = n;
    for (int i = e + 1; i < n; ++i)
        if (at(i).segmentKind == kSegJump) {
            next = i;
            break;
        }
    int last = next - 1;
    while (last >= 0 && at(last).kind > 3) --last;
    // Records inside the contour are dropped here, so the returned indexes can have gaps.
    for (int j = first; j <= last; ++j)
        if (at(j).kind < 3) out.push_back(j);
    return out;
}

int ContourStartElement(std::span<const PathElement> t, std::span<const int> contour, bool reverse) {
    if (contour.empty()) return -1;
    if (reverse) return contour.back();
    const int first = contour.front();
    // HighlightRange leaves parameter records out, so the one directly before the first cut has to
    // be picked up again here. A contour starting at 5 with parameters at 4 starts at 4.
    if (first > 0 && static_cast<size_t>(first) <= t.size() && t[static_cast<size_t>(first - 1)].kind == kKindParameters)
        return first - 1;
    return first;
}

std::string TraceHoverTip(std::span<const std::string> lines, std::span<const int> candidates) {
    std::string out;
    int shown = 0;
    for (int c : candidates) {
        if (c < 0 || static_cast<size_t>(c) >= lines.size()) continue;
        // Tested only after a valid further candidate is found, so exactly 20 lines end without
        // the ellipsis. Skipped candidates do not use up the limit.
        if (shown == kMaxTipLines) {
            out += "\r\n\xA1\xAD";  // "…" in the program's code page
            break;
        }
        if (shown > 0) out += "\r\n";
        out += lines[static_cast<size_t>(c)];
        ++shown;
    }
    return out;
}

std::string TipCoordinate(double stored, bool unitMM) {
    const double v = unitMM ? stored : stored * 0.001;
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    // The longest double in fixed notation has 309 digits before the point; with sign, point and
    // three decimals it fits, so the conversion cannot run out of room.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    // The decimal point stops the trimming, so zeros of the whole part survive: 100 becomes
    // "100.000" and then "100.".
    std::string out(buf, r.ptr);
    while (!out.empty() && out.back() == '0') out.pop_back();
    return out;
}

std::string MonitorHoverTip(std::span<const PathElement> elements, std::span<const std::string> lines,
                            std::span<const int> candidates, const MonitorTipSettings& s) {
    static const std::string code = Cp936(u8"代码: "), from = Cp936(u8"\r\n起点:"), to = Cp936(u8"\r\n终点:");
    auto point = [&](const Point3& p) {
        std::string t;
        // An axis without extent is left out, so a flat drawing shows no Z.
        if (s.extentX > 0) t += " X=" + TipCoordinate(p.x, s.unitMM);
        if (s.extentY > 0) t += " Y=" + TipCoordinate(p.y, s.unitMM);
        if (s.extentZ > 0) t += " Z=" + TipCoordinate(p.z, s.unitMM);
        return t;
    };
    std::string out;
    int shown = 0;
    for (int c : candidates) {
        if (c < 0 || static_cast<size_t>(c) >= lines.size()) continue;
        if (shown == kMaxTipLines) {
            out += "\r\n\xA1\xAD";
            break;
        }
        if (shown > 0) out += "\r\n";
        ++shown;
        const std::string& line = lines[static_cast<size_t>(c)];
        // A candidate may have a line but no element; it then falls back to the plain code line.
        if (!s.coordinates || static_cast<size_t>(c) >= elements.size()) {
            out += line;
            continue;
        }
        const PathElement& e = elements[static_cast<size_t>(c)];
        out += code + line + from + point(e.start) + to + point(e.end);
    }
    return out;
}

namespace {

// The hover distance of element i; kNotHit for what cannot be hovered.
double MeasureOne(const CEntityData& view, int x, int y, const CEntityData& program, size_t i) {
    const PathElement& e = program.m_arrElements[i];
    if (e.segmentKind == kSegDeleted) return kNotHit;
    if (e.kind == kKindLine) {
        // Both ends are projected first, so the distance is in pixels and the reach stays the same
        // at every zoom.
        Point3 a{}, b{};
        ScreenPoint(view, e.start, a.x, a.y);
        ScreenPoint(view, e.end, b.x, b.y);
        double len = 0.0;
        Point3 q{static_cast<double>(x), static_cast<double>(y), 0.0};
        const double v = DistancePointToSegment(a, b, q, len);
        return std::isfinite(v) ? v : kNotHit;
    }
    if (e.kind == kKindArc || e.kind == kKindCircle) {
        // The arc measure bounds its own samples, so a damaged arc cannot hold the join up.
        const double v = ArcScreenDistance(view, x, y, program, static_cast<int>(i));
        return std::isfinite(v) ? v : kNotHit;
    }
    return kNotHit;
}

}  // namespace

std::vector<double> MeasureHover(const CEntityData& view, int x, int y, const CEntityData& program,
                                 std::stop_token stop) {
    std::vector<double> out;
    if (program.m_arrElements.empty()) return out;
    const auto& elements = program.m_arrElements;
    out.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        // Lines are cheap, so a stop is polled every 256 elements; arcs and circles are sampled
        // and poll before each one.
        if ((i & 255) == 0 && stop.stop_requested()) return {};
        if (elements[i].kind == kKindArc || elements[i].kind == kKindCircle) {
            if (stop.stop_requested()) return {};
        }
        // Elements that cannot be hit still get an entry, which keeps out[i] matched to element i.
        out.push_back(MeasureOne(view, x, y, program, i));
    }
    // A stop during the last elements must also give an empty result, not a complete one.
    if (stop.stop_requested()) return {};
    return out;
}

// Builds the grid as one flat array in two passes: count the entries per cell, turn the counts
// into start offsets, then fill. This avoids a separate vector for each of the 384 * 384 cells.
HoverIndex::HoverIndex(std::shared_ptr<const CEntityData> program, const CEntityData& view, std::stop_token stop)
    : m_program(program), m_view(SnapshotTransform(view)) {
    const auto& elements = program->m_arrElements;
    const double* m = view.m_matView;
    // Every point an element's measure looks at lies in its world box: a
    // line between its ends, an arc's samples on its circle (the centre
    // and radius on every axis, which holds for each plane) between its
    // ends' third coordinates, and its ends. The screen map is affine, so
    // the box's centre and half sizes give its screen box. Rounding is
    // covered by a pixel beyond the reach.
    const double widen = kHoverReach + 1.0;
    struct Box {
        int x0, y0, x1, y1;
    };
    // The default box is empty (end before start), so elements skipped below add nothing in the
    // fill pass.
    std::vector<Box> boxes(elements.size(), Box{0, 0, -1, -1});
    // The extra slot lets the count of cell k sit at k + 1, so that the running sum leaves the
    // start of cell k at k.
    std::vector<int> counts(static_cast<size_t>(kCells) * kCells + 1, 0);
    for (size_t i = 0; i < elements.size(); ++i) {
        if ((i & 4095) == 0 && stop.stop_requested()) {
            // Without a program Fits fails and Measure returns empty, so a half-built grid is
            // never used.
            m_program.reset();
            return;
        }
        const PathElement& e = elements[i];
        if (e.segmentKind == kSegDeleted || (e.kind != kKindLine && e.kind != kKindArc && e.kind != kKindCircle))
            continue;
        Point3 lo{std::min(e.start.x, e.end.x), std::min(e.start.y, e.end.y), std::min(e.start.z, e.end.z)};
        Point3 hi{std::max(e.start.x, e.end.x), std::max(e.start.y, e.end.y), std::max(e.start.z, e.end.z)};
        if (e.kind != kKindLine) {
            // A negative radius would turn the box inside out.
            const double r = std::fabs(e.radius);
            lo = {std::min(lo.x, e.centre.x - r), std::min(lo.y, e.centre.y - r), std::min(lo.z, e.centre.z - r)};
            hi = {std::max(hi.x, e.centre.x + r), std::max(hi.y, e.centre.y + r), std::max(hi.z, e.centre.z + r)};
        }
        const Point3 c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        const Point3 h{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
        double sx = 0.0, sy = 0.0;
        ScreenPoint(view, c, sx, sy);
        // Absolute matrix entries let every axis add to the half size whatever its sign, so a
        // rotated or mirrored view cannot shrink the box.
        const double hx = std::fabs(m[0]) * h.x + std::fabs(m[1]) * h.y + std::fabs(m[2]) * h.z + widen;
        const double hy = std::fabs(m[3]) * h.x + std::fabs(m[4]) * h.y + std::fabs(m[5]) * h.z + widen;
        // Kept as doubles until checked and clamped, since casting a huge or non-finite value to
        // int is undefined. A screen span of 100 to 140 widens to 94 to 146 and covers cells 130
        // to 132.
        const double x0 = std::floor((sx - hx - kLow) / kCell), x1 = std::floor((sx + hx - kLow) / kCell);
        const double y0 = std::floor((sy - hy - kLow) / kCell), y1 = std::floor((sy + hy - kLow) / kCell);
        if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) {
            m_always.push_back(static_cast<int>(i));
            continue;
        }
        if (x1 < 0 || y1 < 0 || x0 >= kCells || y0 >= kCells) continue;  // never under a pointer on the grid
        const Box b{static_cast<int>(std::max(x0, 0.0)), static_cast<int>(std::max(y0, 0.0)),
                    static_cast<int>(std::min(x1, kCells - 1.0)), static_cast<int>(std::min(y1, kCells - 1.0))};
        // 256 cells is for example 16 by 16, or 512 by 512 pixels. The limit bounds the memory one
        // element can take; larger ones are measured on each hover instead.
        if ((b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) > kMaxCellsOfOne) {
            m_always.push_back(static_cast<int>(i));
            continue;
        }
        boxes[i] = b;
        for (int cy = b.y0; cy <= b.y1; ++cy)
            for (int cx = b.x0; cx <= b.x1; ++cx) ++counts[static_cast<size_t>(cy) * kCells + cx + 1];
    }
    for (size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
    m_cellElements.resize(static_cast<size_t>(counts.back()));
    // Copied before the fill, which uses counts as write positions and moves them on.
    m_cellStart = counts;
    // Visiting elements in index order leaves each cell's list in index order too.
    for (size_t i = 0; i < elements.size(); ++i) {
        const Box& b = boxes[i];
        for (int cy = b.y0; cy <= b.y1; ++cy)
            for (int cx = b.x0; cx <= b.x1; ++cx)
                m_cellElements[static_cast<size_t>(counts[static_cast<size_t>(cy) * kCells + cx]++)] = static_cast<int>(i);
    }
}

bool HoverIndex::Fits(const std::shared_ptr<const CEntityData>& program, const CEntityData& view) const {
    // Compares identity, not content. The weak pointer does not keep an old program alive, and a
    // new program that reuses the old address still does not match.
    if (m_program.lock() != program) return false;
    for (int i = 0; i < 9; ++i)
        if (!(m_view->m_matView[i] == view.m_matView[i])) return false;
    return m_view->m_dScale == view.m_dScale && m_view->m_dScaleY == view.m_dScaleY &&
           m_view->m_dOffsetX == view.m_dOffsetX && m_view->m_dOffsetY == view.m_dOffsetY;
}

std::vector<double> HoverIndex::Measure(int x, int y, std::stop_token stop) const {
    // Holding the shared pointer keeps the program alive for the whole measurement.
    const std::shared_ptr<const CEntityData> program = m_program.lock();
    if (!program || program->m_arrElements.empty()) return {};
    // The subtraction is done in double so that extreme coordinates cannot overflow int, and floor
    // sends -4097 to cell -1 rather than 0.
    const int cx = static_cast<int>(std::floor((static_cast<double>(x) - kLow) / kCell));
    const int cy = static_cast<int>(std::floor((static_cast<double>(y) - kLow) / kCell));
    // A pointer off the grid is measured against everything.
    if (cx < 0 || cy < 0 || cx >= kCells || cy >= kCells) return MeasureHover(*m_view, x, y, *program, stop);
    // Starting from kNotHit covers the elements that are in neither list.
    std::vector<double> out(program->m_arrElements.size(), kNotHit);
    const size_t cell = static_cast<size_t>(cy) * kCells + static_cast<size_t>(cx);
    size_t done = 0;
    for (const std::vector<int>* list : {&m_always, &m_cellElements}) {
        const size_t first = list == &m_always ? 0 : static_cast<size_t>(m_cellStart[cell]);
        const size_t last = list == &m_always ? list->size() : static_cast<size_t>(m_cellStart[cell + 1]);
        for (size_t k = first; k < last; ++k) {
            if ((++done & 255) == 0 && stop.stop_requested()) return {};
            const size_t i = static_cast<size_t>((*list)[k]);
            const uint8_t kind = program->m_arrElements[i].kind;
            if ((kind == kKindArc || kind == kKindCircle) && stop.stop_requested()) return {};
            out[i] = MeasureOne(*m_view, x, y, *program, i);
        }
    }
    if (stop.stop_requested()) return {};
    return out;
}

// Only these fields exist for a hover measurement. A further transform field would have to be
// copied here and compared in Fits.
std::shared_ptr<const CEntityData> SnapshotTransform(const CEntityData& set) {
    auto v = std::make_shared<CEntityData>();
    for (int i = 0; i < 9; ++i) v->m_matView[i] = set.m_matView[i];
    v->m_dScale = set.m_dScale;
    v->m_dScaleY = set.m_dScaleY;
    v->m_dOffsetX = set.m_dOffsetX;
    v->m_dOffsetY = set.m_dOffsetY;
    return v;
}

bool HoverWorker::Start(Job job, Done done) {
    if (Running() || !job.program || !job.view) return false;
    if (m_thread.joinable()) m_thread.join();  // the previous one has ended
    // Set before the thread exists; set afterwards, it could overwrite the false of a job that had
    // already finished.
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::jthread([this, job = std::move(job), done = std::move(done)](std::stop_token stop) {
            // Needs no lock: Start joins the previous thread before creating the next, so two jobs
            // never touch m_index at once.
            if (!m_index || !m_index->Fits(job.program, *job.view))
                m_index = std::make_shared<const HoverIndex>(job.program, *job.view, stop);
            std::vector<double> d = stop.stop_requested() ? std::vector<double>{} : m_index->Measure(job.x, job.y, stop);
            // done runs while m_running is still true, so a Start from inside it is refused. It
            // must not wait for a thread that is in CancelAndJoin, because that thread is waiting
            // for done to return.
            if (!stop.stop_requested()) done(job.ticket, std::move(d));
            m_running.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        m_running.store(false, std::memory_order_release);
        return false;  // the next mouse move tries again
    }
    return true;
}

// Must not be called from done, where the thread would join itself. The index is kept, so a later
// Start can reuse it if it still fits.
void HoverWorker::CancelAndJoin() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_running.store(false, std::memory_order_release);
}

}  // namespace sparvik
