// A scripted main window for the track-programming panel's tests: devices
// in memory, answers set by the test, every call recorded.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/device_info.h"
#include "view/track_prog_host.h"
#include "view/tests/without_main_window.h"

namespace sparvik::test {

// One recorded SendDeviceCommand call. The payload is copied, but the device is kept by address,
// so it can be compared with a device the test still owns.
struct SentCommand {
    const CDeviceInfo* device;
    uint8_t code;
    std::string payload;
    uint8_t tag;
    bool now;
};

// Setters and notifications store or count what the panel sent, queries return the public answer
// fields, and calls of no interest to these tests do nothing. A test sets the answers, drives the
// panel and then reads the records. The object is also its own code box sink, whose text is
// discarded.
class FakeProgHost : public WithoutMainWindow<TrackProgHost>, public CodeBoxSink {
public:
    // TrackViewHost
    void Invalidate(const IntRect*) override {}
    IntRect ClientRect() const override { return {0, 0, 800, 600}; }
    // The map holds the timers running now, not a history: setting an id again replaces its
    // period, and KillTimer removes it.
    void SetTimer(int id, int ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    void SetCursor(CanvasCursor c) override { cursor = c; }
    void CaptureMouse(bool) override {}
    void SetFocus() override {}
    void PostCommand(int) override {}
    void SetPrompt(const std::string&) override {}
    void SetCoordinates(const std::string&, const std::string&) override {}
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string& text, const std::string& title, Icon) override {
        // Stored as title first and text second, the reverse of the argument order. Ask fills
        // questions the same way.
        messages.emplace_back(title, text);
    }
    bool IsForeground() const override { return true; }
    int DisplayStyle() const override { return displayStyle; }
    bool ShowsProgrammingView() const override { return true; }
    std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder) override {
        lastFilter = std::string(filter);
        lastFolder = folder;
        return saveAnswer;
    }
    // Forwards to the shorter overload, so both leave the same records. The third argument is not
    // kept.
    std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder,
                                         const std::string&) override {
        return SaveFileDialog(filter, folder);
    }
    void PostMainCommand(int id) override { mainPosted.push_back(id); }
    int TrackPopupMenu(const std::vector<ContextMenuItem>&, IntPoint) override { return 0; }  // closed without a choice
    void ShowToolTip(const std::string&, const IntRect&, int) override {}  // the panel's tests show no canvas
    std::string FileNameBoxText() const override { return fileName; }
    // Shares its counter with ArrangeControls, so arranges gives the sum of both calls.
    void ArrangeCodeWindows() override { ++arranges; }
    void ClearFileListSelection() override { ++selectionClears; }
    void HideCodeView() override { ++codeViewHides; }
    void SetCodeText(Box, const std::string&, bool) override {}

    // TrackProgHost
    bool Ask(const std::string& text, const std::string& title) override {
        questions.emplace_back(title, text);
        return answer;
    }
    bool InTrackProgramming() const override { return programming; }
    std::string FileNameBox() const override { return fileName; }
    void ClearProgramEdited() override { ++editedClears; }
    void StartPanelTimer() override { ++panelTimers; }
    void ArrangeControls() override { ++arranges; }
    void SelectMode(int mode) override { modes.push_back(mode); }
    DeviceRef CurrentDeviceRef() const override { return current; }
    // Also moves current, so a later CurrentDeviceRef answers with the device shown last, while
    // shownStates keeps the whole sequence.
    void ShowDeviceState(DeviceRef ref) override {
        current = ref;
        shownStates.push_back(ref);
    }
    CDeviceInfo* DeviceAt(DeviceRef ref) override {
        // Uses find rather than the index operator, so asking for an unknown device gives null and
        // does not create an entry.
        auto it = devices.find({ref.layout, ref.device});
        return it == devices.end() ? nullptr : it->second.get();
    }
    CDeviceInfo& VirtualDevice() override { return virtualDevice; }
    DeviceRef RefOf(const CDeviceInfo& d) const override {
        // Matches by address, not by content. The virtual device is not in the map, so it yields a
        // default DeviceRef.
        for (const auto& [k, v] : devices)
            if (v.get() == &d) return {k.first, k.second};
        return {};
    }
    std::vector<DeviceRef> SelectedDevices() const override { return selected; }
    void SetSimulationReturn(bool active, DeviceRef device, int mode) override {
        // Keeps the latest call only, in argument order.
        simReturn = std::make_tuple(active, device, mode);
    }
    void SaveConfiguration() override { ++saves; }
    void SetCadDrawingName(const std::string& path) override { cadNames.push_back(path); }
    void ShowProgramCode(const std::string& top, const std::string* bottom) override {
        shownTop = top;
        // The marker separates a missing bottom program from an empty one, which is stored as an
        // empty string.
        shownBottom = bottom ? *bottom : std::string("<none>");
    }
    void ShowMonitor(bool on) override { monitor.push_back(on); }
    void EnableCancelTransfers() override { ++cancelEnabled; }
    bool RunTrackParamDialog(CDeviceInfo&, const TrackParamContext& ctx, TrackParamResult& r) override {
        // Recorded before the answer is examined, so a test can check the context of a cancelled
        // dialog too. On cancel the caller's result is left untouched.
        lastContext = ctx;
        if (!dialogOk) return false;
        r = dialogResult;
        return true;
    }
    void OnTrackFileCommand(int id) override { fileCommands.push_back(id); }
    // No file list: a listed two-profile file has no bottom profile cached.
    const CEntityData* ListedBottomProfile(const std::string&) override { return nullptr; }
    int CanSendToDevice(int) override { return canSend; }
    bool SendCodeToDevice(const std::string& text, int direct) override {
        // Recorded even when sendAccepted is false, so a refused send can still be checked.
        codeSends.emplace_back(text, direct);
        return sendAccepted;
    }
    void StartFileTransfer(int mode) override { transfers.push_back(mode); }
    int SendDeviceCommand(CDeviceInfo& d, uint8_t code, const std::string& payload, uint8_t tag,
                          bool now) override {
        // The record is made before the hook runs, so the hook already finds its own call at the
        // back of commands. Without a hook the result is 0.
        commands.push_back({&d, code, payload, tag, now});
        if (sendCommand) return sendCommand(d, code, payload, tag, now);
        return 0;
    }
    bool AreTracksCompatible(const CEntityData&, const CEntityData&) override {
        ++compatChecks;
        return compatible;
    }
    void CheckDeviceReady(CDeviceInfo& d) override { readyChecks.push_back(&d); }
    void LoadProgramPanel() override { ++programPanelLoads; }
    void PostMachineHotkey(int key) override { hotkeys.push_back(key); }
    void StartSimulation() override { ++simStarts; }
    void StopSimulation(CDeviceInfo& d) override { simStops.push_back(&d); }
    void ResetTraceView() override { ++traceResets; }
    void SetTransferLabel(const std::string& text) override { transferLabel = text; }
    void ShowStatusProgramValues(float thickness) override { statusThickness = thickness; }
    void SwitchOffMachineLed() override { ++ledOffs; }
    void ResetTileForProgram(CDeviceInfo& d) override { tileResets.push_back(&d); }
    // Only the last pair is kept, and the device is not noted.
    void SetTileLengths(CDeviceInfo&, double total, double priced) override { tileLengths = {total, priced}; }
    void SetTileVerified(CDeviceInfo& d) override { verified.push_back(&d); }
    void ShowTileTaskDone(CDeviceInfo& d) override { taskDone.push_back(&d); }
    void SetTileResync(CDeviceInfo& d) override { resyncs.push_back(&d); }

    CDeviceInfo& AddDevice(int layout, int device) {
        // Calling this again with the same numbers destroys the old device and makes a new one, so
        // references and recorded addresses of the old one become invalid. Adding other devices
        // does not move it.
        auto& p = devices[{layout, device}];
        p = std::make_unique<CDeviceInfo>();
        return *p;
    }

    // Answers.
    bool answer = true;
    bool programming = true;
    std::string fileName;
    bool dialogOk = true;
    TrackParamResult dialogResult;
    // Returned by CanSendToDevice whatever device is asked for.
    int canSend = 1;
    bool sendAccepted = true;
    bool compatible = true;
    std::filesystem::path saveAnswer;
    // Optional hook for tests that need a particular result or a side effect from a device
    // command.
    std::function<int(CDeviceInfo&, uint8_t, const std::string&, uint8_t, bool)> sendCommand;
    // Keyed by layout, then device. The unique_ptr keeps each device at a fixed address, which
    // RefOf and the recorded pointers depend on.
    std::map<std::pair<int, int>, std::unique_ptr<CDeviceInfo>> devices;
    CDeviceInfo virtualDevice;
    std::vector<DeviceRef> selected;
    // Points at layout 0, device 0 from the start, yet DeviceAt gives null for it until the test
    // calls AddDevice(0, 0).
    DeviceRef current{0, 0};

    // Records.
    CanvasCursor cursor = CanvasCursor::Arrow;
    std::vector<std::pair<std::string, std::string>> messages, questions;
    // Timer id to period in milliseconds.
    std::map<int, int> timers;
    // displayStyle is not a counter like its neighbours: it is the answer DisplayStyle gives, and
    // a test may set it.
    int selectionClears = 0, codeViewHides = 0, displayStyle = 0;
    int editedClears = 0, panelTimers = 0, arranges = 0, saves = 0, cancelEnabled = 0, compatChecks = 0;
    int programPanelLoads = 0, simStarts = 0, traceResets = 0, ledOffs = 0;
    std::vector<int> modes, fileCommands, transfers, hotkeys, mainPosted;
    std::vector<bool> monitor;
    std::vector<DeviceRef> shownStates;
    std::tuple<bool, DeviceRef, int> simReturn{false, {}, 0};
    std::vector<std::string> cadNames;
    std::string shownTop, shownBottom, lastFilter, transferLabel;
    std::filesystem::path lastFolder;
    TrackParamContext lastContext;
    std::vector<std::pair<std::string, int>> codeSends;
    std::vector<SentCommand> commands;
    // Addresses in call order, owned elsewhere. A device called twice appears twice.
    std::vector<CDeviceInfo*> readyChecks, simStops, tileResets, verified, taskDone, resyncs;
    std::pair<double, double> tileLengths{};
    // The negative start value lets a test tell that no thickness was shown, even where 0 would be
    // a possible value.
    float statusThickness = -1.0f;
};

}  // namespace sparvik::test
