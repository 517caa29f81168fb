// Multi-cut tracks in local trim-cut mode: the range builder leaves every
// cut of a contour in its own list, element i of each at the same place of
// the contour. These functions lay the cuts out one after the other, each
// further cut behind its process-parameter record and a short connecting
// line that carries its settings, and merge what a tab leaves over.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cam/task_offset.h"
#include "cam/track_engine.h"

namespace sparvik {

namespace {

constexpr uint8_t kMarkCut = 165;
constexpr uint8_t kMarkLastCut = 90;
constexpr uint8_t kSegExitReturn = 11;
constexpr double kExitInset = 0.015;
constexpr double kExitReach = 2.3;

bool IsMotion(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc || e.kind == kKindCircle; }

bool IsLineOrArc(const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc; }

// A contour element of a generated track: no lead, jump or record.
bool IsContourElement(const PathElement& e) {
    return e.kind >= kKindLine && e.kind <= kKindCircle && e.segmentKind == kSegContour && e.moveFlags != 1;
}

PathElement ConnectingLine(const Point3& from, const Point3& to) {
    PathElement l = ZeroElement();
    l.kind = kKindLine;
    l.start = from;
    l.end = to;
    l.moveFlags = 5;
    l.sourceId = -1;
    l.sideBits = kSideReversalLocked;
    l.segmentKind = kSegLeaveEdge;
    UpdateElementLength(l);
    return l;
}

// The end of the last motion element of the list, if any.
const PathElement* LastMotion(const std::vector<PathElement>& list, size_t before) {
    for (size_t k = std::min(before, list.size()); k-- > 0;)
        if (IsMotion(list[k]) || list[k].kind == kKindDropped) return &list[k];
    return nullptr;
}

const PathElement* FirstMotionFrom(const std::vector<PathElement>& list, size_t from) {
    for (size_t k = from; k < list.size(); ++k)
        if (IsMotion(list[k]) || list[k].kind == kKindDropped) return &list[k];
    return nullptr;
}

// Appends e, with a connecting line first when it does not start where the
// list's last motion ends.
void AppendJoined(std::vector<PathElement>& list, const PathElement& e) {
    if (IsMotion(e)) {
        const PathElement* prev = LastMotion(list, list.size());
        if (prev && !PointsCoincide(prev->end, e.start)) list.push_back(ConnectingLine(prev->end, e.start));
    }
    list.push_back(e);
}

}  // namespace

int TrackEngine::PassListsEqual() const {
    const int cuts = std::clamp(static_cast<int>(m_params.cutCount), 1, kMaxCuts);
    const bool longerFirst =
        m_params.leaveTab != 0 && m_params.tabWidth > 0.0f && m_offsetSideLeft == (m_reverseOption != 0);
    const size_t expected = m_cutLists[0].size() - (longerFirst && !m_cutLists[0].empty() ? 1 : 0);
    for (int k = 1; k < cuts; ++k)
        if (m_cutLists[static_cast<size_t>(k)].size() != expected) return 0;
    return 1;
}

void TrackEngine::StampCutAttribute(std::vector<PathElement>& list, int n, int p, uint8_t b, uint8_t c) const {
    // Cut indices come from the cut count and from track bytes read from
    // files: one that names no record stamps nothing.
    if (n < 0 || n >= static_cast<int>(list.size()) || p < 0 || p >= static_cast<int>(m_cutAttributes.size()))
        return;
    const size_t slot = (b == 0 && static_cast<int>(m_params.cutCount) == p + 2) ? 7 : static_cast<size_t>(p);
    for (int k = n; k >= 0; --k) {
        PathElement& e = list[static_cast<size_t>(k)];
        size_t at = 0;
        if (e.kind == kKindLine && (e.segmentKind == kSegLeadIn || e.segmentKind == kSegLeaveEdge))
            at = 72;
        else if (e.kind == kKindLine && e.segmentKind == kSegJump)
            at = 56;
        else if (e.kind == kKindParameters)
            at = 88;
        else
            continue;
        TrackAttributeRecord r = m_cutAttributes[slot];
        r.cutIndex = b;
        r.runFlag = c;
        r.WriteAt(e, at);
        return;
    }
}

namespace {

// A process-parameter record of cut k: the cut's pair of derived values
// and its process step, marked as a cut change.
PathElement ParameterRecord(const TrackParams& params, int k) {
    PathElement r = ZeroElement();
    r.kind = kKindParameters;
    r.sourceId = -1;
    std::memcpy(r.Bytes() + 64, params.cutPairBytes[static_cast<size_t>(k)].data(), 8);
    r.SetProcessStep(params.stepBytes[static_cast<size_t>(k)].data());
    r.Bytes()[81] = kMarkCut;
    return r;
}

}  // namespace

void TrackEngine::InsertFurtherCuts(std::vector<PathElement>& list, int a, int b) {
    const int cuts = std::min(static_cast<int>(m_params.cutCount), kMaxCuts);
    if (cuts < 2 || a < 0 || b < a) return;
    const bool mirrored = m_tabRemainderMode != 0 || !m_contourClosed;
    std::vector<PathElement> block;
    for (int k = 1; k < cuts; ++k) {
        const auto& cut = m_cutLists[static_cast<size_t>(k)];
        const int count = static_cast<int>(cut.size());
        block.clear();
        if (k % 2 == 0) {
            for (int pos = a; pos <= b; ++pos)
                if (pos < count) block.push_back(cut[static_cast<size_t>(pos)]);
        } else {
            for (int pos = b; pos >= a; --pos) {
                if (mirrored) {
                    const int at = count - 1 - pos;
                    if (at >= 0 && at < count) block.push_back(cut[static_cast<size_t>(at)]);
                } else if (pos < count) {
                    PathElement r;
                    ReverseElement(cut[static_cast<size_t>(pos)], r);
                    block.push_back(r);
                }
            }
        }
        if (block.empty()) continue;
        // The points are taken before the list grows and moves.
        const PathElement* prev = LastMotion(list, list.size());
        const PathElement* first = FirstMotionFrom(block, 0);
        const Point3 from = prev ? prev->end : (first ? first->start : Point3{});
        const Point3 to = first ? first->start : from;
        list.push_back(ParameterRecord(m_params, k));
        list.push_back(ConnectingLine(from, to));
        StampCutAttribute(list, static_cast<int>(list.size()) - 1, k, static_cast<uint8_t>(k), kMarkCut);
        for (const PathElement& e : block) AppendJoined(list, e);
    }
}

void TrackEngine::BuildMultiCutTrack(CEntityData& track, int a, int e, bool flag) {
    auto& T = track.m_arrElements;
    const int size = static_cast<int>(T.size());
    a = std::clamp(a, 0, size);
    e = std::clamp(e, a, size);
    auto& c0 = m_cutLists[0];
    const int n = static_cast<int>(c0.size());
    if (n == 0) return;
    const int cuts = std::clamp(static_cast<int>(m_params.cutCount), 1, kMaxCuts);
    const auto& third = m_passLists[2];
    const bool reverseLast = m_tabRemainderMode != 0 || !m_contourClosed;
    auto hasRecord = [&](const PathElement& x) { return x.kind != kKindDropped && FindIdIndex(x.sourceId, 0) >= 0; };
    // The last cut's element at a position, as the third pass list holds it.
    auto lastCutAt = [&](int pos, PathElement& out) {
        const int count = static_cast<int>(third.size());
        if (reverseLast) {
            const int at = count - 1 - pos;
            if (at < 0 || at >= count) return false;
            ReverseElement(third[static_cast<size_t>(at)], out);
        } else {
            if (pos < 0 || pos >= count) return false;
            out = third[static_cast<size_t>(pos)];
        }
        return true;
    };

    // 1. The remainder a tab leaves in the first cut.
    enum { kNoTab, kMerged, kSecondList } tabMode = kNoTab;
    bool skipWalk = false;
    double ratio = 0.0;
    int tabPos = -1;
    if (m_params.leaveTab != 0 && m_params.tabWidth > 0.0f) {
        int tabElement = -1;
        if (m_tabEndChainPos >= 0 && m_tabEndChainPos < static_cast<int>(m_pickList.size())) {
            const int entry = m_pickList[static_cast<size_t>(m_tabEndChainPos)];
            tabElement = entry < 0 ? ~entry : entry;
        }
        if (m_tabRemainderMode != 0) {
            tabMode = kSecondList;
        } else if (c0.size() > m_cutLists[1].size()) {
            tabMode = kMerged;
            for (int j = n - 1; j > 0; --j) {
                if (c0[static_cast<size_t>(j)].sourceId != tabElement) continue;
                PathElement& prev = c0[static_cast<size_t>(j - 1)];
                const PathElement& gone = c0[static_cast<size_t>(j)];
                const double total = prev.length + gone.length;
                ratio = total > 0.0 ? gone.length / total : 0.0;
                prev.end = gone.end;
                prev.length = total;
                if (prev.kind == kKindArc && gone.kind == kKindArc) prev.sweep += gone.sweep;
                c0.erase(c0.begin() + j);
                tabPos = j - 1;
                break;
            }
            if (FindIdIndex(tabElement, 0) < 0) skipWalk = true;
        }
    }
    const int count0 = static_cast<int>(c0.size());
    const bool pauseBefore = m_params.pauseBeforeTab != 0, pauseAfter = m_params.pauseAfterTab != 0;
    bool tabCut = false;
    // The element cut at the remembered ratio, both parts with the tab's
    // drawing bits and the pauses asked for.
    auto appendTabCut = [&](std::vector<PathElement>& list, const PathElement& x, bool exchange) {
        PathElement p1, p2;
        if (!CutElementAtDistance(x.length * ratio, x, p1, p2, false, m_geomTol)) {
            AppendJoined(list, x);
            return;
        }
        p1.moveFlags = p2.moveFlags = 4;
        p1.sideBits = p2.sideBits = x.sideBits;
        p1.segmentKind = (exchange ? pauseAfter : pauseBefore) ? static_cast<uint8_t>(kSegPause) : x.segmentKind;
        p2.segmentKind = (exchange ? pauseBefore : pauseAfter) ? static_cast<uint8_t>(kSegPause) : x.segmentKind;
        AppendJoined(list, p1);
        list.push_back(p2);
    };

    std::vector<PathElement> out;
    {
        // Every cut once with its record and line, the pass lists and what
        // the old range leads and trails with: one allocation.
        size_t expected = static_cast<size_t>(e - a) + 16;
        for (const auto& list : m_cutLists) expected += list.size() + 2;
        for (const auto& list : m_passLists) expected += list.size() + 1;
        out.reserve(expected);
    }
    // 2. The lead part.
    int i = a;
    while (i < e && !IsContourElement(T[static_cast<size_t>(i)])) out.push_back(T[static_cast<size_t>(i++)]);
    const bool haveFirstContour = i < e;
    const PathElement firstContour = haveFirstContour ? T[static_cast<size_t>(i)] : ZeroElement();

    // 3. The start of the first cut.
    bool inCut0 = true;
    int runStart = 0;
    if (hasRecord(c0[0])) {
        out.push_back(c0[0]);
        StampCutAttribute(out, static_cast<int>(out.size()) - 1, 0, 0, kMarkCut);
    } else {
        PathElement x;
        if (!lastCutAt(0, x)) x = c0[0];
        if (!out.empty() && out.back().kind == kKindLine && out.back().segmentKind != kSegContour) {
            out.back().end = x.start;
            UpdateElementLength(out.back());
        }
        AppendJoined(out, x);
        StampCutAttribute(out, static_cast<int>(out.size()) - 1, cuts - 2, 0, kMarkLastCut);
        inCut0 = false;
    }

    // 4. The walk over the positions.
    for (int pos = 1; pos < count0 && !skipWalk; ++pos) {
        PathElement last;
        const bool haveLast = lastCutAt(pos, last);
        const PathElement& probe = haveLast ? last : c0[static_cast<size_t>(pos)];
        const bool record = hasRecord(probe);
        if (inCut0) {
            if (record) {
                if (tabMode == kMerged && pos == tabPos) {
                    appendTabCut(out, c0[static_cast<size_t>(pos)], false);
                    tabCut = true;
                } else {
                    AppendJoined(out, c0[static_cast<size_t>(pos)]);
                }
                continue;
            }
            // An inserted element: the run so far gets its further cuts,
            // then the last cut runs through it and leaves by an exit line.
            InsertFurtherCuts(out, runStart, pos - 1);
            if (!haveLast) last = c0[static_cast<size_t>(pos)];
            AppendJoined(out, last);
            inCut0 = false;
            const PathElement* match = nullptr;
            for (size_t k = out.size() - 1; k-- > 0;)
                if (IsLineOrArc(out[k]) && out[k].sourceId == last.sourceId) {
                    match = &out[k];
                    break;
                }
            Point3 towards{};
            if (!match || !PointAlongElement(kExitInset, *match, towards, true)) continue;
            PathElement exit = ConnectingLine(last.end, towards);
            if (exit.length < 1e-9 || !ExtendLine(exit, kExitReach * exit.length, false)) continue;
            exit.sideBits = 5;
            out.push_back(exit);
            StampCutAttribute(out, static_cast<int>(out.size()) - 1, cuts - 2, 0, kMarkLastCut);
            out.push_back(ParameterRecord(m_params, 0));
            StampCutAttribute(out, static_cast<int>(out.size()) - 1, 0, 0, kMarkCut);
            // Back to where the following element starts.
            if (pos + 1 < count0) {
                PathElement following;
                const bool followingLast = lastCutAt(pos + 1, following);
                const PathElement& f =
                    (!followingLast || hasRecord(following)) ? c0[static_cast<size_t>(pos + 1)] : following;
                PathElement back = ConnectingLine(exit.end, f.start);
                back.segmentKind = kSegExitReturn;
                out.push_back(back);
            }
        } else {
            if (record) {
                // Back to the first cut.
                const PathElement& x = c0[static_cast<size_t>(pos)];
                const PathElement* prev = LastMotion(out, out.size());
                // The exit path may already end where the element starts.
                if (prev && !PointsCoincide(prev->end, x.start)) out.push_back(ConnectingLine(prev->end, x.start));
                StampCutAttribute(out, static_cast<int>(out.size()) - 1, 0, 0, kMarkCut);
                if (tabMode == kMerged && pos == tabPos) {
                    appendTabCut(out, x, false);
                    tabCut = true;
                } else {
                    out.push_back(x);
                }
                inCut0 = true;
                runStart = pos;
            } else {
                AppendJoined(out, haveLast ? last : c0[static_cast<size_t>(pos)]);
            }
        }
    }

    // 5. The end of the walk.
    if (inCut0 && !skipWalk) InsertFurtherCuts(out, runStart, count0 - 1);
    if (tabMode == kMerged && !tabCut && !out.empty() && IsMotion(out.back())) {
        const PathElement x = out.back();
        out.pop_back();
        appendTabCut(out, x, true);
    }
    if (tabMode == kSecondList) {
        if (pauseBefore) {
            for (size_t k = out.size(); k-- > 0;)
                if (IsMotion(out[k])) {
                    out[k].segmentKind = kSegPause;
                    break;
                }
        }
        for (const PathElement& x : m_passLists[1]) AppendJoined(out, x);
    }

    // 6. The overcut at the closing point.
    if (m_contourClosed && m_params.overcut > m_distTol)
        for (const PathElement& x : m_passLists[0]) AppendJoined(out, x);

    // 7. The trailing part of the old range keeps its order behind the cuts.
    const size_t insertAt = out.size();
    std::vector<PathElement> trailing;
    for (int k = e - 1; k >= a; --k) {
        const PathElement& x = T[static_cast<size_t>(k)];
        if (!(x.kind > kKindCircle || (x.sideBits & kSideReversalLocked))) break;
        if (x.kind == kKindParameters && !inCut0) continue;
        trailing.insert(trailing.begin(), x);
    }
    out.insert(out.end(), trailing.begin(), trailing.end());
    if (!trailing.empty()) {
        if (flag && haveFirstContour && firstContour.segmentKind == kSegLeadIn) {
            // The last inserted element ends where the lead-in began.
            PathElement& tail = out.back();
            tail.start = firstContour.start;
            UpdateElementLength(tail);
            if (out.size() >= 2) {
                const PathElement& before = out[out.size() - 2];
                if (IsMotion(before) && PointsCoincide(before.start, before.end)) out.erase(out.end() - 2);
            }
        } else {
            const PathElement* prev = nullptr;
            for (size_t k = insertAt; k-- > 0;)
                if (IsLineOrArc(out[k])) {
                    prev = &out[k];
                    break;
                }
            for (size_t k = insertAt; k < out.size() && prev; ++k)
                if (IsLineOrArc(out[k])) {
                    PathElement& x = out[k];
                    if (x.kind == kKindArc) {
                        const Point3 end = x.end;
                        RebuildFromEnds(x, prev->end, end, m_distTol, m_geomTol);
                    } else {
                        x.start = prev->end;
                        UpdateElementLength(x);
                    }
                    break;
                }
        }
    }

    // 8. The joint between the cuts and what follows them.
    if (insertAt > 0 && insertAt < out.size()) {
        const PathElement* prev = LastMotion(out, insertAt);
        const PathElement* next = FirstMotionFrom(out, insertAt);
        if (prev && next && !PointsCoincide(prev->end, next->start)) {
            const Point3 from = prev->end, to = next->start;
            if (m_tempTrackValid != 0 && m_breakCut == 0 && insertAt + 1 < out.size() &&
                PointsCoincide(out[insertAt + 1].start, from))
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(insertAt));
            else
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), ConnectingLine(from, to));
        }
    }

    // 9. The new elements take the place of the old range.
    if (m_tempTrackValid != 0) {
        T.erase(T.begin(), T.begin() + e);
    } else {
        const int from = std::clamp(m_committedCount, 0, e);
        T.erase(T.begin() + from, T.begin() + e);
    }
    T.insert(T.end(), out.begin(), out.end());
}

}  // namespace sparvik
