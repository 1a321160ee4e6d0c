#include "core/serialportlister.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QSerialPortInfo>

namespace velarc {

namespace {

// Listing the system's ports reads every tty's device data (20-30 ms on a
// desktop, on the GUI thread). A port comes or goes only with a change in
// /dev or in udev's database, so the list is kept until one of those folders
// changes. A change younger than the settle time may have a sibling in the
// same timestamp tick: such a folder is read again next time.

struct Registry
{
    QList<SerialPortEntry> extras;
    bool systemListed = true;
    QStringList watched{QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id"), QStringLiteral("/run/udev/data")};
    int settleMs = SerialPortLister::kDefaultSettleMs;
    QList<QDateTime> stamp;
    bool stampSettled = false;
    QList<SerialPortEntry> system;
    int listings = 0;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

QList<SerialPortEntry> listSystemPorts()
{
    QList<SerialPortEntry> out;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    out.reserve(infos.size());
    for (const QSerialPortInfo &info : infos) {
        SerialPortEntry e;
        e.portName = info.portName();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
        e.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
        out.append(e);
    }
    return out;
}

// Each watched folder's last change (invalid when it does not exist).
QList<QDateTime> folderStamp(const QStringList &folders)
{
    QList<QDateTime> stamp;
    stamp.reserve(folders.size() * 2);
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        stamp.append(info.lastModified());
        stamp.append(info.metadataChangeTime());
    }
    return stamp;
}

bool stampSettled(const QList<QDateTime> &stamp, const QDateTime &now, int settleMs)
{
    for (const QDateTime &t : stamp) {
        if (t.isValid() && t.msecsTo(now) < settleMs)
            return false;
    }
    return true;
}

const QList<SerialPortEntry> &systemPorts(Registry &r)
{
    // Read before listing: a port that comes during the listing changes the
    // stamp after it, and is listed next time.
    const QList<QDateTime> stamp = folderStamp(r.watched);
    const bool watchable = std::any_of(stamp.cbegin(), stamp.cend(), [](const QDateTime &t) { return t.isValid(); });
    if (watchable && r.stampSettled && stamp == r.stamp)
        return r.system;
    r.system = listSystemPorts();
    ++r.listings;
    r.stamp = stamp;
    r.stampSettled = watchable && stampSettled(stamp, QDateTime::currentDateTime(), r.settleMs);
    return r.system;
}

} // namespace

QList<SerialPortEntry> SerialPortLister::availablePorts()
{
    QMutexLocker lock(&registryMutex());
    Registry &r = registry();
    QList<SerialPortEntry> out;
    if (r.systemListed)
        out = systemPorts(r);
    out.append(r.extras);
    return out;
}

void SerialPortLister::addExtraPort(const SerialPortEntry &entry)
{
    QMutexLocker lock(&registryMutex());
    QList<SerialPortEntry> &extras = registry().extras;
    for (SerialPortEntry &e : extras) {
        if (e.portName == entry.portName) {
            e = entry;
            return;
        }
    }
    extras.append(entry);
}

void SerialPortLister::removeExtraPort(const QString &portName)
{
    QMutexLocker lock(&registryMutex());
    registry().extras.removeIf([&](const SerialPortEntry &e) { return e.portName == portName; });
}

void SerialPortLister::clearExtraPorts()
{
    QMutexLocker lock(&registryMutex());
    registry().extras.clear();
}

QList<SerialPortEntry> SerialPortLister::extraPorts()
{
    QMutexLocker lock(&registryMutex());
    return registry().extras;
}

void SerialPortLister::setSystemPortsListed(bool listed)
{
    QMutexLocker lock(&registryMutex());
    registry().systemListed = listed;
}

bool SerialPortLister::systemPortsListed()
{
    QMutexLocker lock(&registryMutex());
    return registry().systemListed;
}

void SerialPortLister::setWatchedFolders(const QStringList &folders, int settleMs)
{
    QMutexLocker lock(&registryMutex());
    Registry &r = registry();
    r.watched = folders;
    r.settleMs = settleMs;
    r.stamp.clear();
    r.stampSettled = false;
}

QStringList SerialPortLister::watchedFolders()
{
    QMutexLocker lock(&registryMutex());
    return registry().watched;
}

int SerialPortLister::systemListings()
{
    QMutexLocker lock(&registryMutex());
    return registry().listings;
}

} // namespace velarc
