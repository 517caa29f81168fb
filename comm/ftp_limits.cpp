/*
 * Limits how often addresses are admitted and how many status lines a key may write. Admit uses
 * token buckets, one for each address and one for all together; Allow counts lines in a time
 * window for each key and holds back those beyond the burst. Flush must be called regularly, as it
 * reports the held lines and only it ends a window that has some. The caller supplies the time.
 */
#include "comm/ftp_limits.h"

#include <algorithm>

namespace sparvik {

// The clock mark never moves back, so an earlier now cannot credit the same time twice.
void FtpConnectionRate::Refill(Bucket& b, double burst, double perSecond, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - b.last).count();
    if (seconds > 0) b.tokens = std::min(burst, b.tokens + seconds * perSecond);
    b.last = std::max(b.last, now);
}

bool FtpConnectionRate::Admit(const std::string& address, Clock::time_point now) {
    if (!m_started) {
        m_started = true;
        m_overall = {kOverallBurst, now};
    }
    Refill(m_overall, kOverallBurst, kOverallPerSecond, now);
    auto it = m_byAddress.find(address);
    if (it == m_byAddress.end()) {
        // Addresses whose bucket is full again are forgotten first, so that
        // many addresses cannot fill the memory.
        if (m_byAddress.size() >= 4096) {
            std::erase_if(m_byAddress, [&](const auto& e) {
                // A copy is refilled, so the stored bucket stays as it was.
                Bucket b = e.second;
                Refill(b, kPerAddressBurst, kPerAddressPerSecond, now);
                return b.tokens >= kPerAddressBurst;
            });
            // If no bucket was full, one entry goes regardless, which keeps the map at 4096.
            if (m_byAddress.size() >= 4096) m_byAddress.erase(m_byAddress.begin());
        }
        it = m_byAddress.emplace(address, Bucket{kPerAddressBurst, now}).first;
    }
    Bucket& own = it->second;
    Refill(own, kPerAddressBurst, kPerAddressPerSecond, now);
    // A refusal takes no token from either bucket.
    if (own.tokens < 1 || m_overall.tokens < 1) return false;
    own.tokens -= 1;
    m_overall.tokens -= 1;
    return true;
}

bool FtpStatusLimiter::Allow(const std::string& key, const std::string& peer, Clock::time_point now) {
    Window& w = m_windows[key];
    if (w.written == 0 && w.held == 0) w.start = now;
    if (now - w.start >= kWindow && w.held == 0) {
        w = Window{};
        w.start = now;
    }
    if (w.written < kBurst) {
        ++w.written;
        return true;
    }
    ++w.held;
    w.lastPeer = peer;
    // Past 10000 different peers only held keeps counting.
    if (w.peers.size() < 10000) ++w.peers[peer];
    return false;
}

std::vector<std::string> FtpStatusLimiter::Flush(Clock::time_point now, bool all) {
    std::vector<std::string> out;
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        Window& w = it->second;
        if (!all && now - w.start < kWindow) {
            ++it;
            continue;
        }
        // A window that held nothing is erased without a line.
        if (w.held > 0) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - w.start).count();
            out.push_back(it->first + ": " + std::to_string(w.held) + " more from " +
                          std::to_string(w.peers.size()) + (w.peers.size() == 1 ? " address" : " addresses") +
                          " in the last " + std::to_string(std::max<int64_t>(seconds, 1)) + " s, the last from " +
                          w.lastPeer + ".");
        }
        it = m_windows.erase(it);
    }
    return out;
}

}  // namespace sparvik
