/*
 * Ends the program with the field's name on stderr once an encoder's range check has failed.
 */
#include "core/machine_fields.h"

#include <cstdio>
#include <cstdlib>

namespace sparvik {

void MachineExpect(bool fits, const NumberField& field) {
    if (fits) return;
    std::fprintf(stderr, "machine field out of range: %s\n", reinterpret_cast<const char*>(field.name));
    std::abort();
}

}  // namespace sparvik
