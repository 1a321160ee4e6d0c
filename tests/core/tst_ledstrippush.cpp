// The LED strip push on its own: a fake receiver takes the lines and answers.
#include "core/ledstrippush.h"

#include <QSignalSpy>
#include <QtTest>

using velarc::LedSettings;
using velarc::LedStripPush;

namespace {

// Stands in for the receiver's console: records writes and sends lines back.
class FakeReceiver : public QObject
{
    Q_OBJECT
public:
    // Read through the hook at each query, so a test may change it after hooks() was called.
    bool connected = true;
    QStringList written;
    // Runs inside the push's own write call, right after the line is recorded, so a test can act
    // in the middle of a push; left empty, it is skipped.
    std::function<void()> onWrite;

    // The hooks capture this object, so it has to outlive the LedStripPush that holds them; the
    // tests declare rx before led, and locals are destroyed in reverse order.
    LedStripPush::Receiver hooks()
    {
        return {[this] { return connected; },
                [this](const QByteArray &line) {
                    written << QString::fromUtf8(line);
                    if (onWrite)
                        onWrite();
                },
                [this](std::function<void(const QString &)> onLine) {
                    // Handing back the connection gives the push a means to stop listening when it
                    // ends.
                    return connect(this, &FakeReceiver::line, this, std::move(onLine));
                }};
    }

signals:
    void line(const QString &text);
};

} // namespace

class TestLedStripPush : public QObject
{
    Q_OBJECT

private slots:
    void pushWritesEveryCommandAndEndsOnTheConfirmation()
    {
        FakeReceiver rx;
        LedStripPush led(rx.hooks(), nullptr);
        LedSettings s;
        s.ledCount = 3;
        led.setSettings(s);
        QSignalSpy started(&led, &LedStripPush::pushStarted);
        QSignalSpy finished(&led, &LedStripPush::pushFinished);

        QVERIFY(led.push());
        QCOMPARE(started.count(), 1);
        QVERIFY(led.isPushPending());
        // buildCommands() gives the lines without their ending; each goes out with one newline, in
        // the same order.
        QStringList expected;
        for (const QString &l : led.buildCommands())
            expected << l + QLatin1Char('\n');
        QCOMPARE(rx.written, expected);
        QVERIFY(!led.push()); // one push at a time

        // This confirmation leaves the push pending; LED_COMMIT_OK is the one that ends it, even
        // with blanks before it and a carriage return behind it.
        emit rx.line(QStringLiteral("LED_COUNT_OK"));
        QVERIFY(led.isPushPending());
        emit rx.line(QStringLiteral("  LED_COMMIT_OK\r"));
        QVERIFY(!led.isPushPending());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);

        // The confirmation hook is gone with the push.
        emit rx.line(QStringLiteral("LED_COMMIT_OK"));
        QCOMPARE(finished.count(), 1);
    }

    // A refused push still reports: pushFinished arrives with false before push() returns, and
    // nothing stays pending.
    void noReceiverRefusesWithoutWriting()
    {
        FakeReceiver rx;
        rx.connected = false;
        LedStripPush led(rx.hooks(), nullptr);
        QSignalSpy finished(&led, &LedStripPush::pushFinished);
        QVERIFY(!led.push());
        QVERIFY(rx.written.isEmpty());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!led.isPushPending());
    }

    void silentReceiverTimesOut()
    {
        FakeReceiver rx;
        LedStripPush led(rx.hooks(), nullptr);
        // Short timings let the failure arrive well inside the five seconds that QTRY_COMPARE
        // waits while it runs the event loop.
        led.setTimings(0, 1);
        QSignalSpy finished(&led, &LedStripPush::pushFinished);
        QVERIFY(led.push());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!led.isPushPending());
    }

    void pushEndedWhileWritingStartsNoTimeout()
    {
        FakeReceiver rx;
        LedStripPush led(rx.hooks(), nullptr);
        // Fails the push from inside its first write; the guard keeps the writes that follow from
        // finishing it a second time.
        rx.onWrite = [&] {
            if (led.isPushPending())
                led.finishPush(false, QStringLiteral("port closed"));
        };
        QSignalSpy finished(&led, &LedStripPush::pushFinished);
        QVERIFY(led.push());
        QCOMPARE(finished.count(), 1);
        // Timers are looked up as children of the object, so one started after the push had ended
        // would show up as active here.
        for (QTimer *t : led.findChildren<QTimer *>())
            QVERIFY(!t->isActive());
    }

    void stepSequenceStartsOnRequestAndWalksTheStates()
    {
        FakeReceiver rx;
        LedStripPush led(rx.hooks(), nullptr);
        LedSettings s;
        s.pushActive = true;
        s.pushState = 1;
        led.setSettings(s);
        QSignalSpy changed(&led, &LedStripPush::settingsChanged);
        led.announceSettings();
        // Announcing with pushActive set and state 1 emits twice and moves the state to 2.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(led.settings().pushState, 2);
        // Calling the timer slot by hand needs no waiting: StepTicks ticks move the state from 2
        // to 3.
        for (int i = 0; i < LedStripPush::StepTicks; ++i)
            led.onStepTimer();
        QCOMPARE(led.settings().pushState, 3);
    }

    void powerToggleFlipsAndTells()
    {
        FakeReceiver rx;
        LedStripPush led(rx.hooks(), nullptr);
        QSignalSpy changed(&led, &LedStripPush::settingsChanged);
        const bool was = led.settings().powerOn;
        led.togglePower();
        QCOMPARE(led.settings().powerOn, !was);
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLedStripPush)
#include "tst_ledstrippush.moc"
