// Feeds arbitrary bytes through the DXF import: the pre-reader, the
// installed dxflib and our adapter into the drawing builder. An input that
// starts with 0xFF is instead decoded as a sequence of builder operations
// with raw doubles, the way the DAT and CAD exchange readers call it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_oracle.h"
#include "programming/drawing_builder.h"
#include "programming/dxf_reader.h"

namespace {

using namespace sparvik;

// Keeps each run short; the limit works the same at any size.
constexpr size_t kFuzzElementLimit = 200000;

class Ops {
public:
    Ops(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    double Real() {
        // Small integers most of the time, raw bit patterns (NaN, huge) sometimes.
        const uint8_t form = Byte();
        if (form < 200) return static_cast<int8_t>(Byte()) / 4.0;
        double v = 0;
        uint8_t raw[8] = {};
        for (uint8_t& b : raw) b = Byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
    Point3 P() { return {Real(), Real(), Real()}; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 1;
};

void RunOperations(const uint8_t* data, size_t size, DrawingBuilder& b) {
    Ops ops(data, size);
    while (ops.More()) {
        const int colour = ops.Byte();
        switch (ops.Byte() % 10) {
            case 0: b.AddLine(ops.P(), ops.P(), colour); break;
            case 1: {
                const Point3 c = ops.P();
                const double r = ops.Real(), a1 = ops.Real() * 30, a2 = ops.Real() * 30;
                b.AddArc(c, r, a1, a2, colour);
                break;
            }
            case 2: b.AddCircle(ops.P(), ops.Real(), colour); break;
            case 3: {
                const Point3 c = ops.P(), m = ops.P();
                const double ratio = ops.Real() / 8, t1 = ops.Real(), t2 = ops.Real();
                b.AddEllipse(c, m, ratio, t1, t2, colour);
                break;
            }
            case 4: b.AddPolyline(ops.Byte()); break;
            case 5: b.AddVertex(ops.P(), ops.Real() / 8, colour); break;
            case 6: b.AddSpline(); break;
            case 7: b.AddControlPoint(ops.P()); break;
            case 8: b.AddKnot(ops.Real()); break;
            default: b.EndEntity(colour); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEntityData set;
    set.ResetBounds();
    DrawingImportSettings settings;
    if (size > 0 && data[0] == 0xFE) settings.arcConvertRadius = 0;  // every arc through the chord path
    DrawingBuilder builder(set, settings);
    builder.SetElementLimit(kFuzzElementLimit);
    if (size > 0 && data[0] == 0xFF) {
        RunOperations(data, size, builder);
    } else {
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        (void)ReadDxfText(text, builder);
        // A file the pre-reader refuses reaches the builder not at all.
        if (PreReadDxf(text) != DrawingReadStatus::Ok && !set.m_arrElements.empty()) std::abort();
    }
    CheckDrawingElements(set);
    return 0;
}
