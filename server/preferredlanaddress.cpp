/*
 * Picks one IPv4 address by filtering and scoring network interfaces. The overload without
 * arguments copies what Qt reports into a plain list and hands it to the other, which skips
 * unusable or excluded adapters and keeps the address with the highest range score. Nothing is
 * cached between calls.
 */
#include "server/preferredlanaddress.h"

#include <QNetworkAddressEntry>

namespace velarc {

namespace {

// VPNs and virtual switches: a phone on the Wi-Fi cannot reach these.
bool isExcludedAdapter(const QString &name)
{
    static const char *const excluded[] = {"tailscale", "openvpn", "vethernet", "wsl",
                                           "hyper-v",   "virtualbox", "vmware"};
    const QString lower = name.toLower();
    for (const char *word : excluded) {
        // Matches anywhere in the lower-cased name, so the words in the table must be lower case
        // too.
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

int score(quint32 ip)
{
    const int a = int(ip >> 24);
    const int b = int((ip >> 16) & 0xFF);
    if (a == 192 && b == 168)
        return 100;
    if (a == 10)
        return 90;
    if (a == 172 && b >= 16 && b <= 31)
        return 80;
    if (a == 100 && b >= 64 && b <= 127)
        return 10; // carrier-grade NAT, usually a VPN
    return 50;
}

} // namespace

QString preferredLanAddress(const QList<LanInterface> &interfaces)
{
    QString best;
    int bestScore = -1;
    for (const LanInterface &iface : interfaces) {
        const auto f = iface.flags;
        if (!f.testFlag(QNetworkInterface::IsUp) || !f.testFlag(QNetworkInterface::IsRunning)
            || f.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (isExcludedAdapter(iface.name))
            continue;
        for (const QHostAddress &address : iface.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const int s = score(address.toIPv4Address());
            // Strictly greater, so on a tie the earlier address stays; starting from -1 lets the
            // first IPv4 address win over nothing.
            if (s > bestScore) {
                bestScore = s;
                best = address.toString();
            }
        }
    }
    return best.isEmpty() ? QStringLiteral("127.0.0.1") : best;
}

QString preferredLanAddress()
{
    QList<LanInterface> list;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        LanInterface l{iface.humanReadableName(), iface.flags(), {}};
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry &e : entries)
            l.addresses.append(e.ip());
        list.append(l);
    }
    return preferredLanAddress(list);
}

} // namespace velarc
