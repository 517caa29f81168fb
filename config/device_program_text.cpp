/*
 * Fills a device's two working sets, top and bottom, with the elements, code lines and text of a
 * program, either renumbered from a range or loaded as it stands. BuildProgramText is the entry:
 * it copies a source or partner that is itself a working set, clamps the range, and hands over to
 * BuildRangeText or to the loader of the given mode. Two faces loaded separately need the order
 * top, bottom, check, because loading the top empties both sets and the check compares what the
 * two loads left. The profiles share m_nWorkTaskValue, where 1 means the top is the reference for
 * extents and track lengths and 0 means the bottom is.
 */
#include "config/device_program_text.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "config/device_task.h"

namespace sparvik {

namespace {

// A jump is in both pause lists, so it is framed by a stop on each side; kSegRapid2 stops only
// before and the others in PausesAfter only after.
bool PausesBefore(uint8_t segmentKind) { return segmentKind == kSegJump || segmentKind == kSegRapid2; }

bool PausesAfter(uint8_t segmentKind) {
    return segmentKind == kSegJump || segmentKind == kSegPause || segmentKind == kSegRapid ||
           segmentKind == kSegLeadOut2;
}

// The working top carries the wire's upper end at the workpiece thickness.
void LiftToThickness(PathElement& e, double t) {
    // Other kinds keep their z. Callers pass the top's own copy, so the source keeps its heights.
    if (e.kind != kKindLine && e.kind != kKindArc) return;
    e.start.z = t;
    e.end.z = t;
    if (e.kind == kKindArc) e.centre.z = t;
}

void SetOriginFromFirstMotion(CEntityData& set) {
    const int j = FirstMotionIndex(set);
    // Without a motion the origin stays as it was.
    if (j >= 0) set.m_ptOrigin = set.m_arrElements[static_cast<size_t>(j)].start;
}

bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

double SumMotionLengths(const CEntityData& set) {
    double total = 0.0;
    for (const PathElement& e : set.m_arrElements)
        if (IsTaskMotion(e)) total += e.length;
    return total;
}

// The partial text of a load: the code box selection without trailing white
// space, closed by "DD" unless it already ends in one. Trimming takes the
// last line break too; it is put back before the "DD" line, which would
// otherwise be glued to the last code line.
std::string ClosedSelection(const std::string& selected) {
    std::string text = selected;
    while (!text.empty() && IsTrailingSpace(text.back())) text.pop_back();
    // Tested after trimming, so a selection ending in "DD" and a line break is not closed twice.
    // An empty selection becomes the end line alone.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "DD") == 0) return text;
    if (!text.empty()) text += "\r\n";
    text += kDeviceEndLine;
    return text;
}

// Half-open: first is included and end is not, so equal values mean an empty range.
struct Range {
    size_t first = 0;
    size_t end = 0;
};

// Both bounds are forced into 0..n with first <= end, which lets the loops index the elements
// unchecked. With 10 elements, 3 and 99 become 3..10, and 5 and 3 become the empty range at 5. A
// negative end also gives an empty range.
Range ClampRange(const CEntityData& source, int first, int end) {
    const size_t n = source.m_arrElements.size();
    Range r;
    r.first = first < 0 ? 0 : std::min(static_cast<size_t>(first), n);
    r.end = end < 0 ? r.first : std::clamp(static_cast<size_t>(end), r.first, n);
    return r;
}

// A set may hold fewer lines than elements, so callers must expect null. The pointer holds only
// until the set's lines change.
const std::string* LineAt(const CEntityData& set, size_t q) {
    return q < set.m_arrLines.size() ? &set.m_arrLines[q] : nullptr;
}

// Writes one numbered line of one profile with the pause rules around it.
// element is the copy just appended to the profile.
void WriteNumberedLine(CEntityData& profile, const std::string& line, int n, bool& pauseWritten,
                       uint8_t segmentKind, PathElement& element, bool deletePauses, bool pauseRules) {
    // pauseWritten carries over from the profile's previous line: of two jumps in a row, the first
    // leaves a pause behind it and the second adds none in front.
    if (pauseRules && !pauseWritten && !deletePauses && PausesBefore(segmentKind))
        profile.m_strText += kDevicePauseLine;
    std::string numbered = RenumberCodeLine(n, line);
    profile.m_strText += numbered;
    profile.m_strText += "\r\n";
    // Pause lines go into the text only, so m_arrLines keeps one entry for each numbered line. The
    // string is moved here because the text has already taken its copy.
    profile.m_arrLines.push_back(std::move(numbered));
    // Parameter lines leave pauseWritten unchanged, so a pause before them still counts for the
    // line after them.
    if (!pauseRules) return;
    if (PausesAfter(segmentKind)) {
        if (deletePauses) {
            // With its pause deleted the element must no longer be marked as a stop; only the
            // profile's copy is changed.
            element.segmentKind = kSegContour;
        } else {
            profile.m_strText += kDevicePauseLine;
            pauseWritten = true;
        }
    } else {
        pauseWritten = false;
    }
}

void BuildRangeText(CDeviceInfo& device, const CEntityData& source, const CEntityData* partner, Range range,
                    const ProgramTextContext& context) {
    CEntityData& top = device.m_workTop;
    CEntityData& bottom = device.m_workBottom;
    CEntityData B;  // the bottom profile
    top.CopyDisplaySettings(source);
    bottom.CopyDisplaySettings(source);
    // The source must not be one of these sets, or it would be emptied here before it is read;
    // BuildProgramText passes a copy in that case.
    top.Reset();
    bottom.Reset();

    const double t = source.m_fThickness;
    const bool twoFace = IsTwoFaceTask(source);
    // Track mode 1 is a taper only while m_bModeB is 0; otherwise IsTwoFaceTask claims it. The
    // bottom profile of a taper is built by the callback, that of a two-face task from the
    // partner.
    const bool taper = source.m_nTrackMode == 1 && !twoFace;
    if (twoFace) {
        // Without a partner B stays empty, and the loop below then adds no bottom elements.
        if (partner) PairProfiles(source, *partner, B);
    } else if (taper) {
        if (context.rebuildTaperContour) context.rebuildTaperContour(source, B);
    } else {
        device.m_nWorkTaskValue = 1;
    }
    const bool hasBottomProfile = twoFace || taper;
    if (hasBottomProfile) {
        B.m_dTotalLength = SumMotionLengths(B);
        // The longer profile becomes the reference, and equal lengths choose the bottom. The
        // lengths are those of the whole profiles, not of the range.
        device.m_nWorkTaskValue = source.m_dTotalLength > B.m_dTotalLength ? 1 : 0;
    }
    CopyTaskHeader(top, source);
    CopyTaskHeader(bottom, source);

    const bool deletePauses = device.m_bDeletePauses != 0;
    const auto& elements = source.m_arrElements;
    const size_t count = range.end - range.first;
    // Two more bytes per line for its CR LF; the reserves below add an eighth and 16 for pause
    // lines, wider labels and the end line.
    size_t textSize = 0;
    for (size_t q = range.first; q < range.end && q < source.m_arrLines.size(); ++q)
        textSize += source.m_arrLines[q].size() + 2;
    top.m_arrElements.reserve(count);
    top.m_arrLines.reserve(count);
    top.m_strText.reserve(textSize + textSize / 8 + 16);
    bottom.m_arrElements.reserve(count);
    if (twoFace) {
        bottom.m_arrLines.reserve(count);
        bottom.m_strText.reserve(textSize + textSize / 8 + 16);
    }
    // One counter serves both faces, so lines that belong together carry the same number. Skipped
    // elements use none: a line, a marker and a line are numbered 1 and 2.
    int n = 1;
    bool pT = false, pB = false;
    for (size_t q = range.first; q < range.end; ++q) {
        const PathElement& e = elements[q];
        // B is indexed by the position in the source, not in the range. A plain program has no
        // bottom profile and uses its own element for both ends of the wire.
        const PathElement* be = hasBottomProfile ? (q < B.m_arrElements.size() ? &B.m_arrElements[q] : nullptr) : &e;
        const std::string* line = LineAt(source, q);
        if (!line || line->empty()) {
            // An element without a line of its own (a marker) still keeps a
            // jump that follows it from running without a stop.
            if (!pT && !deletePauses && PausesBefore(e.segmentKind)) top.m_strText += kDevicePauseLine;
            if (twoFace && be && !pB && !deletePauses && PausesBefore(be->segmentKind))
                bottom.m_strText += kDevicePauseLine;
            continue;
        }
        // These kinds are left out together with their lines.
        if (e.kind == kKindTaper || e.kind == kKindDropped) continue;
        const bool parameters = e.kind == kKindParameters;
        if (parameters && device.m_nTransferMode < kTransferControllerB) continue;

        top.m_arrElements.push_back(e);
        // This reference lasts until the next push_back to the top; adding to the bottom does not
        // disturb it.
        PathElement& topCopy = top.m_arrElements.back();
        // Only the top copy is lifted; the bottom element below keeps the heights it came with.
        if (!parameters) LiftToThickness(topCopy, t);
        PathElement* bottomCopy = nullptr;
        if (be) {
            bottom.m_arrElements.push_back(*be);
            bottomCopy = &bottom.m_arrElements.back();
        }
        const uint8_t bottomKind = bottomCopy ? bottomCopy->segmentKind : 0;
        WriteNumberedLine(top, *line, n, pT, e.segmentKind, topCopy, deletePauses, !parameters);
        // Only a two-face task has a text for the bottom; for a taper or plain program the bottom
        // receives elements alone.
        if (twoFace && bottomCopy && partner) {
            if (const std::string* partnerLine = LineAt(*partner, q))
                WriteNumberedLine(bottom, *partnerLine, n, pB, bottomKind, *bottomCopy, deletePauses, !parameters);
        }
        // Advances even when the partner has no line at this position, so later pairs keep equal
        // numbers.
        ++n;
    }

    top.m_strText += kDeviceEndLine;
    SetEndMark(top);
    if (twoFace) {
        bottom.m_strText += kDeviceEndLine;
        SetEndMark(bottom);
    }

    if (device.m_nWorkTaskValue == 1) {
        for (const PathElement& e : top.m_arrElements) top.ExtendBounds(e);
    } else {
        // The bottom can only run short at the end of the range, so equal indexes still belong to
        // the same source element.
        const size_t paired = std::min(top.m_arrElements.size(), bottom.m_arrElements.size());
        for (size_t i = 0; i < paired; ++i) top.ExtendBounds(bottom.m_arrElements[i]);
    }

    // The top's index is used for both sets so that the two origins belong to the same motion.
    const int j = FirstMotionIndex(top);
    if (j >= 0) {
        top.m_ptOrigin = top.m_arrElements[static_cast<size_t>(j)].start;
        if (static_cast<size_t>(j) < bottom.m_arrElements.size())
            bottom.m_ptOrigin = bottom.m_arrElements[static_cast<size_t>(j)].start;
    }
    // Set after the extents have grown, because bottom elements were not lifted and need not reach
    // the thickness.
    top.m_dMaxZ = t;
    // The last argument runs opposite to m_nWorkTaskValue: a 1 there passes 0.
    SumTrackLengths(device, true, device.m_nWorkTaskValue == 1 ? 0 : 1);
}

// src is the source itself, or its copy when the source is a working set.
void LoadTopOrWhole(CDeviceInfo& device, CEntityData& src, uint8_t mode, Range range, double t,
                    const ProgramTextContext& context) {
    // Both sets are emptied even when only the top face is loaded, so the bottom face has to be
    // loaded after it.
    CEntityData& top = device.m_workTop;
    CEntityData& bottom = device.m_workBottom;
    top.CopyDisplaySettings(src);
    bottom.CopyDisplaySettings(src);
    top.Reset();
    bottom.Reset();
    for (CEntityData* w : {&top, &bottom}) {
        // CheckLoadedPair later compares these lengths; LoadBottomFace replaces the bottom's with
        // that of its own source.
        w->m_dTotalLength = src.m_dTotalLength;
        w->m_strTaskFileName = src.m_strFileName;
        w->m_bModeB = 0;
    }

    CEntityData B;
    bool taperBottom = false;
    if (mode == kProgramTopFace) {
        // Writes into the caller's set unless BuildProgramText made a copy.
        src.m_fThickness = static_cast<float>(t);
        for (CEntityData* w : {&top, &bottom}) {
            w->m_fThickness = static_cast<float>(t);
            // Track mode 2 makes IsTwoFaceTask true for both sets.
            w->m_nTrackMode = 2;
        }
    } else if (src.m_nTrackMode == 1) {
        taperBottom = true;
        src.m_fThickness = static_cast<float>(t);
        top.m_fThickness = bottom.m_fThickness = static_cast<float>(t);
        // The builder reads the source's thickness, now t.
        if (context.buildTaperBottom) context.buildTaperBottom(device, src, B);
        CopyTaskHeader(top, src);
        CopyTaskHeader(bottom, src);
        // A taper takes its reference from the sign of the profile: negative means the top, zero
        // or positive the bottom.
        device.m_nWorkTaskValue = src.m_nProfileSign < 0 ? 1 : 0;
    } else {
        top.m_fThickness = bottom.m_fThickness = src.m_fThickness;
        device.m_nWorkTaskValue = 1;
        top.m_nTrackMode = bottom.m_nTrackMode = 0;
    }

    top.m_arrElements.reserve(range.end - range.first);
    top.m_arrLines.reserve(range.end - range.first);
    if (mode == kProgramWhole) bottom.m_arrElements.reserve(range.end - range.first);
    for (size_t q = range.first; q < range.end; ++q) {
        PathElement e = src.m_arrElements[q];
        // The bottom element is stored before e is lifted. In the other order a plain program
        // would have both wire ends at the thickness.
        if (mode == kProgramWhole) {
            if (!taperBottom)
                bottom.m_arrElements.push_back(e);
            else if (q < B.m_arrElements.size())
                bottom.m_arrElements.push_back(B.m_arrElements[q]);
        }
        LiftToThickness(e, t);
        top.m_arrElements.push_back(e);
        if (const std::string* line = LineAt(src, q)) top.m_arrLines.push_back(*line);
    }

    // The top's extents frame the program in the machine's views. The reset
    // above emptied them, so they are grown from the reference profile: the
    // bottom when it leads, else the top's own elements (a plain program
    // loaded from a file would otherwise be fitted to nothing and stay black).
    const CEntityData& reference = device.m_nWorkTaskValue == 0 && !bottom.m_arrElements.empty() ? bottom : top;
    // For a single top face the bottom is still empty here, so the top is the reference whatever
    // m_nWorkTaskValue was left at.
    for (const PathElement& e : reference.m_arrElements) top.ExtendBounds(e);
    top.m_dMaxZ = t;

    const bool whole = range.first == 0 && range.end == src.m_arrElements.size();
    // The text is joined again from the code lines, because pause lines stand in the text without
    // an entry in m_arrLines. Only kSegPause elements turn into contour here; jumps keep their
    // kind.
    if (device.m_bDeletePauses) {
        std::string text;
        for (const std::string& line : top.m_arrLines) {
            text += line;
            text += "\r\n";
        }
        text += kDeviceEndLine;
        top.m_strText = std::move(text);
        for (PathElement& e : top.m_arrElements)
            if (e.segmentKind == kSegPause) e.segmentKind = kSegContour;
    } else if (whole) {
        top.m_strText = src.m_strText;
    } else {
        top.m_strText = ClosedSelection(context.selectedText);
    }

    SetEndMark(top);
    SetOriginFromFirstMotion(top);
    // For a top face alone the track lengths wait for CheckLoadedPair, when the other face is
    // there too.
    if (mode == kProgramWhole) {
        SetEndMark(bottom);
        SetOriginFromFirstMotion(bottom);
        SumTrackLengths(device, true, device.m_nWorkTaskValue == 1 ? 0 : 1);
    }
}

void LoadBottomFace(CDeviceInfo& device, const CEntityData& src, Range range, double t,
                    const ProgramTextContext& context) {
    // The top is left untouched, since it may already hold the first face. The elements are copied
    // without lifting, as this is the lower end of the wire.
    CEntityData& bottom = device.m_workBottom;
    bottom.CopyDisplaySettings(src);
    bottom.Reset();
    bottom.m_dTotalLength = src.m_dTotalLength;
    bottom.m_fThickness = static_cast<float>(t);
    bottom.m_strTaskFileName = src.m_strFileName;
    for (size_t q = range.first; q < range.end; ++q) {
        bottom.m_arrElements.push_back(src.m_arrElements[q]);
        if (const std::string* line = LineAt(src, q)) bottom.m_arrLines.push_back(*line);
    }
    const bool whole = range.first == 0 && range.end == src.m_arrElements.size();
    bottom.m_strText = whole ? src.m_strText.Get() : context.selectedText;
    SetEndMark(bottom);
    SetOriginFromFirstMotion(bottom);
}

void CheckLoadedPair(CDeviceInfo& device, double t) {
    CEntityData& top = device.m_workTop;
    CEntityData& bottom = device.m_workBottom;
    // Needs both faces loaded. A bottom of 120 against a top of 100 gives the value 0 and the sign
    // 1; equal lengths keep the top as reference with the sign -1.
    if (bottom.m_dTotalLength > top.m_dTotalLength) {
        device.m_nWorkTaskValue = 0;
        top.m_dMaxX = bottom.m_dMaxX;
        top.m_dMaxY = bottom.m_dMaxY;
        top.m_dMaxZ = bottom.m_dMaxZ;
        top.m_dMinX = bottom.m_dMinX;
        top.m_dMinY = bottom.m_dMinY;
        top.m_dMinZ = bottom.m_dMinZ;
        // Replaces the height just copied from the bottom, since the top's upper limit is the
        // thickness.
        top.m_dMaxZ = t;
        top.m_nProfileSign = bottom.m_nProfileSign = 1;
    } else {
        device.m_nWorkTaskValue = 1;
        top.m_nProfileSign = bottom.m_nProfileSign = -1;
    }
    SumTrackLengths(device, true, device.m_nWorkTaskValue == 1 ? 0 : 1);
}

}  // namespace

bool IsTwoFaceTask(const CEntityData& set) {
    return set.m_nTrackMode >= 2 || (set.m_nTrackMode == 1 && set.m_bModeB != 0);
}

std::string RenumberCodeLine(int number, const std::string& line) {
    // The label a writer put in front is "N" and the number right-aligned in
    // five columns; a number above 99999 widens it, so the label's true end
    // is searched for rather than assumed at column 6.
    size_t cut = 6;
    if (!line.empty() && line[0] == 'N') {
        size_t p = 1;
        while (p < line.size() && line[p] == ' ') ++p;
        while (p < line.size() && line[p] >= '0' && line[p] <= '9') ++p;
        // For "N    7G01" the label ends at 6, and number 12 gives "N   12G01". For "N123456G01"
        // the digits end at 7, so the 6 is not left in the code. The line is expected to carry
        // such a label, as at least six characters are dropped.
        cut = std::max(cut, p);
    }
    // Sixteen characters hold any 32-bit int, so the conversion cannot fail.
    char digits[16];
    auto [ptr, ec] = std::to_chars(digits, digits + sizeof digits, number);
    (void)ec;
    std::string out = "N";
    const size_t width = static_cast<size_t>(ptr - digits);
    if (width < 5) out.append(5 - width, ' ');
    out.append(digits, ptr);
    // A line no longer than its label yields the new label alone.
    if (cut < line.size()) out.append(line, cut, std::string::npos);
    return out;
}

void BuildProgramText(CDeviceInfo& device, CEntityData& source, const CEntityData* partner, uint8_t mode, int first,
                      int end, bool range, const ProgramTextContext& context) {
    // The working sets are emptied before they are filled; a source that is
    // one of them is read from a copy.
    std::unique_ptr<CEntityData> copy;
    CEntityData* src = &source;
    if (&source == &device.m_workTop || &source == &device.m_workBottom ||
        (partner && (partner == &device.m_workTop || partner == &device.m_workBottom))) {
        // A check without a range empties neither set and reads the source in place, so it needs
        // no copy.
        if (mode != kProgramCheck || range) {
            copy = std::make_unique<CEntityData>(source);
            src = copy.get();
        }
    }
    std::unique_ptr<CEntityData> partnerCopy;
    if (partner && (partner == &device.m_workTop || partner == &device.m_workBottom)) {
        partnerCopy = std::make_unique<CEntityData>(*partner);
        partner = partnerCopy.get();
    }
    // Clamped against the set that is really read; the copy has the same number of elements.
    const Range r = ClampRange(*src, first, end);
    // The trace's segment counter shows the lines the device holds ("k/N").
    const auto countLines = [&device] {
        for (CEntityData* w : {&device.m_workTop, &device.m_workBottom})
            w->m_nLineCount = static_cast<int32_t>(w->m_arrLines.size());
    };

    // A range ignores the mode and the typed thickness and works with the source's own.
    if (range) {
        BuildRangeText(device, *src, partner, r, context);
        countLines();
        return;
    }
    // A taper task carries its own thickness; anything else takes the typed
    // one, in the program's own unit.
    const double typed = src->m_bUnitMM ? context.typedThickness : context.typedThickness * 1000.0;
    const double t = src->m_nTrackMode == 1 ? static_cast<double>(src->m_fThickness) : typed;
    switch (mode) {
        case kProgramTopFace:
        case kProgramWhole:
            LoadTopOrWhole(device, *src, mode, r, t, context);
            break;
        case kProgramBottomFace:
            LoadBottomFace(device, *src, r, t, context);
            break;
        case kProgramCheck:
            CheckLoadedPair(device, t);
            break;
        default:
            break;
    }
    // Reached for an unknown mode too, which changes nothing but the line counts.
    countLines();
}

}  // namespace sparvik
