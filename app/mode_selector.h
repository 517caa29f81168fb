// The mode strip beside the pages: one tab per page, and the current
// device that the whole program acts on. ShowDeviceState is the only way the
// current device changes; it tells every display through one sink, in a
// fixed order, so the pages and views of the other subsystems plug in
// without the strip knowing them.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/mode_placement.h"

namespace sparvik {

class CSystemInfo;
class CDeviceInfo;

// What a device's status tile knows of its run (the tile's fields).
struct TileRunState {
    bool speedValid = false;
    double speed = 0.0;
    double runOffset = 0.0;
    QString runText1, runText2;
};

// The displays that follow the mode and the current device; the main
// window serves every one.
class ModeSelectorSink {
public:
    virtual ~ModeSelectorSink() = default;
    // SelectMode.
    virtual void SetProgramCaption(const QString&) = 0;
    virtual void SetCadDrawingName(const std::string&) = 0;
    virtual std::string ProgrammingDrawingPath() = 0;
    virtual void ShowPage(int) = 0;
    virtual void RequestHfParameters() = 0;
    virtual void SyncPreviewLamp() = 0;
    virtual void ArrangeControls() = 0;
    // ArrangePanels.
    virtual void ArrangePanels() = 0;
    virtual void SetAllDevicesFlag() = 0;
    // ShowDeviceState, in its order.
    virtual void KillRunClock(int, int) = 0;
    virtual void SetDeviceName(const QString&) = 0;
    virtual void LoadPagesFromDevice(CDeviceInfo&) = 0;
    virtual void ResetTraceBackBuffer() = 0;
    virtual void SetDeviceCode(const std::string&, const std::string&) = 0;
    virtual void LocateTraceLine(CDeviceInfo&) = 0;
    virtual void ShowCoordinates(CDeviceInfo&) = 0;
    virtual void FormatElapsed(CDeviceInfo&) = 0;
    virtual void SetRunTexts(const QString&, const QString&) = 0;
    virtual void SetTrackValueText(const QString&) = 0;
    virtual void SetWireSpeedCaption(const QString&) = 0;
    virtual void FormatStatus(CDeviceInfo&) = 0;
    virtual TileRunState TileRun(int, int) = 0;
    virtual void ShowRateText(CDeviceInfo&) = 0;
    virtual void SetSpeedText(const QString&) = 0;
    virtual void SetEfficiencyText(const QString&) = 0;
    virtual void StartRunClock(int, int, uint32_t, double) = 0;
    virtual void SetHfLevel(int) = 0;
    virtual void InvalidateTraceView() = 0;
};

class CModeSelector : public QWidget {
    Q_OBJECT
public:
    CModeSelector(CSystemInfo& system, QWidget* parent = nullptr);
    ~CModeSelector() override;

    void SetSink(ModeSelectorSink* sink) { m_pSink = sink ? sink : m_noSink.get(); }
    ModeSelectorSink* Sink() const { return m_pSink; }

    // index >= 0 selects that mode, -1 the tab under point (strip
    // coordinates). The current mode is not selected again.
    void SelectMode(QPoint point, int index);
    void ShowDeviceState(int layout, int device);
    // Never null: a pair out of range is the virtual device.
    CDeviceInfo* GetCurrentDevice() const;
    void ArrangeControls();
    void ArrangePanels(int arrangement, bool force);

    static QString TabText(int mode);

    int32_t m_nMode = 1;
    int32_t m_nHover = -1;
    int32_t m_nLayout = -1;
    int32_t m_nDevice = 0;
    int32_t m_nArrangement = -1;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void RepaintBand(int k, int margin);

    CSystemInfo& m_system;
    // Until the window gives its displays, a selector shows nothing.
    class NoDisplays;
    std::unique_ptr<ModeSelectorSink> m_noSink;
    ModeSelectorSink* m_pSink = nullptr;
};

// "%.1f" without the user's locale.
QString FormatOneDecimal(double v);

}  // namespace sparvik
