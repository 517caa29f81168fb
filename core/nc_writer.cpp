#include "core/nc_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/angles.h"
#include "core/nc_format.h"
#include "core/nc_rounding.h"

namespace sparvik {

namespace {


void AppendLineNumber(std::string& s, int32_t counter) {
    s += 'N';
    AppendInt(s, static_cast<int64_t>(counter) + 1, 5);
}

// " X %8.4f": a blank, the letter, a blank and the value.
void AppendWord(std::string& s, char letter, double value) {
    s += ' ';
    s += letter;
    s += ' ';
    AppendFixed(s, value, 4, 8);
}

// " ;  %7.3f ,    %7.3f", or " ;%7.3f ,    %7.3f" after a jump suffix.
// One coordinate of the comment; a value that rounds to zero is written
// 0.000, never -0.000.
void AppendCommentValue(std::string& s, double v) {
    const size_t at = s.size();
    AppendFixed(s, v, 3, 7);
    if (const size_t minus = s.find("-0.000", at); minus != std::string::npos && minus + 6 == s.size()) s[minus] = ' ';
}

// The comment's values stand in one column on every line: after a " JT" or
// " JK" suffix the semicolon follows it directly, taking the place of the
// blanks the other lines put after theirs.
void AppendComment(std::string& s, const Point3& position, const Point3& origin, bool afterJumpSuffix) {
    s += afterJumpSuffix ? ";" : " ;  ";
    AppendCommentValue(s, position.x - origin.x);
    s += " ,    ";
    AppendCommentValue(s, position.y - origin.y);
}

double Clamp1(double v) { return std::clamp(v, -1.0, 1.0); }

// (-1)^n for the extreme at n x pi of a cosine.
double CosSign(int64_t n) { return (n % 2 == 0) ? 1.0 : -1.0; }

// Rounds an end offset away from zero to whole micrometres.
double RoundOffset(double e, double bias) {
    return e >= 0 ? std::trunc(e * 1000.0 + bias) / 1000.0 : std::trunc(e * 1000.0 - bias) / 1000.0;
}

// The window of the end angle: windows of 90 degrees centred on the axis
// directions, bounded at odd multiples of 45 degrees. On a boundary the arc
// takes the window it would enter next. True when the window is centred on
// the y axis, so that X is counted.
bool CountsAlongX(double endAngle, bool counterClockwise) {
    auto boundary = [](int64_t k) { return static_cast<double>(2 * k + 1) * kPi / 4; };
    if (!std::isfinite(endAngle)) endAngle = 0.0;
    endAngle = std::clamp(endAngle, -64.0, 64.0);
    auto k = static_cast<int64_t>(std::floor((endAngle + kPi / 4) / kHalfPi));
    if (counterClockwise) {
        while (endAngle < boundary(k - 1)) --k;
        while (endAngle >= boundary(k)) ++k;
    } else {
        while (endAngle <= boundary(k - 1)) --k;
        while (endAngle > boundary(k)) ++k;
    }
    const int64_t window = ((k % 4) + 4) % 4;
    return window == 1 || window == 3;
}

void AppendIsoLine(std::string& s, const PathElement& e, const Point3& origin, const LineWriterOptions& o) {
    const uint8_t seg = e.segmentKind;
    s += (seg == kSegJump || seg == kSegRapid || seg == kSegRapid2) ? " G00" : " G01";
    const double x = e.end.x - origin.x;
    const double y = e.end.y - origin.y;
    if (o.dialect == kDialectHfG) {
        AppendWord(s, o.upper ? 'U' : 'X', x);
        AppendWord(s, o.upper ? 'V' : 'Y', y);
        if (o.cutKind >= 1) {
            if (seg == kSegLeadIn) {
                s += "  { LEAD IN }";
            } else if (seg == kSegLeadOut || seg == kSegLeadOut2) {
                s += "  { LEAD OUT }";
            }
        }
    } else {
        AppendWord(s, 'X', x);
        AppendWord(s, 'Y', y);
        s += ';';
    }
}

}  // namespace

int FormatLineCode(PathElement& e, Point3& position, std::string& line, int32_t& lineCounter, const Point3& origin,
                   const LineWriterOptions& o) {
    if (Is3BDialect(o.dialect)) {
        const double dx = e.end.x - position.x;
        const double dy = e.end.y - position.y;
        const int32_t a = ToMicrons(dx);
        const int32_t b = ToMicrons(dy);
        if (a == 0 && b == 0) {
            e.kind = kKindDropped;
            return 0;
        }
        std::string s;
        s.reserve(80);
        AppendLineNumber(s, lineCounter);
        s += ": B";
        AppendInt(s, a, 7);
        s += " B";
        AppendInt(s, b, 7);
        s += " B ";
        if (a < b) {
            AppendInt(s, b, 7);
            s += " GY  ";
        } else {
            AppendInt(s, a, 7);
            s += " GX  ";
        }
        const double h = VectorAngle(dy, dx, o.tolerance);
        const double ma = a / 1000.0;
        const double mb = b / 1000.0;
        if (h <= kHalfPi) {
            s += a != 0 ? " L1" : " L2";
            position.x += ma;
            position.y += mb;
        } else if (h <= kPi) {
            s += b != 0 ? " L2" : " L3";
            position.x -= ma;
            position.y += mb;
        } else if (h <= 3 * kPi / 2) {
            s += a != 0 ? " L3" : " L4";
            position.x -= ma;
            position.y -= mb;
        } else {
            s += b != 0 ? " L4" : " L1";
            position.x += ma;
            position.y -= mb;
        }
        bool jumpSuffix = false;
        if (e.segmentKind == kSegJump) {
            s += " JT";
            jumpSuffix = true;
        } else if (e.segmentKind == kSegJumpJK) {
            s += " JK";
            jumpSuffix = true;
        }
        AppendComment(s, position, origin, jumpSuffix);
        line = std::move(s);
    } else if (IsIsoDialect(o.dialect)) {
        std::string s;
        s.reserve(64);
        AppendLineNumber(s, lineCounter);
        AppendIsoLine(s, e, origin, o);
        line = std::move(s);
    }
    ++lineCounter;
    return 1;
}

void Arc3BCount(double& x, double& y, double countLength, double radius, int quadrantDigit, bool countAlongX,
                bool counterClockwise) {
    if (!(radius > 0) || !std::isfinite(radius)) {
        x = 0.0;
        y = 0.0;
        return;
    }
    double start;
    switch (quadrantDigit) {
        case 2: start = std::acos(Clamp1(-x / radius)); break;
        case 3: start = kPi + std::asin(Clamp1(y / radius)); break;
        case 4: start = kTwoPi - std::acos(Clamp1(x / radius)); break;
        default: start = std::acos(Clamp1(x / radius)); break;
    }
    // Measure angles from the counted axis so that the counted coordinate is
    // radius x cos(a): its extremes lie at whole multiples of pi, and between
    // two of them it runs monotonically over 2 x radius.
    const double shift = countAlongX ? 0.0 : kHalfPi;
    const double a = start - shift;
    // The walk starts from the counted coordinate of the start offsets
    // themselves. The angle above only says which monotonic piece of the
    // circle the start lies on: near an axis its inverse cosine is
    // ill-conditioned, and the rounded radius of dialect 0 would move the
    // start by tens of micrometres along a large circle, and every later
    // line with it.
    const double sx = (quadrantDigit == 2 || quadrantDigit == 3) ? -std::fabs(x) : std::fabs(x);
    const double sy = (quadrantDigit == 3 || quadrantDigit == 4) ? -std::fabs(y) : std::fabs(y);
    double u = std::clamp(countAlongX ? sx : sy, -radius, radius);
    auto piece = static_cast<int64_t>(counterClockwise ? std::floor(a / kPi) : std::ceil(a / kPi) - 1);
    double remaining = std::isfinite(countLength) ? std::fabs(countLength) : 0.0;
    // A controller keeps walking until the count is used up; so does this,
    // past any number of extremes (bounded for a corrupt count).
    for (int guard = 0; guard < 4096; ++guard) {
        const double extreme = counterClockwise ? radius * CosSign(piece + 1) : radius * CosSign(piece);
        const double d = std::fabs(extreme - u);
        if (remaining <= d) {
            u += extreme > u ? remaining : -remaining;
            break;
        }
        remaining -= d;
        u = extreme;
        piece += counterClockwise ? 1 : -1;
    }
    const double beta = std::acos(Clamp1(CosSign(piece) * u / radius));
    const double end = static_cast<double>(piece) * kPi + beta + shift;
    const double bias = ArcRoundingBias(radius * 1000.0);
    x = RoundOffset(radius * std::cos(end), bias);
    y = RoundOffset(radius * std::sin(end), bias);
}

int FormatArcCode(PathElement& e, Point3& position, std::string& line, int32_t& lineCounter, const Point3& origin,
                  const LineWriterOptions& o) {
    if (e.radius < 0.004) {
        PathElement substitute = e;
        substitute.kind = kKindLine;
        return FormatLineCode(substitute, position, line, lineCounter, origin, o);
    }
    if (IsIsoDialect(o.dialect)) {
        std::string s;
        s.reserve(96);
        AppendLineNumber(s, lineCounter);
        s += e.sweep > 0 ? " G03" : " G02";
        if (o.dialect == kDialectHfG) {
            AppendWord(s, o.upper ? 'U' : 'X', e.end.x - origin.x);
            AppendWord(s, o.upper ? 'V' : 'Y', e.end.y - origin.y);
            AppendWord(s, o.upper ? 'K' : 'I', e.centre.x - origin.x);
            AppendWord(s, o.upper ? 'L' : 'J', e.centre.y - origin.y);
        } else {
            // Dialect 4 cuts arcs as dialect 2 does: its motion lines are
            // those of dialect 2.
            AppendWord(s, 'X', e.end.x - origin.x);
            AppendWord(s, 'Y', e.end.y - origin.y);
            AppendWord(s, 'I', e.centre.x - e.start.x);
            AppendWord(s, 'J', e.centre.y - e.start.y);
            s += ';';
        }
        line = std::move(s);
        ++lineCounter;
        return 1;
    }
    if (!Is3BDialect(o.dialect)) {
        ++lineCounter;
        return 1;
    }

    const Point3 p = position;
    const Point3& end = e.end;
    const Point3& c = e.centre;
    const double r = e.radius;
    std::string s;
    s.reserve(80);
    AppendLineNumber(s, lineCounter);
    s += ": B";

    // Start angle and the radius the controller will see from where the wire
    // really is.
    const bool fullCircle = PointsCoincide(e.start, e.end);
    double theta;
    double r1;
    if (fullCircle) {
        theta = VectorAngle(p.y - c.y, p.x - c.x, o.tolerance);
        r1 = std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y));
    } else {
        theta = e.startAngle;
        const double phi = VectorAngle(p.y - end.y, p.x - end.x, o.tolerance);
        const double chord = std::sqrt((p.x - end.x) * (p.x - end.x) + (p.y - end.y) * (p.y - end.y));
        r1 = chord / std::fabs(std::cos(phi - theta)) * 0.5;
        // Written negated so that a chord of zero length (no angle, NaN)
        // falls back to the element's radius too.
        if (!(std::fabs(r1 - r) / r <= 0.0002)) r1 = r;
    }

    const int32_t bx = ToMicrons(r1 * std::cos(theta));
    const int32_t by = ToMicrons(r1 * std::sin(theta));
    AppendInt(s, bx, 7);
    s += " B";
    AppendInt(s, by, 7);
    s += " B ";
    const double x0 = bx / 1000.0;
    const double y0 = by / 1000.0;

    double rc = std::sqrt(x0 * x0 + y0 * y0);
    if (o.dialect == kDialect3B) {
        rc = std::trunc(rc * 1000.0 + ArcRoundingBias(rc * 1000.0)) / 1000.0;
    }
    const double cx = c.x > p.x ? p.x + x0 : p.x - x0;
    const double cy = c.y > p.y ? p.y + y0 : p.y - y0;

    double sweep;
    if (fullCircle) {
        sweep = e.sweep;
    } else {
        sweep = VectorAngle(end.y - cy, end.x - cx, o.tolerance) - theta;
        if (e.sweep > 0 && sweep < 0) {
            sweep += kTwoPi;
        } else if (e.sweep <= 0 && sweep > 0) {
            sweep -= kTwoPi;
        }
    }
    const bool ccw = sweep > 0;
    const double endAngle = theta + sweep;
    const bool countX = CountsAlongX(endAngle, ccw);

    // Count length: the travel of the counted coordinate from the start to
    // the end, split at every extreme of the circle the arc passes. The
    // start quadrant includes its lower bound, so a start exactly on an axis
    // counts that axis point as passed when the arc runs clockwise.
    const int quadrant = theta < kHalfPi ? 0 : theta < kPi ? 1 : theta < 3 * kPi / 2 ? 2 : 3;
    // Direction of the counted coordinate inside the start quadrant.
    bool increasing;
    if (countX) {
        increasing = (quadrant >= 2) == ccw;
    } else {
        increasing = (quadrant == 0 || quadrant == 3) == ccw;
    }
    const double uStart = countX ? p.x : p.y;
    const double uEnd = countX ? end.x : end.y;
    double travelled = 0.0;
    double previous = uStart;
    const double boundLimit = std::isfinite(endAngle) ? endAngle : theta;
    int64_t m = ccw ? quadrant + 1 : quadrant;
    for (int guard = 0; guard < 64; ++guard) {
        const double boundary = static_cast<double>(m) * kHalfPi;
        if (ccw ? !(boundary < boundLimit) : !(boundary > boundLimit)) break;
        const int64_t axisPoint = ((m % 4) + 4) % 4;  // 0 +x, 1 +y, 2 -x, 3 -y
        const bool isExtreme = countX ? (axisPoint % 2 == 0) : (axisPoint % 2 == 1);
        if (isExtreme) {
            const bool isMax = axisPoint < 2;
            const double value = countX ? (isMax ? cx + rc : cx - rc) : (isMax ? cy + rc : cy - rc);
            travelled += std::fabs(value - previous);
            previous = value;
            increasing = !isMax;
        }
        m += ccw ? 1 : -1;
    }
    travelled += std::fabs(uEnd - previous);

    const int32_t count = ToMicrons(travelled);
    AppendInt(s, count, 7);
    s += countX ? " GX  " : " GY  ";

    int digit;
    if (ccw) {
        if (theta <= kHalfPi) {
            digit = bx != 0 ? 1 : 2;
        } else if (theta <= kPi) {
            digit = by != 0 ? 2 : 3;
        } else if (theta <= 3 * kPi / 2) {
            digit = bx != 0 ? 3 : 4;
        } else {
            digit = by != 0 ? 4 : 1;
        }
    } else {
        if (theta >= 3 * kPi / 2) {
            digit = bx != 0 ? 4 : 3;
        } else if (theta >= kPi) {
            digit = by != 0 ? 3 : 2;
        } else if (theta >= kHalfPi) {
            digit = bx != 0 ? 2 : 1;
        } else {
            digit = by != 0 ? 1 : 4;
        }
    }
    s += ccw ? "NR" : "SR";
    s += static_cast<char>('0' + digit);

    const double countMm = count / 1000.0;
    if (o.dialect == kDialect3B) {
        double ex = x0;
        double ey = y0;
        Arc3BCount(ex, ey, countMm, rc, digit, countX, ccw);
        position.x = cx + ex;
        position.y = cy + ey;
    } else {
        const double shift = increasing ? countMm - travelled : travelled - countMm;
        if (countX) {
            const double nx = end.x + shift;
            const double d = nx - cx;
            const double arg = rc * rc - d * d;
            position.x = nx;
            position.y = arg < 0 ? cy : (end.y > c.y ? cy + std::sqrt(arg) : cy - std::sqrt(arg));
        } else {
            const double ny = end.y + shift;
            const double d = ny - cy;
            const double arg = rc * rc - d * d;
            position.y = ny;
            position.x = arg < 0 ? cx : (end.x > c.x ? cx + std::sqrt(arg) : cx - std::sqrt(arg));
        }
    }
    AppendComment(s, position, origin, false);
    line = std::move(s);
    ++lineCounter;
    return 1;
}

void FormatPause(std::string& line, int dialect) {
    switch (dialect) {
        case kDialect3B:
        case kDialectHf3B: line = "N     : D\r\n"; break;
        case kDialectIsoG: line = "N      M00;\r\n"; break;
        case kDialectHfG:
        case kDialectIsoVariant: line = "N      M00\r\n"; break;
        default: break;
    }
}

void FormatProgramHeader(std::string& text, int dialect, int8_t zFlag, float height) {
    if (dialect == kDialectIsoG) {
        text = "N      G90 G92 X0.0 Y0.0;\r\n";
    } else if (dialect == kDialectHfG) {
        std::string s = "N      G90 G92 X0.0 Y0.0";
        if (zFlag > 0) {
            s += " Z";
            AppendFixed(s, height, 3);
        }
        s += "\r\n";
        text = std::move(s);
    }
}

namespace {
// The pulse gap is kept as a single-precision ratio to the pulse width, so
// the product of the two often lands a hair below the whole number that was
// read (a gap of 31 at width 7 gives 30.9999...). A product within that
// float error of a whole number is that number; any other is truncated.
int PulseGap(const PathElement& e) {
    const double product = static_cast<double>(e.ParamPulseWidth()) * static_cast<double>(e.ParamGapRatio());
    if (std::isnan(product)) return 0;
    if (product >= 2147483647.0) return 2147483647;
    if (product <= -2147483648.0) return -2147483647 - 1;
    const double nearest = std::round(product);
    if (std::fabs(product - nearest) <= std::fabs(product) * 0x1p-22) return static_cast<int>(nearest);
    return static_cast<int>(std::trunc(product));
}
}  // namespace

void FormatParamCode(const PathElement& e, std::string& line, int dialect) {
    const int pw = e.ParamPulseWidth();
    const int pg = PulseGap(e);
    const int pc = e.ParamPulseCurrent();
    const int ws = e.ParamWireSpeed();
    const int code = e.ParamCustomCode();
    std::string s;
    switch (dialect) {
        case kDialect3B:
        case kDialectHf3B:
            s = "N     : (CUSTOM=";
            AppendInt(s, code);
            s += " PW=";
            AppendInt(s, pw);
            s += " PG=";
            AppendInt(s, pg);
            s += " PC=";
            AppendInt(s, pc);
            s += " WS=";
            AppendInt(s, ws);
            s += " LS=";
            AppendInt(s, e.ParamLs());
            s += " FW=";
            AppendInt(s, e.ParamFw());
            s += " TW=";
            AppendInt(s, static_cast<int>(e.ParamTw()) + 1);
            s += ')';
            break;
        case kDialectIsoG:
            s = "N      (PULSE-WIDTH=";
            AppendInt(s, pw);
            s += ",PULSE-GAP=";
            AppendInt(s, pg);
            s += ",PULSE-CURRENT=";
            AppendInt(s, pc);
            s += ",PULSE-VOLTAGE=";
            AppendInt(s, code <= 5 ? code : 0);
            s += ",WIRE-SPEED=";
            AppendInt(s, ws);
            s += ");";
            break;
        case kDialectHfG:
            s = "N      M";
            AppendInt(s, code == 0 ? 10 : std::min(code, 99));
            break;
        default: break;
    }
    line = std::move(s);
}

void FormatTaperCode(const PathElement& e, std::string& line, int dialect) {
    std::string s;
    // A record whose angle is not a number writes no line: "A-nan" would
    // reach a machine as a taper command. Readers refuse such records; this
    // keeps one that was built in memory out of the program as well.
    const float angle = dialect == kDialectIsoG ? e.TaperIso() : e.Taper3B();
    if (!std::isfinite(angle)) {
        line.clear();
        return;
    }
    switch (dialect) {
        case kDialect3B:
        case kDialectHf3B:
            s = "N     : ( DEG = ";
            AppendFixed(s, e.Taper3B(), 3);
            s += " )";
            break;
        case kDialectIsoG: {
            const double angle = e.TaperIso();
            if (angle > 0) {
                s = "N      G51 A";
                AppendFixed(s, angle, 3);
            } else {
                // 0 - angle, not -angle: an angle of zero is written "0.000",
                // never "-0.000".
                s = "N      G52 A";
                AppendFixed(s, 0.0 - angle, 3);
            }
            s += ';';
            break;
        }
        case kDialectHfG:
        case kDialectIsoVariant:
            s = ";;;;;; DEG = ";
            AppendFixed(s, e.Taper3B(), 3);
            break;
        default: break;
    }
    line = std::move(s);
}

}  // namespace sparvik
