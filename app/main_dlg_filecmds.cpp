// The main window's file commands: how the file list shows and orders its
// files, copying, cutting, pasting and deleting the selected program file,
// and saving the code box as a 3B or NC file.
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>

#include "app/clipboard_files.h"
#include "app/file_list_ctrl.h"
#include "app/file_transfer.h"
#include "app/main_dlg.h"
#include "control/ui/monitor_view.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {

namespace fs = std::filesystem;

// The file commands start from m_strCurrentFile, a CP936 path, and turn it into an fs::path for
// file system calls and back into CP936 for message texts. Copy and cut only describe the file on
// the system clipboard; its bytes move when a paste reads that description back. Paste and delete
// then pass the outcome to ShowCapturedFile or RemoveListedFile, which bring the list into step.
// Saving takes its text from m_editCode[0] instead and makes no list call.
void CMainDlg::OnViewMode(int mode) {
    if (mode == m_system.m_nFileViewMode) return;
    m_system.m_nFileViewMode = mode;
    m_fileList->SetViewMode(mode);
    // Only the two thumbnail modes are sorted again here, by column 0 for the name or column 1
    // otherwise.
    if (mode == kViewLargeThumbs || mode == kViewSmallThumbs) m_fileList->SortBy(m_system.m_bSortByName ? 0 : 1);
}

void CMainDlg::OnSortCommand(bool byName, bool ascending) {
    if ((m_system.m_bSortByName != 0) == byName && (m_fileList->Core().m_bAscending != 0) == ascending) return;
    // The direction has to be stored before SortBy, which is given only the column.
    m_fileList->Core().m_bAscending = ascending ? 1 : 0;
    m_system.m_bSortByName = byName ? 1 : 0;
    m_fileList->SortBy(byName ? 0 : 1);
}

void CMainDlg::PutFileOnClipboard(const std::string& path, bool copy) {
    const ClipboardFormats f = EncodeClipboardFile(PathFromCp936(path).string(), copy);
    // The clipboard takes ownership in setMimeData, so this object is not deleted here.
    auto* data = new QMimeData;
    auto put = [data](const char* mime, const std::optional<std::string>& bytes) {
        // A format the encoder left unset is not offered at all. The size is passed along, so a
        // zero byte in the data does not cut it short.
        if (bytes) data->setData(QString::fromLatin1(mime), QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    };
    put(kMimeUriList, f.uriList);
    put(kMimeGnomeCopiedFiles, f.gnomeCopiedFiles);
    put(kMimeKdeCutSelection, f.kdeCutSelection);
    put(kMimePreferredDropEffect, f.dropEffect);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Returns the decoded effect: 0 when there is nothing to paste, 2 for a cut. The list is cleared
// first, so an early return leaves no old paths in it.
int CMainDlg::ReadClipboardFiles(std::vector<std::string>& paths) {
    paths.clear();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return 0;
    ClipboardFormats f;
    auto take = [data](const char* mime, std::optional<std::string>& out) {
        const QString name = QString::fromLatin1(mime);
        if (!data->hasFormat(name)) return;
        const QByteArray b = data->data(name);
        out = std::string(b.constData(), static_cast<size_t>(b.size()));
    };
    take(kMimeUriList, f.uriList);
    take(kMimeGnomeCopiedFiles, f.gnomeCopiedFiles);
    take(kMimeKdeCutSelection, f.kdeCutSelection);
    take(kMimePreferredDropEffect, f.dropEffect);
    const ClipboardFiles files = DecodeClipboardFiles(f, m_system.m_arr3BSuffixes);
    for (const std::string& p : files.paths) paths.push_back(PathToCp936(fs::path(p)));
    return files.effect;
}

void CMainDlg::OnCopyFile(bool copy) {
    if (m_system.m_strCurrentFile.empty()) return;
    PutFileOnClipboard(m_system.m_strCurrentFile, copy);
}

void CMainDlg::OnPasteFile() {
    const std::string folder = ShownFolder();
    if (folder.empty()) return;
    std::vector<std::string> paths;
    const int effect = ReadClipboardFiles(paths);
    if (effect == 0) return;
    // ShownFolder ends in a slash, but parent_path() of a source does not. Without the trimming
    // "/jobs/a/" would not equal "/jobs/a", and a paste into the file's own folder would go
    // unnoticed. A lone "/" is kept.
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const fs::path target = PathFromCp936(dir);
    std::string last;
    for (const std::string& path : paths) {
        const fs::path src = PathFromCp936(path);
        const std::string name = src.filename().string();
        // Folder identity is exact on this system.
        const bool ownFolder = src.parent_path() == target;
        fs::path dst = target / name;
        std::string error;
        bool ok;
        if (ownFolder) {
            // Pasting into the file's own folder: a copy under a new name;
            // a cut file is already where it goes.
            if (effect == 2) {
                // Nothing is transferred, but the file is still shown after the loop.
                last = path;
                continue;
            }
            dst = target / CopyNameInFolder(target, name);
            ok = TransferFile(src, dst, false, false, error);
        } else {
            std::error_code ec;
            // symlink_status looks at the name itself, so a link whose target is gone also counts
            // as existing and is asked about.
            const bool exists = fs::exists(fs::symlink_status(dst, ec));
            if (exists && !Ask(Cp936(u8"“") + PathToCp936(dst.filename()) + Cp936(u8"”已存在，要替换它吗？"),
                               Cp936(u8"注意")))
                continue;
            // Replacing is allowed only when the target existed and the user agreed; a refusal has
            // already skipped this file alone.
            ok = TransferFile(src, dst, effect == 2, exists, error);
        }
        if (!ok) {
            Show(Cp936(u8"文件粘贴失败：") + PathToCp936(src.filename()) + " (" + Utf8ToCp936(error) + ")",
                 Cp936(u8"出错"));
            continue;
        }
        last = PathToCp936(dst);
    }
    // Only the last file that succeeded is shown: if the third of three fails, that is the second.
    if (!last.empty()) ShowCapturedFile(last);
}

void CMainDlg::OnDeleteFile() {
    // A copy, so the file named in the question is the one removed even if the selection changes
    // before the answer.
    const std::string path = m_system.m_strCurrentFile;
    if (path.empty()) return;
    const fs::path p = PathFromCp936(path);
    if (!Ask(Cp936(u8"确实要删除“") + PathToCp936(p.filename()) + Cp936(u8"”吗？"), Cp936(u8"注意"))) return;
    std::error_code ec;
    // remove also returns false, with no error code, when the file was not there; the message then
    // supplies its own reason. The list is updated only after a real removal.
    if (!fs::remove(p, ec)) {
        Show(Cp936(u8"文件删除失败：") + PathToCp936(p.filename()) + " (" +
                 Utf8ToCp936(ec ? ec.message() : std::string("No such file or directory")) + ")",
             Cp936(u8"出错"));
        return;
    }
    RemoveListedFile(path);
}

void CMainDlg::OnSaveProgramFile() {
    // On the monitor view the command starts the demonstration of the shown
    // program.
    if (m_bMenuOnMonitor) {
        m_monitor->StartSimulation();
        return;
    }
    int filter = 0;
    QString chosen;
    if (m_saveFileHook) {
        chosen = m_saveFileHook(m_editFolder->text(), m_editFileName->text(), filter);
    } else {
        const QString filters = QStringLiteral("3B文件 (*.3B);;NC文件 (*.NC)");
        QString selected;
        // The dialog's own overwrite question is off because the suffix may be added afterwards:
        // "part" with the NC filter becomes "part.NC", and that final name is the one tested
        // below.
        chosen = QFileDialog::getSaveFileName(this, QString(), QDir(m_editFolder->text()).filePath(m_editFileName->text()),
                                              filters, &selected, QFileDialog::DontConfirmOverwrite);
        filter = selected.startsWith(QStringLiteral("NC")) ? 1 : 0;
    }
    if (chosen.isEmpty()) return;
    // A name without a suffix takes the chosen filter's: an ISO text saved
    // as ".3B" would not be recognised by its suffix.
    const int slash = chosen.lastIndexOf(u'/');
    // The search starts after the last slash, so a dot in a folder name does not count:
    // "/jobs/v1.2/part" gets a suffix, "/jobs/part.txt" stays as it is.
    if (chosen.indexOf(u'.', slash + 1) < 0) chosen += filter == 1 ? QStringLiteral(".NC") : QStringLiteral(".3B");
    const fs::path path = PathFromCp936(ToCp936(chosen));
    std::error_code ec;
    if (fs::exists(path, ec) && !Ask(Cp936(u8"“") + PathToCp936(path.filename()) + Cp936(u8"”已存在，要替换它吗？"),
                                     Cp936(u8"注意")))
        return;
    m_editCode[0]->FinishText();
    // The box separates lines with a single line feed, while the file gets a carriage return and
    // line feed.
    const std::string text = ToCp936(m_editCode[0]->toPlainText().replace(u'\n', QStringLiteral("\r\n")));
    SaveRefusal why = SaveRefusal::None;
    if (!WriteUserFileAtomic(path, text.data(), text.size(), &why)) {
        Show(SaveFailureText(Cp936(u8"文件保存失败"), path, why), Cp936(u8"出错"));
        return;
    }
    // Reached only after a successful write, so a refused save leaves the text marked as modified.
    m_editCode[0]->document()->setModified(false);
}

}  // namespace sparvik
