/*
 * Serves requests to run the transmitter and to configure it, and reports changes in both as
 * events. handle() answers simple requests itself and hands starting, config mode and parameter
 * writes to helpers, which check the controller's state first and answer with a failure text when
 * it does not allow the step. Configuration runs in stages: startConfig() enters config mode and
 * starts a one-shot timer, onDiscoveryKick() starts the discovery, and the parameter manager's
 * signals then carry progress and results to the app. Of the configuration state only the progress
 * numbers are kept here.
 */
#include "server/wstransmissionhandler.h"

#include "core/steeringmonitor.h"
#include "core/velarccontroller.h"
#include "link/elrsparametermanager.h"
#include "server/wsvalues.h"

#include <QJsonArray>
#include <QTimer>

namespace velarc {

using namespace wsvalues;

namespace {

// A type without a case of its own is reported as "int", so a further type needs a case here
// before the app can tell it apart.
QString kindName(quint8 type)
{
    switch (type) {
    case ElrsParameter::TextSelection: return QStringLiteral("enum");
    case ElrsParameter::Folder: return QStringLiteral("folder");
    case ElrsParameter::Info: return QStringLiteral("info");
    case ElrsParameter::Command: return QStringLiteral("command");
    default: return QStringLiteral("int");
    }
}

QJsonObject paramObject(const ElrsParameter &p)
{
    QJsonArray options;
    for (const ElrsParameterOption &o : p.options)
        options.append(QJsonObject{{QStringLiteral("index"), o.index}, {QStringLiteral("label"), o.label}});
    return QJsonObject{
        {QStringLiteral("id"), int(p.id)},
        {QStringLiteral("name"), p.name},
        {QStringLiteral("parent"), int(p.parent)},
        {QStringLiteral("kind"), kindName(p.type)},
        {QStringLiteral("currentValue"), p.currentValue},
        {QStringLiteral("options"), options},
        {QStringLiteral("units"), p.units},
        {QStringLiteral("readonly"), p.readOnly},
    };
}

// Shared by the get_steering_health reply and event_steering_health, so both have the same shape.
// get_transmission_status sends the state code alone.
QJsonObject healthObject(SteeringHealth h)
{
    return QJsonObject{{QStringLiteral("state"), steeringHealthCode(int(h))},
                       {QStringLiteral("message"), steeringHealthMessage(int(h))}};
}

} // namespace

WsTransmissionHandler::WsTransmissionHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_kick(new QTimer(this))
{
    // One start() gives one discovery attempt, and another start() before it fires begins the wait
    // anew.
    m_kick->setSingleShot(true);
    m_kick->setInterval(DiscoveryKickMs);
    connect(m_kick, &QTimer::timeout, this, &WsTransmissionHandler::onDiscoveryKick);

    connect(controller, &VelarcController::runningChanged, this, [this](bool running) {
        emit pushEvent(QStringLiteral("event_running_changed"), QJsonObject{{QStringLiteral("running"), running}});
    });
    // The unsigned count is widened to qint64 because an int could not hold its upper half:
    // 3000000000 stays positive in the JSON.
    connect(controller, &VelarcController::frameSent, this, [this](uint n) {
        // One every transmit tick: nothing is built while nobody listens.
        const QString event = QStringLiteral("event_frame_sent");
        if (hasSubscribers(event))
            emit pushEvent(event, QJsonObject{{QStringLiteral("frameNumber"), qint64(n)}});
    });
    connect(controller, &VelarcController::autoStartEnabledChanged, this, [this](bool on) {
        emit pushEvent(QStringLiteral("event_auto_start_changed"), QJsonObject{{QStringLiteral("enabled"), on}});
    });
    // Without a monitor there are no health events, and the queries in handle() report
    // SteeringHealth::Ok.
    if (SteeringMonitor *m = controller->steeringMonitor()) {
        connect(m, &SteeringMonitor::healthChanged, this, [this](SteeringHealth h) {
            emit pushEvent(QStringLiteral("event_steering_health"), healthObject(h));
        });
    }
    connect(controller, &VelarcController::elrsWifiModeSent, this, [this](bool receiver) {
        emit pushEvent(QStringLiteral("event_elrs_wifi_mode"),
                       QJsonObject{{QStringLiteral("target"), receiver ? QStringLiteral("rx") : QStringLiteral("tx")}});
    });
    connect(controller, &VelarcController::configModeChanged, this, &WsTransmissionHandler::pushElrsState);

    // The manager is optional. Connections that do not need it must stay above this return, or
    // they would not be made when there is no manager.
    ElrsParameterManager *m = controller->elrsParameterManager();
    if (!m)
        return;
    // Only the done count is reset. The total stays as the last run left it, or at
    // InitialProgressTotal, until a progress signal brings a new one.
    connect(m, &ElrsParameterManager::discoveryStarted, this, [this] {
        m_progressDone = 0;
        pushElrsState();
    });
    connect(m, &ElrsParameterManager::discoveryProgress, this, [this](int done, int total) {
        m_progressDone = done;
        // A total of 0 or less keeps the last one: starting from 8, progress (0, 0) shows 0 of 8
        // and (3, 20) then shows 3 of 20. m_progressTotal therefore stays above 0, and an app can
        // divide by it.
        if (total > 0)
            m_progressTotal = total;
        pushElrsState();
    });
    // The whole list follows the state unasked, so the app need not send get_elrs_params after a
    // discovery.
    connect(m, &ElrsParameterManager::discoveryComplete, this, [this] {
        pushElrsState();
        emit pushEvent(QStringLiteral("event_elrs_params"), QJsonObject{{QStringLiteral("params"), elrsParams()}});
    });
    // A discovery that was aborted and an error both reach the app as a plain state push;
    // elrsState() has no field for a reason.
    connect(m, &ElrsParameterManager::discoveryAborted, this, &WsTransmissionHandler::pushElrsState);
    connect(m, &ElrsParameterManager::error, this, &WsTransmissionHandler::pushElrsState);
    // The signal gives a name, while the app is told the id, so the parameter is looked up again;
    // if the lookup finds nothing, nothing is pushed. The captured m is the sender itself and so
    // exists whenever this runs.
    connect(m, &ElrsParameterManager::parameterUpdated, this, [this, m](const QString &name) {
        if (const ElrsParameter *p = m->parameter(name)) {
            emit pushEvent(QStringLiteral("event_elrs_param_updated"),
                           QJsonObject{{QStringLiteral("id"), int(p->id)}, {QStringLiteral("currentValue"), p->currentValue}});
        }
    });
}

void WsTransmissionHandler::setDiscoveryKickMs(int ms)
{
    // On an idle timer this only takes effect at the next start(); it does not begin a wait by
    // itself.
    m_kick->setInterval(ms);
}

QStringList WsTransmissionHandler::supportedEvents() const
{
    return {QStringLiteral("get_transmission_status"), QStringLiteral("action_start"),
            QStringLiteral("action_stop"),             QStringLiteral("get_channels"),
            QStringLiteral("set_channel"),             QStringLiteral("get_frame_count"),
            QStringLiteral("set_auto_start"),          QStringLiteral("get_auto_start"),
            QStringLiteral("get_steering_health"),     QStringLiteral("action_reconnect_wheelbase"),
            QStringLiteral("action_elrs_start_config"), QStringLiteral("action_elrs_stop_config"),
            QStringLiteral("get_elrs_state"),          QStringLiteral("get_elrs_params"),
            QStringLiteral("set_elrs_param"),          QStringLiteral("action_elrs_enter_wifi")};
}

void WsTransmissionHandler::pushElrsState()
{
    emit pushEvent(QStringLiteral("event_elrs_state"), elrsState());
}

// Without a manager "discovering" and "ready" are false rather than absent, so the object has the
// same keys in every case. The progress is what the manager's signals last reported.
QJsonObject WsTransmissionHandler::elrsState() const
{
    const ElrsParameterManager *m = controller()->elrsParameterManager();
    return QJsonObject{
        {QStringLiteral("configMode"), controller()->isConfigMode()},
        {QStringLiteral("discovering"), m && m->isDiscovering()},
        {QStringLiteral("ready"), m && m->state() == ElrsParameterManager::Ready},
        {QStringLiteral("manualMode"), false},
        {QStringLiteral("progressDone"), m_progressDone},
        {QStringLiteral("progressTotal"), m_progressTotal},
    };
}

QJsonArray WsTransmissionHandler::elrsParams() const
{
    QJsonArray out;
    if (const ElrsParameterManager *m = controller()->elrsParameterManager()) {
        for (const ElrsParameter &p : m->parameters())
            out.append(paramObject(p));
    }
    return out;
}

// The conditions are checked again because seconds have passed since startConfig(). Only
// action_elrs_stop_config stops the timer, so if config mode ended in another way it still fires,
// and this check keeps the discovery from starting. A discovery already under way is left alone.
void WsTransmissionHandler::onDiscoveryKick()
{
    VelarcController *c = controller();
    ElrsParameterManager *m = c ? c->elrsParameterManager() : nullptr;
    if (c && c->isConfigMode() && m && !m->isDiscovering())
        m->startDiscovery();
}

// Readiness is checked before the running state, so a running transmission that is no longer ready
// gets the failure and not "Already running". The controller is asked to start only after every
// check has passed.
QJsonObject WsTransmissionHandler::startTransmission(const QString &event)
{
    VelarcController *c = controller();
    if (!c->canStartTransmission()) {
        return failure(event, c->isHelicopterMode()
                                  ? QStringLiteral("Not ready to transmit. Ensure serial port and joystick are connected.")
                                  : QStringLiteral("Not ready to transmit. Ensure serial port and wheel base are connected."));
    }
    if (c->isRunning()) {
        // A repeated start is no error: it succeeds without touching the controller, and the
        // message tells the two cases apart.
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("message"), QStringLiteral("Already running"));
        return r;
    }
    // An empty text means there is no objection from the pedal; any other text goes to the app as
    // the failure message. Helicopter mode skips the check.
    if (!c->isHelicopterMode()) {
        const QString pedal = c->pedalReleaseError();
        if (!pedal.isEmpty())
            return failure(event, pedal);
    }
    c->startTransmission();
    return reply(event, true);
}

QJsonObject WsTransmissionHandler::startConfig(const QString &event)
{
    VelarcController *c = controller();
    // Asking again while in config mode restarts the wait and so leads to a fresh discovery. With
    // requests at 0 and 4000 ms the timer fires at 10000 ms, not at 6000.
    if (c->isConfigMode()) {
        m_kick->start();
        return reply(event, true);
    }
    // Success is judged by reading the mode back, so it must have changed by the time
    // startConfigMode() returns. The timer starts only after that, and the reply does not wait for
    // the discovery.
    c->startConfigMode();
    if (!c->isConfigMode())
        return failure(event, QStringLiteral("Could not enter config mode. Stop transmission and ensure the bridge is connected."));
    m_kick->start();
    return reply(event, true);
}

// The parameter can be given by name or by id, and a name wins: the id is then not looked at. An
// id is first turned into a name through the known parameters, so that the write goes through
// setParameterByIndex(), which can refuse it. The raw write is left for ids that yield no name.
QJsonObject WsTransmissionHandler::setElrsParam(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    if (!c->isConfigMode())
        return failure(event, QStringLiteral("Not in config mode."));
    ElrsParameterManager *m = c->elrsParameterManager();
    if (!m)
        return failure(event, QStringLiteral("ELRS parameter manager unavailable."));
    // The fallback -1 lets one check cover a missing key, another type, a fraction and a negative
    // number.
    const int valueIndex = integerOr(data, QStringLiteral("valueIndex"), -1);
    if (valueIndex < 0)
        return failure(event, QStringLiteral("Missing or invalid valueIndex."));
    QString name = stringOr(data, QStringLiteral("name"));
    const int id = integerOr(data, QStringLiteral("id"), -1);
    if (name.isEmpty() && id >= 0) {
        for (const ElrsParameter &p : m->parameters()) {
            if (int(p.id) == id) {
                name = p.name;
                break;
            }
        }
    }
    if (name.isEmpty()) {
        // The raw write carries one byte of field id: 257 would write field 1.
        if (id < 0 || id > MaxFieldId)
            return failure(event, QStringLiteral("Missing param id/name."));
        // The cast loses nothing, as the id is 0 to 255 here. The reply confirms only that the
        // write was handed over; there is no result to check, unlike below.
        m->writeParamRaw(quint8(id), valueIndex);
        return reply(event, true);
    }
    if (!m->setParameterByIndex(name, valueIndex))
        return failure(event, QStringLiteral("Write rejected (unknown param, value out of range, or not ready)."));
    return reply(event, true);
}

QJsonObject WsTransmissionHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    if (event == QLatin1String("get_transmission_status")) {
        // The monitor can be null, here and in get_steering_health, and both then answer with the
        // same Ok state.
        const SteeringMonitor *m = c->steeringMonitor();
        return query(event, QJsonObject{
                                {QStringLiteral("running"), c->isRunning()},
                                {QStringLiteral("frameCount"), qint64(c->frameCount())},
                                {QStringLiteral("readyToTransmit"), c->canStartTransmission()},
                                {QStringLiteral("autoStartEnabled"), c->autoStartEnabled()},
                                {QStringLiteral("steeringHealth"),
                                 steeringHealthCode(int(m ? m->health() : SteeringHealth::Ok))},
                            });
    }
    if (event == QLatin1String("action_start"))
        return startTransmission(event);
    if (event == QLatin1String("action_stop")) {
        c->stopTransmission();
        return reply(event, true);
    }
    if (event == QLatin1String("get_channels")) {
        QJsonArray channels;
        // The position in the array is the index that set_channel expects.
        for (int i = 0; i < RcChannels::Count; ++i)
            channels.append(c->channel(i));
        return query(event, QJsonObject{{QStringLiteral("channels"), channels}});
    }
    if (event == QLatin1String("set_channel")) {
        // A missing or non-integral index becomes -1 and fails the range check: neither 1.5 nor
        // "2" reaches a channel. Both numbers are checked before setChannel(), so a bad request
        // changes nothing.
        const int index = integerOr(data, QStringLiteral("index"), -1);
        const int value = integerOr(data, QStringLiteral("value"), -1);
        if (index < 0 || index >= RcChannels::Count)
            return failure(event, QStringLiteral("Invalid channel index. Must be 0-%1.").arg(RcChannels::Count - 1));
        if (value < RcChannels::MinValue || value > RcChannels::MaxValue) {
            return failure(event, QStringLiteral("Invalid channel value. Must be %1-%2.")
                                      .arg(RcChannels::MinValue)
                                      .arg(RcChannels::MaxValue));
        }
        c->setChannel(index, value);
        return reply(event, true);
    }
    if (event == QLatin1String("get_frame_count"))
        return query(event, QJsonObject{{QStringLiteral("frameCount"), qint64(c->frameCount())}});
    if (event == QLatin1String("set_auto_start")) {
        // Without a boolean "enabled" this switches auto start off. The reply reads the setting
        // back from the controller, so it shows the value in force.
        c->setAutoStartEnabled(boolOr(data, QStringLiteral("enabled"), false));
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("enabled"), c->autoStartEnabled()}});
        return r;
    }
    if (event == QLatin1String("get_auto_start"))
        return query(event, QJsonObject{{QStringLiteral("enabled"), c->autoStartEnabled()}});
    if (event == QLatin1String("get_steering_health")) {
        const SteeringMonitor *m = c->steeringMonitor();
        return query(event, healthObject(m ? m->health() : SteeringHealth::Ok));
    }
    if (event == QLatin1String("action_reconnect_wheelbase")) {
        if (c->reconnectWheelBase())
            return reply(event, true);
        return failure(event, QStringLiteral("Couldn't find the wheel base. Check its USB cable and power."));
    }
    if (event == QLatin1String("action_elrs_start_config"))
        return startConfig(event);
    if (event == QLatin1String("action_elrs_stop_config")) {
        // Stopping the timer drops a discovery that is still waiting. Without this, leaving config
        // mode and entering it again could let the old wait run out early in the new session.
        m_kick->stop();
        c->stopConfigMode();
        return reply(event, true);
    }
    if (event == QLatin1String("get_elrs_state"))
        return query(event, elrsState());
    if (event == QLatin1String("get_elrs_params"))
        return query(event, QJsonObject{{QStringLiteral("params"), elrsParams()}});
    if (event == QLatin1String("set_elrs_param"))
        return setElrsParam(event, data);
    if (event == QLatin1String("action_elrs_enter_wifi")) {
        // Any target other than "rx" means the transmitter, a missing one included.
        const bool receiver = stringOr(data, QStringLiteral("target")) == QLatin1String("rx");
        // Filled in by the controller and used only when the call fails, as the message for the
        // app.
        QString error;
        if (c->enterElrsWifiMode(receiver, &error))
            return reply(event, true);
        return failure(event, error);
    }
    return unhandledEvent(event, QStringLiteral("transmission"));
}

} // namespace velarc
