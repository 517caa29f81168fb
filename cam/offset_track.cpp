// Offsetting finished tracks once more: a wire change for the whole program,
// a local offset change, the bottom face of a taper program. Every source
// element yields one output element in the same order; contour elements
// move sideways with their corners solved again, everything that does not
// follow the contour (leads, jumps, tab pieces, corner-clearing spurs) keeps
// its outer ends and is attached again at the new contour points.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cam/clearance.h"
#include "cam/task_offset.h"
#include "cam/track_attribute.h"
#include "cam/track_engine.h"
#include "core/code_dialect.h"

namespace sparvik {

namespace {

constexpr uint8_t kSegSpur = 13;
constexpr double kHalfTurn = 3.14159265358979323846;

bool IsMotion(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc || e.kind == kKindCircle; }
bool FollowsContour(const PathElement& e) { return IsMotion(e) && !(e.sideBits & kSideReversalLocked); }
int PositionCode(const PathElement& e) { return (e.sideBits >> 3) & 7; }
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

Point3 WithZ(const Point3& p, double z) { return {p.x, p.y, z}; }


}  // namespace

int TrackEngine::OffsetTrack(const CEntityData& source, std::vector<PathElement>& out, double d, int first, int last,
                             const std::vector<int>& pickList, int usePickList) {
    const std::vector<PathElement>& src = source.m_arrElements;
    const int size = static_cast<int>(src.size());
    out.clear();
    m_offsetBreaches.clear();
    m_offsetSmallest = std::numeric_limits<double>::infinity();
    m_offsetRebuilt = 0;
    m_offsetUntraced = 0;
    if (first < 0) first = 0;
    if (last >= size) last = size - 1;
    if (first > last) return 1;
    if (!std::isfinite(d)) return 0;
    if (d == 0.0) {
        out.assign(src.begin() + first, src.begin() + last + 1);
        return 1;
    }

    auto amountOf = [&](const PathElement& e) {
        if (!usePickList) return d;
        for (int entry : pickList)
            if ((entry < 0 ? ~entry : entry) == e.sourceId) return d;
        return 0.0;
    };
    // The corner solvers offset to the left of travel; side bits of value 1
    // put the track's offset on the other side.
    auto solverAmount = [&](const PathElement& e) { return (e.sideBits & 3) == 1 ? -amountOf(e) : amountOf(e); };

    // ---- the contour: new start and end of every contour element ---------
    const int count = last - first + 1;
    std::vector<Point3> newStart(static_cast<size_t>(count)), newEnd(static_cast<size_t>(count));
    auto at = [&](int j) -> const PathElement& { return src[static_cast<size_t>(j)]; };
    auto corner = [&](int i, int k, Point3& p) {
        p = at(k).start;
        if (!CornerBetween(src, p, solverAmount(at(i)), i, k) || !Finite(p)) return false;
        p.z = at(k).start.z;
        return true;
    };

    // A closed piece is built again from the drawing's contour at its new
    // offset, the way generation offsets a contour: a fillet or short edge
    // that vanished at a larger offset comes back when the change brings the
    // wire closer to the part, an arc that a move away would collapse is
    // left out, and the result is measured against the drawing as a
    // generated cut is. 1 rebuilt into `result`; 0 the rebuilt contour would
    // come too close to the part or cannot be joined (refused, with marks);
    // -1 the piece is moved instead (across the part's edge, or not
    // traceable to the drawing).
    auto rebuildPiece = [&](const std::vector<int>& piece, std::vector<PathElement>& result) -> int {
        const size_t m = piece.size();
        if (m < 2 || static_cast<size_t>(piece.back() - piece.front() + 1) != m) return -1;
        const PathElement& head = at(piece.front());
        const double amount = amountOf(head);
        if (amount == 0.0) return -1;
        std::vector<PathElement> elements;
        for (size_t q = 0; q < m; ++q) {
            const PathElement& e = at(piece[q]);
            if (e.kind == kKindCircle || amountOf(e) != amount || (e.sideBits & 3) != (head.sideBits & 3)) return -1;
            if (q > 0 && q + 1 < m && e.segmentKind != kSegContour) return -1;
            elements.push_back(e);
        }
        TracedPiece traced;
        if (!TraceClosedPiece(m_drawing.m_arrElements, elements, m_settings.maxJoinGap, traced)) return -1;
        const double was = traced.leftOffset;
        const double now = was + solverAmount(head);
        if (!(now * was > 0.0)) return -1;

        // The contour offset reports through the engine's members: they are
        // kept and the rebuild's findings added.
        const std::vector<Point3> breaches = m_offsetBreaches;
        const double smallest = m_offsetSmallest;
        const Point3 closing = m_closingPoint;
        const bool lastPass = m_lastPass, firstPass = m_firstPass, resolving = m_resolvingCorner;
        m_lastPass = m_firstPass = false;
        CEntityData dest;
        const int built = OffsetContour(dest, traced.travel, 0, static_cast<int>(traced.travel.size()) - 1, now,
                                        (head.sideBits & 3) == 2 ? 1 : 0);
        std::vector<Point3> found = std::move(m_offsetBreaches);
        const double least = m_offsetSmallest;
        m_offsetBreaches = breaches;
        m_offsetSmallest = std::min(smallest, least);
        m_closingPoint = closing;
        m_lastPass = lastPass, m_firstPass = firstPass, m_resolvingCorner = resolving;
        if (built == 0 || dest.m_arrElements.empty()) {
            if (found.empty()) found.push_back(head.start);
            for (const Point3& p : found)
                if (m_offsetBreaches.size() < 64) m_offsetBreaches.push_back(p);
            return 0;
        }
        result = std::move(dest.m_arrElements);
        // The rebuilt elements take the piece's marks: its first and last
        // element's position codes and segment kinds, the side of all.
        const PathElement& tail = at(piece.back());
        for (size_t q = 0; q < result.size(); ++q) {
            PathElement& e = result[q];
            e.moveFlags = head.moveFlags;
            e.sideBits = static_cast<uint8_t>(head.sideBits & 3);
            e.segmentKind = kSegContour;
            e.start.z = head.start.z;
            e.end.z = head.start.z;
            if (q == 0) e.sideBits = head.sideBits, e.segmentKind = head.segmentKind;
            if (q + 1 == result.size()) {
                e.sideBits = result.size() == 1 ? head.sideBits : tail.sideBits;
                e.segmentKind = tail.segmentKind;
                e.end.z = tail.end.z;
            }
        }
        return 1;
    };
    // The rebuilt output of each piece (empty: moved) and the piece each
    // source element belongs to.
    std::vector<std::vector<PathElement>> rebuilt;
    std::vector<int> pieceOf(static_cast<size_t>(count), -1);

    std::vector<std::vector<int>> pieces;
    int j = first;
    while (j <= last) {
        if (!FollowsContour(at(j))) {
            ++j;
            continue;
        }
        // A piece: contour elements joined end to start; spurs and records
        // between them do not break it.
        std::vector<int> piece{j};
        int k = j + 1;
        while (k <= last) {
            const PathElement& e = at(k);
            if (!IsMotion(e) || e.segmentKind == kSegSpur) {
                ++k;
                continue;
            }
            if (!FollowsContour(e) || !PointsCoincide(at(piece.back()).end, e.start)) break;
            piece.push_back(k);
            ++k;
        }
        const int m = static_cast<int>(piece.size());
        pieces.push_back(piece);
        rebuilt.emplace_back();
        for (int i : piece) pieceOf[static_cast<size_t>(i - first)] = static_cast<int>(pieces.size()) - 1;
        if (m_offsetRebuilds) {
            const int r = rebuildPiece(piece, rebuilt.back());
            if (r == 0) return 0;
            if (r == 1) {
                ++m_offsetRebuilt;
                newStart[static_cast<size_t>(piece.front() - first)] = rebuilt.back().front().start;
                newEnd[static_cast<size_t>(piece.back() - first)] = rebuilt.back().back().end;
                j = k;
                continue;
            }
        }
        // The first element's predecessor is looked for inside its own
        // piece: a closed piece ends where it starts, possibly followed by
        // the overcut's copies.
        int predecessor = -1;
        for (int q = m - 1; q >= 1 && predecessor < 0; --q)
            if (PointsCoincide(at(piece[static_cast<size_t>(q)]).end, at(piece[0]).start))
                predecessor = piece[static_cast<size_t>(q)];
        for (int q = 0; q < m; ++q) {
            const int i = piece[static_cast<size_t>(q)];
            const PathElement& e = at(i);
            Point3& S = newStart[static_cast<size_t>(i - first)];
            Point3& E = newEnd[static_cast<size_t>(i - first)];
            if (e.kind == kKindCircle) {
                PathElement moved;
                if (!OffsetElement(e, moved, amountOf(e))) return 0;
                S = moved.start;
                E = moved.end;
                continue;
            }
            if (q > 0) {
                S = newEnd[static_cast<size_t>(piece[static_cast<size_t>(q - 1)] - first)];
            } else if (predecessor >= 0) {
                if (!corner(predecessor, i, S)) return 0;
            } else if (!OffsetEndpointSided(e, S, amountOf(e), true, m_geomTol)) {
                return 0;
            }
            if (q + 1 < m) {
                if (!corner(i, piece[static_cast<size_t>(q + 1)], E)) return 0;
            } else if (predecessor == i) {
                E = S;
                if (!corner(i, piece[0], E)) return 0;
            } else if (PositionCode(e) == 0) {
                // An interior element must go on into a next one.
                return 0;
            } else if (!OffsetEndpointSided(e, E, amountOf(e), false, m_geomTol)) {
                return 0;
            }
        }
        j = k;
    }

    // ---- the output, element by element ----------------------------------
    out.reserve(static_cast<size_t>(count));
    // Where each source element's output lies in out (a rebuilt piece: its
    // last element).
    std::vector<size_t> outAt(static_cast<size_t>(count), 0);
    size_t expected = static_cast<size_t>(count);
    int lastContour = -1;     // source index of the last contour element handled
    int lastMotion = -1;      // source index of the last motion element handled
    bool recordPending = true;  // the offset record of the coming piece is not updated yet
    bool previousSign = true;   // growing (true) or shrinking at the last update
    auto nextMotion = [&](int from) {
        for (int q = from + 1; q <= last; ++q)
            if (IsMotion(at(q))) return q;
        return -1;
    };
    // The next motion element that is no corner-clearing move: the element
    // a lead or a spur is attached to.
    auto nextAttached = [&](int from) {
        for (int q = from + 1; q <= last; ++q)
            if (IsMotion(at(q)) && at(q).segmentKind != kSegSpur) return q;
        return -1;
    };
    auto isLockedLine = [&](const PathElement& e) { return e.kind == kKindLine && !FollowsContour(e) && IsMotion(e); };
    // The new point of the contour corner a corner-clearing move at j goes
    // into (its start) or comes back to (its end): the end of the contour
    // element before it or the start of the one after it.
    auto spurShift = [&](int j, Point3& shift) {
        const PathElement& e = at(j);
        auto touches = [&](const Point3& v) { return PointsCoincide(v, e.start) || PointsCoincide(v, e.end); };
        if (lastContour >= 0 && touches(at(lastContour).end)) {
            const Point3& V = at(lastContour).end;
            const Point3& P = newEnd[static_cast<size_t>(lastContour - first)];
            shift = {P.x - V.x, P.y - V.y, 0.0};
            return;
        }
        const int q = nextAttached(j);
        if (q >= 0 && FollowsContour(at(q)) && touches(at(q).start)) {
            const Point3& V = at(q).start;
            const Point3& P = newStart[static_cast<size_t>(q - first)];
            shift = {P.x - V.x, P.y - V.y, 0.0};
            return;
        }
        shift = {};
    };
    // The new inner end of a lead (the contour point it is attached to),
    // false when it is not attached at its end.
    auto attachedEnd = [&](int j, Point3& E) {
        const int nm = nextAttached(j);
        if (nm < 0 || !FollowsContour(at(nm)) || !PointsCoincide(at(j).end, at(nm).start)) return false;
        E = WithZ(newStart[static_cast<size_t>(nm - first)], at(j).end.z);
        return true;
    };
    // The compensation kept in the contour's attribute record grows with
    // the first contour element after a lead (put out at pushedAt).
    auto updateRecord = [&](const PathElement& e, size_t pushedAt) {
        const bool afterLead = lastContour < 0 || (lastMotion >= 0 && !FollowsContour(at(lastMotion)) &&
                                                   at(lastMotion).segmentKind != kSegSpur);
        if (afterLead) recordPending = true;
        if (recordPending) {
            recordPending = false;
            const double amount = amountOf(e);
            for (int q = static_cast<int>(pushedAt) - 1; q >= 0; --q) {
                PathElement& carrier = out[static_cast<size_t>(q)];
                if (FollowsContour(carrier)) break;
                auto rec = FindTrackAttribute(carrier);
                if (!rec) continue;
                bool grow = (e.sideBits & 3) != 1;
                if (rec->cutIndex != 0 || (e.sideBits & 0x80)) grow = previousSign;
                previousSign = grow;
                rec->offset = static_cast<float>(static_cast<double>(rec->offset) + (grow ? amount : -amount));
                rec->WriteAt(carrier, *AttributeOffset(carrier));
                if (q != 0 && out[0].kind == kKindParameters) {
                    if (auto lead = FindTrackAttribute(out[0])) {
                        lead->offset = rec->offset;
                        lead->WriteAt(out[0], *AttributeOffset(out[0]));
                    }
                }
                break;
            }
        }
    };
    for (j = first; j <= last; ++j) {
        const PathElement& e = at(j);
        if (!IsMotion(e)) {
            outAt[static_cast<size_t>(j - first)] = out.size();
            out.push_back(e);
            continue;
        }
        PathElement o = e;
        const int piece = pieceOf[static_cast<size_t>(j - first)];
        if (FollowsContour(e) && piece >= 0 && !rebuilt[static_cast<size_t>(piece)].empty()) {
            // A rebuilt piece goes in whole at its first element.
            const std::vector<PathElement>& r = rebuilt[static_cast<size_t>(piece)];
            const size_t pushedAt = out.size();
            if (j == pieces[static_cast<size_t>(piece)].front()) {
                out.insert(out.end(), r.begin(), r.end());
                expected += r.size();
                expected -= pieces[static_cast<size_t>(piece)].size();
            }
            outAt[static_cast<size_t>(j - first)] = out.size() - 1;
            if (j == pieces[static_cast<size_t>(piece)].front()) updateRecord(e, pushedAt);
            lastContour = j;
            lastMotion = j;
            continue;
        }
        if (FollowsContour(e)) {
            const Point3 S = WithZ(newStart[static_cast<size_t>(j - first)], e.start.z);
            const Point3 E = WithZ(newEnd[static_cast<size_t>(j - first)], e.end.z);
            if (e.kind == kKindCircle) {
                if (!OffsetElement(e, o, amountOf(e))) return 0;
            } else if (!RebuildFromEnds(o, S, E, m_distTol, m_geomTol)) {
                return 0;
            }
            if (!Finite(o.start) || !Finite(o.end) || !std::isfinite(o.length) || !std::isfinite(o.sweep)) return 0;
            // An element whose corners crossed would run backwards (a line)
            // or loop almost a whole turn (an arc): the change is too large
            // for this track.
            if (e.kind == kKindLine && o.kind == kKindLine &&
                (o.end.x - o.start.x) * (e.end.x - e.start.x) + (o.end.y - o.start.y) * (e.end.y - e.start.y) < 0)
                return 0;
            if (e.kind == kKindArc && o.kind == kKindArc && std::fabs(o.sweep) > std::fabs(e.sweep) + kHalfTurn)
                return 0;
            outAt[static_cast<size_t>(j - first)] = out.size();
            out.push_back(o);
            updateRecord(e, out.size() - 1);
            lastContour = j;
            lastMotion = j;
            continue;
        }

        if ((e.sideBits & 3) == 3 && !out.empty()) {
            // The run back over the last element.
            ReverseElement(out.back(), o);
            o.segmentKind = e.segmentKind;
            o.sideBits = e.sideBits;
            o.moveFlags = e.moveFlags;
            o.sourceId = e.sourceId;
        } else if (e.segmentKind == kSegSpur) {
            // A spur goes into its corner and back: rebuilt at the corner's
            // new point with its own direction and length.
            Point3 shift{};
            spurShift(j, shift);
            TranslateElement(e, o, shift.x, shift.y);
        } else {
            // The return over an overcut runs the offset elements backwards.
            bool returned = false;
            if ((e.sideBits & 3) == 1) {
                // Looked for within the contour's own cut: the search stops
                // at the lead or jump that began it.
                for (int q = j - 1; q >= first && !returned; --q) {
                    const PathElement& m = at(q);
                    if (IsMotion(m) && (m.sideBits & kSideReversalLocked) &&
                        (m.segmentKind == kSegLeadIn || m.segmentKind == kSegJump))
                        break;
                    if (FollowsContour(m) && m.kind == e.kind && PointsCoincide(m.start, e.end) &&
                        PointsCoincide(m.end, e.start)) {
                        ReverseElement(out[outAt[static_cast<size_t>(q - first)]], o);
                        o.segmentKind = e.segmentKind;
                        o.sideBits = e.sideBits;
                        o.moveFlags = e.moveFlags;
                        o.sourceId = e.sourceId;
                        returned = true;
                    }
                }
            }
            if (!returned) {
                // A lead, jump or tab piece keeps its outer ends; an end on
                // the contour follows the contour's new point there.
                Point3 S = e.start, E = e.end;
                if (lastMotion >= 0 && PointsCoincide(e.start, at(lastMotion).end))
                    S = WithZ(out[outAt[static_cast<size_t>(lastMotion - first)]].end, e.start.z);
                attachedEnd(j, E);
                // A lead split in two stays one straight line: the point
                // between its parts divides the new line in the ratio of the
                // parts' lengths. The outer part of a lead-in is followed by
                // its tail; the head of a lead-out by the lead-out.
                const int nm = nextMotion(j);
                if (nm >= 0 && isLockedLine(e) && isLockedLine(at(nm)) && PointsCoincide(e.end, at(nm).start) &&
                    ((e.segmentKind == kSegLeadIn && at(nm).segmentKind == kSegSplitLeadIn) ||
                     (e.segmentKind == kSegLeadOutHead &&
                      (at(nm).segmentKind == kSegLeadOut || at(nm).segmentKind == kSegLeadOut2)))) {
                    Point3 T = at(nm).end;
                    const bool inner = attachedEnd(nm, T);
                    const double total = e.length + at(nm).length;
                    if ((inner || !(S == e.start)) && total > 0.0) {
                        const double r = e.length / total;
                        E = WithZ({S.x + r * (T.x - S.x), S.y + r * (T.y - S.y), 0.0}, e.end.z);
                    }
                }
                // A move that a record and then a tab piece follow goes with
                // its start as a whole: its end moves as far as its start did,
                // and the tab piece starts there.
                if (j + 2 <= last && !IsMotion(at(j + 1)) && IsMotion(at(j + 2)) &&
                    at(j + 2).segmentKind == kSegLeaveEdge)
                    E = WithZ({e.end.x + (S.x - e.start.x), e.end.y + (S.y - e.start.y), 0.0}, e.end.z);
                if (!(S == e.start && E == e.end)) {
                    if (e.kind == kKindLine) {
                        o.start = S;
                        o.end = E;
                        UpdateElementLength(o);
                    } else if (!RebuildFromEnds(o, S, E, m_distTol, m_geomTol)) {
                        return 0;
                    }
                }
            }
        }
        if (!Finite(o.start) || !Finite(o.end) || !std::isfinite(o.length)) return 0;
        outAt[static_cast<size_t>(j - first)] = out.size();
        out.push_back(o);
        lastMotion = j;
    }
    if (out.size() != expected) return 0;

    // Corners solved one by one cannot see two runs of a piece that cross
    // without meeting at a corner (a neck narrower than twice the new
    // offset), nor a fillet or short edge of the drawing that vanished at
    // the offset the track was cut at: each piece is measured against the
    // drawing it was made from, and the change is refused where the wire
    // would cross an edge or come closer to the part than its new offset.
    // A track that can no longer be traced to the drawing is measured
    // against what it was.
    for (size_t p = 0; p < pieces.size(); ++p) {
        // A rebuilt piece was measured as a generated cut is.
        if (!rebuilt[p].empty()) continue;
        const std::vector<int>& piece = pieces[p];
        std::vector<PathElement> moved, wasCopy;
        std::vector<const PathElement*> was;
        std::vector<double> keep;
        moved.reserve(piece.size());
        wasCopy.reserve(piece.size());
        was.reserve(piece.size());
        keep.reserve(piece.size());
        for (int i : piece) {
            moved.push_back(out[outAt[static_cast<size_t>(i - first)]]);
            moved.back().segmentKind = kSegContour;
            wasCopy.push_back(at(i));
            was.push_back(&at(i));
            keep.push_back(amountOf(at(i)));
        }
        const DrawingClearance drawn =
            MeasureAgainstDrawing(m_drawing.m_arrElements, wasCopy, moved, m_settings.maxJoinGap);
        if (drawn.measured) {
            for (const ClearanceBreach& b : drawn.breaches) {
                if (m_offsetBreaches.size() < 64) m_offsetBreaches.push_back(b.at);
                m_offsetSmallest = std::min(m_offsetSmallest, b.distance);
            }
            continue;
        }
        ++m_offsetUntraced;
        for (const ClearanceBreach& b : FindMovedContourBreaches(moved, was, keep)) {
            if (m_offsetBreaches.size() < 64) m_offsetBreaches.push_back(b.at);
            m_offsetSmallest = std::min(m_offsetSmallest, b.distance);
        }
    }
    return m_offsetBreaches.empty() ? 1 : 0;
}

int TrackEngine::CollectOffsetRange(const CEntityData& source, std::vector<PathElement>& out, double d, int first,
                                    int last, int alongLead) {
    const std::vector<PathElement>& src = source.m_arrElements;
    const int size = static_cast<int>(src.size());
    out.clear();
    if (first < 0) first = 0;
    if (last >= size) last = size - 1;
    if (first > last) return 1;
    if (!std::isfinite(d)) return 0;
    auto at = [&](int j) -> const PathElement& { return src[static_cast<size_t>(j)]; };
    auto unit = [](const PathElement& e, double& ux, double& uy) {
        const double l = std::hypot(e.end.x - e.start.x, e.end.y - e.start.y);
        if (!(l > 0)) return false;
        ux = (e.end.x - e.start.x) / l;
        uy = (e.end.y - e.start.y) / l;
        return true;
    };
    auto isLeadIn = [&](const PathElement& e) { return e.kind == kKindLine && e.segmentKind == kSegLeadIn; };
    auto isLeadOut = [&](const PathElement& e) {
        return e.kind == kKindLine && (e.segmentKind == kSegLeadOut || e.segmentKind == kSegLeadOut2);
    };

    if (alongLead) {
        double tx = 0.0, ty = 0.0;
        for (int j = first; j <= last; ++j) {
            const PathElement& e = at(j);
            PathElement o = e;
            if (!IsMotion(e)) {
                // records are copied as they are
            } else if (isLeadIn(e)) {
                if (!ExtendLine(o, d, false)) return 0;
                tx = o.end.x - e.end.x;
                ty = o.end.y - e.end.y;
            } else if (e.kind == kKindLine && e.segmentKind == kSegJump) {
                // jumps stay where they are
            } else if (isLeadOut(e)) {
                if (!ExtendLine(o, d, true)) return 0;
            } else if (!(e.kind == kKindLine && e.moveFlags == 1)) {
                TranslateElement(e, o, tx, ty);
            }
            out.push_back(o);
        }
        return 1;
    }

    // Without moving along the lead: in each contour the part between the
    // two lines parallel to its lead-in moves back along the lead by d; the
    // two lines stretch to keep it joined.
    out.assign(src.begin() + first, src.begin() + last + 1);
    bool anyLead = false;
    for (int j = first; j <= last; ++j) {
        if (!isLeadIn(at(j))) continue;
        anyLead = true;
        double ux, uy;
        if (!unit(at(j), ux, uy)) return 0;
        const double tx = -ux * d, ty = -uy * d;
        int end = j + 1;
        while (end <= last && !isLeadOut(at(end)) && !isLeadIn(at(end)) && at(end).segmentKind != kSegLeaveEdge)
            ++end;
        int bounds[2] = {-1, -1};
        int found = 0;
        for (int q = j + 1; q < end && found < 2; ++q) {
            const PathElement& e = at(q);
            double vx, vy;
            if (e.kind != kKindLine || !FollowsContour(e) || !unit(e, vx, vy)) continue;
            if (std::fabs(ux * vy - uy * vx) < 0.001) bounds[found++] = q;
        }
        if (found < 2) return 0;
        for (int q = bounds[0] + 1; q < bounds[1]; ++q)
            TranslateElement(at(q), out[static_cast<size_t>(q - first)], tx, ty);
        PathElement& b0 = out[static_cast<size_t>(bounds[0] - first)];
        b0.end.x += tx;
        b0.end.y += ty;
        UpdateElementLength(b0);
        PathElement& b1 = out[static_cast<size_t>(bounds[1] - first)];
        b1.start.x += tx;
        b1.start.y += ty;
        UpdateElementLength(b1);
        j = end - 1;
    }
    return anyLead ? 1 : 0;
}

int TrackEngine::RecomputeAllTracks(double d, const RecomputeContext& context) {
    if (!context.state) return 0;
    CEntityData& current = *m_pCurTrack;
    const int n = static_cast<int>(current.m_arrElements.size());
    std::vector<PathElement> work;
    // The whole program is replaced, so a contour may be rebuilt with
    // another number of elements; the two faces of a special-shape program
    // must stay element for element alike, and are moved.
    const bool rebuilds = m_offsetRebuilds;
    m_offsetRebuilds = m_params.cutMode == 0 || m_params.cutMode == 1;
    const int offset = OffsetTrack(current, work, d, 0, n - 1, m_pickList, 0);
    m_offsetRebuilds = rebuilds;
    if (!offset) return 0;
    const int untraced = m_offsetUntraced;

    // Both faces are built aside; the program changes only when both are.
    CEntityData faceA;
    faceA.m_ptOrigin = current.m_ptOrigin;
    faceA.m_nTrackCodeType = current.m_nTrackCodeType;
    faceA.m_arrElements = std::move(work);
    for (PathElement& e : faceA.m_arrElements)
        if (IsMotion(e)) UpdateElementLength(e);
    CodeWriterState state = *context.state;
    state.m_nCodeLine = 0;
    std::vector<CTrackHistoryRecord> history;
    const uint8_t dialect = m_params.codeDialect;
    const bool upper = (dialect == kDialectHfG || dialect == kDialectIsoVariant) &&
                       (m_params.cutMode == 1 || m_params.cutMode == 2);
    CodeWriterDevice writer = context.writer;
    writer.m_nCodeType = dialect;
    writer.m_nCutKind = m_params.cutMode;
    RegenerateTrackCode(faceA, history, upper, state, writer, &faceA);

    const bool taper = m_params.cutMode == 1;
    CEntityData faceB;
    if (taper) {
        if (!context.rebuildTaperContour) return 0;
        const CEntityData& top = IsTrackA() ? faceA : m_trackA;
        context.rebuildTaperContour(top, faceB);
        if (faceB.m_arrElements.size() != faceA.m_arrElements.size()) return 0;
        if (context.taperProgramming)
            WriteProgramCode(faceB.m_arrElements, faceB.m_arrLines, faceB.m_strText, dialect, writer);
    }

    // Commit.
    current.m_arrElements = std::move(faceA.m_arrElements);
    current.m_strText = std::move(faceA.m_strText);
    current.m_arrLines = std::move(faceA.m_arrLines);
    current.m_ptOrigin = faceA.m_ptOrigin;
    *m_pHistory = std::move(history);
    *context.state = state;
    if (taper) {
        m_trackB.m_arrElements = std::move(faceB.m_arrElements);
        m_trackB.m_arrLines = std::move(faceB.m_arrLines);
        m_trackB.m_strText = std::move(faceB.m_strText);
    }
    const float wire = static_cast<float>(static_cast<double>(m_trackA.WireDiameter()) + 2 * d);
    m_trackA.SetWireDiameter(wire);
    m_params.wireDia = wire;
    if (context.setDeviceWireDiameter) context.setDeviceWireDiameter(wire);
    m_trackA.SetOffset(static_cast<float>(static_cast<double>(m_trackA.Offset()) + d));

    // The taper face's offset may have counted its own: the program's counts.
    m_offsetUntraced = untraced;
    ReportUntracedCheck();
    if (context.computeTrackTotals) context.computeTrackTotals();
    if (context.sink) {
        CodeBoxSink& sink = *context.sink;
        sink.ClearFileListSelection();
        if (IsTrackA()) {
            sink.SetCodeText(CodeBoxSink::kEditCode2, m_trackA.m_strText, true);
            if (context.taperProgramming) sink.SetCodeText(CodeBoxSink::kEditCode3, m_trackB.m_strText, true);
            sink.SetCodeText(CodeBoxSink::kEditCode, m_trackA.m_strText, true);
        } else {
            sink.SetCodeText(CodeBoxSink::kEditCode3, current.m_strText, true);
            sink.SetCodeText(CodeBoxSink::kEditCode, current.m_strText, true);
        }
    }
    if (context.repaint) context.repaint();
    return 1;
}

}  // namespace sparvik
