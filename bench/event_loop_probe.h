// The longest time the UI thread's event loop did not turn while a piece of
// work ran: a zero-interval timer notes each turn of the loop, the work is
// posted to the same loop, and the loop runs until the work and a few turns
// after it are done. A window's benchmark reports the gap beside its time;
// the aim is no gap over 50 ms.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace sparvik::bench {

class EventLoopGapProbe {
public:
    // Runs work (which may itself post further events) on the event loop
    // and returns the longest gap between two turns in milliseconds.
    // settleMs: how long the loop keeps turning after work returns, for
    // what the work left queued (repaints, posted commands).
    double Run(const std::function<void()>& work, int settleMs = 20) {
        using Clock = std::chrono::steady_clock;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(0);
        Clock::time_point last = Clock::now();
        double longest = 0.0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        tick.start();
        QTimer::singleShot(0, &loop, [&] {
            work();
            QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
        });
        last = Clock::now();
        loop.exec();
        tick.stop();
        const double tail = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
        return std::max(longest, tail);
    }
};

}  // namespace sparvik::bench
