#include "config/config_save_worker.h"

#include "platform/paths.h"

namespace sparvik {

ConfigSaveWorker::ConfigSaveWorker() : m_thread([this](std::stop_token stop) { Run(stop); }) {}

ConfigSaveWorker::~ConfigSaveWorker() {
    Wait();
    m_thread.request_stop();
    m_wake.notify_all();
}

void ConfigSaveWorker::Submit(CSystemInfo::FileSnapshot snapshot, std::filesystem::path path,
                              std::function<void(bool)> done) {
    std::lock_guard lock(m_mutex);
    if (!m_jobs.empty() && m_jobs.back().path == path) {
        // The waiting snapshot is older than this one: only the newer is
        // worth the writing.
        Job& waiting = m_jobs.back();
        waiting.snapshot = std::move(snapshot);
        if (done) waiting.done.push_back(std::move(done));
    } else {
        Job job{std::move(snapshot), std::move(path), {}};
        if (done) job.done.push_back(std::move(done));
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void ConfigSaveWorker::Wait() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void ConfigSaveWorker::Run(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); });
            if (m_jobs.empty()) return;  // stopped with nothing left
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        // Straight from the programs the snapshot shares with the records;
        // the configuration keeps its mode and owner, a new one is the user's own.
        const bool ok = job.snapshot.WriteFile(job.path);
        job.snapshot = {};  // the records change their programs in place again
        for (auto& done : job.done) done(ok);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

}  // namespace sparvik
