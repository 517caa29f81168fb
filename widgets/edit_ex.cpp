/*
 * A text box that takes CP936 text, filters typed characters and treats mouse selections its own
 * way. SetCodeText sets short text at once; for long text it stores a TextJob, makes the box
 * read-only and shows the first lines from m_firstScreen, while a zero-delay timer runs FeedText
 * in short slices. FinishText feeds the rest in one go. The job ends in FeedText when its text is
 * used up, or in DropPendingText when something else comes, and both put back the undo and
 * read-only states. Long documents that were replaced are deleted on m_textWorker.
 */
#include "widgets/edit_ex.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <atomic>

#include "platform/codepage.h"
#include "platform/messages.h"

namespace sparvik {

// Red sits in the lowest byte: 0x0000FF is red and 0xFF0000 is blue.
QColor ColorFromRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

namespace {
COLORREF RefFromColor(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}
}  // namespace

// Widens to whole lines only when the selection was dragged backwards: dragging forwards leaves
// start at pressCaret. In "ab\ncd\nef" with a press at 7 and a selection 4..7, the break before 4
// is at 2, so start becomes 3; no break follows 7, so end becomes 8, the text's length.
LineSelection WidenSelectionToLines(QStringView text, int start, int end, int pressCaret) {
    LineSelection s{start, end, false};
    if (start == end || start >= pressCaret) return s;
    const qsizetype n = text.size();
    const int from = static_cast<int>(text.left(std::clamp<qsizetype>(start, 0, n)).lastIndexOf(u'\n'));
    s.start = from + 1;
    const qsizetype to = text.indexOf(u'\n', std::clamp<qsizetype>(end, 0, n));
    s.end = to < 0 ? static_cast<int>(n) : static_cast<int>(to);
    s.widened = true;
    return s;
}

CEditEx::CEditEx(QWidget* parent)
    : QPlainTextEdit(parent),
      m_clrBack(RefFromColor(palette().color(QPalette::Base))),
      m_clrText(RefFromColor(palette().color(QPalette::Text))) {
    m_selectAllTimer.setSingleShot(true);
    m_selectAllTimer.setInterval(800);
    connect(&m_selectAllTimer, &QTimer::timeout, this, &CEditEx::OnSelectAllTimer);
    m_textWorker.setMaxThreadCount(1);
}

CEditEx::~CEditEx() {
    DropPendingText();
    // The worker posts to this box when it ends: it must end first.
    m_textWorker.waitForDone();
}

struct CEditEx::TextJob {
    std::string source;  // CP936, handed over from `at` on
    size_t at = 0;
    bool undoBefore = true;
};

void CEditEx::SetCodeText(std::string cp936Text) {
    // Ends a running hand-over first, which restores the read-only and undo states; otherwise the
    // temporary values would be saved below as the box's own.
    DropPendingText();
    // A long text the box holds is not cleared here (a million lines take
    // about a second): a fresh document takes its place, whatever comes.
    if (document()->characterCount() >= static_cast<int>(kBackgroundTextBytes)) {
        auto* empty = new QTextDocument;
        // QPlainTextEdit needs a document with this kind of layout.
        empty->setDocumentLayout(new QPlainTextDocumentLayout(empty));
        empty->setDefaultFont(font());
        ReplaceDocument(empty);
    }
    if (cp936Text.size() < kBackgroundTextBytes) {
        setPlainText(FromCp936(cp936Text));
        return;
    }
    setPlainText(QString());
    m_bReadOnlyBeforeText = isReadOnly();
    setReadOnly(true);
    m_firstScreen = FirstScreen(cp936Text);
    viewport()->update();
    auto job = std::make_shared<TextJob>();
    job->source = std::move(cp936Text);
    job->undoBefore = document()->isUndoRedoEnabled();
    // Kept off while the text goes in, so that the feeding is neither recorded nor undoable.
    document()->setUndoRedoEnabled(false);
    m_pendingText = job;
    // Connected after the setPlainText above, so clearing the box does not set it off. FeedText
    // blocks the box's signals while it inserts, so a textChanged from here on means that other
    // code changed the text, and the rest is dropped.
    m_dropOnChange = connect(this, &QPlainTextEdit::textChanged, this, &CEditEx::DropPendingText);
    if (!m_feedTimer) {
        m_feedTimer = new QTimer(this);
        m_feedTimer->setSingleShot(true);
        connect(m_feedTimer, &QTimer::timeout, this, [this] { FeedText(false); });
    }
    m_feedTimer->start(0);
}

void CEditEx::FinishText() {
    if (m_pendingText) FeedText(true);
}

void CEditEx::FeedText(bool all) {
    const std::shared_ptr<TextJob> job = m_pendingText;
    if (!job) return;
    QElapsedTimer slice;
    slice.start();
    QTextDocument* doc = document();
    {
        // The box's own hand-over is no edit: no one hears of its parts.
        const QSignalBlocker quiet(this);
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        const std::string& text = job->source;
        // Pieces of whole lines (a line feed is never part of a two-byte
        // character), each decoded on its own.
        constexpr size_t kPiece = 16 * 1024;
        while (job->at < text.size() && (all || slice.elapsed() < kFeedSliceMs)) {
            // The search starts 16384 bytes on, so a piece ends behind the first line feed from
            // there: with at = 0 and a line feed at 16390, end is 16391. Near the end, or with no
            // line feed left, the piece takes all that remains.
            size_t end = job->at + kPiece >= text.size() ? std::string::npos : text.find('\n', job->at + kPiece);
            end = end == std::string::npos ? text.size() : end + 1;
            QString piece = FromCp936(std::string_view(text).substr(job->at, end - job->at));
            piece.remove(QLatin1Char('\r'));
            cursor.insertText(piece);
            job->at = end;
        }
        doc->setModified(false);
        // The first part carried the box's caret along to its end: it goes
        // back to the start, where it stays while the rest comes.
        if (textCursor().position() != 0) setTextCursor(QTextCursor(doc));
    }
    // The first lines are in: the document paints them itself from now on.
    if (!m_firstScreen.isEmpty()) {
        m_firstScreen.clear();
        viewport()->update();
    }
    if (job->at < job->source.size()) {
        m_feedTimer->start(0);
        return;
    }
    // All of it: the box is the user's again, its text unedited.
    doc->setUndoRedoEnabled(job->undoBefore);
    disconnect(m_dropOnChange);
    m_pendingText.reset();
    setReadOnly(m_bReadOnlyBeforeText);
    // Signals were blocked while the parts went in; this one tells listeners about the whole text,
    // once the read-only and undo states are back.
    emit textChanged();
}

void CEditEx::ReplaceDocument(QTextDocument* doc) {
    QTextDocument* old = document();
    // The new document belongs to the box's text control as its first one
    // did; the old one is ours to delete.
    QObject* control = old ? old->parent() : nullptr;
    doc->setParent(control && control->parent() == this ? control : this);
    // Without a parent, old survives setDocument and can leave this thread further down; Qt
    // refuses to move an object that has a parent.
    if (old) old->setParent(nullptr);
    setDocument(doc);
    if (!old) return;
    if (old->characterCount() < static_cast<int>(kBackgroundTextBytes)) {
        delete old;
        return;
    }
    // Freeing a million lines takes about a second: the worker does it.
    old->disconnect();
    old->moveToThread(nullptr);
    m_textWorker.start([old] { delete old; });
}

// The 2 extra rows make up for the rounded-down division and leave one to spare: 300 pixels at 16
// a line give 18 + 2 = 20.
QStringList CEditEx::FirstScreen(const std::string& cp936Text) const {
    // A line feed is never part of a two-byte character, so the first lines
    // are cut from the bytes without decoding the rest.
    const int rows = viewport()->height() / std::max(1, fontMetrics().height()) + 2;
    size_t end = 0;
    for (int i = 0; i < rows && end < cp936Text.size(); ++i) {
        const size_t feed = cp936Text.find('\n', end);
        end = feed == std::string::npos ? cp936Text.size() : feed + 1;
    }
    QString head = FromCp936(cp936Text.substr(0, end));
    head.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = head.split(u'\n');
    // Text cut behind a line feed splits into one more, empty entry: with 2 rows, "a\nb\n" gives
    // three.
    if (lines.size() > rows) lines.resize(rows);
    return lines;
}

// The base class paints first; until feeding begins the document is empty, so the lines drawn here
// stand alone. FeedText clears m_firstScreen after its first part, and from then on nothing is
// added.
void CEditEx::paintEvent(QPaintEvent* e) {
    QPlainTextEdit::paintEvent(e);
    if (!m_pendingText || m_firstScreen.isEmpty()) return;
    // Drawn where the document's first line stands, as its lines will be.
    const QTextBlock first = document()->firstBlock();
    const QTextLayout* layout = first.layout();
    if (!layout || layout->lineCount() == 0) return;
    const QTextLine line0 = layout->lineAt(0);
    const QPointF origin = blockBoundingGeometry(first).translated(contentOffset()).topLeft() + line0.position();
    const qreal step = line0.height();
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    for (qsizetype i = 0; i < m_firstScreen.size(); ++i) {
        const QPointF at = origin + QPointF(0, step * static_cast<qreal>(i));
        if (at.y() > viewport()->height()) break;
        QTextLayout text(m_firstScreen[i], document()->defaultFont());
        text.setTextOption(option);
        text.beginLayout();
        QTextLine l = text.createLine();
        if (l.isValid()) l.setPosition(QPointF(0, 0));
        text.endLayout();
        text.draw(&p, at);
    }
}

// Text already fed stays in the document; just the rest is given up. undoBefore must be read
// before the reset, which lets go of the job.
void CEditEx::DropPendingText() {
    if (!m_pendingText) return;
    if (m_feedTimer) m_feedTimer->stop();
    m_firstScreen.clear();
    viewport()->update();
    document()->setUndoRedoEnabled(m_pendingText->undoBefore);
    m_pendingText.reset();
    disconnect(m_dropOnChange);
    setReadOnly(m_bReadOnlyBeforeText);
}

QBrush CEditEx::CreateBackgroundBrush() const { return QBrush(ColorFromRef(m_clrBack)); }

void CEditEx::ApplyColours() {
    QPalette p = palette();
    p.setBrush(QPalette::Base, CreateBackgroundBrush());
    p.setColor(QPalette::Text, ColorFromRef(m_clrText));
    setPalette(p);
    viewport()->update();
}

void CEditEx::SetFont(const LogFont* font) {
    if (!font) return;
    QFont f(font->face);
    // The sign is ignored, so -16 and 16 both mean 16 pixels; 0 keeps the size of the fresh QFont.
    if (font->height != 0) f.setPixelSize(std::abs(font->height));
    // Weight 0 stands for the normal 400; the clamp keeps the value in the range QFont takes.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font->weight == 0 ? 400 : font->weight, 1, 1000)));
    if (font->pitchAndFamily & 1) f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    update();
}

void CEditEx::SetFontFace(int height, int weight, int pitchAndFamily, const QString& face) {
    const LogFont f{height, weight, pitchAndFamily, face};
    SetFont(&f);
}

COLORREF CEditEx::SetBkColor(COLORREF colour) {
    const COLORREF old = m_clrBack;
    m_clrBack = colour;
    ApplyColours();
    return old;
}

COLORREF CEditEx::SetTextColor(COLORREF colour) {
    const COLORREF old = m_clrText;
    m_clrText = colour;
    ApplyColours();
    return old;
}

void CEditEx::SetCharFilter(std::unique_ptr<CharFilter> filter) { m_filter = std::move(filter); }

void CEditEx::PostText(CEditEx* box, std::string cp936Text) {
    PostAppMessage(box, WM_COMMAND, ID_EDIT_SET_TEXT, 0, std::move(cp936Text));
}

bool CEditEx::event(QEvent* e) {
    if (const AppMessageEvent* m = AsAppMessage(e)) {
        if (m->message == WM_COMMAND && m->wParam == ID_EDIT_SET_TEXT) {
            // setPlainText raises textChanged, so a hand-over that is still running is dropped. A
            // payload of another type changes nothing, yet the message counts as handled.
            if (const auto* text = std::any_cast<std::string>(&m->payload)) setPlainText(FromCp936(*text));
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void CEditEx::keyPressEvent(QKeyEvent* e) {
    // Shortcuts with Ctrl or Alt and control characters such as Backspace pass unchecked. One
    // refused character rejects the whole key event.
    if (m_filter && !e->text().isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        for (QChar c : e->text()) {
            if (c.isPrint() && !m_filter->Accept(c)) {
                QApplication::beep();
                e->accept();
                return;
            }
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void CEditEx::mousePressEvent(QMouseEvent* e) {
    if (m_bIgnoreButtons && e->button() == Qt::LeftButton) return;
    QPlainTextEdit::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) m_nPressCaret = textCursor().position();
}

// First step of selecting everything by one more click after a double-click: this sets
// m_bDoubleClickPending, the release that follows turns it into m_bSelectAllArmed, and the next
// release selects all. The 800 ms start here; when they run out, OnSelectAllTimer clears both
// flags and the next click is a plain one.
void CEditEx::mouseDoubleClickEvent(QMouseEvent* e) {
    if (m_bIgnoreButtons && e->button() == Qt::LeftButton) return;
    if (e->button() == Qt::LeftButton) {
        m_selectAllTimer.start();
        m_bDoubleClickPending = 1;
    }
    QPlainTextEdit::mouseDoubleClickEvent(e);
}

void CEditEx::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QPlainTextEdit::mouseReleaseEvent(e);
        return;
    }
    if (m_bIgnoreButtons) return;
    QPlainTextEdit::mouseReleaseEvent(e);
    if (m_bSelectAllArmed) {
        m_bSelectAllArmed = 0;
        m_bDoubleClickPending = 0;
        m_selectAllTimer.stop();
        selectAll();
        return;
    }
    if (m_bDoubleClickPending) {
        m_bDoubleClickPending = 0;
        m_bSelectAllArmed = 1;
    }
    QTextCursor c = textCursor();
    m_nSelStart = c.selectionStart();
    m_nSelEnd = c.selectionEnd();
    if (m_nSelStart == m_nSelEnd) {
        m_strSelected.clear();
        return;
    }
    const QString text = toPlainText();
    // m_nPressCaret, taken at the press after the base class had placed the caret, tells which way
    // the mouse was dragged.
    const LineSelection s = WidenSelectionToLines(text, m_nSelStart, m_nSelEnd, m_nPressCaret);
    if (s.widened) {
        m_nSelStart = s.start;
        m_nSelEnd = s.end;
        c.setPosition(s.start);
        c.setPosition(s.end, QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
    m_strSelected = text.mid(m_nSelStart, m_nSelEnd - m_nSelStart);
}

void CEditEx::OnSelectAllTimer() {
    m_selectAllTimer.stop();
    m_bDoubleClickPending = 0;
    m_bSelectAllArmed = 0;
}

// Shows no menu of its own: the parent gets WM_RBUTTONUP with the position in its own coordinates.
// Accepting keeps the event itself from travelling on to the parent as well.
void CEditEx::contextMenuEvent(QContextMenuEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (QWidget* parent = parentWidget()) {
        const QPoint p = viewport()->mapTo(parent, e->pos());
        PostAppMessage(parent, WM_RBUTTONUP, 0, 0, p);
    }
    e->accept();
}

}  // namespace sparvik
