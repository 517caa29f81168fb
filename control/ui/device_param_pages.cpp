/*
 * Builds two extra pages of the device parameter dialog and moves their values along two roads.
 * Settings go from the dialog's device copy to the widgets in Init and back in Apply. Drive and
 * compensation values live in the controller: a button sends a read command, TakeReply decodes the
 * answer, FillFromReply shows it and only then enables the write button. Init has to run first,
 * because Bind sets the dialog pointer and the device key that the other methods use. The process
 * library is the exception, as it is stored in the real device as well as in the copy.
 */
#include "control/ui/device_param_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/device_info.h"
#include "config/process_library_file.h"
#include "config/system_info.h"
#include "config/ui/process_lib_dlg.h"
#include "control/machine_dialogs.h"
#include "control/ui/machine_dialogs.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

// A label gets an object name only when an id is given; the others are never looked up again.
QLabel* Label(QWidget* parent, const char* text, int id = 0) {
    auto* l = new QLabel(U(text), parent);
    if (id) l->setObjectName(QStringLiteral("id%1").arg(id));
    return l;
}

}  // namespace

DeviceParamPageBase::DeviceParamPageBase(ControlHost& host, CSystemInfo& system, QWidget* parent)
    : DeviceExtraPage(parent), m_host(host), m_system(system) {}

// The key has to be set before the hub entry is built from it. A page bound a second time drops
// its former entry first.
void DeviceParamPageBase::Bind(CDeviceParamDlg& dlg) {
    m_dlg = &dlg;
    m_key = {dlg.m_nLayout, dlg.m_nDevice};
    m_hub.reset();
    m_hub.emplace(m_key, this, this);
}

// Guards the commands that read or write controller values. A device that cannot be found counts
// as not idle, and the message is shown here, so callers just return.
bool DeviceParamPageBase::Idle() {
    const CDeviceInfo* d = m_host.Device(m_key);
    if (d && d->m_nRunState == 0) return true;
    m_host.ShowMessage(U("读、写轴驱动参数只能在待命状态下执行，请退出设备运行状态再操作。"), U("提示"));
    return false;
}

QLineEdit* DeviceParamPageBase::Edit(int id) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("id%1").arg(id));
    e->setMinimumWidth(70);
    return e;
}

QCheckBox* DeviceParamPageBase::Check(int id, const char* text) {
    auto* c = new QCheckBox(U(text), this);
    c->setObjectName(QStringLiteral("id%1").arg(id));
    return c;
}

QPushButton* DeviceParamPageBase::Button(int id, const char* text) {
    auto* b = new QPushButton(U(text), this);
    b->setObjectName(QStringLiteral("id%1").arg(id));
    // Without this, Enter in one of the dialog's edit fields could press the button.
    b->setAutoDefault(false);
    return b;
}

// ---- 245 axis drive and machine values ---------------------------------------------

namespace {

// Ties a check box to one bit of the device's option bytes: byte 1 is m_nOptionBits, byte 2 is
// m_nOptionBits2, and bit is a shift count from 0. Row 1247 with {2, 4} is therefore mask 0x10 of
// m_nOptionBits2.
struct OptionCheck {
    int id;
    const char* text;
    int byte;  // 1 or 2
    int bit;
};
// Init, Texts and the layout all walk this table, so a new option needs just a row here. Bits 1 to
// 3 of byte 2 are left out because CClosedLoopPage edits them. The order of the rows is the order
// on the page.
constexpr OptionCheck kOptionChecks[] = {
    {1240, "关闭空切加速", 1, 1},     {1241, "开启高频击穿保护", 1, 2}, {1242, "开启无线手操", 1, 3},
    {1243, "暂停时关水和丝桶", 1, 4}, {1244, "允许一键执行", 1, 5},     {1245, "允许UV移轴", 1, 6},
    {1246, "一键启动丝桶水泵", 2, 0}, {1247, "开启超程保护", 2, 4},     {1249, "穿丝失败跳过当前孔", 2, 5},
    {1248, "切割短路跳过当前孔", 2, 6},
};

}  // namespace

CAxisParamPage::CAxisParamPage(ControlHost& host, CSystemInfo& system, QWidget* parent)
    : DeviceParamPageBase(host, system, parent) {
    auto* top = new QHBoxLayout(this);
    auto* left = new QGridLayout;
    top->addLayout(left);
    const struct {
        int id;
        const char* text;
    } edits[] = {{1217, "回退延时(秒)"},       {1047, "切割最高速度(um/秒)"}, {1267, "XY轴空走限速(um/秒)"},
                 {1268, "UV轴空走限速(um/秒)"}, {1055, "对中最高速度"},        {1048, "加速起步速度"},
                 {1054, "回退报警距离(um)"},    {1057, "启动切割延迟(秒)"},    {1058, "切割中定距移轴(mm)"}};
    // The row counter runs on past the loop, so the combo box and the check box below follow
    // whatever the table holds.
    int row = 0;
    for (const auto& e : edits) {
        left->addWidget(Label(this, e.text), row, 0);
        left->addWidget(Edit(e.id), row++, 1);
    }
    auto* accel = new QComboBox(this);
    accel->setObjectName(QStringLiteral("id1176"));
    // The index is what is stored, not the caption: entry "1" is level 0 and entry "9" is level 8.
    for (int i = 1; i <= 9; ++i) accel->addItem(QString::number(i));
    left->addWidget(Label(this, "加速度(级)"), row, 0);
    left->addWidget(accel, row++, 1);
    left->addWidget(Check(1239, "语音报警"), row++, 0, 1, 2);
    left->setRowStretch(row, 1);

    auto* middle = new QVBoxLayout;
    top->addLayout(middle);
    auto* drive = new QGroupBox(U("轴驱动参数"), this);
    auto* dg = new QGridLayout(drive);
    auto* xy = new QComboBox(this);
    xy->setObjectName(QStringLiteral("id1175"));
    xy->addItems({U("三相六拍"), U("五相十拍"), U("脉冲方向"), U("五相双十拍"), U("正交编码")});
    auto* uv = new QComboBox(this);
    uv->setObjectName(QStringLiteral("id1177"));
    uv->addItems({U("三相六拍"), U("脉冲+方向"), U("正交编码")});
    dg->addWidget(Label(this, "XY轴驱动"), 0, 0);
    dg->addWidget(xy, 0, 1);
    dg->addWidget(Label(this, "UV轴驱动"), 0, 2);
    dg->addWidget(uv, 0, 3);
    const char* const axes[] = {"X", "Y", "U", "V"};
    // X and Y share one grid row, U and V the next. For V, i is 3: the reversal box 1273 goes to
    // row 2, column 2, and the backlash field 1052 to row 4, column 3.
    for (int i = 0; i < 4; ++i) {
        dg->addWidget(Check(1270 + i, (std::string(axes[i]) + "换向").c_str()), 1 + i / 2, (i % 2) * 2, 1, 2);
        dg->addWidget(Label(this, (std::string(axes[i]) + "轴齿隙").c_str()), 3 + i / 2, (i % 2) * 2);
        auto* b = Edit(1049 + i);
        // The validator only limits typing; an empty field still passes, and AxisTexts hands the
        // text on as it stands.
        b->setValidator(new QIntValidator(0, 255, b));
        dg->addWidget(b, 3 + i / 2, (i % 2) * 2 + 1);
    }
    dg->addWidget(Label(this, "清角延时"), 5, 0);
    dg->addWidget(Edit(1046), 5, 1);
    dg->addWidget(Label(this, "回退速度"), 5, 2);
    auto* back = Edit(1044);
    back->setValidator(new QIntValidator(0, 255, back));
    dg->addWidget(back, 5, 3);
    dg->addWidget(Button(1181, "读参数"), 6, 0, 1, 2);
    dg->addWidget(Button(1182, "写参数"), 6, 2, 1, 2);
    middle->addWidget(drive);

    auto* hand = new QGroupBox(U("手操盒设置"), this);
    hand->setObjectName(QStringLiteral("id1309"));
    auto* hg = new QGridLayout(hand);
    hg->addWidget(Label(this, "无线频段", 1310), 0, 0);
    auto* band = Edit(1053);
    band->setValidator(new QIntValidator(0, 64, band));
    hg->addWidget(band, 0, 1);
    hg->addWidget(Label(this, "(1-64)", 1311), 0, 2);
    middle->addWidget(hand);

    auto* lib = new QGridLayout;
    lib->addWidget(Check(1226, "指定工艺库"), 0, 0);
    lib->addWidget(Label(this, "工艺库路径", 1301), 0, 1);
    lib->addWidget(Edit(1056), 1, 0, 1, 2);
    lib->addWidget(Button(1091, ">>"), 1, 2);
    lib->addWidget(Button(1179, "工艺库编辑"), 2, 0);
    lib->addWidget(Button(1184, "采样控制"), 2, 1);
    middle->addLayout(lib);
    middle->addStretch(1);

    auto* right = new QVBoxLayout;
    top->addLayout(right);
    for (const OptionCheck& c : kOptionChecks) {
        QCheckBox* box = Check(c.id, c.text);
        // These two belong to the hand-control group, where they take rows 1 and 2 below the band;
        // EnableGroups switches them together with box 1242.
        if (c.id == 1244 || c.id == 1245) {
            hg->addWidget(box, 1 + (c.id - 1244), 0, 1, 3);
            continue;
        }
        right->addWidget(box);
    }
    right->addStretch(1);

    // The connections come last because Get needs the widgets to exist. toggled also fires when
    // code changes a box, so the groups follow Init too.
    connect(Get<QCheckBox>(1242), &QCheckBox::toggled, this, [this] { EnableGroups(); });
    connect(Get<QCheckBox>(1226), &QCheckBox::toggled, this, [this] { EnableGroups(); });
    connect(Get<QPushButton>(1181), &QPushButton::clicked, this, [this] {
        // The answer does not come back here; it arrives later through TakeReply.
        if (Idle()) Send(ReadAxisCommand());
    });
    connect(Get<QPushButton>(1182), &QPushButton::clicked, this, [this] {
        // The state is asked again at each click, since the device may have started running after
        // the values were read.
        if (!Idle()) return;
        // The result holds either a command to send or the text that explains why the entries were
        // refused.
        const AxisBlock block = AxisBlockCommand(AxisTexts());
        if (block.command)
            Send(*block.command);
        else
            m_host.ShowMessage(QString::fromStdString(block.refusal), U("提示"));
    });
    connect(Get<QPushButton>(1091), &QPushButton::clicked, this, [this] {
        // A callback set in m_chooseFile takes the place of the file dialog.
        const QString path = m_chooseFile ? m_chooseFile()
                                          : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                         U("LIB工艺库文件 (*.lib)"));
        // An empty path means the choice was cancelled; the old path stays.
        if (path.isEmpty()) return;
        // The member holds the path in code page 936, the field holds it as Unicode. Nothing
        // reaches the device until ApplyLibrary runs.
        m_strLibPath = ToCp936(path);
        Get<QLineEdit>(1056)->setText(path);
    });
    connect(Get<QPushButton>(1179), &QPushButton::clicked, this, [this] {
        // The editor works on the real device, so the choice made on this page has to be stored
        // there before it opens. This happens at once and does not wait for Apply.
        ApplyLibrary(true);
        if (CDeviceInfo* real = m_system.GetDevice(m_key.layout, m_key.device)) {
            CProcessLibDlg lib(m_system, real, this);
            lib.exec();
        }
    });
    connect(Get<QPushButton>(1184), &QPushButton::clicked, this, [this] {
        CSamplingParamDlg dlg(m_host, m_key, this);
        dlg.exec();
    });
}

// Box 1242 governs the hand-control group and box 1226 the library path. The check boxes
// themselves stay enabled, so a group can always be switched on again.
void CAxisParamPage::EnableGroups() {
    const bool hand = Get<QCheckBox>(1242)->isChecked();
    for (int id : {1309, 1310, 1053, 1311, 1244, 1245}) Get(id)->setEnabled(hand);
    const bool lib = Get<QCheckBox>(1226)->isChecked();
    for (int id : {1301, 1056, 1091}) Get(id)->setEnabled(lib);
}

void CAxisParamPage::Init(CDeviceParamDlg& dlg) {
    Bind(dlg);
    const CDeviceInfo& d = dlg.m_device;
    const uint8_t fw = d.m_nControllerVersion;
    // Versions above 38 show the delay with one decimal, version 38 and older with two.
    Get<QLineEdit>(1217)->setText(QString::number(BackOffDelayShown(d.m_nRetreatDelay, fw), 'f', fw > 38 ? 1 : 2));
    Get<QLineEdit>(1047)->setText(QString::number(d.m_nMaxCutSpeed));
    Get<QLineEdit>(1267)->setText(QString::number(d.m_nIdleSpeedXY));
    Get<QLineEdit>(1268)->setText(QString::number(d.m_nIdleSpeedUV));
    Get<QLineEdit>(1055)->setText(QString::number(d.m_nMaxCentreSpeed));
    Get<QLineEdit>(1048)->setText(QString::number(d.m_nAccelStartSpeed));
    Get<QLineEdit>(1054)->setText(QString::number(d.m_nRetreatAlarmDistance));
    Get<QLineEdit>(1057)->setText(QString::number(d.m_nStartDelay));
    Get<QLineEdit>(1058)->setText(QString::number(d.m_fFixedMove, 'g', 7));
    Get<QLineEdit>(1053)->setText(QString::number(d.m_nWirelessChannel));
    Get<QCheckBox>(1239)->setChecked(d.m_bVoiceAlarm != 0);
    // Byte and bit come from the table: for row 1244 with {1, 5}, m_nOptionBits is shifted right
    // by 5 and its lowest bit decides.
    for (const OptionCheck& c : kOptionChecks) {
        const uint8_t byte = c.byte == 1 ? d.m_nOptionBits : d.m_nOptionBits2;
        Get<QCheckBox>(c.id)->setChecked(((byte >> c.bit) & 1) != 0);
    }
    // Has to follow the loop, which has just set box 1240 from the device's current bit. In
    // small-hole mode the saved bit replaces it and the box is locked.
    if (d.m_bSmallHoleMode) Get<QCheckBox>(1240)->setChecked((d.m_nSmallHoleSavedBits & 0x02) != 0);
    Get(1240)->setEnabled(!d.m_bSmallHoleMode);
    // The library and acceleration level are the device's own, not the copy's.
    const CDeviceInfo* real = m_system.GetDevice(m_key.layout, m_key.device);
    // Falls back on the dialog's copy when the system has no such device.
    const CDeviceInfo& own = real ? *real : d;
    // A level above 8 has no entry and leaves the box without a selection.
    Get<QComboBox>(1176)->setCurrentIndex(own.m_nAccelLevel < 9 ? own.m_nAccelLevel : -1);
    Get<QCheckBox>(1226)->setChecked(own.m_bOwnProcessLib != 0);
    m_strLibPath = own.m_strProcessLibPath;
    Get<QLineEdit>(1056)->setText(FromCp936(m_strLibPath));
    // The drive fields are not filled by Init, so writing stays off until a reply has filled them.
    Get(1182)->setEnabled(false);
    // Called outright because setChecked emits nothing when the state is unchanged.
    EnableGroups();
}

// Collects the entries unparsed; ApplyMachinePage receives them as text together with the device
// copy.
MachinePageTexts CAxisParamPage::Texts() const {
    MachinePageTexts t;
    t.backOffDelay = Text(Get<QLineEdit>(1217));
    t.maxCutSpeed = Text(Get<QLineEdit>(1047));
    t.idleXY = Text(Get<QLineEdit>(1267));
    t.idleUV = Text(Get<QLineEdit>(1268));
    t.maxCentre = Text(Get<QLineEdit>(1055));
    t.accelStart = Text(Get<QLineEdit>(1048));
    t.alarmDistance = Text(Get<QLineEdit>(1054));
    t.startDelay = Text(Get<QLineEdit>(1057));
    t.fixedMove = Text(Get<QLineEdit>(1058));
    t.band = Text(Get<QLineEdit>(1053));
    t.accelLevel = Get<QComboBox>(1176)->currentIndex();
    t.voiceAlarm = Get<QCheckBox>(1239)->isChecked();
    // Each checked row sets its own bit: boxes 1246 and 1247 together set 0x01 and 0x10 in
    // option2.
    for (const OptionCheck& c : kOptionChecks)
        if (Get<QCheckBox>(c.id)->isChecked()) (c.byte == 1 ? t.option1 : t.option2) |= static_cast<uint8_t>(1u << c.bit);
    return t;
}

void CAxisParamPage::Apply(CDeviceParamDlg& dlg) {
    // An example for small-hole mode: boxes 1240 and 1244 checked give 0x22; with the device's bit
    // 0x02 clear, 0x20 is passed on.
    MachinePageTexts t = Texts();
    // In small-hole mode the box shows the saved bit; the device's own stays.
    if (dlg.m_device.m_bSmallHoleMode)
        t.option1 = static_cast<uint8_t>((t.option1 & ~0x02) | (dlg.m_device.m_nOptionBits & 0x02));
    ApplyMachinePage(t, dlg.m_device);
    ApplyLibrary(false);
}

// Stores the library choice in the real device and, when a dialog is bound, in its copy too, so
// that both hold the same binding. Without a real device nothing is changed.
void CAxisParamPage::ApplyLibrary(bool force) {
    CDeviceInfo* real = m_system.GetDevice(m_key.layout, m_key.device);
    if (!real) return;
    // Read from the field again, because a path can be typed there without the file dialog.
    m_strLibPath = ToCp936(Get<QLineEdit>(1056)->text());
    ProcessLibraryBinding b = ProcessLibraryBindingOf(*real);
    ApplyPageLibrary(b, m_system.m_processLibs, Get<QCheckBox>(1226)->isChecked(), m_strLibPath, force);
    StoreProcessLibraryBinding(b, *real);
    if (m_dlg) StoreProcessLibraryBinding(b, m_dlg->m_device);
    // ApplyPageLibrary was given the path member as well, so the field is set from it afterwards.
    Get<QLineEdit>(1056)->setText(FromCp936(m_strLibPath));
}

void CAxisParamPage::UpdateProtectionCaption(int flag) {
    const CDeviceInfo* real = m_host.Device(m_key);
    // The version comes from the live device, then from the dialog's copy, and is 0 when neither
    // is there.
    const uint8_t fw = real ? real->m_nControllerVersion : (m_dlg ? m_dlg->m_device.m_nControllerVersion : 0);
    Get<QCheckBox>(1241)->setText(U(ProtectionCaption(flag, fw)));
}

AxisDriveTexts CAxisParamPage::AxisTexts() const {
    AxisDriveTexts t;
    t.cornerDelay = Text(Get<QLineEdit>(1046));
    t.xyDrive = Get<QComboBox>(1175)->currentIndex();
    t.uvDrive = Get<QComboBox>(1177)->currentIndex();
    // Relies on consecutive ids in the order X, Y, U, V: boxes 1270 to 1273 and fields 1049 to
    // 1052.
    for (size_t i = 0; i < 4; ++i) {
        t.reversed[i] = Get<QCheckBox>(1270 + static_cast<int>(i))->isChecked();
        t.backlash[i] = Text(Get<QLineEdit>(1049 + static_cast<int>(i)));
    }
    t.backOffSpeed = Text(Get<QLineEdit>(1044));
    return t;
}

bool CAxisParamPage::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    // The size test has to come before the subtraction below: size is unsigned, so a body shorter
    // than the header would wrap to a huge length.
    if (command != CMD_READ_AXIS_PARAMS || size < kReplyPacketBytes) return false;
    const auto v = DecodeAxisBlock(body + kReplyPacketBytes, size - kReplyPacketBytes);
    // A block that cannot be decoded leaves the fields and the write button as they were.
    if (!v) return false;
    FillFromReply(*v);
    return true;
}

void CAxisParamPage::FillFromReply(const AxisDriveView& v) {
    Get<QLineEdit>(1046)->setText(QString::number(v.cornerDelay, 'f', 1));
    // The limits match the lists built in the constructor, five XY entries and three UV entries; a
    // value beyond them shows no selection.
    Get<QComboBox>(1175)->setCurrentIndex(v.xyDrive <= 4 ? v.xyDrive : -1);
    Get<QComboBox>(1177)->setCurrentIndex(v.uvDrive <= 2 ? v.uvDrive : -1);
    for (int i = 0; i < 4; ++i) {
        Get<QCheckBox>(1270 + i)->setChecked(v.reversed[static_cast<size_t>(i)]);
        Get<QLineEdit>(1049 + i)->setText(QString::number(v.backlash[static_cast<size_t>(i)]));
    }
    Get<QLineEdit>(1044)->setText(QString::number(v.backOffSpeed));
    // The fields now hold the controller's own values, so a write sends those plus the user's
    // edits and not blanks.
    Get(1182)->setEnabled(true);
}

// ---- 223 step-loss protection and closed loop ---------------------------------------

CClosedLoopPage::CClosedLoopPage(ControlHost& host, CSystemInfo& system, QWidget* parent)
    : DeviceParamPageBase(host, system, parent) {
    // Several ids, such as 1053, 1054 and 1181, also occur on the axis page with other fields
    // behind them; each page creates its own widgets.
    auto* top = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    top->addLayout(g);
    g->addWidget(Check(1313, "开启误差失步保护及报警"), 0, 0, 1, 2);
    g->addWidget(Label(this, "失步报警值(um)", 1325), 0, 2);
    auto* alarm = Edit(1053);
    alarm->setValidator(new QIntValidator(0, 255, alarm));
    g->addWidget(alarm, 0, 3);
    g->addWidget(Check(1319, "开启误差补偿全闭环控制"), 1, 0, 1, 2);
    g->addWidget(Label(this, "闭环控制方式选择", 1326), 1, 2);
    auto* mode = new QComboBox(this);
    mode->setObjectName(QStringLiteral("id1327"));
    // The position in this list is the stored m_nClosedLoopMode, 0 to 5, so the order must not
    // change.
    mode->addItems({U("标准模式（最高精度）"), U("稳态控制（1级精度）"), U("稳态控制（2级精度）"), U("稳态控制（3级精度）"),
                    U("稳态控制（4级精度）"), U("跳步补偿（其它关闭）")});
    g->addWidget(mode, 1, 3);
    g->addWidget(Check(1320, "开启Z轴光栅或者编码器读取联动"), 2, 0, 1, 2);
    g->addWidget(Label(this, "分辨率", 1328), 2, 2);
    auto* res = new QComboBox(this);
    res->setObjectName(QStringLiteral("id1329"));
    res->addItems({QStringLiteral("1"), QStringLiteral("5")});
    g->addWidget(res, 2, 3);
    auto* note = Label(this, "");
    note->setText(U("注：失步保护和全闭环控制功能需要配合光栅尺才能正常工作，机床安装光栅尺和误差失步保护器"
                    "后即可实现以上功能。失步保护功能可杜绝所有因驱动缺相、机械卡死、电机故障引起的运动"
                    "失控，保护你的工件永不报废。全闭环控制有效补偿丝杆间隙和螺距的误差，提升机床精度和"
                    "寿命，标准模式最高实现两个光栅尺分辨率定位误差。5u分辨率的光栅仅适用于误差报警或者"
                    "跳步闭环补偿，1u 的光栅用作全闭环控制的前提条件是测量和安装精度必须符合控制要求。"));
    note->setWordWrap(true);
    top->addWidget(note);
    auto* group = new QGroupBox(U("XY轴光栅尺线性测量误差补偿"), this);
    auto* gg = new QGridLayout(group);
    gg->addWidget(Label(this, "X轴"), 0, 0);
    gg->addWidget(Edit(1054), 0, 1);
    gg->addWidget(Label(this, "Y轴"), 0, 2);
    gg->addWidget(Edit(1056), 0, 3);
    gg->addWidget(Button(1181, "读参数"), 1, 0);
    gg->addWidget(Button(1182, "写参数"), 1, 1);
    gg->addWidget(Button(1183, "辅组测量"), 1, 2);
    auto* note2 = Label(this, "注：1000mm长度线性误差值，0 表示光栅尺无测量误,差，测量值比实际大的设为正，小的设定负。");
    note2->setWordWrap(true);
    gg->addWidget(note2, 2, 0, 1, 4);
    top->addWidget(group);
    top->addStretch(1);

    // clicked, unlike toggled, does not fire when code sets a box, so Init calls EnableRule
    // itself.
    connect(Get<QCheckBox>(1313), &QCheckBox::clicked, this, &CClosedLoopPage::EnableRule);
    connect(Get<QCheckBox>(1319), &QCheckBox::clicked, this, &CClosedLoopPage::EnableRule);
    connect(Get<QPushButton>(1181), &QPushButton::clicked, this, [this] {
        if (Idle()) Send(ReadLoopCommand());
    });
    connect(Get<QPushButton>(1182), &QPushButton::clicked, this, [this] {
        if (!Idle()) return;
        // Text that is not a number counts as 0. The permitted range depends on the width of the
        // last reply: 200 lies outside the narrow range named in the message below but inside the
        // wide one.
        const auto x = ParseTypedInt(Text(Get<QLineEdit>(1054))).value_or(0);
        const auto y = ParseTypedInt(Text(Get<QLineEdit>(1056))).value_or(0);
        if (const auto c = LoopWriteCommand(m_bWide != 0, x, y))
            Send(*c);
        else
            m_host.ShowMessage(m_bWide ? U("补偿值超出范围（-32768～32767）。") : U("补偿值超出范围（-128～127）。"),
                               U("提示"));
    });
    connect(Get<QPushButton>(1183), &QPushButton::clicked, this, &CClosedLoopPage::OnMeasure);
}

void CClosedLoopPage::Init(CDeviceParamDlg& dlg) {
    Bind(dlg);
    const CDeviceInfo& d = dlg.m_device;
    // These three boxes are masks 0x02, 0x04 and 0x08 of m_nOptionBits2, the bits the axis page
    // leaves out of its table.
    Get<QCheckBox>(1313)->setChecked((d.m_nOptionBits2 & 0x02) != 0);
    Get<QCheckBox>(1319)->setChecked((d.m_nOptionBits2 & 0x04) != 0);
    Get<QCheckBox>(1320)->setChecked((d.m_nOptionBits2 & 0x08) != 0);
    Get<QLineEdit>(1053)->setText(QString::number(d.m_nStepLossAlarm));
    Get<QComboBox>(1327)->setCurrentIndex(d.m_nClosedLoopMode < 6 ? d.m_nClosedLoopMode : -1);
    // Any stored resolution other than 1 is shown as 5.
    Get<QComboBox>(1329)->setCurrentIndex(d.m_nEncoderResolution == 1 ? 0 : 1);
    EnableRule();
    // Both buttons wait for a reply, which also tells how wide the compensation values are.
    Get(1182)->setEnabled(false);
    Get(1183)->setEnabled(false);
}

// Each group follows its own check box, while the resolution is needed by either function. Box
// 1320 depends on controller version 80 or later; with no dialog bound the version counts as 0 and
// it stays off.
void CClosedLoopPage::EnableRule() {
    const bool loss = Get<QCheckBox>(1313)->isChecked(), loop = Get<QCheckBox>(1319)->isChecked();
    Get(1325)->setEnabled(loss);
    Get(1053)->setEnabled(loss);
    const uint8_t fw = m_dlg ? m_dlg->m_device.m_nControllerVersion : 0;
    Get(1320)->setEnabled(fw >= 80);
    Get(1327)->setEnabled(loop);
    Get(1326)->setEnabled(loop);
    Get(1328)->setEnabled(loss || loop);
    Get(1329)->setEnabled(loss || loop);
}

void CClosedLoopPage::Apply(CDeviceParamDlg& dlg) {
    CDeviceInfo& d = dlg.m_device;
    // Only the page's three bits are cleared and rebuilt. With 0x13 stored and just box 1319
    // checked, 0x11 remains and becomes 0x15.
    uint8_t bits = d.m_nOptionBits2 & ~0x0E;
    if (Get<QCheckBox>(1313)->isChecked()) bits |= 0x02;
    if (Get<QCheckBox>(1319)->isChecked()) bits |= 0x04;
    if (Get<QCheckBox>(1320)->isChecked()) bits |= 0x08;
    d.m_nOptionBits2 = bits;
    // Empty text or a number outside 0 to 255 keeps the old alarm value: 300 is not cut down to
    // 44.
    if (const auto v = ParseTypedInt(Text(Get<QLineEdit>(1053))); v && *v >= 0 && *v <= 255)
        d.m_nStepLossAlarm = static_cast<uint8_t>(*v);
    // No selection, as after an unknown stored mode, leaves that mode untouched.
    if (Get<QComboBox>(1327)->currentIndex() >= 0) d.m_nClosedLoopMode = static_cast<uint8_t>(Get<QComboBox>(1327)->currentIndex());
    d.m_nEncoderResolution = Get<QComboBox>(1329)->currentIndex() == 1 ? 5 : 1;
}

bool CClosedLoopPage::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    // As on the axis page, the length is tested before the header is subtracted from it.
    if (command != CMD_READ_LOOP_COMP || size < kReplyPacketBytes) return false;
    const auto c = DecodeLoopReply(body + kReplyPacketBytes, size - kReplyPacketBytes);
    if (!c) return false;
    FillFromReply(*c);
    return true;
}

void CClosedLoopPage::FillFromReply(const LoopCompensation& c) {
    // Remembered for the write button, so that values go back in the width in which they came.
    m_bWide = c.wide ? 1 : 0;
    Get<QLineEdit>(1054)->setText(QString::number(c.x));
    Get<QLineEdit>(1056)->setText(QString::number(c.y));
    // A measuring dialog open for the same device gets the fresh values as well.
    if (CGratingCompDlg* m = TheDialogHub().Find<CGratingCompDlg>(m_key)) m->SetOldCompensation(c.x, c.y);
    Get(1182)->setEnabled(true);
    const uint8_t bits = m_dlg ? m_dlg->m_device.m_nOptionBits2 : 0;
    const uint8_t fw = m_dlg ? m_dlg->m_device.m_nControllerVersion : 0;
    // Measuring needs step-loss protection or closed loop (0x06) in the dialog's copy, or a
    // version above 62. With bits 0x08, version 62 leaves the button off and version 63 enables
    // it. The check boxes count only once Apply has stored them.
    Get(1183)->setEnabled((bits & 0x06) != 0 || fw > 62);
}

void CClosedLoopPage::OnMeasure() {
    if (!Idle()) return;
    // The reply comes later, so the dialog starts with the values now in the fields; FillFromReply
    // passes the new ones on if they arrive while it is open.
    Send(ReadLoopCommand());
    CGratingCompDlg dlg(m_host, m_key, this);
    dlg.SetOldCompensation(static_cast<int>(ParseTypedInt(Text(Get<QLineEdit>(1054))).value_or(0)),
                           static_cast<int>(ParseTypedInt(Text(Get<QLineEdit>(1056))).value_or(0)));
    // A callback set in m_runMeasure runs in place of the modal dialog.
    if (m_runMeasure)
        m_runMeasure(dlg);
    else
        dlg.exec();
}

// The returned function keeps references to host and system, so both must outlive it. It gives the
// new page no parent, which leaves ownership to the caller, and returns null for a resource it
// does not know.
DeviceExtraPageFactory MachinePageFactory(ControlHost& host, CSystemInfo& system) {
    return [&host, &system](const char* resource) -> DeviceExtraPage* {
        // Copied into a string so that == compares the characters and not the pointers; resource
        // must not be null.
        const std::string r = resource;
        if (r == "245") return new CAxisParamPage(host, system);
        if (r == "223") return new CClosedLoopPage(host, system);
        return nullptr;
    };
}

}  // namespace sparvik
