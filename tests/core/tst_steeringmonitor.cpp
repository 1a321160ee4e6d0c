#include "core/steeringmonitor.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using velarc::SteeringHealth;
using velarc::SteeringMonitor;

namespace {

constexpr int FramesPerWindow = (SteeringMonitor::WindowMs + 6) / 7; // 215 frames of 7 ms

// Feeds one window of frames with the steering swinging by `steerAmp`, CH1 by
// `chAmp` and the pedal by `pedalAmp`.
void feedWindow(SteeringMonitor &m, float steerAmp, int chAmp, float pedalAmp, float steerBase = 0.0f,
                int left = 0, int center = 1024, int right = 2047)
{
    for (int i = 0; i < FramesPerWindow; ++i) {
        const float phase = std::sin(float(i) * 0.1f);
        m.update(steerBase + steerAmp * phase, 1024 + int(std::lround(chAmp * 0.5 * phase)), pedalAmp * std::fabs(phase),
                 -1.0f, left, center, right, 7);
    }
}

} // namespace

class TestSteeringMonitor : public QObject
{
    Q_OBJECT
private slots:
    void calibration_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("center");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("valid");
        QTest::newRow("defaults") << 0 << 1024 << 2047 << true;
        QTest::newRow("span 50") << 1000 << 1024 << 1050 << false;
        QTest::newRow("span 99") << 0 << 1024 << 99 << false;
        QTest::newRow("span 100") << 0 << 1024 << 100 << true;
        QTest::newRow("reversed wide") << 2047 << 1024 << 0 << true;
    }

    void calibration()
    {
        QFETCH(int, left);
        QFETCH(int, center);
        QFETCH(int, right);
        QFETCH(bool, valid);
        SteeringMonitor m;
        m.update(0.0f, 1024, -1.0f, -1.0f, left, center, right, 7);
        QCOMPARE(m.health() == SteeringHealth::CalibrationInvalid, !valid);
        m.update(0.0f, 1024, -1.0f, -1.0f, 0, 1024, 2047, 7);
        QCOMPARE(m.health(), SteeringHealth::Ok);
    }

    void notReachingChannel_data()
    {
        QTest::addColumn<int>("chRange");
        QTest::addColumn<bool>("raised");
        QTest::newRow("15 units") << 15 << true;
        QTest::newRow("16 units") << 16 << false;
    }

    void notReachingChannel()
    {
        QFETCH(int, chRange);
        QFETCH(bool, raised);
        SteeringMonitor m;
        // The wheel swings through half its travel while CH1 spans chRange.
        for (int i = 0; i < FramesPerWindow; ++i)
            m.update(i % 2 ? 0.25f : -0.25f, 1024 + (i % 2) * chRange, -1.0f, -1.0f, 0, 1024, 2047, 7);
        QCOMPARE(m.health() == SteeringHealth::NotReachingChannel, raised);
    }

    void notReachingClearsWhenChannelMoves()
    {
        SteeringMonitor m;
        feedWindow(m, 0.5f, 4, 0.0f);
        QCOMPARE(m.health(), SteeringHealth::NotReachingChannel);
        feedWindow(m, 0.5f, 400, 0.0f);
        QCOMPARE(m.health(), SteeringHealth::Ok);
    }

    void noInputAfterThreeWindows()
    {
        SteeringMonitor m;
        QSignalSpy spy(&m, &SteeringMonitor::healthChanged);
        feedWindow(m, 0.0f, 0, 1.0f);
        feedWindow(m, 0.0f, 0, 1.0f);
        QCOMPARE(m.health(), SteeringHealth::Ok);
        feedWindow(m, 0.0f, 0, 1.0f);
        QCOMPARE(m.health(), SteeringHealth::NoInput);
        QCOMPARE(spy.count(), 1);
        m.update(0.02f, 1030, -1.0f, -1.0f, 0, 1024, 2047, 7);
        QCOMPARE(m.health(), SteeringHealth::Ok);
        // Once moved, never again until reset.
        for (int w = 0; w < 5; ++w)
            feedWindow(m, 0.0f, 0, 1.0f, 0.02f);
        QCOMPARE(m.health(), SteeringHealth::Ok);
        m.reset();
        for (int w = 0; w < 3; ++w)
            feedWindow(m, 0.0f, 0, 1.0f, 0.02f);
        QCOMPARE(m.health(), SteeringHealth::NoInput);
    }

    void codesAndMessages()
    {
        QCOMPARE(velarc::steeringHealthCode(0), QStringLiteral("ok"));
        QCOMPARE(velarc::steeringHealthCode(2), QStringLiteral("not_reaching_channel"));
        QCOMPARE(velarc::steeringHealthCode(9), QStringLiteral("ok"));
        QVERIFY(velarc::steeringHealthMessage(0).isEmpty());
        QVERIFY(velarc::steeringHealthMessage(3).startsWith(QStringLiteral("No steering input")));
    }
};

QTEST_GUILESS_MAIN(TestSteeringMonitor)
#include "tst_steeringmonitor.moc"
