#include "control/machine_commands.h"

#include "core/machine_fields.h"

namespace sparvik {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    s.reserve(values.size());
    // Every value is a byte already: a caller that masks or checks its
    // values never has one cut off here.
    for (int v : values) {
        MachineExpectField(v, kFieldByte);
        s.push_back(static_cast<char>(static_cast<uint8_t>(v)));
    }
    return s;
}

DeviceCommand MachineAction(uint8_t code, std::initializer_list<int> payload) {
    return {code, Bytes(payload), kTagMachineAction, true};
}

DeviceCommand AxisMove(int axis, bool plus, uint32_t count) {
    // Callers refuse longer moves where they are typed: a count past 24
    // bits would lose its top byte and move somewhere else.
    MachineExpectField(count, kFieldAxisCount);
    return {CMD_AXIS_MOVE,
            Bytes({axis, plus ? 1 : 0, 20, static_cast<int>(count & 0xFF), static_cast<int>((count >> 8) & 0xFF),
                   static_cast<int>((count >> 16) & 0xFF), count != 0 ? 1 : 0}),
            kTagAxisMove, true};
}

namespace {
void Append24Be(std::string& s, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    s.push_back(static_cast<char>((u >> 16) & 0xFF));
    s.push_back(static_cast<char>((u >> 8) & 0xFF));
    s.push_back(static_cast<char>(u & 0xFF));
}
void Append32Be(std::string& s, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    s.push_back(static_cast<char>(u >> 24));
    Append24Be(s, v);
}
}  // namespace

bool FitsGrating24(int32_t v) { return v >= -8388608 && v <= 8388607; }

DeviceCommand GratingBlock(int32_t x, int32_t y, int32_t z) {
    std::string p = Bytes({0x5A, 0xAF});
    Append24Be(p, x);
    Append24Be(p, y);
    Append24Be(p, z);
    p.append(3, '\0');
    return {CMD_GRATING_OP, p, kTagMachineAction, true};
}

DeviceCommand AuxCoordinates(uint8_t system, int32_t x, int32_t y) {
    std::string p(1, static_cast<char>(system));
    Append32Be(p, x);
    Append32Be(p, y);
    return {CMD_AUX_COORDINATES, p, kTagMachineAction, true};
}

}  // namespace sparvik
