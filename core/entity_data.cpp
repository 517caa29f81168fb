/*
 * Keeps an element set's extents, copies its state, runs its single background worker and moves it
 * to and from the configuration archive. A save writes the head, then the elements, then the lines
 * and text; loading takes the same order and may leave a long body in the source bytes as
 * m_pStoredBody. Such a body is later read by ReadStoredBody, which touches no set, and handed
 * over through TakeStoredBody. The reader and writer share no field table, so a change to one has
 * to be made in the other. Changes to the lists must not overlap a running worker that uses them,
 * which is why Reset stops it first.
 */
#include "core/entity_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/angles.h"
#include "core/archive.h"

namespace sparvik {

namespace {

// Bytes 8..111 of the record: the geometry area the archive stores whole.
constexpr size_t kGeometryOffset = 8;
// Thirteen eight-byte values make 104 bytes, so the area ends at byte 111 of the record in memory.
constexpr size_t kGeometrySize = 13 * 8;
// One kind byte, 104 geometry bytes and 8 bytes of small fields. Stored counts are checked against
// this size, so changing it makes existing archives unreadable.
constexpr size_t kStoredElementSize = 113;
static_assert(1 + kGeometrySize + 8 == kStoredElementSize);
}  // namespace

// The extents get their in-class zeros first and are then turned inside out by ResetBounds; left
// at zero, they would wrongly take in the origin.
CEntityData::CEntityData() {
    for (auto& e : m_clipEdges) {
        e = ZeroElement();
        e.kind = kKindLine;
    }
    ResetBounds();
}

// The worker holds a pointer to this set. Members are destroyed in reverse order, so m_loader
// would go before m_worker joined its thread; stopping here keeps the whole set alive until the
// work has returned.
CEntityData::~CEntityData() { StopWorker(); }

CEntityData::CEntityData(const CEntityData& other) { CopyFrom(other); }

CEntityData& CEntityData::operator=(const CEntityData& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

// Written by hand because a std::jthread and a std::atomic cannot be copied. A new field has to be
// added here too, or a copy silently keeps its own old value. m_worker, m_bLoaderRunning and
// m_loader are left out on purpose: they belong to the set that started the work.
void CEntityData::CopyFrom(const CEntityData& o) {
    m_strHeadText = o.m_strHeadText;
    // Both sets then point at the same constant body; dropping it in one leaves the other's
    // pointer intact.
    m_pStoredBody = o.m_pStoredBody;
    m_strText = o.m_strText;
    m_dOffsetX = o.m_dOffsetX;
    m_dOffsetY = o.m_dOffsetY;
    m_dScale = o.m_dScale;
    m_dScaleY = o.m_dScaleY;
    m_dHitDistance = o.m_dHitDistance;
    m_dFitScale = o.m_dFitScale;
    m_bClipToWindow = o.m_bClipToWindow;
    m_nSimIndex = o.m_nSimIndex;
    m_dSimLineStep = o.m_dSimLineStep;
    m_dSimArcStep = o.m_dSimArcStep;
    m_dSimDistance = o.m_dSimDistance;
    m_dSimAngle = o.m_dSimAngle;
    m_ptSimPrev = o.m_ptSimPrev;
    m_ptSimCur = o.m_ptSimCur;
    m_nCodeKind = o.m_nCodeKind;
    m_nSourceKind = o.m_nSourceKind;
    m_nParseState = o.m_nParseState;
    m_strFileName = o.m_strFileName;
    m_nFileTag = o.m_nFileTag;
    m_nLineCount = o.m_nLineCount;
    m_nHighlightIndex = o.m_nHighlightIndex;
    m_nModalMotion = o.m_nModalMotion;
    m_ptOffset = o.m_ptOffset;
    m_bAbsolute = o.m_bAbsolute;
    for (int i = 0; i < 6; ++i) m_ptWorkOffsets[i] = o.m_ptWorkOffsets[i];
    m_nWorkOffset = o.m_nWorkOffset;
    m_ptCurrent = o.m_ptCurrent;
    for (int i = 0; i < 9; ++i) m_matView[i] = o.m_matView[i];
    m_ptScratch = o.m_ptScratch;
    m_dAngleX = o.m_dAngleX;
    m_dAngleY = o.m_dAngleY;
    m_dAngleZ = o.m_dAngleZ;
    m_dMaxX = o.m_dMaxX;
    m_dMaxY = o.m_dMaxY;
    m_dMaxZ = o.m_dMaxZ;
    m_dMinX = o.m_dMinX;
    m_dMinY = o.m_dMinY;
    m_dMinZ = o.m_dMinZ;
    m_ptViewMax = o.m_ptViewMax;
    m_ptViewMin = o.m_ptViewMin;
    m_nFirstX = o.m_nFirstX;
    m_nFirstY = o.m_nFirstY;
    m_nFirstZ = o.m_nFirstZ;
    m_nArcPlane = o.m_nArcPlane;
    m_nViewPlane = o.m_nViewPlane;
    m_dSimSpeed = o.m_dSimSpeed;
    m_dSimFraction = o.m_dSimFraction;
    m_bHasFeed = o.m_bHasFeed;
    m_bAbsRapid = o.m_bAbsRapid;
    m_bUnitMM = o.m_bUnitMM;
    SetLoaded(o.IsLoaded());
    m_bShowEndPoints = o.m_bShowEndPoints;
    m_nListItem = o.m_nListItem;
    m_nCutLength = o.m_nCutLength;
    m_nFileSize = o.m_nFileSize;
    m_bMarkStart = o.m_bMarkStart;
    m_ftModified = o.m_ftModified;
    m_nHeaderValue1 = o.m_nHeaderValue1;
    m_nHeaderValue2 = o.m_nHeaderValue2;
    m_nHeaderValue3 = o.m_nHeaderValue3;
    m_dTotalLength = o.m_dTotalLength;
    m_dLength2 = o.m_dLength2;
    m_nHeaderValue4 = o.m_nHeaderValue4;
    m_fThickness = o.m_fThickness;
    m_nProfileSign = o.m_nProfileSign;
    m_dArea = o.m_dArea;
    m_dArea2 = o.m_dArea2;
    m_nTrackCodeType = o.m_nTrackCodeType;
    m_nTrackMode = o.m_nTrackMode;
    m_nJumpCount = o.m_nJumpCount;
    m_bModeA = o.m_bModeA;
    m_nHeaderFlag1 = o.m_nHeaderFlag1;
    m_nHeaderFlag2 = o.m_nHeaderFlag2;
    m_nHeaderFlag3 = o.m_nHeaderFlag3;
    m_nHeaderValue5 = o.m_nHeaderValue5;
    m_nStoredCount = o.m_nStoredCount;
    m_nElementCount = o.m_nElementCount;
    m_nTrackFileVersion = o.m_nTrackFileVersion;
    m_bModeB = o.m_bModeB;
    m_ptOrigin = o.m_ptOrigin;
    m_nHeaderValue6 = o.m_nHeaderValue6;
    m_strTaskFileName = o.m_strTaskFileName;
    m_dHeaderValue1 = o.m_dHeaderValue1;
    m_dHeaderValue2 = o.m_dHeaderValue2;
    m_dHeaderValue3 = o.m_dHeaderValue3;
    m_bRereadText = o.m_bRereadText;
    for (int i = 0; i < 4; ++i) m_clipEdges[i] = o.m_clipEdges[i];
    m_arrElements = o.m_arrElements;
    m_arrLines = o.m_arrLines;
    m_arrHitDistances = o.m_arrHitDistances;
}

// Replaces earlier work, waiting for it to return first, so the call can block. The work must let
// no exception escape, since that would end the program through std::terminate.
void CEntityData::StartWorker(std::function<void(std::stop_token)> work) {
    StopWorker();
    // Raised before the thread exists. Set afterwards, it could overwrite the clearing done by
    // work that finished at once, and the set would look busy for good.
    m_bLoaderRunning = 1;
    m_worker = std::jthread([this, work = std::move(work)](std::stop_token st) {
        work(st);
        m_bLoaderRunning = 0;
    });
}

// Must not be called from the worker itself, because a thread cannot join itself. With no worker
// it returns at once.
void CEntityData::WaitWorker() {
    if (m_worker.joinable()) m_worker.join();
    m_worker = std::jthread();
}

// The stop is cooperative: join returns once the work has noticed the token or finished by itself,
// so long work has to poll the token. Like WaitWorker, it cannot be called from the worker.
void CEntityData::StopWorker() {
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
    m_worker = std::jthread();
    m_bLoaderRunning = 0;
}

void CEntityData::Reset() {
    // Comes first so that the worker cannot write to the set while the lists below are being
    // emptied.
    StopWorker();
    DropLoadResult();
    ResetBounds();
    m_arrElements.clear();
    m_arrLines.clear();
    m_arrHitDistances.clear();
    // clear keeps the vector's capacity; this asks for the memory back as well.
    m_arrHitDistances.shrink_to_fit();
    m_strText.clear();
    m_pStoredBody.reset();
}

// X and Y start inverted, so the first point replaces both sides: after a point at x = 5, minimum
// and maximum are both 5. A set without elements keeps its maximum below its minimum. Z starts at
// zero because UpdateBounds works on X and Y alone.
void CEntityData::ResetBounds() {
    m_dMaxX = m_dMaxY = -kBoundsHuge;
    m_dMinX = m_dMinY = kBoundsHuge;
    m_dMaxZ = m_dMinZ = 0.0;
}

// A set flag means the curve reaches the circle's extreme on that side, so centre plus or minus
// radius is used and the end points need no test there. With centre x 10 and radius 5, circleMaxX
// raises the maximum to 15. Without the flag, the start and end points decide.
void CEntityData::UpdateBounds(const PathElement& e, bool circleMaxX, bool circleMinX, bool circleMaxY,
                               bool circleMinY) {
    // A NaN fails the comparison and leaves the side as it was; the same holds for lower.
    auto raise = [](double& side, double v) {
        if (v > side) side = v;
    };
    auto lower = [](double& side, double v) {
        if (v < side) side = v;
    };
    if (circleMaxX) {
        raise(m_dMaxX, e.centre.x + e.radius);
    } else {
        raise(m_dMaxX, e.end.x);
        raise(m_dMaxX, e.start.x);
    }
    if (circleMinX) {
        lower(m_dMinX, e.centre.x - e.radius);
    } else {
        lower(m_dMinX, e.end.x);
        lower(m_dMinX, e.start.x);
    }
    if (circleMaxY) {
        raise(m_dMaxY, e.centre.y + e.radius);
    } else {
        raise(m_dMaxY, e.end.y);
        raise(m_dMaxY, e.start.y);
    }
    if (circleMinY) {
        lower(m_dMinY, e.centre.y - e.radius);
    } else {
        lower(m_dMinY, e.end.y);
        lower(m_dMinY, e.start.y);
    }
}

// Grows the extents by one element and does not shrink them, so recomputing them needs ResetBounds
// first. Kinds other than line, circle and arc change nothing.
void CEntityData::ExtendBounds(const PathElement& e) {
    switch (e.kind) {
        case kKindLine:
            UpdateBounds(e, false, false, false, false);
            break;
        case kKindCircle:
            UpdateBounds(e, true, true, true, true);
            break;
        case kKindArc: {
            // Counter-clockwise interval [f, b]; b may reach into the second turn.
            double f = e.startAngle;
            // A clockwise arc covers the same points as a counter-clockwise one begun at its far
            // end. Start 0.5 with sweep -1 gives f = -0.5, moved up a turn to about 5.78, and b
            // about 6.78; that passes 2 pi, so the right extreme is reached.
            if (e.sweep < 0) {
                f = e.startAngle + e.sweep;
                if (f < 0) f += 2 * kPi;
            }
            const double b = f + std::fabs(e.sweep);
            // The start direction itself is excluded: an arc beginning exactly on an axis has that
            // extreme as its start point, which UpdateBounds tests anyway.
            auto crossed = [f, b](double dir) { return f < dir && b >= dir; };
            // The second value is the same direction one turn later. Starting at 3 pi / 2 and
            // sweeping pi ends at 5 pi / 2, which reaches the top only through that second test.
            // The pairs suffice for f within the first turn and a sweep of at most one turn.
            const bool top = crossed(kPi / 2) || crossed(5 * kPi / 2);
            const bool left = crossed(kPi) || crossed(3 * kPi);
            const bool bottom = crossed(3 * kPi / 2) || crossed(7 * kPi / 2);
            const bool right = crossed(2 * kPi);
            UpdateBounds(e, right, left, top, bottom);
            break;
        }
        default:
            break;
    }
}

// Takes the same fields that open the stored head, from file name to source kind. Elements, lines,
// text and the task block stay those of this set.
CEntityData& CEntityData::CopyDisplaySettings(const CEntityData& s) {
    if (&s == this) return *this;
    m_strFileName = s.m_strFileName;
    m_nFileTag = s.m_nFileTag;
    m_dMaxX = s.m_dMaxX;
    m_dMaxY = s.m_dMaxY;
    m_dMaxZ = s.m_dMaxZ;
    m_dMinX = s.m_dMinX;
    m_dMinY = s.m_dMinY;
    m_dMinZ = s.m_dMinZ;
    m_nFirstX = s.m_nFirstX;
    m_nFirstY = s.m_nFirstY;
    m_nFirstZ = s.m_nFirstZ;
    m_nCodeKind = s.m_nCodeKind;
    m_nViewPlane = s.m_nViewPlane;
    m_bHasFeed = s.m_bHasFeed;
    m_bAbsRapid = s.m_bAbsRapid;
    m_bUnitMM = s.m_bUnitMM;
    m_nSourceKind = s.m_nSourceKind;
    return *this;
}

// The order and width of these writes are the stored format, and SerializeData for reading must
// follow them field by field.
void CEntityData::SerializeHead(ArchiveWriter& ar) const {
    ar.WriteString(m_strFileName);
    ar.WriteI32(m_nFileTag);
    for (double v : {m_dMaxX, m_dMaxY, m_dMaxZ, m_dMinX, m_dMinY, m_dMinZ}) ar.WriteF64(v);
    for (int32_t v : {m_nFirstX, m_nFirstY, m_nFirstZ, m_nCodeKind, m_nViewPlane, m_bHasFeed, m_bAbsRapid})
        ar.WriteI32(v);
    ar.WriteU8(m_bUnitMM);
    ar.WriteI32(m_nSourceKind);
    ar.WriteI32(m_nHeaderValue2);
    ar.WriteI32(m_nHeaderValue3);
    ar.WriteF64(m_dTotalLength);
    ar.WriteF64(m_dLength2);
    ar.WriteI32(m_nHeaderValue4);
    ar.WriteF32(m_fThickness);
    ar.WriteI32(m_nProfileSign);
    ar.WriteF64(m_dHeaderValue2);
    ar.WriteF64(m_dHeaderValue3);
    ar.WriteU8(m_nTrackCodeType);
    ar.WriteU8(m_nTrackMode);
    ar.WriteI32(m_nJumpCount);
    ar.WriteI32(m_nElementCount);
    ar.WriteString(m_strTaskFileName);
    ar.WriteU8(ModeByte());
    ar.WriteU8(m_nHeaderFlag1);
    ar.WriteU8(m_nHeaderFlag2);
    ar.WriteU8(m_nHeaderFlag3);
    ar.WriteI32(m_nHeaderValue5);
    // While a body is pending, m_arrElements is empty, so the count must come from the body;
    // otherwise the raw bytes written after it would be read as a set with no elements.
    ar.WriteI32(static_cast<int32_t>(m_pStoredBody ? m_pStoredBody->elements : m_arrElements.size()));
}

void CEntityData::SerializeElements(ArchiveWriter& ar, std::span<const PathElement> elements) {
    StoreElements(ar.Extend(StoredElementsSize(elements.size())), elements);
}

// Record layout: byte 0 the kind, 1 to 104 the geometry, 105 moveFlags, 106 arcPlane, 107 to 110
// sourceId, 111 sideBits, 112 segmentKind. ReadStoredElement takes them in this order.
void CEntityData::StoreElements(uint8_t* out, std::span<const PathElement> elements) {
    // Each record in place in one stretch: a save writes millions of them.
    for (const PathElement& e : elements) {
        out[0] = e.kind;
        // Copied as raw memory, so the layout of PathElement between bytes 8 and 111 is part of
        // the file format.
        std::memcpy(out + 1, e.Bytes() + kGeometryOffset, kGeometrySize);
        uint8_t* p = out + 1 + kGeometrySize;
        p[0] = e.moveFlags;
        p[1] = e.arcPlane;
        const auto id = static_cast<uint32_t>(e.sourceId);
        // Lowest byte first, whatever the machine's order: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<uint8_t>(id >> (8 * i));
        p[6] = e.sideBits;
        p[7] = e.segmentKind;
        out += kStoredElementSize;
    }
}

void CEntityData::SerializeTail(ArchiveWriter& ar) const { SerializeTail(ar, m_arrLines.Get(), m_strText.Get()); }

void CEntityData::SerializeTail(ArchiveWriter& ar, std::span<const std::string> lines, std::string_view text) {
    ar.WriteI32(static_cast<int32_t>(lines.size()));
    for (const std::string& line : lines) ar.WriteString(line);
    ar.WriteString(text);
}

size_t CEntityData::StoredElementsSize(size_t n) { return n * kStoredElementSize; }

// Must mirror SerializeTail: four bytes for the line count, then the stored size of the text and
// of the lines.
size_t CEntityData::StoredTailSize(std::span<const std::string> lines, std::string_view text) {
    size_t n = 4 + ArchiveWriter::StoredStringSize(text.size());
    for (const std::string& line : lines) n += ArchiveWriter::StoredStringSize(line.size());
    return n;
}

// Both branches give one layout, because a pending body begins right after its element count and
// SerializeHead ends with that count.
void CEntityData::SerializeData(ArchiveWriter& ar) const {
    SerializeHead(ar);
    if (m_pStoredBody) {
        // Not read yet: the body goes out as it was stored.
        ar.WriteBytes(m_pStoredBody->file->data() + m_pStoredBody->at, m_pStoredBody->size);
        return;
    }
    SerializeElements(ar, m_arrElements);
    SerializeTail(ar);
}

namespace {

// Starting from a zeroed element gives the bytes that are not stored a fixed value. The geometry
// arrives as raw bytes that can hold any bit pattern, hence the limit check before the element is
// returned.
PathElement ReadStoredElement(ArchiveReader& ar) {
    PathElement e = ZeroElement();
    e.kind = ar.ReadU8();
    ar.ReadBytes(e.Bytes() + kGeometryOffset, kGeometrySize);
    e.moveFlags = ar.ReadU8();
    e.arcPlane = ar.ReadU8();
    e.sourceId = ar.ReadI32();
    e.sideBits = ar.ReadU8();
    e.segmentKind = ar.ReadU8();
    if (!ElementWithinLimits(e)) throw ArchiveError("element holds a value beyond the stored limits");
    return e;
}

// The body after the head's element count: n elements, the lines, the
// text, appended to the lists.
void ReadBodyInto(ArchiveReader& ar, size_t n, SharedVector<PathElement>& elements, SharedVector<std::string>& lines,
                  SharedText& text, int32_t& storedCount) {
    // Counts this body's records alone, while the lists may already hold earlier entries. If a
    // later read throws, the entries appended so far remain.
    storedCount = static_cast<int32_t>(n);
    elements.reserve(elements.size() + n);
    for (size_t i = 0; i < n; ++i) elements.push_back(ReadStoredElement(ar));
    // Each line costs at least its one-byte length prefix.
    const size_t m = ar.ReadCount(1);
    for (size_t i = 0; i < m; ++i) lines.push_back(ar.ReadString());
    text = ar.ReadString();
}

}  // namespace

StoredSetContent CEntityData::ReadStoredBody(const StoredSetBody& body, std::stop_token stop) {
    StoredSetContent out;
    // The offset is tested before it is subtracted, so the unsigned difference cannot wrap. In a
    // file of 100 bytes, a body at 90 with size 20 fails because 20 exceeds the 10 left.
    if (!body.file || body.at > body.file->size() || body.size > body.file->size() - body.at)
        throw ArchiveError("stored body lies outside its file");
    ArchiveReader ar(std::span<const uint8_t>(body.file->data() + body.at, body.size));
    const size_t n = body.elements;
    // Dividing avoids an overflow in n * 113 and stops an impossible count before reserve asks for
    // memory. With 1130 bytes left, at most 10 elements pass.
    if (n > ar.Remaining() / kStoredElementSize) throw ArchiveError("count runs past the end of the archive");
    out.elements.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Polled at index 0 and then once per 65536 records, which keeps the cost low. The empty
        // result looks the same as an empty body, so a caller that may cancel has to check its
        // stop token.
        if ((i & 0xFFFF) == 0 && stop.stop_requested()) return {};
        out.elements.push_back(ReadStoredElement(ar));
    }
    const size_t m = ar.ReadCount(1);
    out.lines.reserve(m);
    for (size_t i = 0; i < m; ++i) {
        if ((i & 0xFFFF) == 0 && stop.stop_requested()) return {};
        out.lines.push_back(ar.ReadString());
    }
    out.text = ar.ReadString();
    return out;
}

// Replaces the lists, unlike the archive reader, which appends. The counts are clamped to what an
// int32_t holds, and the pending body is released last, along with this set's share in the file
// bytes.
void CEntityData::TakeStoredBody(StoredSetContent&& content) {
    m_arrElements = std::move(content.elements);
    m_arrLines = std::move(content.lines);
    m_strText = std::move(content.text);
    m_nStoredCount = static_cast<int32_t>(std::min<size_t>(m_arrElements.size(), INT32_MAX));
    m_nLineCount = static_cast<int32_t>(std::min<size_t>(m_arrLines.size(), INT32_MAX));
    m_pStoredBody.reset();
}

void CEntityData::SerializeData(ArchiveReader& ar) {
    m_strFileName = ar.ReadString();
    m_nFileTag = ar.ReadI32();
    for (double* v : {&m_dMaxX, &m_dMaxY, &m_dMaxZ, &m_dMinX, &m_dMinY, &m_dMinZ}) {
        *v = ar.ReadF64();
        // Extents never set are stored as +-kBoundsHuge; a NaN or infinity
        // would make every fit of the set meaningless.
        if (!std::isfinite(*v)) throw ArchiveError("element-set extent is not a number");
    }
    for (int32_t* v : {&m_nFirstX, &m_nFirstY, &m_nFirstZ, &m_nCodeKind, &m_nViewPlane, &m_bHasFeed, &m_bAbsRapid})
        *v = ar.ReadI32();
    m_bUnitMM = ar.ReadU8();
    m_nSourceKind = ar.ReadI32();
    m_nHeaderValue2 = ar.ReadI32();
    m_nHeaderValue3 = ar.ReadI32();
    m_dTotalLength = ar.ReadF64();
    m_dLength2 = ar.ReadF64();
    m_nHeaderValue4 = ar.ReadI32();
    m_fThickness = ar.ReadF32();
    m_nProfileSign = ar.ReadI32();
    // The areas are derived, never stored.
    m_dArea = m_fThickness * m_dTotalLength;
    // Needs the thickness and lengths read above: a thickness of 40 and a length of 250 give
    // 10000.
    m_dArea2 = m_fThickness * m_dLength2;
    m_dHeaderValue2 = ar.ReadF64();
    m_dHeaderValue3 = ar.ReadF64();
    m_nTrackCodeType = ar.ReadU8();
    m_nTrackMode = ar.ReadU8();
    m_nJumpCount = ar.ReadI32();
    m_nElementCount = ar.ReadI32();
    m_strTaskFileName = ar.ReadString();
    SetModeFlags(ar.ReadU8());
    m_nHeaderFlag1 = ar.ReadU8();
    m_nHeaderFlag2 = ar.ReadU8();
    m_nHeaderFlag3 = ar.ReadU8();
    m_nHeaderValue5 = ar.ReadI32();
    // Deferring needs the reader to start at the first byte of the source; then its position is
    // also the offset into the file, as StoredSetBody expects.
    if (const auto& source = ar.DeferSource(); source && ar.Data().data() == source->data()) {
        // Passed over and checked now, read later when it is long. The
        // body starts after the element count, which the head writes.
        const size_t n = ar.ReadCount(kStoredElementSize);
        const size_t at = ar.Position();
        // The elements are dropped; reading them here makes a bad record fail now, during the
        // load, and not later on a worker.
        for (size_t i = 0; i < n; ++i) ReadStoredElement(ar);
        const size_t m = ar.ReadCount(1);
        for (size_t i = 0; i < m; ++i) ar.SkipString();
        ar.SkipString();
        const size_t size = ar.Position() - at;
        // A set that already holds elements or lines is read at once, because taking a deferred
        // body later would replace them instead of appending.
        if (size >= ar.DeferBytes() && m_arrElements.empty() && m_arrLines.empty()) {
            m_nStoredCount = static_cast<int32_t>(n);
            m_pStoredBody = std::make_shared<const StoredSetBody>(StoredSetBody{source, at, size, n, m});
            return;
        }
        // The main reader has already moved past the body, so a second one goes over the same
        // bytes and leaves ar at whatever follows the set.
        ArchiveReader body(std::span<const uint8_t>(source->data() + at, size));
        ReadBodyInto(body, n, m_arrElements, m_arrLines, m_strText, m_nStoredCount);
        return;
    }
    // The count is read while the arguments are evaluated, so ar stands at the first element when
    // ReadBodyInto begins.
    ReadBodyInto(ar, ar.ReadCount(kStoredElementSize), m_arrElements, m_arrLines, m_strText, m_nStoredCount);
}

uint8_t CEntityData::ModeByte() const {
    const bool a = m_bModeA != 0, b = m_bModeB != 0;
    return a && b ? 3 : b ? 2 : a ? 1 : 0;
}

// Reading and saving can change the byte without changing its meaning: 5 sets both flags, which
// ModeByte writes back as 3. Values outside 1 to 5 clear both.
void CEntityData::SetModeFlags(uint8_t modeByte) {
    switch (modeByte) {
        case 1: m_bModeA = 1; m_bModeB = 0; break;
        case 3: case 5: m_bModeA = 1; m_bModeB = 1; break;
        case 2: case 4: m_bModeA = 0; m_bModeB = 1; break;
        default: m_bModeA = 0; m_bModeB = 0; break;
    }
}

int ReverseFindChar(const std::string& text, char ch, int pos) {
    if (text.empty()) return -1;
    // A position past the end is pulled back to the last character. In "a.b.c", searching for '.'
    // from -1 finds index 3 and from 2 finds index 1.
    int i = pos < 0 ? static_cast<int>(text.size()) - 1 : std::min(pos, static_cast<int>(text.size()) - 1);
    for (; i >= 0; --i)
        if (text[static_cast<size_t>(i)] == ch) return i;
    return -1;
}

// Segment n lies at index n - 1. Forward from 3 to 5 and backward from 5 to 3 both visit indices
// 2, 3 and 4, so the direction does not alter the sum.
RunLengths SumSegmentRangeLengths(const CEntityData& reference, uint32_t start, uint32_t end, bool backward) {
    RunLengths r;
    const auto& v = reference.m_arrElements;
    // Widened to signed 64 bits before subtracting, so segment 0 gives -1, which is clamped to 0
    // below, instead of wrapping to a huge index. A range that ends up empty returns zero totals.
    int64_t from = backward ? int64_t(end) - 1 : int64_t(start) - 1;
    int64_t to = backward ? int64_t(start) : int64_t(end);
    if (from < 0) from = 0;
    if (to > static_cast<int64_t>(v.size())) to = static_cast<int64_t>(v.size());
    for (int64_t i = from; i < to; ++i) {
        const PathElement& e = v[static_cast<size_t>(i)];
        // Skipped kinds add no length but still take up a segment number.
        if (e.kind != kKindLine && e.kind != kKindArc) continue;
        r.total += e.length;
        // Lengths 10, 5 and 20 with the middle one a jump give a total of 35 and a cutting length
        // of 30.
        if (e.segmentKind != kSegJump) r.cutting += e.length;
    }
    return r;
}

}  // namespace sparvik
