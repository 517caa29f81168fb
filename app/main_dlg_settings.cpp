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

}  // namespace sparvik
