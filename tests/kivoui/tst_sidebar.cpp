/*
 * Drives the sidebar through its public calls and through simulated clicks, then compares item
 * states, widths, painted pixels and the plate's geometry with the expected values. Most tests
 * start from a freshly shown bar, because visibility and layout settle after showing. Animated
 * cases force animations on first, then pause the running animation and set its time by hand,
 * which makes the midway states repeatable. The forced flag is shared by the whole process and is
 * reset after each test.
 */
#include "kittest.h"

#include "kivoui/components.h"
#include "kivoui/dot.h"
#include "kivoui/hamburger.h"
#include "kivoui/highlight.h"
#include "kivoui/navbutton.h"
#include "kivoui/shellmotion.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

namespace {

// Taken from the highlight class itself, so the expected plates follow a change of its margin.
constexpr int kGrow = kivo::Highlight::kMargin;

// Grows the item's rectangle by the margin on four sides: with a margin of m, a 200 x 40 item
// gives a plate of 200 + 2m by 40 + 2m. The result is in the coordinates of the item's parent, and
// the index must be a valid item index.
QRect plateFor(const kivo::Sidebar &bar, int index)
{
    return bar.items().at(index)->geometry().adjusted(-kGrow, -kGrow, kGrow, kGrow);
}

// A shown sidebar of a window's height.
struct Rail
{
    kivo::Sidebar bar{QStringLiteral("v1.0.0")};
    Rail()
    {
        bar.resize(kivo::Sidebar::kExpandedWidth, 720);
        bar.show();
        // The tests read geometry and isVisible(), which mean little until the window is on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
    }
};

} // namespace

// The navigation rail: items, highlight, badges, collapse and expand.
class TestSidebar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }
    // Qt Test runs this after each test function, also after a failed one, so forced animations
    // don't leak into the next test.
    void cleanup() { kivo::setShellAnimationsForcedForTest(false); }

    void construction()
    {
        kivo::Sidebar bar(QStringLiteral("v1.2.3"));
        QCOMPARE(bar.objectName(), QStringLiteral("sidebar"));
        // Equal minimum and maximum pin the expanded width at 236.
        QCOMPARE(bar.minimumWidth(), 236);
        QCOMPARE(bar.maximumWidth(), 236);
        QVERIFY(bar.testAttribute(Qt::WA_TranslucentBackground));
        const QStringList texts = {QStringLiteral("Dashboard"), QStringLiteral("Motion System"),
                                   QStringLiteral("Velarc"), QStringLiteral("Race control")};
        QCOMPARE(bar.items().size(), 4);
        for (int i = 0; i < 4; ++i) {
            kivo::NavButton *item = bar.items().at(i);
            QCOMPARE(item->text(), texts.at(i));
            QCOMPARE(item->toolTip(), texts.at(i));
            QCOMPARE(item->glyph(), kivo::NavButton::Dot);
            // The first item is active from the start, without a call to setCurrentIndex().
            QCOMPARE(item->isActive(), i == 0);
            QCOMPARE(item->height(), 40);
            QCOMPARE(item->sizeHint(), QSize(200, 40));
            QCOMPARE(item->cursor().shape(), Qt::PointingHandCursor);
            // isHidden() is used because this bar is not shown: isVisible() would be false for its
            // children in any case.
            QVERIFY(item->badge()->isHidden());
        }
        QCOMPARE(bar.infoItem()->text(), QStringLiteral("Info"));
        QCOMPARE(bar.infoItem()->glyph(), kivo::NavButton::Info);
        QVERIFY(!bar.infoItem()->isActive());
        QCOMPARE(bar.themeItem()->text(), QStringLiteral("Dark mode"));
        QCOMPARE(bar.themeItem()->glyph(), kivo::NavButton::Moon);
        QCOMPARE(bar.themeItem()->toolTip(), QStringLiteral("Switch to the dark theme"));
        QCOMPARE(bar.versionLabel()->text(), QStringLiteral("v1.2.3"));
        QCOMPARE(bar.brandLabel()->text(), QStringLiteral("KIVO"));
        QVERIFY(!bar.logoLabel()->pixmap().isNull());
        QCOMPARE(bar.logoLabel()->pixmap().width(), 150);
        QCOMPARE(bar.markLabel()->pixmap().width(), 36);
        QVERIFY(bar.markLabel()->isHidden());
        QCOMPARE(bar.collapseButton()->size(), QSize(28, 28));
        QCOMPARE(bar.collapseButton()->toolTip(), QStringLiteral("Collapse / expand the sidebar"));
    }

    void plateSitsOnTheFirstItemOnceShown()
    {
        Rail r;
        QVERIFY(r.bar.highlight()->isVisible());
        // No index was set, so this checks the default placement.
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 0));
        QVERIFY(r.bar.items().at(0)->width() > 150);
    }

    void clickingOnlyEmits()
    {
        Rail r;
        QSignalSpy navigate(&r.bar, &kivo::Sidebar::navigate);
        QSignalSpy info(&r.bar, &kivo::Sidebar::infoRequested);
        QSignalSpy theme(&r.bar, &kivo::Sidebar::themeToggleRequested);
        // A click reports the index but leaves the selection alone; whoever receives navigate has
        // to call setCurrentIndex() to move it.
        QTest::mouseClick(r.bar.items().at(2), Qt::LeftButton);
        QCOMPARE(navigate.count(), 1);
        QCOMPARE(navigate.at(0).at(0).toInt(), 2);
        QVERIFY(!r.bar.items().at(2)->isActive());
        QVERIFY(r.bar.items().at(0)->isActive());
        QCOMPARE(r.bar.currentIndex(), 0);
        QTest::mouseClick(r.bar.infoItem(), Qt::LeftButton);
        QTest::mouseClick(r.bar.themeItem(), Qt::LeftButton);
        QCOMPARE(info.count(), 1);
        QCOMPARE(theme.count(), 1);
        // Still 1: the Info and theme items have their own signals and do not pass through
        // navigate.
        QCOMPARE(navigate.count(), 1);
        QVERIFY(!r.bar.infoItem()->isActive());
    }

    void currentIndexMovesThePlate_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("first") << 0;
        QTest::newRow("third") << 2;
        QTest::newRow("last") << 3;
    }
    void currentIndexMovesThePlate()
    {
        QFETCH(int, index);
        Rail r;
        // Unanimated, so the state and the plate can be compared at once. The "first" row sets the
        // index that is already current, which must leave everything in place.
        r.bar.setCurrentIndex(index, false);
        QCOMPARE(r.bar.currentIndex(), index);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(r.bar.items().at(i)->isActive(), i == index);
        QVERIFY(!r.bar.infoItem()->isActive());
        QVERIFY(r.bar.highlight()->isVisible());
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, index));
        // The plate is painted in primary under the item.
        const QImage image = r.bar.grab().toImage();
        // Item geometry is relative to the items' container, while the grabbed image starts at the
        // bar's corner, so the container's position is added.
        const QRect item = r.bar.items().at(index)->geometry().translated(r.bar.items().at(index)->parentWidget()->pos());
        // The sample lies near the top and 30 pixels in from the right, away from the badge, which
        // sits 18 pixels in and at mid height.
        KIT_COMPARE_COLOR(image.pixelColor(item.right() - 30, item.top() + 4), kivo::theme::primary);
    }

    void infoIndexFillsTheInfoItem()
    {
        Rail r;
        // Index -1 stands for the Info item, which lies outside items().
        r.bar.setCurrentIndex(-1, false);
        QVERIFY(r.bar.infoItem()->isActive());
        for (kivo::NavButton *item : r.bar.items())
            QVERIFY(!item->isActive());
        QVERIFY(!r.bar.highlight()->isVisible());
        kivo::NavButton *info = r.bar.infoItem();
        const QImage image = info->grab().toImage();
        // Only the Info item is grabbed here, so the primary fill must come from the item itself;
        // the plate is hidden.
        KIT_COMPARE_COLOR(image.pixelColor(info->width() - 30, 4), kivo::theme::primary);
        // The glyph ring in the tooltip text colour: light on the dark plate.
        const QColor ring = image.pixelColor(27, info->height() / 2);
        // A lightness limit instead of an exact colour allows for softened edges of the ring; the
        // colour's name is printed on failure.
        QVERIFY2(ring.lightness() > 128, qPrintable(ring.name()));
    }

    void indexPastTheItemsHidesThePlate()
    {
        Rail r;
        // The items have indexes 0 to 3, so 4 is the first one past the end. It selects nothing,
        // not even Info, unlike -1.
        r.bar.setCurrentIndex(4, true);
        for (kivo::NavButton *item : r.bar.items())
            QVERIFY(!item->isActive());
        QVERIFY(!r.bar.infoItem()->isActive());
        QVERIFY(!r.bar.highlight()->isVisible());
    }

    void badges()
    {
        Rail r;
        kivo::Dot *badge = r.bar.items().at(1)->badge();
        r.bar.setBadge(1, true);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->property("on").toBool(), true);
        QVERIFY(badge->pulse());
        QCOMPARE(badge->color(), kivo::theme::success);
        kivo::NavButton *item = r.bar.items().at(1);
        // With an item height of 40 the badge starts at y = (40 - 6) / 2 = 17, which centres its 6
        // pixels.
        QCOMPARE(badge->pos(), QPoint(item->width() - 18, (item->height() - 6) / 2));
        r.bar.setBadge(1, false);
        QVERIFY(!badge->isVisible());
        QVERIFY(!badge->pulse());
        // Outside the navigation items: ignored.
        r.bar.setBadge(4, true);
        // For setCurrentIndex() -1 means Info, but not for badges: the Info item's badge must stay
        // hidden too.
        r.bar.setBadge(-1, true);
        for (kivo::NavButton *nav : r.bar.items())
            QVERIFY(!nav->badge()->isVisible());
        QVERIFY(!r.bar.infoItem()->badge()->isVisible());
    }

    void collapseAndExpandWithoutAnimation()
    {
        Rail r;
        // Set before the collapse, to see the badge hidden by it and brought back by the
        // expansion.
        r.bar.setBadge(0, true);
        r.bar.setCollapsed(true, false);
        QVERIFY(r.bar.isCollapsed());
        QCOMPARE(r.bar.width(), 76);
        QVERIFY(!r.bar.logoLabel()->isVisible());
        QVERIFY(!r.bar.brandLabel()->isVisible());
        QVERIFY(!r.bar.versionLabel()->isVisible());
        QVERIFY(r.bar.markLabel()->isVisible());
        for (kivo::NavButton *item : r.bar.items())
            QVERIFY(item->isCollapsed());
        QVERIFY(r.bar.infoItem()->isCollapsed());
        QVERIFY(r.bar.themeItem()->isCollapsed());
        QVERIFY(!r.bar.items().at(0)->badge()->isVisible());
        // The width changes at once, but the layout may move the items in a later event, so the
        // plate is given time to catch up.
        QTRY_COMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 0));

        // A badge switched on while collapsed waits for the expansion.
        r.bar.setBadge(2, true);
        QVERIFY(!r.bar.items().at(2)->badge()->isVisible());

        r.bar.setCollapsed(false, false);
        QCOMPARE(r.bar.width(), 236);
        QVERIFY(r.bar.logoLabel()->isVisible());
        QVERIFY(r.bar.brandLabel()->isVisible());
        QVERIFY(r.bar.versionLabel()->isVisible());
        QVERIFY(!r.bar.markLabel()->isVisible());
        QVERIFY(!r.bar.items().at(1)->isCollapsed());
        QVERIFY(r.bar.items().at(0)->badge()->isVisible());
        QVERIFY(r.bar.items().at(2)->badge()->isVisible());
        // This item got no badge, so the expansion must restore just the badges that are on.
        QVERIFY(!r.bar.items().at(1)->badge()->isVisible());
        QTRY_COMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 0));
    }

    void collapsedRailFitsItsContent()
    {
        Rail r;
        r.bar.setCollapsed(true, false);
        // The collapsed width of 76 less 20 for the side margins leaves 56 for an item.
        QTRY_COMPARE(r.bar.items().at(0)->width(), 76 - 20);
        QVERIFY(r.bar.collapseButton()->isVisible());
        // right() is the last pixel column inside the button, so a value below 76 keeps it within
        // columns 0 to 75.
        QVERIFY(r.bar.collapseButton()->geometry().right() < 76);
    }

    void collapseButtonToggles()
    {
        Rail r;
        QTest::mouseClick(r.bar.collapseButton(), Qt::LeftButton);
        QVERIFY(r.bar.isCollapsed());
        QCOMPARE(r.bar.width(), 76);
        QTest::mouseClick(r.bar.collapseButton(), Qt::LeftButton);
        QVERIFY(!r.bar.isCollapsed());
        QCOMPARE(r.bar.width(), 236);
    }

    void firstPlacementNeverSlides()
    {
        // With animations forced on, a plate that does not slide proves the first-placement rule
        // and not just disabled animations.
        kivo::setShellAnimationsForcedForTest(true);
        kivo::Sidebar bar(QStringLiteral("v1"));
        bar.resize(236, 720);
        bar.setCurrentIndex(2, true); // not shown yet: placed
        QVERIFY(!bar.isHighlightSliding());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_COMPARE(bar.highlight()->geometry(), plateFor(bar, 2));
    }

    void laterChangesSlide()
    {
        kivo::setShellAnimationsForcedForTest(true);
        Rail r;
        // The slide needs a settled starting place, so wait for the plate to reach item 0.
        QTRY_COMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 0));
        QElapsedTimer clock;
        clock.start();
        r.bar.setCurrentIndex(3, true);
        QVERIFY(r.bar.isHighlightSliding());
        QTRY_VERIFY(!r.bar.isHighlightSliding());
        // The 20 ms of slack allow for coarse timers that end a little early.
        QVERIFY(clock.elapsed() >= kivo::Sidebar::kSlideMs - 20);
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 3));
        // Midway the plate lies between the two items.
        r.bar.setCurrentIndex(0, true);
        QVariantAnimation *slide = nullptr;
        for (auto *a : r.bar.findChildren<QVariantAnimation *>()) {
            // The bar has more than one QVariantAnimation. The slide is the one that ends in a
            // rectangle, while the width animation ends in an int.
            if (a->endValue().typeId() == QMetaType::QRect)
                slide = a;
        }
        QVERIFY(slide);
        QCOMPARE(slide->duration(), kivo::Sidebar::kSlideMs);
        slide->pause();
        // Paused and set to 40 ms by hand, the plate must be strictly between item 3, where it
        // started, and item 0 above it.
        slide->setCurrentTime(40);
        const int y = r.bar.highlight()->y();
        QVERIFY(y < plateFor(r.bar, 3).y() && y > plateFor(r.bar, 0).y());
        slide->resume();
        QTRY_VERIFY(!r.bar.isHighlightSliding());
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 0));

        // Back from the Info item (plate hidden): placed, not slid.
        r.bar.setCurrentIndex(-1, true);
        QVERIFY(!r.bar.highlight()->isVisible());
        r.bar.setCurrentIndex(1, true);
        QVERIFY(!r.bar.isHighlightSliding());
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 1));

        // Not animated when not asked.
        r.bar.setCurrentIndex(2, false);
        QVERIFY(!r.bar.isHighlightSliding());
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 2));
    }

    void plateFollowsItsItemWhileTheRailChangesWidth()
    {
        kivo::setShellAnimationsForcedForTest(true);
        Rail r;
        r.bar.setCurrentIndex(1, false);
        r.bar.setCollapsed(true, true);
        QVERIFY(r.bar.isWidthAnimating());
        // Texts go at the start of a collapse.
        QVERIFY(!r.bar.logoLabel()->isVisible());
        QVERIFY(r.bar.items().at(1)->isCollapsed());

        // Step the width animation by hand so load cannot rush it.
        QVariantAnimation *widthAnimation = nullptr;
        for (auto *a : r.bar.findChildren<QVariantAnimation *>()) {
            // The int end value tells the width animation from the slide, whose end value is a
            // rectangle.
            if (a->endValue().typeId() == QMetaType::Int)
                widthAnimation = a;
        }
        QVERIFY(widthAnimation);
        widthAnimation->pause();
        widthAnimation->setCurrentTime(60);
        const int midway = r.bar.width();
        // The bounds are strict: at 60 ms the width must have left 236 but not yet reached 76.
        QVERIFY(midway < 236 && midway > 76);
        // Asking again runs no second collapse: the animation keeps its place.
        r.bar.setCollapsed(true, true);
        // A restart would show here as a running state or as a time other than 60.
        QCOMPARE(widthAnimation->state(), QAbstractAnimation::Paused);
        QCOMPARE(widthAnimation->currentTime(), 60);
        for (int t : {90, 150, 220, 280}) {
            widthAnimation->setCurrentTime(t);
            QApplication::processEvents(); // the layout follows the new width
            QVERIFY(r.bar.width() <= midway);
            // Compared without waiting: the plate must match its item as soon as the layout events
            // are handled, not catch up later.
            QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 1));
        }
        widthAnimation->resume();
        QTRY_VERIFY(!r.bar.isWidthAnimating());
        QCOMPARE(r.bar.width(), 76);

        // Texts come back only when the expansion is done.
        r.bar.setBadge(0, true);
        r.bar.setCollapsed(false, true);
        QVERIFY(r.bar.isWidthAnimating());
        // The expansion runs on the same animation object as the collapse, so the pointer found
        // earlier still controls it.
        widthAnimation->pause();
        widthAnimation->setCurrentTime(200);
        QApplication::processEvents();
        QVERIFY(r.bar.width() > 76);
        QVERIFY(!r.bar.logoLabel()->isVisible());
        // The rail is already widening at 200 ms, yet the items keep their collapsed form until
        // the end.
        QVERIFY(r.bar.items().at(0)->isCollapsed());
        QVERIFY(!r.bar.items().at(0)->badge()->isVisible());
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 1));
        widthAnimation->resume();
        QTRY_VERIFY(!r.bar.isWidthAnimating());
        QCOMPARE(r.bar.width(), 236);
        QVERIFY(r.bar.logoLabel()->isVisible());
        QVERIFY(!r.bar.items().at(0)->isCollapsed());
        QVERIFY(r.bar.items().at(0)->badge()->isVisible());
        QCOMPARE(r.bar.highlight()->geometry(), plateFor(r.bar, 1));
    }

    void reduceMotionMakesChangesInstant()
    {
        kivo::setShellAnimationsForcedForTest(true);
        // Set on top of forced animations, to show that reduced motion wins over both the forced
        // flag and the animated argument.
        kivo::Motion::instance()->setReduced(true);
        Rail r;
        r.bar.setCurrentIndex(2, true);
        QVERIFY(!r.bar.isHighlightSliding());
        r.bar.setCollapsed(true, true);
        QVERIFY(!r.bar.isWidthAnimating());
        QCOMPARE(r.bar.width(), 76);
        // The Motion instance is shared and cleanup() resets just the forced flag, so reduced
        // motion is switched off here for the tests that follow.
        kivo::Motion::instance()->setReduced(false);
    }

    void hoverWashesAnInactiveItem()
    {
        Rail r;
        kivo::NavButton *item = r.bar.items().at(2);
        // Item 2 is inactive by default, so this first sample shows its plain background for
        // comparison.
        const QColor before = item->grab().toImage().pixelColor(item->width() - 30, 4);
        const QPointF p(5, 5);
        // The enter event is built and sent by hand, so the result does not depend on where the
        // real pointer is.
        QEnterEvent enter(p, p, item->mapToGlobal(p));
        QApplication::sendEvent(item, &enter);
        QVERIFY(item->isHovered());
        const QColor after = item->grab().toImage().pixelColor(item->width() - 30, 4);
        QVERIFY(after != before);
        // In the light theme the wash has to darken the background; a mere change of colour would
        // not be enough.
        QVERIFY(after.lightness() < before.lightness());
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
