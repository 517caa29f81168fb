// The code dialects of NC program text (a device's m_nCodeType, a stored
// track's m_nTrackCodeType). The line writers define what each one writes.
#pragma once

#include <cstdint>

namespace sparvik {

enum CodeType : uint8_t {
    kCode3B = 0,          // "3B": micrometre counts
    kCodeHf3B = 1,        // "HF(3B)"
    kCodeIsoG = 2,        // "ISO(G)": G-code
    kCodeHfG = 3,         // "HF(G)": G-code with the upper profile and lead comments
    kCodeIsoVariant = 4,  // a further G-code dialect
};
inline constexpr int kCodeTypeCount = 5;

// 0 and 1 write 3B, 2 to 4 ISO G-code.
inline bool Is3BDialect(int codeType) { return codeType == kCode3B || codeType == kCodeHf3B; }
inline bool IsIsoDialect(int codeType) { return codeType >= kCodeIsoG && codeType <= kCodeIsoVariant; }

}  // namespace sparvik
