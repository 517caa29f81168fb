// The main window's program transfer commands without the window: which
// selected devices may take the chosen program, how it travels to each by
// its transfer mode (the tile's serial port, a store or direct-send item to
// the wireless controller, the track panel's sender, or nothing for FTP
// devices, which fetch files themselves), the start log lines, and the
// cancel of the selected devices' transfers. Every road fills the device's
// working pair (BuildProgramText) before anything is queued, since the
// controller codes are converted from that pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/tile_panel.h"
#include "config/device_info.h"
#include "core/entity_data.h"
#include "core/field_number.h"

namespace sparvik {

class SendEngine;
class ICommContext;
struct ProgramTextContext;

// Message ids of the main window.
inline constexpr unsigned WM_TRANSFER_PROGRESS = 0x0400 + 8;
inline constexpr unsigned WM_READBACK_PROGRESS = 0x0400 + 12;
inline constexpr int ID_CMD_TILE_OUTSIDE_LAYOUT = 1031;
inline constexpr int ID_CMD_TRACK_EDITED = 1129;

// What the transfer commands need of the main window, the file list, the
// panels and the device records. The application implements it; tests fake
// the windows and use a real configuration and send engine.
class ITransferEnvironment {
public:
    virtual ~ITransferEnvironment() = default;
    virtual CDeviceInfo& Device(int layout, int device) = 0;
    virtual bool IsRealDevice(int layout, int device) = 0;
    // The selected devices as (layout | device << 8), in selection order.
    virtual std::vector<uint16_t> Selection() = 0;
    virtual TileModel* Tile(int layout, int device) = 0;
    virtual ISerialJobs* Serial() = 0;
    virtual SendEngine& Sender() = 0;
    virtual ICommContext& Comm() = 0;
    virtual bool LinkOpen() = 0;
    // The controller's version byte from its answer to the hello.
    virtual uint8_t ControllerVersion() = 0;
    // Messages (title "提示", information icon) and Yes/No questions; CP936.
    virtual void ShowInfo(const std::string& text) = 0;
    virtual bool Ask(const std::string& text) = 0;
    // The file list: the entry of a name, listed and loaded when missing
    // (wasListed tells whether it was there before); the bottom profile
    // named by a two-file program (null when the list lacks it).
    virtual CEntityData* FindOrAddFile(const std::string& name, bool& wasListed) = 0;
    // The device's working pair already holds the whole program of this
    // transfer (a load filled it on a worker): it is not filled again.
    virtual bool PairPrepared(int layout, int device) = 0;
    virtual CEntityData* FindBottomProfile(CEntityData& program) = 0;
    // The code type of a program whose type is not yet known (DetectFormat).
    virtual int DetectCodeType(CEntityData& program) = 0;
    // The program's text was replaced: it is parsed again before it is sent.
    virtual void ReparseProgram(CEntityData& program) = 0;
    // A panel message to a device's tile (posted).
    virtual void PostPanel(int layout, int device, const PanelMessage& msg) = 0;
    // The program side panel accepts a two-profile program.
    virtual bool ValidateTaperProgram(CEntityData& program) = 0;
    virtual void CheckDeviceReady(int layout, int device) = 0;
    // The virtual device is the current device.
    virtual bool CurrentIsVirtual() = 0;
    // Loads a program into the virtual device and starts the simulation.
    virtual void SimulateOnVirtual(CEntityData& program, CEntityData* bottom) = 0;
    // AssignTaskToDevice: the task (with its line range, [first, last] or
    // -1 for the whole) becomes the device's task.
    virtual void AssignTask(int layout, int device, CEntityData& program, CEntityData* bottom, int first, int last) = 0;
    // CTrackProgPanel::SendTaskToDevices for a programming-controller device.
    virtual void SendTaskToDevice(int layout, int device, int first, int last) = 0;
    // The context BuildProgramText is given (taper builders, thickness).
    virtual void FillTextContext(ProgramTextContext& context) = 0;
    // Both logs of one transfer event (CP936).
    virtual void Log(CDeviceInfo& device, const std::string& text) = 0;
    // Main timer 2 stops; the cancel button follows the selection.
    virtual void StopWatchdog() = 0;
    virtual void EnableCancelButton(bool enable) = 0;
    virtual bool IsSelectionBusy() = 0;
    // Controller packets waiting while the command kept the thread busy.
    virtual void DrainPacketRing() = 0;
    // Tile side: indicators repainted, tile timer 1 armed, tip refreshed.
    virtual void RepaintTile(int layout, int device) = 0;
    virtual void ArmTileTimer(int layout, int device, int id, uint32_t ms) = 0;
    virtual void UpdateTip(int layout, int device) = 0;
    // Cancels and joins the conversion worker of a building item.
    virtual void CancelBuilding(CMessageItem& item) = 0;
};

// The user's choice at the moment of the command.
struct TransferChoice {
    bool direct = false;
    bool partial = false;          // send only the lines selected in the code window
    bool deletePauses = false;
    std::string fileName;          // the file-name box
    std::string filePath;          // the current file path (the shown folder and the name)
    std::string codeText;          // the code window
    bool codeEdited = false;
    std::string selectedText;      // the selection of the code window
    int selFirstLine = -1, selLastLine = -1;  // program lines the selection contains
    std::string thicknessText;     // the program side panel's thickness box (mm)
};

// A program made in the programming view.
struct ViewProgram {
    std::string codeText;
    int dialect = 0;               // the view's code dialect (4 = ISO)
    std::string drawingPath;       // the drawing's path
    double trackLength = 0.0;      // the larger of the two profiles' summed lengths
    CEntityData* task = nullptr;   // the generated task
    CEntityData* taskBottom = nullptr;  // its second profile, for a two-profile task
    int firstLine = -1, lastLine = -1;
};

class TransferPlanner {
public:
    explicit TransferPlanner(ITransferEnvironment& env) : m_env(env) {}

    // The checks for a program of code type 0, 1 or 2; false after the message.
    bool CanSendToDevice(int codeType);
    // The file road: store (direct false) or direct send of the chosen file.
    void StartFileTransfer(const TransferChoice& choice);
    // The view road; true when something was queued for a device.
    bool SendCodeToDevice(const ViewProgram& program, bool direct);
    // Cancel of the selected devices' transfers.
    void CancelSelected();

    // The size figure of the view road: the track length truncated and
    // saturated at 65,535.
    static uint16_t SizeFigureOf(double trackLength);
    // The thickness box read without the locale: a finite number of the
    // field (mm), else false.
    static bool ParseThickness(const std::string& text, double& mm);
    static constexpr NumberField kThicknessField{u8"工件厚度", 0, 8000};

private:
    bool QueueWireless(int layout, int device, CEntityData& program, const std::string& path,
                       const std::string& payload, bool direct, bool deletePauses, uint16_t sizeFigure,
                       bool first);
    bool QueueSerial(int layout, int device, const std::string& path, const std::string& payload, int codeType,
                     bool deletePauses);
    void FillWorkingPair(CDeviceInfo& device, CEntityData& program, const std::string& selected);

    ITransferEnvironment& m_env;
};

}  // namespace sparvik
