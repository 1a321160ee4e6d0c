// Telemetry intake on its own, fed frames directly: the car-motion loss
// count, the wrapper frame, the attitude inversions, the older receiver's
// motion and the car link.
#include "core/crsfprotocol.h"
#include "core/telemetryintake.h"
#include "link/receiverconfigmanager.h"
#include "motion/motiontelemetrysender.h"
#include "profiles/profilemanager.h"
#include "sim/crsfreference.h"
#include "sim/tempenvironment.h"

#include <QSignalSpy>
#include <QtTest>

namespace ref = kivotest::crsf;
using velarc::CrsfProtocol;
using velarc::TelemetryIntake;

namespace {

// The order of the members matters: the intake holds pointers to the three objects above it, so it
// must be built after them and destroyed before them.
struct Rig
{
    kivotest::TempEnvironment env;
    velarc::ProfileManager profiles;
    velarc::ReceiverConfigManager receiverConfig{&profiles, nullptr};
    velarc::MotionTelemetrySender sender;
    TelemetryIntake intake{&profiles, &receiverConfig, &sender, nullptr};
};

} // namespace

// Frames go straight into onFrame() and the signals are read from spies right after the call,
// without waiting. Only the car link test needs the event loop, because there the passing of time
// is what is tested.
class TestTelemetryIntake : public QObject
{
    Q_OBJECT

private slots:
    void lostFramesFollowTheSequence_data()
    {
        QTest::addColumn<QList<int>>("sequences");
        QTest::addColumn<QList<int>>("lost");
        // The first frame has no predecessor and so reports no loss.
        QTest::newRow("in order") << QList<int>{10, 11, 12} << QList<int>{0, 0, 0};
        QTest::newRow("two missing") << QList<int>{10, 11, 14} << QList<int>{0, 0, 2};
        // Sequence numbers are one byte wide, so the loss is the difference less one, modulo 256:
        // from 254 to 1 the numbers 255 and 0 are missing, which makes 2.
        QTest::newRow("across the wrap") << QList<int>{254, 1} << QList<int>{0, 2};
        // Taken literally this would be 89 lost frames; a jump that large counts as a new start
        // instead.
        QTest::newRow("a restart is no loss") << QList<int>{10, 100} << QList<int>{0, 0};
        // The same number again would be 255 lost frames modulo 256, so it falls under the same
        // rule.
        QTest::newRow("repeat reads as a restart") << QList<int>{10, 10} << QList<int>{0, 0};
    }

    void lostFramesFollowTheSequence()
    {
        QFETCH(QList<int>, sequences);
        QFETCH(QList<int>, lost);
        Rig r;
        QSignalSpy samples(&r.intake, &TelemetryIntake::motionSample);
        for (int seq : sequences)
            r.intake.onFrame(CrsfProtocol::kTypeCarMotion, ref::carMotionPayload(quint8(seq), 100, 200, 1000));
        // Each frame gives one sample, restarts and repeats included. The check also guards the
        // indexing below.
        QCOMPARE(samples.size(), lost.size());
        for (int i = 0; i < lost.size(); ++i)
            QCOMPARE(samples.at(i).at(3).toInt(), lost.at(i));
    }

    void aNewStreamStartsTheCountAfresh()
    {
        Rig r;
        QSignalSpy samples(&r.intake, &TelemetryIntake::motionSample);
        r.intake.onFrame(CrsfProtocol::kTypeCarMotion, ref::carMotionPayload(10, 0, 0, 0));
        // From 10 to 20 nine numbers are missing. After the restart, 20 is a first frame again and
        // reports none.
        r.intake.restartMotionSequence();
        r.intake.onFrame(CrsfProtocol::kTypeCarMotion, ref::carMotionPayload(20, 0, 0, 0));
        QCOMPARE(samples.size(), 2);
        QCOMPARE(samples.at(1).at(3).toInt(), 0);
    }

    void wrapperFrameIsTakenAsCarMotion()
    {
        Rig r;
        QSignalSpy frames(&r.intake, &TelemetryIntake::frameReceived);
        QSignalSpy motion(&r.intake, &TelemetryIntake::carMotionReceived);
        const QByteArray inner = ref::carMotionPayload(3, 500, -250, 1000);
        // The two leading bytes are stripped, and both signals then behave as if the inner frame
        // had arrived by itself, with its own type and payload.
        r.intake.onFrame(CrsfProtocol::kTypeWrapper, QByteArray("\x01\xCA", 2) + inner);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).at(0).value<quint8>(), CrsfProtocol::kTypeCarMotion);
        QCOMPARE(frames.at(0).at(1).toByteArray(), inner);
        QCOMPARE(motion.size(), 1);
        // The payload carries thousandths: 500 becomes 0.5 and -250 becomes -0.25.
        QCOMPARE(motion.at(0).at(0).toFloat(), 0.5f);
        QCOMPARE(motion.at(0).at(1).toFloat(), -0.25f);

        r.intake.onFrame(CrsfProtocol::kTypeWrapper, QByteArray("\x01\xCB", 2) + inner);
        // With a different second byte the wrapper is dropped, so the count stays at one.
        QCOMPARE(frames.size(), 1);
    }

    void helicopterAttitudeTakesTheInversions()
    {
        Rig r;
        // Set after the intake was built, so the inversion must take effect without building a new
        // one.
        r.profiles.activeProfileMutable()->helicopterConfig.attitude.invertPitch = true;
        QSignalSpy heli(&r.intake, &TelemetryIntake::heliAttitudeReceived);
        QSignalSpy car(&r.intake, &TelemetryIntake::carAttitudeReceived);
        // Angles are in ten-thousandths of a radian: 15708 is 90 degrees and 5236 is 30 degrees.
        r.intake.onFrame(CrsfProtocol::kTypeAttitude, ref::attitudePayload(15708, 5236, 0));
        QCOMPARE(heli.size(), 1);
        // Only the helicopter's pitch changes sign, to -90. Its roll and the car's attitude from
        // the same frame stay as received.
        QVERIFY(qAbs(heli.at(0).at(0).toFloat() + 90.0f) < 0.01f);
        QVERIFY(qAbs(heli.at(0).at(1).toFloat() - 30.0f) < 0.01f);
        QVERIFY(qAbs(car.at(0).at(0).toFloat() - 90.0f) < 0.01f);
        float pitch = 0.0f;
        // The stored attitude is the inverted one, and a caller may pass null for the angles it
        // does not need.
        QVERIFY(r.intake.lastHeliAttitude(&pitch, nullptr, nullptr));
        QVERIFY(pitch < -89.0f);
    }

    void olderReceiverSendsItsMotionInTheBatteryFrame()
    {
        Rig r;
        // In mode 0 the battery frame is read as motion, which the rest of the test relies on.
        QCOMPARE(r.intake.receiverTelemetryMode(), 0);
        QSignalSpy samples(&r.intake, &TelemetryIntake::motionSample);
        r.intake.onFrame(CrsfProtocol::kTypeBattery, QByteArray::fromHex("03d4ff9c000f"));
        QCOMPARE(samples.size(), 1);
        // 9.80 m/s² to the right is one g, with the sign of the car's frame.
        QVERIFY(qAbs(samples.at(0).at(1).toFloat() + 0.99934f) < 1e-4f);
        QCOMPARE(samples.at(0).at(0).toFloat(), 0.0f);
    }

    void carLinkRisesWithQualityAndFallsWithSilence()
    {
        Rig r;
        r.intake.setCarLinkTimes(10, 50, 2000);
        QSignalSpy link(&r.intake, &TelemetryIntake::carLinkChanged);
        velarc::LinkStatistics stats;
        r.intake.onLinkStatistics(stats); // quality 0 is no link
        QVERIFY(!r.intake.isCarLinked());
        // Statistics count as received even when their quality gives no link.
        QVERIFY(r.intake.hasLinkStatistics());
        stats.uplinkLinkQuality = 90;
        r.intake.onLinkStatistics(stats);
        QVERIFY(r.intake.isCarLinked());
        // No more statistics arrive, so the link has to drop by timeout while this wait runs the
        // event loop.
        QTRY_VERIFY(!r.intake.isCarLinked());
        // One rise and one fall; the first report with quality 0 changed nothing and sent no
        // signal.
        QCOMPARE(link.size(), 2);
    }
};

// No GUI is needed, but the car link test depends on the event loop for its timeout.
QTEST_GUILESS_MAIN(TestTelemetryIntake)
#include "tst_telemetryintake.moc"
