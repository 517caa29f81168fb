// Dialog 298 "锥度参数及矫正计算": the third of taper angle, upper and lower
// drawing diameter from the other two, and the corrected guide distance and
// base height from a measured test cut.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace sparvik {

struct NumberField;

class CDeviceInfo;

class CTaperCalcDlg : public QDialog {
    Q_OBJECT
public:
    // From the device: thickness and angle of its program, "保存" stores H1
    // and H3 in it. Without a device: the given angle and thickness (mm).
    explicit CTaperCalcDlg(CDeviceInfo* device, QWidget* parent = nullptr);

    int m_bUseAngle = 1;
    int m_bUseUpper = 1;
    int m_bUseLower = 0;
    int m_bFromDevice = 1;
    double m_dAngle = 0.0;
    double m_dThickness = 0.0;

    void OnInitDialog();
    void OnCalculate();
    void OnSave();

    QLineEdit* Edit(int id) const { return m_edits.at(id); }
    QCheckBox* Check(int id) const { return m_checks.at(id); }
    QPushButton* Button(int id) const { return m_buttons.at(id); }

    // The message boxes go through here (tests record them).
    std::function<void(const QString&)> m_onMessage;

private:
    void Build();
    void OnCheck();
    void Tell(const std::string& cp936);
    // The edit read for its field; a refusal is told and the edit takes the focus.
    std::optional<double> ReadEdit(int id, const NumberField& field);

    CDeviceInfo* m_device;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QCheckBox*> m_checks;
    std::map<int, QPushButton*> m_buttons;
    bool m_initialised = false;
};

}  // namespace sparvik
