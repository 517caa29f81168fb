// Placing the main window and its children, and painting its background.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"

#include "app/main_dlg.h"
#include "app/layout_bar.h"
#include "config/system_info.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {
namespace {
QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

LayoutSettings SettingsFrom(const CSystemInfo& s) {
    LayoutSettings l;
    l.mainLayoutFlag = s.m_bMainLayoutFlag;
    l.splitterX = s.m_nSplitterX;
    for (int i = 0; i < 6; ++i) l.windows[i] = {s.m_rcWindows[i].left, s.m_rcWindows[i].top, s.m_rcWindows[i].right, s.m_rcWindows[i].bottom};
    l.splitBottom1 = s.m_nSplitBottom1;
    l.splitBottom2 = s.m_nSplitBottom2;
    return l;
}

void StoreSettings(CSystemInfo& s, const LayoutSettings& l) {
    s.m_nSplitterX = l.splitterX;
    for (int i = 0; i < 6; ++i) {
        s.m_rcWindows[i].left = l.windows[i].left;
        s.m_rcWindows[i].top = l.windows[i].top;
        s.m_rcWindows[i].right = l.windows[i].right;
        s.m_rcWindows[i].bottom = l.windows[i].bottom;
    }
    s.m_nSplitBottom1 = l.splitBottom1;
    s.m_nSplitBottom2 = l.splitBottom2;
}
}  // namespace

void CMainDlg::LayoutMainWindow() {
    QRect area(0, 0, 1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    LayoutSettings settings = SettingsFrom(m_system);
    m_layout = ComputeMainLayout(area.width(), area.height(), settings);
    StoreSettings(m_system, settings);
    m_bPlacingWindow = true;
    if (m_system.m_bMainLayoutFlag) {
        setGeometry(area.left(), area.top(), m_layout.width, m_layout.height);
    } else {
        setGeometry(area.left() + (area.width() - m_layout.width) / 2, area.top() + (area.height() - m_layout.height) / 2,
                    m_layout.width, m_layout.height);
    }
    m_bPlacingWindow = false;
    ArrangeForLayout(true);
}

void CMainDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The covering window can end up smaller than the work area it was
    // laid out for (a window manager, a screen that shrank, the user): the
    // layout follows the size the window really has, or the pages and the
    // programming panel lie beyond its right edge. The fixed-size window
    // keeps its fixed layout.
    if (m_bPlacingWindow || !m_system.m_bMainLayoutFlag || m_layout.width == 0) return;
    if (width() == m_layout.width && height() == m_layout.height) return;
    LayoutSettings settings = SettingsFrom(m_system);
    m_layout = ComputeMainLayout(width(), height(), settings);
    StoreSettings(m_system, settings);
    // The user stays in the mode he works in.
    ArrangeForLayout(false);
}

void CMainDlg::ArrangeForLayout(bool selectMachinePanel) {
    ApplyLayout();
    if (selectMachinePanel) {
        // Mode 1 is selected afresh, so that the selection always takes effect.
        m_modeSelector->m_nMode = -1;
        m_modeSelector->SelectMode({}, kModeMachinePanel);
    }
    ApplyPanelArrangement(m_nShownLayout);
    m_bRelayoutPending = 0;
    m_modeSelector->ArrangePanels(2, true);
    update();
}

void CMainDlg::ApplyLayout() {
    const MainLayout& m = m_layout;
    // A new page height changes how far a page may scroll: each starts again
    // at its top.
    for (QWidget* page : m_pages) SetPageScroll(page, 0);
    for (QWidget* page : m_pages) page->setGeometry(ToQRect(m.pages));
    m_modeSelector->setGeometry(ToQRect(m.modeSelector));
    m_modeSelector->show();
    // Provisional places in the side pane; the mode arrangement moves them.
    for (int i = 1; i < 5; ++i) m_editCode[i]->setGeometry(ToQRect(m.sidePane));
    m_trackView->setGeometry(ToQRect(m.sidePane));
    m_traceView->setGeometry(ToQRect(m.sidePane));
    m_layoutBar->m_nHeight = m.layoutBarHeight;
    m_layoutBar->setGeometry(ToQRect(m.layoutBar));
    const Rect& w = m.work;
    m_editCode[0]->setGeometry(QRect(w.left + 50, w.top, w.Width() - 50, w.Height()));
    m_monitorView->setGeometry(QRect(w.left + 50, w.top, w.Width() - 50, w.Height()));
    PlaceMonitorView();
    m_fileList->setGeometry(ToQRect(m.listArea));
    m_folderTree->setGeometry(ToQRect(m.treeArea));
    // Folder and file-name boxes above the list, the code tabs above the work area.
    m_editFolder->setGeometry(m.treeArea.left, m.splitBand.bottom - 26, m.treeArea.Width(), 22);
    m_editFileName->setGeometry(m.listArea.left, m.splitBand.bottom - 26, m.listArea.Width(), 22);
    m_tabCode->setGeometry(w.left, m.splitBand.bottom - 28, std::min(w.Width(), 240), 26);
    m_statusBarPanel->setGeometry(0, m.layoutArea.bottom + 1, m.width, 6);
    // The tiles' layout area lies over the status strip: the strip makes
    // room while they are edited.
    m_statusBarPanel->setVisible(!m_system.m_bLayoutEditMode);
    m_ledStripPanel->show();
    // Title label centred in the title band; the link indicator at the right.
    m_lblTitle->resize(m_lblTitle->sizeHint());
    const int tw = m_lblTitle->width();
    m_lblTitle->move(std::max(8, (m.width - tw) / 2), 18);
    m_lblUsb->move(m.width - m_lblUsb->width() - 10, 69);
    PlaceReadouts();
    m_btnExit->setGeometry(ToQRect(m.btnExit));
    m_btnExit->setToolTip(QStringLiteral("退出"));
    m_btnTray->setGeometry(ToQRect(m.btnTray));
    m_btnMinimise->setGeometry(ToQRect(m.btnMinimise));
    m_btnHelp->setGeometry(ToQRect(m.btnHelp));
    m_btnSend->setGeometry(ToQRect(m.btnSend));
    m_btnAddDevice->setGeometry(ToQRect(m.btnAddDevice));
    m_btnDeviceParams->setGeometry(ToQRect(m.btnDeviceParams));
    m_btnCancelTransfers->setGeometry(ToQRect(m.btnCancelTransfers));
    m_btnDirectSend->setGeometry(ToQRect(m.btnDirectSend));
}

void CMainDlg::ApplyPanelArrangement(int layout) {
    DeviceAreaInfo info;
    info.area = {m_layout.deviceArea.left, m_layout.deviceArea.top, m_layout.deviceArea.right, m_layout.deviceArea.bottom};
    info.shownLayout = m_nShownLayout;
    const PanelArrangement arr = m_system.ArrangeDevicePanels(layout, info);
    ApplyTileArrangement(arr);
    if (arr.shownLayout >= 0) m_nShownLayout = arr.shownLayout;
}

void CMainDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const MainLayout& m = m_layout;
    p.fillRect(ToQRect(m.frame), ColorFromRef(g_clrWindowBack));
    auto frame3d = [&p](const Rect& r) {
        p.setPen(QPen(Rgb(0xC0C0C0), 1));
        p.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    };
    frame3d(m.layoutArea);
    frame3d(m.frame);
    frame3d({m.frame.left + 1, m.frame.top + 1, m.frame.right - 1, m.frame.bottom - 1});
    frame3d({m.frame.left + 2, m.frame.top + 2, m.frame.right - 2, m.frame.bottom - 2});
    // Separator lines under the pages.
    const int c = m.pages.left, r = m.work.right + 1, yP = m.pages.bottom;
    const int e = (m.work.bottom + yP + 17) / 2;
    auto line = [&p, c, r](int y, int width, uint32_t rgb) {
        p.setPen(QPen(Rgb(rgb), width));
        p.drawLine(c, y, r, y);
    };
    // The band between the folder tree and the file list, where one lies
    // over the other; side by side they have no band across the column.
    const bool stacked = m_fileList->y() > m_folderTree->y();
    line(yP, 1, 0xF0F0F0);
    if (stacked) line(e - 1, 2, 0xF0F0F0);
    if (stacked) line(e + 1, 1, 0xA0A0A0);
    line(yP - 2, 1, 0xA0A0A0);
    if (stacked) line(e + 2, 1, 0x696969);
    line(yP + 2, 1, 0x696969);
}

void CMainDlg::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    switch (SplitterAt(m_layout, pt.x(), pt.y())) {
        case 0: case 1: case 2: case 3: case 6:
            setCursor(Qt::SizeHorCursor);
            break;
        case 4: case 5:
            setCursor(Qt::SizeVerCursor);
            break;
        default:
            unsetCursor();
            break;
    }
    QWidget::mouseMoveEvent(e);
}

}  // namespace sparvik
