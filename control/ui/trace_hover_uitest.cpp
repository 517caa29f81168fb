// Hover and element picking on the device trace view, driven with the mouse:
// the highlight and its tooltip, the pick click of every mode reopening the
// right dialog with the right element, and a hover that outlives neither its
// program nor its view.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <array>
#include <vector>

#include "config/device_info.h"
#include "control/trace_fixture.h"
#include "control/trace_model.h"
#include "control/ui/device_trace_view.h"
#include "core/draw_elements.h"

using namespace sparvik;
namespace tf = trace_fixture;

namespace {

// One dialog the view asked for. The defaulted comparison covers every field, so those that do not
// apply to a dialog must keep their defaults on both sides.
struct Opened {
    char dialog;  // 'S' start, 'B' segment stop, 'M' move to point
    // The element index for 'S' and 'M'; for 'B' a number counted from 1, so element 6 gives 7.
    int value;
    bool simulated = false, reverse = false;
    int option = 0;
    bool operator==(const Opened&) const = default;
};

// A host with one device at key {0, 0}, no open link and inert answers elsewhere. Only the three
// Picked calls are recorded, which lets a test check both what was opened and that nothing else
// was.
class PickHost : public TraceHost {
public:
    CDeviceInfo dev;
    std::vector<Opened> opened;
    CDeviceTraceView* view = nullptr;
    // Starts at -2 so that "no dialog ran" cannot be mistaken for -1, the view's value for no
    // highlighted element.
    int hoverDuringDialog = -2;

    DeviceKey CurrentKey() const override { return {0, 0}; }
    CDeviceInfo* Device(DeviceKey k) override { return k.layout == 0 && k.device == 0 ? &dev : nullptr; }
    bool IsVirtual(const CDeviceInfo&) const override { return true; }
    ITileHost* TileHost(DeviceKey) override { return nullptr; }
    TilePanel* TileLogic(DeviceKey) override { return nullptr; }
    bool LinkOpen() const override { return false; }
    int SendDeviceCommand(DeviceKey, const DeviceCommand&) override { return 0; }
    bool ReadBackQueued(DeviceKey) override { return false; }
    ViewPresets Presets() const override { return {}; }
    uint8_t OverlayMode() const override { return 0; }
    void RefreshMachinePanel() override {}
    void ExecutionStopped(DeviceKey, int) override {}
    void AnnounceAlarm(DeviceKey, int) override {}
    void SetLabel(TraceLabel, const QString&) override {}
    void ShowCoordinateValues(const TraceCoordinates&) override {}
    std::string CodeWindowText(int) override { return {}; }
    void SelectCode(int, int, int) override {}
    void SelectDevice(int, int, int) override {}
    void MarkAllDevicesForRefit() override {}
    void OpenTaperCalc() override {}
    uint64_t DeviceGeneration() const override { return 1; }
    Colour Background() const override { return 0; }
    bool PanelFrame() const override { return false; }
    void ShowAuxValues(double, double, double) override {}
    void ShowMessage(const QString&) override {}
    bool SetClipboardText(const QString&) override { return true; }
    void PickedStartElement(DeviceKey, int e, bool sim, bool rev) override { Open({'S', e, sim, rev, 0}); }
    void PickedStopSegment(DeviceKey, int n, int option) override { Open({'B', n, false, false, option}); }
    void PickedMoveTarget(DeviceKey, int e) override { Open({'M', e}); }

private:
    // Runs inside the view's call to the host, so the index it notes is the one held while a real
    // dialog would be open.
    void Open(const Opened& o) {
        opened.push_back(o);
        if (view) hoverDuringDialog = view->HoverIndex();  // the pick is still shown while the dialog runs
    }
};

QColor C(Colour c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

QPoint Q(IntPoint p) { return {p.x, p.y}; }

// Takes the middle of the straight line from start to end, which lies on the element only if that
// is straight, as the sides of the squares are. The index must exist in the loaded program.
QPoint MidOf(const CDeviceInfo& d, int i) {
    const PathElement& e = d.m_taskTop.m_arrElements[size_t(i)];
    return Q(TraceScreenPoint(d.m_taskTop, {(e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, 0}));
}

}  // namespace

// Each test makes its own Rig, so no hover, pick request or record passes from one test to the
// next.
class TraceHoverTest : public QObject {
    Q_OBJECT

    struct Rig {
        // Declared before the view, which keeps a reference to it: the host is built first and
        // destroyed last.
        PickHost host;
        CDeviceTraceView view{host};
        Rig() {
            host.view = &view;
            // The tests compare single pixels, so the view gets a fixed size before anything is
            // drawn.
            view.resize(600, 400);
        }
        void Load(const std::vector<PathElement>& v) {
            tf::Load(host.dev, v);
            view.ResetBackBuffer();
            // The picture is thrown away; grabbing forces a paint at once, without showing the
            // window, so the back buffer holds the new program before a test reads it.
            view.grab();
        }
        // Hovers like a real mouse move with no button held and returns once the measuring has
        // ended. The first wait lets an earlier hover finish. A timeout leaves only this function,
        // so the calling test goes on to its own checks.
        void Move(QPoint p) {
            QTRY_VERIFY_WITH_TIMEOUT(!view.HoverRunning(), 60000);
            QMouseEvent e(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &e);
            QTRY_VERIFY_WITH_TIMEOUT(!view.HoverRunning(), 60000);
            // Delivers what is still queued when the measuring has already ended and the wait
            // above returned without running the event loop.
            QCoreApplication::processEvents();
        }
        // Reads the view as painted, highlight included, whereas BackBuffer() gives the drawing
        // without it.
        QColor At(QPoint p) { return view.grab().toImage().pixelColor(p); }
    };

private slots:
    void hoverHighlightsTheNearestAndLeavesTheBackBufferAlone() {
        Rig r;
        r.Load(tf::TwoSquares(10.0));
        const QPoint mid1 = MidOf(r.host.dev, 1);
        const QColor plain = r.view.BackBuffer().pixelColor(mid1);
        // Three pixels beside the element, still inside the 5 pixel reach.
        r.Move(mid1 + QPoint(3, 0));
        QCOMPARE(r.view.HoverIndex(), 1);
        QCOMPARE(r.view.m_hoverCandidates, std::vector<int>{1});
        QCOMPARE(r.view.HoverTipText(), QString::fromStdString(r.host.dev.m_taskTop.m_arrLines[1]));
        QCOMPARE(r.At(mid1), C(ProgramDisplayColours().paletteA[3]));
        // The same pixel is unchanged in the back buffer, so the highlight is painted over the
        // drawing and can be taken away without drawing the program again.
        QCOMPARE(r.view.BackBuffer().pixelColor(mid1), plain);
        // The square at the hovered element's start.
        const QPoint mark = *r.view.HoverMarkPoint();
        QCOMPARE(mark, Q(TraceScreenPoint(r.host.dev.m_taskTop, r.host.dev.m_taskTop.m_arrElements[1].start)));
        QCOMPARE(r.At(mark), QColor(255, 255, 0));
        // A second hover moves the highlight: the first element is plain again.
        const QPoint mid2 = MidOf(r.host.dev, 2);
        r.Move(mid2);
        QCOMPARE(r.view.HoverIndex(), 2);
        QCOMPARE(r.At(mid1), plain);
        // More than 5 pixels from everything: nothing highlighted.
        r.Move(mid2 + QPoint(0, 40));
        QCOMPARE(r.view.HoverIndex(), -1);
        QVERIFY(r.view.HoverTipText().isEmpty());
        QCOMPARE(r.At(mid2), plain);
    }

    // Two elements on one spot (a side cut twice): the first is highlighted,
    // the last one in a pick for a reverse start; the tip lists both.
    void equallyNearElementsListBothAndReversePicksTakeTheLast() {
        Rig r;
        auto v = tf::TwoSquares(10.0);
        // The copy of side 1 becomes element 2 and every later element moves up by one.
        v.insert(v.begin() + 2, v[1]);
        r.Load(v);
        const auto& t = r.host.dev.m_taskTop;
        const QPoint p = MidOf(r.host.dev, 1) + QPoint(2, 0);
        r.Move(p);
        QCOMPARE(r.view.m_hoverCandidates, (std::vector<int>{1, 2}));
        QCOMPARE(r.view.HoverIndex(), 1);
        QCOMPARE(r.view.HoverTipText(), QString::fromStdString(t.m_arrLines[1] + "\r\n" + t.m_arrLines[2]));
        // Moves off to another element first, so that coming back to p is a new hover measured
        // under the pick request.
        r.Move(MidOf(r.host.dev, 7));
        r.view.SetPickRequest({TracePickMode::StartSegment, false, true, 0});
        r.Move(p);
        QCOMPARE(r.view.HoverIndex(), 2);
    }

    // The mode numbers are cast to TracePickMode by the test. Without a process record the second
    // square is elements 5 to 8; with one inserted at 5 it is elements 6 to 9.
    void pickClicksReopenTheirDialogs_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("paramsBefore");
        QTest::addColumn<char>("dialog");
        QTest::addColumn<int>("value");
        // The hovered element is the second square's second side (index 6,
        // or 7 with a process record before the square).
        QTest::newRow("start segment") << 1 << true << false << 0 << false << 'S' << 6;
        // Reverse does not change a segment pick when only one element is near: it is 6 both ways.
        QTest::newRow("start segment reverse") << 1 << false << true << 0 << false << 'S' << 6;
        QTest::newRow("segment stop, 1-based") << 2 << false << false << 1 << false << 'B' << 7;
        QTest::newRow("move to point") << 3 << false << false << 0 << false << 'M' << 6;
        QTest::newRow("hole: its first element") << 4 << true << false << 0 << false << 'S' << 5;
        QTest::newRow("hole reverse: its last element") << 4 << false << true << 0 << false << 'S' << 8;
        // The square now starts at 6, but a forward start returns 5, so that the record in front
        // of it is included.
        QTest::newRow("hole: the process record before it") << 4 << false << false << 0 << true << 'S' << 5;
        // Going backwards the start is the square's last element, 9, and the record plays no part.
        QTest::newRow("hole reverse skips the record") << 4 << false << true << 0 << true << 'S' << 9;
    }
    void pickClicksReopenTheirDialogs() {
        QFETCH(int, mode);
        QFETCH(bool, simulated);
        QFETCH(bool, reverse);
        QFETCH(int, option);
        QFETCH(bool, paramsBefore);
        QFETCH(char, dialog);
        QFETCH(int, value);
        Rig r;
        auto v = tf::TwoSquares(10.0);
        if (paramsBefore) v.insert(v.begin() + 5, tf::Params());
        r.Load(v);
        const int hovered = paramsBefore ? 7 : 6;
        // Set before the move, because the pick mode decides what the hover highlights.
        r.view.SetPickRequest({static_cast<TracePickMode>(mode), simulated, reverse, option});
        r.Move(MidOf(r.host.dev, hovered));
        QCOMPARE(r.view.HoverIndex(), hovered);
        // A hole pick highlights all four sides while HoverIndex stays on the one under the mouse.
        // The process record is not highlighted, even where it is the value returned.
        if (mode == 4) {
            const int first = paramsBefore ? 6 : 5;
            QCOMPARE(r.view.m_rangeHighlight, (std::vector<int>{first, first + 1, first + 2, first + 3}));
            const auto& t = r.host.dev.m_taskTop;
            // The mark sits where cutting would begin: the start of the first side, or the end of
            // the last one for reverse.
            const PathElement& end = t.m_arrElements[size_t(reverse ? first + 3 : first)];
            const QPoint mark = Q(TraceScreenPoint(t, reverse ? end.end : end.start));
            QCOMPARE(*r.view.HoverMarkPoint(), mark);
            const QImage shot = r.view.grab().toImage();
            QCOMPARE(shot.pixelColor(mark), QColor(255, 255, 0));
            for (int j = first; j < first + 4; ++j)
                QCOMPARE(shot.pixelColor(MidOf(r.host.dev, j)), C(ProgramDisplayColours().paletteA[3]));
            // Only the row "hole: its first element" passes this test, so one picture is saved,
            // and only if the variable is set.
            if (!qgetenv("SPARVIK_SHOT_DIR").isEmpty() && !reverse && !paramsBefore)
                shot.save(qgetenv("SPARVIK_SHOT_DIR") + "/trace_hole_pick.png");
        }
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, MidOf(r.host.dev, hovered));
        QCOMPARE(r.host.opened.size(), size_t{1});
        // Simulated and reverse reach the host only with 'S', and the option only with 'B'; for
        // the rest the defaults are expected.
        const Opened expect{dialog, value, dialog == 'S' && simulated, dialog == 'S' && reverse,
                            dialog == 'B' ? option : 0};
        QCOMPARE(r.host.opened[0], expect);
        // Shows that the view clears its highlight after the host call returns, not before.
        QCOMPARE(r.host.hoverDuringDialog, hovered);
        // Closed: the highlight is gone.
        QCOMPARE(r.view.HoverIndex(), -1);
        QVERIFY(r.view.m_rangeHighlight.empty());
        QCOMPARE(r.At(MidOf(r.host.dev, hovered)), r.view.BackBuffer().pixelColor(MidOf(r.host.dev, hovered)));
    }

    // Three cases run in turn on one view. One check at the end is enough, as the record of opened
    // dialogs is never emptied.
    void clicksWithoutAPickOrAHighlightOpenNothing() {
        Rig r;
        r.Load(tf::TwoSquares(10.0));
        // Pick mode set, nothing hovered.
        r.view.SetPickRequest({TracePickMode::MoveTarget, false, false, 0});
        // The click sends no mouse move before it, so there is still no hovered element.
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, MidOf(r.host.dev, 1));
        // Hovered, no pick mode.
        r.view.SetPickRequest({});
        r.Move(MidOf(r.host.dev, 1));
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, MidOf(r.host.dev, 1));
        // A hole pick on an element whose direction bit 2 refuses contours.
        r.host.dev.m_taskTop.m_arrElements[6].sideBits = 4;
        r.view.SetPickRequest({TracePickMode::StartHole, false, false, 0});
        r.Move(MidOf(r.host.dev, 6));
        // The element itself is still found; it is the empty range that keeps the click from
        // opening anything.
        QCOMPARE(r.view.HoverIndex(), 6);
        QVERIFY(r.view.m_rangeHighlight.empty());
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, MidOf(r.host.dev, 6));
        QVERIFY(r.host.opened.empty());
    }

    // A hover on a long program: destroying the view or reloading the program
    // while it is measured ends at once, and no late result lands.
    void longHoverNeverOutlivesItsProgramOrView() {
        // Long enough that the measuring can still be under way when the next statement runs.
        const auto big = tf::Meander(200000, 0.01);
        for (int round = 0; round < 3; ++round) {
            // Held by pointer so that the first round can destroy view and host in the middle of a
            // hover.
            auto r = std::make_unique<Rig>();
            r->Load(big);
            const QPoint p = MidOf(r->host.dev, 100000);
            // Sent by hand, since Move would wait for the hover to finish.
            QMouseEvent e(QEvent::MouseMove, p, r->view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&r->view, &e);
            if (round == 0) {
                r.reset();  // destroyed while measuring
                // Gives a result queued before the destruction its chance to arrive; the round
                // passes if nothing happens.
                QCoreApplication::processEvents();
                continue;
            }
            // Comes before Load, which replaces the program being measured. StopHover has to have
            // ended the hover by the time it returns, so the next line checks without waiting.
            r->view.StopHover();
            QVERIFY(!r->view.HoverRunning());
            r->Load(tf::TwoSquares(10.0));  // reloaded
            QCoreApplication::processEvents();
            QCOMPARE(r->view.HoverIndex(), -1);
            // The view goes on hovering the new program.
            r->Move(MidOf(r->host.dev, 1));
            // A stopped hover must not block later ones: the same view finds element 1 of the new
            // program.
            QCOMPARE(r->view.HoverIndex(), 1);
        }
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TraceHoverTest)
#include "trace_hover_uitest.moc"
