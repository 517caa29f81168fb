// The canvas context menu as data: the window layer turns it into a popup
// and hands back the chosen command id.
#pragma once

#include <string>
#include <vector>

namespace sparvik {

struct ContextMenuItem {
    int id = 0;          // 0: a separator
    std::string text;    // CP936
    bool grayed = false;
    bool checked = false;
    bool checkable = false;
};

// Command ids of the canvas context menu.
inline constexpr int kCmdDeleteElement = 32870;
inline constexpr int kCmdDeleteElement2 = 32876;
inline constexpr int kCmdWholeTrack = 32872;
inline constexpr int kCmdRedo = 32873;
inline constexpr int kCmdGenerate = 32874;
inline constexpr int kCmdUndo = 32875;
inline constexpr int kCmdDrawLine = 32877;
inline constexpr int kCmdFillet = 32878;
inline constexpr int kCmdSimulate = 32879;
inline constexpr int kCmdQueryTrack = 32880;
inline constexpr int kCmdBreakCut = 32894;
inline constexpr int kCmdAutoProgramming = 32897;
inline constexpr int kCmdPriceTable = 32898;
inline constexpr int kCmdNearestSnap = 32910;
inline constexpr int kCmdTemplates = 32912;
inline constexpr int kCmdDrawCircle = 32913;

}  // namespace sparvik
