// Undo and redo of drawing edits. The endpoint index follows every change,
// so that chaining after an undo sees the drawing as it is.
#include <algorithm>

#include "view/track_view.h"

namespace sparvik {

namespace {

// An index equal to the size fails here, although re-insertion in Undo and Redo accepts it as an
// append.
bool ValidIndex(const std::vector<PathElement>& v, int i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

}  // namespace

// Decides how Undo and Redo take an element out: erased while both tracks are empty, marked
// kSegDeleted otherwise.
bool CTrackView::TrackHoldsElements() const { return !m_trackA.m_arrElements.empty() || !m_trackB.m_arrElements.empty(); }

// m_undoCursor is the index of the last record still applied, -1 when everything is undone. A new
// edit drops the records beyond it, so undone steps can't be redone afterwards. With five records
// and the cursor at 2, three are kept, the new one lands at index 3 and the cursor becomes 3.
void CTrackView::PushUndoRecord(const CEditUndoRecord& record) {
    m_undoStack.resize(static_cast<size_t>(m_undoCursor + 1));
    m_undoStack.push_back(record);
    // Stored images keep just the low four bits of moveFlags; the states swapped out in Undo and
    // Redo are masked the same way.
    m_undoStack.back().image.moveFlags &= 0x0F;
    m_undoCursor = static_cast<int>(m_undoStack.size()) - 1;
}

namespace {

// Full circles have no ends in the index.
void RemoveRefs(TrackEngine& engine, const PathElement& e, int index) {
    if (e.kind == kKindCircle) return;
    // The references are named by position as well as index, so callers run this before the
    // element is overwritten or erased.
    engine.RemoveSegmentRef(e.start, index);
    engine.RemoveSegmentRef(e.end, index);
}

void InsertRefs(TrackEngine& engine, const PathElement& e, int index) {
    if (e.kind == kKindCircle) return;
    // The last argument tells the ends apart: 0 for the start, 1 for the end.
    engine.InsertEndpoint(e.start.x, e.start.y, e.start.z, index, 0);
    engine.InsertEndpoint(e.end.x, e.end.y, e.end.z, index, 1);
}

}  // namespace

// Takes back the edit at m_undoCursor and steps the cursor down. The cursor moves even when a
// record is passed over, so that one can't block the records before it.
void CTrackView::Undo() {
    if (m_undoStack.empty() || m_undoCursor < 0 || DrawingLoading()) return;
    if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
    auto& elements = m_drawing.m_arrElements;
    // A reference, not a copy: the cases below write marked and image back for Redo to use.
    CEditUndoRecord& r = m_undoStack[static_cast<size_t>(m_undoCursor)];
    // A record whose index no longer fits the drawing is passed over, so
    // that nothing is written outside it.
    switch (r.op) {
        case CEditUndoRecord::kDeleted:
            // marked means the slot stayed in place on deletion, so the element is revived there
            // and no other index changes.
            if (r.marked) {
                if (ValidIndex(elements, r.index)) {
                    elements[static_cast<size_t>(r.index)].segmentKind = kSegContour;
                    InsertRefs(m_engine, elements[static_cast<size_t>(r.index)], r.index);
                }
            } else if (r.index >= 0 && static_cast<size_t>(r.index) <= elements.size()) {
                // Indices from r.index up must make room before the element's own references go
                // in, or those would be shifted as well.
                m_engine.RenumberEndpoints(r.index, false);
                elements.insert(elements.begin() + r.index, r.image);
                InsertRefs(m_engine, r.image, r.index);
            }
            --m_undoCursor;
            break;
        case CEditUndoRecord::kAdded:
            if (ValidIndex(elements, r.index)) {
                RemoveRefs(m_engine, elements[static_cast<size_t>(r.index)], r.index);
                if (TrackHoldsElements()) {
                    // Tracks name drawing elements by index: keep the slot.
                    elements[static_cast<size_t>(r.index)].segmentKind = kSegDeleted;
                    // Tells Redo to revive this slot instead of inserting a second element.
                    r.marked = 1;
                } else {
                    elements.erase(elements.begin() + r.index);
                    // Erasing moves later elements down: without element 3 of six, 4 and 5 become
                    // 3 and 4. Its own references are already gone, so none is renumbered onto a
                    // neighbour.
                    m_engine.RenumberEndpoints(r.index, true);
                    r.marked = 0;
                }
                InvalidateEndDots(r.image);
            }
            --m_undoCursor;
            break;
        default: {
            // One edit may span several consecutive records. Undo reads count from the last of
            // them and Redo from the first, so both need the same value. With count 3 and the
            // cursor at 7, records 7, 6 and 5 are handled and the cursor ends at 4.
            const int count = std::max(1, r.count);
            for (int k = 0; k < count && m_undoCursor >= 0; ++k) {
                CEditUndoRecord& g = m_undoStack[static_cast<size_t>(m_undoCursor)];
                if (ValidIndex(elements, g.index)) {
                    PathElement& e = elements[static_cast<size_t>(g.index)];
                    // Element and record swap states, so the same record serves the next Redo and
                    // the Undo after it.
                    PathElement saved = e;
                    saved.moveFlags &= 0x0F;
                    RemoveRefs(m_engine, e, g.index);
                    e = g.image;
                    InsertRefs(m_engine, e, g.index);
                    g.image = saved;
                    InvalidateEndDots(saved);
                }
                --m_undoCursor;
            }
            break;
        }
    }
    DrawingChanged();
    OnDrawingGeometryChanged();
    m_host.Invalidate(nullptr);
    m_crosshairPending = 1;
}

// Applies the record just past the cursor, then moves the cursor onto it; from -1 that is record
// 0.
void CTrackView::Redo() {
    const int last = static_cast<int>(m_undoStack.size()) - 1;
    if (m_undoStack.empty() || m_undoCursor >= last || DrawingLoading()) return;
    if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
    auto& elements = m_drawing.m_arrElements;
    CEditUndoRecord& r = m_undoStack[static_cast<size_t>(m_undoCursor + 1)];
    switch (r.op) {
        case CEditUndoRecord::kDeleted:
            if (ValidIndex(elements, r.index)) {
                RemoveRefs(m_engine, elements[static_cast<size_t>(r.index)], r.index);
                InvalidateEndDots(elements[static_cast<size_t>(r.index)]);
                if (TrackHoldsElements()) {
                    elements[static_cast<size_t>(r.index)].segmentKind = kSegDeleted;
                    // Set afresh on each removal, because the tracks may have been filled or
                    // emptied since the last one; Undo follows the latest choice.
                    r.marked = 1;
                } else {
                    elements.erase(elements.begin() + r.index);
                    m_engine.RenumberEndpoints(r.index, true);
                    r.marked = 0;
                }
            }
            ++m_undoCursor;
            break;
        case CEditUndoRecord::kAdded:
            if (r.marked) {
                if (ValidIndex(elements, r.index)) {
                    elements[static_cast<size_t>(r.index)].segmentKind = kSegContour;
                    InsertRefs(m_engine, elements[static_cast<size_t>(r.index)], r.index);
                }
            } else if (r.index >= 0 && static_cast<size_t>(r.index) <= elements.size()) {
                m_engine.RenumberEndpoints(r.index, false);
                elements.insert(elements.begin() + r.index, r.image);
                InsertRefs(m_engine, r.image, r.index);
            }
            ++m_undoCursor;
            break;
        default: {
            const int count = std::max(1, r.count);
            // Runs forwards where Undo runs backwards, so an element that occurs twice in a group
            // passes through its states in the order of the edit.
            for (int k = 0; k < count && m_undoCursor < last; ++k) {
                CEditUndoRecord& g = m_undoStack[static_cast<size_t>(m_undoCursor + 1)];
                if (ValidIndex(elements, g.index)) {
                    PathElement& e = elements[static_cast<size_t>(g.index)];
                    PathElement saved = e;
                    saved.moveFlags &= 0x0F;
                    RemoveRefs(m_engine, e, g.index);
                    e = g.image;
                    InsertRefs(m_engine, e, g.index);
                    g.image = saved;
                    InvalidateEndDots(saved);
                }
                ++m_undoCursor;
            }
            break;
        }
    }
    DrawingChanged();
    OnDrawingGeometryChanged();
    m_host.Invalidate(nullptr);
    m_crosshairPending = 1;
}

}  // namespace sparvik
