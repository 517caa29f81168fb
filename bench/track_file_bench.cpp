// Track files of a large job: track A of 200,000 elements (20,000 of them
// process-step records), track B of 200,000 and a drawing of 100,000, about
// 30 MB. Saving builds the compact drawing list and writes through the
// atomic file writer; opening reads the file and decodes it whole.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/paths.h"
#include "programming/track_file.h"

namespace {

using namespace sparvik;

// Start and end are always (1.5, 0.5) apart, so the length is the constant hypot(1.5, 0.5), about
// 1.58, and must change together with the end point.
PathElement Line(double x, double y, uint8_t bits, int32_t src, uint8_t seg) {
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = {x, y, 0};
    e.end = {x + 1.5, y + 0.5, 0};
    e.length = std::hypot(1.5, 0.5);
    e.moveFlags = bits;
    e.sourceId = src;
    e.segmentKind = seg;
    return e;
}

// The derived values are worked out by hand: the end angle 1.75 is startAngle 0.5 plus sweep 1.25,
// and the length 2.5 is radius 2.0 times that sweep. Changing one of them means changing the
// others.
PathElement Arc(double x, double y, uint8_t bits, int32_t src) {
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.centre = {x, y, 0};
    e.radius = 2.0;
    e.startAngle = 0.5;
    e.sweep = 1.25;
    e.start = {x + 2 * std::cos(0.5), y + 2 * std::sin(0.5), 0};
    e.end = {x + 2 * std::cos(1.75), y + 2 * std::sin(1.75), 0};
    e.length = 2.5;
    e.moveFlags = bits;
    e.sourceId = src;
    return e;
}

// The kind of a drawing element follows from its index (every third, i % 3 == 2, is an arc), and
// fill applies the same test to src, so a track element has the same kind as the drawing element
// it refers to.
struct BigJob {
    CEntityData a, b, drawing;
    BigJob() {
        constexpr int kDrawing = 100000, kTrack = 200000;
        drawing.m_arrElements.reserve(kDrawing);
        for (int i = 0; i < kDrawing; ++i)
            drawing.m_arrElements.push_back(i % 3 == 2 ? Arc(i * 0.01, 7, 0, -2) : Line(i * 0.01, 3, 0, -2, 0));
        auto fill = [](std::vector<PathElement>& t, int offset, bool steps) {
            t.reserve(kTrack);
            for (int i = 0; i < kTrack; ++i) {
                // Without steps, an index divisible by 10 falls through to the last branch and
                // becomes a referencing element. Track A therefore refers to the drawing 160,000
                // times and track B 180,000 times.
                if (steps && i % 10 == 0) {
                    PathElement p = ZeroElement();
                    p.kind = kKindParameters;
                    p.sourceId = -1;
                    t.push_back(p);
                } else if (i % 10 == 1) {
                    t.push_back(Line(i * 0.01, 1, 1, -1, kSegLeadIn));  // carries attribute bytes
                } else {
                    // Each drawing element is referenced about twice, from
                    // both tracks, so the compact list is the whole drawing.
                    const int32_t src = (i / 2 + offset) % kDrawing;
                    // For track A, i = 4 and i = 5 both give src 2, an arc. Indices 0 and 1 of
                    // each ten refer to nothing there, so A misses every src divisible by 5.
                    t.push_back(src % 3 == 2 ? Arc(i * 0.01, 2, 5, src) : Line(i * 0.01, 2, 5, src, 0));
                }
            }
        };
        fill(a.m_arrElements, 0, true);
        // With offset 50000, i = 0 refers to element 50000 and i = 100000 wraps round to element
        // 0. Passing false for steps matters: B's indices divisible by 10 supply the references
        // that A lacks.
        fill(b.m_arrElements, 50000, false);
        a.SetWireDiameter(0.18f);
        a.m_fThickness = 40.0f;
    }
};

// Built on the first call and then shared read-only. Each benchmark calls it before its loop,
// which keeps the construction out of the timing.
const BigJob& Job() {
    static const BigJob job;
    return job;
}

// The process id keeps benchmark processes running at the same time from overwriting each other's
// file.
std::filesystem::path BenchFile() {
    return std::filesystem::temp_directory_path() / ("sparvik_track_bench_" + std::to_string(::getpid()) + ".QTK");
}

void BM_SaveCompact(benchmark::State& state) {
    const BigJob& job = Job();
    const auto path = BenchFile();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> data = EncodeTrackFile(job.a, job.b, job.drawing, false);
        if (!WriteFileAtomic(path, data.data(), data.size())) state.SkipWithError("write failed");
        bytes = data.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_EncodeCompact(benchmark::State& state) {
    const BigJob& job = Job();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> data = EncodeTrackFile(job.a, job.b, job.drawing, false);
        bytes = data.size();
        // Keeps the encoded result observable, as nothing else reads its contents.
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Encoding and writing happen before the loop, so only reading and decoding are timed.
void BM_Open(benchmark::State& state) {
    const BigJob& job = Job();
    const auto path = BenchFile();
    const std::vector<uint8_t> data = EncodeTrackFile(job.a, job.b, job.drawing, false);
    WriteFileAtomic(path, data.data(), data.size());
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes(std::filesystem::file_size(path));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A new object for each pass puts its allocation and destruction inside the measured time.
        TrackFileContent c;
        if (DecodeTrackFile(bytes, c) != TrackFileStatus::Ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(c.trackA.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    std::filesystem::remove(path);
}

// Decodes from memory; the difference from BM_Open is the cost of the file read and its buffer.
void BM_Decode(benchmark::State& state) {
    const BigJob& job = Job();
    const std::vector<uint8_t> data = EncodeTrackFile(job.a, job.b, job.drawing, false);
    for (auto _ : state) {
        TrackFileContent c;
        if (DecodeTrackFile(data, c) != TrackFileStatus::Ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(c.trackA.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

// Wall-clock time is used because time spent waiting for the disk does not count as CPU time.
BENCHMARK(BM_SaveCompact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeCompact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
