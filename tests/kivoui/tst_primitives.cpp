/*
 * Checks small kivo widgets and the shadow painting functions against expected sizes, signals and
 * rendered pixels. Qt Test runs initTestCase first and then the other slots; a slot ending in
 * _data fills a table, and the slot it is named after runs once per row of it. The widget tests
 * mostly place a control in a host from kittest, send it synthetic events, and read the outcome
 * from a signal spy, a getter or a grabbed image. The class has no data members, so what carries
 * over from slot to slot lies outside it, such as the applied theme and the QSettings store.
 */
#include "kittest.h"

#include "kivoui/components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <cmath>
#include <utility>

namespace {

// Sends only the press half of a click, so a test can put a leave or a move elsewhere between it
// and release(). The point is in the widget's own coordinates.
void press(QWidget *w, const QPoint &p, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(w, button, Qt::NoModifier, p);
}

// The point may lie outside the widget, which is how the tests imitate a drag off the control
// before letting go.
void release(QWidget *w, const QPoint &p, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseRelease(w, button, Qt::NoModifier, p);
}

// Delivers the enter event synchronously at local point (2, 2), so hover state can be read right
// after the call without moving the real cursor.
void enter(QWidget *w)
{
    const QPointF p(2, 2);
    QEnterEvent e(p, p, w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Premultiplied storage does not alter the alpha channel, so this value can be compared directly
// with the alpha that was painted.
int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

// Shadows, cards, dots, pills, toggles, segmented controls, monograms and
// the small factories.
class TestPrimitives : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every other slot, because later pixel checks compare against kivo::theme colours
    // and need the theme in place.
    void initTestCase() { kittest::applyThemeOnce(false); }

    // In each row margin is blur + 1, slice is 2 * margin + radius and side is 2 * slice + 1. For
    // radius 2 and blur 22 that gives margin 23, slice 2 * 23 + 2 = 48 and side 97. With no blur
    // the margin is still 1.
    void shadowTileSizes_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("blur");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("slice");
        QTest::addColumn<int>("margin");
        QTest::newRow("card resting") << 2 << 22 << 97 << 48 << 23;
        QTest::newRow("card every elevation") << 18 << 2 << 49 << 24 << 3;
        QTest::newRow("card hover, clamped radius") << 0 << 40 << 165 << 82 << 41;
        QTest::newRow("no blur") << 5 << 0 << 15 << 7 << 1;
    }
    void shadowTileSizes()
    {
        QFETCH(int, radius);
        QFETCH(int, blur);
        QFETCH(int, side);
        QFETCH(int, slice);
        QFETCH(int, margin);
        const kivo::ShadowTile &tile = kivo::shadowImage(radius, blur, qRgba(15, 23, 32, 26));
        QCOMPARE(tile.image.size(), QSize(side, side));
        QCOMPARE(tile.image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(tile.slice, slice);
        QCOMPARE(tile.margin, margin);
        // Two slices and a single middle pixel make up the tile, so the side is odd and there is
        // an exact centre column. A change to either number has to keep this relation.
        QCOMPARE(tile.image.width(), 2 * tile.slice + 1);
    }

    // Compares addresses rather than contents: equal arguments must give the very same tile
    // object, while an alpha that differs by one (51 against 52) must give another. The colour is
    // therefore part of what identifies a tile.
    void shadowTilesAreCached()
    {
        const kivo::ShadowTile &a = kivo::shadowImage(11, 14, qRgba(0, 0, 0, 51));
        const kivo::ShadowTile &b = kivo::shadowImage(11, 14, qRgba(0, 0, 0, 51));
        const kivo::ShadowTile &c = kivo::shadowImage(11, 14, qRgba(0, 0, 0, 52));
        QCOMPARE(&a, &b);
        QVERIFY(&a != &c);
    }

    void unblurredTileHasHardEdge()
    {
        const kivo::ShadowTile &tile = kivo::shadowImage(0, 0, qRgba(0, 0, 0, 255));
        QCOMPARE(tile.margin, 1);
        // Margin 1 and radius 0 give slice 2 and side 5. The opaque square covers pixels 1 to 3,
        // so (0, 0) is empty while its square corner at (1, 1) is already fully opaque.
        QCOMPARE(tile.image.size(), QSize(5, 5));
        QCOMPARE(alphaAt(tile.image, 0, 0), 0);
        QCOMPARE(alphaAt(tile.image, 2, 2), 255);
        QCOMPARE(alphaAt(tile.image, 1, 1), 255);
    }

    void tileColourScalesCoverage()
    {
        const kivo::ShadowTile &tile = kivo::shadowImage(4, 6, qRgba(0, 0, 0, 128));
        // Radius 4 and blur 6 give margin 7, slice 18 and side 37, so the centre is column 18,
        // well inside the shape. There the alpha should be that of the colour itself, give or take
        // one step of rounding.
        const int centre = tile.image.width() / 2;
        QVERIFY(std::abs(alphaAt(tile.image, centre, centre) - 128) <= 1);
        QCOMPARE(alphaAt(tile.image, 0, 0), 0);
    }

    // With a sigma as small as 0.1 the image has to come back unchanged, colour included, unlike a
    // real blur, which leaves only alpha behind.
    void blurLeavesImageForTinySigma()
    {
        QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setPixel(4, 4, qRgba(10, 20, 30, 200));
        // QImage shares its pixels until one copy is written to, so this keeps the original values
        // even if the blur writes into image.
        const QImage before = image;
        kivo::gaussianBlur(image, 0.1);
        QCOMPARE(image, before);
    }

    void blurSpreadsAlphaSymmetrically()
    {
        QImage image(21, 21, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setPixel(10, 10, qRgba(255, 255, 255, 255));
        kivo::gaussianBlur(image, 2.0);
        QVERIFY(alphaAt(image, 10, 10) < 255);
        QVERIFY(alphaAt(image, 10, 10) > alphaAt(image, 11, 10));
        // Both pixels are two columns from the source, one on each side. The next check compares
        // three pixels up with three pixels right, so the horizontal and the vertical pass must
        // spread alike.
        QCOMPARE(alphaAt(image, 8, 10), alphaAt(image, 12, 10));
        QCOMPARE(alphaAt(image, 10, 7), alphaAt(image, 13, 10));
        // k = 6: nothing reaches seven pixels away.
        QCOMPARE(alphaAt(image, 17, 10), 0);
        // The source pixel was white, yet red is 0 afterwards: the blur carries alpha only and
        // leaves black. Colour has to be applied after blurring.
        QCOMPARE(qRed(image.pixel(10, 10)), 0);

        // A larger blob keeps its total coverage.
        QImage blob(41, 41, QImage::Format_ARGB32_Premultiplied);
        blob.fill(Qt::transparent);
        // Five by five opaque pixels in the middle of a 41 pixel image. With a reach of 6 the blur
        // stays between 12 and 28, so nothing is cut off at the border and the sum can be
        // compared.
        for (int y = 18; y < 23; ++y)
            for (int x = 18; x < 23; ++x)
                blob.setPixel(x, y, qRgba(0, 0, 0, 255));
        kivo::gaussianBlur(blob, 2.0);
        int total = 0;
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                total += alphaAt(blob, x, y);
        // The expected sum is 25 * 255 = 6375, and the allowed drift is below 318, about five per
        // cent, which leaves room for rounding in each pixel.
        QVERIFY2(std::abs(total - 25 * 255) < 25 * 255 / 20, qPrintable(QString::number(total)));
    }

    void softShadowGeometry()
    {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read. Destroying a QPainter
            // finishes its work on the device.
            QPainter p(&image);
            // After the rectangle come radius, downward offset, blur and spread. Here only the
            // offset is set, so the rectangle from y 50 to 110 casts a shadow from 60 to 120, and
            // the probes at 62 and 118 sit just inside those edges.
            kivo::drawSoftShadow(p, QRectF(50, 50, 100, 60), 0, 10, 0, 0, QColor(0, 0, 0));
        }
        // A hard shadow of the rectangle, 10 px lower.
        QCOMPARE(alphaAt(image, 100, 62), 255);
        QCOMPARE(alphaAt(image, 100, 118), 255);
        QCOMPARE(alphaAt(image, 100, 55), 0);
        QCOMPARE(alphaAt(image, 100, 125), 0);
        QCOMPARE(alphaAt(image, 40, 80), 0);

        QImage empty(200, 200, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        {
            QPainter p(&empty);
            // A spread of -15 takes 15 px off each side of a 30 px square and leaves no area.
            // Nothing may be painted then, not even a trace from the blur.
            kivo::drawSoftShadow(p, QRectF(50, 50, 30, 30), 18, 0, 10, -15, QColor(0, 0, 0));
        }
        // Samples every fifth pixel in both directions, which is enough to notice a stray shadow
        // without reading all 40000 pixels.
        for (int y = 0; y < 200; y += 5)
            for (int x = 0; x < 200; x += 5)
                QCOMPARE(alphaAt(empty, x, y), 0);
    }

    // A shadow that leaves out what its card covers looks the same once
    // the card is painted over it, and is missing nowhere else.
    void softShadowUnderACard()
    {
        const QRectF card(60, 40, 280, 200);
        // The inset equals the card's corner radius of 20, so this rectangle lies wholly under the
        // opaque part of the card and never reaches its rounded corners. A larger covered area
        // could leave gaps showing there.
        const QRectF covered = card.adjusted(20, 20, -20, -20);
        QImage images[2];
        // Pass 0 paints the whole shadow and pass 1 the one with the covered area left out. Both
        // then get the same white card on top, which must make the images equal.
        for (int k = 0; k < 2; ++k) {
            images[k] = QImage(400, 320, QImage::Format_ARGB32_Premultiplied);
            images[k].fill(Qt::transparent);
            QPainter p(&images[k]);
            kivo::drawSoftShadow(p, card, 20, 20, 44, -14, QColor(0, 0, 0, 80), k ? covered : QRectF());
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(card, 20, 20);
        }
        QCOMPARE(images[1], images[0]);
        QImage bare(400, 320, QImage::Format_ARGB32_Premultiplied);
        bare.fill(Qt::transparent);
        {
            QPainter p(&bare);
            kivo::drawSoftShadow(p, card, 20, 20, 44, -14, QColor(0, 0, 0, 80), covered);
        }
        QVERIFY(alphaAt(bare, 200, 140) == 0); // the middle is left out
        // Spread -14 and offset 20 put the lower edge of the shadow shape at 240 - 14 + 20 = 246.
        // The probe at 260 is outside that edge but within the soft falloff of the 44 px blur.
        QVERIFY(alphaAt(bare, 200, card.bottom() + 20) > 0); // the shadow below the card is not
    }

    // Walks through the conditions for a click: the card must be clickable, the button must be the
    // left one, press and release must both fall inside, and no leave may come between them. The
    // spy's count is cumulative, so it stays at 1 after the single valid click.
    void cardClicks()
    {
        // The scoped pointer owns the host, and the host owns the widgets created with it as
        // parent, so they need no deletion of their own.
        QScopedPointer<QWidget> w(kittest::host(300, 200));
        auto *card = new kivo::Card(w.data(), 1);
        card->setGeometry(20, 20, 200, 100);
        w->show();
        QSignalSpy clicked(card, &kivo::Card::clicked);

        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(clicked.count(), 0); // not clickable

        card->setClickable(true);
        QCOMPARE(card->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(clicked.count(), 1);

        QTest::mouseClick(card, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(clicked.count(), 1);

        press(card, QPoint(50, 50));
        // The card is 200 px wide, so local x 250 is past its right edge.
        release(card, QPoint(250, 50)); // released outside
        QCOMPARE(clicked.count(), 1);

        press(card, QPoint(50, 50));
        leave(card);
        release(card, QPoint(50, 50)); // leaving cleared the press
        QCOMPARE(clicked.count(), 1);

        release(card, QPoint(50, 50)); // no press at all
        QCOMPARE(clicked.count(), 1);
    }

    // The body layout is installed as the card's own layout, and asking for it again returns the
    // same object. Callers can therefore add to it repeatedly without keeping the pointer.
    void cardBodyLayout()
    {
        kivo::Card card(nullptr, 1);
        QBoxLayout *body = card.bodyLayout();
        QCOMPARE(card.bodyLayout(), body);
        QCOMPARE(card.layout(), body);
        QCOMPARE(body->contentsMargins(), QMargins(22, 22, 22, 22));
        QCOMPARE(body->spacing(), 16);
        QVERIFY(card.testAttribute(Qt::WA_Hover));
    }

    void oneShadowLayerPerParent()
    {
        QScopedPointer<QWidget> w(kittest::host(400, 300));
        // Created before the cards, so the shadow layer has an older sibling that it must still be
        // placed under.
        auto *label = new QLabel(QStringLiteral("first"), w.data());
        auto *a = new kivo::Card(w.data(), 1);
        auto *b = new kivo::Card(w.data(), 2);
        a->setGeometry(20, 20, 100, 80);
        b->setGeometry(200, 20, 100, 80);
        w->show();
        // Direct children only, so a layer that belongs to some nested parent would not be
        // counted. Two cards of different elevation must still share one layer.
        const auto layers = w->findChildren<QWidget *>(QStringLiteral("kivoShadowLayer"), Qt::FindDirectChildrenOnly);
        QCOMPARE(layers.size(), 1);
        QWidget *layer = layers.first();
        QCOMPARE(kivo::shadowLayerFor(w.data()), layer);
        QCOMPARE(kivo::shadowLayerFor(nullptr), nullptr);
        // The layer spans the whole parent, so it has to let mouse events through to whatever lies
        // there.
        QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(layer->geometry(), w->rect());
        // Beneath every sibling, including those created before it.
        QCOMPARE(w->children().indexOf(layer), 0);
        Q_UNUSED(label);
        w->resize(500, 350);
        // The layer must follow its parent's size, otherwise shadows in the newly gained area
        // would be cut off.
        QCOMPARE(layer->geometry(), QRect(0, 0, 500, 350));
    }

    // The pixel 20 px below a card's bottom edge, where only the shadow reaches.
    void shadowPixels()
    {
        QScopedPointer<QWidget> w(kittest::host(760, 260));
        kivo::Card *cards[6];
        for (int i = 0; i < 6; ++i) {
            // Card 0 gets elevation 0, card 2 gets elevation 2 and the others 1. Cards 3, 4 and 5
            // share the resting elevation so that dimming, hiding and hovering are the only
            // differences from card 1.
            cards[i] = new kivo::Card(w.data(), i == 0 ? 0 : i == 2 ? 2 : 1);
            cards[i]->setGeometry(20 + i * 120, 20, 100, 120);
        }
        cards[3]->setDimmed(true);
        cards[4]->hide();
        cards[5]->setClickable(true);
        w->show();
        // Reads x = 70 + 120 * i, the middle of card i, at y = 152, which is 12 px under the
        // bottom edge at 140. The host is captured by reference and sampled anew on each call, so
        // the same lambda serves before and after the hover.
        auto below = [&](int i) { return kittest::pixel(w.data(), 20 + i * 120 + 50, 20 + 120 + 12); };
        const QColor bg = kivo::theme::background;
        KIT_COMPARE_COLOR(below(0), bg);       // elevation 0
        QVERIFY(below(1).lightness() < bg.lightness()); // resting
        QVERIFY(below(2).lightness() < below(1).lightness()); // raised is deeper
        KIT_COMPARE_COLOR(below(3), bg);       // dimmed
        KIT_COMPARE_COLOR(below(4), bg);       // hidden
        // Taken before the enter event, because the check below needs the same pixel in both
        // states.
        const int resting = below(5).lightness();
        enter(cards[5]);
        QVERIFY(cards[5]->isHovered());
        QVERIFY(below(5).lightness() < resting); // the hover shadow replaces the resting one
        // Card face and border.
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 70, 80), kivo::theme::surface);
    }

    // The shadows are kept between repaints: after a card changes they are
    // those of a host that had the card so from the start.
    void shadowsFollowTheirCard_data()
    {
        QTest::addColumn<QRect>("to");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("dimmed");
        QTest::newRow("moved") << QRect(160, 90, 180, 110) << false << false;
        QTest::newRow("resized") << QRect(40, 40, 300, 170) << false << false;
        QTest::newRow("hidden") << QRect(40, 40, 180, 110) << true << false;
        QTest::newRow("dimmed") << QRect(40, 40, 180, 110) << false << true;
    }
    void shadowsFollowTheirCard()
    {
        QFETCH(QRect, to);
        QFETCH(bool, hidden);
        QFETCH(bool, dimmed);
        // Returns the host without an owner; the caller has to put it in a scoped pointer. The
        // card under test comes back with it so that it can be altered later.
        const auto build = [](const QRect &at) {
            QWidget *w = kittest::host(420, 300);
            auto *card = new kivo::Card(w, 2);
            card->setGeometry(at);
            new kivo::Card(w, 1); // a second card, still, at the origin
            w->show();
            return std::make_pair(w, card);
        };
        auto [changed, card] = build(QRect(40, 40, 180, 110));
        QScopedPointer<QWidget> changedHost(changed);
        // Renders once before the change, so that any shadows kept from this state exist and would
        // show up as a difference if they were not renewed.
        changed->grab();
        card->setGeometry(to);
        card->setVisible(!hidden);
        card->setDimmed(dimmed);
        // The reference host gets its final geometry when it is built, and its visibility and
        // dimming before its first grab. It has never been grabbed with the old state.
        auto [fresh, freshCard] = build(to);
        QScopedPointer<QWidget> freshHost(fresh);
        freshCard->setVisible(!hidden);
        freshCard->setDimmed(dimmed);
        QCOMPARE(changed->grab().toImage(), fresh->grab().toImage());
    }

    // Below 30 px a dot without ripple fills its whole diameter. From 30 px on, or with ripple at
    // a smaller size, the core takes 22/52 of it: 30 px gives about 12.7 and 20 px about 8.5.
    void dotCore_data()
    {
        QTest::addColumn<int>("diameter");
        QTest::addColumn<bool>("ripple");
        QTest::addColumn<double>("core");
        QTest::newRow("29 fills") << 29 << false << 29.0;
        QTest::newRow("30 small core") << 30 << false << 30 * 22.0 / 52.0;
        QTest::newRow("ripple") << 20 << true << 20 * 22.0 / 52.0;
    }
    void dotCore()
    {
        QFETCH(int, diameter);
        QFETCH(bool, ripple);
        QFETCH(double, core);
        QScopedPointer<QWidget> w(kittest::host(80, 80));
        auto *dot = new kivo::Dot(w.data(), diameter);
        dot->setColor(Qt::black);
        dot->setRipple(ripple);
        dot->move(10, 10);
        w->show();
        QCOMPARE(dot->size(), QSize(diameter, diameter));
        QVERIFY(!dot->isAnimating()); // no animation offscreen
        // The dot sits at (10, 10), so this is its centre in host coordinates. For diameter 30 it
        // is 25, and with a core radius of about 6.35 the probes land at x 29 inside and 33
        // outside.
        const double c = 10 + diameter / 2.0;
        const int inside = int(c + core / 2 - 2);
        const int outside = int(std::ceil(c + core / 2 + 1));
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), inside, int(c)), QColor(Qt::black));
        // A dot that fills its diameter has no free ring to sample: for 29 px the outer probe
        // would be at 40, past the widget's end at 39.
        if (outside < 10 + diameter)
            KIT_COMPARE_COLOR(kittest::pixel(w.data(), outside, int(c)), kivo::theme::background);
    }

    // A tag's width is its text plus fixed padding, rounded up. At height 28 that is 11 px on each
    // side plus 13 for the dot, hence 35 with it and 22 without. At height 24 the sides shrink to
    // 9 px and the font to 12, hence 31.
    void pillSizes()
    {
        kivo::Pill tag(nullptr, kivo::Pill::Tag);
        QCOMPARE(tag.sizeHint().height(), 28);
        tag.setText(QStringLiteral("Connected"));
        const double advance28 = QFontMetricsF(kivo::uiFont(12.5, 500)).horizontalAdvance(QStringLiteral("Connected"));
        QCOMPARE(tag.sizeHint().width(), int(std::ceil(advance28 + 35)));
        tag.setDotVisible(false);
        QCOMPARE(tag.sizeHint().width(), int(std::ceil(advance28 + 22)));
        tag.setDotVisible(true);
        tag.setHeight(24);
        const double advance24 = QFontMetricsF(kivo::uiFont(12, 500)).horizontalAdvance(QStringLiteral("Connected"));
        QCOMPARE(tag.sizeHint(), QSize(int(std::ceil(advance24 + 31)), 24));
        QCOMPARE(tag.minimumSizeHint(), tag.sizeHint());

        kivo::Pill status(nullptr, kivo::Pill::Status);
        QCOMPARE(status.sizeHint().height(), 34);
        status.setLabelValue(QStringLiteral("Link"), QStringLiteral("143 Hz"));
        const double label = QFontMetricsF(kivo::uiFont(13, 400)).horizontalAdvance(QStringLiteral("Link"));
        const double value = QFontMetricsF(kivo::uiFont(13, 500)).horizontalAdvance(QStringLiteral("143 Hz"));
        // The label starts at 29 with a dot, then come the label, a gap of 6, the value and 14 px
        // on the right. With a null value and no dot, as below, the value and its gap drop out and
        // the start moves back to 14.
        QCOMPARE(status.sizeHint().width(), int(std::ceil(label + 29 + value + 6 + 14)));
        status.setLabelValue(QStringLiteral("Link"), QString());
        status.setDotVisible(false);
        QCOMPARE(status.sizeHint().width(), int(std::ceil(label + 14 + 14)));
    }

    // Where the tag text starts depends on the pill height and the dot.
    void tagTextStart_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<int>("x");
        QTest::newRow("24") << 24 << false << 9;
        QTest::newRow("24 dot") << 24 << true << 22;
        QTest::newRow("26") << 26 << false << 11;
        QTest::newRow("28 dot") << 28 << true << 24;
    }
    void tagTextStart()
    {
        QFETCH(int, height);
        QFETCH(bool, dot);
        QFETCH(int, x);
        QScopedPointer<QWidget> w(kittest::host(200, 40));
        auto *pill = new kivo::Pill(w.data(), kivo::Pill::Tag);
        pill->setTone(kivo::Tone::Danger);
        pill->setHeight(height);
        pill->setDotVisible(dot);
        // Upright strokes put ink close to the text origin, which makes the first inked column a
        // good measure of where the text starts.
        pill->setText(QStringLiteral("IIII"));
        pill->resize(pill->sizeHint());
        w->show();
        const QImage image = pill->grab().toImage();
        const QColor fill = kivo::toneBackground(kivo::Tone::Danger);
        int first = -1;
        // Scans columns from left to right. With a dot it begins 3 px before the expected text so
        // that the dot is not taken for ink; without one it skips the first two columns at the
        // pill's edge.
        for (int px = dot ? x - 3 : 2; px < image.width() && first < 0; ++px) {
            for (int py = 0; py < image.height(); ++py) {
                // Ink is a pixel clearly unlike the fill and nearly opaque. The alpha limit keeps
                // out the half transparent pixels of the rounded outline. If none is found, first
                // stays -1 and the check below fails.
                if (!kittest::near(image.pixelColor(px, py), fill, 40) && qAlpha(image.pixel(px, py)) > 200) {
                    first = px;
                    break;
                }
            }
        }
        // The glyph's ink begins within a pixel or two of the text origin.
        QVERIFY2(first >= x && first <= x + 2, qPrintable(QString::number(first)));
    }

    void pillClicks()
    {
        QScopedPointer<QWidget> w(kittest::host(200, 60));
        auto *pill = new kivo::Pill(w.data(), kivo::Pill::Status);
        pill->setLabelValue(QStringLiteral("Rate"), QStringLiteral("143 Hz"));
        pill->resize(pill->sizeHint());
        w->show();
        QSignalSpy clicked(pill, &kivo::Pill::clicked);
        QTest::mouseClick(pill, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(clicked.count(), 0);
        pill->setClickable(true);
        QVERIFY(pill->testAttribute(Qt::WA_Hover));
        QTest::mouseClick(pill, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(pill, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        press(pill, QPoint(10, 10));
        // Local y 100 is far beneath the 34 px high pill, so the release falls outside and must
        // not count as a click.
        release(pill, QPoint(10, 100));
        QCOMPARE(clicked.count(), 1);
    }

    void pillPulseStaysStillOffscreen()
    {
        QScopedPointer<QWidget> w(kittest::host(200, 60));
        auto *pill = new kivo::Pill(w.data(), kivo::Pill::Tag);
        w->show();
        pill->setPulsing(true);
        QVERIFY(pill->isPulsing());
        QCOMPARE(pill->dotOpacity(), 1.0);
        // Pulsing is remembered as a state although no animation object is created offscreen, and
        // the dot stays fully opaque, which keeps grabbed images repeatable.
        QVERIFY(pill->findChildren<QVariantAnimation *>().isEmpty());
        pill->setPulsePeriod(500);
        QCOMPARE(pill->pulsePeriod(), 500);
    }

    void toggleSignalsAndKnob()
    {
        QScopedPointer<QWidget> w(kittest::host(100, 60));
        auto *toggle = new kivo::Toggle(w.data());
        toggle->move(10, 10);
        w->show();
        QCOMPARE(toggle->size(), QSize(34, 20));
        QCOMPARE(toggle->sizeHint(), QSize(34, 20));
        QVERIFY(toggle->isCheckable());
        QSignalSpy toggled(toggle, &QAbstractButton::toggled);
        QSignalSpy clicked(toggle, &QAbstractButton::clicked);

        QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(17, 10));
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(toggle->knobPosition(), 1.0); // no animation offscreen

        // A change made by the program emits toggled but not clicked, so only the first counter
        // rises.
        toggle->setChecked(false);
        QCOMPARE(toggle->knobPosition(), 0.0);
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(clicked.count(), 1);

        toggle->setEnabled(false);
        // Qt does not pass mouse input to a disabled widget, so neither the state nor the signal
        // count may move.
        QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(17, 10));
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggled.count(), 2);
    }

    void toggleTrackPixels()
    {
        QScopedPointer<QWidget> w(kittest::host(120, 40));
        auto *on = new kivo::Toggle(w.data());
        on->move(10, 10);
        on->setChecked(true);
        auto *offDisabled = new kivo::Toggle(w.data());
        offDisabled->move(60, 10);
        offDisabled->setEnabled(false);
        w->show();
        const QImage image = w->grab().toImage();
        // Left end of the track (the knob is at the right when on).
        KIT_COMPARE_COLOR(image.pixelColor(10 + 4, 10 + 10), kivo::theme::toggleOn);
        // Right end of a disabled off track: toggleOff at 0.45 over the window.
        KIT_COMPARE_COLOR(image.pixelColor(60 + 30, 10 + 10),
                          kittest::blend(kivo::theme::background, kivo::theme::toggleOff, 0.45));
        // White knob.
        KIT_COMPARE_COLOR(image.pixelColor(10 + 24, 10 + 10), QColor(Qt::white));
    }

    // The track keeps 4 px free on all sides and shares the rest equally: (308 - 8) / 3 = 100 per
    // segment, so segment 2 starts at 4 + 2 * 100 = 204. Points in the 4 px border, such as x 2 or
    // y 50, belong to no segment and give -1.
    void segmentedGeometry()
    {
        kivo::Segmented s({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        s.resize(308, 52);
        // A hidden widget receives its resize event only when it is shown, so the control is made
        // visible first and the later resize reaches it at once.
        s.show();
        QCOMPARE(s.segmentRect(0), QRectF(4, 4, 100, 44));
        QCOMPARE(s.segmentRect(2), QRectF(204, 4, 100, 44));
        QCOMPARE(s.segmentAt(QPointF(150, 20)), 1);
        QCOMPARE(s.segmentAt(QPointF(2, 20)), -1);
        QCOMPARE(s.segmentAt(QPointF(150, 50)), -1);
        s.setCurrentIndex(2, false);
        QCOMPARE(s.selectionX(), 204.0);
        s.resize(608, 52);
        // At 608 px each segment is 200 wide, so the selection has to move to 4 + 2 * 200 = 404
        // without a new call to setCurrentIndex.
        QCOMPARE(s.selectionX(), 404.0);
    }

    void segmentedSizeHints()
    {
        kivo::Segmented empty({});
        QCOMPARE(empty.sizeHint(), QSize(8, 52));
        kivo::Segmented two({QStringLiteral("Car"), QStringLiteral("Heli\ncopter")});
        const QFontMetricsF fm(kivo::uiFont(14, 600));
        // Expected width is the 8 px border plus, for each item, the text advance and 32 px. For
        // the label with two lines the first line, Heli, is the one counted, and the second line
        // raises the height from 52 to 60.
        const double width = 8 + fm.horizontalAdvance(QStringLiteral("Car")) + 32
            + fm.horizontalAdvance(QStringLiteral("Heli")) + 32;
        QCOMPARE(two.sizeHint(), QSize(int(std::ceil(width)), 60));
        QStringList many;
        for (int i = 0; i < 8; ++i)
            many << QStringLiteral("Segment %1").arg(i);
        kivo::Segmented wide(many);
        // The minimum width stops at 240 even though eight segments ask for more, so a long
        // control can still be squeezed into a narrow window.
        QCOMPARE(wide.minimumSizeHint(), QSize(240, 52));
        QVERIFY(wide.sizeHint().width() > 240);
    }

    // Separates what a user may do from what the program may do. Clicks on the current, a disabled
    // or no segment change nothing, whereas setCurrentIndex refuses only the current index and
    // those out of range.
    void segmentedSignals()
    {
        QScopedPointer<QWidget> w(kittest::host(340, 80));
        auto *s = new kivo::Segmented({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, w.data());
        s->setGeometry(10, 10, 308, 52);
        w->show();
        QSignalSpy changed(s, &kivo::Segmented::currentIndexChanged);

        // Local x 150 falls in segment 1, which spans 104 to 204. The later clicks at 250 and 50
        // aim at segments 2 and 0.
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(150, 26));
        QCOMPARE(s->currentIndex(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 1);
        QCOMPARE(s->selectionX(), 104.0); // jumps: no animation offscreen

        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(150, 26));
        QCOMPARE(changed.count(), 1); // the current segment

        s->setItemEnabled(2, false);
        s->setItemEnabled(7, false); // out of range: ignored
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(250, 26));
        QCOMPARE(s->currentIndex(), 1);
        s->setEnabled(false);
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(50, 26));
        QCOMPARE(s->currentIndex(), 1);
        s->setEnabled(true);
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(2, 26)); // outside every segment
        QCOMPARE(changed.count(), 1);

        // Index 3 is one past the end, -1 is before the start and 1 is already current, so none of
        // the three may emit the signal.
        s->setCurrentIndex(3, true);
        s->setCurrentIndex(-1, true);
        s->setCurrentIndex(1, true);
        QCOMPARE(changed.count(), 1);
        // A disabled item can still be chosen by the program.
        s->setCurrentIndex(2, true);
        QCOMPARE(changed.count(), 2);

        // The current index is 2 and only two items remain, so it falls back to 0 and the
        // selection returns to x 4. Code that mirrors the index must read it again after setItems,
        // since no signal reports the change.
        s->setItems({QStringLiteral("X"), QStringLiteral("Y")});
        QCOMPARE(s->currentIndex(), 0);
        QCOMPARE(changed.count(), 2); // reset without a signal
        QVERIFY(s->isItemEnabled(1));
        QCOMPARE(s->selectionX(), 4.0);
        s->setCurrentIndex(1, false);
        s->setItems({QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R")});
        QCOMPARE(s->currentIndex(), 1); // still in range: kept
    }

    void segmentedPlatePixels()
    {
        QScopedPointer<QWidget> w(kittest::host(340, 80));
        auto *s = new kivo::Segmented({QStringLiteral("A"), QStringLiteral("B")}, w.data());
        s->setGeometry(10, 10, 208, 52);
        s->setCurrentIndex(1, false);
        w->show();
        const QImage image = w->grab().toImage();
        // A width of 208 gives two segments of 100 px, the second starting at 104. Both probes are
        // 10 px into their segment, clear of the centred letter.
        KIT_COMPARE_COLOR(image.pixelColor(10 + 104 + 10, 10 + 26), kivo::theme::raised);
        KIT_COMPARE_COLOR(image.pixelColor(10 + 10, 10 + 26), kivo::theme::background);
    }

    // A hovered segment other than the current one shows a plate of its own;
    // the current one, a disabled item or a disabled control shows none.
    void segmentedHoverPlate()
    {
        QScopedPointer<QWidget> w(kittest::host(340, 80));
        auto *s = new kivo::Segmented({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, w.data());
        s->setGeometry(10, 10, 308, 52);
        w->show();
        // Builds a move with no button held. Qt delivers such moves only to widgets that have
        // mouse tracking on, so the hover checks rely on the control having it enabled.
        const auto moveTo = [s](int x) {
            QMouseEvent e(QEvent::MouseMove, QPointF(x, 26), s->mapToGlobal(QPointF(x, 26)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(s, &e);
        };
        // Sampled off the centre, where the letter is.
        const auto plateAt = [&w](int x) { return w->grab().toImage().pixelColor(10 + x, 10 + 12); };
        const QColor hovered = kittest::blend(kivo::theme::background, kivo::theme::borderHover,
                                              kivo::Segmented::kHoverPlateAlpha);

        moveTo(250);
        KIT_COMPARE_COLOR(plateAt(250), hovered);
        KIT_COMPARE_COLOR(plateAt(150), kivo::theme::background);
        moveTo(50); // the current segment keeps its own plate
        KIT_COMPARE_COLOR(plateAt(50), kivo::theme::raised);
        KIT_COMPARE_COLOR(plateAt(250), kivo::theme::background);
        // Item 1 is disabled before the pointer arrives, while further down the whole control is
        // disabled with the pointer already over segment 2. The second case needs the plate to
        // vanish without another mouse event.
        s->setItemEnabled(1, false);
        moveTo(150);
        KIT_COMPARE_COLOR(plateAt(150), kivo::theme::background);
        moveTo(250);
        s->setEnabled(false);
        KIT_COMPARE_COLOR(plateAt(250), kivo::theme::background);
    }

    // Sizes up to 51 get radius 12, 52 to 55 get 15, and 56 gets 16. The rows at 51 and 52 and at
    // 55 and 56 pin down the steps on both sides.
    void monogramRadius_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("radius");
        QTest::newRow("36") << 36 << 12;
        QTest::newRow("40") << 40 << 12;
        QTest::newRow("51") << 51 << 12;
        QTest::newRow("52") << 52 << 15;
        QTest::newRow("55") << 55 << 15;
        QTest::newRow("56") << 56 << 16;
    }
    void monogramRadius()
    {
        QFETCH(int, size);
        QFETCH(int, radius);
        kivo::Monogram m(QStringLiteral("AB"), kivo::Monogram::Info, size);
        QCOMPARE(m.radius(), radius);
        QCOMPARE(m.size(), QSize(size, size));
        // An explicit radius takes the place of the one derived from the size.
        m.setRadius(3);
        QCOMPARE(m.radius(), 3);
    }

    void factories()
    {
        QLabel *plain = kivo::makeLabel(QStringLiteral("x"));
        // An invalid variant means the property was never set, which differs from being set to an
        // empty string. The same holds for the primary property of an ordinary button below.
        QVERIFY(!plain->property("role").isValid());
        QLabel *muted = kivo::makeLabel(QStringLiteral("x"), "muted");
        QCOMPARE(muted->property("role").toString(), QStringLiteral("muted"));
        delete plain;
        delete muted;

        QScopedPointer<QPushButton> button(kivo::makeButton(QStringLiteral("Go"), true));
        QCOMPARE(button->property("primary").toBool(), true);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QScopedPointer<QPushButton> other(kivo::makeButton(QStringLiteral("No")));
        QVERIFY(!other->property("primary").isValid());

        QScopedPointer<QFrame> line(kivo::makeHairline());
        QCOMPARE(line->property("hairline").toBool(), true);
        QCOMPARE(line->maximumHeight(), 1);

        // The animation comes back stopped with a loop count of -1, which Qt treats as endless.
        // The caller has to start it and also decide when it ends.
        QScopedPointer<QVariantAnimation> loop(kivo::loopingAnimation(nullptr, 1200));
        QCOMPARE(loop->duration(), 1200);
        QCOMPARE(loop->loopCount(), -1);
        QCOMPARE(loop->startValue().toDouble(), 0.0);
        QCOMPARE(loop->endValue().toDouble(), 1.0);
        QCOMPARE(loop->state(), QAbstractAnimation::Stopped);

        const QIcon chevron = kivo::chevronIcon(true);
        QVERIFY(!chevron.isNull());
        // A ratio of 2 may back the pixmap with more device pixels, but its logical size must
        // remain 14 by 14.
        QCOMPARE(chevron.pixmap(QSize(14, 14), 2.0).deviceIndependentSize(), QSizeF(14, 14));
    }

    void sectionHeaderShapes()
    {
        QWidget host;
        QLabel *title = nullptr;
        // Starts as a non-null marker that must never be dereferenced. The later comparison with
        // nullptr then proves that sectionHeader wrote to the output itself when there was no
        // subtitle.
        QLabel *subtitle = reinterpret_cast<QLabel *>(1);
        QHBoxLayout *none = kivo::sectionHeader(QStringLiteral("Devices"), QString(), nullptr, &title, &subtitle);
        QCOMPARE(title->text(), QStringLiteral("Devices"));
        QCOMPARE(title->property("role").toString(), QStringLiteral("h2"));
        QCOMPARE(subtitle, nullptr);
        QCOMPARE(none->count(), 1);
        QCOMPARE(none->spacing(), 12);
        delete none;

        auto *trailing = new QPushButton(&host);
        // Passes no output for the title, which must be accepted. Item 0 takes all the stretch,
        // which pushes the trailing widget to the right edge.
        QHBoxLayout *full = kivo::sectionHeader(QStringLiteral("Devices"), QStringLiteral(""), trailing, nullptr,
                                                &subtitle);
        QVERIFY(subtitle); // an empty but not null subtitle still gets its label
        QCOMPARE(subtitle->property("role").toString(), QStringLiteral("muted"));
        QVERIFY(subtitle->wordWrap());
        QCOMPARE(full->count(), 2);
        QCOMPARE(full->itemAt(1)->widget(), trailing);
        QCOMPARE(full->itemAt(1)->alignment(), Qt::AlignRight | Qt::AlignTop);
        QCOMPARE(full->stretch(0), 1);
        // Hands the layout to the host, which then owns it and becomes parent of the widgets in
        // it, so they are freed together.
        host.setLayout(full);
    }

    void visibilityToggle()
    {
        // A value left in the store by an earlier run would override the starting state asked for
        // below.
        QSettings().remove(QStringLiteral("ui/testOpen"));
        QWidget host;
        auto *target = new QWidget(&host);
        QPushButton *button = kivo::makeVisibilityToggle(target, false, QString(), &host);
        // The host is never shown, so isVisible() would be false throughout. isHidden() reads the
        // widget's own state instead.
        QVERIFY(target->isHidden());
        QVERIFY(!button->isChecked());
        QCOMPARE(button->toolTip(), QStringLiteral("Show"));
        QCOMPARE(button->property("iconRound").toBool(), true);
        QCOMPARE(button->iconSize(), QSize(14, 14));
        button->toggle();
        QVERIFY(!target->isHidden());
        QCOMPARE(button->toolTip(), QStringLiteral("Hide"));
        QVERIFY(QSettings().allKeys().filter(QStringLiteral("Open")).isEmpty());

        // With a key: read at start, written on change, not written back at start.
        auto *second = new QWidget(&host);
        QPushButton *keyed = kivo::makeVisibilityToggle(second, true, QStringLiteral("ui/testOpen"), &host);
        QVERIFY(!second->isHidden());
        QVERIFY(!QSettings().contains(QStringLiteral("ui/testOpen")));
        keyed->toggle();
        QVERIFY(second->isHidden());
        QCOMPARE(QSettings().value(QStringLiteral("ui/testOpen")).toBool(), false);

        auto *third = new QWidget(&host);
        // Asks to start open, but the stored false from the previous toggle wins, so the target is
        // hidden and the button unchecked.
        QPushButton *again = kivo::makeVisibilityToggle(third, true, QStringLiteral("ui/testOpen"), &host);
        QVERIFY(third->isHidden());
        QVERIFY(!again->isChecked());
        QSettings().remove(QStringLiteral("ui/testOpen"));

        // The button outliving its target does no harm.
        delete third;
        again->toggle();
    }
};

// Creates the QApplication that widgets need before the test object runs. The moc output is
// included after the class because it refers to its full definition.
QTEST_MAIN(TestPrimitives)
#include "tst_primitives.moc"
