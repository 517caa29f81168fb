// The shared widgets driven as a user drives them.
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <thread>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"
#include "widgets/value_input_dlg.h"

using namespace sparvik;

namespace {

// The viewport point of a character position.
QPoint PointOf(CEditEx& box, int pos) {
    // The throwaway cursor shares the document, so looking up a position leaves the box's own
    // caret and selection alone. cursorRect() answers in viewport coordinates, so the position has
    // to be scrolled into view if the point is to take a mouse event.
    QTextCursor c(box.document());
    c.setPosition(pos);
    return box.cursorRect(c).center();
}

// Sends one mouse event straight to the widget, as the window system
// delivers it (no double-click synthesis from test time stamps).
void Send(QWidget* w, QEvent::Type type, QPoint p) {
    // buttons() gives the state after the event, so a release carries no button there, while
    // button() still names the left one that caused it.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Qt delivers the second press of a double-click as a MouseButtonDblClick event, so there is one
// plain press here but two releases.
void DoubleClick(QWidget* w, QPoint p) {
    Send(w, QEvent::MouseButtonPress, p);
    Send(w, QEvent::MouseButtonRelease, p);
    Send(w, QEvent::MouseButtonDblClick, p);
    Send(w, QEvent::MouseButtonRelease, p);
}

void Click(QWidget* w, QPoint p) {
    Send(w, QEvent::MouseButtonPress, p);
    Send(w, QEvent::MouseButtonRelease, p);
}

// Lets a character through when QChar calls it a decimal digit; letters and the decimal point are
// refused.
struct Digits : CharFilter {
    bool Accept(QChar c) const override { return c.isDigit(); }
};

// Stands in for a window that takes application messages. It records the message number and wParam
// in order of arrival and, when the payload holds a QPoint, that point; another payload leaves
// lastPoint as it was.
struct Receiver : QObject {
    QList<std::pair<unsigned, uintptr_t>> messages;
    QPoint lastPoint;
    bool event(QEvent* e) override {
        if (const AppMessageEvent* m = AsAppMessage(e)) {
            messages.append({m->message, m->wParam});
            if (const auto* p = std::any_cast<QPoint>(&m->payload)) lastPoint = *p;
            return true;
        }
        // Events that are not application messages, such as timer or deferred delete events, still
        // need the normal handling.
        return QObject::event(e);
    }
};

// A program of n 3B lines ending in a Chinese remark and the given tail.
std::string LongProgram(int n, const char* tail) {
    std::string text;
    // The number after B runs from 50 to 949 and then starts again, so the first line is always
    // "B50B0B1000GXL1". With the remark line and the tail, n lines make n + 2 text blocks.
    for (int i = 0; i < n; ++i) text += "B" + std::to_string(i % 900 + 50) + "B0B1000GXL1\r\n";
    return text + Cp936(u8"; 结束\r\n") + tail;
}

}  // namespace

// Qt Test runs each private slot as one test, in the order declared. The slots build their own
// widgets and share no members. A failed QVERIFY or QCOMPARE leaves its slot at once, and the
// 60000 ms timeouts are upper limits: the waits end as soon as their condition holds.
class SharedWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void upwardDragSelectsWholeLines() {
        CEditEx box;
        box.resize(300, 200);
        box.setPlainText(QStringLiteral("N1 G92 X0\nN2 G01 X10\nN3 G01 Y10\nN4 M02"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, 60000));
        QWidget* vp = box.viewport();
        // Press in line 3, drag up into line 2, release.
        QTest::mousePress(vp, Qt::LeftButton, {}, PointOf(box, 25));
        // The move is built by hand so that buttons() reports the left button as held, which is
        // what makes it a drag; button() is NoButton because no button changes state.
        QMouseEvent move(QEvent::MouseMove, PointOf(box, 13), vp->mapToGlobal(PointOf(box, 13)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, PointOf(box, 13));
        // The drag from 25 up to 13 has grown to 10..31, two whole lines without the last line
        // break.
        QCOMPARE(box.m_strSelected, QStringLiteral("N2 G01 X10\nN3 G01 Y10"));
        // Qt separates blocks in selectedText() with U+2029, whereas m_strSelected uses "\n", so
        // the two need different expected strings.
        QCOMPARE(box.textCursor().selectedText(), QStringLiteral("N2 G01 X10") + QChar::ParagraphSeparator +
                                                      QStringLiteral("N3 G01 Y10"));
        // Dragging downwards keeps the exact selection.
        box.moveCursor(QTextCursor::Start);
        // Position 13 lay inside the previous selection. Moving the caret first dropped that
        // selection; otherwise Qt would take this press as the start of dragging the selected
        // text.
        QTest::mousePress(vp, Qt::LeftButton, {}, PointOf(box, 13));
        QMouseEvent down(QEvent::MouseMove, PointOf(box, 25), vp->mapToGlobal(PointOf(box, 25)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &down);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, PointOf(box, 25));
        // Downwards the ends stay where the mouse put them: 13 to 25 is "G01 X10", the line break
        // and "N3 G".
        QCOMPARE(box.m_nSelStart, 13);
        QCOMPARE(box.m_nSelEnd, 25);
        QCOMPARE(box.m_strSelected, QStringLiteral("G01 X10\nN3 G"));
    }

    void clickAfterDoubleClickSelectsAllWithin800Ms() {
        CEditEx box;
        box.resize(300, 200);
        box.setPlainText(QStringLiteral("N1 G92 X0\nN2 G01 X10\nN3 M02"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, 60000));
        QWidget* vp = box.viewport();
        const QPoint p = PointOf(box, 14);
        DoubleClick(vp, p);
        // The word a double-click selects starts before the caret of the
        // press, so it grows to its whole line.
        QCOMPARE(box.textCursor().selectedText(), QStringLiteral("N2 G01 X10"));
        // A press within the double-click interval would count as Qt's triple click and select the
        // line. The wait must also stay below 800 ms for the next check to mean anything; an
        // interval of 400 ms gives 450.
        QTest::qWait(QApplication::doubleClickInterval() + 50);  // no triple click
        Click(vp, p);
        // Lengths are compared because the separators differ, but each line break is one character
        // in both strings: 9 + 1 + 10 + 1 + 6 = 27.
        QCOMPARE(box.textCursor().selectedText().size(), box.toPlainText().size());
        // The next click is an ordinary one again.
        Click(vp, p);
        // Selecting everything uses up the double-click, so this click just places the caret even
        // if it still falls within the 800 ms.
        QVERIFY(!box.textCursor().hasSelection());
        // After 800 ms the click after a double-click is ordinary.
        DoubleClick(vp, p);
        QTest::qWait(900);
        Click(vp, p);
        QVERIFY(!box.textCursor().hasSelection());
    }

    void textFromAWorkerArrivesByValue() {
        CEditEx box;
        std::string text;
        // Each of the 1000 lines ends in a line break and the remark follows the last one, which
        // gives the 1001 blocks checked below.
        for (int i = 0; i < 1000; ++i) text += "B1000B0B1000GXL1\r\n";
        text += Cp936(u8"; 结束");
        // The copy is made on this thread when the lambda is created, so the worker reads its own
        // string and never touches text.
        std::thread worker([&box, copy = text] { CEditEx::PostText(&box, copy); });
        // After the join the worker is finished, yet the box may still be empty: the text is taken
        // over when the event loop runs, which the polling check below lets it do.
        worker.join();
        text.clear();  // the worker's string is gone; the box got its own copy
        QTRY_VERIFY_WITH_TIMEOUT(box.toPlainText().endsWith(QStringLiteral("; 结束")), 60000);
        QCOMPARE(box.document()->blockCount(), 1001);
    }

    // A long program: a worker lays it out while the event loop keeps turning;
    // the box then holds exactly the text, unedited, and takes keys again.
    void longTextIsLaidOutWhileTheLoopTurns() {
        const std::string text = LongProgram(50000, "; A");
        CEditEx box;
        box.resize(400, 300);
        box.show();
        int turnsWhilePending = 0;
        QTimer turn;
        // TextPending() adds 1 for each timer tick that arrives while the layout is under way and
        // 0 afterwards, so the sum shows whether events got through in the meantime.
        connect(&turn, &QTimer::timeout, [&] { turnsWhilePending += box.TextPending(); });
        turn.start(10);
        box.SetCodeText(text);
        // SetCodeText() returns before the layout is done. Until then the box is read-only, so a
        // key press cannot edit a document that is about to be replaced, and toPlainText() is
        // empty.
        QVERIFY(box.TextPending());
        QVERIFY(box.isReadOnly());
        QVERIFY(box.toPlainText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!box.TextPending(), 60000);
        // If the layout blocked this thread, no tick could have come in while the text was pending
        // and the sum would be 0.
        QVERIFY(turnsWhilePending > 0);
        // toPlainText() separates lines with "\n", so the expected text has its "\r\n" pairs
        // reduced first.
        QCOMPARE(box.toPlainText(), FromCp936(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCOMPARE(box.document()->blockCount(), 50002);
        QVERIFY(!box.document()->isModified());
        QVERIFY(!box.isReadOnly());
        QCOMPARE(box.textCursor().position(), 0);
        // Typing edits the new document as the user expects.
        QTest::keyClick(&box, Qt::Key_X);
        QVERIFY(box.document()->isModified());
        // The caret stood at 0, so the typed letter lands before the first line, "B50B0...". Case
        // is ignored because Key_X without Shift types a small x.
        QVERIFY(box.toPlainText().startsWith(QStringLiteral("XB50B0"), Qt::CaseInsensitive));
    }

    // While a long program is laid out the box paints its first screen
    // exactly as the laid-out text shows it, yet holds no text meanwhile.
    void pendingTextShowsItsFirstScreen() {
        const std::string text = LongProgram(50000, "; A");
        CEditEx box;
        box.setLineWrapMode(QPlainTextEdit::NoWrap);
        box.setReadOnly(true);  // no caret in either picture
        box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // one viewport size throughout
        box.resize(400, 300);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, 60000));
        // The picture of the empty box serves twice: the pending picture must differ from it, and
        // the cleared box must match it again.
        const QImage blank = box.viewport()->grab().toImage();
        box.SetCodeText(text);
        QVERIFY(box.TextPending());
        QVERIFY(box.toPlainText().isEmpty());
        const QImage pending = box.viewport()->grab().toImage();
        // FinishText() completes the pending text within the call, without waiting for the event
        // loop to deliver it.
        box.FinishText();
        QVERIFY(!box.TextPending());
        const QImage shown = box.viewport()->grab().toImage();
        QVERIFY(pending != blank);
        // The pictures must agree pixel for pixel, which is why the caret and a changing viewport
        // width were ruled out above.
        QCOMPARE(pending, shown);
        // The next long text replaces a long one: its own first screen shows.
        box.SetCodeText(LongProgram(30000, "; B").replace(0, 1, "C"));
        QVERIFY(box.TextPending());
        const QImage pendingNext = box.viewport()->grab().toImage();
        box.FinishText();
        QCOMPARE(pendingNext, box.viewport()->grab().toImage());
        // The new text starts with "C" instead of "B". Its other difference, the tail, is far
        // below the visible part, so without that letter both first screens would look the same.
        QVERIFY(pendingNext != shown);
        box.clear();
        QCOMPARE(box.viewport()->grab().toImage(), blank);
    }

    // What replaces a pending text wins: another text, a cleared box, a
    // reader that needs the text now; a box going away ends cleanly.
    void pendingTextGivesWayToLaterChanges() {
        // Both programs have the same lines and differ only in the last one, so the ending tells
        // which of them the box holds.
        const std::string first = LongProgram(30000, "; A"), second = LongProgram(30000, "; B");
        CEditEx box;
        box.setReadOnly(true);
        box.SetCodeText(first);
        box.SetCodeText(second);
        QTRY_VERIFY_WITH_TIMEOUT(!box.TextPending(), 60000);
        // The second call replaced the first while it was pending, so the first text must not turn
        // up, whichever worker ends first.
        QVERIFY(box.toPlainText().endsWith(QStringLiteral("; B")));
        QVERIFY(box.isReadOnly());  // as it was before

        box.setReadOnly(false);
        box.SetCodeText(first);
        box.clear();
        // clear() ends the pending state at once and also gives back the editable state set before
        // SetCodeText().
        QVERIFY(!box.TextPending());
        QVERIFY(!box.isReadOnly());
        // One turn of the event loop, so that events already queued are handled before the next
        // text is set.
        QTest::qWait(0);
        box.SetCodeText(second);
        box.setPlainText(QStringLiteral("typed"));
        // The dropped texts' workers end without touching the box.
        CEditEx probe;
        probe.SetCodeText(first);
        probe.FinishText();
        QVERIFY(!probe.TextPending());
        QVERIFY(probe.toPlainText().endsWith(QStringLiteral("; A")));
        // Gives results of the dropped texts time to arrive; a late one that was still accepted
        // would overwrite "typed".
        QTest::qWait(200);
        QCOMPARE(box.toPlainText(), QStringLiteral("typed"));

        // A short text is shown at once.
        box.SetCodeText("B1000B0B1000GXL1\r\n");
        QVERIFY(!box.TextPending());
        QCOMPARE(box.toPlainText(), QStringLiteral("B1000B0B1000GXL1\n"));
        // Also in place of a long one: the long document is not cleared on
        // this thread but replaced, and freed elsewhere.
        box.SetCodeText(first);
        box.FinishText();
        // Kept for comparing addresses only. Once the short text has replaced the document, this
        // pointer must not be dereferenced.
        QTextDocument* longDoc = box.document();
        box.SetCodeText("B2000B0B2000GXL1\r\n");
        QVERIFY(box.document() != longDoc);
        QCOMPARE(box.toPlainText(), QStringLiteral("B2000B0B2000GXL1\n"));
        QVERIFY(!box.isReadOnly());

        auto gone = std::make_unique<CEditEx>();
        gone->SetCodeText(first);
        // The box is destroyed while its text is still being laid out. Nothing is compared
        // afterwards; the check is that destruction and the rest of the run go through.
        gone.reset();
    }

    void filterBeepsAndDropsRefusedCharacters() {
        CEditEx box;
        box.SetCharFilter(std::make_unique<Digits>());
        box.show();
        // The keys pass the filter one by one, so "a" and "." are dropped and the digits around
        // them stay: "123".
        QTest::keyClicks(&box, QStringLiteral("1a2.3"));
        QCOMPARE(box.toPlainText(), QStringLiteral("123"));
        // A null filter removes the restriction, and what is already in the box is kept.
        box.SetCharFilter(nullptr);
        QTest::keyClicks(&box, QStringLiteral("x"));
        QCOMPARE(box.toPlainText(), QStringLiteral("123x"));
    }

    void contextMenuGoesToTheParent() {
        QWidget parent;
        Receiver rx;
        // Messages for the parent are caught by a filter standing in for its event().
        struct Forward : QObject {
            Receiver* rx;
            bool eventFilter(QObject*, QEvent* e) override {
                // Calls the receiver directly and returns its true, so the message stops here;
                // other events return false and reach the parent as usual.
                if (AsAppMessage(e)) return rx->event(e);
                return false;
            }
        } fw;
        fw.rx = &rx;
        parent.installEventFilter(&fw);
        // The box is a child of parent but lives on the stack, so it must be declared after it: it
        // is then destroyed first and leaves the parent's child list before the parent deletes its
        // children.
        CEditEx box(&parent);
        box.setGeometry(40, 30, 200, 100);
        parent.show();
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 6), box.viewport()->mapToGlobal(QPoint(5, 6)));
        QApplication::sendEvent(box.viewport(), &e);
        // Waits rather than checking at once, because the message may come through the event
        // queue.
        QTRY_COMPARE_WITH_TIMEOUT(rx.messages.size(), 1, 60000);
        QCOMPARE(rx.messages[0].first, WM_RBUTTONUP);
        // The point arrives in the parent's coordinates: (5, 6) in the viewport plus the box's
        // offset (40, 30) and its frame.
        QCOMPARE(rx.lastPoint, box.viewport()->mapTo(&parent, QPoint(5, 6)));
        // The right click gives the box the focus. The second half covers runs where the test
        // window is not active and the application has no focus widget at all.
        QVERIFY(box.hasFocus() || !QApplication::focusWidget());
    }

    void coloursAndFont() {
        CEditEx box;
        // A COLORREF holds its bytes as 0x00BBGGRR, so 0x00C8A899 is red 0x99, green 0xA8 and blue
        // 0xC8, as the palette check below spells out.
        box.SetBkColor(0x00C8A899);
        QCOMPARE(box.BkColor(), COLORREF{0x00C8A899});
        const COLORREF old = box.SetTextColor(0x000000FF);
        QVERIFY(old != 0x000000FF);
        QCOMPARE(box.palette().color(QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(box.palette().color(QPalette::Base), QColor(0x99, 0xA8, 0xC8));
        // Both colour setters return the colour they replace.
        QCOMPARE(box.SetBkColor(0), COLORREF{0x00C8A899});
        box.SetFontFace(-15, 900, 0, QStringLiteral("MS Sans Serif"));
        // The negative height -15 becomes a size of 15 pixels, and the weight 900 maps to
        // QFont::Black.
        QCOMPARE(box.font().pixelSize(), 15);
        QCOMPARE(box.font().weight(), QFont::Black);
        // A null font changes nothing; the box keeps the face set above.
        box.SetFont(nullptr);
        QCOMPARE(box.font().pixelSize(), 15);
    }

    void lampsRewriteAnUnchangedStateOnlyWhenForced() {
        CiSwitchLedX lamp;
        QSignalSpy writes(&lamp, &CiSwitchLedX::stateWritten);
        // A new lamp is already in state 0, so this is no change and is not written.
        SetLedState(&lamp, 0);
        QCOMPARE(writes.count(), 0);
        SetLedState(&lamp, 1);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(lamp.Color(), COLORREF{0xFF5000});
        SetLedState(&lamp, 1);
        QCOMPARE(writes.count(), 1);
        // Changes the colour behind the state's back. State 1 is still current, so only the forced
        // call writes again and restores the state's colour.
        lamp.SetColor(0x123456);
        SetLedState(&lamp, 1, true);
        QCOMPARE(writes.count(), 2);
        QCOMPARE(lamp.Color(), COLORREF{0xFF5000});
        SetLedState(&lamp, 0);
        QCOMPARE(lamp.Color(), COLORREF{0xFFFFFF});
        QCOMPARE(lamp.State(), 0);
        // The red variant compares with the same stored state: the lamp is at 0 already, so the
        // count stays at 3.
        SetLedStateRed(&lamp, 0);
        QCOMPARE(writes.count(), 3);
        SetLedStateRed(&lamp, 2);
        QCOMPARE(lamp.Color(), COLORREF{0x0000FF});
        QCOMPARE(lamp.State(), 2);
        SetLedStateRed(&lamp, 0);
        QCOMPARE(lamp.Color(), COLORREF{0xFFFFFF});
        // The five writes are 1, the forced 1, 0, the red 2 and the red 0.
        QCOMPARE(writes.count(), 5);
    }

    void valueDialogCaptionsPerMode() {
        const struct {
            int mode;
            const char* caption;
            const char* label;
        } cases[] = {
            {0, "输入效率计算工件高度", "工件高度"}, {1, "输入价格计算工件高度", "工件高度"},
            {2, "输入变锥角度", "变锥角度"},         {3, "修改工艺库材料名称", "材料名称"},
            {4, "输入圆角半径", "圆角半径"},         {5, "自选工艺参数的厚度", "工艺厚度"},
            {6, "切割限速设定", "限速值"},           {7, "设定Z轴光栅座标", "座标值"},
            {8, "自动穿丝不切断宽度", "不切断宽度"}, {9, "输入效率计算工件高度", "工件高度"},
        };
        for (const auto& c : cases) {
            // The fields are set before OnInitDialog(), which reads them to fill the captions and
            // the edit box. The dialog is neither shown nor run here.
            CValueInputDlg dlg;
            dlg.m_nMode = c.mode;
            dlg.m_strValue = "40";
            dlg.m_fValue = 2.5f;
            dlg.OnInitDialog();
            QCOMPARE(dlg.windowTitle(), QString::fromUtf8(c.caption));
            QCOMPARE(dlg.Label()->text(), QString::fromUtf8(c.label));
            // Modes 1 and 2 start empty, mode 4 shows m_fValue and the others show m_strValue.
            // Mode 9 has no entry of its own and behaves like mode 0.
            const QString initial = c.mode == 1 || c.mode == 2 ? QString() : c.mode == 4 ? "2.5" : "40";
            QCOMPARE(dlg.Edit()->text(), initial);
        }
    }

    // A value beyond the float the dialog hands back (1e39, 41 digits) or
    // beyond its mode's field is refused by name, never made infinite.
    void valueDialogRefusesWhatItsFieldCannotHold() {
        const struct {
            int mode;
            const char* text;
            const char* message;
        } rows[] = {
            {0, "1e39", "工件高度应为 1 到 8000 之间的数值。"},
            {0, "99999999999999999999999999999999999999999", "工件高度应为 1 到 8000 之间的数值。"},
            {4, "1e39", "圆角半径应为 0 到 100000 之间的数值。"},
            {4, "-2", "圆角半径应为 0 到 100000 之间的数值。"},
            {6, "300", "限速值应为 0 到 255 之间的整数。"},
            {6, "-1", "限速值应为 0 到 255 之间的整数。"},
            {7, "9000", "座标值应为 -8388.607 到 8388.607 之间的数值。"},
            {2, "nan", "变锥角度应为 -89 到 89 之间的数值。"},
        };
        for (const auto& r : rows) {
            CValueInputDlg dlg;
            dlg.m_nMode = r.mode;
            dlg.m_fValue = 7.0f;
            QStringList messages;
            // With the hook set the refusal goes to this list. Without it a modal message box
            // would open and hold up the test.
            dlg.m_messageHook = [&](const QString& t, const QString&) { messages << t; };
            dlg.OnInitDialog();
            dlg.show();
            dlg.Edit()->setText(QString::fromLatin1(r.text));
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            // Exactly one message, with the range of the mode's own field; the dialog stays open
            // and m_fValue keeps its 7.
            QCOMPARE(messages, QStringList{QString::fromUtf8(r.message)});
            QVERIFY(dlg.isVisible());
            QCOMPARE(dlg.m_fValue, 7.0f);
        }
    }

    // "切割限速设定": the speed limit is a whole byte of the HF command; 0.5
    // once became 0, which means no limit at all.
    void speedLimitDialogTakesWholeNumbersWithinItsByte() {
        const struct {
            const char* text;
            bool accepted;
            float value;
        } rows[] = {
            {"0", true, 0.0f},   {"255", true, 255.0f}, {"1", true, 1.0f},    {" 12 ", true, 12.0f},
            {"0.5", false, 0},   {"254.9", false, 0},   {"256", false, 0},    {"-1", false, 0},
            {"1e39", false, 0},  {"inf", false, 0},     {"0,5", false, 0},    {"", false, 0},
        };
        // The rows cover both ends of the range, blanks around a number, fractions just inside the
        // range, values just outside it, infinity, a decimal comma and an empty box.
        for (const auto& r : rows) {
            CValueInputDlg dlg;
            dlg.m_nMode = 6;
            dlg.m_strValue = "7";
            dlg.m_fValue = 7.0f;
            QStringList messages;
            dlg.m_messageHook = [&](const QString& t, const QString& title) { messages << title + ":" + t; };
            dlg.OnInitDialog();
            QCOMPARE(dlg.windowTitle(), QStringLiteral("切割限速设定"));
            dlg.show();
            dlg.Edit()->setText(QString::fromLatin1(r.text));
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            if (r.accepted) {
                QVERIFY2(messages.isEmpty(), r.text);
                // An accepted value closes the dialog with the result Accepted, and the number is
                // handed back in m_fValue.
                QCOMPARE(dlg.result(), int(QDialog::Accepted));
                QCOMPARE(dlg.m_fValue, r.value);
            } else {
                QCOMPARE(messages, QStringList{QStringLiteral("提示:限速值应为 0 到 255 之间的整数。")});
                QVERIFY2(dlg.isVisible(), r.text);
                QCOMPARE(dlg.m_fValue, 7.0f);
            }
        }
    }

    void valueDialogRefusesNonNumbersAndKeepsNames() {
        CValueInputDlg dlg;
        dlg.m_nMode = 6;
        dlg.m_fValue = 7.0f;
        QStringList messages;
        dlg.m_messageHook = [&](const QString& t, const QString& title) { messages << title + ":" + t; };
        dlg.OnInitDialog();
        dlg.show();
        // The second character is the letter O, not a zero, so the text is no number.
        dlg.Edit()->setText(QStringLiteral("1O"));
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        QCOMPARE(messages, QStringList{QStringLiteral("提示:限速值应为 0 到 255 之间的整数。")});
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.m_fValue, 7.0f);
        // The caller's range replaces the limits but not the rest of the field: the message now
        // says 500, while the name and the whole-number rule stay.
        dlg.SetRange(0, 500);
        dlg.Edit()->setText(QStringLiteral("600"));
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1], QStringLiteral("提示:限速值应为 0 到 500 之间的整数。"));
        dlg.Edit()->setText(QStringLiteral("12.5"));  // the limit is a whole number
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        QCOMPARE(messages.size(), 3);
        dlg.Edit()->setText(QStringLiteral("12"));
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.m_fValue, 12.0f);
        // The typed text is handed back beside the number.
        QCOMPARE(dlg.m_strValue, std::string("12"));

        CValueInputDlg name;
        name.m_nMode = 3;
        name.m_fValue = 3.0f;
        name.m_strValue = Cp936(u8"铜");
        name.OnInitDialog();
        name.Edit()->setText(QStringLiteral("钼丝 A&B"));
        // In mode 3 the text is a name and skips the number check. It comes back in code page 936
        // with the "&" intact, and m_fValue is not touched.
        name.accept();
        QCOMPARE(name.m_strValue, Cp936(u8"钼丝 A&B"));
        QCOMPARE(name.m_fValue, 3.0f);
    }

    void taperAngleDialogRefusesAnglesWhoseOffsetCannotBeBuilt() {
        CValueInputDlg dlg;
        dlg.m_nMode = kValueInputTaperAngle;
        dlg.m_fValue = 1.0f;
        QStringList messages;
        dlg.m_messageHook = [&](const QString& t, const QString&) { messages << t; };
        dlg.OnInitDialog();
        dlg.show();
        // The limits are -89 and 89: 89.5 is just past the upper one, and 1e3 shows that exponent
        // notation is read as a number, then refused for its size.
        for (const char* typed : {"90", "-90", "89.5", "1e3"}) {
            dlg.Edit()->setText(QString::fromLatin1(typed));
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            QVERIFY2(dlg.isVisible(), typed);
            QCOMPARE(dlg.m_fValue, 1.0f);
        }
        QCOMPARE(messages.size(), 4);
        QVERIFY(messages[0].contains(QStringLiteral("变锥角度")));
        // The limit itself is allowed, so -89 closes the dialog.
        dlg.Edit()->setText(QStringLiteral("-89"));
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.m_fValue, -89.0f);
    }

    void radiusDialogOpensAtTheGivenPoint() {
        CValueInputDlg dlg;
        dlg.m_nMode = 4;
        dlg.m_fValue = 0.125f;
        dlg.SetScreenPoint(QPoint(321, 234));
        dlg.OnInitDialog();
        QCOMPARE(dlg.pos(), QPoint(321, 234));
        // The whole text is selected, so the first key typed replaces the proposed radius.
        QCOMPARE(dlg.Edit()->selectedText(), QStringLiteral("0.125"));
    }

    void menuButtonMenusByControlId() {
        QWidget page;
        // The control id passed to the constructor decides which menu the button builds: 1176 and
        // 1196 have one, 1177 has none.
        CMenuButton simulate(1176, &page);
        simulate.m_stateProvider = [] {
            MenuButtonState s;
            s.viewCodeType = 2;
            return s;
        };
        // The menu is a child of the button but is also owned by this pointer, so it must be
        // deleted before the button goes.
        std::unique_ptr<QMenu> menu(simulate.CreateMenu());
        QVERIFY(menu->parent() == &simulate);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("切割仿真"));
        // For this viewCodeType the entry is listed but disabled.
        QVERIFY(!menu->actions()[0]->isEnabled());
        CMenuButton other(1177, &page);
        QVERIFY(!other.CreateMenu());
        // A chosen command goes to the owner named for the menu.
        Receiver view;
        CMenuButton undo(1196, &page);
        undo.SetCommandTarget(MenuOwner::ProgrammingView, &view);
        undo.m_stateProvider = [] {
            MenuButtonState s;
            // Two undo steps with the cursor at 1 leave the third entry enabled and the fourth
            // disabled.
            s.undoCount = 2;
            s.undoCursor = 1;
            return s;
        };
        // reset() deletes the first menu while its button still exists, then takes over the new
        // one.
        menu.reset(undo.CreateMenu());
        QCOMPARE(menu->actions().size(), 4);
        QVERIFY(menu->actions()[2]->isEnabled());
        QVERIFY(!menu->actions()[3]->isEnabled());
        menu->actions()[2]->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(view.messages.size(), 1, 60000);
        // The third entry sends WM_COMMAND with its command number in wParam to the
        // ProgrammingView target.
        QCOMPARE(view.messages[0], (std::pair<unsigned, uintptr_t>{WM_COMMAND, 32875}));
        // undo was declared after menu and is destroyed before it. Without this reset the button
        // would delete its child menu and the pointer would then delete it a second time.
        menu.reset();
    }

    void menuButtonTooltipAfterHalfASecond() {
        CMenuButton b(1176);
        // The markup in the text shows that the tip treats it as plain text; read as rich text,
        // the tags would vanish.
        b.SetTooltipText(QStringLiteral("右键菜单实现切割过程仿真演示 <b>&</b>"));
        b.show();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&b, &enter);
        QTest::qWait(200);
        // The tip window may not exist yet at this point, so a null window also counts as not
        // shown.
        QVERIFY(!b.TooltipWindow() || !b.TooltipWindow()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(b.TooltipWindow() && b.TooltipWindow()->isVisible(), 60000);
        QCOMPARE(b.TooltipWindow()->text(), QStringLiteral("右键菜单实现切割过程仿真演示 <b>&</b>"));
        QCOMPARE(b.TooltipWindow()->textFormat(), Qt::PlainText);
        const QImage tipImage = b.TooltipWindow()->grab().toImage();
        // The pixel lies just inside the corner, clear of the text, so it shows the tip's own
        // colour.
        QCOMPARE(tipImage.pixelColor(1, 1), QColor(0, 86, 145));
        // Pictures of the tip, the dialog and a lamp are written only when the variable is set;
        // its value is the start of the file names.
        if (qEnvironmentVariableIsSet("SPARVIK_SHOT")) {
            b.TooltipWindow()->grab().save(qEnvironmentVariable("SPARVIK_SHOT") + ".tip.png");
            CValueInputDlg dlg;
            dlg.m_nMode = 8;
            dlg.m_strValue = "0.5";
            dlg.OnInitDialog();
            dlg.show();
            dlg.grab().save(qEnvironmentVariable("SPARVIK_SHOT") + ".value.png");
            CiSwitchLedX lamp;
            lamp.resize(90, 20);
            lamp.SetCaption(QStringLiteral("预览"));
            SetLedState(&lamp, 1);
            lamp.grab().save(qEnvironmentVariable("SPARVIK_SHOT") + ".lamp.png");
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&b, &leave);
        QVERIFY(!b.TooltipWindow()->isVisible());

        // Over a button at the screen's right or bottom edge the text stays
        // on the screen.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Two pointer places: 2 pixels from the right edge at half height, then 2 pixels from both
        // the right and the bottom edge. The button stays where it is and the Enter event is sent
        // again.
        for (const QPoint pointer : {QPoint(area.right() - 2, area.center().y()), area.bottomRight() - QPoint(2, 2)}) {
            QCursor::setPos(pointer);
            QApplication::sendEvent(&b, &enter);
            QTRY_VERIFY_WITH_TIMEOUT(b.TooltipWindow()->isVisible(), 60000);
            const QRect tip = b.TooltipWindow()->geometry();
            // QRect's right() and bottom() name the last pixel inside, so equality still counts as
            // being on the screen.
            QVERIFY2(tip.left() >= area.left() && tip.top() >= area.top() && tip.right() <= area.right() &&
                         tip.bottom() <= area.bottom(),
                     qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                    .arg(b.TooltipWindow()->x())
                                    .arg(b.TooltipWindow()->y())
                                    .arg(b.TooltipWindow()->width())
                                    .arg(b.TooltipWindow()->height())
                                    .arg(area.width())
                                    .arg(area.height()) + QStringLiteral(" at %1,%2").arg(area.x()).arg(area.y())));
            // Hides the tip again, so that the next round waits for a new one.
            QApplication::sendEvent(&b, &leave);
        }
    }

    void pictureButtonClicks() {
        CAresButton b(nullptr, 1040);
        b.resize(20, 20);
        QSignalSpy clicks(&b, &CAresButton::clicked);
        b.show();
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        // The signal's first argument is the control id given to the constructor.
        QCOMPARE(clicks[0][0].toInt(), 1040);
        // Released outside: no click.
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
        // The button is 20 by 20, so (40, 40) is outside it.
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(clicks.count(), 1);
    }
};

// Supplies main() with a QApplication. The .moc file is included because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(SharedWidgetsTest)
#include "shared_widgets_uitest.moc"
