/*
 * Implements six small modal dialogs that edit track and programming parameters. Each one fills
 * its controls from the values it is given, and its accept() parses the edits into locals first
 * and commits them after the last one has passed, so a rejected field leaves the dialog open and
 * the stored values as they were. Preview labels are refreshed on every keystroke by a lenient
 * parser that shows no message. The rotate and array dialogs can also close to let the user pick a
 * point, and they report this through an outcome beside the normal dialog result. The automatic
 * programming dialog writes to the device itself; the others leave their results for the caller to
 * fetch.
 */
#include "programming/ui/track_edit_dlgs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "programming/dialog_numbers.h"

namespace sparvik {

namespace {
QString Num(double v) { return FromModel(FormatShort(v)); }

// Takes a plain QDialog, yet OK still reaches each dialog's own accept(), because calling a
// virtual method through a member pointer picks the override. The same holds for reject() in the
// rotate and array dialogs.
QDialogButtonBox* OkCancel(QDialog* d, const QString& okText = U8(u8"确定")) {
    auto* box = new QDialogButtonBox(d);
    auto* ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(IdName(1));
    // Makes Enter press OK.
    ok->setDefault(true);
    box->addButton(U8(u8"取消"), QDialogButtonBox::RejectRole)->setObjectName(IdName(2));
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}
}  // namespace

// ---- 277 ---------------------------------------------------------------

CLocalOffsetDlg::CLocalOffsetDlg(double value, QWidget* parent) : QDialog(parent), m_value(value) {
    // m_value already holds the opening value, so Value() returns that when the user cancels.
    setWindowTitle(U8(u8"连续修改局部轨迹的偏移量"));
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(MakeLabel(this, 0, U8(u8"调整切割尺寸变化值")));
    m_edit = MakeEdit(this, 1042, Num(value));
    row->addWidget(m_edit);
    v->addLayout(row);
    for (const char8_t* line : {u8"注：正值就是调大尺寸，负就是调小尺寸", u8"无论是割内腔还是外形。但对开放路径就",
                                u8"是调整偏移量变化值。", u8"点确定后连续选择需要修改的轨迹轮廓"})
        v->addWidget(MakeInstrumentLabel(this, 0, U8(line)));
    v->addWidget(OkCancel(this));
}

// An empty result from ReadNumberField means the text was refused; returning then keeps the dialog
// open and m_value as it was.
void CLocalOffsetDlg::accept() {
    const auto v = ReadNumberField(m_edit, m_messageHook, this);
    if (!v) return;
    m_value = *v;
    QDialog::accept();
}

// ---- 288 ---------------------------------------------------------------

CAutoProgParamDlg::CAutoProgParamDlg(CDeviceInfo& device, AutoProgParams params, QWidget* parent)
    : QDialog(parent), m_device(device), m_p(params) {
    // m_device is a reference, so the device has to outlive the dialog. The controls work on the
    // copy in m_p, and the device stays untouched until OK.
    setWindowTitle(U8(u8"框选自动及锥度直边复合编程参数设置"));
    auto* v = new QVBoxLayout(this);

    auto* mode = new QGroupBox(U8(u8"自动编程控制方式"), this);
    auto* mg = new QGridLayout(mode);
    mg->addWidget(MakeLabel(mode, 0, U8(u8"切割方向")), 0, 0);
    auto* ccw = MakeCheck(mode, 1208, U8(u8"逆时针"));
    ccw->setChecked(m_p.ccw);
    mg->addWidget(ccw, 0, 1);
    mg->addWidget(MakeLabel(mode, 0, U8(u8"穿丝孔直径")), 1, 0);
    mg->addWidget(MakeEdit(mode, 1042, Num(m_p.threadHoleDia)), 1, 1);
    mg->addWidget(MakeLabel(mode, 0, U8(u8"（mm）小于该值时判定为穿丝孔")), 1, 2);
    v->addWidget(mode);

    auto* lead = new QGroupBox(U8(u8"圆孔自动编程引线方向"), this);
    auto* lg = new QHBoxLayout(lead);
    lg->addWidget(MakeLabel(lead, 0, U8(u8"圆孔自动编程引线角度(0-360度)")));
    lg->addWidget(MakeEdit(lead, 1043, Num(m_p.leadAngle)));
    v->addWidget(lead);

    auto* comp = new QGroupBox(U8(u8"锥度刀口复合编程"), this);
    auto* cg = new QGridLayout(comp);
    auto* c1334 = MakeCheck(comp, 1334, U8(u8"刀口直边锥度复合编程"));
    c1334->setChecked(m_p.composite);
    cg->addWidget(c1334, 0, 0, 1, 2);
    // These two radios exclude each other without a button group because they share the group box
    // as parent, which is Qt's default for radio buttons.
    auto* r1335 = MakeRadio(comp, 1335, U8(u8"先锥后直"));
    auto* r1336 = MakeRadio(comp, 1336, U8(u8"先直后锥"));
    (m_p.taperFirst ? r1335 : r1336)->setChecked(true);
    cg->addWidget(r1335, 1, 0);
    cg->addWidget(r1336, 1, 1);
    auto* c1333 = MakeCheck(comp, 1333, U8(u8"锥度一刀切割直边多刀"));
    c1333->setChecked(m_p.oneCutStraightMulti);
    cg->addWidget(c1333, 2, 0, 1, 2);
    auto* c1332 = MakeCheck(comp, 1332, U8(u8"直边高频用5mm厚度的Z2参数"));
    c1332->setChecked(m_p.straightZ2Thick5);
    cg->addWidget(c1332, 3, 0, 1, 2);
    v->addWidget(comp);
    v->addWidget(MakeInstrumentLabel(this, 0, U8(u8"注意：穿丝孔自动判定的三种方式，1、引线，2、小圆，3、十")));
    v->addWidget(MakeInstrumentLabel(this, 0, U8(u8"字中心线，最佳方法是第一种画好引线。")));
    v->addWidget(OkCancel(this));
    // The clicked signal comes from the user and not from setChecked, so the preset above does not
    // trigger it. The direct call that follows brings the two radios into line with the opening
    // state.
    connect(c1334, &QCheckBox::clicked, this, &CAutoProgParamDlg::OnCompoundClicked);
    OnCompoundClicked();
}

// The order radios are disabled but keep their check mark, so turning the option off and on again
// restores the earlier choice.
void CAutoProgParamDlg::OnCompoundClicked() {
    const bool on = Named<QCheckBox>(this, 1334)->isChecked();
    Named<QRadioButton>(this, 1335)->setEnabled(on);
    Named<QRadioButton>(this, 1336)->setEnabled(on);
}

// Both numbers are parsed before the first assignment. If the angle is refused, the new hole
// diameter is dropped as well, and neither m_p nor the device has changed.
void CAutoProgParamDlg::accept() {
    const auto hole = ReadNumberField(Named<QLineEdit>(this, 1042), m_messageHook, this);
    if (!hole) return;
    const auto angle = ReadNumberField(Named<QLineEdit>(this, 1043), m_messageHook, this);
    if (!angle) return;
    m_p.ccw = Named<QCheckBox>(this, 1208)->isChecked();
    m_p.threadHoleDia = *hole;
    m_p.leadAngle = static_cast<float>(*angle);
    m_p.composite = Named<QCheckBox>(this, 1334)->isChecked();
    // Read even when the composite option is off and the radios are disabled, so the order chosen
    // before is kept along with composite = false.
    m_p.taperFirst = Named<QRadioButton>(this, 1335)->isChecked() ? 1 : 0;
    m_p.oneCutStraightMulti = Named<QCheckBox>(this, 1333)->isChecked();
    m_p.straightZ2Thick5 = Named<QCheckBox>(this, 1332)->isChecked();
    // Stored before the dialog closes, so the device is up to date by the time exec() returns to
    // the caller.
    StoreAutoProgParams(m_device, m_p);
    QDialog::accept();
}

// ---- 320 ---------------------------------------------------------------

CHoleChiplessDlg::CHoleChiplessDlg(const CDeviceInfo& device, float wireDiameter, QWidget* parent)
    : QDialog(parent), m_wire(wireDiameter) {
    setWindowTitle(U8(u8"孔无屑切割设置"));
    // The four values are copied out of the device, and no reference to it is kept. The caller
    // reads them back from the public members after OK.
    m_step = device.m_fTrackValues[kChiplessStep];
    m_lastFeed = device.m_fTrackValues[kChiplessLastFeed];
    m_startHole = device.m_fTrackValues[kChiplessStartHole];
    m_maxHole = device.m_fTrackValues[kChiplessMaxHole];
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(MakeLabel(this, 0, U8(u8"每刀进刀量")), 0, 0);
    g->addWidget(MakeEdit(this, 1042, Num(m_step)), 0, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"实际值：丝直径减去该值 =")), 0, 2);
    // Starts empty; OnFeedChanged fills it at the end of the constructor. Label 1355 below is
    // filled by OnLastFeedChanged in the same way.
    g->addWidget(MakeLabel(this, 1354, {}), 0, 3);
    g->addWidget(MakeLabel(this, 0, U8(u8"末刀进刀量")), 1, 0);
    g->addWidget(MakeEdit(this, 1043, Num(m_lastFeed)), 1, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"实际值：丝半径加上该值 =")), 1, 2);
    g->addWidget(MakeLabel(this, 1355, {}), 1, 3);
    g->addWidget(MakeLabel(this, 0, U8(u8"起割孔直径")), 2, 0);
    g->addWidget(MakeEdit(this, 1045, Num(m_startHole)), 2, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"最大孔直径")), 3, 0);
    g->addWidget(MakeEdit(this, 1044, Num(m_maxHole)), 3, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"mm（大于该直径周长取消无屑切割）")), 3, 2, 1, 2);
    v->addLayout(g);
    v->addWidget(OkCancel(this));
    // The labels have no text yet, so a minimum width reserves room for the results.
    for (auto* l : {Named<QLabel>(this, 1354), Named<QLabel>(this, 1355)}) l->setMinimumWidth(60);
    connect(Named<QLineEdit>(this, 1042), &QLineEdit::textChanged, this, &CHoleChiplessDlg::OnFeedChanged);
    connect(Named<QLineEdit>(this, 1043), &QLineEdit::textChanged, this, &CHoleChiplessDlg::OnLastFeedChanged);
    // The edits got their text before the signals were connected, so the two previews have to be
    // computed once by hand.
    OnFeedChanged();
    OnLastFeedChanged();
}

// Uses LeadingNumber and not ReadNumberField because it runs on every keystroke, where a message
// about a half-typed number would be in the way. By the caption beside the label, the result is
// the wire diameter minus this feed: a 0.18 wire with a feed of 0.03 would leave 0.15.
void CHoleChiplessDlg::OnFeedChanged() {
    const double v = LeadingNumber(Named<QLineEdit>(this, 1042)->text().toStdString());
    Named<QLabel>(this, 1354)->setText(FromModel(ChiplessStepActual(m_wire, static_cast<float>(v))));
}

void CHoleChiplessDlg::OnLastFeedChanged() {
    const double v = LeadingNumber(Named<QLineEdit>(this, 1043)->text().toStdString());
    Named<QLabel>(this, 1355)->setText(FromModel(ChiplessLastActual(m_wire, static_cast<float>(v))));
}

void CHoleChiplessDlg::accept() {
    // The two arrays are matched by position. The start hole is edit 1045 and the largest hole is
    // 1044, so the numbers do not rise in order, and sorting them would swap the two diameters.
    float* out[4] = {&m_step, &m_lastFeed, &m_startHole, &m_maxHole};
    const int ids[4] = {1042, 1043, 1045, 1044};
    // Holds the parsed values until all four are good. If the third edit is refused, the first two
    // sit in this buffer and are discarded, so the members never mix old and new values.
    float read[4];
    for (int i = 0; i < 4; ++i) {
        const auto v = ReadNumberField(Named<QLineEdit>(this, ids[i]), m_messageHook, this);
        if (!v) return;
        read[i] = static_cast<float>(*v);
    }
    for (int i = 0; i < 4; ++i) *out[i] = read[i];
    QDialog::accept();
}

// ---- 259 ---------------------------------------------------------------

CRotateTrackDlg::CRotateTrackDlg(RotateDialogValues p, QWidget* parent) : QDialog(parent), m_p(p) {
    setWindowTitle(U8(u8"设定轨迹旋转参数"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(MakeLabel(this, 0, U8(u8"旋转角度:")), 0, 0);
    g->addWidget(MakeEdit(this, 1042, Num(m_p.angle)), 0, 1, 1, 3);
    g->addWidget(MakeLabel(this, 0, U8(u8"旋转基点  X:")), 1, 0);
    g->addWidget(MakeEdit(this, 1043, Num(m_p.baseX)), 1, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"Y:")), 1, 2);
    g->addWidget(MakeEdit(this, 1044, Num(m_p.baseY)), 1, 3);
    g->addWidget(MakeButton(this, 1249, U8(u8"选择")), 1, 4);
    v->addLayout(g);
    auto* dir = new QHBoxLayout;
    // Clockwise is preset when rememberDir is set and ccw is zero. In every other case the dialog
    // opens on counterclockwise, so with rememberDir off the passed ccw has no effect.
    auto* ccw = MakeRadio(this, 1247, U8(u8"逆时针"));
    auto* cw = MakeRadio(this, 1248, U8(u8"顺时针"));
    // The direction and scope radios all have the dialog as parent. Without two separate groups Qt
    // would treat the four as one exclusive set, and choosing a scope would clear the direction.
    auto* dirGroup = new QButtonGroup(this);
    dirGroup->addButton(ccw);
    dirGroup->addButton(cw);
    (m_p.rememberDir && !m_p.ccw ? cw : ccw)->setChecked(true);
    dir->addWidget(ccw);
    dir->addWidget(cw);
    v->addLayout(dir);
    auto* scope = new QHBoxLayout;
    auto* all = MakeRadio(this, 1250, U8(u8"全部轨迹"));
    auto* sel = MakeRadio(this, 1251, U8(u8"选择轨迹"));
    auto* scopeGroup = new QButtonGroup(this);
    scopeGroup->addButton(all);
    scopeGroup->addButton(sel);
    // The scope opens on all tracks whatever m_p.allTracks holds.
    all->setChecked(true);
    scope->addWidget(all);
    scope->addWidget(sel);
    v->addLayout(scope);
    v->addWidget(MakeInstrumentLabel(this, 1000, U8(u8"默认的旋转基点是轨迹引导线的起点。")));
    v->addWidget(OkCancel(this));
    connect(Named<QPushButton>(this, 1249), &QPushButton::clicked, this, &CRotateTrackDlg::OnPickBasePoint);
}

// Parses the angle and both base coordinates before it touches m_p, and returns false at the first
// refused field. OK and the pick button share it, so a bad number stops both from closing the
// dialog.
bool CRotateTrackDlg::ReadFields() {
    const auto a = ReadNumberField(Named<QLineEdit>(this, 1042), m_messageHook, this);
    if (!a) return false;
    const auto x = ReadNumberField(Named<QLineEdit>(this, 1043), m_messageHook, this);
    if (!x) return false;
    const auto y = ReadNumberField(Named<QLineEdit>(this, 1044), m_messageHook, this);
    if (!y) return false;
    m_p.angle = *a;
    m_p.baseX = *x;
    m_p.baseY = *y;
    m_p.ccw = Named<QRadioButton>(this, 1247)->isChecked() ? 1 : 0;
    m_p.allTracks = Named<QRadioButton>(this, 1250)->isChecked() ? 1 : 0;
    return true;
}

void CRotateTrackDlg::accept() {
    if (!ReadFields()) return;
    // Set after the fields have passed, so a refused OK leaves the outcome unchanged.
    m_outcome = TrackEditOutcome::Accepted;
    QDialog::accept();
}

// Reached by the Cancel button, by Escape and by closing the window.
void CRotateTrackDlg::reject() {
    m_outcome = TrackEditOutcome::Cancelled;
    QDialog::reject();
}

// Closes the dialog so that the caller can let the user pick the base point, with the typed values
// already saved in m_p. It calls QDialog::reject directly, because this class's own reject() would
// replace PickRequested with Cancelled. Since exec() returns Rejected in both cases, the caller
// has to look at Outcome().
void CRotateTrackDlg::OnPickBasePoint() {
    if (!ReadFields()) return;
    m_outcome = TrackEditOutcome::PickRequested;
    QDialog::reject();
}

// ---- 263 ---------------------------------------------------------------

CTrackArrayDlg::CTrackArrayDlg(ArrayDialogValues p, QWidget* parent) : QDialog(parent), m_p(p) {
    setWindowTitle(U8(u8"轨迹阵列"));
    // Has to come before the controls are built, since they are filled from m_p as Open() leaves
    // it.
    m_p.Open();
    auto* v = new QVBoxLayout(this);
    auto* kinds = new QHBoxLayout;
    auto* rect = MakeRadio(this, 1250, U8(u8"矩形阵列"));
    auto* circ = MakeRadio(this, 1251, U8(u8"环形阵列"));
    // Groups the two array kinds, whose parent is the dialog. The axis order radios further down
    // need no group, as they are alone in their own group box.
    auto* kindGroup = new QButtonGroup(this);
    kindGroup->addButton(rect);
    kindGroup->addButton(circ);
    (m_p.rectangular ? rect : circ)->setChecked(true);
    kinds->addWidget(rect);
    kinds->addWidget(circ);
    v->addLayout(kinds);

    auto* rg = new QGroupBox(this);
    rg->setObjectName(IdName(1258));
    auto* rl = new QGridLayout(rg);
    rl->addWidget(MakeLabel(rg, 1252, U8(u8"行")), 0, 0);
    rl->addWidget(MakeEdit(rg, 1042, Num(m_p.rows)), 0, 1);
    rl->addWidget(MakeLabel(rg, 1253, U8(u8"列")), 0, 2);
    rl->addWidget(MakeEdit(rg, 1043, Num(m_p.columns)), 0, 3);
    rl->addWidget(MakeLabel(rg, 1254, U8(u8"行偏移")), 1, 0);
    rl->addWidget(MakeEdit(rg, 1044, Num(m_p.rowOffset)), 1, 1);
    rl->addWidget(MakeLabel(rg, 1255, U8(u8"列偏移")), 1, 2);
    rl->addWidget(MakeEdit(rg, 1045, Num(m_p.columnOffset)), 1, 3);
    auto* xFirst = MakeRadio(rg, 1256, U8(u8"先走X轴后走Y轴"));
    auto* yFirst = MakeRadio(rg, 1257, U8(u8"先走Y轴后走X轴"));
    (m_p.xFirst ? xFirst : yFirst)->setChecked(true);
    rl->addWidget(xFirst, 2, 0, 1, 2);
    rl->addWidget(yFirst, 2, 2, 1, 2);
    v->addWidget(rg);

    auto* cg = new QGroupBox(this);
    cg->setObjectName(IdName(1264));
    auto* cl = new QGridLayout(cg);
    cl->addWidget(MakeLabel(cg, 1259, U8(u8"总个数")), 0, 0);
    cl->addWidget(MakeEdit(cg, 1046, Num(m_p.count)), 0, 1);
    cl->addWidget(MakeLabel(cg, 1260, U8(u8"总角度")), 0, 2);
    cl->addWidget(MakeEdit(cg, 1047, Num(m_p.totalAngle)), 0, 3);
    cl->addWidget(MakeLabel(cg, 1261, U8(u8"中心点 X")), 1, 0);
    cl->addWidget(MakeEdit(cg, 1048, Num(m_p.centreX)), 1, 1);
    cl->addWidget(MakeLabel(cg, 1262, U8(u8"中心点 Y")), 1, 2);
    cl->addWidget(MakeEdit(cg, 1049, Num(m_p.centreY)), 1, 3);
    cl->addWidget(MakeButton(cg, 1263, U8(u8"选择")), 1, 4);
    v->addWidget(cg);
    auto* jump = MakeCheck(this, 1322, U8(u8"取消跳步"));
    jump->setChecked(m_p.cancelJump);
    v->addWidget(jump);
    v->addWidget(OkCancel(this));
    // Listening to one radio is enough: the group is exclusive, so switching to either kind
    // toggles this one. The connection is made after the preset, hence the direct call at the end.
    connect(rect, &QRadioButton::toggled, this, &CTrackArrayDlg::UpdateArrayControls);
    connect(Named<QPushButton>(this, 1263), &QPushButton::clicked, this, &CTrackArrayDlg::OnPickCentre);
    UpdateArrayControls();
}

// Enables the controls of the chosen array kind and disables those of the other, captions
// included. The numbers are spelled out in two lists, so a new control has to be added to the list
// of its kind. The cancel-jump box is in neither list, as it applies to both kinds.
void CTrackArrayDlg::UpdateArrayControls() {
    const bool rect = Named<QRadioButton>(this, 1250)->isChecked();
    for (int id : {1252, 1042, 1254, 1044, 1253, 1043, 1255, 1045, 1256, 1257})
        if (auto* w = Named<QWidget>(this, id)) w->setEnabled(rect);
    for (int id : {1259, 1260, 1261, 1262, 1046, 1047, 1048, 1049, 1263})
        if (auto* w = Named<QWidget>(this, id)) w->setEnabled(!rect);
}

// Works on a copy of m_p and assigns it back as the last step, so a failure at any point leaves
// m_p unchanged. Fields of the disabled array kind are parsed too and have to hold valid numbers.
// checkCounts is true for OK and false for the pick button.
bool CTrackArrayDlg::ReadFields(bool checkCounts) {
    ArrayDialogValues p = m_p;
    // A braced list has one element type, so rows, columns and count must be of the same type for
    // this to compile. The same goes for the five members in the list of real numbers below.
    const auto ints = {std::pair{1042, &p.rows}, std::pair{1043, &p.columns}, std::pair{1046, &p.count}};
    for (auto [id, out] : ints) {
        const auto v = ReadIntField(Named<QLineEdit>(this, id), m_messageHook, this);
        if (!v) return false;
        *out = *v;
    }
    const auto reals = {std::pair{1044, &p.rowOffset}, std::pair{1045, &p.columnOffset},
                        std::pair{1047, &p.totalAngle}, std::pair{1048, &p.centreX}, std::pair{1049, &p.centreY}};
    for (auto [id, out] : reals) {
        const auto v = ReadNumberField(Named<QLineEdit>(this, id), m_messageHook, this);
        if (!v) return false;
        *out = *v;
    }
    p.rectangular = Named<QRadioButton>(this, 1250)->isChecked() ? 1 : 0;
    p.xFirst = Named<QRadioButton>(this, 1256)->isChecked() ? 1 : 0;
    p.cancelJump = Named<QCheckBox>(this, 1322)->isChecked() ? 1 : 0;
    // Skipped while picking a centre, so the user can pick one before the counts make sense.
    if (checkCounts) {
        const std::string refusal = CheckArrayCounts(p);
        if (!refusal.empty()) {
            ShowMessage(m_messageHook, this, FromModel(refusal), windowTitle(), false);
            // Focus goes to the rows edit for a rectangular array and to the total count for a
            // circular one, both of which are enabled for their kind.
            Named<QLineEdit>(this, p.rectangular ? 1042 : 1046)->setFocus();
            return false;
        }
    }
    m_p = p;
    return true;
}

// Asks for the count check, so a refused count keeps the dialog open and the outcome as it was.
void CTrackArrayDlg::accept() {
    if (!ReadFields(true)) return;
    m_outcome = TrackEditOutcome::Accepted;
    QDialog::accept();
}

void CTrackArrayDlg::reject() {
    m_outcome = TrackEditOutcome::Cancelled;
    QDialog::reject();
}

// Saves the fields and closes as a pick request. As in the rotate dialog, the base reject() is
// called so that the override does not turn the outcome into Cancelled.
void CTrackArrayDlg::OnPickCentre() {
    if (!ReadFields(false)) return;
    m_outcome = TrackEditOutcome::PickRequested;
    QDialog::reject();
}

// ---- 238 ---------------------------------------------------------------

CTrackChangeDlg::CTrackChangeDlg(const CDeviceInfo& device, QWidget* parent)
    : CTrackChangeDlg(device, device.m_fWireDiameter, parent) {}

// The constructor without wireBefore delegates here with the device's present wire diameter. The
// new diameter starts equal to the old one, so OK without an edit to that field means no change of
// wire.
CTrackChangeDlg::CTrackChangeDlg(const CDeviceInfo& device, float wireBefore, QWidget* parent)
    : QDialog(parent),
      m_wireBefore(wireBefore),
      m_wireAfter(wireBefore),
      m_thickness(device.m_fThickness) {
    setWindowTitle(U8(u8"整体轨迹参数修改"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(MakeLabel(this, 0, U8(u8"修改前鉬丝直径值")), 0, 0);
    auto* before = MakeEdit(this, 1213, Num(m_wireBefore));
    // The old diameter is the reference for the offset preview and is not read back on OK, so it
    // is shown but cannot be edited.
    before->setReadOnly(true);
    g->addWidget(before, 0, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"修改后鉬丝直径值")), 1, 0);
    g->addWidget(MakeEdit(this, 1214, Num(m_wireAfter)), 1, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"偏移量变化:")), 2, 0);
    // A fixed zero is right at the start because both diameters are equal. The signal is connected
    // later, so the text stands until the first edit.
    g->addWidget(MakeLabel(this, 1215, QStringLiteral("0.0")), 2, 1);
    g->addWidget(MakeLabel(this, 0, U8(u8"修改工件厚度")), 3, 0);
    g->addWidget(MakeEdit(this, 1216, Num(m_thickness)), 3, 1);
    v->addLayout(g);
    auto* opt = new QGroupBox(U8(u8"3B代码精度优化方式修改"), this);
    opt->setObjectName(IdName(1266));
    auto* ol = new QHBoxLayout(opt);
    auto* r1264 = MakeRadio(opt, 1264, U8(u8"常规型优化"));
    auto* r1265 = MakeRadio(opt, 1265, U8(u8"HF类优化"));
    ol->addWidget(r1264);
    ol->addWidget(r1265);
    v->addWidget(opt);
    // The optimisation choice applies to 3B dialects, with code type 1 selecting the HF radio and
    // other 3B types the conventional one. For other dialects neither radio is checked, and
    // accept() then yields m_hfOptimise = 0.
    if (IsDialect3B(device.m_nCodeType)) {
        (device.m_nCodeType == 1 ? r1265 : r1264)->setChecked(true);
    } else {
        opt->setEnabled(false);
        r1264->setEnabled(false);
        r1265->setEnabled(false);
    }
    v->addWidget(OkCancel(this, U8(u8"重新计算轨迹")));
    connect(Named<QLineEdit>(this, 1214), &QLineEdit::textChanged, this, &CTrackChangeDlg::OnNewWireChanged);
}

// Refreshes the offset change while the user types, measured from m_wireBefore and not from the
// last typed value. Lenient parsing avoids messages for unfinished numbers.
void CTrackChangeDlg::OnNewWireChanged() {
    const double after = LeadingNumber(Named<QLineEdit>(this, 1214)->text().toStdString());
    Named<QLabel>(this, 1215)->setText(FromModel(WireChangeText(m_wireBefore, static_cast<float>(after))));
}

// Reads diameter and thickness before it stores either one. The results stay in the public
// members; the device, which was passed as const, is not updated here.
void CTrackChangeDlg::accept() {
    const auto after = ReadNumberField(Named<QLineEdit>(this, 1214), m_messageHook, this);
    if (!after) return;
    const auto thick = ReadNumberField(Named<QLineEdit>(this, 1216), m_messageHook, this);
    if (!thick) return;
    m_wireAfter = static_cast<float>(*after);
    m_thickness = static_cast<float>(*thick);
    m_hfOptimise = Named<QRadioButton>(this, 1265)->isChecked() ? 1 : 0;
    QDialog::accept();
}

}  // namespace sparvik
