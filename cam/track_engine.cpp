/*
 * Selects the comparison tolerances, reports to the user through the host and collects points
 * where corners could not be built. The constructor starts in mode 0, and a mode change sets
 * m_distTol from the new linear tolerance, which NearlyEqual then uses. Messages raise
 * m_gen.messageShown even when no host is set.
 */
#include "cam/track_engine.h"

#include <cmath>

#include "cam/clearance.h"
#include "platform/codepage.h"

namespace sparvik {

TrackEngine::TrackEngine() { SetToleranceMode(0); }

void TrackEngine::SetToleranceMode(uint8_t mode) {
    m_toleranceMode = mode;
    m_geomTol = GeomTolerance::ForMode(mode);
    m_distTol = m_geomTol.linear;
}

int TrackEngine::NearlyEqual(double a, double b) const { return std::fabs(a - b) < m_distTol ? 1 : 0; }

void TrackEngine::ShowEngineMessage(const std::string& title, const std::string& text, TrackEngineHost::Icon icon) {
    m_gen.messageShown = true;
    if (m_host) m_host->ShowMessage(title, text, icon);
}

bool TrackEngine::ReportClearanceRefusal() {
    if (m_offsetBreaches.empty()) return false;
    m_breakMarks = m_offsetBreaches;
    ShowEngineMessage(Cp936(u8"提示"), ClearanceRefusalText(m_offsetSmallest), TrackEngineHost::Icon::Information);
    if (m_host) m_host->InvalidateView();
    return true;
}

bool TrackEngine::ReportUntracedCheck() {
    if (m_offsetUntraced <= 0) return false;
    ShowEngineMessage(Cp936(u8"提示"), Cp936(kUntracedCheckNote), TrackEngineHost::Icon::Information);
    return true;
}

// With both pass flags set the point counts for the last pass; with neither it is dropped.
void TrackEngine::RecordBreak(const Point3& p) {
    if (m_lastPass)
        m_breakMarks.push_back(p);
    else if (m_firstPass)
        m_firstPassMarks.push_back(p);
}

}  // namespace sparvik
