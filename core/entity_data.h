// One NC program or one cutting track held as an element set: the file it
// came from and its text, the element records, the program lines, the
// extents, the task block that travels with a track, and one view's state.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/path_element.h"
#include "core/shared_program_data.h"

namespace sparvik {

class ArchiveReader;
class ArchiveWriter;
class FileAccess;
struct NcSuffixLists;
struct LoadContext;
struct LoaderSlot;

inline constexpr double kBoundsHuge = 1.7e300;

// The body of a stored element set (its elements, lines and text) left in
// the bytes of the configuration file it was read from, to be read later
// on a worker: where it lies and what it holds. Its records were checked
// when it was passed over, so reading it cannot fail on them.
struct StoredSetBody {
    std::shared_ptr<const std::vector<uint8_t>> file;
    size_t at = 0, size = 0;
    size_t elements = 0, lines = 0;
};

// What a stored body holds, read.
struct StoredSetContent {
    std::vector<PathElement> elements;
    std::vector<std::string> lines;
    std::string text;
};

class CEntityData {
public:
    CEntityData();
    ~CEntityData();
    // A copy takes every field but never the worker: the copy is idle.
    CEntityData(const CEntityData& other);
    CEntityData& operator=(const CEntityData& other);

    // Stops a running worker (and waits for it), then clears the extents,
    // the elements, the lines, the hit distances and the text. File name,
    // view state and task block stay.
    void Reset();
    void ResetBounds();
    void UpdateBounds(const PathElement& e, bool circleMaxX, bool circleMinX, bool circleMaxY, bool circleMinY);
    void ExtendBounds(const PathElement& e);
    CEntityData& CopyDisplaySettings(const CEntityData& source);

    // Stores the set into, or loads it from, the configuration archive.
    // Reading appends to the lists; the owner resets the set first.
    void SerializeData(ArchiveWriter& ar) const;
    // A reader that allows deferred parts leaves a long body in its source
    // (m_pStoredBody) after checking every record of it; the head is read.
    void SerializeData(ArchiveReader& ar);
    // The same stored form in three parts, so that a save can copy the
    // elements alone and write them later on another thread: the fields
    // before the elements (ending with their count), the elements, and the
    // lines and text after them.
    void SerializeHead(ArchiveWriter& ar) const;
    static void SerializeElements(ArchiveWriter& ar, std::span<const PathElement> elements);
    // The same records into out, which has room for StoredElementsSize.
    static void StoreElements(uint8_t* out, std::span<const PathElement> elements);
    void SerializeTail(ArchiveWriter& ar) const;
    static void SerializeTail(ArchiveWriter& ar, std::span<const std::string> lines, std::string_view text);
    // What SerializeElements writes for n elements, and SerializeTail for
    // these lines and text.
    static size_t StoredElementsSize(size_t n);
    static size_t StoredTailSize(std::span<const std::string> lines, std::string_view text);
    // The stored mode byte of the two mode flags: 3 both, 2 only B, 1 only
    // A, 0 neither; reading also takes 4 as 2 and 5 as 3.
    uint8_t ModeByte() const;
    void SetModeFlags(uint8_t modeByte);

    // The worker slot shared by the program loader and the text
    // regenerator: at most one runs on a set. The work function receives a
    // stop token; the running flag is cleared when it returns.
    void StartWorker(std::function<void(std::stop_token)> work);
    void StopWorker();
    // Asks a running worker to stop without waiting for it.
    void RequestStopWorker() {
        if (m_worker.joinable()) m_worker.request_stop();
    }
    bool WorkerRunning() const { return m_bLoaderRunning.load() != 0; }
    // Waits for a running worker to finish its work, without cancelling it.
    void WaitWorker();

    // ---- program files: recognition and loading (program_loader.cpp) ----
    // Code kind of a program file from its suffix and its first lines:
    // -1 none, 0 3B, 1 labelled 3B or 4B, 2 ISO. start receives the start
    // finder's result (untouched when no suffix list names the suffix).
    static int DetectFormat(const std::string& fileName, const std::string& text, int32_t& start,
                            const NcSuffixLists& suffixes);
    // File-list reads; folder is the shown folder the name is relative to.
    void ReadProgramText(const std::string& name, bool force, const std::filesystem::path& folder,
                         FileAccess* files = nullptr);
    void ReadViaTempCopy(const std::string& name, bool force, const std::filesystem::path& folder,
                         FileAccess* files = nullptr);
    // Starts the background parse of m_strText, or asks a running one for
    // one more pass (force only). A text read meanwhile replaces m_strText
    // and is what that pass parses. The worker parses a fresh set of its
    // own; each stage is reported through the context's onLoaded (on the
    // worker), and the owner takes the result over on its own thread with
    // TakeLoadResult, so nothing a view reads changes under it.
    void StartLoadThread(bool force, std::shared_ptr<const LoadContext> context,
                         std::string* newText = nullptr);
    // On the owner's thread, after onLoaded: takes the text a pass read and
    // the elements, lines, extents and totals of the last whole pass, and
    // marks the set loaded. False when nothing was waiting.
    bool TakeLoadResult();
    // One load pass. Runs on the worker, or directly on the caller's thread
    // (which must own the set: RunLoadPass waits for a worker first).
    void LoadThreadProc(const LoadContext& context, std::stop_token stop = {});
    void RunLoadPass(const LoadContext& context);
    // Called on a preview set that took the loaded set's settings: gives the
    // moves made before an axis was first programmed that axis's first value.
    void AdjustEndpoints(CEntityData& loaded);
    // m_bLoaded with the ordering that publishes the elements to readers.
    bool IsLoaded() const;
    void SetLoaded(bool loaded);

    // ---- 3B programs (parse_3b.cpp) -------------------------------------
    void Parse3B(std::stop_token stop = {});
    void ParseLabelled3B(std::stop_token stop = {});
    static int Is4BProgram(const std::string& text, int start);
    int Parse3BLineWord(std::string_view word, bool afterPause, int jumpKind);
    int Parse3BArcWord(std::string_view word);
    int Add3BLine(double x, double y, double j, bool countAlongY, int directionCode, int segmentKind,
                  bool afterPause, int jumpKind);
    int Add3BArc(double x, double y, double j, bool countAlongY, bool counterClockwise, int directionCode,
                 int segmentKind);
    // A process-parameter record received from a controller (at least 9
    // bytes); controllerKind is the device's m_nControllerKind.
    void AddParamElement(std::span<const uint8_t> record, int controllerKind);

    // ---- ISO programs (parse_iso.cpp) -----------------------------------
    struct IsoWords;
    void ParseIso(bool keepLines, bool absoluteCentre, std::stop_token stop = {});
    int AddIsoLine(const IsoWords& w);
    int AddIsoFeedLine(const IsoWords& w);
    int AddIsoArcCW(const IsoWords& w, bool absoluteCentre);
    int AddIsoArcCCW(const IsoWords& w, bool absoluteCentre);

    // ---- track files (qtk_preview.cpp) ----------------------------------
    // Reads the task header and element records of a track file for the
    // file list's preview. findSecondTrack gives the cache entry that takes
    // the second track of a two-track file (none: it is skipped).
    using SecondTrackFinder = std::function<CEntityData*(const std::string& name)>;
    void LoadQtkPreview(const std::string& name, bool force, const std::filesystem::path& folder,
                        const SecondTrackFinder& findSecondTrack = {});
    // The same reader over bytes already in memory; false when the data
    // ended early or held an impossible count (no elements are kept then).
    bool ReadQtkPreview(std::span<const uint8_t> data, const std::string& name,
                        const SecondTrackFinder& findSecondTrack = {});

    // ---- a body still in the configuration file --------------------------
    // While m_pStoredBody is set, the elements, lines and text are not read
    // yet: the set is empty and must not be used as the program; a save
    // writes the stored bytes as they are. Reset drops it; a copy carries it.
    bool BodyPending() const { return m_pStoredBody != nullptr; }
    void DropStoredBody() { m_pStoredBody.reset(); }
    // Reads a stored body (on any thread); stops early, with an empty
    // result, when stop is requested. Throws ArchiveError on bytes that do
    // not hold a body.
    static StoredSetContent ReadStoredBody(const StoredSetBody& body, std::stop_token stop = {});
    // Takes a body read into the set whose pending body it is; the line
    // count follows the lines.
    void TakeStoredBody(StoredSetContent&& content);
    std::shared_ptr<const StoredSetBody> m_pStoredBody;

    // ---- fields ---------------------------------------------------------
    std::string m_strHeadText;
    // The program text, its elements and its lines are shared, not copied,
    // by a save running on another thread (see shared_program_data.h).
    SharedText m_strText;
    double m_dOffsetX = 0.0, m_dOffsetY = 0.0;
    double m_dScale = 1.0;
    double m_dScaleY = 1.0;
    double m_dHitDistance = 0.0;
    double m_dFitScale = 1.0;
    int32_t m_bClipToWindow = 0;
    int32_t m_nSimIndex = 0;
    double m_dSimLineStep = 0.0, m_dSimArcStep = 0.0, m_dSimDistance = 0.0, m_dSimAngle = 0.0;
    Point3 m_ptSimPrev{}, m_ptSimCur{};
    int32_t m_nCodeKind = -1;    // -1 none, 0 3B, 1 3B with ':' labels, 2 ISO
    int32_t m_nSourceKind = 0;   // 1 track file of the file list, 0 program file
    int32_t m_nParseState = -1;  // -1 idle, -3 while the loader runs
    std::string m_strFileName;
    int32_t m_nFileTag = 0;
    int32_t m_nLineCount = -1;
    int32_t m_nHighlightIndex = -1;
    int32_t m_nModalMotion = -1;
    Point3 m_ptOffset{};
    int32_t m_bAbsolute = 1;
    Point3 m_ptWorkOffsets[6]{};
    int32_t m_nWorkOffset = 0;
    Point3 m_ptCurrent{};
    double m_matView[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Point3 m_ptScratch{};
    double m_dAngleX = 0.0, m_dAngleY = 0.0, m_dAngleZ = 0.0;
    double m_dMaxX = 0.0, m_dMaxY = 0.0, m_dMaxZ = 0.0, m_dMinX = 0.0, m_dMinY = 0.0, m_dMinZ = 0.0;
    Point3 m_ptViewMax{}, m_ptViewMin{};
    int32_t m_nFirstX = -1, m_nFirstY = -1, m_nFirstZ = -1;
    int32_t m_nArcPlane = -1;
    int32_t m_nViewPlane = 0;  // 0 3B, 1 ISO, 2 XZ, 3 YZ
    double m_dSimSpeed = 0.0, m_dSimFraction = 0.0;
    int32_t m_bHasFeed = 0, m_bAbsRapid = 0;
    uint8_t m_bUnitMM = 0;
    uint8_t m_bLoaded = 0;
    std::atomic<uint8_t> m_bLoaderRunning{0};
    uint8_t m_bShowEndPoints = 0;
    int32_t m_nListItem = -1;
    uint16_t m_nCutLength = 0;
    uint32_t m_nFileSize = 0;
    int32_t m_bMarkStart = 0;
    int64_t m_ftModified = 0;  // last write of the program file, seconds since 1970 in local time

    // Task block: values that describe a track as a machining task.
    int32_t m_nHeaderValue1 = 0, m_nHeaderValue2 = 0, m_nHeaderValue3 = 0;
    double m_dTotalLength = 0.0;
    double m_dLength2 = 0.0;
    int32_t m_nHeaderValue4 = 0;
    float m_fThickness = 0.0f;
    int32_t m_nProfileSign = 0;
    double m_dArea = 0.0;
    double m_dArea2 = 0.0;
    uint8_t m_nTrackCodeType = 0;
    uint8_t m_nTrackMode = 0;
    int32_t m_nJumpCount = 0;
    uint8_t m_bModeA = 0;
    uint8_t m_nHeaderFlag1 = 0, m_nHeaderFlag2 = 0, m_nHeaderFlag3 = 0;
    int32_t m_nHeaderValue5 = 0;
    int32_t m_nStoredCount = 0;
    int32_t m_nElementCount = 0;
    int32_t m_nTrackFileVersion = 0;
    int32_t m_bModeB = 0;
    Point3 m_ptOrigin{};
    int32_t m_nHeaderValue6 = 0;
    std::string m_strTaskFileName;
    double m_dHeaderValue1 = 0.0;
    double m_dHeaderValue2 = 0.0;
    double m_dHeaderValue3 = 0.0;

    // The track header's values under the names the track engine uses. The
    // three lengths are float bit images in the stored int fields; every
    // stored byte stays as it is.
    float CornerRadius() const { return std::bit_cast<float>(m_nHeaderValue2); }
    void SetCornerRadius(float v) { m_nHeaderValue2 = std::bit_cast<int32_t>(v); }
    float Offset() const { return std::bit_cast<float>(m_nHeaderValue3); }
    void SetOffset(float v) { m_nHeaderValue3 = std::bit_cast<int32_t>(v); }
    float WireDiameter() const { return std::bit_cast<float>(m_nHeaderValue4); }
    void SetWireDiameter(float v) { m_nHeaderValue4 = std::bit_cast<int32_t>(v); }
    // Taper angle in degrees (+1 or -1 in the special-shape cutting modes).
    float Taper() const { return std::bit_cast<float>(m_nProfileSign); }
    void SetTaper(float v) { m_nProfileSign = std::bit_cast<int32_t>(v); }
    uint8_t MultiCut() const { return m_bModeA; }
    void SetMultiCut(uint8_t v) { m_bModeA = v; }
    int32_t TaperTwoProfiles() const { return m_bModeB; }
    void SetTaperTwoProfiles(int32_t v) { m_bModeB = v; }
    uint8_t CutMode() const { return m_nTrackMode; }
    void SetCutMode(uint8_t v) { m_nTrackMode = v; }
    uint8_t CodeDialect() const { return m_nTrackCodeType; }
    void SetCodeDialect(uint8_t v) { m_nTrackCodeType = v; }
    int32_t JumpCount() const { return m_nJumpCount; }
    void SetJumpCount(int32_t v) { m_nJumpCount = v; }

    int32_t m_bRereadText = 0;
    PathElement m_clipEdges[4];
    SharedVector<PathElement> m_arrElements;
    SharedVector<std::string> m_arrLines;
    std::vector<double> m_arrHitDistances;

private:
    void CopyFrom(const CEntityData& other);
    void DropLoadResult();
    int AddIsoArc(const IsoWords& w, bool absoluteCentre, bool counterClockwise);
    // A "(CUSTOM=" line: false (nothing added) when a value is not a whole
    // number within its machine field.
    bool AddParamRecordLine(const std::string& line);
    void AddTaperElement(float degrees);
    template <bool Labelled>
    void Parse3BLines(std::stop_token stop);
    std::jthread m_worker;
    std::shared_ptr<LoaderSlot> m_loader;  // re-run requests; never copied
};

// Searches backwards from pos (the last character when pos is negative) for
// ch; returns its position or -1.
int ReverseFindChar(const std::string& text, char ch, int pos);

// Length totals of a run: all motion and cutting without jumps, over lines
// and arcs of the reference set in the run range (1-based segments; the
// range is [start, end] forward and [end, start] backward).
struct RunLengths {
    double total = 0.0;
    double cutting = 0.0;
};
RunLengths SumSegmentRangeLengths(const CEntityData& reference, uint32_t start, uint32_t end, bool backward);

}  // namespace sparvik
