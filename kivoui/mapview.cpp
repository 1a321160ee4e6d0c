/*
 * Shows a tile map that can be dragged and zoomed, with the car and its track. setPosition()
 * stores each fix and, while following, moves m_center, the world pixel shown in the middle of the
 * widget. World pixels double with each zoom level, so m_center and m_zoom must change together,
 * as zoomAt() does. Painting drives the downloads: paintTiles() draws what m_tiles holds and
 * requests the rest, and onTileReply() stores the picture and asks for a repaint that finds it.
 */
#include "kivoui/mapview.h"

#include "kivoui/theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The projection runs off to infinity at the poles; cut at this latitude, the world is a square,
// with y = 0 at the northern limit.
constexpr double kMaxLatitude = 85.05112878;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

MapView::MapView(QWidget *parent)
    : QWidget(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_diskCache(new QNetworkDiskCache(m_network))
    , m_tiles(kMemoryTiles)
{
    m_diskCache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                   + QStringLiteral("/map-tiles"));
    m_diskCache->setMaximumCacheSize(kDiskCacheBytes);
    m_network->setCache(m_diskCache);

    QSettings settings;
    m_tileServer = settings.value(QLatin1String(kTileServerKey), QLatin1String(kDefaultTileServer)).toString().trimmed();
    while (m_tileServer.endsWith(QLatin1Char('/')))
        m_tileServer.chop(1);

    // Without tracking, moves arrive only while a mouse button is held, and the map buttons would
    // not light up under the pointer.
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
}

QSize MapView::sizeHint() const
{
    return QSize(320, 240);
}

QSize MapView::minimumSizeHint() const
{
    return QSize(200, 160);
}

// One string serves as the key of m_tiles, m_pending and m_failed and as the path in the tile's
// address: zoom 3, column 5, row 2 gives 3/5/2.
QString MapView::tileKey(int zoom, int x, int y)
{
    return QStringLiteral("%1/%2/%3").arg(zoom).arg(x).arg(y);
}

QString MapView::userAgent() const
{
    // The program sets its version on the application object; a build that
    // did not still names itself properly to the tile service.
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(KIVO_APP_VERSION);
    return QStringLiteral("TessaroKIVO/%1 (RC car GPS map)").arg(version);
}

// At zoom 3 the world is 256 * 8 = 2048 pixels wide, so latitude 0, longitude 0 gives (1024,
// 1024); y grows southwards. The result depends on m_zoom and cannot be mixed with one taken at
// another zoom.
QPointF MapView::project(double latitude, double longitude) const
{
    const double world = double(kTileSize) * std::pow(2.0, m_zoom);
    const double lat = std::clamp(latitude, -kMaxLatitude, kMaxLatitude);
    const double x = (longitude + 180.0) / 360.0 * world;
    const double y = (1.0 - std::asinh(std::tan(lat * M_PI / 180.0)) / M_PI) * 0.5 * world;
    return QPointF(x, y);
}

// Hit test and painting both use this, so they cannot drift apart. The tops are at 10, 46 and 82:
// squares of 30 pixels with 6 between them.
QRectF MapView::buttonRect(int index, int widgetWidth)
{
    return QRectF(widgetWidth - 40, 10 + 36 * index, 30, 30);
}

int MapView::buttonAt(const QPointF &point) const
{
    // The buttons are not painted before the first fix, so they take no clicks either.
    if (!m_hasFix)
        return NoButton;
    for (int i = ZoomIn; i <= Follow; ++i) {
        if (buttonRect(i, width()).contains(point))
            return i;
    }
    return NoButton;
}

void MapView::setPosition(double latitude, double longitude, double headingDeg, bool headingValid)
{
    const bool hadFix = m_hasFix;
    m_hasFix = true;
    m_latitude = latitude;
    m_longitude = longitude;
    m_heading = headingDeg;
    m_headingValid = headingValid;

    // Measured from the last stored point, not the last fix, so slow movement still adds a point
    // once it sums to more than a step, about 1.1 m of latitude. Repeated positions add none.
    if (m_track.isEmpty() || std::abs(m_track.last().x() - longitude) > kTrackStepDeg
        || std::abs(m_track.last().y() - latitude) > kTrackStepDeg) {
        m_track.append(QPointF(longitude, latitude));
        if (m_track.size() > kMaxTrackPoints)
            m_track.remove(0, m_track.size() - kMaxTrackPoints);
    }
    // m_center means nothing until now; following on the first fix places it on the car.
    if (!hadFix)
        m_following = true;
    if (m_following)
        m_center = project(m_latitude, m_longitude);
    update();
}

void MapView::zoomAt(int zoom, const QPointF &anchor)
{
    const int target = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (target == m_zoom)
        return;
    const double f = std::pow(2.0, target - m_zoom);
    m_zoom = target;
    if (m_following && m_hasFix) {
        m_center = project(m_latitude, m_longitude);
    } else {
        const QPointF half(width() / 2.0, height() / 2.0);
        // Keeps the world point under the anchor in place. In a widget 320 wide with the centre at
        // 1000 and the anchor at 260, that point is 1100; one level in gives (1000 - 160 + 260) *
        // 2 - 260 + 160 = 2100, and the anchor then shows 2200, the same place at twice the scale.
        m_center = (m_center - half + anchor) * f - anchor + half;
    }
    update();
}

void MapView::requestTile(int zoom, int x, int y)
{
    const QString key = tileKey(zoom, x, y);
    // Each repaint asks for the visible tiles it lacks, so without this check one missing tile
    // would send a request per paint.
    if (m_pending.contains(key) || m_failed.contains(key))
        return;
    m_pending.insert(key);
    QNetworkRequest request(QUrl(m_tileServer + QStringLiteral("/%1.png").arg(key)));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { onTileReply(reply, key); });
}

void MapView::onTileReply(QNetworkReply *reply, const QString &key)
{
    reply->deleteLater();
    m_pending.remove(key);
    QImage image;
    if (reply->error() == QNetworkReply::NoError && image.loadFromData(reply->readAll())) {
        // The cache owns the pixmap, and a cost of 1 each makes its limit a count of tiles; the
        // least recently used go first.
        m_tiles.insert(key, new QPixmap(QPixmap::fromImage(image)), 1);
        update();
        return;
    }
    m_failed.insert(key);
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    switch (buttonAt(event->position())) {
    case ZoomIn:
        zoomAt(m_zoom + 1, QRectF(rect()).center());
        return;
    case ZoomOut:
        zoomAt(m_zoom - 1, QRectF(rect()).center());
        return;
    case Follow:
        m_following = true;
        m_center = project(m_latitude, m_longitude);
        update();
        return;
    default:
        break;
    }
    if (!m_hasFix)
        return;
    m_dragging = true;
    m_lastDrag = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void MapView::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_hasFix && buttonAt(event->position()) == NoButton) {
        zoomAt(m_zoom + 1, event->position());
        return;
    }
    // On a map button a quick second click counts as another press.
    QWidget::mouseDoubleClickEvent(event);
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_dragging) {
        const QPointF delta = pos - m_lastDrag;
        // A move event without movement must not end following.
        if (delta.isNull())
            return;
        // The centre goes against the pointer so that the map goes with it. Following ends here,
        // or the next setPosition() would pull the map back to the car.
        m_center -= delta;
        m_lastDrag = pos;
        m_following = false;
        update();
        return;
    }
    const int button = buttonAt(pos);
    if (button != m_hovered) {
        m_hovered = button;
        setCursor(button != NoButton ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        update();
    }
}

void MapView::wheelEvent(QWheelEvent *event)
{
    if (m_hasFix) {
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0)
            zoomAt(m_zoom + steps, event->position());
    }
    // Accepted even without a fix, so a scroll area around the map does not scroll as well.
    event->accept();
}

void MapView::leaveEvent(QEvent *event)
{
    if (m_hovered != NoButton) {
        m_hovered = NoButton;
        update();
    }
    QWidget::leaveEvent(event);
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.setClipPath(clip);
    p.fillRect(rect(), theme::surface2);

    if (!m_hasFix) {
        p.setPen(theme::inkSecondary);
        p.setFont(uiFont(14, 500));
        p.drawText(rect().adjusted(16, 0, -16, -14), Qt::AlignCenter, tr("Waiting for a GPS fix"));
        p.setPen(theme::inkMuted);
        p.setFont(uiFont(12.5, 400));
        p.drawText(rect().adjusted(16, 30, -16, 0), Qt::AlignCenter | Qt::TextWordWrap,
                   tr("The car appears here once the receiver has a fix"));
        return;
    }

    // World pixel at the widget's top left corner; subtracting it turns a project() result into
    // widget coordinates.
    const QPointF topLeft = m_center - QPointF(width() / 2.0, height() / 2.0);
    paintTiles(p, topLeft);

    // Drawn over the tiles but under the track and the car, which keep their full colours.
    if (isDarkTheme())
        p.fillRect(rect(), withAlpha(theme::background, 0.35));

    if (m_track.size() >= 2) {
        QPainterPath path;
        path.moveTo(project(m_track.first().y(), m_track.first().x()) - topLeft);
        for (qsizetype i = 1; i < m_track.size(); ++i)
            path.lineTo(project(m_track.at(i).y(), m_track.at(i).x()) - topLeft);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(Qt::white, 0.8), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(QPen(theme::accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }

    const QPointF car = project(m_latitude, m_longitude) - topLeft;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(theme::danger, 0.18));
    p.drawEllipse(car, 20, 20);
    p.setBrush(theme::danger);
    p.setPen(QPen(Qt::white, 2.5));
    if (m_headingValid) {
        p.save();
        // The arrow is drawn pointing up around its own origin; rotate() turns clockwise, so a
        // heading of 90 points it right, to the east.
        p.translate(car);
        p.rotate(m_heading);
        QPainterPath arrow(QPointF(0, -11));
        arrow.lineTo(8, 9);
        arrow.lineTo(0, 4);
        arrow.lineTo(-8, 9);
        arrow.closeSubpath();
        p.drawPath(arrow);
        p.restore();
    } else {
        p.drawEllipse(car, 7.5, 7.5);
    }

    paintButtons(p);
    paintAttribution(p);
}

void MapView::paintTiles(QPainter &p, const QPointF &topLeft)
{
    // Every tile shares the same sub-pixel offset; unsmoothed and without
    // edge antialiasing they butt against each other without seams.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int n = 1 << m_zoom;
    const double left = topLeft.x();
    const double top = topLeft.y();
    // floor() rather than a plain cast: with left at -10 the first column is -1, while a cast
    // would give 0 and leave a strip bare.
    const int col0 = int(std::floor(left / kTileSize));
    const int col1 = int(std::floor((left + width()) / kTileSize));
    const int row0 = int(std::floor(top / kTileSize));
    const int row1 = int(std::floor((top + height()) / kTileSize));
    for (int row = row0; row <= row1; ++row) {
        // The world ends at the top and bottom but wraps sideways.
        if (row < 0 || row >= n)
            continue;
        for (int col = col0; col <= col1; ++col) {
            // Brings the column into 0 to n - 1, also when negative: with n = 8, -1 becomes 7 and
            // 8 becomes 0. The position below keeps the unwrapped column.
            const int x = ((col % n) + n) % n;
            const QPointF pos(double(col) * kTileSize - left, double(row) * kTileSize - top);
            if (const QPixmap *tile = m_tiles.object(tileKey(m_zoom, x, row))) {
                p.drawPixmap(pos, *tile);
                continue;
            }
            requestTile(m_zoom, x, row);
            // Until the tile comes, its quarter of the parent tile stands in at double size:
            // column 5, row 8 lies in parent column 2, row 4, in the right half as 5 is odd and
            // the upper half as 8 is even.
            if (const QPixmap *parent = m_tiles.object(tileKey(m_zoom - 1, x / 2, row / 2))) {
                const QRectF source((x % 2) ? 128 : 0, (row % 2) ? 128 : 0, 128, 128);
                p.drawPixmap(QRectF(pos, QSizeF(kTileSize, kTileSize)), *parent, source);
            }
        }
    }
    p.restore();
}

void MapView::paintButtons(QPainter &p)
{
    for (int i = ZoomIn; i <= Follow; ++i) {
        const QRectF square = buttonRect(i, width());
        p.setPen(QPen(theme::border, 1));
        p.setBrush(i == m_hovered ? theme::surface2 : theme::surface);
        p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);

        const QColor ink = (i == Follow && m_following) ? theme::accent : theme::ink;
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QPointF c = square.center();
        switch (i) {
        case ZoomIn:
            p.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
            p.drawLine(c - QPointF(0, 6), c + QPointF(0, 6));
            break;
        case ZoomOut:
            p.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
            break;
        case Follow:
            p.drawEllipse(c, 5.5, 5.5);
            p.drawLine(c + QPointF(0, -7), c + QPointF(0, -10));
            p.drawLine(c + QPointF(0, 7), c + QPointF(0, 10));
            p.drawLine(c + QPointF(-7, 0), c + QPointF(-10, 0));
            p.drawLine(c + QPointF(7, 0), c + QPointF(10, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(c, 2, 2);
            break;
        }
    }
}

void MapView::paintAttribution(QPainter &p)
{
    const QString text = QStringLiteral("\u00A9 OpenStreetMap contributors");
    const QFont font = uiFont(10.5, 400);
    const QFontMetricsF fm(font);
    // Leaves 6 pixels at each side of the text and, with the height below, 2 above and under it.
    const double w = fm.horizontalAdvance(text) + 12;
    const double h = fm.height() + 4;
    const QRectF box(width() - w, height() - h, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(theme::surface, 0.8));
    p.drawRect(box);
    p.setFont(font);
    p.setPen(theme::inkSecondary);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace kivo
