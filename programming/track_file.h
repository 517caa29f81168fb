// The track file (".QTK"): the programmer's saved job of track A with its
// header, track B and the drawing the tracks were made from. Encoding
// always writes the newest layout; decoding reads every version from 100
// and brings old files to what the programming view works with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/entity_data.h"
#include "core/path_element.h"
#include "core/track_records.h"

namespace sparvik {

class ArchiveWriter;

// The body: track A's header, both tracks and the drawing list. Without the
// drawing only the drawing elements the tracks refer to are written, each
// once in order of first reference (track A first), and the references are
// rewritten to list positions. Neither the tracks nor the drawing change.
// Tab outputs write their own local tracks through this with withDrawing false.
void WriteTrackBody(ArchiveWriter& ar, const CEntityData& trackA, const CEntityData& trackB,
                    const CEntityData& drawing, bool withDrawing);
// Magic, version and body.
std::vector<uint8_t> EncodeTrackFile(const CEntityData& trackA, const CEntityData& trackB, const CEntityData& drawing,
                                     bool withDrawing);

struct TrackFileContent {
    uint32_t version = 0;
    // Track A's header as the task block holds it, with the element count
    // (m_nStoredCount, m_nElementCount) and the file version.
    CEntityData header;
    std::vector<PathElement> trackA, trackB, drawing;
};

enum class TrackFileStatus { Ok, NotATrackFile, NewerVersion, Damaged };

// The whole file or nothing: a short body, a count the bytes left cannot
// hold, a non-finite number or a coordinate beyond the element limits
// refuses the file. Track source ids outside -2 .. d-1 become -1.
TrackFileStatus DecodeTrackFile(std::span<const uint8_t> bytes, TrackFileContent& out);

// The element with every field its record does not store set to zero, for
// comparing what a file can keep.
PathElement StoredTrackFields(const PathElement& e);
PathElement StoredDrawingFields(const PathElement& e);

}  // namespace sparvik
