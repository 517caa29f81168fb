// Feeds arbitrary bytes to the DAT drawing reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_oracle.h"
#include "programming/dat_reader.h"

// Uses the bytes twice: all of them as drawing text, then at most the first 64 directly in AtofC.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sparvik;
    CEntityData set;
    set.ResetBounds();
    DrawingBuilder builder(set, {});
    builder.SetElementLimit(200000);
    ParseDatText(std::string_view(reinterpret_cast<const char*>(data), size), builder);
    // Elements left by malformed text are checked too, as no parse result is tested first.
    CheckDrawingElements(set);
    (void)AtofC(std::string_view(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
    return 0;
}
