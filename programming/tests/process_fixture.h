// A process library with known grades and steps, written as "art.lib" into a
// private folder, and a device working on it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "config/device_info.h"
#include "config/process_library.h"
#include "config/process_library_file.h"

namespace sparvik::testing {

// Lower bounds of grades 0..9 in units of 5 mm: 0, 10, 20, 40, 60 ... mm.
inline constexpr uint8_t kFixtureBounds[kProcessGrades] = {0, 2, 4, 8, 12, 16, 20, 30, 40, 50};

// The values that vary follow from the grade g or the step s, so a test can tell from a record
// which one was picked; material, strategy and cut count leave no trace. Index c gets steps 0 to
// c, the rest are not written.
inline void FillFixtureTable(ProcessLibraryTable& t) {
    for (int m = 0; m < kProcessMaterials; ++m)
        for (int mode = 0; mode < kProcessStrategies; ++mode)
            for (int c = 0; c < kProcessMaxCuts; ++c)
                for (int g = 0; g < kProcessGrades; ++g)
                    for (int s = 0; s <= c; ++s) {
                        auto& r = t.steps[static_cast<size_t>(ProcessStepIndex(m, mode, c, g, s))];
                        // Step 2 of grade 3 gets allowance 8, current 30, speed limit 97 and bound
                        // 8, which is 40 mm.
                        r.allowance = static_cast<int8_t>(10 - s);
                        r.current = static_cast<uint8_t>(40 - 5 * s);
                        r.wireSpeed = 8;
                        r.sparkGap = 15;
                        r.pulseWidth = static_cast<uint8_t>(20 - s);
                        r.pulseInterval = 120;
                        r.speedLimit = static_cast<uint8_t>(100 - g);
                        r.thicknessBound = kFixtureBounds[g];
                        r.powerAmp = 5;
                        r.tracking = static_cast<uint8_t>(60 + g);
                        r.negPressure = 1;
                    }
    FillDefaultMaterialNames(t);
}

// The device points into system without owning it, so system is declared first and destroyed after
// device.
struct ProcessFixture {
    std::filesystem::path dir;
    std::unique_ptr<ProcessLibraryTable> system = std::make_unique<ProcessLibraryTable>();
    std::unique_ptr<ProcessLibraryStore> libs;
    CDeviceInfo device;
    int32_t showHint = 1;

    ProcessFixture() {
        // The process id keeps parallel test runs apart, the counter keeps apart the fixtures
        // within one run.
        static std::atomic<int> counter{0};
        dir = std::filesystem::temp_directory_path() /
              ("sparvik-dialogs-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir);
        FillFixtureTable(*system);
        // Written before the store is constructed on the folder, so that art.lib is already there.
        WriteProcessLibraryFile(dir / "art.lib", *system);
        libs = std::make_unique<ProcessLibraryStore>(*system, dir);
        device.m_pProcessLib = system.get();
        device.m_fThickness = 40.0f;
        device.m_fWireDiameter = 0.18f;
        device.m_nCutCount = 3;
    }
    ~ProcessFixture() {
        std::error_code ec;
        // Removal would fail in a folder whose permissions a test has taken away, so they are
        // restored first. Errors go to ec, since a destructor must not throw.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path ArtLib() const { return dir / "art.lib"; }
};

}  // namespace sparvik::testing
