// The word record of one ISO program line, as the ISO reader hands it to
// its move builders.
#pragma once

#include "core/entity_data.h"

namespace sparvik {

struct CEntityData::IsoWords {
    enum Letter { X, Y, Z, U, V, W, I, J, K, R, F, A, kLetters };
    static constexpr int kMaxCodes = 9;

    double value[kLetters] = {};
    bool given[kLetters] = {};
    int g[kMaxCodes] = {};
    int gCount = 0;
    int m[kMaxCodes] = {};
    int mCount = 0;

    bool Has(Letter l) const { return given[l]; }
    double Get(Letter l) const { return value[l]; }
    void Set(Letter l, double v) {
        value[l] = v;
        given[l] = true;
    }
    bool HasAxisWord() const { return given[X] || given[Y] || given[Z] || given[U] || given[V] || given[W]; }
    // Ready for the next line: a value is read only while it is given, so
    // only the flags and counts start again (one record serves every line).
    void Clear() {
        for (bool& g : given) g = false;
        gCount = mCount = 0;
    }
};

}  // namespace sparvik
