/*
 * Reads stored bodies in order on a worker thread and hands each one with its content to the
 * callback on that same thread. Hold and Release close and open a gate before each body. Start
 * first stops a previous run, and Stop waits for the worker to end.
 */
#include "config/stored_body_reader.h"

#include <new>

#include "core/archive.h"

namespace sparvik {

StoredBodyReader::~StoredBodyReader() { Stop(); }

void StoredBodyReader::Start(std::vector<std::shared_ptr<const StoredSetBody>> bodies, Done done) {
    Stop();
    m_thread = std::jthread([this, bodies = std::move(bodies), done = std::move(done)](std::stop_token stop) mutable {
        Run(stop, std::move(bodies), std::move(done));
    });
}

// Must not be called from the callback, since the worker cannot join itself.
void StoredBodyReader::Stop() {
    if (!m_thread.joinable()) return;
    m_thread.request_stop();
    m_released.notify_all();
    m_thread.join();
}

void StoredBodyReader::Hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void StoredBodyReader::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

void StoredBodyReader::Run(std::stop_token stop, std::vector<std::shared_ptr<const StoredSetBody>> bodies,
                           Done done) {
    for (auto& body : bodies) {
        {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, stop, [this] { return !m_held; });
        }
        // A stop ends the wait even while held, so the gate may still be closed here.
        if (stop.stop_requested()) return;
        std::shared_ptr<StoredSetContent> content;
        // After either of these failures the callback still gets the body, with null content, and
        // the run goes on.
        try {
            content = std::make_shared<StoredSetContent>(CEntityData::ReadStoredBody(*body, stop));
        } catch (const ArchiveError&) {
        } catch (const std::bad_alloc&) {
        }
        if (stop.stop_requested()) return;
        done(std::move(body), std::move(content));
    }
}

}  // namespace sparvik
