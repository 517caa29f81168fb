/*
 * Limits a window's preferred size to the work area of one screen and then clamps its centred
 * position, both after the frame's thickness has been measured or assumed.
 */
#include "widgets/fit_to_screen.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace sparvik {

void FitToScreen(QWidget& w) {
    QWidget* over = w.parentWidget() ? w.parentWidget()->window() : nullptr;
    QScreen* s = over && over->screen() ? over->screen() : w.screen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    // The window manager's frame: known once the window was shown, else
    // a title bar and a thin border are assumed.
    int title = w.geometry().top() - w.frameGeometry().top();
    int border = w.geometry().left() - w.frameGeometry().left();
    if (!w.isVisible() || title <= 0) {
        title = std::max(32, w.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
        border = std::max(border, 4);
    }
    // With a work area of 1366 by 728, a title of 32 and a border of 4, the content gets at most
    // 1358 by 692.
    const QSize room(area.width() - 2 * border, area.height() - title - border);
    const QSize size = w.sizeHint().expandedTo(w.minimumSizeHint()).boundedTo(room);
    w.resize(size);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(over ? over->geometry().center() : area.center());
    // QRect::right() is the last pixel inside, hence the + 1. The std::max keeps the upper bound
    // from falling below the lower one, as std::clamp requires.
    const int left = std::clamp(r.left(), area.left() + border,
                                std::max(area.left() + border, area.right() + 1 - border - size.width()));
    const int top = std::clamp(r.top(), area.top() + title,
                               std::max(area.top() + title, area.bottom() + 1 - border - size.height()));
    w.move(left, top);
}

}  // namespace sparvik
