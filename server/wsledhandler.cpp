/*
 * Reads and edits the LED record of the controller and starts its transfer to the receiver. An
 * editing event copies the record, lets change() modify the copy, and stores it whole only if
 * change() reports success, so a refused request leaves no trace. Queries and the transfer trigger
 * are answered before that path, and the transfer's progress comes back through controller signals
 * that are forwarded as pushes.
 */
#include "server/wsledhandler.h"

#include "core/ledsettings.h"
#include "core/velarccontroller.h"
#include "server/wsvalues.h"

#include <QJsonArray>

#include <algorithm>

namespace velarc {

using namespace wsvalues;

namespace {

// A missing key or a value that is not an object reaches fromJson() as an empty object, so the
// resulting colour is then whatever fromJson() makes of that.
RgbColor colorValue(const QJsonObject &o, const QString &key)
{
    return RgbColor::fromJson(o.value(key).toObject());
}

// Tests presence only: a key sent with an explicit null counts as present, so its branch still
// runs.
bool hasValue(const QJsonObject &o, const char *key)
{
    return o.contains(QLatin1String(key));
}

} // namespace

WsLedHandler::WsLedHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    // Start and end share one event name; clients tell them apart by "state", and only the end
    // carries the result and a message.
    connect(controller, &VelarcController::ledConfigPushStarted, this, [this] {
        emit pushEvent(QStringLiteral("event_led_push_progress"), QJsonObject{{QStringLiteral("state"), QStringLiteral("started")}});
    });
    connect(controller, &VelarcController::ledConfigPushFinished, this, [this](bool success, const QString &message) {
        emit pushEvent(QStringLiteral("event_led_push_progress"),
                       QJsonObject{{QStringLiteral("state"), success ? QStringLiteral("success") : QStringLiteral("failed")},
                                   {QStringLiteral("success"), success},
                                   {QStringLiteral("message"), message}});
    });
}

QStringList WsLedHandler::supportedEvents() const
{
    return {QStringLiteral("get_led_settings"),   QStringLiteral("set_led_settings"),
            QStringLiteral("set_led_power"),      QStringLiteral("set_led_color"),
            QStringLiteral("set_led_brightness"), QStringLiteral("set_led_mode"),
            QStringLiteral("set_selected_led"),   QStringLiteral("set_led_count"),
            QStringLiteral("set_active_percentage"), QStringLiteral("set_power_button"),
            QStringLiteral("trigger_led_config"), QStringLiteral("get_led_status"),
            QStringLiteral("add_zone"),           QStringLiteral("remove_zone"),
            QStringLiteral("set_zone"),           QStringLiteral("set_selected_zone")};
}

QJsonObject WsLedHandler::settingsObject(const LedSettings &s)
{
    // The API shows the record as the profile stores it.
    return s.toJson();
}

// Resolves a colour in the order the mode dictates, with the global colour as the fallback for an
// LED that no zone or list entry covers.
RgbColor WsLedHandler::colorOfLed(const LedSettings &s, int index)
{
    if (s.mode == LedSettings::Global)
        return s.globalColor;
    if (s.mode == LedSettings::Range) {
        // Guards the division below against a zero count.
        if (s.ledCount <= 0)
            return s.globalColor;
        // Integer division maps the LED to a whole percent, rounded down: of 30 LEDs, index 10
        // gives 33 and the last, index 29, gives 96.
        const int p = index * 100 / s.ledCount;
        // A zone includes its start but not its end, so with zones 0-33 and 33-100 an LED at 33
        // belongs to the second. Where zones overlap, the first in the list wins.
        for (const LedZone &z : s.rangeZones)
            if (z.startPercent <= p && p < z.endPercent)
                return z.color;
        return s.globalColor;
    }
    // The per-LED list may be sparse: entries are found by their stored index, not by their
    // position.
    for (const LedColor &c : s.ledColors)
        if (c.index == index)
            return c.color;
    return s.globalColor;
}

QJsonObject WsLedHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    if (event == QLatin1String("get_led_settings"))
        return query(event, settingsObject(c->ledSettings()));
    if (event == QLatin1String("get_led_status")) {
        const LedSettings s = c->ledSettings();
        return query(event, QJsonObject{{QStringLiteral("powerOn"), s.powerOn},
                                        {QStringLiteral("brightness"), s.brightness},
                                        {QStringLiteral("configPending"), s.pushActive},
                                        {QStringLiteral("configLedIndex"), s.pushItem},
                                        {QStringLiteral("configState"), VelarcController::ledPushStateName(s.pushState)}});
    }
    if (event == QLatin1String("trigger_led_config"))
        return triggerPush(event);
    // Names outside the list stop here, before a record is copied. An event added to the list also
    // needs a branch in change(), or it ends in the unhandled reply there.
    if (!supportedEvents().contains(event))
        return unhandledEvent(event, QStringLiteral("LED"));

    // A local copy, so edits made by change() reach the controller only through setLedSettings()
    // below.
    LedSettings s = c->ledSettings();
    bool store = false;
    const QJsonObject r = change(event, data, s, store);
    // Only a successful change is handed back: a refusal changes nothing.
    if (store)
        c->setLedSettings(s);
    return r;
}

// Applies one editing event to `s` and builds its reply. A branch must return through ok() for its
// edits to be kept; a return through failure() leaves `store` false and the caller drops the copy.
QJsonObject WsLedHandler::change(const QString &event, const QJsonObject &data, LedSettings &s, bool &store)
{
    // Building the success reply is also what marks the record for storing, so it belongs at the
    // end of a branch. The extra keys are filled from the record after clamping, which shows the
    // client the value in force instead of the one it sent.
    auto ok = [&](std::initializer_list<std::pair<const char *, QJsonValue>> keys) {
        store = true;
        QJsonObject r = reply(event, true);
        for (const auto &[k, v] : keys)
            r.insert(QLatin1String(k), v);
        return r;
    };
    // The lower bound is applied last, so a count of 0 yields index 0. std::clamp would not do
    // here, since its upper bound would be -1, below the lower one. The count is read at the call,
    // so a count changed earlier in the same event is respected.
    auto limitSelectedLed = [&](int index) { return std::max(0, std::min(index, s.ledCount - 1)); };

    // A partial update: keys that are absent leave their fields alone. The LED count is taken
    // first because the selected LED further down is limited against it.
    if (event == QLatin1String("set_led_settings")) {
        if (hasValue(data, "ledCount")) {
            s.ledCount = std::clamp(integerOr(data, QStringLiteral("ledCount"), 0), 1, 300);
            // This flag is what get_led_status reports as "configPending".
            s.pushActive = true;
        }
        if (hasValue(data, "brightness")) {
            s.brightness = std::clamp(integerOr(data, QStringLiteral("brightness"), 0), 0, 99);
            s.pushActive = true;
        }
        if (hasValue(data, "activePercentage")) {
            s.activePercentage = std::clamp(integerOr(data, QStringLiteral("activePercentage"), 0), 0, 100);
            s.pushActive = true;
        }
        if (hasValue(data, "powerOn"))
            s.powerOn = boolOr(data, QStringLiteral("powerOn"), false);
        if (hasValue(data, "powerButtonIndex"))
            s.powerButtonIndex = integerOr(data, QStringLiteral("powerButtonIndex"), -1);
        if (hasValue(data, "mode"))
            s.mode = LedSettings::modeFromString(stringOr(data, QStringLiteral("mode")));
        if (hasValue(data, "selectedLedIndex"))
            s.selectedLedIndex = limitSelectedLed(integerOr(data, QStringLiteral("selectedLedIndex"), 0));
        if (hasValue(data, "globalColor")) {
            s.globalColor = colorValue(data, QStringLiteral("globalColor"));
            s.pushActive = true;
        }
        if (hasValue(data, "selectedZoneIndex")) {
            // With no zones this is -1, and the outer max brings the selection back to 0.
            const int last = int(s.rangeZones.size()) - 1;
            s.selectedZoneIndex = std::max(0, std::min(integerOr(data, QStringLiteral("selectedZoneIndex"), 0), last));
        }
        if (hasValue(data, "rangeZones")) {
            // The zones are replaced as a whole, not merged. An empty array, or a value that is
            // not an array, therefore removes them all.
            s.rangeZones.clear();
            for (const QJsonValue &v : data.value(QStringLiteral("rangeZones")).toArray()) {
                const QJsonObject z = v.toObject();
                LedZone zone;
                zone.startPercent = integerOr(z, QStringLiteral("startPercent"), 0);
                zone.endPercent = integerOr(z, QStringLiteral("endPercent"), 100);
                // Without a colour key the zone keeps the colour a new LedZone starts with.
                if (z.contains(QStringLiteral("color")))
                    zone.color = colorValue(z, QStringLiteral("color"));
                s.rangeZones.append(zone);
            }
            s.pushActive = true;
        }
        return ok({});
    }
    if (event == QLatin1String("set_led_power")) {
        if (!hasValue(data, "on"))
            return failure(event, QStringLiteral("Missing 'on' parameter"));
        s.powerOn = boolOr(data, QStringLiteral("on"), false);
        return ok({{"powerOn", s.powerOn}});
    }
    // The mode decides what is painted: the global colour, one zone, or one LED. A "color" object
    // takes precedence over separate "r", "g" and "b", and a component left out is taken from the
    // global colour, whatever the mode.
    if (event == QLatin1String("set_led_color")) {
        RgbColor color;
        if (hasValue(data, "color")) {
            color = colorValue(data, QStringLiteral("color"));
        } else {
            // The mask keeps the low eight bits, so values wrap instead of saturating: 256 becomes
            // 0 and 300 becomes 44.
            color.r = quint8(integerOr(data, QStringLiteral("r"), s.globalColor.r) & 0xFF);
            color.g = quint8(integerOr(data, QStringLiteral("g"), s.globalColor.g) & 0xFF);
            color.b = quint8(integerOr(data, QStringLiteral("b"), s.globalColor.b) & 0xFF);
        }
        if (s.mode == LedSettings::Global) {
            s.globalColor = color;
        } else if (s.mode == LedSettings::Range) {
            // An explicit index overrides the selection without changing it. An index outside the
            // list paints no zone.
            const int zone = hasValue(data, "zoneIndex") ? integerOr(data, QStringLiteral("zoneIndex"), 0) : s.selectedZoneIndex;
            if (zone >= 0 && zone < s.rangeZones.size())
                s.rangeZones[zone].color = color;
        } else {
            const int led = hasValue(data, "index") ? integerOr(data, QStringLiteral("index"), 0) : s.selectedLedIndex;
            s.setLedColor(led, color);
        }
        s.pushActive = true;
        return ok({{"color", color.toJson()}});
    }
    if (event == QLatin1String("set_led_brightness")) {
        if (!hasValue(data, "brightness"))
            return failure(event, QStringLiteral("Missing 'brightness' parameter"));
        s.brightness = std::clamp(integerOr(data, QStringLiteral("brightness"), 0), 0, 99);
        s.pushActive = true;
        return ok({{"brightness", s.brightness}});
    }
    if (event == QLatin1String("set_led_mode")) {
        if (!hasValue(data, "mode"))
            return failure(event, QStringLiteral("Missing 'mode' parameter"));
        s.mode = LedSettings::modeFromString(stringOr(data, QStringLiteral("mode")));
        // The name is converted back from the stored mode, so the client sees how its word was
        // understood.
        return ok({{"mode", LedSettings::modeToString(s.mode)}});
    }
    if (event == QLatin1String("set_selected_led")) {
        if (!hasValue(data, "index"))
            return failure(event, QStringLiteral("Missing 'index' parameter"));
        s.selectedLedIndex = limitSelectedLed(integerOr(data, QStringLiteral("index"), 0));
        return ok({{"selectedLedIndex", s.selectedLedIndex}, {"color", colorOfLed(s, s.selectedLedIndex).toJson()}});
    }
    if (event == QLatin1String("set_led_count")) {
        if (!hasValue(data, "count"))
            return failure(event, QStringLiteral("Missing 'count' parameter"));
        s.ledCount = std::clamp(integerOr(data, QStringLiteral("count"), 0), 1, 300);
        // Keeps the selection on the shortened strip: with LED 40 selected, a count of 20 moves it
        // to 19. The count is at least 1 here, so the result cannot be negative.
        if (s.selectedLedIndex >= s.ledCount)
            s.selectedLedIndex = s.ledCount - 1;
        s.pushActive = true;
        return ok({{"ledCount", s.ledCount}});
    }
    if (event == QLatin1String("set_active_percentage")) {
        if (!hasValue(data, "percentage"))
            return failure(event, QStringLiteral("Missing 'percentage' parameter"));
        s.activePercentage = std::clamp(integerOr(data, QStringLiteral("percentage"), 0), 0, 100);
        s.pushActive = true;
        return ok({{"activePercentage", s.activePercentage}});
    }
    if (event == QLatin1String("set_power_button")) {
        if (!hasValue(data, "buttonIndex"))
            return failure(event, QStringLiteral("Missing 'buttonIndex' parameter"));
        s.powerButtonIndex = integerOr(data, QStringLiteral("buttonIndex"), -1);
        return ok({{"powerButtonIndex", s.powerButtonIndex}});
    }
    if (event == QLatin1String("add_zone")) {
        LedZone zone;
        // A zone added without a start continues where the last one in the list ends: after 0-40
        // the next becomes 40-100. Since a zone excludes its end, the shared 40 belongs to the new
        // zone alone.
        const int defaultStart = s.rangeZones.isEmpty() ? 0 : s.rangeZones.last().endPercent;
        zone.startPercent = integerOr(data, QStringLiteral("startPercent"), defaultStart);
        zone.endPercent = integerOr(data, QStringLiteral("endPercent"), 100);
        zone.color = hasValue(data, "color") ? colorValue(data, QStringLiteral("color")) : s.globalColor;
        s.rangeZones.append(zone);
        // The new zone becomes the selected one, so a following colour or zone event without an
        // index applies to it.
        s.selectedZoneIndex = int(s.rangeZones.size()) - 1;
        s.pushActive = true;
        return ok({{"zoneIndex", s.selectedZoneIndex}});
    }
    // The zone events test the index against the list: a selection may
    // point past its end after a partial set.
    const int zone = hasValue(data, "index") ? integerOr(data, QStringLiteral("index"), 0) : s.selectedZoneIndex;
    // Worked out once for the three zone events below, which refuse an invalid index before they
    // touch the list.
    const bool zoneValid = zone >= 0 && zone < s.rangeZones.size();
    if (event == QLatin1String("remove_zone")) {
        if (!zoneValid)
            return failure(event, QStringLiteral("Invalid zone index"));
        s.rangeZones.removeAt(zone);
        // Removing the last of three zones while it is selected moves the selection from 2 to 1;
        // once the list is empty it rests at 0.
        if (s.selectedZoneIndex >= s.rangeZones.size())
            s.selectedZoneIndex = std::max(0, int(s.rangeZones.size()) - 1);
        s.pushActive = true;
        return ok({{"selectedZoneIndex", s.selectedZoneIndex}});
    }
    if (event == QLatin1String("set_zone")) {
        if (!zoneValid)
            return failure(event, QStringLiteral("Invalid zone index"));
        // A reference into the list, so the edits land in `s` itself. It must not outlive a change
        // to the list's size.
        LedZone &z = s.rangeZones[zone];
        if (hasValue(data, "startPercent"))
            z.startPercent = std::clamp(integerOr(data, QStringLiteral("startPercent"), 0), 0, 100);
        if (hasValue(data, "endPercent"))
            z.endPercent = std::clamp(integerOr(data, QStringLiteral("endPercent"), 0), 0, 100);
        if (hasValue(data, "color"))
            z.color = colorValue(data, QStringLiteral("color"));
        s.pushActive = true;
        return ok({});
    }
    if (event == QLatin1String("set_selected_zone")) {
        // The index is required here although `zone` has a fallback: falling back to the current
        // selection would select what is already selected.
        if (!hasValue(data, "index"))
            return failure(event, QStringLiteral("Missing 'index' parameter"));
        if (!zoneValid)
            return failure(event, QStringLiteral("Invalid zone index"));
        s.selectedZoneIndex = zone;
        const LedZone &z = s.rangeZones.at(zone);
        return ok({{"selectedZoneIndex", zone}, {"startPercent", z.startPercent}, {"endPercent", z.endPercent},
                   {"color", z.color.toJson()}});
    }
    return unhandledEvent(event, QStringLiteral("LED"));
}

// Acts on the controller directly and edits no record. Each obstacle gets its own message, tested
// before the push is attempted. Success means only that the push has started; its outcome arrives
// later as event_led_push_progress.
QJsonObject WsLedHandler::triggerPush(const QString &event)
{
    VelarcController *c = controller();
    if (c->isLedPushPending())
        return failure(event, QStringLiteral("LED config push already in progress"));
    if (!c->isReceiverConnected())
        return failure(event, QStringLiteral("Receiver not connected over USB"));
    if (!c->pushLedConfig())
        return failure(event, QStringLiteral("Could not start LED config push"));
    QJsonObject r = reply(event, true);
    r.insert(QStringLiteral("message"), QStringLiteral("LED config push started"));
    return r;
}

} // namespace velarc
