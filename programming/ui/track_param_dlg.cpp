/*
 * Builds the modal dialog for track parameters and process steps and keeps its controls in step
 * with a TrackParamModel. Controls are found by numeric id through their object names, so the
 * build must come before the wiring and the first fill. A user action goes to the model first, and
 * a refresh then copies the model's values, captions and enabling back to the controls. While code
 * writes to controls, a shared flag makes their signal handlers return early. OK reads the edits
 * again into a copy of the values, and the model's answer becomes the result for the opener.
 */
#include "programming/ui/track_param_dlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTableWidget>
#include <QVBoxLayout>

#include "programming/dialog_numbers.h"
#include "programming/ui/process_param_dlg.h"
#include "programming/ui/track_edit_dlgs.h"
#include "widgets/fit_to_screen.h"
#include "widgets/value_input_dlg.h"

namespace sparvik {

namespace {
// Shared by the labels that are never looked up again. Code that needs a label later must give it
// an id of its own.
constexpr int kCaptionId = 0;

// Checks whose value is a plain field of the values.
int* PlainCheck(TrackParamValues& v, int id) {
    switch (id) {
        case 1208: return &v.ccwCut;
        case 1218: return &v.topIsDrawing;
        case 1217: return &v.taperTwoProfiles;
        case 1213: return &v.rememberAdjust;
        case 1210: return &v.returnPath;
        case 1228: return &v.clearOneCutOnly;
        case 1206: return &v.cancelJumpPause;
        case 1201: return &v.returnLineOn;
        case 1214: return &v.pauseAtClose;
        case 1225: return &v.seamLead;
        case 1205: return &v.noOffset;
        case 1352: return &v.chipless;
        case 1212: return &v.pauseAfterFirstCut;
        case 1211: return &v.pauseBeforeToolChange;
        case 1219: return &v.localTrim;
        case 1194: return &v.pauseBeforeTab;
        case 1195: return &v.pauseAfterTab;
        case 1223: return &v.pauseBeforeTabBreak;
        case 1215: return &v.manualFinish;
        case 1193: return &v.leaveTab;
        case 1196: return &v.tabOneCut;
        case 1197: return &v.continuousNoJump;
        case 1226: return &v.inclinedTop;
        // Reached in practice by 1220, the one id in kChecks without a case above. Both callers
        // test for null, so such an id is passed over.
        default: return nullptr;
    }
}

// Drives both the wiring in Connect and the reading back in Refresh. An id listed here needs a
// check box built under the same number, as both look it up by name.
constexpr int kChecks[] = {1208, 1218, 1217, 1220, 1226, 1213, 1210, 1228, 1206, 1197, 1201, 1214, 1193,
                           1225, 1205, 1352, 1212, 1211, 1219, 1194, 1195, 1223, 1196, 1215};

// The short format may hold fewer digits than the value, which is why OnInitDialog must not let
// these texts flow back into the model.
QString Num(double v) { return FromModel(FormatShort(v)); }
}  // namespace

// The model gets the same device and library references that the dialog keeps for its sub-dialogs,
// so both sides work on one set of data.
CTrackParamDlg::CTrackParamDlg(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint,
                               TrackParamContext ctx, QWidget* parent, CutCalculationContext calc)
    : QDialog(parent),
      m_device(device),
      m_model(device, libs, showHint, ctx, calc),
      m_calc(calc),
      m_showHint(showHint),
      m_libs(libs) {
    // The order matters: Connect looks up the widgets made here, and OnInitDialog writes to them
    // and relies on the wiring for the step list.
    BuildControls();
    Connect();
    OnInitDialog();
}

// The ids given here are the contract with the rest of the class: Named and the enabling list find
// the controls by them, wherever they sit in the layout.
void CTrackParamDlg::BuildControls() {
    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);
    auto* left = new QVBoxLayout;
    columns->addLayout(left);

    auto* mode = new QGroupBox(this);
    auto* mg = new QGridLayout(mode);
    mg->addWidget(MakeLabel(mode, 1230, U8(u8"切割方式")), 0, 0);
    // The position of an entry is the stored cut mode, since the index goes straight to
    // SetCutMode. Reordering the texts would change the meaning of stored values. The same holds
    // for the other fixed combos.
    mg->addWidget(MakeCombo(mode, 1198, {U8(u8"垂直切割"), U8(u8"锥度切割"), U8(u8"异型顶面"), U8(u8"异型底面")}), 0, 1);
    mg->addWidget(MakeLabel(mode, 1202, U8(u8"设定锥度")), 0, 2);
    mg->addWidget(MakeEdit(mode, 1051), 0, 3);
    mg->addWidget(MakeButton(mode, 1345, U8(u8"锥度计算")), 0, 4);
    auto* taperChecks = new QHBoxLayout;
    taperChecks->addWidget(MakeCheck(mode, 1218, U8(u8"顶面图纸尺寸")));
    taperChecks->addWidget(MakeCheck(mode, 1217, U8(u8"转异型")));
    taperChecks->addWidget(MakeCheck(mode, 1220, U8(u8"变锥")));
    taperChecks->addWidget(MakeCheck(mode, 1226, U8(u8"斜顶")));
    taperChecks->addStretch(1);
    mg->addLayout(taperChecks, 1, 0, 1, 5);
    left->addWidget(mode);

    auto* size = new QGroupBox(this);
    auto* sg = new QGridLayout(size);
    sg->addWidget(MakeLabel(size, 1319, U8(u8"钼丝直径(mm)")), 0, 0);
    sg->addWidget(MakeEdit(size, 1048), 0, 1);
    sg->addWidget(MakeLabel(size, 1236, U8(u8"工件厚度")), 0, 2);
    sg->addWidget(MakeEdit(size, 1047), 0, 3);
    sg->addWidget(MakeLabel(size, 1320, U8(u8"调整切割尺寸")), 1, 0);
    sg->addWidget(MakeEdit(size, 1053), 1, 1);
    sg->addWidget(MakeCheck(size, 1213, U8(u8"记忆")), 1, 2);
    sg->addWidget(MakeCheck(size, 1205, U8(u8"取消偏移量")), 1, 3);
    sg->addWidget(MakeLabel(size, kCaptionId, U8(u8"闭合点过切量")), 2, 0);
    sg->addWidget(MakeEdit(size, 1050), 2, 1);
    sg->addWidget(MakeCheck(size, 1210, U8(u8"回返")), 2, 2);
    auto* offset = new QHBoxLayout;
    offset->addWidget(MakeInstrumentLabel(size, 1221, U8(u8"偏移量：")));
    offset->addWidget(MakeInstrumentLabel(size, 1003, {}));
    offset->addWidget(MakeInstrumentLabel(size, 1204, {}));
    offset->addStretch(1);
    sg->addLayout(offset, 3, 0, 1, 4);
    left->addWidget(size);

    auto* code = new QGroupBox(this);
    auto* cg = new QGridLayout(code);
    cg->addWidget(MakeLabel(code, 1216, U8(u8"代码类型")), 0, 0);
    cg->addWidget(MakeCombo(code, 1203, {"3B", "HF(3B)", "ISO(G)", "HF(G)"}), 0, 1);
    cg->addWidget(MakeLabel(code, kCaptionId, U8(u8"自动编程")), 0, 2);
    cg->addWidget(MakeCombo(code, 1207, {U8(u8"常规编程"), U8(u8"单选自动"), U8(u8"框选自动")}), 0, 3);
    cg->addWidget(MakeCheck(code, 1208, U8(u8"逆")), 0, 4);
    cg->addWidget(MakeCombo(code, 1324, {U8(u8"自动偏移"), U8(u8"强制内孔"), U8(u8"强制外形"), U8(u8"手动选择")}), 1, 3);
    cg->addWidget(MakeButton(code, 1224, U8(u8"设置")), 1, 4);
    cg->addWidget(MakeLabel(code, kCaptionId, U8(u8"清角控制")), 2, 0);
    cg->addWidget(MakeCombo(code, 1222, {U8(u8"延时清角"), U8(u8"对分清角"), U8(u8"对分改深")}), 2, 1);
    cg->addWidget(MakeLabel(code, kCaptionId, U8(u8"改深")), 2, 2);
    cg->addWidget(MakeEdit(code, 1061), 2, 3);
    cg->addWidget(MakeLabel(code, kCaptionId, U8(u8"刀位")), 3, 0);
    cg->addWidget(MakeCombo(code, 1227, {"1", "2"}), 3, 1);
    cg->addWidget(MakeCheck(code, 1228, U8(u8"只清一刀")), 3, 2, 1, 2);
    left->addWidget(code);

    auto* tabs = new QGroupBox(this);
    auto* tg = new QGridLayout(tabs);
    tg->addWidget(MakeCheck(tabs, 1206, U8(u8"取消跳步暂停")), 0, 0, 1, 2);
    tg->addWidget(MakeCheck(tabs, 1197, U8(u8"连续无跳步破割")), 0, 2, 1, 2);
    tg->addWidget(MakeCheck(tabs, 1201, U8(u8"回复线长度")), 1, 0);
    tg->addWidget(MakeEdit(tabs, 1059), 1, 1);
    tg->addWidget(MakeCheck(tabs, 1214, U8(u8"闭合点暂停")), 1, 2, 1, 2);
    tg->addWidget(MakeCheck(tabs, 1193, U8(u8"预留工艺台")), 2, 0);
    tg->addWidget(MakeEdit(tabs, 1049), 2, 1);
    tg->addWidget(MakeCheck(tabs, 1225, U8(u8"加引线去缝")), 2, 2);
    tg->addWidget(MakeEdit(tabs, 1060), 2, 3);
    tg->addWidget(MakeCheck(tabs, 1352, U8(u8"无屑切割")), 3, 0);
    tg->addWidget(MakeButton(tabs, 1353, U8(u8"设置")), 3, 1);
    tg->addWidget(MakeCheck(tabs, 1212, U8(u8"首刀后暂停")), 3, 2);
    tg->addWidget(MakeCheck(tabs, 1211, U8(u8"换刀前暂停")), 3, 3);
    tg->addWidget(MakeCheck(tabs, 1219, U8(u8"局部修刀")), 4, 0);
    tg->addWidget(MakeCheck(tabs, 1196, U8(u8"预留台一次切割")), 4, 1);
    tg->addWidget(MakeCheck(tabs, 1194, U8(u8"预留台加工前暂停")), 4, 2);
    tg->addWidget(MakeCheck(tabs, 1195, U8(u8"预留台加工后暂停")), 4, 3);
    tg->addWidget(MakeCheck(tabs, 1223, U8(u8"留台断前暂停")), 5, 0);
    tg->addWidget(MakeEdit(tabs, 1062), 5, 1);
    tg->addWidget(MakeCheck(tabs, 1215, U8(u8"手工修光")), 5, 2);
    tg->addWidget(MakeEdit(tabs, 1052), 5, 3);
    left->addWidget(tabs);
    left->addStretch(1);

    auto* proc = new QGroupBox(this);
    auto* pv = new QVBoxLayout(proc);
    auto* pg = new QGridLayout;
    // Left empty here because the names belong to the active library; FillMaterials puts them in
    // and repeats that when the library changes.
    pg->addWidget(MakeCombo(proc, 1176, {}), 0, 0);
    pg->addWidget(MakeButton(proc, 1185, U8(u8"材料")), 0, 1);
    pg->addWidget(MakeLabel(proc, kCaptionId, U8(u8"切割次数")), 0, 2);
    // Entry 0 stands for one cut, so index and count differ by one in both directions.
    pg->addWidget(MakeCombo(proc, 1177, {"1", "2", "3", "4", "5", "6", "7"}), 0, 3);
    pg->addWidget(MakeLabel(proc, kCaptionId, U8(u8"方式")), 0, 4);
    pg->addWidget(MakeCombo(proc, 1178, {U8(u8"默认"), U8(u8"低损"), U8(u8"高速"), "Z1", U8(u8"Z2(小孔)")}), 0, 5);
    pg->addWidget(MakeLabel(proc, 1182, {}), 1, 0);
    pg->addWidget(MakeLabel(proc, kCaptionId, U8(u8"厚度分级：")), 1, 2);
    pg->addWidget(MakeLabel(proc, 1199, {}), 1, 3, 1, 2);
    pg->addWidget(MakeButton(proc, 1186, U8(u8"自选")), 1, 5);
    pv->addLayout(pg);
    m_list = MakeStepTable(proc, {38, 38, 49, 40, 36, 36, 44, 36, 36, 36, 36, 49});
    m_list->setMinimumHeight(190);
    pv->addWidget(m_list);
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(MakeLabel(proc, kCaptionId, U8(u8"工步：")));
    stepRow->addWidget(MakeLabel(proc, 1184, QStringLiteral("0")));
    stepRow->addStretch(1);
    pv->addLayout(stepRow);
    auto* eg = new QGridLayout;
    // Must run before Connect, which attaches to m_edits.customCode, and before the first
    // selection shows a step in these edits.
    m_edits.Build(proc, eg, 0, 1046, 1054);
    pv->addLayout(eg);
    auto* pb = new QHBoxLayout;
    pb->addWidget(MakeButton(proc, 1181, U8(u8"修改工艺")));
    pb->addWidget(MakeButton(proc, 1183, U8(u8"保存工艺库")));
    pb->addWidget(MakeButton(proc, 1190, U8(u8"工艺设置")));
    pb->addWidget(MakeButton(proc, 1191, U8(u8"选择工艺库")));
    pv->addLayout(pb);
    pv->addStretch(1);
    columns->addWidget(proc, 1);

    top->addWidget(MakeInstrumentLabel(this, 1006,
        U8(u8"调整切割尺寸为调整图纸尺寸偏差或控制尺寸配合间隙用，对封闭轮廓会自动根据内、外轨")));
    top->addWidget(MakeInstrumentLabel(this, 1007,
        U8(u8"迹不同选择对应的偏移量生成轨迹。无论是内孔或者外形，例如图纸尺寸是5，如要割4.95，")));
    top->addWidget(MakeInstrumentLabel(this, 1008,
        U8(u8"调整切割尺寸就设负--0.025，如割5.05 就设为正0.025。对开放路径则无内外不同偏移之分。")));
    auto* box = new QDialogButtonBox(this);
    auto* ok = box->addButton(U8(u8"确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    box->addButton(U8(u8"取消"), QDialogButtonBox::RejectRole)->setObjectName(IdName(2));
    // accept is virtual, so OK reaches the override at the end of this class, with its checks,
    // although the base class is named here.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(box);
}

// Wires user input to the model. Combos and checks write a choice and then refresh, because one
// choice can alter the captions, enabling and values of others.
void CTrackParamDlg::Connect() {
    for (int id : kChecks) {
        auto* c = Named<QCheckBox>(this, id);
        // clicked comes from the user and not from setChecked, so the writes in Refresh do not
        // come back through here.
        connect(c, &QCheckBox::clicked, this, [this, id](bool on) { CheckChanged(id, on); });
    }
    const auto combo = [this](int id, auto f) {
        connect(Named<QComboBox>(this, id), &QComboBox::activated, this, [this, f](int i) {
            // The flag is tested before the handler runs, so an index set by code cannot be taken
            // for a choice.
            if (m_sync) return;
            f(i);
            Refresh();
        });
    };
    combo(1198, [this](int i) { m_model.SetCutMode(i); });
    combo(1207, [this](int i) { m_model.SetAutoProgMode(i); });
    combo(1324, [this](int i) { m_model.SetOffsetSide(i); });
    combo(1203, [this](int i) { m_model.Values().codeDialect = i; });
    combo(1222, [this](int i) { m_model.Values().cornerCombo = i; });
    combo(1227, [this](int i) { m_model.Values().clearCutIndex = i; });
    combo(1176, [this](int i) {
        // A new material brings other step rows. FillStepList redraws them and reloads the step
        // edits, so text typed there but not yet applied is replaced.
        m_model.Steps().SetMaterial(i);
        FillStepList();
    });
    combo(1177, [this](int i) {
        // Picking the third entry gives i = 2 and so 3 cuts; Refresh turns the 3 back into index
        // 2.
        m_model.SetCutCount(i + 1);
        FillStepList();
    });
    combo(1178, [this](int i) {
        m_model.Steps().SetMode(i);
        FillStepList();
    });

    // Handles the edits whose value matters while typing. The others, such as 1051 and 1059, have
    // no handler here and are read on OK.
    const auto edit = [this](int id, auto f) {
        connect(Named<QLineEdit>(this, id), &QLineEdit::textChanged, this, [this, id, f](const QString& t) {
            // textChanged also fires on setText, so this test is what separates typing from the
            // dialog's own filling.
            if (m_sync) return;
            const FieldReading v = ReadField(t.toStdString(), TrackParamField(id));
            // Half-typed text is common, so an unreadable value is passed over in silence and the
            // model keeps the last good one. accept reads the field again and can complain.
            if (!v) return;
            f(static_cast<float>(*v.value));
            Refresh();
        });
    };
    edit(1048, [this](float w) {
        m_model.Values().wireDiameter = w;
        // A diameter of zero or less is noted in the values but not passed to the step model. The
        // rows are rewritten in place instead of through FillStepList, which keeps the selection
        // and whatever stands in the step edits.
        if (w > 0.0f) {
            m_model.Steps().SetWireDiameter(w);
            for (int s = 0; s < m_model.Steps().CutCount(); ++s) SetStepRow(m_list, s, m_model.Steps().Row(s));
        }
    });
    edit(1053, [this](float d) { m_model.Values().sizeAdjust = d; });
    edit(1050, [this](float v) { m_model.SetOvercut(v); });
    edit(1047, [this](float t) {
        m_model.Values().thickness = t;
        // The list is rebuilt only when the step model answers true, so ordinary keystrokes do not
        // disturb the step being edited.
        if (m_model.Steps().ThicknessTyped(t)) FillStepList();
    });
    // The enabling has to follow the custom code while it is typed; Refresh applies the same rule
    // again after it sets the general enabling.
    connect(m_edits.customCode, &QLineEdit::textChanged, this,
            [this] { EnablePulseControls(this, CustomCodeSet(m_edits.customCode)); });
    connect(m_list, &QTableWidget::itemSelectionChanged, this, &CTrackParamDlg::OnStepSelected);

    const auto button = [this](int id, void (CTrackParamDlg::*f)()) {
        connect(Named<QPushButton>(this, id), &QPushButton::clicked, this, f);
    };
    button(1181, &CTrackParamDlg::OnModifyStep);
    button(1183, &CTrackParamDlg::OnSaveLibrary);
    button(1185, &CTrackParamDlg::OnRenameMaterial);
    button(1186, &CTrackParamDlg::OnCustomGrade);
    button(1190, &CTrackParamDlg::OnProcessSettings);
    button(1191, &CTrackParamDlg::OnChooseLibrary);
    button(1224, &CTrackParamDlg::OnAutoProgSettings);
    button(1353, &CTrackParamDlg::OnChiplessSettings);
    connect(Named<QPushButton>(this, 1345), &QPushButton::clicked, this, [this] {
        // The angle is taken from the edit because typing in 1051 does not update the model before
        // OK. With no calculator installed the click does nothing.
        const double angle = LeadingNumber(Named<QLineEdit>(this, 1051)->text().toStdString());
        const double thick = LeadingNumber(Named<QLineEdit>(this, 1047)->text().toStdString());
        if (m_taperCalculator) m_taperCalculator(static_cast<float>(angle), static_cast<float>(thick));
    });
}

// Fills the dialog from the device and can be called again. The numeric edits get their text here
// and not in Refresh, so a refresh never overwrites what the user is typing.
void CTrackParamDlg::OnInitDialog() {
    m_model.Load();
    const TrackParamValues& v = m_model.Values();
    // Without the flag, the setText calls on the watched edits would write the shortened text back
    // to the model and refresh a half-filled dialog.
    m_sync = true;
    Named<QLineEdit>(this, 1048)->setText(Num(v.wireDiameter));
    Named<QLineEdit>(this, 1047)->setText(Num(v.thickness));
    Named<QLineEdit>(this, 1051)->setText(Num(v.taperAngle));
    Named<QLineEdit>(this, 1053)->setText(Num(v.sizeAdjust));
    Named<QLineEdit>(this, 1050)->setText(Num(v.overcut));
    Named<QLineEdit>(this, 1061)->setText(QString::number(v.cornerDepth));
    Named<QLineEdit>(this, 1059)->setText(Num(v.returnLineLen));
    Named<QLineEdit>(this, 1049)->setText(Num(v.tabWidth));
    Named<QLineEdit>(this, 1060)->setText(Num(v.seamLeadLen));
    Named<QLineEdit>(this, 1062)->setText(Num(v.tabBreakPauseDist));
    Named<QLineEdit>(this, 1052)->setText(Num(v.manualFinishAmount));
    // Has to be off before the step list is filled, since OnStepSelected returns at once while it
    // is set.
    m_sync = false;
    FillMaterials();
    FillStepList();
    setWindowTitle(FromModel(m_model.Title(ToModel(U8(u8"轨迹生成参数设置")))));
    // In this mode the button hands a parameter segment to the opener and closes the dialog, so it
    // gets another caption.
    if (m_model.Context().ParamSegmentMode()) Named<QPushButton>(this, 1181)->setText(U8(u8"插入参数段"));
    Refresh();
}

// Refilling loses the current entry of the combo. The callers go on to FillStepList, whose refresh
// selects the model's material again.
void CTrackParamDlg::FillMaterials() {
    m_sync = true;
    auto* combo = Named<QComboBox>(this, 1176);
    combo->clear();
    for (const auto& n : m_model.Steps().MaterialNames()) combo->addItem(FromModel(n));
    m_sync = false;
}

// Rebuilds the table from the step model, then lets the selection handler load the edits. The flag
// stays set while rows change, so passing selection signals cannot move the model's selected step.
void CTrackParamDlg::FillStepList() {
    const ProcessStepModel& steps = m_model.Steps();
    m_sync = true;
    m_list->clearSelection();
    m_list->setRowCount(steps.CutCount());
    for (int s = 0; s < steps.CutCount(); ++s) SetStepRow(m_list, s, steps.Row(s));
    Named<QLabel>(this, 1184)->setText(QStringLiteral("0"));
    Named<QLabel>(this, 1182)->setText(FromModel(steps.ProcessCode()));
    Named<QLabel>(this, 1199)->setText(FromModel(steps.ThicknessRange()));
    m_sync = false;
    // Done after the flag is cleared so that the selection signal counts.
    m_list->selectRow(steps.Selected());
    // The direct call covers the case where selectRow raises no signal; running the handler twice
    // gives the same result.
    OnStepSelected();
}

// Carries the selected row to the model and shows its fields, dropping unapplied text in the step
// edits.
void CTrackParamDlg::OnStepSelected() {
    if (m_sync) return;
    const auto rows = m_list->selectionModel()->selectedRows();
    // With no row selected the model keeps its former step, so there is still a step to show.
    if (!rows.isEmpty()) m_model.Steps().Select(rows.first().row());
    const int s = m_model.Steps().Selected();
    m_edits.Show(m_model.Steps().Fields(s));
    // Steps count from 0 inside and from 1 on screen: row 2 is shown as 3.
    Named<QLabel>(this, 1184)->setText(QString::number(s + 1));
    Refresh();
}

// Five checks go through setters of the model, and the rest write their field directly. Four of
// the five also have a case in PlainCheck, so a new id with a setter must get its own case here
// before the default.
void CTrackParamDlg::CheckChanged(int id, bool on) {
    if (m_sync) return;
    const int v = on ? 1 : 0;
    switch (id) {
        case 1193: m_model.SetLeaveTab(v); break;
        case 1196: m_model.SetTabOneCut(v); break;
        case 1197: m_model.SetContinuousNoJump(v); break;
        case 1226: m_model.SetInclinedTop(v); break;
        case 1220: m_model.SetCheck1220(v); break;
        default:
            if (int* field = PlainCheck(m_model.Values(), id)) *field = v;
            break;
    }
    Refresh();
}

// Copies the model to the controls and can be repeated without changing the model's values.
void CTrackParamDlg::Refresh() {
    // The flag is a plain bool and is cleared at the end, so a Refresh called inside another
    // guarded stretch would leave the rest of that stretch unguarded.
    m_sync = true;
    TrackParamValues& v = m_model.Values();
    for (int id : kChecks) {
        // This check has no plain field. Its caption and state both come from the model just
        // below.
        if (id == 1220) continue;
        if (int* field = PlainCheck(v, id)) Named<QCheckBox>(this, id)->setChecked(*field != 0);
    }
    auto* c1220 = Named<QCheckBox>(this, 1220);
    c1220->setText(FromModel(m_model.Caption1220()));
    c1220->setChecked(m_model.Check1220() != 0);
    Named<QCheckBox>(this, 1206)->setText(FromModel(m_model.Caption1206()));
    Named<QCheckBox>(this, 1197)->setText(FromModel(m_model.Caption1197()));
    Named<QComboBox>(this, 1198)->setCurrentIndex(v.cutMode);
    Named<QComboBox>(this, 1207)->setCurrentIndex(v.autoProgMode);
    Named<QComboBox>(this, 1324)->setCurrentIndex(v.offsetSide);
    Named<QComboBox>(this, 1203)->setCurrentIndex(v.codeDialect);
    Named<QComboBox>(this, 1222)->setCurrentIndex(v.cornerCombo);
    Named<QComboBox>(this, 1227)->setCurrentIndex(v.clearCutIndex);
    const ProcessStepModel& steps = m_model.Steps();
    Named<QComboBox>(this, 1176)->setCurrentIndex(steps.Material());
    Named<QComboBox>(this, 1177)->setCurrentIndex(steps.CutCount() - 1);
    Named<QComboBox>(this, 1178)->setCurrentIndex(steps.Mode());

    // findChildren reaches all the widgets with the name and accepts none at all, where a single
    // lookup would serve one.
    for (const auto& [id, on] : m_model.Enabling())
        for (QWidget* w : findChildren<QWidget*>(IdName(id))) w->setEnabled(on);
    // Comes after the general enabling so that the custom code decides last on controls that both
    // touch.
    EnablePulseControls(this, CustomCodeSet(m_edits.customCode));

    const OffsetText t = m_model.Offset();
    SetInstrumentCaption(Named<CiLabelX>(this, 1003), FromModel(t.formula));
    auto* value = Named<CiLabelX>(this, 1204);
    // The value is optional: without one the label is hidden, so an old number does not stay
    // beside the new formula.
    value->setVisible(t.value.has_value());
    if (t.value) SetInstrumentCaption(value, FromModel(*t.value));
    m_sync = false;
}

// Reads the step edits and reports the first refusal at its field. The output is assigned even on
// failure, so callers use it only after true.
bool CTrackParamDlg::ReadStepEdit(StepEdit& e) {
    StepField bad;
    std::string message;
    // The namespace is needed, because the member of the same name hides the free function and an
    // unqualified call would find the member.
    e = sparvik::ReadStepEdit(m_edits.Texts(), bad, &message);
    if (bad == StepField::None) return true;
    RefuseField(m_edits.EditOf(bad), m_messageHook, this, QString::fromStdString(message));
    return false;
}

// Applies the step edits to the selected step, or in segment mode turns them into the dialog's
// result and closes it. Refused input leaves both the step and the dialog as they were.
void CTrackParamDlg::OnModifyStep() {
    StepEdit e;
    if (!ReadStepEdit(e)) return;
    if (m_model.Context().ParamSegmentMode()) {
        m_result.paramSegment = m_model.Steps().ParamSegment(e);
        // Calls the base class on purpose: the override would come back to this handler in segment
        // mode and recurse without end.
        QDialog::accept();
        return;
    }
    if (m_model.Steps().ModifyStep(e))
        ShowMessage(m_messageHook, this,
                    U8(u8"跟踪值修改时请确保工件厚度是对应的正确值，否则会出现修正偏差。"), U8(u8"提示"), false);
    // Only the changed row is redrawn, so the selection and the typed values stay.
    const int s = m_model.Steps().Selected();
    SetStepRow(m_list, s, m_model.Steps().Row(s));
    Refresh();
}

void CTrackParamDlg::OnSaveLibrary() {
    StepEdit e;
    // Typed values are applied to the selected step before saving; otherwise the library would be
    // written without them.
    if (!ReadStepEdit(e)) return;
    if (m_model.Steps().ModifyStep(e))
        ShowMessage(m_messageHook, this,
                    U8(u8"跟踪值修改时请确保工件厚度是对应的正确值，否则会出现修正偏差。"), U8(u8"提示"), false);
    // The message does not undo anything: the changed step stays in the model after a failed save,
    // and the list is redrawn either way.
    if (!m_model.Steps().SaveLibrary())
        ShowMessage(m_messageHook, this, U8(u8"工艺库保存失败"), U8(u8"出错"), true);
    FillStepList();
}

void CTrackParamDlg::OnChooseLibrary() {
    const QString path = m_chooseLibraryFile
                             ? m_chooseLibraryFile()
                             : QFileDialog::getOpenFileName(this, {}, {}, U8(u8"LIB工艺库文件 (*.lib *.LIB)"));
    // An empty path means the choice was cancelled, and the current library stays.
    if (path.isEmpty()) return;
    m_model.Steps().ChooseLibrary(ToModel(path));
    // Materials, steps and title all depend on the library, so each is taken from the model again
    // after the change.
    FillMaterials();
    FillStepList();
    setWindowTitle(FromModel(m_model.Title(ToModel(U8(u8"轨迹生成参数设置")))));
    Refresh();
}

void CTrackParamDlg::OnRenameMaterial() {
    auto* combo = Named<QComboBox>(this, 1176);
    const int m = m_model.Steps().Material();
    const auto name = AskValue(m_valueInput, this, kValueInputName, combo->itemText(m));
    if (!name || name->isEmpty()) return;
    if (!m_model.Steps().RenameMaterial(ToModel(*name))) return;
    // The entry gets the name the model now holds, which need not be the text that was typed.
    combo->setItemText(m, FromModel(m_model.Steps().MaterialNames()[static_cast<size_t>(m)]));
}

void CTrackParamDlg::OnCustomGrade() {
    const auto text = AskValue(m_valueInput, this, 5, Named<QLineEdit>(this, 1047)->text());
    if (!text || text->isEmpty()) return;
    // Text that is no number ends the command without a message and without a change to the grade.
    const auto t = ParseNumber(text->toStdString());
    if (!t) return;
    m_model.Steps().CustomGrade(*t);
    FillStepList();
}

// RunDialog reaches this through a QDialog reference, as exec is virtual, so the fitting also
// applies when the dialog is run that way.
int CTrackParamDlg::exec() {
    FitToScreen(*this);
    return QDialog::exec();
}

int CTrackParamDlg::RunDialog(QDialog& d) { return m_runDialog ? m_runDialog(d) : d.exec(); }

// Opens the process dialog on the choices made here, with the same device and library store, and
// takes over the outcome after OK.
void CTrackParamDlg::OnProcessSettings() {
    CProcessParamDlg dlg(m_device, m_libs, m_showHint, this, m_calc);
    const ProcessStepModel& steps = m_model.Steps();
    ProcessParamModel& pm = dlg.Model();
    pm.m_thickness = m_model.Values().thickness;
    pm.m_wire = m_model.Values().wireDiameter;
    pm.m_material = steps.Material();
    // The index counts from 0, so three cuts are passed on as 2.
    pm.m_cutIndex = steps.CutCount() - 1;
    pm.m_grade = steps.Grade();
    pm.m_mode = steps.Mode();
    dlg.m_messageHook = m_messageHook;
    dlg.m_valueInput = m_valueInput;
    dlg.m_openLibraryEditor = m_openLibraryEditor;
    dlg.m_pSystem = m_pSystem;
    // Runs after the start values and hooks are in place, so that the controls are filled from
    // them.
    dlg.OnInitDialog();
    if (RunDialog(dlg) != QDialog::Accepted) return;
    // The sub-dialog works on shared data, so the steps are read anew before the controls are
    // filled. After a cancel this is skipped.
    m_model.Steps().Reload();
    FillMaterials();
    FillStepList();
    Refresh();
}

void CTrackParamDlg::OnAutoProgSettings() {
    // The direction comes from the values being edited, which can be ahead of the device until OK.
    CAutoProgParamDlg dlg(m_device, AutoProgParams::FromDevice(m_device, m_model.Values().ccwCut), this);
    dlg.m_messageHook = m_messageHook;
    if (RunDialog(dlg) != QDialog::Accepted) return;
    // The hole diameter and offset mode go to the device at once and stay there even if this
    // dialog is cancelled later. The direction below goes only to the edited values.
    m_device.m_dThreadHoleDiameter = dlg.Params().threadHoleDia;
    m_device.m_nOffsetMode = m_model.Values().offsetSide;
    m_model.Values().ccwCut = dlg.Params().ccw;
    Refresh();
}

void CTrackParamDlg::OnChiplessSettings() {
    // One copy of the diameter serves both the sub-dialog and the storing, so the settings are
    // stored for the wire they were chosen for.
    const float wire = m_model.Values().wireDiameter;
    CHoleChiplessDlg dlg(m_device, wire, this);
    dlg.m_messageHook = m_messageHook;
    if (RunDialog(dlg) != QDialog::Accepted) return;
    StoreChipless(m_device, {dlg.m_step, dlg.m_lastFeed, dlg.m_startHole, dlg.m_maxHole}, wire);
}

// Checks the edits, commits them and closes. A refusal returns before the base class is called, so
// the dialog stays open.
void CTrackParamDlg::accept() {
    if (m_model.Context().ParamSegmentMode()) {
        OnModifyStep();
        return;
    }
    // A working copy: a refusal halfway through leaves the model's values as they were.
    TrackParamValues v = m_model.Values();
    // Every edit by the one number rule against its field: what the dialog
    // shows again at the next opening is a value it accepts.
    const auto real = [&](int id, float& out) {
        const auto n = ReadEditField(Named<QLineEdit>(this, id), TrackParamField(id), m_messageHook, this);
        if (n) out = static_cast<float>(*n);
        return n.has_value();
    };
    // The || chain stops at the first refused field, so one message appears at a time. The order
    // here is the order in which fields are complained about.
    if (!real(1048, v.wireDiameter) || !real(1051, v.taperAngle) || !real(1053, v.sizeAdjust) ||
        !real(1050, v.overcut) || !real(1047, v.thickness) || !real(1059, v.returnLineLen) ||
        !real(1049, v.tabWidth) || !real(1060, v.seamLeadLen) || !real(1062, v.tabBreakPauseDist) ||
        !real(1052, v.manualFinishAmount))
        return;
    const auto depth = ReadEditField(Named<QLineEdit>(this, 1061), TrackParamField(1061), m_messageHook, this);
    if (!depth) return;
    // The depth is stored as a whole number, which is why it does not go through the float helper;
    // the cast drops a fraction.
    v.cornerDepth = static_cast<int>(*depth);
    m_model.Values() = v;
    // The values must be back in the model before Accept works on them, and the result must stand
    // before the dialog closes and the opener reads it.
    m_result = m_model.Accept();
    QDialog::accept();
}

}  // namespace sparvik
