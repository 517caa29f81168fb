// Dialog 164 "系统参数设置": the program-wide settings, written straight into
// the configuration on OK (after every field checked), the speaking voice
// that follows the combo at once and the background colours of the main
// window's parts, which "应用" hands over without closing.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "config/system_info.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sparvik {

class CiLabelX;
class SpeechVoice;

// The ten colours of the settings, by their swatch's control id.
struct SystemColour {
    int id;
    const char* label;  // empty for the second swatch of a label
    COLORREF SystemFileSettings::*field;
    COLORREF defaultValue;
};

const std::array<SystemColour, 10>& SystemColours();

// "|" of an alarm text stands for the device's name; the test speaks a sample one.
QString AlarmTestText(const QString& text);

class CSysParamDlg : public QDialog {
    Q_OBJECT
public:
    // voice: the program's speaking voice, or null without a speech engine.
    CSysParamDlg(CSystemInfo& system, SpeechVoice* voice, QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();

    // Where each changed colour goes once stored: the owner repaints the
    // window that shows it (swatch id as in the table).
    std::function<void(int swatchId, COLORREF colour)> m_onColourApplied;
    // Message boxes, the colour picker, the folder picker and speaking; tests set them.
    std::function<void(const QString& text, const QString& title)> m_messageHook;
    std::function<std::optional<COLORREF>(COLORREF start)> m_pickColourHook;
    std::function<QString(const QString& start)> m_pickFolderHook;
    std::function<void(const QString& text)> m_speakHook;

    // The dialog's copy of the colours, in the order of SystemColours().
    std::array<COLORREF, 10> m_colours{};
    int m_nVoice = -1;
    int m_nVoiceInitial = -1;
    QString m_strVoiceAtOpen;  // the voice speaking when the dialog opened

    void ApplyColours();

public slots:
    void accept() override;
    void reject() override;

private:
    void OnVoiceChanged(int index);
    void OnSwatchClicked(size_t i);
    void RepaintSwatches();
    void EnableAlarms();
    void Message(const QString& text, const QString& title);

    CSystemInfo& m_system;
    SpeechVoice* m_voice;
    QLineEdit *m_ed3B, *m_ed4B, *m_edIso, *m_edImport, *m_edSave, *m_edLog;
    QCheckBox *m_chkSubfolder, *m_chkCapture, *m_chkSysLog, *m_chkFtp, *m_chkNoColours, *m_chkAlarm;
    QLineEdit *m_edPort, *m_edTimeout, *m_edRadius, *m_edSegment, *m_edGap, *m_edAngle;
    QLineEdit *m_edAlarmCount, *m_edPause, *m_edFinish, *m_edFault;
    std::array<QLabel*, 4> m_alarmLabels{};
    QComboBox* m_cbVoice;
    QPushButton* m_btnTest;
    std::array<CiLabelX*, 10> m_swatches{};
};

}  // namespace sparvik
