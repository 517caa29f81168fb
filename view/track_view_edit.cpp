// Editing a finished track contour by contour: pause, parameter and idle
// segments, corner-clearing moves, a local offset change, deleting or
// rotating a contour's local track, and the order of the jumps between the
// contours. Also the hover text of the track under the cursor.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cam/element_attr.h"
#include "cam/reorder_path.h"
#include "cam/taper_contour.h"
#include "config/device_info.h"
#include "platform/codepage.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

// These are values of PathElement::segmentKind that the commands below test or write.
// Corner-clearing elements are deleted two at a time, out and back, so command 8 looks for a
// neighbour of the same kind.
constexpr uint8_t kSegCornerClearing = 13;
constexpr uint8_t kSegIdle = 14;  // idle segment: the wire travels without cutting
// Written to the first element of a finished new order, except when a batch reorder left the
// earlier contours in place.
constexpr uint8_t kSegReorderedStart = 254;
// The block of raw element bytes, 88 to 107, that PlaceReorderRange carries from a replaced jump
// line to the head of the new track.
constexpr size_t kParamBytesAt = 88;
constexpr size_t kParamBytes = 20;

// Pick entries come in two forms: an index as it is, or its bitwise complement when negative. So 5
// and -6 both name element 5, and -1 names element 0.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

bool ValidIndex(const std::vector<PathElement>& v, int i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

// Only the low four bits of moveFlags count here. Such a line is the jump ahead of a contour, and
// the reordering code uses it as the border between two local ranges.
bool IsLeadLine(const PathElement& e) { return (e.moveFlags & 0x0F) == 1 && e.kind == kKindLine; }

std::string PairingMessage() { return Cp936(u8"异型切割顶面和底面程序的轨迹不符合，请检查修正。"); }

// The last motion end of a set: its last element's, or the one before it
// when the last is a record.
Point3 LastMotionEnd(const std::vector<PathElement>& v) {
    // The test comes before the decrement, so the unsigned counter stops at zero without wrapping
    // and an empty set skips the loop.
    for (size_t k = v.size(); k-- > 0;)
        if (v[k].IsMotion()) return v[k].end;
    return {};
}

}  // namespace

// ---- arming -----------------------------------------------------------------------

bool CTrackView::ArmTrackEdit(int sub) {
    // Indexed by the command number. The entries for 3 and 4 are empty because the check below
    // refuses both; command 4 is armed by BeginReorder instead.
    static const char8_t* const kPrompts[9] = {
        u8"选择需要删除的局部跳步轨迹: ",
        u8"选择需要替换的局部跳步轨迹: ",
        u8"选择需要插入局部跳步轨迹的当前轨迹位置: ",
        u8"",
        u8"",
        u8"鼠标移动到需要操作的轨迹轮廓,点击可设置或取消暂停,右键退出:",
        u8"鼠标移动到需要操作的轨迹轮廓,点击可插入或取消工艺参数段,右键退出:",
        u8"鼠标移动到需要操作的轨迹轮廓,点击可设置或取消空走段,右键退出:",
        u8"鼠标移动到需要删除的清角轨迹位置,点击即可删除,右键退出:",
    };
    if (sub < 0 || sub > 8 || sub == 3 || sub == 4) return false;
    // This runs ahead of the empty-track test, so that test sees the track as the commit leaves
    // it. A refusal further down therefore still has the commit and the refresh behind it.
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    const int cutKind = m_pDevice ? m_pDevice->m_nCutKind : 0;
    // Cut kind 3 is judged by track B, and any other kind, or no device, by track A.
    const CEntityData& guard = cutKind == 3 ? m_trackB : m_trackA;
    if (guard.m_arrElements.empty()) {
        m_trackEditMode = 0;
        return false;
    }
    m_trackEditMode = 1;
    m_pickState = 1;
    m_prompt = Cp936(kPrompts[sub]);
    ShowPrompt();
    m_pickProgrammed = 1;
    m_programming = 1;
    m_engine.m_rangeFirst = -1;
    // This also clears a leftover 2, which TrackEditContourPicked takes as rotate whatever
    // m_trackEditCmd holds.
    m_engine.m_editCmd = sub <= 2 ? 0 : 1;
    if (sub >= 5) m_crosshairPending = 0;
    m_trackEditCmd = static_cast<uint8_t>(sub);
    return true;
}

// ---- regeneration -------------------------------------------------------------------

CEntityData* CTrackView::TwinFace() {
    // Returns the face that must receive the same index edits as the current one, or null when
    // only the current track is to be changed. For example, cut kind 2 with track A current gives
    // B, while with B current, or with B empty, it gives null.
    const int cutKind = m_pDevice ? m_pDevice->m_nCutKind : 0;
    CEntityData* twin = nullptr;
    if (cutKind == 2) twin = &m_trackB;
    if (cutKind == 3) twin = &m_trackA;
    if (twin == m_engine.m_pCurTrack || (twin && twin->m_arrElements.empty())) return nullptr;
    return twin;
}

void CTrackView::RegenerateCodeAndShow(bool faceIsA) {
    CDeviceInfo* device = m_pDevice;
    TrackEngine& engine = m_engine;
    TrackCodeView v;
    v.trackA = &m_trackA;
    v.trackB = &m_trackB;
    v.historyA = &m_engine.m_historyA;
    v.historyB = &m_engine.m_historyB;
    v.state = &m_writer;
    v.currentTrack = m_engine.m_pCurTrack;
    v.editTrackA = faceIsA;
    v.taperProgramming = IsTaperProgramming();
    // The rebuild runs only if the code regeneration calls for it, and without a device it leaves
    // the bottom contour alone, since angle and thickness come from there.
    v.rebuildTaperContour = [device, &engine](const CEntityData& top, CEntityData& bottom) {
        if (device) RebuildTaperContour(engine, top, bottom, device->m_fTaperAngle, device->m_fThickness);
    };
    // The qualification is needed: inside this method the bare name would find the member itself,
    // not the free function.
    sparvik::RegenerateCodeAndShow(v, WriterDevice(), m_host.CodeBoxes(), true);
}

void CTrackView::ShowTrackText(bool topProfile, const std::string& text) {
    m_host.CodeBoxes().SetCodeText(topProfile ? CodeBoxSink::kEditCode : CodeBoxSink::kEditCode2, text, true);
}

void CTrackView::TrackMerged() { m_host.PostMainCommand(kCmdTrackMerged); }

// Call this after the element vectors have changed. Both runs share m_writer, so the twin goes
// first and the writer state left behind is that of the current face. With A current and a twin
// changed, B is regenerated, then A.
void CTrackView::RegenerateEditedFaces(bool twinChanged) {
    auto regenerate = [this](bool faceIsA) { RegenerateCodeAndShow(faceIsA); };
    if (twinChanged) regenerate(m_engine.m_pCurTrack != &m_trackA);
    regenerate(m_engine.m_pCurTrack == &m_trackA);
    // Inserting or erasing elements changes the size, so both counters are set to the new one; a
    // stale count would no longer match the track.
    m_engine.m_committedCount = static_cast<int>(m_engine.m_pCurTrack->m_arrElements.size());
    m_writer.m_nCodeElements = m_engine.m_committedCount;
    TracksChanged();
    m_host.Invalidate(nullptr);
}

// ---- clicks on the hovered track element ------------------------------------------------

void CTrackView::TrackElementClick(unsigned flags) {
    auto& cur = m_engine.m_pCurTrack->m_arrElements;
    const int i = m_trackHover;
    if (!ValidIndex(cur, i)) return;
    const auto at = static_cast<size_t>(i);
    const uint8_t cmd = m_trackEditCmd;
    // Pause and idle apply only to elements that come from a drawing element, so those with a
    // negative source are left alone.
    if ((cmd == 5 || cmd == 7) && cur[at].sourceId < 0) return;
    CEntityData* twin = TwinFace();
    // The twin must hold the touched indices with the same kinds, or the
    // two faces would no longer be cut together.
    auto twinMatches = [&](std::initializer_list<int> indices) {
        // Call this before the first change, so that a refusal leaves both faces untouched. Only
        // the element kind is compared, not the geometry.
        if (!twin) return true;
        for (int k : indices) {
            if (!ValidIndex(twin->m_arrElements, k) ||
                twin->m_arrElements[static_cast<size_t>(k)].kind != cur[static_cast<size_t>(k)].kind) {
                m_host.MessageBox(PairingMessage(), Cp936(u8"提示"), TrackViewHost::Icon::Information);
                return false;
            }
        }
        return true;
    };
    switch (cmd) {
        case 5: {
            const uint8_t s = cur[at].segmentKind;
            // The click toggles between contour and pause. Lead-ins, lead-outs, idle segments and
            // other kinds are refused, as toggling back would turn them into plain contour.
            if (s != kSegContour && s != kSegPause) return;
            if (!twinMatches({i})) return;
            const uint8_t next = s == kSegContour ? kSegPause : kSegContour;
            cur[at].segmentKind = next;
            if (twin) twin->m_arrElements[at].segmentKind = next;
            RegenerateEditedFaces(twin != nullptr);
            return;
        }
        case 6: {
            // A record directly ahead of the hovered element means the click removes it; otherwise
            // one is inserted. The hover index follows the element: inserting at 7 moves it to 8,
            // and the next click finds the record at 7, erases it and returns the hover to 7.
            if (i > 0 && cur[at - 1].kind == kKindParameters) {
                if (!twinMatches({i - 1})) return;
                cur.erase(cur.begin() + (i - 1));
                if (twin) twin->m_arrElements.erase(twin->m_arrElements.begin() + (i - 1));
                m_trackHover = i - 1;
                RegenerateEditedFaces(twin != nullptr);
                return;
            }
            if (!twinMatches({i})) return;
            // Shift skips the dialog and inserts the values already held in m_paramSegment.
            // Without Shift, a missing dialog or any answer other than 1 inserts nothing.
            if (!(flags & kFlagShift)) {
                if (!m_editServices.runTrackParamDialog || m_editServices.runTrackParamDialog(0, 1) != 1) return;
            }
            PathElement r = ZeroElement();
            r.kind = kKindParameters;
            uint8_t* b = r.Bytes();
            b[56] = m_holeRadiusCode;
            b[57] = m_pDevice ? m_pDevice->m_stepHeader : 0;
            std::memcpy(b + 64, m_paramSegment.values, 8);
            std::memcpy(b + 72, m_paramSegment.step, 14);
            // This must follow the copy above: 14 bytes from offset 72 reach up to 85 and would
            // overwrite it. Byte 86 is the first one past the copy.
            b[81] = 0xA5;
            b[86] = 0;
            m_paramRecord = r;
            cur.insert(cur.begin() + i, r);
            // The twin takes the same record at the same index, which keeps the indices of the two
            // faces aligned for later edits.
            if (twin) twin->m_arrElements.insert(twin->m_arrElements.begin() + i, r);
            m_trackHover = i + 1;
            RegenerateEditedFaces(twin != nullptr);
            return;
        }
        case 7: {
            const uint8_t s = cur[at].segmentKind;
            if (s != kSegContour && s != kSegIdle) return;
            if (!twinMatches({i})) return;
            const bool toIdle = s == kSegContour;
            cur[at].segmentKind = toIdle ? kSegIdle : static_cast<uint8_t>(kSegContour);
            // Unlike pause, idle also changes the move flags, so kind and flags must be set
            // together, and the twin receives both.
            cur[at].moveFlags = toIdle ? 7 : 5;
            if (twin) {
                twin->m_arrElements[at].segmentKind = cur[at].segmentKind;
                twin->m_arrElements[at].moveFlags = cur[at].moveFlags;
            }
            RegenerateEditedFaces(twin != nullptr);
            return;
        }
        case 8: {
            if (cur[at].kind != kKindLine || cur[at].segmentKind != kSegCornerClearing) return;
            // Index of the first element of the pair, whichever half was clicked. For a pair at 10
            // and 11 followed by a contour element, hovering 10 finds its partner ahead and
            // hovering 11 finds it behind; both give 10.
            int first = -1;
            if (ValidIndex(cur, i + 1) && cur[at + 1].segmentKind == kSegCornerClearing)
                first = i;
            else if (i > 0 && cur[at - 1].segmentKind == kSegCornerClearing)
                first = i - 1;
            // A spur without its partner is only shown as erased.
            m_host.Invalidate(nullptr);
            if (first < 0) return;
            // TwinFace knows nothing of cut kind 1, so a taper program with two profiles gets its
            // bottom face here, unless that face is the one being edited.
            CEntityData* other = twin;
            if (!other && m_pDevice && m_pDevice->m_nCutKind == 1 && m_trackA.TaperTwoProfiles() &&
                m_engine.m_pCurTrack != &m_trackB && !m_trackB.m_arrElements.empty())
                other = &m_trackB;
            if (other) {
                auto& o = other->m_arrElements;
                // Both halves are checked on the other face before anything is erased, so a
                // mismatch leaves both faces whole.
                if (!ValidIndex(o, first + 1) || o[static_cast<size_t>(first)].segmentKind != kSegCornerClearing ||
                    o[static_cast<size_t>(first) + 1].segmentKind != kSegCornerClearing) {
                    m_host.MessageBox(PairingMessage(), Cp936(u8"提示"), TrackViewHost::Icon::Information);
                    return;
                }
                o.erase(o.begin() + first, o.begin() + first + 2);
            }
            cur.erase(cur.begin() + first, cur.begin() + first + 2);
            // The hovered element is gone, and the old index would now name a different one.
            m_trackHover = -1;
            RegenerateEditedFaces(other != nullptr);
            return;
        }
        default:
            return;  // the query: the tooltip shows it
    }
}

// ---- clicks on a chained contour -----------------------------------------------------------

void CTrackView::TrackEditContourPicked(unsigned) {
    if (m_pickList.empty()) return;
    auto& cur = m_engine.m_pCurTrack->m_arrElements;
    const int picked = ElementOf(m_pickList.front());
    const uint8_t cmd = m_trackEditCmd;
    auto clearPick = [&] {
        m_pickList.clear();
        m_engine.m_segRefs.clear();
    };

    // Rotation is recognised by m_editCmd alone and takes precedence over the command in
    // m_trackEditCmd.
    if (m_engine.m_editCmd == 2 || cmd == 0) {
        // Delete, or rotate, the contour's local track.
        const bool rotate = m_engine.m_editCmd == 2;
        const bool apply = static_cast<bool>(m_editServices.applySegmentEdit);
        m_engine.SelectLocalRange(picked, rotate || !apply, true);
        m_scratch.m_arrElements.clear();
        clearPick();
        if (apply) m_editServices.applySegmentEdit();
        // Edit mode is off only during the refresh. The lines below arm the same command again, so
        // the user can go on to the next contour.
        m_trackEditMode = 0;
        Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
        m_trackEditMode = 1;
        m_pickState = 1;
        m_pickProgrammed = 1;
        m_programming = 1;
        m_engine.m_rangeFirst = -1;
        m_prompt = rotate ? Cp936(u8"选择需要旋转的轨迹轮廓: ") : Cp936(u8"选择需要删除的局部跳步轨迹: ");
        m_engine.m_editCmd = rotate ? 2 : 0;
        if (!rotate) m_trackEditCmd = 0;
        ShowPrompt();
        return;
    }

    if (cmd == 1 || cmd == 2) {
        // The first argument tells insert (1) from replace (0). Without a dialog the result counts
        // as cancelled, and the command stays armed with the crosshair redrawn.
        const int ok = m_editServices.runTrackParamDialog ? m_editServices.runTrackParamDialog(cmd == 2 ? 1 : 0, 0) : 0;
        if (ok == 1) {
            SetPickStep(1, 0);
            m_pickProgrammed = 0;
            m_crosshairShown = 0;
            m_crosshairPending = 0;
            m_host.Invalidate(nullptr);
        } else {
            DrawCrosshair(&m_cursorPt, true, false);
        }
        return;
    }

    if (cmd == 3) {
        // A new offset for one contour's local track.
        m_engine.m_offsetBreaches.clear();
        m_engine.SelectLocalRange(picked, true, true);
        m_scratch.m_arrElements.clear();
        const int first = m_engine.m_rangeFirst, last = m_engine.m_rangeLast;
        bool ok = false;
        if (first >= 0 && first <= last && ValidIndex(cur, last)) {
            // The contour's attributes are looked up from the element just ahead of its range, or
            // from element 0 when the range opens the track.
            auto ref = FindElementAttr(*m_engine.m_pCurTrack, first > 0 ? first - 1 : 0);
            std::optional<ElementAttr> attr = ref ? ReadElementAttr(*m_engine.m_pCurTrack, *ref) : std::nullopt;
            int j = -1;
            for (int k = first; k <= last; ++k)
                if (cur[static_cast<size_t>(k)].IsMotion() && cur[static_cast<size_t>(k)].segmentKind == kSegContour) {
                    j = k;
                    break;
                }
            if (attr && attr->noJumpBreakCut) {
                // Several contours may share the range: the picked one starts
                // at the lead-in that balances the lead-outs after it.
                for (int k = first; k <= last; ++k)
                    if (cur[static_cast<size_t>(k)].sourceId == picked) {
                        j = k;
                        break;
                    }
                int outs = 0;
                // Walks back from the picked contour and pairs each lead-out with a lead-in. With
                // lead-ins at 10 and 12, a lead-out at 14 and the pick at 15, 14 raises the count
                // to 1, 12 returns it to 0, and 10 supplies the record. If j is still -1 the loop
                // does not run.
                for (int k = j; k >= first && k >= 0; --k) {
                    const uint8_t s = cur[static_cast<size_t>(k)].segmentKind;
                    if (s == kSegLeadOut) ++outs;
                    if (s == kSegLeadIn) {
                        if (outs == 0) {
                            ref = FindElementAttr(*m_engine.m_pCurTrack, k);
                            attr = ref ? ReadElementAttr(*m_engine.m_pCurTrack, *ref) : std::nullopt;
                            break;
                        }
                        --outs;
                    }
                }
            }
            // An absent record reads as all zero (no tag: refused below).
            const ElementAttr record = attr.value_or(ElementAttr{});
            // The offset is negated when the side bits of the element disagree with the recorded
            // direction. With 0.05 entered, side bits of 1 and ccw of 0 give -0.05, while a
            // nonzero ccw keeps 0.05.
            double amount = m_localOffset;
            if (record.directionRecorded && ValidIndex(cur, j) &&
                (((cur[static_cast<size_t>(j)].sideBits & 3) == 1) != (record.ccw != 0)))
                amount = -amount;
            // The tolerance mode and the rebuild switch are changed only for this one offset and
            // put back afterwards, whether or not it succeeds.
            const uint8_t mode = m_toleranceMode;
            SetToleranceMode(1);
            // The range is replaced whole, so a contour brought closer to the
            // part may be rebuilt from the drawing with another number of
            // elements; the faces of a special-shape program stay alike.
            const bool rebuilds = m_engine.m_offsetRebuilds;
            m_engine.m_offsetRebuilds = m_engine.m_params.cutMode == 0;
            // The order matters: without a valid tag the offset is never tried. Unless contours
            // were rebuilt, the result must have as many elements as the range, so 20 to 27 calls
            // for 8.
            ok = record.tag == kElementAttrTagA &&
                 m_engine.OffsetTrack(*m_engine.m_pCurTrack, m_scratch.m_arrElements, amount, first, last, m_pickList,
                                      0) &&
                 (m_engine.m_offsetRebuilt > 0 ||
                  m_scratch.m_arrElements.size() == static_cast<size_t>(last - first + 1));
            m_engine.m_offsetRebuilds = rebuilds;
            SetToleranceMode(mode);
        }
        // Only now may the picks go, because OffsetTrack reads m_pickList.
        clearPick();
        if (ok) {
            m_engine.ReportUntracedCheck();
            if (m_editServices.applySegmentEdit) m_editServices.applySegmentEdit();
            return;
        }
        m_scratch.m_arrElements.clear();
        // The new offset would cut into the part: the marks show where.
        if (!m_engine.ReportClearanceRefusal())
            m_host.MessageBox(Cp936(u8"该局部轨迹偏移量修改失败，请在右键菜单里使用替换修改功能。"), Cp936(u8"提示"),
                              TrackViewHost::Icon::Information);
        m_trackEditMode = 0;
        Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
        return;
    }

    if (cmd == 4) {
        // The next contour in the new jump order.
        const int before = m_engine.m_rangeFirst;
        m_engine.SelectLocalRange(picked, true, true);
        m_pickList.clear();
        const int first = m_engine.m_rangeFirst, last = m_engine.m_rangeLast;
        if (first < 0 || first == before || !ValidIndex(cur, last)) return;
        // Placed already: a contour goes into the new order once.
        auto entry = std::find_if(m_reorderHistory.begin(), m_reorderHistory.end(), [&](const CTrackHistoryRecord& r) {
            // The lower bound is first - 1 because a record normally points at the jump line ahead
            // of its contour: for the range 12 to 20 that line is element 11.
            return r.elementIndex >= first - 1 && r.elementIndex <= last;
        });
        if (entry == m_reorderHistory.end()) return;
        PlaceReorderRange(first, last);
        m_reorderHistory.erase(entry);
        // In mode 0 each click places one contour. In the other modes the first click fixes the
        // start and the rest follow at once, which empties the history and finishes the order
        // below.
        if (m_reorderMode != 0 && !PlaceRemainingShortest()) {
            // A contour that cannot be placed would be lost: the track stays.
            m_scratch.m_arrElements.clear();
            m_trackEditMode = 0;
            m_reorderActive = 0;
            Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
            return;
        }
        if (m_reorderHistory.empty()) {
            if (!m_scratch.m_arrElements.empty() && !(m_reorderMode == 2 && m_batchHistoryStart != 0))
                m_scratch.m_arrElements.front().segmentKind = kSegReorderedStart;
            if (m_editServices.applySegmentEdit) m_editServices.applySegmentEdit();
            m_trackEditMode = 0;
            m_reorderActive = 0;
            if (m_reorderMode == 2)
                Refresh({m_drawing.m_nHighlightIndex, 1, 1, 0, 1});
            else
                Refresh({m_drawing.m_nHighlightIndex, 0, 0, 0, 1});
        }
    }
}

// ---- jump reordering ------------------------------------------------------------------------

void CTrackView::OnReorderCommand(int mode) {
    const auto& cur = m_engine.m_pCurTrack->m_arrElements;
    const auto leads = std::count_if(cur.begin(), cur.end(), [](const PathElement& e) { return IsLeadLine(e); });
    // Each contour but the first needs its own jump line, so three history records go with two
    // lines. Any other count means the records cannot be matched to jumps.
    if (static_cast<size_t>(leads) + 1 == m_engine.m_pHistory->size()) {
        m_reorderMode = mode;
        BeginReorder();
    } else {
        m_host.MessageBox(Cp936(u8"有重合跳步点不能重排轨迹。"), Cp936(u8"提示"), TrackViewHost::Icon::Information);
    }
}

void CTrackView::BeginReorder() {
    CommitTempTrack();
    Refresh({m_drawing.m_nHighlightIndex, 0, 1, 0, 0});
    CopyTrackSettings();
    const auto& history = *m_engine.m_pHistory;
    const int n = static_cast<int>(history.size());
    if (n < 2) return;
    m_trackEditMode = 1;
    m_pickState = 1;
    m_prompt = m_reorderMode == 0 ? Cp936(u8"请按顺序选择各个跳步轮廓，完成后右键退出，ESC键取消操作: ")
                                  : Cp936(u8"请选择框选中第一个切入的轮廓，ESC键取消操作: ");
    ShowPrompt();
    m_pickProgrammed = 1;
    m_programming = 1;
    m_reorderActive = 1;
    m_engine.m_rangeFirst = -1;
    m_engine.m_editCmd = 0;
    m_trackEditCmd = 4;
    m_scratch.m_arrElements.clear();
    m_engine.m_passLists[kReorderJumpList].clear();
    m_reorderHistory.clear();
    const int k = m_batchHistoryStart;
    // A batch reorder leaves the contours before k where they are and offers only the later ones.
    if (m_reorderMode == 2 && k != 0 && k < n) {
        m_reorderHistory.assign(history.begin() + k, history.end());
        // A record holds the jump line after its own contour, so the last one is pointed at the
        // line leading into contour k. With n = 5 and k = 2, the list then starts contours 3, 4
        // and 2.
        m_reorderHistory.back().elementIndex = history[static_cast<size_t>(k - 1)].elementIndex;
        return;
    }
    const auto& cur = m_engine.m_pCurTrack->m_arrElements;
    // The new track is seeded with element 0. PlaceReorderRange relies on a size of exactly 1 to
    // know that no contour has been placed yet.
    if (!cur.empty()) m_scratch.m_arrElements.push_back(cur.front());
    // The records are shifted by one so that each points at the start of a contour: indices 10, 25
    // and 40 become 0, 10 and 25. The last record's own index is dropped, as no jump follows it.
    CTrackHistoryRecord first = history.back();
    first.elementIndex = 0;
    m_reorderHistory.push_back(first);
    m_reorderHistory.insert(m_reorderHistory.end(), history.begin(), history.end() - 1);
    for (int r = 0; r + 1 < n && !m_scratch.m_arrElements.empty(); ++r) {
        const int at = history[static_cast<size_t>(r)].elementIndex;
        if (ValidIndex(cur, at) && IsLeadLine(cur[static_cast<size_t>(at)])) {
            m_scratch.m_arrElements.front().segmentKind = cur[static_cast<size_t>(at)].segmentKind;
            break;
        }
    }
    if (m_reorderMode <= 1) m_host.Invalidate(nullptr);
}

void CTrackView::PlaceReorderRange(int first, int last) {
    const auto& cur = m_engine.m_pCurTrack->m_arrElements;
    auto& out = m_scratch.m_arrElements;
    if (!ValidIndex(cur, first) || !ValidIndex(cur, last) || first > last) return;
    const uint8_t jumpKind = m_engine.m_jumpAsCut ? kSegContour : kSegJump;
    // The connecting line takes the jump line it replaces as its pattern,
    // and its parameter bytes go to the new track's first element.
    PathElement line = ZeroElement();
    line.kind = kKindLine;
    line.moveFlags = 1;
    line.segmentKind = jumpKind;
    uint8_t aside[kParamBytes]{};
    bool haveAside = false;
    if (first == 0) {
        line = cur.front();
        std::memcpy(aside, cur.front().Bytes() + kParamBytesAt, kParamBytes);
        haveAside = true;
    } else if (IsLeadLine(cur[static_cast<size_t>(first - 1)]) || (cur[static_cast<size_t>(first - 1)].moveFlags & 0x0F) == 1) {
        line = cur[static_cast<size_t>(first - 1)];
        std::memcpy(aside, line.Bytes() + kParamBytesAt, kParamBytes);
        haveAside = true;
    }
    // These fields are set again because the pattern copied above may carry other values; its
    // remaining bytes are kept.
    line.kind = kKindLine;
    line.moveFlags = 1;
    line.sideBits = 4;
    line.segmentKind = jumpKind;
    // True only while the first contour is being placed and it is not the old first one. The seed
    // then takes over that contour's parameter record, or failing that the 20 bytes of its jump
    // line.
    if (out.size() == 1 && first != 0) {
        if (cur[static_cast<size_t>(first)].kind == kKindParameters)
            out.front() = cur[static_cast<size_t>(first)];
        else if (haveAside)
            std::memcpy(out.front().Bytes() + kParamBytesAt, aside, kParamBytes);
    }
    // The old first contour stays first, so no connecting line is needed. Element 0 is pushed
    // separately and the final insert skips it: for the range 0 to 9 it copies 1 to 9.
    const bool startsTrack = first == 0 && out.size() < 2;
    if (startsTrack) {
        PathElement e0 = cur.front();
        if (e0.kind == kKindParameters && haveAside) std::memcpy(e0.Bytes() + kParamBytesAt, aside, kParamBytes);
        out.push_back(e0);
    } else {
        // Records at the head of the range have no position, so the jump ends at the first motion
        // element. If there is none, the line gets zero length.
        int m = first;
        while (m <= last && !cur[static_cast<size_t>(m)].IsMotion()) ++m;
        // The start is read before the line itself is appended, and set before the end, which may
        // fall back on it. The length is updated once both ends are final.
        line.start = LastMotionEnd(out);
        line.end = m <= last ? cur[static_cast<size_t>(m)].start : line.start;
        line.start.z = line.end.z = 0.0;
        UpdateElementLength(line);
        out.push_back(line);
        m_engine.m_passLists[kReorderJumpList].push_back(line);
    }
    // A range at the start of the track keeps its element 0 (the lead-in
    // from the threading point): the connecting line ends where it starts.
    out.insert(out.end(), cur.begin() + first + (startsTrack ? 1 : 0), cur.begin() + last + 1);
}

bool CTrackView::PlaceRemainingShortest() {
    const auto& cur = m_engine.m_pCurTrack->m_arrElements;
    // Point 0 is where the wire stands after the contour just placed.
    std::vector<Point3> points;
    points.reserve(m_reorderHistory.size() + 1);
    points.push_back(LastMotionEnd(m_scratch.m_arrElements));
    std::vector<int> entryStart;
    for (const CTrackHistoryRecord& r : m_reorderHistory) {
        const int at = r.elementIndex;
        // A far-off placeholder for a contour whose start cannot be found, so that points and
        // records keep matching one to one.
        Point3 p{1e20, 1e20, 0.0};
        if (ValidIndex(cur, at) && IsLeadLine(cur[static_cast<size_t>(at)])) {
            p = cur[static_cast<size_t>(at)].end;
        } else {
            for (int k = std::max(at, 0); ValidIndex(cur, k); ++k)
                if (cur[static_cast<size_t>(k)].IsMotion()) {
                    p = cur[static_cast<size_t>(k)].start;
                    break;
                }
        }
        points.push_back(p);
        entryStart.push_back(at);
    }
    // Tour entries index points, where 0 is the wire, so entry t belongs to record t - 1. A tour
    // of 0, 2, 1 places the second remaining contour and then the first.
    const std::vector<int> tour = GreedyJumpTour(points);
    bool whole = tour.size() == points.size();
    for (size_t t = 1; t < tour.size() && whole; ++t) {
        // The contour's local range around its first offset element; a
        // contour without one cannot be placed and the order is given up.
        const int at = entryStart[static_cast<size_t>(tour[t] - 1)];
        int k = std::max(at, 0);
        while (ValidIndex(cur, k)) {
            const PathElement& e = cur[static_cast<size_t>(k)];
            if ((e.kind == kKindLine || e.kind == kKindArc) && (e.sideBits & 4) == 0 && !IsLeadLine(e)) break;
            ++k;
        }
        if (!ValidIndex(cur, k)) {
            whole = false;
            break;
        }
        // The range grows both ways until it meets a jump line or the end of the track, leaving
        // the jump lines out. With jump lines at 11 and 30 and an offset element at 14, it becomes
        // 12 to 29.
        int first = k, last = k;
        while (first > 0 && !IsLeadLine(cur[static_cast<size_t>(first - 1)])) --first;
        while (ValidIndex(cur, last + 1) && !IsLeadLine(cur[static_cast<size_t>(last + 1)])) ++last;
        m_engine.m_rangeFirst = first;
        m_engine.m_rangeLast = last;
        PlaceReorderRange(first, last);
    }
    // Emptied on failure too. The contours placed so far are still in m_scratch then, and the
    // caller must discard them when this returns false.
    m_reorderHistory.clear();
    return whole;
}

// ---- tooltip --------------------------------------------------------------------------------

void CTrackView::UpdateTrackToolTip(const IntRect& rect) {
    const CEntityData& cur = *m_engine.m_pCurTrack;
    if (cur.m_arrElements.empty()) return;
    // Without a device the text is built as for a non-taper track.
    const bool taper = m_pDevice && m_pDevice->m_nCutKind == 1;
    m_host.ShowToolTip(TrackToolTipText(cur, m_hoverList, taper), rect, 30000);
}

}  // namespace sparvik
