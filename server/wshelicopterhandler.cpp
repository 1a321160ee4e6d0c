/*
 * Maps the API's helicopter requests onto the controller, which answers for devices, arming and
 * rate mode, and the profile manager, which takes the configuration. handle() picks the branch by
 * event name and leaves the longer ones to helpers. Both ways of changing the configuration work
 * alike: copy the controller's current one, alter the copy, hand it whole to the profile manager.
 * outputObject() works out the channel values afresh from the raw axes for each query and sends
 * nothing to a device. Changes of connection, arming and rate mode come back through the
 * controller's signals as pushes.
 */
#include "server/wshelicopterhandler.h"

#include "core/crsfprotocol.h"
#include "core/helicopterconfig.h"
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "server/wsvalues.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velarc {

using namespace wsvalues;

namespace {

// These words are the roles clients send, the roles in the pushes and the keys under "assigned",
// so changing one changes the API in all three places.
const QString kJoystick = QStringLiteral("joystick");
const QString kThrottle = QStringLiteral("throttle");
const QString kPedals = QStringLiteral("pedals");

// The raw value of a device's axis, or 0 without a connected device or for
// an axis below 0.
float rawAxis(const InputDevice *device, int axis)
{
    if (!device || !device->isConnected() || axis < 0)
        return 0.0f;
    return device->axis(axis);
}

// Rounded to nearest, halves away from zero; NaN gives 0 and what does not
// fit an int its nearest end (a curve point may be any float).
int roundedInt(double v)
{
    // NaN has to go first: both range tests below are false for it, and converting it to int is
    // undefined in C++, as it is for a number out of range. Examples: 2.5 gives 3, -2.5 gives -3,
    // and 1e12 gives the largest int.
    if (std::isnan(v))
        return 0;
    v = std::round(v);
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

// The integer part, limited to the 11-bit channel range.
int channelValue(double v)
{
    // std::clamp() would hand a NaN through to the conversion, so it is caught here. Otherwise
    // 1023.5 gives 1023, -3.2 gives 0 and 2500 gives 2047.
    if (std::isnan(v))
        return 0;
    return int(std::clamp(std::trunc(v), 0.0, double(CrsfProtocol::kChannelMax)));
}

// Describes one channel for the reply. Index 0 is shown as channel 1, and value 1023 gives 1000 +
// 500 = 1500 µs. The percentage is handed in separately because callers take it from the position
// before it is limited to the channel range, so it may lie outside what value can show.
QJsonObject channelObject(int channelIndex, int value, int percent)
{
    // 1000 µs at 0, 2000 µs at 2047.
    const int micros = 1000 + roundedInt(double(value) * 1000.0 / double(CrsfProtocol::kChannelMax));
    // The index is stored unchecked, so its successor may not fit an int.
    return QJsonObject{{QStringLiteral("channel"), qint64(channelIndex) + 1},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("micros"), micros},
                       {QStringLiteral("percent"), percent}};
}

QJsonObject bipolarChannel(int channelIndex, const AxisConfig &calibration, float raw, float scale)
{
    // The dual rate acts on the calibrated position, not on the raw reading: a calibrated 0.8 at
    // scale 0.5 becomes 0.4 and is reported as 40 percent.
    const float x = calibration.apply(raw, true) * scale;
    // Holds the value within 0..2047 whatever the conversion returns; the percentage on the next
    // line is not limited.
    const int value = std::clamp(CrsfProtocol::bipolarTo11Bit(x), 0, int(CrsfProtocol::kChannelMax));
    return channelObject(channelIndex, value, roundedInt(double(x) * 100.0));
}

void mergeInt(const QJsonObject &o, const char *key, int &field)
{
    // A key that is absent, or from which no integer can be read, leaves the field as it was. This
    // is what lets a client send only the settings it wants to change.
    if (const auto v = integer(o, QLatin1String(key)))
        field = *v;
}

void mergeBool(const QJsonObject &o, const char *key, bool &field)
{
    if (const auto v = boolean(o, QLatin1String(key)))
        field = *v;
}

// A sub-record replaced whole by its reader when its key holds an object.
template <class Record>
void mergeRecord(const QJsonObject &o, const char *key, Record &field)
{
    // Unlike the single values above, nothing of the old record survives: a "roll" object that
    // holds only one field gets its other fields from fromJson(), not from the previous
    // calibration. A client therefore sends such a record complete.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isObject())
        field = Record::fromJson(v.toObject());
}

// The object under key, or an empty one when it is absent or no object.
QJsonObject section(const QJsonObject &o, const char *key)
{
    // The empty object lets mergeConfig() go through every section without testing for it, since
    // the merge functions find no key in it and change nothing.
    return o.value(QLatin1String(key)).toObject();
}

} // namespace

WsHelicopterHandler::WsHelicopterHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    // The controller must not be null here. Each of the three device signals has a slot of its
    // own, because the signal carries only the connected flag and the slot adds the role.
    connect(controller, &VelarcController::heliJoystickConnectedChanged, this, &WsHelicopterHandler::onHeliJoystickConnected);
    connect(controller, &VelarcController::heliThrottleConnectedChanged, this, &WsHelicopterHandler::onHeliThrottleConnected);
    connect(controller, &VelarcController::heliPedalsConnectedChanged, this, &WsHelicopterHandler::onHeliPedalsConnected);
    // The pushed flag is the one the signal carries, so clients learn of a change whatever caused
    // it.
    connect(controller, &VelarcController::heliArmedChanged, this, [this](bool armed) {
        emit pushEvent(QStringLiteral("event_heli_armed"), QJsonObject{{QStringLiteral("armed"), armed}});
    });
    connect(controller, &VelarcController::heliRateModeChanged, this, [this](int mode) {
        emit pushEvent(QStringLiteral("event_heli_rate_mode"), QJsonObject{{QStringLiteral("mode"), mode}});
    });
}

QStringList WsHelicopterHandler::supportedEvents() const
{
    // A name listed here needs its branch in handle(); without one, the request ends in the error
    // reply for unhandled events.
    return {QStringLiteral("get_vehicle_type"),
            QStringLiteral("action_select_helicopter"),
            QStringLiteral("action_select_car"),
            QStringLiteral("get_helicopter_devices"),
            QStringLiteral("action_connect_helicopter_device"),
            QStringLiteral("action_disconnect_helicopter_device"),
            QStringLiteral("get_helicopter_config"),
            QStringLiteral("set_helicopter_config"),
            QStringLiteral("action_capture_helicopter_calibration"),
            QStringLiteral("get_helicopter_output"),
            QStringLiteral("action_set_rate_mode"),
            QStringLiteral("get_heli_armed"),
            QStringLiteral("action_set_heli_armed"),
            QStringLiteral("action_save_helicopter_profile")};
}

void WsHelicopterHandler::onHeliJoystickConnected(bool connected) { pushDeviceChanged(kJoystick, connected); }
void WsHelicopterHandler::onHeliThrottleConnected(bool connected) { pushDeviceChanged(kThrottle, connected); }
void WsHelicopterHandler::onHeliPedalsConnected(bool connected) { pushDeviceChanged(kPedals, connected); }

// One event serves all three devices, and the client tells them apart by "role".
void WsHelicopterHandler::pushDeviceChanged(const QString &role, bool connected)
{
    emit pushEvent(QStringLiteral("event_helicopter_device_changed"),
                   QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("connected"), connected}});
}

QJsonObject WsHelicopterHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    ProfileManager *profiles = c->profileManager();
    if (event == QLatin1String("get_vehicle_type"))
        return query(event, QJsonObject{{QStringLiteral("vehicleType"), profiles->activeVehicleType()}});
    if (event == QLatin1String("action_select_helicopter")) {
        profiles->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), DefaultHelicopterName);
        return reply(event, true);
    }
    if (event == QLatin1String("action_select_car")) {
        profiles->activateProfileForVehicleType(QStringLiteral("rc_car"), DefaultCarName);
        return reply(event, true);
    }
    if (event == QLatin1String("get_helicopter_devices"))
        return query(event, deviceListObject());
    if (event == QLatin1String("action_connect_helicopter_device"))
        return connectDevice(event, data);
    // A role that matches none of the three leaves the devices as they are; the reply is the same.
    if (event == QLatin1String("action_disconnect_helicopter_device")) {
        const QString role = stringOr(data, QStringLiteral("role"));
        if (role == kJoystick)
            c->disconnectHeliJoystick();
        else if (role == kThrottle)
            c->disconnectHeliThrottle();
        else if (role == kPedals)
            c->disconnectHeliPedals();
        return reply(event, true);
    }
    if (event == QLatin1String("get_helicopter_config"))
        return query(event, c->helicopterConfig().toJson());
    if (event == QLatin1String("set_helicopter_config")) {
        // The patch is merged into a copy of the current configuration, so settings it does not
        // name keep their values, and the profile manager receives the finished result in one
        // call.
        HelicopterConfig config = c->helicopterConfig();
        mergeConfig(config, data);
        profiles->setActiveHelicopterConfig(config);
        return reply(event, true);
    }
    if (event == QLatin1String("action_capture_helicopter_calibration"))
        return capture(event, data);
    if (event == QLatin1String("get_helicopter_output"))
        return query(event, outputObject());
    if (event == QLatin1String("action_set_rate_mode")) {
        // A missing mode counts as 0. The reply reads the mode back from the controller instead of
        // repeating the request, so it shows the mode that is in force.
        c->setHeliRateMode(integerOr(data, QStringLiteral("mode"), 0));
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("mode"), c->heliRateMode()}});
        return r;
    }
    if (event == QLatin1String("get_heli_armed"))
        return query(event, QJsonObject{{QStringLiteral("armed"), c->isHeliArmed()}});
    // A request without a readable "armed" counts as false, so it disarms rather than arms.
    if (event == QLatin1String("action_set_heli_armed")) {
        // A refused arming (collective raised) still answers success: the
        // flag in "data" tells, and the controller reports why.
        c->setHeliArmed(boolOr(data, QStringLiteral("armed"), false));
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("armed"), c->isHeliArmed()}});
        return r;
    }
    if (event == QLatin1String("action_save_helicopter_profile"))
        return save(event, data);
    return unhandledEvent(event, QStringLiteral("helicopter"));
}

QJsonObject WsHelicopterHandler::deviceListObject() const
{
    const VelarcController *c = controller();
    QJsonArray devices;
    // The "index" given here is the number that a client sends back to connect the device.
    for (const InputDeviceInfo &d : c->availableInputDevices()) {
        devices.append(QJsonObject{{QStringLiteral("index"), d.index},
                                   {QStringLiteral("name"), d.instanceName},
                                   {QStringLiteral("productName"), d.productName},
                                   {QStringLiteral("numAxes"), d.axisCount}});
    }
    // A role without a connected device gets an empty string, so all three keys are present in
    // each reply and a name is shown only for a device that is connected.
    const QJsonObject assigned{
        {kJoystick, c->isHeliJoystickConnected() ? c->heliJoystickName() : QString()},
        {kThrottle, c->isHeliThrottleConnected() ? c->heliThrottleName() : QString()},
        {kPedals, c->isHeliPedalsConnected() ? c->heliPedalsName() : QString()},
    };
    return QJsonObject{{QStringLiteral("devices"), devices}, {QStringLiteral("assigned"), assigned}};
}

QJsonObject WsHelicopterHandler::connectDevice(const QString &event, const QJsonObject &data)
{
    // The default of -1 sends a missing index into the same refusal as a negative one, while 0
    // remains a valid index.
    const int index = integerOr(data, QStringLiteral("index"), -1);
    if (index < 0)
        return failure(event, QStringLiteral("Missing or invalid 'index'"));
    // An unknown role returns before any connect call, so it touches no device.
    const QString role = stringOr(data, QStringLiteral("role"));
    VelarcController *c = controller();
    bool ok = false;
    if (role == kJoystick)
        ok = c->connectHeliJoystick(index);
    else if (role == kThrottle)
        ok = c->connectHeliThrottle(index);
    else if (role == kPedals)
        ok = c->connectHeliPedals(index);
    else
        return failure(event, QStringLiteral("Unknown role: ") + role);
    if (!ok)
        return failure(event, QStringLiteral("Failed to connect ") + role);
    return reply(event, true);
}

// Stores the present raw reading of one axis as one point of its calibration. "function" chooses
// the record and the axis, then "point" chooses the field: with "roll" and "min", a reading of
// -0.5 becomes the roll record's inputMin. A client moves the control and sends one request for
// each point.
QJsonObject WsHelicopterHandler::capture(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    HelicopterConfig config = c->helicopterConfig();
    const QString function = stringOr(data, QStringLiteral("function"));
    // Points into the local copy of the configuration, so a write through it takes effect only
    // when that copy is handed to the profile manager. It cannot be null after the chain below,
    // whose last branch returns.
    AxisConfig *record = nullptr;
    float value = 0.0f;
    if (function == QLatin1String("roll")) {
        record = &config.calibration.roll;
        value = rawAxis(c->heliJoystick(), config.inputs.joystick.xAxis);
    } else if (function == QLatin1String("pitch")) {
        record = &config.calibration.pitch;
        value = rawAxis(c->heliJoystick(), config.inputs.joystick.yAxis);
    } else if (function == QLatin1String("throttle")) {
        record = &config.calibration.throttle;
        value = rawAxis(c->heliThrottle(), config.inputs.throttle.axis);
    } else if (function == QLatin1String("rudder")) {
        record = &config.calibration.rudder;
        value = rawAxis(c->heliPedals(), config.inputs.pedals.axis);
    } else {
        return failure(event, QStringLiteral("Unknown function"));
    }

    // An unknown point returns with only the local copy in hand, so the stored configuration stays
    // as it was.
    const QString point = stringOr(data, QStringLiteral("point"));
    if (point == QLatin1String("min"))
        record->inputMin = value;
    else if (point == QLatin1String("center"))
        record->inputCenter = value;
    else if (point == QLatin1String("max"))
        record->inputMax = value;
    else
        return failure(event, QStringLiteral("Unknown point: ") + point);
    // Switched on with the first captured point; the points not yet captured keep the values they
    // had.
    record->useCalibration = true;
    c->profileManager()->setActiveHelicopterConfig(config);
    QJsonObject r = reply(event, true);
    // The reading stands at the top level of the reply, not under "data" as in the rate mode,
    // arming and save replies.
    r.insert(QStringLiteral("value"), double(value));
    return r;
}

// Computes what the present control positions give on the four channels. Neither the arm state nor
// the soft start is consulted, so the throttle shown follows the lever even while the helicopter
// is disarmed.
QJsonObject WsHelicopterHandler::outputObject() const
{
    const VelarcController *c = controller();
    // Configuration and scale are read once, so all four channels rest on the same settings.
    const HelicopterConfig cfg = c->helicopterConfig();
    const float scale = c->dualRateScale();

    const QJsonObject roll = bipolarChannel(cfg.channels.roll, cfg.calibration.roll,
                                            rawAxis(c->heliJoystick(), cfg.inputs.joystick.xAxis), scale);
    const QJsonObject pitch = bipolarChannel(cfg.channels.pitch, cfg.calibration.pitch,
                                             rawAxis(c->heliJoystick(), cfg.inputs.joystick.yAxis), scale);
    const QJsonObject rudder = bipolarChannel(cfg.channels.rudder, cfg.calibration.rudder,
                                              rawAxis(c->heliPedals(), cfg.inputs.pedals.axis), scale);

    // The collective has no dual rate; with the throttle curve on, the lever
    // runs through its calibration over the full 0..1 and then the curve.
    const float rawThrottle = rawAxis(c->heliThrottle(), cfg.inputs.throttle.axis);
    float t;
    if (cfg.fly.throttleCurve.enabled) {
        // Works on a copy because the configured output limits must stay in the calibration. The
        // curve needs the full range as its input: with a minOutput of 0.2 left in place, its part
        // below 0.2 could not be reached.
        AxisConfig full = cfg.calibration.throttle;
        full.minOutput = 0.0f;
        full.maxOutput = 1.0f;
        t = cfg.fly.throttleCurve.evaluate(full.apply(rawThrottle, false));
    } else {
        // Without the curve, the calibration keeps its own output limits.
        t = cfg.calibration.throttle.apply(rawThrottle, false);
    }
    // A t of 0.5 gives 1023.5, cut to 1023, and 50 percent. A t of 1.2 is limited to 2047 but
    // still reported as 120 percent.
    const QJsonObject throttle = channelObject(cfg.channels.throttle, channelValue(double(t) * CrsfProtocol::kChannelMax),
                                               roundedInt(double(t) * 100.0));

    return QJsonObject{{QStringLiteral("roll"), roll},
                       {QStringLiteral("pitch"), pitch},
                       {QStringLiteral("throttle"), throttle},
                       {QStringLiteral("rudder"), rudder},
                       {QStringLiteral("rateMode"), c->heliRateMode()}};
}

QJsonObject WsHelicopterHandler::save(const QString &event, const QJsonObject &data)
{
    // Trimmed before the test, so a name of blanks alone also falls back to the default.
    QString name = stringOr(data, QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        name = DefaultHelicopterName;
    ProfileManager *profiles = controller()->profileManager();
    // Activation comes first because it yields the id for the rename and decides which profile
    // saveActiveProfile() acts on. The rename makes the requested name hold even if the activated
    // profile carried another.
    const QString id = profiles->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), name);
    profiles->renameProfile(id, name);
    // Comes last, so that the saved profile already has its new name.
    profiles->saveActiveProfile();
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("profileId"), id}, {QStringLiteral("name"), name}});
    return r;
}

// Writes the settings that the patch names into config and leaves the others alone: {"channels":
// {"roll": 3}} changes one number. Single values are merged one by one, while the records passed
// to mergeRecord() are replaced whole.
void WsHelicopterHandler::mergeConfig(HelicopterConfig &config, const QJsonObject &patch)
{
    // The "device" entries under "inputs" are not read: devices change only
    // by connecting them.
    const QJsonObject inputs = section(patch, "inputs");
    const QJsonObject joystick = section(inputs, "joystick");
    mergeInt(joystick, "xAxis", config.inputs.joystick.xAxis);
    mergeInt(joystick, "yAxis", config.inputs.joystick.yAxis);
    mergeInt(section(inputs, "throttle"), "axis", config.inputs.throttle.axis);
    const QJsonObject pedals = section(inputs, "pedals");
    mergeInt(pedals, "axis", config.inputs.pedals.axis);
    mergeInt(pedals, "axis2", config.inputs.pedals.axis2);
    mergeBool(pedals, "differential", config.inputs.pedals.differential);

    const QJsonObject calibration = section(patch, "calibration");
    mergeRecord(calibration, "roll", config.calibration.roll);
    mergeRecord(calibration, "pitch", config.calibration.pitch);
    mergeRecord(calibration, "throttle", config.calibration.throttle);
    mergeRecord(calibration, "rudder", config.calibration.rudder);

    // These indexes count from 0, while the output query reports them from 1: a roll index of 3
    // appears there as channel 4.
    const QJsonObject channels = section(patch, "channels");
    mergeInt(channels, "roll", config.channels.roll);
    mergeInt(channels, "pitch", config.channels.pitch);
    mergeInt(channels, "throttle", config.channels.throttle);
    mergeInt(channels, "rudder", config.channels.rudder);

    const QJsonObject fly = section(patch, "fly");
    mergeBool(fly, "armAtIdle", config.fly.armAtIdle);
    mergeBool(fly, "softStart", config.fly.softStart);
    mergeInt(fly, "softStartSec", config.fly.softStartSec);
    // From here on this section mixes both kinds: a "throttleCurve" that holds only "enabled"
    // replaces the whole curve, whereas "motorChannel" changes just its own number.
    mergeRecord(fly, "arm", config.fly.arm);
    mergeRecord(fly, "dualRates", config.fly.dualRates);
    mergeRecord(fly, "pitchCurve", config.fly.pitchCurve);
    mergeRecord(fly, "throttleCurve", config.fly.throttleCurve);
    mergeInt(fly, "motorChannel", config.fly.motorChannel);

    const QJsonObject attitude = section(patch, "attitude");
    mergeBool(attitude, "invertPitch", config.attitude.invertPitch);
    mergeBool(attitude, "invertRoll", config.attitude.invertRoll);
    mergeBool(attitude, "invertYaw", config.attitude.invertYaw);
}

} // namespace velarc
