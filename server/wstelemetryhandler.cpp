/*
 * Answers the app's telemetry requests and turns controller signals into events. A signal for
 * link, GPS or sensors only sets a pending flag; onTick() later builds the snapshot from the
 * controller's state at that moment, with the same builder that serves the matching get request,
 * so event and reply carry data of the same shape. handle() passes changes on to the controller
 * and answers with the state read back from it. Apart from the flags, the timer and the clock,
 * nothing is kept here.
 */
#include "server/wstelemetryhandler.h"

#include "core/crsftelemetry.h"
#include "core/velarccontroller.h"
#include "server/wsvalues.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimer>

namespace velarc {

using namespace wsvalues;

WsTelemetryHandler::WsTelemetryHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
    , m_timer(new QTimer(this))
    , m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The signals' arguments are not used: ten updates within one tick set the flag ten times and
    // cost one push.
    connect(controller, &VelarcController::linkStatisticsUpdated, this, [this] { m_linkPending = true; });
    connect(controller, &VelarcController::gpsUpdated, this, [this] { m_gpsPending = true; });
    connect(controller, &VelarcController::telemetrySensorsUpdated, this, [this] { m_sensorsPending = true; });
    // The link state shows in both: "carLinked" and the rows' staleness.
    connect(controller, &VelarcController::carLinkChanged, this, [this] {
        m_linkPending = true;
        m_sensorsPending = true;
    });
    connect(controller, &VelarcController::telemetryDashboardChanged, this,
            [this] { emit pushEvent(QStringLiteral("event_telemetry_dashboard"), dashboardObject()); });
    connect(m_timer, &QTimer::timeout, this, &WsTelemetryHandler::onTick);
    m_timer->start(PushIntervalMs);
}

void WsTelemetryHandler::setPushIntervalMs(int ms)
{
    // start() on a running timer restarts it, so the current wait begins anew with the new
    // interval.
    m_timer->start(ms);
}

// Keep in step with handle(): a name listed here without a branch there ends in unhandledEvent().
QStringList WsTelemetryHandler::supportedEvents() const
{
    return {QStringLiteral("get_link_statistics"),          QStringLiteral("get_gps"),
            QStringLiteral("get_telemetry_sensors"),        QStringLiteral("get_telemetry_dashboard"),
            QStringLiteral("set_telemetry_dashboard"),      QStringLiteral("set_telemetry_discovery"),
            QStringLiteral("action_telemetry_sensor_rename"), QStringLiteral("action_telemetry_sensor_delete"),
            QStringLiteral("action_telemetry_sensors_clear")};
}

// Each flag is cleared before its push, so a change signalled while the push is being delivered
// sets it again and goes out on the next tick. Clearing it afterwards would lose that change.
void WsTelemetryHandler::onTick()
{
    if (m_linkPending) {
        m_linkPending = false;
        emit pushEvent(QStringLiteral("event_link_statistics"), linkStatisticsObject());
    }
    if (m_gpsPending) {
        m_gpsPending = false;
        emit pushEvent(QStringLiteral("event_gps"), gpsObject());
    }
    if (m_sensorsPending) {
        m_sensorsPending = false;
        emit pushEvent(QStringLiteral("event_telemetry_sensors"), sensorListObject());
    }
}

QJsonObject WsTelemetryHandler::linkStatisticsObject() const
{
    const VelarcController *c = controller();
    const LinkStatistics s = c->linkStatistics();
    return QJsonObject{
        {QStringLiteral("hasLink"), c->hasLinkStatistics()},
        {QStringLiteral("carLinked"), c->isCarLinked()},
        {QStringLiteral("uplinkRssi1"), s.uplinkRssiAnt1},
        {QStringLiteral("uplinkRssi2"), s.uplinkRssiAnt2},
        {QStringLiteral("linkQuality"), int(s.uplinkLinkQuality)},
        {QStringLiteral("snr"), int(s.uplinkSnr)},
        {QStringLiteral("antenna"), int(s.activeAntenna)},
        {QStringLiteral("rfMode"), int(s.rfMode)},
        {QStringLiteral("txPower"), int(s.uplinkTxPower)},
        {QStringLiteral("downlinkRssi"), s.downlinkRssi},
        {QStringLiteral("downlinkLinkQuality"), int(s.downlinkLinkQuality)},
        {QStringLiteral("downlinkSnr"), int(s.downlinkSnr)},
    };
}

QJsonObject WsTelemetryHandler::gpsObject() const
{
    const VelarcController *c = controller();
    const GpsFix fix = c->lastGpsFix();
    // A negative count is not used for "satellites"; the fix's own count stands in. So -1 with 6
    // in the fix gives 6, while 0 or more wins over the fix. "searchingSatellites" passes the raw
    // number on, -1 included.
    const int searching = c->gpsSatellites();
    return QJsonObject{
        {QStringLiteral("hasFix"), fix.valid},
        {QStringLiteral("latitude"), fix.latitude},
        {QStringLiteral("longitude"), fix.longitude},
        {QStringLiteral("speedKmh"), double(fix.groundSpeedKmh)},
        {QStringLiteral("headingDeg"), double(fix.headingDeg)},
        {QStringLiteral("altitudeM"), fix.altitudeM},
        {QStringLiteral("satellites"), searching >= 0 ? searching : fix.satellites},
        {QStringLiteral("searchingSatellites"), searching},
        {QStringLiteral("ageMs"), double(c->gpsFixAgeMs())},
    };
}

QJsonObject WsTelemetryHandler::sensorListObject() const
{
    const VelarcController *c = controller();
    const QStringList pinned = c->telemetryDashboard();
    // Read once, so that all rows are judged against the same moment. The rows' lastUpdateMs must
    // count on the same clock, ms since the epoch unless setClock() replaced it.
    const qint64 now = m_nowMs();
    QJsonArray rows;
    for (const TelemetryRow &r : c->telemetrySensorRows()) {
        // A lastUpdateMs of 0 is stale whatever the clock says. Otherwise the age decides, and the
        // limit itself still counts as fresh: 2000 ms is not stale, 2001 ms is. An empty custom
        // label falls back to the default one.
        rows.append(QJsonObject{
            {QStringLiteral("id"), r.key},
            {QStringLiteral("label"), r.customLabel.isEmpty() ? r.label : r.customLabel},
            {QStringLiteral("defaultLabel"), r.label},
            {QStringLiteral("value"), r.valueText},
            {QStringLiteral("stale"), r.lastUpdateMs == 0 || now - r.lastUpdateMs > StaleAfterMs},
            {QStringLiteral("pinned"), pinned.contains(r.key)},
        });
    }
    return QJsonObject{{QStringLiteral("sensors"), rows}, {QStringLiteral("discover"), c->telemetryDiscover()}};
}

QJsonObject WsTelemetryHandler::dashboardObject() const
{
    return QJsonObject{{QStringLiteral("pinned"), QJsonArray::fromStringList(controller()->telemetryDashboard())}};
}

QJsonObject WsTelemetryHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    // Answer to a change: unlike query(), it carries "success" next to the data.
    auto done = [&](const QJsonObject &d) {
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("data"), d);
        return r;
    };
    if (event == QLatin1String("get_link_statistics"))
        return query(event, linkStatisticsObject());
    if (event == QLatin1String("get_gps"))
        return query(event, gpsObject());
    if (event == QLatin1String("get_telemetry_sensors"))
        return query(event, sensorListObject());
    if (event == QLatin1String("get_telemetry_dashboard"))
        return query(event, dashboardObject());
    if (event == QLatin1String("set_telemetry_dashboard")) {
        // A missing or non-array "pinned" reads as an empty list. The reply is built from the
        // controller's list after the call, so it shows what was kept rather than what was asked
        // for.
        QStringList ids;
        for (const QJsonValue &v : data.value(QStringLiteral("pinned")).toArray())
            ids << v.toString();
        c->setTelemetryDashboard(ids);
        return done(dashboardObject());
    }
    if (event == QLatin1String("set_telemetry_discovery")) {
        // Without a boolean "enabled" this switches discovery on.
        c->setTelemetryDiscover(boolOr(data, QStringLiteral("enabled"), true));
        return done(sensorListObject());
    }
    if (event == QLatin1String("action_telemetry_sensor_rename")) {
        c->renameTelemetrySensor(stringOr(data, QStringLiteral("id")), stringOr(data, QStringLiteral("name")));
        return done(sensorListObject());
    }
    if (event == QLatin1String("action_telemetry_sensor_delete")) {
        c->removeTelemetrySensor(stringOr(data, QStringLiteral("id")));
        return done(sensorListObject());
    }
    if (event == QLatin1String("action_telemetry_sensors_clear")) {
        c->clearTelemetrySensors();
        return done(sensorListObject());
    }
    return unhandledEvent(event, QStringLiteral("telemetry"));
}

} // namespace velarc
