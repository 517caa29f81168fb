// The program conversion as the send engine reaches it: on the
// user-interface thread at queue time for ordinary programs, on a worker for
// a program whose text is longer than 65,535 bytes. The worker converts a
// copy of the device's prepared working pair; its result comes back to the
// user-interface thread (WM_PANEL_JOB_DONE with wParam 1) and is matched to
// its item by layout, device and sequence number. An item whose worker is
// still running is never framed; dropping the item stops and joins it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "comm/program_conversion.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/tile_panel.h"  // WM_PANEL_JOB_DONE

namespace sparvik {

inline constexpr int kConvertBuilding = 2;

class ProgramConversion {
public:
    ProgramConversion(SendEngine& engine, SystemCommContext& context);

    // Hands a worker's result to the user-interface thread; called on the
    // worker. The application posts it to the device's tile.
    std::function<void(ConversionResult)> postResult;

    // Installs itself as the context's convertProgram hook.
    void Install();
    // The hook: -1, 0 or 1 as ConvertProgram, or kConvertBuilding when a
    // worker was started for the item.
    int Convert(CMessageItem& item, CDeviceInfo& device);
    // WM_PANEL_JOB_DONE (1) on the user-interface thread: stores the packet
    // into the item it belongs to (when it is still queued and building)
    // and goes on sending; a failure drops the item with its message.
    void OnJobDone(ConversionResult result);
    // Codes converted elsewhere (a program load's worker) from the working
    // pair the device now holds, behind a 12-byte header still to be
    // written: the device's next direct send takes them instead of
    // converting the pair again. Withdraw drops what was not taken.
    void Offer(const CDeviceInfo& device, const CodeDevice& codes, std::string packet);
    void Withdraw(const CDeviceInfo& device);

private:
    struct Offered {
        const CDeviceInfo* device = nullptr;
        CodeDevice codes;
        std::string packet;
    };
    std::vector<Offered> m_offers;
    SendEngine& m_engine;
    SystemCommContext& m_ctx;
};

}  // namespace sparvik
