#include "comm/sim_machine.h"

#include "comm/packet_reception.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sparvik {

namespace {

uint8_t PayloadByte(const std::string& frame, size_t i) {
    return frame.size() > 6 + i ? static_cast<uint8_t>(frame[6 + i]) : 0;
}
bool HasPayload(const std::string& frame) { return frame.size() > 6; }
int32_t Read24Be(const std::string& f, size_t at) {
    uint32_t u = static_cast<uint32_t>(PayloadByte(f, at)) << 16 | static_cast<uint32_t>(PayloadByte(f, at + 1)) << 8 |
                 PayloadByte(f, at + 2);
    if (u & 0x800000) u |= 0xFF000000u;
    return static_cast<int32_t>(u);
}

}  // namespace

StatusReport SimMachine::Report() const {
    StatusReport r;
    r.eventFlags = eventFlags;
    r.status = status;
    r.status2 = status2;
    r.runState = runState;
    r.x = axes[0];
    r.y = axes[1];
    r.u = axes[2];
    r.v = axes[3];
    r.remaining = static_cast<uint32_t>(std::max(remaining, 0));
    r.tracking = tracking;
    r.gratingX = gratings[0];
    r.gratingY = gratings[1];
    r.gratingZ = gratings[2];
    return r;
}

void SimMachine::InjectPause(uint8_t cause) {
    if ((runState & 0x0F) != 1) return;
    runState = 17;
    status2 = static_cast<uint8_t>((status2 & ~0x78) | (cause & 0x78));
    StateChanged();
}

void SimMachine::StartMove(int axis, bool plus, uint32_t count) {
    if (axis < 0 || axis > 3) return;
    Move m;
    m.axis = axis;
    m.direction = plus ? 1 : -1;
    m.endless = count == 0;
    m.target = axes[static_cast<size_t>(axis)] + m.direction * static_cast<int32_t>(count);
    m_moves.push_back(m);
}

void SimMachine::EndMoves() {
    m_moves.clear();
    if ((runState & 0x0F) == 3 || (runState & 0x0F) == 4) runState = 0;
    StateChanged();
}

void SimMachine::LoadProgram(std::vector<C3BRecord> segments, uint32_t profileSegments) {
    if (m_run.active) return;  // the running program stays
    m_records = std::move(segments);
    m_profileSegments = std::min<uint32_t>(profileSegments, static_cast<uint32_t>(m_records.size()));
    m_twoProfiles = m_profileSegments > 0 && m_records.size() == 2 * size_t{m_profileSegments};
    if (m_twoProfiles) {
        const auto half = m_records.begin() + m_profileSegments;
        m_path = BuildSimPath(std::vector<C3BRecord>(m_records.begin(), half));
        m_topPath = BuildSimPath(std::vector<C3BRecord>(half, m_records.end()));
    } else {
        m_path = BuildSimPath(m_records);
        m_topPath.clear();
    }
}

// The block's layout: [run kind, program kind, two 16-bit segment numbers
// low byte first (forward: start, end; backward: end, start)]; a forward
// block with geometry carries no end and runs to the end of the profile.
bool SimMachine::Start(uint8_t code, const std::string& block) {
    if (runState != 0 || m_profileSegments == 0 || block.size() < 6) return false;
    const auto b = [&block](size_t i) { return static_cast<uint8_t>(block[i]); };
    const uint8_t runKind = b(0), programKind = b(1);
    const bool backward = code == 18 || (code == 155 && runKind == 3);
    const size_t expected = programKind == 0 ? 6 : backward ? 25 : 23;
    if (block.size() != expected) return false;
    const uint32_t first = b(2) | b(3) << 8, second = b(4) | b(5) << 8;
    const uint32_t start = backward ? second : first;
    const uint32_t end = backward ? first : programKind == 0 ? second : m_profileSegments;
    const uint32_t n = m_profileSegments;
    if (start < 1 || start > n || end < 1 || end > n || (backward ? start < end : start > end)) return false;
    m_geometry = Geometry{};
    if (programKind != 0) {
        // The guide geometry: centre distance, thickness, lower wheel and
        // wheel diameter, each 24 bits low byte first.
        const size_t at = backward ? 6 : 4;
        const auto u24 = [&](size_t i) { return static_cast<double>(b(i) | b(i + 1) << 8 | b(i + 2) << 16); };
        m_geometry.given = true;
        m_geometry.centreDistance = u24(at);
        m_geometry.thickness = u24(at + 3);
        m_geometry.lowerWheel = u24(at + 6);
        m_geometry.wheelDiameter = u24(at + 9) / 500.0;
    }
    m_moves.clear();
    m_run = Run{};
    m_run.active = true;
    m_run.backward = backward;
    m_run.last = end - 1;
    runState = 1;
    // A special-shape program guides the wire along its two profiles; the
    // segment it reports is the bottom profile's, as status bit 6 says
    // (and a bit of 0x60 has the station ask for the full report, U and V
    // with X and Y).
    m_bothProfiles = programKind == 2 && m_twoProfiles;
    // Simulated machining runs the wire without cutting.
    const bool real = runKind != 1;
    status = static_cast<uint8_t>((status & ~0x43) | (real ? 0x01 : 0) | (backward ? 0 : 0x02) | 0x08 |
                                  (real ? 0x04 : 0) | (m_bothProfiles ? 0x40 : 0));
    status2 = static_cast<uint8_t>(status2 & ~0x78);
    EnterSegment(start - 1);
    PlaceWire();
    return true;
}

bool SimMachine::PausesAfter(size_t index) const {
    const uint8_t flag = m_records[index].bytes[13];
    if (flag == C3BRecord::kPauseFlag || flag == C3BRecord::kJumpFlag) return true;
    // The next move, past parameter switches, is a jump.
    for (size_t i = index + 1; i < m_records.size(); ++i) {
        if (m_records[i].IsParameter()) continue;
        return m_records[i].bytes[13] == C3BRecord::kJumpFlag;
    }
    return false;
}

void SimMachine::SetHfForSegment() {
    // A jump moves the wire without cutting: the HF is off along it and on
    // again where the cut goes on.
    if (!(status & 0x01)) return;
    const bool jump = m_records[m_run.index].bytes[13] == C3BRecord::kJumpFlag;
    status = static_cast<uint8_t>(jump ? status & ~0x04 : status | 0x04);
}

void SimMachine::EnterSegment(size_t index, bool hf) {
    m_run.index = index;
    if (hf) SetHfForSegment();
    m_run.into = 0.0;
    currentSegment = static_cast<int32_t>(index + 1);
    m_run.segmentTold = false;
    std::copy_n(m_records[index].bytes, segmentRecord.size(), segmentRecord.begin());
    // The station checks each new segment against its own program.
    eventFlags |= kEventCodeCheck;
}

double SimMachine::TravelLength(size_t index) const {
    const double bottom = m_path[index].length;
    if (!m_bothProfiles || index >= m_topPath.size()) return bottom;
    return std::max(bottom, m_topPath[index].length);
}

void SimMachine::PlaceGuides(SimPoint top, SimPoint bottom) {
    auto put = [](int32_t& axis, double v) {
        axis = static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
    };
    const Geometry& g = m_geometry;
    if (!(g.centreDistance > 0.0)) {
        // Without a guide distance the station reads the upper guide as the
        // top profile's point itself.
        put(axes[0], bottom.x);
        put(axes[1], bottom.y);
        put(axes[2], top.x);
        put(axes[3], top.y);
        return;
    }
    // The station: top = X + k1 U + c, bottom = X + k2 U + c (and Y, V
    // alike without c), k1 = (lower + thickness) / centre, k2 = lower /
    // centre, c the tilted wire's correction on the wheels.
    double u = 0.0, v = 0.0;
    if (g.thickness > 0.0) {
        u = (top.x - bottom.x) * g.centreDistance / g.thickness;
        v = (top.y - bottom.y) * g.centreDistance / g.thickness;
    }
    put(axes[2], u);
    put(axes[3], v);
    u = axes[2];
    v = axes[3];
    const double t = u / std::sqrt(g.centreDistance * g.centreDistance + v * v);
    const double c = g.wheelDiameter * (std::sqrt(1.0 + t * t) - 1.0) * 500.0;
    const double k2 = g.lowerWheel / g.centreDistance;
    put(axes[0], bottom.x - k2 * u - c);
    put(axes[1], bottom.y - k2 * v);
}

void SimMachine::PlaceWire() {
    const SimPiece& p = m_path[m_run.index];
    const double length = TravelLength(m_run.index);
    const double into = m_run.backward ? length - m_run.into : m_run.into;
    if (m_bothProfiles) {
        const SimPiece& q = m_topPath[m_run.index];
        const double f = length > 0.0 ? into / length : 0.0;
        PlaceGuides(q.At(f * q.length), p.At(f * p.length));
    } else {
        const SimPoint at = p.At(into);
        axes[0] = static_cast<int32_t>(std::lround(at.x));
        axes[1] = static_cast<int32_t>(std::lround(at.y));
    }
    remaining = length > 0.0 ? static_cast<int32_t>(p.count * (length - m_run.into) / length) : 0;
    eventFlags |= kEventPositions;
}

void SimMachine::Walk(double distance) {
    double left = distance;
    for (;;) {
        const double length = TravelLength(m_run.index);
        const double room = length - m_run.into;
        if (left < room) {
            m_run.into += left;
            break;
        }
        left -= room;
        m_run.into = length;
        if (m_run.index == m_run.last) {
            m_run.finishing = true;
            break;
        }
        // A segment ended by the pause code (D) holds the machine at its
        // end until the operator resumes; the next segment is entered then.
        // A jump has a D on either side: the machine stops before it (the
        // wire is taken out) and at its end (the wire is threaded again).
        const bool pause = !m_run.backward && (PausesAfter(m_run.index));
        // Stopped, the machine keeps the HF as it was until it goes on.
        EnterSegment(m_run.backward ? m_run.index - 1 : m_run.index + 1, !pause);
        if (pause) {
            runState = 17;
            break;
        }
    }
    PlaceWire();
}

// A controller reports the wire at the end of its program while it still
// executes, so that the station sees the last segment cut whole, and goes
// idle with the next report. Only a running report (139, 140) that carries
// the positions without asking for the code check counts, and only once the
// station has been told the last segment: it takes no track position from a
// code check nor from the tile's own poll (119), and it measures the cut on
// the segment it was last told, which a loaded station learns late.
void SimMachine::Reported(uint8_t reply, uint8_t flags) {
    if (!m_run.active || !m_run.finishing) return;
    if (m_run.segmentTold && reply != kReplyPollStatus && (flags & kEventPositions) && !(flags & kEventCodeCheck))
        EndRun();
    else
        eventFlags |= kEventPositions;
}

// The end of the last segment: the run ends there, HF and feed go off.
void SimMachine::EndRun() {
    PlaceWire();
    remaining = 0;
    m_run.active = false;
    runState = 0;
    status = static_cast<uint8_t>(status & ~0x4C);
    StateChanged();
}

void SimMachine::Advance(uint32_t ms) {
    if (m_run.active && !m_run.finishing && runState == 1) Walk(static_cast<double>(m_speed) * ms / 1000.0);
    if (m_moves.empty()) return;
    const uint64_t total = static_cast<uint64_t>(m_speed) * ms + m_carry;
    const int32_t step = static_cast<int32_t>(std::min<uint64_t>(total / 1000, 0x7FFFFFFF));
    m_carry = static_cast<uint32_t>(total % 1000);
    for (Move& m : m_moves) {
        int32_t& a = axes[static_cast<size_t>(m.axis)];
        if (m.endless) {
            a += m.direction * step;
            continue;
        }
        const int32_t left = std::abs(m.target - a);
        a += m.direction * std::min(left, step);
        if (a == m.target) m.axis = -2;
    }
    std::erase_if(m_moves, [](const Move& m) { return m.axis == -2; });
    if (m_moves.empty()) EndMoves();
}

bool SimMachine::Answer(const std::string& frame, std::array<uint8_t, 8>& packet, std::vector<uint8_t>& body) {
    if (frame.size() < 6) return false;
    const uint8_t code = static_cast<uint8_t>(frame[0]);
    const uint8_t tag = static_cast<uint8_t>(frame[5]);
    const uint8_t p0 = PayloadByte(frame, 0);
    const int low = runState & 0x0F;
    switch (code) {
        case 119: {
            const uint8_t select = tag & 0x1F;
            StatusReport r = Report();
            if (select == 9) {
                // Only the idle-cut bit.
                body.assign(12, 0);
                body[6] = static_cast<uint8_t>(optionByte1 & 0x02);
            } else {
                body = EncodeStatusReport(kReplyPollStatus, r);
                if (select <= 10) std::fill(body.begin() + 7, body.end(), 0);
            }
            const uint8_t sent = eventFlags;
            eventFlags = 0;
            Reported(code, sent);
            return true;
        }
        case 139:
        case 140: {
            // At the end of the run the last position goes out on its own:
            // the station stores a position that comes with a code check
            // without following the track, and would then see the wire
            // stand still on the last segment and never measure it.
            const uint8_t held = m_run.active && m_run.finishing && (eventFlags & kEventCodeCheck) ? eventFlags & kEventPositions : 0;
            eventFlags = static_cast<uint8_t>(eventFlags & ~held);
            body = EncodeStatusReport(code, Report());
            const uint8_t sent = eventFlags;
            eventFlags = held;
            Reported(code, sent);
            return true;
        }
        case 103:
        case 201:
            packet[2] = 0;
            return true;
        case 101:
            body = identification;
            return true;
        case 125:  // the simulation stopped: the state as it is
            body = {runState, status, status2};
            return true;
        case 141:
            m_run.segmentTold = true;
            body.assign(18, 0);
            for (int i = 0; i < 4; ++i) body[static_cast<size_t>(i)] = static_cast<uint8_t>(currentSegment >> (8 * i));
            std::copy(segmentRecord.begin(), segmentRecord.end(), body.begin() + 4);
            return true;
        case 142:
            body = {static_cast<uint8_t>(autoTracking ? 1 : 0), tracking, 0, 0, 0};
            return true;
        case 164:
            body.assign(16, 0);
            for (size_t k = 0; k < 16; ++k) body[k] = static_cast<uint8_t>(offsets[k / 4] >> (8 * (k % 4)));
            return true;
        case 167: body.assign(machineParams.begin(), machineParams.end()); return true;
        case 172: body.assign(guideGeometry.begin(), guideGeometry.end()); return true;
        default: break;
    }
    // A machine command: recorded, answered with an empty body, and applied.
    switch (code) {
        case 11:
        case 18:
        case 155:
            Start(code, frame.substr(6));
            break;
        case 12:  // stop: a run pauses
            if (low == 1) runState = 17;
            m_moves.clear();
            break;
        case 16:
            if (p0 == 0 && runState == 1) runState = 17;
            else if (p0 == 1 && runState == 17) {
                runState = 1;
                if (m_run.active) SetHfForSegment();
            }
            break;
        case 17: status = static_cast<uint8_t>(p0 ? status | 0x01 : status & ~0x01); break;
        case 20: status = static_cast<uint8_t>(p0 ? status | 0x04 : status & ~0x04); break;
        case 21: status = static_cast<uint8_t>(p0 ? status | 0x08 : status & ~0x08); break;
        case 23:
            if (low == 1) runState = 33;
            break;
        case 24:
            m_moves.clear();
            if (HasPayload(frame) && p0 == 6 && runState == 33)
                runState = 17;  // back-off left: paused where it came back to
            else
                runState = 0;
            // Leaving a run ends it where the wire stands.
            if (runState == 0) {
                m_run.active = false;
                status = static_cast<uint8_t>(status & ~0x40);
            }
            break;
        case 25:  // return to zero: [1] X and Y, [2] U and V
            if (runState == 0) {
                const int first = p0 == 2 ? 2 : 0;
                for (int a = first; a < first + 2; ++a)
                    if (axes[static_cast<size_t>(a)] != 0)
                        StartMove(a, axes[static_cast<size_t>(a)] < 0,
                                  static_cast<uint32_t>(std::abs(axes[static_cast<size_t>(a)])));
                if (!m_moves.empty()) runState = 3;
            }
            break;
        case 26:
            if (frame.size() >= 13 && (runState == 0 || runState == 17)) {
                const uint32_t count = PayloadByte(frame, 3) | PayloadByte(frame, 4) << 8 | PayloadByte(frame, 5) << 16;
                StartMove(p0 - 1, PayloadByte(frame, 1) == 1, count);
                if (runState == 0) runState = 4;
            }
            break;
        case 56:
            if (frame.size() >= 6 + 14 && p0 == 0x5A && PayloadByte(frame, 1) == 0xAF)
                gratings = {Read24Be(frame, 2), Read24Be(frame, 5), Read24Be(frame, 8)};
            break;
        case 143:
            if (p0 == 0 && frame.size() >= 6 + 7) optionByte1 = PayloadByte(frame, 6);
            if (p0 == 1) {
                autoTracking = PayloadByte(frame, 1) != 0;
                tracking = PayloadByte(frame, 2);
                if (frame.size() >= 6 + 7) optionByte1 = PayloadByte(frame, 6);
                status2 = static_cast<uint8_t>(autoTracking ? status2 & ~0x80 : status2 | 0x80);
                eventFlags |= kEventTracking;
            }
            break;
        case 144:
            hfPayload = frame.substr(6);
            if (hfPayload.size() == 11) {
                autoTracking = (PayloadByte(frame, 0) & 1) != 0;
                tracking = PayloadByte(frame, 1);
                speedLimit = PayloadByte(frame, 2);
            } else if (hfPayload.size() == 4) {
                autoTracking = PayloadByte(frame, 1) != 0;
                tracking = PayloadByte(frame, 2);
                speedLimit = PayloadByte(frame, 3);
            }
            break;
        case 149: {
            const int s = PayloadByte(frame, 0) | PayloadByte(frame, 1) << 8;
            blockStop = s == 0xFFFF ? -1 : s;
            break;
        }
        case 152: pumpOn = p0 != 0; break;
        case 153: drumOn = p0 != 0; break;
        case 133: break;
        default: return false;
    }
    commands.push_back(code);
    StateChanged();
    // The back-off, option and HF answers carry their values in the packet
    // alone, as the station's handlers read them (the station would also
    // read a body a controller announced, to stay in step).
    const bool packetOnly = code == 23 || code == 174 || code == 143 || code == 144 ||
                            BodyPolicyFor(code).kind == BodyPolicy::kNone;
    if (!packetOnly) body.assign(8, 0);
    return true;
}

}  // namespace sparvik
