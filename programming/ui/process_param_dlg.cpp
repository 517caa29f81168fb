/*
 * Lets the user pick material, cut count, mode, thickness and wire, fetches the matching steps and
 * edits them one at a time. The widgets hold texts and indexes; ProcessParamModel holds the
 * values, and the handlers push widget state into it and read back what it kept. The order is
 * OnInitDialog, then OnFetchProcess, then OnStepSelected and OnModifyStep, with the buttons opened
 * as each stage is reached. m_filling mutes the change handlers while code, not the user, fills
 * the widgets.
 */
#include "programming/ui/process_param_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "programming/dialog_numbers.h"
#include "config/process_library_edit.h"
#include "config/ui/process_lib_dlg.h"
#include "widgets/value_input_dlg.h"

namespace sparvik {

namespace {
// Puts an edit and a pair of arrow buttons side by side and calls step with true for up, false for
// down. The id names the arrow pair, not the edit, so both pairs in the dialog can call their
// buttons "up" and "down" and still be told apart.
QWidget* Spin(QWidget* parent, int id, QLineEdit* edit, std::function<void(bool)> step) {
    auto* box = new QWidget(parent);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // The layout moves the edit under box; Named still finds it from the dialog because findChild
    // searches through nested children.
    h->addWidget(edit);
    auto* spin = new QWidget(box);
    spin->setObjectName(IdName(id));
    auto* v = new QVBoxLayout(spin);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* up = new QToolButton(spin);
    up->setObjectName(QStringLiteral("up"));
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(spin);
    down->setObjectName(QStringLiteral("down"));
    down->setArrowType(Qt::DownArrow);
    for (auto* b : {up, down}) b->setFixedSize(16, 11);
    v->addWidget(up);
    v->addWidget(down);
    h->addWidget(spin);
    // The dialog is the context object, so the connection ends with it and step is not called on a
    // destroyed dialog.
    QObject::connect(up, &QToolButton::clicked, parent, [step] { step(true); });
    QObject::connect(down, &QToolButton::clicked, parent, [step] { step(false); });
    return box;
}
}  // namespace

CProcessParamDlg::CProcessParamDlg(CDeviceInfo& device, ProcessLibraryStore& libs, int32_t& showHint,
                                   QWidget* parent, CutCalculationContext calc)
    : QDialog(parent), m_model(device, libs, showHint, calc) {
    setWindowTitle(U8(u8"工艺设置"));
    auto* v = new QVBoxLayout(this);

    auto* sel = new QGridLayout;
    sel->addWidget(MakeLabel(this, 0, U8(u8"材料")), 0, 0);
    sel->addWidget(MakeCombo(this, 1176, {}), 0, 1);
    sel->addWidget(MakeButton(this, 1186, U8(u8"材料类型选择")), 0, 2);
    sel->addWidget(MakeLabel(this, 0, U8(u8"总切割次数选择")), 1, 0);
    sel->addWidget(MakeCombo(this, 1177, {"1", "2", "3", "4", "5", "6", "7"}), 1, 1);
    sel->addWidget(MakeLabel(this, 0, U8(u8"工作方式选择")), 2, 0);
    sel->addWidget(MakeCombo(this, 1178, {U8(u8"默认"), U8(u8"低损"), U8(u8"高速"), "Z1", "Z2"}), 2, 1);
    sel->addWidget(MakeLabel(this, 0, U8(u8"工件厚度(mm)")), 0, 3);
    sel->addWidget(MakeEdit(this, 1047), 0, 4);
    sel->addWidget(MakeLabel(this, 0, U8(u8"鉬丝直径（mm)")), 1, 3);
    sel->addWidget(MakeEdit(this, 1048), 1, 4);
    sel->addWidget(MakeLabel(this, 0, U8(u8"冷却排削当量")), 2, 3);
    auto* coolant = MakeEdit(this, 1049);
    // The text can't be typed, so the value changes through the arrows and the model's own
    // stepping.
    coolant->setReadOnly(true);
    sel->addWidget(Spin(this, 1205, coolant, [this](bool up) { OnCoolantSpin(up); }), 2, 4);
    sel->addWidget(MakeLabel(this, 0, U8(u8"跟踪整体修正")), 3, 3);
    auto* corr = MakeEdit(this, 1052);
    corr->setReadOnly(true);
    sel->addWidget(Spin(this, 1206, corr, [this](bool up) { OnCorrectionSpin(up); }), 3, 4);
    sel->addWidget(MakeButton(this, 1185, U8(u8"获取工艺库中匹配的工艺参数")), 3, 0, 1, 3);
    v->addLayout(sel);

    auto* codes = new QHBoxLayout;
    codes->addWidget(MakeLabel(this, 0, U8(u8"工艺编码：")));
    codes->addWidget(MakeLabel(this, 1182, {}));
    codes->addWidget(MakeLabel(this, 0, U8(u8"厚度分级：")));
    codes->addWidget(MakeLabel(this, 1296, {}));
    codes->addWidget(MakeLabel(this, 0, U8(u8"工步：")));
    codes->addWidget(MakeLabel(this, 1184, QStringLiteral("0")));
    codes->addStretch(1);
    v->addLayout(codes);

    m_list = MakeStepTable(this, {38, 38, 52, 40, 38, 43, 50, 38, 38, 38, 38, 52});
    m_list->setMinimumHeight(170);
    v->addWidget(m_list);

    auto* editBox = new QGroupBox(this);
    auto* eg = new QGridLayout(editBox);
    m_edits.Build(this, eg, 0, 1050, 1051);
    v->addWidget(editBox);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeButton(this, 1181, U8(u8"修改工艺")));
    buttons->addWidget(MakeButton(this, 1187, U8(u8"保存修改的参数到工艺库")));
    buttons->addWidget(MakeButton(this, 1180, U8(u8"工艺库编辑")));
    v->addLayout(buttons);

    const char8_t* notes[] = {u8"注：对TL-B型中丝系统或者高频组号控制的中丝系统，选择条件为切割次数、材",
                              u8"料、厚度。对TL-C型中丝系统所有参数参与匹配，冷却排削当量指冷却及排",
                              u8"削条件的相对值，默认1.0，当冷却排削佳时，可适当调高该值。", u8"自定义值为高频组号，该值",
                              u8"为0 时自动生成高频参数。"};
    // The bound 5 has to match the number of strings in notes; the labels get the ids 1005 to
    // 1009.
    for (int i = 0; i < 5; ++i) v->addWidget(MakeInstrumentLabel(this, 1005 + i, U8(notes[i])));

    auto* box = new QDialogButtonBox(this);
    box->addButton(U8(u8"确定"), QDialogButtonBox::AcceptRole)->setObjectName(IdName(1));
    box->addButton(U8(u8"取消"), QDialogButtonBox::RejectRole)->setObjectName(IdName(2));
    // These name QDialog's slots, but the slots are virtual, so the overrides below run and the
    // model is told first.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(box);

    // The lookups by id return null for a control that does not exist yet, so the wiring stays
    // after the building.
    connect(Named<QPushButton>(this, 1185), &QPushButton::clicked, this, &CProcessParamDlg::OnFetchProcess);
    connect(Named<QPushButton>(this, 1181), &QPushButton::clicked, this, &CProcessParamDlg::OnModifyStep);
    connect(Named<QPushButton>(this, 1187), &QPushButton::clicked, this, &CProcessParamDlg::OnSaveLibrary);
    connect(Named<QPushButton>(this, 1180), &QPushButton::clicked, this, &CProcessParamDlg::OnEditLibrary);
    connect(Named<QPushButton>(this, 1186), &QPushButton::clicked, this, &CProcessParamDlg::OnRenameMaterial);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, &CProcessParamDlg::OnStepSelected);
    // Typing or clearing the custom code opens or closes the pulse controls at once, without
    // waiting for the step to be modified.
    connect(m_edits.customCode, &QLineEdit::textChanged, this,
            [this] { EnablePulseControls(this, CustomCodeSet(m_edits.customCode)); });
    for (int id : {1047, 1048})
        connect(Named<QLineEdit>(this, id), &QLineEdit::textChanged, this, &CProcessParamDlg::OnValueEdited);
    for (int id : {1176, 1177, 1178})
        connect(Named<QComboBox>(this, id), &QComboBox::currentIndexChanged, this,
                &CProcessParamDlg::UpdateFetchButton);
}

// Separate from the constructor so that the opener can put its inputs into Model() in between;
// until it runs the material combo is empty.
void CProcessParamDlg::OnInitDialog() {
    // setText, clear and setCurrentIndex send the same signals as the user does. Unmuted,
    // OnValueEdited would parse the shortened display text back into the model while the other
    // fields are still being set.
    m_filling = true;
    m_model.Init();
    Named<QLineEdit>(this, 1047)->setText(FromModel(FormatShort(m_model.m_thickness)));
    Named<QLineEdit>(this, 1048)->setText(FromModel(FormatShort(m_model.m_wire)));
    auto* materials = Named<QComboBox>(this, 1176);
    materials->clear();
    for (const auto& n : m_model.MaterialNames()) materials->addItem(FromModel(n));
    materials->setCurrentIndex(0);
    // Index -1 shows no choice, so the user has to pick a cut count and a mode before fetching.
    Named<QComboBox>(this, 1177)->setCurrentIndex(-1);
    Named<QComboBox>(this, 1178)->setCurrentIndex(-1);
    for (int id : {1187, 1185, 1181}) Named<QPushButton>(this, id)->setEnabled(false);
    Named<QLineEdit>(this, 1049)->setText(FromModel(m_model.CoolantText()));
    Named<QLineEdit>(this, 1052)->setText(FromModel(m_model.CorrectionText()));
    Named<QLabel>(this, 1296)->clear();
    EnablePulseControls(this, false);
    BuildTitle();
    m_filling = false;
    // Has to follow the reset of m_filling, since it returns at once while the flag is set. It
    // gives the model the starting indexes.
    UpdateFetchButton();
}

// The title is put together as a model string because UpdateLibraryCaption works on a std::string;
// it is turned into a QString at the end.
void CProcessParamDlg::BuildTitle() {
    std::string t = ToModel(U8(u8"工艺设置")) + "---" +
                    ToModel(m_model.Device().m_bOwnProcessLib ? U8(u8"设备工艺库") : U8(u8"系统工艺库"));
    UpdateLibraryCaption(m_model.Device(), t);
    setWindowTitle(FromModel(t));
}

// Copies the three combo indexes into the model before asking it, so FetchEnabled judges what is
// on the screen. -1 is passed on as it is for a combo without a choice.
void CProcessParamDlg::UpdateFetchButton() {
    if (m_filling) return;
    m_model.comboMaterial = Named<QComboBox>(this, 1176)->currentIndex();
    m_model.comboCut = Named<QComboBox>(this, 1177)->currentIndex();
    m_model.comboMode = Named<QComboBox>(this, 1178)->currentIndex();
    Named<QPushButton>(this, 1185)->setEnabled(m_model.FetchEnabled());
}

void CProcessParamDlg::OnValueEdited() {
    if (m_filling) return;
    auto* t = Named<QLineEdit>(this, 1047);
    auto* w = Named<QLineEdit>(this, 1048);
    if (t->text().isEmpty() || w->text().isEmpty()) return;
    const auto tv = ParseNumber(t->text().toStdString());
    const auto wv = ParseNumber(w->text().toStdString());
    // A half-typed number keeps the lookup off.
    m_model.m_thickness = tv ? *tv : 0.0;
    m_model.m_wire = wv ? static_cast<float>(*wv) : 0.0f;
    UpdateFetchButton();
}

void CProcessParamDlg::OnFetchProcess() {
    // The method can also be called directly, without the button, so the state is brought up to
    // date and the condition tested again here.
    UpdateFetchButton();
    if (!m_model.FetchEnabled()) return;
    m_model.Fetch();
    // Modifying opens as soon as there are steps; saving stays closed until a step or the
    // correction has been changed.
    Named<QPushButton>(this, 1181)->setEnabled(true);
    FillList();
}

void CProcessParamDlg::FillList() {
    // Resizing the table can change its selection; muted, OnStepSelected does not run on rows that
    // are not filled yet.
    m_filling = true;
    m_list->setRowCount(m_model.StepCount());
    for (int s = 0; s < m_model.StepCount(); ++s) SetStepRow(m_list, s, m_model.Row(s));
    Named<QLabel>(this, 1182)->setText(FromModel(m_model.ProcessCode()));
    Named<QLabel>(this, 1296)->setText(FromModel(m_model.ThicknessRange()));
    m_filling = false;
    m_list->selectRow(m_model.Selected());
    // selectRow sends no signal when that row is already selected, for example on a second fetch,
    // so the edits are refreshed by a direct call.
    OnStepSelected();
}

void CProcessParamDlg::OnStepSelected() {
    if (m_filling || !m_model.Fetched()) return;
    const auto rows = m_list->selectionModel()->selectedRows();
    // With nothing selected the model keeps its step, and the edits go on showing that one.
    if (!rows.isEmpty()) m_model.Select(rows.first().row());
    m_edits.Show(m_model.Fields(m_model.Selected()));
    // The model counts steps from 0, the label from 1: the first row shows 1.
    Named<QLabel>(this, 1184)->setText(QString::number(m_model.Selected() + 1));
    EnablePulseControls(this, CustomCodeSet(m_edits.customCode));
}

void CProcessParamDlg::OnModifyStep() {
    if (!m_model.Fetched()) return;
    StepField bad;
    std::string message;
    const StepEdit e = ReadStepEdit(m_edits.Texts(), bad, &message);
    if (bad != StepField::None) {
        // ReadStepEdit reports which field failed, and the focus goes to that edit. Returning here
        // leaves the step in the model as it was.
        RefuseField(m_edits.EditOf(bad), m_messageHook, this, QString::fromStdString(message));
        return;
    }
    // The step is already changed when the warning appears; a true result asks for the warning and
    // is not a failure.
    if (m_model.ModifyStep(e))
        ShowMessage(m_messageHook, this,
                    U8(u8"跟踪值修改时请确保工件厚度是对应的正确值，否则会出现修正偏差。"), U8(u8"提示"), false);
    // The row is redrawn from the model, not from the typed texts, so the table shows the values
    // as they were stored.
    SetStepRow(m_list, m_model.Selected(), m_model.Row(m_model.Selected()));
    Named<QPushButton>(this, 1187)->setEnabled(true);
}

void CProcessParamDlg::OnSaveLibrary() {
    // Success is silent, and after a failure the dialog stays open with the changes still in
    // memory.
    if (!m_model.Save())
        ShowMessage(m_messageHook, this, U8(u8"工艺库保存失败"), U8(u8"出错"), true);
}

void CProcessParamDlg::OnEditLibrary() {
    // The hook wins over m_pSystem; with neither set the button does nothing.
    if (m_openLibraryEditor)
        m_openLibraryEditor(m_model.Device());
    else if (m_pSystem)
        EditProcessLibrary(*m_pSystem, m_model.Device(), this);
}

void CProcessParamDlg::OnRenameMaterial() {
    auto* combo = Named<QComboBox>(this, 1176);
    const int m = combo->currentIndex();
    if (m < 0) return;
    const auto name = AskValue(m_valueInput, this, kValueInputName, combo->itemText(m));
    // Cancel and an empty name both leave the material as it is.
    if (!name || name->isEmpty()) return;
    // RenameMaterial is given the name alone, so the model has to know the chosen material first.
    m_model.comboMaterial = m;
    if (!m_model.RenameMaterial(ToModel(*name))) return;
    // Replacing the item's text keeps the index, so the choice and the fetch button are not
    // disturbed. The name is read back from the model in the form it kept.
    combo->setItemText(m, FromModel(m_model.MaterialNames()[static_cast<size_t>(m)]));
}

void CProcessParamDlg::OnCoolantSpin(bool up) {
    m_model.CoolantSpin(up);
    Named<QLineEdit>(this, 1049)->setText(FromModel(m_model.CoolantText()));
}

void CProcessParamDlg::OnCorrectionSpin(bool up) {
    // The model does the stepping and its limits; the edit shows the result, so a click at the
    // limit leaves the text unchanged.
    m_model.CorrectionSpin(up);
    Named<QLineEdit>(this, 1052)->setText(FromModel(m_model.CorrectionText()));
    Named<QPushButton>(this, 1187)->setEnabled(true);
}

void CProcessParamDlg::accept() {
    // OK keeps the edits in the library in memory and does not write the file; that is left to the
    // save button.
    m_model.Accept();
    QDialog::accept();
}

// Esc and the title bar's close button end up here too, so they undo the edits in the same way as
// the Cancel button.
void CProcessParamDlg::reject() {
    m_model.Cancel();
    QDialog::reject();
}

}  // namespace sparvik
