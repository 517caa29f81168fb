// Sorted lookup tables beside the drawing: the index of element ends by
// point, for chaining and snapping, and the table of segments picked for
// special treatment.
#pragma once

#include <cstdint>
#include <vector>

#include "core/path_element.h"

namespace sparvik {

// One element end.
struct EndpointRecord {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;      // carried, not part of the order
    int32_t element = 0;  // index into the drawing
    uint8_t endFlag = 0;  // 0 start point, 1 end point
};

// Exact order of the index: x ascending, then y ascending, then element
// index descending. No tolerance; a NaN coordinate sorts after every number
// so that the order stays total on damaged drawings.
int CompareEndpointKey(const EndpointRecord& a, const EndpointRecord& b);
// The same on the point alone (x, then y).
int ComparePointKey(double x, double y, const EndpointRecord& r);

// Result of a search in a sorted table: where the key is or belongs.
struct SearchResult {
    int position = 0;
    bool found = false;
};

// The table search both tables share. cmp(i) answers how the key compares
// with record i (<0 smaller, 0 equal, >0 greater). It probes the middle
// while lo and hi are more than one apart, then settles between lo and hi;
// on several equal records it reports the first one it meets on that path.
template <typename Cmp>
SearchResult SearchSorted(int n, Cmp cmp) {
    if (n <= 0) return {0, false};
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        int c = cmp(mid);
        if (c == 0) return {mid, true};
        if (c > 0)
            lo = mid;
        else
            hi = mid;
    }
    int c = cmp(lo);
    if (c < 0) return {lo, false};
    if (c == 0) return {lo, true};
    c = cmp(hi);
    if (c <= 0) return {hi, c == 0};
    return {hi + 1, false};
}

// Inserts the record unless an equal key is present; returns the position
// of the record with this key either way.
int InsertEndpoint(std::vector<EndpointRecord>& index, double x, double y, double z, int element, int endFlag);

// Builds the index of the given elements in one sort: two records for every
// element that is not a full circle, equal keys (a line whose ends are the
// same point) kept once, the start record winning.
std::vector<EndpointRecord> BuildEndpointRecords(const std::vector<PathElement>& elements);
// The same into records, reusing what it holds.
void BuildEndpointRecords(const std::vector<PathElement>& elements, std::vector<EndpointRecord>& records);
// The same index by one comparison sort of all records: the reference the
// bucketed build is tested and measured against.
std::vector<EndpointRecord> BuildEndpointRecordsBySort(const std::vector<PathElement>& elements);

// Marks duplicate full circles deleted (segment kind 255): of two circles
// whose centres coincide and whose radii differ by less than 0.001, the one
// with the higher index. Returns how many were marked.
int MarkDuplicateCircles(std::vector<PathElement>& elements);

// A drawing element picked as a special segment, with its taper angle.
struct SegmentRef {
    int32_t element = 0;
    double taperAngle = 1.0;  // degrees
};

// Position of the element's record when present; otherwise ~(position where
// it belongs), after inserting a record there when insert is set.
int FindSegmentRef(std::vector<SegmentRef>& refs, int element, bool insert, double taperAngle);

}  // namespace sparvik
