/*
 * Checks how a mouse position maps to a region of a window that draws its own frame. hits_data()
 * lists points relative to the window's top-left corner, and hits() runs once per row, adding the
 * window's origin before it calls the static hit function. The test supplies the title-bar
 * predicate itself, so the rows cover both the resize band and the fallback to the caller's
 * answer.
 */
#include "platform/framelesshittest.h"

#include <QtTest>

using velarc::FrameHit;
using velarc::FramelessHitTest;

// addColumn() and QFETCH move values through the meta-type system, which has to know the enum.
Q_DECLARE_METATYPE(velarc::FrameHit)

class TestFramelessHitTest : public QObject
{
    Q_OBJECT
private slots:
    void hits_data()
    {
        QTest::addColumn<QPoint>("point"); // in window coordinates
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<FrameHit>("hit");
        // Window 1000 x 700 at (100, 50); title bar 0..38 high, buttons from x 860.
        QTest::newRow("top-left corner") << QPoint(3, 3) << false << FrameHit::TopLeft;
        // The resize band covers offsets 0 to 7, so x 7 is its last column and y 0 its first row.
        // Both edges match, and the corner has to win.
        QTest::newRow("corner beats top edge") << QPoint(7, 0) << false << FrameHit::TopLeft;
        QTest::newRow("corner beats left edge") << QPoint(0, 7) << false << FrameHit::TopLeft;
        QTest::newRow("top-right corner") << QPoint(992, 0) << false << FrameHit::TopRight;
        QTest::newRow("bottom-left corner") << QPoint(0, 699) << false << FrameHit::BottomLeft;
        // The bottom band starts at 700 - 8 = 692, so this is its first row.
        QTest::newRow("bottom-right corner") << QPoint(999, 692) << false << FrameHit::BottomRight;
        QTest::newRow("left edge") << QPoint(2, 350) << false << FrameHit::Left;
        QTest::newRow("right edge") << QPoint(995, 350) << false << FrameHit::Right;
        QTest::newRow("top edge") << QPoint(500, 4) << false << FrameHit::Top;
        QTest::newRow("bottom edge") << QPoint(500, 695) << false << FrameHit::Bottom;
        QTest::newRow("just inside the band") << QPoint(8, 350) << false << FrameHit::Client;
        QTest::newRow("right band starts at width - 8") << QPoint(992, 350) << false << FrameHit::Right;
        QTest::newRow("right band, one short") << QPoint(991, 350) << false << FrameHit::Client;
        QTest::newRow("title bar") << QPoint(400, 20) << false << FrameHit::Caption;
        // x 900 is past 860, so the predicate says no and the point falls through to Client.
        QTest::newRow("title bar button") << QPoint(900, 20) << false << FrameHit::Client;
        QTest::newRow("content") << QPoint(400, 300) << false << FrameHit::Client;
        // Same point as the first row: with the band switched off when maximised, y 3 reaches the
        // predicate and counts as title bar.
        QTest::newRow("maximised: no top-left") << QPoint(3, 3) << true << FrameHit::Caption;
        QTest::newRow("maximised: no left edge") << QPoint(2, 350) << true << FrameHit::Client;
        QTest::newRow("maximised: no bottom edge") << QPoint(500, 695) << true << FrameHit::Client;
        QTest::newRow("maximised: title bar") << QPoint(400, 20) << true << FrameHit::Caption;
        QTest::newRow("maximised: button") << QPoint(900, 20) << true << FrameHit::Client;
    }
    void hits()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, maximized);
        QFETCH(FrameHit, hit);
        const QRect window(100, 50, 1000, 700);
        // The predicate works in window coordinates although hit() is given a shifted point. (400,
        // 20) goes in as (500, 70), and a raw y of 70 would fail the < 38 check.
        const auto onCaption = [](const QPoint &p) { return p.y() >= 0 && p.y() < 38 && p.x() < 860; };
        QCOMPARE(FramelessHitTest::hit(window, window.topLeft() + point, maximized, onCaption), hit);
    }

    void withoutATitleBarNothingIsCaption()
    {
        // y 10 is below the resize band, so only a predicate could make this Caption; a
        // default-constructed one must yield Client.
        QCOMPARE(FramelessHitTest::hit(QRect(0, 0, 500, 400), QPoint(200, 10), false, {}), FrameHit::Client);
    }
};

QTEST_MAIN(TestFramelessHitTest)
#include "tst_framelesshittest.moc"
