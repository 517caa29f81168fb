// The run clocks (timer 18) of the devices' tiles, kept by the main window
// for the devices that cut while the tiles themselves are not there.
#pragma once

#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>

namespace sparvik {

struct RunClock {
    std::unique_ptr<QTimer> timer;
    uint32_t startTick = 0;
    double runBase = 0.0;
};

struct RunClocks {
    std::map<std::pair<int, int>, RunClock> clocks;
};

}  // namespace sparvik
