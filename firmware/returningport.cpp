/*
 * Stores a port's name and USB ids before a restart and matches them against a later port list.
 */
#include "firmware/returningport.h"

namespace velarc {

void RememberedPort::remember(const QString &portName, const QList<SerialPortEntry> &ports)
{
    name = portName;
    for (const SerialPortEntry &p : ports) {
        if (p.portName == portName) {
            vendorId = p.vendorId;
            productId = p.productId;
            return;
        }
    }
}

bool RememberedPort::findReturning(const QList<SerialPortEntry> &ports)
{
    // One id of 0 turns the id match off; otherwise ports without ids would match each other.
    const bool idsKnown = vendorId != 0 && productId != 0;
    for (const SerialPortEntry &p : ports) {
        if (p.portName == name || (idsKnown && p.vendorId == vendorId && p.productId == productId)) {
            name = p.portName;
            return true;
        }
    }
    return false;
}

} // namespace velarc
