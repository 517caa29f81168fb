// The configuration reader's check of the values a device record carries to
// a machine or into a track: a stored value outside its field (a damaged or
// hand-edited file, a record of another program) is replaced by the
// default and said in the system log, so that no encoder meets it later.
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "config/device_info.h"
#include "config/hf_block_layout.h"
#include "core/machine_fields.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// The chipless-cut values of the track, lengths in mm as the dialog reads them.
constexpr NumberField kChiplessFields[4] = {{u8"每刀进刀量", -1000, 1000},
                                            {u8"末刀进刀量", -1000, 1000},
                                            {u8"起割孔直径", -1000, 1000},
                                            {u8"最大孔直径", -1000, 1000}};
constexpr NumberField kFieldWaveform{u8"脉冲波形", 0, 16, true};

const CDeviceInfo& Defaults() {
    static const CDeviceInfo d;
    return d;
}

class Checker {
public:
    explicit Checker(CDeviceInfo& d) : m_d(d) {}

    template <typename T>
    void Value(T& v, const T& fallback, const NumberField& field, bool fits, std::string_view where = {}) {
        if (fits) return;
        Note(field, where, static_cast<double>(v), static_cast<double>(fallback));
        v = fallback;
    }
    template <typename T>
    void Field(T& v, const T& fallback, const NumberField& field, std::string_view where = {}) {
        Value(v, fallback, field, FitsField(static_cast<double>(v), field), where);
    }

    // A byte of the HF block; a signed one is read as such.
    void BlockByte(size_t at, const NumberField& field, bool isSigned, bool power = false) {
        const double v = isSigned ? static_cast<int8_t>(m_d.m_hfBlock[at]) : m_d.m_hfBlock[at];
        if (power ? FitsPower(v) : FitsField(v, field)) return;
        const uint8_t fallback = Defaults().m_hfBlock[at];
        Note(field, u8"（高频参数）", v, isSigned ? static_cast<int8_t>(fallback) : fallback);
        m_d.m_hfBlock[at] = fallback;
    }

private:
    void Note(const NumberField& field, std::u8string_view where, double stored, double fallback) {
        Note(field, std::string_view(reinterpret_cast<const char*>(where.data()), where.size()), stored, fallback);
    }
    void Note(const NumberField& field, std::string_view where, double stored, double fallback) {
        std::string text = reinterpret_cast<const char*>(u8"：配置文件中的");
        text += reinterpret_cast<const char*>(field.name);
        text += where;
        text += ' ';
        text += ShortNumber(stored);
        std::string range = FieldRangeMessage(field);
        const std::string stop = reinterpret_cast<const char*>(u8"。");
        if (range.ends_with(stop)) range.resize(range.size() - stop.size());
        text += reinterpret_cast<const char*>(u8" 无效（");
        text += range;
        text += reinterpret_cast<const char*>(u8"），已改为默认值 ");
        text += ShortNumber(fallback);
        m_d.m_arrReplacedValues.push_back(Utf8ToCp936(text));
    }

    CDeviceInfo& m_d;
};

}  // namespace

void CheckStoredMachineValues(CDeviceInfo& d) {
    const CDeviceInfo& def = Defaults();
    Checker c(d);
    // Request 104.
    c.Field(d.m_nLegacyValue, def.m_nLegacyValue, kFieldLegacyAnswerBack);
    c.Field(d.m_nWirelessChannel, def.m_nWirelessChannel, kFieldWirelessBand);
    c.Field(d.m_fFixedMove, def.m_fFixedMove, kFieldFixedMove);
    // The HF parameter set: the values that share a byte with another.
    c.BlockByte(kPosStandardPower, kFieldPower, false, true);
    c.BlockByte(kPosCustomPower, kFieldPower, false, true);
    c.BlockByte(kPosWireSpeed, kFieldWireSpeed, true);
    c.BlockByte(kPosNegPressure, kFieldNegPressure, false);
    // The stored process steps (cuts 1 to 7) and their derived values.
    for (size_t i = 0; i < 7; ++i) {
        ProcessStepRecord& s = d.m_cutSteps[i];
        const ProcessStepRecord& f = def.m_cutSteps[i];
        const std::string where = std::string(reinterpret_cast<const char*>(u8"（第")) + std::to_string(i + 1) +
                                  reinterpret_cast<const char*>(u8"刀）");
        c.Value(s.powerAmp, f.powerAmp, kFieldPower, FitsPower(s.powerAmp), where);
        c.Field(s.wireSpeed, f.wireSpeed, kFieldWireSpeed, where);
        c.Field(s.negPressure, f.negPressure, kFieldNegPressure, where);
        CutParamEntry& e = d.m_cutParams[i];
        c.Value(e.powerAmp, def.m_cutParams[i].powerAmp, kFieldPower, FitsPower(e.powerAmp), where);
    }
    // The wave and its parameters.
    const uint8_t wave = d.m_nHfWaveform;
    c.Value(d.m_nHfWaveform, def.m_nHfWaveform, kFieldWaveform, wave <= 3 || wave == 16);
    c.Field(d.m_nWaveParamA, def.m_nWaveParamA, kFieldWaveLevel);
    c.Field(d.m_nWaveParamB, def.m_nWaveParamB, kFieldWaveIncrement);
    c.Field(d.m_nWaveParamC, def.m_nWaveParamC, kFieldWaveSynthesis);
    c.Field(d.m_nWaveParamD, def.m_nWaveParamD, kFieldWavePeriod);
    c.Field(d.m_nGroupWaveWidth, def.m_nGroupWaveWidth, kFieldGroupWidth);
    // The track's values.
    c.Field(d.m_fThickness, def.m_fThickness, kThicknessField);
    c.Field(d.m_fTaperAngle, def.m_fTaperAngle, kTaperAngleField);
    c.Field(d.m_fWireDiameter, def.m_fWireDiameter, kWireDiameterField);
    for (size_t i = 0; i < 4; ++i) c.Field(d.m_fTrackValues[i], def.m_fTrackValues[i], kChiplessFields[i]);
}

}  // namespace sparvik
