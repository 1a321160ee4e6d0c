#pragma once

#include "server/wshandler.h"

#include <QList>

#include <array>

class QTimer;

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
    static constexpr int MeasureIntervalMs = 1000;
    static constexpr int CountdownTicks = 5;
    static constexpr int MaxSamples = 30;
    static constexpr int MinSamplesForCheck = 10;
    static constexpr int CheckedSamples = 20;
    static constexpr int MaxSpreadUs = 100;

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
    QJsonObject step(const QString &event, const QJsonObject &data);
    void beginMeasurement();
    void pushProgress();
    bool stepUsesCh1() const { return m_step >= SteeringLeft; }
    int stepUs() const { return stepUsesCh1() ? m_ch1Us : m_ch2Us; }
    int stepCrsf() const { return stepUsesCh1() ? m_ch1Crsf : m_ch2Crsf; }
    QString stateWord() const;

    QTimer *m_timer;
    int m_step = Idle;
    bool m_measuring = false;
    int m_countdown = 0;
    int m_ch1Us = 0;
    int m_ch1Crsf = 0;
    int m_ch2Us = 0;
    int m_ch2Crsf = 0;
    QList<int> m_samples;
    std::array<int, 6> m_results{};
};

} // namespace velarc
