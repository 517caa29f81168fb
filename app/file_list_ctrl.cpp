/*
 * Shows the rows of a FileListCore in two Qt views over one model: a tree for the details mode,
 * and a list view for the plain list and both thumbnail modes. The core holds rows and cache
 * entries. The control changes them and brackets or reports the change through the model, so views
 * and core must be kept in step by the order of those calls. Painting a row without a thumbnail
 * requests a background parse, whose result is posted back to the widget's thread, merged into the
 * entry and painted by a row update. A generation counter and a stop source void parses that
 * outlive a cache clear. Selection moves pass through a filter that can first ask whether the
 * shown file may be left.
 */
#include "app/file_list_ctrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRunnable>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QToolTip>
#include <QTreeView>
#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <stop_token>

#include "core/draw_elements.h"
#include "programming/code_files.h"
#include "core/view_transform.h"
#include "platform/codepage.h"
#include "widgets/qt_painter.h"

namespace sparvik {

namespace {
// The lowest byte is red and the third is blue, the reverse of a written RRGGBB. 0x24AFA8 gives
// red 0xA8, green 0xAF and blue 0x24.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The two thumbnail sizes of the icon views.
constexpr QSize kLargeThumb(49, 52);
constexpr QSize kSmallThumb(27, 36);
// Background parses of thumbnails run on at most this many threads.
constexpr int kThumbThreads = 2;
}  // namespace

// Takes the last three characters of the text as the letters to draw. Two characters get a gap in
// the middle, so "3B" becomes '3', ' ', 'B', while "QTK" is used as it is. With one character or
// none the missing ones are filled up to end in "3B".
QPixmap DrawTypeIcon(const std::string& text, uint32_t innerColorRef) {
    char c[3];
    if (text.size() >= 3) {
        c[0] = text[text.size() - 3], c[1] = text[text.size() - 2], c[2] = text[text.size() - 1];
    } else if (text.size() == 2) {
        c[0] = text[0], c[1] = ' ', c[2] = text[1];
    } else if (text.size() == 1) {
        c[0] = text[0], c[1] = '3', c[2] = 'B';
    } else {
        c[0] = 'R', c[1] = '3', c[2] = 'B';
    }
    QPixmap pm(16, 16);
    pm.fill(QColor(153, 168, 200));
    QPainter p(&pm);
    p.fillRect(QRect(2, 2, 12, 12), FromColorRef(innerColorRef));
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSizeF(8.5);
    p.setFont(f);
    // The letters are staggered to fit three of them into 16 pixels: the first at the upper left,
    // the second lower in the middle, the third at the upper right. Their boxes overlap, so a
    // later letter is painted over an earlier one.
    const QColor colours[3] = {QColor(200, 0, 0), QColor(50, 50, 50), QColor(0, 0, 200)};
    const QPoint at[3] = {QPoint(0, 0), QPoint(3, 5), QPoint(8, 0)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(colours[i]);
        p.drawText(QRect(at[i], QSize(10, 12)), Qt::AlignLeft | Qt::AlignTop, QString(QLatin1Char(c[i])));
    }
    return pm;
}

// ---- model ------------------------------------------------------------------

FileListModel::FileListModel(FileListCore& core, QObject* parent) : QAbstractTableModel(parent), m_core(core) {
    // RGB values of the inner colours, as COLORREF.
    m_icons[kImage3B] = DrawTypeIcon("3B", 0x24AFA8);
    m_icons[kImage4B] = DrawTypeIcon("4B", 0x00A000);
    m_icons[kImageNC] = DrawTypeIcon("NC", 0xDEDEC0);
    m_icons[kImageQtk] = DrawTypeIcon("QTK", 0xDEDEC0);
}

// A valid parent has no children, which makes the model a flat table. The count comes from the
// core at each call, so changes of the core's rows must be bracketed by the model's reset or row
// notifications.
int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_core.Rows().size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // A view may still ask with an index from before the rows shrank, so the row is checked
    // against the present count before it is used.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FileRow& r = m_core.Rows()[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case 0: return FromCp936(r.name);
                case 1: return QString::fromStdString(FormatRowTime(r.modified));
                case 2: return QString::fromStdString(FormatRowSize(r.size));
            }
            break;
        case Qt::DecorationRole:
            if (index.column() != 0) break;
            // An invalid value keeps the icon view from reserving room for the small type icon
            // beside the thumbnail.
            if (m_bThumbs) return QVariant();  // the delegate of the icon view paints thumbnails
            return r.image >= 0 && r.image < 4 ? m_icons[r.image] : QPixmap();
        case Qt::TextAlignmentRole:
            if (index.column() == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case Qt::ToolTipRole:
            // Names and tips are code page 936 bytes and are converted only here, on their way to
            // the view. A row without a cache entry has no tip.
            if (m_bTips)
                if (const CEntityData* e = m_core.EntryByName(r.name)) return FromCp936(BuildFileTip(*e, r));
            break;
        default: break;
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char16_t* titles[3] = {u"名称", u"修改时间", u"大小"};
    return section >= 0 && section < 3 ? QString::fromUtf16(titles[section]) : QVariant();
}

// Only the name column can be edited. Time and size come from the file itself.
Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

// Hands the new name, converted to code page 936, to the rename handler. The handler installed by
// the control posts the rename and returns false, so the view sees no change yet and the row keeps
// its old name until the rename has really happened.
bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0 || !m_onRename) return false;
    return m_onRename(index.row(), ToCp936(value.toString()));
}

void FileListModel::Reset() {
    beginResetModel();
    m_thumbs.clear();
    endResetModel();
}

void FileListModel::RowAdded(int row) {
    beginInsertRows({}, row, row);
    endInsertRows();
}

// Dropping the pictures first matters: dataChanged makes the view repaint, and the paint would
// otherwise find the old thumbnail under the same name. The range covers all three columns.
void FileListModel::RowChanged(int row) {
    if (row >= 0 && row < rowCount()) {
        ForgetThumbnail(m_core.Rows()[row].name);
        emit dataChanged(index(row, 0), index(row, 2));
    }
}

// Must run before the core erases the row, with RowRemovedDone after it. Qt needs the old row
// count at the start and the new one at the end.
void FileListModel::RowRemoved(int row) { beginRemoveRows({}, row, row); }
void FileListModel::RowRemovedDone() { endRemoveRows(); }

// A name has up to two pictures, "#1" drawn as selected and "#0" as not selected. Both show the
// same elements, so both go together.
void FileListModel::ForgetThumbnail(const std::string& name) {
    m_thumbs.erase(name + "#0");
    m_thumbs.erase(name + "#1");
}

// Returns a null pixmap until the entry is parsed and its worker has stopped, because drawing
// reads the element set a worker could still be writing. The paint code takes null as the sign to
// request a parse. Finished pictures are kept by name, so sorting the rows does not invalidate
// them.
QPixmap FileListModel::Thumbnail(int row, QSize size, bool selected) const {
    if (row < 0 || row >= rowCount()) return {};
    const std::string& name = m_core.Rows()[row].name;
    CEntityData* e = m_core.EntryByName(name);
    if (!e || !e->IsLoaded() || e->WorkerRunning()) return {};
    const std::string key = name + (selected ? "#1" : "#0");
    // The size is compared because switching between large and small thumbnails does not reset the
    // model. A 49x52 picture found when 27x36 is wanted is drawn again and replaced under the same
    // key.
    if (auto it = m_thumbs.find(key); it != m_thumbs.end() && it->second.size() == size) return it->second;
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is converted to a pixmap.
        QPainter qp(&img);
        const IntRect rect{0, 0, size.width(), size.height()};
        QtPainter painter(qp, rect);
        SetThumbnailViewAngles(*e, rect);
        EntityDrawer drawer(painter, *e);
        drawer.DrawListItem(rect, selected);
    }
    QPixmap pm = QPixmap::fromImage(img);
    m_thumbs[key] = pm;
    return pm;
}

// ---- the control ------------------------------------------------------------------

namespace {

// Paints a row of the icon views: its thumbnail once parsed (blank until
// then) over its name. No device packets are handled here.
class ThumbDelegate : public QAbstractItemDelegate {
public:
    ThumbDelegate(CFileListCtrl& ctrl, std::function<void(int)> request)
        : QAbstractItemDelegate(&ctrl), m_ctrl(ctrl), m_request(std::move(request)) {}

    QSize Thumb() const { return m_ctrl.ViewMode() == kViewSmallThumbs ? kSmallThumb : kLargeThumb; }

    // A missing thumbnail is requested from inside the paint, so only rows that really come into
    // view are parsed. The cell stays white until the finished parse reports the row as changed,
    // which brings the view back here.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize t = Thumb();
        const bool selected = option.state & QStyle::State_Selected;
        // Centres the picture in the cell: a 49 pixel thumbnail in a cell 76 wide starts (76 - 49)
        // / 2 = 13 pixels from the left.
        const QRect iconRect(option.rect.left() + (option.rect.width() - t.width()) / 2, option.rect.top() + 2,
                             t.width(), t.height());
        QPixmap pm = m_ctrl.Model()->Thumbnail(index.row(), t, selected);
        if (pm.isNull()) {
            m_request(index.row());
            p->fillRect(iconRect, Qt::white);
        } else {
            p->drawPixmap(iconRect.topLeft(), pm);
        }
        const QRect textRect(option.rect.left(), iconRect.bottom() + 2, option.rect.width(),
                             option.rect.bottom() - iconRect.bottom() - 2);
        if (selected) p->fillRect(textRect, option.palette.highlight());
        p->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        p->drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                    index.data(Qt::DisplayRole).toString());
    }
    // Leaves 34 pixels below the picture's height for the margin and the name. Large thumbnails
    // need 49 + 24 = 73 and small ones 27 + 24 = 51, so the minimum of 76 decides the width in
    // both modes. The cells are 76x86 and 76x70.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QSize t = Thumb();
        return QSize(std::max(t.width() + 24, 76), t.height() + 34);
    }

private:
    CFileListCtrl& m_ctrl;
    std::function<void(int)> m_request;
};

// Label editing: at most 20 characters, as the list always allowed.
class RenameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // The limit counts characters of the edit field, not bytes: a Chinese character counts as
        // one here but takes two bytes in code page 936.
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setMaxLength(20);
        return w;
    }
};

// One thumbnail parse on the pool. It owns a share of its element set and of the load context, so
// it needs neither the cache entry nor the widget while it runs.
class ParseJob : public QRunnable {
public:
    ParseJob(std::shared_ptr<CEntityData> set, std::shared_ptr<const LoadContext> ctx, std::stop_token stop,
             std::function<void(std::shared_ptr<CEntityData>)> done)
        : m_set(std::move(set)), m_ctx(std::move(ctx)), m_stop(std::move(stop)), m_done(std::move(done)) {}
    void run() override {
        // A job may wait in the queue for long. If the cache was cleared meanwhile it ends here
        // without parsing.
        if (m_stop.stop_requested()) return;
        m_set->LoadThreadProc(*m_ctx, m_stop);
        // A stop during the parse may leave the set incomplete, so nothing is delivered then. The
        // callback runs on the pool thread and must itself pass the result to the widget's thread.
        if (!m_stop.stop_requested()) m_done(std::move(m_set));
    }

private:
    std::shared_ptr<CEntityData> m_set;
    std::shared_ptr<const LoadContext> m_ctx;
    std::stop_token m_stop;
    std::function<void(std::shared_ptr<CEntityData>)> m_done;
};

}  // namespace

CFileListCtrl::CFileListCtrl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fileList"));
    m_model = new FileListModel(m_core, this);
    m_details = new QTreeView(this);
    m_details->setObjectName(QStringLiteral("fileListDetails"));
    m_details->setModel(m_model);
    m_details->setRootIsDecorated(false);
    m_details->setUniformRowHeights(true);
    m_details->setSelectionMode(QAbstractItemView::SingleSelection);
    m_details->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_details->setItemDelegate(new RenameDelegate(m_details));
    // The right button is handled in eventFilter, which selects the row before it reports the
    // click.
    m_details->setContextMenuPolicy(Qt::NoContextMenu);
    m_icons = new QListView(this);
    m_icons->setObjectName(QStringLiteral("fileListIcons"));
    m_icons->setModel(m_model);
    m_icons->setSelectionMode(QAbstractItemView::SingleSelection);
    m_icons->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_icons->setUniformItemSizes(true);
    m_icons->setResizeMode(QListView::Adjust);
    // Without tracking, mouse moves would arrive only while a button is held, and the hover parse
    // in eventFilter would not start.
    m_icons->setMouseTracking(true);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_details);
    m_stack->addWidget(m_icons);
    m_pool = new QThreadPool(this);
    m_pool->setMaxThreadCount(kThumbThreads);
    // Shared, not a plain member, because parse callbacks read it on pool threads and hold their
    // own reference to it.
    m_generation = std::make_shared<std::atomic<int>>(0);
    // A cache entry parsed in the background is taken over on this thread.
    auto context = std::make_shared<LoadContext>(*m_core.m_loadContext);
    QPointer<CFileListCtrl> self(this);
    // Called on the worker. Only the address of the set is carried over to the widget's thread,
    // and TakeParsed looks it up in the cache there, since the entry may be gone by the time the
    // posted call runs.
    context->onLoaded = [self](CEntityData& set, int) {
        const CEntityData* parsed = &set;
        QMetaObject::invokeMethod(
            self.data(),
            [self, parsed] {
                if (!self) return;
                CEntityData* entry = self->m_core.TakeParsed(parsed);
                if (!entry) return;
                if (entry->m_nListItem >= 0) self->m_model->RowChanged(entry->m_nListItem);
                if (self->m_onParsed) self->m_onParsed(entry->m_strFileName);
            },
            Qt::QueuedConnection);
    };
    // Replaces the core's context by the copy that reports back. It has to be in place before the
    // first parse, as both the core and RequestThumbnail hand this context to their workers.
    m_core.m_loadContext = std::move(context);
    // A track file's program text is rebuilt from its stored track; the
    // text comes back to this thread with the entry's address, which is
    // checked against the cache before it is used.
    m_core.m_regenerateRequest = [self](const CEntityData& entry) {
        RegenerateRequest r;
        // The owner's hook goes first. The header writer and the hand-back are set after it and so
        // replace whatever it put there.
        if (self && self->m_fillRegenerateRequest) self->m_fillRegenerateRequest(r);
        r.buildHeader = [](std::string& text, const CEntityData& set) {
            text += Build3BHeader(set.m_strTaskFileName, HeaderValuesOf(set));
        };
        const CEntityData* set = &entry;
        r.onDone = [self, set](std::string text) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, set, text = std::move(text)] {
                    if (!self || !self->m_core.Holds(set)) return;
                    if (set->m_nListItem >= 0) self->m_model->RowChanged(set->m_nListItem);
                    if (self->m_onRegenerated) self->m_onRegenerated(set->m_strFileName, text);
                },
                Qt::QueuedConnection);
        };
        return r;
    };
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)}) {
        connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& cur) { OnViewCurrentChanged(cur); });
        // Mouse events of an item view are delivered to its viewport, so the filter has to sit
        // there and not on the view itself.
        v->viewport()->installEventFilter(this);
    }
    m_model->m_onRename = [this](int row, const std::string& name) {
        // Posted: the rename re-sorts the rows, which the view must not see
        // while it commits its editor.
        QMetaObject::invokeMethod(this, [this, row, name] { RenameFile(row, name, nullptr); }, Qt::QueuedConnection);
        // Tells setData that nothing has changed yet.
        return false;
    };
    connect(m_details->header(), &QHeaderView::sectionClicked, this, [this](int s) { OnHeaderClicked(s); });
}

CFileListCtrl::~CFileListCtrl() {
    // Parses in flight hold only their own copies; the pool waits for the
    // few that run.
    m_generation->fetch_add(1);
    // Lets a running parse end early, which keeps the wait below short.
    m_stop.request_stop();
    // Queued jobs are dropped first. Otherwise the wait would last until each of them had been
    // started too.
    m_pool->clear();
    m_pool->waitForDone();
}

void CFileListCtrl::InitColumns() {
    m_details->header()->resizeSection(0, 163);
    // At least the widths of the original layout; wider where this system's
    // font needs it, so that no date is clipped.
    const QFontMetrics fm(m_details->font());
    // The sample date in the current font plus 16 pixels, but at least 108: a text 80 pixels wide
    // gives 96 and the column gets 108, one of 120 gives 136.
    m_details->header()->resizeSection(1, std::max(108, fm.horizontalAdvance(QStringLiteral("8888-88-88 88:88")) + 16));
    m_details->header()->resizeSection(2, 80);
    m_details->header()->setSectionsClickable(true);
    m_details->header()->setSortIndicatorShown(true);
    m_details->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_details->setIconSize(QSize(16, 16));
}

void CFileListCtrl::SetFullRowSelect(bool on) {
    m_details->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

// The details mode has its own view. The list mode and both thumbnail modes share the other, which
// SetViewMode sets up anew for each.
QAbstractItemView* CFileListCtrl::ActiveView() const {
    return m_core.m_nViewMode == kViewDetails ? static_cast<QAbstractItemView*>(m_details)
                                              : static_cast<QAbstractItemView*>(m_icons);
}

// Stores the mode first, because ActiveView and the thumbnail delegate read it back from the core.
// Then it sets up the view for that mode, brings it to the front and passes the selected row on to
// it.
void CFileListCtrl::SetViewMode(int mode) {
    const bool wasThumbs = m_model->m_bThumbs;
    m_core.m_nViewMode = mode;
    const bool thumbs = mode == kViewLargeThumbs || mode == kViewSmallThumbs;
    m_model->m_bThumbs = thumbs;
    m_model->m_bTips = thumbs;  // the tip shows in the thumbnail views only
    if (thumbs) {
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setFlow(QListView::LeftToRight);
        m_icons->setWrapping(true);
        m_icons->setItemDelegate(new ThumbDelegate(*this, [this](int row) { RequestThumbnail(row); }));
        // An empty grid size makes the view place its items by the delegate's size hint.
        m_icons->setGridSize(QSize());
        m_stack->setCurrentWidget(m_icons);
    } else if (mode == kViewList) {
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setFlow(QListView::TopToBottom);
        m_icons->setWrapping(true);
        m_icons->setItemDelegate(new RenameDelegate(m_icons));
        m_icons->setIconSize(QSize(16, 16));
        m_stack->setCurrentWidget(m_icons);
    } else {
        m_stack->setCurrentWidget(m_details);
        UpdateSortArrows();
    }
    // Needed only on entering or leaving the thumbnail modes, where icons and tips appear or
    // vanish for all rows. Between large and small the size check in Thumbnail does the work.
    if (wasThumbs != thumbs) m_model->Reset();
    m_icons->doItemsLayout();
    // The two views have separate selection models, and a reset drops the current row, so the
    // remembered row is set again in the view now shown.
    if (m_nSelected >= 0) ActiveView()->setCurrentIndex(m_model->index(m_nSelected, 0));
}

void CFileListCtrl::UpdateSortArrows() {
    m_details->header()->setSortIndicator(m_core.m_nSortColumn,
                                          m_core.m_bAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// An empty folder name leaves the present list as it is. Otherwise parses for the old folder are
// voided first, and the remembered row numbers are dropped because they would point at other files
// in the new list.
void CFileListCtrl::FillFromFolder(const std::string& folder) {
    if (folder.empty()) return;
    ClearCache();
    m_nSelected = m_nPrevSelected = m_nHovered = -1;
    m_model->BeginReset();
    m_core.FillFromFolder(folder);
    m_model->EndReset();
    UpdateSortArrows();
}

void CFileListCtrl::Clear() {
    ClearCache();
    m_nSelected = m_nPrevSelected = m_nHovered = -1;
    m_model->BeginReset();
    m_core.Clear();
    m_model->EndReset();
}

// On entry row is -1 to add or the row to rewrite, on return the row in use. Whether a row was
// added is told from the row count: with five rows before and six after, the model learns of new
// row 5. A refused file returns false and leaves row at -1.
bool CFileListCtrl::SetFileRow(const std::string& name, int& row) {
    const size_t before = m_core.Rows().size();
    const int asked = row;
    const bool ok = m_core.SetFileRow(name, row);
    if (ok && m_core.Rows().size() > before) {
        // The core appended the row; the model is told after the fact.
        m_model->RowAdded(row);
    } else if (ok) {
        m_model->RowChanged(row);
    } else if (asked >= 0) {
        row = -1;
    }
    return ok;
}

void CFileListCtrl::SortBy(int column) {
    // The selection is remembered by name, since its row number may belong to another file after
    // the sort.
    const std::string selected = m_nSelected >= 0 && static_cast<size_t>(m_nSelected) < m_core.Rows().size()
                                     ? m_core.Rows()[m_nSelected].name
                                     : std::string();
    emit m_model->layoutAboutToBeChanged();
    m_core.SortBy(column);
    emit m_model->layoutChanged();
    UpdateSortArrows();
    if (!selected.empty()) {
        m_nSelected = m_core.RowOf(selected);
        // The file stays the same and only its row moves. The flag keeps the handlers from taking
        // this for a choice of the user, which could raise the leave question or report the file
        // again.
        m_bSelecting = true;
        ActiveView()->setCurrentIndex(m_model->index(m_nSelected, 0));
        m_bSelecting = false;
    }
}

void CFileListCtrl::OnHeaderClicked(int section) {
    if (section != 0 && section != 1) {
        // The header moves its arrow by itself when a section is clicked. A click on the size
        // column sorts nothing, so the arrow is put back to the column really sorted.
        UpdateSortArrows();
        return;
    }
    // The order must be settled before the sort uses it. With names ascending, a click on column 0
    // gives names descending, and a click on column 1 gives times ascending.
    if (section == m_core.m_nSortColumn) m_core.m_bAscending = !m_core.m_bAscending;
    else m_core.m_bAscending = 1;
    SortBy(section);
}

int CFileListCtrl::FindOrAddFile(const std::string& name, int kind, bool force) {
    return m_core.FindOrAddFile(name, kind, force);
}

// Removes the row only. The cache entry stays until RemoveEntry is called for the same name.
// Returns false when the name has no row.
bool CFileListCtrl::RemoveRowOf(const std::string& name) {
    const int row = m_core.RowOf(name);
    if (row < 0) return false;
    // The view would move its current row to a neighbour, which is no
    // choice of the user's.
    m_bSelecting = true;
    // The core's removal must stand between these two notifications.
    m_model->RowRemoved(row);
    m_core.RemoveRow(row);
    m_model->RowRemovedDone();
    if (m_nSelected == row) {
        ActiveView()->selectionModel()->clearSelection();
        ActiveView()->setCurrentIndex(QModelIndex());
    }
    m_bSelecting = false;
    // Rows behind the removed one move up: with row 5 selected and row 2 removed, the same file is
    // now row 4. A selection before the removed row keeps its number.
    if (m_nSelected == row) m_nSelected = -1;
    else if (m_nSelected > row) --m_nSelected;
    return true;
}

void CFileListCtrl::RemoveEntry(const std::string& name) {
    // The picture is kept by name, so a later file of the same name could otherwise be shown with
    // the old one.
    m_model->ForgetThumbnail(name);
    m_core.RemoveEntry(m_core.FindFile(name));
}

void CFileListCtrl::ClearCache() {
    // Running parses are told to stop; nothing here waits for them.
    m_generation->fetch_add(1);
    // The stop reaches jobs still on the pool. Results already posted to this thread are past that
    // point and are turned away by the generation raised above.
    m_stop.request_stop();
    // A stop once requested cannot be withdrawn, so later jobs need tokens from a fresh source.
    m_stop = std::stop_source();
    // Names of dropped jobs would otherwise count as requested for good, and their thumbnails
    // would not be asked for again.
    m_requested.clear();
    m_pool->clear();
    m_core.ClearCache();
    m_model->Reset();
}

void CFileListCtrl::ForgetSelectedRow() {
    // Clearing the view changes its current index too. The flag keeps that from coming back as a
    // selection.
    m_bSelecting = true;
    ActiveView()->selectionModel()->clearSelection();
    ActiveView()->setCurrentIndex(QModelIndex());
    m_bSelecting = false;
    m_nPrevSelected = m_nSelected;
    m_nSelected = -1;
}

void CFileListCtrl::ClearSelection() { ForgetSelectedRow(); }

// Selects from code. The view is moved with its signal ignored and OnCurrentChanged is then called
// directly, so the leave question is not asked on this path. A row outside the list clears the
// selection.
void CFileListCtrl::SelectRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        ForgetSelectedRow();
        return;
    }
    QAbstractItemView* v = ActiveView();
    m_bSelecting = true;
    v->setCurrentIndex(m_model->index(row, 0));
    m_bSelecting = false;
    v->scrollTo(m_model->index(row, 0));
    // Selecting the row that is already selected does not report the file again.
    if (m_nSelected != row) OnCurrentChanged(m_model->index(row, 0));
}

void CFileListCtrl::OnViewCurrentChanged(const QModelIndex& current) {
    if (m_bSelecting || !current.isValid()) return;
    // The callback stands last, so it is called only when a valid shown row is really being left
    // for another one.
    const bool ask = m_leaveNeedsQuestion && m_nSelected >= 0 && current.row() != m_nSelected &&
                     static_cast<size_t>(m_nSelected) < m_core.Rows().size() && m_leaveNeedsQuestion();
    if (!ask) {
        OnCurrentChanged(current);
        return;
    }
    // The question waits until the view has finished the click or key that
    // moved its row; further moves meanwhile only change where it leads.
    // The rows are named: a file that comes or goes meanwhile moves them.
    if (static_cast<size_t>(current.row()) < m_core.Rows().size())
        m_strLeaveTo = m_core.Rows()[static_cast<size_t>(current.row())].name;
    // One question serves several moves: with row 2 shown, moves to 3 and then 5 before it appears
    // ask once, and agreeing leads to the file that was in row 5.
    if (m_bLeaveQuestionPosted) return;
    m_bLeaveQuestionPosted = true;
    QPointer<CFileListCtrl> self(this);
    const std::string kept = m_core.Rows()[static_cast<size_t>(m_nSelected)].name;
    QMetaObject::invokeMethod(
        this,
        [self, kept] {
            if (self) self->AskBeforeLeaving(kept);
        },
        Qt::QueuedConnection);
}

// Settles a move that OnViewCurrentChanged held back. Until now the view stood on the new row
// while m_nSelected still named the shown file's row. Both agree again on each way out.
void CFileListCtrl::AskBeforeLeaving(const std::string& kept) {
    // Cleared before asking, so a move made while the question is open can post one of its own.
    m_bLeaveQuestionPosted = false;
    QAbstractItemView* v = ActiveView();
    // Without a handler to ask, the move is allowed.
    const bool leave = !m_askLeave || m_askLeave();
    // Left: the file moved to; kept: the shown file's row is the current
    // and selected one again.
    int row = m_core.RowOf(leave ? m_strLeaveTo : kept);
    if (leave && row >= 0) {
        m_bSelecting = true;
        v->setCurrentIndex(m_model->index(row, 0));
        m_bSelecting = false;
        OnCurrentChanged(m_model->index(row, 0));
        return;
    }
    if (leave) row = m_core.RowOf(kept);  // the file moved to is gone
    m_bSelecting = true;
    if (row >= 0) {
        v->setCurrentIndex(m_model->index(row, 0));
        v->scrollTo(m_model->index(row, 0));
    } else {
        v->selectionModel()->clearSelection();
        v->setCurrentIndex(QModelIndex());
    }
    m_bSelecting = false;
    // The shown file has not changed, so only its row number is refreshed and m_onSelected is not
    // called. It becomes -1 when that file has no row any more.
    m_nSelected = row;
}

void CFileListCtrl::OnCurrentChanged(const QModelIndex& current) {
    if (m_bSelecting || !current.isValid()) return;
    const int row = current.row();
    if (row < 0 || static_cast<size_t>(row) >= m_core.Rows().size()) return;
    // A copy, because the handler called below may change the rows. The row numbers are updated
    // before that call, so the handler already sees the new selection.
    const std::string name = m_core.Rows()[row].name;
    if (name.empty()) return;
    m_nPrevSelected = m_nSelected;
    m_nSelected = row;
    if (m_onSelected) m_onSelected(name);
}

// Returns true once the file on disk has its new name. A row outside the list or an unchanged name
// returns false without setting an error text.
bool CFileListCtrl::RenameFile(int row, const std::string& newName, std::string* error) {
    if (row < 0 || static_cast<size_t>(row) >= m_core.Rows().size()) return false;
    const std::string oldName = m_core.Rows()[row].name;
    if (newName == oldName) return false;
    // A label never leaves the folder nor replaces another file.
    if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos ||
        newName.find('\0') != std::string::npos) {
        if (error) *error = Cp936(u8"文件名不能包含 / 且不能是 . 或 ..");
        return false;
    }
    const std::filesystem::path from = PathInFolder(m_core.FolderPath(), oldName);
    const std::filesystem::path to = m_core.FolderPath() / PathFromCp936(newName);
    // The flag makes the kernel refuse an existing target in the same step as the rename. A
    // separate check beforehand would leave a gap in which another file could appear and be
    // overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (error) *error = errno == EEXIST ? Cp936(u8"已有同名文件") : Cp936(u8"文件改名失败");
        return false;
    }
    // The entry moves to the new name: out of the cache and the rows, in
    // again as a new file.
    RemoveRowOf(oldName);
    RemoveEntry(oldName);
    int newRow = -1;
    // If the file is no program under its new name, no row is added and it leaves the list, while
    // the rename itself still counts as done.
    SetFileRow(newName, newRow);
    // Puts the row added at the end into its sorted place. Another selected file is followed there
    // by name. If the renamed file was the selected one, RemoveRowOf has already dropped the
    // selection.
    SortBy(m_core.m_nSortColumn);
    return true;
}

// Called from painting, so it may come many times for the same row. It returns early for entries
// already parsed or being parsed, and otherwise starts at most one job for a name at a time.
void CFileListCtrl::RequestThumbnail(int row) {
    if (row < 0 || static_cast<size_t>(row) >= m_core.Rows().size()) return;
    const std::string name = m_core.Rows()[row].name;
    CEntityData* e = m_core.EntryByName(name);
    if (!e || e->IsLoaded() || e->WorkerRunning()) return;
    if (e->m_nSourceKind == 1) {
        // A track file: its text is rebuilt from the stored track.
        m_core.FindOrAddFile(name, kFileReadAndParse);
        return;
    }
    if (!m_requested.insert(name).second) return;
    // The details view fills the cache without keeping the text, so it is read here, on the
    // widget's thread, before the copy is taken.
    if (e->m_strText.empty() && e->m_nSourceKind != 1) e->ReadViaTempCopy(name, false, m_core.FolderPath());
    auto copy = std::make_shared<CEntityData>(*e);
    const int generation = m_generation->load();
    std::shared_ptr<std::atomic<int>> gen = m_generation;
    QPointer<CFileListCtrl> self(this);
    auto done = [self, gen, generation, name](std::shared_ptr<CEntityData> parsed) {
        // A first check on the pool thread, which spares posting a result nobody wants. It touches
        // only the shared counter.
        if (gen->load() != generation) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, gen, generation, name, parsed] {
                // Checked again because the cache may have been cleared between posting and this
                // call. An entry of the same name could then belong to another folder.
                if (!self || gen->load() != generation) return;
                CEntityData* entry = self->m_core.EntryByName(name);
                if (!entry) return;
                // The parsed copy carries the row number from when the job was made. If the list
                // was sorted since and the file moved from row 3 to row 7, the entry must keep 7.
                // The head text is likewise kept from the live entry.
                const int32_t row = entry->m_nListItem;
                const std::string head = entry->m_strHeadText;
                *entry = *parsed;
                entry->m_nListItem = row;
                entry->m_strHeadText = head;
                entry->SetLoaded(true);
                // Allows a new request should the file's entry be unparsed again later.
                self->m_requested.erase(name);
                // Drops old pictures and repaints the row, and that paint now finds a parsed entry
                // to draw.
                if (row >= 0) self->m_model->RowChanged(row);
                if (self->m_onParsed) self->m_onParsed(name);
            },
            Qt::QueuedConnection);
    };
    // The job parses a copy: the cache entry may go while it runs.
    auto job = new ParseJob(copy, m_core.m_loadContext, m_stop.get_token(), std::move(done));
    job->setAutoDelete(true);
    // Newest request first: the rows just scrolled into view.
    m_pool->start(job, ++m_nPriority);
}

bool CFileListCtrl::event(QEvent* e) { return QWidget::event(e); }

bool CFileListCtrl::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseMove && watched == ActiveView()->viewport()) {
        // The row under the pointer: in the thumbnail views its file is
        // read and parsed for the tip.
        const QModelIndex idx = ActiveView()->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        const int row = idx.isValid() ? idx.row() : -1;
        // Acts only when the pointer reaches another row, so moving about within one does not ask
        // for its file again.
        if (row != m_nHovered) {
            m_nHovered = row;
            if (row >= 0 && m_model->m_bThumbs && static_cast<size_t>(row) < m_core.Rows().size())
                m_core.FindOrAddFile(m_core.Rows()[row].name, kFileReadAndParse);
        }
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            QAbstractItemView* v = ActiveView();
            if (watched == v->viewport()) {
                const QModelIndex idx = v->indexAt(me->position().toPoint());
                if (idx.isValid()) SelectRow(idx.row());
                // A click on empty space reports row -1 and leaves the selection alone. The
                // position is global, ready for placing a menu.
                if (m_onRightClick) m_onRightClick(idx.isValid() ? idx.row() : -1, me->globalPosition().toPoint());
                // The release is consumed here and does not reach the view.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace sparvik
