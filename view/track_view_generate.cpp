// The canvas's side of track generation: its picking state handed to the
// engine, the engine's results taken back, and the track-parameter dialog
// of the track edits.
#include <algorithm>
#include <cmath>

#include "cam/cut_in_direction.h"
#include "config/device_info.h"
#include "platform/codepage.h"
#include "view/track_prog_host.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

// A pick list entry holds an element index and its direction: i for forwards, ~i for backwards.
// The complement, unlike a minus sign, can also turn element 0 round: ~0 is -1 and comes back as
// 0.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

}  // namespace

// Settles where the cut starts, copies the picking state into the engine, lets GenerateTrack fill
// `target` and takes the results back. False means nothing picked, a drawing still loading, an
// entry out of range, a failed split or a failed generation. After a failed split the engine
// already holds the new picking state.
bool CTrackView::GenerateContourTrack(CEntityData& target) {
    if (DrawingLoading() || ImportBusy()) return false;
    TrackEngine& e = m_engine;
    const auto& drawing = m_drawing.m_arrElements;
    const int n = static_cast<int>(m_pickList.size());
    if (n == 0) return false;
    // Checks each entry once up front, so the indexing further down can do without a test of its
    // own.
    for (int entry : m_pickList)
        if (static_cast<size_t>(ElementOf(entry)) >= drawing.size()) return false;
    LoadEngineParams();
    // n is at least 1 here, which clamp needs: its upper bound must not lie below the lower one.
    const int pos = std::clamp(m_cutInPos, 0, n - 1);
    e.m_cutInPos = pos;
    e.m_cutInElement = ElementOf(m_cutInElement);
    e.m_startElement = ElementOf(m_startElement);
    e.m_reverseOption = m_reverseOption;
    e.m_noLeadLine = m_noLeadLine;
    e.m_tempTrackValid = m_tempTrackValid;
    e.m_breakCut = m_breakCut;
    e.m_trimSegMode = m_trimSegMode;
    e.m_pickState = m_pickState;
    e.m_signedTaperAngle = m_signedTaper;

    // The chain position the cut starts on: on a joint, the element whose
    // travel starts at the cut-in point; inside an element, that element
    // split there into the part cut first (A) and the part cut last (B).
    auto forwardAt = [&](int p) { return (m_pickList[static_cast<size_t>(p)] >= 0) != (e.m_travelReversed != 0); };
    // The sign of the entry and a reversed travel each turn the element round, and two turns
    // cancel: entry ~2 under reversed travel runs forwards and starts at d.start.
    auto travelStart = [&](int p) {
        const PathElement& d = drawing[static_cast<size_t>(ElementOf(m_pickList[static_cast<size_t>(p)]))];
        return forwardAt(p) ? d.start : d.end;
    };
    int p = std::clamp(m_cutInChainPos, 0, n - 1);
    const PathElement& J = drawing[static_cast<size_t>(ElementOf(m_pickList[static_cast<size_t>(p)]))];
    // Position codes 0 and 1 are the two ends of an element, any other lies between them. A circle
    // is left whole.
    const bool insideElement = J.kind != kKindCircle && m_cutInPosCode != 0 && m_cutInPosCode != 1;
    if (insideElement) {
        e.m_startElement = e.m_cutInElement = ElementOf(m_pickList[static_cast<size_t>(pos)]);
        // The element to split is the one at m_cutInPos, so that replaces the chain position from
        // here on.
        p = pos;
        PathElement a = ZeroElement(), b = ZeroElement();
        const PathElement& E = drawing[static_cast<size_t>(e.m_cutInElement)];
        // The flag chooses which piece comes out as A. On an element travelled forwards, A runs
        // from the cut-in point to the element's end and B from its start to the point.
        if (!SplitElementAtPoint(E, forwardAt(p) ? 1 : 0, e.m_pickPoint, a, b, true, true,
                                 GeomTolerance::ForMode(m_toleranceMode)))
            return false;
        e.m_cutInPieceA = a;
        e.m_cutInPieceB = b;
    } else if (n > 1) {
        // The stored position may be one off when the pick lies on a joint, so its two neighbours
        // are tried as well: with n = 4 and p = 0 the order is 0, 1, 3. If none starts at the pick
        // point, p stays.
        for (int cand : {p, (p + 1) % n, (p - 1 + n) % n})
            if (PointsCoincide(travelStart(cand), e.m_pickPoint)) {
                p = cand;
                break;
            }
        // The element travelled just before p. Reversed travel walks the list downwards, so its
        // predecessor has the higher index: for n = 4 and p = 0 this is 3 forwards and 1 reversed.
        const int before = e.m_travelReversed ? (p + 1) % n : (p - 1 + n) % n;
        e.m_cutInElement = ElementOf(m_pickList[static_cast<size_t>(before)]);
        e.m_startElement = ElementOf(m_pickList[static_cast<size_t>(p)]);
        // An open contour has no element that closes onto its start, so both ends of the choice
        // are the element at p.
        if (!m_engine.m_contourClosed) e.m_cutInElement = e.m_startElement = ElementOf(m_pickList[static_cast<size_t>(p)]);
        // Zeroed so that pieces from an earlier cut inside an element do not stay in the engine.
        e.m_cutInPieceA = e.m_cutInPieceB = ZeroElement();
    } else {
        e.m_cutInElement = e.m_startElement = ElementOf(m_pickList[0]);
    }
    e.m_cutInChainPos = p;

    GenerateRequest rq;
    // The request takes the signed entry with its direction, whereas the engine members above get
    // bare indices.
    rq.stepCutInElement = m_pickList[static_cast<size_t>(p)];
    rq.leadTemplate = m_rubberElem;
    // The lead runs from its own start, m_pickPoint2, to the cut-in point, whatever ends the
    // rubber line had.
    rq.leadTemplate.start = e.m_pickPoint2;
    rq.leadTemplate.end = e.m_pickPoint;
    rq.leadElemIndex = m_leadElemIndex;
    rq.pickState = m_pickState;
    rq.exitPoint = m_startPoint;
    rq.wantExitPoint = m_wantExitPoint != 0;
    rq.noExitLine = m_noExitLine != 0;
    rq.trackEditMode = m_trackEditMode != 0;
    rq.ctrlRepeat = m_ctrlRepeat != 0;
    rq.sideFromThreadPoint = m_sideFromThreadPoint != 0;
    // Only 1 counts as the other arrow; all other values, 255 among them, become 0.
    rq.arrowChoice = m_arrowChoice == 1 ? 1 : 0;
    rq.shiftHeld = m_shiftDown != 0;
    const bool ok = e.GenerateTrack(target, rq);
    m_pauseAppended = e.m_gen.pauseAppended;
    // The mark is only raised here; a generation that changed nothing must not clear one set
    // earlier.
    if (e.m_gen.trackUnsaved) m_trackUnsaved = 1;
    m_holeRadiusCode = e.m_gen.holeRadiusCode;
    m_paramRecord = e.m_gen.paramRecord;
    // The engine may have settled on another lead start, which the rubber line then follows.
    // Without a lead line or after a failure it keeps its own.
    if (ok && !m_noLeadLine) m_rubberElem.start = e.m_gen.lead.start;
    TracksChanged();
    m_host.Invalidate(nullptr);
    return ok;
}

// Returns 1 when the dialog was accepted and 0 when it was cancelled or no host or device is
// there. With a contour picked, the accepted values go to the device, then to the engine, and the
// range starting at the first picked entry is selected before the pick is dropped.
int CTrackView::RunTrackParamDialog(int a, int /*second*/) {
    // A panel host that was set comes first. Otherwise the canvas host serves if it implements the
    // interface; the cast gives null if not.
    TrackProgHost* host = m_panelHost ? m_panelHost : dynamic_cast<TrackProgHost*>(&m_host);
    if (!host || !m_pDevice) return 0;
    CDeviceInfo& d = *m_pDevice;
    auto show = [&](TrackParamResult& r) {
        TrackParamContext ctx;
        ctx.FillFromDevice(d);
        ctx.trackEditMode = m_trackEditMode != 0;
        ctx.trackEditCmd = m_trackEditCmd;
        ctx.historyA = !m_engine.m_historyA.empty();
        ctx.historyB = !m_engine.m_historyB.empty();
        ctx.tempTrackValid = m_tempTrackValid != 0;
        ctx.pickProgrammed = m_pickProgrammed != 0;
        ctx.taperTwoProfiles = m_trackA.TaperTwoProfiles();
        return host->RunTrackParamDialog(d, ctx, r);
    };
    if (d.m_bPartialTrim) m_segmentPick = 0;
    // Must run after SelectLocalRange, which is given the first entry of the pick list.
    auto emptyLists = [&]() {
        m_scratch.m_arrElements.clear();
        m_pickList.clear();
        m_engine.m_segRefs.clear();
    };
    TrackParamResult r;
    const bool picked = !m_pickList.empty();
    if (picked && show(r)) {
        d.m_fThickness = r.thickness;
        d.m_fWireDiameter = r.wireDiameter;
        // The program panel is reloaded only when the device edited here is the one currently
        // chosen there.
        if (host->DeviceAt(host->CurrentDeviceRef()) == &d) host->LoadProgramPanel();
        m_breakCut = m_tempTrackValid = r.continuousNoJump;
        m_engine.m_jumpAsCut = 0;
        d.m_bNoOffset = r.noOffset;
        d.m_nAutoProgramMode = r.autoProgMode;
        m_reverseOption = d.m_bReverse;
        // Comes after the accepted values are in place, so that the engine does not go on with the
        // old ones.
        LoadEngineParams();
        // A program picked in the file list no longer holds the code view:
        // it shows the current track's text again. In display style 1 the
        // main window has no room for that preview box, so it goes.
        if (!m_outputs.fileSelected || m_outputs.fileSelected()) {
            // With no fileSelected callback set, the selection is cleared all the same.
            m_host.CodeBoxes().ClearFileListSelection();
            if (m_host.DisplayStyle() == 1) m_host.CodeBoxes().HideCodeView();
        }
        ShowCurrentTrackCode(true);
        m_engine.SelectLocalRange(ElementOf(m_pickList.front()), a != 0, true);
        emptyLists();
        m_engine.m_editCmd = 0;
        return 1;
    }
    // For this command only the yes or no counts: nothing from `again` is applied here, and the
    // pick lists stay as they are.
    if (m_trackEditCmd == 6) {
        TrackParamResult again;
        return show(again) ? 1 : 0;
    }
    if (!m_pickList.empty()) m_engine.SelectLocalRange(ElementOf(m_pickList.front()), a != 0, false);
    emptyLists();
    return 0;
}

}  // namespace sparvik

namespace sparvik {

// Fills both arrow angles for the side choice from the current pick. Only in pick state 4 does it
// also move the cut-in position and elements; in other states these stay as picked. An empty pick
// list leaves the old angles standing.
void CTrackView::ComputeCutInDirection() {
    CutInPick pick;
    pick.pickState = m_pickState;
    pick.pickList = &m_pickList;
    pick.cutInPos = m_cutInPos;
    pick.chainPos = m_cutInChainPos;
    pick.stepCutInEntry = m_stepCutInElement;
    pick.travelReversed = m_engine.m_travelReversed != 0;
    pick.closed = m_engine.m_contourClosed;
    pick.point = m_engine.m_pickPoint;
    if (m_pickList.empty()) return;
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function.
    const CutInArrows a = sparvik::ComputeCutInDirection(m_drawing.m_arrElements, pick,
                                                         GeomTolerance::ForMode(m_toleranceMode));
    m_arrowAngle1 = a.arrow1;
    m_arrowAngle2 = a.arrow2;
    if (m_pickState != 4) return;
    m_cutInPos = a.cutInPos;
    m_cutInElement = a.cutInEntry;
    m_startElement = a.startEntry;
    if (!a.onJoint) m_startElement = m_cutInElement;
}

}  // namespace sparvik

namespace sparvik {

namespace {

// Position code shares of an element split at the splice point: the first
// piece keeps what belongs to the element's start, the second what
// belongs to its end.
void SharePositionCode(int code, int& first, int& second) {
    // Code 3 is shared out as 1 and 2, code 6 as 4 and 5; a single code goes to one piece and
    // leaves the other 0. Codes 0 and 7 give nothing to either.
    static constexpr int kFirst[8] = {0, 1, 0, 1, 4, 0, 4, 0};
    static constexpr int kSecond[8] = {0, 0, 2, 2, 0, 5, 5, 0};
    first = kFirst[code & 7];
    second = kSecond[code & 7];
}

}  // namespace

// Appends a record of the picked contour: its side, offsets, cuts, entries and bounding box.
// FinishLeadLinePick searches these records to find the contour that a later lead line starts on,
// and reaches the newest one through back().
void CTrackView::NewLeadRecord() {
    LoadEngineParams();
    m_engine.m_reverseOption = m_reverseOption;
    const TrackParams& P = m_engine.m_params;
    CutInRecord r;
    // Side 0 stands for no offset; otherwise arrow choices 0 and 255 give 1 and the rest -1. It is
    // provisional, as the generation may decide on the other side.
    r.side = P.noOffset ? 0 : (m_arrowChoice != 0 && m_arrowChoice != 255 ? -1 : 1);
    r.closed = m_engine.m_contourClosed;
    r.travelReversed = m_engine.m_travelReversed != 0;
    const double sign = r.side == -1 ? -1.0 : 1.0;
    const int cuts = std::clamp<int>(P.cutCount, 1, kMaxCuts);
    // Cuts count from 0, so with three cuts this is the offset of cut 2, the track closest to the
    // finished contour that a later lead can start from.
    r.lastCutOffset = P.noOffset ? 0.0 : sign * m_engine.CutOffset(cuts - 1, 1, false);
    if (m_trimSegMode) {
        r.trimOffset = sign * m_engine.CutOffset(0, 1, true);
        r.trimOffsetSet = true;
    }
    r.ccw = m_reverseOption;
    r.cutCount = static_cast<uint8_t>(cuts);
    r.leaveTab = P.leaveTab;
    r.tabWidth = P.tabWidth;
    // A copy, because the pick list is emptied and refilled for later contours while the record
    // must still describe this one.
    r.pickList = m_pickList;
    const auto& drawing = m_drawing.m_arrElements;
    for (int entry : m_pickList) {
        const int i = entry >= 0 ? entry : ~entry;
        if (i < 0 || static_cast<size_t>(i) >= drawing.size()) continue;
        const PathElement& d = drawing[static_cast<size_t>(i)];
        // An arc counts with its full circle, so the box can be larger than the contour. That does
        // no harm: the box only rules contours out, and the hit test decides.
        const double reach = d.kind == kKindLine ? 0.0 : std::fabs(d.radius);
        const Point3 c = d.kind == kKindLine ? d.start : d.centre;
        for (const Point3& q : {d.start, d.end}) {
            r.minX = std::min(r.minX, q.x), r.maxX = std::max(r.maxX, q.x);
            r.minY = std::min(r.minY, q.y), r.maxY = std::max(r.maxY, q.y);
        }
        if (reach > 0.0) {
            // An arc lies within its circle's box.
            r.minX = std::min(r.minX, c.x - reach), r.maxX = std::max(r.maxX, c.x + reach);
            r.minY = std::min(r.minY, c.y - reach), r.maxY = std::max(r.maxY, c.y + reach);
        }
    }
    m_leadRecords.push_back(std::move(r));
}

// Ends the pick of a lead line. In break cutting the contour is generated straight into the
// temporary track. Otherwise the lead must start on a contour recorded earlier: the matching point
// Q is found on that contour's offset track, the new contour is generated separately and then
// spliced in at Q, so that the wire leaves the first contour, cuts the second and returns.
void CTrackView::FinishLeadLinePick() {
    const int hover = m_drawing.m_nHighlightIndex;
    NewLeadRecord();
    TrackEngine& e = m_engine;
    const TrackParams& P = e.m_params;
    const int n = static_cast<int>(m_pickList.size());
    auto multiCutAndClearing = [&](CEntityData& set) {
        const int count = static_cast<int>(set.m_arrElements.size());
        if (m_trimSegMode && n > 1 && n != static_cast<int>(e.m_segRefs.size())) e.BuildMultiCutTrack(set, 0, count, false);
        // Reads the size again instead of using `count`, since the multi-cut step may have changed
        // the number of elements.
        if (P.cornerClearMode != 0) e.ScanRangeAttributes(set.m_arrElements, 0, static_cast<int>(set.m_arrElements.size()));
    };

    // The side the generation decided signs the record's offsets: the
    // arrow picked says it only when the side was picked by hand.
    auto sideFromGeneration = [&]() {
        CutInRecord& r = m_leadRecords.back();
        if (r.side == 0) return;
        const int side = e.m_offsetSideLeft ? 1 : -1;
        if (side != r.side) {
            // The offsets carry the side in their sign, so they must turn with it: side 1 with
            // 0.12 becomes side -1 with -0.12. Side 0 has no offset and returned above.
            r.lastCutOffset = -r.lastCutOffset;
            r.trimOffset = -r.trimOffset;
            r.side = side;
        }
    };

    // Break cutting: the contour joins the end of the temporary track.
    if (m_breakCut) {
        if (GenerateContourTrack(m_tempTrack)) {
            sideFromGeneration();
            multiCutAndClearing(m_tempTrack);
            Refresh({hover, 1, 1, 0, 1});
        } else {
            m_tempTrackValid = 0;
            Refresh({hover, 0, 1, 1, 1});
        }
        // The flag holds for one contour, whether or not its generation succeeded.
        m_breakCut = 0;
        return;
    }

    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    const auto& drawing = m_drawing.m_arrElements;
    const Point3 start = e.m_pickPoint2;
    const bool closedNow = e.m_contourClosed;
    // Stops before the last record, which is the contour being added now; it must not be found as
    // its own host.
    for (size_t k = 0; k + 1 < m_leadRecords.size(); ++k) {
        const CutInRecord& hostRef = m_leadRecords[k];
        constexpr double kMargin = 0.01;
        if (hostRef.pickList.empty() || start.x < hostRef.minX - kMargin || start.x > hostRef.maxX + kMargin ||
            start.y < hostRef.minY - kMargin || start.y > hostRef.maxY + kMargin)
            continue;
        // Copied, so that its values stay put whatever the calls below do to the records.
        const CutInRecord host = hostRef;
        int pos = -1, where = -1;
        // Lends the engine the host's closed flag for the hit test and puts its own back straight
        // after, because the generation further down needs that of the new contour.
        e.m_contourClosed = host.closed;
        const bool hit = e.HitTestList(host.pickList, start, pos, where, host.travelReversed, false);
        e.m_contourClosed = closedNow;
        if (!hit) continue;
        const int hn = static_cast<int>(host.pickList.size());
        const int entry = host.pickList[static_cast<size_t>(pos)];
        const int element = entry >= 0 ? entry : ~entry;
        if (element < 0 || static_cast<size_t>(element) >= drawing.size()) break;
        const PathElement& E = drawing[static_cast<size_t>(element)];
        // a, b. The point of the host's track that matches the lead start.
        PathElement A = E, B = E;
        const bool inside = where != 0 && where != 1;
        // A is the piece before the point in the host's travel, B the one after.
        if (inside && E.kind != kKindCircle)
            SplitElementAtPoint(E, (host.travelReversed != (entry >= 0)) ? 0 : 1, start, A, B, true, true, tol);
        // The corner is worked out with the offsets and direction of the host contour, since Q
        // must lie on the host's track and not on the new one.
        PickCornerContext ctx;
        ctx.reversed = host.travelReversed;
        ctx.offset = host.lastCutOffset;
        ctx.secondOffset = host.trimOffset;
        ctx.tabTest = host.trimOffsetSet;
        ctx.openEnd = !host.closed;
        ctx.list = host.pickList;
        int index = pos;
        if (!inside) {
            // On a joint the corner is that of the element ending there in
            // the host's travel and the one after it.
            const bool forward = (entry >= 0) != host.travelReversed;
            const Point3 travelEnd = forward ? E.end : E.start;
            // The point is then where this element starts in the host's travel, so the corner
            // belongs to the one before: with hn = 4 and pos = 0 that is 3, or 1 in reversed
            // travel.
            if (!PointsCoincide(travelEnd, start)) index = host.travelReversed ? (pos + 1) % hn : (pos - 1 + hn) % hn;
        }
        Point3 Q{};
        const int code = e.OffsetCornerAtPick(ctx, A, B, index, Q, inside && E.kind != kKindCircle ? 1 : 0);
        int i = -1, w = -1;
        // Without a usable corner, or with Q on no element of the temporary track, the pick ends
        // here before anything is generated.
        if (!CornerHasPoint(code) || !e.HitTestElements(m_tempTrack.m_arrElements, Q, i, w)) {
            Refresh({hover, 1, 1, 0, 1});
            return;
        }
        // d. The new contour on its own.
        CEntityData fresh;
        // Generated into a set of its own, so a failure leaves the elements of the temporary track
        // as they were, ready to be committed.
        if (!GenerateContourTrack(fresh)) {
            CommitTempTrack();
            Refresh({hover, 0, 1, 1, 1});
            return;
        }
        sideFromGeneration();
        // e. The splice point.
        auto& T = m_tempTrack.m_arrElements;
        CutInRecord& rec = m_leadRecords.back();
        // In each case below, spliceAt is where the new contour goes in and rec.firstIndex is the
        // element just before it, so firstIndex is spliceAt - 1, or -1 at the very front.
        size_t spliceAt = 0;
        if (w != 0 && w != 1) {
            // A copy rather than a reference: slot i is overwritten and the insert may move the
            // whole vector.
            const PathElement whole = T[static_cast<size_t>(i)];
            rec.split = true;
            rec.saved = whole;
            rec.firstIndex = i;
            PathElement a = ZeroElement(), b = ZeroElement();
            SplitElementAtPoint(whole, 0, Q, a, b, true, true, tol);
            int c1 = 0, c2 = 0;
            SharePositionCode((whole.sideBits >> 3) & 7, c1, c2);
            for (PathElement* piece : {&a, &b}) {
                piece->moveFlags = 5;
                piece->sourceId = whole.sourceId;
            }
            a.arcPlane = 0;
            a.segmentKind = kSegContour;
            b.segmentKind = whole.segmentKind;
            // The position code sits in bits 3 to 5 and the low two bits go to both pieces. From
            // 26, low bits 2 and code 3, a gets 2 | 1 << 3 = 10 and b gets 2 | 2 << 3 = 18.
            a.sideBits = static_cast<uint8_t>((whole.sideBits & 3) | (c1 << 3));
            b.sideBits = static_cast<uint8_t>((whole.sideBits & 3) | (c2 << 3));
            T[static_cast<size_t>(i)] = a;
            T.insert(T.begin() + i + 1, b);
            spliceAt = static_cast<size_t>(i) + 1;
        } else if (w == 1) {
            rec.firstIndex = i;
            spliceAt = static_cast<size_t>(i) + 1;
        } else if (i >= 1 && T[static_cast<size_t>(i) - 1].kind == kKindParameters) {
            // A parameter element directly ahead stays with element i, so the splice goes in front
            // of it: with i = 5 and parameters at 4, spliceAt is 4 and firstIndex 3.
            rec.firstIndex = i - 2;
            spliceAt = static_cast<size_t>(i) - 1;
        } else {
            rec.firstIndex = i - 1;
            spliceAt = static_cast<size_t>(i);
        }
        // f. Join lines carrying the records of both contours.
        auto& N = fresh.m_arrElements;
        const bool ccwNow = m_reverseOption != 0;
        // An open contour gives 0. A closed one gives 0x81 when side 1 meets counter-clockwise or
        // side -1 meets clockwise, and 0x01 for the other two pairings.
        auto closedByte = [&](bool closed, int side) -> uint8_t {
            if (!closed) return 0;
            return ((side > 0) == ccwNow) ? 0x81 : 0x01;
        };
        TrackAttributeRecord hostAttr;
        hostAttr.tag = kTrackAttributeTag;
        hostAttr.closed = closedByte(host.closed, host.side);
        hostAttr.ccw = static_cast<uint8_t>(host.ccw);
        hostAttr.offset = static_cast<float>(host.lastCutOffset);
        hostAttr.cutCount = host.cutCount;
        hostAttr.cutIndex = static_cast<uint8_t>(host.cutCount - 1);
        hostAttr.breakCut = 1;
        hostAttr.sizeAdjust = P.sizeAdjust;
        // Starts as a copy, so tag, breakCut and sizeAdjust are common to both. The line into the
        // new contour carries `own` from its cut 0; the line back carries the host's values at its
        // last cut.
        TrackAttributeRecord own = hostAttr;
        own.closed = closedByte(rec.closed, rec.side);
        own.ccw = static_cast<uint8_t>(rec.ccw);
        own.offset = static_cast<float>(rec.lastCutOffset);
        own.cutCount = rec.cutCount;
        own.cutIndex = 0;
        size_t v = 0;
        while (v < N.size() && N[v].kind > kKindCircle) ++v;
        if (v >= N.size() || N.empty()) {
            Refresh({hover, 1, 1, 0, 1});
            return;
        }
        const Point3 lastEnd = N.back().end;
        // The new contour has no lead that could be bent to Q, so two lines are added: one from Q
        // to the contour's last end point and one back the same way.
        if (!(N[v].segmentKind == kSegLeadIn && N[v].sideBits == 4) && !PointsCoincide(N[v].start, Q)) {
            PathElement in = ZeroElement();
            in.kind = kKindLine;
            in.start = Q;
            in.end = lastEnd;
            in.segmentKind = kSegLeadIn;
            in.moveFlags = 5;
            in.sourceId = -1;
            in.sideBits = 4;
            UpdateElementLength(in);
            own.WriteAt(in, 72);
            N.insert(N.begin() + static_cast<std::ptrdiff_t>(v), in);
            PathElement out = in;
            out.start = lastEnd;
            out.end = Q;
            out.segmentKind = kSegLeadOut;
            UpdateElementLength(out);
            // `out` began as a copy of `in` and still holds the record of the new contour, which
            // this replaces with the host's.
            hostAttr.WriteAt(out, 72);
            e.AppendStepRecord(out, fresh);
            N.push_back(out);
        } else {
            if (N[v].segmentKind == kSegLeadIn) {
                // Read, changed and written back, so that fields not named here keep what the
                // generation put there.
                TrackAttributeRecord first = TrackAttributeRecord::ReadAt(N[v], 72);
                first.tag = kTrackAttributeTag;
                first.closed = own.closed;
                first.ccw = own.ccw;
                first.tab = 0;
                first.overcut = 0;
                first.cutCount = own.cutCount;
                first.breakCut = 1;
                first.sizeAdjust = P.sizeAdjust;
                first.WriteAt(N[v], 72);
            }
            if (N.back().segmentKind == kSegLeadOut && N.back().kind == kKindLine) hostAttr.WriteAt(N.back(), 72);
            // Both ends are moved onto Q exactly, because the element before the splice ends there
            // and the one after it starts there; the lengths have to be worked out again.
            N[v].start = Q;
            N.back().end = Q;
            UpdateElementLength(N[v]);
            UpdateElementLength(N.back());
        }
        // g. Into the temporary track.
        multiCutAndClearing(fresh);
        // Counted after the multi-cut step, so that the record covers all elements that go in.
        rec.count = static_cast<int32_t>(N.size());
        T.insert(T.begin() + static_cast<std::ptrdiff_t>(std::min(spliceAt, T.size())), N.begin(), N.end());
        TracksChanged();
        Refresh({hover, 1, 1, 0, 1});
        return;
    }
    // Reached when no earlier contour lies under the lead start. The temporary track is unchanged,
    // and the prompt says that the start is not valid and asks to go on.
    Refresh({hover, 1, 1, 0, 1});
    ShowPrompt(Cp936(u8"引导线起点无效请继续"));
}

}  // namespace sparvik
