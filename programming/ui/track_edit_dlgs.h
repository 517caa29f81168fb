// The small modal dialogs of track editing and of two option groups of the
// track parameter dialog. Each takes its values from the opener and gives
// them back; none reaches the canvas.
#pragma once

#include <QDialog>
#include <functional>

#include "programming/track_edit_models.h"
#include "programming/ui/dialog_kit.h"

class QButtonGroup;

namespace sparvik {

// 277 "连续修改局部轨迹的偏移量".
class CLocalOffsetDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLocalOffsetDlg(double value, QWidget* parent = nullptr);
    double Value() const { return m_value; }
    MessageHook m_messageHook;
    void accept() override;

private:
    double m_value;
    QLineEdit* m_edit;
};

// 288 "框选自动及锥度直边复合编程参数设置".
class CAutoProgParamDlg : public QDialog {
    Q_OBJECT
public:
    // OK stores the dialog's own fields into device.
    CAutoProgParamDlg(CDeviceInfo& device, AutoProgParams params, QWidget* parent = nullptr);
    const AutoProgParams& Params() const { return m_p; }
    MessageHook m_messageHook;
    void accept() override;

private:
    void OnCompoundClicked();
    CDeviceInfo& m_device;
    AutoProgParams m_p;
};

// 320 "孔无屑切割设置". The opener stores the values with its limits.
class CHoleChiplessDlg : public QDialog {
    Q_OBJECT
public:
    CHoleChiplessDlg(const CDeviceInfo& device, float wireDiameter, QWidget* parent = nullptr);
    float m_step = 0, m_lastFeed = 0, m_startHole = 0, m_maxHole = 0;
    MessageHook m_messageHook;
    void accept() override;

private:
    void OnFeedChanged();
    void OnLastFeedChanged();
    float m_wire;
};

// 259 "设定轨迹旋转参数".
class CRotateTrackDlg : public QDialog {
    Q_OBJECT
public:
    CRotateTrackDlg(RotateDialogValues p, QWidget* parent = nullptr);
    const RotateDialogValues& Params() const { return m_p; }
    // Cancel (the opener refreshes the canvas) or 选择 (it does not).
    TrackEditOutcome Outcome() const { return m_outcome; }
    MessageHook m_messageHook;
    void accept() override;
    void reject() override;

private:
    bool ReadFields();
    void OnPickBasePoint();
    RotateDialogValues m_p;
    TrackEditOutcome m_outcome = TrackEditOutcome::Cancelled;
};

// 263 "轨迹阵列".
class CTrackArrayDlg : public QDialog {
    Q_OBJECT
public:
    CTrackArrayDlg(ArrayDialogValues p, QWidget* parent = nullptr);
    const ArrayDialogValues& Params() const { return m_p; }
    TrackEditOutcome Outcome() const { return m_outcome; }
    MessageHook m_messageHook;
    void accept() override;
    void reject() override;

private:
    bool ReadFields(bool checkCounts);
    void UpdateArrayControls();
    void OnPickCentre();
    ArrayDialogValues m_p;
    TrackEditOutcome m_outcome = TrackEditOutcome::Cancelled;
};

// 238 "整体轨迹参数修改".
class CTrackChangeDlg : public QDialog {
    Q_OBJECT
public:
    CTrackChangeDlg(const CDeviceInfo& device, QWidget* parent = nullptr);
    // wireBefore: the wire the tracks were made with (the device may hold
    // another by now).
    CTrackChangeDlg(const CDeviceInfo& device, float wireBefore, QWidget* parent);
    float m_wireBefore, m_wireAfter, m_thickness;
    int m_hfOptimise = 0;
    MessageHook m_messageHook;
    void accept() override;

private:
    void OnNewWireChanged();
};

}  // namespace sparvik
