/*
 * Sends the LED settings to the receiver as text lines and separately steps a progress state
 * through the settings. A push writes the lines from buildCommands, then waits for the commit
 * reply or a timeout, and both ways end in finishPush. The stepped walk is started by
 * announceSettings and advanced by a repeating timer; it only changes the push fields of
 * m_settings and writes nothing to the receiver. The two paths have their own timers and do not
 * wait for each other.
 */
#include "core/ledstrippush.h"

#include "core/controllertext.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace velarc {

namespace {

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
    // Division rounds down: on 8 LEDs, 25 to 50 percent gives 2 and 4, and 33 percent gives 2. A
    // reversed zone collapses onto its start, so 75 to 25 gives 6 and 6.
    const int first = std::max(0, std::min(w, w * start / 100));
    const int last = std::max(first, std::max(0, std::min(w, w * end / 100)));
    return {first, last};
}

} // namespace

LedStripPush::LedStripPush(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
    // This timer repeats until onStepTimer stops it; the commit timer is single-shot, so one start
    // gives at most one timeout.
    m_stepTimer = new QTimer(this);
    connect(m_stepTimer, &QTimer::timeout, this, &LedStripPush::onStepTimer);
    m_commitTimer = new QTimer(this);
    m_commitTimer->setSingleShot(true);
    connect(m_commitTimer, &QTimer::timeout, this, &LedStripPush::onCommitTimeout);
}

// Packs a colour into one byte: the top three bits of red, the top three of green, the top two of
// blue. For 255, 128, 64 that is 0xE0 | 0x10 | 0x01 = 241. Low bits are dropped, so close shades
// can give the same byte.
int LedStripPush::colorByte(const RgbColor &c)
{
    return (c.r & 0xE0) | ((c.g & 0xE0) >> 3) | (c.b >> 6);
}

QString LedStripPush::pushStateName(int state)
{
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
    // The state indexes the table directly, so the order of the names must follow the state
    // numbers used in onStepTimer.
    if (state < 0 || state >= int(std::size(names)))
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[state]);
}

// Old colours and zones are cleared before new ones are listed, and the commit comes last because
// its reply is what push() waits for.
QStringList LedStripPush::buildCommands() const
{
    const LedSettings &s = m_settings;
    const int count = clampInt(s.ledCount, 0, MaxCount);
    QStringList lines;
    lines << QStringLiteral("LED_ENABLE=1");
    lines << QStringLiteral("LED_COUNT=%1").arg(count);
    lines << QStringLiteral("LED_BRIGHT=%1").arg(clampInt(s.brightness, 0, 100));
    const int render = s.mode == LedSettings::PerLed ? 201 : s.mode == LedSettings::Range ? 202 : 200;
    lines << QStringLiteral("LED_RENDER=%1").arg(render);
    lines << QStringLiteral("LED_CLEAR_COLORS");
    lines << QStringLiteral("LED_CLEAR_ZONES");

    if (s.mode == LedSettings::PerLed) {
        // Each LED below the count gets a line. One without an entry takes the global colour, and
        // entries at or beyond the count are left out.
        for (int i = 0; i < count; ++i) {
            RgbColor color = s.globalColor;
            for (const LedColor &c : s.ledColors) {
                if (c.index == i) {
                    color = c.color;
                    break;
                }
            }
            lines << QStringLiteral("LED_COLOR %1 %2").arg(i).arg(colorByte(color));
        }
    } else if (s.mode == LedSettings::Range) {
        const int zones = int(std::min<qsizetype>(s.rangeZones.size(), MaxZones));
        lines << QStringLiteral("LED_ZONE_COUNT=%1").arg(zones);
        // zoneLeds needs at least one LED, while the clamped count may be 0.
        const int w = std::max(1, count);
        for (int z = 0; z < zones; ++z) {
            const LedZone &zone = s.rangeZones.at(z);
            const auto [first, last] = zoneLeds(w, zone);
            lines << QStringLiteral("LED_ZONE %1 %2 %3 %4").arg(z).arg(first).arg(last).arg(colorByte(zone.color));
        }
    } else {
        lines << QStringLiteral("LED_COLOR 0 %1").arg(colorByte(s.globalColor));
    }
    lines << QStringLiteral("LED_COMMIT");
    return lines;
}

// Returns false without a signal while a push is pending; without a connection it also reports
// through pushFinished, with no pushStarted before it. True means the lines were handed over, not
// that the receiver confirmed them.
bool LedStripPush::push()
{
    if (m_pushPending)
        return false;
    if (!m_receiver.isConnected()) {
        emit pushFinished(false, controllerText("Receiver is not connected over USB. Connect it from the "
                                                "Peripherals panel first."));
        return false;
    }
    m_pushPending = true;
    // Hooked up before the first write so that a reply arriving during the writes is not missed.
    m_replyHook = m_receiver.connectLines([this](const QString &line) {
        if (m_pushPending && line.trimmed() == QLatin1String("LED_COMMIT_OK"))
            finishPush(true, controllerText("LED configuration saved to receiver."));
    });
    emit pushStarted();

    // A write can lead to this object being deleted, so the guard is tested after each one before
    // any member is touched again.
    const QPointer<LedStripPush> self(this);
    const QStringList lines = buildCommands();
    for (const QString &line : lines) {
        m_receiver.write(line.toUtf8() + '\n');
        if (!self)
            return false;
    }
    // The push may have been ended while writing (a port error closing it).
    if (m_pushPending)
        m_commitTimer->start(m_commitTimeoutMs);
    return true;
}

void LedStripPush::onCommitTimeout()
{
    if (m_pushPending)
        finishPush(false, controllerText("Timed out waiting for the receiver to confirm. The strip may still have been "
                                "configured \u2014 check it, or try again."));
}

// The pending flag, timer and reply hook are cleared before the signal, so a slot connected to
// pushFinished can start the next push at once.
void LedStripPush::finishPush(bool success, const QString &message)
{
    m_pushPending = false;
    m_commitTimer->stop();
    if (m_replyHook) {
        disconnect(m_replyHook);
        m_replyHook = {};
    }
    emit pushFinished(success, message);
}

// Takes effect at the next timer start; a running timer keeps its interval. The floor of 1 ms
// keeps the step timer from firing on every pass of the event loop.
void LedStripPush::setTimings(int commitTimeoutMs, int stepIntervalMs)
{
    m_commitTimeoutMs = std::max(0, commitTimeoutMs);
    m_stepIntervalMs = std::max(1, stepIntervalMs);
}

// Listeners are told of the waiting state 1 first, then of state 2 once the walk has begun.
// Without pushActive and state 1 there is just the first signal, so a walk already under way is
// not restarted.
void LedStripPush::announceSettings()
{
    emit settingsChanged();
    if (m_settings.pushActive && m_settings.pushState == 1) {
        m_settings.pushItem = 0;
        m_stepCount = 0;
        m_settings.pushState = 2;
        m_stepTimer->start(m_stepIntervalMs);
        emit settingsChanged();
    }
}

void LedStripPush::togglePower()
{
    m_settings.powerOn = !m_settings.powerOn;
    emit settingsChanged();
}

// Per-LED and global modes go 2, 3, 4, 5, 6, 9, 0. Range mode repeats 7, 8, 6 for each zone, so
// two zones give 5, 7, 8, 6, 7, 8, 6, 9, 0.
void LedStripPush::onStepTimer()
{
    LedSettings &s = m_settings;
    const int state = s.pushState;
    if (state < 2 || state > 9) {
        m_stepTimer->stop();
        emit settingsChanged();
        return;
    }
    // A state lasts StepTicks timer ticks, yet settingsChanged goes out on every tick, including
    // those that change nothing.
    if (++m_stepCount >= StepTicks) {
        m_stepCount = 0;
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
            // The item is counted after its colour step, so three LEDs hold state 6 for three
            // periods. The step runs at least once, even with no LEDs or zones.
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
            // Clearing both fields means announceSettings starts another walk only after they have
            // been set again.
            s.pushState = 0;
            s.pushActive = false;
            m_stepTimer->stop();
            break;
        }
    }
    emit settingsChanged();
}

} // namespace velarc
