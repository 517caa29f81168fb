#include "app/mode_placement.h"

#include <algorithm>

#include "core/entity_data.h"

namespace sparvik {

int ModeTabAt(int w, int h, int x, int y) {
    const Rect shrunk{1, 1, w - 1, h - 1};
    if (!shrunk.Contains(x, y)) return -1;
    const int H = shrunk.Height() + 2;
    const int top = shrunk.top;
    if (y < top + H / 4) return 0;
    if (y < top + H / 2) return 1;
    if (y < top + 3 * H / 4) return 2;
    return 3;
}

Rect ModeTabBand(int w, int h, int k, int margin) {
    const Rect shrunk{1, 1, w - 1, h - 1};
    const int H = shrunk.Height() + 2;
    const int Q = H / 2 - H / 4;
    return {shrunk.left, shrunk.top + k * Q - margin, shrunk.right + 1, shrunk.top + (k + 1) * Q + margin};
}

bool ProgramHasTwoFaces(const CEntityData& top) {
    return top.m_nTrackMode >= 2 || (top.m_nTrackMode == 1 && top.m_bModeB != 0);
}

ControlsPlacement PlaceControls(const ControlsInput& in) {
    ControlsPlacement c;
    const int x0 = in.pages.left + 1, yT = in.pages.bottom + 29, yB = in.work.bottom - 12;
    const int yM = (yT + yB) / 2, W = in.work.right;
    const bool track = in.mode == kModeTrackProgram;
    if (track && in.viewTwoFaces) {
        c.code2 = {x0, yT, W, yM};
        c.code3 = {x0, yM, W, yB};
    } else {
        c.code2 = {x0, yT, W, yB};
    }
    // The folder tree over the file list; where the column under the
    // tallest page leaves either of them fewer than five rows, side by side
    // (the tree at the left) over the column's whole height, in every mode
    // alike so that the panes do not jump when the mode changes.
    const int yTallest = (in.allPages.Height() > 0 ? in.allPages.bottom : in.pages.bottom) + 29;
    if ((yB - yTallest) / 2 - 2 < kMinFilePaneHeight && W - x0 >= kMinSideBySidePanesWidth) {
        const int split = x0 + (W - x0) * 2 / 5;
        c.folderTree = {x0, yT, split - 2, yB};
        c.fileList = {split + 2, yT, W, yB};
    } else {
        c.folderTree = {x0, yT, W, yM - 2};
        c.fileList = {x0, yM + 2, W, yB};
    }
    if (!track && in.deviceTwoFaces) {
        c.code4 = {x0, yT, W, yM};
        c.code5 = {x0, yM, W, yB};
    } else {
        c.code4 = {x0, yT, W, yB};
    }
    c.showLedIndicators = !track;
    c.showTrace = !track;
    c.showTrack = track && !in.previewFlag;
    c.showMonitor = c.showCode = track && in.previewFlag;
    if (in.codeTab == 0) {
        c.showTree = c.showList = true;
    } else if (track) {
        c.showCode2 = true;
        c.showCode3 = in.viewTwoFaces;
    } else {
        c.showCode4 = true;
        c.showCode5 = in.deviceTwoFaces;
    }
    return c;
}

PanelsPlacement PlacePanels(const MainLayout& m, const PanelNeeds& needs) {
    PanelsPlacement p;
    const int W = m.work.right, B = m.work.bottom;
    p.layoutBar = m.layoutBarFull;
    p.layoutArea = m.layoutAreaFull;
    const int top = p.layoutArea.top;
    // The right column: the mode strip (31 pixels) beside the pages and,
    // under a page, the code tab and boxes. The boxes are as wide as a
    // whole code line, but the view keeps at least half the window.
    const int columnWidth = std::clamp(needs.codeWidth + 31, 363, std::max(363, (W - 3) / 2));
    const int pageWidth = columnWidth - 31;
    // The pages (and the mode strip) reach as far as the tallest page's
    // content while the code boxes keep their least height; a shorter page
    // leaves the rest to the code column (ShortenPage).
    const int pageTop = top + 43;
    const int roomy = B - 12 - kMinCodeColumnHeight - 29 - pageTop;
    const int pageHeight = std::max(308, std::min(needs.pageHeight, roomy));
    p.layoutArea.bottom = pageTop + pageHeight + 44;
    const Rect& a = p.layoutArea;
    p.pages = {W - pageWidth, pageTop, W, a.bottom - 44};
    p.modeSelector = {p.pages.left - 31, p.pages.top, p.pages.left - 3, a.bottom - 44};
    p.tabCode = {p.pages.left, p.pages.bottom + 3, W, p.pages.bottom + 28};
    p.view = {3, a.top + 43, p.pages.left - 31, B - 12};
    p.statusBar = {4, p.view.top - 18, W, p.view.top};
    p.ledStrip = {4, p.view.bottom, m.sidePane.left - 150, p.view.bottom + 18};
    const int mid = (p.view.top + p.view.bottom) / 2;
    p.preview = {p.view.left, p.view.top, p.view.right, mid};
    p.codeBox = {p.view.left, mid, p.view.right, p.view.bottom};
    return p;
}

Rect ShortenPage(const Rect& pages, int contentHeight) {
    Rect r = pages;
    r.bottom = std::min(pages.bottom, pages.top + std::max(contentHeight, 100));
    return r;
}

}  // namespace sparvik
