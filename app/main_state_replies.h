// The main window's side of the device-state, machine and settings replies:
// tiles, the machine panel, the status strips, the link indicator and the
// trace view; the dialogs are reached through the dispatcher's dialog port.
#pragma once

#include <memory>

#include "comm/settings_replies.h"

namespace sparvik {

class CMainDlg;
class MainTiles;

class MainStateReplies : public IMachineReplyHooks, public ISettingsReplyHooks {
public:
    MainStateReplies(CMainDlg& dlg, MainTiles& tiles, CSystemInfo& system);
    ~MainStateReplies() override;
    // Registers the handlers with the link's dispatcher.
    void Install();

    // IMachineReplyHooks
    TileModel* Tile(int layout, int device) override;
    bool IsCurrentDevice(int layout, int device) override;
    uint32_t Now() override;
    void Sleep(uint32_t ms) override;
    void ArmTileTimer(int layout, int device, int id, uint32_t ms) override;
    void KillTileTimer(int layout, int device, int id) override;
    void RepaintTile(int layout, int device) override;
    void RepaintTileLampC(int layout, int device) override;
    void CheckTrack(int layout, int device) override;
    void ShowRunTime(int layout, int device) override;
    void ArmLoadedTileTimer1(uint32_t ms) override;
    void SetMachineCheck(int id, bool checked) override;
    void SetTrackingDisplay(int value) override;
    void SetBlockStopLamp(bool on) override;
    void ExecutionStopped(int layout, int device, uint8_t cause) override;
    void UpdateMachinePanel() override;
    void UpdateModeSwitches() override;
    void SetMoveCaption(const std::string& text) override;
    void SetMoveActive(bool) override {}  // our label has no switch of its own: its caption shows the move
    void SetJogRampLevel(int level) override;
    double CoordinateDisplay(int id) override;
    void SetLabel(int id, const std::string& text) override;
    void FormatStatus() override;
    void SetLinkIndicator(uint32_t colour) override;
    void TraceDeviceUpdate(int layout, int device, uint64_t) override;
    void ShowCoordinates(int layout, int device) override;
    void ShowAuxCoordinates(int layout, int device) override;
    void StopSimulation(int layout, int device, bool completed) override;
    void LocateLine(int layout, int device) override;
    void RepaintTrace(int layout, int device) override;
    void RepaintStopMark(int layout, int device, int element, bool atEnd) override;
    void FindStartSegment(int layout, int device) override;
    void ShowWarning(const std::string& title, const std::string& text) override;
    void Log(CDeviceInfo& device, const std::string& text) override;

    // ISettingsReplyHooks
    CDeviceInfo* LoadedDevice() override;
    void ArmSaveTimer(uint32_t ms) override;
    void LinkIdentified() override;
    void OpenDeviceSettings(int layout, int device) override;
    void StoreHfValues(CDeviceInfo& device, const HfAcknowledged& values) override;

private:
    CMainDlg& m_dlg;
    MainTiles& m_tiles;
    CSystemInfo& m_system;
    std::unique_ptr<MachineReplies> m_machine;
    std::unique_ptr<SettingsReplies> m_settings;
};

}  // namespace sparvik
