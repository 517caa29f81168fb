// Hover picking on anything: candidate selection over any distances (NaN,
// negative, equal, huge), the hole contour around every element of a random
// element list, and both tooltip builders with any lines and candidates.
// The first byte picks which.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/trace_hover.h"
#include "core/path_element.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace sparvik;

// Any bit pattern becomes a distance, and a tail shorter than one double is dropped: 20 bytes give
// two distances and leave four unused.
void FuzzCandidates(const uint8_t* data, size_t size) {
    std::vector<double> d(size / sizeof(double));
    // Copied rather than cast because the bytes need not be aligned for double; an empty vector
    // may have a null data(), which memcpy must not get.
    if (!d.empty()) std::memcpy(d.data(), data, d.size() * sizeof(double));
    for (bool last : {false, true}) {
        const HoverCandidates h = SelectHoverCandidates(d, last);
        // A negative best means nothing was picked, so the index list has to be empty too.
        if (h.best < 0) {
            CHECK(h.indexes.empty());
            continue;
        }
        CHECK(!h.indexes.empty());
        CHECK(h.best == (last ? h.indexes.back() : h.indexes.front()));
        // Strictly rising order also rules out duplicates.
        for (size_t i = 1; i < h.indexes.size(); ++i) CHECK(h.indexes[i - 1] < h.indexes[i]);
        for (int i : h.indexes) CHECK(i >= 0 && static_cast<size_t>(i) < d.size() && std::isfinite(d[size_t(i)]));
    }
}

// Three bytes make one element. The cap of 4096 bounds the run time, since FuzzContour starts a
// search from each element.
std::vector<PathElement> Elements(const uint8_t* data, size_t size) {
    std::vector<PathElement> t;
    for (size_t i = 0; i + 3 <= size && t.size() < 4096; i += 3) {
        PathElement e = ZeroElement();
        // Kinds run from 0 to 8, so the range check in FuzzContour also meets elements that a
        // highlight must leave out (3 and up).
        e.kind = data[i] % 9;
        e.segmentKind = data[i + 1] % 16 == 15 ? kSegDeleted : data[i + 1] % 16;
        e.sideBits = data[i + 2];
        t.push_back(e);
    }
    return t;
}

void FuzzContour(const uint8_t* data, size_t size) {
    const std::vector<PathElement> t = Elements(data, size);
    const int n = static_cast<int>(t.size());
    // Starts one before the list and ends one past it, so both out-of-range indexes are tried.
    for (int e = -1; e <= n; ++e) {
        const std::vector<int> r = HighlightRange(t, e);
        for (size_t i = 0; i < r.size(); ++i) {
            CHECK(r[i] >= 0 && r[i] < n && t[size_t(r[i])].kind < 3);
            if (i) CHECK(r[i - 1] < r[i]);
            // No jump inside a contour but possibly at its first place
            // (a cutting jump that the search passed over is never inside).
            if (i) CHECK(t[size_t(r[i])].segmentKind != kSegJump || r[i] == e);
        }
        for (bool rev : {false, true}) {
            const int s = ContourStartElement(t, r, rev);
            CHECK(r.empty() ? s == -1 : (s >= 0 && s < n));
        }
    }
}

void FuzzTips(const uint8_t* data, size_t size) {
    // lines NUL candidates (one byte each, 255 = -1) NUL element bytes
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t nul = in.find('\0');
    const std::string text = in.substr(0, nul);
    std::vector<std::string> lines;
    size_t at = 0;
    // With <= an empty text still gives one empty line, and "a\n" gives "a" and an empty line.
    while (at <= text.size()) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    std::vector<int> cand;
    std::vector<PathElement> t;
    if (nul != std::string::npos) {
        const size_t nul2 = in.find('\0', nul + 1);
        // Without a second NUL, nul2 is npos, the largest size_t, so min stops at the end of
        // input. Byte 200 becomes candidate 8, which may lie beyond the lines.
        for (size_t i = nul + 1; i < std::min(in.size(), nul2); ++i)
            cand.push_back(static_cast<uint8_t>(in[i]) == 255 ? -1 : static_cast<uint8_t>(in[i]) % 64);
        if (nul2 != std::string::npos) t = Elements(data + nul2 + 1, size - nul2 - 1);
    }
    const std::string a = TraceHoverTip(lines, cand);
    size_t maxLine = 0;
    for (const auto& l : lines) maxLine = std::max(maxLine, l.size());
    // Bounds the tip by the longest line plus two characters, times the line limit, plus four.
    CHECK(a.size() <= (maxLine + 2) * kMaxTipLines + 4);
    for (bool coords : {false, true}) {
        MonitorTipSettings s{coords, (size & 1) != 0, 1.0, 0.0, 2.0};
        const std::string b = MonitorHoverTip(t, lines, cand, s);
        // With coordinates off, the elements and the other settings must not change the text.
        if (!coords) CHECK(b == a);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
        case 0: FuzzCandidates(data + 1, size - 1); break;
        case 1: FuzzContour(data + 1, size - 1); break;
        default: FuzzTips(data + 1, size - 1); break;
    }
    return 0;
}
