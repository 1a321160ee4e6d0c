/*
 * Checks how the kivo meters, channel cell and list row clamp values, report sizes and paint
 * themselves. QtTest runs a slot that has a matching "_data" slot once per row of that table, and
 * QFETCH reads the row's columns by name. The value and size tests build a widget without a parent
 * and query it directly. The painting tests put the widget in a host from kittest, show it and
 * compare single pixels, so an expected position is the widget's own coordinate plus its offset in
 * the host, often 10.
 */
#include "kittest.h"

#include "kivoui/components.h"

#include <QLabel>
#include <QtTest>

// Horizontal and vertical meters, channel cells and list rows.
class TestMeters : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this slot once before the others, so the theme is in place before a widget is
    // built or a colour is compared.
    void initTestCase() { kittest::applyThemeOnce(false); }

    // The plain range is 0 to 1 and the bipolar one -1 to 1. The "bipolar negative" row shows that
    // a negative value inside the range survives, where a plain meter would give 0.
    void meterClamps_data()
    {
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("below") << false << -0.5 << 0.0;
        QTest::newRow("above") << false << 1.5 << 1.0;
        QTest::newRow("inside") << false << 0.25 << 0.25;
        QTest::newRow("bipolar below") << true << -2.0 << -1.0;
        QTest::newRow("bipolar negative") << true << -0.4 << -0.4;
    }
    void meterClamps()
    {
        QFETCH(bool, bipolar);
        QFETCH(double, in);
        QFETCH(double, out);
        kivo::Meter m(nullptr, Qt::black);
        // The mode is set before the value so that the value arrives under the range it is tested
        // against.
        m.setBipolar(bipolar);
        m.setValue(in);
        QCOMPARE(m.value(), out);
    }

    void meterSizes()
    {
        kivo::Meter m(nullptr, Qt::black);
        QCOMPARE(m.sizeHint(), QSize(120, 10));
        QCOMPARE(m.maximumHeight(), 10);
        // The bar height drives the hint, the minimum and the maximum together, while the hinted
        // width stays 120.
        m.setBarHeight(4);
        QCOMPARE(m.sizeHint(), QSize(120, 4));
        QCOMPARE(m.minimumHeight(), 4);
        QCOMPARE(m.maximumHeight(), 4);
    }

    void meterEquality()
    {
        // A purely relative comparison such as qFuzzyCompare never matches 0 with a non-zero
        // number, so this case needs a tolerance that does not shrink to nothing at 0.
        QVERIFY(kivo::meterLevelsEqual(0.0, 1e-13, 2.0));
        QVERIFY(!kivo::meterLevelsEqual(0.0, 1e-6, 2.0));
        // The two levels have the same magnitude, so comparing without the sign would fail here.
        QVERIFY(!kivo::meterLevelsEqual(-1.0, 1.0, 2.0));
    }

    // A 100 px meter on a white ground, sampled along its middle row.
    void meterBars_data()
    {
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("bar");
        // The x column counts from the meter's left edge. On 100 px, 0.02 would be 2 px, but a
        // small bar is widened to the 10 px height: x = 8 is inside and 13 outside. A value of
        // 0.001 is too small to get that widening and paints nothing.
        QTest::newRow("0.001 paints nothing") << false << 0.001 << 1 << false;
        QTest::newRow("small bar is as wide as high") << false << 0.02 << 8 << true;
        QTest::newRow("small bar ends") << false << 0.02 << 13 << false;
        QTest::newRow("half") << false << 0.5 << 45 << true;
        QTest::newRow("half ends") << false << 0.5 << 55 << false;
        // A bipolar bar grows from the centre, with 50 px to each side: -0.5 covers about 25 to
        // 50, so 30 is filled and 70 is empty.
        QTest::newRow("bipolar left") << true << -0.5 << 30 << true;
        QTest::newRow("bipolar left, other side empty") << true << -0.5 << 70 << false;
        QTest::newRow("bipolar right") << true << 0.5 << 70 << true;
        // Pixel 52 lies just right of the centre mark on 50 and 51, so it shows the bare track
        // unless the tiny value is wrongly widened into a bar.
        QTest::newRow("bipolar tiny") << true << 0.009 << 52 << false;
    }
    void meterBars()
    {
        QFETCH(bool, bipolar);
        QFETCH(double, value);
        QFETCH(int, x);
        QFETCH(bool, bar);
        QScopedPointer<QWidget> w(kittest::host(120, 30));
        // The host is the parent and deletes the meter, so the raw pointer needs no cleanup of its
        // own.
        auto *m = new kivo::Meter(w.data(), QColor(Qt::red));
        m->setGeometry(10, 10, 100, 10);
        m->setBipolar(bipolar);
        m->setValue(value);
        w->show();
        const QColor c = kittest::pixel(w.data(), 10 + x, 15);
        if (bar)
            KIT_COMPARE_COLOR(c, QColor(Qt::red));
        else
            KIT_COMPARE_COLOR(c, kivo::theme::hairline);
    }

    void bipolarAlwaysShowsCentreMark()
    {
        QScopedPointer<QWidget> w(kittest::host(120, 30));
        auto *m = new kivo::Meter(w.data(), QColor(Qt::red));
        m->setGeometry(10, 10, 100, 10);
        m->setBipolar(true);
        w->show();
        // x = round(50) + 0.5, a 2 px line over pixels 50 and 51.
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 50, 15), kivo::theme::inkDisabled);
        m->setBipolar(false);
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 50, 15), kivo::theme::hairline);
        // The mark can also be switched on for a meter that is not bipolar, with its own colour.
        // The steps build on each other: the previous check proved the mark gone.
        m->setCenterMark(true, QColor(Qt::blue));
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 50, 15), QColor(Qt::blue));
    }

    void disabledMeterIsGrey()
    {
        QScopedPointer<QWidget> w(kittest::host(120, 30));
        auto *m = new kivo::Meter(w.data(), QColor(Qt::red));
        m->setGeometry(10, 10, 100, 10);
        // A full bar covers the sampled pixel, so the grey seen there is the bar's colour and not
        // the empty track.
        m->setValue(1.0);
        m->setEnabled(false);
        w->show();
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 60, 15), kivo::theme::inkDisabled);
    }

    void vmeterValue()
    {
        kivo::VMeter m(nullptr, 10);
        // The default radius is half the width given to the constructor, here 10 / 2.
        QCOMPARE(m.radius(), 5);
        QCOMPARE(m.maximumWidth(), 10);
        m.setAnimated(true);
        m.setValue(1.7);
        QCOMPARE(m.value(), 1.0);
        QCOMPARE(m.shownValue(), 1.0); // animations are off offscreen
        m.setValue(-3);
        QCOMPARE(m.shownValue(), 0.0);
        // A width of 0 means no fixed width, so the maximum stays at Qt's own default limit.
        kivo::VMeter free(nullptr, 0);
        QCOMPARE(free.maximumWidth(), QWIDGETSIZE_MAX);
    }

    // A 20 x 100 meter with inset 4: inner rectangle 12 x 92 from (4, 4).
    void vmeterPixels()
    {
        QScopedPointer<QWidget> w(kittest::host(60, 120));
        auto *m = new kivo::VMeter(w.data(), 20);
        m->setGeometry(10, 10, 20, 100);
        m->setTrackColor(Qt::white);
        m->setColor(Qt::red);
        m->setInset(4);
        m->setRadius(12);
        m->setValue(0.5);
        w->show();
        QImage image = w->grab().toImage();
        // At 0.5 the bar fills 46 of the 92 inner pixels, from y = 50 down to 96. The sample 23 px
        // above the bottom is inside the bar, and the one 49 px above it is 3 px past its top.
        KIT_COMPARE_COLOR(image.pixelColor(20, 10 + 96 - 23), QColor(Qt::red));
        KIT_COMPARE_COLOR(image.pixelColor(20, 10 + 96 - 49), QColor(Qt::white));
        KIT_COMPARE_COLOR(image.pixelColor(12, 10 + 50), QColor(Qt::white)); // in the inset
        // Corner radius 8: the bar's bottom-left corner pixel is cut away.
        KIT_COMPARE_COLOR(image.pixelColor(10 + 4, 10 + 95), QColor(Qt::white));

        // The bar is emptied first so that only the marker can colour the column. A negative
        // marker position hides the marker, and the loop checks the meter's full height for it.
        m->setValue(0.0);
        m->setMarker(-1, Qt::blue);
        image = w->grab().toImage();
        for (int y = 10; y < 110; ++y)
            QVERIFY(!kittest::near(image.pixelColor(20, y), QColor(Qt::blue), 60));
        m->setMarker(0.0, Qt::blue);
        image = w->grab().toImage();
        // A 1.5 px line centred on the inner bottom (y = 96), across the full width.
        for (int x : {11, 20, 28}) {
            // The line spans y = 95.25 to 96.75, covering three quarters of each of the two rows.
            // Blue over white then leaves red near 64, hence the limits instead of an exact
            // colour. The x values 11 and 28 lie in the inset, outside the inner rectangle.
            for (int y : {95, 96}) {
                const QColor c = image.pixelColor(x, 10 + y);
                QVERIFY2(c.blue() > 240 && c.red() < 90, qPrintable(c.name()));
            }
        }
    }

    void channelCell_data()
    {
        QTest::addColumn<int>("us");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("level");
        // The level is (us - 1000) / 1000 held within 0 to 1, so 988 gives 0 and 2012 gives 1,
        // while the text keeps the unclamped number. A value of -1 stands for no reading and shows
        // a dash.
        QTest::newRow("none") << -1 << QStringLiteral("\u2014") << 0.0;
        QTest::newRow("1000 empty") << 1000 << "1000" << 0.0;
        QTest::newRow("988 empty") << 988 << "988" << 0.0;
        QTest::newRow("1500 half") << 1500 << "1500" << 0.5;
        QTest::newRow("2000 full") << 2000 << "2000" << 1.0;
        QTest::newRow("2012 full") << 2012 << "2012" << 1.0;
    }
    void channelCell()
    {
        QFETCH(int, us);
        QFETCH(QString, text);
        QFETCH(double, level);
        kivo::ChannelCell cell(3);
        QCOMPARE(cell.channelLabel()->text(), QStringLiteral("CH3"));
        QCOMPARE(cell.valueLabel()->text(), QStringLiteral("\u2014"));
        // The cell is filled first so that the "none" row proves that -1 clears an earlier reading
        // and does not merely leave the initial state.
        cell.setValue(1500);
        cell.setValue(us);
        QCOMPARE(cell.valueLabel()->text(), text);
        QCOMPARE(cell.meter()->value(), level);
        const bool valid = us >= 0;
        // This colour is read from the palette's disabled group, so it must be set there too; the
        // value label's colour below is read from its current group.
        QCOMPARE(cell.channelLabel()->palette().color(QPalette::Disabled, QPalette::WindowText),
                 valid ? kivo::theme::ink : kivo::theme::inkMuted);
        QCOMPARE(cell.valueLabel()->palette().color(QPalette::WindowText),
                 valid ? kivo::theme::inkSecondary : kivo::theme::inkMuted);
        QCOMPARE(cell.property("tile").toBool(), true);
        QCOMPARE(cell.maximumHeight(), 132);
        QCOMPARE(cell.minimumWidth(), 60);
    }

    void listRowHeights()
    {
        kivo::ListRow row(QStringLiteral("Axis configuration"));
        QCOMPARE(row.sizeHint(), QSize(200, 44));
        // Adding a subtitle raises the hinted height from 44 to 56 without changing the title
        // returned by text().
        row.setSubtitle(QStringLiteral("Curves and deadzones"));
        QCOMPARE(row.sizeHint(), QSize(200, 56));
        QCOMPARE(row.text(), QStringLiteral("Axis configuration"));
        QSignalSpy clicked(&row, &QAbstractButton::clicked);
        row.resize(300, 56);
        row.show();
        QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
        QCOMPARE(clicked.count(), 1);
    }

    // The hover plate is the background token; a disabled row shows none.
    void listRowHover()
    {
        QScopedPointer<QWidget> w(kittest::host(320, 60));
        w->setStyleSheet(QStringLiteral("background: white;"));
        auto *row = new kivo::ListRow(QStringLiteral("Row"), w.data());
        row->setGeometry(10, 10, 300, 44);
        w->show();
        const QPointF p(2, 2);
        QEnterEvent e(p, p, row->mapToGlobal(p));
        // The event is delivered directly, so the hover does not depend on where the real pointer
        // is. The sample point, 3 px below the row's top edge, stays clear of the text.
        QApplication::sendEvent(row, &e);
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 150, 10 + 3), kivo::theme::background);
        // No leave event is sent, so being disabled must be enough to remove the plate.
        row->setEnabled(false);
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 150, 10 + 3), QColor(Qt::white));
    }

    void listRowElidesSubtitle()
    {
        QScopedPointer<QWidget> w(kittest::host(320, 80));
        w->setStyleSheet(QStringLiteral("background: white;"));
        auto *row = new kivo::ListRow(QStringLiteral("Row"), w.data());
        row->setSubtitle(QString(200, QLatin1Char('W')));
        row->setGeometry(0, 0, 300, 56);
        w->show();
        // Nothing of the subtitle is drawn past width - 52 + 12.
        const QImage image = w->grab().toImage();
        // With a width of 300 the limit is 260, and the scan starts 2 px after it. The 200 wide
        // letters would run far past this point if they were not elided.
        for (int x = 262; x < 276; ++x)
            for (int y = 31; y < 56; ++y)
                KIT_COMPARE_COLOR(image.pixelColor(x, y), QColor(Qt::white));
    }

    // A trailing value keeps the title and the subtitle out of its way: both
    // are elided a gap before it, so nothing is drawn between them.
    void listRowTextStopsBeforeTheTrailingValue_data()
    {
        QTest::addColumn<bool>("withSubtitle");
        // With a subtitle, the title is short and the subtitle overlong; without one, the title
        // itself is overlong. Each row thus tests the eliding of a different text.
        QTest::newRow("subtitle") << true;
        QTest::newRow("title only") << false;
    }

    void listRowTextStopsBeforeTheTrailingValue()
    {
        QFETCH(bool, withSubtitle);
        QScopedPointer<QWidget> w(kittest::host(400, 80));
        w->setStyleSheet(QStringLiteral("background: white;"));
        auto *row = new kivo::ListRow(withSubtitle ? QStringLiteral("Drive") : QString(80, QLatin1Char('W')), w.data());
        if (withSubtitle)
            row->setSubtitle(QString(200, QLatin1Char('W')));
        const QString value = QStringLiteral("1811 us");
        row->setTrailingText(value);
        row->setGeometry(0, 0, 400, 56);
        w->show();
        // The value ends 28 px from the right edge (chevron and its gap).
        const int valueLeft = 400 - 1 - 28 - QFontMetrics(kivo::monoFont(12, 400)).horizontalAdvance(value);
        const QImage image = w->grab().toImage();
        // The strip is 7 px wide and stops short of the value's first pixels. It covers the row's
        // whole height, so it catches both title and subtitle.
        for (int x = valueLeft - 8; x < valueLeft - 1; ++x)
            for (int y = 0; y < 56; ++y)
                KIT_COMPARE_COLOR(image.pixelColor(x, y), QColor(Qt::white));
    }
};

// The widgets need an application object, which this macro's main() creates. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMeters)
#include "tst_meters.moc"
