/*
 * Turns the model's item list into a new QMenu under the given parent, keeping the list's order;
 * an id of 0 gives a separator without command data.
 */
#include "view/ui/canvas_menu.h"

#include "platform/codepage.h"

namespace sparvik {

QMenu* BuildCanvasMenu(const std::vector<ContextMenuItem>& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const ContextMenuItem& it : items) {
        if (it.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(FromCp936(it.text));
        a->setData(it.id);
        a->setEnabled(!it.grayed);
        a->setCheckable(it.checkable);
        a->setChecked(it.checked);
    }
    return menu;
}

}  // namespace sparvik
