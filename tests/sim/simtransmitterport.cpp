/*
 * Keeps one entry in the program's extra serial port list in step with a simulator's plugged
 * state, from construction, through each pluggedChanged signal, to destruction.
 */
#include "sim/simtransmitterport.h"

#include "core/serialportlister.h"
#include "sim/simtransmitter.h"

namespace kivotest {

SimTransmitterPort::SimTransmitterPort(SimTransmitter *sim, const QString &description, const QString &manufacturer,
                                       uint16_t vendorId, uint16_t productId, QObject *parent)
    : QObject(parent)
    , m_sim(sim)
    , m_entry{sim ? sim->portName() : QString(), description, manufacturer, vendorId, productId}
{
    if (!sim)
        return;
    connect(sim, &SimTransmitter::pluggedChanged, this, &SimTransmitterPort::setListed);
    setListed(sim->isPlugged());
}

SimTransmitterPort::~SimTransmitterPort()
{
    setListed(false);
}

void SimTransmitterPort::setListed(bool listed)
{
    // A repeated state is ignored, so each add is matched by one removal. A null simulator leaves
    // the port name empty, and nothing is ever listed.
    if (listed == m_listed || m_entry.portName.isEmpty())
        return;
    m_listed = listed;
    if (listed)
        velarc::SerialPortLister::addExtraPort(m_entry);
    else
        velarc::SerialPortLister::removeExtraPort(m_entry.portName);
}

} // namespace kivotest
