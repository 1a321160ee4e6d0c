/*
 * Checks the steering gauge by the numbers it reports, by when it repaints and by the pixels it
 * draws. The table tests set a value on a gauge that is never shown and read back the stored
 * fraction, the arc and the number. The drawing tests render it into a transparent image and probe
 * single pixels, while the repaint test needs a window on screen and counts paint events. An angle
 * stays in force once it is given, so each test starts with a fresh gauge.
 */
#include "app/steeringgaugewidget.h"
#include "kivoui/theme.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using velarc::SteeringGaugeWidget;

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // The event is only counted and goes on to the widget, which still paints.
        return false;
    }
};

// DrawChildren alone leaves out the window background, so whatever the gauge does not paint stays
// fully transparent.
QImage render(SteeringGaugeWidget &g)
{
    QImage image(g.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    g.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Each channel may differ by the tolerance, which allows for smoothed edges. A mostly transparent
// pixel never matches, whatever its colour.
bool near(QRgb a, const QColor &b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance && qAlpha(a) > 200;
}

} // namespace

class TestSteeringGauge : public QObject
{
    Q_OBJECT
private slots:
    void valuesAreClampedAndDrawnFromTheTop_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("stored");
        // The span is in sixteenths of a degree, as QPainter takes it, and negative is clockwise.
        // A full half turn is 180 x 16 = 2880.
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("number");
        QTest::newRow("past the right end") << 2.0f << 1.0f << -2880 << 180;
        QTest::newRow("past the left end") << -5.0f << -1.0f << 2880 << -180;
        // The threshold itself still draws no arc.
        QTest::newRow("at the threshold") << 0.002f << 0.002f << 0 << 0;
        // 0.0021 x 2880 is about 6.05, cut to 6, while the number 0.378 is cut to 0.
        QTest::newRow("just past it") << 0.0021f << 0.0021f << -6 << 0;
        QTest::newRow("half") << 0.5f << 0.5f << -1440 << 90;
        // 0.257 x 180 is 46.26 and 0.257 x 2880 is 740.16. Rounding down instead would give -47
        // for the number.
        QTest::newRow("truncated toward zero") << -0.257f << -0.257f << 740 << -46;
    }
    void valuesAreClampedAndDrawnFromTheTop()
    {
        QFETCH(float, input);
        QFETCH(float, stored);
        QFETCH(int, span);
        QFETCH(int, number);
        SteeringGaugeWidget g;
        g.setValue(input);
        QCOMPARE(g.value(), stored);
        QCOMPARE(g.arcSpan(), span);
        QCOMPARE(g.shownNumber(), number);
        QVERIFY(!g.hasDegrees());
    }

    void anAngleIsShownRoundedHalfAwayFromZero_data()
    {
        QTest::addColumn<float>("degrees");
        QTest::addColumn<int>("shown");
        QTest::newRow("12.4") << 12.4f << 12;
        QTest::newRow("12.5") << 12.5f << 13;
        // Plain rounding up at the half would give -12 here.
        QTest::newRow("-12.5") << -12.5f << -13;
        QTest::newRow("-12.4") << -12.4f << -12;
        QTest::newRow("0") << 0.0f << 0;
    }
    void anAngleIsShownRoundedHalfAwayFromZero()
    {
        QFETCH(float, degrees);
        QFETCH(int, shown);
        SteeringGaugeWidget g;
        // The fraction alone would show 18 here and 162 after the next call, so the number can
        // only come from the angle.
        g.setValue(0.1f, degrees);
        QCOMPARE(g.shownNumber(), shown);
        // The angle stays once given, even through the fraction alone.
        g.setValue(0.9f);
        QCOMPARE(g.shownNumber(), shown);
    }

    void repaintsOnlyForAChangeItShows()
    {
        SteeringGaugeWidget g;
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        PaintCounter paints;
        g.installEventFilter(&paints);
        // Waiting paints are handled before the count is taken, so only a paint caused by the step
        // itself is seen.
        const auto paintedAfter = [&](auto &&step) {
            QCoreApplication::processEvents();
            const int before = paints.count;
            step();
            QCoreApplication::processEvents();
            return paints.count > before;
        };
        QVERIFY(paintedAfter([&] { g.setValue(0.1f, 12.4f); }));
        // 12.45 still shows as 12, so the call changes nothing, and the stored angle stays at
        // 12.4.
        QVERIFY(!paintedAfter([&] { g.setValue(0.1f, 12.45f); }));
        QCOMPARE(g.degrees(), 12.4f);
        // 12.5 rounds to 13, so this one is visible although the fraction is the same.
        QVERIFY(paintedAfter([&] { g.setValue(0.1f, 12.5f); }));
        QCOMPARE(g.shownNumber(), 13);
        // Within the relative tolerance of the stored fraction: no repaint.
        QVERIFY(!paintedAfter([&] { g.setValue(0.1000001f); }));
        QVERIFY(paintedAfter([&] { g.setValue(0.2f); }));
        QVERIFY(paintedAfter([&] { g.setValue(0.0f); }));
        // A stored 0 equals only an exact 0.
        QVERIFY(paintedAfter([&] { g.setValue(1e-7f); }));
    }

    void theArcRunsClockwiseForARightTurn_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("rightLit");
        QTest::addColumn<bool>("leftLit");
        QTest::newRow("right") << 1.0f << true << false;
        QTest::newRow("left") << -1.0f << false << true;
        QTest::newRow("centre") << 0.0f << false << false;
    }
    void theArcRunsClockwiseForARightTurn()
    {
        QFETCH(float, value);
        QFETCH(bool, rightLit);
        QFETCH(bool, leftLit);
        SteeringGaugeWidget g;
        g.resize(140, 140);
        g.setValue(value);
        const QImage image = render(g);
        // The ring's stroke is 8 px on a 132 px circle: its middle at x 4 and 136.
        const QRgb right = image.pixel(136, 70);
        const QRgb left = image.pixel(4, 70);
        QCOMPARE(near(right, kivo::theme::accent), rightLit);
        QCOMPARE(near(left, kivo::theme::accent), leftLit);
        // The side that is not lit must show the plain ring, not an empty background.
        if (!rightLit)
            QVERIFY(near(right, kivo::theme::hairline));
        // The top is lit by any arc, the bottom only at the end of a half turn.
        QCOMPARE(near(image.pixel(70, 4), kivo::theme::accent), value != 0.0f);
    }

    void aWideGaugeIsSizedByItsHeightAndCentred()
    {
        SteeringGaugeWidget g;
        // The ring keeps the size it has at 140 x 140 and moves right by (300 - 140) / 2 = 80, so
        // its middle goes from 4 and 136 to 84 and 216.
        g.resize(300, 140);
        g.setValue(0.0f, 0.0f);
        const QImage image = render(g);
        // Ring from x 84 to 216 around the centre 150.
        QVERIFY(near(image.pixel(84, 70), kivo::theme::hairline));
        QVERIFY(near(image.pixel(216, 70), kivo::theme::hairline));
        // Both points lie outside the ring, where nothing may be painted.
        QCOMPARE(qAlpha(image.pixel(40, 70)), 0);
        QCOMPARE(qAlpha(image.pixel(260, 70)), 0);
        // The number sits in the middle, drawn in ink.
        bool inked = false;
        // One matching pixel in the box is enough, so the test does not depend on the font. The
        // wider tolerance allows for smoothed text.
        for (int x = 120; x < 180 && !inked; ++x)
            for (int y = 40; y < 75 && !inked; ++y)
                inked = near(image.pixel(x, y), kivo::theme::ink, 60);
        QVERIFY(inked);
        QCOMPARE(g.sizeHint(), QSize(140, 140));
        QCOMPARE(g.minimumSizeHint(), QSize(120, 120));
    }
};

QTEST_MAIN(TestSteeringGauge)
#include "tst_steeringgauge.moc"
