/*
 * Turns a send or cancel command into work for each selected device. Both send roads run
 * CanSendToDevice first, which refuses the whole command when one device fails, and then walk the
 * selection and branch on each device's transfer mode. QueueSerial hands a job to the port, while
 * QueueWireless appends an item to the device's own queue and enters the device in the send
 * engine's pending list. The engine is serviced after the walk, so the items of several devices
 * are queued together. CancelSelected undoes this: it empties the queue, asks the controller to
 * cancel and resets the tile.
 */
#include "comm/transfer_planner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <climits>

#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "config/device_program_text.h"
#include "config/log_file.h"
#include "config/system_info.h"
#include "core/code_dialect.h"
#include "core/field_number.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

int PairLayout(uint16_t p) { return CSystemInfo::PairLayout(p); }
int PairDevice(uint16_t p) { return CSystemInfo::PairDevice(p); }

// The whole queue is searched, not just its front, because a program item may wait behind a poll
// or a settings item.
bool HoldsProgramItem(const std::vector<CMessageItem>& queue) {
    return std::any_of(queue.begin(), queue.end(), [](const CMessageItem& i) {
        return i.m_nCode == CMD_STORE_PROGRAM || i.m_nCode == CMD_DIRECT_SEND;
    });
}

// The name without folder and extension.
std::string BareName(const std::string& path) {
    std::string name(Cp936FileName(path));
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A dot counts only inside the file name, which starts at cut. In "D:\cad.v2\part" the name starts
// at 10 and the last dot is at 6, so the path comes back unchanged; "D:\cad\part.dxf" becomes
// "D:\cad\part".
std::string WithoutExtension(const std::string& path) {
    const size_t cut = path.size() - Cp936FileName(path).size();
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < cut ? path : path.substr(0, dot);
}

// The length is the payload's byte count, so it reads 0 when the item carries no payload. Control
// characters in the path are escaped, which keeps the entry on one line.
std::string StartLine(bool direct, int64_t length, const std::string& path) {
    const std::string f = Cp936(u8"%s程序开始,数据长度%d字节,路径%s");
    return CLogFile::FormatMessage(f.c_str(), {direct ? Cp936(u8"直送") : Cp936(u8"送存"), length,
                                               EscapeControlChars(path)});
}

}  // namespace

// The figure saturates at 65535 (the send says so in the device's log),
// rather than keep the low 16 bits: 70,000 would show as 4,464.
uint16_t TransferPlanner::SizeFigureOf(double trackLength) {
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // lengths. The upper bound is tested before the cast, since converting a double outside the
    // target's range is undefined. 1234.9 gives 1234.
    if (!(trackLength > 0.0)) return 0;
    return trackLength >= 65535.0 ? 65535 : static_cast<uint16_t>(trackLength);
}

// On failure mm keeps its old value, so a caller must look at the result first.
bool TransferPlanner::ParseThickness(const std::string& text, double& mm) {
    const FieldReading r = ReadField(text, kThicknessField);
    if (!r) return false;
    mm = *r.value;
    return true;
}

// All or nothing: the first device that fails ends the check with one message, and no device has
// been changed by then. An empty selection is refused as well.
bool TransferPlanner::CanSendToDevice(int codeType) {
    const std::vector<uint16_t> sel = m_env.Selection();
    if (sel.empty()) {
        m_env.ShowInfo(Cp936(u8"请选择需要发送程序的设备"));
        return false;
    }
    for (uint16_t p : sel) {
        const int l = PairLayout(p), dv = PairDevice(p);
        CDeviceInfo& d = m_env.Device(l, dv);
        // A device with a 3B dialect takes code type 0, and also type 1 unless its mode is
        // kTransferControllerA. A device with another dialect takes type 2 alone. A mixed
        // selection of both kinds therefore cannot pass with one program.
        const bool ok = Is3BDialect(d.m_nCodeType)
                            ? (codeType == 0 || (codeType == 1 && d.m_nTransferMode != kTransferControllerA))
                            : codeType == 2;
        if (!ok) {
            m_env.ShowInfo(Cp936(u8"设备代码类型不符。"));
            return false;
        }
        // A program item still in the queue means an earlier send has not finished, so a second
        // one is not stacked behind it.
        if (d.m_nTransferMode < 6 && HoldsProgramItem(d.m_queue)) {
            m_env.ShowInfo(Cp936(u8"设备正在传送程序。"));
            return false;
        }
        if (d.m_nTransferMode == kTransferLocalSerial) {
            ISerialJobs* port = m_env.Serial();
            if (!port || !port->IsOpen(l, dv)) {
                m_env.ShowInfo(Cp936(u8"所选设备串口未能正确打开。"));
                return false;
            }
            // For a serial device the tile state shows a running transfer in either direction;
            // uploads and downloads both block the send.
            const TileModel* t = m_env.Tile(l, dv);
            if (t && (t->m_nTransferState == kTileSerialDownload || t->m_nTransferState == kTileSerialUpload)) {
                m_env.ShowInfo(Cp936(u8"设备正在传送程序。"));
                return false;
            }
        }
    }
    return true;
}

// An empty selected text asks for the whole program. No second profile is passed on this road, and
// the line range 0 to INT_MAX leaves nothing out.
void TransferPlanner::FillWorkingPair(CDeviceInfo& device, CEntityData& program, const std::string& selected) {
    ProgramTextContext ctx;
    m_env.FillTextContext(ctx);
    ctx.selectedText = selected;
    BuildProgramText(device, program, nullptr, kProgramWhole, 0, INT_MAX, false, ctx);
}

// Returns false without a message when the port, the tile or the idle state is missing. A message
// appears only when the port itself refuses the job and reports a transfer in progress.
bool TransferPlanner::QueueSerial(int layout, int device, const std::string& path, const std::string& payload,
                                  int codeType, bool deletePauses) {
    ISerialJobs* port = m_env.Serial();
    TileModel* tile = m_env.Tile(layout, device);
    if (!port || !tile || tile->m_nTransferState != kTilePortOpen) return false;
    CMessageItem job;
    job.m_nCode = CMD_DIRECT_SEND;
    job.m_nLayout = layout;
    job.m_nDevice = device;
    job.m_strPath = path;
    job.m_strPayload = payload;
    // An empty payload leaves no next frame to send, so the flag stays 0; QueueWireless follows
    // the same rule.
    job.m_bNextFrame = payload.empty() ? 0 : 1;
    job.m_nTag = static_cast<uint8_t>(codeType);
    m_env.Device(layout, device).m_bDeletePauses = deletePauses ? 1 : 0;
    if (port->Queue(layout, device, std::move(job))) {
        // The names are written after the port has accepted the job, so a refused send leaves the
        // tile showing the transfer it already has.
        tile->m_strSendName = path;
        tile->m_strRequestPath = path;
        return true;
    }
    // The tile showed the port idle, but the port had begun a transfer of
    // its own (a reception whose first bytes the tile has not heard of yet):
    // the send is refused, and what the machine sends is kept.
    const uint8_t state = port->PortState(layout, device);
    if (state == kTileSerialUpload)
        m_env.ShowInfo(Cp936(u8"设备正在接收程序。"));
    else if (state == kTileSerialDownload)
        m_env.ShowInfo(Cp936(u8"设备正在传送程序。"));
    return false;
}

// Queues one program for one device of the wireless controller, with the receiver settings ahead
// of it if they have not been sent. Returns false when no packet could be built, and the caller
// then leaves the role of first device to the next one.
bool TransferPlanner::QueueWireless(int layout, int device, CEntityData&, const std::string& path,
                                    const std::string& payload, bool direct, bool deletePauses, uint16_t sizeFigure,
                                    bool first) {
    SendEngine& engine = m_env.Sender();
    ICommContext& ctx = m_env.Comm();
    CDeviceInfo& d = m_env.Device(layout, device);
    // A new send gives an offline device a fresh start: the flag and both counters are cleared
    // together, so old counts do not carry over.
    if (d.m_bOffline) {
        d.m_bOffline = 0;
        d.m_nOfflineCount1 = d.m_nOfflineCount2 = 0;
        m_env.RepaintTile(layout, device);
    }
    auto& queue = d.m_queue;
    // A status poll at the tail that has not gone out is dropped, so the program need not wait
    // behind it. One already sent (m_nSent above 0) stays.
    if (!queue.empty() && queue.back().m_nCode == CMD_POLL_STATUS && queue.back().m_nSent == 0) queue.pop_back();
    if (!d.m_bSettingsSent) {
        CMessageItem settings;
        settings.m_nCode = CMD_RECEIVER_SETTINGS;
        settings.m_nLayout = layout;
        settings.m_nDevice = device;
        settings.m_nSeq = engine.TakeSeq();
        // A result below 5 means no usable packet. The settings item is then left out, but the
        // program is still queued.
        if (BuildPacket(settings, ctx) >= 5) {
            queue.push_back(std::move(settings));
            queue.back().m_bReady = 1;
        }
    }
    // The tile gets its size figure before BuildPacket runs for the program, because a conversion
    // begun there can read the figure from the tile.
    if (TileModel* t = m_env.Tile(layout, device)) {
        t->sizeFigure = sizeFigure;
        t->shownSizeFigure = sizeFigure;
        t->m_strSendName = std::string(Cp936FileName(path));
    }
    d.m_bDeletePauses = deletePauses ? 1 : 0;
    CMessageItem item;
    item.m_nCode = direct ? CMD_DIRECT_SEND : CMD_STORE_PROGRAM;
    item.m_nLayout = layout;
    item.m_nDevice = device;
    item.m_nSeq = engine.TakeSeq();
    item.m_strPath = path;
    item.m_strPayload = payload;
    item.m_bNextFrame = payload.empty() ? 0 : 1;
    const int length = BuildPacket(item, ctx);
    // A short result is accepted while m_bBuilding is set, since a worker is still preparing the
    // item. Short and not building means failure, and nothing is queued.
    if (length < 5 && !item.m_bBuilding) return false;
    queue.push_back(std::move(item));
    queue.back().m_bReady = 1;
    auto& pending = engine.g_pendingDevices;
    const uint16_t pair = CSystemInfo::SelectedPair(layout, device);
    // The device is inserted at the engine's cursor rather than at the end, so it comes up next.
    // The cursor is first brought into range: -1 becomes 0, and 7 with two pending entries becomes
    // 2, which is a valid insert position.
    const size_t at = std::min(static_cast<size_t>(std::max(engine.g_pendingCursor, 0)), pending.size());
    pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(at), pair);
    // The first device queued by a command becomes the point from which the engine's rotating scan
    // starts; later devices of the same command must not move it.
    if (first) {
        engine.g_lastLayout = layout;
        engine.g_lastDevice = device;
    }
    m_env.DrainPacketRing();
    m_env.Log(d, StartLine(direct, static_cast<int64_t>(payload.size()), path));
    return true;
}

// Settles everything about the program first (entry, code type, thickness, edited text) and only
// then touches the devices. A store and a direct send share this road; choice.direct decides
// between them.
void TransferPlanner::StartFileTransfer(const TransferChoice& choice) {
    if (choice.fileName.empty()) {
        m_env.ShowInfo(Cp936(u8"请在程序管理的文件列表区选择需操作的程序"));
        return;
    }
    bool wasListed = false;
    CEntityData* program = m_env.FindOrAddFile(choice.fileName, wasListed);
    if (!program) {
        m_env.ShowInfo(Cp936(u8"请在程序管理的文件列表区选择需操作的程序"));
        return;
    }
    const bool trackFile = program->m_nSourceKind == 1;
    // The side panel's check applies to a program that was already in the list; one just added by
    // this call goes on without it.
    if (wasListed && !trackFile && program->m_nTrackMode == 1 && !m_env.ValidateTaperProgram(*program)) return;
    if (program->m_nCodeKind < 0) program->m_nCodeKind = m_env.DetectCodeType(*program);
    // The clamp limits the local copy alone; the program keeps the code kind that was detected.
    const int codeType = std::clamp(program->m_nCodeKind, 0, 2);
    if (program->m_nTrackMode == 0 && !trackFile) {
        // An empty box keeps the program's thickness; anything else is a
        // thickness of the field or the send stops with the field's message
        // (a cast of 1e36 to float once stored infinity).
        const bool blank = choice.thicknessText.find_first_not_of(" \t") == std::string::npos;
        if (!blank) {
            const FieldReading r = ReadField(choice.thicknessText, kThicknessField);
            if (!r) {
                m_env.ShowInfo(Utf8ToCp936(r.message));
                return;
            }
            // The box is in millimetres, while a program not in millimetres holds micrometres: 1.5
            // is stored as 1500.
            program->m_fThickness = static_cast<float>(program->m_bUnitMM ? *r.value : *r.value * 1000.0);
        }
    }
    const std::vector<uint16_t> sel = m_env.Selection();
    // With nothing selected, a type 0 program can still run on the virtual device. Other cases
    // fall through to CanSendToDevice, which asks for a selection.
    if (sel.empty() && codeType == 0 && m_env.CurrentIsVirtual()) {
        if (!m_env.Ask(Cp936(u8"请选择需要操作的设备，点“是”将加载程序到虚拟设备仿真切割，点“否”直接退出。"))) return;
        CEntityData* bottom = nullptr;
        // A track mode of 2 or more needs a second profile; without it there is nothing complete
        // to simulate.
        if (program->m_nTrackMode >= 2 && !(bottom = m_env.FindBottomProfile(*program))) return;
        m_env.SimulateOnVirtual(*program, bottom);
        return;
    }
    if (!CanSendToDevice(codeType)) return;

    // False only when the code was edited and the user answered No to a whole send; the payload
    // then stays empty. On Yes the edited text replaces the program's text and is parsed at once,
    // before any working pair is built from it. A partial send skips the question, as the selected
    // lines are what goes out.
    bool sendShown = !choice.codeEdited;
    if (choice.codeEdited) {
        sendShown = choice.partial ||
                    m_env.Ask(Cp936(u8"程序已修改，发送修改后的程序请按\"是\"，发送未修改程序请按\"否\""));
        if (sendShown && !choice.partial) {
            program->m_strText = choice.codeText;
            m_env.ReparseProgram(*program);
        }
    }
    // A partial send with no selected text is treated as a whole one, with -1 for both line
    // numbers.
    const bool partial = choice.partial && !choice.selectedText.empty();
    const int first = partial ? choice.selFirstLine : -1, last = partial ? choice.selLastLine : -1;
    m_env.StopWatchdog();
    const std::string path = !choice.filePath.empty()            ? choice.filePath
                             : program->m_strFileName.empty() ? choice.fileName
                                                              : program->m_strFileName;
    bool firstQueued = true;
    for (uint16_t p : sel) {
        const int l = PairLayout(p), dv = PairDevice(p);
        CDeviceInfo& d = m_env.Device(l, dv);
        d.m_nLastProgramType = codeType;
        const int mode = d.m_nTransferMode;
        if (mode == kTransferFtp) continue;
        if (mode == kTransferLocalSerial) {
            ISerialJobs* port = m_env.Serial();
            // The port takes direct sends only, so a store passes over a serial device without a
            // message.
            if (!choice.direct || !port || !port->IsOpen(l, dv)) continue;
            const TileModel* t = m_env.Tile(l, dv);
            if (!t || t->m_nTransferState != kTilePortOpen) continue;
            // The machine is sent the program text the working pair now holds.
            if (partial || !m_env.PairPrepared(l, dv))
                FillWorkingPair(d, *program, partial ? choice.selectedText : std::string{});
            QueueSerial(l, dv, path, sendShown || partial ? d.m_workTop.m_strText.Get() : std::string{}, codeType,
                        choice.deletePauses);
            continue;
        }
        if (mode <= kTransferSerialDnc) {
            if (!m_env.LinkOpen() || d.m_nAddress == kNoAddress) continue;
            if (mode == kTransferSerialDnc && !Is3BDialect(d.m_nCodeType) && m_env.ControllerVersion() == 1) continue;
            std::string payload;
            if (partial)
                payload = choice.selectedText + (Is3BDialect(d.m_nCodeType) ? "\r\nDD" : "");
            else if (sendShown)
                payload = choice.codeEdited ? choice.codeText : program->m_strText.Get();
            std::string itemPath = path;
            // The folder is dropped along with the extension here: "D:\nc\P1.nc" is sent as
            // "P1.iso".
            if (codeType == 2 && d.m_nCodeType == kDialectIsoVariant) itemPath = BareName(path) + ".iso";
            // A prepared pair holds the whole program, so a partial send refills it even when
            // PairPrepared says yes.
            if (partial || !m_env.PairPrepared(l, dv))
                FillWorkingPair(d, *program, partial ? choice.selectedText : std::string{});
            if (QueueWireless(l, dv, *program, itemPath, payload, choice.direct, choice.deletePauses,
                              program->m_nCutLength, firstQueued))
                firstQueued = false;
            continue;
        }
        // Programming-controller systems.
        if (m_env.LinkOpen()) {
            // Only the low four bits of the run state are compared: 0x21 masks to 1 and blocks the
            // send, 0x20 masks to 0 and lets it through.
            if (d.m_nAddress != kNoAddress && !d.m_bOffline && (d.m_nRunState & 0x0F) != 1) {
                // The user's pause choice replaces the device's own setting just for the call and
                // is put back afterwards, so one send does not change the stored setting.
                const int32_t keep = d.m_bDeletePauseCode;
                d.m_bDeletePauseCode = choice.deletePauses ? 1 : 0;
                m_env.SendTaskToDevice(l, dv, first, last);
                d.m_bDeletePauseCode = keep;
            } else if (sel.size() == 1) {
                m_env.CheckDeviceReady(l, dv);
            }
        } else if (d.m_nAddress == kNoAddress) {
            CEntityData* bottom = nullptr;
            if (program->m_nTrackMode >= 2 && !(bottom = m_env.FindBottomProfile(*program))) return;
            m_env.AssignTask(l, dv, *program, bottom, first, last);
        }
    }
    m_env.EnableCancelButton(m_env.IsSelectionBusy());
    m_env.Sender().ServiceSendQueue(-1, true, true);
}

// Devices that can take an item get one; the others are at most loaded with the task. The result
// tells whether something was queued, so a selection that was only loaded returns false.
bool TransferPlanner::SendCodeToDevice(const ViewProgram& view, bool direct) {
    const bool iso = view.dialect == kDialectIsoVariant;
    if (!CanSendToDevice(iso ? 2 : 0)) return false;
    const std::string name = iso ? BareName(view.drawingPath) + ".iso" : WithoutExtension(view.drawingPath);
    const int recorded = view.dialect < 2 ? 0 : 2;
    const uint16_t figure = SizeFigureOf(view.trackLength);
    m_env.StopWatchdog();
    bool firstQueued = true, queued = false;
    for (uint16_t p : m_env.Selection()) {
        const int l = PairLayout(p), dv = PairDevice(p);
        CDeviceInfo& d = m_env.Device(l, dv);
        d.m_nLastProgramType = recorded;
        const int mode = d.m_nTransferMode;
        bool served = false;
        if (mode <= kTransferControllerC) {
            served = m_env.LinkOpen() && d.m_nAddress != kNoAddress;
            if (mode == kTransferControllerA && (d.m_nRunState & 0x0F) != 0) served = false;
            if (mode == kTransferSerialDnc && !Is3BDialect(d.m_nCodeType) && m_env.ControllerVersion() == 1)
                served = false;
        } else if (mode == kTransferLocalSerial) {
            // A store cannot be served through the serial port, so such a device is only loaded.
            served = direct && m_env.Serial() && m_env.Serial()->IsOpen(l, dv);
        }
        if (!served) {
            // Loaded, and nothing queued: such a device cannot take an item.
            if (view.task) m_env.AssignTask(l, dv, *view.task, view.taskBottom, view.firstLine, view.lastLine);
            continue;
        }
        if (mode == kTransferControllerA) continue;
        if (view.task) {
            ProgramTextContext ctx;
            m_env.FillTextContext(ctx);
            const int firstIndex = std::max(view.firstLine, 0);
            const int end = view.lastLine < 0 ? INT_MAX : view.lastLine + 1;
            BuildProgramText(d, *view.task, view.taskBottom, kProgramWhole, firstIndex, end, true, ctx);
        }
        if (mode == kTransferLocalSerial) {
            // With a task, the text comes from the working pair just built, so the line range
            // holds for it. Without one, the view's code is sent with the device's end line added.
            std::string text = view.task ? d.m_workTop.m_strText.Get() : view.codeText + kDeviceEndLine;
            if (QueueSerial(l, dv, WithoutExtension(view.drawingPath), text, 0, false)) queued = true;
            continue;
        }
        const std::string payload = view.codeText + (iso ? "N      T85 T87 M02;\r\n%" : kDeviceEndLine);
        // A wireless item needs a task, since the working pair is filled from it; a view without
        // one queues nothing here.
        if (view.task && QueueWireless(l, dv, *view.task, name, payload, direct, false, figure, firstQueued)) {
            firstQueued = false, queued = true;
            // The figure is what the machine shows of the program's length;
            // its 16 bits hold no more. The program itself goes whole, and
            // the log says the machine shows less than the length.
            if (!(view.trackLength < 65536.0) && view.trackLength > 0.0)
                m_env.Log(d, CLogFile::FormatMessage(
                                 Cp936(u8"轨迹长度 %s 超出设备显示的程序长度范围（0 到 65535），设备显示 65535。").c_str(),
                                 {ShortNumber(std::trunc(view.trackLength))}));
        }
    }
    m_env.EnableCancelButton(m_env.IsSelectionBusy());
    m_env.Sender().ServiceSendQueue(-1, true, true);
    return queued;
}

// Serial devices are only stopped at their port; for the rest the queue is emptied and the tile
// reset here, whether or not a cancel request can be sent.
void TransferPlanner::CancelSelected() {
    SendEngine& engine = m_env.Sender();
    ICommContext& ctx = m_env.Comm();
    for (uint16_t p : m_env.Selection()) {
        const int l = PairLayout(p), dv = PairDevice(p);
        if (!m_env.IsRealDevice(l, dv)) continue;
        CDeviceInfo& d = m_env.Device(l, dv);
        TileModel* t = m_env.Tile(l, dv);
        if (d.m_nTransferMode == kTransferLocalSerial) {
            // A serial transfer is stopped at its port; the tile hears of it
            // as a failed download.
            if (t && (t->m_nTransferState == kTileSerialDownload || t->m_nTransferState == kTileSerialUpload)) {
                if (ISerialJobs* port = m_env.Serial()) port->Abort(l, dv);
                PanelMessage m;
                m.message = WM_PANEL_TRANSFER;
                m.wParam = 2;
                m.lParam = kResultDownloadFailed;
                m_env.PostPanel(l, dv, m);
            }
            continue;
        }
        auto& queue = d.m_queue;
        // A store item is looked for first, wherever it stands, and a direct send only if there is
        // none.
        auto it = std::find_if(queue.begin(), queue.end(),
                               [](const CMessageItem& i) { return i.m_nCode == CMD_STORE_PROGRAM; });
        if (it == queue.end())
            it = std::find_if(queue.begin(), queue.end(),
                              [](const CMessageItem& i) { return i.m_nCode == CMD_DIRECT_SEND; });
        // This must come before queue.clear(), which destroys the item: its worker has to be
        // stopped while the item still exists.
        if (it != queue.end() && it->m_bBuilding && it->m_nSent == 0) m_env.CancelBuilding(*it);
        queue.clear();
        // The cancel request goes to a device the controller can reach.
        if (d.m_nTransferMode <= kTransferControllerC && d.m_nAddress != kNoAddress) {
            CMessageItem cancel;
            cancel.m_nCode = CMD_TRANSFER_CANCEL;
            cancel.m_nLayout = l;
            cancel.m_nDevice = dv;
            cancel.m_nSeq = engine.TakeSeq();
            if (BuildPacket(cancel, ctx) >= 5) {
                cancel.m_bReady = 1;
                // The request goes to the engine's wire queue, not the device's own queue that was
                // just emptied, and the engine is serviced at once so it does not wait for the
                // other selected devices.
                engine.g_wireQueue.push_back(std::move(cancel));
                engine.ServiceSendQueue(-1, true, true);
            }
        }
        if (t) {
            t->remainingStarted = false;
            t->m_nTransferState = kTileIdle;
            // -1 marks that no progress is shown, as distinct from a transfer at 0 percent.
            t->percent = -1;
        }
        d.m_bTransferring = 0;
        d.m_bDirectRunning = 0;
        if (d.m_nTransferMode < 3) m_env.RepaintTile(l, dv);
        m_env.ArmTileTimer(l, dv, 1, 500);
        m_env.UpdateTip(l, dv);
    }
}

}  // namespace sparvik
