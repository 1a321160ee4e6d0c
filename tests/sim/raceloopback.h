#pragma once

#include "race/racecontrol.h"

#include <QHostAddress>

namespace kivotest {

// Gives race control a PC with one interface, up and running and not
// flagged loopback, holding 127.0.0.1, and a loopback test true for
// 127.0.0.1 only: a scan then sweeps 127.0.0.2 to 127.0.0.254 and nothing
// else, and "localhost" and 127.0.0.1 stay this PC. Install it before race
// control is built; the system's view comes back when it goes.
class RaceLoopbackNetwork
{
public:
    RaceLoopbackNetwork()
    {
        velarc::RaceNetworkView view;
        view.interfaces = [] {
            QNetworkAddressEntry entry;
            entry.setIp(QHostAddress(QStringLiteral("127.0.0.1")));
            entry.setPrefixLength(24);
            velarc::RaceNetworkInterface i;
            i.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
            i.entries = {entry};
            return QList<velarc::RaceNetworkInterface>{i};
        };
        view.isLoopback = [](const QHostAddress &a) {
            // Mapped forms count; ::1 does not.
            const auto mapped = QHostAddress::ConversionMode(QHostAddress::ConvertV4MappedToIPv4
                                                             | QHostAddress::ConvertV4CompatToIPv4);
            return a.isEqual(QHostAddress(QStringLiteral("127.0.0.1")), mapped);
        };
        velarc::RaceControl::setNetworkView(view);
    }
    ~RaceLoopbackNetwork() { velarc::RaceControl::resetNetworkView(); }

    RaceLoopbackNetwork(const RaceLoopbackNetwork &) = delete;
    RaceLoopbackNetwork &operator=(const RaceLoopbackNetwork &) = delete;
};

// Race control's intervals shortened by factor, for tests that would
// otherwise wait seconds (the station clamps a watchdog to 500 ms at least).
inline velarc::RaceControlTiming fastRaceTiming(int factor = 10)
{
    velarc::RaceControlTiming t;
    t.heartbeatIntervalMs /= factor;
    t.shutdownWaitMs /= factor;
    t.scanConnectMs /= factor;
    t.scanProbeMs /= factor;
    t.addProbeMs /= factor;
    t.link.pingIntervalMs /= factor;
    t.link.silenceAfterPongMs /= factor;
    t.link.silenceBeforePongMs /= factor;
    t.link.openCheckMs /= factor;
    t.link.requestTimeoutMs /= factor;
    t.link.reconnectMs /= factor;
    return t;
}

} // namespace kivotest
