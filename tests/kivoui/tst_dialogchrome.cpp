/*
 * Checks the frame that applyDialogChrome puts round a QDialog and the dim it lays over the parent
 * window. Tests of the frame build a dialog, apply the chrome and read back its widget tree,
 * sizes, style or pixels. Tests of the dim put a PaintedPage on a host window and use its paint
 * log to tell a still picture from live repaints. The DialogChrome is found as a child of the
 * dialog and hands out the DimOverlay, which is a child of the window behind. Forced animations
 * are a process-wide switch: a test that turns it on turns it off again, because others expect the
 * fade to be over at once.
 */
#include "kittest.h"

#include "kivoui/components.h"
#include "kivoui/bandrepaint.h"
#include "kivoui/shellmotion.h"

#include <QBackingStore>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

namespace {

// Qt's default maximum size, meaning "no limit". The chrome must leave such an axis as it is
// instead of growing it.
constexpr int kMax = QWIDGETSIZE_MAX;

// With a parent, the parent owns the dialog; without one, the caller has to delete it. The title
// and the single body label are what the chrome tests look for later.
QDialog *makeDialog(QWidget *parent = nullptr)
{
    auto *d = new QDialog(parent);
    d->setWindowTitle(QStringLiteral("Drive settings"));
    auto *v = new QVBoxLayout(d);
    v->addWidget(new QLabel(QStringLiteral("Body"), d));
    return d;
}

// Null until the chrome has been applied, since the header is looked up by its object name. It
// relies on the close button being the first push button in the header.
QPushButton *closeButtonOf(QWidget *dialog)
{
    auto *header = dialog->findChild<QWidget *>(QStringLiteral("kivoDialogHeader"));
    return header ? header->findChild<QPushButton *>() : nullptr;
}

// The largest difference of a colour channel, over every third pixel.
int worstDifference(const QImage &one, const QImage &other)
{
    // Stays 0 for an empty image. The loops run over the size of `one`, so `other` must be at
    // least as large; callers compare sizes first or grab the same window twice. Alpha is not
    // compared.
    int worst = 0;
    for (int y = 0; y < one.height(); y += 3) {
        for (int x = 0; x < one.width(); x += 3) {
            const QColor a = one.pixelColor(x, y), b = other.pixelColor(x, y);
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
        }
    }
    return worst;
}

// A page that counts its paints and shows a pattern worth comparing.
class PaintedPage : public QWidget
{
public:
    using QWidget::QWidget;
    // Counts grabs too: QWidget::grab() paints the children, so a count meant to stay still has to
    // be read after any grab.
    int paints = 0;
    // The region of each paint event in order, so a test can see how much was repainted at a time
    // and not just how often.
    QList<QRegion> regions;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        regions << event->region();
        QPainter p(this);
        // The gradient runs corner to corner, so colours change along both axes and a band painted
        // in the wrong place shows up in a comparison.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(30, 140, 220));
        g.setColorAt(1, QColor(250, 200, 40));
        p.fillRect(rect(), g);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Live control"));
    }
};

// Counts calls of the virtual reject(), then lets the base class close the dialog. The chrome's
// close button has to come through here, so that a dialog overriding reject() keeps its say.
class CountingDialog : public QDialog
{
public:
    int rejects = 0;
    void reject() override
    {
        ++rejects;
        QDialog::reject();
    }
};

} // namespace

// The frameless card dialog: widget tree, size maths, buttons, dimming.
class TestDialogChrome : public QObject
{
    Q_OBJECT
private slots:
    // While the dim fades in it paints over a still picture of the window:
    // the same picture as the live window under the dim, and no step of the
    // fade repaints the page below. Faded in, the page is live again.
    void fadingDimPaintsOverAStillPicture()
    {
        QScopedPointer<QWidget> window(kittest::host(640, 400));
        // The page covers the whole window, so any repaint of what lies behind the dim reaches its
        // paint count.
        auto *page = new PaintedPage(window.data());
        page->setGeometry(window->rect());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        QCoreApplication::processEvents();

        auto *overlay = new kivo::DimOverlay(window.data());
        overlay->setGeometry(window->rect());
        overlay->setOpacity(0.6);
        overlay->show();
        QCoreApplication::processEvents();
        // Grabbed at opacity 0.6 before freezing. The loop below ends at 0.6 again, so both
        // pictures carry the same dim and can be compared.
        const QImage live = window->grab().toImage();

        QVERIFY(overlay->freezeBehind());
        QVERIFY(overlay->isFrozen());
        QCoreApplication::processEvents();
        // Read after the grab and the freeze, so paints caused by either are not blamed on the
        // fade steps.
        const int paintsBefore = page->paints;
        for (double v : {0.1, 0.3, 0.6}) {
            overlay->setOpacity(v);
            // repaint() paints at once. With update() the three steps could merge into a single
            // paint, and the intermediate opacities would go untested.
            overlay->repaint();
        }
        QCOMPARE(page->paints, paintsBefore);
        const QImage still = window->grab().toImage();
        QCOMPARE(still.size(), live.size());
        const int worst = worstDifference(live, still);
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("differs by %1").arg(worst)));

        // Thawing may finish later, from the event loop, hence the QTRY that follows.
        overlay->thaw();
        QTRY_VERIFY(!overlay->isFrozen());
        QVERIFY(page->paints > paintsBefore);

        // A resize makes the picture wrong: the dim goes back to the live window.
        QVERIFY(overlay->freezeBehind());
        // The overlay learns of the resize as an event filter on the window. No dialog chrome
        // takes part in this test, so the filter is installed here.
        window->installEventFilter(overlay);
        window->resize(700, 420);
        // Checked without waiting: the stale picture must be dropped while the resize is handled,
        // not some events later.
        QVERIFY(!overlay->isFrozen());
    }

    // The window behind comes back a band of rows at a time, when the dim
    // thaws after its fade and when it is taken away: in one go, the whole
    // window would be repainted between two transmit ticks. At the end the
    // window shows what a fresh paint shows.
    void windowComesBackBandByBand_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("thawed") << true << false;
        QTest::newRow("dismissed") << false << true;
        QTest::newRow("dismissed while frozen") << true << true;
    }
    void windowComesBackBandByBand()
    {
        QFETCH(bool, frozen);
        QFETCH(bool, dismissed);
        QScopedPointer<QWidget> window(kittest::host(640, 400));
        auto *page = new PaintedPage(window.data());
        page->setGeometry(window->rect());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        auto *overlay = new kivo::DimOverlay(window.data());
        overlay->setGeometry(window->rect());
        overlay->setOpacity(1.0);
        overlay->show();
        if (frozen)
            QVERIFY(overlay->freezeBehind());
        // Whatever showing it asked for is painted first.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // From here on the log holds just the repaints that bring the window back; the full paint
        // from the first show would break the band limit.
        page->regions.clear();
        // The overlay deletes itself after dismiss(), so the raw pointer must not be used on that
        // path. The guard turns null when it is gone.
        const QPointer<kivo::DimOverlay> guard(overlay);
        if (dismissed) {
            overlay->dismiss();
            QTRY_VERIFY(guard.isNull());
        } else {
            overlay->thaw();
            QTRY_VERIFY(!overlay->isFrozen());
        }
        QCoreApplication::processEvents();

        QRegion painted;
        for (const QRegion &r : std::as_const(page->regions)) {
            // The bounding box is measured, so two thin strips far apart in one paint event count
            // as one tall repaint and fail.
            QVERIFY2(r.boundingRect().height() <= kivo::kRepaintBandRows,
                     qPrintable(QStringLiteral("a repaint of %1 rows").arg(r.boundingRect().height())));
            painted += r;
        }
        // Small repaints alone would also pass if rows were left out, so together they have to
        // cover the page.
        QVERIFY((QRegion(page->rect()) - painted).isEmpty());
        QCOMPARE(window->findChildren<QWidget *>().size(), dismissed ? 1 : 2); // the page, and the dim if kept

        auto *device = window->backingStore()->paintDevice();
        // Guards the cast below: the backing store's device is a QImage just when painting is done
        // in software.
        QCOMPARE(device->devType(), int(QInternal::Image));
        // Reads what the window really holds, without asking for a paint. A grab would render the
        // page afresh and hide a band that was never brought back.
        const QImage shown = static_cast<const QImage *>(device)->copy(window->rect());
        // Comes after the region checks, because this grab paints the whole page and would log a
        // repaint of all 400 rows.
        const QImage fresh = window->grab().toImage().convertToFormat(shown.format());
        const int worst = worstDifference(shown, fresh);
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("the window shows a picture off by %1").arg(worst)));
    }

    // The dialog's fade freezes the window behind and thaws it when done.
    void dialogFadeFreezesTheWindowBehind()
    {
        // Without this the dim is at full strength at once offscreen, and there would be no fade
        // to freeze for.
        kivo::setShellAnimationsForcedForTest(true);
        QScopedPointer<QWidget> window(kittest::host(640, 400));
        auto *page = new PaintedPage(window.data());
        page->setGeometry(window->rect());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        QDialog *d = makeDialog(window.data());
        kivo::applyDialogChrome(d);
        d->show();
        auto *chrome = d->findChild<kivo::DialogChrome *>();
        QVERIFY(chrome->overlay());
        // Checked before any events run, so the freeze has to happen within show() and not at a
        // later step of the fade.
        QVERIFY(chrome->overlay()->isFrozen());
        QTRY_COMPARE(d->windowOpacity(), 1.0);
        QTRY_VERIFY(!chrome->overlay()->isFrozen());
        // Thawing swaps the picture for the live window but leaves the dim at full strength.
        QCOMPARE(chrome->overlay()->opacity(), 1.0);
        kivo::setShellAnimationsForcedForTest(false);
        d->close();
        delete d;
    }

    // Qt Test calls this before the test functions, wherever it is declared. The light theme
    // matters: the dim's expected strength below is the light one.
    void initTestCase() { kittest::applyThemeOnce(false); }

    // The first call wins: a second one adds no header and does not change the subtitle, and a
    // null dialog is accepted.
    void buildsTheChromeOnce()
    {
        QScopedPointer<QDialog> d(makeDialog());
        // Taken before the chrome is applied, to show that the same layout object is moved into
        // the content widget. Code that kept a pointer to its layout can go on using it.
        QLayout *own = d->layout();
        QLabel *body = d->findChild<QLabel *>();
        kivo::applyDialogChrome(d.data(), QStringLiteral("Subtitle"));
        kivo::applyDialogChrome(d.data(), QStringLiteral("Again"));
        kivo::applyDialogChrome(nullptr);
        QCOMPARE(d->findChildren<QWidget *>(QStringLiteral("kivoDialogHeader")).size(), 1);
        QCOMPARE(d->findChildren<kivo::DialogChrome *>().size(), 1);
        QCOMPARE(d->property("kivoDialog").toBool(), true);
        QCOMPARE(d->property("kivoChrome").toBool(), true);
        QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));

        auto *content = d->findChild<QWidget *>(QStringLiteral("kivoDialogContent"));
        QVERIFY(content);
        QCOMPARE(content->layout(), own);
        QCOMPARE(body->parentWidget(), content);
        // These margins are the room round the card. They add 28 + 28 = 56 to the width and 18 +
        // 44 = 62 to the height.
        QCOMPARE(d->layout()->contentsMargins(), QMargins(28, 18, 28, 44));

        auto *header = d->findChild<QWidget *>(QStringLiteral("kivoDialogHeader"));
        QCOMPARE(header->layout()->contentsMargins(), QMargins(24, 20, 18, 6));
        const auto labels = header->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(0)->text(), QStringLiteral("Drive settings"));
        QCOMPARE(labels.at(1)->text(), QStringLiteral("Subtitle"));
        // isHidden() and not isVisible(): the dialog is never shown here, so every child would
        // count as not visible.
        QVERIFY(!labels.at(1)->isHidden());
        QPushButton *close = closeButtonOf(d.data());
        QVERIFY(close);
        QCOMPARE(close->property("iconRound").toBool(), true);
        QCOMPARE(close->iconSize(), QSize(12, 12));
        QCOMPARE(close->toolTip(), QStringLiteral("Close"));
        // Push buttons in a QDialog are auto-default by default, which would let Enter in a field
        // press Close.
        QVERIFY(!close->autoDefault());

        // Widgets added later land in the content widget.
        auto *later = new QLabel(QStringLiteral("later"));
        // The layout adopts the label into the widget it now manages, which is the content and no
        // longer the dialog.
        own->addWidget(later);
        QCOMPARE(later->parentWidget(), content);
    }

    void emptySubtitleIsHidden()
    {
        QScopedPointer<QDialog> d(makeDialog());
        kivo::applyDialogChrome(d.data());
        auto *header = d->findChild<QWidget *>(QStringLiteral("kivoDialogHeader"));
        // The label is still created when there is no subtitle, so index 1 is valid.
        QVERIFY(header->findChildren<QLabel *>().at(1)->isHidden());
    }

    void titleFollowsWindowTitle()
    {
        QScopedPointer<QDialog> d(makeDialog());
        kivo::applyDialogChrome(d.data());
        d->setWindowTitle(QStringLiteral("Renamed"));
        auto *header = d->findChild<QWidget *>(QStringLiteral("kivoDialogHeader"));
        QCOMPARE(header->findChildren<QLabel *>().at(0)->text(), QStringLiteral("Renamed"));
    }

    // Limits set for the bare dialog grow by 56 x 124, so its content keeps the space it asked
    // for. A minimum of 0 x 0 stays unset, but once one side is set both grow: 200 x 0 becomes 256
    // x 124. For the maximum each axis stands alone: 500 wide with no height limit becomes 556
    // wide, still with no height limit.
    void sizeLimitsGrow_data()
    {
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QSize>("expectedMinimum");
        QTest::addColumn<QSize>("expectedMaximum");
        QTest::newRow("no limits") << QSize(0, 0) << QSize(kMax, kMax) << QSize(0, 0) << QSize(kMax, kMax);
        QTest::newRow("minimum") << QSize(400, 300) << QSize(kMax, kMax) << QSize(456, 424) << QSize(kMax, kMax);
        QTest::newRow("maximum width") << QSize(0, 0) << QSize(500, kMax) << QSize(0, 0) << QSize(556, kMax);
        QTest::newRow("both") << QSize(200, 0) << QSize(800, 600) << QSize(256, 124) << QSize(856, 724);
    }
    void sizeLimitsGrow()
    {
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(QSize, expectedMinimum);
        QFETCH(QSize, expectedMaximum);
        QScopedPointer<QDialog> d(makeDialog());
        d->setMinimumSize(minimum);
        d->setMaximumSize(maximum);
        kivo::applyDialogChrome(d.data());
        QCOMPARE(d->minimumSize(), expectedMinimum);
        QCOMPARE(d->maximumSize(), expectedMaximum);
    }

    void explicitSizeGrows()
    {
        QScopedPointer<QDialog> resized(makeDialog());
        resized->resize(600, 400);
        kivo::applyDialogChrome(resized.data());
        // 600 + 56 = 656 and 400 + 124 = 524.
        QCOMPARE(resized->size(), QSize(656, 524));

        QScopedPointer<QDialog> natural(makeDialog());
        kivo::applyDialogChrome(natural.data());
        // Qt sets WA_Resized on an explicit resize and then no longer fits the window to its size
        // hint on show. A dialog that was never sized must keep that automatic fit.
        QVERIFY(!natural->testAttribute(Qt::WA_Resized));
    }

    void acceptingButtonsArePrimary_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("primary");
        QTest::newRow("ok") << int(QDialogButtonBox::Ok) << true;
        QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << false;
        QTest::newRow("yes") << int(QDialogButtonBox::Yes) << true;
        QTest::newRow("no") << int(QDialogButtonBox::No) << false;
        QTest::newRow("apply") << int(QDialogButtonBox::Apply) << true;
        QTest::newRow("save") << int(QDialogButtonBox::Save) << true;
        QTest::newRow("discard") << int(QDialogButtonBox::Discard) << false;
        QTest::newRow("help") << int(QDialogButtonBox::Help) << false;
    }
    void acceptingButtonsArePrimary()
    {
        QFETCH(int, button);
        QFETCH(bool, primary);
        QScopedPointer<QDialog> d(makeDialog());
        // The box must be in the dialog before the chrome is applied, as the buttons are marked
        // during that call.
        auto *box = new QDialogButtonBox(QDialogButtonBox::StandardButton(button), d.data());
        d->layout()->addWidget(box);
        kivo::applyDialogChrome(d.data());
        QPushButton *b = box->button(QDialogButtonBox::StandardButton(button));
        QCOMPARE(b->property("primary").toBool(), primary);
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        // Added afterwards: standard look.
        QPushButton *later = box->addButton(QDialogButtonBox::Ok == button ? QDialogButtonBox::Yes
                                                                           : QDialogButtonBox::Ok);
        QVERIFY(!later->property("primary").toBool());
    }

    void closeButtonRejects()
    {
        CountingDialog d;
        d.setWindowTitle(QStringLiteral("T"));
        new QVBoxLayout(&d);
        kivo::applyDialogChrome(&d);
        QSignalSpy rejected(&d, &QDialog::rejected);
        d.show();
        closeButtonOf(&d)->click();
        QCOMPARE(d.rejects, 1);
        // One click must give one rejected signal; a button wired both to reject() and to close()
        // could give more.
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!d.isVisible());
    }

    void ownStyleSheetGetsTransparency()
    {
        QScopedPointer<QDialog> d(makeDialog());
        d->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        kivo::applyDialogChrome(d.data());
        // The dialog's own rules come first and are kept whole, with the transparent backgrounds
        // appended. A dialog without a sheet, as below, is not given one.
        QCOMPARE(d->styleSheet(), QStringLiteral("QLabel { color: red; }\nQDialog { background: transparent; }\n"
                                                 "#kivoDialogHeader, #kivoDialogContent { background: transparent; }"));
        QScopedPointer<QDialog> plain(makeDialog());
        kivo::applyDialogChrome(plain.data());
        QVERIFY(plain->styleSheet().isEmpty());
    }

    // The fade slides the dialog in from where it centred itself, not from
    // where it stood before its first show (the screen's corner).
    void theFadeKeepsTheDialogCentredOverItsParent()
    {
        kivo::setShellAnimationsForcedForTest(true);
        QScopedPointer<QWidget> window(kittest::host(800, 600));
        // Moves the parent away from the screen's corner, so a dialog that slid in from there
        // would end up clearly off its centre.
        window->move(200, 150);
        window->show();
        QDialog *d = makeDialog(window.data());
        kivo::applyDialogChrome(d);
        d->resize(400, 300);
        d->show();
        QTRY_COMPARE(d->windowOpacity(), 1.0);
        const QPoint centre = d->frameGeometry().center();
        const QPoint parentCentre = window->frameGeometry().center();
        // Switched back before the check, since a failing QVERIFY2 returns from the function at
        // once.
        kivo::setShellAnimationsForcedForTest(false);
        QVERIFY2((centre - parentCentre).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("dialog centre %1,%2, parent %3,%4")
                                .arg(centre.x()).arg(centre.y()).arg(parentCentre.x()).arg(parentCentre.y())));
        delete d;
    }

    void dimsTheWindowBehind()
    {
        QScopedPointer<QWidget> window(kittest::host(800, 600));
        window->show();
        QDialog *d = makeDialog(window.data());
        kivo::applyDialogChrome(d);
        d->show();
        auto *chrome = d->findChild<kivo::DialogChrome *>();
        kivo::DimOverlay *overlay = chrome->overlay();
        QVERIFY(overlay);
        QCOMPARE(overlay->parentWidget(), window.data());
        // The opacity is the fade's progress, not the alpha on screen: 1.0 here gives the 0.28
        // checked in the pixel below.
        QCOMPARE(overlay->opacity(), 1.0); // at once: no animation offscreen
        QCOMPARE(overlay->geometry(), window->rect());
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(d->windowOpacity(), 1.0);
        QCOMPARE(window->children().last(), overlay); // raised above the page

        window->resize(1000, 700);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 1000, 700));

        // Light theme: the shadow colour at 0.28 over the window.
        KIT_COMPARE_COLOR(kittest::pixel(window.data(), 10, 10),
                          kittest::blend(kivo::theme::background, kivo::theme::shadow, 0.28));

        // A dialog opened from the chromed dialog does not dim it again.
        QDialog *inner = makeDialog(d);
        kivo::applyDialogChrome(inner);
        inner->show();
        // Its parent already wears the chrome, so there is no overlay at all, neither on the
        // dialog below nor on the window.
        QCOMPARE(inner->findChild<kivo::DialogChrome *>()->overlay(), nullptr);
        for (QObject *child : d->children())
            QVERIFY(!dynamic_cast<kivo::DimOverlay *>(child));
        inner->hide();

        QPointer<kivo::DimOverlay> guard(overlay);
        d->hide();
        // The chrome lets go of its overlay as soon as the dialog hides, while the overlay itself
        // lives on until it has given the window back. That is why the next line waits.
        QCOMPARE(chrome->overlay(), nullptr);
        QTRY_VERIFY(guard.isNull());
        // The next show dims again with a new overlay, the only one on the window.
        d->show();
        kivo::DimOverlay *again = chrome->overlay();
        QVERIFY(again);
        QCOMPARE(again->parentWidget(), window.data());
        QCOMPARE(again->opacity(), 1.0);
        QCOMPARE(again->geometry(), window->rect());
        QVERIFY(again->isVisible());
        // Reads the window's children afresh on each call and counts direct children alone, which
        // is where the chrome puts its overlay.
        const auto overlaysOnWindow = [&] {
            return std::count_if(window->children().cbegin(), window->children().cend(),
                                 [](QObject *o) { return dynamic_cast<kivo::DimOverlay *>(o) != nullptr; });
        };
        QCOMPARE(overlaysOnWindow(), qsizetype(1));
        QCOMPARE(window->children().last(), again);
        d->hide();
        QCOMPARE(chrome->overlay(), nullptr);
        QTRY_COMPARE(overlaysOnWindow(), qsizetype(0));
        // Shown again while the last dim is still leaving: one dim, not two.
        d->show();
        d->hide();
        // The dismissed dim is still a child of the window here, which sets up the overlap:
        // showing again must not leave it there beside a new one.
        QVERIFY(overlaysOnWindow() == 1);
        d->show();
        QCOMPARE(overlaysOnWindow(), qsizetype(1));
        d->hide();
    }

    void dialogWithoutParentIsNotDimmed()
    {
        QScopedPointer<QDialog> d(makeDialog());
        kivo::applyDialogChrome(d.data());
        d->show();
        // The chrome object exists all the same, so callers must expect a null overlay from it.
        QCOMPARE(d->findChild<kivo::DialogChrome *>()->overlay(), nullptr);
    }

    void overlayDeletedElsewhereIsForgotten()
    {
        QScopedPointer<QWidget> window(kittest::host(400, 300));
        window->show();
        QDialog *d = makeDialog(window.data());
        kivo::applyDialogChrome(d);
        d->show();
        auto *chrome = d->findChild<kivo::DialogChrome *>();
        // Stands for the window taking its child with it. The chrome must notice instead of
        // keeping a dangling pointer.
        delete chrome->overlay();
        QCOMPARE(chrome->overlay(), nullptr);
        d->hide(); // nothing to delete, no crash
    }

    // The card inside the dialog's margins: surface, border and a transparent rim.
    void cardPixels()
    {
        QScopedPointer<QDialog> d(makeDialog());
        d->resize(400, 300);
        kivo::applyDialogChrome(d.data());
        d->show();
        const QImage image = d->grab().toImage();
        // 400 + 56 by 300 + 124. The card itself spans x 28 to 428 and y 18 to 380, and the sample
        // points below are chosen from that.
        QCOMPARE(image.size(), QSize(456, 424));
        KIT_COMPARE_COLOR(image.pixelColor(28 + 200, 18 + 100), kivo::theme::surface);
        // The left border at x = 28.5 (a 1 px line across pixel 28), midway down.
        KIT_COMPARE_COLOR(image.pixelColor(28, 200), kivo::theme::border);
        // Above the card only the faint shadow: nearly transparent.
        QVERIFY(qAlpha(image.pixel(228, 2)) < 20);
        // Below it the deep shadow shows.
        QVERIFY(qAlpha(image.pixel(228, 424 - 44 + 12)) > 20);
    }

    void closeIconIsShared()
    {
        const QIcon a = kivo::dialogCloseIcon();
        const QIcon b = kivo::dialogCloseIcon();
        // Equal cache keys mean both icons share the same data, so the icon is not drawn anew for
        // every dialog.
        QCOMPARE(a.cacheKey(), b.cacheKey());
        QVERIFY(!a.pixmap(QSize(12, 12)).isNull());
    }
};

QTEST_MAIN(TestDialogChrome)
#include "tst_dialogchrome.moc"
