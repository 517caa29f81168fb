// The replies that carry settings and parameters: the controller's
// identification at link open (100), a device's identification (101), the
// receiver settings acknowledged (104), the wireless address assigned (106)
// and released (126), the parameter blocks of the device settings pages and
// the sampling dialog (31, 52, 151), the machine options and HF values
// acknowledged (143, 144), the machine-parameter block (167) and the
// guide-wheel geometry (172). Values go into the configuration and the
// answered device's record; a dialog gets its reply only through the
// dispatcher's DialogReplyPort (packet bytes after the command byte, then
// the body), keyed by the device that answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "comm/machine_replies.h"

namespace sparvik {

class ControllerLink;
class CSystemInfo;

inline constexpr uint8_t kOpDeviceIdent = 101;
inline constexpr uint8_t kOpAssignAddress = 106;
inline constexpr uint8_t kOpRelease = 126;
inline constexpr uint8_t kOpReadAxisParams = 31;
inline constexpr uint8_t kOpReadLoopComp = 52;
inline constexpr uint8_t kOpSamplingParams = 151;
inline constexpr uint8_t kOpMachineOptions = 143;
inline constexpr uint8_t kOpHfParams = 144;
inline constexpr uint8_t kOpMachineParams = 167;
inline constexpr uint32_t kSaveConfigPeriodMs = 600000;  // main timer 1

// The HF values an acknowledged request 144 hands to the device; the wave
// values go straight into the record, these three into its HF block.
struct HfAcknowledged {
    std::optional<uint8_t> tracking, speedLimit, group;
};

// What the settings replies need of the main window beyond the machine hooks.
class ISettingsReplyHooks {
public:
    virtual ~ISettingsReplyHooks() = default;
    // The main window's loaded device (nullptr when none).
    virtual CDeviceInfo* LoadedDevice() = 0;
    // Main timer 1 (the configuration's periodic save).
    virtual void ArmSaveTimer(uint32_t ms) = 0;
    // The controller answered its identification: the link is up.
    virtual void LinkIdentified() = 0;
    // WM_COMMAND 1053: opens the device settings dialog.
    virtual void OpenDeviceSettings(int layout, int device) = 0;
    // Writes the acknowledged values into the device's HF block.
    virtual void StoreHfValues(CDeviceInfo& device, const HfAcknowledged& values) = 0;
};

// The acceleration start speed of a 167 divisor; 0 has no result.
std::optional<int32_t> AccelStartSpeedOf(uint16_t divisor);
// The wireless channel of 167 byte 6.
uint8_t WirelessChannelOf(uint8_t byte6);
// Stores a 28-byte machine-parameter block in the record; false (nothing
// changed) when it is shorter.
bool StoreMachineParams(CDeviceInfo& d, const std::vector<uint8_t>& body);
// Stores a 9-byte guide-wheel geometry; false when it is shorter.
bool StoreGuideGeometry(CDeviceInfo& d, const std::vector<uint8_t>& body);
// The identification text and version bytes of a 101 body.
void StoreDeviceIdentification(CDeviceInfo& d, const std::vector<uint8_t>& body);

class SettingsReplies {
public:
    SettingsReplies(SendEngine& engine, SystemCommContext& context, CSystemInfo& system, IMachineReplyHooks& hooks,
                    ISettingsReplyHooks& settings, ControllerLink* link);

    void Install(ReplyDispatcher& dispatcher);

    // The controller protocol's 16-bit scrambling of the address pair of
    // 106, for controllers of the newer versions. The protocol fixes it and
    // it is not known, so it is none (no station setting offers it).
    std::optional<uint16_t> addressScramble;

    void OnControllerIdent(ReplyDispatcher::Reply& r);   // 100
    void OnDeviceIdent(ReplyDispatcher::Reply& r);       // 101
    void OnSettingsWritten(ReplyDispatcher::Reply& r);   // 104
    void OnAddressAssigned(ReplyDispatcher::Reply& r);   // 106
    void OnRelease(ReplyDispatcher::Reply& r);           // 126
    void OnParameterBlock(ReplyDispatcher::Reply& r);    // 31, 52, 151
    void OnMachineOptions(ReplyDispatcher::Reply& r);    // 143
    void OnHfParams(ReplyDispatcher::Reply& r);          // 144
    void OnMachineParams(ReplyDispatcher::Reply& r);     // 167
    void OnGuideGeometry(ReplyDispatcher::Reply& r);     // 172

private:
    struct Where {
        int layout = -1;
        int device = -1;
    };
    Where FrameOf(const ReplyDispatcher::Reply& r) const;
    const std::string* RequestOf(ReplyDispatcher::Reply& r, size_t need);
    bool Deliver(Where w, const DevicePacket& packet);

    SendEngine& m_engine;
    SystemCommContext& m_ctx;
    CSystemInfo& m_system;
    IMachineReplyHooks& m_hooks;
    ISettingsReplyHooks& m_settings;
    ControllerLink* m_link;
    ReplyDispatcher* m_dispatcher = nullptr;
};

}  // namespace sparvik
