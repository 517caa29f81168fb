// Pick steps with their prompts, and the numbers typed in place of a click.
#include <charconv>
#include <cmath>

#include "config/device_info.h"
#include "core/nc_format.h"
#include "platform/codepage.h"
#include "view/track_view.h"
#include "view/typed_number.h"

namespace sparvik {

namespace {

// An entry is either an element index or its bitwise complement, so 4 and ~4 (-5) both name
// element 4. The complement is used rather than a minus sign because element 0 needs a second form
// too: ~0 is -1.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

// "%g" as printf writes it in the C locale.
std::string FormatG(double v) {
    // std::to_chars writes no terminating zero, so the string has to be built up to r.ptr. With 6
    // significant digits 12.5 stays "12.5" and 1234567 becomes "1.23457e+06", far below the 64
    // characters.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

}  // namespace

// Built anew on each call, since it carries the radius that an empty input takes over in
// ApplyTypedInput.
std::string CTrackView::CirclePrompt() const {
    return Cp936(u8"输入圆的半径或者直径(D数值)") + Cp936(u8"(默认半径:") + FormatG(m_circleRadius) + "):";
}

std::string CTrackView::FilletPrompt() const {
    return Cp936(u8"拾取倒圆角的第一边,按shift点击后可以输入圆半径") + Cp936(u8"(当前圆角半径:") +
           FormatG(m_filletRadius) + "):";
}

// The suffix goes to the host only and m_prompt stays as it is, so a refusal text is gone with the
// next plain ShowPrompt.
void CTrackView::ShowPrompt(const std::string& suffix) { m_host.SetPrompt(m_prompt + suffix); }

// SetPickStep stores the result back into m_prompt. That is why step 6 returns m_prompt itself for
// the remaining point modes: the text set before survives the change of step. Steps outside 1 to 6
// give an empty prompt.
std::string CTrackView::StepPrompt(uint8_t step) const {
    switch (step) {
        case 1:
            return Cp936(u8"拾取轮廓(可同时选中切入点,非封闭图拾取完成时按右键)(图形重复编程需按住Ctrl键选取): ");
        case 2: return Cp936(u8"拾取加工切入点或引导线或穿丝起点: ");
        case 3:
            return m_useAltStart ? Cp936(u8"拾取加工切入点")
                                 : Cp936(u8"拾取穿丝起点或引导线(右键与切入点相同,可键盘输入距离或座标): ");
        case 4: return Cp936(u8"拾取加工方向(按Shift键拾取后会打开手动选择偏移方向): ");
        case 5: return Cp936(u8"拾取补偿方向: ");
        case 6:
            if (m_pointMode == 0) return Cp936(u8"拾取退出点(右键表示无退出线,可键盘输入距离或座标): ");
            if (m_pointMode == 1) return Cp936(u8"拾取起始对刀点: ");
            return m_prompt;
        default: return std::string();
    }
}

// Takes the pick to a step: sets m_pickState, resets what the step starts from and shows its
// prompt. For trim cuts and variable taper, leaving step 1 takes two calls. The first only opens
// the segment pick and returns with m_pickState still 1; the second, with m_segmentPick set, goes
// on to the step.
void CTrackView::SetPickStep(uint8_t step, int failed) {
    const bool varTaper = m_pDevice && m_pDevice->m_nCutKind == 1 && m_pDevice->m_bVariableTaper;
    if (m_trimSegMode || varTaper) {
        if (m_pickState != 1 && step == 1) m_segmentPick = 0;
        if (m_pickState == 1 && step > 1 && !m_segmentPick) {
            // The segments to trim (or to taper) are picked first; the step
            // asked for is taken when the user moves on.
            m_segmentPick = 1;
            if (m_trimSegMode) {
                m_prompt = Cp936(u8"拾取需要修光的线段(配合Shift键可拾取连贯线段): ");
            } else {
                // The dialog edits a copy, so a cancelled input leaves the taper angle of the
                // segments picked before. Away from the program start the question comes only with
                // Ctrl held.
                if ((m_atProgramStart || m_ctrlDown) && m_services.valueDialog) {
                    float angle = static_cast<float>(m_engine.m_segTaperAngle);
                    if (m_services.valueDialog(angle, 2, Cp936(u8"输入变锥角度"))) m_engine.m_segTaperAngle = angle;
                }
                m_prompt = Cp936(u8"拾取变锥的线段(配合Shift键可拾取连贯线段): ");
            }
            // The step asked for is kept here because m_pickState must stay 1: together with
            // m_segmentPick it is how the next call knows that the segment pick is over.
            m_segmentEndStep = step;
            // PickSegmentRun uses the direction only on a closed contour, where a run could go
            // either way round; on an open one it compares positions. With the start at 0, a Shift
            // pick made before any single pick runs from the first entry of the list.
            if (m_engine.m_contourClosed) m_segRunForward = m_engine.SelectionIsCounterClockwise(m_pickList);
            m_segRunStart = 0;
            ShowPrompt();
            return;
        }
        if (m_pickState == 1 && step > 1 && m_segmentPick) {
            if (step == 4) {
                // The prompt argument must be false. With true, EnterDirectionStep would call
                // SetPickStep while m_pickState is still 1 and m_segmentPick still set, and the
                // two would call each other without end.
                EnterDirectionStep(false, step);
            } else {
                m_lineStartScreen = WorldToScreen(m_engine.m_pickPoint);
                if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
                m_crosshairPending = 1;
            }
            m_segmentPick = 0;
        }
    }
    m_pickState = step;
    switch (step) {
        case 1: {
            // A new contour must not inherit anything from the last one, so the closed flag, lead
            // and exit choices, point mode and Ctrl repeat are all cleared before the first pick.
            m_engine.m_contourClosed = false;
            m_noLeadLine = 0;
            m_cutInWithContour = 0;
            m_engine.m_travelReversed = 0;
            m_stepCutInElement = 0;
            m_cutInChainPos = 0;
            m_sideFromThreadPoint = 0;
            m_wantExitPoint = 0;
            m_useAltStart = 0;
            m_trackRolledBack = 0;
            m_markersShown = 0;
            m_pointMode = 0;
            m_pauseAppended = 0;
            m_segmentPick = 0;
            m_ctrlRepeat = 0;
            m_rubberElem.sourceId = -1;
            // A return line from 0 up to, but not including, 0.5 counts as no exit line: 0.3 sets
            // m_noExitLine, 0.5 does not. A valid temporary track switches this off whatever the
            // length.
            const bool shortReturn = m_pDevice && m_pDevice->m_nCutKind == 0 && m_pDevice->m_bReturnLine &&
                                     m_pDevice->m_fReturnLine >= 0.0f && m_pDevice->m_fReturnLine < 0.5f;
            m_noExitLine = (!m_tempTrackValid && shortReturn) ? 1 : 0;
            break;
        }
        case 2: m_leadElemIndex = -1; break;
        case 3: m_typedText.clear(); break;
        case 4:
        case 5: break;
        case 6:
            if (m_pointMode == 0) {
                // A closed contour is left where it was entered, so the thread point moves to the
                // pick point. Numbers typed for the exit count from it, and its screen position
                // decides their axis.
                if (m_engine.m_contourClosed) m_engine.m_threadPoint = m_engine.m_pickPoint;
                m_threadScreen = WorldToScreen(m_engine.m_threadPoint);
            }
            break;
        default:
            if (!m_pointMarks.empty()) m_host.Invalidate(nullptr);
            m_pointMarks.clear();
            break;
    }
    m_prompt = StepPrompt(step);
    ShowPrompt(failed && step == 0 ? Cp936(u8"轨迹生成失败,请检查图形和参数设置，修正后继续") : std::string());
}

// Sets up the choice of direction, with the rubber line running from m_pickPoint2 to the cut-in
// point m_pickPoint. Without a prompt, only m_pickState is set, always to 4, and the caller has to
// show the text.
void CTrackView::EnterDirectionStep(bool withPrompt, uint8_t step) {
    m_noLeadLine = 0;
    m_rubberElem.kind = kKindLine;
    m_rubberElem.start = m_engine.m_pickPoint2;
    m_rubberElem.end = m_engine.m_pickPoint;
    m_rubberElem.moveFlags = 5;
    m_rubberElem.sourceId = m_retryElem;
    UpdateElementLength(m_rubberElem);
    m_lineStartScreen = WorldToScreen(m_engine.m_pickPoint);
    if (m_crosshairShown) DrawCrosshair(nullptr, false, true);
    if (withPrompt)
        SetPickStep(step, 0);
    else
        m_pickState = 4;
    m_cutInScreen = m_lineStartScreen;
    if (m_services.computeCutInDirection) m_services.computeCutInDirection();
    auto& elements = m_drawing.m_arrElements;
    if (m_leadElemIndex >= 0 && static_cast<size_t>(m_leadElemIndex) < elements.size()) {
        PathElement& e = elements[static_cast<size_t>(m_leadElemIndex)];
        // The low four bits hold the kind of move and must survive; only the upper four, the mark,
        // are replaced. 0x11 becomes 0x21, and ClearPickList later takes it back to 0x01.
        e.moveFlags = static_cast<uint8_t>((e.moveFlags & 0x0F) | 0x20);
        DrawingChanged();
    }
    UpdateDirectionArrows(m_cursorPt, true);
    m_host.Invalidate(nullptr);
}

// Takes the marks off the picked elements and empties the list. Entries past the end of the
// drawing are skipped, and the segment table goes with the list, since its entries were picked
// from that contour.
void CTrackView::ClearPickList() {
    auto& elements = m_drawing.m_arrElements;
    if (!m_pickList.empty() && !elements.empty()) {
        for (int entry : m_pickList) {
            const int e = ElementOf(entry);
            if (e >= 0 && static_cast<size_t>(e) < elements.size()) elements[static_cast<size_t>(e)].moveFlags &= 0x0F;
        }
        DrawingChanged();
        m_host.Invalidate(nullptr);
    }
    m_pickList.clear();
    m_engine.m_segRefs.clear();
}

// Turns the typed text into a point and uses it as a click would be used in the current step. The
// text is "x,y", a single number along one axis, a D diameter for a circle, or empty. Numbers are
// distances from the base point unless "/" makes them absolute. The buffer is emptied first, so a
// refused number is typed from scratch.
void CTrackView::ApplyTypedInput() {
    const std::string text = m_typedText;
    m_typedText.clear();
    const bool circle = !m_programming && m_engine.m_editCmd == 5;
    // The step's refusal text, shown when the number is unusable.
    auto refuse = [&]() {
        const char8_t* suffix = m_pickState == 2 || m_pickState == 3 ? u8"起始点无效请继续" : u8"退出点无效请继续";
        if (!m_programming) suffix = u8"拾取点无效请继续";
        ShowPrompt(Cp936(suffix));
    };
    double x = 0.0, y = 0.0;
    bool absX = false, absY = false;
    // The slash counts for one coordinate alone: from base (2,3), "10,/5" gives x = 2 + 10 = 12
    // and y = 5. The return value only says whether the number is finite.
    auto part = [&](std::string_view s, double& v, bool& absolute) {
        absolute = !s.empty() && s.front() == '/';
        const TypedNumber n = ParseTypedNumber(absolute ? s.substr(1) : s);
        v = n.value;
        return n.finite;
    };
    bool finite = true;
    if (text.empty()) {
        // Otherwise an empty input leaves both distances at 0, which makes the base point itself
        // the answer: no lead line in step 3, no exit line in step 6.
        if (circle && m_pickState == 3 && m_circleRadius != 0.0) x = m_circleRadius;
    } else if (const size_t comma = text.find(','); comma != std::string::npos) {
        finite = part(std::string_view(text).substr(0, comma), x, absX) &&
                 part(std::string_view(text).substr(comma + 1), y, absY);
    } else if (circle && (text.front() == 'D' || text.front() == 'd')) {
        // A diameter is halved at once, so "D20" goes on as radius 10.
        const TypedNumber n = ParseTypedNumber(std::string_view(text).substr(1));
        finite = n.finite;
        x = n.value * 0.5;
    } else {
        // A single number runs along the axis on which the cursor is further from the reference
        // point, x on a tie. Screen y grows downwards, so a cursor below means minus y: with the
        // cursor 30 right and 80 below, "5" gives y = -5. An absolute number keeps its own sign.
        const IntPoint ref = m_pickState == 3 ? m_lineStartScreen : m_threadScreen;
        const int dx = m_cursorPt.x - ref.x, dy = m_cursorPt.y - ref.y;
        double v = 0.0;
        bool absolute = false;
        finite = part(text, v, absolute);
        if (std::abs(dx) >= std::abs(dy)) {
            absX = absolute;
            x = (!absolute && dx < 0) ? -v : v;
        } else {
            absY = absolute;
            y = (!absolute && dy > 0) ? -v : v;
        }
    }
    if (!finite) {
        refuse();
        return;
    }
    const bool pointStep = m_pickState == 2 || m_pickState == 3;
    const Point3& base = pointStep ? m_engine.m_pickPoint : m_engine.m_threadPoint;
    const Point3 p{absX ? x : base.x + x, absY ? y : base.y + y, 0.0};
    // Two finite values can still overflow when added, so the sum is checked again before any
    // point is stored.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        refuse();
        return;
    }
    const IntPoint screen = WorldToScreen(p);
    if (pointStep) {
        m_engine.m_pickPoint2 = p;
    } else {
        m_startPoint = p;
    }

    if (pointStep && m_programming) {
        m_engine.m_pickPoint2 = p;
        m_altStartScreen = screen;
        // A start on the cut-in point means there is no lead line, so both the threading check and
        // the rubber line are left out.
        if (PointsCoincide(p, m_engine.m_pickPoint)) m_noLeadLine = 1;
        if (!m_noLeadLine && RefuseThreadingPoint(p, false, Cp936(u8"起始点无效请继续"))) return;
        m_leadElemIndex = -1;
        m_stepCutInElement = m_cutInElement;
        m_cutInChainPos = m_cutInPos;
        const bool noOffset = m_pDevice && m_pDevice->m_bNoOffset;
        // A closed contour goes on to the direction, an open one to the offset side. With offset
        // switched off there is no side to choose, so the open contour goes straight to the exit
        // point or is finished.
        if (m_engine.m_contourClosed) {
            if (!m_noLeadLine) ShowRubberLine(4);
            SetPickStep(4, 0);
        } else if (noOffset) {
            if (m_wantExitPoint) {
                if (!m_noLeadLine) ShowRubberLine(6);
                Refresh({-1, 6, 1, 0, 1});
            } else {
                FinishPick(-1);
            }
            return;
        } else {
            if (!m_noLeadLine) ShowRubberLine(5);
            SetPickStep(5, 0);
        }
        m_cutInScreen = m_lineStartScreen;
        if (m_services.computeCutInDirection) m_services.computeCutInDirection();
        UpdateDirectionArrows(m_cursorPt, true);
        return;
    }
    if (pointStep && m_pickState == 2) {
        // First point of a line or circle being drawn: it becomes the base for the next number.
        // The state is set directly because SetPickStep would show the programming prompts.
        m_engine.m_pickPoint = p;
        m_lineStartScreen = screen;
        m_useAltStart = 0;
        m_prompt = circle ? CirclePrompt() : Cp936(u8"继续拾取或输入线条终点: ");
        m_pickState = 3;
        ShowPrompt();
        return;
    }
    if (pointStep) {
        if (PointsCoincide(p, m_engine.m_pickPoint)) {
            ShowPrompt();
            return;
        }
        if (circle) {
            // The stored default is the value as typed along x.
            m_circleRadius = x;
            // The radius is the distance from the centre, so "3,4" draws a circle of radius 5 and
            // a negative number draws the same circle as a positive one.
            AddDrawingCircle(m_engine.m_pickPoint, std::hypot(p.x - m_engine.m_pickPoint.x, p.y - m_engine.m_pickPoint.y));
            m_pickState = 2;
            m_prompt = Cp936(u8"继续拾取圆的中心点: ");
        } else if (m_engine.m_editCmd == 2) {
            AddDrawingLine(m_engine.m_pickPoint, p);
            // The end of the line becomes the start of the next, so lines can be typed as a chain.
            m_engine.m_pickPoint = p;
            m_lineStartScreen = screen;
        }
        ShowPrompt();
        if (m_crosshairShown) DrawCrosshair(&m_cursorPt, true, true);
        return;
    }
    // Exit point or a rapid-move point.
    if (m_pointMode == 1) {
        if (!PointsCoincide(p, m_engine.m_threadPoint)) PrependRapidMove();
        SetPickStep(0, 0);
    } else if (m_pointMode == 2) {
        if (!PointsCoincide(p, m_engine.m_threadPoint)) AppendRapidMove();
        SetPickStep(0, 0);
    } else {
        // An exit point on the thread point means no exit line, and the hit test is then skipped.
        // Any other exit point that hits the picked contour is refused and the step stays open.
        if (PointsCoincide(p, m_engine.m_threadPoint)) m_noExitLine = 1;
        int pos = -1, where = -1;
        if (!m_noExitLine && m_engine.HitTestList(m_pickList, p, pos, where, false, false)) {
            ShowPrompt(Cp936(u8"退出点无效请继续"));
            return;
        }
        if (m_tempTrackValid) {
            if (m_services.finishLeadLinePick) m_services.finishLeadLinePick();
        } else {
            GenerateAndRefresh(-1);
        }
    }
}

}  // namespace sparvik
