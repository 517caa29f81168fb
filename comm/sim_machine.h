// The machine behind one address of the simulated controller: its state
// and status bytes, axes X, Y, U, V that move at a set speed, gratings,
// block stop, options and HF values. The machine commands change it as a
// controller would; a start block runs the program the controller holds,
// segment by segment at the axis speed, from the segment and in the
// direction the block names; the state poll is answered in the status
// layouts; a test can inject a pause or an alarm. Qt-free; the controller
// calls it under its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/sim_machine_path.h"
#include "comm/status_report.h"

namespace sparvik {

class SimMachine {
public:
    // The reply layout of the state poll: 119 for transfer modes 0..2,
    // 139 or 140 for the programming controllers.
    void SetReportLayout(uint8_t reply) { m_layout = reply; }
    // Axis speed in micrometres per second (moves, return to zero and the
    // wire along a running program).
    void SetSpeed(uint32_t umPerSecond) { m_speed = umPerSecond; }
    // The program the controller holds, as its segment records (for two
    // profiles the segments of one profile come first); a start runs it.
    void LoadProgram(std::vector<C3BRecord> segments, uint32_t profileSegments);
    // A run under way (also while it pauses).
    bool Running() const { return m_run.active; }

    // Handles a complete request frame of the machine commands; fills the
    // answer's packet bytes 2.. and body. False for codes it leaves alone.
    bool Answer(const std::string& frame, std::array<uint8_t, 8>& packet, std::vector<uint8_t>& body);
    // Time passes: moves advance and end, a running program goes on.
    void Advance(uint32_t ms);

    // A pause the machine takes by itself with a stop cause (bits 3..6), or
    // an alarm that stops a run the same way.
    void InjectPause(uint8_t cause);
    // The report the poll would get now (event flags included).
    StatusReport Report() const;

    // State, open to tests.
    uint8_t status = 0x03;   // S: real cutting, forward
    uint8_t status2 = 0x00;
    uint8_t runState = 0;    // T
    uint8_t eventFlags = 0;  // sent with the next report, then cleared
    std::array<int32_t, 4> axes{};  // X, Y, U, V
    std::array<int32_t, 3> gratings{};
    int32_t remaining = 0;
    uint8_t tracking = 0;
    uint8_t speedLimit = 0;
    uint8_t optionByte1 = 0;
    bool autoTracking = true;
    bool pumpOn = false, drumOn = false;
    int32_t blockStop = -1;
    std::string hfPayload;  // the last command 144 as sent
    // What the state and settings requests read back: the segment under
    // way and its record (141), the coordinate offsets (164), the
    // identification (101), the machine-parameter block (167) and the
    // guide-wheel geometry (172).
    int32_t currentSegment = 0;
    std::array<uint8_t, 14> segmentRecord{};
    std::array<int32_t, 4> offsets{};
    std::vector<uint8_t> identification;
    std::array<uint8_t, 28> machineParams{};
    std::array<uint8_t, 9> guideGeometry{};
    std::vector<uint8_t> commands;  // machine command codes taken, in order

private:
    struct Move {
        int axis = -1;         // 0..3, -1 none
        int32_t target = 0;
        bool endless = false;  // count 0: until stopped
        int direction = 1;
    };
    void StartMove(int axis, bool plus, uint32_t count);
    void EndMoves();
    void StateChanged() { eventFlags |= kEventRefresh; }
    // A start block (11, 18, 155): false when it is refused.
    bool Start(uint8_t code, const std::string& block);
    void EnterSegment(size_t index, bool hf = true);
    // HF off along a jump, on along a cut (real cutting only).
    void SetHfForSegment();
    // Whether the machine stops at the end of this segment: a pause code,
    // a jump, or the move before a jump.
    bool PausesAfter(size_t index) const;
    void Walk(double distance);
    // The length the wire travels along a segment: the longer of its two
    // profiles when the run guides the wire along both.
    double TravelLength(size_t index) const;
    void PlaceWire();
    // Sets the guides so that the wire passes the top profile's point at
    // the top of the workpiece and the bottom profile's at its bottom, in
    // the station's measure of the two guides.
    void PlaceGuides(SimPoint top, SimPoint bottom);
    void EndRun();
    // After a status report went out with these event flags.
    void Reported(uint8_t reply, uint8_t flags);

    struct Run {
        bool active = false;
        bool backward = false;
        size_t index = 0;   // the segment under way, 0-based
        size_t last = 0;    // the run's end segment, 0-based
        double into = 0.0;  // distance travelled along it
        // At the end of the last segment, still executing until a report
        // has told the station where the wire stopped.
        bool finishing = false;
        // The station has asked for the segment under way (141) since it
        // began.
        bool segmentTold = false;
    };

    uint8_t m_layout = kReplyStatusC;
    uint32_t m_speed = 10000;
    std::vector<Move> m_moves;
    uint32_t m_carry = 0;  // milli-micrometres not yet moved
    std::vector<C3BRecord> m_records;
    std::vector<SimPiece> m_path;
    uint32_t m_profileSegments = 0;
    // A two-profile program: the bottom profile's segments first, then the
    // top's; m_path walks the bottom, m_topPath the top from its own start.
    bool m_twoProfiles = false;
    std::vector<SimPiece> m_topPath;
    // The guide geometry of a start block with geometry, in micrometres
    // (the wheel diameter in millimetres).
    struct Geometry {
        bool given = false;
        double centreDistance = 0.0, thickness = 0.0, lowerWheel = 0.0, wheelDiameter = 0.0;
    };
    Geometry m_geometry;
    // The run guides the wire along both profiles (a special-shape start).
    bool m_bothProfiles = false;
    Run m_run;
};

}  // namespace sparvik
