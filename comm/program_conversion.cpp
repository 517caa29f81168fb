/*
 * Turns a drawn program into the bytes a controller accepts. PrepareProgramForSending brings the
 * working copies into a convertible form; BuildCodeText writes a text of code words and one-letter
 * terminators, bottom profile before top; MapCodeTextInto replaces its characters with machine
 * codes; ConvertProgram frames them as a packed block for request 105 or behind a header
 * otherwise. Failure is passed up as an empty text, an empty optional or a result code. The
 * conversion runs on the caller's thread or on a stoppable one that owns its input. Two separate
 * helpers delete listed texts or lines.
 */
#include "comm/program_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>
#include <numbers>

#include "config/device_info.h"
#include "core/geometry.h"
#include "core/nc_format.h"
#include "core/nc_writer.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// The letter 'A' and 13 raw bytes. Writer and mapper both rely on this length, because the raw
// bytes can equal any letter and cannot be scanned for an end.
constexpr size_t kParamBlockSize = 14;
constexpr size_t kNone = static_cast<size_t>(-1);

// A coordinate difference as a 3B count. Nothing for a value that is not
// finite or beyond the count's 31 bits: a capped count would be a move of
// kilometres, so the conversion refuses the element instead.
std::optional<int64_t> ToCount(double delta, bool unitMM) {
    // The sign is dropped; ShortArcLineText puts the direction into the L digit instead. Half a
    // count is added before truncation: 0.0034 mm gives 3.9 and counts 3, 0.0036 mm gives 4.1 and
    // counts 4.
    const double a = std::fabs(delta);
    const double v = unitMM ? (a + 0.0005) * 1000.0 : a + 0.5;
    if (!(v < 2147483647.0)) return std::nullopt;  // NaN fails this too
    return static_cast<int64_t>(std::trunc(v));
}

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The numbers of a motion element that the conversion and the read-back use.
bool MotionFinite(const PathElement& e) {
    if (!Finite(e.start) || !Finite(e.end) || !std::isfinite(e.length)) return false;
    return e.kind == kKindLine || (Finite(e.centre) && std::isfinite(e.radius));
}

void RemoveSpaces(std::string& s) { s.erase(std::remove(s.begin(), s.end(), ' '), s.end()); }

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Cuts the bare code word out of a program line, from the first 'B' up to the last ';' and without
// spaces: "N 1: B3 B4 B4 GY L1;" gives "B3B4B4GYL1". A line with no 'B' yields "DD", "D" or
// nothing.
std::string CodeWordOf(const std::string& line) {
    // Letters are searched as characters: a GBK comment holds them as trail bytes.
    const size_t b = Cp936Find(line, 'B');
    std::string t;
    if (b == std::string::npos) {
        if (Cp936Find(line, "DD") != std::string::npos) return "DD";
        if (Cp936Find(line, 'D') != std::string::npos) return "D";
        return t;
    }
    t = line.substr(b);
    // A plain byte search is enough for ';' and for spaces: both lie below 0x40, where GBK trail
    // bytes begin.
    const size_t semi = t.rfind(';');
    if (semi != std::string::npos) {
        t.erase(semi);
        RemoveSpaces(t);
    } else {
        // Without a ';' the word ends one character after the last 'L', as in "GXL1", or after the
        // last 'R' when there is no 'L', as in "SR1". With neither, the rest of the line is kept.
        size_t end = t.size();
        const size_t l = Cp936RFind(t, 'L');
        if (l != std::string::npos) {
            end = std::min(l + 2, t.size());
        } else if (const size_t r = Cp936RFind(t, 'R'); r != std::string::npos) {
            end = std::min(r + 2, t.size());
        }
        t.erase(end);
        RemoveSpaces(t);
    }
    // A stored line may already carry an ending. It is taken off because Element appends its own
    // terminator, and because 'T' and '/' have no code in MapCodeTextInto.
    for (const char* tail : {"JT", "JK", "/J"}) {
        if (EndsWith(t, tail)) {
            t.erase(t.size() - 2);
            break;
        }
    }
    return t;
}

namespace {

uint8_t ByteAt(const PathElement& e, size_t offset) { return e.Bytes()[offset]; }

// When byte 76 of the element is non-zero, block bytes 2, 3, 4 and 6 are copied from offsets 77,
// 79, 78 and 82; otherwise they come from offsets 68 and 69 and the computed gap.
void AppendParameterBlock(std::string& x, const PathElement& e, const CodeDevice& device, float processValue) {
    const uint8_t custom = ByteAt(e, 76);
    const uint8_t pw = ByteAt(e, 68);
    int32_t cutIndex = 0;
    std::memcpy(&cutIndex, e.Bytes() + 60, sizeof cutIndex);
    float ratio = 0.0f;
    std::memcpy(&ratio, e.Bytes() + 64, sizeof ratio);
    // A zero at offset 68 counts as 0.5, so the gap does not collapse to 0. The gap is sent as 16
    // bits, high byte first: 12 times a ratio of 25 is 300, sent as 1 and 44.
    const double width = pw == 0 ? 0.5 : static_cast<double>(pw);
    const double gapValue = width * static_cast<double>(ratio);
    // Converting a double outside the target's range is undefined in C++, hence the range tests.
    // Negative results go through a signed type, so -3 is sent as 0xFF 0xFD; values between -1 and
    // 0 send 0.
    const uint32_t gap = std::isfinite(gapValue) && gapValue > 0.0 && gapValue < 4294967296.0
                             ? static_cast<uint32_t>(gapValue)
                             : (std::isfinite(gapValue) && gapValue <= -1.0 && gapValue > -2147483648.0
                                    ? static_cast<uint32_t>(static_cast<int32_t>(gapValue))
                                    : 0u);
    const double v100 = static_cast<double>(processValue) * 100.0;
    const uint8_t value = std::isfinite(v100) && std::fabs(v100) < 2147483648.0
                              ? static_cast<uint8_t>(static_cast<int32_t>(v100))
                              : 0;
    char b[kParamBlockSize];
    b[0] = 'A';
    b[1] = static_cast<char>(cutIndex + 1);
    if (custom != 0) {
        b[2] = static_cast<char>(ByteAt(e, 77));
        b[3] = static_cast<char>(ByteAt(e, 79));
        b[4] = static_cast<char>(ByteAt(e, 78));
        b[6] = static_cast<char>(ByteAt(e, 82));
        b[8] = static_cast<char>(device.transferMode == 5 ? ByteAt(e, 74) : custom);
    } else {
        b[2] = static_cast<char>(pw);
        b[3] = static_cast<char>(gap >> 8);
        b[4] = static_cast<char>(gap);
        b[6] = static_cast<char>(ByteAt(e, 69));
        b[8] = static_cast<char>(ByteAt(e, 74));
    }
    b[5] = static_cast<char>(custom);
    b[7] = static_cast<char>(value);
    b[9] = static_cast<char>(ByteAt(e, 80));
    b[10] = static_cast<char>(ByteAt(e, 83));
    b[11] = static_cast<char>(ByteAt(e, 84));
    b[12] = static_cast<char>(ByteAt(e, 56));
    b[13] = static_cast<char>(ByteAt(e, 81) == 0xA5 ? 2 : 1);
    x.append(b, kParamBlockSize);
}

bool BothEndsCoincide(const PathElement& a, const PathElement& b) {
    return PointsCoincide(a.start, b.start) && PointsCoincide(a.end, b.end);
}

// One element pass over S (the other profile O) for elements 0 .. n - 1.
class ElementPass {
public:
    // m_p is set for a program with one profile: track mode 0, or mode 1 without mode B, which
    // m_sp marks. It must agree with twoProfiles in BuildCodeText, because while it is set the
    // other profile is not touched and may be null.
    ElementPass(const ConversionInput& in, std::string& x, bool bottomPass)
        : m_in(in), m_x(x), m_bottom(bottomPass) {
        const CEntityData& t = *in.top;
        m_sp = t.m_nTrackMode == 1 && t.m_bModeB == 0;
        m_p = t.m_nTrackMode == 0 || m_sp;
        m_unitMM = t.m_bUnitMM != 0;
    }

    // False when stopped or when an element cannot be converted.
    bool Run(size_t n, const std::stop_token& stop) {
        const CEntityData& s = m_bottom ? *m_in.bottom : *m_in.top;
        for (size_t i = 0; i < n; ++i) {
            if ((i & 1023) == 0 && stop.stop_requested()) return false;
            if (!Element(s, i)) return false;
        }
        return true;
    }

private:
    const PathElement& Other(size_t i) const {
        const CEntityData& o = m_bottom ? *m_in.top : *m_in.bottom;
        return o.m_arrElements[i];
    }

    // The terminator written before this one becomes a pause; inside one
    // profile only, so that a profile's end mark stays.
    void PatchPrevious() {
        if (m_lastTerminator != kNone) m_x[m_lastTerminator] = 'J';
    }

    // Lead-in, lead-out and segment kind 3 are settled in the first block, differently for each
    // profile; the switch takes the remaining kinds. It may also rewrite the previous terminator,
    // so it must run before Element records the new position.
    char Terminator(const PathElement& e, size_t i) {
        const uint8_t seg = e.segmentKind;
        if (m_bottom) {
            if (seg == kSegLeadIn) {
                // A lead-in that starts where the top's does gets 'H' and is remembered: a later
                // lead-out gets 'F' if it returns to that start and also ends where the top's
                // ends.
                if (PointsCoincide(e.start, Other(i).start)) {
                    m_leadIn = e;
                    m_hasLeadIn = true;
                    return 'H';
                }
                return 'E';
            }
            if (seg == kSegCircleLike) return 'E';
            if (seg == kSegLeadOut) {
                return m_hasLeadIn && PointsCoincide(e.end, m_leadIn.start) && PointsCoincide(e.end, Other(i).end)
                           ? 'F'
                           : 'E';
            }
        } else {
            if (seg == kSegLeadIn) return m_sp ? 'H' : 'E';
            if (seg == kSegCircleLike) return m_sp ? 'F' : 'E';
            if (seg == kSegLeadOut) return m_sp ? 'J' : 'E';
        }
        switch (seg) {
            case kSegJump:
                if (m_p || BothEndsCoincide(e, Other(i))) return 'I';
                PatchPrevious();
                return 'J';
            case kSegPause:
            case kSegLeadOut2: return 'J';
            case 6: return 'K';
            case kSegRapid: return m_p || BothEndsCoincide(e, Other(i)) ? 'I' : 'J';
            case kSegRapid2: PatchPrevious(); return 'K';
            case kSegLeaveEdge: return (e.sideBits & 7) == 5 ? 'Q' : 'E';
            case kSegJumpJK: return 'Q';
            default: return 'E';
        }
    }

    // False for a motion element with a coordinate that is not finite: no
    // word of it could be what the drawing means.
    bool Element(const CEntityData& s, size_t i) {
        const PathElement& e = s.m_arrElements[i];
        if (e.kind == kKindParameters) {
            // A parameter block gets no terminator and leaves m_lastTerminator alone, so a later
            // pause or end mark lands on the last real word.
            AppendParameterBlock(m_x, e, m_in.device, m_in.processValue);
            return true;
        }
        if (e.kind == kKindTaper) return true;
        // This must come before the short-arc test: a NaN length compares false there, and the
        // arc's stored line would be sent as it stands.
        if (e.IsMotion() && !MotionFinite(e)) return false;
        std::string word;
        // StartCheckProgramThread does not call PrepareProgramForSending, so short arcs are turned
        // into straight moves here too. An element without a stored line contributes its
        // terminator alone.
        if (IsShortArc(e, m_unitMM)) {
            const std::string line = ShortArcLineText(e, m_unitMM);
            if (line.empty()) return false;
            word = CodeWordOf(line);
        } else if (i < s.m_arrLines.size()) {
            word = CodeWordOf(s.m_arrLines[i]);
        }
        m_x += word;
        const char t = Terminator(e, i);
        // An index stays valid when the growing text is reallocated. It counts from the start of
        // the whole text, which both passes share.
        m_lastTerminator = m_x.size();
        m_x += t;
        return true;
    }

    // Segment kind 3 has no name of its own among the roles.
    static constexpr uint8_t kSegCircleLike = 3;

    const ConversionInput& m_in;
    std::string& m_x;
    bool m_bottom;
    bool m_sp = false, m_p = false, m_unitMM = false;
    size_t m_lastTerminator = kNone;
    PathElement m_leadIn{};
    bool m_hasLeadIn = false;

public:
    size_t LastTerminator() const { return m_lastTerminator; }
};

// Ends the profile written so far with 'K' on its last terminator. False
// when it holds no terminator (only parameter blocks or nothing).
bool EndProfile(std::string& x, size_t lastTerminator) {
    if (lastTerminator == kNone || lastTerminator >= x.size()) return false;
    x[lastTerminator] = 'K';
    return true;
}

// from_chars does not skip spaces itself. Text without a leading number, or a number too large for
// int, leaves 0; " 12x" gives 12.
int PauseCodeValue(const std::string& text) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ') ++b;
    int v = 0;
    std::from_chars(b, e, v);
    return v;
}

}  // namespace

CodeDevice CodeDeviceOf(const CDeviceInfo& d) {
    CodeDevice c;
    c.transferMode = d.m_nTransferMode;
    c.highLevelActive = d.m_bHighLevelActive != 0;
    c.stopCode = d.m_nStopCode;
    c.pauseCode = d.m_strPauseCode;
    return c;
}

bool IsShortArc(const PathElement& e, bool unitMM) {
    return e.kind == kKindArc && e.length < (unitMM ? kShortArcMicrons / 1000.0 : kShortArcMicrons);
}

// Writes the arc's chord as a 3B line: both counts, the larger one again with its axis, then the
// quadrant. From (0, 0) to (0.003, 0.004) mm this is "B3B4B4GYL1;". Equal counts choose GX. The
// text is empty when a count cannot be formed.
std::string ShortArcLineText(const PathElement& arc, bool unitMM) {
    const double dx = arc.end.x - arc.start.x;
    const double dy = arc.end.y - arc.start.y;
    const std::optional<int64_t> cx = ToCount(dx, unitMM), cy = ToCount(dy, unitMM);
    if (!cx || !cy) return {};
    const int64_t x = *cx, y = *cy;
    const double a = VectorAngle(dy, dx, GeomTolerance{});
    constexpr double pi = std::numbers::pi;
    int quadrant;
    // A direction along an axis has a fixed digit: right is L1, up L2, left L3 and down L4. The
    // rounded counts decide, not the angle alone, so a dx of 0.0004 mm, which counts 0, already
    // makes an upward move L2.
    if (a <= pi / 2)
        quadrant = x != 0 ? 1 : 2;
    else if (a <= pi)
        quadrant = y != 0 ? 2 : 3;
    else if (a <= 3 * pi / 2)
        quadrant = x != 0 ? 3 : 4;
    else
        quadrant = y != 0 ? 4 : 1;
    std::string s = "B";
    AppendInt(s, x);
    s += 'B';
    AppendInt(s, y);
    s += 'B';
    if (x < y) {
        AppendInt(s, y);
        s += "GY";
    } else {
        AppendInt(s, x);
        s += "GX";
    }
    s += 'L';
    s += static_cast<char>('0' + quadrant);
    s += ';';
    return s;
}

void RewriteLinesAs3B(CEntityData& set) {
    LineWriterOptions options;
    options.dialect = kDialect3B;
    Point3 position{};
    for (const PathElement& e : set.m_arrElements) {
        if (e.IsMotion()) {
            position = e.start;
            break;
        }
    }
    int32_t counter = 1;
    // Line i must stay paired with element i, as Element reads it. Kinds without a formatter get
    // an empty line.
    set.m_arrLines.resize(set.m_arrElements.size());
    for (size_t i = 0; i < set.m_arrElements.size(); ++i) {
        PathElement& e = set.m_arrElements[i];
        std::string line;
        if (e.kind == kKindLine)
            FormatLineCode(e, position, line, counter, Point3{}, options);
        else if (e.kind == kKindArc || e.kind == kKindCircle)
            FormatArcCode(e, position, line, counter, Point3{}, options);
        else if (e.kind == kKindParameters)
            FormatParamCode(e, line, kDialect3B);
        set.m_arrLines[i] = std::move(line);
    }
}

// Edits the profiles in place. The rewriting comes first because RewriteLinesAs3B replaces every
// line and would overwrite the short-arc texts set at the end.
void PrepareProgramForSending(CEntityData& top, CEntityData& bottom) {
    // The code table knows only 3B words: an ISO program goes as the 3B
    // lines of the same elements (the receivers learn the dialect from
    // request 104).
    if (top.m_nCodeKind == 2) {
        RewriteLinesAs3B(top);
        if (!bottom.m_arrElements.empty()) RewriteLinesAs3B(bottom);
        top.m_nCodeKind = 0;
    }
    // At most one trailing element goes, and from the top alone. The bottom may then be one
    // longer, which BuildCodeText accepts; it refuses a shorter one. The lines are cut too, so
    // that none is left without its element.
    if (!top.m_arrElements.empty() && top.m_arrElements.back().kind > 3) {
        top.m_arrElements.pop_back();
        if (top.m_arrLines.size() > top.m_arrElements.size()) top.m_arrLines.resize(top.m_arrElements.size());
    }
    const bool unitMM = top.m_bUnitMM != 0;
    for (CEntityData* set : {&top, &bottom}) {
        for (size_t i = 0; i < set->m_arrElements.size(); ++i) {
            PathElement& e = set->m_arrElements[i];
            if (!IsShortArc(e, unitMM)) continue;
            const std::string text = ShortArcLineText(e, unitMM);
            if (text.empty()) continue;  // stays an arc, which the conversion refuses
            e.kind = kKindLine;
            if (i < set->m_arrLines.size()) set->m_arrLines[i] = text;
        }
    }
}

// Each profile's words are closed with 'K'. An empty string stands for failure, a stop request
// included, so the caller cannot tell the two apart by the text.
std::string BuildCodeText(const ConversionInput& in, std::stop_token stop) {
    std::string x;
    if (!in.top) return x;
    const CEntityData& t = *in.top;
    const size_t n = t.m_arrElements.size();
    const bool twoProfiles = t.m_nTrackMode >= 2 || (t.m_nTrackMode == 1 && t.m_bModeB != 0);
    if (twoProfiles) {
        // Element i of the bottom belongs to element i of the top: a shorter
        // bottom cannot be paired.
        if (!in.bottom || in.bottom->m_arrElements.size() < n) return {};
    }
    size_t chars = 0;
    for (size_t i = 0; i < n && i < t.m_arrLines.size(); ++i) chars += t.m_arrLines[i].size() / 2 + 2;
    x.reserve(twoProfiles ? 2 * chars + 16 : chars + 16);
    if (twoProfiles) {
        ElementPass pass(in, x, true);
        if (!pass.Run(n, stop)) return {};
        if (!x.empty() && !EndProfile(x, pass.LastTerminator())) return {};
    }
    ElementPass pass(in, x, false);
    if (!pass.Run(n, stop)) return {};
    if (x.empty() || !EndProfile(x, pass.LastTerminator())) return {};
    return x;
}

std::optional<std::string> MapCodeText(const std::string& text, const CodeDevice& device) {
    std::string codes;
    if (!MapCodeTextInto(text, device, codes)) return std::nullopt;
    return codes;
}

// Appends to codes, so a header already in it stays in front, and a failure restores the old
// length. "B12GXL1E" becomes 12, 17, 18, 29, 24, 5. Some texts share a code ('8' and L1 are both
// 24), so codes alone do not give the text back.
bool MapCodeTextInto(const std::string& text, const CodeDevice& device, std::string& codes) {
    const size_t start = codes.size();
    codes.reserve(start + text.size());
    const size_t n = text.size();
    auto fail = [&]() {
        codes.resize(start);
        return false;
    };
    const uint8_t pause = static_cast<uint8_t>(PauseCodeValue(device.pauseCode));
    auto rest = [&](size_t i, char c) { return i + 1 < n && text[i + 1] == c; };
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        int code = -1;
        switch (c) {
            case '0': code = 0; break;
            case '1': code = 17; break;
            case '2': code = 18; break;
            case '3': code = 3; break;
            case '4': code = 20; break;
            case '5': code = 5; break;
            case '6': code = 6; break;
            case '7': code = 23; break;
            case '8': code = 24; break;
            case '9': code = 9; break;
            case 'B': code = 12; break;
            case 'E': code = 5; break;
            case 'F': code = 229; break;
            case 'H': code = 197; break;
            case 'I': code = 213; break;
            case 'J': code = 165; break;
            case 'K': code = 85; break;
            case 'M': code = 245; break;
            case 'P': code = 149; break;
            case 'Q': code = 21; break;
            case 'W': code = 127; break;
            case 'Z': code = 31; break;
            case 'D': code = device.stopCode; break;
            case 'V': code = pause; break;
            // The two values differ in their low five bits, clear in 128 and set in 159. The
            // inversion below skips codes of 32 and above, so the choice is made here.
            case 'U': code = device.highLevelActive ? 128 : 159; break;
            case 'A':
                // The 13 bytes behind the letter are copied unread, because they are binary and
                // may look like letters. A block cut off by the end of the text fails the mapping.
                if (i + kParamBlockSize > n) return fail();
                codes.push_back(10);
                codes.append(text, i + 1, kParamBlockSize - 1);
                i += kParamBlockSize - 1;
                continue;
            case 'G':
                if (rest(i, 'X')) code = 29;
                else if (rest(i, 'Y')) code = 30;
                if (code >= 0) ++i;
                break;
            case 'L':
                if (i + 1 < n) {
                    static const int kLine[4] = {24, 9, 27, 10};
                    const char d = text[i + 1];
                    if (d >= '1' && d <= '4') {
                        code = kLine[d - '1'];
                        ++i;
                    }
                }
                break;
            case 'S':
            case 'N':
                if (i + 2 < n && text[i + 1] == 'R' && text[i + 2] >= '1' && text[i + 2] <= '4') {
                    static const int kSr[4] = {18, 0, 17, 3};
                    static const int kNr[4] = {5, 23, 6, 20};
                    code = (c == 'S' ? kSr : kNr)[text[i + 2] - '1'];
                    i += 2;
                }
                break;
            default: break;
        }
        if (code < 0) return fail();
        codes.push_back(static_cast<char>(code));
    }
    // Up to transfer mode 2, codes below 32 are inverted in five bits unless the high level is
    // active: 5 (00101) becomes 26 (11010). Beginning at start leaves the packet header alone.
    if (device.transferMode <= 2) {
        for (size_t k = start; k < codes.size(); ++k) {
            char& ch = codes[k];
            const auto v = static_cast<uint8_t>(ch);
            if (v >= 32) continue;
            ch = static_cast<char>(device.highLevelActive ? (v & 31) : (~v & 31));
        }
    }
    return true;
}

// The block holds the number of codes, the packed codes, the size figure and a checksum, the
// 16-bit values high byte first. Codes 1 and 2 with figure 0 give 00 02 41 00 00 00 00 41 in
// hexadecimal. The count has 16 bits, so the caller must limit the codes, as ConvertProgram does.
std::string PackStoreBlock(const std::string& codes, uint16_t sizeFigure) {
    const size_t n = codes.size();
    std::string block;
    block.reserve(2 + (n * 5 + 7) / 8 + 4);
    block.push_back(static_cast<char>((n >> 8) & 0xFF));
    block.push_back(static_cast<char>(n & 0xFF));
    // Eight 5-bit codes fill five bytes, lowest bits first, so a code can lie across two: the
    // second puts its low 3 bits at the top of b[0] and the other 2 at the bottom of b[1].
    for (size_t g = 0; g < n; g += 8) {
        int c[8] = {};
        const size_t r = std::min<size_t>(8, n - g);
        // Each code counts as a signed byte and shifts right arithmetically,
        // so the high bits of codes of 32 and above spill into their
        // neighbours as the controllers' unpacking expects.
        for (size_t k = 0; k < r; ++k) c[k] = static_cast<int8_t>(codes[g + k]);
        uint8_t b[5];
        b[0] = static_cast<uint8_t>(c[0] | c[1] << 5);
        b[1] = static_cast<uint8_t>((c[3] << 5 | c[2]) << 2 | c[1] >> 3);
        b[2] = static_cast<uint8_t>(c[3] >> 1 | c[4] << 4);
        b[3] = static_cast<uint8_t>((c[6] << 5 | c[5]) << 1 | c[4] >> 4);
        b[4] = static_cast<uint8_t>(c[6] >> 2 | c[7] << 3);
        // A short last group writes just the bytes its codes reach: 3 codes are 15 bits and take 2
        // bytes, padded with zeros.
        const size_t bytes = (5 * r + 7) / 8;
        block.append(reinterpret_cast<const char*>(b), bytes);
    }
    block.push_back(static_cast<char>(sizeFigure >> 8));
    block.push_back(static_cast<char>(sizeFigure & 0xFF));
    // The sum covers the packed codes and the size figure but not the count, and is taken before
    // its own two bytes are appended.
    uint32_t sum = 0;
    for (size_t i = 2; i < block.size(); ++i) sum += static_cast<uint8_t>(block[i]);
    block.push_back(static_cast<char>((sum >> 8) & 0xFF));
    block.push_back(static_cast<char>(sum & 0xFF));
    return block;
}

// The packet comes in with the request's header and leaves with the program behind it. The limit
// on the number of codes applies to request 105 alone. A failure adds no codes, though a short
// header may have been filled up to 12 bytes.
int ConvertProgram(uint8_t code, const ConversionInput& in, std::string& packet, std::stop_token stop) {
    const std::string text = BuildCodeText(in, stop);
    if (text.empty()) return kConvertFailed;
    if (code == 105) {
        std::optional<std::string> codes = MapCodeText(text, in.device);
        if (!codes || codes->empty()) return kConvertFailed;
        if (codes->size() > kMaxStoreCodes) return kConvertTooLong;
        packet += PackStoreBlock(*codes, in.sizeFigure);
        return kConvertOk;
    }
    if (packet.size() < 12) packet.resize(12, 'A');
    // The codes go straight behind the header: a long program is held
    // twice (text and packet), not three times.
    const size_t header = packet.size();
    if (!MapCodeTextInto(text, in.device, packet)) return kConvertFailed;
    // The length figure is the number of codes plus 7, in four bytes with the highest first: 1000
    // codes give 1007, sent as 00 00 03 EF. It has to wait until the codes are counted.
    const uint64_t n = packet.size() - header + 7u;
    packet[6] = static_cast<char>((n >> 24) & 0xFF);
    packet[7] = static_cast<char>((n >> 16) & 0xFF);
    packet[8] = static_cast<char>((n >> 8) & 0xFF);
    packet[9] = static_cast<char>(n & 0xFF);
    packet[10] = static_cast<char>(in.sizeFigure >> 8);
    packet[11] = static_cast<char>(in.sizeFigure & 0xFF);
    return kConvertOk;
}

// Runs on the calling thread and changes the device's working copies. The input merely points at
// these profiles, so nothing may alter them until the call returns.
int ConvertDeviceProgram(CMessageItem& item, CDeviceInfo& device, uint16_t sizeFigure) {
    PrepareProgramForSending(device.m_workTop, device.m_workBottom);
    ConversionInput in;
    in.top = &device.m_workTop;
    in.bottom = &device.m_workBottom;
    in.device = CodeDeviceOf(device);
    in.sizeFigure = sizeFigure;
    return ConvertProgram(item.m_nCode, in, item.m_strPacket);
}

namespace {

// Splits at spaces, so a space inside a piece is written as its hexadecimal value: "G0\20X" is the
// single piece "G0 X".
std::vector<std::string> ListPieces(const std::string& list) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t sp = list.find(' ', pos);
        if (sp == std::string::npos) sp = list.size();
        if (sp > pos) {
            // "\XX" (two hexadecimal digits) stands for the byte XX.
            std::string piece;
            for (size_t i = pos; i < sp; ++i) {
                auto hex = [](char ch) {
                    if (ch >= '0' && ch <= '9') return ch - '0';
                    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
                    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
                    return -1;
                };
                if (list[i] == '\\' && i + 2 < sp && hex(list[i + 1]) >= 0 && hex(list[i + 2]) >= 0) {
                    piece.push_back(static_cast<char>(hex(list[i + 1]) * 16 + hex(list[i + 2])));
                    i += 2;
                } else {
                    piece.push_back(list[i]);
                }
            }
            // Callers depend on this: an empty piece is found at every position, and
            // DeleteListedTexts would not advance.
            if (!piece.empty()) pieces.push_back(std::move(piece));
        }
        pos = sp + 1;
    }
    return pieces;
}

}  // namespace

// The pieces apply in list order, each to what the previous one left. Text joined by a deletion is
// not searched again for the same piece: taking "ab" from "aabb" leaves "ab".
void DeleteListedTexts(std::string& text, const std::string& list) {
    for (const std::string& piece : ListPieces(list)) {
        // One pass that copies what stays: linear in the text.
        std::string out;
        out.reserve(text.size());
        size_t pos = 0;
        for (;;) {
            const size_t at = text.find(piece, pos);
            if (at == std::string::npos) break;
            out.append(text, pos, at - pos);
            pos = at + piece.size();
        }
        if (pos == 0) continue;
        out.append(text, pos, std::string::npos);
        text.swap(out);
    }
}

// Deletes the whole line around a match with its "\r\n". For "M0" in "G1\r\nM0\r\nG2" the line
// begins at 4 and its end is found at 6, so bytes 4 to 7 go.
void DeleteLinesContaining(std::string& text, const std::string& list) {
    for (const std::string& piece : ListPieces(list)) {
        // Scans the original text once and copies what stays; after a
        // deleted line the search goes on where that line began, which in
        // the original is just behind its "\r\n".
        std::string out;
        size_t copied = 0;
        size_t pos = 0;
        for (;;) {
            const size_t at = text.find(piece, pos);
            if (at == std::string::npos) break;
            // For a match at 0, at - 1 would wrap round and make rfind search the whole text.
            const size_t lf = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
            const size_t begin = std::max(copied, lf == std::string::npos ? size_t{0} : lf + 1);
            const size_t crlf = text.find("\r\n", at);
            // A match in a last line without a line end ends the work.
            if (crlf == std::string::npos) break;
            if (out.empty()) out.reserve(text.size());
            out.append(text, copied, begin - copied);
            copied = crlf + 2;
            pos = copied;
        }
        if (copied == 0) continue;
        out.append(text, copied, std::string::npos);
        text.swap(out);
    }
}

// The job, which must not be null, moves into the thread, so the profiles it reads belong to that
// thread. done is called there too, and not at all after a stop. Destroying the returned jthread
// requests the stop and waits for the thread, which looks for it once per 1024 elements and after
// the conversion.
std::unique_ptr<std::jthread> StartCheckProgramThread(std::unique_ptr<ConversionJob> job,
                                                      std::function<void(ConversionResult)> done) {
    return std::make_unique<std::jthread>(
        [job = std::move(job), done = std::move(done)](std::stop_token stop) {
            job->input.top = &job->top;
            job->input.bottom = &job->bottom;
            ConversionResult r;
            r.layout = job->layout;
            r.device = job->device;
            r.seq = job->seq;
            std::string packet = job->header;
            r.result = ConvertProgram(job->code, job->input, packet, stop);
            // A stopped conversion comes back as a failure, so this test must come first to keep
            // it from being reported as one.
            if (stop.stop_requested()) return;
            if (r.result == kConvertOk) r.packet = std::move(packet);
            if (done) done(std::move(r));
        });
}

}  // namespace sparvik
