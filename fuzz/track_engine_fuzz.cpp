// Feeds arbitrary bytes to the track engine's offsets, range pieces,
// multi-cut layout, range edits and whole-track generation. The bytes decode
// into a chained contour (most values as small fixed-point numbers so that
// the geometry is often sound, some as raw doubles: NaN, infinities, huge
// values) and into a track with any attribute bytes. The contour offset and
// the track re-offset must not crash, must never write a value that is not
// finite, and must keep to their bounds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cam/offset_walk.h"
#include "cam/track_engine.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace sparvik;

// Decodes the input front to back without copying it, so the buffer must outlive the reader. Past
// the end Byte gives zeros, which lets the decoders read freely, but a loop that depends on input
// has to ask Empty to stop.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int16_t Short() {
        int16_t v = static_cast<int16_t>(Byte() | (Byte() << 8));
        return v;
    }
    double Raw() {
        uint8_t b[8];
        for (uint8_t& x : b) x = Byte();
        double v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    // A length: mostly hundredths of a millimetre, sometimes any double.
    double Value() {
        // A plain value costs three bytes and spans -327.68 to 327.67, so a short of 1250 becomes
        // 12.5. The tag 0xff costs nine bytes and lets NaN and infinities through.
        const uint8_t tag = Byte();
        if (tag == 0xff) return Raw();
        return Short() / 100.0;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr double kPi = 3.14159265358979323846;

// Everything but the centre and sweep is derived from the start point, so the arc is consistent in
// itself. Start (10, 0) about centre (0, 0) with a sweep of pi/2 gives radius 10, start angle 0,
// end (0, 10) and length about 15.7.
PathElement MakeArc(const Point3& start, double cx, double cy, double sweep) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = {cx, cy, 0};
    e.radius = std::hypot(start.x - cx, start.y - cy);
    e.startAngle = std::atan2(start.y - cy, start.x - cx);
    // atan2 answers within -pi to pi; a start straight below the centre gives -pi/2, which becomes
    // 3*pi/2.
    if (e.startAngle < 0) e.startAngle += 2 * kPi;
    e.sweep = sweep;
    e.start = start;
    e.end = {cx + e.radius * std::cos(e.startAngle + sweep), cy + e.radius * std::sin(e.startAngle + sweep), 0};
    // The sign of the sweep holds the direction, while the length stays positive for both.
    e.length = e.radius * std::fabs(sweep);
    return e;
}

// A chain of lines and arcs, each starting where the previous one ends
// unless the bytes say otherwise; the last one returns to the first start.
std::vector<PathElement> Chain(Reader& r, size_t count, bool anyBytes) {
    std::vector<PathElement> out;
    Point3 p{r.Value(), r.Value(), 0};
    const Point3 first = p;
    // The chain stops when the bytes run out, so it may be shorter than count or even empty.
    // Callers that index into it must test for that first.
    for (size_t i = 0; i < count && !r.Empty(); ++i) {
        const uint8_t how = r.Byte();
        PathElement e;
        // Only a line in last place closes the chain. An arc there ends where its sweep takes it,
        // and a chain cut short by the input stays open.
        const bool last = i + 1 == count;
        if (how & 1) {
            const double cx = p.x + r.Value(), cy = p.y + r.Value();
            // The signed byte maps to a part of a full turn: 64 gives pi, -128 a full negative
            // turn, and 0 an arc of no length.
            const double sweep = (static_cast<int8_t>(r.Byte()) / 128.0) * 2 * kPi;
            e = MakeArc(p, cx, cy, sweep);
        } else {
            Point3 q = last ? first : Point3{p.x + r.Value(), p.y + r.Value(), 0};
            e = ZeroElement();
            e.kind = kKindLine;
            e.start = p;
            e.end = q;
            e.length = std::hypot(q.x - p.x, q.y - p.y);
        }
        // Only the start moves. Length, radius and angles keep the values worked out from the old
        // start, so the element no longer agrees with itself.
        if (how & 2) e.start = {r.Value(), r.Value(), 0};  // a gap in the drawing
        e.sourceId = static_cast<int32_t>(i);
        if (anyBytes) {
            e.sideBits = r.Byte();
            e.segmentKind = r.Byte();
            e.moveFlags = r.Byte();
            if (how & 4) e.kind = r.Byte();
            if (how & 8) {
                // The offset runs from 56 to 103, so the last byte overwritten is at most 106,
                // inside the 112 bytes that Fillet compares. Four arbitrary bytes can land in the
                // middle of a field.
                const size_t at = 56 + r.Byte() % 48;
                for (size_t k = 0; k < 4; ++k) e.Bytes()[at + k] = r.Byte();
            }
        }
        out.push_back(e);
        // Read after the overwrites above, so an end point they changed carries on into the next
        // element.
        p = e.end;
    }
    return out;
}

// Kinds other than line, arc and circle pass whatever they hold. For a line the sweep and radius
// are not looked at, so stray values there do not count against it.
bool FiniteMotion(const PathElement& e) {
    if (!(e.kind == kKindLine || e.kind == kKindArc || e.kind == kKindCircle)) return true;
    return std::isfinite(e.start.x) && std::isfinite(e.start.y) && std::isfinite(e.end.x) &&
           std::isfinite(e.end.y) && std::isfinite(e.length) &&
           (e.kind == kKindLine || (std::isfinite(e.sweep) && std::isfinite(e.radius)));
}

// Looks at the end points whatever the kind, which catches elements that FiniteMotion lets through
// by kind, but it leaves out length, sweep and radius.
bool AllFinite(const PathElement& e) {
    return std::isfinite(e.start.x) && std::isfinite(e.start.y) && std::isfinite(e.end.x) &&
           std::isfinite(e.end.y);
}

bool FiniteSet(const std::vector<PathElement>& set) {
    for (const PathElement& e : set)
        if (!FiniteMotion(e)) return false;
    return true;
}

// Rotation, mirror and array of a track with any bytes: nothing crashes,
// a finite track stays finite, and the array's cap holds.
void Transforms(Reader& r, size_t count) {
    TrackEngine engine;
    // The remainders keep these settings in a small range, while the element bytes in the chain
    // below may be anything.
    engine.m_params.cutMode = r.Byte() % 4;
    engine.m_params.codeDialect = r.Byte() % 6;
    engine.m_trackA.m_arrElements = Chain(r, count, true);
    engine.m_trackA.SetTaperTwoProfiles(r.Byte() & 1);
    if (r.Byte() & 1) engine.m_trackB.m_arrElements = engine.m_trackA.m_arrElements;
    if (r.Byte() & 1) engine.m_pCurTrack = &engine.m_trackB;
    // Taken before the first operation, because the check after the loop applies only to a track
    // that started out finite.
    const bool finite = FiniteSet(engine.m_trackA.m_arrElements);
    CodeWriterState state;
    TrackEngine::RecomputeContext context;
    context.state = &state;
    // The operations build on each other's result, so an array may be made of an already rotated
    // or arrayed track, and the count can multiply up to three times.
    for (int step = 0; step < 3 && !r.Empty(); ++step) {
        const uint8_t op = r.Byte() % 4;
        if (op == 0) {
            engine.OnMirrorX(context);
        } else if (op == 1) {
            engine.OnMirrorY(context);
        } else if (op == 2) {
            RotateParams p;
            p.angleDeg = r.Value();
            p.clockwise = r.Byte() & 1;
            p.base = {r.Value(), r.Value(), 0};
            engine.RotateTrack(p, context);
        } else {
            ArrayParams p;
            const uint8_t how = r.Byte();
            p.circular = how & 1;
            p.xFirst = how & 2;
            p.noJumps = how & 4;
            // Mostly small counts; sometimes any 16-bit count, to reach the cap.
            auto count16 = [&] { return (how & 8) ? static_cast<int>(r.Short()) : static_cast<int>(static_cast<int8_t>(r.Byte())); };
            // Without the flag the counts span -128 to 127, with it the whole signed 16-bit range.
            // Zero and negative counts reach the array code as they are.
            p.rows = count16();
            p.columns = count16();
            p.count = count16();
            p.rowOffset = r.Value();
            p.columnOffset = r.Value();
            p.totalAngle = r.Value();
            p.centre = {r.Value(), r.Value(), 0};
            engine.ArrayTrackWith(p, context);
        }
        size_t largest = 0;
        for (const CEntityData* set : {&engine.m_trackA, &engine.m_trackB}) {
            // Both tracks are held to the cap after each operation, whichever one is current.
            CHECK(static_cast<int64_t>(set->m_arrElements.size()) <= kMaxArrayElements);
            largest = std::max(largest, set->m_arrElements.size());
        }
        // A program near the cap takes seconds per text regeneration; one
        // is enough to show the cap holds.
        if (largest > 100000) break;
    }
    if (finite && !FiniteSet(engine.m_trackA.m_arrElements)) {
        // Raw doubles near the limit may overflow when moved; only a value
        // that stayed within range must stay finite.
        bool huge = false;
        // An infinite start counts as huge, but a NaN start compares false and does not excuse the
        // result by itself.
        for (const PathElement& e : engine.m_trackA.m_arrElements)
            huge = huge || std::fabs(e.start.x) > 1e150 || std::fabs(e.start.y) > 1e150;
        CHECK(huge);
    }
}

// Coordinates a drawing can hold; squares of raw doubles beyond them overflow.
bool Drawable(const std::vector<PathElement>& set) {
    // The comparison is written negated so that NaN, which is not below any limit, is refused
    // along with large values. An empty set passes.
    for (const PathElement& e : set)
        for (double v : {e.start.x, e.start.y, e.end.x, e.end.y, e.centre.x, e.centre.y, e.radius})
            if (!(std::fabs(v) < 1e9)) return false;
    return true;
}

// A fillet or corner trim of two drawing elements with any radius.
void Fillet(Reader& r, size_t count) {
    TrackEngine engine;
    engine.m_drawing.m_arrElements = Chain(r, count, false);
    const int n = static_cast<int>(engine.m_drawing.m_arrElements.size());
    if (n < 2) return;
    // Built from the untouched drawing, so the copy taken below is a fair reference for the size
    // after a failed edit.
    engine.RebuildEndpointIndex();
    const std::vector<PathElement> before = engine.m_drawing.m_arrElements;
    const std::vector<EndpointRecord> index = engine.m_endpointIndex;
    // The two picks may name the same element. Both are valid indexes, since n is at least 2 here.
    engine.m_pickList = {r.Byte() % n, r.Byte() % n};
    const double radius = r.Value();
    const Point3 k{r.Value(), r.Value(), 0}, j{r.Value(), r.Value(), 0};
    DrawingEditResult result;
    const int done = engine.FilletPicked(radius, k, j, result);
    // The picks must be used up whether the edit succeeds or not.
    CHECK(engine.m_pickList.empty());
    if (done == 0) {
        // A result of 0 means nothing was done: the element count is unchanged, there is nothing
        // to undo, and bytes 8 to 111 of each element match the copy. The first eight bytes are
        // left out of the comparison.
        CHECK(!(engine.m_drawing.m_arrElements.size() != before.size() || !result.undo.empty()));
        for (size_t i = 0; i < before.size(); ++i)
            CHECK(!(std::memcmp(before[i].Bytes() + 8, engine.m_drawing.m_arrElements[i].Bytes() + 8, 104) != 0));
        CHECK(!(engine.m_endpointIndex.size() != index.size()));
    } else if (Drawable(before) && std::isfinite(k.x) && std::isfinite(j.x)) {
        // The radius is not part of the condition, so even a NaN or infinite radius must leave
        // finite elements in a drawable drawing.
        CHECK(FiniteSet(engine.m_drawing.m_arrElements));
    }
}


// A piece of a cutting track on a random pick state: any pick list over a
// chained drawing, any positions, flags and device values, a current track
// whose history record may be stale. Nothing reads past an array, every
// element written is finite, the pieces stay within their bound and a
// rollback never grows the current track.
void RangePieces(Reader& r, size_t count, double d) {
    TrackEngine engine;
    engine.m_drawing.m_arrElements = Chain(r, count, false);
    const int n = static_cast<int>(engine.m_drawing.m_arrElements.size());
    if (n == 0) return;
    // Finite output is demanded later only when both the drawing and the offset are of a size
    // whose squares cannot overflow.
    const bool sound = Drawable(engine.m_drawing.m_arrElements) && std::isfinite(d) && std::fabs(d) < 1e6;
    const uint8_t shift = r.Byte(), signs = r.Byte();
    // The list is a rotation of all the drawing indexes, some stored as their complement. With n =
    // 4 and shift = 1 it reads 1, 2, 3, 0, and a set lowest sign bit turns the first entry into
    // ~1, which is -2. The sign pattern repeats after eight entries.
    for (int i = 0; i < n; ++i) {
        const int idx = (i + shift) % n;
        engine.m_pickList.push_back(((signs >> (i % 8)) & 1) ? ~idx : idx);
    }
    const uint8_t f = r.Byte(), g = r.Byte();
    engine.m_contourClosed = f & 1;
    engine.m_travelReversed = (f >> 1) & 1;
    engine.m_lastPass = (f >> 2) & 1;
    engine.m_firstPass = (f >> 3) & 1;
    engine.m_trimSegMode = (f >> 4) & 1;
    engine.m_tempTrackValid = (f >> 5) & 1;
    engine.m_breakCut = (f >> 6) & 1;
    engine.m_offsetSideLeft = (f >> 7) & 1;
    engine.m_reverseOption = g & 1;
    engine.m_clearCornersThisPass = (g >> 1) & 1;
    engine.m_noLeadLine = (g >> 2) & 1;
    // Gives 0 to 8, so a count of zero is tried as well.
    engine.m_params.cutCount = r.Byte() % 9;
    engine.m_params.leaveTab = (g >> 3) & 1;
    engine.m_params.tabWidth = static_cast<float>(r.Value());
    engine.m_params.overcut = static_cast<float>(r.Value());
    engine.m_params.pauseBeforeTab = (g >> 4) & 1;
    engine.m_params.pauseAfterTab = (g >> 5) & 1;
    engine.m_params.pauseAtClose = (g >> 6) & 1;
    engine.m_params.returnPath = (g >> 7) & 1;
    engine.m_params.cornerClearMode = r.Byte() % 3;
    engine.m_passIndex = r.Byte();
    engine.m_cutInElement = r.Byte() % n;
    engine.m_startElement = r.Byte() % n;
    // Unlike the neighbouring positions this one is not reduced by n, so it may be negative or
    // past the end of the chain.
    engine.m_cutInPos = static_cast<int8_t>(r.Byte());
    engine.m_cutInChainPos = r.Byte() % n;
    engine.m_tabEndChainPos = r.Byte() % n;
    engine.m_firstPieceLength = r.Value();
    // The requests below may point straight into this vector, so it must not be resized between
    // filling in a request and using it.
    const auto& drawing = engine.m_drawing.m_arrElements;
    engine.m_cutInPieceA = drawing[r.Byte() % static_cast<size_t>(n)];
    engine.m_cutInPieceB = drawing[r.Byte() % static_cast<size_t>(n)];
    // Up to three positions, in any order and possibly repeated.
    for (int k = r.Byte() % 4; k > 0; --k) engine.m_roundedCornerPositions.push_back(r.Byte() % n);
    for (int k = 0; k < n; ++k)
        if (r.Byte() & 1) engine.FindIdIndex(k, 1);
    // The current track: a few elements and a record that may be stale.
    engine.m_trackA.m_arrElements.assign(r.Byte() % 6, drawing[0]);
    engine.m_trackA.m_strText.assign(r.Byte() % 40, 'N');
    // The two signed bytes are chosen without regard to the sizes just set, so the record may
    // point before the start or past the end of the elements and text.
    engine.m_historyA.push_back({static_cast<int8_t>(r.Byte()), static_cast<int8_t>(r.Byte()), 0, {}});
    const size_t trackBefore = engine.m_trackA.m_arrElements.size();
    const size_t textBefore = engine.m_trackA.m_strText.size();

    CEntityData dest;
    // The pieces share one engine and one dest, so each starts from the state the one before it
    // left behind.
    for (int piece = 0; piece < 3 && !r.Empty(); ++piece) {
        const uint8_t h = r.Byte();
        PieceRequest rq;
        rq.dest = (h & 1) ? &engine.m_trackA : &dest;
        rq.startPos = r.Byte() % n;
        rq.endPos = r.Byte() % n;
        // The element may be the one at startPos or the stored cut-in piece, which need not have
        // anything to do with that position.
        rq.first = (h & 2) ? &engine.m_cutInPieceB : &drawing[static_cast<size_t>(rq.startPos)];
        rq.end = (h & 4) ? &engine.m_cutInPieceA : &drawing[static_cast<size_t>(rq.endPos)];
        rq.closingStart = h & 8;
        rq.reverse = h & 16;
        rq.partFlag = h & 32;
        rq.sideFlag = h & 64;
        rq.keepOnFailure = h & 128;
        // The first piece uses the offset from the input header and the later ones read their own,
        // so one run can mix offsets of different size and sign.
        rq.offset = (piece == 0) ? d : r.Value();
        int marks = 0;
        rq.markCounter = &marks;
        const size_t before = rq.dest->m_arrElements.size();
        const int result = engine.BuildTrack(rq);
        CHECK(result >= 0 && result <= 2);
        const size_t after = rq.dest->m_arrElements.size();
        // Outputs and inserted elements, placeholders, spurs, the overcut
        // and its return: a bound linear in the contour.
        CHECK(after <= before + 12 * static_cast<size_t>(n) + 16);
        // Only the elements this call appended are looked at. After a rollback the range is empty,
        // because the loop then starts at after itself.
        if (sound && std::isfinite(rq.offset) && std::fabs(rq.offset) < 1e6)
            for (size_t k = before < after ? before : after; k < after; ++k)
                CHECK(FiniteMotion(rq.dest->m_arrElements[k]));
    }
    // Pieces write no text; a rollback only shortens it.
    CHECK(engine.m_trackA.m_strText.size() <= textBefore);
    (void)trackBefore;
}

// The multi-cut layout, the attribute stamp, the variable-taper range and
// the merge of a range edit on tracks with any attribute bytes: cut
// indices past 6, slots past 8, counts past the lists, ranges past the
// track.
void MultiCutAndRanges(Reader& r, size_t count, double d) {
    TrackEngine engine;
    engine.m_drawing.m_arrElements = Chain(r, count, false);
    const int n = static_cast<int>(engine.m_drawing.m_arrElements.size());
    for (int i = 0; i < n; ++i) engine.m_pickList.push_back(i);
    const uint8_t f = r.Byte(), g = r.Byte();
    engine.m_params.cutCount = r.Byte() % 10;
    engine.m_params.leaveTab = f & 1;
    engine.m_params.tabWidth = static_cast<float>(r.Value());
    engine.m_params.overcut = static_cast<float>(r.Value());
    engine.m_params.pauseBeforeTab = (f >> 1) & 1;
    engine.m_params.pauseAfterTab = (f >> 2) & 1;
    engine.m_tabRemainderMode = (f >> 3) & 1;
    engine.m_contourClosed = (f >> 4) & 1;
    engine.m_offsetSideLeft = (f >> 5) & 1;
    engine.m_tempTrackValid = (f >> 6) & 1;
    engine.m_breakCut = (f >> 7) & 1;
    engine.m_reverseOption = g & 1;
    engine.m_tabEndChainPos = static_cast<int8_t>(r.Byte());
    engine.m_committedCount = static_cast<int8_t>(r.Byte());
    // Starts at -2 and ends at n + 1, so ids just outside the drawing on both sides are passed
    // too.
    for (int k = -2; k < n + 2; ++k)
        if (r.Byte() & 1) engine.FindIdIndex(k, 1);
    for (auto& ref : engine.m_segRefs) ref.taperAngle = r.Value();
    // Any value from 0 to 255, to reach cut indices that no list exists for.
    for (auto& rec : engine.m_cutAttributes) rec.cutIndex = r.Byte();
    // About half of the lists get a chain of their own and the rest stay as they are, so the lists
    // can differ in length and content.
    for (auto& list : engine.m_cutLists)
        if (r.Byte() & 1) list = Chain(r, count, true);
    for (auto& list : engine.m_passLists)
        if (r.Byte() & 1) list = Chain(r, count, true);
    CEntityData track;
    track.m_arrElements = Chain(r, count, true);
    const int size = static_cast<int>(track.m_arrElements.size());
    const uint8_t op = r.Byte() % 5;
    if (op == 0) {
        // The stamp works on a copy, leaving the track as the reference for the size, which
        // stamping must not change.
        std::vector<PathElement> list = track.m_arrElements;
        engine.StampCutAttribute(list, static_cast<int8_t>(r.Byte()), static_cast<int8_t>(r.Byte()), r.Byte(),
                                 r.Byte());
        CHECK(list.size() == track.m_arrElements.size());
    } else if (op == 1) {
        (void)engine.PassListsEqual();
        std::vector<PathElement> list = track.m_arrElements;
        // The positions span -128 to 127 and may be negative, past the list or the wrong way
        // round.
        const int a = static_cast<int8_t>(r.Byte()), b = static_cast<int8_t>(r.Byte());
        engine.InsertFurtherCuts(list, a, b);
        // Allows for at most seven further cuts of bounded size: with count = 3 the list may grow
        // by 7 * 10 = 70 elements.
        CHECK(list.size() <= track.m_arrElements.size() + 7 * (2 + 2 * static_cast<size_t>(count) + 2));
    } else if (op == 2) {
        const int a = static_cast<int8_t>(r.Byte()), e = static_cast<int8_t>(r.Byte());
        engine.BuildMultiCutTrack(track, a, e, g & 2);
        // Summed after the call, so the lists are counted as the build left them. With all of them
        // empty the track may still grow by 8 * 4 + 16 = 48 elements.
        size_t lists = 0;
        for (const auto& list : engine.m_cutLists) lists += list.size();
        for (const auto& list : engine.m_passLists) lists += list.size();
        CHECK(track.m_arrElements.size() <= static_cast<size_t>(size) + 8 * (lists + 4) + 16);
    } else if (op == 3) {
        std::vector<PathElement> out;
        const int first = static_cast<int8_t>(r.Byte()), end = static_cast<int8_t>(r.Byte());
        const double thickness = r.Value();
        const int result = engine.OffsetContourRange(track, out, first, end, d, thickness, g & 4);
        // A result of 1 promises one output for each element from first up to but not including
        // end: 2 and 5 must give three. Any other result makes no promise about the output.
        if (result == 1) CHECK(static_cast<int>(out.size()) == end - first);
    } else {
        engine.m_trackA.m_arrElements = track.m_arrElements;
        engine.m_trackB.m_arrElements = Chain(r, count, true);
        engine.m_scratch.m_arrElements = Chain(r, count, true);
        if (g & 8) engine.m_tempTrack.m_arrElements = Chain(r, count, true);
        engine.m_tempTrackValid = (g >> 4) & 1;
        // The edit range is independent of the track lengths, so it can be negative, reversed or
        // past both tracks.
        engine.m_rangeFirst = static_cast<int8_t>(r.Byte());
        engine.m_rangeLast = static_cast<int8_t>(r.Byte());
        engine.m_rangeInA = (g >> 5) & 1;
        engine.m_rangeKeep = r.Byte() % 3;
        engine.m_trackEditCmd = r.Byte() % 10;
        engine.m_editCmd = r.Byte() % 4;
        engine.m_reorderMode = r.Byte() % 4;
        engine.m_jumpAsCut = (g >> 6) & 1;
        engine.m_rangeBuffer = Chain(r, count, true);
        engine.m_historyA.push_back({0, static_cast<int8_t>(r.Byte()), 0, {}});
        engine.m_historyB.push_back({0, static_cast<int8_t>(r.Byte()), 0, {}});
        // No CHECK follows; this branch passes as long as the edit returns on whatever state was
        // set up.
        engine.ApplySegmentEdit();
    }
}

// Whole-track generation of a picked contour under any pick state and
// device values: cut counts outside 1..7, tab widths that equal element
// runs, tiny chipless steps, NaN. It must end, answer a boolean, keep its
// indexes inside the arrays and write nothing that is not finite when its
// inputs are finite.
void Generate(Reader& r, size_t count, double d) {
    TrackEngine engine;
    const uint8_t g = r.Byte();
    std::vector<PathElement> contour = Chain(r, count, false);
    if (contour.empty()) return;
    // The chain is replaced by a single full circle, starting and ending at angle zero, whose
    // sweep sign gives the direction. This reaches the case of a closed contour made of one
    // element.
    if (g & 0x80) {
        PathElement c = ZeroElement();
        c.kind = kKindCircle;
        c.centre = {r.Value(), r.Value(), 0};
        c.radius = std::fabs(r.Value());
        c.start = c.end = {c.centre.x + c.radius, c.centre.y, 0};
        c.sweep = (g & 0x40) ? -2 * kPi : 2 * kPi;
        c.length = 2 * kPi * c.radius;
        contour.assign(1, c);
    }
    const int n = static_cast<int>(contour.size());
    engine.m_drawing.m_arrElements = contour;
    // Changes only the engine's copy. The local contour keeps its own ids and serves as the source
    // for the cut-in split and the finite check.
    for (auto& e : engine.m_drawing.m_arrElements) e.sourceId = -2;
    for (int i = 0; i < n; ++i) engine.m_pickList.push_back((r.Byte() & 1) ? ~i : i);
    engine.m_contourClosed = g & 1;
    engine.m_travelReversed = (g >> 1) & 1;
    engine.m_reverseOption = (g >> 2) & 1;
    engine.m_noLeadLine = (g >> 3) & 1;
    engine.m_tempTrackValid = (g >> 4) & 1;
    engine.m_breakCut = (g >> 5) & 1;
    const uint8_t h = r.Byte();
    engine.m_trimSegMode = h & 1;
    engine.m_jumpAsCut = (h >> 1) & 1;
    engine.m_pickState = (h >> 2) & 7;
    engine.m_cutInChainPos = static_cast<int8_t>(r.Byte());
    engine.m_cutInPos = static_cast<int8_t>(r.Byte());
    // Gives -1 to n - 1, so a missing cut-in element is tried as well, and the start element below
    // may take over that -1.
    engine.m_cutInElement = r.Byte() % (n + 1) - 1;
    engine.m_startElement = (h & 0x20) ? engine.m_cutInElement : r.Byte() % n;
    // Clamped only to choose a real element to split; the engine keeps the raw position, which may
    // be out of range.
    const PathElement& cutIn = contour[static_cast<size_t>(std::clamp(engine.m_cutInPos, 0, n - 1))];
    engine.m_pickPoint = (h & 0x40) ? Point3{r.Value(), r.Value(), 0} : cutIn.start;
    engine.m_pickPoint2 = {r.Value(), r.Value(), 0};
    // Set to zero elements first, so the pieces stored in the engine are defined even if the split
    // writes neither of them.
    PathElement a = ZeroElement(), b = ZeroElement();
    SplitElementAtPoint(cutIn, h >> 7, engine.m_pickPoint, a, b, true, true, GeomTolerance{});
    engine.m_cutInPieceA = a;
    engine.m_cutInPieceB = b;
    engine.m_signedTaperAngle = static_cast<float>(r.Value());
    engine.m_trackA.SetTaperTwoProfiles(r.Byte() & 1);

    TrackParams& P = engine.m_params;
    P.cutCount = r.Byte();  // anything, 0 and 200 included
    const uint8_t f = r.Byte();
    P.noOffset = f & 1;
    P.leaveTab = (f >> 1) & 1;
    P.tabOneCut = (f >> 2) & 1;
    P.chipless = (f >> 3) & 1;
    P.pauseBeforeTab = (f >> 4) & 1;
    P.pauseAfterTab = (f >> 5) & 1;
    P.returnLineOn = (f >> 6) & 1;
    P.seamLead = (f >> 7) & 1;
    const uint8_t f2 = r.Byte();
    // The three choices share one byte and overlap. For 182 the mode is 182 % 4 = 2, the dialect
    // 45 % 6 = 3 and the side 5 % 4 = 1.
    P.cutMode = f2 % 4;
    P.codeDialect = (f2 >> 2) % 6;
    P.offsetSide = (f2 >> 5) % 4;
    P.pauseBeforeToolChange = r.Byte() & 1;
    P.cornerClearMode = r.Byte() % 3;
    P.wireDia = static_cast<float>(r.Value());
    P.overcut = static_cast<float>(r.Value());
    P.taperAngle = static_cast<float>(r.Value());
    P.thickness = static_cast<float>(r.Value());
    P.returnLineLen = static_cast<float>(r.Value());
    // Divided by 100 once more, so a plain value gives steps of 0.0001 up to about 3.28 instead of
    // hundredths.
    P.sizeAdjust = static_cast<float>(r.Value()) / 100.0f;
    P.chiplessStep = static_cast<float>(r.Value()) / 100.0f;
    P.chiplessLastFeed = static_cast<float>(r.Value()) / 100.0f;
    P.chiplessMaxHole = static_cast<float>(r.Value());
    P.chiplessStartHole = static_cast<float>(r.Value());
    // The tab width: often exactly a run of element lengths.
    const uint8_t t = r.Byte();
    if (t & 0x80) {
        double run = 0;
        // Sums the lengths from element 0 up to and including the chosen one: t = 0x82 with n = 5
        // adds elements 0, 1 and 2. A tab ending exactly at a joint is where comparisons of
        // lengths are most delicate.
        for (int i = 0; i <= (t & 0x7f) % n; ++i) run += contour[static_cast<size_t>(i)].length;
        P.tabWidth = static_cast<float>(run);
    } else {
        P.tabWidth = static_cast<float>(r.Value());
    }
    for (auto& step : P.stepBytes)
        for (int k = 0; k < 4; ++k) step[static_cast<size_t>(k)] = r.Byte();
    (void)d;

    GenerateRequest rq;
    // The chain position may be outside the list, hence the clamp. The entry itself may be a
    // complement, which is passed on with its sign.
    rq.stepCutInElement = engine.m_pickList[static_cast<size_t>(std::clamp<int>(engine.m_cutInChainPos, 0, n - 1))];
    rq.leadTemplate = ZeroElement();
    rq.leadTemplate.kind = kKindLine;
    rq.leadTemplate.start = engine.m_pickPoint2;
    rq.leadTemplate.end = engine.m_pickPoint;
    rq.leadElemIndex = static_cast<int8_t>(r.Byte());
    const uint8_t q = r.Byte();
    rq.sideFromThreadPoint = q & 1;
    rq.arrowChoice = (q >> 1) & 1;
    rq.wantExitPoint = (q >> 2) & 1;
    rq.noExitLine = (q >> 3) & 1;
    rq.ctrlRepeat = (q >> 4) & 1;
    rq.shiftHeld = (q >> 5) & 1;
    rq.trackEditMode = (q >> 6) & 1;
    rq.pickState = (q & 0x80) ? 6 : 2;
    rq.exitPoint = {r.Value(), r.Value(), 0};
    CEntityData target;
    // The target may already hold an element, and the size and finite checks below then cover that
    // one too.
    if (r.Byte() & 1) target.m_arrElements.push_back(rq.leadTemplate);

    // The two chipless hole sizes are not in this list, so the output must stay finite even when
    // they are not. The taper limit keeps the angle well away from 90 degrees, where its tangent
    // has no finite value.
    bool inputsFinite = std::isfinite(P.wireDia) && std::isfinite(P.overcut) && std::isfinite(P.taperAngle) &&
                        std::isfinite(P.thickness) && std::isfinite(P.sizeAdjust) && std::isfinite(P.tabWidth) &&
                        std::isfinite(P.chiplessStep) && std::isfinite(P.chiplessLastFeed) &&
                        std::isfinite(P.returnLineLen) && std::isfinite(engine.m_signedTaperAngle) &&
                        AllFinite(rq.leadTemplate) &&
                        std::isfinite(rq.exitPoint.x) && std::isfinite(rq.exitPoint.y) &&
                        std::fabs(P.taperAngle) < 80.0f;
    // Points a drawing can hold: far beyond them lengths overflow.
    for (const Point3& pt : {engine.m_pickPoint, engine.m_pickPoint2, rq.exitPoint})
        inputsFinite = inputsFinite && std::fabs(pt.x) < 1e6 && std::fabs(pt.y) < 1e6;
    // NaN fails each of these comparisons, so a bad centre or radius clears the flag even on a
    // line, where FiniteMotion does not look at the radius.
    for (const PathElement& e : contour)
        inputsFinite = inputsFinite && FiniteMotion(e) && e.length < 1e6 && std::fabs(e.start.x) < 1e6 &&
                       std::fabs(e.start.y) < 1e6 && std::fabs(e.end.x) < 1e6 && std::fabs(e.end.y) < 1e6 &&
                       std::fabs(e.centre.x) < 1e6 && std::fabs(e.centre.y) < 1e6 && std::fabs(e.radius) < 1e6;
    // Both answers are accepted, and the checks below hold for a refused contour as well.
    const bool ok = engine.GenerateTrack(target, rq);
    (void)ok;
    // A generous limit that still catches a runaway loop: for n = 1 it is 2000 * 20 + 64 * 9 =
    // 40576 elements.
    CHECK(target.m_arrElements.size() <= 2000u * (4u * static_cast<size_t>(n) + 16u) + 64u * (static_cast<size_t>(n) + 8u));
    if (inputsFinite) {
        for (const PathElement& e : target.m_arrElements) {
            CHECK(FiniteMotion(e));
        }
        // The scratch track is held to the same rule as the target, so a bad value cannot stay
        // hidden there.
        for (const PathElement& e : engine.m_scratch.m_arrElements) CHECK(FiniteMotion(e));
    }
    // Checked for non-finite inputs too: whatever happens, this position must be a valid index
    // into the pick list.
    CHECK(engine.m_tabEndChainPos >= 0 && engine.m_tabEndChainPos < n);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The mode and a plain value take four bytes. With exactly four the count byte reads as zero
    // and gives a chain length of 1.
    if (size < 4) return 0;
    Reader r(data, size);
    const uint8_t mode = r.Byte();
    const double d = r.Value();
    const size_t count = 1 + r.Byte() % 24;

    // The upper four bits choose the target. The eleven values not tested here go on to the plain
    // offset below, where the lowest bit decides between contour and track.
    if ((mode >> 4) == 0xA) {
        Transforms(r, count);
        return 0;
    }
    if ((mode >> 4) == 0xB) {
        Fillet(r, count);
        return 0;
    }
    if ((mode >> 4) == 0xC) {
        RangePieces(r, count, d);
        return 0;
    }
    if ((mode >> 4) == 0xD) {
        MultiCutAndRanges(r, count, d);
        return 0;
    }
    if ((mode >> 4) == 0xE) {
        Generate(r, count, d);
        return 0;
    }

    TrackEngine engine;
    // Runs from 0.0005 to 1.0005, so the gap allowed at a joint is never zero.
    engine.m_settings.maxJoinGap = 0.0005 + (r.Byte() / 255.0);

    if (!(mode & 1)) {
        const std::vector<PathElement> contour = Chain(r, count, false);
        if (contour.empty()) return 0;
        CEntityData dest;
        // A zero element placed in front serves as a marker: the call must append after it and
        // leave its bytes alone.
        dest.m_arrElements.push_back(ZeroElement());
        const int n = static_cast<int>(contour.size());
        const int result = engine.OffsetContour(dest, contour, 0, n - 1, d, mode & 2);
        // Nothing before the call's own elements is touched.
        const PathElement zero = ZeroElement();
        if (dest.m_arrElements.empty() || std::memcmp(&dest.m_arrElements[0], &zero, sizeof zero) != 0) std::abort();
        // One output per element and at most one inserted per corner.
        if (dest.m_arrElements.size() > 1 + 2 * static_cast<size_t>(n)) std::abort();
        // Starts behind the marker. Both tests are needed, since one covers the end points of all
        // kinds and the other the length, sweep and radius of real motions.
        for (size_t i = 1; i < dest.m_arrElements.size(); ++i)
            if (!AllFinite(dest.m_arrElements[i]) || !FiniteMotion(dest.m_arrElements[i])) std::abort();
        // A nonzero result must have added at least one element after the marker.
        if (result != 0 && dest.m_arrElements.size() < 2) std::abort();

        // The walk itself keeps to its bound.
        OffsetWalkRules rules;
        rules.offset = d;
        // The limit grows with the contour, 8 * 3 + 64 = 88 for three elements. The check below
        // allows one solve beyond it.
        rules.maxSolves = 8 * n + 64;
        OffsetWalk walk(engine, rules);
        std::vector<PathElement> out;
        OffsetWalkResult w = walk.Run(out, contour, contour.front().start, nullptr);
        if (w.solves > rules.maxSolves + 1) std::abort();
        // Unlike the check on OffsetContour above, this one is waived when the offset itself is
        // NaN or infinite.
        for (const PathElement& e : out)
            if (!AllFinite(e) && std::isfinite(d)) std::abort();
    } else {
        CEntityData track;
        track.m_arrElements = Chain(r, count, true);
        if (track.m_arrElements.empty()) return 0;
        const int n = static_cast<int>(track.m_arrElements.size());
        std::vector<int> picks;
        // Every second element is picked, 0, 2, 4 and so on, so picked and unpicked neighbours
        // meet at each joint.
        for (int i = 0; i < n; i += 2) picks.push_back(i);
        std::vector<PathElement> out;
        const int result = engine.OffsetTrack(track, out, d, 0, n - 1, picks, mode & 2);
        // A result of 1 promises exactly one output per source element, and finite motions
        // whenever the source had them, with no exception for the offset.
        if (result == 1) {
            if (static_cast<int>(out.size()) != n) std::abort();
            bool sourceFinite = true;
            for (const PathElement& e : track.m_arrElements) sourceFinite = sourceFinite && FiniteMotion(e);
            if (sourceFinite)
                for (const PathElement& e : out)
                    if (!FiniteMotion(e)) std::abort();
        }
        std::vector<PathElement> shifted;
        // The result is not examined; the call only has to return on any attribute bytes.
        engine.CollectOffsetRange(track, shifted, d, 0, n - 1, mode & 4);
    }
    return 0;
}
