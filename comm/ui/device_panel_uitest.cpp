// The device tile as the operator sees it: lamps by the device's state, the
// progress bar, the link box animation, the miniature with its cut part, and
// panel messages from other threads taken in posting order.
#include <QTest>
#include <cmath>
#include <thread>

#include "comm/ui/tile_services_test.h"
#include "comm/ui/device_panel.h"
#include "config/system_info.h"
#include "platform/codepage.h"

using namespace sparvik;

namespace {

// Samples one pixel, the centre by integer division, so it tells the fill of a part only where
// nothing else is drawn over its middle.
QColor At(const QImage& img, const TileRect& r) { return img.pixelColor((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Builds an element with its length worked out from the ends; Line(40, 0, 40, 20) gets 20. The
// braces zero every field not set here.
PathElement Line(double x0, double y0, double x1, double y1) {
    PathElement e{};
    e.kind = 1;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.length = std::hypot(x1 - x0, y1 - y0);
    return e;
}

// Holds the configuration that a tile refers to and does not own. Each test declares it before its
// tile, so the tile is destroyed first and its reference stays good.
struct Fixture {
    CSystemInfo system;
    Fixture() {
        system.SetDefaults();
        Dev().m_strName = Cp936(u8"1号设备");
        Dev().m_nAddress = 2;
        Dev().m_bOffline = 0;
    }
    // Returns a reference into the configuration, so a change made through it after the tile
    // exists is seen at the next Render or check.
    CDeviceInfo& Dev() { return *system.GetDevice(0, 0); }
};

}  // namespace

// Qt Test runs the private slots one after another. Each builds its own Fixture and tile, so no
// device state passes from one test to the next.
class DevicePanelTest : public QObject {
    Q_OBJECT
private slots:
    void lampsFollowTheDevice() {
        Fixture f;
        CDevicePanel tile(nullptr, f.system, 0, 0, kFirstTileControlId, nullptr);
        tile.resize(160, 100);
        tile.show();
        const TileGeometry& g = tile.Geometry();
        // The first row sets every flag and still expects the background on both lamps: a missing
        // address outranks the offline, stored and downloaded states. The other rows keep address
        // 2 and vary the rest.
        const struct {
            uint8_t address;
            int offline, stored, downloaded;
            uint8_t state;
            QColor left, right;
        } rows[] = {
            {255, 1, 1, 1, 255, QColor(192, 220, 192), QColor(192, 220, 192)},  // no address: background
            {2, 1, 0, 0, 255, QColor(200, 0, 0), QColor(200, 0, 0)},
            {2, 0, 1, 0, 255, QColor(0, 220, 0), QColor(150, 150, 150)},
            {2, 0, 0, 0, 2, QColor(50, 50, 200), QColor(150, 150, 150)},
            {2, 0, 0, 1, 255, QColor(150, 150, 150), QColor(230, 230, 10)},
        };
        // All five inputs are written for every row, so nothing is left over from the row before.
        for (const auto& r : rows) {
            f.Dev().m_nAddress = r.address;
            f.Dev().m_bOffline = r.offline;
            f.Dev().m_bStoreDone = r.stored;
            f.Dev().m_bDownloadDone = r.downloaded;
            tile.Model().m_nTransferState = r.state;
            const QImage img = tile.Render();
            QCOMPARE(At(img, g.leftLamp), r.left);
            QCOMPARE(At(img, g.rightLamp), r.right);
        }
        // Lamp C and the arrow box by the status and run state.
        f.Dev().m_nMachineBits = 0x04;
        // Address 2 and the online state from the last row still hold here; with address 255 these
        // colours could not be relied on.
        f.Dev().m_nRunState = 0;
        QImage img = tile.Render();
        QCOMPARE(At(img, g.lampC), QColor(200, 0, 0));
        QCOMPARE(At(img, g.arrowBox), QColor(85, 85, 85));
        f.Dev().m_nRunState = 17;  // paused: two bars, background between
        img = tile.Render();
        // The left edge falls on a bar and the centre in the gap, so a solid arrow box would fail
        // the second comparison.
        QCOMPARE(img.pixelColor(g.arrowBox.left, (g.arrowBox.top + g.arrowBox.bottom) / 2), QColor(0, 66, 156));
        QCOMPARE(At(img, g.arrowBox), QColor(192, 220, 192));
    }

    void progressBarOnTheTile() {
        Fixture f;
        CDevicePanel tile(nullptr, f.system, 0, 0, kFirstTileControlId, nullptr);
        tile.resize(160, 100);
        const TileGeometry& g = tile.Geometry();
        // Three pixels in from the left end, where even a small fill would show; the far end is
        // sampled separately below.
        const QPoint left(g.progress.left + 3, (g.progress.top + g.progress.bottom) / 2);
        tile.Logic().SetProgress(-1);
        QImage img = tile.Render();
        QVERIFY(img.pixelColor(left) != QColor(193, 193, 193));  // nothing drawn
        tile.Logic().SetProgress(0);
        img = tile.Render();
        QCOMPARE(img.pixelColor(left), QColor(193, 193, 193));
        tile.Logic().SetProgress(100);
        img = tile.Render();
        QCOMPARE(img.pixelColor(left), QColor(230, 230, 10));
        // Both ends must have the fill colour at 100, which a bar that stops short of the right
        // side would not give.
        QCOMPARE(img.pixelColor(g.progress.right - 4, left.y()), QColor(230, 230, 10));
        // A direct send of this device colours its own bar.
        f.Dev().m_bDirectRunning = 1;
        // The percentage is still 100; only the device's flag changed, so the colour is chosen
        // while painting and not when the progress is set.
        img = tile.Render();
        QCOMPARE(img.pixelColor(left), QColor(200, 80, 80));
        tile.Logic().SetProgress(130);  // outside 0..100: cleared
        QCOMPARE(tile.Model().percent, -1);
    }

    void linkBoxAnimates() {
        Fixture f;
        f.Dev().m_nTransferMode = kTransferFtp;
        CDevicePanel tile(nullptr, f.system, 0, 0, kFirstTileControlId, nullptr);
        tile.resize(160, 100);
        // A copy of the rectangle is enough because the tile is not resized again in this test.
        const TileRect box = tile.Geometry().linkBox;
        const int y = box.top + 1;
        // State and tick are written straight into the model and no events are processed between,
        // so no timer can move the animation on while pixels are compared.
        tile.Model().m_nTransferState = kTileFtpDownload;
        tile.Model().progressTick = 0;
        QImage img = tile.Render();
        QCOMPARE(img.pixelColor(box.left + 1, y), QColor(150, 150, 150));  // active, no bar yet
        tile.Model().progressTick = 3;
        img = tile.Render();
        QCOMPARE(img.pixelColor(box.left + 1, y), QColor(200, 80, 80));
        QCOMPARE(img.pixelColor(box.right - 2, y), QColor(150, 150, 150));
        // The tick stays at 3 and only the direction changes: the bar moves from the left end of
        // the box to the right and takes another colour.
        tile.Model().m_nTransferState = kTileFtpUpload;
        img = tile.Render();
        QCOMPARE(img.pixelColor(box.right - 2, y), QColor(230, 230, 10));
        QCOMPARE(img.pixelColor(box.left + 1, y), QColor(150, 150, 150));
        tile.Model().m_nTransferState = kTileIdle;  // logged out: inactive
        img = tile.Render();
        QCOMPARE(img.pixelColor(box.left + 1, y), QColor(192, 220, 192));
    }

    void miniatureShowsTheCutPart() {
        Fixture f;
        // Four lines of length 10 run from x = 0 to 40, and a fifth rises 20 from there, so the
        // path has extent in both directions.
        for (int i = 0; i < 4; ++i) f.Dev().m_taskTop.m_arrElements.push_back(Line(i * 10, 0, i * 10 + 10, 0));
        f.Dev().m_taskTop.m_arrElements.push_back(Line(40, 0, 40, 20));
        CDevicePanel tile(nullptr, f.system, 0, 0, kFirstTileControlId, nullptr);
        tile.resize(200, 120);
        tile.Model().m_nCurrentElement = 2;
        // The picture is cached, so it is built after the current element is set; this is the
        // state that the later report starts from.
        tile.RepaintNow();
        // Counts exact colour matches over the whole tile, other parts included. The totals
        // therefore mean nothing alone and are only compared before and after a report.
        auto count = [&](const QColor& c) {
            const QImage img = tile.Render();
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
            return n;
        };
        const int whiteBefore = count(Qt::white), redBefore = count(QColor(250, 60, 60));
        QVERIFY(whiteBefore > 0 && redBefore > 0);
        // Going from element 2 to 4 turns elements 2 and 3 from uncut to cut, and OnPositionReport
        // has to recolour just those.
        tile.Model().m_nCurrentElement = 4;  // a report further on: more cut, less red
        tile.OnPositionReport();
        QVERIFY(count(Qt::white) > whiteBefore);
        QVERIFY(count(QColor(250, 60, 60)) < redBefore);
        // The incremental picture equals one drawn from scratch.
        const QImage incremental = tile.Render();
        // Rebuilding at the same element 4 must match pixel for pixel, which would expose red left
        // at a joint by the partial drawing.
        tile.RepaintNow();
        QCOMPARE(tile.Render(), incremental);
    }

    // A running machine's reported position against its program: the cut
    // length of its element, a search from the reported element after a
    // resync, and the fifth position off the track stops it with a warning.
    void trackCheckMeasuresTheCutAndCountsStrays() {
        Fixture f;
        struct Services : test::TileServices {
        } services;
        CDevicePanel tile(nullptr, f.system, 0, 0, kFirstTileControlId, &services);
        CDeviceInfo& d = f.Dev();
        // Top and bottom get the same three elements. With equal counts the hooks measure against
        // the bottom set itself instead of falling back to the top.
        for (CEntityData* set : {&d.m_taskTop, &d.m_taskBottom}) {
            set->m_bUnitMM = 1;
            set->m_arrElements = {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10)};
            set->m_ptOrigin = {0, 0, 0};
        }
        d.m_nRunState = 1;
        d.m_bRunReverse = 0;
        TileModel& m = tile.Model();
        // Positions are in micrometres while the elements are in millimetres: 10000 is x = 10. U
        // and V repeat X and Y, as a one-axis-pair controller reports them.
        auto at = [&](int32_t x, int32_t y) {
            d.m_nPosX = d.m_nPosU = x;
            d.m_nPosY = d.m_nPosV = y;
        };
        m.m_bResync = 0;
        m.m_nCurrentElement = 1;
        // The point (10, 4) lies on element 1, which runs from (10, 0) to (10, 10), so 4 mm of it
        // are cut.
        at(10000, 4000);
        tile.CheckTrack();
        QCOMPARE(d.m_dElementDistance, 4.0);
        QCOMPARE(int(m.m_nDeviationCount), 0);
        // After a resync the machine is found further on from where it reports.
        m.m_bResync = 1;
        m.m_nCurrentElement = 0;
        // The point (7, 10) lies on element 2, which runs from (10, 10) to (0, 10). The search
        // starts at element 0, and 3 mm of the element found are cut.
        at(7000, 10000);
        tile.CheckTrack();
        QCOMPARE(m.m_nCurrentElement, 2);
        QCOMPARE(int(m.m_bResync), 0);
        QCOMPARE(d.m_dElementDistance, 3.0);
        // Off the track: counted, and the fifth in a row stops the machine.
        at(50000, 50000);
        // Four strays are counted without raising the flag, which fixes the limit at exactly the
        // fifth.
        for (int i = 0; i < 4; ++i) tile.CheckTrack();
        QCOMPARE(int(m.m_nDeviationCount), 4);
        QCOMPARE(d.m_bDeviation, 0);
        tile.CheckTrack();
        QCOMPARE(d.m_bDeviation, 1);
        QCOMPARE(services.warnings.size(), size_t(1));
        QCOMPARE(services.warnings[0].first, Cp936(u8"出错"));
        // While the deviation flag is set nothing more is checked.
        tile.CheckTrack();
        QCOMPARE(services.warnings.size(), size_t(1));
    }

    // A serial download's start, progress and end reach the main window
    // (which shows them as it shows a wireless send), the failure too;
    // an FTP device's are its own.
    void serialDownloadsAreShownToTheMainWindow() {
        // The same four messages go to a serial and to an FTP device; only the transfer mode
        // decides whether the main window hears of them.
        for (const bool serial : {true, false}) {
            Fixture f;
            f.Dev().m_nTransferMode = serial ? kTransferLocalSerial : kTransferFtp;
            test::TileServices services;
            CDevicePanel tile(nullptr, f.system, 0, 0, kFirstTileControlId, &services);
            PanelMessage m;
            m.message = WM_PANEL_DOWNLOAD_START;
            tile.PostPanelMessage(m);
            PanelMessage sent;
            sent.message = WM_PANEL_TRANSFER;
            sent.lParam = 10;
            tile.PostPanelMessage(sent);
            PanelMessage failed;
            failed.message = WM_PANEL_TRANSFER;
            // With wParam 2 the message reports an end and lParam is the result; the progress
            // message above leaves wParam alone and is shown as -1.
            failed.wParam = 2;
            failed.lParam = kResultDownloadFailed;
            tile.PostPanelMessage(failed);
            PanelMessage done = failed;
            done.lParam = kResultDownloadDone;
            tile.PostPanelMessage(done);
            // Posted messages wait in the event queue, so the results can be compared only after
            // it has been run.
            QCoreApplication::processEvents();
            if (serial)
                QCOMPARE(services.serialSends, (std::vector<int>{-1, -1, kResultDownloadFailed, kResultDownloadDone}));
            else
                QVERIFY(services.serialSends.empty());
        }
    }

    void panelMessagesFromOtherThreadsInOrder() {
        Fixture f;
        f.Dev().m_nTransferMode = kTransferFtp;
        CDevicePanel tile(nullptr, f.system, 0, 0, kFirstTileControlId, nullptr);
        std::thread worker([&] {
            PanelMessage m;
            m.message = WM_PANEL_LINK_OPEN;
            tile.PostPanelMessage(m);
            // The same object is altered and posted again, so a post has to keep its own copy or
            // the link message would be lost.
            m.message = WM_PANEL_DOWNLOAD_START;
            m.path = "P.NC";
            m.lParam = 50;
            tile.PostPanelMessage(m);
            // Five blocks of 10 add up to the 50 expected below; a lost or repeated message would
            // change the sum.
            for (int i = 0; i < 5; ++i) {
                PanelMessage t;
                t.message = WM_PANEL_TRANSFER;
                t.lParam = 10;
                tile.PostPanelMessage(t);
            }
            // Arming and killing timer 12 must keep their order: taken the other way round, the
            // timer would still be armed at the check.
            tile.PostTimerRequest(12, 40, false);
            tile.PostTimerRequest(12, 0, true);
        });
        // The worker ends before any event is processed, so posting must not wait for the
        // user-interface thread, which is blocked here.
        worker.join();
        QCoreApplication::processEvents();
        QCOMPARE(int(tile.Model().m_nTransferState), 5);
        QCOMPARE(tile.Model().m_nBytesSent, int64_t{50});
        QCOMPARE(tile.Model().m_strSendName, std::string("P.NC"));
        QVERIFY(tile.TimerArmed(4));
        QVERIFY(!tile.TimerArmed(12));
        QVERIFY(FromCp936(tile.TipText()).contains(QStringLiteral("正在下传程序名称: P.NC")));
    }
};

// Supplies main with a widget-capable application object. The moc include after it is needed
// because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(DevicePanelTest)
#include "device_panel_uitest.moc"
