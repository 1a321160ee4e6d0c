/*
 * Drives a telemetry sender with fed samples and checks what comes out, either as UDP datagrams on
 * a loopback socket or as the preview snapshot. Where exact numbers matter, the clock is a plain
 * counter: a test feeds samples, steps the counter, runs the tick by hand, then reads one packet
 * or the snapshot. Expected values are therefore worked out from tick counts, step lengths and
 * filter factors. Tests of defaults and stored settings build the sender directly, because the
 * shared fixture overrides the target and tick interval they look at. Settings must be written
 * before the sender exists, since it picks them up during construction.
 */
#include "motion/motiontelemetrysender.h"
#include "sim/tempenvironment.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using velarc::MotionTelemetrySender;

namespace {

using Packet = std::array<float, 66>;

// Receives the stream on a loopback port of its own.
struct Receiver
{
    // Binding to port 0 lets the system choose a free port, so parallel runs don't collide; the
    // sender has to be pointed at `port` afterwards.
    QUdpSocket socket;
    quint16 port = 0;

    Receiver()
    {
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        port = socket.localPort();
    }

    // The next datagram, decoded; its size is checked by the caller through `size`.
    bool next(Packet &packet, int *size = nullptr, int timeoutMs = 2000)
    {
        // The queue is checked before waiting because a datagram may already have arrived, and
        // then there may be no new arrival to wake the wait.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(timeoutMs))
            return false;
        QByteArray data(int(socket.pendingDatagramSize()), 0);
        socket.readDatagram(data.data(), data.size());
        if (size)
            *size = int(data.size());
        // 264 bytes are 66 floats of 4 bytes. Any other length fails, but only after `size` has
        // been set, so the caller can still report it.
        if (data.size() != 264)
            return false;
        for (int i = 0; i < 66; ++i) {
            // Bytes are turned into host order as an integer and then copied bit for bit into the
            // float, which keeps the decoding right on big-endian hosts too.
            const quint32 bits = qFromLittleEndian<quint32>(data.constData() + 4 * i);
            std::memcpy(&packet[size_t(i)], &bits, 4);
        }
        return true;
    }

    // Tells the truth only once earlier packets have been read, as a leftover datagram counts as
    // noise. It costs the full `ms` when nothing arrives.
    bool quiet(int ms = 50) { return !socket.waitForReadyRead(ms) && !socket.hasPendingDatagrams(); }
};

// A sender on a fake clock whose tick runs only when the test says so.
struct Rig
{
    // Members are built in this order and destroyed in reverse: the environment exists before the
    // sender reads its settings, and the sender goes before the receiver and the clock value it
    // refers to.
    kivotest::TempEnvironment env;
    Receiver rx;
    qint64 nowMs = 100000;
    std::unique_ptr<MotionTelemetrySender> sender;

    Rig()
    {
        sender = std::make_unique<MotionTelemetrySender>();
        sender->setClock([this] { return nowMs; });
        // One hour: the timer can be active, and be tested for that, without firing during a test.
        sender->setTickInterval(3600 * 1000);
        sender->setTarget(QStringLiteral("127.0.0.1"), rx.port);
    }

    // Looks the timer up by object name, so renaming it in the sender yields null here.
    QTimer *timer() { return sender->findChild<QTimer *>(QStringLiteral("motionTelemetryTick")); }

    void tick(int n = 1, int stepMs = 16)
    {
        // Time moves before the tick, so each tick sees a step of `stepMs`. The slot is called
        // directly by name, which works whether or not the timer is running.
        for (int i = 0; i < n; ++i) {
            nowMs += stepMs;
            QMetaObject::invokeMethod(sender.get(), "onTick", Qt::DirectConnection);
        }
    }

    // One tick that sends, and its packet.
    bool packet(Packet &p, int stepMs = 16)
    {
        // Expects an empty queue beforehand. Ticks whose packets were not read would make this
        // return an older packet than the one just sent.
        tick(1, stepMs);
        return rx.next(p);
    }
};

// The tolerance is absolute, not relative. A NaN on either side compares false, so it fails the
// check instead of slipping through.
bool near(float a, float b, float tolerance = 1e-4f)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

// Each test builds its own environment and sender, so none relies on another having run. A slot
// ending in `_data` supplies the rows for the slot of the same name.
class TestMotionTelemetrySender : public QObject
{
    Q_OBJECT
private slots:
    void freshInstallSendsNothing()
    {
        kivotest::TempEnvironment env;
        MotionTelemetrySender sender;
        QVERIFY(!sender.isEnabled());
        QCOMPARE(sender.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(sender.port(), quint16(20777));
        QCOMPARE(sender.packetsSent(), 0);
        // -1 stands for no motion sample yet, which keeps it apart from an age of 0 ms.
        QCOMPARE(sender.telemetryAgeMs(), -1);
        QVERIFY(!sender.controlsProvider);
        auto *timer = sender.findChild<QTimer *>(QStringLiteral("motionTelemetryTick"));
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 16);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    }

    void firstPacketLayout()
    {
        Rig rig;
        QSignalSpy changed(rig.sender.get(), &MotionTelemetrySender::enabledChanged);
        rig.sender->setEnabled(true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QVERIFY(rig.timer()->isActive());

        Packet p{};
        int size = 0;
        rig.tick();
        QVERIFY(rig.rx.next(p, &size));
        QCOMPARE(size, 264);
        // The first packet already counts one 16 ms step, so the stream starts at 0.016 and not at
        // 0.
        QCOMPARE(p[0], 0.016f);
        QCOMPARE(p[1], 0.016f);
        // 800 and 100 are also the values p[37] takes at full and zero throttle in the controls
        // test.
        QCOMPARE(p[63], 800.0f);
        QCOMPARE(p[64], 100.0f);
        QCOMPARE(p[65], 6.0f);
        QCOMPARE(p[37], 100.0f); // no controls source
        // At rest: level and pointing ahead.
        QCOMPARE(p[11], 1.0f);
        QCOMPARE(p[16], 1.0f);
        for (int i : {12, 13, 14, 15})
            QCOMPARE(p[size_t(i)], 0.0f);
        // Sweeps the 54 floats not checked above, which must be exactly zero at rest. A newly
        // filled field with a resting value needs its index added to the skip list; a failure
        // prints the index.
        for (int i = 0; i < 66; ++i) {
            if (i <= 1 || (i >= 11 && i <= 16) || i == 37 || i >= 63)
                continue;
            QVERIFY2(p[size_t(i)] == 0.0f, qPrintable(QString::number(i)));
        }
        QCOMPARE(rig.sender->packetsSent(), 1);

        // Both setters store their values at once: a separate settings object sees the switch, and
        // the port that the fixture set.
        QSettings settings;
        settings.beginGroup(QStringLiteral("motionTelemetry"));
        QCOMPARE(settings.value("enabled").toBool(), true);
        QCOMPARE(settings.value("host").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings.value("port").toUInt(), uint(rig.rx.port));
    }

    void switchingOnTwiceChangesNothing()
    {
        Rig rig;
        rig.sender->setEnabled(true);
        Packet p{};
        QVERIFY(rig.packet(p));
        QVERIFY(rig.packet(p));
        QCOMPARE(rig.sender->packetsSent(), 2);
        // The spy starts after the first switch-on, so it counts 0 for the repeated call and 1
        // once sending is switched off.
        QSignalSpy changed(rig.sender.get(), &MotionTelemetrySender::enabledChanged);
        rig.sender->setEnabled(true);
        QCOMPARE(changed.size(), 0);
        QVERIFY(rig.packet(p));
        // Three ticks of 16 ms make 0.048. A restart on the second call would give 0.016 here.
        QCOMPARE(p[0], 0.048f); // the stream clock kept running
        QCOMPARE(rig.sender->packetsSent(), 3);

        rig.sender->setEnabled(false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!rig.timer()->isActive());
        QCOMPARE(rig.sender->packetsSent(), 3); // kept after switching off
        // The tick is forced although the timer has stopped, which shows that the tick itself
        // sends nothing while switched off.
        rig.tick();
        QVERIFY(rig.rx.quiet());

        rig.sender->setEnabled(true); // a fresh stream
        QCOMPARE(rig.sender->packetsSent(), 0);
        QVERIFY(rig.packet(p));
        QCOMPARE(p[0], 0.016f);
    }

    void controls_data()
    {
        QTest::addColumn<int>("gear");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("gearSent");
        QTest::addColumn<float>("engine");
        // Reverse is the one gear here that is translated, from -1 to 10; the others go out as
        // they are.
        QTest::newRow("reverse") << -1 << 0.0f << 10.0f << 100.0f;
        QTest::newRow("neutral") << 0 << 0.0f << 0.0f << 100.0f;
        QTest::newRow("third, full throttle") << 3 << 1.0f << 3.0f << 800.0f;
        // The engine value runs linearly from 100 to 800 with throttle: 100 + 0.5 · 700 = 450.
        QTest::newRow("seventh, half throttle") << 7 << 0.5f << 7.0f << 450.0f;
    }

    void controls()
    {
        QFETCH(int, gear);
        QFETCH(float, throttle);
        QFETCH(float, gearSent);
        QFETCH(float, engine);
        Rig rig;
        int calls = 0;
        rig.sender->setControlsProvider([&] {
            ++calls;
            MotionTelemetrySender::Controls c;
            // The four pedal and steering values differ within each row, so two swapped packet
            // indices would show up below.
            c.steering = -0.25f;
            c.throttle = throttle;
            c.brake = 0.75f;
            c.clutch = 0.5f;
            c.gear = gear;
            return c;
        });
        rig.tick(3); // not sending: the source is not asked
        QCOMPARE(calls, 0);
        rig.sender->setEnabled(true);
        Packet p{};
        QVERIFY(rig.packet(p));
        // One packet asks the source exactly once, even though ticks ran before sending was
        // switched on.
        QCOMPARE(calls, 1);
        QCOMPARE(p[29], throttle);
        QCOMPARE(p[30], -0.25f);
        QCOMPARE(p[31], 0.75f);
        QCOMPARE(p[32], 0.5f);
        QCOMPARE(p[33], gearSent);
        QCOMPARE(p[37], engine);
    }

    void yawUnwrapsAcrossTheSeam()
    {
        Rig rig;
        rig.sender->feedAttitude(0, 0, 179); // seeds: moves nothing
        rig.tick();
        QCOMPARE(rig.sender->previewSnapshot().yawDeg, 0.0f);
        rig.sender->feedAttitude(0, 0, -179); // +2°, not -358°
        rig.tick();
        // One tick closes 0.08 of the gap to the target, so the first step towards 2° is 0.16°.
        QVERIFY(near(rig.sender->previewSnapshot().yawDeg, 2.0f * 0.08f));
        // Repeating the same yaw adds a difference of 0 but keeps the attitude live; the loop
        // lasts 3.2 s, well past the one-second limit. By the end 0.92^201 of the gap is left, far
        // below the tolerance.
        for (int i = 0; i < 200; ++i) {
            rig.sender->feedAttitude(0, 0, -179);
            rig.tick();
        }
        QVERIFY(near(rig.sender->previewSnapshot().yawDeg, 2.0f, 1e-3f));
    }

    void staleAttitudeReseedsTheHeading()
    {
        Rig rig;
        rig.sender->feedAttitude(10, -20, 0);
        // The second sample moves the heading target by 90°, while pitch and roll are taken as
        // absolute angles.
        rig.sender->feedAttitude(10, -20, 90);
        for (int i = 0; i < 20; ++i)
            rig.tick();
        auto s = rig.sender->previewSnapshot();
        QVERIFY(s.attitudeLive);
        QVERIFY(s.yawDeg > 10.0f);
        QVERIFY(s.pitchDeg > 5.0f);
        QVERIFY(s.rollDeg < -10.0f);
        // After 20 ticks about 0.92^20 = 0.19 of the 90° is still to come. The exact comparison
        // further down shows that this rest is dropped when the attitude goes stale, not caught up
        // later.
        const float heading = s.yawDeg;

        rig.tick(1, 1001); // more than a second without a sample
        s = rig.sender->previewSnapshot();
        QVERIFY(!s.attitudeLive);
        // Pitch and roll glide back to level; the heading holds.
        for (int i = 0; i < 100; ++i)
            rig.tick();
        s = rig.sender->previewSnapshot();
        QVERIFY(std::fabs(s.pitchDeg) < 0.01f);
        QVERIFY(std::fabs(s.rollDeg) < 0.01f);
        QCOMPARE(s.yawDeg, heading);

        // The next sample only seeds, whatever its yaw; differences move it.
        rig.sender->feedAttitude(0, 0, -120);
        rig.tick(30);
        QVERIFY(near(rig.sender->previewSnapshot().yawDeg, heading, 1e-3f));
        QVERIFY(rig.sender->previewSnapshot().attitudeLive);
        // From -120 to -110 is +10°, added to the heading held through the gap and not to the
        // sensor's own yaw.
        rig.sender->feedAttitude(0, 0, -110);
        for (int i = 0; i < 300; ++i) {
            rig.sender->feedAttitude(0, 0, -110);
            rig.tick();
        }
        QVERIFY(near(rig.sender->previewSnapshot().yawDeg, heading + 10.0f, 1e-2f));
    }

    void yawRateTurnsTheHeadingWhileAttitudeIsStale()
    {
        Rig rig;
        float previous = 0.0f;
        bool wrapped = false;
        // 300 ticks at 1 rad/s turn about 275°, enough to cross 180° once but not twice.
        for (int i = 0; i < 300; ++i) {
            rig.sender->feedMotion(0, 0, 0); // keeps the yaw rate fresh
            rig.sender->feedYawRate(1.0f);
            rig.tick();
            const float yaw = rig.sender->previewSnapshot().yawDeg;
            if (i == 0)
                QVERIFY(near(yaw, 0.25f * 0.016f * 57.29578f));
            QVERIFY(yaw >= -180.0f && yaw <= 180.0f);
            // The yaw may drop only at the seam, from above 170° to below -170°. Any other drop
            // means it turned the wrong way.
            if (yaw < previous) {
                QVERIFY(previous > 170.0f && yaw < -170.0f);
                wrapped = true;
            } else if (i > 0) {
                QVERIFY(yaw - previous <= 1.0f * 0.016f * 57.29578f + 1e-3f); // at most 1 rad/s
            }
            previous = yaw;
        }
        QVERIFY(wrapped); // π rad at 1 rad/s is passed after about 3.2 s

        // Without acceleration samples the yaw rate lapses too.
        rig.tick(1, 301);
        for (int i = 0; i < 100; ++i)
            rig.tick();
        // The rate fades out over the 100 ticks before this, so ten more must leave the heading
        // where it is.
        const float settled = rig.sender->previewSnapshot().yawDeg;
        rig.tick(10);
        QVERIFY(near(rig.sender->previewSnapshot().yawDeg, settled, 1e-3f));
    }

    void lostMotionDecays()
    {
        Rig rig;
        rig.sender->setEnabled(true);
        Packet p{};
        // Each tick leaves 0.75 of the gap to the fed value, so after 40 ticks the packet has
        // settled on it.
        for (int i = 0; i < 40; ++i) {
            rig.sender->feedMotion(0.5f, -1.0f, 1.0f);
            QVERIFY(rig.packet(p));
        }
        QVERIFY(near(p[35], 0.5f, 1e-3f));
        QVERIFY(near(p[34], -1.0f, 1e-3f));
        QVERIFY(p[9] > 0.1f);
        QCOMPARE(p[9], rig.sender->previewSnapshot().verticalVelocity);
        QVERIFY(rig.sender->previewSnapshot().motionLive);
        QCOMPARE(rig.sender->telemetryAgeMs(), 16); // fed, then one tick later

        // Together with the next tick, at 302 ms, this pins the limit between fresh and lost to
        // that narrow range.
        rig.tick(1, 270); // 286 ms since the sample: still fresh, nothing decays yet
        QVERIFY(rig.rx.next(p));
        QVERIFY(near(p[34], -1.0f, 1e-3f));
        QVERIFY(rig.sender->previewSnapshot().motionLive);
        QCOMPARE(rig.sender->telemetryAgeMs(), 286);

        Packet before = p;
        for (int i = 0; i < 5; ++i) {
            // Taken before the tick, because the expected velocity starts from the vertical value
            // as it was before this step.
            auto s = rig.sender->previewSnapshot();
            QVERIFY(rig.packet(p));
            QVERIFY(near(p[34], before[34] * 0.75f, 1e-5f));
            QVERIFY(near(p[35], before[35] * 0.75f, 1e-5f));
            // Order matters: the acceleration decays first, and the decayed value is then
            // integrated over 16 ms and added to 0.97 of the old velocity. Integrating before the
            // decay would miss the tolerance.
            const float vert = s.vertG * 0.75f;
            QVERIFY(near(p[9], vert * 9.80665f * 0.016f + before[9] * 0.97f, 1e-5f));
            before = p;
        }
        QVERIFY(!rig.sender->previewSnapshot().motionLive);
        QCOMPARE(rig.sender->telemetryAgeMs(), 286 + 5 * 16);
        rig.tick(200);
        QVERIFY(std::fabs(rig.sender->previewSnapshot().latG) < 1e-6f);
        QVERIFY(rig.sender->telemetryAgeMs() > 3000); // grows, never back to -1
    }

    void hostNameSendsToLocalHost()
    {
        Rig rig;
        // Names under .example don't resolve, so a packet reaching the loopback receiver shows
        // where a non-numeric host is sent. The name itself is still reported and stored as given.
        rig.sender->setTarget(QStringLiteral("motion-rig.example"), rig.rx.port);
        QCOMPARE(rig.sender->host(), QStringLiteral("motion-rig.example"));
        QCOMPARE(rig.sender->port(), rig.rx.port);
        rig.sender->setEnabled(true);
        Packet p{};
        QVERIFY(rig.packet(p));
        QCOMPARE(rig.sender->packetsSent(), 1);
        QSettings settings;
        QCOMPARE(settings.value("motionTelemetry/host").toString(), QStringLiteral("motion-rig.example"));
    }

    void previewHoldsTheTick()
    {
        Rig rig;
        int calls = 0;
        rig.sender->controlsProvider = [&] {
            ++calls;
            return MotionTelemetrySender::Controls{};
        };
        // If this took the count to -1, the next acquire would only bring it back to 0 and the
        // timer would not start.
        rig.sender->releasePreview(); // never below zero
        rig.sender->acquirePreview();
        QVERIFY(rig.timer()->isActive());
        rig.sender->acquirePreview();
        rig.sender->feedMotion(0, 1, 0);
        rig.tick(3);
        // With a factor of 0.25 three ticks reach 1 - 0.75³ = 0.58, while two would reach 0.44, so
        // each of the three must have run the filters.
        QVERIFY(rig.sender->previewSnapshot().latG > 0.5f); // filters run
        QVERIFY(rig.rx.quiet());
        QCOMPARE(calls, 0);
        rig.sender->releasePreview();
        QVERIFY(rig.timer()->isActive());
        rig.sender->releasePreview();
        QVERIFY(!rig.timer()->isActive());

        // Sending on holds it too.
        rig.sender->acquirePreview();
        // Preview and sending hold the timer independently: it stops only when the preview count
        // is zero and sending is off.
        rig.sender->setEnabled(true);
        rig.sender->releasePreview();
        QVERIFY(rig.timer()->isActive());
        rig.sender->setEnabled(false);
        QVERIFY(!rig.timer()->isActive());
    }

    void firstStepAfterAPauseIsShort()
    {
        Rig rig;
        // Counting the pause as one step would give 0.25 · 9.80665 · 100 = 245 instead of 0.039.
        rig.nowMs += 100000; // a long pause with the tick stopped
        rig.sender->acquirePreview();
        rig.sender->feedMotion(0, 0, 1);
        rig.tick();
        // v = 0.25 g · 9.80665 · dt with dt = 16 ms, not the pause.
        QVERIFY(near(rig.sender->previewSnapshot().verticalVelocity, 0.25f * 9.80665f * 0.016f, 1e-6f));
    }

    void storedSwitchStreamsFromStart()
    {
        kivotest::TempEnvironment env;
        Receiver rx;
        {
            // The inner scope ends the settings object, and so writes its values out, before the
            // sender is built.
            QSettings settings;
            settings.beginGroup(QStringLiteral("motionTelemetry"));
            settings.setValue("enabled", true);
            settings.setValue("host", "127.0.0.1");
            settings.setValue("port", uint(rx.port));
        }
        MotionTelemetrySender sender;
        QVERIFY(sender.isEnabled());
        QCOMPARE(sender.port(), rx.port);
        auto *timer = sender.findChild<QTimer *>(QStringLiteral("motionTelemetryTick"));
        QVERIFY(timer->isActive());
        // Real ticks, real clock.
        QTRY_VERIFY_WITH_TIMEOUT(rx.socket.hasPendingDatagrams(), 2000);
        Packet p{};
        int size = 0;
        // The wait before this spins the event loop, which the real timer needs in order to fire;
        // blocking on the socket alone would not run it. Datagrams queue up, so this reads the
        // earliest one.
        QVERIFY(rx.next(p, &size));
        QCOMPARE(size, 264);
        QVERIFY(p[0] >= 0.0f && p[0] < 1.0f);
        QVERIFY(sender.packetsSent() >= 1);
    }

    void damagedStoredPort_data()
    {
        QTest::addColumn<QVariant>("stored");
        // Cut down to 16 bits, 70000 would become 4464, a valid-looking port. The check has to
        // come before the narrowing.
        QTest::newRow("too big") << QVariant(70000);
        QTest::newRow("zero") << QVariant(0);
        QTest::newRow("text") << QVariant("abc");
    }

    void damagedStoredPort()
    {
        QFETCH(QVariant, stored);
        kivotest::TempEnvironment env;
        {
            QSettings settings;
            settings.setValue("motionTelemetry/port", stored);
        }
        MotionTelemetrySender sender;
        // Each damaged value gives the default port instead of 0 or a truncated number.
        QCOMPARE(sender.port(), quint16(20777));
        QVERIFY(!sender.isEnabled());
    }

    void nonFiniteSamplesAreDropped()
    {
        Rig rig;
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        rig.sender->setEnabled(true);
        rig.sender->feedAttitude(0, 0, 10);
        // One bad component is enough to drop a sample. The valid sample before these makes sure a
        // heading is already seeded when they arrive.
        rig.sender->feedAttitude(0, 0, inf);
        rig.sender->feedAttitude(nan, 0, 0);
        rig.sender->feedMotion(nan, 0, 0);
        rig.sender->feedYawRate(inf);
        Packet p{};
        QVERIFY(rig.packet(p));
        for (float v : p)
            QVERIFY(std::isfinite(v));
        // The age follows motion samples: the valid attitude sample does not start it, and neither
        // does the dropped motion sample.
        QCOMPARE(rig.sender->telemetryAgeMs(), -1);
        // A huge but finite jump still unwraps into one step of at most 180°.
        rig.sender->feedAttitude(0, 0, 1e30f);
        for (int i = 0; i < 300; ++i)
            rig.tick();
        const auto s = rig.sender->previewSnapshot();
        QVERIFY(std::isfinite(s.yawDeg));
        QVERIFY(s.yawDeg >= -180.0f && s.yawDeg <= 180.0f);
    }
};

// Supplies the application object that timers and sockets need, without a GUI. The include after
// it brings in the generated code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMotionTelemetrySender)
#include "tst_motiontelemetrysender.moc"
