// The code box given a program of 20,000, 200,000 or 1,000,000 lines: how
// long until its first screen is painted and until the box holds the whole
// text, and the event loop's longest gap over all of it (the hand-over
// included). BM_CodeBoxOneStepTakeOver is the earlier way in the same run: a
// document laid out away from the box, then given to it in one step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include <chrono>
#include <string>

#include "bench/event_loop_probe.h"
#include "widgets/edit_ex.h"

namespace {

using namespace sparvik;
using Clock = std::chrono::steady_clock;

// Lines and arcs of varying lengths, as a cut program has them.
std::string Program(int lines) {
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 22);
    for (int i = 0; i < lines; ++i) {
        if (i % 8 == 7) {
            text += "B1000B0B2000GYNR1\r\n";
        } else {
            const int dx = (i * 37) % 900 + 50, dy = (i * 91) % 900 + 50;
            text += "B" + std::to_string(dx) + "B" + std::to_string(dy) + "B" + std::to_string(std::max(dx, dy)) +
                    (dx >= dy ? "GXL" : "GYL") + std::to_string(i % 4 + 1) + "\r\n";
        }
    }
    return text;
}

// Whether the viewport shows anything but its background.
bool ShowsText(CEditEx& box) {
    const QImage image = box.viewport()->grab().toImage();
    const QRgb back = image.pixel(image.width() - 1, image.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            if (image.pixel(x, y) != back) return true;
    return false;
}

void BM_CodeBoxFirstScreen(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string text = Program(lines);
    CEditEx box;
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    box.resize(600, 800);
    box.show();
    QApplication::processEvents();
    double firstMs = 0, wholeMs = 0, gap = 0;
    bool shown = false;
    for (auto _ : state) {
        std::string copy = text;
        const Clock::time_point start = Clock::now();
        gap = bench::EventLoopGapProbe().Run([&] {
            box.SetCodeText(std::move(copy));
            box.viewport()->repaint();
            firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            shown = ShowsText(box);
            // The loop turns until the box holds the whole text.
            while (box.TextPending()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            wholeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        });
        state.PauseTiming();
        if (box.document()->blockCount() < lines) state.SkipWithError("the text is not whole");
        box.clear();
        state.ResumeTiming();
    }
    state.counters["first_screen_ms"] = firstMs;
    state.counters["first_screen_shown"] = shown ? 1 : 0;
    state.counters["whole_text_ms"] = wholeMs;
    state.counters["longest_gap_ms"] = gap;
    state.SetLabel("text handed over in parts");
}
BENCHMARK(BM_CodeBoxFirstScreen)->Arg(20000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The earlier way: the text laid into a document of its own (away from the
// box; not timed), then the box takes the document in one step.
void BM_CodeBoxOneStepTakeOver(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const QString text = QString::fromLatin1(Program(lines)).remove(QLatin1Char('\r'));
    CEditEx box;
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    box.resize(600, 800);
    box.show();
    QApplication::processEvents();
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* doc = new QTextDocument(&box);
        doc->setUndoRedoEnabled(false);
        doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
        doc->setDefaultFont(box.font());
        QTextCursor(doc).insertText(text);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) b.layout();
        state.ResumeTiming();
        gap = std::max(gap, bench::EventLoopGapProbe().Run([&] {
            box.setDocument(doc);
            box.viewport()->repaint();
        }));
        state.PauseTiming();
        box.setDocument(nullptr);
        delete doc;
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = gap;
    state.SetLabel("earlier: laid-out document taken in one step");
}
BENCHMARK(BM_CodeBoxOneStepTakeOver)->Arg(20000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Scrolling the shown 1,000,000-line program: a page down by the key (arg
// 0), three lines by a wheel notch (arg 1), or a drag of the scroll bar to
// another part of the text (arg 2), each followed by the repaint it asks
// for. Reports the event loop's longest gap over all steps.
void BM_CodeBoxScroll(benchmark::State& state) {
    CEditEx box;
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    box.resize(600, 800);
    box.show();
    box.SetCodeText(Program(1000000));
    box.FinishText();
    QApplication::processEvents();
    box.viewport()->repaint();
    const int how = static_cast<int>(state.range(0));
    QScrollBar* bar = box.verticalScrollBar();
    double longest = 0.0;
    int k = 0;
    for (auto _ : state) {
        const int step = k++;
        longest = std::max(longest, bench::EventLoopGapProbe().Run(
                                        [&] {
                                            if (how == 0) {
                                                QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                                                QApplication::sendEvent(&box, &key);
                                            } else if (how == 1) {
                                                const QPointF at(300, 400);
                                                QWheelEvent wheel(at, box.viewport()->mapToGlobal(at), QPoint(),
                                                                  QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                                                  Qt::NoScrollPhase, false);
                                                QApplication::sendEvent(box.viewport(), &wheel);
                                            } else {
                                                bar->setValue(static_cast<int>(
                                                    (static_cast<long long>(step) * 7919 % 1000) * bar->maximum() / 1000));
                                            }
                                            box.viewport()->repaint();
                                        },
                                        0));
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["first_line_shown"] = bar->value();
    state.SetLabel(how == 0 ? "page down" : how == 1 ? "wheel" : "scroll bar jump");
}
BENCHMARK(BM_CodeBoxScroll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
