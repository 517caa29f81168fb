// A program file read, parsed, laid into the working pairs of the devices
// that are to take it and converted to controller codes, all on a worker:
// what a transfer command does before anything is queued, for a program so
// long that doing it on the user-interface thread would hold the window
// for seconds. The user-interface thread hands the pairs to their devices
// and the codes to the send engine's conversion when the job is done.
// Qt-free.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "comm/program_conversion.h"
#include "config/device_info.h"
#include "core/entity_data.h"
#include "core/program_loader.h"

namespace sparvik {

struct ProgramLoadTarget {
    int layout = 0, device = 0;
    // A copy of the device's settings, taken on the user-interface thread;
    // its working pair is filled on the worker.
    std::unique_ptr<CDeviceInfo> scratch = std::make_unique<CDeviceInfo>();
    // A direct send (130) whose codes the worker converts.
    bool convert = false;
    CodeDevice codes;
    int converted = kConvertFailed;
    std::string packet;  // the codes behind a 12-byte header still to be written
};

struct ProgramLoadJob {
    std::string name;               // CP936, in folder
    std::filesystem::path folder;
    NcSuffixLists suffixes;
    std::vector<ProgramLoadTarget> targets;
    // The result: the parsed program. A program set before the run (a taper
    // program recognised in the list, whose marks a fresh parse would lose)
    // is taken as it is, without reading the file.
    std::unique_ptr<CEntityData> program;
    // The bottom profile of a whole taper program (the device's offset of
    // its contours); it runs on the worker.
    std::function<void(CDeviceInfo& device, const CEntityData& top, CEntityData& output)> buildTaperBottom;
};

// The stages' shares of the progress (0 .. 100) a job reports.
inline constexpr int kLoadReadPercent = 10;
inline constexpr int kLoadParsedPercent = 60;

// Runs the job; progress follows its stages. A stop leaves the job as far
// as it came.
void RunProgramLoad(ProgramLoadJob& job, std::stop_token stop, std::atomic<int>& progress);

bool SameCodeDevice(const CodeDevice& a, const CodeDevice& b);

}  // namespace sparvik
