// Feeds arbitrary bytes to the element-set archive reader (the task sets a
// configuration file carries). A set that loads is then shown as the views
// show it: fitted, drawn whole and zoomed far in, and hit tested. None of it
// may crash, read out of bounds or run without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/archive.h"
#include "core/draw_elements.h"
#include "core/entity_data.h"
#include "core/hit_testing.h"
#include "core/recording_painter.h"
#include "core/view_transform.h"

using namespace sparvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArchiveReader ar(std::span(data, size));
    CEntityData set;
    try {
        set.SerializeData(ar);
    } catch (const ArchiveError&) {
        return 0;
    }
    for (const PathElement& e : set.m_arrElements)
        if (!ElementWithinLimits(e)) std::abort();  // the reader let a value through that it must refuse

    set.SetLoaded(true);
    const IntRect window{0, 0, 320, 240};
    FitToRect(set, window, 1, true, ViewPresets{});
    {
        RecordingPainter painter(window, false);
        EntityDrawer drawer(painter, set);
        drawer.DrawThumbnail(window, &set, false, true);
    }
    (void)ComputeHitDistances(set, 100, 100, set);
    // Zoomed in towards the finest scale, where arcs are sampled finest.
    for (int i = 0; i < 40; ++i) ZoomAtPoint(set, 160, 120, window, 0.5, 1, ViewPresets{});
    {
        RecordingPainter painter(window, false);
        EntityDrawer drawer(painter, set);
        drawer.DrawThumbnail(window, &set, false, true);
    }
    (void)ComputeHitDistances(set, 160, 120, set);
    return 0;
}
