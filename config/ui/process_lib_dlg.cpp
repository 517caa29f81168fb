/*
 * Edits a process library directly in the table that the device uses, with a copy kept beside it
 * for undo. The material, work mode, cut count and grade combos select a set of steps; FillList
 * shows them in the list and SelectStep loads one into the edit fields. ModifyStep,
 * OnResetThicknessBounds and OnRenameMaterial write to the table and mark it modified. SaveLibrary
 * stores the table and renews the copy, while reject puts the copy back. OnInitDialog must run
 * before any of these because it picks the table; DoModal sees to that.
 */
#include "config/ui/process_lib_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <charconv>

#include "config/device_info.h"
#include "config/process_library_edit.h"
#include "config/process_library_file.h"
#include "config/process_thickness.h"
#include "config/system_info.h"
#include "config/ui/create_device_lib_dlg.h"
#include "platform/codepage.h"
#include "widgets/value_input_dlg.h"

namespace sparvik {
namespace {

// The size is passed along, so a text with a zero byte inside is not cut short there.
QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

QLabel* Static(const char* text, QWidget* parent, const char* id = nullptr) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    if (id) l->setObjectName(QString::fromLatin1(id));
    return l;
}

// Auto-default is turned off because a QDialog would otherwise let Enter in an edit field press
// one of its push buttons, for example the exit button.
QPushButton* Button(const char* text, const char* id, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAutoDefault(false);
    return b;
}

// Header text and pixel width of each list column. The order must match the cells from
// ProcessStepRowTexts, since cell c goes into column c, and ModifyStep relies on the current being
// column 3.
constexpr std::array<std::pair<const char*, int>, 12> kColumns{{{"工步", 38},
                                                                {"余量", 38},
                                                                {"火花位", 52},
                                                                {"电流", 40},
                                                                {"脉宽", 43},
                                                                {"脉间", 50},
                                                                {"功放", 38},
                                                                {"丝速", 38},
                                                                {"限速", 38},
                                                                {"跟踪", 38},
                                                                {"负压", 38},
                                                                {"自定义", 52}}};
// Object names of the lower-bound fields, indexed by grade. They are listed rather than computed
// because the numbers have a gap: id1050 and id1051 name the 限速 and 自定义 fields.
constexpr std::array<const char*, kProcessGrades> kBoundIds{"id1046", "id1047", "id1048", "id1049", "id1052",
                                                            "id1053", "id1054", "id1055", "id1056", "id1057"};

}  // namespace

// Makes sure the device has a table before the dialog opens. If loading leaves the pointer null,
// the device is pointed at the system's own table, and it keeps that pointer after the dialog
// closes.
int EditProcessLibrary(CSystemInfo& system, CDeviceInfo& device, QWidget* parent) {
    if (!device.m_pProcessLib) LoadSystemProcessLibrary(device, system.m_processLibs);
    if (!device.m_pProcessLib) device.m_pProcessLib = &system.m_processLib;
    CProcessLibDlg dlg(system, &device, parent);
    return dlg.DoModal();
}

// Builds and connects the widgets but reads no library data; m_pProcessLib is still null when this
// returns.
CProcessLibDlg::CProcessLibDlg(CSystemInfo& system, CDeviceInfo* device, QWidget* parent)
    : QDialog(parent), m_pDevice(device), m_system(system) {
    setObjectName(QStringLiteral("CProcessLibDlg"));
    setWindowTitle(QStringLiteral("工艺库编辑"));
    auto* top = new QVBoxLayout(this);

    auto* combos = new QGridLayout;
    m_cbMaterial = new QComboBox(this);
    m_cbMaterial->setObjectName(QStringLiteral("id1176"));
    m_cbMaterial->setMinimumContentsLength(12);
    m_btnRename = Button("材料选择", "id1187", this);
    m_cbWorkMode = new QComboBox(this);
    m_cbWorkMode->setObjectName(QStringLiteral("id1180"));
    // The position of an entry is the value stored in m_nWorkMode and used to find the step
    // record, so reordering this list would show other records under each name.
    for (const char* t : {"默认", "低损", "高速", "Z1", "Z2"}) m_cbWorkMode->addItem(QString::fromUtf8(t));
    m_cbCuts = new QComboBox(this);
    m_cbCuts->setObjectName(QStringLiteral("id1177"));
    // The entries show counts from 1 while m_nCutsIndex counts from 0: picking "3" gives index 2.
    for (int i = 1; i <= kProcessMaxCuts; ++i) m_cbCuts->addItem(QString::number(i));
    m_cbGrade = new QComboBox(this);
    m_cbGrade->setObjectName(QStringLiteral("id1178"));
    for (int i = 0; i < kProcessGrades; ++i) m_cbGrade->addItem(QString::number(i));
    combos->addWidget(Static("材料", this), 0, 0);
    combos->addWidget(m_cbMaterial, 0, 1);
    combos->addWidget(m_btnRename, 0, 2);
    combos->addWidget(Static("加工方式", this), 0, 3);
    combos->addWidget(m_cbWorkMode, 0, 4);
    combos->addWidget(Static("总切割次数", this), 1, 0);
    combos->addWidget(m_cbCuts, 1, 1);
    combos->addWidget(Static("材料厚度分级", this), 1, 3);
    combos->addWidget(m_cbGrade, 1, 4);
    combos->setColumnStretch(5, 1);
    top->addLayout(combos);

    auto* info = new QHBoxLayout;
    info->addWidget(Static("工艺编码：", this));
    m_lblCode = Static("", this, "id1182");
    m_lblCode->setMinimumWidth(70);
    info->addWidget(m_lblCode);
    info->addSpacing(24);
    info->addWidget(Static("厚度范围(mm)：", this));
    m_lblRange = Static("", this, "id1296");
    m_lblRange->setMinimumWidth(80);
    info->addWidget(m_lblRange);
    info->addStretch();
    top->addLayout(info);

    m_list = new QTableWidget(0, static_cast<int>(kColumns.size()), this);
    m_list->setObjectName(QStringLiteral("id1179"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(20);
    // Adds up the column widths so that the list opens without a horizontal scroll bar: the
    // columns come to 503, plus 4 makes a minimum width of 507.
    int listWidth = 4;
    for (size_t i = 0; i < kColumns.size(); ++i) {
        auto* h = new QTableWidgetItem(QString::fromUtf8(kColumns[i].first));
        h->setTextAlignment(Qt::AlignCenter);
        m_list->setHorizontalHeaderItem(static_cast<int>(i), h);
        m_list->setColumnWidth(static_cast<int>(i), kColumns[i].second);
        listWidth += kColumns[i].second;
    }
    m_list->horizontalHeader()->setMinimumSectionSize(30);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setMinimumSize(listWidth, 20 * 7 + 30);
    top->addWidget(m_list, 1);

    auto* stepBox = new QGroupBox(QStringLiteral("工步参数"), this);
    auto* g = new QGridLayout(stepBox);
    g->addWidget(Static("工步", stepBox), 0, 0);
    m_lblStep = Static("0", stepBox, "id1184");
    g->addWidget(m_lblStep, 0, 1);
    int col = 0, row = 1;
    // Places one label and edit pair in the next free cell, four pairs to a row. The grid position
    // lives in the captured col and row, so the order of the calls below sets the layout.
    auto field = [&](const char* label, const char* id, QLabel** labelOut = nullptr) {
        QLabel* l = Static(label, stepBox);
        if (labelOut) *labelOut = l;
        auto* e = new QLineEdit(stepBox);
        e->setObjectName(QString::fromLatin1(id));
        e->setFixedWidth(56);
        g->addWidget(l, row, col * 2);
        g->addWidget(e, row, col * 2 + 1);
        if (++col == 4) col = 0, ++row;
        return e;
    };
    m_edAllowance = field("余量", "id1042");
    m_edSparkGap = field("火花位", "id1045");
    m_edCurrent = field("电流", "id1043");
    m_edWireSpeed = field("丝速", "id1044");
    m_edSpeedLimit = field("限速", "id1050");
    m_edTracking = field("跟踪", "id1058");
    m_edNegPressure = field("负压", "id1063");
    m_edCustom = field("自定义", "id1051");
    // The labels of the three pulse fields are kept because EnablePulseControls greys them
    // together with their edits.
    m_edWidth = field("脉宽(us)", "id1019", &m_pulseLabels[0]);
    m_edRatio = field("脉间(倍)", "id1059", &m_pulseLabels[1]);
    m_edPower = field("功放", "id1060", &m_pulseLabels[2]);
    m_pulseLabels[0]->setObjectName(QStringLiteral("id1297"));
    m_pulseLabels[1]->setObjectName(QStringLiteral("id1298"));
    m_pulseLabels[2]->setObjectName(QStringLiteral("id1299"));
    m_pulseLabels[3] = Static("脉冲参数仅在自定义不为0时有效", stepBox, "id1300");
    // The eleven fields fill rows 1 and 2 and three places of row 3, so row is still 3 here and
    // the hint goes to row 4. A twelfth field would already move row on to 4 and leave an empty
    // row above the hint.
    g->addWidget(m_pulseLabels[3], row + 1, 0, 1, 6);
    m_btnModify = Button("修改工艺", "id1181", stepBox);
    g->addWidget(m_btnModify, row + 1, 6, 1, 2);
    top->addWidget(stepBox);

    auto* boundBox = new QGroupBox(QStringLiteral("各级厚度下限(mm)"), this);
    auto* b = new QGridLayout(boundBox);
    for (int i = 0; i < kProcessGrades; ++i) {
        b->addWidget(Static(std::to_string(i).c_str(), boundBox), 0, i, Qt::AlignCenter);
        auto* e = new QLineEdit(boundBox);
        // The grade is the index in both kBoundIds and m_edBounds, which lets error handling go
        // from a grade number straight to its field.
        e->setObjectName(QString::fromLatin1(kBoundIds[static_cast<size_t>(i)]));
        e->setFixedWidth(48);
        m_edBounds[static_cast<size_t>(i)] = e;
        b->addWidget(e, 1, i);
    }
    m_btnReset = Button("重设厚度范围", "id1185", boundBox);
    b->addWidget(m_btnReset, 1, kProcessGrades);
    top->addWidget(boundBox);

    auto* buttons = new QHBoxLayout;
    m_btnSave = Button("保存到工艺库", "id1183", this);
    m_btnCreate = Button("复制并创建新工艺库", "id1186", this);
    m_btnExit = Button("退出", "IDCANCEL", this);
    buttons->addWidget(m_btnSave);
    buttons->addWidget(m_btnCreate);
    buttons->addStretch();
    buttons->addWidget(m_btnExit);
    top->addLayout(buttons);

    // Ties a combo to the member that holds its index. The connections are made after the fixed
    // entries were added, because adding the first entry to an empty combo already signals a
    // change and FillList would then run without a table.
    auto comboHandler = [this](QComboBox* cb, int* index, bool refreshBounds) {
        connect(cb, &QComboBox::currentIndexChanged, this, [this, index, refreshBounds](int i) {
            // m_filling marks changes made by the program itself; an index of -1 means that the
            // combo has no selection.
            if (m_filling || i < 0) return;
            *index = i;
            if (refreshBounds) m_bRefreshBounds = 1;
            FillList();
        });
    };
    comboHandler(m_cbMaterial, &m_nMaterial, true);
    comboHandler(m_cbCuts, &m_nCutsIndex, true);
    // The bound fields show all grades at once, so a change of grade alone does not call for
    // reloading them.
    comboHandler(m_cbGrade, &m_nGrade, false);
    comboHandler(m_cbWorkMode, &m_nWorkMode, false);
    // Emptying the list moves the current cell too, so changes during a refill and a row of -1 are
    // ignored.
    connect(m_list, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!m_filling && row >= 0) SelectStep(row);
    });
    // Follows the text while it is typed: "3" enables the pulse fields, while "0", an empty field
    // or a text that is no integer disables them.
    connect(m_edCustom, &QLineEdit::textChanged, this, [this](const QString& t) {
        bool ok = false;
        const int v = t.trimmed().toInt(&ok);
        EnablePulseControls(ok && v != 0);
    });
    connect(m_btnModify, &QPushButton::clicked, this, &CProcessLibDlg::ModifyStep);
    connect(m_btnSave, &QPushButton::clicked, this, &CProcessLibDlg::SaveLibrary);
    connect(m_btnReset, &QPushButton::clicked, this, &CProcessLibDlg::OnResetThicknessBounds);
    connect(m_btnRename, &QPushButton::clicked, this, &CProcessLibDlg::OnRenameMaterial);
    connect(m_btnCreate, &QPushButton::clicked, this, &CProcessLibDlg::OnCreateLibrary);
    connect(m_btnExit, &QPushButton::clicked, this, &CProcessLibDlg::reject);
}

CProcessLibDlg::~CProcessLibDlg() = default;

// Loads the data on every call, before the modal loop starts, so that the snapshot matches the
// table as it is at opening.
int CProcessLibDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CProcessLibDlg::OnInitDialog() {
    m_pProcessLib = m_pDevice ? m_pDevice->m_pProcessLib : nullptr;
    // Without a device, or with a device that has no table, the system table is edited.
    if (!m_pProcessLib) m_pProcessLib = &m_system.m_processLib;
    TakeSnapshot();
    // clear() and the first addItem() both signal an index change. Without the guard that would
    // reset m_nMaterial to 0 and lose a material chosen before the dialog opened; FillList selects
    // it again below.
    m_filling = true;
    m_cbMaterial->clear();
    for (int m = 0; m < kProcessMaterials; ++m) m_cbMaterial->addItem(FromCp936(MaterialName(*m_pProcessLib, m)));
    m_filling = false;
    FillList();
    SetCaption();
    // A new library needs a real device to belong to, so the button is off without a device and
    // for the virtual device.
    m_btnCreate->setEnabled(m_pDevice && m_pDevice != &m_system.m_virtualDevice);
}

void CProcessLibDlg::SetCaption() {
    const bool own = m_pDevice && m_pDevice->m_bOwnProcessLib;
    // The caption stays in code page 936 while UpdateLibraryCaption works on it and becomes a
    // QString only afterwards.
    std::string caption = Cp936(own ? u8"工艺库编辑---设备工艺库" : u8"工艺库编辑---系统工艺库");
    if (m_pDevice) UpdateLibraryCaption(*m_pDevice, caption);
    setWindowTitle(FromCp936(caption));
}

// Copies the whole table that m_pProcessLib points to at this moment, so it has to be called again
// whenever that pointer changes or a save succeeds.
void CProcessLibDlg::TakeSnapshot() { m_snapshot = std::make_unique<ProcessLibraryTable>(*m_pProcessLib); }

// Rebuilds the list and everything around it from the current indices, then selects the first
// step. Text typed into the step fields but not yet applied with ModifyStep is replaced.
void CProcessLibDlg::FillList() {
    const ProcessLibraryTable& t = *m_pProcessLib;
    // One row for each cut: index 2 gives 3 rows, with steps 0 to 2.
    const int n = m_nCutsIndex + 1;
    // Guards the whole refill, since the setCurrentIndex calls below would otherwise call back
    // into this method through the combo handlers.
    m_filling = true;
    m_list->setRowCount(0);
    m_nStep = 0;
    m_lblStep->setText(QStringLiteral("0"));
    m_list->setRowCount(n);
    for (int s = 0; s < n; ++s) {
        const ProcessStepRecord& r =
            t.steps[static_cast<size_t>(ProcessStepIndex(m_nMaterial, m_nWorkMode, m_nCutsIndex, m_nGrade, s))];
        const auto cells = ProcessStepRowTexts(r, s);
        for (size_t c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(Q(cells[c]));
            item->setTextAlignment(Qt::AlignCenter);
            m_list->setItem(s, static_cast<int>(c), item);
        }
    }
    // The cut count is shown from 1 but material and grade from 0: cuts index 2, material 1 and
    // grade 4 give "3-1-4".
    m_lblCode->setText(QStringLiteral("%1-%2-%3").arg(n).arg(m_nMaterial).arg(m_nGrade));
    m_cbMaterial->setCurrentIndex(m_nMaterial);
    m_cbCuts->setCurrentIndex(m_nCutsIndex);
    m_cbGrade->setCurrentIndex(m_nGrade);
    m_cbWorkMode->setCurrentIndex(m_nWorkMode);
    // Reloaded only on request, so that bounds typed but not yet set survive a mere change of
    // grade.
    if (m_bRefreshBounds) {
        for (int g = 0; g < kProcessGrades; ++g)
            m_edBounds[static_cast<size_t>(g)]->setText(
                QString::number(ProcessGradeBound(t, m_nMaterial, m_nWorkMode, m_nCutsIndex, g, 0)));
        m_bRefreshBounds = 0;
    }
    m_lblRange->setText(FromCp936(ProcessLibThicknessRangeLabel(t, m_nMaterial, m_nWorkMode, m_nCutsIndex, m_nGrade)));
    m_filling = false;
    // The guard is already off, so this may reach SelectStep through the signal. The direct call
    // after it fills the fields even if no signal comes; loading the same step twice changes
    // nothing.
    m_list->setCurrentCell(0, 0);
    SelectStep(0);
}

// Loads a stored step into the edit fields without touching the table. Rows beyond the chosen cut
// count are refused, because they do not belong to the selected set of steps.
void CProcessLibDlg::SelectStep(int row) {
    if (row < 0 || row > m_nCutsIndex) return;
    m_nStep = row;
    const ProcessStepRecord& r = m_pProcessLib->steps[static_cast<size_t>(
        ProcessStepIndex(m_nMaterial, m_nWorkMode, m_nCutsIndex, m_nGrade, row))];
    const ProcessStepEdit e = ProcessStepEditOf(r);
    m_edAllowance->setText(Q(e.allowance));
    m_edCurrent->setText(Q(e.current));
    m_edWireSpeed->setText(Q(e.wireSpeed));
    m_edSparkGap->setText(Q(e.sparkGap));
    m_edSpeedLimit->setText(Q(e.speedLimit));
    m_edCustom->setText(Q(e.customCode));
    m_edNegPressure->setText(Q(e.negPressure));
    m_lblStep->setText(QString::number(row + 1));
    m_edWidth->setText(Q(e.pulseWidth));
    m_edRatio->setText(Q(e.intervalRatio));
    m_edPower->setText(Q(e.power));
    m_edTracking->setText(Q(e.tracking));
    // Setting the custom code above may already have switched the pulse fields through
    // textChanged; the stored record has the last word here, even when the text did not change.
    EnablePulseControls(r.customCode != 0);
}

void CProcessLibDlg::EnablePulseControls(bool on) {
    for (QLineEdit* e : {m_edPower, m_edWidth, m_edRatio}) e->setEnabled(on);
    for (QLabel* l : m_pulseLabels) l->setEnabled(on);
}

// Hands the raw field texts to ApplyProcessStepEdit, which works directly on the record in the
// live table. Only after it reports no error are the list row refreshed and the library marked
// modified.
void CProcessLibDlg::ModifyStep() {
    ProcessStepEdit e;
    e.allowance = S(m_edAllowance->text());
    e.current = S(m_edCurrent->text());
    e.wireSpeed = S(m_edWireSpeed->text());
    e.sparkGap = S(m_edSparkGap->text());
    e.speedLimit = S(m_edSpeedLimit->text());
    e.customCode = S(m_edCustom->text());
    e.negPressure = S(m_edNegPressure->text());
    e.tracking = S(m_edTracking->text());
    e.pulseWidth = S(m_edWidth->text());
    e.intervalRatio = S(m_edRatio->text());
    e.power = S(m_edPower->text());
    ProcessStepRecord& r = m_pProcessLib->steps[static_cast<size_t>(
        ProcessStepIndex(m_nMaterial, m_nWorkMode, m_nCutsIndex, m_nGrade, m_nStep))];
    if (const auto err = ApplyProcessStepEdit(e, r)) {
        Message(Q(err->message), QStringLiteral("提示"));
        // Finds the faulty field by object name, so these numbers must agree with the ids given in
        // the constructor. A field name that matches none of the cases falls through to 1060, the
        // 功放 field.
        if (auto* w = findChild<QLineEdit*>(
                QStringLiteral("id%1").arg(err->field == "allowance"       ? 1042
                                           : err->field == "current"       ? 1043
                                           : err->field == "wireSpeed"     ? 1044
                                           : err->field == "sparkGap"      ? 1045
                                           : err->field == "speedLimit"    ? 1050
                                           : err->field == "customCode"    ? 1051
                                           : err->field == "negPressure"   ? 1063
                                           : err->field == "tracking"      ? 1058
                                           : err->field == "pulseWidth"    ? 1019
                                           : err->field == "intervalRatio" ? 1059
                                                                           : 1060))) {
            w->setFocus();
            w->selectAll();
        }
        return;
    }
    // Shows the value as it was stored, which need not be spelled the way it was typed.
    m_edNegPressure->setText(QString::number(r.negPressure));
    // The flag lives in the system settings and is cleared after the first showing, so the hint
    // does not return for each further step, even in a later dialog.
    if (r.tracking != 0 && m_system.m_bShowTrackingHint) {
        Message(QStringLiteral("这里的跟踪值必须是工件厚度低位分界点的厚度值对应的工艺试验值，而且应该减去跟踪整体修正值，否则设定的"
                               "跟踪值就不准确。"),
                QStringLiteral("提示"));
        m_system.m_bShowTrackingHint = 0;
    }
    const auto cells = ProcessStepRowTexts(r, m_nStep);
    for (size_t c = 0; c < cells.size(); ++c) {
        QString text = Q(cells[c]);
        // Column 3 is the current. For a step with a custom code on a controller C device the row
        // shows the average current, worked out with the device's current factor, in place of the
        // plain value.
        if (c == 3 && r.customCode != 0 && m_pDevice && m_pDevice->m_nTransferMode == kTransferControllerC)
            text = Q(ProcessAverageCurrentText(r, m_pDevice->m_fCurrentFactor));
        if (QTableWidgetItem* item = m_list->item(m_nStep, static_cast<int>(c))) item->setText(text);
    }
    m_bModified = 1;
}

// The snapshot and the modified flag change only after a successful write. After a failure the
// edits stay in the table, and leaving the dialog still undoes them back to the last good save.
void CProcessLibDlg::SaveLibrary() {
    const bool ok = m_pDevice ? SaveSystemProcessLibrary(*m_pDevice, m_system.m_processLibs)
                              : WriteProcessLibraryFile(m_system.m_processLibs.SystemPath(), *m_pProcessLib);
    if (!ok) {
        Message(QStringLiteral("工艺库保存失败"), QStringLiteral("出错"));
        return;
    }
    TakeSnapshot();
    m_bModified = 0;
}

// Sends the bound texts of all grades together, so a single bad one stops the whole request and
// gets the focus.
void CProcessLibDlg::OnResetThicknessBounds() {
    std::array<std::string, kProcessGrades> bounds;
    for (int g = 0; g < kProcessGrades; ++g) bounds[static_cast<size_t>(g)] = S(m_edBounds[static_cast<size_t>(g)]->text());
    if (const auto err = ResetThicknessBounds(*m_pProcessLib, m_nMaterial, m_nCutsIndex, bounds)) {
        Message(Q(err->message), QStringLiteral("提示"));
        int g = 0;
        // The field name is a five-character prefix followed by the grade, so an ending of 7 leads
        // to field 7. If no number can be read, g stays 0, and the clamp keeps the index inside
        // the array.
        std::from_chars(err->field.data() + 5, err->field.data() + err->field.size(), g);
        m_edBounds[static_cast<size_t>(std::clamp(g, 0, kProcessGrades - 1))]->setFocus();
        return;
    }
    m_lblRange->setText(FromCp936(ProcessLibThicknessRangeLabel(*m_pProcessLib, m_nMaterial, m_nWorkMode, m_nCutsIndex, m_nGrade)));
    m_bModified = 1;
}

// Changes the name in the table only; it reaches the file with the next save. Cancelling or
// leaving the name empty keeps the old one.
void CProcessLibDlg::OnRenameMaterial() {
    CValueInputDlg dlg(this);
    dlg.m_nMode = kValueInputName;
    dlg.m_strValue = MaterialName(*m_pProcessLib, m_nMaterial);
    if (dlg.DoModal() != QDialog::Accepted || dlg.m_strValue.empty()) return;
    SetMaterialName(*m_pProcessLib, m_nMaterial, dlg.m_strValue);
    m_filling = true;
    // The name is read back from the table, so the combo shows what was really stored.
    m_cbMaterial->setItemText(m_nMaterial, FromCp936(MaterialName(*m_pProcessLib, m_nMaterial)));
    m_cbMaterial->setCurrentIndex(m_nMaterial);
    m_filling = false;
    m_bModified = 1;
}

// Runs the creation dialog and, if the device has a different table afterwards, moves the editor
// over to it.
void CProcessLibDlg::OnCreateLibrary() {
    if (!m_pDevice) return;
    CCreateDeviceLibDlg dlg(m_system, m_pDevice, this);
    dlg.m_messageHook = m_messageHook;
    if (dlg.DoModal() != QDialog::Accepted) return;
    // The device now works on its new library: edit that one from here on.
    if (m_pDevice->m_pProcessLib && m_pDevice->m_pProcessLib != m_pProcessLib) {
        // Unsaved edits are taken out of the old table before the pointer moves. Afterwards the
        // snapshot belongs to the new table, and reject could no longer restore the old one.
        if (m_bModified) *m_pProcessLib = *m_snapshot;
        m_bModified = 0;
        m_pProcessLib = m_pDevice->m_pProcessLib;
        TakeSnapshot();
        m_bRefreshBounds = 1;
        FillList();
    }
}

// Reached by the exit button as well as by Esc and closing the window, so each of these ways out
// drops unsaved edits. The snapshot is null if OnInitDialog never ran.
void CProcessLibDlg::reject() {
    if (m_bModified && m_snapshot) *m_pProcessLib = *m_snapshot;
    m_bModified = 0;
    QDialog::reject();
}

// The title doubles as the severity: "出错" brings up an error box, any other title an information
// box. A set hook replaces both.
void CProcessLibDlg::Message(const QString& text, const QString& title) {
    if (m_messageHook) {
        m_messageHook(text, title);
        return;
    }
    if (title == QStringLiteral("出错"))
        QMessageBox::critical(this, title, text);
    else
        QMessageBox::information(this, title, text);
}

}  // namespace sparvik
