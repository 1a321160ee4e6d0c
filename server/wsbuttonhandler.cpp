/*
 * Answers the button mapping requests by converting between JSON and ButtonMapping and handing
 * complete sets to the controller. An edit of a single mapping copies the controller's current
 * set, changes the copy and passes it back, so this class holds no mapping state of its own.
 * toWire() serves the read request and fromWire() serves both the bulk set and the add request.
 * Parameter checks come before the controller is changed, so a refused request leaves the mappings
 * as they were.
 */
#include "server/wsbuttonhandler.h"

#include "core/buttonmapping.h"
#include "core/velarccontroller.h"
#include "server/wsvalues.h"

#include <QJsonArray>

namespace velarc {

using namespace wsvalues;

WsButtonHandler::WsButtonHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
}

QStringList WsButtonHandler::supportedEvents() const
{
    return {QStringLiteral("get_button_mappings"), QStringLiteral("set_button_mappings"),
            QStringLiteral("action_add_button_mapping"), QStringLiteral("action_remove_button_mapping"),
            QStringLiteral("action_clear_button_mappings")};
}

QJsonObject WsButtonHandler::toWire(const ButtonMapping &m)
{
    return QJsonObject{
        {QStringLiteral("name"), m.name},
        {QStringLiteral("buttonIndex"), m.buttonIndex},
        {QStringLiteral("channel"), m.channel},
        {QStringLiteral("mode"), m.mode},
        {QStringLiteral("outputValue"), m.outputValue},
        {QStringLiteral("rateUnitsPerSec"), m.rateUnitsPerSec},
        {QStringLiteral("minValue"), m.minValue},
        {QStringLiteral("maxValue"), m.maxValue},
        {QStringLiteral("startValue"), m.startValue},
        {QStringLiteral("activatesPitLimiter"), m.activatesPitLimiter},
    };
}

// Fills the fields from the fallbacks given here when the object lacks them. The fallback start
// value 1024 lies inside the fallback range 0 to 2047, and the fallback button index -1 stands for
// no button given.
ButtonMapping WsButtonHandler::fromWire(const QJsonObject &o)
{
    ButtonMapping m;
    m.name = stringOr(o, QStringLiteral("name"));
    m.buttonIndex = integerOr(o, QStringLiteral("buttonIndex"), -1);
    m.channel = integerOr(o, QStringLiteral("channel"), 3);
    m.mode = integerOr(o, QStringLiteral("mode"), 0);
    m.outputValue = integerOr(o, QStringLiteral("outputValue"), 2047);
    m.rateUnitsPerSec = integerOr(o, QStringLiteral("rateUnitsPerSec"), 1024);
    m.minValue = integerOr(o, QStringLiteral("minValue"), 0);
    m.maxValue = integerOr(o, QStringLiteral("maxValue"), 2047);
    m.startValue = integerOr(o, QStringLiteral("startValue"), 1024);
    m.activatesPitLimiter = boolOr(o, QStringLiteral("activatesPitLimiter"), false);
    return m;
}

QJsonObject WsButtonHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    if (event == QLatin1String("get_button_mappings")) {
        QJsonArray list;
        for (const ButtonMapping &m : c->buttonMappings().mappings)
            list.append(toWire(m));
        return query(event, QJsonObject{{QStringLiteral("mappings"), list}});
    }
    if (event == QLatin1String("set_button_mappings")) {
        if (!data.contains(QStringLiteral("mappings")))
            return failure(event, QStringLiteral("Missing 'mappings' array"));
        // Starts from an empty set, so the received list replaces the current mappings instead of
        // merging with them; an empty array clears them. Entries go through upsertMapping() as in
        // the add request, so both treat repeated entries alike.
        ButtonMappingSet set;
        for (const QJsonValue &v : data.value(QStringLiteral("mappings")).toArray())
            set.upsertMapping(fromWire(v.toObject()));
        c->setButtonMappings(set);
        return reply(event, true);
    }
    if (event == QLatin1String("action_add_button_mapping")) {
        if (!data.contains(QStringLiteral("buttonIndex")))
            return failure(event, QStringLiteral("Missing 'buttonIndex' parameter"));
        const ButtonMapping m = fromWire(data);
        // Both ends are allowed: 2 and 11 pass, 1 and 12 are refused. A request without a channel
        // passes, because fromWire() has already put 3 there.
        if (m.channel < 2 || m.channel > 11)
            return failure(event, QStringLiteral("Channel must be 2-11 (0-1 reserved for steering/throttle)"));
        ButtonMappingSet set = c->buttonMappings();
        set.upsertMapping(m);
        c->setButtonMappings(set);
        return reply(event, true);
    }
    if (event == QLatin1String("action_remove_button_mapping")) {
        // The fallback -1 lets a missing index and a negative one share the failure below.
        const int index = integerOr(data, QStringLiteral("index"), -1);
        if (index < 0)
            return failure(event, QStringLiteral("Missing or invalid 'index' parameter"));
        ButtonMappingSet set = c->buttonMappings();
        // removeAt() requires an existing position, so this must come first. With three mappings,
        // index 2 is removed and index 3 is refused.
        if (index >= set.mappings.size())
            return failure(event, QStringLiteral("Index %1 out of range (count: %2)").arg(index).arg(set.mappings.size()));
        set.mappings.removeAt(index);
        c->setButtonMappings(set);
        return reply(event, true);
    }
    if (event == QLatin1String("action_clear_button_mappings")) {
        c->setButtonMappings(ButtonMappingSet{});
        return reply(event, true);
    }
    return unhandledEvent(event, QStringLiteral("button"));
}

} // namespace velarc
