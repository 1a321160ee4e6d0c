/*
 * Runs a calibration as a small state machine in which m_step names the value being measured and
 * m_capture does the measuring. A client first sends the start event, then one step action per
 * measurement; the start event itself measures nothing. Receiver lines feed m_capture, whose ticks
 * come back through onCaptureTicked(), where a captured value is stored under the current step and
 * m_step moves on. Replies confirm requests, while progress goes out separately as pushed events.
 * The code relies on m_step being between ThrottleMax and SteeringRight before it measures or
 * stores.
 */
#include "server/wscalibrationhandler.h"

#include "core/velarccontroller.h"
#include "server/wsvalues.h"

namespace velarc {

using namespace wsvalues;

namespace {

const QString kProgress = QStringLiteral("event_calibration_progress");

// Takes the reply by value, so the key is added to a copy; a "data" entry already in it would be
// replaced.
QJsonObject withData(QJsonObject reply, const QJsonObject &data)
{
    reply.insert(QStringLiteral("data"), data);
    return reply;
}

} // namespace

WsCalibrationHandler::WsCalibrationHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_capture(new CalibrationCapture(CalibrationCapture::WithoutReading::RecordLast, this))
{
    // Results arrive through this signal, whether the capture's own timer or measureTick() caused
    // the tick, so both take the same path.
    connect(m_capture, &CalibrationCapture::ticked, this, &WsCalibrationHandler::onCaptureTicked);
    connect(controller, &VelarcController::receiverDataReceived, this, &WsCalibrationHandler::onReceiverLine);
}

void WsCalibrationHandler::setMeasureIntervalMs(int ms)
{
    m_capture->setTickIntervalMs(ms);
}

QStringList WsCalibrationHandler::supportedEvents() const
{
    return {QStringLiteral("action_start_calibration"), QStringLiteral("action_calibration_step"),
            QStringLiteral("action_cancel_calibration"), QStringLiteral("get_calibration_status")};
}

// Takes a plain int because m_step is one and is advanced with ++; a value outside the enum gives
// "unknown" instead of failing.
QString WsCalibrationHandler::stepName(int step)
{
    switch (step) {
    case Idle: return QStringLiteral("idle");
    case ThrottleMax: return QStringLiteral("throttle_max");
    case ThrottleNeutral: return QStringLiteral("throttle_neutral");
    case ThrottleReverse: return QStringLiteral("throttle_reverse");
    case SteeringLeft: return QStringLiteral("steering_left");
    case SteeringCenter: return QStringLiteral("steering_center");
    case SteeringRight: return QStringLiteral("steering_right");
    case Complete: return QStringLiteral("complete");
    default: return QStringLiteral("unknown");
    }
}

QString WsCalibrationHandler::stateWord() const
{
    return m_capture->isMeasuring() ? QStringLiteral("measuring") : QStringLiteral("waiting");
}

// Indexes m_results by step, so the enum order and the array must stay in line. A step that has
// not been recorded since the last start shows 0.
QJsonObject WsCalibrationHandler::resultObject() const
{
    return QJsonObject{{QStringLiteral("throttleMax"), m_results[ThrottleMax]},
                       {QStringLiteral("throttleNeutral"), m_results[ThrottleNeutral]},
                       {QStringLiteral("throttleReverse"), m_results[ThrottleReverse]},
                       {QStringLiteral("steeringLeft"), m_results[SteeringLeft]},
                       {QStringLiteral("steeringCenter"), m_results[SteeringCenter]},
                       {QStringLiteral("steeringRight"), m_results[SteeringRight]}};
}

// Reports both channels whatever the current step, and the results gathered so far.
// "isCalibrating" follows the capture, so it is false between two steps even though the
// calibration is still under way; "step" tells the two apart.
QJsonObject WsCalibrationHandler::statusObject() const
{
    return QJsonObject{{QStringLiteral("step"), stepName(m_step)},
                       {QStringLiteral("isCalibrating"), m_capture->isMeasuring()},
                       {QStringLiteral("countdown"), m_capture->countdown()},
                       {QStringLiteral("ch1Us"), m_capture->reading(1).us},
                       {QStringLiteral("ch1Crsf"), m_capture->reading(1).crsf},
                       {QStringLiteral("ch2Us"), m_capture->reading(2).us},
                       {QStringLiteral("ch2Crsf"), m_capture->reading(2).crsf},
                       {QStringLiteral("result"), resultObject()}};
}

void WsCalibrationHandler::pushProgress()
{
    emit pushEvent(kProgress, QJsonObject{{QStringLiteral("step"), stepName(m_step)},
                                          {QStringLiteral("state"), stateWord()},
                                          {QStringLiteral("countdown"), m_capture->countdown()}});
}

QJsonObject WsCalibrationHandler::handle(const QString &event, const QJsonObject &data)
{
    if (event == QLatin1String("action_start_calibration")) {
        // New readings come from the receiver's lines, so a run begun without a receiver would
        // have nothing to measure.
        if (!controller()->isReceiverConnected())
            return failure(event, QStringLiteral("ORN Receiver is not connected"));
        // The countdown and the channel values stay as they are.
        m_step = ThrottleMax;
        // Clears the previous run, so a step skipped in this one reports 0 and not an old value.
        m_results.fill(0);
        // Ends a measurement left over from an earlier run; otherwise its next capture would be
        // stored as this run's ThrottleMax, since m_step is already in range.
        m_capture->stop();
        pushProgress();
        return withData(reply(event, true),
                        QJsonObject{{QStringLiteral("step"), stepName(m_step)},
                                    {QStringLiteral("message"),
                                     QStringLiteral("Calibration started. Send action_calibration_step with "
                                                    "action='start' to begin throttle max measurement.")}});
    }
    if (event == QLatin1String("action_calibration_step"))
        return step(event, data);
    if (event == QLatin1String("action_cancel_calibration")) {
        // Cancelling is accepted in any state, even when idle. Values recorded so far stay
        // readable through the status request, because m_results is not touched.
        m_capture->stop();
        m_step = Idle;
        emit pushEvent(kProgress, QJsonObject{{QStringLiteral("state"), QStringLiteral("cancelled")}});
        return reply(event, true);
    }
    if (event == QLatin1String("get_calibration_status"))
        return query(event, statusObject());
    return unhandledEvent(event, QStringLiteral("calibration"));
}

QJsonObject WsCalibrationHandler::step(const QString &event, const QJsonObject &data)
{
    // Refuses both Idle (-1), before a start, and Complete (6), after the last step, so the code
    // below can rely on a step from 0 to 5.
    if (m_step < ThrottleMax || m_step > SteeringRight)
        return failure(event, QStringLiteral("No calibration in progress. Call action_start_calibration first."));
    const QString action = stringOr(data, QStringLiteral("action"));
    if (action == QLatin1String("start") || action == QLatin1String("retry")) {
        const bool retry = action == QLatin1String("retry");
        // A second "start" must not disturb a running measurement, whereas "retry" is let through
        // to begin it again. Retry acts on the current step: after a capture m_step has already
        // moved on, so a recorded value can be redone only by a new calibration start.
        if (!retry && m_capture->isMeasuring())
            return failure(event, QStringLiteral("Already measuring. Wait for result or send action='cancel'."));
        // The channel follows the step: ThrottleReverse (2) measures channel 2, and SteeringLeft
        // (3) is the first to measure channel 1.
        m_capture->start(stepChannel());
        pushProgress();
        return withData(reply(event, true),
                        QJsonObject{{QStringLiteral("step"), stepName(m_step)},
                                    {QStringLiteral("message"),
                                     retry ? QStringLiteral("Retrying measurement. Hold position steady for 5 seconds.")
                                           : QStringLiteral("Measurement started. Hold position steady for 5 seconds.")}});
    }
    if (action == QLatin1String("skip")) {
        // The skipped step's result keeps its value.
        m_capture->stop();
        // Skipping SteeringRight (5) leads to Complete (6), and step() then refuses further
        // actions. The push that follows carries no results in that case, so the client has to ask
        // for the status to get them.
        if (m_step < Complete)
            ++m_step;
        pushProgress();
        return withData(reply(event, true), QJsonObject{{QStringLiteral("step"), stepName(m_step)}});
    }
    return failure(event, QStringLiteral("Invalid action. Use 'start', 'retry', or 'skip'."));
}

void WsCalibrationHandler::onReceiverLine(const QString &line)
{
    // Lines are read even when no calibration runs, which keeps the channel values in the status
    // reply current. Reading comes before the push so that the event carries this line's values.
    m_capture->readLine(line);
    if (m_step >= ThrottleMax && m_step <= SteeringRight) {
        emit pushEvent(kProgress, QJsonObject{{QStringLiteral("step"), stepName(m_step)},
                                              {QStringLiteral("state"), stateWord()},
                                              {QStringLiteral("channelUs"), stepUs()},
                                              {QStringLiteral("channelCrsf"), stepCrsf()},
                                              {QStringLiteral("countdown"), m_capture->countdown()}});
    }
}

void WsCalibrationHandler::measureTick()
{
    m_capture->tick();
}

void WsCalibrationHandler::onCaptureTicked(CalibrationCapture::Tick result)
{
    // A tick that arrives while idle or complete must be dropped here, since m_step is the index
    // for the store below and -1 or 6 would fall outside the six entries.
    if (m_step < ThrottleMax || m_step > SteeringRight)
        return;
    switch (result) {
    case CalibrationCapture::Tick::Unsteady:
        emit pushEvent(kProgress, QJsonObject{{QStringLiteral("step"), stepName(m_step)},
                                              {QStringLiteral("state"), QStringLiteral("unstable")},
                                              {QStringLiteral("message"), QStringLiteral("Hold steady! Input moving too much...")},
                                              {QStringLiteral("countdown"), m_capture->countdown()}});
        return;
    case CalibrationCapture::Tick::Steady:
        emit pushEvent(kProgress, QJsonObject{{QStringLiteral("step"), stepName(m_step)},
                                              {QStringLiteral("state"), QStringLiteral("stable")},
                                              {QStringLiteral("message"), QStringLiteral("Good! Keep holding...")},
                                              {QStringLiteral("countdown"), m_capture->countdown()},
                                              {QStringLiteral("channelUs"), stepUs()},
                                              {QStringLiteral("channelCrsf"), stepCrsf()}});
        return;
    case CalibrationCapture::Tick::Captured:
        break;
    case CalibrationCapture::Tick::Idle:
    case CalibrationCapture::Tick::Refused: // not under RecordLast
        return;
    }
    const int recorded = m_capture->capturedValue();
    // Store first, then advance: the value belongs to the step just measured. The event below
    // therefore names the next step beside the recorded value; after ThrottleMax it says
    // "throttle_neutral" but carries the throttle maximum.
    m_results[size_t(m_step)] = recorded;
    ++m_step;
    const bool complete = m_step == Complete;
    QJsonObject d{{QStringLiteral("step"), stepName(m_step)},
                  {QStringLiteral("state"), complete ? QStringLiteral("complete") : QStringLiteral("step_success")},
                  {QStringLiteral("message"), QStringLiteral("Value recorded: CRSF %1").arg(recorded)},
                  {QStringLiteral("recordedValue"), recorded}};
    // The full result set goes out once, with the capture of SteeringRight, when m_step goes from
    // 5 to 6.
    if (complete)
        d.insert(QStringLiteral("result"), resultObject());
    emit pushEvent(kProgress, d);
}

} // namespace velarc
