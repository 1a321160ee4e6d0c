#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kivotest {

// One station program (kivo-station, built beside the tests) on its own
// private folder, listening on host:port. The folder outlives restarts, so a
// restarted station comes back with its saved lounge state.
class StationProcess
{
public:
    struct Options
    {
        QString deviceId; // empty: no transmitter
        bool noLounge = false;
        bool helicopter = false;
    };

    StationProcess(const QString &host, quint16 port, const Options &options);
    ~StationProcess();

    // Starts and waits until it listens; false when it did not.
    bool start(int timeoutMs = 15000);
    // SIGTERM and wait for the exit.
    void stop();
    // SIGKILL: gone at once, sockets reset.
    void kill();
    // SIGSTOP / SIGCONT: stalled with its sockets open, then resumed.
    bool pause();
    bool resume();
    bool restart(int timeoutMs = 15000);
    bool isRunning() const;

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    Options &options() { return m_options; }

    // What it printed so far (see tests/sim/stationmain.cpp).
    QStringList lines();
    // The CLOCK_MONOTONIC time (ns) of its latest lounge line with the given
    // stopped flag, or -1.
    qint64 lastLoungeNs(bool stopped);
    // The stopped flag of its latest lounge line; false when none.
    bool lastStopped();
    void clearLines();

    // kivo-station beside the running program, unless set.
    static QString programPath();
    static void setProgramPath(const QString &path);
    // Now on CLOCK_MONOTONIC, as the stations print it.
    static qint64 monotonicNs();

private:
    void readOutput();

    QString m_host;
    quint16 m_port;
    Options m_options;
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_partial;
    QStringList m_lines;
};

// N stations on 127.0.0.2, 127.0.0.3, … sharing one free port.
class StationFleet
{
public:
    explicit StationFleet(int count, const StationProcess::Options &options = {});
    ~StationFleet();

    // Starts all of them together; false when one did not come up.
    bool start(int timeoutMs = 30000);
    quint16 port() const { return m_port; }
    int size() const { return int(m_stations.size()); }
    StationProcess &at(int i) { return *m_stations.at(i); }
    // "127.0.0.<2 + i>"
    static QString hostOf(int i);
    // A port free on 127.0.0.1 and on the fleet's addresses right now.
    static quint16 freePort(int count);

private:
    quint16 m_port = 0;
    QList<StationProcess *> m_stations;
};

} // namespace kivotest
