// The canvas's side of track generation: its picking state handed to the
// engine, the engine's results taken back, and the track-parameter dialog
// of the track edits.
#include <cmath>

#include "cam/cut_in_direction.h"
#include "config/device_info.h"
#include "view/track_prog_host.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

}  // namespace

bool CTrackView::GenerateContourTrack(CEntityData& target) {
    if (DrawingLoading() || ImportBusy()) return false;
    TrackEngine& e = m_engine;
    const auto& drawing = m_drawing.m_arrElements;
    const int n = static_cast<int>(m_pickList.size());
    if (n == 0) return false;
    for (int entry : m_pickList)
        if (static_cast<size_t>(ElementOf(entry)) >= drawing.size()) return false;
    LoadEngineParams();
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
    auto travelStart = [&](int p) {
        const PathElement& d = drawing[static_cast<size_t>(ElementOf(m_pickList[static_cast<size_t>(p)]))];
        return forwardAt(p) ? d.start : d.end;
    };
    int p = std::clamp(m_cutInChainPos, 0, n - 1);
    const PathElement& J = drawing[static_cast<size_t>(ElementOf(m_pickList[static_cast<size_t>(p)]))];
    const bool insideElement = J.kind != kKindCircle && m_cutInPosCode != 0 && m_cutInPosCode != 1;
    if (insideElement) {
        e.m_startElement = e.m_cutInElement = ElementOf(m_pickList[static_cast<size_t>(pos)]);
        p = pos;
        PathElement a = ZeroElement(), b = ZeroElement();
        const PathElement& E = drawing[static_cast<size_t>(e.m_cutInElement)];
        if (!SplitElementAtPoint(E, forwardAt(p) ? 1 : 0, e.m_pickPoint, a, b, true, true,
                                 GeomTolerance::ForMode(m_toleranceMode)))
            return false;
        e.m_cutInPieceA = a;
        e.m_cutInPieceB = b;
    } else if (n > 1) {
        for (int cand : {p, (p + 1) % n, (p - 1 + n) % n})
            if (PointsCoincide(travelStart(cand), e.m_pickPoint)) {
                p = cand;
                break;
            }
        const int before = e.m_travelReversed ? (p + 1) % n : (p - 1 + n) % n;
        e.m_cutInElement = ElementOf(m_pickList[static_cast<size_t>(before)]);
        e.m_startElement = ElementOf(m_pickList[static_cast<size_t>(p)]);
        if (!m_engine.m_contourClosed) e.m_cutInElement = e.m_startElement = ElementOf(m_pickList[static_cast<size_t>(p)]);
        e.m_cutInPieceA = e.m_cutInPieceB = ZeroElement();
    } else {
        e.m_cutInElement = e.m_startElement = ElementOf(m_pickList[0]);
    }
    e.m_cutInChainPos = p;
    if (!m_engine.m_contourClosed && insideElement) e.m_cutInPieceB.length = 0.0;

    GenerateRequest rq;
    rq.stepCutInElement = m_pickList[static_cast<size_t>(p)];
    rq.leadTemplate = m_rubberElem;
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
    rq.arrowChoice = m_arrowChoice == 1 ? 1 : 0;
    rq.shiftHeld = m_shiftDown != 0;
    const bool ok = e.GenerateTrack(target, rq);
    m_pauseAppended = e.m_gen.pauseAppended;
    if (e.m_gen.trackUnsaved) m_trackUnsaved = 1;
    m_holeRadiusCode = e.m_gen.holeRadiusCode;
    m_paramRecord = e.m_gen.paramRecord;
    if (ok && !m_noLeadLine) m_rubberElem.start = e.m_gen.lead.start;
    TracksChanged();
    m_host.Invalidate(nullptr);
    return ok;
}

int CTrackView::RunTrackParamDialog(int a, int /*second*/) {
    auto* host = dynamic_cast<TrackProgHost*>(&m_host);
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
        if (host->DeviceAt(host->CurrentDeviceRef()) == &d) host->LoadProgramPanel();
        m_breakCut = m_tempTrackValid = r.continuousNoJump;
        m_engine.m_jumpAsCut = 0;
        d.m_bNoOffset = r.noOffset;
        d.m_nAutoProgramMode = r.autoProgMode;
        m_reverseOption = d.m_bReverse;
        LoadEngineParams();
        // A program picked in the file list no longer holds the code view:
        // it shows the current track's text again.
        m_host.CodeBoxes().ClearFileListSelection();
        ShowCurrentTrackCode(true);
        m_engine.SelectLocalRange(ElementOf(m_pickList.front()), a != 0, true);
        emptyLists();
        m_engine.m_editCmd = 0;
        return 1;
    }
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
