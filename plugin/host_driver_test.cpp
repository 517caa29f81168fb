// A small CAD host: it defines the host calls of host_api.h, loads the built
// plug-in with dlopen (as the CAD host does, not linked) and drives its
// exports and commands over scripted entities.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "plugin/exchange_writer.h"
#include "plugin/host_api.h"

namespace fs = std::filesystem;

namespace {

// One scripted entity; which fields count depends on the geometry call. For a line, a and b are
// its ends; for an arc they are start and end, with c, r and sweep beside them. The ellipse call
// reads c, A, B, R, s and e.
struct Entity {
    int type = 0;
    EbPoint a{}, b{}, c{};
    double r = 0, sweep = 0;
    double A = 0, B = 0, R = 0, s = 0, e = 0;
    std::vector<EbPoint> vertices{};
    int countOverride = 0;  // non-zero: the count the host reports
};

// Holds both sides of the conversation: what the plug-in told the host, and the script the host
// answers from (documentPath, cursor, picks, info). SetUp replaces the whole object, so counts
// start at zero in each fixture test.
struct Host {
    std::vector<int> commandIds, nameIds, unregisteredCommands, unregisteredNames;
    std::vector<std::string> names, menuItems, prompts;
    std::string menuTitle;
    std::vector<EbCommandFunction> functions;
    int menusAdded = 0, menusRemoved = 0, ended = 0, redraws = 0, highlights = 0, unhighlights = 0;
    std::string documentPath;
    EbPoint cursor{};
    std::vector<std::pair<EbPoint, EbPoint>> lines;
    int rubberBand = 0;
    // Pick script: each step appends these entities (or ends when empty).
    std::vector<std::vector<Entity*>> picks;
    size_t pickStep = 0;
    unsigned char info[64] = {};
};

Host g_host;
// Owns the entities whose addresses g_topItems holds. A test may change an element in place, but
// adding elements could move them and leave the handles dangling.
std::vector<Entity> g_entities;
EbPtrList g_top{};
std::vector<void*> g_topItems;

// The addresses are taken after the move, when the entities are in their final place. g_top is
// then overwritten rather than replaced, so DmEntityTop keeps pointing at the current list.
void SetTop(std::vector<Entity>&& entities) {
    g_entities = std::move(entities);
    g_topItems.clear();
    for (Entity& e : g_entities) g_topItems.push_back(&e);
    g_top = {g_topItems.data(), static_cast<int>(g_topItems.size()), static_cast<int>(g_topItems.size()), 10};
}

Entity& At(void* e) { return *static_cast<Entity*>(e); }

}  // namespace

extern "C" {
// The library looks up these variables and functions by name in the running process, so they need
// C linkage and must stay outside the unnamed namespaces.
int eb_FirstFlag = 0;
EbPtrList* DmEntityTop = &g_top;

const void* ebHostInfo(void) { return g_host.info; }
// Functions are kept in registration order, and the tests rely on it: index 0 is the selection
// command 35208, index 1 the command 35209 that exports all entities.
int ebRegisterCommand(const EbCommandRow* row) {
    g_host.commandIds.push_back(row->id);
    g_host.functions.push_back(row->function);
    return 1;
}
int ebUnregisterCommand(const EbCommandRow* row) { return g_host.unregisteredCommands.push_back(row->id), 1; }
int ebRegisterCommandName(const EbNameRow* row) {
    g_host.nameIds.push_back(row->id);
    g_host.names.emplace_back(row->name);
    return 1;
}
int ebUnregisterCommandName(const EbNameRow* row) { return g_host.unregisteredNames.push_back(row->id), 1; }
// Texts are copied into strings, so the plug-in's menu need not outlive the call. Clearing first
// makes menuItems describe the last menu added, while menusAdded counts them all.
int ebAddMenu(const EbMenu* menu) {
    ++g_host.menusAdded;
    g_host.menuTitle = menu->popup;
    g_host.menuItems.clear();
    for (int i = 0; i < menu->itemCount; ++i)
        g_host.menuItems.push_back(std::to_string(menu->items[i].id) + ":" + menu->items[i].text);
    return 1;
}
int ebRemoveMenu(const EbMenu*) { return ++g_host.menusRemoved, 1; }
void ebPrompt(const char* text) { g_host.prompts.emplace_back(text); }
void ebGetCursor(EbPoint* point) { *point = g_host.cursor; }
void ebRubberBandMode(int on) { g_host.rubberBand = on; }
// The checks sit inside the host call, so a line drawn in another style or with rubber-band mode
// off fails the test at the moment it is drawn.
void ebDrawLine(EbPoint from, EbPoint to, int style) {
    EXPECT_EQ(style, -5);
    EXPECT_EQ(g_host.rubberBand, 1);
    g_host.lines.emplace_back(from, to);
}
// Plays one script step per call. An empty step returns 1 without touching the list, which stands
// for a click on nothing; running past the last step returns EB_PICK_ENDED instead.
int ebPick(EbPtrList* selection, int*, int*, int flags, EbPtrList* entities) {
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(entities, &g_top);
    if (g_host.pickStep >= g_host.picks.size()) return EB_PICK_ENDED;
    for (Entity* e : g_host.picks[g_host.pickStep]) {
        // The list belongs to the plug-in but grows here. realloc accepts a null items, so a list
        // with capacity 0 and blockSize 10 gets room for 10 handles on the first append. Storage
        // that is already there must come from the malloc family.
        if (selection->count == selection->capacity) {
            selection->capacity += selection->blockSize;
            selection->items = static_cast<void**>(std::realloc(selection->items, sizeof(void*) * selection->capacity));
        }
        selection->items[selection->count++] = e;
    }
    ++g_host.pickStep;
    return 1;
}
int ebListEmpty(EbPtrList* list) { return list->count == 0 ? 1 : 0; }
int ebListCount(EbPtrList* list) { return list->count; }
void* ebListEntity(EbPtrList* list, int index) { return list->items[index]; }
int ebEntityType(void* entity, int) { return At(entity).type; }
void ebLineGeometry(void* e, EbPoint* s, EbPoint* t) { *s = At(e).a, *t = At(e).b; }
void ebCircleGeometry(void* e, EbPoint* c, double* r) { *c = At(e).c, *r = At(e).r; }
void ebArcGeometry(void* e, EbPoint* c, EbPoint* s, EbPoint* t, double* r, double* sweep) {
    *c = At(e).c, *s = At(e).a, *t = At(e).b, *r = At(e).r, *sweep = At(e).sweep;
}
void ebEllipseGeometry(void* e, EbPoint* c, double* a, double* b, double* rot, double* s, double* t) {
    *c = At(e).c, *a = At(e).A, *b = At(e).B, *rot = At(e).R, *s = At(e).s, *t = At(e).e;
}
// Hands out a pointer into the entity's own vector, valid until the entities are replaced. The
// count can be made to disagree with that vector through countOverride.
void ebVertexList(void* e, EbPoint** v, int* n) {
    *v = At(e).vertices.data();
    *n = At(e).countOverride ? At(e).countOverride : static_cast<int>(At(e).vertices.size());
}
// The path is copied only when it fits with its terminating zero. Otherwise the buffer stays
// untouched and the returned length is the caller's only sign that it needs more room.
int ebDocumentPath(char* buffer, int size) {
    const int n = static_cast<int>(g_host.documentPath.size());
    if (n < size) std::memcpy(buffer, g_host.documentPath.c_str(), static_cast<size_t>(n) + 1);
    return n;
}
void ebHighlight(EbPtrList*, int style) {
    EXPECT_EQ(style, -3);
    ++g_host.highlights;
}
void ebUnhighlight(EbPtrList*) { ++g_host.unhighlights; }
void ebEndCommand(void) { ++g_host.ended; }
void ebRedraw(void) { ++g_host.redraws; }
}

namespace {

using sparvik::Cp936;
namespace reg = sparvik::registry;

// Every test runs against its own private folder, registry and program
// folder; the library is loaded once the test has set them up.
class TledmHost : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side apart. Within one process the
    // folder name repeats, so whatever an earlier test left there is removed first.
    void SetUp() override {
        g_host = Host{};
        eb_FirstFlag = 0;
        SetTop({});
        base = fs::temp_directory_path() / ("tledm-host-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "run");
        fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(base / "prog");
        ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
        ::setenv("SPARVIK_REGISTRY_ROOT", (base / "reg").c_str(), 1);
        // Only the path is set; the sparvik folder below run is not made here. Tests that need
        // something in it before the plug-in acts create it themselves.
        exchange = base / "run" / "sparvik" / "exh.tlexh";
        marker = base / "started";
        const fs::path program = base / "prog" / "Sparvik";
        std::ofstream(program) << "#!/bin/sh\necho \"$@\" > '" << marker.string() << "'\n";
        // A file made by ofstream has no execute permission, and without it the script could not
        // be started.
        fs::permissions(program, fs::perms::owner_all);
    }
    void TearDown() override {
        // Each test loads the library afresh, so its start-up reads this
        // test's registry and folders.
        if (handle) {
            // Must run before dlclose, while the code it points to is still mapped.
            finish();
            ::dlclose(handle);
            // With RTLD_NOLOAD dlopen loads nothing and returns a handle only if the library is
            // still in the process, so null proves the unload. A handle that does come back adds a
            // reference, which is why it is closed again.
            void* still = ::dlopen(TLEDM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
            EXPECT_EQ(still, nullptr) << "the host could not unload the plug-in";
            if (still) ::dlclose(still);
        }
        // A started program may still be writing its marker.
        std::error_code ec;
        // The comma makes ec decide: the loop ends once a removal reports no error. Otherwise it
        // waits 20 ms and retries, for about one second at most.
        for (int i = 0; i < 50 && (fs::remove_all(base, ec), ec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The program folder is written to the registry before the library is opened, because start-up
    // reads it. Passing false leaves the value unset.
    void Load(bool withProgramFolder = true) {
        if (withProgramFolder) {
            ASSERT_TRUE(reg::WriteString(reg::Root::LocalMachine, "SOFTWARE\\Tolvane", "EdmCutDir", (base / "prog").string()));
        }
        handle = ::dlopen(TLEDM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        startup = reinterpret_cast<void (*)()>(::dlsym(handle, "STARTUP"));
        finish = reinterpret_cast<void (*)()>(::dlsym(handle, "FINISH"));
        regcon = reinterpret_cast<const char* (*)(const void**, int*)>(::dlsym(handle, "REGCON"));
        ASSERT_TRUE(startup && finish && regcon);
        startup();
        // The tests index functions[0] and functions[1] directly, so both must have been
        // registered.
        ASSERT_EQ(g_host.functions.size(), 2u);
    }
    // Runs the export-all command as a fresh call, with both state words at zero.
    int RunAll() {
        int step = 0, drag = 0;
        return g_host.functions[1](&step, &drag);
    }
    // Binary mode keeps the bytes as they are on disk. A missing file reads as an empty string, so
    // tests can check for absence and content the same way.
    std::string Exchange() const {
        std::ifstream in(exchange, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Polls every 20 ms, so Started(300) looks 15 times and then once more. The size check is
    // needed because the shell creates the marker before echo fills it. A test expecting no start
    // spends the whole wait; one expecting a start returns as soon as the text is there.
    bool Started(int waitMs) const {
        for (int i = 0; i < waitMs / 20; ++i) {
            if (fs::exists(marker) && fs::file_size(marker) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return fs::exists(marker) && fs::file_size(marker) > 0;
    }

    fs::path base, exchange, marker;
    void* handle = nullptr;
    void (*startup)() = nullptr;
    void (*finish)() = nullptr;
    const char* (*regcon)(const void**, int*) = nullptr;
};

TEST_F(TledmHost, RegistersCommandsNamesAndMenu) {
    const uint32_t window = 0x12345678;
    // The handle goes in before Load, so it is already in place when start-up runs.
    std::memcpy(g_host.info + 32, &window, 4);
    Load();
    EXPECT_EQ(g_host.commandIds, (std::vector<int>{35208, 35209}));
    EXPECT_EQ(g_host.nameIds, (std::vector<int>{35208, 35209}));
    EXPECT_EQ(g_host.names, (std::vector<std::string>{Cp936(u8"选择图形编程"), Cp936(u8"全部图形编程")}));
    EXPECT_EQ(g_host.menuTitle, Cp936(u8"Tolvane线切割"));
    // The menu lists the two commands in the opposite order to their registration, so ids and
    // texts are compared as pairs.
    EXPECT_EQ(g_host.menuItems, (std::vector<std::string>{"35209:" + Cp936(u8"全部图形启动编程"),
                                                          "35208:" + Cp936(u8"选择图形启动编程")}));
    const void* block = nullptr;
    int flag = 0;
    EXPECT_STREQ(regcon(&block, &flag), "tledm");
    EXPECT_EQ(flag, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<const unsigned char*>(block)[0], 0);
    finish();
    // finish has already run here; the empty function keeps TearDown from calling it a second
    // time.
    finish = [] {};
    EXPECT_EQ(g_host.unregisteredCommands, (std::vector<int>{35208, 35209}));
    EXPECT_EQ(g_host.unregisteredNames, (std::vector<int>{35208, 35209}));
    EXPECT_EQ(g_host.menusRemoved, 1);
    // Only the three entry points are exported.
    EXPECT_EQ(::dlsym(handle, "_ZN7sparvik5tledm10PolarAngleEdd"), nullptr);
}

TEST_F(TledmHost, AllEntitiesGiveTheExactRecords) {
    Load();
    constexpr double kPi = std::numbers::pi;
    // The third coordinate is 9 so that it would be noticed if it reached a record; the expected
    // line holds just x and y.
    Entity line{EB_LINE, {1, 2, 9}, {3.5, -4, 9}};
    Entity circle{EB_CIRCLE};
    circle.c = {10, 10, 0}, circle.r = 2.25;
    // The end point is left at zero on purpose: the expected end angle is the start angle plus the
    // sweep. A start at (-5, 0) with a sweep of 90 degrees gives 180 to 270, and a start at 300
    // degrees with 120 gives 420, not reduced to 60.
    auto arc = [](EbPoint start, double sweep) {
        Entity e{EB_ARC};
        e.c = {0, 0, 0}, e.a = start, e.r = 5, e.sweep = sweep;
        return e;
    };
    Entity poly{EB_POLYLINE};
    // Four vertices give three lines. No line is expected from (0, 1) back to (0, 0), since the
    // shape is not closed by the writer.
    poly.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};  // closed shape, last differs from first
    Entity list1024{EB_VERTEX_LIST};
    list1024.vertices = {{5, 5, 0}};  // one vertex: nothing
    Entity ellipse{EB_ELLIPSE};
    // The record carries the main axis as a vector: length 4 turned by pi/2 is (0, 4). The ratio
    // is 2 / 4 = 0.5, and the angles 0 and pi stay in radians, unlike those of an arc.
    ellipse.c = {1, 1, 0}, ellipse.A = 4, ellipse.B = 2, ellipse.R = kPi / 2, ellipse.s = 0, ellipse.e = kPi;
    Entity flat{EB_ELLIPSE};
    // Dividing B by an A of zero gives no finite ratio, so no record is expected for this ellipse.
    flat.A = 0, flat.B = 1;
    Entity badCount{EB_POLYLINE};
    badCount.vertices = {{0, 0, 0}, {1, 1, 0}};
    // A negative count must be treated as no vertices, although the pointer is valid.
    badCount.countOverride = -3;
    // 32 is not among the entity codes in host_api.h, so this entity must be passed over without
    // stopping the export.
    Entity text{32};
    SetTop({line, circle, arc({-5, 0, 0}, kPi / 2), arc({0, -5, 0}, kPi / 2), arc({5, 0, 0}, kPi / 2),
            arc({5 * std::cos(300 * kPi / 180), 5 * std::sin(300 * kPi / 180), 0}, 120 * kPi / 180),
            arc({0, 0, 0}, 1.0), poly, list1024, ellipse, flat, badCount, text});
    g_host.documentPath = "D:\\work\\part.exb";
    EXPECT_EQ(RunAll(), 1);
    EXPECT_EQ(g_host.ended, 1);
    EXPECT_EQ(g_host.redraws, 1);
    // Thirteen entities give ten records in list order: the polyline gives three, and five give
    // none. Those are the arc whose start is its own centre, the single vertex, the flat ellipse,
    // the negative count and the unknown type.
    const std::string expected =
        "\"part.exb\"\r\n"
        "1,1.0000000000,2.0000000000,3.5000000000,-4.0000000000\r\n"
        "3,10.0000000000,10.0000000000,2.2500000000\r\n"
        "2,0.0000000000,0.0000000000,5.0000000000,180.0000000000,270.0000000000\r\n"
        "2,0.0000000000,0.0000000000,5.0000000000,270.0000000000,360.0000000000\r\n"
        "2,0.0000000000,0.0000000000,5.0000000000,0.0000000000,90.0000000000\r\n"
        "2,0.0000000000,0.0000000000,5.0000000000,300.0000000000,420.0000000000\r\n"
        "1,0.0000000000,0.0000000000,1.0000000000,0.0000000000\r\n"
        "1,1.0000000000,0.0000000000,1.0000000000,1.0000000000\r\n"
        "1,1.0000000000,1.0000000000,0.0000000000,1.0000000000\r\n"
        "13,1.0000000000,1.0000000000,0.0000000000,4.0000000000,0.5000000000,0.0000000000,3.1415926536\r\n";
    EXPECT_EQ(Exchange(), expected);
    EXPECT_EQ(Exchange().find("nan"), std::string::npos);
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(exchange.parent_path()))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(TledmHost, DocumentNames) {
    Load();
    SetTop({Entity{EB_CIRCLE}});
    g_entities[0].r = 1;
    // The last path is 3009 bytes long, so ebDocumentPath leaves a buffer below 3010 bytes
    // unfilled. The right header then depends on the plug-in acting on the returned length.
    const struct {
        std::string path, header;
    } rows[] = {
        {"", "\"" + Cp936(u8"未知文档.exb") + "\"\r\n"},
        {"part.exb", "\"part.exb\"\r\n"},
        {"/home/u/draw/a b.exb", "\"a b.exb\"\r\n"},
        {"C:\\" + Cp936(u8"图纸") + "\\" + Cp936(u8"表") + ".exb", "\"" + Cp936(u8"表") + ".exb\"\r\n"},
        {std::string(3000, 'x') + "\\long.exb", "\"long.exb\"\r\n"},
    };
    for (const auto& r : rows) {
        g_host.documentPath = r.path;
        RunAll();
        // Only the start of the file is compared, because the circle's record follows the header.
        EXPECT_EQ(Exchange().substr(0, r.header.size()), r.header) << r.path;
    }
}

TEST_F(TledmHost, SelectionCommandStateMachine) {
    Load();
    Entity line{EB_LINE, {0, 0, 0}, {1, 0, 0}};
    SetTop({line});
    auto select = g_host.functions[0];
    // The command keeps its progress in these two variables between calls, so the test passes the
    // same pair throughout and sets them by hand where the host would.
    int step = 0, drag = 0;
    EXPECT_EQ(select(&step, &drag), 1);
    ASSERT_EQ(g_host.prompts.size(), 1u);
    EXPECT_EQ(g_host.prompts[0], Cp936(u8"选择需要提交编程的图形:"));

    // A click that adds nothing anchors a window selection at the cursor.
    const std::string before = "\"old\"\r\n";
    fs::create_directories(exchange.parent_path());
    std::ofstream(exchange, std::ios::binary) << before;
    // One step that holds no entities, not an empty script: the pick succeeds and adds nothing.
    g_host.picks = {{}};
    g_host.cursor = {2, 3, 0};
    step = 1;
    EXPECT_EQ(select(&step, &drag), 1);
    EXPECT_EQ(drag, 1);
    // Dragging: first move draws once, the next erases and draws again.
    eb_FirstFlag = 1;
    g_host.cursor = {5, 7, 0};
    EXPECT_EQ(select(&step, &drag), 1);
    EXPECT_EQ(eb_FirstFlag, 0);
    // The band is the rectangle from the anchor (2, 3) to the cursor (5, 7), drawn as four lines.
    // The first runs along y = 3 to x = 5, and the third ends at (2, 7).
    ASSERT_EQ(g_host.lines.size(), 4u);
    EXPECT_EQ(g_host.lines[0].first.x, 2);
    EXPECT_EQ(g_host.lines[0].second.x, 5);
    EXPECT_EQ(g_host.lines[0].second.y, 3);
    EXPECT_EQ(g_host.lines[2].second.x, 2);
    EXPECT_EQ(g_host.lines[2].second.y, 7);
    EXPECT_EQ(select(&step, &drag), 1);
    // The flag is now clear, so this call draws four lines to erase the old band and four for the
    // new one: 4 + 8 = 12.
    EXPECT_EQ(g_host.lines.size(), 12u);
    EXPECT_EQ(g_host.rubberBand, 0);

    // The picking ends with nothing selected: 1008, the old file untouched.
    drag = 0;
    // Moves the script past its last step, so the next pick reports the end.
    g_host.pickStep = g_host.picks.size();
    EXPECT_EQ(select(&step, &drag), EB_PICK_ENDED);
    EXPECT_EQ(g_host.ended, 1);
    EXPECT_EQ(Exchange(), before);

    // A pick that adds the line, then the end: the selection is exported.
    g_host.picks = {{&g_entities[0]}};
    g_host.pickStep = 0;
    drag = 0;
    EXPECT_EQ(select(&step, &drag), 1);
    EXPECT_EQ(drag, 2);
    EXPECT_EQ(select(&step, &drag), 1);  // drag state 2: the band drawn, flag set
    EXPECT_EQ(eb_FirstFlag, 1);
    // Back to picking. The script's single step is used up, so this call ends the picking with the
    // line still in the selection.
    drag = 0;
    EXPECT_EQ(select(&step, &drag), 1);
    EXPECT_EQ(g_host.highlights, 1);
    EXPECT_EQ(g_host.unhighlights, 1);
    EXPECT_EQ(g_host.redraws, 1);
    // The header is skipped by starting after the first CR LF, leaving exactly the one record of
    // the picked line.
    EXPECT_EQ(Exchange().substr(Exchange().find("\r\n") + 2),
              "1,0.0000000000,0.0000000000,1.0000000000,0.0000000000\r\n");
}

TEST_F(TledmHost, StartsTheStationOnlyWhenItDoesNotAnswer) {
    // The station's socket, listening: nothing is started.
    Load();
    SetTop({Entity{EB_LINE, {0, 0, 0}, {1, 1, 0}}});
    const fs::path socketPath = exchange.parent_path() / "TLSPARVIKEEXE";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nobody accepts here. The system completes a connection from the backlog by itself, which is
    // enough for the station to count as answering.
    ASSERT_EQ(::listen(fd, 4), 0);
    RunAll();
    EXPECT_FALSE(Exchange().empty());
    EXPECT_FALSE(Started(300));

    // A name left by a crashed station: started with the argument "1".
    ::close(fd);
    // Closing a socket does not remove its name from the folder. Connecting to the name now fails,
    // so a check that only looked for the file would wrongly find a station.
    ASSERT_TRUE(fs::exists(socketPath));
    RunAll();
    ASSERT_TRUE(Started(5000));
    std::ifstream in(marker);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "1");
}

TEST_F(TledmHost, NoProgramFolderWritesTheFileAndStartsNothing) {
    // Without the registry value there is no program to start, but the export itself must not
    // depend on it.
    Load(false);
    SetTop({Entity{EB_LINE, {0, 0, 0}, {1, 1, 0}}});
    RunAll();
    EXPECT_FALSE(Exchange().empty());
    EXPECT_FALSE(Started(300));
}

TEST_F(TledmHost, AFailedWriteSaysSoAndStartsNothing) {
    Load();
    SetTop({Entity{EB_LINE, {0, 0, 0}, {1, 1, 0}}});
    // A good run first shows that the write and the start both work in this setup, so the later
    // silence comes from the failed write.
    RunAll();
    ASSERT_TRUE(Started(5000));
    // Without this the marker of the first run would be taken for a second start.
    fs::remove(marker);
    const std::string before = Exchange();
    // The folder turns unwritable (root ignores modes: make the exchange
    // name a folder, so the rename fails).
    fs::remove(exchange);
    fs::create_directories(exchange / "x");
    g_entities[0].b = {2, 2, 0};
    RunAll();
    // One prompt over both runs also shows that the successful first run reported nothing.
    ASSERT_EQ(g_host.prompts.size(), 1u);
    EXPECT_EQ(g_host.prompts[0], Cp936(u8"CAD交互数据写入失败"));
    EXPECT_FALSE(Started(300));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(exchange.parent_path()))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 0u);  // the temporary file is gone
}

TEST_F(TledmHost, ARefusedPrivateFolderGetsNoFileAndStartsNothing) {
    // The private folder is there but others may enter it.
    fs::create_directories(exchange.parent_path());
    // The mode becomes 0755 whatever the umask is, and it is set before Load so that the plug-in
    // meets an existing folder.
    fs::permissions(exchange.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    Load();
    SetTop({Entity{EB_LINE, {0, 0, 0}, {1, 1, 0}}});
    RunAll();
    ASSERT_EQ(g_host.prompts.size(), 1u);
    EXPECT_EQ(g_host.prompts[0], Cp936(u8"CAD交互数据写入失败"));
    EXPECT_FALSE(Started(300));
    // An empty folder rules out a leftover temporary file as well as the exchange file.
    EXPECT_TRUE(fs::is_empty(exchange.parent_path()));
    EXPECT_FALSE(fs::exists(fs::path("exh.tlexh")));  // nor beside the host's working folder
}

// Needs no fixture: the function is linked into the test itself, as the library does not export
// it. The arguments come in the order dy, dx, so (1, -1) lies in the second quadrant.
TEST(TledmPolarAngle, Quadrants) {
    using sparvik::tledm::PolarAngle;
    constexpr double kPi = std::numbers::pi;
    EXPECT_DOUBLE_EQ(PolarAngle(0, 1), 0);
    EXPECT_DOUBLE_EQ(PolarAngle(1, 0), kPi / 2);
    EXPECT_DOUBLE_EQ(PolarAngle(0, -1), kPi);
    EXPECT_DOUBLE_EQ(PolarAngle(-1, 0), 3 * kPi / 2);
    EXPECT_DOUBLE_EQ(PolarAngle(1, -1), 3 * kPi / 4);
    EXPECT_DOUBLE_EQ(PolarAngle(-1, -1), 5 * kPi / 4);
    EXPECT_DOUBLE_EQ(PolarAngle(-1, 1), 7 * kPi / 4);
    // Adding 2 pi here would turn an angle that is zero but for rounding into almost a full turn.
    EXPECT_DOUBLE_EQ(PolarAngle(-1e-12, 1), -1e-12);  // a hair below 0 stays
}

}  // namespace
