#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

namespace velarc {

// One network interface as the LAN address choice sees it.
struct LanInterface
{
    QString name; // human-readable name
    QNetworkInterface::InterfaceFlags flags;
    QList<QHostAddress> addresses;
};

// The IPv4 address of this PC that a phone on the same LAN should use, in
// dotted form; "127.0.0.1" when there is none. Never empty.
QString preferredLanAddress();
// The same choice over a given list of interfaces, in the order given.
QString preferredLanAddress(const QList<LanInterface> &interfaces);

} // namespace velarc
