// The one-value input dialog: one caption and label per mode, the typed text
// read as a number without the user's locale. A text that is not a number
// is refused with a message and the dialog stays open, so a typo never
// becomes the value 0; a caller may also give a range.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/field_number.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace sparvik {

// Mode 3 edits a name; every other mode a number.
inline constexpr int kValueInputName = 3;
// Mode 4 opens at a point of the screen the caller gives.
inline constexpr int kValueInputRadius = 4;
// Mode 2 edits a segment's taper angle. The segment moves by the thickness
// times tan(angle), which grows without bound towards 90 degrees: past 89
// (57.3 times the thickness) no offset of it can be built.
inline constexpr int kValueInputTaperAngle = 2;
inline constexpr double kMaxSegmentTaperAngle = 89.0;

// The caption and label of a mode; an empty label keeps the template's.
struct ValueInputTexts {
    const char* caption;
    const char* label;
};
ValueInputTexts ValueInputModeTexts(int mode);

// A whole text as a number: optional blanks around, an optional sign,
// digits with an optional '.' and exponent. Anything else gives nothing.
std::optional<double> ParseValueText(const std::string& text);

// The field a numeric mode reads: named as its label (modes 0 and 1 "工件高度")
// and within what its caller can take, always inside the float the dialog
// hands back.
NumberField ValueInputField(int mode);

class CValueInputDlg : public QDialog {
    Q_OBJECT
public:
    explicit CValueInputDlg(QWidget* parent = nullptr);

    int m_nMode = 0;
    std::string m_strValue;  // CP936; in mode 0 the status bar's track value
    float m_fValue = 0.0f;

    // Mode 4: where the dialog's top-left corner goes on the screen.
    void SetScreenPoint(QPoint p) { m_screenPoint = p; }
    // A range the value must lie in (both ends included), in place of the
    // mode's own.
    void SetRange(double low, double high) { m_range = {low, high}; }

    // Runs the dialog modally; QDialog::Accepted after a good OK.
    int DoModal();

    // Shows the refusal; tests set it to record the message.
    std::function<void(const QString& text, const QString& title)> m_messageHook;

    QLabel* Label() const { return m_label; }
    QLineEdit* Edit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }

    // What exec() runs first: the mode's texts and the initial text.
    void OnInitDialog();

public slots:
    void accept() override;

private:
    void Refuse(const QString& text);

    QLabel* m_label;
    QLineEdit* m_edit;
    QPushButton* m_ok;
    std::optional<QPoint> m_screenPoint;
    std::optional<std::pair<double, double>> m_range;
};

}  // namespace sparvik
