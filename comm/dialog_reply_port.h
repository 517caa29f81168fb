#pragma once

#include <cstddef>
#include <cstdint>

// The reply dispatcher's road to the open machine-operation and parameter
// dialogs. The windows side keeps the dialogs keyed by the device each acts
// on and hands a reply only to the dialog of that same device, so a reply
// from one machine never writes its values into another's dialog.

namespace sparvik {

class DialogReplyPort {
public:
    virtual ~DialogReplyPort() = default;
    // True when an open dialog of (layout, device) took the reply; the
    // body is the reply's bytes after the command byte.
    virtual bool DeliverReply(int layout, int device, uint8_t command, const uint8_t* body, size_t size) = 0;
};

}  // namespace sparvik
