/*
 * Turns the operator's clicks into axis moves, program edits and device commands, always for the
 * host's current device. Arrow presses, releases and clock ticks go into a jog state machine;
 * whatever it returns passes through Run, which sends the commands and re-arms one timer for the
 * next deadline. The two lamps for taper and special shape exclude each other and decide what the
 * shared program buttons do. Typed values live in the edits and are copied to members before use.
 * Sends and simulations follow one path: refresh or validate the profile, check it, then assign it
 * to a task or command the device.
 */
#include "control/ui/program_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QHideEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "config/device_info.h"
#include "control/start_run.h"
#include "control/trace_control.h"
#include "control/ui/start_ui_util.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_extra.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"

namespace sparvik {

namespace {

// The taper, track and device checks, like the jog controller, return CP936 text, so it is
// converted here before display. Texts written in this code are UTF-8 literals and go through U8
// instead.
QString FromCp936(const std::string& s) { return QString::fromStdString(Cp936ToUtf8(s)); }

const char8_t* kString35 = u8"轨迹文件不需在此设定，这里只针对3B程序文件操作";
const char8_t* kString7 = u8"请在程序管理的文件列表区选择需操作的程序";
const char8_t* kString40 = u8"请在程序列表区选择一个需要操作的程序文件。";
const char8_t* kString56 = u8"锥度设定失败，该3B代码不符合普通锥度切割的条件，请使用Tolvane锥度转异型功能编程。";

// Every id without a case counts as Down, which is how 1133 gets its direction. A further arrow
// button needs a case of its own or it would jog downwards.
JogArrow ArrowOf(int id) {
    switch (id) {
        case 1131: return JogArrow::Left;
        case 1132: return JogArrow::Right;
        case 1130: return JogArrow::Up;
        default: return JogArrow::Down;
    }
}

}  // namespace

CProgramPanel::CProgramPanel(ControlHost& host, ProgramPanelHost& programs, QWidget* parent)
    : QWidget(parent), m_host(host), m_programs(programs) {
    // Single shot, because ArmTimer starts it again with a new delay after each step of the jog; a
    // repeating timer would tick at a stale interval.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    // An arrow held while the application loses the user moves on unseen.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) LoseJogPress();
    });
    // Must finish before anything reaches Run: ShowFindLabels dereferences labels that exist only
    // once Build has filled the map.
    Build();
}

// Ends a held jog while the child labels still exist, as Qt deletes them only in the QWidget
// destructor. Since this may send commands, the control host and the program host must outlive the
// panel.
CProgramPanel::~CProgramPanel() { LoseJogPress(); }

// Each control is registered in a map under its id, and the rest of the class finds it there with
// operator[]. An id that is used elsewhere but not created here would yield a null pointer. The
// maps own nothing: the controls are children of the panel and Qt deletes them with it.
void CProgramPanel::Build() {
    auto label = [this](int id, const char8_t* text, QRect r) {
        auto* l = new CiLabelX(this);
        l->SetCaption(U8(text));
        l->setGeometry(r);
        m_labelsById[id] = l;
        return l;
    };
    auto lamp = [this](int id, const char8_t* text, QRect r) {
        auto* l = new CiSwitchLedX(this);
        l->SetButtonFace(true);
        l->SetCaption(U8(text));
        l->setGeometry(r);
        m_lamps[id] = l;
        return l;
    };
    auto edit = [this](int id, QRect r) {
        auto* e = new CEditEx(this);
        e->SetBkColor(0xFFFFFF);
        e->SetTextColor(0x000000);
        e->SetFontFace(-16, 900, 0, QStringLiteral("MS Sans Serif"));
        e->setGeometry(r);
        // The field is a multi-line text editor underneath, so scroll bars and wrapping are
        // switched off to make it look like a one-line entry.
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_edits[id] = e;
        return e;
    };

    label(1144, u8"移轴", QRect(10, 6, 250, 22));
    struct A {
        int id;
        const char8_t* glyph;
        QRect r;
    } arrows[] = {{1130, u8"▲", {118, 32, 56, 40}},
                  {1131, u8"◀", {56, 76, 56, 40}},
                  {1132, u8"▶", {180, 76, 56, 40}},
                  {1133, u8"▼", {118, 120, 56, 40}}};
    for (const A& a : arrows) {
        auto* b = new CAresButton(this, a.id);
        b->SetCaption(U8(a.glyph));
        b->setGeometry(a.r);
        // The click signal alone cannot show how long an arrow is held. The filter sees the press
        // and the release before the button handles them, and lets both through so that the click
        // still arises.
        b->installEventFilter(this);
        connect(b, &CAresButton::clicked, this, [this](int id) { OnArrowClick(ArrowOf(id)); });
        m_arrows[a.id] = b;
    }
    label(1136, u8"Y+", {178, 34, 28, 18});
    label(1137, u8"V+", {178, 52, 28, 18});
    label(1138, u8"Y-", {178, 122, 28, 18});
    label(1139, u8"V-", {178, 140, 28, 18});
    label(1140, u8"X+", {240, 78, 28, 18});
    label(1141, u8"U+", {240, 96, 28, 18});
    label(1142, u8"X-", {24, 78, 28, 18});
    label(1143, u8"U-", {24, 96, 28, 18});
    m_slider = new CiSwitchSliderX(this);
    m_slider->SetLabels(QStringLiteral("XY"), QStringLiteral("UV"));
    m_slider->setGeometry(112, 85, 68, 22);
    // The position is read once, when an arrow goes down, so moving the slider affects the next
    // jog and not one already begun.
    connect(m_slider, &CiSwitchSliderX::clicked, this, [this] { m_slider->SetPosition(m_slider->Position() ? 0 : 1); });

    m_allowMove = new QCheckBox(this);
    m_allowMove->setGeometry(290, 30, 20, 20);
    const char8_t* letters[] = {u8"允", u8"许", u8"加", u8"工", u8"中", u8"移", u8"轴"};
    const int letterIds[] = {1157, 1159, 1160, 1161, 1158, 1163, 1164};
    // One label per character, 16 pixels apart from y = 52 to y = 148, so that the text reads
    // downwards under the check box.
    for (int i = 0; i < 7; ++i) label(letterIds[i], letters[i], QRect(290, 52 + i * 16, 20, 16));
    // The clicked signal comes from the user only. The setChecked call in LoadFromDevice does not
    // raise it, so showing a device never writes its flag back.
    connect(m_allowMove, &QCheckBox::clicked, this, [this](bool on) { m_host.CurrentDevice().m_bMoveWhileExecuting = on; });

    label(1149, u8"移轴距离", {10, 172, 80, 26});
    edit(1151, {96, 172, 100, 26});
    // Every edit of the text reaches the device record at once, without a confirming key.
    // ControlsToMembers also re-reads the other two fields, which is why MembersToControls has to
    // silence this signal.
    connect(m_edits[1151], &QPlainTextEdit::textChanged, this, [this] {
        ControlsToMembers();
        m_host.CurrentDevice().m_fJogDistance = m_fMoveDistance;
    });

    lamp(1145, u8"找边", {10, 206, 98, 28});
    lamp(1146, u8"找中", {117, 206, 98, 28});
    lamp(1162, u8"找圆", {224, 206, 98, 28});
    lamp(1152, u8"设备参数设置", {10, 240, 98, 28});
    lamp(1155, u8"系统参数设置", {117, 240, 98, 28});
    lamp(1324, u8"初始化控制器", {224, 240, 98, 28});
    connect(m_lamps[1145], &CiSwitchLedX::clicked, this, [this] { OnFindEdge(); });
    connect(m_lamps[1146], &CiSwitchLedX::clicked, this, [this] { OnFindCentre(); });
    connect(m_lamps[1162], &CiSwitchLedX::clicked, this, [this] { OnFindCircle(); });
    connect(m_lamps[1152], &CiSwitchLedX::clicked, this, [this] { m_programs.PostMainCommand(32771); });
    connect(m_lamps[1155], &CiSwitchLedX::clicked, this, [this] { m_programs.PostMainCommand(32774); });
    connect(m_lamps[1324], &CiSwitchLedX::clicked, this, [this] { OnInitController(); });

    label(1153, u8"外部程序锥度和异型设置", {10, 278, 312, 22});
    lamp(1121, u8"割锥度", {10, 304, 150, 28});
    lamp(789, u8"割异型", {172, 304, 150, 28});
    connect(m_lamps[1121], &CiSwitchLedX::clicked, this, [this] { OnTaperLed(); });
    connect(m_lamps[789], &CiSwitchLedX::clicked, this, [this] { OnSpecialShapeLed(); });
    m_lamps[1121]->installEventFilter(this);
    label(1148, u8"切割锥度", {10, 340, 80, 26});
    edit(1150, {96, 340, 100, 26});
    label(1154, u8"工件厚度", {10, 372, 80, 26});
    edit(1156, {96, 372, 100, 26});
    struct Bt {
        int id;
        const char8_t* text;
        QRect r;
    } buttons[] = {{1188, u8"顶面程序", {10, 408, 150, 30}},
                   {1180, u8"底面程序", {172, 408, 150, 30}},
                   // Shown only with special-shape cutting, which hides the
                   // taper row: they take its place.
                   {1189, u8"校对仿真", {10, 338, 150, 30}},
                   {1181, u8"发送本机", {172, 338, 150, 30}}};
    for (const Bt& b : buttons) {
        auto* button = new CMenuButton(b.id, this);
        // Tooltips only: the menus of the track panel's buttons of the same
        // ids are not this panel's.
        button->SetWithoutMenu();
        button->setText(U8(b.text));
        button->setGeometry(b.r);
        m_buttons[b.id] = button;
    }
    connect(m_buttons[1188], &QPushButton::clicked, this, [this] { OnTopProgram(); });
    connect(m_buttons[1180], &QPushButton::clicked, this, [this] { OnBottomProgram(); });
    connect(m_buttons[1189], &QPushButton::clicked, this, [this] { OnCheckSimulate(); });
    connect(m_buttons[1181], &QPushButton::clicked, this, [this] { OnSendToDevice(); });
    resize(332, 444);
}

void CProgramPanel::OnInitDialog() { LoadFromDevice(); }

// Called before the typed values are used, since only the move distance is followed while typing.
// It reads all three fields, so any member set by code and not yet shown is overwritten.
void CProgramPanel::ControlsToMembers() {
    m_fTaperAngle = static_cast<float>(DecimalOf(m_edits[1150]->toPlainText()));
    m_fMoveDistance = static_cast<float>(DecimalOf(m_edits[1151]->toPlainText()));
    m_fThickness = static_cast<float>(DecimalOf(m_edits[1156]->toPlainText()));
}

void CProgramPanel::MembersToControls() {
    // Without the block, filling the distance would run ControlsToMembers halfway through. With 40
    // loaded as thickness and 30.000 still in its field, the member would fall back to 30 and the
    // new value would be lost. The device's jog distance would also be replaced by its rounded
    // text.
    const QSignalBlocker block(m_edits[1151]);
    m_edits[1150]->setPlainText(Fixed3(m_fTaperAngle));
    m_edits[1151]->setPlainText(Fixed3(m_fMoveDistance));
    m_edits[1156]->setPlainText(Fixed3(m_fThickness));
}

// Device to panel, and never the reverse: members are filled first and written to the edits last.
// Text typed for the taper or thickness and not yet used is replaced.
void CProgramPanel::LoadFromDevice() {
    const DeviceKey key = m_host.CurrentKey();
    // Another current device: an arrow still held belongs to the old one.
    if (!(key == m_shownKey)) LoseJogPress();
    m_shownKey = key;
    const CDeviceInfo& d = m_host.CurrentDevice();
    const CEntityData& p = d.m_taskTop;
    m_fTaperAngle = p.Taper();
    // The panel works in millimetres. A program whose m_bUnitMM is clear holds thousandths, so
    // 40000 is shown as 40.000.
    m_fThickness = p.m_bUnitMM ? p.m_fThickness : p.m_fThickness / 1000.0f;
    UpdateProgramButtons();
    m_allowMove->setChecked(d.m_bMoveWhileExecuting != 0);
    m_fMoveDistance = d.m_fJogDistance;
    MembersToControls();
}

// The three states are distinct, so at most one lamp is lit. All share the low four bits 2 (18 is
// 16 + 2, 34 is 32 + 2), which makes OnInitController refuse in each of them.
void CProgramPanel::UpdateModeSwitches() {
    const uint8_t s = m_host.CurrentDevice().m_nRunState;
    SetLedState(m_lamps[1145], s == 2);
    SetLedState(m_lamps[1146], s == 18);
    SetLedState(m_lamps[1162], s == 34);
}

void CProgramPanel::OnTaperLed() {
    const int on = m_lamps[1121]->State() ? 0 : 1;
    // The other lamp has to go off first. UpdateProgramButtons gives special shape precedence and
    // would clear the taper lamp again if both were on.
    if (on) SetLedState(m_lamps[789], 0);
    SetLedState(m_lamps[1121], on, true);
    UpdateProgramButtons();
}

void CProgramPanel::OnSpecialShapeLed() {
    const int on = m_lamps[789]->State() ? 0 : 1;
    if (on) SetLedState(m_lamps[1121], 0);
    SetLedState(m_lamps[789], on, true);
    UpdateProgramButtons();
}

// Derives visibility, captions and enabling from the two lamps alone, so it must run after each
// change of either. It can be repeated freely.
void CProgramPanel::UpdateProgramButtons() {
    const bool special = m_lamps[789]->State() != 0;
    if (special) {
        SetLedState(m_lamps[1121], 0);
        m_buttons[1181]->show();
        m_buttons[1189]->show();
        m_labelsById[1148]->hide();
        m_edits[1150]->hide();
    } else {
        m_buttons[1181]->hide();
        m_buttons[1189]->hide();
        m_labelsById[1148]->show();
        m_edits[1150]->show();
        SetLedState(m_lamps[789], 0);
    }
    const bool taper = m_lamps[1121]->State() != 0;
    m_buttons[1188]->setEnabled(taper || special);
    m_buttons[1180]->setEnabled(taper || special);
    // With neither lamp on, the captions and tooltips of the last mode stay, on buttons that are
    // now disabled.
    if (taper) {
        m_buttons[1188]->setText(U8(u8"设定锥度"));
        m_buttons[1188]->SetTooltipText(U8(u8"设定锥度前请在程序列表区选择需要设定锥度的程序"));
        m_buttons[1180]->setText(U8(u8"清除锥度"));
        m_buttons[1180]->SetTooltipText(U8(u8"清除锥度前请在程序列表区选择需要清除锥度的程序"));
    } else if (special) {
        m_buttons[1188]->setText(U8(u8"顶面程序"));
        m_buttons[1188]->SetTooltipText(U8(u8"选择图形列表中的程序作为异型切割顶面程序"));
        m_buttons[1180]->setText(U8(u8"底面程序"));
        m_buttons[1180]->SetTooltipText(U8(u8"选择图形列表中的程序作为异型切割底面程序"));
    }
}

// ---- the move cross ------------------------------------------------------------

JogDeviceState CProgramPanel::DeviceState() {
    const CDeviceInfo& d = m_host.CurrentDevice();
    const DeviceKey k = m_host.CurrentKey();
    JogDeviceState s;
    s.layout = k.layout;
    s.device = k.device;
    s.runState = d.m_nRunState;
    s.allowMoveWhileExecuting = d.m_bMoveWhileExecuting != 0;
    s.hasAddress = d.m_nAddress != kNoAddress;
    // A negative speed becomes 0; converted directly, -1 would turn into 4294967295.
    s.baseJogSpeed = d.m_nAccelStartSpeed < 0 ? 0u : static_cast<uint32_t>(d.m_nAccelStartSpeed);
    return s;
}

// The single way out for jog results. Labels and timer are refreshed even when nothing is sent,
// because the controller's state may have changed all the same.
void CProgramPanel::Run(const JogOutput& out) {
    // The device to reset is taken from the first send, so an output without sends resets nothing.
    // The reset comes before the commands of the move it belongs to.
    if (out.resetMoveSequence && !out.sends.empty())
        m_programs.ResetMoveSequence({out.sends.front().layout, out.sends.front().device});
    // Each send names its own device. When the current device changes during a hold, the closing
    // commands can therefore still go to the one that was moving.
    for (const JogSend& s : out.sends) m_host.SendDeviceCommand({s.layout, s.device}, s.command);
    if (!out.message.empty()) Tell(FromCp936(out.message));
    ShowFindLabels();
    ArmTimer();
}

void CProgramPanel::ArmTimer() {
    const auto at = m_jog.NextDeadline();
    if (!at) {
        m_timer.stop();
        return;
    }
    // Signed, so that a missed deadline can be recognised: 20 ms late gives -20 and the timer
    // starts with 0, firing as soon as the event loop is free.
    const auto wait = static_cast<int32_t>(*at - TickCount());
    m_timer.start(wait < 0 ? 0 : wait);
}

// Run arms the timer again, so the ticks continue by themselves until the controller reports no
// further deadline.
void CProgramPanel::OnTimer() { Run(m_jog.Tick(DeviceState(), TickCount())); }

void CProgramPanel::ShowFindLabels() {
    const bool visible = !m_jog.LabelsHidden();
    // Only the X and Y signs are hidden; those of U and V stay.
    for (int id : {1136, 1138, 1140, 1142}) m_labelsById[id]->setVisible(visible);
}

void CProgramPanel::FindSwitch(int mode) { Run(m_jog.FindSwitch(mode, DeviceState(), TickCount())); }

void CProgramPanel::OnArrowClick(JogArrow arrow) {
    JogOutput out;
    // A false answer means the click was not taken, and the output is then ignored. The timer
    // armed by the press or release is left as it is.
    if (m_jog.ArrowClick(arrow, DeviceState(), out)) Run(out);
}

void CProgramPanel::OnFindCircle() { Run(m_jog.FindCircle(DeviceState())); }

void CProgramPanel::OnInitController() {
    // Only the low four bits decide: 16 passes, 18 is refused because 18 & 0x0F is 2.
    if ((m_host.CurrentDevice().m_nRunState & 0x0F) != 0) {
        Tell(U8(u8"不能初始化操作，只能在非执行状态才能完成该操作。"));
        return;
    }
    m_host.SendDeviceCommand(m_host.CurrentKey(), MachineAction(CMD_LEAVE_OPERATION, {1}));
}

// Callers do not check whether an arrow is down, so this has to be harmless without one. It takes
// no device state, as the current device may no longer be the pressed one.
void CProgramPanel::LoseJogPress() { Run(m_jog.LosePress()); }

bool CProgramPanel::eventFilter(QObject* watched, QEvent* e) {
    // A modal dialog is about to block the window, and the release of a held arrow might then
    // never arrive.
    if (watched == m_watchedWindow && e->type() == QEvent::WindowBlocked) {
        LoseJogPress();
        return false;
    }
    if (watched == m_lamps[1121] && e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton && m_lamps[1121]->State()) {
            // The menu runs inside this call and is deleted afterwards, chosen action included.
            // Returning true keeps the right-button release from the lamp, while a left release
            // goes on and toggles it.
            if (QMenu* menu = TaperMenu()) {
                menu->exec(m_lamps[1121]->mapToGlobal(me->position().toPoint()));
                delete menu;
            }
            return true;
        }
        return false;
    }
    for (const auto& [id, arrow] : m_arrows) {
        if (watched != arrow) continue;
        auto* me = static_cast<QMouseEvent*>(e);
        if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            ControlsToMembers();
            // Nothing is sent at this point. The commands come from Tick when the armed deadline
            // passes, or from Release if that happens first.
            m_jog.Press(ArrowOf(id), m_slider->Position() != 0, DeviceState(), TickCount());
            ArmTimer();
        } else if (e->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
            ControlsToMembers();
            // The typed distance is needed here and not at the press, so it is read again just
            // before.
            Run(m_jog.Release(DeviceState(), m_fMoveDistance, TickCount()));
        }
    }
    return false;
}

void CProgramPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The top-level window is known for certain only when the panel is shown, and can change if
    // the panel is moved to another parent. The filter follows it, so that a blocked window is
    // noticed in the right place.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
}

void CProgramPanel::hideEvent(QHideEvent* e) {
    // A hidden arrow gets no release.
    LoseJogPress();
    QWidget::hideEvent(e);
}

void CProgramPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xC1, 0xC1, 0xC1));
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    for (int id : {1150, 1151, 1156}) {
        // The taper field is hidden in special-shape mode, and its frame would otherwise remain
        // around nothing.
        if (!m_edits[id]->isVisible()) continue;
        // One pixel up and left of the edit, so that the dark lines fall on the panel itself; the
        // edit paints over whatever lies beneath it.
        const QRect r = m_edits[id]->geometry().adjusted(-1, -1, 0, 0);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::white);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

// ---- programs ----------------------------------------------------------------------

void CProgramPanel::Tell(const QString& text) { m_host.ShowMessage(text, U8(u8"提示")); }

bool CProgramPanel::CheckNotTrackFile(const CEntityData& program) {
    if (program.m_nSourceKind != 1) return true;
    Tell(U8(kString35));
    return false;
}

// The outputs count only when the answer is true; after a refusal, program may still point to a
// track file. The range is half open: 12 elements without a selection give 0 and 12.
bool CProgramPanel::PrepareSelectedProgram(CEntityData*& program, int& first, int& last) {
    const std::string name = m_programs.FileNameBox();
    program = name.empty() ? nullptr : m_programs.FindProgram(name);
    if (program && !CheckNotTrackFile(*program)) return false;
    if (name.empty() || !program) {
        Tell(U8(kString7));
        return false;
    }
    // Comes before the element count is read, because resolving the edited text may parse the
    // program again and change its elements.
    if (!m_programs.ResolveEditedCode(*program)) return false;
    first = 0;
    last = static_cast<int>(program->m_arrElements.size());
    const std::string selection = m_programs.CodeSelection();
    if (!selection.empty()) {
        const LineRange r = SelectionToRange(program->m_arrLines, selection);
        first = r.first;
        last = r.last;
    }
    return true;
}

void CProgramPanel::ClearTaperOf(CEntityData& program) {
    const auto changed = ClearTaper(program);
    m_programs.RedrawElements(program, changed);
}

bool CProgramPanel::LoadSpecialShapeFace(int face, const char8_t* loaded) {
    if (!m_lamps[789]->State()) return false;
    CEntityData* program = nullptr;
    int first = 0, last = 0;
    if (PrepareSelectedProgram(program, first, last)) {
        m_programs.BuildProgramText(m_host.CurrentKey(), program, face, first, last);
        Tell(U8(loaded));
    }
    // True even when the program was refused: the click belongs to special-shape mode, and the
    // caller must not go on to its taper branch.
    return true;
}

// In taper mode this marks the selected program with the typed angle and thickness. Any failure
// ends in the same message and, for a program that is not a track file, in the removal of its
// taper marks.
void CProgramPanel::OnTopProgram() {
    ControlsToMembers();
    if (LoadSpecialShapeFace(0, u8"顶面程序加载完成")) return;
    if (!m_lamps[1121]->State()) return;
    const std::string name = m_programs.FileNameBox();
    bool ok = !m_programs.CurrentIsTrackFile() && !name.empty();
    CEntityData* program = name.empty() ? nullptr : m_programs.FindProgram(name);
    if (!program) ok = false;
    else if (ok && !CheckNotTrackFile(*program)) ok = false;
    if (ok) {
        ok = RecognizeOrdinaryTaper(*program, m_fTaperAngle, m_fThickness, name);
        // Collected after recognition whatever its result, so marks from a failed attempt are
        // drawn here and then cleared and redrawn below.
        std::vector<size_t> marked;
        for (size_t i = 0; i < program->m_arrElements.size(); ++i)
            if (program->m_arrElements[i].moveFlags == 5) marked.push_back(i);
        m_programs.RedrawElements(*program, marked);
    }
    if (!ok) {
        Tell(U8(kString56));
        if (program && program->m_nSourceKind != 1) ClearTaperOf(*program);
    }
}

void CProgramPanel::OnBottomProgram() {
    if (LoadSpecialShapeFace(1, u8"底面程序加载完成")) return;
    if (!m_lamps[1121]->State()) return;
    // Unlike the top button, clearing gives up silently when there is no suitable program.
    if (m_programs.CurrentIsTrackFile() || m_programs.ProgramAreaMode() != 0) return;
    const std::string name = m_programs.FileNameBox();
    if (name.empty()) return;
    CEntityData* program = m_programs.FindProgram(name);
    if (program && program->m_nSourceKind != 1) ClearTaperOf(*program);
}

bool CProgramPanel::Compatible() {
    const CDeviceInfo& d = m_host.CurrentDevice();
    if (AreTracksCompatible(d.m_workTop, d.m_workBottom)) return true;
    Tell(FromCp936(IncompatibleTracksText()));
    return false;
}

void CProgramPanel::OnCheckSimulate() {
    CDeviceInfo& d = m_host.CurrentDevice();
    const DeviceKey key = m_host.CurrentKey();
    if (d.m_workTop.m_arrElements.empty()) {
        Tell(FromCp936(IncompatibleTracksText()));
        return;
    }
    // Pairs the two faces again before they are compared, so that Compatible judges the tracks
    // that will be simulated.
    m_programs.BuildProgramText(key, nullptr, 2, 0, 0);
    if (!Compatible()) return;
    // Copies first: making the virtual device current may change what the
    // current device's record is read through.
    const CEntityData top = d.m_workTop, bottom = d.m_workBottom;
    // From here on only the copies are used, not d. The task is assigned after the virtual device
    // has become current, and the simulation starts last, when there is something to play.
    m_programs.PrepareCheckSimulation(key);
    m_programs.AssignTaskToDevice({-1, -1}, top, bottom);
    if (m_trace) m_trace->StartSimulation();
}

void CProgramPanel::OnSendToDevice() {
    ControlsToMembers();
    CDeviceInfo& d = m_host.CurrentDevice();
    const DeviceKey key = m_host.CurrentKey();
    CEntityData& top = d.m_workTop;
    CEntityData& bottom = d.m_workBottom;
    if (top.m_arrElements.empty()) {
        Tell(FromCp936(IncompatibleTracksText()));
        return;
    }
    if (top.m_fThickness != m_fThickness * 1000.0f) {
        // In the program's own unit, the reverse of LoadFromDevice: 40 typed is stored as 40 with
        // m_bUnitMM set and as 40000 without it.
        const float value = top.m_bUnitMM ? m_fThickness : m_fThickness * 1000.0f;
        // Heights are written to the elements only when both faces have equally many; otherwise
        // just the maximum height below changes. Elements without motion are skipped, and a centre
        // is set only for kinds other than lines.
        if (top.m_arrElements.size() == bottom.m_arrElements.size()) {
            top.m_fThickness = value;
            bottom.m_fThickness = value;
            for (PathElement& e : top.m_arrElements) {
                if (!e.IsMotion()) continue;
                e.start.z = value;
                e.end.z = value;
                if (e.kind != kKindLine) e.centre.z = value;
            }
        }
        top.m_dMaxZ = value;
    }
    m_programs.BuildProgramText(key, nullptr, 2, 0, 0);
    if (!Compatible()) return;
    const std::string busy = CheckDeviceReady(d);
    if (!busy.empty()) {
        Tell(FromCp936(busy));
        return;
    }
    // With no address there is no controller to command, so the pair goes to the virtual device's
    // task. Copies are passed because top and bottom may lie in the very record being assigned.
    if (m_host.IsVirtual(d) || d.m_nAddress == kNoAddress) {
        m_programs.AssignTaskToDevice({-1, -1}, CEntityData(top), CEntityData(bottom));
        return;
    }
    m_host.SendDeviceCommand(key, DeviceCommand{130, {}, kTagHfParams, true});
}

// The caller deletes the menu; the parent is only a fallback. The actions run while the menu is
// open, so they see the program selected at that moment.
QMenu* CProgramPanel::TaperMenu() {
    if (!m_lamps[1121]->State()) return nullptr;
    auto* menu = new QMenu(this);
    menu->addAction(U8(u8"锥度校验及仿真"), this, [this] { OnTaperCheckSimulate(); });
    menu->addAction(U8(u8"发送锥度程序到当前设备"), this, [this] { OnSendTaperToCurrent(); });
    menu->addAction(U8(u8"发送锥度程序到其它设备"), this, [this] { OnSendTaperToOthers(); });
    return menu;
}

// A wrong area mode or a name not in the cache gives null without a message. With refuseTrackFile
// false, a track file is left to ValidateTaperProgram to judge.
CEntityData* CProgramPanel::CheckedTaperMenuProgram(bool refuseTrackFile) {
    // The menu's program: the name in the file-name box, looked up in the cache.
    if (m_programs.ProgramAreaMode() != 0) return nullptr;
    const std::string name = m_programs.FileNameBox();
    if (name.empty()) {
        Tell(U8(kString40));
        return nullptr;
    }
    CEntityData* p = m_programs.FindProgram(name);
    if (!p || (refuseTrackFile && !CheckNotTrackFile(*p))) return nullptr;
    // The check must see the angle and thickness as typed now, not those of the last load.
    ControlsToMembers();
    const std::string why = ValidateTaperProgram(*p, true, m_fTaperAngle, m_fThickness);
    if (!why.empty()) {
        Tell(FromCp936(why));
        return nullptr;
    }
    return p;
}

bool CProgramPanel::AcceptTaperProgram(CEntityData& program) {
    ControlsToMembers();
    const std::string why = ValidateTaperProgram(program, true, m_fTaperAngle, m_fThickness);
    if (why.empty()) return true;
    Tell(FromCp936(why));
    return false;
}

void CProgramPanel::OnTaperCheckSimulate() {
    CEntityData* p = CheckedTaperMenuProgram(true);
    if (!p) return;
    m_programs.PrepareCheckSimulation(m_host.CurrentKey());
    // The program comes from the file list's cache and not from a device record, so it needs no
    // copy before the virtual device becomes current. The second profile is empty because a taper
    // program is a single one.
    m_programs.AssignTaskToDevice({-1, -1}, *p, CEntityData());
    if (m_trace) m_trace->StartSimulation();
}

void CProgramPanel::OnSendTaperToCurrent() {
    CEntityData* p = CheckedTaperMenuProgram(false);
    if (!p) return;
    CDeviceInfo& d = m_host.CurrentDevice();
    const std::string busy = CheckDeviceReady(d);
    if (!busy.empty()) {
        Tell(FromCp936(busy));
        return;
    }
    const DeviceKey key = m_host.CurrentKey();
    if (m_host.IsVirtual(d) || d.m_nAddress == kNoAddress) {
        // Assigned to the current device's own key, whereas OnSendToDevice uses the virtual device
        // in the same case.
        m_programs.AssignTaskToDevice(key, *p, CEntityData());
        return;
    }
    // Done only after the readiness check, so a refused send leaves the device's slots alone. The
    // command that follows does not name the program, hence the slots are filled first, with all
    // elements from 0 to the count.
    m_programs.BuildProgramText(key, p, 3, 0, static_cast<int>(p->m_arrElements.size()));
    m_host.SendDeviceCommand(key, DeviceCommand{130, {}, kTagHfParams, true});
}

void CProgramPanel::OnSendTaperToOthers() {
    // The pointer is only tested: the check decides whether the transfer may start, and the
    // program itself is not handed over.
    if (!CheckedTaperMenuProgram(false)) return;
    m_host.StartFileTransfer(true);
}

}  // namespace sparvik
