/*
 * Both ways of delivery wrap a message in one event type registered with Qt: posting gives a heap
 * event to Qt's queue, which then owns and deletes it, while sending lends a stack event that is
 * finished with when the call returns.
 */
#include "platform/messages.h"

#include <QCoreApplication>

namespace sparvik {

QEvent::Type AppMessageEvent::EventType() {
    // The static registers the number once, on the first call; a fresh number per call would make
    // AsAppMessage miss these events.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

AppMessageEvent::AppMessageEvent(unsigned msg, uintptr_t w, intptr_t l, std::any p)
    : QEvent(EventType()), message(msg), wParam(w), lParam(l), payload(std::move(p)) {}

void PostAppMessage(QObject* target, unsigned message, uintptr_t wParam, intptr_t lParam, std::any payload) {
    if (!target) return;
    QCoreApplication::postEvent(target, new AppMessageEvent(message, wParam, lParam, std::move(payload)));
}

void PostCommand(QObject* target, int id, intptr_t lParam) {
    PostAppMessage(target, WM_COMMAND, static_cast<uintptr_t>(id), lParam);
}

bool SendAppMessage(QObject* target, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (!target) return false;
    AppMessageEvent e(message, wParam, lParam);
    return QCoreApplication::sendEvent(target, &e);
}

}  // namespace sparvik
