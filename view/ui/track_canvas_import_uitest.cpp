// The canvas widget while a real import worker reads a drawing file: the
// loading caption alone, input left alone, and the drawing in its colours
// once command 1127 has come through the event loop.
#include <QApplication>
#include <QtTest>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "config/system_info.h"
#include "core/draw_elements.h"
#include "platform/codepage.h"
#include "view/tests/without_main_window.h"
#include "view/ui/track_canvas.h"
#include "widgets/qt_painter.h"

namespace sparvik {

namespace fs = std::filesystem;

// The window half is the real one; the gate holds the worker in its post
// (the last thing it does while it owns the drawing's slot).
class GatedHost : public test::WithoutMainWindow<CanvasWindowHost>, public CodeBoxSink {
public:
    void SetPrompt(const std::string&) override {}
    void SetCoordinates(const std::string&, const std::string&) override {}
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string& text, const std::string&, Icon) override { boxes.push_back(text); }
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box, const std::string&, bool) override {}
    void PostCommand(int id) override {
        {
            std::unique_lock lock(m_mutex);
            m_inPost = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_open; });
        }
        CanvasWindowHost::PostCommand(id);
    }
    void Close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool WaitInPost() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_inPost; });
    }
    std::vector<std::string> boxes;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;
    bool m_inPost = false;
};

namespace {

int PixelsOf(const QImage& image, Colour c) {
    const QRgb want = ToQColor(c).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF)) ++n;
    return n;
}

}  // namespace

class TrackCanvasImportTest : public QObject {
    Q_OBJECT
private slots:
    void theCanvasFollowsTheRealWorker() {
        CSystemInfo system;
        GatedHost host;
        TrackCanvas canvas;
        host.m_canvas = &canvas;
        canvas.resize(480, 320);
        {
            CTrackView view(host, &system, nullptr);
            view.SetColours(Rgb(0, 0, 0), system.m_clrTrackLine, system.m_clrTrackLineAlt, false);
            canvas.SetView(&view);
            canvas.show();
            QVERIFY(QTest::qWaitForWindowExposed(&canvas, 60000));
            const QImage empty = canvas.grab().toImage();

            host.Close();
            // The coloured drawing of the programming folder's fixtures (view/ui/tests/data up to the root).
            fs::path root = fs::path(SPARVIK_TEST_DATA);
            for (int i = 0; i < 4; ++i) root = root.parent_path();
            const fs::path file = root / "programming/tests/data/coloured_part.dxf";
            view.ImportDrawingFile(file);
            QVERIFY(host.WaitInPost());
            QVERIFY(view.DrawingLoading());
            const double scale = view.m_drawing.m_dScale;
            QWheelEvent wheel(QPointF(100, 100), canvas.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&canvas, &wheel);
            QTest::mouseDClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
            QCOMPARE(view.m_drawing.m_dScale, scale);
            // Only the caption on the background: not one pixel of the drawing's colours.
            const QImage loading = canvas.grab().toImage();
            QVERIFY(loading != empty);
            QCOMPARE(PixelsOf(loading, DxfColour(3)), 0);
            QCOMPARE(PixelsOf(loading, DxfColour(4)), 0);

            // 1127 arrives through the event loop and the drawing shows in its colours.
            host.Open();
            QTRY_VERIFY_WITH_TIMEOUT(!view.ImportBusy(), 60000);
            QCOMPARE(host.boxes.size(), size_t(0));
            QVERIFY(!view.m_drawing.m_arrElements.empty());
            QCOMPARE(view.m_programName, std::string("coloured_part"));
            const QImage shown = canvas.grab().toImage();
            for (uint8_t colour : {1, 3, 4, 6, 7})
                QVERIFY2(PixelsOf(shown, DxfColour(colour)) > 20, std::to_string(colour).c_str());
            const QByteArray shot = qgetenv("SPARVIK_IMPORT_SHOT");
            if (!shot.isEmpty()) QVERIFY(shown.save(QString::fromLocal8Bit(shot)));
            canvas.SetView(nullptr);
        }
    }

    // Twenty arcs of 100 km radius in 816 bytes would split into two
    // million chords: the import stops at the drawing's chord budget, the
    // box names the limits and the canvas keeps what it showed.
    void aDrawingOfTooManyChordsIsRefusedWithItsLimits() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const fs::path file = fs::path(dir.path().toStdString()) / "arcs.dxf";
        {
            std::string text = "0\nSECTION\n2\nENTITIES\n";
            for (int i = 0; i < 20; ++i)
                text += "0\nARC\n8\n0\n10\n" + std::to_string(i % 10) + "\n20\n0\n40\n1e8\n50\n0\n51\n359\n";
            std::ofstream(file, std::ios::binary) << text << "0\nENDSEC\n0\nEOF\n";
        }
        CSystemInfo system;
        GatedHost host;
        TrackCanvas canvas;
        host.m_canvas = &canvas;
        canvas.resize(480, 320);
        {
            CTrackView view(host, &system, nullptr);
            canvas.SetView(&view);
            canvas.show();
            QVERIFY(QTest::qWaitForWindowExposed(&canvas, 60000));
            view.ImportDrawingFile(file);
            QTRY_VERIFY_WITH_TIMEOUT(!view.ImportBusy(), 60000);
            QCOMPARE(host.boxes.size(), size_t(1));
            QCOMPARE(QString::fromStdString(Cp936ToUtf8(host.boxes[0])),
                     QString::fromUtf8("图形文件读取失败\narcs.dxf\n图形过大：最多2000000个元素，大圆弧最多转换为200000条线段"));
            QVERIFY(view.m_drawing.m_arrElements.empty());
            canvas.SetView(nullptr);
        }
    }
};

}  // namespace sparvik

QTEST_MAIN(sparvik::TrackCanvasImportTest)
#include "track_canvas_import_uitest.moc"
