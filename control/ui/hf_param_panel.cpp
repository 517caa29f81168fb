/*
 * Shows the current device's high-frequency parameters in edits, two selectors and a gauge, and
 * turns the edited values into a device command. RefreshFromDevice copies the shown values into
 * m_v, and ShowValues writes them to the edits. Typing changes nothing but the edits until
 * OnApply, where ReadValues parses them and ApplyHfPanel judges them; m_v takes the new values
 * after both succeed. Controls are looked up by number in m_labels and m_edits, so Build has to
 * create them before Place or a refresh runs.
 */
#include "control/ui/hf_param_panel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "config/device_info.h"
#include "control/ui/machine_panel.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/instrument_extra.h"
#include "widgets/instrument_widgets.h"
#include "widgets/menu_button.h"
#include "widgets/value_input_dlg.h"

namespace sparvik {

namespace {

constexpr COLORREF kPanelGrey = 0xC1C1C1;
constexpr COLORREF kCaptionGrey = 0x787878;
constexpr int kEditX = 170, kEditW = 75, kRowH = 24, kTop = 12, kStep = 30;

// Rows of the full layout: label id, caption, edit id (0 for a selector
// row), and whether the caption is long (wave rows).
struct RowDef {
    int label;
    const char8_t* caption;
    int edit;
    bool longCaption;
};
// A row's index sets its height on the page: row 3 lies at 12 + 3 * 30 = 102. The edit numbers
// 1171 and 1163 stand for the two selectors, and Build and Place test for them by number.
constexpr RowDef kRows[] = {
    {1157, u8"脉冲波形", 1171, false}, {1156, u8"跟踪方式", 1163, false}, {1153, u8"脉宽", 1159, false},
    {1134, u8"脉间", 1160, false},     {1179, u8"功放", 1180, false},     {1142, u8"丝速", 1164, false},
    {1161, u8"负压", 1162, false},     {1158, u8"自定", 1178, false},     {1143, u8"限速", 1177, false},
    {1175, u8"跟踪", 1176, false},     {1165, u8"梯形波初始档位", 1166, true}, {1167, u8"梯形波递变周期", 1168, true},
    {1169, u8"增幅", 1170, true},      {1172, u8"合成", 1173, true},
};
// The table fills rows 0 to 13 and these two follow it, so a row added to the table needs both
// raised.
constexpr int kGaugeRow = 14, kButtonRow = 15;
// The rows reach below the side page; the main window wheels the panel over
// this height, the buttons' row with the margin of the first row.
constexpr int kContentHeight = kTop + kButtonRow * kStep + 28 + kTop;

QString Q(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

// The shortest text of the float itself: widened to double first, 5.3f
// would show as 5.300000190734863.
QString Num(float v) {
    char buf[32];
    // to_chars writes no terminating zero, so the text's length comes from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

}  // namespace

CHfParamPanel::CHfParamPanel(ControlHost& host, CMachinePanel& machine, QWidget* parent)
    : QWidget(parent), m_host(host), m_machine(machine) {
    setObjectName(QStringLiteral("hfParamPanel"));
    Build();
}

void CHfParamPanel::Build() {
    QFont editFont = font();
    editFont.setBold(true);
    editFont.setPixelSize(16);
    for (const RowDef& r : kRows) {
        auto* l = new CiLabelX(this);
        l->SetCaption(Q(r.caption));
        l->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_labels[r.label] = l;
        // Selector rows get no entry in m_edits. Reading one with m_edits[id] would insert a null
        // pointer, which the loops in Place and paintEvent would then use.
        if (r.edit == 1171 || r.edit == 1163) continue;
        auto* e = new QLineEdit(this);
        e->setFont(editFont);
        e->setFrame(false);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        e->setPalette(p);
        m_edits[r.edit] = e;
    }
    m_wave = new CiModeComboBoxX(this);
    // The order of the items matters: WaveOfIndex and IndexOfWave translate between an item's
    // index and the waveform.
    m_wave->SetItems({QStringLiteral("矩形波"), QStringLiteral("分组波"), QStringLiteral("阶梯波"), QStringLiteral("混合波"),
                      QStringLiteral("T模式")});
    connect(m_wave, &CiModeComboBoxX::itemChanged, this, &CHfParamPanel::OnWaveChanged);
    m_trackMode = new CiModeComboBoxX(this);
    m_trackMode->SetItems({QStringLiteral("手动"), QStringLiteral("自动")});
    m_gauge = new CiLinearGaugeX(this);
    m_gauge->SetMax(255);
    connect(m_gauge, &CiLinearGaugeX::mouseDown, this, &CHfParamPanel::OnGaugeMouse);
    auto* apply = new QPushButton(QStringLiteral("改动高频"), this);
    connect(apply, &QPushButton::clicked, this, &CHfParamPanel::OnApply);
    m_apply = apply;
    m_process = new CMenuButton(1155, this);
    m_process->setText(QStringLiteral("选择工艺"));
    m_process->SetTooltipText(QStringLiteral("右键菜单可显示刷新设备端当前高频参数"));
    m_process->SetCommandTarget(MenuOwner::PowerPage, this);
    connect(m_process, &QPushButton::clicked, this, &CHfParamPanel::OnSelectProcess);
    // 12 + 15 * 30 + 28 + 12 = 502 pixels.
    setProperty("contentHeight", kContentHeight);
    Place(false);
}

// The full layout, or the mode-4 one with its moved controls.
void CHfParamPanel::Place(bool mode4) {
    // Every control first gets its full-layout position, even in mode 4. This undoes the mode-4
    // moves when the mode is left, and it keeps the scroll offset added at the end from piling up
    // over repeated calls.
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        const RowDef& r = kRows[i];
        const int y = kTop + i * kStep;
        CiLabelX* l = m_labels[r.label];
        l->setGeometry(r.longCaption ? QRect(8, y, 158, kRowH) : QRect(95, y, 72, kRowH));
        QWidget* e = r.edit == 1171 ? static_cast<QWidget*>(m_wave)
                     : r.edit == 1163 ? static_cast<QWidget*>(m_trackMode)
                                      : m_edits[r.edit];
        e->setGeometry(kEditX, y, r.edit == 1171 || r.edit == 1163 ? 110 : kEditW, kRowH);
    }
    m_gauge->setGeometry(4, kTop + kGaugeRow * kStep, 320, 24);
    m_apply->setGeometry(20, kTop + kButtonRow * kStep, 130, 28);
    m_process->setGeometry(kEditX, kTop + kButtonRow * kStep, 130, 28);
    // These rows have no place in mode 4. The wave rows are not handled here; RefreshFromDevice
    // shows or hides them by waveform.
    for (int id : {1157, 1134, 1179, 1142, 1161, 1153}) m_labels[id]->setVisible(!mode4);
    for (int id : {1160, 1180, 1164, 1162, 1159}) m_edits[id]->setVisible(!mode4);
    m_wave->setVisible(!mode4);
    if (mode4) {
        // move changes the position alone, so the sizes set above stay.
        m_labels[1158]->move(95, 55);
        m_edits[1178]->move(170, 54);
        m_labels[1143]->move(95, 91);
        m_edits[1177]->move(170, 90);
        m_labels[1175]->move(95, 127);
        m_edits[1176]->move(170, 126);
        m_gauge->move(8, 180);
        m_labels[1156]->move(95, 16);
        m_trackMode->move(170, 12);
    }
    // The main window may have wheeled the page down: the controls keep the
    // page's offset, held within the rows.
    const int lowest = std::min(0, height() - kContentHeight);
    // With a page 400 high, lowest is 400 - 502 = -102: a stored -150 becomes -102 and a positive
    // offset becomes 0. On a page taller than the rows lowest is 0, which keeps the bounds of
    // clamp in order and the offset at zero.
    const int s = std::clamp(property("scrollOffset").toInt(), lowest, 0);
    setProperty("scrollOffset", s);
    if (s == 0) return;
    std::vector<QWidget*> placed{m_wave, m_trackMode, m_gauge, m_apply, m_process};
    for (const auto& [id, l] : m_labels) placed.push_back(l);
    for (const auto& [id, e] : m_edits) placed.push_back(e);
    // The offset is zero or negative, so it shifts the controls upwards, all by the same amount.
    for (QWidget* w : placed) w->move(w->x(), w->y() + s);
}

void CHfParamPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromRef(kPanelGrey));
    // A grey frame one pixel round each edit.
    p.setPen(ColorFromRef(0xC0C0C0));
    // drawRect's right and bottom lines fall one pixel beyond the rectangle's own pixels, so only
    // the left and top are widened. An edit covering x 170 to 244 gets its lines at 169 and 245.
    for (const auto& [id, e] : m_edits)
        if (e->isVisible()) p.drawRect(e->geometry().adjusted(-1, -1, 0, 0));
}

QLineEdit* CHfParamPanel::Edit(int id) const {
    const auto it = m_edits.find(id);
    return it == m_edits.end() ? nullptr : it->second;
}
CiLabelX* CHfParamPanel::Label(int id) const {
    const auto it = m_labels.find(id);
    return it == m_labels.end() ? nullptr : it->second;
}
CiModeComboBoxX* CHfParamPanel::Selector(int id) const {
    return id == 1171 ? m_wave : id == 1163 ? m_trackMode : nullptr;
}
// The numbers of all the controls form one space. 1171 and 1163 are missing from m_edits and
// m_labels, so they get as far as Selector; an unknown number gives null.
QWidget* CHfParamPanel::Control(int id) const {
    if (auto* e = Edit(id)) return e;
    if (auto* l = Label(id)) return l;
    if (auto* s = Selector(id)) return s;
    if (id == 1210) return m_gauge;
    if (id == 1154) return m_apply;
    if (id == 1155) return m_process;
    return nullptr;
}

bool CHfParamPanel::event(QEvent* e) {
    // Ordinary events and commands with other numbers fall through to QWidget.
    if (const AppMessageEvent* m = AsAppMessage(e)) {
        if (m->message == WM_COMMAND && m->wParam == ID_SHOW_DEVICE_HF) {
            OnShowDeviceHf();
            return true;
        }
    }
    return QWidget::event(e);
}

void CHfParamPanel::OnInitDialog(const CDeviceInfo& startDevice) {
    // The values come from the host's current device; startDevice decides only whether the
    // tracking selector can be used. Later refreshes leave that state as it is.
    RefreshFromDevice(true);
    SetTrackingModeEnabled(startDevice.m_bSmallHoleMode == 0);
}

void CHfParamPanel::SetTrackingModeEnabled(bool enabled) {
    m_trackMode->setEnabled(enabled);
    // The label is a separate control and has to be greyed along with the selector.
    m_labels[1156]->SetColors(kPanelGrey, enabled ? 0x000000 : kCaptionGrey);
}

// Shows the device's values for the waveform in m_v.wave, which may be a choice not yet applied. A
// caller that wants the device's own waveform sets m_v.wave first, as OnShowDeviceHf does. Text
// typed but not applied is overwritten.
void CHfParamPanel::RefreshFromDevice(bool liveTracking) {
    const CDeviceInfo& d = m_host.CurrentDevice();
    const bool mode4 = d.m_nTransferMode == kTransferControllerB;
    Place(mode4);
    if (mode4) {
        m_labels[1158]->SetCaption(QStringLiteral("组号"));
        // Mode 4 has a fixed waveform. Setting it before HfShownOf is called makes the values fit
        // it, and it also hides the wave rows below.
        m_v.wave = kWaveRect;
        m_wave->setEnabled(false);
    } else {
        m_labels[1158]->SetCaption(QStringLiteral("自定"));
        m_wave->setEnabled(true);
        m_wave->SetItemIndex(IndexOfWave(m_v.wave));
    }
    const HfShown h = HfShownOf(d, m_v.wave, liveTracking);
    m_trackMode->SetItemIndex(h.trackingMode);
    m_v.trackingMode = h.trackingMode;

    const uint8_t w = m_v.wave;
    const bool waveRows = w == kWaveGrouped || w == kWaveStepped || w == kWaveMixed;
    // A grouped wave shows all four rows but uses only the first two; a stepped wave adds the
    // increment, and a mixed wave adds the synthesis value as well. Rows shown but not in use are
    // greyed and disabled.
    for (int id : {1165, 1167, 1169, 1172}) m_labels[id]->setVisible(waveRows);
    for (int id : {1166, 1168, 1170, 1173}) m_edits[id]->setVisible(waveRows);
    if (waveRows) {
        const WaveCaptions c = WaveCaptionsOf(w);
        m_labels[1165]->SetCaption(FromCp936(c.a));
        m_labels[1167]->SetCaption(FromCp936(c.b));
        if (w != kWaveGrouped) m_labels[1169]->SetCaption(FromCp936(c.increment));
        m_labels[1165]->SetColors(kPanelGrey, 0x000000);
        m_labels[1167]->SetColors(kPanelGrey, 0x000000);
        m_edits[1166]->setEnabled(true);
        m_edits[1168]->setEnabled(true);
        // Values of rows not in use are not taken over: m_v keeps its earlier ones, and ShowValues
        // still writes those into the edits.
        m_v.waveA = h.waveA;
        m_v.waveB = h.waveB;
    }
    const bool incOn = w == kWaveStepped || w == kWaveMixed;
    m_labels[1169]->SetColors(kPanelGrey, incOn ? 0x000000 : kCaptionGrey);
    m_edits[1170]->setEnabled(incOn);
    if (incOn) m_v.increment = h.increment;
    const bool synOn = w == kWaveMixed;
    m_labels[1172]->SetColors(kPanelGrey, synOn ? 0x000000 : kCaptionGrey);
    m_edits[1173]->setEnabled(synOn);
    if (synOn) m_v.synthesis = h.synthesis;

    m_v.group = h.group;
    m_v.pulseWidth = h.pulseWidth;
    m_v.ratio = static_cast<float>(h.ratio);
    m_v.power = h.power;
    m_v.wireSpeed = h.wireSpeed;
    m_v.speedLimit = h.speedLimit;
    m_v.negPressure = h.negPressure;
    m_v.tracking = h.tracking;
    m_gauge->SetPosition(h.tracking);
    ShowValues();
    // The panel itself paints the frames round the edits, so it must be repainted when edits
    // appear or vanish.
    update();
}

// Writes to hidden edits too. The ratio is a float and goes through Num; the selectors and the
// gauge are left to the caller.
void CHfParamPanel::ShowValues() {
    m_edits[1159]->setText(QString::number(m_v.pulseWidth));
    m_edits[1160]->setText(Num(m_v.ratio));
    m_edits[1164]->setText(QString::number(m_v.wireSpeed));
    m_edits[1166]->setText(QString::number(m_v.waveA));
    m_edits[1168]->setText(QString::number(m_v.waveB));
    m_edits[1170]->setText(QString::number(m_v.increment));
    m_edits[1173]->setText(QString::number(m_v.synthesis));
    m_edits[1177]->setText(QString::number(m_v.speedLimit));
    m_edits[1176]->setText(QString::number(m_v.tracking));
    m_edits[1178]->setText(QString::number(m_v.group));
    m_edits[1180]->setText(QString::number(m_v.power));
    m_edits[1162]->setText(QString::number(m_v.negPressure));
}

void CHfParamPanel::ReloadSlider() {
    const CDeviceInfo& d = m_host.CurrentDevice();
    // Only the tracking value is taken over, so text typed in the other edits survives.
    m_v.tracking = d.m_nTrackingValue;
    m_edits[1176]->setText(QString::number(m_v.tracking));
    m_gauge->SetPosition(m_v.tracking);
}

void CHfParamPanel::OnWaveChanged(int index) {
    // The choice must be in m_v before the refresh, which picks rows and values by it. The device
    // record is not changed.
    m_v.wave = WaveOfIndex(index);
    RefreshFromDevice(true);
}

void CHfParamPanel::OnGaugeMouse(int, int, int x, int) {
    // The click changes the edit and the gauge but not m_v.tracking. The value counts once OnApply
    // reads the edit, and a refresh before that discards it.
    const int v = GaugeValueAt(x, m_gauge->Max());
    m_edits[1176]->setText(QString::number(v));
    m_gauge->SetPosition(v);
}

// The edits as numbers, each within its field; anything else is refused
// with a message naming the field, so a typo never becomes a value and no
// value is cut to fit a byte.
bool CHfParamPanel::ReadValues(HfPanelValues& out) {
    // Starting from m_v gives each member a value even without an edit. After a false return the
    // typed numbers are not in out, and the caller must not use it.
    out = m_v;
    // In mode 4 the selector is disabled and may still show an earlier choice, so the waveform
    // comes from m_v.
    out.wave = m_wave->isEnabled() ? WaveOfIndex(m_wave->ItemIndex()) : m_v.wave;
    out.trackingMode = m_trackMode->ItemIndex();
    // The numbers are gathered here first, so none reaches out unless every field can be read.
    std::map<int, double> typed;
    for (const HfEditField& f : HfPanelFields()) {
        // The wave values are named as their label currently reads.
        const QByteArray caption = m_labels[f.label]->Caption().toUtf8();
        NumberField field = f.field;
        // The name changes in this copy only; with an empty caption the field keeps the name it
        // came with.
        if (!caption.isEmpty()) field.name = reinterpret_cast<const char8_t*>(caption.constData());
        const FieldReading r = ReadField(m_edits[f.edit]->text().toStdString(), field);
        if (!r) {
            m_host.ShowMessage(QString::fromStdString(r.message), QStringLiteral("提示"));
            // The first bad field ends the pass, and its text is selected so that typing replaces
            // it.
            m_edits[f.edit]->setFocus();
            m_edits[f.edit]->selectAll();
            return false;
        }
        typed[f.edit] = *r.value;
    }
    // typed[] gives 0 for a number that was never stored, so HfPanelFields has to list every edit
    // read here.
    out.pulseWidth = int(typed[1159]);
    out.ratio = static_cast<float>(typed[1160]);
    out.wireSpeed = int(typed[1164]);
    out.waveA = int(typed[1166]);
    out.waveB = uint32_t(typed[1168]);
    out.increment = int(typed[1170]);
    out.synthesis = int(typed[1173]);
    out.speedLimit = int(typed[1177]);
    out.tracking = int(typed[1176]);
    out.group = int(typed[1178]);
    out.power = int(typed[1180]);
    out.negPressure = int(typed[1162]);
    return true;
}

void CHfParamPanel::OnApply() {
    // Read into a local set, so that a typo or a refusal leaves the numbers in m_v alone.
    HfPanelValues v;
    if (!ReadValues(v)) return;
    CDeviceInfo& d = m_host.CurrentDevice();
    const HfApplyResult r = ApplyHfPanel(v, HfLimitsOf(d));
    // An empty message means the values were accepted.
    if (!r.message.empty()) {
        // A refusal keeps the members as they were and sends nothing.
        if (r.resetWave) m_v.wave = d.m_nHfWaveform;
        m_host.ShowMessage(FromCp936(r.message), QStringLiteral("提示"));
        return;
    }
    m_v = v;
    // The command in r was already made from v, so this cap affects the panel's copy alone: a 5
    // would be kept as 3.
    m_v.negPressure = std::min(m_v.negPressure, 3);
    if (r.customCode) {
        // The whole set is read, one member changed and the set stored again, so the device's
        // other parameters keep their values.
        HfParamSet s = HfSetOf(d);
        s.customCode = *r.customCode;
        StoreHfSet(d, s);
    }
    // An accepted set may come without a command; then nothing is sent, though m_v already holds
    // the new values.
    if (r.command) m_host.SendDeviceCommand(m_host.CurrentKey(), *r.command);
}

void CHfParamPanel::OnSelectProcess() {
    // When the dialog returns false the edits keep what was typed. The refresh fetches the device
    // again after the dialog has closed.
    if (m_host.OpenProcessParamDialog(m_host.CurrentKey())) RefreshFromDevice(false);
}

void CHfParamPanel::OnShowDeviceHf() {
    const CDeviceInfo& d = m_host.CurrentDevice();
    // Drops a waveform chosen but not applied. It must come before the refresh, which would
    // otherwise show the device's values for the old choice.
    m_v.wave = d.m_nHfWaveform;
    m_trackMode->SetItemIndex(d.m_nHfOption);
    RefreshFromDevice(true);
}

}  // namespace sparvik
