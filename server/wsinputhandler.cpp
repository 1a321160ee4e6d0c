/*
 * Answers read-only queries about driver input and pushes the processed snapshot to subscribers
 * whenever the controller signals changed input. handle() dispatches by event name: the snapshot
 * and the pit limiter come straight from the controller, while the two device queries turn a word
 * into a device, require it to be connected and then read it index by index. Nothing is cached
 * here, so a reply shows the controller's values at the time of the call.
 */
#include "server/wsinputhandler.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "server/wsvalues.h"

#include <QJsonArray>

#include <algorithm>

namespace velarc {

using namespace wsvalues;

WsInputHandler::WsInputHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    connect(controller, &VelarcController::inputChanged, this, [this] {
        // The subscriber test comes first so that no snapshot is built on a tick nobody listens
        // to.
        const QString event = QStringLiteral("event_input_changed");
        if (hasSubscribers(event))
            emit pushEvent(event, inputState());
    });
}

QStringList WsInputHandler::supportedEvents() const
{
    return {QStringLiteral("get_input_state"), QStringLiteral("get_raw_input_state"),
            QStringLiteral("get_button_states"), QStringLiteral("get_pit_limiter")};
}

QJsonObject WsInputHandler::inputState() const
{
    const VelarcController *c = controller();
    const AxisSettings s = c->axisSettings();
    // The set angle counts only when it lies strictly between 0 and the wheel's rotation. With a
    // rotation of 900, a setting of 540 reports 540, while 0 or 1080 reports 900.
    const int lock = (s.steeringAngleDeg > 0 && s.steeringAngleDeg < s.wheelRotationDeg) ? s.steeringAngleDeg
                                                                                        : s.wheelRotationDeg;
    QJsonArray channels;
    for (int i = 0; i < RcChannels::Count; ++i)
        channels.append(c->channel(i));
    return QJsonObject{
        {QStringLiteral("steering"), double(c->steering())},
        {QStringLiteral("steeringDeg"), double(c->steeringAngleDeg())},
        {QStringLiteral("steeringAngleDeg"), lock},
        {QStringLiteral("throttle"), double(c->throttle())},
        {QStringLiteral("brake"), double(c->brake())},
        {QStringLiteral("clutch"), double(c->clutch())},
        {QStringLiteral("gear"), c->gear()},
        {QStringLiteral("pitLimiterActive"), c->isPitLimiterActive()},
        {QStringLiteral("channels"), channels},
    };
}

// The match is exact and case-sensitive. An unknown or missing word gives null, which handle()
// must refuse before it touches the device.
InputDevice *WsInputHandler::device(const QString &word) const
{
    if (word == QLatin1String("wheelbase"))
        return controller()->wheelBase();
    if (word == QLatin1String("pedals"))
        return controller()->pedals();
    if (word == QLatin1String("shifter"))
        return controller()->shifter();
    return nullptr;
}

QJsonObject WsInputHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    if (event == QLatin1String("get_input_state"))
        return query(event, inputState());
    if (event == QLatin1String("get_pit_limiter")) {
        const AxisSettings s = c->axisSettings();
        return query(event, QJsonObject{{QStringLiteral("active"), c->isPitLimiterActive()},
                                        {QStringLiteral("enabledInSettings"), s.pitLimiterEnabled},
                                        {QStringLiteral("limitValue"), s.pitLimiterValue}});
    }
    // Both device queries share the path below; this flag decides whether the device is polled
    // first and whether axes and POVs join the buttons.
    const bool raw = event == QLatin1String("get_raw_input_state");
    if (!raw && event != QLatin1String("get_button_states"))
        return unhandledEvent(event, QStringLiteral("input"));

    const QString word = stringOr(data, QStringLiteral("device"));
    InputDevice *d = device(word);
    if (!d)
        return refusal(event, QStringLiteral("Invalid 'device' parameter. Must be 'wheelbase', 'pedals', or 'shifter'."));
    if (!d->isConnected())
        return refusal(event, word + QStringLiteral(" is not connected"));
    if (!raw)
        d->poll();

    const InputDeviceInfo info = d->deviceInfo();
    QJsonArray buttons;
    // Clamping the reported count bounds the loop: a negative count gives an empty array, and 200
    // buttons stop at 128.
    for (int i = 0, n = std::clamp(info.buttonCount, 0, MaxButtons); i < n; ++i)
        buttons.append(d->button(i));
    QJsonObject out{{QStringLiteral("device"), word}, {QStringLiteral("buttons"), buttons}};
    if (raw) {
        QJsonArray axes;
        for (int i = 0; i < AxisCount; ++i)
            axes.append(double(d->axis(i)));
        QJsonArray povs;
        for (int i = 0, n = std::clamp(info.povCount, 0, MaxPovs); i < n; ++i)
            povs.append(d->pov(i));
        out.insert(QStringLiteral("axes"), axes);
        out.insert(QStringLiteral("povs"), povs);
    }
    return query(event, out);
}

} // namespace velarc
