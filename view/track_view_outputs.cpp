// What the programmer does with a finished track from the canvas: send all
// or part of its code, price the job, cut a standard shape without a
// drawing, and change the uncut width of automatic threading.
#include <algorithm>

#include "config/device_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "view/cut_templates.h"
#include "view/price_table.h"
#include "view/track_view.h"
#include "view/uncut_width.h"

namespace sparvik {

namespace {

// Menu commands are bound here to handlers that send a track's code, export a price table, build a
// template shape or change the uncut width. The send handlers differ only in how they choose the
// text; all of them end in SendText, with 1 for a direct send and 0 for a store. Elements are the
// source of a track's code, so the template and width handlers change elements first and then
// generate the text again. Dialogs, sending and opening documents go through callbacks that may be
// unset, and readiness is judged by whether they are set.
constexpr int kCmdSendNoPauseDirect = 32844;
constexpr int kCmdSendNoPauseStore = 32845;
constexpr int kCmdSendSelectionDirect = 32846;
constexpr int kCmdSendSelectionStore = 32847;
constexpr int kCmdSendTopStore = 32884;
constexpr int kCmdSendBottomStore = 32885;
constexpr int kCmdSendTopDirect = 32886;
constexpr int kCmdSendBottomDirect = 32887;
constexpr int kCmdJumpAtBridgePause = 32915;
constexpr int kCmdCutBridgeRemainder = 32916;
constexpr int kCmdThreadingWidth = 32920;

// A pause in a 3B program.
constexpr std::string_view kPauseLine = "N     : D\r\n";

std::string Hint() { return Cp936(u8"提示"); }

// The pieces between pause lines are copied to a new string, so "A\r\nN     : D\r\nB" becomes
// "A\r\nB". The match is exact, spaces and line end included; a pause written differently stays
// in.
std::string WithoutPauseLines(std::string text) {
    size_t at = 0;
    std::string out;
    out.reserve(text.size());
    while (true) {
        const size_t hit = text.find(kPauseLine, at);
        // Without a further hit the count is npos, which copies the rest of the text, and the loop
        // ends after it.
        out.append(text, at, hit == std::string::npos ? std::string::npos : hit - at);
        if (hit == std::string::npos) break;
        at = hit + kPauseLine.size();
    }
    return out;
}

}  // namespace

void CTrackView::RegisterOutputCommands() {
    RegisterCommand(kCmdSimulate, [this] {
        // The simulation should run over the finished track, so a temporary piece is committed
        // first.
        CommitTempTrack();
        StartSimulation();
    });
    RegisterCommand(kCmdSendNoPauseDirect, [this] { OnSendCodeNoPause(1); });
    RegisterCommand(kCmdSendNoPauseStore, [this] { OnSendCodeNoPause(0); });
    RegisterCommand(kCmdSendSelectionDirect, [this] { OnSendSelection(1); });
    RegisterCommand(kCmdSendSelectionStore, [this] { OnSendSelection(0); });
    RegisterCommand(kCmdSendTopDirect, [this] { OnSendFace(true, 1); });
    RegisterCommand(kCmdSendBottomDirect, [this] { OnSendFace(false, 1); });
    RegisterCommand(kCmdSendTopStore, [this] { OnSendFace(true, 0); });
    RegisterCommand(kCmdSendBottomStore, [this] { OnSendFace(false, 0); });
    RegisterCommand(kCmdPriceTable, [this] { OnExportPriceTable(); });
    RegisterCommand(kCmdTemplates, [this] { OnCuttingTemplates(); });
    RegisterCommand(kCmdThreadingWidth, [this] { OnSetThreadingWidth(); });
    RegisterCommand(kCmdJumpAtBridgePause, [this] { OnJumpAtBridgePause(); });
    RegisterCommand(kCmdCutBridgeRemainder, [this] { OnCutBridgeRemainder(); });
}

// A send, template or width command is ready only when its callback is set. Other ids count as
// ready, and their handlers check what they need when they run.
bool CTrackView::OutputCommandReady(int id) const {
    switch (id) {
        case kCmdSendNoPauseDirect:
        case kCmdSendNoPauseStore:
        case kCmdSendSelectionDirect:
        case kCmdSendSelectionStore:
        case kCmdSendTopDirect:
        case kCmdSendBottomDirect:
        case kCmdSendTopStore:
        case kCmdSendBottomStore: return static_cast<bool>(m_outputs.sendCode);
        case kCmdTemplates: return static_cast<bool>(m_outputs.templateDialog);
        case kCmdThreadingWidth: return static_cast<bool>(m_services.valueDialog);
        default: return true;
    }
}

// ---- sends -----------------------------------------------------------------

bool CTrackView::SendText(const std::string& text, int direct) {
    // Empty text is never sent. Handlers rely on this and pass on an empty selection without
    // checking it.
    if (text.empty() || !m_outputs.sendCode) return false;
    // The unsaved mark stays: only a file on disk saves the track.
    return m_outputs.sendCode(text, direct);
}

void CTrackView::OnSendCodeNoPause(int direct) {
    // The commit comes before the text is read, so what is sent includes the piece just finished.
    CommitTempTrack();
    SendText(WithoutPauseLines(m_engine.m_pCurTrack->m_strText), direct);
}

void CTrackView::OnSendSelection(int direct) {
    CommitTempTrack();
    using W = OutputServices::CodeWindow;
    // A missing callback gives an empty selection, which SendText then refuses.
    auto selection = [this](W w) { return m_outputs.codeSelection ? m_outputs.codeSelection(w) : std::string(); };
    const bool twoWindows = m_outputs.codeLayout && m_outputs.codeLayout() != 0;
    auto single = [&] {
        // The single window shows the selected file then, not the track.
        if (m_outputs.fileSelected && m_outputs.fileSelected()) return std::string();
        return selection(W::Single);
    };
    std::string text;
    // Track A is read from the top window, or from the single window when there is only one. For
    // the other track a direct send always reads the bottom window, while a store follows the
    // layout.
    if (m_engine.IsTrackA())
        text = twoWindows ? selection(W::Top) : single();
    else if (direct)
        text = selection(W::Bottom);
    else
        text = twoWindows ? selection(W::Bottom) : single();
    SendText(text, direct);
}

void CTrackView::OnSendFace(bool top, int direct) {
    // This is a reference, so text changed by the commit below is what gets sent. A face without
    // code returns before anything is committed.
    const std::string& text = (top ? m_trackA : m_trackB).m_strText;
    if (text.empty()) return;
    CommitTempTrack();
    // The copy keeps the text unchanged during the callback, even if the track's own string is
    // modified meanwhile.
    SendText(std::string(text), direct);
}

// ---- pricing ---------------------------------------------------------------

void CTrackView::OnExportPriceTable() {
    // The pass is closed and the totals are computed before the elements are read, so the price
    // covers the finished track.
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    ComputeTrackTotals();
    const auto& a = m_trackA.m_arrElements;
    const auto& b = m_trackB.m_arrElements;
    const int cutMode = m_pDevice ? m_pDevice->m_nCutKind : m_trackA.CutMode();
    // With cut kind 0 face A alone is enough. Other kinds need the two faces element by element,
    // so 12 elements against 11 give no table.
    if (a.empty() || (cutMode != 0 && a.size() != b.size())) return;
    double t = m_trackA.m_fThickness;
    // Shift is read now, when the command runs, not when the menu opened.
    if (m_outputs.shiftHeld && m_outputs.shiftHeld() && m_services.valueDialog) {
        float typed = 0.0f;
        // A cancelled dialog leaves the thickness of the track in use.
        if (m_services.valueDialog(typed, 1, Cp936(u8"输入价格计算工件高度"))) t = typed;
    }
    const PriceTotals totals = WalkPriceTotals(PricedFace(a, b, cutMode), a, b, cutMode, t);
    const std::string text =
        PriceTableText(totals, t, m_programName, m_pDevice ? m_pDevice->m_strName : std::string());
    const std::filesystem::path folder = m_outputs.programFolder ? m_outputs.programFolder() : ProgramFolder();
    // The text file is written first, and the workbook is opened only if that succeeded. An empty
    // folder path counts as a failed write.
    if (folder.empty() || !WriteFileAtomicKeeping(folder / "tledm.txt", text.data(), text.size(), kModeFromUmask)) {
        m_host.MessageBox(Cp936(u8"不能建立数据连接，没有管理员权限或者磁盘受保护状态"), Hint(),
                          TrackViewHost::Icon::Information);
        return;
    }
    // A missing callback is reported like a failed open. The text file written above stays in
    // either case.
    if (!m_outputs.openDocument || !m_outputs.openDocument(folder / "tledm.xlsx"))
        m_host.MessageBox(Cp936(u8"没有安装EXCEL软件，无法导出计价表，建议安装Office2010及以上版本。"), Hint(),
                          TrackViewHost::Icon::Information);
}

// ---- cutting templates -------------------------------------------------------

void CTrackView::FitTemplateView() {
    // The extents come from the motion elements of track A, so the shape must be in that track
    // when this is called.
    m_drawing.ResetBounds();
    for (const PathElement& e : m_trackA.m_arrElements)
        if (e.IsMotion()) m_drawing.ExtendBounds(e);
    // A margin of 5 is added on each side: a shape from (0, 0) to (40, 20) is framed from (-5, -5)
    // to (45, 25).
    m_drawing.m_dMaxX += 5;
    m_drawing.m_dMaxY += 5;
    m_drawing.m_dMinX -= 5;
    m_drawing.m_dMinY -= 5;
    BuildViewMatrix(m_drawing, 3, Presets());
    FitToRect(m_drawing, Inflate(m_rcDraw, -5), 3, true, Presets());
}

void CTrackView::OnCuttingTemplates() {
    // The question is asked only if a track exists or the device is set to another cut kind.
    // Answering no leaves everything as it was.
    if (!m_trackA.m_arrElements.empty() || !m_trackB.m_arrElements.empty() || (m_pDevice && m_pDevice->m_nCutKind != 0)) {
        if (!m_host.AskYesNo(Cp936(u8"当前轨迹将被删除，并切换到垂直切割编程？"), Hint())) return;
        DeleteCurrentTrack(true);
        if (m_pDevice) m_pDevice->m_nCutKind = 0;
    }
    TemplateValues values;
    if (!m_outputs.templateDialog || !m_outputs.templateDialog(values)) return;
    std::vector<PathElement> shape = BuildTemplateShape(values);
    auto& elements = m_trackA.m_arrElements;
    elements.insert(elements.end(), shape.begin(), shape.end());
    if (elements.empty()) return;
    FitTemplateView();
    // The shape becomes either a finished track with code or, in the other branch, a plain drawing
    // to be programmed by hand.
    if (values.generateTrack) {
        // Old lines, text and history are cleared so that the code is generated from the new
        // elements alone.
        m_trackA.m_arrLines.clear();
        m_trackA.m_strText.clear();
        m_engine.m_historyA.clear();
        RegenerateTrackCode(m_trackA, m_engine.m_historyA, false, m_writer, WriterDevice(), &m_trackA);
        // The whole shape counts as committed, and the writer's count has to agree with the
        // engine's.
        m_engine.m_committedCount = static_cast<int>(elements.size());
        m_writer.m_nCodeElements = m_engine.m_committedCount;
        m_host.CodeBoxes().SetCodeText(CodeBoxSink::kEditCode, m_trackA.m_strText, true);
        CopyTrackSettings();
    } else {
        m_drawing.Reset();
        m_host.CodeBoxes().SetCodeText(CodeBoxSink::kEditCode, std::string(), false);
        for (const PathElement& e : elements)
            if (e.segmentKind != kSegLeadOut) m_drawing.m_arrElements.push_back(TemplateToDrawing(e));
        // A new drawing: its index is rebuilt and the old undo stack goes.
        OnDrawingReplaced();
        // The drawing was reset above, so its extents are set again. This must come before track A
        // is reset, because they are measured from that track.
        FitTemplateView();
        m_trackA.Reset();
        m_trackA.SetLoaded(true);
        // Track A is empty now, so both counts go back to zero.
        m_engine.m_committedCount = 0;
        m_writer.m_nCodeElements = 0;
    }
    InvalidateView();
}

// ---- uncut width of automatic threading ----------------------------------------

void CTrackView::OnSetThreadingWidth() {
    if (!m_services.valueDialog) return;
    float w = 0.0f;
    if (!m_services.valueDialog(w, 8, Cp936(u8"自动穿丝不切断宽度"))) return;
    // Both limits are allowed values. A width outside them is refused, not clamped, and the track
    // stays unchanged.
    if (w < kUncutWidthMin || w > kUncutWidthMax) {
        m_host.MessageBox(Cp936(u8"自动穿丝不切断宽度值必须在0.03-0.5mm之间"), Hint(),
                          TrackViewHost::Icon::Information);
        return;
    }
    CEntityData& cur = *m_engine.m_pCurTrack;
    const bool curIsA = m_engine.IsTrackA();
    const std::vector<size_t> pairs = UncutPairs(cur.m_arrElements);
    // Without an uncut pair there is nothing to set, and the code is not generated again.
    if (pairs.empty()) return;
    // The faces of a special-shape or two-profile track keep the same uncut
    // width, each by its own geometry.
    const int cutMode = m_pDevice ? m_pDevice->m_nCutKind : m_trackA.CutMode();
    CEntityData& other = curIsA ? m_trackB : m_trackA;
    // Cut kind 2 or above, or kind 1 with two profiles, changes both faces. Equal element counts
    // are required because an index found on one face is used on the other.
    const bool twoFaces = (cutMode >= 2 || (cutMode == 1 && m_trackA.TaperTwoProfiles())) &&
                          other.m_arrElements.size() == cur.m_arrElements.size();
    const GeomTolerance tol = GeomTolerance::ForMode(m_toleranceMode);
    bool otherChanged = false;
    for (size_t i : pairs) {
        SetPairWidth(cur.m_arrElements, i, w, tol);
        // The other face is noted as changed if at least one of its pairs took the width;
        // otherwise its code is left alone below.
        if (twoFaces && SetPairWidth(other.m_arrElements, i, w, tol)) otherChanged = true;
    }
    // The code is generated after the loop, once per face, so it holds all the new widths.
    RegenerateCodeAndShow(curIsA);
    if (otherChanged) RegenerateCodeAndShow(!curIsA);
    InvalidateView();
}

}  // namespace sparvik
