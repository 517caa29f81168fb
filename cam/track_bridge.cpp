// The side of the wire and the tab layout of a picked contour, the circle
// split of a tab, and the step record in front of a lead-out.
#include <cmath>
#include <cstring>

#include "cam/track_engine.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The complement keeps element 0 distinct when run backwards: entry -1 is element 0 reversed,
// entry -4 is element 3 reversed.
int ElementOf(int entry) { return entry >= 0 ? entry : ~entry; }

// Folds atan2's negative half into 0 to 2 pi, so a point straight below the centre gives 3 pi / 2.
// SplitCircleForTab relies on this range when it corrects its angles by a single turn.
double AngleOfPoint(const Point3& p, const Point3& c) {
    double a = std::atan2(p.y - c.y, p.x - c.x);
    if (a < 0) a += kTwoPi;
    return a;
}

}  // namespace

// d is the length of K along the circle; T takes the rest. With radius 10 and a tab of 2,
// PlaceBridge passes d = 60.832, so K sweeps about 6.083 rad and T about 0.2.
void TrackEngine::SplitCircleForTab(double d, const PathElement& C, PathElement& T, PathElement& K, const Point3& P,
                                    bool flag) const {
    const double R = C.radius;
    const double e = R > 0.0 ? d / R : 0.0;
    const double alpha = AngleOfPoint(P, C.centre);
    auto arc = [&](PathElement& out, double startAngle, double sweep) {
        out = C;
        out.kind = kKindArc;
        out.arcPlane = 0;
        out.centre = C.centre;
        out.radius = R;
        out.startAngle = startAngle;
        out.sweep = sweep;
        out.start = {C.centre.x + R * std::cos(startAngle), C.centre.y + R * std::sin(startAngle), 0.0};
        out.end = {C.centre.x + R * std::cos(startAngle + sweep), C.centre.y + R * std::sin(startAngle + sweep), 0.0};
        out.length = std::fabs(sweep) * R;
    };
    // The cut has to begin at P in either travel direction. With flag set the pieces are run
    // against their stored direction, so K ends at P and T starts there; otherwise K starts at P
    // and T ends there.
    if (flag) {
        double ks = alpha - e;
        if (ks < 0) ks += kTwoPi;
        arc(T, alpha, kTwoPi - e);
        arc(K, ks, e);
        // The given point replaces the computed one in both pieces, so rounding in the sine and
        // cosine leaves no gap at P.
        T.start = P;
        K.end = P;
    } else {
        double ts = alpha + e;
        if (ts >= kTwoPi) ts -= kTwoPi;
        arc(K, alpha, e);
        arc(T, ts, kTwoPi - e);
        K.start = P;
        T.end = P;
    }
}

// Measures the tab back from the end of the travel and splits the element in which it begins, then
// determines the side. A refusal can come after p, q, m_tabEndChainPos or the split values were
// written, so they mean nothing once 0 is returned.
int TrackEngine::PlaceBridge(const GenerateRequest& rq, int& p, int& q, int& unused1, int& unused2) {
    unused1 = unused2 = 0;
    const auto& drawing = m_drawing.m_arrElements;
    const int n = static_cast<int>(m_pickList.size());
    if (n <= 0) return 0;
    p = std::clamp(m_cutInChainPos, 0, n - 1);
    const bool closed = m_contourClosed;
    // On a closed contour q is the position travelled just before p, wrapping at the ends: n = 4,
    // p = 0 and forward travel give 3. An open contour takes position 0, or the last one when p is
    // 0.
    if (closed)
        q = m_travelReversed ? (p + 1) % n : (p - 1 + n) % n;
    else
        q = p != 0 ? 0 : n - 1;
    const int jIndex = ElementOf(rq.stepCutInElement);
    if (jIndex < 0 || static_cast<size_t>(jIndex) >= drawing.size()) return 0;
    const PathElement& J = drawing[static_cast<size_t>(jIndex)];
    // Adding n before the second modulo brings negative positions into range, because the C++
    // remainder keeps the dividend's sign: -1 with n = 4 becomes 3.
    auto entryAt = [&](int pos) { return m_pickList[static_cast<size_t>(((pos % n) + n) % n)]; };
    auto drawingAt = [&](int pos) -> const PathElement* {
        const int idx = ElementOf(entryAt(pos));
        if (idx < 0 || static_cast<size_t>(idx) >= drawing.size()) return nullptr;
        return &drawing[static_cast<size_t>(idx)];
    };
    const double w = static_cast<double>(m_params.tabWidth);
    const bool tab = m_params.leaveTab != 0 && w > 0.0;
    auto refuseOnEnd = [&]() {
        ShowEngineMessage(Cp936(u8"提示"), Cp936(u8"预留台边（留边）的宽度值不允许和线段长度重合，请修改预留台边宽度值。"),
                          TrackEngineHost::Icon::Information);
        return 0;
    };
    // Splits the element at position pos at distance d along the travel.
    auto splitAt = [&](const PathElement& element, int pos, double d) {
        m_gen.tabSplitDistance = d;
        m_gen.tabSplitElement = element;
        // d counts from the end at which the travel enters the element. That is its stored start
        // when exactly one of reversed travel and a backwards entry fails to apply in the forward
        // sense: a forward entry with forward travel, or a backwards entry with reversed travel.
        const bool fromStart = (m_travelReversed != 0) != (entryAt(pos) >= 0);
        return CutElementAtDistance(d, element, m_gen.tabPiece, m_gen.tabEndPiece, fromStart, m_geomTol) != 0;
    };

    if (tab && closed) {
        if (J.kind == kKindCircle) {
            if (w + 0.001 >= J.length) return 0;
            const double d = J.length - w;
            m_gen.tabSplitDistance = d;
            m_gen.tabSplitElement = J;
            SplitCircleForTab(d, J, m_gen.tabPiece, m_gen.tabEndPiece, m_pickPoint, m_travelReversed != 0);
            m_tabEndChainPos = p;
        } else {
            // When the cut starts and closes within one element, piece B is the last stretch
            // travelled, so its length counts towards the tab before any whole element does.
            double sum = m_cutInElement == m_startElement ? m_cutInPieceB.length : 0.0;
            m_tabEndChainPos = p;
            bool found = sum > w + 0.001;
            if (!found && std::fabs(sum - w) >= 0.005) {
                // The walk goes against the travel, starting at q, because the tab is the last
                // part of the contour.
                const int step = m_travelReversed ? 1 : -1;
                for (int k = 0; k < n; ++k) {
                    const int pos = ((q + k * step) % n + n) % n;
                    const PathElement* e = drawingAt(pos);
                    if (!e) return 0;
                    sum += e->length;
                    if (sum > w + 0.001 || std::fabs(sum - w) < 0.005) {
                        m_tabEndChainPos = pos;
                        found = true;
                        break;
                    }
                }
            }
            // A tab edge this close to an element's end would leave a sliver next to the joint, so
            // the width is refused with a message.
            if (std::fabs(sum - w) < 0.005) return refuseOnEnd();
            if (!found) return 0;
            // The surplus is the part of the element still cut before the tab. With w = 3 and
            // elements of 2 and then 5 walked back, sum is 7 and d is 4, leaving 1 + 2 for the
            // tab.
            const double d = sum - w;
            const PathElement* element = drawingAt(m_tabEndChainPos);
            const bool onJointOfTwo = n == 2 && m_cutInElement != m_startElement;
            if (m_tabEndChainPos == p && !onJointOfTwo && m_cutInElement == m_startElement)
                element = w > m_cutInPieceB.length ? &m_cutInPieceA : &m_cutInPieceB;
            if (!element || !splitAt(*element, m_tabEndChainPos, d)) return 0;
        }
    } else if (tab && !closed) {
        if (m_params.cutCount % 2 == 0 && m_params.tabOneCut) return 0;
        // An open contour is measured from the end opposite the cut-in towards it, without
        // wrapping.
        const int start = p != 0 ? 0 : n - 1;
        const int step = p != 0 ? 1 : -1;
        double sum = 0.0;
        bool found = false;
        for (int k = 0; k < n; ++k) {
            const int pos = start + k * step;
            const PathElement* e = drawingAt(pos);
            if (!e) return 0;
            sum += e->length;
            if (sum > w + 0.001 || std::fabs(sum - w) < 0.005) {
                m_tabEndChainPos = pos;
                found = true;
                break;
            }
        }
        if (found && std::fabs(sum - w) < 0.005) return refuseOnEnd();
        if (!found) return 0;
        const PathElement* element = drawingAt(m_tabEndChainPos);
        if (!element || !splitAt(*element, m_tabEndChainPos, sum - w)) return 0;
    }

    // The side: a test offset whose sign the threading point, the forced
    // side or the chosen arrow decides.
    double H = 0.05;
    const bool geometric = (rq.sideFromThreadPoint && m_params.offsetSide == 0) ||
                           (m_params.offsetSide == 3 && (m_params.autoProgMode > 0 || m_pickState == 1));
    const GeomTolerance& tol = m_geomTol;
    if (geometric) {
        const int entry = entryAt(p);
        const double a2 = VectorAngle(m_pickPoint2.y - m_pickPoint.y, m_pickPoint2.x - m_pickPoint.x, tol);
        // The sine is negative when the threading point lies right of the travel. Travelling along
        // +x with the point straight below, a2 - a1 is 270 degrees and H turns negative.
        if (J.kind == kKindLine) {
            double ux = J.end.x - J.start.x, uy = J.end.y - J.start.y;
            if ((entry >= 0) == (m_travelReversed != 0)) ux = -ux, uy = -uy;
            const double a1 = VectorAngle(uy, ux, tol);
            if (std::sin(a2 - a1) < 0) H = -H;
        } else if (J.kind == kKindArc || J.kind == kKindCircle) {
            double a1 = VectorAngle(m_pickPoint.y - J.centre.y, m_pickPoint.x - J.centre.x, tol);
            // a1 starts as the outward radius and is turned inward when the travel is
            // counter-clockwise, so that it points left of travel in both cases. The cosine then
            // tells whether the threading point lies on that side.
            if (((entry < 0) != (J.sweep > 0)) != (m_travelReversed != 0)) {
                a1 += 3.141592653589793;
                if (a1 > kTwoPi) a1 -= kTwoPi;
            }
            if (std::cos(a2 - a1) < 0) H = -H;
        }
        // At a joint, one element's direction alone can misjudge the side. The corner is therefore
        // built at the test offset, and if the way from it to the threading point crosses the
        // contour, the other side is taken.
        if (m_params.noOffset == 0 && m_cutInElement != m_startElement && n > 1) {
            auto travelEntry = [&](int pos) {
                const int e = entryAt(pos);
                return m_travelReversed ? ~e : e;
            };
            Point3 corner{};
            if (CornerBetween(drawing, corner, H, travelEntry(q), travelEntry(p)) == 1 &&
                SegmentCrossesPickList(corner, m_pickPoint2))
                H = -H;
        }
    } else if (rq.sideFromThreadPoint) {
        // The forced side is relative to the cutting direction: offsetSide 1 gives left with
        // m_reverseOption set and right without it.
        if (m_params.offsetSide != 3 && (m_params.offsetSide == 1) != (m_reverseOption != 0)) H = -H;
    } else if (rq.arrowChoice == 1) {
        H = -H;
    }
    return H >= 0 ? 1 : -1;
}

// E is changed in place: after a split it holds only the remainder, which the caller must append
// after the head and record pushed here. A single cut that needs no split appends nothing.
void TrackEngine::AppendStepRecord(PathElement& E, CEntityData& target) {
    const TrackParams& P = m_params;
    const bool side = m_offsetSideLeft;
    const bool ccw = m_reverseOption != 0;
    const bool compositeLeadOut =
        (side == ccw && m_noLeadLine == 0 && P.edgeTaperComposite != 0 && P.taperAngle != 0.0f &&
         (m_trackA.TaperTwoProfiles() != 0 || P.codeDialect >= 3)) ||
        m_gen.ctrlRepeat;
    UpdateElementLength(E);
    auto record = [&](bool withExtra) {
        PathElement r = m_gen.paramRecord;
        r.kind = kKindParameters;
        PutByte(r, StepRecordBytes::kHoleRadiusCode, m_gen.holeRadiusCode);
        PutByte(r, StepRecordBytes::kStepHeader, P.stepHeader);
        PutByte(r, StepRecordBytes::kMaterial, P.material);
        PutByte(r, StepRecordBytes::kCutCount, P.cutCount);
        PutByte(r, StepRecordBytes::kCutIndex, 0);
        PutByte(r, StepRecordBytes::kThicknessGrade, P.thicknessGrade);
        if (withExtra) std::memcpy(r.Bytes() + StepRecordBytes::kExtra, P.cutPairBytes[0].data(), 8);
        r.SetProcessStep(P.stepBytes[0].data());
        // Has to follow SetProcessStep, since the mark replaces a byte inside the step.
        PutByte(r, StepRecordBytes::kCutMark, StepRecordBytes::kCutMarkValue);
        PutByte(r, StepRecordBytes::kProcessMode, P.processMode);
        return r;
    };
    // The length limit leaves more than 0.1 of the lead-out once the 0.05 head is taken off.
    const bool split = (P.cutCount >= 2 || (compositeLeadOut && P.taperFirst != 0)) && P.inclinedTop == 0 &&
                       !(P.tabOneCut != 0 && side != ccw && (m_tabRemainderMode != 0 || m_trimSegMode == 0)) &&
                       E.length > 0.15;
    auto& out = target.m_arrElements;
    if (split) {
        Point3 X{};
        if (!PointAlongElement(0.05, E, X, true)) return;
        PathElement head = E;
        head.end = X;
        head.segmentKind = kSegLeadOutHead;
        UpdateElementLength(head);
        out.push_back(head);
        out.push_back(record(true));
        E.start = X;
        E.segmentKind = kSegLeadOut;
        UpdateElementLength(E);
    } else if (P.cutCount >= 2) {
        out.push_back(record(false));
    }
}

}  // namespace sparvik
