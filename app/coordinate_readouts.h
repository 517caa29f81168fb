// The nine coordinate readouts of the title band with their captions, and
// what a click on one of them does: choose the coordinate group that the
// trace view shows, or open the grating operations.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "app/main_layout.h"
#include "widgets/analog_display.h"

namespace sparvik {

class CiLabelX;

// The readouts are the machine panel's analog displays; values are shown
// with three decimals.
using ReadoutDisplay = CiAnalogDisplayX;
inline constexpr int kReadoutDecimals = 3;

struct ReadoutDef {
    int displayId;
    int captionId;
    const char* caption;
    int action;  // 1, 2: coordinate group of the trace view; 3: grating operations
};
inline constexpr int kReadoutGratingDialog = 3;
const std::array<ReadoutDef, 9>& ReadoutTable();
// The action of a click on a display or caption id; 0 for other ids.
int ReadoutAction(int id);

// The machine panel's side: the indicator byte of the auxiliary-control
// page and the grating operations dialog 294.
class IMachinePanelPort {
public:
    virtual ~IMachinePanelPort() = default;
    // Stores k, or 0 when the byte already holds k; the trace view shows
    // the chosen group.
    virtual void SetIndicator(int k) = 0;
    virtual void RunGratingOpsDialog() = 0;
};

// The indicator rule: a second click on one group clears it.
inline uint8_t NextIndicator(uint8_t current, int k) { return current == k ? 0 : static_cast<uint8_t>(k); }

// Holds the indicator byte until the machine panel does; the dialog
// comes with the machine panel.
class IndicatorOnlyPort : public IMachinePanelPort {
public:
    void SetIndicator(int k) override { m_nIndicator = NextIndicator(m_nIndicator, k); }
    void RunGratingOpsDialog() override {}
    uint8_t m_nIndicator = 0;
};

class CoordinateReadouts {
public:
    // Creates the displays and captions as children of parent; a click
    // reports the id of what was clicked.
    CoordinateReadouts(QWidget* parent, std::function<void(int id)> onClick);
    // One row in the title band: from x to right at y, the captions beside
    // their displays.
    void Place(int x, int y, int right);
    ReadoutDisplay* Display(int displayId) const;
    CiLabelX* Caption(int captionId) const;

private:
    std::array<ReadoutDisplay*, 9> m_displays{};
    std::array<CiLabelX*, 9> m_captions{};
};

}  // namespace sparvik
