// Generation of one contour's cutting track: the cuts with their offsets,
// leads, jump and step records, chipless loops, the tab cuts, the lead-out
// and the taper return line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cam/clearance.h"
#include "cam/track_engine.h"
#include "core/nc_writer.h"
#include "core/transition_mark.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kMaxChiplessLoops = 2000;
constexpr double kMinChiplessStep = 0.005;

// A pick entry carries both the element index and the travel direction: a plain index means travel
// as drawn, its bitwise complement means travel against it. Complement rather than minus lets
// element 0 be reversed too, so -1 stands for element 0 and -4 for element 3.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

bool IsLineOrArc(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc; }

// Starts inverted, so the first point added sets all four limits without a special case. A box
// that received no motion element therefore reports a hugely negative width and height; callers
// have to check for an empty list themselves.
struct Box {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    void Add(const Point3& p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    void Add(const PathElement& e) {
        if (!e.IsMotion()) return;
        Add(e.start);
        Add(e.end);
        // The end points alone understate an arc that bulges past them, so the points at 0, 90,
        // 180 and 270 degrees are added where the arc reaches them. Elements with a zero or
        // non-finite radius contribute their end points only.
        if (e.kind != kKindLine && e.radius > 0 && std::isfinite(e.radius)) {
            // The arc's extreme points at the axis directions it passes.
            const double a0 = e.startAngle, sw = e.sweep;
            for (int k = 0; k < 4; ++k) {
                const double a = k * kPi / 2;
                // The angle is measured from the arc's start in its own turning direction and
                // wrapped to 0 up to 2 pi. An arc from 45 degrees with a sweep of +90 gives 45 for
                // the 90-degree axis, which is taken, and 315 for the 0-degree axis, which is not.
                // With a sweep of -90 the result is the other way round.
                double rel = sw >= 0 ? a - a0 : a0 - a;
                rel = std::fmod(rel, 2 * kPi);
                if (rel < 0) rel += 2 * kPi;
                if (rel <= std::fabs(sw)) Add(Point3{e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a), 0});
            }
        }
    }
    double Width() const { return maxX - minX; }
    double Height() const { return maxY - minY; }
};

// Copies the template whole so that its flags and attribute bytes carry over, then clears the arc
// geometry and recomputes the length. A caller that wants other side bits, another segment kind or
// blank attributes must set them on the result.
PathElement LineBetween(const PathElement& tmpl, const Point3& a, const Point3& b) {
    PathElement e = tmpl;
    e.kind = kKindLine;
    e.start = a;
    e.end = b;
    e.radius = 0.0;
    e.centre = {};
    e.startAngle = 0.0;
    e.sweep = 0.0;
    UpdateElementLength(e);
    return e;
}

// The contour vanishes under the offset: a hole smaller than the wire, an
// arc smaller than the offset, a taper shift larger than the contour.
constexpr const char8_t* kCollapseRefusal =
    u8"轮廓在补偿后消失（孔或圆弧比补偿量小，或锥度偏移过大），不能生成轨迹，请检查标记处。";
constexpr const char8_t* kJoinRefusal = u8"补偿后的轮廓在标记处不能连接，不能生成轨迹，请检查图形或补偿量。";

}  // namespace

// Finds places to mark once GenerateTrack has given up. The offset must come in as a magnitude,
// and the contour must list the picked elements in pick order before any gap bridges, because the
// loop index is also used to look up the travel direction in the pick list.
void TrackEngine::ExplainFailedBuild(const std::vector<const PathElement*>& contour, double offset, bool inside) {
    // Arcs on the wire's side whose radius the offset swallows, and a hole
    // narrower than the wire's path.
    std::vector<Point3> collapsed;
    if (offset > 0.0 && !contour.empty()) {
        const bool ccw = SelectionIsCounterClockwise(m_pickList) != 0;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (size_t i = 0; i < contour.size(); ++i) {
            const PathElement& e = *contour[i];
            for (const Point3& q : {e.start, e.end}) {
                x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
            }
            // A circle's start and end say nothing about its size, so its box is taken from the
            // centre and radius. Without this a lone circle would look like a hole of zero width
            // in the test after the loop.
            if (e.kind == kKindCircle) {
                x0 = std::min(x0, e.centre.x - e.radius), x1 = std::max(x1, e.centre.x + e.radius);
                y0 = std::min(y0, e.centre.y - e.radius), y1 = std::max(y1, e.centre.y + e.radius);
            }
            if ((e.kind != kKindArc && e.kind != kKindCircle) || e.radius >= offset) continue;
            // The centre lies on the wire's side when the arc turns with the
            // contour for an inside cut, against it for an outside one.
            const bool forwards = i >= m_pickList.size() || m_pickList[i] >= 0;
            const bool arcCcw = e.kind == kKindCircle || ((e.sweep > 0.0) == forwards);
            // An arc shrinks under the offset only if its centre is on the wire's side. For
            // example, an inside cut of a counter-clockwise contour with offset 0.10 swallows a
            // corner arc of radius 0.08 that turns counter-clockwise, but not one that turns
            // clockwise, since that one grows. A full circle shrinks only when cut from the
            // inside.
            if (e.kind == kKindCircle ? inside : (arcCcw == ccw) == inside) collapsed.push_back(e.centre);
        }
        // Tried only when no single arc explains the failure. The wire's path needs twice the
        // offset in both directions, so a slot 0.18 wide with an offset of 0.10 cannot hold it,
        // and the middle of the contour's box is marked instead.
        if (collapsed.empty() && inside && m_contourClosed && std::min(x1 - x0, y1 - y0) < 2.0 * offset)
            collapsed.push_back({(x0 + x1) / 2.0, (y0 + y1) / 2.0, 0.0});
    }
    if (!collapsed.empty()) {
        m_breakMarks = collapsed;
        ShowEngineMessage(Cp936(u8"提示"), Cp936(kCollapseRefusal), TrackEngineHost::Icon::Information);
    } else {
        // Marks left by the failed build are the most exact, then those of the first pass. The
        // pick point is the last resort, so that the message, which refers to a mark, has at least
        // one to show.
        if (m_breakMarks.empty()) m_breakMarks = m_firstPassMarks;
        if (m_breakMarks.empty()) m_breakMarks.push_back(m_pickPoint);
        ShowEngineMessage(Cp936(u8"提示"), Cp936(kJoinRefusal), TrackEngineHost::Icon::Information);
    }
    if (m_host) m_host->InvalidateView();
}

double TrackEngine::CutOffset(int cut, int side, bool noAllowance) const {
    const auto& step = m_params.stepBytes[static_cast<size_t>(std::clamp(cut, 0, kStepRecords - 1))];
    // The allowance byte is read as signed, so 0xFB means -5 and brings the wire 0.005 closer.
    const int allowance = noAllowance ? 0 : static_cast<int8_t>(step[0]);
    const int gap = step[3];
    const double adjust = static_cast<double>(m_params.sizeAdjust);
    // The same test as inside in GenerateTrack: the wire lies left of a counter-clockwise contour
    // or right of a clockwise one. There the size adjustment changes sign, so an adjustment of
    // 0.01 takes 0.01 off the offset inside a closed contour and adds 0.01 outside it or along an
    // open one.
    const bool inside = m_contourClosed && adjust != 0.0 && (side != 0) == (m_reverseOption != 0);
    return static_cast<double>(m_params.wireDia) / 2.0 + (allowance + gap) * 0.001 + (inside ? -adjust : adjust);
}

// Each pass builds its contour elements at the end of the target first, then inserts the jump,
// step record and lead in front of them. The tab phase, lead-out and taper return line follow, and
// all of them start from where the wire last stopped. Returns true only when the whole track is
// built; a false return can come after earlier passes have already written to the target.
bool TrackEngine::GenerateTrack(CEntityData& givenTarget, const GenerateRequest& rq) {
    if (m_drawing.WorkerRunning()) return false;
    const auto& drawing = m_drawing.m_arrElements;
    const int n = static_cast<int>(m_pickList.size());
    if (n <= 0) return false;
    // All picks are checked here because the code below indexes the drawing with them unchecked.
    for (int entry : m_pickList)
        if (ElementOf(entry) < 0 || static_cast<size_t>(ElementOf(entry)) >= drawing.size()) return false;
    TrackParams& P = m_params;
    P.cutCount = static_cast<uint8_t>(std::clamp<int>(P.cutCount, 1, kMaxCuts));
    m_gen.ctrlRepeat = rq.ctrlRepeat;
    m_gen.pauseAppended = 0;
    m_gen.chiplessLoops = 0;
    m_gen.messageShown = false;

    // A1. Marks of the last failure go; the canvas repaints without them.
    if (!m_breakMarks.empty() || !m_firstPassMarks.empty()) {
        m_breakMarks.clear();
        m_firstPassMarks.clear();
        if (m_host) m_host->InvalidateView();
    }
    m_roundedCornerPositions.clear();

    // A2.
    CEntityData* targetPtr = &givenTarget;
    // While a track is being edited and no temporary track is valid, the result goes to an emptied
    // scratch track, so the elements of the caller's target are not replaced.
    if (rq.trackEditMode && m_tempTrackValid == 0) {
        m_scratch.m_arrElements.clear();
        targetPtr = &m_scratch;
    }
    CEntityData& target = *targetPtr;
    auto& out = target.m_arrElements;

    // A3.
    int p = 0, q = 0, u1 = 0, u2 = 0;
    m_firstPieceLength = m_cutInPieceB.length;
    // The sign of the result gives the side: positive puts the wire left of the travel direction,
    // negative right, and zero ends the generation. It also fills p and q, the chain positions
    // where the contour run starts and ends, on which the later piece choices depend.
    const int bridge = PlaceBridge(rq, p, q, u1, u2);
    if (bridge == 0) return false;
    m_offsetSideLeft = bridge > 0;
    const bool side = m_offsetSideLeft;
    const bool ccw = m_reverseOption != 0;
    const bool closed = m_contourClosed;
    const bool inside = closed && side == ccw;
    const bool taper = P.cutMode == 1;
    const bool twoProfiles = m_trackA.TaperTwoProfiles() != 0;

    // A4.
    if (taper && closed && P.returnLineOn &&
        ((P.topIsDrawing == 0) != side) != (ccw != (P.taperAngle < 0.0f))) {
        // The sideways travel of the wire over the workpiece thickness plus 0.002: 3 degrees at a
        // thickness of 40 gives 2.096 + 0.002 = 2.098, and a shorter return line is refused. The
        // condition above is a parity of four facts (drawing plane, side, contour direction, sign
        // of the angle), so changing any one of them turns the check on or off.
        const float v = std::tan(std::fabs(P.taperAngle) * 3.1415927f / 180.0f) * P.thickness + 0.002f;
        if (P.returnLineLen < v) {
            if (m_host) {
                // Two decimals whatever the user's locale.
                char text[64];
                // One byte is held back because to_chars writes no terminator; the line after it
                // sets the zero.
                const auto res = std::to_chars(text, text + sizeof text - 1, static_cast<double>(v),
                                               std::chars_format::fixed, 2);
                *res.ptr = '\0';
                ShowEngineMessage(Cp936(u8"提示"),
                                  Cp936(u8"参数设置错误，当前锥度参数下回复线的长度设置不能小于") + text + Cp936(u8"。"),
                                  TrackEngineHost::Icon::Error);
            }
            return false;
        }
    }

    // A5 to A7.
    const int N = P.noOffset ? 1 : P.cutCount;
    m_lastPass = false;
    // In composite mode cut 1 is built twice: first at cut 0's offset without the allowance, which
    // is kept in m_passLists[2] and taken out of the track again, then at its own offset. Local
    // trim-cut mode also builds it twice but leaves both runs in the track.
    const bool composite = side == ccw && taper && P.taperAngle != 0.0f && (P.edgeTaperComposite || rq.ctrlRepeat) &&
                           P.cutCount > 1 && (twoProfiles || P.codeDialect > 2) && P.taperOneCutStraightMulti;
    const bool trimMode = m_trimSegMode != 0 && n > 1;
    if (trimMode) {
        for (int c = 0; c < N; ++c) m_cutLists[static_cast<size_t>(c)].clear();
        for (auto& l : m_passLists) l.clear();
        m_tabRemainderMode = 0;
    } else if (composite || P.chipless) {
        if (P.chipless) m_cutLists[6].clear();
        m_passLists[2].clear();
    }
    m_gen.holeRadiusCode = 255;
    double lengthSum = 0.0;
    if (closed) {
        const bool chiplessInside = P.chipless && inside;
        // Summing stops once the limit is passed, so a larger lengthSum only means "too long". For
        // an inside chipless cut the limit is raised to the largest chipless hole, otherwise the
        // comparison with chiplessMaxHole below could be made on a sum that was cut short.
        const double limit = chiplessInside && P.chiplessMaxHole > 20.0f ? kPi * P.chiplessMaxHole : 20 * kPi;
        for (int entry : m_pickList) {
            lengthSum += drawing[static_cast<size_t>(ElementOf(entry))].length;
            if (lengthSum > limit) break;
        }
        // The factor is 10 / (2 pi), which turns a perimeter into tenths of the radius of a circle
        // of that length. A hole of radius 3.27 gives 32.7 and is stored as 32. Open contours and
        // longer ones keep the 255 set above.
        if (lengthSum <= 20 * kPi) m_gen.holeRadiusCode = static_cast<uint8_t>(std::trunc(lengthSum * 1.5915494309189535));
    }

    const bool tabOn = P.leaveTab != 0 && P.tabWidth > 0.0f;
    const int jIndex = ElementOf(rq.stepCutInElement);
    const bool circle = drawing[static_cast<size_t>(jIndex)].kind == kKindCircle;
    const bool cutInInside = m_cutInElement == m_startElement;
    const bool chiplessHole = P.chipless && closed && lengthSum <= P.chiplessMaxHole * 3.1415927;
    const bool chiplessApplies = P.chipless && !(taper && (P.variableTaper || (P.inclinedTop && P.inclinedVarTaper))) &&
                                 inside && lengthSum <= P.chiplessMaxHole * kPi;
    // Positions wrap round the chain in both directions, so -1 is the last picked element. The
    // pointers go straight into the drawing's array, which must not grow while a piece request
    // still uses them.
    auto D = [&](int pos) -> const PathElement* {
        return &drawing[static_cast<size_t>(ElementOf(m_pickList[static_cast<size_t>(((pos % n) + n) % n)]))];
    };
    const int te = m_tabEndChainPos;
    PathElement& tabPiece = m_gen.tabPiece;
    PathElement& tabEndPiece = m_gen.tabEndPiece;

    m_gen.lead = rq.leadTemplate;
    // From here on the start of m_gen.lead is the wire's present position. It is moved to the end
    // of the track after each cut and each tab cut, and the next lead is drawn from it; skipping
    // an update would start that lead at an old place.
    m_gen.lead.start = m_pickPoint2;
    // Keeps the sign of the taper angle: -2 degrees at a thickness of 30 gives about -1.048. It is
    // added to the already signed offset further down.
    const double taperShift = std::tan(P.taperAngle * kPi / 180.0) * P.thickness;
    const bool taperShiftOn = taper && P.topIsDrawing == 0 && (!twoProfiles || P.inclinedTop == 0);

    auto attribute = [&](double offset, int cutIndex, bool tabPhase) {
        TrackAttributeRecord r;
        r.tag = kTrackAttributeTag;
        r.offset = static_cast<float>(offset);
        r.cutCount = tabPhase && P.tabOneCut ? 1 : P.cutCount;
        // An open contour is stored as 0, a closed one cut from outside as 0x01 and from inside as
        // 0x81. The tab field below is 0 without a tab, 2 when the tab is taken in several cuts,
        // and 1 otherwise.
        r.closed = !closed ? 0 : (side == ccw ? 0x81 : 0x01);
        r.ccw = ccw ? 1 : 0;
        r.tab = !tabOn ? 0 : (!P.tabOneCut && N > 1 ? 2 : 1);
        r.overcut = m_distTol < P.overcut ? 1 : 0;
        r.breakCut = m_tempTrackValid ? 1 : 0;
        r.cutIndex = static_cast<uint8_t>(cutIndex);
        r.runFlag = 0;
        r.sizeAdjust = P.sizeAdjust;
        return r;
    };
    // Fills the shared m_gen.paramRecord and returns a copy. Without refresh the attribute bytes
    // of the previous call stay in it, which is how later main cuts carry the attribute of cut 0.
    // The cut number and the step index are separate because a tab taken in one cut uses the
    // settings of its own step.
    auto fillStepRecord = [&](int cut, int stepIndex, bool refresh, const TrackAttributeRecord& attr) {
        PathElement& r = m_gen.paramRecord;
        r.kind = kKindParameters;
        r.sourceId = -1;
        PutByte(r, StepRecordBytes::kHoleRadiusCode, m_gen.holeRadiusCode);
        PutByte(r, StepRecordBytes::kStepHeader, P.stepHeader);
        PutByte(r, StepRecordBytes::kMaterial, P.material);
        PutByte(r, StepRecordBytes::kCutCount, P.cutCount);
        PutByte(r, StepRecordBytes::kCutIndex, static_cast<uint8_t>(cut));
        PutByte(r, StepRecordBytes::kThicknessGrade, P.thicknessGrade);
        std::memcpy(r.Bytes() + StepRecordBytes::kExtra, P.cutPairBytes[static_cast<size_t>(stepIndex)].data(), 8);
        r.SetProcessStep(P.stepBytes[static_cast<size_t>(stepIndex)].data());
        PutByte(r, StepRecordBytes::kCutMark, StepRecordBytes::kCutMarkValue);
        PutByte(r, StepRecordBytes::kProcessMode, P.processMode);
        if (refresh) attr.WriteAt(r, StepRecordBytes::kAttribute);
        return r;
    };
    auto taperValues = [&](PathElement& e) {
        if (taper) {
            PutF32(e, TaperRecordBytes::kAngle, P.taperAngle);
            PutF32(e, TaperRecordBytes::kSignedAngle, m_signedTaperAngle);
            PutI32(e, TaperRecordBytes::kTaperFlag, 1);
        } else {
            std::memset(e.Bytes() + TaperRecordBytes::kNoTaper, 0, 8);
        }
    };
    auto markLast = [&]() {
        if (!out.empty()) out.back().segmentKind = kSegPause;
    };
    // A position past the end appends. Each insertion shifts what follows and may move the
    // storage, so callers advance their index with k0++ and must not hold a reference into the
    // track across the call.
    auto insertAt = [&](size_t at, const PathElement& e) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(std::min(at, out.size())), e);
    };
    // The contour as drawn, against which every built run is measured and on which a failed build
    // is explained. The bridges that close small gaps are appended after the picks; contourBridges
    // owns them and has to live as long as these pointers.
    std::vector<const PathElement*> contourSource;
    contourSource.reserve(static_cast<size_t>(n));
    std::vector<std::pair<Point3, Point3>> travelEnds;
    for (int entry : m_pickList) {
        const PathElement& e = drawing[static_cast<size_t>(ElementOf(entry))];
        contourSource.push_back(&e);
        travelEnds.emplace_back(entry >= 0 ? e.start : e.end, entry >= 0 ? e.end : e.start);
    }
    const std::vector<PathElement> contourBridges = GapBridges(travelEnds, closed);
    for (const PathElement& b : contourBridges) contourSource.push_back(&b);
    double lastOffset = 0.0;
    // Builds one run and returns 1 on success. A run in reverse needs the offset negated and the
    // side flag flipped by the caller, because left and right swap with the travel direction. With
    // keep set, a run that fails the clearance check is dropped without a message or rollback,
    // which the chipless loops use to probe how far they can go.
    auto piece = [&](const PathElement* first, const PathElement* end, int sp, int ep, bool closingStart, bool reverse,
                     double offset, bool part, bool sideFlag, bool keep, CEntityData* dest = nullptr) {
        PieceRequest pr;
        pr.dest = dest ? dest : &target;
        pr.first = first;
        pr.end = end;
        pr.startPos = sp;
        pr.endPos = ep;
        pr.closingStart = closingStart;
        pr.reverse = reverse;
        pr.offset = offset;
        lastOffset = offset;
        pr.partFlag = part;
        pr.sideFlag = sideFlag;
        pr.keepOnFailure = keep;
        auto& built = pr.dest->m_arrElements;
        const size_t before = built.size();
        const int res = BuildTrack(pr);
        // Whatever the corner walk made of it, the wire keeps its offset
        // from every part of the contour; a run that comes closer is
        // refused, with a mark at each place.
        const double clearance = std::fabs(offset) - kClearanceSlack;
        if (res == 1 && clearance > 0.0) {
            const auto breaches = FindClearanceBreaches(built, before, built.size(), contourSource, clearance);
            if (!breaches.empty()) {
                // Only the elements of this run are taken off, so runs built before it in the same
                // list survive.
                built.resize(std::min(before, built.size()));
                if (!keep) {
                    m_breakMarks.clear();
                    for (const auto& b : breaches) m_breakMarks.push_back(b.at);
                    ShowEngineMessage(Cp936(u8"提示"), Cp936(kClearanceRefusal), TrackEngineHost::Icon::Information);
                    if (m_host) m_host->InvalidateView();
                    RollBackCurrentTrack();
                }
                return 0;
            }
        }
        return res;
    };
    // The circle as an arc that starts at the angle a.
    auto circleArc = [&](double a) {
        const PathElement& C = drawing[static_cast<size_t>(jIndex)];
        PathElement arc = C;
        arc.kind = kKindArc;
        arc.startAngle = a;
        arc.start = {C.centre.x + C.radius * std::cos(a), C.centre.y + C.radius * std::sin(a), 0.0};
        arc.end = arc.start;
        return arc;
    };

    int r = 1;
    int c = 0;
    bool cut1FirstDone = false;
    bool chiplessAdded = false;
    TrackAttributeRecord attr0 = attribute(0.0, 0, false);
    while (c < N && r == 1) {
        const bool firstBuildOfCut1 = c == 1 && (trimMode || composite) && !cut1FirstDone;
        const bool compositeFirst = composite && firstBuildOfCut1;
        // B1.
        m_lastPass = c == N - 1;
        m_firstPass = c == 0;
        m_passIndex = c;
        // A single cut clears its corners. With several, it is either the one chosen cut or the
        // first three.
        m_clearCornersThisPass = N == 1 ? 1 : (P.clearOneCutOnly ? (c == P.clearCutIndex) : (c < 3));
        // Index of this cut's first contour element. Everything inserted in front of it below
        // advances k0, so out[k0] goes on naming the place where the contour begins.
        size_t k0 = out.size();
        // B2.
        double o = 0.0;
        if (P.noOffset) {
            if (k0 == 0) m_trackA.SetOffset(0.0f);
        } else {
            o = firstBuildOfCut1 ? CutOffset(0, side, true) : CutOffset(c, side, false);
            // Set only by the first run of an empty track, and before the sign and the taper shift
            // are applied, so the track stores the plain wire distance.
            if (k0 == 0) m_trackA.SetOffset(static_cast<float>(o));
            if (!side) o = -o;
            // Left is positive, right negative. The taper shift then follows the contour's
            // direction on a closed contour and the wire's side on an open one: 0.10 on the left
            // of a counter-clockwise contour with a shift of 1.048 becomes 1.148, and on its right
            // -0.10 becomes 0.948.
            if (taperShiftOn) {
                const bool s = closed ? ccw : side;
                o = s ? o + taperShift : o - taperShift;
            }
        }
        // Odd cuts run back along open contours and along closed ones whose tab stays standing, so
        // that each starts where the previous one stopped. A full closed loop ends where it began
        // and is cut forwards each time, which is why those branches ignore this flag.
        const bool backward = c % 2 == 1;
        // B3.
        bool contourRow = false;
        if (circle) {
            if (tabOn && !inside) {
                r = piece(&tabEndPiece, &tabEndPiece, p, p, false, backward, backward ? -o : o, false,
                          backward ? !side : side, false);
            } else if (tabOn && inside && (c == 0 || compositeFirst)) {
                r = piece(&tabEndPiece, &tabEndPiece, p, p, false, false, o, false, side, false);
                if (r && P.pauseBeforeTab) markLast();
                if (r == 1) {
                    r = piece(&tabPiece, &tabPiece, p, p, false, false, o, true, side, false);
                    if (r && P.pauseAfterTab) markLast();
                }
                // Once the tab is through, the later cuts go round the whole circle, so the
                // partial piece is replaced by a full turn from the pick point. In composite mode
                // the first build of cut 1 still needs both partial pieces, and the replacement
                // waits until it is done.
                if (!composite || c == 1) {
                    const PathElement& C = drawing[static_cast<size_t>(jIndex)];
                    double a = std::atan2(m_pickPoint.y - C.centre.y, m_pickPoint.x - C.centre.x);
                    if (a < 0) a += 2 * kPi;
                    tabEndPiece = circleArc(a);
                }
                contourRow = true;
            } else {
                const PathElement& C = drawing[static_cast<size_t>(jIndex)];
                double a = std::atan2(m_pickPoint.y - C.centre.y, m_pickPoint.x - C.centre.x);
                if (a < 0) a += 2 * kPi;
                if (c == 0) tabEndPiece = circleArc(a);
                // The start of the second cut is turned by the angle the overcut spans: 0.1 on a
                // radius of 2 is 0.05 rad. Adding 4 pi before fmod keeps a start just below zero
                // from becoming negative. Later cuts reuse the shifted arc.
                if (c == 1 && inside && P.overcut >= m_distTol && !compositeFirst && C.radius > 0) {
                    const double shift = P.overcut / C.radius;
                    double b = ccw ? a + shift : a - shift;
                    b = std::fmod(b + 4 * kPi, 2 * kPi);
                    tabEndPiece = circleArc(b);
                }
                r = piece(&tabEndPiece, &tabEndPiece, p, p, false, false, o, false, side, false);
                contourRow = true;
            }
        } else if (!closed) {
            // Without a tab the chain is cut whole. A tab taken in one cut is left out here, the
            // run stops at its edge and the tab phase cuts it. Otherwise each cut takes the tab as
            // a second run, and a backward cut takes the two runs in the opposite order.
            if (!tabOn) {
                r = backward ? piece(D(q), D(p), q, p, false, true, -o, false, !side, false)
                             : piece(D(p), D(q), p, q, false, false, o, false, side, false);
            } else if (P.tabOneCut && N > 1) {
                r = backward ? piece(&tabEndPiece, D(p), te, p, false, true, -o, false, !side, false)
                             : piece(D(p), &tabEndPiece, p, te, false, false, o, false, side, false);
                if (r && m_lastPass && P.pauseBeforeTab) markLast();
            } else if (!backward) {
                r = piece(D(p), &tabEndPiece, p, te, false, false, o, false, side, false);
                if (r && P.pauseBeforeTab && c == 0) markLast();
                if (r == 1) r = piece(&tabPiece, D(q), te, q, false, false, o, c == 0, side, false);
            } else {
                r = piece(D(q), &tabPiece, q, te, false, true, -o, false, !side, false);
                if (r == 1) r = piece(&tabEndPiece, D(p), te, p, false, true, -o, false, !side, false);
            }
        } else if (tabOn && !inside) {
            // The main cuts go from the cut-in point to the near edge of the tab and leave the tab
            // for the later phase. The run begins with the part of the cut-in element behind the
            // cut-in point, or with tabEndPiece when the tab edge lies in the first element. If
            // the tab outreaches the part before the cut-in point in that same element, this one
            // piece is the whole run.
            const PathElement* F = cutInInside ? &m_cutInPieceA : (p == te ? &tabEndPiece : D(p));
            if (cutInInside && te == p && P.tabWidth > m_cutInPieceB.length)
                r = piece(&tabEndPiece, &tabEndPiece, p, p, false, backward, backward ? -o : o, false,
                          backward ? !side : side, false);
            else if (!backward)
                r = piece(F, &tabEndPiece, p, te, false, false, o, false, side, false);
            else
                r = piece(&tabEndPiece, F, te, p, false, true, -o, false, !side, false);
        } else if (tabOn && inside && (c == 0 || compositeFirst) && !chiplessHole) {
            // Inside a closed contour the first cut severs the tab straight away, as a second run
            // with the part flag set, so that a pause can be placed on either side of it. The cuts
            // after it find no tab and take the whole loop in the branch below.
            const PathElement* F = cutInInside ? &m_cutInPieceA : (p == te ? &tabEndPiece : D(p));
            const PathElement* G = cutInInside ? (te == p ? &tabPiece : &m_cutInPieceB) : (q == te ? &tabPiece : D(q));
            r = piece(F, &tabEndPiece, p, te, false, false, o, false, side, false);
            if (r && P.pauseBeforeTab) markLast();
            if (r == 1) {
                r = piece(&tabPiece, G, te, cutInInside ? p : q, false, false, o, true, side, false);
                if (r && P.pauseAfterTab) markLast();
            }
            contourRow = true;
        } else {
            if (c == 1 && inside && cutInInside && P.overcut >= m_distTol && N * P.overcut < m_cutInPieceB.length &&
                P.overcut < m_cutInPieceB.length && !trimMode && !compositeFirst) {
                // The second cut starts the overcut earlier: the cut-in
                // element is split that far before the cut-in point.
                const int entry = m_pickList[static_cast<size_t>(p)];
                const PathElement& E = drawing[static_cast<size_t>(ElementOf(entry))];
                const bool forwardTravel = (entry >= 0) != (m_travelReversed != 0);
                Point3 X{};
                // With 5.0 before the cut-in point and an overcut of 0.1 the new split lies at 4.9
                // along the travel direction. Both pieces are stored back in the members, so the
                // cuts after the second start at the same place.
                const double at = m_cutInPieceB.length - P.overcut;
                if (PointAlongElement(at, E, X, forwardTravel)) {
                    PathElement a = ZeroElement(), b = ZeroElement();
                    if (SplitElementAtPoint(E, forwardTravel ? 1 : 0, X, a, b, true, true, m_geomTol)) {
                        m_cutInPieceA = a;
                        m_cutInPieceB = b;
                        m_firstPieceLength = b.length;
                    }
                }
            }
            r = cutInInside ? piece(&m_cutInPieceA, &m_cutInPieceB, p, p, true, false, o, false, side, false)
                            : piece(D(p), D(q), p, q, true, false, o, false, side, false);
            contourRow = true;
        }
        if (r == 1 && contourRow && side == ccw && !chiplessAdded && taper && P.taperAngle != 0.0f &&
            (P.edgeTaperComposite || rq.ctrlRepeat) && (twoProfiles || P.codeDialect >= 3) && (c == 0 || compositeFirst))
            markLast();

        // B4. Chipless loops, gathered and put in front of cut 0 at once.
        if (r == 1 && c == 0 && chiplessApplies) {
            // Measures cut 0 and turns its pause marks back into plain contour cuts. The pauses
            // between cuts further down are likewise left out when chipless cutting applies.
            Box box;
            for (size_t i = k0; i < out.size(); ++i) {
                if (IsLineOrArc(out[i]) && out[i].segmentKind == kSegPause) out[i].segmentKind = kSegContour;
                box.Add(out[i]);
            }
            const double h = 0.4 * P.chiplessStartHole;
            const Point3 T = m_pickPoint2;
            // How far a box extends, on its worst side, beyond the square that stands for the
            // start hole round the lead's start. With a start hole of 2 the half side is 0.8, so a
            // box reaching 5 from the start gives 4.2. Below one wire diameter there is nothing
            // left for another loop.
            auto reach = [&](const Box& b) {
                return std::max({b.maxX - (T.x + h), (T.x - h) - b.minX, b.maxY - (T.y + h), (T.y - h) - b.minY});
            };
            const double wire = P.wireDia;
            // Neighbouring loops overlap by chiplessStep: a wire of 0.18 and an overlap of 0.05
            // advance 0.13 per loop. An overlap close to or above the wire diameter would leave no
            // useful advance, so such values produce no loops at all.
            const double stepSize = wire - static_cast<double>(P.chiplessStep);
            if (reach(box) > wire && stepSize >= kMinChiplessStep && std::isfinite(stepSize)) {
                const int keepClear = m_clearCornersThisPass;
                m_clearCornersThisPass = 0;
                const double sign = o < 0 ? -1.0 : 1.0;
                // The outermost loop lies farther from the contour than cut 0 by half a wire plus
                // the last feed. With an offset of 0.10, a wire of 0.18 and a feed of 0.02 that is
                // 0.21, then 0.34 and so on at an advance of 0.13. The sign carries the loops away
                // from the contour on either side.
                double loopOffset = o + sign * (wire / 2 + P.chiplessLastFeed);
                std::vector<std::vector<PathElement>> loops;
                std::vector<PathElement> previous(out.begin() + static_cast<std::ptrdiff_t>(k0), out.end());
                double prevW = 1.7e300, prevH = 1.7e300;
                bool byOffset = false;
                // Loops are first built from the contour itself with a growing offset. Once that
                // fails, the remaining ones are made by offsetting the previous loop by one step,
                // and the method does not switch back. This carries the clearing on into a core
                // where the full contour can no longer be followed.
                for (int loop = 0; loop < kMaxChiplessLoops; ++loop) {
                    CEntityData scratch;
                    int built = 0;
                    if (!byOffset) {
                        if (circle)
                            built = piece(&tabEndPiece, &tabEndPiece, p, p, false, false, loopOffset, false, side, true,
                                          &scratch);
                        else if (cutInInside)
                            built = piece(&m_cutInPieceA, &m_cutInPieceB, p, p, true, false, loopOffset, false, side,
                                          true, &scratch);
                        else
                            built = piece(D(p), D(q), p, q, true, false, loopOffset, false, side, true, &scratch);
                        if (built != 1) byOffset = true;
                    }
                    if (byOffset) {
                        scratch.m_arrElements.clear();
                        std::vector<PathElement> src;
                        for (const PathElement& e : previous)
                            if (e.IsMotion()) src.push_back(e);
                        if (src.empty()) break;
                        built = OffsetContour(scratch, src, 0, static_cast<int>(src.size()) - 1, sign * stepSize,
                                              side ? 1 : 0);
                        if (built != 1) break;
                    }
                    Box lb;
                    for (const PathElement& e : scratch.m_arrElements) lb.Add(e);
                    // Each loop has to be smaller than the last in both directions. An offset that
                    // turned over would grow again, and this ends the series before such a loop is
                    // stored.
                    if (scratch.m_arrElements.empty() || !(lb.Width() < prevW && lb.Height() < prevH)) break;
                    prevW = lb.Width(), prevH = lb.Height();
                    // The copy has to come before the move on the next line, which leaves scratch
                    // empty.
                    previous = scratch.m_arrElements;
                    loops.push_back(std::move(scratch.m_arrElements));
                    if (reach(lb) < wire || lb.Width() <= wire + 0.02 || lb.Height() <= wire + 0.02) break;
                    loopOffset += sign * stepSize;
                }
                m_clearCornersThisPass = keepClear;
                if (!loops.empty()) {
                    // Innermost first; each loop joined to the start of the next outer one.
                    std::vector<PathElement> block;
                    const TrackAttributeRecord la = attribute(o, 0, false);
                    // The loops were built from the outside in and are written in reverse, so the
                    // wire clears the core outwards from the start hole. The join after the
                    // outermost loop leads to the first element of cut 0.
                    for (size_t i = loops.size(); i-- > 0;) {
                        const auto& l = loops[i];
                        block.insert(block.end(), l.begin(), l.end());
                        const Point3 next = i > 0            ? loops[i - 1].front().start
                                            : k0 < out.size() ? out[k0].start
                                                              : l.back().end;
                        PathElement join = LineBetween(m_gen.lead, l.back().end, next);
                        join.moveFlags = m_gen.lead.moveFlags;
                        join.sideBits = 4;
                        join.segmentKind = kSegLeadIn;
                        join.sourceId = -1;
                        la.WriteAt(join, 72);
                        block.push_back(join);
                    }
                    // k0 is left unchanged on purpose: it now names the innermost loop, so the
                    // jump, record and lead inserted below aim at that loop and not at the
                    // finished contour.
                    out.insert(out.begin() + static_cast<std::ptrdiff_t>(k0), block.begin(), block.end());
                    m_gen.chiplessLoops = static_cast<int>(loops.size());
                    chiplessAdded = true;
                }
            }
        }

        if (r != 1) break;

        // Copies kept for the trim-cut and composite passes.
        if (trimMode && !firstBuildOfCut1)
            m_cutLists[static_cast<size_t>(c)].assign(out.begin() + static_cast<std::ptrdiff_t>(k0), out.end());
        // The copy is taken before the step record and lead go in, so it holds contour elements
        // only. Composite mode then cuts the track back to k0 and repeats the pass with the same
        // c; the flag set here makes the repeat use cut 1's own offset.
        if (firstBuildOfCut1) {
            m_passLists[2].assign(out.begin() + static_cast<std::ptrdiff_t>(k0), out.end());
            cut1FirstDone = true;
            if (composite) {
                out.resize(k0);
                continue;  // cut 1 again, second phase
            }
        }

        // B5. Jump line and the start the lead-out returns to.
        if (c == 0) {
            const bool fromTarget = k0 > 0 && m_tempTrackValid == 0;
            const bool fromTrack =
                m_tempTrackValid && m_breakCut && !rq.trackEditMode && !m_pCurTrack->m_arrElements.empty();
            if (fromTarget || fromTrack) {
                Point3 from{};
                bool have = false;
                if (fromTrack && !fromTarget) {
                    from = m_pCurTrack->m_arrElements.back().end;
                    have = true;
                } else {
                    // Walks back over parameter and taper records, which have no useful end point,
                    // to the last real geometry.
                    for (size_t i = k0; i-- > 0;)
                        if (out[i].kind <= kKindCircle) {
                            from = out[i].end;
                            have = true;
                            break;
                        }
                    if (have) m_trackA.SetJumpCount(m_trackA.JumpCount() + 1);
                }
                if (have) {
                    const Point3 to = (m_noLeadLine && k0 < out.size()) ? out[k0].start : m_pickPoint2;
                    PathElement jump = LineBetween(ZeroElement(), from, to);
                    jump.moveFlags = 1;
                    jump.sideBits = 4;
                    jump.segmentKind = m_jumpAsCut ? kSegContour : kSegJump;
                    jump.sourceId = -1;
                    attribute(o, 0, false).WriteAt(jump, 56);
                    // The wire already stands at the new start, so a jump line would have no
                    // length. The previous transition is marked and a pause is added to the
                    // program text instead, and k0 stays as it is because nothing was inserted.
                    if (jump.length < 0.001) {
                        if (!m_jumpAsCut) {
                            MarkPreviousTransition(out, static_cast<int>(k0));
                            std::string line;
                            FormatPause(line, P.codeDialect);
                            m_pCurTrack->m_strText += line;
                            m_gen.pauseAppended = 1;
                        }
                    } else {
                        insertAt(k0, jump);
                        ++k0;
                    }
                }
            }
            // A pass that wrote no element of its own starts where the wire is.
            const Point3 wire = out.empty() ? m_pickPoint2 : out.back().end;
            // Where a lead-out without a lead line returns to. After an even number of cuts that
            // is the beginning of cut 0, after an odd number the place where cut 0 ended. It has
            // to be taken here, after the jump has moved k0 and before the records go in, so that
            // out[k0] is still the contour's first element.
            m_gen.contourStart =
                ((P.cutCount % 2 == 0 || m_noLeadLine) && k0 < out.size()) ? out[k0].start : wire;
        }

        // B6. Step record.
        const TrackAttributeRecord cutAttr = attribute(o, 0, false);
        if (c == 0 || (trimMode && firstBuildOfCut1)) attr0 = cutAttr;
        const bool refresh = c == 0 || (trimMode && firstBuildOfCut1);
        const PathElement record = fillStepRecord(c, c, refresh, attr0);
        if (trimMode || composite) {
            const size_t slot = (c == 1 && cut1FirstDone && !firstBuildOfCut1) ? 7 : static_cast<size_t>(c);
            if (refresh) m_cutAttributes[std::min<size_t>(slot, 8)] = attr0;
        }
        if (trimMode) m_passParamRecords[static_cast<size_t>(c)] = record;
        // For this dialect the record of a taper cut goes behind the lead instead of in front of
        // it. Each branch of the lead step inserts it exactly once.
        const bool deferRecord = P.codeDialect == 3 && P.cutMode >= 1;
        if (!deferRecord) insertAt(k0++, record);

        // B7. Pauses between cuts.
        if (P.cutCount > 1 && !chiplessApplies) {
            // A pause before each tool change already stops the machine after the first cut, so
            // the option for the first cut is looked at only when the other is off.
            if (c >= 1 && P.pauseBeforeToolChange)
                MarkPreviousTransition(out, static_cast<int>(k0));
            else if (c == 0 && P.pauseAfterFirstCut && !P.pauseBeforeToolChange)
                MarkPreviousTransition(out, static_cast<int>(out.size()));
        }
        if (P.cutCount > 1) m_trackA.SetMultiCut(1);

        // B8. Lead.
        if (!(c == 0 && m_noLeadLine)) {
            if (c == 0 && taper) {
                PathElement t = m_gen.lead;
                t.kind = kKindTaper;
                t.sourceId = -1;
                PutF32(t, TaperRecordBytes::kAngle, P.taperAngle);
                PutF32(t, TaperRecordBytes::kSignedAngle, m_signedTaperAngle);
                insertAt(k0++, t);
                m_gen.leadTaperAngle = m_signedTaperAngle;
            }
            // Runs from where the wire stands to the contour's first element, which k0 still
            // names. For later cuts this is the short step between one cut's end and the next
            // cut's start.
            PathElement lead = LineBetween(m_gen.lead, m_gen.lead.start, out[std::min(k0, out.size() - 1)].start);
            lead.sourceId = -1;
            if (c == 0) {
                lead.segmentKind = kSegLeadIn;
                if (rq.leadElemIndex >= 0 && static_cast<size_t>(rq.leadElemIndex) < drawing.size())
                    m_drawing.m_arrElements[static_cast<size_t>(rq.leadElemIndex)].sourceId = -1;
                // Only the two low bits are replaced: 0 without an inclined top, 1 with its
                // variable taper, 3 otherwise. A byte of 0xA4 becomes 0xA7 in the last case.
                const uint8_t inclined = P.inclinedTop ? (P.inclinedVarTaper ? 1 : 3) : 0;
                PutByte(lead, TaperRecordBytes::kInclinedTop,
                        static_cast<uint8_t>((ByteAt(lead, TaperRecordBytes::kInclinedTop) & ~3u) | inclined));
            } else {
                lead.segmentKind = kSegLeaveEdge;
            }
            taperValues(lead);
            const TrackAttributeRecord la = attribute(o, c, false);
            la.WriteAt(lead, 72);
            if (trimMode || composite) m_cutAttributes[static_cast<size_t>(std::min(c, 8))] = la;
            const bool firstOfTrack =
                k0 <= 1 && (!m_tempTrackValid || (m_breakCut && m_pCurTrack->m_arrElements.size() <= 1));
            lead.sideBits = firstOfTrack ? 6 : 4;
            if (!backward && !out.empty() && out.front().kind > kKindCircle) {
                out.front().start = lead.start;
                out.front().end = lead.start;
            }
            if (c == 0 && (P.codeDialect == 3 || P.codeDialect == 4) && P.cutMode >= 1 && P.cutCount > 1 &&
                lead.length > 0.0) {
                // Length of the second part of the split lead, measured back from the contour:
                // 0.26, or half the lead when it is no longer than that, so that both parts keep
                // some length.
                double d = lead.length <= 0.26 ? lead.length * 0.5 : 0.26;
                const CEntityData* other = P.cutMode == 2 ? &m_trackB : (P.cutMode == 3 ? &m_trackA : nullptr);
                if (other && k0 + 1 < other->m_arrElements.size() &&
                    other->m_arrElements[k0 + 1].segmentKind == kSegSplitLeadIn) {
                    const double a = other->m_arrElements[k0].length, b = other->m_arrElements[k0 + 1].length;
                    // When the other profile already has a split lead, its proportions are taken
                    // over so the two profiles divide alike. Parts of 3 and 1 there split a lead
                    // of 8 here into 6 and 2. Both tracks are read at the same index, so their
                    // records must come in the same order up to this point.
                    if (a + b > 0.0 && std::isfinite(a + b)) d = lead.length * b / (a + b);
                }
                Point3 X{};
                PointAlongElement(d, lead, X, false);
                PathElement first = lead, second = lead;
                first.end = X;
                second.start = X;
                second.sideBits = 4;
                second.segmentKind = kSegSplitLeadIn;
                UpdateElementLength(first);
                UpdateElementLength(second);
                insertAt(k0++, first);
                insertAt(k0++, second);
            } else {
                insertAt(k0++, lead);
            }
            // The lead is prolonged past the contour start by seamLeadLen and traced back, so the
            // wire returns to the start before the contour cut. Its attribute bytes are cleared so
            // that it does not repeat those of the lead.
            if (c == 0 && P.seamLead && closed && cutInInside && lead.length > 0.0) {
                Point3 X{};
                if (PointAlongElement(lead.length + P.seamLeadLen, lead, X, true)) {
                    PathElement spur = LineBetween(lead, lead.end, X);
                    spur.sideBits = 4;
                    spur.segmentKind = kSegOutAndBack;
                    std::memset(spur.Bytes() + 72, 0, TrackAttributeRecord::kSize);
                    PathElement back;
                    ReverseElement(spur, back);
                    insertAt(k0++, spur);
                    insertAt(k0++, back);
                }
            }
            if (deferRecord) insertAt(k0++, record);
        } else if (deferRecord) {
            insertAt(k0++, record);
        }
        m_gen.lead.start = out.back().end;

        // B10. In local trim-cut mode the first build of cut 1 (at cut 0's
        // offset without allowance) is followed by cut 1 at its own offset.
        if (!(trimMode && firstBuildOfCut1)) ++c;
    }
    if (r == 1 && N > 0 && c < N) r = 0;

    // C. Tab phase: the tab the main cuts left standing.
    if (r == 1 && tabOn && ((!closed && P.tabOneCut && P.cutCount > 1) || (closed && !inside))) {
        m_tabRemainderMode = 1;
        if (P.pauseBeforeTab) MarkPreviousTransition(out, static_cast<int>(out.size()));
        // A tab taken in one cut, or a track without offset, needs one pass here; otherwise the
        // tab gets as many cuts as the contour.
        const int T = (P.tabOneCut || P.noOffset) ? 1 : P.cutCount;
        m_lastPass = false;
        const size_t s0 = out.size();
        for (int t = 0; t < T && r == 1; ++t) {
            m_lastPass = t == T - 1;
            m_firstPass = t == 0;
            m_passIndex = t;
            m_clearCornersThisPass = T == 1 ? 1 : (P.clearOneCutOnly ? (t == P.clearCutIndex) : (t < 3));
            const size_t k = out.size();
            double o = 0.0;
            if (!P.noOffset) {
                // A tab cut several times uses each cut's own offset. A tab cut once uses the last
                // cut's allowance and gap plus the manual amount if it is finished by hand, else
                // cut 0's distance without allowance. With a single cut in all, the tab gets the
                // same offset as the contour.
                const int last = P.cutCount - 1;
                if (!P.tabOneCut && P.cutCount != 1)
                    o = CutOffset(t, side, false);
                else if (P.manualFinish && P.cutCount > 1)
                    o = P.wireDia / 2.0 +
                        (static_cast<int8_t>(P.stepBytes[static_cast<size_t>(last)][0]) +
                         P.stepBytes[static_cast<size_t>(last)][3]) * 0.001 +
                        P.manualFinishAmount + P.sizeAdjust;
                else if (P.tabOneCut && P.cutCount > 1)
                    o = CutOffset(0, side, true);
                else
                    o = CutOffset(last, side, false);
                if (!side) o = -o;
                if (taperShiftOn) {
                    const bool s = closed ? ccw : side;
                    o = s ? o + taperShift : o - taperShift;
                }
            }
            // After an even number of main cuts the wire is back at the cut-in point, on the far
            // side of the tab, so the first tab cut runs in reverse; after an odd number it stands
            // at the tab's near edge and goes forwards. Further tab cuts alternate, and the offset
            // and side flip with the direction.
            const bool reversed = (P.cutCount % 2 == 0) == (t % 2 == 0);
            const double po = reversed ? -o : o;
            const bool ps = reversed ? !side : side;
            if (circle) {
                r = piece(&tabPiece, &tabPiece, p, p, false, reversed, po, true, ps, false);
            } else if (!closed) {
                if (te == q)
                    r = piece(&tabPiece, &tabPiece, q, q, false, reversed, po, true, ps, false);
                else
                    r = reversed ? piece(D(q), &tabPiece, q, te, false, true, po, true, ps, false)
                                 : piece(&tabPiece, D(q), te, q, false, false, po, true, ps, false);
            } else {
                // On a joint the tab ends at the element before the cut-in
                // point (q); the element at p is the main cuts' first.
                const int ep = cutInInside ? p : q;
                const PathElement* E =
                    cutInInside ? ((te == p && P.tabWidth < m_cutInPieceB.length) ? &tabPiece : &m_cutInPieceB)
                                : (q == te ? &tabPiece : D(q));
                r = reversed ? piece(E, &tabPiece, ep, te, false, true, po, true, ps, false)
                             : piece(&tabPiece, E, te, ep, false, false, po, true, ps, false);
            }
            const bool built = r == 1 && out.size() > k;
            // e, h. A pause shortly before the tab breaks off.
            if (built && T == 1 && P.cutCount > 1 && P.pauseBeforeTabBreak && P.tabBreakPauseDist != 0.0f &&
                P.tabWidth > P.tabBreakPauseDist + 0.2f) {
                // The stop belongs tabBreakPauseDist before the end. If the last element is 3 long
                // and the distance 0.5, it is split into 2.5, marked as a pause, and 0.5 cut after
                // the stop. An element too short to split carries the pause itself.
                PathElement& lastE = out.back();
                if (lastE.length >= P.tabBreakPauseDist && IsLineOrArc(lastE)) {
                    Point3 X{};
                    PathElement a = ZeroElement(), b = ZeroElement();
                    if (PointAlongElement(P.tabBreakPauseDist, lastE, X, false) &&
                        SplitElementAtPoint(lastE, 0, X, a, b, true, true, m_geomTol)) {
                        const PathElement whole = lastE;
                        for (PathElement* piecePart : {&a, &b}) {
                            piecePart->sideBits = whole.sideBits;
                            piecePart->moveFlags = whole.moveFlags;
                            piecePart->segmentKind = whole.segmentKind;
                            piecePart->sourceId = whole.sourceId;
                        }
                        a.segmentKind = kSegPause;
                        out.back() = a;
                        out.push_back(b);
                    }
                } else {
                    markLast();
                }
            }
            // f. Back over the tab.
            if (built && closed && P.cutCount % 2 == 0 && P.tabOneCut && !P.returnLineOn) {
                // After an even number of main cuts the single tab cut ends at the near edge of
                // the tab; this sends the wire back over it. The reversed elements are gathered in
                // their own list first, because inserting while reading would disturb the range
                // being read.
                const size_t end = out.size();
                std::vector<PathElement> back;
                for (size_t i = end; i-- > k;) {
                    if (!out[i].IsMotion()) continue;
                    PathElement b;
                    ReverseElement(out[i], b);
                    // Reversing the travel swaps the side, so the codes 1 and 2 in the low two
                    // bits change places.
                    const uint8_t sideBits = out[i].sideBits & 3;
                    b.sideBits = static_cast<uint8_t>(out[i].sideBits & ~0xBBu);
                    b.sideBits |= sideBits == 1 ? 2 : (sideBits == 2 ? 1 : 0);
                    back.push_back(b);
                }
                // The run is bracketed by a code in bits 3 to 5: 4 on the first element, 5 on the
                // last, 6 on a single one and 0 between, with bit 7 on the first. Three elements
                // thus get 0xA0, 0x00 and 0x28, each combined with its side bits.
                for (size_t i = 0; i < back.size(); ++i) {
                    int code = 0;
                    bool bit7 = false;
                    if (i == 0) {
                        code = back.size() == 1 ? 6 : 4;
                        bit7 = true;
                    } else if (i + 1 == back.size()) {
                        code = 5;
                    }
                    back[i].sideBits = static_cast<uint8_t>((back[i].sideBits & 3) | (code << 3) | (bit7 ? 0x80 : 0));
                }
                out.insert(out.end(), back.begin(), back.end());
            }
            // g. Step record of the tab cut.
            size_t firstOfCut = k;
            const TrackAttributeRecord ta = attribute(o, t, true);
            if (P.cutCount != 1) {
                const int stepIndex = (P.cutCount < 2 || !P.tabOneCut) ? std::min(t, kMaxCuts - 1) : kOneCutStep;
                PathElement rec = fillStepRecord(t, stepIndex, true, ta);
                if (trimMode) m_passParamRecords[static_cast<size_t>(std::min(t, kMaxCuts - 1))] = rec;
                insertAt(k, rec);
                ++firstOfCut;
                if (P.cutCount > 1 && t > 0 && P.pauseBeforeToolChange) MarkPreviousTransition(out, static_cast<int>(k + 1));
            }
            // i. The lead that reaches the tab cut.
            if (built && firstOfCut < out.size()) {
                const Point3 tabStart = out[firstOfCut].start;
                // Repeated tab cuts lie at different offsets, so each gets a lead. A single one
                // gets it only when the wire is not already at the start of the tab.
                if (T >= 2 || ((P.tabOneCut || P.cutCount == 1) && !PointsCoincide(tabStart, m_gen.lead.start))) {
                    PathElement lead = LineBetween(m_gen.lead, m_gen.lead.start, tabStart);
                    lead.sourceId = -1;
                    lead.segmentKind = kSegLeaveEdge;
                    lead.sideBits = 4;
                    taperValues(lead);
                    ta.WriteAt(lead, 72);
                    if (trimMode) m_cutAttributes[8] = ta;
                    size_t leadAt = firstOfCut;
                    // The first tab cut is approached along its own direction: its first element
                    // is prolonged backwards by the lead's length, and a stub of at most 0.065
                    // heads for that point before the lead turns to the tab. The stub goes in at
                    // k, in front of the step record, which is why the lead's index moves up by
                    // one.
                    if (t == 0 && P.cutCount > 1 && lead.length > 0.0) {
                        Point3 X{};
                        if (PointAlongElement(-lead.length, out[firstOfCut], X, true)) {
                            PathElement stub = LineBetween(lead, lead.start, X);
                            if (stub.length > 0.065) {
                                Point3 Y{};
                                PointAlongElement(0.065, stub, Y, true);
                                stub.end = Y;
                                UpdateElementLength(stub);
                            }
                            if (!P.pauseBeforeTab) stub.sideBits = 5;
                            insertAt(k, stub);
                            ++leadAt;
                            lead = LineBetween(lead, stub.end, tabStart);
                        }
                    }
                    insertAt(leadAt, lead);
                    const size_t after = leadAt + 1;
                    if (after < out.size() && IsLineOrArc(out[after]) && !PointsCoincide(out[after].start, lead.end)) {
                        PathElement link = LineBetween(lead, lead.end, out[after].start);
                        std::memset(link.Bytes() + 72, 0, TrackAttributeRecord::kSize);
                        insertAt(after, link);
                    }
                }
            }
            if (!out.empty()) m_gen.lead.start = out.back().end;
        }
        // 4. Pause after the tab.
        if (r == 1 && P.pauseAfterTab) {
            if (P.cutCount % 2 == 1 || !P.tabOneCut) {
                MarkPreviousTransition(out, static_cast<int>(out.size()));
            } else {
                // Here the track may end with the way back over the tab, so the stop is put on the
                // first real tab element instead of the end. Bit 2 of the side bits marks leads
                // and joins, which are passed over.
                for (size_t i = s0 + 1; i < out.size(); ++i)
                    if (out[i].kind <= kKindCircle && !(out[i].sideBits & 4) && out[i].segmentKind != kSegPause) {
                        out[i].segmentKind = kSegPause;
                        break;
                    }
            }
        }
        if (trimMode) m_passLists[1].insert(m_passLists[1].end(), out.begin() + static_cast<std::ptrdiff_t>(s0), out.end());
    }

    // D. Lead-out and the taper return line.
    const bool compositeLeadOut = side == ccw && !m_noLeadLine && P.edgeTaperComposite && P.taperAngle != 0.0f &&
                                  (twoProfiles || P.codeDialect > 2);
    if (r != 1) {
        if (r == 2)
            ShowEngineMessage(Cp936(u8"提示"),
                              Cp936(u8"切入点或者终点位置有极微小线段或圆弧不能生成轨迹，请选择其它切入点或者处理图纸。"),
                              TrackEngineHost::Icon::Information);
        else if (!m_gen.messageShown)
            ExplainFailedBuild(contourSource, std::fabs(lastOffset), inside);
        return false;
    }
    if (out.empty()) return false;
    // Only a track with a single cut can do without a lead-out. With two or more cuts the block
    // below is entered, and it decides for itself whether a line is drawn.
    const bool noLeadOut = P.cutCount < 2 && ((m_noLeadLine && closed) ||
                                               (rq.noExitLine && P.cutMode < 2 && !compositeLeadOut && !rq.ctrlRepeat));
    if (!noLeadOut) {
        PathElement E = LineBetween(m_gen.lead, out.back().end, out.back().end);
        E.sourceId = -1;
        E.sideBits = 4;
        E.segmentKind = kSegLeadOut;
        auto finish = [&](const Point3& end) {
            E.end = end;
            UpdateElementLength(E);
        };
        if (rq.pickState == 6) {
            bool use = true;
            // Without a lead line or exit line the picked exit point is ignored and the track goes
            // back to contourStart; an open contour without an exit line gets no line at all.
            if ((m_noLeadLine && closed) || rq.noExitLine) {
                use = P.cutCount >= 2 && (closed || !rq.noExitLine);
                finish(m_gen.contourStart);
            } else {
                finish(rq.exitPoint);
                // Shift asks for a stop before the wire leaves, so the last contour element that
                // is not already marked becomes a pause.
                if (rq.shiftHeld)
                    for (size_t i = out.size(); i-- > 0;)
                        if (IsLineOrArc(out[i]) && out[i].segmentKind == kSegContour) {
                            out[i].segmentKind = kSegPause;
                            break;
                        }
            }
            if (use) {
                AppendStepRecord(E, target);
                out.push_back(E);
            }
        } else if (!m_tempTrackValid || m_breakCut || P.cutCount < 2) {
            const bool toStart = m_noLeadLine || (rq.noExitLine && !compositeLeadOut && !rq.ctrlRepeat);
            finish(toStart ? m_gen.contourStart : m_pickPoint2);
            // A wire that already stands at its goal gets neither a line nor the step record that
            // goes with it.
            if (E.length > 0.0005) {
                const bool returnLine =
                    !m_tempTrackValid && P.returnLineOn && P.cutMode <= 1 && !compositeLeadOut && !rq.ctrlRepeat;
                if (returnLine && P.returnLineLen < 0.5f) {
                    AppendStepRecord(E, target);
                } else if (returnLine && closed && !rq.wantExitPoint && P.returnLineLen >= 0.5f &&
                           P.returnLineLen < E.length - 0.001) {
                    // A long lead-out is cut down to the return line's length: 10 with a return
                    // length of 3 ends after 3. The point is found on the full line, before finish
                    // shortens it.
                    Point3 X{};
                    const bool haveX = PointAlongElement(P.returnLineLen, E, X, true);
                    AppendStepRecord(E, target);
                    if (haveX) finish(X);
                    out.push_back(E);
                } else {
                    AppendStepRecord(E, target);
                    out.push_back(E);
                }
            }
        } else {
            // A multi-cut track on a valid temporary track without a break cut goes home in two
            // steps, first to the contour start and then to the pick point if that lies elsewhere.
            finish(m_gen.contourStart);
            AppendStepRecord(E, target);
            out.push_back(E);
            if (!PointsCoincide(m_gen.contourStart, m_pickPoint2)) {
                PathElement home = LineBetween(E, m_gen.contourStart, m_pickPoint2);
                out.push_back(home);
            }
        }
    }

    // D6. Taper return line.
    if (taper && !(twoProfiles && P.inclinedTop)) {
        float v = 0.002f;
        // Decides whether the taper leans so that the wire has to clear the whole spread over the
        // thickness. If not, v stays at the nominal 0.002.
        const bool flip = closed ? (((P.topIsDrawing == 0) != (P.taperAngle < 0.0f)) != (side != ccw))
                                 : P.taperAngle > 0.0f;
        if (flip) {
            v = std::tan(std::fabs(P.taperAngle) * 3.1415927f / 180.0f) * P.thickness + 0.002f;
            const PathElement lt = LineBetween(rq.leadTemplate, rq.leadTemplate.start, rq.leadTemplate.end);
            if (v > lt.length) {
                // The lead is shorter than the spread. Both its ends are marked for the user, but
                // the track is still finished and returned.
                m_breakMarks.push_back(rq.leadTemplate.end);
                m_breakMarks.push_back(rq.leadTemplate.start);
            }
        }
        // The sign of v picks the side the return line leaves to. An open contour follows the
        // wire's side and an inside cut the contour's direction; for an outside cut the direction
        // of the last pass matters too, so an even cut count also looks at how the tab was cut.
        if (!closed) {
            if (!side) v = -v;
        } else if (side == ccw) {
            if (!ccw) v = -v;
        } else if (P.cutCount % 2 == 0) {
            if ((P.tabOneCut != 0) != ccw) v = -v;
        } else if (ccw) {
            v = -v;
        }
        const PathElement& lastE = out.back();
        // A straight lead-out at least as long as v already takes the wire clear and is kept. With
        // v at 2.098 a lead-out of 1.5 is removed and replaced by a line from the end of the last
        // cut. lastE refers to the removed element after pop_back and must not be read again.
        if (!(lastE.segmentKind == kSegLeadOut && lastE.kind == kKindLine && std::fabs(v) <= lastE.length)) {
            if (lastE.segmentKind == kSegLeadOut) out.pop_back();
            // One trailing record is stepped over to reach the last line or arc. If there is none,
            // or no offset point can be found, the track ends without a return line and still
            // counts as built.
            size_t li = out.size();
            if (li > 1 && !IsLineOrArc(out[li - 1])) --li;
            if (li > 0 && IsLineOrArc(out[li - 1])) {
                const PathElement& base = out[li - 1];
                Point3 X{};
                if (OffsetEndpoint(base, X, v, false)) {
                    PathElement ret = LineBetween(rq.leadTemplate, base.end, X);
                    ret.sourceId = -1;
                    ret.sideBits = 4;
                    ret.segmentKind = kSegLeadOut;
                    out.push_back(ret);
                }
            }
        }
    }
    m_gen.trackUnsaved = 1;
    return true;
}

}  // namespace sparvik
