// The file list of the main window: the program files of the shown folder,
// as details ("名称", "修改时间", "大小"), as a list, or as thumbnail drawings
// of their programs. The rows and the cache live in FileListCore; the views
// observe FileListModel over it.
#pragma once

#include <QAbstractTableModel>
#include <atomic>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "app/file_cache.h"

class QAbstractItemView;
class QTreeView;
class QListView;
class QStackedLayout;
class QThreadPool;

namespace sparvik {

// One 16 x 16 file-type icon: three characters of text over the inner
// colour (0x00BBGGRR).
QPixmap DrawTypeIcon(const std::string& text, uint32_t innerColorRef);

class FileListModel : public QAbstractTableModel {
public:
    explicit FileListModel(FileListCore& core, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The end of an in-place rename: the control decides; the model never
    // changes a name by itself.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    std::function<bool(int row, const std::string& newName)> m_onRename;

    // The views are told after the core changed.
    void Reset();
    void RowAdded(int row);  // after the core appended it
    void RowChanged(int row);
    void RowRemoved(int row);  // call before the core removes it
    void RowRemovedDone();
    // Around a change of the core that replaces every row.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }

    // Thumbnails of parsed entries, drawn once per entry and size.
    QPixmap Thumbnail(int row, QSize size, bool selected) const;
    void ForgetThumbnail(const std::string& name);
    bool m_bThumbs = false;
    bool m_bTips = false;

private:
    FileListCore& m_core;
    QPixmap m_icons[4];
    mutable std::map<std::string, QPixmap> m_thumbs;
};

class CFileListCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CFileListCtrl(QWidget* parent = nullptr);
    ~CFileListCtrl() override;

    void InitColumns();
    void SetViewMode(int mode);
    int ViewMode() const { return m_core.m_nViewMode; }
    void SetFullRowSelect(bool on);

    // Lists the folder (CP936; a '/' is added when missing).
    void FillFromFolder(const std::string& folder);
    bool SetFileRow(const std::string& name, int& row);
    // No folder shown: no rows, an empty cache.
    void Clear();
    void SortBy(int column);
    int FindOrAddFile(const std::string& name, int kind, bool force = false);
    int FindOrAddSecondTrack(const std::string& name) { return m_core.FindOrAddSecondTrack(name); }
    // Removes the row of name (when it has one); true when it had.
    bool RemoveRowOf(const std::string& name);
    void RemoveEntry(const std::string& name);
    void ClearCache();
    void ClearSelection();
    // Selects the row of name (none when -1); the selection reaches the
    // host as a click would.
    void SelectRow(int row);
    int SelectedRow() const { return m_nSelected; }
    void ForgetSelectedRow();
    // The row (and cache entry) of a file renamed in place.
    bool RenameFile(int row, const std::string& newName, std::string* error);

    FileListCore& Core() { return m_core; }
    FileListModel* Model() const { return m_model; }
    QTreeView* DetailsView() const { return m_details; }
    QListView* IconView() const { return m_icons; }

    // Set by the main window: a row was selected (its file name), the right
    // button was released over the list (row or -1, global position), a
    // background parse ended (so the shown file can be refreshed).
    std::function<void(const std::string& name)> m_onSelected;
    // Asked when the user moves to another row (click or key): whether the
    // shown file holds work that leaving would lose, and then the question;
    // a false answer keeps the row and the file.
    std::function<bool()> m_leaveNeedsQuestion;
    std::function<bool()> m_askLeave;
    std::function<void(int row, QPoint globalPos)> m_onRightClick;
    std::function<void(const std::string& name)> m_onParsed;
    // A track file's program text was rebuilt (its name and the new text).
    std::function<void(const std::string& name, const std::string& text)> m_onRegenerated;
    // The dialect options of a track file's text rebuild (the cut kind and
    // tolerances of the programming device).
    std::function<void(RegenerateRequest& request)> m_fillRegenerateRequest;

    int m_nPrevSelected = -1;
    int m_nSelected = -1;
    int m_nHovered = -1;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnCurrentChanged(const QModelIndex& current);
    void OnHeaderClicked(int section);
    void UpdateSortArrows();
    QAbstractItemView* ActiveView() const;
    void RequestThumbnail(int row);

    FileListCore m_core;
    FileListModel* m_model = nullptr;
    QTreeView* m_details = nullptr;
    QListView* m_icons = nullptr;
    QStackedLayout* m_stack = nullptr;
    QThreadPool* m_pool = nullptr;
    std::shared_ptr<std::atomic<int>> m_generation;
    std::stop_source m_stop;
    std::set<std::string> m_requested;
    int m_nPriority = 0;
    bool m_bSelecting = false;
    // The user's move to another row, and the question it waits for.
    void OnViewCurrentChanged(const QModelIndex& current);
    void AskBeforeLeaving(const std::string& kept);
    bool m_bLeaveQuestionPosted = false;
    std::string m_strLeaveTo;
};

}  // namespace sparvik
