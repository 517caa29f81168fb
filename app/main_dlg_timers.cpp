// The main window's timers: link watchdog, daily roll-over, the incoming
// file, the file-name box re-sync and the end of the saved-file window.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "comm/controller_link.h"
#include "config/system_info.h"
#include "config/wall_clock.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "programming/drawing_import.h"
#include "view/track_view.h"

namespace sparvik {

void CMainDlg::SetTimer(int id, int ms) {
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->start(std::max(ms, 0));
}

void CMainDlg::KillTimer(int id) {
    if (auto it = m_timers.find(id); it != m_timers.end()) it->second->stop();
}

bool CMainDlg::TimerArmed(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

int CMainDlg::TimerPeriod(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() ? it->second->interval() : -1;
}

void CMainDlg::OnTimer(int id) {
    switch (id) {
        // Every ten minutes while the controller is linked: a crash loses at
        // most those minutes' changes.
        case kTimerSaveConfig:
            SaveConfigurationInBackground();
            break;
        case kTimerReadBack:
            if (m_tiles) m_tiles->OnReadBackTimer();
            break;
        case kTimerWatchdog:
            if (m_link) m_link->OnWatchdogTick();
            break;
        case kTimerRollOver: {
            const uint32_t next = m_system.DailyRollOver();
            KillTimer(kTimerRollOver);
            SetTimer(kTimerRollOver, static_cast<int>(next));
            if (m_tiles) m_tiles->ApplySerialSettings();
            break;
        }
        case kTimerIncomingFile:
            OnIncomingFileTimer();
            break;
        case kTimerNameResync:
            OnNameResyncTimer();
            break;
        case kTimerJustSaved:
            KillTimer(kTimerJustSaved);
            m_system.m_bJustSaved = 0;
            break;
        default:
            break;
    }
}

void CMainDlg::SaveConfigurationInBackground() {
    // The window waits for the worker before it goes (MainPanelHost).
    CMainDlg* dlg = this;
    m_system.SaveInBackground([dlg](bool ok) {
        QMetaObject::invokeMethod(dlg, [dlg, ok] { dlg->System().FinishBackgroundSave(ok); }, Qt::QueuedConnection);
    });
}

void CMainDlg::OnTimeChange() {
    KillTimer(kTimerRollOver);
    SetTimer(kTimerRollOver, static_cast<int>(MsUntilDailyRollOver(LocalNow())));
}

void CMainDlg::RequestCadImport(const std::string& path) {
    if (!m_pTrackView || m_pTrackView->ImportBusy()) return;
    m_pTrackView->SetToleranceMode(0);
    if (m_modeSelector && m_modeSelector->m_nMode != kModeTrackProgram) m_modeSelector->SelectMode({}, kModeTrackProgram);
    if (m_pTrackView->m_trackUnsaved &&
        !Ask(Cp936(u8"终止当前的编程操作，读取CAD交互数据吗？"), Cp936(u8"CAD交互请求")))
        return;
    // A file that cannot be read as the exchange file (gone, replaced by a
    // link, too large) loses the user's drawing for nothing: it is left,
    // still marked unsaved. A drawing that arrives clears the mark itself.
    std::string text;
    if (!ReadCadExchangeFile(PathFromCp936(path), text)) return;
    m_pTrackView->StartCadImport(std::move(text));
}

void CMainDlg::OnIncomingFileTimer() {
    KillTimer(kTimerIncomingFile);
    // With no file to bring up, the boxes and the current file stay as
    // they are (a folder restored at start-up must not be wiped).
    if (m_strIncomingFile.empty()) return;
    const std::string& path = m_strIncomingFile;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the exchange file in this user's private folder is the CAD
    // plug-in's drawing; a file of that name anywhere else is an ordinary
    // file, which no other program can use to raise this window.
    const std::filesystem::path privateFolder = PrivateTempFolder();
    if (name == CMainApp::ExchangeFileName() && !privateFolder.empty() && folder == PathToCp936(privateFolder) + "/") {
        // The CAD plug-in's drawing: show ourselves and take it.
        OnRestore();
        RequestCadImport(path);
        return;
    }
    // The folder box follows the file's folder unless they differ only in
    // case, and the list follows the box: a list left on the folder before
    // would offer files that the box's folder does not hold, and a command
    // on such a row (reading it into the canvas, sending it) would read the
    // wrong path or nothing.
    const QString shown = m_editFolder->text();
    if (shown.compare(FromCp936(folder), Qt::CaseInsensitive) != 0) {
        if (m_fileList) m_fileList->setFocus();
        m_editFolder->setText(FromCp936(folder));
        if (m_fileList) m_fileList->FillFromFolder(folder);
        if (m_folderTree) m_folderTree->FollowFolderBox(folder);
    }
    m_editFileName->setText(FromCp936(name));
    m_system.m_strCurrentFile = path;
    // The file's row is selected and the file shown.
    if (m_fileList && m_fileList->Core().Folder() == folder) {
        const int row = m_fileList->Core().RowOf(name);
        if (row >= 0) {
            // A row that is selected already is not selected again: its file
            // is shown afresh here.
            const bool selected = m_fileList->SelectedRow() == row;
            m_fileList->SelectRow(row);
            if (selected) ShowSelectedFile(name);
        } else {
            ShowFile(name);
        }
    }
}

void CMainDlg::OnNameResyncTimer() {
    KillTimer(kTimerNameResync);
    // The row of the name box again, or no selection at all.
    const int row = m_fileList ? m_fileList->Core().RowOf(ToCp936(m_editFileName->text())) : -1;
    if (row >= 0) {
        m_fileList->SelectRow(row);
        return;
    }
    if (m_fileList) m_fileList->ForgetSelectedRow();
    m_editFileName->clear();
    m_system.m_strCurrentFile.clear();
    m_editCode[0]->clear();
    ClearMonitor();
}

}  // namespace sparvik
