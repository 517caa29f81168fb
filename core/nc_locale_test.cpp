// Program texts must not depend on the user's locale: a German desktop
// writes "1,500" from printf once the program has set LC_ALL, and a
// controller reads that as a different program.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include "core/nc_writer.h"
#include "core/program_text.h"
#include "core/record_3b.h"
#include "core/tests/german_locale.h"
#include "core/tests/nc_test_elements.h"

namespace sparvik {
namespace {

using testing::MakeArc;
using testing::MakeLine;
using testing::UseGermanLocale;

// Joins the program text and header of dialects 0 to 4 and one 3B record into a single string. Its
// input is constant, so two calls can differ only through process state such as the locale.
std::string EveryForm() {
    std::string all;
    for (int dialect = 0; dialect < 5; ++dialect) {
        std::vector<PathElement> list = {
            MakeLine(0.25, -0.125, 3.3333, 0.5, kSegLeadIn),
            MakeArc(1.5, 2.5, 2.2360679, 0.3, 2.5),
            MakeArc(0, 0, 0.003, 0, 2.0),
            MakeLine(1, 1, 7.77, -4.4444, kSegJump, 1),
        };
        PathElement param = ZeroElement();
        param.kind = kKindParameters;
        param.SetParamPulseWidth(7);
        // The gap is held as a float ratio to the width; PulseGap multiplies it by 7 again and
        // snaps the product to 31.
        param.SetParamGapRatio(31.0f / 7.0f);
        list.push_back(param);
        PathElement taper = ZeroElement();
        taper.kind = kKindTaper;
        // FormatTaperCode prints this one as "1.250"; the negative ISO angle below takes its G52
        // branch, which writes 0.750.
        taper.SetTaper3B(1.25f);
        taper.SetTaperIso(-0.75f);
        list.push_back(taper);
        std::vector<std::string> lines;
        std::string text;
        CodeWriterDevice device;
        device.m_nCodeType = dialect;
        device.m_nCutKind = 1;
        device.m_fThickness = 35.5f;
        WriteProgramCode(list, lines, text, dialect, device);
        all += text;
        std::string header;
        FormatProgramHeader(header, dialect, 1, 12.25f);
        all += header;
    }
    const uint8_t raw[16] = {0x18, 0xFC, 0xFF, 0xFF, 0xC8, 0, 0, 0, 0xE8, 0x03, 0, 0, 5, 0};
    Format3BRecord(0, C3BRecord::FromBytes(raw), all, 3);
    return all;
}

TEST(NcLocale, TextsAreTheSameUnderAGermanLocale) {
    // Must be built before the locale changes, or both texts would carry the same fault.
    const std::string reference = EveryForm();
    if (!UseGermanLocale()) GTEST_SKIP() << "no German locale available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale took effect";
    const std::string german = EveryForm();
    // Restored before the assertions, since the ASSERT in the loop can leave the test early.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(german, reference);
    for (size_t i = 1; i + 1 < reference.size(); ++i) {
        // Commas between parameters stand before a letter and those in line comments between
        // blanks, so digits on both sides mark a decimal comma.
        const bool decimalComma = reference[i] == ',' && std::isdigit(static_cast<unsigned char>(reference[i - 1])) &&
                                  std::isdigit(static_cast<unsigned char>(reference[i + 1]));
        ASSERT_FALSE(decimalComma) << reference.substr(i - 10, 20);
    }
    // Shows that a decimal point was really written, which the search for commas alone would not.
    EXPECT_NE(reference.find("1.250"), std::string::npos);
}

}  // namespace
}  // namespace sparvik
