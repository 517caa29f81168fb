// The canvas context menu as a QMenu built from the model's item list.
#pragma once

#include <QMenu>
#include <vector>

#include "view/track_view_menu.h"

namespace sparvik {

// Each action carries its command id as data; greyed items are disabled.
QMenu* BuildCanvasMenu(const std::vector<ContextMenuItem>& items, QWidget* parent);

}  // namespace sparvik
