// Button and shifter detection on their own, on virtual devices.
#include "core/inputdetection.h"
#include "core/inputdevice.h"
#include "platform/virtualgamecontrollers.h"

#include <QSignalSpy>
#include <QtTest>

using velarc::InputDetection;
using velarc::InputDevice;
using velarc::platform::VirtualDeviceSpec;
using velarc::platform::VirtualGameControllers;

namespace {

// Gives each test fresh virtual hardware with one wheel and one shifter. Member order matters:
// detection holds a pointer to shifter and hands out one to wheel, so it is declared after both
// and destroyed before them. Its lookup also captures this, so a Rig must stay where it was built.
struct Rig
{
    Rig()
    {
        auto &v = VirtualGameControllers::instance();
        // The virtual controllers are one shared instance, so devices left by an earlier test
        // would shift the indexes opened below: after the reset the wheel is 0 and the shifter 1.
        v.reset();
        VirtualDeviceSpec w, s;
        w.instanceName = QStringLiteral("Wheel");
        s.instanceName = QStringLiteral("Shifter");
        wheelId = v.addDevice(w);
        shifterId = v.addDevice(s);
        wheelOk = wheel.initDirectInput() && wheel.open(0);
        shifterOk = shifter.initDirectInput() && shifter.open(1);
    }
    ~Rig() { VirtualGameControllers::instance().reset(); }

    QUuid wheelId, shifterId;
    InputDevice wheel, shifter;
    bool wheelOk = false, shifterOk = false;
    // Only "wheelbase" resolves to a device; every other name gives a null pointer, which the
    // first test relies on.
    InputDetection detection{[this](const QString &name) -> InputDevice * {
                                 return name == QLatin1String("wheelbase") ? &wheel : nullptr;
                             },
                             &shifter, nullptr};
    void press(const QUuid &id, int button, bool down)
    {
        VirtualGameControllers::instance().setButton(id, button, down);
    }
};

} // namespace

class TestInputDetection : public QObject
{
    Q_OBJECT

private slots:
    // The result is checked without running an event loop, so the failure, button -1, has to be
    // emitted inside the start call itself.
    void unknownOrClosedDeviceFailsAtOnce()
    {
        Rig r;
        QSignalSpy result(&r.detection, &InputDetection::buttonDetectionResult);
        r.detection.startButtonDetection(QStringLiteral("pedals"));
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).toInt(), -1);
        QVERIFY(!r.detection.isButtonDetectionActive());
    }

    void aButtonHeldAtTheStartCountsOnlyAfterItsRelease()
    {
        Rig r;
        QVERIFY(r.wheelOk);
        r.press(r.wheelId, 3, true);
        // Polls until the press has passed the debounce, so the wheel already reports button 3 as
        // held when detection starts.
        for (int i = 0; i < InputDevice::DebouncePolls; ++i)
            r.wheel.poll();
        QSignalSpy result(&r.detection, &InputDetection::buttonDetectionResult);
        r.detection.startButtonDetection(QStringLiteral("wheelbase"));
        QVERIFY(r.detection.isButtonDetectionActive());
        // Three times the debounce length leaves ample room for a wrong result to show up. The
        // poll is called directly, so the test doesn't depend on timer speed.
        for (int i = 0; i < 3 * InputDevice::DebouncePolls; ++i)
            r.detection.onButtonPoll();
        QVERIFY(result.isEmpty());
        r.press(r.wheelId, 3, false);
        // The release must be polled too, or detection would never see the button up and the next
        // press would not count as new.
        for (int i = 0; i < 3 * InputDevice::DebouncePolls; ++i)
            r.detection.onButtonPoll();
        QVERIFY(result.isEmpty());
        r.press(r.wheelId, 3, true);
        for (int i = 0; i < 3 * InputDevice::DebouncePolls && result.isEmpty(); ++i)
            r.detection.onButtonPoll();
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).toInt(), 3);
        QVERIFY(result.at(0).at(1).toBool());
        QVERIFY(!r.detection.isButtonDetectionActive());
    }

    void cancelFromTheStartSignalStartsNoTimers()
    {
        Rig r;
        QVERIFY(r.wheelOk);
        // The connection is direct, so the cancel runs in the middle of startButtonDetection,
        // which must notice it once the signal returns.
        connect(&r.detection, &InputDetection::buttonDetectionStarted, &r.detection,
                [&r] { r.detection.cancelButtonDetection(); });
        r.detection.startButtonDetection(QStringLiteral("wheelbase"));
        QVERIFY(!r.detection.isButtonDetectionActive());
        for (QTimer *t : r.detection.findChildren<QTimer *>())
            QVERIFY(!t->isActive());
    }

    void silenceTimesOut()
    {
        Rig r;
        QVERIFY(r.shifterOk);
        // Zero timeouts let the silent detection end as soon as QTRY_COMPARE runs the event loop.
        r.detection.setTimeouts(0, 0);
        QSignalSpy result(&r.detection, &InputDetection::shifterDetectionResult);
        r.detection.startShifterDetection(4);
        QTRY_COMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).toInt(), 4);
        QCOMPARE(result.at(0).at(2).toBool(), false);
        QCOMPARE(r.detection.shifterDetectionPosition(), -1);
    }

    void shifterButtonIsLearnedBeforeTheResult()
    {
        Rig r;
        QVERIFY(r.shifterOk);
        QStringList order;
        connect(&r.detection, &InputDetection::shifterButtonLearned, &r.detection,
                [&](int position, int button) { order << QStringLiteral("learned %1 %2").arg(position).arg(button); });
        connect(&r.detection, &InputDetection::shifterDetectionResult, &r.detection,
                [&](int position, int button, bool ok) {
                    order << QStringLiteral("result %1 %2 %3").arg(position).arg(button).arg(ok);
                });
        r.detection.startShifterDetection(2);
        r.press(r.shifterId, 5, true);
        // The loop stops at the first recorded signal, so both entries must come from the same
        // poll, "learned" first. The final 1 is the ok flag as text.
        for (int i = 0; i < 3 * InputDevice::DebouncePolls && order.isEmpty(); ++i)
            r.detection.onShifterPoll();
        QCOMPARE(order, (QStringList{"learned 2 5", "result 2 5 1"}));
    }
};

QTEST_GUILESS_MAIN(TestInputDetection)
#include "tst_inputdetection.moc"
