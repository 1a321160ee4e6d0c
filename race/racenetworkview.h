#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include <functional>

namespace velarc {

// One network interface as the scan sees it: its flags and address entries.
struct RaceNetworkInterface
{
    QNetworkInterface::InterfaceFlags flags;
    QList<QNetworkAddressEntry> entries;
};

// The PC's interfaces and the loopback test, the two things the network
// scan and the local-address check read of the PC. The default is the
// system's (QNetworkInterface::allInterfaces, QHostAddress::isLoopback);
// tests put a loopback-only view in place.
struct RaceNetworkView
{
    std::function<QList<RaceNetworkInterface>()> interfaces;
    std::function<bool(const QHostAddress &)> isLoopback;

    static RaceNetworkView system();
};

} // namespace velarc
