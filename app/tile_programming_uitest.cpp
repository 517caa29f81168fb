// A device's tile chooses the device the tracks are programmed for: a
// double click on it (or a click while the track programming waits for its
// tracks) brings up the track programming with that device's settings and
// opens its track generation, after asking when a drawing or tracks would
// go. Walked on a fresh station with two programming controllers set up
// through the windows.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "app/main_dlg.h"
#include "app/mode_placement.h"
#include "app/mode_selector.h"
#include "app/road_support.h"
#include "comm/ui/device_panel.h"
#include "control/ui/status_strips.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "programming/ui/track_param_dlg.h"
#include "view/track_view.h"
#include "view/ui/track_canvas.h"
#include "view/ui/track_prog_panel.h"

using namespace sparvik;
using namespace sparvik::road;
namespace fs = std::filesystem;

namespace {

constexpr double kW = 80, kH = 50;

struct Question {
    QString text, title;
};

}  // namespace

class TileProgrammingTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime, m_files;
    std::unique_ptr<Station> m_station;
    // The questions asked, and the answer the next one gets.
    QList<Question> m_questions;
    bool m_answer = false;
    // Track generation dialogs seen, and the device each was opened for.
    QList<CDeviceInfo*> m_generations;

    Station& S() { return *m_station; }
    CMainDlg& Dlg() { return S().Dlg(); }
    CTrackView& View() { return S().View(); }
    CDeviceInfo& Device(int i) { return *S().System().GetDevice(0, i); }
    CDevicePanel& Tile(int i) { return *Device(i).m_pPanel; }
    int Mode() const { return m_station->Dlg().m_modeSelector->m_nMode; }

    void SetEditMode(bool on) {
        ChooseMenuPath(QStringLiteral("模式切换"), on ? QStringLiteral("编辑模式") : QStringLiteral("工作模式"));
        RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(S().System().m_bLayoutEditMode == (on ? 1 : 0), 60000);
        QVERIFY(S().Activate());
    }

    // Answers the track generation dialog the next action opens: OK or
    // Cancel. The dialog is looked for until it shows.
    void AnswerGeneration(bool ok) {
        auto* poll = new QTimer;
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        QObject::connect(poll, &QTimer::timeout, [this, poll, since, ok] {
            auto* dlg = qobject_cast<CTrackParamDlg*>(QApplication::activeModalWidget());
            if (!dlg) {
                if (since->elapsed() < 10000) return;
                poll->deleteLater();
                return;
            }
            poll->stop();
            poll->deleteLater();
            m_generations << View().m_pDevice;
            const QString want = ok ? QStringLiteral("确定") : QStringLiteral("取消");
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text().remove(QLatin1Char(' ')) == want) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            dlg->reject();
        });
        poll->start(20);
    }

    // What the window system delivers for a double click: a click, then
    // the second press as a double click and its release.
    void DoubleClickTile(int i) {
        const QPoint p(20, 20);
        Click(Tile(i), p);
        Mouse(Tile(i), QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        Mouse(Tile(i), QEvent::MouseButtonRelease, p, Qt::LeftButton);
    }

    // Nothing more comes of what was just done: no dialog opens.
    void Settle() {
        QTest::qWait(300);
        QVERIFY(!QApplication::activeModalWidget());
    }

private slots:
    void initTestCase() {
        Station::Environment(m_home, m_runtime);
        WriteDxf(fs::path(m_files.path().toStdString()) / "plate.dxf", Rectangle(0, 0, kW, kH), {});
        m_station = std::make_unique<Station>();
        QVERIFY(S().Start());
        Dlg().m_questionHook = [this](const QString& text, const QString& title) {
            m_questions << Question{text, title};
            return m_answer;
        };
        CSystemInfo& system = S().System();
        // The fresh station's device, a programming controller (mode 4)
        // behind the simulated one: "分配地址" gives it address 1.
        QCOMPARE(system.m_arrLayouts[0]->m_arrDevices.size(), size_t(1));
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferControllerB, true);
        RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && Device(0).m_nAddress == 1 &&
                                     Device(0).m_nTransferMode == kTransferControllerB, 60000);
        QVERIFY(S().Activate());
        // A second one (mode 5) added in the edit mode of the tiles.
        SetEditMode(true);
        ChooseMenuItem(QStringLiteral("添加设备"));
        RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
        QTRY_COMPARE_WITH_TIMEOUT(system.m_arrLayouts[0]->m_arrDevices.size(), size_t(2), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(Device(1).m_pPanel && Tile(1).isVisible(), 60000);
        QTest::mouseClick(&Tile(1), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferControllerC, false, [](QDialog& dlg) {
            SetPageEdit(dlg, "id1039", QStringLiteral("2号机床"));
        });
        RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && Device(1).m_nTransferMode == kTransferControllerC, 60000);
        QVERIFY(S().Activate());
        SetEditMode(false);
        // The station programs for its first device; nothing was asked.
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(0));
        QCOMPARE(Mode(), 1);
        QVERIFY(m_questions.isEmpty());
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    void cleanupTestCase() { m_station.reset(); }

    // The device already programmed: its generation opens at once, in the
    // track programming, without a question.
    void doubleClickOnTheProgrammedDeviceOpensItsGeneration() {
        SetEditMode(true);
        AnswerGeneration(true);
        DoubleClickTile(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_generations.size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QCOMPARE(m_generations.front(), &Device(0));
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(Mode(), kModeTrackProgram);
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(0));
        // The generation went on to the pick of the first contour.
        QCOMPARE(int(View().m_pickState), 1);
        QVERIFY(S().Activate());
        SetEditMode(false);
    }

    // With a drawing and a track in the canvas the operator is asked
    // first: No keeps all of it, Yes makes the double-clicked device the
    // one programmed, with the tracks gone and the drawing kept.
    void anotherDeviceAsksBeforeTheTracksGo() {
        QCOMPARE(Mode(), kModeTrackProgram);
        CTrackView& v = View();
        AnswerFileDialog(m_files.filePath(QStringLiteral("plate.dxf")));
        QTest::mouseClick(Dlg().m_trackProgPanel->Control(IDC_IMPORT), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.ImportBusy() && v.m_drawing.m_arrElements.size() == 4, 60000);
        // The outline programmed: the contour, its cut-in point, the
        // threading point below it and the direction; the right button ends.
        AnswerGeneration(true);
        QTest::mouseClick(Dlg().m_trackProgPanel->Control(IDC_GENERATE), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QVERIFY(S().Activate());
        QWidget& canvas = *Dlg().m_canvas;
        QCOMPARE(int(v.m_pickState), 1);
        Click(canvas, S().At(kW / 2, 0));
        if (v.m_pickState == 2) Click(canvas, S().At(kW / 2, 0));
        QVERIFY2(v.m_pickState == 3, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, S().At(kW / 2, -5));
        QVERIFY2(v.m_pickState == 4, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, S().At(kW / 2 + 10, 0));
        QVERIFY2(v.m_pickState == 1, Cp936ToUtf8(v.m_prompt).c_str());
        Click(canvas, S().At(kW / 2, kH + 20), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(!v.m_trackA.m_arrElements.empty() && !v.m_trackA.m_strText.empty(), 60000);
        const size_t trackElements = v.m_trackA.m_arrElements.size();
        const int generations = int(m_generations.size());
        S().Shot("tile-programming-track.png");

        // Away to the main control page, then the second device's tile.
        Dlg().m_modeSelector->SelectMode({}, 0);
        SetEditMode(true);
        m_answer = false;
        DoubleClickTile(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 60000);
        QCOMPARE(m_questions[0].text, QStringLiteral("加载新的设备编程环境将清除原有轨迹？"));
        QCOMPARE(m_questions[0].title, QStringLiteral("加载新的设备编程环境"));
        Settle();
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(int(m_generations.size()), generations);
        QCOMPARE(Mode(), 0);
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(0));
        QCOMPARE(v.m_pDevice, &Device(0));
        QCOMPARE(v.m_drawing.m_arrElements.size(), size_t(4));
        QCOMPARE(v.m_trackA.m_arrElements.size(), trackElements);
        QVERIFY(!v.m_trackA.m_strText.empty());

        m_answer = true;
        AnswerGeneration(true);
        DoubleClickTile(1);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_generations.size()), generations + 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QCOMPARE(m_questions.size(), 2);
        QCOMPARE(m_questions[1].text, QStringLiteral("加载新的设备编程环境将清除原有轨迹？"));
        QCOMPARE(m_generations.back(), &Device(1));
        QCOMPARE(Mode(), kModeTrackProgram);
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(1));
        QCOMPARE(v.m_pDevice, &Device(1));
        QVERIFY(v.m_trackA.m_arrElements.empty() && v.m_trackA.m_strText.empty());
        QVERIFY(v.m_trackB.m_arrElements.empty());
        QCOMPARE(v.m_drawing.m_arrElements.size(), size_t(4));
        QCOMPARE(int(v.m_pickState), 1);
        QVERIFY(S().Activate());
        S().Shot("tile-programming-loaded.png");
        SetEditMode(false);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }

    // A plain click on a programming controller's tile: while the track
    // programming waits for its tracks it loads that device's environment
    // (here answered Yes, the generation cancelled) and leaves the current
    // device as it was; on another page it only makes the device current.
    void clickLoadsTheEnvironmentOnlyWhileTracksAreAwaited() {
        QCOMPARE(Mode(), kModeTrackProgram);
        QVERIFY(!S().System().m_bLayoutEditMode);
        CModeSelector& selector = *Dlg().m_modeSelector;
        const int currentDevice = selector.m_nDevice;
        QCOMPARE(currentDevice, 1);
        const int asked = int(m_questions.size()), generations = int(m_generations.size());
        m_answer = true;
        AnswerGeneration(false);
        QTest::mouseClick(&Tile(0), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(int(m_generations.size()), generations + 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QCOMPARE(int(m_questions.size()), asked + 1);
        QCOMPARE(m_generations.back(), &Device(0));
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(0));
        QCOMPARE(S().System().m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 0)});
        QCOMPARE(selector.m_nDevice, currentDevice);

        // The main control page: the click makes the device current only.
        selector.SelectMode({}, 0);
        QTest::mouseClick(&Tile(1), Qt::LeftButton, {}, QPoint(20, 20));
        Settle();
        QCOMPARE(int(m_questions.size()), asked + 1);
        QCOMPARE(int(m_generations.size()), generations + 1);
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(0));
        QCOMPARE(selector.m_nDevice, 1);
        QCOMPARE(Mode(), 0);
    }

    // The programmed device deleted in the edit mode: the programming view
    // goes on with the device that is left, whose tile then opens its
    // generation at once.
    void deletedProgrammedDeviceHandsOverToTheFirst() {
        SetEditMode(true);
        m_answer = true;
        AnswerGeneration(false);
        DoubleClickTile(1);
        QTRY_COMPARE_WITH_TIMEOUT(Dlg().ProgrammingDevice(), &Device(1), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        ChooseMenuItem(QStringLiteral("删除设备"));
        RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
        QTRY_COMPARE_WITH_TIMEOUT(S().System().m_arrLayouts[0]->m_arrDevices.size(), size_t(1), 60000);
        QCOMPARE(m_questions.back().text, QStringLiteral("确实要删除选定的设备吗？"));
        QCOMPARE(FromCp936(Device(0).m_strName), QStringLiteral("1号设备"));
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(0));
        QCOMPARE(View().m_pDevice, &Device(0));
        QVERIFY(S().Activate());
        const int asked = int(m_questions.size()), generations = int(m_generations.size());
        AnswerGeneration(false);
        DoubleClickTile(0);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_generations.size()), generations + 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QCOMPARE(m_generations.back(), &Device(0));
        QCOMPARE(int(m_questions.size()), asked);
        QVERIFY(S().Activate());
        SetEditMode(false);
    }

    // The middle one of three devices deleted: the tile that was third
    // speaks for its own device at its new place, for a click, a double
    // click and the device dialog opened from it.
    void deletedMiddleDeviceLeavesEachTileItsDevice() {
        CSystemInfo& system = S().System();
        auto& devices = system.m_arrLayouts[0]->m_arrDevices;
        QCOMPARE(devices.size(), size_t(1));
        SetEditMode(true);
        const QStringList names{QStringLiteral("中间机床"), QStringLiteral("3号机床")};
        for (int i = 1; i <= 2; ++i) {
            ChooseMenuItem(QStringLiteral("添加设备"));
            RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
            QTRY_COMPARE_WITH_TIMEOUT(devices.size(), size_t(i + 1), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(Device(i).m_pPanel && Tile(i).isVisible(), 60000);
            QTest::mouseClick(&Tile(i), Qt::LeftButton, {}, QPoint(20, 20));
            ChooseMenuItem(QStringLiteral("设置设备参数..."));
            AnswerDeviceDialog(kTransferControllerC, false, [&names, i](QDialog& dlg) {
                SetPageEdit(dlg, "id1039", names[i - 1]);
            });
            RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() && FromCp936(Device(i).m_strName) == names[i - 1], 60000);
            QVERIFY(S().Activate());
        }
        CDeviceInfo* third = &Device(2);
        CDevicePanel* thirdTile = &Tile(2);

        // The third device made the current one; the middle one then chosen
        // for programming while the tracks are awaited, which selects it and
        // leaves the current device as it was.
        CModeSelector& selector = *Dlg().m_modeSelector;
        QTest::mouseClick(thirdTile, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(selector.m_nDevice, 2);
        SetEditMode(false);
        QCOMPARE(Mode(), kModeTrackProgram);
        m_answer = true;
        AnswerGeneration(false);
        const int loaded = int(m_generations.size());
        QTest::mouseClick(&Tile(1), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(int(m_generations.size()), loaded + 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(1));
        QCOMPARE(selector.m_nDevice, 2);
        QVERIFY(S().Activate());
        SetEditMode(true);

        // The middle one deleted by the Delete key: the current device goes
        // with its device to its new place.
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        QTest::keyClick(&Dlg(), Qt::Key_Delete);
        QTRY_COMPARE_WITH_TIMEOUT(devices.size(), size_t(2), 60000);
        QCOMPARE(m_questions.back().text, QStringLiteral("确实要删除选定的设备吗？"));
        QCOMPARE(&Device(1), third);
        QCOMPARE(&Tile(1), thirdTile);
        QCOMPARE(selector.m_nLayout, 0);
        QCOMPARE(selector.m_nDevice, 1);
        QCOMPARE(Dlg().ProgrammingDevice(), &Device(0));
        QVERIFY(S().Activate());

        // A click on the tile that was third makes its device the current one.
        QTest::mouseClick(thirdTile, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(system.m_arrSelected, std::vector<uint16_t>{CSystemInfo::SelectedPair(0, 1)});
        QCOMPARE(selector.m_nLayout, 0);
        QCOMPARE(selector.m_nDevice, 1);
        QCOMPARE(Dlg().m_statusBar->Caption(1039), names[1]);

        // Its double click programs that device.
        const int generations = int(m_generations.size());
        AnswerGeneration(false);
        DoubleClickTile(1);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_generations.size()), generations + 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 60000);
        QCOMPARE(m_generations.back(), third);
        QCOMPARE(Dlg().ProgrammingDevice(), third);
        QVERIFY(S().Activate());

        // The device dialog opened from it shows its settings.
        QString shownName;
        ChooseMenuItem(QStringLiteral("设置设备参数..."));
        AnswerDeviceDialog(kTransferControllerC, false, [&shownName](QDialog& dlg) {
            for (QLineEdit* e : dlg.findChildren<QLineEdit*>(QStringLiteral("id1039")))
                if (e->isVisibleTo(&dlg)) shownName = e->text();
        });
        RightClickWindow(Dlg(), QPoint(Dlg().width() / 2, 12));
        QTRY_VERIFY_WITH_TIMEOUT(!shownName.isEmpty() && !QApplication::activeModalWidget(), 60000);
        QCOMPARE(shownName, names[1]);
        QCOMPARE(FromCp936(third->m_strName), names[1]);
        QVERIFY(S().Activate());
        SetEditMode(false);
        QVERIFY2(S().messages.isEmpty(), qPrintable(S().messages.join('|')));
    }
};

QTEST_MAIN(TileProgrammingTest)
#include "tile_programming_uitest.moc"
