// The CAD exchange file: the plug-in's records for a large drawing, and the
// station's parse of a large file into the drawing builder.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/exchange_writer.h"
#include "plugin/host_api.h"
#include "programming/cad_exchange.h"

namespace {

using namespace sparvik;

// 100,000 entities (lines, arcs, circles) and one polyline of 100,000 vertices.
void BM_ExportRecords(benchmark::State& state) {
    for (auto _ : state) {
        // Made anew in each pass, so the time includes the string's growth from the header up to
        // the full text.
        std::string text = tledm::ExchangeHeader("C:\\drawings\\plate.exb");
        for (int i = 0; i < 100000; ++i) {
            const double x = i * 0.5;
            switch (i % 3) {
                case 0: tledm::AppendLineRecord(text, x, 0, x + 0.25, 10); break;
                case 1: tledm::AppendArcRecord(text, x, 5, 2, 30, 120); break;
                default: tledm::AppendCircleRecord(text, x, -5, 1.5); break;
            }
        }
        double px = 0, py = 0;
        // Starts at 1 because vertex 0 is the origin held in px and py. The 100,000 vertices thus
        // become 99,999 line records, each starting where the last one ended.
        for (int i = 1; i < 100000; ++i) {
            const double x = i * 0.01, y = std::sin(i * 0.001) * 20;
            tledm::AppendLineRecord(text, px, py, x, y);
            px = x, py = y;
        }
        benchmark::DoNotOptimize(text.data());
        state.counters["bytes"] = static_cast<double>(text.size());
    }
    state.SetLabel("100,000 entities + 100,000-vertex polyline");
}
BENCHMARK(BM_ExportRecords)->Unit(benchmark::kMillisecond);

// 150,000 records: lines and polylines.
void BM_ParseRecords(benchmark::State& state) {
    std::string text = "\"plate.exb\"\r\n";
    int records = 0;
    // Runs on the record count, not on i. Four steps add 3 lines and one polyline of 6 records, 9
    // in all, so the count passes 149,997 and stops at 150,003.
    for (int i = 0; records < 150000; ++i) {
        const double x = i * 0.5;
        if (i % 4 == 3) {
            text += "11\r\n";
            // For i = 3, x is 1.5 and the first two vertices read 4,1.500000,0,0 and
            // 4,2.500000,2,0. The 11 before them and the 100 after them count as records too.
            for (int k = 0; k < 4; ++k) text += "4," + std::to_string(x + k) + "," + std::to_string(k * 2) + ",0\r\n";
            text += "100\r\n";
            records += 6;
        } else {
            tledm::AppendLineRecord(text, x, 0, x + 0.25, 10);
            ++records;
        }
    }
    for (auto _ : state) {
        // A new set for each pass keeps elements from piling up, so the counter shows the yield of
        // one parse.
        CEntityData set;
        set.ResetBounds();
        DrawingBuilder builder(set, {});
        benchmark::DoNotOptimize(ParseCadExchange(text, builder));
        state.counters["elements"] = static_cast<double>(set.m_arrElements.size());
    }
    state.SetLabel("150,000 records");
}
BENCHMARK(BM_ParseRecords)->Unit(benchmark::kMillisecond);

// A CAD host for the built plug-in: the drawing's entities, and just enough
// of the host calls for the "all entities" command.
struct HostEntity {
    int type = 0;
    // For lines and arcs a is the start and b the end; c is the centre of an arc or circle.
    // Polylines use only the vertices.
    EbPoint a{}, b{}, c{};
    double r = 0, sweep = 0;
    std::vector<EbPoint> vertices;
};
// Owns the entities. g_items points into this vector and g_top into g_items, so growing either one
// means building what points into it again.
std::vector<HostEntity> g_entities;
std::vector<void*> g_items;
EbPtrList g_top{};
// Filled by ebRegisterCommand while the plug-in starts up, then searched for the command to run.
std::vector<EbCommandRow> g_commands;
HostEntity& At(void* e) { return *static_cast<HostEntity*>(e); }

}  // namespace

extern "C" {
// C linkage keeps these names unmangled, so that the loaded library can bind to them. With
// RTLD_NOW a function it imports but can't find makes the load fail, which is why calls that do
// nothing here still need a body.
int eb_FirstFlag = 0;
EbPtrList* DmEntityTop = &g_top;
const void* ebHostInfo(void) {
    // Static, so the pointer stays valid after the return.
    static unsigned char info[64] = {};
    return info;
}
// Keeps a copy of the row, so the later search doesn't depend on how long the caller's row lives.
int ebRegisterCommand(const EbCommandRow* row) { return g_commands.push_back(*row), 1; }
int ebUnregisterCommand(const EbCommandRow*) { return 1; }
int ebRegisterCommandName(const EbNameRow*) { return 1; }
int ebUnregisterCommandName(const EbNameRow*) { return 1; }
int ebAddMenu(const EbMenu*) { return 1; }
int ebRemoveMenu(const EbMenu*) { return 1; }
void ebPrompt(const char*) {}
void ebGetCursor(EbPoint* point) { *point = {}; }
void ebRubberBandMode(int) {}
void ebDrawLine(EbPoint, EbPoint, int) {}
int ebPick(EbPtrList*, int*, int*, int, EbPtrList*) { return EB_PICK_ENDED; }
int ebListEmpty(EbPtrList* list) { return list->count == 0 ? 1 : 0; }
int ebListCount(EbPtrList* list) { return list->count; }
// The index isn't checked; it must lie between 0 and ebListCount - 1.
void* ebListEntity(EbPtrList* list, int index) { return list->items[index]; }
int ebEntityType(void* entity, int) { return At(entity).type; }
void ebLineGeometry(void* e, EbPoint* s, EbPoint* t) { *s = At(e).a, *t = At(e).b; }
void ebCircleGeometry(void* e, EbPoint* c, double* r) { *c = At(e).c, *r = At(e).r; }
void ebArcGeometry(void* e, EbPoint* c, EbPoint* s, EbPoint* t, double* r, double* sweep) {
    *c = At(e).c, *s = At(e).a, *t = At(e).b, *r = At(e).r, *sweep = At(e).sweep;
}
// Leaves its outputs untouched; the drawing built below holds no ellipse.
void ebEllipseGeometry(void*, EbPoint*, double*, double*, double*, double*, double*) {}
// Hands out the entity's own storage, not a copy, so the vertices must not change while the caller
// reads them.
void ebVertexList(void* e, EbPoint** v, int* n) {
    *v = At(e).vertices.data();
    *n = static_cast<int>(At(e).vertices.size());
}
int ebDocumentPath(char* buffer, int size) {
    static const char path[] = "C:\\drawings\\plate.exb";
    const int n = static_cast<int>(sizeof path - 1);
    // The path has 21 characters, so a buffer needs 22 bytes to take the closing zero as well. A
    // smaller one is left untouched, and the length is returned either way.
    if (n < size) std::memcpy(buffer, path, sizeof path);
    return n;
}
void ebHighlight(EbPtrList*, int) {}
void ebUnhighlight(EbPtrList*) {}
void ebEndCommand(void) {}
void ebRedraw(void) {}
}

namespace {

// The "all entities" command of the built plug-in, loaded with dlopen as a
// CAD host loads it: 100,000 entities and a 100,000-vertex polyline written
// to the exchange file in the private folder (no station is started: no
// program folder is registered).
void BM_ExportThroughPlugin(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's folders.
    const fs::path base = fs::temp_directory_path() / ("cad-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(base / "run");
    // A runtime directory is meant for its owner alone, so the rights of group and others are
    // dropped. Both variables are set before the library is loaded, so its startup already sees
    // them.
    fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
    ::setenv("SPARVIK_REGISTRY_ROOT", (base / "reg").c_str(), 1);

    // The library may call a benchmark function more than once, so the drawing is built from empty
    // each time.
    g_entities.clear();
    for (int i = 0; i < 100000; ++i) {
        const double x = i * 0.5;
        HostEntity e;
        switch (i % 3) {
            case 0: e.type = EB_LINE, e.a = {x, 0, 0}, e.b = {x + 0.25, 10, 0}; break;
            case 1: e.type = EB_ARC, e.c = {x, 5, 0}, e.a = {x + 2, 5, 0}, e.r = 2, e.sweep = 1.5; break;
            default: e.type = EB_CIRCLE, e.c = {x, -5, 0}, e.r = 1.5; break;
        }
        g_entities.push_back(e);
    }
    HostEntity poly;
    poly.type = EB_POLYLINE;
    for (int i = 0; i < 100000; ++i) poly.vertices.push_back({i * 0.01, std::sin(i * 0.001) * 20, 0});
    g_entities.push_back(std::move(poly));
    g_items.clear();
    // Addresses are taken only after the last push_back; growth before that could move the
    // entities and leave the pointers dangling.
    for (HostEntity& e : g_entities) g_items.push_back(&e);
    g_top = {g_items.data(), static_cast<int>(g_items.size()), static_cast<int>(g_items.size()), 10};

    g_commands.clear();
    void* lib = ::dlopen(TLEDM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto startup = lib ? reinterpret_cast<void (*)()>(::dlsym(lib, "STARTUP")) : nullptr;
    auto finish = lib ? reinterpret_cast<void (*)()>(::dlsym(lib, "FINISH")) : nullptr;
    if (!startup || !finish) {
        state.SkipWithError("the plug-in could not be loaded");
        return;
    }
    startup();
    EbCommandFunction all = nullptr;
    // Must follow startup(), which is when the rows arrive. If several rows carried this id, the
    // last would be used.
    for (const EbCommandRow& row : g_commands)
        if (row.id == 35209) all = row.function;
    const fs::path file = base / "run" / "sparvik" / "exh.tlexh";
    for (auto _ : state) {
        // Both start at 0 in each pass, so no state of the command carries over through them.
        int step = 0, drag = 0;
        all(&step, &drag);
    }
    std::error_code ec;
    // With an error code file_size doesn't throw: if the file is absent it returns the largest
    // value of its type, which then shows up as a huge byte count.
    state.counters["bytes"] = static_cast<double>(fs::file_size(file, ec));
    state.SetLabel("100,000 entities + 100,000-vertex polyline, through the plug-in");
    // Runs code inside the library, so it comes before dlclose, after which the function pointers
    // taken from it are dead.
    finish();
    ::dlclose(lib);
    fs::remove_all(base, ec);
}
BENCHMARK(BM_ExportThroughPlugin)->Unit(benchmark::kMillisecond);

}  // namespace
