#include "app/dashboardwidget.h"

#include "app/dashboardsettingsdialog.h"
#include "core/velarccontroller.h"
#include "kivoui/theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velarc {

namespace {

// The kit's stylesheet pads every push button by 14 px a side, which leaves a
// 36 px round button no room for its glyph: no padding here.
constexpr const char *ButtonStyle =
    "QPushButton { background: rgba(30,36,46,180); color: #D4D4D4; border: 1px solid #383838; "
    "border-radius: 18px; font-size: 16pt; padding: 0px; }"
    "QPushButton:hover { background: rgba(60,70,86,220); color: #fff; }";

} // namespace

DashboardWidget::DashboardWidget(VelarcController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_bands(new kivo::BandRepaint(this))
{
    setWindowTitle(tr("Dashboard"));
    setProperty("kivoKeepColors", true);
    setWindowFlag(Qt::Window);
    // Every pixel is painted at each tick: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(MinimumWidth, MinimumHeight);

    m_settings.load();

    auto makeButton = [this](char16_t glyph, const char *name) {
        auto *b = new QPushButton(QString(QChar(glyph)), this);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(ButtonSide, ButtonSide);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QLatin1String(ButtonStyle));
        return b;
    };
    m_settingsButton = makeButton(u'\u2699', "dashboardSettingsBtn");
    m_closeButton = makeButton(u'\u2715', "dashboardCloseBtn");
    connect(m_settingsButton, &QPushButton::clicked, this, &DashboardWidget::openSettings);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(TickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &DashboardWidget::tick);
    m_tickTimer->start();
    m_frames.setMaxThreadCount(1);
}

DashboardWidget::~DashboardWidget()
{
    // The frame being painted posts itself to this widget when done.
    m_frames.waitForDone();
}

void DashboardWidget::tick()
{
    if (m_controller) {
        const AxisSettings axes = m_controller->axisSettings();
        m_throttle = std::clamp(axes.axes[AxisSettings::Throttle].apply(m_controller->throttle(), false), 0.0f, 1.0f);
        m_brake = std::clamp(axes.axes[AxisSettings::Brake].apply(m_controller->brake(), false), 0.0f, 1.0f);
        m_gear = m_controller->gear();
        m_pitLimiter = m_controller->isPitLimiterActive();
    }
    m_sim.step(m_throttle, m_brake, m_settings);
    requestFrame();
}

DashboardFrameState DashboardWidget::frameState() const
{
    DashboardFrameState s;
    s.size = size();
    s.dpr = devicePixelRatioF();
    s.unit = unitText();
    s.scaleEnd = scaleEnd();
    s.fraction = fraction();
    s.throttle = m_throttle;
    s.brake = m_brake;
    s.speed = shownSpeed();
    s.gear = m_gear;
    s.pitLimiter = m_pitLimiter;
    s.lampAlpha = pitLampAlpha(m_sim.clock(), m_pitLimiter);
    return s;
}

void DashboardWidget::requestFrame()
{
    // A frame costs milliseconds to paint and the GUI thread also runs the
    // 7 ms tick: nothing while the car stands still, and no frame for a
    // window not shown (its first paint paints it).
    const DashboardFrameState now = frameState();
    if (now == m_requested)
        return;
    m_requested = now;
    if (isVisible())
        startFrame();
}

// A frame on its way: the picture it paints into, the one shown when it
// started (to tell what changed) and what changed.
struct DashboardWidget::Frame
{
    DashboardFrameState state;
    QImage image;
    bool whole = true;
    QImage shown;
    QRegion changed;
};

namespace {

// Where two pictures of the same size differ within region (logical
// pixels), in tiles of whole pixels and never outside region.
QRegion differences(const QImage &a, const QImage &b, const QRegion &region)
{
    constexpr int Tile = 16;
    const qreal dpr = a.devicePixelRatio();
    QRegion changed;
    std::vector<char> tiles;
    for (const QRect &logical : region) {
        const QRect area = QRectF(QPointF(logical.topLeft()) * dpr, QSizeF(logical.size()) * dpr).toAlignedRect()
                         & a.rect();
        const int columns = (area.width() + Tile - 1) / Tile;
        for (int y0 = area.top(); y0 <= area.bottom(); y0 += Tile) {
            const int y1 = std::min(area.bottom() + 1, y0 + Tile);
            tiles.assign(std::size_t(columns), 0);
            for (int y = y0; y < y1; ++y) {
                const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y)) + area.left();
                const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y)) + area.left();
                // Most rows of a frame are the same as before somewhere.
                if (std::memcmp(pa, pb, std::size_t(area.width()) * sizeof(QRgb)) == 0)
                    continue;
                for (int t = 0; t < columns; ++t) {
                    if (tiles[std::size_t(t)])
                        continue;
                    const int x0 = t * Tile;
                    const int n = std::min(Tile, area.width() - x0);
                    for (int x = x0; x < x0 + n; ++x) {
                        if (pa[x] != pb[x]) {
                            tiles[std::size_t(t)] = 1;
                            break;
                        }
                    }
                }
            }
            for (int t = 0; t < columns;) {
                if (!tiles[std::size_t(t)]) {
                    ++t;
                    continue;
                }
                const int first = t;
                while (t < columns && tiles[std::size_t(t)])
                    ++t;
                const int x0 = area.left() + first * Tile;
                const int x1 = std::min(area.right() + 1, area.left() + t * Tile);
                changed += QRectF(QPointF(x0, y0) / dpr, QPointF(x1, y1) / dpr).toAlignedRect();
            }
        }
    }
    return changed & region;
}

} // namespace

void DashboardWidget::startFrame()
{
    if (m_painting || m_requested == m_shownState)
        return;
    auto frame = std::make_shared<Frame>();
    frame->state = m_requested;
    const QSize pixels = m_requested.size * m_requested.dpr;
    // The spare holds the frame before the one shown: its still background
    // is right when its layers are the same.
    frame->whole = m_spare.size() != pixels || !m_spareState.sameLayers(m_requested);
    if (m_spare.size() == pixels) {
        frame->image = std::move(m_spare);
    } else {
        frame->image = QImage(pixels, QImage::Format_RGB32);
    }
    frame->image.setDevicePixelRatio(m_requested.dpr);
    m_spare = QImage();
    if (!m_shown.isNull() && m_shownState.sameLayers(m_requested))
        frame->shown = m_shown; // shared, only read while the frame is painted
    m_painting = frame;
    DashboardPainter *painter = &m_painter;
    m_frames.start([this, frame, painter] {
        painter->paint(frame->image, frame->state, frame->whole);
        if (frame->shown.isNull()) {
            frame->changed = QRect(QPoint(), frame->state.size);
        } else {
            frame->changed =
                differences(frame->image, frame->shown, DashboardPainter::movingRegion(frame->state.size));
        }
        QMetaObject::invokeMethod(this, [this, frame] { showFrame(frame, true); }, Qt::QueuedConnection);
    });
}

void DashboardWidget::showFrame(const std::shared_ptr<Frame> &frame, bool next)
{
    if (frame != m_painting)
        return; // taken already
    m_painting.reset();
    frame->shown = QImage(); // the spare-to-be is written by the next frame
    // A frame of another size is left behind; the resize repaints all.
    if (frame->state.size != size() || frame->state.dpr != devicePixelRatioF()) {
        if (next)
            startFrame();
        return;
    }
    m_spare = std::move(m_shown);
    m_spareState = m_shownState;
    m_shown = std::move(frame->image);
    m_shownState = frame->state;
    m_bands->add(frame->changed);
    if (next)
        startFrame();
}

void DashboardWidget::finishFrame()
{
    if (!m_painting)
        return;
    m_frames.waitForDone();
    showFrame(m_painting, false);
}

void DashboardWidget::setInputs(float throttle, float brake, int gear, bool pitLimiter)
{
    m_throttle = std::clamp(throttle, 0.0f, 1.0f);
    m_brake = std::clamp(brake, 0.0f, 1.0f);
    m_gear = gear;
    m_pitLimiter = pitLimiter;
    requestFrame();
}

void DashboardWidget::openSettings()
{
    DashboardSettingsDialog dialog(m_settings, this);
    if (dialog.exec() == QDialog::Accepted) {
        m_settings = dialog.settings();
        requestFrame();
    }
    setFocus(Qt::OtherFocusReason);
}

int DashboardWidget::shownSpeed() const
{
    const double v = m_settings.useMph ? m_sim.speed() * DashboardSettings::MphPerKmh : m_sim.speed();
    return int(std::lround(v));
}

double DashboardWidget::scaleEnd() const
{
    return m_settings.useMph ? m_settings.topSpeedKmh * DashboardSettings::MphPerKmh : double(m_settings.topSpeedKmh);
}

QString DashboardWidget::unitText() const
{
    return m_settings.useMph ? tr("MPH") : tr("KM/H");
}

QString DashboardWidget::gearText(int gear)
{
    if (gear < 0)
        return tr("R");
    if (gear == 0)
        return tr("N");
    return QString::number(gear);
}

QFont DashboardWidget::textFont(double px, bool bold, bool italic)
{
    // Consolas is not on every system: the kit's monospaced family stands in,
    // so the digits keep a fixed width as the speed changes.
    QFont f = kivo::monoFont(px, bold ? 700 : 400);
    f.setFamilies({QStringLiteral("Consolas"), f.family()});
    f.setPixelSize(std::max(1, int(px)));
    f.setItalic(italic);
    return f;
}

QFont DashboardWidget::pitLampFont(const QRectF &lamp)
{
    // Narrower than about 16:9 the text at half the lamp's height is wider
    // than the lamp: shrink it to fit rather than cut it.
    QFont font = textFont(0.5 * lamp.height(), true, false);
    const double room = lamp.width() - 8;
    const double wide = QFontMetricsF(font).horizontalAdvance(tr("PIT LIMITER"));
    if (wide > room && room > 0)
        font = textFont(font.pixelSize() * room / wide, true, false);
    return font;
}

double DashboardWidget::pitLampAlpha(float clock, bool active)
{
    if (!active)
        return 0.5;
    return std::clamp(std::sin(double(clock) * 6.0) * 0.45 + 0.55, 0.0, 1.0);
}

double DashboardWidget::speedometerRadius(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    const double lightsBottom = 0.05 * h + 0.05 * h;
    const double pedalsTop = h - 0.23 * h;
    const double gap = 0.03 * h;
    return std::min(std::max(pedalsTop - gap - (lightsBottom + gap), 20.0) * 0.5, 0.24 * w);
}

void DashboardWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_closeButton->move(width() - 52, 16);
    m_settingsButton->move(width() - 96, 16);
}

void DashboardWidget::paintEvent(QPaintEvent *event)
{
    // The window shows the last frame painted; the next one repaints what
    // it changes. Only without a picture of this size, or when nothing is
    // on its way to show the current state (a hidden window, a picture
    // taken with render()), is the frame painted here and now.
    const DashboardFrameState now = frameState();
    const bool fits = !m_shown.isNull() && m_shownState.sameLayers(now);
    if (!fits || (m_shownState != now && !m_painting)) {
        finishFrame();
        const bool stillFits = !m_shown.isNull() && m_shownState.sameLayers(now);
        if (!stillFits || m_shownState != now) {
            if (!stillFits) {
                m_shown = QImage(now.size * now.dpr, QImage::Format_RGB32);
                m_shown.setDevicePixelRatio(now.dpr);
            }
            m_painter.paint(m_shown, now, !stillFits);
            m_shownState = now;
            m_requested = now;
        }
    }
    QPainter p(this);
    kivo::copyPicture(p, m_shown, event->region());
}

} // namespace velarc
