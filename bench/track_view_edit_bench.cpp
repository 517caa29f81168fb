// The programming canvas on a drawing of 200,000 elements: the size of the
// undo stack, undo and redo of a removal, one crosshair step at 1920 x 1080,
// and committing a contour to a track of 200,000 lines with its code boxes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

#include "bench/event_loop_probe.h"

#include "view/track_view.h"
#include "view/ui/code_box_text.h"
#include "view/ui/track_canvas.h"
#include "view/tests/without_main_window.h"
#include "widgets/qt_painter.h"

namespace {

using namespace sparvik;

constexpr int kElements = 200000;

PathElement Line(double x0, double y0, double x1, double y1, uint8_t flags = 0) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x0, y0, 0};
    e.end = {x1, y1, 0};
    e.moveFlags = flags;
    e.sourceId = -2;
    return UpdateElementLength(e);
}

// Squares of 4 mm on a 5 mm grid: 4 elements each.
std::vector<PathElement> Grid(int elements) {
    std::vector<PathElement> v;
    v.reserve(static_cast<size_t>(elements));
    const int perRow = 250;
    for (int k = 0; static_cast<int>(v.size()) < elements; ++k) {
        const double x = (k % perRow) * 5.0, y = (k / perRow) * 5.0;
        v.push_back(Line(x, y, x + 4, y));
        v.push_back(Line(x + 4, y, x + 4, y + 4));
        v.push_back(Line(x + 4, y + 4, x, y + 4));
        v.push_back(Line(x, y + 4, x, y));
    }
    v.resize(static_cast<size_t>(elements));
    return v;
}

class Host : public test::WithoutMainWindow<CanvasWindowHost>, public CodeBoxSink {
public:
    void SetPrompt(const std::string&) override {}
    void SetCoordinates(const std::string&, const std::string&) override {}
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string&, const std::string&, Icon) override {}
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box box, const std::string& text, bool caretAtEnd) override {
        if (!boxes[box]) return;
        ShowCodeText(*boxes[box], shown[box], text, caretAtEnd);
    }
    IntRect ClientRect() const override { return m_canvas ? CanvasWindowHost::ClientRect() : IntRect{0, 0, 1920, 1080}; }
    QPlainTextEdit* boxes[4] = {};
    ShownCode shown[4];
};

struct Rig {
    Host host;
    CTrackView view{host, nullptr, nullptr};
    explicit Rig(int elements) {
        view.m_drawing.m_arrElements = Grid(elements);
        view.OnDrawingReplaced();
    }
};

// The drawing of 200,000 elements on the real canvas at 1920 x 1080, shown.
struct ShownCanvas {
    Rig rig{kElements};
    TrackCanvas canvas;
    ShownCanvas() {
        rig.host.m_canvas = &canvas;
        canvas.resize(1920, 1080);
        canvas.SetView(&rig.view);
        canvas.show();
        QApplication::processEvents();
    }
};

void BM_UndoStackBytes(benchmark::State& state) {
    Rig rig(1000);
    for (auto _ : state) {
        rig.view.m_undoStack.clear();
        rig.view.m_undoCursor = -1;
        for (int i = 0; i < 100000; ++i)
            rig.view.PushUndoRecord({CEditUndoRecord::kAdded, i, 1, 0, Line(i, 0, i + 1, 1)});
        benchmark::DoNotOptimize(rig.view.m_undoStack.data());
    }
    state.counters["bytes_per_record"] = sizeof(CEditUndoRecord);
    state.counters["MB_after_100000"] =
        static_cast<double>(rig.view.m_undoStack.capacity() * sizeof(CEditUndoRecord)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UndoStackBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Undo then redo of a deleted element in the middle of the drawing: the
// element goes back into the array (or, with a program track, is unmarked).
void BM_UndoRedoRemoval(benchmark::State& state) {
    Rig rig(kElements);
    const bool marked = state.range(0) != 0;
    if (marked) rig.view.m_trackA.m_arrElements.push_back(Line(0, 0, 1, 0));
    auto& d = rig.view.m_drawing.m_arrElements;
    const int i = kElements / 2;
    const PathElement old = d[static_cast<size_t>(i)];
    rig.view.m_engine.RemoveSegmentRef(old.start, i);
    rig.view.m_engine.RemoveSegmentRef(old.end, i);
    if (marked) {
        d[static_cast<size_t>(i)].segmentKind = kSegDeleted;
    } else {
        d.erase(d.begin() + i);
        rig.view.m_engine.RenumberEndpoints(i, true);
    }
    rig.view.PushUndoRecord({CEditUndoRecord::kDeleted, i, 1, static_cast<uint8_t>(marked), old});
    for (auto _ : state) {
        rig.view.Undo();
        rig.view.Redo();
    }
    state.SetLabel(marked ? "undo+redo, marked (a track exists)" : "undo+redo, removed and reinserted");
}
BENCHMARK(BM_UndoRedoRemoval)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One mouse step: the crosshair leaves its old place and is drawn at the
// new one; the cached pictures are reused.
void BM_CrosshairRepaint(benchmark::State& state) {
    ShownCanvas shown;
    TrackCanvas& canvas = shown.canvas;
    canvas.repaint();
    int k = 0;
    for (auto _ : state) {
        const QPointF p(400 + (k % 200) * 3, 300 + (k % 150) * 2);
        ++k;
        QMouseEvent move(QEvent::MouseMove, p, canvas.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
        QApplication::processEvents();
    }
    state.counters["picture_renders"] = canvas.m_drawingRenders;
}
BENCHMARK(BM_CrosshairRepaint)->Unit(benchmark::kMillisecond);

// The first repaint after a zoom draws the 200,000 elements again (here on
// the UI thread, as the canvas does for smaller drawings).
void BM_PictureRender(benchmark::State& state) {
    ShownCanvas shown;
    Rig& rig = shown.rig;
    TrackCanvas& canvas = shown.canvas;
    canvas.m_workerFrom = std::numeric_limits<size_t>::max();
    for (auto _ : state) {
        rig.view.DrawingChanged();
        canvas.repaint();
    }
}
BENCHMARK(BM_PictureRender)->Unit(benchmark::kMillisecond);

// The same picture drawn with every call sent to the painter one by one
// (each line, each end dot), as the canvas drew before its end dots went
// with the line runs: the earlier figure, in the same run.
class OneCallAtATime : public Painter {
public:
    explicit OneCallAtATime(Painter& p) : m_p(p) {}
    IntRect Bounds() const override { return m_p.Bounds(); }
    void SetPen(Colour c, int w, PenStyle s) override { m_p.SetPen(c, w, s); }
    void SetBrush(Colour c) override { m_p.SetBrush(c); }
    void SetXor(bool on) override { m_p.SetXor(on); }
    void MoveTo(int x, int y) override { m_p.MoveTo(x, y); }
    void LineTo(int x, int y) override { m_p.LineTo(x, y); }
    void Ellipse(const IntRect& r) override { m_p.Ellipse(r); }
    void FillRect(const IntRect& r, Colour c) override { m_p.FillRect(r, c); }
    void Frame3D(const IntRect& r, Colour a, Colour b) override { m_p.Frame3D(r, a, b); }
    void DrawTextCentred(const IntRect& r, const std::string& t, const std::string& f, int h, int w,
                         Colour c) override {
        m_p.DrawTextCentred(r, t, f, h, w, c);
    }

private:
    Painter& m_p;
};

void BM_PictureRenderOneCallAtATime(benchmark::State& state) {
    ShownCanvas shown;
    Rig& rig = shown.rig;
    TrackCanvas& canvas = shown.canvas;
    QImage image(canvas.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        QtPainter qp(p, canvas.Client());
        OneCallAtATime single(qp);
        rig.view.PaintLayer(single, CTrackView::Layer::Drawing);
    }
    state.SetLabel("earlier: every line and dot its own call");
}
BENCHMARK(BM_PictureRenderOneCallAtATime)->Unit(benchmark::kMillisecond);

// The longest time the event loop did not turn from the work until done()
// holds (looked at on every turn), and how long that took in milliseconds.
struct UntilDone {
    double longestGap = 0.0, doneMs = 0.0;
};
UntilDone RunUntil(const std::function<void()>& work, const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    UntilDone r;
    Clock::time_point start, last;
    bool worked = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        r.longestGap = std::max(r.longestGap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (worked && done()) {
            r.doneMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            loop.quit();
        }
    });
    tick.start();
    QTimer::singleShot(0, &loop, [&] {
        start = Clock::now();
        work();
        worked = true;
    });
    last = Clock::now();
    loop.exec();
    tick.stop();
    return r;
}

// A wheel notch over the real canvas (in, then out again, about a point of
// the drawing; arg 0 = 0) or a drag with the middle button (arg 0 = 1), then
// the repaint it asks for. Arg 1 = 1: the picture is drawn by the canvas's
// worker, the last one standing in meanwhile; arg 1 = 0: drawn on the UI
// thread within the repaint (the earlier way, in the same run). The time is
// the UI thread's (event and repaint); until_shown_ms runs until the
// finished picture is on the canvas, and longest_gap_ms is the event loop's
// longest pause over that time.
void BM_PictureAfterZoomOrPan(benchmark::State& state) {
    ShownCanvas shown;
    TrackCanvas& canvas = shown.canvas;
    const bool pan = state.range(0) != 0;
    const bool worker = state.range(1) != 0;
    if (!worker) canvas.m_workerFrom = std::numeric_limits<size_t>::max();
    auto settle = [&] {
        canvas.repaint();
        while (!canvas.DrawingPictureCurrent()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        canvas.repaint();
    };
    settle();
    const QPointF at(900, 500);
    if (pan) {
        // Zoomed in two notches: the pan moves over a part of the drawing.
        for (int i = 0; i < 2; ++i) {
            QWheelEvent in(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(&canvas, &in);
        }
        settle();
    }
    auto mouse = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, p, canvas.mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &e);
    };
    int k = 0;
    double longest = 0.0, untilShown = 0.0, sumOfLongest = 0.0;
    const int rendersBefore = canvas.m_drawingRenders;
    for (auto _ : state) {
        const int step = k++;
        double uiMs = 0.0;
        const UntilDone r = RunUntil(
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                if (pan) {
                    const QPointF from(900, 500), to(step % 2 ? 960 : 840, step % 2 ? 530 : 470);
                    mouse(QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
                    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
                    mouse(QEvent::MouseButtonRelease, to, Qt::MiddleButton, Qt::NoButton);
                } else {
                    QWheelEvent wheel(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, step % 2 ? -120 : 120),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(&canvas, &wheel);
                }
                canvas.repaint();
                uiMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            },
            [&] {
                if (!canvas.DrawingPictureCurrent()) return false;
                // The finished picture put on the canvas.
                canvas.repaint();
                return true;
            });
        state.SetIterationTime(uiMs / 1000.0);
        longest = std::max(longest, r.longestGap);
        untilShown += r.doneMs;
        sumOfLongest += r.longestGap;
    }
    state.counters["pictures"] = canvas.m_drawingRenders - rendersBefore;
    state.counters["longest_gap_ms"] = longest;
    state.counters["until_shown_ms"] = k ? untilShown / k : 0.0;
    // A loaded machine stretches a few gaps: the typical one beside the longest.
    state.counters["mean_longest_gap_ms"] = k ? sumOfLongest / k : 0.0;
    state.SetLabel(std::string(pan ? "pan by the middle button" : "wheel zoom") +
                   (worker ? ", picture by the worker" : ", picture on the UI thread (earlier)"));
}
BENCHMARK(BM_PictureAfterZoomOrPan)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Rounded squares of 10 mm, 20 elements each (quarter arcs and lines
// alternating, joined end to start), filling a square plate.
std::vector<PathElement> RoundedSquares(int elements) {
    std::vector<PathElement> v;
    v.reserve(static_cast<size_t>(elements) + 20);
    const int perRow = static_cast<int>(std::ceil(std::sqrt(elements / 20.0)));
    constexpr double kTurn = 6.283185307179586;
    for (int cell = 0; static_cast<int>(v.size()) < elements; ++cell) {
        const double cx = (cell % perRow) * 10.0 + 5, cy = (cell / perRow) * 10.0 + 5;
        for (int k = 0; k < 10; ++k) {
            const double a0 = k * kTurn / 10, a1 = (k + 0.5) * kTurn / 10, a2 = (k + 1) * kTurn / 10;
            PathElement arc = ZeroElement();
            arc.kind = kKindArc;
            arc.centre = {cx, cy, 0};
            arc.radius = 4;
            arc.startAngle = a0;
            arc.sweep = a1 - a0;
            arc.start = {cx + 4 * std::cos(a0), cy + 4 * std::sin(a0), 0};
            arc.end = {cx + 4 * std::cos(a1), cy + 4 * std::sin(a1), 0};
            arc.sourceId = -2;
            v.push_back(UpdateElementLength(arc));
            v.push_back(Line(arc.end.x, arc.end.y, cx + 4 * std::cos(a2), cy + 4 * std::sin(a2)));
        }
    }
    v.resize(static_cast<size_t>(elements));
    return v;
}

// A wheel notch in or out (arg 1 = 0) or a drag with the middle button (arg
// 1 = 1) over the real canvas at 1920 x 1080, zoomed in four notches on a
// drawing of arg 0 elements (lines and arcs), until the new picture is on
// the canvas. Arg 2 = 1: the picture's calls kept in parts from the elements
// the spatial index finds in view; 0: every element walked in one step on
// the UI thread (the earlier way, in the same run). The iteration time is
// the UI thread's part (the event and its repaint); until_shown_ms runs
// until the finished picture is on the canvas, longest_gap_ms is the event
// loop's longest pause over that time, walked the elements looked at.
void BM_ZoomPictureBySize(benchmark::State& state) {
    const int elements = static_cast<int>(state.range(0));
    const bool pan = state.range(1) != 0;
    const bool indexed = state.range(2) != 0;
    Host host;
    CTrackView view{host, nullptr, nullptr};
    view.m_drawing.m_arrElements = RoundedSquares(elements);
    view.OnDrawingReplaced();
    view.m_indexedPaint = indexed;
    TrackCanvas canvas;
    host.m_canvas = &canvas;
    canvas.resize(1920, 1080);
    canvas.SetView(&view);
    canvas.show();
    if (!indexed) canvas.m_recordSliceMs = 1 << 30;
    QApplication::processEvents();
    auto settle = [&] {
        canvas.repaint();
        while (!canvas.DrawingPictureCurrent()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        canvas.repaint();
    };
    settle();
    const QPointF at(900, 500);
    for (int i = 0; i < 4; ++i) {
        QWheelEvent in(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas, &in);
    }
    settle();
    auto mouse = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, p, canvas.mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &e);
    };
    int k = 0;
    double longest = 0.0, untilShown = 0.0, uiLongest = 0.0;
    size_t walked = 0;
    for (auto _ : state) {
        const int step = k++;
        double uiMs = 0.0;
        const UntilDone r = RunUntil(
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                if (pan) {
                    const QPointF from(900, 500), to(step % 2 ? 960 : 840, step % 2 ? 530 : 470);
                    mouse(QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
                    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
                    mouse(QEvent::MouseButtonRelease, to, Qt::MiddleButton, Qt::NoButton);
                } else {
                    QWheelEvent wheel(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, step % 2 ? -120 : 120),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(&canvas, &wheel);
                }
                canvas.repaint();
                uiMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            },
            [&] {
                if (!canvas.DrawingPictureCurrent()) return false;
                canvas.repaint();
                return true;
            });
        state.SetIterationTime(uiMs / 1000.0);
        uiLongest = std::max(uiLongest, uiMs);
        longest = std::max(longest, r.longestGap);
        untilShown += r.doneMs;
        walked = canvas.m_lastRecordWalked;
    }
    state.counters["ui_part_longest_ms"] = uiLongest;
    state.counters["longest_gap_ms"] = longest;
    state.counters["until_shown_ms"] = k ? untilShown / k : 0.0;
    state.counters["walked"] = static_cast<double>(walked);
    state.SetLabel(std::string(pan ? "pan" : "wheel zoom") +
                   (indexed ? ", visible elements in parts" : ", every element in one step (earlier)"));
}
BENCHMARK(BM_ZoomPictureBySize)
    ->ArgsProduct({{20000, 200000, 2000000}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A contour of five elements committed to a track of 200,000 lines whose
// text the track's box and the main code window show.
void BM_CommitToLongTrack(benchmark::State& state) {
    Rig rig(1000);
    QPlainTextEdit trackBox, mainBox;
    CTrackView& v = rig.view;
    const CodeWriterDevice dev = v.WriterDevice();
    auto commit = [&](double x, double y, bool withLead) {
        auto& temp = v.m_tempTrack.m_arrElements;
        temp.clear();
        if (withLead) temp.push_back(Line(x - 1, y - 1, x, y, 1));
        temp.push_back(Line(x, y, x + 4, y, 5));
        temp.push_back(Line(x + 4, y, x + 4, y + 4, 5));
        temp.push_back(Line(x + 4, y + 4, x, y + 4, 5));
        temp.push_back(Line(x, y + 4, x, y, 5));
        bool pause = false;
        for (size_t j = 0; j < temp.size(); ++j)
            pause = FormatElementCode(*v.m_engine.m_pCurTrack, v.m_engine.m_committedCount + static_cast<int>(j), pause,
                                      false, v.m_writer, dev, &temp);
        v.m_tempTrackValid = 1;
        v.CommitTempTrack();
    };
    // The long track is built without boxes, then shown once.
    for (int k = 0; k < kElements / 5; ++k) commit((k % 250) * 5.0, (k / 250) * 5.0, true);
    rig.host.boxes[CodeBoxSink::kEditCode2] = &trackBox;
    rig.host.boxes[CodeBoxSink::kEditCode] = &mainBox;
    rig.host.SetCodeText(CodeBoxSink::kEditCode2, v.m_trackA.m_strText, true);
    rig.host.SetCodeText(CodeBoxSink::kEditCode, v.m_trackA.m_strText, true);
    int k = 0;
    for (auto _ : state) {
        commit((k % 250) * 5.0, -10.0 - (k / 250) * 5.0, true);
        ++k;
    }
    state.counters["track_lines"] = static_cast<double>(v.m_trackA.m_arrElements.size());
    state.counters["text_MB"] = static_cast<double>(v.m_trackA.m_strText.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CommitToLongTrack)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
