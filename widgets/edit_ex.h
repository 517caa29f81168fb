// The edit box of every code, name and folder box: its own colours and font,
// whole-line selection when the user drags upwards, select-all on a click
// that follows a double-click within 800 ms, an optional character filter,
// its context menu left to the parent, and a text hand-over from worker
// threads (WM_COMMAND 1128) that carries the text by value.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

namespace sparvik {

// The box replaces its text with the one carried by this command.
inline constexpr int ID_EDIT_SET_TEXT = 1128;

using COLORREF = uint32_t;  // 0x00BBGGRR
QColor ColorFromRef(COLORREF c);

// The selection a release leaves: a selection made upwards (start before the
// caret of the press) grows to whole lines, from just after the line feed
// before start to the line end at or after end; without a further line end
// it runs to the end of the text. Lines end in '\n' as the box's text does.
struct LineSelection {
    int start = 0, end = 0;
    bool widened = false;
};
LineSelection WidenSelectionToLines(QStringView text, int start, int end, int pressCaret);

// Accepts or refuses a typed character.
class CharFilter {
public:
    virtual ~CharFilter() = default;
    virtual bool Accept(QChar c) const = 0;
};

// The four font values the boxes are set up with.
struct LogFont {
    int height = 0;          // < 0: character height in pixels, > 0: cell height
    int weight = 400;        // 100 .. 900
    int pitchAndFamily = 0;  // 1 fixed pitch
    QString face;
};

class CEditEx : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CEditEx(QWidget* parent = nullptr);
    ~CEditEx() override;

    void SetFont(const LogFont* font);
    void SetFontFace(int height, int weight, int pitchAndFamily, const QString& face);
    COLORREF SetBkColor(COLORREF colour);
    COLORREF SetTextColor(COLORREF colour);
    COLORREF BkColor() const { return m_clrBack; }
    COLORREF TextColor() const { return m_clrText; }
    // The box owns the filter; null removes it.
    void SetCharFilter(std::unique_ptr<CharFilter> filter);
    // The boxes of the current device's program ignore the left button.
    void SetMouseButtonsIgnored(bool ignored) { m_bIgnoreButtons = ignored; }

    // Hands text to the box from any thread: the text travels inside the
    // posted command, so nothing is shared with the worker.
    static void PostText(CEditEx* box, std::string cp936Text);

    // Shows a program's text. A long text is handed to the box in parts of
    // whole lines, a few milliseconds each, the event loop turning between
    // them: meanwhile the box shows the text's first screen, then the part
    // it holds so far, and takes no keys. Any other change of the box's text
    // drops the pending one.
    void SetCodeText(std::string cp936Text);
    // True while a text given to SetCodeText is still being laid out.
    bool TextPending() const { return m_pendingText != nullptr; }
    // Waits for the pending text and shows it now: for readers of the text.
    void FinishText();
    // Texts at least this long are handed over in parts.
    static constexpr size_t kBackgroundTextBytes = 256 * 1024;
    // How long one part of the hand-over takes at most, about.
    static constexpr int kFeedSliceMs = 8;

    // The selection read at the last release of the left button.
    int m_nSelStart = -1, m_nSelEnd = -1;
    QString m_strSelected;

protected:
    virtual QBrush CreateBackgroundBrush() const;

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    struct TextJob;
    // Hands over the next part of the pending text (all of it with all).
    void FeedText(bool all);
    void DropPendingText();
    void ReplaceDocument(QTextDocument* doc);
    // The first lines of a pending text, as many as the box can show.
    QStringList FirstScreen(const std::string& cp936Text) const;

    void ApplyColours();
    void OnSelectAllTimer();

    COLORREF m_clrBack;
    COLORREF m_clrText;
    std::unique_ptr<CharFilter> m_filter;
    int m_nPressCaret = 0;
    int32_t m_bDoubleClickPending = 0;
    int32_t m_bSelectAllArmed = 0;
    bool m_bIgnoreButtons = false;
    QTimer m_selectAllTimer;  // timer 1
    std::shared_ptr<TextJob> m_pendingText;
    QStringList m_firstScreen;  // painted while the text is pending
    bool m_bReadOnlyBeforeText = false;
    QMetaObject::Connection m_dropOnChange;
    QTimer* m_feedTimer = nullptr;
    QThreadPool m_textWorker;  // frees a long document that was replaced
};

}  // namespace sparvik
