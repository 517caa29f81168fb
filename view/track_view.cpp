#include "view/track_view.h"

#include "core/transition_mark.h"

#include "config/device_info.h"
#include "config/system_info.h"
#include "platform/clock.h"

namespace sparvik {

DisplayColours CanvasColours(Colour background, Colour trackA) {
    DisplayColours c;
    const Colour palette[9] = {Rgb(255, 255, 255), Rgb(160, 160, 150), Rgb(160, 160, 150),
                               Rgb(200, 0, 0),     Rgb(0, 150, 255),   trackA,
                               Rgb(0, 66, 156),    Rgb(160, 160, 150), Rgb(0, 180, 180)};
    for (int i = 0; i < 9; ++i) c.paletteA[i] = c.paletteB[i] = palette[i];
    c.trackViewBack = background;
    c.monitorBack = background;
    return c;
}

CTrackView::CTrackView(TrackViewHost& host, CSystemInfo* system, CDeviceInfo* device)
    : m_drawing(m_engine.m_drawing),
      m_trackA(m_engine.m_trackA),
      m_trackB(m_engine.m_trackB),
      m_tempTrack(m_engine.m_tempTrack),
      m_scratch(m_engine.m_scratch),
      m_pickList(m_engine.m_pickList),
      m_pSystem(system),
      m_host(host) {
    m_engine.SetHost(this);
    // The range edits of the engine; the track-generation ones come with it.
    m_editServices.applySegmentEdit = [this] {
        // The engine merges by the canvas's edit command and reorder mode.
        m_engine.m_trackEditCmd = m_trackEditCmd;
        m_engine.m_reorderMode = m_reorderMode;
        m_engine.m_tempTrackValid = m_tempTrackValid;
        m_engine.ApplySegmentEdit();
        m_tempTrackValid = m_engine.m_tempTrackValid;
        return 1;
    };
    m_editServices.offsetContourRange = [this](CEntityData& track, std::vector<PathElement>& out, int first, int end,
                                               double s, double thickness, int flip) {
        return m_engine.OffsetContourRange(track, out, first, end, s, thickness, flip != 0);
    };
    m_editServices.markPreviousTransition = [](CEntityData& track, int i) {
        MarkPreviousTransition(track.m_arrElements, i);
    };
    // Never without a device: the virtual device stands in.
    m_pDevice = device ? device : (system ? &system->m_virtualDevice : nullptr);
    for (CEntityData* set : {&m_drawing, &m_trackA, &m_trackB}) {
        set->m_bUnitMM = 1;
        set->SetLoaded(true);
    }
    m_tempTrack.SetLoaded(true);
    m_drawing.m_bShowEndPoints = 1;
    m_trackA.m_bModeB = 1;  // two-profile taper flag
    m_rubberElem.kind = kKindLine;
    m_rubberElem.moveFlags = 5;
    m_writer.m_bCodeFirst = 1;
    if (system) {
        m_colours = CanvasColours(system->m_clrTrackView, system->m_clrTrackLine);
        m_trackAColour = system->m_clrTrackLine;
        m_trackBColour = system->m_clrTrackLineAlt;
        m_engine.m_settings = EngineSettingsFromSystem(*system);
    } else {
        m_colours = CanvasColours(0, m_trackAColour);
    }
    SetToleranceMode(0);
    LoadEngineParams();
    RegisterImportCommands();
    RegisterPickCommands();
    RegisterContourCommands();
    RegisterOutputCommands();
    m_services.recomputeAllTracks = [this](double d) { return RecomputeAllTracks(d); };
    // Without a temporary track on (continuous or break cutting) the contour
    // goes straight into the current track: the refresh after the pick
    // writes the new elements' code and records them in the history.
    m_services.generateTrack = [this] {
        return GenerateContourTrack(m_tempTrackValid ? m_tempTrack : *m_engine.m_pCurTrack) ? 1 : 0;
    };
    m_services.computeCutInDirection = [this] { ComputeCutInDirection(); };
    m_services.finishLeadLinePick = [this] { FinishLeadLinePick(); };
    m_editServices.cutOffset = [this](int cut, int left, int pass) { return m_engine.CutOffset(cut, left, pass != 0); };
    m_editServices.runTrackParamDialog = [this](int a, int second) { return RunTrackParamDialog(a, second); };
}

// An import still reading is cancelled and joined before anything it may
// post to is gone.
CTrackView::~CTrackView() { m_drawing.StopWorker(); }

void CTrackView::ShowMessage(const std::string& title, const std::string& text, TrackEngineHost::Icon icon) {
    m_host.MessageBox(text, title,
                      icon == TrackEngineHost::Icon::Error ? TrackViewHost::Icon::Error : TrackViewHost::Icon::Information);
}

void CTrackView::InvalidateView() {
    DrawingChanged();
    TracksChanged();
    m_host.Invalidate(nullptr);
}

void CTrackView::DrawingChanged() { ++m_drawingGen; }
void CTrackView::TracksChanged() { ++m_tracksGen; }

void CTrackView::SetColours(Colour background, Colour trackA, Colour trackB, bool frame) {
    m_colours = CanvasColours(background, trackA);
    m_trackAColour = trackA;
    m_trackBColour = trackB;
    m_frame = frame;
    InvalidateView();
}

void CTrackView::SetToleranceMode(uint8_t mode) {
    m_toleranceMode = mode;
    const GeomTolerance t = GeomTolerance::ForMode(mode);
    m_distTol = t.linear;
    m_angleTol = t.zero;
    m_engine.SetToleranceMode(mode);
}

void CTrackView::SetDevice(CDeviceInfo* device) {
    if (device) m_pDevice = device;
    LoadEngineParams();
}

void CTrackView::LoadEngineParams() {
    if (m_pDevice) m_engine.m_params = TrackParamsFromDevice(*m_pDevice);
    if (m_pSystem) m_engine.m_settings = EngineSettingsFromSystem(*m_pSystem);
}

CodeWriterDevice CTrackView::WriterDevice() const {
    CodeWriterDevice d;
    if (m_pDevice) {
        d.m_nCodeType = m_pDevice->m_nCodeType;
        d.m_nCutKind = m_pDevice->m_nCutKind;
        d.m_fThickness = m_pDevice->m_fThickness;
    }
    d.tolerance = GeomTolerance::ForMode(m_toleranceMode);
    return d;
}

ViewPresets CTrackView::Presets() const {
    if (!m_pSystem) return {};
    return ViewPresets::From(m_pSystem->m_dViewAnglesA, m_pSystem->m_dViewAnglesB, m_pSystem->m_dViewAnglesC);
}

int CTrackView::ChainingMode() const { return m_pDevice ? m_pDevice->m_nChainMode : 0; }

void CTrackView::ResetView() {
    m_simRunning = 0;
    m_host.KillTimer(kCanvasTimerSimulation);
    m_simMark.visible = false;
    m_prevHighlight = -1;
    m_rcClient = m_host.ClientRect();
    m_rcDraw = Inflate(m_rcClient, -2);
    // While an importer fills the drawing its view is left alone; the
    // import ends with a reset of its own.
    if (!DrawingLoading()) FitToRect(m_drawing, Inflate(m_rcDraw, -5), 3, false, Presets());
    m_drawing.m_nHighlightIndex = -1;
    m_hoverChain.clear();
    // Hover and snaps are computed on the mouse move itself, so no worker
    // can still be reading the transform here.
    InvalidateView();
}

void CTrackView::OnDrawingReplaced() {
    ++m_drawingReplacements;
    m_undoStack.clear();
    m_undoStack.shrink_to_fit();
    m_undoCursor = -1;
    m_drawing.ResetBounds();
    for (const PathElement& e : m_drawing.m_arrElements)
        if (e.IsMotion()) m_drawing.ExtendBounds(e);
    m_engine.RebuildEndpointIndex();
    m_pickGrid.Build(m_drawing.m_arrElements);
    m_engine.m_segRefs.clear();
    m_pickList.clear();
    m_drawing.SetLoaded(true);
    ResetView();
}

void CTrackView::ClearAll() {
    ++m_drawingReplacements;
    m_drawing.Reset();
    m_trackA.Reset();
    m_trackB.Reset();
    m_tempTrack.Reset();
    for (CEntityData* set : {&m_drawing, &m_trackA, &m_trackB, &m_tempTrack}) set->SetLoaded(true);
    m_engine.m_endpointIndex.clear();
    m_pickGrid.Invalidate();
    // The pick goes with the drawing.
    m_pickList.clear();
    m_engine.m_segRefs.clear();
    m_hoverChain.clear();
    m_trackA.m_dTotalLength = 0.0;
    m_trackA.m_dLength2 = 0.0;
    m_trackA.m_dArea = 0.0;
    m_writer.m_bCodeFirst = 1;
    m_tempTrackValid = 0;
    m_trackRolledBack = 0;
    m_engine.m_breakMarks.clear();
    m_engine.m_firstPassMarks.clear();
    m_leadRecords.clear();
    DeleteCurrentTrack(true);
    m_markersShown = 0;
    // Undo records name elements of the drawing that is gone.
    m_undoStack.clear();
    m_undoStack.shrink_to_fit();
    m_undoCursor = -1;
    m_trackEditMode = 0;
    // A pick under way ends with the drawing it was made on.
    Refresh({-1, 0, 0, 0, 0});
    InvalidateView();
}

void CTrackView::ResetProgramming(int keepTaperFlag) {
    m_drawing.m_bShowEndPoints = 1;
    ResetView();
    m_pickState = 0;
    m_trackUnsaved = 0;
    m_trackFileNo = 1;
    m_bottomTrackOk = 1;
    m_trackA.m_nStoredCount = static_cast<int32_t>(m_drawing.m_arrElements.size());
    if (keepTaperFlag == 0) m_trackA.m_bModeB = 1;
}

void CTrackView::RegisterCommand(int id, std::function<void()> handler) { m_commands[id] = std::move(handler); }

bool CTrackView::OnCommand(int id) {
    auto it = m_commands.find(id);
    if (it == m_commands.end() || !it->second) return false;
    it->second();
    return true;
}

}  // namespace sparvik
