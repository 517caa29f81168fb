/*
 * Builds a dialog from numeric control ids, fills it from the device's task program and turns the
 * operator's entries into public members for the caller. The constructor lays out the widgets;
 * DoModal fills them once and then runs the dialog, with the program kind fixed at construction
 * deciding what is filled or enabled. Typing a segment number refreshes the program line beside
 * it, and m_filling silences those handlers while the code writes the boxes. OnOK checks the
 * entries before it stores them and accepts, while the pick buttons leave a request with the trace
 * and close as rejected.
 */
#include "control/ui/start_machining_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>

#include "config/device_info.h"
#include "control/start_run.h"
#include "control/trace_control.h"
#include "control/ui/start_ui_util.h"
#include "control/ui/taper_calc_dlg.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// Returns 0 for anything that is not a usable number: empty text, a leading sign, letters or a
// value too large for 32 bits. Reading stops at the first non-digit, so "12a" gives 12. Callers
// treat 0 as no segment, which works because segments count from 1.
uint32_t SegmentOf(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0;
}

}  // namespace

// The device is kept by reference and must outlive the dialog. The kind and the element count are
// taken once here, so the task program must not be exchanged while the dialog is open.
CStartMachiningDlg::CStartMachiningDlg(CDeviceInfo& device, TraceControl* trace, int initialSegment, QWidget* parent)
    : QDialog(parent), m_device(device), m_trace(trace), m_kind(ProgramKindOf(device.m_taskTop)) {
    m_nInitialSegment = initialSegment;
    m_n = static_cast<uint32_t>(device.m_taskTop.m_arrElements.size());
    m_nEndSegment = m_n;
    m_runTaperCalc = [this](CDeviceInfo& d) {
        CTaperCalcDlg dlg(&d, this);
        dlg.OnInitDialog();
        dlg.exec();
    };
    Build();
}

// Widgets are filed in maps by id, and the other methods find them only there. The maps do not own
// them; Qt parents do. Captions have small keys of their own in m_labels, which cannot clash with
// button ids 1 to 4 because each widget type has its own map.
void CStartMachiningDlg::Build() {
    setWindowTitle(U8(u8"开始加工"));
    auto edit = [this](int id, bool readOnly = false) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(readOnly);
        m_edits[id] = e;
        return e;
    };
    auto label = [this](int key, const char8_t* text) {
        auto* l = new QLabel(U8(text), this);
        m_labels[key] = l;
        return l;
    };
    auto check = [this](int id, const char8_t* text) {
        auto* c = new QCheckBox(U8(text), this);
        m_checks[id] = c;
        return c;
    };

    // A group of captioned boxes, each caption in the column before its box.
    struct Field {
        int label;
        const char8_t* caption;
        int edit;
        int row, col;
        bool readOnly = false;
    };
    auto group = [&](int id, const char8_t* title, std::initializer_list<Field> fields) {
        auto* box = new QGroupBox(U8(title), this);
        m_groups[id] = box;
        auto* grid = new QGridLayout(box);
        for (const Field& f : fields) {
            // The caption takes column col and its box col + 1, so fields side by side need
            // columns 0 and 2. Adding them to the grid also moves them from the dialog into the
            // group box.
            grid->addWidget(label(f.label, f.caption), f.row, f.col);
            grid->addWidget(edit(f.edit, f.readOnly), f.row, f.col + 1);
        }
        return box;
    };

    // Program range.
    auto* program = group(1238, u8"加工程序",
                          {{1, u8"起始段号", 1042, 0, 0},
                           {2, u8"起始程序", 1046, 0, 2, true},
                           {3, u8"终止段号", 1043, 1, 0},
                           {4, u8"终止程序", 1047, 1, 2, true}});
    m_edits[1046]->setMinimumWidth(260);
    m_edits[1047]->setMinimumWidth(260);
    auto* bottom = group(1226, u8"底面程序", {{5, u8"起始段号", 1044, 0, 0}, {6, u8"终止段号", 1045, 0, 2}});
    auto* wheels = group(1231, u8"导轮参数",
                         {{7, u8"导轮直径", 1054, 0, 0},
                          {8, u8"两导轮中心距", 1053, 1, 0},
                          {9, u8"下导轮到台面高度", 1055, 2, 0}});
    auto* taper = group(1232, u8"锥度参数",
                        {{10, u8"工件单边锥度", 1051, 0, 0},
                         {11, u8"等圆弧最小半径", 1057, 1, 0},
                         {12, u8"工件厚度", 1056, 2, 0}});

    auto* checks = new QHBoxLayout;
    checks->addWidget(check(1223, u8"模拟加工"));
    checks->addWidget(check(1224, u8"逆向加工"));
    checks->addWidget(check(1230, u8"锥度切割"));
    checks->addWidget(check(1225, u8"异型切割"));
    // clicked comes from the operator's click and not from setChecked(), so the handlers below can
    // set the boxes without calling themselves again.
    connect(m_checks[1224], &QCheckBox::clicked, this, [this] { OnBackward(); });
    connect(m_checks[1230], &QCheckBox::clicked, this, [this] { OnModeCheck(1230); });
    connect(m_checks[1225], &QCheckBox::clicked, this, [this] { OnModeCheck(1225); });
    // textChanged, unlike clicked, also fires on setText(). That is why MembersToControls has to
    // raise m_filling.
    connect(m_edits[1042], &QLineEdit::textChanged, this, [this] { OnStartSegmentChange(); });
    connect(m_edits[1043], &QLineEdit::textChanged, this, [this] { OnEndSegmentChange(); });

    auto* note = new QVBoxLayout;
    for (const char8_t* t : {u8"尺寸单位为毫米，角度", u8"单位为度，角度上小下", u8"大为正，反之则为负。"})
        note->addWidget(new QLabel(U8(t), this));

    auto* buttons = new QGridLayout;
    struct B {
        int id;
        const char8_t* text;
        int row, col;
    } bs[] = {{1, u8"执 行", 0, 0},        {3, u8"电脑仿真", 0, 1},    {4, u8"手操执行", 0, 2},
              {1331, u8"捕捉起始段", 1, 0}, {1369, u8"选择起割孔", 1, 1}, {1345, u8"锥度计算", 1, 2},
              {2, u8"取 消", 2, 2}};
    for (const B& b : bs) {
        auto* button = new QPushButton(U8(b.text), this);
        m_buttons[b.id] = button;
        buttons->addWidget(button, b.row, b.col);
    }
    m_buttons[1]->setDefault(true);
    connect(m_buttons[1], &QPushButton::clicked, this, [this] { OnOK(); });
    // Goes through the overridden reject(), which Esc reaches as well, so both ways of cancelling
    // clear the pick request.
    connect(m_buttons[2], &QPushButton::clicked, this, [this] { reject(); });
    connect(m_buttons[3], &QPushButton::clicked, this, [this] { OnPcSimulation(); });
    connect(m_buttons[4], &QPushButton::clicked, this, [this] { OnHandExecute(); });
    connect(m_buttons[1331], &QPushButton::clicked, this, [this] { OnPickStartSegment(); });
    connect(m_buttons[1369], &QPushButton::clicked, this, [this] { OnPickStartHole(); });
    connect(m_buttons[1345], &QPushButton::clicked, this, [this] { OnTaperCalc(); });

    auto* geometry = new QHBoxLayout;
    geometry->addWidget(wheels);
    geometry->addWidget(taper);
    auto* foot = new QHBoxLayout;
    foot->addLayout(note);
    foot->addStretch();
    foot->addLayout(buttons);
    auto* v = new QVBoxLayout(this);
    v->addWidget(program);
    v->addWidget(bottom);
    v->addLayout(checks);
    v->addLayout(geometry);
    v->addLayout(foot);
}

// Segments count from 1 and lines from 0, so segment 1 reads lines[0]. Zero and numbers past the
// last line give an empty text. The lines are held in code page 936 and have to be converted for
// Qt.
QString CStartMachiningDlg::LineText(uint32_t segment) const {
    const auto& lines = m_device.m_taskTop.m_arrLines;
    if (segment == 0 || segment > lines.size()) return {};
    return QString::fromStdString(Cp936ToUtf8(lines[segment - 1]));
}

// Copies without any range check: unreadable text arrives as 0. OnOK passes the range through
// RepairSegments afterwards.
void CStartMachiningDlg::ControlsToMembers() {
    m_nStartSegment = SegmentOf(m_edits[1042]->text());
    m_nEndSegment = SegmentOf(m_edits[1043]->text());
    m_bSimulate = m_checks[1223]->isChecked();
    m_bBackward = m_checks[1224]->isChecked();
}

// Without m_filling, writing 1042 and 1043 would start the segment handlers, and they would
// overwrite program texts that the caller manages itself.
void CStartMachiningDlg::MembersToControls() {
    m_filling = true;
    m_edits[1042]->setText(QString::number(m_nStartSegment));
    m_edits[1043]->setText(QString::number(m_nEndSegment));
    m_checks[1223]->setChecked(m_bSimulate);
    m_checks[1224]->setChecked(m_bBackward);
    m_filling = false;
}

int CStartMachiningDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CStartMachiningDlg::OnInitDialog() {
    // A second call, for example DoModal after a direct call, must not overwrite what has been
    // typed since.
    if (m_initialised) return;
    m_initialised = true;
    const CEntityData& p = m_device.m_taskTop;
    const uint32_t n = m_n;
    auto enableGroup = [this](int group, std::initializer_list<int> labels, std::initializer_list<int> edits, bool on) {
        m_groups[group]->setEnabled(on);
        for (int l : labels) m_labels[l]->setEnabled(on);
        for (int e : edits) m_edits[e]->setEnabled(on);
    };
    if (m_kind == ProgramKind::Taper) {
        m_checks[1230]->setChecked(true);
        m_groups[1238]->setTitle(U8(u8"加工程序"));
        enableGroup(1226, {5, 6}, {1044, 1045}, false);
        m_edits[1051]->setText(Fixed3(p.Taper()));
        m_edits[1057]->setText(Fixed3(m_device.m_fMinArcRadius));
    } else if (m_kind == ProgramKind::SpecialShape) {
        m_checks[1225]->setChecked(true);
        m_groups[1238]->setTitle(U8(u8"顶面程序"));
        // The bottom range is derived from the same inputs as the start segment further down, so
        // the two profiles begin in step. A caller who wants a backward start must set m_bBackward
        // before this runs.
        const StartSegments s = InitialSegments(uint32_t(m_nInitialSegment), m_bBackward, n, m_kind);
        m_edits[1044]->setText(QString::number(s.bottomStart));
        m_edits[1045]->setText(QString::number(s.bottomEnd));
        for (int l : {10, 11}) m_labels[l]->setEnabled(false);
        m_edits[1051]->setEnabled(false);
        m_edits[1057]->setEnabled(false);
        m_groups[1232]->setEnabled(false);
        m_edits[1043]->setEnabled(false);
    }
    if (m_kind != ProgramKind::Plain) {
        m_edits[1054]->setText(Fixed3(m_device.m_fGuideDiameter));
        // Both conditions are needed: a controller version of at least 80 and option bit 0x08. The
        // wheel distance then comes from the third grating position times 0.001, so 250000 shows
        // as 250, and the box is disabled because the value is not the operator's to type.
        const bool zGrating = m_device.m_nControllerVersion >= 80 && (m_device.m_nOptionBits & 0x08);
        if (zGrating) {
            m_edits[1053]->setText(Fixed3(m_device.m_nGratingPos[2] * 0.001));
            m_edits[1053]->setEnabled(false);
        } else {
            m_edits[1053]->setText(Fixed3(m_device.m_fGuideDistance));
        }
        m_edits[1055]->setText(Fixed3(m_device.m_fGuideHeight));
        m_edits[1056]->setReadOnly(true);
        m_edits[1051]->setReadOnly(true);
    } else {
        m_checks[1225]->setChecked(false);
        m_groups[1238]->setTitle(U8(u8"加工程序"));
        enableGroup(1226, {5, 6}, {1044, 1045}, false);
        enableGroup(1231, {7, 8, 9}, {1054, 1053, 1055}, false);
        enableGroup(1232, {10, 11, 12}, {1051, 1057, 1056}, false);
        m_edits[1056]->setReadOnly(m_device.m_workTop.m_arrElements.empty());
    }
    // The box shows millimetres. A program without m_bUnitMM holds thousandths, so 40000 is shown
    // as 40, and OnOK multiplies it back.
    m_edits[1056]->setText(Fixed3(p.m_bUnitMM ? p.m_fThickness : p.m_fThickness / 1000.0));
    // These two boxes only show the program kind; the operator cannot change it here.
    m_checks[1230]->setEnabled(false);
    m_checks[1225]->setEnabled(false);
    setWindowTitle(U8(u8"开始加工") + QStringLiteral("--->") + QString::fromStdString(Cp936ToUtf8(m_device.m_strName)));

    const StartSegments s = InitialSegments(uint32_t(m_nInitialSegment), m_bBackward, n, m_kind);
    m_nStartSegment = s.start;
    // A backward run ends at segment 1. Otherwise the end stays at the last segment, as set in the
    // constructor.
    if (m_bBackward) m_nEndSegment = 1;
    MembersToControls();
    // The program texts are set by hand because the handlers were silenced during
    // MembersToControls.
    m_edits[1046]->setText(LineText(m_nStartSegment));
    m_edits[1047]->setText(LineText(m_nEndSegment));
    // The start block of a forward taper run has no end segment: the run
    // always goes to the program's end, so a typed end would be ignored.
    if (m_kind == ProgramKind::Taper && !m_bBackward) {
        m_nEndSegment = n;
        m_edits[1043]->setText(QString::number(n));
        m_edits[1043]->setReadOnly(true);
    }
    // Drops any pick request left from an earlier opening.
    if (m_trace) m_trace->SetPickRequest({});
}

void CStartMachiningDlg::OnBackward() {
    // The click has already toggled the box, so m_bBackward now holds the new direction and
    // everything below follows it.
    ControlsToMembers();
    m_edits[1043]->setReadOnly(!m_bBackward);
    const StartSegments s = SwappedSegments(m_bBackward, m_n, m_kind);
    if (m_bBackward) {
        const QString a = m_edits[1046]->text();
        m_edits[1046]->setText(m_edits[1047]->text());
        m_edits[1047]->setText(a);
    } else {
        m_edits[1046]->setText(m_edits[1047]->text());
        m_edits[1047]->setText(LineText(m_n));
    }
    m_nStartSegment = s.start;
    m_nEndSegment = s.end;
    // The bottom numbers are written here because MembersToControls leaves them alone and the
    // start handler, which would otherwise update 1044, is silenced.
    if (m_kind == ProgramKind::SpecialShape) {
        m_edits[1044]->setText(QString::number(s.bottomStart));
        m_edits[1045]->setText(QString::number(s.bottomEnd));
    }
    // The segment handlers stay quiet: the texts were just swapped.
    MembersToControls();
}

void CStartMachiningDlg::OnStartSegmentChange() {
    if (m_filling) return;
    const uint32_t v = SegmentOf(m_edits[1042]->text());
    // While a number is half typed or out of range, the last valid line stays on view.
    if (v == 0 || v > m_n) return;
    m_edits[1046]->setText(LineText(v));
    // Bottom segments are numbered after the top ones: with six top segments, start 2 gives bottom
    // start 8.
    if (m_kind == ProgramKind::SpecialShape) m_edits[1044]->setText(QString::number(v + m_n));
}

// Has no bottom number to follow, because OnInitDialog disables this box for a special-shape
// program.
void CStartMachiningDlg::OnEndSegmentChange() {
    if (m_filling) return;
    const uint32_t v = SegmentOf(m_edits[1043]->text());
    if (v == 0 || v > m_n) return;
    m_edits[1047]->setText(LineText(v));
}

// The click has already toggled the box, so it is set back to match the program kind.
void CStartMachiningDlg::OnModeCheck(int id) {
    if (id == 1230) m_checks[1230]->setChecked(m_kind == ProgramKind::Taper);
    if (id == 1225) m_checks[1225]->setChecked(m_kind == ProgramKind::SpecialShape);
}

std::optional<float> CStartMachiningDlg::ReadEdit(int id, const NumberField& field) {
    QLineEdit* e = m_edits[id];
    // A disabled box is never refused, since the operator could not correct it. Text that cannot
    // be parsed gives 0.0 here instead of an empty result.
    if (!e->isEnabled()) {
        // Filled from the record, not typed: the start checks it again
        // against the block before anything is sent.
        return ParseDecimal(e->text().toStdString()).value_or(0.0);
    }
    const FieldReading r = ReadField(e->text().toStdString(), field);
    if (r) return static_cast<float>(*r.value);
    const QString text = QString::fromStdString(r.message);
    // With a hook set, no message box opens, so a test is not held up by a modal window.
    if (m_messageHook)
        m_messageHook(text);
    else
        QMessageBox::warning(this, U8(u8"提示"), text);
    // Focus and selection let the next keystroke replace the refused value.
    e->setFocus();
    e->selectAll();
    return std::nullopt;
}

void CStartMachiningDlg::OnOK() {
    const CEntityData& p = m_device.m_taskTop;
    // Every field is read before any member changes, so a refused value
    // leaves the dialog as it was.
    const bool geometry = p.CutMode() > 0;
    std::optional<float> diameter, distance, height, angle, radius;
    if (geometry) {
        // The test is for an empty optional and not for zero, so a field whose value reads as 0.0
        // still passes.
        if (!(diameter = ReadEdit(1054, kWheelDiameterField))) return;
        if (!(distance = ReadEdit(1053, kWheelDistanceField))) return;
        if (!(height = ReadEdit(1055, kLowerWheelHeightField))) return;
        if (!(angle = ReadEdit(1051, kTaperAngleField))) return;
        if (!(radius = ReadEdit(1057, kMinArcRadiusField))) return;
    }
    // Read for every program kind. On a plain program the box is disabled, so it cannot stop the
    // start.
    const std::optional<float> t = ReadEdit(1056, kThicknessField);
    if (!t) return;
    if (geometry) {
        m_fWheelDiameter = *diameter;
        m_fWheelDistance = *distance;
        m_fLowerWheelHeight = *height;
        m_fTaperAngle = *angle;
        m_fMinArcRadius = *radius;
    }
    // Back to the program's own unit: 30 in the box becomes 30000 unless the program is in
    // millimetres.
    m_fThickness = p.m_bUnitMM ? *t : *t * 1000.0f;
    m_bPcSimulation = 0;
    ControlsToMembers();
    StartSegments s{m_nStartSegment, m_nEndSegment};
    // Runs before accept() so that the caller finds the repaired range in the members, not the raw
    // numbers from the boxes.
    RepairSegments(s, m_bBackward, p);
    m_nStartSegment = s.start;
    m_nEndSegment = s.end;
    accept();
}

void CStartMachiningDlg::OnPcSimulation() {
    OnOK();
    // Set after OnOK because OnOK clears this flag. If a value was refused, accept() was not
    // reached, the result is not Accepted and the flag stays 0.
    if (result() == QDialog::Accepted) m_bPcSimulation = 1;
}

void CStartMachiningDlg::OnHandExecute() {
    OnOK();
    // Like the PC simulation, hand execution counts only once OnOK has accepted the values.
    if (result() == QDialog::Accepted) m_bHandExecute = 1;
}

void CStartMachiningDlg::Pick(int mode) {
    // The request carries the current simulate and backward ticks, so they are read from the boxes
    // first.
    ControlsToMembers();
    if (m_trace) {
        TracePickRequest r;
        r.mode = static_cast<TracePickMode>(mode);
        r.simulated = m_bSimulate != 0;
        r.reverse = m_bBackward != 0;
        m_trace->SetPickRequest(r);
    }
    // Calls the base class on purpose: the dialog's own reject() would clear the request that was
    // just set. The caller sees a rejected dialog while the trace waits for a pick.
    QDialog::reject();
}

void CStartMachiningDlg::OnPickStartSegment() { Pick(static_cast<int>(TracePickMode::StartSegment)); }
void CStartMachiningDlg::OnPickStartHole() { Pick(static_cast<int>(TracePickMode::StartHole)); }

void CStartMachiningDlg::reject() {
    if (m_trace) m_trace->SetPickRequest({});
    QDialog::reject();
}

void CStartMachiningDlg::OnTaperCalc() {
    if (m_runTaperCalc) m_runTaperCalc(m_device);
    // The calculation may have changed the device's guide values. The box text is narrowed to
    // float before comparing, because a decimal such as 123.4 differs between double and float and
    // would look changed each time.
    if (float(DecimalOf(m_edits[1053]->text())) != m_device.m_fGuideDistance ||
        float(DecimalOf(m_edits[1055]->text())) != m_device.m_fGuideHeight) {
        m_edits[1053]->setText(Fixed3(m_device.m_fGuideDistance));
        m_edits[1055]->setText(Fixed3(m_device.m_fGuideHeight));
    }
}

}  // namespace sparvik
