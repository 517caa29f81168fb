// The machine's fields: the range of every value that the HF command, the
// start block, the settings replies, the process steps and the program's
// parameter lines carry to a controller. Every road that lets such a value
// in (a program line, the library editor, the HF panel, a value dialog, a
// file) reads it against the field here; the encoders take values already
// read and check them again with MachineExpect, so nothing is ever wrapped,
// clamped or zeroed on its way to a machine.
#pragma once

#include "core/field_number.h"

namespace sparvik {

// Any byte of a command.
inline constexpr NumberField kFieldByte{u8"字节", 0, 255, true};
// Byte fields of the HF command and of a process step.
inline constexpr NumberField kFieldPulseWidth{u8"脉宽", 0, 255, true};        // us
inline constexpr NumberField kFieldPulseInterval{u8"脉间", 0, 65535, true};   // us, 16 bits
inline constexpr NumberField kFieldSpeedLimit{u8"限速", 0, 255, true};        // 0 = no limit
inline constexpr NumberField kFieldTracking{u8"跟踪", 0, 255, true};
inline constexpr NumberField kFieldCustomCode{u8"组号", 0, 255, true};        // the group number
inline constexpr NumberField kFieldWireSpeed{u8"丝速", -8, 8, true};          // signed level
// Power shares its byte with the wave level or with itself, one nibble
// each. A step or record whose power was never set holds 0 (FitsPower).
inline constexpr NumberField kFieldPower{u8"功放", 1, 15, true};
// Negative pressure: the high nibble of its byte; what is stored and sent is
// 0..3 (a typed value above 3 is taken as 3 where the window says so).
inline constexpr NumberField kFieldNegPressure{u8"负压", 0, 3, true};
// The wave parameters: nibbles, except the group interval, a whole byte.
inline constexpr NumberField kFieldWaveLevel{u8"梯形波初始档位", 0, 15, true};
inline constexpr NumberField kFieldWavePeriod{u8"梯形波递变周期", 0, 15, true};
inline constexpr NumberField kFieldWaveIncrement{u8"增幅", 0, 15, true};
inline constexpr NumberField kFieldWaveSynthesis{u8"合成", 0, 15, true};
inline constexpr NumberField kFieldGroupWidth{u8"分组波分组脉宽", 0, 15, true};
inline constexpr NumberField kFieldGroupInterval{u8"分组波分组脉间", 0, 255, true};
// The TW value of a program's parameter line: stored less one in a byte.
inline constexpr NumberField kFieldTw{u8"TW", 1, 256, true};

// The axis-drive block (command 30): backlash per axis and the back-off
// speed, one byte each (a back-off speed below 16 is written as 16, the
// slowest the drive takes).
inline constexpr NumberField kFieldBacklash[4] = {{u8"X轴齿隙", 0, 255, true},
                                                  {u8"Y轴齿隙", 0, 255, true},
                                                  {u8"U轴齿隙", 0, 255, true},
                                                  {u8"V轴齿隙", 0, 255, true}};
inline constexpr NumberField kFieldBackOffSpeed{u8"回退速度", 0, 255, true};
// An axis move (command 26) counts micrometres (half micrometres for the
// auxiliary centring) in 24 bits; 0 means "until stopped" and is never a
// typed distance.
inline constexpr NumberField kFieldAxisCount{u8"移轴距离", 0, 16777215, true};
// Request 104's parallel modes: the sync pulse width and interval in units
// of 250 us (one byte each, as the record keeps them), the legacy
// answer-back value (its one byte) and the direct-send start time-out
// (seconds, 16 bits).
// The hand box's wireless band ("无线频段 (1-64)"; 0 as a controller may
// report it): request 104 carries (band - 17) x 4 as a signed byte.
inline constexpr NumberField kFieldWirelessBand{u8"无线频段", 0, 64, true};
// "切割中定距移轴" (mm; 0 = none): request 104 carries it in micrometres
// (32 bits); the page keeps only 0.001..1000, the controller's reply 167
// reports whole millimetres of a 24-bit micrometre count.
inline constexpr NumberField kFieldFixedMove{u8"切割中定距移轴", 0, 16777.215};
inline constexpr NumberField kFieldLegacyAnswerBack{u8"应答传输旧配置值", 0, 255, true};

// The start block (commands 11, 18 and 155).
// The fields of the start dialog and what the start block can carry of
// them (mm and degrees). The block holds the lengths as 24-bit counts (x 1000,
// the diameter x 500), read by the controller as signed: a length is within
// 0 and what 23 bits hold, rounded down to limits that a float holds exactly
// (so that a typed limit still fits after the cast). A centre distance of 0
// puts both guides in one point, and a single-side angle reaches 90 degrees
// only on a flat wire.
inline constexpr NumberField kWheelDiameterField{u8"导轮直径", 0.0, 16000.0};
inline constexpr NumberField kWheelDistanceField{u8"两导轮中心距", 0.001, 8000.0};
inline constexpr NumberField kLowerWheelHeightField{u8"下导轮到台面高度", 0.0, 8000.0};
inline constexpr NumberField kMinArcRadiusField{u8"等圆弧最小半径", 0.0, 8000.0};
inline constexpr NumberField kThicknessField{u8"工件厚度", 0.0, 8000.0};
inline constexpr NumberField kWireDiameterField{u8"钼丝直径(mm)", 0.0, 5.0};
inline constexpr NumberField kTaperAngleField{u8"工件单边锥度", -89.0, 89.0};

inline bool FitsPower(double v) { return v == 0.0 || FitsField(v, kFieldPower); }

// An encoder's check of a value that was read against its field where it
// entered: a failure is a fault of the program, never of the user's input,
// and stops the program with the field's name instead of sending a value
// the machine would read as another one. On in every build.
void MachineExpect(bool fits, const NumberField& field);
inline void MachineExpectField(double v, const NumberField& field) { MachineExpect(FitsField(v, field), field); }

}  // namespace sparvik
