// Drawing import: a generated DXF of 100,000 entities (lines, arcs, bulged
// lightweight polylines, cubic splines, ellipses) read by our whole path
// (pre-reader, dxflib, adapter, builder) against dxflib's bare parse of the
// same bytes with an empty creation interface; and a 200,000-line DAT.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "programming/dat_reader.h"
#include "programming/drawing_builder.h"
#include "programming/dxf_reader.h"

namespace {

using namespace sparvik;

// Writes one DXF pair, the code on a line and the value on the next. Whole numbers get decimals
// too: 5.0 becomes "5.000000". Callers pass 0.0 and not 0, since a literal 0 converts equally well
// to the const char* of the other overload and the call would be ambiguous.
void Group(std::string& s, int code, double v) {
    s += std::to_string(code);
    s += '\n';
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    s += buf;
    s += '\n';
}

void Group(std::string& s, int code, const char* v) {
    s += std::to_string(code);
    s += '\n';
    s += v;
    s += '\n';
}

const std::string& BigDxf() {
    // Generated once, on the first call, and shared by the three DXF benchmarks. Each fetches it
    // ahead of its loop, so generating is not timed and all of them read the same bytes.
    static const std::string text = [] {
        std::string s;
        s.reserve(16u << 20);
        Group(s, 0, "SECTION");
        Group(s, 2, "TABLES");
        Group(s, 0, "TABLE");
        Group(s, 2, "LAYER");
        // Layers L0 to L7, the names the entities below pick with i % 8, in colours 1 to 8.
        for (int l = 0; l < 8; ++l) {
            Group(s, 0, "LAYER");
            Group(s, 2, ("L" + std::to_string(l)).c_str());
            Group(s, 62, l + 1.0);
        }
        Group(s, 0, "ENDTAB");
        Group(s, 0, "ENDSEC");
        Group(s, 0, "SECTION");
        Group(s, 2, "ENTITIES");
        for (int i = 0; i < 100000; ++i) {
            // A grid of 400 columns 25 apart; the integer division gives the row. Entity 12345 is
            // in column 345 of row 30, at (8625, 750).
            const double x = (i % 400) * 25.0, y = (i / 400) * 25.0;
            const std::string layer = "L" + std::to_string(i % 8);
            // The remainder sets the mix: of each 100 entities 70 are lines, 20 arcs, 8 polylines,
            // one a spline and one an ellipse.
            switch (i % 100) {
                default:  // 70 % lines
                    Group(s, 0, "LINE");
                    Group(s, 8, layer.c_str());
                    Group(s, 10, x), Group(s, 20, y), Group(s, 30, 0.0);
                    Group(s, 11, x + 20), Group(s, 21, y + 7), Group(s, 31, 0.0);
                    break;
                case 70: case 71: case 72: case 73: case 74: case 75: case 76: case 77: case 78: case 79:
                case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89:
                    Group(s, 0, "ARC");
                    Group(s, 8, layer.c_str());
                    Group(s, 10, x), Group(s, 20, y), Group(s, 30, 0.0);
                    // Radius 5 to 11, angles in degrees: i = 70 gives radius 5 from 130 to 190.
                    // The start may exceed the end, so that the arc passes through 0, and the two
                    // are equal where i is a multiple of 60, as at 180.
                    Group(s, 40, 5.0 + i % 7), Group(s, 50, (i * 7) % 360), Group(s, 51, (i * 13) % 360);
                    break;
                case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97:
                    Group(s, 0, "LWPOLYLINE");
                    Group(s, 8, layer.c_str());
                    // Five vertices, closed; the count has to agree with the loop below.
                    Group(s, 90, 5.0), Group(s, 70, 1.0);
                    for (int v = 0; v < 5; ++v) {
                        Group(s, 10, x + 4 * std::cos(v * 1.2566)), Group(s, 20, y + 4 * std::sin(v * 1.2566));
                        // A bulge is the tangent of a quarter of the arc's angle, so 0.3 bends the
                        // segments after vertices 1 and 3 by about 67 degrees; 0 keeps the others
                        // straight.
                        Group(s, 42, v % 2 ? 0.3 : 0.0);
                    }
                    break;
                case 98:
                    Group(s, 0, "SPLINE");
                    Group(s, 8, layer.c_str());
                    // Planar, degree 3, 12 knots, 8 control points. These have to fit together:
                    // knots = control points + degree + 1. The two loops below write exactly as
                    // many.
                    Group(s, 70, 8.0), Group(s, 71, 3.0), Group(s, 72, 12.0), Group(s, 73, 8.0);
                    // Four equal knots at each end make the cubic start and finish on its outer
                    // control points.
                    for (double k : {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5}) Group(s, 40, k);
                    for (int c = 0; c < 8; ++c)
                        Group(s, 10, x + 3 * c), Group(s, 20, y + (c % 2 ? 6 : -6)), Group(s, 30, 0.0);
                    break;
                case 99:
                    Group(s, 0, "ELLIPSE");
                    Group(s, 8, layer.c_str());
                    Group(s, 10, x), Group(s, 20, y), Group(s, 30, 0.0);
                    // The end of the major axis, given relative to the centre and not as a drawing
                    // position.
                    Group(s, 11, 10.0), Group(s, 21, 3.0), Group(s, 31, 0.0);
                    // The minor axis is 0.4 of the major one, and the parameter runs from 0 to 2
                    // pi, a whole ellipse.
                    Group(s, 40, 0.4), Group(s, 41, 0.0), Group(s, 42, 6.283185307179586);
                    break;
            }
        }
        Group(s, 0, "ENDSEC");
        Group(s, 0, "EOF");
        return s;
    }();
    return text;
}

void BM_DxfImport(benchmark::State& state) {
    const std::string& text = BigDxf();
    size_t elements = 0;
    for (auto _ : state) {
        CEntityData set;
        set.ResetBounds();
        DrawingBuilder builder(set, {});
        // SkipWithError does not leave the function: the rest of this pass still runs, and the
        // loop ends after it.
        if (ReadDxfText(text, builder) != DrawingReadStatus::Ok) state.SkipWithError("import failed");
        elements = set.m_arrElements.size();
        benchmark::DoNotOptimize(set.m_arrElements.data());
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_DxfImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DxfBareParse(benchmark::State& state) {
    const std::string& text = BigDxf();
    for (auto _ : state) ParseDxfBare(text);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DxfBareParse)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DxfPreRead(benchmark::State& state) {
    const std::string& text = BigDxf();
    for (auto _ : state) benchmark::DoNotOptimize(PreReadDxf(text));
}
BENCHMARK(BM_DxfPreRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Twenty ARCs of 100 km radius over 359 degrees, 816 bytes of DXF: what
// the import keeps, how long it takes and how many bytes the elements would
// hold. The floor is the same bytes with radius 100 mm (twenty arcs).
void LargeArcs(benchmark::State& state, const char* radius) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    // The centres run from x = 0 to 9 twice, so arc 10 repeats arc 0. Both radius texts have three
    // characters, which keeps the two inputs equally long.
    for (int i = 0; i < 20; ++i)
        text += "0\nARC\n8\n0\n10\n" + std::to_string(i % 10) + "\n20\n0\n40\n" + radius + "\n50\n0\n51\n359\n";
    text += "0\nENDSEC\n0\nEOF\n";
    size_t elements = 0, peak = 0;
    int status = 0;
    for (auto _ : state) {
        CEntityData set;
        set.ResetBounds();
        DrawingBuilder builder(set, {});
        // Kept as a number and not treated as a failure, because TooLarge is a result this
        // benchmark reports.
        status = static_cast<int>(ReadDxfText(text, builder));
        elements = set.m_arrElements.size();
        // Capacity and not size: the memory the vector holds, spare room from its growth included.
        peak = set.m_arrElements.capacity() * sizeof(PathElement);
    }
    state.counters["dxf_bytes"] = static_cast<double>(text.size());
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["element_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["too_large"] = status == static_cast<int>(DrawingReadStatus::TooLarge);
}
void BM_LargeArcsDxf(benchmark::State& state) { LargeArcs(state, "1e8"); }
BENCHMARK(BM_LargeArcsDxf)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_LargeArcsDxfFloor(benchmark::State& state) { LargeArcs(state, "100"); }
BENCHMARK(BM_LargeArcsDxfFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DatImport(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        // 500 records to a row, 3.5 apart: record 1234 is in column 234 of row 2, at (819, 7).
        const double x = (i % 500) * 3.5, y = (i / 500) * 3.5;
        char line[96];
        // Of every four records two are L, one is C and one is A. The longest, an A record, stays
        // under 60 characters and fits the buffer.
        if (i % 4 == 3)
            std::snprintf(line, sizeof line, "A%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,N\r\n", x, y, x + 1.5, y, x, y + 1.5);
        else if (i % 4 == 2)
            std::snprintf(line, sizeof line, "C%.3f,%.3f,1.25\r\n", x, y);
        else
            std::snprintf(line, sizeof line, "L%.3f,%.3f,%.3f,%.3f\r\n", x, y, x + 2.75, y + 1.5);
        text += line;
    }
    size_t elements = 0;
    for (auto _ : state) {
        CEntityData set;
        set.ResetBounds();
        DrawingBuilder builder(set, {});
        ParseDatText(text, builder);
        elements = set.m_arrElements.size();
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_DatImport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
