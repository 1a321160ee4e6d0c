/*
 * Keeps the list of remote stations, holds a WebSocket link to each opened one and sends commands
 * over these links. When a link opens, the station is subscribed to events and asked for its
 * lounge state; that reply, later state pushes and successful command replies all end in
 * applyLoungeState, which updates the station and emits stationChanged. No link exists until
 * openIncludedStations has run, and shutdown is the counterpart that closes them. Stations,
 * inclusion, drivers and the watchdog setting are stored with QSettings. Stations are looked up by
 * id in every callback, since the list may change while a request is pending.
 */
#include "race/racecontrol.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>
#include <QUuid>

namespace velarc {

Q_LOGGING_CATEGORY(lcRace, "kivo.race")

namespace {

const QString kStationsKey = QStringLiteral("raceControl/stations");
const QString kIncludedKey = QStringLiteral("raceControl/included");
const QString kDriversKey = QStringLiteral("raceControl/drivers");
const QString kWatchdogKey = QStringLiteral("raceControl/watchdog");
const QString kWatchdogTimeoutKey = QStringLiteral("raceControl/watchdogTimeoutMs");

const QString kSupported = QStringLiteral("supported");
// Serves as key both in the stored station list and in the lounge state a station reports.
const QString kDeviceId = QStringLiteral("deviceId");
const QString kGetLoungeState = QStringLiteral("get_lounge_state");
const QString kSetLoungeWatchdog = QStringLiteral("set_lounge_watchdog");

} // namespace

RaceControl::RaceControl(QObject *parent)
    : QObject(parent)
{
    // Comes first because the stored watchdog setting decides whether the heartbeat starts below.
    // Ticks before any station is online send nothing.
    loadSettings();
    m_heartbeat = new QTimer(this);
    m_heartbeat->setInterval(m_timing.heartbeatIntervalMs);
    connect(m_heartbeat, &QTimer::timeout, this, &RaceControl::onHeartbeat);
    if (m_watchdog)
        m_heartbeat->start();
}

RaceControl::~RaceControl()
{
    // Links and probe sockets die with us as children; nothing they emit
    // while going may reach a half-destroyed race control.
    for (QObject *child : children())
        child->disconnect(this);
}

void RaceControl::setTiming(const Timing &timing)
{
    m_timing = timing;
    // Links already open take the new timing here; later ones get it from m_timing in openStation.
    m_heartbeat->setInterval(m_timing.heartbeatIntervalMs);
    for (RaceStationLink *l : std::as_const(m_links))
        l->setTiming(m_timing.link);
}

// ---- settings ----

void RaceControl::loadSettings()
{
    QSettings s;
    // Missing or malformed JSON yields an empty array, so the list simply starts empty.
    const QJsonArray stations = QJsonDocument::fromJson(s.value(kStationsKey).toByteArray()).array();
    for (const QJsonValue &v : stations) {
        const QJsonObject o = v.toObject();
        RaceStation st;
        st.id = o.value(QStringLiteral("id")).toString();
        st.name = o.value(QStringLiteral("name")).toString();
        st.host = o.value(QStringLiteral("host")).toString();
        // A missing or non-numeric port falls back to StationPort.
        st.port = o.value(QStringLiteral("port")).toInt(StationPort);
        st.deviceId = o.value(kDeviceId).toString();
        // Entries without an id or host, and those that point to this machine, are skipped. The
        // next saveSettings() writes the list without them.
        if (st.id.isEmpty() || st.host.isEmpty() || isLocalAddress(st.host))
            continue;
        m_stations.append(st);
    }
    // An id with no matching station may remain here; it has no effect, because links and targets
    // are found by walking m_stations.
    m_included = s.value(kIncludedKey).toStringList();
    const QJsonObject drivers = QJsonDocument::fromJson(s.value(kDriversKey).toByteArray()).object();
    for (auto it = drivers.begin(); it != drivers.end(); ++it)
        m_drivers.insert(it.key(), it.value().toString());
    m_watchdog = s.value(kWatchdogKey, false).toBool();
    m_watchdogTimeoutMs = s.value(kWatchdogTimeoutKey, DefaultWatchdogTimeoutMs).toInt();
}

void RaceControl::saveSettings()
{
    // Every save rewrites all five keys from the members, whichever of them changed.
    QJsonArray stations;
    for (const RaceStation &st : std::as_const(m_stations)) {
        stations.append(QJsonObject{{QStringLiteral("id"), st.id},
                                    {QStringLiteral("name"), st.name},
                                    {QStringLiteral("host"), st.host},
                                    {QStringLiteral("port"), st.port},
                                    {kDeviceId, st.deviceId}});
    }
    QJsonObject drivers;
    for (auto it = m_drivers.cbegin(); it != m_drivers.cend(); ++it)
        drivers.insert(it.key(), it.value());
    QSettings s;
    s.setValue(kStationsKey, QJsonDocument(stations).toJson(QJsonDocument::Compact));
    s.setValue(kIncludedKey, m_included);
    s.setValue(kDriversKey, QJsonDocument(drivers).toJson(QJsonDocument::Compact));
    s.setValue(kWatchdogKey, m_watchdog);
    s.setValue(kWatchdogTimeoutKey, m_watchdogTimeoutMs);
}

// ---- reading ----

const RaceStation *RaceControl::station(const QString &id) const
{
    for (const RaceStation &st : m_stations) {
        if (st.id == id)
            return &st;
    }
    return nullptr;
}

// The pointer leads into m_stations and is valid only until that list changes, so it must not be
// kept across an event or captured in a callback.
RaceStation *RaceControl::findStation(const QString &id)
{
    for (RaceStation &st : m_stations) {
        if (st.id == id)
            return &st;
    }
    return nullptr;
}

QList<const RaceStation *> RaceControl::includedStations() const
{
    // The result follows the order of the station list, not the order in which stations were
    // included. Its pointers have the same short life as those of findStation().
    QList<const RaceStation *> out;
    for (const RaceStation &st : m_stations) {
        if (m_included.contains(st.id))
            out.append(&st);
    }
    return out;
}

QString RaceControl::driverName(const QString &id) const
{
    return m_drivers.value(id);
}

QUrl RaceControl::stationUrl(const QString &host, int port)
{
    // QUrl brackets an IPv6 literal; "ws://%1:%2" would not.
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    return url;
}

// ---- lifetime ----

void RaceControl::openIncludedStations()
{
    // Only the first call opens links. Until then setIncluded() just records the choice.
    if (m_started)
        return;
    m_started = true;
    // The ids are collected first because openStation() emits stationChanged, and a receiver might
    // alter the station list during the loop.
    const QStringList ids = [this] {
        QStringList out;
        for (const RaceStation &st : std::as_const(m_stations))
            if (m_included.contains(st.id))
                out << st.id;
        return out;
    }();
    for (const QString &id : ids)
        openStation(id);
}

void RaceControl::shutdown()
{
    // Stopped first, so that no heartbeat goes out during the wait below, after the watchdog has
    // been switched off.
    m_heartbeat->stop();
    if (m_watchdog) {
        commandAll(kSetLoungeWatchdog, QJsonObject{{QStringLiteral("enabled"), false}});
        // Runs the event loop so the requests can leave and their replies arrive. It lasts the
        // whole shutdownWaitMs, even if all stations answer sooner, and other events are handled
        // meanwhile.
        QEventLoop loop;
        QTimer::singleShot(m_timing.shutdownWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QStringList ids = m_links.keys();
    for (const QString &id : ids)
        closeStation(id);
}

// ---- links ----

void RaceControl::openStation(const QString &id)
{
    RaceStation *st = findStation(id);
    // An unreachable station keeps its entry in m_links, so opening it again does nothing until
    // closeStation() has removed the link.
    if (!st || m_links.contains(id))
        return;
    st->state = RaceStationState::Connecting;
    // Data from an earlier link must not pass for current while the new one connects.
    st->lounge = QJsonObject();
    st->live = QJsonObject();
    auto *link = new RaceStationLink(stationUrl(st->host, st->port), this, m_timing.link);
    m_links.insert(id, link);
    connect(link, &RaceStationLink::opened, this, [this, id, link] {
        // Subscribing comes before the state request, so a change made after the state was read
        // still arrives as a push. Both are repeated each time the link reports opened.
        link->request(QStringLiteral("action_subscribe"),
                      QJsonObject{{QStringLiteral("events"),
                                   QJsonArray{QStringLiteral("event_lounge_live"), QStringLiteral("event_lounge_state")}}});
        link->request(kGetLoungeState, QJsonObject(),
                      [this, id](bool ok, const QJsonObject &data, const QString &message) {
                          onLoungeStateReply(id, ok, data, message);
                      });
    });
    connect(link, &RaceStationLink::closed, this, [this, id, link] {
        RaceStation *s = findStation(id);
        // A link we closed ourselves may still report its socket's end; the
        // station then keeps its last state (or the one a reopen gave it).
        if (!s || m_links.value(id) != link)
            return;
        qCDebug(lcRace) << "station" << s->name << s->host << "unreachable";
        s->state = RaceStationState::Unreachable;
        // Live data is worthless once the link is down; the last lounge state is kept.
        s->live = QJsonObject();
        emit stationChanged(id);
    });
    connect(link, &RaceStationLink::pushed, this, [this, id](const QString &event, const QJsonObject &data) {
        // Live data is stored without stationChanged, so a reader has to fetch it when needed. A
        // pushed state goes the full way through applyLoungeState.
        if (event == QLatin1String("event_lounge_live")) {
            if (RaceStation *s = findStation(id))
                s->live = data;
        } else if (event == QLatin1String("event_lounge_state")) {
            applyLoungeState(id, data);
        }
    });
    emit stationChanged(id);
}

void RaceControl::closeStation(const QString &id)
{
    // Taken out of the map before it is closed: a closed signal raised by close() then finds no
    // matching link and leaves the station's state alone.
    RaceStationLink *link = m_links.take(id);
    if (link)
        link->close();
}

void RaceControl::onLoungeStateReply(const QString &id, bool ok, const QJsonObject &data, const QString &message)
{
    RaceStation *st = findStation(id);
    if (!st)
        return;
    if (!ok) {
        qCDebug(lcRace) << "station" << st->name << "lounge state refused:" << message;
        // A station that does not know get_lounge_state answers with a text beginning "Unknown
        // event" and is marked NoRaceControl. Any other failure text gives Unreachable.
        st->state = message.startsWith(QLatin1String("Unknown event")) ? RaceStationState::NoRaceControl
                                                                       : RaceStationState::Unreachable;
        emit stationChanged(id);
        return;
    }
    applyLoungeState(id, data);
    // Looked up only after applyLoungeState(), whose stationChanged signal may have led a receiver
    // to close this station.
    RaceStationLink *link = m_links.value(id);
    // setWatchdog() reaches only stations linked at that moment, so the watchdog is armed here for
    // each station that connects later or comes back.
    if (m_watchdog && data.value(kSupported).toBool(false) && link) {
        link->request(kSetLoungeWatchdog,
                      QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("timeoutMs"), m_watchdogTimeoutMs}},
                      [this, id](bool replyOk, const QJsonObject &reply, const QString &) {
                          if (replyOk)
                              applyLoungeState(id, reply);
                      });
    }
}

void RaceControl::applyLoungeState(const QString &id, const QJsonObject &state)
{
    RaceStation *st = findStation(id);
    if (!st)
        return;
    const QString reported = state.value(kDeviceId).toString();
    // A station without a known device id adopts the first one reported and saves it. From then on
    // that id is what the address is expected to answer with.
    if (st->deviceId.isEmpty() && !reported.isEmpty()) {
        st->deviceId = reported;
        saveSettings();
    }
    // Stored "A1" and reported "B2" give WrongDevice. If the report has no id, nothing can be
    // compared and the station counts as Online.
    const bool wrong = !st->deviceId.isEmpty() && !reported.isEmpty() && st->deviceId != reported;
    st->lounge = state;
    // A state without a "live" key leaves the earlier live data in place, whereas the lounge state
    // is always replaced whole.
    if (state.contains(QLatin1String("live")))
        st->live = state.value(QLatin1String("live")).toObject();
    st->state = wrong ? RaceStationState::WrongDevice : RaceStationState::Online;
    emit stationChanged(id);
}

// ---- station list ----

void RaceControl::removeStation(const QString &id)
{
    // The link goes first, then every trace of the id, so neither the included list nor the
    // drivers keep an entry for a removed station.
    closeStation(id);
    m_included.removeAll(id);
    m_drivers.remove(id);
    for (qsizetype i = 0; i < m_stations.size(); ++i) {
        if (m_stations.at(i).id == id) {
            m_stations.removeAt(i);
            break;
        }
    }
    saveSettings();
    emit stationsChanged();
}

void RaceControl::renameStation(const QString &id, const QString &name)
{
    RaceStation *st = findStation(id);
    const QString trimmed = name.trimmed();
    // Blank and unchanged names return early, without a save or a signal.
    if (!st || trimmed.isEmpty() || trimmed == st->name)
        return;
    st->name = trimmed;
    saveSettings();
    emit stationsChanged();
}

void RaceControl::setDriver(const QString &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    // A blank name removes the driver instead of storing an empty entry.
    if (trimmed.isEmpty())
        m_drivers.remove(id);
    else
        m_drivers.insert(id, trimmed);
    saveSettings();
    emit stationsChanged();
}

void RaceControl::setIncluded(const QString &id, bool on)
{
    // Also keeps an id from entering the included list twice.
    if (m_included.contains(id) == on)
        return;
    if (on) {
        m_included.append(id);
        if (m_started)
            openStation(id);
    } else {
        m_included.removeAll(id);
        closeStation(id);
    }
    saveSettings();
    emit stationsChanged();
}

void RaceControl::clearIncluded()
{
    const QStringList ids = m_included;
    for (const QString &id : ids)
        closeStation(id);
    m_included.clear();
    saveSettings();
    emit stationsChanged();
}

// ---- commands ----

void RaceControl::setWatchdog(bool enabled, int timeoutMs)
{
    // Stored before anything is sent, because onLoungeStateReply() reads these members for
    // stations that connect later.
    m_watchdog = enabled;
    m_watchdogTimeoutMs = timeoutMs;
    saveSettings();
    if (enabled)
        m_heartbeat->start(m_timing.heartbeatIntervalMs);
    else
        m_heartbeat->stop();
    // Sent when switching off as well, so that linked stations learn of it.
    commandAll(kSetLoungeWatchdog,
               QJsonObject{{QStringLiteral("enabled"), enabled}, {QStringLiteral("timeoutMs"), timeoutMs}});
}

void RaceControl::command(const QString &id, const QString &event, const QJsonObject &data, CommandCallback callback)
{
    const RaceStation *st = station(id);
    RaceStationLink *link = m_links.value(id);
    // Without a usable link the callback runs with false before command() returns, so callers must
    // be ready for an answer inside the call.
    if (!st || !link || !st->isLoungeSupported()) {
        if (callback)
            callback(false);
        return;
    }
    link->request(event, data, [this, id, callback](bool ok, const QJsonObject &reply, const QString &) {
        // A successful reply is taken as a complete lounge state, so events that answer with
        // something else belong in request(). It is applied before the callback, which therefore
        // sees the new state.
        if (ok)
            applyLoungeState(id, reply);
        if (callback)
            callback(ok);
    });
}

void RaceControl::commandAll(const QString &event, const QJsonObject &data, CommandAllCallback callback)
{
    QStringList targets;
    for (const RaceStation &st : std::as_const(m_stations)) {
        if (m_included.contains(st.id) && st.isLoungeSupported() && m_links.contains(st.id))
            targets << st.id;
    }
    // With no station to address, the callback still runs, at once and with 0 of 0.
    if (targets.isEmpty()) {
        if (callback)
            callback(0, 0);
        return;
    }
    struct Tally
    {
        int total = 0;
        int answered = 0;
        int ok = 0;
    };
    // Shared by the reply callbacks, which outlive this function. The total is set before the
    // first command, as a command may answer immediately.
    auto tally = std::make_shared<Tally>();
    tally->total = int(targets.size());
    for (const QString &id : std::as_const(targets)) {
        command(id, event, data, [tally, callback](bool ok) {
            ++tally->answered;
            if (ok)
                ++tally->ok;
            // Reports on the last answer, counting refusals as answers: three targets with one
            // refusal give callback(3, 2).
            if (tally->answered == tally->total && callback)
                callback(tally->total, tally->ok);
        });
    }
}

void RaceControl::request(const QString &id, const QString &event, const QJsonObject &data, RequestCallback callback)
{
    const RaceStation *st = station(id);
    RaceStationLink *link = m_links.value(id);
    if (!st || !link || !st->isLoungeSupported()) {
        if (callback)
            callback(false, QJsonObject());
        return;
    }
    // The reply goes to the caller as it came and does not touch the station, unlike in command().
    link->request(event, data, [callback](bool ok, const QJsonObject &reply, const QString &) {
        if (callback)
            callback(ok, reply);
    });
}

void RaceControl::onHeartbeat()
{
    for (const RaceStation &st : std::as_const(m_stations)) {
        // Requiring Online also keeps heartbeats from a station in the WrongDevice state.
        if (st.state != RaceStationState::Online || !st.lounge.value(kSupported).toBool(false))
            continue;
        // A closed station can still be marked Online, since closeStation() leaves its state as it
        // was; the link may therefore be null.
        if (RaceStationLink *link = m_links.value(st.id))
            link->request(QStringLiteral("lounge_heartbeat"), QJsonObject());
    }
}

} // namespace velarc
