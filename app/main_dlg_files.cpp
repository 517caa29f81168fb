// The main window's side of the file manager: the selected file, files the
// folder watcher reports, files captured or removed by commands.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "control/ui/monitor_view.h"
#include "config/system_info.h"
#include "core/file_read.h"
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
    ShowSelectedFile(name);
}

// A read of the selected file's text: what the worker is given and what it
// leaves for the window.
struct CMainDlg::FileReadJob {
    std::string name;
    std::string folder;  // the list's folder when the read began
    CEntityData read;    // written by the worker until done
    std::atomic<bool> done{false};
};

void CMainDlg::ShowSelectedFile(const std::string& name) {
    DropFileRead();
    if (StartFileRead(name)) return;
    ShowFile(name);
    ReloadMonitor();
}

bool CMainDlg::StartFileRead(const std::string& name) {
    if (!m_bReadSelectedOnWorker) return false;
    const FileListCore& list = m_fileList->Core();
    // A text in the cache, a track file or a short file is shown at once.
    if (const CEntityData* e = list.EntryByName(name); e && (e->m_nSourceKind == 1 || !e->m_strText.empty()))
        return false;
    uint32_t size = 0;
    int64_t modified = 0;
    if (!FileSizeAndTime(PathInFolder(list.FolderPath(), name), size, modified) ||
        size < CEditEx::kBackgroundTextBytes)
        return false;
    std::erase_if(m_fileReaders, [](const auto& r) { return r.first->done.load(); });
    auto job = std::make_shared<FileReadJob>();
    job->name = name;
    job->folder = list.Folder();
    m_fileRead = job;
    // The box and the monitor show no other file meanwhile.
    m_editCode[0]->SetCodeText(std::string());
    m_editCode[0]->setPlaceholderText(QStringLiteral("读取程序…"));
    m_monitor->m_bCodeEdited = false;
    ClearMonitor();
    CMainDlg* dlg = this;
    std::jthread worker([dlg, job, folder = list.FolderPath()](std::stop_token stop) {
        job->read.ReadViaTempCopy(job->name, true, folder);
        job->done = true;
        if (stop.stop_requested()) return;
        const FileReadJob* done = job.get();
        QMetaObject::invokeMethod(dlg, [dlg, done] { dlg->OnFileRead(done); }, Qt::QueuedConnection);
    });
    m_fileReaders.emplace_back(job, std::move(worker));
    return true;
}

void CMainDlg::OnFileRead(const FileReadJob* done) {
    if (!m_fileRead || m_fileRead.get() != done) return;
    std::shared_ptr<FileReadJob> job = std::move(m_fileRead);
    m_fileRead.reset();
    m_editCode[0]->setPlaceholderText(QString());
    FileListCore& list = m_fileList->Core();
    // A folder shown since has a cache of its own.
    if (list.Folder() != job->folder) return;
    list.TakeWholeText(job->name, job->read);
    // The name box still names the file (nothing chose another meanwhile).
    if (ToCp936(m_editFileName->text()) != job->name) return;
    ShowFile(job->name);
    ReloadMonitor();
}

void CMainDlg::DropFileRead() {
    if (!m_fileRead) return;
    // The worker is not waited for: its result is not taken.
    for (auto& [job, worker] : m_fileReaders)
        if (job == m_fileRead) worker.request_stop();
    m_fileRead.reset();
    m_editCode[0]->setPlaceholderText(QString());
}

bool CMainDlg::FileReadPendingFor(const std::string& name) const { return m_fileRead && m_fileRead->name == name; }

int CMainDlg::FileReadsRunning() const {
    return static_cast<int>(std::ranges::count_if(m_fileReaders, [](const auto& r) { return !r.first->done.load(); }));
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
