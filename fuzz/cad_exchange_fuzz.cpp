// Feeds arbitrary bytes to the CAD exchange file reader and the drawing builder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_oracle.h"
#include "programming/cad_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sparvik;
    CEntityData set;
    set.ResetBounds();
    DrawingImportSettings settings;
    // The first byte also stays in the parsed text: 'A' (0x41) turns the setting on, 'B' (0x42)
    // leaves it off.
    settings.noDrawingColours = size > 0 && (data[0] & 1) != 0;
    DrawingBuilder builder(set, settings);
    builder.SetElementLimit(200000);
    const std::string name = ParseCadExchange(std::string_view(reinterpret_cast<const char*>(data), size), builder);
    // A name longer than the whole input traps, so empty input must give an empty name.
    if (name.size() > size) __builtin_trap();
    CheckDrawingElements(set);
    return 0;
}
