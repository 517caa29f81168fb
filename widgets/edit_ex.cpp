#include "widgets/edit_ex.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>

#include "platform/codepage.h"
#include "platform/messages.h"

namespace sparvik {

QColor ColorFromRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

namespace {
COLORREF RefFromColor(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}
}  // namespace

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
}

CEditEx::~CEditEx() = default;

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
    if (font->height != 0) f.setPixelSize(std::abs(font->height));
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
            if (const auto* text = std::any_cast<std::string>(&m->payload)) setPlainText(FromCp936(*text));
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void CEditEx::keyPressEvent(QKeyEvent* e) {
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

void CEditEx::contextMenuEvent(QContextMenuEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (QWidget* parent = parentWidget()) {
        const QPoint p = viewport()->mapTo(parent, e->pos());
        PostAppMessage(parent, WM_RBUTTONUP, 0, 0, p);
    }
    e->accept();
}

}  // namespace sparvik
