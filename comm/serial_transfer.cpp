#include "comm/serial_transfer.h"

#include <algorithm>
#include <fstream>

#include "config/com_port_map.h"
#include "config/device_info.h"
#include "platform/codepage.h"
#include "platform/clock.h"

namespace sparvik {

SerialSettings SerialSettings::From(const CDeviceInfo& d) {
    SerialSettings s;
    s.port = d.m_nComPort;
    s.baudIndex = d.m_nBaudIndex;
    s.dataBits = d.m_nDataBits;
    s.parity = d.m_nParity;
    s.stopBits = d.m_nStopBits;
    s.flow = d.m_nFlowControl;
    s.xon = d.m_chXon;
    s.xoff = d.m_chXoff;
    s.echo = d.m_chEcho;
    s.insertParityError = d.m_bInsertParityErrorChar;
    s.parityErrorChar = d.m_chParityError;
    s.lineEndIndex = d.m_nLineEnding;
    s.lineDelay = d.m_nLineDelay;
    s.handshakeTimeout = d.m_nHandshakeTimeout;
    s.waitXon = d.m_bWaitXonBeforeSend;
    s.startTimeout = d.m_nStartResponseTimeout;
    s.receiveTimeout = d.m_nRecvTimeout;
    return s;
}

bool SerialSettings::NeedsReconfigure(const SerialSettings& old) const {
    if (port != old.port || baudIndex != old.baudIndex || dataBits != old.dataBits || parity != old.parity ||
        stopBits != old.stopBits || flow != old.flow)
        return true;
    return (flow & 1) && (xon != old.xon || xoff != old.xoff);
}

int BaudRateOf(uint8_t index) {
    static constexpr int rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                    19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return index < std::size(rates) ? rates[index] : 9600;
}

std::string LineSettingsText(const SerialSettings& s) {
    static const char8_t* const parities[] = {u8"无校验", u8"奇校验", u8"偶校验", u8"标记校验", u8"空格校验"};
    const std::string parity = s.parity < std::size(parities) ? Cp936(parities[s.parity])
                                                              : Cp936(u8"校验方式") + std::to_string(s.parity);
    return Cp936(u8"波特率") + std::to_string(BaudRateOf(s.baudIndex)) + Cp936(u8",数据位") +
           std::to_string(s.dataBits) + "," + parity + Cp936(u8",停止位") + (s.stopBits == 1 ? "1" : "2");
}

std::string LineEndOf(uint8_t index, const std::string& previous) {
    switch (index) {
        case 0: return "\r\n";
        case 1: return "\n";
        case 2: return "\r";
        case 3: return "\r\n\n";
        case 4: return "\n\r\r";
        case 5: return "\n\r";
        default: return previous;
    }
}

std::filesystem::path ComPortPath(int number, const std::filesystem::path& programFolder) {
    return ComPortDevice(programFolder, number);
}

void ParityMarkDecoder::Feed(std::string_view in, char errorChar, std::string& out) {
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        switch (m_state) {
            case 0:
                if (c == 0xFF)
                    m_state = 1;
                else
                    out += ch;
                break;
            case 1:
                if (c == 0x00) {
                    m_state = 2;
                } else {
                    // 0xFF 0xFF is an escaped 0xFF; anything else cannot
                    // follow a mark, so both bytes pass as they came.
                    out += static_cast<char>(0xFF);
                    if (c != 0xFF) out += ch;
                    m_state = 0;
                }
                break;
            default:
                if (c != 0x00) out += errorChar ? errorChar : ch;
                m_state = 0;
                break;
        }
    }
}

void SerialTransfer::Panel(unsigned message, int64_t w, int64_t l) {
    PanelMessage m;
    m.message = message;
    m.wParam = w;
    m.lParam = l;
    m_sink.Post(m);
}

void SerialTransfer::Timer(int id, uint32_t ms) {
    PanelMessage m;
    m.kind = PanelMessage::kArmTimer;
    m.timerId = id;
    m.timerMs = ms;
    m_sink.Post(m);
}

void SerialTransfer::Kill(int id) {
    PanelMessage m;
    m.kind = PanelMessage::kKillTimer;
    m.timerId = id;
    m_sink.Post(m);
}

bool SerialTransfer::Send(std::string program) {
    // One transfer at a time on a line: a download started during a
    // reception would throw away what the machine is sending, and the two
    // would share the line.
    if (program.empty() || m_state != kIdle) return false;
    m_program = std::move(program);
    Panel(WM_PANEL_DOWNLOAD_START, 0, 0);
    m_state = kDownload;
    m_sent = 0;
    m_started = false;
    m_incoming.clear();
    if (m_settings.lineDelay) m_lineEnd = LineEndOf(m_settings.lineEndIndex, m_lineEnd);
    if (!m_settings.echo && m_settings.waitXon) {
        Timer(9, uint32_t{m_settings.startTimeout} * 1000);
        return true;
    }
    m_started = true;
    return true;
}

void SerialTransfer::OnWake() {
    if (m_state == kDownload && m_started && (m_sent == 0 || m_settings.lineDelay))
        OnTxEmpty();
    else if (m_state == kIdle && m_started)
        m_started = false;
}

void SerialTransfer::OnTxEmpty() {
    // Before the start answer nothing was written, so nothing drained.
    if (m_state != kDownload || !m_started) return;
    if (m_sent >= m_program.size()) {
        Kill(10);
        Kill(12);
        Panel(WM_PANEL_TRANSFER, 2, kResultDownloadDone);
        m_state = kIdle;
        m_started = false;
        return;
    }
    Kill(12);
    Panel(WM_PANEL_TRANSFER, 0, static_cast<int64_t>(m_sent));
    SendNextChunk();
}

void SerialTransfer::SendNextChunk() {
    if (m_sent >= m_program.size()) return;
    const size_t rest = m_program.size() - m_sent;
    size_t n = std::min(rest, kBlock);
    if (m_settings.echo) {
        n = 1;
    } else if (m_settings.lineDelay && !m_lineEnd.empty()) {
        const size_t at = m_program.find(m_lineEnd, m_sent);
        if (at != std::string::npos) n = std::min(at + m_lineEnd.size() - m_sent, kBlock);
    }
    if (m_settings.handshakeTimeout) Timer(10, uint32_t{m_settings.handshakeTimeout} * 1000);
    m_sent += m_sink.Write(m_program.data() + m_sent, n);
}

void SerialTransfer::Append(std::string_view bytes) {
    if (m_incoming.size() + bytes.size() > m_cap) {
        // A device that never stops talking must not grow the buffer
        // without bound: the transfer ends as on a driver overflow.
        m_incoming.clear();
        m_incoming.shrink_to_fit();
        OnOverflow();
        return;
    }
    m_incoming.append(bytes);
}

uint32_t SerialTransfer::QuietMs() const { return uint32_t{std::max<uint8_t>(m_settings.receiveTimeout, 1)} * 1000; }

void SerialTransfer::FailDownload() {
    m_started = false;
    Kill(9);
    Kill(10);
    Kill(12);
    // The tile reports how far the program got.
    Panel(WM_PANEL_TRANSFER, 0, static_cast<int64_t>(m_sent));
    Panel(WM_PANEL_TRANSFER, 2, kResultDownloadFailed);
    m_state = kIdle;
}

void SerialTransfer::OnRxChar(std::string_view bytes) {
    if (bytes.empty()) return;
    if (m_discarding) {
        // The rest of a flood: dropped until the line has been quiet.
        const uint32_t now = TickCount();
        const bool quiet = TicksSince(m_lastDropped, now) >= QuietMs();
        m_lastDropped = now;
        if (!quiet) return;
        m_discarding = false;
    }
    if (m_state == kDownload) {
        if (m_settings.echo) {
            SendNextChunk();
            return;
        }
        if (m_started) {
            // The machine is taking a program, not sending one: what
            // arrives now is noise on the line. It neither ends the download
            // nor starts a reception.
            return;
        }
        if (bytes.size() == 1) {
            Kill(9);
            m_started = true;
            Append(bytes);
            SendNextChunk();
            return;
        }
        Append(bytes);
        if (m_state == kDownload && m_incoming.size() > 2) {
            // Nothing went out yet and the device is sending a program of
            // its own: the download has failed, and its time-outs must not
            // end the upload.
            std::string kept;
            kept.swap(m_incoming);
            FailDownload();
            m_incoming.swap(kept);
            m_state = kUpload;
            Panel(WM_PANEL_UPLOAD_START, 0, 0);
            Panel(WM_PANEL_TRANSFER, 1, static_cast<int64_t>(m_incoming.size()));
            Timer(11, uint32_t{m_settings.receiveTimeout} * 1000);
        }
        return;
    }
    if (m_state != kUpload) {
        m_incoming.clear();
        m_state = kUpload;
        Panel(WM_PANEL_UPLOAD_START, 0, 0);
    }
    Append(bytes);
    if (m_state != kUpload) return;
    Panel(WM_PANEL_TRANSFER, 1, static_cast<int64_t>(bytes.size()));
    Timer(11, uint32_t{m_settings.receiveTimeout} * 1000);
}

void SerialTransfer::OnOverflow() {
    if (m_state == kDownload) {
        FailDownload();
    } else if (m_state == kUpload) {
        Kill(11);
        Panel(WM_PANEL_TRANSFER, 2, kResultUploadFailed);
        m_state = kIdle;
        m_incoming.clear();
        m_incoming.shrink_to_fit();
        // What follows is the rest of what overflowed, starting anywhere in
        // a line: it must not pass for a program of its own.
        m_discarding = true;
        m_lastDropped = TickCount();
    }
}

void SerialTransfer::OnClosed() {
    if (m_state == kDownload) {
        FailDownload();
    } else if (m_state == kUpload) {
        // The tile takes what came so far at once; a text without its end
        // is kept as incomplete there.
        Timer(11, 1);
        m_state = kIdle;
    }
    m_started = false;
    m_discarding = false;
}

void SerialTransfer::Abort() {
    if (m_state == kDownload) Panel(WM_PANEL_TRANSFER, 0, static_cast<int64_t>(m_sent));
    m_state = kIdle;
    m_started = false;
    Kill(9);
    Kill(10);
}

void SerialTransfer::SetIdle() {
    m_state = kIdle;
    m_started = false;
}

std::string SerialTransfer::TakeReceived() {
    m_state = kIdle;
    std::string out;
    out.swap(m_incoming);
    return out;
}

}  // namespace sparvik
