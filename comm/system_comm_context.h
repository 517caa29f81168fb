// The communication's view of the configuration: CSystemInfo's layouts and
// device records seen through ICommContext and ICommDevice. The parts that
// live above the configuration (the tiles, the program conversion, message
// boxes) are plugged in by the application.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "comm/comm_context.h"
#include "config/device_info.h"
#include "config/message_sink.h"
#include "config/system_info.h"

namespace sparvik {

// The receiver settings of request 104 as a device record holds them.
ReceiverSettings ReceiverSettingsOf(const CDeviceInfo& device);

class SystemCommContext;

class DeviceRecordView : public ICommDevice {
public:
    DeviceRecordView(SystemCommContext& owner, CDeviceInfo& record, bool isVirtual)
        : m_owner(owner), m_record(record), m_virtual(isVirtual) {}
    CDeviceInfo& Record() { return m_record; }

    bool IsVirtual() const override { return m_virtual; }
    std::string Name() const override { return m_record.m_strName; }
    uint8_t Address() const override { return m_record.m_nAddress; }
    uint8_t TransferMode() const override { return m_record.m_nTransferMode; }
    uint8_t MachineOptionBits() const override { return m_record.m_nOptionBits2; }
    ReceiverSettings Settings() const override { return ReceiverSettingsOf(m_record); }
    bool IsOffline() const override { return m_record.m_bOffline != 0; }
    void SetOffline(bool offline) override { m_record.m_bOffline = offline ? 1 : 0; }
    bool IsSimulating() const override { return m_record.m_bSimulating != 0; }
    void SetDirectSendRunning(bool running) override { m_record.m_bDirectRunning = running ? 1 : 0; }
    std::vector<CMessageItem>& Queue() override { return m_record.m_queue; }
    TileSendState* Tile() override;
    void OnDirectSendStarted() override;
    void OnMarkedOffline() override;

private:
    SystemCommContext& m_owner;
    CDeviceInfo& m_record;
    bool m_virtual;
};

class SystemCommContext : public ICommContext {
public:
    explicit SystemCommContext(CSystemInfo& system) : m_system(system) {}

    // The tile's send state of a device (nullptr while it has none).
    std::function<TileSendState*(CDeviceInfo&)> tileOf;
    // The program conversion into controller codes (-1, 0 or 1 as ConvertProgram).
    std::function<int(CMessageItem&, CDeviceInfo&)> convertProgram;
    std::function<void(CDeviceInfo&)> directSendStarted;
    std::function<void(CDeviceInfo&)> markedOffline;
    IMessageSink* messageSink = nullptr;

    CDeviceInfo& RecordOf(ICommDevice& device) { return static_cast<DeviceRecordView&>(device).Record(); }

    int LayoutCount() const override { return static_cast<int>(m_system.m_arrLayouts.size()); }
    int DeviceCount(int layout) const override;
    ICommDevice& GetDevice(int layout, int device) override;
    int SelectedDeviceCount() const override { return static_cast<int>(m_system.m_arrSelected.size()); }
    int ConvertProgram(CMessageItem& item, ICommDevice& device) override;
    void ShowInfo(const std::string& title, const std::string& text) override;

private:
    CSystemInfo& m_system;
    // Records keep their address for life, so a view per address serves.
    std::map<const CDeviceInfo*, std::unique_ptr<DeviceRecordView>> m_views;
};

}  // namespace sparvik
