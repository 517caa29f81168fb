// A main window for the tests of the machine-control windows: the control
// host whose send road is the real send engine writing to the simulated
// controller, with one device "M1" at address 7 behind it. The other calls
// answer plainly (no, none, nothing) and keep what the windows asked for.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QWidget>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "comm/tests/sim_station.h"
#include "config/device_info.h"
#include "config/message_sink.h"
#include "control/ui/control_host.h"

namespace sparvik::test {

// With SPARVIK_SCREENSHOTS set, the window is shown and saved there as a PNG.
inline void SaveShot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("SPARVIK_SCREENSHOTS");
    if (dir.isEmpty()) return;
    w.show();
    QApplication::processEvents();
    w.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

struct RecordingSink : IMessageSink {
    std::vector<std::string> texts;
    void Show(const std::string& text, const std::string&) override { texts.push_back(text); }
};

class SimControlHost : public ControlHost, public SimStation {
public:
    SimControlHost() {
        CDeviceInfo& d = *system.GetDevice(0, 0);
        d.m_strName = "M1";
        d.m_nAddress = 7;
        d.m_bOffline = 0;
        d.m_nTransferMode = kTransferControllerC;
        ctx.messageSink = &sink;
        sim.AddDevice(7);
        OpenWithoutLink(false);
    }

    CDeviceInfo& Dev() { return *system.GetDevice(current.layout, current.device); }

    RecordingSink sink;
    DeviceKey current{0, 0};
    std::vector<DeviceCommand> commands;
    uint8_t moveSequence = 0;
    bool backOffAck = false;
    std::array<double, 3> angles{};
    std::vector<int> axisCommands;
    std::vector<PanelDialog> dialogs;
    bool dialogResult = false;
    std::vector<QString> messages;
    std::deque<bool> answers;  // Yes/No, in order; No when none is left
    std::vector<QString> questions;
    bool shift = false;
    std::optional<double> inputValue;
    std::vector<int> inputModes;
    int taskEnds = 0, stops = 0, transfers = 0;

    CDeviceInfo& CurrentDevice() override { return Dev(); }
    DeviceKey CurrentKey() const override { return current; }
    bool IsVirtual(const CDeviceInfo& d) const override { return &d == &system.m_virtualDevice; }
    std::optional<DeviceKey> FirstSelected() const override { return DeviceKey{0, 0}; }
    CDeviceInfo* Device(DeviceKey k) override { return system.GetDevice(k.layout, k.device); }
    // The controller answers at once: each frame written is retired and the
    // next one goes out.
    int SendDeviceCommand(DeviceKey k, const DeviceCommand& c) override {
        commands.push_back(c);
        const int r = engine.SendDeviceCommand(k.layout, k.device, c.code, c.payload, c.tag, c.sendNow);
        while (!system.g_wireQueue.empty() && system.g_wireQueue.front().m_nSent > 0) engine.ServiceSendQueue(0, true, true);
        return r;
    }
    bool HasQueuedDirectSend(DeviceKey) override { return false; }
    void CancelQueuedDirectSend(DeviceKey) override {}
    void StartFileTransfer(bool) override { ++transfers; }
    uint8_t MoveSequence(DeviceKey) const override { return moveSequence; }
    bool BackOffAcknowledged(DeviceKey) const override { return backOffAck; }
    void RefreshTileIndicators(DeviceKey) override {}
    bool GraphicsFlag() const override { return false; }
    void SetGraphicsFlag(bool) override {}
    std::array<double, 3> TraceViewAngles() const override { return angles; }
    void PostTraceAxisCommand(int id) override { axisCommands.push_back(id); }
    void InvalidateTraceOverlay() override {}
    void StopSimulation(DeviceKey, bool) override { ++stops; }
    void UpdateTaskTime(DeviceKey, int) override { ++taskEnds; }
    void ShowRateText(DeviceKey) override {}
    bool OpenMachineDialog(PanelDialog d, DeviceKey) override {
        dialogs.push_back(d);
        return dialogResult;
    }
    bool OpenProcessParamDialog(DeviceKey) override { return false; }
    void OpenTrackDebug(DeviceKey) override {}
    std::optional<double> InputValue(int mode, const QString&) override {
        inputModes.push_back(mode);
        return inputValue;
    }
    void ShowMessage(const QString& text, const QString&) override { messages.push_back(text); }
    bool AskYesNo(const QString& text, const QString&) override {
        questions.push_back(text);
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    bool ShiftHeld() const override { return shift; }
    void SetMoveToPoint(DeviceKey, uint8_t, int32_t, int32_t) override {}
    bool QueueReceiverSettings(DeviceKey) override { return false; }
};

}  // namespace sparvik::test
