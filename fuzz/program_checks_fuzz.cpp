// The program checks of the side panel and the start of a run over element
// lists made from the bytes: any kind, segment kind and draw bits, points
// that are NaN, infinite or coincide; then the tail of the input as a code
// selection against the elements' lines.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "control/start_run.h"
#include "core/entity_data.h"

using namespace sparvik;

namespace {

// A used-up Reader answers 0 instead of failing, so short inputs still decode. p and n move
// together, leaving the unread tail usable at the end.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // The special tags take one byte, other tags two more. An odd tag scales to at most about 32.8
    // either side of zero, an even one to 327680.
    double Coord() {
        const uint8_t tag = Byte();
        if (tag == 0xFF) return std::numeric_limits<double>::quiet_NaN();
        if (tag == 0xFE) return std::numeric_limits<double>::infinity();
        if (tag == 0xFD) return 1e300;
        const int16_t v = static_cast<int16_t>(Byte() | (Byte() << 8));
        return v * (tag & 1 ? 0.001 : 10.0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const uint8_t flags = r.Byte();
    const size_t count = r.Byte() % 48;
    CEntityData a, b;
    a.m_bUnitMM = flags & 1;
    static const uint8_t kinds[] = {kKindNone, kKindLine, kKindArc, kKindCircle, kKindParameters, kKindTaper, 4, 8, 200};
    static const uint8_t segs[] = {kSegContour, kSegLeadIn, kSegJump, kSegLeadOut, kSegPause, kSegRapid, 9, 255};
    for (size_t i = 0; i < count; ++i) {
        PathElement e = ZeroElement();
        const uint8_t h = r.Byte();
        // With h = 0x2B, 43 % 9 picks kinds[7], the raw value 8, and 43 >> 4 picks segs[2],
        // kSegJump; bit 3 is set, so the end coincides with the start.
        e.kind = kinds[h % std::size(kinds)];
        e.segmentKind = segs[(h >> 4) % std::size(segs)];
        e.moveFlags = r.Byte() % 7;
        e.start = {r.Coord(), r.Coord(), 0};
        e.end = (h & 8) ? e.start : Point3{r.Coord(), r.Coord(), 0};
        e.centre = {r.Coord(), r.Coord(), 0};
        e.sweep = r.Coord() * 0.01;
        e.radius = std::hypot(e.start.x - e.centre.x, e.start.y - e.centre.y);
        e.length = r.Coord();
        // The count is explicit because the bytes contain NULs; they overwrite offsets 72 to 82 of
        // the element.
        if (r.Byte() & 1) std::memcpy(e.Bytes() + 72, "\xb6\x77\xe2\x8c\x01\x00\x00\x00\x01\x81\x01", 11);
        a.m_arrElements.push_back(e);
        a.m_arrLines.push_back(std::string(1, char('A' + (h % 5))));
    }
    // Copied before the cut mode and taper are set, so a and b can differ in those as well as in
    // the last segment kind.
    b = a;
    a.SetCutMode(flags >> 5);
    a.SetTaperTwoProfiles((flags >> 4) & 1);
    a.SetTaper(static_cast<float>(static_cast<int8_t>(r.Byte())) * 0.25f);
    if (!b.m_arrElements.empty() && (flags & 2)) b.m_arrElements.back().segmentKind ^= 1;

    const int n = static_cast<int>(a.m_arrElements.size());
    // Runs from one before the first element to one past the last; an empty list still gets -1 and
    // 0.
    for (int s = -1; s <= n; ++s) FindContourEnd(a, s);
    AreTracksCompatible(a, b);
    CEntityData c = a;
    ValidateTaperProgram(c, (flags & 4) != 0, 1.5f, 40.0f);
    CEntityData d = a;
    RecognizeOrdinaryTaper(d, 2.0f, 30.0f, "f");
    ClearTaper(d);
    // Both can reach 255 while the list holds at most 47 elements, so ranges past the end and
    // reversed ones occur.
    const uint32_t start = r.Byte(), end = r.Byte();
    for (bool backward : {false, true}) {
        FindStartElement(a, start, backward);
        SumSegmentRangeLengths(a, start, end, backward);
        StartSegments seg{start, end};
        RepairSegments(seg, backward, a);
        StartValues v;
        v.backward = backward;
        v.startSegment = seg.start;
        v.endSegment = seg.end;
        v.taperAngle = a.Taper();
        v.thickness = static_cast<float>(r.Coord());
        BuildStartBlock(a, v);
    }
    // Pointer and length keep NUL bytes in the selection; a used-up input gives an empty one.
    const std::string selection(reinterpret_cast<const char*>(r.p), r.n);
    SelectionToRange(a.m_arrLines, selection);
    ReplaceBarsWithName(selection, "N|");
    return 0;
}
