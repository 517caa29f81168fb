// The range track builder: one piece of a cutting track, from a start to an
// end position of the picked contour, with its position codes, pauses,
// overcut and cleared corners. A piece that cannot be built takes the last
// programmed contour of the current track back out.
#include <algorithm>
#include <cmath>

#include "cam/offset_walk.h"
#include "cam/track_engine.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// Lower bound used three ways below: the smallest radius accepted for an arc or a circle, and the
// estimate below which the end element of a piece counts as collapsed.
constexpr double kMinLength = 0.001;
constexpr uint8_t kBit7 = 0x80;
constexpr uint8_t kPlaceholder = kKindDropped;

// Corner solving and offsetting can give NaN or infinity for degenerate input, so results go
// through this test before they reach the track.
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

Point3 Flat(const Point3& p) { return {p.x, p.y, 0.0}; }

// Packs the position byte: side in bits 0-1, position code in bits 3-5, the flag in bit 7. Side 1
// with code 5 gives 1 | 40 = 41; side 2 with code 2 and the flag gives 2 | 16 | 128 = 146. Bits 2
// and 6 stay clear, and larger inputs are masked rather than rejected.
uint8_t DirectionBits(uint8_t side, int code, bool bit7) {
    return static_cast<uint8_t>((side & 3) | ((code & 7) << 3) | (bit7 ? kBit7 : 0));
}

// e between two points, the sweep of an arc taken the way its source turns
// (one full turn added or removed so that the sign matches).
bool BuildBetween(const PathElement& source, const Point3& from, const Point3& to, const GeomTolerance& tol,
                  PathElement& out) {
    // Starting from a full copy keeps the attributes that are not recomputed here, such as kind,
    // arc plane and source id.
    out = source;
    out.start = Flat(from);
    out.end = Flat(to);
    if (source.kind != kKindArc) {
        UpdateElementLength(out);
        return Finite(out.start) && Finite(out.end) && std::isfinite(out.length);
    }
    out.centre = Flat(source.centre);
    const double a0 = VectorAngle(out.start.y - out.centre.y, out.start.x - out.centre.x, tol);
    const double a1 = VectorAngle(out.end.y - out.centre.y, out.end.x - out.centre.x, tol);
    // For a source turning positively, going from 90 degrees to 0 gives -90, which becomes 270
    // after the added turn. Equal angles become a full turn, not an empty arc, because the
    // comparisons include zero.
    double sweep = a1 - a0;
    if (source.sweep > 0 && sweep <= 0) sweep += kTwoPi;
    if (source.sweep < 0 && sweep >= 0) sweep -= kTwoPi;
    out.startAngle = a0;
    out.sweep = sweep;
    // The radius comes from the start point alone. The end contributes its angle and nothing else,
    // so callers must pass an end that lies on the same offset circle.
    out.radius = PointDistance(out.centre, out.start);
    out.length = out.radius * std::fabs(sweep);
    return Finite(out.centre) && std::isfinite(out.length) && out.radius >= kMinLength;
}

// Hooks of the walk for one piece: the replay of rounded corners in local
// trim-cut mode, the ids of rounding arcs and what failed.
class PieceHooks : public OffsetWalkHooks {
public:
    // The two vectors are held by reference and share the travel index with the walk, so they must
    // outlive the hooks and keep one entry per travelled element. BuildTrack never sets replay and
    // record together: one needs a later pass, the other the first.
    PieceHooks(TrackEngine& engine, const std::vector<int>& positions, const std::vector<int>& drawingIds,
               bool replay, bool record, bool trimMode)
        : m_engine(engine), m_positions(positions), m_drawingIds(drawingIds), m_replay(replay), m_record(record),
          m_trimMode(trimMode) {}

    // Answers whether the corner before travel element index was rounded in the first cut. The
    // recorded positions are consumed in order through m_cursor, so a corner matches just when it
    // is the next one on the list.
    bool ForceRounding(int index) override {
        if (!m_replay) return false;
        // The walk may ask again about a corner after the cursor has moved past it; the remembered
        // indices keep the answer the same.
        if (std::find(m_forced.begin(), m_forced.end(), index) != m_forced.end()) return true;
        const auto& list = m_engine.m_roundedCornerPositions;
        if (m_cursor < list.size() && list[m_cursor] == m_positions[static_cast<size_t>(index)]) {
            ++m_cursor;
            m_forced.push_back(index);
            return true;
        }
        return false;
    }
    // Supplies the id for a rounding arc: -1 outside trim-cut mode, otherwise the negated pick
    // position of the element after the corner, so position 3 gives -3. While recording, index
    // must be at least 1, because the element before the corner is read too.
    int Rounded(int index) override {
        if (!m_trimMode) return -1;
        const int pos = m_positions[static_cast<size_t>(index)];
        if (m_record) {
            auto& list = m_engine.m_roundedCornerPositions;
            // A rounding taken back by a drop and built again is one corner.
            if (list.empty() || list.back() != pos) list.push_back(pos);
            const int before = m_drawingIds[static_cast<size_t>(index - 1)];
            const int after = m_drawingIds[static_cast<size_t>(index)];
            // The rounding's own id is entered just when the drawing elements on both sides of the
            // corner are already found by their ids.
            if (m_engine.FindIdIndex(before, 0) >= 0 && m_engine.FindIdIndex(after, 0) >= 0)
                m_engine.FindIdIndex(-pos, 1);
        }
        return -pos;
    }
    void Appended(std::vector<PathElement>& /*dest*/, size_t at, int index) override {
        // Indexed from the piece's first element: the destination may hold
        // a long track before it.
        if (at < m_base) return;
        // Growing with -1 marks outputs for which no travel index was reported. The table does not
        // shrink when the walk takes elements back; BuildTrack trims it to the real output count
        // afterwards.
        const size_t rel = at - m_base;
        if (m_travelIndex.size() < rel + 1) m_travelIndex.resize(rel + 1, -1);
        m_travelIndex[rel] = index;
    }
    // When the walk fails without break marks of its own, the marks of the first pass stand in for
    // them. Marks already present are kept.
    void Failing() override {
        if (m_engine.m_breakMarks.empty() && !m_engine.m_firstPassMarks.empty())
            m_engine.m_breakMarks = m_engine.m_firstPassMarks;
    }

    // Travel index of each output element, by its index from m_base.
    std::vector<int> m_travelIndex;
    size_t m_base = 0;  // destination index of the piece's first element

private:
    TrackEngine& m_engine;
    const std::vector<int>& m_positions;
    const std::vector<int>& m_drawingIds;
    bool m_replay, m_record, m_trimMode;
    size_t m_cursor = 0;
    std::vector<int> m_forced;
};

}  // namespace

// Text length recorded by the newest history entry. Without history it is 0, which makes the
// rollback clear the whole text.
int TrackEngine::LastSegmentStart() const {
    return m_pHistory == nullptr || m_pHistory->empty() ? 0 : m_pHistory->back().textLength;
}

// Element count recorded by the newest history entry, the counterpart of LastSegmentStart; again 0
// without history.
int TrackEngine::LastSegmentParam() const {
    return m_pHistory == nullptr || m_pHistory->empty() ? 0 : m_pHistory->back().elementIndex;
}

// Cuts the current track back to the newest history entry. With an entry of 2 elements and 20
// characters, a track of 4 elements and 35 characters keeps the first 2 and 20. m_pCurTrack must
// be set; the host is optional.
void TrackEngine::RollBackCurrentTrack() {
    auto& v = m_pCurTrack->m_arrElements;
    // The record can be older than the track after a regeneration or an
    // edit: it never reaches past what the track holds.
    const size_t keep = static_cast<size_t>(std::clamp(LastSegmentParam(), 0, static_cast<int>(v.size())));
    // The drawing elements are released before the resize, since their ids are read from the track
    // elements about to disappear.
    for (size_t i = keep; i < v.size(); ++i) FreeSourceElement(v[i].sourceId);
    v.resize(keep);
    std::string& text = m_pCurTrack->m_strText;
    const size_t length = static_cast<size_t>(std::max(0, LastSegmentStart()));
    // Shortens and nothing else: resizing to a stale, larger length would pad the text with null
    // characters.
    if (length < text.size()) text.resize(length);
    if (m_host) m_host->ShowTrackText(IsTrackA(), text);
    m_trackRolledBack = 1;
}

// Finds where an overcut of length w ends. It looks from index for an element touching point, then
// adds up lengths until they exceed w. The result is the element in which the overcut ends, index
// becomes the touching element, and length is the sum including the end element. With sides of 8
// and w = 10 the sum is 16 and the second side is returned. -1 means no such run.
int TrackEngine::FindOvercutEnd(const CEntityData& track, const Point3& point, int& index, double& length, float w,
                                bool forward) const {
    const auto& v = track.m_arrElements;
    const int n = static_cast<int>(v.size());
    // The margin demands an end element that reaches past the overcut by more than 0.001, so that
    // the later cut does not leave a sliver.
    const double limit = static_cast<double>(w) + 0.001;
    auto usable = [&](int k) {
        const PathElement& e = v[static_cast<size_t>(k)];
        return e.kind <= 3 && (e.sideBits & kSideReversalLocked) == 0;
    };
    length = 0.0;
    if (n == 0) return -1;
    int found = -1;
    if (forward) {
        // Running forwards, the overcut leaves the point through an element that starts there;
        // running backwards, through one that ends there.
        for (int k = std::max(0, index); k < n; ++k)
            if (usable(k) && PointsCoincide(v[static_cast<size_t>(k)].start, point)) {
                found = k;
                break;
            }
    } else {
        // The clamp matters: BuildTrack can pass an index beyond the end of the track.
        for (int k = std::min(index, n - 1); k >= 0; --k)
            if (usable(k) && PointsCoincide(v[static_cast<size_t>(k)].end, point)) {
                found = k;
                break;
            }
    }
    if (found < 0) return -1;
    index = found;
    const PathElement& e = v[static_cast<size_t>(found)];
    length = e.length;
    if (length > limit) return found;
    // A full circle that is no longer than the overcut has no following element to continue on.
    if (e.kind == kKindCircle) return -1;
    if (forward) {
        for (int k = found + 1; k < n; ++k) {
            if (v[static_cast<size_t>(k)].kind > 3) continue;
            length += v[static_cast<size_t>(k)].length;
            if (length > limit) return k;
        }
    } else {
        // The committed part of the current track is never run again.
        for (int k = found - 1; k >= 0 && k >= m_committedCount; --k) {
            if (v[static_cast<size_t>(k)].kind > 3) continue;
            length += v[static_cast<size_t>(k)].length;
            if (length > limit) return k;
        }
    }
    return -1;
}

// Clears the corner between the last element of dest and the newest output of drawing element
// otherId in the current track. dest must not be empty. Nothing happens when no such output exists
// or when the two ends do not meet.
void TrackEngine::ClearJointCorner(std::vector<PathElement>& dest, int otherId, double offset, int sideFlag,
                                   int* markCounter) {
    std::vector<PathElement>& track = m_pCurTrack->m_arrElements;
    // dest may be the current track itself; then its last element must be skipped in the search,
    // or it could be paired with itself.
    const bool sameSet = &track == &dest;
    const size_t lastAt = dest.size() - 1;
    // Searching from the back picks the newest output when several passes have left one for the
    // same drawing element.
    int j = static_cast<int>(track.size()) - 1;
    for (; j >= 0; --j) {
        const PathElement& e = track[static_cast<size_t>(j)];
        if (sameSet && static_cast<size_t>(j) == lastAt) continue;
        if (e.sourceId == otherId && e.kind <= kKindArc) break;
    }
    if (j < 0) return;
    const PathElement last = dest[lastAt];
    const PathElement other = track[static_cast<size_t>(j)];
    const uint8_t cut = static_cast<uint8_t>(m_passIndex);
    // The spur goes in before the element after the corner, in whichever
    // set holds it.
    std::vector<PathElement> pair;
    int added = 0;
    // The two elements can meet in either order. A scratch pair in travel order lets the clearing
    // work as on neighbours, and what it puts between them is copied into the set holding the
    // second element: the track here, dest in the other branch.
    if (PointsCoincide(last.end, other.start)) {
        pair = {last, other};
        added = InsertCornerClearing(pair, 1, 0, offset, sideFlag, cut, 0);
        if (added > 0) track.insert(track.begin() + static_cast<std::ptrdiff_t>(j), pair.begin() + 1, pair.begin() + 1 + added);
    } else if (PointsCoincide(other.end, last.start)) {
        pair = {other, last};
        added = InsertCornerClearing(pair, 1, 0, offset, sideFlag, cut, 0);
        if (added > 0)
            dest.insert(dest.begin() + static_cast<std::ptrdiff_t>(lastAt), pair.begin() + 1, pair.begin() + 1 + added);
    }
    // The counter rises just for a complete spur of two elements, one out and one back.
    if (added == 2 && markCounter != nullptr) *markCounter += 2;
}

// Builds in steps: resolve the start point, lay out the elements in travel order, let OffsetWalk
// append all but the last, close the last one here, then set codes, placeholders and corner spurs,
// and add the overcut at the end. Returns 0 for no piece, 1 for a built piece or an early end with
// elements in dest, 2 when the end element collapsed at a cut-in joint.
int TrackEngine::BuildTrack(const PieceRequest& rq) {
    if (rq.dest == nullptr || rq.first == nullptr || rq.end == nullptr) return 0;
    auto& dest = rq.dest->m_arrElements;
    const auto& drawing = m_drawing.m_arrElements;
    const int listCount = static_cast<int>(m_pickList.size());

    // The rollback acts on the current track, whichever set the piece is written to, and is left
    // out when the caller asks to keep things as they are.
    auto fail = [&](int result) {
        if (!rq.keepOnFailure) RollBackCurrentTrack();
        return result;
    };
    // The result is taken from dest before the rollback runs, so it still tells whether elements
    // were there when dest is the current track.
    auto endEarly = [&]() { return fail(dest.empty() ? 0 : 1); };

    if (listCount <= 0 || rq.startPos < 0 || rq.startPos >= listCount || rq.endPos < 0 || rq.endPos >= listCount ||
        !std::isfinite(rq.offset))
        return fail(0);

    const double d = rq.offset;
    const size_t pieceBegin = dest.size();
    // The two reversals cancel: a reversed piece on a contour that is itself travelled in reverse
    // walks forwards through the pick list.
    const bool walkBack = rq.reverse != (m_travelReversed != 0);
    const int step = walkBack ? -1 : 1;
    // Two tab tests are needed because a width below the distance tolerance is no real tab to cut,
    // yet still influences the position codes through tabWidthPositive. With a tolerance above
    // 0.00005, such a width sets the second flag and not this one.
    const bool tabsOn = m_params.leaveTab != 0 && m_params.tabWidth >= m_distTol;
    const bool tabWidthPositive = m_params.leaveTab != 0 && m_params.tabWidth > 0.0f;
    const bool overcutOn = m_params.overcut > m_distTol;
    const int cutCount = m_params.cutCount;
    const bool evenCuts = cutCount % 2 == 0;
    const bool sideDiffers = m_offsetSideLeft != (m_reverseOption != 0);
    const bool overcutCondition = overcutOn && m_lastPass && (m_breakCut != 0 || m_tempTrackValid == 0);
    const uint8_t side = rq.sideFlag ? 2 : 1;
    const uint8_t moveFlags = rq.partFlag ? 4 : 5;
    const bool closed = m_contourClosed;
    // Two cases pause at the closing element: a tab too narrow to cut, on the first pass, and a
    // closed contour without tab done in a single cut. Each has its own parameter.
    const bool pauseMark = (m_params.leaveTab != 0 && m_params.tabWidth < m_distTol && m_firstPass &&
                            m_params.pauseBeforeTab != 0) ||
                           (closed && m_params.leaveTab == 0 && cutCount == 1 && m_params.pauseAtClose != 0);

    // The second modulo brings negative positions into range: with 4 entries, -1 becomes 3.
    auto wrap = [&](int p) { return ((p % listCount) + listCount) % listCount; };
    // A negative pick entry means the element is run against its drawn direction and stores the
    // complement of its index, so -3 stands for element 2 and -1 for element 0. The complement
    // lets index 0 be reversed as well.
    auto drawingIndex = [&](int pos) {
        const int entry = m_pickList[static_cast<size_t>(wrap(pos))];
        return entry < 0 ? ~entry : entry;
    };
    // A copy of e running in travel direction, carrying its drawing index.
    auto travelCopy = [&](const PathElement& e, int pos) {
        const int entry = m_pickList[static_cast<size_t>(wrap(pos))];
        PathElement t = e;
        // An element picked in reverse and walked backwards runs as drawn again, so it is flipped
        // just when one of the two applies.
        if ((entry < 0) != walkBack) ReverseElement(e, t);
        t.start = Flat(t.start);
        t.end = Flat(t.end);
        t.centre = Flat(t.centre);
        // In the drawing sourceId is a state mark, not an index; the copy needs the index so that
        // later steps can trace an output to its element.
        t.sourceId = entry < 0 ? ~entry : entry;
        return t;
    };
    auto drawingAt = [&](int pos, const PathElement*& out) {
        const int idx = drawingIndex(pos);
        if (idx < 0 || static_cast<size_t>(idx) >= drawing.size()) return false;
        out = &drawing[static_cast<size_t>(idx)];
        return true;
    };
    // A sourceId of -1 in the drawing marks an element as programmed. RollBackCurrentTrack
    // releases elements through FreeSourceElement.
    auto markProgrammed = [&](int idx) {
        if (idx >= 0 && static_cast<size_t>(idx) < drawing.size()) m_drawing.m_arrElements[static_cast<size_t>(idx)].sourceId = -1;
    };
    auto motion = [](const PathElement& e) { return e.kind == kKindLine || e.kind == kKindArc || e.kind == kKindCircle; };
    if (!motion(*rq.first) || !motion(*rq.end)) return fail(0);

    // 1. Count: a tab that swallows the whole first piece leaves one element.
    int n = listCount;
    if (n > 1 && tabsOn && !rq.partFlag && m_tabEndChainPos == m_cutInChainPos && (sideDiffers || m_firstPass) &&
        m_params.tabWidth > m_firstPieceLength)
        n = 1;

    const int cutInPos = wrap(std::clamp(m_cutInPos, 0, listCount - 1));
    const PathElement& cutInPiece = rq.partFlag ? m_cutInPieceA : m_cutInPieceB;
    // The geometry comes from the request and can be just a part of the drawing element; the pick
    // position supplies its direction and id.
    PathElement firstT = travelCopy(*rq.first, rq.startPos);

    // 2. Start point.
    Point3 S{};
    int startCode = -1;  // an open start counts as -1
    CornerExtensionRecord startExt{};
    bool haveStartExt = false;
    // In a closed contour of several elements one end of a piece is a corner with the neighbouring
    // element and the other is open. Equal flags put the solved corner at the start, unequal ones
    // at the end in step 5.
    const bool solvedStart = closed && n > 1 && rq.reverse == rq.partFlag;
    if (solvedStart) {
        PathElement prev;
        // The piece closes on itself, so the element before the start is the piece's own last one.
        // Its end later reuses this very point.
        if (rq.closingStart) {
            prev = travelCopy(*rq.end, rq.endPos);
        } else if (m_cutInElement == m_startElement) {
            if (!motion(cutInPiece)) return fail(0);
            prev = travelCopy(cutInPiece, cutInPos);
        } else {
            // With the cut-in point on a joint the neighbour is the whole drawing element one step
            // back. The other branch takes the cut piece instead, because the cut-in point splits
            // that element.
            const PathElement* e = nullptr;
            if (!drawingAt(rq.startPos - step, e)) return fail(0);
            prev = travelCopy(*e, rq.startPos - step);
        }
        startCode = OffsetWalk::SolveTravelCorner(*this, prev, firstT, d, S);
        // These two results get a message for the operator; other results without a point end the
        // piece silently.
        if (startCode == kCornerApart || startCode == kCornerCollapse) {
            ShowEngineMessage(Cp936(u8"提示"),
                              Cp936(u8"切入点或者终点位置有极微小线段或圆弧不能生成轨迹，请选择其它切入点或者处理图纸。"),
                              TrackEngineHost::Icon::Information);
            return fail(0);
        }
        if (!CornerHasPoint(startCode) || !Finite(S)) return endEarly();
        S = Flat(S);
        startExt = OffsetWalk::Extensions(*this, prev, firstT, S, d);
        haveStartExt = true;
        // Noted before anything is appended, so the index names the place the piece's first
        // element will take.
        if (m_lastPass && !rq.partFlag && overcutOn) {
            m_closingPoint = S;
            m_closingIndex = static_cast<int>(dest.size());
        }
    } else if (firstT.kind != kKindCircle) {
        if (!OffsetEndpoint(firstT, S, d, true) || !Finite(S)) return fail(0);
        S = Flat(S);
        // An open start lies in the drawing plane: so does everything the
        // walk builds from its first arc, the rounding or connecting
        // element after it included.
        if (firstT.kind == kKindArc) firstT.arcPlane = 0;
    }

    // Overcut and return (after a successful piece).
    int lastCode = -1;
    auto overcutAndReturn = [&]() {
        // An open start (-1) passes the first test. Trim-cut mode has no overcut, and a valid
        // temporary track blocks it unless break-cut is on.
        if (!(startCode > -3 && lastCode >= -3 && closed && overcutOn && m_trimSegMode == 0 && m_lastPass &&
              (m_breakCut != 0 || m_tempTrackValid == 0)))
            return;
        // With real tabs a main piece leaves the overcut to others unless its cut count fits:
        // exactly 1 when the sides differ, more than 1 when they agree.
        if (tabsOn && !rq.partFlag && (sideDiffers ? cutCount != 1 : cutCount <= 1)) return;
        bool forward = !evenCuts || !tabsOn;
        int index = m_tempTrackValid ? 0 : m_closingIndex;
        Point3 closingPoint = m_closingPoint;
        if (tabsOn && rq.partFlag && rq.reverse && m_tabRemainderMode != 0) {
            // A tab cut run backwards (the one tab cut of an even cut count)
            // starts at the main cuts' closing point and closes the contour
            // at the tab's far end: the overcut runs on from there, along
            // the last main cut, which left that point in this direction.
            // From the main cuts' closing point it would start where the
            // wire no longer is, and the run back over the tab would
            // reverse that gap too.
            if (pieceBegin >= dest.size()) return;
            closingPoint = dest.back().end;
            forward = true;
            index = -1;
            // Looks backwards from the element before this piece, so that the newest cut starting
            // at the point wins. The test before the decrement keeps the unsigned index from
            // wrapping below zero.
            for (size_t k = pieceBegin; k-- > 0 && static_cast<int>(k) >= m_committedCount;) {
                const PathElement& e = dest[k];
                if (e.kind <= 3 && (e.sideBits & kSideReversalLocked) == 0 && PointsCoincide(e.start, closingPoint)) {
                    index = static_cast<int>(k);
                    break;
                }
            }
            if (index < 0) return;
        }
        double L = 0.0;
        const int found = FindOvercutEnd(*rq.dest, closingPoint, index, L, m_params.overcut, forward);
        if (found < 0) return;
        const double w = static_cast<double>(m_params.overcut);
        // The elements are gathered as values first: appending to dest while reading from it could
        // move the elements being copied.
        std::vector<PathElement> copies;
        auto copyOf = [&](const PathElement& e, bool reversed) {
            PathElement c = e;
            if (reversed) ReverseElement(e, c);
            c.sourceId = -1;
            c.sideBits = side;
            c.segmentKind = kSegContour;
            return c;
        };
        if (forward) {
            for (int k = index; k < found; ++k)
                if (dest[static_cast<size_t>(k)].kind <= 3) copies.push_back(copyOf(dest[static_cast<size_t>(k)], false));
        } else {
            for (int k = index; k > found; --k)
                if (dest[static_cast<size_t>(k)].kind <= 3) copies.push_back(copyOf(dest[static_cast<size_t>(k)], true));
        }
        // The element the overcut ends in is copied apart from the others because it must be
        // shortened.
        const PathElement target = copyOf(dest[static_cast<size_t>(found)], !forward);
        PathElement part, rest;
        // L - w is what has to come off the end of the target. For sides of 8 and an overcut of
        // 10, L is 16, so 6 come off and a part of 2 remains: 8 + 2 = 10.
        if (!CutElementAtDistance(L - w, target, part, rest, false, m_geomTol)) return;
        part.sourceId = -1;
        part.moveFlags = 5;
        part.sideBits = DirectionBits(side, 5, false);
        part.segmentKind = (m_params.leaveTab != 0 && m_params.tabWidth >= 0.0f && m_firstPass &&
                            m_params.pauseAfterTab != 0)
                               ? kSegPause
                               : kSegContour;
        for (const PathElement& c : copies) dest.push_back(c);
        dest.push_back(part);
        // The return runs the overcut back to the closing point: the shortened part first, then
        // the whole copies in reverse order. Its side bytes 7 and 5 are written directly, as they
        // set bit 2, which DirectionBits leaves clear.
        if (cutCount == 1 && (m_params.returnPath != 0 || m_noLeadLine != 0)) {
            PathElement back;
            ReverseElement(part, back);
            back.sideBits = 7;
            back.segmentKind = kSegContour;
            dest.push_back(back);
            for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
                ReverseElement(*it, back);
                back.sideBits = 5;
                dest.push_back(back);
            }
        }
    };

    // 3. A single element is the whole piece.
    if (n == 1) {
        PathElement out = firstT;
        if (firstT.kind == kKindCircle) {
            // A positive offset lies left of travel, which is inside a positively turning circle.
            // Radius 5 with d = 0.5 becomes 4.5 there and 5.5 when turning the other way.
            const double R = firstT.sweep > 0 ? firstT.radius - d : firstT.radius + d;
            // Written as a negated comparison so that NaN fails it too.
            if (!(R >= kMinLength) || !std::isfinite(R)) return fail(0);
            out.radius = R;
            out.start = {firstT.centre.x + R * std::cos(firstT.startAngle),
                         firstT.centre.y + R * std::sin(firstT.startAngle), 0.0};
            out.end = out.start;
            out.length = R * std::fabs(firstT.sweep);
        } else {
            Point3 E;
            if (!OffsetEndpoint(firstT, E, d, false) || !BuildBetween(firstT, S, E, m_geomTol, out)) return fail(0);
            if (firstT.kind == kKindArc) {
                // The open start keeps the sweep as it was.
                out.sweep = firstT.sweep;
                out.length = out.radius * std::fabs(out.sweep);
            }
        }
        // The order of the cases matters: a closed piece with overcut and no tabs takes 3 even
        // when the part flag is set. 6 remains for the others, with bit 7 added for a closed part
        // piece.
        int code = 6;
        bool bit7 = false;
        if (closed && !tabsOn && overcutOn)
            code = 3;
        else if (closed && rq.partFlag && tabsOn && overcutOn && m_lastPass)
            code = 4;
        else if (closed && rq.partFlag)
            bit7 = true;
        out.sideBits = DirectionBits(side, code, bit7);
        out.moveFlags = moveFlags;
        out.segmentKind = pauseMark ? kSegPause : kSegContour;
        out.arcPlane = 0;
        markProgrammed(firstT.sourceId);
        if (m_lastPass && !rq.partFlag && overcutOn) {
            m_closingPoint = out.start;
            m_closingIndex = static_cast<int>(dest.size());
        }
        // The element must be in dest before the overcut is built, because the overcut searches
        // dest for the closing point.
        dest.push_back(out);
        overcutAndReturn();
        return 1;
    }

    // 4. The walk.
    bool runs = true;
    // Equal start and end positions can mean one element or a full round that returns to the
    // element it began in. This decides which, for part pieces by whether the tab reaches round to
    // its own start.
    if (rq.startPos == rq.endPos && (rq.partFlag || m_cutInElement != m_startElement))
        runs = closed && (!rq.partFlag ||
                          (m_tabEndChainPos == m_cutInChainPos && m_params.tabWidth > m_firstPieceLength));
    int m = 1;
    // Counts both ends. In a list of 4, going from 0 to 1 backwards gives wrap(-1) + 1 = 4
    // elements. A full round gives n + 1, because the split element appears at both ends.
    if (runs) m = rq.startPos == rq.endPos ? n + 1 : wrap((rq.endPos - rq.startPos) * step) + 1;

    std::vector<PathElement> travel;
    std::vector<int> positions, drawingIds;
    travel.reserve(static_cast<size_t>(m));
    travel.push_back(firstT);
    positions.push_back(rq.startPos);
    drawingIds.push_back(firstT.sourceId);
    for (int k = 1; k < m; ++k) {
        const int pos = wrap(rq.startPos + k * step);
        // The last element comes from the request, as it may be a cut piece; those between are
        // read from the drawing.
        const PathElement* e = rq.end;
        if (k < m - 1 && !drawingAt(pos, e)) return fail(0);
        if (!motion(*e)) return fail(0);
        travel.push_back(travelCopy(*e, pos));
        positions.push_back(pos);
        drawingIds.push_back(travel.back().sourceId);
    }

    const size_t base = dest.size();
    const bool trimMode = m_trimSegMode != 0;
    // The first pass records its rounded corners and later passes replay them, so that the cuts
    // get the same elements. Part pieces do not replay.
    PieceHooks hooks(*this, positions, drawingIds, trimMode && !m_firstPass && !rq.partFlag, trimMode && m_firstPass,
                     trimMode);
    hooks.m_base = base;
    OffsetWalkRules rules;
    rules.offset = d;
    rules.sideBits = side;
    rules.moveFlags = moveFlags;
    rules.maxSolves = 2 * std::max(n, m);
    rules.connectDuringDrop = false;
    OffsetWalkResult walked;
    // The steps below read this result whether or not the walk ran; for a single travelled element
    // it describes a walk that ended right at the start point.
    walked.ok = true;
    walked.lastStart = S;
    walked.lastCode = startCode;
    walked.haveLastExt = haveStartExt;
    walked.lastExt = startExt;
    if (m > 1) {
        // The walk appends the outputs before the last element and reports where that one begins.
        // An open start passes no extensions.
        walked = OffsetWalk(*this, rules, &hooks).Run(dest, travel, S, haveStartExt ? &startExt : nullptr);
        if (!walked.ok) return fail(0);
        lastCode = walked.lastCode;
    } else {
        lastCode = startCode;
    }

    // 5. The end of the piece.
    const PathElement& lastSrc = travel.back();
    Point3 E{};
    enum { kClosingStart, kSolvedEnd, kOpenEnd } endKind = kOpenEnd;
    double endExtension = 0.0;
    // The start point is reused rather than solved again, so the contour closes without a gap.
    if (rq.closingStart) {
        endKind = kClosingStart;
        E = S;
        if (haveStartExt) endExtension = startExt.endOfBefore;
    } else if (closed && rq.reverse != rq.partFlag) {
        endKind = kSolvedEnd;
        PathElement nextT;
        if (m_cutInElement == m_startElement) {
            if (!motion(cutInPiece)) return fail(0);
            nextT = travelCopy(cutInPiece, cutInPos);
        } else {
            const PathElement* e = nullptr;
            if (!drawingAt(rq.endPos + step, e)) return fail(0);
            nextT = travelCopy(*e, rq.endPos + step);
        }
        const int code = OffsetWalk::SolveTravelCorner(*this, lastSrc, nextT, d, E);
        if (CornerHasPoint(code) && Finite(E)) {
            E = Flat(E);
            endExtension = OffsetWalk::Extensions(*this, lastSrc, nextT, E, d).endOfBefore;
        } else if (code == kCornerApart || code == kCornerParallelFar) {
            // Elements that do not meet still allow an end beside the last element. The code is
            // kept, since the final test may refuse the piece because of it.
            if (!OffsetEndpoint(lastSrc, E, d, false)) return fail(0);
            E = Flat(E);
            lastCode = code;
        } else {
            lastCode = code;
            return endEarly();
        }
    } else {
        if (!OffsetEndpoint(lastSrc, E, d, false) || !Finite(E)) return fail(0);
        E = Flat(E);
    }
    PathElement last;
    if (!BuildBetween(lastSrc, walked.lastStart, E, m_geomTol, last)) return fail(0);
    // An arc whose sweep changed by more than half a turn has had its ends pass each other: 10
    // degrees shrinking past zero comes out of BuildBetween as nearly 360.
    if (endKind == kOpenEnd && lastSrc.kind == kKindArc && std::fabs(std::fabs(last.sweep) - std::fabs(lastSrc.sweep)) > kPi)
        lastCode = kCornerCollapse;
    last.sourceId = lastSrc.sourceId;
    last.moveFlags = moveFlags;
    last.segmentKind = kSegContour;

    // The end element's own estimate decides whether it collapsed.
    int result = 1;
    // Both corner extensions add to the source length and are negative where the offset shortens
    // the side: a side of 3 losing 2 at each corner gives -1, a collapse.
    const double estimate = (walked.haveLastExt ? walked.lastExt.startOfAfter : 0.0) + lastSrc.length + endExtension;
    // A last element whose ends touch (a step below the touch tolerance just
    // before the cut-in point) is a joint, not a side that collapsed.
    const bool touchingStep = PointsCoincide(lastSrc.start, lastSrc.end) && PointsCoincide(last.start, last.end);
    if (estimate < kMinLength && m_cutInElement != m_startElement && !touchingStep) {
        // The piece is still finished and appended, but result 2 suppresses the overcut, and the
        // mark records where the side was lost.
        result = 2;
        m_breakMarks.push_back(lastSrc.end);
    }

    // 6. Position codes: the first element of the walk, then the last one.
    if (m > 1) {
        // The output is found by travel index, as the walk may have dropped the first element;
        // then no output takes the start code. A piece of one travelled element skips this and
        // carries just the end code.
        for (size_t k = base; k < dest.size(); ++k)
            if (k - base < hooks.m_travelIndex.size() && hooks.m_travelIndex[k - base] == 0) {
                const bool four = !closed || rq.partFlag || (tabsOn && rq.reverse) || (tabWidthPositive && sideDiffers);
                dest[k].sideBits = DirectionBits(side, four ? 4 : 1, false);
                break;
            }
    }
    // The default 2 stands where no case below overrides it. Example: a solved end under the
    // overcut condition with tabs gives 2 for an even cut count and 0 for an odd one; without tabs
    // it gives 4.
    int code = 2;
    bool bit7 = false;
    switch (endKind) {
    case kClosingStart:
        code = !closed ? 5 : (overcutCondition ? 0 : 2);
        if (pauseMark) last.segmentKind = kSegPause;
        break;
    case kSolvedEnd:
        if (overcutCondition) {
            if (rq.partFlag) {
                code = evenCuts ? 2 : 0;
                bit7 = evenCuts;
            } else if (tabsOn) {
                code = evenCuts ? 2 : 0;
            } else {
                code = 4;
            }
        } else if (rq.partFlag && rq.endPos == rq.startPos) {
            code = 2;
            bit7 = true;
        } else if (!rq.partFlag && tabWidthPositive && sideDiffers) {
            code = 5;
        }
        break;
    case kOpenEnd:
        if (closed && overcutCondition)
            code = tabsOn ? (evenCuts ? 2 : 0) : 4;
        else if (rq.partFlag && rq.endPos == rq.startPos) {
            code = 6;
            bit7 = true;
        } else {
            code = 5;
        }
        break;
    }
    last.sideBits = DirectionBits(side, code, bit7);
    if (m == 1 && firstT.kind == kKindArc) last.arcPlane = 0;
    dest.push_back(last);
    // Also removes stale entries left by outputs the walk took back, so that the table matches the
    // elements now in dest.
    hooks.m_travelIndex.resize(dest.size() - base, -1);
    hooks.m_travelIndex.back() = m - 1;
    // Elements the walk dropped are marked too: they belong to the programmed contour although
    // nothing was output for them.
    for (int id : drawingIds) markProgrammed(id);

    // Local trim-cut mode: every element the walk left out stands as a
    // placeholder, so that all cuts of the contour count alike.
    if (trimMode && m > 1) {
        // dest is rebuilt with the gaps filled. If the travel indices are 0, 1, 3, 4, then at 3
        // the expected index is 2, so one placeholder goes in and the count is 5 again. Entries of
        // -1 pass through without changing the expected index.
        std::vector<PathElement> built(dest.begin() + static_cast<std::ptrdiff_t>(base), dest.end());
        std::vector<int> index = hooks.m_travelIndex;
        dest.resize(base);
        int expected = 0;
        for (size_t k = 0; k < built.size(); ++k) {
            const int t = index[k];
            if (t > expected) {
                for (int missing = expected; missing < t; ++missing) {
                    PathElement ph = ZeroElement();
                    ph.kind = kPlaceholder;
                    // A placeholder has no extent and sits at the end of the previous element, so
                    // the track stays continuous across it.
                    ph.start = ph.end = dest.size() > base ? dest.back().end : built[k].start;
                    // No segment record: the multi-cut builder counts it
                    // among the inserted elements.
                    ph.sourceId = -1;
                    ph.moveFlags = moveFlags;
                    ph.sideBits = side;
                    dest.push_back(ph);
                }
            }
            if (t >= 0) expected = std::max(expected, t + 1);
            dest.push_back(built[k]);
        }
    }

    // 9. Corner clearing of the piece's corners.
    if (m_params.cornerClearMode != 0 && !trimMode && m_clearCornersThisPass != 0) {
        const int sideFlag = rq.sideFlag ? 1 : 0;
        size_t inserted = 0;
        auto travelAt = [&](size_t k) {
            // The table was made before any spur went in, so the number inserted so far is taken
            // off to get back to the original output index.
            const size_t i = k - base - inserted;
            return i < hooks.m_travelIndex.size() ? hooks.m_travelIndex[i] : -1;
        };
        // A corner the walk closed over vanished elements is sharp only
        // because they vanished; it is cleared only where the drawing
        // itself turns sharply beside one of them.
        // The corner test measures the turn the other way round from the
        // clearing, so it is asked with the other side to mean the same
        // sense of turn.
        const int testSide = 1 - sideFlag;
        auto drawingTurnsSharply = [&](int before, int after) {
            // Tests the drawn corners on both sides of each vanished element, so a sharp turn at
            // either end is enough.
            for (int j = before + 1; j < after; ++j) {
                const PathElement& t = travel[static_cast<size_t>(j)];
                if (IsSharpCorner(travel[static_cast<size_t>(j - 1)], t, 0, 0, 0, testSide) ||
                    IsSharpCorner(t, travel[static_cast<size_t>(j + 1)], 0, 0, 0, testSide))
                    return true;
            }
            return false;
        };
        for (size_t k = base + 1; k < dest.size(); ++k) {
            const PathElement& a = dest[k];
            const PathElement& b = dest[k - 1];
            // Rounding and connecting elements have negative ids and no drawn corner, so they are
            // passed over.
            if (a.kind > kKindArc || b.kind > kKindArc || a.sourceId < 0 || b.sourceId < 0) continue;
            if ((a.sideBits & kSideReversalLocked) || (b.sideBits & kSideReversalLocked)) continue;
            const int tb = travelAt(k - 1), ta = travelAt(k);
            if (tb >= 0 && ta > tb + 1 && ta < static_cast<int>(travel.size()) && !drawingTurnsSharply(tb, ta))
                continue;
            // Must be read before the insertion, which can move the elements of dest and leave a
            // and b dangling.
            const bool atCutIn = a.sourceId == m_cutInElement || b.sourceId == m_cutInElement;
            const int added = InsertCornerClearing(dest, static_cast<int>(k), static_cast<int>(k - 1), d, sideFlag,
                                                   static_cast<uint8_t>(m_passIndex), 0);
            if (added == 2 && rq.partFlag && atCutIn && sideDiffers && rq.markCounter) *rq.markCounter += 2;
            // Steps over the new spur, so that the next round compares the element after this
            // corner with its successor.
            k += static_cast<size_t>(added);
            inserted += static_cast<size_t>(added);
        }
        // With the cut-in point on a joint the two elements meeting there
        // are built by different pieces: the corner between this piece's
        // last element and the other one's output in the current track is
        // no corner of either walk.
        if (rq.partFlag && m_cutInElement != m_startElement && m_pCurTrack != nullptr && !dest.empty()) {
            // The joint lies between the cut-in and start elements, so a piece ending on one of
            // them looks for the other's output in the current track.
            const int lastId = dest.back().sourceId;
            if (lastId >= 0 && (lastId == m_cutInElement || lastId == m_startElement))
                ClearJointCorner(dest, lastId == m_cutInElement ? m_startElement : m_cutInElement, d, sideFlag,
                                 sideDiffers ? rq.markCounter : nullptr);
        }
    }

    // With an even cut count the closing point moves from the start of the piece to its end. The
    // index is set beyond the list; a backward search clamps it to the last element present by
    // then.
    if ((endKind == kSolvedEnd || endKind == kOpenEnd) && m_lastPass && !rq.partFlag && overcutOn && evenCuts) {
        m_closingPoint = dest.back().end;
        m_closingIndex = static_cast<int>(dest.size()) + 5;
    }

    // Codes below -3 are refused here although the elements are already appended; the far parallel
    // case passes, since its end was placed beside the last element.
    if (lastCode < -3 && lastCode != kCornerParallelFar) return endEarly();
    // Comes last because it measures and copies the finished elements, spurs included, and appends
    // behind them.
    if (result == 1) overcutAndReturn();
    return result;
}

}  // namespace sparvik
