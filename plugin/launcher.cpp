/*
 * Finds out whether the station is already running by connecting to its Unix socket, and spawns
 * the program when it is not. Both actions sit behind LaunchHooks, so StartMainProgram holds just
 * the decision and can run with other hooks or with empty ones.
 */
#include "plugin/launcher.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace sparvik::tledm {

namespace {
// The station's single-instance name (its socket in the private folder).
constexpr const char* kInstanceName = "TLSPARVIKEEXE";
}  // namespace

bool SocketAnswers(const std::filesystem::path& path) {
    const std::string p = path.string();
    sockaddr_un addr{};
    // The bound is strict: the memcpy below copies no terminator, so at least one zero byte of
    // addr{} has to remain after the path.
    if (p.empty() || p.size() >= sizeof(addr.sun_path)) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.data(), p.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return up;
}

LaunchHooks SystemLaunchHooks(const std::filesystem::path& privateFolder) {
    LaunchHooks hooks;
    hooks.stationRuns = [privateFolder] {
        return !privateFolder.empty() && SocketAnswers(privateFolder / kInstanceName);
    };
    hooks.launch = [](const std::filesystem::path& program) {
        std::string file = program.string();
        std::string arg0 = program.filename().string();
        std::string arg1 = "1";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        pid_t pid = 0;
        return ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ) == 0;
    };
    return hooks;
}

int StartMainProgram(const std::string& mainDir, const LaunchHooks& hooks) {
    if (hooks.stationRuns && hooks.stationRuns()) return 1;
    // Tested after the running check, so a station that answers gives 1 even when no program
    // folder is known.
    if (mainDir.empty() || mainDir.front() != '/') return 0;
    // The hook's result is not looked at: 1 means a start was asked for, not that it succeeded.
    if (hooks.launch) hooks.launch(std::filesystem::path(mainDir) / "Sparvik");
    return 1;
}

}  // namespace sparvik::tledm
