/*
 * Turns raw 3B records into text: FromBytes copies the bytes, and Format3BRecord writes a
 * parameter line or a motion line that ends in DirectionText.
 */
#include "core/record_3b.h"

#include <cstring>

#include "core/nc_format.h"

namespace sparvik {

// data must point to at least kSize bytes.
C3BRecord C3BRecord::FromBytes(const uint8_t* data) {
    C3BRecord r;
    std::memcpy(r.bytes, data, kSize);
    return r;
}

const char* DirectionText(uint8_t code) {
    // The index is the code, and the numbers do not simply rise: 4 gives NR4, 10 gives L4, 11
    // gives L3.
    static const char* const kTexts[12] = {"SR1", "SR2", "SR3", "SR4", "NR4", "NR3",
                                           "NR2", "NR1", " L1", " L2", " L4", " L3"};
    return code < 12 ? kTexts[code] : "";
}

// Appends to out without clearing it, and adds no line end.
void Format3BRecord(uint8_t controllerKind, const C3BRecord& record, std::string& out, uint32_t lineNumber) {
    out += 'N';
    AppendInt(out, lineNumber, 5);
    if (record.IsParameter()) {
        out += ": ( PW=";
        AppendInt(out, record.pulseWidth());
        out += " PG=";
        AppendInt(out, record.pulseGap());
        out += " PC=";
        AppendInt(out, record.pulseCurrent());
        out += controllerKind == 6 ? " CUSTOM=" : " WS=";
        AppendInt(out, record.wireSpeed());
        out += " )";
        return;
    }
    out += ": B";
    AppendInt(out, record.x(), 7);
    out += " B";
    AppendInt(out, record.y(), 7);
    out += " B";
    AppendInt(out, record.count(), 7);
    out += record.countAxis() != 0 ? " GY  " : " GX  ";
    out += DirectionText(record.direction());
}

}  // namespace sparvik
