// The main window's context menu as data: which items it holds, greys and
// checks for the place of the click and the state of the file list, the
// folder tree, the clipboard and the configuration; the two tests of the
// selected devices that the transfer commands run first; and the keyboard
// nudging of selected device tiles. No window is needed for any of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/main_layout.h"

namespace sparvik {

class CSystemInfo;

// Commands of the main context menu.
inline constexpr int ID_SEND_TO_TRANSMITTER = 32788;
inline constexpr int ID_SEND_PARTIAL_TRANSMITTER = 32808;
inline constexpr int ID_SEND_PARTIAL_CONTROLLER = 32837;
inline constexpr int ID_SEND_NO_PAUSE_TRANSMITTER = 32839;
inline constexpr int ID_SEND_NO_PAUSE_CONTROLLER = 32840;
inline constexpr int ID_SEND_DIRECT = 32836;
inline constexpr int ID_CANCEL_TRANSFER = 32838;
inline constexpr int ID_MODE_WORK = 32776;
inline constexpr int ID_MODE_EDIT = 32777;
inline constexpr int ID_MODE_LOCK = 32807;
inline constexpr int ID_ADD_DEVICE = 1075;
inline constexpr int ID_DELETE_DEVICE = 32772;
inline constexpr int ID_DEVICE_SETTINGS = 32771;
inline constexpr int ID_ADD_LAYOUT = 1076;
inline constexpr int ID_ADD_TO_MY_PROGRAMS = 32773;
inline constexpr int ID_SHOW_PROGRAM = 32778;
inline constexpr int ID_SHOW_GRAPHICS = 32779;
inline constexpr int ID_VIEW_LARGE_ICONS = 32781;
inline constexpr int ID_VIEW_SMALL_ICONS = 32787;
inline constexpr int ID_VIEW_LIST = 32786;
inline constexpr int ID_VIEW_DETAILS = 32784;
inline constexpr int ID_SORT_NAME_UP = 32782;
inline constexpr int ID_SORT_NAME_DOWN = 32797;
inline constexpr int ID_SORT_TIME_UP = 32783;
inline constexpr int ID_SORT_TIME_DOWN = 32798;
inline constexpr int ID_COPY_FILE = 32793;
inline constexpr int ID_CUT_FILE = 32794;
inline constexpr int ID_PASTE_FILE = 32796;
inline constexpr int ID_DELETE_FILE = 32795;
// "保存程序文件" and "刀路轨迹演示" share one command; the place of the
// click tells them apart.
inline constexpr int ID_SAVE_OR_DEMO = 32799;
inline constexpr int ID_UPLOAD_REQUEST = 32970;

struct MainMenuItem {
    int id = 0;  // 0: a separator, or a pop-up when submenu is not empty
    std::string text;  // UTF-8; outside texts are plain, never mnemonics
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    std::vector<MainMenuItem> submenu;
    bool IsSeparator() const { return id == 0 && submenu.empty(); }
};

// Where the right click was and what the parts of the window knew then.
// The file list, the folder tree and the clipboard fill their fields once
// they exist; until then they are false.
struct MainMenuState {
    bool inFileList = false;         // the file list is shown and the point is on it
    bool rowClicked = false;         // the click hit a row of the list
    bool clipboardPasteable = false; // the clipboard holds files that can be pasted
    bool fileNameSet = false;        // the file-name box is not empty
    bool fileIsQtk = false;          // its name ends in ".QTK", any case
    bool codeBoxVisible = false;     // code box 1042 is shown
    bool inCodeBox = false;
    bool inPreview = false;
    bool treeItemBelowMyComputer = false;
    bool showGraphics = false;
    bool layoutEditMode = false;     // tiles and layouts are being edited
    bool anySelected = false;        // at least one device tile is selected
    int fileViewMode = 0;
    bool sortByName = true;
    bool sortAscending = true;
    bool uploadOffered = false;      // UploadRequestOffered for the point
    bool transferUnderWay = false;   // a selected device is sending or receiving a program
};

std::vector<MainMenuItem> BuildMainMenuModel(const MainMenuState& state);

// The serial-port state of a device's tile (7 ready, 8 sending), -1 while
// the device has no tile.
using TileSerialState = std::function<int(int layout, int device)>;

// "请求上传程序" is offered for exactly one selected device that can be asked
// for its program and whose tile rectangle holds the point (client
// coordinates of the main window).
bool UploadRequestOffered(const CSystemInfo& system, const TileSerialState& serial, int x, int y);

// A transfer may not start: a selected device is busy sending, or nothing
// is selected. Pairs that no longer name a device are skipped.
bool IsSelectionBusy(const CSystemInfo& system, const TileSerialState& serial);
// A selected device cannot take a direct send: a wireless one without the
// extended link, an FTP one, or a local-serial one whose port is not ready.
bool CheckSelectionLink(const CSystemInfo& system, const TileSerialState& serial);

// Arrow keys of the tile editing (Qt::Key_Left ...) with the two Shift keys.
struct NudgeKeys {
    int key = 0;
    bool rightShift = false;
    bool leftShift = false;
};

// Moves or resizes the tile rectangles of the selected devices by one pixel,
// keeping the selection inside the layout area (without its left 50 px and
// 5 px inside every edge). Returns the rectangles before the change.
std::vector<Rect> NudgeTiles(CSystemInfo& system, const Rect& layoutArea, const NudgeKeys& keys);

}  // namespace sparvik
