/*
 * Builds dialog controls whose object name is their numeric id, and carries the values they hold
 * to and from the program. Named finds a control again by that id, so the id given to a Make
 * function links building, wiring and reading. The Read functions parse an edit's text and on
 * failure go through RefuseField to ShowMessage, which prefers the hook over a real message box.
 * The controls belong to the parent passed in, which deletes them with itself.
 */
#include "programming/ui/dialog_kit.h"

#include <QMessageBox>

#include "platform/codepage.h"
#include "programming/dialog_numbers.h"
#include "widgets/value_input_dlg.h"

namespace sparvik {

QString FromModel(const std::string& cp936) { return FromCp936(cp936); }
std::string ToModel(const QString& s) { return ToCp936(s); }

QString IdName(int id) { return QString::number(id); }

QLineEdit* MakeEdit(QWidget* parent, int id, const QString& text) {
    auto* w = new QLineEdit(text, parent);
    w->setObjectName(IdName(id));
    return w;
}

QCheckBox* MakeCheck(QWidget* parent, int id, const QString& caption) {
    auto* w = new QCheckBox(caption, parent);
    w->setObjectName(IdName(id));
    return w;
}

QRadioButton* MakeRadio(QWidget* parent, int id, const QString& caption) {
    auto* w = new QRadioButton(caption, parent);
    w->setObjectName(IdName(id));
    return w;
}

QComboBox* MakeCombo(QWidget* parent, int id, const QStringList& items) {
    auto* w = new QComboBox(parent);
    w->setObjectName(IdName(id));
    w->addItems(items);
    // Follows the items even after the first show, which matters for a combo created empty and
    // filled later, as the process dialog does with its materials.
    w->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return w;
}

QPushButton* MakeButton(QWidget* parent, int id, const QString& caption) {
    auto* w = new QPushButton(caption, parent);
    w->setObjectName(IdName(id));
    // Push buttons in a QDialog are auto-default, so Enter in an edit could press one; this keeps
    // Enter from doing that here.
    w->setAutoDefault(false);
    return w;
}

QLabel* MakeLabel(QWidget* parent, int id, const QString& caption) {
    auto* w = new QLabel(caption, parent);
    // Without this QLabel guesses the format and would render a caption containing tags as rich
    // text.
    w->setTextFormat(Qt::PlainText);
    // Id 0 marks a fixed caption that is not looked up later; it stays unnamed.
    if (id) w->setObjectName(IdName(id));
    return w;
}

CiLabelX* MakeInstrumentLabel(QWidget* parent, int id, const QString& caption) {
    auto* w = new CiLabelX(parent);
    w->setObjectName(IdName(id));
    w->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetInstrumentCaption(w, caption);
    return w;
}

void SetInstrumentCaption(CiLabelX* label, const QString& caption) {
    label->SetCaption(caption);
    // The label paints its text; never let a layout squeeze it below it.
    label->setMinimumSize(label->sizeHint());
}

void ShowMessage(const MessageHook& hook, QWidget* parent, const QString& text, const QString& title, bool error) {
    if (hook) {
        hook(text, title, error);
        return;
    }
    if (error) QMessageBox::critical(parent, title, text);
    else QMessageBox::information(parent, title, text);
}

void RefuseField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog) {
    RefuseField(edit, hook, dialog, U8(u8"请输入一个数字。"));
}

void RefuseField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog, const QString& text) {
    // The message box takes the focus while it is open, so the edit gets it afterwards, with its
    // text selected for retyping.
    ShowMessage(hook, dialog, text, dialog->windowTitle(), false);
    edit->setFocus();
    edit->selectAll();
}

std::optional<double> ReadEditField(QLineEdit* edit, const NumberField& field, const MessageHook& hook,
                                    QWidget* dialog) {
    const FieldReading v = ReadField(edit->text().toStdString(), field);
    if (!v) RefuseField(edit, hook, dialog, QString::fromStdString(v.message));
    return v.value;
}

std::optional<double> ReadNumberField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog) {
    const auto v = ParseNumber(edit->text().toStdString());
    if (!v) RefuseField(edit, hook, dialog);
    return v;
}

std::optional<int> ReadIntField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog) {
    const auto v = ParseInteger(edit->text().toStdString());
    if (!v) RefuseField(edit, hook, dialog);
    return v;
}

std::optional<QString> AskValue(const ValueInputHook& hook, QWidget* parent, int mode, const QString& preset) {
    if (hook) return hook(mode, preset);
    CValueInputDlg dlg(parent);
    dlg.m_nMode = mode;
    dlg.m_strValue = ToCp936(preset);
    // Cancel gives nullopt, while an accepted empty text comes back as an empty QString; a caller
    // that needs a text has to test both.
    if (dlg.DoModal() != QDialog::Accepted) return std::nullopt;
    return FromCp936(dlg.m_strValue);
}

}  // namespace sparvik
