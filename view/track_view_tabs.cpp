// The two track files of a tabbed job: the first run, which jumps on at each
// tab pause, and the run that cuts the tabs and the trim passes over them.
// Neither touches the current tracks; each is saved as a track file.
#include "config/device_info.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "programming/track_file.h"
#include "view/tab_outputs.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

constexpr std::string_view kQtkFilter = "QTK文件 (*.QTK)";

// Track A's header values that the saved first face takes.
void CopyTabHeader(const CEntityData& from, CEntityData& to) {
    to.CopyDisplaySettings(from);
    to.m_nHeaderValue2 = from.m_nHeaderValue2;  // corner radius
    to.m_nHeaderValue3 = from.m_nHeaderValue3;  // offset
    to.m_dTotalLength = from.m_dTotalLength;
    to.m_dLength2 = from.m_dLength2;
    to.m_nHeaderValue4 = from.m_nHeaderValue4;  // wire diameter
    to.m_fThickness = from.m_fThickness;
    to.m_nProfileSign = from.m_nProfileSign;    // taper
    to.m_dHeaderValue1 = from.m_dHeaderValue1;
    to.m_dHeaderValue2 = from.m_dHeaderValue2;
    to.m_nTrackCodeType = from.m_nTrackCodeType;
    to.m_nTrackMode = from.m_nTrackMode;
    to.m_nJumpCount = from.m_nJumpCount;
    to.m_bModeB = from.m_bModeB;
    to.m_nHeaderFlag1 = 1;
}

}  // namespace

void CTrackView::SaveTabOutput(bool jumpAtPause) {
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 1});
    ComputeTrackTotals();
    if (m_trackA.m_arrElements.size() <= 2) return;
    const int cutMode = m_pDevice ? m_pDevice->m_nCutKind : m_trackA.CutMode();
    const bool twoProfiles = m_trackA.TaperTwoProfiles() != 0;
    const bool mustMatch =
        jumpAtPause ? cutMode != 0 : (cutMode == 2 || cutMode == 3 || (cutMode == 1 && twoProfiles));
    if (mustMatch && !m_host.AreTracksCompatible(m_trackA, m_trackB)) return;

    const auto& a = m_trackA.m_arrElements;
    const auto& b = m_trackB.m_arrElements;
    // Without a check of the faces (taper held as one profile) the bottom
    // face is followed only when it matches the top element for element.
    const bool useB = cutMode != 0 && a.size() == b.size();
    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    TabOutput out = jumpAtPause ? JumpAtBridgePause(a, b, cutMode, useB, tol) : CutBridgeRemainder(a, b, cutMode, useB, tol);
    if (out.status == TabOutput::Status::NoRetractLine) {
        m_host.MessageBox(Cp936(u8"不封闭图形的自动穿丝留台编程必须有退刀线，退刀线的位置设在留台位置附近，这个位置将是补刀程序的二次穿丝位置。"),
                          Cp936(u8"出错"), TrackViewHost::Icon::Error);
        return;
    }
    if (out.status != TabOutput::Status::Ok) return;
    if (jumpAtPause && out.openWithoutTab)
        m_host.MessageBox(Cp936(u8"不封闭图自动穿丝没有留台的轨迹将一次全部加工完成，注意是否会有掉废料风险。"),
                          Cp936(u8"提示"), TrackViewHost::Icon::Information);
    if (out.a.size() <= 1) return;

    CEntityData top, bottom;
    top.m_arrElements = std::move(out.a);
    bottom.m_arrElements = std::move(out.b);
    CopyTabHeader(m_trackA, top);

    std::filesystem::path folder;
    if (m_pSystem)
        folder = PathFromCp936(m_pSystem->m_strLastSaveFolder.empty() ? m_pSystem->m_strSaveFolder
                                                                      : m_pSystem->m_strLastSaveFolder);
    const std::string offered = m_host.DrawingNameCaption() + "-" + std::to_string(m_trackFileNo) + ".QTK";
    const std::filesystem::path chosen = m_host.SaveFileDialog(kQtkFilter, folder, offered);
    if (chosen.empty()) return;
    if (m_pSystem) m_pSystem->m_strLastSaveFolder = PathToCp936(chosen.parent_path() / "");
    const std::string name = PathToCp936(chosen.filename());
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    if (base.empty()) return;  // "." and an extension: no name to save under
    m_programName = base;
    const std::filesystem::path path = chosen.parent_path() / PathFromCp936(base + ".QTK");
    std::error_code ec;
    if (std::filesystem::exists(path, ec) &&
        !m_host.AskYesNo(Cp936(u8"文件《") + base + Cp936(u8".QTK》已经存在，是否覆盖？"), Cp936(u8"提示")))
        return;
    if (jumpAtPause && !(m_pSystem && m_pSystem->m_bAutoCapture) && m_outputs.startSavedFileTimer)
        m_outputs.startSavedFileTimer();
    const std::vector<uint8_t> bytes = EncodeTrackFile(top, bottom, m_drawing, false);
    SaveRefusal why = SaveRefusal::None;
    if (!WriteUserFileAtomic(path, bytes.data(), bytes.size(), &why))
        // The old file, if any, is as it was: the write went to a temporary name.
        m_host.MessageBox(SaveFailureText(Cp936(u8"轨迹文件保存失败"), path, why), Cp936(u8"错误提示"),
                          TrackViewHost::Icon::Error);
}

void CTrackView::OnJumpAtBridgePause() { SaveTabOutput(true); }

void CTrackView::OnCutBridgeRemainder() { SaveTabOutput(false); }

}  // namespace sparvik
