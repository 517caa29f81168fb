/*
 * Turns what the operator typed and what the controller reported into a ready DeviceCommand, a
 * plan with refusal flags, a decoded view or nothing. Nothing is sent from here; the caller queues
 * the result. Typed millimetres are scaled to micrometres, truncated toward zero and compared with
 * the field's range while still wide, and only then narrowed for the builders of machine_commands.
 * Two jobs span several calls: PlanMoveToPoint is followed by SecondMove, which share the caller's
 * sequence byte, and GratingMeasurement steps through phases 0, 1 and 2 as moves end and answers
 * arrive. The decoders check the body's length before they read a byte.
 */
#include "control/machine_dialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace sparvik {

namespace {

// Blanks inside the text go too, so "1 000" is read as 1000.
std::string WithoutBlanks(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(c);
    return s;
}

// Asked before a double is cast to int32_t, because a cast of a value out of range is undefined.
// Both bounds are exact as doubles.
bool FitsI32(double v) { return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0; }

// Low byte first. Bit 23 is the sign and is copied into the top byte: FF FF FF gives -1, and 00 00
// 80 gives -8388608.
int32_t S24(const uint8_t* p) {
    uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    if (u & 0x800000u) u |= 0xFF000000u;
    return static_cast<int32_t>(u);
}
// For a value whose three bytes lie apart in the report: the indexes come high byte first and are
// put in the order S24 reads.
int32_t Spread24(const uint8_t* b, size_t hi, size_t mid, size_t lo) {
    const uint8_t p[3] = {b[lo], b[mid], b[hi]};
    return S24(p);
}
// Put together as unsigned, so that the top byte can reach the sign bit without a signed shift.
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16Le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::optional<double> ParseTyped(std::string_view text) {
    const std::string s = WithoutBlanks(text);
    if (s.empty()) return std::nullopt;
    const char* first = s.data();
    // from_chars takes a leading minus but no plus, so the plus is stepped over here.
    if (*first == '+') ++first;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    // The whole text must be used up, so "12a" is refused and not read as 12. from_chars also
    // accepts "inf" and "nan", which the last test turns away.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long long> ParseTypedInt(std::string_view text) {
    const std::string s = WithoutBlanks(text);
    if (s.empty()) return std::nullopt;
    const char* first = s.data();
    if (*first == '+') ++first;
    long long v = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    // A fraction such as "5.0" stops at the point and is refused; a number too large for long long
    // comes back as an error.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// ---- return to zero ---------------------------------------------------

int ReturnZeroChoice(int32_t x, int32_t y, int32_t u, int32_t v) {
    return (x != 0 || y != 0 || (u == 0 && v == 0)) ? 1 : 2;
}

// Any choice other than 2 is sent as 1, so the payload holds one of these two values.
DeviceCommand ReturnZeroCommand(int choice) { return MachineAction(CMD_RETURN_ZERO, {choice == 2 ? 2 : 1}); }

// ---- move to point ----------------------------------------------------

std::optional<PlanePoint> MoveTarget(const MoveTargetInput& in) {
    // The guide wheel sizes are in millimetres while the points and the thickness are in the
    // program's unit. A program not in millimetres counts thousandths, so the sizes are multiplied
    // by 1000 to match.
    const double scale = in.unitMm ? 1.0 : 1000.0;
    const double t = in.thickness;
    // Each point is taken relative to the origin of its own set, top or bottom.
    const PlanePoint ar{in.a.x - in.aOrigin.x, in.a.y - in.aOrigin.y};
    const PlanePoint br{in.b.x - in.bOrigin.x, in.b.y - in.bOrigin.y};
    PlanePoint p;
    if (in.uv) {
        // The wire's lean between the guide wheels: a zero thickness or
        // guide distance has no lean to give.
        const double h1 = in.h1 * scale;
        // Written as a negated comparison so that a NaN is refused as well.
        if (!(t > 0.0) || !(h1 > 0.0)) return std::nullopt;
        const double r = h1 / t;
        // The offset between top and bottom grows in proportion to the height: with h1 100,
        // thickness 50 and an offset of 0.2, the target is 0.4.
        p = {r * (ar.x - br.x), r * (ar.y - br.y)};
    } else if (in.tilt) {
        if (!(t > 0.0)) return std::nullopt;
        // The line from the top point through the bottom one is carried on past the bottom by h3,
        // as a fraction of the thickness.
        const double r = in.h3 * scale / t;
        const double theta = std::atan((in.a.x - in.b.x) / t);
        const double dWheel = in.d * scale;
        // The wheel term is 0 for an upright wire and grows with the lean. It is subtracted from X
        // whichever way the wire leans, since the cosine is the same for both signs of theta.
        p = {br.x + r * (br.x - ar.x) - (dWheel / 2.0) * (1.0 / std::cos(theta) - 1.0), br.y + r * (br.y - ar.y)};
    } else {
        p = ar;
    }
    // Back to millimetres before the auxiliary offsets are added: those are always micrometres,
    // whatever the program's unit.
    if (!in.unitMm) {
        p.x /= 1000.0;
        p.y /= 1000.0;
    }
    p.x += in.auxX * 0.001;
    p.y += in.auxY * 0.001;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return p;
}

std::optional<DeviceCommand> SignedMove(int axis, long long count) {
    if (count == 0) return std::nullopt;  // a count of 0 would move until stopped
    // Negated as unsigned, because the smallest long long has no positive counterpart.
    const unsigned long long mag = count < 0 ? 0ull - static_cast<unsigned long long>(count) : count;
    if (mag > kMax24) return std::nullopt;
    return AxisMove(axis, count > 0, static_cast<uint32_t>(mag));
}

MovePlan PlanMoveToPoint(std::string_view targetX, std::string_view targetY, std::string_view currentX,
                         std::string_view currentY, bool uv) {
    MovePlan plan;
    const auto tx = ParseTyped(targetX), ty = ParseTyped(targetY);
    const auto cx = ParseTyped(currentX), cy = ParseTyped(currentY);
    if (!tx || !ty || !cx || !cy) {
        plan.refused = true;
        return plan;
    }
    // The distance is formed in micrometres and cut toward zero: from 0.25 to 1.5 mm gives 1250.
    const double dx = std::trunc(*tx * 1000.0 - *cx * 1000.0);
    const double dy = std::trunc(*ty * 1000.0 - *cy * 1000.0);
    // Compared before narrowing: 20000 mm would be 20000000, above the limit of 16777215. A target
    // equal to the current position is refused too, but without tooFar, so the caller can tell the
    // two apart.
    if (std::fabs(dx) > kMax24 || std::fabs(dy) > kMax24 || (dx == 0.0 && dy == 0.0)) {
        plan.refused = true;
        plan.tooFar = std::fabs(dx) > kMax24 || std::fabs(dy) > kMax24;
        return plan;
    }
    plan.dX = static_cast<int32_t>(dx);
    plan.dY = static_cast<int32_t>(dy);
    // Axes 1 and 2 are X and Y, 3 and 4 are U and V; the sequence byte holds the number of the
    // axis being moved.
    const int base = uv ? 3 : 1;
    if (plan.dX != 0) {
        plan.first = SignedMove(base, plan.dX);
        plan.sequence = static_cast<uint8_t>(base);
    } else {
        // With no first-axis distance the plan starts at sequence 2 or 4, for which SecondMove
        // gives nothing, so the second axis is not moved twice.
        plan.first = SignedMove(base + 1, plan.dY);
        plan.sequence = static_cast<uint8_t>(base + 1);
    }
    return plan;
}

std::optional<DeviceCommand> SecondMove(uint8_t& sequence, int32_t dY) {
    if ((sequence != 1 && sequence != 3) || dY == 0) return std::nullopt;
    auto c = SignedMove(sequence + 1, dY);
    // Advanced only when a command results. A repeated call then finds 2 or 4 and cannot order the
    // same move again.
    if (c) sequence = static_cast<uint8_t>(sequence + 1);
    return c;
}

// ---- gratings ---------------------------------------------------------

GratingPlan PlanGratingOp(GratingButton b, uint8_t state, const std::array<int32_t, 3>& g) {
    GratingPlan plan;
    if (state != 0) {
        plan.notIdle = true;
        return plan;
    }
    int32_t x = g[0], y = g[1];
    const int32_t z = g[2];
    switch (b) {
        case GratingButton::ZeroX: x = 0; break;
        case GratingButton::ZeroY: y = 0; break;
        case GratingButton::HalveX: x /= 2; break;  // toward zero
        case GratingButton::HalveY: y /= 2; break;
        case GratingButton::CentreX:
        case GratingButton::CentreY: {
            const bool isX = b == GratingButton::CentreX;
            // Centring moves the axis and leaves the grating values alone. The move goes against
            // the sign of the reading: a reading of 1000 gives 500 in the minus direction.
            const int32_t h = (isX ? g[0] : g[1]) / 2;
            if (h != 0 && std::abs(static_cast<long long>(h)) <= kMax24)
                plan.command = AxisMove(isX ? 1 : 2, h < 0, static_cast<uint32_t>(std::abs(static_cast<long long>(h))));
            return plan;
        }
    }
    // The block carries all three values, so one that does not fit, even an untouched one, leaves
    // the command empty.
    if (FitsGrating24(x) && FitsGrating24(y) && FitsGrating24(z)) plan.command = GratingBlock(x, y, z);
    return plan;
}

std::optional<DeviceCommand> SetZCommand(double enteredMm, const std::array<int32_t, 3>& g, uint8_t gratingBits) {
    const double zt = std::trunc(enteredMm * 1000.0);
    if (!std::isfinite(zt) || zt < -8388608.0 || zt > 8388607.0) return std::nullopt;
    const auto z = static_cast<int32_t>(zt);
    const bool xy = (gratingBits & 0x06) != 0;
    // With an X or Y grating present the entered value goes third and X keeps its reading. Without
    // them it takes the first place and the third is 0. The second place holds the Y reading in
    // both cases.
    const int32_t a = xy ? g[0] : z, b = g[1], c = xy ? z : 0;
    if (!FitsGrating24(a) || !FitsGrating24(b) || !FitsGrating24(c)) return std::nullopt;
    return GratingBlock(a, b, c);
}

std::optional<int> ComputeCompensation(double d, double m, int b) {
    // Both lengths must be non-zero and have the same sign; this also keeps the division below
    // from a zero d.
    if (!(m * d > 0.0)) return std::nullopt;
    // Evaluated in this order: the truncation of the last digit depends on it.
    const double c = std::fabs(1000.0 / d) * (std::fabs(m) + b * 0.001 * std::fabs(d) * 0.001 - std::fabs(d)) * 1000.0;
    // For d 100, m 100.5 and b 0 the result is 5000: half a millimetre in 100 mm is 5000 um per
    // metre. A non-zero b adds about b itself.
    const double t = std::trunc(c);
    if (!FitsI32(t)) return std::nullopt;
    return static_cast<int>(t);
}

GratingMeasurement::StartResult GratingMeasurement::Start(uint8_t version, bool offline, uint8_t state,
                                                          std::string_view lengthText, int comboIndex) {
    if (version < 59) return StartResult::OldFirmware;
    if (offline || state != 0) return StartResult::NotReady;
    // Unreadable text becomes length 0, which the count test below refuses. Length and axis are
    // stored even when the start is then refused.
    m_dLength = ParseTyped(lengthText).value_or(0.0);
    m_nAxis = static_cast<uint8_t>(comboIndex == 0 || comboIndex == 1 ? comboIndex + 1 : 0);
    // Below a micrometre the count is 0, which the controller takes as
    // "move until stopped"; the empty third entry would be axis 3 (U).
    const double count = std::trunc(std::fabs(m_dLength) * 1000.0);
    if (m_nAxis == 0 || count < 1.0 || count > kMax24) return StartResult::NeedsAxisLength;
    m_bMeasuring = 1;
    m_nPhase = 0;
    m_nReports = 0;
    return StartResult::Started;
}

// 250 um in the same direction as the measuring move that follows.
DeviceCommand GratingMeasurement::FirstMove() const { return AxisMove(m_nAxis, m_dLength > 0.0, 250); }

bool GratingMeasurement::OnMoveEnded() {
    if (!m_bMeasuring) return false;
    // The phase stays 0 here; it is the answer to command 55 that moves it on, in
    // OnGratingStepAnswer.
    if (m_nPhase == 0) return true;
    // The measuring move has ended, and only from now on do position reports count.
    if (m_nPhase == 1) m_nPhase = 2;
    return false;
}

std::optional<DeviceCommand> GratingMeasurement::OnGratingStepAnswer() {
    if (!m_bMeasuring || m_nPhase != 0) return std::nullopt;
    const auto count = static_cast<uint32_t>(std::trunc(std::fabs(m_dLength) * 1000.0));
    // Set before the move is handed out, so a second answer to 55 does not start the move again.
    m_nPhase = 1;
    return AxisMove(m_nAxis, m_dLength > 0.0, count);
}

std::optional<int32_t> GratingMeasurement::OnPositionReport(int32_t gx, int32_t gy) {
    if (!m_bMeasuring || m_nPhase != 2) return std::nullopt;
    // The first three reports of phase 2 are only counted; the fourth gives the reading and clears
    // m_bMeasuring, so later ones are ignored.
    if (m_nReports > 2) {
        m_bMeasuring = 0;
        return m_nAxis == 1 ? gx : gy;
    }
    ++m_nReports;
    return std::nullopt;
}

std::optional<DeviceCommand> GratingMeasurement::Cancel(uint8_t state) const {
    // The low four bits of the state must be 4. The measurement itself is not ended here; Stop
    // does that.
    if (!m_bMeasuring || (state & 0x0F) != 4) return std::nullopt;
    return MachineAction(CMD_LEAVE_OPERATION, {3});
}

// ---- status reports ---------------------------------------------------

std::optional<ReportView> DecodeReport(uint8_t code, const uint8_t* b, size_t size) {
    ReportView r;
    switch (code) {
        case 119:
            // This report has no axis positions, so positions stays false and x and y stay 0.
            if (size < 16) return std::nullopt;
            r.state = b[3];
            r.gratings = true;
            r.gx = S24(b + 7);
            r.gy = S24(b + 10);
            return r;
        case 139:
            if (size < 29) return std::nullopt;
            r.state = b[15];
            r.positions = true;
            r.x = I32(b);
            r.y = I32(b + 4);
            r.gratings = true;
            r.gx = S24(b + 20);
            r.gy = S24(b + 23);
            return r;
        case 140:
            if (size < 30) return std::nullopt;
            r.state = b[23];
            r.positions = true;
            // X and Y use three bytes of each group of four; the fourth, b[3] and b[7], belongs to
            // the X grating value.
            r.x = S24(b);
            r.y = S24(b + 4);
            r.gratings = true;
            r.gx = Spread24(b, 3, 7, 11);
            // The low byte is at 24, not 23, because byte 23 is the state.
            r.gy = Spread24(b, 15, 19, 24);
            return r;
        default: return std::nullopt;
    }
}

std::optional<std::array<int32_t, 4>> DecodeAuxOffsets(const uint8_t* b, size_t size) {
    if (size < 16) return std::nullopt;
    return std::array<int32_t, 4>{I32(b), I32(b + 4), I32(b + 8), I32(b + 12)};
}

// ---- block stop ---------------------------------------------------------

BlockStopPlan PlanBlockStop(long long typed, bool backward, int segmentCount, bool pause) {
    BlockStopPlan plan;
    // The stop is set on the segment after the typed one, or before it when going backward: 10
    // gives 11 or 9.
    const long long s = typed + (backward ? -1 : 1);
    // One past the last segment is still accepted: with 100 segments, 100 forward gives 101, while
    // 1 backward gives 0 and is refused.
    if (s < 1 || s - 1 > segmentCount) {
        plan.outOfProgram = true;
        return plan;
    }
    if (s > 65535) {
        plan.above16Bits = true;
        return plan;
    }
    // Low byte first: segment 300 is sent as 0x2C, 0x01.
    plan.command = MachineAction(CMD_BLOCK_STOP, {static_cast<int>(s & 0xFF), static_cast<int>(s >> 8), pause ? 1 : 0});
    return plan;
}

DeviceCommand DeleteBlockStop() { return MachineAction(CMD_BLOCK_STOP, {0xFF, 0xFF, 0}); }

// ---- auxiliary coordinates ----------------------------------------------

std::optional<DeviceCommand> AuxCommand(AuxButton b, uint8_t system, double x, double y) {
    double vx = std::trunc(x * 1000.0), vy = std::trunc(y * 1000.0);
    switch (b) {
        case AuxButton::Modify: break;
        case AuxButton::ZeroX: vx = 0.0; break;
        // Halved from the entered millimetres, not from the truncated value, so the cut toward
        // zero happens once. The other axis is sent along unchanged.
        case AuxButton::HalveX: vx = std::trunc(x * 500.0); break;
        case AuxButton::ZeroY: vy = 0.0; break;
        case AuxButton::HalveY: vy = std::trunc(y * 500.0); break;
    }
    if (!FitsI32(vx) || !FitsI32(vy)) return std::nullopt;
    return AuxCoordinates(system, static_cast<int32_t>(vx), static_cast<int32_t>(vy));
}

std::optional<DeviceCommand> AuxCentre(int axis, double v) {
    const double h = std::trunc(v * 500.0);
    // The zero test matters most: AxisMove with a count of 0 would run until stopped.
    if (!std::isfinite(h) || h == 0.0 || std::fabs(h) > kMax24) return std::nullopt;
    // Against the sign of v, as in the grating centring: 10 mm gives 5000 in the minus direction.
    return AxisMove(axis, h < 0.0, static_cast<uint32_t>(std::fabs(h)));
}

// ---- tracking and speeds ----------------------------------------------

std::optional<TrackingReport> DecodeTrackingReport(const uint8_t* b, size_t size) {
    if (size < 5) return std::nullopt;
    TrackingReport r;
    r.autoMode = static_cast<int8_t>(b[0]) != 0;
    r.strength = b[1];
    r.idleCut = b[2];
    r.idleTravel = b[3];
    r.centring = b[4];
    return r;
}

DeviceCommand TrackSpeedCommand(const TrackSpeedValues& v, uint8_t version) {
    auto level = [](long long typed, uint8_t max) {
        // A maximum of 0 is raised to 1, since std::clamp needs an upper bound that is not below
        // the lower one.
        const long long top = std::max<long long>(max, 1);
        return static_cast<int>(std::clamp<long long>(typed, 1, top));
    };
    const int strength = static_cast<int>(std::clamp<long long>(v.strength, 1, 255));
    // Small-hole mode sets bit 1 of the option byte and also forces the automatic byte to 0; the
    // other option bits pass through.
    const int option = v.smallHole ? (v.optionByte | 0x02) : v.optionByte;
    DeviceCommand c{CMD_MACHINE_OPTIONS,
                    Bytes({15, v.autoSelected && !v.smallHole ? 1 : 0, strength, level(v.idleCut, v.maxIdleCut),
                           level(v.idleTravel, v.maxIdleTravel), level(v.centring, v.maxCentring), option}),
                    kTagMachineOptions, version > 67};
    return c;
}

// ---- tracking debug record ----------------------------------------------

int PulseOffset(int b) {
    static constexpr struct {
        int below, c;
    } kTable[] = {{32, 80},   {48, 78},   {64, 76},   {128, 74},  {256, 72},  {384, 66},  {512, 62},
                  {640, 60},  {768, 58},  {896, 56},  {1024, 54}, {1152, 52}, {1280, 50}, {1408, 48}};
    // The rows rise by their bound and the first one above b wins: 100 is below 128 and gives 74.
    // From 1408 on it is 46.
    for (const auto& row : kTable)
        if (b < row.below) return row.c;
    return 46;
}

std::optional<TrackDebugView> DecodeTrackDebug(const uint8_t* p, size_t size) {
    if (size < 15) return std::nullopt;
    TrackDebugView v;
    v.period = U16Le(p);
    const int b = U16Le(p + 2), a = U16Le(p + 4);
    v.openValue = U16Le(p + 6);
    v.shortValue = U16Le(p + 8);
    // 0.390625 is 100/256, so a byte of 128 reads as 50 percent.
    v.openRate = p[10] * 0.390625;
    v.shortRate = p[11] * 0.390625;
    v.tracking = p[12];
    v.idleCut = p[13];
    v.idleTravel = p[14];
    const int c = PulseOffset(b);
    // Otherwise width and interval stay empty, which also avoids a division by zero. Example: b
    // 114 has c 74, so d is 40 and the width 2.0; with a 246 the interval is 320 / 40 = 8.
    if (b > c) {
        const int d = b - c;
        v.width = d * 0.05;
        v.interval = static_cast<double>(a + b - d) / d;
    }
    return v;
}

// ---- sampling parameters ------------------------------------------------

std::optional<SamplingBlock> DecodeSampling(const uint8_t* b, size_t size) {
    if (size < 8) return std::nullopt;
    SamplingBlock s;
    s.type = b[0];
    // High byte first here, unlike the debug record, which U16Le reads.
    s.p1 = static_cast<uint16_t>(b[1] << 8 | b[2]);
    s.p2 = static_cast<uint16_t>(b[3] << 8 | b[4]);
    s.p3 = static_cast<uint16_t>(b[5] << 8 | b[6]);
    s.p4 = b[7];
    return s;
}

std::optional<DeviceCommand> SamplingWriteCommand(int type, std::string_view t1, std::string_view t2,
                                                  std::string_view t3, std::string_view t4, uint8_t version) {
    if (type < 0 || type > 2) return std::nullopt;
    const auto p1 = ParseTypedInt(t1), p2 = ParseTypedInt(t2), p3 = ParseTypedInt(t3), p4 = ParseTypedInt(t4);
    if (!p1 || !p2 || !p3 || !p4) return std::nullopt;
    // Checked before the split into bytes, so that hi below gives at most 255, as Bytes expects.
    for (long long v : {*p1, *p2, *p3})
        if (v < 0 || v > 65535) return std::nullopt;
    if (*p4 < 0 || *p4 > 255) return std::nullopt;
    // From version 73 on a larger fourth value is lowered to 19 without a refusal: 50 is sent as
    // 19, while older versions get 50.
    const int q4 = version >= 73 ? static_cast<int>(std::min<long long>(*p4, 19)) : static_cast<int>(*p4);
    const auto hi = [](long long v) { return static_cast<int>(v >> 8); };
    const auto lo = [](long long v) { return static_cast<int>(v & 0xFF); };
    return DeviceCommand{CMD_SAMPLING_WRITE,
                         Bytes({type, hi(*p1), lo(*p1), hi(*p2), lo(*p2), hi(*p3), lo(*p3), q4, 100}), kTagHfParams,
                         true};
}

bool WheelValueValid(double v) { return std::isfinite(v) && v >= 1.0 && v <= 2000.0; }

}  // namespace sparvik
