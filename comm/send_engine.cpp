/*
 * Moves request packets from the device queues and the controller's own queue to the controller in
 * small pieces. SendDeviceCommand puts an item into its device's queue, ServiceSendQueue retires
 * an answered frame and refills the wire queue, and NextFrame cuts the frame that goes there. Only
 * the head of the wire queue is written, chunk by chunk, and it stays there until a retirement or
 * a clearing of the queue removes it. The sequence number ties a device item to its frame in
 * flight, and also tells the watchdog whether the head has changed since it was armed.
 */
#include "comm/send_engine.h"

#include <algorithm>

#include "comm/request_encoding.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// The caller must see that pos lies inside the string. This is why packets below five bytes are
// turned away before framing: five is the shortest length that has bytes 3 and 4, which are
// patched in every frame cut from a packet.
void SetByte(std::string& s, size_t pos, unsigned v) { s[pos] = static_cast<char>(v & 0xFF); }

// The part of a path after its last '\', or nothing when it has none.
std::string SendName(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

}  // namespace

// Only references to m_own's members are passed on here. The delegated constructor builds m_own
// first, since it is declared ahead of the g_ references, so nothing reads the members before they
// exist.
SendEngine::SendEngine(ICommContext& context)
    : SendEngine(context, m_own.wire, m_own.system, m_own.pending, m_own.nextSeq) {}

SendEngine::SendEngine(ICommContext& context, std::vector<CMessageItem>& wireQueue,
                       std::vector<CMessageItem>& systemQueue, std::vector<uint16_t>& pendingDevices,
                       int32_t& nextSeq)
    : g_wireQueue(wireQueue),
      g_systemQueue(systemQueue),
      g_pendingDevices(pendingDevices),
      g_nextSeq(nextSeq),
      m_ctx(context) {}

// The device's state is checked before a sequence number is taken or its queue is touched, so a
// refused command leaves no trace. Result 1 means that the packet came out below five bytes and
// was not queued.
int SendEngine::SendDeviceCommand(int layout, int device, uint8_t code, const std::string& payload, uint8_t tag,
                                  bool sendNow) {
    ICommDevice& dev = m_ctx.GetDevice(layout, device);
    if (dev.IsVirtual()) return -1;
    if (dev.IsOffline()) {
        // When several devices are selected, a direct send to an offline one is refused without a
        // message; other codes report it whatever the selection.
        if (code != CMD_DIRECT_SEND || m_ctx.SelectedDeviceCount() == 1)
            m_ctx.ShowInfo(Cp936(u8"提示"), Cp936(u8"USB通讯离线状态不能完成该操作。"));
        return -1;
    }
    if (dev.IsSimulating()) {
        m_ctx.ShowInfo(Cp936(u8"提示"), Cp936(u8"请先退出仿真运行状态"));
        return -1;
    }
    std::vector<CMessageItem>& queue = dev.Queue();
    // A new command replaces a state poll that has not gone out yet.
    if (!queue.empty() && queue.back().m_nCode == CMD_POLL_STATUS && queue.back().m_nSent == 0) queue.pop_back();

    CMessageItem item;
    item.m_nCode = code;
    item.m_nLayout = layout;
    item.m_nDevice = device;
    item.m_nSeq = TakeSeq();
    item.m_nTag = tag;
    if (!payload.empty()) item.m_strPayload = payload;
    if (BuildPacket(item, m_ctx) < 5) return 1;

    // Moved, not copied: an item that a worker is converting keeps its
    // building flag and its worker.
    queue.push_back(std::move(item));
    // ServicePendingDevices throws away the entry of a device whose front item is not ready, so
    // the flag must be set before the queue is serviced below.
    queue.back().m_bReady = 1;
    // Layout 1, device 2 becomes 0x0201. Each index has eight bits only, and a device gets one
    // entry per command, so the same entry can stand in the list several times.
    g_pendingDevices.push_back(static_cast<uint16_t>((layout & 0xFF) | ((device & 0xFF) << 8)));
    // The rotating scan starts from the device that was last given a command.
    g_lastLayout = layout;
    g_lastDevice = device;
    if (sendNow) ServiceSendQueue(-1, true, true);
    return 0;
}

// Takes one frame off the wire and, with touchDevice, settles the device item it was cut from. The
// item is found by layout, device and code, so a status query, which carries its item's code,
// settles the item too.
void SendEngine::RetireFrame(size_t index, bool touchDevice) {
    const CMessageItem& frame = g_wireQueue[index];
    if (frame.m_nLayout >= 0 && touchDevice) {
        ICommDevice& dev = m_ctx.GetDevice(frame.m_nLayout, frame.m_nDevice);
        const int row = FindDeviceRowByKey(frame.m_nLayout, frame.m_nDevice, frame.m_nCode);
        if (row >= 0) {
            std::vector<CMessageItem>& queue = dev.Queue();
            CMessageItem& item = queue[static_cast<size_t>(row)];
            // The item's m_nSent counts bytes already cut into frames. With 250 of 600 bytes cut
            // the item stays and m_bNextFrame lets NextFrame go on; with 600 of 600 it is
            // finished. An offline device loses the item at any count.
            if (item.m_nSent == static_cast<int32_t>(item.m_strPacket.size()) || item.m_nSent == 0 || dev.IsOffline())
                queue.erase(queue.begin() + row);
            else
                item.m_bNextFrame = 1;
        }
    }
    g_wireQueue.erase(g_wireQueue.begin() + static_cast<std::ptrdiff_t>(index));
}

// One pass of the engine: retire frame number done (negative for none), refill, clean the head,
// then write or watch it. A pass cuts at most one device frame, so filling the wire takes several
// passes.
void SendEngine::ServiceSendQueue(int done, bool sendNow, bool touchDevice) {
    if (g_closing.load(std::memory_order_relaxed)) return;
    if (done >= 0 && static_cast<size_t>(done) < g_wireQueue.size()) RetireFrame(static_cast<size_t>(done), touchDevice);

    // New frames join only while the head is unwritten or the wire is empty.
    if (g_wireQueue.empty() || g_wireQueue.front().m_nSent == 0) {
        // Hellos go in front, behind the head and behind earlier hellos.
        size_t helloPos = g_wireQueue.empty() ? 0 : 1;
        for (CMessageItem& item : g_systemQueue) {
            if (item.m_nCode == CMD_IDENTIFY) {
                g_wireQueue.insert(g_wireQueue.begin() + static_cast<std::ptrdiff_t>(helloPos), std::move(item));
                ++helloPos;
            } else {
                g_wireQueue.push_back(std::move(item));
            }
        }
        g_systemQueue.clear();
        // The limit holds back device frames only; the controller's own items have already been
        // moved in above, whatever their number.
        if (g_wireQueue.size() < static_cast<size_t>(kMaxFramesInFlight)) {
            // A pending list walked to its end reports 1 and leaves the cursor there, so the scan
            // over all devices gets its turn. If that finds nothing either, the second call
            // rewinds the cursor or, when the first call did so, walks the list from its start.
            if (ServicePendingDevices() != 0 && !RotatingScan()) ServicePendingDevices();
        }
    }

    // Drop answered and empty frames from the head. An answered frame that a
    // reply handler left in flight still finishes or advances its device
    // item, as a retirement would, so that the item is not sent again.
    while (!g_wireQueue.empty()) {
        CMessageItem& head = g_wireQueue.front();
        // A hello is queued without packet bytes and gets them here, once it has reached the head.
        const int length = BuildPacket(head, m_ctx);
        if (length >= 5 && !head.m_bNextFrame) break;
        if (length >= 5)
            RetireFrame(0, touchDevice);
        else
            g_wireQueue.erase(g_wireQueue.begin());
    }

    if (sendNow && !g_wireQueue.empty() && g_wireQueue.front().m_nSent == 0) {
        // A head whose write failed comes through here again with the same number. Its ten seconds
        // then keep running instead of starting afresh with each attempt.
        if (g_wireQueue.front().m_nSeq != g_watchedSeq) {
            g_watchedSeq = g_wireQueue.front().m_nSeq;
            ArmWatchdog();
        }
        WriteHeadChunk();
    } else if (!g_wireQueue.empty() && g_wireQueue.front().m_nSent > 0 && !m_watchdogArmed) {
        // A frame on the wire is always watched: a transfer that stopped the
        // watchdog while its own frames were built must not leave a frame
        // nobody answers (a hello the silent controller took) holding the
        // wire for ever, with the new frames queued behind it.
        g_watchedSeq = g_wireQueue.front().m_nSeq;
        ArmWatchdog();
    }
}

void SendEngine::WriteHeadChunk() {
    if (g_wireQueue.empty()) return;
    CMessageItem& head = g_wireQueue.front();
    if (!NextWindow(head)) return;
    size_t length = static_cast<size_t>(head.m_nFrameLen);
    const auto* data = reinterpret_cast<const uint8_t*>(head.m_strPacket.data()) + head.m_nChunkPos;
    // The writer may change length to what it really wrote, and only that is counted. The head is
    // fetched again because the queue may have been emptied during the call, which would leave the
    // earlier reference dangling.
    if (m_writer && m_writer(data, length) && !g_wireQueue.empty())
        g_wireQueue.front().m_nSent += static_cast<int32_t>(length);
}

bool SendEngine::WriteNextChunk() {
    if (g_wireQueue.empty()) return false;
    const int32_t before = g_wireQueue.front().m_nSent;
    WriteHeadChunk();
    return !g_wireQueue.empty() && g_wireQueue.front().m_nSent != before;
}

// In a wire frame m_nSent counts bytes written to the controller, unlike in a device item. A frame
// of 200 bytes gives windows at 0, 64, 128 and 192, of 64, 64, 64 and 8 bytes, and then false.
bool SendEngine::NextWindow(CMessageItem& frame) {
    const size_t length = frame.m_strPacket.size();
    const size_t sent = static_cast<size_t>(std::max<int32_t>(0, frame.m_nSent));
    if (sent >= length) return false;
    frame.m_nChunkPos = sent;
    frame.m_nFrameLen = static_cast<int32_t>(std::min(kUsbChunk, length - sent));
    return true;
}

void SendEngine::DropTooLong(ICommDevice& device) {
    std::vector<CMessageItem>& queue = device.Queue();
    if (!queue.empty()) queue.erase(queue.begin());
    m_ctx.ShowInfo(device.Name() + "-" + Cp936(u8"提示"),
                   Cp936(u8"程序长度超出了接收端容量，请使用直送方式传送。"));
}

// Cuts a frame for the device unless its tile holds, its head is being
// built or its head is in flight; true when a frame was cut. A program that
// does not fit the receiver is dropped.
bool SendEngine::TryCut(int layout, int device) {
    ICommDevice& dev = m_ctx.GetDevice(layout, device);
    std::vector<CMessageItem>& queue = dev.Queue();
    if (queue.empty()) return false;
    const TileSendState* tile = dev.Tile();
    if ((tile && tile->hold) || queue.front().m_bBuilding) return false;
    // NextFrame gives the item the number of the frame it cut. While that number is on the wire
    // the device waits, which keeps it to one frame at a time; once it is gone, the item is
    // continued or repeated.
    if (FindWireItemBySeq(queue.front().m_nSeq) >= 0) return false;
    const int result = NextFrame(queue.front());
    if (result > 4) return true;
    if (result == 1) DropTooLong(dev);
    return false;
}

// Walks the pending list from where the last call stopped and returns after the first cut, so that
// devices take turns. At the end it returns 1 once more just to rewind.
int SendEngine::ServicePendingDevices() {
    if (g_pendingCursor >= static_cast<int>(g_pendingDevices.size())) {
        g_pendingCursor = 0;
        return 1;
    }
    while (g_pendingCursor < static_cast<int>(g_pendingDevices.size())) {
        const uint16_t entry = g_pendingDevices[static_cast<size_t>(g_pendingCursor)];
        const int layout = entry & 0xFF;
        const int device = entry >> 8;
        ICommDevice& dev = m_ctx.GetDevice(layout, device);
        std::vector<CMessageItem>& queue = dev.Queue();
        if (queue.empty() || !queue.front().m_bReady) {
            // The cursor stays put, since the erase moves the next entry into its place.
            g_pendingDevices.erase(g_pendingDevices.begin() + g_pendingCursor);
            continue;
        }
        // Advanced before the cut, so that the next call begins with the following device.
        ++g_pendingCursor;
        if (TryCut(layout, device)) return 0;
    }
    return 1;
}

// Goes once round all devices: from the start device to the end of its layout, through the other
// layouts, then over the devices before the start. Starting at layout 1, device 1 with two
// layouts, the order is 1/1 onwards, 0/0 onwards, 1/0.
bool SendEngine::RotatingScan() {
    const int layouts = m_ctx.LayoutCount();
    // The loop ends when it meets the start layout again, which would never happen for a start
    // outside the range.
    if (g_lastLayout < 0 || g_lastLayout >= layouts) return false;
    const int startLayout = g_lastLayout;
    const int startDevice = std::max(0, g_lastDevice);
    bool secondPass = false;
    for (;;) {
        const int layout = g_lastLayout;
        const int count = m_ctx.DeviceCount(layout);
        const int first = secondPass ? 0 : std::max(0, g_lastDevice);
        const int end = secondPass ? std::min(count, startDevice) : count;
        for (int d = first; d < end; ++d) {
            if (!TryCut(layout, d)) continue;
            // The start moves on by one device per frame cut, counted from
            // where the scan of this layout began.
            if (++g_lastDevice >= m_ctx.DeviceCount(g_lastLayout)) {
                g_lastLayout = g_lastLayout + 1 < layouts ? g_lastLayout + 1 : 0;
                g_lastDevice = 0;
            }
            return true;
        }
        // Nothing was cut in the whole round, so the start goes back to where it was.
        if (secondPass) {
            g_lastLayout = startLayout;
            g_lastDevice = startDevice;
            return false;
        }
        g_lastLayout = g_lastLayout + 1 < layouts ? g_lastLayout + 1 : 0;
        g_lastDevice = 0;
        if (g_lastLayout == startLayout) {
            if (startDevice == 0) return false;
            secondPass = true;
        }
    }
}

// Three cases: the first frame of an item, the next one after an answer, or a query or repeat when
// the last one was not answered. The item's m_nSent and m_nFrameLen record where the last cut
// ended and how long it was.
int SendEngine::NextFrame(CMessageItem& item) {
    ICommDevice& dev = m_ctx.GetDevice(item.m_nLayout, item.m_nDevice);
    TileSendState* tile = dev.Tile();
    CMessageItem frame;
    frame.m_nCode = item.m_nCode;
    frame.m_nLayout = item.m_nLayout;
    frame.m_nDevice = item.m_nDevice;
    const uint8_t seq = TakeSeq();
    int length = 0;

    if (item.m_nSent == 0 || item.m_bNextFrame) {
        if (tile && ++tile->frameCounter > 5) {
            tile->frameCounter = 0;
            tile->resendCounter = 0;
        }
        if (item.m_nSent == 0) {
            length = BuildPacket(item, m_ctx);
            if (item.m_nCode == CMD_STORE_PROGRAM && tile) {
                tile->m_nTransferState = 2;
                tile->estimateRestart = false;
            } else if (item.m_nCode == CMD_DIRECT_SEND) {
                if (tile) {
                    tile->hold = false;
                    tile->m_nBytesSent = 0;
                    tile->m_nBytesTotal = length - 11;
                    tile->m_nTransferState = 1;
                    tile->sendStartTick = TickCount();
                    tile->m_strSendName = SendName(item.m_strPath);
                    tile->estimateRestart = false;
                }
                dev.SetDirectSendRunning(true);
                dev.OnDirectSendStarted();
            }
            if (length < 5) return length;
            // The first frame takes the packet's own header along; later frames copy its first six
            // bytes and add up to 248 bytes of data.
            const size_t n = std::min(static_cast<size_t>(length), kFirstFrameMax);
            frame.m_strPacket = item.m_strPacket.substr(0, n);
            item.m_nFrameLen = static_cast<int32_t>(n);
            item.m_nSent = static_cast<int32_t>(n);
            SetByte(frame.m_strPacket, 3, 0);
        } else {
            length = static_cast<int>(item.m_strPacket.size());
            const size_t sent = static_cast<size_t>(item.m_nSent);
            const size_t remaining = item.m_strPacket.size() - std::min(sent, item.m_strPacket.size());
            frame.m_strPacket = item.m_strPacket.substr(0, 6);
            // Exactly 248 bytes left still count as the last frame. A packet of 499 bytes gives
            // 250 bytes, then 248 of data marked 0xFF, then 1 marked 0xFE.
            if (remaining > kNextFrameData) {
                frame.m_strPacket += item.m_strPacket.substr(sent, kNextFrameData);
                SetByte(frame.m_strPacket, 3, 0xFF);
                item.m_nFrameLen = static_cast<int32_t>(kNextFrameData);
                item.m_nSent += static_cast<int32_t>(kNextFrameData);
            } else {
                frame.m_strPacket += item.m_strPacket.substr(std::min(sent, item.m_strPacket.size()));
                SetByte(frame.m_strPacket, 3, 0xFE);
                item.m_nFrameLen = static_cast<int32_t>(remaining);
                item.m_nSent = length;
            }
        }
        SetByte(frame.m_strPacket, 4, static_cast<unsigned>(frame.m_strPacket.size() - 5));
        // Cleared with every cut, so a further call without an answer in between takes the repeat
        // branch.
        item.m_bNextFrame = 0;
    } else {
        // The last frame was not answered.
        if (tile) ++tile->resendCounter;
        length = static_cast<int>(item.m_strPacket.size());
        // Equal only while nothing but the first frame was cut: later m_nSent is above 250 and
        // m_nFrameLen at most 248. The first frame is asked about with a status query, not sent
        // again.
        if (item.m_nSent == item.m_nFrameLen) {
            const char address = item.m_strPacket.size() > 2 ? item.m_strPacket[2] : static_cast<char>(kNoAddress);
            frame.m_strPacket = std::string{static_cast<char>(CMD_STATUS_QUERY), 0, address, 0, 1, 2};
            length = 6;
        } else {
            // Cuts the same window again: with m_nSent 498 and m_nFrameLen 248 it is bytes 250 to
            // 497. The item's counts stay as they are, so the following frame continues correctly.
            const size_t end = static_cast<size_t>(item.m_nSent);
            const size_t begin = end - static_cast<size_t>(item.m_nFrameLen);
            frame.m_strPacket = item.m_strPacket.substr(0, 6) + item.m_strPacket.substr(begin, end - begin);
            SetByte(frame.m_strPacket, 3, end < item.m_strPacket.size() ? 1 : 0);
            SetByte(frame.m_strPacket, 4, static_cast<unsigned>(frame.m_strPacket.size() - 5));
        }
    }
    // Packet byte, frame and item must carry the same number, because TryCut looks the item's
    // frame up by it.
    SetByte(frame.m_strPacket, 1, seq);
    frame.m_nSeq = seq;
    item.m_nSeq = seq;
    g_wireQueue.push_back(std::move(frame));
    return length;
}

int SendEngine::FindWireItemBySeq(int key) const {
    for (size_t i = 0; i < g_wireQueue.size(); ++i)
        if (g_wireQueue[i].m_nSeq == key) return static_cast<int>(i);
    return -1;
}

int SendEngine::FindWireItemByKey(int layout, int device, uint8_t code) const {
    for (size_t i = 0; i < g_wireQueue.size(); ++i) {
        const CMessageItem& f = g_wireQueue[i];
        if (f.m_nLayout == layout && f.m_nDevice == device && f.m_nCode == code) return static_cast<int>(i);
    }
    return -1;
}

int SendEngine::FindDeviceRowByKey(int layout, int device, uint8_t code) {
    const std::vector<CMessageItem>& queue = m_ctx.GetDevice(layout, device).Queue();
    for (size_t i = 0; i < queue.size(); ++i) {
        const CMessageItem& it = queue[i];
        if (it.m_nLayout == layout && it.m_nDevice == device && it.m_nCode == code) return static_cast<int>(i);
    }
    return -1;
}

void SendEngine::QueueLinkHello() {
    CMessageItem hello;
    hello.m_nCode = CMD_IDENTIFY;
    hello.m_nSeq = TakeSeq();
    g_systemQueue.push_back(std::move(hello));
    ServiceSendQueue(-1, true, true);
}

void SendEngine::SendAddressAssignment(int layout, int device, uint8_t address, uint8_t network) {
    CMessageItem item;
    item.m_nCode = CMD_ASSIGN_ADDRESS;
    item.m_nLayout = layout;
    item.m_nDevice = device;
    item.m_nSeq = TakeSeq();
    item.m_strPacket = EncodeAddressAssignment(item.m_nSeq, address, network);
    g_systemQueue.push_back(std::move(item));
    ServiceSendQueue(-1, true, true);
}

// Device queues are left alone. An item that had a frame on the wire keeps its counts, so its next
// cut is a query or a repeat.
void SendEngine::ClearWireAndSystemQueues() {
    g_wireQueue.clear();
    g_systemQueue.clear();
}

void SendEngine::ArmWatchdog() {
    m_watchdogArmed = true;
    m_watchdogStart = TickCount();
    if (m_armTimer) m_armTimer(kWatchdogMs);
}

void SendEngine::StopWatchdog() {
    m_watchdogArmed = false;
    if (m_stopTimer) m_stopTimer();
}

// An empty wire is no failure; -1 matches no sequence number, so the next head is sure to arm the
// watchdog. Otherwise the link counts as failed only if the head is still the watched one.
void SendEngine::OnWatchdogTimer() {
    if (g_wireQueue.empty()) {
        g_watchedSeq = -1;
        return;
    }
    if (g_wireQueue.front().m_nSeq == g_watchedSeq && m_linkFailed) m_linkFailed();
}

void SendEngine::PollWatchdog() {
    if (!m_watchdogArmed) return;
    const uint32_t now = TickCount();
    if (TicksSince(m_watchdogStart, now) < kWatchdogMs) return;
    // Set before the tick, so that a handler which arms or stops the watchdog has the last word.
    m_watchdogStart = now;  // the timer repeats
    OnWatchdogTimer();
}

}  // namespace sparvik
