// Where the mode strip's tabs lie and where the main window's pages, views,
// code boxes and file panes go for each mode: plain arithmetic over the
// main-window layout, so the rules are tested without a window.
#pragma once

#include "app/main_layout.h"

namespace sparvik {

class CEntityData;

// The four modes of the strip.
inline constexpr int kModeProgramPanel = 0;   // "主控面板", page 216
inline constexpr int kModeMachinePanel = 1;   // "辅控面板", page 213
inline constexpr int kModeHfPanel = 2;        // "电源控制", page 221
inline constexpr int kModeTrackProgram = 3;   // "轨迹编程", page 234

// The tab under a point of the strip whose client rectangle is (0, 0, w, h);
// -1 on the one-pixel border and outside.
int ModeTabAt(int w, int h, int x, int y);
// The band of tab k grown by margin pixels above and below, for repainting.
Rect ModeTabBand(int w, int h, int k, int margin);

// A program with two faces: a taper or special-shape track.
bool ProgramHasTwoFaces(const CEntityData& top);

// The folder tree and the file list each keep at least this height (five
// rows, a header and the frame); side by side they need this width.
inline constexpr int kMinFilePaneHeight = 120;
inline constexpr int kMinSideBySidePanesWidth = 600;

struct ControlsInput {
    Rect pages;       // m_rcPages
    Rect work;        // m_rcWork: its right edge and bottom bound the column
    int mode = 1;
    int codeTab = 0;  // 0 "程序管理", 1 "代码窗口"
    bool viewTwoFaces = false;
    bool deviceTwoFaces = false;
    bool previewFlag = false;  // the programming page's preview switch
    Rect allPages;             // the tallest page's rectangle (empty: pages)
};

struct ControlsPlacement {
    Rect code2, code3, code4, code5, folderTree, fileList;
    bool showTrace = false, showTrack = false, showMonitor = false, showCode = false;
    bool showCode2 = false, showCode3 = false, showCode4 = false, showCode5 = false;
    bool showTree = false, showList = false;
    bool showLedIndicators = false;
};

// The right column under the pages and which views show, for one mode.
ControlsPlacement PlaceControls(const ControlsInput& in);

struct PanelsPlacement {
    Rect layoutBar, layoutArea, pages, modeSelector, tabCode, view, statusBar, ledStrip, preview, codeBox;
};

// What the right column must hold: the width a whole code line takes in
// the code boxes (frame and scroll bar included) and the height of the
// tallest side page. Zero keeps the fixed column of 363 x 308 pixels.
struct PanelNeeds {
    int codeWidth = 0;
    int pageHeight = 0;
};
// The code column keeps at least this height under the tallest page.
inline constexpr int kMinCodeColumnHeight = 170;

// The main window's one arrangement: pages at the right, the view area on
// the left, the status bar over it and the LED strip under it. The right
// column widens for a whole code line and the pages grow for their
// content as far as the window leaves room.
PanelsPlacement PlacePanels(const MainLayout& layout, const PanelNeeds& needs = {});
// The page of one mode within the pages' rectangle: as tall as its content
// (at least 100 pixels); the code tab and boxes follow under it.
Rect ShortenPage(const Rect& pages, int contentHeight);

}  // namespace sparvik
