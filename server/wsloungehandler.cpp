/*
 * Lets a remote operator watch and restrict a running session. Commands go straight to the
 * controller, which owns the lounge state; this class keeps only a timer. Clients receive two
 * streams: the full state when the controller signals a change, and a smaller live record at a
 * fixed interval. The full state embeds the live record, so a client can start from one reply and
 * then follow the pushes.
 */
#include "server/wsloungehandler.h"

#include "core/devicesecurity.h"
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/wsvalues.h"

#include <QTimer>

namespace velarc {

using namespace wsvalues;

WsLoungeHandler::WsLoungeHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_liveTimer(new QTimer(this))
{
    // The full state also contains the running flag, the profile name and the vehicle type, so a
    // change of run state or profile must send it again, not only a lounge change.
    connect(controller, &VelarcController::loungeStateChanged, this, &WsLoungeHandler::pushState);
    connect(controller, &VelarcController::runningChanged, this, &WsLoungeHandler::pushState);
    connect(controller, &VelarcController::profileChanged, this, &WsLoungeHandler::pushState);
    m_liveTimer->setInterval(LiveIntervalMs);
    connect(m_liveTimer, &QTimer::timeout, this,
            [this] { emit pushEvent(QStringLiteral("event_lounge_live"), liveObject()); });
    // The timer runs from construction on, whether or not a session is running, so clients also
    // see the idle state.
    m_liveTimer->start();
}

// Takes effect at once on the running timer, which begins a new period with this interval.
void WsLoungeHandler::setLiveIntervalMs(int ms)
{
    m_liveTimer->setInterval(ms);
}

QStringList WsLoungeHandler::supportedEvents() const
{
    return {QStringLiteral("get_lounge_state"),       QStringLiteral("action_lounge_stop"),
            QStringLiteral("action_lounge_release"),  QStringLiteral("set_lounge_pit_limiter"),
            QStringLiteral("set_lounge_speed_cap"),   QStringLiteral("set_lounge_reverse"),
            QStringLiteral("set_lounge_watchdog"),    QStringLiteral("lounge_heartbeat")};
}

void WsLoungeHandler::pushState()
{
    emit pushEvent(QStringLiteral("event_lounge_state"), loungeState());
}

// The axes are passed through the profile's axis settings here, so they can differ from the plain
// controller values. Link quality is -1 while there are no statistics, which keeps "unknown" apart
// from a real 0.
QJsonObject WsLoungeHandler::liveObject() const
{
    VelarcController *c = controller();
    const AxisSettings axes = c->axisSettings();
    return QJsonObject{
        {QStringLiteral("running"), c->isRunning()},
        {QStringLiteral("transmitterConnected"), c->isSerialConnected()},
        {QStringLiteral("wheelConnected"), c->isWheelBaseConnected()},
        {QStringLiteral("carLinked"), c->isCarLinked()},
        {QStringLiteral("linkQuality"), c->hasLinkStatistics() ? int(c->lastLinkStatistics().uplinkLinkQuality) : -1},
        {QStringLiteral("steering"), double(axes.axes[AxisSettings::Steering].apply(c->steering(), true))},
        {QStringLiteral("throttle"), double(axes.axes[AxisSettings::Throttle].apply(c->throttle(), false))},
        {QStringLiteral("brake"), double(axes.axes[AxisSettings::Brake].apply(c->brake(), false))},
        {QStringLiteral("gear"), c->gear()},
        {QStringLiteral("pitLimiterActive"), c->isPitLimiterActive()},
        {QStringLiteral("stopped"), c->loungeState().stopped},
    };
}

// The profile manager and the device security object may be absent; their fields are then empty
// strings, so the record has the same keys in either case.
QJsonObject WsLoungeHandler::loungeState() const
{
    VelarcController *c = controller();
    const LoungeState &s = c->loungeState();
    const ProfileManager *profiles = c->profileManager();
    const DeviceSecurity *security = c->deviceSecurity();
    return QJsonObject{
        {QStringLiteral("deviceId"), security ? security->currentDeviceId() : QString()},
        {QStringLiteral("profileName"), profiles ? profiles->activeProfileName() : QString()},
        {QStringLiteral("vehicleType"), c->vehicleType()},
        {QStringLiteral("supported"), !c->isHelicopterMode()},
        {QStringLiteral("platform"), QStringLiteral("windows")},
        {QStringLiteral("stopped"), s.stopped},
        {QStringLiteral("stopReason"), s.stopReason},
        {QStringLiteral("pitLimiter"), s.pitLimiter},
        {QStringLiteral("pitLimiterPercent"), s.pitLimiterPercent},
        {QStringLiteral("speedCap"), s.speedCap},
        {QStringLiteral("speedCapPercent"), s.speedCapPercent},
        {QStringLiteral("reverseAllowed"), s.reverseAllowed},
        {QStringLiteral("watchdog"), s.watchdogEnabled},
        {QStringLiteral("watchdogTimeoutMs"), s.heartbeatTimeoutMs},
        {QStringLiteral("live"), liveObject()},
    };
}

// Carries out one command and normally answers with the full state. Each setter receives both of
// its values, so a key the client leaves out is filled from the current state: sending only
// "percent" changes the limit and keeps the switch as it is.
QJsonObject WsLoungeHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    // Only stop and release carry this prefix, so in helicopter mode queries, settings and
    // heartbeats still go through, and "supported" tells the client why the actions are refused.
    if (c->isHelicopterMode() && event.startsWith(QLatin1String("action_")))
        return refusal(event, QString::fromLatin1(HelicopterRefusal));

    const LoungeState &s = c->loungeState();
    // Nothing to do in this branch: the shared return at the end already sends the state.
    if (event == QLatin1String("get_lounge_state")) {
    } else if (event == QLatin1String("action_lounge_stop")) {
        c->loungeStop(QStringLiteral("operator"));
    } else if (event == QLatin1String("action_lounge_release")) {
        c->loungeRelease();
    } else if (event == QLatin1String("set_lounge_pit_limiter")) {
        c->setLoungePitLimiter(boolOr(data, QStringLiteral("enabled"), s.pitLimiter),
                               integerOr(data, QStringLiteral("percent"), s.pitLimiterPercent));
    } else if (event == QLatin1String("set_lounge_speed_cap")) {
        c->setLoungeSpeedCap(boolOr(data, QStringLiteral("enabled"), s.speedCap),
                             integerOr(data, QStringLiteral("percent"), s.speedCapPercent));
    } else if (event == QLatin1String("set_lounge_reverse")) {
        c->setLoungeReverseAllowed(boolOr(data, QStringLiteral("allowed"), s.reverseAllowed));
    } else if (event == QLatin1String("set_lounge_watchdog")) {
        c->setLoungeWatchdog(boolOr(data, QStringLiteral("enabled"), s.watchdogEnabled),
                             integerOr(data, QStringLiteral("timeoutMs"), s.heartbeatTimeoutMs));
    } else if (event == QLatin1String("lounge_heartbeat")) {
        // The heartbeat is delivered before the flag is read, so the reply shows the stop state
        // after it. The answer is kept to that one flag instead of the full state.
        c->loungeHeartbeat();
        return query(event, QJsonObject{{QStringLiteral("stopped"), c->loungeState().stopped}});
    } else {
        return unhandledEvent(event, QStringLiteral("lounge"));
    }
    // Read after the command has run, so the client sees the values the controller now holds, not
    // an echo of its request.
    return query(event, loungeState());
}

} // namespace velarc
