// The radio calibration's measurement on its own: readings, samples, the
// steadiness check per tick, and how a measurement ends with and without a
// reading of its channel, under both endings the wizard and the API use.
#include "core/calibrationcapture.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QtTest>

using velarc::CalibrationCapture;
using Tick = CalibrationCapture::Tick;
using Rule = CalibrationCapture::WithoutReading;

namespace {

// Results are compared as names, so a failing row prints "Unsteady" and not a bare number.
QString tickName(Tick t)
{
    return QString::fromLatin1(QMetaEnum::fromType<Tick>().valueToKey(int(t)));
}

// Builds one reading as the receiver writes it, for example "CH2:1500us CRSF:992". The "us" is
// part of the format, and a line without it is no reading.
QString ch(int channel, int us, int crsf)
{
    return QStringLiteral("CH%1:%2us CRSF:%3").arg(channel).arg(us).arg(crsf);
}

// n report lines of channel 2 at us (CRSF 1000), the last one off by span.
QStringList ch2Spread(int n, int span)
{
    // With n 12 and span 101 this gives eleven readings of 1500 and a last one of 1601, so the
    // spread between lowest and highest is exactly the span.
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << ch(2, 1500 + (i == n - 1 ? span : 0), 1000);
    return out;
}

QStringList times(int n, const QString &what)
{
    return QStringList(n, what);
}

} // namespace

// The capture is driven with hand-written receiver lines and manual ticks, so no radio is needed
// and, apart from the test of its own timer, no real time passes.
class TestCalibrationCapture : public QObject
{
    Q_OBJECT
private slots:
    // A script of "start N", "stop", "tick" and receiver lines, then the
    // ticks' results, the countdown and what was captured.
    void measurements_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<int>("countdown");
        QTest::addColumn<int>("captured"); // -1: nothing captured
        const int refuse = int(Rule::Refuse);
        const int last = int(Rule::RecordLast);
        // A capture takes five ticks: four that only count down and a fifth that records the
        // value.
        const QStringList steadyRun = times(4, "Steady") << "Captured";

        // The second reading arrives after the first tick, and the result is its 1814 and not
        // 1811: the latest reading is recorded, not the first or an average.
        QTest::newRow("held steady for five ticks")
            << refuse << (QStringList{"start 2", ch(2, 2000, 1811), "tick", ch(2, 2004, 1814)} << times(4, "tick"))
            << steadyRun << 0 << 1814;
        QTest::newRow("the step's channel, not the other")
            << refuse << (QStringList{"start 1", "CH1:1000us CRSF:172 CH2:2000us CRSF:1811"} << times(5, "tick"))
            << steadyRun << 0 << 172;
        // A spread of 101 is just over what counts as steady. The tick reports Unsteady and puts
        // the countdown back to 5; the next row shows that exactly 100 still passes.
        QTest::newRow("twelve spanning 101 restart")
            << refuse << (QStringList{"start 2"} << ch2Spread(12, 101) << "tick") << QStringList{"Unsteady"} << 5 << -1;
        QTest::newRow("twelve spanning 100 hold")
            << refuse << (QStringList{"start 2"} << ch2Spread(12, 100) << "tick") << QStringList{"Steady"} << 4 << -1;
        // Fewer than ten samples are not judged, so even a spread of 500 lets the countdown go on.
        QTest::newRow("nine spanning 500 are not checked")
            << refuse << (QStringList{"start 2"} << ch2Spread(9, 500) << "tick") << QStringList{"Steady"} << 4 << -1;
        // Of 25 readings the newest twenty are indexes 5 to 24. The outlier at index 2 has dropped
        // out of that window, while the one at index 10 in the later row is still inside.
        QStringList oldOutlier = ch2Spread(25, 0);
        oldOutlier[2] = ch(2, 1800, 1000);
        QTest::newRow("only the newest twenty count")
            << refuse << (QStringList{"start 2"} << oldOutlier << "tick") << QStringList{"Steady"} << 4 << -1;
        QStringList newOutlier = ch2Spread(25, 0);
        newOutlier[10] = ch(2, 1800, 1000);
        QTest::newRow("an outlier among the newest twenty")
            << refuse << (QStringList{"start 2"} << newOutlier << "tick") << QStringList{"Unsteady"} << 5 << -1;
        // An unsteady tick throws the samples away. Were the twelve old ones kept, the nine new
        // ones would bring the count to 21 and the second tick would be unsteady again.
        QTest::newRow("after a restart the count needs ten fresh samples")
            << refuse
            << (QStringList{"start 2"} << ch2Spread(12, 300) << "tick" << ch2Spread(9, 300) << "tick")
            << QStringList{"Unsteady", "Steady"} << 4 << -1;

        // Silence: the wizard refuses, the API records the last value.
        QTest::newRow("silent, refused") << refuse << (QStringList{"start 2"} << times(5, "tick"))
                                         << (times(4, "Steady") << "Refused") << 0 << -1;
        // Under RecordLast a channel that was never read is recorded as 0, so a captured 0 can
        // also mean silence.
        QTest::newRow("silent, the last value recorded")
            << last << (QStringList{"start 2"} << times(5, "tick")) << steadyRun << 0 << 0;
        QTest::newRow("a reading from before the start is none of the step's, refused")
            << refuse << (QStringList{ch(2, 1500, 992), "start 2"} << times(5, "tick"))
            << (times(4, "Steady") << "Refused") << 0 << -1;
        QTest::newRow("a reading from before the start, recorded")
            << last << (QStringList{ch(2, 1500, 992), "start 2"} << times(5, "tick")) << steadyRun << 0 << 992;
        QTest::newRow("only the other channel, refused")
            << refuse << (QStringList{"start 2"} << times(12, ch(1, 1500, 992)) << times(5, "tick"))
            << (times(4, "Steady") << "Refused") << 0 << -1;
        // The first tick restarts the count, and the readings before it no longer vouch for the
        // channel: five silent ticks later the measurement is refused.
        QTest::newRow("silent after a restart, refused")
            << refuse << (QStringList{"start 2"} << ch2Spread(12, 300) << times(6, "tick"))
            << (QStringList{"Unsteady"} << times(4, "Steady") << "Refused") << 0 << -1;
        // 99999999999 exceeds the int maximum of 2147483647, so the line is treated as if nothing
        // had been received.
        QTest::newRow("numbers too long for an int are no reading")
            << refuse << (QStringList{"start 2", "CH2:99999999999us CRSF:99999999999"} << times(5, "tick"))
            << (times(4, "Steady") << "Refused") << 0 << -1;

        QTest::newRow("a tick while idle") << refuse << QStringList{"tick"} << QStringList{"Idle"} << 0 << -1;
        // Stopping leaves the countdown where it was, at 4, and the following tick does nothing.
        QTest::newRow("a tick after stop")
            << refuse << QStringList{"start 2", ch(2, 1500, 992), "tick", "stop", "tick"}
            << QStringList{"Steady", "Idle"} << 4 << -1;
        // Three steady ticks in one run would leave 2. The countdown of 4 shows that the second
        // start went back to 5 first.
        QTest::newRow("a start over a running one begins again")
            << refuse << (QStringList{"start 2", ch(2, 1500, 992), "tick", "tick", "start 2", ch(2, 1500, 992), "tick"})
            << (times(3, "Steady")) << 4 << -1;
        QTest::newRow("ticks after the capture are idle")
            << last << (QStringList{"start 1", ch(1, 1500, 990)} << times(6, "tick")) << (QStringList(steadyRun) << "Idle") << 0
            << 990;
    }
    void measurements()
    {
        QFETCH(int, rule);
        QFETCH(QStringList, script);
        QFETCH(QStringList, ticks);
        QFETCH(int, countdown);
        QFETCH(int, captured);
        CalibrationCapture capture{Rule(rule)};
        // The measurement has a timer of its own, and the long interval keeps it from adding ticks
        // between the scripted ones.
        capture.setTickIntervalMs(1000000); // ticks by hand only
        QStringList got;
        bool didCapture = false;
        for (const QString &s : script) {
            if (s.startsWith(QLatin1String("start ")))
                capture.start(s.mid(6).toInt());
            else if (s == QLatin1String("stop"))
                capture.stop();
            else if (s == QLatin1String("tick")) {
                const Tick t = capture.tick();
                didCapture = didCapture || t == Tick::Captured;
                got << tickName(t);
            } else
                capture.readLine(s);
        }
        QCOMPARE(got, ticks);
        QCOMPARE(capture.countdown(), countdown);
        // The captured value is read only if a tick reported Captured; otherwise -1 stands for
        // none, which no row expects as a real value.
        QCOMPARE(didCapture ? capture.capturedValue() : -1, captured);
        if (ticks.last() == QLatin1String("Captured") || ticks.last() == QLatin1String("Refused"))
            QVERIFY(!capture.isMeasuring());
    }

    void samplesAreTheChannelsLastThirtyReadings()
    {
        CalibrationCapture capture(Rule::Refuse);
        capture.readLine(ch(2, 1234, 900));
        QVERIFY(capture.samples().isEmpty()); // not measuring
        capture.start(2);
        capture.readLine(QStringLiteral("nothing here"));
        capture.readLine(ch(1, 1400, 900));
        capture.readLine(QStringLiteral("CH2:1500 CRSF:992")); // no "us": no reading
        // Every line read while measuring adds a sample of the channel's latest reading, even a
        // line that says nothing about that channel. Three such lines therefore give 1234 three
        // times, taken from the reading made before the start.
        QCOMPARE(capture.samples(), (QList<int>{1234, 1234, 1234}));
        // The 40 new readings run from 1500 to 1539. Only the last thirty are kept, so the oldest
        // sample left is 1510.
        for (int i = 0; i < 40; ++i)
            capture.readLine(ch(2, 1500 + i, 990));
        QCOMPARE(capture.samples().size(), CalibrationCapture::MaxSamples);
        QCOMPARE(capture.samples().first(), 1510);
        QCOMPARE(capture.reading(1).us, 1400);
        QCOMPARE(capture.reading(2).crsf, 990);
        capture.stop();
        // Stopping empties the samples, while the last reading of each channel stays available to
        // callers.
        QVERIFY(capture.samples().isEmpty());
        // The readings outlive a measurement.
        QCOMPARE(capture.reading(2).us, 1539);
    }

    void itsOwnTimerRunsTheCountdown()
    {
        CalibrationCapture capture(Rule::RecordLast);
        capture.setTickIntervalMs(5);
        QSignalSpy spy(&capture, &CalibrationCapture::ticked);
        // The only reading comes before the start, which is enough under RecordLast; Refuse would
        // end this measurement without a value.
        capture.readLine(ch(2, 1500, 995));
        capture.start(2);
        QTRY_VERIFY(!capture.isMeasuring());
        QCOMPARE(spy.size(), CalibrationCapture::HoldTicks);
        QCOMPARE(spy.last().at(0).value<Tick>(), Tick::Captured);
        QCOMPARE(capture.capturedValue(), 995);
        // 30 ms leave room for about six more intervals of 5 ms, so a timer still running would
        // raise the count.
        QTest::qWait(30);
        QCOMPARE(spy.size(), CalibrationCapture::HoldTicks); // the timer stopped
    }
};

QTEST_GUILESS_MAIN(TestCalibrationCapture)
#include "tst_calibrationcapture.moc"
