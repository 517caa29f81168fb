/*
 * Builds two rows of captioned labels, a status strip and an indicator strip, and keeps them in
 * maps keyed by control id. Status texts and pane positions come from the status strip model; the
 * code here turns them into captions and geometry. The status strip lays itself out again on every
 * resize and then fits the device pair and the code line to the real width. Clicks on the
 * thickness and drawing labels go to the host. In the indicator strip two groups of labels share
 * the same place, and the mode decides which group shows.
 */
#include "control/ui/status_strips.h"

#include <QPainter>
#include <algorithm>
#include <QResizeEvent>

#include "config/device_info.h"
#include "control/status_strip_model.h"
#include "platform/codepage.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {

namespace {

// COLORREF keeps red in the low byte and blue in the high one. 0x000056 is therefore a dark red,
// and 0x9C4200 a blue with some green.
constexpr COLORREF kStripGrey = 0xC1C1C1;
constexpr COLORREF kTitleBack = 0x000056;
constexpr COLORREF kTitleText = 0xC0C0C0;  // silver
constexpr COLORREF kValueBack = 0x9C4200;
constexpr COLORREF kValueText = 0xFFFFFF;

struct LabelDef {
    int id;
    const char* caption;  // UTF-8
    bool title;
    // Used as they stand by the indicator strip; the status strip's zeros are replaced by the
    // panes of the model.
    int x, w;  // the designed layout (widths below 1384)
};
// Titles and default captions; their places come from the designed layout.
constexpr LabelDef kStatusLabels[] = {
    {1026, "图纸", true, 0, 30},  {1032, "", false, 0, 0},      {1038, "设备", true, 0, 0},
    {1039, "虚拟设备", false, 0, 0}, {1138, "工艺", true, 0, 0}, {1139, "", false, 0, 0},
    {1027, "时间", true, 0, 0},   {1033, "00:00", false, 0, 0}, {1036, "00:00", false, 0, 0},
    {1031, "效率", true, 0, 0},   {1035, "", false, 0, 0},      {1144, "速度", true, 0, 0},
    {1037, "", false, 0, 0},      {1147, "厚度", true, 0, 0},   {1148, "", false, 0, 0},
    {1132, "脉宽", true, 0, 0},   {1133, "", false, 0, 0},      {1134, "脉间", true, 0, 0},
    {1135, "", false, 0, 0},      {1136, "功放", true, 0, 0},   {1137, "", false, 0, 0},
    {1142, "丝速", true, 0, 0},   {1143, "", false, 0, 0},      {1140, "跟踪", true, 0, 0},
    {1141, "", false, 0, 0},      {1149, "限速", true, 0, 0},   {1150, "", false, 0, 0},
    {1128, "代码", true, 0, 0},   {1130, "10/300", false, 0, 0}, {1131, "966", false, 0, 0},
    {1129, "", false, 0, 0},
};
// The device title and name keep the strip's right end; the code line
// stops before them.
constexpr int kDeviceNameWidth = 84, kDeviceTitleWidth = 30;

}  // namespace

CStatusBarPanel::CStatusBarPanel(ControlHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("statusBarPanel"));
    for (const LabelDef& d : kStatusLabels) {
        auto* l = new CiLabelX(this);
        l->SetCaption(QString::fromUtf8(d.caption));
        l->SetTransparent(false);
        l->SetColors(d.title ? kTitleBack : kValueBack, d.title ? kTitleText : kValueText);
        l->setGeometry(d.x, 0, d.w, 19);
        m_labels[d.id] = l;
    }
    // Each id from the model must be in kStatusLabels: operator[] would add a null entry for an
    // unknown one and the call would go through it.
    for (const PaneSpan& s : DesignedPanes()) m_labels[s.id]->setGeometry(s.left, 0, s.right - s.left, 19);
    // 1383 is the widest strip that still uses the designed layout, so the labels have usable
    // places before the first resize.
    LayoutPanes(1383);
    connect(m_labels[1148], &CiLabelX::mouseDown, this, [this] { OnThicknessClick(); });
    connect(m_labels[1147], &CiLabelX::mouseDown, this, [this] { OnThicknessClick(); });
    connect(m_labels[1032], &CiLabelX::mouseDown, this, [this] { OnDrawingNameClick(); });
}

// Uses find() and not operator[], so asking for an unknown id adds nothing to the map. SetCaption
// then does nothing and Caption returns an empty string.
CiLabelX* CStatusBarPanel::Label(int id) const {
    const auto it = m_labels.find(id);
    return it == m_labels.end() ? nullptr : it->second;
}

void CStatusBarPanel::SetCaption(int id, const QString& text) {
    if (CiLabelX* l = Label(id)) l->SetCaption(text);
}

QString CStatusBarPanel::Caption(int id) const {
    const CiLabelX* l = Label(id);
    return l ? l->Caption() : QString();
}

void CStatusBarPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromRef(kStripGrey));
}

void CStatusBarPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutPanes(e->size().width());
}

void CStatusBarPanel::LayoutPanes(int width) {
    if (width < 1384) {
        for (const PaneSpan& s : DesignedPanes(width)) m_labels[s.id]->setGeometry(s.left, 0, s.right - s.left, 19);
    }
    // The qualified name is needed, because plain LayoutPanes would find this member function. The
    // model's panes go on top of the designed ones set above.
    for (const PaneSpan& s : sparvik::LayoutPanes(width))
        if (CiLabelX* l = Label(s.id)) l->setGeometry(s.left, 0, s.right - s.left, 19);
    // The device pair ends at the strip's edge, on a strip narrower than
    // the designed line (a 1366-pixel screen) too; the code line stops
    // before it, and goes when no room is left.
    const int nameLeft = width - 2 - kDeviceNameWidth, titleLeft = nameLeft - 2 - kDeviceTitleWidth;
    // Worked for a width of 1366: the name starts at 1366 - 2 - 84 = 1280 and the title at 1280 -
    // 2 - 30 = 1248. This replaces the places both labels got above.
    m_labels[1039]->setGeometry(nameLeft, 0, kDeviceNameWidth, 19);
    m_labels[1038]->setGeometry(titleLeft, 0, kDeviceTitleWidth, 19);
    CiLabelX* code = m_labels[1129];
    // Negative when the code line starts to the right of the device title, so the width is held at
    // 0. Below 20 pixels the label is hidden.
    const int codeWidth = titleLeft - 2 - code->x();
    code->setGeometry(code->x(), 0, std::max(0, codeWidth), 19);
    code->setVisible(codeWidth >= 20);
}

void CStatusBarPanel::FormatStatus(const CDeviceInfo& d) {
    const StatusTexts t = sparvik::FormatStatus(d);
    auto put = [this](int id, const std::optional<std::string>& s) {
        // An absent text leaves the label's caption as it is, so the model can report just what it
        // knows.
        if (s) SetCaption(id, FromCp936(*s));
    };
    put(1139, t.process);
    put(1133, t.width);
    put(1135, t.interval);
    put(1137, t.power);
    put(1143, t.wireSpeed);
    put(1150, t.limit);
    // std::stoi throws on a text that does not begin with a number, so the model has to deliver
    // the limit as plain digits.
    if (t.limit && m_onLimitShown) m_onLimitShown(std::stoi(*t.limit));
}

void CStatusBarPanel::OnThicknessClick() {
    const auto v = m_host.InputValue(0, QString());
    if (!v) return;
    // No input, or a value that AcceptThickness turns down, ends the click with the device and the
    // label unchanged.
    const auto h = AcceptThickness(*v);
    if (!h) return;
    CDeviceInfo& d = m_host.CurrentDevice();
    d.m_fEfficiencyHeight = *h;
    SetCaption(1148, QString::number(static_cast<double>(*h), 'f', 1));
    // Looks at the low four bits only, so a run state of 17 (0x11) counts here just as 1 does.
    if ((d.m_nRunState & 0x0F) == 1) m_host.ShowRateText(m_host.CurrentKey());
}

void CStatusBarPanel::OnDrawingNameClick() {
    const CDeviceInfo& d = m_host.CurrentDevice();
    if (m_host.IsVirtual(d)) return;
    m_host.OpenTrackDebug(m_host.CurrentKey());
}

// ---- indicator strip ------------------------------------------------------------

CLedStripPanel::CLedStripPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ledStripPanel"));
    // The coordinate labels and the device state labels both begin at x = 0 and overlap, so the
    // two groups must not be visible together.
    const LabelDef defs[] = {
        {1206, "X=", true, 0, 24},   {1022, "", false, 26, 90},  {1084, "Y=", true, 118, 24}, {1023, "", false, 144, 90},
        {1021, "M", true, 236, 24},  {1024, "设备状态：", true, 0, 80}, {1083, "正常", false, 82, 232},
    };
    for (const LabelDef& d : defs) {
        auto* l = new CiLabelX(this);
        l->SetCaption(QString::fromUtf8(d.caption));
        l->SetTransparent(false);
        l->SetColors(d.title ? kTitleBack : kValueBack, d.title ? kTitleText : kValueText);
        l->setGeometry(d.x, 0, d.w, 19);
        m_labels[d.id] = l;
    }
    // Has to follow the loop, because ShowIndicators uses the labels without checking that they
    // exist.
    ShowIndicators(0);
}

CiLabelX* CLedStripPanel::Label(int id) const {
    const auto it = m_labels.find(id);
    return it == m_labels.end() ? nullptr : it->second;
}

void CLedStripPanel::SetCaption(int id, const QString& text) {
    if (CiLabelX* l = Label(id)) l->SetCaption(text);
}

void CLedStripPanel::ShowIndicators(int deviceMode) {
    // Mode 1 shows the device state pair; other values fall back to the coordinate group.
    const bool device = deviceMode == 1;
    for (int id : {1021, 1022, 1023, 1206, 1084}) m_labels[id]->setVisible(!device);
    for (int id : {1083, 1024}) m_labels[id]->setVisible(device);
}

void CLedStripPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The grey shows in the 2-pixel gaps between labels, such as 24 to 26 after the "X=" title.
    p.fillRect(rect(), ColorFromRef(kStripGrey));
}

}  // namespace sparvik
