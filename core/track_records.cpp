/*
 * Reads and writes track headers and path elements as fixed sequences of binary fields, and adapts
 * elements from old versions to the present segment kinds. Elements have two layouts, track
 * records and the shorter drawing records, and each has a reader, a writer and a size function
 * that must agree byte for byte. The readers take the version of the data and skip fields it did
 * not have yet, while the writers and size functions work for the current layout alone. The
 * leading kind byte selects the fields that follow, so an extra or missing byte shifts everything
 * after it.
 */
#include "core/track_records.h"

#include "core/transition_mark.h"

#include "core/archive.h"
#include "core/entity_data.h"

namespace sparvik {

// The condition widens with the version: a line with moveFlags 1 and segmentKind 0 has no
// attribute block at 105 but has one from 106 on. Reader, writer and size function all ask here,
// so a change moves all three together.
bool LineCarriesAttributes(uint32_t version, uint8_t segmentKind, uint8_t moveFlags) {
    return (version >= 105 && segmentKind == kSegLeadIn) || (version >= 106 && moveFlags == 1) ||
           (version >= 107 && segmentKind != 0);
}

// Returns the last integer of the header, which WriteTrackHeader takes as n; it is not stored in
// h.
int32_t ReadTrackHeader(ArchiveReader& ar, CEntityData& h) {
    // The float fields are kept as their bit images in the int slots of the
    // task block, so a header goes back out byte for byte.
    h.m_nHeaderValue2 = ar.ReadI32();
    h.m_nHeaderValue3 = ar.ReadI32();
    h.m_dTotalLength = ar.ReadF64();
    h.m_dLength2 = ar.ReadF64();
    h.m_nHeaderValue4 = ar.ReadI32();
    h.m_fThickness = ar.ReadF32();
    h.m_nProfileSign = ar.ReadI32();
    h.m_dHeaderValue2 = ar.ReadF64();
    h.m_dHeaderValue3 = ar.ReadF64();
    h.m_nTrackCodeType = ar.ReadU8();
    h.m_nTrackMode = ar.ReadU8();
    h.m_nJumpCount = ar.ReadI32();
    h.SetModeFlags(ar.ReadU8());
    h.m_nHeaderFlag1 = ar.ReadU8();
    h.m_nHeaderFlag2 = ar.ReadU8();
    h.m_nHeaderFlag3 = ar.ReadU8();
    h.m_nHeaderValue5 = ar.ReadI32();
    // The areas are not in the stream. They are derived here, after thickness and both lengths
    // have been read.
    h.m_dArea = h.m_fThickness * h.m_dTotalLength;
    h.m_dArea2 = h.m_fThickness * h.m_dLength2;
    return ar.ReadI32();
}

// Both counts come from the caller; m_nHeaderValue5, where the reader puts drawingCount, is not
// consulted. The field order must stay that of ReadTrackHeader.
void WriteTrackHeader(ArchiveWriter& ar, const CEntityData& h, int32_t drawingCount, int32_t n) {
    ar.WriteI32(h.m_nHeaderValue2);
    ar.WriteI32(h.m_nHeaderValue3);
    ar.WriteF64(h.m_dTotalLength);
    ar.WriteF64(h.m_dLength2);
    ar.WriteI32(h.m_nHeaderValue4);
    ar.WriteF32(h.m_fThickness);
    ar.WriteI32(h.m_nProfileSign);
    ar.WriteF64(h.m_dHeaderValue2);
    ar.WriteF64(h.m_dHeaderValue3);
    ar.WriteU8(h.m_nTrackCodeType);
    ar.WriteU8(h.m_nTrackMode);
    ar.WriteI32(h.m_nJumpCount);
    ar.WriteU8(h.ModeByte());
    ar.WriteU8(h.m_nHeaderFlag1);
    ar.WriteU8(h.m_nHeaderFlag2);
    ar.WriteU8(h.m_nHeaderFlag3);
    ar.WriteI32(drawingCount);
    ar.WriteI32(n);
}

// Takes over the derived areas as well, so they need no recalculation; the elements themselves are
// not copied.
void CopyTrackHeader(const CEntityData& from, CEntityData& to) {
    to.m_nHeaderValue2 = from.m_nHeaderValue2;
    to.m_nHeaderValue3 = from.m_nHeaderValue3;
    to.m_dTotalLength = from.m_dTotalLength;
    to.m_dLength2 = from.m_dLength2;
    to.m_nHeaderValue4 = from.m_nHeaderValue4;
    to.m_fThickness = from.m_fThickness;
    to.m_nProfileSign = from.m_nProfileSign;
    to.m_dHeaderValue2 = from.m_dHeaderValue2;
    to.m_dHeaderValue3 = from.m_dHeaderValue3;
    to.m_nTrackCodeType = from.m_nTrackCodeType;
    to.m_nTrackMode = from.m_nTrackMode;
    to.m_nJumpCount = from.m_nJumpCount;
    to.m_bModeA = from.m_bModeA;
    to.m_bModeB = from.m_bModeB;
    to.m_nHeaderFlag1 = from.m_nHeaderFlag1;
    to.m_nHeaderFlag2 = from.m_nHeaderFlag2;
    to.m_nHeaderFlag3 = from.m_nHeaderFlag3;
    to.m_nHeaderValue5 = from.m_nHeaderValue5;
    to.m_dArea = from.m_dArea;
    to.m_dArea2 = from.m_dArea2;
}

namespace {

// Only x and y are stored, so the z of both points stays as the caller set it.
void ReadStartEndLength(ArchiveReader& ar, PathElement& rec) {
    rec.start.x = ar.ReadF64();
    rec.start.y = ar.ReadF64();
    rec.end.x = ar.ReadF64();
    rec.end.y = ar.ReadF64();
    rec.length = ar.ReadF64();
}

void WriteStartEndLength(ArchiveWriter& ar, const PathElement& e) {
    ar.WriteF64(e.start.x);
    ar.WriteF64(e.start.y);
    ar.WriteF64(e.end.x);
    ar.WriteF64(e.end.y);
    ar.WriteF64(e.length);
}

void ReadArcFields(ArchiveReader& ar, PathElement& rec) {
    rec.centre.x = ar.ReadF64();
    rec.centre.y = ar.ReadF64();
    rec.radius = ar.ReadF64();
    rec.startAngle = ar.ReadF64();
    rec.sweep = ar.ReadF64();
}

void WriteArcFields(ArchiveWriter& ar, const PathElement& e) {
    ar.WriteF64(e.centre.x);
    ar.WriteF64(e.centre.y);
    ar.WriteF64(e.radius);
    ar.WriteF64(e.startAngle);
    ar.WriteF64(e.sweep);
}

bool IsArcKind(uint8_t kind) { return kind == kKindArc || kind == kKindCircle; }

// Lines that are not plain contour lines keep track attributes in these
// bytes; they travel as raw bytes, whatever doubles they would make.
constexpr size_t kLineAttributeOffset = 56;
// The block covers bytes 56 to 87 of PathElement, so the layout of that struct is part of the file
// format.
constexpr size_t kLineAttributeSize = 32;

}  // namespace

// Fields that a kind or version does not store keep the values rec came in with, apart from
// segmentKind. segmentAlways is for data that has the segment byte even below version 103.
void ReadTrackRecord(ArchiveReader& ar, PathElement& rec, uint32_t version, bool segmentAlways) {
    rec.kind = ar.ReadU8();
    rec.segmentKind = 0;
    const bool hasSegment = segmentAlways || version >= 103;
    if (rec.kind == kKindLine) {
        ReadStartEndLength(ar, rec);
        rec.moveFlags = ar.ReadU8();
        rec.sourceId = ar.ReadI32();
        rec.sideBits = ar.ReadU8();
        if (hasSegment) rec.segmentKind = ar.ReadU8();
        // This test needs moveFlags and segmentKind, so both must be read before it. The raw bytes
        // come last and overwrite whatever fields lie in their range.
        if (LineCarriesAttributes(version, rec.segmentKind, rec.moveFlags))
            ar.ReadBytes(rec.Bytes() + kLineAttributeOffset, kLineAttributeSize);
    } else if (IsArcKind(rec.kind)) {
        ReadStartEndLength(ar, rec);
        rec.moveFlags = ar.ReadU8();
        rec.sourceId = ar.ReadI32();
        ReadArcFields(ar, rec);
        rec.sideBits = ar.ReadU8();
        if (hasSegment) rec.segmentKind = ar.ReadU8();
    } else {
        // All other kinds use a general layout, in which the radius comes before the centre and
        // centre.z and arcPlane are stored too.
        rec.start.x = ar.ReadF64();
        rec.start.y = ar.ReadF64();
        rec.end.x = ar.ReadF64();
        rec.end.y = ar.ReadF64();
        rec.radius = ar.ReadF64();
        rec.centre.x = ar.ReadF64();
        rec.centre.y = ar.ReadF64();
        rec.centre.z = ar.ReadF64();
        rec.startAngle = ar.ReadF64();
        rec.sweep = ar.ReadF64();
        rec.length = ar.ReadF64();
        rec.moveFlags = ar.ReadU8();
        rec.arcPlane = ar.ReadU8();
        rec.sourceId = ar.ReadI32();
        rec.sideBits = ar.ReadU8();
        if (hasSegment) rec.segmentKind = ar.ReadU8();
    }
}

// Writes the segment byte unconditionally and decides on attributes by kTrackFileVersion, so the
// result must be read back with that version.
void WriteTrackRecord(ArchiveWriter& ar, const PathElement& e) {
    ar.WriteU8(e.kind);
    if (e.kind == kKindLine) {
        WriteStartEndLength(ar, e);
        ar.WriteU8(e.moveFlags);
        ar.WriteI32(e.sourceId);
        ar.WriteU8(e.sideBits);
        ar.WriteU8(e.segmentKind);
        if (LineCarriesAttributes(kTrackFileVersion, e.segmentKind, e.moveFlags))
            ar.WriteBytes(e.Bytes() + kLineAttributeOffset, kLineAttributeSize);
    } else if (IsArcKind(e.kind)) {
        WriteStartEndLength(ar, e);
        ar.WriteU8(e.moveFlags);
        ar.WriteI32(e.sourceId);
        WriteArcFields(ar, e);
        ar.WriteU8(e.sideBits);
        ar.WriteU8(e.segmentKind);
    } else {
        ar.WriteF64(e.start.x);
        ar.WriteF64(e.start.y);
        ar.WriteF64(e.end.x);
        ar.WriteF64(e.end.y);
        ar.WriteF64(e.radius);
        ar.WriteF64(e.centre.x);
        ar.WriteF64(e.centre.y);
        ar.WriteF64(e.centre.z);
        ar.WriteF64(e.startAngle);
        ar.WriteF64(e.sweep);
        ar.WriteF64(e.length);
        ar.WriteU8(e.moveFlags);
        ar.WriteU8(e.arcPlane);
        ar.WriteI32(e.sourceId);
        ar.WriteU8(e.sideBits);
        ar.WriteU8(e.segmentKind);
    }
}

size_t TrackRecordSize(const PathElement& e) {
    // A line is 1 kind byte, 5 doubles, 1 + 4 bytes for flags and source, and 2 closing bytes: 48,
    // or 80 with attributes.
    if (e.kind == kKindLine)
        return 48 + (LineCarriesAttributes(kTrackFileVersion, e.segmentKind, e.moveFlags) ? kLineAttributeSize : 0);
    // An arc adds 5 doubles to the 48, giving 88; the general layout has 11 doubles and 9 other
    // bytes, giving 97.
    return IsArcKind(e.kind) ? 88 : 97;
}

// The segment byte starts at version 105 here, not at 103 as in track records, and sideBits is not
// stored at all.
void ReadDrawingRecord(ArchiveReader& ar, PathElement& rec, uint32_t version) {
    rec.kind = ar.ReadU8();
    rec.segmentKind = 0;
    // Other kinds consist of the kind byte alone, so reading on would eat into the next record.
    if (rec.kind != kKindLine && !IsArcKind(rec.kind)) return;
    ReadStartEndLength(ar, rec);
    rec.moveFlags = ar.ReadU8();
    rec.sourceId = ar.ReadI32();
    if (rec.kind != kKindLine) ReadArcFields(ar, rec);
    if (version >= 105) rec.segmentKind = ar.ReadU8();
    if (version >= 108) rec.colour = ar.ReadU8();
}

void WriteDrawingRecord(ArchiveWriter& ar, const PathElement& e) {
    ar.WriteU8(e.kind);
    if (e.kind != kKindLine && !IsArcKind(e.kind)) return;
    WriteStartEndLength(ar, e);
    ar.WriteU8(e.moveFlags);
    ar.WriteI32(e.sourceId);
    if (e.kind != kKindLine) WriteArcFields(ar, e);
    ar.WriteU8(e.segmentKind);
    ar.WriteU8(e.colour);
}

// Counts the segment and colour bytes, so it does not fit drawing records older than version 108.
size_t DrawingRecordSize(const PathElement& e) {
    if (e.kind == kKindLine) return 48;
    return IsArcKind(e.kind) ? 88 : 1;
}

void FoldPauseMark(std::vector<PathElement>& elements) {
    // The position passed is one past the last element: with 5 elements it is 5, the index the
    // next one would get.
    MarkPreviousTransition(elements, static_cast<int>(elements.size()));
}

// Here i is the index of rec among n elements. False comes back with rec unchanged; elements with
// other moveFlags or a kind of 3 and above pass untouched.
bool ConvertLeadLine(PathElement& rec, uint32_t version, size_t i, size_t n) {
    if (rec.moveFlags != 1 || rec.kind >= 3) return true;
    if (version == 100) {
        // With n = 10, lines at index 0 and 9 give false, as does one of length 0.0005 at index 4;
        // one of length 2 there becomes kSegJump.
        if (i == 0 || i + 1 == n || rec.length < 0.001) return false;
        rec.segmentKind = kSegJump;
    } else if (version < 103) {
        rec.segmentKind = kSegContour;
    }
    return true;
}

// Has to run after ConvertLeadLine, which would otherwise replace these end marks with kSegContour
// in versions 101 and 102.
void MarkOldRapidMoves(std::vector<PathElement>& elements, uint32_t version) {
    if (version >= 103 || elements.empty()) return;
    if (elements.front().moveFlags == 1) elements.front().segmentKind = kSegRapid;
    // A single element is both front and back; the size check lets it keep kSegRapid.
    if (elements.size() >= 2 && elements.back().moveFlags == 1) elements.back().segmentKind = kSegRapid2;
}

}  // namespace sparvik
