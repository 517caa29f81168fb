// The tile's side of received texts: the text part runs here or on a worker
// (65,535 bytes and more, so a long upload never stalls the window), the
// user-interface part applies the result to the tile, and the answers of
// signal programs are read when timer 3 sends them.
#include <thread>

#include "comm/received_text.h"
#include "comm/ui/device_panel.h"
#include "config/device_info.h"
#include "config/system_info.h"

namespace sparvik {

struct CDevicePanel::ReceivedWork {
    ReceivedResult result;
    std::jthread thread;  // declared last: joined before the result goes away
};

namespace {
constexpr size_t kWorkerThreshold = 65535;
}

void CDevicePanel::ApplyReceived(ReceivedResult& r) {
    ApplyReceivedResult(r, m_model, *this);
    // A program that arrived but could not be kept, or arrived without its
    // end, must not pass unnoticed.
    if ((r.saveFailed || r.incomplete) && m_services && !r.logs.empty()) m_services->ShowInfo(r.logs.back());
}

void CDevicePanel::ProcessReceivedData() {
    if (m_model.m_strReceived.size() >= kWorkerThreshold) {
        StartReceivedDataWorker(false);
        return;
    }
    ReceivedResult r = ProcessReceivedText(m_model.m_strReceived, ReceiveSettings::From(Device(), m_system));
    ApplyReceived(r);
}

void CDevicePanel::StartReceivedDataWorker(bool viaJobDone) {
    // A worker still running is finished first: its result belongs to the
    // earlier text and is applied before the new one starts.
    if (m_received) {
        auto previous = std::move(m_received);
        previous->thread.join();
        ApplyReceived(previous->result);
    }
    auto work = std::make_shared<ReceivedWork>();
    ReceivedWork* w = work.get();
    std::string text = m_model.m_strReceived;
    ReceiveSettings settings = ReceiveSettings::From(Device(), m_system);
    m_received = work;
    w->thread = std::jthread([this, w, viaJobDone, text = std::move(text), settings = std::move(settings)]() mutable {
        w->result = ProcessReceivedText(std::move(text), settings);
        if (viaJobDone) {
            PanelMessage m;
            m.message = WM_PANEL_JOB_DONE;
            m.wParam = 2;
            PostPanelMessage(m);
        } else {
            QMetaObject::invokeMethod(this, [this] { FinishReceivedText(); }, Qt::QueuedConnection);
        }
    });
}

void CDevicePanel::FinishReceivedText() {
    if (!m_received) return;
    auto work = std::move(m_received);
    work->thread.join();
    ApplyReceived(work->result);
}

bool CDevicePanel::PrepareSignalProgram(const std::string& path, const std::string& text) {
    return m_services && m_services->LoadWorkingPair(m_model.m_nLayout, m_model.m_nDevice, path, text);
}

std::string CDevicePanel::SignalJobText(int job) {
    return SignalAnswerText(job, m_model, Device(), m_system);
}

}  // namespace sparvik
