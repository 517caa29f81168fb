// The main window and its dialogs on the screens operators have: every
// control lies inside what shows of its window. ctest runs this twice, on an
// offscreen screen of 1600 x 1000 and of 1366 x 768.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QAbstractButton>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_dlg_canvas.h"
#include "app/main_menu_model.h"
#include "app/mode_selector.h"
#include "app/mode_placement.h"
#include "app/splash_window.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "config/ui/device_param_dlg.h"
#include "control/ui/machine_panel.h"
#include "control/ui/program_panel.h"
#include "control/ui/status_strips.h"
#include "core/code_dialect.h"
#include "core/nc_writer.h"
#include "core/path_element.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/edit_ex.h"
#include "widgets/menu_button.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

// A widget's rectangle in the coordinates of another (an ancestor).
QRect RectIn(const QWidget* w, const QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

// Top-level windows shown while the main window starts.
class ShowRecorder : public QObject {
public:
    QStringList shown;
    const QWidget* main = nullptr;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->isWindow() && w != main && !dynamic_cast<CSplashWnd*>(w))
                shown << QStringLiteral("%1 \"%2\" %3x%4")
                             .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle())
                             .arg(w->width())
                             .arg(w->height());
        }
        return false;
    }
};

// Programs with the widest lines the writers make for a plate of half a
// metre: lines with their direction and the position comment, jumps, arcs
// with their direction (3B) or centre (ISO).
std::string WidestProgram(int dialect) {
    LineWriterOptions o;
    o.dialect = dialect;
    std::string text;
    int32_t counter = 12340;
    Point3 position{};
    const Point3 origin{};
    auto add = [&](PathElement e) {
        std::string line;
        if (e.kind == kKindArc ? FormatArcCode(e, position, line, counter, origin, o) : FormatLineCode(e, position, line, counter, origin, o))
            text += line + "\r\n";
    };
    PathElement line = ZeroElement();
    line.kind = kKindLine;
    line.start = position;
    line.end = {-487.654, -365.432, 0};
    add(line);
    line.start = position;
    line.end = {-123.456, -499.987, 0};
    line.segmentKind = kSegJump;
    add(line);
    // Arcs about a centre off the plate's corner, from where the wire stands.
    auto arcFrom = [&](double sweep) {
        PathElement arc = ZeroElement();
        arc.kind = kKindArc;
        arc.centre = {-300.0, -300.0, 0};
        arc.start = {position.x, position.y, 0};
        arc.startAngle = std::atan2(position.y - arc.centre.y, position.x - arc.centre.x);
        arc.radius = std::hypot(position.x - arc.centre.x, position.y - arc.centre.y);
        arc.sweep = sweep;
        arc.end = {arc.centre.x + arc.radius * std::cos(arc.startAngle + sweep),
                   arc.centre.y + arc.radius * std::sin(arc.startAngle + sweep), 0};
        return arc;
    };
    add(arcFrom(-2.5));
    add(arcFrom(2.5));
    return text;
}

}  // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime;
    std::unique_ptr<CMainApp> m_app;
    std::unique_ptr<CSystemInfo> m_system;
    std::unique_ptr<CMainDlg> m_dlg;
    ShowRecorder m_shows;

    QString Size() const {
        const QRect s = QGuiApplication::primaryScreen()->geometry();
        return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
    }

    // Every widget lies inside the rectangle r of the main window.
    void ExpectInside(const QWidget* w, const QRect& r, const char* what) {
        const QRect g = RectIn(w, m_dlg.get());
        if (!r.contains(g))
            QFAIL(qPrintable(QStringLiteral("%1 at %2: (%3,%4 %5x%6) outside (%7,%8 %9x%10)")
                                 .arg(QString::fromUtf8(what), Size())
                                 .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                                 .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }

private slots:
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
        const QByteArray want = qgetenv("SPARVIK_SCREEN");
        if (!want.isEmpty()) QCOMPARE(Size(), QString::fromLatin1(want));
    }

    void init() {
        for (const auto& e : fs::directory_iterator(m_home.path().toStdString())) fs::remove_all(e.path());
        g_closing = 0;
        m_app = std::make_unique<CMainApp>();
        m_app->m_nSplashMs = 0;
        m_app->m_bWantVoice = false;
        QVERIFY(m_app->InitInstance({QStringLiteral("Sparvik")}) == CMainApp::Start::Run);
        m_system = std::make_unique<CSystemInfo>();
        m_dlg = std::make_unique<CMainDlg>(*m_app, *m_system);
        m_dlg->m_messageBoxHook = [](const QString&, const QString&) {};
        m_shows.shown.clear();
        m_shows.main = m_dlg.get();
        qApp->installEventFilter(&m_shows);
        QVERIFY(m_dlg->OnInitDialog());
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&m_shows);
        QCOMPARE(m_dlg->size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    }

    void cleanup() {
        g_closing = 1;
        m_dlg.reset();
        m_system.reset();
        m_app.reset();
    }

    // Nothing but the main window comes up at start-up: no child that is
    // shown before it has its parent stands as a window of its own.
    void startUpShowsNoOtherWindow() { QVERIFY2(m_shows.shown.isEmpty(), qPrintable(m_shows.shown.join(u'\n'))); }

    // The code boxes show whole lines of 3B and ISO programs: the
    // direction, the arc centres and the position comment are not cut off,
    // and no horizontal scrolling hides the line numbers.
    void codeBoxesShowWholeLines() {
        for (const int dialect : {kDialect3B, kDialectIsoG, kDialectHfG}) {
            const std::string program = WidestProgram(dialect);
            QVERIFY(!program.empty());
            // The current device's program (the trace page) and the
            // generated track's code (the programming page).
            m_dlg->SetDeviceCode(program, std::string());
            m_dlg->m_editCode[1]->SetCodeText(program);
            for (int mode : {kModeMachinePanel, kModeTrackProgram}) {
                m_dlg->m_modeSelector->SelectMode({}, mode);
                m_dlg->m_tabCode->setCurrentIndex(1);
                QCoreApplication::processEvents();
                CEditEx* box = m_dlg->m_editCode[mode == kModeTrackProgram ? 1 : 3];
                box->FinishText();
                QVERIFY(box->isVisible());
                ExpectInside(box, m_dlg->rect(), "code box");
                const QFontMetrics fm(box->font());
                const int room = box->viewport()->width() - 2 * static_cast<int>(box->document()->documentMargin());
                for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
                    if (b.text().isEmpty()) continue;
                    const int need = fm.horizontalAdvance(b.text());
                    QVERIFY2(need <= room, qPrintable(QStringLiteral("%1 at %2: \"%3\" needs %4 of %5 pixels")
                                                          .arg(mode).arg(Size(), b.text()).arg(need).arg(room)));
                }
                QCOMPARE(box->horizontalScrollBar()->maximum(), 0);
            }
        }
        m_dlg->m_tabCode->setCurrentIndex(0);
    }

    // The canvas's pick prompt stays left of the coordinates: a long one is
    // cut short with its whole text in the tooltip.
    void canvasPromptKeepsClearOfTheCoordinates() {
        m_dlg->m_modeSelector->SelectMode({}, kModeTrackProgram);
        QCoreApplication::processEvents();
        auto* prompt = m_dlg->findChild<QLabel*>(QStringLiteral("canvasPrompt"));
        auto* x = m_dlg->findChild<QLabel*>(QStringLiteral("canvasX"));
        QVERIFY(prompt && x);
        const QString text = QString::fromUtf8(u8"拾取轮廓(可同时选中切入点,非封闭图拾取完成时按右键)(图形重复编程需按住Ctrl键拾取)");
        m_dlg->m_canvasHost->SetPrompt(Utf8ToCp936(text.toUtf8().toStdString()));
        x->setText(QStringLiteral("-1234.567"));
        QCoreApplication::processEvents();
        QVERIFY(prompt->isVisible());
        const QRect p = RectIn(prompt, m_dlg.get()), c = RectIn(x, m_dlg.get());
        QVERIFY2(p.right() < c.left(), qPrintable(QStringLiteral("prompt ends at %1, X starts at %2 (%3)")
                                                     .arg(p.right()).arg(c.left()).arg(Size())));
        ExpectInside(prompt, RectIn(m_dlg->m_trackView, m_dlg.get()), "prompt");
        QCOMPARE(prompt->toolTip(), text);
    }

    // The side pages show every row without scrolling where the window
    // has room for them: the tracking and speed-limit row of "辅控面板",
    // the switches and program buttons under "外部程序锥度和异型设置".
    void sidePagesShowTheirRows() {
        m_dlg->m_modeSelector->SelectMode({}, kModeMachinePanel);
        QCoreApplication::processEvents();
        CMachinePanel* machine = m_dlg->m_machinePanel;
        QVERIFY(machine->isVisible());
        const QRect page = RectIn(machine, m_dlg.get());
        ExpectInside(machine, m_dlg->rect(), "machine page");
        QVERIFY(page.bottom() < RectIn(m_dlg->m_tabCode, m_dlg.get()).top());
        for (int id : {1370, 1368, 1192, 1193, 1371, 1369, 1196, 1197}) ExpectInside(machine->Control(id), page, "跟踪/限速");

        m_dlg->m_modeSelector->SelectMode({}, kModeProgramPanel);
        QCoreApplication::processEvents();
        CProgramPanel* program = m_dlg->m_programPanel;
        QVERIFY(program->isVisible());
        const QRect programPage = RectIn(program, m_dlg.get());
        for (int id : {1121, 789}) ExpectInside(program->Lamp(id), programPage, "割锥度/割异型");
        for (int id : {1188, 1180}) ExpectInside(program->Button(id), programPage, "program buttons");
        // Special-shape cutting shows its two further buttons.
        QTest::mouseClick(program->Lamp(789), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(program->Button(1189)->isVisible(), 60000);
        for (int id : {1189, 1181}) ExpectInside(program->Button(id), programPage, "special-shape buttons");
    }

    // The device dialog's title bar and buttons are on the screen, and each
    // field of each transfer mode can be scrolled into view.
    void deviceDialogFitsTheScreen() {
        QStringList faults;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CDeviceParamDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            seen = true;
            const QRect area = d->screen()->availableGeometry();
            const QRect g = d->geometry();
            // Room for a window manager's title bar above it.
            if (!(g.top() - 24 >= area.top() && g.bottom() <= area.bottom() && g.left() >= area.left() &&
                  g.right() <= area.right()))
                faults << QStringLiteral("dialog at (%1,%2 %3x%4)").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
            for (const char* name : {"IDOK", "IDCANCEL"}) {
                auto* b = d->findChild<QWidget*>(QString::fromLatin1(name));
                if (!b || !QRect(QPoint(0, 0), d->size()).contains(QRect(b->mapTo(d, QPoint(0, 0)), b->size())))
                    faults << QString::fromLatin1(name);
            }
            auto* scroll = d->findChild<QScrollArea*>(QStringLiteral("pageScroll"));
            auto* mode = d->findChild<QComboBox*>(QStringLiteral("id1015"));
            if (!scroll || !mode) faults << QStringLiteral("no scrolling pages");
            for (int m = 0; scroll && mode && m < mode->count(); ++m) {
                mode->setCurrentIndex(m);
                emit mode->activated(m);
                QCoreApplication::processEvents();
                const QRect view = scroll->viewport()->rect();
                for (QWidget* f : scroll->widget()->findChildren<QWidget*>()) {
                    if (!f->isVisibleTo(d) || !(qobject_cast<QLineEdit*>(f) || qobject_cast<QComboBox*>(f) ||
                                                qobject_cast<QAbstractButton*>(f)))
                        continue;
                    scroll->ensureWidgetVisible(f, 0, 0);
                    const QRect r(f->mapTo(scroll->viewport(), QPoint(0, 0)), f->size());
                    if (!view.contains(r)) faults << QStringLiteral("mode %1: %2 not reachable").arg(m).arg(f->objectName());
                }
            }
            d->reject();
        });
        SendAppMessage(m_dlg.get(), WM_CONTROL_CLICK, ID_BTN_DEVICE_PARAMS);
        QVERIFY(seen);
        QVERIFY2(faults.isEmpty(), qPrintable(Size() + QStringLiteral(": ") + faults.join(QStringLiteral("; "))));
    }

    // The status strip shows each of its fields whole: within the strip's
    // width, none over another, each caption within its label.
    void statusStripShowsEveryField() {
        for (int mode : {kModeProgramPanel, kModeMachinePanel, kModeHfPanel, kModeTrackProgram}) {
            m_dlg->m_modeSelector->SelectMode({}, mode);
            QCoreApplication::processEvents();
            QWidget* strip = m_dlg->m_statusBarPanel;
            QVERIFY(strip->isVisible());
            // The code line's widest word: a big program's reading progress.
            m_dlg->m_statusBar->SetCaption(1129, QStringLiteral("读取程序 100%"));
            ExpectInside(strip, m_dlg->rect(), "status strip");
            const QRect inStrip = RectIn(strip, m_dlg.get());
            QList<CiLabelX*> labels;
            for (CiLabelX* l : strip->findChildren<CiLabelX*>())
                if (l->isVisibleTo(strip) && l->width() > 0) labels << l;
            QVERIFY(labels.size() > 20);
            for (CiLabelX* l : labels) {
                const QRect g = RectIn(l, m_dlg.get());
                QVERIFY2(g.left() >= inStrip.left() && g.right() <= inStrip.right(),
                         qPrintable(QStringLiteral("%1: \"%2\" spans %3..%4 of the strip's %5..%6")
                                        .arg(Size(), l->Caption()).arg(g.left()).arg(g.right())
                                        .arg(inStrip.left()).arg(inStrip.right())));
                const int need = QFontMetrics(l->font()).horizontalAdvance(l->Caption());
                QVERIFY2(need <= l->width(), qPrintable(QStringLiteral("%1: \"%2\" needs %3 of %4 pixels")
                                                           .arg(Size(), l->Caption()).arg(need).arg(l->width())));
                for (CiLabelX* o : labels)
                    QVERIFY2(o == l || !l->geometry().intersects(o->geometry()),
                             qPrintable(QStringLiteral("%1: \"%2\" over \"%3\"").arg(Size(), l->Caption(), o->Caption())));
            }
        }
    }

    // Under each page the file manager shows at least five rows of the
    // file list and of the folder tree.
    void filePanesShowFiveRows() {
        const fs::path folder = fs::path(m_home.path().toStdString()) / "programs";
        fs::create_directories(folder);
        for (int i = 0; i < 12; ++i) std::ofstream(folder / ("P" + std::to_string(i) + ".3B")) << "B1000B0B1000GXL1\r\nDD\r\n";
        m_dlg->m_folderTree->ShowFolder(folder.string());
        m_dlg->m_fileList->SetViewMode(kViewDetails);
        QTreeView* list = m_dlg->m_fileList->DetailsView();
        QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() == 12, 60000);
        for (int mode : {kModeProgramPanel, kModeMachinePanel, kModeHfPanel, kModeTrackProgram}) {
            m_dlg->m_modeSelector->SelectMode({}, mode);
            m_dlg->m_tabCode->setCurrentIndex(0);
            QCoreApplication::processEvents();
            for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list),
                                            static_cast<QAbstractItemView*>(m_dlg->m_folderTree)}) {
                QVERIFY(view->isVisible());
                ExpectInside(view, m_dlg->rect(), "file pane");
                const int row = view == list ? list->sizeHintForRow(0) : m_dlg->m_folderTree->sizeHintForRow(0);
                QVERIFY(row > 0);
                QVERIFY2(view->viewport()->height() >= 5 * row,
                         qPrintable(QStringLiteral("mode %1 at %2: %3 shows %4 pixels, rows of %5")
                                        .arg(mode).arg(Size(), QString::fromLatin1(view->metaObject()->className()))
                                        .arg(view->viewport()->height()).arg(row)));
            }
            // The panes lie under the page and over the window's bottom edge.
            const QRect page = RectIn(m_dlg->PageOfMode(mode), m_dlg.get());
            QVERIFY(RectIn(list, m_dlg.get()).top() > page.bottom());
            QVERIFY(!RectIn(list, m_dlg.get()).intersects(RectIn(m_dlg->m_folderTree, m_dlg.get())));
        }
    }

    // In the layout edit mode the tiles' area does not lie under the
    // status strip; back in work mode the strip returns.
    void editModeKeepsTheStatusStripClear() {
        QWidget* strip = m_dlg->m_statusBarPanel;
        QVERIFY(strip->isVisible());
        m_dlg->OnMainCommand(ID_MODE_EDIT, {});
        QCoreApplication::processEvents();
        QVERIFY(m_dlg->m_layoutBar->isVisible());
        const QRect area = RectIn(m_dlg->m_layoutBar, m_dlg.get());
        QVERIFY(!strip->isVisible() || !RectIn(strip, m_dlg.get()).intersects(area));
        m_dlg->OnMainCommand(ID_MODE_WORK, {});
        QCoreApplication::processEvents();
        QVERIFY(strip->isVisible());
        QVERIFY(!m_dlg->m_layoutBar->isVisible());
    }
};

QTEST_MAIN(ScreenFitTest)
#include "screen_fit_uitest.moc"
