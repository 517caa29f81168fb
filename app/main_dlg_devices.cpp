// The main window's commands on devices and layouts: add a device, ask a
// device for its settings and edit them when they arrive, cancel the
// selected devices' transfers, link the shown folder as a program folder,
// and the key and wheel routing ahead of the children.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <optional>
#include <set>

#include "app/device_commands.h"
#include "app/folder_tree.h"
#include "comm/ui/device_panel.h"
#include "app/layout_bar.h"
#include "app/main_dlg.h"
#include "comm/system_comm_context.h"
#include "app/main_link.h"
#include "app/main_menu_model.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "control/ui/device_trace_view.h"
#include "app/main_dlg_panel.h"
#include "app/run_clocks.h"
#include "app/tile_tracker.h"
#include "comm/send_engine.h"
#include "comm/ui/ftp_service.h"
#include "comm/ui/ftp_server_control.h"
#include "config/device_param_edit.h"
#include "config/system_info.h"
#include "config/ui/device_param_dlg.h"
#include "comm/request_encoding.h"
#include "comm/settings_replies.h"
#include "control/ui/dialog_hub.h"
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

    // The tile takes the frame's rectangle; the configuration keeps it.
    void OnChangedRect(const Rect& r) override {
        if (!m_dlg.System().IsRealDevice(Layout(), Device())) return;
        CDeviceInfo& d = *m_dlg.System().GetDevice(Layout(), Device());
        d.m_rcPanel = {r.left, r.top, r.right, r.bottom};
        if (d.m_pPanel) d.m_pPanel->setGeometry(r.left, r.top, r.Width(), r.Height());
        m_dlg.InvalidatePanel({r.left - 8, r.top - 8, r.right + 8, r.bottom + 8});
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
            // Outside the edit mode: one cancel for every road (the wireless
            // queue and its cancel request, the serial port's job, the tiles).
            if (m_system.m_bLayoutEditMode) DeleteSelectedDevices();
            else if (m_tiles) m_tiles->OnCancelTransfer();
            return true;
        case ID_ADD_LAYOUT: AddLayout(); return true;
        case ID_MODE_WORK: SetLayoutEditMode(false); return true;
        case ID_MODE_EDIT: SetLayoutEditMode(true); return true;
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

void CMainDlg::SetLayoutEditMode(bool on) {
    if ((m_system.m_bLayoutEditMode != 0) == on) return;
    if (!on && m_pTracker) {
        const Rect r = m_pTracker->TrueRect();
        delete m_pTracker;
        m_pTracker = nullptr;
        InvalidatePanel(r);
    }
    m_system.m_bLayoutEditMode = on ? 1 : 0;
    // The layout bar and the tiles of the shown layout come up over the
    // views while they are edited.
    if (m_layoutBar) {
        m_layoutBar->setVisible(on);
        if (on) m_layoutBar->raise();
    }
    // The layout area reaches over the status strip, which gives way to
    // the tiles while they are edited.
    if (m_statusBarPanel) m_statusBarPanel->setVisible(!on);
    ArrangeDevicePanels(m_nShownLayout);
    for (size_t l = 0; l < m_system.m_arrLayouts.size(); ++l)
        for (auto& d : m_system.m_arrLayouts[l]->m_arrDevices)
            if (d->m_pPanel) d->m_pPanel->setVisible(on && static_cast<int>(l) == m_nShownLayout);
    if (on && !m_system.m_arrSelected.empty()) {
        const uint16_t p = m_system.m_arrSelected.back();
        OnPanelTracker(static_cast<uintptr_t>(CSystemInfo::PairDevice(p)) * 65536u +
                       static_cast<uintptr_t>(CSystemInfo::PairLayout(p)));
    }
    if (!on) {
        // What was edited is kept at once, not only at a clean exit.
        if (!m_system.Save(0))
            Show(Cp936(u8"配置文件保存失败，本次的修改没有保存：") + PathToCp936(CSystemInfo::MainFilePath()),
                 Cp936(u8"出错"));
    }
}

void CMainDlg::AddDevice() {
    if (!sparvik::AddDevice(m_system, m_nShownLayout, TileArea(m_layout.layoutArea, m_layout.layoutBar))) return;
    ArrangeDevicePanels(m_nShownLayout);
}

void CMainDlg::RequestDeviceParams() {
    // The current device, else the first selected one: every device can be
    // set up, whatever its link, from what is stored for it.
    int layout = m_modeSelector ? m_modeSelector->m_nLayout : -1;
    int device = m_modeSelector ? m_modeSelector->m_nDevice : -1;
    if (!m_system.IsRealDevice(layout, device) && !m_system.m_arrSelected.empty()) {
        layout = CSystemInfo::PairLayout(m_system.m_arrSelected.front());
        device = CSystemInfo::PairDevice(m_system.m_arrSelected.front());
    }
    if (!m_system.IsRealDevice(layout, device)) return;
    if (CDeviceParamDlg* open = OpenDeviceParamDlg()) {
        open->raise();
        open->activateWindow();
        return;
    }
    RunDeviceParamDlg(layout, device);
}

namespace {

// The open device dialog's share of the replies: the receiver's answer to
// an address assignment, handed on once the reply is done with (its handler
// empties the wire queue the reply came through).
class AddressReplyTarget : public DeviceReplyTarget {
public:
    explicit AddressReplyTarget(CDeviceParamDlg& dlg) : m_dlg(&dlg) {}
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override {
        if (command != kOpAssignAddress || size < 4) return false;
        // Packet bytes 3 (the address) and 4 (the network number).
        const uint32_t w = (static_cast<uint32_t>(body[3]) << 16) | body[2];
        QPointer<CDeviceParamDlg> dlg = m_dlg;
        QTimer::singleShot(0, dlg, [dlg, w] {
            if (dlg) dlg->OnAddressReply(w);
        });
        return true;
    }

private:
    QPointer<CDeviceParamDlg> m_dlg;
};

// The lowest wireless address no other device of the configuration has.
std::optional<uint8_t> FreeAddress(const CSystemInfo& s, int layout, int device) {
    std::set<int> taken;
    for (size_t l = 0; l < s.m_arrLayouts.size(); ++l)
        for (size_t d = 0; d < s.m_arrLayouts[l]->m_arrDevices.size(); ++d)
            if (static_cast<int>(l) != layout || static_cast<int>(d) != device)
                taken.insert(s.m_arrLayouts[l]->m_arrDevices[d]->m_nAddress);
    for (int a = 1; a < kNoAddress; ++a)
        if (!taken.count(a)) return static_cast<uint8_t>(a);
    return std::nullopt;
}

constexpr int kAddressAnswerMs = 3000;
constexpr int kMachineParamsAnswerMs = 5000;

}  // namespace

void CMainDlg::RunDeviceParamDlg(int layout, int device) {
    CDeviceParamDlg dlg(m_system, this);
    if (m_messageBoxHook) dlg.m_messageHook = m_messageBoxHook;
    dlg.SelectDevice(layout, device);
    dlg.m_onAddressAssigned = [this](int l, int d) {
        if (m_tiles) m_tiles->OnAddressAssigned(l, d);
    };
    dlg.m_onAssignAddress = [this, &dlg](int l, int d) -> std::optional<QString> {
        if (!m_link || !m_bLinkUp) return QStringLiteral("USB通讯离线状态不能完成该操作。");
        const std::optional<uint8_t> address = FreeAddress(m_system, l, d);
        if (!address) return QStringLiteral("没有可分配的设备地址。");
        m_link->Engine().SendAddressAssignment(l, d, *address, m_system.m_nNetworkNo);
        dlg.ArmAddressTimeout(kAddressAnswerMs);
        return std::nullopt;
    };
    AddressReplyTarget target(dlg);
    HubEntry hub(DeviceKey{layout, device}, &dlg, &target);
    // A programming controller that answers is asked for its machine
    // parameters; the dialog opens at once on what is stored and says that
    // it waits for them.
    const CDeviceInfo& d = *m_system.GetDevice(layout, device);
    if (m_link && m_bLinkUp && !d.m_bOffline && !d.m_bAddressLost && d.m_nAddress != kNoAddress &&
        d.m_nTransferMode >= kTransferControllerA && d.m_nTransferMode <= kTransferControllerC) {
        if (m_link->Engine().SendDeviceCommand(layout, device, CMD_READ_SETTINGS, "A", 125, true) == 0) {
            dlg.SetMachineParamState(CDeviceParamDlg::MachineParams::Awaited);
            QPointer<CDeviceParamDlg> guard(&dlg);
            QTimer::singleShot(kMachineParamsAnswerMs, &dlg, [guard] {
                if (guard && guard->MachineParamState() == CDeviceParamDlg::MachineParams::Awaited)
                    guard->SetMachineParamState(CDeviceParamDlg::MachineParams::NotAnswered);
            });
        }
    }
    if (dlg.DoModal() != QDialog::Accepted) return;
    // The record may have gone while the dialog was open; the run state
    // that changed meanwhile stays the live record's.
    if (!m_system.IsRealDevice(layout, device)) return;
    CDeviceInfo& live = *m_system.GetDevice(layout, device);
    ApplyEditedDevice(dlg.m_device, live);
    // A state poll not yet sent would ask with the old settings.
    if (!live.m_queue.empty() && live.m_queue.back().m_nCode == CMD_POLL && live.m_queue.back().m_nSent == 0)
        live.m_queue.pop_back();
    // Only a device the controller reaches takes the settings over the air.
    if (m_link && m_bLinkUp && !live.m_bOffline && live.m_nAddress != kNoAddress && IsWirelessMode(live.m_nTransferMode)) {
        m_link->Engine().SendDeviceCommand(layout, device, CMD_APPLY_SETTINGS, "A", 110, true);
        m_link->Engine().SendDeviceCommand(layout, device, CMD_SEND_RECEIVER_SETTINGS, "A", 98, false);
    }
    if (m_tiles) m_tiles->RefreshTile(layout, device);
    // A new name shows at once wherever the current device's name is shown.
    if (m_modeSelector && m_modeSelector->m_nLayout == layout && m_modeSelector->m_nDevice == device)
        SetDeviceName(FromCp936(live.m_strName));
    // A machine on a local serial line has its port opened on the settings
    // just given, not only at the next start.
    if (m_tiles && live.m_nTransferMode == kTransferLocalSerial) m_tiles->ApplySerialSettings();
    ApplyFtpSettings();
}

void CMainDlg::OnDeviceParamsArrived(int layout, int device) {
    // The machine's parameter block is in its record: the open dialog of
    // that device shows it. Without one it waits for the next opening.
    CDeviceParamDlg* open = OpenDeviceParamDlg();
    if (!open || open->m_nLayout != layout || open->m_nDevice != device || !m_system.IsRealDevice(layout, device))
        return;
    open->TakeMachineParams(*m_system.GetDevice(layout, device));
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
    bool programmingGone = false;
    const DeleteDevicesResult r = sparvik::DeleteSelectedDevices(m_system, shown, [&](CDeviceInfo& d) {
        if (m_onDeviceDeleted) m_onDeviceDeleted(d);
        d.m_pPanel = nullptr;
        programmingGone = programmingGone || &d == m_pTrackDevice;
    });
    if (r.deleted == 0) return;
    if (m_traceHost) NoteDevicesDeleted(*m_traceHost);
    // Whatever keeps a device by its indexes follows it; what kept a deleted
    // one stops.
    if (m_tiles) m_tiles->DevicesRenumbered(r);
    std::map<std::pair<int, int>, RunClock> clocks;
    for (auto& [key, clock] : m_runClocks->clocks) {
        int l = key.first, d = key.second;
        if (r.Renumber(l, d)) clocks.emplace(std::make_pair(l, d), std::move(clock));
    }
    m_runClocks->clocks = std::move(clocks);  // a deleted device's clock stops with its timer
    const auto renumber = [&r](int& l, int& d) { return r.Renumber(l, d); };
    if (m_link) {
        SendEngine& engine = m_link->Engine();
        RenumberScanCursor(r, engine.g_lastLayout, engine.g_lastDevice, static_cast<int>(m_system.m_arrLayouts.size()));
    }
    if (m_deviceTrace) m_deviceTrace->DevicesRenumbered(renumber);
    // New FTP logins reach the devices at their new places; a deleted
    // device's account and listen address go.
    ApplyFtpSettings();
    if (m_ftp) m_ftp->Service().RenumberDevices(renumber);
    if (m_panelHost) {
        // The device a simulation returns to: the virtual one when it is gone.
        DeviceRef& back = m_panelHost->m_simReturnDevice;
        if (!r.Renumber(back.layout, back.device)) back = DeviceRef{};
    }
    m_nShownLayout = r.shownLayout;
    if (r.layoutRemoved && m_layoutBar) m_layoutBar->update();
    ArrangeDevicePanels(m_nShownLayout);
    // The current device goes with its device, or is none when it was one of them.
    if (m_modeSelector) {
        int l = m_modeSelector->m_nLayout, d = m_modeSelector->m_nDevice;
        if (l >= 0 && r.Renumber(l, d) && m_system.IsRealDevice(l, d)) {
            m_modeSelector->m_nLayout = l;
            m_modeSelector->m_nDevice = d;
        } else {
            m_modeSelector->m_nLayout = -1;
            m_modeSelector->m_nDevice = 0;
        }
    }
    // The programming view never keeps a device that is gone: the first
    // device (or the virtual one) takes its place.
    if (programmingGone) SetProgrammingDevice(*m_system.GetDevice(0, 0));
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
