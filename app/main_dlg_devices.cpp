// The main window's commands on devices and layouts: add a device, ask a
// device for its settings and edit them when they arrive, cancel the
// selected devices' transfers, link the shown folder as a program folder,
// and the key and wheel routing ahead of the children.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "app/device_commands.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "comm/system_comm_context.h"
#include "app/main_link.h"
#include "app/main_menu_model.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/tile_tracker.h"
#include "comm/send_engine.h"
#include "config/device_param_edit.h"
#include "config/system_info.h"
#include "config/ui/device_param_dlg.h"
#include "control/ui/machine_panel.h"
#include "platform/codepage.h"
#include "platform/messages.h"

namespace sparvik {

// The trace view drops updates posted for device records deleted since (main_dlg_trace.cpp).
void NoteDevicesDeleted(TraceHost& host);

namespace {

constexpr int ID_DEVICE_PARAMS_ARRIVED = 1053;
constexpr uint8_t CMD_READ_SETTINGS = 167;
constexpr uint8_t CMD_APPLY_SETTINGS = 158;
constexpr uint8_t CMD_SEND_RECEIVER_SETTINGS = 104;
constexpr uint8_t CMD_POLL = 119;

// The rubber frame of the layout edit mode with this window's rules.
class CRubberTracker : public TileTracker {
public:
    CRubberTracker(CMainDlg& dlg, const Rect& r, int layout, int device)
        : TileTracker(&dlg, r, layout, device), m_dlg(dlg), m_rcLast(r) {}

    void AdjustRect(int, Rect& r) override {
        const CDeviceInfo* d = m_dlg.System().GetDevice(Layout(), Device());
        r = AdjustTrackerRect(r, m_rcLast, m_dlg.Layout().layoutArea, m_dlg.Layout().layoutBar,
                              d->m_nAddress != kNoAddress && !d->m_bSmallPanel, d->m_rcPanel);
        m_rcLast = r;
    }

private:
    CMainDlg& m_dlg;
    // The first drag compares with the tile itself.
    Rect m_rcLast;
};

}  // namespace

TileTracker* MakeRubberTracker(CMainDlg& dlg, const Rect& r, int layout, int device) {
    return new CRubberTracker(dlg, r, layout, device);
}

bool CMainDlg::OnMainCommand(int id, const std::any& payload) {
    switch (id) {
        case ID_BTN_ADD_DEVICE:
        case ID_ADD_DEVICE: AddDevice(); return true;
        case ID_BTN_DEVICE_PARAMS:
        case ID_DEVICE_SETTINGS: RequestDeviceParams(); return true;
        case ID_BTN_CANCEL_TRANSFERS:
        case ID_DELETE_DEVICE:
            if (m_system.m_bLayoutEditMode) DeleteSelectedDevices();
            else CancelSelectedTransfers();
            return true;
        case ID_ADD_LAYOUT: AddLayout(); return true;
        case ID_ADD_TO_MY_PROGRAMS: AddFolderLink(); return true;
        case ID_DEVICE_PARAMS_ARRIVED: {
            if (const auto* pair = std::any_cast<std::pair<int, int>>(&payload)) {
                OnDeviceParamsArrived(pair->first, pair->second);
            } else if (!m_system.m_arrSelected.empty()) {
                const uint16_t p = m_system.m_arrSelected.front();
                OnDeviceParamsArrived(CSystemInfo::PairLayout(p), CSystemInfo::PairDevice(p));
            }
            return true;
        }
        case ID_VIEW_LARGE_ICONS: OnViewMode(0); return true;
        case ID_VIEW_DETAILS: OnViewMode(1); return true;
        case ID_VIEW_SMALL_ICONS: OnViewMode(2); return true;
        case ID_VIEW_LIST: OnViewMode(3); return true;
        case ID_SORT_NAME_UP: OnSortCommand(true, true); return true;
        case ID_SORT_NAME_DOWN: OnSortCommand(true, false); return true;
        case ID_SORT_TIME_UP: OnSortCommand(false, true); return true;
        case ID_SORT_TIME_DOWN: OnSortCommand(false, false); return true;
        case ID_COPY_FILE: OnCopyFile(true); return true;
        case ID_CUT_FILE: OnCopyFile(false); return true;
        case ID_PASTE_FILE: OnPasteFile(); return true;
        case ID_DELETE_FILE: OnDeleteFile(); return true;
        case ID_SAVE_OR_DEMO: OnSaveProgramFile(); return true;
        case ID_BTN_HELP: ShowHelp(); return true;
        default: return false;
    }
}

void CMainDlg::AddDevice() {
    if (!sparvik::AddDevice(m_system, m_nShownLayout, m_layout.layoutArea)) return;
    ArrangeDevicePanels(m_nShownLayout);
}

void CMainDlg::RequestDeviceParams() {
    CDeviceInfo* d = m_modeSelector ? m_modeSelector->GetCurrentDevice() : nullptr;
    if (d && m_bLinkUp && !d->m_bAddressLost && m_link) {
        m_link->Engine().SendDeviceCommand(m_modeSelector->m_nLayout, m_modeSelector->m_nDevice, CMD_READ_SETTINGS,
                                           "A", 125, true);
        return;
    }
    Show(Cp936(u8"USB通讯离线状态不能完成该操作。"), Cp936(u8"提示"));
}

void CMainDlg::OnDeviceParamsArrived(int layout, int device) {
    if (!m_system.IsRealDevice(layout, device)) return;
    CDeviceParamDlg dlg(m_system, this);
    if (m_messageBoxHook) dlg.m_messageHook = m_messageBoxHook;
    dlg.SelectDevice(layout, device);
    if (dlg.DoModal() != QDialog::Accepted) return;
    // The record may have gone while the dialog was open; the run state
    // that changed meanwhile stays the live record's.
    if (!m_system.IsRealDevice(layout, device)) return;
    CDeviceInfo& live = *m_system.GetDevice(layout, device);
    ApplyEditedDevice(dlg.m_device, live);
    // A state poll not yet sent would ask with the old settings.
    if (!live.m_queue.empty() && live.m_queue.back().m_nCode == CMD_POLL && live.m_queue.back().m_nSent == 0)
        live.m_queue.pop_back();
    if (m_link) {
        m_link->Engine().SendDeviceCommand(layout, device, CMD_APPLY_SETTINGS, "A", 110, true);
        m_link->Engine().SendDeviceCommand(layout, device, CMD_SEND_RECEIVER_SETTINGS, "A", 98, false);
    }
    ApplyFtpSettings();
}

void CMainDlg::CancelSelectedTransfers() {
    if (!m_link) return;
    CancelTransferHooks hooks;
    hooks.resetTile = [this](int l, int d) {
        if (m_onTransferCancelled) m_onTransferCancelled(l, d);
    };
    // The port job of a local serial device is stopped by the serial code.
    hooks.abortSerial = [this](int l, int d) {
        if (m_abortSerialTransfer) m_abortSerialTransfer(l, d);
    };
    sparvik::CancelSelectedTransfers(m_system, m_link->Engine(), m_link->Context(), hooks);
}

void CMainDlg::DeleteSelectedDevices() {
    if (m_system.m_arrSelected.empty()) return;
    if (!Ask(Cp936(u8"确实要删除选定的设备吗？"), Cp936(u8"注意"))) return;
    if (m_pTracker) {
        const Rect r = m_pTracker->TrueRect();
        delete m_pTracker;
        m_pTracker = nullptr;
        InvalidatePanel(r);
    }
    const int shown = m_nShownLayout;
    const DeleteDevicesResult r = sparvik::DeleteSelectedDevices(m_system, shown, [this](CDeviceInfo& d) {
        if (m_onDeviceDeleted) m_onDeviceDeleted(d);
        d.m_pPanel = nullptr;
    });
    if (r.deleted == 0) return;
    if (m_traceHost) NoteDevicesDeleted(*m_traceHost);
    m_nShownLayout = r.shownLayout;
    if (r.layoutRemoved && m_layoutBar) m_layoutBar->update();
    ArrangeDevicePanels(m_nShownLayout);
    // The current device may have been one of them.
    if (m_modeSelector && !m_system.IsRealDevice(m_modeSelector->m_nLayout, m_modeSelector->m_nDevice)) {
        m_modeSelector->m_nLayout = -1;
        m_modeSelector->m_nDevice = 0;
    }
}

void CMainDlg::AddLayout() {
    if (!m_system.m_bLayoutEditMode) return;
    const int index = sparvik::AddLayout(m_system, m_layoutBar ? m_layoutBar->m_nHeight : 0);
    if (index < 0) return;
    m_nShownLayout = index;
    ArrangeDevicePanels(index);
    if (m_layoutBar) m_layoutBar->update();
}

void CMainDlg::AddFolderLink() {
    const std::string folder = ToCp936(m_editFolder->text());
    if (folder.empty()) return;
    if (!AddFolderLinkEntry(m_system, folder)) {
        Show(Cp936(u8"在我的程序中已经包含该文件夹"), Cp936(u8"出错"));
        return;
    }
    if (m_folderTree) {
        m_folderTree->InsertLinkItem(m_system.m_arrFolderLinks.size() - 1);
        // The new folder is watched like the other links.
        m_folderTree->RefreshDrives(true);
    }
}

namespace {

class InputRouter : public QObject {
public:
    explicit InputRouter(CMainDlg& dlg) : QObject(&dlg), m_dlg(dlg) {}
    bool eventFilter(QObject* target, QEvent* e) override { return m_dlg.RouteInput(target, e); }

private:
    CMainDlg& m_dlg;
};

}  // namespace

void CMainDlg::SetPageScroll(QWidget* page, int offset) {
    const int s = page->property("scrollOffset").toInt();
    if (offset != s) page->scroll(0, offset - s);
    page->setProperty("scrollOffset", offset);
    if (page == m_machinePanel) m_machinePanel->m_nScrollPos = offset;
    page->update();
}

void CMainDlg::InstallInputRouter() { qApp->installEventFilter(new InputRouter(*this)); }

bool CMainDlg::RouteInput(QObject* target, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        // Only keys meant for this window and its children.
        auto* w = qobject_cast<QWidget*>(target);
        if (!w || w->window() != this) return false;
        // An unhandled key travels on to the parents as the same event:
        // route it once, where it arrives first.
        const auto* k = static_cast<QKeyEvent*>(e);
        static const QKeyEvent* lastEvent = nullptr;
        static quint64 lastStamp = 0;
        static int lastKey = 0;
        if (k == lastEvent && k->timestamp() == lastStamp && k->key() == lastKey) return false;
        lastEvent = k;
        lastStamp = k->timestamp();
        lastKey = k->key();
        switch (k->key()) {
            // F3, F4, F9 and F11 reach the machine panel through its own
            // application-wide filter.
            case Qt::Key_F8:
                if (m_pTrackView) m_pTrackView->m_nearestSnap = m_pTrackView->m_nearestSnap ? 0 : 1;
                return false;
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (m_system.m_bLayoutEditMode && !m_system.m_arrSelected.empty() && !k->isAutoRepeat()) {
                    const bool shift = (k->modifiers() & Qt::ShiftModifier) != 0;
                    PostAppMessage(this, WM_NUDGE_TILES, static_cast<uintptr_t>(k->key()), shift ? 3 : 0);
                    return true;
                }
                return false;
            case Qt::Key_Delete:
                if (m_system.m_bLayoutEditMode && !m_system.m_arrSelected.empty() &&
                    !qobject_cast<QLineEdit*>(w)) {
                    DeleteSelectedDevices();
                    return true;
                }
                return false;
            default: return false;
        }
    }
    if (e->type() == QEvent::Wheel) {
        auto* w = qobject_cast<QWidget*>(target);
        if (!w || w->window() != this || !w->isWidgetType()) return false;
        const auto* wh = static_cast<QWheelEvent*>(e);
        const QPoint p = mapFromGlobal(wh->globalPosition().toPoint());
        if (WheelOverMonitor(p, wh->angleDelta().y())) return true;
        // Views and code boxes take the wheel themselves: the widget under
        // the pointer receives it. The pages scroll here.
        if (!m_layout.pages.Contains(p.x(), p.y()) || !m_modeSelector) return false;
        QWidget* page = PageOfMode(m_modeSelector->m_nMode);
        if (!page || !page->isVisible()) return false;
        // The page's own height is what shows of it, and its controls may
        // reach further than the nominal content: both are measured so that
        // every row can be wheeled into view.
        const int nominal = m_modeSelector->m_nMode == kModeMachinePanel ? kAuxPageContentHeight : kPageContentHeight;
        const int c = PageContentHeight(page->property("contentHeight").toInt(), page->layout() != nullptr,
                                        page->height(), nominal);
        const int h = page->height();
        const int s = page->property("scrollOffset").toInt();
        const int ns = ScrollPageOffset(s, wh->angleDelta().y(), c, h);
        if (ns != s) SetPageScroll(page, ns);
        return true;
    }
    return false;
}

}  // namespace sparvik
