#include "core/serialportlister.h"

#include <QSerialPortInfo>

namespace velarc {

namespace {

struct Registry
{
    QList<SerialPortEntry> extras;
    bool systemListed = true;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

QList<SerialPortEntry> SerialPortLister::availablePorts()
{
    const Registry &r = registry();
    QList<SerialPortEntry> out;
    if (r.systemListed) {
        const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
        out.reserve(infos.size() + r.extras.size());
        for (const QSerialPortInfo &info : infos) {
            SerialPortEntry e;
            e.portName = info.portName();
            e.description = info.description();
            e.manufacturer = info.manufacturer();
            e.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
            e.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
            out.append(e);
        }
    }
    out.append(r.extras);
    return out;
}

void SerialPortLister::addExtraPort(const SerialPortEntry &entry)
{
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
    registry().extras.removeIf([&](const SerialPortEntry &e) { return e.portName == portName; });
}

void SerialPortLister::clearExtraPorts()
{
    registry().extras.clear();
}

QList<SerialPortEntry> SerialPortLister::extraPorts()
{
    return registry().extras;
}

void SerialPortLister::setSystemPortsListed(bool listed)
{
    registry().systemListed = listed;
}

bool SerialPortLister::systemPortsListed()
{
    return registry().systemListed;
}

} // namespace velarc
