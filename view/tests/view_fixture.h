// A scripted host and small drawings for the canvas model's tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cam/tests/shapes.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "view/track_view.h"
#include "view/tests/without_main_window.h"

namespace sparvik::test {

// Stands in for the window around the canvas, so that a test can drive a CTrackView and then look
// at what the view asked of its host. Requests are recorded in public fields, and answers such as
// client or importAllowed come from fields a test may set beforehand. The host is also its own
// CodeBoxSink, so the code texts land in the same object. ViewFixture ties host, configuration and
// view together, while the free functions supply a small drawing and a freshly built endpoint
// index to compare with.
class FakeHost : public WithoutMainWindow<TrackViewHost>, public CodeBoxSink {
public:
    void Invalidate(const IntRect* r) override {
        if (r)
            invalidated.push_back(*r);
        else
            ++wholeInvalidations;
    }
    IntRect ClientRect() const override { return client; }
    // Starting a timer that already runs replaces its period, and KillTimer drops the entry, so
    // timers holds the running ids with their latest period.
    void SetTimer(int id, int ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    void SetCursor(CanvasCursor c) override { cursor = c; }
    void CaptureMouse(bool on) override { captured = on; }
    void SetFocus() override { ++focusCalls; }
    void PostCommand(int id) override { posted.push_back(id); }
    void SetPrompt(const std::string& text) override { prompt = text; }
    void SetCoordinates(const std::string& x, const std::string& y) override {
        coordX = x;
        coordY = y;
    }
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string& text, const std::string&, Icon) override { messages.push_back(text); }
    bool IsForeground() const override { return foreground; }
    int DisplayStyle() const override { return displayStyle; }
    bool ShowsProgrammingView() const override { return programmingShown; }
    void PostMainCommand(int id) override { mainPosted.push_back(id); }
    int TrackPopupMenu(const std::vector<ContextMenuItem>&, IntPoint) override { return 0; }  // closed without a choice
    void ShowToolTip(const std::string& text, const IntRect&, int) override { toolTip = text; }
    bool ConfirmDrawingImport() override {
        ++importQuestions;
        return importAllowed;
    }
    // CodeBoxSink
    void ClearFileListSelection() override { ++selectionClears; }
    void SetCodeText(Box box, const std::string& text, bool caretAtEnd) override {
        boxes[box] = text;
        atEnd[box] = caretAtEnd;
    }

    IntRect client{0, 0, 800, 600};
    std::vector<IntRect> invalidated;
    int wholeInvalidations = 0;
    std::map<int, int> timers;
    CanvasCursor cursor = CanvasCursor::Arrow;
    bool captured = false;
    int focusCalls = 0;
    std::vector<int> posted;
    std::string prompt, coordX, coordY;
    std::vector<std::string> messages;
    bool foreground = true;
    int displayStyle = 0;
    bool programmingShown = true;
    int selectionClears = 0;
    // A box that was not written has no entry here or in atEnd. Test with count or find, since
    // operator[] would add an empty text.
    std::map<int, std::string> boxes;
    std::map<int, bool> atEnd;
    std::vector<int> mainPosted;
    std::string toolTip;
    int importQuestions = 0;
    bool importAllowed = true;
};

// A canvas over the virtual device of a default configuration.
struct ViewFixture {
    // host and system must stay above view: members are built in this order, and the constructor
    // of view takes both.
    FakeHost host;
    CSystemInfo system;
    CTrackView view{host, &system, nullptr};

    void SetDrawing(const std::vector<PathElement>& elements) {
        view.m_drawing.m_arrElements = elements;
        for (auto& e : view.m_drawing.m_arrElements)
            if (e.sourceId == 0) e.sourceId = -2;  // free
        // Called last, when the list and its sourceId values are final.
        view.OnDrawingReplaced();
    }
};

// A square with corners (0,0) and (s,s), counter-clockwise from the origin.
inline std::vector<PathElement> Square(double s = 10) {
    return {Line(0, 0, s, 0), Line(s, 0, s, s), Line(s, s, 0, s), Line(0, s, 0, 0)};
}

// The index as a fresh build over the live elements gives it.
inline std::vector<EndpointRecord> RebuiltIndex(const std::vector<PathElement>& elements) {
    // Builds over the full list and filters afterwards, so r.element keeps its place in that list:
    // with element 1 of 3 deleted, the remaining records name 0 and 2.
    std::vector<EndpointRecord> all = BuildEndpointRecords(elements), live;
    for (const EndpointRecord& r : all)
        if (elements[static_cast<size_t>(r.element)].segmentKind != kSegDeleted) live.push_back(r);
    return live;
}

// Compares by position and with exact doubles: the same records in another order count as
// different.
inline bool SameIndex(const std::vector<EndpointRecord>& a, const std::vector<EndpointRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].element != b[i].element || a[i].endFlag != b[i].endFlag)
            return false;
    return true;
}

}  // namespace sparvik::test
