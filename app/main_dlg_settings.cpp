// The main window's side of the system settings: the dialog, and the
// colours it changes reaching the windows that show them.
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "app/folder_tree.h"
#include "app/layout_bar.h"
#include "app/mode_selector.h"
#include "config/device_param_edit.h"
#include "config/ui/device_param_dlg.h"
#include "config/ui/sys_param_dlg.h"
#include "control/ui/monitor_view.h"

namespace sparvik {

uint32_t g_clrWindowBack = kWindowBackground;

void CMainDlg::OnSystemSettings() {
    CSysParamDlg dlg(m_system, m_app.m_pVoice.get(), this);
    dlg.m_onColourApplied = [this](int swatch, COLORREF colour) {
        // The device area is this window's own background; the other
        // colours are read by their views when those paint.
        if (swatch == 1323) {
            g_clrWindowBack = colour;
            update();
            if (m_layoutBar) m_layoutBar->update();
        }
        if (swatch == 1331 && m_monitor) m_monitor->Repaint();
    };
    if (dlg.DoModal() != QDialog::Accepted) return;
    // The FTP server follows its port, timeout and switch; the watches and
    // the file list follow the program suffixes and the folders.
    ApplyFtpSettings();
    if (m_folderTree) m_folderTree->RefreshDrives(true);
}

void CMainDlg::OnDeviceSettings() {
    if (!m_modeSelector || !m_modeSelector->GetCurrentDevice()) return;
    const int layout = m_modeSelector->m_nLayout, device = m_modeSelector->m_nDevice;
    CDeviceParamDlg dlg(m_system, this);
    dlg.SelectDevice(layout, device);
    dlg.m_onAddressAssigned = [this](int l, int d) {
        if (m_tiles) m_tiles->OnAddressAssigned(l, d);
    };
    if (dlg.DoModal() != QDialog::Accepted) return;
    // The record may have been removed while the dialog was open; the run
    // state that changed meanwhile stays the live record's.
    CDeviceInfo* live = m_system.GetDevice(layout, device);
    if (!live) return;
    ApplyEditedDevice(dlg.m_device, *live);
    if (m_tiles) m_tiles->RefreshTile(layout, device);
    // The FTP service checks logins against the account just edited.
    ApplyFtpSettings();
}

}  // namespace sparvik
