// The machine-operation dialogs of the control panel, the status strip and
// the parameter pages: return to zero (271), move to a point (272), the
// grating measurement (293) and operations (294), sampling (265), block
// stop (270), auxiliary coordinates (276), tracking and speeds (269), guide
// wheels (286) and the tracking debug window (267). Each acts on the device
// it was opened for; those that take controller answers sit in the dialog
// hub under that device's key while they are open.
#pragma once

#include <QDialog>
#include <optional>

#include "control/machine_dialogs.h"
#include "control/machine_panel_model.h"
#include "control/trace_control.h"
#include "control/ui/control_host.h"
#include "control/ui/dialog_hub.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QTimer;

namespace sparvik {

class CDeviceInfo;

// Shared by the dialogs: the host, the device key and the controls by id.
class MachineDialog : public QDialog, public DeviceReplyTarget {
    Q_OBJECT
public:
    MachineDialog(ControlHost& host, DeviceKey key, const char* caption, QWidget* parent);
    DeviceKey Key() const { return m_key; }
    bool TakeReply(uint8_t, const uint8_t*, size_t) override { return false; }
    // A control by its id ("id<n>").
    template <class T = QWidget>
    T* Get(int id) const {
        return findChild<T*>(QStringLiteral("id%1").arg(id));
    }

protected:
    CDeviceInfo* Dev() const;
    void Send(const DeviceCommand& c);
    void Message(const char* utf8);
    QLineEdit* AddEdit(int id, bool readOnly = false);
    QPushButton* AddButton(int id, const char* text);
    QRadioButton* AddRadio(int id, const char* text);
    QLabel* AddLabel(const char* text, int id = 0);
    void JoinHub() { m_hub.emplace(m_key, this, this); }

    ControlHost& m_host;
    DeviceKey m_key;

private:
    std::optional<HubEntry> m_hub;
};

class CReturnZeroDlg : public MachineDialog {
    Q_OBJECT
public:
    CReturnZeroDlg(ControlHost& host, DeviceKey key, QWidget* parent = nullptr);
    void accept() override;
};

class CMoveToPointDlg : public MachineDialog {
    Q_OBJECT
public:
    CMoveToPointDlg(ControlHost& host, DeviceKey key, int targetIndex, TraceControl* trace, QWidget* parent = nullptr);
    void accept() override;
    void OnTargetSegmentChange();
    void UpdateCoordinateSystem(int k);

private:
    void OnAxes(bool uv);
    bool TiltEnabled() const;
    int m_nTarget;
    TraceControl* m_trace;
};

class CGratingCompDlg : public MachineDialog {
    Q_OBJECT
public:
    CGratingCompDlg(ControlHost& host, DeviceKey key, QWidget* parent = nullptr);
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;
    void OnStartMeasure();
    void ComputeCompensation();
    void reject() override;
    // The values the closed-loop page read from the device.
    void SetOldCompensation(int x, int y);
    GratingMeasurement m_measure;

private:
    uint8_t m_nLastState = 0;
};

class CGratingOpsDlg : public MachineDialog {
    Q_OBJECT
public:
    CGratingOpsDlg(ControlHost& host, DeviceKey key, QWidget* parent = nullptr);

private:
    void Run(GratingButton b);
    void OnResetXY();
    void OnSetZ();
};

class CSamplingParamDlg : public MachineDialog {
    Q_OBJECT
public:
    CSamplingParamDlg(ControlHost& host, DeviceKey key, QWidget* parent = nullptr);
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;
    void ShowParams(const SamplingBlock& b);
    void EnableForType(int type);
    void OnMeasureTimer();
    int m_nResult = 0;
    QTimer* m_timer = nullptr;

private:
    void Read();
    void Write();
    void StartMeasure();
};

class CBlockStopDlg : public MachineDialog {
    Q_OBJECT
public:
    // v: the picked segment index or -1; keptStopOption: the trace view's.
    CBlockStopDlg(ControlHost& host, DeviceKey key, int v, int keptStopOption, TraceControl* trace,
                  QWidget* parent = nullptr);
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;

private:
    void OnSegmentChange();
    void OnCurrent();
    void OnSet();
    int Count() const;
    QString Line(int s) const;
    TraceControl* m_trace;
};

class CAuxCoordDlg : public MachineDialog {
    Q_OBJECT
public:
    CAuxCoordDlg(ControlHost& host, DeviceKey key, QWidget* parent = nullptr);
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;
    void ShowCoords(double x, double y);

private:
    void Button(AuxButton b);
    void Centre(int axis);
    double m_shownX = 0.0, m_shownY = 0.0;
};

class CTrackSpeedDlg : public MachineDialog {
    Q_OBJECT
public:
    CTrackSpeedDlg(ControlHost& host, DeviceKey key, QWidget* parent = nullptr);
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;
    void OnTrackingReport(const TrackingReport& r);
    void accept() override;

private:
    uint8_t MaxLevel(int which) const;
};

class CWheelParamDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWheelParamDlg(QWidget* parent = nullptr);
    void accept() override;
    double m_dCentreDistance = 0.0, m_dLowerHeight = 0.0;
    int DoModal();
    std::function<void(const QString&)> m_messageHook;
};

class CTrackDebugDlg : public MachineDialog {
    Q_OBJECT
public:
    CTrackDebugDlg(ControlHost& host, DeviceKey key, QWidget* parent = nullptr);
    bool TakeReply(uint8_t command, const uint8_t* body, size_t size) override;
    void ShowValues(const TrackDebugView& v);
};

// The panel's dialog for a device, run modally; true when it ended with OK.
bool RunMachineDialog(ControlHost& host, PanelDialog dialog, DeviceKey key, TraceControl* trace, QWidget* parent);

}  // namespace sparvik
