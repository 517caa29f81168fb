// The second profile of a variable-taper track, built element by element
// from the first, and the merge of a local range edit back into its
// program track.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>

#include "cam/clearance.h"
#include "cam/task_offset.h"
#include "cam/track_engine.h"
#include "core/transition_mark.h"

namespace sparvik {

namespace {

// Tapers are held in degrees and std::tan takes radians, so angles are multiplied by this first.
constexpr double kDegree = 0.017453292519943295;
constexpr uint8_t kBit7 = 0x80;

bool IsLineOrArc(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc; }

// Reads bits 3 to 5 only, so the two low bits and bit 7 do not disturb the code: a sideBits of
// 0x28 gives 5.
int PositionCode(const PathElement& e) { return (e.sideBits >> 3) & 7; }

}  // namespace

// Works on the half-open range [first, end) and returns 1 on success, 0 on refusal. Each element
// is shifted sideways, then held back until the next one shows where the two join. After a refusal
// out may hold a mix of source and shifted elements, so it counts only when 1 is returned. out
// must not be the source's own array, since it is cleared before the source is read.
int TrackEngine::OffsetContourRange(const CEntityData& source, std::vector<PathElement>& out, int first, int end,
                                    double baseOffset, double thickness, bool sideFlag) {
    const auto& v = source.m_arrElements;
    out.clear();
    m_offsetBreaches.clear();
    m_offsetSmallest = std::numeric_limits<double>::infinity();
    // An empty range (first equal to end) passes this test and ends as success with out empty.
    if (first < 0 || end > static_cast<int>(v.size()) || first > end || !std::isfinite(baseOffset) ||
        !std::isfinite(thickness))
        return 0;
    const size_t count = static_cast<size_t>(end - first);
    out.assign(v.begin() + first, v.begin() + end);
    // out starts as a copy of the source, so a slot that was never filled would look like a valid
    // element. These flags tell the two apart at the end.
    std::vector<char> written(count, 0);
    // How far each element of the range was moved sideways (0: not moved).
    std::vector<double> applied(count, 0.0);

    // Each element moves by its own segment's taper over the thickness.
    auto hasRecord = [&](const PathElement& e) { return FindIdIndex(e.sourceId, 0) >= 0; };
    // An element whose sourceId has no record is copied unshifted and still counts as success.
    // Without a slot the shift is not noted in applied, which suits a neighbour moved only to find
    // a crossing.
    auto moved = [&](const PathElement& e, PathElement& m, size_t slot = SIZE_MAX) {
        const int r = FindIdIndex(e.sourceId, 0);
        if (r < 0) {
            m = e;
            return true;
        }
        const double d = thickness * std::tan(m_segRefs[static_cast<size_t>(r)].taperAngle * kDegree);
        // The flag only flips the sign. With a thickness of 50, a taper of 2 degrees and a
        // baseOffset of 0.2, d is about 1.746, so the amount is about -1.546 with the flag and
        // 1.546 without it.
        const double amount = sideFlag ? baseOffset - d : d - baseOffset;
        // Near 90 degrees the tangent becomes huge, so the amount is checked before any geometry
        // is built from it.
        if (!std::isfinite(amount) || !WithinElementLimit(amount)) return false;
        if (slot < count) applied[slot] = amount;
        return OffsetElement(e, m, amount) != 0;
    };
    auto rebuild = [&](PathElement& e, const Point3& S, const Point3& T) {
        return RebuildFromEnds(e, S, T, m_distTol, m_geomTol) != 0;
    };
    // Where two neighbours meet again; elements that already meet keep
    // their common point when the solver finds no crossing (tangent or
    // collinear neighbours).
    auto meet = [&](const PathElement& a, const PathElement& b, Point3& J) {
        if (IntersectElements(a, b, J, m_geomTol)) return true;
        if (PointsCoincide(a.end, b.start)) {
            J = b.start;
            return true;
        }
        return false;
    };

    // P is the point where the pending element has to start. It begins at the first line or arc,
    // because elements of other kinds at the front are copied through and take no part in the
    // joining.
    Point3 P = v.empty() || count == 0 ? Point3{} : v[static_cast<size_t>(first)].start;
    for (int k = first; k < end; ++k)
        if (IsLineOrArc(v[static_cast<size_t>(k)])) {
            P = v[static_cast<size_t>(k)].start;
            break;
        }
    // An element's final end is known only once its successor has been shifted, so one element at
    // a time waits in T, with its slot in slotT.
    bool pending = false;
    PathElement T = ZeroElement();
    size_t slotT = 0;
    Point3 closingJoin{};
    bool haveClosingJoin = false;
    // Set while handling position code 1 and read at code 2, so the element that closes a contour
    // moves only if the neighbour found at the contour's start had a record.
    bool neighbourMoved = false;

    auto place = [&](size_t slot, const PathElement& e) {
        out[slot] = e;
        written[slot] = 1;
    };
    // The pending element rebuilt from P to `to` and put in its slot.
    auto flushTo = [&](const Point3& to) {
        // With nothing pending this is a success that changes nothing. P is left alone in either
        // case, so the caller moves it on afterwards.
        if (!pending) return true;
        pending = false;
        if (!rebuild(T, P, to)) return false;
        place(slotT, T);
        return true;
    };
    // Overwrites T without looking, so a pending element must be flushed first; otherwise its slot
    // stays unwritten and the whole range is refused.
    auto setPending = [&](const PathElement& e, size_t slot) {
        T = e;
        slotT = slot;
        pending = true;
    };

    for (int k = first; k < end; ++k) {
        const PathElement& e = v[static_cast<size_t>(k)];
        const size_t slot = static_cast<size_t>(k - first);
        // Copied as they are, without touching the pending element, so lines or arcs on both sides
        // of such an element are still joined to each other.
        if (e.kind >= kKindCircle || e.kind == kKindNone) {
            place(slot, e);
            continue;
        }
        // Locked elements are not shifted at their own turn. The two low bits choose how they
        // follow the elements around them.
        if (e.sideBits & kSideReversalLocked) {
            switch (e.sideBits & 3) {
            // The element before keeps its own shifted end, and the locked one is later rebuilt to
            // start there, so it stretches to bridge the gap.
            case 0:
            case 1:
                if (pending) {
                    const Point3 own = T.end;
                    if (!flushTo(own)) return 0;
                    P = own;
                }
                setPending(e, slot);
                break;
            case 2:
                // The element before it ends where this one starts, so that
                // the range keeps its count and its continuity.
                if (!flushTo(e.start)) return 0;
                setPending(e, slot);
                P = e.start;
                break;
            default: {
                // The element before must be in its slot first, because out[slot - 1] is read
                // below and would otherwise still hold the unshifted source copy.
                if (pending) {
                    const Point3 own = T.end;
                    if (!flushTo(own)) return 0;
                    P = own;
                }
                PathElement r = e;
                // The retrace is made from the finished element before it, so both follow the same
                // shifted path. In slot 0 there is nothing to reverse and the element stays as it
                // was.
                if (slot > 0) {
                    ReverseElement(out[slot - 1], r);
                    r.segmentKind = e.segmentKind;
                }
                place(slot, r);
                P = r.end;
                break;
            }
            }
            continue;
        }
        const int code = PositionCode(e);
        // Keeps its place in the source: the pending element is stretched to this one's start, and
        // no crossing is sought.
        if (e.sideBits & kBit7) {
            if (!flushTo(e.start)) return 0;
            setPending(e, slot);
            P = e.start;
            continue;
        }
        PathElement m;
        if (code == 1) {
            if (!moved(e, m, slot)) return 0;
            Point3 J = m.start;
            // Looks for the element that meets this start point, so that the contour's opening
            // corner can be computed now, before that element's own turn comes.
            const int nb = FindNextAtPoint(v, e.start, k, 0, nullptr);
            neighbourMoved = false;
            if (nb >= 0) {
                const PathElement& n = v[static_cast<size_t>(nb)];
                if (hasRecord(n) || hasRecord(e)) {
                    PathElement mn;
                    if (!moved(n, mn)) return 0;
                    // The neighbour goes first because it runs into this element. With no record
                    // on either side nothing shifts, and J stays at the element's own start.
                    if (!meet(mn, m, J)) return 0;
                }
                neighbourMoved = hasRecord(n);
            }
            if (!flushTo(J)) return 0;
            P = J;
            // Kept so that the code 2 element can end on exactly the point where the contour
            // began.
            closingJoin = J;
            haveClosingJoin = true;
            setPending(m, slot);
            continue;
        }
        if (code == 2) {
            m = e;
            if (neighbourMoved && !moved(e, m, slot)) return 0;
            Point3 J2 = m.start;
            if (pending && !meet(T, m, J2)) return 0;
            if (!flushTo(J2)) return 0;
            // Both ends are known here, so the element goes straight into its slot instead of
            // waiting. Without a stored join it ends at its own end.
            const Point3 to = haveClosingJoin ? closingJoin : m.end;
            if (!rebuild(m, J2, to)) return 0;
            place(slot, m);
            P = to;
            continue;
        }
        if (code == 4) {
            if (!moved(e, m, slot)) return 0;
            // No crossing is computed: the pending element is rebuilt to end at this one's shifted
            // start.
            if (!flushTo(m.start)) return 0;
            P = m.start;
            setPending(m, slot);
            continue;
        }
        if (!moved(e, m, slot)) return 0;
        Point3 J = m.start;
        // The usual corner: the crossing of the two shifted elements ends the pending one and
        // starts this one. With nothing pending, the shifted start is used.
        if (pending && !meet(T, m, J)) return 0;
        if (!flushTo(J)) return 0;
        P = J;
        // Nothing after this element may move its end, so it is finished at once, and P passes its
        // shifted end to whatever follows.
        if (code == 5) {
            const Point3 own = m.end;
            if (!rebuild(m, J, own)) return 0;
            place(slot, m);
            P = own;
        } else {
            setPending(m, slot);
        }
    }
    // The last element has no successor to meet and keeps its own end.
    if (pending) {
        const Point3 own = T.end;
        if (!flushTo(own)) return 0;
    }
    if (std::find(written.begin(), written.end(), 0) != written.end()) return 0;
    // A track beyond the element limit would be refused when it is read
    // back: it is not built.
    for (const PathElement& e : out)
        if (!ElementWithinLimits(e)) return 0;
    if (out.size() != count) return 0;

    // Neighbours joined again at their crossings cannot see two runs of a
    // contour that cross without meeting (a neck narrower than twice the
    // shift): each contour of the range is measured against the elements
    // it was built from, every element keeping its own shift from them
    // (the smaller of two shifts where they were joined), and the range is
    // refused where it comes closer.
    auto isContour = [&](const PathElement& e) { return IsLineOrArc(e) && !(e.sideBits & kSideReversalLocked); };
    size_t k = 0;
    // Splits the range into connected runs, one pass each. The inner loop takes at least the
    // element that passed the test above, so k advances on each pass.
    while (k < count) {
        if (!isContour(v[static_cast<size_t>(first) + k])) {
            ++k;
            continue;
        }
        std::vector<PathElement> cut;
        std::vector<const PathElement*> was;
        std::vector<double> keep;
        const PathElement* last = nullptr;
        for (; k < count; ++k) {
            const PathElement& e = v[static_cast<size_t>(first) + k];
            if (!IsLineOrArc(e) || e.segmentKind == kSegOutAndBack) continue;
            // Continuity is judged on the source elements, not the shifted ones. k stays on the
            // element that broke the run, so the next pass starts from it.
            if (!isContour(e) || (last && !PointsCoincide(last->end, e.start))) break;
            cut.push_back(out[k]);
            // Changed on the copy only; the element in out keeps its own segment kind.
            cut.back().segmentKind = kSegContour;
            was.push_back(&e);
            keep.push_back(applied[k]);
            last = &e;
        }
        for (const ClearanceBreach& b : FindMovedContourBreaches(cut, was, keep))
            if (m_offsetBreaches.size() < 64) m_offsetBreaches.push_back(b.at);
    }
    return m_offsetBreaches.empty() ? 1 : 0;
}

namespace {

// e made to end at T (start kept), its length following.
void EndAt(PathElement& e, const Point3& T, double distTol, const GeomTolerance& tol) {
    if (e.kind == kKindArc) {
        // A copy, because the rebuild rewrites e while it needs the old start. If the arc cannot
        // be rebuilt, only its end point and length are updated below.
        const Point3 S = e.start;
        if (RebuildFromEnds(e, S, T, distTol, tol)) return;
    }
    e.end = T;
    UpdateElementLength(e);
}

void StartAt(PathElement& e, const Point3& S, double distTol, const GeomTolerance& tol) {
    // The mirror case: the end is kept and the start moves.
    if (e.kind == kKindArc) {
        const Point3 T = e.end;
        if (RebuildFromEnds(e, S, T, distTol, tol)) return;
    }
    e.start = S;
    UpdateElementLength(e);
}

}  // namespace

void TrackEngine::ApplySegmentEdit() {
    // A negative index means that no range is open, so neither the track nor the view is touched.
    if (m_rangeFirst < 0) return;
    CEntityData& sourceSet = m_tempTrackValid ? m_tempTrack : m_scratch;
    m_tempTrackValid = 0;
    CEntityData& target = m_rangeInA ? m_trackA : m_trackB;
    auto& t = target.m_arrElements;
    const std::vector<PathElement> s = sourceSet.m_arrElements;
    const bool sourceEmpty = s.empty();
    const size_t size = t.size();
    // Clamped so that a range beyond the last element becomes an append.
    const size_t first = std::min(static_cast<size_t>(m_rangeFirst), size);

    if (m_editCmd != 2) {
        if (sourceEmpty) {
            if (m_rangeKeep == 1) {
                // The range was only marked: nothing to put back.
            } else if (m_trackEditCmd != 0) {
                // An empty result puts the buffered elements back at their old place; the drawing
                // elements they refer to then get -1 as their sourceId.
                t.insert(t.begin() + static_cast<std::ptrdiff_t>(first), m_rangeBuffer.begin(), m_rangeBuffer.end());
                for (const PathElement& e : m_rangeBuffer)
                    if (e.sourceId >= 0 && static_cast<size_t>(e.sourceId) < m_drawing.m_arrElements.size())
                        m_drawing.m_arrElements[static_cast<size_t>(e.sourceId)].sourceId = -1;
                m_crosshairShown = 0;
                m_crosshairPending = 0;
                if (m_host) m_host->InvalidateView();
            } else if (!t.empty()) {
                if (first >= size) {
                    t.pop_back();
                } else if (first == 0) {
                    // Copied before the erase, because its attribute record at byte 56 is handed
                    // on to the first parameter element, which stores it at byte 88.
                    const PathElement gone = t.front();
                    t.erase(t.begin());
                    for (PathElement& e : t)
                        if (e.kind == kKindParameters) {
                            std::memcpy(e.Bytes() + 88, gone.Bytes() + 56, TrackAttributeRecord::kSize);
                            break;
                        }
                } else {
                    // The successor takes over the start of the element about to go, so this must
                    // come before the erase. With first at 2 in A, B, C, C is made to start where
                    // B started and B is removed.
                    StartAt(t[first], t[first - 1].start, m_distTol, m_geomTol);
                    t.erase(t.begin() + static_cast<std::ptrdiff_t>(first - 1));
                }
            }
        } else if (m_trackEditCmd == 4 && m_editCmd == 0) {
            auto& history = m_rangeInA ? m_historyA : m_historyB;
            // Keeps the track up to the last history mark and puts the new elements after it: a
            // mark of 12 in a track of 20 keeps elements 0 to 11. The clamp means that resize can
            // only shorten the track.
            if (m_reorderMode >= 2 && !history.empty())
                t.resize(static_cast<size_t>(std::clamp(history.back().elementIndex, 0, static_cast<int>(t.size()))));
            else
                t.clear();
            t.insert(t.end(), s.begin(), s.end());
        } else {
            const auto firstLineOrArc = std::find_if(s.begin(), s.end(), IsLineOrArc);
            // The new range may open with elements that are neither line nor arc, so the element
            // before is joined to the first one that is.
            if (first > 0 && firstLineOrArc != s.end()) EndAt(t[first - 1], firstLineOrArc->start, m_distTol, m_geomTol);
            if (m_trackEditCmd == 3 && first < t.size()) {
                // The range is inclusive at both ends. A last index below the first still removes
                // one element: 4 and 2 remove element 4 only.
                const size_t last = std::min(static_cast<size_t>(std::max(m_rangeLast, m_rangeFirst)), t.size() - 1);
                t.erase(t.begin() + static_cast<std::ptrdiff_t>(first), t.begin() + static_cast<std::ptrdiff_t>(last + 1));
            }
            std::vector<PathElement> merged = s;
            // The old elements stay and the new ones go in front of them, so a link may be needed
            // from the new end to the next line or arc.
            if (m_rangeKeep != 0 && m_trackEditCmd != 3) {
                const auto targetLineOrArc =
                    std::find_if(t.begin() + static_cast<std::ptrdiff_t>(first), t.end(), IsLineOrArc);
                if (targetLineOrArc != t.end()) {
                    PathElement link = ZeroElement();
                    link.kind = kKindLine;
                    link.start = s.back().end;
                    link.end = targetLineOrArc->start;
                    UpdateElementLength(link);
                    // A gap shorter than 0.001 gets no link element; unless jumps are cut, the
                    // transition is marked on the merged elements instead.
                    if (link.length >= 0.001) {
                        link.moveFlags = 1;
                        link.sideBits = kSideReversalLocked;
                        link.segmentKind = m_jumpAsCut ? kSegContour : kSegJump;
                        link.sourceId = -1;
                        // The jump carries the record of the contour it leaves.
                        if (first > 0) {
                            const PathElement& before = t[first - 1];
                            const auto at = AttributeOffset(before);
                            std::memcpy(link.Bytes() + 56, before.Bytes() + (at ? *at : 56), TrackAttributeRecord::kSize);
                        } else {
                            for (const PathElement& e : t)
                                if (e.kind == kKindParameters) {
                                    std::memcpy(link.Bytes() + 56, e.Bytes() + 88, TrackAttributeRecord::kSize);
                                    break;
                                }
                        }
                        merged.push_back(link);
                    } else if (!m_jumpAsCut) {
                        MarkPreviousTransition(merged, static_cast<int>(s.size()));
                    }
                }
                // Must follow the link's copy above, which reads the same element: in the other
                // order the link would carry the new range's record instead of the old one.
                if (first > 0) {
                    PathElement& before = t[first - 1];
                    if (const auto at = AttributeOffset(before))
                        std::memcpy(before.Bytes() + *at, s.front().Bytes() + 88, TrackAttributeRecord::kSize);
                }
            } else {
                // The track's last element is joined as well: a lead-out left
                // starting at the old range would leave a gap in the track.
                if (first < t.size()) StartAt(t[first], s.back().end, m_distTol, m_geomTol);
                const TrackAttributeRecord r = TrackAttributeRecord::ReadAt(s.front(), 88);
                // The tag shows whether the front element really holds a record at byte 88;
                // without it the element before keeps its own.
                if (first > 0 && r.tag == kTrackAttributeTag) {
                    PathElement& before = t[first - 1];
                    if (const auto at = AttributeOffset(before)) r.WriteAt(before, *at);
                }
            }
            // Inserted last, since the steps above still use first and first - 1 to reach the old
            // neighbours on either side of the gap.
            t.insert(t.begin() + static_cast<std::ptrdiff_t>(first), merged.begin(), merged.end());
        }
    }

    // The track is already changed by now, so without a host the edit still takes effect and only
    // the refresh is left out.
    if (m_host) {
        m_host->RegenerateCodeAndShow(m_rangeInA != 0);
        m_host->ComputeTrackTotals();
        if (!sourceEmpty && m_trackEditCmd != 3 && !(m_trackEditCmd == 4 && m_reorderMode == 2)) m_host->TrackMerged();
    }
    m_crosshairShown = 0;
    m_crosshairPending = 0;
    if (m_host) m_host->InvalidateView();
}

}  // namespace sparvik
