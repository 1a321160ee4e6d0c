/*
 * Exposes the receiver configuration manager to the app as one JSON object plus a handful of
 * actions. A request passes the gate at the top of handle, makes its manager call, and answers
 * with the configuration read back afterwards, on refusal as well as on success. Change signals
 * from the manager start a short timer whose expiry pushes the same object, so a burst of signals
 * costs one push. The manager may be absent; then nothing is connected and requests are passed to
 * the unhandled reply.
 */
#include "server/wsreceiverhandler.h"

#include "core/receiversettings.h"
#include "core/velarccontroller.h"
#include "link/receiverconfigmanager.h"
#include "server/wsvalues.h"

#include <QTimer>

#include <algorithm>
#include <array>

namespace velarc {

using namespace wsvalues;

namespace {

constexpr int GpsRates[] = {0, 1, 2, 4, 5, 10};
constexpr int MotionRates[] = {5, 10, 20, 25};

// N is deduced from the array, so a rate can be added to a list without touching this test; the
// message that names the allowed rates has to be changed by hand.
template <size_t N>
bool oneOf(const int (&values)[N], int v)
{
    return std::find(std::begin(values), std::end(values), v) != std::end(values);
}

// A procedure's state as the app reads it; an unknown state reads as idle.
template <size_t N>
QString stateName(const std::array<const char *, N> &names, int state)
{
    // With StepNames (N = 4), state 3 gives "failed", while -1 and 4 both give "idle".
    return QLatin1String(state >= 0 && size_t(state) < N ? names[size_t(state)] : names[0]);
}

// The position in the array is the manager's state number, so entries can't be reordered or
// inserted on their own.
constexpr std::array<const char *, 4> StepNames{"idle", "running", "done", "failed"};
// Not interchangeable with StepNames: state 2 is "need_nose_up" here but "done" there, and state 3
// is "done" here but "failed" there.
constexpr std::array<const char *, 5> MountingNames{"idle", "running", "need_nose_up", "done", "failed"};

// "supports" key -> the manager's capability name.
constexpr std::pair<const char *, const char *> Supports[] = {
    {"gpsEnabled", "GPS_ON"},       {"gpsRateHz", "GPS_RATE"},        {"gpsTelem", "GPS"},
    {"imuTelem", "IMU"},            {"motionTelem", "MOTION"},        {"motionRateHz", "MOTION_RATE"},
    {"osdEnabled", "OSD"},          {"motionSensors", "MOTION_SENSORS"}, {"hudSpeed", "HUD_SPEED"},
};

// A present key replaces the field: a bool of another type reads false, an
// integer that is no integer reads 0.
void mergeBool(const QJsonObject &o, const char *key, bool &field)
{
    // An absent key leaves the field as it was, which lets a request carry just the settings it
    // wants to change.
    if (o.contains(QLatin1String(key)))
        field = boolOr(o, QLatin1String(key), false);
}

void mergeInt(const QJsonObject &o, const char *key, int &field)
{
    if (o.contains(QLatin1String(key)))
        field = integerOr(o, QLatin1String(key), 0);
}

} // namespace

WsReceiverHandler::WsReceiverHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_pushTimer(new QTimer(this))
{
    m_pushTimer->setSingleShot(true);
    m_pushTimer->setInterval(PushDelayMs);
    // The object is built when the timer expires, not when the signal arrives, so the push shows
    // the state after the whole burst.
    connect(m_pushTimer, &QTimer::timeout, this,
            [this] { emit pushEvent(QStringLiteral("event_receiver_config"), configObject()); });
    ReceiverConfigManager *m = manager();
    if (!m)
        return;
    // The first change of a burst sets the push; later ones join it rather
    // than push it back, so a steady stream still gets a push every 50 ms.
    const auto schedule = [this] {
        // Signals at 0, 20 and 40 ms give one push at about 50 ms; a further one at 60 ms starts
        // the timer anew and is pushed at about 110 ms.
        if (!m_pushTimer->isActive())
            m_pushTimer->start();
    };
    connect(m, &ReceiverConfigManager::settingsChanged, this, schedule);
    connect(m, &ReceiverConfigManager::capsChanged, this, schedule);
    connect(m, &ReceiverConfigManager::stateChanged, this, schedule);
    connect(m, &ReceiverConfigManager::gyroCalChanged, this, schedule);
    connect(m, &ReceiverConfigManager::mountingChanged, this, schedule);
    // Console lines bypass the timer, since each is content of its own and joining them would lose
    // lines.
    connect(m, &ReceiverConfigManager::consoleLine, this, [this](const QString &line) {
        emit pushEvent(QStringLiteral("event_receiver_console"), QJsonObject{{QStringLiteral("line"), line}});
    });
}

// Can be null, so configObject and handle test the result; setConfig relies on the test handle has
// made before calling it.
ReceiverConfigManager *WsReceiverHandler::manager() const
{
    return controller() ? controller()->receiverConfigManager() : nullptr;
}

QStringList WsReceiverHandler::supportedEvents() const
{
    return {QStringLiteral("get_receiver_config"),          QStringLiteral("set_receiver_config"),
            QStringLiteral("action_receiver_sync"),         QStringLiteral("action_receiver_command"),
            QStringLiteral("action_receiver_calibrate_gyro"), QStringLiteral("action_receiver_detect_mounting"),
            QStringLiteral("action_receiver_search_elrs"),  QStringLiteral("action_receiver_set_mode")};
}

QJsonObject WsReceiverHandler::configObject() const
{
    const ReceiverConfigManager *m = manager();
    if (!m)
        return {};
    const ReceiverCaps caps = m->receiverCaps();
    QJsonObject supports;
    // Until the manager is ready the object stays empty instead of listing false values, so "not
    // known yet" differs from "not supported".
    if (m->isReady()) {
        for (const auto &[key, capability] : Supports)
            supports.insert(QLatin1String(key), m->hasCapability(QLatin1String(capability)));
    }
    return QJsonObject{
        {QStringLiteral("connected"), m->isUsbConnected()},
        {QStringLiteral("overElrs"), m->isElrsConnected()},
        {QStringLiteral("usbStatus"), m->usbStatusText()},
        {QStringLiteral("elrsStatus"), m->elrsStatusText()},
        {QStringLiteral("status"), m->statusText()},
        {QStringLiteral("syncing"), m->isBusy()},
        {QStringLiteral("synced"), m->isReady()},
        {QStringLiteral("canCalibrateGyro"), m->canCalibrateGyro()},
        {QStringLiteral("gyroCal"), stateName(StepNames, m->gyroCalState())},
        {QStringLiteral("gyroCalText"), m->gyroCalText()},
        {QStringLiteral("canDetectMounting"), m->canDetectMounting()},
        {QStringLiteral("mounting"), stateName(MountingNames, m->mountingState())},
        {QStringLiteral("mountingText"), m->mountingText()},
        {QStringLiteral("receiverMode"), m->receiverMode()},
        {QStringLiteral("canSetReceiverMode"), m->canChangeMode()},
        {QStringLiteral("receiverModeNote"), m->modeChangeHint()},
        {QStringLiteral("receiverModeChange"), stateName(StepNames, m->modeChangeState())},
        {QStringLiteral("receiverModeText"), m->modeChangeText()},
        {QStringLiteral("imuAxes"), m->imuAxes()},
        {QStringLiteral("gpsStatus"), m->gpsStatusText()},
        {QStringLiteral("caps"), QJsonObject{{QStringLiteral("imu"), caps.imu},
                                             {QStringLiteral("gps"), caps.gps},
                                             {QStringLiteral("firmware"), caps.firmware},
                                             {QStringLiteral("v4"), caps.isV4()},
                                             {QStringLiteral("olderOsd"), m->isLegacyCarReceiver()}}},
        {QStringLiteral("settings"), m->receiverSettings().toJson()},
        {QStringLiteral("supports"), supports},
    };
}

// An empty failure text means success. The configuration is read after the action has been started
// or refused, so the app can correct its page from the reply in both cases.
QJsonObject WsReceiverHandler::answer(const QString &event, const QString &failure) const
{
    QJsonObject r = reply(event, failure.isEmpty());
    if (!failure.isEmpty())
        r.insert(QStringLiteral("message"), failure);
    r.insert(QStringLiteral("data"), configObject());
    return r;
}

QJsonObject WsReceiverHandler::setConfig(const QString &event, const QJsonObject &data)
{
    ReceiverConfigManager *m = manager();
    // The changes are made on a local record, so a request refused below leaves the manager's
    // settings untouched.
    ReceiverSettings s = m->receiverSettings();
    // A missing or non-object "settings" yields an empty object: no field changes and the stored
    // record is handed back to the manager as it was.
    const QJsonObject in = data.value(QStringLiteral("settings")).toObject();
    mergeBool(in, "gpsEnabled", s.gpsEnabled);
    mergeInt(in, "gpsRateHz", s.gpsRateHz);
    mergeBool(in, "gpsTelem", s.gpsTelem);
    mergeBool(in, "imuTelem", s.imuTelem);
    mergeBool(in, "motionTelem", s.motionTelem);
    mergeInt(in, "motionRateHz", s.motionRateHz);
    mergeBool(in, "osdEnabled", s.osdEnabled);
    mergeBool(in, "motionSensors", s.motionSensors);
    mergeInt(in, "hudTopKmh", s.hudTopKmh);
    mergeInt(in, "hudAccelKmhS", s.hudAccelKmhS);
    mergeInt(in, "hudBrakeKmhS", s.hudBrakeKmhS);
    // The merged record is checked whole, so a stored rate is checked too.
    if (!oneOf(GpsRates, s.gpsRateHz))
        return answer(event, QStringLiteral("gpsRateHz must be 0, 1, 2, 4, 5 or 10"));
    // A motionRateHz sent as text, such as "20", was merged as 0, which is not in the list, and is
    // refused here.
    if (!oneOf(MotionRates, s.motionRateHz))
        return answer(event, QStringLiteral("motionRateHz must be 5, 10, 20 or 25"));
    // The answer that follows reads the settings back from the manager, so it shows what the
    // manager holds and not simply what was sent.
    m->setReceiverSettings(s);
    return answer(event);
}

QJsonObject WsReceiverHandler::handle(const QString &event, const QJsonObject &data)
{
    ReceiverConfigManager *m = manager();
    // This gate also guards the end of the method: the last event is handled without a comparison,
    // so a name added to supportedEvents without its own branch would run as a mode change.
    if (!m || !supportedEvents().contains(event))
        return unhandledEvent(event, QStringLiteral("receiver"));

    if (event == QLatin1String("get_receiver_config"))
        return answer(event);
    if (event == QLatin1String("set_receiver_config"))
        return setConfig(event, data);
    if (event == QLatin1String("action_receiver_sync")) {
        // Sync and command need the USB link and are stopped here; for calibration, mounting and
        // mode the manager itself decides whether it can start.
        if (!m->isUsbConnected())
            return answer(event, QStringLiteral("Receiver not connected"));
        m->refresh();
        return answer(event);
    }
    if (event == QLatin1String("action_receiver_command")) {
        if (!m->isUsbConnected())
            return answer(event, QStringLiteral("Receiver not connected"));
        // The manager refuses empty lines, "DFU" and lines with control
        // characters, which would carry a second command.
        if (!m->sendCommand(stringOr(data, QStringLiteral("command"))))
            return answer(event, QStringLiteral("Command refused"));
        return answer(event);
    }
    if (event == QLatin1String("action_receiver_calibrate_gyro")) {
        // Success means that the procedure was started; its progress follows as gyroCal and
        // gyroCalText in the pushed configuration.
        if (!m->startGyroCalibration())
            return answer(event, QStringLiteral("Connect the receiver (USB or ELRS) first"));
        return answer(event);
    }
    if (event == QLatin1String("action_receiver_detect_mounting")) {
        // A missing step reads as -1 and so fails the test below instead of passing for step 0.
        const int step = integerOr(data, QStringLiteral("step"), -1);
        if (step != 0 && step != 1)
            return answer(event, QStringLiteral("step must be 0 or 1"));
        // The manager gives one false for several causes; asking canDetectMounting afterwards
        // tells a step in progress from a missing connection.
        if (!m->startMountingStep(step))
            return answer(event, m->canDetectMounting()
                                     ? QStringLiteral("A step is already running")
                                     : QStringLiteral("Connect the receiver (USB, or ELRS with firmware 4.4.3+) first"));
        return answer(event);
    }
    if (event == QLatin1String("action_receiver_search_elrs")) {
        m->searchAgain();
        return answer(event);
    }
    // action_receiver_set_mode
    const QString mode = stringOr(data, QStringLiteral("mode"));
    if (mode != QLatin1String("car") && mode != QLatin1String("heli"))
        return answer(event, QStringLiteral("mode must be car or heli"));
    // The manager's hint is preferred as the more exact reason; the busy text is used when there
    // is none.
    if (!m->setReceiverMode(mode)) {
        const QString hint = m->modeChangeHint();
        return answer(event, hint.isEmpty() ? QStringLiteral("The receiver is busy, try again") : hint);
    }
    return answer(event);
}

} // namespace velarc
