// Loading a program file into an element set on the set's worker: the
// context a load takes with it and the message that hands the set back.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/entity_data.h"
#include "core/program_format.h"

namespace sparvik {

class FileAccess;

// Posted to the main window by a load pass: wParam 0 when the text for the
// code box has been read, 1 at the end of every pass.
inline constexpr unsigned WM_PROGRAM_LOADED = 0x0400 + 112;
inline constexpr int kLoadedText = 0;
inline constexpr int kLoadedPass = 1;

// Everything a load pass needs from the user-interface thread, captured
// when the load is started.
struct LoadContext {
    NcSuffixLists suffixes;
    std::filesystem::path folder;  // the folder the file names are relative to
    // Called on the worker with the stage (kLoadedText, kLoadedPass); the
    // owner turns it into WM_PROGRAM_LOADED for its window. It must not
    // touch the set beyond identifying it.
    std::function<void(CEntityData& set, int stage)> onLoaded;
    FileAccess* files = nullptr;  // none: the real file system
};

// A program file's text below this size is read whole for the file list;
// a larger one only for its first kHeadBytes.
inline constexpr uint32_t kWholeReadLimit = 512000;

}  // namespace sparvik
