/*
 * Each run walks face A once by index as a small state machine: an attribute record opens a
 * contour, a jump line closes it, and the flags in between decide which elements are copied,
 * reshaped or left out. Edits go through Faces::Each, so B receives the element with the same
 * index and the two outputs grow in step. An element whose end point is moved is refitted
 * afterwards, because its length and arc data would be stale. Either run may return early with
 * NoRetractLine and a half-built output, so the status has to be read before the tracks are used.
 */
#include "view/tab_outputs.h"

#include <array>
#include <cmath>
#include <optional>

#include "cam/track_attribute.h"

namespace sparvik {

namespace {

constexpr uint8_t kSegOvercut = 12;
constexpr uint8_t kSegCornerClearing = 13;
// Sizes the per-pass lists of a face. The pass count is capped to it and the running pass index
// stops at 6, so indexing by pass stays in range.
constexpr size_t kPassLists = 7;

// Compares the low four bits only: flags 0x14 mark a tab, 0x05 do not.
bool IsTab(const PathElement& e) { return e.IsMotion() && (e.moveFlags & 0x0F) == 4; }
bool IsJump(const PathElement& e) { return e.kind == kKindLine && e.segmentKind == kSegJump; }

// Doubles as the test for a contour start: an element of another kind gives nullopt before any
// lookup is made.
std::optional<TrackAttributeRecord> ContourAttribute(const PathElement& e) {
    if (e.kind != kKindParameters) return std::nullopt;
    return FindTrackAttribute(e);
}

// Lengths and arc angles follow moved end points.
void Refit(PathElement& e, const GeomTolerance& tol) {
    // The old sweep's sign is passed on so that a moved arc keeps its turning direction. Kinds
    // other than line and arc pass through unchanged.
    if (e.kind == kKindLine)
        UpdateElementLength(e);
    else if (e.kind == kKindArc)
        RecomputeArc(e, e.sweep > 0, tol);
}

// A pure shift in x and y, so length and sweep stay valid and no refit is needed. An element from
// (1,1) to (2,1) moved to (5,3) ends at (6,3). The start takes the new z, while end and centre
// keep theirs.
PathElement MovedTo(const PathElement& e, const Point3& start) {
    PathElement m = e;
    const double dx = start.x - e.start.x, dy = start.y - e.start.y;
    m.start = start;
    m.end = {e.end.x + dx, e.end.y + dy, e.end.z};
    m.centre = {e.centre.x + dx, e.centre.y + dy, e.centre.z};
    return m;
}

// Counts down with the test before the decrement, so an empty track gives nullopt and the unsigned
// index never wraps. The index may be used on both faces when they were built in step.
std::optional<size_t> LastMotion(const std::vector<PathElement>& out) {
    for (size_t k = out.size(); k-- > 0;)
        if (out[k].IsMotion()) return k;
    return std::nullopt;
}

// Narrower than LastMotion: it accepts lines and arcs alone, whose end point can serve as the
// start of the next jump.
std::optional<size_t> LastLineOrArc(const std::vector<PathElement>& out) {
    for (size_t k = out.size(); k-- > 0;)
        if (out[k].kind == kKindLine || out[k].kind == kKindArc) return k;
    return std::nullopt;
}

PathElement Reversed(const PathElement& e) {
    PathElement r;
    ReverseElement(e, r);
    return r;
}

// One face of the output: what it is built from and what it builds.
struct Face {
    // Both tracks are held by reference, so a Face must not outlive the caller's inputs or the
    // TabOutput it fills.
    const std::vector<PathElement>& src;
    std::vector<PathElement>& out;
    // Working lists of one multi-pass contour, cleared when the next one begins. pieces[p] holds
    // the tab pieces of pass p, tabLines[j] the line leading from pass j to pass j + 1, and params
    // the records that go with the passes.
    std::array<std::vector<PathElement>, kPassLists> pieces{};
    std::vector<PathElement> tabLines{}, params{};
    PathElement corner = ZeroElement();   // the corner-clearing element carried to the tab exit
    PathElement working = ZeroElement();  // W: toward where an open contour's exit runs
};

// The faces, A first; every decision is taken on A, and B follows it
// element for element.
struct Faces {
    std::vector<Face> list;
    // With useB false the list holds A alone and r.b stays empty. B is read with A's indices, so
    // callers first check that both faces have the same size.
    Faces(const std::vector<PathElement>& a, const std::vector<PathElement>& b, TabOutput& r, bool useB) {
        list.push_back(Face{a, r.a});
        if (useB) list.push_back(Face{b, r.b});
    }
    template <class F>
    void Each(F&& f) {
        for (Face& face : list) f(face);
    }
};

// Removes a trailing jump (both faces when the cut is not vertical).
void DropTrailingJump(TabOutput& r, int cutMode) {
    // The last jump leads to no further contour. A decides, and B gives up its last element
    // without a test of its own because it was built in step.
    if (r.a.empty() || !IsJump(r.a.back())) return;
    r.a.pop_back();
    if (cutMode > 0 && !r.b.empty()) r.b.pop_back();
}

}  // namespace

// Looks at exactly two places: for a pause at 10 these are 11 and 14, not 12 or 13. An index past
// the end gives false, so callers need no range check.
bool IsTabPause(const std::vector<PathElement>& t, size_t i) {
    if (i >= t.size() || !t[i].IsMotion() || t[i].segmentKind != kSegPause) return false;
    return (i + 1 < t.size() && IsTab(t[i + 1])) || (i + 4 < t.size() && IsTab(t[i + 4]));
}

// Copies elements until a tab pause, keeps that pause as ordinary contour and then skips to the
// next jump, whose start is pulled back to where the cut really stopped. Consecutive jumps are
// joined, and in the non-vertical modes a lead-out met while skipping is kept as the exit.
TabOutput JumpAtBridgePause(const std::vector<PathElement>& a, const std::vector<PathElement>& b, int cutMode,
                            bool useB, const GeomTolerance& tol) {
    TabOutput r;
    // Faces of unequal size cannot be matched by index, so B is then left out rather than read out
    // of range.
    useB = useB && b.size() == a.size();
    Faces faces(a, b, r, useB);
    const size_t n = a.size();
    // The first run keeps most of the track.
    faces.Each([n](Face& f) { f.out.reserve(n); });
    // skip: past the tab pause at index p, waiting for the jump. pending: a corner-clearing
    // element is stored in each face. exited: the lead-out has already been written for this
    // contour.
    bool skip = false, pending = false, exited = false;
    size_t p = 0;
    uint8_t closed = 1;
    for (size_t i = 0; i < n; ++i) {
        const PathElement& e = a[i];
        if (!skip) {
            if (auto rec = ContourAttribute(e)) {
                closed = rec->closed;
                if (closed == 0) {
                    bool pause = false, longExit = false;
                    // Looks ahead to the next jump before anything of the open contour is copied,
                    // because a pause is acceptable only with a lead-out longer than 1.0; one of
                    // exactly 1.0 does not count.
                    for (size_t j = i; j < n && !IsJump(a[j]); ++j) {
                        if (!a[j].IsMotion()) continue;
                        if (a[j].segmentKind == kSegPause) pause = true;
                        if (a[j].segmentKind == kSegLeadOut && a[j].length > 1.0) longExit = true;
                    }
                    if (pause && !longExit) {
                        r.status = TabOutput::Status::NoRetractLine;
                        return r;
                    }
                    if (!pause) r.openWithoutTab = true;
                }
                faces.Each([&](Face& f) { f.out.push_back(f.src[i]); });
                continue;
            }
        }
        if (IsJump(e)) {
            // Two jumps in a row become one: the earlier jump is stretched to the later one's end,
            // so A to B and B to C are written as A to C.
            if (!r.a.empty() && IsJump(r.a.back())) {
                faces.Each([&](Face& f) {
                    if (f.out.empty()) return;
                    f.out.back().end = f.src[i].end;
                    UpdateElementLength(f.out.back());
                });
            } else if (skip) {
                // The skipped tail no longer leads to the jump's old start, so the jump is rebuilt
                // from the last point reached: the pause's end, the exit line's end, or the end of
                // the corner-clearing element added here.
                faces.Each([&](Face& f) {
                    PathElement j = f.src[i];
                    Point3 from = f.src[p].end;
                    if (exited) {
                        // The exit line already left the tab: the jump goes on from its end.
                        if (auto last = LastMotion(f.out)) from = f.out[*last].end;
                    } else if (pending) {
                        const PathElement c = MovedTo(f.corner, from);
                        f.out.push_back(c);
                        from = c.end;
                    }
                    j.start = from;
                    UpdateElementLength(j);
                    f.out.push_back(j);
                });
            } else {
                faces.Each([&](Face& f) { f.out.push_back(f.src[i]); });
            }
            // A corner-clearing element belongs to its own contour only.
            skip = pending = exited = false;
            continue;
        }
        if (!skip && IsTabPause(a, i)) {
            faces.Each([&](Face& f) {
                // Retagged as contour so that the kept piece is no longer a pause in the output.
                // The source element stays untouched, as later steps still read its end through p.
                PathElement c = f.src[i];
                c.segmentKind = kSegContour;
                f.out.push_back(c);
            });
            skip = true;
            p = i;
            continue;
        }
        // Outside cutMode 0 the lead-out is joined to the point where the cut stopped. The exited
        // flag admits one such line per contour and also suppresses the stored corner-clearing
        // element.
        if (skip && cutMode != 0 && e.IsMotion() && e.segmentKind == kSegLeadOut && !exited) {
            faces.Each([&](Face& f) {
                PathElement o = f.src[i];
                if (closed != 0) {
                    o.start = f.src[p].end;
                } else if (auto last = LastMotion(f.out)) {
                    o.start = f.out[*last].end;
                }
                Refit(o, tol);
                f.out.push_back(o);
            });
            exited = true;
            continue;  // what follows up to the jump is left out
        }
        if (skip) continue;
        faces.Each([&](Face& f) { f.out.push_back(f.src[i]); });
        // The corner-clearing element right after the lead-in is remembered for the tab exit if it
        // is at least 0.1 long. It is still copied at its own place in the next turn of the loop.
        if (e.segmentKind == kSegLeadIn && i + 1 < n && a[i + 1].segmentKind == kSegCornerClearing &&
            a[i + 1].length >= 0.1) {
            faces.Each([&](Face& f) { f.corner = f.src[i + 1]; });
            pending = true;
        }
    }
    // A track may end without a closing jump, so the exit that the jump branch would have added is
    // written here.
    if (pending && skip && !exited)
        faces.Each([&](Face& f) { f.out.push_back(MovedTo(f.corner, f.src[p].end)); });
    DropTrailingJump(r, cutMode);
    return r;
}

// Treats a contour by the mark in its record. Marks 0 and 0x81 use Open mode: a new lead-in, then
// what follows the pause. Mark 1 with a tab uses Pass mode: tab pieces are collected per pass and
// written out when the lead-out is reached. Other contours are dropped up to their jump.
TabOutput CutBridgeRemainder(const std::vector<PathElement>& a, const std::vector<PathElement>& b, int cutMode,
                             bool useB, const GeomTolerance& tol) {
    TabOutput r;
    useB = useB && b.size() == a.size();
    Faces faces(a, b, r, useB);
    const size_t n = a.size();
    enum class Mode { Open, Pass } mode = Mode::Open;
    bool skip = false;
    bool drop = false;  // a contour without a tab: it contributes nothing
    bool openContour = false;
    size_t entry = 0, pauseIndex = 0, leadIndex = 0;
    int passes = 0, pass = 0;

    // Stops at the next jump so that a lead-in of the following contour is never taken for this
    // one's.
    auto findLeadIn = [&](size_t from) -> std::optional<size_t> {
        for (size_t k = from; k < n && !IsJump(a[k]); ++k)
            if (a[k].IsMotion() && a[k].segmentKind == kSegLeadIn) return k;
        return std::nullopt;
    };

    for (size_t i = 0; i < n; ++i) {
        const PathElement& e = a[i];
        if (!skip && !drop) {
            if (auto rec = ContourAttribute(e)) {
                const uint8_t mark = rec->closed;
                if (mark == 0 || mark == 0x81) {
                    const auto lead = findLeadIn(i + 1);
                    if (!lead) {
                        drop = true;
                        continue;
                    }
                    // Remembers the size before the record and its followers are copied, so the
                    // copy can be undone if no usable pause turns up.
                    const size_t before = r.a.size();
                    faces.Each([&](Face& f) { f.out.insert(f.out.end(), f.src.begin() + i, f.src.begin() + *lead); });
                    size_t k = *lead + 1;
                    while (k < n && !(a[k].IsMotion() && (a[k].segmentKind == kSegPause || a[k].segmentKind == kSegJump)))
                        ++k;
                    // Tested before a[k] is read, since k may equal n. It also ensures that an
                    // element exists at pauseIndex + 1.
                    if (k + 1 >= n) {
                        // No pause with anything after it up to the end: the
                        // first run cut this contour whole.
                        faces.Each([&](Face& f) { f.out.resize(before); });
                        drop = true;
                        i = k < n ? k : n;
                        continue;
                    }
                    if (a[k].segmentKind == kSegJump) {
                        // No pause: the contour was cut whole by the first run.
                        faces.Each([&](Face& f) { f.out.resize(before); });
                        // The jump at k is consumed here, so the previous jump must be led past
                        // the dropped contour to the next one.
                        if (!r.a.empty() && IsJump(r.a.back()))
                            faces.Each([&](Face& f) {
                                f.out.back().end = f.src[k].end;
                                UpdateElementLength(f.out.back());
                            });
                        i = k;
                        continue;
                    }
                    pauseIndex = k;
                    mode = Mode::Open;
                    openContour = mark == 0;
                    if (mark == 0x81) {
                        // Copied with its old end for now. The branch for the element after the
                        // pause moves that end through entry.
                        faces.Each([&](Face& f) { f.out.push_back(f.src[*lead]); });
                    } else {
                        size_t m = k + 1;
                        while (m < n && !(a[m].IsMotion() &&
                                          (a[m].segmentKind == kSegJump || a[m].segmentKind == kSegLeadOut)))
                            ++m;
                        // The retract line is needed as the new lead-in, so it has to come before
                        // the next jump and measure at least 2.0.
                        if (m >= n || a[m].segmentKind == kSegJump || a[m].length < 2.0) {
                            r.status = TabOutput::Status::NoRetractLine;
                            return r;
                        }
                        // Finds the first motion after the pause, where the new lead-in must
                        // arrive. The search cannot pass m, which is itself a motion.
                        size_t fm = k + 1;
                        while (fm < n && !a[fm].IsMotion()) ++fm;
                        // An odd cutCount makes the final exit aim at the retract line's end; an
                        // even one aims it at the start of the original lead-in.
                        const bool keepRetract = (rec->cutCount & 1) != 0;
                        faces.Each([&](Face& f) {
                            f.working = keepRetract ? f.src[m] : Reversed(f.src[*lead]);
                            // The retract line becomes the second threading.
                            PathElement in = Reversed(f.src[m]);
                            in.end = f.src[fm].start;
                            in.segmentKind = kSegLeadIn;
                            Refit(in, tol);
                            f.out.push_back(in);
                            // With one record before the lead-in, the third element from the back
                            // is the jump that arrives here. Its end must follow the new threading
                            // point: with five elements, index 2 is adjusted.
                            if (f.out.size() > 4) {
                                PathElement& q = f.out[f.out.size() - 3];
                                if (q.IsMotion()) {
                                    q.end = in.start;
                                    Refit(q, tol);
                                }
                            }
                        });
                    }
                    // Index of the new lead-in, taken on A and valid on B as well. An index is
                    // kept because later pushes may reallocate the vectors.
                    entry = r.a.size() - 1;
                    skip = true;
                    i = k;  // the tab pause itself: its last 0.15 mm joins the tab below
                    continue;
                }
                if (mark == 1 && rec->tab != 0) {
                    const auto lead = findLeadIn(i + 1);
                    std::optional<size_t> piece;
                    if (lead)
                        for (size_t k = *lead; k < n && !IsJump(a[k]); ++k)
                            if (IsTab(a[k])) {
                                piece = k;
                                break;
                            }
                    int count = 0;
                    if (piece) {
                        // A cutCount of 1 settles the number of passes. Otherwise it comes from
                        // the attribute two elements before the first tab piece, and without one
                        // the count stays 0 and the contour is dropped. The test for at least 2
                        // keeps the index from wrapping.
                        if (rec->cutCount == 1) {
                            count = 1;
                        } else if (*piece >= 2) {
                            if (auto r2 = ContourAttribute(a[*piece - 2])) count = r2->cutCount;
                        }
                    }
                    if (count <= 0) {
                        drop = true;
                        continue;
                    }
                    passes = std::min<int>(count, static_cast<int>(kPassLists));
                    pass = 0;
                    leadIndex = *lead;
                    // With several passes, the nearest parameter element before the first piece is
                    // saved as params[0], to be written ahead of the lead-in.
                    std::optional<size_t> record;
                    if (passes >= 2)
                        for (size_t k = *piece; k-- > 0;)
                            if (a[k].kind == kKindParameters) {
                                record = k;
                                break;
                            }
                    faces.Each([&](Face& f) {
                        for (auto& l : f.pieces) l.clear();
                        f.tabLines.clear();
                        f.params.clear();
                        PathElement first = f.src[*piece];
                        if (a[*piece].segmentKind == kSegPause) first.segmentKind = kSegContour;
                        f.pieces[0].push_back(first);
                        if (record) f.params.push_back(f.src[*record]);
                    });
                    mode = Mode::Pass;
                    skip = true;
                    i = *piece;
                    continue;
                }
                drop = true;  // the record is not copied
                continue;
            }
        }
        if (IsJump(e)) {
            if (skip) {
                faces.Each([&](Face& f) {
                    PathElement j = f.src[i];
                    // The contour was rebuilt, so the jump starts from what was really written
                    // last on each face.
                    if (auto last = LastLineOrArc(f.out)) j.start = f.out[*last].end;
                    UpdateElementLength(j);
                    f.out.push_back(j);
                });
            } else if (!r.a.empty() && IsJump(r.a.back())) {
                // A dropped contour adds no jump of its own; the jump before it is stretched to
                // the next contour. If no jump was written yet, this one is left out.
                faces.Each([&](Face& f) {
                    f.out.back().end = f.src[i].end;
                    UpdateElementLength(f.out.back());
                });
            }
            skip = drop = false;
            continue;
        }
        if (drop) continue;
        if (skip && mode == Mode::Open) {
            if (i == pauseIndex + 1 && IsTab(e)) {
                // Measured on A for both faces, so both gain the overlap element or neither does.
                const bool longPause = a[pauseIndex].length > 0.15;
                faces.Each([&](Face& f) {
                    const PathElement& pe = f.src[pauseIndex];
                    PathElement& in = f.out[entry];
                    Point3 split = pe.start;
                    if (longPause) {
                        // The lead-in stops at the split point, and the stretch from there to the
                        // pause's end is cut again as contour, overlapping the first run before
                        // the tab begins.
                        PointAlongElement(0.15, pe, split, false);
                        in.end = split;
                        Refit(in, tol);
                        PathElement overlap = pe;
                        overlap.start = split;
                        overlap.segmentKind = kSegContour;
                        Refit(overlap, tol);
                        f.out.push_back(overlap);
                    } else {
                        in.end = pe.start;
                        Refit(in, tol);
                    }
                    f.out.push_back(f.src[i]);
                });
            } else if (i == pauseIndex + 1) {
                // The tab lies further on: the lead goes to the pause's end.
                faces.Each([&](Face& f) {
                    f.out[entry].end = f.src[pauseIndex].end;
                    Refit(f.out[entry], tol);
                    f.out.push_back(f.src[i]);
                });
            } else if (openContour && e.kind == kKindLine && e.segmentKind == kSegLeadOut) {
                const auto last = LastMotion(r.a);
                if (last) faces.Each([&](Face& f) {
                    const Point3 t = f.working.end;
                    PathElement& lm = f.out[*last];
                    // The overcut is redrawn 0.2 long toward the exit target. From (0,0) with the
                    // target at (10,0) it ends at (0.2,0). At distance 0 there is no direction,
                    // and it stays as it is.
                    if (lm.segmentKind == kSegOvercut && lm.kind == kKindLine) {
                        const double d = std::hypot(t.x - lm.start.x, t.y - lm.start.y);
                        if (d > 0) {
                            lm.end = {lm.start.x + (t.x - lm.start.x) * 0.2 / d, lm.start.y + (t.y - lm.start.y) * 0.2 / d,
                                      lm.start.z};
                            UpdateElementLength(lm);
                        }
                    }
                    PathElement exit = f.src[i];
                    exit.start = lm.end;
                    const double d = std::hypot(t.x - exit.start.x, t.y - exit.start.y);
                    // In cutMode 1 the exit runs all the way to the target; otherwise it is
                    // limited to 0.5. Continuing from (0.2,0) toward (10,0) it ends at (0.7,0).
                    // The test on d also keeps a zero distance out of the division.
                    if (cutMode == 1 || d <= 0.5) {
                        exit.end = t;
                    } else {
                        exit.end = {exit.start.x + (t.x - exit.start.x) * 0.5 / d,
                                    exit.start.y + (t.y - exit.start.y) * 0.5 / d, exit.start.z};
                    }
                    exit.segmentKind = kSegLeadOut;
                    UpdateElementLength(exit);
                    f.out.push_back(exit);
                });
            } else {
                faces.Each([&](Face& f) { f.out.push_back(f.src[i]); });
            }
            continue;
        }
        if (skip && mode == Mode::Pass) {
            if (e.kind == kKindLine && e.segmentKind == kSegLeaveEdge) {
                // A leave-edge line starts the next pass. Once the last list is reached, further
                // pieces are gathered there.
                if (pass + 1 < static_cast<int>(kPassLists)) ++pass;
                std::optional<size_t> record;
                // The record belonging to the pass may stand on either side of the line; the one
                // after it is preferred.
                if (i + 1 < n && a[i + 1].kind == kKindParameters)
                    record = i + 1;
                else if (i > 0 && a[i - 1].kind == kKindParameters)
                    record = i - 1;
                faces.Each([&](Face& f) {
                    f.tabLines.push_back(f.src[i]);
                    if (record) f.params.push_back(f.src[*record]);
                });
            } else if (IsTab(e)) {
                faces.Each([&](Face& f) { f.pieces[static_cast<size_t>(pass)].push_back(f.src[i]); });
            } else if (e.kind == kKindLine && e.segmentKind == kSegLeadOut) {
                // An odd number of passes is written with each piece reversed and each list back
                // to front; an even number keeps the source direction.
                const bool odd = passes % 2 == 1;
                faces.Each([&](Face& f) {
                    const auto& pc = f.pieces;
                    if (pc[0].empty()) return;
                    PathElement lead = f.src[leadIndex];
                    lead.segmentKind = kSegLeadIn;
                    if (passes == 1) {
                        lead.end = pc[0].back().end;
                        Refit(lead, tol);
                        f.out.push_back(lead);
                        f.out.push_back(Reversed(pc[0].front()));
                        return;
                    }
                    if (!f.params.empty()) f.out.push_back(f.params[0]);
                    // Leads to the point where the first written piece starts: the end of pass 0
                    // when reversed, its start otherwise.
                    lead.end = odd ? pc[0].back().end : pc[0].front().start;
                    Refit(lead, tol);
                    f.out.push_back(lead);
                    for (size_t j = 0; j < static_cast<size_t>(passes); ++j) {
                        const auto& list = pc[j];
                        if (odd)
                            for (size_t k = list.size(); k-- > 0;) f.out.push_back(Reversed(list[k]));
                        else
                            f.out.insert(f.out.end(), list.begin(), list.end());
                        if (j + 1 >= static_cast<size_t>(passes)) break;
                        const bool hasLine = j < f.tabLines.size();
                        PathElement line = hasLine ? f.tabLines[j] : ZeroElement();
                        // Reversed passes meet at other points, so the line is redrawn from the
                        // start of pass j to the end of pass j + 1. For three passes the order is
                        // pass 0 reversed, line, pass 1 reversed, line, pass 2 reversed.
                        if (hasLine && odd && !pc[j].empty() && j + 1 < kPassLists && !pc[j + 1].empty()) {
                            line.start = pc[j].front().start;
                            line.end = pc[j + 1].back().end;
                            UpdateElementLength(line);
                        }
                        // After pass 0 the next record goes before the connecting line; after
                        // later passes it follows the line.
                        if (j == 0) {
                            if (f.params.size() > 1) f.out.push_back(f.params[1]);
                            if (hasLine) f.out.push_back(line);
                        } else {
                            if (hasLine) f.out.push_back(line);
                            if (j + 1 < f.params.size()) f.out.push_back(f.params[j + 1]);
                        }
                    }
                });
            }
            // In Pass mode whatever is not collected above is left out, including the plain
            // contour between the tabs.
            continue;
        }
        if (!skip) faces.Each([&](Face& f) { f.out.push_back(f.src[i]); });
    }
    DropTrailingJump(r, cutMode);
    return r;
}

}  // namespace sparvik
