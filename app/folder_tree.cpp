/*
 * Shows folder links, desktop, documents and mounted drives as a tree, fills the file list from
 * the chosen folder, and keeps folder watches in step with it. Child items are read from disk on
 * expanding and dropped on collapsing; until then a marker child stands in for them. Choosing an
 * item leads through OnCurrentChanged to ShowFolder and on to WatchShownFolder. Watch notices go
 * to the handler, which queues changed files for classification and gets the results back as
 * posted messages. m_bBuilding silences the tree's own signals while code rebuilds items. Paths
 * are CP936 strings outside the Qt items.
 */
#include "app/folder_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QStorageInfo>
#include <algorithm>
#include <fstream>

#include "app/file_list_ctrl.h"
#include "app/main_dlg.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace sparvik {

namespace {
// The private folder as the classifier compares it ("" when refused, so
// that no folder is taken for it).
std::string PrivateFolderPrefix() {
    const std::filesystem::path folder = PrivateTempFolder();
    // The result ends in a slash, so as a prefix it covers what lies inside the folder and not a
    // neighbour whose name merely begins the same.
    return folder.empty() ? std::string() : PathToCp936(folder) + "/";
}

// Carries a classifier result to ClassifiedReceiver: the path as payload, the kind in wParam.
constexpr unsigned WM_WATCH_CLASSIFIED = WM_USER + 0x141;

// Item roles: what an item stands for and its folder.
constexpr int kRoleKind = Qt::UserRole;
// The next role, Qt::UserRole + 2, is written out where it is used: for a link item it holds the
// link's index in m_arrFolderLinks.
constexpr int kRolePath = Qt::UserRole + 1;
// Counting starts at 1 because an item without this role reads as 0 and must not pass for a link.
// kItemMarker is the placeholder child that makes an unread folder expandable.
enum ItemKind { kItemLink = 1, kItemDesktop, kItemDocuments, kItemComputer, kItemDrive, kItemFolder, kItemMarker };

// Tree images (icon indexes of the tree's image list).
enum TreeImage { kImgLink = 0, kImgComputer = 1, kImgFixed = 2, kImgCd = 4, kImgRemovable = 5, kImgFolder = 7,
                 kImgFolderOpen = 8, kImgDesktop = 9, kImgDocuments = 10 };

// The image number indexes kPixmaps directly, so it must lie in 0 to 10. The table also fills
// places 3 and 6, which TreeImage does not name; taking them out would shift the later icons.
QIcon TreeIcon(int image) {
    static const QStyle::StandardPixmap kPixmaps[] = {
        QStyle::SP_DirLinkIcon, QStyle::SP_ComputerIcon,   QStyle::SP_DriveHDIcon, QStyle::SP_DriveFDIcon,
        QStyle::SP_DriveCDIcon, QStyle::SP_DriveFDIcon,    QStyle::SP_FileIcon,    QStyle::SP_DirClosedIcon,
        QStyle::SP_DirOpenIcon, QStyle::SP_DesktopIcon,    QStyle::SP_DirHomeIcon};
    return QApplication::style()->standardIcon(kPixmaps[image]);
}

bool IsDir(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as one. A path that is missing or
    // cannot be reached gives false.
    return ::stat(PathFromCp936(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Subfolders of a folder; unreadable entries are left out, hidden ones too.
std::vector<std::string> Subfolders(const std::string& path, bool firstOnly) {
    std::vector<std::string> out;
    const std::filesystem::path dir = PathFromCp936(path);
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened looks like one without subfolders.
    if (!d) return out;
    while (dirent* ent = ::readdir(d)) {
        const char* n = ent->d_name;
        // The leading dot also drops "." and "..", which would otherwise make the tree endless.
        if (n[0] == '.') continue;
        bool isDir = ent->d_type == DT_DIR;
        // Some file systems report no entry type, and a link has to be followed to see what it
        // points to; the other entries save the stat call.
        if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK) {
            struct stat st;
            isDir = ::stat((dir / n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir) continue;
        out.push_back(PathToCp936(std::filesystem::path(n)));
        // One hit is enough for AddExpandMarker, which just asks whether there is anything to
        // expand.
        if (firstOnly) break;
    }
    ::closedir(d);
    // The names come in directory order; OnExpanded sorts them.
    return out;
}

// The root already ends in a slash: "/" and "home" give "/home", not "//home".
std::string Join(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Removes trailing slashes but keeps a lone "/", so the root does not turn into an empty path.
std::string StripSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// True for the root itself and for what lies under it. The byte after the root must be a slash:
// "/nc2/a" is not below "/nc", because '2' stands there. For the root "/" that test cannot work,
// hence the extra case.
bool IsBelow(const std::string& path, const std::string& root) {
    const std::string r = StripSlash(root);
    return path == r || (path.size() > r.size() && path.compare(0, r.size(), r) == 0 &&
                         (path[r.size()] == '/' || r == "/"));
}

// File systems that hold no user files.
bool IsPseudoFileSystem(const QByteArray& type) {
    static const char* kPseudo[] = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
                                    "pstore", "bpf", "debugfs", "tracefs", "mqueue", "hugetlbfs", "fusectl",
                                    "configfs", "autofs", "binfmt_misc", "squashfs", "efivarfs", "nsfs",
                                    "rpc_pipefs", "tmpfs", "ramfs", "overlay"};
    for (const char* p : kPseudo)
        if (type == p) return true;
    return false;
}

// The block device's removable flag in sysfs (a partition asks its disk).
bool IsRemovableDevice(const QByteArray& device) {
    // "/dev/sdb1" gives "sdb1". A device without a slash is taken whole; it usually has no entry
    // in sysfs and ends up as not removable.
    const QByteArray name = device.mid(device.lastIndexOf('/') + 1);
    if (name.isEmpty()) return false;
    // The entries in /sys/class/block are links into the device tree, so ".." from a partition
    // leads to its disk. The first file that opens decides.
    for (const QString& p : {QStringLiteral("/sys/class/block/%1/removable"), QStringLiteral("/sys/class/block/%1/../removable")}) {
        QFile f(p.arg(QString::fromLatin1(name)));
        if (f.open(QIODevice::ReadOnly)) return f.read(1) == "1";
    }
    return false;
}

}  // namespace

// ---- the handler --------------------------------------------------------------------

namespace {
// Takes classifier results as events and hands them to the dialog, so that the classifier's
// callback just posts and does not call into the dialog itself.
class ClassifiedReceiver : public QObject {
public:
    explicit ClassifiedReceiver(CMainDlg& dlg) : m_dlg(dlg) {}

protected:
    bool event(QEvent* e) override {
        if (const AppMessageEvent* m = AsAppMessage(e)) {
            if (m->message == WM_WATCH_CLASSIFIED)
                if (const auto* path = std::any_cast<std::string>(&m->payload))
                    m_dlg.OnWatchedFileClassified(*path, static_cast<int>(m->wParam));
            // An application message counts as handled even when its number or payload type is not
            // the expected one; any_cast then gives null and the dialog is not called.
            return true;
        }
        return QObject::event(e);
    }

private:
    CMainDlg& m_dlg;
};
}  // namespace

// The classifier gets its own lists, filled from the settings as they are now. Later changes to
// the settings have to be passed on through SetLists, as RefreshDrives does.
CFolderWatchHandler::CFolderWatchHandler(CMainDlg& dlg) : m_dlg(dlg), m_receiver(new ClassifiedReceiver(dlg)) {
    NcSuffixLists lists;
    lists.m_arr3BSuffixes = dlg.System().m_arr3BSuffixes;
    lists.m_arr4BSuffixes = dlg.System().m_arr4BSuffixes;
    lists.m_arrIsoSuffixes = dlg.System().m_arrIsoSuffixes;
    // A local copy, so that the callback holds the receiver's pointer and not this handler.
    QObject* receiver = m_receiver;
    m_classifier = std::make_unique<WatchedFileClassifier>(
        lists, PrivateFolderPrefix(), [receiver](const std::string& path, int kind) {
            PostAppMessage(receiver, WM_WATCH_CLASSIFIED, static_cast<uintptr_t>(kind), 0, path);
        });
}

CFolderWatchHandler::~CFolderWatchHandler() {
    // The worker goes first: it posts to the receiver.
    m_classifier.reset();
    delete m_receiver;
}

void CFolderWatchHandler::SetLists(const NcSuffixLists& lists) { m_classifier->SetLists(lists); }

// Knows Windows recycle bins by their folder name after the drive colon, and the trash folders of
// a Linux home and of mounted volumes. "/.Trash-" has no closing slash because a user id follows,
// as in "/mnt/usb/.Trash-1000/files/a.3B". Letters are compared exactly.
bool CFolderWatchHandler::IsTrashPath(const std::string& path) {
    return path.find(":\\RECYCLE") != std::string::npos || path.find(":\\Recycle") != std::string::npos ||
           path.find("/.local/share/Trash/") != std::string::npos || path.find("/.Trash-") != std::string::npos ||
           path.find("/.Trash/") != std::string::npos;
}

void CFolderWatchHandler::OnChanged(const std::string& path) {
    if (IsTrashPath(path)) return;
    // Queued, not classified here: the dialog hears of the file later, through the receiver.
    m_classifier->Enqueue(path);
}

// Goes straight to the dialog, without the classifier, since a removed file has no content left to
// look at.
void CFolderWatchHandler::OnRemoved(const std::string& path) { m_dlg.OnWatchedFileRemoved(path); }

// Treated as a removal and a new file. When a file is moved into the trash, OnChanged drops the
// new path, so the removal alone remains, which is the effect wanted in the list.
void CFolderWatchHandler::OnRenamed(const std::string& oldPath, const std::string& newPath) {
    OnRemoved(oldPath);
    OnChanged(newPath);
}

void CFolderWatchHandler::OnReadError(int error, const std::string&) {
    // After a failed folder listing the shown list may lack entries, so it is read afresh. Other
    // read errors are ignored here.
    if (error == kDirWatchEnumerateDir) m_dlg.RelistShownFolder();
}

// ---- the tree -------------------------------------------------------------------------

CFolderTree::CFolderTree(CMainDlg& dlg, QWidget* parent) : QTreeWidget(parent), m_dlg(dlg) {
    setObjectName(QStringLiteral("folderTree"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Neither double click nor key opens an editor; a rename starts through OnRenameLink.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_watchHandler = std::make_shared<CFolderWatchHandler>(dlg);
    connect(this, &QTreeWidget::itemExpanded, this, &CFolderTree::OnExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CFolderTree::OnCollapsed);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* cur, QTreeWidgetItem*) { OnCurrentChanged(cur); });
    // itemChanged comes for changes made by code as well as by the user, hence the m_bBuilding
    // test at the start.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // The end of a link's in-place rename.
        if (m_bBuilding || !IsLinkItem(item)) return;
        auto& links = m_dlg.System().m_arrFolderLinks;
        for (auto& l : links) {
            // The link's position in the vector is computed from its address and compared with the
            // index stored in the item.
            if (LinkItem(&l - links.data()) != item) continue;
            const std::string name = ToCp936(item->text(0).trimmed());
            if (name.empty()) {
                // Putting the old name back changes the item again; without the flag this handler
                // would be entered a second time from within itself.
                m_bBuilding = true;
                item->setText(0, FromCp936(l.m_strName));
                m_bBuilding = false;
            } else {
                l.m_strName = name;
            }
        }
    });
}

CFolderTree::~CFolderTree() {
    // The handler goes before the watcher: its watches stop with it.
    m_watchHandler.reset();
}

// Searches by the stored index, not by the place in the tree, so the stored indexes must follow
// m_arrFolderLinks whenever that list changes. Gives null when no item carries the index.
QTreeWidgetItem* CFolderTree::LinkItem(size_t i) const {
    for (int t = 0; t < topLevelItemCount(); ++t) {
        QTreeWidgetItem* item = topLevelItem(t);
        if (item->data(0, kRoleKind).toInt() == kItemLink && item->data(0, Qt::UserRole + 2).toULongLong() == i)
            return item;
    }
    return nullptr;
}

// Accepts null, so callers can pass currentItem() or itemAt() unchecked.
bool CFolderTree::IsLinkItem(QTreeWidgetItem* item) const {
    return item && !item->parent() && item->data(0, kRoleKind).toInt() == kItemLink;
}

// Gives the item a child without text, just so that the tree draws its expand sign. The real
// subfolders are read in OnExpanded, which throws the marker away; a folder without subfolders
// gets none.
void CFolderTree::AddExpandMarker(QTreeWidgetItem* item, const std::string& path) {
    if (Subfolders(path, true).empty()) return;
    auto* marker = new QTreeWidgetItem(item);
    marker->setData(0, kRoleKind, kItemMarker);
}

void CFolderTree::InitTree() {
    // clear() and the new items would otherwise fire the selection and change handlers on a
    // half-built tree.
    m_bBuilding = true;
    clear();
    const auto& links = m_dlg.System().m_arrFolderLinks;
    for (size_t i = 0; i < links.size(); ++i) InsertLinkItem(i);
    auto addSpecial = [this](const QString& text, int image, int kind, const QString& path) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, text);
        item->setIcon(0, TreeIcon(image));
        item->setData(0, kRoleKind, kind);
        item->setData(0, kRolePath, path);
        // The computer item has no path and gets no marker; its children are the drives.
        if (!path.isEmpty()) AddExpandMarker(item, ToCp936(path));
        return item;
    };
    m_itemDesktop = addSpecial(QStringLiteral("桌面"), kImgDesktop, kItemDesktop,
                               QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    m_itemDocuments = addSpecial(QStringLiteral("我的文档"), kImgDocuments, kItemDocuments,
                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    m_itemComputer = addSpecial(QStringLiteral("我的电脑"), kImgComputer, kItemComputer, QString());
    m_bBuilding = false;
    // This has to come after the computer item exists, because AddDriveItem hangs the drives below
    // it and refuses without it.
    RefreshDrives(false);
    m_itemComputer->setExpanded(true);
}

QTreeWidgetItem* CFolderTree::InsertLinkItem(size_t i) {
    const auto& links = m_dlg.System().m_arrFolderLinks;
    if (i >= links.size()) return nullptr;
    // Created without a parent and filled before insertion: while it is in no tree, setting its
    // data emits no itemChanged.
    auto* item = new QTreeWidgetItem;
    item->setText(0, FromCp936(links[i].m_strName));
    item->setIcon(0, TreeIcon(kImgLink));
    item->setData(0, kRoleKind, kItemLink);
    item->setData(0, kRolePath, FromCp936(StripSlash(links[i].m_strPath)));
    item->setData(0, Qt::UserRole + 2, static_cast<qulonglong>(i));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // Links form one block at the top. The new one goes behind the last of them, so inserting by
    // rising index keeps the order of the list.
    int at = 0;
    while (at < topLevelItemCount() && topLevelItem(at)->data(0, kRoleKind).toInt() == kItemLink) ++at;
    insertTopLevelItem(at, item);
    AddExpandMarker(item, links[i].m_strPath);
    return item;
}

bool CFolderTree::RemoveDriveItem(const QString& root) {
    if (!m_itemComputer) return false;
    for (int i = 0; i < m_itemComputer->childCount(); ++i) {
        if (m_itemComputer->child(i)->data(0, kRolePath).toString() == root) {
            // takeChild hands ownership to the caller, so the item must be deleted here.
            delete m_itemComputer->takeChild(i);
            return true;
        }
    }
    return false;
}

bool CFolderTree::AddDriveItem(const QStorageInfo& v) {
    if (!v.isValid()) return false;
    return AddDriveItem(v.rootPath(), v.fileSystemType(), v.device(), v.displayName(), v.isReady());
}

// True means the drive is shown, also when it was there before. RefreshDrives therefore counts
// mounted drives, not newly added ones.
bool CFolderTree::AddDriveItem(const QString& root, const QByteArray& fs, const QByteArray& device,
                               const QString& displayName, bool ready) {
    if (!m_itemComputer || IsPseudoFileSystem(fs)) return false;
    for (int i = 0; i < m_itemComputer->childCount(); ++i)
        if (m_itemComputer->child(i)->data(0, kRolePath).toString() == root) return true;  // known
    int image = kImgFixed;
    // Optical media are told by their file system; the sysfs flag is asked for the others.
    if (fs == "iso9660" || fs == "udf") image = kImgCd;
    else if (IsRemovableDevice(device)) image = kImgRemovable;
    auto* item = new QTreeWidgetItem(m_itemComputer);
    item->setText(0, root);
    item->setToolTip(0, displayName);
    item->setIcon(0, TreeIcon(image));
    item->setData(0, kRoleKind, kItemDrive);
    item->setData(0, kRolePath, root);
    // A drive that is not ready is not read, and so it has no expand sign yet.
    if (ready) AddExpandMarker(item, ToCp936(root));
    return true;
}

std::vector<std::string> CFolderTree::WatchRoots() const {
    std::vector<std::string> roots;
    auto add = [&roots](const std::string& p) {
        if (p.empty()) return;
        // Without the trailing slash "/data/nc/" and "/data/nc" compare equal and enter the list
        // once. Just equal paths are merged; a folder inside another keeps its own entry.
        const std::string s = StripSlash(p);
        if (std::find(roots.begin(), roots.end(), s) == roots.end()) roots.push_back(s);
    };
    const CSystemInfo& sys = m_dlg.System();
    for (const auto& l : sys.m_arrFolderLinks) add(l.m_strPath);
    add(ToCp936(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
    add(ToCp936(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    add(sys.m_strImportFolder);
    add(sys.m_strSaveFolder);
    add(sys.m_strFtpFolder);
    return roots;
}

// Brings patterns, suffix lists and watches in line with the current settings, and adds mounted
// drives unless watchOnly is set. Gives the number of drives. Call it again after the links, the
// suffixes or one of the watched folders in the settings change.
int CFolderTree::RefreshDrives(bool watchOnly) {
    CSystemInfo& sys = m_dlg.System();
    // First, because it can insert default suffixes into these three lists; the copies for the
    // classifier and the file list below must contain them.
    m_strPatterns = BuildWatchPatterns(sys.m_arr3BSuffixes, sys.m_arr4BSuffixes, sys.m_arrIsoSuffixes);
    NcSuffixLists lists;
    lists.m_arr3BSuffixes = sys.m_arr3BSuffixes;
    lists.m_arr4BSuffixes = sys.m_arr4BSuffixes;
    lists.m_arrIsoSuffixes = sys.m_arrIsoSuffixes;
    m_watchHandler->SetLists(lists);
    m_dlg.m_fileList->Core().m_suffixes = lists;
    // The old watches were set up with the previous patterns and roots, so they are all dropped
    // and set anew.
    m_watcher.UnwatchAll();
    int count = 0;
    if (!watchOnly) {
        for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
            if (AddDriveItem(v)) ++count;
    } else {
        count = m_itemComputer ? m_itemComputer->childCount() : 0;
    }
    // Linux cannot watch a whole disk: the folders programs are kept in.
    for (const std::string& root : WatchRoots())
        if (IsDir(root)) m_watcher.WatchDirectory(root, 0x11, m_watchHandler, true, m_strPatterns.c_str(), nullptr);
    // The private folder, for the CAD plug-in's exchange file; a refused
    // one is not watched (the refusal is logged where it is found).
    if (const std::filesystem::path privateFolder = PrivateTempFolder(); !privateFolder.empty())
        m_watcher.WatchDirectory(PathToCp936(privateFolder), 0x11, m_watchHandler, false, m_strPatterns.c_str(),
                                 nullptr);
    // UnwatchAll has ended this watch too. A name kept here would make WatchShownFolder try to end
    // it again.
    m_strShownWatch.clear();
    const std::string shown = m_dlg.ShownFolder();
    if (!shown.empty()) WatchShownFolder(shown);
    return count;
}

// Keeps at most one extra watch, for a shown folder outside the watched roots. With "/nc" as a
// root, showing "/nc/jobs" needs none, while "/mnt/usb" gets its own, which ends when another
// folder is shown.
void CFolderTree::WatchShownFolder(const std::string& folder) {
    const std::string path = StripSlash(folder);
    if (!m_strShownWatch.empty() && m_strShownWatch != path) m_watcher.UnwatchDirectory(m_strShownWatch);
    m_strShownWatch.clear();
    // A root that does not exist now is not counted: RefreshDrives skips such roots, so nothing
    // would cover the shown folder.
    for (const std::string& root : WatchRoots())
        if (IsBelow(path, root) && IsDir(root)) return;  // a watched tree holds it already
    // The name is kept just when the watch was set up (0), so m_strShownWatch does not name a
    // folder that is not watched.
    if (m_watcher.WatchDirectory(path, 0x11, m_watchHandler, false, m_strPatterns.c_str(), nullptr) == 0)
        m_strShownWatch = path;
}

QTreeWidgetItem* CFolderTree::GetRootItem(QTreeWidgetItem* item) const {
    while (item && item->parent()) item = item->parent();
    return item;
}

// Empty for null and for items without a path, such as the computer item and the markers; callers
// test for that.
std::string CFolderTree::GetItemPath(QTreeWidgetItem* item) const {
    return item ? ToCp936(item->data(0, kRolePath).toString()) : std::string();
}

// Reads the subfolders afresh on each expanding, so the tree shows what is on disk now. The
// computer item is left out because its children are drives, not folders.
void CFolderTree::OnExpanded(QTreeWidgetItem* item) {
    if (m_bBuilding || !item || item == m_itemComputer) return;
    const std::string path = GetItemPath(item);
    if (path.empty()) return;
    if (!IsDir(path)) {
        // The folder went away meanwhile: its item goes too.
        delete item;
        return;
    }
    m_bBuilding = true;
    // Removes the marker, or the children of an earlier reading. takeChildren just detaches them,
    // so they are deleted here.
    qDeleteAll(item->takeChildren());
    std::vector<std::string> subs = Subfolders(path, false);
    std::sort(subs.begin(), subs.end(), [](const std::string& a, const std::string& b) {
        return CompareNamesNoCase(a, b, 1) < 0;
    });
    for (const std::string& s : subs) {
        auto* child = new QTreeWidgetItem(item);
        child->setText(0, FromCp936(s));
        child->setIcon(0, TreeIcon(kImgFolder));
        child->setData(0, kRoleKind, kItemFolder);
        child->setData(0, kRolePath, FromCp936(Join(path, s)));
        // Looks into each child folder for a first subfolder, so that the child gets its own
        // expand sign.
        AddExpandMarker(child, Join(path, s));
    }
    m_bBuilding = false;
    // After the flag is down, on purpose: OnCurrentChanged has to run to show the folder in the
    // file list.
    if (currentItem() != item) setCurrentItem(item);
}

void CFolderTree::OnCollapsed(QTreeWidgetItem* item) {
    if (m_bBuilding || !item || item == m_itemComputer) return;
    // The selection moves here before the children are deleted, so that the current item is not
    // one of them. The flag is still down, so the folder is shown as well.
    if (currentItem() != item) setCurrentItem(item);
    m_bBuilding = true;
    qDeleteAll(item->takeChildren());
    // Looks at the disk again: the expand sign comes back just when there are still subfolders.
    AddExpandMarker(item, GetItemPath(item));
    m_bBuilding = false;
}

// Ends in one of three ways: an item without a path empties the list and the views, a drive whose
// folder cannot be reached leaves them alone, and the rest goes to ShowFolder.
void CFolderTree::OnCurrentChanged(QTreeWidgetItem* item) {
    if (m_bBuilding || !item) return;
    if (item->data(0, kRoleKind).toInt() == kItemMarker) return;
    m_dlg.m_fileList->ForgetSelectedRow();
    const std::string path = GetItemPath(item);
    if (item == m_itemComputer || path.empty()) {
        m_dlg.m_fileList->Clear();
        m_dlg.m_editCode[0]->clear();
        m_dlg.ClearMonitor();
    } else if (item->data(0, kRoleKind).toInt() == kItemDrive && !IsDir(path)) {
        // A drive without its medium: the list stays as it is.
    } else {
        ShowFolder(path);
    }
    // No file is current after a new choice of item, even when the list was left as it was.
    m_dlg.System().m_strCurrentFile.clear();
}

void CFolderTree::ShowFolder(const std::string& path) {
    std::string folder = path;
    // The folder box and the file list get the path with a closing slash, and an empty path
    // becomes "/". WatchShownFolder takes the slash off again.
    if (folder.empty() || folder.back() != '/') folder += '/';
    // A file still waiting to come up (the configuration's file at
    // start-up, a file just captured) would put its own folder into the
    // folder box later, under a list that still shows this one: the
    // watcher's files would then be matched against the wrong folder and
    // never listed. The operator's choice wins.
    m_dlg.DropIncomingFile();
    m_dlg.m_editFolder->setText(FromCp936(folder));
    m_dlg.m_fileList->FillFromFolder(folder);
    m_dlg.m_editFileName->clear();
    m_dlg.m_editCode[0]->clear();
    m_dlg.ClearMonitor();
    // Scrolls the box to the end of the path, where the folder's own name stands.
    m_dlg.m_editFolder->setCursorPosition(m_dlg.m_editFolder->text().size());
    WatchShownFolder(folder);
}

// Moves the watch to a folder that was not chosen in the tree; the list and the folder box are
// left alone. With no current item, a later click on any folder, also the one chosen before,
// counts as a change and shows it.
void CFolderTree::FollowFolderBox(const std::string& folder) {
    setCurrentItem(nullptr);  // a null item shows nothing (OnCurrentChanged)
    clearSelection();
    WatchShownFolder(folder);
}

void CFolderTree::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    setFocus();
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    // Chosen before a menu opens, because the menu's actions work on currentItem(). This also
    // shows the folder through OnCurrentChanged.
    if (item) setCurrentItem(item);
    else clearSelection();
    if (IsLinkItem(item)) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("删除此连接"), this, [this] { OnDeleteLink(); });
        menu.addAction(QStringLiteral("修改名称"), this, [this] { OnRenameLink(); });
        // exec returns when the menu is closed, so the local menu outlives its actions.
        menu.exec(e->globalPosition().toPoint());
        return;
    }
    // Any other item, or none: the main window's own menu comes up at the
    // click, with the item just chosen as its folder.
    PostAppMessage(&m_dlg, WM_RBUTTONUP, 0, 0, m_dlg.mapFromGlobal(e->globalPosition().toPoint()));
}

void CFolderTree::OnDeleteLink() {
    QTreeWidgetItem* item = currentItem();
    if (!IsLinkItem(item)) return;
    auto& links = m_dlg.System().m_arrFolderLinks;
    // Read before the item is deleted; the renumbering below still needs it.
    const size_t index = item->data(0, Qt::UserRole + 2).toULongLong();
    if (index >= links.size()) return;
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(index));
    // Settings entry and item go together, then the indexes close up: with links 0 to 3 and link 1
    // deleted, 2 becomes 1 and 3 becomes 2. Otherwise LinkItem would find the wrong item.
    delete item;
    // The later links move up by one.
    for (int t = 0; t < topLevelItemCount(); ++t) {
        QTreeWidgetItem* it = topLevelItem(t);
        if (it->data(0, kRoleKind).toInt() == kItemLink && it->data(0, Qt::UserRole + 2).toULongLong() > index)
            it->setData(0, Qt::UserRole + 2, it->data(0, Qt::UserRole + 2).toULongLong() - 1);
    }
    // The deleted link's folder may no longer be a watch root. The drives have not changed, so
    // just the watches are renewed.
    RefreshDrives(true);
}

void CFolderTree::OnRenameLink() {
    QTreeWidgetItem* item = currentItem();
    // editItem works in spite of NoEditTriggers, but needs the editable flag set in
    // InsertLinkItem. The new name arrives in the itemChanged handler of the constructor.
    if (IsLinkItem(item)) editItem(item, 0);
}

}  // namespace sparvik
