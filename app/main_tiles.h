// The main window's device tiles and program transfer commands: creates and
// places the tiles the arrangement computes, answers the tiles' questions
// about the main window, carries the transfer replies' effects to the tiles,
// the FTP sessions' events to their devices' tiles, and runs the transfer
// commands (store, direct send, partial and pause-free variants, cancel).
#pragma once

#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/transfer_planner.h"
#include "comm/transfer_replies.h"
#include "comm/ui/device_panel.h"
#include "comm/ui/ftp_service.h"
#include "comm/ui/serial_ports.h"

namespace sparvik {

class CMainDlg;
class CSystemInfo;
class MainStateReplies;
struct PanelArrangement;
struct DeleteDevicesResult;
struct AppMessageEvent;

// The receiver of a serial-DNC machine sends what its machine holds.
inline constexpr uint8_t kCmdUploadRequest = 135;

class MainTiles : public ITileServices, public ITransferEnvironment, public ITransferHooks, public IFtpDeviceNotify {
public:
    MainTiles(CMainDlg& dlg, CSystemInfo& system);
    ~MainTiles() override;

    // Creates, moves, shows and hides the tiles as the arrangement says.
    void Apply(const PanelArrangement& arrangement);
    CDevicePanel* TileOf(int layout, int device);
    // The transfer replies go to the dispatcher of the link.
    void InstallReplies();

    // Commands and messages of the main window; true when handled.
    bool OnCommand(int id);
    bool OnMessage(const AppMessageEvent& m);
    bool OnControlClick(int id);

    void OnStoreCommand(bool partial);
    void OnSendDirect(bool partial, bool deletePauses);
    void OnCancelTransfer();
    void OnUploadRequest();
    void OnTransferProgress(int percent, int position);
    void OnReadBackProgress(int percent, int position);
    // A program (direct send or store) is queued for the device.
    static bool SendingProgram(const CDeviceInfo& device);
    // The strip under the view tells the current device's send: "正在传送程序 n%".
    void ShowSendPercent(int percent);
    // Main timer 10: the read-back segment that got no answer is asked for again.
    void OnReadBackTimer();
    void SetAllDevicesFlag();
    // Dialog 130 assigned the device an address; its settings changed.
    void OnAddressAssigned(int layout, int device);
    void RefreshTile(int layout, int device);
    // Devices were deleted: every remaining tile, serial port and loaded
    // device goes with its device to its new index.
    void DevicesRenumbered(const DeleteDevicesResult& r);
    // The device never answered its program transfer: the tile and the
    // indicator strip say that it failed, and a message names the device.
    void OnTransferUnanswered(int layout, int device);
    // The local-serial devices' settings reach their ports (the daily timer).
    void ApplySerialSettings();
    // The serial port of local-serial devices (set when one exists).
    ISerialJobs* m_pSerial = nullptr;
    std::unique_ptr<SerialPorts> m_serial;
    // The file list's program, for the transfer commands.
    TransferPlanner& Planner() { return m_planner; }
    // The view road (programming view and track panel).
    bool SendCodeToDevice(const ViewProgram& program, bool direct) { return m_planner.SendCodeToDevice(program, direct); }

    // ITileServices
    bool LinkOpen() override;
    bool IsCurrentDevice(int layout, int device) override;
    bool IsSelectionBusy() override;
    void EnableTransferButton() override;
    void ServiceSendQueue() override;
    SendEngine* Engine() override;
    ICommContext* Context() override;
    ISerialJobs* Serial() override { return m_pSerial; }
    void OnTileClicked(int layout, int device) override;
    void OnTileDoubleClicked(int layout, int device) override;
    void LoadProgrammingEnvironment(int layout, int device) override;
    void OnArrangeCommand(int layout, int device, int command, bool shift) override;
    void OnTilesDragged(int dx, int dy) override;
    void TraceDeviceUpdate(int layout, int device) override;
    void StopSimulation(int layout, int device) override;
    void ShowRemainingTime(int layout, int device) override;
    void ShowSerialSend(int layout, int device, int result) override;
    bool LoadWorkingPair(int layout, int device, const std::string& path, const std::string& text) override;
    // The current device's tile shows its run time and cutting speed in
    // the status strip.
    void SetRunTimeLabel(const std::string& text) override;
    void SetSpeedLabel(const std::string& text) override;

    // ITransferEnvironment
    CDeviceInfo& Device(int layout, int device) override;
    bool IsRealDevice(int layout, int device) override;
    std::vector<uint16_t> Selection() override;
    TileModel* Tile(int layout, int device) override;
    SendEngine& Sender() override { return *Engine(); }
    ICommContext& Comm() override { return *Context(); }
    uint8_t ControllerVersion() override;
    void ShowInfo(const std::string& text) override;
    bool Ask(const std::string& text) override;
    CEntityData* FindOrAddFile(const std::string& name, bool& wasListed) override;
    CEntityData* FindBottomProfile(CEntityData& program) override;
    bool ValidateTaperProgram(CEntityData& program) override;
    bool CurrentIsVirtual() override;
    void SimulateOnVirtual(CEntityData& program, CEntityData* bottom) override;
    // Packets are queued events of this window, handled in order as soon as
    // the command returns; none wait in a ring to be drained.
    void DrainPacketRing() override {}  // packets are queued events, handled in order
    void CancelBuilding(CMessageItem& item) override;
    int DetectCodeType(CEntityData& program) override;
    void ReparseProgram(CEntityData& program) override;
    void FillTextContext(ProgramTextContext& context) override;
    void StopWatchdog() override;
    void EnableCancelButton(bool enable) override;
    void RepaintTile(int layout, int device) override;
    void ArmTileTimer(int layout, int device, int id, uint32_t ms) override;
    void UpdateTip(int layout, int device) override;
    void PostPanel(int layout, int device, const PanelMessage& msg) override;
    void Log(CDeviceInfo& device, const std::string& text) override;
    // Tasks go through the track panel, which owns them.
    void AssignTask(int layout, int device, CEntityData& program, CEntityData* bottom, int first, int last) override;
    void SendTaskToDevice(int layout, int device, int first, int last) override;
    void CheckDeviceReady(int layout, int device) override;

    // ITransferHooks
    void SetIndicatorLabel(const std::string& text) override;
    void UpdateTaskTime(int layout, int device, int startIndex) override;
    void ShowAuxiliaryPanel() override;
    void TransferProgress(int layout, int device, int percent, bool sent) override;
    void ReadBackProgress(int layout, int device, int percent) override;
    void ReadBackVerified(int layout, int device, int startIndex) override;
    void KillTileTimer(int layout, int device, int id) override;
    void ArmReadBackTimer(uint32_t ms) override;
    void KillReadBackTimer() override;
    void DrawTileProgress(int layout, int device, int percent) override;
    void FormatRemaining(int layout, int device, int64_t seconds) override;
    void ProcessReceivedData(int layout, int device) override {
        if (CDevicePanel* t = TileOf(layout, device)) t->ProcessReceivedData();
    }
    void StartReceivedDataWorker(int layout, int device) override {
        if (CDevicePanel* t = TileOf(layout, device)) t->StartReceivedDataWorker(true);
    }
    void PanelTransfer(int layout, int device, int wParam, int lParam) override;
    void ShowWarning(const std::string& title, const std::string& text) override;

    // IFtpDeviceNotify
    void OnFtpLinkOpen(int layout, int device) override;
    void OnFtpLinkClosed(int layout, int device) override;
    void OnFtpDownloadStart(int layout, int device, const std::string& path, int64_t length) override;
    void OnFtpUploadStart(int layout, int device, const std::string& path) override;
    void OnFtpTransfer(int layout, int device, int kind, int64_t value) override;

    int m_nLoadedLayout = 0, m_nLoadedDevice = 0;
    // A direct send of a program file at least this long reads, parses,
    // lays out and converts it on a worker first, with its progress shown.
    uintmax_t m_nBackgroundLoadBytes = 1 << 20;
    bool ProgramLoading() const { return m_loadJob != nullptr; }
    // ITransferEnvironment: the working pair was filled by the load.
    bool PairPrepared(int layout, int device) override;

private:
    // Transfer modes 3 to 5: the controller takes tracks as tasks.
    static bool IsProgrammingController(const CDeviceInfo& device);
    // The track programming waits for a device's tracks to be generated.
    bool GenerateStateShown() const;
    void RunEnvironmentLoad(CDeviceInfo& device);
    bool m_loadEnvironmentPending = false;
    // The direct send's worker: true when it was started.
    bool StartProgramLoad(const TransferChoice& choice);
    void ShowLoadProgress();
    void OnProgramLoaded();
    void StopProgramLoad();
    TransferChoice ChoiceNow(bool direct, bool partial, bool deletePauses);
    void Dispatch(int layout, int device, const PanelMessage& m);

    CMainDlg& m_dlg;
    CSystemInfo& m_system;
    TransferPlanner m_planner{*this};
    std::unique_ptr<TransferReplies> m_replies;
    std::unique_ptr<MainStateReplies> m_stateReplies;
    bool m_bPartialSend = false;
    // The program load under way and what it leaves for the transfer.
    std::shared_ptr<struct ProgramLoadJob> m_loadJob;
    std::shared_ptr<std::atomic<int>> m_loadProgress;
    std::jthread m_loadWorker;
    QTimer m_loadTimer;
    TransferChoice m_loadChoice;
    QString m_indicatorBeforeLoad, m_codeLineBeforeLoad;
    std::unique_ptr<CEntityData> m_loadedProgram;
    std::vector<uint16_t> m_preparedPairs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace sparvik
