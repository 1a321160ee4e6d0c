/*
 * Tests the tile map from projection to painted pixels, with tiles from a TileServer on the
 * loopback address or from a port that refuses. Fixture writes the server address to the settings,
 * then makes and shows a 400 x 300 view; painting the view is what asks for tiles, and the answers
 * arrive while the event loop runs. The tests therefore set a position, grab, wait until no
 * download is pending, and compare pixels with colours worked out from the tile numbers. Positions
 * in world pixels at the present zoom tie widget points to tiles, with the centre at (200, 150).
 */
#include "kittest.h"

#include "kivoui/mapview.h"
#include "sim/tileserver.h"

#include <QBuffer>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

using kivotest::TileServer;

namespace {

constexpr double kLat = 48.1372; // a car park somewhere
constexpr double kLon = 11.5756;

// PNG keeps the pixels exactly, so the tests can compare what is painted with the colour that was
// put in.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A distinct, opaque colour per tile.
QColor tileColour(int z, int x, int y)
{
    // One column shifts the hue by 37 degrees, one row by 101 and one zoom level by 53, so a tile
    // drawn in its neighbour's place shows. Further apart the hues can repeat.
    return QColor::fromHsv((x * 37 + y * 101 + z * 53) % 360, 160, 200);
}

QByteArray solidTile(const QColor &colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    return png(image);
}

// Quarters in four fixed colours: top-left, top-right, bottom-left, bottom-right.
const QColor kQuarters[4] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40)};

QByteArray quarteredTile()
{
    QImage image(256, 256, QImage::Format_RGB32);
    // The lower half adds 2 to the index and the right half adds 1, so pixel (200, 50) takes
    // colour 1, top-right.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixelColor(x, y, kQuarters[(y >= 128 ? 2 : 0) + (x >= 128 ? 1 : 0)]);
    return png(image);
}

// A path that does not parse as a tile gets 404, so a wrongly built address shows up as a failed
// tile and not as a colour.
TileServer::Response solidFor(const QString &path)
{
    int z, x, y;
    TileServer::Response r;
    if (!TileServer::parseTilePath(path, &z, &x, &y)) {
        r.status = 404;
        return r;
    }
    r.body = solidTile(tileColour(z, x, y));
    return r;
}

// The map position of a widget point under the view's present centre.
QPointF worldAt(const kivo::MapView &view, const QPointF &widgetPoint)
{
    // The centre is in world pixels of the present zoom. Taking off half the widget gives the
    // world position of its top-left corner, so in a 400 x 300 view the point (200, 150) gives the
    // centre itself.
    return view.center() - QPointF(view.width() / 2.0, view.height() / 2.0) + widgetPoint;
}

// A deltaY of 120 is one notch of a usual wheel. sendEvent delivers the event before it returns,
// so the zoom can be checked on the next line.
void wheel(QWidget *w, const QPointF &pos, int deltaY)
{
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Built by hand so that the held buttons can be passed along: the view has to see the left button
// down during a drag. A move has no button of its own, hence NoButton before them.
void move(QWidget *w, const QPoint &pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::NoButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A base address on a loopback port nobody listens on: refused at once.
QString deadBase()
{
    // Port 0 lets the system pick a free port. The probe closes when the function returns, and its
    // number is then a port without a listener.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QString();
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

// A view on the test server, shown at 400 x 300.
struct Fixture
{
    // Declared before the view, so the view is destroyed first and the server outlives the
    // requests the view has open.
    TileServer server;
    std::unique_ptr<kivo::MapView> view;

    // With listen false the server only exists; such tests pass deadBase() to make().
    explicit Fixture(bool listen = true)
    {
        if (listen)
            QVERIFY(server.listen());
        server.setHandler(solidFor);
    }
    void make(const QString &base = QString())
    {
        // The address is written before the view is made, so that the new view starts with it. An
        // empty base stands for the fixture's own server.
        QSettings().setValue(QLatin1String(kivo::MapView::kTileServerKey), base.isEmpty() ? server.baseUrl() : base);
        // A second call replaces the view, and with it everything the old one held in memory,
        // while the disk cache stays.
        view = std::make_unique<kivo::MapView>();
        // The button positions and pixel samples in the tests hold only for this size.
        view->resize(400, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    QImage grab() { return view->grab().toImage(); }
    // Paints (which requests what is missing) until no download is running.
    void settle()
    {
        // The first grab asks for the missing tiles and the wait lets them arrive. The second grab
        // paints them and picks up anything that this paint asks for in turn.
        view->grab();
        QTRY_COMPARE(view->pendingCount(), 0);
        view->grab();
        QTRY_COMPARE(view->pendingCount(), 0);
    }
};

} // namespace

// The tile map: projection, zoom, follow and drag, tiles over HTTP from a
// local server, fallbacks and failures.
class TestMapView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        kittest::applyThemeOnce(false);
        // Loopback only, whatever the environment says.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // Called before each test function and each data row. A tile left on disk by an earlier one
    // could be served without a request and upset the request counts.
    void init()
    {
        // Each test starts with an empty disk cache.
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/map-tiles"))
            .removeRecursively();
    }

    void defaults()
    {
        // Earlier runs leave their server address in the settings, which would hide the default.
        QSettings().remove(QLatin1String(kivo::MapView::kTileServerKey));
        kivo::MapView view;
        QCOMPARE(view.tileServer(), QStringLiteral("https://tile.openstreetmap.org"));
        QCOMPARE(view.sizeHint(), QSize(320, 240));
        QCOMPARE(view.minimumSizeHint(), QSize(200, 160));
        QCOMPARE(view.zoom(), 16);
        QVERIFY(view.isFollowing());
        QVERIFY(!view.hasFix());
        QVERIFY(view.hasMouseTracking());
        QCOMPARE(view.cursor().shape(), Qt::OpenHandCursor);
        auto *cache = qobject_cast<QNetworkDiskCache *>(view.networkAccessManager()->cache());
        QVERIFY(cache);
        // 200 x 1024 x 1024 bytes.
        QCOMPARE(cache->maximumCacheSize(), qint64(209715200));
        QCOMPARE(cache->cacheDirectory(),
                 QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/map-tiles")
                     + QLatin1Char('/'));
        // The version is the application's own when one is set and the one built in otherwise, so
        // the test holds in either case.
        QCOMPARE(view.userAgent(), QStringLiteral("TessaroKIVO/%1 (RC car GPS map)")
                                       .arg(QCoreApplication::applicationVersion().isEmpty()
                                                ? QStringLiteral(KIVO_APP_VERSION)
                                                : QCoreApplication::applicationVersion()));
        QCOMPARE(kivo::MapView::tileKey(3, 4, 2), QStringLiteral("3/4/2"));
        // A trailing slash on the base address is not doubled.
        QSettings().setValue(QLatin1String(kivo::MapView::kTileServerKey), QStringLiteral("http://127.0.0.1:9/tiles/"));
        QCOMPARE(kivo::MapView().tileServer(), QStringLiteral("http://127.0.0.1:9/tiles"));
    }

    void projection_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("origin z3") << 3 << 0.0 << 0.0;
        QTest::newRow("west edge") << 5 << 10.0 << -180.0;
        QTest::newRow("east edge") << 5 << -10.0 << 180.0;
        // The latitude at which the projected world is a square: here y comes out as 0, the top
        // edge.
        QTest::newRow("north limit") << 4 << 85.05112878 << 0.0;
        QTest::newRow("pole clamped") << 4 << 90.0 << 30.0;
        QTest::newRow("south pole clamped") << 4 << -90.0 << -30.0;
        QTest::newRow("car park z16") << 16 << kLat << kLon;
        QTest::newRow("southern z19") << 19 << -33.8568 << 151.2153;
    }
    void projection()
    {
        QFETCH(int, zoom);
        QFETCH(double, lat);
        QFETCH(double, lon);
        kivo::MapView view;
        // zoomAt works without a fix, unlike the wheel and the clicks in noFixDoesNothing.
        view.zoomAt(zoom, QPointF());
        QCOMPARE(view.zoom(), zoom);
        // The textbook form: y = (1 - ln(tan(lat) + sec(lat)) / pi) / 2 * world.
        const double world = 256.0 * std::pow(2.0, zoom);
        // At 90 degrees the tangent has no finite value, so the poles have to give the same y as
        // the limit.
        const double clamped = std::clamp(lat, -85.05112878, 85.05112878) * M_PI / 180.0;
        // Longitude is linear: -180 gives 0 and 180 gives the full world width, without wrapping
        // back to 0. At zoom 3 the world is 2048 px wide, so longitude 0 lies at 1024.
        const double x = (lon + 180.0) / 360.0 * world;
        const double y = (1.0 - std::log(std::tan(clamped) + 1.0 / std::cos(clamped)) / M_PI) / 2.0 * world;
        const QPointF p = view.project(lat, lon);
        // The tolerance is a millionth of the world's width, about 0.002 px at zoom 3.
        QVERIFY2(std::abs(p.x() - x) < 1e-6 * world + 1e-6, qPrintable(QString::number(p.x() - x)));
        QVERIFY2(std::abs(p.y() - y) < 1e-6 * world + 1e-6, qPrintable(QString::number(p.y() - y)));
    }

    void knownTile()
    {
        // The car park lies in tile 16/34875/22743 of the standard layout.
        kivo::MapView view;
        const QPointF p = view.project(kLat, kLon);
        // Tiles are 256 px wide, and cutting off the fraction gives the tile number since the
        // positions are not negative.
        QCOMPARE(int(p.x() / 256), 34875);
        QCOMPARE(int(p.y() / 256), 22743);
    }

    void noFixDoesNothing()
    {
        Fixture f;
        f.make();
        f.grab();
        QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(375, 25)); // zoom-in's place
        QTest::mouseDClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        // Two notches, which would take the zoom to 18 if there were a fix.
        wheel(f.view.get(), QPointF(100, 100), 240);
        QCOMPARE(f.view->zoom(), 16);
        QCOMPARE(f.view->buttonAt(QPointF(375, 25)), -1);
        QVERIFY(!f.view->isDragging());
        // Paints start every download they need, so none running is none asked for.
        f.grab();
        QCOMPARE(f.view->pendingCount(), 0);
        QCOMPARE(f.server.requests().size(), 0);
        // Just the waiting texts on surface2.
        const QImage image = f.grab();
        KIT_COMPARE_COLOR(image.pixelColor(20, 20), kivo::theme::surface2);
        bool text = false;
        // The shape of the text depends on the font, so no fixed pixel will do. A single pixel off
        // the background in a row through the middle of the view is proof enough.
        for (int x = 100; x < 300 && !text; ++x)
            text = image.pixelColor(x, 141) != kivo::theme::surface2;
        QVERIFY(text);
    }

    void firstFixJumpsToTheCar()
    {
        Fixture f;
        f.make();
        f.view->setPosition(kLat, kLon, 0, false);
        QVERIFY(f.view->hasFix());
        QVERIFY(f.view->isFollowing());
        QCOMPARE(f.view->zoom(), 16);
        // The map has no centre worth keeping before the first fix, so the view goes straight to
        // the car and follows it.
        QCOMPARE(f.view->center(), f.view->project(kLat, kLon));
        QCOMPARE(f.view->track().size(), 1);
    }

    void buttons_data()
    {
        // The points fit three squares of 30 px at x 360 to 389, with their tops at 10, 46 and 82.
        // So y = 43 falls in the gap between the first two, (389, 111) is the last pixel of the
        // third, and 113 lies below it.
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("button");
        QTest::newRow("zoom in top-left corner") << QPoint(360, 10) << 0;
        QTest::newRow("zoom in inside") << QPoint(375, 25) << 0;
        QTest::newRow("between buttons") << QPoint(375, 43) << -1;
        QTest::newRow("zoom out") << QPoint(375, 60) << 1;
        QTest::newRow("follow") << QPoint(389, 111) << 2;
        QTest::newRow("left of them") << QPoint(358, 25) << -1;
        QTest::newRow("below them") << QPoint(375, 113) << -1;
    }
    void buttons()
    {
        QFETCH(QPoint, point);
        QFETCH(int, button);
        Fixture f(false);
        f.make(deadBase());
        // Without a fix there are no buttons to hit, not even where they will later be.
        QCOMPARE(f.view->buttonAt(point), -1);
        f.view->setPosition(kLat, kLon, 0, false);
        QCOMPARE(f.view->buttonAt(point), button);
    }

    void zoomButtonsAndLimits_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("expected");
        // Zoom runs from 3 to 19, and a button pressed at the end of that range changes nothing.
        QTest::newRow("in") << 16 << 0 << 17;
        QTest::newRow("out") << 16 << 1 << 15;
        QTest::newRow("in at 19") << 19 << 0 << 19;
        QTest::newRow("out at 3") << 3 << 1 << 3;
    }
    void zoomButtonsAndLimits()
    {
        QFETCH(int, start);
        QFETCH(int, button);
        QFETCH(int, expected);
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, 0, false);
        f.view->zoomAt(start, QPointF(10, 10));
        QCOMPARE(f.view->zoom(), start);
        // The rectangle comes from the view's own function for a width of 400, so the click lands
        // on the button wherever the layout puts it.
        QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier,
                          kivo::MapView::buttonRect(button, 400).center().toPoint());
        QCOMPARE(f.view->zoom(), expected);
        // A press on a button belongs to the button and must not start a drag.
        QVERIFY(!f.view->isDragging());
        // Following: the car stays in the middle at every zoom.
        QCOMPARE(f.view->center(), f.view->project(kLat, kLon));
        // Values outside the range are brought to the nearest end, not refused.
        f.view->zoomAt(42, QPointF());
        QCOMPARE(f.view->zoom(), 19);
        f.view->zoomAt(-5, QPointF());
        QCOMPARE(f.view->zoom(), 3);
    }

    void wheelSteps_data()
    {
        // One event gives delta / 120 whole steps, with the rest cut off towards zero: 180 is one
        // step, and -119 is none. 2400 would be 20 steps and stops at zoom 19.
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected");
        QTest::newRow("one notch") << 120 << 17;
        QTest::newRow("two notches") << 240 << 18;
        QTest::newRow("half a notch") << 60 << 16;
        QTest::newRow("one and a half") << 180 << 17;
        QTest::newRow("back a notch") << -120 << 15;
        QTest::newRow("back a bit") << -119 << 16;
        QTest::newRow("far in") << 2400 << 19;
    }
    void wheelSteps()
    {
        QFETCH(int, delta);
        QFETCH(int, expected);
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, 0, false);
        QWheelEvent e(QPointF(50, 50), f.view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // A wheel event starts out accepted. Clearing that first shows that the view itself takes
        // it, even for half a notch that zooms nowhere, so that a scroll area around the map does
        // not scroll as well.
        e.ignore();
        QApplication::sendEvent(f.view.get(), &e);
        QVERIFY(e.isAccepted());
        QCOMPARE(f.view->zoom(), expected);
    }

    void zoomKeepsThePointUnderTheAnchor_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QPointF>("anchor");
        QTest::newRow("in at top-left") << 1 << QPointF(40, 30);
        QTest::newRow("in twice off-centre") << 2 << QPointF(310, 220);
        QTest::newRow("out") << -1 << QPointF(120, 260);
        QTest::newRow("out thrice at middle") << -3 << QPointF(200, 150);
    }
    void zoomKeepsThePointUnderTheAnchor()
    {
        QFETCH(int, steps);
        QFETCH(QPointF, anchor);
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, 0, false);
        // A small drag stops following.
        QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        move(f.view.get(), QPoint(130, 90), Qt::LeftButton);
        QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 90));
        // While following, a zoom keeps the car in the middle and the anchor has no say, so the
        // drag must have ended that.
        QVERIFY(!f.view->isFollowing());

        const QPointF before = worldAt(*f.view, anchor);
        wheel(f.view.get(), anchor, steps * 120);
        QCOMPARE(f.view->zoom(), 16 + steps);
        const QPointF after = worldAt(*f.view, anchor);
        // World positions double with each zoom level. Two steps in multiply them by 4, three
        // steps out by 1/8, and the point under the anchor has to land on exactly the scaled
        // position.
        const double f2 = std::pow(2.0, steps);
        QVERIFY(std::abs(after.x() - before.x() * f2) < 1e-6);
        QVERIFY(std::abs(after.y() - before.y() * f2) < 1e-6);
    }

    void doubleClickZoomsAtThePointer()
    {
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, 0, false);
        QTest::mouseDClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QCOMPARE(f.view->zoom(), 17);
        // Still following: the car stays centred.
        QCOMPARE(f.view->center(), f.view->project(kLat, kLon));
        // A quick double click on zoom out counts as two presses.
        QTest::mouseDClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(375, 61));
        // One step out from 17, and not one step in at the pointer: over a button, the double
        // click goes to the button.
        QCOMPARE(f.view->zoom(), 16);
    }

    void dragAndFollow()
    {
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, 0, false);
        const QPointF start = f.view->center();
        QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QVERIFY(f.view->isDragging());
        QCOMPARE(f.view->cursor().shape(), Qt::ClosedHandCursor);
        QVERIFY(f.view->isFollowing()); // a press alone changes nothing
        // A move over no distance is not yet a drag, so a click with a still hand keeps following.
        move(f.view.get(), QPoint(100, 100), Qt::LeftButton);
        QVERIFY(f.view->isFollowing());
        move(f.view.get(), QPoint(130, 90), Qt::LeftButton);
        QVERIFY(!f.view->isFollowing());
        // The map goes with the pointer, so the centre goes the other way: 30 px right and 10 up
        // takes (30, -10) off it.
        QCOMPARE(f.view->center(), start - QPointF(30, -10));
        move(f.view.get(), QPoint(140, 60), Qt::LeftButton);
        // Counted from the press at (100, 100), 40 px right and 40 up, and not from the move
        // before.
        QCOMPARE(f.view->center(), start - QPointF(40, -40));
        QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(140, 60));
        QVERIFY(!f.view->isDragging());
        QCOMPARE(f.view->cursor().shape(), Qt::OpenHandCursor);

        // A new fix moves the marker, not the map.
        const QPointF dragged = f.view->center();
        f.view->setPosition(kLat + 0.001, kLon + 0.001, 45, true);
        // Following ended with the drag, so the new fix must not pull the map away from where the
        // user put it.
        QCOMPARE(f.view->center(), dragged);
        QCOMPARE(f.view->track().size(), 2);

        // Follow recentres at once.
        QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(375, 97));
        QVERIFY(f.view->isFollowing());
        QCOMPARE(f.view->center(), f.view->project(kLat + 0.001, kLon + 0.001));

        // Other buttons neither drag nor zoom.
        QTest::mousePress(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
        QVERIFY(!f.view->isDragging());
        QTest::mouseRelease(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    }

    void hoverOverButtons()
    {
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, 0, false);
        move(f.view.get(), QPoint(375, 61));
        // The buttons are numbered as in buttonAt: 1 is zoom out, and -1 means none.
        QCOMPARE(f.view->hoveredButton(), 1);
        QCOMPARE(f.view->cursor().shape(), Qt::PointingHandCursor);
        move(f.view.get(), QPoint(100, 61));
        QCOMPARE(f.view->hoveredButton(), -1);
        QCOMPARE(f.view->cursor().shape(), Qt::OpenHandCursor);
        move(f.view.get(), QPoint(375, 25));
        QCOMPARE(f.view->hoveredButton(), 0);
        // After a leave no further move arrives, so this event has to clear the highlight.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.view.get(), &leave);
        QCOMPARE(f.view->hoveredButton(), -1);
    }

    void trackSkipsTinyStepsAndKeepsTheNewest()
    {
        kivo::MapView view;
        view.setPosition(kLat, kLon, 0, false);
        // Both steps are under 0.00001 degrees, so the point is left out of the track.
        view.setPosition(kLat + 0.000009, kLon - 0.000009, 0, false);
        QCOMPARE(view.track().size(), 1);
        QCOMPARE(view.carLatitude(), kLat + 0.000009); // the marker still moves
        QCOMPARE(view.carLongitude(), kLon - 0.000009);
        // Compared with the last point kept, not with the last fix: 0.000011 from the start is
        // enough, while from the skipped fix the latitude has moved by only 0.000002.
        view.setPosition(kLat + 0.000011, kLon, 0, false);
        QCOMPARE(view.track().size(), 2);

        // The first of these, i = 0, lies 0.000011 from the point before it and the others 0.0001
        // apart, so each one is kept.
        for (int i = 0; i < 3001; ++i)
            view.setPosition(kLat + i * 0.0001, kLon, 0, false);
        QCOMPARE(view.track().size(), 3000);
        // 2 + 3001 points went in; the newest 3000 begin with i = 1.
        QCOMPARE(view.track().first().y(), kLat + 1 * 0.0001);
        // Track points hold the latitude in y. Of 3003 points the oldest three go, which are the
        // two from above and i = 0.
        QCOMPARE(view.track().at(1).y(), kLat + 2 * 0.0001);
        QCOMPARE(view.track().last().y(), kLat + 3000 * 0.0001);
    }

    void paintingNeverWaitsForTheTileServer()
    {
        // The server holds every answer back; should a paint wait for one, it
        // would return only once the fallback release below has fired (late
        // enough that a stalled machine never reaches it while things go right).
        Fixture f;
        // Held before the view is made, so that no tile can slip through ahead of the first grab.
        f.server.setHeld(true);
        f.make();
        // Steps of 0.00002 degrees are long enough for each fix to be kept, which gives the paint
        // a full track of 3000 points.
        for (int i = 0; i < 3000; ++i)
            f.view->setPosition(kLat + i * 0.00002, kLon + 0.002 * std::sin(i * 0.01), 0, false);
        QCOMPARE(f.view->track().size(), 3000);
        bool released = false;
        // Only a way out for a paint that blocks; the test fails if it fires. With the server as
        // its context the shot is dropped when the fixture goes.
        QTimer::singleShot(20000, &f.server, [&] {
            released = true;
            f.server.releaseHeld();
        });
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(5);

        QImage image = f.grab();
        QVERIFY(!released);
        QVERIFY(f.view->pendingCount() > 0);
        // The requests reach the server and stay open while the GUI thread
        // goes on with its timers and paints.
        QTRY_VERIFY(f.server.heldCount() > 0);
        const int before = ticks;
        // Three more ticks of the 5 ms timer can come only if the event loop turns while the
        // answers are still held.
        QTRY_VERIFY(ticks >= before + 3);
        for (int i = 0; i < 5; ++i)
            image = f.grab();
        QVERIFY(!released);
        QVERIFY(f.server.heldCount() > 0);
        QVERIFY(f.view->pendingCount() > 0);
        // Meanwhile the background, the track and the car are there.
        const QPointF topLeft = f.view->center() - QPointF(200, 150);
        // The last fix has i = 2999, hence the same formula with that number.
        const QPointF car = f.view->project(kLat + 2999 * 0.00002, kLon + 0.002 * std::sin(2999 * 0.01)) - topLeft;
        KIT_COMPARE_COLOR(image.pixelColor(20, 280), kivo::theme::surface2);
        // Two pixels off the middle, still inside the marker.
        KIT_COMPARE_COLOR(image.pixelColor((car + QPointF(2, 0)).toPoint()), kivo::theme::danger);

        f.server.releaseHeld();
        QTRY_COMPARE(f.view->pendingCount(), 0);
        QVERIFY(!released);
    }

    void tilesComeFromTheServer()
    {
        Fixture f;
        f.make();
        f.view->setPosition(kLat, kLon, 0, false);
        f.settle();
        // 400 x 300 spans 2 or 3 columns and 2 rows, each asked for once.
        const QList<TileServer::Request> requests = f.server.requests();
        QVERIFY(requests.size() >= 4 && requests.size() <= 6);
        QSet<QString> paths;
        for (const TileServer::Request &r : requests) {
            QVERIFY2(!paths.contains(r.path), qPrintable(r.path));
            paths.insert(r.path);
            QVERIFY(r.path.startsWith(QLatin1String("/16/")));
            // The same text that userAgent() reports has to be in each tile request.
            QCOMPARE(r.headers.value("user-agent"), f.view->userAgent().toUtf8());
        }
        const QPointF car = f.view->project(kLat, kLon);
        const int tx = int(car.x() / 256);
        const int ty = int(car.y() / 256);
        QVERIFY(paths.contains(QStringLiteral("/16/%1/%2.png").arg(tx).arg(ty)));
        QVERIFY(f.view->isTileCached(kivo::MapView::tileKey(16, tx, ty)));

        // Repainting asks for nothing more: a paint starts what it needs at once.
        f.grab();
        QCOMPARE(f.view->pendingCount(), 0);
        // Together with the pending count of 0 this shows that the repaint drew from tiles already
        // held.
        QCOMPARE(f.server.requests().size(), requests.size());

        // The tile under a point away from the car shows its own colour.
        const QPointF sample(200 + (int(car.x()) % 256 < 128 ? 60 : -60),
                             150 + (int(car.y()) % 256 < 128 ? 60 : -60));
        const QImage image = f.grab();
        KIT_COMPARE_COLOR(image.pixelColor(sample.toPoint()), tileColour(16, tx, ty));
    }

    void diskCacheServesALaterView()
    {
        Fixture f;
        // Set before the first download, since the disk cache keeps an answer only if its headers
        // allow it.
        f.server.setCacheable(true);
        f.make();
        f.view->setPosition(kLat, kLon, 0, false);
        f.settle();
        const int first = int(f.server.requests().size());
        QVERIFY(first > 0);
        // A new view has an empty memory cache; PreferCache reads the disk.
        f.make();
        f.view->setPosition(kLat, kLon, 0, false);
        f.settle();
        // No new request, though the tiles are there again in a view that started empty: they came
        // from disk.
        QCOMPARE(int(f.server.requests().size()), first);
        const QPointF car = f.view->project(kLat, kLon);
        QVERIFY(f.view->isTileCached(kivo::MapView::tileKey(16, int(car.x() / 256), int(car.y() / 256))));
    }

    void parentQuarterShowsWhileATileLoads()
    {
        Fixture f;
        // Zoom 15 gets tiles in four colours and other levels one colour each, so a pixel tells
        // both which level was drawn and which quarter of the parent.
        f.server.setHandler([](const QString &path) {
            int z, x, y;
            TileServer::Response r;
            if (!TileServer::parseTilePath(path, &z, &x, &y))
                r.status = 404;
            else
                r.body = z == 15 ? quarteredTile() : solidTile(tileColour(z, x, y));
            return r;
        });
        f.make();
        f.view->setPosition(kLat, kLon, 0, false);
        f.view->zoomAt(15, QPointF());
        f.settle();
        // Held only after the zoom 15 tiles have arrived; held earlier, there would be no parent
        // to draw from.
        f.server.setHeld(true);
        f.view->zoomAt(16, QPointF());
        const QPointF car = f.view->project(kLat, kLon);
        const int tx = int(car.x() / 256);
        const int ty = int(car.y() / 256);
        // The car lies about 70 px from the left and 226 px from the top of its tile, so the
        // sample goes 60 px right and 60 px up, to (260, 90). Stepping towards the far side of the
        // tile keeps the sample inside it and clear of the marker.
        const QPoint sample(200 + (int(car.x()) % 256 < 128 ? 60 : -60), 150 + (int(car.y()) % 256 < 128 ? 60 : -60));
        QImage image = f.grab();
        QVERIFY(f.view->isTilePending(kivo::MapView::tileKey(16, tx, ty)));
        // Each parent covers 2 x 2 tiles, and the lowest bit of x and y says which one this is.
        // Tile 34875/22743 is odd both ways, so 1 * 2 + 1 = 3, the bottom-right quarter.
        KIT_COMPARE_COLOR(image.pixelColor(sample), kQuarters[(ty % 2) * 2 + (tx % 2)]);
        QTRY_VERIFY(f.server.heldCount() > 0);
        f.server.releaseHeld();
        QTRY_COMPARE(f.view->pendingCount(), 0);
        image = f.grab();
        KIT_COMPARE_COLOR(image.pixelColor(sample), tileColour(16, tx, ty));
    }

    void failedTilesAreNeverAskedForAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not found") << 404 << QByteArray("no such tile");
        QTest::newRow("server error") << 503 << QByteArray();
        // The status says success here, so the failure shows only when the data is decoded.
        QTest::newRow("not an image") << 200 << QByteArray("\x89PNG garbage that does not decode");
    }
    void failedTilesAreNeverAskedForAgain()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Fixture f;
        // Used only to work out the car's tile at the default zoom of 16, since the handler has to
        // know the path before the fixture's view exists.
        kivo::MapView probe;
        const QPointF car = probe.project(kLat, kLon);
        const int tx = int(car.x() / 256);
        const int ty = int(car.y() / 256);
        const QString bad = QStringLiteral("/16/%1/%2.png").arg(tx).arg(ty);
        bool broken = true;
        f.server.setHandler([&](const QString &path) {
            if (path == bad && broken) {
                TileServer::Response r;
                r.status = status;
                r.body = body;
                return r;
            }
            return solidFor(path);
        });
        f.make();
        f.view->setPosition(kLat, kLon, 0, false);
        f.settle();
        const QString key = kivo::MapView::tileKey(16, tx, ty);
        QVERIFY(f.view->isTileFailed(key));
        QVERIFY(!f.view->isTileCached(key));
        // settle() paints twice, so a view that retried would already have asked a second time.
        QCOMPARE(f.server.requestCount(bad), 1);
        // Its place shows the background; its neighbours load.
        const QPoint sample(200 + (int(car.x()) % 256 < 128 ? 60 : -60), 150 + (int(car.y()) % 256 < 128 ? 60 : -60));
        KIT_COMPARE_COLOR(f.grab().pixelColor(sample), kivo::theme::surface2);
        // The server mends, the view does not ask again.
        broken = false;
        // Each paint is a chance to ask again, and the server would now answer well.
        for (int i = 0; i < 3; ++i)
            f.grab();
        QCOMPARE(f.view->pendingCount(), 0);
        QCOMPARE(f.server.requestCount(bad), 1);
        KIT_COMPARE_COLOR(f.grab().pixelColor(sample), kivo::theme::surface2);
    }

    void withoutNetworkTheMapStillDraws()
    {
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, 0, false);
        // The longitude step of 0.002 degrees is about 93 px at zoom 16. The view follows, so the
        // second fix is in the middle and the first lies 93 px to the left of it.
        f.view->setPosition(kLat, kLon + 0.002, 90, true);
        QImage image = f.grab();
        // The refusals are handled by the event loop, so right after the grab the downloads still
        // count as pending.
        QVERIFY(f.view->pendingCount() > 0);
        QTRY_COMPARE(f.view->pendingCount(), 0);
        image = f.grab();
        const QPointF topLeft = f.view->center() - QPointF(200, 150);
        const QPointF car = f.view->project(kLat, kLon + 0.002) - topLeft;
        const QPointF start = f.view->project(kLat, kLon) - topLeft;
        // Background, the track between the two fixes, the car.
        KIT_COMPARE_COLOR(image.pixelColor(20, 280), kivo::theme::surface2);
        // A quarter of the way from the first fix, about 70 px from the car and so clear of its
        // marker and halo.
        KIT_COMPARE_COLOR(image.pixelColor(((start * 3 + car) / 4).toPoint()), kivo::theme::accent);
        KIT_COMPARE_COLOR(image.pixelColor((car + QPointF(2, 0)).toPoint()), kivo::theme::danger);
        // The buttons and the attribution box.
        KIT_COMPARE_COLOR(image.pixelColor(366, 16), kivo::theme::surface);
        // The attribution box lets the map through: four parts surface over one part of what lies
        // beneath.
        KIT_COMPARE_COLOR(image.pixelColor(398, 298 - 10),
                          kittest::blend(kivo::theme::surface2, kivo::theme::surface, 0.8));
    }

    void markerShowsTheHeading_data()
    {
        QTest::addColumn<double>("heading");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QPointF>("filled");
        QTest::addColumn<QPointF>("open");
        // An arrow up: filled just below the tip line, open in its notch.
        QTest::newRow("arrow up") << 0.0 << true << QPointF(0, -2) << QPointF(0, 7.5);
        // The offsets turn clockwise with the heading: (0, -2) becomes (2, 0) and (0, 7.5) becomes
        // (-7.5, 0).
        QTest::newRow("arrow right") << 90.0 << true << QPointF(2, 0) << QPointF(-7.5, 0);
        QTest::newRow("arrow down") << 180.0 << true << QPointF(0, 2) << QPointF(0, -7.5);
    }
    void markerShowsTheHeading()
    {
        QFETCH(double, heading);
        QFETCH(bool, valid);
        QFETCH(QPointF, filled);
        QFETCH(QPointF, open);
        Fixture f(false);
        f.make(deadBase());
        f.view->setPosition(kLat, kLon, heading, valid);
        // No tile ever arrives from this address, so the map under the marker stays surface2 and
        // the blended halo colour below can be worked out.
        QTRY_COMPARE(f.view->pendingCount(), 0);
        const QImage image = f.grab();
        const QPointF car(200, 150);
        const QColor halo = kittest::blend(kivo::theme::surface2, kivo::theme::danger, 0.18);
        KIT_COMPARE_COLOR(image.pixelColor((car + filled).toPoint()), kivo::theme::danger);
        KIT_COMPARE_COLOR(image.pixelColor((car + open).toPoint()), halo);
        // Without a heading the same fix is a disc, filled where the notch was.
        f.view->setPosition(kLat, kLon, heading, false);
        const QImage disc = f.grab();
        KIT_COMPARE_COLOR(disc.pixelColor((car + filled).toPoint()), kivo::theme::danger);
        // Scales the notch point from 7.5 px to 4 px from the middle, where the disc is solid.
        KIT_COMPARE_COLOR(disc.pixelColor((car + open * (4.0 / 7.5)).toPoint()), kivo::theme::danger);
        // About 17 px out, past the disc but still in the halo.
        KIT_COMPARE_COLOR(disc.pixelColor((car + QPointF(12, 12)).toPoint()), halo);
    }

    void mapRepeatsEastAndWest()
    {
        Fixture f;
        f.make();
        // Just 0.01 degrees from the west edge, so the left half of the view lies beyond it.
        f.view->setPosition(0.5, -179.99, 0, false);
        f.view->zoomAt(3, QPointF());
        f.settle();
        // At zoom 3 the column left of x = 0 is tile 7 of the same row.
        const QPointF topLeft = f.view->center() - QPointF(200, 150);
        // At zoom 3 the car is at x = 0.06, which puts the left side of the view near -200.
        QVERIFY(topLeft.x() < 0);
        const int row = int(f.view->project(0.5, -179.99).y() / 256);
        QVERIFY(f.server.requestCount(QStringLiteral("/3/7/%1.png").arg(row)) == 1);
        // Column -1 has to be turned into 7 before the request is built, as the world has columns
        // 0 to 7 at this zoom.
        QCOMPARE(f.server.requestCount(QStringLiteral("/3/-1/%1.png").arg(row)), 0);
        const QImage image = f.grab();
        const int seam = int(-topLeft.x());
        const int y = 120; // in that row, clear of the car's halo
        // Row 3 starts at 768 and the view at about 871, so the row begins 103 px above the widget
        // and reaches down to 153.
        QVERIFY(int(row * 256 - topLeft.y()) < y);
        // The two tiles differ by 7 columns: hue 1 to the left of the seam and hue 102 to the
        // right.
        KIT_COMPARE_COLOR(image.pixelColor(seam - 30, y), tileColour(3, 7, row));
        KIT_COMPARE_COLOR(image.pixelColor(seam + 30, y), tileColour(3, 0, row));
    }

    void rowsOutsideTheWorldStayEmpty()
    {
        Fixture f;
        f.make();
        // At zoom 3 this latitude is about 3 px below the top of the world, so nearly the whole
        // upper half of the view lies outside it.
        f.view->setPosition(85.0, 0.0, 0, false);
        f.view->zoomAt(3, QPointF());
        f.settle();
        for (const TileServer::Request &r : f.server.requests()) {
            int z, x, y;
            QVERIFY(TileServer::parseTilePath(r.path, &z, &x, &y));
            // Rows do not repeat as columns do. One above the edge must simply not be requested,
            // while a column outside the world is wrapped into 0 to 7.
            QVERIFY(y >= 0 && y < 8);
            QVERIFY(x >= 0 && x < 8);
        }
        // Above the north edge: background.
        KIT_COMPARE_COLOR(f.grab().pixelColor(100, 20), kivo::theme::surface2);
    }
};

QTEST_MAIN(TestMapView)
#include "tst_mapview.moc"
