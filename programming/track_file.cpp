/*
 * Writes two tracks and their drawing as bytes and reads them back, converting older layouts on
 * the way. Writing sums the size first, then puts out header, track A, track B and drawing in that
 * order; without the whole drawing, a DrawingList gathers the referenced elements and renumbers
 * the ids. Reading follows the same order into a local result and hands it over once everything
 * has passed. The functions that reduce an element to its stored fields must change together with
 * the record layout.
 */
#include "programming/track_file.h"

#include <cmath>
#include <cstring>

#include "core/archive.h"

namespace sparvik {

namespace {

// Offset into the element in memory, not into its record in the file.
constexpr size_t kLineAttributeOffset = 56;
constexpr size_t kLineAttributeSize = 32;

bool LineAttributesStored(const PathElement& e, uint32_t version) {
    return e.kind == kKindLine && LineCarriesAttributes(version, e.segmentKind, e.moveFlags);
}

// Drawing-list position of each drawing element the tracks refer to, in
// order of first reference.
struct DrawingList {
    std::vector<int32_t> slot;   // drawing index -> list index, -1 none
    std::vector<int32_t> order;  // list index -> drawing index
    // With references 0, 2, 1 from track A and then 3, 1 from track B, order becomes 0, 2, 1, 3
    // and drawing element 1 maps to 2 both times. A repeated call just looks the position up, so
    // the writer can map again what was counted before. Elements that are no references keep their
    // id.
    int32_t Map(const PathElement& e) {
        if (e.kind >= 3 || e.moveFlags != 5 || e.sourceId < 0 || static_cast<size_t>(e.sourceId) >= slot.size())
            return e.sourceId;
        int32_t& s = slot[static_cast<size_t>(e.sourceId)];
        if (s < 0) {
            s = static_cast<int32_t>(order.size());
            order.push_back(e.sourceId);
        }
        return s;
    }
};

// A null list writes the ids as they are. Otherwise the id is changed in a copy, since the tracks
// belong to the caller.
void WriteRecords(ArchiveWriter& ar, const std::vector<PathElement>& elements, DrawingList* list) {
    for (const PathElement& e : elements) {
        if (list && e.kind < 3 && e.moveFlags == 5) {
            PathElement copy = e;
            copy.sourceId = list->Map(e);
            WriteTrackRecord(ar, copy);
        } else {
            WriteTrackRecord(ar, e);
        }
    }
}

size_t TrackBytes(const std::vector<PathElement>& elements) {
    size_t n = 4;
    for (const PathElement& e : elements) n += TrackRecordSize(e);
    return n;
}

bool Finite(double v) { return std::isfinite(v); }

// A track element's coordinates are real numbers inside the element limits.
// A line's attribute bytes are whatever their owner keeps there; of the
// non-motion records, the numbers that code is written from (a taper
// record's two angles, a process record's interval ratio) are finite, so
// that no "nan" reaches a program.
bool TrackElementAcceptable(const PathElement& e, bool attributes) {
    if (e.kind == kKindTaper) return Finite(e.Taper3B()) && Finite(e.TaperIso());
    if (e.kind == kKindParameters) return Finite(e.ParamGapRatio());
    if (!e.IsMotion()) return true;
    if (!attributes) return ElementWithinLimits(e);
    // The attribute bytes may form NaN when read as doubles, so they are cleared in a copy; the
    // fields beside them are still checked.
    PathElement plain = e;
    std::memset(plain.Bytes() + kLineAttributeOffset, 0, kLineAttributeSize);
    return ElementWithinLimits(plain);
}

bool HeaderAcceptable(const CEntityData& h) {
    return Finite(h.CornerRadius()) && Finite(h.Offset()) && Finite(h.m_dTotalLength) && Finite(h.m_dLength2) &&
           Finite(h.WireDiameter()) && Finite(h.m_fThickness) && Finite(h.Taper()) && Finite(h.m_dHeaderValue2) &&
           Finite(h.m_dHeaderValue3);
}

// Bounds the count by the bytes left before memory is reserved for it: with 480 bytes and a
// minimum of 48, 10 passes and 11 throws. Dividing avoids a product that could overflow.
size_t ReadCheckedCount(ArchiveReader& ar, size_t minRecord) {
    const int32_t n = ar.ReadI32();
    if (n < 0 || static_cast<size_t>(n) > ar.Remaining() / minRecord) throw ArchiveError("record count runs past the end");
    return static_cast<size_t>(n);
}

}  // namespace

void WriteTrackBody(ArchiveWriter& ar, const CEntityData& trackA, const CEntityData& trackB,
                    const CEntityData& drawing, bool withDrawing) {
    const std::vector<PathElement>& a = trackA.m_arrElements;
    const std::vector<PathElement>& b = trackB.m_arrElements;
    const std::vector<PathElement>& all = drawing.m_arrElements;
    // The header already contains track A's count, hence the - 4; the last + 4 is the count in
    // front of the drawing.
    size_t size = kTrackHeaderSize + TrackBytes(a) - 4 + TrackBytes(b) + 4;
    if (withDrawing) {
        for (const PathElement& e : all) size += DrawingRecordSize(e);
        ar.Reserve(size);
        WriteTrackHeader(ar, trackA, static_cast<int32_t>(all.size()), static_cast<int32_t>(a.size()));
        WriteRecords(ar, a, nullptr);
        ar.WriteI32(static_cast<int32_t>(b.size()));
        WriteRecords(ar, b, nullptr);
        ar.WriteI32(static_cast<int32_t>(all.size()));
        for (const PathElement& e : all) WriteDrawingRecord(ar, e);
        return;
    }
    // The list is built in full first: the header counts what track A's
    // references produced, and the records carry the list positions.
    DrawingList list;
    list.slot.assign(all.size(), -1);
    for (const PathElement& e : a) list.Map(e);
    const auto fromA = static_cast<int32_t>(list.order.size());
    // Mapped after fromA is taken, so the header counts track A's elements alone; one that both
    // tracks share counts there.
    for (const PathElement& e : b) list.Map(e);
    for (int32_t i : list.order) size += DrawingRecordSize(all[static_cast<size_t>(i)]);
    ar.Reserve(size);
    WriteTrackHeader(ar, trackA, fromA, static_cast<int32_t>(a.size()));
    WriteRecords(ar, a, &list);
    ar.WriteI32(static_cast<int32_t>(b.size()));
    WriteRecords(ar, b, &list);
    ar.WriteI32(static_cast<int32_t>(list.order.size()));
    for (int32_t i : list.order) WriteDrawingRecord(ar, all[static_cast<size_t>(i)]);
}

std::vector<uint8_t> EncodeTrackFile(const CEntityData& trackA, const CEntityData& trackB, const CEntityData& drawing,
                                     bool withDrawing) {
    ArchiveWriter ar;
    ar.WriteU32(kTrackFileMagic);
    ar.WriteU32(kTrackFileVersion);
    WriteTrackBody(ar, trackA, trackB, drawing, withDrawing);
    return ar.Take();
}

TrackFileStatus DecodeTrackFile(std::span<const uint8_t> bytes, TrackFileContent& out) {
    ArchiveReader ar(bytes);
    TrackFileContent c;
    try {
        if (ar.ReadU32() != kTrackFileMagic) return TrackFileStatus::NotATrackFile;
        const uint32_t version = ar.ReadU32();
        if (version > kTrackFileVersion) return TrackFileStatus::NewerVersion;
        c.version = version;
        CEntityData& h = c.header;
        const int32_t storedCount = ReadTrackHeader(ar, h);
        if (!HeaderAcceptable(h)) return TrackFileStatus::Damaged;
        // This count comes with the header and not through ReadCheckedCount, so it is bounded here
        // before the reserve.
        if (storedCount < 0 || static_cast<size_t>(storedCount) > ar.Remaining() / kMinTrackRecord)
            return TrackFileStatus::Damaged;
        const auto n = static_cast<size_t>(storedCount);
        h.m_nStoredCount = storedCount;
        h.m_nElementCount = storedCount;
        h.m_nTrackFileVersion = static_cast<int32_t>(version);

        c.trackA.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            // A fresh zero element per record, so that nothing carries over from the one before
            // into fields this record does not store.
            PathElement rec = ZeroElement();
            ReadTrackRecord(ar, rec, version, false);
            if (!TrackElementAcceptable(rec, LineAttributesStored(rec, version))) return TrackFileStatus::Damaged;
            // A pause is folded into the elements before it and ConvertLeadLine can drop a line,
            // so the track can end shorter than n. The conversion gets i and n because a lead
            // line's place in the file matters: in version 100 the first and last go.
            if (rec.kind == 5)
                FoldPauseMark(c.trackA);
            else if (ConvertLeadLine(rec, version, i, n))
                c.trackA.push_back(rec);
        }
        // Runs on the finished track, once pauses and dropped lines are out of it.
        MarkOldRapidMoves(c.trackA, version);

        const size_t m = ReadCheckedCount(ar, kMinTrackRecord);
        c.trackB.reserve(m);
        for (size_t i = 0; i < m; ++i) {
            PathElement rec = ZeroElement();
            ReadTrackRecord(ar, rec, version, true);
            if (!TrackElementAcceptable(rec, LineAttributesStored(rec, version))) return TrackFileStatus::Damaged;
            // Track B skips the folding and conversions of track A: a pause stays a record of its
            // own.
            c.trackB.push_back(rec);
        }

        const size_t d = ReadCheckedCount(ar, kMinDrawingRecord);
        c.drawing.reserve(d);
        for (size_t i = 0; i < d; ++i) {
            PathElement rec = ZeroElement();
            ReadDrawingRecord(ar, rec, version);
            if (!ElementWithinLimits(rec)) return TrackFileStatus::Damaged;
            c.drawing.push_back(rec);
        }

        // Old files end with one more list. It is read and thrown away, so a cut inside it still
        // refuses the file.
        if (version <= 103) {
            const size_t k = ReadCheckedCount(ar, kObsoleteRecord);
            uint8_t scratch[kObsoleteRecord];
            for (size_t i = 0; i < k; ++i) ar.ReadBytes(scratch, sizeof scratch);
        }

        // Ids index the drawing: one that cannot name a drawing element
        // names none.
        const auto dCount = static_cast<int64_t>(d);
        // Has to wait until the drawing's size is known: with 3 elements, id 9 becomes -1, while 2
        // and -2 stay.
        for (auto* track : {&c.trackA, &c.trackB})
            for (PathElement& e : *track)
                if (e.sourceId < -2 || e.sourceId >= dCount) e.sourceId = -1;
    } catch (const ArchiveError&) {
        return TrackFileStatus::Damaged;
    }
    out = std::move(c);
    return TrackFileStatus::Ok;
}

// Starts from a zero element and copies what is stored, so that two results can be compared byte
// by byte. Colour is left out here, while StoredDrawingFields keeps it and leaves out sideBits.
PathElement StoredTrackFields(const PathElement& e) {
    PathElement s = ZeroElement();
    s.kind = e.kind;
    s.start.x = e.start.x;
    s.start.y = e.start.y;
    s.end.x = e.end.x;
    s.end.y = e.end.y;
    s.length = e.length;
    s.moveFlags = e.moveFlags;
    s.sourceId = e.sourceId;
    s.sideBits = e.sideBits;
    s.segmentKind = e.segmentKind;
    if (e.kind == kKindLine) {
        // Judged by the newest version, the one EncodeTrackFile writes.
        if (LineAttributesStored(e, kTrackFileVersion))
            std::memcpy(s.Bytes() + kLineAttributeOffset, e.Bytes() + kLineAttributeOffset, kLineAttributeSize);
    } else if (e.kind == kKindArc || e.kind == kKindCircle) {
        s.centre.x = e.centre.x;
        s.centre.y = e.centre.y;
        s.radius = e.radius;
        s.startAngle = e.startAngle;
        s.sweep = e.sweep;
    } else {
        s.radius = e.radius;
        s.centre = e.centre;
        s.startAngle = e.startAngle;
        s.sweep = e.sweep;
        s.arcPlane = e.arcPlane;
    }
    return s;
}

PathElement StoredDrawingFields(const PathElement& e) {
    PathElement s = ZeroElement();
    s.kind = e.kind;
    // For a drawing element of another kind, the kind is all that is kept.
    if (e.kind != kKindLine && e.kind != kKindArc && e.kind != kKindCircle) return s;
    s.start.x = e.start.x;
    s.start.y = e.start.y;
    s.end.x = e.end.x;
    s.end.y = e.end.y;
    s.length = e.length;
    s.moveFlags = e.moveFlags;
    s.sourceId = e.sourceId;
    s.segmentKind = e.segmentKind;
    s.colour = e.colour;
    if (e.kind != kKindLine) {
        s.centre.x = e.centre.x;
        s.centre.y = e.centre.y;
        s.radius = e.radius;
        s.startAngle = e.startAngle;
        s.sweep = e.sweep;
    }
    return s;
}

}  // namespace sparvik
