// The program tracks as sets of commits: committing the temporary track,
// stepping back to the last commit, taking back a cut-in, deleting the
// program and the rapid moves to and from the start point. The NC text and
// the code boxes follow every change.
#include <algorithm>

#include "config/device_info.h"
#include "config/system_info.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

// Changes the current program track and keeps what hangs on it in step: element list, NC text,
// commit history, writer counters, code boxes and, in taper work, the bottom track m_trackB.
// CommitTempTrack and AppendRapidMove push a history record, and StepBackTrack cuts the track back
// to the last one. A rapid move added or removed at the front shifts the indices, so text and
// history are then generated anew. RemoveLastCutIn works on the temporary track instead, before it
// is committed. Box gathers the area to repaint.
struct Box {
    // Starts inside out, so the first point added sets all four sides.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    void Add(const PathElement& e) {
        for (const Point3& p : {e.start, e.end}) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        // An arc counts as its full circle, which may be larger than the arc but cannot miss a
        // bulge beyond its end points: centre (5,5) with radius 5 gives 0 to 10 both ways, even
        // for a quarter.
        if (e.kind == kKindArc || e.kind == kKindCircle) {
            minX = std::min(minX, e.centre.x - e.radius);
            minY = std::min(minY, e.centre.y - e.radius);
            maxX = std::max(maxX, e.centre.x + e.radius);
            maxY = std::max(maxY, e.centre.y + e.radius);
        }
    }
};

// Starts from a zeroed element, so fields not set here are zero; the length is computed last
// because it depends on the end points.
PathElement RapidMove(const Point3& from, const Point3& to, uint8_t segmentKind, uint8_t sideBits) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = from;
    e.end = to;
    e.moveFlags = 1;
    e.sourceId = -1;
    e.segmentKind = segmentKind;
    e.sideBits = sideBits;
    UpdateElementLength(e);
    return e;
}

}  // namespace

// Needs cut kind 1. Dialects 3 and 4 then qualify at once, 0 and 1 only while m_trackA has
// m_bModeB set, and other dialects do not.
bool CTrackView::IsTaperProgramming() const {
    if (!m_pDevice || m_pDevice->m_nCutKind != 1) return false;
    const int dialect = m_pDevice->m_nCodeType;
    if (dialect == 3 || dialect == 4) return true;
    return (dialect == 0 || dialect == 1) && m_trackA.m_bModeB != 0;
}

void CTrackView::ShowCurrentTrackCode(bool mainWindowToo) {
    CodeBoxSink& boxes = m_host.CodeBoxes();
    const CEntityData& cur = *m_engine.m_pCurTrack;
    boxes.SetCodeText(m_engine.IsTrackA() ? CodeBoxSink::kEditCode2 : CodeBoxSink::kEditCode3, cur.m_strText, true);
    if (mainWindowToo) boxes.SetCodeText(CodeBoxSink::kEditCode, cur.m_strText, true);
}

// In taper work a rewrite touches both tracks, so both boxes are refreshed; otherwise just the box
// of the current track. The main box follows the current track either way.
void CTrackView::ShowCodeBoxesAfterRewrite() {
    CodeBoxSink& boxes = m_host.CodeBoxes();
    const CEntityData& cur = *m_engine.m_pCurTrack;
    if (IsTaperProgramming()) {
        boxes.SetCodeText(CodeBoxSink::kEditCode2, m_trackA.m_strText, true);
        boxes.SetCodeText(CodeBoxSink::kEditCode3, m_trackB.m_strText, true);
    } else {
        boxes.SetCodeText(m_engine.IsTrackA() ? CodeBoxSink::kEditCode2 : CodeBoxSink::kEditCode3, cur.m_strText, true);
    }
    boxes.SetCodeText(CodeBoxSink::kEditCode, cur.m_strText, true);
}

// Drops the elements and lines from index from onwards after releasing their drawing elements. box
// (minX, minY, maxX, maxY) is read and widened, so calls for two tracks can share it. With 5
// elements and from 3, elements 3 and 4 go; a from past the end changes nothing.
void CTrackView::FreeTrackElements(CEntityData& track, size_t from, double box[4]) {
    Box b{box[0], box[1], box[2], box[3]};
    for (size_t i = from; i < track.m_arrElements.size(); ++i) {
        const PathElement& e = track.m_arrElements[i];
        m_engine.FreeSourceElement(e.sourceId);
        if (e.IsMotion()) b.Add(e);
    }
    box[0] = b.minX, box[1] = b.minY, box[2] = b.maxX, box[3] = b.maxY;
    if (from < track.m_arrElements.size()) track.m_arrElements.resize(from);
    if (from < track.m_arrLines.size()) track.m_arrLines.resize(from);
}

void CTrackView::CommitTempTrack() {
    if (m_tempTrackValid && !m_tempTrack.m_arrElements.empty()) {
        if (m_trackEditMode) {
            // The pending segment edit is merged instead (local range edits).
            m_trackEditMode = 0;
        } else {
            CEntityData& cur = *m_engine.m_pCurTrack;
            // Copies the elements but writes no NC text for them: the history record below takes
            // the length of m_strText as it stands.
            cur.m_arrElements.insert(cur.m_arrElements.end(), m_tempTrack.m_arrElements.begin(),
                                     m_tempTrack.m_arrElements.end());
            ShowCurrentTrackCode(m_host.DisplayStyle() != 1);
            const auto count = static_cast<int32_t>(cur.m_arrElements.size());
            // These four values are what StepBackTrack needs to restore this state: text length,
            // element count, line counter and writer position. With 4 elements before and 3
            // appended, the count is 7.
            m_engine.m_pHistory->push_back({static_cast<int32_t>(cur.m_strText.size()), count, m_writer.m_nCodeLine,
                                            m_writer.m_ptCodePos});
            m_engine.m_committedCount = count;
            m_writer.m_nCodeElements = count;
            TracksChanged();
            m_host.Invalidate(nullptr);
        }
    }
    m_tempTrackValid = 0;
}

// Returns to the state in the last history record. With popRecord that record is removed
// afterwards, so the next call reaches the one before it; without it, repeated calls end in the
// same state. An empty history means there is no commit to return to, and the whole track is
// deleted.
void CTrackView::StepBackTrack(bool popRecord) {
    auto& history = *m_engine.m_pHistory;
    CEntityData& cur = *m_engine.m_pCurTrack;
    if (history.empty()) {
        DeleteCurrentTrack(false);
        return;
    }
    const CodeWriterDevice device = WriterDevice();
    const int cutKind = device.m_nCutKind;
    const bool taper = IsTaperProgramming();
    auto& elements = cur.m_arrElements;
    if (!elements.empty() && elements.front().segmentKind == kSegRapid) {
        if (popRecord) return;
        // Only the leading rapid move goes; the text and its history are
        // written again without it.
        Box b;
        b.Add(elements.front());
        m_host.CodeBoxes().ClearFileListSelection();
        elements.erase(elements.begin());
        cur.m_arrLines.clear();
        cur.m_strText.clear();
        history.clear();
        // Line counting restarts because the whole text is generated again.
        m_writer.m_nCodeLine = 0;
        const bool upper = (device.m_nCodeType == 3 || device.m_nCodeType == 4) && (cutKind == 1 || cutKind == 2);
        RegenerateTrackCode(cur, history, upper, m_writer, device, &cur);
        // The bottom track carries the same leading rapid move, see PrependRapidMove, and must
        // lose it too or the indices of the two tracks would drift apart.
        if (taper && m_bottomTrackOk && !m_trackB.m_arrElements.empty()) {
            m_trackB.m_arrElements.erase(m_trackB.m_arrElements.begin());
            m_trackB.m_arrLines.clear();
            m_trackB.m_strText.clear();
            WriteProgramCode(m_trackB.m_arrElements, m_trackB.m_arrLines, m_trackB.m_strText, device.m_nCodeType,
                             device);
        }
        m_engine.m_committedCount = static_cast<int>(elements.size());
        m_writer.m_nCodeElements = m_engine.m_committedCount;
        ShowCodeBoxesAfterRewrite();
        InvalidateWorldBox(b.minX, b.minY, b.maxX, b.maxY);
        return;
    }

    const CTrackHistoryRecord r = history.back();
    m_host.CodeBoxes().ClearFileListSelection();
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    const size_t keep = static_cast<size_t>(std::max(0, r.elementIndex));
    // Must be read before FreeTrackElements shrinks the list, as the comparison would fail
    // afterwards.
    const bool removed = keep < elements.size();
    FreeTrackElements(cur, keep, box);
    // Both tracks are cut at the same index, which relies on their elements running in parallel.
    // The text of the bottom track has no history of its own here, so in taper work it is written
    // anew from the elements left.
    if (cutKind == 1 && m_bottomTrackOk && &cur != &m_trackB) {
        FreeTrackElements(m_trackB, keep, box);
        if (taper) {
            m_trackB.m_arrLines.clear();
            m_trackB.m_strText.clear();
            WriteProgramCode(m_trackB.m_arrElements, m_trackB.m_arrLines, m_trackB.m_strText, device.m_nCodeType,
                             device);
        }
    }
    const size_t textLength = static_cast<size_t>(std::max(0, r.textLength));
    if (textLength < cur.m_strText.size()) cur.m_strText.resize(textLength);
    ShowCurrentTrackCode(true);
    // The record may name more elements than the track still has: keep 7 with 5 elements gives 5.
    m_engine.m_committedCount = static_cast<int>(std::min(keep, elements.size()));
    m_writer.m_nCodeElements = m_engine.m_committedCount;
    m_writer.m_nCodeLine = r.lineCounter;
    m_writer.m_ptCodePos = r.position;
    if (popRecord) {
        history.pop_back();
        if (history.empty()) m_bottomTrackOk = 1;
    }
    if (removed) InvalidateWorldBox(box[0], box[1], box[2], box[3]);
}

// Undoes cut-ins in reverse order, since the indices in a record hold only while the cut-ins made
// after it are gone. If just one record is left, the whole temporary track is cleared.
void CTrackView::RemoveLastCutIn() {
    if (m_leadRecords.empty()) return;
    const CutInRecord r = m_leadRecords.back();
    auto& elements = m_tempTrack.m_arrElements;
    const bool whole = m_leadRecords.size() == 1;
    // The cut-in lies behind the element at firstIndex: firstIndex 2 and count 3 remove elements
    // 3, 4 and 5. Both bounds are clamped to the list below.
    size_t first = whole ? 0 : static_cast<size_t>(std::max(0, r.firstIndex + 1));
    size_t end = whole ? elements.size() : first + static_cast<size_t>(std::max(0, r.count));
    first = std::min(first, elements.size());
    end = std::min(end, elements.size());
    Box b;
    for (size_t i = first; i < end; ++i) {
        m_engine.FreeSourceElement(elements[i].sourceId);
        if (elements[i].IsMotion()) b.Add(elements[i]);
    }
    if (whole) {
        elements.clear();
        m_tempTrack.m_arrLines.clear();
    } else {
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(first),
                       elements.begin() + static_cast<std::ptrdiff_t>(end));
        // With the cut-in erased, the two halves of the split element are neighbours at firstIndex
        // and firstIndex + 1. In the example above, 2 and 3 are replaced by the saved element at
        // 2.
        const auto at = static_cast<size_t>(std::max(0, r.firstIndex));
        if (r.split && at + 2 <= elements.size()) {
            // The split of the contour element is undone.
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(at),
                           elements.begin() + static_cast<std::ptrdiff_t>(at) + 2);
            elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at), r.saved);
        }
    }
    m_leadRecords.pop_back();
    InvalidateWorldBox(b.minX, b.minY, b.maxX, b.maxY);
}

// Empties the current track and resets its history and writer state. With both set, the other
// track and its history go as well; with cut kind 1, m_trackB is emptied in either case.
void CTrackView::DeleteCurrentTrack(bool both) {
    CEntityData& cur = *m_engine.m_pCurTrack;
    const bool curIsA = m_engine.IsTrackA();
    CEntityData& other = curIsA ? m_trackB : m_trackA;
    auto& otherHistory = curIsA ? m_engine.m_historyB : m_engine.m_historyA;
    const int cutKind = m_pDevice ? m_pDevice->m_nCutKind : 0;
    CodeBoxSink& boxes = m_host.CodeBoxes();
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    // Runs before the lists are cleared, as the sourceId values are read from them.
    for (const PathElement& e : cur.m_arrElements) m_engine.FreeSourceElement(e.sourceId);
    Box b;
    for (const PathElement& e : cur.m_arrElements)
        if (e.IsMotion()) b.Add(e);
    box[0] = b.minX, box[1] = b.minY, box[2] = b.maxX, box[3] = b.maxY;
    cur.m_strText.clear();
    if (both) {
        other.m_strText.clear();
        boxes.SetCodeText(curIsA ? CodeBoxSink::kEditCode3 : CodeBoxSink::kEditCode2, other.m_strText, false);
        otherHistory.clear();
        FreeTrackElements(other, 0, box);
    } else if (cutKind == 1) {
        // m_trackB is about to be emptied as well, so its area joins the repaint.
        Box ob{box[0], box[1], box[2], box[3]};
        for (const PathElement& e : m_trackB.m_arrElements)
            if (e.IsMotion()) ob.Add(e);
        box[0] = ob.minX, box[1] = ob.minY, box[2] = ob.maxX, box[3] = ob.maxY;
    }
    cur.m_arrElements.clear();
    cur.m_arrLines.clear();
    if (cutKind == 1) {
        m_trackB.m_arrElements.clear();
        m_trackB.m_arrLines.clear();
        m_trackB.m_strText.clear();
        boxes.SetCodeText(CodeBoxSink::kEditCode2, cur.m_strText, true);
        boxes.SetCodeText(CodeBoxSink::kEditCode3, cur.m_strText, true);
    } else {
        boxes.SetCodeText(curIsA ? CodeBoxSink::kEditCode2 : CodeBoxSink::kEditCode3, cur.m_strText, true);
    }
    // While a current file is set, the main code box keeps its text.
    if (!m_pSystem || m_pSystem->m_strCurrentFile.empty()) boxes.SetCodeText(CodeBoxSink::kEditCode, cur.m_strText, true);
    m_engine.m_pHistory->clear();
    m_engine.m_committedCount = 0;
    m_writer.m_nCodeElements = 0;
    m_writer.m_nCodeLine = 0;
    m_writer.m_bCodeFirst = 1;
    m_bottomTrackOk = 1;
    m_trackUnsaved = 0;
    InvalidateWorldBox(box[0], box[1], box[2], box[3]);
}

// Puts a rapid move from the start point to the thread point in front of the program and generates
// text and history again, because the existing text begins with a later move.
void CTrackView::PrependRapidMove() {
    CEntityData& cur = *m_engine.m_pCurTrack;
    const CodeWriterDevice device = WriterDevice();
    const bool taper = IsTaperProgramming() && m_bottomTrackOk;
    // Looks at the first line or arc after element 0 and no further. If its sideBits are exactly
    // 6, the low two bits are cleared, leaving 4; other values stay. It has to run before the
    // insertion, which shifts the indices by one.
    auto unlock = [](CEntityData& track) {
        for (size_t i = 1; i < track.m_arrElements.size(); ++i) {
            PathElement& e = track.m_arrElements[i];
            if (e.kind != kKindLine && e.kind != kKindArc) continue;
            if (e.sideBits == 6) e.sideBits &= static_cast<uint8_t>(~3u);
            break;
        }
    };
    unlock(cur);
    if (taper && &cur != &m_trackB) unlock(m_trackB);
    const PathElement rapid = RapidMove(m_startPoint, m_engine.m_threadPoint, kSegRapid, 6);
    cur.m_arrElements.insert(cur.m_arrElements.begin(), rapid);
    // An empty line keeps m_arrLines matched to the elements by index; an empty list needs no
    // placeholder.
    if (!cur.m_arrLines.empty()) cur.m_arrLines.insert(cur.m_arrLines.begin(), std::string());
    cur.m_strText.clear();
    m_engine.m_pHistory->clear();
    m_writer.m_nCodeLine = 0;
    const bool upper = (device.m_nCodeType == 3 || device.m_nCodeType == 4) && (device.m_nCutKind == 1 || device.m_nCutKind == 2);
    RegenerateTrackCode(cur, *m_engine.m_pHistory, upper, m_writer, device, &cur);
    // The same move goes into the bottom track, so that equal indices still mean the same step in
    // both.
    if (taper && &cur != &m_trackB) {
        m_trackB.m_arrElements.insert(m_trackB.m_arrElements.begin(), rapid);
        m_trackB.m_arrLines.clear();
        m_trackB.m_strText.clear();
        WriteProgramCode(m_trackB.m_arrElements, m_trackB.m_arrLines, m_trackB.m_strText, device.m_nCodeType, device);
    }
    m_engine.m_committedCount = static_cast<int>(cur.m_arrElements.size());
    m_writer.m_nCodeElements = m_engine.m_committedCount;
    m_host.CodeBoxes().ClearFileListSelection();
    ShowCodeBoxesAfterRewrite();
    TracksChanged();
    m_host.Invalidate(nullptr);
}

// Adds the way back from the thread point to the start point. The existing text stays valid, so
// just the new last element is formatted and earlier history records remain usable.
void CTrackView::AppendRapidMove() {
    CEntityData& cur = *m_engine.m_pCurTrack;
    const CodeWriterDevice device = WriterDevice();
    const PathElement rapid = RapidMove(m_engine.m_threadPoint, m_startPoint, kSegRapid2, 4);
    cur.m_arrElements.push_back(rapid);
    const bool upper = (device.m_nCodeType == 3 || device.m_nCodeType == 4) && (device.m_nCutKind == 1 || device.m_nCutKind == 2);
    FormatElementCode(cur, static_cast<int>(cur.m_arrElements.size()) - 1, false, upper, m_writer, device);
    if (IsTaperProgramming() && m_bottomTrackOk && &cur != &m_trackB) {
        m_trackB.m_arrElements.push_back(rapid);
        m_trackB.m_arrLines.clear();
        m_trackB.m_strText.clear();
        WriteProgramCode(m_trackB.m_arrElements, m_trackB.m_arrLines, m_trackB.m_strText, device.m_nCodeType, device);
    }
    const auto count = static_cast<int32_t>(cur.m_arrElements.size());
    m_engine.m_committedCount = count;
    m_writer.m_nCodeElements = count;
    // Pushed after the element is formatted, since the text length and line counter must include
    // the new move; a later step back to this record keeps it.
    m_engine.m_pHistory->push_back(
        {static_cast<int32_t>(cur.m_strText.size()), count, m_writer.m_nCodeLine, m_writer.m_ptCodePos});
    m_host.CodeBoxes().ClearFileListSelection();
    ShowCodeBoxesAfterRewrite();
    TracksChanged();
    m_host.Invalidate(nullptr);
}

}  // namespace sparvik
