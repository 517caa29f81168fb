#include "app/mode_selector.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <charconv>

#include "config/device_info.h"
#include "config/system_info.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace sparvik {

QString FormatOneDecimal(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

// A selector made before its window (or after it went) has nothing to show:
// every display step of this sink is empty on purpose.
class CModeSelector::NoDisplays final : public ModeSelectorSink {
public:
    void SetProgramCaption(const QString&) override {}  // no window to show it in
    void SetCadDrawingName(const std::string&) override {}  // no window to show it in
    std::string ProgrammingDrawingPath() override { return {}; }  // no canvas, so no drawing
    void ShowPage(int) override {}  // no window yet
    void RequestHfParameters() override {}  // no window yet
    void SyncPreviewLamp() override {}  // no window yet
    void ArrangeControls() override {}  // no window yet
    void ArrangePanels() override {}  // no window yet
    void SetAllDevicesFlag() override {}  // no window yet
    void KillRunClock(int, int) override {}  // no window yet
    void SetDeviceName(const QString&) override {}  // no window yet
    void LoadPagesFromDevice(CDeviceInfo&) override {}  // no window yet
    void ResetTraceBackBuffer() override {}  // no window yet
    void SetDeviceCode(const std::string&, const std::string&) override {}  // no window yet
    void LocateTraceLine(CDeviceInfo&) override {}  // no window yet
    void ShowCoordinates(CDeviceInfo&) override {}  // no window yet
    void FormatElapsed(CDeviceInfo&) override {}  // no window yet
    void SetRunTexts(const QString&, const QString&) override {}  // no window yet
    void SetTrackValueText(const QString&) override {}  // no window yet
    void SetWireSpeedCaption(const QString&) override {}  // no window yet
    void FormatStatus(CDeviceInfo&) override {}  // no window yet
    TileRunState TileRun(int, int) override { return {}; }  // no window yet
    void ShowRateText(CDeviceInfo&) override {}  // no window yet
    void SetSpeedText(const QString&) override {}  // no window yet
    void SetEfficiencyText(const QString&) override {}  // no window yet
    void StartRunClock(int, int, uint32_t, double) override {}  // no window yet
    void SetHfLevel(int) override {}  // no window yet
    void InvalidateTraceView() override {}  // no window yet
};

CModeSelector::~CModeSelector() = default;

CModeSelector::CModeSelector(CSystemInfo& system, QWidget* parent)
    : QWidget(parent), m_system(system), m_noSink(std::make_unique<NoDisplays>()), m_pSink(m_noSink.get()) {
    setObjectName(QStringLiteral("modeSelector"));
    setMouseTracking(true);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    f.setWeight(QFont::Black);
    setFont(f);
}

QString CModeSelector::TabText(int mode) {
    switch (mode) {
        case 0: return QStringLiteral("主控面板");
        case 1: return QStringLiteral("辅控面板");
        case 2: return QStringLiteral("电源控制");
        case 3: return QStringLiteral("轨迹编程");
        default: return {};
    }
}

CDeviceInfo* CModeSelector::GetCurrentDevice() const { return m_system.GetDevice(m_nLayout, m_nDevice); }

void CModeSelector::RepaintBand(int k, int margin) {
    if (k < 0) return;
    const Rect b = ModeTabBand(width(), height(), k, margin);
    update(QRect(b.left, b.top, b.Width(), b.Height()));
}

void CModeSelector::SelectMode(QPoint point, int index) {
    int mode = index;
    if (mode < 0) {
        mode = ModeTabAt(width(), height(), point.x(), point.y());
        if (mode < 0) return;
    }
    if (mode == m_nMode) return;
    if (mode == kModeHfPanel && GetCurrentDevice()->m_nTransferMode == kTransferControllerA) return;
    const int old = m_nMode;
    m_nMode = mode;
    RepaintBand(mode, 7);
    RepaintBand(old, 7);
    if (mode == kModeTrackProgram) {
        m_pSink->SetProgramCaption(QStringLiteral("图纸"));
        m_pSink->SetCadDrawingName(m_pSink->ProgrammingDrawingPath());
    } else if (old == kModeTrackProgram) {
        m_pSink->SetProgramCaption(QStringLiteral("程序"));
        m_pSink->SetCadDrawingName(GetCurrentDevice()->m_taskTop.m_strTaskFileName);
    }
    m_pSink->ShowPage(mode);
    if (mode == kModeHfPanel) m_pSink->RequestHfParameters();
    if (mode == kModeTrackProgram) m_pSink->SyncPreviewLamp();
    ArrangeControls();
}

void CModeSelector::ShowDeviceState(int layout, int device) {
    ModeSelectorSink& s = *m_pSink;
    s.KillRunClock(m_nLayout, m_nDevice);
    m_nLayout = layout;
    m_nDevice = device;
    CDeviceInfo& d = *GetCurrentDevice();
    s.SetDeviceName(FromCp936(d.m_strName));
    if (m_nMode != kModeTrackProgram) s.SetCadDrawingName(d.m_taskTop.m_strTaskFileName);
    s.LoadPagesFromDevice(d);
    if (d.m_bViewFitPending) {
        s.ResetTraceBackBuffer();
        d.m_bViewFitPending = 0;
    }
    s.SetDeviceCode(d.m_taskTop.m_strText, d.m_taskBottom.m_strText);
    s.LocateTraceLine(d);
    s.ShowCoordinates(d);
    const TileRunState run = s.TileRun(layout, device);
    if (d.m_bSimulating) s.FormatElapsed(d);
    else s.SetRunTexts(run.runText1, run.runText2);
    s.SetTrackValueText(FormatOneDecimal(d.m_fEfficiencyHeight));
    s.SetWireSpeedCaption(d.m_nTransferMode == kTransferControllerB ? QStringLiteral("组号") : QStringLiteral("丝速"));
    s.FormatStatus(d);
    if ((d.m_nRunState & 0x0F) == 1) {
        if (run.speedValid) {
            s.ShowRateText(d);
            s.SetSpeedText(FormatOneDecimal(d.m_taskTop.m_bUnitMM ? run.speed * 1000.0 : run.speed));
        } else {
            s.SetSpeedText(QString());
            s.SetEfficiencyText(QString());
        }
        s.StartRunClock(layout, device, TickCount(), run.runOffset + d.m_taskTop.m_dSimDistance);
    } else {
        s.SetSpeedText(QString());
        s.SetEfficiencyText(QString());
    }
    // The level the "跟踪" displays and the HF page's slider show: the
    // tracking value the device last reported.
    s.SetHfLevel(d.m_nTrackingValue);
    s.InvalidateTraceView();
    ArrangeControls();
}

void CModeSelector::ArrangeControls() { m_pSink->ArrangeControls(); }

void CModeSelector::ArrangePanels(int arrangement, bool force) {
    if (arrangement != m_nArrangement || force) {
        m_nArrangement = 2;
        m_pSink->ArrangePanels();
    }
    m_pSink->SetAllDevicesFlag();
    m_pSink->ResetTraceBackBuffer();
    ArrangeControls();
}

// ---- painting and the mouse ---------------------------------------------------

void CModeSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    const int left = 1, top = 1, right = w - 1, bottom = h - 1;
    p.fillRect(QRect(left + 1, top + 1, right - left - 1, bottom - 1 - top - 1), QColor(153, 168, 200));
    const int H = (bottom - top) + 2;
    auto bandTop = [&](int k) { return top + k * H / 4; };
    const QColor grey(193, 193, 193), line(192, 192, 192);
    const int cur = m_nMode;
    p.setPen(QPen(line, 1));
    if (cur >= 0 && cur < 4) {
        // The raised tab: its band filled up to x = left + 28 with notches
        // towards the separators.
        const int t = bandTop(cur), b = bandTop(cur + 1);
        p.fillRect(QRect(left + 1, t, 27, b - t), grey);
        QPainterPath notch;
        notch.moveTo(left + 21, t);
        notch.lineTo(left + 27, t - 6);
        notch.lineTo(left + 27, t);
        notch.closeSubpath();
        notch.moveTo(left + 21, b);
        notch.lineTo(left + 27, b + 6);
        notch.lineTo(left + 27, b);
        notch.closeSubpath();
        p.fillPath(notch, grey);
        p.drawLine(left + 1, t, left + 21, t);
        p.drawLine(left + 21, t, left + 27, t - 6);
        p.drawLine(left + 1, b, left + 21, b);
        p.drawLine(left + 21, b, left + 27, b + 6);
    }
    for (int k = 1; k < 4; ++k) {
        if (k == cur || k == cur + 1) continue;
        p.drawLine(left + 1, bandTop(k), left + 26, bandTop(k));
    }
    // The vertical line along the strip, open beside the current tab.
    const int x = left + 26;
    if (cur >= 0 && cur < 4) {
        const int stop = cur == 0 ? top + 1 : bandTop(cur) - 5;
        const int resume = bandTop(cur + 1) + 6;
        if (stop > top + 1) p.drawLine(x, top + 1, x, stop);
        if (resume < bottom) p.drawLine(x, resume, x, bottom - 1);
    } else {
        p.drawLine(x, top + 1, x, bottom - 1);
    }
    // Vertical tab names, one character per line.
    const QFontMetrics fm(font());
    const int t0 = top;
    for (int k = 0; k < 4; ++k) {
        const QString text = TabText(k);
        const int n = static_cast<int>(text.size());
        const int r = (h / 4) / (n + 1);
        // Each character starts half a character width right of left + 3,
        // the current tab's 3 pixels further left, the others' 5.
        const int cw = fm.horizontalAdvance(QStringLiteral("中"));
        const int x0 = left + 3 + cw / 2 - (k == cur ? 3 : 5);
        p.setPen(k == cur ? QColor(Qt::black) : k == m_nHover ? QColor(200, 80, 80) : QColor(120, 120, 120));
        for (int m = 1; m <= n; ++m) {
            const int cy = t0 + k * h / 4 + m * r;
            const QRect cell(x0, cy - fm.height() / 2, cw, fm.height());
            p.drawText(cell, Qt::AlignCenter, text.mid(m - 1, 1));
        }
    }
}

void CModeSelector::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    const int tab = ModeTabAt(width(), height(), pt.x(), pt.y());
    if (tab != m_nHover) {
        const int old = m_nHover;
        m_nHover = tab;
        if (old >= 0 && old != m_nMode) RepaintBand(old, 0);
        if (tab >= 0 && tab != m_nMode) RepaintBand(tab, 0);
    }
    QWidget::mouseMoveEvent(e);
}

void CModeSelector::leaveEvent(QEvent* e) {
    if (m_nHover >= 0) {
        const int old = m_nHover;
        m_nHover = -1;
        RepaintBand(old, 0);
    }
    QWidget::leaveEvent(e);
}

void CModeSelector::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) SelectMode(e->position().toPoint(), -1);
}

}  // namespace sparvik
