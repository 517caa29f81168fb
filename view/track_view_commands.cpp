// Refresh after each programming step, the drawing-edit commands, the
// view's menu commands, the right button and the track totals.
#include <algorithm>
#include <cmath>

#include "cam/taper_bottom.h"
#include "cam/taper_contour.h"
#include "config/device_info.h"
#include "core/nc_format.h"
#include "platform/codepage.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

// Indices such as m_nHighlightIndex use -1 for no element, so a negative value is an ordinary
// input here and simply yields false.
bool ValidIndex(const std::vector<PathElement>& v, int i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

std::string Fixed(double v, int precision) {
    std::string s;
    AppendFixed(s, v, precision);
    return s;
}

std::string Int(int64_t v) {
    std::string s;
    AppendInt(s, v);
    return s;
}

}  // namespace

// ---- Refresh -----------------------------------------------------------------

void CTrackView::Refresh(RefreshOptions o) {
    auto& elements = m_drawing.m_arrElements;
    // 1. Overlays off.
    if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
    // Set by steps 3 and 4 when they request a repaint. The crosshair is then left to
    // m_crosshairPending at the end instead of being drawn here.
    bool pending = false;
    // 2. Hover.
    if (ValidIndex(elements, o.hoverIndex) && m_snapShown) DrawPointMarker(nullptr, false, true);
    // This test has to come before the resets below, because it reads the very hover state they
    // clear. With the order reversed, the repaint would not be requested.
    if (!m_hoverChain.empty() || m_drawing.m_nHighlightIndex >= 0 || m_centreHover >= 0) m_host.Invalidate(nullptr);
    m_hoverChain.clear();
    // Only a real index is remembered, so a refresh with nothing highlighted leaves the earlier
    // m_prevHighlight in place.
    if (m_drawing.m_nHighlightIndex >= 0) m_prevHighlight = m_drawing.m_nHighlightIndex;
    m_drawing.m_nHighlightIndex = -1;
    m_centreHover = -1;
    ToggleGapMarks(false);
    m_gapMarks.clear();
    // 3. Direction arrows.
    if (m_pickState == 4 || m_pickState == 5) {
        // The step tested here and in step 4 is the one being left, since SetPickStep runs only
        // near the end. Moving that call up would skip these repaints.
        m_host.Invalidate(nullptr);
        pending = true;
    }
    // 4. Lead-line preview.
    if (m_pickState >= 4 && m_pickState <= 6 && o.erasePreview && !m_noLeadLine) {
        if (ValidIndex(elements, m_leadElemIndex)) {
            // Drops the high four bits, where ChainContour puts its 0x10 and 0x20 contour marks,
            // and keeps the low four: 0x25 becomes 0x05.
            elements[static_cast<size_t>(m_leadElemIndex)].moveFlags &= 0x0F;
            DrawingChanged();
        }
        m_host.Invalidate(nullptr);
        pending = true;
    }
    // 5. The programming result.
    uint8_t next = static_cast<uint8_t>(o.nextStep & 0xFF);
    CEntityData& cur = *m_engine.m_pCurTrack;
    const CodeWriterDevice device = WriterDevice();
    const int cutKind = m_pDevice ? m_pDevice->m_nCutKind : 0;
    // At most one of the three cases runs. A valid temporary track together with a pending track
    // edit matches none of them, and the code is then left as it is.
    if (m_tempTrackValid && !m_trackEditMode) {
        // a. A temporary track is shown: its code follows the committed part.
        StepBackTrack(false);
        const bool upper = cutKind == 1 || cutKind == 2;
        bool pause = false;
        // Temporary elements are numbered on from the committed ones but read from the list passed
        // last: with 12 committed, temporary element 2 is formatted as index 14. m_committedCount
        // itself does not move, as nothing is committed here.
        m_writer.m_nCodeElements = m_engine.m_committedCount;
        for (size_t i = 0; i < m_tempTrack.m_arrElements.size(); ++i)
            pause = FormatElementCode(cur, m_engine.m_committedCount + static_cast<int>(i), pause, upper, m_writer, device,
                                      &m_tempTrack.m_arrElements);
        ShowCurrentTrackCode(true);
        TracksChanged();
    } else if (!m_tempTrackValid && m_trackEditMode) {
        // b. A track edit is pending: it is put into the track by the range
        // edits of the engine; the mode ends here.
        m_trackHover = -1;
        m_trackEditMode = 0;
        // Overrides the step the caller asked for. Zero also makes the pick list get cleared
        // further down, even if an exit point was still wanted.
        next = 0;
    } else if (!m_tempTrackValid && static_cast<int>(cur.m_arrElements.size()) > m_engine.m_committedCount) {
        // c. A new contour was generated. A taper program's second face
        // comes first; when it cannot be built the contour is taken back.
        if (cutKind == 1 && !BuildTaperSecondFace()) {
            // As in case b, zero forces the pick list to be cleared. The failure reaches
            // SetPickStep through o.failed, and neither a history record nor a new committed count
            // is written.
            next = 0;
            o.failed = 1;
            TracksChanged();
            m_host.Invalidate(nullptr);
        } else if (cutKind == 1 && !m_bottomTrackOk) {
            // The second face was built but the flag was still zero. This pass only raises the
            // flag: it formats no code, pushes no history record and leaves m_committedCount
            // alone.
            m_bottomTrackOk = 1;
        } else {
            const bool upper = (device.m_nCodeType == 3 || device.m_nCodeType == 4) && (cutKind == 1 || cutKind == 2);
            bool pause = false;
            // A negative count is raised to 0 before the cast, which would otherwise turn it into
            // a huge index and skip the loop. With 12 committed and 17 elements, indices 12 to 16
            // are formatted, each call receiving the pause result of the one before.
            for (size_t i = static_cast<size_t>(std::max(0, m_engine.m_committedCount)); i < cur.m_arrElements.size(); ++i)
                pause = FormatElementCode(cur, static_cast<int>(i), pause, upper, m_writer, device);
            ShowCodeBoxesAfterRewrite();
            // The record below stores the text length, element count, code line and code position
            // as they stand after this contour. It must therefore follow the formatting loop, or
            // it would describe the state before the new code.
            const auto count = static_cast<int32_t>(cur.m_arrElements.size());
            m_engine.m_pHistory->push_back(
                {static_cast<int32_t>(cur.m_strText.size()), count, m_writer.m_nCodeLine, m_writer.m_ptCodePos});
            // Both counts move to the full size together. Until m_committedCount does, case c
            // would treat the same elements as new and write their code again.
            m_engine.m_committedCount = count;
            m_writer.m_nCodeElements = count;
            TracksChanged();
            m_host.Invalidate(nullptr);
        }
        // Reached after a failed second face as well as after a commit. The temporary track is
        // already invalid in this branch, so only its leftover contents are emptied.
        if (!m_leadRecords.empty()) {
            m_leadRecords.clear();
            m_tempTrack.m_arrElements.clear();
            m_tempTrack.m_arrLines.clear();
            m_tempTrack.m_strText.clear();
        }
    }
    // 13. The picked contour, unless an exit point is still to be picked against it.
    if (!(m_wantExitPoint && m_pickState != 6 && next != 0)) ClearPickList();
    // 14.
    SetPickStep(next, o.failed);
    m_markersShown = 0;
    if (pending)
        m_crosshairPending = 1;
    else if (o.redrawCrosshair)
        DrawCrosshair(CrosshairHome(), true, false);
}

// ---- edit modes ------------------------------------------------------------------

void CTrackView::EnterEditMode(int cmd) {
    // The temporary track is committed before Refresh, which would otherwise take its branch for a
    // shown temporary track and rewrite that code.
    if (m_programming) CommitTempTrack();
    // Refresh must precede the assignments below: it works from the old pick step and ends in
    // SetPickStep, so a step set earlier would be misread and then replaced. The highlight index
    // is copied into the options before Refresh resets it to -1.
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    m_programming = 0;
    // Commands 0 (fillet) and 1 (delete) pick an element in step 7, while 2 to 5 (line, rotate,
    // array, circle) start with a point in step 2. Another value keeps the step and prompt that
    // Refresh left.
    m_engine.m_editCmd = static_cast<uint8_t>(cmd & 0xFF);
    switch (m_engine.m_editCmd) {
        case 0:
            m_pickState = 7;
            m_prompt = FilletPrompt();
            break;
        case 1:
            m_pickState = 7;
            m_prompt = Cp936(u8"拾取需要删除的线段: ");
            break;
        case 2:
            m_pickState = 2;
            m_prompt = Cp936(u8"拾取或输入线条的起点: ");
            break;
        case 3:
            m_pickState = 2;
            m_prompt = Cp936(u8"拾取轨迹旋转的基点: ");
            break;
        case 4:
            m_pickState = 2;
            m_prompt = Cp936(u8"拾取轨迹阵列的中心点: ");
            break;
        case 5:
            m_pickState = 2;
            m_prompt = Cp936(u8"拾取圆的中心点: ");
            break;
        default: break;
    }
    m_typedText.clear();
    // When Refresh has deferred the crosshair to the coming repaint, it is not drawn here as well.
    if (!m_crosshairPending) DrawCrosshair(CrosshairHome(), true, true);
    ShowPrompt();
}

namespace {

// Cut kind 3 is judged by track B and every other kind by track A. Without a device the kind
// counts as 0, hence track A.
bool TrackForQuery(const CTrackView& v) {
    const int mode = v.m_pDevice ? v.m_pDevice->m_nCutKind : 0;
    return mode == 3 ? !v.m_trackB.m_arrElements.empty() : !v.m_trackA.m_arrElements.empty();
}

}  // namespace

// Starts the hover query of single contours. The edit mode is switched on only after Refresh,
// because Refresh treats a non-zero mode as a pending edit and resets it. With no track to query
// the mode is forced to 0 and the rest of the state stays as Refresh left it.
void CTrackView::OnQueryTrack() {
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    if (!TrackForQuery(*this)) {
        m_trackEditMode = 0;
        return;
    }
    m_trackEditMode = 1;
    m_pickState = 1;
    m_prompt = Cp936(u8"鼠标移动到需要查询的轨迹轮廓,右键退出查询:");
    ShowPrompt();
    m_pickProgrammed = 1;
    m_programming = 1;
    m_engine.m_rangeFirst = -1;
    // With m_trackEditMode set, 1 stands for the query and 0 for an edit, and OnRButtonDown relies
    // on this. In EnterEditMode the same field holds a drawing command, where 1 means delete.
    m_engine.m_editCmd = 1;
    m_crosshairPending = 0;
    m_trackEditCmd = 255;
}

// Follows the same commit, refresh and check order as OnQueryTrack, then asks for the offset. A
// cancelled dialog, or none installed, returns before the mode is entered, but the commit and
// refresh have already taken place.
void CTrackView::OnModifyLocalOffsets() {
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    if (!TrackForQuery(*this)) {
        m_trackEditMode = 0;
        return;
    }
    double value = m_localOffset;
    if (!m_services.localOffsetDialog || !m_services.localOffsetDialog(value)) return;
    // Stored before the size test, so even a value too small to apply is what the next dialog
    // starts from.
    m_localOffset = value;
    // The sign is ignored: -0.05 goes on, while 0.0004 ends here. Writing the test as a negated
    // comparison also turns away a NaN, for which every ordered comparison is false.
    if (!(std::fabs(value) >= 0.001)) return;
    m_trackEditMode = 1;
    m_pickState = 1;
    m_prompt = Cp936(u8"请连续选择需要修改偏移量的轨迹轮廓，右键退出修改: ");
    ShowPrompt();
    m_pickProgrammed = 1;
    m_programming = 1;
    m_engine.m_rangeFirst = -1;
    m_engine.m_editCmd = 0;
    m_trackEditCmd = 3;
}

// Changes wire, thickness and dialect for the finished track. The chosen values go into the device
// first, the tracks are recomputed from them, and a failure puts the old device values back. It
// needs at least one record in track A's history.
void CTrackView::OnWholeTrackChange() {
    if (m_engine.m_historyA.empty() || !m_pDevice) return;
    CDeviceInfo& dev = *m_pDevice;
    PickServices::WholeTrackValues v;
    // Both diameters start equal, so a dialog confirmed without touching the wire yields no
    // difference and no offset change.
    v.oldDiameter = v.newDiameter = m_settingsA.wireDiameter;
    v.thickness = dev.m_fThickness;
    v.hfPrecision = dev.m_nCodeType == 1 ? 1 : 0;
    if (!m_services.wholeTrackDialog || !m_services.wholeTrackDialog(v)) return;
    const int dialect = dev.m_nCodeType;
    const bool dialect01 = dialect == 0 || dialect == 1;
    // Values are compared as float because the device stores float: a double 40.1 differs from its
    // float form and would look like a change. A new wire counts except for cut kind 1, a
    // precision switch only between dialects 0 and 1, and a new thickness only for cut kind 0.
    const bool recompute = (static_cast<float>(v.newDiameter) != static_cast<float>(v.oldDiameter) && dev.m_nCutKind != 1) ||
                           (dialect01 && v.hfPrecision != dialect) ||
                           (static_cast<float>(v.thickness) != dev.m_fThickness && dev.m_nCutKind == 0);
    bool ok = false;
    if (recompute) {
        // Kept because the device is overwritten before the outcome is known; the failure branch
        // restores all three.
        const float oldThickness = dev.m_fThickness, oldWire = dev.m_fWireDiameter;
        const uint8_t oldDialect = dev.m_nCodeType;
        dev.m_fThickness = static_cast<float>(v.thickness);
        dev.m_fWireDiameter = static_cast<float>(v.newDiameter);
        if (dialect01) dev.m_nCodeType = v.hfPrecision ? 1 : 0;
        // The engine writes the text in the dialect and thickness just chosen.
        LoadEngineParams();
        m_engine.m_offsetBreaches.clear();
        // The change is relative to the wire the dialog showed; the engine
        // gives the track and the device that wire plus the change (a track
        // whose own record of its wire was never written would otherwise
        // hand the device the change alone).
        const float trackWire = m_trackA.WireDiameter();
        m_trackA.SetWireDiameter(static_cast<float>(v.oldDiameter));
        // The wire's path shifts by half the change in diameter: going from 0.18 to 0.20 passes
        // 0.01, and a thinner wire passes a negative value. If the service is not installed, ok
        // stays false and the failure branch runs.
        ok = m_services.recomputeAllTracks && m_services.recomputeAllTracks((v.newDiameter - v.oldDiameter) * 0.5);
        if (ok) {
            m_settingsA.wireDiameter = m_trackA.WireDiameter();
            dev.m_fThickness = static_cast<float>(v.thickness);
            m_trackA.m_fThickness = static_cast<float>(v.thickness);
            // Both areas derive from the header's thickness and must be taken after it is
            // assigned: 40 thick and 250 long gives 10000.
            m_trackA.m_dArea = m_trackA.m_fThickness * m_trackA.m_dTotalLength;
            m_trackA.m_dArea2 = m_trackA.m_fThickness * m_trackA.m_dLength2;
        } else {
            // The tracks were not rebuilt: the device keeps the values
            // they were built with.
            dev.m_fThickness = oldThickness;
            dev.m_fWireDiameter = oldWire;
            dev.m_nCodeType = oldDialect;
            m_trackA.SetWireDiameter(trackWire);
        }
        // Needed after either outcome: the engine was loaded with the trial values, and the device
        // may since have been given back its old ones or a new wire diameter.
        LoadEngineParams();
    }
    // A wire whose path would cut into the part is refused with the marks
    // where it would; any other failure gets the general message.
    if (!ok && m_engine.ReportClearanceRefusal()) return;
    m_host.MessageBox(ok ? Cp936(u8"轨迹重新计算成功！重新生成代码成功！") : Cp936(u8"轨迹重新计算失败！"),
                      Cp936(u8"轨迹参数修改"), TrackViewHost::Icon::Information);
}

// On success the whole rebuilt track counts as committed, so the next Refresh does not write its
// code a second time. On failure both counts keep their values.
bool CTrackView::RecomputeAllTracks(double d) {
    if (!m_pDevice) return false;
    if (!m_engine.RecomputeAllTracks(d, MakeRecomputeContext())) return false;
    m_engine.m_committedCount = static_cast<int>(m_engine.m_pCurTrack->m_arrElements.size());
    m_writer.m_nCodeElements = m_engine.m_committedCount;
    return true;
}

// The context holds pointers to this view's writer and code boxes, and its callbacks capture the
// view and the device. It must not be used after either is gone.
TrackEngine::RecomputeContext CTrackView::MakeRecomputeContext() {
    TrackEngine::RecomputeContext context;
    context.sink = &m_host.CodeBoxes();
    context.state = &m_writer;
    context.writer = WriterDevice();
    context.taperProgramming = IsTaperProgramming();
    CDeviceInfo* device = m_pDevice;
    TrackEngine& engine = m_engine;
    if (device) {
        // The two callbacks that touch the device are set only when there is one; otherwise they
        // stay empty. This one leaves its result in m_bottomTrackOk, the flag Refresh consults for
        // taper programs.
        context.rebuildTaperContour = [this, device, &engine](const CEntityData& top, CEntityData& bottom) {
            m_bottomTrackOk =
                RebuildTaperContour(engine, top, bottom, device->m_fTaperAngle, device->m_fThickness).ok();
        };
        context.setDeviceWireDiameter = [device](float wire) { device->m_fWireDiameter = wire; };
    }
    context.computeTrackTotals = [this] {
        // Without this reset ComputeTrackTotals would return at once and keep the sums of the old
        // geometry.
        m_settingsA.totalsValid = 0;
        ComputeTrackTotals();
    };
    context.repaint = [this] {
        TracksChanged();
        m_host.Invalidate(nullptr);
    };
    return context;
}

// An id registered with an empty handler counts as absent, so its menu item is greyed.
bool CTrackView::HasCommand(int id) const {
    auto it = m_commands.find(id);
    return it != m_commands.end() && it->second;
}

// The edit helper builds handlers that carry their command number by value, so delete can be
// registered under two ids with one action. The handlers capture this view and must not outlive
// it.
void CTrackView::RegisterPickCommands() {
    auto edit = [this](int cmd) { return [this, cmd] { EnterEditMode(cmd); }; };
    RegisterCommand(kCmdDeleteElement, edit(1));
    RegisterCommand(kCmdDeleteElement2, edit(1));
    RegisterCommand(kCmdDrawLine, edit(2));
    RegisterCommand(kCmdFillet, edit(0));
    // m_undoCursor is the index of the step to undo next, -1 when none is left. With three entries
    // and the cursor at 2, undo is possible and redo is not; at -1 it is the other way round.
    // ContextMenuItems greys by the same bounds, so change them together.
    RegisterCommand(kCmdUndo, [this] {
        if (!m_undoStack.empty() && m_undoCursor >= 0) Undo();
    });
    RegisterCommand(kCmdRedo, [this] {
        if (!m_undoStack.empty() && m_undoCursor < static_cast<int>(m_undoStack.size()) - 1) Redo();
    });
    // This command shows the totals of the whole track in a message box; the contour-by-contour
    // query is OnQueryTrack.
    RegisterCommand(kCmdQueryTrack, [this] {
        CommitTempTrack();
        Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
        ShowTrackInfo();
        m_host.SetCursor(CanvasCursor::Blank);
    });
    RegisterCommand(kCmdWholeTrack, [this] { OnWholeTrackChange(); });
}

// ---- right button ----------------------------------------------------------------

std::vector<ContextMenuItem> CTrackView::ContextMenuItems() const {
    const int last = static_cast<int>(m_undoStack.size()) - 1;
    // The empty entries have id 0 and are passed over by the loop below, which sets the grey and
    // check states.
    std::vector<ContextMenuItem> items = {
        {kCmdUndo, Cp936(u8"撤消操作  (Ctrl+Z)")},
        {kCmdRedo, Cp936(u8"重做操作  (Ctrl+Y)")},
        {},
        {kCmdGenerate, Cp936(u8"生成轨迹  (G+右键)")},
        {kCmdAutoProgramming, Cp936(u8"自动编程  (H+右键)")},
        {kCmdReorderJumps, Cp936(u8"重排跳步  (R+右键)")},
        {kCmdBreakCut, Cp936(u8"跳步破割  (W+右键)")},
        {},
        {kCmdDrawLine, Cp936(u8"画直线  (L+右键)")},
        {kCmdDrawCircle, Cp936(u8"画   圆  (C+右键)")},
        {kCmdFillet, Cp936(u8"倒圆角  (F+右键)")},
        {kCmdDeleteElement, Cp936(u8"删除线段  (E+右键)")},
        {kCmdNearestSnap, Cp936(u8"最近点捕捉(F8)")},
        {},
        {kCmdSimulate, Cp936(u8"轨迹仿真  (K+右键)")},
        {kCmdQueryTrack, Cp936(u8"查询轨迹整体信息")},
        {kCmdWholeTrack, Cp936(u8"修改整体轨迹参数")},
        {kCmdPriceTable, Cp936(u8"导出EXCEL计价表")},
        {},
        {kCmdTemplates, Cp936(u8"切割模版")},
    };
    for (ContextMenuItem& it : items) {
        if (it.id == 0) continue;
        // A command whose handler has not come yet is shown greyed.
        it.grayed = !HasCommand(it.id) || !OutputCommandReady(it.id);
        if (it.id == kCmdUndo) it.grayed = it.grayed || m_undoStack.empty() || m_undoCursor < 0;
        if (it.id == kCmdRedo) it.grayed = it.grayed || m_undoStack.empty() || m_undoCursor >= last;
        if (it.id == kCmdAutoProgramming) {
            it.checkable = true;
            it.checked = m_pDevice && m_pDevice->m_nAutoProgramMode == 1;
        }
        if (it.id == kCmdNearestSnap) {
            it.checkable = true;
            it.checked = m_nearestSnap != 0;
        }
    }
    return items;
}

// In steps 0 and 1 a press opens the menu, runs the armed shortcut letter or refreshes the view.
// In later steps it confirms typed input or cancels, but only outside programming; during
// programming such a press does nothing here.
void CTrackView::OnRButtonDown(IntPoint point, unsigned) {
    const uint8_t s = m_pickState;
    if (s <= 1) {
        if (m_trackEditMode && s == 1 && m_engine.m_editCmd == 1) m_host.SetCursor(CanvasCursor::Blank);
        if (m_shortcutKey == 0 && s == 0) {
            if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
            const int chosen = m_host.TrackPopupMenu(ContextMenuItems(), point);
            if (chosen != 0) {
                // A greyed item cannot be chosen; a host may still hand one back.
                for (const ContextMenuItem& it : ContextMenuItems())
                    if (it.id == chosen && !it.grayed) OnCommand(chosen);
            }
            m_host.SetCursor(CanvasCursor::Blank);
            return;
        }
        const bool varTaper = m_pDevice && m_pDevice->m_bVariableTaper;
        // Copied once, so that the switch and the reset at the end judge the same key even if a
        // handler changes the member.
        const uint8_t pending = m_shortcutKey;
        // Shortcuts are held back only while a segment pick is on and either trim mode or variable
        // taper is in use. With m_segmentPick at 0 they run in any mode.
        if ((m_trimSegMode == 0 && !varTaper) || m_segmentPick == 0) {
            switch (pending) {
                case 'C':
                case 'c': EnterEditMode(5); break;
                case 'E':
                case 'e': EnterEditMode(1); break;
                case 'F':
                case 'f': EnterEditMode(0); break;
                case 'L':
                case 'l': EnterEditMode(2); break;
                case 'G':
                case 'g':
                    CommitTempTrack();
                    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
                    // The order matters: Refresh ends by setting a step of its own, so step 1 is
                    // set after it, once both tracks have taken over the device's current values.
                    CopyTrackSettings();
                    SetPickStep(1, 0);
                    m_skipRButtonUp = 1;
                    m_programming = 1;
                    break;
                case 'H':
                case 'h': OnCommand(kCmdAutoProgramming); break;
                case 'K':
                case 'k': OnCommand(kCmdSimulate); break;
                case 'W':
                case 'w': OnCommand(kCmdBreakCut); break;
                case 'R':
                case 'r': return;  // the release starts the reordering
                default: break;
            }
            // A plain press in step 1 with nothing picked normally refreshes the view. Track edit
            // command 4 is exempt, so that press does not reset its mode.
            const bool reorderArmed = m_trackEditMode && m_engine.m_editCmd == 0 && m_trackEditCmd == 4;
            if (pending == 0 && s == 1 && m_pickList.empty() && !reorderArmed)
                Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
        }
        // R is tested again because the switch may have been skipped. Its key and timer are left
        // alone so that the button release still finds them.
        if (pending != 'R' && pending != 'r') {
            m_shortcutKey = 0;
            m_host.KillTimer(kCanvasTimerShortcut);
        }
        return;
    }
    if (!m_programming) {
        // A circle can be confirmed at its second step with nothing typed, provided a radius other
        // than zero is already held.
        const bool circleDefault = s == 3 && m_engine.m_editCmd == 5 && m_circleRadius != 0.0;
        if ((s == 2 || s == 3) && (!m_typedText.empty() || circleDefault))
            ApplyTypedInput();
        else
            Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
    }
}

// ---- track settings, totals and information -------------------------------------

void CTrackView::CopyTrackSettings() {
    // Both tracks receive the same device values. Without a device these are left alone, but the
    // totals are still marked stale so that the next query sums again.
    for (auto [track, settings] : {std::pair{&m_trackA, &m_settingsA}, std::pair{&m_trackB, &m_settingsB}}) {
        settings->totalsValid = 0;
        if (!m_pDevice) continue;
        settings->wireDiameter = m_pDevice->m_fWireDiameter;
        track->m_fThickness = m_pDevice->m_fThickness;
        settings->taper = m_pDevice->m_fTaperAngle;
        settings->codeDialect = m_pDevice->m_nCodeType;
        settings->cutMode = m_pDevice->m_nCutKind;
    }
}

// The sums are cached behind totalsValid, so code that changes either track must clear that flag
// or the old figures stay.
void CTrackView::ComputeTrackTotals() {
    if (m_settingsA.totalsValid) return;
    auto sums = [](const CEntityData& t, double& total, double& priced) {
        total = priced = 0.0;
        for (const PathElement& e : t.m_arrElements) {
            // Elements of kind 3 and above add to neither sum. Jumps, lead-outs and rapids count
            // in the total only: 100 of cutting, a jump of 20 and a lead-out of 2 give 122 in
            // total and 100 priced.
            if (e.kind >= 3) continue;
            total += e.length;
            const uint8_t k = e.segmentKind;
            if (k != kSegJump && k != kSegLeadOut && k != kSegRapid && k != kSegRapid2) priced += e.length;
        }
    };
    double ta = 0, pa = 0, tb = 0, pb = 0;
    sums(m_trackA, ta, pa);
    sums(m_trackB, tb, pb);
    m_trackB.m_dTotalLength = tb;
    m_trackB.m_dLength2 = pb;
    const int cutMode = m_pDevice ? m_pDevice->m_nCutKind : 0;
    // Track A's header carries the figures of the longer track, as the areas and TrackInfoText
    // read only that header. With A at 100 and B at 104 it holds 104; a tie keeps A's own.
    if (tb > ta) {
        m_trackA.m_dTotalLength = tb;
        m_trackA.m_dLength2 = pb;
        // For cut kinds above 1 the taper setting holds only a sign, 1 when track B is longer and
        // -1 otherwise, replacing the angle that CopyTrackSettings stored.
        if (cutMode > 1) m_settingsA.taper = 1.0f;
    } else {
        m_trackA.m_dTotalLength = ta;
        m_trackA.m_dLength2 = pa;
        if (cutMode > 1) m_settingsA.taper = -1.0f;
    }
    m_settingsA.totalsValid = 1;
    m_settingsA.codeLineNo = m_writer.m_nCodeLine;
    // Computed after the longer track has been chosen, since both products use the lengths just
    // placed in the header.
    m_trackA.m_dArea = m_trackA.m_fThickness * m_trackA.m_dTotalLength;
    m_trackA.m_dArea2 = m_trackA.m_fThickness * m_trackA.m_dLength2;
    m_settingsA.cutMode = static_cast<uint8_t>(cutMode);
}

std::string CTrackView::TrackInfoText() {
    ComputeTrackTotals();
    const auto& elements = m_engine.m_pCurTrack->m_arrElements;
    if (elements.empty()) return Cp936(u8"无数据");
    // Values that do not exist (no motion element, no history record) show as 0.
    double dx = 0.0, dy = 0.0;
    // The differences run from the start of the first motion element to the end of the last one,
    // so a contour that returns exactly to its start shows 0. A trailing non-motion element is
    // stepped over, but only one.
    const auto first = std::find_if(elements.begin(), elements.end(), [](const PathElement& e) { return e.IsMotion(); });
    if (first != elements.end()) {
        const PathElement* last = &elements.back();
        if (!last->IsMotion() && elements.size() > 1) last = &elements[elements.size() - 2];
        dx = last->end.x - first->start.x;
        dy = last->end.y - first->start.y;
    }
    const auto& history = *m_engine.m_pHistory;
    // Refresh adds a record with each committed contour, so the newest one holds the current line
    // count.
    const int lines = history.empty() ? 0 : history.back().lineCounter;
    // The engine keeps the first cut's offset and the multi-cut mark of the
    // generated track in track A's header.
    const bool multi = m_trackA.MultiCut() != 0;
    std::string t;
    t += Cp936(u8"补   偿：   ") + Fixed(m_trackA.Offset(), 3) + "\r\n";
    t += Cp936(u8"丝   径：   ") + Fixed(m_settingsA.wireDiameter, 3) + "\r\n";
    t += Cp936(u8"厚   度：   ") + Fixed(m_trackA.m_fThickness, 3) + "\r\n";
    t += Cp936(u8"总长度：   ") + Fixed(m_trackA.m_dTotalLength, 1) + "\r\n";
    t += Cp936(u8"总面积：   ") + Fixed(m_trackA.m_dArea, 1) + "\r\n";
    t += Cp936(u8"计价长度：") + Fixed(m_trackA.m_dLength2, 1) + "\r\n";
    t += Cp936(u8"计价面积：") + Fixed(m_trackA.m_dArea2, 1) + "\r\n";
    t += Cp936(u8"X 首末差： ") + Fixed(dx, 3) + "\r\n";
    t += Cp936(u8"Y 首末差： ") + Fixed(dy, 3) + "\r\n";
    t += Cp936(u8"代码行数： ") + Int(lines) + "\r\n";
    t += Cp936(u8"总跳步数： ") + Int(m_trackA.m_nJumpCount) + "\r\n";
    t += multi ? Cp936(u8"多次切割") : Cp936(u8"单次切割");
    return t;
}

void CTrackView::ShowTrackInfo() {
    m_host.MessageBox(TrackInfoText(), Cp936(u8"轨迹信息查询"), TrackViewHost::Icon::Information);
}

}  // namespace sparvik
