// The machine-operation dialogs' decisions without windows: the move to a
// point and its two partial moves, the return-to-zero choice, the grating
// block operations and the linear-error measurement, the block stop, the
// auxiliary coordinates, tracking and speeds, and the decoders of what the
// controller answers these dialogs. Every count that goes into a 24-bit or
// 16-bit field is checked here and refused when it does not fit: a wrapped
// count moves the table somewhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/machine_commands.h"

namespace sparvik {

inline constexpr uint8_t CMD_GRATING_STEP = 55;
inline constexpr uint8_t CMD_TRACKING_READ = 142;
inline constexpr uint8_t CMD_TRACK_DEBUG = 146;
inline constexpr uint8_t CMD_SAMPLING_WRITE = 150;
inline constexpr uint8_t CMD_SAMPLING_READ = 151;
inline constexpr uint8_t CMD_AUX_OFFSETS = 164;
inline constexpr uint8_t CMD_AUTO_MEASURE = 171;
inline constexpr uint8_t kTagSamplingRead = 106;

inline constexpr uint32_t kMax24 = 0xFFFFFF;

// A number typed by the operator, blanks removed; nothing when the text is
// empty or not a finite number.
std::optional<double> ParseTyped(std::string_view text);
std::optional<long long> ParseTypedInt(std::string_view text);

// ---- return to zero ---------------------------------------------------

// 1 (XY) when X or Y is not 0, or when U and V are both 0; else 2 (UV).
int ReturnZeroChoice(int32_t x, int32_t y, int32_t u, int32_t v);
DeviceCommand ReturnZeroCommand(int choice);

// ---- move to point ----------------------------------------------------

struct PlanePoint {
    double x = 0.0, y = 0.0;
};

struct MoveTargetInput {
    bool uv = false;     // "UV移位"
    bool tilt = false;   // the XY/UV choice is enabled: taper or special-shape program, main coordinates
    PlanePoint a, b;     // the chosen point of element v-1 in the top and bottom sets
    PlanePoint aOrigin, bOrigin;
    double thickness = 0.0;            // program unit
    double h1 = 0.0, h3 = 0.0, d = 0.0;  // guide wheels, mm
    bool unitMm = false;               // the program holds millimetres
    int32_t auxX = 0, auxY = 0;        // offsets of the chosen auxiliary system, um (0 for the main one)
};

// The target in millimetres, or nothing when the geometry cannot give one
// (thickness or guide distance not above 0, or a result that is not finite):
// the target edits then stay as they are.
std::optional<PlanePoint> MoveTarget(const MoveTargetInput& in);

struct MovePlan {
    std::optional<DeviceCommand> first;
    uint8_t sequence = 0;  // 1..4 for the tile
    int32_t dX = 0, dY = 0;
    bool refused = false;  // "请输入正确的目标点位座标。"
    bool tooFar = false;   // a move past the 24-bit count: kAxisMoveTooFar
};
// The refusal of a move whose count does not fit the command's 24 bits.
inline constexpr const char8_t* kAxisMoveTooFar = u8"移轴距离超出范围，不能移轴。";
// OK of dialog 272 from the four edits' texts.
MovePlan PlanMoveToPoint(std::string_view targetX, std::string_view targetY, std::string_view currentX,
                         std::string_view currentY, bool uv);
// The end of the first move: the second one when sequence is 1 or 3 and the
// stored count is not 0; the sequence advances to 2 or 4 then.
std::optional<DeviceCommand> SecondMove(uint8_t& sequence, int32_t dY);
// Command 26 for a signed count; nothing when |count| does not fit 24 bits.
std::optional<DeviceCommand> SignedMove(int axis, long long count);

// ---- gratings ---------------------------------------------------------

enum class GratingButton { ZeroX, ZeroY, HalveX, HalveY, CentreX, CentreY };

struct GratingPlan {
    std::optional<DeviceCommand> command;
    bool notIdle = false;  // string 63
};
// A button of dialog 294 on the grating values X, Y, Z of an idle device
// (state 0); nothing for a centring of a half that is 0, or for values that
// no longer fit the block.
GratingPlan PlanGratingOp(GratingButton b, uint8_t state, const std::array<int32_t, 3>& g);
// "设置Z轴光栅座标": the entered millimetres; nothing when the value does
// not fit 24 bits. gratingBits: bits 1, 2 X and Y gratings.
std::optional<DeviceCommand> SetZCommand(double enteredMm, const std::array<int32_t, 3>& g, uint8_t gratingBits);

// The compensation in um per metre, added to the old value b; nothing when
// m x d <= 0 ("测量数据不正确，检查光栅方向和连接。").
std::optional<int> ComputeCompensation(double d, double m, int b);

// The linear-error measurement of dialog 293: started by the operator,
// continued by the device's answers.
class GratingMeasurement {
public:
    enum class StartResult {
        Started,
        OldFirmware,     // "当前控制器终端版本不支持自动补偿测量。"
        NotReady,        // offline or not idle: nothing said
        NeedsAxisLength, // "测量前需选择测量轴，并设定测量长度。"
    };
    // comboIndex 0 X, 1 Y; anything else is no axis.
    StartResult Start(uint8_t version, bool offline, uint8_t state, std::string_view lengthText, int comboIndex);
    // After Started: the first short move, and whether the old value of the
    // chosen axis is not 0 ("补偿测量计算前，原补偿值建议清零。").
    DeviceCommand FirstMove() const;
    bool OldCompensationSet() const { return OldComp() != 0; }
    int OldComp() const { return m_nAxis == 1 ? m_nOldCompX : m_nAxis == 2 ? m_nOldCompY : 0; }

    // A move ended: true when command 55 [0x55] is to be queued 50 ms later.
    bool OnMoveEnded();
    // The answer to 55: the measuring move (phase 0 only).
    std::optional<DeviceCommand> OnGratingStepAnswer();
    // A grating position report: the reading in um at the fourth report of
    // phase 2, which ends the measurement.
    std::optional<int32_t> OnPositionReport(int32_t gx, int32_t gy);
    // Cancel while measuring and moving to a point: 24 [3].
    std::optional<DeviceCommand> Cancel(uint8_t state) const;
    void Stop() { m_bMeasuring = 0; }

    int32_t m_bMeasuring = 0;
    uint8_t m_nPhase = 0;
    uint8_t m_nAxis = 0;
    double m_dLength = 0.0;
    int16_t m_nOldCompX = 0, m_nOldCompY = 0;
    uint8_t m_nReports = 0;
};

// ---- what the status reports tell the dialogs ---------------------------

struct ReportView {
    uint8_t state = 0;
    bool positions = false;  // 140: X and Y valid
    int32_t x = 0, y = 0;
    bool gratings = false;   // X'' and Y'' valid
    int32_t gx = 0, gy = 0;
};
// Reply 119 (position variant: 16 bytes or more) or 140 (30 bytes); nothing
// for a shorter body or another code.
std::optional<ReportView> DecodeReport(uint8_t code, const uint8_t* body, size_t size);
// Reply 164: offsets X', Y' of system 1 and of system 2 (i32 low byte first).
std::optional<std::array<int32_t, 4>> DecodeAuxOffsets(const uint8_t* body, size_t size);

// ---- block stop ---------------------------------------------------------

struct BlockStopPlan {
    std::optional<DeviceCommand> command;
    bool outOfProgram = false;  // string 46
    bool above16Bits = false;   // the segment does not fit the command
};
BlockStopPlan PlanBlockStop(long long typed, bool backward, int segmentCount, bool pause);
DeviceCommand DeleteBlockStop();

// ---- auxiliary coordinates ----------------------------------------------

enum class AuxButton { Modify, ZeroX, HalveX, ZeroY, HalveY };
// Command 163 for a button, x and y in mm; nothing when a value does not
// fit 32 bits.
std::optional<DeviceCommand> AuxCommand(AuxButton b, uint8_t system, double x, double y);
// Automatic centring on the half of v (mm) for axis 1 or 2: nothing for a
// half of 0 or one above 24 bits.
std::optional<DeviceCommand> AuxCentre(int axis, double v);

// ---- tracking and speeds ----------------------------------------------

struct TrackingReport {
    bool autoMode = false;
    uint8_t strength = 0, idleCut = 0, idleTravel = 0, centring = 0;
};
// The body of reply 142: byte 0 the automatic-tracking byte, 1..4 the values.
std::optional<TrackingReport> DecodeTrackingReport(const uint8_t* body, size_t size);

struct TrackSpeedValues {
    bool autoSelected = false;
    bool smallHole = false;
    long long strength = 0, idleCut = 0, idleTravel = 0, centring = 0;
    uint8_t maxIdleCut = 1, maxIdleTravel = 1, maxCentring = 1;
    uint8_t optionByte = 0;
};
// Command 143 [15, auto, strength, levels..., option byte], clamped.
DeviceCommand TrackSpeedCommand(const TrackSpeedValues& v, uint8_t version);

// ---- tracking debug record ----------------------------------------------

struct TrackDebugView {
    int period = 0, openValue = 0, shortValue = 0;
    double openRate = 0.0, shortRate = 0.0;
    int tracking = 0, idleCut = 0, idleTravel = 0;
    // Pulse width and interval; nothing when b <= c.
    std::optional<double> width, interval;
};
int PulseOffset(int b);
std::optional<TrackDebugView> DecodeTrackDebug(const uint8_t* body, size_t size);

// ---- sampling parameters ------------------------------------------------

struct SamplingBlock {
    uint8_t type = 0;  // 0..2; other values select nothing
    uint16_t p1 = 0, p2 = 0, p3 = 0;
    uint8_t p4 = 0;
};
std::optional<SamplingBlock> DecodeSampling(const uint8_t* body, size_t size);
// Command 150 from the combo index and the four edits; nothing when no type
// is chosen, an edit is empty or a value does not fit its field.
std::optional<DeviceCommand> SamplingWriteCommand(int type, std::string_view p1, std::string_view p2,
                                                  std::string_view p3, std::string_view p4, uint8_t version);

// ---- guide wheels -------------------------------------------------------

bool WheelValueValid(double v);

}  // namespace sparvik
