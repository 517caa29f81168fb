/*
 * Asks for one value in a small dialog whose mode selects the caption, the label, the first text
 * and the permitted range. The caller sets the mode and values first; OnInitDialog() then fills
 * the widgets, and DoModal() does this before running the dialog. On OK, accept() checks the text
 * against the mode's field and either refuses it, leaving dialog and values as they were, or
 * stores the results and closes. The name mode skips the number check.
 */
#include "widgets/value_input_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "core/machine_fields.h"
#include "platform/codepage.h"

namespace sparvik {

// An empty label makes OnInitDialog() fall back to its standard one. Unknown modes get the texts
// of mode 0.
ValueInputTexts ValueInputModeTexts(int mode) {
    switch (mode) {
        case 1: return {"输入价格计算工件高度", ""};
        case 2: return {"输入变锥角度", "变锥角度"};
        case 3: return {"修改工艺库材料名称", "材料名称"};
        case 4: return {"输入圆角半径", "圆角半径"};
        case 5: return {"自选工艺参数的厚度", "工艺厚度"};
        case 6: return {"切割限速设定", "限速值"};
        case 7: return {"设定Z轴光栅座标", "座标值"};
        case 8: return {"自动穿丝不切断宽度", "不切断宽度"};
        default: return {"输入效率计算工件高度", ""};
    }
}

namespace {
// A machine field under the caption of this dialog's label.
NumberField Named(NumberField f, const char8_t* label) {
    f.name = label;
    return f;
}
}  // namespace

NumberField ValueInputField(int mode) {
    switch (mode) {
        case 0: return {u8"工件高度", 1, 8000};  // the efficiency estimate divides by it
        case 1: return {u8"工件高度", 0, 8000};
        case 2: return {u8"变锥角度", -kMaxSegmentTaperAngle, kMaxSegmentTaperAngle};
        case 4: return {u8"圆角半径", 0, 100000};
        case 5: return {u8"工艺厚度", 0, 8000};
        case 6: return Named(kFieldSpeedLimit, u8"限速值");        // a byte of the HF command, steps per second
        // The largest signed 24-bit count is 2^23 - 1 = 8388607, hence 8388.607.
        case 7: return {u8"座标值", -8388.607, 8388.607};        // a 24-bit grating count in um
        case 8: return {u8"不切断宽度", 0, 8000};
        default: return {u8"工件高度", 0, 8000};
    }
}

std::optional<double> ParseValueText(const std::string& text) { return ParseDecimal(text); }

CValueInputDlg::CValueInputDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("输入效率计算工件高度"));
    m_label = new QLabel(QStringLiteral("工件高度"), this);
    m_label->setTextFormat(Qt::PlainText);
    m_edit = new QLineEdit(this);
    m_edit->setMinimumWidth(120);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(m_label);
    row->addWidget(m_edit, 1);
    auto* box = new QVBoxLayout(this);
    box->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    box->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CValueInputDlg::accept);
}

void CValueInputDlg::OnInitDialog() {
    const ValueInputTexts t = ValueInputModeTexts(m_nMode);
    setWindowTitle(QString::fromUtf8(t.caption));
    // t.label must be non-null; emptiness is tested on its first character.
    m_label->setText(*t.label ? QString::fromUtf8(t.label) : QStringLiteral("工件高度"));
    switch (m_nMode) {
        case 1:
        case 2:
            m_edit->clear();
            break;
        case kValueInputRadius: {
            char buf[32];
            // Six significant digits hide the float's rounding: 0.1f shows as "0.1". to_chars
            // ignores the locale and writes no terminating zero, so the length comes from r.ptr.
            const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(m_fValue),
                                         std::chars_format::general, 6);
            m_edit->setText(QString::fromLatin1(buf, static_cast<int>(r.ptr - buf)));
            m_edit->setFocus();
            m_edit->selectAll();
            break;
        }
        default:
            m_edit->setText(FromCp936(m_strValue));
            break;
    }
    adjustSize();
    if (m_nMode == kValueInputRadius && m_screenPoint) move(*m_screenPoint);
}

// m_fValue and m_strValue change only when the result is Accepted.
int CValueInputDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CValueInputDlg::Refuse(const QString& text) {
    const QString title = QStringLiteral("提示");
    if (m_messageHook) m_messageHook(text, title);
    else QMessageBox::information(this, title, text);
    m_edit->setFocus();
    // Selected text lets the next key replace the refused entry.
    m_edit->selectAll();
}

void CValueInputDlg::accept() {
    const std::string text = ToCp936(m_edit->text());
    if (m_nMode != kValueInputName) {
        // The mode's field (or the caller's range): a finite number that a
        // float holds, never an infinity handed back as a value.
        NumberField field = ValueInputField(m_nMode);
        // Replaces the limits only; the field's name and other rules still apply.
        if (m_range) {
            field.min = m_range->first;
            field.max = m_range->second;
        }
        // Checked before anything is stored, so a refusal leaves both values unchanged.
        const FieldReading v = ReadField(text, field);
        if (!v) {
            Refuse(QString::fromStdString(v.message));
            return;
        }
        m_fValue = static_cast<float>(*v.value);
    }
    m_strValue = text;
    QDialog::accept();
}

}  // namespace sparvik
