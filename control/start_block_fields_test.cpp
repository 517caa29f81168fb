// Every start block the station builds, decoded over random values: each
// field holds the value that went in, within its machine field; a value
// outside its field builds no block at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "control/start_run.h"
#include "core/machine_fields.h"

namespace sparvik {
namespace {

// Makes a chain of n unit lines along X. The geometry is plain on purpose: the cut mode and the
// two-profiles flag steer which kind of program results, and n gives the segment numbers something
// to be checked against.
CEntityData Program(size_t n, uint8_t mode, int twoProfiles, bool unitMM) {
    CEntityData p;
    for (size_t i = 0; i < n; ++i) {
        PathElement e = ZeroElement();
        e.kind = kKindLine;
        e.start = {double(i), 0, 0};
        e.end = {double(i + 1), 0, 0};
        e.length = 1;
        p.m_arrElements.push_back(e);
    }
    p.SetCutMode(mode);
    p.SetTaperTwoProfiles(twoProfiles);
    p.m_bUnitMM = unitMM ? 1 : 0;
    return p;
}

// Walks the block from the front, low byte first, so 34 12 reads as 0x1234. It holds a reference,
// so the block must outlive it. Reading past the end throws through at() and fails the test.
struct Reader {
    const std::string& s;
    size_t at = 0;
    uint32_t U8() { return static_cast<uint8_t>(s.at(at++)); }
    uint32_t U16() {
        const uint32_t lo = U8();
        // The low part is read in its own statement, because both reads move the position and the
        // operands of | have no fixed order.
        return lo | U8() << 8;
    }
    int64_t U24() {
        const uint32_t lo = U16();
        return lo | int64_t(U8()) << 16;
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | U16() << 16;
    }
};

TEST(StartBlockFields, EveryBuiltBlockCarriesItsValuesWithinTheirFields) {
    // The fixed seed makes the generator repeat its sequence, so the index in a failure message
    // can be found again.
    std::mt19937 rng(11);
    const float specials[] = {0.0f, -0.0f, 0.001f, 89.0f, -89.0f, 89.0001f, 8000.0f, 8000.5f, 16000.0f, 16000.5f,
                              -1.0f, 1e20f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // One draw in four is a special value at or near a limit, one spans twice the range on both
    // sides of zero, and two lie inside it. Independent draws would otherwise rarely yield a block
    // with all values valid.
    const auto value = [&](float typical) {
        switch (rng() % 4) {
            case 0: return specials[rng() % std::size(specials)];
            case 1: return std::uniform_real_distribution<float>(-2 * typical, 2 * typical)(rng);
            default: return std::uniform_real_distribution<float>(0, typical)(rng);
        }
    };
    int built = 0, refused = 0;
    for (int i = 0; i < 50000; ++i) {
        const uint8_t mode = static_cast<uint8_t>(rng() % 4);
        const int twoProfiles = static_cast<int>(rng() % 2);
        const bool unitMM = rng() % 2;
        const CEntityData p = Program(1 + rng() % 40, mode, twoProfiles, unitMM);
        StartValues v;
        v.run = static_cast<RunKind>(rng() % 3);
        v.backward = rng() % 2;
        // Two times in three a number below 50, otherwise any 32-bit value, which usually exceeds
        // the block's 16-bit field.
        v.startSegment = static_cast<uint32_t>(rng() % 3 ? rng() % 50 : rng());
        v.endSegment = static_cast<uint32_t>(rng() % 3 ? rng() % 50 : rng());
        v.wheelDistance = value(8000);
        v.wheelDiameter = value(16000);
        v.lowerWheelHeight = value(8000);
        v.minArcRadius = value(8000);
        // Thickness is scaled by 1000 just for millimetre programs, so the other unit needs a
        // range 1000 times larger to reach the same limit.
        v.thickness = value(unitMM ? 8000 : 8000000);
        v.taperAngle = value(89);
        const std::optional<std::string> block = BuildStartBlock(p, v);
        if (!block) {
            // A refusal must come with a reason, so the builder and the text check cannot drift
            // apart here.
            EXPECT_FALSE(StartValuesProblem(p, v).empty()) << i;
            ++refused;
            continue;
        }
        ++built;
        SCOPED_TRACE(i);
        const ProgramKind kind = ProgramKindOf(p);
        Reader r{*block};
        const uint32_t run = r.U8();
        EXPECT_EQ(run, v.backward && v.run == RunKind::Hand ? 3u : static_cast<uint32_t>(v.run));
        EXPECT_EQ(r.U8(), static_cast<uint32_t>(kind));
        // A backward run has its two segments swapped. A forward run that is not plain carries no
        // end segment.
        if (v.backward) {
            EXPECT_EQ(r.U16(), v.endSegment);
            EXPECT_EQ(r.U16(), v.startSegment);
        } else {
            EXPECT_EQ(r.U16(), v.startSegment);
            if (kind == ProgramKind::Plain) {
                EXPECT_EQ(r.U16(), v.endSegment);
            }
        }
        if (kind == ProgramKind::Plain) {
            EXPECT_EQ(r.at, block->size());
            continue;
        }
        // The 24-bit lengths, read back as the controller reads them (signed)
        // and scaled back: the value typed, truncated, inside its field.
        const auto length = [&](int64_t expected, double scale, const NumberField& f) {
            int64_t raw = r.U24();
            // Extends the sign of 24 bits: 0xFFFFFF is 16777215, less 16777216 gives -1.
            if (raw & 0x800000) raw -= 0x1000000;
            EXPECT_EQ(raw, expected);
            // One step of slack below the minimum, because truncation can drop almost a whole
            // step.
            EXPECT_GE(raw / scale, f.min - 1 / scale);
            EXPECT_LE(raw / scale, f.max);
        };
        const auto trunc = [](float x) { return static_cast<int64_t>(x); };
        length(trunc(v.wheelDistance * 1000.0f), 1000, kWheelDistanceField);
        length(trunc(unitMM ? v.thickness * 1000.0f : v.thickness), 1000, kThicknessField);
        length(trunc(v.lowerWheelHeight * 1000.0f), 1000, kLowerWheelHeightField);
        // Scaled by 500, a diameter of 16000 gives 8000000, the same count as 8000 at 1000, and
        // fits the signed 24 bits.
        length(trunc(v.wheelDiameter * 500.0f), 500, kWheelDiameterField);
        length(trunc(v.minArcRadius * 1000.0f), 1000, kMinArcRadiusField);
        if (kind == ProgramKind::Taper) {
            // Millionths of a degree with the sign in the top bit, not two's complement: -1.5 is
            // 1500000 with bit 31 set. Negative zero must leave that bit clear.
            const uint32_t word = r.U32();
            const double magnitude = (word & 0x7FFFFFFFu) / 1e6;
            EXPECT_EQ(word & 0x7FFFFFFFu, static_cast<uint32_t>(std::fabs(v.taperAngle) * 1000000.0f));
            EXPECT_EQ((word & 0x80000000u) != 0, v.taperAngle < 0);
            EXPECT_LE(magnitude, kTaperAngleField.max);
        } else {
            EXPECT_LE(r.U16(), kMaxStartSegment);
            EXPECT_EQ(r.U8(), 2u);
            EXPECT_EQ(r.U8(), 2u);
        }
        // Leftover bytes would mean a field this reader does not know.
        EXPECT_EQ(r.at, block->size());
    }
    // Guards the test itself: if nearly every draw were refused or accepted, one branch would
    // hardly be checked.
    EXPECT_GT(built, 5000);
    EXPECT_GT(refused, 5000);
}

}  // namespace
}  // namespace sparvik
