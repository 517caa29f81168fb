// What the request encoding and the send engine need of the configuration,
// the device records, their tiles and the user: a thin view that the
// application implements over CSystemInfo and CDeviceInfo, and that tests
// implement over plain records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/message_item.h"

namespace sparvik {

// The receiver settings that request 104 carries, as the device record
// stores them. Speeds are in micrometres per second; texts are raw (the
// "\XX" escapes are decoded by the encoder).
struct ReceiverSettings {
    uint8_t transferMode = 0;
    uint8_t dialect = 0;          // 0 3B, 1 ISO
    uint8_t firmwareVersion = 0;  // the device's firmware version byte

    // parallel modes 0 and 1
    uint8_t activeLevel = 1;          // 1 = high level active
    // "同步脉冲宽度(us)" and its interval in units of 250 us, as the record
    // keeps them and the request carries them.
    uint8_t syncPulseWidth250 = 0;
    uint8_t syncPulseInterval250 = 0;
    bool sendAtActiveClock = false;   // data sent while the clock is at its active level
    // Only configurations before version 203 fill it; the reader refuses a
    // value past its byte (kFieldLegacyAnswerBack).
    uint8_t legacyAnswerBack = 0;
    uint16_t directSendStartTimeout = 30;  // seconds, "直送启动后等待超时(秒)"

    // serial DNC through the receiver (mode 2)
    uint8_t baudIndex = 7;
    uint8_t parityIndex = 2;
    uint8_t dataBits = 7;
    uint8_t stopBits = 2;
    uint8_t echoChar = 0;
    uint8_t lineEndIndex = 1;
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
    uint8_t flowIndex = 0;  // 0..7
    bool waitXonBeforeSend = false;
    bool waitXonAfterLeader = false;
    std::string leaderText;
    bool sendXonOnReceive = false;
    uint8_t parityErrorChar = '#';
    uint16_t responseTimeout = 120;   // seconds
    uint16_t handshakeTimeout = 30;   // seconds
    uint8_t resumeCount = 0;
    uint8_t lineDelay10ms = 0;
    uint8_t receiveTimeout = 5;       // seconds
    std::string suffixText;           // program-suffix text, escaped
    std::string startText;            // sent when reception starts, escaped

    // programming-controller systems (modes 3, 4 and 5)
    uint32_t xyIdleSpeed = 850;
    uint32_t uvIdleSpeed = 850;
    uint32_t maxCutSpeed = 0;
    uint32_t maxCentreSpeed = 500;
    uint32_t accelStartSpeed = 250;
    uint8_t retreatDelay = 0;
    uint8_t wirelessChannel = 17;
    uint8_t optionBits = 0;
    // Sets bit 1 of byte 15 besides the option bits. No record or setting
    // feeds it: the user switches idle-cut acceleration off through option
    // bit 1 ("关闭空切加速"), which reaches the same bit, and the device
    // archive has no place for a second flag without changing its stored form.
    bool idleAccelOverride = false;
    uint8_t accelLevel = 1;           // 1..9
    uint16_t retreatAlarmDistance = 16;
    uint8_t machineOptionBits = 0;
    uint8_t startCutDelay = 1;
    uint8_t stepLossAlarm = 0;
    uint8_t closedLoopMode = 0;
    uint8_t resolution = 1;
    float fixedMove = 0.0f;           // mm
    uint8_t decelRadiusCode = 0;
    uint8_t decelStrength = 0;
    uint8_t trimMaskFirstCut = 2;
    uint8_t wireTouchGroup = 0;
    uint8_t wireTouchPulseWidth = 0;
    uint8_t wireTouchPower = 0;
    uint16_t wireTouchInterval = 0;   // pulse width x interval ratio
    uint8_t wireSpeedGear = 0;
    uint8_t maxPulseWidth = 0;
    uint8_t maxIntervalRatio10 = 0;
    uint8_t minPulseWidth = 0;
    uint8_t minIntervalRatio10 = 0;
};

// The fields of a device's status tile that the send engine reads and
// writes; the tile widget keeps one of these.
struct TileSendState {
    bool hold = false;          // the device asked the PC to wait
    int32_t frameCounter = 0;
    int32_t resendCounter = 0;
    uint8_t m_nTransferState = 255;
    int64_t m_nBytesSent = 0;
    int64_t m_nBytesTotal = 0;
    std::string m_strSendName;
    uint32_t sendStartTick = 0;
    bool estimateRestart = false;

    // The 16-bit size figure a program carries to the machine; set by the
    // sending road before the item is queued.
    uint16_t sizeFigure = 0;
    // Remaining-time measurement of a direct send.
    bool remainingStarted = false;
    uint32_t remainingStartTick = 0;
    int64_t remainingStartBytes = 0;
    std::string m_strRemaining;
    // Timer 1 runs at the pace the machine's buffer allows.
    bool pacing = false;
    // A program the machine sends (upload pieces), and the signal-program
    // job that a direct send answers (2 = a list).
    int64_t m_nBytesReceived = 0;
    std::string m_strReceived;
    int32_t m_nSignalJob = 0;
    // The percentage the tile's progress bar shows.
    int32_t percent = 0;
    // Read-back of the program the machine holds. Counters are 32 bits:
    // a two-profile total is twice what the machine reports in 16 bits.
    uint32_t m_nReadBackFirst = 1;
    uint32_t m_nReadBackTotal = 0;
    uint32_t m_nReadBackCurrent = 0;
    uint32_t m_nReadBackRetries = 0;
    bool readBackVerify = false;  // compare with the sent pair; else load it
    bool readBackTwoProfiles = false;  // as the machine answered the start
};

class ICommDevice {
public:
    virtual ~ICommDevice() = default;
    // The built-in virtual device that GetDevice answers for any position
    // that does not exist.
    virtual bool IsVirtual() const = 0;
    virtual std::string Name() const = 0;
    virtual uint8_t Address() const = 0;  // 255 = none
    virtual uint8_t TransferMode() const = 0;
    virtual uint8_t MachineOptionBits() const = 0;
    virtual ReceiverSettings Settings() const = 0;
    virtual bool IsOffline() const = 0;
    virtual void SetOffline(bool offline) = 0;
    virtual bool IsSimulating() const = 0;
    virtual void SetDirectSendRunning(bool running) = 0;
    virtual std::vector<CMessageItem>& Queue() = 0;
    // The tile's send state, or nullptr while the device has no tile.
    virtual TileSendState* Tile() = 0;
    // A direct send started framing: the tile arms its timer 2 (modes
    // below 3), repaints its indicator and refreshes its tip.
    virtual void OnDirectSendStarted() = 0;
    // The link was lost: the tile stops its timers 1 to 3, refreshes its
    // tip and repaints its indicators.
    virtual void OnMarkedOffline() = 0;
};

class ICommContext {
public:
    virtual ~ICommContext() = default;
    virtual int LayoutCount() const = 0;
    virtual int DeviceCount(int layout) const = 0;
    // Never fails: any position that does not exist gives the virtual device.
    virtual ICommDevice& GetDevice(int layout, int device) = 0;
    virtual int SelectedDeviceCount() const = 0;
    // Appends the device's program (its working pair) as controller codes
    // to item.m_strPacket: -1 success, 0 nothing convertible, 1 the program
    // does not fit the receiver, 2 a worker converts it (the item is
    // building and gets its codes later).
    virtual int ConvertProgram(CMessageItem& item, ICommDevice& device) = 0;
    // An information box (title, text); texts are CP936.
    virtual void ShowInfo(const std::string& title, const std::string& text) = 0;
};

}  // namespace sparvik
