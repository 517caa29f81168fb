// The layout bar: hover, clicks, the in-place rename and the right click.
#include <QApplication>
#include <QTest>

#include "app/layout_bar.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/messages.h"

using namespace sparvik;

namespace {
// Plays the main window for the bar. Application messages arrive in event(): a right-button
// release is recorded with its point, and command 1026 is handed back to the bar, which then
// stores the name. `bar` must be set before such a command comes in.
struct Parent : QWidget {
    QList<QPoint> rightClicks;
    CLayoutBar* bar = nullptr;
    bool event(QEvent* e) override {
        if (const AppMessageEvent* m = AsAppMessage(e)) {
            if (m->message == WM_RBUTTONUP) rightClicks << std::any_cast<QPoint>(m->payload);
            if (m->message == WM_COMMAND && m->wParam == ID_COMMIT_LAYOUT_RENAME) bar->CommitLayoutRename();
            return true;
        }
        // Ordinary Qt events, for which AsAppMessage gives null, keep their normal handling.
        return QWidget::event(e);
    }
};

// Sends the move straight to the widget with no button held, so the handler has finished when this
// returns and the real pointer plays no part.
void Move(QWidget* w, QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
}  // namespace

class LayoutBarTest : public QObject {
    Q_OBJECT
    CSystemInfo m_system;
    // Owns the bar as a child widget. Declared after m_system, it is destroyed first, so the bar's
    // reference to the configuration stays valid.
    std::unique_ptr<Parent> m_parent;
    QList<int> m_shown;

private slots:
    void init() {
        m_system.SetDefaults();
        // Keeps only the first default layout; with the two added below the bar has three cells, 0
        // to 2.
        m_system.m_arrLayouts.resize(1);
        for (const char8_t* name : {u8"布局2", u8"布局3"}) {
            m_system.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
            m_system.m_arrLayouts.back()->m_strName = Cp936(name);
        }
        // m_system is shared by the tests, so the edit mode that a rename test switched on is
        // cleared here.
        m_system.m_bLayoutEditMode = 0;
        m_parent = std::make_unique<Parent>();
        m_parent->resize(300, 400);
        m_parent->bar = new CLayoutBar(m_system, m_parent.get());
        m_parent->bar->setGeometry(50, 62, 50, 300);
        m_parent->bar->m_nHeight = 300;
        m_shown.clear();
        m_parent->bar->m_onShowLayout = [this](int l) { m_shown << l; };
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get(), 60000));
        // A widget has the keyboard focus only in an active window, and the rename tests wait for
        // hasFocus().
        m_parent->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_parent.get(), 60000));
    }
    void cleanup() { m_parent.reset(); }

    void hoverFindsOnlyExistingCells() {
        CLayoutBar* bar = m_parent->bar;
        const struct {
            QPoint p;
            // The expected cells fit a pitch of 20 pixels: y = 10, 30 and 59 hit cells 0, 1 and 2,
            // and y = 70 is past the last. The first -1 follows a hover of 2, so it shows that the
            // hover is cleared.
            int hover;
        } cases[] = {{{10, 10}, 0}, {{10, 30}, 1}, {{49, 59}, 2}, {{10, 70}, -1}, {{10, 0}, -1}, {{60, 10}, -1}};
        for (const auto& c : cases) {
            Move(bar, c.p);
            QCOMPARE(bar->m_nHover, c.hover);
        }
        QCOMPARE(LayoutCellAt(50, 300, 3, 10, 20), -1);  // the separator row between cells 0 and 1
        QCOMPARE(LayoutCellAt(50, 300, 3, 10, 21), 1);
    }

    void clicksShowAnotherLayoutOnly() {
        CLayoutBar* bar = m_parent->bar;
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 10));  // the current cell
        QVERIFY(m_shown.isEmpty());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 70));  // below the last cell
        QVERIFY(m_shown.isEmpty());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 50));
        QCOMPARE(m_shown, QList<int>{2});
        QCOMPARE(bar->m_nCurrent, 2);
    }

    void renameOnlyInEditModeAndAnEmptyNameCommits() {
        CLayoutBar* bar = m_parent->bar;
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!bar->m_pRenameEdit);
        m_system.m_bLayoutEditMode = 1;
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(10, 30));  // not the current cell
        QVERIFY(!bar->m_pRenameEdit);
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(bar->m_pRenameEdit);
        CRenameEdit* box = bar->m_pRenameEdit;
        QCOMPARE(box->toPlainText(), QStringLiteral("布局1"));
        // The whole name is selected on opening, which is why one Delete empties the box below.
        QCOMPARE(box->textCursor().selectedText(), QStringLiteral("布局1"));
        // Optional picture, taken only when the variable is set. The forced hover goes back to -1
        // because a later check expects that value.
        if (qEnvironmentVariableIsSet("SPARVIK_SHOT")) {
            bar->m_nHover = 1;
            m_parent->grab(QRect(40, 55, 80, 90)).scaled(240, 270).save(qEnvironmentVariable("SPARVIK_SHOT") + ".bar.png");
            bar->m_nHover = -1;
        }
        box->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 60000);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClick(box, Qt::Key_Return);  // a name is one line
        QCOMPARE(box->toPlainText(), QString());
        // Hover does not move while the box is open.
        Move(bar, QPoint(10, 30));
        QCOMPARE(bar->m_nHover, -1);
        // A right click on the bar ends the rename and reaches the parent's menu.
        QTest::mousePress(bar, Qt::RightButton, {}, QPoint(10, 30));
        // The commit runs through the parent's event(), so the loop is given time until the box
        // pointer is null; `box` must not be used after this.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->m_pRenameEdit, 60000);
        QCOMPARE(m_system.m_arrLayouts[0]->m_strName, std::string());
        QTRY_COMPARE_WITH_TIMEOUT(m_parent->rightClicks.size(), 1, 60000);
        // The parent gets its own coordinates: the bar stands at (50, 62), so (10, 30) becomes
        // (60, 92).
        QCOMPARE(m_parent->rightClicks[0], QPoint(60, 92));
    }

    void renameCommitsTheTypedNameOnAClickElsewhere() {
        CLayoutBar* bar = m_parent->bar;
        m_system.m_bLayoutEditMode = 1;
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(10, 10));
        CRenameEdit* box = bar->m_pRenameEdit;
        box->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 60000);
        // Typing replaces the selected old name. The ampersand and the space must come through
        // unchanged.
        QTest::keyClicks(box, QStringLiteral("A&B "));
        box->insertPlainText(QStringLiteral("车间"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 30));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->m_pRenameEdit, 60000);
        QCOMPARE(FromCp936(m_system.m_arrLayouts[0]->m_strName), QStringLiteral("A&B 车间"));
        // The one click both ended the rename and showed layout 1.
        QCOMPARE(m_shown, QList<int>{1});
    }
};

QTEST_MAIN(LayoutBarTest)
#include "layout_bar_uitest.moc"
