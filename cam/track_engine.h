// The track engine: turns a drawn contour into the path of the wire, offset
// by the wire radius and spark gap. It holds the drawing and the lookup
// tables the programming canvas works with, and the state of a build; it
// knows no window. The canvas owns one engine, fills its device values
// before a build and supplies a host for what the engine asks of the user.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <array>

#include "cam/endpoint_index.h"
#include "cam/track_generate.h"
#include "cam/track_attribute.h"
#include "cam/track_params.h"
#include "core/entity_data.h"
#include "core/geometry.h"
#include "core/path_element.h"
#include "core/program_text.h"

namespace sparvik {

// Why the corner of two offset elements could or could not be built.
// Codes from -2 up come with a corner point.
enum CornerCode : int {
    kCornerMeet = 2,           // the offset elements meet
    kCornerSmooth = 1,         // they continue smoothly (collinear, tangent, one circle)
    kCornerSmoothZero = -1,    // as 1 with a zero offset, or an exact reversal with none
    kCornerMeetZero = -2,      // as 2 with a zero offset
    kCornerApart = -3,         // the offset elements do not meet
    kCornerCollapse = -4,      // an offset arc collapses, or the candidate arcs are implausible
    kCornerUnusable = -5,      // no usable meeting point
    kCornerParallelFar = -6,   // parallel lines further apart than the join gap
};

inline bool CornerHasPoint(int code) { return code >= kCornerMeetZero; }

// Values of the rotation dialog.
struct RotateParams {
    double angleDeg = 90.0;
    bool clockwise = false;
    Point3 base{};
    bool allTracks = true;  // false: "选择轨迹", the contours are picked
};

// Values of the array dialog.
struct ArrayParams {
    bool circular = false;
    int rows = 0;
    int columns = 0;
    double rowOffset = 0.0;
    double columnOffset = 0.0;
    bool xFirst = true;
    int count = 0;            // circular: total count, the original included
    double totalAngle = 0.0;  // circular: degrees
    Point3 centre{};
    bool noJumps = false;     // "取消跳步": copies joined by cutting moves
};

// One drawing edit that can be undone.
struct CEditUndoRecord {
    enum Op : uint8_t { kModified = 0, kDeleted = 1, kAdded = 2 };
    uint8_t op = kModified;
    int32_t index = 0;
    int32_t count = 1;   // size of the group this record belongs to
    uint8_t marked = 0;  // the delete marked the element (segment kind 255) instead of removing it
    PathElement image = ZeroElement();
};

// What a fillet or corner trim changed: the undo records in the order they
// are pushed, the drawing elements to draw again and the old end points
// whose surroundings must be repainted.
struct DrawingEditResult {
    std::vector<CEditUndoRecord> undo;
    std::vector<int> changed;
    std::vector<Point3> repaint;
};

// 1 when the point lies in the axis-parallel box of the side's two ends,
// bounds included.
int PointInEndpointBox(const PathElement& side, const Point3& p);

// Arrays beyond this many elements are refused: rows times columns is
// unbounded and would exhaust memory long before the text could be sent.
inline constexpr int64_t kMaxArrayElements = 2000000;

// What the engine asks of the user; the canvas implements it.
class TrackEngineHost {
public:
    enum class Icon { Information, Error };
    virtual ~TrackEngineHost() = default;
    virtual void ShowMessage(const std::string& title, const std::string& text, Icon icon) = 0;
    // The drawing or a track changed in a way the canvas must show again.
    virtual void InvalidateView() {}
    // The rotation and array dialogs; nullopt is Cancel.
    virtual std::optional<RotateParams> RunRotateDialog(const RotateParams& initial);
    virtual std::optional<ArrayParams> RunArrayDialog(const ArrayParams& initial);
    // "选择轨迹": the canvas starts picking the track contours to rotate.
    virtual void EnterTrackContourPick(const std::string& prompt) { (void)prompt; }
    // A track's text was cut back: its code box (top or bottom profile) and
    // the program code window show it again, scrolled to the end.
    virtual void ShowTrackText(bool topProfile, const std::string& text) {
        (void)topProfile;
        (void)text;
    }
    // The code of the track is written anew and shown in its boxes.
    virtual void RegenerateCodeAndShow(bool trackA) { (void)trackA; }
    virtual void ComputeTrackTotals() {}
    // A local range edit was merged into its program track.
    virtual void TrackMerged() {}
};

// One piece of a cutting track for the range builder: a run of the pick
// list from a start to an end position, offset and appended to dest.
struct PieceRequest {
    CEntityData* dest = nullptr;
    const PathElement* first = nullptr;  // element at the start position (drawing element or cut-in piece)
    const PathElement* end = nullptr;    // element used when the walk reaches the end position
    int* markCounter = nullptr;          // raised by 2 in one corner-clearing case
    int startPos = 0;
    int endPos = 0;
    bool closingStart = false;  // the start corner is solved against the end element
    bool reverse = false;       // combined with m_travelReversed
    double offset = 0.0;        // positive = left of travel
    bool partFlag = false;
    bool sideFlag = false;
    bool keepOnFailure = false;
};

// What the lead-line pick knows when it asks for the offset corner at the
// cut-in point of a picked contour.
struct PickCornerContext {
    bool reversed = false;        // the contour is cut against the list order
    double offset = 0.0;
    double secondOffset = 0.0;    // used after a tab piece of the first pass
    bool tabTest = false;
    bool openEnd = false;         // the lead line does not end at a free end
    // Where the threading point lies on the picked contour: 1 its free
    // start, 2 its free end, 0 neither (the pick list's own end matching).
    int freeEnd = 0;
    std::vector<int> list;        // signed drawing indices, as the pick list
};

// The two distances of a solved corner along the elements that meet there.
struct CornerDistances {
    double alongAfter = 0.0;   // on the element after the corner
    double alongBefore = 0.0;  // on the element before it
};

class TrackEngine {
public:
    TrackEngine();
    // The current-track and current-history pointers point into the engine
    // itself, so an engine is never copied or moved.
    TrackEngine(const TrackEngine&) = delete;
    TrackEngine& operator=(const TrackEngine&) = delete;

    void SetHost(TrackEngineHost* host) { m_host = host; }
    // Shows a message through the host and notes that a build told the user
    // why it stopped.
    void ShowEngineMessage(const std::string& title, const std::string& text, TrackEngineHost::Icon icon);
    TrackEngineHost* Host() const { return m_host; }

    // ---- settings --------------------------------------------------------
    // Mode 1 for single pick steps, 2 for matching top and bottom programs,
    // anything else the normal drawing tolerances.
    void SetToleranceMode(uint8_t mode);
    int NearlyEqual(double a, double b) const;

    // ---- endpoint index and element comparisons ---------------------------
    // Rebuilds the index of element ends over the drawing, marks duplicate
    // full circles deleted, and returns the element count.
    int RebuildEndpointIndex();
    int InsertEndpoint(double x, double y, double z, int element, int endFlag);
    // Positions (in the index) of live elements ending at the point; the
    // first of them, or -1. An exact match must exist before ends within
    // 0.001 are gathered; with more than two, duplicate elements are marked
    // deleted and dropped.
    int FindElementsAtPoint(const Point3& point, std::vector<int>& out);
    int FindIdIndex(int element, int insert);
    int SameElement(const PathElement& a, const PathElement& b) const;
    int CanJoin(const PathElement& a, const PathElement& b) const;

    // ---- corner solvers ----------------------------------------------------
    // A is the element before the corner, B the one after; a and b are their
    // direction values (negative: run against the stored direction), c
    // inverts both. d is the offset, positive to the left of travel. The
    // corner point goes to out when the result is -2 or above.
    int OffsetCornerLineLine(const PathElement& A, const PathElement& B, int a, int b, Point3& out, double d,
                             uint8_t c);
    int OffsetCornerLineArc(const PathElement& A, const PathElement& B, int a, int b, Point3& out, double d,
                            uint8_t c);
    int OffsetCornerArcLine(const PathElement& A, const PathElement& B, int a, int b, Point3& out, double d,
                            uint8_t c);
    int OffsetCornerArcArc(const PathElement& A, const PathElement& B, int a, int b, Point3& out, double d,
                           uint8_t c);
    // The corner of the set's elements with signed indices i (before) and k
    // (after), ~n meaning element n run backwards. 1 when solved.
    int CornerBetween(const std::vector<PathElement>& set, Point3& out, double d, int i, int k);
    // 1 when the segment p-q crosses or touches an element of the pick list.
    int SegmentCrossesPickList(const Point3& p, const Point3& q) const;
    // The offset corner at the cut-in point of a picked contour, at list
    // position index: with its list neighbour, or for a circle, a free end
    // or useListNeighbour, from the threading point m_pickPoint2. Returns a
    // corner code (1 for the point cases).
    int OffsetCornerAtPick(const PickCornerContext& context, const PathElement& A, const PathElement& B, int index,
                           Point3& out, int useListNeighbour);

    // ---- contour direction -------------------------------------------------
    // 1 when the picked contour (signed drawing indices) turns counter-clockwise.
    int SelectionIsCounterClockwise(const std::vector<int>& list) const;
    // The same for elements first..last of an array, all run forwards.
    int RangeOrientation(const std::vector<PathElement>& elements, int first, int last) const;
    double SampleArcTurns(const PathElement& arc, bool first, int n, int direction, double& previous, double& L,
                          double& R) const;
    static void AccumulateTurn(double change, double& L, double& R);

    // ---- corner test, extensions and clearing ---------------------------------
    double CornerClearInset() const;
    int IsSharpCorner(const PathElement& before, const PathElement& after, int entryBefore, int entryAfter,
                      uint8_t dirFlag, int sideFlag) const;
    CornerDistances CornerExtensions(const PathElement& before, const PathElement& after, int entryBefore,
                                     int entryAfter, const Point3& corner, double offset, uint8_t dirFlag) const;
    // Inserts the out-and-back spur before element a at its corner with
    // element b (~b: run backwards); returns the number of elements inserted.
    int InsertCornerClearing(std::vector<PathElement>& set, int a, int b, double offset, int sideFlag,
                             uint8_t cutIndex, uint8_t runFlag);
    // Clears the sharp corners of a built track range [first, end).
    int ScanRangeAttributes(std::vector<PathElement>& set, int first, int end);

    // ---- pick lists and hit tests (pick_queries.cpp) -------------------------
    // Pick lists hold signed drawing indices: ~i is element i run backwards.
    // The element of a pick list that passes through the point; where is 0
    // at its start, 1 at its end, -1 inside. element receives the drawing
    // index, or the list position when returnElement is false. On a closed
    // contour (m_contourClosed) the walk goes on to the second hit, so that
    // a joint reports the later of its two elements.
    bool HitTestList(const std::vector<int>& list, const Point3& point, int& element, int& where, bool backwards,
                     bool returnElement) const;
    // The first line, arc or circle of the array, not a lead line, through the point.
    bool HitTestElements(const std::vector<PathElement>& elements, const Point3& point, int& index,
                         int& where) const;
    // 1 when the point is the list's free start, 2 its free end, else 0.
    // With take the matching end (the other one for an odd cut count) goes
    // to m_threadPoint and m_travelReversed says which end matched.
    int MatchPickListEnd(const std::vector<int>& list, const Point3& point, bool take);
    int FindInPickList(int element) const;
    // The line with one end at m_pickPoint2 and the other at m_pickPoint, or -1.
    int CommonLineOfPoints();
    // Keeps the endpoint index's element numbers right after an element was
    // inserted at, or removed from, index.
    void RenumberEndpoints(int index, bool removed);
    // Removes the element's record among those at the point; its old
    // position, or -1 when there was none.
    int RemoveSegmentRef(const Point3& point, int element);
    // The part of a program track made from one drawing contour.
    void SelectLocalRange(int sourceElement, bool keep, bool find);
    // Marks the drawing element a track element was made from as free again;
    // an id outside the drawing (a track read from a file) is left alone.
    void FreeSourceElement(int sourceId);
    // ---- contour offset and re-offset of finished tracks ---------------------
    // The parallel contour of the closed contour src[first..last] (travel
    // order) at the signed offset d, appended to dest. 1 closed and whole;
    // 2 the same, but the closing element collapsed while the cut-in point
    // lies on a joint; 0 failed (dest may hold a partial chain).
    // A contour that would come closer to src than |d| anywhere is refused
    // (0, dest as it was) with the places in m_offsetBreaches.
    int OffsetContour(CEntityData& dest, const std::vector<PathElement>& src, int first, int last, double d,
                      int dirFlag);
    std::vector<Point3> m_offsetBreaches;
    // The smallest clearance among m_offsetBreaches when OffsetTrack found
    // them (below 0: the wire crossed into the part); infinite otherwise.
    double m_offsetSmallest = std::numeric_limits<double>::infinity();
    // After OffsetTrack or OffsetContourRange refused a result that would
    // come closer to its contour than it was moved (m_offsetBreaches not
    // empty): the places become the break marks and the user is told.
    // False when the last such call was not refused for that.
    bool ReportClearanceRefusal();
    // After an OffsetTrack that built its result but measured a piece only
    // against what it was (m_offsetUntraced): the user is told so. False
    // when every piece was measured against the drawing.
    bool ReportUntracedCheck();
    // The start or end point of e moved sideways by d, to the left of its
    // stored direction for d > 0. 0 when an arc's offset radius is below 0.001.
    int OffsetEndpoint(const PathElement& e, Point3& out, double d, bool atStart) const;
    // e rebuilt between its sided offset ends (a full circle takes the
    // offset radius). 1 when both exist.
    int OffsetElement(const PathElement& e, PathElement& out, double d) const;
    // The first motion element after index `after` that is offset (no bit
    // value 4) and starts at P (wantStart), or else ends at P (endFlag 0)
    // or starts there (endFlag 1). None: the negated index where the scan
    // stopped.
    int FindNextAtPoint(const std::vector<PathElement>& set, const Point3& P, int after, int wantStart,
                        int* endFlag) const;
    // A copy moved by (dx, dy): lines and arcs only, other kinds unchanged.
    static void TranslateElement(const PathElement& in, PathElement& out, double dx, double dy);
    // The range [first, last] of a finished track offset once more by d,
    // keeping leads, jumps, tabs and corner-clearing moves attached; out
    // gets one element per source element. With usePickList only elements
    // whose source id is in pickList are moved. 1 built, 0 failed.
    int OffsetTrack(const CEntityData& source, std::vector<PathElement>& out, double d, int first, int last,
                    const std::vector<int>& pickList, int usePickList);
    // While set, OffsetTrack builds each closed contour piece that it can
    // trace to the drawing again from the drawing's contour at the new
    // offset, as generation does (fillets and short edges that vanished at
    // a larger offset come back), instead of moving its elements; out then
    // holds as many elements as the rebuilt contours have. Callers that
    // need one output element per source element (the faces of a taper
    // program) leave it clear.
    bool m_offsetRebuilds = false;
    // The number of contour pieces the last OffsetTrack rebuilt from the
    // drawing, and of pieces it could not trace to the drawing and measured
    // against what they were.
    int m_offsetRebuilt = 0;
    int m_offsetUntraced = 0;
    // The taper bottom face's second form: the contour shifted along its
    // lead-in (alongLead) or only the part between the two lines parallel
    // to the lead-in. 1 built, 0 failed (no bounds).
    int CollectOffsetRange(const CEntityData& source, std::vector<PathElement>& out, double d, int first, int last,
                           int alongLead);
    // What re-offsetting the whole program needs of the canvas.
    struct RecomputeContext {
        CodeBoxSink* sink = nullptr;
        CodeWriterState* state = nullptr;
        CodeWriterDevice writer{};
        bool taperProgramming = false;
        // The bottom face of a taper program rebuilt from the top face.
        std::function<void(const CEntityData& top, CEntityData& bottom)> rebuildTaperContour;
        std::function<void()> computeTrackTotals;
        // The device keeps the program's wire diameter too.
        std::function<void(float)> setDeviceWireDiameter;
        std::function<void()> repaint;
    };
    // Re-offsets the current track by d (half the change of the wire
    // diameter), regenerates its text and, for a taper program, the bottom
    // face; commits only when every face was built. 1 done, 0 nothing changed.
    int RecomputeAllTracks(double d, const RecomputeContext& context);

    // ---- track transforms (track_transform.cpp) ------------------------------
    // Row-major 3x3, applied to a row vector: x' = m00 x + m10 y + tx.
    double m_transform[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double m_rotateAngle = 0.0;  // degrees; the circular array's angle while its centre is picked
    int m_arrayCount = 0;        // the circular array's count meanwhile
    void SetRotation(const Point3& centre, double theta);
    void SetMirrorX(double y0);
    void SetMirrorY(double x0);
    void ApplyTransform(const double in[2], double out[2]) const;
    // Lines, arcs and full circles through the matrix; other kinds unchanged.
    void TransformTrackElement(CEntityData& set, int i) const;
    void MirrorTrackElement(CEntityData& set, int i) const;
    void TransformElementCopy(const PathElement& in, PathElement& out) const;
    // After a mirror the contours turn the other way: their sides,
    // compensation amounts, turning flags and taper angles are reversed.
    void FixAfterMirror();
    static void FixSetAfterMirror(CEntityData& set);
    // The faces of a two-profile pair match element for element; otherwise
    // false, and reason gets the text the user is shown under "提示".
    static bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom, std::string* reason);
    // A top and bottom face is a two-profile pair.
    bool IsTwoProfilePair() const;
    // NC text and code boxes after a transform of the current track.
    void RegenerateAfterTransform(const RecomputeContext& context);
    // Both faces of a two-profile pair, each in its own face mode.
    void RegeneratePairAfterTransform(const RecomputeContext& context);
    // Commands 32881 and 32882; 1 when the track was mirrored.
    int OnMirrorX(const RecomputeContext& context);
    int OnMirrorY(const RecomputeContext& context);
    // Rotation with the dialog's values (nullopt: cancelled); 1 when rotated.
    int RotateTrack(const std::optional<RotateParams>& params, const RecomputeContext& context);
    int OnRotateTrack(const RecomputeContext& context);
    // The array with the dialog's values: 1 done, 2 cancelled, refused or invalid.
    int ArrayTrackWith(const std::optional<ArrayParams>& params, const RecomputeContext& context);
    int ArrayTrack(int fromPick, const double centre[3], const RecomputeContext& context);

    // ---- fillet and corner trim of drawing elements (fillet.cpp) ------------
    // Joins the two drawing elements of m_pickList, clicked at k and j: with
    // an arc of radius r, or (r = 0) at their common corner. 1 changed, 0
    // refused with nothing changed. The pick list is emptied either way.
    int FilletPicked(double r, const Point3& k, const Point3& j, DrawingEditResult& result);
    // Moves one end of line i to x. mode 1: p is the end that stays; mode 0:
    // p is a pick on the line whose part remains, and becomes its foot.
    void TrimLineTo(int i, const Point3& x, Point3& p, int mode, DrawingEditResult& result);
    // Moves one end of arc i to x, keeping the part on which p lies.
    void TrimArcTo(int i, const Point3& x, const Point3& p, DrawingEditResult& result);
    // The prompt of the fillet command with the current radius.
    static std::string FilletPrompt(double r);

    Point3 m_closingPoint{};     // start point of the last offset contour
    int m_cutInElement = -1;     // drawing element holding the cut-in point
    int m_startElement = -1;     // drawing element along which the cut starts

    // ---- state -----------------------------------------------------------
    TrackParams m_params;        // the device's track values, filled by the caller
    EngineSettings m_settings;   // the configuration's join gap and corner angle

    uint8_t m_toleranceMode = 0;
    double m_distTol = 0.0001;
    GeomTolerance m_geomTol;

    CEntityData m_drawing;
    std::vector<EndpointRecord> m_endpointIndex;
    std::vector<SegmentRef> m_segRefs;
    double m_segTaperAngle = 1.0;
    std::vector<int> m_pickList;
    CEntityData m_tempTrack;   // the track being built, before it is committed
    CEntityData m_scratch;     // working set of edits and transforms

    // The program tracks: A is the only profile, or the top face of a
    // two-profile taper; B its bottom face. Committed contours go to the
    // current track; each commit leaves a history record for the step-back.
    CEntityData m_trackA;
    CEntityData m_trackB;
    std::vector<CTrackHistoryRecord> m_historyA;
    std::vector<CTrackHistoryRecord> m_historyB;
    CEntityData* m_pCurTrack = &m_trackA;
    std::vector<CTrackHistoryRecord>* m_pHistory = &m_historyA;
    int m_committedCount = 0;  // elements of the current track already written as code
    bool IsTrackA() const { return m_pCurTrack == &m_trackA; }
    Point3 m_pickPoint2{};     // threading point: where the lead line starts
    Point3 m_pickPoint{};      // first picked point: cut-in point, line start, circle centre
    Point3 m_threadPoint{};    // threading point taken from a free end of the picked contour
    int m_travelReversed = 0;  // the cut runs against the pick list
    uint8_t m_editCmd = 0;     // drawing-edit command of the canvas (2: rotate)
    // Local range of a program track: first and last index (first -1: none).
    int m_rangeFirst = -1;
    int m_rangeLast = -1;
    int m_rangeInA = 0;
    uint8_t m_rangeKeep = 0;
    std::vector<PathElement> m_rangeBuffer;

    // Points where the last or the first pass could not build a corner,
    // shown after a failed generation.
    std::vector<Point3> m_breakMarks;
    std::vector<Point3> m_firstPassMarks;
    bool m_lastPass = false;
    bool m_firstPass = false;
    bool m_resolvingCorner = false;
    bool m_contourClosed = false;
    bool m_offsetSideLeft = false;

    // ---- range track builder (range_builder.cpp) -------------------------------
    // One piece of a cutting track. 1 built; 2 built, but the element at the
    // end position collapsed while the cut-in point lies on a joint; 0 failed
    // (the current track is undone to its last history record unless the
    // request keeps it).
    int BuildTrack(const PieceRequest& request);
    // Clears the corner between the newest element of dest and the newest
    // output of drawing element otherId in the current track.
    void ClearJointCorner(std::vector<PathElement>& dest, int otherId, double offset, int sideFlag, int* markCounter);
    // From the point on, the element at which an overcut of length w ends;
    // length gets the run up to and including it, index the element found
    // at the point. -1 none.
    int FindOvercutEnd(const CEntityData& track, const Point3& point, int& index, double& length, float w,
                       bool forward) const;
    // Text length and element count of the current track's last history
    // record (0 with none).
    int LastSegmentStart() const;
    int LastSegmentParam() const;
    // Cuts the current track back to its last history record and frees the
    // drawing elements of what it removes.
    void RollBackCurrentTrack();

    // ---- multi-cut passes (multi_cut.cpp) ---------------------------------------
    int PassListsEqual() const;
    // Copies the attribute record of cut p (the closing record when b is 0
    // and p is the last cut but one) into the nearest carrier at or before
    // index n, with b and c in its bytes 14 and 15.
    void StampCutAttribute(std::vector<PathElement>& list, int n, int p, uint8_t b, uint8_t c) const;
    // Appends cuts 1 .. cut count - 1 for the positions a..b of the cut lists.
    void InsertFurtherCuts(std::vector<PathElement>& list, int a, int b);
    // Rebuilds the track's elements [a, e) out of the cut lists.
    void BuildMultiCutTrack(CEntityData& track, int a, int e, bool flag);

    // ---- variable taper and local range edits (range_edit.cpp) -------------------
    // The range [first, end) of the source moved by every segment's own
    // taper, neighbours joined again. 1 when out holds end - first elements;
    // 0 when an element would leave kElementLimit (a taper near 90 degrees).
    int OffsetContourRange(const CEntityData& source, std::vector<PathElement>& out, int first, int end,
                           double baseOffset, double thickness, bool sideFlag);
    // Merges the result of a local range edit back into its program track.
    void ApplySegmentEdit();

    // ---- pick state and per-contour build state ----------------------------------
    uint8_t m_pickState = 0;
    int m_cutInPos = 0;             // pick-list position of the cut-in element
    int m_cutInChainPos = 0;        // ... as the tab placement records it
    int m_tabEndChainPos = 0;       // pick-list position of the element where the tab ends
    double m_firstPieceLength = 0.0;
    int m_reverseOption = 0;        // the device's counter-clockwise cutting option
    PathElement m_cutInPieceA = ZeroElement();
    PathElement m_cutInPieceB = ZeroElement();
    int m_passIndex = 0;
    int m_clearCornersThisPass = 0;
    int m_trimSegMode = 0;          // local trim-cut mode
    int m_tempTrackValid = 0;
    int m_breakCut = 0;
    int m_closingIndex = 0;
    int m_trackRolledBack = 0;
    int m_noLeadLine = 0;
    std::vector<int> m_roundedCornerPositions;
    int m_tabRemainderMode = 0;
    std::array<std::vector<PathElement>, kMaxCuts> m_cutLists;
    std::array<std::vector<PathElement>, 3> m_passLists;
    std::array<PathElement, kMaxCuts> m_passParamRecords{};
    // One per cut, then the closing record of the last cut and the tab phase's.
    std::array<TrackAttributeRecord, 9> m_cutAttributes{};
    // Local range edits.
    int m_reorderMode = 0;
    int m_jumpAsCut = 0;
    uint8_t m_trackEditCmd = 0;
    int m_crosshairShown = 0;
    int m_crosshairPending = 0;

    // ---- track generation (track_generate.cpp, track_bridge.cpp) ----------------
    // Builds the whole track of the picked contour into target (or into
    // m_scratch during a track edit): every cut with its offset, leads and
    // step records, the tab cuts, the lead-out and the taper return line.
    // False when a piece failed or the contour was refused; a refusal
    // builds nothing and says why through the host where the user must know.
    bool GenerateTrack(CEntityData& target, const GenerateRequest& request);
    // The compensation amount of cut `cut` (side s: 1 left), without the
    // allowance when noAllowance is set.
    double CutOffset(int cut, int side, bool noAllowance) const;
    // The side (1 left, -1 right) and the tab layout; 0 refused.
    int PlaceBridge(const GenerateRequest& request, int& p, int& q, int& unused1, int& unused2);
    void SplitCircleForTab(double d, const PathElement& circle, PathElement& tab, PathElement& cut, const Point3& at,
                           bool flag) const;
    // Puts the first cut's step record (and a 0.05 mm head of the
    // lead-out) in front of a lead-out; the caller appends the lead-out.
    void AppendStepRecord(PathElement& leadOut, CEntityData& target);
    GenerationState m_gen;
    float m_signedTaperAngle = 0.0f;  // track A's taper angle, + counter-clockwise

private:
    void RecordBreak(const Point3& p);
    // A build stopped without telling the user why: a message, and a mark
    // at each arc the offset swallows (or the middle of a hole narrower
    // than the wire's path), else where the last corner failed.
    void ExplainFailedBuild(const std::vector<const PathElement*>& contour, double offset, bool inside);
    int SolvePair(const PathElement& A, const PathElement& B, int a, int b, Point3& out, double d, uint8_t c);
    int OffsetCornerLineWithArc(const PathElement& line, const PathElement& arc, int lineDir, int arcDir,
                                bool lineFirst, Point3& out, double d, uint8_t c);

    TrackEngineHost* m_host = nullptr;
};

// The arc through three points: centre where the bisectors of p1-p2 and
// p2-p3 cross, radius to p1, start p1, end p3. Angles, sweep and length are
// left to the caller. Collinear points have no such arc: false, with the
// centre at (1e20, 1e20).
[[nodiscard]] bool CircleThroughPoints(const Point3& p1, const Point3& p2, const Point3& p3, PathElement& out,
                         const GeomTolerance& tol);

}  // namespace sparvik
