// Bytes become template page values and line-list text, or program tracks
// as a track file holds their element records; the template builders, the
// pricing walk and text, both tab-run walks and the uncut width run on them.
// Nothing may crash or read outside a track; the pricing text keeps its 28
// lines, a built shape is finite, and the bottom face of a tab run follows
// the top element for element.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "view/cut_templates.h"
#include "view/price_table.h"
#include "view/tab_outputs.h"
#include "view/uncut_width.h"

namespace {

using namespace sparvik;

struct Reader {
    const uint8_t* p;
    size_t left;
    // Past the end this gives 0, so a short input still fills every field and no caller has to
    // test for the end.
    uint8_t Byte() {
        if (!left) return 0;
        --left;
        return *p++;
    }
    // Takes eight bytes or none: a shorter tail stays for later Byte calls and the value is 0. Any
    // bit pattern may come out, NaN and infinities included.
    double Double() {
        double v = 0;
        if (left >= sizeof v) {
            std::memcpy(&v, p, sizeof v);
            p += sizeof v;
            left -= sizeof v;
        }
        return v;
    }
    // One byte counts signed hundreds and the other adds 0 to 255, so the range is -12800 to
    // 12955. Hundreds of -1 with 50 added give -50.
    int Int() { return static_cast<int8_t>(Byte()) * 100 + Byte(); }
};

int Byte3(Reader& r);

bool Finite(const Point3& q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z); }

// The order of the reads decides which input bytes drive which field, so moving a line changes
// what stored fuzz inputs mean.
void Templates(Reader& r) {
    TemplateValues v;
    v.tab = Byte3(r);
    v.generateTrack = r.Byte() & 1;
    const size_t lines = r.Byte() % 8;
    for (size_t i = 0; i < lines; ++i) {
        const size_t len = r.Byte() % 24;
        std::string s;
        for (size_t k = 0; k < len && r.left; ++k) s.push_back(static_cast<char>(r.Byte()));
        v.lineList.push_back(s);
    }
    v.circleDia = r.Double();
    v.circleLead = r.Double();
    v.circleAngle = r.Double();
    v.circleOuter = r.Byte() & 1;
    v.rectWidth = r.Double();
    v.rectHeight = r.Double();
    v.rectLead = r.Double();
    v.rectLeadPos = r.Int();
    v.rectOuter = r.Byte() & 1;
    v.polySides = r.Int();
    v.polyDia = r.Double();
    v.polyLead = r.Double();
    v.polyLeadPoint = r.Int();
    v.polyRotation = r.Int();
    v.polyOuter = r.Byte() & 1;
    v.serpA = r.Double();
    v.serpB = r.Double();
    // The remainder keeps its sign, so negative counts reach the builder as well: -250 becomes
    // -50.
    v.serpN = r.Int() % 200;  // the dialog allows up to 9999; the count only scales the work
    v.serpAlongY = r.Byte() & 1;
    // A huge but finite serpA or serpB can still overflow to infinity in arithmetic, so values
    // beyond these limits do not count as finite input and the result check is dropped for them.
    const bool finiteInput = std::isfinite(v.circleDia) && std::isfinite(v.circleLead) &&
                             std::isfinite(v.circleAngle) && std::isfinite(v.rectWidth) &&
                             std::isfinite(v.rectHeight) && std::isfinite(v.rectLead) && std::isfinite(v.polyDia) &&
                             std::isfinite(v.polyLead) && std::isfinite(v.serpA) && std::isfinite(v.serpB) &&
                             std::fabs(v.serpB) < 1e100 && std::fabs(v.serpA) < 1e300;
    const auto shape = BuildTemplateShape(v);
    for (const PathElement& e : shape) {
        CHECK(e.kind == kKindLine || e.kind == kKindArc);
        // For tab 0, or when an input is not finite, only the kind check above applies.
        if (finiteInput && v.tab != 0) {
            CHECK(Finite(e.start));
            CHECK(Finite(e.end));
        }
        (void)TemplateToDrawing(e);
    }
}

int Byte3(Reader& r) { return r.Byte() % 6; }

// Elements are raw copies with no limit check, so kinds, ids and lengths may hold anything. The
// track ends early when less than one whole element is left, so it can be shorter than count.
std::vector<PathElement> Track(Reader& r, size_t count) {
    std::vector<PathElement> t;
    for (size_t i = 0; i < count && r.left >= sizeof(PathElement); ++i) {
        PathElement e;
        std::memcpy(&e, r.p, sizeof e);
        r.p += sizeof e;
        r.left -= sizeof e;
        t.push_back(e);
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const uint8_t mode = r.Byte();
    if (mode % 2 == 0) {
        Templates(r);
        return 0;
    }
    const int cutMode = r.Byte() % 4;
    const size_t na = r.Byte() % 24, nb = r.Byte() % 24;
    const double t = r.Double();
    const std::vector<PathElement> a = Track(r, na);
    const std::vector<PathElement> b = Track(r, nb);

    const PriceTotals p = WalkPriceTotals(PricedFace(a, b, cutMode), a, b, cutMode, t);
    // The text argument is the first size % 40 bytes of the input itself, so control characters
    // can reach it; the line count below must hold regardless.
    const std::string text = PriceTableText(p, t, std::string(reinterpret_cast<const char*>(data), size % 40), "M\r\n");
    size_t breaks = 0;
    for (size_t k = 0; k + 1 < text.size(); ++k)
        if (text[k] == '\r' && text[k + 1] == '\n') ++breaks;
    CHECK(breaks == 28);
    CHECK(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);

    const GeomTolerance tol;
    // The second face joins in only when it can be matched to the first by index.
    const bool useB = cutMode != 0 && a.size() == b.size();
    for (bool jump : {true, false}) {
        const TabOutput out = jump ? JumpAtBridgePause(a, b, cutMode, useB, tol) : CutBridgeRemainder(a, b, cutMode, useB, tol);
        // An unused second face must give no output at any status, while equal sizes are asked
        // only of a run that ended Ok.
        if (!useB) CHECK(out.b.empty());
        if (useB && out.status == TabOutput::Status::Ok) CHECK(out.b.size() == out.a.size());
    }

    std::vector<PathElement> w = a;
    const float width = static_cast<float>(r.Byte()) / 256.0f;
    // The pair list is built once, before the first width is set. Each entry i stands for elements
    // i and i + 1, hence the bound below.
    for (size_t i : UncutPairs(w)) {
        CHECK(i + 1 < w.size());
        SetPairWidth(w, i, width, tol);
    }
    return 0;
}
