/*
 * Keeps the active profile's receiver settings and the receiver in agreement over two routes, a
 * USB text console and ReceiverElrsLink, and runs gyro calibration, mounting detection and the
 * car/helicopter mode change over the same routes. A connected USB port takes precedence. Both
 * routes read what the receiver holds, compare it with the profile, write the differences and
 * check the result, with a limit on attempts. Older car receivers get single direct writes
 * instead, one after the other. Work advances through signals and timers, so each step leaves its
 * progress in member fields for the next one to pick up.
 */
#include "link/receiverconfigmanager.h"

#include "core/crsfprotocol.h"
#include "core/profile.h"
#include "link/receiverelrslink.h"
#include "profiles/profilemanager.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace velarc {

namespace {

// The position in this table is the value sent over ELRS, while the USB console takes the rate in
// Hz: 5 Hz is index 4 on the link but "GPS_RATE 5" on the console. Reordering entries changes what
// is written, and elrsSettings() has the last index, 5, written out in its range check.
constexpr int GpsRates[] = {0, 1, 2, 4, 5, 10};
// Same scheme as GpsRates: 20 Hz travels as index 2 over ELRS. The last index, 3, is repeated in
// elrsSettings().
constexpr int MotionRates[] = {5, 10, 20, 25};

// Serves both as the validity test for a rate, where -1 means not listed, and as the conversion
// from Hz to the ELRS index. The table size comes from the array type, so a new entry is searched
// without further change.
template <size_t N>
int indexIn(const int (&table)[N], int v)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i] == v)
            return int(i);
    return -1;
}

// Receiver parameters over ELRS.
enum : quint8 {
    POsd = 1,
    PGpsOn = 3,
    PGpsRate = 4,
    PGpsStatus = 5,
    // Used for the mode change on a receiver not known to be V4; setReceiverMode() tries this
    // number first and PMode after it.
    PLegacyMode = 6,
    PGpsTelem = 7,
    PImuTelem = 8,
    PMotionTelem = 9,
    PMotionRate = 10,
    PImuAxes = 12,
    PGyro = 13,
    PMotionSensors = 15,
    PMountLevel = 16,
    PMountTilt = 17,
    PMode = 21,
};

// Written to the gyro parameter to drive its procedure; the mounting parameters are started with
// CmdStart as well.
enum : quint8 { CmdStart = 1, CmdConfirm = 4, CmdCancel = 5, CmdPoll = 6 };
// Read back from the gyro parameter. onGyroValue() ignores a status outside these three and leaves
// the timer to end the run.
enum : int { StatusFinished = 0, StatusBusy = 2, StatusAskConfirm = 3 };

// The names up to KeyMotionRate, and KeyMotionSensors, are spelled exactly as the tokens in the
// console's TELEM line, so a parsed token can go straight into m_reportedKeys. hasCapability()
// takes the same names from its callers.
const QString KeyGpsOn = QStringLiteral("GPS_ON");
const QString KeyGpsRate = QStringLiteral("GPS_RATE");
const QString KeyGps = QStringLiteral("GPS");
const QString KeyImu = QStringLiteral("IMU");
const QString KeyMotion = QStringLiteral("MOTION");
const QString KeyMotionRate = QStringLiteral("MOTION_RATE");
const QString KeyOsd = QStringLiteral("OSD");
const QString KeyMotionSensors = QStringLiteral("MOTION_SENSORS");
const QString KeyHud = QStringLiteral("HUD_SPEED");
const QString KeyType = QStringLiteral("TYPE");

// Gives 4 for "4.5.3". An empty or non-numeric first part gives 0, since toInt() returns 0 on
// failure, so callers test for an empty version first where that matters.
int majorOf(const QString &firmware)
{
    return firmware.section(QLatin1Char('.'), 0, 0).toInt();
}

// A decimal number that fits an int.
bool toNumber(const QString &text, int *out)
{
    // A number too large for an int fails here as well, and *out then keeps its old value. The
    // digit patterns in onReceiverLine() put no limit on length, so they rely on this check.
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

// Without hooks, isUsbConnected() falls back to the flag set by onReceiverConnectedChanged().
ReceiverConfigManager::ReceiverConfigManager(ProfileManager *profiles, QObject *parent)
    : ReceiverConfigManager(profiles, Hooks{}, parent)
{
}

// The profile manager may be null: the accessors then return default settings and caps, and the
// store methods do nothing.
ReceiverConfigManager::ReceiverConfigManager(ProfileManager *profiles, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_profiles(profiles)
    , m_hooks(std::move(hooks))
{
    // Timers are children of this object and are destroyed with it. Those whose time-out needs
    // only a lambda are built by hand below, because this helper takes a member function pointer.
    auto makeTimer = [this](bool singleShot, void (ReceiverConfigManager::*slot)()) {
        auto *t = new QTimer(this);
        t->setSingleShot(singleShot);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    m_pumpTimer = makeTimer(false, &ReceiverConfigManager::pumpQueue);
    m_pumpTimer->setTimerType(Qt::PreciseTimer); // never closer than the console's line spacing
    m_replyTimer = makeTimer(true, &ReceiverConfigManager::onReplyTimeout);
    m_pollTimer = makeTimer(false, &ReceiverConfigManager::onElrsPoll);
    m_mountTimer = new QTimer(this);
    m_mountTimer->setSingleShot(true);
    connect(m_mountTimer, &QTimer::timeout, this, [this] {
        if (m_mountState == MountingState::Reading)
            setMounting(MountingState::Failed, tr("No answer from the receiver. Try again."));
    });
    m_gyroTimer = new QTimer(this);
    m_gyroTimer->setSingleShot(true);
    connect(m_gyroTimer, &QTimer::timeout, this, [this] {
        if (m_gyroState != StepState::Running)
            return;
        // Over ELRS the receiver is told to cancel before the run is marked failed. A cable
        // plugged in during the run skips this, as the link is then no longer the route in use.
        if (!isUsbConnected() && linkReadingOrReady())
            m_link->queueWrite(PGyro, CmdCancel);
        setGyro(StepState::Failed, tr("Not finished: the car must stand still. Try again."));
    });
    m_modeTimer = makeTimer(true, &ReceiverConfigManager::onModeTimeout);

    m_link = new ReceiverElrsLink({m_hooks.isRunning, m_hooks.isConfigModeActive, m_hooks.isCarLinked,
                                   m_hooks.transmitterWrite},
                                  this);
    if (m_profiles)
        connect(m_profiles, &ProfileManager::activeProfileChanged, this,
                &ReceiverConfigManager::onActiveProfileChanged);
    // Qt calls slots in the order they were connected, so onLinkStateChanged() has updated the
    // sync state before checkGyroLost() and checkModeLost() see the same signal.
    connect(m_link, &ReceiverElrsLink::stateChanged, this, &ReceiverConfigManager::onLinkStateChanged);
    connect(m_link, &ReceiverElrsLink::idle, this, &ReceiverConfigManager::onLinkIdle);
    connect(m_link, &ReceiverElrsLink::valueChanged, this, &ReceiverConfigManager::onLinkValueChanged);
    // Needs all six timers to exist already, and comes before the poll timer is started so that
    // the timer runs with its real interval.
    setTiming(Timing{});
    m_pollTimer->start();
    connect(m_link, &ReceiverElrsLink::stateChanged, this, &ReceiverConfigManager::checkGyroLost);
    connect(m_link, &ReceiverElrsLink::stateChanged, this, &ReceiverConfigManager::checkModeLost);
    connect(m_link, &ReceiverElrsLink::directWriteDone, this, &ReceiverConfigManager::onDirectWriteDone);
}

ReceiverConfigManager::~ReceiverConfigManager() = default;

// Sets the intervals of the member timers. The remaining delays, such as queryDelayMs and
// legacyPushDelayMs, are read from m_timing when a one-shot is started, so a shot already under
// way keeps its old delay.
void ReceiverConfigManager::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_pumpTimer->setInterval(timing.pumpMs);
    m_replyTimer->setInterval(timing.replyMs);
    m_pollTimer->setInterval(timing.elrsPollMs);
    m_mountTimer->setInterval(timing.mountingMs);
    m_gyroTimer->setInterval(timing.gyroMs);
    m_modeTimer->setInterval(timing.modeMs);
}

// ---- profile ----

ReceiverSettings ReceiverConfigManager::receiverSettings() const
{
    // Returns a copy, or default settings if there is no active profile. A change to the copy
    // reaches the profile through storeSettings().
    const Profile *p = m_profiles ? m_profiles->activeProfile() : nullptr;
    return p ? p->receiverSettings : ReceiverSettings{};
}

ReceiverCaps ReceiverConfigManager::receiverCaps() const
{
    const Profile *p = m_profiles ? m_profiles->activeProfile() : nullptr;
    return p ? p->receiverCaps : ReceiverCaps{};
}

// Saves and signals on a real change only, which keeps repeated reports of the same values from
// writing the profile again.
void ReceiverConfigManager::storeSettings(const ReceiverSettings &settings)
{
    Profile *p = m_profiles ? m_profiles->activeProfileMutable() : nullptr;
    // initialized is compared separately, so a profile whose values already match is still saved
    // when it is marked as set for the first time.
    if (!p || (p->receiverSettings == settings && p->receiverSettings.initialized == settings.initialized))
        return;
    p->receiverSettings = settings;
    m_profiles->saveActiveProfile();
    emit settingsChanged();
}

// Unlike storeSettings() this does not compare: every call with an active profile saves it and
// emits capsChanged(). Callers driven by frequent input, such as noteTelemetryFrame(), check for a
// change first.
void ReceiverConfigManager::storeCaps(const ReceiverCaps &caps)
{
    Profile *p = m_profiles ? m_profiles->activeProfileMutable() : nullptr;
    if (!p)
        return;
    p->receiverCaps = caps;
    m_profiles->saveActiveProfile();
    emit capsChanged();
}

bool ReceiverConfigManager::isCarProfile() const
{
    const Profile *p = m_profiles ? m_profiles->activeProfile() : nullptr;
    return p && p->vehicleType == Profile::VehicleRcCar;
}

// Decided from the caps stored in the profile, so the answer is available with nothing connected.
// It selects the direct-write route instead of the full settings exchange.
bool ReceiverConfigManager::isLegacyCarReceiver() const
{
    return isCarProfile() && !receiverCaps().isV4();
}

// Stores the user's choices first and then sends them over whichever route is up. If none is ready
// the profile simply holds them until a later read of the receiver compares against it.
void ReceiverConfigManager::setReceiverSettings(const ReceiverSettings &settings)
{
    ReceiverSettings s = settings;
    // Marks the values as chosen, so the next read of a receiver compares against them instead of
    // adopting what the receiver holds.
    s.initialized = true;
    const ReceiverSettings current = receiverSettings();
    // A rate outside the table has no ELRS index. With 5 Hz stored, a request for 3 Hz leaves 5 Hz
    // in place, and the other settings in the same call still go through.
    if (indexIn(GpsRates, s.gpsRateHz) < 0)
        s.gpsRateHz = current.gpsRateHz;
    if (indexIn(MotionRates, s.motionRateHz) < 0)
        s.motionRateHz = current.motionRateHz;
    s.snapHudSpeeds();
    storeSettings(s);

    if (isUsbConnected()) {
        // While an exchange is pending the change is only stored: the running exchange compares
        // against the profile as it stands when the answers arrive.
        if (m_known && !m_queryPending) {
            // A new exchange: up to two batches for this change.
            m_queryPending = true;
            m_usbAttempts = 0;
            m_refused = false;
            syncUsb();
            emit stateChanged();
        }
        return;
    }
    // Outside InStep nothing is queued here, because onLinkIdle() compares the link's values with
    // the stored settings once the current read or write batch is over.
    if (linkReadingOrReady() && m_syncState == ElrsSyncState::InStep) {
        m_applyAttempts = 0;
        syncElrs();
        return;
    }
    // A new change gives an older receiver another chance, even if it failed to answer one of
    // these settings before.
    m_osdUnsupported = m_hudUnsupported = false;
    pushLegacyNext();
}

void ReceiverConfigManager::onActiveProfileChanged()
{
    emit settingsChanged();
    emit capsChanged();
    // Over USB the receiver is read afresh, which lets a profile that is not yet initialized take
    // over its values. Over ELRS the values already read are compared with the new profile
    // directly.
    if (isUsbConnected() && m_known) {
        resetUsbQuery();
        emit stateChanged();
    } else if (!isUsbConnected() && linkReadingOrReady() && m_syncState == ElrsSyncState::InStep) {
        syncElrs();
    }
}

// ---- USB: sending ----

bool ReceiverConfigManager::isUsbConnected() const
{
    // The hook, when present, overrides m_receiverConnected, so the two can disagree for a moment
    // around a port opening or closing.
    return m_hooks.usbOpen ? m_hooks.usbOpen() : m_receiverConnected;
}

// Entry for a single console command given as text. True means the line was queued, not that it
// was written or answered.
bool ReceiverConfigManager::sendCommand(const QString &line)
{
    // Trimming comes before the control character test, so "VER\n" is accepted as "VER" while
    // "VER\nGET_OSD" is refused. The bare word DFU is refused in upper or lower case.
    const QString text = line.trimmed();
    if (text.isEmpty() || !isUsbConnected() || text.compare(QLatin1String("DFU"), Qt::CaseInsensitive) == 0)
        return false;
    // A line break or other control character would let one call carry
    // several commands past the check above.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    queueCommand(text);
    return true;
}

void ReceiverConfigManager::queueCommand(const QString &line)
{
    m_queue.append(line);
    // An idle pump writes the line at once; otherwise the line waits for the running timer.
    if (!m_pumpTimer->isActive())
        pumpQueue();
}

// The timer runs on for one interval after every line written, so a line
// queued right after another still waits its turn: the console takes one
// line at a time.
void ReceiverConfigManager::pumpQueue()
{
    // Stopping on an empty queue is what lets the next command go out immediately. For three lines
    // queued together the writes happen at 0, 1 and 2 intervals, and the timer stops at the third.
    // If the port is gone, lines stay queued until a disconnect or a new query clears them.
    if (m_queue.isEmpty() || !isUsbConnected()) {
        m_pumpTimer->stop();
        return;
    }
    const QString line = m_queue.takeFirst();
    if (m_hooks.usbWrite)
        m_hooks.usbWrite((line + QLatin1Char('\n')).toLatin1());
    if (!m_pumpTimer->isActive())
        m_pumpTimer->start();
}

// ---- USB: receiving ----

QString ReceiverConfigManager::cleanConsoleLine(const QString &raw)
{
    return cleanConsoleLine(raw, nullptr);
}

// Reduces a raw line to printable ASCII and, if another protocol's frame marker "$M" is in it, to
// the text from the first known keyword after the last marker. For example "$M>xTELEM:GPS:1"
// becomes "TELEM:GPS:1" with *framed true. A marker with no keyword behind it yields an empty
// string, which onReceiverLine() drops.
QString ReceiverConfigManager::cleanConsoleLine(const QString &raw, bool *framed)
{
    // A reply that begins with a word missing from this list is lost when it arrives behind a
    // frame, so a new kind of reply needs an entry here as well as a pattern in onReceiverLine().
    static const QRegularExpression keyword(QStringLiteral(
        "(ORN:|HW:|TYPE:|TELEM:|OSD|GPS|IMU|MOTION|CH12|CALIB|FAILSAFE|LED_|HUD_SPEED|Commands)"));
    QString line;
    line.reserve(raw.size());
    for (QChar c : raw)
        if (c.unicode() >= 32 && c.unicode() <= 126)
            line.append(c);
    line = line.trimmed();
    // *framed is set before the early return, so the caller learns of the marker even when no text
    // is left.
    const qsizetype frame = line.lastIndexOf(QLatin1String("$M"));
    if (framed)
        *framed = frame >= 0;
    if (frame >= 0) {
        const QRegularExpressionMatch m = keyword.match(line, frame);
        if (!m.hasMatch())
            return QString();
        line = line.mid(m.capturedStart());
    }
    return line;
}

// Takes one console line, updates m_reported and the matching key for each setting it carries, and
// then lets the exchange move on once. A key is added only with an accepted value, and the rest of
// the class relies on that: m_reported alone may hold defaults or values from an earlier
// connection.
void ReceiverConfigManager::onReceiverLine(const QString &raw)
{
    // A settings reply is the whole line, in exactly its form: noise that
    // merely contains one must not reach the profile or the receiver.
    static const QRegularExpression reFirmware(QStringLiteral("ORN:(\\d+(?:\\.\\d+)*)"));
    static const QRegularExpression reTelem(QStringLiteral("^TELEM:(.*)$"));
    static const QRegularExpression reOsd(QStringLiteral("^OSD(?::|_OK )([01])$"));
    static const QRegularExpression reHud(QStringLiteral("^HUD_SPEED:(\\d+) (\\d+) (\\d+)$"));
    static const QRegularExpression reGps(QStringLiteral("^GPS_OK ([01])$"));
    static const QRegularExpression reGpsRate(QStringLiteral("^GPS_RATE_OK (\\d+)$"));
    // This pattern and the firmware one may match in the middle of a line. They are also accepted
    // behind a frame with no query pending, unlike the settings replies.
    static const QRegularExpression reAxes(QStringLiteral("IMU_AXES:(.*)$"));
    static const QRegularExpression reType(QStringLiteral("^TYPE:([12])$"));
    static const QRegularExpression reOrientErr(QStringLiteral("IMU_ORIENT_ERR \\((.*)\\)"));

    bool framed = false;
    const QString line = cleanConsoleLine(raw, &framed);
    if (line.isEmpty())
        return;
    emit consoleLine(line);

    // Text behind another protocol's frame may be that frame's own payload:
    // it counts as a reply only while one is awaited.
    const bool mayReply = !framed || m_queryPending || m_typeQueryPending;
    // Collects whether the line held a settings reply, so that exchangeStep() runs after the
    // values are stored and not in between.
    bool settingsReply = false;
    QRegularExpressionMatch m;
    if ((m = reFirmware.match(line)).hasMatch()) {
        m_reportedFirmware = m.captured(1);
        ReceiverCaps caps = receiverCaps();
        // storeCaps() saves on every call, so the comparison keeps each repeated version line from
        // writing the profile.
        if (caps.firmware != m_reportedFirmware) {
            caps.firmware = m_reportedFirmware;
            storeCaps(caps);
        }
        emit stateChanged();
    }
    // With "TELEM:GPS:1 GPS_RATE:5 MOTION_RATE:7" the first two tokens are stored, and the third
    // is skipped because 7 is not a listed motion rate. MOTION_RATE then stays unreported unless
    // an earlier line gave it, and no command is sent for an unreported key. The line counts as
    // the awaited answer even if every token is skipped.
    if (mayReply && (m = reTelem.match(line)).hasMatch()) {
        settingsReply = true;
        m_telemSeen = true;
        const QStringList tokens = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &token : tokens) {
            const qsizetype colon = token.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QString key = token.left(colon);
            int v = 0;
            if (!toNumber(token.mid(colon + 1), &v))
                continue;
            // A value outside its range is no report of that setting.
            const bool isSwitch = v == 0 || v == 1;
            if (key == KeyGps && isSwitch)
                m_reported.gpsTelem = v != 0;
            else if (key == KeyImu && isSwitch)
                m_reported.imuTelem = v != 0;
            else if (key == KeyGpsRate && indexIn(GpsRates, v) >= 0)
                m_reported.gpsRateHz = v;
            else if (key == KeyMotion && isSwitch)
                m_reported.motionTelem = v != 0;
            else if (key == KeyMotionRate && indexIn(MotionRates, v) >= 0)
                m_reported.motionRateHz = v;
            else if (key == KeyGpsOn && isSwitch)
                m_reported.gpsEnabled = v != 0;
            else if (key == KeyMotionSensors && isSwitch)
                m_reported.motionSensors = v != 0;
            else
                continue;
            // Reached only when one of the branches took the value; the final else skips unknown
            // names and values out of range.
            m_reportedKeys.insert(key);
        }
    }
    // Matches both the answer to a query, "OSD:1", and the acknowledgement of a write, "OSD_OK 1".
    // Either one sets m_osdSeen, which the exchange waits for.
    if (mayReply && (m = reOsd.match(line)).hasMatch()) {
        settingsReply = true;
        m_reported.osdEnabled = m.captured(1) == QLatin1String("1");
        m_reportedKeys.insert(KeyOsd);
        m_osdSeen = true;
        // Records what an older receiver holds, so tryLegacyPush() does not send the same OSD
        // value again later over ELRS.
        if (isLegacyCarReceiver()) {
            ReceiverCaps caps = receiverCaps();
            const int onBoard = m_reported.osdEnabled ? 1 : 0;
            if (caps.osdOnBoard != onBoard) {
                caps.osdOnBoard = onBoard;
                storeCaps(caps);
            }
        }
    }
    // The three speeds are accepted or dropped together: one number that overflows or lies outside
    // its row's range discards the whole line. This reply sets no seen flag, so the exchange does
    // not wait for it.
    if (mayReply && (m = reHud.match(line)).hasMatch()) {
        int values[3] = {};
        bool inRange = true;
        for (int i = 0; i < 3; ++i) {
            const HudSpeedRow &row = HudSpeedRows[size_t(i)];
            inRange = inRange && toNumber(m.captured(i + 1), &values[i]) && values[i] >= row.minimum
                && values[i] <= row.maximum();
        }
        if (inRange) {
            settingsReply = true;
            m_reported.hudTopKmh = values[0];
            m_reported.hudAccelKmhS = values[1];
            m_reported.hudBrakeKmhS = values[2];
            m_reportedKeys.insert(KeyHud);
            // The same bookkeeping as for OSD, kept per speed so that only rows that differ are
            // pushed over ELRS.
            if (isLegacyCarReceiver()) {
                ReceiverCaps caps = receiverCaps();
                caps.hudTopOnBoard = values[0];
                caps.hudAccelOnBoard = values[1];
                caps.hudBrakeOnBoard = values[2];
                storeCaps(caps);
            }
        }
    }
    // These two acknowledgements follow writes of the GPS switch and rate. They update the
    // reported value early, but the exchange still waits for a TELEM line.
    if (mayReply && (m = reGps.match(line)).hasMatch()) {
        settingsReply = true;
        m_reported.gpsEnabled = m.captured(1) == QLatin1String("1");
        m_reportedKeys.insert(KeyGpsOn);
    }
    if (mayReply && (m = reGpsRate.match(line)).hasMatch()) {
        int v = 0;
        if (toNumber(m.captured(1), &v) && indexIn(GpsRates, v) >= 0) {
            settingsReply = true;
            m_reported.gpsRateHz = v;
            m_reportedKeys.insert(KeyGpsRate);
        }
    }
    // Text for display only; it takes no part in the settings exchange.
    if ((m = reAxes.match(line)).hasMatch()) {
        m_imuAxes = m.captured(1).trimmed();
        emit stateChanged();
    }
    if (mayReply && (m = reType.match(line)).hasMatch()) {
        m_reportedType = m.captured(1).toInt();
        m_reportedKeys.insert(KeyType);
        // A TYPE line counts as the result of a mode change only after the delayed query has been
        // armed. Without that, an answer from before the restart could end the change too soon.
        if (m_modeState == StepState::Running && m_typeQueryPending) {
            m_typeQueryPending = false;
            m_modeTimer->stop();
            // The console numbers the modes 1 for car and 2 for helicopter, while the ELRS
            // parameters use 0 and 1.
            const int wanted = m_wantedMode == QLatin1String("heli") ? 2 : 1;
            if (m_reportedType == wanted)
                setMode(StepState::Done, wanted == 2 ? tr("The receiver is in helicopter mode.") : tr("The receiver is in car mode."));
            else
                setMode(StepState::Done, tr("Saved. Turn the receiver off and on to apply it (receiver firmware before 4.5.3 / "
                                 "1.9.2 does not restart by itself)."));
        }
        emit stateChanged();
    }
    // Only an acknowledgement for the step in progress is accepted, and one for the other step is
    // ignored. An error ends whichever step is running.
    if (m_mountState == MountingState::Reading) {
        if (line.contains(QLatin1String("IMU_ORIENT_FLAT_OK"))) {
            if (m_mountStep == 0)
                mountingSucceeded(0);
        } else if (line.contains(QLatin1String("IMU_ORIENT_OK"))) {
            if (m_mountStep == 1)
                mountingSucceeded(1);
        } else if (line.contains(QLatin1String("IMU_ORIENT_ERR"))) {
            // Passes on the text in brackets when there is any, otherwise the whole line, so the
            // user still sees what the receiver said.
            const QRegularExpressionMatch e = reOrientErr.match(line);
            mountingFailed(e.hasMatch() ? e.captured(1) : line);
        }
    }
    if (settingsReply) {
        // Runs once per line, after every value in it is stored. Comparing after part of a TELEM
        // line could send a command for a setting whose new value was still to be read.
        exchangeStep();
        emit stateChanged();
    }
}

// ---- USB: the settings exchange ----

void ReceiverConfigManager::resetUsbQuery()
{
    // Starts the exchange from nothing. Set first, because sendQuery() gives up if no query is
    // pending when the delayed shot arrives.
    m_queryPending = true;
    m_verifying = m_known = m_telemSeen = m_osdSeen = m_noReply = m_refused = false;
    // Emptying the key set is enough to invalidate the old report: values left in m_reported are
    // not used without their key.
    m_reportedKeys.clear();
    m_usbAttempts = 0;
    // Lines still waiting from the previous exchange are dropped, so they cannot go out ahead of
    // the new query.
    m_queue.clear();
    m_pumpTimer->stop();
    m_replyTimer->stop();
    const QPointer<ReceiverConfigManager> self(this);
    QTimer::singleShot(m_timing.queryDelayMs, this, [self] {
        if (self)
            self->sendQuery();
    });
}

void ReceiverConfigManager::refresh()
{
    if (!isUsbConnected())
        return;
    resetUsbQuery();
    emit stateChanged();
}

void ReceiverConfigManager::sendQuery()
{
    // Two calls to resetUsbQuery() within the delay leave two shots pending. The first one to fire
    // starts the reply timer, and the second sees it active and returns, so the batch is queued
    // once.
    if (!m_queryPending || !isUsbConnected() || m_verifying || m_replyTimer->isActive())
        return;
    // The exchange ends when both the TELEM and OSD answers are in. HUD speeds are asked for
    // between those two, so with answers in order they are known before the comparison; axes and
    // type are not part of it and come last.
    for (const char *cmd : {"VER", "GET_TELEM", "GET_HUD_SPEED", "GET_OSD", "GET_IMU_AXES", "GET_TYPE"})
        queueCommand(QString::fromLatin1(cmd));
    // One interval covers the whole batch. The sixth line leaves no earlier than five pump
    // intervals after the first, so replyMs must be longer than that plus the time for the
    // answers.
    m_replyTimer->start();
}

// Moves the exchange on after a settings reply. A first read leads to onUsbQueryDone(), a
// read-back decides between another batch and the end, and a line outside an exchange is treated
// as a change made on the receiver.
void ReceiverConfigManager::exchangeStep()
{
    if (m_queryPending && m_telemSeen && m_osdSeen) {
        if (m_verifying) {
            m_replyTimer->stop();
            // An empty command list means the receiver now holds the profile's values in every
            // setting it reported.
            const bool differs = !usbSetCommands().isEmpty();
            if (differs && m_usbAttempts < MaxSyncAttempts) {
                syncUsb();
                return;
            }
            // Two batches not taken: the user's choices stay in the profile,
            // and the status says the receiver refused them.
            m_refused = differs;
            if (!differs)
                adoptReported();
            m_queryPending = m_verifying = false;
            m_known = true;
        } else {
            onUsbQueryDone();
        }
    } else if (!m_queryPending && m_known) {
        if (!m_refused)
            adoptReported(); // changed on the receiver's side
        else if (usbSetCommands().isEmpty())
            m_refused = false; // it holds the profile's values after all
    }
}

// Decides what an incomplete set of answers means. A TELEM line without an OSD line on the first
// read is enough to go on with. During a read-back it ends the exchange without another batch.
void ReceiverConfigManager::onReplyTimeout()
{
    if (!m_queryPending)
        return;
    if (m_telemSeen && !m_verifying) {
        onUsbQueryDone();
        return;
    }
    // With no TELEM line at all, m_known becomes false and m_noReply true, which statusText()
    // shows as no reply to settings commands.
    m_queryPending = m_verifying = false;
    m_noReply = !m_telemSeen;
    m_known = m_telemSeen;
    emit stateChanged();
}

void ReceiverConfigManager::onUsbQueryDone()
{
    m_replyTimer->stop();
    // A profile that was never set takes the receiver's values instead of overwriting them with
    // defaults. Motion telemetry is the exception: it is switched on here, so if the receiver
    // reported it off, the syncUsb() below sends "SET_MOTION_TELEM 1".
    if (!receiverSettings().initialized) {
        adoptReported();
        // Read again because adoptReported() has just stored new values; the earlier ones would
        // undo them.
        ReceiverSettings s = receiverSettings();
        s.motionTelem = true;
        storeSettings(s);
    }
    syncUsb();
}

// Copies into the profile only what the receiver reported. A setting it did not mention keeps the
// profile's value, so a receiver with fewer settings does not reset the others.
void ReceiverConfigManager::adoptReported()
{
    ReceiverSettings s = receiverSettings();
    const ReceiverSettings &r = m_reported;
    if (m_reportedKeys.contains(KeyGpsOn))
        s.gpsEnabled = r.gpsEnabled;
    if (m_reportedKeys.contains(KeyGpsRate) && indexIn(GpsRates, r.gpsRateHz) >= 0)
        s.gpsRateHz = r.gpsRateHz;
    if (m_reportedKeys.contains(KeyGps))
        s.gpsTelem = r.gpsTelem;
    if (m_reportedKeys.contains(KeyImu))
        s.imuTelem = r.imuTelem;
    if (m_reportedKeys.contains(KeyMotion))
        s.motionTelem = r.motionTelem;
    if (m_reportedKeys.contains(KeyMotionRate) && indexIn(MotionRates, r.motionRateHz) >= 0)
        s.motionRateHz = r.motionRateHz;
    if (m_reportedKeys.contains(KeyOsd))
        s.osdEnabled = r.osdEnabled;
    if (m_reportedKeys.contains(KeyMotionSensors))
        s.motionSensors = r.motionSensors;
    // The speeds are adjusted in the same way as in setReceiverSettings(), so both routes store
    // them in the same form.
    if (m_reportedKeys.contains(KeyHud)) {
        s.hudTopKmh = r.hudTopKmh;
        s.hudAccelKmhS = r.hudAccelKmhS;
        s.hudBrakeKmhS = r.hudBrakeKmhS;
        s.snapHudSpeeds();
    }
    s.initialized = true;
    storeSettings(s);
}

// The SET commands that would bring the reported settings to the profile's,
// in the receiver's table order; settings it did not report are never sent.
QStringList ReceiverConfigManager::usbSetCommands() const
{
    const ReceiverSettings w = receiverSettings();
    const ReceiverSettings &r = m_reported;
    const auto has = [this](const QString &key) { return m_reportedKeys.contains(key); };
    const auto flag = [](bool b) { return b ? 1 : 0; };
    // An empty result doubles as the test for being in step, so syncUsb() and exchangeStep() judge
    // by the same rule that decides what is sent. With 10 Hz in the profile and 5 Hz reported, the
    // list gets "GPS_RATE 10".
    QStringList cmds;
    if (has(KeyGpsOn) && w.gpsEnabled != r.gpsEnabled)
        cmds << QStringLiteral("SET_GPS %1").arg(flag(w.gpsEnabled));
    if (has(KeyGpsRate) && w.gpsRateHz != r.gpsRateHz)
        cmds << QStringLiteral("GPS_RATE %1").arg(w.gpsRateHz);
    if (has(KeyGps) && w.gpsTelem != r.gpsTelem)
        cmds << QStringLiteral("SET_GPS_TELEM %1").arg(flag(w.gpsTelem));
    if (has(KeyImu) && w.imuTelem != r.imuTelem)
        cmds << QStringLiteral("SET_IMU_TELEM %1").arg(flag(w.imuTelem));
    if (has(KeyMotion) && w.motionTelem != r.motionTelem)
        cmds << QStringLiteral("SET_MOTION_TELEM %1").arg(flag(w.motionTelem));
    if (has(KeyMotionRate) && w.motionRateHz != r.motionRateHz)
        cmds << QStringLiteral("SET_MOTION_RATE %1").arg(w.motionRateHz);
    if (has(KeyOsd) && w.osdEnabled != r.osdEnabled)
        cmds << QStringLiteral("SET_OSD %1").arg(flag(w.osdEnabled));
    if (has(KeyMotionSensors) && w.motionSensors != r.motionSensors)
        cmds << QStringLiteral("SET_MOTION_SENSORS %1").arg(flag(w.motionSensors));
    // One command carries all three speeds, so a difference in one of them sends the other two
    // again.
    if (has(KeyHud)
        && (w.hudTopKmh != r.hudTopKmh || w.hudAccelKmhS != r.hudAccelKmhS || w.hudBrakeKmhS != r.hudBrakeKmhS))
        cmds << QStringLiteral("SET_HUD_SPEED %1 %2 %3").arg(w.hudTopKmh).arg(w.hudAccelKmhS).arg(w.hudBrakeKmhS);
    return cmds;
}

// Sends the differences and asks for the values again to check them. Callers have m_queryPending
// set, which makes exchangeStep() take the answers as part of this exchange.
void ReceiverConfigManager::syncUsb()
{
    const QStringList cmds = usbSetCommands();
    // Nothing to send ends the exchange on the spot, without a read-back.
    if (cmds.isEmpty()) {
        m_queryPending = m_verifying = false;
        m_known = true;
        m_refused = false;
        emit stateChanged();
        return;
    }
    const auto has = [this](const QString &key) { return m_reportedKeys.contains(key); };
    // Counted per batch, not per command. exchangeStep() compares it with MaxSyncAttempts to stop
    // repeating a batch the receiver does not take.
    ++m_usbAttempts;
    for (const QString &c : cmds)
        queueCommand(c);
    // From here the next TELEM and OSD answers are the read-back, so the flags from the first read
    // are cleared.
    m_verifying = true;
    m_telemSeen = false;
    // A receiver that never reported OSD will not be asked for it, so the flag starts true;
    // otherwise the read-back could end only by time-out.
    m_osdSeen = !has(KeyOsd);
    // Asked before TELEM and OSD, because those two answers end the exchange and the speeds must
    // be in by then.
    if (has(KeyHud))
        queueCommand(QStringLiteral("GET_HUD_SPEED"));
    queueCommand(QStringLiteral("GET_TELEM"));
    if (has(KeyOsd))
        queueCommand(QStringLiteral("GET_OSD"));
    m_replyTimer->start();
}

// Connecting only announces the port; the first query comes through refresh(). Disconnecting ends
// the exchange and forgets what was reported.
void ReceiverConfigManager::onReceiverConnectedChanged(bool connected)
{
    m_receiverConnected = connected;
    if (connected) {
        emit stateChanged();
        return;
    }
    m_queue.clear();
    m_pumpTimer->stop();
    m_replyTimer->stop();
    m_queryPending = m_verifying = m_known = m_noReply = m_refused = false;
    m_reportedKeys.clear();
    m_imuAxes.clear();
    // While the cable was in, settings were not written over ELRS. With the link ready, any change
    // made in that time is sent now. The port is checked again because the hook may still report
    // it open.
    if (!isUsbConnected() && linkReady()) {
        m_applyAttempts = 0;
        syncElrs();
    }
    emit stateChanged();
}

// ---- queries ----

bool ReceiverConfigManager::linkReadingOrReady() const
{
    // Values can already be used in both states: during Reading they arrive one by one, and the
    // ones not yet read are negative.
    return m_link->state() == ReceiverElrsLink::Reading || m_link->state() == ReceiverElrsLink::Ready;
}

bool ReceiverConfigManager::linkReady() const
{
    return m_link->state() == ReceiverElrsLink::Ready;
}

// Over ELRS the answer follows from the number of parameters, over USB from the keys reported. A
// V4 receiver with 16 parameters has MOTION_SENSORS, which needs 15, but not HUD_SPEED, which
// needs 20. Other names are answered with true on a V4 link.
bool ReceiverConfigManager::hasCapability(const QString &name) const
{
    if (!isUsbConnected() && linkReadingOrReady()) {
        const int count = m_link->paramCount();
        // Older receivers have OSD, and the HUD speeds only if the list reaches parameter 5, the
        // last of the three.
        if (m_link->isLegacy())
            return name == KeyOsd || (name == KeyHud && count >= 5);
        if (name == KeyMotionSensors)
            return count >= 15;
        if (name == KeyHud)
            return count >= 20;
        return true;
    }
    // Also reached with no connection at all; the keys are cleared on disconnect, so the answer is
    // then false.
    return m_reportedKeys.contains(name);
}

bool ReceiverConfigManager::isElrsConnected() const
{
    return !isUsbConnected() && linkReadingOrReady();
}

// Means settings have been read and compared, not merely that a connection exists.
bool ReceiverConfigManager::isReady() const
{
    if (isUsbConnected())
        return m_known;
    return linkReadingOrReady() && m_syncState == ElrsSyncState::InStep;
}

// Over ELRS a write batch counts as busy just like a read, so the status texts do not claim
// settings are applied while writes are open.
bool ReceiverConfigManager::isBusy() const
{
    if (isUsbConnected())
        return m_queryPending;
    return linkReadingOrReady() && (m_syncState == ElrsSyncState::Reading || m_syncState == ElrsSyncState::Applying);
}

bool ReceiverConfigManager::elrsSearchFailed() const
{
    return m_link->gaveUp();
}

void ReceiverConfigManager::searchAgain()
{
    m_link->startSearch();
}

bool ReceiverConfigManager::motionSensorsActive() const
{
    // The USB report wins once it is known. Until then the link's value is used if there is one,
    // and a value not yet read counts as inactive.
    if (isUsbConnected() && m_known && m_reportedKeys.contains(KeyMotionSensors))
        return m_reported.motionSensors;
    if (linkReadingOrReady())
        return m_link->value(PMotionSensors) == 1;
    return false;
}

// ---- ELRS ----

void ReceiverConfigManager::onCrsfFrame(quint8 frameType, const QByteArray &payload)
{
    m_link->onCrsfFrame(frameType, payload);
}

void ReceiverConfigManager::onLinkStatistics(const LinkStatistics &stats)
{
    m_link->onLinkStatistics(stats);
}

void ReceiverConfigManager::onRunningChanged(bool running)
{
    m_link->onRunningChanged(running);
    checkModeLost(); // a direct write runs with the link idle, so no link change tells of it
    emit stateChanged();
}

void ReceiverConfigManager::onGpsUpdated()
{
    emit stateChanged();
}

// Learns from ordinary telemetry what a car receiver can do. The first GPS, attitude or car motion
// frame sets a flag in the caps, and later frames only tell the link that the receiver is alive.
void ReceiverConfigManager::noteTelemetryFrame(quint8 type)
{
    if (type != CrsfProtocol::kTypeGps && type != CrsfProtocol::kTypeAttitude && type != CrsfProtocol::kTypeCarMotion)
        return;
    if (!isCarProfile())
        return;
    ReceiverCaps caps = receiverCaps();
    // The interval is set before the link hears of the receiver, so a retry it plans from that
    // call can use the right one.
    m_link->setRetryIntervalMs(caps.elrsRetryIntervalMs());
    m_link->noteLinkAlive();
    // Attitude and car motion frames both count as IMU. The reference points into the local copy,
    // so setting the flag below changes exactly what storeCaps() saves.
    bool &flag = type == CrsfProtocol::kTypeGps ? caps.gps : caps.imu;
    if (flag)
        return;
    flag = true;
    storeCaps(caps);
}

// When the car link comes up, a V4 receiver is left to the parameter link, while an older one gets
// its pending settings by direct writes after a short delay.
void ReceiverConfigManager::onCarLinkChanged(bool linked)
{
    m_link->onCarLinkChanged(linked);
    if (linked && isCarProfile()) {
        const ReceiverCaps caps = receiverCaps();
        if (caps.isV4()) {
            m_link->setRetryIntervalMs(caps.elrsRetryIntervalMs());
            m_link->noteLinkAlive();
        } else {
            // Each new car link gives the settings that went unanswered another try. If the link
            // drops during the delay, tryLegacyPush() checks again and sends nothing.
            m_osdUnsupported = m_hudUnsupported = false;
            const QPointer<ReceiverConfigManager> self(this);
            QTimer::singleShot(m_timing.legacyPushDelayMs, this, [self] {
                if (self)
                    self->pushLegacyNext();
            });
        }
    }
    emit stateChanged();
}

ReceiverSettings ReceiverConfigManager::elrsSettings() const
{
    // Starts from the profile and overlays only the values read over the link. A parameter not
    // read has a negative value and keeps the profile's setting, so it never shows up as a
    // difference and syncElrs() does not write it.
    ReceiverSettings s = receiverSettings();
    const auto flag = [this](quint8 p, bool &field) {
        const int v = m_link->value(p);
        if (v >= 0)
            field = v != 0;
    };
    flag(POsd, s.osdEnabled);
    flag(PGpsOn, s.gpsEnabled);
    flag(PGpsTelem, s.gpsTelem);
    flag(PImuTelem, s.imuTelem);
    flag(PMotionTelem, s.motionTelem);
    flag(PMotionSensors, s.motionSensors);
    const int gpsRate = m_link->value(PGpsRate);
    // Turns the index back into Hz, so 4 becomes 5 Hz. An index past the end of the table is
    // ignored, which also keeps the array access in bounds.
    if (gpsRate >= 0 && gpsRate <= 5)
        s.gpsRateHz = GpsRates[gpsRate];
    const int motionRate = m_link->value(PMotionRate);
    if (motionRate >= 0 && motionRate <= 3)
        s.motionRateHz = MotionRates[motionRate];
    // Each row names its settings field through a member pointer; s.*row.wanted reads as
    // s.*(row.wanted). The three speeds are thus handled by one loop.
    for (const HudSpeedRow &row : HudSpeedRows) {
        const int index = m_link->value(row.v4Param);
        if (index >= 0)
            s.*row.wanted = row.valueOf(index);
    }
    return s;
}

// Follows the link's state with the sync state. Ready changes nothing here, because onLinkIdle()
// decides when the values are complete.
void ReceiverConfigManager::onLinkStateChanged()
{
    switch (m_link->state()) {
    case ReceiverElrsLink::Reading:
        m_syncState = ElrsSyncState::Reading;
        m_applyAttempts = 0;
        break;
    case ReceiverElrsLink::Idle:
    case ReceiverElrsLink::Searching:
        m_syncState = ElrsSyncState::None;
        // The axes text may have come from the USB console, in which case losing the ELRS link
        // must not erase it.
        if (!isUsbConnected())
            m_imuAxes.clear();
        break;
    case ReceiverElrsLink::Ready:
        break;
    }
    // The version can arrive while the list is still being read. It is stored only when it
    // changes, as storeCaps() saves each time.
    if (linkReadingOrReady() && !m_link->firmware().isEmpty()) {
        ReceiverCaps caps = receiverCaps();
        if (caps.firmware != m_link->firmware()) {
            caps.firmware = m_link->firmware();
            storeCaps(caps);
        }
    }
    emit stateChanged();
}

// Takes the next step when the link reports idle in the Ready state: after a read it compares and
// writes, after a write batch it checks the result.
void ReceiverConfigManager::onLinkIdle()
{
    if (!linkReady())
        return;
    // With the cable in, settings go over USB, so the link is marked in step without any write.
    // onReceiverConnectedChanged() makes up for this when the cable is pulled.
    if (isUsbConnected()) {
        m_syncState = ElrsSyncState::InStep;
        emit stateChanged();
        return;
    }
    if (m_syncState == ElrsSyncState::Reading) {
        // The counterpart of onUsbQueryDone(): a profile never set adopts the receiver's values
        // with motion telemetry switched on, and the syncElrs() below writes that one if it was
        // off.
        if (!receiverSettings().initialized) {
            ReceiverSettings s = elrsSettings();
            s.initialized = true;
            s.motionTelem = true;
            storeSettings(s);
        }
        m_applyAttempts = 0;
        syncElrs();
    } else if (m_syncState == ElrsSyncState::Applying) {
        const ReceiverSettings read = elrsSettings();
        if (!m_link->isLegacy()) {
            const QString status = m_link->valueText(PGpsStatus);
            const bool off = status == QLatin1String("Off");
            // Equality here means a contradiction: "Off" with the GPS enabled, or any other text
            // with it disabled. The status text is then from before the write and is read again.
            if (status.isEmpty() || off == read.gpsEnabled)
                m_link->queueRead(PGpsStatus);
        }
        // Another batch goes out only for the settings that still differ, until MaxSyncAttempts is
        // reached.
        if (read != receiverSettings() && m_applyAttempts < MaxSyncAttempts) {
            syncElrs();
            return;
        }
        // After the last attempt the profile takes the receiver's values. This is the opposite of
        // the USB exchange, which keeps the user's choices and reports a refusal.
        if (read != receiverSettings()) {
            ReceiverSettings s = read;
            s.initialized = true;
            storeSettings(s);
        }
        m_syncState = ElrsSyncState::InStep;
        emit stateChanged();
    }
}

// Writes each setting that differs from what was read. If anything was queued the state is
// Applying and onLinkIdle() checks the outcome; otherwise the two are already in step.
void ReceiverConfigManager::syncElrs()
{
    const ReceiverSettings w = receiverSettings();
    const ReceiverSettings c = elrsSettings();
    bool queued = false;
    const auto write = [&](quint8 param, int value) {
        m_link->queueWrite(param, quint8(value));
        queued = true;
    };
    if (w.gpsEnabled != c.gpsEnabled)
        write(PGpsOn, w.gpsEnabled);
    // The table index is sent, not the rate: 10 Hz in the profile against 5 Hz read gives
    // parameter 4 the value 5. The check skips a stored rate that has no index.
    if (w.gpsRateHz != c.gpsRateHz && indexIn(GpsRates, w.gpsRateHz) >= 0)
        write(PGpsRate, indexIn(GpsRates, w.gpsRateHz));
    if (w.gpsTelem != c.gpsTelem)
        write(PGpsTelem, w.gpsTelem);
    if (w.imuTelem != c.imuTelem)
        write(PImuTelem, w.imuTelem);
    if (w.motionTelem != c.motionTelem)
        write(PMotionTelem, w.motionTelem);
    if (w.motionRateHz != c.motionRateHz && indexIn(MotionRates, w.motionRateHz) >= 0)
        write(PMotionRate, indexIn(MotionRates, w.motionRateHz));
    if (w.osdEnabled != c.osdEnabled)
        write(POsd, w.osdEnabled);
    if (w.motionSensors != c.motionSensors && m_link->hasValue(PMotionSensors))
        write(PMotionSensors, w.motionSensors);
    // A speed the receiver does not list has a negative value and is left out, as are speeds that
    // already match.
    for (const HudSpeedRow &row : HudSpeedRows)
        if (w.*row.wanted != c.*row.wanted && m_link->value(row.v4Param) >= 0)
            write(row.v4Param, row.indexOf(w.*row.wanted));
    if (queued) {
        // Counts batches in a row; the callers that begin a new round set it back to 0 first.
        ++m_applyAttempts;
        m_syncState = ElrsSyncState::Applying;
    } else {
        m_syncState = ElrsSyncState::InStep;
    }
    emit stateChanged();
}

void ReceiverConfigManager::onElrsPoll()
{
    if (!linkReady() || m_syncState != ElrsSyncState::InStep || m_link->isLegacy())
        return;
    // An age of -1 means no fix is known. A fix younger than 3000 ms already tells the state, so
    // the status is read over the link at 3000 ms and above, or without a fix.
    const qint64 age = m_hooks.gpsFixAgeMs ? m_hooks.gpsFixAgeMs() : -1;
    if (age < 0 || age >= 3000)
        m_link->queueRead(PGpsStatus);
}

// Expects three parts, each with one leading character that is dropped: "F+X L-Y U+Z" becomes
// "FWD=+X LEFT=-Y UP=+Z". Text with another number of parts is returned unchanged.
QString ReceiverConfigManager::formatImuAxes(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return text;
    // The three-argument form of arg() fills all places at once, so a percent sign inside one part
    // is not mistaken for a placeholder.
    return QStringLiteral("FWD=%1 LEFT=%2 UP=%3").arg(parts[0].mid(1), parts[1].mid(1), parts[2].mid(1));
}

// Hands a new parameter value to the procedure waiting for it. Values for the axes, mounting and
// mode are ignored while the cable is in, since the console then supplies those answers.
void ReceiverConfigManager::onLinkValueChanged(quint8 param)
{
    switch (param) {
    case PGpsStatus:
        emit stateChanged();
        break;
    case PImuAxes:
        if (!isUsbConnected()) {
            m_imuAxes = formatImuAxes(m_link->valueText(PImuAxes));
            emit stateChanged();
        }
        break;
    case PGyro:
        onGyroValue();
        break;
    case PMountLevel:
    case PMountTilt: {
        const QString text = m_link->valueText(param);
        // An empty text is not an answer yet, so the step keeps waiting for more text or for its
        // timer.
        if (isUsbConnected() || text.isEmpty() || m_mountState != MountingState::Reading)
            break;
        const int step = param == PMountLevel ? 0 : 1;
        // A late answer to the other step must not complete or fail the one in progress.
        if (step != m_mountStep)
            break;
        if (text.startsWith(QLatin1String("OK")) || text == QLatin1String("Saved"))
            mountingSucceeded(step);
        else
            mountingFailed(text);
        break;
    }
    case PMode:
        // The first mode value to arrive while a change is running decides it: the same value as
        // requested means it was saved, a different one that the receiver kept its mode.
        if (m_modeState == StepState::Running && !isUsbConnected()) {
            m_modeTimer->stop();
            const int wanted = m_wantedMode == QLatin1String("heli") ? 1 : 0;
            if (m_link->value(PMode) == wanted)
                setMode(StepState::Done, wanted ? tr("Saved. The receiver restarts in helicopter mode (the car's link drops for a "
                                          "moment).")
                                     : tr("Saved. The receiver restarts in car mode (the car's link drops for a "
                                          "moment)."));
            else
                setMode(StepState::Failed, tr("The receiver kept its mode. Try again."));
        }
        break;
    default:
        break;
    }
}

// ---- older car receivers ----

bool ReceiverConfigManager::tryLegacyPush()
{
    // Hands at most one setting to the link and returns true if it was taken. m_pushPending keeps
    // a second write from starting before onDirectWriteDone() has dealt with the first.
    if (isUsbConnected() || m_pushPending || !hook(m_hooks.isRunning) || !hook(m_hooks.isCarLinked))
        return false;
    // A V4 receiver's parameters 3 to 5 are its GPS settings, not the HUD.
    if (!isLegacyCarReceiver())
        return false;
    const ReceiverSettings s = receiverSettings();
    const ReceiverCaps caps = receiverCaps();
    quint8 param = 0;
    int value = -1;
    // OSD goes first and the HUD rows follow in table order, one per call. If OSD and one speed
    // differ, the first call writes OSD, the call after its answer writes the speed, and the one
    // after that finds nothing left.
    if (!m_osdUnsupported && caps.osdOnBoard != (s.osdEnabled ? 1 : 0)) {
        param = POsd;
        value = s.osdEnabled ? 1 : 0;
    } else if (m_hudUnsupported) {
        return false;
    } else {
        for (const HudSpeedRow &row : HudSpeedRows) {
            if (caps.*row.onBoard != s.*row.wanted) {
                param = row.legacyParam;
                // The row converts the speed to the step number sent on the link;
                // onDirectWriteDone() turns the answer back with valueOf().
                value = row.indexOf(s.*row.wanted);
                break;
            }
        }
        // No row differed, so the receiver already holds what the profile wants.
        if (value < 0)
            return false;
    }
    // If the link does not take the write, nothing is marked as pending, and a later call can try
    // the same setting again.
    if (!m_link->directWrite(param, quint8(value)))
        return false;
    m_pushPending = true;
    // Kept for comparison with the value the receiver reports after the write.
    m_directWritten = value;
    return true;
}

void ReceiverConfigManager::pushLegacyNext()
{
    if (tryLegacyPush())
        emit stateChanged();
}

// Receives the outcome of direct writes for two users, the mode change and the settings push. The
// parameter number together with the pending flags tells them apart.
void ReceiverConfigManager::onDirectWriteDone(quint8 param, bool ok, int value)
{
    if ((param == PLegacyMode || param == PMode) && m_modeState == StepState::Running && m_directModePending) {
        const int wanted = m_wantedMode == QLatin1String("heli") ? 1 : 0;
        // A plain acknowledgement is not enough: the receiver must report the mode that was asked
        // for.
        if (ok && value == wanted) {
            if (param == PLegacyMode)
                m_legacyMode = value;
            setMode(StepState::Done, wanted ? tr("Saved. The receiver restarts in helicopter mode (the car's link drops for a "
                                      "moment).")
                                 : tr("Saved. The receiver restarts in car mode (the car's link drops for a moment)."));
        } else if (!hook(m_hooks.isRunning)) {
            checkModeLost(); // the write was dropped with the transmitter
        } else {
            bool sent = false;
            // Tries the next parameter number on the list and passes over one the link does not
            // accept. A receiver not known to be V4 starts with 6 and then 21, a V4 receiver has
            // only 21.
            while (!m_modeParams.isEmpty() && !sent) {
                const quint8 next = m_modeParams.takeFirst();
                sent = m_link->directWrite(next, quint8(wanted));
            }
            // The change stays in the Running state, and the outcome of this write comes back to
            // this method.
            if (sent)
                return;
            setMode(StepState::Done, tr("Sent over ELRS, but no answer came back. If the receiver took it, it restarts now: its "
                             "blue LED is solid in car mode, on for 2 s then two blinks in helicopter mode. It needs "
                             "receiver firmware 4.5.3 (V4) or 1.9.2 (older receiver)."));
        }
        // With the mode change over, settings that still differ on an older receiver get their
        // turn.
        pushLegacyNext();
        emit stateChanged();
        return;
    }
    if (!m_pushPending)
        return;
    const HudSpeedRow *hud = nullptr;
    for (const HudSpeedRow &row : HudSpeedRows)
        if (row.legacyParam == param)
            hud = &row;
    // An answer for a parameter that is neither OSD nor a HUD row does not belong to the push,
    // which goes on waiting for its own.
    if (param != POsd && !hud)
        return;
    // Cleared before pushLegacyNext() below, since tryLegacyPush() refuses to start while it is
    // set.
    m_pushPending = false;
    const int written = m_directWritten;
    m_directWritten = -1;
    if (param == POsd) {
        // An OSD setting without a usable answer is set aside, and the push goes on with the HUD
        // speeds. The flag is cleared by the next car link or settings change.
        if (!ok || (value != 0 && value != 1)) {
            m_osdUnsupported = true;
        } else {
            ReceiverCaps caps = receiverCaps();
            caps.osdOnBoard = value;
            storeCaps(caps);
            // A receiver that keeps another value would get the same write for ever.
            if (value != written)
                m_osdUnsupported = true;
        }
    } else {
        // The step number is checked against the row before valueOf() turns it into a speed. One
        // failure sets the remaining HUD rows aside as well.
        if (!ok || value < 0 || value >= hud->steps) {
            m_hudUnsupported = true;
        } else {
            ReceiverCaps caps = receiverCaps();
            caps.*hud->onBoard = hud->valueOf(value);
            storeCaps(caps);
            if (value != written)
                m_hudUnsupported = true;
        }
    }
    // Continues the chain: each finished write looks for the next difference until none is left or
    // the rest is set aside.
    pushLegacyNext();
    emit stateChanged();
}

// ---- procedures ----

void ReceiverConfigManager::setGyro(int state, const QString &text)
{
    m_gyroState = state;
    m_gyroText = text;
    emit gyroCalChanged();
}

void ReceiverConfigManager::setMounting(int state, const QString &text)
{
    m_mountState = state;
    m_mountText = text;
    emit mountingChanged();
}

void ReceiverConfigManager::setMode(int state, const QString &text)
{
    m_modeState = state;
    m_modeText = text;
    // An end state also drops the parameter numbers not yet tried, so a late answer to a direct
    // write is no longer taken for the mode change.
    if (state != StepState::Running) {
        m_directModePending = false;
        m_modeParams.clear();
    }
    emit stateChanged();
}

bool ReceiverConfigManager::canCalibrateGyro() const
{
    if (isUsbConnected())
        return !isLegacyCarReceiver();
    return linkReady() && !m_link->isLegacy();
}

// Over ELRS the run is a dialogue: start, confirm when asked, poll while busy, then finish, with
// onGyroValue() taking each step. Returns false if a run is active or the route cannot take the
// command.
bool ReceiverConfigManager::startGyroCalibration()
{
    if (m_gyroState == StepState::Running)
        return false;
    if (isUsbConnected()) {
        if (!sendCommand(QStringLiteral("IMU_CAL")))
            return false;
        setGyro(StepState::Running, tr("Calibrating: keep the car still…"));
        const QPointer<ReceiverConfigManager> self(this);
        // No console answer to this command is evaluated, so the run is reported as done after a
        // fixed time. The state is checked again because it may have changed in between.
        QTimer::singleShot(m_timing.usbGyroDoneMs, this, [self] {
            if (self && self->m_gyroState == StepState::Running)
                self->setGyro(StepState::Done, tr("Gyro calibrated, yaw reset to 0"));
        });
        return true;
    }
    if (!linkReady())
        return false;
    m_link->queueWrite(PGyro, CmdStart);
    setGyro(StepState::Running, tr("Starting over ELRS…"));
    // Limits the whole dialogue, not a single step; the polls do not restart it.
    m_gyroTimer->start();
    return true;
}

void ReceiverConfigManager::onGyroValue()
{
    if (m_gyroState != StepState::Running)
        return;
    const int status = m_link->value(PGyro);
    const QString text = m_link->valueText(PGyro);
    if (status == StatusBusy) {
        const QPointer<ReceiverConfigManager> self(this);
        // The value is polled after a pause, not at once. By then the run may be over or the cable
        // plugged in, so everything is checked again before writing.
        QTimer::singleShot(m_timing.gyroPollMs, this, [self] {
            if (self && self->m_gyroState == StepState::Running && !self->isUsbConnected() && self->linkReadingOrReady())
                self->m_link->queueWrite(PGyro, CmdPoll);
        });
    } else if (status == StatusAskConfirm) {
        // The receiver waits for this answer before it goes on, so it is sent without asking the
        // user.
        m_link->queueWrite(PGyro, CmdConfirm);
        setGyro(StepState::Running, tr("Calibrating: keep the car still…"));
    } else if (status == StatusFinished) {
        m_gyroTimer->stop();
        // Only the exact text "Done" counts as success. A finished status with no text or another
        // text is a failure, and such text is shown to the user.
        if (text == QLatin1String("Done"))
            setGyro(StepState::Done, tr("Gyro calibrated, yaw reset to 0"));
        else if (text.isEmpty())
            setGyro(StepState::Failed, tr("The receiver did not calibrate."));
        else
            setGyro(StepState::Failed, tr("The receiver says: %1").arg(text));
    }
}

void ReceiverConfigManager::checkGyroLost()
{
    // A run over USB does not depend on the link. A link that has gone back to Reading still
    // counts as present.
    if (m_gyroState == StepState::Running && !isUsbConnected() && !linkReadingOrReady()) {
        m_gyroTimer->stop();
        setGyro(StepState::Failed, tr("Lost the receiver during calibration."));
    }
}

bool ReceiverConfigManager::canDetectMounting() const
{
    // Both steps are needed, and 17 is the number of the tilt parameter, the higher of the two.
    return isUsbConnected() || (linkReady() && m_link->paramCount() >= 17);
}

// Step 0 reads the car level, step 1 reads it with the front lifted. The order is not enforced
// here: a receiver that wants step 0 first says so, and mountingReasonText() translates that
// answer.
bool ReceiverConfigManager::startMountingStep(int step)
{
    if (m_mountState == MountingState::Reading || (step != 0 && step != 1))
        return false;
    if (isUsbConnected()) {
        if (!sendCommand(step == 0 ? QStringLiteral("IMU_ORIENT FLAT") : QStringLiteral("IMU_ORIENT NOSEUP")))
            return false;
    } else {
        if (!linkReady() || m_link->paramCount() < 17)
            return false;
        m_link->queueWrite(step == 0 ? PMountLevel : PMountTilt, CmdStart);
    }
    // Recorded so that the answer, which arrives later by either route, can be matched to this
    // step.
    m_mountStep = step;
    setMounting(MountingState::Reading, step == 0 ? tr("Reading the level…") : tr("Reading the tilt…"));
    m_mountTimer->start();
    return true;
}

// Level read is only halfway and waits for the user to start step 1. Saving the tilt completes the
// mounting and changes the axes, so they are read again over the route in use.
void ReceiverConfigManager::mountingSucceeded(int step)
{
    m_mountTimer->stop();
    if (step == 0) {
        setMounting(MountingState::LevelRead, tr("Level read. Now lift the FRONT of the car about 30° and hold it."));
        return;
    }
    setMounting(MountingState::Saved, tr("Mounting saved. Put the car down and keep it still for a second."));
    if (isUsbConnected())
        sendCommand(QStringLiteral("GET_IMU_AXES"));
    else
        m_link->queueRead(PImuAxes);
}

// Maps the receiver's wording to advice for the user, whichever route it came by. "Tilt not
// detected" is lowered and found in the second group. The first matching group wins, so their
// order matters for a text that fits several.
QString ReceiverConfigManager::mountingReasonText(const QString &reason)
{
    const QString r = reason.toLower();
    const auto any = [&r](std::initializer_list<const char *> words) {
        for (const char *w : words)
            if (r.contains(QLatin1String(w)))
                return true;
        return false;
    };
    if (any({"not flat", "not level"}))
        return tr("The car is not flat and still. Put it on a flat surface and try again.");
    if (any({"nose more", "tilt not detected"}))
        return tr("No tilt seen: lift the front more (about 30°) and try again.");
    if (any({"step 1", "flat first"}))
        return tr("Start again from step 1.");
    if (any({"no imu", "imu not running"}))
        return tr("The receiver's IMU is not running.");
    // Uses the original text, not the lowered copy, so the receiver's own spelling is shown.
    return tr("The receiver says: %1").arg(reason);
}

void ReceiverConfigManager::mountingFailed(const QString &reason)
{
    m_mountTimer->stop();
    setMounting(MountingState::Failed, mountingReasonText(reason));
}

// Tells whether setReceiverMode() could start now. Over USB the receiver must have reported its
// type, so that there is something to compare the result with.
bool ReceiverConfigManager::canChangeMode() const
{
    if (m_modeState == StepState::Running)
        return false;
    if (isUsbConnected())
        return m_reportedKeys.contains(KeyType);
    switch (m_link->state()) {
    case ReceiverElrsLink::Reading:
        return false;
    case ReceiverElrsLink::Ready:
        // The mode is parameter 21, so a shorter list does not contain it.
        return !m_link->isLegacy() && m_link->paramCount() >= 21;
    case ReceiverElrsLink::Idle:
        // With the link idle the change goes out as a direct write, which needs a running
        // transmission outside configuration mode.
        return hook(m_hooks.isRunning) && !hook(m_hooks.isConfigModeActive);
    case ReceiverElrsLink::Searching:
        return false;
    }
    return false;
}

// Brings the numberings to one form, 0 for car and 1 for helicopter, so console type 2 becomes 1.
// An empty string means the mode is not known.
QString ReceiverConfigManager::receiverMode() const
{
    int v = -1;
    if (isUsbConnected()) {
        if (!m_reportedKeys.contains(KeyType))
            return QString();
        v = m_reportedType == 2 ? 1 : 0;
    } else if (linkReadingOrReady() && !m_link->isLegacy()) {
        v = m_link->value(PMode);
    } else if (isLegacyCarReceiver()) {
        // Known for an older receiver only from a direct mode write that was answered.
        v = m_legacyMode;
    }
    if (v < 0)
        return QString();
    return v == 0 ? QStringLiteral("car") : QStringLiteral("heli");
}

// Starts the change over one of three routes: console commands, a queued link write, or direct
// writes while the link is idle. True means it was started or is not needed; the outcome arrives
// through setMode().
bool ReceiverConfigManager::setReceiverMode(const QString &mode)
{
    if ((mode != QLatin1String("car") && mode != QLatin1String("heli")) || !canChangeMode())
        return false;
    // An unknown mode is an empty string and differs from both names, so the change is then sent.
    if (receiverMode() == mode)
        return true;
    m_wantedMode = mode;
    const bool heli = mode == QLatin1String("heli");
    // Remembers the route, because the USB port may close during the restart and isUsbConnected()
    // alone would then make it look like an ELRS change.
    m_modeOverElrs = !isUsbConnected();
    if (isUsbConnected()) {
        // The type goes before the restart command, and the queue keeps that order.
        queueCommand(QStringLiteral("SET_TYPE %1").arg(heli ? 2 : 1));
        queueCommand(QStringLiteral("REBOOT"));
        setMode(StepState::Running, tr("Saving. The receiver restarts…"));
        const QPointer<ReceiverConfigManager> self(this);
        QTimer::singleShot(m_timing.typeQueryDelayMs, this, [self] {
            // The receiver restarts and may close its port: the query sent
            // once it is back, or the mode timer, ends the change.
            if (!self || self->m_modeState != StepState::Running)
                return;
            // Armed even if the port is still closed. A query sent by refresh() after it reopens
            // includes GET_TYPE, and its answer can then end the change before the mode timer
            // does.
            self->m_typeQueryPending = true;
            self->m_modeTimer->start();
            if (self->isUsbConnected())
                self->queueCommand(QStringLiteral("GET_TYPE"));
        });
        return true;
    }
    if (linkReadingOrReady()) {
        m_link->queueWrite(PMode, heli ? 1 : 0);
        setMode(StepState::Running, tr("Sending to the receiver over ELRS…"));
        m_modeTimer->start();
        return true;
    }
    // Without known V4 caps both numbers are tried in turn; onDirectWriteDone() takes the second
    // from this list if the first brings no match.
    m_modeParams = receiverCaps().isV4() ? QList<quint8>{PMode} : QList<quint8>{PLegacyMode, PMode};
    const quint8 first = m_modeParams.takeFirst();
    if (!m_link->directWrite(first, heli ? 1 : 0)) {
        m_modeParams.clear();
        return false;
    }
    // No mode timer is started on this route: onDirectWriteDone() ends the change, or
    // checkModeLost() if transmission stops.
    m_directModePending = true;
    setMode(StepState::Running, tr("Sending to the receiver over ELRS…"));
    return true;
}

// Over ELRS every answer comes through the transmitter: once it is gone or
// stops sending, nothing can come back, and waiting out the mode timer would
// blame the receiver.
void ReceiverConfigManager::checkModeLost()
{
    if (m_modeState != StepState::Running || !m_modeOverElrs || isUsbConnected() || hook(m_hooks.isRunning))
        return;
    m_modeTimer->stop();
    setMode(StepState::Failed, hook(m_hooks.transmitterConnected)
                                   ? tr("Transmission stopped before the receiver answered. Try again.")
                                   : tr("The transmitter was disconnected before the receiver answered. Try again."));
}

void ReceiverConfigManager::onModeTimeout()
{
    if (m_modeState != StepState::Running)
        return;
    // A TYPE line that arrives after this only updates the reported type and no longer changes the
    // result.
    m_typeQueryPending = false;
    setMode(StepState::Failed, tr("No answer from the receiver. Try again."));
}

QString ReceiverConfigManager::modeChangeHint() const
{
    // Empty while a change is possible or running. The cases below give the reason canChangeMode()
    // said no, in terms of what the user can do about it.
    if (canChangeMode() || m_modeState == StepState::Running)
        return QString();
    if (isUsbConnected())
        return isBusy() ? tr("Reading the receiver…") : tr("This receiver does not report its mode.");
    if (m_link->state() == ReceiverElrsLink::Reading)
        return tr("Reading the receiver over ELRS…");
    if (m_link->state() == ReceiverElrsLink::Ready)
        return tr("Changing the mode over ELRS needs receiver firmware 4.5.3 or later. Update it, or plug in the J14 "
                  "cable.");
    if (hook(m_hooks.isRunning))
        return tr("Looking for the receiver over ELRS… try again in a moment.");
    return tr("Start transmission with the car on, or plug in the receiver's cable, to change its mode.");
}

// ---- status texts ----

QString ReceiverConfigManager::usbStatusText() const
{
    return isUsbConnected() ? statusText() : tr("Not connected");
}

QString ReceiverConfigManager::statusText() const
{
    const bool usb = isUsbConnected();
    // With no route to the receiver the text depends on what the profile remembers about it, since
    // V4 and older receivers are reached in different ways.
    if (!usb && !linkReadingOrReady()) {
        const bool v4 = receiverCaps().isV4();
        if (hook(m_hooks.isRunning) && hook(m_hooks.isCarLinked) && v4)
            return m_link->gaveUp()
                ? tr("Connected · settings not reachable over ELRS yet, trying again (needs receiver firmware 4.3.0 "
                     "or later). Changes are saved and applied once they are.")
                : tr("Connected over ELRS · getting the receiver's settings…");
        if (v4)
            return tr("Receiver not connected. Start transmitting to reach it over ELRS, or plug in the J14 cable. "
                      "Changes are saved and applied the next time it is reached.");
        if (isLegacyCarReceiver())
            return tr("Receiver not connected. OSD and HUD speed changes are sent over ELRS when you transmit with "
                      "the car on, or over the USB cable.");
        return tr("Receiver not connected.");
    }
    if (!usb)
        return isBusy() ? tr("Reading the receiver over ELRS…")
                        : tr("Connected over ELRS · firmware %1 · settings applied").arg(m_link->firmware());
    // The order matters from here on: a pending exchange hides older results, and a refusal is
    // reported before the general text for known settings.
    if (m_queryPending)
        return tr("Reading the receiver…");
    const QString f = m_reportedFirmware.isEmpty() ? QString() : tr(" · firmware %1").arg(m_reportedFirmware);
    if (m_known && m_refused)
        return tr("Connected%1 · the receiver refused the settings").arg(f);
    if (m_known)
        return tr("Connected%1 · settings applied").arg(f);
    // Reached only when no settings are known. Version "1.9.2" has major number 1 and gets this
    // text, while 4 and above go on to the no-reply case.
    if (!m_reportedFirmware.isEmpty() && majorOf(m_reportedFirmware) < 4)
        return tr("Connected%1 · this receiver has no GPS/IMU settings").arg(f);
    if (m_noReply)
        return tr("Connected · no reply to settings commands (older receiver?)");
    return tr("Connected%1").arg(f);
}

QString ReceiverConfigManager::elrsStatusText() const
{
    // Checks from the outside in: transmission, then the car's answer, then the parameter link.
    // Each text can therefore take the earlier conditions for granted.
    if (!hook(m_hooks.isRunning))
        return tr("Not connected · start transmission with the car on");
    if (!hook(m_hooks.isCarLinked))
        return tr("Not connected · the car is not answering (off or out of range)");
    switch (m_link->state()) {
    case ReceiverElrsLink::Searching:
        return tr("Connected · getting the receiver's settings…");
    case ReceiverElrsLink::Reading:
        return tr("Connected · reading the receiver's settings…");
    case ReceiverElrsLink::Ready:
        if (isUsbConnected())
            return tr("Connected · firmware %1 · settings go over the USB cable while it is plugged in")
                .arg(m_link->firmware());
        if (!isBusy())
            return tr("Connected · firmware %1 · settings applied").arg(m_link->firmware());
        return tr("Connected · applying settings…");
    case ReceiverElrsLink::Idle:
        break;
    }
    // Only an idle link gets this far. For an older car receiver that is the normal state, so the
    // text describes the direct writes instead.
    if (!isLegacyCarReceiver())
        return m_link->gaveUp() ? tr("Connected · its settings are not reachable over ELRS yet, trying again (needs "
                                     "receiver firmware 4.3.0 or later)")
                                : tr("Connected");
    if (m_pushPending)
        return tr("Connected · sending the receiver settings…");
    if (m_osdUnsupported)
        return tr("Connected · the receiver did not answer the OSD setting (it needs ORN receiver firmware 1.8.0 or "
                  "later). It is sent again next time.");
    if (m_hudUnsupported)
        return tr("Connected · the receiver did not answer the HUD speed settings (they need ORN receiver firmware "
                  "1.9.1 or later). They are sent again next time.");
    return tr("Connected");
}

// Prefers live telemetry: a fix younger than 3 s first, then a satellite count, and only then the
// status line read over the link.
QString ReceiverConfigManager::gpsStatusText() const
{
    // "No fix, 4 sats, antenna open" gives the captures "No fix", "4" and "open". Without the
    // antenna part the third capture is empty, and no antenna warning is added.
    static const QRegularExpression reLine(QStringLiteral("^(Fix|No fix), (\\d+) sats(?:, antenna (open|short))?$"));
    const QString gpsLine = linkReadingOrReady() ? m_link->valueText(PGpsStatus) : QString();
    const QRegularExpressionMatch m = reLine.match(gpsLine);
    QString antenna;
    if (m.hasMatch() && m.captured(3) == QLatin1String("open"))
        antenna = tr(" · antenna not detected, check the GPS antenna cable");
    else if (m.hasMatch() && m.captured(3) == QLatin1String("short"))
        antenna = tr(" · antenna short circuit");
    // Without a profile there is no setting that says otherwise, so live data is shown. With the
    // GPS switched off in the profile, telemetry left from before is passed over.
    const bool wanted = !m_profiles || !m_profiles->activeProfile() || receiverSettings().gpsEnabled;
    const qint64 age = m_hooks.gpsFixAgeMs ? m_hooks.gpsFixAgeMs() : -1;
    if (wanted && hook(m_hooks.isCarLinked) && age >= 0 && age < 3000)
        return tr("fix, %1 satellites").arg(m_hooks.lastFixSatellites ? m_hooks.lastFixSatellites() : 0);
    const int sats = m_hooks.gpsSatellites ? m_hooks.gpsSatellites() : -1;
    if (wanted && sats >= 0)
        return tr("no fix yet, %1 satellites (needs open sky)").arg(sats) + antenna;
    if (!linkReadingOrReady())
        return QString();
    if (m.hasMatch())
        return (m.captured(1) == QLatin1String("Fix") ? tr("fix, %1 satellites")
                                                      : tr("no fix yet, %1 satellites (needs open sky)"))
                   .arg(m.captured(2))
            + antenna;
    // A line that is neither a fix report nor "Off" gives an empty text instead of being shown as
    // it came.
    return gpsLine == QLatin1String("Off") ? tr("off on the receiver") : QString();
}

} // namespace velarc
