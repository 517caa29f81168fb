// The monitor view driven as the operator drives it, over a file list cache
// of real element sets: loading by name, hover and its tooltip, the click
// selecting the code line, the replay paused and resumed by clicks, the
// double-click refit, and a hover that outlives neither its program nor the view.
#include <QApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>
#include <map>
#include <memory>

#include "control/trace_fixture.h"
#include "control/ui/monitor_view.h"
#include "platform/codepage.h"
#include "platform/messages.h"

using namespace sparvik;
namespace tf = trace_fixture;

namespace {

class CacheHost : public MonitorHost {
public:
    std::string name;
    std::map<std::string, std::unique_ptr<CEntityData>> cache;
    int lookUps = 0;
    bool showSelected = true;
    std::string code;
    std::vector<std::pair<int, int>> selections;

    CEntityData& Add(const std::string& n, const std::vector<PathElement>& v) {
        auto e = std::make_unique<CEntityData>();
        e->m_strFileName = n;
        e->m_arrElements = v;
        e->m_bUnitMM = 1;
        for (size_t i = 0; i < v.size(); ++i) {
            e->m_arrLines.push_back(tf::Line3B(v[i], static_cast<int>(i)));
            code += e->m_arrLines.back() + "\r\n";
        }
        e->ResetBounds();
        for (const PathElement& x : v) e->ExtendBounds(x);
        e->SetLoaded(true);
        return *(cache[n] = std::move(e));
    }
    std::string ShownFileName() override { return name; }
    CEntityData* LookUpProgram(const std::string& n, bool) override {
        ++lookUps;
        auto it = cache.find(n);
        return it == cache.end() ? nullptr : it->second.get();
    }
    CEntityData* FindProgram(const std::string& n) override {
        auto it = cache.find(n);
        return it == cache.end() ? nullptr : it->second.get();
    }
    bool HoldsProgram(const CEntityData* e) override {
        for (auto& [k, v] : cache)
            if (v.get() == e) return true;
        return false;
    }
    Colour background = 0;
    std::vector<std::pair<CEntityData*, std::string>> reloads;
    void ReloadProgram(CEntityData& e, const std::string& text) override { reloads.push_back({&e, text}); }
    Colour Background() const override { return background; }
    std::string CodeWindowText() override { return code; }
    void SelectCode(int pos, int len) override { selections.push_back({pos, len}); }
    bool ShowSelectedProgram() override { return showSelected; }
    ViewPresets Presets() const override { return {}; }
};

void Move(CMonitorView& v, QPoint p) {
    QTRY_VERIFY_WITH_TIMEOUT(!v.HoverRunning(), 60000);
    QMouseEvent e(QEvent::MouseMove, p, v.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &e);
    QTRY_VERIFY_WITH_TIMEOUT(!v.HoverRunning(), 60000);
    QCoreApplication::processEvents();
}

QPoint MidOf(CMonitorView& v, const PathElement& e) {
    double x, y;
    ScreenPoint(v.m_data, {(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0}, x, y);
    return {int(x), int(y)};
}

}  // namespace

class MonitorViewTest : public QObject {
    Q_OBJECT

    struct Rig {
        CacheHost host;
        CMonitorView view{host};
        Rig() { view.resize(500, 400); }
    };

private slots:
    void loadingByNameForcedOrNot() {
        Rig r;
        r.host.Add("A.3B", tf::TwoSquares(10.0));
        r.host.name = "A.3B";
        r.view.LoadProgram(false);
        QVERIFY(r.view.Shown());
        QCOMPARE(r.host.lookUps, 1);
        const double fitted = r.view.m_data.m_dScale;
        r.view.WheelTurn(120, {250, 200});
        QVERIFY(r.view.m_data.m_dScale != fitted);
        // Same name, no force: the view is kept as it is, no look-up.
        r.view.StartSimulation();
        QVERIFY(r.view.m_bReplay);
        r.view.LoadProgram(false);
        QVERIFY(!r.view.m_bReplay);
        QCOMPARE(r.host.lookUps, 1);
        QVERIFY(r.view.m_data.m_dScale != fitted);
        // Forced: looked up again and refitted.
        r.view.LoadProgram(true);
        QCOMPARE(r.host.lookUps, 2);
        QCOMPARE(r.view.m_data.m_dScale, fitted);
        // Unknown and empty names show nothing.
        for (const char* n : {"NONE.3B", ""}) {
            r.host.name = n;
            r.view.LoadProgram(false);
            QVERIFY(!r.view.Shown());
            QVERIFY(r.view.m_strShown.empty());
            r.view.grab();
        }
    }

    void hoverTipAndClickSelectTheCodeLine() {
        Rig r;
        auto v = tf::TwoSquares(10.0);
        CEntityData& e = r.host.Add("A.3B", v);
        e.m_bHasFeed = 1;  // the coordinate flag comes with the program
        r.host.name = "A.3B";
        r.view.LoadProgram(true);
        const QPoint p = MidOf(r.view, v[1]);
        Move(r.view, p);
        QCOMPARE(r.view.m_nHovered, 1);
        // Z has no extent: no " Z=".
        QCOMPARE(r.view.HoverTipText(), FromCp936(Cp936(u8"代码: ") + e.m_arrLines[1] + Cp936(u8"\r\n起点: X=10. Y=0.\r\n终点: X=10. Y=10.")));
        if (!qgetenv("SPARVIK_SHOT_DIR").isEmpty()) {
            // On a real screen (xvfb): the tooltip is a window of its own.
            r.view.show();
            if (QTest::qWaitForWindowExposed(&r.view, 60000)) {
                Move(r.view, p + QPoint(60, 0));
                Move(r.view, p);
                QTest::qWait(700);
                QGuiApplication::primaryScreen()->grabWindow(0).save(qgetenv("SPARVIK_SHOT_DIR") + "/monitor_hover.png");
            }
        }
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, p);
        QCOMPARE(r.view.m_nSelected, 1);
        const int at = static_cast<int>(r.host.code.find(e.m_arrLines[1]));
        QCOMPARE(r.host.selections, (std::vector<std::pair<int, int>>{{at, int(e.m_arrLines[1].size())}}));
        Move(r.view, p + QPoint(60, 0));
        QCOMPARE(r.view.m_nHovered, -1);
    }

    void replayPausesResumesEndsAndDoubleClickRefits() {
        Rig r;
        r.host.Add("A.3B", tf::TwoSquares(10.0));
        r.host.name = "A.3B";
        r.view.LoadProgram(true);
        r.view.grab();
        const double fitted = r.view.m_data.m_dScale;
        r.view.StartSimulation();
        QVERIFY(r.view.m_bReplay);
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, {5, 5});
        QVERIFY(r.view.m_bReplayPaused);
        const int at = r.view.m_data.m_nSimIndex;
        const double dist = r.view.m_data.m_dSimDistance;
        QTest::qWait(60);
        QCOMPARE(r.view.m_data.m_nSimIndex, at);
        QCOMPARE(r.view.m_data.m_dSimDistance, dist);
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, {5, 5});
        QVERIFY(!r.view.m_bReplayPaused);
        // It ends by itself, then the whole view is drawn again.
        QTRY_VERIFY_WITH_TIMEOUT(!r.view.m_bReplay, 60000);
        const int repaints = r.view.Repaints();
        QTRY_VERIFY_WITH_TIMEOUT(r.view.grab().isNull() || r.view.Repaints() > repaints, 60000);
        // A double click during a replay stops it and refits.
        r.view.WheelTurn(120, {250, 200});
        r.view.StartSimulation();
        QTest::mouseDClick(&r.view, Qt::LeftButton, {}, {5, 5});
        QVERIFY(!r.view.m_bReplay);
        QCOMPARE(r.view.m_data.m_dScale, fitted);
    }

    // What the main window configures and sends: the background, the
    // option that shows the selected file here, the axis widget's turn and
    // code typed into the code window.
    void settingsAndMessagesOfTheMainWindow() {
        Rig r;
        auto v = tf::TwoSquares(10.0);
        r.host.Add("A.3B", v);
        r.host.name = "A.3B";
        r.host.background = Rgb(0, 0, 255);
        r.view.LoadProgram(true);
        QCOMPARE(r.view.grab().toImage().pixelColor(2, 2), QColor(0, 0, 255));

        // The option off: the view keeps its transform and selection.
        const QPoint p = MidOf(r.view, v[1]);
        Move(r.view, p);
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, p);
        QCOMPARE(r.view.m_nSelected, 1);
        r.view.WheelTurn(120, {250, 200});
        const double zoomed = r.view.m_data.m_dScale;
        r.host.showSelected = false;
        r.view.LoadProgram(true);
        QCOMPARE(r.view.m_nSelected, 1);
        QCOMPARE(r.view.m_data.m_dScale, zoomed);
        r.host.showSelected = true;

        // 1125 posted by the axis widget centres the drawing again.
        const CEntityData& e = *r.host.cache["A.3B"];
        const Point3 mid{(e.m_dMinX + e.m_dMaxX) / 2, (e.m_dMinY + e.m_dMaxY) / 2, 0};
        r.view.m_bPanning = true;
        r.view.m_ptPanLast = {100, 100};
        QMouseEvent drag(QEvent::MouseMove, {160, 130}, r.view.mapToGlobal(QPoint(160, 130)), Qt::NoButton,
                         Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(&r.view, &drag);
        r.view.m_bPanning = false;
        double x, y;
        ScreenPoint(r.view.m_data, mid, x, y);
        QVERIFY(std::abs(x - 250) > 30);
        PostCommand(&r.view, 1125);
        QTRY_VERIFY_WITH_TIMEOUT((ScreenPoint(r.view.m_data, mid, x, y), std::abs(x - 250) <= 1 && std::abs(y - 200) <= 1), 60000);

        // Typed code: the next click hands the code window's text to the
        // shown file's entry, found without reading the file again; a track
        // file's entry is never rewritten from the code window.
        const int lookUps = r.host.lookUps;
        r.host.code = "B1B1B1GXL1\r\n";
        r.view.m_bCodeEdited = true;
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, {3, 3});
        QVERIFY(!r.view.m_bCodeEdited);
        QCOMPARE(r.host.lookUps, lookUps);
        QCOMPARE(r.host.reloads.size(), size_t(1));
        QCOMPARE(r.host.reloads[0].first, r.host.cache["A.3B"].get());
        QCOMPARE(r.host.reloads[0].second, std::string("B1B1B1GXL1\r\n"));
        r.host.cache["A.3B"]->m_nSourceKind = 1;
        r.view.m_bCodeEdited = true;
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, {3, 3});
        QCOMPARE(r.host.reloads.size(), size_t(1));
    }

    void longHoverNeverOutlivesItsProgramOrView() {
        for (int round = 0; round < 3; ++round) {
            auto r = std::make_unique<Rig>();
            r->host.Add("BIG.3B", tf::Meander(200000, 0.01));
            r->host.name = "BIG.3B";
            r->view.LoadProgram(true);
            const QPoint p(250, 200);
            QMouseEvent e(QEvent::MouseMove, p, r->view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&r->view, &e);
            if (round == 0) {
                r.reset();
                QCoreApplication::processEvents();
                continue;
            }
            // Reloading the shown program: the hover is cancelled first, the
            // cache then frees the old entry.
            r->view.LoadProgram(true);
            QVERIFY(!r->view.HoverRunning());
            r->host.cache.clear();
            r->host.Add("BIG.3B", tf::TwoSquares(10.0));
            r->view.LoadProgram(true);
            QCoreApplication::processEvents();
            QCOMPARE(r->view.m_nHovered, -1);
            Move(r->view, MidOf(r->view, r->host.cache["BIG.3B"]->m_arrElements[1]));
            QCOMPARE(r->view.m_nHovered, 1);
        }
    }
};

QTEST_MAIN(MonitorViewTest)
#include "monitor_view_uitest.moc"
