// The device status tile: one small window per device of the shown layout.
// It paints the device's lamps, arrow box, link box, progress bar and a
// miniature of its program with the cut part, from a cached picture of the
// program; it runs the tile's timers by id and takes the panel messages of
// the serial port, the FTP sessions and the workers in the order they were
// posted (PostPanelMessage may be called from any thread).
#pragma once

#include <QImage>
#include <QWidget>
#include <map>
#include <memory>

#include "comm/tile_panel.h"

class QTimer;

namespace sparvik {

class CSystemInfo;
struct ReceivedResult;

inline constexpr int kFirstTileControlId = 100000;

// Shown where a device's program is, while the program kept in the
// configuration is still being read after a start.
inline QString ReadingProgramText() { return QStringLiteral("正在读取程序…"); }

// What the tile needs of the main window and the rest of the program.
class ITileServices {
public:
    virtual ~ITileServices() = default;
    virtual bool LinkOpen() = 0;
    virtual bool IsCurrentDevice(int layout, int device) = 0;
    virtual bool IsSelectionBusy() = 0;
    virtual void EnableTransferButton() = 0;
    virtual void ServiceSendQueue() = 0;
    virtual SendEngine* Engine() = 0;
    virtual ICommContext* Context() = 0;
    virtual ISerialJobs* Serial() = 0;
    // A message the operator must see (a received program that could not be saved).
    virtual void ShowInfo(const std::string& text) = 0;
    // A warning with its own title (a machine that left its track).
    virtual void ShowWarning(const std::string& title, const std::string& text) = 0;
    // Loads text, the requested lines of the program at path, into the
    // device's working pair (a signal program's request to a serial-DNC
    // device); false when it holds nothing.
    virtual bool LoadWorkingPair(int layout, int device, const std::string& path, const std::string& text) = 0;
    // The main window: the tile was clicked (left button up, one device
    // selected, no Shift/Ctrl), double-clicked, or an arrangement command
    // or drag of the selected tiles ended.
    virtual void OnTileClicked(int layout, int device) = 0;
    virtual void OnTileDoubleClicked(int layout, int device) = 0;
    // The device's programming environment goes to the programming view:
    // the track-programming mode with the device's settings, its track
    // generation opened (after a question when a drawing or track would go).
    virtual void LoadProgrammingEnvironment(int layout, int device) = 0;
    virtual void OnArrangeCommand(int layout, int device, int command, bool shift) = 0;
    virtual void OnTilesDragged(int dx, int dy) = 0;
    // Subsystem 8: status strips and trace view.
    virtual void SetRunTimeLabel(const std::string& text) = 0;
    virtual void SetSpeedLabel(const std::string& text) = 0;
    virtual void StopSimulation(int layout, int device) = 0;
    virtual void TraceDeviceUpdate(int layout, int device) = 0;
    virtual void ShowRemainingTime(int layout, int device) = 0;
    // A serial download of the device moved on (result -1: bytes went out
    // or it started) or ended (result 2 complete, 4 failed): the main
    // window shows it as it shows a wireless send.
    virtual void ShowSerialSend(int layout, int device, int result) = 0;
};

class CDevicePanel : public QWidget, public ITileHost {
    Q_OBJECT
public:
    CDevicePanel(QWidget* parent, CSystemInfo& system, int layout, int device, int controlId,
                 ITileServices* services);
    ~CDevicePanel() override;

    int ControlId() const { return m_nControlId; }
    TileModel& Model() { return m_model; }
    TilePanel& Logic() { return m_logic; }
    // The places of the tile's parts for its present size.
    const TileGeometry& Geometry();

    // Thread-safe: the message reaches the tile after everything posted before.
    void PostPanelMessage(const PanelMessage& msg);
    // A panel message handled now, on the user-interface thread; a serial
    // download's progress and result are passed on to the main window.
    void DispatchPanel(const PanelMessage& msg);
    // Timer requests of the serial thread travel with the panel messages.
    void PostTimerRequest(int id, uint32_t ms, bool kill);

    // The program miniature is built again (a new program or a new fit).
    void RepaintNow();
    // A message the operator must see (a device that went away mid-transfer).
    void ShowOperatorMessage(const std::string& text);
    // A position report: only what changed on the miniature is drawn.
    void OnPositionReport();
    // The running machine's position checked against the program: the cut
    // length of its element, or a deviation counted (device_panel_track.cpp).
    void CheckTrack();
    // Moves the tile to the device rectangle (shifted by the scroll offset).
    void ApplyTileRect(int shiftX, int shiftY);
    // This device is the one to program now (the main window does it).
    void LoadProgrammingEnvironment();

    bool TimerArmed(int id) const;
    int TimerPeriod(int id) const;
    std::string TipText() const;
    // The whole tile drawn into an image (tests, screenshots).
    QImage Render();

    // ITileHost
    CDeviceInfo& Device() override;
    void ArmTimer(int id, uint32_t ms) override;
    void KillTimer(int id) override;
    void RedrawLinkBox() override { update(); }
    void RedrawProgress() override { update(); }
    void RedrawIndicators() override { update(); }
    void UpdateTip() override;
    void Log(const std::string& text) override;
    uint32_t Now() override;
    bool LinkOpen() override;
    bool IsCurrentDevice() override;
    bool IsSelectionBusy() override;
    void EnableTransferButton() override;
    void ServiceSendQueue() override;
    SendEngine* Engine() override;
    ICommContext* Context() override;
    ISerialJobs* Serial() override;
    void Post(const PanelMessage& msg) override { PostPanelMessage(msg); }
    void SetRunTimeLabel(const std::string& t) override;
    void SetSpeedLabel(const std::string& t) override;
    void StopSimulation() override;
    void TraceDeviceUpdate() override;
    void ShowRemainingTime() override;
    // Received texts and signal programs (device_panel_received.cpp).
    void ProcessReceivedData() override;
    void FinishReceivedText() override;
    std::string SignalJobText(int job) override;
    bool PrepareSignalProgram(const std::string& path, const std::string& text) override;
    // The text part on a worker; viaJobDone hands back with WM_PANEL_JOB_DONE
    // (2) as the reply dispatcher's road expects, else the tile finishes itself.
    void StartReceivedDataWorker(bool viaJobDone);

    // Drawing of the parts, also used by Render.
    void PaintTile(QPainter& p);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    struct Projection {
        double scale = 1.0, ox = 0.0, oy = 0.0;
        int bottom = 0;
        bool valid = false;
        QPointF Map(double x, double y) const { return {ox + x * scale, bottom - (oy + y * scale)}; }
    };
    void BuildTrackImage();
    void EnsureGeometry();
    void DrawElement(QPainter& p, const PathElement& e, const QColor& c) const;
    bool Passed(int i) const;
    QColor OwnColour(const PathElement& e) const;
    void DrawLamps(QPainter& p);
    void DrawArrow(QPainter& p);
    void DrawFrame(QPainter& p);
    void DrawStatusBox(QPainter& p);
    void DrawLinkStatus(QPainter& p);
    void DrawCurrentSplit(QPainter& p);
    QColor Background() const;

    CSystemInfo& m_system;
    ITileServices* m_services;
    int m_nControlId;
    TileModel m_model;
    TilePanel m_logic{m_model, *this};
    TileGeometry m_geometry;
    std::map<int, QTimer*> m_timers;
    // The miniature: every element in the colour it had at the last report.
    QImage m_trackImage;
    Projection m_proj;
    int m_nShownElement = -1;
    bool m_bShownForward = true;
    // Drag of the selected tiles in the arrangement mode.
    bool m_bDragArmed = false, m_bDragMoved = false;
    bool m_bSelectedOnPress = false;  // the press chose the tile: its release is no second click
    QPoint m_dragAnchor, m_dragStart;
    struct ReceivedWork;
    void ApplyReceived(ReceivedResult& r);
    std::shared_ptr<ReceivedWork> m_received;  // joined when released
};

}  // namespace sparvik
