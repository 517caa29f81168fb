/*
 * Draws the start-up picture in code, with no image file; Show() places the window and asks for
 * its first paint directly.
 */
#include "app/splash_window.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace sparvik {

CSplashWnd::CSplashWnd() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFixedSize(kWidth, kHeight);
    // Closing only hides the window; the object stays with its creator.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

bool CSplashWnd::Show() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // The screen's own origin is added: with left 1920 and width 1920, x is 1920 + 750 = 2670.
        move(s.left() + (s.width() - kWidth) / 2, s.top() + (s.height() - kHeight) / 2);
    }
    show();
    // A queued paint would wait for the event loop to turn.
    repaint();
    return isVisible();
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, kHeight);
    g.setColorAt(0, QColor(0x2B, 0x4C, 0x7E));
    g.setColorAt(1, QColor(0x0E, 0x1A, 0x2E));
    p.fillRect(rect(), g);
    p.setPen(QColor(0xC1, 0xC1, 0xC1));
    // The outline reaches one pixel past the given size, so 419 by 309 keeps its right and bottom
    // edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(26);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 90, kWidth, 50), Qt::AlignCenter, QStringLiteral("Sparvik"));
    QFont sub = font();
    sub.setPointSize(13);
    p.setFont(sub);
    p.drawText(QRect(0, 150, kWidth, 30), Qt::AlignCenter, QStringLiteral("线切割编程控制系统"));
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.drawText(QRect(0, 260, kWidth, 30), Qt::AlignCenter, QStringLiteral("正在启动…"));
}

}  // namespace sparvik
