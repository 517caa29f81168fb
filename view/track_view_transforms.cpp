// The panel's rotation and array of the programmed tracks: the engine does
// the geometry and the code; the canvas asks the user and shows the result.
#include "view/track_view.h"

namespace sparvik {

void CTrackView::OnRotateTrack() {
    LoadEngineParams();
    if (m_engine.OnRotateTrack(MakeRecomputeContext()) == 0) return;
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
    return r;
}

void CTrackView::OnMirrorTrack(bool aboutX) {
    LoadEngineParams();
    const TrackEngine::RecomputeContext context = MakeRecomputeContext();
    if ((aboutX ? m_engine.OnMirrorX(context) : m_engine.OnMirrorY(context)) == 0) return;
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

}  // namespace sparvik
