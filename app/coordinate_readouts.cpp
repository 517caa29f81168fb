/*
 * Builds the readout displays and captions from one table, lays them out in the title band and
 * finds them again by id. The position in the table ties everything together: it is the index into
 * both widget arrays and the order on screen. Clicks are passed on as the id of the widget, which
 * ReadoutAction translates through the same table.
 */
#include "app/coordinate_readouts.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <charconv>

#include "widgets/instrument_widgets.h"

namespace sparvik {

const std::array<ReadoutDef, 9>& ReadoutTable() {
    // The columns are display id, caption id, caption and action. The row count must match the
    // widget arrays of CoordinateReadouts, which are indexed by row.
    static const std::array<ReadoutDef, 9> table = {{
        {1121, 1019, "X", 1},
        {1122, 1022, "Y", 1},
        {1124, 1024, "U", 1},
        {1125, 1025, "V", 1},
        {1126, 1023, "X'", 2},
        {1128, 1026, "Y'", 2},
        {1129, 1027, "X''", kReadoutGratingDialog},
        {1139, 1029, "Y''", kReadoutGratingDialog},
        {1127, 1028, "Z", kReadoutGratingDialog},
    }};
    return table;
}

int ReadoutAction(int id) {
    for (const ReadoutDef& d : ReadoutTable())
        if (d.displayId == id || d.captionId == id) return d.action;
    return 0;
}

CoordinateReadouts::CoordinateReadouts(QWidget* parent, std::function<void(int id)> onClick) {
    const auto& table = ReadoutTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const ReadoutDef& d = table[i];
        auto* display = new ReadoutDisplay(parent);
        display->setObjectName(QStringLiteral("readout%1").arg(d.displayId));
        display->SetValue(0.0, kReadoutDecimals);
        // The id is captured by value, so each handler reports its own widget. With parent as the
        // context, the connection ends when parent is destroyed.
        QObject::connect(display, &ReadoutDisplay::clicked, parent, [onClick, id = d.displayId] { onClick(id); });
        auto* caption = new CiLabelX(parent);
        caption->setObjectName(QStringLiteral("readoutCaption%1").arg(d.captionId));
        caption->SetCaption(QString::fromLatin1(d.caption));
        caption->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QObject::connect(caption, &CiLabelX::mouseDown, parent, [onClick, id = d.captionId](QPoint) { onClick(id); });
        m_displays[i] = display;
        m_captions[i] = caption;
    }
}

void CoordinateReadouts::Place(int x, int y, int right) {
    constexpr int kCaption = 26, kGap = 6, kHeight = 20;
    const int n = static_cast<int>(m_displays.size());
    const int pair = std::max(60, (right - x) / n);
    // A display never gets narrower than the widest reading it shows; where
    // the band is too narrow for one row (the fixed-size window), the rest
    // goes into a second row below.
    const int needed = m_displays[0]->fontMetrics().horizontalAdvance(QStringLiteral("-0000.000")) + 8;
    // A band of 1080 pixels gives a pair of 120 and a width of 88 if the reading needs no more;
    // the step is then 120 and all nine fit in one row.
    const int width = std::max(needed, std::min(90, pair - kCaption - kGap));
    const int step = kCaption + width + kGap;
    // The last pair in a row needs no gap after it, hence the added kGap. With 540 pixels and a
    // needed width of 70 the step is 102, so five pairs go in the first row and four in the
    // second. The lower bound of 1 keeps the divisions below from dividing by zero.
    const int perRow = std::clamp((right - x + kGap) / step, 1, n);
    for (int i = 0; i < n; ++i) {
        const int left = x + (i % perRow) * step;
        const int top = y + (i / perRow) * (kHeight + 2);
        m_captions[static_cast<size_t>(i)]->setGeometry(left, top, kCaption - 2, kHeight);
        m_displays[static_cast<size_t>(i)]->setGeometry(left + kCaption, top, width, kHeight);
        m_captions[static_cast<size_t>(i)]->show();
        m_displays[static_cast<size_t>(i)]->show();
    }
}

// Only display ids are matched; a caption id gives null, as an unknown id does.
ReadoutDisplay* CoordinateReadouts::Display(int id) const {
    const auto& t = ReadoutTable();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].displayId == id) return m_displays[i];
    return nullptr;
}

CiLabelX* CoordinateReadouts::Caption(int id) const {
    const auto& t = ReadoutTable();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].captionId == id) return m_captions[i];
    return nullptr;
}

}  // namespace sparvik
