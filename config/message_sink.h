// Where configuration code shows a message to the user. The Qt layer shows
// a message box; tests record the texts. Texts and titles are CP936.
#pragma once

#include <string>

namespace sparvik {

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    virtual void Show(const std::string& text, const std::string& title) = 0;
};

}  // namespace sparvik
