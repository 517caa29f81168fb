// Keeps the system and the display awake while the station runs, where the
// desktop offers a way to ask; elsewhere it does nothing.
#pragma once

#include <cstdint>

namespace sparvik {

class StayAwake {
public:
    StayAwake();
    ~StayAwake();
    bool Active() const { return m_cookie != 0; }

private:
    uint32_t m_cookie = 0;
};

}  // namespace sparvik
