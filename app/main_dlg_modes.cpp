// The main window's side of the mode strip: which page shows, where the
// pages, views, code boxes and file panes go for the mode and the current
// device, the current device's program in boxes 1052 and 1053, the tiles'
// run clocks, and the picture buttons of the title band and the device area.
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QListWidget>
#include <QTabBar>
#include <QTreeWidget>

#include "app/main_tiles.h"
#include "app/code_document_cache.h"
#include "app/layout_bar.h"
#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/mode_placement.h"
#include "app/run_clocks.h"
#include "comm/ui/device_panel.h"
#include "config/device_info.h"
#include "control/ui/status_strips.h"
#include "config/system_info.h"
#include "control/ui/axis_triad.h"
#include "view/second_code_window.h"
#include "view/track_view.h"
#include "view/ui/track_prog_panel.h"
#include "platform/messages.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {
namespace {
QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Moves a child only when its place changes, so an unchanged arrangement
// repaints nothing.
void Place(QWidget* w, const Rect& r) {
    const QRect q = ToQRect(r);
    if (w->geometry() != q) w->setGeometry(q);
}
}  // namespace

void CMainDlg::BuildPictureButtons() {
    struct ButtonDef {
        CAresButton** member;
        int id;
        const char* name;
        const char* caption;
    };
    const ButtonDef buttons[] = {
        {&m_btnExit, ID_MAIN_EXIT, "btnExit", "×"},
        {&m_btnTray, ID_BTN_TRAY, "btnTray", "▾"},
        {&m_btnMinimise, ID_BTN_MINIMISE, "btnMinimise", "_"},
        {&m_btnHelp, ID_BTN_HELP, "btnHelp", "?"},
        {&m_btnSend, ID_BTN_SEND, "btnSend", ""},
        {&m_btnAddDevice, ID_BTN_ADD_DEVICE, "btnAddDevice", ""},
        {&m_btnDeviceParams, ID_BTN_DEVICE_PARAMS, "deviceParams", ""},
        {&m_btnCancelTransfers, ID_BTN_CANCEL_TRANSFERS, "btnCancelTransfers", ""},
        {&m_btnDirectSend, ID_BTN_DIRECT_SEND, "btnDirectSend", ""},
    };
    for (const ButtonDef& s : buttons) {
        auto* b = new CAresButton(this, s.id);
        b->setObjectName(QString::fromLatin1(s.name));
        b->SetCaption(QString::fromUtf8(s.caption));
        connect(b, &CAresButton::clicked, this, [this](int id) { PostAppMessage(this, WM_CONTROL_CLICK, id); });
        *s.member = b;
    }
}

void CMainDlg::OnControlClick(int id) {
    switch (id) {
        case ID_BTN_TRAY:
            MoveToTray();
            break;
        case ID_BTN_MINIMISE:
            showMinimized();
            break;
        case ID_MAIN_EXIT:
            OnExit();
            break;
        default:
            // The window's own commands first (device, layout and file
            // commands), then the transfers of the tiles.
            if (!OnMainCommand(id, {}) && m_tiles) m_tiles->OnControlClick(id);
            break;
    }
}

QWidget* CMainDlg::PageOfMode(int mode) const {
    // m_pages holds dialogs 213, 216, 221, 234.
    static const int page[4] = {1, 0, 2, 3};
    return mode >= 0 && mode < 4 ? m_pages[page[mode]] : nullptr;
}

void CMainDlg::SetProgramCaption(const QString& text) {
    if (m_statusBar) m_statusBar->SetCaption(1026, text);
}

void CMainDlg::ShowPage(int mode) {
    QWidget* shown = PageOfMode(mode);
    for (QWidget* page : m_pages) page->setVisible(page == shown);
}

void CMainDlg::RequestHfParameters() {
    // The power page fetches the device's present HF values.
    PostCommand(PageOfMode(kModeHfPanel), 32901);
}

PanelNeeds CMainDlg::RightColumnNeeds() const {
    PanelNeeds needs;
    // The widest lines the code writers make, with counts and coordinates
    // at their full field widths: a 3B arc with its direction and position
    // comment, a 3B jump, an ISO arc with its centre.
    static const char* const widest[] = {
        "N12345: B 123456 B 123456 B  123456 GY   NR3 ;  -999.999 ,    -999.999",
        "N12345: B 123456 B 123456 B  123456 GX   L3 JT;-999.999 ,    -999.999",
        "N12345 G02 X -999.9999 Y -999.9999 I -999.9999 J -999.9999;",
    };
    const CEditEx* box = m_editCode[3];
    const QFontMetrics fm(box->font());
    int text = 0;
    for (const char* line : widest) text = std::max(text, fm.horizontalAdvance(QString::fromLatin1(line)));
    needs.codeWidth = text + 2 * static_cast<int>(box->document()->documentMargin()) + 2 * box->frameWidth() +
                      box->verticalScrollBar()->sizeHint().width() + box->cursorWidth() + 2;
    for (QWidget* page : m_pages)
        needs.pageHeight = std::max(needs.pageHeight, page->property("contentHeight").toInt());
    return needs;
}

void CMainDlg::ArrangePanels() {
    const PanelsPlacement p = PlacePanels(m_layout, RightColumnNeeds());
    m_layout.layoutBar = p.layoutBar;
    m_layout.layoutArea = p.layoutArea;
    m_layout.pages = p.pages;
    m_rcPagesAll = p.pages;
    m_layout.view = p.view;
    m_rcPreview = p.preview;
    m_rcCodeBox = p.codeBox;
    for (QWidget* w : {static_cast<QWidget*>(m_fileList), static_cast<QWidget*>(m_folderTree),
                       static_cast<QWidget*>(m_editFolder), static_cast<QWidget*>(m_editFileName),
                       static_cast<QWidget*>(m_layoutBar), static_cast<QWidget*>(m_btnDirectSend),
                       static_cast<QWidget*>(m_btnCancelTransfers), static_cast<QWidget*>(m_btnDeviceParams),
                       static_cast<QWidget*>(m_btnSend), static_cast<QWidget*>(m_btnAddDevice),
                       static_cast<QWidget*>(m_editCode[0]), m_monitorView,
                       static_cast<QWidget*>(m_monitorAxis)})
        w->hide();
    // The layout bar stays up while the tiles are edited.
    if (m_system.m_bLayoutEditMode) m_layoutBar->show();
    for (QWidget* page : m_pages) SetPageScroll(page, 0);
    for (QWidget* page : m_pages) page->setGeometry(ToQRect(p.pages));
    m_modeSelector->setGeometry(ToQRect(p.modeSelector));
    m_tabCode->setGeometry(ToQRect(p.tabCode));
    // The tiles of the shown layout stay hidden in this arrangement; they
    // are windows of the device-tile layer.
    m_trackView->raise();
    m_trackView->setGeometry(ToQRect(p.view));
    m_traceView->setGeometry(ToQRect(p.view));
    m_statusBarPanel->setGeometry(ToQRect(p.statusBar));
    m_ledStripPanel->setGeometry(ToQRect(p.ledStrip));
    m_monitorView->setGeometry(ToQRect(p.preview));
    m_editCode[0]->setGeometry(ToQRect(p.codeBox));
    // The programming view's angles return to the plan view ("正视图");
    // the view itself resets when it exists.
    m_system.m_dViewAnglesC = {};
    update();
}

int CMainDlg::PageContent(const QWidget* page) const {
    const int stated = page->property("contentHeight").toInt();
    if (stated > 0) return stated;
    return page->layout() ? page->sizeHint().height() : m_rcPagesAll.Height();
}

void CMainDlg::ArrangeControls() {
    // The shown page takes the height of its content; the code tab and
    // boxes start under it.
    if (m_rcPagesAll.Height() > 0) {
        const QWidget* shown = PageOfMode(m_modeSelector->m_nMode);
        m_layout.pages = shown ? ShortenPage(m_rcPagesAll, PageContent(shown)) : m_rcPagesAll;
        for (QWidget* page : m_pages) page->setGeometry(ToQRect(m_layout.pages));
        const Rect& pg = m_layout.pages;
        m_tabCode->setGeometry(pg.left, pg.bottom + 3, m_layout.work.right - pg.left, 25);
        update();
    }
    ControlsInput in;
    in.pages = m_layout.pages;
    in.allPages = m_rcPagesAll;
    in.work = m_layout.work;
    in.mode = m_modeSelector->m_nMode;
    in.codeTab = m_tabCode->currentIndex() == 1 ? 1 : 0;
    in.previewFlag = m_trackProgPanel && m_trackProgPanel->m_monitorOn != 0;
    in.viewTwoFaces = m_pTrackView ? SecondCodeWindowWanted(m_pTrackView->m_pDevice, m_pTrackView->m_trackA)
                                   : m_pTrackDevice && m_pTrackDevice->m_nCutKind >= 2;
    in.deviceTwoFaces = ProgramHasTwoFaces(m_modeSelector->GetCurrentDevice()->m_taskTop);
    const ControlsPlacement c = PlaceControls(in);
    Place(m_editCode[1], c.code2);
    if (c.code3.Width() > 0) Place(m_editCode[2], c.code3);
    Place(m_folderTree, c.folderTree);
    Place(m_fileList, c.fileList);
    Place(m_editCode[3], c.code4);
    if (c.code5.Width() > 0) Place(m_editCode[4], c.code5);
    m_traceView->setVisible(c.showTrace);
    m_trackView->setVisible(c.showTrack);
    m_monitorView->setVisible(c.showMonitor);
    m_editCode[0]->setVisible(c.showCode);
    m_folderTree->setVisible(c.showTree);
    m_fileList->setVisible(c.showList);
    m_editCode[1]->setVisible(c.showCode2);
    m_editCode[2]->setVisible(c.showCode3);
    m_editCode[3]->setVisible(c.showCode4);
    m_editCode[4]->setVisible(c.showCode5);
    // The strip under the view shows the device's state outside the
    // programming mode, and in it too while a program is on its way to the
    // current device (its progress shows there).
    if (m_ledStrip) {
        const CDeviceInfo* d = m_modeSelector->GetCurrentDevice();
        const bool sending = d && MainTiles::SendingProgram(*d);
        m_ledStrip->ShowIndicators(in.mode != kModeTrackProgram || sending ? 1 : 0);
    }
}

void CMainDlg::SetDeviceCode(const std::string& top, const std::string& bottom) {
    // Each device keeps its laid-out documents for a while: switching back
    // to a device whose program did not change swaps documents.
    const int l = m_modeSelector->m_nLayout, d = m_modeSelector->m_nDevice;
    const auto show = [&](int box, int face, const std::string& text) {
        // A long program is laid out on a worker, the box showing its first
        // screen meanwhile: a million lines would stop the window for seconds.
        if (text.size() >= CEditEx::kBackgroundTextBytes) m_editCode[box]->SetCodeText(text);
        else m_codeDocuments->Show(m_editCode[box], l, d, face, text);
    };
    show(3, 0, top);
    show(4, 1, bottom);
    // Empty boxes say why while the program kept in the configuration is read.
    const QString reading = DeviceProgramPending(*m_modeSelector->GetCurrentDevice()) ? ReadingProgramText() : QString();
    m_editCode[3]->setPlaceholderText(reading);
    m_editCode[4]->setPlaceholderText(reading);
}

void CMainDlg::KillRunClock(int layout, int device) {
    auto it = m_runClocks->clocks.find({layout, device});
    if (it != m_runClocks->clocks.end()) it->second.timer->stop();
}

void CMainDlg::StartRunClock(int layout, int device, uint32_t startTick, double runBase) {
    RunClock& c = m_runClocks->clocks[{layout, device}];
    if (!c.timer) {
        // The tick belongs to the device's tile, which shows the run time.
        c.timer = std::make_unique<QTimer>();
    }
    c.startTick = startTick;
    c.runBase = runBase;
    c.timer->start(kTileRunClockMs);
}

bool CMainDlg::RunClockArmed(int layout, int device) const {
    auto it = m_runClocks->clocks.find({layout, device});
    return it != m_runClocks->clocks.end() && it->second.timer->isActive() &&
           it->second.timer->interval() == kTileRunClockMs;
}

}  // namespace sparvik
