// The main window's context menu, the two tests of the selected devices,
// and the tile editing of the layout edit mode (rubber frame and nudging).
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/tile_tracker.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "platform/messages.h"
#include "widgets/edit_ex.h"

namespace sparvik {

// The caller owns the returned tracker: OnPanelTracker keeps it in m_pTracker, and it is deleted
// there or in OnNudgeTiles.
TileTracker* MakeRubberTracker(CMainDlg& dlg, const Rect& r, int layout, int device);

namespace {

// Qt takes a single & in an action's text as the mark of a shortcut letter, so each is doubled:
// "R&D" is passed as "R&&D" and shows as "R&D".
QString MenuText(const std::string& utf8) { return QString::fromStdString(utf8).replace(u'&', QStringLiteral("&&")); }

// Calls itself for nested menus, handing the same target down. An item with a submenu is only a
// heading: its id and check state are not used.
void AddItems(QMenu* menu, const std::vector<MainMenuItem>& items, QObject* target) {
    for (const MainMenuItem& item : items) {
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(MenuText(item.text));
            sub->setEnabled(item.enabled);
            AddItems(sub, item.submenu, target);
        } else if (item.IsSeparator()) {
            menu->addSeparator();
        } else {
            QAction* a = menu->addAction(MenuText(item.text));
            a->setData(item.id);
            a->setEnabled(item.enabled);
            a->setCheckable(item.checkable);
            a->setChecked(item.checked);
            const int id = item.id;
            // The guarded pointer turns null if the target is destroyed first, and the choice then
            // posts nothing.
            QPointer<QObject> t(target);
            QObject::connect(a, &QAction::triggered, menu, [t, id] {
                if (t) PostCommand(t.data(), id);
            });
        }
    }
}

bool Contains(const Rect& r, QPoint p) { return r.Contains(p.x(), p.y()); }

}  // namespace

// Takes p in the window's own coordinates and gathers what BuildMainMenuModel needs.
MainMenuState CMainDlg::MenuStateAt(QPoint p) {
    MainMenuState s;
    s.inFileList = m_fileList->isVisible() && m_fileList->geometry().contains(p);
    s.rowClicked = s.inFileList && m_nMenuFileRow >= 0;
    s.sortAscending = m_fileList->Core().m_bAscending != 0;
    std::vector<std::string> pasteable;
    // Only the result counts here; the file list that was read is dropped.
    s.clipboardPasteable = ReadClipboardFiles(pasteable) != 0;
    const QString name = m_editFileName->text();
    s.fileNameSet = !name.isEmpty();
    // Upper-casing makes the test ignore case, so "part.qtk" passes too.
    s.fileIsQtk = name.toUpper().endsWith(QStringLiteral(".QTK"));
    s.codeBoxVisible = m_editCode[0]->isVisible();
    s.inCodeBox = Contains(m_rcCodeBox, p);
    // Where the two rectangles overlap, the code box wins, so both flags are never set together.
    s.inPreview = !s.inCodeBox && Contains(m_rcPreview, p);
    if (QTreeWidgetItem* item = m_folderTree->currentItem()) {
        // Climbs to the top-level ancestor; root != item then rules out the top-level entry
        // itself.
        QTreeWidgetItem* root = item;
        while (root->parent()) root = root->parent();
        s.treeItemBelowMyComputer = root != item && root->text(0) == QStringLiteral("我的电脑");
    }
    s.showGraphics = m_system.m_bShowGraphics != 0;
    s.layoutEditMode = m_system.m_bLayoutEditMode != 0;
    s.anySelected = !m_system.m_arrSelected.empty();
    s.fileViewMode = m_system.m_nFileViewMode;
    s.sortByName = m_system.m_bSortByName != 0;
    s.uploadOffered = UploadRequestOffered(m_system, m_tileSerialState, p.x(), p.y());
    s.transferUnderWay = !m_system.m_arrSelected.empty() && IsSelectionBusy();
    return s;
}

void CMainDlg::OnContextMenu(QPoint p) {
    const MainMenuState state = MenuStateAt(p);
    // Noted at opening, since popup() returns at once and the chosen command runs later.
    m_bMenuOnMonitor = m_monitorView->isVisible() && m_monitorView->geometry().contains(p) ? 1 : 0;
    if (m_pContextMenu) m_pContextMenu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mainContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddItems(menu, BuildMainMenuModel(state), this);
    m_pContextMenu = menu;
    menu->popup(mapToGlobal(p));
}

void CMainDlg::OnFileListRightClick(int row, QPoint globalPos) {
    // The row is set only around this call: MenuStateAt reads it before the menu pops up, and a
    // menu opened elsewhere must not find a stale row.
    m_nMenuFileRow = row;
    OnContextMenu(mapFromGlobal(globalPos));
    m_nMenuFileRow = -1;
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* e) {
    OnContextMenu(e->pos());
    e->accept();
}

// The namespace must be spelled out, or the name would find this member, which takes no arguments.
bool CMainDlg::IsSelectionBusy() const { return sparvik::IsSelectionBusy(m_system, m_tileSerialState); }

bool CMainDlg::CheckSelectionLink() const { return sparvik::CheckSelectionLink(m_system, m_tileSerialState); }

void CMainDlg::InvalidatePanel(const Rect& r) {
    // The background painter fills the device area; the tiles over it are
    // windows of their own and repaint themselves.
    update(QRect(r.left, r.top, r.Width(), r.Height()));
}

void CMainDlg::OnPanelTracker(uintptr_t wParam) {
    if (!m_system.m_bLayoutEditMode) return;
    // The old frame goes before the new device is checked, so a message naming no real device just
    // removes it.
    delete m_pTracker;
    m_pTracker = nullptr;
    // The low 16 bits carry the layout, the next 16 the device: 0x00030001 means layout 1, device
    // 3.
    const int layout = static_cast<int>(wParam & 0xFFFF);
    m_nTrackerDevice = static_cast<int>((wParam >> 16) & 0xFFFF);
    if (!m_system.IsRealDevice(layout, m_nTrackerDevice)) return;
    const DeviceRect& t = m_system.GetDevice(layout, m_nTrackerDevice)->m_rcPanel;
    m_pTracker = MakeRubberTracker(*this, {t.left, t.top, t.right, t.bottom}, m_nShownLayout, m_nTrackerDevice);
}

void CMainDlg::OnNudgeTiles(int key, bool rightShift, bool leftShift) {
    if (!m_system.m_bLayoutEditMode) return;
    if (m_pTracker) {
        // The rectangle is read before the tracker is deleted, as it is needed to repaint where
        // the frame stood.
        const Rect r = m_pTracker->TrueRect();
        delete m_pTracker;
        m_pTracker = nullptr;
        InvalidatePanel(r);
    }
    const std::vector<Rect> before = NudgeTiles(m_system, m_layout.layoutArea, {key, rightShift, leftShift});
    // Each former place is repainted one pixel wider on every side: 10,10,50,40 becomes 9,9,51,41.
    for (const Rect& r : before) InvalidatePanel({r.left - 1, r.top - 1, r.right + 1, r.bottom + 1});
}

}  // namespace sparvik
