// Starting the station from the plug-in: nothing when a station answers on
// its single-instance socket, else <program folder>/Sparvik with the
// argument "1", started directly (no shell parses the configured folder).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace sparvik::tledm {

struct LaunchHooks {
    // True when a running station answers.
    std::function<bool()> stationRuns;
    // Starts the program with the argument "1"; true when it was started.
    std::function<bool(const std::filesystem::path& program)> launch;
};

// The hooks of the real system: the socket in the private folder, posix_spawn.
LaunchHooks SystemLaunchHooks(const std::filesystem::path& privateFolder);

// True when a process accepts a connection on the Unix socket at path; a
// socket file left by a crashed station refuses and counts as not running.
bool SocketAnswers(const std::filesystem::path& path);

// 1 when the station runs or was asked to start, 0 when no program folder
// is known (empty or not absolute).
int StartMainProgram(const std::string& mainDir, const LaunchHooks& hooks);

}  // namespace sparvik::tledm
