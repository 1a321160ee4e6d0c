// The two range previews of "Drive Settings", read back pixel by pixel: bar
// and scale lengths, fills and markers at the widths the dialog uses.
#include "kivoui/theme.h"
#include "setup/crsfrangepreview.h"
#include "setup/steeringrangepreview.h"

#include <QImage>
#include <QtTest>

using velarc::CrsfRangePreview;
using velarc::SteeringRangePreview;

namespace {

// Expected paint colours as literals, in the row order of the CRSF preview. Neutral and Forward
// also serve as the steering marker colours: the endpoints in Neutral, the centre in Forward.
const QColor Reverse(0xE5, 0x26, 0x2B);
const QColor Neutral(0x4C, 0xC2, 0xFF);
const QColor Forward(0x12, 0xA6, 0x6A);

// The widget alone on a transparent image of its size.
QImage render(QWidget &w, int width, int height)
{
    // DrawChildren without DrawWindowBackground leaves unpainted pixels at alpha 0, and the tests
    // rely on this to tell drawn from empty.
    w.resize(width, height);
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Full opacity is part of the match, so an antialiased edge pixel blended with transparency fails
// even when its hue is right.
bool same(QRgb pixel, const QColor &colour)
{
    return qAlpha(pixel) == 255 && qRed(pixel) == colour.red() && qGreen(pixel) == colour.green()
        && qBlue(pixel) == colour.blue();
}

// QRect's bottom() and right() are the last pixels inside the rectangle, hence the inclusive
// loops. The rectangle must lie within the image.
bool inked(const QImage &img, const QRect &r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

class TstRangePreviews : public QObject
{
    Q_OBJECT

private slots:
    // The steering preview is pinned to a height of 30 by equal minimum and maximum, although its
    // size hint asks for 40.
    void sizes()
    {
        CrsfRangePreview crsf;
        SteeringRangePreview steering;
        QCOMPARE(crsf.sizeHint(), QSize(400, 80));
        QCOMPARE(crsf.minimumSizeHint(), QSize(200, 60));
        QCOMPARE(crsf.minimumHeight(), 60);
        QCOMPARE(steering.sizeHint(), QSize(400, 40));
        QCOMPARE(steering.minimumSizeHint(), QSize(200, 30));
        QCOMPARE(steering.minimumHeight(), 30);
        QCOMPARE(steering.maximumHeight(), 30);
        QCOMPARE(crsf.neutral(), 992);
        QCOMPARE(steering.center(), 1024);
    }

    // Expected fills are value * barLength / 2047, cut down to whole pixels: 992 * 286 / 2047 =
    // 138.6 gives 138. The bar is the width less 114, so 400 gives 286 and 600 gives 486.
    void crsfFills_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("reverse");
        QTest::addColumn<int>("neutral");
        QTest::addColumn<int>("forward");
        QTest::addColumn<int>("barLength");
        QTest::addColumn<QList<int>>("fills");
        QTest::newRow("defaults at 400") << 400 << 172 << 992 << 1811 << 286 << QList<int>{24, 138, 253};
        QTest::newRow("empty and full") << 400 << 0 << 2047 << 1024 << 286 << QList<int>{0, 286, 143};
        QTest::newRow("wider") << 600 << 172 << 992 << 1811 << 486 << QList<int>{40, 235, 429};
    }
    void crsfFills()
    {
        QFETCH(int, width);
        QFETCH(int, reverse);
        QFETCH(int, neutral);
        QFETCH(int, forward);
        QFETCH(int, barLength);
        QFETCH(QList<int>, fills);
        QCOMPARE(CrsfRangePreview::barLength(width), barLength);
        CrsfRangePreview w;
        w.setValues(reverse, neutral, forward);
        const QImage img = render(w, width, 80);
        const QColor colours[] = {Reverse, Neutral, Forward};
        for (int row = 0; row < 3; ++row) {
            // Rows are 22 high, so the middles tested are y 11, 33 and 55. Bars start at x 62.
            const int y = 22 * row + 11;
            const int fill = fills.at(row);
            QCOMPARE(CrsfRangePreview::fillLength(QList<int>{reverse, neutral, forward}.at(row), barLength), fill);
            // The fill ends where its length says: pure just inside its
            // rounded end, plain track on the first pixel after it.
            if (fill > 8) {
                QVERIFY(same(img.pixel(62 + 3, y), colours[row]));
                QVERIFY(same(img.pixel(62 + fill - 3, y), colours[row]));
            } else {
                // An empty bar must not leave a stray rounded cap in the row's colour at its
                // start.
                QVERIFY(!same(img.pixel(62 + 3, y), colours[row]));
            }
            // Skipped for an empty or full bar, where the pixel after the fill would fall in the
            // track's rounded end or beyond it.
            if (fill > 3 && fill < barLength - 3)
                QVERIFY(same(img.pixel(62 + fill, y), kivo::theme::hairline));
            // The track goes on to its end, and nothing is drawn beyond it.
            if (fill < barLength - 8)
                QVERIFY(same(img.pixel(62 + barLength - 4, y), kivo::theme::hairline));
            QCOMPARE(qAlpha(img.pixel(62 + barLength + 1, y)), 0);
            // The label on the left, the number on the right.
            QVERIFY(inked(img, QRect(2, 22 * row, 58, 22)));
            QVERIFY(inked(img, QRect(width - 40, 22 * row, 38, 22)));
        }
    }

    // Positions are value * 396 / 2047 cut down, for a width of 400. The value 2047 lands on 396,
    // so a marker 4 wide still ends at the right edge.
    void steeringMarkers_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("center");
        QTest::addColumn<int>("right");
        QTest::addColumn<QList<int>>("xs");
        QTest::newRow("defaults at 400") << 400 << 0 << 1024 << 2047 << QList<int>{0, 198, 396};
        QTest::newRow("narrowed") << 400 << 300 << 1030 << 1700 << QList<int>{58, 199, 328};
    }
    void steeringMarkers()
    {
        QFETCH(int, width);
        QFETCH(int, left);
        QFETCH(int, center);
        QFETCH(int, right);
        QFETCH(QList<int>, xs);
        SteeringRangePreview w;
        w.setValues(left, center, right);
        const int scale = SteeringRangePreview::scaleLength(width);
        QCOMPARE(SteeringRangePreview::position(left, scale), xs.at(0));
        QCOMPARE(SteeringRangePreview::position(center, scale), xs.at(1));
        QCOMPARE(SteeringRangePreview::position(right, scale), xs.at(2));
        const QImage img = render(w, width, 30);
        // Markers are 4 wide and 12 high from y 1; their middle is pure.
        QVERIFY(same(img.pixel(xs.at(0) + 2, 7), Neutral));
        QVERIFY(same(img.pixel(xs.at(2) + 2, 7), Neutral));
        QVERIFY(same(img.pixel(xs.at(1) + 2, 7), Forward));
        QCOMPARE(qAlpha(img.pixel(xs.at(1) + 2, 13)), 0);
        // The band between the endpoints tints the track; outside it the track is plain.
        const int inBand = (xs.at(0) + xs.at(1)) / 2 + 2;
        QVERIFY(!same(img.pixel(inBand, 7), kivo::theme::hairline));
        QVERIFY(qBlue(img.pixel(inBand, 7)) != qBlue(img.pixel(inBand, 4)) || qAlpha(img.pixel(inBand, 4)) < 255);
        // With the left marker at 0 there is no plain track before it, so this runs for the
        // narrowed row alone, at x 31.
        if (xs.at(0) > 8)
            QVERIFY(same(img.pixel(xs.at(0) / 2 + 2, 7), kivo::theme::hairline));
        // The right value stands at the right, below the track.
        QVERIFY(inked(img, QRect(width - 42, 14, 40, 16)));
        // The left half below the track stays empty; the left value is not written there.
        QVERIFY(!inked(img, QRect(0, 14, width / 2, 16)));
    }

    // No event loop runs between setValues and the second render, so the new values must be in
    // place when setValues returns. At y 33 the neutral fill grows from 138 to the full 286.
    void setValuesRepaintsAtOnce()
    {
        CrsfRangePreview w;
        QImage before = render(w, 400, 80);
        w.setValues(172, 2047, 1811);
        QImage after = render(w, 400, 80);
        QVERIFY(before != after);
        QVERIFY(same(after.pixel(62 + 286 - 3, 33), Neutral));
        QVERIFY(same(before.pixel(62 + 138, 33), kivo::theme::hairline));
        QCOMPARE(w.neutral(), 2047);
    }
};

// The class with Q_OBJECT lives in this source file, so its moc output has to be included below
// it.
QTEST_MAIN(TstRangePreviews)
#include "tst_rangepreviews.moc"
