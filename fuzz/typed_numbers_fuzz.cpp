// The typed-number path of the dialogs' models: lines of the input are
// typed into every field (the start dialog, the HF panel, the taper
// calculation, the serial port, the transfer's thickness box, the cutting
// templates). Whatever is typed, a value a field accepts is finite and
// within its range, and the encoders take every accepted value whole: the
// start block carries exactly the truncated product, the HF command exactly
// the typed byte, the taper calculation never completes with a value that
// is not finite.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/transfer_planner.h"
#include "config/device_param_edit.h"
#include "control/hf_params.h"
#include "control/start_run.h"
#include "control/taper_calc.h"
#include "core/entity_data.h"
#include "core/field_number.h"
#include "fuzz/fuzz_check.h"
#include "programming/dialog_numbers.h"
#include "programming/template_model.h"

using namespace sparvik;

namespace {

// Hands the input's lines out one by one. Past the last line Take gives an empty string instead of
// failing, so a short input still reaches every stage.
struct Lines {
    std::vector<std::string> v;
    size_t next = 0;
    std::string Take() { return next < v.size() ? v[next++] : std::string(); }
};

// Reads one line as field f and uses it up either way. A refusal must carry a message and comes
// back as nullopt; an accepted value must lie between f.min and f.max, both included, and have no
// fraction where f.whole is set.
std::optional<double> Typed(Lines& in, const NumberField& f) {
    const FieldReading r = ReadField(in.Take(), f);
    if (!r) {
        CHECK(!r.message.empty());
        return std::nullopt;
    }
    CHECK(std::isfinite(*r.value) && *r.value >= f.min && *r.value <= f.max);
    CHECK(!f.whole || std::trunc(*r.value) == *r.value);
    return r.value;
}

// Low byte first. The uint8_t casts keep bytes from 0x80 up from being sign-extended where char is
// signed: F8 24 01 gives 0x0124F8, which is 75000. The caller must make sure that i + 2 is inside
// b.
uint32_t At24(const std::string& b, size_t i) {
    return uint8_t(b[i]) | (uint32_t(uint8_t(b[i + 1])) << 8) | (uint32_t(uint8_t(b[i + 2])) << 16);
}

void StartDialog(Lines& in, uint8_t mode, bool unitMM) {
    // All six fields take their line before any result is tested, so a refused one does not shift
    // the lines of the next stage.
    const auto diameter = Typed(in, kWheelDiameterField), distance = Typed(in, kWheelDistanceField),
               height = Typed(in, kLowerWheelHeightField), radius = Typed(in, kMinArcRadiusField),
               thickness = Typed(in, kThicknessField), angle = Typed(in, kTaperAngleField);
    if (!diameter || !distance || !height || !radius || !thickness || !angle) return;
    CEntityData p;
    for (int i = 0; i < 4; ++i) {
        PathElement e = ZeroElement();
        e.kind = kKindLine;
        e.end = {double(i + 1), 0, 0};
        p.m_arrElements.push_back(e);
    }
    p.SetCutMode(mode);
    p.m_bUnitMM = unitMM;
    // As the dialog hands them on: floats, the thickness in the program's unit.
    StartValues v;
    v.endSegment = 4;
    v.wheelDiameter = float(*diameter);
    v.wheelDistance = float(*distance);
    v.lowerWheelHeight = float(*height);
    v.minArcRadius = float(*radius);
    const float t = float(*thickness);
    v.thickness = unitMM ? t : t * 1000.0f;
    v.taperAngle = float(*angle);
    CHECK(StartValuesProblem(p, v).empty());
    const std::optional<std::string> b = BuildStartBlock(p, v);
    CHECK(b && b->size() == 23);
    // Both units come to the typed number times 1000: a typed 40 stays 40 with unitMM and is
    // multiplied here, otherwise it became 40000 above and is used as it stands.
    const float um = unitMM ? v.thickness * 1000.0f : v.thickness;
    // In the order of their places in the block, not of the fields. The factor 500 sends half the
    // diameter in thousandths: 150 gives 75000.
    const float products[] = {v.wheelDistance * 1000.0f, um, v.lowerWheelHeight * 1000.0f, v.wheelDiameter * 500.0f,
                              v.minArcRadius * 1000.0f};
    for (int i = 0; i < 5; ++i) {
        // The five values take three bytes each, at offsets 4, 7, 10, 13 and 16. The limit below
        // keeps the top bit of the 24 clear.
        CHECK(At24(*b, 4 + 3 * size_t(i)) == uint32_t(int64_t(products[i])));
        CHECK(At24(*b, 4 + 3 * size_t(i)) <= 0x7FFFFF);
    }
}

void HfPanel(Lines& in, bool mode4) {
    std::vector<double> typed;
    for (const HfEditField& f : HfPanelFields()) {
        const auto v = Typed(in, f.field);
        // The first refused field ends this stage; the fields after it take no line, so the next
        // stage goes on from there.
        if (!v) return;
        typed.push_back(*v);
    }
    HfPanelValues v;
    // The indexes follow the order of HfPanelFields(), so a field moved there has to be moved here
    // too.
    v.pulseWidth = int(typed[0]);
    v.ratio = float(typed[1]);
    v.wireSpeed = int(typed[2]);
    v.waveA = int(typed[3]);
    v.waveB = uint32_t(typed[4]);
    v.increment = int(typed[5]);
    v.synthesis = int(typed[6]);
    v.speedLimit = int(typed[7]);
    v.tracking = int(typed[8]);
    v.group = int(typed[9]);
    v.power = int(typed[10]);
    v.negPressure = int(typed[11]);
    v.trackingMode = 1;
    HfDeviceLimits lim;
    lim.transferMode = mode4 ? kTransferControllerB : kTransferControllerC;
    const HfApplyResult r = ApplyHfPanel(v, lim);
    // Values that each field accepts alone may still be refused together, so having no command is
    // a valid outcome.
    if (!r.command) return;
    if (mode4) {
        const std::string& p = r.command->payload;
        CHECK(p.size() == 4);
        // Each byte is compared with the whole int, so a value outside 0 to 255 fails instead of
        // passing cut short: 300 would go out as 44.
        CHECK(uint8_t(p[0]) == v.group && uint8_t(p[2]) == v.tracking && uint8_t(p[3]) == v.speedLimit);
    }
}

void TaperCalc(Lines& in) {
    TaperCalcInput t;
    const NumberField* fields[] = {&kTaperH1Field,        &kTaperThicknessField,     &kTaperH3Field,
                                   &kTaperAngleCalcField, &kTaperLowerField,         &kTaperUpperField,
                                   &kTaperMeasuredLowerField, &kTaperMeasuredUpperField};
    // Runs in step with fields above; both must keep the same order and the same eight places.
    double* targets[] = {&t.h1, &t.thickness, &t.h3, &t.angle, &t.lower, &t.upper, &t.measuredLower, &t.measuredUpper};
    for (size_t i = 0; i < 8; ++i) {
        const auto v = Typed(in, *fields[i]);
        if (!v) return;
        *targets[i] = *v;
    }
    // The low three bits of the line's first character set the switches: '1' (0x31) sets useAngle
    // alone, '7' (0x37) all three, and an empty line none.
    const std::string choice = in.Take();
    t.useAngle = choice.size() > 0 && (choice[0] & 1);
    t.useUpper = choice.size() > 0 && (choice[0] & 2);
    t.useLower = choice.size() > 0 && (choice[0] & 4);
    const TaperCalcResult r = CalculateTaper(t);
    for (const auto& v : {r.angle, r.lower, r.upper}) CHECK(!v || std::isfinite(*v));
    if (r.ok) CHECK(std::isfinite(r.h1) && std::isfinite(r.h3));
}

void Others(Lines& in) {
    const FieldReading port = ReadComPort(in.Take());
    if (port) CHECK(*port.value >= 0 && *port.value <= 1023 && std::trunc(*port.value) == *port.value);
    double mm = 0;
    if (TransferPlanner::ParseThickness(in.Take(), mm)) CHECK(std::isfinite(mm) && mm >= 0 && mm <= 8000);
    TemplateValues t;
    // The length of the line picks the tab: 7 characters give tab 2.
    t.tab = int(in.Take().size() % 5);
    t.lineList = LineListEditor::FinalLines(in.Take());
    double* reals[] = {&t.circleDia, &t.circleLead, &t.circleAngle, &t.rectWidth, &t.rectHeight,
                       &t.rectLead,  &t.polyDia,    &t.polyLead,    &t.serpA,     &t.serpB};
    for (double* r : reals) *r = LeadingNumber(in.Take());
    const TemplateRefusal bad = CheckTemplateNumbers(t);
    if (bad.message.empty() && t.tab != 0) {
        const double shown[5][3] = {{0, 0, 0},
                                    {t.circleDia, t.circleLead, t.circleAngle},
                                    {t.rectWidth, t.rectHeight, t.rectLead},
                                    {t.polyDia, t.polyLead, 0},
                                    {t.serpA, t.serpB, 0}};
        // Only the chosen tab's numbers are bound by the limit. The zeros that pad the shorter
        // rows pass it trivially.
        for (double v : shown[t.tab]) CHECK(std::isfinite(v) && std::fabs(v) <= 10000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Bit 0 picks cut mode 1 or 2, bit 1 the unit, bit 2 the HF controller: 5 means cut mode 2,
    // unitMM off and mode4 on.
    const uint8_t flags = data[0];
    Lines in;
    std::string cur;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            in.v.push_back(cur);
            cur.clear();
        } else {
            cur += char(data[i]);
        }
    }
    // The text after the last newline counts as a line too, even when it is empty.
    in.v.push_back(cur);
    StartDialog(in, uint8_t(1 + (flags & 1)), flags & 2);
    HfPanel(in, flags & 4);
    TaperCalc(in);
    Others(in);
    return 0;
}
