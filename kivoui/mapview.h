#pragma once

#include <QCache>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace kivo {

// A self-contained slippy map: 256 px tiles of the OpenStreetMap layout,
// cached in memory and on disk, with the car's position, its track and three
// map buttons. It waits for the first fix before showing any map.
class MapView : public QWidget
{
    Q_OBJECT
public:
    // Qt settings key of the tile server's base address; tiles are fetched
    // from base + "/z/x/y.png". Read when the view is built.
    static constexpr const char *kTileServerKey = "map/tileServer";
    static constexpr const char *kDefaultTileServer = "https://tile.openstreetmap.org";
    static constexpr int kTileSize = 256;
    static constexpr int kMinZoom = 3;
    static constexpr int kMaxZoom = 19;
    static constexpr int kInitialZoom = 16;
    static constexpr int kMaxTrackPoints = 3000;
    static constexpr int kMemoryTiles = 256;
    static constexpr qint64 kDiskCacheBytes = 209715200;
    static constexpr double kTrackStepDeg = 0.00001;

    enum Button : int { NoButton = -1, ZoomIn = 0, ZoomOut = 1, Follow = 2 };

    explicit MapView(QWidget *parent = nullptr);

    void setPosition(double latitude, double longitude, double headingDeg, bool headingValid);

    static QString tileKey(int zoom, int x, int y);
    // Web-Mercator world pixel at the current zoom.
    QPointF project(double latitude, double longitude) const;
    void zoomAt(int zoom, const QPointF &anchor);
    int buttonAt(const QPointF &point) const;
    static QRectF buttonRect(int index, int widgetWidth);

    QString tileServer() const { return m_tileServer; }
    QString userAgent() const;
    int zoom() const { return m_zoom; }
    QPointF center() const { return m_center; }
    bool hasFix() const { return m_hasFix; }
    double carLatitude() const { return m_latitude; }
    double carLongitude() const { return m_longitude; }
    bool isFollowing() const { return m_following; }
    bool isDragging() const { return m_dragging; }
    int hoveredButton() const { return m_hovered; }
    const QList<QPointF> &track() const { return m_track; }
    bool isTileCached(const QString &key) const { return m_tiles.contains(key); }
    bool isTilePending(const QString &key) const { return m_pending.contains(key); }
    bool isTileFailed(const QString &key) const { return m_failed.contains(key); }
    int pendingCount() const { return int(m_pending.size()); }
    QNetworkAccessManager *networkAccessManager() const { return m_network; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void requestTile(int zoom, int x, int y);
    void onTileReply(QNetworkReply *reply, const QString &key);
    void paintTiles(QPainter &p, const QPointF &topLeft);
    void paintButtons(QPainter &p);
    void paintAttribution(QPainter &p);

    QNetworkAccessManager *m_network;
    QNetworkDiskCache *m_diskCache;
    QString m_tileServer;
    mutable QCache<QString, QPixmap> m_tiles;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    bool m_hasFix = false;
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    double m_heading = 0.0;
    bool m_headingValid = false;
    QList<QPointF> m_track; // x longitude, y latitude, oldest first
    int m_zoom = kInitialZoom;
    QPointF m_center;
    bool m_following = true;
    bool m_dragging = false;
    QPointF m_lastDrag;
    int m_hovered = NoButton;
};

} // namespace kivo
