// One queued command for one device, or for the USB controller itself when
// its layout and device are -1. The record is plain data held by the
// device queues, the controller queues and a serial job; the request
// encoding and the send engine that work on it live with the device
// communication (comm/request_encoding.h, comm/send_engine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace sparvik {

class CMessageItem {
public:
    CMessageItem() = default;

    // A copy takes the code, the address, the sequence number, the three
    // strings, the sent count and the two flags, and nothing else: a queue
    // entry starts from a cleared record and is then assigned, so the tag,
    // the chunk state, the building flag and the worker never travel with a
    // copy.
    CMessageItem(const CMessageItem& o) { *this = o; }
    CMessageItem& operator=(const CMessageItem& o) {
        if (this != &o) {
            m_nCode = o.m_nCode;
            m_nLayout = o.m_nLayout;
            m_nDevice = o.m_nDevice;
            m_nSeq = o.m_nSeq;
            m_strPacket = o.m_strPacket;
            m_strPayload = o.m_strPayload;
            m_strPath = o.m_strPath;
            m_nSent = o.m_nSent;
            m_bNextFrame = o.m_bNextFrame;
            m_bReady = o.m_bReady;
        }
        return *this;
    }

    // Moving is not copying: when a queue closes up behind a removed entry
    // the items that slide forward keep everything, the worker included.
    CMessageItem(CMessageItem&&) noexcept = default;
    CMessageItem& operator=(CMessageItem&&) noexcept = default;

    uint8_t m_nCode = 0;
    uint8_t m_nSeq = 0;
    int32_t m_nLayout = -1;
    int32_t m_nDevice = -1;
    std::string m_strPacket;   // the encoded request; in the wire queue the current frame
    std::string m_strPayload;  // the caller's payload; for a program item the program text
    int32_t m_bNextFrame = 0;
    int32_t m_nSent = 0;
    std::string m_strPath;     // program file shown on the tile during a transfer
    int32_t m_nFrameLen = 0;
    size_t m_nChunkPos = 0;    // start of the next USB chunk in m_strPacket
    uint8_t m_nTag = 0;
    int32_t m_bChunkAck = 0;
    int32_t m_bReady = 0;
    uint8_t m_bBuilding = 0;
    // The conversion worker that builds this item's packet while m_bBuilding
    // is set; joined (after a stop request) when the item is destroyed.
    std::unique_ptr<std::jthread> m_hThread;
};

}  // namespace sparvik
