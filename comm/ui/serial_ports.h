// The COM ports of the local-serial devices, one per device, as the tiles
// and the transfer commands use them. What a port reports reaches the
// device's tile on the user-interface thread in the order it arose; a port
// whose tile is gone reports to nobody.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "comm/tile_panel.h"
#include "comm/serial_transfer.h"

namespace sparvik {

class CComPort;
class CDevicePanel;
class CSystemInfo;

class SerialPorts : public QObject, public ISerialJobs {
    Q_OBJECT
public:
    using TileLookup = std::function<CDevicePanel*(int layout, int device)>;
    SerialPorts(CSystemInfo& system, TileLookup tileOf);
    ~SerialPorts() override;

    // The device's settings reach its port: a closed port with a number in
    // 1 ... 1,023 is opened, and retried every 60 s by the tile's timer 7 when
    // that fails; an open one is reconfigured when its line changed.
    void ApplySerialSettings(int layout, int device);
    CComPort* Port(int layout, int device);

    bool IsOpen(int layout, int device) const override;
    bool Queue(int layout, int device, CMessageItem job) override;
    uint8_t PortState(int layout, int device) const override;
    void Abort(int layout, int device) override;
    void SetIdle(int layout, int device) override;
    bool Open(int layout, int device) override;
    void StartJob(int, int) override {}  // Queue already handed the text to the port, which sends it at once
    void Wake(int layout, int device) override;
    std::string TakeReceived(int layout, int device) override;

    // The devices were renumbered: each port follows its device to its new
    // (layout, device); renumber returns false for a device that is gone,
    // whose port is closed.
    void Renumber(const std::function<bool(int& layout, int& device)>& renumber);

private:
    CComPort& PortOf(int layout, int device);
    void Deliver(int layout, int device, const PanelMessage& msg);
    void NoteModemLines(int layout, int device);
    // The operator is told which setting the port refused and how it goes on.
    void TellLineRefused(int layout, int device, CComPort& port);

    CSystemInfo& m_system;
    TileLookup m_tileOf;
    // A port's reports find their tile by the key the port shares with its
    // slot, which follows the device when it is renumbered.
    struct Slot {
        std::shared_ptr<std::pair<int, int>> key;
        std::unique_ptr<CComPort> port;
    };
    std::map<std::pair<int, int>, Slot> m_ports;
};

}  // namespace sparvik
