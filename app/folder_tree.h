// The folder tree of the main window's file manager: the user's folder
// links, "桌面", "我的文档" and "我的电脑" with the mounted file systems;
// selecting a folder fills the file list. It owns the folder change watcher
// and the program's watch handler, which watch the roots the program files
// come from.
#pragma once

#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/folder_watcher.h"
#include "app/watched_file.h"

class QStorageInfo;

namespace sparvik {

class CMainDlg;

// Commands of menu 148.
inline constexpr int ID_DELETE_LINK = 32790;
inline constexpr int ID_RENAME_LINK = 32792;

// The program's handler of watched files: classifies each reported file on
// a worker and hands the result to the main window.
class CFolderWatchHandler : public CFolderChangeHandler {
public:
    explicit CFolderWatchHandler(CMainDlg& dlg);
    ~CFolderWatchHandler() override;

    void OnChanged(const std::string& path) override;
    void OnRemoved(const std::string& path) override;
    // A rename is the old name removed and the new one written: files
    // saved under a temporary name and renamed into place appear.
    void OnRenamed(const std::string& oldPath, const std::string& newPath) override;
    // Changes were lost: the shown folder is listed again.
    void OnReadError(int error, const std::string& dir) override;

    void SetLists(const NcSuffixLists& lists);
    WatchedFileClassifier& Classifier() { return *m_classifier; }

    // Trash folders (the recycle bin of a drive, the desktop's trash).
    static bool IsTrashPath(const std::string& path);

private:
    CMainDlg& m_dlg;
    QObject* m_receiver = nullptr;
    std::unique_ptr<WatchedFileClassifier> m_classifier;
};

class CFolderTree : public QTreeWidget {
    Q_OBJECT
public:
    CFolderTree(CMainDlg& dlg, QWidget* parent);
    ~CFolderTree() override;

    void InitTree();
    // Adds the mounted file systems (unless watchOnly) and renews the
    // watches; the number of file systems taken.
    int RefreshDrives(bool watchOnly);
    // The folder of an item (CP936, no trailing '/'), empty for "我的电脑".
    std::string GetItemPath(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetRootItem(QTreeWidgetItem* item) const;
    void ShowFolder(const std::string& path);
    // The folder box moved to a folder of its own (an incoming file's, with
    // the list filled from it): no item stays selected, and files written
    // there reach the list.
    void FollowFolderBox(const std::string& folder);
    // The folders watched for program files.
    std::vector<std::string> WatchRoots() const;
    // The item of folder link i, or null.
    QTreeWidgetItem* LinkItem(size_t i) const;
    bool IsLinkItem(QTreeWidgetItem* item) const;
    void OnDeleteLink();
    void OnRenameLink();
    // The item of folder link i, placed after the items of the links before it.
    QTreeWidgetItem* InsertLinkItem(size_t i);
    // A mounted file system under "我的电脑" (true when it is listed), and
    // the removal of the one at a mount point.
    bool AddDriveItem(const QStorageInfo& volume);
    bool AddDriveItem(const QString& root, const QByteArray& fsType, const QByteArray& device,
                      const QString& displayName, bool ready);
    bool RemoveDriveItem(const QString& root);

    CFolderChangeWatcher m_watcher{true, 8};
    std::shared_ptr<CFolderWatchHandler> m_watchHandler;
    QTreeWidgetItem* m_itemDesktop = nullptr;
    QTreeWidgetItem* m_itemDocuments = nullptr;
    QTreeWidgetItem* m_itemComputer = nullptr;
    std::string m_strPatterns;

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    void AddExpandMarker(QTreeWidgetItem* item, const std::string& path);
    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void OnCurrentChanged(QTreeWidgetItem* item);
    void WatchShownFolder(const std::string& path);

    CMainDlg& m_dlg;
    std::string m_strShownWatch;  // the shown folder when it needed a watch of its own
    bool m_bBuilding = false;
};

}  // namespace sparvik
