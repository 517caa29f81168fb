// The corner walk of compensation offsets: from a known start point it
// solves every corner of a run of elements again between the two offset
// elements, rounds or connects corners where they no longer meet, and takes
// out elements that collapse under the offset while the walk goes on. The
// closed-contour offset and the range track builder both run it; what
// differs between them is set in the rules and the hooks.
#pragma once

#include <vector>

#include "cam/track_engine.h"

namespace sparvik {

// The signed extensions of one accepted corner: how far the offset element
// before it reaches beyond its source's end (negative: shortened), and the
// same for the start of the element after it.
struct CornerExtensionRecord {
    double endOfBefore = 0.0;
    double startOfAfter = 0.0;
};

// What a caller of the walk may change at its places of choice. Every hook
// has a neutral default.
class OffsetWalkHooks {
public:
    virtual ~OffsetWalkHooks() = default;
    // The corner before element `index` is to be rounded without solving.
    virtual bool ForceRounding(int /*index*/) { return false; }
    // A rounding arc was inserted at the corner before element `index`;
    // returns the arc's source id.
    virtual int Rounded(int /*index*/) { return -1; }
    // Element `index` was skipped; returns false to fail the walk.
    virtual bool Skipped(int /*index*/, std::vector<PathElement>& /*dest*/) { return true; }
    // The corner before element `index` was solved again after a skip.
    virtual void SolvedAfterSkip(const Point3& /*corner*/, std::vector<PathElement>& /*dest*/) {}
    // An element was appended at dest[at]; index is its element, -1 for an
    // inserted rounding or connecting element.
    virtual void Appended(std::vector<PathElement>& /*dest*/, size_t /*at*/, int /*index*/) {}
    // The walk is about to fail.
    virtual void Failing() {}
};

struct OffsetWalkRules {
    double offset = 0.0;
    uint8_t sideBits = 1;   // direction bits of every output element
    uint8_t moveFlags = 5;  // drawing bits of every output element
    int maxSolves = 0;      // corner solves allowed before the walk fails
    // Parallel lines far apart are connected even while a drop run is under
    // way (else the element before them is dropped).
    bool connectDuringDrop = true;
    // Parallel lines that face each other only because the element between
    // them vanished are connected (else the walk fails: the straight bridge
    // would pass nearer than the offset to the vanished element's ends).
    bool connectAfterSkip = false;
    // Inverts the turning sense chosen for rounding arcs.
    bool flipRounding = false;
};

struct OffsetWalkResult {
    bool ok = false;
    int lastCode = 0;           // code of the last corner solved
    Point3 lastStart{};         // where the output of the last element starts
    bool haveLastExt = false;   // an extension record precedes the last element
    CornerExtensionRecord lastExt{};
    int solves = 0;
};

// Walks travel[0..n-1]: each element is a copy that runs forward in travel
// direction (a reversed copy where the track runs against the stored
// direction), carrying its source id. The output of elements 0..n-2 and of
// the inserted elements is appended to dest; the output of the last element
// is left to the caller, which knows how the run ends.
class OffsetWalk {
public:
    OffsetWalk(TrackEngine& engine, const OffsetWalkRules& rules, OffsetWalkHooks* hooks = nullptr);

    OffsetWalkResult Run(std::vector<PathElement>& dest, const std::vector<PathElement>& travel, const Point3& start,
                         const CornerExtensionRecord* startExt);

    // The corner of two forward-running elements at the offset d (the
    // solvers take clockwise arcs as their reversed copies run backwards).
    static int SolveTravelCorner(TrackEngine& engine, const PathElement& before, const PathElement& after, double d,
                                 Point3& out);
    // The extensions of a solved corner of two forward-running elements.
    static CornerExtensionRecord Extensions(const TrackEngine& engine, const PathElement& before,
                                            const PathElement& after, const Point3& corner, double d);
    // The output of a forward-running source element between two points: a
    // line keeps its bytes and gets the ends, an arc keeps its centre and
    // turning sense. False when an arc vanishes or turns the other way.
    static bool BuildFromSource(const TrackEngine& engine, const PathElement& source, const Point3& from,
                                const Point3& to, PathElement& out);

private:
    PathElement Finish(PathElement e, int sourceId) const;

    TrackEngine& m_engine;
    OffsetWalkRules m_rules;
    OffsetWalkHooks m_defaultHooks;
    OffsetWalkHooks* m_hooks;
};

}  // namespace sparvik
