/*
 * Shows the current device's program and follows its run or simulation. The picture lives in a
 * back buffer; marker, hover highlight and coordinates are painted over it at each repaint. A
 * timer tick advances the cut distance and posts an update, whose handler steps the trace, draws
 * the new piece into the buffer and refreshes the labels. Devices are addressed by key and looked
 * up in the host when needed, while run state is kept per key, so devices in the background are
 * stepped too. Zooming with the wheel and hovering need a fitted view first.
 */
#include "control/ui/device_trace_view.h"

#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "comm/tile_panel.h"
#include "config/device_info.h"
#include "control/machine_panel_model.h"
#include "control/trace_picture.h"
#include "control/ui/device_trace_hover.h"
#include "core/recording_painter.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/qt_painter.h"

namespace sparvik {

// Posted by PostTraceUpdate and taken in event(), so stepping happens from the event loop and not
// inside the timer's call.
inline constexpr unsigned WM_TRACE_DEVICE_UPDATE = WM_USER + 111;

namespace {

// Carries the place of the device instead of a pointer, plus the generation at posting time, so
// that an update from before a change of the device list can be recognised and dropped.
struct TraceUpdate {
    int layout, device;
    uint64_t generation;
};

// QRect::right() is left + width - 1, while IntRect holds the edge past the last pixel, hence the
// sums. QRect(12, 12, 100, 50) becomes {12, 12, 112, 62}, and ToQRect turns it back into the same
// 100 by 50.
IntRect ToIntRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect ToQRect(const IntRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The tile's timers and clock as the stepping sees them.
class TileClock : public TraceTileClock {
public:
    // Both pointers may be null and are not owned; without a host the timers do nothing and the
    // clock reads 0. Step builds one for a single call.
    TileClock(ITileHost* host, TilePanel* panel) : m_host(host), m_panel(panel) {}
    uint32_t Now() override { return m_host ? m_host->Now() : 0; }
    void ArmTimer(int id, uint32_t ms) override {
        if (m_host) m_host->ArmTimer(id, ms);
        // Timer 14 measures the cutting speed from the moment the cut starts.
        if (id == 14 && m_panel) m_panel->StartLinkSample();
    }
    void KillTimer(int id) override {
        if (m_host) m_host->KillTimer(id);
    }
    void CloseJumpPeriod() override {
        if (m_panel) m_panel->TickTransfer();
    }

private:
    ITileHost* m_host;
    TilePanel* m_panel;
};

// The count of code windows in use. LocateLine and the copy command treat the second window as
// part of the program only when this is 2.
int TwoProfileWindows(const CDeviceInfo& d) { return IsTwoProfileProgram(d.m_taskTop) ? 2 : 1; }

// Whole-line search forward from pos: the position of the line's first
// character, or -1.
int FindLineForward(const std::string& text, const std::string& line, int pos) {
    // An empty string is found at every position, so it would match any blank line.
    if (line.empty()) return -1;
    // The kept position can lie past the end when the text has become shorter; clamping makes the
    // search fail normally instead of starting out of range.
    size_t at = static_cast<size_t>(std::clamp(pos, 0, static_cast<int>(text.size())));
    while ((at = text.find(line, at)) != std::string::npos) {
        // A hit counts only as a whole line. In "B10\r\nB1\r\n" the search for "B1" first hits 0,
        // but the next character is '0', so it goes on and returns 5, which follows a '\n' and
        // ends at a '\r'.
        const bool startOk = at == 0 || text[at - 1] == '\n';
        const size_t end = at + line.size();
        const bool endOk = end == text.size() || text[end] == '\r' || text[end] == '\n';
        if (startOk && endOk) return static_cast<int>(at);
        ++at;
    }
    return -1;
}

}  // namespace

// A device without a tile window (the virtual device) still runs its
// simulation on the tile's timers: the tile's logic over timers of its own.
class CDeviceTraceView::OwnTile : public ITileHost {
public:
    // Keeps references to the view and the device record. OwnTileOf replaces the tile when the
    // host returns another record for the key.
    OwnTile(CDeviceTraceView& view, CDeviceInfo& d, DeviceKey key) : m_view(view), m_dev(d), m_key(key) {
        model.m_nLayout = key.layout;
        model.m_nDevice = key.device;
    }
    // The key is kept twice, here and in the model, and both must change together: the key decides
    // whose labels are written, the model carries the numbers for the panel.
    void Rekey(DeviceKey key) {
        m_key = key;
        model.m_nLayout = key.layout;
        model.m_nDevice = key.device;
    }
    CDeviceInfo& Device() override { return m_dev; }
    void ArmTimer(int id, uint32_t ms) override {
        // Timers are created on first use and repeat until killed; arming a running one restarts
        // it with the new interval. The handler holds the address of this tile, which stays valid
        // when the tile moves between maps because the maps hold it by pointer.
        auto& t = m_timers[id];
        if (!t) {
            t = std::make_unique<QTimer>();
            QObject::connect(t.get(), &QTimer::timeout, [this, id] { panel.OnTimer(id); });
        }
        t->start(static_cast<int>(ms));
    }
    void KillTimer(int id) override {
        auto it = m_timers.find(id);
        if (it != m_timers.end() && it->second) it->second->stop();
    }
    bool Armed(int id) const {
        auto it = m_timers.find(id);
        return it != m_timers.end() && it->second && it->second->isActive();
    }
    void RedrawLinkBox() override {}     // no tile window: nothing shows the link box
    void RedrawProgress() override {}    // no tile window: nothing shows a progress bar
    void RedrawIndicators() override {}  // no tile window: no lamps or arrow box
    void UpdateTip() override {}         // no tile window: no tooltip
    void Log(const std::string&) override {}  // a simulation transfers nothing, so there is nothing to log
    uint32_t Now() override { return TickCount(); }
    bool LinkOpen() override { return false; }  // the simulated device is never on the link
    bool IsCurrentDevice() override { return m_key == m_view.m_host.CurrentKey(); }
    bool IsSelectionBusy() override { return false; }  // a tile-less device is never in a tile selection
    void EnableTransferButton() override {}  // a simulation sends nothing, the button stays as it is
    void ServiceSendQueue() override {}      // a simulation queues nothing
    SendEngine* Engine() override { return nullptr; }
    ICommContext* Context() override { return nullptr; }
    ISerialJobs* Serial() override { return nullptr; }
    void Post(const PanelMessage&) override {}  // panel messages come only from transfers, which this device has none of
    std::string SignalJobText(int) override { return {}; }  // signal programs come only from real machines
    bool PrepareSignalProgram(const std::string&, const std::string&) override { return false; }  // as above
    void ProcessReceivedData() override {}  // no serial port: nothing is received
    void FinishReceivedText() override {}   // no serial port: nothing is received
    // A simulation goes on while another device is shown; without this test it would overwrite the
    // read-outs of the current one.
    void SetRunTimeLabel(const std::string& t) override {
        if (IsCurrentDevice()) m_view.SetLabel(TraceLabel::Elapsed, t);
    }
    void SetSpeedLabel(const std::string& t) override {
        if (IsCurrentDevice()) m_view.SetLabel(TraceLabel::Speed, t);
    }
    void StopSimulation() override { m_view.StopSimulationFor(m_key, false); }
    // Leads the tick back into the view, which advances the distance and posts the redraw.
    void TraceDeviceUpdate() override { m_view.OnSimulationTick(m_key); }
    void ShowRemainingTime() override { m_view.ShowRemainingTime(m_key); }

    TileModel model;
    // Members are built in declaration order: the model exists when the panel is given it, but
    // m_view, m_dev and m_key are not yet set, so the panel's constructor must not call back into
    // this host.
    TilePanel panel{model, *this};

private:
    CDeviceTraceView& m_view;
    CDeviceInfo& m_dev;
    DeviceKey m_key;
    // Declared last and therefore destroyed first, so the timers are gone before the panel they
    // call.
    std::map<int, std::unique_ptr<QTimer>> m_timers;
};

// The callback rewrites a layout and device pair in place and returns false when that device is
// gone. Everything kept under a key must pass through it: run states, own tiles, the marker and
// the selection to restore.
void CDeviceTraceView::DevicesRenumbered(const std::function<bool(int& layout, int& device)>& renumber) {
    // Built beside the old map, because new keys can equal old ones. If device 1 is deleted and 2
    // becomes 1, moving entries within one map could hit an entry not yet handled.
    std::map<std::pair<int, int>, TraceRunState> runs;
    for (auto& [key, run] : m_runs) {
        int l = key.first, d = key.second;
        if (renumber(l, d)) runs.emplace(std::make_pair(l, d), std::move(run));
    }
    m_runs = std::move(runs);
    std::map<std::pair<int, int>, std::unique_ptr<OwnTile>> own;
    for (auto& [key, tile] : m_ownTiles) {
        int l = key.first, d = key.second;
        if (!renumber(l, d)) continue;  // a deleted device's own tile goes with its timers
        tile->Rekey({l, d});
        own.emplace(std::make_pair(l, d), std::move(tile));
    }
    m_ownTiles = std::move(own);
    if (m_marker.visible) {
        int l = m_marker.key.layout, d = m_marker.key.device;
        if (renumber(l, d)) {
            m_marker.key = {l, d};
        } else {
            m_marker.visible = false;
            update();
        }
    }
    // StopSimulationFor would select this device at the end of the run; if the device is gone, the
    // selection stays where it is.
    if (m_bRestoreSelection) {
        int l = m_nRestoreLayout, d = m_nRestoreDevice;
        if (renumber(l, d)) {
            m_nRestoreLayout = l;
            m_nRestoreDevice = d;
        } else {
            m_bRestoreSelection = 0;
        }
    }
}

CDeviceTraceView::OwnTile* CDeviceTraceView::OwnTileOf(DeviceKey key) {
    if (m_host.TileHost(key)) return nullptr;
    CDeviceInfo* d = m_host.Device(key);
    if (!d) return nullptr;
    auto& t = m_ownTiles[{key.layout, key.device}];
    // A record re-created at the same place gets a new tile.
    if (!t || &t->Device() != d) t = std::make_unique<OwnTile>(*this, *d, key);
    return t.get();
}

// The real tile is preferred, so timers and progress go to the visible tile when there is one. The
// result is null only if the host knows no device under the key.
ITileHost* CDeviceTraceView::TileHostOf(DeviceKey key) {
    if (ITileHost* h = m_host.TileHost(key)) return h;
    return OwnTileOf(key);
}

TilePanel* CDeviceTraceView::TileLogicOf(DeviceKey key) {
    if (TilePanel* p = m_host.TileLogic(key)) return p;
    OwnTile* t = OwnTileOf(key);
    return t ? &t->panel : nullptr;
}

CDeviceTraceView::CDeviceTraceView(TraceHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    // Each paint covers its area from the back buffer, so Qt need not erase the background first,
    // which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking Qt reports moves only while a button is held, and hovering would not work.
    setMouseTracking(true);
}

CDeviceTraceView::~CDeviceTraceView() {
    // The hover worker ends before anything it reports to goes away.
    if (m_hover) m_hover->worker.CancelAndJoin();
}

// Null when the host has no current device. Callers fetch it anew for each operation instead of
// keeping it, since the record can be replaced.
CDeviceInfo* CDeviceTraceView::Current() { return m_host.Device(m_host.CurrentKey()); }

TileModel* CDeviceTraceView::TileModelOf(DeviceKey key) {
    TilePanel* t = TileLogicOf(key);
    return t ? &t->Model() : nullptr;
}

// Read-out texts are composed in CP936 and are converted here, at the border to Qt.
void CDeviceTraceView::SetLabel(TraceLabel l, const std::string& cp936) { m_host.SetLabel(l, FromCp936(cp936)); }

// ---- back buffer and painting -----------------------------------------------------------

void CDeviceTraceView::Fit() {
    CDeviceInfo* d = Current();
    if (!d) return;
    // The margin is 17 pixels against 12 for the drawing area, so a fitted program keeps 5 pixels
    // from the clip edge.
    const QRect r = rect().adjusted(17, 17, -17, -17);
    FitToRect(d->m_taskTop, ToIntRect(r), 2, true, m_host.Presets());
    d->m_taskTop.m_nHighlightIndex = -1;
    // Reached only with a device present. Until then StartHover and WheelTurn do nothing, as no
    // usable scale has been set.
    m_viewReady = true;
}

void CDeviceTraceView::ResetBackBuffer() {
    m_rcClient = rect();
    // An image with a zero side would be null and could not be painted on, so a collapsed view
    // still gets one pixel.
    m_back = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_rcDraw = m_rcClient.adjusted(12, 12, -12, -12);
    Fit();
    InvalidatePicture();
}

void CDeviceTraceView::EnsureBackBuffer() {
    if (m_back.isNull() || m_back.size() != size()) ResetBackBuffer();
}

// Only marks the buffer as stale; paintEvent redraws it. Several calls before the next paint cost
// a single redraw.
void CDeviceTraceView::InvalidatePicture() {
    m_pictureDirty = true;
    update();
}

// The coordinates change with each step. With the overlay on, only its own area is repainted; with
// it off, the whole view is.
void CDeviceTraceView::InvalidateOverlay() {
    if (m_host.OverlayMode() == 0) {
        update();
        return;
    }
    update(ToQRect(CoordinateOverlayArea(ToIntRect(m_rcDraw))));
}

// Rebuilds the whole buffer: background, frame, then the program. Without a device it ends after
// the frame, leaving an empty panel.
void CDeviceTraceView::RedrawPicture() {
    m_pictureDirty = false;
    ++m_pictureRedraws;
    QPainter qp(&m_back);
    const Colour bg = m_host.Background();
    qp.fillRect(m_back.rect(), ToQColor(bg));
    if (m_host.PanelFrame()) {
        QtPainter frame(qp, ToIntRect(m_back.rect()));
        frame.Frame3D(ToIntRect(m_back.rect()), Rgb(192, 192, 192), Rgb(192, 192, 192));
    }
    CDeviceInfo* d = Current();
    if (!d) return;
    // Set after the frame is drawn, so the program cannot paint over the 12-pixel border.
    qp.setClipRect(m_rcDraw);
    QtPainter p(qp, ToIntRect(m_rcDraw));
    const TraceRunState& run = RunOf(m_host.CurrentKey());
    // The finished look holds only while the element array has the address and length noted at the
    // end of the run. A newly loaded program is thus drawn as not yet cut.
    const bool finished = run.finishedProgram && run.finishedProgram == d->m_taskTop.m_arrElements.data() &&
                          run.finishedCount == d->m_taskTop.m_arrElements.size();
    DrawTracePicture(p, *d, ToIntRect(m_rcDraw), bg, finished);
}

// Refreshes the buffer if needed, copies the exposed part and then paints the moving items
// directly on the widget. They never enter the buffer, so copying the buffer again removes them.
void CDeviceTraceView::paintEvent(QPaintEvent* e) {
    EnsureBackBuffer();
    if (m_pictureDirty) RedrawPicture();
    QPainter qp(this);
    qp.drawImage(e->rect(), m_back, e->rect());
    CDeviceInfo* d = Current();
    if (d && (d->m_taskTop.BodyPending() || d->m_taskBottom.BodyPending())) {
        // The program kept in the configuration is still being read after a start.
        QFont f = font();
        f.setPixelSize(16);
        qp.setFont(f);
        qp.setPen(QColor(0xE0, 0xE0, 0xE0));
        qp.drawText(m_rcClient.isValid() ? m_rcClient : rect(), Qt::AlignCenter, QStringLiteral("正在读取程序…"));
        return;
    }
    if (!d || d->m_taskTop.m_arrElements.empty()) return;
    QtPainter p(qp, ToIntRect(rect()));
    if (m_marker.visible && m_marker.key == m_host.CurrentKey()) {
        qp.save();
        qp.setClipRect(m_rcClient);
        IntPoint tip{};
        // The box is kept so that SetMarker can erase this marker later by repainting just that
        // area.
        m_rcMarker = DrawWireMarker(p, *d, m_marker.element, m_marker.points, m_marker.reverse, &tip);
        qp.restore();
    }
    if (m_nHoverIndex >= 0) {
        qp.save();
        qp.setClipRect(m_rcClient);
        PaintHover(p, *d);
        qp.restore();
    }
    const uint8_t mode = m_host.OverlayMode();
    if (mode != 0) DrawCoordinateOverlay(p, *d, mode, ToIntRect(m_rcDraw));
}

// A hidden view is told its size again at every grab; only a new size refits.
void CDeviceTraceView::resizeEvent(QResizeEvent*) {
    // Keeps the corner widget 14 pixels from the right edge, or at the left edge when the view is
    // too narrow for it.
    if (m_corner) m_corner->move(std::max(0, width() - m_corner->width() - 14), 14);
    if (m_back.size() != size()) ResetBackBuffer();
}

void CDeviceTraceView::SetMarker(DeviceKey key, int element, const WirePoints& w, bool reverse) {
    // The old marker's area is repainted from the back buffer.
    if (m_marker.visible) update(ToQRect(m_rcMarker));
    // Stored even if the device is not found; paintEvent shows the marker only while its key is
    // the current one.
    m_marker = {true, element, w, reverse, key};
    CDeviceInfo* d = m_host.Device(key);
    if (!d) return;
    // Where the new one goes: drawn once into a recorder that keeps nothing, for its box.
    RecordingPainter none({}, false);
    IntPoint tip{};
    m_rcMarker = DrawWireMarker(none, *d, element, w, reverse, &tip);
    update(ToQRect(m_rcMarker));
    // Follow the wire out of the window, at most every fifth update.
    TraceRunState& run = RunOf(key);
    if (run.countdown == 5 && !m_rcClient.contains(QPoint(tip.x, tip.y))) {
        const QPoint c = m_rcClient.center();
        // With factor 1.0 this only shifts the view. A tip at x 900 with the centre at 400 gives
        // -500, which brings the wire back to the middle.
        ZoomAtPoint(d->m_taskTop, c.x() - tip.x, c.y() - tip.y, ToIntRect(m_rcDraw), 1.0, 0, m_host.Presets());
        InvalidatePicture();
    }
}

// ---- updates -------------------------------------------------------------------------------

void CDeviceTraceView::PostTraceUpdate(DeviceKey key) {
    PostAppMessage(this, WM_TRACE_DEVICE_UPDATE, 0, 0, TraceUpdate{key.layout, key.device, m_host.DeviceGeneration()});
}

void CDeviceTraceView::OnSimulationTick(DeviceKey key) {
    CDeviceInfo* d = m_host.Device(key);
    if (!d) return;
    // The distance grows here, at the tick, and not when the posted update is handled. While
    // paused it stands still, but the update is still posted.
    if (d->m_bSimulating && d->m_nRunState != kRunPaused) d->m_dElementDistance += d->m_dElementStep;
    PostTraceUpdate(key);
}

// Handles the trace update and menu commands posted as messages; everything else goes on to
// QWidget. The payload is checked by type, so a message with another content is swallowed without
// effect.
bool CDeviceTraceView::event(QEvent* e) {
    if (const AppMessageEvent* m = AsAppMessage(e)) {
        if (m->message == WM_TRACE_DEVICE_UPDATE) {
            if (const auto* u = std::any_cast<TraceUpdate>(&m->payload)) OnTraceDeviceUpdate(u->layout, u->device, u->generation);
            return true;
        }
        if (m->message == WM_COMMAND) {
            RunCommand(static_cast<int>(m->wParam));
            return true;
        }
    }
    return QWidget::event(e);
}

void CDeviceTraceView::OnTraceDeviceUpdate(int layout, int device, uint64_t generation) {
    // The device may have gone (edit mode) since the update was posted.
    if (generation != m_host.DeviceGeneration()) return;
    if (!m_host.Device({layout, device})) return;
    UpdateTrace({layout, device});
}

// Two ways to follow a device. If it is detached or deviates, the marker is put where the device
// reports itself and nothing is stepped. Otherwise the trace is stepped. A background device is
// stepped without drawing, and not at all when detached.
void CDeviceTraceView::UpdateTrace(DeviceKey key) {
    CDeviceInfo* dp = m_host.Device(key);
    if (!dp) return;
    CDeviceInfo& d = *dp;
    const bool isCurrent = key == m_host.CurrentKey();
    TileModel* tile = TileModelOf(key);
    if (isCurrent) {
        if (d.m_bTraceDetached || (tile && tile->m_nDeviationCount > 0)) {
            // The wire where the device says it is.
            ShowCoordinates(d);
            const TraceSets sets = TraceSets::Of(d);
            const int s = tile ? tile->m_nCurrentElement : d.m_nCurrentElement;
            if (s >= 0 && s < sets.Count()) {
                // The marker follows the profile the device uses as its reference, top or bottom;
                // elements of kind 3 and above get no marker.
                const PathElement& e = d.m_bReferenceTop ? sets.Top(s) : sets.Bottom(s);
                if (e.kind < 3) SetMarker(key, s, ComputeWirePoints(d, s, false), d.m_bRunReverse != 0);
            }
            return;
        }
        Step(d, key, true);
    } else {
        if (d.m_bTraceDetached) return;
        Step(d, key, false);
    }
}

void CDeviceTraceView::Step(CDeviceInfo& d, DeviceKey key, bool isCurrent) {
    TraceRunState& run = RunOf(key);
    TileClock clock(TileHostOf(key), TileLogicOf(key));
    TileModel* tile = TileModelOf(key);
    const int reported = tile ? tile->m_nCurrentElement : -1;
    // The count comes from the line LocateLine last analysed and is handed to the run before
    // StepTrace uses it.
    run.jCount = m_nJCount;
    const TraceStepResult r = StepTrace(d, reported, run, clock, isCurrent);
    // Copied after the step, so the tile measures speed from the distance the step has left.
    if (tile) tile->cutLength = d.m_dElementDistance;
    ApplyStep(d, key, r, isCurrent);
}

// Carries out what StepTrace decided. Drawing, code selection and coordinates are for the current
// device; progress, pause and end apply to background devices as well.
void CDeviceTraceView::ApplyStep(CDeviceInfo& d, DeviceKey key, const TraceStepResult& r, bool isCurrent) {
    TileModel* tile = TileModelOf(key);
    ITileHost* th = TileHostOf(key);
    if (isCurrent) {
        if (r.doneFrom >= 0 || r.piece) {
            EnsureBackBuffer();
            // A stale buffer is redrawn as a whole at the next paint, so drawing the single step
            // into it now would be wasted.
            if (!m_pictureDirty) {
                QPainter qp(&m_back);
                qp.setClipRect(m_rcDraw);
                QtPainter p(qp, ToIntRect(m_rcDraw));
                DrawTraceStep(p, d, r);
            }
            update(m_rcDraw);
        }
        // Must come before the remaining count below: LocateLine writes the count of the code line
        // into the same label, and the count from the step has to win.
        if (r.locate) LocateLine();
        if (r.remainingCount) {
            d.m_nRemainingCount = *r.remainingCount;
            SetLabel(TraceLabel::RemainingCount, std::to_string(*r.remainingCount));
        }
        if (r.marker) SetMarker(key, r.markerElement, r.markerPoints, r.markerReverse);
        ShowCoordinates(d);
    }
    if (r.percentChanged && tile) {
        tile->percent = r.percent;
        if (th) th->RedrawProgress();
    }
    if (r.paused) {
        // The machine panel puts the device into the stopped state and gives alert 0.
        m_host.ExecutionStopped(key, 0);
        return;
    }
    // Pause and end return early, so the remaining time is not computed again over the final text
    // that StopSimulationFor has set.
    if (r.finished) {
        StopSimulationFor(key, true);
        return;
    }
    if (r.showRemainingTime) ShowRemainingTime(key);
}

// ---- read-outs -----------------------------------------------------------------------------

void CDeviceTraceView::ShowCoordinates(CDeviceInfo& d) {
    TraceCoordinates c;
    c.x = d.m_nPosX * 0.001;
    c.y = d.m_nPosY * 0.001;
    // Added in 64 bits, because the sum of two 32-bit positions could overflow. Positions are in
    // thousandths: 12345 is shown as 12.345.
    c.xOffset = (int64_t{d.m_nPosX} + d.m_nAuxOffsets[0]) * 0.001;
    c.yOffset = (int64_t{d.m_nPosY} + d.m_nAuxOffsets[1]) * 0.001;
    const bool running = (d.m_nRunState & 0x0F) == 1;
    const uint8_t type = d.m_taskTop.CutMode();
    if ((!running && !d.m_bSimulating) || type > 0) {
        c.u = d.m_nPosU * 0.001;
        c.v = d.m_nPosV * 0.001;
    }
    // Replaces the values just set: in a simulation with a cut mode above 0, U and V are shown
    // relative to the offset X and Y. With U at 10500, X at 10000 and an offset of 200 the
    // read-out is 0.300.
    if (d.m_bSimulating && type > 0) {
        c.u = (d.m_nPosU - (int64_t{d.m_nPosX} + d.m_nAuxOffsets[0])) * 0.001;
        c.v = (d.m_nPosV - (int64_t{d.m_nPosY} + d.m_nAuxOffsets[1])) * 0.001;
    }
    // With cut mode 0, U and V are not shown at all during a run or a simulation.
    if ((running || d.m_bSimulating) && type == 0) c.showU = c.showV = false;
    m_host.ShowCoordinateValues(c);
    if (m_host.OverlayMode() != 0) InvalidateOverlay();
}

void CDeviceTraceView::ShowAuxCoordinates(CDeviceInfo& d) {
    // Passes model numbers 3000 to 3999. The unsigned cast turns a negative number into a very
    // large one, which fails the test.
    if (static_cast<uint32_t>(d.m_nModelNumber) / 1000u != 3) return;
    m_host.ShowAuxValues(d.m_nGratingPos[0] * 0.001, d.m_nGratingPos[1] * 0.001, d.m_nGratingPos[2] * 0.001);
    if (m_host.OverlayMode() != 0) InvalidateOverlay();
}

// Selects the current element's line in the code windows and fills the labels for the line, the
// counter and the remaining count. It also leaves the line's count in m_nJCount for the next step.
void CDeviceTraceView::LocateLine() {
    CDeviceInfo* dp = Current();
    if (!dp) return;
    CDeviceInfo& d = *dp;
    const CEntityData& T = d.m_taskTop;
    const TraceSets sets = TraceSets::Of(d);
    const int c = d.m_nCurrentElement;
    if (c < 0 || sets.Empty()) {
        m_host.SelectCode(0, -1, 0);
        m_host.SelectCode(1, -1, 0);
    } else {
        const bool reverse = d.m_bRunReverse != 0;
        // The text is searched from the last match on, in the direction of the run, so that an
        // earlier line with the same text is not taken first. The position is kept per window and
        // changed only on success.
        auto locate = [&](int window, const CEntityData& set, int32_t& pos) {
            if (c >= static_cast<int>(set.m_arrLines.size())) return;
            const std::string& line = set.m_arrLines[static_cast<size_t>(c)];
            int found = reverse ? FindLineBackward(set.m_strText, line, pos) : FindLineForward(set.m_strText, line, pos);
            // A line not found after the kept position may lie before it
            // (the code was edited): search the whole text once.
            if (found < 0) found = reverse ? FindLineBackward(set.m_strText, line, 0) : FindLineForward(set.m_strText, line, 0);
            if (found < 0) return;
            pos = found;
            m_host.SelectCode(window, found, static_cast<int>(line.size()));
        };
        locate(0, T, d.m_nCodeSearchPos1);
        if (TwoProfileWindows(d) == 2) locate(1, *sets.bottom, d.m_nCodeSearchPos2);
    }
    std::string counter;
    if (T.BodyPending()) {
        // Still being read after a start: the count is known, the lines not yet.
        counter = std::to_string(c + 1) + "/" + std::to_string(T.m_nLineCount);
        SetLabel(TraceLabel::CodeLine, "");
    } else if (sets.Empty()) {
        counter = "0/0";
        SetLabel(TraceLabel::CodeLine, "");
        SetLabel(TraceLabel::RemainingCount, "");
    } else {
        counter = std::to_string(c + 1) + "/" + std::to_string(T.m_nLineCount);
        // Before the run the index is -1. The counter then reads "0/12" for twelve lines, while
        // the first line is already shown.
        const int idx = std::max(c, 0);
        if (c < T.m_nLineCount && idx < static_cast<int>(T.m_arrLines.size())) {
            const CodeLineAnalysis a = AnalyzeCodeLine(T.m_arrLines[static_cast<size_t>(idx)]);
            if (a.isThreeB) {
                // In a real run the device's own count is shown; in a simulation or at rest it
                // comes from the code line.
                if ((d.m_nRunState & 0x0F) == 1 && !d.m_bSimulating) {
                    SetLabel(TraceLabel::RemainingCount, std::to_string(d.m_nRemainingCount));
                } else {
                    // A line without a count shows none, and the count is 0.
                    SetLabel(TraceLabel::RemainingCount, a.remaining.value_or(""));
                    m_nJCount = a.jCount;
                }
            }
            SetLabel(TraceLabel::CodeLine, a.shown);
        } else if (c >= T.m_nLineCount) {
            SetLabel(TraceLabel::CodeLine, "");
        }
    }
    SetLabel(TraceLabel::Counter, counter);
    RunOf(m_host.CurrentKey()).jCount = m_nJCount;
}

void CDeviceTraceView::ShowRemainingTime(DeviceKey key) {
    CDeviceInfo* dp = m_host.Device(key);
    if (!dp) return;
    CDeviceInfo& d = *dp;
    TraceRunState& run = RunOf(key);
    TileModel* tile = TileModelOf(key);
    // Brings the run's totals up to date first, as the input below may be taken from them.
    UpdateRunTotals(d, run);
    if (tile) {
        RemainingTimeInput in;
        in.cutSpeed = tile->linkSpeed;
        in.cutSpeedValid = tile->linkSpeedValid;
        in.jumpSpeed = tile->transferSpeed;
        in.jumpSpeedValid = tile->transferSpeedValid;
        // The tile's totals cover the run's own segment range; the trace's
        // cover the program from the start segment on.
        in.total = tile->runLengthsSet ? tile->runTotalLength : run.totalLength;
        in.cutting = tile->runLengthsSet ? tile->runCuttingLength : run.cuttingLength;
        in.distance = d.m_dElementDistance;
        in.cutDone = d.m_dCutDone;
        in.jumpDone = d.m_dJumpDone;
        in.simulating = d.m_bSimulating != 0;
        in.cutTimer = run.cutTimer;
        in.jumpTimer = run.jumpTimer;
        // If no time can be computed or formatted, the previous text is kept and shown again, so
        // the label does not flicker between a value and nothing.
        if (const auto s = RemainingSeconds(in)) {
            if (const auto text = FormatRemainingTime(*s, run.showSeconds)) {
                run.remainingText = *text;
                tile->m_strRemaining = *text;
                run.timeTextChanged = true;
                if (key == m_host.CurrentKey()) ShowRateText(d);
            }
        }
    }
    if (key == m_host.CurrentKey()) SetLabel(TraceLabel::RemainingTime, run.remainingText);
}

void CDeviceTraceView::ShowRateText(CDeviceInfo& d) {
    TileModel* tile = TileModelOf(m_host.CurrentKey());
    // Without a valid speed the efficiency is computed from 0, not from the last measured value.
    const double v = tile && tile->linkSpeedValid ? tile->linkSpeed : 0.0;
    SetLabel(TraceLabel::Efficiency,
             std::to_string(EfficiencyValue(d.m_fEfficiencyHeight, v, d.m_taskTop.m_bUnitMM != 0)));
}

// ---- simulation ----------------------------------------------------------------------------

void CDeviceTraceView::SetPickRequest(const TracePickRequest& request) {
    // Kept as plain numbers. The hover code compares the reverse flag with exactly 0 and 1, so it
    // must hold no other value.
    m_nPickMode = static_cast<int>(request.mode);
    m_bPickSimulated = request.simulated ? 1 : 0;
    m_bPickReverse = request.reverse ? 1 : 0;
    m_nPickStopOption = request.stopOption;
}

void CDeviceTraceView::StartSimulation() {
    const DeviceKey key = m_host.CurrentKey();
    CDeviceInfo* dp = m_host.Device(key);
    if (!dp) return;
    CDeviceInfo& d = *dp;
    // Refused while simulating, without a program, and whenever the low four bits of the run state
    // are not zero, so a device at work is not disturbed.
    if (d.m_bSimulating || d.m_taskTop.m_arrElements.empty() || (d.m_nRunState & 0x0F) != 0) return;
    // The step follows the scale at the start: a scale of 0.02 gives 0.06 per tick. The mouse
    // wheel changes it during the simulation.
    const double step = 3.0 * d.m_taskTop.m_dScale;
    d.m_dElementStep = step;
    d.m_dElementDistance = step;
    d.m_nCodeSearchPos1 = d.m_nCodeSearchPos2 = 0;
    d.m_nCurrentElement = SimulationStartElement(d);
    m_bSimulating = 1;
    d.m_bSimulating = 1;
    d.m_bTraceDetached = 0;
    TraceRunState& run = RunOf(key);
    // Clears everything left from the last run, including the finished mark, before the totals are
    // taken again.
    run = TraceRunState{};
    d.m_dJumpDone = d.m_dCutDone = 0.0;
    UpdateRunTotals(d, run);
    InvalidatePicture();
    // Called directly, so the first step is visible at once and not only after the first timer
    // interval.
    UpdateTrace(key);
    ITileHost* th = TileHostOf(key);
    if (th) {
        th->ArmTimer(13, 200);
        th->ArmTimer(2, 500);
        d.m_nJobStartTick = static_cast<int32_t>(th->Now());
    }
    if (TileModel* tile = TileModelOf(key)) {
        tile->linkSpeed = tile->transferSpeed = 0.0;
        tile->linkSpeedValid = tile->transferSpeedValid = false;
        // All speed samples start from the same tick and length 0; otherwise the first one would
        // include the time since the last run.
        tile->lastLinkTick = tile->lastTransferTick = tile->lastSpeedTick = th ? th->Now() : 0;
        tile->lastLinkLength = tile->lastTransferLength = tile->lastSpeedLength = 0.0;
        tile->m_strRunTime = "00:00";
        tile->m_strRemaining.clear();
    }
    d.m_nJobSeconds = 0;
    SetLabel(TraceLabel::RemainingTime, "");
    SetLabel(TraceLabel::Elapsed, "00:00");
    d.m_nRunState = 1;
    // Bits 0x0C mark the run and 0x02 the forward direction: starting from 0, a forward run gives
    // 0x0E and a reverse run 0x0C.
    d.m_nMachineBits |= 0x0C;
    if (d.m_bRunReverse)
        d.m_nMachineBits &= static_cast<uint8_t>(~0x02);
    else
        d.m_nMachineBits |= 0x02;
    m_host.RefreshMachinePanel();
}

// Takes a device number in the current layout; the form with a full key below does the work.
void CDeviceTraceView::StopSimulation(int device, bool completed) {
    StopSimulationFor({m_host.CurrentKey().layout, device}, completed);
}

// Ends a run for any device, current or not. Timers stop first so that no tick arrives during the
// clean-up. The device's simulating flag is cleared near the end, because the steps before it
// still depend on it.
void CDeviceTraceView::StopSimulationFor(DeviceKey key, bool completed) {
    CDeviceInfo* dp = m_host.Device(key);
    if (!dp) return;
    CDeviceInfo& d = *dp;
    ITileHost* th = TileHostOf(key);
    if (th) {
        th->KillTimer(13);
        th->KillTimer(14);
        th->KillTimer(15);
    }
    TraceRunState& run = RunOf(key);
    run.cutTimer = run.jumpTimer = false;
    // Back to the start of the run: start segment 1 gives element 0.
    d.m_nCurrentElement = d.m_nRunStartSegment - 1;
    if (key == m_host.CurrentKey()) {
        m_host.SelectCode(0, -1, 0);
        m_host.SelectCode(1, -1, 0);
        m_marker.visible = false;
        InvalidatePicture();
    }
    if (TileModel* tile = TileModelOf(key)) {
        if (completed) {
            tile->percent = 100;
            tile->m_strRemaining = "00:00s";
            run.remainingText = "00:00s";
        } else {
            // Stands for no progress, in contrast to the 100 of a completed run.
            tile->percent = -1;
            tile->m_strRemaining.clear();
            run.remainingText.clear();
        }
        run.shownPercent = tile->percent;
        // The time left shown is the run's end: nothing left, or none.
        if (key == m_host.CurrentKey()) SetLabel(TraceLabel::RemainingTime, run.remainingText);
    }
    if (th) {
        th->RedrawProgress();
        th->RedrawLinkBox();
    }
    // A finished run keeps its trace until the next start.
    run.finishedProgram = completed ? d.m_taskTop.m_arrElements.data() : nullptr;
    run.finishedCount = completed ? d.m_taskTop.m_arrElements.size() : 0;
    if (key == m_host.CurrentKey()) InvalidatePicture();
    if (completed) m_host.AnnounceAlarm(key, 1);
    if (m_bRestoreSelection) {
        // Cleared before the call, so a stop reached from within SelectDevice would not select
        // again.
        m_bRestoreSelection = 0;
        m_host.SelectDevice(m_nRestoreLayout, m_nRestoreDevice, m_nRestoreMode);
    }
    // Relies on the simulating flag still being set; cleared earlier, a simulated real device
    // would stay in the running state.
    if (m_host.IsVirtual(d) || d.m_nAddress == 255 || d.m_bSimulating) {
        d.m_nRunState = 0;
        // Takes the run bits away and returns to forward, so 0x0E and 0x0C both become 0x02.
        d.m_nMachineBits = static_cast<uint8_t>((d.m_nMachineBits & ~0x0C) | 0x02);
        m_host.RefreshMachinePanel();
    }
    run.totalsFor[2] = -2;  // the totals are taken again for the next run
    UpdateRunTotals(d, run);
    // Saved before the flag is cleared, because the decision to send the stop command needs the
    // old value.
    const bool wasSimulating = d.m_bSimulating != 0;
    d.m_bSimulating = 0;
    m_bSimulating = 0;
    // The controller leaves its own simulation; a device that never began one
    // (the virtual device) has nothing to stop.
    if (m_host.LinkOpen() && !d.m_bOffline && (wasSimulating || !m_host.IsVirtual(d)))
        m_host.SendDeviceCommand(key, DeviceCommand{125, {}, 5, true});
}

void CDeviceTraceView::OnCancelSimulation() {
    const DeviceKey key = m_host.CurrentKey();
    CDeviceInfo* dp = m_host.Device(key);
    if (!dp) return;
    CDeviceInfo& d = *dp;
    ITileHost* th = TileHostOf(key);
    // The view has a flag of its own besides the device's. This part also clears a simulation flag
    // of the view when the current device is not simulating.
    if (m_bSimulating) {
        d.m_nCurrentElement = -1;
        if (th) th->KillTimer(13);
        m_bSimulating = 0;
    }
    if (d.m_bSimulating) {
        d.m_nCurrentElement = -1;
        if (th) {
            th->KillTimer(13);
            th->KillTimer(14);
            th->KillTimer(15);
        }
        // With the element at -1 this removes the selection in the code windows. It must run
        // before StopSimulationFor, which puts the element back to the start.
        LocateLine();
        StopSimulationFor(key, false);
    }
    d.m_bSimulating = 0;
    InvalidatePicture();
}

// ---- commands ------------------------------------------------------------------------------

void CDeviceTraceView::OnRefreshTrace() {
    const DeviceKey key = m_host.CurrentKey();
    CDeviceInfo* d = m_host.Device(key);
    if (!d) return;
    // Together with the zeroed deviation count this lets UpdateTrace step the trace again instead
    // of only placing the marker.
    d->m_bTraceDetached = 0;
    if (TileModel* tile = TileModelOf(key)) {
        tile->m_bResync = 1;
        tile->m_nDeviationCount = 0;
    }
}

void CDeviceTraceView::OnCopyProgram() {
    CDeviceInfo* d = Current();
    if (!d) return;
    const std::string text =
        ComposeCopyText(TwoProfileWindows(*d) == 2, m_host.CodeWindowText(0), m_host.CodeWindowText(1));
    // The message appears only if the clipboard has accepted the text.
    if (!m_host.SetClipboardText(QString::fromStdString(text))) return;
    m_host.ShowMessage(QStringLiteral("已将代码存入剪贴板"));
}

void CDeviceTraceView::OnClearThreadingMarks() {
    CDeviceInfo* d = Current();
    if (d && ClearThreadingMarks(d->m_taskTop)) InvalidatePicture();
}

void CDeviceTraceView::OnAxisViewChanged() {
    Fit();
    m_host.MarkAllDevicesForRefit();
    // Must follow the marking of all devices: the current one was fitted just above, so its
    // pending mark is taken back.
    if (CDeviceInfo* d = Current()) d->m_bViewFitPending = 0;
    InvalidatePicture();
}

// The common entry for the context menu and for posted WM_COMMAND messages; unknown numbers are
// ignored.
void CDeviceTraceView::RunCommand(int id) {
    switch (id) {
        case ID_TRACE_SIMULATE: StartSimulation(); break;
        case ID_TRACE_CANCEL_SIMULATION: OnCancelSimulation(); break;
        case ID_TRACE_REFRESH: OnRefreshTrace(); break;
        case ID_TRACE_TAPER_CALC: m_host.OpenTaperCalc(); break;
        case ID_TRACE_COPY: OnCopyProgram(); break;
        case ID_TRACE_CLEAR_MARKS: OnClearThreadingMarks(); break;
        case ID_AXIS_VIEW_CHANGED: OnAxisViewChanged(); break;
        default: break;
    }
}

// The states are taken once, when the menu is built. The caller deletes the menu; otherwise it
// would live as long as the view, which is its parent.
QMenu* CDeviceTraceView::BuildContextMenu() {
    auto* menu = new QMenu(this);
    CDeviceInfo* d = Current();
    TraceMenuState s;
    if (d) s = TraceMenuEnables(m_bSimulating != 0, *d, m_host.ReadBackQueued(m_host.CurrentKey()));
    auto add = [&](int id, const QString& text, bool enabled) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    };
    add(ID_TRACE_SIMULATE, QStringLiteral("轨迹仿真演示"), s.start);
    add(ID_TRACE_CANCEL_SIMULATION, QStringLiteral("取消仿真演示"), s.cancel);
    menu->addSeparator();
    add(ID_TRACE_REFRESH, QStringLiteral("刷新跟踪图形"), s.refresh);
    add(ID_TRACE_COPY, QStringLiteral("复制加工程序到剪贴板"), true);
    menu->addSeparator();
    add(ID_TRACE_TAPER_CALC, QStringLiteral("锥度参数及调整计算"), true);
    menu->addSeparator();
    add(ID_TRACE_CLEAR_MARKS, QStringLiteral("消除自动穿丝未割孔标记"), true);
    return menu;
}

// ---- mouse ---------------------------------------------------------------------------------

void CDeviceTraceView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        m_ptPanLast = e->position().toPoint();
        m_bPanning = 1;
        setCursor(Qt::OpenHandCursor);
    } else if (e->button() == Qt::RightButton) {
        QMenu* menu = BuildContextMenu();
        // Blocks until the menu closes. A chosen command runs through the action's signal before
        // the menu is deleted.
        menu->exec(mapToGlobal(e->position().toPoint()));
        delete menu;
    } else if (e->button() == Qt::LeftButton) {
        PickClick();
    }
    QWidget::mousePressEvent(e);
}

void CDeviceTraceView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        m_bPanning = 0;
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(e);
}

void CDeviceTraceView::mouseMoveEvent(QMouseEvent* e) {
    // While panning, the picture moves by the distance since the last event and no hover is
    // measured, as the result would belong to a view already shifted.
    if (m_bPanning) {
        const QPoint p = e->position().toPoint();
        if (CDeviceInfo* d = Current())
            ZoomAtPoint(d->m_taskTop, p.x() - m_ptPanLast.x(), p.y() - m_ptPanLast.y(), ToIntRect(m_rcDraw), 1.0, 0,
                        m_host.Presets());
        m_ptPanLast = p;
        InvalidatePicture();
    } else {
        StartHover(e->position().toPoint());
    }
    QWidget::mouseMoveEvent(e);
}

void CDeviceTraceView::mouseDoubleClickEvent(QMouseEvent* e) {
    CDeviceInfo* d = Current();
    // Either flag is enough to stop; a double click refits the view only when no simulation is on.
    if (d && (m_bSimulating || d->m_bSimulating)) {
        StopSimulationFor(m_host.CurrentKey(), false);
    } else if (d) {
        Fit();
        InvalidatePicture();
    }
    QWidget::mouseDoubleClickEvent(e);
}

// During a simulation the wheel changes the speed, otherwise the zoom. Both use 1.5 and 2/3, which
// cancel out: a step of 0.06 goes up to 0.09 and back to 0.06. At 0.001 or less the step is not
// reduced further, so it cannot shrink to nothing.
void CDeviceTraceView::WheelTurn(int delta, QPoint pos, bool shift) {
    CDeviceInfo* d = Current();
    if (!d || delta == 0) return;
    if (d->m_bSimulating || (shift && m_bSimulating)) {
        if (delta > 0)
            d->m_dElementStep *= 1.5;
        else if (d->m_dElementStep > 0.001)
            d->m_dElementStep *= 2.0 / 3.0;
        return;
    }
    if (!m_viewReady) return;
    // Turning down passes 1.5 and turning up 2/3, with the mouse position as the point to zoom at.
    ZoomAtPoint(d->m_taskTop, pos.x(), pos.y(), ToIntRect(m_rcDraw), delta < 0 ? 1.5 : 2.0 / 3.0, 2, m_host.Presets());
    InvalidatePicture();
}

void CDeviceTraceView::wheelEvent(QWheelEvent* e) {
    WheelTurn(e->angleDelta().y(), e->position().toPoint(), e->modifiers() & Qt::ShiftModifier);
    // Accepted in every case, so a parent widget does not scroll as well.
    e->accept();
}

}  // namespace sparvik
