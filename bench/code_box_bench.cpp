// The code box given a program of 1,000,000 lines: how long until its first
// screen is painted, against how long until the whole text is laid out (all
// the box showed before), and the event loop's longest gap meanwhile.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include <chrono>
#include <string>

#include "bench/event_loop_probe.h"
#include "widgets/edit_ex.h"

namespace {

using namespace sparvik;
using Clock = std::chrono::steady_clock;

std::string Program(int lines) {
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 20);
    for (int i = 0; i < lines; ++i) text += "B" + std::to_string(i % 900 + 50) + "B0B1000GXL1\r\n";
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
    const std::string text = Program(1000000);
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
        });
        state.PauseTiming();
        box.FinishText();
        wholeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        box.clear();
        state.ResumeTiming();
    }
    state.counters["first_screen_ms"] = firstMs;
    state.counters["first_screen_shown"] = shown ? 1 : 0;
    state.counters["whole_text_ms"] = wholeMs;
    state.counters["longest_gap_ms"] = gap;
}
BENCHMARK(BM_CodeBoxFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(1);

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
