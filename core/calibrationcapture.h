#pragma once

#include "core/calibrationreport.h"

#include <QList>
#include <QObject>

class QTimer;

namespace velarc {

// One measurement of the radio calibration, shared by the wizard and the API
// handler: it keeps the receiver's last CH1 and CH2 readings and, while it
// measures, the pulse widths of one channel. Once a tick it checks that they
// held steady; after HoldTicks steady ticks it captures the channel's CRSF
// value. What the steps are and where the values go is the caller's.
class CalibrationCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;
    static constexpr int HoldTicks = 5;
    static constexpr int MaxSamples = 30;
    // Fewer samples than this since the start or a restart: no check yet.
    static constexpr int MinSamplesForCheck = 10;
    // The check looks at the newest this many samples.
    static constexpr int CheckedSamples = 20;
    static constexpr int MaxSpreadUs = 100;

    // How a measurement ends when its channel gave no reading since it began
    // (or last restarted). The wizard refuses it: its results become the
    // receiver's failsafe and the ESC endpoints, so a value its step never
    // read must not pass as measured. The API handler records the channel's
    // last value (0 when none ever came), as its clients are told.
    enum class WithoutReading { Refuse, RecordLast };

    enum class Tick {
        Idle,     // not measuring
        Unsteady, // the input moved: the countdown starts over
        Steady,   // counted down, not yet at 0
        Captured, // done: capturedValue() holds the value
        Refused,  // done without a reading, under WithoutReading::Refuse
    };
    Q_ENUM(Tick)

    explicit CalibrationCapture(WithoutReading withoutReading, QObject *parent = nullptr);

    // Test seam: the tick's interval.
    void setTickIntervalMs(int ms);

    // A line from the receiver: takes the readings it carries and, while
    // measuring, one sample of the channel (its last reading when the line
    // carries none).
    void readLine(const QString &line);
    // Begins a measurement of channel 1 or 2, also over a running one.
    void start(int channel);
    void stop();
    // One tick, as the timer runs it; emits ticked with the result as well.
    Tick tick();

    bool isMeasuring() const { return m_measuring; }
    int countdown() const { return m_countdown; }
    QList<int> samples() const { return m_samples; }
    CalibrationReading reading(int channel) const { return channel == 1 ? m_ch1 : m_ch2; }
    int capturedValue() const { return m_captured; }

signals:
    void ticked(velarc::CalibrationCapture::Tick result);

private:
    Tick finish(Tick result);

    WithoutReading m_withoutReading;
    QTimer *m_timer;
    CalibrationReading m_ch1;
    CalibrationReading m_ch2;
    int m_channel = 2;
    bool m_measuring = false;
    int m_countdown = 0;
    QList<int> m_samples;
    // Lines since the start or the last restart that carried the channel.
    int m_channelReadings = 0;
    int m_captured = 0;
};

} // namespace velarc
