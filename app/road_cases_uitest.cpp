// The road's other cases, walked through the main window as an operator
// walks them: a plate with two holes programmed with wire compensation,
// its code saved as 3B and ISO and read back from the file list as a
// drawing, the program sent to a controller that verifies it by read-back,
// and the same program over a local serial line and fetched by a machine
// from the built-in FTP server. With SPARVIK_ROAD_SHOT set to a folder
// (under xvfb-run) the window is saved there at the key steps.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QHostAddress>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/device_commands.h"
#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "app/tile_tracker.h"
#include "control/trace_model.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/machine_panel.h"
#include "control/ui/start_machining_dlg.h"
#include "comm/ui/device_panel.h"
#include "comm/ui/ftp_server_control.h"
#include "comm/ui/pty_peer_test.h"
#include "comm/program_conversion.h"
#include "comm/request_encoding.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "control/ui/status_strips.h"
#include "platform/codepage.h"
#include "programming/ui/dialog_kit.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
using namespace sparvik::road;
namespace fs = std::filesystem;

namespace {

// The plate: 80 x 50, a round hole and a rectangular one.
constexpr double kW = 80, kH = 50;
constexpr double kHoleX = 20, kHoleY = 25, kHoleR = 8;
constexpr double kSlotX0 = 45, kSlotY0 = 18, kSlotX1 = 65, kSlotY1 = 32;
constexpr double kMicron = 0.001;

enum class Contour { Outer, Round, Slot, None };

double OutsideRect(double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
    return std::hypot(dx, dy);
}
double InsideRect(double x, double y, double x0, double y0, double x1, double y1) {
    return std::min({x - x0, x1 - x, y - y0, y1 - y});
}

// Which contour a point of a track belongs to, and how far it lies from it
// on the side the contour's cut keeps: outside the plate, inside the holes.
Contour Classify(const Point3& p, double& distance) {
    const double toHole = std::hypot(p.x - kHoleX, p.y - kHoleY);
    if (toHole < kHoleR) {
        distance = kHoleR - toHole;
        return Contour::Round;
    }
    if (InsideRect(p.x, p.y, kSlotX0, kSlotY0, kSlotX1, kSlotY1) > 0) {
        distance = InsideRect(p.x, p.y, kSlotX0, kSlotY0, kSlotX1, kSlotY1);
        return Contour::Slot;
    }
    if (InsideRect(p.x, p.y, 0, 0, kW, kH) < 0 || OutsideRect(p.x, p.y, 0, 0, kW, kH) > 0) {
        distance = OutsideRect(p.x, p.y, 0, 0, kW, kH);
        return Contour::Outer;
    }
    distance = -1;
    return Contour::None;
}

Point3 Middle(const PathElement& e) {
    if (e.kind == kKindLine) return {(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0};
    return ArcPointAt(e, e.startAngle + e.sweep / 2);
}

std::vector<PathElement> Motions(const CEntityData& set) {
    std::vector<PathElement> out;
    for (const PathElement& e : set.m_arrElements)
        if (e.IsMotion() && e.segmentKind != kSegDeleted) out.push_back(e);
    return out;
}

bool Near(const Point3& a, const Point3& b, double tol = kMicron) {
    return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

// The drawing read back from a code file against the track it was written
// from, element by element: kind, ends, centre and turn within a micrometre.
// A 3B program is relative: it starts at its own origin, which the
// threading point of the track moves to.
QString CompareDrawing(const std::vector<PathElement>& track, std::vector<PathElement> drawing) {
    if (track.size() != drawing.size())
        return QStringLiteral("%1 track elements, %2 read back").arg(track.size()).arg(drawing.size());
    if (track.empty()) return {};
    const double dx = track[0].start.x - drawing[0].start.x, dy = track[0].start.y - drawing[0].start.y;
    for (PathElement& e : drawing)
        for (Point3* p : {&e.start, &e.end, &e.centre}) {
            p->x += dx;
            p->y += dy;
        }
    for (size_t i = 0; i < track.size(); ++i) {
        const PathElement &t = track[i], &d = drawing[i];
        const auto where = [&](const char* what) {
            return QStringLiteral("element %1 (%2): %3; track (%4,%5)->(%6,%7), read (%8,%9)->(%10,%11)")
                .arg(i)
                .arg(t.kind)
                .arg(QLatin1String(what))
                .arg(t.start.x, 0, 'f', 4)
                .arg(t.start.y, 0, 'f', 4)
                .arg(t.end.x, 0, 'f', 4)
                .arg(t.end.y, 0, 'f', 4)
                .arg(d.start.x, 0, 'f', 4)
                .arg(d.start.y, 0, 'f', 4)
                .arg(d.end.x, 0, 'f', 4)
                .arg(d.end.y, 0, 'f', 4);
        };
        const bool tArc = t.kind != kKindLine, dArc = d.kind != kKindLine;
        if (tArc != dArc) return where("kind");
        if (!Near(t.start, d.start) || !Near(t.end, d.end)) return where("ends");
        if (tArc) {
            if (!Near(t.centre, d.centre) || std::abs(t.radius - d.radius) > kMicron) return where("centre");
            if ((t.sweep > 0) != (d.sweep > 0) || std::abs(std::abs(t.sweep) - std::abs(d.sweep)) * t.radius > kMicron)
                return where("sweep");
        }
    }
    return {};
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

}  // namespace

class RoadCasesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;
    std::unique_ptr<Station> m_station;
    double m_offset = 0;  // the compensation the parameter dialog shows
    std::vector<PathElement> m_track3B;
    test::PtyPeer m_peer;  // the serial machine's end of COM5
    std::vector<PathElement> m_isoCut;

    fs::path Files() const { return fs::path(m_files.path().toStdString()); }
    Station& S() { return *m_station; }
    CTrackProgPanel& Panel() { return *S().Dlg().m_trackProgPanel; }

    // The plate from disk, through the panel's import button.
    void ImportPlate() {
        CTrackView& v = S().View();
        // The drawing's folder typed into the import dialog, as the
        // station starts in its own import folder.
        AnswerFileDialog(m_files.filePath(QStringLiteral("plate.dxf")));
        QTest::mouseClick(Panel().Control(IDC_IMPORT), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.ImportBusy() && v.m_drawing.m_arrElements.size() == 9, 60000);
    }

    // One contour: the contour, its cut-in point, the threading point and
    // a point along the direction of the cut.
    void PickContour(QPointF contour, QPointF cutIn, QPointF thread, QPointF direction) {
        CTrackView& v = S().View();
        QWidget& canvas = *S().Dlg().m_canvas;
        const auto at = [&](QPointF p) { return S().At(p.x(), p.y()); };
        QCOMPARE(int(v.m_pickState), 1);
        Click(canvas, at(contour));
        // A click that snaps to a point of the contour (its middle, an
        // end) picks the cut-in point with the contour.
        QVERIFY2(v.m_pickState == 2 || v.m_pickState == 3, Cp936ToUtf8(v.m_prompt).c_str());
        if (v.m_pickState == 2) Click(canvas, at(cutIn));
        QVERIFY2(v.m_pickState == 3, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, at(thread));
        QVERIFY2(v.m_pickState == 4, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, at(direction));
        QVERIFY2(v.m_pickState == 1, Cp936ToUtf8(v.m_prompt).c_str());
    }

    // The parameters confirmed in the dialog with the dialect chosen, and
    // the plate's three contours programmed; the right button ends it.
    void ProgramPlate(int dialect, const char* shot) {
        CTrackView& v = S().View();
        QString offsetText;
        PressOk([&](QDialog& dlg) {
            auto* code = Named<QComboBox>(&dlg, 1203);
            QVERIFY(code);
            // Chosen from the keyboard, as the operator may choose it.
            code->setFocus();
            while (code->currentIndex() < dialect) QTest::keyClick(code, Qt::Key_Down);
            while (code->currentIndex() > dialect) QTest::keyClick(code, Qt::Key_Up);
            QCOMPARE(code->currentIndex(), dialect);
            auto* value = Named<CiLabelX>(&dlg, 1204);
            QVERIFY(value);
            offsetText = value->Caption();
        });
        QTest::mouseClick(Panel().Control(IDC_GENERATE), Qt::LeftButton);
        QVERIFY2(offsetText.startsWith(QStringLiteral("= ")), qPrintable(offsetText));
        bool ok = false;
        m_offset = offsetText.mid(2).toDouble(&ok);
        QVERIFY(ok && m_offset > 0.05 && m_offset < 0.5);
        QVERIFY(S().Activate());
        PickContour({kW / 2, 0}, {kW / 2, 0}, {kW / 2, -5}, {kW / 2 + 10, 0});
        const double a = 10 * M_PI / 180;
        PickContour({kHoleX + kHoleR, kHoleY}, {kHoleX + kHoleR, kHoleY}, {kHoleX, kHoleY},
                    {kHoleX + kHoleR * std::cos(a), kHoleY + kHoleR * std::sin(a)});
        PickContour({(kSlotX0 + kSlotX1) / 2, kSlotY0}, {(kSlotX0 + kSlotX1) / 2, kSlotY0},
                    {(kSlotX0 + kSlotX1) / 2, (kSlotY0 + kSlotY1) / 2}, {kSlotX1 - 2, kSlotY0});
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        S().Shot(shot);
        Click(*S().Dlg().m_canvas, S().At(kW / 2, kH + 20), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.m_trackA.m_arrElements.empty() && !v.m_trackA.m_strText.empty(), 60000);
    }

    // A program file of the shown folder, chosen in the file list and
    // read into the canvas as a drawing from the import button's menu.
    void ReopenFromList(const QString& name) {
        CFileListCtrl& list = *S().Dlg().m_fileList;
        // The folder watcher reports the saved file.
        QTRY_VERIFY_WITH_TIMEOUT(list.Core().RowOf(ToCp936(name)) >= 0, 60000);
        QTreeView* view = list.DetailsView();
        const QRect r = view->visualRect(view->model()->index(list.Core().RowOf(ToCp936(name)), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(S().Dlg().m_editFileName->text(), name);
        ChooseMenuItem(QStringLiteral("读取图形列表区程序文件"));
        // The right click as the window system delivers it on Linux: the
        // context-menu request comes with the press, before the release.
        QWidget* import = Panel().Control(IDC_IMPORT);
        QContextMenuEvent request(QContextMenuEvent::Mouse, import->rect().center(),
                                  import->mapToGlobal(import->rect().center()));
        QTest::mousePress(import, Qt::RightButton, {}, import->rect().center());
        QApplication::sendEvent(import, &request);
        QTRY_COMPARE_WITH_TIMEOUT(S().View().m_trackA.m_strFileName, S().Dlg().ShownFolder() + ToCp936(name), 60000);
    }

    // Opens the folder in the folder tree as the operator does: from
    // "我的电脑" down, each folder on the way clicked and opened with the
    // right arrow key; the folder's item, chosen, is returned.
    QTreeWidgetItem* OpenTreeFolder(const fs::path& target) {
        CFolderTree& tree = *S().Dlg().m_folderTree;
        const auto click = [&tree](QTreeWidgetItem* item) {
            tree.scrollToItem(item);
            QApplication::processEvents();
            QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(item).center());
        };
        QTreeWidgetItem* item = nullptr;
        for (int t = 0; t < tree.topLevelItemCount(); ++t)
            if (tree.topLevelItem(t)->text(0) == QStringLiteral("我的电脑")) item = tree.topLevelItem(t);
        if (!item) return nullptr;
        // The drive holding the folder: the longest root above it.
        QTreeWidgetItem* drive = nullptr;
        QString root;
        for (int i = 0; i < item->childCount(); ++i) {
            const QString r = item->child(i)->text(0);
            if (QString::fromStdString(target.string()).startsWith(r) && r.size() > root.size()) {
                drive = item->child(i);
                root = r;
            }
        }
        if (!drive) return nullptr;
        item = drive;
        const fs::path rest = target.lexically_relative(root.toStdString());
        for (const fs::path& part : rest) {
            click(item);
            if (tree.currentItem() != item) return nullptr;
            QTest::keyClick(&tree, Qt::Key_Right);
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < item->childCount(); ++i)
                if (item->child(i)->text(0) == QString::fromStdString(part.string())) next = item->child(i);
            if (!next) return nullptr;
            item = next;
        }
        click(item);
        return tree.currentItem() == item ? item : nullptr;
    }

    // In the edit mode of the tiles: a device added from the menu, its tile
    // dragged by its frame to (left, top) of the device area; back in the
    // work mode it is kept there.
    void AddDeviceInEditMode(int left, int top) {
        CSystemInfo& system = S().System();
        const Rect area = S().Dlg().Layout().layoutArea;
        const size_t index = system.m_arrLayouts[0]->m_arrDevices.size();
        ChooseMenuPath(QStringLiteral("模式切换"), QStringLiteral("编辑模式"));
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(system.m_bLayoutEditMode == 1, 60000);
        ChooseMenuItem(QStringLiteral("添加设备"));
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_COMPARE_WITH_TIMEOUT(system.m_arrLayouts[0]->m_arrDevices.size(), index + 1, 60000);
        const int d = int(index);
        QTRY_VERIFY_WITH_TIMEOUT(system.GetDevice(0, d)->m_pPanel, 60000);
        // The new tile lies in free space of the layout area, right of its
        // bar: over no other tile, and shown there.
        const Rect tiles = TileArea(area, S().Dlg().Layout().layoutBar);
        const auto apart = [](const DeviceRect& a, const DeviceRect& b) {
            return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        };
        {
            const DeviceRect placed = system.GetDevice(0, d)->m_rcPanel;
            QVERIFY(placed.left >= tiles.left + 4 && placed.top >= tiles.top + 4 && placed.right <= tiles.right - 4 &&
                    placed.bottom <= tiles.bottom - 4);
            for (int other = 0; other < d; ++other)
                QVERIFY2(apart(placed, system.GetDevice(0, other)->m_rcPanel), qPrintable(QString::number(other)));
            QVERIFY(system.GetDevice(0, d)->m_pPanel->isVisible());
        }
        // A tile not chosen yet is dragged by its body at once: the press
        // chooses it.
        {
            CDevicePanel* tile = system.GetDevice(0, d)->m_pPanel;
            const DeviceRect was = system.GetDevice(0, d)->m_rcPanel;
            const auto send = [tile](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons bs) {
                QMouseEvent e(type, at, tile->mapToGlobal(at), b, bs, {});
                QApplication::sendEvent(tile, &e);
            };
            send(QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, QPoint(24, 22), Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseMove, QPoint(28, 26), Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, QPoint(28, 26), Qt::LeftButton, Qt::NoButton);
            const DeviceRect now = system.GetDevice(0, d)->m_rcPanel;
            QCOMPARE(now.left - was.left, 8);
            QCOMPARE(now.top - was.top, 6);
            QCOMPARE(tile->geometry().topLeft(), QPoint(now.left, now.top));
            QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, d)});
        }
        // The frame comes round the chosen tile.
        TileTracker* frame = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((frame = S().Dlg().findChild<TileTracker*>(QStringLiteral("tileTracker"))) &&
                                     frame->Device() == d, 60000);
        const DeviceRect before = system.GetDevice(0, d)->m_rcPanel;
        const QPoint grip = frame->mapToParent(QPoint(TileTracker::kHandle, TileTracker::kHandle + 12));
        const QPoint by(area.left + left - before.left, area.top + top - before.top);
        // The points are the main window's: the frame moves under the mouse.
        const auto send = [frame](QEvent::Type type, QPoint in, Qt::MouseButton b, Qt::MouseButtons bs) {
            const QPoint at = frame->mapFromParent(in);
            QMouseEvent e(type, at, frame->mapToGlobal(at), b, bs, {});
            QApplication::sendEvent(frame, &e);
        };
        send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, grip + by / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, grip + by, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, grip + by, Qt::LeftButton, Qt::NoButton);
        ChooseMenuPath(QStringLiteral("模式切换"), QStringLiteral("工作模式"));
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(system.m_bLayoutEditMode == 0, 60000);
        QVERIFY(!S().Dlg().findChild<QWidget*>(QStringLiteral("tileTracker")));
        const DeviceRect moved = system.GetDevice(0, d)->m_rcPanel;
        QCOMPARE(moved.left, area.left + left);
        QCOMPARE(moved.top, area.top + top);
        QCOMPARE(moved.right - moved.left, before.right - before.left);
        QCOMPARE(system.GetDevice(0, d)->m_pPanel->geometry().topLeft(), QPoint(moved.left, moved.top));
    }

    // The machine panel's "图形" view shows the current device's program:
    // fitted into the view and drawn into its picture.
    void TraceShowsTheProgram(const char* shot, int device = 0) {
        CMachinePanel& machine = *S().Dlg().m_machinePanel;
        if (!machine.isVisible()) {
            S().Dlg().m_modeSelector->SelectMode({}, kModeMachinePanel);
            QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        }
        if (!Lit(machine, 1127)) ClickPanel(machine, 1127);
        CDeviceTraceView& trace = *S().Dlg().m_deviceTrace;
        QTRY_VERIFY_WITH_TIMEOUT(trace.isVisible(), 60000);
        const CEntityData& t = S().Device(device).m_taskTop;
        QVERIFY(!t.m_arrElements.empty());
        const double w = (t.m_dMaxX - t.m_dMinX) / t.m_dScale, h = (t.m_dMaxY - t.m_dMinY) / t.m_dScale;
        QVERIFY2(std::isfinite(w) && std::isfinite(h) && (w > trace.width() / 2 || h > trace.height() / 2) &&
                     w <= trace.width() && h <= trace.height(),
                 qPrintable(QStringLiteral("%1 x %2 pixels in %3 x %4").arg(w).arg(h).arg(trace.width()).arg(trace.height())));
        trace.repaint();
        const QImage& picture = trace.BackBuffer();
        const QRgb background = picture.pixel(picture.width() / 2, 14);
        int drawn = 0;
        for (int y = 20; y < picture.height() - 20; ++y)
            for (int x = 20; x < picture.width() - 20; ++x)
                if (picture.pixel(x, y) != background) ++drawn;
        QVERIFY2(drawn > trace.width(), qPrintable(QStringLiteral("%1 pixels drawn").arg(drawn)));
        S().Shot(shot);
    }

    // Answers the system settings dialog the next command opens: look
    // changes its controls, then its OK button.
    static void AnswerSystemSettings(std::function<void(QDialog&)> look) {
        // The dialog comes after the posted menu command: looked for until
        // it shows.
        auto* poll = new QTimer;
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        QObject::connect(poll, &QTimer::timeout, [poll, since, look] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg || dlg->objectName() != QStringLiteral("CSysParamDlg")) {
                if (since->elapsed() < 10000) return;
                poll->deleteLater();
                QFAIL("the system settings dialog did not open");
            }
            poll->stop();
            poll->deleteLater();
            look(*dlg);
            auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("IDOK"));
            QVERIFY(ok);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        poll->start(20);
    }

private slots:
    void initTestCase() {
        Station::Environment(m_home, m_runtime);
        WriteDxf(Files() / "plate.dxf", [] {
            auto lines = Rectangle(0, 0, kW, kH);
            for (const DxfLine& l : Rectangle(kSlotX0, kSlotY0, kSlotX1, kSlotY1)) lines.push_back(l);
            return lines;
        }(), {{kHoleX, kHoleY, kHoleR}});
        // The test plays the serial machine on a pseudo-terminal; the device
        // dialog maps COM5 to it (otherRoadsAreSetUp).
        QVERIFY(!m_peer.path.empty());
        m_station = std::make_unique<Station>();
        CSystemInfo& system = S().System();
        QVERIFY(S().Start());
        // The folder of the job is found in the folder tree under "我的电脑",
        // linked into "我的程序" from the window's menu and shown from there.
        CFolderTree& tree = *S().Dlg().m_folderTree;
        QTreeWidgetItem* folder = OpenTreeFolder(Files());
        QVERIFY(folder);
        // A fresh station links its own program folder already.
        const size_t links = system.m_arrFolderLinks.size();
        tree.scrollToItem(folder);
        QApplication::processEvents();
        QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(folder).center());
        QCOMPARE(tree.currentItem(), folder);
        // The window's menu comes up at the click a moment later.
        QMenu* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())), 60000);
        QAction* add = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("添加到我的程序")) add = a;
        QVERIFY(add && add->isEnabled());
        menu->setActiveAction(add);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(system.m_arrFolderLinks.size(), links + 1, 60000);
        QCOMPARE(system.m_arrFolderLinks.back().m_strPath, Files().string());
        QTreeWidgetItem* link = tree.LinkItem(links);
        QVERIFY(link);
        tree.scrollToItem(link);
        QApplication::processEvents();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(link).center());
        QCOMPARE(S().Dlg().ShownFolder(), Files().string() + "/");
        // The list shows its files in detail, as chosen from the menu.
        ChooseMenuPath(QStringLiteral("文件排列方式"), QStringLiteral("详细资料"));
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_COMPARE_WITH_TIMEOUT(system.m_nFileViewMode, int(kViewDetails), 60000);
        QVERIFY(S().Dlg().m_fileList->DetailsView()->isVisible());

        // A programming controller (mode 4) behind the simulated one, set up
        // through the device dialog: "分配地址" gives it address 1.
        QVERIFY(S().System().IsRealDevice(0, 0));
        CDeviceInfo& device = *S().System().GetDevice(0, 0);
        bool seen = false;
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferControllerB, true, [&](QDialog&) { seen = true; });
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(seen && !QApplication::activeModalWidget() && device.m_nAddress == 1 &&
                                     device.m_nTransferMode == kTransferControllerB, 60000);
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 0)});
        S().Dlg().m_modeSelector->SelectMode({}, 3);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    void cleanupTestCase() { m_station.reset(); }

    // Outer contour outward, holes inward, by the compensation the dialog
    // shows, within a micrometre.
    void plateWithHolesIsCompensatedToTheKeptSide() {
        ImportPlate();
        ProgramPlate(0, "cases-picked.png");
        CTrackView& v = S().View();
        int leadIns = 0;
        int contourElements[3] = {};
        for (const PathElement& e : Motions(v.m_trackA)) {
            if (e.segmentKind == kSegLeadIn) ++leadIns;
            if (e.segmentKind != kSegContour) continue;
            std::vector<Point3> probes{Middle(e)};
            if (e.kind != kKindLine)
                for (double t : {0.0, 0.25, 0.75, 1.0}) probes.push_back(ArcPointAt(e, e.startAngle + e.sweep * t));
            for (const Point3& p : probes) {
                double distance = 0;
                const Contour c = Classify(p, distance);
                QVERIFY2(c != Contour::None, qPrintable(QStringLiteral("(%1,%2) on the plate").arg(p.x).arg(p.y)));
                ++contourElements[int(c)];
                QVERIFY2(std::abs(distance - m_offset) <= kMicron,
                         qPrintable(QStringLiteral("contour %1: (%2,%3) lies %4 from it, not %5")
                                        .arg(int(c))
                                        .arg(p.x, 0, 'f', 4)
                                        .arg(p.y, 0, 'f', 4)
                                        .arg(distance, 0, 'f', 4)
                                        .arg(m_offset)));
            }
        }
        QCOMPARE(leadIns, 3);
        for (int n : contourElements) QVERIFY(n > 0);
        QVERIFY(S().Dlg().m_editCode[1]->toPlainText().contains(QStringLiteral("GX")) ||
                S().Dlg().m_editCode[1]->toPlainText().contains(QStringLiteral("GY")));
        m_track3B = Motions(v.m_trackA);
        S().Shot("cases-tracks.png");
    }

    // A track sent to the machine but not written to a file is still
    // unsaved: "×" asks before the station ends, after a send the machine
    // never answered and after one it took.
    void exitAsksAfterASendOfAnUnsavedTrack() {
        CTrackView& v = S().View();
        QVERIFY(!v.m_trackA.m_strText.empty());
        QCOMPARE(int(v.m_trackUnsaved), 1);
        CMainDlg& dlg = S().Dlg();
        TileModel* tile = dlg.Tiles()->Tile(0, 0);
        QVERIFY(tile);
        QStringList asked;
        dlg.m_unsavedHook = [&](const QString& text) {
            asked << text;
            return CMainDlg::UnsavedChoice::Cancel;
        };
        const auto exitAsks = [&] {
            const qsizetype before = asked.size();
            QVERIFY(dlg.m_btnExit && dlg.m_btnExit->isVisible());
            QTest::mouseClick(dlg.m_btnExit, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(asked.size(), before + 1, 60000);
            QVERIFY2(asked.back().contains(QStringLiteral("没有存盘")), qPrintable(asked.back()));
            QCOMPARE(g_closing, 0);
            QVERIFY(dlg.isVisible());
        };
        // A send that went out.
        const size_t framesBefore = S().Sim().Frames().size();
        QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(S().Sim().Frames().size() > framesBefore, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!MainTiles::SendingProgram(S().Device(0)), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_ledStrip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"), 60000);
        QCOMPARE(int(v.m_trackUnsaved), 1);
        exitAsks();
        if (dlg.m_modeSelector->m_nMode != kModeTrackProgram) {
            dlg.m_modeSelector->SelectMode({}, kModeTrackProgram);
            QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
        }
        // One the machine does not answer fails with its message.
        S().Sim().SetAnswering(false);
        QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!S().messages.isEmpty(), 60000);
        QVERIFY2(S().messages.back().contains(QStringLiteral("设备无应答，程序传送失败")),
                 qPrintable(S().messages.join('|')));
        S().messages.clear();
        QCOMPARE(int(v.m_trackUnsaved), 1);
        exitAsks();
        // The machine answers again: the next direct send goes out with the
        // link's next hello (within the watchdog's 10 s, the unanswered
        // hello still holding the wire) and is taken, as the first one was.
        S().Sim().SetAnswering(true);
        if (dlg.m_modeSelector->m_nMode != kModeTrackProgram) {
            dlg.m_modeSelector->SelectMode({}, kModeTrackProgram);
            QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
        }
        const size_t framesAfter = S().Sim().Frames().size();
        QElapsedTimer resent;
        resent.start();
        QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        const auto programFrameOut = [&] {
            const std::vector<std::string>& frames = S().Sim().Frames();
            for (size_t i = framesAfter; i < frames.size(); ++i)
                if (!frames[i].empty() && static_cast<uint8_t>(frames[i][0]) == CMD_DIRECT_SEND) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(programFrameOut(), 60000);
        qInfo("the program went out %lld ms after the resend", static_cast<long long>(resent.elapsed()));
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_ledStrip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(S().Device(0).m_queue.empty(), 60000);
        dlg.m_unsavedHook = {};
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        dlg.m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    // The 3B code on disk, chosen in the file list and read back as a
    // drawing: it is the track.
    void codeSavedAs3BReadsBackAsTheTrack() {
        QVERIFY(!m_track3B.empty());
        AnswerFileDialog(m_files.filePath(QStringLiteral("plate")));
        QTest::mouseClick(Panel().Control(IDC_SAVE_CODE), Qt::LeftButton);
        QVERIFY(fs::exists(Files() / "plate.3B"));
        QVERIFY(ReadAll(Files() / "plate.3B").ends_with("DD\r\n"));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // Sent to the controller: the tile runs to the end, the controller
    // reads the program back and it compares equal.
    void sentProgramIsVerifiedByReadBack() {
        QVERIFY(S().System().IsRealDevice(0, 0));
        CDeviceInfo& device = *S().System().GetDevice(0, 0);
        TileModel* tile = S().Dlg().Tiles()->Tile(0, 0);
        QVERIFY(tile);
        SimulatedController& sim = S().Sim();
        const auto framesOf = [&](uint8_t code) {
            size_t n = 0;
            for (const std::string& f : sim.Frames())
                if (!f.empty() && static_cast<uint8_t>(f[0]) == code) ++n;
            return n;
        };
        QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(tile->m_nTransferState == 255 && tile->percent == 100 && tile->m_nBytesTotal > 0, 60000);
        // The read-back asks for every segment and the strip says it matched.
        CLedStripPanel* strip = S().Dlg().m_ledStrip;
        QVERIFY(strip);
        QTRY_COMPARE_WITH_TIMEOUT(strip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"), 60000);
        QVERIFY(framesOf(10) >= device.m_workTop.m_arrElements.size() / 2);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        S().Shot("cases-sent.png");
        // The finished direct send showed the machine panel; the operator
        // goes back to programming.
        QCOMPARE(S().Dlg().m_modeSelector->m_nMode, kModeMachinePanel);
        S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    // The plate with its holes cut on the simulated machine from the
    // machine control panel: the machine stops before each jump and at its
    // end, as the D codes say, and "执行 F9" goes on each time; along the
    // jump the HF is off, and the trace keeps the jump a jump.
    void machineStopsAtTheJumps() {
        CDeviceInfo& device = S().Device(0);
        SimulatedController& sim = S().Sim();
        const auto& elements = device.m_taskTop.m_arrElements;
        const auto jump = std::ranges::find_if(elements, [](const PathElement& e) { return e.segmentKind == kSegJump; });
        QVERIFY(jump != elements.end());
        const int jumpSegment = static_cast<int>(jump - elements.begin()) + 1;  // 1-based
        sim.WithMachine(1, [](SimMachine& m) { m.SetSpeed(40000); });
        S().Dlg().m_modeSelector->SelectMode({}, kModeMachinePanel);
        CMachinePanel& machine = *S().Dlg().m_machinePanel;
        QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        auto click = [&](int id) {
            QWidget* w = machine.Control(id);
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        };
        auto machineState = [&] {
            std::pair<int, int> st;
            sim.WithMachine(1, [&](SimMachine& m) { st = {m.runState, m.currentSegment}; });
            return st;
        };
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<CStartMachiningDlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QTest::mouseClick(dlg->Button(1), Qt::LeftButton);
        });
        click(1135);
        // Stopped at the end of the lead-out, before the jump: the panel
        // shows the pause.
        // (A machine stopped at a segment's end reports the next one.)
        QTRY_VERIFY_WITH_TIMEOUT(machineState().first == 17, 60000);
        QCOMPARE(machineState().second, jumpSegment);
        QTRY_VERIFY_WITH_TIMEOUT(machine.Lamp(1123)->State() != 0, 60000);
        S().messages.clear();
        // "执行 F9" resumes: the wire goes along the jump without HF and
        // stops at its end.
        click(1135);
        QTRY_VERIFY_WITH_TIMEOUT(machineState().first == 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(machineState().first == 17, 60000);
        QCOMPARE(machineState().second, jumpSegment + 1);
        bool hf = true;
        sim.WithMachine(1, [&](SimMachine& m) { hf = (m.status & 0x04) != 0; });
        QVERIFY2(!hf, "the jump is run without HF, and it stays off until the machine goes on");
        QTRY_VERIFY_WITH_TIMEOUT((device.m_nMachineBits & 0x04) == 0 && machine.Lamp(1123)->State() != 0, 60000);
        QVERIFY(IsTraceJump(*jump));
        S().messages.clear();
        // Left there ("退出", confirmed): the machine stops.
        S().Dlg().m_questionHook = [](const QString&, const QString&) { return true; };
        click(1136);
        QTRY_VERIFY_WITH_TIMEOUT(machineState().first == 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT((device.m_nRunState & 0x0F) == 0, 60000);
        S().Dlg().m_questionHook = {};
        S().messages.clear();
        S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    void savedCodeReopensEqual() {
        ReopenFromList(QStringLiteral("plate.3B"));
        // The drawing holds the cut; the jumps between the contours are not part of it.
        std::vector<PathElement> cut;
        for (const PathElement& e : m_track3B)
            if (e.segmentKind != kSegJump && e.moveFlags != 1) cut.push_back(e);
        const QString diff = CompareDrawing(cut, Motions(S().View().m_drawing));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        S().Shot("cases-reopened-3b.png");
    }

    // "辅控面板 -> 加载程序" sends the 3B file chosen in the list (the
    // station's own code for this 3B controller) to the device.
    void listedProgramIsLoadedFromTheMachinePanel() {
        CFileListCtrl& list = *S().Dlg().m_fileList;
        QTRY_VERIFY_WITH_TIMEOUT(list.Core().RowOf("plate.3B") >= 0, 60000);
        QTreeView* view = list.DetailsView();
        const QRect r = view->visualRect(view->model()->index(list.Core().RowOf("plate.3B"), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(S().Dlg().m_editFileName->text(), QStringLiteral("plate.3B"));
        S().Dlg().m_modeSelector->SelectMode({}, kModeMachinePanel);
        CMachinePanel& machine = *S().Dlg().m_machinePanel;
        QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        TileModel* tile = S().Dlg().Tiles()->Tile(0, 0);
        const size_t before = S().Sim().Frames().size();
        QWidget* load = machine.Control(1147);
        QTest::mouseClick(load, Qt::LeftButton, {}, load->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(S().Sim().Frames().size() > before, 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(tile->m_nTransferState == 255 && tile->percent == 100, 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        // The machine view draws the loaded program as it draws a sent one.
        // (The file's own text, with its header line, is now the device's program.)
        QTRY_VERIFY_WITH_TIMEOUT(S().Device(0).m_taskTop.m_strText.Get().find("Tolvane_EDM") != std::string::npos, 60000);
        TraceShowsTheProgram("cases-loaded-trace.png");
        S().Dlg().m_modeSelector->SelectMode({}, 3);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    // "加载程序" of a program long enough to take seconds: it is read,
    // parsed and converted on a worker while the indicator strip and the
    // tile count its progress, and the window goes on turning meanwhile;
    // then it goes to the device. "取消程序传送" stops it.
    void longProgramIsLoadedOnAWorker() {
        {
            std::string text;
            for (int i = 0; i < 60000; ++i) {
                const int dx = (i * 37) % 900 + 50, dy = (i * 91) % 900 + 50;
                text += "B" + std::to_string(dx) + "B" + std::to_string(dy) + "B" + std::to_string(std::max(dx, dy)) +
                        (dx >= dy ? "GXL" : "GYL") + std::to_string(i % 4 + 1) + "\r\n";
            }
            text += "DD\r\n";
            std::ofstream(Files() / "long.3B", std::ios::binary) << text;
        }
        CFileListCtrl& list = *S().Dlg().m_fileList;
        S().Dlg().RelistShownFolder();
        QTRY_VERIFY_WITH_TIMEOUT(list.Core().RowOf("long.3B") >= 0, 60000);
        QTreeView* view = list.DetailsView();
        const QRect r = view->visualRect(view->model()->index(list.Core().RowOf("long.3B"), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(S().Dlg().m_editFileName->text(), QStringLiteral("long.3B"));
        S().Dlg().m_modeSelector->SelectMode({}, kModeMachinePanel);
        CMachinePanel& machine = *S().Dlg().m_machinePanel;
        QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        CDeviceInfo& device = S().Device(0);
        QTRY_VERIFY_WITH_TIMEOUT(device.m_queue.empty(), 60000);
        CiLabelX* state = S().Dlg().m_ledStrip->Label(1083);
        auto holdsProgram = [&] {
            return std::ranges::any_of(device.m_queue, [](const CMessageItem& i) { return i.m_nCode == 130; });
        };
        QWidget* load = machine.Control(1147);
        // The panel posts the command; one turn of the loop runs it.
        QTest::mouseClick(load, Qt::LeftButton, {}, load->rect().center());
        QCoreApplication::processEvents();
        QVERIFY2(S().Dlg().Tiles()->ProgramLoading(), "the program is read on the window's thread");
        QVERIFY(!holdsProgram());
        QVERIFY2(state->Caption().startsWith(QStringLiteral("读取程序 ")), qPrintable(state->Caption()));
        // Seen in the machine panel's screen too: the status strip's code line.
        QVERIFY(S().Dlg().m_statusBar->Caption(1129).startsWith(QStringLiteral("读取程序 ")));
        QVERIFY(S().messages.isEmpty());
        // A second click meanwhile is told that a program is on its way.
        QTest::mouseClick(load, Qt::LeftButton, {}, load->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(S().messages, QStringList{QStringLiteral("设备正在传送程序。")}, 60000);
        S().messages.clear();
        // The loop turns while the worker reads; the program then goes out.
        int turns = 0;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
        turn.start(0);
        QTRY_VERIFY_WITH_TIMEOUT(holdsProgram(), 60000);
        turn.stop();
        QVERIFY2(turns > 5, qPrintable(QString::number(turns)));
        QVERIFY(!S().Dlg().Tiles()->ProgramLoading());
        QVERIFY(!state->Caption().startsWith(QStringLiteral("读取程序")));
        QVERIFY(!S().Dlg().m_statusBar->Caption(1129).startsWith(QStringLiteral("读取程序")));
        QCOMPARE(device.m_workTop.m_arrElements.size(), size_t(60000));
        // The pair read on the worker is framed for the machine's views.
        QVERIFY2(device.m_workTop.m_dMinX < device.m_workTop.m_dMaxX && device.m_workTop.m_dMaxX < 1e6,
                 qPrintable(QStringLiteral("%1 .. %2").arg(device.m_workTop.m_dMinX).arg(device.m_workTop.m_dMaxX)));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        // Its codes are those the window's own conversion gives the pair.
        {
            std::string codes(12, 'A');
            ConversionInput in;
            in.top = &device.m_workTop;
            in.bottom = &device.m_workBottom;
            in.device = CodeDeviceOf(device);
            QCOMPARE(ConvertProgram(130, in, codes), kConvertOk);
            const auto item = std::ranges::find_if(device.m_queue, [](const CMessageItem& i) { return i.m_nCode == 130; });
            QVERIFY(item != device.m_queue.end());
            QCOMPARE(item->m_strPacket.size(), codes.size());
            QVERIFY(item->m_strPacket.substr(12) == codes.substr(12));
        }
        // Cancelled, the transfer stops; a load under way stops as well.
        QTest::mouseClick(S().Dlg().m_btnCancelTransfers, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!holdsProgram(), 60000);
        QTest::mouseClick(load, Qt::LeftButton, {}, load->rect().center());
        QCoreApplication::processEvents();
        QVERIFY(S().Dlg().Tiles()->ProgramLoading());
        QVERIFY(S().Dlg().m_btnCancelTransfers->isEnabled());
        QTest::mouseClick(S().Dlg().m_btnCancelTransfers, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!S().Dlg().Tiles()->ProgramLoading(), 60000);
        QTest::qWait(300);
        QVERIFY(!holdsProgram());
        QVERIFY(!state->Caption().startsWith(QStringLiteral("读取程序")));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        S().Dlg().m_modeSelector->SelectMode({}, 3);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    // The same plate programmed for an ISO controller and its code saved
    // under the writer's lower-case name (part.iso).
    void codeSavedAsIso() {
        ImportPlate();
        ProgramPlate(2, "cases-picked-iso.png");
        CTrackView& v = S().View();
        QVERIFY(v.m_trackA.m_strText.find("G01") != std::string::npos);
        m_isoCut.clear();
        for (const PathElement& e : Motions(v.m_trackA))
            if (e.segmentKind != kSegJump && e.moveFlags != 1) m_isoCut.push_back(e);
        AnswerFileDialog(m_files.filePath(QStringLiteral("plate")));
        QTest::mouseClick(Panel().Control(IDC_SAVE_CODE), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QVERIFY(ReadAll(Files() / "plate.iso").find("G01") != std::string::npos);
        S().Shot("cases-iso-code.png");
    }

    // The other roads of the same program: a machine on a local serial
    // line (mode 7) and one that fetches it from the FTP server (mode 6).
    void otherRoadsAreSetUp() {
        CSystemInfo& system = S().System();
        QCOMPARE(system.m_arrLayouts[0]->m_arrDevices.size(), size_t(1));
        // The second machine is added in the edit mode of the tiles, its tile
        // dragged aside by its frame, and the work mode keeps it there.
        AddDeviceInEditMode(200, 10);

        // Its tile chosen, it is set up in the device dialog: a machine on
        // the workshop's COM5 (mode 7) that starts a direct send at once.
        QTest::mouseClick(S().System().GetDevice(0, 1)->m_pPanel, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        // COM5 of the workshop is an adapter: its device file is set on the
        // serial page beside the port number.
        const QString adapter = QString::fromStdString(m_peer.path);
        AnswerDeviceDialog(kTransferLocalSerial, false, [adapter](QDialog& dlg) {
            SetPageEdit(dlg, "id1039", QStringLiteral("2号机床"));
            SetPageEdit(dlg, "id1045", QStringLiteral("5"));
            auto* device = dlg.findChild<QLineEdit*>(QStringLiteral("comDevice"));
            QVERIFY(device && device->isEnabled());
            QCOMPARE(device->placeholderText(), QStringLiteral("/dev/ttyS4"));
            SetPageEdit(dlg, "comDevice", adapter);
            SetPageEdit(dlg, "id1095", QStringLiteral("0"));
        });
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        CDeviceInfo& serial = *S().System().GetDevice(0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && serial.m_nTransferMode == kTransferLocalSerial, 60000);
        QCOMPARE(int(serial.m_nComPort), 5);
        // The map stays in its file in the program folder, and the port is open.
        QCOMPARE(QString::fromStdString(ReadAll(fs::path(m_home.path().toStdString()) / "serial_ports.txt")),
                 QStringLiteral("COM5=") + adapter + QLatin1Char('\n'));
        QTRY_VERIFY_WITH_TIMEOUT(S().Dlg().Tiles()->Tile(0, 1)->m_nTransferState == kTilePortOpen, 60000);
        QCOMPARE(int(serial.m_nDirectSendDelay), 0);
        QCOMPARE(FromCp936(serial.m_strName), QStringLiteral("2号机床"));
        // The new name is shown at once, in the strip as on the tile.
        QCOMPARE(S().Dlg().m_modeSelector->m_nDevice, 1);
        QCOMPARE(S().Dlg().m_statusBar->Caption(1039), QStringLiteral("2号机床"));
        QVERIFY(S().Activate());

        // The third machine fetches its programs from the station's FTP
        // server (mode 6): added the same way, its account, addresses and
        // home folder typed into the network page of the device dialog.
        AddDeviceInEditMode(390, 10);
        QTest::mouseClick(S().System().GetDevice(0, 2)->m_pPanel, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 2)});
        const QString home = QString::fromStdString(Files().string());
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferFtp, false, [home](QDialog& dlg) {
            SetPageEdit(dlg, "id1039", QStringLiteral("3号机床"));
            QWidget* page = dlg.findChild<QWidget*>(QStringLiteral("204"));
            QVERIFY(page);
            const auto box = [page](const char* name) { return page->findChild<QLineEdit*>(QString::fromLatin1(name)); };
            const auto check = [page](const char* name, bool on) {
                auto* c = page->findChild<QCheckBox*>(QString::fromLatin1(name));
                QVERIFY2(c && c->isEnabled(), name);
                if (c->isChecked() != on) QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
                QCOMPARE(c->isChecked(), on);
            };
            const auto type = [](QLineEdit* e, const QString& text) {
                QVERIFY(e && e->isEnabled());
                e->setFocus();
                e->selectAll();
                QTest::keyClicks(e, text);
            };
            type(box("id1112"), QStringLiteral("127.0.0.1"));
            auto* host = page->findChild<QComboBox*>(QStringLiteral("id1113"));
            QVERIFY(host && host->lineEdit());
            type(host->lineEdit(), QStringLiteral("127.0.0.1"));
            type(box("id1106"), QStringLiteral("cnc3"));
            type(box("id1107"), QStringLiteral("wire-3"));
            check("id1115", true);
            check("id1108", true);
            check("id1104", false);
            check("id1105", false);
            type(box("id1102"), home);
        });
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        CDeviceInfo& ftp = *S().System().GetDevice(0, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && ftp.m_nTransferMode == kTransferFtp, 60000);
        QCOMPARE(FromCp936(ftp.m_strName), QStringLiteral("3号机床"));
        QCOMPARE(ftp.m_strFtpUser, std::string("cnc3"));
        QVERIFY(ftp.CheckFtpPassword("wire-3"));
        QCOMPARE(ftp.m_strDeviceIp, std::string("127.0.0.1"));
        QCOMPARE(ftp.m_strFtpHome, PathToCp936(Files()));
        QVERIFY(S().Activate());

        // The server itself is switched on, on a free port, in the system
        // settings.
        const quint16 port = FreePort();
        ChooseMenuItem(QStringLiteral("系统参数设置..."));
        AnswerSystemSettings([port](QDialog& dlg) {
            auto* on = dlg.findChild<QCheckBox*>(QStringLiteral("id1112"));
            QVERIFY(on);
            if (!on->isChecked()) QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(8, on->height() / 2));
            QVERIFY(on->isChecked());
            auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("id1053"));
            QVERIFY(edit);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::number(port));
        });
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && system.m_nFtpPort == port, 60000);
        QCOMPARE(int(system.m_bFtpEnabled), 1);
        QVERIFY(S().Activate());

        QVERIFY(S().Dlg().Tiles()->Tile(0, 1) && S().Dlg().Tiles()->Tile(0, 2));
        QTRY_COMPARE_WITH_TIMEOUT(int(S().Dlg().Tiles()->Tile(0, 1)->m_nTransferState), int(kTilePortOpen), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(S().Dlg().Ftp()->Service().IsRunning(), 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        S().Shot("cases-tiles.png");
    }

    // The tile of the serial machine chosen, the code sent directly: the
    // machine receives the device's program text byte for byte, and its
    // moves are the track's, line by line.
    void serialMachineReceivesTheProgram() {
        CTrackView& v = S().View();
        QVERIFY(!v.m_trackA.m_strText.empty());
        QTest::mouseClick(S().System().GetDevice(0, 1)->m_pPanel, Qt::LeftButton);
        QCOMPARE(S().System().m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        TileModel* tile = S().Dlg().Tiles()->Tile(0, 1);
        QVERIFY(tile);
        // The strip and the tile's bar, looked at each turn of the loop.
        CiLabelX* state = S().Dlg().m_ledStrip->Label(1083);
        QStringList shown;
        QList<int> bar;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (shown.isEmpty() || shown.back() != state->Caption()) shown << state->Caption();
            if (bar.isEmpty() || bar.back() != tile->percent) bar << tile->percent;
        });
        watch.start(0);
        QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        CDeviceInfo& device = *S().System().GetDevice(0, 1);
        const std::string program = device.m_workTop.m_strText;
        QVERIFY(!program.empty());
        std::string got;
        QVERIFY(QTest::qWaitFor([&] {
            got += m_peer.ReadAvailable();
            return got.size() >= program.size() && tile->m_nTransferState == kTilePortOpen;
        }, 60000));
        got += m_peer.ReadAvailable();
        QCOMPARE(QString::fromLatin1(got), QString::fromLatin1(program));
        // Every move of the track, without its line number, in order.
        const auto moves = [](const std::string& text) {
            QStringList out;
            for (const QString& line : QString::fromLatin1(text).split(QStringLiteral("\r\n")))
                if (line.contains(QStringLiteral(" G0"))) out << line.mid(line.indexOf(QStringLiteral(" G0")));
            return out;
        };
        QCOMPARE(moves(got), moves(v.m_trackA.m_strText));
        QTRY_VERIFY_WITH_TIMEOUT(!device.m_strLastDownload.empty(), 60000);
        // Shown as a wireless send is: "传送完成" and the full bar at its end
        // (a program this short is written before the strip could show a
        // percent; the tile test follows the progress).
        QTRY_COMPARE_WITH_TIMEOUT(state->Caption(), QStringLiteral("传送完成"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(bar.contains(100), 60000);
        watch.stop();
        QVERIFY2(!shown.contains(QStringLiteral("正在传送程序 100%")), qPrintable(shown.join('|')));
        S().Shot("cases-serial-sent.png");
        // The program the machine took is its current one: the machine view
        // draws it, as it does after a wireless send.
        QCOMPARE(device.m_taskTop.m_strText, program);
        TraceShowsTheProgram("cases-serial-trace.png", 1);
        S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    // The FTP machine is given the program and fetches the saved code file
    // itself with a real client; its tile follows the session.
    void ftpMachineFetchesTheProgram() {
        QTest::mouseClick(S().System().GetDevice(0, 2)->m_pPanel, Qt::LeftButton);
        QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        CDeviceInfo& ftp = *S().System().GetDevice(0, 2);
        QCOMPARE(Motions(ftp.m_workTop).size(), Motions(S().View().m_trackA).size());
        const QString out = m_files.filePath(QStringLiteral("fetched.iso"));
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("30"), QStringLiteral("-o"), out,
                    QStringLiteral("ftp://cnc3:wire-3@127.0.0.1:%1/plate.iso").arg(S().System().m_nFtpPort)});
        QVERIFY(curl.waitForStarted());
        // The server runs on this thread: the event loop turns while the
        // client talks to it.
        QVERIFY(QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(curl.exitCode(), 0);
        QCOMPARE(ReadAll(out.toStdString()), ReadAll(Files() / "plate.iso"));
        TileModel* tile = S().Dlg().Tiles()->Tile(0, 2);
        // The download went through the tile and the session ended there.
        QTRY_VERIFY_WITH_TIMEOUT(tile->m_nBytesSent > 0 && tile->m_nTransferState == 255, 60000);
        S().Shot("cases-ftp.png");
    }

    // The ISO file shows in the file list and reads back as the track.
    void isoCodeReopensEqual() {
        QVERIFY(!m_isoCut.empty());
        ReopenFromList(QStringLiteral("plate.iso"));
        const QString diff = CompareDrawing(m_isoCut, Motions(S().View().m_drawing));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // The serial machine deleted in the edit mode: its COM port closes, and
    // the FTP machine, second now, logs in to its own tile at its new place.
    void deletedSerialMachineLeavesNothingOpen() {
        CSystemInfo& system = S().System();
        // The line's descriptors in this process: the machine's own end and the station's port.
        const auto opened = [this] {
            int n = 0;
            for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                if (fs::read_symlink(e.path(), ec) == fs::path(m_peer.path)) ++n;
            }
            return n;
        };
        QCOMPARE(opened(), 2);
        CDeviceInfo* ftp = system.GetDevice(0, 2);
        TileModel* ftpTile = S().Dlg().Tiles()->Tile(0, 2);
        // The FTP machine stays logged in while it is renumbered.
        QTcpSocket session;
        session.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), system.m_nFtpPort);
        QByteArray replies;
        const auto await = [&](const QByteArray& code) {
            return QTest::qWaitFor([&] {
                replies += session.readAll();
                return replies.contains("\r\n" + code + " ") || replies.startsWith(code + " ");
            }, 60000);
        };
        QVERIFY(await("220"));
        session.write("USER cnc3\r\nPASS wire-3\r\n");
        QVERIFY2(await("230"), replies.constData());
        QTRY_COMPARE_WITH_TIMEOUT(int(ftpTile->m_nTransferState), int(kTileFtpLoggedIn), 60000);
        ChooseMenuPath(QStringLiteral("模式切换"), QStringLiteral("编辑模式"));
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(system.m_bLayoutEditMode == 1, 60000);
        QTest::mouseClick(system.GetDevice(0, 1)->m_pPanel, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        S().Dlg().m_questionHook = [](const QString&, const QString&) { return true; };
        ChooseMenuItem(QStringLiteral("删除设备"));
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_COMPARE_WITH_TIMEOUT(system.m_arrLayouts[0]->m_arrDevices.size(), size_t(2), 60000);
        S().Dlg().m_questionHook = {};
        QCOMPARE(system.GetDevice(0, 1), ftp);
        QCOMPARE(S().Dlg().Tiles()->Tile(0, 1), ftpTile);
        QTRY_COMPARE_WITH_TIMEOUT(opened(), 1, 60000);
        // The session's logout reaches the machine's tile at its new place.
        QCOMPARE(int(ftpTile->m_nTransferState), int(kTileFtpLoggedIn));
        session.write("QUIT\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(int(ftpTile->m_nTransferState), int(kTileIdle), 60000);
        ChooseMenuPath(QStringLiteral("模式切换"), QStringLiteral("工作模式"));
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(system.m_bLayoutEditMode == 0, 60000);

        // A file of its own length fetched: the download reaches the tile.
        std::ofstream(Files() / "second.iso", std::ios::binary) << std::string(4321, 'X');
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("30"), QStringLiteral("-o"),
                    m_files.filePath(QStringLiteral("fetched2.iso")),
                    QStringLiteral("ftp://cnc3:wire-3@127.0.0.1:%1/second.iso").arg(system.m_nFtpPort)});
        QVERIFY(curl.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(curl.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ftpTile->m_nBytesTotal, int64_t(4321), 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }
};

QTEST_MAIN(RoadCasesTest)
#include "road_cases_uitest.moc"
