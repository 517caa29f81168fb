// The README's first job walked by its own words through the main window:
// the contour, its cut-in point and the threading point picked on the
// canvas as step 3 says, and the code checked against the drawn plate; a
// threading point on the contour refused with a note on where it goes.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "app/coordinate_readouts.h"
#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "comm/device_tile.h"
#include "comm/usb_link_sim.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/hf_param_panel.h"
#include "control/ui/machine_panel.h"
#include "control/ui/status_strips.h"
#include "app/main_dlg_canvas.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "programming/ui/dialog_kit.h"
#include "view/track_view.h"
#include "view/ui/track_prog_panel.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
using namespace sparvik::road;
namespace fs = std::filesystem;

namespace {

// The README's plate: 100 x 60.
constexpr double kW = 100, kH = 60;

struct Box {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX;
    void Add(double x, double y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    double Width() const { return maxX - minX; }
    double Height() const { return maxY - minY; }
};

// The points a 3B program of lines visits, from its start at (0, 0), read
// from its B words as the machine reads them (micrometres, the quadrant
// giving the signs).
QList<QPointF> Walk3B(const std::string& code) {
    static const QRegularExpression word(
        QStringLiteral(R"(B\s*(\d+)\s*B\s*(\d+)\s*B\s*(\d+)\s*G([XY])\s*(L|SR|NR)\s*([1-4]))"));
    QList<QPointF> points{QPointF(0, 0)};
    auto it = word.globalMatch(QString::fromStdString(Cp936ToUtf8(code)));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(5) != QStringLiteral("L")) return {};  // only lines in this plate
        const double x = m.captured(1).toDouble() / 1000, y = m.captured(2).toDouble() / 1000;
        const int q = m.captured(6).toInt();
        const double sx = (q == 1 || q == 4) ? 1 : -1, sy = (q == 1 || q == 2) ? 1 : -1;
        points.push_back(points.back() + QPointF(sx * x, sy * y));
    }
    return points;
}

}  // namespace

class ReadmeJobTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;
    std::unique_ptr<Station> m_station;
    double m_offset = 0;  // the compensation the parameter dialog shows

    Station& S() { return *m_station; }
    CTrackProgPanel& Panel() { return *S().Dlg().m_trackProgPanel; }
    QWidget& Canvas() { return *S().Dlg().m_canvas; }
    QPoint At(double x, double y) { return S().At(x, y); }
    QString Prompt() { return QString::fromStdString(Cp936ToUtf8(S().View().m_prompt)); }
    // What the prompt strip under the canvas shows: the step's prompt and
    // what was said of the last click.
    QString Shown() {
        QString shown;
        for (QLabel* l : S().Dlg().findChildren<QLabel*>())
            if (l->isVisible() && l->text().startsWith(Prompt()) && l->text().size() > shown.size()) shown = l->text();
        return shown;
    }

    // README step 2: the drawing opened with "导 入 图 形".
    void ImportPlate() {
        CTrackView& v = S().View();
        AnswerFileDialog(m_files.filePath(QStringLiteral("plate.dxf")));
        QTest::mouseClick(Panel().Control(IDC_IMPORT), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.ImportBusy() && v.m_drawing.m_arrElements.size() == 4, 60000);
    }

    // README step 3's first words: "生 成 轨 迹", the parameters confirmed
    // with "确定"; the dialog's offset is remembered.
    void StartGenerating() {
        QString offsetText;
        PressOk([&](QDialog& dlg) {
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
        QCOMPARE(int(S().View().m_pickState), 1);
    }

    // "删 除 轨 迹", confirmed: the next case starts on the bare drawing.
    void ClearTracks() {
        S().Dlg().m_questionHook = [](const QString&, const QString&) { return true; };
        QTest::mouseClick(Panel().Control(IDC_DELETE), Qt::LeftButton);
        S().Dlg().m_questionHook = {};
        QTRY_VERIFY_WITH_TIMEOUT(S().View().m_trackA.m_arrElements.empty(), 60000);
    }

private slots:
    void initTestCase() {
        Station::Environment(m_home, m_runtime);
        WriteDxf(fs::path(m_files.path().toStdString()) / "plate.dxf", Rectangle(0, 0, kW, kH), {});
        m_station = std::make_unique<Station>();
        QVERIFY(S().Start());
        S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
        // README step 1: the device given its address and its mode in the
        // device dialog, opened from the window's right-click menu.
        CDeviceInfo& device = *S().System().GetDevice(0, 0);
        bool seen = false;
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferControllerB, true, [&](QDialog&) { seen = true; });
        RightClickWindow(S().Dlg(), QPoint(S().Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(seen && !QApplication::activeModalWidget() && device.m_nAddress == 1 &&
                                     device.m_nTransferMode == kTransferControllerB, 60000);
        ImportPlate();
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    void cleanupTestCase() { m_station.reset(); }

    // The status strip's pulse width and interval are the ones the HF
    // panel ("电源控制") shows for the device, not another set.
    void stripShowsTheHfPanelsPulse() {
        CMainDlg& dlg = S().Dlg();
        dlg.m_modeSelector->SelectMode({}, kModeHfPanel);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.m_hfPanel->isVisible(), 60000);
        const HfPanelValues& panel = dlg.m_hfPanel->Values();
        const QString width = dlg.m_statusBar->Caption(1133), interval = dlg.m_statusBar->Caption(1135);
        QCOMPARE(width, QString::number(panel.pulseWidth));
        QVERIFY2(std::abs(interval.toDouble() - panel.ratio) < 1e-4,
                 qPrintable(interval + QStringLiteral(" against ") + QString::number(panel.ratio)));
        dlg.m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
    }

    // Step 3 exactly as written: an edge of the contour away from its
    // corners, a corner as the cut-in point, a point outside the plate a
    // few millimetres off as the threading point, the arrow along the
    // contour. The code cuts the drawn plate: its contour is the plate
    // grown by the offset on every side, within the code's micrometre.
    void stepThreeGivesTheDrawnSize() {
        CTrackView& v = S().View();
        StartGenerating();
        Click(Canvas(), At(30, 0));  // the contour: its lower edge
        QVERIFY2(v.m_pickState == 2, qPrintable(Prompt()));
        QCOMPARE(v.m_pickList.size(), size_t(4));
        Click(Canvas(), At(kW, 0));  // the cut-in point: the corner, snapped
        QVERIFY2(v.m_pickState == 3, qPrintable(Prompt()));
        QVERIFY(std::abs(v.m_engine.m_pickPoint.x - kW) < 1e-9 && std::abs(v.m_engine.m_pickPoint.y) < 1e-9);
        Click(Canvas(), At(kW + 5, -5));  // the threading point, outside
        QVERIFY2(v.m_pickState == 4, qPrintable(Prompt()));
        Mouse(Canvas(), QEvent::MouseMove, At(kW + 2, 3));
        Click(Canvas(), At(kW, 3));  // the arrow up the right edge
        QVERIFY2(v.m_pickState == 1, qPrintable(Prompt()));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        Click(Canvas(), At(kW / 2, kH + 20), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.m_trackA.m_strText.empty(), 60000);

        const std::string code = v.m_trackA.m_strText;
        const QList<QPointF> points = Walk3B(code);
        QVERIFY2(points.size() >= 6, code.c_str());
        // The first and last points are the threading point; the rest lie
        // on the cut contour.
        QVERIFY2(std::abs(points.back().x()) <= 0.001 && std::abs(points.back().y()) <= 0.001, code.c_str());
        Box box;
        for (qsizetype i = 1; i + 1 < points.size(); ++i) box.Add(points[i].x(), points[i].y());
        const double tolerance = 0.002;  // two roundings to the micrometre
        QVERIFY2(std::abs(box.Width() - 2 * m_offset - kW) <= tolerance,
                 qPrintable(QStringLiteral("width %1 with offset %2: %3").arg(box.Width(), 0, 'f', 4).arg(m_offset).arg(QString::fromStdString(code))));
        QVERIFY2(std::abs(box.Height() - 2 * m_offset - kH) <= tolerance,
                 qPrintable(QStringLiteral("height %1 with offset %2").arg(box.Height(), 0, 'f', 4).arg(m_offset)));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // The plate of step 3 sent with "直送代码" and cut on the simulated
    // machine: while it cuts, the strip's time shows how long it has cut
    // and the time left counts down; at the end the first shows the whole
    // cut, the second nothing left, and the wire stands where the closed
    // program began.
    void plateJobShowsItsTimesAndEndsAtItsStart() {
        CTrackView& v = S().View();
        CDeviceInfo& device = *S().System().GetDevice(0, 0);
        SimulatedController& sim = S().Sim();
        QVERIFY(!v.m_trackA.m_strText.empty());
        QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QTRY_COMPARE_WITH_TIMEOUT(S().Dlg().m_ledStrip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"),
                                  60000);
        QTRY_VERIFY_WITH_TIMEOUT(S().Dlg().m_modeSelector->m_nMode == kModeMachinePanel, 60000);
        CMachinePanel& machine = *S().Dlg().m_machinePanel;
        QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
        if (!Lit(machine, 1127)) ClickPanel(machine, 1127);  // "图形"
        // About 330 mm at 8 mm/s: a cut of some 40 s, past the tile's
        // first speed measurement at 30 s.
        sim.WithMachine(1, [](SimMachine& m) { m.SetSpeed(8000); });
        CStatusBarPanel& strip = *S().Dlg().m_statusBar;
        struct Seen {
            qint64 ms;
            QString elapsed, remaining;
        };
        QList<Seen> seen;
        QElapsedTimer clock;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const Seen now{clock.elapsed(), strip.Caption(1033), strip.Caption(1036)};
            if (seen.isEmpty() || seen.back().elapsed != now.elapsed || seen.back().remaining != now.remaining)
                seen << now;
        });
        AnswerStartDialog();
        ClickPanel(machine, 1135);
        clock.start();
        watch.start(0);
        QTRY_VERIFY_WITH_TIMEOUT(Lit(machine, 1135), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(!Lit(machine, 1135) && Lit(machine, 1136) && S().Dlg().Tiles()->Tile(0, 0)->percent == 100,
                                  qPrintable(S().messages.join('|')), 120000);
        const qint64 took = clock.elapsed();
        QTest::qWait(1500);  // the clock's next tick, had it kept going
        watch.stop();
        QStringList log;
        for (const Seen& s : seen) log << QStringLiteral("%1 ms: %2 | %3").arg(s.ms).arg(s.elapsed, s.remaining);
        qInfo("%s", qPrintable(log.join(QStringLiteral("\n"))));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
        QVERIFY(took > 31000);
        // While cutting, the first field never runs ahead of the clock: at
        // n seconds it reads at most n, as minutes and seconds.
        static const QRegularExpression clockText(QStringLiteral("^(\\d\\d):(\\d\\d)$"));
        for (const Seen& s : seen) {
            const QRegularExpressionMatch m = clockText.match(s.elapsed);
            QVERIFY2(m.hasMatch(), qPrintable(s.elapsed + QStringLiteral(" at ") + QString::number(s.ms)));
            const int secs = m.captured(1).toInt() * 60 + m.captured(2).toInt();
            QVERIFY2(secs <= s.ms / 1000 + 1, qPrintable(log.join('|')));
        }
        // The time left, once the tile has measured the speed, is near the
        // time the cut still took (a generous bound: the speed of the first
        // 30 s stands for the rest).
        static const QRegularExpression leftText(QStringLiteral("^(\\d\\d):(\\d\\d)(s?)$"));
        int estimates = 0;
        for (const Seen& s : seen) {
            if (s.remaining.trimmed().isEmpty()) continue;
            const QRegularExpressionMatch m = leftText.match(s.remaining);
            QVERIFY2(m.hasMatch(), qPrintable(s.remaining));
            const int left = m.captured(3).isEmpty() ? (m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60
                                                     : m.captured(1).toInt() * 60 + m.captured(2).toInt();
            if (s.ms >= took) continue;
            ++estimates;
            const qint64 actual = (took - s.ms) / 1000;
            QVERIFY2(left <= 2 * actual + 10, qPrintable(QStringLiteral("%1 left shown at %2 ms of %3: ").arg(s.remaining).arg(s.ms).arg(took) + log.join('|')));
        }
        QVERIFY2(estimates > 0, qPrintable(log.join('|')));
        // After the cut: the whole cut's time, and nothing left.
        const QRegularExpressionMatch end = clockText.match(strip.Caption(1033));
        QVERIFY(end.hasMatch());
        const int secs = end.captured(1).toInt() * 60 + end.captured(2).toInt();
        QVERIFY2(std::abs(secs - took / 1000) <= 2, qPrintable(QStringLiteral("%1 s shown, %2 ms cut").arg(secs).arg(took)));
        QVERIFY2(strip.Caption(1036).isEmpty() || strip.Caption(1036) == QStringLiteral("00:00s"),
                 qPrintable(strip.Caption(1036)));
        // The closed program ends where it began: at 0, 0.
        QCOMPARE(device.m_nPosX, 0);
        QCOMPARE(device.m_nPosY, 0);
        for (int id : {1121, 1122}) {
            ReadoutDisplay* shown = S().Dlg().m_readouts->Display(id);
            QVERIFY(shown);
            QVERIFY2(shown->Text() == QStringLiteral("0.000"), qPrintable(shown->Text()));
        }
        S().Shot("readme-plate-cut.png");
    }

    // A taper job (1.5 degrees, 20 mm) programmed through the windows and
    // sent with "直送代码", each face the send offers in turn, runs on the
    // simulated machine to its end: no code or track warning, the trace
    // drawn as cut, the lamps back to idle.
    void taperJobRunsToTheEnd() {
        CTrackView& v = S().View();
        CDeviceInfo& device = *S().System().GetDevice(0, 0);
        SimulatedController& sim = S().Sim();
        ClearTracks();
        PressOk([&](QDialog& dlg) {
            auto* mode = Named<QComboBox>(&dlg, 1198);
            QVERIFY(mode);
            mode->setCurrentIndex(1);
            Q_EMIT mode->activated(1);
            auto* angle = Named<QLineEdit>(&dlg, 1051);
            auto* thickness = Named<QLineEdit>(&dlg, 1047);
            QVERIFY(angle && thickness);
            angle->setText(QStringLiteral("1.5"));
            thickness->setText(QStringLiteral("20"));
        });
        QTest::mouseClick(Panel().Control(IDC_GENERATE), Qt::LeftButton);
        QVERIFY(S().Activate());
        QCOMPARE(int(v.m_pickState), 1);
        QCOMPARE(int(device.m_nCutKind), 1);
        Click(Canvas(), At(30, 0));
        Click(Canvas(), At(kW, 0));
        Click(Canvas(), At(kW + 5, -5));
        QVERIFY2(v.m_pickState == 4, qPrintable(Prompt()));
        Mouse(Canvas(), QEvent::MouseMove, At(kW + 2, 3));
        Click(Canvas(), At(kW, 3));
        QVERIFY2(v.m_pickState == 1, qPrintable(Prompt()));
        Click(Canvas(), At(kW / 2, kH + 20), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.m_trackA.m_strText.empty(), 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));

        TileModel* tile = S().Dlg().Tiles()->Tile(0, 0);
        QVERIFY(tile);
        for (const bool top : {true, false}) {
            S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
            QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible(), 60000);
            QStringList questions;
            S().Dlg().m_questionHook = [&](const QString& t, const QString&) {
                questions << t;
                return top;
            };
            QTest::mouseClick(Panel().Control(IDC_DIRECT_SEND), Qt::LeftButton);
            S().Dlg().m_questionHook = {};
            QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
            QTRY_COMPARE_WITH_TIMEOUT(S().Dlg().m_ledStrip->Label(1083)->Caption(), QStringLiteral("回读校验完成,校验正确"),
                                      60000);
            QTRY_VERIFY_WITH_TIMEOUT(S().Dlg().m_modeSelector->m_nMode == kModeMachinePanel, 60000);
            CMachinePanel& machine = *S().Dlg().m_machinePanel;
            QTRY_VERIFY_WITH_TIMEOUT(machine.isVisible(), 60000);
            if (!Lit(machine, 1127)) ClickPanel(machine, 1127);  // "图形"
            sim.WithMachine(1, [](SimMachine& m) { m.SetSpeed(40000); });
            AnswerStartDialog();
            ClickPanel(machine, 1135);
            QTRY_VERIFY_WITH_TIMEOUT(Lit(machine, 1135), 60000);
            QTRY_VERIFY2_WITH_TIMEOUT(!Lit(machine, 1135) && Lit(machine, 1136) && tile->percent == 100,
                                      qPrintable(S().messages.join('|')), 60000);
            QVERIFY2(S().messages.isEmpty(), qPrintable((top ? QStringLiteral("top: ") : QStringLiteral("bottom: ")) +
                                                        S().messages.join('|')));
            QVERIFY(!Lit(machine, 1123));
            QCOMPARE(int(device.m_bDeviation), 0);
            bool running = true;
            sim.WithMachine(1, [&](SimMachine& m) { running = m.Running(); });
            QVERIFY(!running);
            // The whole program was cut, as measured on the profile the
            // run measures (of a taper, the shorter one of the two).
            // The last element (the return line) ends the run as it begins.
            double cut[2] = {};
            for (const CEntityData* set : {&device.m_taskTop, &device.m_taskBottom})
                for (size_t i = 0; i + 1 < set->m_arrElements.size(); ++i)
                    if (set->m_arrElements[i].IsMotion()) cut[set == &device.m_taskTop ? 0 : 1] += set->m_arrElements[i].length;
            const double whole = device.m_taskBottom.m_arrElements.empty() ? cut[0] : std::min(cut[0], cut[1]);
            QVERIFY2(device.m_dCutDone + device.m_dJumpDone >= whole - 1e-3,
                     qPrintable(QStringLiteral("%1 of %2").arg(device.m_dCutDone + device.m_dJumpDone).arg(whole)));
        }
    }

    // The clicks a user makes who takes an edge for the cut-in point or the
    // outline for the threading point: refused, with a note on where each
    // goes; the pick stays where it was.
    void threadingPointOnTheContourIsRefused() {
        CTrackView& v = S().View();
        S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible() && Canvas().isVisible(), 60000);
        ClearTracks();
        StartGenerating();
        Click(Canvas(), At(30, 0));
        QVERIFY2(v.m_pickState == 2, qPrintable(Prompt()));
        // A click on an edge, away from its corners and middle: no snap.
        Click(Canvas(), At(70, 0));
        QVERIFY2(v.m_pickState == 2, qPrintable(Prompt()));
        QVERIFY2(Shown().endsWith(QStringLiteral("拾取点无效请继续")), qPrintable(Shown()));
        QCOMPARE(S().messages.size(), 1);
        QVERIFY2(S().messages[0].contains(QStringLiteral("角点或线段的中点")), qPrintable(S().messages[0]));
        S().messages.clear();
        // The corner is the cut-in point.
        Click(Canvas(), At(kW, 0));
        QVERIFY2(v.m_pickState == 3, qPrintable(Prompt()));
        // The threading point on the contour (the middle of the right edge,
        // snapped), just beside it, or typed inside the wire's offset.
        const QString minimum = QStringLiteral("离轮廓至少");
        Click(Canvas(), At(kW, kH / 2));
        QVERIFY2(v.m_pickState == 3, qPrintable(Prompt()));
        QVERIFY2(Shown().endsWith(QStringLiteral("起始点无效请继续")), qPrintable(Shown()));
        QCOMPARE(S().messages.size(), 1);
        QVERIFY2(S().messages[0].contains(minimum) && S().messages[0].contains(QStringLiteral("凸模")),
                 qPrintable(S().messages[0]));
        S().messages.clear();
        Click(Canvas(), At(kW + m_offset / 2, 20));
        QVERIFY2(v.m_pickState == 3, qPrintable(Prompt()));
        QCOMPARE(S().messages.size(), 1);
        S().messages.clear();
        QTest::keyClicks(&Canvas(), QStringLiteral("%1,%2").arg(m_offset / 4, 0, 'f', 3).arg(-m_offset / 4, 0, 'f', 3));
        QTest::keyClick(&Canvas(), Qt::Key_Return);
        QVERIFY2(v.m_pickState == 3, qPrintable(Prompt()));
        QCOMPARE(S().messages.size(), 1);
        QVERIFY2(S().messages[0].contains(QStringLiteral("%1 mm").arg(m_offset, 0, 'f', 3)), qPrintable(S().messages[0]));
        S().messages.clear();
        // Typed just beyond the offset it is taken.
        QTest::keyClicks(&Canvas(), QStringLiteral("%1,%2").arg(m_offset + 0.01, 0, 'f', 3).arg(0.0, 0, 'f', 3));
        QTest::keyClick(&Canvas(), Qt::Key_Return);
        QVERIFY2(v.m_pickState == 4, qPrintable(Prompt()));
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // An open path (an L of two lines) from its own drawing: after the
    // threading point the side of the compensation is picked with two
    // arrows at the cut-in point, one to each side of the path, as the
    // direction of a closed contour is.
    void openContourOffersBothSides() {
        CTrackView& v = S().View();
        S().Dlg().m_modeSelector->SelectMode({}, kModeTrackProgram);
        QTRY_VERIFY_WITH_TIMEOUT(Panel().isVisible() && Canvas().isVisible(), 60000);
        ClearTracks();
        WriteDxf(fs::path(m_files.path().toStdString()) / "path.dxf", {{0, 0, 0, 40}, {0, 40, 50, 40}}, {});
        AnswerFileDialog(m_files.filePath(QStringLiteral("path.dxf")));
        QTest::mouseClick(Panel().Control(IDC_IMPORT), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.ImportBusy() && v.m_drawing.m_arrElements.size() == 2, 60000);
        StartGenerating();
        Click(Canvas(), At(0, 20));  // the path; open, so the right button ends the pick
        QCOMPARE(v.m_pickList.size(), size_t(2));
        Click(Canvas(), At(25, 10), Qt::RightButton);
        QVERIFY2(v.m_pickState == 2, qPrintable(Prompt()));
        Click(Canvas(), At(0, 0));  // the cut-in point: the free end
        QVERIFY2(v.m_pickState == 3, qPrintable(Prompt()));
        Click(Canvas(), At(0, -5));  // the threading point, below it
        QVERIFY2(v.m_pickState == 5, qPrintable(Prompt()));
        Mouse(Canvas(), QEvent::MouseMove, At(3, 15));
        // The arrows stand at the cut-in point, across the first line.
        const QPoint cutIn = At(0, 0);
        QVERIFY2(std::abs(v.m_cutInScreen.x - cutIn.x()) <= 1 && std::abs(v.m_cutInScreen.y - cutIn.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2 for %3,%4").arg(v.m_cutInScreen.x).arg(v.m_cutInScreen.y).arg(cutIn.x()).arg(cutIn.y())));
        QVERIFY2(std::abs(std::sin(v.m_arrowAngle1)) < 1e-6 && std::abs(std::sin(v.m_arrowAngle2)) < 1e-6 &&
                     std::cos(v.m_arrowAngle1) * std::cos(v.m_arrowAngle2) < -0.99,
                 qPrintable(QStringLiteral("%1 %2").arg(v.m_arrowAngle1).arg(v.m_arrowAngle2)));
        // and they are drawn: arrow colours left and right of the path.
        const QImage shown = Canvas().grab().toImage();
        int left = 0, right = 0;
        for (int y = cutIn.y() - 6; y <= cutIn.y() + 6; ++y)
            for (int x = cutIn.x() - 40; x <= cutIn.x() + 40; ++x) {
                if (std::abs(x - cutIn.x()) < 4 || !shown.rect().contains(x, y)) continue;
                const QColor c = shown.pixelColor(x, y);
                if (c.red() == 255 && c.blue() == 0 && (c.green() == 255 || c.green() == 0)) ++(x < cutIn.x() ? left : right);
            }
        QVERIFY2(left > 10 && right > 10, qPrintable(QStringLiteral("%1 left, %2 right").arg(left).arg(right)));
        S().Shot("readme-open-path-sides.png");
        // The side picked to the right: the track is built, the right button
        // meaning no exit line.
        Click(Canvas(), At(3, 15));
        QVERIFY2(v.m_pickState == 6, qPrintable(Prompt()));
        Click(Canvas(), At(25, 10), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.m_trackA.m_strText.empty(), 60000);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }
};

QTEST_MAIN(ReadmeJobTest)
#include "readme_job_uitest.moc"
