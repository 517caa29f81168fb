// The shared hand and station of the end-to-end tests.
#include "app/road_support.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "comm/usb_link_sim.h"
#include "control/ui/machine_panel.h"
#include "control/ui/start_machining_dlg.h"
#include "config/system_info.h"
#include "view/track_view.h"

namespace sparvik::road {

namespace fs = std::filesystem;

// Each side starts where the last one ended, so the outline closes: (0, 0, 10, 5) gives
// (0,0)-(10,0)-(10,5)-(0,5)-(0,0). The turning direction holds for x0 < x1 and y0 < y1; swapping
// one pair reverses it.
std::vector<DxfLine> Rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
}

void WriteDxf(const fs::path& file, const std::vector<DxfLine>& lines, const std::vector<DxfCircle>& circles) {
    // Binary, so that no platform turns the written CR LF into CR CR LF.
    std::ofstream out(file, std::ios::binary);
    // The classic locale keeps a point as decimal sign and no digit grouping. The stream's default
    // precision still applies: six significant digits, so 1234.567 is written as 1234.57.
    out.imbue(std::locale::classic());
    out << "0\r\nSECTION\r\n2\r\nENTITIES\r\n";
    for (const DxfLine& l : lines)
        out << "0\r\nLINE\r\n8\r\n0\r\n10\r\n" << l.x1 << "\r\n20\r\n" << l.y1 << "\r\n30\r\n0\r\n11\r\n" << l.x2
            << "\r\n21\r\n" << l.y2 << "\r\n31\r\n0\r\n";
    for (const DxfCircle& c : circles)
        out << "0\r\nCIRCLE\r\n8\r\n0\r\n10\r\n" << c.cx << "\r\n20\r\n" << c.cy << "\r\n30\r\n0\r\n40\r\n" << c.r
            << "\r\n";
    out << "0\r\nENDSEC\r\n0\r\nEOF\r\n";
}

// Bytes come back untranslated, line ends included. A file that cannot be opened gives an empty
// string, just as an empty file does.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button) {
    // Qt's convention: the held buttons are those after the event, so a press includes its own
    // button and a release no longer does.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(p), w.mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &ev);
}

// For p = (100, 50) the moves go to (106, 56), (101, 51) and (100, 50). The last one lands on p
// itself, so a widget that tracks the pointer already has the clicked position when the press
// arrives.
void Click(QWidget& w, QPoint p, Qt::MouseButton button) {
    Mouse(w, QEvent::MouseMove, p + QPoint(6, 6));
    Mouse(w, QEvent::MouseMove, p + QPoint(1, 1));
    Mouse(w, QEvent::MouseMove, p);
    Mouse(w, QEvent::MouseButtonPress, p, button);
    Mouse(w, QEvent::MouseButtonRelease, p, button);
}

void AnswerFileDialog(const QString& name) {
    // Call this before the command: a modal dialog blocks its caller, and the zero timer then
    // fires inside the dialog's own event loop. If the event loop runs before a dialog is up, the
    // check fails.
    QTimer::singleShot(0, [name] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        // The object name belongs to Qt's own file dialog, so a native one cannot be answered this
        // way.
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

void PressOk(std::function<void(QDialog&)> look) {
    QTimer::singleShot(0, [look] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        if (look) look(*dlg);
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text().remove(QLatin1Char(' ')) == QStringLiteral("确定")) {
                QTest::mouseClick(b, Qt::LeftButton);
                // Leave at once: the click may have closed the dialog whose buttons are being
                // walked.
                return;
            }
        QFAIL("no OK button");
    });
}

void ChooseMenuItem(const QString& text) {
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // The text must match exactly, mnemonic and shortcut parts included. A disabled item fails
        // the test instead of being silently passed over.
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                QVERIFY(a->isEnabled());
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
    });
}

void ChooseMenuPath(const QString& popup, const QString& item) {
    QTimer::singleShot(0, [popup, item] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* a : menu->actions())
            if (a->text() == popup && a->menu()) {
                QVERIFY(a->isEnabled());
                for (QAction* b : a->menu()->actions())
                    if (b->text() == item) {
                        QVERIFY(b->isEnabled());
                        // The submenu is never opened. The popup is closed first and the inner
                        // action triggered directly, so whatever the action starts does not run
                        // under an open menu.
                        menu->close();
                        b->trigger();
                        return;
                    }
            }
        QFAIL(qPrintable(QStringLiteral("no menu item ") + popup + QLatin1Char('/') + item));
    });
}

void RightClickWindow(QWidget& window, QPoint p) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, window.mapToGlobal(p));
    // Delivered synchronously: if the handler runs the menu modally, this returns only after the
    // menu closes, so the menu answer must be queued beforehand.
    QApplication::sendEvent(&window, &e);
}

void SetPageEdit(QDialog& dlg, const char* name, const QString& text) {
    QLineEdit* edit = nullptr;
    // The first enabled box is kept as a fallback, and a later one replaces it only if visible
    // within the dialog. With enabled boxes A hidden, B visible and C hidden, the choice goes A,
    // then B, and stays B.
    for (QLineEdit* e : dlg.findChildren<QLineEdit*>(QString::fromLatin1(name)))
        if (e->isEnabled() && (!edit || e->isVisibleTo(&dlg))) edit = e;
    QVERIFY2(edit, name);
    edit->setFocus();
    edit->selectAll();
    // What an input method commits: the Chinese names too.
    edit->insert(text);
}

void AnswerDeviceDialog(int mode, bool assignAddress, std::function<void(QDialog&)> look) {
    // The dialog may come after a posted command: looked for until it shows.
    auto* poll = new QTimer;
    // Shared because the slot outlives this call; the clock is freed with the connection when the
    // timer is deleted.
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(poll, &QTimer::timeout, [poll, since, mode, assignAddress, look] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg || dlg->objectName() != QStringLiteral("CDeviceParamDlg")) {
            // Another modal dialog, or none, means another try 20 ms later, for up to ten seconds.
            if (since->elapsed() < 10000) return;
            poll->deleteLater();
            QFAIL("the device dialog did not open");
        }
        // Stopped before anything else: the wait below and dialogs opened by the clicks run the
        // event loop, where another tick would enter this slot again.
        poll->stop();
        poll->deleteLater();
        if (assignAddress) {
            auto* assign = dlg->findChild<QPushButton*>(QStringLiteral("id1250"));
            QVERIFY(assign && assign->isEnabled());
            QTest::mouseClick(assign, Qt::LeftButton);
            QVERIFY2(QTest::qWaitFor([dlg] { return dlg->windowTitle().endsWith(QStringLiteral("-设备地址设定完成")); },
                                     10000),
                     "the receiver did not answer the address assignment");
        }
        // The mode last: the receiver's answer sets the one its controller
        // kind names.
        auto* combo = dlg->findChild<QComboBox*>(QStringLiteral("id1015"));
        QVERIFY(combo && mode < combo->count());
        combo->setCurrentIndex(mode);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it
        // is emitted by hand for slots that listen to it.
        Q_EMIT combo->activated(mode);
        // Runs after the mode is chosen, so look finds the controls as that mode left them and can
        // fill them with SetPageEdit.
        if (look) look(*dlg);
        auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("IDOK"));
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    poll->start(20);
}

// ---- the station ---------------------------------------------------------------

Station::Station() : m_app(std::make_unique<CMainApp>()), m_system(std::make_unique<CSystemInfo>()) {
    // Both are set here so that they are in place before Start calls InitInstance.
    m_app->m_nSplashMs = 0;
    m_app->m_bWantVoice = false;
}

Station::~Station() {
    // Raised only while the window is destroyed, and lowered again so that a later station in the
    // same process does not start with it set. The window goes before the application and system
    // objects it was built on.
    g_closing = 1;
    m_dlg.reset();
    g_closing = 0;
}

// These variables are process-wide and must be set before Start; both folders have to outlive the
// station that uses them.
void Station::Environment(const QTemporaryDir& home, const QTemporaryDir& runtime) {
    qputenv("SPARVIK_HOME", home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("SPARVIK_USB", "sim");
}

bool Station::Start() {
    // QCOMPARE leaves its function with a plain return, which a bool function cannot hold, hence
    // the lambda. The failure is then read back from the test state, so an earlier failed check in
    // the same test also stops the start here.
    [&] { QCOMPARE(m_app->InitInstance({QStringLiteral("Sparvik")}), CMainApp::Start::Run); }();
    if (QTest::currentTestFailed()) return false;
    m_dlg = std::make_unique<CMainDlg>(*m_app, *m_system);
    // Hooked before OnInitDialog, so messages raised during initialisation are collected too. The
    // hook holds this station's address, and only the first text is kept.
    m_dlg->m_messageBoxHook = [this](const QString& t, const QString&) { messages << t; };
    if (beforeInit) beforeInit(*m_dlg);
    if (!m_dlg->OnInitDialog()) return false;
    m_dlg->resize(1500, 950);
    m_dlg->show();
    if (!QTest::qWaitForWindowExposed(m_dlg.get())) return false;
    // The operator works in this window: the canvas follows the pointer
    // only while it is the active one.
    if (!Activate()) return false;
    return QTest::qWaitFor([this] { return m_dlg->LinkUp(); }, 30000) && &Sim();
}

CTrackView& Station::View() { return *m_dlg->m_pTrackView; }

// The reference cast throws std::bad_cast if the link runs on something other than the simulated
// controller.
SimulatedController& Station::Sim() { return dynamic_cast<SimulatedController&>(m_dlg->Link()->Usb()); }

// Fills the gap up to the index: asking for 2 in an empty layout makes devices 0, 1 and 2 and
// returns the last. Existing entries are left as they are.
CDeviceInfo& Station::Device(int index) {
    CSystemInfo& s = *m_system;
    if (s.m_arrLayouts.empty()) s.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
    auto& devices = s.m_arrLayouts[0]->m_arrDevices;
    while (static_cast<int>(devices.size()) <= index) devices.push_back(std::make_unique<CDeviceInfo>());
    return *devices[static_cast<size_t>(index)];
}

// The point is taken at height 0 and converted with the view as it is now, so ask again after the
// view changes.
QPoint Station::At(double x, double y) {
    const IntPoint p = View().WorldToScreen({x, y, 0});
    return QPoint(p.x, p.y);
}

bool Station::Activate() {
    m_dlg->activateWindow();
    // Activation is only a request to the window system, so the result is awaited.
    return QTest::qWaitForWindowActive(m_dlg.get());
}

void Station::Shot(const char* name) {
    const QByteArray dir = qgetenv("SPARVIK_ROAD_SHOT");
    if (dir.isEmpty()) return;
    // Lets the event loop handle pending repaints before the window is grabbed. The folder must
    // exist, and the suffix of the name selects the image format.
    QTest::qWait(100);
    QVERIFY(m_dlg->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name)));
}

void AnswerStartDialog(int startSegment) {
    QTimer::singleShot(0, [startSegment] {
        auto* dlg = qobject_cast<CStartMachiningDlg*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        // Zero or less leaves the start segment the dialog came up with. Otherwise the old text is
        // selected first, so the typed digits replace it rather than extend it.
        if (startSegment > 0) {
            QLineEdit* start = dlg->Edit(1042);
            start->selectAll();
            QTest::keyClicks(start, QString::number(startSegment));
        }
        QTest::mouseClick(dlg->Button(1), Qt::LeftButton);
    });
}

// The control's number is the failure message when the panel has none with that id. The point is
// in the widget's own coordinates: an 80 by 30 control is clicked at (40, 15).
void ClickPanel(CMachinePanel& panel, int id) {
    QWidget* w = panel.Control(id);
    QVERIFY2(w, qPrintable(QString::number(id)));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// Any state other than 0 counts as lit. The id must belong to a control that has a lamp, as the
// result is used directly.
bool Lit(CMachinePanel& panel, int id) { return panel.Lamp(id)->State() != 0; }

}  // namespace sparvik::road
