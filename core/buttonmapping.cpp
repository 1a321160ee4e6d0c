/*
 * Loads and saves button mappings and turns held buttons into channel values. While transmitting,
 * resetRuntimeState prepares the tables and apply then runs once per tick, reading buttons through
 * the caller's isHeld. Toggle, position and hold values are remembered per channel, whereas press
 * edges are remembered per button code. Within a set, a mapping without a primary button drives
 * nothing, even if it has extra buttons.
 */
#include "core/buttonmapping.h"
#include "core/rcchannels.h"

#include <algorithm>

namespace velarc {

// ---- file format ----

ButtonMapping ButtonMapping::fromJson(const QJsonObject &o)
{
    ButtonMapping m;
    m.name = o.value(QLatin1String("name")).toString();
    m.buttonIndex = o.value(QLatin1String("buttonIndex")).toInt(-1);
    const QJsonArray extra = o.value(QLatin1String("extraButtons")).toArray();
    m.extraButtons.reserve(extra.size());
    for (const QJsonValue &v : extra)
        m.extraButtons.append(v.toInt(0));
    m.channel = o.value(QLatin1String("channel")).toInt(3);
    m.mode = o.value(QLatin1String("mode")).toInt(Press);
    m.outputValue = o.value(QLatin1String("outputValue")).toInt(2047);
    m.rateUnitsPerSec = o.value(QLatin1String("rateUnitsPerSec")).toInt(1024);
    m.minValue = o.value(QLatin1String("minValue")).toInt(0);
    m.maxValue = o.value(QLatin1String("maxValue")).toInt(2047);
    m.startValue = o.value(QLatin1String("startValue")).toInt(0);
    m.activatesPitLimiter = o.value(QLatin1String("activatesPitLimiter")).toBool(false);
    return m;
}

QJsonObject ButtonMapping::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("buttonIndex"), buttonIndex);
    // Left out when empty; fromJson reads a missing key as an empty list, so the mapping survives
    // a round trip.
    if (!extraButtons.isEmpty()) {
        QJsonArray extra;
        for (int b : extraButtons)
            extra.append(b);
        o.insert(QStringLiteral("extraButtons"), extra);
    }
    o.insert(QStringLiteral("channel"), channel);
    o.insert(QStringLiteral("mode"), mode);
    o.insert(QStringLiteral("outputValue"), outputValue);
    o.insert(QStringLiteral("rateUnitsPerSec"), rateUnitsPerSec);
    o.insert(QStringLiteral("minValue"), minValue);
    o.insert(QStringLiteral("maxValue"), maxValue);
    o.insert(QStringLiteral("startValue"), startValue);
    o.insert(QStringLiteral("activatesPitLimiter"), activatesPitLimiter);
    return o;
}

ButtonMappingSet ButtonMappingSet::fromJson(const QJsonArray &array)
{
    ButtonMappingSet set;
    set.mappings.reserve(array.size());
    for (const QJsonValue &v : array)
        set.mappings.append(ButtonMapping::fromJson(v.toObject()));
    return set;
}

// ---- buttons held ----

QList<int> ButtonMapping::allButtons() const
{
    // Negative codes are dropped and duplicates are kept.
    QList<int> out;
    if (buttonIndex >= 0)
        out.append(buttonIndex);
    for (int b : extraButtons)
        if (b >= 0)
            out.append(b);
    return out;
}

bool ButtonMapping::anyHeld(const std::function<bool(int)> &isHeld) const
{
    // Stops at the first held button. Extra buttons count here even without a primary one, so the
    // set's methods test buttonIndex themselves before calling this.
    if (buttonIndex >= 0 && isHeld(buttonIndex))
        return true;
    for (int b : extraButtons)
        if (b >= 0 && isHeld(b))
            return true;
    return false;
}

void ButtonMappingSet::resetRuntimeState()
{
    // With the previous states emptied, a button already held at the first tick counts as newly
    // pressed.
    rateValues.clear();
    toggleStates.clear();
    positionValues.clear();
    previousButtonStates.clear();
    for (const ButtonMapping &m : std::as_const(mappings)) {
        if (m.buttonIndex < 0 || (m.mode != ButtonMapping::HoldRaise && m.mode != ButtonMapping::HoldLower))
            continue;
        // The first hold mapping of a channel sets the start value, matching the fallback in
        // apply.
        if (!rateValues.contains(m.channel))
            rateValues.insert(m.channel, double(m.startValue));
    }
}

bool ButtonMappingSet::usesChannel(int channel) const
{
    return std::any_of(mappings.cbegin(), mappings.cend(),
                       [channel](const ButtonMapping &m) { return m.buttonIndex >= 0 && m.channel == channel; });
}

void ButtonMappingSet::upsertMapping(const ButtonMapping &mapping)
{
    for (ButtonMapping &m : mappings) {
        if (m.buttonIndex == mapping.buttonIndex) {
            m = mapping;
            return;
        }
    }
    mappings.append(mapping);
}

bool ButtonMappingSet::anyPitLimiterButtonHeld(const std::function<bool(int)> &isHeld) const
{
    // Channel and mode play no part here: a mapping can drive its channel and activate the limiter
    // with the same button.
    for (const ButtonMapping &m : mappings)
        if (m.activatesPitLimiter && m.buttonIndex >= 0 && m.anyHeld(isHeld))
            return true;
    return false;
}

void ButtonMappingSet::apply(RcChannels &channels, int first, int last, const std::function<bool(int)> &isHeld,
                             int tickMs)
{
    // Limits the range to existing channels; if first ends up above last, the loop does not run.
    first = std::max(first, 0);
    last = std::min(last, RcChannels::Count - 1);
    // A press edge: held now, not on the previous tick. The table is keyed by
    // button, so a button's edge is seen by its first use only.
    const auto pressEdge = [&](int button) {
        const bool held = isHeld(button);
        const bool was = previousButtonStates.value(button, false);
        // Stored at once for the next tick: a button held for three ticks gives an edge on the
        // first and none on the other two.
        previousButtonStates.insert(button, held);
        return held && !was;
    };
    const auto buttonsOf = [](const ButtonMapping &m, auto &&fn) {
        if (m.buttonIndex >= 0)
            fn(m.buttonIndex);
        for (int b : m.extraButtons)
            if (b >= 0)
                fn(b);
    };

    // Each channel takes two passes over the mappings. This first one finds the earliest mapping
    // of each mode, which decides how the channel behaves and supplies its start value.
    for (int a = first; a <= last; ++a) {
        const ButtonMapping *firstPosition = nullptr;
        const ButtonMapping *firstToggle = nullptr;
        const ButtonMapping *firstRate = nullptr;
        const ButtonMapping *firstPress = nullptr;
        bool any = false;
        for (const ButtonMapping &m : std::as_const(mappings)) {
            if (m.buttonIndex < 0 || m.channel != a)
                continue;
            any = true;
            switch (m.mode) {
            case ButtonMapping::SwitchPosition:
                if (!firstPosition)
                    firstPosition = &m;
                break;
            case ButtonMapping::Toggle:
                if (!firstToggle)
                    firstToggle = &m;
                break;
            case ButtonMapping::HoldRaise:
            case ButtonMapping::HoldLower:
                if (!firstRate)
                    firstRate = &m;
                break;
            default:
                if (!firstPress)
                    firstPress = &m;
                break;
            }
        }
        // A channel without a usable mapping is not written, so it keeps the value it already had.
        if (!any)
            continue;

        // One mode wins per channel, in the order position, toggle, hold, press. On a channel with
        // both a toggle and a hold mapping, the hold mapping has no effect.
        if (firstPosition) {
            for (const ButtonMapping &m : std::as_const(mappings)) {
                if (m.buttonIndex < 0 || m.channel != a || m.mode != ButtonMapping::SwitchPosition)
                    continue;
                buttonsOf(m, [&](int b) {
                    // The value stays after release. If two positions are pressed in the same
                    // tick, the later mapping in the list wins.
                    if (pressEdge(b))
                        positionValues.insert(a, m.outputValue);
                });
            }
            // Until a position has been pressed, the first mapping's start value is sent.
            channels.set(a, positionValues.value(a, firstPosition->startValue));
        } else if (firstToggle) {
            for (const ButtonMapping &m : std::as_const(mappings)) {
                if (m.buttonIndex < 0 || m.channel != a || m.mode != ButtonMapping::Toggle)
                    continue;
                buttonsOf(m, [&](int b) {
                    // All toggle mappings of a channel flip one shared state, so two different
                    // buttons pressed in the same tick cancel out. The on and off values come from
                    // the first toggle mapping alone.
                    if (pressEdge(b))
                        toggleStates.insert(a, !toggleStates.value(a, false));
                });
            }
            channels.set(a, toggleStates.value(a, false) ? firstToggle->outputValue : firstToggle->startValue);
        } else if (firstRate) {
            // Kept as a double because a step can be less than one unit: 50 units per second at a
            // 10 ms tick adds 0.5, which an integer would lose. Only the value sent to the channel
            // is truncated.
            double v = rateValues.value(a, double(firstRate->startValue));
            int lo = firstRate->minValue;
            int hi = firstRate->maxValue;
            for (const ButtonMapping &m : std::as_const(mappings)) {
                if (m.buttonIndex < 0 || m.channel != a
                    || (m.mode != ButtonMapping::HoldRaise && m.mode != ButtonMapping::HoldLower))
                    continue;
                // The range is the widest over the channel's hold mappings: 0..1500 and 500..2047
                // together allow 0..2047.
                lo = std::min(lo, m.minValue);
                hi = std::max(hi, m.maxValue);
                if (m.anyHeld(isHeld)) {
                    // At 1024 units per second a 20 ms tick moves 20.48 units. Raise and lower
                    // held together at equal rates cancel out.
                    const double step = double(tickMs) / 1000.0 * double(m.rateUnitsPerSec);
                    v += m.mode == ButtonMapping::HoldRaise ? step : -step;
                }
            }
            // Not std::clamp: a stored minimum above the maximum must not be
            // undefined behaviour; the maximum then wins.
            v = std::min(std::max(v, double(lo)), double(hi));
            rateValues.insert(a, v);
            channels.set(a, int(v));
        } else {
            const int start = firstPress ? firstPress->startValue : 0;
            int value = start;
            for (const ButtonMapping &m : std::as_const(mappings)) {
                if (m.buttonIndex < 0 || m.channel != a || m.mode != ButtonMapping::Press)
                    continue;
                // No break here, so the last held mapping in the list decides. With none held, the
                // channel returns to the first mapping's start value.
                if (m.anyHeld(isHeld))
                    value = m.outputValue;
            }
            channels.set(a, value);
        }
    }
}

} // namespace velarc
