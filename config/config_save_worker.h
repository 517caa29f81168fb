// The writer of the configuration saves that leave the user-interface
// thread: one thread writes the snapshots it is given, in the order given,
// each into the file in one step.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "config/system_info.h"

namespace sparvik {

class ConfigSaveWorker {
public:
    ConfigSaveWorker();
    // Writes what it was given before it goes: a save asked for is never lost.
    ~ConfigSaveWorker();
    ConfigSaveWorker(const ConfigSaveWorker&) = delete;
    ConfigSaveWorker& operator=(const ConfigSaveWorker&) = delete;

    // done runs on the worker's thread with whether the file was written.
    // A snapshot still waiting is replaced by a newer one for the same file
    // (its done hears the newer one's outcome).
    void Submit(CSystemInfo::FileSnapshot snapshot, std::filesystem::path path, std::function<void(bool)> done);
    // Returns once everything submitted was written and reported.
    void Wait();

private:
    struct Job {
        CSystemInfo::FileSnapshot snapshot;
        std::filesystem::path path;
        std::vector<std::function<void(bool)>> done;
    };
    void Run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    std::jthread m_thread;  // last: it stops and joins before the rest goes
};

}  // namespace sparvik
