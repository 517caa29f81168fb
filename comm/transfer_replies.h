// The replies on the road of a program: a direct send's progress (130) and
// completion (124), a store's completion (105), the program report (168),
// the read-back of what the machine holds (166 and its segments, 10), and
// the pieces of a program the machine sends (134). They run on the
// user-interface thread inside the reply dispatcher; what they change on
// screen goes through ITransferHooks, and a message box is asked for only
// after the answered frame is retired.
#pragma once

#include <cstdint>
#include <string>

#include "comm/packet_reception.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "core/record_3b.h"

namespace sparvik {

inline constexpr uint8_t CMD_READ_BACK = 10;
inline constexpr uint8_t CMD_PROGRAM_PIECE = 134;
inline constexpr uint8_t CMD_READ_BACK_START = 166;
inline constexpr uint8_t CMD_PROGRAM_REPORT = 168;

inline constexpr int kStoreCompleted = 168;          // WM_TRANSFER_PROGRESS value of a finished store
inline constexpr uint32_t kReadBackTimeoutMs = 2000;  // main timer 10
inline constexpr uint32_t kMaxPacingMs = 30000;
inline constexpr size_t kDefaultUploadCap = 64u << 20;
inline constexpr int kUploadDone = 3;       // WM_PANEL_TRANSFER (2, result)
inline constexpr int kUploadTooLarge = 5;

// What the handlers do to windows, timers and logs.
class ITransferHooks {
public:
    virtual ~ITransferHooks() = default;
    // Caption of label 1083 of the indicator strip.
    virtual void SetIndicatorLabel(const std::string& text) = 0;
    // CTrackProgPanel::UpdateTaskTime: the device's loaded task becomes current.
    virtual void UpdateTaskTime(int layout, int device, int startIndex) = 0;
    // Shows the cursor, releases the mouse and switches the main window to
    // mode 1 ("辅控面板") unless it is there.
    virtual void ShowAuxiliaryPanel() = 0;
    // WM_TRANSFER_PROGRESS posted with a percentage, or sent with 168.
    virtual void TransferProgress(int layout, int device, int percent, bool sent) = 0;
    virtual void ReadBackProgress(int layout, int device, int percent) = 0;
    // WM_READBACK_VERIFIED to the track-programming panel.
    virtual void ReadBackVerified(int layout, int device, int startIndex) = 0;
    // Tile timers by id; arming replaces a running period.
    virtual void ArmTileTimer(int layout, int device, int id, uint32_t ms) = 0;
    virtual void KillTileTimer(int layout, int device, int id) = 0;
    // Main timer 10.
    virtual void ArmReadBackTimer(uint32_t ms) = 0;
    virtual void KillReadBackTimer() = 0;
    virtual void DrawTileProgress(int layout, int device, int percent) = 0;
    virtual void FormatRemaining(int layout, int device, int64_t seconds) = 0;
    virtual void UpdateTip(int layout, int device) = 0;
    virtual void RepaintTile(int layout, int device) = 0;
    // The received text: processed here, or by the worker for big ones.
    virtual void ProcessReceivedData(int layout, int device) = 0;
    virtual void StartReceivedDataWorker(int layout, int device) = 0;
    // WM_PANEL_TRANSFER to the tile, sent.
    virtual void PanelTransfer(int layout, int device, int wParam, int lParam) = 0;
    // One transfer event: the system log gets "<name>:" in front when it is
    // on, the device's own log the text when that device logs.
    virtual void Log(CDeviceInfo& device, const std::string& text) = 0;
    // A warning box; asked for after the answered frame was retired, so the
    // application shows it without a nested dispatch.
    virtual void ShowWarning(const std::string& title, const std::string& text) = 0;
};

// Compares a read-back segment with element index of a sent profile: 1 on a
// match (a non-motion element counts as one), 0 on a mismatch or an index
// outside the set. The profile's line text is what was sent.
int VerifyReadBackSegment(const C3BRecord& record, const CEntityData& set, size_t index, bool unitMM);

// The 7-byte description of a directly sent program that command 168
// gives the machine: the top track's two-profile flag, its element count
// (16 bits) and the workpiece height in micrometres. The count field
// cannot hold a longer program: it then carries 65535, and *note (when
// given) gets the line that says so, in the system code page.
std::string ProgramReport(const CEntityData& top, float deviceThickness, std::string* note);

class TransferReplies {
public:
    TransferReplies(SendEngine& engine, SystemCommContext& context, ITransferHooks& hooks);

    // Registers the handlers and the chunk progress with the dispatcher.
    void Install(ReplyDispatcher& dispatcher);
    // Main timer 10: asks the device whose read-back armed it for its
    // current segment again.
    void OnReadBackTimer();

    size_t uploadCap = kDefaultUploadCap;

    void OnDirectSendProgress(ReplyDispatcher::Reply& r);  // 130
    void OnDirectSendDone(ReplyDispatcher::Reply& r);      // 124
    void OnStoreDone(ReplyDispatcher::Reply& r);           // 105
    void OnProgramReport(ReplyDispatcher::Reply& r);       // 168
    void OnReadBackStart(ReplyDispatcher::Reply& r);       // 166
    void OnReadBackSegment(ReplyDispatcher::Reply& r);     // 10
    void OnProgramPiece(ReplyDispatcher::Reply& r);        // 134

private:
    struct Where {
        int layout = -1;
        int device = -1;
    };
    Where FrameOf(const ReplyDispatcher::Reply& r) const;
    void Retire(ReplyDispatcher::Reply& r);
    void RequestSegment(Where w, uint32_t segment, bool sendNow = false);
    void VerifySegment(ReplyDispatcher::Reply& r, Where w, CDeviceInfo& d, TileSendState& tile,
                       const C3BRecord& record);
    void LoadSegment(ReplyDispatcher::Reply& r, Where w, CDeviceInfo& d, TileSendState& tile,
                     const C3BRecord& record);
    void EndUpload(Where w, CDeviceInfo& d, TileSendState& tile, int result);

    SendEngine& m_engine;
    SystemCommContext& m_ctx;
    ITransferHooks& m_hooks;
    Where m_readBackTimerOwner;
};

}  // namespace sparvik
