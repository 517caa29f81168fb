/*
 * Builds the operator panel for one machine from a table of numbered controls, and turns clicks,
 * hotkeys and option changes into commands for the current device. A click or hotkey becomes a
 * MachineButton, a planning function turns that and the machine state into a plan, and the panel
 * carries the plan out: messages, questions, dialogs, local state, commands. The host owns the
 * device records; the panel looks them up anew in each handler and writes some fields back. In the
 * other direction UpdateFromDevice reads the record and sets lamps, arrows and displays. Widgets
 * are found by id in maps that Build fills, so Build must run before anything else touches them.
 */
#include "control/ui/machine_panel.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>

#include "config/device_info.h"
#include "control/hf_params.h"
#include "control/ui/hf_param_panel.h"
#include "core/machine_fields.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/analog_display.h"
#include "widgets/instrument_extra.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {

namespace {

// A COLORREF keeps blue in the high byte and red in the low one; with three equal bytes the greys
// read the same in either order.
constexpr COLORREF kPanelGrey = 0xC1C1C1;
constexpr COLORREF kCaptionGrey = 0x787878;

struct SwitchDef {
    int id;
    const char8_t* caption;
    // With span 1, col and row are grid cells. With span 2, col only picks the side: 0 is the left
    // half, any other value the right half, so 2 does not mean the third column here.
    int col, row, span;
};
// Three columns of switches; row 7 holds the two wide ones.
constexpr SwitchDef kSwitches[] = {
    {1131, u8"开启  F3", 0, 0, 1}, {1132, u8"关闭  F3", 1, 0, 1}, {1133, u8"进给  F4", 2, 0, 1},
    {1135, u8"执行 F9", 0, 1, 1},  {1123, u8"暂停   F11", 1, 1, 1}, {1136, u8"退出", 2, 1, 1},
    {1137, u8"模拟", 0, 2, 1},     {1145, u8"反割", 1, 2, 1},      {1138, u8"回退", 2, 2, 1},
    {1146, u8"停机", 0, 3, 1},     {1144, u8"回零", 1, 3, 1},      {1119, u8"移点", 2, 3, 1},
    {1130, u8"段停", 0, 4, 1},     {1187, u8"调速", 1, 4, 1},      {1127, u8"图形", 2, 4, 1},
    {1134, u8"2D/3D", 0, 5, 1},    {1188, u8"开丝桶", 1, 5, 1},    {1190, u8"关丝桶", 2, 5, 1},
    {1147, u8"加载程序", 0, 6, 1}, {1189, u8"开水泵", 1, 6, 1},    {1191, u8"关水泵", 2, 6, 1},
    {1194, u8"辅组座标X'操作", 0, 7, 2}, {1195, u8"光栅座标X''操作", 2, 7, 2},
};

// Gives nullopt for ids that have no planned action, such as 1136 or 1127; OnControlClicked then
// handles those itself. A new switch needs an entry in kSwitches and either a case here or one
// there, otherwise its click does nothing.
std::optional<MachineButton> ButtonOf(int id) {
    switch (id) {
        case 1131: return MachineButton::HfOn;
        case 1132: return MachineButton::HfOff;
        case 1133: return MachineButton::Feed;
        case 1135: return MachineButton::Execute;
        case 1123: return MachineButton::Pause;
        case 1137: return MachineButton::Simulate;
        case 1145: return MachineButton::Backward;
        case 1138: return MachineButton::BackOff;
        case 1146: return MachineButton::Stop;
        case 1144: return MachineButton::ReturnZero;
        case 1119: return MachineButton::MoveToPoint;
        case 1130: return MachineButton::BlockStop;
        case 1187: return MachineButton::Speed;
        case 1194: return MachineButton::AuxCoordinates;
        case 1195: return MachineButton::GratingCoordinates;
        case 1188: return MachineButton::DrumOn;
        case 1190: return MachineButton::DrumOff;
        case 1189: return MachineButton::PumpOn;
        case 1191: return MachineButton::PumpOff;
        default: return std::nullopt;
    }
}

// Two overloads for two encodings: literals of this file are UTF-8, while std::string texts from
// the planning functions and the device name are code page 936. The argument type picks the
// conversion, so a UTF-8 text put in a std::string would come out garbled.
QString Q(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }
QString Q(const std::string& cp936) { return FromCp936(cp936); }

}  // namespace

bool CMachinePanel::Online(const CDeviceInfo& d) { return d.m_bOffline == 0; }

// Only creates the widgets. Lamp states, check marks and values are filled in by OnInitDialog,
// which needs a device record.
CMachinePanel::CMachinePanel(ControlHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("machinePanel"));
    Build();
}

// Every widget gets the panel as parent, so Qt deletes it with the panel; the maps hold plain
// pointers for lookup and own nothing.
void CMachinePanel::Build() {
    // Rows as tight as the captions allow: the side page is about 310 pixels
    // high, and the option check boxes must show without scrolling; only the
    // tracking and speed-limit row lies below it.
    const int x0 = 8, colW = 102, gap = 5, rowH = 26, y0 = 30, step = 29;
    for (const SwitchDef& s : kSwitches) {
        auto* lamp = new CiSwitchLedX(this);
        lamp->SetButtonFace(true);
        lamp->SetCaption(Q(s.caption));
        // Two wide switches share the width of three columns with one gap between them: (306 + 10
        // - 5) / 2 = 155 after integer division. The right one starts at 8 + 155 + 5 = 168 and
        // ends at 323, one pixel short of the third column's edge at 324.
        const int w = s.span == 1 ? colW : (3 * colW + 2 * gap - gap) / 2;
        const int x = s.span == 1 ? x0 + s.col * (colW + gap) : (s.col == 0 ? x0 : x0 + w + gap);
        lamp->setGeometry(x, y0 + s.row * step, w, rowH);
        m_lamps[s.id] = lamp;
        // The id is captured by value, so each lamp keeps its own number after the loop has moved
        // on.
        connect(lamp, &CiSwitchLedX::clicked, this, [this, id = s.id] { OnControlClicked(id); });
    }
    auto label = [this](int id, const char8_t* caption, QRect r) {
        auto* l = new CiLabelX(this);
        l->SetCaption(Q(caption));
        l->setGeometry(r);
        m_labels[id] = l;
        return l;
    };
    label(1028, u8"高频", QRect(x0, 4, 40, 22));
    label(1030, u8"加工", QRect(x0 + 160, 4, 40, 22));
    auto arrow = [this](int id, bool left, QRect r) {
        auto* a = new CiLedArrowX(this, left);
        a->setGeometry(r);
        m_arrows[id] = a;
    };
    arrow(1083, false, QRect(x0 + 44, 7, 26, 16));
    arrow(1084, true, QRect(x0 + 74, 7, 26, 16));
    arrow(1087, false, QRect(x0 + 204, 7, 26, 16));
    arrow(1088, true, QRect(x0 + 234, 7, 26, 16));
    m_arrows[1083]->SetColor(0xFF5000);
    m_arrows[1084]->SetColor(0x0000FF);
    m_arrows[1087]->SetColor(0xFF5000);
    m_arrows[1088]->SetColor(0x0000FF);

    // The option check boxes with their caption labels.
    const int yC = y0 + 8 * step + 4;
    struct CheckDef {
        int id, labelId;
        const char8_t* caption;
    };
    const CheckDef checks[] = {{1336, 1031, u8"关空切加速"}, {1331, 1032, u8"开自动跟踪"}, {1332, 1033, u8"小孔或薄板"}};
    // The array order sets the column. With yC = 30 + 8 * 29 + 4 = 266, the box sits three pixels
    // lower than its label, which starts 18 pixels to the right and takes the remaining 84 of the
    // column.
    for (int i = 0; i < 3; ++i) {
        auto* c = new QCheckBox(this);
        c->setGeometry(x0 + i * (colW + gap), yC + 3, 18, 18);
        m_checks[checks[i].id] = c;
        label(checks[i].labelId, checks[i].caption, QRect(x0 + i * (colW + gap) + 18, yC, colW - 18, 24))
            ->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // QCheckBox::clicked comes from the user or from click(), not from setChecked(). That lets
        // OnInitDialog restore the marks, and OnOptionCheck flip one back, without sending
        // anything to the machine.
        connect(c, &QCheckBox::clicked, this, [this, id = checks[i].id] { OnOptionCheck(id); });
    }
    // A press on the caption acts like a press on the box: click() toggles it and emits clicked,
    // so OnOptionCheck runs as usual. The first two boxes are disabled in small-hole mode, and
    // their captions must then do nothing either.
    connect(m_labels[1031], &CiLabelX::mouseDown, this, [this] { if (m_checks[1336]->isEnabled()) m_checks[1336]->click(); });
    connect(m_labels[1032], &CiLabelX::mouseDown, this, [this] { if (m_checks[1331]->isEnabled()) m_checks[1331]->click(); });
    connect(m_labels[1033], &CiLabelX::mouseDown, this, [this] { m_checks[1332]->click(); });

    // Tracking and speed limit with their steps.
    const int yV = yC + 30;
    auto display = [this](int id, QRect r) {
        auto* d = new CiAnalogDisplayX(this);
        d->setGeometry(r);
        d->SetColors(0x000000, 0x00FF00);
        d->SetAlignment(Qt::AlignCenter);
        m_displays[id] = d;
        return d;
    };
    // Plus and minus are each 13 pixels high, stacked to match the 26 pixels of the display beside
    // them. The button reports its own id, which goes through the same OnControlClicked as the
    // switches.
    auto stepButton = [this](int id, const char* caption, QRect r) {
        auto* b = new CAresButton(this, id);
        b->SetCaption(QString::fromLatin1(caption));
        b->setGeometry(r);
        m_steps[id] = b;
        connect(b, &CAresButton::clicked, this, [this](int bid) { OnControlClicked(bid); });
    };
    label(1370, u8"跟踪", QRect(x0, yV, 36, 26));
    display(1368, QRect(x0 + 38, yV, 56, 26));
    stepButton(1192, "+", QRect(x0 + 98, yV, 26, 13));
    stepButton(1193, "-", QRect(x0 + 98, yV + 13, 26, 13));
    label(1371, u8"限速", QRect(x0 + 160, yV, 36, 26));
    display(1369, QRect(x0 + 198, yV, 56, 26));
    stepButton(1196, "+", QRect(x0 + 258, yV, 26, 13));
    stepButton(1197, "-", QRect(x0 + 258, yV + 13, 26, 13));
    // Display and caption open the same dialog, but the flag tells OnTrackingDialog which was
    // used, since a display double-click also requires a device address.
    connect(m_displays[1368], &CiAnalogDisplayX::doubleClicked, this, [this] { OnTrackingDialog(false); });
    connect(m_labels[1370], &CiLabelX::mouseDown, this, [this] { OnTrackingDialog(true); });
    connect(m_displays[1369], &CiAnalogDisplayX::doubleClicked, this, [this] { OnLimitInput(); });
    connect(m_labels[1371], &CiLabelX::mouseDown, this, [this] { OnLimitInput(); });
    // The rows reach below the side page; the main window wheels the panel
    // over this height, the last row with the margin of the first.
    setProperty("contentHeight", yV + 26 + 6);
}

void CMachinePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromRef(kPanelGrey));
}

// Uses find() and not operator[], which would insert a null entry for an unknown id. Callers must
// expect nullptr; the other lookups below work the same way.
CiSwitchLedX* CMachinePanel::Lamp(int id) const {
    const auto it = m_lamps.find(id);
    return it == m_lamps.end() ? nullptr : it->second;
}
CiLedArrowX* CMachinePanel::Arrow(int id) const {
    const auto it = m_arrows.find(id);
    return it == m_arrows.end() ? nullptr : it->second;
}
QCheckBox* CMachinePanel::Check(int id) const {
    const auto it = m_checks.find(id);
    return it == m_checks.end() ? nullptr : it->second;
}
CiLabelX* CMachinePanel::Label(int id) const {
    const auto it = m_labels.find(id);
    return it == m_labels.end() ? nullptr : it->second;
}
CiAnalogDisplayX* CMachinePanel::Display(int id) const {
    const auto it = m_displays.find(id);
    return it == m_displays.end() ? nullptr : it->second;
}
// Searches lamps, check boxes, displays, labels and step buttons in turn. The ids of these maps do
// not overlap, so the order does not change the result. Arrows are not searched, and an arrow id
// gives nullptr.
QWidget* CMachinePanel::Control(int id) const {
    if (auto* l = Lamp(id)) return l;
    if (auto* c = Check(id)) return c;
    if (auto* d = Display(id)) return d;
    if (auto* l = Label(id)) return l;
    const auto it = m_steps.find(id);
    return it == m_steps.end() ? nullptr : it->second;
}

// In small-hole mode the two disabled boxes show the choices kept in the saved bits: bit 0 for
// 1331 and bit 1 for 1336. Saved bits of 2 therefore tick only 1336, and 3 ticks both.
void CMachinePanel::OnInitDialog(const CDeviceInfo& d) {
    const bool on = d.m_bSmallHoleMode != 0;
    m_checks[1332]->setChecked(on);
    if (on) {
        m_checks[1331]->setChecked(d.m_nSmallHoleSavedBits & 1);
        m_checks[1336]->setChecked(d.m_nSmallHoleSavedBits & 2);
    }
    ApplySmallHoleLook(on);
    // Set here because UpdateFromDevice does not touch lamp 1127; later changes come from
    // OnGraphics.
    SetLedState(m_lamps[1127], m_host.GraphicsFlag() ? 1 : 0, true);
    UpdateFromDevice();
}

// Locks the two boxes and greys their captions while small-hole mode is on, leaving their check
// marks as they are. The HF panel is optional, hence the null test. Called both at start and when
// box 1332 is switched, so the look follows the mode in either case.
void CMachinePanel::ApplySmallHoleLook(bool on) {
    m_checks[1336]->setEnabled(!on);
    m_checks[1331]->setEnabled(!on);
    const COLORREF c = on ? kCaptionGrey : 0x000000;
    m_labels[1031]->SetColors(kPanelGrey, c);
    m_labels[1032]->SetColors(kPanelGrey, c);
    if (m_pHfPanel) m_pHfPanel->SetTrackingModeEnabled(!on);
}

// Gathers device fields and host values into one LampInputs, lets ComputeLamps decide, and then
// only paints the result. It sends no commands, so it can be called after any local change of
// state. A lamp rule belongs in ComputeLamps; a lamp set elsewhere, like 1134 in On2d3d, is
// overwritten by the next call.
void CMachinePanel::UpdateFromDevice() {
    const CDeviceInfo& d = m_host.CurrentDevice();
    const DeviceKey key = m_host.CurrentKey();
    LampInputs in;
    in.status = d.m_nMachineBits;
    in.runState = d.m_nRunState;
    in.blockStop = d.m_nBlockStop;
    in.moveSequence = m_host.MoveSequence(key);
    in.viewAngles = m_host.TraceViewAngles();
    const MachineLamps l = ComputeLamps(in);
    SetLedState(m_lamps[1131], l.hfOn);
    SetLedStateRed(m_lamps[1132], l.hfOff);
    SetLedState(m_lamps[1133], l.feed);
    SetLedState(m_lamps[1135], l.execute);
    SetLedStateRed(m_lamps[1136], l.exit);
    m_arrows[1083]->SetActive(l.arrowHfOn);
    m_arrows[1084]->SetActive(l.arrowHfOff);
    m_arrows[1087]->SetActive(l.arrowRun);
    m_arrows[1088]->SetActive(l.arrowPaused);
    SetLedState(m_lamps[1123], l.pause);
    SetLedState(m_lamps[1137], l.simulate);
    SetLedState(m_lamps[1145], l.backward);
    SetLedState(m_lamps[1138], l.backOff);
    SetLedState(m_lamps[1144], l.returnZero);
    SetLedState(m_lamps[1130], l.blockStop);
    SetLedState(m_lamps[1119], l.moveToPoint);
    SetLedState(m_lamps[1134], l.view2d3d);
    ShowTrackingValue(d.m_nTrackingValue);
    ShowSpeedLimit(HfSetOf(d).speedLimit);
    m_host.RefreshTileIndicators(key);
}

void CMachinePanel::ShowTrackingValue(int value) { m_displays[1368]->SetValue(value); }
void CMachinePanel::ShowSpeedLimit(int value) { m_displays[1369]->SetValue(value); }

// Hotkeys arrive as an application message and not as key events. Returning true marks the message
// as handled; everything else must reach QWidget::event, or painting and mouse input would stop
// working.
bool CMachinePanel::event(QEvent* e) {
    if (const AppMessageEvent* m = AsAppMessage(e); m && m->message == WM_MACHINE_HOTKEY) {
        OnMachineHotkey(static_cast<int>(m->wParam));
        return true;
    }
    return QWidget::event(e);
}

// m_bHotkey is 1 for the length of the dispatch and is cleared also when the key maps to no
// button. Captions 1131 and 1132 both name F3, and the state of lamp 1132 is passed along with the
// machine state for the choice of button. From RunButton on, a hotkey takes the same path as a
// click.
void CMachinePanel::OnMachineHotkey(int key) {
    m_bHotkey = 1;
    const CDeviceInfo& d = m_host.CurrentDevice();
    const MachineState s = MachineStateOf(d, m_host.IsVirtual(d));
    if (auto b = HotkeyButton(key, s, m_lamps[1132]->State() != 0)) RunButton(*b);
    m_bHotkey = 0;
}

// Choosing the mark that is already set clears it: 3 after 3 gives 0, while 3 after 2 gives 3.
// Marks must fit 0..255, since a larger one would be cut when stored and never compare equal
// again.
void CMachinePanel::SetIndicator(int mark) {
    m_nTraceMark = static_cast<uint8_t>(m_nTraceMark == mark ? 0 : mark);
    m_host.InvalidateTraceOverlay();
}

// Every device command of the panel leaves through this one call.
void CMachinePanel::Send(DeviceKey key, const DeviceCommand& c) { m_host.SendDeviceCommand(key, c); }

void CMachinePanel::OnControlClicked(int id) {
    if (auto b = ButtonOf(id)) {
        RunButton(*b);
        return;
    }
    switch (id) {
        case 1136: OnExitClicked(); break;
        case 1127: OnGraphics(); break;
        case 1134: On2d3d(); break;
        case 1147: m_host.StartFileTransfer(true); break;
        case 1192: OnTrackingStep(true); break;
        case 1193: OnTrackingStep(false); break;
        case 1196: OnLimitStep(true); break;
        case 1197: OnLimitStep(false); break;
        default: break;
    }
}

// Carries out the plan in a fixed order. A message ends it at once; local state is written and
// shown next; pause/resume or a dialog then takes over and returns, so the plan's commands go out
// only when neither applies. The plan is made before the local writes and is not affected by them.
void CMachinePanel::RunButton(MachineButton button) {
    const DeviceKey key = m_host.CurrentKey();
    CDeviceInfo& d = m_host.CurrentDevice();
    const ActionPlan p = PlanClick(button, MachineStateOf(d, m_host.IsVirtual(d)));
    if (!p.message.empty()) {
        m_host.ShowMessage(Q(p.message), QStringLiteral("提示"));
        return;
    }
    if (p.localStatus || p.localRunState) {
        if (p.localStatus) d.m_nMachineBits = *p.localStatus;
        if (p.localRunState) d.m_nRunState = *p.localRunState;
        UpdateFromDevice();
    }
    if (p.pauseOrResume) {
        PauseOrResume(key);
        return;
    }
    if (p.dialog != PanelDialog::None) {
        // The three start dialogs go through StartMachining, which receives the dialog kind; the
        // others are opened by the host directly.
        const bool start = p.dialog == PanelDialog::StartMachining || p.dialog == PanelDialog::StartSimulated ||
                           p.dialog == PanelDialog::StartBackward;
        if (start)
            StartMachining(key, 0, p.dialog);
        else
            m_host.OpenMachineDialog(p.dialog, key);
        return;
    }
    // String number 0 means that no question is asked. Answering no leaves before the first
    // command is sent.
    if (p.confirmString != 0 &&
        !m_host.AskYesNo(Q(PanelString(p.confirmString)), QStringLiteral("操作确认")))
        return;
    for (const DeviceCommand& c : p.commands) Send(key, c);
}

void CMachinePanel::OnExitClicked() {
    const DeviceKey key = m_host.CurrentKey();
    CDeviceInfo& d = m_host.CurrentDevice();
    const MachineState s = MachineStateOf(d, m_host.IsVirtual(d));
    // Only the low nibble of the run state counts: 0x10 is idle, 0x13 is not. The queue is asked
    // about only for an idle machine, because && stops at the first false.
    const bool idle = LowNibble(s.runState) == 0 && !s.simulating;
    const ExitPlan p = PlanExit(s, m_host.ShiftHeld(), d.m_bTransferPending != 0, idle && m_host.HasQueuedDirectSend(key));
    // Ending a simulated task only resets its time; nothing is asked and no command is sent.
    if (p.endSimulatedTask) {
        m_host.UpdateTaskTime(key, 0);
        return;
    }
    // The simulation is stopped only after a yes; a no leaves the machine, the queue and the
    // simulation as they were.
    if (p.confirm) {
        const QString text = QStringLiteral("警告：请确认该设备是否要退出执行程序，只有在暂停状态下才能退出程序执行");
        if (!m_host.AskYesNo(text, Q(d.m_strName) + QStringLiteral("----重要操作确认"))) return;
        if (p.stopSimulation) m_host.StopSimulation(key, false);
    }
    // The queued send is cancelled before the exit commands go out.
    if (p.cancelDirectSend) m_host.CancelQueuedDirectSend(key);
    for (const DeviceCommand& c : p.commands) Send(key, c);
}

// Works on the device of the given key, which may no longer exist. The order matters: local state
// is shown first, then the stop is handled, then the step-loss question is settled, and only then
// do the plan's commands leave.
void CMachinePanel::PauseOrResume(DeviceKey key) {
    CDeviceInfo* dev = m_host.Device(key);
    if (!dev) return;
    CDeviceInfo& d = *dev;
    const PausePlan p = PlanPauseOrResume(MachineStateOf(d, m_host.IsVirtual(d)), m_host.BackOffAcknowledged(key),
                                          d.m_nOptionBits2, d.m_bStepLossPending != 0);
    if (p.localStatus || p.localRunState) {
        if (p.localStatus) d.m_nMachineBits = *p.localStatus;
        if (p.localRunState) d.m_nRunState = *p.localRunState;
        UpdateFromDevice();
    }
    if (p.executionStopped) OnExecutionStopped(key, 0);
    if (p.askStepLoss) {
        const bool yes = m_host.AskYesNo(
            QStringLiteral("机床有失步，按“是”将自动补偿误差（等同于手操上按执行），按“否”不做补偿继续执行（注意不做补偿将重置光栅）"),
            QStringLiteral("提示"));
        // A no resets the grating first, so that command precedes those that resume the run. The
        // pending flag is cleared after either answer, so the question does not return until the
        // flag is set again.
        if (!yes) ResetGrating();
        d.m_bStepLossPending = 0;
    }
    for (const DeviceCommand& c : p.commands) Send(key, c);
}

void CMachinePanel::ResetGrating() {
    const auto key = m_host.FirstSelected();
    if (!key) return;
    CDeviceInfo* d = m_host.Device(*key);
    if (!d) return;
    // An empty result means the coordinates are beyond the range that the command can carry; the
    // user is told and nothing is sent.
    if (const auto c = ResetGratingCommand(*d))
        Send(*key, *c);
    else
        m_host.ShowMessage(QStringLiteral("光栅座标超出 ±8388.607 mm，不能复位光栅。"), QStringLiteral("提示"));
}

// Sends the device's stored HF set with the given speed limit in place of its own. The method
// itself neither stores the new limit nor updates the display.
void CMachinePanel::SendHfSettings(DeviceKey key, uint8_t limit) {
    CDeviceInfo* d = m_host.Device(key);
    if (!d) return;
    // The stored set comes from replies, the library and the configuration
    // file: a value its field cannot carry is named, not sent.
    const HfPayloadValues v = HfFromSettings(*d, limit);
    if (const std::string refusal = HfValuesRefusal(d->m_nTransferMode, v); !refusal.empty()) {
        m_host.ShowMessage(Q(refusal), QStringLiteral("提示"));
        return;
    }
    // A transfer mode for which HfCommand yields nothing is passed over silently.
    if (const auto c = HfCommand(d->m_nTransferMode, v)) Send(key, *c);
}

// Same check as SendHfSettings, but with values taken from a program record. False means an
// unknown device or refused values, the latter already reported to the user; true means the values
// were accepted, even if HfCommand had no command for this mode.
bool CMachinePanel::SendHfFromRecord(DeviceKey key, const PathElement& record) {
    CDeviceInfo* d = m_host.Device(key);
    if (!d) return false;
    const HfPayloadValues v = HfFromRecord(*d, record);
    if (const std::string refusal = HfValuesRefusal(d->m_nTransferMode, v); !refusal.empty()) {
        m_host.ShowMessage(Q(refusal), QStringLiteral("提示"));
        return false;
    }
    if (const auto c = HfCommand(d->m_nTransferMode, v)) Send(key, *c);
    return true;
}

void CMachinePanel::OnGraphics() {
    const bool on = !m_host.GraphicsFlag();
    m_host.SetGraphicsFlag(on);
    SetLedState(m_lamps[1127], on ? 1 : 0, true);
}

// One angle other than zero is enough: (0, 0, 30) posts 32812 and lights the lamp, while (0, 0, 0)
// posts 32809 and turns it off. The comparison is exact, so even a tiny angle counts as turned.
void CMachinePanel::On2d3d() {
    const auto a = m_host.TraceViewAngles();
    if (a[0] != 0.0 || a[1] != 0.0 || a[2] != 0.0) {
        m_host.PostTraceAxisCommand(32812);
        SetLedState(m_lamps[1134], 1);
    } else {
        m_host.PostTraceAxisCommand(32809);
        SetLedState(m_lamps[1134], 0);
    }
}

// Qt has already toggled the box when clicked arrives, so isChecked() is the new state. For an
// offline device the box is flipped back before the message appears, and neither the record nor
// the machine changes.
void CMachinePanel::OnOptionCheck(int id) {
    const DeviceKey key = m_host.CurrentKey();
    CDeviceInfo& d = m_host.CurrentDevice();
    QCheckBox* box = m_checks[id];
    if (!Online(d)) {
        box->setChecked(!box->isChecked());
        m_host.ShowMessage(Q(PanelString(38)), QStringLiteral("提示"));
        return;
    }
    const bool checked = box->isChecked();
    switch (id) {
        case 1336:
            // The record is changed first because the payload is built from the new option bits.
            d.m_nOptionBits = WithIdleAccelOff(d.m_nOptionBits, checked);
            Send(key, OptionsCommand(IdleAccelPayload(d.m_nOptionBits)));
            break;
        case 1331: Send(key, OptionsCommand(AutoTrackingPayload(checked, d.m_nTrackingValue))); break;
        case 1332: {
            // Reads the two other boxes and the old saved bits before anything is overwritten. The
            // results then go to the record, so that OnInitDialog can restore the boxes from it,
            // and to the machine as one payload.
            const SmallHoleSwitch r = SwitchSmallHole(checked, m_checks[1331]->isChecked(), m_checks[1336]->isChecked(),
                                                      d.m_nSmallHoleSavedBits, d.m_nOptionBits, d.m_nTrackingValue);
            d.m_bSmallHoleMode = checked ? 1 : 0;
            d.m_nSmallHoleSavedBits = r.savedBits;
            d.m_nOptionBits = r.optionByte1;
            Send(key, OptionsCommand(r.payload));
            ApplySmallHoleLook(checked);
            break;
        }
        default: break;
    }
}

// Auto-tracking and small-hole mode both go into the decision; an empty result means no step is
// possible now, and nothing is sent.
void CMachinePanel::OnTrackingStep(bool plus) {
    const CDeviceInfo& d = m_host.CurrentDevice();
    if (const auto p = TrackingStepPayload(plus, d.m_nTrackingValue, m_checks[1331]->isChecked(), d.m_bSmallHoleMode != 0))
        Send(m_host.CurrentKey(), OptionsCommand(*p));
}

// The speed limit is stepped for two transfer modes only; others return without a message. When no
// further step is allowed, the user gets a message instead of a command.
void CMachinePanel::OnLimitStep(bool plus) {
    const CDeviceInfo& d = m_host.CurrentDevice();
    if (d.m_nTransferMode != kTransferControllerB && d.m_nTransferMode != kTransferControllerC) return;
    if (const auto v = SpeedLimitStep(plus, HfSetOf(d).speedLimit, d.m_bSmallHoleMode != 0))
        SendHfSettings(m_host.CurrentKey(), *v);
    else
        m_host.ShowMessage(Q(PanelString(70)), QStringLiteral("提示"));
}

void CMachinePanel::OnTrackingDialog(bool fromLabel) {
    const CDeviceInfo& d = m_host.CurrentDevice();
    if (!Online(d) || (!fromLabel && d.m_nAddress == kNoAddress)) return;
    m_host.OpenMachineDialog(PanelDialog::TrackSpeed, m_host.CurrentKey());
}

// Has the same mode restriction as the step buttons, and the device must also be online.
// Cancelling the input leaves the limit alone.
void CMachinePanel::OnLimitInput() {
    const CDeviceInfo& d = m_host.CurrentDevice();
    if (d.m_nTransferMode != kTransferControllerB && d.m_nTransferMode != kTransferControllerC) return;
    if (!Online(d)) return;
    const uint8_t current = HfSetOf(d).speedLimit;
    const auto v = m_host.InputValue(6, QString::number(current));
    if (!v) return;
    // The dialog reads its text as the speed limit's field: a whole number
    // within 0..255, never 0.5 cut to 0 (no limit).
    if (!FitsField(*v, kFieldSpeedLimit)) return;
    // The range check must come before this cast, as 300 would otherwise become 44. An unchanged
    // value is not sent again.
    const auto limit = static_cast<uint8_t>(*v);
    if (limit != current) SendHfSettings(m_host.CurrentKey(), limit);
}

}  // namespace sparvik
