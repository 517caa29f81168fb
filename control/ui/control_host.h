// What the machine panels need of the main window and of the other
// subsystems: the current device and its (layout, device) key, the send
// road, the graphics flag, the trace view, the track-programming panel's
// task end, the file transfer, message boxes and the dialogs of later
// issues. The application implements it; tests fake it.
#pragma once

#include <QObject>
#include <QWidget>
#include <QString>
#include <array>
#include <optional>

#include "platform/messages.h"
#include "control/machine_commands.h"
#include "control/machine_panel_model.h"

namespace sparvik {

class CDeviceInfo;

// F3, F4, F9 and F11 reach the machine panel as this message (wParam = the
// virtual key code 114, 115, 120 or 122).

struct DeviceKey {
    int layout = -1;
    int device = -1;
    friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};

class ControlHost {
public:
    virtual ~ControlHost() = default;

    // ---- devices ----
    virtual CDeviceInfo& CurrentDevice() = 0;
    virtual DeviceKey CurrentKey() const = 0;
    virtual bool IsVirtual(const CDeviceInfo& d) const = 0;
    // The first device of the current selection (grating reset), or nothing.
    virtual std::optional<DeviceKey> FirstSelected() const = 0;
    virtual CDeviceInfo* Device(DeviceKey key) = 0;

    // ---- sending ----
    // 0 queued, 1 nothing to send, -1 refused (the road shows its own message).
    virtual int SendDeviceCommand(DeviceKey key, const DeviceCommand& command) = 0;
    // The device queue holds a direct-send item (130).
    virtual bool HasQueuedDirectSend(DeviceKey key) = 0;
    // Cancels and joins the builder of the first queued direct send and
    // empties the device's queue.
    virtual void CancelQueuedDirectSend(DeviceKey key) = 0;
    // The program chosen in the main window, sent for direct execution.
    virtual void StartFileTransfer(bool direct) = 0;

    // ---- the device's tile ----
    virtual uint8_t MoveSequence(DeviceKey key) const = 0;
    virtual bool BackOffAcknowledged(DeviceKey key) const = 0;
    // The tile redraws its state arrow and HF indicator.
    virtual void RefreshTileIndicators(DeviceKey key) = 0;

    // ---- main window and views ----
    virtual bool GraphicsFlag() const = 0;
    // Sets the flag and re-arranges the main window.
    virtual void SetGraphicsFlag(bool on) = 0;
    virtual std::array<double, 3> TraceViewAngles() const = 0;
    // WM_COMMAND 32812 (front view) or 32809 (isometric) to the trace view's axis widget.
    virtual void PostTraceAxisCommand(int id) = 0;
    // The trace view's overlay changed (marker choice).
    virtual void InvalidateTraceOverlay() = 0;
    virtual void StopSimulation(DeviceKey key, bool completed) = 0;
    // The track-programming panel ends the device's task (mode 0).
    virtual void UpdateTaskTime(DeviceKey key, int mode) = 0;
    // The efficiency shown again after the thickness changed.
    virtual void ShowRateText(DeviceKey key) = 0;

    // ---- dialogs ----
    // Dialogs that later issues bring; false when cancelled or not there.
    virtual bool OpenMachineDialog(PanelDialog dialog, DeviceKey key) = 0;
    // "选择工艺": false when cancelled.
    virtual bool OpenProcessParamDialog(DeviceKey key) = 0;
    virtual void OpenTrackDebug(DeviceKey key) = 0;
    // The value input dialog in a mode; nothing when cancelled.
    virtual std::optional<double> InputValue(int mode, const QString& preset) = 0;

    // ---- messages ----
    virtual void ShowMessage(const QString& text, const QString& title) = 0;
    virtual bool AskYesNo(const QString& text, const QString& title) = 0;
    virtual bool ShiftHeld() const = 0;

    // ---- the machine-operation dialogs ----
    // A move to a point was queued: the tile keeps its sequence (1..4) and
    // the second axis's count for the end of the first move.
    virtual void SetMoveToPoint(DeviceKey key, uint8_t sequence, int32_t dX, int32_t dY) = 0;
    // Appends a receiver-settings item (104) to the device queue, encoded,
    // and starts the send engine; false when there is no road.
    virtual bool QueueReceiverSettings(DeviceKey key) = 0;
};

// Posts WM_MACHINE_HOTKEY to the machine panel for F3, F4, F9 and F11 key
// presses in the scope window (the main window with its side panels); the
// key goes on to its normal handling. Installed on the application, it sees
// every widget's keys once; a held key's repeats are not posted, so holding
// F9 never toggles pause and resume.
class MachineHotkeyFilter : public QObject {
    Q_OBJECT
public:
    MachineHotkeyFilter(QObject* machinePanel, QWidget* scope, QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QObject* m_panel;
    QWidget* m_scope;
};

}  // namespace sparvik
