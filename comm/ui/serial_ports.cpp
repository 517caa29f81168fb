#include "comm/ui/serial_ports.h"

#include <QPointer>

#include "comm/ui/device_panel.h"
#include "comm/ui/serial_port.h"
#include "config/system_info.h"
#include "platform/codepage.h"

namespace sparvik {

SerialPorts::SerialPorts(CSystemInfo& system, TileLookup tileOf) : m_system(system), m_tileOf(std::move(tileOf)) {}

SerialPorts::~SerialPorts() {
    // Closing posts to the tiles; nothing is delivered once this is gone.
    m_ports.clear();
}

CComPort& SerialPorts::PortOf(int layout, int device) {
    Slot& slot = m_ports[{layout, device}];
    if (!slot.port) {
        QPointer<SerialPorts> self(this);
        slot.key = std::make_shared<std::pair<int, int>>(layout, device);
        // The port's thread only queues; the lookup of the tile happens on
        // the user-interface thread, so a tile that went away meanwhile gets nothing.
        slot.port = std::make_unique<CComPort>([self, key = slot.key](const PanelMessage& msg) {
            QObject* target = self.data();
            if (!target) return;
            QMetaObject::invokeMethod(target, [self, key, msg] {
                if (self) self->Deliver(key->first, key->second, msg);
            }, Qt::QueuedConnection);
        });
    }
    return *slot.port;
}

CComPort* SerialPorts::Port(int layout, int device) {
    auto it = m_ports.find({layout, device});
    return it == m_ports.end() ? nullptr : it->second.port.get();
}

void SerialPorts::Renumber(const std::function<bool(int& layout, int& device)>& renumber) {
    std::map<std::pair<int, int>, Slot> kept;
    for (auto& [old, slot] : m_ports) {
        int l = old.first, d = old.second;
        if (!renumber(l, d)) {
            // What the closing port still reports reaches no tile.
            *slot.key = {-1, -1};
            slot.port.reset();
            continue;
        }
        *slot.key = {l, d};
        kept.emplace(std::make_pair(l, d), std::move(slot));
    }
    m_ports = std::move(kept);
}

void SerialPorts::Deliver(int layout, int device, const PanelMessage& msg) {
    CDevicePanel* tile = m_tileOf(layout, device);
    if (!tile) return;
    tile->DispatchPanel(msg);
    // A device that went away in the middle of a transfer: the operator is
    // told, not only the log.
    if (msg.kind == PanelMessage::kPanel && msg.message == WM_PANEL_LINK_CLOSED && msg.wParam == 2) {
        const CDeviceInfo* d = m_system.GetDevice(layout, device);
        tile->ShowOperatorMessage(
            Cp936(u8"COM") + std::to_string(d ? d->m_nComPort : 0) +
            Cp936(u8"串口设备已断开，正在进行的传输已中止。设备接回后每分钟自动重新打开一次。"));
    }
    // A reception that ran past the receive limit is dropped: told as a
    // reception that could not be kept is.
    if (msg.kind == PanelMessage::kPanel && msg.message == WM_PANEL_TRANSFER && msg.wParam == 2 &&
        msg.lParam == kResultUploadFailed) {
        const CDeviceInfo* d = m_system.GetDevice(layout, device);
        tile->ShowOperatorMessage(Cp936(u8"COM") + std::to_string(d ? d->m_nComPort : 0) +
                                  Cp936(u8"串口接收程序失败：数据超过接收上限，已接收") +
                                  std::to_string(tile->Model().m_nBytesReceived) +
                                  Cp936(u8"字节，数据已丢弃。"));
    }
}

void SerialPorts::ApplySerialSettings(int layout, int device) {
    CDeviceInfo* d = m_system.GetDevice(layout, device);
    if (!d) return;
    const SerialSettings s = SerialSettings::From(*d);
    CComPort* existing = Port(layout, device);
    if (!existing && (s.port < 1 || s.port > 1023)) return;
    CComPort& port = PortOf(layout, device);
    const bool wasOpen = port.IsOpen();
    const bool open = port.ApplySettings(s);
    CDevicePanel* tile = m_tileOf(layout, device);
    // A port that could not be opened, or whose line settings it refused
    // (then closed, open before or not), is tried again every minute.
    if (!open && s.port >= 1 && s.port <= 1023 && (!wasOpen || port.LineRefused())) {
        if (tile) tile->ArmTimer(7, 60000);
    }
    if (!open && port.LineRefused()) TellLineRefused(layout, device, port);
    if (open && !wasOpen) NoteModemLines(layout, device);
}

void SerialPorts::TellLineRefused(int layout, int device, CComPort& port) {
    CDevicePanel* tile = m_tileOf(layout, device);
    const CDeviceInfo* d = m_system.GetDevice(layout, device);
    if (!tile || !d) return;
    const std::string com = Cp936(u8"COM") + std::to_string(d->m_nComPort);
    tile->Log(com + Cp936(u8"串口不接受设置:") + port.RefusedSetting());
    SerialSettings good;
    std::string text = com + Cp936(u8"串口不接受设置：") + port.RefusedSetting() + Cp936(u8"。");
    if (port.LastGood(good))
        text += Cp936(u8"串口将按上次可用的设置（") + LineSettingsText(good) + Cp936(u8"）每分钟重新打开一次。");
    else
        text += Cp936(u8"请在设备参数中改用串口支持的设置；每分钟重试一次。");
    tile->ShowOperatorMessage(text);
}

void SerialPorts::NoteModemLines(int layout, int device) {
    CComPort* port = Port(layout, device);
    CDeviceInfo* d = m_system.GetDevice(layout, device);
    CDevicePanel* tile = m_tileOf(layout, device);
    // DSR/DTR pacing on a port without modem lines (a pty, some adapters)
    // cannot wait for DSR: the device counts as ready, and the log says so once.
    if (port && d && tile && (d->m_nFlowControl & 4) && !port->HasModemLines())
        tile->Log(Cp936(u8"串口没有DSR信号线,按就绪处理"));
}

bool SerialPorts::IsOpen(int layout, int device) const {
    auto it = m_ports.find({layout, device});
    return it != m_ports.end() && it->second.port->IsOpen();
}

bool SerialPorts::Open(int layout, int device) {
    CDeviceInfo* d = m_system.GetDevice(layout, device);
    if (!d) return false;
    CComPort& port = PortOf(layout, device);
    const bool wasOpen = port.IsOpen();
    SerialSettings s = SerialSettings::From(*d);
    SerialSettings good;
    if (!wasOpen && port.LineRefused() && port.LastGood(good)) {
        // The line the port refused is not tried again: it opens with the
        // line it last took (the operator was told); the device's next
        // change of settings tries the new line.
        s.baudIndex = good.baudIndex;
        s.dataBits = good.dataBits;
        s.parity = good.parity;
        s.stopBits = good.stopBits;
        s.flow = good.flow;
        s.xon = good.xon;
        s.xoff = good.xoff;
    }
    const bool open = port.ApplySettings(s);
    if (open && !wasOpen) NoteModemLines(layout, device);
    return open;
}

bool SerialPorts::Queue(int layout, int device, CMessageItem job) {
    CComPort* port = Port(layout, device);
    CDeviceInfo* d = m_system.GetDevice(layout, device);
    if (!port || !d || !port->IsOpen()) return false;
    // The machine speaks NC text: it is sent the program text, not codes.
    std::string text = job.m_strPayload.empty() ? d->m_workTop.m_strText.Get() : std::move(job.m_strPayload);
    const int64_t total = static_cast<int64_t>(text.size());
    // The port refuses while it transfers (a reception the tile has not
    // heard of yet): the tile keeps what it shows of that one.
    if (!port->Send(std::move(text))) return false;
    if (CDevicePanel* tile = m_tileOf(layout, device)) {
        TileModel& t = tile->Model();
        if (job.m_strPath.empty()) {
            t.m_strSendName.clear();
        } else {
            t.m_strSendName = FileNamePart(job.m_strPath);
            t.m_strRequestPath = job.m_strPath;
        }
        t.m_nBytesTotal = total;
        t.m_strReceived.clear();
    }
    return true;
}

uint8_t SerialPorts::PortState(int layout, int device) const {
    auto it = m_ports.find({layout, device});
    return it == m_ports.end() ? uint8_t{255} : it->second.port->State();
}

void SerialPorts::Abort(int layout, int device) {
    if (CComPort* p = Port(layout, device)) p->Abort();
}

void SerialPorts::SetIdle(int layout, int device) {
    if (CComPort* p = Port(layout, device)) p->SetIdle();
}

void SerialPorts::Wake(int layout, int device) {
    if (CComPort* p = Port(layout, device)) p->Wake();
}

std::string SerialPorts::TakeReceived(int layout, int device) {
    CComPort* p = Port(layout, device);
    return p ? p->TakeReceived() : std::string{};
}

}  // namespace sparvik
