// Wheel force feedback on its own, without a wheel: the settings and their
// debounced save, the receiver's force-feedback state and the road-feel level.
#include "core/inputdevice.h"
#include "core/wheelforcefeedback.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using velarc::InputDevice;
using velarc::ReceiverFfbState;
using velarc::WheelFfbSettings;
using velarc::WheelForceFeedback;

namespace {

// Checks WheelForceFeedback with a wheel that is never opened, so only its arithmetic, its timers
// and its state are at work. The Rig supplies steering and streaming through callbacks and
// collects each save in a list. Tests call setters and handlers directly, and run the event loop
// only where a timer has to fire.
struct Rig
{
    InputDevice wheel; // never opened
    float steering = 0.0f;
    bool streaming = false;
    QList<WheelFfbSettings> saved;
    WheelForceFeedback ffb{&wheel,
                           {[this] { return steering; }, [this] { return streaming; },
                            [this](const WheelFfbSettings &s) { saved << s; }},
                           nullptr};
};

} // namespace

class TestWheelForceFeedback : public QObject
{
    Q_OBJECT

private slots:
    void loadClampsAndDoesNotSave()
    {
        Rig r;
        WheelFfbSettings s;
        s.strength = std::numeric_limits<float>::quiet_NaN();
        s.centering = 3.0f;
        s.feel.smoothing = -1.0f;
        // With no delay a wrongly started save would be due at once, but the loop does not run
        // here, so the test looks for the active single-shot timer as well as an empty list.
        r.ffb.setSaveDelayMs(0);
        r.ffb.load(s);
        QCOMPARE(r.ffb.settings().strength, WheelFfbSettings{}.strength);
        QCOMPARE(r.ffb.settings().centering, 1.0f);
        QCOMPARE(r.ffb.settings().feel.smoothing, 0.0f);
        for (QTimer *t : r.ffb.findChildren<QTimer *>())
            QVERIFY(!(t->isSingleShot() && t->isActive())); // no save pending
        QVERIFY(r.saved.isEmpty());
    }

    void changesAreSavedOnceAfterTheDelay()
    {
        Rig r;
        r.ffb.setSaveDelayMs(0);
        r.ffb.setStrength(0.8f);
        r.ffb.setCentering(0.2f);
        r.ffb.setAutoEngage(true);
        // The three setters run before the event loop does, so they share one pending save that
        // holds the last value of each.
        QTRY_COMPARE(r.saved.size(), 1);
        QCOMPARE(r.saved.at(0).strength, 0.8f);
        QCOMPARE(r.saved.at(0).centering, 0.2f);
        QVERIFY(r.saved.at(0).autoEngage);
    }

    void pendingSaveIsFlushed()
    {
        Rig r;
        r.ffb.setStrength(0.6f); // the real 500 ms delay
        QVERIFY(r.saved.isEmpty());
        r.ffb.flushPendingSave();
        QCOMPARE(r.saved.size(), 1);
        // Nothing is pending after the first flush, so a second one must not save again.
        r.ffb.flushPendingSave();
        QCOMPARE(r.saved.size(), 1);
    }

    void receiverStateFollowsStreamAndMotion()
    {
        Rig r;
        QSignalSpy states(&r.ffb, &WheelForceFeedback::receiverStateChanged);
        r.ffb.streamStarted();
        QCOMPARE(r.ffb.receiverState(), ReceiverFfbState::Checking);
        r.ffb.streamStopped();
        QCOMPARE(r.ffb.receiverState(), ReceiverFfbState::Unknown);

        r.ffb.setReceiverWindowMs(0);
        r.ffb.streamStarted();
        QTRY_COMPARE(r.ffb.receiverState(), ReceiverFfbState::Missing);
        r.ffb.streamStopped(); // only "checking" goes back to unknown
        QCOMPARE(r.ffb.receiverState(), ReceiverFfbState::Missing);

        r.ffb.onCarMotion(0.0f, 0.0f, 1.0f, 0);
        QCOMPARE(r.ffb.receiverState(), ReceiverFfbState::Detected);
        r.ffb.transmitterClosed();
        QCOMPARE(r.ffb.receiverState(), ReceiverFfbState::Unknown);
        // Checking, Unknown, Checking, Missing, Detected, Unknown make six. Stopping the stream
        // while Missing changes nothing and so emits nothing.
        QCOMPARE(states.count(), 6);
    }

    void corneringPullsAgainstTheLateralForce()
    {
        Rig r;
        QSignalSpy level(&r.ffb, &WheelForceFeedback::levelChanged);
        r.ffb.onCarMotion(0.0f, 1.0f, 0.0f, 0);
        for (int i = 0; i < 20; ++i)
            r.ffb.onTick();
        QVERIFY(!level.isEmpty());
        // A lateral force of +1 must give a negative level, and the twenty ticks give it time to
        // build up past -0.3.
        QVERIFY(level.last().at(0).toFloat() < -0.3f);
    }

    void shapeLiftsSmallForcesAndScalesByStrength()
    {
        Rig r;
        r.ffb.setStrength(1.0f);
        QCOMPARE(r.ffb.shapeForce(0.0f), 0.0f);
        QCOMPARE(r.ffb.shapeForce(std::numeric_limits<float>::quiet_NaN()), 0.0f);
        // A small force is lifted by 0.08 and the rest scaled by 0.92, so 0.02 becomes 0.0984 and
        // 1 stays 1. Exactly zero is not lifted, or the wheel would pull at rest.
        QVERIFY(qAbs(r.ffb.shapeForce(0.02f) - (0.92f * 0.02f + 0.08f)) < 1e-6f);
        QCOMPARE(r.ffb.shapeForce(-1.0f), -1.0f);
        r.ffb.setStrength(0.5f);
        QVERIFY(r.ffb.shapeForce(1.0f) < 0.55f);
        QVERIFY(!r.ffb.isSupported());
        QVERIFY(!r.ffb.setForce(0.5f));
        QVERIFY(!r.ffb.enable());
        QVERIFY(!r.ffb.isEnabled());
    }
};

QTEST_GUILESS_MAIN(TestWheelForceFeedback)
#include "tst_wheelforcefeedback.moc"
