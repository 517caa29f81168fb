// The push button of the pages with a coloured tooltip (shown after 500 ms,
// gone after 10 s) and a right-click menu chosen by its control id. The
// owning page tells the button what its greying rules need when the menu
// opens and which objects receive the commands.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <map>

#include "widgets/menu_button_menus.h"

class QLabel;
class QMenu;

namespace sparvik {

class CMenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit CMenuButton(int controlId, QWidget* parent = nullptr);
    ~CMenuButton() override;

    int ControlId() const { return m_nId; }
    void SetTooltipText(const QString& text);
    QString TooltipText() const { return m_strTooltip; }

    // Called when the menu opens; the page may commit pending work first.
    std::function<MenuButtonState()> m_stateProvider;
    // Receivers of the menu's commands; the parent unless set.
    void SetCommandTarget(MenuOwner owner, QObject* target) { m_targets[owner] = target; }

    // A button whose id the menu table gives to another page's button (the
    // program side panel's 1180 and 1189 are the track panel's too) shows
    // no menu.
    void SetWithoutMenu() { m_bWithoutMenu = true; }
    // Builds the menu for this button, null when it has none.
    QMenu* CreateMenu();
    // The tooltip window while it exists (tests).
    QLabel* TooltipWindow() const { return m_tip; }

protected:
    bool event(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // The window system's context-menu request (on the press, on Linux)
    // opens this button's own menu and goes no further: the window under
    // it would open its general menu over it.
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void PopupMenu(QPoint global);
    QPointer<QMenu> m_openMenu;
    void ShowTooltip();
    void HideTooltip();
    QObject* TargetFor(MenuOwner owner) const;
    MenuButtonMenu Menu() const;

    int m_nId;
    QString m_strTooltip;
    QLabel* m_tip = nullptr;
    QTimer m_showTimer, m_hideTimer;
    std::map<MenuOwner, QObject*> m_targets;
    bool m_bWithoutMenu = false;
};

}  // namespace sparvik
