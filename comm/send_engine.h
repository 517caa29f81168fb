// The send engine: device queues and the controller's own queue feed the
// queue of frames in flight; a request packet is cut into frames of at most
// 250 bytes (the first) and 6 + 248 bytes (the rest), at most three frames
// are in flight, the head frame is written to the controller in chunks of
// at most 64 bytes, and a frame leaves when its answer retires it. Used on
// the user-interface thread only; only g_closing may be set from another.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_context.h"
#include "config/message_item.h"

namespace sparvik {

inline constexpr int kMaxFramesInFlight = 3;
inline constexpr size_t kFirstFrameMax = 250;
inline constexpr size_t kNextFrameData = 248;
inline constexpr size_t kUsbChunk = 64;
inline constexpr uint32_t kWatchdogMs = 10000;

class SendEngine {
public:
    // Writes one chunk to the controller; on success length holds the bytes
    // written.
    using ChunkWriter = std::function<bool(const uint8_t* data, size_t& length)>;

    // The engine keeps its queues itself...
    explicit SendEngine(ICommContext& context);
    // ...or works on those that the configuration holds.
    SendEngine(ICommContext& context, std::vector<CMessageItem>& wireQueue, std::vector<CMessageItem>& systemQueue,
               std::vector<uint16_t>& pendingDevices, int32_t& nextSeq);
    SendEngine(const SendEngine&) = delete;
    SendEngine& operator=(const SendEngine&) = delete;

    void SetChunkWriter(ChunkWriter writer) { m_writer = std::move(writer); }
    // The main window's timer 2: restarted with the period on every arm.
    void SetWatchdogTimer(std::function<void(uint32_t ms)> arm, std::function<void()> stop) {
        m_armTimer = std::move(arm);
        m_stopTimer = std::move(stop);
    }
    // Called when the head frame made no progress for 10 s.
    void SetLinkFailedHandler(std::function<void()> handler) { m_linkFailed = std::move(handler); }

    // 0 queued, 1 nothing to send, -1 refused.
    int SendDeviceCommand(int layout, int device, uint8_t code, const std::string& payload, uint8_t tag,
                          bool sendNow);
    void ServiceSendQueue(int done, bool sendNow, bool touchDevice);
    // 0 when a frame was cut, 1 otherwise.
    int ServicePendingDevices();
    // Cuts the next frame of a device-queue item into g_wireQueue; returns the
    // item's packet length (6 for a status query); below 5 means no frame, 1
    // that the program does not fit the receiver.
    int NextFrame(CMessageItem& item);
    // Selects the next chunk of a frame in flight; false when it is written whole.
    static bool NextWindow(CMessageItem& frame);

    int FindWireItemBySeq(int key) const;
    int FindWireItemByKey(int layout, int device, uint8_t code) const;
    int FindDeviceRowByKey(int layout, int device, uint8_t code);

    // The next sequence number (the low byte of a counter that only grows).
    uint8_t TakeSeq() {
        const uint32_t seq = static_cast<uint32_t>(g_nextSeq);
        g_nextSeq = static_cast<int32_t>(seq + 1u);
        return static_cast<uint8_t>(seq);
    }
    // Queues the controller identification and starts sending.
    void QueueLinkHello();
    // Offers the receiver in its address-assignment state the address; the
    // frame is the device's, so that the reply reaches its settings dialog.
    void SendAddressAssignment(int layout, int device, uint8_t address, uint8_t network);
    // Writes the next chunk of the head frame (after the controller took
    // one); true when a chunk was written.
    bool WriteNextChunk();
    // Empties the queues of frames in flight and of the controller.
    void ClearWireAndSystemQueues();

    // The watchdog: ArmWatchdog restarts the 10 s period; OnWatchdogTimer is
    // the timer's tick; PollWatchdog ticks it from the tick clock for hosts
    // that have no timer of their own.
    void ArmWatchdog();
    void StopWatchdog();
    void OnWatchdogTimer();
    void PollWatchdog();
    bool WatchdogArmed() const { return m_watchdogArmed; }

private:
    struct OwnState {
        std::vector<CMessageItem> wire, system;
        std::vector<uint16_t> pending;
        int32_t nextSeq = 0;
    } m_own;

public:
    // Engine state, owned by the user-interface thread.
    std::vector<CMessageItem>& g_wireQueue;
    std::vector<CMessageItem>& g_systemQueue;
    std::vector<uint16_t>& g_pendingDevices;  // layout in the low byte, device in the high byte
    int32_t& g_nextSeq;                       // its low byte is the next sequence number
    int g_pendingCursor = 0;
    int g_lastLayout = 0;
    int g_lastDevice = 0;
    int g_watchedSeq = -1;
    std::atomic<int> g_closing{0};

private:
    void RetireFrame(size_t index, bool touchDevice);
    bool TryCut(int layout, int device);
    bool RotatingScan();
    void DropTooLong(ICommDevice& device);
    void WriteHeadChunk();

    ICommContext& m_ctx;
    ChunkWriter m_writer;
    std::function<void(uint32_t)> m_armTimer;
    std::function<void()> m_stopTimer;
    std::function<void()> m_linkFailed;
    bool m_watchdogArmed = false;
    uint32_t m_watchdogStart = 0;
};

}  // namespace sparvik
