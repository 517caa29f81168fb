// The code dialects of NC program text (a device's m_nCodeType, a stored
// track's m_nTrackCodeType). The line writers define what each one writes.
#pragma once

#include <cstdint>

namespace sparvik {

enum CodeType : uint8_t {
    kDialect3B = 0,          // "3B": micrometre counts
    kDialectHf3B = 1,        // "HF(3B)"
    kDialectIsoG = 2,        // "ISO(G)": G-code
    kDialectHfG = 3,         // "HF(G)": G-code with the upper profile and lead comments
    kDialectIsoVariant = 4,  // a further G-code dialect
};
inline constexpr int kDialectCount = 5;

// 0 and 1 write 3B, 2 to 4 ISO G-code.
inline bool Is3BDialect(int codeType) { return codeType == kDialect3B || codeType == kDialectHf3B; }
inline bool IsIsoDialect(int codeType) { return codeType >= kDialectIsoG && codeType <= kDialectIsoVariant; }

}  // namespace sparvik
