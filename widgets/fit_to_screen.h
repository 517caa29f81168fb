// Sizing a dialog that may be taller than a small screen.
#pragma once

class QWidget;

namespace sparvik {

// Sizes the window to its content, at most to the work area of its screen
// less a title bar and border (its layout shrinks or scrolls then), and
// places it over its parent, or in the middle of the screen, so that its
// title bar stays inside the work area.
void FitToScreen(QWidget& window);

}  // namespace sparvik
