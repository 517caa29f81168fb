// Reads the device programs that the configuration's load left in the
// file's bytes, one after the other on a thread of its own, so that the
// window comes up before a long program is read. Each program read is
// handed to done on that thread; the owner takes it over on its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/entity_data.h"

namespace sparvik {

class StoredBodyReader {
public:
    // content is null when the bytes did not hold a body (they were
    // checked at load, so only a lack of memory gets there).
    using Done = std::function<void(std::shared_ptr<const StoredSetBody> body,
                                    std::shared_ptr<StoredSetContent> content)>;

    StoredBodyReader() = default;
    // Stops the reading and waits for the thread; nothing is handed on.
    ~StoredBodyReader();
    StoredBodyReader(const StoredBodyReader&) = delete;
    StoredBodyReader& operator=(const StoredBodyReader&) = delete;

    // Reads the bodies in the order given. A reading still running is
    // stopped first.
    void Start(std::vector<std::shared_ptr<const StoredSetBody>> bodies, Done done);
    void Stop();
    // While held, the thread waits before each body (tests look at the
    // window while programs are still being read).
    void Hold();
    void Release();

private:
    void Run(std::stop_token stop, std::vector<std::shared_ptr<const StoredSetBody>> bodies, Done done);

    std::mutex m_mutex;
    std::condition_variable_any m_released;
    bool m_held = false;
    std::jthread m_thread;  // last: it stops and joins before the rest goes
};

}  // namespace sparvik
