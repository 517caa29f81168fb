// What the track-programming panel needs of the main window and of the
// device communication and machine panels around it, on top of what the
// canvas needs. The main window implements it; tests fake it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "programming/track_param_model.h"
#include "view/track_view_host.h"

namespace sparvik {

class CDeviceInfo;
class CEntityData;

// A device by its place: (layout, device); (-1, -1) the built-in virtual
// device.
struct DeviceRef {
    int layout = -1;
    int device = -1;
    friend bool operator==(const DeviceRef&, const DeviceRef&) = default;
};

// Main-window modes of the mode selector the panel selects: "辅控面板" and
// "轨迹编程".
inline constexpr int kModeAuxPanel = 1;
inline constexpr int kModeTrackProgramming = 3;

class TrackProgHost : public TrackViewHost {
public:
    // ---- main window ------------------------------------------------------
    // A Yes/No question; true for Yes.
    virtual bool Ask(const std::string& text, const std::string& title) = 0;
    // The main window shows track programming (mode 3 of the mode selector).
    virtual bool InTrackProgramming() const = 0;
    // The file-name box (control 1043), CP936.
    virtual std::string FileNameBox() const = 0;
    // The flag that the program text was edited.
    virtual void ClearProgramEdited() = 0;
    // Main timer 8: the folder watcher selects the file written next.
    virtual void StartPanelTimer() = 0;
    // The mode selector arranges the main window's controls again.
    virtual void ArrangeControls() = 0;
    virtual void SelectMode(int mode) = 0;
    virtual DeviceRef CurrentDeviceRef() const = 0;
    // Makes the device current ((-1, -1): the virtual device).
    virtual void ShowDeviceState(DeviceRef ref) = 0;
    // The device at a place, nullptr when there is none (never the virtual
    // device for a missing one), and the virtual device itself.
    virtual CDeviceInfo* DeviceAt(DeviceRef ref) = 0;
    virtual CDeviceInfo& VirtualDevice() = 0;
    virtual DeviceRef RefOf(const CDeviceInfo& device) const = 0;
    // The selected devices in the order of the selection.
    virtual std::vector<DeviceRef> SelectedDevices() const = 0;
    // The return after a cut simulation: the device and mode to go back to.
    virtual void SetSimulationReturn(bool active, DeviceRef device, int mode) = 0;
    // The saved configuration (CSystemInfo::Save with 0).
    virtual void SaveConfiguration() = 0;
    // The program name after a path (SetCadDrawingName).
    virtual void SetCadDrawingName(const std::string& path) = 0;
    // The main window's code window(s): the current program's texts.
    virtual void ShowProgramCode(const std::string& top, const std::string* bottom) = 0;
    // Shows the monitor view and code box 1042 in the canvas's place (on), or
    // the canvas again (off).
    virtual void ShowMonitor(bool on) = 0;
    // Picture button 1033 (cancel transfers).
    virtual void EnableCancelTransfers() = 0;
    // The track-generation parameter dialog 229 for the device; false on Cancel.
    virtual bool RunTrackParamDialog(CDeviceInfo& device, const TrackParamContext& context,
                                     TrackParamResult& result) = 0;
    // Buttons and commands served by the main window's file side: the CAD
    // exchange (1180), the program of the file list (32849) and the track
    // files (1191, 1195, 32850).
    virtual void OnTrackFileCommand(int id) = 0;

    // ---- device communication --------------------------------------------
    // 1 when the selected devices can take a program now, else 0 after the
    // reason was shown.
    virtual int CanSendToDevice(int kind) = 0;
    // A generated program text to the selected devices (direct 1: command
    // 130, 0: into the store); false when nothing was sent.
    virtual bool SendCodeToDevice(const std::string& text, int direct) = 0;
    // The bottom profile of a listed two-profile track file, from the file
    // list's second cache; nullptr when it was not there yet (the lookup
    // adds it and starts reading).
    virtual const CEntityData* ListedBottomProfile(const std::string& name) = 0;
    // The program of the file list to the selected devices (1: direct).
    virtual void StartFileTransfer(int mode) = 0;
    // Queues a command: 0 queued, 1 nothing to send, -1 refused.
    virtual int SendDeviceCommand(CDeviceInfo& device, uint8_t code, const std::string& payload, uint8_t tag,
                                  bool sendNow) = 0;

    // ---- machine panels and status strip --------------------------------
    // The program side panel's check of two faces (it tells the user why not).
    virtual bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) = 0;
    // Tells the user why the device cannot take a program.
    virtual void CheckDeviceReady(CDeviceInfo& device) = 0;
    // The program side panel reloads from the current device.
    virtual void LoadProgramPanel() = 0;
    // F3, F4, F9, F11 for the machine control panel (WM_MACHINE_HOTKEY).
    virtual void PostMachineHotkey(int key) = 0;
    // The device trace view.
    virtual void StartSimulation() = 0;
    virtual void StopSimulation(CDeviceInfo& device) = 0;
    virtual void ResetTraceView() = 0;  // ResetBackBuffer, then LocateLine
    // The status strip's transfer label (CP936).
    virtual void SetTransferLabel(const std::string& text) = 0;
    // Time label "00:00", the three value labels blank, the thickness
    // label "%.1f".
    virtual void ShowStatusProgramValues(float thickness) = 0;
    // The machine control panel's indicator LED off.
    virtual void SwitchOffMachineLed() = 0;

    // ---- the device tile ----------------------------------------------
    // A new program: time "00:00", timers 13, 14, 15 stopped, current-line
    // mark cleared, repainted at once.
    virtual void ResetTileForProgram(CDeviceInfo& device) = 0;
    virtual void SetTileLengths(CDeviceInfo& device, double total, double priced) = 0;
    virtual void SetTileVerified(CDeviceInfo& device) = 0;
    // A confirmed task: state 9, timer 16 with 500 ms, frame drawn.
    virtual void ShowTileTaskDone(CDeviceInfo& device) = 0;
    // A confirmed task: the trace view detached and the tile's code check
    // resynchronised.
    virtual void SetTileResync(CDeviceInfo& device) = 0;
};

}  // namespace sparvik
