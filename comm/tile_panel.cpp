/*
 * Runs one device tile: messages about its link and transfers, and its timers, change the shared
 * state m, and the host is told to redraw, log, set labels or change timers. A start message sets
 * the transfer state and arms timer 4 for the progress display; a result message ends in Result,
 * which stops that timer and shows the outcome. Timers 9, 10 and 11 post such a result themselves,
 * so those endings take the same road. Requests to the device go through the send engine or the
 * serial port's jobs, depending on its transfer mode.
 */
#include "comm/tile_panel.h"

#include <charconv>

#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "config/log_file.h"
#include "config/system_info.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// 139 and 140 are both sent by the poll and looked for in the wire queue, so one constant has to
// serve both uses.
inline constexpr uint8_t CMD_STATE_139 = 139;
inline constexpr uint8_t CMD_STATE_140 = 140;
inline constexpr uint8_t CMD_TRACKING_146 = 146;

// Only the format goes through Cp936; a text argument is put in with the bytes it already has.
std::string Fmt(const char8_t* format, std::initializer_list<LogArg> args) {
    const std::string f = Cp936(format);
    return CLogFile::FormatMessage(f.c_str(), args);
}

}  // namespace

// Writes a control byte as a backslash and two hex digits, so a line feed becomes \0A and a name
// cannot break a log line. Bytes from 0x80 up pass unchanged, which keeps double-byte characters
// whole. A backslash in the text is not doubled, so the result cannot always be turned back.
std::string EscapeControlChars(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    static const char* hex = "0123456789ABCDEF";
    for (char ch : text) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the test for values
        // below 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += '\\';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// The system log is shared, so its line starts with the device name; the device's own log gets the
// text alone. Only the name is escaped here, the text is written as it comes. Passing it as an
// argument of %s keeps a percent sign in a path from being read as a format.
void LogTransferEvent(CSystemInfo& system, CDeviceInfo& device, const std::string& text) {
    if (system.m_bSystemLog && system.m_sysLog.IsOpen())
        system.m_sysLog.Log("%s", EscapeControlChars(device.m_strName) + ":" + text);
    if (device.m_bLogEnabled && device.m_log && device.m_log->IsOpen()) device.m_log->Log("%s", text);
}

bool TilePanel::IsFtp() { return m_host.Device().m_nTransferMode == kTransferFtp; }

void TilePanel::SetProgress(int percent) {
    // -1 means an empty bar. A value outside 0..100 is not clamped: 101 empties the bar as well.
    m.percent = (percent >= 0 && percent <= 100) ? percent : -1;
    m_host.RedrawProgress();
}

// Devices in other transfer modes keep their state, and the result is 1 all the same.
int TilePanel::OnPanelLinkOpen() {
    CDeviceInfo& d = m_host.Device();
    if (d.m_nTransferMode == kTransferFtp) {
        m.m_nTransferState = kTileFtpLoggedIn;
        m_host.RedrawLinkBox();
        m_host.Log(Cp936(u8"登录FTP服务器"));
    } else if (d.m_nTransferMode == kTransferLocalSerial) {
        m.m_nTransferState = kTilePortOpen;
        m_host.RedrawLinkBox();
        m_host.Log(Fmt(u8"COM%d串口打开", {int{d.m_nComPort}}));
    }
    return 1;
}

int TilePanel::OnPanelLinkClosed(bool lost) {
    m.m_nTransferState = kTileIdle;
    m_host.KillTimer(5);
    m_host.RedrawLinkBox();
    // A lost serial port logs two lines, this one and the closing line below. Timer 7 then tries
    // to open the port again and is killed once that works.
    if (lost && !IsFtp()) {
        m_host.Log(Fmt(u8"COM%d串口设备断开", {int{m_host.Device().m_nComPort}}));
        m_host.ArmTimer(7, 60000);
    }
    m_host.Log(IsFtp() ? Cp936(u8"退出FTP登录") : Cp936(u8"串口关闭"));
    return 1;
}

// wParam says what lParam is: 0 bytes sent, 1 further bytes received, 2 a code for Result. After
// two blocks of 500 bytes an FTP download has reported 500 and 500, the serial port 500 and 1000,
// and both leave 1000 in m_nBytesSent.
int TilePanel::OnPanelTransfer(int wParam, int64_t lParam) {
    if (wParam == 0) {
        // FTP sessions count increments, the serial port the absolute count.
        if (m.m_nTransferState == kTileFtpDownload)
            m.m_nBytesSent += lParam;
        else
            m.m_nBytesSent = lParam;
    } else if (wParam == 1) {
        m.m_nBytesReceived += lParam;
    } else if (wParam == 2) {
        Result(static_cast<int>(lParam));
    }
    return 1;
}

// Ends a transfer, whether it worked or not. Timer 4 is killed before the outcome is shown, so
// that a late progress tick does not replace the final bar.
void TilePanel::Result(int code) {
    CDeviceInfo& d = m_host.Device();
    const bool ftp = d.m_nTransferMode == kTransferFtp;
    const uint8_t rest = ftp ? kTileFtpLoggedIn : kTilePortOpen;
    // Escaped for the log lines only; the record's last download below is taken from the raw name.
    const std::string name = EscapeControlChars(m.m_strSendName);
    m_host.KillTimer(4);
    switch (code) {
        case kResultDownloadDone:
            m.remainingStarted = false;
            SetProgress(100);
            // Leaves the full bar in view for a second; the handler of timer 5 then empties it and
            // kills the timer.
            m_host.ArmTimer(5, 1000);
            m.m_nTransferState = rest;
            m.progressTick = 0;
            m_host.RedrawLinkBox();
            // With no send name the record keeps its former last download, and a transfer that is
            // not FTP is logged only if it was signal job 2.
            if (!m.m_strSendName.empty()) {
                d.m_strLastDownload = FileNamePart(m.m_strSendName);
                m_host.UpdateTip();
            }
            if (ftp)
                m_host.Log(Fmt(u8"FTP下传程序完成,数据长度%d字节,路径%s", {m.m_nBytesTotal, name}));
            else if (!m.m_strSendName.empty())
                m_host.Log(Fmt(u8"下传程序完成,数据长度%d字节,路径%s",
                               {m.m_nBytesTotal, EscapeControlChars(m.m_strRequestPath)}));
            else if (m.m_nSignalJob == 2)
                m_host.Log(Cp936(u8"列表数据发送完成"));
            break;
        case kResultUploadDone:
            m_host.ArmTimer(5, 1000);
            if (ftp) {
                m.m_nTransferState = kTileFtpLoggedIn;
                d.m_strLastUpload = FileNamePart(m.m_strReceived);
                m_host.UpdateTip();
            } else if (d.m_nTransferMode == kTransferLocalSerial) {
                // An upload that a closed port ended leaves the tile closed.
                ISerialJobs* port = m_host.Serial();
                // Without a port object there is nothing to ask, and the state becomes
                // kTilePortOpen.
                if (!port || port->IsOpen(m.m_nLayout, m.m_nDevice)) m.m_nTransferState = kTilePortOpen;
                m_host.UpdateTip();
            }
            // Serial DNC leaves the bar and the link box alone here, though timer 5, armed above,
            // still empties the bar.
            if (d.m_nTransferMode != kTransferSerialDnc) {
                m.progressTick = 0;
                SetProgress(100);
                m_host.RedrawLinkBox();
            }
            if (ftp)
                m_host.Log(Fmt(u8"FTP上传程序完成,数据长度%d字节,路径%s",
                               {m.m_nBytesReceived, EscapeControlChars(m.m_strReceived)}));
            break;
        case kResultDownloadFailed:
        case kResultUploadFailed: {
            if (m.progressTick == 0) {
                m.progressTick = 1;
                m_host.RedrawLinkBox();
            }
            m.m_nTransferState = rest;
            m.progressTick = 0;
            // A failure empties the bar at once and does not arm timer 5.
            SetProgress(-1);
            const bool down = code == kResultDownloadFailed;
            const std::string path = down ? name : EscapeControlChars(m.m_strReceived);
            if (ftp)
                m_host.Log(Fmt(down ? u8"FTP下传程序失败,路径%s" : u8"FTP上传程序失败,路径%s", {path}));
            else if (down)
                // How far it got: a machine that holds part of a program
                // must not be taken to hold all of it.
                m_host.Log(Fmt(u8"COM%d串口下传程序失败,路径%s,已发送%d/%d字节",
                               {int{d.m_nComPort}, path, m.m_nBytesSent, m.m_nBytesTotal}));
            else
                // What came is dropped (a flood past the receive limit).
                m_host.Log(Fmt(u8"COM%d串口上传程序失败,已接收%d字节,数据已丢弃",
                               {int{d.m_nComPort}, m.m_nBytesReceived}));
            m_host.UpdateTip();
            break;
        }
        default:
            break;
    }
}

// Only FTP takes the path and the length from the message. For the other modes m_strSendName and
// m_nBytesTotal stay as they are, so whoever starts the job must have set them for the log and the
// percentage to be right.
int TilePanel::OnPanelDownloadStart(const std::string& path, int64_t length) {
    if (IsFtp()) {
        m.m_nTransferState = kTileFtpDownload;
        m.m_strSendName = path;
        m.m_nBytesTotal = length;
    } else {
        m.m_nTransferState = kTileSerialDownload;
        if (m_host.IsSelectionBusy()) m_host.EnableTransferButton();
    }
    m.progressTick = 0;
    // Makes TimerProgress take a new starting point; with the old one the time left would be
    // worked out from the transfer before.
    m.remainingStarted = false;
    m_host.ArmTimer(4, 200);
    m.m_nBytesSent = 0;
    m_host.UpdateTip();
    return 1;
}

int TilePanel::OnPanelUploadStart(const std::string& path, int64_t count) {
    const uint8_t mode = m_host.Device().m_nTransferMode;
    if (mode == kTransferFtp) {
        m.m_nTransferState = kTileFtpUpload;
        m.m_strReceived = path;
        m.m_nBytesReceived = 0;
    } else if (mode == kTransferLocalSerial) {
        m.m_nTransferState = kTileSerialUpload;
        // The count in the message is the starting value, and later reports add to it: 20 here and
        // a report of 80 make 100.
        m.m_nBytesReceived = count;
    }
    m.remainingStarted = false;
    m.progressTick = 0;
    m_host.ArmTimer(4, 200);
    SetProgress(-1);
    m_host.UpdateTip();
    return 1;
}

int TilePanel::OnPanelJobDone(int wParam) {
    if (wParam == 1) {
        CDeviceInfo& d = m_host.Device();
        if (d.m_nTransferMode == kTransferLocalSerial) {
            // The worker built the port's job: the serial send starts now.
            if (ISerialJobs* port = m_host.Serial()) port->StartJob(m.m_nLayout, m.m_nDevice);
        } else {
            m_host.ServiceSendQueue();
        }
    } else if (wParam == 2) {
        // The received text is finished before the result is handled, because Result may read
        // m_strReceived for the record and the log.
        m_host.FinishReceivedText();
        OnPanelTransfer(2, kResultUploadDone);
        m_host.ArmTimer(1, 500);
        // Has to follow the result call, which can itself set the state to logged in or port open.
        m.m_nTransferState = kTileIdle;
        m_host.UpdateTip();
    }
    return 1;
}

// A message is either a timer command, carried out at once, or a panel message passed on by its
// number. Unknown numbers are dropped.
void TilePanel::Dispatch(const PanelMessage& msg) {
    switch (msg.kind) {
        case PanelMessage::kArmTimer:
            m_host.ArmTimer(msg.timerId, msg.timerMs);
            return;
        case PanelMessage::kKillTimer:
            m_host.KillTimer(msg.timerId);
            return;
        case PanelMessage::kPanel:
            break;
    }
    switch (msg.message) {
        case WM_PANEL_LINK_OPEN: OnPanelLinkOpen(); break;
        case WM_PANEL_LINK_CLOSED: OnPanelLinkClosed(msg.wParam != 0); break;
        case WM_PANEL_TRANSFER: OnPanelTransfer(static_cast<int>(msg.wParam), msg.lParam); break;
        case WM_PANEL_DOWNLOAD_START: OnPanelDownloadStart(msg.path, msg.lParam); break;
        case WM_PANEL_UPLOAD_START: OnPanelUploadStart(msg.path, msg.lParam); break;
        case WM_PANEL_JOB_DONE: OnPanelJobDone(static_cast<int>(msg.wParam)); break;
        default: break;
    }
}

// ---- timers -----------------------------------------------------------------

void TilePanel::OnTimer(int id) {
    CDeviceInfo& d = m_host.Device();
    // May be null, so each use below tests it first.
    ISerialJobs* port = m_host.Serial();
    switch (id) {
        case 1: TimerPoll(); break;
        case 2: TimerRunClock(); break;
        case 3: {
            // Timer 3 fires once: killing it first means that none of the early exits below can
            // leave it running.
            m_host.KillTimer(3);
            const int job = m.m_nSignalJob;
            std::string payload = m_host.SignalJobText(job);
            if (payload.empty()) break;
            const bool serialDnc = d.m_nTransferMode == kTransferSerialDnc;
            // For an ISO dialect, jobs 2 to 4 are framed by percent signs on lines of their own:
            // N1 becomes %, N1, % on three lines. Job 0 is a stored program and goes out without
            // an added frame.
            if (job >= 2 && job <= 4 && IsIsoDialect(d.m_nCodeType)) payload = "%\r\n" + payload + "\r\n%";
            CMessageItem item;
            item.m_nCode = CMD_DIRECT_SEND;
            item.m_nLayout = m.m_nLayout;
            item.m_nDevice = m.m_nDevice;
            item.m_bReady = 1;
            item.m_bNextFrame = 1;
            item.m_strPath = job == 0 ? m.m_strRequestPath : std::string{};
            item.m_strPayload = payload;
            // Measured before the program is prepared for sending, so the log line of job 0 gives
            // the length of the source text.
            const int64_t length = static_cast<int64_t>(payload.size());
            if (serialDnc) {
                // The wireless road carries controller codes only: a found
                // program goes out converted, listings and reply texts do not.
                if (job != 0 || !m_host.PrepareSignalProgram(m.m_strRequestPath, payload)) {
                    if (job == 2) m_host.Log(Cp936(u8"执行信号程序,发送程序列表数据"));
                    break;
                }
                SendEngine* engine = m_host.Engine();
                ICommContext* ctx = m_host.Context();
                if (!engine || !ctx) break;
                // Taken only when the job is sure to go through the engine, so the exits above use
                // up no sequence number.
                item.m_nSeq = engine->TakeSeq();
                // A result below 5 counts as a failed build, unless the item is marked as still
                // building; then it is queued all the same.
                if (BuildPacket(item, *ctx) < 5 && !item.m_bBuilding) break;
                // The device's queue and the pending list both get their entry before the queue is
                // serviced, so that call can find the new item.
                ctx->GetDevice(m.m_nLayout, m.m_nDevice).Queue().push_back(std::move(item));
                engine->g_pendingDevices.push_back(CSystemInfo::SelectedPair(m.m_nLayout, m.m_nDevice));
                m_host.ServiceSendQueue();
            } else {
                // During a running transfer the state is a different one, and the job is then
                // dropped, not put off, as the timer is already dead.
                if (m.m_nTransferState != kTilePortOpen || !port) break;
                port->Queue(m.m_nLayout, m.m_nDevice, std::move(item));
            }
            if (job == 0)
                m_host.Log(Fmt(u8"执行信号程序,开始直送程序,数据长度%d字节,路径%s",
                               {length, EscapeControlChars(m.m_strRequestPath)}));
            else if (job == 2)
                m_host.Log(Cp936(u8"执行信号程序,发送程序列表数据"));
            break;
        }
        case 4: TimerProgress(); break;
        case 5:
            SetProgress(-1);
            m_host.KillTimer(5);
            break;
        case 7:
            if (port && port->IsOpen(m.m_nLayout, m.m_nDevice)) break;
            // A number outside 1..1023 is never tried and stops the timer. A failed Open leaves
            // the timer armed for another attempt.
            if (d.m_nComPort >= 1 && d.m_nComPort <= 1023) {
                if (port && port->Open(m.m_nLayout, m.m_nDevice)) m_host.KillTimer(7);
            } else {
                m_host.KillTimer(7);
            }
            break;
        // Fails the running download by message, so that it ends in Result like a failure reported
        // from elsewhere, and sets the port idle.
        case 9: {
            m_host.KillTimer(9);
            PanelMessage msg;
            msg.message = WM_PANEL_TRANSFER;
            msg.wParam = 2;
            msg.lParam = kResultDownloadFailed;
            m_host.Post(msg);
            if (port) port->SetIdle(m.m_nLayout, m.m_nDevice);
            break;
        }
        // Differs from timer 9 in that the port's job is aborted, and this happens before the
        // failure is posted.
        case 10: {
            if (port) port->Abort(m.m_nLayout, m.m_nDevice);
            PanelMessage msg;
            msg.message = WM_PANEL_TRANSFER;
            msg.wParam = 2;
            msg.lParam = kResultDownloadFailed;
            m_host.Post(msg);
            m_host.KillTimer(10);
            break;
        }
        // Ends a serial upload. The text is taken over from the port before the host is asked to
        // process it; without a port m_strReceived keeps what it had.
        case 11: {
            m_host.KillTimer(11);
            if (port) m.m_strReceived = port->TakeReceived(m.m_nLayout, m.m_nDevice);
            PanelMessage msg;
            msg.message = WM_PANEL_TRANSFER;
            msg.wParam = 2;
            msg.lParam = kResultUploadDone;
            m_host.Post(msg);
            m_host.ProcessReceivedData();
            break;
        }
        case 12:
            if (port) port->Wake(m.m_nLayout, m.m_nDevice);
            break;
        case 13:
            // Only the low four bits tell whether the device runs, so 1, 17 and 33 all count as
            // running. The simulation stops when the device neither simulates nor runs.
            if (!d.m_bSimulating && (d.m_nRunState & 0x0F) != 1) {
                m_host.StopSimulation();
            } else if (d.m_nRunState != 17) {
                m_host.TraceDeviceUpdate();
            }
            break;
        case 14: TickLink(); break;
        case 15: TickTransfer(); break;
        // The counter sets how long the indicators go on: from 3, three ticks count down to 0 and
        // the fourth kills the timer. All four redraw.
        case 16:
            if (m.blinkCounter > 0)
                --m.blinkCounter;
            else
                m_host.KillTimer(16);
            m_host.RedrawIndicators();
            break;
        case 17: m_host.KillTimer(17); break;
        case 18: {
            if (!m_host.IsCurrentDevice()) {
                m_host.KillTimer(18);
                break;
            }
            const uint32_t now = m_host.Now();
            const double length = m.cutLength + d.m_dCutDone;
            // Unsigned subtraction gives the right interval even when the tick counter has wrapped
            // around between two samples.
            const uint32_t ms = now - m.lastSpeedTick;
            // Two samples in the same millisecond would divide by zero. A gain of 0.012 in 500 ms
            // gives 0.024, shown as 24.0 when m_bUnitMM is set.
            if (ms > 0) {
                double speed = (length - m.lastSpeedLength) / (ms * 0.001);
                if (d.m_taskTop.m_bUnitMM) speed *= 1000.0;
                // Not printf: under the desktop's locale it writes "12,5".
                char buf[400];
                // The 400 bytes hold any finite double in this form, as the largest has 309 digits
                // before the point. If the conversion fails, the label is emptied.
                const auto r = std::to_chars(buf, buf + sizeof buf, speed, std::chars_format::fixed, 1);
                m_host.SetSpeedLabel(r.ec == std::errc() ? std::string(buf, r.ptr) : std::string());
            }
            m.lastSpeedLength = length;
            m.lastSpeedTick = now;
            break;
        }
        default: break;
    }
}

// Works down a list of cases and stops at the first that fits: no link, items already queued,
// device offline, direct send running, simulation, a state request still on the wire. Only when
// none applies does the run state choose a new request.
void TilePanel::TimerPoll() {
    CDeviceInfo& d = m_host.Device();
    SendEngine* engine = m_host.Engine();
    ICommContext* ctx = m_host.Context();
    // FTP and local serial devices are not polled through the engine, so the timer ends itself for
    // them too.
    if (!m_host.LinkOpen() || d.m_nTransferMode == kTransferFtp || d.m_nTransferMode == kTransferLocalSerial ||
        !engine || !ctx) {
        m_host.KillTimer(1);
        return;
    }
    auto service = [&] { m_host.ServiceSendQueue(); };
    if (!d.m_queue.empty()) return service();
    // An offline device is sent nothing, and the timer slows to one look every two seconds.
    if (d.m_bOffline) {
        m_host.ArmTimer(1, 2000);
        return;
    }
    auto append = [&](uint8_t code, std::string payload, uint8_t tag) {
        CMessageItem item;
        item.m_nCode = code;
        item.m_nLayout = m.m_nLayout;
        item.m_nDevice = m.m_nDevice;
        item.m_nSeq = engine->TakeSeq();
        item.m_nTag = tag;
        item.m_strPayload = std::move(payload);
        // An item that cannot be built is dropped, though its sequence number is spent. A good one
        // is marked ready only once it is in the queue.
        if (BuildPacket(item, *ctx) < 5) return;
        d.m_queue.push_back(std::move(item));
        d.m_queue.back().m_bReady = 1;
    };
    const int l = m.m_nLayout, dv = m.m_nDevice;
    // A negative index means that no such item is on the wire, so a second run report is not added
    // while one is there. In that case the tick goes on to the checks below.
    if (d.m_bDirectRunning && engine->FindWireItemByKey(l, dv, CMD_RUN_REPORT) < 0) {
        append(CMD_RUN_REPORT, {}, 0);
        return service();
    }
    if (d.m_bSimulating) {
        append(CMD_POLL_STATUS, {}, PollStatusTag(d.m_nOptionBits2));
        return service();
    }
    // Allows one state request at a time, whichever of the three codes it used; without this a
    // slow device would collect a new one at every tick.
    if (engine->FindWireItemByKey(l, dv, CMD_POLL_STATUS) >= 0 || engine->FindWireItemByKey(l, dv, CMD_STATE_139) >= 0 ||
        engine->FindWireItemByKey(l, dv, CMD_STATE_140) >= 0)
        return;
    const uint8_t tag139 = (d.m_nOptionBits2 & 0x08) ? 126 : 123;
    // The low four bits choose the request: 17 and 33 are polled like 1. State 3 also looks at the
    // whole value, so 3 itself asks with 139 and 19 with 140.
    switch (d.m_nRunState & 0x0F) {
        case 1:
            if (m.pollGate && m_host.IsCurrentDevice()) {
                // The old count is compared, so starting from 0 the sixth pass sends the tracking
                // request and starts over. It goes out in addition to the state request below.
                if (m.m_nPollCount++ == 5) {
                    append(CMD_TRACKING_146, {}, 112);
                    m.m_nPollCount = 0;
                }
            }
            // Either of the two bits in 0x60 is enough to choose the 140 format.
            if (d.m_nMachineBits & 0x60)
                append(CMD_STATE_140, std::string(1, static_cast<char>(0xAA)), 127);
            else
                append(CMD_STATE_139, {}, tag139);
            break;
        case 2: append(CMD_STATE_139, {}, 126); break;
        case 3:
            if (d.m_nRunState < 16)
                append(CMD_STATE_139, {}, 126);
            else
                append(CMD_STATE_140, {}, 127);
            break;
        case 4: append(CMD_STATE_140, {}, 127); break;
        default: append(CMD_POLL_STATUS, {}, PollStatusTag(d.m_nOptionBits2)); break;
    }
    // Brings the timer back to the normal pace after the longer waits of 500 or 2000 ms set
    // elsewhere.
    m_host.ArmTimer(1, 200);
    if (m.displayMode == 1) {
        if (m.blinkArmed)
            m.blinkArmed = 0;
        else if ((d.m_nRunState & 0x0F) == 1)
            m_host.ArmTimer(2, 500);
    }
    service();
}

void TilePanel::TimerRunClock() {
    CDeviceInfo& d = m_host.Device();
    if (!m_host.LinkOpen() && !d.m_bSimulating) {
        m_host.KillTimer(2);
        return;
    }
    m.blinkArmed = 1;
    // The counter flips between 0 and 1, and the time is renewed only on the change to 1. At the
    // 500 ms set by TimerPoll that is once a second.
    if (d.m_nRunState == 1 || d.m_nRunState == 33) {
        m.blinkCounter = m.blinkCounter ? 0 : 1;
        if (m.blinkCounter == 1) ShowRunTime();
    }
    if ((d.m_nRunState & 0x0F) != 1) {
        ShowRunTime();  // the run's whole time, clock stopped
        m_host.KillTimer(2);
        m_host.RedrawIndicators();
    }
}

void TilePanel::ShowRunTime() {
    m.m_strRunTime = FormatRunTime(DeviceRunSeconds(m_host.Device(), m_host.Now()));
    m_host.SetRunTimeLabel(m.m_strRunTime);
}

void TilePanel::TimerProgress() {
    const uint8_t st = m.m_nTransferState;
    // Stops the timer if the transfer ended without passing through Result, such as when the link
    // closed.
    if (st != kTileFtpDownload && st != kTileFtpUpload && st != kTileSerialDownload && st != kTileSerialUpload) {
        m_host.KillTimer(4);
        return;
    }
    // The figures change at every sixth tick, which is 1.2 s at the 200 ms set by the start
    // messages, while the link box is redrawn at each tick.
    if (++m.progressTick > 5) {
        m.progressTick = 0;
        if (st == kTileFtpDownload || st == kTileSerialDownload) {
            const uint32_t now = m_host.Now();
            if (m.remainingStarted) {
                // Guards the division and skips a stalled transfer, whose last estimate stays. If
                // 2000 bytes took 10000 ms and 6000 are left, the result is 10000 * 6000 / 2000 *
                // 0.001 = 30 seconds.
                if (m.m_nBytesSent > m.remainingStartBytes) {
                    const double elapsed = static_cast<double>(TicksSince(m.remainingStartTick, now));
                    const double left = static_cast<double>(m.m_nBytesTotal - m.m_nBytesSent);
                    const double done = static_cast<double>(m.m_nBytesSent - m.remainingStartBytes);
                    m.m_strRemaining = FormatRemaining(static_cast<int64_t>(elapsed * left / done * 0.001));
                }
            } else if (m.m_nBytesSent > 100) {
                // Measuring begins at the first check that finds more than 100 bytes sent; the
                // bytes sent before it do not count towards the speed.
                m.remainingStarted = true;
                m.remainingStartTick = now;
                m.remainingStartBytes = m.m_nBytesSent;
                m.m_strRemaining.clear();
            }
            // A download of unknown size shows no percent rather than dividing by zero.
            SetProgress(m.m_nBytesTotal > 0 ? static_cast<int>(m.m_nBytesSent * 100 / m.m_nBytesTotal) : -1);
        } else {
            // An upload carries no total: the bar stays empty, the link box
            // animates and the byte count goes on.
            SetProgress(-1);
        }
    }
    m_host.RedrawLinkBox();
}

void TilePanel::TickLink() {
    CDeviceInfo& d = m_host.Device();
    const uint32_t now = m_host.Now();
    const uint32_t ms = now - m.lastLinkTick;
    const double length = m.cutLength + d.m_dCutDone;
    if (ms > 10000) {
        const double speed = (length - m.lastLinkLength) / (ms * 0.001);
        // A pause gives no positive speed, and the last good one is then kept.
        if (speed > 0) {
            m.linkSpeed = speed;
            m.linkSpeedValid = true;
        }
        m.lastLinkTick = now;
    }
    m.lastLinkLength = length;
    m_host.ShowRemainingTime();
}

// Sets the time and the length together, so that the next TickLink measures from this moment and
// not from an older sample.
void TilePanel::StartLinkSample() {
    m.lastLinkTick = m_host.Now();
    m.lastLinkLength = m.cutLength + m_host.Device().m_dCutDone;
}

// Measures progress by m_dJumpDone, where TickLink uses m_dCutDone, and takes a new speed at each
// tick that is at least a millisecond after the last.
void TilePanel::TickTransfer() {
    CDeviceInfo& d = m_host.Device();
    const uint32_t now = m_host.Now();
    const uint32_t ms = now - m.lastTransferTick;
    const double length = m.cutLength + d.m_dJumpDone;
    if (ms > 0) {
        m.transferSpeed = (length - m.lastTransferLength) / (ms * 0.001);
        // Unlike in TickLink, a speed of zero or less replaces the old value, so readers must look
        // at this flag before they use the speed.
        m.transferSpeedValid = m.transferSpeed > 0;
    }
    m.lastTransferLength = length;
    m.lastTransferTick = now;
}

}  // namespace sparvik
