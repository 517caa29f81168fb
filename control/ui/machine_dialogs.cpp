/*
 * Builds the machine dialogs in code and turns their fields into device commands. Constructors
 * give controls a numeric object name, "id" plus the number, and later code finds them again by
 * that number. Device data is looked up by key at each use, so a handler can meet a device that is
 * gone and then does nothing or falls back to a default. Commands leave through Send; dialogs that
 * call JoinHub get the answers in TakeReply, which checks command and length, updates the fields
 * and returns true if it used the reply. RunMachineDialog opens six of the dialogs modally.
 */
#include "control/ui/machine_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "comm/request_encoding.h"
#include "config/device_info.h"
#include "core/entity_data.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// Positions are held as whole micrometres and shown as millimetres, so three decimals lose
// nothing: 12345 * 0.001 is shown as "12.345".
QString Fixed3(double v) { return QString::number(v, 'f', 3); }
std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
const char* const kTitle = "提示";

// The read body of a reply handed on by the hub.
bool ReadBody(const uint8_t*& body, size_t& size) {
    // Both parameters are references: on success the caller's pointer and size are moved past the
    // packet header, so call it once per reply. A short reply leaves them unchanged. A reply of
    // exactly kReplyPacketBytes passes with size 0, so the decoder after it still has to check the
    // length.
    if (size < kReplyPacketBytes) return false;
    body += kReplyPacketBytes;
    size -= kReplyPacketBytes;
    return true;
}

// The vertical layout becomes the dialog's own layout and the grid is its first item. Note and
// OkCancel cast d->layout() to QVBoxLayout, so Grid must be called before either of them.
QGridLayout* Grid(QDialog* d) {
    auto* outer = new QVBoxLayout(d);
    auto* g = new QGridLayout;
    outer->addLayout(g);
    return g;
}

// A null text leaves that button out. The connections name QDialog::accept and QDialog::reject,
// but both are virtual, so the override of the derived dialog is what runs.
QDialogButtonBox* OkCancel(QDialog* d, const char* ok, const char* cancel) {
    auto* box = new QDialogButtonBox(d);
    if (ok) {
        auto* b = box->addButton(U(ok), QDialogButtonBox::AcceptRole);
        b->setObjectName(QStringLiteral("IDOK"));
    }
    if (cancel) {
        auto* b = box->addButton(U(cancel), QDialogButtonBox::RejectRole);
        b->setObjectName(QStringLiteral("IDCANCEL"));
    }
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    static_cast<QVBoxLayout*>(d->layout())->addWidget(box);
    return box;
}

// The pieces are joined without a separator and wrapped by the label, so a piece may end in the
// middle of a word. Notes appear in the order of the calls, below the grid.
void Note(QDialog* d, std::initializer_list<const char*> lines) {
    QString s;
    for (const char* l : lines) s += U(l);
    auto* label = new QLabel(s, d);
    label->setWordWrap(true);
    static_cast<QVBoxLayout*>(d->layout())->addWidget(label);
}

}  // namespace

// ---- shared ---------------------------------------------------------------

MachineDialog::MachineDialog(ControlHost& host, DeviceKey key, const char* caption, QWidget* parent)
    : QDialog(parent), m_host(host), m_key(key) {
    setWindowTitle(U(caption));
}

// No pointer is kept between calls; the result can be null and callers test it.
CDeviceInfo* MachineDialog::Dev() const { return m_host.Device(m_key); }

void MachineDialog::Send(const DeviceCommand& c) { m_host.SendDeviceCommand(m_key, c); }

void MachineDialog::Message(const char* utf8) { m_host.ShowMessage(U(utf8), U(kTitle)); }

QLineEdit* MachineDialog::AddEdit(int id, bool readOnly) {
    auto* e = new QLineEdit(this);
    // Get finds the control by this name, so an id must be unique within one dialog.
    e->setObjectName(QStringLiteral("id%1").arg(id));
    e->setReadOnly(readOnly);
    e->setMinimumWidth(110);
    return e;
}

QPushButton* MachineDialog::AddButton(int id, const char* text) {
    auto* b = new QPushButton(U(text), this);
    b->setObjectName(QStringLiteral("id%1").arg(id));
    // Push buttons in a QDialog are auto-default, so Enter in an edit field could press one of
    // them; this keeps Enter away from these buttons.
    b->setAutoDefault(false);
    return b;
}

QRadioButton* MachineDialog::AddRadio(int id, const char* text) {
    auto* r = new QRadioButton(U(text), this);
    r->setObjectName(QStringLiteral("id%1").arg(id));
    return r;
}

QLabel* MachineDialog::AddLabel(const char* text, int id) {
    auto* l = new QLabel(U(text), this);
    // Id 0 means that the label is never looked up again and needs no name.
    if (id) l->setObjectName(QStringLiteral("id%1").arg(id));
    return l;
}

// ---- 271 return to zero -----------------------------------------------------

CReturnZeroDlg::CReturnZeroDlg(ControlHost& host, DeviceKey key, QWidget* parent)
    : MachineDialog(host, key, "回零座标轴选择", parent) {
    auto* g = Grid(this);
    auto* xy = AddRadio(1277, "XY回零");
    auto* uv = AddRadio(1278, "UV回零");
    g->addWidget(xy, 0, 0);
    g->addWidget(uv, 0, 1);
    Note(this, {"注：该回零操作仅支持主座标的回零，另外两", "个辅组座标轴的回零请用移点功能实现。"});
    // There is no cancel button, but Esc or closing the window still rejects the dialog and sends
    // nothing.
    OkCancel(this, "确定", nullptr);
    const CDeviceInfo* d = Dev();
    // The preselected pair follows from the four current positions; without a device it is XY. A
    // choice other than 1 selects UV.
    const int choice = d ? ReturnZeroChoice(d->m_nPosX, d->m_nPosY, d->m_nPosU, d->m_nPosV) : 1;
    (choice == 1 ? xy : uv)->setChecked(true);
}

void CReturnZeroDlg::accept() {
    // Group 1 is XY and group 2 is UV. The two buttons share a parent and exclude each other, so
    // testing one of them is enough.
    Send(ReturnZeroCommand(Get<QRadioButton>(1278)->isChecked() ? 2 : 1));
    QDialog::accept();
}

// ---- 272 move to point ------------------------------------------------------

CMoveToPointDlg::CMoveToPointDlg(ControlHost& host, DeviceKey key, int targetIndex, TraceControl* trace,
                                 QWidget* parent)
    : MachineDialog(host, key, "移动到指定点", parent), m_nTarget(targetIndex), m_trace(trace) {
    auto* g = Grid(this);
    auto* xy = AddRadio(1280, "XY移位");
    auto* uv = AddRadio(1281, "UV移位");
    // All four radio buttons of this dialog have the same parent and would exclude one another.
    // Two groups keep the axis choice independent of the start/end choice.
    auto* axes = new QButtonGroup(this);
    axes->addButton(xy);
    axes->addButton(uv);
    xy->setChecked(true);
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("id1328"));
    combo->addItems({U("主座标"), U("辅座标1"), U("辅座标2")});
    g->addWidget(xy, 0, 0);
    g->addWidget(uv, 0, 1);
    g->addWidget(AddLabel("选择座标系"), 0, 2);
    g->addWidget(combo, 0, 3);
    g->addWidget(AddLabel("X(U)座标"), 1, 1);
    g->addWidget(AddLabel("Y(V)座标"), 1, 2);
    g->addWidget(AddLabel("当前点"), 2, 0);
    g->addWidget(AddEdit(1042, true), 2, 1);
    g->addWidget(AddEdit(1043, true), 2, 2);
    g->addWidget(AddLabel("目标点"), 3, 0);
    g->addWidget(AddEdit(1044), 3, 1);
    g->addWidget(AddEdit(1045), 3, 2);
    g->addWidget(AddLabel("目标点程序段号"), 4, 0);
    g->addWidget(AddEdit(1047), 4, 1);
    auto* start = AddRadio(1283, "起点");
    auto* end = AddRadio(1284, "终点");
    auto* points = new QButtonGroup(this);
    points->addButton(start);
    points->addButton(end);
    g->addWidget(start, 4, 2);
    g->addWidget(end, 4, 3);
    g->addWidget(AddLabel("目标点程序段内容"), 5, 0);
    auto* line = AddEdit(1048, true);
    g->addWidget(line, 5, 1, 1, 3);
    auto* pick = AddButton(1337, "捕捉目标段");
    g->addWidget(pick, 6, 0);
    g->addWidget(AddLabel("注：", 1003), 7, 0, Qt::AlignTop);
    auto* note = AddLabel("", 1004);
    note->setWordWrap(true);
    note->setMinimumHeight(36);
    g->addWidget(note, 7, 1, 1, 3);
    OkCancel(this, "确认", "取消");

    // OnInitDialog.
    start->setChecked(true);
    // The start segment counts from 1. A value outside 1..n, which includes the case of no device
    // with n and s both 0, means that the drawn program does not match the controller, so picking
    // in the trace is switched off.
    const CDeviceInfo* d = Dev();
    const int n = d ? static_cast<int>(d->m_taskTop.m_arrElements.size()) : 0;
    const int s = d ? d->m_nRunStartSegment : 0;
    if (s <= 0 || s > n) {
        note->setText(U("电脑端图形跟踪在不匹配状态，谨慎使用移点功能。"));
        pick->setEnabled(false);
    } else if (s == 1) {
        note->setText(U("加工的起点和程序的起点都是第一段，主座标零点和程序零点符合。"));
    } else {
        note->setText(U("设备端不是从第1段开始执行，主座标的零位是第%1 段程序的起点。").arg(s));
    }
    // m_nTarget counts from 0 and the field from 1, so target 4 is shown as 5; a negative target
    // leaves the field empty. The change signal is not connected yet, and the call to
    // UpdateCoordinateSystem below computes the coordinates.
    if (s > 0 && s <= n && m_nTarget >= 0) Get<QLineEdit>(1047)->setText(QString::number(m_nTarget + 1));
    combo->setCurrentIndex(0);
    UpdateCoordinateSystem(0);

    connect(xy, &QRadioButton::clicked, this, [this] { OnAxes(false); });
    connect(uv, &QRadioButton::clicked, this, [this] { OnAxes(true); });
    connect(start, &QRadioButton::clicked, this, &CMoveToPointDlg::OnTargetSegmentChange);
    connect(end, &QRadioButton::clicked, this, &CMoveToPointDlg::OnTargetSegmentChange);
    connect(Get<QLineEdit>(1047), &QLineEdit::textChanged, this, &CMoveToPointDlg::OnTargetSegmentChange);
    connect(combo, &QComboBox::activated, this, &CMoveToPointDlg::UpdateCoordinateSystem);
    // Picking happens in the trace view, so the dialog leaves its request there and closes through
    // reject without sending a move.
    connect(pick, &QPushButton::clicked, this, [this] {
        if (m_trace) m_trace->SetPickRequest({TracePickMode::MoveTarget});
        reject();
    });
}

// The enabled state of the XY button doubles as the taper flag. UpdateCoordinateSystem sets it, so
// it has to run before this is asked.
bool CMoveToPointDlg::TiltEnabled() const { return Get<QRadioButton>(1280)->isEnabled(); }

// k is 0 for the main coordinates and 1 or 2 for the auxiliary ones. It sets which axes can be
// chosen, fills the current point and then recomputes the target.
void CMoveToPointDlg::UpdateCoordinateSystem(int k) {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    // UV can be chosen only in the main coordinates and only when the program's cut mode is not 0.
    const bool taper = d->m_taskTop.CutMode() != 0 && k == 0;
    auto* xy = Get<QRadioButton>(1280);
    auto* uv = Get<QRadioButton>(1281);
    // XY is checked before both buttons are greyed; otherwise an earlier UV choice would stay
    // selected and the user could not change it.
    if (!taper) xy->setChecked(true);
    xy->setEnabled(taper);
    uv->setEnabled(taper);
    double cx = d->m_nPosX * 0.001, cy = d->m_nPosY * 0.001;
    if (k == 1 || k == 2) {
        // The offsets lie in pairs: k = 1 uses entries 0 and 1, k = 2 uses entries 2 and 3. With X
        // at 1000 and an offset of 500 the field shows 1.500.
        cx += d->m_nAuxOffsets[static_cast<size_t>(2 * (k - 1))] * 0.001;
        cy += d->m_nAuxOffsets[static_cast<size_t>(2 * (k - 1) + 1)] * 0.001;
    }
    Get<QLineEdit>(1042)->setText(Fixed3(cx));
    Get<QLineEdit>(1043)->setText(Fixed3(cy));
    const int n = static_cast<int>(d->m_taskTop.m_arrElements.size());
    const int s = d->m_nRunStartSegment;
    if (s <= 0 || s > n) {
        // Without a matching start segment a segment number cannot be turned into coordinates. The
        // target fields stay enabled, so a point can still be typed by hand.
        for (int id : {1047, 1283, 1284}) Get(id)->setEnabled(false);
        return;
    }
    OnTargetSegmentChange();
}

// With a device present these buttons are enabled only in the main coordinates, which is why no
// auxiliary offset is added here.
void CMoveToPointDlg::OnAxes(bool uv) {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    Get<QLineEdit>(1042)->setText(Fixed3((uv ? d->m_nPosU : d->m_nPosX) * 0.001));
    Get<QLineEdit>(1043)->setText(Fixed3((uv ? d->m_nPosV : d->m_nPosY) * 0.001));
    OnTargetSegmentChange();
}

// Computes the target point from the typed segment, the start/end choice, the axes and the
// coordinate system. It runs on each change of the segment number and after the axes or the
// coordinate system change.
void CMoveToPointDlg::OnTargetSegmentChange() {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    const CEntityData& top = d->m_taskTop;
    // The lower contour is used only if it has as many elements as the upper one, so that index i
    // is valid in both; otherwise the upper contour stands in for it.
    const CEntityData& bottom = d->m_taskBottom.m_arrElements.size() == top.m_arrElements.size() ? d->m_taskBottom : top;
    const int n = static_cast<int>(top.m_arrElements.size());
    const auto v = ParseTypedInt(Text(Get<QLineEdit>(1047)));
    // An empty, unreadable or out-of-range number ends here and leaves the program line and the
    // target fields as they were.
    if (!v || *v < 1 || *v > n) return;
    const auto i = static_cast<size_t>(*v - 1);
    // The text lines are counted separately from the elements and may be fewer, in which case the
    // line is shown empty.
    Get<QLineEdit>(1048)->setText(i < top.m_arrLines.size() ? FromCp936(top.m_arrLines[i]) : QString());
    const bool atStart = Get<QRadioButton>(1283)->isChecked();
    const auto pick = [atStart](const PathElement& e) {
        const Point3& p = atStart ? e.start : e.end;
        return PlanePoint{p.x, p.y};
    };
    const int k = Get<QComboBox>(1328)->currentIndex();
    MoveTargetInput in;
    in.uv = Get<QRadioButton>(1281)->isChecked();
    in.tilt = TiltEnabled();
    in.a = pick(top.m_arrElements[i]);
    in.b = pick(bottom.m_arrElements[i]);
    in.aOrigin = {top.m_ptOrigin.x, top.m_ptOrigin.y};
    in.bOrigin = {bottom.m_ptOrigin.x, bottom.m_ptOrigin.y};
    in.thickness = top.m_fThickness;
    in.h1 = d->m_fGuideDistance;
    in.h3 = d->m_fGuideHeight;
    in.d = d->m_fGuideDiameter;
    in.unitMm = top.m_bUnitMM != 0;
    // For the main coordinates auxX and auxY keep their defaults. The offsets are handed over in
    // micrometres, not scaled to millimetres as they are for display.
    if (k == 1 || k == 2) {
        in.auxX = d->m_nAuxOffsets[static_cast<size_t>(2 * (k - 1))];
        in.auxY = d->m_nAuxOffsets[static_cast<size_t>(2 * (k - 1) + 1)];
    }
    // If no target can be computed, the last shown coordinates stay.
    const auto t = MoveTarget(in);
    if (!t) return;
    Get<QLineEdit>(1044)->setText(Fixed3(t->x));
    Get<QLineEdit>(1045)->setText(Fixed3(t->y));
}

void CMoveToPointDlg::accept() {
    // The plan is made from the four texts on screen. The start of the move is therefore the
    // current point as last shown, not a position read at the moment of pressing OK.
    const MovePlan p = PlanMoveToPoint(Text(Get<QLineEdit>(1044)), Text(Get<QLineEdit>(1045)),
                                       Text(Get<QLineEdit>(1042)), Text(Get<QLineEdit>(1043)),
                                       Get<QRadioButton>(1281)->isChecked());
    if (p.tooFar) {
        Message(reinterpret_cast<const char*>(kAxisMoveTooFar));
    } else if (p.refused || !p.first) {
        Message("请输入正确的目标点位座标。");
    } else {
        // The host is given the sequence and both distances before the first command goes out, so
        // the whole plan is already in place when the controller answers. Only the first command
        // is sent from here.
        m_host.SetMoveToPoint(m_key, p.sequence, p.dX, p.dY);
        Send(*p.first);
    }
    QDialog::accept();
}

// ---- 293 grating measurement --------------------------------------------------

CGratingCompDlg::CGratingCompDlg(ControlHost& host, DeviceKey key, QWidget* parent)
    : MachineDialog(host, key, "光栅线性补偿辅助测量计算", parent) {
    auto* g = Grid(this);
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("id1334"));
    combo->addItems({U("X轴"), U("Y轴"), QString()});
    combo->setCurrentIndex(0);
    g->addWidget(AddLabel("测量轴选择"), 0, 0);
    g->addWidget(combo, 0, 1);
    g->addWidget(AddLabel("测量长度(mm)"), 1, 0);
    g->addWidget(AddEdit(1042), 1, 1);
    g->addWidget(AddLabel("实际距离(mm)"), 2, 0);
    g->addWidget(AddEdit(1043), 2, 1);
    g->addWidget(AddLabel("光栅测量值"), 3, 0);
    g->addWidget(AddEdit(1044), 3, 1);
    g->addWidget(AddLabel("补偿值"), 4, 0);
    g->addWidget(AddEdit(1045), 4, 1);
    auto* start = AddButton(1335, "开始移轴测量");
    auto* compute = AddButton(1336, "计算");
    g->addWidget(start, 1, 2);
    g->addWidget(compute, 2, 2);
    Note(this, {"步骤：测量前先选择要测量的座标轴，手摇拖板移动到负向最小端", "位置，然后设定测量长度，测量长度以拖板能够正向移动的",
                "最大距离为最佳，然后点开始移轴测量，移轴完成后自动计", "算补偿值，也可设定实际距离手动计算补偿值，记下补偿值",
                "完成所有轴的测量，退出后填写补偿值，然后点写参数即可。"});
    OkCancel(this, nullptr, "退出");
    connect(start, &QPushButton::clicked, this, &CGratingCompDlg::OnStartMeasure);
    connect(compute, &QPushButton::clicked, this, &CGratingCompDlg::ComputeCompensation);
    // Joined last, because a reply handled by TakeReply writes to the fields created above.
    JoinHub();
}

void CGratingCompDlg::SetOldCompensation(int x, int y) {
    // Kept as 16-bit values, so the arguments have to lie within -32768..32767. They enter the
    // result through OldComp and should be set before a measurement.
    m_measure.m_nOldCompX = static_cast<int16_t>(x);
    m_measure.m_nOldCompY = static_cast<int16_t>(y);
}

// Starts the measuring sequence: the first move, a step command after each accepted move end, then
// a further move or a position report that yields the reading. The rest of the sequence is driven
// by TakeReply.
void CGratingCompDlg::OnStartMeasure() {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    using R = GratingMeasurement::StartResult;
    // Start checks version, offline flag, run state, length and axis. Each result except Started
    // returns before a field is changed or a command sent; NotReady does so without a message.
    switch (m_measure.Start(d->m_nControllerVersion, d->m_bOffline != 0, d->m_nRunState, Text(Get<QLineEdit>(1042)),
                            Get<QComboBox>(1334)->currentIndex())) {
        case R::OldFirmware: Message("当前控制器终端版本不支持自动补偿测量。"); return;
        case R::NotReady: return;
        case R::NeedsAxisLength: Message("测量前需选择测量轴，并设定测量长度。"); return;
        case R::Started: break;
    }
    // This is only advice; the measurement goes on with the old compensation included in the
    // calculation.
    if (m_measure.OldCompensationSet()) Message("补偿测量计算前，原补偿值建议清零。");
    // The requested length is the first assumption for the actual distance. The user can correct
    // it later and press compute again.
    Get<QLineEdit>(1043)->setText(Get<QLineEdit>(1042)->text());
    // Sequence and distances of the host's move-to-point are set to 0 before the measuring move is
    // sent.
    m_host.SetMoveToPoint(m_key, 0, 0, 0);
    // The remembered state is set to 4 in advance. If the move is so short that no report shows it
    // running, the first report with state 0 still counts as its end.
    m_nLastState = 4;
    Send(m_measure.FirstMove());
    Get<QLineEdit>(1044)->setText(U("测量中"));
    Get<QLineEdit>(1045)->clear();
}

bool CGratingCompDlg::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    if (!ReadBody(body, size)) return false;
    // The answer to the step command may call for another move. That move needs the same
    // preparation as the first: host values at 0 and the remembered state at 4.
    if (command == CMD_GRATING_STEP) {
        if (const auto move = m_measure.OnGratingStepAnswer()) {
            m_host.SetMoveToPoint(m_key, 0, 0, 0);
            m_nLastState = 4;
            Send(*move);
        }
        return true;
    }
    const auto r = DecodeReport(command, body, size);
    if (!r) return false;
    if (command == 119) {
        // These reports also arrive when no reading is awaited; then there is no value and the
        // fields stay as they are. The report is still counted as used.
        if (const auto reading = m_measure.OnPositionReport(r->gx, r->gy)) {
            // Micrometres kept: the compensation is computed from this text.
            Get<QLineEdit>(1044)->setText(Fixed3(*reading * 0.001));
            ComputeCompensation();
        }
        return true;
    }
    // Only the low four bits tell the motion state, and the end is the change from 4 to 0. A last
    // state of 0x14 followed by 0x10 is an end; a second 0x10 is not, so a move end is handled
    // once. Command 119 returns above and does not touch the remembered state.
    const bool ended = (m_nLastState & 0x0F) == 4 && (r->state & 0x0F) == 0;
    m_nLastState = r->state;
    // The step command follows 50 ms after the end of a move that belongs to the measurement.
    // Passing this as context drops the call if the dialog is destroyed in the meantime.
    if (ended && m_measure.OnMoveEnded())
        QTimer::singleShot(50, this, [this] { Send(MachineAction(CMD_GRATING_STEP, {0x55})); });
    return true;
}

// Used by the compute button and by the position report alike. Text that cannot be read counts as
// 0, and the function in the namespace decides whether the pair of values is usable.
void CGratingCompDlg::ComputeCompensation() {
    const auto d = ParseTyped(Text(Get<QLineEdit>(1043))).value_or(0.0);
    const auto m = ParseTyped(Text(Get<QLineEdit>(1044))).value_or(0.0);
    // The namespace is written out because the member function of the same name would hide the
    // free function.
    const auto c = sparvik::ComputeCompensation(d, m, m_measure.OldComp());
    if (!c) {
        Message("测量数据不正确，检查光栅方向和连接。");
        return;
    }
    Get<QLineEdit>(1045)->setText(QString::number(*c));
}

void CGratingCompDlg::reject() {
    // Leaving by button, Esc or window close passes here. Cancel gives a stop command only when
    // one is needed for the present run state; the sequence itself is ended even without a device.
    if (const CDeviceInfo* d = Dev())
        if (const auto stop = m_measure.Cancel(d->m_nRunState)) Send(*stop);
    m_measure.Stop();
    QDialog::reject();
}

// ---- 294 grating operations -----------------------------------------------------

CGratingOpsDlg::CGratingOpsDlg(ControlHost& host, DeviceKey key, QWidget* parent)
    : MachineDialog(host, key, "光栅操作应用", parent) {
    auto* g = Grid(this);
    const struct {
        int id;
        const char* text;
        int row, col;
    } buttons[] = {{1329, "X清零", 0, 0},           {1335, "X设1/2", 0, 1},         {1330, "X自动回中", 0, 2},
                   {1334, "Y清零", 1, 0},           {1336, "Y设1/2", 1, 1},         {1331, "Y自动回中", 1, 2},
                   {1333, "重置XY光栅座标", 2, 0},  {1332, "设置Z轴光栅座标", 2, 1}};
    for (const auto& b : buttons) g->addWidget(AddButton(b.id, b.text), b.row, b.col);
    Note(this, {"注1：自动回中操作时，在一边碰边完成后先清零光栅座标，然后移动到另", "一边完成碰边，再点X或者Y轴的自动回中完成移位操作。"});
    Note(this, {"注2：设置Z轴光栅座标对应导轮中心距准确值，如有眼膜则是眼膜之间的距离。"});
    OkCancel(this, nullptr, "退出");
    const CDeviceInfo* d = Dev();
    // Without a device the bits are 0 and all eight buttons are greyed.
    const uint8_t bits = d ? d->m_nOptionBits2 : 0;
    Get(1332)->setEnabled((bits & 0x08) != 0);
    // Either of the bits 0x02 and 0x04 is enough for the X and Y functions, while the Z function
    // above depends on 0x08 alone.
    for (int id : {1329, 1335, 1330, 1334, 1336, 1331, 1333}) Get(id)->setEnabled((bits & 0x06) != 0);
    const std::pair<int, GratingButton> ops[] = {{1329, GratingButton::ZeroX},   {1334, GratingButton::ZeroY},
                                                 {1335, GratingButton::HalveX},  {1336, GratingButton::HalveY},
                                                 {1330, GratingButton::CentreX}, {1331, GratingButton::CentreY}};
    // The initialised capture gives each button its own copy of the operation; a structured
    // binding cannot be captured by name before C++20.
    for (const auto& [id, op] : ops)
        connect(Get<QPushButton>(id), &QPushButton::clicked, this, [this, op = op] { Run(op); });
    connect(Get<QPushButton>(1333), &QPushButton::clicked, this, &CGratingOpsDlg::OnResetXY);
    connect(Get<QPushButton>(1332), &QPushButton::clicked, this, &CGratingOpsDlg::OnSetZ);
}

void CGratingOpsDlg::Run(GratingButton b) {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    // The plan depends on the run state and the grating position of this moment. Message and
    // command are tested separately, and a plan may hold neither.
    const GratingPlan p = PlanGratingOp(b, d->m_nRunState, d->m_nGratingPos);
    if (p.notIdle) Message("该功能不能在程序执行状态下操作。");
    if (p.command) Send(*p.command);
}

void CGratingOpsDlg::OnResetXY() {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    // The whole byte has to be 0 here, not only the low four bits that hold the motion state.
    if (d->m_nRunState != 0) {
        Message("该功能不能在程序执行状态下操作。");
        return;
    }
    // The limit in the message is that of a signed 24-bit number in micrometres: 2^23 - 1 =
    // 8388607, or 8388.607 mm. Beyond it no command is built.
    if (const auto c = ResetGratingCommand(*d))
        Send(*c);
    else
        Message("光栅座标超出 ±8388.607 mm，不能复位光栅。");
}

void CGratingOpsDlg::OnSetZ() {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    // The input starts from the present Z value in millimetres. No value returned means that
    // nothing is sent.
    const auto v = m_host.InputValue(7, Fixed3(d->m_nGratingPos[2] * 0.001));
    if (!v) return;
    if (const auto c = SetZCommand(*v, d->m_nGratingPos, d->m_nOptionBits2))
        Send(*c);
    else
        Message("光栅座标超出 ±8388.607 mm。");
}

// ---- 265 sampling -----------------------------------------------------------------

CSamplingParamDlg::CSamplingParamDlg(ControlHost& host, DeviceKey key, QWidget* parent)
    : MachineDialog(host, key, "采样控制-内控参数", parent) {
    auto* g = Grid(this);
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("id1268"));
    combo->addItems({U("智能采样1"), U("智能采样2"), U("普通采样")});
    // No type is selected until the parameters have been read or the user picks one. Opening the
    // dialog does not read them by itself.
    combo->setCurrentIndex(-1);
    g->addWidget(AddLabel("采样方式"), 0, 0);
    g->addWidget(combo, 0, 1);
    const std::pair<int, const char*> edits[] = {{1057, "参数1"}, {1053, "参数2"}, {1054, "参数3"}, {1058, "参数4"}};
    int row = 1;
    for (const auto& [id, text] : edits) {
        // A label has the number of its field plus 10000, for example 11057 for 1057, so that
        // EnableForType can grey both together.
        auto* label = AddLabel(text, id + 10000);
        auto* e = AddEdit(id);
        // Parameter 4 is limited to one byte and the others to 16 bits. The field owns its
        // validator.
        e->setValidator(new QIntValidator(0, id == 1058 ? 255 : 65535, e));
        g->addWidget(label, row, 0);
        g->addWidget(e, row++, 1);
    }
    auto* read = AddButton(1287, "读参数");
    auto* write = AddButton(1288, "写参数");
    auto* measure = AddButton(1289, "开始自动测量");
    g->addWidget(read, 1, 2);
    g->addWidget(write, 2, 2);
    g->addWidget(measure, 5, 0, 1, 3);
    Note(this, {"警告：这些参数需在厂家指导下修改，随", "意修改将导致设备不能正常工作。"});
    auto* steps = new QLabel(U("自动测量步骤：\n1、机床上摇动拖板，让工件和鉬丝完全短路。\n2、高频参数选择脉宽45、脉间8，功放4。\n"
                               "3、开启运丝、开启高频。\n4、点击开始自动测量"),
                             this);
    static_cast<QVBoxLayout*>(layout())->addWidget(steps);
    OkCancel(this, nullptr, "退出");
    measure->setEnabled(false);
    // Writing stays locked until ShowParams has filled the fields from the controller, so blank
    // fields cannot be written over its settings. The measuring button is released separately by
    // EnableForType.
    write->setEnabled(false);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CSamplingParamDlg::OnMeasureTimer);
    connect(read, &QPushButton::clicked, this, &CSamplingParamDlg::Read);
    connect(write, &QPushButton::clicked, this, &CSamplingParamDlg::Write);
    connect(measure, &QPushButton::clicked, this, &CSamplingParamDlg::StartMeasure);
    connect(combo, &QComboBox::activated, this, &CSamplingParamDlg::EnableForType);
    JoinHub();
}

// The answer comes back through TakeReply to ShowParams. OnMeasureTimer calls this too, to fetch
// the values found by a measurement.
void CSamplingParamDlg::Read() { Send({CMD_SAMPLING_READ, "A", kTagSamplingRead, true}); }

bool CSamplingParamDlg::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    if (size < kReplyPacketBytes) return false;
    // The result byte lies inside the packet header, so it is taken before ReadBody would move
    // past it. It is only stored here; the timer judges it.
    if (command == CMD_AUTO_MEASURE) {
        m_nResult = body[1];  // packet byte 2
        return true;
    }
    if (command != CMD_SAMPLING_READ || !ReadBody(body, size)) return false;
    const auto b = DecodeSampling(body, size);
    if (!b) return false;
    ShowParams(*b);
    return true;
}

void CSamplingParamDlg::ShowParams(const SamplingBlock& b) {
    auto* combo = Get<QComboBox>(1268);
    // An unknown type shows no selection. EnableForType then gets -1 and leaves the parameter
    // fields enabled.
    combo->setCurrentIndex(b.type <= 2 ? b.type : -1);
    EnableForType(combo->currentIndex());
    Get<QLineEdit>(1057)->setText(QString::number(b.p1));
    Get<QLineEdit>(1053)->setText(QString::number(b.p2));
    Get<QLineEdit>(1054)->setText(QString::number(b.p3));
    Get<QLineEdit>(1058)->setText(QString::number(b.p4));
    Get(1288)->setEnabled(true);
}

void CSamplingParamDlg::EnableForType(int type) {
    // The second type greys the four parameters, but their texts stay and Write still passes them
    // on.
    const bool on = type != 1;
    for (int id : {1057, 1053, 1054, 1058}) {
        Get(id)->setEnabled(on);
        Get(id + 10000)->setEnabled(on);
    }
    const CDeviceInfo* d = Dev();
    auto* measure = Get<QPushButton>(1289);
    // Automatic measuring needs controller version 73 or later; a missing device is treated like
    // an older one.
    if (!d || d->m_nControllerVersion < 73) {
        measure->setEnabled(false);
        measure->setText(U("该控制器不支持自动测量"));
    } else {
        // The caption is left alone on purpose of the measuring sequence: after a success the
        // timer sets it and then reads, and that answer passes through here again.
        measure->setEnabled(true);
    }
}

void CSamplingParamDlg::Write() {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    // If the inputs do not give a valid command, nothing is sent and no message appears.
    if (const auto c = SamplingWriteCommand(Get<QComboBox>(1268)->currentIndex(), Text(Get<QLineEdit>(1057)),
                                            Text(Get<QLineEdit>(1053)), Text(Get<QLineEdit>(1054)),
                                            Text(Get<QLineEdit>(1058)), d->m_nControllerVersion))
        Send(*c);
}

void CSamplingParamDlg::StartMeasure() {
    Send({CMD_AUTO_MEASURE, {}, kTagMachineAction, false});
    Get<QPushButton>(1289)->setText(U("正在测量"));
    // Clears the result of an earlier run, which would otherwise count as success when the timer
    // fires.
    m_nResult = 0;
    // The result is judged once, after ten seconds, even if the answer comes sooner. Pressing the
    // button again restarts the wait.
    m_timer->start(10000);
}

void CSamplingParamDlg::OnMeasureTimer() {
    m_timer->stop();
    // A nonzero result is a success. Zero stands both for a reported failure and for no answer at
    // all.
    if (m_nResult) {
        Get<QPushButton>(1289)->setText(U("已经测量完成-再次测量"));
        Read();
    } else {
        Get<QPushButton>(1289)->setText(U("测量失败"));
    }
}

// ---- 270 block stop -----------------------------------------------------------------

CBlockStopDlg::CBlockStopDlg(ControlHost& host, DeviceKey key, int v, int keptStopOption, TraceControl* trace,
                             QWidget* parent)
    : MachineDialog(host, key, "添加或删除段停", parent), m_trace(trace) {
    auto* g = Grid(this);
    g->addWidget(AddLabel("程序段号"), 0, 0);
    g->addWidget(AddEdit(1042), 0, 1);
    g->addWidget(AddLabel("程序内容"), 1, 0);
    auto* line = AddEdit(1043, true);
    line->setMinimumWidth(260);
    g->addWidget(line, 1, 1, 1, 2);
    auto* pause = AddRadio(1288, "暂停");
    auto* stop = AddRadio(1289, "停机");
    g->addWidget(pause, 0, 2);
    g->addWidget(stop, 0, 3);
    auto* set = AddButton(5, "设置段停");
    auto* del = AddButton(3, "删除段停");
    auto* current = AddButton(4, "当前段");
    auto* pick = AddButton(1357, "捕捉段停位置");
    g->addWidget(set, 2, 0);
    g->addWidget(del, 2, 1);
    g->addWidget(current, 2, 2);
    g->addWidget(pick, 2, 3);
    OkCancel(this, nullptr, "退出");

    // Setting is released by OnSegmentChange once a valid number is entered. An existing stop
    // filled in below does not release it, as the signal is connected later.
    set->setEnabled(false);
    const CDeviceInfo* d = Dev();
    // One number holds both segment and kind: -1 is no stop, 0 or more a pause at that segment,
    // any other negative value a full stop at its complement. With v = 5 and keptStopOption 0, h
    // becomes ~5 = -6; it is negative, so stop is checked and ~(-6) = 5 is shown.
    int h = d ? d->m_nBlockStop : -1;
    if (v != -1) h = keptStopOption == 0 ? ~v : v;
    if (h == -1) {
        stop->setChecked(true);
        del->setEnabled(false);
    } else {
        const int s = h < 0 ? ~h : h;
        (h < 0 ? stop : pause)->setChecked(true);
        Get<QLineEdit>(1042)->setText(QString::number(s));
        line->setText(Line(s));
    }
    if (d && d->m_nControllerVersion < 37) stop->setEnabled(false);
    connect(Get<QLineEdit>(1042), &QLineEdit::textChanged, this, &CBlockStopDlg::OnSegmentChange);
    connect(current, &QPushButton::clicked, this, &CBlockStopDlg::OnCurrent);
    connect(set, &QPushButton::clicked, this, &CBlockStopDlg::OnSet);
    // Deleting is sent at once. The button is greyed only when the controller's answer shows that
    // no stop is left.
    connect(del, &QPushButton::clicked, this, [this] { Send(DeleteBlockStop()); });
    connect(pick, &QPushButton::clicked, this, [this] {
        if (m_trace) {
            TracePickRequest r{TracePickMode::StopSegment};
            // 1 is a pause and 0 a stop, the same coding that the constructor expects in
            // keptStopOption.
            r.stopOption = Get<QRadioButton>(1288)->isChecked() ? 1 : 0;
            m_trace->SetPickRequest(r);
        }
        reject();
    });
    JoinHub();
}

int CBlockStopDlg::Count() const {
    const CDeviceInfo* d = Dev();
    // Without a device the count is 0, so no segment number is accepted.
    return d ? static_cast<int>(d->m_taskTop.m_arrElements.size()) : 0;
}

QString CBlockStopDlg::Line(int s) const {
    const CDeviceInfo* d = Dev();
    // s counts from 1. The stored lines may be fewer than the elements, so both limits are tested
    // before indexing.
    if (!d || s < 1 || s > Count() || static_cast<size_t>(s) > d->m_taskTop.m_arrLines.size()) return {};
    return FromCp936(d->m_taskTop.m_arrLines[static_cast<size_t>(s - 1)]);
}

void CBlockStopDlg::OnSegmentChange() {
    const auto s = ParseTypedInt(Text(Get<QLineEdit>(1042)));
    // The range check comes before the cast to int below, so the typed number is sure to fit.
    const bool ok = s && *s >= 1 && *s <= Count();
    Get<QLineEdit>(1043)->setText(ok ? Line(static_cast<int>(*s)) : QString());
    Get(5)->setEnabled(ok);
}

void CBlockStopDlg::OnCurrent() {
    const CDeviceInfo* d = Dev();
    // The current segment is meaningful only while the low four bits of the run state are 1 and no
    // simulation is running.
    if (!d || (d->m_nRunState & 0x0F) != 1 || d->m_bSimulating) return;
    const int c = d->m_nCurrentElement;
    // The device counts from 0 and the field from 1, so element 4 is entered as 5. Setting the
    // text triggers OnSegmentChange, which shows the line and releases the set button.
    if (c < Count()) Get<QLineEdit>(1042)->setText(QString::number(c + 1));
}

void CBlockStopDlg::OnSet() {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    // Unreadable text is passed on as -1, which lies outside the program. The plan also needs the
    // running direction and the segment count, and may answer with a message instead of a command.
    const auto typed = ParseTypedInt(Text(Get<QLineEdit>(1042)));
    const BlockStopPlan p =
        PlanBlockStop(typed.value_or(-1), d->m_bRunReverse != 0, Count(), Get<QRadioButton>(1288)->isChecked());
    if (p.outOfProgram) Message("设置的代码段号不存在，超出了程序范围。");
    if (p.above16Bits) Message("段停位置超出控制器可设定的最大段号65535，不能设置。");
    if (p.command) Send(*p.command);
}

bool CBlockStopDlg::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    // The order of the tests matters: ReadBody first removes the header from size, and only then
    // does size tell whether the two bytes of the stop are there.
    if (command != CMD_BLOCK_STOP || !ReadBody(body, size) || size < 2) return false;
    // FF FF is the controller's form of "no stop", so there is nothing to delete.
    Get(3)->setEnabled(!(body[0] == 0xFF && body[1] == 0xFF));
    return true;
}

// ---- 276 auxiliary coordinates --------------------------------------------------------

CAuxCoordDlg::CAuxCoordDlg(ControlHost& host, DeviceKey key, QWidget* parent)
    : MachineDialog(host, key, "辅助座标操作设置", parent) {
    auto* g = Grid(this);
    g->addWidget(AddLabel("X'"), 0, 0);
    g->addWidget(AddEdit(1289), 0, 1);
    g->addWidget(AddLabel("座标"), 0, 2);
    g->addWidget(AddLabel("Y'"), 1, 0);
    g->addWidget(AddEdit(1290), 1, 1);
    g->addWidget(AddLabel("座标"), 1, 2);
    g->addWidget(AddButton(1366, "修改座标值"), 0, 3, 2, 1);
    const struct {
        int id;
        const char* text;
        int row, col;
    } buttons[] = {{1360, "X清零", 2, 0}, {1361, "X设1/2", 2, 1}, {1362, "X自动回中", 2, 2},
                   {1363, "Y清零", 3, 0}, {1364, "Y设1/2", 3, 1}, {1365, "Y自动回中", 3, 2}};
    for (const auto& b : buttons) g->addWidget(AddButton(b.id, b.text), b.row, b.col);
    Note(this, {"注：自动回中操作时，在一边碰边完成后先清零，然后移动到另", "一边完成碰边，再点X或者Y轴的自动回中完成移位操作。"});
    OkCancel(this, nullptr, "退出");
    // The shown value is the main position plus the first pair of offsets: with X at 12000 and an
    // offset of -2000 the field shows 10.000.
    if (const CDeviceInfo* d = Dev())
        ShowCoords((d->m_nPosX + d->m_nAuxOffsets[0]) * 0.001, (d->m_nPosY + d->m_nAuxOffsets[1]) * 0.001);
    const std::pair<int, AuxButton> ops[] = {{1366, AuxButton::Modify}, {1360, AuxButton::ZeroX},
                                             {1361, AuxButton::HalveX}, {1363, AuxButton::ZeroY},
                                             {1364, AuxButton::HalveY}};
    for (const auto& [id, op] : ops)
        connect(Get<QPushButton>(id), &QPushButton::clicked, this, [this, op = op] { Button(op); });
    // Centring moves an axis, so it has its own handler with a run-state check; the other buttons
    // share Button.
    connect(Get<QPushButton>(1362), &QPushButton::clicked, this, [this] { Centre(1); });
    connect(Get<QPushButton>(1365), &QPushButton::clicked, this, [this] { Centre(2); });
    JoinHub();
}

void CAuxCoordDlg::ShowCoords(double x, double y) {
    // The shown values are remembered so that Button can tell an edited field from an untouched
    // one.
    m_shownX = x;
    m_shownY = y;
    Get<QLineEdit>(1289)->setText(Fixed3(x));
    Get<QLineEdit>(1290)->setText(Fixed3(y));
}

void CAuxCoordDlg::Button(AuxButton b) {
    const auto x = ParseTyped(Text(Get<QLineEdit>(1289)));
    const auto y = ParseTyped(Text(Get<QLineEdit>(1290)));
    // Both fields have to be readable, even for a button that concerns one axis only.
    if (!x || !y) return;
    // Comparing the three-decimal texts ignores differences below a micrometre: 10.0004 and 10.000
    // count as equal, and no command is sent.
    if (b == AuxButton::Modify && Fixed3(*x) == Fixed3(m_shownX) && Fixed3(*y) == Fixed3(m_shownY)) return;
    if (const auto c = AuxCommand(b, 0, *x, *y)) Send(*c);
}

void CAuxCoordDlg::Centre(int axis) {
    const CDeviceInfo* d = Dev();
    if (!d) return;
    if (d->m_nRunState != 0) {
        Message("该功能不能在程序执行状态下操作。");
        return;
    }
    const auto v = ParseTyped(Text(Get<QLineEdit>(axis == 1 ? 1289 : 1290)));
    if (!v) return;
    // The move is half the shown distance, and v * 500 is that half in micrometres: 10 mm gives
    // 5000. The message appears only if this exceeds the 24-bit range; another refusal stays
    // silent.
    if (const auto c = AuxCentre(axis, *v))
        Send(*c);
    else if (std::fabs(std::trunc(*v * 500.0)) > kMax24)
        Message(reinterpret_cast<const char*>(kAxisMoveTooFar));
}

bool CAuxCoordDlg::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    const CDeviceInfo* d = Dev();
    // Each branch below adds a value from the device record, so without a device no reply can be
    // used.
    if (!d || !ReadBody(body, size)) return false;
    if (command == CMD_AUX_OFFSETS) {
        const auto o = DecodeAuxOffsets(body, size);
        if (!o) return false;
        // The offsets are those of the reply just decoded, and the main position is the last one
        // in the device record.
        ShowCoords((d->m_nPosX + (*o)[0]) * 0.001, (d->m_nPosY + (*o)[1]) * 0.001);
        return true;
    }
    if (command == CMD_AUX_COORDINATES) {
        // The body of this answer is not decoded here; both parts of the sum come from the device
        // record.
        ShowCoords((d->m_nPosX + d->m_nAuxOffsets[0]) * 0.001, (d->m_nPosY + d->m_nAuxOffsets[1]) * 0.001);
        return true;
    }
    const auto r = DecodeReport(command, body, size);
    // A report may come without positions; then it is not used. Otherwise the position is that of
    // the report, and only the offsets come from the device record.
    if (!r || !r->positions) return false;
    ShowCoords((r->x + d->m_nAuxOffsets[0]) * 0.001, (r->y + d->m_nAuxOffsets[1]) * 0.001);
    return true;
}

// ---- 269 tracking and speeds ------------------------------------------------------------

CTrackSpeedDlg::CTrackSpeedDlg(ControlHost& host, DeviceKey key, QWidget* parent)
    : MachineDialog(host, key, "设定跟踪及速度", parent) {
    auto* g = Grid(this);
    auto* manual = AddRadio(1272, "手动跟踪");
    auto* automatic = AddRadio(1273, "自动跟踪");
    auto* accel = new QCheckBox(U("关闭空切加速"), this);
    accel->setObjectName(QStringLiteral("id1240"));
    g->addWidget(manual, 0, 0);
    g->addWidget(automatic, 0, 1);
    g->addWidget(accel, 0, 2);
    const struct {
        int edit, label;
        const char* text;
    } rows[] = {{1049, 0, "跟踪强度值"}, {1050, 1274, "空切速度值"}, {1051, 1275, "空走速度值"}, {1052, 1276, "对中速度值"}};
    int row = 1;
    for (const auto& r : rows) {
        auto* e = AddEdit(r.edit);
        e->setValidator(new QIntValidator(0, 255, e));
        g->addWidget(AddLabel(r.text), row, 0);
        g->addWidget(e, row, 1);
        // Rows with a label number have a limit that depends on the device, so their label is
        // named and OnTrackingReport can rewrite it. The tracking strength has a fixed range.
        g->addWidget(r.label ? AddLabel("档(1-80)", r.label) : AddLabel("档(1-255)"), row, 2);
        ++row;
    }
    OkCancel(this, "确定", "取消");
    const CDeviceInfo* d = Dev();
    if (d) {
        Get<QLineEdit>(1049)->setText(QString::number(d->m_nTrackingValue));
        // In small-hole mode the choices come from the saved bits, 0x02 for acceleration off and
        // 0x01 for automatic tracking. They are shown but greyed, and accept leaves the option
        // byte unchanged in this mode.
        if (d->m_bSmallHoleMode) {
            accel->setChecked((d->m_nSmallHoleSavedBits & 0x02) != 0);
            ((d->m_nSmallHoleSavedBits & 0x01) ? automatic : manual)->setChecked(true);
            for (QWidget* w : std::initializer_list<QWidget*>{manual, automatic, accel}) w->setEnabled(false);
        } else {
            accel->setChecked((d->m_nOptionBits & 0x02) != 0);
            // Manual is only a starting value; the answer to the read command below selects the
            // real mode.
            manual->setChecked(true);
        }
    }
    // Joined before the read command is sent, so that its answer finds this dialog.
    JoinHub();
    Send({CMD_TRACKING_READ, {}, kTagAxisMove, true});
}

uint8_t CTrackSpeedDlg::MaxLevel(int which) const {
    const CDeviceInfo* d = Dev();
    if (!d) return 1;
    // 0 is the XY idle speed, 1 the UV idle speed and any other value the centring speed.
    const int32_t speed = which == 0 ? d->m_nIdleSpeedXY : which == 1 ? d->m_nIdleSpeedUV : d->m_nMaxCentreSpeed;
    // A negative speed is raised to 0 first; as an unsigned number -1 would become 4294967295 and
    // give a false limit.
    return SpeedToLevel(static_cast<uint32_t>(std::max(speed, 0)));
}

bool CTrackSpeedDlg::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    if (command != CMD_TRACKING_READ || !ReadBody(body, size)) return false;
    const auto r = DecodeTrackingReport(body, size);
    if (!r) return false;
    OnTrackingReport(*r);
    return true;
}

void CTrackSpeedDlg::OnTrackingReport(const TrackingReport& r) {
    Get<QRadioButton>(r.autoMode ? 1273 : 1272)->setChecked(true);
    Get<QLineEdit>(1049)->setText(QString::number(r.strength));
    Get<QLineEdit>(1050)->setText(QString::number(r.idleCut));
    Get<QLineEdit>(1051)->setText(QString::number(r.idleTravel));
    Get<QLineEdit>(1052)->setText(QString::number(r.centring));
    // Labels 1274 to 1276 stand in the same order as the three limits of MaxLevel.
    for (int i = 0; i < 3; ++i) Get<QLabel>(1274 + i)->setText(U("档(1-%1)").arg(MaxLevel(i)));
}

void CTrackSpeedDlg::accept() {
    CDeviceInfo* d = Dev();
    if (!d) return QDialog::accept();
    const bool smallHole = d->m_bSmallHoleMode != 0;
    if (!smallHole) {
        const bool off = Get<QCheckBox>(1240)->isChecked();
        // The bit is changed in the device record itself, so this has to come before the record is
        // copied into v.optionByte. For example 0x05 becomes 0x07 with the box checked, and 0x07
        // becomes 0x05 without it.
        d->m_nOptionBits = static_cast<uint8_t>(off ? d->m_nOptionBits | 0x02 : d->m_nOptionBits & ~0x02);
    }
    TrackSpeedValues v;
    v.autoSelected = Get<QRadioButton>(1273)->isChecked();
    v.smallHole = smallHole;
    // An empty field counts as 0 here and in the three lines below.
    v.strength = ParseTypedInt(Text(Get<QLineEdit>(1049))).value_or(0);
    v.idleCut = ParseTypedInt(Text(Get<QLineEdit>(1050))).value_or(0);
    v.idleTravel = ParseTypedInt(Text(Get<QLineEdit>(1051))).value_or(0);
    v.centring = ParseTypedInt(Text(Get<QLineEdit>(1052))).value_or(0);
    // The validators accept up to 255 for each field, so the device limits are passed along with
    // the typed levels.
    v.maxIdleCut = MaxLevel(0);
    v.maxIdleTravel = MaxLevel(1);
    v.maxCentring = MaxLevel(2);
    v.optionByte = d->m_nOptionBits;
    const DeviceCommand c = TrackSpeedCommand(v, d->m_nControllerVersion);
    Send(c);
    // Older controllers take the options only with the receiver settings after them.
    if (!c.sendNow) m_host.QueueReceiverSettings(m_key);
    QDialog::accept();
}

// ---- 286 guide wheels -----------------------------------------------------------------------

CWheelParamDlg::CWheelParamDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(U("查看导轮组参数"));
    auto* g = Grid(this);
    const std::pair<int, const char*> rows[] = {
        {1053, "两导轮中心距"}, {1055, "下导轮到台面高度"}, {1054, "导轮直径"}, {1056, "工件编程厚度"}};
    int row = 0;
    for (const auto& [id, text] : rows) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("id%1").arg(id));
        g->addWidget(new QLabel(U(text), this), row, 0);
        g->addWidget(e, row++, 1);
    }
    OkCancel(this, "确定", "退出");
}

// The caller sets the two members beforehand and reads them back after an accepted result. The 'g'
// format drops trailing zeros, so 150.0 is shown as "150".
int CWheelParamDlg::DoModal() {
    findChild<QLineEdit*>(QStringLiteral("id1053"))->setText(QString::number(m_dCentreDistance, 'g', 10));
    findChild<QLineEdit*>(QStringLiteral("id1055"))->setText(QString::number(m_dLowerHeight, 'g', 10));
    return exec();
}

void CWheelParamDlg::accept() {
    const auto a = ParseTyped(findChild<QLineEdit*>(QStringLiteral("id1053"))->text().toStdString());
    const auto b = ParseTyped(findChild<QLineEdit*>(QStringLiteral("id1055"))->text().toStdString());
    // Both values are checked before either is stored. On an error the dialog stays open and the
    // members keep their old values; a message hook, if set, takes the place of the modal box.
    if (!a || !b || !WheelValueValid(*a) || !WheelValueValid(*b)) {
        const QString text = U("请输入 1 到 2000 之间的数值。");
        if (m_messageHook)
            m_messageHook(text);
        else
            QMessageBox::information(this, U(kTitle), text);
        return;
    }
    m_dCentreDistance = *a;
    m_dLowerHeight = *b;
    QDialog::accept();
}

// ---- 267 tracking debug ----------------------------------------------------------------------

CTrackDebugDlg::CTrackDebugDlg(ControlHost& host, DeviceKey key, QWidget* parent)
    : MachineDialog(host, key, "跟踪调试测量数据窗口", parent) {
    auto* g = Grid(this);
    const std::pair<int, const char*> rows[] = {{1046, "步周期"}, {1042, "脉宽值"},  {1043, "脉间值"},
                                                {1045, "开路值"}, {1044, "短路值"},  {1047, "开路率"},
                                                {1048, "短路率"}, {1049, "跟踪值"},  {1050, "空切速度"},
                                                {1051, "空走速度"}};
    int i = 0;
    for (const auto& [id, text] : rows) {
        // Two pairs of label and field share a row: i = 3 goes to row 1, with the label in column
        // 2 and the field in column 3.
        g->addWidget(AddLabel(text), i / 2, (i % 2) * 2);
        g->addWidget(AddEdit(id, true), i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    OkCancel(this, nullptr, "退出");
    // The dialog sends no request of its own; the read-only fields fill as replies arrive.
    JoinHub();
}

bool CTrackDebugDlg::TakeReply(uint8_t command, const uint8_t* body, size_t size) {
    if (command != CMD_TRACK_DEBUG || !ReadBody(body, size)) return false;
    const auto v = DecodeTrackDebug(body, size);
    if (!v) return false;  // a short record is not shown
    ShowValues(*v);
    return true;
}

void CTrackDebugDlg::ShowValues(const TrackDebugView& v) {
    const QString none = QStringLiteral("—");
    Get<QLineEdit>(1046)->setText(QString::number(v.period));
    // Width and interval can be absent from a decoded record and are then shown as a dash, which
    // keeps them apart from a real 0.
    Get<QLineEdit>(1042)->setText(v.width ? QString::number(*v.width, 'f', 1) : none);
    Get<QLineEdit>(1043)->setText(v.interval ? QString::number(*v.interval, 'f', 1) : none);
    Get<QLineEdit>(1045)->setText(QString::number(v.openValue));
    Get<QLineEdit>(1044)->setText(QString::number(v.shortValue));
    Get<QLineEdit>(1047)->setText(QString::number(v.openRate, 'f', 1));
    Get<QLineEdit>(1048)->setText(QString::number(v.shortRate, 'f', 1));
    Get<QLineEdit>(1049)->setText(QString::number(v.tracking));
    Get<QLineEdit>(1050)->setText(QString::number(v.idleCut));
    Get<QLineEdit>(1051)->setText(QString::number(v.idleTravel));
}

// ---- opening ----------------------------------------------------------------------------------

bool RunMachineDialog(ControlHost& host, PanelDialog dialog, DeviceKey key, TraceControl* trace, QWidget* parent) {
    // The pointer owns the dialog although it also has a parent: its destructor takes it off the
    // parent's list, so it is deleted once, on return.
    std::unique_ptr<QDialog> dlg;
    switch (dialog) {
        case PanelDialog::ReturnZero: dlg = std::make_unique<CReturnZeroDlg>(host, key, parent); break;
        // -1 means that no target segment has been picked, so the segment field starts empty.
        case PanelDialog::MoveToPoint: dlg = std::make_unique<CMoveToPointDlg>(host, key, -1, trace, parent); break;
        // With -1 the dialog shows the stop held in the device record, and the option after it has
        // no effect.
        case PanelDialog::BlockStop: dlg = std::make_unique<CBlockStopDlg>(host, key, -1, 1, trace, parent); break;
        case PanelDialog::TrackSpeed: dlg = std::make_unique<CTrackSpeedDlg>(host, key, parent); break;
        case PanelDialog::AuxCoordinates: dlg = std::make_unique<CAuxCoordDlg>(host, key, parent); break;
        case PanelDialog::GratingOps: dlg = std::make_unique<CGratingOpsDlg>(host, key, parent); break;
        default: return false;
    }
    // True means closed with OK. Block stop, auxiliary coordinates and grating operations have
    // only an exit button and send their commands while open, so they return false even after
    // successful work.
    return dlg->exec() == QDialog::Accepted;
}

}  // namespace sparvik
