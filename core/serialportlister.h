#pragma once

#include "core/serialportentry.h"

#include <QStringList>

namespace velarc {

// The one place the serial port list comes from. In production it is what
// QSerialPortInfo reports, in its order. Tests add the pseudo-terminals they
// play devices on, which the system list never shows.
class SerialPortLister
{
public:
    SerialPortLister() = delete;

    // The system's ports in the order the system reports them, followed by
    // the extra ports in the order they were added.
    static QList<SerialPortEntry> availablePorts();

    // Test seam. An entry with a name already added replaces the old one.
    static void addExtraPort(const SerialPortEntry &entry);
    static void removeExtraPort(const QString &portName);
    static void clearExtraPorts();
    static QList<SerialPortEntry> extraPorts();

    // Test seam: leave the system's own ports out, so a test sees only its
    // extra ports whatever the machine has. On by default.
    static void setSystemPortsListed(bool listed);
    static bool systemPortsListed();

    // The system's list is kept until one of these folders changes (by
    // default /dev, /dev/serial/by-id and udev's database); a change younger
    // than settleMs is not trusted yet. Test seams: other folders, and how
    // often the system was actually asked.
    static constexpr int kDefaultSettleMs = 100;
    static void setWatchedFolders(const QStringList &folders, int settleMs = kDefaultSettleMs);
    static QStringList watchedFolders();
    static int systemListings();
};

} // namespace velarc
