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
#include "control/ui/device_trace_view.h"
#include "control/ui/monitor_view.h"
#include "app/file_list_ctrl.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "widgets/edit_ex.h"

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
        switch (swatch) {
            case 1324:
            case 1330:
            case 1332:
                if (m_pTrackView)
                    m_pTrackView->SetColours(m_system.m_clrTrackView, m_system.m_clrTrackLine,
                                             m_system.m_clrTrackLineAlt, false);
                if (m_canvas) m_canvas->update();
                break;
            case 1325:
                if (m_deviceTrace) m_deviceTrace->InvalidatePicture();
                break;
            case 1326:
                for (int i = 1; i < 5; ++i) m_editCode[i]->SetBkColor(colour);
                break;
            case 1327: SetBackground(m_folderTree, colour); break;
            case 1328: SetBackground(m_fileList, colour); break;
            case 1329: m_editCode[0]->SetBkColor(colour); break;
            case 1331:
                if (m_monitor) m_monitor->Repaint();
                break;
            default: break;
        }
    };
    if (dlg.DoModal() != QDialog::Accepted) return;
    // The FTP server follows its port, timeout and switch; the watches and
    // the file list follow the program suffixes and the folders.
    ApplyFtpSettings();
    if (m_folderTree) m_folderTree->RefreshDrives(true);
}

}  // namespace sparvik
