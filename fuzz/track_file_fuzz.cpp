// Feeds arbitrary bytes to the track-file decoder. Whatever decodes must
// hold only values the programming view can work with, and must come back
// unchanged through a save and a second open, with the whole drawing and
// with the compact list; the preview must read the same bytes without fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/entity_data.h"
#include "fuzz/fuzz_check.h"
#include "programming/track_file.h"

using namespace sparvik;

namespace {

// Both sides are first reduced by StoredTrackFields and then compared as raw bytes. The compare is
// therefore bitwise: a NaN equals the same NaN, while 0.0 and -0.0 differ.
bool SameTrack(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const PathElement x = StoredTrackFields(a[i]), y = StoredTrackFields(b[i]);
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    }
    return true;
}

bool SameDrawing(const std::vector<PathElement>& a, const std::vector<PathElement>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const PathElement x = StoredDrawingFields(a[i]), y = StoredDrawingFields(b[i]);
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    }
    return true;
}

// The header goes into set a alone, so the header checks after the round trip rest on what the
// encoder takes from the first face.
void ToSets(const TrackFileContent& c, CEntityData& a, CEntityData& b, CEntityData& drawing) {
    CopyTrackHeader(c.header, a);
    a.m_arrElements = c.trackA;
    b.m_arrElements = c.trackB;
    drawing.m_arrElements = c.drawing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    {
        // The preview runs before the full decode can return, so bytes the decoder rejects reach
        // it too. Its result is dropped because only a fault counts here.
        CEntityData preview;
        (void)preview.ReadQtkPreview(bytes, "fuzz.qtk");
    }
    TrackFileContent c;
    if (DecodeTrackFile(bytes, c) != TrackFileStatus::Ok) return 0;

    // No more elements than the bytes could have held.
    CHECK(c.trackA.size() + c.trackB.size() + c.drawing.size() <= size);
    // The count is made signed so that negative source ids compare as negative; against a size_t,
    // -1 would turn into a huge value. With an empty drawing only -2 and -1 pass.
    const auto d = static_cast<int64_t>(c.drawing.size());
    for (const auto* track : {&c.trackA, &c.trackB})
        for (const PathElement& e : *track) {
            CHECK(e.sourceId >= -2 && e.sourceId < d);
            if (e.IsMotion())
                for (double v : {e.start.x, e.start.y, e.end.x, e.end.y, e.length}) CHECK(std::isfinite(v));
        }
    for (const PathElement& e : c.drawing) CHECK(ElementWithinLimits(e));

    CEntityData a, b, drawing;
    ToSets(c, a, b, drawing);
    TrackFileContent again;
    CHECK(DecodeTrackFile(EncodeTrackFile(a, b, drawing, true), again) == TrackFileStatus::Ok);
    // The version is held against the constant and not against c.version, so input that carried
    // another version must still be written as this one.
    CHECK(again.version == kTrackFileVersion);
    CHECK(SameTrack(again.trackA, c.trackA));
    CHECK(SameTrack(again.trackB, c.trackB));
    CHECK(SameDrawing(again.drawing, c.drawing));
    CHECK(again.header.ModeByte() == c.header.ModeByte());
    // A bitwise compare lets a NaN length pass when its bits come back unchanged; == would fail on
    // it.
    CHECK(std::memcmp(&again.header.m_dTotalLength, &c.header.m_dTotalLength, 8) == 0);
    CHECK(again.header.m_nHeaderValue2 == c.header.m_nHeaderValue2 &&
          again.header.m_nProfileSign == c.header.m_nProfileSign);

    // The compact list: every reference names the same drawing element.
    TrackFileContent compact;
    // The compact drawing may be shorter, so an element can move to another index: source id 7 may
    // come back as 0. The loop below therefore compares the elements the ids lead to, not the ids.
    CHECK(DecodeTrackFile(EncodeTrackFile(a, b, drawing, false), compact) == TrackFileStatus::Ok);
    CHECK(compact.drawing.size() <= c.drawing.size());
    CHECK(compact.trackA.size() == c.trackA.size() && compact.trackB.size() == c.trackB.size());
    for (const auto& [mine, theirs] : {std::pair{&compact.trackA, &c.trackA}, std::pair{&compact.trackB, &c.trackB}})
        for (size_t i = 0; i < mine->size(); ++i) {
            const PathElement& m = (*mine)[i];
            const PathElement& t = (*theirs)[i];
            if (t.kind < 3 && t.moveFlags == 5 && t.sourceId >= 0) {
                // This must come before the cast to size_t, which would turn -1 into an index far
                // outside the drawing.
                CHECK(m.sourceId >= 0);
                const PathElement x = StoredDrawingFields(compact.drawing[static_cast<size_t>(m.sourceId)]);
                const PathElement y = StoredDrawingFields(c.drawing[static_cast<size_t>(t.sourceId)]);
                CHECK(std::memcmp(&x, &y, sizeof x) == 0);
            }
        }
    return 0;
}
