// The tray icon and bringing the main window to the front.
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>

#include "app/main_dlg.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/messages.h"

namespace sparvik {
namespace {
constexpr unsigned kLButtonUp = 0x0202, kLButtonDblClk = 0x0203, kRButtonUp = 0x0205;
}

void CMainDlg::MoveToTray() {
    // Without a notification area the hidden window could not be reached
    // again: it is minimised instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    if (!m_tray) {
        QIcon icon = windowIcon();
        if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        m_tray = new QSystemTrayIcon(icon, this);
        m_tray->setToolTip(windowTitle().left(63));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) OnTrayNotify(kTrayIconId, kLButtonUp);
            else if (r == QSystemTrayIcon::DoubleClick) OnTrayNotify(kTrayIconId, kLButtonDblClk);
            else if (r == QSystemTrayIcon::Context) OnTrayNotify(kTrayIconId, kRButtonUp);
        });
    }
    m_tray->show();
    hide();
}

QMenu* CMainDlg::CreateTrayMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("trayMenu"));
    menu->addAction(QStringLiteral("打开主窗口"), this, [this] { PostCommand(this, ID_MAIN_RESTORE); });
    // The owner text comes from the controller: plain text, no mnemonic.
    const QString owner = FromCp936(m_system.m_strReserved3).replace(u'&', QStringLiteral("&&"));
    menu->addAction(QStringLiteral("退出") + owner, this, [this] { PostCommand(this, ID_MAIN_EXIT); });
    return menu;
}

intptr_t CMainDlg::OnTrayNotify(int iconId, unsigned mouseMessage) {
    if (iconId != kTrayIconId) return 1;
    if (mouseMessage == kLButtonUp || mouseMessage == kLButtonDblClk) {
        OnRestore();
    } else if (mouseMessage == kRButtonUp) {
        QMenu* menu = CreateTrayMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(QCursor::pos());
    }
    return 0;
}

void CMainDlg::OnRestore() {
    if (isVisible() && !isMinimized() && isActiveWindow()) return;
    hide();
    showNormal();
    if (m_bRelayoutPending) LayoutMainWindow();
    // Stay on top for a moment, which brings the window in front of another
    // program's even where a plain request for the front is refused.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
    QThread::msleep(20);
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
    activateWindow();
}

}  // namespace sparvik
