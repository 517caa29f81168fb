/*
 * Checks both limiters against times handed in by the tests, so nothing sleeps and the expected
 * counts are exact. One test drains the allowance of a single address and then the overall one;
 * the other pushes one kind of status line past its burst and reads the summary. Each test has its
 * own limiter, and its later steps rest on what the earlier ones used up.
 */
#include "comm/ftp_limits.h"

#include <gtest/gtest.h>

namespace sparvik {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(FtpLimits, NewConnectionsPerAddressAndOverall) {
    FtpConnectionRate rate;
    const auto t0 = FtpConnectionRate::Clock::now();
    int admitted = 0;
    for (int i = 0; i < 100; ++i) admitted += rate.Admit("10.0.0.1", t0);
    EXPECT_EQ(admitted, int(FtpConnectionRate::kPerAddressBurst));
    EXPECT_TRUE(rate.Admit("10.0.0.1", t0 + seconds(1)));  // one a second after that
    EXPECT_FALSE(rate.Admit("10.0.0.1", t0 + seconds(1)));
    // Many addresses together: the overall burst, then its rate.
    admitted = 0;
    for (int i = 0; i < 200; ++i) admitted += rate.Admit("10.1.0." + std::to_string(i), t0 + seconds(1));
    // The overall 30 fell to 20 at t0, refilled to 30 a second later and lost one more, which
    // leaves 29; refused tries took nothing from it.
    EXPECT_EQ(admitted, int(FtpConnectionRate::kOverallBurst) - 11 + int(FtpConnectionRate::kOverallPerSecond));
    admitted = 0;
    for (int i = 0; i < 200; ++i) admitted += rate.Admit("10.2.0." + std::to_string(i), t0 + seconds(2));
    EXPECT_EQ(admitted, int(FtpConnectionRate::kOverallPerSecond));
}

TEST(FtpLimits, RepeatedLinesBecomeOneSummaryNamingThePeer) {
    FtpStatusLimiter limit;
    const auto t0 = FtpStatusLimiter::Clock::now();
    int written = 0;
    for (int i = 0; i < 500; ++i)
        written += limit.Allow("Too many users", "10.0.0." + std::to_string(i % 7), t0 + milliseconds(i));
    EXPECT_EQ(written, FtpStatusLimiter::kBurst);
    EXPECT_TRUE(limit.Allow("Client connections", "10.0.0.9", t0));  // another kind has its own
    EXPECT_TRUE(limit.Flush(t0 + seconds(1)).empty());  // the window is still open
    const auto lines = limit.Flush(t0 + FtpStatusLimiter::kWindow);
    ASSERT_EQ(lines.size(), 1u);
    // The last call has i = 499, and 499 % 7 is 2, hence the peer 10.0.0.2.
    EXPECT_EQ(lines[0], "Too many users: " + std::to_string(500 - FtpStatusLimiter::kBurst) +
                            " more from 7 addresses in the last 10 s, the last from 10.0.0.2.");
    // A new window writes again.
    EXPECT_TRUE(limit.Allow("Too many users", "10.0.0.1", t0 + FtpStatusLimiter::kWindow + seconds(1)));
}

}  // namespace
}  // namespace sparvik
