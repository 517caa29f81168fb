/*
 * Shows one device as a tile: a miniature of its path, lamps, a run-state arrow, progress and link
 * boxes, and a frame. Messages posted to the tile return through event() and go to m_logic, which
 * also receives the timer ticks. The miniature is kept as an image, rebuilt whole when the size or
 * direction changes and otherwise patched as position reports arrive; the finished part of the
 * current element is painted over it at each paint. Mouse input becomes calls on m_services, and
 * where that is null such calls are skipped.
 */
#include "comm/ui/device_panel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "config/system_info.h"
#include "core/geometry.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

const QColor kTileBack(192, 220, 192);
const QColor kSelectedBack(144, 192, 130);
// Also used for the frame of a selected tile and for lampC, so a change here reaches further than
// the offline lamps.
const QColor kOfflineRed(200, 0, 0);
const QColor kGrey(150, 150, 150);
const QColor kGreen(0, 220, 0);
const QColor kBlue(50, 50, 200);
const QColor kYellow(230, 230, 10);
const QColor kDownloadRed(200, 80, 80);
const QColor kDarkGrey(65, 65, 65);
const QColor kFrameBrown(179, 123, 58);
const QColor kArrowBlue(0, 66, 156);
const QColor kLampGrey(85, 85, 85);
const QColor kProgressBack(193, 193, 193);
const QColor kTrackBack(10, 50, 180);
const QColor kLeadGrey(160, 160, 150);
const QColor kUncutRed(250, 60, 60);

// event() decides on its cast by this number alone, so no other kind of event sent to a tile may
// use it.
const QEvent::Type kPanelEventType = static_cast<QEvent::Type>(QEvent::User + 200);

// Holds its own copy of the message, so the sender's may go away before the event is delivered.
struct PanelEvent : QEvent {
    explicit PanelEvent(PanelMessage m) : QEvent(kPanelEventType), msg(std::move(m)) {}
    PanelMessage msg;
};

// QRect::right() is left + width - 1, which is why painters that measure from the right edge add
// 1. With left 10 and width 30, right() is 39 and a 10 pixel bar at that end starts at 30.
QRect Q(const TileRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Kind 1 is drawn as a straight line and kind 2 as an arc. Other kinds are skipped but keep their
// index, so positions in the list still match the current element number.
bool Drawable(const PathElement& e) { return e.kind == 1 || e.kind == 2; }

}  // namespace

CDevicePanel::CDevicePanel(QWidget* parent, CSystemInfo& system, int layout, int device, int controlId,
                           ITileServices* services)
    : QWidget(parent), m_system(system), m_services(services), m_nControlId(controlId) {
    m_model.m_nLayout = layout;
    m_model.m_nDevice = device;
    setObjectName(QStringLiteral("tile%1").arg(controlId));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // The tip text finds the device through the layout and device numbers, so they must be set
    // before this call.
    UpdateTip();
}

CDevicePanel::~CDevicePanel() {
    CDeviceInfo& d = Device();
    // The device may point to another tile by now, and that link must survive this one's
    // destruction.
    if (d.m_pPanel == this) d.m_pPanel = nullptr;
    // A local-serial device whose port is open ends its link here.
    if (d.m_nTransferMode == kTransferLocalSerial && m_services && m_services->Serial() &&
        m_services->Serial()->IsOpen(m_model.m_nLayout, m_model.m_nDevice))
        m_logic.OnPanelLinkClosed();
}

// Looks the device up at each call instead of keeping a pointer. The layout and device numbers
// must name an existing device, because the result is dereferenced at once.
CDeviceInfo& CDevicePanel::Device() { return *m_system.GetDevice(m_model.m_nLayout, m_model.m_nDevice); }

// postEvent() may be called from any thread. The message is handled later by event() on the tile's
// own thread, and Qt's queue owns and deletes the event.
void CDevicePanel::PostPanelMessage(const PanelMessage& msg) {
    QCoreApplication::postEvent(this, new PanelEvent(msg));
}

// A QTimer has to be started and stopped on the thread it lives in, so a request from elsewhere
// travels as a message. DispatchPanel() gives it to m_logic and does nothing further with it.
void CDevicePanel::PostTimerRequest(int id, uint32_t ms, bool kill) {
    PanelMessage m;
    m.kind = kill ? PanelMessage::kKillTimer : PanelMessage::kArmTimer;
    m.timerId = id;
    m.timerMs = ms;
    PostPanelMessage(m);
}

// m_logic handles the message first; the rest only concerns local-serial devices. A download
// start, or a transfer message with wParam 0, calls ShowSerialSend with -1, while wParam 2 with a
// done or failed result passes that result code instead.
void CDevicePanel::DispatchPanel(const PanelMessage& msg) {
    m_logic.Dispatch(msg);
    if (msg.kind != PanelMessage::kPanel || !m_services || !m_system.GetDevice(m_model.m_nLayout, m_model.m_nDevice))
        return;
    if (Device().m_nTransferMode != kTransferLocalSerial) return;
    if (msg.message == WM_PANEL_DOWNLOAD_START || (msg.message == WM_PANEL_TRANSFER && msg.wParam == 0)) {
        m_services->ShowSerialSend(m_model.m_nLayout, m_model.m_nDevice, -1);
    } else if (msg.message == WM_PANEL_TRANSFER && msg.wParam == 2 &&
               (msg.lParam == kResultDownloadDone || msg.lParam == kResultDownloadFailed)) {
        m_services->ShowSerialSend(m_model.m_nLayout, m_model.m_nDevice, static_cast<int>(msg.lParam));
    }
}

bool CDevicePanel::event(QEvent* e) {
    if (e->type() == kPanelEventType) {
        DispatchPanel(static_cast<PanelEvent*>(e)->msg);
        return true;
    }
    return QWidget::event(e);
}

// ---- timers ---------------------------------------------------------------------

void CDevicePanel::ArmTimer(int id, uint32_t ms) {
    // The first use of an id creates its entry and one timer, which the tile owns as its parent.
    // Later calls reuse that timer: start() restarts a running one with the new period, and it
    // repeats until KillTimer().
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { m_logic.OnTimer(id); });
    }
    // start() takes an int, so longer periods are cut to the largest int. Unclamped, 3000000000 ms
    // would turn into a negative number.
    t->start(static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)));
}

// Only stops the timer and keeps it for the next ArmTimer(). An entry in the map therefore does
// not mean a running timer, and TimerArmed() has to ask isActive().
void CDevicePanel::KillTimer(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second) it->second->stop();
}

bool CDevicePanel::TimerArmed(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

int CDevicePanel::TimerPeriod(int id) const {
    auto it = m_timers.find(id);
    // TimerArmed() comes first, so the iterator is used only when it points to a live timer; a
    // stopped or unknown id gives -1.
    return TimerArmed(id) ? it->second->interval() : -1;
}

// ---- host --------------------------------------------------------------------------

std::string CDevicePanel::TipText() const {
    // Device() is not const, so const methods such as this one look the device up themselves.
    return ComposeTipText(*m_system.GetDevice(m_model.m_nLayout, m_model.m_nDevice), m_model);
}

void CDevicePanel::UpdateTip() { setToolTip(FromCp936(TipText())); }
void CDevicePanel::Log(const std::string& text) { LogTransferEvent(m_system, Device(), text); }
uint32_t CDevicePanel::Now() { return TickCount(); }
bool CDevicePanel::LinkOpen() { return m_services && m_services->LinkOpen(); }
bool CDevicePanel::IsCurrentDevice() {
    return m_services && m_services->IsCurrentDevice(m_model.m_nLayout, m_model.m_nDevice);
}
bool CDevicePanel::IsSelectionBusy() { return m_services && m_services->IsSelectionBusy(); }
void CDevicePanel::EnableTransferButton() {
    if (m_services) m_services->EnableTransferButton();
}
void CDevicePanel::ServiceSendQueue() {
    if (m_services) m_services->ServiceSendQueue();
}
SendEngine* CDevicePanel::Engine() { return m_services ? m_services->Engine() : nullptr; }
ICommContext* CDevicePanel::Context() { return m_services ? m_services->Context() : nullptr; }
ISerialJobs* CDevicePanel::Serial() { return m_services ? m_services->Serial() : nullptr; }
void CDevicePanel::SetRunTimeLabel(const std::string& t) {
    // Only the current device's tile passes its text on, so tiles running in the background do not
    // overwrite the label.
    if (m_services && IsCurrentDevice()) m_services->SetRunTimeLabel(t);
}
void CDevicePanel::SetSpeedLabel(const std::string& t) {
    if (m_services && IsCurrentDevice()) m_services->SetSpeedLabel(t);
}
void CDevicePanel::StopSimulation() {
    if (m_services) m_services->StopSimulation(m_model.m_nLayout, m_model.m_nDevice);
}
void CDevicePanel::TraceDeviceUpdate() {
    if (m_services) m_services->TraceDeviceUpdate(m_model.m_nLayout, m_model.m_nDevice);
}
void CDevicePanel::ShowRemainingTime() {
    if (m_services) m_services->ShowRemainingTime(m_model.m_nLayout, m_model.m_nDevice);
}

// ---- geometry and the miniature --------------------------------------------------------

void CDevicePanel::resizeEvent(QResizeEvent*) { EnsureGeometry(); }

// A hidden tile gets its resize event only when shown; painting and tests
// may come first.
void CDevicePanel::EnsureGeometry() {
    // An unchanged size ends here, which keeps repaints from rebuilding the image. A changed path
    // at the same size is not noticed here; RepaintNow() covers that case.
    if (m_geometry.client == TileRect{0, 0, width(), height()}) return;
    m_geometry = ComputeTileGeometry({0, 0, width(), height()});
    BuildTrackImage();
}

const TileGeometry& CDevicePanel::Geometry() {
    EnsureGeometry();
    return m_geometry;
}

void CDevicePanel::ShowOperatorMessage(const std::string& text) {
    if (m_services) m_services->ShowInfo(text);
}

void CDevicePanel::RepaintNow() {
    // Does not go through EnsureGeometry(), which would build the image on a size change and so
    // have it built twice with the call below.
    if (!(m_geometry.client == TileRect{0, 0, width(), height()})) m_geometry = ComputeTileGeometry({0, 0, width(), height()});
    BuildTrackImage();
    update();
}

void CDevicePanel::ApplyTileRect(int shiftX, int shiftY) {
    const DeviceRect& r = Device().m_rcPanel;
    // Reversed or empty edges still give a tile of one pixel: left 40 and right 30 make a width of
    // 1. The shift moves only the widget, not the stored rectangle.
    setGeometry(r.left + shiftX, r.top + shiftY, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
    update();
}

// Judges by the state the image shows, not by the model. With element 3 current, a forward run has
// passed 0 to 2 and a reverse run has passed 4 onwards; the current element counts as not passed
// either way, and a negative current passes none.
bool CDevicePanel::Passed(int i) const {
    const int cur = m_nShownElement;
    return m_bShownForward ? i < cur : (cur >= 0 && i > cur);
}

QColor CDevicePanel::OwnColour(const PathElement& e) const {
    return (e.moveFlags & 0x0F) == 1 ? kLeadGrey : Qt::white;
}

void CDevicePanel::DrawElement(QPainter& p, const PathElement& e, const QColor& c) const {
    p.setPen(QPen(c, 1));
    if (e.kind == 1) {
        p.drawLine(m_proj.Map(e.start.x, e.start.y), m_proj.Map(e.end.x, e.end.y));
        return;
    }
    // Arcs as short chords: a few pixels each on the miniature.
    const double pixels = std::fabs(e.sweep) * e.radius * m_proj.scale;
    // One chord for about three pixels of arc length. A quarter circle of radius 50 at scale 0.6
    // is about 47 pixels long and gets 15 chords.
    const int n = std::clamp(static_cast<int>(pixels / 3.0), 2, 64);
    QPointF prev = m_proj.Map(e.start.x, e.start.y);
    for (int k = 1; k <= n; ++k) {
        const double a = e.startAngle + e.sweep * k / n;
        // The last chord ends on the stored end point, not a computed one, so rounding leaves no
        // gap before the next element.
        const QPointF q = k == n ? m_proj.Map(e.end.x, e.end.y)
                                 : m_proj.Map(e.centre.x + e.radius * std::cos(a), e.centre.y + e.radius * std::sin(a));
        p.drawLine(prev, q);
        prev = q;
    }
}

void CDevicePanel::BuildTrackImage() {
    const TileRect& area = m_geometry.trackArea;
    // Cleared first, so each early return below leaves it false. DrawCurrentSplit() then draws
    // nothing, and the next position report tries a full build again.
    m_proj.valid = false;
    if (area.Width() <= 0 || area.Height() <= 0) {
        m_trackImage = QImage();
        return;
    }
    m_trackImage = QImage(area.Width(), area.Height(), QImage::Format_RGB32);
    m_trackImage.fill(kTrackBack);
    CDeviceInfo& d = Device();
    const auto& els = d.m_taskTop.m_arrElements;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const PathElement& e : els) {
        if (!Drawable(e)) continue;
        for (const Point3& pt : {e.start, e.end}) {
            minX = std::min(minX, pt.x), maxX = std::max(maxX, pt.x);
            minY = std::min(minY, pt.y), maxY = std::max(maxY, pt.y);
        }
        // Takes the box of the full circle, which surely holds the arc but may be larger: a
        // quarter arc of radius 100 reserves 200 by 200. Long, flat arcs therefore shrink the
        // whole miniature.
        if (e.kind == 2) {
            minX = std::min(minX, e.centre.x - e.radius), maxX = std::max(maxX, e.centre.x + e.radius);
            minY = std::min(minY, e.centre.y - e.radius), maxY = std::max(maxY, e.centre.y + e.radius);
        }
    }
    // The limits start out inverted, so they are still crossed when no element was drawable; the
    // plain background stays.
    if (minX > maxX) return;
    const double w = area.Width() - 8.0, h = area.Height() - 8.0;
    if (w <= 0 || h <= 0) return;
    // The tiny minimum avoids a division by zero when the path is a single horizontal or vertical
    // line.
    const double spanX = std::max(maxX - minX, 1e-9), spanY = std::max(maxY - minY, 1e-9);
    // The smaller ratio fits both directions without distortion, and the slack is split evenly.
    // With 200 by 100 pixels free and a path of 400 by 100, the scale is 0.5 and the 50 pixel high
    // drawing has 25 spare on each side.
    m_proj.scale = std::min(w / spanX, h / spanY);
    m_proj.ox = 4.0 + (w - spanX * m_proj.scale) / 2 - minX * m_proj.scale;
    m_proj.oy = 4.0 + (h - spanY * m_proj.scale) / 2 - minY * m_proj.scale;
    m_proj.bottom = area.Height();
    m_proj.valid = true;
    // These two record what the image shows. Passed() reads them, so they must be set before the
    // elements are drawn.
    m_nShownElement = m_model.m_nCurrentElement;
    m_bShownForward = d.m_bRunReverse == 0;
    QPainter p(&m_trackImage);
    const bool deviation = d.m_bDeviation != 0;
    for (size_t i = 0; i < els.size(); ++i) {
        const PathElement& e = els[i];
        if (!Drawable(e)) continue;
        DrawElement(p, e, deviation || Passed(static_cast<int>(i)) ? OwnColour(e) : kUncutRed);
    }
}

void CDevicePanel::OnPositionReport() {
    CDeviceInfo& d = Device();
    const int cur = m_model.m_nCurrentElement;
    const bool forward = d.m_bRunReverse == 0;
    // A change of direction swaps which side of the current element counts as passed, so patching
    // a few elements would not be enough.
    if (!m_proj.valid || forward != m_bShownForward || d.m_bDeviation) {
        BuildTrackImage();
        update(Q(m_geometry.trackArea));
        return;
    }
    const auto& els = d.m_taskTop.m_arrElements;
    const int n = static_cast<int>(els.size());
    // Covers the old and the new current element and those between, in either direction. Going
    // forward from 2 to 5 redraws 2 to 5: elements 2, 3 and 4 take their own colour and 5 stays
    // red. If both are -1 or the list is empty, lo is 0 and hi is -1, and nothing is drawn.
    const int lo = std::clamp(std::min(cur, m_nShownElement), 0, n), hi = std::clamp(std::max(cur, m_nShownElement), -1, n - 1);
    // Must follow the range, which needs the old value, and precede the loop, where Passed() needs
    // the new one.
    m_nShownElement = cur;
    if (lo <= hi) {
        QPainter p(&m_trackImage);
        for (int i = lo; i <= hi; ++i) {
            const PathElement& e = els[static_cast<size_t>(i)];
            if (Drawable(e)) DrawElement(p, e, Passed(i) ? OwnColour(e) : kUncutRed);
        }
    }
    // Asked for even if the element is the same, because the position within it may have moved and
    // DrawCurrentSplit() follows it at the next paint.
    update(Q(m_geometry.trackArea));
}

// Draws on the tile and not into the image, so the image holds whole elements only and no partial
// cut has to be erased from it.
void CDevicePanel::DrawCurrentSplit(QPainter& p) {
    CDeviceInfo& d = Device();
    const int cur = m_nShownElement;
    const auto& els = d.m_taskTop.m_arrElements;
    if (!m_proj.valid || cur < 0 || cur >= static_cast<int>(els.size())) return;
    // Only the low four bits of the run state count here, so 1 and 17 (0x11) both pass.
    if ((d.m_nRunState & 0x0F) != 1 || m_model.m_bResync || d.m_bDeviation) return;
    const PathElement& e = els[static_cast<size_t>(cur)];
    if (!Drawable(e)) return;
    // With m_bUnitMM set, the position is in thousandths of the path's unit, so 12500 becomes
    // 12.5; otherwise it is used unscaled.
    const double k = d.m_taskTop.m_bUnitMM ? 0.001 : 1.0;
    const Point3 at{d.m_nPosX * k, d.m_nPosY * k, 0.0};
    PathElement done{}, rest{};
    const bool forward = d.m_bRunReverse == 0;
    if (!SplitElementAtPoint(e, forward ? 0 : 1, at, done, rest, true, d.m_taskTop.m_bUnitMM != 0, GeomTolerance{}))
        return;
    done.radius = rest.radius = e.radius;
    p.save();
    // The projection counts from the corner of the image, so the painter is moved to where the
    // image sits on the tile.
    p.translate(m_geometry.trackArea.left, m_geometry.trackArea.top);
    p.setClipRect(QRect(0, 0, m_geometry.trackArea.Width(), m_geometry.trackArea.Height()));
    DrawElement(p, done, OwnColour(e));
    p.restore();
}

// ---- painting ---------------------------------------------------------------------------

QColor CDevicePanel::Background() const {
    return m_system.GetDevice(m_model.m_nLayout, m_model.m_nDevice)->m_bSelected ? kSelectedBack : kTileBack;
}

void CDevicePanel::DrawLamps(QPainter& p) {
    CDeviceInfo& d = Device();
    const QColor back = Background();
    QColor left = back, right = back;
    // Without an address both lamps keep the background colour and so disappear. Offline comes
    // next and turns both red, whatever the store and download flags say.
    if (d.m_nAddress != kNoAddress) {
        if (d.m_bOffline)
            left = right = kOfflineRed;
        else {
            left = d.m_bStoreDone ? kGreen : m_model.m_nTransferState == kTileStore ? kBlue : kGrey;
            right = (d.m_bDownloadDone || (d.m_bDirectRunning && m_model.m_nTransferState == kTileDirectSend))
                        ? kYellow
                        : kGrey;
        }
    }
    p.fillRect(Q(m_geometry.leftLamp), left);
    p.fillRect(Q(m_geometry.rightLamp), right);
    // Depends on bit 0x04 alone, so it can be lit even when the device is offline or has no
    // address.
    p.fillRect(Q(m_geometry.lampC), (d.m_nMachineBits & 0x04) ? kOfflineRed : kLampGrey);
}

void CDevicePanel::DrawArrow(QPainter& p) {
    const QRect r = Q(m_geometry.arrowBox);
    // Compares the whole value, unlike the tests on the low four bits elsewhere: 1 draws the
    // arrow, 17 two bars, and other values a grey box. When timer 2 is not armed the arrow is
    // drawn steadily, so a stopped clock cannot leave it blinked out.
    const uint8_t state = Device().m_nRunState;
    if (state == 1) {
        p.fillRect(r, Background());
        // The arrow blinks with the run clock's toggle.
        if (m_model.blinkCounter == 0 || !TimerArmed(2)) {
            QPolygon tri;
            tri << r.topLeft() << QPoint(r.left(), r.bottom()) << QPoint(r.right(), r.center().y());
            p.setPen(Qt::NoPen);
            p.setBrush(kArrowBlue);
            p.drawPolygon(tri);
            p.setBrush(Qt::NoBrush);
        }
    } else if (state == 17) {
        p.fillRect(r, Background());
        // A box 20 pixels wide gets bars of 6 pixels at both ends and a gap of 8.
        const int third = std::max(1, r.width() / 3);
        p.fillRect(QRect(r.left(), r.top(), third, r.height()), kArrowBlue);
        p.fillRect(QRect(r.right() + 1 - third, r.top(), third, r.height()), kArrowBlue);
    } else {
        p.fillRect(r, kLampGrey);
    }
}

void CDevicePanel::DrawFrame(QPainter& p) {
    const bool selected = Device().m_bSelected != 0;
    // Shown on odd counts while timer 16 runs, so the frame alternates between this look and the
    // normal one.
    const bool highlight = TimerArmed(16) && (m_model.blinkCounter & 1);
    std::vector<QColor> rings;
    if (highlight)
        rings = {kDarkGrey, selected ? kTileBack : kDarkGrey};
    else if (selected)
        rings = {kOfflineRed, kOfflineRed};
    else
        rings = {kFrameBrown, kTileBack, kTileBack, kFrameBrown};
    QRect r = rect();
    p.setBrush(Qt::NoBrush);
    for (const QColor& c : rings) {
        p.setPen(QPen(c, 1));
        // A one pixel pen draws the outline one pixel beyond the rectangle's width and height,
        // hence the -1. Each ring then shrinks the rectangle by a pixel, so the list runs from the
        // outside in.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
}

void CDevicePanel::DrawStatusBox(QPainter& p) {
    const int percent = m_model.percent;
    // A value outside 0 to 100 means there is no progress to show, and the box keeps the tile's
    // background.
    if (percent < 0 || percent > 100) return;
    const QRect r = Q(m_geometry.progress);
    p.fillRect(r, kProgressBack);
    // Coloured by this tile's own device.
    const QColor c = Device().m_bDirectRunning ? kDownloadRed : kYellow;
    const int w = percent == 100 ? r.width() : percent * r.width() / 100;
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), c);
    // The double outline shows the colour even at 0 percent, when the bar itself has no width.
    p.setPen(QPen(c, 1));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.drawRect(r.adjusted(1, 1, -2, -2));
    QFont f(m_geometry.fontHeight > 16 ? QStringLiteral("Times New Roman") : QStringLiteral("MS Sans Serif"));
    f.setPixelSize(std::max(1, m_geometry.fontHeight - 1));
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(Qt::black);
    QString text = QString::number(percent) + QLatin1Char('%');
    if (!m_model.m_strRemaining.empty()) text += QStringLiteral("   ") + FromCp936(m_model.m_strRemaining);
    p.drawText(r, Qt::AlignCenter, text);
}

void CDevicePanel::DrawLinkStatus(QPainter& p) {
    CDeviceInfo& d = Device();
    const uint8_t st = m_model.m_nTransferState;
    const bool ftp = d.m_nTransferMode == kTransferFtp;
    // The idle state is excluded by name because the threshold alone would not be enough to rule
    // it out. Modes other than FTP and local serial are never active and show a grey COM.
    const bool active = (ftp && st > 3 && st != kTileIdle) ||
                        (d.m_nTransferMode == kTransferLocalSerial && st > 6 && st != kTileIdle);
    const QRect r = Q(m_geometry.linkBox);
    p.fillRect(r, active ? kGrey : Background());
    const bool down = st == kTileFtpDownload || st == kTileSerialDownload;
    const bool up = st == kTileFtpUpload || st == kTileSerialUpload;
    if (m_model.progressTick > 0 && (down || up)) {
        // Grows by a fifth of the box per tick and stays full from the fifth on: tick 2 in a 50
        // pixel box fills 20. Downloads fill from the left, uploads from the right.
        const int w = std::min(m_model.progressTick, 5) * r.width() / 5;
        if (down)
            p.fillRect(QRect(r.left(), r.top(), w, r.height()), kDownloadRed);
        else
            p.fillRect(QRect(r.right() + 1 - w, r.top(), w, r.height()), kYellow);
    }
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(std::max(1, r.height() > 10 ? r.height() - 1 : r.height()));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(active ? kGreen : kGrey);
    p.drawText(r, Qt::AlignCenter, ftp ? QStringLiteral("FTP") : QStringLiteral("COM"));
}

void CDevicePanel::PaintTile(QPainter& p) {
    EnsureGeometry();
    // Must cover the whole tile: Qt does not erase a widget marked opaque, and the image made in
    // Render() starts with undefined pixels.
    p.fillRect(rect(), Background());
    const QRect area = Q(m_geometry.trackArea);
    if (!m_trackImage.isNull())
        p.drawImage(area.topLeft(), m_trackImage);
    else if (area.isValid())
        p.fillRect(area, kTrackBack);
    DrawCurrentSplit(p);
    // The device name and its run time in the band under the miniature.
    CDeviceInfo& d = Device();
    // The program kept in the configuration is still being read after a start.
    if (area.isValid() && (d.m_taskTop.BodyPending() || d.m_taskBottom.BodyPending())) {
        QFont rf = font();
        rf.setPixelSize(std::clamp(area.height() / 6, 9, 14));
        p.setFont(rf);
        p.setPen(QColor(0xE0, 0xE0, 0xE0));
        p.drawText(area, Qt::AlignCenter, ReadingProgramText());
    }
    const int bandTop = std::max(m_geometry.trackArea.bottom, 0);
    // The band ends at the higher of the lamp and the progress box; with less than 8 pixels left,
    // name and run time are omitted.
    const int bandBottom = std::min(m_geometry.leftLamp.top, m_geometry.progress.top);
    if (bandBottom - bandTop >= 8) {
        const QRect band(6, bandTop, width() - 12, bandBottom - bandTop);
        QFont nf = font();
        nf.setPixelSize(std::clamp(band.height() - 2, 8, 14));
        p.setFont(nf);
        p.setPen(Qt::black);
        p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, FromCp936(d.m_strName));
        if ((d.m_nRunState & 0x0F) == 1 || m_model.m_strRunTime != "00:00")
            p.drawText(band, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(m_model.m_strRunTime));
    }
    DrawLamps(p);
    DrawArrow(p);
    DrawLinkStatus(p);
    DrawStatusBox(p);
    // Comes last so that nothing drawn before it covers the rings at the edge.
    DrawFrame(p);
}

void CDevicePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintTile(p);
}

// Goes through the same PaintTile() as the screen, which computes missing geometry itself, so a
// tile that was never shown can be rendered too.
QImage CDevicePanel::Render() {
    QImage img(size(), QImage::Format_RGB32);
    QPainter p(&img);
    PaintTile(p);
    return img;
}

// ---- mouse -----------------------------------------------------------------------------

void CDevicePanel::mousePressEvent(QMouseEvent* e) {
    CDeviceInfo& d = Device();
    const bool arranging = m_system.m_bLayoutEditMode != 0;
    m_bSelectedOnPress = false;
    // In the edit mode a tile is taken by the press that drags it: one not
    // chosen yet is chosen at once (as a click would choose it alone).
    if (e->button() == Qt::LeftButton && arranging && !d.m_bSelected && m_services &&
        !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        m_services->OnTileClicked(m_model.m_nLayout, m_model.m_nDevice);
        m_bSelectedOnPress = true;
    }
    // Reads the selection again after the click above, so a drag is armed only if the tile really
    // became selected.
    if (e->button() == Qt::LeftButton && arranging && d.m_bSelected) {
        m_bDragArmed = true;
        m_bDragMoved = false;
        m_dragAnchor = m_dragStart = e->globalPosition().toPoint();
    } else if (e->button() == Qt::RightButton && arranging && d.m_bSelected) {
        QMenu menu(this);
        for (int id : ArrangeMenuCommands()) {
            if (id == 0) {
                menu.addSeparator();
                continue;
            }
            menu.addAction(FromCp936(ArrangeCommandText(id)))->setData(id);
        }
        // exec() waits until the menu closes and gives null when it is dismissed. The command
        // number comes back from the action's data.
        if (QAction* a = menu.exec(e->globalPosition().toPoint()); a && m_services)
            m_services->OnArrangeCommand(m_model.m_nLayout, m_model.m_nDevice, a->data().toInt(),
                                         QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    }
}

void CDevicePanel::mouseMoveEvent(QMouseEvent* e) {
    if (!m_bDragArmed || !m_system.m_bLayoutEditMode) return;
    const QPoint now = e->globalPosition().toPoint();
    // A move event without a change of position must not turn a click into a drag.
    if (now == m_dragAnchor) return;
    m_bDragMoved = true;
    m_dragAnchor = now;
}

void CDevicePanel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const bool dragged = m_bDragArmed && m_bDragMoved;
    // Spans the whole drag, from the press to the last move: (100, 80) to (130, 75) gives (30,
    // -5). Coming back to the start still counts as a drag, with a delta of zero.
    const QPoint delta = m_dragAnchor - m_dragStart;
    m_bDragArmed = m_bDragMoved = false;
    if (!m_services) return;
    if (dragged) {
        m_services->OnTilesDragged(delta.x(), delta.y());
        return;
    }
    // Reports the click on release, unless the press already did so in the edit mode or Shift or
    // Ctrl is held.
    if (!(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && !m_bSelectedOnPress)
        m_services->OnTileClicked(m_model.m_nLayout, m_model.m_nDevice);
    m_bSelectedOnPress = false;
    if (!Device().m_bTipSuppressed) setFocus();
}

void CDevicePanel::LoadProgrammingEnvironment() {
    if (m_services) m_services->LoadProgrammingEnvironment(m_model.m_nLayout, m_model.m_nDevice);
}

// Does not call mousePressEvent() as QWidget's default does, so the second press arms no drag. The
// release that follows still goes through mouseReleaseEvent().
void CDevicePanel::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_services)
        m_services->OnTileDoubleClicked(m_model.m_nLayout, m_model.m_nDevice);
}

}  // namespace sparvik
