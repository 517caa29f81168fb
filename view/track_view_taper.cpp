// The second face of a taper program: when a contour has been generated on
// the current track, the face the second wire guide follows gets the same
// contour offset by the taper over the workpiece thickness, index by index,
// and composite programs append their straight pass. A face that cannot be
// built takes the contour back from both faces: the two faces are only ever
// cut together.
#include <algorithm>
#include <cmath>

#include "cam/track_attribute.h"
#include "config/device_info.h"
#include "core/program_text.h"
#include "view/track_view.h"

namespace sparvik {

// Both indices are used below without a range check of their own, so the limits are held at
// compile time.
static_assert(CTrackView::kChiplessLoopList < static_cast<size_t>(kMaxCuts));
static_assert(CTrackView::kCompositeStraightList < 3);

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint8_t kSegTabEnd = 12;

// Only the low four bits are compared, so a pick mark in the upper four does not hide a lead line:
// 0x21 counts like 0x01.
bool IsLeadLine(const PathElement& e) { return (e.moveFlags & 0x0F) == 1; }

// An element at which the pause of the element before it must not stay:
// the end of a pass, a lead-out, or a tab piece.
bool ClearsPauseBefore(const PathElement& e) {
    return (e.sideBits & 0x80) || e.segmentKind == kSegLeadOut || e.segmentKind == kSegTabEnd ||
           (e.segmentKind == kSegLeaveEdge && e.Bytes()[86] == 1);
}

// Starts at from + 1, so an element before from is never changed: a pause that ends the earlier
// pass stays. The pause turns into a plain contour element and is not removed, which keeps the
// indices of the two faces in step.
void ClearPausesInPlace(std::vector<PathElement>& v, size_t from) {
    for (size_t k = from + 1; k < v.size(); ++k)
        if (ClearsPauseBefore(v[k]) && v[k - 1].segmentKind == kSegPause) v[k - 1].segmentKind = kSegContour;
}

// The element stays in the list with its taper at zero, in both forms, because removing it would
// shift every later index against the other face.
void ZeroTaper(PathElement& e) {
    e.SetTaper3B(0.0f);
    e.SetTaperIso(0.0f);
}

}  // namespace

// Works on the elements from the committed count to the end of the current track and gives the
// bottom track B its partner for each. An inclined top is shifted along the lead-in; otherwise the
// contour is offset by the taper, followed by a variable taper or a second pass, and last the
// chipless loops. True means nothing had to be done or both faces have the same length; on false
// takeBack has cut the new contour off both.
bool CTrackView::BuildTaperSecondFace() {
    CDeviceInfo* dev = m_pDevice;
    if (!dev || dev->m_nCutKind != 1) return true;
    CEntityData& cur = *m_engine.m_pCurTrack;
    auto& C = cur.m_arrElements;
    auto& B = m_trackB.m_arrElements;
    // c is the first new element and e the end, exclusive. Whatever makes C longer must set e
    // again before it is used further down.
    const int c = m_engine.m_committedCount;
    int e = static_cast<int>(C.size());
    if (c < 0 || e <= c) return true;
    if (&cur == &m_trackB) return true;  // the bottom face is never the generated one here
    const double thick = dev->m_fThickness;
    const double angle = dev->m_fTaperAngle;
    // The sideways shift of the wire over the workpiece thickness: 3 degrees at thickness 40 give
    // 0.0524 * 40, about 2.1. A negative angle makes it negative. s0 is never changed; s is the
    // working value that takes the sign of the side.
    const double s0 = std::tan(angle * kPi / 180.0) * thick;
    double s = s0;
    int flipped = 0;
    const bool taperFirst = dev->m_bTaperFirst != 0;
    const bool twoProfiles = m_trackA.TaperTwoProfiles() != 0;
    std::vector<PathElement> W1, W2;
    PathElement savedTaper = ZeroElement();
    bool haveSaved = false;
    const auto sz = [](int v) { return static_cast<size_t>(v); };

    // The code is written from the whole of B, so old lines and text are dropped first and nothing
    // is appended.
    auto writeB = [&] {
        m_trackB.m_arrLines.clear();
        m_trackB.m_strText.clear();
        WriteProgramCode(B, m_trackB.m_arrLines, m_trackB.m_strText, WriterDevice().m_nCodeType, WriterDevice());
    };
    // Undoes a failed build and returns false, so a caller can leave with it in one statement. The
    // source elements are freed before the resize, while their ids can still be read.
    // m_bottomTrackOk goes back to 1, as what remains is the earlier, matching state.
    auto takeBack = [&] {
        for (size_t k = sz(c); k < C.size(); ++k)
            if (C[k].segmentKind == kSegContour) m_engine.FreeSourceElement(C[k].sourceId);
        C.resize(sz(c));
        if (cur.m_arrLines.size() > sz(c)) cur.m_arrLines.resize(sz(c));
        if (B.size() > sz(c)) B.resize(sz(c));
        if (IsTaperProgramming()) writeB();
        m_bottomTrackOk = 1;
        m_ctrlRepeat = 0;
        DrawingChanged();
        TracksChanged();
        return false;
    };
    // Starts from s0 and not from s, so a sign turned earlier is not turned twice. The offset
    // stays as it is when the element's side bits equal 1 and m_reverseOption is 1, or when
    // neither holds; otherwise it is negated.
    auto signedOffset = [&](const PathElement& ref) {
        double v = s0;
        if (m_reverseOption != ((ref.sideBits & 3) == 1 ? 1 : 0)) v = -v;
        return v;
    };
    // Both ends of the range are included and s is read at the moment of the call, so s must be
    // set before. An offset that drops or adds an element counts as failed, because the faces are
    // paired by index: range 4 to 9 must give 6 elements.
    auto offsetInto = [&](int first, int last) {
        W1.clear();
        return m_engine.OffsetTrack(cur, W1, s, first, last, m_pickList, 0) != 0 &&
               W1.size() == sz(last - first + 1);
    };
    // Gives the second pass its taper back when the straight pass came first, since the taper
    // elements of that first pass were set to zero.
    auto withSaved = [&](PathElement x) {
        if (x.kind == kKindTaper && haveSaved) x = savedTaper;
        return x;
    };
    // The attribute record of a lead-in takes the straight pass's offset.
    auto setLeadInOffset = [&](PathElement& leadIn) {
        if (!m_editServices.cutOffset) return;
        double o = m_editServices.cutOffset(0, m_engine.m_offsetSideLeft ? 1 : 0, 1);
        if (!m_engine.m_offsetSideLeft) o = -o;
        // The record is read, changed and written back, so its other fields stay as they were.
        TrackAttributeRecord r = TrackAttributeRecord::ReadAt(leadIn, 72);
        r.offset = static_cast<float>(o);
        r.WriteAt(leadIn, 72);
    };

    if (dev->m_bSlopedTop && twoProfiles) {
        // A. Inclined top: the contour shifted along its lead-in.
        m_trackB.m_strText.clear();
        m_trackB.m_arrLines.clear();
        // B must end exactly where the new contour begins, or the elements added to it would not
        // pair with those in C.
        if (B.size() != sz(c)) return takeBack();
        const int along = dev->m_bOneSideSlope ? 0 : 1;
        W1.clear();
        // Either way one face keeps the drawing size and the other is shifted. Here the top keeps
        // it and B gets the contour shifted by -s0; in the other branch B takes the generated
        // contour and the top is shifted by +s0.
        if (dev->m_bTopDrawingSize) {
            m_bottomTrackOk = m_engine.CollectOffsetRange(cur, W1, -s0, c, e - 1, along);
            if (!m_bottomTrackOk || W1.size() != sz(e - c)) return takeBack();
            B.insert(B.end(), W1.begin(), W1.end());
        } else {
            m_bottomTrackOk = m_engine.CollectOffsetRange(cur, W1, s0, c, e - 1, along);
            if (!m_bottomTrackOk || W1.size() != sz(e - c)) return takeBack();
            // B has to copy the generated contour before the next line overwrites it in C.
            B.insert(B.end(), C.begin() + c, C.end());
            std::copy(W1.begin(), W1.end(), C.begin() + c);
        }
        writeB();
    } else {
        // B1. The reference element.
        int ref = -1;
        // The side is read from the first line or arc without side bit 4. If there is none, B gets
        // nothing here.
        for (int d = c; d < e; ++d)
            if ((C[sz(d)].kind == kKindLine || C[sz(d)].kind == kKindArc) && !(C[sz(d)].sideBits & 4)) {
                ref = d;
                break;
            }
        if (ref >= 0) {
            // B2, B3.
            if (m_reverseOption != ((C[sz(ref)].sideBits & 3) == 1 ? 1 : 0)) {
                s = -s;
                flipped = 1;
            }
            m_trackB.m_strText.clear();
            m_trackB.m_arrLines.clear();
            if (B.size() != sz(c)) return takeBack();
            // All new elements are offset in one go, and the result must match them one for one
            // before any of it enters B.
            m_bottomTrackOk = offsetInto(c, e - 1) ? 1 : 0;
            if (!m_bottomTrackOk) {
                // A bottom face that would cut into the part says where.
                m_engine.ReportClearanceRefusal();
                return takeBack();
            }
            // B4, B5.
            if (m_pauseAppended && c > 0 && m_editServices.markPreviousTransition)
                m_editServices.markPreviousTransition(m_trackB, c);
            B.insert(B.begin() + c, W1.begin(), W1.end());
            // B6. The copy for the second pass.
            const bool composite = m_reverseOption == (m_engine.m_offsetSideLeft ? 1 : 0) && !m_noLeadLine &&
                                   dev->m_bEdgeCompositeTaper && angle != 0.0 &&
                                   (twoProfiles || dev->m_nCodeType > 2);
            // A second pass is asked for by Ctrl or follows from the composite settings. Without a
            // lead line there is none in either case.
            const bool repeat = !m_noLeadLine && (m_ctrlRepeat || composite);
            size_t k0 = 0;
            if (repeat) {
                // W2 keeps the face needed for the second pass. With a positive angle and the
                // taper first, that is C, later added to both faces as the straight pass. With the
                // taper last, it is the offset face B, because B is about to be overwritten with C
                // to make the first pass straight. A negative angle swaps the faces.
                const std::vector<PathElement>& src = angle > 0.0 ? (taperFirst ? C : B) : (taperFirst ? B : C);
                for (int d = c; d < e; ++d) {
                    W2.push_back(src[sz(d)]);
                    if (d > c && ClearsPauseBefore(C[sz(d)]) && C[sz(d - 1)].segmentKind == kSegPause)
                        W2[sz(d - 1 - c)].segmentKind = kSegContour;
                    if (!taperFirst && C[sz(d)].kind == kKindTaper) {
                        // Only the face that is copied onto the other below is set to zero; the
                        // copy brings the zero to both. The original is kept for the second pass.
                        savedTaper = C[sz(d)];
                        haveSaved = true;
                        ZeroTaper(angle > 0.0 ? C[sz(d)] : B[sz(d)]);
                    }
                }
                // Equal faces make the first pass straight. W2 already holds the offset contour
                // that is lost here.
                if (!taperFirst) {
                    if (angle > 0.0)
                        std::copy(C.begin() + c, C.begin() + e, B.begin() + c);
                    else
                        std::copy(B.begin() + c, B.begin() + e, C.begin() + c);
                }
                // The second pass leaves out its first element when that is a lead line or, with a
                // single cut and the straight pass first, the parameters. Both faces start at the
                // same k0, so their lengths stay equal.
                if (!W2.empty() && (IsLeadLine(W2.front()) || (W2.front().kind == kKindParameters &&
                                                               dev->m_nCutCount == 1 && !taperFirst)))
                    k0 = 1;
            }
            if (dev->m_bVariableTaper) {
                // B7. Variable taper: the range offset of the other form.
                W1.clear();
                int ok = 0;
                if (m_editServices.offsetContourRange) {
                    CEntityData& face = dev->m_bTopDrawingSize ? m_trackB : m_trackA;
                    // Replaces the new elements of one face, B if the top has the drawing size and
                    // track A if not; the side flag is inverted for track A. Only a result of
                    // exactly e - c elements is copied in.
                    ok = m_editServices.offsetContourRange(face, W1, c, e, s, thick,
                                                           dev->m_bTopDrawingSize ? flipped : !flipped);
                    if (ok && W1.size() == sz(e - c))
                        std::copy(W1.begin(), W1.end(), face.m_arrElements.begin() + c);
                    else
                        ok = 0;
                }
                m_bottomTrackOk = ok;
                if (!ok) {
                    m_engine.ReportClearanceRefusal();
                    return takeBack();
                }
            } else if (repeat) {
                // C1. A one-cut taper followed by a multi-cut straight edge.
                const std::vector<PathElement>& kept = m_engine.m_passLists[kCompositeStraightList];
                if (dev->m_nCutCount > 1 && dev->m_bTaperOneCutStraightMulti && taperFirst && !kept.empty()) {
                    int j = -1;
                    for (int d = c; d < e; ++d)
                        if (C[sz(d)].kind <= kKindCircle && !(C[sz(d)].sideBits & 4)) {
                            j = d;
                            break;
                        }
                    // There must be an element before the contour to lead in and one after it to
                    // lead out, as both are joined to the kept pass below.
                    if (j < 1 || j > e - 2) return takeBack();
                    // Replaces the contour but leaves the last element as the way out. With c = 0,
                    // e = 6, j = 2 and 9 kept elements, 3 go and 9 come: C has 12, and the last
                    // one is at j + n = 11. W2 was copied before, so the second pass keeps the
                    // generated contour.
                    C.erase(C.begin() + j, C.begin() + (e - 1));
                    C.insert(C.begin() + j, kept.begin(), kept.end());
                    const int n = static_cast<int>(kept.size());
                    // The neighbours are stretched to meet the kept pass, and their stored lengths
                    // must follow the moved ends.
                    C[sz(j - 1)].end = C[sz(j)].start;
                    UpdateElementLength(C[sz(j - 1)]);
                    if (C[sz(j - 1)].segmentKind == kSegLeadIn)
                        setLeadInOffset(C[sz(j - 1)]);
                    else if (j >= 2 && C[sz(j - 2)].segmentKind == kSegLeadIn)
                        setLeadInOffset(C[sz(j - 2)]);
                    C[sz(j + n)].start = C[sz(j + n - 1)].end;
                    UpdateElementLength(C[sz(j + n)]);
                    // The offset made earlier belongs to the replaced contour, so B is cut back
                    // and built again from the new C, with the side read from its first contour
                    // element.
                    B.resize(sz(c));
                    e = static_cast<int>(C.size());
                    s = signedOffset(C[sz(j)]);
                    m_bottomTrackOk = offsetInto(c, e - 1) ? 1 : 0;
                    if (!m_bottomTrackOk) return takeBack();
                    B.insert(B.begin() + c, W1.begin(), W1.end());
                }
                // C2. The second pass.
                if (taperFirst) {
                    for (size_t k = k0; k < W2.size(); ++k) {
                        // The same element goes into both faces with its taper at zero, so the
                        // wire stands upright in this pass.
                        PathElement x = W2[k];
                        const uint8_t pass = x.Bytes()[60];
                        // Byte 60 is the pass number and indexes both step tables, hence the limit
                        // of 7. Bytes 64 to 71 come from one table and 72 to 85 from the other;
                        // the same 22 bytes also go into m_paramRecord.
                        if (x.kind == kKindParameters && pass < 7 && dev->m_bStraightZ2Params) {
                            std::copy(m_straightStepExtra[pass], m_straightStepExtra[pass] + 8, x.Bytes() + 64);
                            std::copy(m_straightSteps[pass], m_straightSteps[pass] + 14, x.Bytes() + 72);
                            std::copy(x.Bytes() + 64, x.Bytes() + 86, m_paramRecord.Bytes() + 64);
                        }
                        if (x.kind == kKindTaper) ZeroTaper(x);
                        C.push_back(x);
                        B.push_back(x);
                    }
                } else if (dev->m_nCutCount != 1 && dev->m_bTaperOneCutStraightMulti) {
                    // C3. The multi-cut straight pass first, from the kept pass.
                    if (!kept.empty()) {
                        int j = -1;
                        for (int d = c; d < e; ++d)
                            if (C[sz(d)].kind <= kKindCircle && C[sz(d)].segmentKind == kSegLeadIn) {
                                j = d;
                                break;
                            }
                        if (j < 0) return takeBack();
                        std::vector<PathElement> list;
                        // The kept pass gets a lead-in and a lead-out made from the first lead-in:
                        // front runs from its start to the first kept element, back from the last
                        // kept element to that same start.
                        PathElement front = C[sz(j)];
                        front.end = kept.front().start;
                        UpdateElementLength(front);
                        setLeadInOffset(front);
                        PathElement back = C[sz(j)];
                        back.start = kept.back().end;
                        back.end = front.start;
                        back.segmentKind = kSegLeadOut;
                        UpdateElementLength(back);
                        if (haveSaved) list.push_back(savedTaper);
                        list.push_back(front);
                        list.insert(list.end(), kept.begin(), kept.end());
                        list.push_back(back);
                        if (list.size() < 3) return takeBack();
                        s = signedOffset(list[2]);
                        // L is the index at which the second pass begins in both faces, so they
                        // must be equally long here. Only C gets the list itself; B gets its
                        // offset, checked for the same length.
                        const size_t L = C.size();
                        if (B.size() != L) return takeBack();
                        C.insert(C.end(), list.begin(), list.end());
                        ClearPausesInPlace(C, L);
                        m_bottomTrackOk = offsetInto(static_cast<int>(L), static_cast<int>(C.size()) - 1) ? 1 : 0;
                        if (!m_bottomTrackOk) return takeBack();
                        B.insert(B.begin() + static_cast<std::ptrdiff_t>(L), W1.begin(), W1.end());
                    }
                } else if (angle > 0.0) {
                    const size_t L = C.size();
                    // C repeats its own first pass with the taper back in, while B takes the
                    // offset contour from W2. withSaved takes its argument by value, so the
                    // element is copied before push_back can move the storage, and e keeps its old
                    // value so that the loop does not run into what it adds.
                    for (int d = c + static_cast<int>(k0); d < e; ++d) C.push_back(withSaved(C[sz(d)]));
                    ClearPausesInPlace(C, L);
                    for (size_t k = k0; k < W2.size(); ++k) B.push_back(withSaved(W2[k]));
                } else {
                    // The mirror case for an angle not above zero: the offset contour goes to C
                    // and B repeats its own pass. W2 lost its pauses while it was being copied, so
                    // only the repeated face needs clearing.
                    for (size_t k = k0; k < W2.size(); ++k) C.push_back(withSaved(W2[k]));
                    const size_t L = B.size();
                    for (int d = c + static_cast<int>(k0); d < e; ++d) B.push_back(withSaved(B[sz(d)]));
                    ClearPausesInPlace(B, L);
                }
                // The Ctrl repeat holds for one contour only.
                m_ctrlRepeat = 0;
                e = static_cast<int>(C.size());
            }
            if (IsTaperProgramming()) writeB();
        }
    }

    // D. Chipless loops spliced into both faces.
    const auto& loops = m_engine.m_cutLists[kChiplessLoopList];
    if (dev->m_bChiplessCut && dev->m_bEdgeCompositeTaper && e - c > 1 && !loops.empty()) {
        // The loops go in behind element q, the third of the track for the first contour and the
        // fourth of its contour for later ones. If either face is too short for that, the contour
        // is taken back.
        const int q = c == 0 ? 2 : c + 3;
        const int n = static_cast<int>(loops.size());
        if (q >= e || sz(q) >= B.size()) return takeBack();
        std::vector<PathElement> list = loops;
        // The last loop element takes over the old end of element q before that end is moved to
        // the start of the loops, so the path stays joined at both places.
        list.back().end = C[sz(q)].end;
        UpdateElementLength(list.back());
        C[sz(q)].end = list.front().start;
        UpdateElementLength(C[sz(q)]);
        C.insert(C.begin() + q + 1, list.begin(), list.end());
        e = static_cast<int>(C.size());
        if (taperFirst) {
            int ref = -1;
            for (int d = c; d < e; ++d)
                if ((C[sz(d)].kind == kKindLine || C[sz(d)].kind == kKindArc) && !(C[sz(d)].sideBits & 4)) {
                    ref = d;
                    break;
                }
            if (ref < 0) return takeBack();
            s = signedOffset(C[sz(ref)]);
            // The loops now fill q + 1 to q + n, so B needs a new offset only from c to there:
            // with c = 0 and 4 loop elements, 0 to 6. What follows in B is kept.
            m_bottomTrackOk = offsetInto(c, q + n) ? 1 : 0;
            if (!m_bottomTrackOk || W1.empty()) return takeBack();
            // The new last element ends where B's element q ended, which joins it to the rest of
            // B. This must be read before the erase.
            W1.back().end = B[sz(q)].end;
            UpdateElementLength(W1.back());
            B.erase(B.begin() + c, B.begin() + q + 1);
            B.insert(B.begin() + c, W1.begin(), W1.end());
        } else {
            // With the straight pass first, the loops enter B without offset and are joined to B's
            // own element q.
            std::vector<PathElement> listB = loops;
            listB.back().end = B[sz(q)].end;
            UpdateElementLength(listB.back());
            B[sz(q)].end = listB.front().start;
            UpdateElementLength(B[sz(q)]);
            B.insert(B.begin() + q + 1, listB.begin(), listB.end());
        }
        writeB();
        m_host.CodeBoxes().SetCodeText(CodeBoxSink::kEditCode3, m_trackB.m_strText, true);
    }
    // The faces are cut index by index.
    if (C.size() != B.size()) return takeBack();
    return true;
}

}  // namespace sparvik
