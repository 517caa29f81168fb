/*
 * Turns a range of one or two programmed tracks into the pair of programs a device shows, and
 * keeps a second pair that can replace it later. The build picks a partner profile for track A,
 * checks that the elements it will copy have partners and program lines, and only then writes to
 * the device. Assigning duplicates a successful build into the work sets; restoring copies the
 * other way, so it relies on an earlier assign.
 */
#include "programming/task_build.h"

#include <algorithm>
#include <optional>

#include "config/device_program_text.h"
#include "config/device_task.h"

namespace sparvik {

namespace {

bool PauseBefore(uint8_t seg) { return seg == kSegJump || seg == kSegRapid2; }
bool PauseAfter(uint8_t seg) {
    return seg == kSegJump || seg == kSegPause || seg == kSegRapid || seg == kSegLeadOut2;
}

double SumMotionLengths(const CEntityData& set) {
    double total = 0.0;
    for (const PathElement& e : set.m_arrElements)
        if (e.kind < 3) total += e.length;
    return total;
}

// Pause lines go into the text alone, while m_arrLines receives the bare line without its line
// break. That keeps one entry per copied element, so its size can serve as the segment total.
void AppendLine(CEntityData& set, const std::string& line, bool pauseBefore, bool pauseAfter) {
    if (pauseBefore) set.m_strText += kDevicePauseLine;
    set.m_strText += line;
    set.m_strText += "\r\n";
    if (pauseAfter) set.m_strText += kDevicePauseLine;
    set.m_arrLines.push_back(line);
}

// Copies a set's elements, lines and text (lines and text only with
// withText) after its display settings and header.
void CopyProgram(CEntityData& to, const CEntityData& from, bool withText) {
    to.Reset();
    to.CopyDisplaySettings(from);
    CopyTaskHeader(to, from);
    to.m_arrElements = from.m_arrElements;
    if (withText) {
        to.m_arrLines = from.m_arrLines;
        to.m_nLineCount = from.m_nLineCount;
        to.m_strText = from.m_strText;
    }
}

}  // namespace

TaskBuildResult BuildTaskEntities(CDeviceInfo& d, const CEntityData& trackAIn, const CEntityData& trackBIn,
                                  int first, int end, const TaperRebuildFn& rebuildTaper) {
    // The tracks may be the device's own sets (a rebuild from its slots):
    // work from copies then, since the current program is emptied below.
    std::optional<CEntityData> copyA, copyB;
    auto owned = [&](const CEntityData& s) { return &s == &d.m_taskTop || &s == &d.m_taskBottom; };
    if (owned(trackAIn)) copyA.emplace(trackAIn);
    if (owned(trackBIn)) copyB.emplace(trackBIn);
    const CEntityData& a = copyA ? *copyA : trackAIn;
    const CEntityData& b = copyB ? *copyB : trackBIn;

    const bool two = IsTwoFaceTask(a);
    const uint8_t mode = a.m_nTrackMode;
    CEntityData scratch;
    // The partner profile, read at the same index as track A: A itself in mode 0, track B for a
    // two-profile taper, otherwise a profile derived into scratch.
    const CEntityData* S = &a;
    if (mode == 1 && two) {
        S = &b;
    } else if (mode == 1) {
        // With no callback scratch stays empty, so the check below refuses a range that holds
        // anything to copy.
        if (rebuildTaper) rebuildTaper(a, scratch);
        S = &scratch;
    } else if (mode >= 2) {
        PairProfiles(a, b, scratch);
        S = &scratch;
    }

    const size_t n = a.m_arrElements.size();
    const size_t f = first < 0 ? 0 : std::min(static_cast<size_t>(first), n);
    // f never exceeds n, as std::clamp needs of its bounds. With n = 10, a request for 8 to 50
    // gives 8 to 10, and 50 to 60 gives the empty range 10 to 10.
    const size_t e = first < 0 ? n : std::clamp(static_cast<size_t>(std::max(end, 0)), f, n);
    // Every element the range copies needs its partner and its lines.
    size_t textA = 0, textB = 0, copied = 0;
    // Finishes before the device is touched, so a failure at a late element leaves the old program
    // whole.
    for (size_t i = f; i < e; ++i) {
        const uint8_t kind = a.m_arrElements[i].kind;
        if (kind >= 3 && kind != kKindTaper) continue;
        if (i >= S->m_arrElements.size() || i >= a.m_arrLines.size() || (two && i >= b.m_arrLines.size()))
            return TaskBuildResult::kProfilesDoNotPair;
        ++copied;
        textA += a.m_arrLines[i].size() + 2;
        if (two) textB += b.m_arrLines[i].size() + 2;
    }

    if (mode == 0) {
        d.m_nTaskValue = 1;
    } else {
        // A two-profile taper compares with track B: the scratch set the
        // derived profile would go to is empty then.
        d.m_nTaskValue = a.m_dTotalLength > SumMotionLengths(*S) ? 1 : 0;
    }

    CEntityData& top = d.m_taskTop;
    CEntityData& bottom = d.m_taskBottom;
    bottom.CopyDisplaySettings(a);
    top.CopyDisplaySettings(bottom);
    top.Reset();
    bottom.Reset();
    CopyTaskHeader(top, a);
    CopyTaskHeader(bottom, top);
    top.m_arrElements.reserve(copied);
    bottom.m_arrElements.reserve(copied);
    top.m_arrLines.reserve(copied);
    // Lines, a pause line on each side of some, and the end line.
    top.m_strText.reserve(textA + textA / 8 + 16);
    if (two) {
        bottom.m_arrLines.reserve(copied);
        bottom.m_strText.reserve(textB + textB / 8 + 16);
    }

    const double thickness = a.m_fThickness;
    // Carries the pause after one motion over to the next: two jumps in a row each ask for a pause
    // before and after, yet the text gets three, not four.
    bool pauseWritten = false;
    for (size_t i = f; i < e; ++i) {
        const PathElement& el = a.m_arrElements[i];
        if (el.kind < 3) {
            PathElement c = el;
            c.start.z = thickness;
            c.end.z = thickness;
            if (c.kind >= kKindArc) c.centre.z = thickness;
            top.m_arrElements.push_back(c);
            bottom.m_arrElements.push_back(S->m_arrElements[i]);
            // Track A's segment kind decides the pauses for both faces, which keeps the two texts
            // in step.
            const bool before = PauseBefore(el.segmentKind) && !pauseWritten;
            const bool after = PauseAfter(el.segmentKind);
            AppendLine(top, a.m_arrLines[i], before, after);
            if (two) AppendLine(bottom, b.m_arrLines[i], before, after);
            pauseWritten = after;
        } else if (el.kind == kKindTaper) {
            // The elements trade sides here, but the program lines do not: the top still gets A's
            // line.
            top.m_arrElements.push_back(S->m_arrElements[i]);
            bottom.m_arrElements.push_back(el);
            AppendLine(top, a.m_arrLines[i], false, false);
            if (two) AppendLine(bottom, b.m_arrLines[i], false, false);
        }
    }
    top.m_strText += kDeviceEndLine;
    if (two) bottom.m_strText += kDeviceEndLine;
    // The trace's segment counter shows this total ("k/N").
    top.m_nLineCount = static_cast<int32_t>(top.m_arrLines.size());
    bottom.m_nLineCount = static_cast<int32_t>(bottom.m_arrLines.size());

    d.m_nRunIndex = -1;
    const CEntityData& reference = d.m_nTaskValue ? top : bottom;
    for (const PathElement& el : reference.m_arrElements) top.ExtendBounds(el);
    top.m_dMaxZ = thickness;

    // A negative index means there is no motion to start from, and the origins are left alone.
    // Otherwise both faces take the top's start point, including its z at the thickness.
    const int j = FirstMotionIndex(top);
    if (j >= 0) {
        top.m_ptOrigin = top.m_arrElements[static_cast<size_t>(j)].start;
        bottom.m_ptOrigin = top.m_ptOrigin;
    }
    return TaskBuildResult::kDone;
}

TaskBuildResult AssignTaskToDevice(CDeviceInfo& d, const CEntityData& trackA, const CEntityData& trackB, int first,
                                   int end, const TaperRebuildFn& rebuildTaper) {
    const TaskBuildResult r = BuildTaskEntities(d, trackA, trackB, first, end, rebuildTaper);
    // Leaves the task copy and the simulation flag alone when the tracks do not pair.
    if (r != TaskBuildResult::kDone) return r;
    const bool two = IsTwoFaceTask(d.m_taskTop);
    CopyProgram(d.m_workTop, d.m_taskTop, true);
    CopyProgram(d.m_workBottom, d.m_taskBottom, two);
    // Kept with the sets so that restoring also brings back which profile was primary.
    d.m_nWorkTaskValue = d.m_nTaskValue;
    d.m_bSimulating = 0;
    return r;
}

void RestoreProgramFromTask(CDeviceInfo& d) {
    const bool two = IsTwoFaceTask(d.m_workTop);
    CopyProgram(d.m_taskTop, d.m_workTop, true);
    CopyProgram(d.m_taskBottom, d.m_workBottom, two);
    d.m_thicknessMm = ProgramThicknessMm(d.m_taskTop);
    d.m_nTaskValue = d.m_nWorkTaskValue;
}

float ProgramThicknessMm(const CEntityData& program) {
    return program.m_bUnitMM ? program.m_fThickness : program.m_fThickness * 0.001f;
}

}  // namespace sparvik
