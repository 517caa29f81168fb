// A uniform grid over the drawing in world coordinates, so that each mouse
// move measures only the elements near the pointer instead of the whole
// drawing, and a zoomed-in picture walks only the elements it shows. Cells hold element indices; elements appended after the build
// and elements whose box is not finite or too large for the cells sit in a
// list that every query reads. The grid only narrows the candidates: the
// distance of a candidate is always measured on the element as it is now,
// so a stale entry can cost time but never give a wrong answer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/path_element.h"

namespace sparvik {

class PickGrid {
public:
    // Builds over all elements (deleted ones included: a later undo makes
    // them live again in place).
    void Build(const std::vector<PathElement>& elements);
    // The element at index was appended (index is its position).
    void Append(const std::vector<PathElement>& elements, int index);
    // Any other change of the array (undo, redo, removal, a new drawing):
    // the next query builds again.
    void Invalidate() { m_valid = false; }
    bool Valid(size_t elementCount) const { return m_valid && elementCount == m_count; }

    // Indices of the elements whose box meets the square of half-width
    // `radius` about (x, y), each once, ascending. Builds first when stale.
    void Query(const std::vector<PathElement>& elements, double x, double y, double radius, std::vector<int>& out);

    // The same for the box (x0, y0) - (x1, y1). The grid must be valid for
    // the elements (it is not built here): false, and nothing in out, when
    // it is not.
    bool QueryBox(const std::vector<PathElement>& elements, double x0, double y0, double x1, double y1,
                  std::vector<int32_t>& out);

    // The least and most z of the elements' points (ends and centres), for
    // a view that turns z onto the screen. Both 0 without elements.
    double MinZ() const { return m_zMin; }
    double MaxZ() const { return m_zMax; }

    size_t Bytes() const;
    size_t CellCount() const { return m_cellStart.empty() ? 0 : m_cellStart.size() - 1; }

private:
    struct Box {
        double x0, y0, x1, y1;
    };
    static bool ElementBox(const PathElement& e, Box& b);
    bool CellRange(const Box& b, int& cx0, int& cy0, int& cx1, int& cy1) const;

    void TakeZ(const PathElement& e);

    bool m_valid = false;
    double m_zMin = 0.0, m_zMax = 0.0;
    bool m_anyZ = false;
    size_t m_count = 0;
    double m_x0 = 0.0, m_y0 = 0.0, m_cell = 1.0;
    int m_nx = 0, m_ny = 0;
    std::vector<uint32_t> m_cellStart;  // m_nx * m_ny + 1 offsets into m_cellItems
    std::vector<int32_t> m_cellItems;
    std::vector<int32_t> m_loose;        // read by every query
    std::vector<uint32_t> m_seen;        // per element: query stamp, to report each once
    uint32_t m_stamp = 0;
};

}  // namespace sparvik
