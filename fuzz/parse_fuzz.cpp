// Feeds arbitrary bytes to every reader of program and track files. The
// first byte picks the file name (and so the dialect and its variants),
// the rest is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/entity_data.h"
#include "core/parse_3b.h"
#include "core/program_loader.h"

namespace {

using namespace sparvik;

const char* const kNames[] = {"a.3b", "a.4b", "a.nc", "a.3nc", "a.fnc", "a.doc", "a.iso", "a"};

void CheckFinite(const CEntityData& set) {
    for (const PathElement& e : set.m_arrElements) {
        if (e.kind > 3) continue;
        if (!std::isfinite(e.length) || !std::isfinite(e.end.x) || !std::isfinite(e.end.y) ||
            !std::isfinite(e.sweep))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const LoadContext context;

    // The whole load pass, as the file list runs it, then the preview fix-up.
    CEntityData set;
    set.m_strFileName = kNames[selector % 8];
    set.m_strText = text;
    set.LoadThreadProc(context);
    CheckFinite(set);
    CEntityData preview;
    preview.CopyDisplaySettings(set);
    preview.AdjustEndpoints(set);

    // Each parser on its own, whatever the recognition said, with its own
    // start finder.
    CEntityData direct;
    direct.m_strText = text;
    direct.ResetBounds();
    switch ((selector >> 3) % 4) {
        case 0:
            direct.m_nParseState = -1;
            direct.Parse3B();
            break;
        case 1:
            direct.m_nParseState = -1;
            direct.ParseLabelled3B();
            break;
        case 2:
            direct.m_nParseState = -1;
            direct.ParseIso(true, (selector & 0x20) != 0);
            break;
        default:
            direct.ParseLabelled3B();  // from position -1 after a failed find
            (void)CEntityData::Is4BProgram(text, static_cast<int>(selector));
            (void)Strip4BField(text.substr(0, 64), true);
            break;
    }
    CheckFinite(direct);

    // The same bytes as a track file.
    CEntityData track;
    std::string secondName;
    CEntityData second;
    track.ReadQtkPreview(std::span(data + 1, size - 1), "t.qtk", [&](const std::string& name) {
        secondName = name;
        return &second;
    });
    return 0;
}
