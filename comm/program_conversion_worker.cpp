#include "comm/program_conversion_worker.h"

#include "comm/request_encoding.h"
#include "platform/codepage.h"

namespace sparvik {

ProgramConversion::ProgramConversion(SendEngine& engine, SystemCommContext& context)
    : m_engine(engine), m_ctx(context) {}

void ProgramConversion::Install() {
    m_ctx.convertProgram = [this](CMessageItem& item, CDeviceInfo& device) { return Convert(item, device); };
}

int ProgramConversion::Convert(CMessageItem& item, CDeviceInfo& device) {
    const TileSendState* tile = m_ctx.tileOf ? m_ctx.tileOf(device) : nullptr;
    const uint16_t sizeFigure = tile ? tile->sizeFigure : 0;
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
