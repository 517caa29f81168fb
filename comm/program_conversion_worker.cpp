#include "comm/program_conversion_worker.h"

#include <algorithm>

#include "comm/program_load.h"
#include "comm/request_encoding.h"
#include "platform/codepage.h"

namespace sparvik {

ProgramConversion::ProgramConversion(SendEngine& engine, SystemCommContext& context)
    : m_engine(engine), m_ctx(context) {}

void ProgramConversion::Install() {
    m_ctx.convertProgram = [this](CMessageItem& item, CDeviceInfo& device) { return Convert(item, device); };
}

void ProgramConversion::Offer(const CDeviceInfo& device, const CodeDevice& codes, std::string packet) {
    Withdraw(device);
    m_offers.push_back({&device, codes, std::move(packet)});
}

void ProgramConversion::Withdraw(const CDeviceInfo& device) {
    std::erase_if(m_offers, [&](const Offered& o) { return o.device == &device; });
}

int ProgramConversion::Convert(CMessageItem& item, CDeviceInfo& device) {
    const TileSendState* tile = m_ctx.tileOf ? m_ctx.tileOf(device) : nullptr;
    const uint16_t sizeFigure = tile ? tile->sizeFigure : 0;
    const auto offered = std::find_if(m_offers.begin(), m_offers.end(), [&](const Offered& o) { return o.device == &device; });
    if (offered != m_offers.end()) {
        Offered o = std::move(*offered);
        m_offers.erase(offered);
        // Taken only by the direct send it was made for, with the codes the
        // device is still set up for.
        if (item.m_nCode == CMD_DIRECT_SEND && SameCodeDevice(o.codes, CodeDeviceOf(device)) && o.packet.size() > 12 &&
            item.m_strPacket.size() >= 6) {
            o.packet.replace(0, 6, item.m_strPacket, 0, 6);
            o.packet[10] = static_cast<char>(sizeFigure >> 8);
            o.packet[11] = static_cast<char>(sizeFigure & 0xFF);
            item.m_strPacket = std::move(o.packet);
            return kConvertOk;
        }
    }
    if (item.m_strPayload.size() <= kWorkerPayloadThreshold || !postResult)
        return ConvertDeviceProgram(item, device, sizeFigure);

    // The rewrites belong to the pair and are made here, on this thread;
    // the worker gets a copy and changes nothing that others read.
    PrepareProgramForSending(device.m_workTop, device.m_workBottom);
    auto job = std::make_unique<ConversionJob>();
    job->layout = item.m_nLayout;
    job->device = item.m_nDevice;
    job->seq = item.m_nSeq;
    job->code = item.m_nCode;
    job->header = item.m_strPacket;
    job->top = device.m_workTop;
    job->bottom = device.m_workBottom;
    job->input.device = CodeDeviceOf(device);
    job->input.sizeFigure = sizeFigure;
    item.m_bBuilding = 1;
    item.m_hThread = StartCheckProgramThread(std::move(job), postResult);
    return kConvertBuilding;
}

void ProgramConversion::OnJobDone(ConversionResult r) {
    ICommDevice& device = m_ctx.GetDevice(r.layout, r.device);
    std::vector<CMessageItem>& queue = device.Queue();
    auto it = std::find_if(queue.begin(), queue.end(), [&](const CMessageItem& item) {
        return item.m_bBuilding && item.m_nSeq == r.seq && item.m_nLayout == r.layout && item.m_nDevice == r.device;
    });
    // The item was cancelled meanwhile: its worker is gone with it.
    if (it == queue.end()) return;
    if (it->m_hThread && it->m_hThread->joinable()) it->m_hThread->join();
    it->m_hThread.reset();
    it->m_bBuilding = 0;
    if (r.result == kConvertOk && r.packet.size() >= 5) {
        it->m_strPacket = std::move(r.packet);
        SetPacketLength(it->m_strPacket);
        it->m_nSent = 0;
        m_engine.ServiceSendQueue(-1, true, true);
        return;
    }
    // Left in the queue with an empty packet, the item would be converted
    // again at its first frame; it goes, and the user is told why.
    queue.erase(it);
    if (r.result == kConvertTooLong)
        m_ctx.ShowInfo(device.Name() + "-" + Cp936(u8"提示"),
                       Cp936(u8"程序长度超出了接收端容量，请使用直送方式传送。"));
    else
        m_ctx.ShowInfo(Cp936(u8"提示"), Cp936(u8"代码错误。"));
}

}  // namespace sparvik
