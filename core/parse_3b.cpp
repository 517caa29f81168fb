// Reading 3B programs: one motion word per line (B x B y B J, count axis,
// direction), integer micrometre counts relative to the end of the previous
// motion, with pauses, "DD", jump marks and process-parameter records.
#include "core/parse_3b.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "core/angles.h"
#include "core/entity_data.h"
#include "core/machine_fields.h"
#include "core/nc_rounding.h"
#include "core/program_format.h"

namespace sparvik {

namespace {


// A count field: an optional sign and the leading digits; no digits read 0.
// Counts beyond 32 bits are not a program anyone wrote: the word is bad.
bool ReadCount(std::string_view s, double& out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > std::numeric_limits<int32_t>::max()) return false;
    }
    out = static_cast<double>(negative ? -v : v);
    return true;
}

// The word without its blanks: the word itself when it has none (the usual
// case), else a copy in a buffer of the calling thread that the next call
// reuses (one per line would be an allocation per line).
std::string_view WithoutBlanks(std::string_view word) {
    if (word.find(' ') == std::string_view::npos) return word;
    thread_local std::string w;
    w.clear();
    for (char c : word)
        if (c != ' ') w.push_back(c);
    return w;
}

// The x, y fields of a word and the position of its third B.
bool ReadXY(std::string_view w, double& x, double& y, size_t& thirdB) {
    const size_t second = w.find('B', 1);
    if (second == std::string::npos) return false;
    thirdB = w.find('B', second + 1);
    if (thirdB == std::string::npos) return false;
    return ReadCount(w.substr(1, second - 1), x) && ReadCount(w.substr(second + 1, thirdB - second - 1), y);
}

double Clamp1(double v) { return v > 1 ? 1 : (v < -1 ? -1 : v); }

}  // namespace

float TaperValue(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    (void)ptr;
    return ec == std::errc() && std::isfinite(v) ? v : 0.0f;
}

void CEntityData::AddTaperElement(float degrees) {
    PathElement e = ZeroElement();
    e.kind = kKindTaper;
    e.SetTaper3B(degrees);
    e.SetTaperIso(degrees);
    m_arrElements.push_back(e);
}

std::string Strip4BField(std::string_view word, bool is4B) {
    std::string w(word);
    if (!is4B) return w;
    for (char& c : w)
        if (c == 'D') c = ' ';
    const size_t g = w.rfind('G');
    if (g == std::string::npos || g == 0) return w;
    const size_t b = w.rfind('B', g - 1);
    if (b == std::string::npos) return w;
    w.erase(b, (g - 1) - b);
    return w;
}

void RoundArcEndPoint(PathElement& arc) {
    const double b = ArcRoundingBias(arc.radius);
    const double a = arc.startAngle + arc.sweep;
    auto round = [b](double t) { return t >= 0 ? std::trunc(t + b) : std::trunc(t - b); };
    arc.end.x = arc.centre.x + round(arc.radius * std::cos(a));
    arc.end.y = arc.centre.y + round(arc.radius * std::sin(a));
}

int CEntityData::Is4BProgram(const std::string& text, int start) {
    if (start < 0 || static_cast<size_t>(start) >= text.size()) return 0;
    const size_t cr = text.find("\r\n", static_cast<size_t>(start));
    const std::string line =
        MaskDoubleBytes(std::string_view(text).substr(static_cast<size_t>(start), cr == std::string::npos ? std::string::npos : cr - static_cast<size_t>(start)));
    size_t comment = line.find(';');
    if (comment == std::string::npos) comment = line.find("//");
    const size_t b = line.find('B');
    if (b == std::string::npos || (comment != std::string::npos && b > comment)) return 0;
    const size_t l = line.rfind('L');
    if (l == std::string::npos || l <= b) return 0;
    size_t count = 0;
    for (size_t i = b; i <= l; ++i) count += line[i] == 'B';
    return count == 4 ? 1 : 0;
}

int CEntityData::Add3BLine(double x, double y, double j, bool countAlongY, int directionCode, int segmentKind,
                           bool afterPause, int jumpKind) {
    double dx = x, dy = y;
    if (x == 0 && y == 0) {
        dx = countAlongY ? 0 : j;
        dy = countAlongY ? j : 0;
    }
    Point3 end = m_ptCurrent;
    switch (directionCode) {
        case 8: end.x += dx; end.y += dy; break;
        case 9: end.x -= dx; end.y += dy; break;
        case 10: end.x -= dx; end.y -= dy; break;
        case 11: end.x += dx; end.y -= dy; break;
        default: return 0;
    }
    // Relative moves add up without bound; one that leaves the element
    // limit is a bad line and the position stays.
    if (!WithinElementLimit(end.x) || !WithinElementLimit(end.y)) return 0;
    PathElement e = ZeroElement();
    e.kind = kKindLine;
    e.start = m_ptCurrent;
    e.end = end;
    e.length = std::sqrt(dx * dx + dy * dy);
    e.moveFlags = afterPause ? 1 : 0;
    e.segmentKind = static_cast<uint8_t>(segmentKind);
    if (jumpKind == 1) {
        e.segmentKind = kSegJump;
        e.moveFlags = 7;
    } else if (jumpKind == 2) {
        e.segmentKind = kSegJumpJK;
        e.moveFlags = 7;
    }
    if (end.x > m_dMaxX) m_dMaxX = end.x;
    if (end.x < m_dMinX) m_dMinX = end.x;
    if (end.y > m_dMaxY) m_dMaxY = end.y;
    if (end.y < m_dMinY) m_dMinY = end.y;
    m_arrElements.push_back(e);
    m_ptCurrent = end;
    return 1;
}

int CEntityData::Add3BArc(double x, double y, double j, bool countAlongY, bool counterClockwise, int directionCode,
                          int segmentKind) {
    if (directionCode < 0 || directionCode > 7) return 0;
    static constexpr int kQuadrant[8] = {1, 2, 3, 4, 4, 3, 2, 1};
    const int q = kQuadrant[directionCode];
    x = std::fabs(x);
    y = std::fabs(y);
    const double r = std::sqrt(x * x + y * y);
    // A start on the centre has no circle to walk.
    if (!(r > 0)) return 0;
    const double R = std::trunc(r + ArcRoundingBias(r));
    const double ox = (q == 1 || q == 4) ? x : -x;
    const double oy = (q == 1 || q == 2) ? y : -y;
    const Point3 p = m_ptCurrent;
    const Point3 centre{p.x - ox, p.y - oy, p.z};
    if (!WithinElementLimit(R) || !WithinElementLimit(centre.x) || !WithinElementLimit(centre.y)) return 0;

    auto place = [q](double a) {
        switch (q) {
            case 1: return a;
            case 2: return kPi - a;
            case 3: return kPi + a;
            default: return kTwoPi - a;
        }
    };
    auto normalise = [](double a) { return a >= kTwoPi ? a - kTwoPi : a; };
    const double thetaFrame = normalise(place(std::acos(Clamp1(x / R))));

    // Walk in phi, where the count coordinate is R cos(phi): phi = theta for a
    // count along X, theta - pi/2 along Y. Segments [k pi, (k + 1) pi] are
    // monotone; the walk crosses at most three of them.
    const double s = counterClockwise ? 1.0 : -1.0;
    const double phiStart = countAlongY ? thetaFrame - kPi / 2 : thetaFrame;
    const int64_t k1 = counterClockwise ? static_cast<int64_t>(std::floor(phiStart / kPi))
                                        : static_cast<int64_t>(std::ceil(phiStart / kPi)) - 1;
    const int64_t firstExtreme = counterClockwise ? k1 + 1 : k1;
    const double c1 = (firstExtreme % 2 == 0) ? R : -R;
    const double c2 = -c1;
    const double cs = countAlongY ? oy : ox;
    const double d1 = std::fabs(c1 - cs);
    auto toward = [](double from, double to, double d) { return from + (to > from ? d : -d); };
    int part = 1;
    double ce = 0;
    int64_t k = k1;
    if (j <= d1) {
        ce = toward(cs, c1, j);
    } else if (const double j1 = j - d1; j1 <= 2 * R) {
        part = 2;
        ce = toward(c1, c2, j1);
        k = k1 + static_cast<int64_t>(s);
    } else {
        part = 3;
        ce = toward(c2, c1, j1 - 2 * R);
        k = k1 + 2 * static_cast<int64_t>(s);
    }
    const double u = Clamp1(ce / R);
    const bool even = k % 2 == 0;
    const double kd = static_cast<double>(k);
    const double thetaEnd = countAlongY ? (even ? kd * kPi + kPi - std::asin(u) : (kd + 1) * kPi + std::asin(u))
                                        : (even ? kd * kPi + std::acos(u) : (kd + 1) * kPi - std::acos(u));

    // Near the X axis acos is coarse in y; a short walk along Y starts from
    // the angle asin gives.
    double thetaStart = thetaFrame;
    if (countAlongY && part == 1 && x / R > 0.99) {
        thetaStart = place(std::asin(Clamp1(y / R)));
        if (thetaStart - thetaFrame > kPi) thetaStart -= kTwoPi;
        if (thetaFrame - thetaStart > kPi) thetaStart += kTwoPi;
    }

    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.start = p;
    e.end = p;
    e.centre = centre;
    e.radius = R;
    e.startAngle = thetaStart < 0 ? thetaStart + kTwoPi : normalise(thetaStart);
    e.sweep = thetaEnd - thetaStart;
    e.segmentKind = static_cast<uint8_t>(segmentKind);
    RoundArcEndPoint(e);
    // The angles follow the actual start and end points (the walk above
    // works on the rounded radius and only places the end): the sweep keeps
    // the walk's sense and turns.
    {
        double a0 = std::atan2(p.y - centre.y, p.x - centre.x);
        if (a0 < 0) a0 += kTwoPi;
        double a1 = std::atan2(e.end.y - centre.y, e.end.x - centre.x);
        if (a1 < 0) a1 += kTwoPi;
        double g = a1 - a0;
        g += kTwoPi * std::round((e.sweep - g) / kTwoPi);
        if (std::isfinite(g)) {
            e.startAngle = a0 >= kTwoPi ? 0.0 : a0;
            e.sweep = g;
        }
    }
    if (!ElementWithinLimits(e)) return 0;
    ExtendBounds(e);
    e.length = std::fabs(e.sweep) * R;
    m_arrElements.push_back(e);
    m_ptCurrent = e.end;
    return 1;
}

int CEntityData::Parse3BLineWord(std::string_view word, bool afterPause, int jumpKind) {
    const std::string_view w = WithoutBlanks(word);
    double x = 0, y = 0, j = 0;
    size_t thirdB = 0;
    if (!ReadXY(w, x, y, thirdB)) return 0;
    const size_t n = w.size();
    if (n < 4 || w[n - 4] != 'G' || n - 4 <= thirdB) return 0;
    if (!ReadCount(w.substr(thirdB + 1, n - 4 - thirdB - 1), j)) return 0;
    if (j == 0) {
        if (!m_arrElements.empty()) m_arrElements.back().segmentKind = kSegPause;
        return 0;
    }
    const char axis = w[n - 3];
    if (axis != 'X' && axis != 'Y') return 0;
    const int code = static_cast<unsigned char>(w[n - 1]) - 41;
    return Add3BLine(x, y, j, axis == 'Y', code, kSegContour, afterPause, jumpKind);
}

int CEntityData::Parse3BArcWord(std::string_view word) {
    const std::string_view w = WithoutBlanks(word);
    double x = 0, y = 0, j = 0;
    size_t thirdB = 0;
    if (!ReadXY(w, x, y, thirdB)) return 0;
    const size_t g = w.find('G', thirdB + 1);
    if (g == std::string::npos) return 0;
    if (!ReadCount(w.substr(thirdB + 1, g - thirdB - 1), j)) return 0;
    const size_t n = w.size();
    if (n < 4) return 0;
    const char axis = w[n - 4], turn = w[n - 3];
    if ((axis != 'X' && axis != 'Y') || (turn != 'N' && turn != 'S')) return 0;
    const int code = static_cast<unsigned char>(w[n - 1]) - '1';
    return Add3BArc(x, y, j, axis == 'Y', turn == 'N', code, kSegContour);
}

bool CEntityData::AddParamRecordLine(const std::string& line) {
    size_t from = 0;
    bool fits = true;
    // Each value is a whole number of its machine field; a missing key
    // leaves its byte 0 (TW as 1, stored less one). One value outside its
    // field makes the whole line bad.
    auto field = [&](const char* key, char terminator, const NumberField& f, bool power = false, int missing = 0) {
        const size_t at = line.find(key, from);
        if (at == std::string::npos) return missing;
        const size_t begin = at + std::strlen(key);
        // A short line such as "(CUSTOM=1)" ends its last value at the ")".
        size_t end = std::min(line.find(terminator, begin), line.find(')', begin));
        if (end == std::string::npos) end = line.size();
        from = end;
        const std::string_view text = std::string_view(line).substr(begin, end - begin);
        const std::optional<double> v = ParseDecimal(text);
        if (!v || !(power ? FitsPower(*v) : FitsField(*v, f)) || std::trunc(*v) != *v) {
            fits = false;
            return 0;
        }
        return static_cast<int>(*v);
    };
    const int c = field("(CUSTOM=", ' ', kFieldCustomCode);
    const int w = field("PW=", ' ', kFieldPulseWidth);
    const int g = field("PG=", ' ', kFieldPulseInterval);
    const int p = field("PC=", ' ', kFieldPower, true);
    const int s = field("WS=", ' ', kFieldWireSpeed);
    const int l = field("LS=", ' ', kFieldSpeedLimit);
    const int f = field("FW=", ' ', kFieldTracking);
    const int t = field("TW=", ')', kFieldTw, false, 1);
    if (!fits) return false;

    // Every value below was read within its field: the casts only narrow
    // the type.
    PathElement e = ZeroElement();
    e.kind = kKindParameters;
    e.SetParamCurrentX10(40);
    e.SetParamWireSpeed(static_cast<int8_t>(s));
    e.SetParamCustomCode(static_cast<uint8_t>(c));
    e.SetParamPulseWidth2(static_cast<uint8_t>(w));
    e.SetParamPulseInterval(static_cast<uint16_t>(g));
    e.SetParamLs(static_cast<uint8_t>(l));
    e.SetParamPowerAmp(static_cast<uint8_t>(p));
    e.SetParamFw(static_cast<uint8_t>(f));
    e.SetParamTw(static_cast<uint8_t>(t - 1));
    e.SetParamPulseWidth(static_cast<uint8_t>(w));
    e.SetParamPulseCurrent(static_cast<uint8_t>(p));
    e.SetParamGapRatio(static_cast<float>(w == 0 ? g / 0.5 : static_cast<double>(g) / w));
    m_arrElements.push_back(e);
    return true;
}

void CEntityData::AddParamElement(std::span<const uint8_t> record, int controllerKind) {
    if (record.size() < 9) return;
    PathElement e = ZeroElement();
    e.kind = kKindParameters;
    const uint8_t w = record[1];
    const int g = record[2] * 256 + record[3];
    e.SetParamTw(static_cast<uint8_t>(record[0] - 1));
    e.SetParamPulseWidth(w);
    e.SetParamPulseWidth2(w);
    e.SetParamPulseInterval(static_cast<uint16_t>(g));
    e.SetParamGapRatio(static_cast<float>(w == 0 ? g / 0.5 : static_cast<double>(g) / w));
    e.SetParamPulseCurrent(record[5]);
    e.SetParamPowerAmp(record[5]);
    e.SetParamLs(record[8]);
    e.SetParamCurrentX10(30);
    if (controllerKind == 6) {
        e.SetParamWireSpeed(8);
        e.SetParamCustomCode(record[7]);
    } else {
        e.SetParamCustomCode(1);
        e.SetParamWireSpeed(static_cast<int8_t>(record[7]));
    }
    m_arrElements.push_back(e);
}

template <bool Labelled>
void CEntityData::Parse3BLines(std::stop_token stop) {
    m_arrElements.clear();
    m_arrLines.clear();
    if (m_nParseState < 0) {
        m_nParseState = Find3BStart(m_strText);
        if (m_nParseState < 0) return;
    }
    const std::string& text = m_strText;
    const size_t first = static_cast<size_t>(m_nParseState);
    if (first >= text.size()) return;
    const bool is4B = Labelled && Is4BProgram(text, m_nParseState);

    m_nLineCount = 0;
    int pauseLine = -10;
    size_t pos = first;
    // The kept text of a line runs from the character after the previous
    // line feed, also for the first line, which is read from the start.
    size_t lineBegin = 0;
    if (first > 0) {
        const size_t lf = text.rfind('\n', first - 1);
        lineBegin = lf == std::string::npos ? 0 : lf + 1;
    }
    // Every line may be a move: room for all of them at once.
    const size_t lines = static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(), '\n'));
    m_arrElements.reserve(lines);
    m_arrLines.reserve(lines);
    std::string m;     // the masked line, its buffer kept from line to line
    std::string word;  // a 4B word with its D field taken out
    auto wordOf = [&](size_t from, size_t to) -> std::string_view {
        const std::string_view w = std::string_view(m).substr(from, to - from);
        if (!is4B) return w;
        word = Strip4BField(w, true);
        return word;
    };
    while (!stop.stop_requested()) {
        const size_t cr = text.find("\r\n", pos);
        if (cr == std::string::npos) break;
        MaskDoubleBytes(std::string_view(text).substr(pos, cr - pos), m);
        const size_t begin = lineBegin;
        auto fullText = [&text, begin, cr] { return text.substr(begin, cr - begin); };
        pos = cr + 2;
        lineBegin = pos;
        ++m_nLineCount;

        size_t comment = m.find(';');
        if (comment == std::string::npos) comment = m.find("//");
        const size_t b = m.find('B');
        if (b != std::string::npos && (comment == std::string::npos || b < comment)) {
            bool ok = false;
            const size_t l = comment == std::string::npos ? m.rfind('L') : m.rfind('L', comment);
            if (l != std::string::npos && l > b) {
                const size_t wordEnd = std::min(l + 2, m.size());
                int jump = 0;
                if (!Labelled) {
                    const std::string_view after = std::string_view(m).substr(wordEnd, 3);
                    if (after == " JT") jump = 1;
                    if (after == " JK") jump = 2;
                }
                ok = Parse3BLineWord(wordOf(b, wordEnd), m_nLineCount == pauseLine + 1, jump) != 0;
                if (ok && jump == 1 && m_arrElements.size() >= 2) {
                    uint8_t& before = m_arrElements[m_arrElements.size() - 2].segmentKind;
                    if (before == kSegPause) before = kSegContour;
                }
            } else {
                const size_t r = comment == std::string::npos ? m.rfind('R') : m.rfind('R', comment);
                if (r != std::string::npos && r > b) {
                    const size_t wordEnd = std::min(r + 2, m.size());
                    ok = Parse3BArcWord(wordOf(b, wordEnd)) != 0;
                }
            }
            if (ok) {
                m_arrLines.push_back(fullText());
            } else if (m_nLineCount != pauseLine + 2) {
                pauseLine = m_nLineCount;
            }
        } else if (!Labelled && m.find("(CUSTOM=") != std::string::npos) {
            // A value outside its machine field makes a bad line, as a bad
            // move does: no element, so no HF command is built from it.
            if (AddParamRecordLine(m))
                m_arrLines.push_back(fullText());
            else if (m_nLineCount != pauseLine + 2)
                pauseLine = m_nLineCount;
        } else if (const size_t deg = m.find("( DEG ="); deg != std::string::npos) {
            // The taper line the 3B writer puts out: the angle, not a pause.
            AddTaperElement(TaperValue(std::string_view(m).substr(deg + 7)));
            m_arrLines.push_back(fullText());
        } else if (m.find("DD") != std::string::npos) {
            if (m_nLineCount > 0 && !m_arrElements.empty()) m_arrElements.back().segmentKind = 6;
            return;
        } else if (m.find('D') != std::string::npos) {
            if (m_nLineCount != pauseLine + 2) pauseLine = m_nLineCount;
            if (m_nLineCount > 0 && !m_arrElements.empty() &&
                (Labelled || m_arrElements.back().segmentKind != kSegJump))
                m_arrElements.back().segmentKind = kSegPause;
        } else {
            --m_nLineCount;
        }
    }
}

void CEntityData::Parse3B(std::stop_token stop) { Parse3BLines<false>(stop); }
void CEntityData::ParseLabelled3B(std::stop_token stop) { Parse3BLines<true>(stop); }

}  // namespace sparvik
