/*
 * Builds the taper dialog and carries values between its edits, the calculation and the device.
 * The constructor only creates the widgets; OnInitDialog must run after the caller has set the
 * public members, since it fills the edits from them or from the device's program. Calculating
 * reads the edits into a TaperCalcInput, hands it to CalculateTaper and writes the results back to
 * other edits. Saving then takes the two result edits, not the typed H1 and H3, into the device.
 * Edits, boxes and buttons are found by number through three maps that Build fills.
 */
#include "control/ui/taper_calc_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "config/device_info.h"
#include "control/taper_calc.h"
#include "control/ui/start_ui_util.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// The sketch of the quantities: the two guides, the tilted wire through the
// workpiece, H1 between the guides, H2 the workpiece and H3 its base.
class TaperSketch : public QWidget {
public:
    explicit TaperSketch(QWidget* parent) : QWidget(parent) { setFixedSize(205, 250); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        p.setPen(QPen(Qt::black, 1));
        // The guide centres share their y values, 24 and 226, with the H1 dimension line below;
        // moving one means moving the other. The wire runs from y 34 to y 216, so that it starts
        // and ends on the circles of radius 10.
        const QPointF top(80, 24), bottom(60, 226);
        p.drawEllipse(top, 10, 10);
        p.drawEllipse(bottom, 10, 10);
        p.setPen(QPen(Qt::blue, 2));
        p.drawLine(top + QPointF(0, 10), bottom - QPointF(0, 10));
        p.setPen(Qt::black);
        p.setBrush(QColor(0xC8, 0xC8, 0xC8));
        p.drawRect(QRectF(20, 120, 100, 40));  // workpiece
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(10, 200), QPointF(140, 200));  // table
        auto dim = [&](double x, double y0, double y1, const QString& text) {
            p.drawLine(QPointF(x, y0), QPointF(x, y1));
            p.drawLine(QPointF(x - 4, y0), QPointF(x + 4, y0));
            p.drawLine(QPointF(x - 4, y1), QPointF(x + 4, y1));
            p.drawText(QPointF(x + 6, (y0 + y1) / 2 + 4), text);
        };
        dim(180, 24, 226, QStringLiteral("H1"));
        dim(126, 120, 160, QStringLiteral("H2"));
        dim(152, 160, 226, QStringLiteral("H3"));
    }
};

}  // namespace

CTaperCalcDlg::CTaperCalcDlg(CDeviceInfo* device, QWidget* parent) : QDialog(parent), m_device(device) {
    // Replaces the member's default of 1, so a dialog without a device takes m_dThickness and
    // m_dAngle instead of a program's values.
    m_bFromDevice = device ? 1 : 0;
    Build();
}

void CTaperCalcDlg::Build() {
    setWindowTitle(U8(u8"锥度参数及矫正计算"));
    // Created without a parent; the dialog's outer layout takes ownership at the end of Build.
    auto* grid = new QGridLayout;
    struct Field {
        int id;
        const char8_t* label;
        int check;
    } fields[] = {
        {1042, u8"标高H1(mm)", 0},        {1043, u8"工件厚度H2(mm)", 0},   {1044, u8"基面H3(mm)", 0},
        {1045, u8"单边锥度(度)", 1341},    {1046, u8"下圆图纸直径(mm)", 1342}, {1047, u8"上圆图纸直径(mm)", 1343},
        {1048, u8"实测下圆Y直径(mm)", 0}, {1049, u8"实测上圆Y直径(mm)", 0}, {1050, u8"标高(mm)", 0},
        {1051, u8"基面(mm)", 0},
    };
    int row = 0;
    for (const Field& f : fields) {
        auto* edit = new QLineEdit(this);
        edit->setMinimumWidth(110);
        m_edits[f.id] = edit;
        // A field with a check number gets a tick box as its label; one with 0 gets plain text.
        if (f.check) {
            auto* box = new QCheckBox(U8(f.label), this);
            m_checks[f.check] = box;
            grid->addWidget(box, row, 0);
            // Uses clicked, which setChecked does not emit. With toggled, the first setChecked in
            // OnInitDialog would run OnCheck and overwrite m_bUseUpper from a box that is not yet
            // set.
            connect(box, &QCheckBox::clicked, this, [this] { OnCheck(); });
        } else {
            grid->addWidget(new QLabel(U8(f.label), this), row, 0);
        }
        grid->addWidget(edit, row, 1);
        ++row;
    }
    m_edits[1050]->setReadOnly(true);
    m_edits[1051]->setReadOnly(true);
    auto* note = new QLabel(U8(u8"注：如果安装了眼膜，标高H1为上下眼膜间距离"), this);
    note->setWordWrap(true);
    grid->addWidget(note, row++, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    struct B {
        int id;
        const char8_t* text;
    } bs[] = {{1339, u8"计算"}, {1340, u8"保存"}, {2, u8"退出"}};
    for (const B& b : bs) {
        auto* button = new QPushButton(U8(b.text), this);
        m_buttons[b.id] = button;
        buttons->addWidget(button);
    }
    connect(m_buttons[1339], &QPushButton::clicked, this, [this] { OnCalculate(); });
    connect(m_buttons[1340], &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_buttons[2], &QPushButton::clicked, this, &QDialog::reject);
    grid->addLayout(buttons, row, 0, 1, 2);
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(new TaperSketch(this), 0, Qt::AlignTop);
    outer->addLayout(grid);
}

void CTaperCalcDlg::OnInitDialog() {
    m_initialised = true;
    m_checks[1341]->setChecked(m_bUseAngle);
    m_checks[1342]->setChecked(m_bUseLower);
    m_checks[1343]->setChecked(m_bUseUpper);
    m_edits[1046]->setEnabled(false);
    m_edits[1047]->setText(QStringLiteral("10.000"));
    double thickness = m_dThickness, angle = m_dAngle;
    if (m_device) {
        m_edits[1042]->setText(Fixed3(m_device->m_fGuideDistance));
        m_edits[1044]->setText(Fixed3(m_device->m_fGuideHeight));
    }
    // The program's values replace the members only when the flag and the device are both there;
    // H1 and H3 above need just the device.
    if (m_bFromDevice && m_device) {
        const CEntityData& p = m_device->m_taskTop;
        // The calculation works in mm, so a program not in mm is divided by 1000: 40000 becomes
        // 40.
        thickness = p.m_bUnitMM ? p.m_fThickness : p.m_fThickness / 1000.0;
        angle = p.Taper();
    }
    m_edits[1043]->setText(Fixed3(thickness));
    m_edits[1045]->setText(Fixed3(angle));
    m_edits[1045]->setEnabled(m_bUseAngle);
    m_edits[1047]->setEnabled(m_bUseUpper);
    m_edits[1049]->setText(QStringLiteral("10.000"));
    m_edits[1048]->setText(Fixed3(ProposedLowerDiameter(thickness, angle)));
    // Saving stays disabled until a calculation succeeds, and the button is hidden when the values
    // did not come from a device.
    m_buttons[1340]->setEnabled(false);
    m_buttons[1340]->setVisible(m_bFromDevice != 0);
}

// Copies the boxes to the flags and opens just the edits whose boxes are ticked. It does not
// itself limit how many are ticked.
void CTaperCalcDlg::OnCheck() {
    m_bUseAngle = m_checks[1341]->isChecked();
    m_bUseLower = m_checks[1342]->isChecked();
    m_bUseUpper = m_checks[1343]->isChecked();
    m_edits[1045]->setEnabled(m_bUseAngle);
    m_edits[1046]->setEnabled(m_bUseLower);
    m_edits[1047]->setEnabled(m_bUseUpper);
}

// Expects CP936 text, as CalculateTaper returns it; ReadEdit converts its UTF-8 message first for
// that reason. With m_onMessage set no modal box opens, so the caller is not held up.
void CTaperCalcDlg::Tell(const std::string& cp936) {
    const QString text = QString::fromStdString(Cp936ToUtf8(cp936));
    if (m_onMessage)
        m_onMessage(text);
    else
        QMessageBox::information(this, U8(u8"提示"), text);
}

// An empty result means the operator has already been told, so callers just return. Selecting the
// whole text lets the next keystroke replace the refused value.
std::optional<double> CTaperCalcDlg::ReadEdit(int id, const NumberField& field) {
    const FieldReading r = ReadField(m_edits[id]->text().toStdString(), field);
    if (r) return r.value;
    Tell(Utf8ToCp936(r.message));
    m_edits[id]->setFocus();
    m_edits[id]->selectAll();
    return std::nullopt;
}

void CTaperCalcDlg::OnCalculate() {
    // Brings the flags up to date even if a box was changed by setChecked, which does not run
    // OnCheck.
    OnCheck();
    TaperCalcInput in;
    in.useAngle = m_bUseAngle;
    in.useUpper = m_bUseUpper;
    in.useLower = m_bUseLower;
    // Every value is a finite number of its field before anything is
    // calculated; a diameter that is not ticked is computed, not read.
    const struct {
        int id;
        const NumberField& field;
        // Refers straight into the input, so the loop fills it without a switch over the numbers.
        double& target;
        bool read;
    } reads[] = {
        {1042, kTaperH1Field, in.h1, true},
        {1043, kTaperThicknessField, in.thickness, true},
        {1044, kTaperH3Field, in.h3, true},
        {1045, kTaperAngleCalcField, in.angle, true},
        {1046, kTaperLowerField, in.lower, in.useLower},
        {1047, kTaperUpperField, in.upper, in.useUpper},
        {1048, kTaperMeasuredLowerField, in.measuredLower, true},
        {1049, kTaperMeasuredUpperField, in.measuredUpper, true},
    };
    for (const auto& r : reads) {
        if (!r.read) continue;
        const std::optional<double> v = ReadEdit(r.id, r.field);
        // Stops at the first refusal: one message is shown and no result edit has been touched
        // yet.
        if (!v) return;
        r.target = *v;
    }
    const TaperCalcResult r = CalculateTaper(in);
    // Only the quantities the calculation returns are overwritten, and this does not depend on
    // r.ok.
    if (r.lower) m_edits[1046]->setText(Fixed3(*r.lower));
    if (r.upper) m_edits[1047]->setText(Fixed3(*r.upper));
    if (r.angle) m_edits[1045]->setText(Fixed3(*r.angle));
    if (r.ok) {
        // The corrected values go to their own read-only edits. H1 and H3 as typed stay as they
        // are, so calculating again starts from the same two lengths.
        m_edits[1050]->setText(Fixed3(r.h1));
        m_edits[1051]->setText(Fixed3(r.h3));
        if (m_bFromDevice) m_buttons[1340]->setEnabled(true);
    }
    Tell(r.message);
}

void CTaperCalcDlg::OnSave() {
    if (!m_device) return;
    // A value that is not a length the machine could have is never stored,
    // and the operator is told which one it is.
    const std::optional<double> h1 = ReadEdit(1050, kSavedH1Field);
    // Both values are read before either is stored, so a refused second one leaves the device
    // unchanged.
    if (!h1) return;
    const std::optional<double> h3 = ReadEdit(1051, kSavedH3Field);
    if (!h3) return;
    m_device->m_fGuideDistance = static_cast<float>(*h1);
    m_device->m_fGuideHeight = static_cast<float>(*h3);
}

}  // namespace sparvik
