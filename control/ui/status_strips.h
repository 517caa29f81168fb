// The two one-line strips under the main window's work area: the status
// strip (dialog 218) with the drawing, device, process, times, speed,
// thickness and HF values of the current device, and the indicator strip
// (dialog 304) with the cursor position or the device state.
#pragma once

#include <QWidget>
#include <map>

#include "control/ui/control_host.h"

namespace sparvik {

class CiLabelX;

class CStatusBarPanel : public QWidget {
    Q_OBJECT
public:
    CStatusBarPanel(ControlHost& host, QWidget* parent = nullptr);

    void LayoutPanes(int width);
    void FormatStatus(const CDeviceInfo& d);
    // Other subsystems write captions directly.
    void SetCaption(int id, const QString& text);
    QString Caption(int id) const;
    CiLabelX* Label(int id) const;

    // The machine panel's limit display shows the limit too.
    std::function<void(int)> m_onLimitShown;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnThicknessClick();
    void OnDrawingNameClick();

    ControlHost& m_host;
    std::map<int, CiLabelX*> m_labels;
};

class CLedStripPanel : public QWidget {
    Q_OBJECT
public:
    explicit CLedStripPanel(QWidget* parent = nullptr);
    // 1 shows the device state, 0 the cursor position.
    void ShowIndicators(int deviceMode);
    void SetCaption(int id, const QString& text);
    CiLabelX* Label(int id) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::map<int, CiLabelX*> m_labels;
};

}  // namespace sparvik
