/*
 * Feeds DXF texts to PreReadDxf and ReadDxfText and checks the status and the elements that come
 * out. Most texts are built from lists of group pairs: Layer, Line and Concat make pieces, Dxf
 * frames them with the sections the pre-reader insists on, and Text turns the pairs into lines.
 * Read runs a text through a DrawingBuilder in its constructor and keeps the drawing with its
 * status for the test to inspect. One test reads files from disk instead and measures distances
 * both ways between our elements and points written by ezdxf.
 */
#include "programming/dxf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <tuple>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace sparvik {
namespace {

constexpr double kPi = std::numbers::pi;

using Groups = std::vector<std::pair<int, std::string>>;

// Code and value go on a line each, with a newline after the last one too. A value containing a
// newline would shift the pairs after it by one line.
std::string Text(const Groups& groups) {
    std::string s;
    for (const auto& [code, value] : groups) s += std::to_string(code) + "\n" + value + "\n";
    return s;
}

// A file with a layer table and an entities section.
std::string Dxf(const Groups& layers, const Groups& entities) {
    // The layer table has to stand before the entities: the adapter looks a layer's colour up when
    // the entity arrives, and a layer not yet read gives 7.
    Groups g = {{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {70, "9"}};
    g.insert(g.end(), layers.begin(), layers.end());
    g.insert(g.end(), {{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
    g.insert(g.end(), entities.begin(), entities.end());
    // Without this ENDSEC and EOF the pre-reader would refuse the text as cut off.
    g.insert(g.end(), {{0, "ENDSEC"}, {0, "EOF"}});
    return Text(g);
}

// A null colour leaves group 62 out, which is how the "layer without colour" case is made; the
// adapter then sees 256 and the table records 7.
Groups Layer(const std::string& name, const char* colour) {
    Groups g = {{0, "LAYER"}, {2, name}, {70, "0"}};
    if (colour) g.push_back({62, colour});
    return g;
}

// Runs from (x1, 1) to (x2, 2), so the line has a length even when both x are equal. A null colour
// leaves out group 62 and makes the line BYLAYER; a null extrusionZ leaves out the whole
// extrusion, so dxflib's default applies.
Groups Line(const std::string& layer, const char* colour, double x1 = 0, double x2 = 10, const char* extrusionZ = nullptr) {
    Groups g = {{0, "LINE"}, {8, layer}};
    if (colour) g.push_back({62, colour});
    g.insert(g.end(), {{10, std::to_string(x1)}, {20, "1"}, {30, "0"}, {11, std::to_string(x2)}, {21, "2"}, {31, "0"}});
    if (extrusionZ) g.insert(g.end(), {{210, "0"}, {220, "0"}, {230, extrusionZ}});
    return g;
}

Groups Concat(std::initializer_list<Groups> parts) {
    Groups all;
    for (const Groups& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The builder lives just for the constructor, while the drawing it fills and the status stay in
// the object. Nothing is asserted here, so a refused text shows as a status and an empty set.
struct Read {
    CEntityData set;
    DrawingReadStatus status;
    explicit Read(const std::string& text, DrawingImportSettings s = {}) {
        set.ResetBounds();
        DrawingBuilder b(set, s);
        status = ReadDxfText(text, b);
    }
    // A reference into this object: on a temporary Read it is good until the end of the full
    // expression.
    const std::vector<PathElement>& E() const { return set.m_arrElements; }
};

// Expected colours are a single byte, so values outside 0 to 255 appear modulo 256: -3 becomes 253
// and 300 becomes 44. The turn of 0 into 7 belongs to layer records; an entity's own 0 passes
// through.
TEST(DxfLayerColours, ResolvedAsTheLayerTableSays) {
    struct Row {
        const char* name;
        Groups layers;
        Groups entity;
        uint8_t colour;
    } rows[] = {
        {"BYLAYER takes the layer's colour", Layer("0", "5"), Line("0", nullptr), 5},
        {"explicit 256 likewise", Layer("0", "5"), Line("0", "256"), 5},
        {"layer the file does not define", Layer("0", "5"), Line("other", "256"), 7},
        {"layer colour 0 is recorded as 7", Layer("A", "0"), Line("A", nullptr), 7},
        {"layer without colour is recorded as 7", Layer("A", nullptr), Line("A", nullptr), 7},
        {"an off layer's negative colour stays", Layer("A", "-3"), Line("A", nullptr), 253},
        {"BYBLOCK stays 0", Layer("A", "5"), Line("A", "0"), 0},
        {"colour above 256 passes unchanged", Layer("A", "5"), Line("A", "300"), 44},
        {"names differ by case", Concat({Layer("a", "1"), Layer("A", "2")}), Line("A", nullptr), 2},
        {"the first of two records wins", Concat({Layer("L", "3"), Layer("L", "4")}), Line("L", nullptr), 3},
    };
    for (const Row& r : rows) {
        Read read(Dxf(r.layers, r.entity));
        ASSERT_EQ(read.status, DrawingReadStatus::Ok) << r.name;
        ASSERT_EQ(read.E().size(), 1u) << r.name;
        EXPECT_EQ(read.E()[0].colour, r.colour) << r.name;
    }
    // With this setting neither the line's explicit 3 nor its layer's 5 may come through; the
    // element gets 0.
    DrawingImportSettings ignore;
    ignore.noDrawingColours = true;
    Read grey(Dxf(Layer("0", "5"), Line("0", "3")), ignore);
    ASSERT_EQ(grey.E().size(), 1u);
    EXPECT_EQ(grey.E()[0].colour, 0);
}

TEST(DxfMirroring, DownwardExtrusionMirrorsWhatLiesInTheEntitysPlane) {
    const Groups arc = {{0, "ARC"},  {8, "0"},   {10, "10"}, {20, "5"},  {30, "0"},  {40, "2"},
                        {50, "0"},   {51, "90"}, {210, "0"}, {220, "0"}, {230, "-1"}};
    // Gives group 230 alone, which is enough because Mirrored() looks at nothing but the z of the
    // extrusion.
    const Groups circle = {{0, "CIRCLE"}, {8, "0"}, {10, "3"}, {20, "4"}, {30, "0"}, {40, "1"}, {230, "-1"}};
    const Groups ellipse = {{0, "ELLIPSE"}, {8, "0"},   {10, "0"},  {20, "0"},  {30, "0"},  {11, "10"},
                            {21, "0"},      {31, "0"},  {40, "0.5"}, {41, "0"}, {42, "6.283185307179586"},
                            {230, "-1"}};
    // The first four entities become one element each, at indices 0 to 3 in this order. The
    // ellipse is last because it becomes several arcs, which then fill the rest from index 4.
    Read read(Dxf({}, Concat({Line("0", "1", 1, 4, "-1"), arc, circle, Line("0", "1", 1, 4), ellipse})));
    ASSERT_EQ(read.status, DrawingReadStatus::Ok);
    const auto& E = read.E();
    // At least six elements, so the loop over the ellipse's arcs at the end cannot pass by running
    // over nothing.
    ASSERT_GT(E.size(), 5u);
    // A LINE is written in world coordinates whatever its extrusion.
    EXPECT_EQ(E[0].start.x, 1);
    EXPECT_EQ(E[0].end.x, 4);
    // Mirroring turns centre x 10 into -10 and swaps the angles as it reflects them: the start is
    // 180 - 90 = 90 degrees and the end 180 - 0 = 180, hence a start of pi/2 and a sweep that is
    // still counter-clockwise.
    EXPECT_EQ(E[1].kind, kKindArc);
    EXPECT_EQ(E[1].centre.x, -10);
    EXPECT_EQ(E[1].centre.y, 5);
    EXPECT_NEAR(E[1].startAngle, kPi / 2, 1e-12);
    EXPECT_NEAR(E[1].sweep, kPi / 2, 1e-12);
    EXPECT_EQ(E[2].centre.x, -3);
    EXPECT_EQ(E[3].start.x, 1);
    // An ellipse keeps its world centre and axis; its parameter runs clockwise.
    for (size_t i = 4; i < E.size(); ++i) EXPECT_LT(E[i].sweep, 0);
}

// A mirrored vertex changes the sign of x and of the bulge. Changing x alone would put the ends in
// the right place but bend the arc to the other side, which is why the arc's middle is checked as
// well as its ends.
TEST(DxfMirroring, PolylineVerticesLieInTheirPlane) {
    const Groups lw = {{0, "LWPOLYLINE"}, {8, "0"},  {90, "2"},  {70, "0"},  {10, "1"},  {20, "0"}, {42, "1"},
                       {10, "5"},         {20, "0"}, {210, "0"}, {220, "0"}, {230, "-1"}};
    // An old-style 2D polyline: the extrusion is the POLYLINE's, its
    // VERTEX entities carry none; a 3D polyline (flag 8) is in world
    // coordinates.
    auto old = [](const char* flags) {
        // Only the flags differ between the two old-style cases. Both carry the downward
        // extrusion, but flag 8 keeps addPolyline from marking the vertices as mirrored.
        return Groups{{0, "POLYLINE"}, {8, "0"},  {66, "1"},  {70, flags}, {230, "-1"}, {0, "VERTEX"}, {8, "0"},
                      {10, "1"},       {20, "0"}, {42, "1"},  {0, "VERTEX"}, {8, "0"},    {10, "5"},     {20, "0"},
                      {0, "SEQEND"}};
    };
    for (const auto& [name, groups, mirrored] :
         {std::tuple{"LWPOLYLINE", lw, true}, std::tuple{"2D POLYLINE", old("0"), true},
          std::tuple{"3D POLYLINE", old("8"), false}}) {
        Read read(Dxf({}, groups));
        ASSERT_EQ(read.status, DrawingReadStatus::Ok) << name;
        ASSERT_EQ(read.E().size(), 1u) << name;
        const PathElement& e = read.E()[0];
        // Bulge 1 from (1, 0) to (5, 0): the half circle through (3, -2)
        // in the polyline's plane; seen from above a downward plane it
        // passes (-3, -2). (The drawing may store the arc either way round.)
        ASSERT_EQ(e.kind, kKindArc) << name;
        const double sx = mirrored ? -1 : 1;
        // The smaller and larger x are compared, not start and end, since either may come first:
        // mirrored ends lie at -1 and -5, the others at 1 and 5.
        EXPECT_NEAR(std::min(e.start.x, e.end.x), mirrored ? -5 : 1, 1e-9) << name;
        EXPECT_NEAR(std::max(e.start.x, e.end.x), mirrored ? -1 : 5, 1e-9) << name;
        // Half the signed sweep from the start gives the middle whichever way the arc is stored.
        // For the mirrored case the centre is (-3, 0) and the radius 2, so the middle is (-3, -2).
        const double mid = e.startAngle + e.sweep / 2;
        EXPECT_NEAR(e.centre.x + e.radius * std::cos(mid), sx * 3, 1e-9) << name;
        EXPECT_NEAR(e.centre.y + e.radius * std::sin(mid), -2, 1e-9) << name;
    }
}

// World points of one entity per kind, each carrying the extrusion
// (0, 0, -1), written with their flattening by ezdxf
// (tests/data/make_extrusion_dxf.py): every point ezdxf gives lies on what
// we read, and every point of ours on ezdxf's path.
double DistanceToRead(const std::vector<PathElement>& E, double x, double y) {
    // Returned unchanged when there are no lines, arcs or circles, so an empty drawing fails any
    // tolerance.
    double best = 1e300;
    for (const PathElement& e : E) {
        if (e.kind == kKindLine) {
            const double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, l2 = dx * dx + dy * dy;
            // t is the foot of the perpendicular as a fraction of the segment, clamped so that
            // points beyond an end are measured to that end. From (0, 0) to (10, 0), the point
            // (13, 4) gives t = 1.3, clamped to 1, and a distance of 5. A segment without length
            // uses its start.
            double t = l2 > 0 ? ((x - e.start.x) * dx + (y - e.start.y) * dy) / l2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(x - e.start.x - t * dx, y - e.start.y - t * dy));
        } else if (e.kind == kKindArc || e.kind == kKindCircle) {
            const double a = std::atan2(y - e.centre.y, x - e.centre.x);
            // The angle from the arc's start, counted in the direction the arc turns, so one
            // comparison with the size of the sweep serves both senses. For a start of 10 degrees
            // and a sweep of -30, a point at -10 gives 20, which is on the arc.
            double rel = e.sweep > 0 ? a - e.startAngle : e.startAngle - a;
            rel = std::fmod(rel, 2 * kPi);
            // fmod keeps the sign of its argument: a start of 350 degrees and a point at 10 give
            // -340, which becomes 20 here.
            if (rel < 0) rel += 2 * kPi;
            if (e.kind == kKindCircle || rel <= std::fabs(e.sweep))
                best = std::min(best, std::fabs(std::hypot(x - e.centre.x, y - e.centre.y) - e.radius));
            // The ends count for every arc. Outside the sweep they are the nearest points
            // considered, and a point that rounding puts just past an end still gets a tiny
            // distance.
            best = std::min({best, std::hypot(x - e.start.x, y - e.start.y), std::hypot(x - e.end.x, y - e.end.y)});
        }
    }
    return best;
}

TEST(DxfMirroring, EveryKindMatchesEzdxfsWorldView) {
    for (const char* kind : {"line", "arc", "circle", "ellipse", "lwpolyline", "polyline2d", "spline"}) {
        const std::string base = std::string(SPARVIK_TEST_DATA) + "/extrusion/" + kind;
        std::ifstream dxf(base + ".dxf", std::ios::binary);
        ASSERT_TRUE(dxf) << kind;
        const std::string text((std::istreambuf_iterator<char>(dxf)), std::istreambuf_iterator<char>());
        Read read(text);
        ASSERT_EQ(read.status, DrawingReadStatus::Ok) << kind;
        ASSERT_FALSE(read.E().empty()) << kind;
        std::ifstream pts(base + ".pts");
        std::vector<std::pair<double, double>> world;
        double x, y;
        while (pts >> x >> y) world.push_back({x, y});
        // Two points are the least that make one segment of the polyline built below; with fewer
        // it would be empty and every distance huge.
        ASSERT_GE(world.size(), 2u) << kind;
        // Splines and ellipses are read as arcs within the import's tolerance.
        // ezdxf's path holds arcs as cubic curves, a few um off the circle.
        const double tol = std::string(kind) == "spline" || std::string(kind) == "ellipse" ? 0.01 : 0.002;
        // Both directions are needed. This one finds parts of the curve that we lost; a stray
        // extra element would pass it and is caught by the second measurement.
        double worst = 0;
        for (const auto& [px, py] : world) worst = std::max(worst, DistanceToRead(read.E(), px, py));
        EXPECT_LT(worst, tol + 0.0006) << kind << ": ezdxf's points off what we read";
        // And ours on ezdxf's polyline.
        std::vector<PathElement> poly;
        for (size_t i = 0; i + 1 < world.size(); ++i) {
            // DistanceToRead uses just the kind, start and end of a line, so the other fields may
            // stay as ZeroElement leaves them.
            PathElement l = ZeroElement();
            l.kind = kKindLine;
            l.start = {world[i].first, world[i].second, 0};
            l.end = {world[i + 1].first, world[i + 1].second, 0};
            poly.push_back(l);
        }
        // Starts again from zero so the first direction's worst case does not count here. Only the
        // ends of our elements are measured, not points along their arcs.
        worst = 0;
        for (const PathElement& e : read.E())
            for (const Point3& p : {e.start, e.end}) worst = std::max(worst, DistanceToRead(poly, p.x, p.y));
        EXPECT_LT(worst, tol + 0.0006) << kind << ": our points off ezdxf's path";
    }
}

TEST(DxfPreReader, AFileCutOffInTheMiddleIsRefusedWhole) {
    // Five lines, then the file cut at several places: after the fifth
    // LINE, just before ENDSEC, just before EOF, inside a group.
    Groups lines;
    for (int i = 0; i < 5; ++i) {
        const Groups l = Line("0", "1", i, i + 1);
        lines.insert(lines.end(), l.begin(), l.end());
    }
    const std::string whole = Dxf({}, lines);
    ASSERT_EQ(Read(whole).E().size(), 5u);
    // rfind, because the TABLES section has an ENDSEC of its own further up. The match starts at
    // the code line, so cutting there leaves whole pairs, while two bytes more leave a code 0
    // without its value.
    const size_t endsec = whole.rfind("0\nENDSEC\n");
    const size_t eof = whole.rfind("0\nEOF\n");
    // A failed search gives npos, and the cuts below would then be made at meaningless offsets.
    ASSERT_NE(endsec, std::string::npos);
    ASSERT_NE(eof, std::string::npos);
    // Searching from ENTITIES finds the first LINE entity. Thirty bytes on, its layer, colour and
    // start point have been written but no end point.
    const size_t third = whole.find("LINE", whole.find("ENTITIES"));
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"after the fifth LINE", whole.substr(0, endsec)},
        {"just before ENDSEC", whole.substr(0, endsec + 2)},
        {"ENDSEC without EOF", whole.substr(0, eof)},
        {"EOF without its newline cut to E", whole.substr(0, eof + 3)},
        {"in the middle of an entity", whole.substr(0, third + 30)},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(PreReadDxf(r.text), DrawingReadStatus::Refused) << r.name;
        Read read(r.text);
        EXPECT_EQ(read.status, DrawingReadStatus::Refused) << r.name;
        // The pre-reader judges the whole text before dxflib or the adapter gets any of it, so
        // even the lines that were complete must not appear.
        EXPECT_TRUE(read.E().empty()) << r.name;
    }
    // EOF without a final newline, and blanks after it, still end the file.
    EXPECT_EQ(PreReadDxf(whole.substr(0, whole.size() - 1)), DrawingReadStatus::Ok);
    // The two newlines make one more pair, an empty code read as 0 with an empty value, and that
    // does not undo the EOF already seen.
    EXPECT_EQ(PreReadDxf(whole + "\n\n"), DrawingReadStatus::Ok);
}

// Flag 70 = 1 closes the polyline, so three vertices give three segments. A segment takes the
// colour of the vertex it runs to; the first vertex's colour 1 therefore appears nowhere.
TEST(DxfEntities, OldStylePolylineTakesEachVertexColour) {
    const Groups poly = {
        {0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "1"}, {10, "0"}, {20, "0"}, {30, "0"},
        {0, "VERTEX"},   {8, "0"}, {62, "1"}, {10, "0"}, {20, "0"}, {30, "0"},
        {0, "VERTEX"},   {8, "0"}, {62, "2"}, {10, "10"}, {20, "0"}, {30, "0"},
        {0, "VERTEX"},   {8, "0"}, {62, "3"}, {10, "10"}, {20, "10"}, {30, "0"}, {42, "0"},
        {0, "SEQEND"},   {8, "0"},
    };
    Read read(Dxf({}, poly));
    ASSERT_EQ(read.status, DrawingReadStatus::Ok);
    const auto& E = read.E();
    ASSERT_EQ(E.size(), 3u);
    EXPECT_EQ(E[0].colour, 2);
    EXPECT_EQ(E[1].colour, 3);
    // The closing segment comes at the first record after the last vertex,
    // with that vertex's colour.
    EXPECT_EQ(E[2].colour, 3);
    EXPECT_EQ(E[2].end, (Point3{0, 0, 0}));
}

TEST(DxfEntities, EllipseDefaultsSplinesAndBulges) {
    // ELLIPSE without ratio and parameters: ratio 1, the whole turn.
    const Groups ellipse = {{0, "ELLIPSE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "10"}, {21, "0"}, {31, "0"}};
    // Degree 1 with three control points needs 3 + 1 + 1 = 5 knots. The curve is then the control
    // polygon itself, two straight lines, whose corners can be compared exactly. Colour 4 sets it
    // apart from the ellipse before it.
    const Groups spline = {{0, "SPLINE"}, {8, "0"},  {62, "4"},  {70, "8"},  {71, "1"},  {72, "5"}, {73, "3"},
                           {40, "0"},     {40, "0"}, {40, "1"},  {40, "2"},  {40, "2"},
                           {10, "0"},     {20, "0"}, {30, "0"},  {10, "10"}, {20, "0"},  {30, "0"},
                           {10, "10"},    {20, "10"}, {30, "0"}};
    const Groups poly = {{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {70, "1"}, {10, "0"}, {20, "0"}, {42, "1"},
                         {10, "10"},        {20, "0"}};
    Read read(Dxf({}, Concat({ellipse, spline, poly})));
    ASSERT_EQ(read.status, DrawingReadStatus::Ok);
    const auto& E = read.E();
    size_t i = 0;
    // Counts the ellipse's arcs, however many the builder made. They have colour 7 because the
    // file defines no layer; the spline's first line, with colour 4, ends the count before the
    // polyline's arc, which is also 7.
    for (; i < E.size() && E[i].kind == kKindArc && E[i].colour == 7; ++i) EXPECT_NEAR(E[i].radius, 10, 1e-6);
    ASSERT_GT(i, 0u);
    // A whole turn ends where it began, at the tip of the major axis.
    EXPECT_LT(PointDistance(E[i - 1].end, {10, 0, 0}), 1e-9);
    // Two spline lines, then the polyline's arc and its closing line.
    ASSERT_EQ(E.size(), i + 4);
    EXPECT_EQ(E[i].colour, 4);
    EXPECT_EQ(E[i].end, (Point3{10, 0, 0}));
    EXPECT_EQ(E[i + 1].end, (Point3{10, 10, 0}));
    // The closed bulged polyline: half circle out, line back.
    EXPECT_EQ(E[i + 2].kind, kKindArc);
    // The sweep is four times the arctangent of the bulge: 4 * atan(1) = pi.
    EXPECT_NEAR(E[i + 2].sweep, kPi, 1e-12);
    EXPECT_EQ(E[i + 3].kind, kKindLine);
    EXPECT_EQ(E[i + 3].end, (Point3{0, 0, 0}));
}

TEST(DxfPreReader, RefusesWhatDxflibCannotRead) {
    const std::string ok = Dxf({}, Line("0", "1"));
    // The comment stands in a section of its own ahead of a complete file, so its length alone
    // decides. The newline counts: 1,022 + 1 = 1,023 bytes pass, 1,023 + 1 reach kDxfMaxLineBytes.
    auto withComment = [&](size_t bytes) { return Text({{0, "SECTION"}, {999, std::string(bytes, 'x')}}) + ok; };
    // Counts are held against the bytes left after them. For the row with count 1, 25 bytes
    // follow, room for two vertices of at least 10 bytes. 4294967295 narrows to -1 and is refused
    // as negative. The 90 of a HATCH is no count group for the pre-reader.
    auto withEntity = [&](const Groups& g) { return Dxf({}, g); };
    struct Row {
        const char* name;
        std::string text;
        DrawingReadStatus status;
    } rows[] = {
        {"ordinary file", ok, DrawingReadStatus::Ok},
        {"line of 1,022 bytes and its newline", withComment(1022), DrawingReadStatus::Ok},
        {"line of 1,023 bytes and its newline", withComment(1023), DrawingReadStatus::Refused},
        {"line of 100,000 bytes", withComment(100000), DrawingReadStatus::Refused},
        {"last line of 2,000 bytes without newline", ok + std::string(2000, 'y'), DrawingReadStatus::Refused},
        {"binary DXF", std::string("AutoCAD Binary DXF\r\n\x1a", 21) + std::string(10, '\0'),
         DrawingReadStatus::Binary},
        {"text without a SECTION group", "hello\nworld\n", DrawingReadStatus::NotDxf},
        {"empty file", "", DrawingReadStatus::NotDxf},
        {"LWPOLYLINE count beyond the file", withEntity({{0, "LWPOLYLINE"}, {90, "50000000"}}),
         DrawingReadStatus::Refused},
        {"LWPOLYLINE count wrapping to negative", withEntity({{0, "LWPOLYLINE"}, {90, "4294967295"}}),
         DrawingReadStatus::Refused},
        {"LWPOLYLINE negative count", withEntity({{0, "LWPOLYLINE"}, {90, "-2"}}), DrawingReadStatus::Refused},
        {"LWPOLYLINE count the file holds", withEntity({{0, "LWPOLYLINE"}, {90, "1"}, {10, "1"}, {20, "1"}}),
         DrawingReadStatus::Ok},
        {"SPLINE knot count", withEntity({{0, "SPLINE"}, {72, "99999999"}}), DrawingReadStatus::Refused},
        {"SPLINE control-point count", withEntity({{0, "SPLINE"}, {73, "400000000"}}), DrawingReadStatus::Refused},
        {"SPLINE fit-point count", withEntity({{0, "SPLINE"}, {74, "-1"}}), DrawingReadStatus::Refused},
        {"LEADER vertex count", withEntity({{0, "LEADER"}, {76, "1000000000"}}), DrawingReadStatus::Refused},
        {"count group code with blanks", "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n 90 \r\n77777777\n0\nEOF\n",
         DrawingReadStatus::Refused},
        {"a large 90 elsewhere", withEntity({{0, "HATCH"}, {90, "2000000000"}}), DrawingReadStatus::Ok},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PreReadDxf(r.text), r.status) << r.name;
        Read read(r.text);  // whatever the verdict, reading ends and keeps the gate's promises
        // The full reading must report the same verdict as the pre-reader alone. For the Ok rows
        // this also sends the text through dxflib, which has to come to an end.
        EXPECT_EQ(read.status, r.status) << r.name;
        if (r.status != DrawingReadStatus::Ok) {
            EXPECT_TRUE(read.E().empty()) << r.name;
        }
    }
}

TEST(DxfReading, HostileGeometryEndsBounded) {
    // Degree 40 with 41 control points needs 41 + 40 + 1 = 82 knots, so the spline is well formed
    // and cannot be turned away for its counts. The y values below jump between -9 and 9 to make
    // it hard to approximate.
    Groups spline = {{0, "SPLINE"}, {8, "0"}, {70, "8"}, {71, "40"}, {72, "82"}, {73, "41"}};
    for (int i = 0; i < 82; ++i) spline.push_back({40, i < 41 ? "0" : "1"});
    for (int i = 0; i < 41; ++i) spline.insert(spline.end(), {{10, std::to_string(i)}, {20, i % 2 ? "9" : "-9"}, {30, "0"}});
    // Half a turn at radius 1e9, a valid arc of enormous length. The next entity is an ellipse
    // with ratio 0, flat to a line.
    const Groups arc = {{0, "ARC"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "1e9"}, {50, "0"}, {51, "180"}};
    const Groups flat = {{0, "ELLIPSE"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "0"}, {40, "0"}};
    // Numbers that are not finite, and a negative radius. The pre-reader looks at counts, not
    // coordinates, so these get as far as the adapter and the builder.
    const Groups junk = {{0, "CIRCLE"}, {8, "0"}, {10, "nan"}, {20, "1e999"}, {40, "-1"},
                         {0, "LINE"}, {8, "0"}, {10, "inf"}, {20, "0"}, {11, "1"}, {21, "1"}};
    Read read(Dxf({}, Concat({spline, arc, flat, junk})));
    EXPECT_EQ(read.status, DrawingReadStatus::Ok);
    // The bound comes from the builder's own constants, so it moves with them when they change.
    EXPECT_LE(read.E().size(), static_cast<size_t>(DrawingBuilder::kMaxArcChords + DrawingBuilder::kMaxEllipseArcs + 2));
    for (const PathElement& e : read.E()) {
        // ASSERT ends the test at the first bad element instead of reporting the same fault for
        // thousands.
        ASSERT_TRUE(std::isfinite(e.start.x) && std::isfinite(e.end.y) && std::isfinite(e.length));
        if (e.kind == kKindLine) {
            ASSERT_GE(e.length, 0.001);
        }
    }
}

// The stop is requested before reading begins, yet some lines may still arrive: SliceBuffer sets
// up its first 64 KiB without asking and polls only when that is used up. At 60 to 70 bytes a line
// that is about a thousand of the 20,000, hence a check for fewer than all and not for none.
TEST(DxfReading, ACancelledReadStopsAndSaysSo) {
    Groups many;
    for (int i = 0; i < 20000; ++i) {
        const Groups l = Line("0", "1", i, i + 1);
        many.insert(many.end(), l.begin(), l.end());
    }
    // The text has to be complete even though reading stops early, because the pre-reader goes
    // through all of it first and would answer Refused instead of Cancelled.
    const std::string text = Dxf({}, many);
    CEntityData set;
    DrawingBuilder b(set, {});
    std::stop_source stop;
    stop.request_stop();
    b.SetStopToken(stop.get_token());
    EXPECT_EQ(ReadDxfText(text, b), DrawingReadStatus::Cancelled);
    EXPECT_LT(set.m_arrElements.size(), 20000u);
}

}  // namespace
}  // namespace sparvik
