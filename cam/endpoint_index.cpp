#include "cam/endpoint_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "core/geometry.h"

namespace sparvik {

namespace {

// Three-way compare of doubles, exact, with NaN after every number and
// equal to itself.
int CompareCoord(double a, double b) {
    bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

}  // namespace

int ComparePointKey(double x, double y, const EndpointRecord& r) {
    int c = CompareCoord(x, r.x);
    if (c != 0) return c;
    return CompareCoord(y, r.y);
}

int CompareEndpointKey(const EndpointRecord& a, const EndpointRecord& b) {
    int c = ComparePointKey(a.x, a.y, b);
    if (c != 0) return c;
    if (a.element > b.element) return -1;
    if (a.element < b.element) return 1;
    return 0;
}

int InsertEndpoint(std::vector<EndpointRecord>& index, double x, double y, double z, int element, int endFlag) {
    EndpointRecord rec{x, y, z, element, static_cast<uint8_t>(endFlag)};
    SearchResult r = SearchSorted(static_cast<int>(index.size()),
                                  [&](int i) { return CompareEndpointKey(rec, index[static_cast<size_t>(i)]); });
    if (!r.found) index.insert(index.begin() + r.position, rec);
    return r.position;
}

namespace {

bool EndpointLess(const EndpointRecord& a, const EndpointRecord& b) { return CompareEndpointKey(a, b) < 0; }

// Keeps the first of each run of equal keys.
void DropRepeatedKeys(std::vector<EndpointRecord>& records) {
    auto last = std::unique(records.begin(), records.end(), [](const EndpointRecord& a, const EndpointRecord& b) {
        return CompareEndpointKey(a, b) == 0;
    });
    records.erase(last, records.end());
}

// Stable: equal keys keep the order they came in.
void SortStably(EndpointRecord* first, EndpointRecord* last) {
    if (last - first <= 16) {
        for (EndpointRecord* i = first + 1; i < last; ++i) {
            const EndpointRecord r = *i;
            EndpointRecord* j = i;
            for (; j > first && EndpointLess(r, j[-1]); --j) *j = j[-1];
            *j = r;
        }
        return;
    }
    std::stable_sort(first, last, EndpointLess);
}

}  // namespace

std::vector<EndpointRecord> BuildEndpointRecordsBySort(const std::vector<PathElement>& elements) {
    std::vector<EndpointRecord> records;
    records.reserve(elements.size() * 2);
    for (size_t i = 0; i < elements.size(); ++i) {
        const PathElement& e = elements[i];
        if (e.kind == kKindCircle) continue;
        int idx = static_cast<int>(i);
        records.push_back({e.start.x, e.start.y, e.start.z, idx, 0});
        records.push_back({e.end.x, e.end.y, e.end.z, idx, 1});
    }
    // Stable, so that of two equal keys (both ends of one element on the
    // same point) the start record comes first and is the one kept, as when
    // the ends are inserted one by one.
    std::stable_sort(records.begin(), records.end(), EndpointLess);
    DropRepeatedKeys(records);
    return records;
}

std::vector<EndpointRecord> BuildEndpointRecords(const std::vector<PathElement>& elements) {
    std::vector<EndpointRecord> records;
    BuildEndpointRecords(elements, records);
    return records;
}

void BuildEndpointRecords(const std::vector<PathElement>& elements, std::vector<EndpointRecord>& records) {
    // The same order as the stable sort above, in linear time: the records
    // are dealt into buckets by x quantised over the drawing's extent (one
    // bucket per record), in element order, and each bucket is then sorted
    // stably on its own. The bucket of x never decreases as x grows, and
    // equal x share a bucket, so the buckets in turn are in the index's order.
    // NaN and +inf go to the last bucket, -inf to the first.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    size_t count = 0;
    for (const PathElement& e : elements) {
        if (e.kind == kKindCircle) continue;
        count += 2;
        for (double x : {e.start.x, e.end.x})
            if (std::isfinite(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    }
    // The index's own memory is reused from one build to the next.
    records.clear();
    records.reserve(count);
    if (count == 0) return;
    records.resize(count);
    const size_t buckets = count;
    const double scale = hi > lo ? static_cast<double>(buckets) / (hi - lo) : 0.0;
    auto bucketOf = [&](double x) -> size_t {
        if (!(x < hi)) return buckets - 1;  // hi, +inf and NaN
        if (!(x > lo)) return 0;
        const double q = (x - lo) * scale;
        return static_cast<size_t>(std::min(q, static_cast<double>(buckets - 1)));
    };
    // Bucket b's records end up at [start[b - 1], start[b]) (start[-1] = 0).
    // Kept by the thread from one build to the next.
    thread_local std::vector<uint32_t> start;
    start.assign(buckets + 1, 0);
    for (const PathElement& e : elements) {
        if (e.kind == kKindCircle) continue;
        ++start[bucketOf(e.start.x) + 1];
        ++start[bucketOf(e.end.x) + 1];
    }
    for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    for (size_t i = 0; i < elements.size(); ++i) {
        const PathElement& e = elements[i];
        if (e.kind == kKindCircle) continue;
        const int idx = static_cast<int>(i);
        records[start[bucketOf(e.start.x)]++] = {e.start.x, e.start.y, e.start.z, idx, 0};
        records[start[bucketOf(e.end.x)]++] = {e.end.x, e.end.y, e.end.z, idx, 1};
    }
    for (size_t b = 0, from = 0; b < buckets; from = start[b++])
        if (start[b] - from > 1) SortStably(records.data() + from, records.data() + start[b]);
    DropRepeatedKeys(records);
}

int MarkDuplicateCircles(std::vector<PathElement>& elements) {
    // Circles are taken in index order into an index of their centres; each
    // new circle is compared with its neighbours in that index as it stands
    // then (the following one first), so the later of two equal circles is
    // the one marked.
    auto less = [](const EndpointRecord& a, const EndpointRecord& b) { return CompareEndpointKey(a, b) < 0; };
    std::set<EndpointRecord, decltype(less)> centres(less);
    auto same = [&](const PathElement& c, const EndpointRecord& other) {
        const PathElement& o = elements[static_cast<size_t>(other.element)];
        return PointsCoincide(c.centre, o.centre) && std::fabs(c.radius - o.radius) < 0.001;
    };
    int marked = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        PathElement& e = elements[i];
        if (e.kind != kKindCircle) continue;
        auto it = centres.insert({e.centre.x, e.centre.y, e.centre.z, static_cast<int32_t>(i), 0}).first;
        auto next = std::next(it);
        bool duplicate = next != centres.end() && same(e, *next);
        if (!duplicate && it != centres.begin()) duplicate = same(e, *std::prev(it));
        if (duplicate) {
            e.segmentKind = kSegDeleted;
            ++marked;
        }
    }
    return marked;
}

int FindSegmentRef(std::vector<SegmentRef>& refs, int element, bool insert, double taperAngle) {
    SearchResult r = SearchSorted(static_cast<int>(refs.size()), [&](int i) {
        int other = refs[static_cast<size_t>(i)].element;
        return element < other ? -1 : (element > other ? 1 : 0);
    });
    if (r.found) return r.position;
    if (insert) refs.insert(refs.begin() + r.position, SegmentRef{element, taperAngle});
    return -r.position - 1;
}

}  // namespace sparvik
