// Feeds arbitrary bytes to the process-library reader. The first bytes pick
// a job (material, strategy, cut count, grade, step, thickness) that is then
// worked through the table read, as the editor and the step selection do.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "config/cut_parameters.h"
#include "config/process_library_file.h"
#include "config/process_thickness.h"

using namespace sparvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const int m = static_cast<int8_t>(data[0]), t = static_cast<int8_t>(data[1]), c = static_cast<int8_t>(data[2]);
    const int g = static_cast<int8_t>(data[3]), s = static_cast<int8_t>(data[4]);
    float thickness;
    std::memcpy(&thickness, data + 5, 4);
    const int8_t correction = static_cast<int8_t>(data[9]);
    const uint8_t value = data[10], selector = data[11];
    std::span<const uint8_t> image(data + 12, size - 12);

    auto table = std::make_unique<ProcessLibraryTable>();
    // Short inputs are widened to the exact sizes of the versions, so the
    // bodies get fuzzed and not only the size check.
    std::vector<uint8_t> widened;
    if (selector & 1) {
        static const size_t kSizes[] = {kProcessLibraryFileSize, 4 + 196000, 4 + 196000 / 5};
        widened.assign(kSizes[(selector >> 1) % 3], 0);
        std::memcpy(widened.data(), image.data(), std::min(image.size(), widened.size()));
        image = widened;
    }
    if (!ParseProcessLibrary(image, *table)) return 0;

    (void)ProcessLibThicknessRangeLabel(*table, m, t, c, g);
    (void)ProcessLibGetStepValue(*table, m, t, c, g, s, thickness, correction);
    (void)ProcessLibInterpolate(*table, m, t, c, g, s, thickness);
    ProcessLibSetStepValue(*table, m, t, c, g, s, value, thickness, correction);
    ProcessLibStoreEditedValue(*table, m, t, c, g, s, value, thickness);
    (void)MaterialName(*table, m);

    ProcessJob job;
    job.material = m;
    job.strategy = t;
    job.cutCount = c;
    job.thickness = thickness;
    ProcessStepRecord steps[8];
    CutParamEntry params[8];
    (void)SelectProcessSteps(*table, job, steps, params);
    CutParamEntry out{};
    (void)ProcessLibMakeCutParameters(value, out, thickness, 0.18f, m, static_cast<uint8_t>(s), {});
    (void)SerializeProcessLibrary(*table);
    return 0;
}
