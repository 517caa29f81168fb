/*
 * Sorts the cut lengths of one wire path into price classes and prints them as a comma-separated
 * table in code page 936. The walk gathers elements into a running contour; each jump, and the end
 * of the path, closes it and books it into the totals by area, single or multiple passes, and
 * taper. The text function then only formats those totals with the thickness and two names. The
 * walk pairs elements of both faces by index, so the walked path must share the numbering of the
 * two faces.
 */
#include "view/price_table.h"

#include <cmath>

#include "core/nc_format.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// Byte 86 of a tab-piece line: 0 on the first pass over the tab, set on the
// passes after it.
constexpr size_t kFurtherPassByte = 86;

struct Contour {
    double length = 0;     // L: every counted element
    double perimeter = 0;  // Pm: the counted elements of the first pass
    bool multi = false;
    bool taper = false;
    bool counting = true;
};

// Area is first-pass perimeter times t, while the sums take the full length. With t 12 and three
// passes of 100, area is 1200 and the length booked is 300, in the medium class only. The classes
// overlap: an area of 900 enters both small and medium, so they must not be added together.
void CloseContour(const Contour& c, double t, PriceTotals& p) {
    const double area = c.perimeter * t;
    if (c.multi) {
        if (area < 1000) {
            ++p.smallCountMulti;
            p.smallSumMulti += c.length;
        }
        if (area < 1500) {
            ++p.mediumCountMulti;
            p.mediumSumMulti += c.length;
        }
        p.totalMulti += c.length;
    } else {
        if (area < 1000) {
            ++p.smallCountSingle;
            p.smallSumSingle += c.length;
        }
        if (area < 1500) {
            ++p.mediumCountSingle;
            p.mediumSumSingle += c.length;
        }
        // Single-pass contours from 1500 up to and including 10000 reach only the overall total.
        if (area >= 1500 && area > 10000) p.largeSumSingle += c.length;
        p.totalSingle += c.length;
    }
    // Taper figures repeat lengths already booked above, so they are a subset of the totals and
    // not an addition to them.
    if (!c.taper) return;
    if (c.multi) {
        if (area < 1000) {
            ++p.taperSmallCountMulti;
            p.taperSmallSumMulti += c.length;
        }
        if (area < 1500) {
            ++p.taperMediumCountMulti;
            p.taperMediumSumMulti += c.length;
        }
    } else {
        if (area < 1000) {
            ++p.taperSmallCountSingle;
            p.taperSmallSumSingle += c.length;
        }
        if (area < 1500) {
            ++p.taperMediumCountSingle;
            p.taperMediumSumSingle += c.length;
        }
    }
    p.taperTotal += c.length;
}

// Dropping line breaks keeps a name from splitting its table row in two.
void AddName(std::string& out, const std::string& name) {
    for (char ch : name)
        if (ch != '\r' && ch != '\n') out.push_back(ch);
}

}  // namespace

double TrackCutLength(const std::vector<PathElement>& track) {
    double sum = 0;
    for (const PathElement& e : track)
        if (e.kind < kKindCircle) sum += e.length;
    return sum;
}

// A tie keeps a, as does cutMode 0. The result refers to one of the arguments, so both vectors
// must outlive its use.
const std::vector<PathElement>& PricedFace(const std::vector<PathElement>& a, const std::vector<PathElement>& b,
                                           int cutMode) {
    return cutMode != 0 && TrackCutLength(b) > TrackCutLength(a) ? b : a;
}

PriceTotals WalkPriceTotals(const std::vector<PathElement>& walked, const std::vector<PathElement>& a,
                            const std::vector<PathElement>& b, int cutMode, double t) {
    PriceTotals p;
    if (walked.empty()) return p;
    size_t i = 0;
    // A leading rapid counts as jump length without closing a contour or adding a threading.
    // Starting at 1 keeps i aligned with a and b.
    if (walked[0].kind == kKindLine && walked[0].segmentKind == kSegRapid) {
        p.jumpLength += walked[0].length;
        i = 1;
    }
    Contour c;
    for (; i < walked.size(); ++i) {
        const PathElement& e = walked[i];
        if (e.kind >= kKindCircle) continue;
        switch (e.segmentKind) {
            case kSegLeaveEdge:
                c.multi = true;
                // The flag holds for the elements that follow, until another tab piece or a jump
                // changes it. Further passes thus add to length but not to perimeter.
                c.counting = e.Bytes()[kFurtherPassByte] == 0;
                [[fallthrough]];
            case kSegContour:
            case kSegLeadIn:
            case kSegPause:
            case 11:
                // One differing pair marks the whole contour: 10.0 against 10.3 does, 10.0 against
                // 10.05 does not. The size checks leave elements beyond the shorter face
                // uncompared.
                if (cutMode >= 1 && !c.taper && i < a.size() && i < b.size() &&
                    std::fabs(a[i].length - b[i].length) > 0.1)
                    c.taper = true;
                c.length += e.length;
                if (c.counting) c.perimeter += e.length;
                break;
            case kSegLeadOut:
            case kSegLeadOut2:
                p.returnLength += e.length;
                break;
            case kSegJump:
                p.jumpLength += e.length;
                // Must run before the reset below, which clears the lengths and flags for the next
                // contour.
                CloseContour(c, t, p);
                ++p.threadingCount;
                c = Contour{};
                break;
            default:
                break;
        }
    }
    // The last contour has no jump after it, so it is booked here and adds no threading.
    CloseContour(c, t, p);
    if (walked.back().segmentKind == kSegRapid2) p.jumpLength += walked.back().length;
    return p;
}

std::string PriceTableText(const PriceTotals& p, double t, const std::string& programName,
                           const std::string& deviceName) {
    std::string out;
    out += Cp936(u8"\"名称\",\"");
    AddName(out, programName);
    out += "\",\r\n";
    // Both helpers end the row with a comma and CRLF, and the labels carry their own quotes.
    auto real = [&out](const char8_t* label, double v) {
        out += Cp936(label);
        out += ',';
        AppendFixed(out, v, 1);
        out += ",\r\n";
    };
    auto count = [&out](const char8_t* label, int v) {
        out += Cp936(label);
        out += ',';
        AppendInt(out, v);
        out += ",\r\n";
    };
    real(u8"\"厚度\"", t);
    count(u8"\"单次小于1000方个数\"", p.smallCountSingle);
    count(u8"\"多次小于1000方个数\"", p.smallCountMulti);
    real(u8"\"单次小于1000方周长和\"", p.smallSumSingle);
    real(u8"\"多次小于1000方周长和\"", p.smallSumMulti);
    count(u8"\"单次小于1500方个数\"", p.mediumCountSingle);
    count(u8"\"多次小于1500方个数\"", p.mediumCountMulti);
    real(u8"\"单次小于1500方周长和\"", p.mediumSumSingle);
    real(u8"\"多次小于1500方周长和\"", p.mediumSumMulti);
    real(u8"\"单次大于1万方周长和\"", p.largeSumSingle);
    real(u8"\"单次切割总长度\"", p.totalSingle);
    real(u8"\"多次切割总长度\"", p.totalMulti);
    count(u8"\"穿丝次数\"", p.threadingCount);
    real(u8"\"跳步线总长度\"", p.jumpLength);
    real(u8"\"回复线总长度\"", p.returnLength);
    count(u8"\"单次锥度小于1000方个数\"", p.taperSmallCountSingle);
    count(u8"\"多次锥度小于1000方个数\"", p.taperSmallCountMulti);
    real(u8"\"单次锥度小于1000方周长和\"", p.taperSmallSumSingle);
    real(u8"\"多次锥度小于1000方周长和\"", p.taperSmallSumMulti);
    count(u8"\"单次锥度小于1500方个数\"", p.taperMediumCountSingle);
    count(u8"\"多次锥度小于1500方个数\"", p.taperMediumCountMulti);
    real(u8"\"单次锥度小于1500方周长和\"", p.taperMediumSumSingle);
    real(u8"\"多次锥度小于1500方周长和\"", p.taperMediumSumMulti);
    real(u8"\"锥度切割总长度\"", p.taperTotal);
    out += Cp936(u8"\"设备名\",");
    AddName(out, deviceName);
    out += ",\r\n";
    // These two closing rows are constant zeros, independent of the totals.
    out += Cp936(u8"\"参数27\",0,\r\n\"参数28\",0,\r\n");
    return out;
}

}  // namespace sparvik
