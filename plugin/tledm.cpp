// The tledm plug-in: two commands of the CAD host that send the picked or
// all entities of the open drawing to the station through the exchange
// file, and start the station when it does not run.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/registry.h"
#include "plugin/exchange_writer.h"
#include "plugin/host_api.h"
#include "plugin/launcher.h"

#define TLEDM_EXPORT extern "C" __attribute__((visibility("default")))

namespace sparvik::tledm {

namespace {

constexpr int32_t kSelectCommand = 35208;
constexpr int32_t kAllCommand = 35209;
constexpr double kRadToDeg = 57.2957795130823;
// Past this a polyline's vertex count is damage, not geometry: the file it
// would give is beyond what the station reads anyway.
constexpr int kMaxVertices = 4000000;
// 268435456 bytes. ExportEntities treats a longer text as a failed write.
constexpr size_t kMaxExchangeBytes = size_t{256} << 20;
constexpr int kRubberBandStyle = -5;
constexpr int kHighlightStyle = -3;

std::string g_strMainDir;
std::filesystem::path g_strTempDir;
std::string g_strExchangeName;

// Created by the first selection command and used again by later ones; the destructor of CTledmApp
// releases it.
EbPtrList* g_selection = nullptr;
// The anchor is the cursor position of the last pick that added nothing; the corner follows the
// cursor while dragging.
EbPoint g_bandAnchor{};
EbPoint g_bandCorner{};
// List count after the previous pick, the yardstick for whether the next pick added something;
// back to 0 when picking ends.
int g_lastPickCount = 0;

// What the host reaches by address: texts in code page 936, the tables.
std::string g_selectName, g_allName, g_menuTitle, g_allItem, g_selectItem, g_prompt, g_writeFailed;
// The name and menu rows hold c_str() pointers into the strings above, so those strings must not
// change once InitInstance has filled the tables.
EbCommandRow g_commands[2];
EbNameRow g_names[2];
EbMenuItem g_menuItems[2];
EbMenu g_menu;

// The main-window object: the host's window handle while registered.
struct MainWindow {
    uint32_t hostWindow = 0;
};
MainWindow* g_mainWindow = nullptr;

int SelectEntitiesCommand(int* step, int* dragState);
int AllEntitiesCommand(int* step, int* dragState);

// Ties set-up and clean-up to the life of one global object: the constructor fills the texts and
// tables, the destructor frees the selection list.
class CTledmApp {
public:
    CTledmApp() { InitInstance(); }
    ~CTledmApp() {
        if (g_selection) {
            // Two different releases: the item array goes back with free, the list itself with
            // delete because SelectEntitiesCommand made it with new.
            std::free(g_selection->items);
            delete g_selection;
            g_selection = nullptr;
        }
    }
    bool InitInstance();
};

bool CTledmApp::InitInstance() {
    // The program folder is read only: the plug-in has no business creating
    // machine-wide keys.
    std::string dir;
    // When the value can't be read, g_strMainDir stays empty and StartMainProgram can then report
    // a running station but not start one.
    if (registry::ReadString(registry::Root::LocalMachine, "SOFTWARE\\Tolvane", "EdmCutDir", dir)) g_strMainDir = dir;
    g_strTempDir = PrivateTempFolder();
    g_strExchangeName = kExchangeName;

    g_selectName = HostText(u8"选择图形编程");
    g_allName = HostText(u8"全部图形编程");
    g_menuTitle = HostText(u8"Tolvane线切割");
    g_allItem = HostText(u8"全部图形启动编程");
    g_selectItem = HostText(u8"选择图形启动编程");
    g_prompt = HostText(u8"选择需要提交编程的图形:");
    g_writeFailed = HostText(u8"CAD交互数据写入失败");
    g_commands[0] = {kSelectCommand, &SelectEntitiesCommand};
    g_commands[1] = {kAllCommand, &AllEntitiesCommand};
    g_names[0] = {g_selectName.c_str(), kSelectCommand};
    g_names[1] = {g_allName.c_str(), kAllCommand};
    g_menuItems[0] = {kAllCommand, g_allItem.c_str()};
    g_menuItems[1] = {kSelectCommand, g_selectItem.c_str()};
    g_menu = {g_menuTitle.c_str(), g_menuItems, 2};
    return true;
}

// Must stay below the globals it fills. Objects of one source file are constructed in the order of
// their definitions, so placed higher up its constructor would assign to strings that do not exist
// yet.
CTledmApp theApp;

int StartMainProgram() { return StartMainProgram(g_strMainDir, SystemLaunchHooks(g_strTempDir)); }

// The header line from the host's document path.
std::string CreateExchangeFile() {
    std::string path(1024, '\0');
    int n = ebDocumentPath(path.data(), static_cast<int>(path.size()));
    // A result that does not fit the first buffer gives the length for a second try: 1500 leads to
    // a buffer of 1501 bytes. From 65536 on there is no second try and the first buffer's text is
    // used.
    if (n >= static_cast<int>(path.size()) && n < (1 << 16)) {
        path.assign(static_cast<size_t>(n) + 1, '\0');
        n = ebDocumentPath(path.data(), static_cast<int>(path.size()));
    }
    path.resize(std::strlen(path.c_str()));
    return ExchangeHeader(path);
}

// Adds the records of one entity to text: one for a line, circle, arc or ellipse, several for a
// polyline, none for other types or for geometry that has no usable form.
void AppendEntity(std::string& text, void* entity) {
    EbPoint a{}, b{}, c{};
    double r = 0.0, sweep = 0.0;
    switch (ebEntityType(entity, 0)) {
        case EB_LINE:
            ebLineGeometry(entity, &a, &b);
            AppendLineRecord(text, a.x, a.y, b.x, b.y);
            break;
        case EB_CIRCLE:
            ebCircleGeometry(entity, &c, &r);
            AppendCircleRecord(text, c.x, c.y, r);
            break;
        case EB_ARC: {
            ebArcGeometry(entity, &c, &a, &b, &r, &sweep);
            const double dx = a.x - c.x, dy = a.y - c.y;
            if (dx == 0.0 && dy == 0.0) break;  // a start point at the centre has no angle
            const double start = PolarAngle(dy, dx);
            // The end is start plus sweep and is not brought back into one turn: a start of 300
            // degrees with a sweep of 120 is written as 300 and 420, so the arc's extent survives.
            AppendArcRecord(text, c.x, c.y, r, start * kRadToDeg, (start + sweep) * kRadToDeg);
            break;
        }
        case EB_POLYLINE:
        case EB_VERTEX_LIST: {
            EbPoint* v = nullptr;
            int n = 0;
            ebVertexList(entity, &v, &n);
            if (!v || n < 2 || n > kMaxVertices) break;
            // A polyline travels as separate lines: n vertices give n - 1 records, and no record
            // is added here from the last vertex back to the first.
            for (int i = 1; i < n; ++i) AppendLineRecord(text, v[i - 1].x, v[i - 1].y, v[i].x, v[i].y);
            break;
        }
        case EB_ELLIPSE: {
            double A = 0.0, B = 0.0, R = 0.0, s = 0.0, e = 0.0;
            ebEllipseGeometry(entity, &c, &A, &B, &R, &s, &e);
            // A is the divisor of the axis ratio below. With A = 10, B = 5 and R = 0 the record
            // gets the axis vector (10, 0) and the ratio 0.5.
            if (A == 0.0) break;
            AppendEllipseRecord(text, c.x, c.y, A * std::cos(R), A * std::sin(R), B / A, s, e);
            break;
        }
        default:
            break;
    }
}

// Shared end of both commands: builds the whole text in memory, writes it, then starts the
// station. An empty list does neither, and a failed write shows the prompt and leaves the station
// alone.
void ExportEntities(EbPtrList* list) {
    if (ebListEmpty(list) != 0) return;
    const int count = ebListCount(list);
    if (count < 1) return;
    std::string text = CreateExchangeFile();
    for (int i = 0; i < count; ++i) {
        AppendEntity(text, ebListEntity(list, i));
        // Stops the text from growing further; the same test after the loop turns this into a
        // failure, so a cut-off drawing is not written.
        if (text.size() > kMaxExchangeBytes) break;
    }
    if (text.size() > kMaxExchangeBytes || !WriteExchangeFile(g_strTempDir, text)) {
        ebPrompt(g_writeFailed.c_str());
        return;
    }
    StartMainProgram();
}

void DrawRubberBand(EbPoint a, EbPoint b) {
    EbPoint p1 = a, p2 = b;
    p1.x = b.x;  // (b.x, a.y)
    p2.x = a.x;  // (a.x, b.y)
    ebDrawLine(a, p1, kRubberBandStyle);
    ebDrawLine(p1, b, kRubberBandStyle);
    ebDrawLine(b, p2, kRubberBandStyle);
    ebDrawLine(p2, a, kRubberBandStyle);
}

// Entered again for each stage of the command, with the stage held in step and dragState. Drag
// states 2 and 1 finish and move the rectangle; otherwise step 0 shows the prompt and step 1
// picks, until ebPick reports EB_PICK_ENDED and the list is exported.
int SelectEntitiesCommand(int* step, int* dragState) {
    if (!g_selection) g_selection = new EbPtrList{nullptr, 0, 0, 10};
    if (*dragState == 2) {
        ebRubberBandMode(1);
        DrawRubberBand(g_bandAnchor, g_bandCorner);
        eb_FirstFlag = 1;
        ebRubberBandMode(0);
        return 1;
    }
    if (*dragState == 1) {
        ebRubberBandMode(1);
        // A flag of 1 means this drag has no earlier rectangle yet. Otherwise the old one is drawn
        // once more, which has to happen before ebGetCursor overwrites its corner.
        if (eb_FirstFlag == 1)
            eb_FirstFlag = 0;
        else
            DrawRubberBand(g_bandAnchor, g_bandCorner);
        ebGetCursor(&g_bandCorner);
        DrawRubberBand(g_bandAnchor, g_bandCorner);
        ebRubberBandMode(0);
        return 1;
    }
    if (*step == 0) {
        ebPrompt(g_prompt.c_str());
        return 1;
    }
    if (*step != 1) return 1;
    EbPoint cursor{};
    ebGetCursor(&cursor);
    const int result = ebPick(g_selection, step, dragState, 0, DmEntityTop);
    if (result != EB_PICK_ENDED) {
        const int count = ebListCount(g_selection);
        // An unchanged count means the click added no entity, so it becomes the first corner of a
        // rectangle. With 3 picked before, 3 again starts a drag from the cursor, while 4 ends it
        // and is remembered.
        if (count == g_lastPickCount) {
            *dragState = 1;
            g_bandAnchor = cursor;
        } else {
            *dragState = 2;
            g_lastPickCount = count;
        }
        return result;
    }
    // The next run of the command must compare with an empty selection again.
    g_lastPickCount = 0;
    if (ebListEmpty(g_selection) == 1) {
        ebEndCommand();
        return EB_PICK_ENDED;
    }
    ebHighlight(g_selection, kHighlightStyle);
    ExportEntities(g_selection);
    ebUnhighlight(g_selection);
    ebEndCommand();
    ebRedraw();
    return 1;
}

int AllEntitiesCommand(int*, int*) {
    ExportEntities(DmEntityTop);
    ebEndCommand();
    ebRedraw();
    return 1;
}

const char kModuleName[] = "tledm";
const unsigned char kRegconBlock[64] = {};

}  // namespace

}  // namespace sparvik::tledm

using namespace sparvik::tledm;

TLEDM_EXPORT void STARTUP() {
    uint32_t window = 0;
    // Reads four bytes at offset 32 of the host's block; memcpy needs no alignment there. Without
    // a block the handle stays 0.
    if (const void* info = ebHostInfo()) std::memcpy(&window, static_cast<const char*>(info) + 32, sizeof window);
    g_mainWindow = new MainWindow{window};
    // The rows were filled by theApp's constructor when the library was loaded; FINISH hands back
    // the same addresses.
    for (const EbCommandRow& row : g_commands) ebRegisterCommand(&row);
    for (const EbNameRow& row : g_names) ebRegisterCommandName(&row);
    ebAddMenu(&g_menu);
}

TLEDM_EXPORT void FINISH() {
    for (const EbCommandRow& row : g_commands) ebUnregisterCommand(&row);
    for (const EbNameRow& row : g_names) ebUnregisterCommandName(&row);
    ebRemoveMenu(&g_menu);
    delete g_mainWindow;  // the host's window itself stays
    g_mainWindow = nullptr;
}

// Either output may be null. The name and the block are static, so the pointers stay good after
// the return.
TLEDM_EXPORT const char* REGCON(const void** block, int* flag) {
    if (block) *block = kRegconBlock;
    if (flag) *flag = 1;
    return kModuleName;
}
