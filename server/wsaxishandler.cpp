/*
 * Answers the JSON API requests about axis settings, steering trim, ESC mode, wheel force
 * feedback, motion output, axis mappings and shifter or button detection, and pushes related
 * changes to clients. A request enters through handle(), which replies itself or passes it to a
 * helper; the state behind it belongs to the controller, and small read and write functions
 * translate between its structs and JSON. Controller signals travel the other way and leave as
 * pushEvent. The handler itself keeps the steering endpoints from before a live trim, which apply
 * or revert must close, and the last force level, which a timer sends on.
 */
#include "server/wsaxishandler.h"

#include "core/inputdevice.h"
#include "core/jsonfields.h"
#include "core/velarccontroller.h"
#include "motion/motiontelemetrysender.h"
#include "server/wsvalues.h"

#include <QHostAddress>
#include <QTimer>

#include <algorithm>

namespace velarc {

using namespace wsvalues;

namespace {

// Any value other than the two named curves is sent as "linear", so an unexpected number in the
// settings still gives clients a word that curveFromWord() reads back.
QString curveWord(int curve)
{
    switch (curve) {
    case AxisConfig::Exponential: return QStringLiteral("exponential");
    case AxisConfig::Logarithmic: return QStringLiteral("logarithmic");
    default: return QStringLiteral("linear");
    }
}

// The match is exact and case-sensitive. "Exponential", an unknown word or a value that is no
// string (toString() is then empty) all select linear rather than keeping the old curve, so
// callers test that the key is present first.
int curveFromWord(const QJsonValue &v)
{
    const QString w = v.toString();
    if (w == QLatin1String("exponential"))
        return AxisConfig::Exponential;
    if (w == QLatin1String("logarithmic"))
        return AxisConfig::Logarithmic;
    return AxisConfig::Linear;
}

QString escModeWord(int mode)
{
    return mode == AxisSettings::EscModeCustom ? QStringLiteral("custom") : QStringLiteral("standard");
}

// Everything but the exact word "custom" means standard, including a number or null. Callers check
// for the key first, since an absent one would otherwise switch a custom setup to standard.
int escModeFromWord(const QJsonValue &v)
{
    return v.toString() == QLatin1String("custom") ? AxisSettings::EscModeCustom : AxisSettings::EscModeStandard;
}

// A present key that is no integral number keeps the field: writing 0 would
// put neutral or the steering centre at an end of the channel range.
void readInt(const QJsonObject &o, const QString &key, int &field)
{
    field = integerOr(o, key, field);
}

// An absent key leaves the field alone, which is what lets a client send a partial update. For a
// present key the current value is handed on as the fallback.
void readReal(const QJsonObject &o, const QString &key, float &field)
{
    if (o.contains(key))
        field = json::readReal(o.value(key), field);
}

// Unlike readInt(), a present key that holds no JSON boolean does not keep the field:
// toBool(false) turns 1 or "true" into false.
void readBool(const QJsonObject &o, const QString &key, bool &field)
{
    if (o.contains(key))
        field = o.value(key).toBool(false);
}

// The keys here are the ones readAxisConfig() reads, apart from the name, so a client can change
// some values in this object and send it back.
QJsonObject axisConfigObject(const AxisConfig &a)
{
    return QJsonObject{
        {QStringLiteral("name"), a.name},
        {QStringLiteral("inverted"), a.inverted},
        {QStringLiteral("deadzone"), double(a.deadzone)},
        {QStringLiteral("minOutput"), double(a.minOutput)},
        {QStringLiteral("maxOutput"), double(a.maxOutput)},
        {QStringLiteral("curve"), curveWord(a.curve)},
        {QStringLiteral("curveExponent"), double(a.curveExponent)},
        {QStringLiteral("useCalibration"), a.useCalibration},
        {QStringLiteral("inputMin"), double(a.inputMin)},
        {QStringLiteral("inputMax"), double(a.inputMax)},
        {QStringLiteral("inputCenter"), double(a.inputCenter)},
    };
}

// Overlays the keys that are present on an existing axis. The name is sent to clients but not read
// here, so an axis can't be renamed through set_axis_settings.
void readAxisConfig(const QJsonObject &o, AxisConfig &a)
{
    readBool(o, QStringLiteral("inverted"), a.inverted);
    readReal(o, QStringLiteral("deadzone"), a.deadzone);
    readReal(o, QStringLiteral("minOutput"), a.minOutput);
    readReal(o, QStringLiteral("maxOutput"), a.maxOutput);
    if (o.contains(QLatin1String("curve")))
        a.curve = curveFromWord(o.value(QLatin1String("curve")));
    readReal(o, QStringLiteral("curveExponent"), a.curveExponent);
    readBool(o, QStringLiteral("useCalibration"), a.useCalibration);
    readReal(o, QStringLiteral("inputMin"), a.inputMin);
    readReal(o, QStringLiteral("inputMax"), a.inputMax);
    readReal(o, QStringLiteral("inputCenter"), a.inputCenter);
}

// Builds one entry for presets(). With invertPedals set, the first input stays as it is and the
// other three are inverted; otherwise the default inversion of AxisMapping stands.
AxisMapping preset(const QString &name, std::array<int, 4> map, bool invertPedals, bool combined)
{
    AxisMapping m;
    m.presetName = name;
    m.map = map;
    if (invertPedals)
        m.inverted = {false, true, true, true};
    m.combinedPedals = combined;
    return m;
}

} // namespace

// The slots and lambdas all use this object as their context, so Qt drops the connections when the
// handler is destroyed. The two timers are its children and go with it.
WsAxisHandler::WsAxisHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_ffbLevelTimer(new QTimer(this))
    , m_ffbTestTimer(new QTimer(this))
{
    VelarcController *c = controller;
    connect(c, &VelarcController::shifterDetectionStarted, this, &WsAxisHandler::onShifterDetectionStarted);
    connect(c, &VelarcController::shifterDetectionResult, this, &WsAxisHandler::onShifterDetectionResult);
    connect(c, &VelarcController::shifterMappingChanged, this, &WsAxisHandler::onShifterMappingChanged);
    connect(c, &VelarcController::reverseModeChanged, this, &WsAxisHandler::onReverseModeChanged);
    connect(c, &VelarcController::buttonDetectionStarted, this, &WsAxisHandler::onButtonDetectionStarted);
    connect(c, &VelarcController::buttonDetectionResult, this, &WsAxisHandler::onButtonDetectionResult);
    connect(c, &VelarcController::ffbLevelReceived, this, &WsAxisHandler::onFfbLevel);

    // This timer repeats for the handler's whole life, whether or not levels arrive;
    // flushFfbLevel() returns early when there is nothing new.
    m_ffbLevelTimer->setInterval(FfbLevelFlushMs);
    connect(m_ffbLevelTimer, &QTimer::timeout, this, &WsAxisHandler::flushFfbLevel);
    m_ffbLevelTimer->start();
    // Single shot, because it ends one test pulse: testWheelFfb() sets the force and starts the
    // timer, and the timeout puts the force back to 0.
    m_ffbTestTimer->setSingleShot(true);
    m_ffbTestTimer->setInterval(FfbTestPulseMs);
    // The this-> is needed: inside the constructor the plain name controller means the parameter,
    // which the lambda does not capture.
    connect(m_ffbTestTimer, &QTimer::timeout, this, [this] { this->controller()->setWheelForce(0.0f); });

    connect(c, &VelarcController::receiverFfbStateChanged, this, [this](ReceiverFfbState s) {
        emit pushEvent(QStringLiteral("event_receiver_ffb"), QJsonObject{{QStringLiteral("state"), receiverFfbStateName(s)}});
    });
    // The bool of either signal is ignored and the full state is built afresh, so a change of
    // enabled state and a change of connection push the same object as get_wheel_ffb returns.
    auto pushFfb = [this](bool) { emit pushEvent(QStringLiteral("event_wheel_ffb"), wheelFfbObject()); };
    connect(c, &VelarcController::wheelFfbEnabledChanged, this, pushFfb);
    connect(c, &VelarcController::wheelBaseConnectedChanged, this, pushFfb);
    // The controller may have no motion sender. No event_motion_output is pushed then, and
    // get_motion_output answers with available set to false.
    if (MotionTelemetrySender *m = c->motionTelemetrySender()) {
        connect(m, &MotionTelemetrySender::enabledChanged, this,
                [this](bool) { emit pushEvent(QStringLiteral("event_motion_output"), motionOutputObject()); });
    }
}

// QTimer restarts a running timer when its interval changes, so the level timer takes the new
// period at once, and a test pulse in progress runs for the new length from this moment.
void WsAxisHandler::setFfbTimings(int levelFlushMs, int testPulseMs)
{
    m_ffbLevelTimer->setInterval(levelFlushMs);
    m_ffbTestTimer->setInterval(testPulseMs);
}

// Keep this list in step with the branches of handle(): each name here has one, and a name without
// a branch would end in unhandledEvent().
QStringList WsAxisHandler::supportedEvents() const
{
    return {QStringLiteral("get_axis_settings"),         QStringLiteral("set_axis_settings"),
            QStringLiteral("set_steering_trim_live"),    QStringLiteral("apply_steering_trim"),
            QStringLiteral("revert_steering_trim"),      QStringLiteral("get_wheel_ffb"),
            QStringLiteral("set_wheel_ffb"),             QStringLiteral("check_wheel_ffb"),
            QStringLiteral("action_test_wheel_ffb"),     QStringLiteral("get_motion_output"),
            QStringLiteral("set_motion_output"),         QStringLiteral("get_esc_mode"),
            QStringLiteral("set_esc_mode"),              QStringLiteral("get_esc_modes"),
            QStringLiteral("get_wheelbase_axis_mapping"), QStringLiteral("set_wheelbase_axis_mapping"),
            QStringLiteral("get_pedals_axis_mapping"),   QStringLiteral("set_pedals_axis_mapping"),
            QStringLiteral("get_available_presets"),     QStringLiteral("get_shifter_mapping"),
            QStringLiteral("set_shifter_mapping"),       QStringLiteral("start_shifter_detection"),
            QStringLiteral("cancel_shifter_detection"),  QStringLiteral("start_button_detection"),
            QStringLiteral("stop_button_detection")};
}

// ---- wire formats ----

QJsonObject WsAxisHandler::axisSettingsObject() const
{
    // One copy of the settings feeds the whole object, so the values in a reply belong together.
    const AxisSettings s = controller()->axisSettings();
    QJsonArray axes;
    for (const AxisConfig &a : s.axes)
        axes.append(axisConfigObject(a));
    // reverseModeActive is the exception in this object: it comes from the controller's running
    // state, not from the settings, and readAxisSettings() ignores it when a client sends the
    // object back.
    return QJsonObject{
        {QStringLiteral("axes"), axes},
        {QStringLiteral("escMode"), escModeWord(s.escMode)},
        {QStringLiteral("escPresetId"), s.escPresetId},
        {QStringLiteral("escNeutral"), s.escNeutral},
        {QStringLiteral("escFullForward"), s.escFullForward},
        {QStringLiteral("escFullReverse"), s.escFullReverse},
        {QStringLiteral("steeringLeft"), s.steeringLeft},
        {QStringLiteral("steeringCenter"), s.steeringCenter},
        {QStringLiteral("steeringRight"), s.steeringRight},
        {QStringLiteral("wheelRotationDeg"), s.wheelRotationDeg},
        {QStringLiteral("steeringAngleDeg"), s.steeringAngleDeg},
        {QStringLiteral("smoothDeceleration"), s.smoothDeceleration},
        {QStringLiteral("decelRate"), s.decelRate},
        {QStringLiteral("pitLimiterEnabled"), s.pitLimiterEnabled},
        {QStringLiteral("pitLimiterValue"), s.pitLimiterValue},
        {QStringLiteral("gearThrottleLimitEnabled"), s.gearThrottleLimitEnabled},
        {QStringLiteral("gearThrottleLimitPercent"), json::intArray(s.gearThrottleLimitPercent)},
        {QStringLiteral("reverseEnabled"), s.reverseEnabled},
        {QStringLiteral("reverseButtonIndex"), s.reverseButtonIndex},
        {QStringLiteral("reverseMaxPercent"), s.reverseMaxPercent},
        {QStringLiteral("reverseModeActive"), controller()->isReverseActive()},
    };
}

// Overlays a partial update on s, which the caller fills with the current settings. Absent keys
// keep their values, so a request with nothing but "decelRate" leaves the rest as it was, apart
// from the two range limits below, which are applied either way.
void WsAxisHandler::readAxisSettings(const QJsonObject &o, AxisSettings &s)
{
    // Axes are matched by position, not by name, and surplus entries are ignored. An entry that is
    // no object is a placeholder: [null, {"deadzone": 0.1}] changes the second axis alone. A
    // missing or non-array value gives an empty array and changes none.
    const QJsonArray axes = o.value(QLatin1String("axes")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(axes.size(), AxisSettings::AxisCount); ++i) {
        if (axes.at(i).isObject())
            readAxisConfig(axes.at(i).toObject(), s.axes[size_t(i)]);
    }
    if (o.contains(QLatin1String("escMode")))
        s.escMode = escModeFromWord(o.value(QLatin1String("escMode")));
    if (o.contains(QLatin1String("escPresetId")))
        s.escPresetId = o.value(QLatin1String("escPresetId")).toString();
    readInt(o, QStringLiteral("escNeutral"), s.escNeutral);
    readInt(o, QStringLiteral("escFullForward"), s.escFullForward);
    readInt(o, QStringLiteral("escFullReverse"), s.escFullReverse);
    readInt(o, QStringLiteral("steeringLeft"), s.steeringLeft);
    readInt(o, QStringLiteral("steeringCenter"), s.steeringCenter);
    readInt(o, QStringLiteral("steeringRight"), s.steeringRight);
    readInt(o, QStringLiteral("wheelRotationDeg"), s.wheelRotationDeg);
    // The limit applies after the read, so a request outside the range is pulled to the nearest
    // end rather than refused, and the client gets no error for it.
    s.wheelRotationDeg = std::clamp(s.wheelRotationDeg, AxisSettings::MinWheelRotationDeg, AxisSettings::MaxWheelRotationDeg);
    readInt(o, QStringLiteral("steeringAngleDeg"), s.steeringAngleDeg);
    // Negative angles become 0; there is no upper limit here.
    s.steeringAngleDeg = std::max(s.steeringAngleDeg, 0);
    readBool(o, QStringLiteral("smoothDeceleration"), s.smoothDeceleration);
    readInt(o, QStringLiteral("decelRate"), s.decelRate);
    readBool(o, QStringLiteral("pitLimiterEnabled"), s.pitLimiterEnabled);
    readInt(o, QStringLiteral("pitLimiterValue"), s.pitLimiterValue);
    readBool(o, QStringLiteral("gearThrottleLimitEnabled"), s.gearThrottleLimitEnabled);
    // A shorter array leaves the remaining gears alone, but an entry that is no integer becomes
    // 100 instead of keeping its old value: [50, "x"] sets the first gear to 50 and the second to
    // 100.
    if (o.contains(QLatin1String("gearThrottleLimitPercent"))) {
        const QJsonArray a = o.value(QLatin1String("gearThrottleLimitPercent")).toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(a.size(), AxisSettings::GearCount); ++i)
            s.gearThrottleLimitPercent[size_t(i)] = integer(a.at(i)).value_or(100);
    }
    readBool(o, QStringLiteral("reverseEnabled"), s.reverseEnabled);
    readInt(o, QStringLiteral("reverseButtonIndex"), s.reverseButtonIndex);
    readInt(o, QStringLiteral("reverseMaxPercent"), s.reverseMaxPercent);
}

// The map and inverted arrays run in parallel, one entry per input. Both pedal keys are left out
// at their defaults, which readAxisMapping() restores when they are absent, so the object survives
// a round trip.
QJsonObject WsAxisHandler::axisMappingObject(const AxisMapping &m)
{
    QJsonArray map;
    QJsonArray inverted;
    for (int i = 0; i < AxisMapping::InputCount; ++i) {
        map.append(m.map[size_t(i)]);
        inverted.append(m.inverted[size_t(i)]);
    }
    QJsonObject o{{QStringLiteral("presetName"), m.presetName},
                  {QStringLiteral("map"), map},
                  {QStringLiteral("inverted"), inverted}};
    if (m.combinedPedals)
        o.insert(QStringLiteral("combinedPedals"), true);
    if (m.combinedPedalsCenter != 0.0f)
        o.insert(QStringLiteral("combinedPedalsCenter"), double(m.combinedPedalsCenter));
    return o;
}

// Starts from a default mapping, not from the device's current one, so a request replaces the
// whole mapping. Whatever the client leaves out returns to its default rather than staying as it
// was.
AxisMapping WsAxisHandler::readAxisMapping(const QJsonObject &o)
{
    AxisMapping m;
    m.presetName = o.value(QLatin1String("presetName")).toString();
    const QJsonArray map = o.value(QLatin1String("map")).toArray();
    // Inputs past the end of a short array, and entries that are no integer, keep the default axis
    // of AxisMapping. The explicit qsizetype is needed because std::min takes two arguments of one
    // type.
    for (qsizetype i = 0; i < std::min<qsizetype>(map.size(), AxisMapping::InputCount); ++i)
        m.map[size_t(i)] = integer(map.at(i)).value_or(m.map[size_t(i)]);
    const QJsonArray inv = o.value(QLatin1String("inverted")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(inv.size(), AxisMapping::InputCount); ++i)
        m.inverted[size_t(i)] = inv.at(i).toBool(false);
    m.combinedPedals = o.value(QLatin1String("combinedPedals")).toBool(false);
    m.combinedPedalsCenter = json::readReal(o.value(QLatin1String("combinedPedalsCenter")), 0.0f);
    return m;
}

// An entry that is no integer becomes -1, while positions past the end of a short array keep the
// default of ShifterMapping. A value that is no array counts as empty and gives the default
// mapping.
ShifterMapping WsAxisHandler::readShifterMapping(const QJsonValue &buttonIndex)
{
    ShifterMapping m;
    const QJsonArray a = buttonIndex.toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(a.size(), ShifterMapping::PositionCount); ++i)
        m.buttonIndex[size_t(i)] = integer(a.at(i)).value_or(-1);
    return m;
}

// Each preset goes through axisMappingObject(), so a client can send an entry back unchanged as
// the data of set_wheelbase_axis_mapping or set_pedals_axis_mapping. The entry with combined
// pedals names axis 4 for two inputs and is the one that carries the combinedPedals key.
QJsonArray WsAxisHandler::presets()
{
    return QJsonArray{
        axisMappingObject(preset(QStringLiteral("MOZA / Fanatec"), {0, 1, 2, 3}, false, false)),
        axisMappingObject(preset(QStringLiteral("Logitech"), {0, 5, 3, 4}, true, false)),
        axisMappingObject(preset(QStringLiteral("Logitech (PS3/PS4)"), {0, 4, 4, -1}, false, true)),
        axisMappingObject(preset(QStringLiteral("Thrustmaster"), {0, 4, 3, 6}, true, false)),
        axisMappingObject(preset(QStringLiteral("Generic"), {0, 5, 3, 4}, true, false)),
    };
}

// Forward gears sit after neutral (0) and reverse (1), hence the offset of one: position 2 is
// "Gear 1" and position 8 is "Gear 7".
QString WsAxisHandler::gearName(int position)
{
    if (position == ShifterMapping::Neutral)
        return QStringLiteral("Neutral");
    if (position == ShifterMapping::Reverse)
        return QStringLiteral("Reverse");
    if (position >= ShifterMapping::FirstGear && position < ShifterMapping::PositionCount)
        return QStringLiteral("Gear %1").arg(position - 1);
    // The controller reports -1 when the shifter was lost during detection.
    return QStringLiteral("Unknown");
}

// The common format for get_wheel_ffb, the reply to set_wheel_ffb and the event_wheel_ffb push. A
// key added here reaches all three.
QJsonObject WsAxisHandler::wheelFfbObject() const
{
    const VelarcController *c = controller();
    const WheelFfbSettings s = c->wheelFfbSettings();
    return QJsonObject{
        {QStringLiteral("capable"), c->isWheelFfbSupported()},
        {QStringLiteral("enabled"), c->isWheelFfbEnabled()},
        {QStringLiteral("strength"), double(s.strength)},
        {QStringLiteral("centering"), double(s.centering)},
        {QStringLiteral("nativeCentering"), double(s.nativeCentering)},
        {QStringLiteral("autoEngage"), s.autoEngage},
        {QStringLiteral("feel"), s.feel.toJson()},
        {QStringLiteral("receiver"), receiverFfbStateName(c->receiverFfbState())},
    };
}

QJsonObject WsAxisHandler::motionOutputObject() const
{
    const MotionTelemetrySender *m = controller()->motionTelemetrySender();
    // Without a sender the object holds this one key, so clients must look at "available" before
    // they read the others.
    if (!m)
        return QJsonObject{{QStringLiteral("available"), false}};
    return QJsonObject{
        {QStringLiteral("available"), true},
        {QStringLiteral("enabled"), m->isEnabled()},
        {QStringLiteral("host"), m->host()},
        {QStringLiteral("port"), int(m->port())},
        {QStringLiteral("packetsSent"), m->packetsSent()},
        {QStringLiteral("telemetryAgeMs"), m->telemetryAgeMs()},
    };
}

// ---- pushes ----

void WsAxisHandler::onShifterDetectionStarted(int gearIndex)
{
    emit pushEvent(QStringLiteral("shifter_detection_started"),
                   QJsonObject{{QStringLiteral("gearIndex"), gearIndex}, {QStringLiteral("gearName"), gearName(gearIndex)}});
}

// The outcome of start_shifter_detection, whose own reply came earlier. gearIndex may be -1 here,
// which gearName() turns into "Unknown".
void WsAxisHandler::onShifterDetectionResult(int gearIndex, int buttonIndex, bool success)
{
    emit pushEvent(QStringLiteral("shifter_detection_result"),
                   QJsonObject{{QStringLiteral("gearIndex"), gearIndex},
                               {QStringLiteral("gearName"), gearName(gearIndex)},
                               {QStringLiteral("buttonIndex"), buttonIndex},
                               {QStringLiteral("success"), success}});
}

void WsAxisHandler::onShifterMappingChanged()
{
    // The signal carries no data, so the mapping is read from the controller at this point and
    // sent whole, in the format of get_shifter_mapping.
    emit pushEvent(QStringLiteral("shifter_mapping_changed"),
                   QJsonObject{{QStringLiteral("buttonIndex"), json::intArray(controller()->shifterMapping().buttonIndex)}});
}

void WsAxisHandler::onReverseModeChanged(bool active)
{
    // The signal does not say what caused the change, so the source is inferred from the gear at
    // this moment: -1 gives "shifter", any other gear "button".
    emit pushEvent(QStringLiteral("reverse_mode_changed"),
                   QJsonObject{{QStringLiteral("active"), active},
                               {QStringLiteral("source"),
                                controller()->gear() == -1 ? QStringLiteral("shifter") : QStringLiteral("button")}});
}

void WsAxisHandler::onButtonDetectionStarted(const QString &deviceName)
{
    emit pushEvent(QStringLiteral("button_detection_started"), QJsonObject{{QStringLiteral("deviceName"), deviceName}});
}

void WsAxisHandler::onButtonDetectionResult(int buttonIndex, bool success)
{
    emit pushEvent(QStringLiteral("button_detection_result"),
                   QJsonObject{{QStringLiteral("buttonIndex"), buttonIndex}, {QStringLiteral("success"), success}});
}

void WsAxisHandler::onFfbLevel(float level)
{
    m_lastFfbLevel = level;
    m_levelPending = true;
}

void WsAxisHandler::flushFfbLevel()
{
    if (!m_levelPending)
        return;
    // Cleared before the emit, so that a level arriving while the push is being delivered is still
    // marked for the next tick.
    m_levelPending = false;
    emit pushEvent(QStringLiteral("event_wheel_ffb_level"), QJsonObject{{QStringLiteral("level"), double(m_lastFfbLevel)}});
}

// ---- requests ----

QJsonObject WsAxisHandler::setTrimLive(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    const AxisSettings s = c->axisSettings();
    // The first live change saves the endpoints to return to; later ones must not, or revert would
    // restore a trimmed value. With a centre of 1500 moved to 1510 and then 1520, the saved centre
    // remains 1500. The flag stays set until apply or revert clears it. The saved values belong to
    // the handler, not to a client, so clients trimming at once share them.
    if (!m_trimPending) {
        m_savedLeft = s.steeringLeft;
        m_savedCenter = s.steeringCenter;
        m_savedRight = s.steeringRight;
        m_trimPending = true;
    }
    // Starting from the live endpoints lets a client send a single key: a request with
    // steeringCenter alone moves the centre and passes left and right on unchanged.
    int left = s.steeringLeft;
    int center = s.steeringCenter;
    int right = s.steeringRight;
    // A key that is no integer keeps the live endpoint: a centre of 0 would
    // put the steering at full lock at once.
    readInt(data, QStringLiteral("steeringLeft"), left);
    readInt(data, QStringLiteral("steeringCenter"), center);
    readInt(data, QStringLiteral("steeringRight"), right);
    c->setSteeringEndpoints(left, center, right);
    return reply(event, true);
}

QJsonObject WsAxisHandler::revertTrim(const QString &event)
{
    // Restores the endpoints saved by the first live change and ends the trim, so the next live
    // change saves a new starting point. With no trim pending the controller is left alone.
    if (m_trimPending) {
        controller()->setSteeringEndpoints(m_savedLeft, m_savedCenter, m_savedRight);
        m_trimPending = false;
    }
    // The endpoints go back in the reply, so a client can put its controls back without another
    // request.
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("steeringLeft"), m_savedLeft},
                                                 {QStringLiteral("steeringCenter"), m_savedCenter},
                                                 {QStringLiteral("steeringRight"), m_savedRight}});
    return r;
}

// Changes the ESC part of the settings by taking a full copy, editing it and setting it whole, so
// steering, axes and limits stay as they are. The keys are shorter than in set_axis_settings
// ("neutral" for "escNeutral") but reach the same fields.
QJsonObject WsAxisHandler::setEscMode(const QString &event, const QJsonObject &data)
{
    AxisSettings s = controller()->axisSettings();
    if (data.contains(QLatin1String("mode")))
        s.escMode = escModeFromWord(data.value(QLatin1String("mode")));
    readInt(data, QStringLiteral("neutral"), s.escNeutral);
    readInt(data, QStringLiteral("fullForward"), s.escFullForward);
    readInt(data, QStringLiteral("fullReverse"), s.escFullReverse);
    if (data.contains(QLatin1String("presetId")))
        s.escPresetId = data.value(QLatin1String("presetId")).toString();
    controller()->setAxisSettings(s);
    return reply(event, true);
}

// Applies the keys that are present one after another, with "enabled" last, so that switching on
// happens after the new strength, centering and feel have been set.
QJsonObject WsAxisHandler::setWheelFfb(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    // A value that is no number becomes 0, so each use is guarded by contains(): without the guard
    // an absent key would set that value to 0.
    auto real = [&](const char *key) { return float(data.value(QLatin1String(key)).toDouble(0.0)); };
    if (data.contains(QLatin1String("strength")))
        c->setWheelFfbStrength(real("strength"));
    if (data.contains(QLatin1String("centering")))
        c->setWheelFfbCentering(real("centering"));
    if (data.contains(QLatin1String("nativeCentering")))
        c->setWheelFfbNativeCentering(real("nativeCentering"));
    if (const auto on = boolean(data, QStringLiteral("autoEngage")))
        c->setWheelFfbAutoEngage(*on);
    // The current feel goes along as the second argument. A "feel" that is no object is skipped
    // without an error.
    if (data.value(QLatin1String("feel")).isObject())
        c->setWheelFfbFeel(FfbFeel::fromJson(data.value(QLatin1String("feel")).toObject(), c->wheelFfbSettings().feel));
    if (const auto on = boolean(data, QStringLiteral("enabled"))) {
        if (*on)
            c->enableWheelFfb();
        else
            c->disableWheelFfb();
    }
    // The state is read back after the changes, so the client sees what the controller now
    // reports, which need not be what it asked for.
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("data"), wheelFfbObject());
    return r;
}

// Without a wheel base the check is not run and the default result is reported, so the client gets
// an ordinary answer with the same keys instead of an error.
QJsonObject WsAxisHandler::checkWheelFfb(const QString &event)
{
    VelarcController *c = controller();
    FfbCheckResult res;
    if (c->isWheelBaseConnected())
        res = c->checkWheelFfb();
    // Full support needs all five results; partial means a capable device that misses at least
    // one. A capable wheel without exclusive access, for instance, gives full false and partial
    // true.
    const bool full = res.enumerated && res.ffbCapable && res.exclusive && res.hasFfbAxis && res.constantForce;
    QJsonObject o{
        {QStringLiteral("enumerated"), res.enumerated},
        {QStringLiteral("ffbCapable"), res.ffbCapable},
        {QStringLiteral("exclusive"), res.exclusive},
        {QStringLiteral("hasFfbAxis"), res.hasFfbAxis},
        {QStringLiteral("constantForce"), res.constantForce},
        {QStringLiteral("full"), full},
        {QStringLiteral("partial"), res.ffbCapable && !full},
        {QStringLiteral("receiver"), receiverFfbStateName(c->receiverFfbState())},
    };
    // The error details are added when constant force failed, so a result that is partial for
    // another reason, such as no exclusive access, carries no errorCode.
    if (!res.constantForce) {
        // The unsigned cast and the zero padding give eight hex digits whatever the sign: 5
        // becomes 0x00000005 and -1 becomes 0xffffffff.
        o.insert(QStringLiteral("errorCode"),
                 QStringLiteral("0x%1").arg(quint32(res.errorCode), 8, 16, QLatin1Char('0')));
        if (!res.errorText.isEmpty())
            o.insert(QStringLiteral("diag"), res.errorText);
    }
    return query(event, o);
}

QJsonObject WsAxisHandler::testWheelFfb(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    if (!c->isWheelFfbSupported())
        return failure(event, QStringLiteral("No FFB-capable wheel connected"));
    // A missing level counts as 0, which takes the force off and ends a running test.
    const float level = json::readReal(data.value(QLatin1String("level")), 0.0f);
    c->setWheelForce(level);
    // Starting a running timer restarts it, so repeated tests prolong the pulse instead of being
    // cut short by the first one's timeout. Without the timer this handler would not take the
    // force off again. At level 0 the force is already off, so a pending timeout is cancelled.
    if (level != 0.0f)
        m_ffbTestTimer->start();
    else
        m_ffbTestTimer->stop();
    return reply(event, true);
}

QJsonObject WsAxisHandler::setMotionOutput(const QString &event, const QJsonObject &data)
{
    MotionTelemetrySender *m = controller()->motionTelemetrySender();
    if (!m)
        return failure(event, QStringLiteral("Motion rig output isn't available"));
    // Either key is enough; the other is filled in from the current target, so a client can change
    // the port and keep the host.
    if (data.contains(QLatin1String("host")) || data.contains(QLatin1String("port"))) {
        QString host = stringOr(data, QStringLiteral("host"), m->host()).trimmed();
        const int port = integerOr(data, QStringLiteral("port"), m->port());
        // Checked as an int, before the cast to quint16: 66560 would wrap to 1024 and pass.
        // Returning here also leaves "enabled" unapplied, so a request with a bad port changes
        // nothing.
        if (port < MinMotionPort || port > MaxMotionPort)
            return failure(event, QStringLiteral("Port must be 1024 to 65535"));
        // A host that is empty or only spaces selects the local machine, which gives clients a way
        // to go back to it.
        if (host.isEmpty())
            host = QStringLiteral("127.0.0.1");
        m->setTarget(host, quint16(port));
    }
    // Comes after setTarget(), so that output switched on by this request has its new target by
    // then.
    if (const auto on = boolean(data, QStringLiteral("enabled")))
        m->setEnabled(*on);
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("data"), motionOutputObject());
    return r;
}

QJsonObject WsAxisHandler::startShifterDetection(const QString &event, const QJsonObject &data)
{
    if (!data.contains(QLatin1String("gearIndex")))
        return failure(event, QStringLiteral("Missing 'gearIndex' (0=neutral, 1=reverse, 2-8=gears 1-7)"));
    // The key is present here, so -1 stands for a value that is no integer. The range check then
    // rejects it, and the client is told "Invalid" rather than "Missing".
    const int gear = integerOr(data, QStringLiteral("gearIndex"), -1);
    if (gear < 0 || gear >= ShifterMapping::PositionCount)
        return failure(event, QStringLiteral("Invalid gearIndex: must be 0-8"));
    // The reply confirms the request, not a detected button. Progress and outcome come as the
    // pushes shifter_detection_started and shifter_detection_result.
    controller()->startShifterDetection(gear);
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("gearIndex"), gear);
    return r;
}

QJsonObject WsAxisHandler::startButtonDetection(const QString &event, const QJsonObject &data)
{
    if (!data.contains(QLatin1String("deviceName")))
        return failure(event, QStringLiteral("Missing 'deviceName' (e.g. 'wheelbase', 'pedals', 'shifter')"));
    const QString name = stringOr(data, QStringLiteral("deviceName"));
    // The names are compared exactly, so "Pedals" is refused. A value that is no name from this
    // list never reaches the controller.
    if (name != QLatin1String("wheelbase") && name != QLatin1String("pedals") && name != QLatin1String("shifter"))
        return failure(event, QStringLiteral("Invalid deviceName: must be 'wheelbase', 'pedals', or 'shifter'"));
    // As with the shifter, the button found arrives later in the push button_detection_result.
    controller()->startButtonDetection(name);
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("deviceName"), name);
    return r;
}

// Compares the event with each known name in turn and returns from the first match. The get
// requests answer through query() with an object; most others answer with reply(), or failure()
// when the request can't be carried out.
QJsonObject WsAxisHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    if (event == QLatin1String("get_axis_settings"))
        return query(event, axisSettingsObject());
    if (event == QLatin1String("set_axis_settings")) {
        // The current settings must be loaded first: readAxisSettings() changes what the request
        // names, and setAxisSettings() then replaces the whole set.
        AxisSettings s = c->axisSettings();
        readAxisSettings(data, s);
        c->setAxisSettings(s);
        return reply(event, true);
    }
    if (event == QLatin1String("set_steering_trim_live"))
        return setTrimLive(event, data);
    if (event == QLatin1String("apply_steering_trim")) {
        // The live endpoints are already in the controller's settings, so applying hands those
        // settings back through setAxisSettings(). Clearing the flag ends the trim: a later revert
        // no longer undoes it, and the next live change saves new endpoints.
        c->setAxisSettings(c->axisSettings());
        m_trimPending = false;
        return reply(event, true);
    }
    if (event == QLatin1String("revert_steering_trim"))
        return revertTrim(event);
    if (event == QLatin1String("get_wheel_ffb"))
        return query(event, wheelFfbObject());
    if (event == QLatin1String("set_wheel_ffb"))
        return setWheelFfb(event, data);
    if (event == QLatin1String("check_wheel_ffb"))
        return checkWheelFfb(event);
    if (event == QLatin1String("action_test_wheel_ffb"))
        return testWheelFfb(event, data);
    if (event == QLatin1String("get_motion_output"))
        return query(event, motionOutputObject());
    if (event == QLatin1String("set_motion_output"))
        return setMotionOutput(event, data);
    if (event == QLatin1String("get_esc_mode")) {
        const AxisSettings s = c->axisSettings();
        return query(event, QJsonObject{{QStringLiteral("mode"), escModeWord(s.escMode)},
                                        {QStringLiteral("neutral"), s.escNeutral},
                                        {QStringLiteral("fullForward"), s.escFullForward},
                                        {QStringLiteral("fullReverse"), s.escFullReverse},
                                        {QStringLiteral("presetId"), s.escPresetId}});
    }
    if (event == QLatin1String("set_esc_mode"))
        return setEscMode(event, data);
    if (event == QLatin1String("get_esc_modes")) {
        // The ids are the words that escModeWord() writes and escModeFromWord() reads, so they
        // must change together and stay untranslated. The labels are for display and go through
        // tr().
        const QJsonArray modes{
            QJsonObject{{QStringLiteral("id"), QStringLiteral("standard")}, {QStringLiteral("label"), tr("Traxxas/Tamiya/Arma Standard")}},
            QJsonObject{{QStringLiteral("id"), QStringLiteral("custom")}, {QStringLiteral("label"), tr("Custom")}},
        };
        return query(event, QJsonObject{{QStringLiteral("modes"), modes}});
    }
    if (event == QLatin1String("get_wheelbase_axis_mapping")) {
        // Must come before wheelBase() is dereferenced below. The pedals branch keeps the same
        // order.
        if (!c->isWheelBaseConnected())
            return refusal(event, QStringLiteral("Wheel base is not connected"));
        return query(event, axisMappingObject(c->wheelBase()->axisMapping()));
    }
    if (event == QLatin1String("set_wheelbase_axis_mapping")) {
        if (!c->isWheelBaseConnected())
            return failure(event, QStringLiteral("Wheel base is not connected"));
        // The mapping is replaced, not merged, so a client that wants to change one input has to
        // send the full object.
        c->setWheelBaseAxisMapping(readAxisMapping(data));
        return reply(event, true);
    }
    if (event == QLatin1String("get_pedals_axis_mapping")) {
        if (!c->isPedalsConnected())
            return refusal(event, QStringLiteral("Pedals are not connected"));
        return query(event, axisMappingObject(c->pedals()->axisMapping()));
    }
    if (event == QLatin1String("set_pedals_axis_mapping")) {
        if (!c->isPedalsConnected())
            return failure(event, QStringLiteral("Pedals are not connected"));
        c->setPedalsAxisMapping(readAxisMapping(data));
        return reply(event, true);
    }
    if (event == QLatin1String("get_available_presets"))
        return query(event, QJsonObject{{QStringLiteral("presets"), presets()}});
    if (event == QLatin1String("get_shifter_mapping")) {
        return query(event, QJsonObject{{QStringLiteral("buttonIndex"), json::intArray(c->shifterMapping().buttonIndex)}});
    }
    if (event == QLatin1String("set_shifter_mapping")) {
        // Refused here because readShifterMapping() would turn an absent array into a default
        // mapping and so overwrite the stored one.
        if (!data.contains(QLatin1String("buttonIndex")))
            return failure(event, QStringLiteral("Missing 'buttonIndex' array"));
        c->setShifterMapping(readShifterMapping(data.value(QLatin1String("buttonIndex"))));
        return reply(event, true);
    }
    if (event == QLatin1String("start_shifter_detection"))
        return startShifterDetection(event, data);
    if (event == QLatin1String("cancel_shifter_detection")) {
        c->cancelShifterDetection();
        return reply(event, true);
    }
    if (event == QLatin1String("start_button_detection"))
        return startButtonDetection(event, data);
    if (event == QLatin1String("stop_button_detection")) {
        c->cancelButtonDetection();
        return reply(event, true);
    }
    // Reached by a name that no branch above knows, such as one added to supportedEvents() alone.
    return unhandledEvent(event, QStringLiteral("axis"));
}

} // namespace velarc
