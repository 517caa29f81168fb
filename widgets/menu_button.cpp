/*
 * Gives a push button a right-click menu and a tooltip of its own. The menu is built anew for each
 * opening from the control's id and a state fetched through m_stateProvider, and the picked id
 * goes to the target found for the menu's owner. The tooltip is a separate label driven by two
 * timers: entering the button starts the first, showing the text starts the second, and leaving,
 * pressing or hiding stops both.
 */
#include "widgets/menu_button.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

#include "platform/messages.h"

namespace sparvik {
namespace {
// Menus show outside texts plainly: a '&' is no mnemonic.
QString MenuText(const std::string& utf8) { return QString::fromStdString(utf8).replace(u'&', QStringLiteral("&&")); }

// A filled submenu is tested first, so such an entry opens its list and its own id is never sent.
// Without one, id 0 means a separator.
void AddItems(QMenu* menu, const std::vector<MenuButtonItem>& items, const std::function<void(int)>& send) {
    for (const MenuButtonItem& item : items) {
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(MenuText(item.text));
            sub->setEnabled(item.enabled);
            AddItems(sub, item.submenu, send);
        } else if (item.id == 0) {
            menu->addSeparator();
        } else {
            QAction* a = menu->addAction(MenuText(item.text));
            a->setData(item.id);
            a->setEnabled(item.enabled);
            const int id = item.id;
            // send is copied into the slot, since the reference passed in may be gone by the time
            // the user picks an item.
            QObject::connect(a, &QAction::triggered, menu, [send, id] { send(id); });
        }
    }
}
}  // namespace

CMenuButton::CMenuButton(int controlId, QWidget* parent) : QPushButton(parent), m_nId(controlId) {
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(500);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(10000);
    connect(&m_showTimer, &QTimer::timeout, this, &CMenuButton::ShowTooltip);
    connect(&m_hideTimer, &QTimer::timeout, this, &CMenuButton::HideTooltip);
}

// The label is created without a parent, so Qt does not delete it along with the button.
CMenuButton::~CMenuButton() { delete m_tip; }

void CMenuButton::SetTooltipText(const QString& text) {
    m_strTooltip = text;
    if (m_tip) {
        m_tip->setText(text);
        m_tip->adjustSize();
    }
}

void CMenuButton::ShowTooltip() {
    if (m_strTooltip.isEmpty()) return;
    if (!m_tip) {
        m_tip = new QLabel(nullptr, Qt::ToolTip);
        m_tip->setTextFormat(Qt::PlainText);
        m_tip->setWordWrap(false);
        m_tip->setMaximumWidth(1000);
        m_tip->setMargin(3);
        QPalette pal = m_tip->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::ToolTipBase})
            pal.setColor(role, QColor(0, 86, 145));
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ToolTipText})
            pal.setColor(role, QColor(250, 250, 250));
        m_tip->setPalette(pal);
        m_tip->setAutoFillBackground(true);
    }
    m_tip->setText(m_strTooltip);
    m_tip->adjustSize();
    // Below and right of the pointer, kept inside the screen's work area:
    // a button at the right edge would put the text off the screen.
    // (Placed once shown: only then is the size of its frame known.)
    const QPoint cursor = QCursor::pos();
    QPoint at = cursor + QPoint(12, 18);
    m_tip->move(at);
    m_tip->show();
    if (QScreen* screen = QGuiApplication::screenAt(cursor)) {
        const QRect area = screen->availableGeometry();
        const QSize size = m_tip->frameGeometry().size();
        // In a work area from x 0 to 1919, a tip 300 wide with the pointer at x 1800 asks for 1812
        // and gets 1620. The outer max makes a tip wider than the area start at its left edge.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
        // Jumping above the pointer, rather than sliding up, keeps the tip from lying under it.
        if (at.y() + size.height() > area.bottom() + 1) at.setY(cursor.y() - 4 - size.height());
        m_tip->move(at);
    }
    m_hideTimer.start();
}

void CMenuButton::HideTooltip() {
    // Also cancels a tip still waiting for its delay, which would otherwise appear after the
    // pointer has left.
    m_showTimer.stop();
    m_hideTimer.stop();
    if (m_tip) m_tip->hide();
}

bool CMenuButton::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::Enter:
            m_showTimer.start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            HideTooltip();
            break;
        case QEvent::ToolTip:
            return true;  // our own tooltip
        default:
            break;
    }
    return QPushButton::event(e);
}

// An owner without a usable entry in m_targets falls back to the button's parent.
QObject* CMenuButton::TargetFor(MenuOwner owner) const {
    if (auto it = m_targets.find(owner); it != m_targets.end() && it->second) return it->second;
    return parent();
}

MenuButtonMenu CMenuButton::Menu() const {
    if (m_bWithoutMenu) return {};
    return BuildMenuButtonMenu(m_nId, m_stateProvider ? m_stateProvider() : MenuButtonState{});
}

QMenu* CMenuButton::CreateMenu() {
    const MenuButtonMenu m = Menu();
    if (m.menuId == 0) return nullptr;
    auto* menu = new QMenu(this);
    // Held weakly: the target may be destroyed while the menu is open, and the choice is then
    // dropped.
    QPointer<QObject> target = TargetFor(m.owner);
    AddItems(menu, m.items, [target](int id) {
        if (target) PostCommand(target.data(), id);
    });
    return menu;
}

void CMenuButton::PopupMenu(QPoint global) {
    // One right click opens one menu, whichever of its events comes first.
    if (m_openMenu && m_openMenu->isVisible()) return;
    if (QMenu* menu = CreateMenu()) {
        // Each opening makes a new menu, so without this the closed ones would pile up as children
        // of the button.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        m_openMenu = menu;
        menu->popup(global);
    }
}

void CMenuButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) PopupMenu(mapToGlobal(e->position().toPoint()));
    QPushButton::mouseReleaseEvent(e);
}

void CMenuButton::contextMenuEvent(QContextMenuEvent* e) {
    // With no menu to offer, the event is ignored so that Qt passes it on to the parent widget.
    if (Menu().menuId == 0) {
        e->ignore();
        return;
    }
    PopupMenu(e->globalPos());
    e->accept();
}

}  // namespace sparvik
