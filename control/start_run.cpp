/*
 * Turns the operator's start request into the byte block a controller takes, and holds the rules
 * around it: segment ranges, alarm texts, taper marking and device readiness. StartValuesProblem
 * and BuildStartBlock both take the run's nature from ProgramKindOf, which reads the program's cut
 * mode, so the functions that set or clear that mode also decide the block's layout.
 * BuildStartBlock repeats the value check itself before it packs anything. RecognizeOrdinaryTaper
 * marks lead lines and ValidateTaperProgram later relies on such marks; both sign the angle by the
 * contour's turn. Apart from constant tables and one track engine, nothing is kept between calls.
 */
#include "control/start_run.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "cam/element_attr.h"
#include "cam/track_engine.h"
#include "config/device_info.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// The turn sense of a contour comes from the track engine's own walk; its
// tolerances are the drawing defaults, which never change here.
int RangeOrientation(const CEntityData& p, int first, int last) {
    // One const engine serves every call, so its tolerances are the same for recognition and
    // validation.
    static const TrackEngine engine;
    return engine.RangeOrientation(p.m_arrElements, first, last);
}

// A product that goes into a fixed-width field: truncated toward zero. The
// values were checked against their fields first, so it is finite and small.
int64_t Truncated(float v) { return static_cast<int64_t>(v); }

// Low byte first, whatever the host's byte order: 300 is 0x012C and goes out as 2C 01. Bits above
// the sixteenth are dropped without notice, so callers must have checked the range.
void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Keeps the low 24 bits only. The conversion to unsigned makes the shifts well defined for any
// input, but a value of 2^24 or more would lose its top, which is why fields are checked before
// packing.
void Put24(std::string& s, int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    s += static_cast<char>(u & 0xFF);
    s += static_cast<char>((u >> 8) & 0xFF);
    s += static_cast<char>((u >> 16) & 0xFF);
}
// The low half goes first, so the four bytes together are low byte first as well.
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The lower profile's start segment of a two-profile run.
uint64_t BottomStart(const CEntityData& program, bool backward, uint32_t start, uint32_t end) {
    // Forward, the lower profile's numbers follow the upper's: start 10 with end 40 gives 50. The
    // sum is made in 64 bits so that two large 32-bit numbers cannot wrap and then pass the 16-bit
    // check.
    if (!backward) return uint64_t{start} + end;
    // Backward, the result depends on the element count alone, not on start or end. With 40
    // elements it is 41, or 42 when the first element is a parameter record, which is stepped
    // over.
    const bool leadingRecord = !program.m_arrElements.empty() && program.m_arrElements[0].kind == kKindParameters;
    return uint64_t{program.m_arrElements.size()} + (leadingRecord ? 2 : 1);
}

}  // namespace

// Modes 1 to 3 carry geometry; 0 and anything above 3 run plain. Mode 1 is an ordinary taper only
// while the two-profile flag is 0, otherwise it runs as a pair like modes 2 and 3.
ProgramKind ProgramKindOf(const CEntityData& program) {
    const uint8_t m = program.CutMode();
    if (m == 0 || m > 3) return ProgramKind::Plain;
    if (m == 1 && program.TaperTwoProfiles() == 0) return ProgramKind::Taper;
    return ProgramKind::SpecialShape;
}

// Hand wins over direction: a backward hand run still uses the hand code, and its direction is
// told by the run byte inside the block.
uint8_t StartCommandCode(bool backward, bool hand) {
    if (hand) return CMD_START_HAND;
    return backward ? CMD_START_BACKWARD : CMD_START_FORWARD;
}

// The order of the checks decides which message the user sees: segment numbers first, then the
// geometry fields in the order of the table. Only the upper limit of the segments is tested here;
// StartRangeValid tests them against the program.
std::string StartValuesProblem(const CEntityData& program, const StartValues& v) {
    const ProgramKind kind = ProgramKindOf(program);
    const std::string segments = reinterpret_cast<const char*>(u8"段号设置错误，请检查后重新设置。");
    auto segmentFits = [](uint32_t s) { return s <= kMaxStartSegment; };
    if (!segmentFits(v.startSegment) || !segmentFits(v.endSegment)) return segments;
    if (kind == ProgramKind::Plain) return {};
    if (kind == ProgramKind::SpecialShape &&
        BottomStart(program, v.backward, v.startSegment, v.endSegment) > kMaxStartSegment)
        return segments;
    // The field limits are in mm, so a thickness of 40000 in a micrometre program is compared as
    // 40.
    const double thicknessMm = program.m_bUnitMM ? double(v.thickness) : double(v.thickness) / 1000.0;
    // Each value is paired with its field so that the message can name it. A special shape carries
    // no angle, so 0 stands in for it and a leftover taperAngle cannot refuse the start.
    const std::pair<double, const NumberField*> checks[] = {
        {v.wheelDiameter, &kWheelDiameterField},        {v.wheelDistance, &kWheelDistanceField},
        {v.lowerWheelHeight, &kLowerWheelHeightField},  {v.minArcRadius, &kMinArcRadiusField},
        {thicknessMm, &kThicknessField},
        {kind == ProgramKind::Taper ? double(v.taperAngle) : 0.0, &kTaperAngleField},
    };
    for (const auto& [value, field] : checks)
        if (!FitsField(value, *field)) return FieldRangeMessage(*field);
    return {};
}

// Byte layout: run, kind, segments, five 24-bit lengths, then four closing bytes. That is 2 + 2 +
// 15 + 4 = 23 forward and two more backward, where both segments are carried. A plain run stops
// after its segments, at 6 bytes.
std::optional<std::string> BuildStartBlock(const CEntityData& program, const StartValues& v) {
    // This must come before any packing: converting a NaN or an oversized float to an integer is
    // undefined, and Truncated makes no test of its own.
    if (!StartValuesProblem(program, v).empty()) return std::nullopt;
    const ProgramKind kind = ProgramKindOf(program);
    const int k = static_cast<int>(kind);
    std::string s;
    uint8_t run = static_cast<uint8_t>(v.run);
    // Run byte 3 exists only here; RunKind has no such value. Hand forward stays 2.
    if (v.backward && v.run == RunKind::Hand) run = 3;
    s += static_cast<char>(run);
    s += static_cast<char>(k);
    // Backward, the end segment is written before the start. From 300 down to 2 the block holds 2,
    // then 300.
    if (v.backward) {
        Put16(s, v.endSegment);
        Put16(s, v.startSegment);
    } else {
        Put16(s, v.startSegment);
        // A forward run with geometry omits the end segment, so the lengths that follow begin two
        // bytes earlier than in a backward block.
        if (k == 0) Put16(s, v.endSegment);
    }
    if (k == 0) return s;
    // Thickness is the one length held in the program's own unit; the others are in mm. All of
    // them leave in micrometres.
    const float thicknessUm = program.m_bUnitMM ? v.thickness * 1000.0f : v.thickness;
    Put24(s, Truncated(v.wheelDistance * 1000.0f));
    Put24(s, Truncated(thicknessUm));
    Put24(s, Truncated(v.lowerWheelHeight * 1000.0f));
    // Diameter in mm times 500 is the radius in micrometres: 31 mm gives 15500.
    Put24(s, Truncated(v.wheelDiameter * 500.0f));
    Put24(s, Truncated(v.minArcRadius * 1000.0f));
    // Both branches write exactly four bytes, so the block's length depends on direction and not
    // on which geometry kind it is.
    if (kind == ProgramKind::SpecialShape) {
        Put16(s, static_cast<uint32_t>(BottomStart(program, v.backward, v.startSegment, v.endSegment)));
        s += '\x02';
        s += '\x02';
    } else {
        const float a = v.taperAngle;
        // The angle goes out as a magnitude in millionths of a degree with the sign in the top
        // bit, not as two's complement. 1.5 is 0x0016E360 and -1.5 is 0x8016E360.
        auto word = static_cast<uint32_t>(Truncated(std::fabs(a) * 1000000.0f));
        if (a < 0) word |= 0x80000000u;
        Put32(s, word);
    }
    return s;
}

// An empty program refuses every start, since no number lies within 1..0. The 16-bit limit is
// tested apart from n because a program may hold more elements than the block can number. Order
// matters only backward, where start may equal end.
bool StartRangeValid(bool backward, uint32_t start, uint32_t end, size_t segmentCount) {
    const uint64_t n = segmentCount;
    auto inRange = [&](uint32_t v) { return v >= 1 && v <= n && v <= kMaxStartSegment; };
    if (!inRange(start) || !inRange(end)) return false;
    return !backward || start >= end;
}

// The range test comes first, so BottomStart is worked out only from numbers that exist in the
// program. Plain and taper programs need nothing more, as their blocks carry no bottom start.
bool StartSegmentsFit(const CEntityData& program, bool backward, uint32_t start, uint32_t end) {
    if (!StartRangeValid(backward, start, end, program.m_arrElements.size())) return false;
    return ProgramKindOf(program) != ProgramKind::SpecialShape ||
           BottomStart(program, backward, start, end) <= kMaxStartSegment;
}

std::optional<size_t> FindStartElement(const CEntityData& set, uint32_t start, bool backward) {
    const auto& v = set.m_arrElements;
    if (start == 0 || start > v.size()) return std::nullopt;
    // The index is signed so that a backward search can step to -1 and end the loop; an unsigned
    // one would wrap to a huge value.
    int64_t i = static_cast<int64_t>(start) - 1;
    const int64_t step = backward ? -1 : 1;
    // Starting at segment 2 of line, record, record, line, a forward search returns index 3.
    // Backward from segment 3 of the same program it returns 0.
    for (; i >= 0 && i < static_cast<int64_t>(v.size()); i += step)
        if (v[static_cast<size_t>(i)].kind <= kKindCircle) return static_cast<size_t>(i);
    return std::nullopt;
}

// ---- alarms ------------------------------------------------------------------

const std::string& AlarmTableText(int code) {
    // The texts are converted once, on the first call, and live until the program ends, so the
    // returned reference stays valid. Codes without a text share one empty string, which
    // ComposeAlarmText takes as "not in the table".
    static const std::string t8 = Cp936(u8"失步保护，请检查是否有失步或者光栅故障，非光栅故障排除后误差能自动找正");
    static const std::string t16 = Cp936(u8"光栅或者编码器通讯故障，请检查排除故障后核对后再执行");
    static const std::string t24 = Cp936(u8"拖板超程报警，请检查修复");
    static const std::string t32 = Cp936(u8"无高频超时,请检查是否断丝或者丝桶组件等发生故障");
    static const std::string t40 = Cp936(u8"穿丝失败，将停止穿丝，自动空走跳步到下一个轨迹加工");
    static const std::string t56 = Cp936(u8"回退超时，当前加工轨迹将停止，拆丝后自动空走跳步到下一个轨迹加工");
    static const std::string t64 = Cp936(u8"高频故障，请检查是否高频管发生击穿等故障");
    static const std::string t72 = Cp936(u8"自动穿丝系统异常，系统保护停机");
    static const std::string t96 = Cp936(u8"回退超时，请检查是否发生卡丝等故障");
    static const std::string none;
    switch (code) {
        case 8: return t8;
        case 16: return t16;
        case 24: return t24;
        case 32: return t32;
        case 40: return t40;
        case 56: return t56;
        case 64: return t64;
        case 72: return t72;
        case 96: return t96;
        default: return none;
    }
}

std::string ReplaceBarsWithName(const std::string& text, const std::string& name) {
    std::string out;
    out.reserve(text.size() + name.size() * 2);
    // The scan goes character by character from the front, because whether a byte is a lead byte
    // depends on what came before it. A lead byte at the very end has no partner and is copied
    // alone.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A lead byte takes the next byte with it: '|' (0x7C) is a valid
        // second byte of a double-byte character.
        if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else if (c == '|') {
            out += ',';
            out += name;
        } else {
            out += text[i];
        }
    }
    return out;
}

// With repeat at 0 the loop does not run, so spoken stays empty, no label is set and stepLoss
// stays false. A code that is neither 0, 1, 2 nor in the table gives the same result at any
// repeat.
AlarmText ComposeAlarmText(int code, int repeat, const std::string& pauseAlert, const std::string& finishAlert,
                           const std::string& faultAlert, const std::string& deviceName) {
    AlarmText a;
    std::string text;
    const std::string& table = AlarmTableText(code);
    for (int r = 0; r < repeat; ++r) {
        if (code == 0) {
            text += pauseAlert + ",";
        } else if (code == 1) {
            text += finishAlert + ",";
        } else if (code == 2) {
            text += faultAlert + ",";
        } else if (!table.empty()) {
            // The table's alarm is said once, after the fault alert.
            a.stateLabel = table;
            // Assigned rather than appended, so further rounds write the same text again instead
            // of lengthening it.
            text = faultAlert + "," + table + ",";
            if (code == 8) a.stepLoss = true;
        }
    }
    // Done last, over the whole text, so each repetition of an alert gets the device name.
    a.spoken = ReplaceBarsWithName(text, deviceName);
    return a;
}

// ---- start dialog segments -----------------------------------------------------

StartSegments InitialSegments(uint32_t initial, bool backward, uint32_t n, ProgramKind kind) {
    // A picked index of 9 becomes segment 10. Backward, 0 means the end of the program, so the run
    // opens at n. The results are not held to n here; RepairSegments does that for start and end.
    StartSegments s;
    if (backward) {
        s.start = initial ? initial + 1 : n;
        s.end = 1;
    } else {
        s.start = initial + 1;
        s.end = n;
    }
    // The lower profile uses the same positions shifted by n: with n = 40 and index 9, the bottom
    // runs forward from 50 to 80.
    if (kind == ProgramKind::SpecialShape) {
        if (backward) {
            s.bottomEnd = n + 1;
            s.bottomStart = initial ? initial + n + 1 : 2 * n;
        } else {
            s.bottomStart = initial + n + 1;
            s.bottomEnd = 2 * n;
        }
    }
    return s;
}

// Takes the full range in the new direction; a segment picked earlier is not carried over.
StartSegments SwappedSegments(bool backward, uint32_t n, ProgramKind kind) {
    StartSegments s;
    if (backward) {
        s.start = n;
        s.end = 1;
    } else {
        s.start = 1;
        s.end = n;
    }
    if (kind == ProgramKind::SpecialShape) {
        s.bottomStart = backward ? 2 * n : n + 1;
        s.bottomEnd = backward ? n + 1 : 2 * n;
    }
    return s;
}

// Each number is repaired by itself, and one that is in range is kept. The bottom numbers are left
// as they are.
void RepairSegments(StartSegments& s, bool backward, const CEntityData& program) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(program.m_arrElements.size(), 0xFFFFFFFFu));
    if (s.start == 0 || s.start > n) s.start = backward ? n : 1;
    if (s.end == 0 || s.end > n) s.end = backward ? 1 : n;
    // Runs after the repair, since end is used here as an index. The range test still matters for
    // an empty program, where the repaired end can be 0 or 1 with no element to look at.
    if (backward && s.end >= 1 && s.end <= n && program.m_arrElements[s.end - 1].kind == kKindParameters) ++s.end;
}

// ---- ordinary taper and pairs --------------------------------------------------

bool PointsNear(const Point3& a, const Point3& b, bool unitMM) {
    // The tolerance applies to each axis apart and is exclusive, so two points may be 9.999 off in
    // both X and Y and still count as one. A NaN coordinate is near nothing, and Z is ignored.
    const double tol = unitMM ? 0.01 : 10.0;
    return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol;
}

int FindContourEnd(const CEntityData& program, int s) {
    const auto& v = program.m_arrElements;
    if (s < 0 || static_cast<size_t>(s) >= v.size()) return -1;
    const bool mm = program.m_bUnitMM != 0;
    const PathElement& first = v[static_cast<size_t>(s)];
    // Only an arc can close on itself. For any other element the search begins with the one after
    // it.
    if (first.kind == kKindArc && PointsNear(first.end, first.start, mm)) return s;
    for (size_t j = static_cast<size_t>(s) + 1; j < v.size(); ++j) {
        // Records that are no motion keep other data where a move keeps its end.
        if (!v[j].IsMotion()) continue;
        if (PointsNear(v[j].end, first.start, mm)) return static_cast<int>(j);
    }
    return -1;
}

bool RecognizeOrdinaryTaper(CEntityData& program, float angle, float thicknessMm, const std::string& fileName) {
    auto& v = program.m_arrElements;
    // Capped well below the int limit so that m + 3 further down cannot overflow.
    const int count = static_cast<int>(std::min<size_t>(v.size(), std::numeric_limits<int>::max() / 2));
    // Three elements are the least that can match: lead-in, one closed arc, lead-out.
    if (count < 3 || v[0].kind != kKindLine) return false;
    // Angle, name, mode and thickness are stored before the shape is known to fit, and lead marks
    // are written as groups are found. A false result therefore leaves the program marked until
    // the caller clears it.
    program.SetTaper(angle);
    program.m_strFileName = fileName;
    program.SetCutMode(1);
    program.m_fThickness = thicknessMm * 1000.0f;
    int off = 0;
    int lastOut = -1;
    for (;;) {
        // off is the group's lead-in and off + 1 its first contour element. For a lead-in followed
        // by four sides, off = 0 gives l = 4 and the lead-out m = 5.
        const int l = FindContourEnd(program, off + 1);
        if (l <= 0) break;
        const int m = l + 1;
        if (m >= count || v[static_cast<size_t>(m)].kind != kKindLine) break;
        PathElement& in = v[static_cast<size_t>(off)];
        in.segmentKind = kSegLeadIn;
        in.moveFlags = 5;
        // A lead line keeps the taper angle and its signed form in the two
        // floats of its radius slot, where taper records keep theirs.
        in.SetTaper3B(angle);
        // Orientation 1 keeps the angle's sign and any other result reverses it, so each group is
        // signed by its own turn.
        in.SetTaperIso(RangeOrientation(program, off, m) == 1 ? angle : -angle);
        PathElement& out = v[static_cast<size_t>(m)];
        out.segmentKind = kSegLeadOut;
        out.moveFlags = 5;
        lastOut = m;
        // Another group needs a jump line at m + 1, a lead-in at m + 2 and at least one element
        // after that. With m = 5 the next group starts at 7.
        if (m + 3 < count && v[static_cast<size_t>(m) + 1].kind == kKindLine &&
            v[static_cast<size_t>(m) + 2].kind == kKindLine) {
            off = m + 2;
            continue;
        }
        break;
    }
    // The last lead-out must be the last element, so anything after it refuses the program. When
    // no group was found lastOut is -1, and the first test fails before it can be used as an
    // index.
    return lastOut == count - 1 && v[static_cast<size_t>(lastOut)].kind == kKindLine;
}

// Only the mode and the lead-in marks are taken back. Lead-out marks, the stored angle and the
// thickness stay.
std::vector<size_t> ClearTaper(CEntityData& program) {
    std::vector<size_t> changed;
    program.SetCutMode(0);
    for (size_t i = 0; i < program.m_arrElements.size(); ++i) {
        PathElement& e = program.m_arrElements[i];
        if (e.segmentKind != kSegLeadIn) continue;
        e.segmentKind = kSegContour;
        e.moveFlags = 0;
        changed.push_back(i);
    }
    return changed;
}

std::string ValidateTaperProgram(CEntityData& program, bool fromPanel, float panelAngle, float panelThicknessMm) {
    const float angle = fromPanel ? panelAngle : program.Taper();
    int code = 0;
    // Tested before the panel's values are stored, so a zero or NaN panel angle does not overwrite
    // the program's own.
    if (angle == 0.0f || std::isnan(angle)) code = 1;
    if (code == 0 && fromPanel) {
        program.SetTaper(panelAngle);
        program.m_fThickness = panelThicknessMm * 1000.0f;
    }
    auto& v = program.m_arrElements;
    // started turns true at the first lead-in; inContour says whether a lead still awaits its
    // partner; signPending holds until the first contour has been signed.
    bool started = false, inContour = false, signPending = true;
    size_t lead = 0;
    for (size_t i = 0; code == 0 && i < v.size(); ++i) {
        PathElement& e = v[i];
        // Circles and records are skipped, so they may stand anywhere, even before the first
        // lead-in.
        if (e.kind >= kKindCircle) continue;
        if (!started) {
            if (e.segmentKind != kSegLeadIn) {
                code = 2;
            } else {
                lead = i;
                started = inContour = true;
            }
        } else if (!inContour) {
            if (e.segmentKind == kSegLeadIn) {
                inContour = true;
            } else if (e.kind == kKindLine && i + 1 < v.size() &&
                       (v[i + 1].segmentKind == kSegLeadIn || v[i + 1].kind == kKindTaper)) {
                e.segmentKind = kSegJump;
            } else {
                // Between contours, only a lead-in or a single line before the next one is
                // accepted.
                code = 3;
            }
        } else if (e.segmentKind == kSegLeadIn || e.segmentKind == kSegLeadOut) {
            // Either kind of lead mark closes an open contour, so a program whose closing lead is
            // marked as a lead-in also pairs up.
            inContour = false;
            // The sign waits for the closing lead because the turn is judged over the whole range
            // from lead to lead.
            if (signPending) {
                PathElement& l = v[lead];
                l.SetTaper3B(angle);
                const int o = RangeOrientation(program, static_cast<int>(lead), static_cast<int>(i));
                l.SetTaperIso(o == 1 ? angle : -angle);
                signPending = false;
            }
        } else if (e.segmentKind == kSegJump) {
            code = 5;
        }
    }
    // The elements ran out while a lead was still waiting for its partner.
    if (code == 0 && inContour) code = 6;
    if (code == 0) return {};
    // With the mode at 0 ProgramKindOf reports Plain, so a refused program no longer counts as a
    // taper.
    program.SetCutMode(0);
    switch (code) {
        case 1: return Cp936(u8"没有设定锥度。");
        case 2: return Cp936(u8"首条代码必须是引线。");
        case 3: return Cp936(u8"两个锥度轮廓之间必须为跳步线。");
        case 5: return Cp936(u8"锥度轮廓中间不应该有跳步。");
        default: return Cp936(u8"引导线不成对。");
    }
}

const std::string& IncompatibleTracksText() {
    static const std::string s = Cp936(u8"异型切割顶面和底面程序的轨迹不符合，请检查修正。");
    return s;
}

namespace {
// Leaves out untouched and returns false when the record cannot be read.
bool ReadInto(const CEntityData& track, const ElementAttrRef& ref, ElementAttr& out) {
    const std::optional<ElementAttr> attr = ReadElementAttr(track, ref);
    if (attr) out = *attr;
    return attr.has_value();
}
}  // namespace

bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) {
    const auto& a = top.m_arrElements;
    const auto& b = bottom.m_arrElements;
    // Only the top's mode is asked. Two empty programs are refused too, as there is nothing to
    // pair.
    if (a.empty() || a.size() != b.size() || top.CutMode() < 1) return false;
    // True from the start, so the first contour element is compared even when no lead precedes it.
    bool leadSeen = true;
    for (size_t i = 0; i < a.size(); ++i) {
        const PathElement& p = a[i];
        const PathElement& q = b[i];
        // Only circles and records must have equal kinds. Below that, a line may face an arc as
        // long as both have the same segment kind.
        if (p.kind >= kKindCircle) {
            if (q.kind != p.kind) return false;
            continue;
        }
        if (p.segmentKind != q.segmentKind) return false;
        if (leadSeen && p.segmentKind == kSegContour) {
            // The first contour element after a lead line: both faces must be
            // offset to the same side and cut the same way round.
            leadSeen = false;
            const auto ra = FindElementAttr(top, static_cast<int>(i));
            const auto rb = FindElementAttr(bottom, static_cast<int>(i));
            // Read into plain records: GCC 12 takes the optionals' fields
            // for uninitialized here (a false -Wmaybe-uninitialized).
            ElementAttr aa, ab;
            // When either face lacks a readable attribute the pair is not refused for it; the
            // direction test is simply left out.
            const bool both = ra && rb && ReadInto(top, *ra, aa) && ReadInto(bottom, *rb, ab);
            if (both && aa.tag == kElementAttrTagA && ab.tag == kElementAttrTagA && aa.directionRecorded != 0) {
                // Only the lowest bit of directionRecorded has to agree, so 129 matches 1 but not
                // 0. A top value of 0 skips the comparison, the turn sense included.
                if ((aa.directionRecorded & 1) != (ab.directionRecorded & 1) || aa.ccw != ab.ccw) return false;
            }
        } else if (p.moveFlags == 1) {
            leadSeen = true;
        }
    }
    return true;
}

std::string CheckDeviceReady(const CDeviceInfo& device) {
    if (device.m_bOffline) return Cp936(u8"USB通讯离线状态不能完成该操作。");
    // The run state is in the low four bits, so 1, 17 and 33 all count as running. Offline is
    // tested first and its message wins.
    if ((device.m_nRunState & 0x0F) == 1) return Cp936(u8"操作失败，设备当前正在运行程序。");
    return {};
}

bool TransferUnderWay(const CDeviceInfo& device) {
    if (device.m_bTransferPending) return true;
    for (const CMessageItem& item : device.m_queue)
        if (item.m_nCode == 105 || item.m_nCode == 130) return true;
    return false;
}

LineRange SelectionToRange(const std::vector<std::string>& lines, const std::string& selection) {
    LineRange r;
    if (selection.empty() || lines.empty()) return r;
    // Whole lines of the block, compared as lines: a per-line substring search
    // costs lines x block characters, hours on a long program.
    std::unordered_set<std::string_view> block;
    // The set holds views into selection, not copies, so it must not outlive the argument; it is
    // local and ends with the call.
    std::string_view rest(selection);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // The carriage return is dropped here and in inBlock, so a block with CRLF ends matches
        // lines stored without them.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are left out on both sides; otherwise one blank line in the block would
        // match every blank line of the program.
        if (!line.empty()) block.insert(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    auto inBlock = [&](const std::string& l) {
        std::string_view s(l);
        while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
        return !s.empty() && block.count(s) != 0;
    };
    for (size_t i = 0; i < lines.size(); ++i)
        if (inBlock(lines[i])) {
            r.first = static_cast<int>(i);
            break;
        }
    if (r.first < 0) return r;
    // Searches back from the end and stops at r.first at the latest, which is known to match, so
    // last is always set. The decrement inside the condition keeps the unsigned index from
    // wrapping.
    for (size_t i = lines.size(); i-- > static_cast<size_t>(r.first);)
        if (inBlock(lines[i])) {
            r.last = static_cast<int>(i) + 1;
            break;
        }
    return r;
}

}  // namespace sparvik
