// The pricing export of a program track: the cut is measured contour by
// contour, each contour classed by its area (perimeter x thickness), and the
// counts and lengths written as the comma-separated lines the pricing
// workbook reads. Pure: tracks and names in, CP936 bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/path_element.h"

namespace sparvik {

struct PriceTotals {
    int smallCountSingle = 0, smallCountMulti = 0;
    double smallSumSingle = 0, smallSumMulti = 0;
    int mediumCountSingle = 0, mediumCountMulti = 0;
    double mediumSumSingle = 0, mediumSumMulti = 0;
    double largeSumSingle = 0;
    double totalSingle = 0, totalMulti = 0;
    int threadingCount = 1;
    double jumpLength = 0, returnLength = 0;
    int taperSmallCountSingle = 0, taperSmallCountMulti = 0;
    double taperSmallSumSingle = 0, taperSmallSumMulti = 0;
    int taperMediumCountSingle = 0, taperMediumCountMulti = 0;
    double taperMediumSumSingle = 0, taperMediumSumMulti = 0;
    double taperTotal = 0;
};

// Sum of the lengths of the lines, arcs and circles below kind 3, as the
// track totals count them.
double TrackCutLength(const std::vector<PathElement>& track);

// Walks `walked` (one of the two faces) with pricing thickness t. cutMode is
// track A's cutting mode; above 0 each contour is marked taper when an
// element's length differs by more than 0.1 mm between faces a and b.
PriceTotals WalkPriceTotals(const std::vector<PathElement>& walked, const std::vector<PathElement>& a,
                            const std::vector<PathElement>& b, int cutMode, double t);

// The face the export walks: b when the cut is not vertical and b is the
// longer face by its own length, else a.
const std::vector<PathElement>& PricedFace(const std::vector<PathElement>& a, const std::vector<PathElement>& b,
                                           int cutMode);

// The 28 lines (CP936, CR LF each) for the workbook. The names keep their
// bytes except CR and LF, which would split a line.
std::string PriceTableText(const PriceTotals& totals, double t, const std::string& programName,
                           const std::string& deviceName);

}  // namespace sparvik
