// The device trace on anything: program lines analysed for the code-line
// labels, the backward line search over any text, and the picture's vertex
// lists and the stepping over element records made of the bytes (NaN, zero
// lengths, any kind) with any reported index. The first byte picks which.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "config/device_info.h"
#include "control/trace_model.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace sparvik;

// Each reading is 200 later than the last, starting at 200, so time moves on between two calls
// without any real waiting. The timer and jump-period hooks do nothing.
struct NullClock : TraceTileClock {
    uint32_t now = 0;
    uint32_t Now() override { return now += 200; }
    void ArmTimer(int, uint32_t) override {}
    void KillTimer(int) override {}
    void CloseJumpPeriod() override {}
};

void FuzzLines(std::string_view in) {
    const CodeLineAnalysis a = AnalyzeCodeLine(in);
    CHECK(a.shown.size() <= in.size());
    if (!a.isThreeB) CHECK(a.shown == in);
    if (a.remaining) CHECK(a.remaining->size() <= a.shown.size());
    // text NUL line NUL start position (two bytes).
    const size_t nul = in.find('\0');
    if (nul == std::string_view::npos) return;
    const std::string_view text = in.substr(0, nul);
    std::string_view rest = in.substr(nul + 1);
    const size_t nul2 = rest.find('\0');
    const std::string_view line = rest.substr(0, nul2);
    int from = 0;
    // Both position bytes must be there, hence the + 3. The value runs from 0 to 65535 and may lie
    // far past the end of the text. Without a second NUL the whole rest is the line and the search
    // starts from 0.
    if (nul2 != std::string_view::npos && rest.size() >= nul2 + 3)
        from = static_cast<uint8_t>(rest[nul2 + 1]) | (static_cast<uint8_t>(rest[nul2 + 2]) << 8);
    const int at = FindLineBackward(text, line, from);
    CHECK(at >= -1 && at <= static_cast<int>(text.size()));
    if (at >= 0) {
        CHECK(text.substr(static_cast<size_t>(at), line.size()) == line);
        // A hit must begin a line: in "A\r\nB" the B is at 3 and text[1] is the '\r'. A hit at 1
        // could have no line break before it, so it fails too.
        CHECK(at == 0 || (at >= 2 && text[static_cast<size_t>(at) - 2] == '\r'));
    }
}

void FuzzElements(std::string_view in) {
    if (in.size() < 16) return;
    // Header: view scale, reported index, flags, step.
    double scale;
    // Any bit pattern is taken, so the scale may be zero or NaN and the matrix entries made from 1
    // / scale may be infinite or NaN.
    std::memcpy(&scale, in.data(), 8);
    int32_t reported;
    std::memcpy(&reported, in.data() + 8, 4);
    const uint8_t flags = static_cast<uint8_t>(in[12]);
    // Quarter steps from 0 to 63.75. Adding NaN under the top flag bit turns the whole step into
    // NaN.
    const double step = static_cast<uint8_t>(in[13]) * 0.25 + (flags & 0x80 ? std::nan("") : 0.0);
    in.remove_prefix(16);
    CDeviceInfo d;
    const size_t n = std::min<size_t>(in.size() / sizeof(PathElement), 200);
    for (size_t i = 0; i < n; ++i) {
        PathElement e;
        std::memcpy(static_cast<void*>(&e), in.data() + i * sizeof(PathElement), sizeof e);
        d.m_taskTop.m_arrElements.push_back(e);
    }
    d.m_taskBottom.m_arrElements = d.m_taskTop.m_arrElements;
    // Reversing one side pairs top elements with bottom elements of another kind or length, while
    // the counts stay equal.
    if (flags & 1) std::reverse(d.m_taskBottom.m_arrElements.begin(), d.m_taskBottom.m_arrElements.end());
    d.m_taskTop.m_dScale = scale;
    const double m[9] = {1 / scale, 0, 0, 0, -1 / scale, 0, 0, 0, 1 / scale};
    std::copy(m, m + 9, d.m_taskTop.m_matView);
    TraceVertexLists v;
    BuildVertexLists(d.m_taskTop, d.m_taskBottom, flags & 2, {0, 0, 1920, 1080}, v);
    CHECK(v.top.size() == v.bottom.size());
    CHECK(v.top.size() <= n + 1);
    CHECK(v.rulingTop.size() == v.rulingBottom.size());
    CHECK(v.rulingTop.size() <= n * kMaxRulingPoints);

    d.m_bSimulating = flags & 4 ? 1 : 0;
    d.m_nRunState = 1;
    d.m_bRunReverse = flags & 8 ? 1 : 0;
    d.m_bReferenceTop = flags & 16 ? 1 : 0;
    // The remainder keeps its sign, so the segment numbers span -299 to 299 and can miss the at
    // most 200 elements on either side.
    d.m_nRunStartSegment = static_cast<int32_t>(reported % 300);
    d.m_nRunEndSegment = static_cast<int32_t>((reported >> 8) % 300);
    d.m_nCurrentElement = d.m_bSimulating ? SimulationStartElement(d) : std::clamp(reported % 250, -1, static_cast<int>(n));
    d.m_dElementStep = step;
    TraceRunState run;
    NullClock clock;
    for (int k = 0; k < 64; ++k) {
        d.m_dElementDistance += d.m_dElementStep;
        // Every seventh step, from the first on, reports the full value and the others a fraction:
        // 1000 gives 1000, 500, 333 and so on, then 1000 again at k = 7. The index therefore jumps
        // both ways.
        const int rep = k % 7 == 0 ? reported : reported / (k + 1);
        const TraceStepResult r = StepTrace(d, rep, run, clock, (flags & 32) != 0);
        CHECK(d.m_nCurrentElement >= -1 && d.m_nCurrentElement <= static_cast<int>(n) + 1);
        CHECK(r.percent >= -1 && r.percent <= 100);
        if (r.marker) CHECK(r.markerElement >= 0 && r.markerElement < static_cast<int>(n));
        // A pause would otherwise end the run early; setting the state back lets the remaining
        // steps go on.
        if (r.paused) d.m_nRunState = 1;
        if (r.finished) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        FuzzElements(in);
    else
        FuzzLines(in);
    return 0;
}
