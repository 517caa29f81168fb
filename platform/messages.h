// Window messages between threads and objects: a message number with two
// parameters (and, where a value must travel with it, a payload) is posted
// to a QObject and dispatched on that object's thread by its event().
// WM_COMMAND carries a command id in wParam.
#pragma once

#include <QEvent>
#include <QObject>
#include <any>
#include <cstdint>

namespace sparvik {

inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_USER = 0x0400;
// Mouse messages that one window forwards to another; the point travels as
// a QPoint payload in the target's client coordinates.
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
// The main window's tile editing: nudge the selected tiles by an arrow key
// (wParam a Qt::Key), show the rubber frame round one tile (wParam = device
// index x 65536 + layout index).
inline constexpr unsigned WM_NUDGE_TILES = WM_USER + 3;
inline constexpr unsigned WM_PANEL_TRACKER = WM_USER + 150;
// F3, F4, F9 and F11 for the machine control panel, wherever they are typed
// in the main window (wParam: the key's Windows code).
inline constexpr unsigned WM_MACHINE_HOTKEY = WM_USER + 107;

class AppMessageEvent : public QEvent {
public:
    AppMessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam, std::any payload = {});
    static QEvent::Type EventType();

    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    std::any payload;  // a value (never a raw pointer) that travels with the message
};

// Queues the message for target; safe from any thread. The target must be
// alive when this is called; posted messages of a destroyed target are dropped.
void PostAppMessage(QObject* target, unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0,
                    std::any payload = {});
// Queues WM_COMMAND with the command id.
void PostCommand(QObject* target, int id, intptr_t lParam = 0);
// Delivers the message at once on the calling thread (the target's thread).
bool SendAppMessage(QObject* target, unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);

// The message in an event, or nullptr when the event is something else.
inline const AppMessageEvent* AsAppMessage(const QEvent* e) {
    return e && e->type() == AppMessageEvent::EventType() ? static_cast<const AppMessageEvent*>(e) : nullptr;
}

}  // namespace sparvik
