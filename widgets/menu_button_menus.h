// The right-click menus of the programming and power pages' buttons, chosen
// by the button's control id, with the rules that grey or rename items.
// Plain data, so the rules are tested without a window.
#pragma once

#include <string>
#include <vector>

namespace sparvik {

// Who receives the chosen command.
enum class MenuOwner { None, Parent, PowerPage, ProgrammingView, TrackProgPage };

struct MenuButtonItem {
    MenuButtonItem(int id_, std::string text_, bool enabled_ = true, std::vector<MenuButtonItem> submenu_ = {})
        : id(id_), text(std::move(text_)), enabled(enabled_), submenu(std::move(submenu_)) {}
    int id = 0;              // 0 for a separator
    std::string text;        // UTF-8
    bool enabled = true;
    std::vector<MenuButtonItem> submenu;  // a pop-up when not empty
};

struct MenuButtonMenu {
    int menuId = 0;  // 0: the button has no menu
    MenuOwner owner = MenuOwner::None;
    std::vector<MenuButtonItem> items;
};

// What the owning page knows when the menu opens.
struct MenuButtonState {
    int viewCodeType = 0;             // the programming view's device's dialect
    bool fileNameEmpty = true;        // the main window's file-name box
    bool trackEmpty = true;           // the current track has no elements
    int pickState = 0;
    int lastMoveFlags = 0;            // move flags of the current track's last element
    bool taperProgramming = false;
    bool viewTwoFaces = false;
    bool firstTrackTextEmpty = true;
    int undoCount = 0;
    int undoCursor = -1;
};

MenuButtonMenu BuildMenuButtonMenu(int buttonId, const MenuButtonState& state);

}  // namespace sparvik
