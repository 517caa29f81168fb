/*
 * Sorts the drawing's elements into square cells and answers point and box queries with candidate
 * indices. Build measures each element's box, picks a cell size, then counts and fills; elements
 * too wide for the cells, and those added by Append, go to the loose list. Query rebuilds a stale
 * grid, while QueryBox refuses one. Both mark what they report in the shared m_seen, so two
 * queries must not run at once on the same object.
 */
#include "core/pick_grid.h"

#include <algorithm>
#include <cmath>

namespace sparvik {

namespace {

// About this many elements per cell on an even drawing.
constexpr double kPerCell = 2.0;
constexpr int kMaxCellsPerAxis = 4096;
// An element spanning more cells than this goes to the loose list.
constexpr long kMaxCellsPerElement = 64;

}  // namespace

// False means a kind without a box or a coordinate that is not finite; Build and Append then leave
// the element out of the z range too.
bool PickGrid::ElementBox(const PathElement& e, Box& b) {
    if (e.kind == kKindLine) {
        b = {std::min(e.start.x, e.end.x), std::min(e.start.y, e.end.y), std::max(e.start.x, e.end.x),
             std::max(e.start.y, e.end.y)};
    } else if (e.kind == kKindArc || e.kind == kKindCircle) {
        // The measure looks at the end points and at the circle through
        // them; the circle's box holds both for a sound arc, the end points
        // are added for one whose radius does not fit its ends.
        const double r = std::fabs(e.radius);
        b = {e.centre.x - r, e.centre.y - r, e.centre.x + r, e.centre.y + r};
        for (const Point3& p : {e.start, e.end}) {
            b.x0 = std::min(b.x0, p.x);
            b.y0 = std::min(b.y0, p.y);
            b.x1 = std::max(b.x1, p.x);
            b.y1 = std::max(b.y1, p.y);
        }
    } else {
        return false;
    }
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

// Turns a box into an inclusive range of cells, clipped to the grid. With m_x0 = 0, m_cell = 5 and
// m_nx = 10, an x span of -3 to 12 gives cells -1 to 2, clipped to 0 to 2.
bool PickGrid::CellRange(const Box& b, int& cx0, int& cy0, int& cx1, int& cy1) const {
    if (m_nx == 0) return false;
    const double fx0 = std::floor((b.x0 - m_x0) / m_cell), fy0 = std::floor((b.y0 - m_y0) / m_cell);
    const double fx1 = std::floor((b.x1 - m_x0) / m_cell), fy1 = std::floor((b.y1 - m_y0) / m_cell);
    // Tested as doubles, before the casts, because converting a value outside int's range is
    // undefined. The negated form also turns away NaN, which fails these comparisons.
    if (!(fx1 >= 0 && fy1 >= 0 && fx0 < m_nx && fy0 < m_ny)) return false;
    cx0 = static_cast<int>(std::max(0.0, fx0));
    cy0 = static_cast<int>(std::max(0.0, fy0));
    cx1 = static_cast<int>(std::min<double>(m_nx - 1, fx1));
    cy1 = static_cast<int>(std::min<double>(m_ny - 1, fy1));
    return true;
}

void PickGrid::TakeZ(const PathElement& e) {
    for (const double z : {e.start.z, e.end.z, e.centre.z}) {
        // The first z replaces the starting 0; otherwise a drawing that lies at z 50 would report
        // a range of 0 to 50.
        if (!m_anyZ) {
            m_zMin = m_zMax = z;
            m_anyZ = true;
        } else {
            m_zMin = std::min(m_zMin, z);
            m_zMax = std::max(m_zMax, z);
        }
    }
}

void PickGrid::Build(const std::vector<PathElement>& elements) {
    m_valid = true;
    m_zMin = m_zMax = 0.0;
    m_anyZ = false;
    m_count = elements.size();
    m_cellStart.clear();
    m_cellItems.clear();
    m_loose.clear();
    m_seen.assign(elements.size(), 0);
    m_stamp = 0;
    m_nx = m_ny = 0;

    std::vector<Box> boxes(elements.size());
    std::vector<uint8_t> ok(elements.size(), 0);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, extentSum = 0;
    size_t n = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!ElementBox(elements[i], boxes[i])) continue;
        TakeZ(elements[i]);
        const Box& b = boxes[i];
        if (n == 0) {
            x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
        } else {
            x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
        }
        extentSum += std::max(b.x1 - b.x0, b.y1 - b.y0);
        ok[i] = 1;
        ++n;
    }
    if (n == 0) return;
    const double w = std::max(x1 - x0, 1e-9), h = std::max(y1 - y0, 1e-9);
    // Cells of about the mean element size, but no more than the element
    // count calls for.
    double cell = std::sqrt(w * h * kPerCell / static_cast<double>(n));
    // For 100 elements on 100 by 50 the line above gives sqrt(100 * 50 * 2 / 100) = 10. A mean
    // element size of 4 leaves that, one of 20 raises it to 20.
    cell = std::max(cell, extentSum / static_cast<double>(n));
    cell = std::max({cell, w / kMaxCellsPerAxis, h / kMaxCellsPerAxis});
    if (!(cell > 0.0) || !std::isfinite(cell)) cell = std::max(w, h);
    m_cell = cell;
    m_x0 = x0;
    m_y0 = y0;
    // The extra cell takes the far edge: w = 100 and cell = 10 put x = 100 in column 10, the
    // eleventh.
    m_nx = std::clamp(static_cast<int>(w / cell) + 1, 1, kMaxCellsPerAxis);
    m_ny = std::clamp(static_cast<int>(h / cell) + 1, 1, kMaxCellsPerAxis);

    // Two passes: count per cell, then fill (compressed rows).
    const size_t cells = static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny);
    m_cellStart.assign(cells + 1, 0);
    // Gives up before the first call of fn, so a refused element leaves no partial count. The
    // counting and filling passes must visit the same cells, or the fill would run past a cell's
    // share.
    auto forCells = [&](size_t i, auto&& fn) {
        int cx0, cy0, cx1, cy1;
        if (!CellRange(boxes[i], cx0, cy0, cx1, cy1)) return false;
        if (static_cast<long>(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCellsPerElement) return false;
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) fn(static_cast<size_t>(cy) * m_nx + cx);
        return true;
    };
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!ok[i]) continue;
        if (!forCells(i, [&](size_t c) { ++m_cellStart[c + 1]; })) ok[i] = 2;
    }
    // Counts of 2, 0, 3 stand as 0, 2, 0, 3 and become the offsets 0, 2, 2, 5: cell c owns the
    // items from m_cellStart[c] up to m_cellStart[c + 1].
    for (size_t c = 0; c < cells; ++c) m_cellStart[c + 1] += m_cellStart[c];
    m_cellItems.resize(m_cellStart[cells]);
    std::vector<uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    for (size_t i = 0; i < elements.size(); ++i) {
        if (ok[i] == 1)
            forCells(i, [&](size_t c) { m_cellItems[fill[c]++] = static_cast<int32_t>(i); });
        else if (ok[i] == 2)
            m_loose.push_back(static_cast<int32_t>(i));
        // ok 0: nothing that can be hit (no kind drawn, or a box that is not finite).
    }
}

void PickGrid::Append(const std::vector<PathElement>& elements, int index) {
    if (!m_valid || index < 0 || static_cast<size_t>(index) != m_count || static_cast<size_t>(index) >= elements.size()) {
        m_valid = false;
        return;
    }
    m_count = elements.size();
    m_seen.resize(m_count, 0);
    Box b{};
    if (ElementBox(elements[static_cast<size_t>(index)], b)) {
        // Compressed rows have no room for one more item, so it waits here. With 100000 elements
        // the list may reach 6250 entries before the check below asks for a rebuild.
        m_loose.push_back(index);
        TakeZ(elements[static_cast<size_t>(index)]);
    }
    // Many appended elements make every query slow: sort them in.
    if (m_loose.size() > 4096 && m_loose.size() * 16 > m_count) m_valid = false;
}

void PickGrid::Query(const std::vector<PathElement>& elements, double x, double y, double radius,
                     std::vector<int>& out) {
    out.clear();
    if (!Valid(elements.size())) Build(elements);
    // When the counter wraps to 0, old marks could equal new stamps, so they are wiped and
    // counting starts again at 1.
    if (++m_stamp == 0) {
        std::fill(m_seen.begin(), m_seen.end(), 0);
        m_stamp = 1;
    }
    auto take = [&](int32_t i) {
        if (i < 0 || static_cast<size_t>(i) >= m_seen.size() || m_seen[static_cast<size_t>(i)] == m_stamp) return;
        m_seen[static_cast<size_t>(i)] = m_stamp;
        out.push_back(i);
    };
    for (int32_t i : m_loose) take(i);
    const Box q{x - radius, y - radius, x + radius, y + radius};
    int cx0, cy0, cx1, cy1;
    if (std::isfinite(radius) && CellRange(q, cx0, cy0, cx1, cy1)) {
        // A query box wider than the drawing reads every cell once.
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const size_t c = static_cast<size_t>(cy) * m_nx + cx;
                for (uint32_t k = m_cellStart[c]; k < m_cellStart[c + 1]; ++k) take(m_cellItems[k]);
            }
    }
    std::sort(out.begin(), out.end());
}

// The query is not compared with an element's own box: one that shares a cell with it is reported
// even if it lies outside.
bool PickGrid::QueryBox(const std::vector<PathElement>& elements, double x0, double y0, double x1, double y1,
                        std::vector<int32_t>& out) {
    out.clear();
    if (!Valid(elements.size())) return false;
    if (++m_stamp == 0) {
        std::fill(m_seen.begin(), m_seen.end(), 0);
        m_stamp = 1;
    }
    auto take = [&](int32_t i) {
        if (i < 0 || static_cast<size_t>(i) >= m_seen.size() || m_seen[static_cast<size_t>(i)] == m_stamp) return;
        m_seen[static_cast<size_t>(i)] = m_stamp;
        out.push_back(i);
    };
    for (int32_t i : m_loose) take(i);
    // The corners may come in any order; CellRange needs the low edge first.
    const Box q{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    int cx0, cy0, cx1, cy1;
    if (CellRange(q, cx0, cy0, cx1, cy1))
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const size_t c = static_cast<size_t>(cy) * m_nx + cx;
                for (uint32_t k = m_cellStart[c]; k < m_cellStart[c + 1]; ++k) take(m_cellItems[k]);
            }
    std::sort(out.begin(), out.end());
    return true;
}

size_t PickGrid::Bytes() const {
    return m_cellStart.capacity() * sizeof(uint32_t) + m_cellItems.capacity() * sizeof(int32_t) +
           m_loose.capacity() * sizeof(int32_t) + m_seen.capacity() * sizeof(uint32_t);
}

}  // namespace sparvik
