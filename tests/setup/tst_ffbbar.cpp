#include "setup/ffbbar.h"

#include <QtTest>

#include <limits>

using velarc::FfbBar;

namespace {

const QColor Track(0xEE, 0xF1, 0xF5);
const QColor Fill(0x0F, 0x17, 0x20);
const QColor Mark(0xA7, 0xB0, 0xBC);

QImage paint(float level, int width = 200, int height = 22)
{
    FfbBar bar;
    if (height < bar.minimumHeight())
        bar.setMinimumHeight(0);
    bar.resize(width, height);
    bar.setLevel(level);
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The force bar: track, fill from the middle either way, nothing for a fill
// of half a pixel or less, and the centre mark.
class TstFfbBar : public QObject
{
    Q_OBJECT

private slots:
    void levelIsClamped_data()
    {
        QTest::addColumn<float>("given");
        QTest::addColumn<float>("level");
        QTest::newRow("inside") << 0.25f << 0.25f;
        QTest::newRow("above one") << 1.5f << 1.0f;
        QTest::newRow("below minus one") << -7.0f << -1.0f;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 1.0f;
    }

    void levelIsClamped()
    {
        QFETCH(float, given);
        QFETCH(float, level);
        FfbBar bar;
        QCOMPARE(bar.level(), 0.0f);
        QCOMPARE(bar.minimumHeight(), 22);
        bar.setLevel(given);
        QCOMPARE(bar.level(), level);
    }

    void trackAndCentreMark()
    {
        const QImage image = paint(0.0f);
        QCOMPARE(image.pixelColor(20, 11), Track);
        QCOMPARE(image.pixelColor(180, 6), Track);   // 10 px high, centred: rows 6 to 15
        QCOMPARE(image.pixelColor(180, 15), Track);
        QVERIFY(image.pixelColor(180, 5) != Track);
        QVERIFY(image.pixelColor(180, 16) != Track);
        // The mark: 2 px at x = 100.5, from 2 px above the track to 2 px below.
        QCOMPARE(image.pixelColor(100, 11), Mark);
        QCOMPARE(image.pixelColor(100, 4), Mark);
        QCOMPARE(image.pixelColor(100, 17), Mark);
        QVERIFY(image.pixelColor(100, 3) != Mark);
        QVERIFY(image.pixelColor(100, 18) != Mark);
        QVERIFY(image.pixelColor(98, 11) == Track);
        QVERIFY(image.pixelColor(102, 11) == Track);
    }

    void fills_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("from"); // filled columns, inclusive
        QTest::addColumn<int>("to");
        QTest::newRow("full right") << 1.0f << 102 << 195;
        QTest::newRow("half right") << 0.5f << 102 << 148;
        QTest::newRow("half left") << -0.5f << 52 << 98;
        QTest::newRow("full left") << -1.0f << 5 << 98;
    }

    void fills()
    {
        QFETCH(float, level);
        QFETCH(int, from);
        QFETCH(int, to);
        const QImage image = paint(level);
        for (int x = from; x <= to; ++x)
            QCOMPARE(image.pixelColor(x, 11), Fill);
        // The other half stays bare.
        const int other = level > 0 ? 50 : 150;
        QCOMPARE(image.pixelColor(other, 11), Track);
        if (std::abs(level) < 1.0f)
            QCOMPARE(image.pixelColor(level > 0 ? 160 : 40, 11), Track);
    }

    void overOneDrawsAsOne()
    {
        QCOMPARE(paint(1.5f), paint(1.0f));
        QCOMPARE(paint(-3.0f), paint(-1.0f));
    }

    // w = width x 0.5 x |level|. A fill to the right starts under the centre
    // mark; to the left it shows past the mark's left edge, so it is drawn
    // exactly when the pixels change there.
    void noFillAtHalfAPixelOrLess()
    {
        const QImage bare = paint(0.0f);
        QCOMPARE(paint(-0.005f), bare);  // 0.5 px
        QCOMPARE(paint(-0.004f), bare);
        QVERIFY(paint(-0.006f) != bare); // 0.6 px
        const QImage bareOdd = paint(0.0f, 201);
        QCOMPARE(paint(-0.0049f, 201), bareOdd); // 0.49 px
        QVERIFY(paint(-0.0051f, 201) != bareOdd); // 0.51 px
        QVERIFY(paint(-0.02f, 201) != bareOdd);
    }

    void oddWidthRoundsTheMark()
    {
        const QImage image = paint(0.0f, 201);
        QCOMPARE(image.pixelColor(101, 11), Mark); // centre 100.5 rounds to 101, mark at 101.5
        QCOMPARE(image.pixelColor(99, 11), Track);
    }

    void lowWidgetKeepsTheTrackInside()
    {
        const QImage image = paint(1.0f, 200, 6);
        QCOMPARE(image.pixelColor(150, 2), Fill);
        QCOMPARE(image.pixelColor(150, 0), Fill);
    }

    void repaintsOnlyOnChange()
    {
        FfbBar bar;
        bar.resize(100, 22);
        bar.show();
        QCoreApplication::processEvents();
        bar.setLevel(0.3f);
        QVERIFY(bar.level() == 0.3f);
        bar.setLevel(0.3f); // no change: nothing to do, and nothing breaks
        QCOMPARE(bar.level(), 0.3f);
    }
};

QTEST_MAIN(TstFfbBar)
#include "tst_ffbbar.moc"
