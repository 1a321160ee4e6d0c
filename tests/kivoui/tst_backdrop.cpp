#include "kittest.h"

#include "kivoui/ambientbackground.h"
#include "kivoui/card.h"
#include "kivoui/sidebar.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtTest>

#include <cmath>
#include <initializer_list>

// The ambient backdrop's picture, and what its frames repaint.
namespace {

struct Key
{
    double phase, dx, dy, scale;
};

// One glow painted the plain way: a radial gradient filling its circle.
void referenceBlob(QPainter &p, double t, double diameter, double x0, double y0, double period, QColor colour,
                   double peak, std::initializer_list<Key> keys)
{
    const double phase = std::fmod(t, period) / period;
    double dx = 0, dy = 0, scale = 1;
    for (auto a = keys.begin(); a + 1 != keys.end(); ++a) {
        const Key &b = *(a + 1);
        if (a->phase <= phase && phase <= b.phase) {
            const double e = QEasingCurve(QEasingCurve::InOutSine).valueForProgress((phase - a->phase) / (b.phase - a->phase));
            dx = a->dx + (b.dx - a->dx) * e;
            dy = a->dy + (b.dy - a->dy) * e;
            scale = a->scale + (b.scale - a->scale) * e;
            break;
        }
    }
    const QPointF centre(x0 + diameter / 2 + dx, y0 + diameter / 2 + dy);
    const double radius = diameter / 2 * scale;
    QRadialGradient g(centre, radius);
    QColor inner = colour;
    inner.setAlphaF(float(peak));
    QColor outer = colour;
    outer.setAlphaF(0.0f);
    g.setColorAt(0, inner);
    g.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

void referenceCurve(QPainter &p, const QTransform &m, std::initializer_list<QPointF> pts, QColor colour, double width,
                    double dash, double gap, double offset)
{
    const QPointF *q = pts.begin();
    QPainterPath path(q[0]);
    path.cubicTo(q[1], q[2], q[3]);
    path.cubicTo(q[4], q[5], q[6]);
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setDashPattern({dash, gap});
    pen.setDashOffset(offset);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(m.map(path));
}

// The backdrop at time t as written down for it: three glows, then two
// dashed curves at 0.9 opacity within curveClip.
QImage referencePaint(QSize size, double t, const QRegion &curveClip)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), kivo::theme::background);
    const double W = size.width(), H = size.height();
    const QColor blue(0x4C, 0xC2, 0xFF), red(0xFF, 0x2F, 0x2C);
    referenceBlob(p, t, 620, W + 140 - 620, -180, 16, blue, 0.48,
                  {{0, 0, 0, 1}, {0.33, -260, 160, 1.25}, {0.66, -80, 260, 0.95}, {1, 0, 0, 1}});
    referenceBlob(p, t, 520, 180, H + 220 - 520, 20, blue, 0.32, {{0, 0, 0, 1}, {0.5, 320, -180, 1.2}, {1, 0, 0, 1}});
    referenceBlob(p, t, 380, W - 0.22 * W - 380, H - 0.08 * H - 380, 13, red, 0.16,
                  {{0, 0, 0, 1}, {0.5, -220, -160, 1.3}, {1, 0, 0, 1}});
    p.setClipRegion(curveClip);
    p.setOpacity(0.9);
    const QTransform m = QTransform::fromScale(W / 1600, H / 1000);
    referenceCurve(p, m, {{-40, 760}, {300, 640}, {520, 900}, {820, 720}, {1120, 540}, {1300, 420}, {1660, 560}},
                   QColor(0x9F, 0xC4, 0xE3), 1.4, 30.0 / 7, 10, std::fmod(t, 40) / 40 * 2400 / 1.4);
    referenceCurve(p, m, {{-40, 820}, {340, 700}, {560, 960}, {860, 780}, {1160, 600}, {1320, 500}, {1660, 640}},
                   QColor(0xBC, 0xD0, 0xE2), 1.2, 5.0 / 3, 15, -std::fmod(t, 60) / 60 * 2400 / 1.2);
    return image;
}

// The backdrop alone (no children), painted into an image at time t.
QImage paintBackdrop(kivo::AmbientBackground &bg, double t)
{
    bg.setTimeForTest(t);
    QImage image(bg.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    bg.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The largest difference of one colour channel over the pixels in `where`.
int maxDifference(const QImage &a, const QImage &b, const QRegion &where)
{
    int worst = 0;
    for (const QRect &r : where) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = r.left(); x <= r.right(); ++x) {
                worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])),
                                  std::abs(qGreen(pa[x]) - qGreen(pb[x])), std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            }
        }
    }
    return worst;
}

// A window's worth of panels: a rail and two cards, as the main window has.
struct Panels
{
    explicit Panels(kivo::AmbientBackground &bg)
    {
        const int W = bg.width(), H = bg.height();
        rail = new kivo::Sidebar(QStringLiteral("v1"), &bg);
        rail->setGeometry(14, 50, 212, H - 64);
        left = new kivo::Card(&bg, 1);
        left->setGeometry(250, 100, (W - 290) / 2, H / 2);
        right = new kivo::Card(&bg, 2);
        right->setGeometry(left->geometry().right() + 17, 100, W - 24 - left->geometry().right() - 17, H / 3);
    }
    // Where the curves show, worked out from scratch.
    QRegion curveClip(const QRect &all) const
    {
        const int g = kivo::AmbientBackground::kCurveGutter;
        const QMargins gutter(g, g, g, g);
        QRegion r(all);
        for (const QWidget *w : {static_cast<const QWidget *>(rail), static_cast<const QWidget *>(left),
                                 static_cast<const QWidget *>(right)})
            r -= QRegion(w->geometry().marginsAdded(gutter));
        return r + QRegion(rail->geometry());
    }
    kivo::Sidebar *rail;
    kivo::Card *left;
    kivo::Card *right;
};

} // namespace

class TestBackdrop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }

    // Light rows first: the dark rows switch the theme for good.
    void pictureMatchesThePlainPaint_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("panels");
        QTest::addColumn<bool>("dark");
        QTest::newRow("still, 800x600") << QSize(800, 600) << 0.0 << false << false;
        QTest::newRow("5.3 s, 1280x800") << QSize(1280, 800) << 5.3 << true << false;
        QTest::newRow("11.7 s, 1600x1000") << QSize(1600, 1000) << 11.7 << true << false;
        QTest::newRow("37.25 s, 1920x1080") << QSize(1920, 1080) << 37.25 << true << false;
        QTest::newRow("dark, 8.45 s, 1280x800") << QSize(1280, 800) << 8.45 << true << true;
        QTest::newRow("dark, 59.9 s, 1024x700") << QSize(1024, 700) << 59.9 << false << true;
    }
    void pictureMatchesThePlainPaint()
    {
        QFETCH(QSize, size);
        QFETCH(double, t);
        QFETCH(bool, panels);
        QFETCH(bool, dark);
        if (dark && !kivo::isDarkTheme())
            kivo::applyDarkColors();
        kivo::AmbientBackground bg;
        bg.resize(size);
        std::unique_ptr<Panels> p;
        if (panels)
            p = std::make_unique<Panels>(bg);
        bg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bg));
        const QRect all(QPoint(), size);
        const QImage expected = referencePaint(size, t, p ? p->curveClip(all) : QRegion(all));
        // Twice: the second paint comes from whatever the first one kept.
        QVERIFY(maxDifference(paintBackdrop(bg, t), expected, all) <= 2);
        QVERIFY(maxDifference(paintBackdrop(bg, t), expected, all) <= 2);
    }

    // Frame after frame only the frame region is repainted; what shows must
    // be the picture of the last frame wherever the glows can be seen.
    void framesRepaintEverythingThatMoved_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("from");
        QTest::newRow("1280x800 from 0 s") << QSize(1280, 800) << 0.0;
        QTest::newRow("1600x1000 from 7.9 s") << QSize(1600, 1000) << 7.9;
        QTest::newRow("1920x1080 from 39.5 s, the dash cycle wraps") << QSize(1920, 1080) << 39.5;
    }
    void framesRepaintEverythingThatMoved()
    {
        QFETCH(QSize, size);
        QFETCH(double, from);
        kivo::AmbientBackground bg;
        bg.resize(size);
        Panels panels(bg);
        bg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bg));
        QImage shown = paintBackdrop(bg, from);
        double t = from;
        for (int frame = 0; frame < 30; ++frame) {
            const double next = t + 0.05 * (1 + frame % 3);
            const QRegion region = bg.frameRegion(t, next);
            bg.setTimeForTest(next);
            bg.render(&shown, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
            t = next;
        }
        // A gradient's pixels can differ by one level with where its span
        // starts, so a partly repainted glow is not bit for bit the whole one.
        QVERIFY(maxDifference(shown, paintBackdrop(bg, t), bg.animatedRegion()) <= 2);
        // Open backdrop far from every glow and curve is left alone.
        QVERIFY(!bg.frameRegion(from, t).contains(QPoint(size.width() / 2 - 100, 20)));
    }

    // The regions are kept between frames: every change of where the
    // panels are must still reach them.
    void regionsFollowThePanels()
    {
        kivo::AmbientBackground bg;
        bg.resize(900, 700);
        auto *page = new QWidget(&bg);
        page->setGeometry(0, 0, 900, 700);
        auto *content = new QWidget(page);
        content->setGeometry(0, 0, 900, 1400);
        auto *card = new kivo::Card(content, 1);
        card->setGeometry(100, 100, 300, 200);
        bg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bg));
        const QPoint inside(250, 200);
        QVERIFY(!bg.animatedRegion().contains(inside));
        QVERIFY(!bg.curveRegion().contains(inside));

        content->move(0, -150); // scrolled: the card moves with its page
        QVERIFY(bg.animatedRegion().contains(inside));
        QVERIFY(bg.curveRegion().contains(inside));
        QVERIFY(!bg.animatedRegion().contains(QPoint(250, 60)));
        content->move(0, 0);
        QVERIFY(!bg.animatedRegion().contains(inside));

        page->setGraphicsEffect(new QGraphicsOpacityEffect(page)); // fading in
        QVERIFY(bg.animatedRegion().contains(inside));
        page->setGraphicsEffect(nullptr);
        QVERIFY(!bg.animatedRegion().contains(inside));

        page->resize(900, 150); // the page's view clips the card
        QVERIFY(bg.animatedRegion().contains(inside));
        page->resize(900, 700);

        // A new page with its own card, built apart and then shown.
        auto *other = new QWidget;
        auto *late = new kivo::Card(other, 1);
        late->setGeometry(500, 400, 300, 200);
        other->setParent(&bg);
        other->setGeometry(0, 0, 900, 700);
        other->show();
        QVERIFY(!bg.animatedRegion().contains(QPoint(650, 500)));
        QVERIFY(!bg.curveRegion().contains(QPoint(650, 500)));
        page->hide();
        QVERIFY(bg.animatedRegion().contains(inside));
        delete other;
        QVERIFY(bg.animatedRegion().contains(QPoint(650, 500)));

        bg.resize(1200, 700);
        QVERIFY(bg.animatedRegion().contains(QPoint(1100, 600)));
    }
};

QTEST_MAIN(TestBackdrop)
#include "tst_backdrop.moc"
