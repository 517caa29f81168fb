// What keeps a flood of connections from taking the FTP server's places or
// its status log: rates of new connections per client address and over all
// of them, and a limit of status lines of one kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sparvik {

// New connections from addresses without an account bound to them: each
// address may open kPerAddressBurst at once and then kPerAddressPerSecond,
// all such addresses together kOverallBurst and then kOverallPerSecond.
class FtpConnectionRate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kPerAddressBurst = 10;
    static constexpr double kPerAddressPerSecond = 1;
    static constexpr double kOverallBurst = 30;
    static constexpr double kOverallPerSecond = 10;

    // True when a connection from address may be served now; it is counted.
    bool Admit(const std::string& address, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point last{};
    };
    static void Refill(Bucket& b, double burst, double perSecond, Clock::time_point now);
    std::map<std::string, Bucket> m_byAddress;
    Bucket m_overall;
    bool m_started = false;
};

// Status lines of one kind (a key): the first kBurst of a window of kWindow
// are written; the others are only counted, and when the window has passed
// one line tells how many there were and the address of the last.
class FtpStatusLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBurst = 10;
    static constexpr std::chrono::seconds kWindow{10};

    // True when the line may be written now; otherwise it is counted.
    bool Allow(const std::string& key, const std::string& peer, Clock::time_point now = Clock::now());
    // The summary lines of the windows that have passed (all of them when
    // all is set), each "<what>: N more from <address count> address(es) in
    // the last S s, the last from <peer>."
    std::vector<std::string> Flush(Clock::time_point now = Clock::now(), bool all = false);

private:
    struct Window {
        Clock::time_point start{};
        int written = 0;
        int64_t held = 0;
        std::string lastPeer;
        std::map<std::string, int> peers;  // up to a bound, for the count
    };
    std::map<std::string, Window> m_windows;
};

}  // namespace sparvik
