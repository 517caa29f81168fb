// The host of a real canvas widget in a test that looks only at the canvas:
// the prompt line, the coordinates and the code boxes go nowhere.
#pragma once

#include <string>

#include "view/tests/without_main_window.h"
#include "view/ui/track_canvas.h"

namespace sparvik::test {

class QuietCanvasHost : public WithoutMainWindow<CanvasWindowHost>, public CodeBoxSink {
public:
    void SetPrompt(const std::string&) override {}  // no prompt line shown
    void SetCoordinates(const std::string&, const std::string&) override {}  // no coordinate boxes shown
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string&, const std::string&, Icon) override {}  // nobody to read it
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return 0; }
    bool ShowsProgrammingView() const override { return true; }
    void ClearFileListSelection() override {}  // no file list
    void SetCodeText(Box, const std::string&, bool) override {}  // no code boxes
};

}  // namespace sparvik::test
