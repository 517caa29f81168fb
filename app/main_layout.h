// Where everything of the main window goes for a given window size and the
// user's stored splits. Plain arithmetic on rectangles, so it is tested
// without a window; the main window applies the result to its children.
#pragma once

namespace sparvik {

// Left, top, right, bottom; right and bottom are exclusive.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The configuration's layout values; the layout rewrites them when the
// stored ones do not fit the window.
struct LayoutSettings {
    int mainLayoutFlag = 1;  // 1: the window covers the work area; 0: fixed 773 x 587
    int splitterX = 402;
    Rect windows[6] = {};    // tree, list, work areas: [0..2] work-area window, [3..5] fixed window
    int splitBottom1 = 456;
    int splitBottom2 = 298;
};

struct MainLayout {
    int width = 0, height = 0;
    Rect frame, title, client;
    Rect layoutArea, layoutBar, splitBand;
    Rect treeArea, listArea, work;
    Rect pages, view, sidePane, modeSelector;
    Rect layoutBarFull, layoutAreaFull, deviceArea, deviceStrip;
    // Splitter bars by hit id: 0 tree/list, 1 list/work, 4 horizontal band,
    // 6 layout-area edge; the fixed window uses 2, 3 and 5.
    Rect splitBars[7];
    bool barUsed[7] = {};
    int layoutBarHeight = 0;
    // Title buttons and the square device buttons under the layout area.
    Rect btnExit, btnTray, btnMinimise, btnHelp;
    Rect btnSend, btnAddDevice, btnDeviceParams, btnCancelTransfers, btnDirectSend;
    Rect axisTrace, axisMonitor;
};

inline constexpr int kFixedWindowWidth = 773;
inline constexpr int kFixedWindowHeight = 587;

// width and height are the work area's for the covering window; the fixed
// window ignores them.
MainLayout ComputeMainLayout(int width, int height, LayoutSettings& settings);

// The splitter under a point, -1 for none.
int SplitterAt(const MainLayout& layout, int x, int y);

}  // namespace sparvik
