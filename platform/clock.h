// A millisecond tick that wraps at 2^32, as the controller-era tick count
// does; elapsed times are computed in unsigned arithmetic so they survive
// the wrap. Tests install their own clock.
#pragma once

#include <cstdint>
#include <functional>

namespace sparvik {

uint32_t TickCount();

// Replaces the tick source (nullptr restores the steady clock).
void SetTickSource(std::function<uint32_t()> source);

inline uint32_t TicksSince(uint32_t earlier, uint32_t now) { return now - earlier; }

}  // namespace sparvik
