#pragma once

#include "race/racenetworkview.h"
#include "race/racestation.h"
#include "race/racestationlink.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QTimer;

namespace velarc {

// Race control's intervals; the defaults are the program's.
struct RaceControlTiming
{
    int heartbeatIntervalMs = 500;
    int shutdownWaitMs = 400;
    int scanConnectMs = 600;
    int scanProbeMs = 2500;
    int addProbeMs = 4000;
    RaceLinkTiming link;
};

// The race director's model: the known stations, which of them this copy
// controls ("included"), their drivers, one link per included station once
// started, lounge commands to one or all of them, and the safety link, a
// heartbeat that keeps each station's watchdog from stopping its car.
// Asynchronous operations call their callback exactly once (an empty
// callback is fire and forget). GUI thread only.
class RaceControl : public QObject
{
    Q_OBJECT
public:
    static constexpr int StationPort = 12345;
    static constexpr int DefaultWatchdogTimeoutMs = 2000;
    static constexpr int MaxScanAttempts = 64;

    using Timing = RaceControlTiming;

    using CommandCallback = std::function<void(bool ok)>;
    using CommandAllCallback = std::function<void(int total, int ok)>;
    using RequestCallback = std::function<void(bool ok, const QJsonObject &reply)>;
    using ScanCallback = std::function<void(const QList<QString> &results)>;
    using AddCallback = std::function<void(bool ok)>;

    // Loads the settings and starts the heartbeat when the safety link is
    // on; opens no link yet.
    explicit RaceControl(QObject *parent = nullptr);
    ~RaceControl() override;

    // On its first call only: opens every included station.
    void openIncludedStations();
    bool isStarted() const { return m_started; }
    // With the safety link on, switches the stations' watchdogs off and
    // waits a fixed time in a local event loop; then closes every link.
    void shutdown();

    const QList<RaceStation> &stations() const { return m_stations; }
    QStringList includedIds() const { return m_included; }
    // Null when no station has that id. Valid until the list changes.
    const RaceStation *station(const QString &id) const;
    // The included stations in station-list order.
    QList<const RaceStation *> includedStations() const;
    QString driverName(const QString &id) const;
    bool watchdogEnabled() const { return m_watchdog; }
    int watchdogTimeoutMs() const { return m_watchdogTimeoutMs; }

    // Probes host for a WebSocket server on the station port and adds it as
    // a new included station; a known host is included without a probe,
    // this PC's own addresses are refused at once.
    void addStationByAddress(const QString &host, AddCallback callback);
    void removeStation(const QString &id);
    void renameStation(const QString &id, const QString &name);
    // A name of blanks only removes the driver.
    void setDriver(const QString &id, const QString &name);
    void setIncluded(const QString &id, bool on);
    void clearIncluded();

    void setWatchdog(bool enabled, int timeoutMs);

    // To one station that is online and supports race control, else false
    // at once; a successful reply's data becomes its lounge state.
    void command(const QString &id, const QString &event, const QJsonObject &data, CommandCallback callback = {});
    // command() to every included station that supports race control;
    // (targets, successes) once all answered, (0, 0) at once without target.
    void commandAll(const QString &event, const QJsonObject &data, CommandAllCallback callback = {});
    // Like command() but nothing is applied; the reply's "data", or the
    // whole reply when it has none.
    void request(const QString &id, const QString &event, const QJsonObject &data, RequestCallback callback);

    // Sweeps the PC's /24 networks for the station port and asks each open
    // host its version; results "address|version", sorted by address.
    void scanNetwork(ScanCallback callback);
    // "localhost", a loopback address or one of this PC's own addresses.
    static bool isLocalAddress(const QString &host);
    // The addresses a scan tries, in order: each /24 of an up, running,
    // non-loopback interface's IPv4 non-link-local entries, once, without
    // the entry's own address.
    static QStringList scanCandidates(const QList<RaceNetworkInterface> &interfaces);
    // Orders scan results by the IPv4 address before the first '|'.
    static void sortScanResults(QList<QString> &results);
    // ws://host:port; IPv6 literals are bracketed.
    static QUrl stationUrl(const QString &host, int port);

    // ---- test seams ----
    void setTiming(const Timing &timing);
    const Timing &timing() const { return m_timing; }
    // The port that adding and scanning use (StationPort by default).
    void setStationPort(int port) { m_stationPort = port; }
    int stationPort() const { return m_stationPort; }
    // Process-wide, read by isLocalAddress (also at load) and the scan.
    static void setNetworkView(const RaceNetworkView &view);
    static void resetNetworkView();
    static const RaceNetworkView &networkView();
    // The open link of a station, or null.
    RaceStationLink *link(const QString &id) const { return m_links.value(id); }

signals:
    // The station list, the included list, a name or a driver changed.
    void stationsChanged();
    // That station's state or lounge object changed.
    void stationChanged(QString id);

private slots:
    void onHeartbeat();

private:
    struct ScanState;

    RaceStation *findStation(const QString &id);
    void openStation(const QString &id);
    void closeStation(const QString &id);
    void applyLoungeState(const QString &id, const QJsonObject &state);
    void onLoungeStateReply(const QString &id, bool ok, const QJsonObject &data, const QString &message);
    void loadSettings();
    void saveSettings();
    void addProbed(const QString &host);
    void scanPump(const std::shared_ptr<ScanState> &scan);
    void scanProbe(const std::shared_ptr<ScanState> &scan);

    QList<RaceStation> m_stations;
    QStringList m_included;
    QHash<QString, QString> m_drivers;
    bool m_watchdog = false;
    int m_watchdogTimeoutMs = DefaultWatchdogTimeoutMs;
    bool m_started = false;
    QHash<QString, RaceStationLink *> m_links;
    QTimer *m_heartbeat = nullptr;
    Timing m_timing;
    int m_stationPort = StationPort;
};

} // namespace velarc
