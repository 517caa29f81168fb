// The instrument controls report clicks and never change what they show.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "widgets/analog_display.h"
#include "widgets/instrument_extra.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;

// Qt Test runs each private slot as a test of its own, and each builds its own controls, so no
// state passes between them.
class InstrumentsTest : public QObject {
    Q_OBJECT
private slots:
    void readoutShowsWhatItIsToldAndReportsClicks() {
        CiAnalogDisplayX d;
        d.resize(80, 24);
        d.show();
        // Three decimals are rounded, 12.3456 to 12.346; without a count the value is cut towards
        // zero, so -7.9 reads -7 and not -8.
        d.SetValue(12.3456, 3);
        QCOMPARE(d.Text(), QStringLiteral("12.346"));
        d.SetValue(-7.9);
        QCOMPARE(d.Text(), QStringLiteral("-7"));
        QSignalSpy clicks(&d, &CiAnalogDisplayX::clicked), doubles(&d, &CiAnalogDisplayX::doubleClicked);
        QTest::mouseClick(&d, Qt::LeftButton);
        QTest::mouseDClick(&d, Qt::LeftButton);
        // mouseDClick also sends ordinary presses and releases, so clicks get a lower bound and
        // only the double click an exact count.
        QVERIFY(clicks.count() >= 1);
        QCOMPARE(doubles.count(), 1);
        QCOMPARE(d.Text(), QStringLiteral("-7"));
    }

    void gaugeReportsThePointAndKeepsItsPosition() {
        CiLinearGaugeX g;
        g.resize(328, 22);
        g.show();
        g.SetPosition(40);
        QSignalSpy spy(&g, &CiLinearGaugeX::mouseDown);
        // x 164 is the middle of the scale, 154 of its 308 pixels and far from position 40, so a
        // gauge that followed the press by itself would fail below.
        QTest::mousePress(&g, Qt::LeftButton, Qt::ShiftModifier, QPoint(164, 10));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QCOMPARE(spy.at(0).at(1).toInt(), 1);
        QCOMPARE(spy.at(0).at(2).toInt(), 164);
        QCOMPARE(g.Position(), 40);
        g.SetPosition(999);
        QCOMPARE(g.Position(), 255);
    }

    void sliderAndArrowFollowTheirOwner() {
        CiSwitchSliderX s;
        s.resize(90, 22);
        s.show();
        QSignalSpy spy(&s, &CiSwitchSliderX::clicked);
        QTest::mouseClick(&s, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // The click was reported, yet the position waits for the owner's SetPosition(1).
        QCOMPARE(s.Position(), 0);
        s.SetPosition(1);
        QCOMPARE(s.Position(), 1);
        CiLedArrowX a;
        a.SetActive(true);
        QVERIFY(a.Active());
    }

    void comboReportsOnlyTheUsersChoice() {
        CiModeComboBoxX c;
        c.SetItems({QStringLiteral("a"), QStringLiteral("b")});
        // The spy starts after the list is filled, so it counts only what SetItemIndex causes.
        QSignalSpy spy(&c, &CiModeComboBoxX::itemChanged);
        c.SetItemIndex(1);
        QCOMPARE(c.ItemIndex(), 1);
        QCOMPARE(spy.count(), 0);
    }

    // A status value too long for its label (the running code line in a
    // narrow strip) shows its beginning, not a middle piece cut at both ends.
    void aLongCaptionShowsItsBeginning() {
        const QString line = QStringLiteral("N4:B0B60180B60180GYL4");
        auto shot = [](const QString& caption, int width, Qt::Alignment align) {
            CiLabelX l;
            l.SetTransparent(false);
            l.SetColors(0x9C4200, 0xFFFFFF);
            l.SetAlignment(align);
            l.resize(width, 19);
            l.SetCaption(caption);
            return l.grab().toImage();
        };
        const QFontMetrics fm = CiLabelX().fontMetrics();
        // Half the text's width forces the label to shorten it.
        const int width = fm.horizontalAdvance(line) / 2;
        const QImage whole = shot(line, width, Qt::AlignCenter);
        // The first character, drawn on its own from the left edge.
        const QImage start = shot(line.left(1), width, Qt::AlignLeft | Qt::AlignVCenter);
        // Counts glyph pixels, so that two blank images cannot pass as equal.
        int inked = 0;
        // Covers the 2 pixel margin and the first character's advance less one column, stopping
        // before the next character. Pixel (0, 0) lies in the margin and serves as the background
        // colour.
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < 2 + fm.horizontalAdvance(line.left(1)) - 1; ++x) {
                QCOMPARE(whole.pixel(x, y), start.pixel(x, y));
                if (start.pixel(x, y) != start.pixel(0, 0)) ++inked;
            }
        QVERIFY(inked > 0);
    }
};

// Supplies main() with a QApplication. The .moc include below is needed because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(InstrumentsTest)
#include "instruments_uitest.moc"
