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
    virtual std::string ProgrammingDrawingPath() { return {}; }
    virtual void ShowPage(int) {}
    virtual void RequestHfParameters() {}
    virtual void SyncPreviewLamp() {}
    virtual void ArrangeControls() {}
    // ArrangePanels.
    virtual void ArrangePanels() {}
    virtual void SetAllDevicesFlag() {}
    // ShowDeviceState, in its order.
    virtual void KillRunClock(int, int) {}
    virtual void SetDeviceName(const QString&) {}
    virtual void LoadPagesFromDevice(CDeviceInfo&) {}
    virtual void ResetTraceBackBuffer() {}
    virtual void SetDeviceCode(const std::string&, const std::string&) {}
    virtual void LocateTraceLine(CDeviceInfo&) {}
    virtual void ShowCoordinates(CDeviceInfo&) {}
    virtual void FormatElapsed(CDeviceInfo&) {}
    virtual void SetRunTexts(const QString&, const QString&) {}
    virtual void SetTrackValueText(const QString&) {}
    virtual void SetWireSpeedCaption(const QString&) {}
    virtual void FormatStatus(CDeviceInfo&) {}
    virtual TileRunState TileRun(int, int) { return {}; }
    virtual void ShowRateText(CDeviceInfo&) {}
    virtual void SetSpeedText(const QString&) {}
    virtual void SetEfficiencyText(const QString&) {}
    virtual void StartRunClock(int, int, uint32_t, double) {}
    virtual void SetHfLevel(int) {}
    virtual void InvalidateTraceView() {}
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
