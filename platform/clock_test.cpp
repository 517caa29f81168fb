/*
 * Checks elapsed time across the wrap with an installed source, then the steady clock once it is
 * removed.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace sparvik {
namespace {

TEST(Clock, InjectedSourceAndWrap) {
    uint32_t now = 0xFFFFFF00u;
    SetTickSource([&] { return now; });
    const uint32_t t0 = TickCount();
    now += 0x200;  // wraps past 2^32
    // The tick is now 0x100, and 0x100 - 0xFFFFFF00 gives 0x200 in unsigned arithmetic.
    EXPECT_EQ(TicksSince(t0, TickCount()), 0x200u);
    SetTickSource(nullptr);
    const uint32_t a = TickCount();
    EXPECT_LT(TicksSince(a, TickCount()), 1000u);
}

}  // namespace
}  // namespace sparvik
