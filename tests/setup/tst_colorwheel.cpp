/*
 * Drives a colour wheel widget from outside and checks what comes back: mouse events go in, and
 * the getters, emitted signals, cached images and grabbed pixels are compared with expected
 * values. Coordinates refer to a 200 x 200 wheel unless a test sets another size: centre (100,
 * 100), ring from radius 76 to 96, square from 54.4 to 145.6. Mouse events are delivered
 * synchronously, so state can be read right after a press or move, while a resize or repaint needs
 * the event loop to run first. The tests build their own wheel, so a pick in one leaves nothing
 * behind for the next.
 */
#include "core/velarccontroller.h"
#include "setup/colorwheelwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <numbers>

using velarc::ColorWheelWidget;

namespace {

void mouse(QWidget *w, QEvent::Type type, const QPointF &pos, Qt::MouseButtons held)
{
    // Qt's convention: a move names no causing button and carries the pressed ones in the held
    // mask. The mask describes the state after the event, so a press passes LeftButton in it and a
    // release passes NoButton.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void press(QWidget *w, const QPointF &pos)
{
    mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
}

void move(QWidget *w, const QPointF &pos, bool held = true)
{
    mouse(w, QEvent::MouseMove, pos, held ? Qt::LeftButton : Qt::NoButton);
}

void release(QWidget *w, const QPointF &pos)
{
    mouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

// A point at `radius` from the centre, `deg` counter-clockwise from 3 o'clock.
QPointF polar(const QPointF &centre, double radius, double deg)
{
    const double a = deg * std::numbers::pi / 180.0;
    // Screen y grows downwards, so the sine is subtracted to make angles run counter-clockwise: 90
    // degrees at radius 86 from (100, 100) gives (100, 14).
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

double hueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

// A threshold rather than equality, so a marker pixel slightly blended with its neighbours still
// counts as white.
bool isWhite(const QColor &c)
{
    return c.red() >= 235 && c.green() >= 235 && c.blue() >= 235;
}

bool isDark(const QColor &c)
{
    return c.red() <= 90 && c.green() <= 90 && c.blue() <= 90;
}

// Renders the widget into an image indexed by device pixels, so widget coordinates can be used as
// pixel coordinates at a device pixel ratio of 1.
QImage shot(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The colour wheel: its geometry, what it paints, the picks on ring and
// square, setColor, and the 256-colour palette it shares with the strip.
class TstColorWheel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ColorWheelWidget> make(int w = 200, int h = 200)
    {
        auto wheel = std::make_unique<ColorWheelWidget>();
        // Qt holds back the resize event of a hidden widget until it is shown, hence the show and
        // the processEvents before the wheel is handed out. Sizes below the 200 x 200 minimum
        // would be raised to it.
        wheel->resize(w, h);
        wheel->show();
        QCoreApplication::processEvents();
        return wheel;
    }

private slots:
    void startsGreen()
    {
        ColorWheelWidget w;
        // Hue 0.33 is slightly short of pure green at 1/3: it converts to a red part of about 5,
        // which the palette's three red bits drop to 0.
        QCOMPARE(w.color(), QColor(0, 255, 0));
        QCOMPARE(w.hue(), 0.33);
        QCOMPARE(w.saturation(), 1.0);
        QCOMPARE(w.value(), 1.0);
        QCOMPARE(w.minimumSize(), QSize(200, 200));
        QCOMPARE(w.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(w.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }

    void geometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("outer");
        QTest::addColumn<double>("inner");
        QTest::addColumn<QRectF>("square");
        // The expected numbers follow from the shorter side: outer = 200 / 2 - 4 = 96, inner = 96
        // - 20 = 76, and the square's side is 1.2 x 76 = 91.2, starting at 100 - 45.6 = 54.4. With
        // a side of 251 the same steps give 121.5, 101.5 and 121.8.
        QTest::newRow("200 x 200") << QSize(200, 200) << QPointF(100, 100) << 96.0 << 76.0
                                   << QRectF(54.4, 54.4, 91.2, 91.2);
        QTest::newRow("wider: the top-left square") << QSize(300, 200) << QPointF(100, 100) << 96.0 << 76.0
                                                    << QRectF(54.4, 54.4, 91.2, 91.2);
        QTest::newRow("taller") << QSize(200, 260) << QPointF(100, 100) << 96.0 << 76.0
                                << QRectF(54.4, 54.4, 91.2, 91.2);
        QTest::newRow("odd side") << QSize(251, 251) << QPointF(125.5, 125.5) << 121.5 << 101.5
                                  << QRectF(125.5 - 60.9, 125.5 - 60.9, 121.8, 121.8);
    }

    void geometry()
    {
        QFETCH(QSize, size);
        QFETCH(QPointF, centre);
        QFETCH(double, outer);
        QFETCH(double, inner);
        QFETCH(QRectF, square);
        auto w = make(size.width(), size.height());
        QCOMPARE(w->center(), centre);
        QCOMPARE(w->outerRadius(), outer);
        QCOMPARE(w->innerRadius(), inner);
        // The square's edges come from fractions such as 45.6 that have no exact binary form, so
        // they are compared with a tolerance.
        QVERIFY(std::fabs(w->squareRect().left() - square.left()) < 1e-9);
        QVERIFY(std::fabs(w->squareRect().width() - square.width()) < 1e-9);
        QVERIFY(std::fabs(w->squareRect().top() - square.top()) < 1e-9);
        const int side = std::min(size.width(), size.height());
        QCOMPARE(w->ringImage().size(), QSize(side, side));
        QCOMPARE(w->ringImage().format(), QImage::Format_ARGB32_Premultiplied);
        // The square image has whole pixels, with the fraction cut off: 91.2 becomes 91 and 121.8
        // becomes 121.
        QCOMPARE(w->squareImage().size(), QSize(int(square.width()), int(square.height())));
    }

    void ringHues_data()
    {
        QTest::addColumn<double>("deg");
        QTest::addColumn<double>("hue");
        // Hue is the counter-clockwise angle divided by 360, starting with red at 3 o'clock.
        QTest::newRow("3 o'clock") << 0.0 << 0.0;
        QTest::newRow("12 o'clock") << 90.0 << 0.25;
        QTest::newRow("9 o'clock") << 180.0 << 0.5;
        QTest::newRow("6 o'clock") << 270.0 << 0.75;
    }

    void ringHues()
    {
        QFETCH(double, deg);
        QFETCH(double, hue);
        auto w = make();
        // On the widget as painted, away from the hue marker (at 0.33).
        const QImage image = shot(w.get());
        // Radius 86 is the middle of the ring, (76 + 96) / 2, well away from both edges. Taking
        // the pixel that contains the point shifts the angle by less than 0.003 of a turn, which
        // the 0.02 tolerance absorbs.
        const QPointF p = polar(w->center(), 86.0, deg);
        const QColor c = image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
        QVERIFY2(hueDistance(c.hsvHueF(), hue) < 0.02, qPrintable(QString::number(c.hsvHueF())));
        QVERIFY(c.hsvSaturationF() > 0.95);
        QVERIFY(c.valueF() > 0.95);
        // The ring image agrees, and is see-through outside the annulus.
        QCOMPARE(w->ringImage().pixelColor(int(std::floor(p.x())), int(std::floor(p.y()))).rgb(), c.rgb());
        // Pixel (2, 2) is about 138 px from the centre, beyond the outer radius, and (100, 100)
        // lies in the hole. Both have to stay transparent for the square and the background to
        // show.
        QCOMPARE(qAlpha(w->ringImage().pixel(2, 2)), 0);
        QCOMPARE(qAlpha(w->ringImage().pixel(100, 100)), 0);
    }

    void squareCorners()
    {
        auto w = make();
        w->setColor(QColor(255, 0, 0)); // hue 0, markers at the right edge's top
        const QImage sq = w->squareImage();
        QCOMPARE(sq.size(), QSize(91, 91));
        // Saturation runs left to right and value top to bottom. Exact red at column 90 means the
        // last column is saturation 1 itself: dividing by 91 instead of 90 would give about 0.989
        // and leave some green and blue in it.
        QCOMPARE(sq.pixelColor(0, 0), QColor(255, 255, 255));
        QCOMPARE(sq.pixelColor(90, 0), QColor(255, 0, 0));
        QCOMPARE(sq.pixelColor(0, 90), QColor(0, 0, 0));
        QCOMPARE(sq.pixelColor(90, 90), QColor(0, 0, 0));
        QCOMPARE(qAlpha(sq.pixel(45, 45)), 255);
        // As painted: white top-left, black bottom-left, beside the swatch.
        const QImage image = shot(w.get());
        // These pixels lie just inside the painted square (54.4 to 145.6) and clear of the swatch,
        // which covers 77.2 to 122.8. The marker for red sits at the top right, a corner not
        // sampled here.
        QVERIFY(isWhite(image.pixelColor(56, 56)));
        QVERIFY(isDark(image.pixelColor(56, 143)));
        QVERIFY(isDark(image.pixelColor(143, 143)));
    }

    void swatchShowsTheColour()
    {
        auto w = make();
        QCOMPARE(shot(w.get()).pixelColor(100, 100), QColor(0, 255, 0));
        w->setColor(QColor(200, 40, 250));
        // Quantising keeps the top three bits of red and green and the top two of blue, then
        // expands them: 200 >> 5 = 6 gives 219, 40 >> 5 = 1 gives 36, 250 >> 6 = 3 gives 255.
        QCOMPARE(w->color(), QColor(219, 36, 255));
        const QImage image = shot(w.get());
        QCOMPARE(image.pixelColor(100, 100), QColor(219, 36, 255));
        QCOMPARE(image.pixelColor(85, 115), QColor(219, 36, 255));
        // Its 2 px outline, 0.6 x 76 = 45.6 px across.
        QCOMPARE(image.pixelColor(100, 77), QColor(40, 51, 66));
    }

    void markersAfterSetColorWhite()
    {
        auto w = make();
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        w->setColor(Qt::white);
        QCOMPARE(changed.count(), 0);
        // White has no hue and QColor reports -1 for it; the wheel has to turn that into 0, or the
        // marker would have no valid place on the ring.
        QCOMPARE(w->hue(), 0.0);
        QCOMPARE(w->saturation(), 0.0);
        QCOMPARE(w->value(), 1.0);
        const QImage image = shot(w.get());
        // Hue marker at 3 o'clock on the middle of the ring: white inside its black rim.
        const QPointF h(186, 100);
        // The offsets probe four sides of the marker at 6.5 px from its centre, where its white
        // circle runs; the truncated pixels are (192, 100), (179, 100), (186, 106) and (186, 93).
        for (const QPointF &d : {QPointF(6.5, 0), QPointF(-6.5, 0), QPointF(0, 6.5), QPointF(0, -6.5)})
            QVERIFY(isWhite(image.pixelColor(int(h.x() + d.x()), int(h.y() + d.y()))));
        QVERIFY(!isWhite(image.pixelColor(106, 14))); // nothing at 12 o'clock
        // Square marker on the square's top-left corner: its black rim outside the square.
        QVERIFY(isDark(image.pixelColor(47, 54)));
        QVERIFY(isDark(image.pixelColor(54, 47)));
    }

    void markerFollowsARingPick()
    {
        auto w = make();
        press(w.get(), QPointF(100, 14)); // 12 o'clock
        release(w.get(), QPointF(100, 14));
        const QImage image = shot(w.get());
        QVERIFY(isWhite(image.pixelColor(106, 14)));
        QVERIFY(isWhite(image.pixelColor(93, 14)));
        // 118.8 degrees is 0.33 x 360, the marker's starting place, so this checks that the old
        // marker is gone once the pick has moved it.
        QVERIFY(!isWhite(image.pixelColor(int(polar(w->center(), 86, 118.8).x()) + 6, 
                                          int(polar(w->center(), 86, 118.8).y()))));
    }

    void ringPressBounds_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("picks");
        // Both radii belong to the ring. The two misses are only 0.1 px away, so a change from an
        // inclusive to an exclusive comparison, or a rounded distance, shows up here.
        QTest::newRow("inner radius") << 76.0 << true;
        QTest::newRow("outer radius") << 96.0 << true;
        QTest::newRow("just inside the inner circle, outside the square") << 75.9 << false;
        QTest::newRow("just outside the outer circle") << 96.1 << false;
        QTest::newRow("middle of the ring") << 86.0 << true;
    }

    void ringPressBounds()
    {
        QFETCH(double, radius);
        QFETCH(bool, picks);
        auto w = make();
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        // On the line to 3 o'clock, so a press that counts sets hue 0. At radius 75.9 the point is
        // x = 175.9, past the square's right edge at 145.6, so the square can't take the press
        // either.
        const QPointF at(100 + radius, 100);
        press(w.get(), at);
        QCOMPARE(changed.count(), picks ? 1 : 0);
        QCOMPARE(w->hue(), picks ? 0.0 : 0.33);
        // What the press started goes on with a move; nothing started, nothing moves.
        move(w.get(), QPointF(100, 20));
        QCOMPARE(changed.count(), picks ? 2 : 0);
        release(w.get(), QPointF(100, 20));
        if (picks)
            QCOMPARE(changed.at(0).at(0).value<QColor>(), QColor(255, 0, 0));
    }

    void ringPickAngles_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<double>("hue");
        QTest::newRow("right") << QPointF(186, 100) << 0.0;
        QTest::newRow("above the centre") << QPointF(100, 14) << 0.25;
        QTest::newRow("left") << QPointF(14, 100) << 0.5;
        QTest::newRow("below the centre") << QPointF(100, 186) << 0.75;
        // A hair below 3 o'clock is a small negative angle, which has to wrap to just under 1:
        // 0.01 / 86 rad is about 0.0000185 of a turn, giving 0.9999815. That gap is wider than the
        // 1e-6 tolerance, so a hue clamped to 0 would fail.
        QTest::newRow("just below 3 o'clock") << QPointF(186, 100.01) << 1.0 - 0.01 / 86 / (2 * std::numbers::pi);
    }

    void ringPickAngles()
    {
        QFETCH(QPointF, at);
        QFETCH(double, hue);
        auto w = make();
        press(w.get(), at);
        QVERIFY2(std::fabs(w->hue() - hue) < 1e-6, qPrintable(QString::number(w->hue(), 'g', 10)));
        // The range is half open: a full turn has to come out as 0, not as 1.
        QVERIFY(w->hue() >= 0.0 && w->hue() < 1.0);
    }

    void ringDragFollowsTheAngleAnywhere()
    {
        auto w = make();
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        press(w.get(), QPointF(186, 100));
        // The press decides what is dragged. This point lies inside the square, yet the hue goes
        // on following the angle and saturation and value stay put.
        move(w.get(), QPointF(100, 100 - 5)); // inside the square, above the centre
        QVERIFY(std::fabs(w->hue() - 0.25) < 1e-9);
        move(w.get(), QPointF(-400, 100)); // far outside the widget
        QVERIFY(std::fabs(w->hue() - 0.5) < 1e-9);
        QCOMPARE(w->saturation(), 1.0);
        release(w.get(), QPointF(-400, 100));
        const int picks = changed.count();
        // One signal for the press and one for each of the two moves; the release adds none.
        QCOMPARE(picks, 3);
        // With the button up, a move is mere hovering, and the drag has already ended with the
        // release.
        move(w.get(), QPointF(100, 186), false);
        QCOMPARE(changed.count(), picks);
        QVERIFY(std::fabs(w->hue() - 0.5) < 1e-9);
    }

    void squarePicksAndClamps()
    {
        auto w = make();
        w->setColor(QColor(255, 0, 0));
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        // The middle swatch lies inside the square: a press there picks.
        press(w.get(), QPointF(100, 100));
        QCOMPARE(changed.count(), 1);
        // (100 - 54.4) / 91.2 = 0.5 in both directions.
        QVERIFY(std::fabs(w->saturation() - 0.5) < 1e-9);
        QVERIFY(std::fabs(w->value() - 0.5) < 1e-9);
        QCOMPARE(w->hue(), 0.0);
        // Beyond the edges the pick is clamped to the square: far to the top left gives saturation
        // 0 and value 1, far to the bottom right saturation 1 and value 0.
        move(w.get(), QPointF(-50, -50));
        QCOMPARE(w->saturation(), 0.0);
        QCOMPARE(w->value(), 1.0);
        QCOMPARE(w->color(), QColor(255, 255, 255));
        move(w.get(), QPointF(400, 400));
        QCOMPARE(w->saturation(), 1.0);
        QCOMPARE(w->value(), 0.0);
        QCOMPARE(w->color(), QColor(0, 0, 0));
        move(w.get(), QPointF(400, 54.4)); // right edge, top: full red
        QCOMPARE(w->color(), QColor(255, 0, 0));
        QCOMPARE(w->hue(), 0.0); // the square never moves the hue
        release(w.get(), QPointF(400, 54.4));
        QCOMPARE(changed.count(), 4);
    }

    void pressOutsideRingAndSquareDoesNothing()
    {
        auto w = make();
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        press(w.get(), QPointF(2, 2));   // corner
        // 50 px from the centre is inside the ring's inner radius of 76 but left of the square,
        // which starts at 54.4.
        press(w.get(), QPointF(50, 100)); // between square and ring
        QCOMPARE(changed.count(), 0);
        // The centre is inside the square, but with no press accepted there is no drag for this
        // move to continue.
        move(w.get(), QPointF(100, 100));
        QCOMPARE(changed.count(), 0);
    }

    void everyPickEmitsEvenTheSameColour()
    {
        auto w = make();
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        w->setColor(QColor(255, 0, 0)); // saturation and value 1
        press(w.get(), QPointF(186, 100));
        // 0.2 px at radius 86 turns the hue by about 0.0004, which quantises back to the same red.
        // The signal reports picks rather than colour changes, so a listener has to cope with
        // repeats.
        move(w.get(), QPointF(186, 100.2));
        move(w.get(), QPointF(186, 99.8));
        QCOMPARE(changed.count(), 3);
        for (const QList<QVariant> &args : changed)
            QCOMPARE(args.at(0).value<QColor>(), QColor(255, 0, 0));
    }

    void setColorIsSilentAndQuantised_data()
    {
        QTest::addColumn<QColor>("given");
        QTest::addColumn<QColor>("shown");
        QTest::addColumn<double>("hue");
        // The expected hue is that of the quantised colour: (0, 219, 0) is exactly 1/3, while the
        // given colour would be about 0.351.
        QTest::newRow("green-ish") << QColor(10, 200, 30) << QColor(0, 219, 0) << 1.0 / 3.0;
        QTest::newRow("white") << QColor(255, 255, 255) << QColor(255, 255, 255) << 0.0;
        QTest::newRow("black") << QColor(0, 0, 0) << QColor(0, 0, 0) << 0.0;
        // Blue has two bits against three for red and green, so mid grey turns slightly blue: 128
        // >> 5 = 4 gives 146, 128 >> 6 = 2 gives 170. The -1 means this row states no expected
        // hue.
        QTest::newRow("grey") << QColor(128, 128, 128) << QColor(146, 146, 170) << -1.0;
        QTest::newRow("hsv spec") << QColor::fromHsv(240, 255, 255) << QColor(0, 0, 255) << 2.0 / 3.0;
    }

    void setColorIsSilentAndQuantised()
    {
        QFETCH(QColor, given);
        QFETCH(QColor, shown);
        QFETCH(double, hue);
        auto w = make();
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        // cacheKey changes when an image is replaced or modified, so equal keys before and after
        // mean nothing was redrawn.
        const qint64 ring = w->ringImage().cacheKey();
        const qint64 square = w->squareImage().cacheKey();
        w->setColor(given);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(w->color(), shown);
        if (hue >= 0)
            QVERIFY(std::fabs(w->hue() - hue) < 1e-3);
        QVERIFY(w->hue() >= 0.0);
        QCOMPARE(w->saturation(), double(shown.hsvSaturationF()));
        QCOMPARE(w->value(), double(shown.valueF()));
        QCOMPARE(w->ringImage().cacheKey(), ring);
        // No row leaves the hue at the starting 0.33, not even green at 1/3, so the square has to
        // be rendered again for all of them.
        QVERIFY(w->squareImage().cacheKey() != square);
    }

    void greyHasNoHueButStartsAtZero()
    {
        auto w = make();
        QCOMPARE(QColor(Qt::white).hsvHueF(), -1.0f);
        w->setColor(QColor(73, 73, 85)); // a palette grey-blue still has a hue
        QVERIFY(w->hue() > 0.6);
        w->setColor(QColor(36, 36, 0));
        QVERIFY(std::fabs(w->hue() - 1.0 / 6.0) < 1e-3);
        // Black resets the hue to 0 rather than keeping the 1/6 of the colour before it.
        w->setColor(Qt::black);
        QCOMPARE(w->hue(), 0.0);
    }

    // The ring is drawn once per size; the square per hue.
    void imagesAreRenderedOnlyWhenNeeded()
    {
        auto w = make();
        qint64 ring = w->ringImage().cacheKey();
        qint64 square = w->squareImage().cacheKey();
        // A drag in the square changes saturation and value, and the square's image depends on the
        // hue alone, so both keys have to survive it.
        press(w.get(), QPointF(100, 100)); // saturation and value only
        move(w.get(), QPointF(110, 90));
        release(w.get(), QPointF(110, 90));
        QCOMPARE(w->ringImage().cacheKey(), ring);
        QCOMPARE(w->squareImage().cacheKey(), square);
        press(w.get(), QPointF(100, 14)); // a hue
        release(w.get(), QPointF(100, 14));
        QCOMPARE(w->ringImage().cacheKey(), ring);
        QVERIFY(w->squareImage().cacheKey() != square);
        square = w->squareImage().cacheKey();
        // A plain repaint reuses the cached images.
        w->update();
        QCoreApplication::processEvents();
        QCOMPARE(w->squareImage().cacheKey(), square);
        w->resize(240, 240);
        QCoreApplication::processEvents();
        QVERIFY(w->ringImage().cacheKey() != ring);
        QVERIFY(w->squareImage().cacheKey() != square);
        QCOMPARE(w->ringImage().size(), QSize(240, 240));
    }

    void widerWidgetDrawsInItsLeftSquare()
    {
        auto w = make(300, 200);
        const QImage image = shot(w.get());
        QCOMPARE(image.size(), QSize(300, 200));
        // The ring's 3 o'clock pixel for a centre at x = 100: the wheel keeps to the left 200 px
        // instead of centring itself in the 300.
        const QColor right = image.pixelColor(186, 99);
        QVERIFY(hueDistance(right.hsvHueF(), 0.0) < 0.02);
        QVERIFY(right.hsvSaturationF() > 0.95);
        QCOMPARE(image.pixelColor(100, 100), QColor(0, 255, 0)); // the swatch in the left square's middle
        // Right of the wheel: the widget's background, no ring.
        const QColor beyond = image.pixelColor(250, 100);
        QVERIFY(beyond.hsvSaturationF() < 0.2);
        press(w.get(), QPointF(250, 100)); // outside the wheel: nothing
        QCOMPARE(w->hue(), 0.33);
        press(w.get(), QPointF(100, 14));
        QVERIFY(std::fabs(w->hue() - 0.25) < 1e-9);
    }

    // Every colour the strip can show survives setColor and reaches the wire
    // as the byte it was made from.
    void paletteRoundTrip()
    {
        ColorWheelWidget w;
        w.resize(200, 200);
        for (int byte = 0; byte < 256; ++byte) {
            // The byte holds red in bits 7-5, green in 4-2 and blue in 1-0. For example 181 splits
            // into 5, 5 and 1 and expands to (182, 182, 85).
            const int r = byte >> 5, g = (byte >> 2) & 7, b = byte & 3;
            const QColor colour(ColorWheelWidget::expandLevel3(r), ColorWheelWidget::expandLevel3(g),
                                ColorWheelWidget::expandLevel2(b));
            w.setColor(colour);
            QCOMPARE(w.color(), colour);
            const velarc::RgbColor rgb{quint8(colour.red()), quint8(colour.green()), quint8(colour.blue())};
            QCOMPARE(velarc::VelarcController::ledColorByte(rgb), byte);
        }
        // Steps of 255 / 7 rounded to whole numbers; two-bit blue uses steps of 85. Keeping the
        // top bits of these values gives the level back (146 >> 5 = 4), which the round trip
        // depends on.
        const int levels3[] = {0, 36, 73, 109, 146, 182, 219, 255};
        for (int l = 0; l < 8; ++l)
            QCOMPARE(ColorWheelWidget::expandLevel3(l), levels3[l]);
        const int levels2[] = {0, 85, 170, 255};
        for (int l = 0; l < 4; ++l)
            QCOMPARE(ColorWheelWidget::expandLevel2(l), levels2[l]);
    }

    // What a pick emits is always a palette colour.
    void picksEmitPaletteColours()
    {
        auto w = make();
        QSignalSpy changed(w.get(), &ColorWheelWidget::colorChanged);
        press(w.get(), QPointF(100, 100));
        // 41 moves climb from the square's bottom left corner to its right edge, mixing low and
        // high saturation and value.
        for (int i = 0; i <= 40; ++i)
            move(w.get(), QPointF(54.4 + i * 2.28, 145.6 - i * 2.0));
        // No release comes in between; this press on the ring takes over from the square drag.
        press(w.get(), polar(w->center(), 86, 0));
        for (int deg = 0; deg < 360; deg += 7)
            move(w.get(), polar(w->center(), 86, deg));
        for (const QList<QVariant> &args : changed) {
            const QColor c = args.at(0).value<QColor>();
            // A palette colour is one that quantising leaves unchanged.
            QCOMPARE(ColorWheelWidget::quantize(c), c);
        }
        // Two presses, 41 square moves and 52 ring moves make 95 picks; the bound guards against a
        // loop that passes because little was emitted.
        QVERIFY(changed.count() > 80);
    }
};

// Supplies main with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstColorWheel)
#include "tst_colorwheel.moc"
