/*
 * Checks how LedSettings::setLedColor updates the ledColors list, by running single calls from a
 * table and a short run of repeated calls and comparing the whole list afterwards.
 */
#include "core/ledsettings.h"

#include <QtTest>

#include <climits>

using velarc::LedColor;
using velarc::LedSettings;
using velarc::RgbColor;

namespace {

// Braces refuse an int that might not fit a quint8, so each value is cast first; values must stay
// within 0 to 255, as 256 would wrap to 0.
RgbColor rgb(int r, int g, int b)
{
    return RgbColor{quint8(r), quint8(g), quint8(b)};
}

} // namespace

// Lets a QList of LedColor serve as a table column for addColumn and QFETCH.
Q_DECLARE_METATYPE(velarc::LedColor)

// Setting one LED's colour in the record: one entry per index, in the order
// the LEDs were first coloured, nothing checked or removed.
class TstLedSettings : public QObject
{
    Q_OBJECT

private slots:
    void setLedColor_data()
    {
        QTest::addColumn<QList<LedColor>>("before");
        QTest::addColumn<int>("index");
        // setLedColor() always paints red, so a changed or added entry in this column has to be
        // red, while blue marks entries the call must leave alone.
        QTest::addColumn<QList<LedColor>>("after");
        const RgbColor red = rgb(255, 0, 0);
        const RgbColor blue = rgb(0, 0, 255);
        QTest::newRow("first entry appended") << QList<LedColor>{} << 3 << QList<LedColor>{{3, red}};
        QTest::newRow("new index appended at the end")
            << QList<LedColor>{{5, blue}} << 1 << QList<LedColor>{{5, blue}, {1, red}};
        QTest::newRow("existing index changed in place")
            << QList<LedColor>{{0, blue}, {4, blue}, {7, blue}} << 4
            << QList<LedColor>{{0, blue}, {4, red}, {7, blue}};
        QTest::newRow("only the first of duplicates changes")
            << QList<LedColor>{{2, blue}, {2, blue}} << 2 << QList<LedColor>{{2, red}, {2, blue}};
        QTest::newRow("index beyond the strip kept") << QList<LedColor>{} << 5000 << QList<LedColor>{{5000, red}};
        QTest::newRow("negative index kept") << QList<LedColor>{{-1, blue}} << -1 << QList<LedColor>{{-1, red}};
        QTest::newRow("huge index") << QList<LedColor>{} << INT_MAX << QList<LedColor>{{INT_MAX, red}};
    }

    void setLedColor()
    {
        QFETCH(QList<LedColor>, before);
        QFETCH(int, index);
        QFETCH(QList<LedColor>, after);
        LedSettings s;
        s.ledCount = 4; // never consulted
        s.ledColors = before;
        s.setLedColor(index, rgb(255, 0, 0));
        QCOMPARE(s.ledColors, after);
        QCOMPARE(s.ledCount, 4);
    }

    void repeatedCallsKeepOneEntry()
    {
        LedSettings s;
        // The last call wins: i ends at 9, so LED 1 keeps one entry with red 9, and LED 0,
        // coloured later, comes after it.
        for (int i = 0; i < 10; ++i)
            s.setLedColor(1, rgb(i, 0, 0));
        s.setLedColor(0, rgb(0, 9, 0));
        QCOMPARE(s.ledColors, (QList<LedColor>{{1, rgb(9, 0, 0)}, {0, rgb(0, 9, 0)}}));
    }
};

QTEST_GUILESS_MAIN(TstLedSettings)
#include "tst_ledsettings.moc"
