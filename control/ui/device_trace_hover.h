// The trace view's hover state (private to the view's sources).
#pragma once

#include <QTimer>
#include <memory>

#include "control/trace_hover.h"
#include "control/ui/device_trace_view.h"

namespace sparvik {

struct CDeviceTraceView::HoverState {
    HoverWorker worker;
    // The elements the worker measures: a copy made once per program, shared
    // by every hover on it. What it was copied from decides when it is renewed.
    std::shared_ptr<const CEntityData> program;
    const void* programData = nullptr;
    size_t programSize = 0;
    DeviceKey programKey{};
    uint64_t programGeneration = 0;
    uint64_t ticket = 0;
    QTimer tipTimer;
};

}  // namespace sparvik
