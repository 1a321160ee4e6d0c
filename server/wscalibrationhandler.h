#pragma once

#include "core/calibrationcapture.h"
#include "server/wshandler.h"

#include <array>

namespace velarc {

// The radio calibration wizard for the app: six steps (throttle max, neutral
// and reverse on CH2, steering left, centre and right on CH1), each measured
// from the receiver's "CH1:/CH2:" report lines until the input has held
// steady for five ticks, then the step channel's last CRSF value recorded.
// The results stay in memory until the next start; nothing is stored or sent
// to the receiver.
class WsCalibrationHandler : public WsHandler
{
    Q_OBJECT
public:
    static constexpr int MeasureIntervalMs = CalibrationCapture::TickMs;

    enum Step { Idle = -1, ThrottleMax = 0, ThrottleNeutral, ThrottleReverse, SteeringLeft, SteeringCenter,
                SteeringRight, Complete };

    WsCalibrationHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    static QString stepName(int step);
    QJsonObject statusObject() const;
    QJsonObject resultObject() const;

    // Test seam: the measuring tick's interval.
    void setMeasureIntervalMs(int ms);
    // One measuring tick, as the timer runs it; public so that tests can
    // step a measurement without waiting.
    void measureTick();

private:
    void onReceiverLine(const QString &line);
    void onCaptureTicked(CalibrationCapture::Tick result);
    QJsonObject step(const QString &event, const QJsonObject &data);
    void pushProgress();
    int stepChannel() const { return m_step >= SteeringLeft ? 1 : 2; }
    int stepUs() const { return m_capture->reading(stepChannel()).us; }
    int stepCrsf() const { return m_capture->reading(stepChannel()).crsf; }
    QString stateWord() const;

    // The readings, the samples, the countdown and the measure timer.
    CalibrationCapture *m_capture;
    int m_step = Idle;
    std::array<int, 6> m_results{};
};

} // namespace velarc
