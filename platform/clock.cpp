/*
 * Hands out the tick from an installed source, or else the steady clock's milliseconds cut to 32
 * bits.
 */
#include "platform/clock.h"

#include <chrono>
#include <mutex>

namespace sparvik {
namespace {
std::mutex g_mutex;
std::function<uint32_t()> g_source;
}  // namespace

uint32_t TickCount() {
    {
        std::lock_guard lock(g_mutex);
        // Called under the lock, so a source must not call TickCount or SetTickSource.
        if (g_source) return g_source();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

void SetTickSource(std::function<uint32_t()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

}  // namespace sparvik
