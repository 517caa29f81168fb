/*
 * Brings a code box up to date with a CP936 text, inserting just the new tail when the box's
 * character count still matches the record and the new text extends the old one, and otherwise
 * setting the whole text unless nothing changed.
 */
#include "view/ui/code_box_text.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include "platform/codepage.h"

namespace sparvik {

namespace {
QString CodeText(const std::string& cp936) {
    // Without carriage returns a CRLF counts as one character, as a line break does in the box:
    // "A\r\nB" gives 3, comparable with characterCount() less its final paragraph separator.
    QString s = FromCp936(cp936);
    s.remove(QLatin1Char('\r'));
    return s;
}
}  // namespace

void ShowCodeText(QPlainTextEdit& edit, ShownCode& shown, const std::string& text, bool caretAtEnd) {
    // Appending is safe only while the box still holds what was shown last
    // (the user may have typed into it).
    const bool intact = edit.document()->characterCount() - 1 == shown.chars;
    const bool grows = intact && !shown.text.empty() && text.size() > shown.text.size() &&
                       text.compare(0, shown.text.size(), shown.text) == 0;
    if (grows) {
        const QString tail = CodeText(text.substr(shown.text.size()));
        QTextCursor c(edit.document());
        c.movePosition(QTextCursor::End);
        c.insertText(tail);
        shown.chars += tail.size();
    } else if (!intact || text != shown.text) {
        const QString all = CodeText(text);
        edit.setPlainText(all);
        shown.chars = all.size();
    }
    shown.text = text;
    if (caretAtEnd) {
        edit.moveCursor(QTextCursor::End);
        edit.ensureCursorVisible();
    }
}

}  // namespace sparvik
