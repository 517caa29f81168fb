// Rotation, mirror and array of finished program tracks, through the one
// transform matrix the engine holds, and the text regeneration that follows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cam/track_attribute.h"
#include "cam/track_engine.h"
#include "core/code_dialect.h"
#include "core/geometry.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// Parameters carry degrees, while SetRotation takes radians.
constexpr double kDegToRad = 0.017453292519943295;

// Gives -1 for a track that holds records only. Callers use the result both to refuse such a track
// and to find the start point that serves as reference.
int FirstMotion(const std::vector<PathElement>& elements) {
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].IsMotion()) return static_cast<int>(i);
    return -1;
}

// Decision: a full circle moves with its track. Left behind it would be
// cut at the original place, once per array copy.
void TranslateWithCircles(const PathElement& in, PathElement& out, double dx, double dy) {
    // This call has to leave a full circle's points where they were, because the shift is added
    // below; if it moved them too, circles would travel twice as far as their track.
    TrackEngine::TranslateElement(in, out, dx, dy);
    if (in.kind == kKindCircle) {
        out.start.x += dx, out.start.y += dy;
        out.end.x += dx, out.end.y += dy;
        out.centre.x += dx, out.centre.y += dy;
    }
}

}  // namespace

// A host that does not override a dialog behaves as if the user had cancelled it: RotateTrack then
// returns 0 and ArrayTrackWith returns 2, both without a change.
std::optional<RotateParams> TrackEngineHost::RunRotateDialog(const RotateParams&) { return std::nullopt; }
std::optional<ArrayParams> TrackEngineHost::RunArrayDialog(const ArrayParams&) { return std::nullopt; }

// Positive theta turns counter-clockwise. Points are row vectors, so the shift sits in the third
// row, chosen so that c maps to itself. For c = (10, 0) and 90 degrees that row is (10, -10), and
// (20, 0) goes to (-0 + 10, 20 - 10) = (10, 10).
void TrackEngine::SetRotation(const Point3& c, double theta) {
    const double co = std::cos(theta), si = std::sin(theta);
    m_transform[0][0] = co;
    m_transform[0][1] = si;
    m_transform[1][0] = -si;
    m_transform[1][1] = co;
    m_transform[2][0] = (1 - co) * c.x + si * c.y;
    m_transform[2][1] = (1 - co) * c.y - si * c.x;
    m_transform[0][2] = m_transform[1][2] = 0;
    m_transform[2][2] = 1;
}

// Reflects about the horizontal line y = y0, so y becomes 2 * y0 - y: with y0 = 5 a point at 8
// lands on 2. The determinant is -1, which is why arcs also need their sweep negated.
void TrackEngine::SetMirrorX(double y0) {
    m_transform[0][0] = 1, m_transform[0][1] = 0, m_transform[0][2] = 0;
    m_transform[1][0] = 0, m_transform[1][1] = -1, m_transform[1][2] = 0;
    m_transform[2][0] = 0, m_transform[2][1] = 2 * y0, m_transform[2][2] = 1;
}

// The same about the vertical line x = x0: with x0 = 4 a point at 1 lands on 7.
void TrackEngine::SetMirrorY(double x0) {
    m_transform[0][0] = -1, m_transform[0][1] = 0, m_transform[0][2] = 0;
    m_transform[1][0] = 0, m_transform[1][1] = 1, m_transform[1][2] = 0;
    m_transform[2][0] = 2 * x0, m_transform[2][1] = 0, m_transform[2][2] = 1;
}

// Both inputs are read before the first write, so in and out may be the same array. The third
// column is left out of the sum because the three setters above keep it at 0, 0, 1.
void TrackEngine::ApplyTransform(const double in[2], double out[2]) const {
    const double x = in[0], y = in[1];
    out[0] = m_transform[0][0] * x + m_transform[1][0] * y + m_transform[2][0];
    out[1] = m_transform[0][1] * x + m_transform[1][1] * y + m_transform[2][1];
}

namespace {

// Works in the plane; z stays as it was.
void TransformPoint(const TrackEngine& engine, Point3& p) {
    const double in[2] = {p.x, p.y};
    double out[2];
    engine.ApplyTransform(in, out);
    p.x = out[0];
    p.y = out[1];
}

// Applies the matrix that was set last, so a setter has to run first. The mirror flag must agree
// with that matrix, since nothing here derives it: a reflection passed as false would leave arcs
// sweeping the wrong way. Length and radius are not touched, because a rotation or a reflection
// preserves both.
void TransformInPlace(const TrackEngine& engine, PathElement& e, bool mirror) {
    if (!e.IsMotion()) return;
    TransformPoint(engine, e.start);
    TransformPoint(engine, e.end);
    // A line has no centre or angles to update.
    if (e.kind == kKindLine) return;
    TransformPoint(engine, e.centre);
    // The start point stays the start; a mirror turns the arc the other way.
    if (mirror) e.sweep = -e.sweep;
    // Needs the start and the centre already moved. Reading the angle back from the points serves
    // rotation and mirror alike, where adding theta would fit only the first.
    e.startAngle = VectorAngle(e.start.y - e.centre.y, e.start.x - e.centre.x, engine.m_geomTol);
}

}  // namespace

// Uses the matrix in m_transform and ignores an index outside the set. The program text is not
// touched, so the caller regenerates it after the last element.
void TrackEngine::TransformTrackElement(CEntityData& set, int i) const {
    if (i < 0 || static_cast<size_t>(i) >= set.m_arrElements.size()) return;
    TransformInPlace(*this, set.m_arrElements[static_cast<size_t>(i)], false);
}

// Reflects geometry only. Side bits, attribute records and taper values still describe the
// unmirrored track until FixSetAfterMirror has run over the set.
void TrackEngine::MirrorTrackElement(CEntityData& set, int i) const {
    if (i < 0 || static_cast<size_t>(i) >= set.m_arrElements.size()) return;
    TransformInPlace(*this, set.m_arrElements[static_cast<size_t>(i)], true);
}

// The whole element is copied first, so kind, bits, length and attribute bytes travel along and
// the source stays usable for the next copy.
void TrackEngine::TransformElementCopy(const PathElement& in, PathElement& out) const {
    out = in;
    TransformInPlace(*this, out, false);
}

// A reflection swaps left and right, so what depends on the side of travel changes sign here:
// offsets, cutting direction, contour side and taper. It is its own inverse, hence it must run
// exactly once per mirror; a second run would undo the first.
void TrackEngine::FixSetAfterMirror(CEntityData& set) {
    for (PathElement& e : set.m_arrElements) {
        if (auto at = AttributeOffset(e)) {
            // The record is a decoded copy of bytes inside the element, so the changes count only
            // once written back at the same offset.
            TrackAttributeRecord r = TrackAttributeRecord::ReadAt(e, *at);
            if (r.tag == kTrackAttributeTag && r.closed != 0) {
                r.offset = -r.offset;
                r.ccw = r.ccw ? 0 : 1;
                r.WriteAt(e, *at);
            }
        }
        // Full circles move and turn with the track, so their side swaps too.
        if (e.IsMotion() && e.segmentKind == kSegContour) {
            // The side sits in the low two bits. 3 - side swaps 1 and 2, the other two values
            // stay, and the upper bits are kept: 6 (side 2 plus bit 4) becomes 5.
            const uint8_t side = e.sideBits & 3;
            if (side == 1 || side == 2) e.sideBits = static_cast<uint8_t>((e.sideBits & ~3) | (3 - side));
        }
        if (e.kind == kKindTaper) {
            e.SetTaper3B(-e.Taper3B());
            e.SetTaperIso(-e.TaperIso());
        }
    }
}

// Covers the current track alone; the other face of a pair needs its own FixSetAfterMirror call.
void TrackEngine::FixAfterMirror() { FixSetAfterMirror(*m_pCurTrack); }

// Decides whether a command handles both tracks or only the current one. In mode 1 the answer
// depends on track A, which may itself carry two profiles.
bool TrackEngine::IsTwoProfilePair() const {
    return m_params.cutMode > 1 || (m_params.cutMode == 1 && m_trackA.TaperTwoProfiles() != 0);
}

// Walks both faces in step and stops at the first mismatch. Both must have the same non-zero
// number of elements and the top must have a cut mode above 0. Coordinates are not compared.
// reason may be null and is written only on failure.
bool TrackEngine::AreTracksCompatible(const CEntityData& top, const CEntityData& bottom, std::string* reason) {
    const auto& a = top.m_arrElements;
    const auto& b = bottom.m_arrElements;
    bool ok = !a.empty() && a.size() == b.size() && top.CutMode() > 0;
    for (size_t i = 0; ok && i < a.size(); ++i) {
        const PathElement& p = a[i];
        const PathElement& q = b[i];
        // A line may face an arc, since two motions need only the same segment kind; records must
        // match in kind exactly.
        if (p.IsMotionKind() != q.IsMotionKind()) ok = false;
        else if (!p.IsMotionKind() && p.kind != q.kind) ok = false;
        else if (p.IsMotionKind() && p.segmentKind != q.segmentKind) ok = false;
        if (!ok) break;
        const auto ra = FindTrackAttribute(p);
        const auto rb = FindTrackAttribute(q);
        // Either both elements carry an attribute record or neither does. Offsets may differ
        // between the faces, closed and ccw may not.
        if (ra.has_value() != rb.has_value()) ok = false;
        else if (ra && (ra->closed != rb->closed || ra->ccw != rb->ccw)) ok = false;
    }
    if (!ok && reason) *reason = Cp936(u8"异型切割顶面和底面程序的轨迹不符合，请检查修正。");
    return ok;
}

namespace {

// Works on a copy, so the caller's writer settings survive and a pair can be written in two modes
// from one context.
CodeWriterDevice WriterFor(const TrackEngine::RecomputeContext& context, uint8_t dialect, uint8_t mode) {
    CodeWriterDevice writer = context.writer;
    writer.m_nCodeType = dialect;
    writer.m_nCutKind = mode;
    return writer;
}

bool UpperProfile(uint8_t dialect, uint8_t mode) {
    return (dialect == kDialectHfG || dialect == kDialectIsoVariant) && mode >= 1;
}

}  // namespace

// Rewrites the program of the current track from its first element. In mode 1 with track A
// current, B is derived from A, so A is written first, then B's contour is rebuilt, then B's text
// is written.
void TrackEngine::RegenerateAfterTransform(const RecomputeContext& context) {
    const uint8_t dialect = m_params.codeDialect;
    const uint8_t mode = m_params.cutMode;
    CodeWriterState scratch;
    // A caller without a writer state gets a throwaway one, and its counters end with this call.
    CodeWriterState& state = context.state ? *context.state : scratch;
    // The whole program is written again, so line counting restarts.
    state.m_nCodeLine = 0;
    const CodeWriterDevice writer = WriterFor(context, dialect, mode);
    if (IsTrackA()) {
        RegenerateTrackCode(m_trackA, m_historyA, UpperProfile(dialect, mode), state, writer, &m_trackA);
        if (mode == 1 && context.rebuildTaperContour) {
            context.rebuildTaperContour(m_trackA, m_trackB);
            // Without taper programming B gets its new contour but no new text, and its box is
            // left alone below.
            if (context.taperProgramming)
                WriteProgramCode(m_trackB.m_arrElements, m_trackB.m_arrLines, m_trackB.m_strText, dialect, writer);
        }
        m_committedCount = static_cast<int>(m_trackA.m_arrElements.size());
        if (context.sink) {
            context.sink->ClearFileListSelection();
            context.sink->SetCodeText(CodeBoxSink::kEditCode2, m_trackA.m_strText, true);
            if (mode == 1 && context.taperProgramming)
                context.sink->SetCodeText(CodeBoxSink::kEditCode3, m_trackB.m_strText, true);
        }
    } else {
        RegenerateTrackCode(m_trackB, m_historyB, UpperProfile(dialect, mode), state, writer, &m_trackB);
        m_committedCount = static_cast<int>(m_trackB.m_arrElements.size());
        if (context.sink) {
            context.sink->ClearFileListSelection();
            context.sink->SetCodeText(CodeBoxSink::kEditCode3, m_trackB.m_strText, true);
        }
    }
    // The next temporary track is written after the transformed elements.
    state.m_nCodeElements = m_committedCount;
    if (context.sink) context.sink->SetCodeText(CodeBoxSink::kEditCode, m_pCurTrack->m_strText, true);
    if (context.computeTrackTotals) context.computeTrackTotals();
}

// Writes A as the top face and B as the bottom face, whichever of them is current. The committed
// count and the main code box follow A.
void TrackEngine::RegeneratePairAfterTransform(const RecomputeContext& context) {
    const uint8_t dialect = m_params.codeDialect;
    // cutMode is a shared setting that changes twice below, so it has to be put back before
    // anything later reads it, the totals callback included.
    const uint8_t saved = m_params.cutMode;
    CodeWriterState scratch;
    CodeWriterState& state = context.state ? *context.state : scratch;
    // Each face is written in its own face mode; the device's mode comes back.
    m_params.cutMode = 2;
    state.m_nCodeLine = 0;
    RegenerateTrackCode(m_trackA, m_historyA, UpperProfile(dialect, 2), state, WriterFor(context, dialect, 2),
                        &m_trackA);
    m_params.cutMode = 3;
    // Both faces share one state, so without this reset the bottom program would go on from the
    // counter the top one left.
    state.m_nCodeLine = 0;
    RegenerateTrackCode(m_trackB, m_historyB, UpperProfile(dialect, 3), state, WriterFor(context, dialect, 3),
                        &m_trackB);
    m_params.cutMode = saved;
    m_committedCount = static_cast<int>(m_trackA.m_arrElements.size());
    state.m_nCodeElements = m_committedCount;
    if (context.sink) {
        context.sink->ClearFileListSelection();
        context.sink->SetCodeText(CodeBoxSink::kEditCode2, m_trackA.m_strText, true);
        context.sink->SetCodeText(CodeBoxSink::kEditCode3, m_trackB.m_strText, true);
        context.sink->SetCodeText(CodeBoxSink::kEditCode, m_trackA.m_strText, true);
    }
    if (context.computeTrackTotals) context.computeTrackTotals();
}

namespace {

// The canvas has committed its temporary track and dropped its hover and
// preview state before it asks.
int Mirror(TrackEngine& engine, bool aboutX, const TrackEngine::RecomputeContext& context) {
    CEntityData& current = *engine.m_pCurTrack;
    const int f = FirstMotion(current.m_arrElements);
    if (f < 0) return 0;
    // A copy, not a reference: the element itself is about to be mirrored. The axis runs through
    // this point, so the track's first start stays in place.
    const Point3 p = current.m_arrElements[static_cast<size_t>(f)].start;
    if (aboutX)
        engine.SetMirrorX(p.y);
    else
        engine.SetMirrorY(p.x);
    // Decision: both faces of a two-profile pair are mirrored about the one
    // line; one mirrored face would describe top and bottom of two parts.
    const bool pair = engine.IsTwoProfilePair();
    for (CEntityData* set : {&engine.m_trackA, &engine.m_trackB}) {
        if (set != &current && !pair) continue;
        const int n = static_cast<int>(set->m_arrElements.size());
        // The matrix stays the same for both faces; the side fix follows once per set, after its
        // geometry.
        for (int i = 0; i < n; ++i) engine.MirrorTrackElement(*set, i);
        TrackEngine::FixSetAfterMirror(*set);
    }
    if (pair)
        engine.RegeneratePairAfterTransform(context);
    else
        engine.RegenerateAfterTransform(context);
    if (context.repaint) context.repaint();
    return 1;
}

}  // namespace

int TrackEngine::OnMirrorX(const RecomputeContext& context) { return Mirror(*this, true, context); }
int TrackEngine::OnMirrorY(const RecomputeContext& context) { return Mirror(*this, false, context); }

// Offers 90 degrees about the start of the first move. With no host, params stays empty and
// RotateTrack treats that as a cancel.
int TrackEngine::OnRotateTrack(const RecomputeContext& context) {
    const int f = FirstMotion(m_pCurTrack->m_arrElements);
    if (f < 0) return 0;
    RotateParams initial;
    initial.base = m_pCurTrack->m_arrElements[static_cast<size_t>(f)].start;
    initial.angleDeg = 90.0;
    std::optional<RotateParams> params;
    if (m_host) params = m_host->RunRotateDialog(initial);
    return RotateTrack(params, context);
}

// Returns 0 when nothing was changed, and 1 when the tracks were rotated or a contour pick was
// started.
int TrackEngine::RotateTrack(const std::optional<RotateParams>& params, const RecomputeContext& context) {
    if (FirstMotion(m_pCurTrack->m_arrElements) < 0) return 0;
    if (!params || !std::isfinite(params->angleDeg) || params->angleDeg == 0.0 || !std::isfinite(params->base.x) ||
        !std::isfinite(params->base.y))
        return 0;
    double theta = params->angleDeg * kDegToRad;
    if (params->clockwise) theta = -theta;
    // Set ahead of the branch, so the rotation is already in m_transform when the pick begins.
    SetRotation(params->base, theta);
    if (!params->allTracks) {
        // No element moves on this path, and no text is regenerated.
        m_rangeFirst = -1;
        m_editCmd = 2;
        if (m_host) m_host->EnterTrackContourPick(Cp936(u8"选择需要旋转的轨迹轮廓: "));
        return 1;
    }
    const bool pair = IsTwoProfilePair();
    // Decision: each face over its own element count; a face longer or
    // shorter than the current one would be read past or half rotated.
    for (CEntityData* set : {&m_trackA, &m_trackB}) {
        if (set != m_pCurTrack && !pair) continue;
        const int n = static_cast<int>(set->m_arrElements.size());
        for (int i = 0; i < n; ++i) TransformTrackElement(*set, i);
    }
    if (pair)
        RegeneratePairAfterTransform(context);
    else
        RegenerateAfterTransform(context);
    if (context.repaint) context.repaint();
    return 1;
}

// Returns 2 when refused or cancelled and 1 when built. The pair is checked here so that an
// unsuitable one is reported before the user fills in a dialog; ArrayTrackWith repeats the check
// because it can be called directly.
int TrackEngine::ArrayTrack(int fromPick, const double centre[3], const RecomputeContext& context) {
    if (IsTwoProfilePair()) {
        std::string reason;
        if (!AreTracksCompatible(m_trackA, m_trackB, &reason)) {
            if (m_host) m_host->ShowMessage(Cp936(u8"提示"), reason, TrackEngineHost::Icon::Information);
            return 2;
        }
    }
    if (m_pCurTrack->m_arrElements.empty()) return 2;
    ArrayParams initial;
    // Only a pick with a centre presets a circular array; otherwise the dialog opens with the
    // default parameters.
    if (fromPick && centre) {
        initial.circular = true;
        initial.centre = Point3{centre[0], centre[1], centre[2]};
        initial.totalAngle = m_rotateAngle;
        initial.count = m_arrayCount;
    }
    std::optional<ArrayParams> params;
    if (m_host) params = m_host->RunArrayDialog(initial);
    return ArrayTrackWith(params, context);
}

// Validates everything first, then appends the copies behind the original, each led by one
// connecting move. Until the append loop starts, a return of 2 leaves the tracks as they were.
int TrackEngine::ArrayTrackWith(const std::optional<ArrayParams>& params, const RecomputeContext& context) {
    const bool pair = IsTwoProfilePair();
    if (pair) {
        std::string reason;
        if (!AreTracksCompatible(m_trackA, m_trackB, &reason)) {
            if (m_host) m_host->ShowMessage(Cp936(u8"提示"), reason, TrackEngineHost::Icon::Information);
            return 2;
        }
    }
    if (!params) return 2;
    const ArrayParams& p = *params;
    const CEntityData& current = *m_pCurTrack;
    const int f = FirstMotion(current.m_arrElements);
    if (f < 0) return 2;

    // The copies' offsets (rectangular) or angles (circular), in visiting order.
    std::vector<std::pair<double, double>> shifts;
    std::vector<double> angles;
    int64_t copies = 0;
    if (p.circular) {
        // count includes the original, so fewer than two means there is nothing to add.
        if (p.count <= 1 || !std::isfinite(p.totalAngle) || p.totalAngle == 0.0 || !std::isfinite(p.centre.x) ||
            !std::isfinite(p.centre.y))
            return 2;
        copies = int64_t{p.count} - 1;
    } else {
        const int R = p.rows, C = p.columns;
        if (R <= 0 || C <= 0 || (R == 1 && C == 1)) return 2;
        if (!std::isfinite(p.rowOffset) || !std::isfinite(p.columnOffset)) return 2;
        // Zero spacing would stack copies on each other, so it is accepted only in a direction
        // that has a single row or column.
        if ((p.rowOffset == 0.0 && R != 1) || (p.columnOffset == 0.0 && C != 1)) return 2;
        // Widened before multiplying: 2000000000 rows by as many columns overflow an int but fit
        // in 64 bits.
        copies = int64_t{R} * int64_t{C} - 1;
    }
    // Decision: a result beyond the cap is refused before anything is built.
    int64_t total = 0;
    // Each copy adds n elements and one connecting move. With n = 13 and a 2 by 3 array, 5 copies
    // give 13 + 5 * 14 = 83. For a pair the larger face decides.
    for (const CEntityData* set : {&m_trackA, &m_trackB}) {
        if (set != m_pCurTrack && !pair) continue;
        const int64_t n = static_cast<int64_t>(set->m_arrElements.size());
        // Counted so that no product of huge counts can overflow.
        total = copies > (kMaxArrayElements - n) / (n + 1) ? kMaxArrayElements + 1
                                                            : std::max(total, n + copies * (n + 1));
    }
    if (total > kMaxArrayElements) {
        if (m_host)
            m_host->ShowMessage(Cp936(u8"提示"), Cp936(u8"阵列后的轨迹过大，请减少阵列数量。"),
                                TrackEngineHost::Icon::Information);
        return 2;
    }
    if (p.circular) {
        // Divided by count, not by count - 1: 360 over 6 puts copies at 60 to 300 degrees, and 180
        // over 3 at 60 and 120, one step short of the total.
        const double step = p.totalAngle / p.count;
        for (int i = 1; i < p.count; ++i) angles.push_back(i * step * kDegToRad);
    } else if (p.xFirst) {
        for (int i = 0; i < p.rows; ++i)
            for (int j = 0; j < p.columns; ++j) {
                if (i == 0 && j == 0) continue;
                // Odd rows run backwards, which keeps the connecting moves short. For 2 rows and 3
                // columns, k goes 0, 1, 2 and then 2, 1, 0.
                const int k = (i % 2 == 0) ? j : p.columns - 1 - j;
                shifts.emplace_back(k * p.columnOffset, i * p.rowOffset);
            }
    } else {
        for (int i = 0; i < p.columns; ++i)
            for (int j = 0; j < p.rows; ++j) {
                if (i == 0 && j == 0) continue;
                const int k = (i % 2 == 0) ? j : p.rows - 1 - j;
                shifts.emplace_back(i * p.columnOffset, k * p.rowOffset);
            }
    }

    for (CEntityData* set : {&m_trackA, &m_trackB}) {
        if (set != m_pCurTrack && !pair) continue;
        std::vector<PathElement>& el = set->m_arrElements;
        // Fixed before the vector grows; the copies below are taken from these first n elements.
        const size_t n = el.size();
        const int ff = FirstMotion(el);
        if (ff < 0 || n == 0) continue;
        // The jump before each copy: the leading step record's attribute
        // record rides in it, as in generated jumps, so later passes find it.
        PathElement jump = ZeroElement();
        jump.kind = kKindLine;
        jump.moveFlags = 1;
        jump.sideBits = 4;
        jump.segmentKind = p.noJumps ? kSegContour : kSegJump;
        jump.sourceId = -1;
        // Searches back from the first move for the nearest step record. If there is none, those
        // bytes of the jump stay zero.
        for (int q = ff - 1; q >= 0; --q)
            if (el[static_cast<size_t>(q)].kind == kKindParameters) {
                std::memcpy(jump.Bytes() + 56, el[static_cast<size_t>(q)].Bytes() + 88, 20);
                break;
            }
        el.reserve(n + static_cast<size_t>(copies) * (n + 1));
        // Stops at the first move at the latest, because ff has shown that there is one.
        size_t lastInCopy = n - 1;
        while (lastInCopy > 0 && !el[lastInCopy].IsMotion()) --lastInCopy;
        size_t lastMotion = lastInCopy;
        std::vector<PathElement> copy(n);
        for (int64_t c = 0; c < copies; ++c) {
            if (p.circular) {
                SetRotation(p.centre, angles[static_cast<size_t>(c)]);
                // Taken from the original rather than from the previous copy, so rounding errors
                // do not add up around the circle.
                for (size_t q = 0; q < n; ++q) TransformElementCopy(el[q], copy[q]);
            } else {
                const auto [dx, dy] = shifts[static_cast<size_t>(c)];
                for (size_t q = 0; q < n; ++q) TranslateWithCircles(el[q], copy[q], dx, dy);
            }
            // The jump starts where the previous copy's last move ends;
            // records after it carry no point.
            PathElement j = jump;
            j.start = el[lastMotion].end;
            j.end = copy[static_cast<size_t>(ff)].start;
            // The template's length is zero, so it is worked out once both ends are known.
            UpdateElementLength(j);
            el.push_back(j);
            el.insert(el.end(), copy.begin(), copy.end());
            // el.size() - n is where the new copy starts. With n = 13 and lastInCopy = 12, the
            // first copy ends at size 27 and its last move is at 26.
            lastMotion = el.size() - n + lastInCopy;
        }
    }
    if (pair)
        RegeneratePairAfterTransform(context);
    else
        RegenerateAfterTransform(context);
    if (context.repaint) context.repaint();
    return 1;
}

}  // namespace sparvik
