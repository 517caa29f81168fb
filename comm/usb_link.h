// What the program needs of the USB wireless network controller's driver:
// devices found by index (0..9) with their USB id (product id in the high
// 16 bits, vendor id in the low 16 bits), opened and closed by index, an
// interrupt routine for the controller's 8-byte packets, a notification for
// plug events, bulk writes of request chunks and bulk reads of reply bodies.
// One backend drives the real controller through libusb; another simulates
// a controller with devices behind it. The rest of the program knows only
// this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sparvik {

inline constexpr uint32_t kControllerUsbId = 0x55374348;
inline constexpr uint32_t kControllerUsbIdAlt = 0x17098B84;
inline constexpr int kUsbIndexCount = 10;

inline bool IsAcceptedUsbId(uint32_t id) { return id == kControllerUsbId || id == kControllerUsbIdAlt; }

// Plug events passed to the device-event routine.
inline constexpr int kUsbDeviceRemoved = 0;
inline constexpr int kUsbDeviceArrived = 3;

class IUsbLink {
public:
    // Called on the link's own thread with the 8 bytes of one packet; the
    // routine may read the packet's body with ReadData before it returns.
    using InterruptRoutine = std::function<void(const uint8_t* packet)>;
    // Called on the link's own thread with kUsbDeviceArrived or kUsbDeviceRemoved.
    using DeviceEventRoutine = std::function<void(int event)>;

    virtual ~IUsbLink() = default;

    // The USB id of the device at index, or 0 when there is none.
    virtual uint32_t GetUsbId(int index) = 0;
    virtual bool OpenDevice(int index) = 0;
    virtual void CloseDevice(int index) = 0;
    virtual bool ResetDevice(int index) = 0;
    virtual bool SetDeviceNotify(int index, DeviceEventRoutine routine) = 0;
    // Read, write and the two auxiliary time-outs in milliseconds.
    virtual bool SetTimeoutEx(int index, uint32_t read, uint32_t write, uint32_t auxRead, uint32_t auxWrite) = 0;
    virtual bool SetExclusive(int index, bool exclusive) = 0;
    virtual bool SetIntRoutine(int index, InterruptRoutine routine) = 0;
    // length: bytes to write in, bytes written out.
    virtual bool WriteData(int index, const uint8_t* data, size_t& length) = 0;
    // length: room in, bytes read out.
    virtual bool ReadData(int index, uint8_t* buffer, size_t& length) = 0;
    virtual bool AbortInter(int index) = 0;
    virtual bool AbortRead(int index) = 0;
    // The last failure in words (an access error names the device node and
    // what to do about it); empty when nothing failed.
    virtual std::string LastError() const = 0;
};

// The simulated controller when SPARVIK_USB=sim, else the libusb backend.
std::unique_ptr<IUsbLink> CreateUsbLink();

}  // namespace sparvik
