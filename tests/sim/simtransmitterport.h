#pragma once

#include "core/serialportentry.h"

#include <QObject>
#include <QPointer>

namespace kivotest {

class SimTransmitter;

// Lists a simulated transmitter's stable port name in the program's serial
// port list while its cable is plugged in, the way the real USB port comes
// and goes; unlisted when this object dies.
class SimTransmitterPort : public QObject
{
    Q_OBJECT
public:
    explicit SimTransmitterPort(SimTransmitter *sim, const QString &description = QStringLiteral("ORN Transmitter"),
                                const QString &manufacturer = QString(), uint16_t vendorId = 0,
                                uint16_t productId = 0, QObject *parent = nullptr);
    ~SimTransmitterPort() override;

    velarc::SerialPortEntry entry() const { return m_entry; }
    bool isListed() const { return m_listed; }

private:
    void setListed(bool listed);

    QPointer<SimTransmitter> m_sim;
    velarc::SerialPortEntry m_entry;
    bool m_listed = false;
};

} // namespace kivotest
