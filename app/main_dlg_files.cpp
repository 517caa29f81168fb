// The main window's side of the file manager: the selected file, files the
// folder watcher reports, files captured or removed by commands.
#include <sys/stat.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "control/ui/monitor_view.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "widgets/edit_ex.h"

namespace sparvik {

namespace {
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasQtkSuffix(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return tail == ".QTK";
}
}  // namespace

std::string CMainDlg::ShownFolder() const {
    std::string folder = ToCp936(m_editFolder->text());
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

void CMainDlg::OnFileSelected(const std::string& name) {
    if (name.empty()) return;
    m_system.m_strCurrentFile = ShownFolder() + name;
    m_editFileName->setText(FromCp936(name));
    m_editFileName->setCursorPosition(m_editFileName->text().size());
    ShowFile(name);
    ReloadMonitor();
}

void CMainDlg::ShowFile(const std::string& name) {
    const int r = m_fileList->FindOrAddFile(name, kFileReadWhole);
    const CEntityData* e = m_fileList->Core().Entry(r < 0 ? ~r : r);
    if (e && e->m_nSourceKind == 1) {
        // A track file's text is rebuilt in the background (once); until it
        // comes back the box stays empty.
        m_fileList->FindOrAddFile(name, kFileReadAndParse);
        const bool ready = e->IsLoaded() && !e->WorkerRunning();
        m_editCode[0]->SetCodeText(ready ? e->m_strText : std::string());
    } else {
        m_editCode[0]->SetCodeText(e ? e->m_strText : std::string());
    }
    m_monitor->m_bCodeEdited = false;
}

void CMainDlg::ShowCapturedFile(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    if (name.empty()) return;
    struct stat st;
    // Folder identity is exact on this system.
    if (folder == ShownFolder() && ::stat(PathFromCp936(path).c_str(), &st) == 0) {
        const bool thumbs = m_fileList->ViewMode() == kViewLargeThumbs || m_fileList->ViewMode() == kViewSmallThumbs;
        int result;
        if (HasQtkSuffix(name)) {
            m_fileList->FindOrAddFile(name, kFileTrackPreview, true);
            result = m_fileList->FindOrAddFile(name, kFileReadAndParse, false);
        } else {
            result = m_fileList->FindOrAddFile(name, thumbs ? kFileReadAndParse : kFileReadText, true);
        }
        const CEntityData* e = m_fileList->Core().Entry(result < 0 ? ~result : result);
        // A name new to the cache adds a row; a known one refreshes its row.
        int row = result < 0 && e ? m_fileList->Core().RowOf(name) : -1;
        if (m_fileList->SetFileRow(name, row)) m_fileList->SortBy(m_fileList->Core().m_nSortColumn);
    }
    m_strIncomingFile = path;
    SetTimer(kTimerIncomingFile, 600);
}

void CMainDlg::DropIncomingFile() {
    KillTimer(kTimerIncomingFile);
    m_strIncomingFile.clear();
}

void CMainDlg::RemoveListedFile(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    if (m_fileList->Core().FindFile(name) < 0) return;
    if (m_fileList->RemoveRowOf(name)) SetTimer(kTimerNameResync, 200);
    m_fileList->RemoveEntry(name);
    m_fileList->SortBy(m_fileList->Core().m_nSortColumn);
}

void CMainDlg::OnWatchedFileClassified(const std::string& path, int kind) {
    if (kind == kWatchedExchange) {
        m_strIncomingFile = path;
        SetTimer(kTimerIncomingFile, 200);
        return;
    }
    std::string folder, name;
    SplitPath(path, folder, name);
    const bool inShownFolder = !folder.empty() && folder == ShownFolder();
    // Only a path the known-file cache holds is refreshed; it adds none.
    if (kind == kWatchedProgram) m_system.FindName(path, 0);
    if (!m_system.m_bAutoCapture && !inShownFolder && !m_system.m_bJustSaved) return;
    if (kind == kWatchedProgram || kind == kWatchedTrack) {
        ShowCapturedFile(path);
        return;
    }
    if (!inShownFolder || m_fileList->Core().FindFile(name) < 0) return;
    // A listed file that is no program any more leaves the list.
    m_fileList->RemoveRowOf(name);
    if (ToCp936(m_editFileName->text()) == name) {
        m_fileList->ForgetSelectedRow();
        m_system.m_strCurrentFile.clear();
        m_editFileName->clear();
        m_editCode[0]->clear();
        ClearMonitor();
    }
    m_fileList->RemoveEntry(name);
    m_fileList->SortBy(m_fileList->Core().m_nSortColumn);
}

void CMainDlg::OnWatchedFileRemoved(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    if (!folder.empty() && folder == ShownFolder()) RemoveListedFile(path);
    m_system.FindName(path, 2);
}

void CMainDlg::RelistShownFolder() {
    const std::string folder = ShownFolder();
    if (folder.empty()) return;
    const std::string selected = ToCp936(m_editFileName->text());
    m_fileList->FillFromFolder(folder);
    if (!selected.empty()) m_fileList->SelectRow(m_fileList->Core().RowOf(selected));
}

}  // namespace sparvik
