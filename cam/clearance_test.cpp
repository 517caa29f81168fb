#include "cam/clearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cam/tests/contours.h"
#include "cam/tests/shapes.h"
#include "cam/track_engine.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

using namespace test;

// ---- the independent oracle ------------------------------------------------
// Distances measured by sampling the cut densely and taking each sample's
// exact distance to the source (the tests' own point-to-element distance),
// never through the engine's geometry.

PathElement AsArc(const PathElement& e) {
    if (e.kind != kKindCircle) return e;
    PathElement a = e;
    a.kind = kKindArc;
    a.startAngle = 0;
    a.sweep = 2 * kPi;
    return a;
}

Point3 Sample(const PathElement& e, double t) {
    const PathElement a = AsArc(e);
    return PointAt(a, t);
}

double OracleDistance(const PathElement& cut, const std::vector<PathElement>& source, int samples, Point3* where) {
    double best = 1e300;
    for (int s = 0; s <= samples; ++s) {
        const Point3 p = Sample(cut, static_cast<double>(s) / samples);
        for (const PathElement& e : source) {
            const double d = DistanceToElement(AsArc(e), p);
            if (d < best) {
                best = d;
                if (where) *where = p;
            }
        }
    }
    return best;
}

// The contour elements of a track that come closer to the source than
// clearance - 1 um, as text (empty: none).
std::string Gouges(const std::vector<PathElement>& track, const std::vector<PathElement>& source, double offset) {
    std::string out;
    for (size_t i = 0; i < track.size(); ++i) {
        const PathElement& e = track[i];
        if (!IsCheckedCutElement(e)) continue;
        Point3 at;
        const double d = OracleDistance(e, source, 200, &at);
        if (d < std::fabs(offset) - kClearanceSlack - 1e-9 && out.size() < 600)
            out += "element " + std::to_string(i) + " at (" + std::to_string(at.x) + ", " + std::to_string(at.y) +
                   ") is " + std::to_string(d) + " from the contour\n";
    }
    return out;
}

// ---- the exact distance ------------------------------------------------------

PathElement RandomElement(std::mt19937& rng, double scale) {
    std::uniform_real_distribution<double> u(-scale, scale);
    std::uniform_real_distribution<double> sweep(-350, 350);
    std::uniform_int_distribution<int> kind(0, 4);
    switch (kind(rng)) {
    case 0:
    case 1: return Line(u(rng), u(rng), u(rng), u(rng));
    case 2: return Circle(u(rng), u(rng), std::fabs(u(rng)) + 0.01 * scale, rng() % 2 == 0);
    default: return Arc(u(rng), u(rng), std::fabs(u(rng)) + 0.01 * scale, u(rng) * 50, sweep(rng));
    }
}

TEST(ElementDistance, AgreesWithDenseSamplingOnRandomPairs) {
    std::mt19937 rng(58);
    for (double scale : {1e-3, 1.0, 1e3}) {
        for (int k = 0; k < 400; ++k) {
            const PathElement a = RandomElement(rng, scale), b = RandomElement(rng, scale);
            Point3 pa, pb;
            const double d = ElementDistance(a, b, &pa, &pb);
            // Never more than what sampling finds, never less than that
            // minus the sampling step.
            const int samples = 4000;
            const double sampled = std::min(OracleDistance(a, {b}, samples, nullptr), OracleDistance(b, {a}, samples, nullptr));
            const double step = std::max(AsArc(a).kind == kKindArc ? a.radius * std::fabs(AsArc(a).sweep) : a.length,
                                         AsArc(b).kind == kKindArc ? b.radius * std::fabs(AsArc(b).sweep) : b.length) /
                                samples;
            ASSERT_LE(d, sampled + 1e-9 * scale) << k << " scale " << scale;
            ASSERT_GE(d, sampled - step - 1e-9 * scale) << k << " scale " << scale;
            // The nearest points lie on their elements and are d apart.
            EXPECT_NEAR(std::hypot(pa.x - pb.x, pa.y - pb.y), d, 1e-9 * scale);
            EXPECT_LT(DistanceToElement(AsArc(a), pa), 1e-9 * scale);
            EXPECT_LT(DistanceToElement(AsArc(b), pb), 1e-9 * scale);
        }
    }
}

TEST(ElementDistance, ExactCases) {
    struct Case {
        const char* name;
        PathElement a, b;
        double want;
    };
    const Case cases[] = {
        {"parallel lines", Line(0, 0, 10, 0), Line(2, 1, 8, 1), 1},
        {"crossing lines", Line(0, 0, 10, 10), Line(0, 10, 10, 0), 0},
        {"line end to line", Line(0, 0, 10, 0), Line(5, 0.3, 5, 5), 0.3},
        {"line below an arc's ends", Line(-5, 0, 5, 0), Arc(0, 3, 2, 0, 180), 3},
        {"line tangent to circle", Line(-5, 2, 5, 2), Circle(0, 0, 2), 0},
        {"line inside circle", Line(-1, 0, 1, 0), Circle(0, 0, 3), 2},
        {"concentric arcs", Arc(0, 0, 5, 0, 90), Arc(0, 0, 3, 45, 90), 2},
        {"concentric arcs apart", Arc(0, 0, 5, 0, 30), Arc(0, 0, 3, 90, 30), -1},
        {"circles outside", Circle(0, 0, 1), Circle(5, 0, 2), 2},
        {"circle in circle", Circle(0, 0, 5), Circle(1, 0, 1), 3},
    };
    for (const Case& c : cases) {
        double want = c.want;
        if (want < 0) want = OracleDistance(c.a, {c.b}, 20000, nullptr);
        EXPECT_NEAR(ElementDistance(c.a, c.b), want, 1e-6) << c.name;
        EXPECT_NEAR(ElementDistance(c.b, c.a), want, 1e-6) << c.name;
    }
}

TEST(FindClearanceBreaches, TheGridFindsWhatEveryPairFinds) {
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        const double scale = round % 3 == 0 ? 1e-3 : (round % 3 == 1 ? 1.0 : 1e4);
        std::vector<PathElement> source, cut;
        for (int i = 0; i < 60; ++i) source.push_back(RandomElement(rng, scale));
        for (int i = 0; i < 60; ++i) cut.push_back(RandomElement(rng, scale));
        std::vector<const PathElement*> ptrs;
        for (const auto& e : source) ptrs.push_back(&e);
        const double clearance = 0.05 * scale;
        const auto found = FindClearanceBreaches(cut, 0, cut.size(), ptrs, clearance, 1000);
        std::vector<size_t> want;
        for (size_t i = 0; i < cut.size(); ++i) {
            double best = 1e300;
            for (const auto& s : source) best = std::min(best, ElementDistance(cut[i], s));
            if (best < clearance) want.push_back(i);
        }
        // Neighbours are merged into one breach: every breach is one of the
        // wanted elements, and every wanted element is a breach or follows one.
        for (const auto& b : found) EXPECT_NE(std::find(want.begin(), want.end(), b.element), want.end());
        for (size_t i : want) {
            bool covered = false;
            for (const auto& b : found) covered = covered || b.element == i || (b.element < i && i - b.element < 60);
            EXPECT_TRUE(covered) << round << " element " << i;
        }
        if (!want.empty()) {
            EXPECT_FALSE(found.empty());
        }
    }
}

// ---- generation and offsets --------------------------------------------------

class Host : public TrackEngineHost {
public:
    void ShowMessage(const std::string&, const std::string& text, Icon) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

struct Gen {
    TrackEngine engine;
    Host host;
    CEntityData target;
    GenerateRequest rq;
    Contour contour;

    // A closed contour cut in at the start of element 0, threaded from
    // `thread` (inside the contour: an inside cut), at the offset given.
    Gen(const Contour& c, Point3 thread, double offset) : contour(c) {
        engine.SetHost(&host);
        engine.m_drawing.m_arrElements = c;
        for (auto& e : engine.m_drawing.m_arrElements) e.sourceId = -2;
        for (int i = 0; i < static_cast<int>(c.size()); ++i) engine.m_pickList.push_back(i);
        engine.m_contourClosed = true;
        engine.m_cutInElement = static_cast<int>(c.size()) - 1;
        engine.m_startElement = 0;
        engine.m_cutInChainPos = engine.m_cutInPos = 0;
        engine.m_pickPoint = c[0].start;
        engine.m_pickPoint2 = thread;
        engine.m_reverseOption = engine.SelectionIsCounterClockwise(engine.m_pickList);
        engine.m_params.wireDia = static_cast<float>(2 * offset);
        engine.m_params.cutCount = 1;
        rq.stepCutInElement = 0;
        rq.leadTemplate = Line(thread.x, thread.y, c[0].start.x, c[0].start.y);
        rq.sideFromThreadPoint = true;
    }
    bool Run() { return engine.GenerateTrack(target, rq); }
};

// Either the track keeps its offset from the contour everywhere (checked
// by the oracle), or it was refused with a message and a mark.
void ExpectKeptOrRefused(Gen& g, double offset, const std::string& what, int* refused = nullptr) {
    const bool ok = g.Run();
    if (ok) {
        EXPECT_EQ(Gouges(g.target.m_arrElements, g.contour, offset), "") << what;
    } else {
        EXPECT_FALSE(g.host.messages.empty()) << what << ": refused without a word";
        EXPECT_FALSE(g.engine.m_breakMarks.empty()) << what << ": refused without a mark";
        if (refused) ++*refused;
    }
}

// A dog-bone hole: two 2 x 2 squares joined by a neck of width w, 1 long.
Contour DogBone(double w) {
    const double lo = 1 - w / 2, hi = 1 + w / 2;
    return Polygon({{0, 0}, {2, 0}, {2, lo}, {3, lo}, {3, 0}, {5, 0}, {5, 2}, {3, 2}, {3, hi}, {2, hi}, {2, 2}, {0, 2}});
}

TEST(Clearance, DogBoneNeckIsRefusedWithMarksAtTheNeck) {
    Gen g(DogBone(0.2), {1, 1, 0}, 0.13);
    EXPECT_FALSE(g.Run());
    ASSERT_EQ(g.host.messages.size(), 1u);
    EXPECT_NE(g.host.messages[0].find(Cp936(u8"小于补偿量")), std::string::npos);
    ASSERT_FALSE(g.engine.m_breakMarks.empty());
    for (const Point3& p : g.engine.m_breakMarks) {
        EXPECT_GT(p.x, 1.8) << "marks lie at the neck";
        EXPECT_LT(p.x, 3.2);
    }
    EXPECT_TRUE(g.target.m_arrElements.empty()) << "nothing of the refused cut stays";

    // A neck wider than twice the offset is cut.
    Gen wide(DogBone(0.3), {1, 1, 0}, 0.13);
    ASSERT_TRUE(wide.Run());
    EXPECT_EQ(Gouges(wide.target.m_arrElements, wide.contour, 0.13), "");
    EXPECT_TRUE(wide.engine.m_breakMarks.empty());
}

TEST(Clearance, OffsetContourOfTheDogBoneIsRefusedPastTheNeck) {
    TrackEngine engine;
    const Contour bone = DogBone(0.2);
    for (double d : {0.13, 0.6, 2.0}) {
        CEntityData dest;
        EXPECT_EQ(engine.OffsetContour(dest, bone, 0, static_cast<int>(bone.size()) - 1, d, 0), 0) << d;
        EXPECT_TRUE(dest.m_arrElements.empty()) << d;
    }
    CEntityData dest;
    ASSERT_EQ(engine.OffsetContour(dest, bone, 0, static_cast<int>(bone.size()) - 1, 0.05, 0), 1);
    EXPECT_EQ(Gouges(dest.m_arrElements, bone, 0.05), "");
}

// A finished track of the dog-bone cut at 0.05 and offset again (the wire
// changed for the whole track, a local offset change, a taper face): a
// change that carries the wire across the neck is refused with the places,
// one that stays clear is built and keeps its offset.
TEST(Clearance, ReoffsetTrackOfTheDogBoneIsRefusedPastTheNeck) {
    Gen g(DogBone(0.2), {1, 1, 0}, 0.05);
    ASSERT_TRUE(g.Run());
    const CEntityData track = g.target;
    const int last = static_cast<int>(track.m_arrElements.size()) - 1;
    // The track's contour keeps its side on the left: a positive change
    // moves it further into the hole.
    struct Case {
        double change;
        bool built;
    };
    for (const Case c : {Case{0.08, false}, Case{0.02, true}, Case{-0.03, true}, Case{0.5, false}}) {
        TrackEngine& engine = g.engine;
        std::vector<PathElement> out;
        const int result = engine.OffsetTrack(track, out, c.change, 0, last, {}, 0);
        if (!c.built) {
            EXPECT_EQ(result, 0) << c.change;
            ASSERT_FALSE(engine.m_offsetBreaches.empty()) << c.change;
            for (const Point3& p : engine.m_offsetBreaches) {
                EXPECT_GT(p.x, 1.8) << c.change << ": marks lie at the neck";
                EXPECT_LT(p.x, 3.2) << c.change;
            }
            // The caller tells the user and shows the marks.
            g.host.messages.clear();
            EXPECT_TRUE(engine.ReportClearanceRefusal());
            ASSERT_EQ(g.host.messages.size(), 1u);
            // It names the smallest clearance found, which falls short of
            // the new offset.
            EXPECT_EQ(g.host.messages[0], ClearanceRefusalText(engine.m_offsetSmallest));
            EXPECT_LT(engine.m_offsetSmallest, 0.05 + c.change - kClearanceSlack) << c.change;
            EXPECT_EQ(engine.m_breakMarks, engine.m_offsetBreaches);
            continue;
        }
        ASSERT_EQ(result, 1) << c.change;
        EXPECT_TRUE(engine.m_offsetBreaches.empty());
        EXPECT_FALSE(engine.ReportClearanceRefusal());
        EXPECT_EQ(Gouges(out, g.contour, 0.05 + c.change), "") << c.change;
    }
}

// The bottom face of a variable-taper track of the dog-bone: every side
// moved by its own taper. Shifts that cross the neck are refused with marks
// there, also when only one side of the neck moves; a shift that fits is
// built.
TEST(Clearance, TaperRangeOfTheDogBoneIsRefusedPastTheNeck) {
    const Contour bone = DogBone(0.2);
    // The track: lead-in, the closed walk (position codes 1, 0 ..., 2) on
    // the left side, lead-out.
    auto lead = [](Point3 a, Point3 b, uint8_t segment) {
        PathElement l = Line(a.x, a.y, b.x, b.y);
        l.sideBits = kSideReversalLocked;
        l.segmentKind = segment;
        l.sourceId = -1;
        return l;
    };
    CEntityData track;
    track.m_arrElements.push_back(lead({1, 1, 0}, bone.front().start, kSegLeadIn));
    for (size_t i = 0; i < bone.size(); ++i) {
        PathElement e = bone[i];
        const int code = i == 0 ? 1 : i + 1 == bone.size() ? 2 : 0;
        e.sideBits = static_cast<uint8_t>(2 | code << 3);
        track.m_arrElements.push_back(e);
    }
    track.m_arrElements.push_back(lead(bone.back().end, {1, 1, 0}, kSegLeadOut));
    const int end = static_cast<int>(track.m_arrElements.size());
    const double thickness = 10.0;
    auto angleFor = [&](double shift) { return std::atan(shift / thickness) / 0.017453292519943295; };

    struct Case {
        const char* what;
        double shift;
        int onlySide;  // -1 every side; else the one drawing element that tapers
        bool built;
    };
    const Case cases[] = {
        {"every side 0.13", 0.13, -1, false},
        {"every side 0.05", 0.05, -1, true},
        {"the neck's top side 0.25 across the bottom one", 0.25, 8, false},
        {"the neck's top side 0.08, further from the bottom one than that", 0.08, 8, true},
    };
    for (const Case& c : cases) {
        TrackEngine engine;
        for (int i = 0; i < static_cast<int>(bone.size()); ++i) engine.FindIdIndex(i, 1);
        for (auto& r : engine.m_segRefs) r.taperAngle = 0.0;
        for (int i = 0; i < static_cast<int>(bone.size()); ++i)
            if (c.onlySide < 0 || c.onlySide == i)
                engine.m_segRefs[static_cast<size_t>(engine.FindIdIndex(i, 0))].taperAngle = angleFor(c.shift);
        std::vector<PathElement> out;
        const int result = engine.OffsetContourRange(track, out, 0, end, 0.0, thickness, false);
        if (!c.built) {
            EXPECT_EQ(result, 0) << c.what;
            ASSERT_FALSE(engine.m_offsetBreaches.empty()) << c.what;
            for (const Point3& p : engine.m_offsetBreaches) {
                EXPECT_GT(p.x, 1.8) << c.what << ": marks lie at the neck";
                EXPECT_LT(p.x, 3.2) << c.what;
            }
            continue;
        }
        ASSERT_EQ(result, 1) << c.what;
        EXPECT_TRUE(engine.m_offsetBreaches.empty()) << c.what;
        if (c.onlySide < 0) {
            EXPECT_EQ(Gouges(out, bone, c.shift), "") << c.what;
        }
    }
}

TEST(Clearance, NotchedRectanglesAndStarsNeverGouge) {
    struct Case {
        std::string name;
        Contour c;
        Point3 inside;
    };
    std::vector<Case> cases;
    // Rectangular notches narrower than twice the offset, at 10 x 4.
    for (double w : {0.1, 0.25, 0.5})
        cases.push_back({"notch " + std::to_string(w),
                         Polygon({{0, 0}, {10, 0}, {10, 4}, {5 + w / 2, 4}, {5 + w / 2, 2}, {5 - w / 2, 2}, {5 - w / 2, 4}, {0, 4}}),
                         {1, 1, 0}});
    cases.push_back({"round notch", NotchedRect(10, 4, 0.2), {1, 1, 0}});
    std::mt19937 rng(2026);
    for (int k = 0; k < 8; ++k) {
        std::vector<std::pair<double, double>> pts;
        const int n = 5 + static_cast<int>(rng() % 8);
        std::uniform_real_distribution<double> r(0.5, 6);
        for (int i = 0; i < 2 * n; ++i) {
            const double a = kPi * i / n;
            const double rr = i % 2 ? r(rng) * 0.4 : r(rng);
            pts.push_back({rr * std::cos(a), rr * std::sin(a)});
        }
        cases.push_back({"star " + std::to_string(k), Polygon(pts), {0, 0, 0}});
    }
    int refused = 0;
    for (const Case& c : cases)
        for (double offset : {0.13, 0.3, 0.8}) {
            for (bool inside : {true, false}) {
                const PathElement& first = c.c[0];
                // Threading point inside, or outside beyond the first corner.
                const Point3 thread = inside ? c.inside : Point3{first.start.x * 1.5 + 20, first.start.y * 1.5 + 20, 0};
                Gen g(c.c, thread, offset);
                ExpectKeptOrRefused(g, offset, c.name + (inside ? " inside " : " outside ") + std::to_string(offset),
                                    &refused);
            }
        }
    EXPECT_GT(refused, 0) << "the families hold shapes the offset cannot keep";
}

TEST(Clearance, HolesSmallerThanTheWireAreExplained) {
    struct Case {
        const char* name;
        Contour c;
    };
    const Case cases[] = {
        {"0.15 square", Polygon({{0, 0}, {0.15, 0}, {0.15, 0.15}, {0, 0.15}})},
        {"circle r 0.05", Numbered({Circle(0, 0, 0.05)})},
        {"circle r 0.1", Numbered({Circle(0, 0, 0.1)})},
        {"slot 0.15 wide", Slot(2, 0.075)},
    };
    for (const Case& c : cases) {
        Point3 centre{};
        for (const auto& e : c.c) centre.x += (e.start.x + e.end.x) / (2.0 * c.c.size()), centre.y += (e.start.y + e.end.y) / (2.0 * c.c.size());
        if (c.c[0].kind == kKindCircle) centre = c.c[0].centre;
        Gen g(c.c, centre, 0.1);
        if (c.c[0].kind == kKindCircle) g.engine.m_cutInElement = g.engine.m_startElement = 0;
        EXPECT_FALSE(g.Run()) << c.name;
        ASSERT_EQ(g.host.messages.size(), 1u) << c.name;
        EXPECT_FALSE(g.engine.m_breakMarks.empty()) << c.name;
    }
}

// ---- property: families at both sides and several offsets ---------------------

Contour Scaled(const Contour& c, double k) {
    Contour out = c;
    for (auto& e : out) {
        for (Point3* p : {&e.start, &e.end, &e.centre}) p->x *= k, p->y *= k;
        e.radius *= k;
        e.length *= k;
    }
    return out;
}

// A star-shaped polygon with random radii; some sides bulge as arcs.
Contour RandomPolygonWithArcs(std::mt19937& rng) {
    const int n = 4 + static_cast<int>(rng() % 10);
    std::uniform_real_distribution<double> radius(1, 5), bulge(-35, 35), jitter(-0.3, 0.3);
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * (i + 0.5 + jitter(rng)) / n;
        const double r = radius(rng);
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    Contour c;
    for (int i = 0; i < n; ++i) {
        const auto p = pts[static_cast<size_t>(i)], q = pts[static_cast<size_t>((i + 1) % n)];
        if (rng() % 2)
            c.push_back(ArcThrough(p, q, bulge(rng)));
        else
            c.push_back(Line(p.first, p.second, q.first, q.second));
    }
    return Numbered(c);
}

// Two circles of radius 2 joined above and below by concave arcs of
// radius 1 whose waist between them is `waist` wide: near-tangent arcs.
Contour Peanut(double waist) {
    const double r = 2, R = 1, yc = R + waist / 2, cx = std::sqrt((r + R) * (r + R) - yc * yc);
    const double a = std::atan2(yc, cx) * 180 / kPi;
    return Numbered({Arc(cx, 0, r, -(180 - a), 360 - 2 * a), Arc(0, yc, R, -a, 2 * a - 180),
                     Arc(-cx, 0, r, a, 360 - 2 * a), Arc(0, -yc, R, 180 - a, 2 * a - 180)});
}

struct Member {
    std::string name;
    Contour c;
    Point3 inside;  // a point inside, for the threading point of an inside cut
};

// Necks, notches narrower than twice the offset, near-tangent arcs, a
// flower of sharp arc corners and random polygons with arcs.
std::vector<Member> Families() {
    std::mt19937 rng(1958);
    std::vector<Member> family;
    for (double w : {0.05, 0.2, 0.6}) family.push_back({"neck " + std::to_string(w), DogBone(w), {1, 1, 0}});
    for (double w : {0.1, 0.4})
        family.push_back({"notch " + std::to_string(w),
                          Polygon({{0, 0}, {10, 0}, {10, 4}, {5 + w / 2, 4}, {5 + w / 2, 1}, {5 - w / 2, 1}, {5 - w / 2, 4}, {0, 4}}),
                          {1, 0.5, 0}});
    for (double waist : {0.01, 0.1, 0.5}) {
        const Contour p = Peanut(waist);
        family.push_back({"peanut " + std::to_string(waist), p, p[0].centre});
    }
    family.push_back({"flower", Flower(8, 5, 60, 150), {0, 0, 0}});
    for (int k = 0; k < 12; ++k) family.push_back({"random " + std::to_string(k), RandomPolygonWithArcs(rng), {0, 0, 0}});
    return family;
}

TEST(ClearanceProperty, GeneratedTracksKeepTheirOffsetOrAreRefusedWithMarks) {
    int built = 0, refused = 0;
    for (const Member& m : Families())
        for (double scale : {1e-3, 1.0, 1e3}) {
            const Contour c = Scaled(m.c, scale);
            const Point3 in{m.inside.x * scale, m.inside.y * scale, 0};
            for (double d : {0.13, 0.5})
                for (bool inside : {true, false}) {
                    const Point3 thread = inside ? in : Point3{c[0].start.x * 2 + 30 * scale, c[0].start.y * 2 + 30 * scale, 0};
                    Gen g(c, thread, d * scale);
                    const std::string what = m.name + " x" + std::to_string(scale) + (inside ? " inside " : " outside ") +
                                             std::to_string(d);
                    const bool ok = g.Run();
                    if (!ok) {
                        ++refused;
                        EXPECT_FALSE(g.host.messages.empty()) << what;
                        EXPECT_FALSE(g.engine.m_breakMarks.empty()) << what;
                        continue;
                    }
                    ++built;
                    std::string gouges;
                    for (size_t i = 0; i < g.target.m_arrElements.size(); ++i) {
                        const PathElement& e = g.target.m_arrElements[i];
                        if (!IsCheckedCutElement(e)) continue;
                        if (OracleDistance(e, c, 100, nullptr) < d * scale - kClearanceSlack - 1e-9 * scale)
                            gouges += std::to_string(i) + " ";
                    }
                    EXPECT_EQ(gouges, "") << what;
                }
        }
    EXPECT_GT(built, 50);
    EXPECT_GT(refused, 5);
}

TEST(ClearanceProperty, OffsetContourKeepsItsOffsetOrIsRefused) {
    int built = 0, refused = 0;
    for (const auto& [name, base, unused] : Families())
        for (double scale : {1e-3, 1.0, 1e3}) {
            const Contour c = Scaled(base, scale);
            for (double d : {0.02, 0.13, 0.5, 1.5}) {
                for (double sign : {1.0, -1.0}) {
                    TrackEngine engine;
                    CEntityData dest;
                    const double off = sign * d * scale;
                    const int r = engine.OffsetContour(dest, c, 0, static_cast<int>(c.size()) - 1, off, 0);
                    const std::string what = name + " x" + std::to_string(scale) + " d " + std::to_string(off);
                    if (r == 0) {
                        ++refused;
                        continue;
                    }
                    ++built;
                    // Gouges below the slack are not counted: scale it with the drawing.
                    std::string g;
                    for (size_t i = 0; i < dest.m_arrElements.size(); ++i) {
                        const PathElement& e = dest.m_arrElements[i];
                        if (!IsCheckedCutElement(e)) continue;
                        const double dist = OracleDistance(e, c, 100, nullptr);
                        if (dist < std::fabs(off) - kClearanceSlack - 1e-9 * scale) g += std::to_string(i) + " ";
                    }
                    EXPECT_EQ(g, "") << what;
                }
            }
        }
    EXPECT_GT(built, 100);
    EXPECT_GT(refused, 10);
}

// ---- changing a finished track ---------------------------------------------------
// A track cut at one offset and then changed (a wire change, a re-offset, a
// local offset) is measured against the drawing, never against the track it
// was: the oracle samples the changed cut and checks that every sample lies
// on the waste side of the contour (winding number of the contour sampled
// densely) and at least the new offset less the tolerance from it.

// The winding number of the closed contour sampled as a polygon around p.
int Winding(const Contour& c, const Point3& p) {
    std::vector<Point3> poly;
    for (const PathElement& e : c) {
        const int n = e.kind == kKindLine ? 1 : 400;
        for (int k = 0; k < n; ++k) poly.push_back(Sample(e, static_cast<double>(k) / n));
    }
    int wn = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Point3& a = poly[i];
        const Point3& b = poly[(i + 1) % poly.size()];
        const double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y) {
            if (b.y > p.y && cross > 0) ++wn;
        } else if (b.y <= p.y && cross < 0) {
            --wn;
        }
    }
    return wn;
}

// What is wrong with a changed cut whose new offset is `offset` and whose
// wire belongs inside the contour (or outside), as text; empty when sound.
std::string ChangedCutFaults(const std::vector<PathElement>& cut, const Contour& contour, double offset, bool inside,
                             double scale) {
    std::string out;
    if (offset < -kClearanceSlack * scale) return "a cut with a negative offset was accepted";
    for (size_t i = 0; i < cut.size() && out.size() < 600; ++i) {
        const PathElement& e = cut[i];
        if (!IsCheckedCutElement(e)) continue;
        Point3 at;
        const double d = OracleDistance(e, contour, 60, &at);
        if (d < offset - kClearanceSlack - 1e-9 * scale)
            out += "element " + std::to_string(i) + " at (" + std::to_string(at.x) + ", " + std::to_string(at.y) +
                   ") is " + std::to_string(d) + " from the part\n";
        if (offset > 2 * kClearanceSlack * scale)
            for (int s = 0; s <= 8; ++s) {
                const Point3 p = Sample(e, s / 8.0);
                if ((Winding(contour, p) != 0) != inside) {
                    out += "element " + std::to_string(i) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                           ") lies in the part\n";
                    break;
                }
            }
    }
    return out;
}

// The square cut at 0.1 and changed: a change that brings the wire past its
// offset is refused whole with marks on the sides and a message naming how
// far into the part it would run; a change up to the edge is built.
TEST(TrackChange, SquarePastItsOffsetIsRefusedWhole) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    for (bool inside : {true, false}) {
        Gen g(square, inside ? Point3{5, 5, 0} : Point3{-5, -5, 0}, 0.1);
        ASSERT_TRUE(g.Run()) << inside;
        const CEntityData track = g.target;
        const int last = static_cast<int>(track.m_arrElements.size()) - 1;
        struct Case {
            double change;
            bool built;
        };
        for (const Case c : {Case{-0.15, false}, Case{-0.102, false}, Case{-0.0995, true}, Case{-0.05, true},
                             Case{0.3, true}, Case{-1.0, false}}) {
            const std::string what = (inside ? "inside " : "outside ") + std::to_string(c.change);
            std::vector<PathElement> out;
            const int result = g.engine.OffsetTrack(track, out, c.change, 0, last, {}, 0);
            if (!c.built) {
                EXPECT_EQ(result, 0) << what;
                EXPECT_GE(g.engine.m_offsetBreaches.size(), 4u) << what << ": a mark on every side";
                EXPECT_LT(g.engine.m_offsetSmallest, 0.0) << what;
                EXPECT_NEAR(g.engine.m_offsetSmallest, 0.1 + c.change, 1e-6) << what;
                g.host.messages.clear();
                EXPECT_TRUE(g.engine.ReportClearanceRefusal());
                ASSERT_EQ(g.host.messages.size(), 1u);
                EXPECT_NE(g.host.messages[0].find(Cp936(u8"进入工件")), std::string::npos) << what;
                continue;
            }
            ASSERT_EQ(result, 1) << what;
            EXPECT_EQ(ChangedCutFaults(out, square, 0.1 + c.change, inside, 1.0), "") << what;
        }
    }
}

// A hole with 0.1 fillets cut with a thick wire (the fillets vanish, the
// corners are mitred) and changed to a thinner one: the mitred corners would
// nick the fillets, so the change is refused with a mark at each corner (or
// rebuilt clear of them); the same for a chamfer edge that vanished.
// A 10 x 10 hole with 0.1 fillets, cut in at the middle of its bottom side.
Contour FilletHole() {
    Contour c = RoundedRect(10, 10, 0.1);
    const PathElement bottom = c[0];
    c[0] = Line(5, 0, bottom.end.x, 0);
    c.push_back(Line(bottom.start.x, 0, 5, 0));
    return Numbered(c);
}

TEST(TrackChange, VanishedFilletsAndShortEdgesAreMeasured) {
    struct Case {
        const char* name;
        Contour c;
        double cutAt, changeTo;
    };
    const Case cases[] = {
        {"fillet hole 0.25 to 0.10 wire", FilletHole(), 0.135, 0.060},
        {"chamfered hole", Polygon({{0, 0}, {10, 0}, {10, 9.9}, {9.9, 10}, {0, 10}}), 0.3, 0.02},
    };
    for (const Case& c : cases) {
        Gen g(c.c, {5, 5, 0}, c.cutAt);
        ASSERT_TRUE(g.Run()) << c.name << (g.host.messages.empty() ? "" : g.host.messages[0]);
        const CEntityData track = g.target;
        const int last = static_cast<int>(track.m_arrElements.size()) - 1;
        std::vector<PathElement> out;
        const int result = g.engine.OffsetTrack(track, out, c.changeTo - c.cutAt, 0, last, {}, 0);
        if (result == 0) {
            EXPECT_FALSE(g.engine.m_offsetBreaches.empty()) << c.name;
            EXPECT_LT(g.engine.m_offsetSmallest, c.changeTo) << c.name;
            EXPECT_GE(g.engine.m_offsetSmallest, 0.0) << c.name;
        } else {
            EXPECT_EQ(ChangedCutFaults(out, c.c, c.changeTo, true, 1.0), "") << c.name;
        }
        // Away from the part the change is built and keeps its offset.
        ASSERT_EQ(g.engine.OffsetTrack(track, out, 0.05, 0, last, {}, 0), 1) << c.name;
        EXPECT_EQ(ChangedCutFaults(out, c.c, c.cutAt + 0.05, true, 1.0), "") << c.name;
    }
}

// The contour elements of a changed track: (lines, arcs, the arcs' radii).
struct ContourMakeup {
    int lines = 0, arcs = 0;
    std::vector<double> radii;
};
ContourMakeup MakeupOf(const std::vector<PathElement>& cut) {
    ContourMakeup m;
    for (const PathElement& e : cut) {
        if (!IsCheckedCutElement(e)) continue;
        if (e.kind == kKindLine) ++m.lines;
        if (e.kind == kKindArc) ++m.arcs, m.radii.push_back(e.radius);
    }
    return m;
}

// A change of a closed contour's offset, with rebuilding on (as the
// whole-track change and the local offset run it): the contour is built
// again from the drawing at the new offset, so fillets and short edges that
// vanished at the larger offset come back as generation would make them,
// an arc that a move away collapses is left out, and only what the rebuilt
// contour itself cannot keep is refused.
TEST(TrackChange, ContoursAreRebuiltFromTheDrawingAtTheNewOffset) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const Contour chamfered = Polygon({{0, 0}, {10, 0}, {10, 9.9}, {9.9, 10}, {0, 10}});
    struct Case {
        const char* name;
        Contour c;
        bool inside;
        Point3 thread;
        double cutAt, changeTo;
        bool built;
        int arcs;         // contour arcs of the result (-1: not counted)
        double radius;    // their radius
        int lines;        // contour lines of the result (-1: not counted)
    };
    const Case cases[] = {
        {"square hole toward the part", square, true, {5, 5, 0}, 0.1, 0.05, true, 0, 0, 4},
        {"square part toward the part", square, false, {-5, -5, 0}, 0.1, 0.05, true, -1, 0, -1},
        {"fillet hole 0.27 to 0.12 wire: the fillets come back", FilletHole(), true, {5, 5, 0}, 0.135, 0.06, true, 4,
         0.04, 5},
        {"fillet hole 0.12 to 0.40 wire: the fillets go", FilletHole(), true, {5, 5, 0}, 0.06, 0.2, true, 0, 0, 5},
        {"fillet part toward the part", FilletHole(), false, {-5, -5, 0}, 0.135, 0.06, true, 4, 0.16, 5},
        {"chamfered hole: the chamfer comes back", chamfered, true, {5, 5, 0}, 0.3, 0.02, true, 0, 0, 5},
        {"square hole into the part", square, true, {5, 5, 0}, 0.1, -0.05, false, -1, 0, -1},
        {"square part into the part", square, false, {-5, -5, 0}, 0.1, -0.05, false, -1, 0, -1},
        {"neck too narrow for the new wire", DogBone(0.3), true, {1, 1, 0}, 0.05, 0.2, false, -1, 0, -1},
        {"neck wide enough", DogBone(0.3), true, {1, 1, 0}, 0.14, 0.05, true, 0, 0, -1},
    };
    for (const Case& c : cases) {
        Gen g(c.c, c.thread, c.cutAt);
        ASSERT_TRUE(g.Run()) << c.name << (g.host.messages.empty() ? "" : g.host.messages[0]);
        const CEntityData track = g.target;
        const int last = static_cast<int>(track.m_arrElements.size()) - 1;
        std::vector<PathElement> out;
        g.engine.m_offsetRebuilds = true;
        const int result = g.engine.OffsetTrack(track, out, c.changeTo - c.cutAt, 0, last, {}, 0);
        if (!c.built) {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_FALSE(g.engine.m_offsetBreaches.empty()) << c.name;
            g.host.messages.clear();
            EXPECT_TRUE(g.engine.ReportClearanceRefusal()) << c.name;
            ASSERT_EQ(g.host.messages.size(), 1u) << c.name;
            if (c.changeTo < 0) {
                EXPECT_NE(g.host.messages[0].find(Cp936(u8"进入工件")), std::string::npos) << c.name;
            } else {
                EXPECT_LT(g.engine.m_offsetSmallest, c.changeTo) << c.name;
            }
            continue;
        }
        ASSERT_EQ(result, 1) << c.name;
        EXPECT_EQ(g.engine.m_offsetRebuilt, 1) << c.name;
        EXPECT_EQ(ChangedCutFaults(out, c.c, c.changeTo, c.inside, 1.0), "") << c.name;
        const ContourMakeup m = MakeupOf(out);
        if (c.arcs >= 0) {
            EXPECT_EQ(m.arcs, c.arcs) << c.name;
            for (double r : m.radii) EXPECT_NEAR(r, c.radius, 1e-7) << c.name;  // the wire is a float
        }
        if (c.lines >= 0) {
            EXPECT_EQ(m.lines, c.lines) << c.name;
        }
        // Leads stay attached: the track runs on without a gap.
        for (size_t i = 1; i < out.size(); ++i) {
            if (!out[i].IsMotion() || !out[i - 1].IsMotion()) continue;
            EXPECT_TRUE(PointsCoincide(out[i - 1].end, out[i].start)) << c.name << " at " << i;
        }
        // The recorded compensation follows the change.
        for (const PathElement& e : out)
            if (auto rec = FindTrackAttribute(e)) {
                EXPECT_NEAR(std::fabs(rec->offset), c.changeTo, 1e-6) << c.name;
                break;
            }
        // A generated track at the new offset has the same contour.
        Gen fresh(c.c, c.thread, c.changeTo);
        ASSERT_TRUE(fresh.Run()) << c.name;
        const ContourMakeup f = MakeupOf(fresh.target.m_arrElements);
        EXPECT_EQ(m.arcs, f.arcs) << c.name;
        EXPECT_EQ(m.lines, f.lines) << c.name;
    }
}

// The contour turned by deg about the origin.
Contour Rotated(const Contour& c, double deg) {
    const double a = deg * kPi / 180, cs = std::cos(a), sn = std::sin(a);
    Contour out = c;
    for (auto& e : out) {
        for (Point3* p : {&e.start, &e.end, &e.centre}) {
            const double x = p->x, y = p->y;
            p->x = x * cs - y * sn;
            p->y = x * sn + y * cs;
        }
        if (e.kind == kKindArc) e.startAngle = std::fmod(e.startAngle + a + 4 * kPi, 2 * kPi);
    }
    return out;
}
// The whole-track change of a generated track: rebuilt from the drawing
// while the track can be traced to it; once the drawing is gone, the change is measured against the track it was,
// and the user is told so.
TEST(TrackChange, ATrackThatNoLongerMatchesItsDrawingIsCheckedAgainstItselfAndSaysSo) {
    Gen g(FilletHole(), {5, 5, 0}, 0.135);
    ASSERT_TRUE(g.Run());
    CodeWriterState state;
    TrackEngine::RecomputeContext context;
    context.state = &state;
    g.engine.m_trackA.m_arrElements = g.target.m_arrElements;
    ASSERT_EQ(g.engine.RecomputeAllTracks(-0.075, context), 1);
    EXPECT_EQ(g.engine.m_offsetRebuilt, 1);
    EXPECT_TRUE(g.host.messages.empty());
    EXPECT_EQ(MakeupOf(g.engine.m_trackA.m_arrElements).arcs, 4);

    g.engine.m_trackA.m_arrElements = g.target.m_arrElements;
    g.engine.m_drawing.m_arrElements.clear();  // a new drawing was begun
    ASSERT_EQ(g.engine.RecomputeAllTracks(0.02, context), 1);
    EXPECT_EQ(g.engine.m_offsetRebuilt, 0);
    EXPECT_EQ(g.engine.m_offsetUntraced, 1);
    ASSERT_EQ(g.host.messages.size(), 1u);
    EXPECT_EQ(g.host.messages[0], Cp936(kUntracedCheckNote));
}

// Shapes a wire can cut, which an independent offset shows clear of the part
// at the offset given: built, keeping the offset by the oracle, and when
// changed toward the part rebuilt and still clear. The 1 um step lies
// exactly at the cut-in point and is tried at every angle.
TEST(CuttableShapes, AreBuiltAndKeepTheirOffset) {
    struct Case {
        std::string name;
        Contour c;
        bool inside;
        Point3 thread;
        double offset;
    };
    std::vector<Case> cases = {
        {"V notch 0.5 wide at 0.3", Polygon({{0, 0}, {10, 0}, {10, 4}, {5.25, 4}, {5, 3}, {4.75, 4}, {0, 4}}), false,
         {-5, -5, 0}, 0.3},
        {"sliver triangle hole", Polygon({{0, 0}, {10, 0}, {10, 0.5}}), true, {8, 0.2, 0}, 0.1},
        {"shallow concave kink outward", Polygon({{0, 0}, {5, 0.05}, {10, 0}, {10, 4}, {0, 4}}), false, {-5, -5, 0},
         0.3},
        {"shallow concave kink, hole", Polygon({{0, 0}, {10, 0}, {10, 4}, {5, 3.95}, {0, 4}}), true, {5, 2, 0}, 0.3},
    };
    const Contour step = Polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.001}, {5, 0.001}});
    for (int deg = 0; deg <= 180; deg += 5) {
        const double a = deg * kPi / 180;
        auto turn = [&](Point3 p) { return Point3{p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a), 0}; };
        cases.push_back({"step at the cut-in, hole, " + std::to_string(deg), Rotated(step, deg), true, turn({5, 5, 0}), 0.1});
        cases.push_back({"step at the cut-in, part, " + std::to_string(deg), Rotated(step, deg), false, turn({5, -3, 0}), 0.1});
    }
    for (const Case& c : cases) {
        Gen g(c.c, c.thread, c.offset);
        if (!g.Run()) {
            ADD_FAILURE() << c.name << ": " << (g.host.messages.empty() ? "" : Cp936ToUtf8(g.host.messages[0]));
            continue;
        }
        EXPECT_EQ(ChangedCutFaults(g.target.m_arrElements, c.c, c.offset, c.inside, 1.0), "") << c.name;
        const int last = static_cast<int>(g.target.m_arrElements.size()) - 1;
        std::vector<PathElement> out;
        g.engine.m_offsetRebuilds = true;
        ASSERT_EQ(g.engine.OffsetTrack(g.target, out, -c.offset / 2, 0, last, {}, 0), 1) << c.name;
        EXPECT_EQ(ChangedCutFaults(out, c.c, c.offset / 2, c.inside, 1.0), "") << c.name;
    }
}

// A polygon with random corners rounded by small fillets and others cut by
// short chamfer edges.
Contour RandomFilleted(std::mt19937& rng) {
    const int n = 4 + static_cast<int>(rng() % 7);
    std::uniform_real_distribution<double> radius(2, 6), jitter(-0.3, 0.3), small(0.01, 0.3);
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * (i + 0.5 + jitter(rng)) / n;
        const double r = radius(rng);
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    struct Corner {
        std::pair<double, double> in, out;
        double sweepDeg;  // 0: a chamfer line, else a fillet arc
    };
    std::vector<Corner> corners;
    for (int i = 0; i < n; ++i) {
        const auto p = pts[static_cast<size_t>((i + n - 1) % n)], v = pts[static_cast<size_t>(i)],
                   q = pts[static_cast<size_t>((i + 1) % n)];
        const double l1 = std::hypot(v.first - p.first, v.second - p.second),
                     l2 = std::hypot(q.first - v.first, q.second - v.second);
        const double ux = (v.first - p.first) / l1, uy = (v.second - p.second) / l1;
        const double wx = (q.first - v.first) / l2, wy = (q.second - v.second) / l2;
        const double phi = std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
        double t = small(rng);
        const int kind = static_cast<int>(rng() % 3);  // sharp, fillet, chamfer
        double sweep = 0;
        if (kind == 1) t = t * std::tan(std::fabs(phi) / 2), sweep = phi * 180 / kPi;
        if (kind == 0 || t > 0.3 * std::min(l1, l2)) t = 0;
        corners.push_back({{v.first - t * ux, v.second - t * uy}, {v.first + t * wx, v.second + t * wy}, t > 0 ? sweep : 0});
        if (t > 0 && kind == 2) corners.back().sweepDeg = 0;
        if (t == 0) corners.back().sweepDeg = -999;  // sharp
    }
    Contour c;
    for (int i = 0; i < n; ++i) {
        const Corner& a = corners[static_cast<size_t>(i)];
        const Corner& b = corners[static_cast<size_t>((i + 1) % n)];
        if (a.sweepDeg > -999) {
            if (a.sweepDeg == 0)
                c.push_back(Line(a.in.first, a.in.second, a.out.first, a.out.second));
            else
                c.push_back(ArcThrough(a.in, a.out, a.sweepDeg));
        }
        c.push_back(Line(a.out.first, a.out.second, b.in.first, b.in.second));
    }
    return Numbered(c);
}

TEST(TrackChangeProperty, ChangesKeepTheirOffsetFromTheDrawingOrAreRefused) {
    std::mt19937 rng(65);
    std::vector<Member> family;
    for (int k = 0; k < 14; ++k) family.push_back({"filleted " + std::to_string(k), RandomFilleted(rng), {0, 0, 0}});
    family.push_back({"fillet hole", FilletHole(), {5, 5, 0}});
    for (const Member& m : Families())
        if (m.name.rfind("neck", 0) == 0 || m.name.rfind("notch", 0) == 0 || m.name == "random 0" ||
            m.name == "random 1" || m.name == "flower")
            family.push_back(m);
    std::uniform_real_distribution<double> offsetOf(0.0, 1.0), unit(0.0, 1.0);
    int built = 0, refused = 0, intoThePart = 0, generated = 0, rebuilt = 0;
    for (const Member& m : family)
        for (bool inside : {true, false})
            for (int trial = 0; trial < 3; ++trial) {
                const double offset = trial == 0 ? 0.1 : 0.02 + offsetOf(rng);
                const Contour& c = m.c;
                const Point3 thread = inside ? m.inside : Point3{c[0].start.x * 2 + 30, c[0].start.y * 2 + 30, 0};
                Gen g(c, thread, offset);
                if (!g.Run()) continue;
                ++generated;
                const CEntityData track = g.target;
                const int last = static_cast<int>(track.m_arrElements.size()) - 1;
                for (int k = 0; k < 8; ++k) {
                    // Toward the part (past the offset now and then) or away;
                    // the elements moved, or the contour rebuilt from the
                    // drawing as the whole-track and local changes do.
                    const double change = k % 2 == 0 ? -unit(rng) * (offset + 0.2) : unit(rng) * 0.6;
                    const bool rebuilds = k >= 4;
                    std::vector<PathElement> out;
                    const std::string what = m.name + (inside ? " inside " : " outside ") + std::to_string(offset) +
                                             " changed by " + std::to_string(change) +
                                             (rebuilds ? " rebuilt" : " moved");
                    g.engine.m_offsetRebuilds = rebuilds;
                    if (g.engine.OffsetTrack(track, out, change, 0, last, {}, 0) == 0) {
                        ++refused;
                        continue;
                    }
                    ++built;
                    rebuilt += g.engine.m_offsetRebuilt > 0 ? 1 : 0;
                    if (offset + change < -kClearanceSlack) ++intoThePart;
                    EXPECT_EQ(ChangedCutFaults(out, c, offset + change, inside, 1.0), "") << what;
                }
            }
    EXPECT_GT(generated, 60);
    EXPECT_GT(built, 200);
    EXPECT_GT(refused, 40);
    EXPECT_GT(rebuilt, 60);
    EXPECT_EQ(intoThePart, 0);
}

// A square hole or part with a 1 um step in one side (imported drawings
// carry such steps), turned to every angle in 5 degree steps: the step's
// ends touch at some angles and not at others, and the answer is the same at
// each: built, keeping the offset less the tolerance; the step never
// decides. The same for the track changed toward and away from the part.
TEST(TouchTolerance, AOneMicrometreStepGivesTheSameAnswerAtEveryAngle) {
    struct Variant {
        const char* name;
        Contour c;
    };
    const Variant variants[] = {
        {"step down before the cut-in", Polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, -0.001}, {3, -0.001}, {3, 0}})},
        {"step up before the cut-in", Polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.001}, {3, 0.001}, {3, 0}})},
        {"step down after the cut-in", Polygon({{5, 0}, {7, 0}, {7, -0.001}, {10, -0.001}, {10, 10}, {0, 10}, {0, 0}})},
        {"step up after the cut-in", Polygon({{5, 0}, {7, 0}, {7, 0.001}, {10, 0.001}, {10, 10}, {0, 10}, {0, 0}})},
    };
    for (const Variant& v : variants)
        for (bool inside : {true, false}) {
            std::string answers;
            for (int deg = 0; deg <= 180; deg += 5) {
                const Contour r = Rotated(v.c, deg);
                const Point3 t = inside ? Point3{5, 5, 0} : Point3{5, -3, 0};
                const double a = deg * kPi / 180;
                Gen g(r, {t.x * std::cos(a) - t.y * std::sin(a), t.x * std::sin(a) + t.y * std::cos(a), 0}, 0.1);
                const bool ok = g.Run();
                answers += ok ? "." : "X";
                if (!ok) continue;
                EXPECT_EQ(ChangedCutFaults(g.target.m_arrElements, r, 0.1, inside, 1.0), "") << v.name << " " << deg;
                const int last = static_cast<int>(g.target.m_arrElements.size()) - 1;
                for (double change : {-0.05, 0.05}) {
                    std::vector<PathElement> out;
                    EXPECT_EQ(g.engine.OffsetTrack(g.target, out, change, 0, last, {}, 0), 1)
                        << v.name << " " << deg << " " << change;
                    EXPECT_EQ(ChangedCutFaults(out, r, 0.1 + change, inside, 1.0), "") << v.name << " " << deg;
                }
            }
            EXPECT_EQ(answers, std::string(37, '.')) << v.name << (inside ? " inside" : " outside");
        }
}

// ---- trim-cut passes ------------------------------------------------------------

TEST(TrimCut, ThreeCutsEachAtItsOwnOffset) {
    const Contour square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Gen g(square, {5, 5, 0}, 0.1);
    g.engine.m_params.cutCount = 3;
    g.engine.m_trimSegMode = 1;
    // Allowances 60, 20 and 0 um, gaps 10 um each.
    const int allowance[3] = {60, 20, 0};
    for (int c = 0; c < 3; ++c) {
        g.engine.m_params.stepBytes[static_cast<size_t>(c)][0] = static_cast<uint8_t>(allowance[c]);
        g.engine.m_params.stepBytes[static_cast<size_t>(c)][3] = 10;
    }
    ASSERT_TRUE(g.Run()) << (g.host.messages.empty() ? "" : g.host.messages[0]);
    for (int c = 0; c < 3; ++c) {
        const auto& list = g.engine.m_cutLists[static_cast<size_t>(c)];
        ASSERT_FALSE(list.empty()) << "cut " << c;
        const double want = g.engine.CutOffset(c, 1, false);
        int contour = 0;
        for (const PathElement& e : list) {
            if (!IsCheckedCutElement(e) || e.kind != kKindLine) continue;
            ++contour;
            const Point3 mid{(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0};
            double d = 1e300;
            for (const auto& s : square) d = std::min(d, DistanceToElement(s, mid));
            EXPECT_NEAR(d, want, 1e-6) << "cut " << c;
        }
        EXPECT_GE(contour, 4) << "cut " << c;
    }
    // The first build of cut 1, at cut 0's offset without its allowance,
    // is kept for the trim passes.
    ASSERT_FALSE(g.engine.m_passLists[2].empty());
    const double first = g.engine.CutOffset(0, 1, true);
    for (const PathElement& e : g.engine.m_passLists[2]) {
        if (!IsCheckedCutElement(e) || e.kind != kKindLine) continue;
        const Point3 mid{(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0};
        double d = 1e300;
        for (const auto& s : square) d = std::min(d, DistanceToElement(s, mid));
        EXPECT_NEAR(d, first, 1e-6);
    }
}

}  // namespace
}  // namespace sparvik
