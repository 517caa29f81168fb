// Lead-line splicing on large work: 1,000 contours of 100 elements, each
// lead line starting on the previous contour's track, so each new contour
// is spliced into the temporary track at that point. Reports the total and
// the time per contour of the first and the last hundred: the splice
// searches the temporary track for its point and inserts into its middle,
// so the time per contour grows with the track.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/bench_shapes.h"
#include "cam/track_attribute.h"
#include "cam/track_engine.h"
#include "config/system_info.h"
#include "view/track_view.h"
#include "view/tests/without_main_window.h"

namespace {

using namespace sparvik;
using namespace sparvik::bench;

struct NullHost : test::WithoutMainWindow<TrackViewHost>, CodeBoxSink {
    void Invalidate(const IntRect*) override {}
    IntRect ClientRect() const override { return {0, 0, 1920, 1080}; }
    void SetTimer(int, int) override {}
    void KillTimer(int) override {}
    void SetCursor(CanvasCursor) override {}
    void CaptureMouse(bool) override {}
    void SetFocus() override {}
    void PostCommand(int) override {}
    int TrackPopupMenu(const std::vector<ContextMenuItem>&, IntPoint) override { return 0; }  // no menu opens
    void ShowToolTip(const std::string&, const IntRect&, int) override {}  // nothing on screen to show it over
    void SetPrompt(const std::string&) override {}
    void SetCoordinates(const std::string&, const std::string&) override {}
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string&, const std::string&, Icon) override {}
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}
    void SetCodeText(Box, const std::string&, bool) override {}
};

void BM_ThousandSplicedContours(benchmark::State& state) {
    const int contours = 1000, sides = 50;  // a line and an arc per side
    const double pitch = 30.0;
    for (auto _ : state) {
        NullHost host;
        CSystemInfo system;
        system.m_virtualDevice.m_fWireDiameter = 0.2f;
        CTrackView view(host, &system, nullptr);
        std::vector<PathElement> drawing;
        for (int k = 0; k < contours; ++k) {
            auto c = RoundedPolygon(sides, 10, 2);
            for (auto& e : c) {
                e.start.x += k * pitch, e.end.x += k * pitch, e.centre.x += k * pitch;
                e.sourceId = -2;
            }
            drawing.insert(drawing.end(), c.begin(), c.end());
        }
        view.m_drawing.m_arrElements = drawing;
        view.m_tempTrackValid = 1;
        view.m_breakCut = 1;
        std::vector<double> each;
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < contours; ++k) {
            const int first = k * 2 * sides;
            view.m_pickList.clear();
            for (int i = 0; i < 2 * sides; ++i) view.m_pickList.push_back(first + i);
            view.m_engine.m_contourClosed = true;
            view.m_engine.m_travelReversed = 0;
            const PathElement& cutIn = drawing[static_cast<size_t>(first)];
            // The lead starts in the middle of a line of the contour before,
            // or outside for the first one.
            Point3 thread{cutIn.start.x + 12, cutIn.start.y, 0};
            if (k > 0) {
                const PathElement& l = drawing[static_cast<size_t>(first - 2 * sides + 2 * (sides / 4))];
                thread = {(l.start.x + l.end.x) / 2, (l.start.y + l.end.y) / 2, 0};
            }
            view.m_engine.m_pickPoint = cutIn.start;
            view.m_engine.m_pickPoint2 = thread;
            view.SetCutIn(0, 0);
            view.m_reverseOption = 1;
            view.m_arrowChoice = 0;
            view.m_sideFromThreadPoint = 1;
            view.m_rubberElem = LineOf(thread, cutIn.start);
            view.m_pickState = 4;
            const auto a = std::chrono::steady_clock::now();
            view.FinishLeadLinePick();
            each.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
        }
        const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        double firstHundred = 0, lastHundred = 0;
        for (int i = 0; i < 100; ++i)
            firstHundred += each[static_cast<size_t>(i)], lastHundred += each[each.size() - 1 - static_cast<size_t>(i)];
        state.counters["total_ms"] = total;
        state.counters["first100_us_each"] = firstHundred / 100;
        state.counters["last100_us_each"] = lastHundred / 100;
        state.counters["track_elements"] = static_cast<double>(view.m_tempTrack.m_arrElements.size());
        int split = 0;
        for (const CutInRecord& r : view.m_leadRecords) split += r.split;
        state.counters["spliced"] = split;
    }
}
BENCHMARK(BM_ThousandSplicedContours)->Iterations(1)->Unit(benchmark::kMillisecond);

// The corner-clearing pass over a joined range: a closed star of 2 × n
// lines whose n tips are sharp corners on the offset side, entered by a
// lead carrying the contour's record. The pass must stay linear in the
// outline: 10,000 elements with 5,000 sharp corners, and half of that to
// compare.
void BM_ScanRangeAttributes(benchmark::State& state) {
    const int tips = static_cast<int>(state.range(0));
    std::vector<PathElement> outline;
    TrackAttributeRecord rec;
    rec.tag = kTrackAttributeTag;
    rec.offset = 0.1f;
    rec.closed = 0x81;
    const double R = 100, r = 95;
    auto vertex = [&](int i) {
        const double a = 2 * kPi * i / (2 * tips);
        const double rr = i % 2 == 0 ? R : r;
        return Point3{rr * std::cos(a), rr * std::sin(a), 0};
    };
    PathElement lead = LineOf({R + 5, 0, 0}, vertex(0));
    lead.segmentKind = kSegLeadIn;
    lead.sideBits = kSideReversalLocked;
    lead.moveFlags = 1;
    rec.WriteAt(lead, 72);
    outline.push_back(lead);
    for (int i = 0; i < 2 * tips; ++i) {
        PathElement e = LineOf(vertex(i), vertex((i + 1) % (2 * tips)));
        e.sideBits = 1;
        e.segmentKind = kSegContour;
        e.sourceId = i;
        outline.push_back(e);
    }
    TrackEngine engine;
    engine.m_offsetSideLeft = true;
    engine.m_params.wireDia = 0.18f;
    engine.m_params.cornerClearMode = 1;
    engine.m_params.cutCount = 1;
    size_t spurs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PathElement> set = outline;
        state.ResumeTiming();
        engine.ScanRangeAttributes(set, 0, static_cast<int>(set.size()));
        spurs = set.size() - outline.size();
        benchmark::DoNotOptimize(set.data());
    }
    state.counters["elements"] = static_cast<double>(2 * tips);
    state.counters["spur_elements"] = static_cast<double>(spurs);
    state.counters["time_per_element"] = benchmark::Counter(static_cast<double>(2 * tips),
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanRangeAttributes)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
