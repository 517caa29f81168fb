// The track-programming panel inside the main window: the main window
// serves the panel's host through this object. The canvas half of the host
// goes to the canvas's own host; the rest is the main window's, the device
// link's and the configuration's.
#pragma once

#include <string>

#include "view/track_prog_host.h"

namespace sparvik {

class CMainDlg;
class MainCanvasHost;
class CDevicePanel;

class MainPanelHost : public TrackProgHost {
public:
    MainPanelHost(CMainDlg& dlg, MainCanvasHost& canvas) : m_dlg(dlg), m_canvas(canvas) {}
    // A configuration save still being written reports to the main window:
    // it is waited for first.
    ~MainPanelHost() override;

    // ---- TrackViewHost, by the canvas's host ----
    void Invalidate(const IntRect* rect) override;
    IntRect ClientRect() const override;
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;
    void SetCursor(CanvasCursor cursor) override;
    void CaptureMouse(bool on) override;
    void SetFocus() override;
    void PostCommand(int id) override;
    void SetPrompt(const std::string& text) override;
    void SetCoordinates(const std::string& x, const std::string& y) override;
    CodeBoxSink& CodeBoxes() override;
    void MessageBox(const std::string& text, const std::string& title, Icon icon) override;
    bool IsForeground() const override;
    int DisplayStyle() const override;
    bool ShowsProgrammingView() const override;
    void ShowDrawingName(const std::string& name) override;
    std::filesystem::path OpenFileDialog(std::string_view filter, const std::filesystem::path& folder) override;
    // Not a plain forward: the file list's shown folder replaces the given one and only the file
    // name is kept. With "D:/jobs/" shown, "C:/old/part.nc" starts at "D:/jobs/part.nc"; an
    // existing directory adds no name, and with no shown folder the argument passes unchanged.
    std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder) override;
    std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder,
                                         const std::string& offeredName) override;
    void PostMainCommand(int id) override;
    int TrackPopupMenu(const std::vector<ContextMenuItem>& items, IntPoint point) override;
    std::string DrawingNameCaption() const override;
    void ShowToolTip(const std::string& text, const IntRect& rect, int ms) override;
    bool ConfirmDrawingImport() override;
    bool AskYesNo(const std::string& text, const std::string& title) override;
    std::string FileNameBoxText() const override;
    std::string FolderBoxText() const override;
    void DeviceSettingsChanged() override;
    int PanelArrangementMode() const override;
    bool SecondCodeWindowShown() const override;
    void ArrangeCodeWindows() override;

    // ---- TrackProgHost ----
    bool Ask(const std::string& text, const std::string& title) override;
    bool InTrackProgramming() const override;
    std::string FileNameBox() const override;
    void ClearProgramEdited() override;
    // Runs on the main window's timer for 3000 ms, not on the canvas's as SetTimer does.
    void StartPanelTimer() override;
    void ArrangeControls() override;
    void SelectMode(int mode) override;
    DeviceRef CurrentDeviceRef() const override;
    void ShowDeviceState(DeviceRef ref) override;
    CDeviceInfo* DeviceAt(DeviceRef ref) override;
    CDeviceInfo& VirtualDevice() override;
    // Searches all layouts by address, so a copy of a device is not found. A device outside them,
    // such as the virtual one, gives a default reference, which callers recognise by its negative
    // layout.
    DeviceRef RefOf(const CDeviceInfo& device) const override;
    std::vector<DeviceRef> SelectedDevices() const override;
    // Arms a return that is used once: StartSimulation hands it to the trace view, or
    // StopSimulation carries it out, and either clears the flag.
    void SetSimulationReturn(bool active, DeviceRef device, int mode) override;
    // Returns before the file is written; the result is handled later through a queued call on the
    // main window's thread.
    void SaveConfiguration() override;
    void SetCadDrawingName(const std::string& path) override;
    void ShowProgramCode(const std::string& top, const std::string* bottom) override;
    void ShowMonitor(bool on) override;
    void EnableCancelTransfers() override;
    bool RunTrackParamDialog(CDeviceInfo& device, const TrackParamContext& context,
                             TrackParamResult& result) override;
    void OnTrackFileCommand(int id) override;
    int CanSendToDevice(int kind) override;
    // False without tiles, view or device, or when the trial build fails. The program sent points
    // at the view's own tracks, and the second one is added only for a two-face task.
    bool SendCodeToDevice(const std::string& text, int direct) override;
    // The first request for a name adds it and returns null. A known name comes back as a
    // complement: -5 means entry 4.
    const CEntityData* ListedBottomProfile(const std::string& name) override;
    // Mode 1 sends directly; every other mode stores.
    void StartFileTransfer(int mode) override;
    // Gives -1 when the device is in no layout or there is no link.
    int SendDeviceCommand(CDeviceInfo& device, uint8_t code, const std::string& payload, uint8_t tag,
                          bool sendNow) override;
    bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) override;
    void CheckDeviceReady(CDeviceInfo& device) override;
    void LoadProgramPanel() override;
    void PostMachineHotkey(int key) override;
    void StartSimulation() override;
    // The trace is stopped before the device's simulating flag is cleared, because the flag
    // decides whether there is a trace to stop.
    void StopSimulation(CDeviceInfo& device) override;
    void ResetTraceView() override;
    void SetTransferLabel(const std::string& text) override;
    void ShowStatusProgramValues(float thickness) override;
    void SwitchOffMachineLed() override;
    void ResetTileForProgram(CDeviceInfo& device) override;
    void SetTileLengths(CDeviceInfo& device, double total, double cutting) override;
    void SetTileVerified(CDeviceInfo& device) override;
    void ShowTileTaskDone(CDeviceInfo& device) override;
    void SetTileResync(CDeviceInfo& device) override;

    // The return after a cut simulation, for the trace view.
    bool m_simReturnActive = false;
    // Meaningful only while m_simReturnActive is true, as is the mode below.
    DeviceRef m_simReturnDevice;
    int m_simReturnMode = 3;
    // The status strip's transfer label until the strip is built.
    std::string m_transferLabel;

private:
    // Null when the device is in no layout or the tiles do not exist, so callers must test it.
    CDevicePanel* TileWidget(const CDeviceInfo& device) const;

    CMainDlg& m_dlg;
    MainCanvasHost& m_canvas;
};

}  // namespace sparvik
