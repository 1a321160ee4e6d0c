/*
 * Checks the window's frame and surroundings by painting them into images, sending input and
 * reading geometry, with pixel positions worked out from the layout. Shell animations are off
 * unless a test forces them on, and cleanup() takes that back after each test, so the still and
 * the moving behaviour can both be tested in one program. Page transitions are paused and stepped
 * by hand, which keeps the results independent of the machine's speed. Most tests wait until the
 * window is exposed, because sizes and positions are settled only then.
 */
#include "kittest.h"

#include "kivoui/components.h"
#include "kivoui/shellmotion.h"
#include "kivoui/winbutton.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

namespace {

// Sends the event straight to the widget and returns once it has been handled, so the hover state
// can be checked on the next line without moving a real pointer.
void enter(QWidget *w)
{
    const QPointF p(2, 2);
    QEnterEvent e(p, p, w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
}

// Share of opaque pixels whose hue is red and saturation high.
double redShare(const QImage &image)
{
    int opaque = 0, red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Skips the soft edges, where the colour is mixed with transparency and the hue says
            // little.
            if (c.alpha() < 200)
                continue;
            ++opaque;
            const int hue = c.hsvHue();
            // Red lies at both ends of the hue circle, so 350 and 10 both count. Grey has hue -1,
            // which would pass the test for below 20, and is kept out by the saturation.
            if (c.hsvSaturationF() > 0.5f && (hue < 20 || hue > 340))
                ++red;
        }
    }
    // An image without opaque pixels gives 0 instead of a division by zero.
    return opaque ? double(red) / opaque : 0.0;
}

// Every opaque pixel right of `fromX` (the lettering) has the given colour.
bool letteringIs(const QImage &image, int fromX, const QColor &expected)
{
    int seen = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = fromX; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 250)
                continue;
            ++seen;
            // The alpha is dropped before comparing, so that only the colour counts. A single
            // pixel that is off ends the search.
            if (!kittest::near(QColor(c.red(), c.green(), c.blue()), expected, 2))
                return false;
        }
    }
    // An empty or nearly empty picture has no wrong pixel either, so a fair number of matching
    // ones is needed before the lettering counts as found.
    return seen > 1000;
}

// A stack of three empty pages, shown and laid out so that a page's position is its resting place.
// addWidget() hands each page to the stack, which deletes it; the array only keeps pointers for
// the tests.
struct Pages
{
    kivo::PageStack stack;
    QWidget *pages[3];
    Pages()
    {
        stack.resize(400, 300);
        for (QWidget *&p : pages) {
            p = new QWidget;
            stack.addWidget(p);
        }
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
    }
};

} // namespace

// Backdrop, title bar, page header, page stack and the brand logo.
class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }
    // Runs after each test function, also after one that failed half way, so forced animations
    // never carry over into the next test.
    void cleanup() { kivo::setShellAnimationsForcedForTest(false); }

    void logoArtworkHasLetteringAndMark()
    {
        const QImage logo(QStringLiteral(":/images/tessaro-logo.png"));
        QVERIFY(!logo.isNull());
        QVERIFY(logo.hasAlphaChannel());
        const double red = redShare(logo);
        // A picture of the mark alone would give a share near 1, lettering alone near 0. A value
        // in between shows that both parts are there.
        QVERIFY2(red > 0.2 && red < 0.8, qPrintable(QString::number(red)));
    }

    void brandLogoRecoloursLettering()
    {
        const QPixmap logo = kivo::brandLogo(150, false);
        QVERIFY(!logo.isNull());
        QCOMPARE(logo.width(), 150);
        const QImage raw(QStringLiteral(":/images/tessaro-logo.png"));
        // The height follows from the artwork's proportions. Artwork of 600 x 150, for example,
        // gives 37.5, which rounds to 38; writing 150.0 keeps the division from cutting off the
        // fraction.
        QCOMPARE(logo.height(), qRound(150.0 * raw.height() / raw.width()));
        // The mark takes the left fifth of the artwork; the rest is lettering.
        QVERIFY(letteringIs(kivo::brandLogo(600, false).toImage(), 600 / 4, kivo::theme::primary));
    }

    void markOnlyCropsToTheRedMark()
    {
        const QPixmap mark = kivo::brandLogo(36, true);
        QCOMPARE(mark.width(), 36);
        // The mark is square; the grown 1 px border keeps it within a pixel.
        QVERIFY(std::abs(mark.height() - 36) <= 1);
        // Stricter than the share for the whole artwork: lettering left in the crop would pull the
        // value down. The remaining tenth allows for mixed colours at the edges.
        QVERIFY(redShare(mark.toImage()) > 0.9);
    }

    void markOnlyWithoutRedGivesWholeLogo()
    {
        QImage grey(200, 50, QImage::Format_ARGB32);
        grey.fill(QColor(0x80, 0x80, 0x80));
        // Nothing in the grey picture is red, so there is no mark to crop to and the whole image
        // is used, scaled from 200 x 50 to 100 x 25 and recoloured like lettering.
        const QPixmap whole = kivo::brandLogoFrom(grey, 100, true);
        QCOMPARE(whole.size(), QSize(100, 25));
        KIT_COMPARE_COLOR(whole.toImage().pixelColor(50, 12), kivo::theme::primary);
        // A null image has no width to scale by, so the result is a null pixmap.
        QVERIFY(kivo::brandLogoFrom(QImage(), 100, false).isNull());
    }

    void brandLogoKeepsAlphaAndSkipsFaintRed()
    {
        // A faint red pixel (alpha 100) is neither recoloured nor part of the mark.
        QImage image(40, 20, QImage::Format_ARGB32);
        // A new QImage has undefined contents, and stray pixels could be taken for part of the
        // mark.
        image.fill(Qt::transparent);
        for (int y = 5; y < 15; ++y)
            for (int x = 25; x < 35; ++x)
                image.setPixelColor(x, y, QColor(229, 38, 43));
        // If this pixel counted, the mark would reach from (2, 2) to (34, 14), which is 35 x 15
        // with the added border. Scaled to a width of 12 it would be 5 high, not the 12 expected
        // below.
        image.setPixelColor(2, 2, QColor(229, 38, 43, 100));
        image.setPixelColor(5, 5, QColor(200, 200, 200, 128));
        // The requested width equals the image's own, so nothing is scaled and the pixels can be
        // read back at the places where they were set.
        const QImage whole = kivo::brandLogoFrom(image, 40, false).toImage();
        const QColor faint = whole.pixelColor(2, 2);
        QCOMPARE(faint.alpha(), 100);
        // One step of difference is allowed, because storing a translucent colour multiplied by
        // its alpha and converting it back can round.
        QVERIFY(std::abs(faint.red() - 229) <= 1);
        const QColor grey = whole.pixelColor(5, 5);
        QCOMPARE(grey.alpha(), 128);
        KIT_COMPARE_COLOR(QColor(grey.red(), grey.green(), grey.blue()), kivo::theme::primary);
        // The mark is the 10 x 10 square grown by one pixel.
        QCOMPARE(kivo::brandLogoFrom(image, 12, true).height(), 12);
    }

    void backdropIsStillWithoutAnimations()
    {
        kivo::AmbientBackground bg;
        bg.resize(800, 600);
        bg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bg));
        // With this attribute Qt does not clear the background first, so the widget has to paint
        // every one of its pixels itself.
        QVERIFY(bg.testAttribute(Qt::WA_OpaquePaintEvent));
        QVERIFY(!bg.isAnimating());
        const QImage image = bg.grab().toImage();
        // Far from every glow: the window colour.
        KIT_COMPARE_COLOR(image.pixelColor(2, 2), kivo::theme::background);
        // The first glow's centre at its base position (W - 170, 130), peak 0.48.
        KIT_COMPARE_COLOR(image.pixelColor(630, 130),
                          kittest::blend(kivo::theme::background, QColor(0x4C, 0xC2, 0xFF), 0.48));
        // The red glow's centre (W - 0.22 W - 190, H - 0.08 H - 190), peak 0.16,
        // over the rim of the second glow (centre (440, H - 40), radius 260).
        const double rim = 0.32 * (1.0 - std::hypot(434 - 440, 362 - 560) / 260.0);
        // The point is 198.1 px from the second glow's centre, so rim is 0.32 * (1 - 198.1 / 260),
        // about 0.076. The red is blended over that result, not over the plain background, and the
        // tolerance of 4 covers the rounding of both steps.
        const QColor under = kittest::blend(kivo::theme::background, QColor(0x4C, 0xC2, 0xFF), rim);
        QVERIFY(kittest::near(image.pixelColor(434, 362), kittest::blend(under, QColor(0xFF, 0x2F, 0x2C), 0.16), 4));
        // Painting twice gives the same still picture.
        QCOMPARE(bg.grab().toImage(), image);
    }

    // Cards and the rail hide the curves; the narrow gaps around them must
    // not show cut-off dashes, while open space and the rail's glass do.
    void backdropCurvesKeepClearOfPanels()
    {
        kivo::AmbientBackground bg;
        bg.resize(800, 600);
        auto *rail = new kivo::Sidebar(QStringLiteral("v1"), &bg);
        rail->setGeometry(14, 50, 212, 536);
        const QRect glass = rail->geometry();
        auto *left = new kivo::Card(&bg, 1);
        // right() is the last covered column, here 225, so adding 25 places the card at 250 and
        // leaves a gap of 24 px.
        left->setGeometry(glass.right() + 25, 100, 300, 400);
        auto *right = new kivo::Card(&bg, 1);
        // The first card ends at column 549, so this one starts at 566 after a gap of 16 px. Its
        // width of 776 - 549 - 17 = 210 makes it end at 775, 24 px before the window's edge.
        right->setGeometry(left->geometry().right() + 17, 100, 776 - left->geometry().right() - 17, 400);
        auto *hidden = new kivo::Card(&bg, 1);
        hidden->setGeometry(0, 520, 800, 80);
        // Hidden explicitly, since showing the parent would otherwise show this card too. It
        // covers the point (500, 560), which must still count as open space.
        hidden->hide();
        bg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bg));

        const QRegion region = bg.curveRegion();
        // This height crosses the rail, rows 50 to 585, and both cards, rows 100 to 499, so the
        // points below differ only in x.
        const int y = 300;
        QVERIFY(!region.contains(QPoint(left->geometry().right() + 8, y)));  // between the cards
        QVERIFY(!region.contains(QPoint(788, y)));                           // card to window edge
        QVERIFY(!region.contains(QPoint(glass.right() + 12, y)));            // rail to card
        QVERIFY(!region.contains(QPoint(glass.left() / 2, y)));              // window edge to rail
        QVERIFY(!region.contains(left->geometry().center()));                // under a card
        QVERIFY(region.contains(glass.center()));                            // through the glass
        QVERIFY(region.contains(QPoint(glass.right() - 1, y)));              // to the glass's edge
        QVERIFY(region.contains(QPoint(500, 560)));                          // open space; hidden card ignored
    }

    // A frame repaints what shows of the glows, not the cards above them.
    void backdropFramesSkipTheInsideOfOpaqueCards()
    {
        kivo::AmbientBackground bg;
        bg.resize(800, 600);
        auto *card = new kivo::Card(&bg, 1);
        card->setGeometry(100, 100, 300, 200);
        auto *dimmed = new kivo::Card(&bg, 1);
        dimmed->setGeometry(450, 100, 300, 200);
        // A dimmed card lets the backdrop through, so the area beneath it has to be repainted with
        // each frame, unlike that of the plain card beside it.
        dimmed->setDimmed(true);
        auto *fading = new QWidget(&bg);
        fading->setGeometry(0, 350, 800, 250);
        auto *faded = new kivo::Card(fading, 1);
        faded->setGeometry(100, 20, 300, 200);
        // The effect sits on the parent, not on the card, so the region has to take the card's
        // ancestors into account. In backdrop coordinates the card covers x 100 to 399 and y 370
        // to 569, which includes the point (250, 470).
        fading->setGraphicsEffect(new QGraphicsOpacityEffect(fading));
        bg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bg));

        const QRegion region = bg.animatedRegion();
        // What is left out is the card's inside without its outermost pixel and its rounded
        // corners. The backdrop shows at those places, and leaving them out as well would keep old
        // glow pixels there.
        QVERIFY(!region.contains(card->geometry().center()));
        QVERIFY(!region.contains(QPoint(101, 200)));       // just inside the left edge
        QVERIFY(region.contains(QPoint(100, 200)));        // the border's outer pixel
        QVERIFY(region.contains(QPoint(102, 102)));        // a rounded corner
        QVERIFY(region.contains(QPoint(50, 50)));          // open space
        QVERIFY(region.contains(dimmed->geometry().center()));
        QVERIFY(region.contains(QPoint(250, 470)));        // under a card that fades
        // Qt deletes the effect here, and the card counts as opaque again. The region is asked for
        // afresh because the earlier copy does not follow such changes.
        fading->setGraphicsEffect(nullptr);
        QVERIFY(!bg.animatedRegion().contains(QPoint(250, 470)));
        card->hide();
        QVERIFY(bg.animatedRegion().contains(QPoint(250, 200)));
    }

    void backdropTimerFollowsVisibilityAndMotion()
    {
        // Has to come before show(), because without forced animations the backdrop stays still
        // even when it is visible.
        kivo::setShellAnimationsForcedForTest(true);
        kivo::AmbientBackground bg;
        bg.resize(200, 100);
        QVERIFY(!bg.isAnimating());
        bg.show();
        QVERIFY(bg.isAnimating());
        QTRY_VERIFY(bg.elapsed() > 0.0);
        // Motion is one object shared by the whole program, so the setting is switched back within
        // the test. The timer has to react at once in both directions, without another show or
        // hide.
        kivo::Motion::instance()->setReduced(true);
        QVERIFY(!bg.isAnimating());
        kivo::Motion::instance()->setReduced(false);
        QVERIFY(bg.isAnimating());
        bg.hide();
        QVERIFY(!bg.isAnimating());
    }

    void backdropDoesNotTickWhileMinimized()
    {
        kivo::setShellAnimationsForcedForTest(true);
        QWidget window;
        auto *bg = new kivo::AmbientBackground(&window);
        bg->resize(200, 100);
        window.showMinimized();
        // Three frame times would be enough for several ticks. Exactly 0.0 afterwards means that
        // not one was counted, although the backdrop is not itself hidden.
        QTest::qWait(3 * kivo::AmbientBackground::kFrameMs);
        QCOMPARE(bg->elapsed(), 0.0);
        window.showNormal();
        QTRY_VERIFY(bg->elapsed() > 0.0);
    }

    void titleBarButtons()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Tessaro KIVO"));
        // Declared after the window and so destroyed before it. In the opposite order the window
        // would try to delete a child that lives on the stack.
        kivo::TitleBar bar(&window, &window);
        bar.resize(600, 38);
        window.resize(600, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(bar.height(), 38);
        const QList<kivo::WinButton *> buttons = bar.buttons();
        QCOMPARE(buttons.size(), 3);
        const kivo::WinButton::Kind kinds[] = {kivo::WinButton::Minimize, kivo::WinButton::Maximize,
                                               kivo::WinButton::Close};
        const char *tips[] = {"Minimize", "Maximize", "Close"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buttons.at(i)->kind(), kinds[i]);
            QCOMPARE(buttons.at(i)->size(), QSize(46, 38));
            QCOMPARE(buttons.at(i)->toolTip(), QString::fromLatin1(tips[i]));
            QCOMPARE(buttons.at(i)->focusPolicy(), Qt::NoFocus);
        }
        // Right-aligned, in order.
        QCOMPARE(buttons.at(2)->geometry().right(), bar.width() - 1);
        QVERIFY(buttons.at(0)->x() < buttons.at(1)->x());

        QSignalSpy minimize(&bar, &kivo::TitleBar::minimizeRequested);
        QSignalSpy maximize(&bar, &kivo::TitleBar::maximizeRequested);
        QSignalSpy close(&bar, &kivo::TitleBar::closeRequested);
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QTest::mouseClick(buttons.at(2), Qt::LeftButton);
        // Counted after all three clicks, so a button wired to its neighbour's signal shows up as
        // a count of 0 on one spy and 2 on another.
        QCOMPARE(minimize.count(), 1);
        QCOMPARE(maximize.count(), 1);
        QCOMPARE(close.count(), 1);
    }

    void titleBarDoubleClickAndPress()
    {
        QWidget window;
        kivo::TitleBar bar(&window, &window);
        bar.resize(600, 38);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy maximize(&bar, &kivo::TitleBar::maximizeRequested);
        // The point lies on the free part of the bar, left of the buttons. Only the left button
        // may ask for maximizing.
        QTest::mouseDClick(&bar, Qt::RightButton, Qt::NoModifier, QPoint(100, 19));
        QCOMPARE(maximize.count(), 0);
        QTest::mouseDClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 19));
        QCOMPARE(maximize.count(), 1);
        // A press asks the window system to move the window; offscreen it
        // simply declines.
        QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 19));
        QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 19));
        // A bar without a window has nothing to move, so a press on it must simply do nothing
        // instead of using a null pointer.
        kivo::TitleBar orphan(nullptr);
        QTest::mousePress(&orphan, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    void isOverButtonCoversVisibleButtonsOnly()
    {
        QWidget window;
        kivo::TitleBar bar(&window, &window);
        bar.resize(600, 38);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect close = bar.buttons().at(2)->geometry();
        const QRect minimize = bar.buttons().at(0)->geometry();
        // Button geometry is in the bar's coordinates, and so is the point that is asked about.
        // The corner pixels belong to the button, while the column just left of the minimize
        // button no longer does.
        QVERIFY(bar.isOverButton(close.center()));
        QVERIFY(bar.isOverButton(close.topLeft()));
        QVERIFY(bar.isOverButton(close.bottomRight()));
        QVERIFY(bar.isOverButton(minimize.topLeft()));
        QVERIFY(!bar.isOverButton(QPoint(minimize.left() - 1, 10)));
        QVERIFY(!bar.isOverButton(QPoint(100, 19)));
        // A hidden button keeps its geometry, so the rectangle alone is not enough: its area has
        // to count as free title bar.
        bar.buttons().at(2)->hide();
        QVERIFY(!bar.isOverButton(close.center()));
    }

    void maximizeButtonFollowsWindowState()
    {
        QWidget window;
        kivo::TitleBar bar(&window, &window);
        bar.resize(600, 38);
        window.resize(600, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        kivo::WinButton *button = bar.buttons().at(1);
        const QImage normal = button->grab().toImage();
        window.showMaximized();
        // The new state can reach the window later than the call, so it is waited for before the
        // button is looked at.
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(!button->isMaximized()); // only the owner's call updates it
        // The button does not watch the window. Its owner has to make this call after each change
        // of state, and it updates symbol and tooltip together.
        bar.updateMaximizeButton();
        QVERIFY(button->isMaximized());
        QCOMPARE(button->toolTip(), QStringLiteral("Restore"));
        QVERIFY(button->grab().toImage() != normal);
        window.showNormal();
        QTRY_VERIFY(!window.isMaximized());
        bar.updateMaximizeButton();
        QVERIFY(!button->isMaximized());
        QCOMPARE(button->toolTip(), QStringLiteral("Maximize"));
        // Compared pixel for pixel with the first picture, so nothing of the restore symbol may
        // remain.
        QCOMPARE(button->grab().toImage(), normal);
    }

    void titleBarPainting()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Tessaro KIVO"));
        kivo::TitleBar bar(&window, &window);
        bar.resize(600, 38);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = bar.grab().toImage();
        KIT_COMPARE_COLOR(image.pixelColor(20, 19), kivo::theme::danger);
        // Some title text between x = 34 and 200.
        bool text = false;
        // Both loops test the flag, so the search stops at the first painted pixel. It covers
        // columns 34 to 199 and rows 10 to 27, clear of the red spot checked above.
        for (int x = 34; x < 200 && !text; ++x)
            for (int y = 10; y < 28 && !text; ++y)
                text = image.pixelColor(x, y).alpha() > 0;
        QVERIFY(text);

        // A hovered close button turns red with a white cross.
        kivo::WinButton *close = bar.buttons().at(2);
        enter(close);
        QVERIFY(close->isHovered());
        const QImage hot = close->grab().toImage();
        // (3, 3) lies near the corner and away from the cross, so it shows the plain fill. (23,
        // 19) is the middle of the 46 x 38 button.
        KIT_COMPARE_COLOR(hot.pixelColor(3, 3), kivo::theme::danger);
        // Where the two strokes cross.
        QVERIFY(kittest::near(hot.pixelColor(23, 19), QColor(Qt::white), 12));
        kivo::WinButton *minimize = bar.buttons().at(0);
        enter(minimize);
        // The other buttons get a faint primary wash.
        const QColor wash = minimize->grab().toImage().pixelColor(3, 3);
        // The expected colour is the background with 6 % of the primary colour laid over it, which
        // sets these buttons apart from the full red of the close button.
        KIT_COMPARE_COLOR(wash, kittest::blend(kivo::theme::background, kivo::theme::primary, 0.06));
    }

    void pageHeaderBackButton()
    {
        kivo::PageHeader header;
        QSignalSpy back(&header, &kivo::PageHeader::backClicked);
        QPushButton *button = header.backButton();
        // The header is never shown in this test, so isVisible() would be false in any case.
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(button->isHidden());
        QCOMPARE(button->property("back").toBool(), true);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        header.setBackText(QStringLiteral("Vehicles"));
        QVERIFY(!button->isHidden());
        // The arrow and two spaces are put in front by the header, so callers pass only the name.
        // An empty name hides the button and leaves no arrow behind.
        QCOMPARE(button->text(), QString(QChar(0x2190)) + QStringLiteral("  Vehicles"));
        button->click();
        QCOMPARE(back.count(), 1);
        header.setBackText(QString());
        QVERIFY(button->isHidden());
        QVERIFY(button->text().isEmpty());
    }

    void pageHeaderTitleAndTrailing()
    {
        kivo::PageHeader header;
        header.setTitle(QStringLiteral("RC car"));
        QLabel *title = header.titleLabel();
        QCOMPARE(title->text(), QStringLiteral("RC car"));
        QCOMPARE(title->font().pointSizeF(), 21.0);
        QCOMPARE(title->font().weight(), QFont::Weight(600));
        QCOMPARE(title->font().letterSpacingType(), QFont::AbsoluteSpacing);
        // The spacing is -0.7 px. In steps of 1/64 that becomes -45/64 = -0.703 or -44/64 =
        // -0.688, and both lie within the tolerance.
        QVERIFY(std::abs(title->font().letterSpacing() + 0.7) < 0.02); // stored in 1/64 px
        QCOMPARE(title->styleSheet(), QStringLiteral("color: #0f1720;"));
        QCOMPARE(header.layout()->contentsMargins(), QMargins(8, 18, 8, 22));
        QCOMPARE(header.trailingLayout()->spacing(), 10);
        auto *pill = new kivo::Pill(nullptr, kivo::Pill::Status);
        header.trailingLayout()->addWidget(pill);
        header.resize(800, 120);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        // The pill sits on the right, at the bottom of the header's content.
        QVERIFY(pill->geometry().right() <= 800 - 8);
        QVERIFY(pill->geometry().right() > 700);
        // The bottom margin of 22 px ends the content at row 97, and bottom() names the last
        // covered row, hence the extra 1.
        QCOMPARE(pill->geometry().bottom(), 120 - 22 - 1);
    }

    void pageSwitchIsInstantWithoutAnimations()
    {
        Pages p;
        const QPoint rest = p.pages[1]->pos();
        p.stack.setCurrentIndexAnimated(1);
        QCOMPARE(p.stack.currentIndex(), 1);
        QVERIFY(!p.stack.isTransitionRunning());
        QVERIFY(!p.pages[1]->graphicsEffect());
        QCOMPARE(p.pages[1]->pos(), rest);
    }

    void pageSwitchToCurrentDoesNothing()
    {
        // With animations forced on, a missing transition can only come from asking for the page
        // that is already shown.
        kivo::setShellAnimationsForcedForTest(true);
        Pages p;
        p.stack.setCurrentIndexAnimated(0);
        QCOMPARE(p.stack.currentIndex(), 0);
        QVERIFY(!p.stack.isTransitionRunning());
        QVERIFY(!p.pages[0]->graphicsEffect());
    }

    void pageSwitchFadesAndRises()
    {
        kivo::setShellAnimationsForcedForTest(true);
        Pages p;
        const QPoint rest = p.pages[1]->pos();
        p.stack.setCurrentIndexAnimated(1);
        // The new page is current from the start and the transition only changes how it looks, so
        // code that asks for the index need not wait.
        QCOMPARE(p.stack.currentIndex(), 1);
        QVERIFY(p.stack.isTransitionRunning());
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(p.pages[1]->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.0);
        // Stepped by hand: lowered 10 px at the start, rising as it fades in.
        auto *animation = p.stack.findChild<QVariantAnimation *>();
        QVERIFY(animation);
        QCOMPARE(animation->duration(), kivo::PageStack::kTransitionMs);
        // Paused, so that only setCurrentTime() moves it. Each such call updates position and
        // opacity before it returns.
        animation->pause();
        animation->setCurrentTime(0);
        QCOMPARE(p.pages[1]->pos(), rest + QPoint(0, 10));
        animation->setCurrentTime(30);
        QVERIFY(p.pages[1]->y() > rest.y() && p.pages[1]->y() < rest.y() + 10);
        QVERIFY(effect->opacity() > 0.0 && effect->opacity() < 1.0);
        // Lets the rest play to its real end, where the stack has to take the effect off and put
        // the page back at its resting place.
        animation->resume();
        QTRY_VERIFY(!p.stack.isTransitionRunning());
        QVERIFY(!p.pages[1]->graphicsEffect());
        QCOMPARE(p.pages[1]->pos(), rest);
    }

    void secondSwitchFinishesTheFirst()
    {
        kivo::setShellAnimationsForcedForTest(true);
        Pages p;
        const QPoint rest = p.pages[1]->pos();
        p.stack.setCurrentIndexAnimated(1);
        // Hold the transition a quarter of the way in, whatever the machine's load.
        auto *animation = p.stack.findChild<QVariantAnimation *>();
        QVERIFY(animation);
        animation->pause();
        animation->setCurrentTime(kivo::PageStack::kTransitionMs / 4);
        QVERIFY(p.pages[1]->y() > rest.y());
        QVERIFY(p.pages[1]->graphicsEffect());
        // No events are handled between this call and the checks, so the first transition has to
        // be finished inside it. Otherwise page 1 would keep its offset and its effect the next
        // time it is shown.
        p.stack.setCurrentIndexAnimated(2);
        QVERIFY(!p.pages[1]->graphicsEffect());
        QCOMPARE(p.pages[1]->pos(), rest);
        QCOMPARE(p.stack.animatedPage(), p.pages[2]);
        QVERIFY(p.pages[2]->graphicsEffect());
        QTRY_VERIFY(!p.stack.isTransitionRunning());
        QVERIFY(!p.pages[2]->graphicsEffect());
    }

    void pageDeletedDuringTransition()
    {
        kivo::setShellAnimationsForcedForTest(true);
        Pages p;
        p.stack.setCurrentIndexAnimated(1);
        // The deleted page also leaves the stack, so the later cleanup does not delete it twice.
        // The running transition must let go of it at once, as the next line shows.
        delete p.pages[1];
        QVERIFY(!p.stack.animatedPage());
        QTRY_VERIFY(!p.stack.isTransitionRunning());
        // After the deletion the former third page has index 1 and is current, so this is a real
        // switch and shows that the stack can still animate after losing a page.
        p.stack.setCurrentIndexAnimated(0);
        QTRY_VERIFY(!p.stack.isTransitionRunning());
        QVERIFY(!p.pages[0]->graphicsEffect());
    }
};

// Gives this test class its own main(), separate from the row tests. It stands after the class
// because it creates an object of it.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
