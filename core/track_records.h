// The record layouts of a track file (".QTK"): the 70-byte track header,
// the element records of the two tracks and of the drawing, by the track
// version that wrote them. The file list's preview and the programming
// panel's open and save all go through these functions, so every reader of
// a track file takes the same bytes for the same fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/path_element.h"

namespace sparvik {

class ArchiveReader;
class ArchiveWriter;
class CEntityData;

inline constexpr uint32_t kTrackFileMagic = 0x689170a8u;
inline constexpr uint32_t kTrackFileVersion = 108;  // what every writer writes; readers take up to this
inline constexpr uint32_t kOldestTrackFileVersion = 100;
inline constexpr size_t kTrackHeaderSize = 70;

// Smallest records, to check a stored count against the bytes left before
// anything is reserved.
inline constexpr size_t kMinTrackRecord = 1 + 5 * 8 + 1 + 4 + 1;  // a line of the oldest track-A layout
inline constexpr size_t kMinDrawingRecord = 1;                   // a kind byte alone
inline constexpr size_t kObsoleteRecord = 28;                    // part 5 of versions up to 103

// A line record carries its four attribute fields (the element bytes
// 56..87: radius and centre) in this version for this segment kind and
// these drawing bits.
bool LineCarriesAttributes(uint32_t version, uint8_t segmentKind, uint8_t moveFlags);

// Track header: fields 1 to 16 into the set's task block, then field 17
// (drawing count, m_nHeaderValue5); the element count n (field 18) is
// returned and not stored. Writing takes both counts from the caller.
int32_t ReadTrackHeader(ArchiveReader& ar, CEntityData& h);
void WriteTrackHeader(ArchiveWriter& ar, const CEntityData& h, int32_t drawingCount, int32_t n);
// Copies the fields a track header holds (and the derived areas).
void CopyTrackHeader(const CEntityData& from, CEntityData& to);

// One track record. Only the stored fields of rec are assigned; the caller
// decides what the others hold. segmentAlways: track B, whose records carry
// the segment kind in every version.
void ReadTrackRecord(ArchiveReader& ar, PathElement& rec, uint32_t version, bool segmentAlways);
// The version-108 layout.
void WriteTrackRecord(ArchiveWriter& ar, const PathElement& e);

// One drawing record: lines, arcs and circles; any other kind is its kind
// byte alone.
void ReadDrawingRecord(ArchiveReader& ar, PathElement& rec, uint32_t version);
void WriteDrawingRecord(ArchiveWriter& ar, const PathElement& e);
// Bytes WriteTrackRecord / WriteDrawingRecord produce for e.
size_t TrackRecordSize(const PathElement& e);
size_t DrawingRecordSize(const PathElement& e);

// Track A's conversions while reading. A pause marker (kind 5) marks the
// nearest earlier element of kind 2 or below.
void FoldPauseMark(std::vector<PathElement>& elements);
// A lead line read as record i of n in this version: false when it is
// dropped, otherwise its segment kind as the version gives it.
bool ConvertLeadLine(PathElement& rec, uint32_t version, size_t i, size_t n);
// After the list, below version 103: the rapid moves to and from the start.
void MarkOldRapidMoves(std::vector<PathElement>& elements, uint32_t version);

}  // namespace sparvik
