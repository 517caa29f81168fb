// The panel's rotation and array of the programmed tracks: the engine does
// the geometry and the code; the canvas asks the user and shows the result.
#include "view/track_view.h"

namespace sparvik {

void CTrackView::OnRotateTrack() {
    LoadEngineParams();
    if (m_engine.OnRotateTrack(MakeRecomputeContext()) == 0) {
        StartPendingTransformPick();
        return;
    }
    TracksChanged();
    m_host.Invalidate(nullptr);
}

int CTrackView::ArrayTrack(int fromPick, const double centre[3]) {
    LoadEngineParams();
    const int r = m_engine.ArrayTrack(fromPick, centre, MakeRecomputeContext());
    if (r == 1) {
        TracksChanged();
        m_host.Invalidate(nullptr);
    }
    StartPendingTransformPick();
    return r;
}

void CTrackView::OnMirrorTrack(bool aboutX) {
    // The temporary track is mirrored with the rest; no hover or preview
    // outlives the change.
    CommitTempTrack();
    Refresh({-1, 0, 1, 0, 0});
    LoadEngineParams();
    const TrackEngine::RecomputeContext context = MakeRecomputeContext();
    if ((aboutX ? m_engine.OnMirrorX(context) : m_engine.OnMirrorY(context)) == 0) return;
    Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
    TracksChanged();
    m_host.Invalidate(nullptr);
}

std::optional<RotateParams> CTrackView::RunRotateDialog(const RotateParams& initial) {
    return m_transformDialogs.rotate ? m_transformDialogs.rotate(initial) : std::nullopt;
}

std::optional<ArrayParams> CTrackView::RunArrayDialog(const ArrayParams& initial) {
    return m_transformDialogs.array ? m_transformDialogs.array(initial) : std::nullopt;
}

// "选择轨迹": the contours to rotate are picked one by one; the engine has
// set the rotation and the edit command.
void CTrackView::EnterTrackContourPick(const std::string& prompt) {
    m_trackEditMode = 1;
    m_pickState = 1;
    m_pickProgrammed = 1;
    m_programming = 1;
    m_prompt = prompt;
    ShowPrompt();
}

void CTrackView::RequestRotateBasePick(double angleDeg, int ccw) {
    m_rotateAngle = angleDeg;
    m_rotateCcw = ccw ? 1 : 0;
    m_pendingTransformPick = 3;
}

void CTrackView::RequestArrayCentrePick(double totalAngle, int count) {
    m_engine.m_rotateAngle = totalAngle;
    m_engine.m_arrayCount = count;
    m_pendingTransformPick = 4;
}

// The pick mode starts only after the engine's transform call has returned,
// so that the mode's refresh never runs under a transform half done.
void CTrackView::StartPendingTransformPick() {
    const int mode = m_pendingTransformPick;
    m_pendingTransformPick = 0;
    if (mode == 3)
        OnRotateMode();
    else if (mode == 4)
        OnArrayMode();
}

// The rotation dialog again, with the picked base point and the angle and
// direction it stored. Cancel or angle 0 keeps the mode for another point.
void CTrackView::RotateAtPickedBase(const Point3& base) {
    LoadEngineParams();
    RotateParams initial;
    initial.base = base;
    initial.angleDeg = m_rotateAngle;
    initial.clockwise = m_rotateCcw == 0;
    const std::optional<RotateParams> params = RunRotateDialog(initial);
    const bool all = params && params->allTracks;
    if (m_engine.RotateTrack(params, MakeRecomputeContext()) == 0) {
        StartPendingTransformPick();
        return;
    }
    if (all) Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
    TracksChanged();
    m_host.Invalidate(nullptr);
}

void CTrackView::ArrayAtPickedCentre(const Point3& centre) {
    m_engine.m_pickPoint = centre;
    const double c[3] = {centre.x, centre.y, centre.z};
    if (ArrayTrack(1, c) == 1) Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
}

}  // namespace sparvik
