#include "control/ui/control_host.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/messages.h"

namespace sparvik {

// ---- hot keys -------------------------------------------------------------------

MachineHotkeyFilter::MachineHotkeyFilter(QObject* machinePanel, QWidget* scope, QObject* parent)
    : QObject(parent), m_panel(machinePanel), m_scope(scope) {}

bool MachineHotkeyFilter::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* k = static_cast<QKeyEvent*>(e);
        auto* w = static_cast<QWidget*>(watched);
        int vk = 0;
        switch (k->key()) {
            case Qt::Key_F3: vk = kKeyF3; break;
            case Qt::Key_F4: vk = kKeyF4; break;
            case Qt::Key_F9: vk = kKeyF9; break;
            case Qt::Key_F11: vk = kKeyF11; break;
            default: break;
        }
        // A key an inner widget ignores travels up to its parents as the
        // same event: it counts only where it arrives first.
        QWidget* focus = QApplication::focusWidget();
        const bool first = focus ? w == focus : w->isWindow();
        if (vk != 0 && first && !k->isAutoRepeat() && m_panel && (!m_scope || w->window() == m_scope->window())) {
            PostAppMessage(m_panel, WM_MACHINE_HOTKEY, static_cast<uintptr_t>(vk));
        }
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace sparvik
