// Request packets for the devices and the USB wireless network controller:
// byte 0 the command code, 1 the sequence number, 2 the device's wireless
// address (255 for the controller), 3 and 4 the length less 5 (high byte
// first), 5 a per-command byte, then the body. Positions that a layout does
// not name hold the filler 'A'.
#pragma once

#include <cstdint>
#include <string>

#include "comm/comm_context.h"
#include "config/device_info.h"  // kNoAddress
#include "config/message_item.h"

namespace sparvik {

inline constexpr char kPacketFiller = 'A';

// Request codes with a layout of their own; every other code carries its
// tag in byte 5 and its payload as the body.
inline constexpr uint8_t CMD_IDENTIFY = 100;
inline constexpr uint8_t CMD_STATUS_QUERY = 103;
inline constexpr uint8_t CMD_RECEIVER_SETTINGS = 104;
inline constexpr uint8_t CMD_STORE_PROGRAM = 105;
inline constexpr uint8_t CMD_POLL_STATUS = 119;
inline constexpr uint8_t CMD_RUN_REPORT = 124;
inline constexpr uint8_t CMD_DIRECT_SEND = 130;
inline constexpr uint8_t CMD_TRANSFER_CANCEL = 133;
// Sent to the receiver waiting in its address-assignment state (it has no
// address yet): payload the offered address and the network number.
inline constexpr uint8_t CMD_ASSIGN_ADDRESS = 106;

// Encodes the item's request into m_strPacket and returns its length; an
// item whose packet is already set is left as it is. A result below 5 means
// nothing is to be sent (the packet is then empty).
int BuildPacket(CMessageItem& item, ICommContext& context);

// Request 106 offering a receiver without an address the given one.
std::string EncodeAddressAssignment(uint8_t seq, uint8_t address, uint8_t network);

// Request 104 for a device of the given address and settings.
std::string EncodeReceiverSettings(uint8_t address, uint8_t seq, const ReceiverSettings& s);

// Byte 5 of the state poll, chosen from the device's closed-loop option bits.
uint8_t PollStatusTag(uint8_t machineOptionBits);

// Bytes 3 and 4: the packet's length less 5, high byte first.
void SetPacketLength(std::string& packet);

// Level 0..80 of a speed in micrometres per second (each level 1.1 times
// faster than the one below, level 1 at 15.26 um/s).
uint8_t SpeedToLevel(uint32_t speed);
// The speed of a level (its low byte), rounded to tens: 20 at level 1,
// 28,420 at level 80.
uint32_t LevelToSpeed(uint32_t level);

}  // namespace sparvik
