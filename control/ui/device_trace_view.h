// The device trace view: the current device's program in its 3D view, what
// has been cut, the wire, the coordinate overlay, the PC simulation and the
// view's context menu. The picture lives in a back-buffer image; the wire
// marker and the overlay are painted over it from overlay state, so moving
// them never redraws the program.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "control/trace_control.h"
#include "control/trace_model.h"
#include "control/ui/control_host.h"
#include "core/painter.h"

class QMenu;
class QTimer;

namespace sparvik {

class ITileHost;
class TilePanel;
struct TileModel;

inline constexpr int ID_TRACE_SIMULATE = 32862;
inline constexpr int ID_TRACE_CANCEL_SIMULATION = 32863;
inline constexpr int ID_TRACE_REFRESH = 32902;
inline constexpr int ID_TRACE_TAPER_CALC = 32908;
inline constexpr int ID_TRACE_COPY = 32911;
inline constexpr int ID_TRACE_CLEAR_MARKS = 32919;
inline constexpr int ID_AXIS_VIEW_CHANGED = 1125;

// The main window's labels the trace writes.
enum class TraceLabel { Counter, CodeLine, RemainingCount, Elapsed, RemainingTime, Efficiency, Speed };

// The main window's coordinate displays, in millimetres.
struct TraceCoordinates {
    double x = 0, y = 0, xOffset = 0, yOffset = 0, u = 0, v = 0;
    bool showU = true, showV = true;  // false: that display is set to 0
};

// What the view needs of the main window, the machine panel and the tiles.
class TraceHost {
public:
    virtual ~TraceHost() = default;
    virtual DeviceKey CurrentKey() const = 0;
    virtual CDeviceInfo* Device(DeviceKey key) = 0;
    // Bumped whenever device records are deleted or re-created: an update
    // posted before is dropped.
    virtual uint64_t DeviceGeneration() const = 0;
    virtual bool IsVirtual(const CDeviceInfo& d) const = 0;
    // The device's tile (its timers and model); null for a device without one.
    virtual ITileHost* TileHost(DeviceKey key) = 0;
    virtual TilePanel* TileLogic(DeviceKey key) = 0;
    virtual bool LinkOpen() const = 0;
    virtual int SendDeviceCommand(DeviceKey key, const DeviceCommand& command) = 0;
    virtual bool ReadBackQueued(DeviceKey key) = 0;
    virtual ViewPresets Presets() const = 0;
    virtual Colour Background() const = 0;
    virtual bool PanelFrame() const = 0;
    virtual uint8_t OverlayMode() const = 0;
    // Machine panel.
    virtual void RefreshMachinePanel() = 0;
    virtual void ExecutionStopped(DeviceKey key, int code) = 0;
    virtual void AnnounceAlarm(DeviceKey key, int code) = 0;
    // Main window.
    virtual void SetLabel(TraceLabel label, const QString& text) = 0;
    virtual void ShowCoordinateValues(const TraceCoordinates& c) = 0;
    virtual void ShowAuxValues(double x, double y, double third) = 0;
    // Code windows 0 and 1 (UTF-8 text for the clipboard).
    virtual std::string CodeWindowText(int window) = 0;
    // Selects bytes [pos, pos + length) of the set's program text in a code
    // window and centres that line; pos < 0 clears the selection.
    virtual void SelectCode(int window, int pos, int length) = 0;
    virtual void SelectDevice(int layout, int device, int mode) = 0;
    virtual void MarkAllDevicesForRefit() = 0;
    virtual void OpenTaperCalc() = 0;
    virtual void ShowMessage(const QString& text) = 0;
    virtual bool SetClipboardText(const QString& text) = 0;
    // A pick click on the trace reopens the dialog that asked for it, modally.
    // element: 0-based; the segment-stop dialog gets the 1-based number.
    virtual void PickedStartElement(DeviceKey key, int element, bool simulated, bool reverse) = 0;
    virtual void PickedStopSegment(DeviceKey key, int number, int keptStopOption) = 0;
    virtual void PickedMoveTarget(DeviceKey key, int element) = 0;
};

class CDeviceTraceView : public QWidget, public TraceControl {
    Q_OBJECT
public:
    CDeviceTraceView(TraceHost& host, QWidget* parent = nullptr);
    ~CDeviceTraceView() override;

    // TraceControl
    void SetPickRequest(const TracePickRequest& request) override;
    void StartSimulation() override;
    // device: index in the current layout.
    void StopSimulation(int device, bool completed) override;
    void StopSimulationFor(DeviceKey key, bool completed);
    // Devices were deleted and the rest renumbered: each device's run state,
    // marker and own tile follow it to its new (layout, device); renumber
    // returns false for a device that is gone, whose state goes too.
    void DevicesRenumbered(const std::function<bool(int& layout, int& device)>& renumber);

    void ResetBackBuffer();
    // Posts WM_TRACE_DEVICE_UPDATE for the device: (layout, device, generation).
    void PostTraceUpdate(DeviceKey key);
    // The tile's timer 13: one step's distance, then an update.
    void OnSimulationTick(DeviceKey key);
    void UpdateTrace(DeviceKey key);
    void ShowCoordinates(CDeviceInfo& d);
    void ShowAuxCoordinates(CDeviceInfo& d);
    void LocateLine();
    void ShowRemainingTime(DeviceKey key);
    void ShowRateText(CDeviceInfo& d);
    // The overlay's values changed: only its area is repainted.
    void InvalidateOverlay();
    // The whole picture is drawn again at the next paint.
    void InvalidatePicture();

    // Commands.
    void OnCancelSimulation();
    void OnRefreshTrace();
    void OnCopyProgram();
    void OnClearThreadingMarks();
    void OnAxisViewChanged();
    void RunCommand(int id);
    // The context menu as it would open now (the caller owns it).
    QMenu* BuildContextMenu();
    // A wheel turn routed by the main window: speed while simulating, else zoom.
    void WheelTurn(int delta, QPoint pos, bool shift);

    TraceRunState& RunOf(DeviceKey key) { return m_runs[{key.layout, key.device}]; }
    const QImage& BackBuffer() const { return m_back; }
    int PictureRedraws() const { return m_pictureRedraws; }
    QRect DrawRect() const { return m_rcDraw; }
    bool HasMarker() const { return m_marker.visible; }
    IntRect MarkerRect() const { return m_rcMarker; }

    // The axis widget, kept in the view's top right corner.
    QPointer<QWidget> m_corner;

    int m_bSimulating = 0;
    int m_bRestoreSelection = 0;
    int m_nRestoreLayout = 0, m_nRestoreDevice = 0, m_nRestoreMode = 0;
    int m_bPickSimulated = 0, m_bPickReverse = 0;
    int m_nPickMode = 0;
    int m_nPickStopOption = 0;

    // Hover: the pointer of the last measurement, the elements within a
    // pixel of the nearest, the contour of a hole pick and the hovered element.
    QPoint m_ptHover;
    std::vector<int> m_hoverCandidates;
    std::vector<int> m_rangeHighlight;
    int HoverIndex() const { return m_nHoverIndex; }
    // The yellow square's centre of the current highlight; nothing without one.
    std::optional<QPoint> HoverMarkPoint();
    bool HoverRunning() const;
    // Cancels and waits for a running hover and forgets the program snapshot:
    // before the current device's program is reset or reloaded.
    void StopHover();
    // The tooltip text now shown for the hover (UTF-8 from the program's lines).
    QString HoverTipText() const { return m_hoverTip; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    struct Marker {
        bool visible = false;
        int element = -1;
        WirePoints points{};
        bool reverse = false;
        DeviceKey key{};
    };
    CDeviceInfo* Current();
    void OnTraceDeviceUpdate(int layout, int device, uint64_t generation);
    void Step(CDeviceInfo& d, DeviceKey key, bool isCurrent);
    void ApplyStep(CDeviceInfo& d, DeviceKey key, const TraceStepResult& r, bool isCurrent);
    void RedrawPicture();
    void Fit();
    void EnsureBackBuffer();
    void SetMarker(DeviceKey key, int element, const WirePoints& w, bool reverse);
    void SetLabel(TraceLabel l, const std::string& cp936);
    TileModel* TileModelOf(DeviceKey key);
    // The tile of a device that has none of its own (the virtual device).
    class OwnTile;
    OwnTile* OwnTileOf(DeviceKey key);
    ITileHost* TileHostOf(DeviceKey key);
    TilePanel* TileLogicOf(DeviceKey key);
    std::map<std::pair<int, int>, std::unique_ptr<OwnTile>> m_ownTiles;

    TraceHost& m_host;
    QRect m_rcDraw, m_rcClient;
    QImage m_back;
    bool m_pictureDirty = true;
    IntRect m_rcMarker{};
    Marker m_marker;
    int m_nJCount = 0;
    int m_bPanning = 0;
    QPoint m_ptPanLast;
    bool m_viewReady = false;
    int m_pictureRedraws = 0;
    std::map<std::pair<int, int>, TraceRunState> m_runs;

    void StartHover(QPoint p);
    void OnViewRedraw(uint64_t ticket, std::vector<double> distances);
    void ClearHover();
    void PaintHover(Painter& p, CDeviceInfo& d);
    bool PickClick();
    struct HoverState;
    std::unique_ptr<HoverState> m_hover;
    int m_nHoverIndex = -1;
    QString m_hoverTip;
};

}  // namespace sparvik
