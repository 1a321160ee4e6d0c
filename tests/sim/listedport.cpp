/*
 * Ties an extra entry in the serial port lister to an object's lifetime: construction adds the
 * whole entry, and destruction takes it out again by its port name.
 */
#include "listedport.h"

#include "core/serialportlister.h"

namespace kivotest {

ListedPort::ListedPort(const QString &portName, const QString &description, const QString &manufacturer,
                       uint16_t vendorId, uint16_t productId)
    : ListedPort(velarc::SerialPortEntry{portName, description, manufacturer, vendorId, productId})
{
}

ListedPort::ListedPort(const velarc::SerialPortEntry &entry)
    : m_entry(entry)
{
    velarc::SerialPortLister::addExtraPort(m_entry);
}

ListedPort::~ListedPort()
{
    velarc::SerialPortLister::removeExtraPort(m_entry.portName);
}

} // namespace kivotest
