// The real USB wireless network controller through libusb-1.0. Devices are
// numbered in the order libusb lists those with an accepted id; each opened
// controller has a reader thread that waits for its 8-byte interrupt
// packets and runs the interrupt routine (which reads bodies on that
// thread). Plug events come from libusb's hot-plug support where it has
// one, else from a one-second poll of the device list.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/usb_link.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace sparvik {

class LibusbLink : public IUsbLink {
public:
    LibusbLink();
    ~LibusbLink() override;
    LibusbLink(const LibusbLink&) = delete;
    LibusbLink& operator=(const LibusbLink&) = delete;

    uint32_t GetUsbId(int index) override;
    bool OpenDevice(int index) override;
    void CloseDevice(int index) override;
    bool ResetDevice(int index) override;
    bool SetDeviceNotify(int index, DeviceEventRoutine routine) override;
    bool SetTimeoutEx(int index, uint32_t read, uint32_t write, uint32_t auxRead, uint32_t auxWrite) override;
    bool SetExclusive(int index, bool exclusive) override;
    bool SetIntRoutine(int index, InterruptRoutine routine) override;
    bool WriteData(int index, const uint8_t* data, size_t& length) override;
    bool ReadData(int index, uint8_t* buffer, size_t& length) override;
    bool AbortInter(int index) override;
    bool AbortRead(int index) override;
    std::string LastError() const override;

    // Called by libusb's hot-plug support on the event thread.
    void OnHotplug(bool arrived);

private:
    struct Slot {
        libusb_device_handle* handle = nullptr;
        uint8_t interruptIn = 0x81;
        uint8_t bulkOut = 0x02;
        uint8_t bulkIn = 0x82;
        uint32_t readTimeout = 1000;
        uint32_t writeTimeout = 1000;
        // Bulk bytes read but not yet asked for. Filled by the reader thread
        // (bodies are read there) and emptied by a reset on the caller's.
        std::vector<uint8_t> stash;
        std::mutex stashMutex;
        std::jthread reader;
    };
    struct Found {
        libusb_device* device = nullptr;
        uint32_t id = 0;
    };
    std::vector<Found> Enumerate();  // callers unref the devices
    void FreeFound(std::vector<Found>& found);
    Slot* OpenSlot(int index);
    void StopReader(Slot& slot);
    void SetError(std::string text);
    void PollPresence(std::stop_token stop);

    libusb_context* m_ctx = nullptr;
    mutable std::mutex m_mutex;
    std::array<Slot, kUsbIndexCount> m_slots;
    DeviceEventRoutine m_notify;
    std::string m_lastError;
    int m_hotplugHandle = 0;
    bool m_hotplug = false;
    std::atomic<bool> m_stopEvents{false};
    std::jthread m_events;
};

}  // namespace sparvik
