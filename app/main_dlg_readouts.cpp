// The coordinate readouts of the title band, the help button, the mark of a
// file the program has just saved, and drives that come and go.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/coordinate_readouts.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/volume_monitor.h"
#include "config/system_info.h"
#include "control/ui/control_host.h"
#include "control/ui/machine_panel.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// The readouts' clicks go to the machine panel's indicator byte, or open the
// grating operations of the current device as the machine panel does.
class MachinePanelPort : public IMachinePanelPort {
public:
    MachinePanelPort(CMainDlg& dlg, CMachinePanel& panel) : m_dlg(dlg), m_panel(panel) {}
    void SetIndicator(int k) override { m_panel.SetIndicator(k); }
    void RunGratingOpsDialog() override {
        // The control host is built after the readouts: read it at the click.
        if (ControlHost* host = m_dlg.m_controlHost.get())
            host->OpenMachineDialog(PanelDialog::GratingOps, host->CurrentKey());
    }

private:
    CMainDlg& m_dlg;
    CMachinePanel& m_panel;
};

}  // namespace

void CMainDlg::BuildReadouts() {
    if (m_machinePanel)
        m_ownMachinePort = std::make_unique<MachinePanelPort>(*this, *m_machinePanel);
    else
        m_ownMachinePort = std::make_unique<IndicatorOnlyPort>();
    m_machinePanelPort = m_ownMachinePort.get();
    m_readouts = std::make_unique<CoordinateReadouts>(this, [this](int id) { OnReadoutClicked(id); });
}

void CMainDlg::PlaceReadouts() {
    if (!m_readouts) return;
    // One row under the title, between the frame and the title buttons.
    const int left = m_layout.layoutArea.left;
    const int right = std::max(left + 540, m_layout.btnMinimise.left - 90);
    m_readouts->Place(left, 38, right);
}

void CMainDlg::OnReadoutClicked(int id) {
    if (!m_machinePanelPort) return;
    const int action = ReadoutAction(id);
    if (action == kReadoutGratingDialog) m_machinePanelPort->RunGratingOpsDialog();
    else if (action != 0) m_machinePanelPort->SetIndicator(action);
}

void CMainDlg::ShowHelp() {
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/Sparvik.chm");
    // No help file ships with the program: the user hears so rather than
    // nothing. One put beside the program is opened.
    if (!QFileInfo::exists(path)) {
        Show(Cp936(u8"本系统没有附带帮助文件。"), Cp936(u8"提示"));
        return;
    }
    const bool opened =
        m_openHelpHook ? m_openHelpHook(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (opened) return;
    m_system.m_sysLog.Write(Cp936(u8"帮助文件无法打开：") + ToCp936(path) + "\r\n");
    Show(Cp936(u8"帮助文件无法打开：") + ToCp936(path), Cp936(u8"提示"));
}

void CMainDlg::MarkFileJustSaved() {
    m_system.m_bJustSaved = 1;
    SetTimer(kTimerJustSaved, 3000);
}

void CMainDlg::StartVolumeMonitor() {
    if (m_volumeMonitor) return;
    m_volumeMonitor = new VolumeMonitor(this);
    m_volumeMonitor->onAdded = [this](const MountedVolume& v) {
        if (m_folderTree) m_folderTree->AddDriveItem(v.root, v.fsType, v.device, v.name, v.ready);
    };
    m_volumeMonitor->onRemoved = [this](const QString& root) {
        if (m_folderTree) m_folderTree->RemoveDriveItem(root);
    };
}

}  // namespace sparvik
