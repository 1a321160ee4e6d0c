// The receiver's LED strip: the command lines, the push over the receiver's
// USB port with its confirmation, and the timed step sequence views follow.
#include "core/velarccontroller.h"

#include "profiles/profilemanager.h"

#include <QTimer>

#include <algorithm>

namespace velarc {

namespace {

// Sends the LED settings to the receiver as text lines and, independently, steps a push state
// through a timed sequence. pushLedConfig writes the lines from buildLedCommands and waits for
// LED_COMMIT_OK; that reply or the commit timeout ends the push through finishLedPush. The
// sequence is started by setLedSettings and advanced by onLedConfigTimer, which changes
// m_ledSettings and signals but writes nothing to the receiver. m_ledPushPending admits one push
// at a time, while pushState and pushActive belong to the sequence.
int clampInt(int v, int lo, int hi)
{
    return std::clamp(v, lo, hi);
}

// The first and last LED of a zone on a strip of w LEDs (w >= 1). The
// percentages are clamped first: w x percent overflows int for huge values,
// and min(w, ...) / max(0, ...) cap anything outside 0..100 to the same LEDs.
std::pair<int, int> zoneLeds(int w, const LedZone &zone)
{
    const int start = clampInt(zone.startPercent, 0, 100);
    const int end = clampInt(zone.endPercent, 0, 100);
    // Integer division rounds down: on 30 LEDs, 25 percent gives 7 and 50 percent gives 15.
    const int first = std::max(0, std::min(w, w * start / 100));
    // A reversed zone collapses onto its start: 60 to 20 percent on 50 LEDs gives 30 and 30.
    const int last = std::max(first, std::max(0, std::min(w, w * end / 100)));
    return {first, last};
}

} // namespace

int VelarcController::ledColorByte(const RgbColor &c)
{
    // Keeps the top three bits of red and green and the top two of blue, packed into one byte in
    // that order. For 255, 128, 64 this is 224 + 16 + 1 = 241.
    return (c.r & 0xE0) | ((c.g & 0xE0) >> 3) | (c.b >> 6);
}

QString VelarcController::ledPushStateName(int state)
{
    // The position in this table is the state number used by onLedConfigTimer, so the order must
    // match its cases.
    static const char *const names[] = {"idle",
                                        "waiting",
                                        "sending_led_count",
                                        "sending_brightness",
                                        "sending_mode",
                                        "sending_payload_count",
                                        "sending_color",
                                        "sending_range_start",
                                        "sending_range_end",
                                        "complete"};
    if (state < 0 || state >= int(std::size(names)))
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[state]);
}

QStringList VelarcController::buildLedCommands() const
{
    const LedSettings &s = m_ledSettings;
    const int count = clampInt(s.ledCount, 0, LedMaxCount);
    QStringList lines;
    lines << QStringLiteral("LED_ENABLE=1");
    lines << QStringLiteral("LED_COUNT=%1").arg(count);
    lines << QStringLiteral("LED_BRIGHT=%1").arg(clampInt(s.brightness, 0, 100));
    // A mode that is neither PerLed nor Range gets 200, matching the single-colour branch at the
    // end.
    const int render = s.mode == LedSettings::PerLed ? 201 : s.mode == LedSettings::Range ? 202 : 200;
    lines << QStringLiteral("LED_RENDER=%1").arg(render);
    // Both clears go out ahead of the new colours and zones, so they cannot wipe them.
    lines << QStringLiteral("LED_CLEAR_COLORS");
    lines << QStringLiteral("LED_CLEAR_ZONES");

    if (s.mode == LedSettings::PerLed) {
        for (int i = 0; i < count; ++i) {
            // An LED without an entry of its own takes the global colour; with duplicate entries
            // the first one wins.
            RgbColor color = s.globalColor;
            for (const LedColor &c : s.ledColors) {
                if (c.index == i) {
                    color = c.color;
                    break;
                }
            }
            lines << QStringLiteral("LED_COLOR %1 %2").arg(i).arg(ledColorByte(color));
        }
    } else if (s.mode == LedSettings::Range) {
        const int zones = int(std::min<qsizetype>(s.rangeZones.size(), LedMaxZones));
        lines << QStringLiteral("LED_ZONE_COUNT=%1").arg(zones);
        // With a count of 0 the zones are still computed, as if for one LED, because zoneLeds
        // needs w >= 1.
        const int w = std::max(1, count);
        for (int z = 0; z < zones; ++z) {
            const LedZone &zone = s.rangeZones.at(z);
            const auto [first, last] = zoneLeds(w, zone);
            lines << QStringLiteral("LED_ZONE %1 %2 %3 %4").arg(z).arg(first).arg(last).arg(ledColorByte(zone.color));
        }
    } else {
        lines << QStringLiteral("LED_COLOR 0 %1").arg(ledColorByte(s.globalColor));
    }
    lines << QStringLiteral("LED_COMMIT");
    return lines;
}

bool VelarcController::pushLedConfig()
{
    // A second request is refused without a signal, so the running push's listeners see only its
    // own result.
    if (m_ledPushPending)
        return false;
    if (!isReceiverConnected()) {
        emit ledConfigPushFinished(
            false, tr("Receiver is not connected over USB. Connect it from the Peripherals panel first."));
        return false;
    }
    m_ledPushPending = true;
    // Connected before the first write, so a confirmation arriving during the writes is not
    // missed.
    m_ledReplyHook = connect(this, &VelarcController::receiverDataReceived, this, [this](const QString &line) {
        if (m_ledPushPending && line.trimmed() == QLatin1String("LED_COMMIT_OK"))
            finishLedPush(true, tr("LED configuration saved to receiver."));
    });
    emit ledConfigPushStarted();

    // A write may lead to this object's destruction; the loop then returns without touching a
    // member. The lines are held locally for the same reason.
    const QPointer<VelarcController> self(this);
    const QStringList lines = buildLedCommands();
    for (const QString &line : lines) {
        receiverWrite(line.toUtf8() + '\n');
        if (!self)
            return false;
    }
    // The push may have been ended while writing (a port error closing it).
    if (m_ledPushPending)
        m_ledCommitTimer->start(m_ledCommitTimeoutMs);
    // True means the push was started, not confirmed; the outcome comes with
    // ledConfigPushFinished.
    return true;
}

void VelarcController::onLedCommitTimeout()
{
    if (m_ledPushPending)
        finishLedPush(false, tr("Timed out waiting for the receiver to confirm. The strip may still have been "
                                "configured \u2014 check it, or try again."));
}

void VelarcController::finishLedPush(bool success, const QString &message)
{
    // The pending flag, timer and hook are cleared before the signal, so a slot may start a new
    // push at once.
    m_ledPushPending = false;
    m_ledCommitTimer->stop();
    if (m_ledReplyHook) {
        disconnect(m_ledReplyHook);
        m_ledReplyHook = {};
    }
    emit ledConfigPushFinished(success, message);
}

void VelarcController::setLedTimings(int commitTimeoutMs, int stepIntervalMs)
{
    m_ledCommitTimeoutMs = std::max(0, commitTimeoutMs);
    // At least 1 ms, since a QTimer with interval 0 fires on every pass of the event loop.
    m_ledStepIntervalMs = std::max(1, stepIntervalMs);
}

void VelarcController::setLedSettings(const LedSettings &settings)
{
    m_ledSettings = settings;
    m_profiles->setActiveLedSettings(settings);
    m_profiles->saveActiveProfile();
    emit ledSettingsChanged();

    // State 1 requests the sequence. The move to state 2 happens after the save, so the profile
    // was given state 1.
    if (m_ledSettings.pushActive && m_ledSettings.pushState == 1) {
        m_ledSettings.pushItem = 0;
        m_ledStepCount = 0;
        m_ledSettings.pushState = 2;
        m_ledPushTimer->start(m_ledStepIntervalMs);
        emit ledSettingsChanged();
    }
}

void VelarcController::onLedConfigTimer()
{
    LedSettings &s = m_ledSettings;
    const int state = s.pushState;
    // Also ends the sequence when setLedSettings has meanwhile put in a state outside 2 to 9.
    if (state < 2 || state > 9) {
        m_ledPushTimer->stop();
        emit ledSettingsChanged();
        return;
    }
    // Each state lasts LedStepTicks ticks, but ledSettingsChanged goes out on every tick.
    if (++m_ledStepCount >= LedStepTicks) {
        m_ledStepCount = 0;
        const bool range = s.mode == LedSettings::Range;
        switch (state) {
        case 2:
        case 3:
        case 4:
            s.pushState = state + 1;
            break;
        case 5:
            s.pushItem = 0;
            s.pushState = range ? 7 : 6;
            break;
        case 6:
            // In range mode each zone takes states 7, 8 and 6, so two zones run 7, 8, 6, 7, 8, 6,
            // 9. In per-LED mode a count of 3 stays in state 6 for three steps; a single colour
            // takes one.
            s.pushItem += 1;
            if (range)
                s.pushState = s.pushItem < s.rangeZones.size() ? 7 : 9;
            else if (s.pushItem >= (s.mode == LedSettings::PerLed ? s.ledCount : 1))
                s.pushState = 9;
            break;
        case 7:
            s.pushState = 8;
            break;
        case 8:
            s.pushState = 6;
            break;
        case 9:
            s.pushState = 0;
            s.pushActive = false;
            m_ledPushTimer->stop();
            break;
        }
    }
    emit ledSettingsChanged();
}

} // namespace velarc
