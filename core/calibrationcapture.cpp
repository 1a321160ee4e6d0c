/*
 * Measures one radio channel by collecting pulse widths from receiver lines and checking their
 * spread on a timer. start clears the previous run and starts the timer, readLine feeds samples,
 * and tick restarts the countdown, continues it or ends the measurement. Each tick result is both
 * emitted and returned.
 */
#include "core/calibrationcapture.h"

#include <QTimer>

#include <algorithm>

namespace velarc {

CalibrationCapture::CalibrationCapture(WithoutReading withoutReading, QObject *parent)
    : QObject(parent)
    , m_withoutReading(withoutReading)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &CalibrationCapture::tick);
}

void CalibrationCapture::setTickIntervalMs(int ms)
{
    m_timer->setInterval(std::max(1, ms));
}

void CalibrationCapture::readLine(const QString &line)
{
    CalibrationReading r;
    // Copied only on success, so a line without the channel leaves its last reading in place.
    const bool got1 = readCalibrationChannel(1, line, &r);
    if (got1)
        m_ch1 = r;
    const bool got2 = readCalibrationChannel(2, line, &r);
    if (got2)
        m_ch2 = r;
    if (!m_measuring)
        return;
    // Counted apart from the samples, which repeat the last reading when a line lacks the channel.
    if (m_channel == 1 ? got1 : got2)
        ++m_channelReadings;
    m_samples.append(reading(m_channel).us);
    while (m_samples.size() > MaxSamples)
        m_samples.removeFirst();
}

void CalibrationCapture::start(int channel)
{
    m_channel = channel == 1 ? 1 : 2;
    m_measuring = true;
    m_countdown = HoldTicks;
    m_samples.clear();
    m_channelReadings = 0;
    m_timer->start();
}

void CalibrationCapture::stop()
{
    m_timer->stop();
    m_measuring = false;
    m_samples.clear();
}

CalibrationCapture::Tick CalibrationCapture::finish(Tick result)
{
    emit ticked(result);
    return result;
}

CalibrationCapture::Tick CalibrationCapture::tick()
{
    if (!m_measuring) {
        m_timer->stop();
        return finish(Tick::Idle);
    }
    if (m_samples.size() >= MinSamplesForCheck) {
        const auto newest = m_samples.cend() - std::min<qsizetype>(m_samples.size(), CheckedSamples);
        const auto [lo, hi] = std::minmax_element(newest, m_samples.cend());
        // A spread of exactly 100 still passes; 1500 to 1601 restarts the countdown.
        if (*hi - *lo > MaxSpreadUs) {
            m_countdown = HoldTicks;
            m_samples.clear();
            m_channelReadings = 0;
            return finish(Tick::Unsteady);
        }
    }
    --m_countdown;
    if (m_countdown > 0)
        return finish(Tick::Steady);
    // The timer and flag are settled before finish emits, so a directly connected slot can start
    // the next measurement.
    m_timer->stop();
    m_measuring = false;
    if (m_channelReadings == 0 && m_withoutReading == WithoutReading::Refuse) {
        m_samples.clear();
        return finish(Tick::Refused);
    }
    m_captured = reading(m_channel).crsf;
    return finish(Tick::Captured);
}

} // namespace velarc
