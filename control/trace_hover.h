// Hover and element picking on a drawn program, without a window: which
// elements lie under the pointer, the hole contour around an element, the
// tooltip texts and the worker that measures the distances off the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/entity_data.h"

namespace sparvik {

// Elements nearer than this many pixels can be hovered.
inline constexpr double kHoverReach = 5.0;
// Tooltips list at most this many lines, then "…".
inline constexpr int kMaxTipLines = 20;

struct HoverCandidates {
    int best = -1;             // -1: nothing within reach
    std::vector<int> indexes;  // every element within 1 pixel of the nearest, in index order
};
// preferLast: a pick for a reverse start takes the last of equally near elements.
// Distances that are not numbers, -1 or below, or 5 and above never count.
HoverCandidates SelectHoverCandidates(std::span<const double> distances, bool preferLast);

// The hole contour around element e: its cutting elements from the one after
// the preceding jump to the one before the next jump. Empty when e is outside
// the list or its direction bit 2 is set.
std::vector<int> HighlightRange(std::span<const PathElement> elements, int e);

// The start element a contour pick hands to the start dialog: the contour's
// last element for a reverse start, else its first, or the process record
// just before it. -1 for an empty contour.
int ContourStartElement(std::span<const PathElement> elements, std::span<const int> contour, bool reverse);

// The trace tooltip: the program lines of the candidates, joined by "\r\n";
// candidates without a line are left out.
std::string TraceHoverTip(std::span<const std::string> lines, std::span<const int> candidates);

// The monitor view's tooltip. Without the coordinate flag an entry is the
// code line; with it "代码: " and the line, then the start and end points
// with only the axes that have an extent. Lines are in the program's code page.
struct MonitorTipSettings {
    bool coordinates = false;
    bool unitMM = true;  // false: stored values are micrometres
    double extentX = 0, extentY = 0, extentZ = 0;
};
std::string MonitorHoverTip(std::span<const PathElement> elements, std::span<const std::string> lines,
                            std::span<const int> candidates, const MonitorTipSettings& s);
// "%.3f" with the trailing "0"s removed: 12.5 -> "12.5", 12 -> "12.".
std::string TipCoordinate(double stored, bool unitMM);

// The distance measure of a hover: one entry per element (kNotHit for those
// that cannot be hit). Checks stop between elements and returns empty when
// stopped or when the program has no elements.
std::vector<double> MeasureHover(const CEntityData& view, int x, int y, const CEntityData& program,
                                 std::stop_token stop);

// Where a program's elements lie on the screen under one view transform: a
// grid of 32-pixel cells over the screen area a window can show, each cell
// listing the elements whose screen box, widened by the hover reach, meets
// it. Elements too large for a few hundred cells, or with coordinates that
// are not numbers, are measured on every hover. Built on the hover worker
// once per program and transform; a mouse move then measures only the
// elements of its cell, the rest cannot be hovered (kNotHit).
class HoverIndex {
public:
    // A build that sees stop requested ends early and fits nothing.
    HoverIndex(std::shared_ptr<const CEntityData> program, const CEntityData& view, std::stop_token stop = {});
    // Built for this program and exactly this transform.
    bool Fits(const std::shared_ptr<const CEntityData>& program, const CEntityData& view) const;
    // The distances MeasureHover gives, for the elements that can be within
    // reach of (x, y); kNotHit for the others. Empty when stopped.
    std::vector<double> Measure(int x, int y, std::stop_token stop) const;

private:
    static constexpr int kCell = 32;           // pixels
    static constexpr int kLow = -4096;         // pixels: the grid's first cell starts here
    static constexpr int kCells = 384;         // per axis: up to 8192 pixels
    static constexpr int kMaxCellsOfOne = 256; // beyond this an element is measured every time

    std::weak_ptr<const CEntityData> m_program;
    std::shared_ptr<const CEntityData> m_view;  // the transform alone
    std::vector<int> m_cellStart;               // kCells * kCells + 1 offsets into m_cellElements
    std::vector<int> m_cellElements;
    std::vector<int> m_always;  // measured on every hover, in index order
};

// The view transform of a set alone (matrix, scale, offsets), for a worker:
// a set without elements, cheap to copy.
std::shared_ptr<const CEntityData> SnapshotTransform(const CEntityData& set);

// One hover measurement at a time on immutable shared snapshots. The result
// goes to done on the worker thread; the caller forwards it to its own thread
// and drops results whose ticket is not the latest.
class HoverWorker {
public:
    struct Job {
        std::shared_ptr<const CEntityData> program;  // shared, never copied per hover
        std::shared_ptr<const CEntityData> view;
        int x = 0, y = 0;
        uint64_t ticket = 0;
    };
    using Done = std::function<void(uint64_t ticket, std::vector<double> distances)>;

    HoverWorker() = default;
    HoverWorker(const HoverWorker&) = delete;
    HoverWorker& operator=(const HoverWorker&) = delete;
    ~HoverWorker() { CancelAndJoin(); }

    // False (nothing started) while a measurement runs or without a program.
    bool Start(Job job, Done done);
    bool Running() const { return m_running.load(std::memory_order_acquire); }
    // Asks the measurement to end and waits for it; done is not called for it.
    void CancelAndJoin();

private:
    std::jthread m_thread;
    std::atomic<bool> m_running{false};
    std::shared_ptr<const HoverIndex> m_index;  // touched by the running measurement only
};

}  // namespace sparvik
